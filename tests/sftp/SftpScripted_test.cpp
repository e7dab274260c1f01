// The SFTP client against the scripted server, for what OpenSSH's sshd will not do on request:
// password and keyboard-interactive logins, SFTP without posix-rename, a write refused as by a full
// disk, a server that stops answering, and a connection cut in the middle of an upload.

#include "common/IdException.h"
#include "sftp/SftpClient.h"
#include "sftp/SftpTestSupport.h"
#include "support/LoopbackSockets.h"
#include "support/RandomBytes.h"
#include "support/ScriptedSftpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

using Clock = std::chrono::steady_clock;

// Matches a whole recorded line, so a request has to be given with its full paths.
bool Holds(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The home folder is declared first, so HOME is already replaced when the client is built and is
// put back only after the client is gone.
class SftpScriptedTest : public ::testing::Test {
protected:
    // Starts a server that serves `root` and points the client at it, with the server's own
    // fingerprint as the trusted one. It does not connect: a test can still change trust, limits
    // or password first. The caller must keep the returned pointer for as long as the session is
    // needed.
    std::unique_ptr<ScriptedSftpServer> Start(const ScriptedSftpOptions& options = {})
    {
        auto server = std::make_unique<ScriptedSftpServer>(folder.Path(), root.Path(), options);
        sftp.SetHost("127.0.0.1");
        sftp.SetPort(server->Port());
        sftp.SetUsername(server->User());
        sftp.SetPassword(server->Password());
        sftp.SetHostTrust({"", server->Fingerprint()});
        sftp.SetReadTimeout(30000);
        return server;
    }

    ScopedSshHome home;
    TempDir folder;
    TempDir root;
    TempDir local;
    TSftpClient sftp;
};

TEST_F(SftpScriptedTest, PasswordSessionRenamesOverAFileWithoutPosixRename)
{
    auto server = Start();
    sftp.Connect();
    EXPECT_FALSE(sftp.PosixRenameOffered());
    EXPECT_EQ(sftp.CurrentFolder(), "/");
    sftp.MakeFolder("notas");
    sftp.ChangeFolder("notas");
    EXPECT_EQ(sftp.CurrentFolder(), "/notas");
    // The odd size makes the last block a short one, so a transfer that handles only full blocks
    // would show up in the comparison.
    const std::string bytes = RandomBytes(700 * 1024 + 3, 3);
    TStringStream first("antiga"), second(bytes);
    sftp.Upload(first, "1234-nfe.xml");
    sftp.Upload(second, ".1234-nfe.xml.part");
    sftp.Rename(".1234-nfe.xml.part", "1234-nfe.xml");
    EXPECT_EQ(TempDir::Read(root.File("notas/1234-nfe.xml")), bytes);
    EXPECT_FALSE(std::filesystem::exists(root.File("notas/.1234-nfe.xml.part")));
    const std::vector<std::string> requests = server->Requests();
    EXPECT_TRUE(Holds(requests, "auth password"));
    EXPECT_TRUE(Holds(requests, "remove /notas/1234-nfe.xml")) << "version 3 refuses to rename over a file";
    // The first rename is refused because the target exists; the client then removes the target
    // and sends the same rename again, which makes two.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "rename /notas/.1234-nfe.xml.part /notas/1234-nfe.xml"), 2);
    EXPECT_FALSE(std::any_of(requests.begin(), requests.end(),
                             [](const std::string& line) { return line.rfind("posix-rename", 0) == 0; }));

    TStringList names;
    sftp.ListNames(names);
    EXPECT_EQ(names.Items(), std::vector<std::string> {"1234-nfe.xml"});
    sftp.DownloadFile("1234-nfe.xml", local.File("baixado.xml"));
    EXPECT_EQ(TempDir::Read(local.File("baixado.xml")), bytes);
    sftp.DeleteRemoteFile("1234-nfe.xml");
    sftp.ChangeFolderUp();
    sftp.RemoveFolder("notas");
    // The served root is empty again only if the file, its .part and the folder are all gone on
    // the server's disk, not just in its answers.
    EXPECT_TRUE(std::filesystem::is_empty(root.Path()));
}

TEST_F(SftpScriptedTest, KeyboardInteractiveIsAnsweredWithThePassword)
{
    // The options are the keyboard-interactive switch, the fault to play, and the number of bytes
    // after which it strikes.
    auto server = Start({true, "", 0});
    sftp.Connect();
    EXPECT_TRUE(sftp.Connected());
    EXPECT_TRUE(Holds(server->Requests(), "auth keyboard-interactive"));
    sftp.Disconnect();
    // The same method with a wrong password must come out as an authentication error, not as a
    // general connection failure.
    sftp.SetPassword("errada");
    Thrown<ESshAuthenticationError>([&] { sftp.Connect(); });
}

TEST_F(SftpScriptedTest, AnUnknownHostKeyEndsTheConnectBeforeAnyLogin)
{
    auto server = Start();
    // Replaces the fingerprint trust that Start() set. The known_hosts path lies in the fresh
    // home, where nothing has been recorded, so the server's key is unknown.
    sftp.SetHostTrust({home.KnownHosts(), ""});
    const auto refused = Thrown<ESshHostKeyError>([&] { sftp.Connect(); });
    EXPECT_EQ(refused.Fingerprint(), server->Fingerprint());
    // Changed() tells a host never seen from one whose recorded key differs; here there is no
    // record to differ from.
    EXPECT_FALSE(refused.Changed());
    EXPECT_FALSE(sftp.Connected());
    // The server may also record the session it saw end during the key exchange: when the client
    // leaves then depends on timing, what it must never do is offer a login.
    for (const std::string& request : server->Requests())
        EXPECT_NE(request.rfind("auth", 0), 0u) << "no password offered to an unknown server: " << request;
}

TEST_F(SftpScriptedTest, AWriteRefusedForAFullDiskFailsTheUploadAndKeepsTheConnection)
{
    // The server takes 300 KiB of the 2 MiB and then refuses, while the client still has further
    // writes under way.
    auto server = Start({false, "disk-full", 300 * 1024});
    TStringStream source(RandomBytes(2 * 1024 * 1024, 5));
    const auto refused = Thrown<ESftpStatusError>([&] {
        sftp.Connect();
        sftp.Upload(source, "grande.bin");
    });
    // Status 4 is the protocol's general failure; version 3 has no code for a full disk, so the
    // message must at least name the file.
    EXPECT_EQ(refused.StatusCode(), 4u);
    EXPECT_NE(refused.Message().find("grande.bin"), std::string::npos);
    // The replies still owed to the writes in flight are passed over, not taken for later answers.
    ASSERT_TRUE(sftp.Connected());
    // A new request with its own answer shows that the session is still in step: a leftover write
    // status taken for this reply would fail here or at Size() below.
    sftp.MakeFolder("depois");
    EXPECT_TRUE(std::filesystem::is_directory(root.File("depois")));
    EXPECT_LE(sftp.Size("grande.bin"), 300 * 1024) << "nothing past the refused write";
}

TEST_F(SftpScriptedTest, AServerThatNeverGreetsFailsTheConnectWithinItsLimit)
{
    // The TCP connect succeeds here, so the limit has to cover the wait for the SSH greeting as
    // well. The five seconds below leave slack for a slow machine over the limit of one.
    LoopbackPort silent;  // takes connections and says nothing
    sftp.SetHost("127.0.0.1");
    sftp.SetPort(silent.Port());
    sftp.SetConnectTimeout(1000);
    const auto started = Clock::now();
    Thrown<ESshError>([&] { sftp.Connect(); });
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(sftp.Connected());
    LoopbackPort refusing(false);
    sftp.SetPort(refusing.Port());
    // A refused connect is reported under the Winsock number 10061, not under Linux's own errno,
    // and as a socket error rather than an SSH one.
    EXPECT_EQ(Thrown<EIdSocketError>([&] { sftp.Connect(); }).ErrorNumber(), 10061);
}

TEST_F(SftpScriptedTest, AStalledServerFailsWithinTheReadTimeLimit)
{
    auto server = Start({false, "stall", 128 * 1024});
    sftp.Connect();
    // Shortened only after the login, so that the 1.5 seconds apply to the upload's wait for
    // replies and cannot make the connect fail on a slow machine.
    sftp.SetReadTimeout(1500);
    TStringStream source(RandomBytes(1024 * 1024, 9));
    const auto started = Clock::now();
    Thrown<EIdReadTimeout>([&] { sftp.Upload(source, "parado.bin"); });
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(sftp.Connected()) << "late replies must never be taken for answers";
    // After the timeout the client counts as disconnected, so a later call fails at once instead
    // of waiting on the stalled server again.
    Thrown<EIdNotConnected>([&] { sftp.CheckAlive(); });
}

TEST_F(SftpScriptedTest, TheAbandonCheckEndsAnUploadThatWaitsOnAStalledServer)
{
    auto server = Start({false, "stall", 128 * 1024});
    // The read limit stays at the 30 seconds set by Start(), so an end within eight can only come
    // from the abandon check.
    sftp.Connect();
    const auto started = Clock::now();
    int asked = 0;
    sftp.SetAbandonCheck([&] {
        ++asked;
        return Clock::now() - started > std::chrono::milliseconds(500);
    });
    TStringStream source(RandomBytes(1024 * 1024, 11));
    Thrown<ESftpUploadAbandoned>([&] { sftp.Upload(source, "abandonado.bin"); });
    // The server stays silent: the CLOSE after it is given a few seconds, not the read limit.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(8));
    // More than two calls show that the check is asked repeatedly, not just once before the
    // transfer.
    EXPECT_GT(asked, 2);
}

// A download given up while it flows: no file is left, the replies still owed are passed over, and
// the session goes on in step (the next download arrives whole).
TEST_F(SftpScriptedTest, TheAbandonCheckEndsADownloadUnderWayAndTheSessionGoesOn)
{
    auto server = Start();
    const std::string small = RandomBytes(100 * 1024 + 7, 19);
    root.Write("grande.bin", RandomBytes(8 * 1024 * 1024, 18));
    root.Write("pequeno.bin", small);
    sftp.Connect();
    int64_t received = 0;
    // The check below reads the count this handler stores, so the download is given up after 256
    // KiB have arrived, whatever the speed of the machine.
    sftp.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) { received = count; };
    sftp.SetAbandonCheck([&] { return received >= 256 * 1024; });
    Thrown<ESftpDownloadAbandoned>([&] { sftp.DownloadFile("grande.bin", local.File("grande.bin")); });
    EXPECT_FALSE(std::filesystem::exists(local.File("grande.bin")));
    EXPECT_LT(received, 8 * 1024 * 1024);
    ASSERT_TRUE(sftp.Connected());
    // `received` still holds 256 KiB or more, so with the check left in place the next download
    // could be given up before its first progress report.
    sftp.SetAbandonCheck(nullptr);
    sftp.DownloadFile("pequeno.bin", local.File("pequeno.bin"));
    EXPECT_EQ(TempDir::Read(local.File("pequeno.bin")), small);
}

TEST_F(SftpScriptedTest, TheAbandonCheckEndsADownloadThatWaitsOnAStalledServer)
{
    // The server sends 128 KiB of the 1 MiB and falls silent. No more data arrives to wake the
    // client, so the check has to be asked during the wait itself.
    auto server = Start({false, "stall", 128 * 1024});
    root.Write("parado.bin", RandomBytes(1024 * 1024, 20));
    sftp.Connect();
    const auto started = Clock::now();
    sftp.SetAbandonCheck([&] { return Clock::now() - started > std::chrono::milliseconds(500); });
    Thrown<ESftpDownloadAbandoned>([&] { sftp.DownloadFile("parado.bin", local.File("parado.bin")); });
    // The server stays silent: the CLOSE after it is given a few seconds, not the read limit.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(8));
    EXPECT_FALSE(std::filesystem::exists(local.File("parado.bin")));
}

TEST_F(SftpScriptedTest, AConnectionCutMidUploadIsNoSuccess)
{
    auto server = Start({false, "cut", 256 * 1024});
    sftp.Connect();
    const std::string bytes = RandomBytes(3 * 1024 * 1024, 13);
    TStringStream source(bytes);
    int64_t confirmed = 0;
    sftp.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) { confirmed = count; };
    std::string failure;
    // The class name is read in the handler, where the exception is still whole;
    // Thrown<EIdException> would return a copy cut down to the base class.
    try {
        sftp.Upload(source, "cortado.bin");
    } catch (const EIdException& cut) {
        failure = cut.ClassName();
    }
    EXPECT_FALSE(failure.empty()) << "an upload cut short never returns as done";
    // A status error would mean that the server had answered; a cut connection must be reported as
    // a transport failure.
    EXPECT_NE(failure, "ESftpStatusError");
    // Progress must stay below the 3 MiB of the source, or a caller watching it would take the
    // upload for complete.
    EXPECT_LT(confirmed, static_cast<int64_t>(bytes.size()));
    EXPECT_FALSE(sftp.Connected());
    // file_size throws if the file is missing, so this also demands that the part written before
    // the cut is there.
    EXPECT_LE(std::filesystem::file_size(root.File("cortado.bin")), 256u * 1024);
}

TEST_F(SftpScriptedTest, ADownloadCutShortLeavesNoFile)
{
    auto server = Start({false, "cut", 256 * 1024});
    root.Write("remoto.bin", RandomBytes(4 * 1024 * 1024, 17));
    sftp.Connect();
    // Which class is thrown is left open; what counts is that the call fails and that the 256 KiB
    // received do not stay behind under the final name.
    Thrown<EIdException>([&] { sftp.DownloadFile("remoto.bin", local.File("remoto.bin")); });
    EXPECT_FALSE(std::filesystem::exists(local.File("remoto.bin")));
    EXPECT_FALSE(sftp.Connected());
}

}  // namespace
