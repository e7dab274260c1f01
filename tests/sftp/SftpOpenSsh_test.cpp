// The SFTP client against a real OpenSSH server started by the test: whole sessions, every kind of
// client key and the agent, and host keys trusted exactly as OpenSSH trusts them.

#include "common/IdException.h"
#include "sftp/SftpClient.h"
#include "sftp/SftpTestSupport.h"
#include "support/ChildProcess.h"
#include "support/OpenSshServer.h"
#include "support/RandomBytes.h"
#include "support/SshKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Leaves the client configured but not connected, so a test can still change the key, the password
// or the trusted hosts before it calls Connect.
class SftpOpenSshTest : public ::testing::Test {
protected:
    // server and key are built from folder and root, which therefore have to stay declared before
    // them, whatever the order of this list.
    SftpOpenSshTest() : server(folder.Path(), root.Path()), key(MakeSshKey(folder.Path(), "client", "ed25519"))
    {
        server.Authorize(key.publicFile);
        sftp.SetHost("127.0.0.1");
        sftp.SetPort(server.Port());
        sftp.SetUsername(server.User());
        sftp.SetPrivateKeyFile(key.privateFile);
        // The first value is the known_hosts file, the second a pinned fingerprint. Empty means
        // the user's own file for the first and no pin for the second.
        sftp.SetHostTrust({server.KnownHostsFile(), ""});
        sftp.SetReadTimeout(30000);
    }

    // The server reports resolved paths, so the root is resolved too, in case the temporary folder
    // lies behind a link. An empty name gives the root with a closing slash.
    std::string OnServer(const std::string& name) const { return std::filesystem::canonical(root.Path()).string() + "/" + name; }

    ScopedSshHome home;
    TempDir folder;
    TempDir root;
    TempDir local;
    OpenSshServer server;
    SshKey key;
    // Declared last and so destroyed first: the client goes while the server still runs.
    TSftpClient sftp;
};

TEST_F(SftpOpenSshTest, WholeSessionMovesFilesWholeAndKeepsTheCurrentFolder)
{
    std::vector<std::string> statuses;
    // Starts at -1, a value no transfer reports, so a missing OnWorkBegin cannot look like an
    // empty file.
    int64_t workMax = -1;
    int64_t workCount = 0;
    sftp.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) { statuses.push_back(text); };
    // Resets the count for each transfer. OnWork then stores the count it is given without adding
    // it up, because that count is already the running total.
    sftp.OnWorkBegin = [&](TIdComponent*, TWorkMode, int64_t maximum) { workMax = maximum, workCount = 0; };
    sftp.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) { workCount = count; };
    sftp.Connect();
    ASSERT_TRUE(sftp.Connected());
    EXPECT_EQ(sftp.CurrentFolder(), std::filesystem::canonical(root.Path()).string());
    EXPECT_TRUE(sftp.PosixRenameOffered());
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const std::string& s) {
        return s.rfind("SSH session established: ", 0) == 0 && s.find("gcm") != std::string::npos;
    })) << "AES-GCM on a processor with AES instructions";

    sftp.MakeFolder("notas");
    sftp.ChangeFolder("notas");
    EXPECT_EQ(sftp.CurrentFolder(), OnServer("notas"));
    // Larger than every window and block, not a multiple of either.
    const std::string big = RandomBytes(5 * 1024 * 1024 + 12345, 7);
    TStringStream source(big);
    sftp.Upload(source, "1234-nfe.xml");
    EXPECT_EQ(workMax, static_cast<int64_t>(big.size()));
    EXPECT_EQ(workCount, static_cast<int64_t>(big.size()));
    EXPECT_EQ(TempDir::Read(OnServer("notas/1234-nfe.xml")), big);
    EXPECT_EQ(sftp.Size("1234-nfe.xml"), static_cast<int64_t>(big.size()));

    // A replace empties the file first; the rename replaces an existing target in one step.
    TStringStream small("<nota/>");
    // OnServer already begins with a slash, so cutting it off and putting one back gives the same
    // absolute path. The upload thus goes by the full path and not by the current folder.
    sftp.Upload(small, "/" + OnServer("notas/1234-nfe.xml").substr(1));
    EXPECT_EQ(TempDir::Read(OnServer("notas/1234-nfe.xml")), "<nota/>");
    TStringStream other("outra");
    sftp.Upload(other, ".1235-nfe.xml.part");
    sftp.Rename(".1235-nfe.xml.part", "1234-nfe.xml");
    EXPECT_EQ(TempDir::Read(OnServer("notas/1234-nfe.xml")), "outra");

    sftp.MakeFolder("sub");
    std::vector<TSftpEntry> entries = sftp.ListEntries();
    // The server may list entries in any order; sorting by name puts "1234-nfe.xml" before "sub".
    std::sort(entries.begin(), entries.end(), [](const TSftpEntry& a, const TSftpEntry& b) { return a.Name < b.Name; });
    // Two entries and no more: the .part name is gone after the rename, and the folder's own "."
    // and ".." are not reported.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Name, "1234-nfe.xml");
    EXPECT_FALSE(entries[0].Folder);
    // The five bytes of "outra", which the rename put in place of "<nota/>".
    EXPECT_EQ(entries[0].Size, 5);
    EXPECT_EQ(entries[1].Name, "sub");
    EXPECT_TRUE(entries[1].Folder);

    TStringStream back(big);
    sftp.Upload(back, "big.bin");
    sftp.DownloadFile("big.bin", local.File("big.bin"));
    EXPECT_EQ(TempDir::Read(local.File("big.bin")), big);
    // Never over a local file: refused before anything is asked, the file untouched.
    local.Write("exists.xml", "local");
    // Thrown runs the call and hands back the exception of the named type, so other tests can look
    // into it.
    Thrown<EIdFTPFileAlreadyExists>([&] { sftp.DownloadFile("big.bin", local.File("exists.xml")); });
    EXPECT_EQ(TempDir::Read(local.File("exists.xml")), "local");

    sftp.DeleteRemoteFile("big.bin");
    sftp.DeleteRemoteFile("1234-nfe.xml");
    // sub and later notas are removed only once they are empty, since the server refuses to remove
    // a folder that still has entries.
    sftp.RemoveFolder("sub");
    sftp.ChangeFolderUp();
    // OnServer("") ends with a slash and CurrentFolder does not, so the last character is cut
    // before comparing.
    EXPECT_EQ(sftp.CurrentFolder(), OnServer("").substr(0, OnServer("").size() - 1));
    sftp.RemoveFolder("notas");
    EXPECT_FALSE(std::filesystem::exists(OnServer("notas")));
    sftp.CheckAlive();
    sftp.Disconnect();
    EXPECT_FALSE(sftp.Connected());
}

TEST_F(SftpOpenSshTest, RefusalsKeepTheConnectionAndLeaveNoLocalFile)
{
    sftp.Connect();
    // Status 2 is the SFTP protocol's "no such file". The refusal comes from the server, yet no
    // empty local file may remain from the attempt.
    const auto missing = Thrown<ESftpStatusError>([&] { sftp.DownloadFile("nada.xml", local.File("nada.xml")); });
    EXPECT_EQ(missing.StatusCode(), 2u);
    EXPECT_NE(missing.Message().find("nada.xml"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(local.File("nada.xml")));
    Thrown<ESftpStatusError>([&] { sftp.ChangeFolder("nada"); });
    TStringStream file("x");
    sftp.Upload(file, "arquivo");
    // The path exists but is a plain file; entering it is reported with the same status as a
    // missing folder.
    EXPECT_EQ(Thrown<ESftpStatusError>([&] { sftp.ChangeFolder("arquivo"); }).StatusCode(), 2u);
    Thrown<ESftpStatusError>([&] { sftp.RemoveFolder("nada"); });
    TStringStream again("y");
    // The third argument turns replacing off, so the upload has to fail on the existing name and
    // leave its text as it was.
    Thrown<ESftpStatusError>([&] { sftp.Upload(again, "arquivo", false); });
    EXPECT_EQ(TempDir::Read(OnServer("arquivo")), "x") << "without replace an existing file is refused";
    EXPECT_TRUE(sftp.Connected());
    sftp.CheckAlive();
}

TEST_F(SftpOpenSshTest, EveryKindOfClientKeyLogsIn)
{
    struct Case {
        const char* type;
        const char* passphrase;
    };
    // The RSA key is the one with a passphrase, so an encrypted key file is read in the same run
    // as the open ones.
    for (const Case& c : {Case {"ed25519", ""}, Case {"ecdsa", ""}, Case {"rsa", "frase secreta"}}) {
        SCOPED_TRACE(c.type);
        // The type is part of the file name, which keeps the keys of the rounds apart from each
        // other and from the fixture's "client".
        const SshKey other = MakeSshKey(folder.Path(), std::string("key-") + c.type, c.type, c.passphrase);
        server.Authorize(other.publicFile);
        TSftpClient client;
        client.SetHost("127.0.0.1");
        client.SetPort(server.Port());
        client.SetUsername(server.User());
        client.SetPrivateKeyFile(other.privateFile);
        client.SetPassphrase(c.passphrase);
        client.SetHostTrust({server.KnownHostsFile(), ""});
        client.Connect();
        EXPECT_TRUE(client.Connected());
    }
}

TEST_F(SftpOpenSshTest, LoginFailuresNameNoSecret)
{
    const SshKey locked = MakeSshKey(folder.Path(), "locked", "ed25519", "frase certa");
    sftp.SetPrivateKeyFile(locked.privateFile);
    sftp.SetPassphrase("frase errada");
    const auto unreadable = Thrown<ESshError>([&] { sftp.Connect(); });
    EXPECT_EQ(unreadable.Message().find("frase errada"), std::string::npos);
    EXPECT_FALSE(sftp.Connected());

    // This key can be read but was never authorized, so here the server refuses the login, where
    // above the passphrase was wrong. The password is set as a second secret; searching for its
    // first word also catches a message that shows only part of it.
    const SshKey stranger = MakeSshKey(folder.Path(), "stranger", "ed25519");
    sftp.SetPrivateKeyFile(stranger.privateFile);
    sftp.SetPassword("senha nunca mostrada");
    const auto refused = Thrown<ESshAuthenticationError>([&] { sftp.Connect(); });
    EXPECT_EQ(refused.Message().find("senha"), std::string::npos);
    EXPECT_FALSE(sftp.Connected());
}

TEST_F(SftpOpenSshTest, TheAgentLogsInWithItsKey)
{
    const std::string socket = folder.File("agent.socket");
    // -D keeps the agent in the foreground, so it stays the process that ChildProcess started; -a
    // sets the socket path the test waits for.
    ChildProcess agent("/usr/bin/ssh-agent", {"-D", "-a", socket});
    // Waits at most 500 times 10 ms, five seconds. If the socket never appears, ssh-add fails
    // below and its error text says why.
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ChildProcess add("/usr/bin/ssh-add", {"-q", key.privateFile}, {"SSH_AUTH_SOCK=" + socket});
    ASSERT_EQ(add.Wait(std::chrono::seconds(30)), 0) << add.Error();
    ScopedVariable agentSocket("SSH_AUTH_SOCK", socket);
    // With no key file and no password set, the agent is the only way left to log in.
    sftp.SetPrivateKeyFile("");
    sftp.Connect();
    EXPECT_TRUE(sftp.Connected());
    sftp.Disconnect();
    // The same client with only the agent turned off is refused, which shows that the first login
    // came from the agent's key.
    sftp.SetUseAgent(false);
    Thrown<ESshAuthenticationError>([&] { sftp.Connect(); });
}

// Host keys: what known_hosts and the pin make of the server's key.
TEST_F(SftpOpenSshTest, HostKeysAreTrustedAsOpenSshTrustsThem)
{
    const std::string fingerprint = Fingerprint(server.HostKey().publicFile);
    // The server never shows this key. It serves as the wrong entry in a known_hosts file and as
    // the wrong pin.
    const SshKey impostor = MakeSshKey(folder.Path(), "impostor", "ed25519");
    const std::string empty = folder.Write("empty_known_hosts", "");
    const std::string changed =
        folder.Write("changed_known_hosts", KnownHostsLine("127.0.0.1", server.Port(), impostor.publicFile) + "\n");
    // The right key, recorded for port 22 while the server listens on another one. An entry counts
    // for its host and port together, so this leaves the server unknown, not changed.
    const std::string otherPort =
        folder.Write("other_port", KnownHostsLine("127.0.0.1", 22, server.HostKey().publicFile) + "\n");
    // Written where an empty file name in the trust settings leads. The last argument asks for a
    // hashed entry, in which the host name cannot be read.
    std::ofstream(home.KnownHosts()) << "# the user's own\n"
                                     << KnownHostsLine("127.0.0.1", server.Port(), server.HostKey().publicFile, true)
                                     << "\n";
    enum Verdict { kTrusted, kUnknown, kChanged };
    struct Case {
        const char* name;
        TSshHostTrust trust;
        Verdict verdict;
    };
    // A pin decides alone: the right one is trusted even against a file that holds another key,
    // and a wrong one is refused even though the file knows the server. Without a pin, no entry
    // means unknown and a different key means changed.
    const Case cases[] = {
        {"known, plain entry", {server.KnownHostsFile(false), ""}, kTrusted},
        {"known, hashed entry", {server.KnownHostsFile(true), ""}, kTrusted},
        {"the user's ~/.ssh/known_hosts, hashed", {"", ""}, kTrusted},
        {"not in the file", {empty, ""}, kUnknown},
        {"known for port 22 only", {otherPort, ""}, kUnknown},
        {"another key known for the server", {changed, ""}, kChanged},
        {"pinned, not in the file", {empty, fingerprint}, kTrusted},
        {"pinned, another key in the file", {changed, fingerprint}, kTrusted},
        {"another key pinned", {server.KnownHostsFile(false), Fingerprint(impostor.publicFile)}, kChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSftpClient client;
        client.SetHost("127.0.0.1");
        client.SetPort(server.Port());
        client.SetUsername(server.User());
        client.SetPrivateKeyFile(key.privateFile);
        client.SetHostTrust(c.trust);
        if (c.verdict == kTrusted) {
            client.Connect();
            EXPECT_TRUE(client.Connected());
            EXPECT_EQ(client.HostKeyFingerprint(), fingerprint);
            continue;
        }
        const auto refused = Thrown<ESshHostKeyError>([&] { client.Connect(); });
        EXPECT_FALSE(client.Connected());
        // The error names the key that the server showed, also when another was expected, so the
        // operator can compare it with the real one.
        EXPECT_EQ(refused.Fingerprint(), fingerprint) << "as ssh-keygen -lf prints it";
        EXPECT_NE(refused.Message().find(fingerprint), std::string::npos);
        // Compared both ways: a changed key has to set the flag and say so in the message, and a
        // merely unknown one may do neither.
        EXPECT_EQ(refused.Changed(), c.verdict == kChanged);
        EXPECT_EQ(refused.Message().find("identity changed") != std::string::npos, c.verdict == kChanged);
    }
}

}  // namespace
