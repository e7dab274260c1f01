// Whole sessions over FTP with TLS against the real pyftpdlib server (its TLS handler), with a
// certificate of the tests' own authority: each mode, passive and active.

#include "common/IdException.h"
#include "common/Streams.h"
#include "ftp/FailureText.h"
#include "ftp/IdFTP.h"
#include "stack/IdTransferPipe.h"
#include "support/PyFtpServer.h"
#include "support/RandomBytes.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Runs a real client against a real server once for each row of a table that pairs a client TLS
// mode with what the server offers. The fixture turns the server side of a row into TLS settings
// and holds the one sequence of FTP commands that every row goes through. Each row gets its own
// server, root folder and client, while the certificates and the local folder are shared. After
// the connect, the table's expectation is checked against the client's TLS state, and after the
// session against how the download reached its file.
enum class ServerTls { None, Offered, Required };

struct SessionCase {
    const char* name;
    TIdTLSMode mode;
    ServerTls server;
    bool passive;
    bool protectedSession;  // TLS expected on both connections
};

class FtpTLSRoundTripTest : public ::testing::Test {
protected:
    // An empty result starts the server without TLS. Otherwise the last field alone separates the
    // two remaining kinds: true for Required, false for Offered.
    std::optional<PyFtpTls> ServerTlsOf(ServerTls kind) const
    {
        if (kind == ServerTls::None)
            return std::nullopt;
        return PyFtpTls {pki.Good().certificate, pki.Good().key, kind == ServerTls::Required};
    }

    // Folder commands, an upload, listings (an empty one too: pyftpdlib may end that data
    // connection without close_notify), a download and deletions, all on one connection.
    void RunSession(TIdFTP& ftp, const TempDir& serverRoot)
    {
        const std::string bytes = RandomBytes(300000, 7);
        const std::string source = local.Write("1234-nfe.xml", bytes);
        const std::string fetched = local.File("fetched.xml");

        ftp.MakeFolder("notas");
        ftp.ChangeFolder("notas");
        // One list serves all three listings. The counts 0, 2 and 0 hold only if each call
        // replaces what the previous one left.
        TStringList names;
        ftp.ListFolder(&names, "", false);
        EXPECT_EQ(names.Count(), 0);
        ftp.StoreFile(source, "1234-nfe.xml", false);
        ftp.StoreFile(source, "5678-nfe.xml", false);
        ftp.ListFolder(&names, "", false);
        EXPECT_EQ(names.Count(), 2);
        ftp.RetrieveFile("5678-nfe.xml", fetched, false, false);
        EXPECT_TRUE(TempDir::Read(fetched) == bytes) << "the download arrived changed";
        EXPECT_TRUE(TempDir::Read(serverRoot.File("notas/1234-nfe.xml")) == bytes) << "the upload arrived changed";
        // Both files go before the folder, since a server refuses to remove a folder that still
        // has entries.
        ftp.DeleteRemoteFile("1234-nfe.xml");
        ftp.DeleteRemoteFile("5678-nfe.xml");
        ftp.ChangeFolderUp();
        ftp.RemoveFolder("notas");
        ftp.ListFolder(&names, "", false);
        EXPECT_EQ(names.Count(), 0);
    }

    // Must stay above pki: members are initialised in the order they are declared, and pki takes
    // this folder's path.
    TempDir certificates;
    TestCertificates pki {certificates.Path()};
    TempDir local;
};

TEST_F(FtpTLSRoundTripTest, AWholeSessionInEachModePassiveAndActive)
{
    // The rows with TLS off use a server that merely offers it; one that requires it would refuse
    // the login.
    const SessionCase cases[] = {
        {"off, server offers TLS, passive", tmOff, ServerTls::Offered, true, false},
        {"off, server offers TLS, active", tmOff, ServerTls::Offered, false, false},
        {"when offered, server requires TLS, passive", tmWhenOffered, ServerTls::Required, true, true},
        {"when offered, server requires TLS, active", tmWhenOffered, ServerTls::Required, false, true},
        {"when offered, plain server, passive", tmWhenOffered, ServerTls::None, true, false},
        {"required, server requires TLS, passive", tmRequired, ServerTls::Required, true, true},
        {"required, server requires TLS, active", tmRequired, ServerTls::Required, false, true},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir serverRoot;
        PyFtpServer server(serverRoot.Path(), "remessor", "s3cret pass", 0, 0, ServerTlsOf(c.server));
        TIdFTP ftp;
        // The good certificate is accepted under this name, so the protected rows need it.
        ftp.SetHost("localhost");
        ftp.SetPort(server.Port());
        ftp.SetUsername(server.User());
        ftp.SetPassword(server.Password());
        ftp.SetPassive(c.passive);
        ftp.SetReadTimeout(30000);
        ftp.SetTLSMode(c.mode);
        ftp.SetTLSTrust({pki.CAFile(), "", ""});
        std::vector<std::string> statuses;
        ftp.OnStatus = [&](TIdComponent*, TIdStatus status, const std::string& text) {
            if (status == hsStatusText)
                statuses.push_back(text);
        };

        ASSERT_NO_THROW(ftp.Connect(true, TimeLimitDefault));
        EXPECT_EQ(ftp.TLSActive(), c.protectedSession);
        if (c.protectedSession) {
            // Stops here on an empty list, where statuses[0] would read past the end.
            ASSERT_EQ(statuses.size(), 1u);
            EXPECT_EQ(statuses[0], "TLS session established: " + ftp.TLSVersion() + ", " + ftp.TLSCipher());
        } else if (c.mode == tmWhenOffered) {
            EXPECT_EQ(statuses, std::vector<std::string> {"The server does not offer TLS; going on without it."});
        }
        // The counter is static and carries over from row to row, so only its growth during this
        // session tells anything.
        const int64_t splicedBefore = TIdTransferPipe::BytesToFiles();
        RunSession(ftp, serverRoot);
        // Only a plain data connection may pass the download to the file without reading it.
        EXPECT_EQ(TIdTransferPipe::BytesToFiles() > splicedBefore, !c.protectedSession);
        ftp.Disconnect();
        std::remove(local.File("fetched.xml").c_str());  // the next case fetches anew
    }
}

TEST_F(FtpTLSRoundTripTest, AServerRequiringTLSRefusesAClientWithTLSOff)
{
    // What "off" means: the client never starts TLS, so a server that requires it refuses the login.
    TempDir serverRoot;
    PyFtpServer server(serverRoot.Path(), "remessor", "s3cret pass", 0, 0, ServerTlsOf(ServerTls::Required));
    TIdFTP ftp;
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(server.Port());
    ftp.SetUsername(server.User());
    ftp.SetPassword(server.Password());
    // The passive setting is left alone because the login fails before any data connection is
    // opened.
    ftp.SetReadTimeout(30000);
    EXPECT_EQ(FailureClassOf([&] { ftp.Connect(true, TimeLimitDefault); }), "EIdProtocolReplyError(550)");
    EXPECT_FALSE(ftp.TLSActive());
}

}  // namespace
