// The delivery session over SFTP: the same rules and journal as over FTP against a real OpenSSH
// server, the host key trusted as OpenSSH trusts it (the user's known_hosts, or chave_servidor), and
// a connection cut in the middle of an upload (the scripted server) that leaves no file under its
// name and no success in the journal.

#include "common/IdException.h"
#include "delivery/DeliveryTestSupport.h"
#include "delivery/failure/FailureText.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/remote/SftpRemote.h"
#include "delivery/session/DeliverySession.h"
#include "delivery/session/RemoteClientFor.h"
#include "sftp/SftpClient.h"
#include "sftp/SftpTestSupport.h"
#include "support/OpenSshServer.h"
#include "support/RandomBytes.h"
#include "support/ScriptedSftpServer.h"
#include "support/SshKeys.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

constexpr int32_t kTimeLimit = 20000;

using Names = std::vector<std::string>;

bool Holds(const Names& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void AppendLine(const std::string& path, const std::string& line)
{
    std::ofstream(path, std::ios::app) << line << "\n";
}

TEST(SftpProfile, TheClientIsSetUpFromTheProfile)
{
    TDeliveryProfile profile;
    profile.protocol = TDeliveryProtocol::Sftp;
    profile.server = "sftp.exemplo.com.br";
    profile.login = "remessa";
    profile.password = "s3nha";
    profile.tlsMode = tmRequired;  // not SFTP's: passed over
    const struct {
        const char* what;
        std::string keyFile;
        std::string pin;
        std::string once;
        std::string password;    // what the login sends as a password
        std::string passphrase;  // what opens the key file
        std::string trusted;     // the pin of the next connect
    } cases[] = {
        {"password", "", "", "", "s3nha", "", ""},
        {"key file: the password field is its passphrase only", "/k/id_ed25519", "", "", "", "s3nha", ""},
        {"a kept host key, typed without its prefix", "", "uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s", "",
         "s3nha", "", "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"},
        {"trusted once, in place of the kept key", "", "SHA256:AAAA", "SHA256:BBBB", "s3nha", "", "SHA256:BBBB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        profile.privateKeyFile = c.keyFile;
        profile.hostKeyPin = c.pin;
        const std::unique_ptr<TRemoteClient> client = RemoteClientFor(profile, c.once, 1500);
        TSftpClient& sftp = dynamic_cast<TSftpRemote&>(*client).Sftp();
        EXPECT_EQ(sftp.Host(), "sftp.exemplo.com.br");
        EXPECT_EQ(sftp.Port(), 22);
        EXPECT_EQ(sftp.Username(), "remessa");
        EXPECT_EQ(sftp.Password(), c.password);
        EXPECT_EQ(sftp.Passphrase(), c.passphrase);
        EXPECT_EQ(sftp.PrivateKeyFile(), c.keyFile);
        EXPECT_EQ(sftp.HostTrust().KnownHostsFile, "") << "the user's own";
        EXPECT_EQ(sftp.HostTrust().Pin, c.trusted);
        EXPECT_EQ(sftp.ReadTimeout(), 1500);
        EXPECT_EQ(sftp.WriteTimeout(), 1500);
        EXPECT_EQ(sftp.ConnectTimeout(), 1500);
        EXPECT_EQ(client->Account().password, "s3nha") << "the secret masked in what the server says";
    }
}

class SftpSessionTest : public ::testing::Test {
protected:
    SftpSessionTest() : server(folder.Path(), root.Path()), key(MakeSshKey(folder.Path(), "client", "ed25519"))
    {
        server.Authorize(key.publicFile);
        std::filesystem::create_directory(root.File("entrada"));
        profile.protocol = TDeliveryProtocol::Sftp;
        profile.server = "127.0.0.1:" + std::to_string(server.Port());
        profile.login = server.User();
        profile.privateKeyFile = key.privateFile;
        profile.folder = local.Path();
        profile.mask = "*.xml;*.txt";
        profile.remotePath = Remote("entrada") + "/";
    }

    std::string Remote(const std::string& name) const
    {
        return std::filesystem::canonical(root.Path()).string() + "/" + name;
    }
    void KnowTheServer() { AppendLine(home.KnownHosts(), KnownHostsLine("127.0.0.1", server.Port(), server.HostKey().publicFile)); }

    ScopedSshHome home;
    TempDir folder;
    TempDir root;
    TempDir local;
    TempDir data;
    OpenSshServer server;
    SshKey key;
    TDeliveryProfile profile;
};

TEST_F(SftpSessionTest, WholeRoundsDeliverOnlyWhatIsNewUnderATemporaryNameAndAreRecordedApartFromFtp)
{
    KnowTheServer();
    profile.onlyNew = true;
    profile.temporaryName = true;
    const std::string big = RandomBytes(3 * 1024 * 1024 + 17, 5);
    local.Write("1234-nfe.xml", big);
    local.Write("leia.txt", "texto");
    local.Write("foto.jpg", "fora da máscara");
    TDeliverySession session(profile, {data.File("entregas.sqlite"), kTimeLimit});
    std::vector<std::string> statuses;
    int64_t worked = 0;
    session.SetEvents({nullptr, [&](const std::string& text) { statuses.push_back(text); },
                       [&](int64_t count) { worked = std::max(worked, count); }});

    const TSessionConnect connected = session.Connect();
    ASSERT_EQ(connected.greeting.size(), 1u);
    EXPECT_EQ(connected.greeting[0].rfind("SSH-2.0-OpenSSH", 0), 0u) << connected.greeting[0];
    EXPECT_EQ(connected.protection.rfind("Conexão protegida (SSH, ", 0), 0u) << connected.protection;
    EXPECT_EQ(session.Client().CurrentFolder(), Remote("entrada"));

    RecordingReport first;
    const TBatchResult sent = session.RunRound(first);
    EXPECT_EQ(first.Count("done "), 2) << testing::PrintToString(first.Lines());
    EXPECT_EQ(first.Count("failed "), 0);
    EXPECT_EQ(TempDir::Read(Remote("entrada/1234-nfe.xml")), big);
    EXPECT_EQ(TempDir::Read(Remote("entrada/leia.txt")), "texto");
    EXPECT_FALSE(std::filesystem::exists(Remote("entrada/foto.jpg")));
    EXPECT_FALSE(std::filesystem::exists(Remote("entrada/.1234-nfe.xml.part")));
    EXPECT_EQ(worked, static_cast<int64_t>(big.size())) << "the work events of the largest file";
    EXPECT_FALSE(sent.connectionLost);

    // Only what is new: one file changed, the other left alone.
    local.Write("leia.txt", "texto novo");
    RecordingReport second;
    session.RunRound(second);
    EXPECT_EQ(second.Lines(), (Names {"started 1/1 leia.txt 10", "done leia.txt", "log 1 Arquivo(s) Enviado(s)"}));
    EXPECT_EQ(TempDir::Read(Remote("entrada/leia.txt")), "texto novo");
    session.Disconnect();

    TDeliveryJournal journal(data.File("entregas.sqlite"));
    const std::vector<TJournalRow> rows = journal.Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (const TJournalRow& row : rows) {
        EXPECT_EQ(row.server, "sftp://127.0.0.1:" + std::to_string(server.Port()));
        EXPECT_EQ(row.user, server.User());
        EXPECT_EQ(row.outcome, TAttemptOutcome::Delivered);
    }
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const std::string& s) {
        return s.rfind("Host key trusted: ", 0) == 0;
    }));
}

// The user's known_hosts is honoured and chave_servidor is a pin; an unknown key fails with its
// fingerprint (the window asks; a round without an operator fails), a changed one is refused with
// the warning. Nothing of the login goes out in either case.
TEST_F(SftpSessionTest, HostKeysAreTrustedAsOpenSshTrustsThem)
{
    const std::string fingerprint = Fingerprint(server.HostKey().publicFile);
    const SshKey other = MakeSshKey(folder.Path(), "other-host", "ed25519");
    const std::string otherFingerprint = Fingerprint(other.publicFile);
    const struct {
        const char* what;
        std::string knownHosts;  // the user's known_hosts
        std::string pin;         // chave_servidor
        std::string reason;      // empty: connected; else the start of the round's reason
    } cases[] = {
        {"known", KnownHostsLine("127.0.0.1", server.Port(), server.HostKey().publicFile), "", ""},
        {"known, hashed", KnownHostsLine("127.0.0.1", server.Port(), server.HostKey().publicFile, true), "", ""},
        {"unknown", "", "",
         "chave SSH do servidor desconhecida (não consta em ~/.ssh/known_hosts nem foi confiada). Impressão digital: " +
             fingerprint},
        {"changed", KnownHostsLine("127.0.0.1", server.Port(), other.publicFile), "",
         "ATENÇÃO: a identidade do servidor mudou: a chave SSH dele (" + fingerprint + ") não é a conhecida."},
        {"pinned, not in known_hosts", "", fingerprint, ""},
        {"pinned, over a changed known_hosts entry", KnownHostsLine("127.0.0.1", server.Port(), other.publicFile),
         fingerprint, ""},
        {"the pin no longer matches", "", otherFingerprint,
         "ATENÇÃO: a identidade do servidor mudou: a chave SSH dele (" + fingerprint + ") não é a conhecida."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(home.KnownHosts());
        if (!c.knownHosts.empty())
            AppendLine(home.KnownHosts(), c.knownHosts);
        profile.hostKeyPin = c.pin;
        TDeliverySession session(profile, {data.File("entregas.sqlite"), kTimeLimit});
        RecordingReport report;
        try {
            session.RunRound(report);
            EXPECT_EQ(c.reason, "") << "connected";
        } catch (const ESshHostKeyError& refused) {
            EXPECT_EQ(refused.Fingerprint(), fingerprint);
            EXPECT_EQ(DescribeFailure(refused).reason.rfind(c.reason, 0), 0u) << DescribeFailure(refused).reason;
            EXPECT_FALSE(c.reason.empty());
            EXPECT_FALSE(session.IsConnected());
        }
    }
    // The operator's "only this time": the unknown key, for that connect alone.
    std::filesystem::remove(home.KnownHosts());
    profile.hostKeyPin.clear();
    TDeliverySession session(profile, {data.File("entregas.sqlite"), kTimeLimit});
    session.Connect(fingerprint);
    EXPECT_TRUE(session.IsConnected());
    session.Disconnect();
    EXPECT_THROW(session.Connect(), ESshHostKeyError);
}

// The *.xml files of `local` to the scripted server, its host key known, under a temporary name.
TDeliveryProfile ScriptedServerProfile(const ScriptedSftpServer& server, const TempDir& local)
{
    TDeliveryProfile profile;
    profile.protocol = TDeliveryProtocol::Sftp;
    profile.server = "127.0.0.1:" + std::to_string(server.Port());
    profile.login = server.User();
    profile.password = server.Password();
    profile.hostKeyPin = server.Fingerprint();
    profile.folder = local.Path();
    profile.mask = "*.xml";
    profile.temporaryName = true;
    return profile;
}

// A connection cut in the middle of an upload: nothing under the final name, no success in the
// journal, and the next round delivers the file (the one before it, delivered, is not sent again).
TEST(SftpSessionCut, ACutUploadIsNoDeliveryAndTheNextRoundDeliversIt)
{
    ScopedSshHome home;
    TempDir folder, root, local, data;
    // The fault plays once a connection's uploads pass 64 KiB: in the second file of the first
    // round, not in the second round, which sends that file alone.
    ScriptedSftpServer server(folder.Path(), root.Path(), {false, "cut", 64 * 1024});
    const std::string first = RandomBytes(40 * 1024, 1);
    const std::string second = RandomBytes(40 * 1024 + 5, 2);
    local.Write("1-nfe.xml", first);
    local.Write("2-nfe.xml", second);
    TDeliveryProfile profile = ScriptedServerProfile(server, local);
    profile.onlyNew = true;
    TDeliverySession session(profile, {data.File("entregas.sqlite"), kTimeLimit});

    RecordingReport cut;
    const TBatchResult lost = session.RunRound(cut);
    EXPECT_TRUE(Holds(cut.Lines(), "done 1-nfe.xml")) << testing::PrintToString(cut.Lines());
    EXPECT_EQ(cut.Count("failed 2-nfe.xml: "), 1) << testing::PrintToString(cut.Lines());
    EXPECT_TRUE(lost.connectionLost);
    EXPECT_FALSE(std::filesystem::exists(root.File("2-nfe.xml")));
    {
        TDeliveryJournal journal(data.File("entregas.sqlite"));
        for (const TJournalRow& row : journal.Rows()) {
            if (row.remoteName == "2-nfe.xml") {
                EXPECT_NE(row.outcome, TAttemptOutcome::Delivered);
            }
        }
    }

    RecordingReport again;
    session.RunRound(again);
    EXPECT_EQ(again.Lines(), (Names {"started 1/1 2-nfe.xml 40965", "done 2-nfe.xml", "log 1 Arquivo(s) Enviado(s)"}));
    EXPECT_EQ(TempDir::Read(root.File("2-nfe.xml")), second);
    EXPECT_EQ(TempDir::Read(root.File("1-nfe.xml")), first);
    EXPECT_FALSE(std::filesystem::exists(root.File(".2-nfe.xml.part")));
    const Names requests = server.Requests();
    EXPECT_TRUE(Holds(requests, "auth password"));
    EXPECT_TRUE(Holds(requests, "open /.2-nfe.xml.part"));
    EXPECT_TRUE(Holds(requests, "rename /.2-nfe.xml.part /2-nfe.xml"));
    EXPECT_FALSE(Holds(requests, "open /2-nfe.xml")) << "never written under its final name";
}

// A server whose STAT leaves the size out (legal in SFTP version 3): the size is unknown, as over FTP
// when SIZE is refused, and the file is delivered under its name all the same.
TEST(SftpSessionNoSize, AServerThatGivesNoSizeStillDelivers)
{
    ScopedSshHome home;
    TempDir folder, root, local, data;
    ScriptedSftpServer server(folder.Path(), root.Path(), {false, "no-size", 0});
    const std::string content = RandomBytes(100 * 1024 + 3, 4);
    local.Write("1-nfe.xml", content);
    const TDeliveryProfile profile = ScriptedServerProfile(server, local);

    const std::unique_ptr<TRemoteClient> client = RemoteClientFor(profile, {}, kTimeLimit);
    client->Connect();
    root.Write("x.xml", "x");
    EXPECT_EQ(client->Size("x.xml"), std::nullopt);
    client->Disconnect();

    TDeliverySession session(profile, {data.File("entregas.sqlite"), kTimeLimit});
    RecordingReport report;
    session.RunRound(report);
    EXPECT_TRUE(Holds(report.Lines(), "done 1-nfe.xml")) << testing::PrintToString(report.Lines());
    EXPECT_EQ(TempDir::Read(root.File("1-nfe.xml")), content);
}

}  // namespace
