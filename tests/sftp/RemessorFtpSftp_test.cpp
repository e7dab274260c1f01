// remessor-ftp --sftp run as operators run it: a whole session against a real OpenSSH server, the
// host key refusal an operator reads, what -v shows, and the options that belong to one protocol.

#include "sftp/SftpTestSupport.h"
#include "support/ChildProcess.h"
#include "support/OpenSshServer.h"
#include "support/ScriptedSftpServer.h"
#include "support/SshKeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

// The build has to define REMESSOR_BIN_DIR as the folder that holds the finished tool.
const std::string kTool = std::string(REMESSOR_BIN_DIR) + "/remessor-ftp";

class RemessorFtpSftpTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, not of this list: folder and root have
    // to stay declared above server and key, which take their paths.
    RemessorFtpSftpTest() : server(folder.Path(), root.Path()), key(MakeSshKey(folder.Path(), "client", "ed25519"))
    {
        server.Authorize(key.publicFile);
    }

    // The tool with the environment of an operator whose home is the test's.
    std::unique_ptr<ChildProcess> Run(std::vector<std::string> arguments, std::vector<std::string> environment = {})
    {
        // Keeps the real user's files out of the run: the tool looks for its default known_hosts
        // below HOME. The list is a copy, so the caller's is not extended.
        environment.push_back("HOME=" + home.Path());
        environment.push_back("SSH_AUTH_SOCK");
        return std::make_unique<ChildProcess>(kTool, arguments, environment);
    }

    // Ends with the host, so a caller adds further options at the front and operations at the
    // back.
    std::vector<std::string> Login(const std::string& knownHosts)
    {
        return {"--sftp", "-u", server.User(), "-i", key.privateFile, "--known-hosts", knownHosts,
                "-P", std::to_string(server.Port()), "127.0.0.1"};
    }

    TempDir home;
    TempDir folder;
    TempDir root;
    TempDir local;
    OpenSshServer server;
    SshKey key;
};

TEST_F(RemessorFtpSftpTest, AWholeSessionRunsInOrder)
{
    const std::string sent = local.Write("1234-nfe.xml", "<nfe>1234</nfe>");
    std::vector<std::string> arguments = Login(server.KnownHostsFile());
    arguments.insert(arguments.begin(), "-v");
    // The operations run from left to right in one session, so put and ls work in the folder that
    // cd entered. The first get writes a local file; the second, with "-", writes to standard
    // output.
    arguments.insert(arguments.end(), {"mkdir", "notas", "cd", "notas", "put", sent, "1234-nfe.xml", "ls",
                                       "get", "1234-nfe.xml", local.File("baixado.xml"), "get", "1234-nfe.xml", "-"});
    auto tool = Run(arguments);
    ASSERT_EQ(tool->Wait(std::chrono::seconds(60)), 0) << tool->Error();
    // The line of ls comes first, then the bytes of the file with no line end added. The status
    // texts of -v are looked for in the error output, so they do not mix with the data.
    EXPECT_EQ(tool->Output(), "1234-nfe.xml\n<nfe>1234</nfe>");
    EXPECT_EQ(TempDir::Read(root.File("notas/1234-nfe.xml")), "<nfe>1234</nfe>");
    EXPECT_EQ(TempDir::Read(local.File("baixado.xml")), "<nfe>1234</nfe>");
    EXPECT_NE(tool->Error().find("status: SSH session established: "), std::string::npos) << "the key exchange and cipher";
    // The 15 is the size of <nfe>1234</nfe> in bytes: 5 + 4 + 6.
    EXPECT_NE(tool->Error().find("work: 15"), std::string::npos);
}

TEST_F(RemessorFtpSftpTest, AnUnknownHostKeyExitsWithItsFingerprint)
{
    // No --known-hosts: the home's ~/.ssh/known_hosts, which does not exist.
    auto tool = Run({"--sftp", "-u", server.User(), "-i", key.privateFile, "-P", std::to_string(server.Port()),
                     "127.0.0.1", "ls"});
    EXPECT_EQ(tool->Wait(std::chrono::seconds(60)), 1);
    const std::string expected = "error: ESshHostKeyError: Host key not trusted: the server is not in known_hosts. "
                                 "Its fingerprint is " + Fingerprint(server.HostKey().publicFile) + "\n";
    // Compares the whole error output, so without -v nothing may be printed beside the one error
    // line.
    EXPECT_EQ(tool->Error(), expected);
    // The same fingerprint, given back, is trusted.
    auto pinned = Run({"--sftp", "-u", server.User(), "-i", key.privateFile, "--host-key",
                       Fingerprint(server.HostKey().publicFile), "-P", std::to_string(server.Port()), "127.0.0.1", "ls"});
    EXPECT_EQ(pinned->Wait(std::chrono::seconds(60)), 0) << pinned->Error();
}

TEST_F(RemessorFtpSftpTest, ThePasswordComesFromTheEnvironmentAndIsNeverShown)
{
    TempDir scriptedFolder, scriptedRoot;
    ScriptedSftpServer scripted(scriptedFolder.Path(), scriptedRoot.Path());
    // Runs with -v because the search for the password below should cover the most talkative
    // output.
    auto tool = Run({"--sftp", "-v", "-u", scripted.User(), "--host-key", scripted.Fingerprint(), "-P",
                     std::to_string(scripted.Port()), "127.0.0.1", "mkdir", "ok"},
                    {"REMESSOR_FTP_PASSWORD=" + scripted.Password()});
    ASSERT_EQ(tool->Wait(std::chrono::seconds(60)), 0) << tool->Error();
    EXPECT_TRUE(std::filesystem::is_directory(scriptedRoot.File("ok")));
    EXPECT_EQ(tool->Error().find(scripted.Password()), std::string::npos);

    auto refused = Run({"--sftp", "-u", scripted.User(), "--host-key", scripted.Fingerprint(), "-P",
                        std::to_string(scripted.Port()), "127.0.0.1", "ls"},
                       {"REMESSOR_FTP_PASSWORD=errada"});
    EXPECT_EQ(refused->Wait(std::chrono::seconds(60)), 1);
    // rfind with position 0 matches only at the start, so the error must be the first thing
    // printed.
    EXPECT_EQ(refused->Error().rfind("error: ESshAuthenticationError: ", 0), 0u) << refused->Error();
    EXPECT_EQ(refused->Error().find("errada"), std::string::npos);
}

TEST_F(RemessorFtpSftpTest, OptionsOfTheOtherProtocolAreBadUsage)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* complaint;
    };
    // complaint is a part of the expected message, not all of it.
    const Case cases[] = {
        {{"-i", "key", "host", "ls"}, "-i, --known-hosts and --host-key need --sftp"},
        {{"--host-key", "SHA256:x", "--sftp", "host", "ls"}, "option --host-key: 'SHA256:x' is not"},
        {{"--sftp", "--tls", "require", "host", "ls"}, "--tls and --active are FTP options"},
        {{"--sftp", "host", "append", "a", "b"}, "operation append is not available with --sftp"},
        {{"--sftp", "host", "raw", "NOOP"}, "operation raw is not available with --sftp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.complaint);
        auto tool = Run(c.arguments);
        // Status 2 stands for bad usage. A failed session gives 1, as in the tests above, so a try
        // at connecting to the invented host would not pass for this.
        EXPECT_EQ(tool->Wait(std::chrono::seconds(30)), 2);
        EXPECT_NE(tool->Error().find(c.complaint), std::string::npos) << tool->Error();
    }
}

}  // namespace
