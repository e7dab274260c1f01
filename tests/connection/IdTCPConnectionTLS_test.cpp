// The TCP connection over the TLS handler: lines, replies and whole streams move as over a plain
// socket, with their work counts, and the read and write time limits hold inside TLS records.

#include "common/IdException.h"
#include "common/Streams.h"
#include "connection/IdTCPClient.h"
#include "socket/IdIOHandlerTLS.h"
#include "support/ScriptedPeer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TlsServerEnd.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Xorshift from a fixed nonzero seed gives the same bytes in each run and no short cycle, so
// records that were lost or swapped would show.
std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

struct FreeContext {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

class TCPConnectionTLSTest : public ::testing::Test {
protected:
    // Connects through the TLS handler to a peer that does the server's handshake, then `body`.
    void Connect(std::function<void(TlsServerEnd&, ScriptedPeer::Connection&)> body)
    {
        // The script may run after this function has returned, so it takes the plain pointer and a
        // copy of `body`. The context itself stays with the fixture.
        SSL_CTX* context = server.get();
        peer.Add(ScriptedPeer::Script().Do([context, body](ScriptedPeer::Connection& connection) {
            TlsServerEnd tls(context, connection.Fd());
            if (!tls.Accept())
                throw std::runtime_error(tls.Failure());
            body(tls, connection);
        }));
        client.SetIOHandler(&handler);
        client.SetHost("127.0.0.1");
        client.SetPort(peer.Port());
        client.Connect();
        // Connect makes the plain TCP link; the handshake follows here and meets Accept on the
        // peer's side. The server is named as a host although the link went to an address.
        handler.StartTLS("localhost", 10000);
    }

    // The order of these members matters: the certificates need the folder, both contexts need the
    // certificates, and the handler needs its context. Destruction runs backwards, so the peer and
    // the client go before the handler and the contexts they use.
    TempDir folder;
    TestCertificates pki {folder.Path()};
    std::unique_ptr<SSL_CTX, FreeContext> server {NewServerTlsContext(pki.Good())};
    TIdTLSContext clientContext {{pki.CAFile(), "", ""}};
    TIdIOHandlerTLS handler {clientContext};
    TIdTCPClient client;
    ScriptedPeer peer;
};

TEST_F(TCPConnectionTLSTest, RepliesAndWholeStreamsCrossBothWays)
{
    // 0: sends wait for room without a limit; a limit: each send waits for room within it.
    for (const int32_t readTimeout : {0, 10000}) {
        SCOPED_TRACE(readTimeout);
        const size_t size = 16u << 20;
        const std::string upload = Pattern(size);
        // Swapping the two 8 MiB halves gives a download of the same size and bytes in another
        // order, so upload data coming back would not pass.
        const std::string download = upload.substr(size / 2) + upload.substr(0, size / 2);
        std::string uploaded;
        Connect([&](TlsServerEnd& tls, ScriptedPeer::Connection&) {
            if (tls.ReadLine() != "SEND\r\n")
                throw std::runtime_error("no SEND");
            // The hyphen marks a line with more to follow and the space marks the last one, so the
            // reply holds two lines.
            tls.Write("150-Go on\r\n150 Ready\r\n");
            uploaded = tls.ReadBytes(size);
            tls.Write("226 Received\r\n");
            tls.Write(download);
            tls.Shutdown();
        });
        client.SetReadTimeout(readTimeout);
        int64_t lastWrite = 0;
        client.OnWork = [&](TIdComponent*, TWorkMode mode, int64_t count) {
            if (mode == wmWrite)
                lastWrite = count;
        };

        EXPECT_EQ(client.SendCommand("SEND", TIdReplyCodes {150}), 150);
        EXPECT_EQ(client.LastReply().Text().Count(), 2);
        TStringStream source(upload);
        client.SendFromStream(source, true, false, 0);
        EXPECT_EQ(lastWrite, static_cast<int64_t>(size));
        EXPECT_EQ(client.ReadReply({226}), 226);
        TStringStream received;
        client.ReceiveToStream(received, -1, true);
        // The download ended with the TLS closing message, which tells a finished stream from a
        // link that was just cut.
        EXPECT_TRUE(handler.CloseNotifyReceived());
        client.Disconnect();
        // The peer's script fills `uploaded`, so the script must be over before the text is
        // compared.
        ASSERT_TRUE(peer.Finished());
        EXPECT_TRUE(uploaded == upload) << "the upload arrived changed";
        EXPECT_TRUE(received.DataString() == download) << "the download arrived changed";
    }
}

TEST_F(TCPConnectionTLSTest, AReplyStoppingInsideARecordFailsWithinTheReadLimit)
{
    // These bytes go out past the TLS end. The client's socket has data to read, but the record
    // cannot be opened until it is whole, so the limit must hold inside it.
    Connect([](TlsServerEnd&, ScriptedPeer::Connection& connection) {
        // The header of a 64-byte record and only ten of its bytes, then nothing.
        connection.Send(std::string("\x17\x03\x03\x00\x40", 5) + std::string(10, 'x'));
        connection.WaitForRelease();
    });
    client.SetReadTimeout(300);
    const auto start = Clock::now();
    EXPECT_THROW(client.ReadLine(), EIdReadTimeout);
    // The lower bound leaves 10 ms for timer rounding; the upper one is wide, so that a busy
    // machine does not fail the test.
    EXPECT_GE(MillisecondsSince(start), 290);
    EXPECT_LT(MillisecondsSince(start), 5000);
    peer.Release();
    client.Disconnect();
    EXPECT_TRUE(peer.Finished());
}

TEST_F(TCPConnectionTLSTest, AWriteThatThePeerDoesNotReadFailsWithinTheLimit)
{
    Connect([](TlsServerEnd&, ScriptedPeer::Connection& connection) { connection.WaitForRelease(); });
    // The limit set for reading bounds the waits of a send too, as this test shows by expecting a
    // write timeout.
    client.SetReadTimeout(500);
    const std::string block(1 << 20, 'x');
    const auto start = Clock::now();
    try {
        // The first blocks may vanish into the socket buffers. 256 blocks of 1 MiB are meant to
        // overfill them, and the exception then ends the loop early.
        for (int i = 0; i < 256; ++i)
            client.WriteBytes(block.data(), static_cast<int64_t>(block.size()), true);
        ADD_FAILURE() << "256 MiB went into a peer that reads nothing";
    } catch (const EIdWriteTimeout&) {
    }
    EXPECT_LT(MillisecondsSince(start), 10000);
    peer.Release();
    client.Disconnect();
    EXPECT_TRUE(peer.Finished());
}

}  // namespace
