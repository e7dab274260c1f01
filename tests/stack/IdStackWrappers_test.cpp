/*
 * Drives the socket wrappers of the stack against the real system: making, binding, listening,
 * connecting, accepting, sending, receiving, shutting down and closing. SetUp builds a listening
 * socket and both ends of one connection, which each fixture test then uses in its own way.
 * Failures are read through CheckCallResult, which is given the error codes a test expects. Two
 * tests without the fixture cover closing a number that is no socket and resolving a service name.
 */
#include "common/IdException.h"
#include "stack/IdStackPosix.h"
#include "support/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/socket.h>

namespace {

// One TCP connection made, used and closed through the stack's own wrappers only.
class StackConnectionTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, which SockLocalName then reads back into port for
    // the connect. One thread is enough, because the system completes a connection to a listening
    // socket before it is accepted.
    void SetUp() override
    {
        listening.Reset(stack->MakeSocket(Id_SOCK_STREAM, 0));
        ASSERT_FALSE(stack->CheckCallResult(stack->SockBind(listening.Get(), Id_PF_INET4, "127.0.0.1", 0)));
        ASSERT_FALSE(stack->CheckCallResult(stack->SockListen(listening.Get(), 5)));
        int32_t family = 0;
        std::string address;
        stack->SockLocalName(listening.Get(), family, address, port);
        ASSERT_EQ(family, Id_PF_INET4);
        ASSERT_EQ(address, "127.0.0.1");
        ASSERT_GT(port, 0);

        client.Reset(stack->MakeSocket(Id_SOCK_STREAM, 0));
        ASSERT_FALSE(stack->CheckCallResult(stack->SockConnect(client.Get(), Id_PF_INET4, "127.0.0.1", port)));
        std::string peerAddress;
        int32_t peerPort = 0;
        server.Reset(stack->SockAccept(listening.Get(), peerAddress, peerPort));
        ASSERT_GE(server.Get(), 0);
        EXPECT_EQ(peerAddress, "127.0.0.1");

        std::string clientAddress;
        int32_t clientPort = 0;
        stack->SockLocalName(client.Get(), family, clientAddress, clientPort);
        // The port that the accepting side sees must be the client's own local port, which shows
        // that both descriptors belong to the same connection.
        EXPECT_EQ(peerPort, clientPort);
    }

    // Makes a single receive and cuts the buffer to what came, so asking for 100 when 8 bytes are
    // waiting gives 8. At the end of the stream the result is an empty string.
    std::string Receive(int fd, int32_t length)
    {
        std::string bytes(static_cast<size_t>(length), '\0');
        const int32_t n = stack->SockReceive(fd, bytes.data(), length, 0);
        stack->CheckCallResult(n);
        bytes.resize(static_cast<size_t>(n));
        return bytes;
    }

    std::unique_ptr<TIdStack> stack = NewStack();
    ScopedFd listening;
    ScopedFd client;
    ScopedFd server;
    int32_t port = 0;
};

TEST_F(StackConnectionTest, BytesTravelBothWays)
{
    int32_t family = 0;
    std::string address;
    int32_t peerPort = 0;
    stack->SockPeerName(client.Get(), family, address, peerPort);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(peerPort, port);

    EXPECT_EQ(stack->SockSend(client.Get(), "USER x\r\n", 8, 0), 8);
    EXPECT_EQ(Receive(server.Get(), 100), "USER x\r\n");
    EXPECT_EQ(stack->SockSend(server.Get(), "331 ok\r\n", 8, 0), 8);
    EXPECT_EQ(Receive(client.Get(), 100), "331 ok\r\n");
}

TEST_F(StackConnectionTest, ShutdownOfSendingEndsThePeersReceive)
{
    ASSERT_FALSE(stack->CheckCallResult(stack->SockShutdown(client.Get(), Id_SD_Send)));
    // Only the client's sending side is closed, and the server sees that as the end of the stream.
    EXPECT_EQ(Receive(server.Get(), 100), "");
}

TEST_F(StackConnectionTest, SendingToAResetPeerFailsWithoutKillingTheProcess)
{
    // Closing with a zero linger resets the connection at once.
    const linger abort {1, 0};
    ASSERT_EQ(stack->SockSetOption(server.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    // Release gives up the descriptor, so that the ScopedFd does not close the same number again
    // later.
    ASSERT_EQ(stack->SockClose(server.Release()), 0);
    TIdSocketList read;
    read.AddSocket(client.Get());
    // Waits until the reset has reached the client, which makes its socket readable. Without this
    // the first send could still succeed.
    ASSERT_EQ(stack->SockSelect(&read, nullptr, nullptr, 5000), 1);

    // The first send reports the reset; the next one meets a dead pipe, which without
    // MSG_NOSIGNAL would end the test program with SIGPIPE.
    for (int i = 0; i < 2; ++i) {
        const int32_t result = stack->SockSend(client.Get(), "x", 1, 0);
        ASSERT_EQ(result, -1);
        // The two sends can fail with different codes, so either one is accepted in both rounds.
        EXPECT_TRUE(stack->CheckCallResult(result, {Id_WSAESHUTDOWN, Id_WSAECONNRESET}));
    }
}

TEST(StackCloseTest, ClosingWhatIsNoOpenSocketFailsWithNotASocket)
{
    std::unique_ptr<TIdStack> stack = NewStack();
    // A descriptor number far above anything this process opens.
    const int32_t result = stack->SockClose(1 << 30);
    ASSERT_EQ(result, -1);
    EXPECT_TRUE(stack->CheckCallResult(result, {Id_WSAENOTSOCK}));
}

TEST(ServiceByNameTest, NumbersPassAndUnknownNamesAreRefused)
{
    std::unique_ptr<TIdStack> stack = NewStack();
    // A name made of digits comes back as that number, while an unknown word raises an exception
    // that quotes it.
    EXPECT_EQ(stack->SockServiceByName("2121"), 2121);
    try {
        stack->SockServiceByName("no-such-service");
        FAIL() << "no exception";
    } catch (const EIdInvalidServiceName& e) {
        EXPECT_EQ(e.Message(), "no-such-service is not a valid service.");
    }
}

}  // namespace
