// The TLS I/O handler against a TLS peer of the tests' own: trust decisions, resumed sessions,
// the two ways a stream can end, and waits that a silent or stalling peer cannot stretch.

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "ftp/FailureText.h"
#include "socket/IdIOHandlerTLS.h"
#include "socket/IdTLSCertificate.h"
#include "stack/IdStack.h"
#include "support/ScriptedPeer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TlsServerEnd.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;

// SSL_CTX_free only drops one reference. An SSL object made from the context holds its own, so the
// context's memory lasts until the final holder lets go.
struct FreeContext {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ServerContext = std::unique_ptr<SSL_CTX, FreeContext>;

int64_t MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Member order matters here: pki is built from folder.Path(), so folder must be declared before
// it, and since members are destroyed in reverse, the directory goes last. One peer serves a whole
// test. Tests that loop over cases add a script for each connection before they connect.
class IOHandlerTLSTest : public ::testing::Test {
protected:
    // A script whose connection does the server's handshake, then runs `body`.
    static ScriptedPeer::Script Tls(SSL_CTX* context,
                                    std::function<void(TlsServerEnd&, ScriptedPeer::Connection&)> body)
    {
        // The script keeps a copy of the bare context pointer and of `body`. It owns neither the
        // SSL_CTX nor what `body` captured by reference, so both must still exist when the
        // connection is played.
        return ScriptedPeer::Script().Do([context, body](ScriptedPeer::Connection& connection) {
            TlsServerEnd tls(context, connection.Fd());
            // A handshake that fails here is a broken test, so the script throws and `body` never
            // runs. A test that expects a refusal has to write its own script, as TrustTable does.
            if (!tls.Accept())
                throw std::runtime_error(tls.Failure());
            body(tls, connection);
        });
    }

    static void Connect(TIdIOHandlerTLS& handler, int port)
    {
        // This makes only the TCP connection, always to 127.0.0.1. TLS begins when a test calls
        // StartTLS, so the name checked against the certificate can differ from the address
        // connected to, and a test can also stay with plain TCP.
        handler.PrepareTransport();
        handler.ConnectTransport("127.0.0.1", port, "", 0, 0, 0, TimeLimitDefault);
    }

    // Receives until `count` bytes came or the stream ended.
    static std::string Receive(TIdIOHandlerTLS& handler, size_t count)
    {
        std::string bytes;
        char block[4096];
        while (bytes.size() < count) {
            // The wait turns a silent peer into an exception after ten seconds instead of a test
            // that hangs.
            if (!handler.WaitReadable(10000))
                throw std::runtime_error("nothing arrived");
            const int32_t n = handler.ReceiveBytes(block, sizeof block);
            // An end or an error stops the loop without an exception, so a result shorter than
            // `count` shows that the stream ended early. A caller can pass a large count to read
            // up to the end.
            if (n <= 0)
                break;
            // The whole block is appended, so the result can be longer than `count` when more
            // bytes arrived together. Comparing it with the exact text therefore also catches
            // surplus bytes.
            bytes.append(block, static_cast<size_t>(n));
        }
        return bytes;
    }

    TempDir folder;
    TestCertificates pki {folder.Path()};
    ScriptedPeer peer;
};

// ---- Trust

struct TrustCase {
    const char* name;
    // The certificates belong to the fixture's pki object, so the table stores pointers to member
    // functions and plain functions, and each case applies them to pki when it runs.
    const TestCertificates::Server& (TestCertificates::*server)() const;
    bool caFile;
    std::string (*pin)(const TestCertificates&);       // none: no pin
    std::string (*trustedOnce)(const TestCertificates&);
    // The name given to StartTLS. It has no influence on where the connection goes.
    const char* peerName;
    std::optional<TIdCertificateProblem> refusal;      // none: accepted
};

// What the operator reads for each problem.
std::string ReasonOf(TIdCertificateProblem problem)
{
    switch (problem) {
    case cpUnknownIssuer: return "unknown issuer";
    case cpWrongName: return "wrong name";
    case cpExpired: return "expired";
    case cpPinMismatch: return "does not match the pinned fingerprint";
    default: return "?";
    }
}

std::string SelfSignedPinLowerCaseWithoutColons(const TestCertificates& pki)
{
    std::string pin;
    // "AB:CD" becomes "abcd". The cast to unsigned char is needed because std::tolower is
    // undefined for negative values other than EOF.
    for (const char c : pki.SelfSigned().fingerprint)
        if (c != ':')
            pin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return pin;
}
std::string SelfSignedFingerprint(const TestCertificates& pki) { return pki.SelfSigned().fingerprint; }
std::string ExpiredFingerprint(const TestCertificates& pki) { return pki.Expired().fingerprint; }
std::string WrongNameFingerprint(const TestCertificates& pki) { return pki.WrongName().fingerprint; }

TEST_F(IOHandlerTLSTest, TrustTable)
{
    using P = TestCertificates;
    // The cases fix the precedence of the settings. A matching pin is enough by itself, even for
    // an expired certificate or a wrong name, while a pin that does not match refuses a
    // certificate that the CA file would accept. A fingerprint trusted once covers just that
    // certificate: with another one the ordinary checks decide, so the expired server is refused
    // as expired and not as a mismatch.
    const TrustCase cases[] = {
        {"CA file, host name", &P::Good, true, nullptr, nullptr, "localhost", std::nullopt},
        {"CA file, address", &P::Good, true, nullptr, nullptr, "127.0.0.1", std::nullopt},
        {"authority unknown without the CA file", &P::Good, false, nullptr, nullptr, "localhost", cpUnknownIssuer},
        {"self-signed", &P::SelfSigned, true, nullptr, nullptr, "localhost", cpUnknownIssuer},
        {"wrong name", &P::WrongName, true, nullptr, nullptr, "localhost", cpWrongName},
        {"wrong address", &P::Good, true, nullptr, nullptr, "127.0.0.2", cpWrongName},
        {"expired", &P::Expired, true, nullptr, nullptr, "localhost", cpExpired},
        {"pinned self-signed, pin in lower case without colons", &P::SelfSigned, false,
         SelfSignedPinLowerCaseWithoutColons, nullptr, "localhost", std::nullopt},
        {"pinned expired", &P::Expired, false, ExpiredFingerprint, nullptr, "localhost", std::nullopt},
        {"pinned wrong name", &P::WrongName, false, WrongNameFingerprint, nullptr, "localhost", std::nullopt},
        {"wrong pin, although the CA file trusts it", &P::Good, true, SelfSignedFingerprint, nullptr, "localhost",
         cpPinMismatch},
        {"trusted once", &P::SelfSigned, false, nullptr, SelfSignedFingerprint, "localhost", std::nullopt},
        {"trusted once, another certificate", &P::Expired, true, nullptr, SelfSignedFingerprint, "localhost",
         cpExpired},
    };
    for (const TrustCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TestCertificates::Server& server = (pki.*c.server)();
        ServerContext context(NewServerTlsContext(server));
        // After the handshake the server answers one line; a refused handshake must be followed by
        // nothing at all, not one byte.
        std::atomic<bool> accepted {false};
        // -1 means that the script never reached its count. The later comparison with 0 thus
        // proves that the server read to the end and got nothing, not merely that nobody looked.
        std::atomic<long> bytesAfterRefusal {-1};
        // Here a failed handshake is an expected outcome, so the script calls Accept itself and
        // records the result where the Tls helper would throw.
        peer.Add(ScriptedPeer::Script().Do([&](ScriptedPeer::Connection& connection) {
            TlsServerEnd tls(context.get(), connection.Fd());
            accepted = tls.Accept();
            if (accepted) {
                tls.Write("welcome\n");
                // The server stays until the client closes, so the client reads the welcome from a
                // connection that is still open.
                tls.ReadUntilClosed();
                return;
            }
            char rest[256];
            long total = 0;
            // Reading the socket beneath TLS counts any byte at all, even one that is no valid
            // record. The loop ends when recv reports the end of the stream or an error.
            for (ssize_t n = 0; (n = ::recv(connection.Fd(), rest, sizeof rest, 0)) > 0;)
                total += n;
            bytesAfterRefusal = total;
        }));

        TIdTLSTrust trust;
        if (c.caFile)
            trust.CAFile = pki.CAFile();
        if (c.pin)
            trust.Pin = c.pin(pki);
        if (c.trustedOnce)
            trust.TrustedOnce = c.trustedOnce(pki);
        TIdTLSContext clientContext(trust);
        TIdIOHandlerTLS handler(clientContext);
        Connect(handler, peer.Port());
        if (!c.refusal) {
            ASSERT_NO_THROW(handler.StartTLS(c.peerName, 10000));
            EXPECT_EQ(Receive(handler, 8), "welcome\n");
        } else {
            try {
                handler.StartTLS(c.peerName, 10000);
                ADD_FAILURE() << "the certificate was trusted";
            } catch (const EIdTLSCertificateError& e) {
                // The exception carries the details of the refused certificate, so a caller can
                // show them, or offer the fingerprint for trust, without connecting again.
                const TIdCertificateInfo& info = e.Certificate();
                EXPECT_EQ(info.Problem, *c.refusal);
                EXPECT_EQ(info.Reason, ReasonOf(*c.refusal));
                EXPECT_STREQ(e.ClassName(), "EIdTLSCertificateError");
                EXPECT_EQ(info.Fingerprint, server.fingerprint);
                EXPECT_NE(info.Subject.find("CN=" + server.subject), std::string::npos) << info.Subject;
                EXPECT_FALSE(info.Issuer.empty());
                // Ten characters of date, a space, eight of time, a space and three for the zone
                // make 23.
                EXPECT_EQ(info.NotBefore.size(), 23u) << info.NotBefore;  // "2026-01-31 23:59:59 UTC"
                EXPECT_EQ(info.NotAfter.size(), 23u) << info.NotAfter;
                EXPECT_EQ(e.Message(),
                          "Certificate not trusted (" + info.Reason + "). SHA-256 fingerprint: " + server.fingerprint);
            }
            EXPECT_FALSE(handler.TLSActive());
        }
        // The client must close before Finished is asked, because both branches of the server's
        // script read until the connection ends.
        handler.CloseTransport();
        ASSERT_TRUE(peer.Finished());
        // The server's handshake has to fail as well. That shows the client refused before
        // completing its own half, not after a finished handshake.
        EXPECT_EQ(accepted, !c.refusal);
        if (c.refusal) {
            EXPECT_EQ(bytesAfterRefusal, 0);
        }
    }
}

TEST_F(IOHandlerTLSTest, TheSystemsAuthoritiesAreTrusted)
{
    // OpenSSL finds the system's store through SSL_CERT_FILE when it is set.
    const char* previous = std::getenv("SSL_CERT_FILE");
    // The value is copied because the setenv call below may invalidate the pointer that getenv
    // returned.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("SSL_CERT_FILE", pki.CAFile().c_str(), 1);
    // With empty trust settings only the system's store is left to vouch for the server. The
    // variable is restored right after this line, before any handshake, so the test also requires
    // the store's location to be settled while the context is constructed.
    TIdTLSContext clientContext({});
    if (saved)
        ::setenv("SSL_CERT_FILE", saved->c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");

    ServerContext context(NewServerTlsContext(pki.Good()));
    peer.Add(Tls(context.get(), [](TlsServerEnd& tls, ScriptedPeer::Connection&) { tls.Write("welcome\n"); }));
    TIdIOHandlerTLS handler(clientContext);
    Connect(handler, peer.Port());
    ASSERT_NO_THROW(handler.StartTLS("localhost", 10000));
    EXPECT_EQ(Receive(handler, 8), "welcome\n");
    handler.CloseTransport();
    EXPECT_TRUE(peer.Finished());
}

TEST_F(IOHandlerTLSTest, BadTrustSettingsAreRefusedBeforeAnyConnection)
{
    // A SHA-256 fingerprint is 32 bytes, or 64 hex digits. "AB:CD" has only two bytes, 63 digits
    // and a "g" have the right length but a character that is not hex, and 66 digits are one byte
    // too many. The last two entries are a CA file that does not exist and one that holds no
    // certificate.
    const TIdTLSTrust bad[] = {
        {"", "AB:CD", ""},
        {"", std::string(63, 'a') + "g", ""},
        {"", "", std::string(66, 'F')},
        {folder.File("missing.pem"), "", ""},
        {folder.Write("not-a-certificate.pem", "hello\n"), "", ""},
    };
    for (const TIdTLSTrust& trust : bad) {
        SCOPED_TRACE(trust.CAFile + trust.Pin + trust.TrustedOnce);
        // The constructor itself must throw, so a bad setting shows up before there is a handler
        // or a socket.
        EXPECT_THROW(TIdTLSContext context(trust), EIdTLSError);
    }
    std::string normalized;
    // Normalizing undoes what the helper did to the fingerprint: a pin typed without colons and in
    // lower case comes back in exactly the form that certificates are reported in.
    ASSERT_TRUE(NormalizeFingerprint(SelfSignedPinLowerCaseWithoutColons(pki), normalized));
    EXPECT_EQ(normalized, pki.SelfSigned().fingerprint);
}

// ---- Sessions

TEST_F(IOHandlerTLSTest, LaterConnectionsResumeTheFirstOnesNewestSession)
{
    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version == TLS1_2_VERSION ? "TLS 1.2" : "TLS 1.3");
        ServerContext context(NewServerTlsContext(pki.Good(), version));
        // The first connection gets its tickets (under TLS 1.3 after the handshake, read with the
        // welcome); every other one says whether it was resumed. The peer plays one connection at
        // a time, so the first one ends at once: its session lives on in the client.
        peer.Add(Tls(context.get(), [](TlsServerEnd& tls, ScriptedPeer::Connection&) { tls.Write("welcome\n"); }));
        // Both answers are eight bytes long, so the client can ask for eight in either case and
        // the comparison tells which one came.
        const auto tellsReuse = [](TlsServerEnd& tls, ScriptedPeer::Connection&) {
            tls.Write(tls.Reused() ? "resumed\n" : "new....\n");
        };
        // Three connections that should resume and one that should not.
        for (int i = 0; i < 4; ++i)
            peer.Add(Tls(context.get(), tellsReuse));

        TIdTLSContext clientContext({pki.CAFile(), "", ""});
        TIdIOHandlerTLS command(clientContext);
        Connect(command, peer.Port());
        command.StartTLS("localhost", 10000);
        EXPECT_EQ(command.Version(), version == TLS1_2_VERSION ? "TLSv1.2" : "TLSv1.3");
        EXPECT_FALSE(command.Cipher().empty());
        EXPECT_FALSE(command.SessionReused());
        // This read is more than a check: under TLS 1.3 the tickets arrive after the handshake,
        // and the handler gets to process them only when it reads. Without it there might be no
        // session to offer below.
        ASSERT_EQ(Receive(command, 8), "welcome\n");

        for (int i = 0; i < 3; ++i) {
            TIdIOHandlerTLS data(clientContext);
            Connect(data, peer.Port());
            // Passing the first handler offers its session. Its own connection may have ended at
            // the peer by now, which does not matter, since resuming needs only the session kept
            // on the client's side.
            data.StartTLS("localhost", 10000, &command);
            EXPECT_TRUE(data.SessionReused());
            EXPECT_EQ(Receive(data, 8), "resumed\n");
        }
        TIdIOHandlerTLS unrelated(clientContext);
        Connect(unrelated, peer.Port());
        // The same client context but no handler to resume from: the handshake must be a full one.
        // Sharing a context is therefore not enough for a session to be reused.
        unrelated.StartTLS("localhost", 10000);
        EXPECT_FALSE(unrelated.SessionReused());
        EXPECT_EQ(Receive(unrelated, 8), "new....\n");
        unrelated.CloseTransport();
        command.CloseTransport();
        ASSERT_TRUE(peer.Finished());
    }
}

// ---- Ends

TEST_F(IOHandlerTLSTest, TheEndTellsCloseNotifyFromABareClose)
{
    ServerContext context(NewServerTlsContext(pki.Good()));
    for (const bool closeNotify : {true, false}) {
        SCOPED_TRACE(closeNotify ? "close_notify" : "bare close");
        peer.Add(Tls(context.get(), [closeNotify](TlsServerEnd& tls, ScriptedPeer::Connection&) {
            tls.Write("last words\n");
            if (closeNotify)
                tls.Shutdown();
        }));
        TIdTLSContext clientContext({pki.CAFile(), "", ""});
        TIdIOHandlerTLS handler(clientContext);
        Connect(handler, peer.Port());
        handler.StartTLS("localhost", 10000);
        // Asking for 1000 bytes makes Receive run into the end: it returns the 11 bytes sent and
        // stops on the first result that is not positive.
        EXPECT_EQ(Receive(handler, 1000), "last words\n");
        char byte = 0;
        EXPECT_EQ(handler.ReceiveBytes(&byte, 1), 0);  // read again: the end stays the end
        // Both endings read as 0, so this flag is the only thing here that tells a complete stream
        // from one that may have been cut short.
        EXPECT_EQ(handler.CloseNotifyReceived(), closeNotify);
        handler.CloseTransport();
        ASSERT_TRUE(peer.Finished());
    }
}

TEST_F(IOHandlerTLSTest, ShutdownSendsCloseNotifyAndAnAbandonedStreamEndsWithout)
{
    ServerContext context(NewServerTlsContext(pki.Good()));
    for (const bool shutdown : {true, false}) {
        SCOPED_TRACE(shutdown ? "shut down" : "abandoned");
        // It starts as the opposite of the expected value, so the check fails if the script never
        // sets it.
        std::atomic<bool> cleanEnd {!shutdown};
        std::string received;
        peer.Add(Tls(context.get(), [&](TlsServerEnd& tls, ScriptedPeer::Connection&) {
            received = tls.ReadUntilClosed();
            cleanEnd = tls.CleanEnd();
        }));
        TIdTLSContext clientContext({pki.CAFile(), "", ""});
        TIdIOHandlerTLS handler(clientContext);
        Connect(handler, peer.Port());
        handler.StartTLS("localhost", 10000);
        ASSERT_EQ(handler.SendBytes("data", 4), 4);
        // Without this call CloseTransport closes the connection with no close_notify, and the
        // peer must be able to see that difference although it received the same four bytes.
        if (shutdown)
            handler.ShutdownTLS(5000, true);
        handler.CloseTransport();
        ASSERT_TRUE(peer.Finished());
        EXPECT_EQ(received, "data");
        EXPECT_EQ(cleanEnd, shutdown);
    }
}

TEST_F(IOHandlerTLSTest, FinishSendingSucceedsOnlyWhenThePeerTookEveryByte)
{
    // Few enough bytes for the sockets' buffers: every send goes through whatever the peer does,
    // as with an upload that a server breaks off after the client's last send.
    constexpr size_t kSent = 300000;
    // A peer that stops here leaves 300000 - 16384 = 283616 bytes unread, although every send of
    // the client succeeded.
    constexpr size_t kTaken = 16384;
    const std::string reset = "EIdSocketError: Socket Error # 10054";
    ServerContext context(NewServerTlsContext(pki.Good()));
    using Connection = ScriptedPeer::Connection;
    // Ends only the peer's sending direction. The client sees the end of the stream while the
    // peer's socket stays open with unread bytes in it.
    const auto endsSending = [](Connection& c) { ::shutdown(c.Fd(), SHUT_WR); };
    // When the test lets a waiting script go on, relative to FinishSending. None is for scripts
    // that do not wait. BeforeEnd lets the peer reset only after the client's last send was
    // accepted. AfterEnd holds the peer until FinishSending has returned, so the result cannot
    // come from the peer closing its socket.
    enum class Release { None, BeforeEnd, AfterEnd };
    const struct {
        const char* name;
        bool tls;
        std::function<void(TlsServerEnd*, Connection&)> peer;  // TlsServerEnd only with tls
        Release release;
        std::string failure;  // the start of FailureOf's text
    } cases[] = {
        {"plain: takes it all, then closes", false, [](TlsServerEnd*, Connection& c) { c.ReadUntilClosed(); },
         Release::None, "no exception"},
        {"plain: resets after part of it", false,
         [](TlsServerEnd*, Connection& c) {
             c.ReadBytes(kTaken);
             c.WaitForRelease();
             c.Reset();
         },
         Release::BeforeEnd, reset},
        {"plain: ends its side after part of it and reads no more", false,
         [&](TlsServerEnd*, Connection& c) {
             // To the client this looks much like success, because the peer's stream ends in an
             // orderly way. It must still be reported as a reset, since the peer did not take all
             // the bytes.
             c.ReadBytes(kTaken);
             endsSending(c);
             c.WaitForRelease();
         },
         Release::AfterEnd, reset},
        {"plain: takes it all but never ends", false,
         [](TlsServerEnd*, Connection& c) {
             // All the bytes were taken, but the peer gives no sign of being done. That must end
             // in a timeout, not in success.
             c.ReadUntilClosed();
             c.WaitForRelease();
         },
         Release::AfterEnd, "EIdReadTimeout: Read Timeout"},
        {"TLS: takes it all, then close_notify", true,
         [](TlsServerEnd* tls, Connection&) {
             tls->ReadUntilClosed();
             tls->Shutdown();
         },
         Release::None, "no exception"},
        {"TLS: takes it all, then a bare close", true, [](TlsServerEnd* tls, Connection&) { tls->ReadUntilClosed(); },
         Release::None, "no exception"},
        {"TLS: resets after part of it", true,
         [](TlsServerEnd* tls, Connection& c) {
             tls->ReadBytes(kTaken);
             c.WaitForRelease();
             c.Reset();
         },
         Release::BeforeEnd, reset},
        {"TLS: close_notify after part of it, reading no more", true,
         [&](TlsServerEnd* tls, Connection& c) {
             // The close_notify is followed by the end of the TCP stream, so the client gets a
             // clean TLS ending and must still report the bytes that were never read.
             tls->ReadBytes(kTaken);
             tls->Shutdown();
             endsSending(c);
             c.WaitForRelease();
         },
         Release::AfterEnd, reset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tls)
            peer.Add(Tls(context.get(), [&c](TlsServerEnd& tls, Connection& connection) { c.peer(&tls, connection); }));
        else
            peer.Add(ScriptedPeer::Script().Do([&c](Connection& connection) { c.peer(nullptr, connection); }));
        TIdTLSContext clientContext({pki.CAFile(), "", ""});
        TIdIOHandlerTLS handler(clientContext);
        Connect(handler, peer.Port());
        // 1 MiB leaves ample room for the 300000 bytes. The system may grant less than was asked,
        // so the loop below also handles a full buffer.
        const int32_t room = 1 << 20;
        handler.SocketBinding()->SetOption(SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        if (c.tls)
            handler.StartTLS("localhost", 10000);

        const std::string bytes(kSent, 'x');
        for (size_t done = 0; done < bytes.size();) {
            // 16384 bytes is the most plaintext that one TLS record carries. 300000 bytes make 18
            // full pieces and a last one of 5088, if each is taken whole.
            const int32_t length = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 16384));
            // A send may take less than offered or nothing. When nothing was taken `done` stays
            // put, so the next try offers the same bytes at the same address, as OpenSSL by
            // default expects of a repeated write.
            const int32_t sent = handler.SendBytesNoWait(bytes.data() + done, length);
            if (sent > 0)
                done += static_cast<size_t>(sent);
            else
                ASSERT_TRUE(handler.WaitWritable(5000)) << "the buffers took only " << done << " bytes";
        }
        if (c.release == Release::BeforeEnd)
            peer.Release();
        const auto start = Clock::now();
        // FinishSending has to end the client's sending side itself, because the scripts that read
        // until the stream closes get no further before that, and CloseTransport comes only later.
        // The limit is short where the peer is held back, and long elsewhere, so that a failure
        // there cannot be mistaken for a timeout.
        const std::string failure = FailureOf([&] { handler.FinishSending(c.release == Release::AfterEnd ? 500 : 10000); });
        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
        // Well under the limit of 10000, so a success or a reset must be noticed when it happens
        // and not after the time has run out.
        EXPECT_LT(MillisecondsSince(start), 5000);
        if (c.release == Release::AfterEnd)
            peer.Release();
        handler.CloseTransport();
        ASSERT_TRUE(peer.Finished());
    }
}

// ---- Waits that a peer cannot stretch

TEST_F(IOHandlerTLSTest, APeerStoppingInTheMiddleOfARecordIsAWaitThatRunsOut)
{
    ServerContext context(NewServerTlsContext(pki.Good()));
    // Send writes straight to the socket, past the TLS layer. The length 5 is given explicitly
    // because the header contains a zero byte, at which a plain C string would end.
    peer.Add(Tls(context.get(), [](TlsServerEnd&, ScriptedPeer::Connection& connection) {
        // The header of a 64-byte application data record, and only ten of its bytes.
        connection.Send(std::string("\x17\x03\x03\x00\x40", 5) + std::string(10, 'x'));
        connection.WaitForRelease();
    }));
    TIdTLSContext clientContext({pki.CAFile(), "", ""});
    TIdIOHandlerTLS handler(clientContext);
    Connect(handler, peer.Port());
    handler.StartTLS("localhost", 10000);

    const auto start = Clock::now();
    // The socket does have bytes to read, 15 of them, but they yield no plaintext. The wait must
    // run on for its full time instead of reporting them as readable data.
    EXPECT_FALSE(handler.WaitReadable(300));
    // Ten milliseconds of slack for timer rounding.
    EXPECT_GE(MillisecondsSince(start), 290);
    EXPECT_LT(MillisecondsSince(start), 5000);
    char block[64];
    // An unfinished record must read as "would block". A result of 0 would mean that the stream
    // had ended.
    EXPECT_EQ(handler.ReceiveBytesNoWait(block, sizeof block), Id_SOCKET_ERROR);
    EXPECT_EQ(GlobalStack->SockLastError(), Id_WSAEWOULDBLOCK);
    peer.Release();
    handler.CloseTransport();
    EXPECT_TRUE(peer.Finished());
}

TEST_F(IOHandlerTLSTest, APeerThatSpeaksNoTLSFailsTheHandshake)
{
    struct Case {
        const char* name;
        ScriptedPeer::Script script;
        bool timesOut;
    };
    // Both scripts first take five bytes, so the client has begun its handshake before the peer
    // falls silent or answers in plain text. Both then hold the connection open, so that a closed
    // socket cannot be the cause of the failure.
    Case cases[] = {
        {"silent", ScriptedPeer::Script().ReadBytes(5).WaitForRelease(), true},
        {"plain reply", ScriptedPeer::Script().ReadBytes(5).Send("500 What?\r\n").WaitForRelease(), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is moved out of its case, which is why the array is not const and each case
        // can run only once.
        peer.Add(std::move(c.script));
        TIdTLSContext clientContext({pki.CAFile(), "", ""});
        TIdIOHandlerTLS handler(clientContext);
        Connect(handler, peer.Port());
        const auto start = Clock::now();
        try {
            handler.StartTLS("localhost", 500);
            ADD_FAILURE() << "a handshake without TLS";
        } catch (const EIdReadTimeout&) {
            EXPECT_TRUE(c.timesOut);
            EXPECT_GE(MillisecondsSince(start), 490);
        } catch (const EIdTLSError& e) {
            EXPECT_FALSE(c.timesOut) << e.Message();
            // rfind with position 0 tests for a prefix. What follows the prefix is left open.
            EXPECT_EQ(e.Message().rfind("TLS handshake failed: ", 0), 0u) << e.Message();
        }
        EXPECT_LT(MillisecondsSince(start), 5000);
        EXPECT_FALSE(handler.TLSActive());
        // The scripts wait in both cases, so without the release neither would come to its end.
        peer.Release();
        handler.CloseTransport();
        ASSERT_TRUE(peer.Finished());
    }
}

}  // namespace
