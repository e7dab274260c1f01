// FTP over TLS against the scripted server with TLS of its own: data connections that must resume
// the command connection's session, certificates refused before anything else is sent, servers
// that refuse or fake AUTH TLS, and data connections that end without close_notify.

#include "ScriptedFtpTest.h"

#include "common/Streams.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct FreeContext {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ServerContext = std::unique_ptr<SSL_CTX, FreeContext>;

class FtpTLSTest : public ::testing::Test {
protected:
    // A fresh session whose client requires TLS and trusts the tests' authority; the server's
    // context lives as long as the fixture, longer than any session.
    std::unique_ptr<ScriptedSession> NewSession(const TIdTLSTrust& trust, TIdTLSMode mode = tmRequired)
    {
        auto session = std::make_unique<ScriptedSession>();
        session->ftp.SetHost("localhost");
        session->ftp.SetTLSMode(mode);
        session->ftp.SetTLSTrust(trust);
        return session;
    }

    SSL_CTX* Server(const TestCertificates::Server& certificate, int version = 0)
    {
        contexts.emplace_back(NewServerTlsContext(certificate, version));
        return contexts.back().get();
    }

    TIdTLSTrust CATrust() const { return {pki.CAFile(), "", ""}; }

    TempDir folder;
    TestCertificates pki {folder.Path()};
    std::vector<ServerContext> contexts;
};

TEST_F(FtpTLSTest, EveryDataConnectionResumesTheCommandConnectionsSession)
{
    // The server fails its script at the first data connection that is not resumed from the
    // command connection's session, as servers that require reuse refuse it.
    const struct {
        const char* name;
        int version;
        bool passive;
    } cases[] = {
        {"TLS 1.2, passive", TLS1_2_VERSION, true},
        {"TLS 1.2, active", TLS1_2_VERSION, false},
        {"TLS 1.3, passive", TLS1_3_VERSION, true},
        {"TLS 1.3, active", TLS1_3_VERSION, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SSL_CTX* context = Server(pki.Good(), c.version);
        auto session = NewSession(CATrust());
        ScriptedFtpServer& server = session->server;
        const auto data = [&]() -> ScriptedFtpServer& { return c.passive ? server.Passive() : server.Active(); };
        server.GreetAndLoginTls(context);
        // Ten data connections: a listing before each of five uploads. One listing ends without
        // close_notify, as pyftpdlib's often do; the next connections must still resume.
        for (int i = 0; i < 5; ++i) {
            data().Expect("NLST", "150 Here it comes.");
            if (i == 2)
                server.SendDataCut("a.xml\r\nb.xml\r\n");
            else
                server.SendData("a.xml\r\nb.xml\r\n");
            server.Reply("226 Done.");
            data().Expect("STOR nota" + std::to_string(i) + ".xml", "150 Go on.").ReceiveData().Reply("226 Stored.");
        }

        TIdFTP& ftp = session->ftp;
        ftp.SetPassive(c.passive);
        ASSERT_NO_THROW(ftp.Connect(true, TimeLimitDefault));
        EXPECT_EQ(ftp.TLSVersion(), c.version == TLS1_2_VERSION ? "TLSv1.2" : "TLSv1.3");
        for (int i = 0; i < 5; ++i) {
            TStringList names;
            ASSERT_NO_THROW(ftp.ListFolder(&names, "", false)) << "listing " << i;
            EXPECT_EQ(names.Count(), 2);
            TStringStream source("<nota>" + std::to_string(i) + "</nota>");
            ASSERT_NO_THROW(ftp.StoreFromStream(source, "nota" + std::to_string(i) + ".xml", false)) << "upload " << i;
        }
        EXPECT_TRUE(session->Finish());
        const std::vector<std::string> uploads = server.Uploads();
        ASSERT_EQ(uploads.size(), 5u);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(uploads[i], "<nota>" + std::to_string(i) + "</nota>");
    }
}

TEST_F(FtpTLSTest, AnUntrustedCertificateEndsTheConnectBeforeAnythingIsSent)
{
    using P = TestCertificates;
    const struct {
        const char* name;
        const TestCertificates::Server& (TestCertificates::*server)() const;
        TIdTLSTrust trust;
        bool trusted;
    } cases[] = {
        {"unknown issuer", &P::SelfSigned, CATrust(), false},
        {"wrong name", &P::WrongName, CATrust(), false},
        {"expired", &P::Expired, CATrust(), false},
        {"wrong pin", &P::Good, {pki.CAFile(), pki.SelfSigned().fingerprint, ""}, false},
        {"pinned", &P::SelfSigned, {"", pki.SelfSigned().fingerprint, ""}, true},
        {"CA file", &P::Good, CATrust(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SSL_CTX* context = Server((pki.*c.server)());
        auto session = NewSession(c.trust);
        if (c.trusted) {
            session->server.GreetAndLoginTls(context);
            EXPECT_NO_THROW(session->ftp.Connect(true, TimeLimitDefault));
            EXPECT_TRUE(session->Finish());
            continue;
        }
        // The server fails its script when the client sends one byte after the refused handshake.
        session->server.Greet().StartTlsRefused(context);
        const std::string failure = FailureOf([&] { session->ftp.Connect(true, TimeLimitDefault); });
        EXPECT_EQ(failure.rfind("EIdTLSCertificateError: Certificate not trusted (", 0), 0u) << failure;
        EXPECT_NE(failure.find((pki.*c.server)().fingerprint), std::string::npos) << failure;
        EXPECT_FALSE(session->ftp.IsConnected());
        EXPECT_TRUE(session->server.Finished());
        EXPECT_EQ(session->server.Commands(), std::vector<std::string> {"AUTH TLS"});
    }
}

TEST_F(FtpTLSTest, TrustedOnceCountsForTheNextConnectOnly)
{
    SSL_CTX* context = Server(pki.SelfSigned());
    auto session = NewSession(CATrust());
    ScriptedFtpServer& server = session->server;
    server.Greet().StartTlsRefused(context);
    server.GreetAndLoginTls(context);
    server.Greet().StartTlsRefused(context);
    TIdFTP& ftp = session->ftp;

    std::string fingerprint;
    try {
        ftp.Connect(true, TimeLimitDefault);
        ADD_FAILURE() << "a self-signed certificate was trusted";
    } catch (const EIdTLSCertificateError& e) {
        EXPECT_EQ(e.Certificate().Problem, cpUnknownIssuer);
        fingerprint = e.Certificate().Fingerprint;
    }
    // The operator's "only this time".
    ftp.TrustCertificateOnce(fingerprint);
    ASSERT_NO_THROW(ftp.Connect(true, TimeLimitDefault));
    ftp.Disconnect();
    EXPECT_TRUE(ftp.TLSTrust().TrustedOnce.empty());
    EXPECT_EQ(FailureClassOf([&] { ftp.Connect(true, TimeLimitDefault); }), "EIdTLSCertificateError");
    EXPECT_TRUE(server.Finished());
}

// ---- Servers that refuse or fake AUTH TLS

TEST_F(FtpTLSTest, RequiredTLSSendsNoUserToAServerThatRefusesAuthTLS)
{
    auto session = NewSession(CATrust(), tmRequired);
    session->server.Greet().Expect("AUTH TLS", "500 Unknown command.");
    EXPECT_EQ(FailureOf([&] { session->ftp.Connect(true, TimeLimitDefault); }),
              "EIdTLSNotOffered(500): TLS is required, but the server answered AUTH TLS with 500 Unknown command.");
    EXPECT_TRUE(session->server.Finished());
    EXPECT_EQ(session->server.Commands(), std::vector<std::string> {"AUTH TLS"});
}

TEST_F(FtpTLSTest, TLSWhenOfferedGoesOnInPlainFTPAfterARefusal)
{
    auto session = NewSession(CATrust(), tmWhenOffered);
    session->server.Greet()
        .Expect("AUTH TLS", "502 Command not implemented.")
        .Expect("USER user", "331 Password required.")
        .Expect("PASS secret", "230 Logged in.")
        .Expect("TYPE I", "200 Type set to I.")
        .Expect("SYST", "215 UNIX Type: L8")
        .Passive()
        .Expect("NLST", "150 Here it comes.")
        .SendData("a.xml\r\n")
        .Reply("226 Done.");
    ASSERT_NO_THROW(session->ftp.Connect(true, TimeLimitDefault));
    EXPECT_FALSE(session->ftp.TLSActive());
    TStringList names;
    session->ftp.ListFolder(&names, "", false);
    EXPECT_EQ(names.Count(), 1);
    EXPECT_TRUE(session->Finish());
}

TEST_F(FtpTLSTest, AServerThatTakesAuthTLSButSpeaksNoTLSFailsWithinTheReadLimit)
{
    auto session = NewSession(CATrust());
    session->server.Greet().Expect("AUTH TLS", "234 Go ahead.").StaySilent();
    session->ftp.SetReadTimeout(500);
    const auto start = Clock::now();
    EXPECT_EQ(FailureOf([&] { session->ftp.Connect(true, TimeLimitDefault); }), "EIdReadTimeout: Read Timeout");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 5000);
    EXPECT_TRUE(session->server.Finished());
    for (const std::string& command : session->server.Commands())
        EXPECT_NE(command.rfind("USER", 0), 0u) << "the login went out";
}

TEST_F(FtpTLSTest, WordsSentInClearAfterThe234AreRefused)
{
    // Bytes that came before the handshake were not protected: taking them for replies would let
    // anyone on the path answer for the server.
    auto session = NewSession(CATrust());
    session->server.Greet().Expect("AUTH TLS", "234 Go ahead.\r\n230 Logged in.").StaySilent();
    EXPECT_EQ(FailureOf([&] { session->ftp.Connect(true, TimeLimitDefault); }),
              "EIdTLSError: TLS handshake failed: the server sent data before the handshake");
    EXPECT_TRUE(session->server.Finished());
    EXPECT_EQ(session->server.Commands(), std::vector<std::string> {"AUTH TLS"});
}

// ---- Data connections that end without close_notify, uploads that break after the last byte

TEST_F(FtpTLSTest, ADownloadCutWithoutCloseNotifyCountsOnlyWithTheSizeTheServerAnnounced)
{
    // Anyone on the path can close the data connection, while the 226 comes over the protected
    // command connection: only the server's close_notify or its announced size vouch for the end.
    const std::string arrived(1500000, 'n');
    const std::string announcing = "150 Opening BINARY mode data connection for nota.xml (3000000 bytes).";
    const std::string announcingWhatCame = "150 Opening BINARY mode data connection for nota.xml (1500000 bytes).";
    const std::string cutOff =
        "EIdTLSDataCutOff: Download cut off: the data connection ended without TLS close_notify after 1500000 of "
        "3000000 bytes.";
    const struct {
        const char* name;
        std::string preliminary;
        bool closeNotify;
        std::string finalReply;
        std::string sizeReply;  // empty: no SIZE asked
        std::string failure;
    } cases[] = {
        {"cut at half the size the 150 announced", announcing, false, "226 Transfer complete.", "", cutOff},
        {"cut where the 150 said it ends", announcingWhatCame, false, "226 Transfer complete.", "", "no exception"},
        {"cut, no size announced, SIZE names more", "150 Opening.", false, "226 Transfer complete.", "213 3000000",
         cutOff},
        {"cut, no size announced, SIZE names what came", "150 Opening.", false, "226 Transfer complete.",
         "213 1500000", "no exception"},
        {"cut, no size announced, SIZE refused", "150 Opening.", false, "226 Transfer complete.",
         "550 Could not get file size.",
         "EIdTLSDataCutOff: Download cut off: the data connection ended without TLS close_notify after 1500000 "
         "bytes, and the server announced no size."},
        {"close_notify, whatever the 150 announced", announcing, true, "226 Transfer complete.", "", "no exception"},
        {"cut, and the server says so", "150 Opening.", false, "426 Connection closed; transfer aborted.", "",
         "EIdProtocolReplyError(426): Connection closed; transfer aborted.\r\n"},
    };
    SSL_CTX* context = Server(pki.Good());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir local;
        auto session = NewSession(CATrust());
        ScriptedFtpServer& server = session->server;
        server.GreetAndLoginTls(context).Passive().Expect("RETR nota.xml", c.preliminary);
        if (c.closeNotify)
            server.SendData(arrived);
        else
            server.SendDataCut(arrived);
        server.Reply(c.finalReply);
        if (!c.sizeReply.empty())
            server.Expect("SIZE nota.xml", c.sizeReply);
        session->ftp.Connect(true, TimeLimitDefault);

        EXPECT_EQ(FailureOf([&] { session->ftp.RetrieveFile("nota.xml", local.File("nota.xml"), false, false); }),
                  c.failure);
        if (c.failure == "no exception")
            EXPECT_EQ(TempDir::Read(local.File("nota.xml")), arrived);
        else
            EXPECT_FALSE(FileExists(local.File("nota.xml"))) << "a failed download left a file";
        EXPECT_TRUE(session->Finish());
    }
}

TEST_F(FtpTLSTest, AnUploadResetAfterPartOfItFailsThoughTheServerAnswers226)
{
    // The bytes fit in the sockets' buffers: the send itself goes through, and the reset comes
    // while the client waits for the server's end of the stream.
    SSL_CTX* context = Server(pki.Good());
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        auto session = NewSession(CATrust());
        ScriptedFtpServer& server = session->server;
        server.GreetAndLoginTls(context);
        (passive ? server.Passive() : server.Active())
            .Expect("STOR nota.xml", "150 Ok to send data.")
            .ReceiveDataAndReset(114688)
            .Reply("226 Transfer complete.")
            .Expect("NOOP", "200 NOOP ok.");
        TIdFTP& ftp = session->ftp;
        ftp.SetPassive(passive);
        ftp.Connect(true, TimeLimitDefault);

        TStringStream source(std::string(300000, 'x'));
        EXPECT_EQ(FailureClassOf([&] { ftp.StoreFromStream(source, "nota.xml", false); }), "EIdSocketError");
        // The 226 owed to the failed store was read: the next command gets its own reply.
        EXPECT_EQ(ftp.SendRawCommand("NOOP"), 200);
        EXPECT_TRUE(session->Finish());
        ASSERT_EQ(server.Uploads().size(), 1u);
        EXPECT_EQ(server.Uploads()[0].size(), 114688u);
    }
}

}  // namespace
