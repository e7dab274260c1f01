// The TCP connection's link state and write path: a peer's close, disconnecting, handler
// ownership, read and write time limits, the ASCII filter and the write queue.

#include "PeerConnectionTest.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/Streams.h"
#include "socket/IdIOHandlerSocket.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

class TCPConnectionTest : public PeerConnectionTest {};

TEST_F(TCPConnectionTest, PeerClosingAnIdleConnectionIsNoticedByTheNextRead)
{
    Connect(ScriptedPeer::Script().Close());
    WaitForPeer();
    EXPECT_TRUE(client.IsConnected());
    EXPECT_TRUE(log.empty());

    try {
        client.ReadLine();
        ADD_FAILURE() << "read from a closed connection";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_EQ(e.Message(), "Connection Closed Gracefully.");
    }
    EXPECT_EQ(log, (Log {"Disconnected.", "OnDisconnected"}));
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(TCPConnectionTest, BytesSentBeforeTheCloseAreStillConsumed)
{
    Connect(ScriptedPeer::Script().Send("226 Done\r\nlast bytes").Close());
    EXPECT_EQ(client.ReadLine(), "226 Done");
    char rest[10] = {};
    client.ReadExact(rest, 10);
    EXPECT_EQ(std::string(rest, 10), "last bytes");
    EXPECT_THROW(client.ReadExact(rest, 1), EIdConnClosedGracefully);
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(TCPConnectionTest, DisconnectRaisesItsStatusesWhetherOrNotConnected)
{
    const Log expected {"Disconnecting.", "OnDisconnected", "Disconnected."};
    client.Disconnect();
    EXPECT_EQ(log, expected);

    Connect(ScriptedPeer::Script().ReadUntilClosed());
    client.Disconnect();
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(peer.Finished());
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(TCPConnectionTest, DisconnectFreesOnlyTheHandlerConnectMade)
{
    Connect(ScriptedPeer::Script());
    const int32_t live = TIdComponent::LiveComponentCount();
    client.Disconnect();
    EXPECT_EQ(client.IOHandler(), nullptr);
    EXPECT_FALSE(client.OwnsIOHandler());
    EXPECT_EQ(TIdComponent::LiveComponentCount(), live - 1);
    EXPECT_THROW(client.ReadLine(), EIdNotConnected);
    EXPECT_THROW(client.WriteText("x"), EIdNotConnected);

    TIdIOHandlerSocket external;
    client.SetIOHandler(&external);
    peer.Add(ScriptedPeer::Script());
    client.Connect();
    EXPECT_TRUE(external.IsOpen());
    client.Disconnect();
    EXPECT_EQ(client.IOHandler(), &external);
    EXPECT_FALSE(client.OwnsIOHandler());
    EXPECT_FALSE(external.IsOpen());
    EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
}

// A handler handed in from outside may go first; the connection then simply has none.
TEST_F(TCPConnectionTest, ExternalHandlerDestroyedFirstIsForgotten)
{
    {
        TIdIOHandlerSocket external;
        client.SetIOHandler(&external);
        Connect(ScriptedPeer::Script());
    }
    EXPECT_EQ(client.IOHandler(), nullptr);
    EXPECT_EQ(client.SocketHandler(), nullptr);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_THROW(client.WriteText("x"), EIdNotConnected);

    TIdIOHandlerSocket outliving;
    {
        TIdTCPClient other;
        other.SetIOHandler(&outliving);
    }
    outliving.PrepareTransport();  // still whole after the connection that used it went
    EXPECT_FALSE(outliving.IsOpen());
}

TEST_F(TCPConnectionTest, ReadTimeoutLeavesTheConnectionUsable)
{
    Connect(ScriptedPeer::Script().WaitForRelease().Send("late\r\n"));
    client.SetReadTimeout(500);
    try {
        client.ReadLine();
        ADD_FAILURE() << "a silent peer gave a line";
    } catch (const EIdReadTimeout& e) {
        EXPECT_EQ(e.Message(), "Read Timeout");
    }
    EXPECT_TRUE(client.IsConnected());
    EXPECT_TRUE(log.empty());

    peer.Release();
    client.SetReadTimeout(0);
    EXPECT_EQ(client.ReadLine(), "late");
}

// After whole blocks the next receive does not wait for readiness first; a silent peer must
// still end in the time limit and a close must still be seen as one.
TEST_F(TCPConnectionTest, AfterWholeBlocksTheTimeLimitAndThePeersCloseStillHold)
{
    const std::string blocks(3000, 'b');
    Connect(ScriptedPeer::Script().Send(blocks).WaitForRelease().Send("tail").Close());
    client.SetRecvBufferSize(1000);
    client.SetReadTimeout(500);
    std::string read(3000, '\0');
    client.ReadExact(read.data(), 3000);
    EXPECT_EQ(read, blocks);

    char byte = 0;
    EXPECT_THROW(client.ReadExact(&byte, 1), EIdReadTimeout);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_TRUE(log.empty());

    peer.Release();
    char tail[4] = {};
    client.ReadExact(tail, 4);
    EXPECT_EQ(std::string(tail, 4), "tail");
    EXPECT_THROW(client.ReadExact(&byte, 1), EIdConnClosedGracefully);
    EXPECT_EQ(log, (Log {"Disconnected.", "OnDisconnected"}));
}

TEST_F(TCPConnectionTest, ASCIIFilterClearsBitSevenOfEveryReceivedByte)
{
    for (const bool filter : {false, true}) {
        SCOPED_TRACE(filter ? "filter on" : "filter off");
        Connect(ScriptedPeer::Script().Send("\xC1\xFF\x80z"));
        client.SetASCIIFilter(filter);
        char bytes[4] = {};
        client.ReadExact(bytes, 4);
        EXPECT_EQ(std::string(bytes, 4), filter ? std::string("\x41\x7F\x00z", 4) : std::string("\xC1\xFF\x80z"));
        client.Disconnect();
    }
}

TEST_F(TCPConnectionTest, EmptyTextIsNoWriteAtAll)
{
    EXPECT_NO_THROW(client.WriteText(""));
    EXPECT_THROW(client.WriteText("x"), EIdNotConnected);

    Connect(ScriptedPeer::Script().Close());
    EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
    EXPECT_NO_THROW(client.WriteText(""));
    EXPECT_THROW(client.WriteText("x"), EIdConnClosedGracefully);
}

TEST_F(TCPConnectionTest, WriteLineRefusesLineBreaksAndNulBeforeSendingAnything)
{
    Connect(ScriptedPeer::Script().ReadUntilClosed());
    for (const std::string& text : {std::string("RETR a\r\nDELE b"), std::string("RETR a\nb"),
                                    std::string("RETR a\rb"), std::string("RETR a\0b", 8)}) {
        try {
            client.WriteLine(text);
            ADD_FAILURE() << "sent a line holding a line break or NUL";
        } catch (const EIdException& e) {
            EXPECT_EQ(e.Message(), "Command contains a line break or a NUL character.");
        }
    }
    client.WriteLine("NOOP");
    client.Disconnect();
    EXPECT_TRUE(peer.Finished());
    EXPECT_EQ(peer.Received(0), "NOOP\r\n");
}

TEST_F(TCPConnectionTest, WriteQueueFlushesAtItsThresholdAndOnClose)
{
    Connect(ScriptedPeer::Script().ReadUntilClosed());
    client.OpenWriteQueue(8);
    client.WriteText("abcde");
    client.WriteText("fghij");  // 10 queued: the first 8 go out
    client.ClearWriteQueue();   // "ij" never does
    client.CloseWriteQueue();

    client.OpenWriteQueue(0);  // never flushes by itself
    client.WriteText("123");
    client.WriteInt32(0x34353637, true);
    client.CloseWriteQueue();

    client.WriteText("|end");
    client.Disconnect();
    EXPECT_TRUE(peer.Finished());
    EXPECT_EQ(peer.Received(0), "abcdefgh1234567|end");
}

// With a read time limit, a peer that stops reading cannot block a write for ever.
TEST_F(TCPConnectionTest, WriteToAPeerThatStopsReadingTimesOut)
{
    Connect(ScriptedPeer::Script().HoldOpen());
    client.SetReadTimeout(500);
    const std::string block(1 << 20, 'w');
    try {
        for (int i = 0; i < 256; ++i)
            client.WriteText(block);
        ADD_FAILURE() << "256 MiB went to a peer that reads nothing";
    } catch (const EIdWriteTimeout& e) {
        EXPECT_EQ(e.Message(), "Write Timeout");
    }
}

// While a write waits, the write-wait handler is called in slices, with or without a time limit;
// what it throws ends the write at once, and a time limit still holds.
TEST_F(TCPConnectionTest, WriteWaitHandlerCanEndAWriteToAPeerThatStopsReading)
{
    struct Case {
        int32_t limit;
        int giveUpAfter;  // slices; 0: never
        const char* failure;
    };
    const Case cases[] = {{0, 3, "given up"}, {60000, 3, "given up"}, {600, 0, "Write Timeout"}};
    const std::string block(1 << 20, 'w');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Connect(ScriptedPeer::Script().HoldOpen());
        client.SetReadTimeout(c.limit);
        int slices = 0;
        client.OnWriteWait = [&](TIdComponent*) {
            if (++slices == c.giveUpAfter)
                throw EIdException("given up");
        };
        try {
            for (int i = 0; i < 256; ++i)
                client.WriteText(block);
            ADD_FAILURE() << "256 MiB went to a peer that reads nothing";
        } catch (const EIdException& e) {
            EXPECT_EQ(e.Message(), c.failure);
        }
        if (c.giveUpAfter > 0)
            EXPECT_EQ(slices, c.giveUpAfter);
        else
            EXPECT_GE(slices, 2);  // 600 ms in slices of 250
        client.Disconnect();
    }
}

// While a read waits, the read-wait handler is called in slices, with or without a time limit, into
// memory and into a file (by splice); what it throws ends the read at once, and a time limit still
// holds.
TEST_F(TCPConnectionTest, ReadWaitHandlerCanEndAReadFromASilentPeer)
{
    struct Case {
        int32_t limit;
        bool intoFile;
        int giveUpAfter;  // slices; 0: never
        const char* failure;
    };
    const Case cases[] = {{0, false, 3, "given up"},
                          {60000, true, 3, "given up"},
                          {600, false, 0, "Read Timeout"},
                          {600, true, 0, "Read Timeout"}};
    TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + (c.intoFile ? " into a file" : ""));
        Connect(ScriptedPeer::Script().Send("a part, then nothing").HoldOpen());
        client.SetReadTimeout(c.limit);
        int slices = 0;
        client.OnReadWait = [&](TIdComponent*) {
            if (++slices == c.giveUpAfter)
                throw EIdException("given up");
        };
        std::unique_ptr<TStream> stream;
        if (c.intoFile)
            stream = std::make_unique<TFileStream>(folder.File("recebido"), TFileStream::fmCreate);
        else
            stream = std::make_unique<TStringStream>("");
        try {
            client.ReceiveToStream(*stream, -1, true);
            ADD_FAILURE() << "a read from a silent peer ended";
        } catch (const EIdException& e) {
            EXPECT_EQ(e.Message(), c.failure);
        }
        if (c.giveUpAfter > 0)
            EXPECT_EQ(slices, c.giveUpAfter);
        else
            EXPECT_GE(slices, 2);  // 600 ms in slices of 250
        client.OnReadWait = nullptr;
        client.Disconnect();
    }
}

// Without a read time limit the same write waits until the peer reads again; with a limit that
// is not reached it goes on through partial sends. Waiting in slices changes neither.
TEST_F(TCPConnectionTest, WriteWaitsForASlowReader)
{
    std::string bytes(32 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 253);
    int index = 0;
    for (const int32_t limit : {0, 20000}) {
        for (const bool sliced : {false, true}) {
            SCOPED_TRACE(std::to_string(limit) + (sliced ? " sliced" : ""));
            Connect(ScriptedPeer::Script().Hold(700ms).ReadBytes(bytes.size()));
            client.SetReadTimeout(limit);
            int slices = 0;
            client.OnWriteWait = nullptr;
            if (sliced)
                client.OnWriteWait = [&](TIdComponent*) { ++slices; };
            client.WriteText(bytes);
            EXPECT_TRUE(peer.Finished());
            EXPECT_TRUE(peer.Received(index++) == bytes);
            EXPECT_EQ(slices > 0, sliced);
            client.Disconnect();
        }
    }
}

TEST_F(TCPConnectionTest, WriteAfterThePeerResetDropsTheLink)
{
    Connect(ScriptedPeer::Script().WaitForRelease().Reset());
    peer.Release();
    WaitForPeer();
    try {
        client.WriteText("x");
        ADD_FAILURE() << "wrote to a reset connection";
    } catch (const EIdSocketError& e) {
        EXPECT_TRUE(e.ErrorNumber() == 10054 || e.ErrorNumber() == 10058) << e.ErrorNumber();
    }
    EXPECT_FALSE(client.IOHandler()->IsOpen());
    EXPECT_FALSE(client.IsConnected());
}

}  // namespace
