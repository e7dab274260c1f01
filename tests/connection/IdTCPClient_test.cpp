// Connecting a TCP client: statuses in order, refused connects, reuse of the handler it made, and
// a second connect while open.

#include "common/IdException.h"
#include "connection/IdTCPClient.h"
#include "socket/IdIOHandler.h"
#include "socket/IdIOHandlerSocket.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One client, one scripted peer and a log that mixes statuses with the OnConnected event, so a
// single comparison checks texts, senders and order.
class TCPClientTest : public ::testing::Test {
protected:
    TCPClientTest()
    {
        // Each entry names who raised it: the client itself or the handler it made.
        client.OnStatus = [this](TIdComponent* sender, TIdStatus, const std::string& text) {
            log.push_back((sender == &client ? "client: " : sender == client.IOHandler() ? "handler: " : "other: ") +
                          text);
        };
        client.OnConnected = [this](TIdComponent*) { log.push_back("OnConnected"); };
    }

    ScriptedPeer peer;
    std::vector<std::string> log;
    // Declared last and so destroyed first: the client's handlers write to the log, which has to
    // exist for as long as the client does.
    TIdTCPClient client;
};

TEST_F(TCPClientTest, ReportsResolvingOnlyForAHostName)
{
    struct Case {
        const char* host;
        std::vector<std::string> expected;
    };
    // An address is connected to at once, while a name is first resolved to 127.0.0.1. Either way
    // the client's own "Connected." comes before OnConnected.
    const Case cases[] = {
        {"localhost",
         {"handler: Resolving hostname localhost.", "handler: Connecting to 127.0.0.1.", "client: Connected.",
          "OnConnected"}},
        {"127.0.0.1", {"handler: Connecting to 127.0.0.1.", "client: Connected.", "OnConnected"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // Every connection uses up one script, so one is added per case before connecting.
        peer.Add(ScriptedPeer::Script());
        // Removes whatever the previous case logged, its Disconnect included.
        log.clear();
        client.SetHost(c.host);
        client.SetPort(peer.Port());
        client.Connect();
        EXPECT_EQ(log, c.expected);
        EXPECT_TRUE(client.IsConnected());
        // The same client serves the next case, and connecting while still open would throw.
        client.Disconnect();
    }
}

TEST_F(TCPClientTest, RefusedConnectKeepsTheClosedHandlerForTheNextConnect)
{
    RefusingPort refusing;
    client.SetHost("127.0.0.1");
    client.SetPort(refusing.Port());
    try {
        client.Connect();
        ADD_FAILURE() << "connected to a refusing port";
    } catch (const EIdSocketError& e) {
        // 10061 is the Windows Sockets number for a refused connection, and the message carries it
        // together with its text.
        EXPECT_EQ(e.ErrorNumber(), 10061);
        EXPECT_EQ(e.Message(), "Socket Error # 10061\r\nConnection refused.");
    }
    // The attempt is announced, but neither "Connected." nor OnConnected follows a refusal.
    EXPECT_EQ(log, (std::vector<std::string> {"handler: Connecting to 127.0.0.1."}));
    // The handler outlives the failed attempt, closed but still owned by the client. The pointer
    // is kept to prove that the next connect reopens this very object instead of making another.
    TIdIOHandler* const handler = client.IOHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_FALSE(handler->IsOpen());
    EXPECT_TRUE(client.OwnsIOHandler());
    EXPECT_FALSE(client.IsConnected());

    peer.Add(ScriptedPeer::Script().Send("220 Ready\r\n"));
    client.SetPort(peer.Port());
    client.Connect();
    EXPECT_EQ(client.IOHandler(), handler);
    EXPECT_EQ(client.ReadLine(), "220 Ready");
}

TEST_F(TCPClientTest, BindsTheLocalAddressAndPortAsked)
{
    // The inner block ends before the connect, because the port could not be bound while the spare
    // object still held it.
    int localPort = 0;
    {
        RefusingPort spare;  // a free port, released for the connect to bind
        localPort = spare.Port();
    }
    peer.Add(ScriptedPeer::Script());
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.SetBoundIP("127.0.0.1");
    client.SetBoundPort(localPort);
    client.Connect();
    // Reads the address back from the open socket's binding, so the check covers what was really
    // bound and not just the properties set above.
    const TIdSocketHandle& binding = *client.SocketHandler()->SocketBinding();
    EXPECT_EQ(binding.IP(), "127.0.0.1");
    EXPECT_EQ(binding.Port(), localPort);
}

TEST_F(TCPClientTest, SecondConnectWhileOpenLeavesTheConnectionOpen)
{
    // The peer sends a line and then waits for one, so the test can use both directions after the
    // second connect has failed.
    peer.Add(ScriptedPeer::Script().Send("ping\r\n").ReadLine());
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.Connect();
    try {
        // The open state has to be checked before anything is changed: the waiting "ping" must
        // still be readable and "pong" must still reach the peer.
        client.Connect();
        ADD_FAILURE() << "connected twice";
    } catch (const EIdAlreadyConnected& e) {
        EXPECT_EQ(e.Message(), "Already connected.");
    }
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.ReadLine(), "ping");
    client.WriteLine("pong");
    EXPECT_TRUE(peer.Finished());
    EXPECT_EQ(peer.Received(0), "pong\r\n");
}

}  // namespace
