// The remessor-ftp command-line client run as operators run it: against the real pyftpdlib server
// for whole sessions, against the scripted server for exact replies, and with bad usage.

#include "common/Streams.h"
#include "support/ChildProcess.h"
#include "support/PyFtpServer.h"
#include "support/RandomBytes.h"
#include "support/ScriptedFtpServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable; no header is required to do so.
extern char** environ;

namespace {

struct Outcome {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs remessor-ftp in `folder` with the arguments; the password variable is set only when given.
Outcome RunTool(const std::vector<std::string>& arguments, const std::string& folder,
                const char* password = nullptr)
{
    // The program is started by its full path, so the change of folder in the child does not
    // affect which binary runs.
    const std::string tool = std::string(REMESSOR_BIN_DIR) + "/remessor-ftp";
    std::vector<std::string> argumentTexts {tool};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts;
    // The caller's environment is passed on without its own password variable, so a value set on
    // the test machine cannot change a result. 22 is the length of the name with its equals sign;
    // a variable with a longer name does not match.
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "REMESSOR_FTP_PASSWORD=", 22) != 0)
            environmentTexts.push_back(*variable);
    // Null leaves the variable unset, while an empty text sets it to nothing; the two are
    // different inputs for the tool.
    if (password)
        environmentTexts.push_back(std::string("REMESSOR_FTP_PASSWORD=") + password);
    // Builds the null-terminated pointer array that execve needs. The pointers lead into the
    // strings themselves, so the vector of texts must stay alive and unchanged until the child has
    // been started; that is why both arrays are made after the last push_back.
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (std::string& text : texts)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    };
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);

    int out[2];
    int err[2];
    // Close-on-exec keeps the four pipe ends out of the tool. The copies that dup2 makes do not
    // inherit the flag, so standard output and error stay open. A write end left over in the tool
    // or in another child would delay the end of the stream.
    if (::pipe2(out, O_CLOEXEC) < 0 || ::pipe2(err, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // Between fork and exec the child makes only simple system calls, with everything that needs
    // memory prepared before. If the folder or the program cannot be reached it leaves with 127,
    // and _exit keeps it from running the test program's exit handlers or writing its buffered
    // output twice.
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (::chdir(folder.c_str()) == 0)
            ::execve(tool.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);

    Outcome outcome;
    // Index 0 is the tool's standard output and index 1 its error output. Both are read in turn as
    // they fill: waiting for the end of one alone could block for ever, with the tool stuck
    // writing to the full pipe of the other.
    std::vector<pollfd> open {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // One limit for the whole run, not for each read, taken from a clock that does not jump when
    // the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (open[0].fd >= 0 || open[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // poll returns 0 when the remaining time runs out. The tool is then killed and the test
        // marked as failed, but the function goes on to collect the child, and the outcome has
        // status -1.
        if (left.count() <= 0 || ::poll(open.data(), open.size(), static_cast<int>(left.count())) == 0) {
            ADD_FAILURE() << "remessor-ftp did not end within the limit";
            ::kill(pid, SIGKILL);
            break;
        }
        for (size_t i = 0; i < open.size(); ++i) {
            // An entry with fd -1 is finished; poll passes over negative descriptors, so the array
            // keeps its two places. A closed pipe is also reported in revents, and the read below
            // then returns 0.
            if (open[i].fd < 0 || !open[i].revents)
                continue;
            char block[4096];
            const ssize_t count = ::read(open[i].fd, block, sizeof block);
            // 0 is the end of the stream and closes it, as does any error but EINTR, after which
            // the loop simply tries again.
            if (count > 0) {
                (i == 0 ? outcome.out : outcome.err).append(block, static_cast<size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                ::close(open[i].fd);
                open[i].fd = -1;
            }
        }
    }
    // Only a run that was killed leaves streams open here.
    for (const pollfd& stream : open)
        if (stream.fd >= 0)
            ::close(stream.fd);
    int status = 0;
    // Waits also after a kill, so that no dead child process remains, and starts over when a
    // signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

class RemessorFtpToolTest : public ::testing::Test {
protected:
    // The password holds a blank, so a tool that split or trimmed the variable's value would fail
    // to log in.
    RemessorFtpToolTest() : server(serverRoot.Path(), "operator", "pass word") {}

    // Runs the tool as the server's user, with the right password.
    Outcome Run(const std::vector<std::string>& operations, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> arguments = options;
        // The tool expects its options first, then HOST, then the operations, so the extra options
        // go in front and the host closes the fixed part.
        arguments.insert(arguments.end(), {"-P", std::to_string(server.Port()), "-u", "operator", "127.0.0.1"});
        arguments.insert(arguments.end(), operations.begin(), operations.end());
        return RunTool(arguments, work.Path(), "pass word");
    }

    // Members are created in this order and destroyed in reverse: the folder exists before the
    // server is started on it and is removed only after the server has gone.
    TempDir serverRoot;
    TempDir work;  // the tool's working folder: relative local names land here
    PyFtpServer server;
};

TEST_F(RemessorFtpToolTest, PutListAndGetInOneSession)
{
    const std::string content = RandomBytes(100000, 7);
    work.Write("local.bin", content);

    // One run with five operations on one connection: cd changes the folder for the later ones, so
    // "remote name.bin" is stored in "in box" and fetched from there. Names with blanks are single
    // arguments.
    const Outcome outcome =
        Run({"mkdir", "in box", "cd", "in box", "put", "local.bin", "remote name.bin", "ls", "get", "remote name.bin", "back.bin"});

    EXPECT_EQ(outcome.status, 0);
    // Only ls writes to standard output; the transfers and folder changes are silent on success,
    // which keeps the output usable in a script.
    EXPECT_EQ(outcome.out, "remote name.bin\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(TempDir::Read(serverRoot.File("in box/remote name.bin")) == content);
    EXPECT_TRUE(TempDir::Read(work.File("back.bin")) == content);
}

TEST_F(RemessorFtpToolTest, FirstFailureStopsTheRunWithOneErrorLine)
{
    // The mkdir after the failing get serves as a marker: if the run went on after a failure, the
    // folder "never" would exist on the server.
    const Outcome outcome = Run({"get", "missing.bin", "copy.bin", "mkdir", "never"});

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    // The error line has the exception's class and the server's text but not the reply code.
    EXPECT_EQ(outcome.err, "error: EIdProtocolReplyError: No such file or directory.\n");
    EXPECT_FALSE(FileExists(work.File("copy.bin")));
    EXPECT_FALSE(FileExists(serverRoot.File("never")));
}

TEST_F(RemessorFtpToolTest, GetNeverOverwritesALocalFile)
{
    serverRoot.Write("remote.txt", "server");
    work.Write("local.txt", "mine");

    // The tool offers no way here to replace the file, and the existing one is found before the
    // transfer, so its content stays as it was.
    const Outcome outcome = Run({"get", "remote.txt", "local.txt"});

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "error: EIdFTPFileAlreadyExists: Destination file already exists.\n");
    EXPECT_EQ(TempDir::Read(work.File("local.txt")), "mine");
}

// ulimit -f: a download that passes the limit is an error that says why, and leaves no file; the
// tool is not ended by SIGXFSZ.
TEST_F(RemessorFtpToolTest, DownloadPastAFileSizeLimitFailsWithAMessageAndLeavesNoFile)
{
    serverRoot.Write("grande.bin", RandomBytes(3 << 20, 5));
    // This run is started through ChildProcess because it needs a file size limit. The limit is 1
    // << 20, or 1048576 bytes, and the file has 3 << 20, or 3145728, so the write fails well
    // inside the transfer.
    ChildProcess tool(std::string(REMESSOR_BIN_DIR) + "/remessor-ftp",
                      {"-P", std::to_string(server.Port()), "-u", "operator", "127.0.0.1", "get", "grande.bin",
                       work.File("grande.bin")},
                      {"REMESSOR_FTP_PASSWORD=pass word"}, std::nullopt, {.fileSize = 1 << 20});

    EXPECT_EQ(tool.Wait(std::chrono::seconds(60)), 1);
    // "File too large" is the system's text for EFBIG, the error a write returns at the limit once
    // SIGXFSZ does not end the process.
    EXPECT_EQ(tool.Error(), "error: EWriteError: Cannot write to file \"" + work.File("grande.bin") +
                                "\". File too large\n");
    EXPECT_FALSE(FileExists(work.File("grande.bin")));
}

TEST_F(RemessorFtpToolTest, PasswordComesFromTheEnvironment)
{
    const std::vector<std::string> arguments {"-P", std::to_string(server.Port()), "-u", "operator", "127.0.0.1", "ls"};
    // The cast gives both elements the same type; a bare nullptr beside a text would leave the
    // list's type undecided. An unset password does not stop the tool: it still tries to log in
    // and reports the server's refusal, as with a wrong one.
    for (const char* password : {static_cast<const char*>(nullptr), "wrong"}) {
        SCOPED_TRACE(password ? password : "unset");
        const Outcome outcome = RunTool(arguments, work.Path(), password);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "error: EIdProtocolReplyError: Authentication failed.\n");
    }
}

TEST_F(RemessorFtpToolTest, HostWithItsPortAsTheWindowTakesIt)
{
    serverRoot.Write("nota.xml", "<nfe/>");
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    // The port may be given in the address alone or also with -P, as long as the two agree;
    // different ones are a usage error.
    for (const std::vector<std::string>& options :
         {std::vector<std::string> {}, {"-P", std::to_string(server.Port())}}) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-u", "operator", address, "ls"});
        const Outcome outcome = RunTool(arguments, work.Path(), "pass word");
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "nota.xml\n");
    }
}

TEST_F(RemessorFtpToolTest, StandardInputUpAndStandardOutputDown)
{
    // Bytes of every value, a zero among them, and more than one block.
    const std::string content = RandomBytes(300000, 7) + std::string(1, '\0') + "fim";
    const std::vector<std::string> login {"-u", "operator", "127.0.0.1:" + std::to_string(server.Port())};
    const std::vector<std::string> environment {"REMESSOR_FTP_PASSWORD=pass word"};
    const std::string tool = std::string(REMESSOR_BIN_DIR) + "/remessor-ftp";

    std::vector<std::string> up = login;
    // "put -" reads standard input to its end and stores it under the given name. The ls
    // afterwards shows that the session carries on.
    up.insert(up.end(), {"mkdir", "entrada", "put", "-", "entrada/nota.bin", "cd", "entrada", "ls"});
    ChildProcess sender(tool, up, environment, content);
    // An assertion, since the checks that follow have no meaning if the upload failed.
    ASSERT_EQ(sender.Wait(std::chrono::seconds(120)), 0) << sender.Error();
    EXPECT_EQ(sender.Output(), "nota.bin\n");
    EXPECT_TRUE(TempDir::Read(serverRoot.File("entrada/nota.bin")) == content);

    // What was listed before comes first, then the file's bytes, and nothing after them.
    std::vector<std::string> down = login;
    down.insert(down.end(), {"cd", "entrada", "ls", "get", "nota.bin", "-"});
    ChildProcess receiver(tool, down, environment);
    ASSERT_EQ(receiver.Wait(std::chrono::seconds(120)), 0) << receiver.Error();
    // The whole output is compared, so a line break or a message added after the file's bytes
    // would be noticed.
    EXPECT_TRUE(receiver.Output() == "nota.bin\n" + content);
    EXPECT_EQ(receiver.Error(), "");
    EXPECT_FALSE(FileExists(work.File("-")));
}

TEST_F(RemessorFtpToolTest, VerboseReportsStatusAndWork)
{
    work.Write("local.bin", RandomBytes(100000, 7));

    const Outcome verbose = Run({"put", "local.bin", "r.bin"}, {"-v"});

    EXPECT_EQ(verbose.status, 0);
    // Status and progress lines go to the error output, so -v does not disturb what a script reads
    // from standard output.
    EXPECT_EQ(verbose.out, "");
    size_t at = 0;
    // Each search starts where the last line was found, so the five lines must appear in this
    // order, with other lines allowed between them.
    for (const char* line : {"status: Connection established\n", "status: Starting FTP transfer\n", "work: 100000\n",
                             "status: Transfer complete\n", "status: Disconnected.\n"}) {
        const size_t found = verbose.err.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " missing in order from:\n" << verbose.err;
        // When a line is missing, the position stays put, so the lines after it are still looked
        // for and reported on their own.
        at = found == std::string::npos ? at : found;
    }
}

// ---- FTP over TLS against pyftpdlib's TLS handler, which requires it

class RemessorFtpToolTLSTest : public ::testing::Test {
protected:
    // Has to be called before Run, which reads the server's port. The server is not made with the
    // fixture because each test chooses its own certificate.
    void StartServer(const TestCertificates::Server& certificate)
    {
        server = std::make_unique<PyFtpServer>(serverRoot.Path(), "operator", "pass word", 0, 0,
                                               PyFtpTls {certificate.certificate, certificate.key, true});
    }

    Outcome Run(const std::vector<std::string>& options, const std::vector<std::string>& operations)
    {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-P", std::to_string(server->Port()), "-u", "operator", "127.0.0.1"});
        arguments.insert(arguments.end(), operations.begin(), operations.end());
        return RunTool(arguments, work.Path(), "pass word");
    }

    TempDir certificates;
    // Built in the folder above, so that member has to be declared first.
    TestCertificates pki {certificates.Path()};
    TempDir serverRoot;
    TempDir work;
    std::unique_ptr<PyFtpServer> server;
};

TEST_F(RemessorFtpToolTLSTest, RequiredTLSWithACAFileRunsTheSessionAndSaysSoWhenVerbose)
{
    StartServer(pki.Good());
    const std::string content = RandomBytes(200000, 7);
    work.Write("local.bin", content);

    // The server's certificate comes from the test authority, which the system does not know;
    // --ca-file is what makes it acceptable.
    const Outcome outcome = Run({"-v", "--tls", "require", "--ca-file", pki.CAFile()},
                                {"put", "local.bin", "remote.bin", "ls", "get", "remote.bin", "back.bin"});

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "remote.bin\n");
    // The search stops at "TLS_", the start of every TLS 1.3 cipher suite name, as the suite
    // itself depends on the libraries at both ends.
    EXPECT_NE(outcome.err.find("status: TLS session established: TLSv1.3, TLS_"), std::string::npos) << outcome.err;
    EXPECT_TRUE(TempDir::Read(serverRoot.File("remote.bin")) == content);
    EXPECT_TRUE(TempDir::Read(work.File("back.bin")) == content);
}

TEST_F(RemessorFtpToolTLSTest, AnUntrustedCertificateExitsWithItsFingerprintAndAPinLetsItIn)
{
    StartServer(pki.SelfSigned());
    // With auto, a certificate that cannot be verified still ends the run; the tool does not fall
    // back to an unencrypted login. The message carries the fingerprint, which the operator can
    // compare and then pass to --pin.
    const Outcome refused = Run({"--tls", "auto"}, {"ls"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "error: EIdTLSCertificateError: Certificate not trusted (unknown issuer). SHA-256 "
                           "fingerprint: " + pki.SelfSigned().fingerprint + "\n");

    // The pin as an operator may copy it: lower case, without colons.
    std::string pin;
    // Turns a fingerprint such as "AB:CD" into "abcd", so the tool has to compare the value and
    // not the spelling. The cast is needed because tolower is undefined for negative char values.
    for (const char c : pki.SelfSigned().fingerprint)
        if (c != ':')
            pin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    serverRoot.Write("nota.xml", "<nfe/>");
    // The pin takes the place of a known issuer: no CA file is given, and the self-signed
    // certificate is accepted.
    const Outcome pinned = Run({"--tls", "require", "--pin", pin}, {"ls"});
    EXPECT_EQ(pinned.status, 0) << pinned.err;
    EXPECT_EQ(pinned.out, "nota.xml\n");
}

TEST(RemessorFtpToolUsageTest, BadUsageNamesWhatIsWrongThenShowsTheUsageAndExitsWithTwo)
{
    TempDir work;
    // A well-formed pin of 64 hex digits, so that the case using it fails only because TLS is not
    // switched on.
    const std::string pin64(64, 'a');
    // "wrong" is the text after the program's name. Options count only before HOST: "--help" after
    // "ls" is taken for an operation. Operations are checked in full before the run, so "ls"
    // followed by an incomplete "put" is refused as a whole. Ports are tried just outside both
    // ends of the range, 0 and 65536, and with trailing letters.
    const struct {
        std::vector<std::string> arguments;
        std::string wrong;
    } cases[] = {
        {{}, "no HOST given"},
        {{"127.0.0.1"}, "no OPERATION given"},
        {{"127.0.0.1", "frobnicate"}, "unknown operation frobnicate"},
        {{"127.0.0.1", "ls", "--help"}, "unknown operation --help"},
        {{"127.0.0.1", "cd"}, "operation cd needs DIR"},
        {{"127.0.0.1", "ls", "put", "only-one"}, "operation put needs LOCAL REMOTE"},
        {{"127.0.0.1", "put", "-", "a", "append", "-", "b"}, "operation append -: standard input can be read only once"},
        {{"-P", "0", "127.0.0.1", "ls"}, "option -P: '0' is not a port from 1 to 65535"},
        {{"-P", "65536", "127.0.0.1", "ls"}, "option -P: '65536' is not a port from 1 to 65535"},
        {{"-P", "2x", "127.0.0.1", "ls"}, "option -P: '2x' is not a port from 1 to 65535"},
        {{"-t", "-1", "127.0.0.1", "ls"}, "option -t: '-1' is not milliseconds from 0 up"},
        {{"-x", "127.0.0.1", "ls"}, "unknown option -x"},
        {{"--tsl", "auto", "127.0.0.1", "ls"}, "unknown option --tsl"},
        {{"-u"}, "option -u needs a value"},
        {{"--tls", "yes", "127.0.0.1", "ls"}, "option --tls: 'yes' is not off, auto or require"},
        {{"--tls"}, "option --tls needs a value"},
        {{"--tls", "require", "--pin", "AB:CD", "127.0.0.1", "ls"},
         "option --pin: 'AB:CD' is not a SHA-256 fingerprint of 64 hex digits"},
        {{"127.0.0.1:0", "ls"}, "HOST:PORT '127.0.0.1:0': the port is not a number from 1 to 65535"},
        {{"127.0.0.1:ftp", "ls"}, "HOST:PORT '127.0.0.1:ftp': the port is not a number from 1 to 65535"},
        {{":2121", "ls"}, "no HOST in ':2121'"},
        {{"-P", "21", "127.0.0.1:2121", "ls"}, "two ports: -P 21 and 127.0.0.1:2121"},
        // Trust settings without TLS: the operator would think the password safe.
        {{"--pin", pin64, "127.0.0.1", "ls"}, "--ca-file and --pin need --tls auto or --tls require"},
        {{"--tls", "off", "--ca-file", "ca.pem", "127.0.0.1", "ls"},
         "--ca-file and --pin need --tls auto or --tls require"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += argument + " ";
        SCOPED_TRACE(shown);
        // No server is running: all these mistakes have to be found before the tool connects.
        const Outcome outcome = RunTool(c.arguments, work.Path());
        // 2 stands for a wrong command line, 1 for an operation that failed, so a script can tell
        // them apart.
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        // Compares what comes before the usage text: the program's name, the complaint and an
        // empty line. The usage text itself may change without touching this test.
        EXPECT_EQ(outcome.err.substr(0, outcome.err.find("usage: remessor-ftp ")), "remessor-ftp: " + c.wrong + "\n\n");
    }
}

TEST(RemessorFtpToolUsageTest, HelpAndVersionGoToStandardOutput)
{
    TempDir work;
    // Help that was asked for is a result, so it goes to standard output with status 0, unlike the
    // usage shown after a mistake.
    for (const char* help : {"--help", "-h"}) {
        const Outcome outcome = RunTool({help}, work.Path());
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out.substr(0, 20), "usage: remessor-ftp ");
        EXPECT_NE(outcome.out.find("get REMOTE LOCAL"), std::string::npos);
    }
    const Outcome version = RunTool({"--version"}, work.Path());
    EXPECT_EQ(version.status, 0);
    // The version is joined to the literal by the compiler, so test and tool have to be built with
    // the same value.
    EXPECT_EQ(version.out, "remessor-ftp " REMESSOR_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// ---- Against exact replies

class RemessorFtpToolScriptedTest : public ::testing::Test {
protected:
    Outcome Run(const std::vector<std::string>& options, const std::vector<std::string>& operations)
    {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-P", std::to_string(server.Port()), "-u", "user", "127.0.0.1"});
        arguments.insert(arguments.end(), operations.begin(), operations.end());
        return RunTool(arguments, work.Path(), "secret");
    }

    TempDir work;
    ScriptedFtpServer server;
};

TEST_F(RemessorFtpToolScriptedTest, RawPrintsAnyReplyAndErrorsBecomeOneLine)
{
    // The script ends with CWD. The "up" that follows on the command line must never be sent, as
    // the failing cd ends the run.
    server.GreetAndLogin()
        .Expect("SITE CHMOD 644 a b", "200 SITE CHMOD command successful")
        .Expect("FOO", "500 Unknown command")
        .Expect("CWD x", "550-No such\r\n550 folder here");

    const Outcome outcome = Run({}, {"raw", "SITE CHMOD 644 a b", "raw", "FOO", "cd", "x", "up"});

    EXPECT_EQ(outcome.status, 1);
    // raw prints the reply with its code and does not judge it: the 500 is shown like the 200 and
    // the run continues.
    EXPECT_EQ(outcome.out, "200 SITE CHMOD command successful\n500 Unknown command\n");
    // The two lines of the 550 reply are joined with a blank, which keeps the promise of one line
    // for each error.
    EXPECT_EQ(outcome.err, "error: EIdProtocolReplyError: No such folder here\n");
    EXPECT_TRUE(server.Finished());
}

TEST_F(RemessorFtpToolScriptedTest, APasswordTheServerEchoesIsNeverPrinted)
{
    // The login is written out instead of using GreetAndLogin, because here the replies to USER
    // and PASS repeat the password as well.
    server.Greet("220 Hello")
        .Expect("USER user", "331 Password secret? Go on.")
        .Expect("PASS secret", "230 Welcome, user/secret.")
        .Expect("TYPE I", "200 OK")
        .Expect("SYST", "215 UNIX")
        .Expect("STAT", "211 Logged in with secretsecret")
        .Expect("CWD x", "550 No folder x for secret.");

    const Outcome outcome = Run({"-v"}, {"raw", "STAT", "cd", "x"});

    EXPECT_EQ(outcome.status, 1);
    // Each occurrence becomes four asterisks whatever its length, so "secretsecret" gives eight,
    // and the output does not reveal how long the password is.
    EXPECT_EQ(outcome.out, "211 Logged in with ********\n");
    EXPECT_NE(outcome.err.find("error: EIdProtocolReplyError: No folder x for ****.\n"), std::string::npos)
        << outcome.err;
    // Covers the whole verbose output, including the replies from the login, and not only the
    // final error line.
    EXPECT_EQ(outcome.err.find("secret"), std::string::npos) << outcome.err;
    EXPECT_TRUE(server.Finished());
}

TEST_F(RemessorFtpToolScriptedTest, DefaultUserIsAnonymousWithTheEnvironmentsPassword)
{
    // Without the variable the password is empty, but PASS is still sent, with its blank and
    // nothing behind it.
    server.Greet().Expect("USER anonymous", "331 Any password").Expect("PASS ", "230 OK").Expect("TYPE I", "200 OK")
        .Expect("SYST", "215 UNIX").Expect("CDUP", "250 OK");
    const Outcome outcome = RunTool({"-P", std::to_string(server.Port()), "127.0.0.1", "up"}, work.Path());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(server.Finished());
}

TEST_F(RemessorFtpToolScriptedTest, ActiveModeAnnouncesAPortAndTakesTheServersConnection)
{
    // The server connects to the port the client announced, the reverse of a passive transfer; the
    // listing must come out the same.
    server.GreetAndLogin().Active().Expect("NLST", "150 Here").SendData("a.xml\r\nb.xml\r\n").Reply("226 Done");
    const Outcome outcome = Run({"--active"}, {"ls"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "a.xml\nb.xml\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(server.Finished());
    // Four login commands come first, USER, PASS, TYPE and SYST, so PORT is at index 4. Only its
    // first 15 characters are compared, since the two port bytes after the address differ from run
    // to run.
    EXPECT_EQ(server.Commands().at(4).substr(0, 15), "PORT 127,0,0,1,");
}

TEST_F(RemessorFtpToolScriptedTest, SilentServerEndsWithinTheReadTimeLimit)
{
    server.GreetAndLogin().Expect("MKD x");  // never answered
    // -t is in milliseconds, so the tool gives up after about 0.3 seconds and reports the timeout
    // like any other failed operation, with status 1.
    const Outcome outcome = Run({"-t", "300"}, {"mkdir", "x"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "error: EIdReadTimeout: Read Timeout\n");
    EXPECT_TRUE(server.Finished());
}

}  // namespace
