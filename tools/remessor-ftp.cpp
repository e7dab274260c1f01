// remessor-ftp: a small command-line FTP client over Remessor's own FTP stack, for operators'
// scripts and for trying the stack against any server. The operations run in order on one
// connection; the first failure ends the run.

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "ftp/IdFTP.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: remessor-ftp [-P PORT] [-u USER] [-t READ_TIMEOUT_MS] [-v] HOST OPERATION...\n"
    "\n"
    "The password comes from the environment variable REMESSOR_FTP_PASSWORD.\n"
    "Defaults: port 21, user anonymous, read time limit 60000 ms (0: none).\n"
    "\n"
    "operations:\n"
    "  ls                    names in the current remote folder, one per line\n"
    "  dir                   detailed listing of the current remote folder\n"
    "  cd DIR                change the remote folder\n"
    "  up                    go to the parent remote folder\n"
    "  mkdir DIR             create a remote folder\n"
    "  rmdir DIR             remove an empty remote folder\n"
    "  rm FILE               delete a remote file\n"
    "  put LOCAL REMOTE      send a local file\n"
    "  append LOCAL REMOTE   append a local file to a remote one\n"
    "  get REMOTE LOCAL      fetch a remote file; never overwrites LOCAL\n"
    "  raw COMMAND           send one command and print the reply\n";

// Blocks of 64 KiB rather than the library's 32 KiB: a large file then takes half the system calls
// at both ends, and a server such as vsftpd moves 64 KiB per call.
constexpr int32_t kBlockSize = 65536;

struct Operation {
    std::string name;
    std::vector<std::string> arguments;
};

struct Options {
    int32_t port = 21;
    std::string user = "anonymous";
    int32_t readTimeout = 60000;
    bool verbose = false;
    std::string host;
    std::vector<Operation> operations;
};

int ArgumentCount(const std::string& name)
{
    if (name == "ls" || name == "dir" || name == "up")
        return 0;
    if (name == "cd" || name == "mkdir" || name == "rmdir" || name == "rm" || name == "raw")
        return 1;
    if (name == "put" || name == "append" || name == "get")
        return 2;
    return -1;
}

bool ReadNumber(const std::string& text, int32_t minimum, int32_t maximum, int32_t& value)
{
    int32_t number = 0;
    if (text.empty() || text[0] == ' ' || !TryStrToInt(text, number) || number < minimum || number > maximum)
        return false;
    value = number;
    return true;
}

// Fills `options` from the command line; false on bad usage.
bool ParseArguments(int argc, char** argv, Options& options)
{
    int i = 1;
    for (; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "-v") {
            options.verbose = true;
        } else if (flag == "-P" || flag == "-u" || flag == "-t") {
            if (++i >= argc)
                return false;
            const std::string value = argv[i];
            if (flag == "-P" && !ReadNumber(value, 1, 65535, options.port))
                return false;
            if (flag == "-t" && !ReadNumber(value, 0, 2147483647, options.readTimeout))
                return false;
            if (flag == "-u")
                options.user = value;
        } else if (flag == "--") {
            ++i;
            break;
        } else if (!flag.empty() && flag[0] == '-') {
            return false;
        } else {
            break;
        }
    }
    if (i >= argc)
        return false;
    options.host = argv[i++];
    while (i < argc) {
        Operation operation {argv[i++], {}};
        const int count = ArgumentCount(operation.name);
        if (count < 0 || i + count > argc)
            return false;
        for (int k = 0; k < count; ++k)
            operation.arguments.push_back(argv[i++]);
        options.operations.push_back(operation);
    }
    return !options.operations.empty();
}

void PrintLines(const TStringList& lines)
{
    for (const std::string& line : lines) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
}

void Run(TIdFTP& ftp, const Operation& operation)
{
    const std::string& name = operation.name;
    const std::vector<std::string>& a = operation.arguments;
    if (name == "ls" || name == "dir") {
        ftp.ListFolder(nullptr, "", name == "dir");
        PrintLines(ftp.RawListing());
    } else if (name == "cd") {
        ftp.ChangeFolder(a[0]);
    } else if (name == "up") {
        ftp.ChangeFolderUp();
    } else if (name == "mkdir") {
        ftp.MakeFolder(a[0]);
    } else if (name == "rmdir") {
        ftp.RemoveFolder(a[0]);
    } else if (name == "rm") {
        ftp.DeleteRemoteFile(a[0]);
    } else if (name == "put" || name == "append") {
        ftp.StoreFile(a[0], a[1], name == "append");
    } else if (name == "get") {
        ftp.RetrieveFile(a[0], a[1], false, false);
    } else if (name == "raw") {
        const int16_t code = ftp.SendRawCommand(a[0]);
        std::string text;
        for (const std::string& line : ftp.LastReply().Text())
            text += (text.empty() ? "" : "\n") + line;
        std::printf("%d %s\n", code, text.c_str());
    }
    std::fflush(stdout);
}

// One line: every line break of the message becomes a blank.
std::string OneLine(const std::string& message)
{
    std::string result;
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
            result += ' ';
        } else {
            result += c;
        }
    }
    while (!result.empty() && result.back() == ' ')
        result.pop_back();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseArguments(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* password = std::getenv("REMESSOR_FTP_PASSWORD");

    try {
        TIdFTP ftp;
        ftp.SetHost(options.host);
        ftp.SetPort(options.port);
        ftp.SetUsername(options.user);
        ftp.SetPassword(password ? password : "");
        ftp.SetPassive(true);
        ftp.SetReadTimeout(options.readTimeout);
        ftp.SetSendBufferSize(kBlockSize);
        ftp.SetRecvBufferSize(kBlockSize);
        if (options.verbose) {
            ftp.OnStatus = [](TIdComponent*, TIdStatus, const std::string& text) {
                std::fprintf(stderr, "status: %s\n", text.c_str());
            };
            ftp.OnWork = [](TIdComponent*, TWorkMode, int64_t count) {
                std::fprintf(stderr, "work: %lld\n", static_cast<long long>(count));
            };
        }
        try {
            ftp.Connect(true, TimeLimitDefault);
            for (const Operation& operation : options.operations)
                Run(ftp, operation);
        } catch (...) {
            ftp.Disconnect();
            throw;
        }
        ftp.Disconnect();
    } catch (const Exception& failure) {
        std::fprintf(stderr, "error: %s: %s\n", failure.ClassName(), OneLine(failure.Message()).c_str());
        return 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "error: %s: %s\n", "Exception", OneLine(failure.what()).c_str());
        return 1;
    }
    return 0;
}
