// remessor-ftp: a small command-line FTP client over Remessor's own FTP stack, for operators'
// scripts and for trying the stack against any server. The operations run in order on one
// connection; the first failure ends the run.

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "ftp/IdFTP.h"
#include "socket/IdTLSCertificate.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Blocks of 64 KiB rather than the library's 32 KiB: a large file then takes half the system calls
// at both ends, and a server such as vsftpd moves 64 KiB per call.
constexpr int32_t kBlockSize = 65536;

using Arguments = std::vector<std::string>;

void PrintLines(const TStringList& lines)
{
    for (const std::string& line : lines) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
}

void PrintReply(TIdFTP& ftp, int16_t code)
{
    std::string text;
    for (const std::string& line : ftp.LastReply().Text())
        text += (text.empty() ? "" : "\n") + line;
    std::printf("%d %s\n", code, text.c_str());
}

// Every operation, once: its name, its arguments as the usage shows them, what it does, and how.
struct OperationKind {
    const char* name;
    const char* arguments;
    const char* help;
    void (*run)(TIdFTP& ftp, const Arguments& a);
};

const OperationKind kOperations[] = {
    {"ls", "", "names in the current remote folder, one per line",
     [](TIdFTP& ftp, const Arguments&) {
         ftp.ListFolder(nullptr, "", false);
         PrintLines(ftp.RawListing());
     }},
    {"dir", "", "detailed listing of the current remote folder",
     [](TIdFTP& ftp, const Arguments&) {
         ftp.ListFolder(nullptr, "", true);
         PrintLines(ftp.RawListing());
     }},
    {"cd", "DIR", "change the remote folder", [](TIdFTP& ftp, const Arguments& a) { ftp.ChangeFolder(a[0]); }},
    {"up", "", "go to the parent remote folder", [](TIdFTP& ftp, const Arguments&) { ftp.ChangeFolderUp(); }},
    {"mkdir", "DIR", "create a remote folder", [](TIdFTP& ftp, const Arguments& a) { ftp.MakeFolder(a[0]); }},
    {"rmdir", "DIR", "remove an empty remote folder", [](TIdFTP& ftp, const Arguments& a) { ftp.RemoveFolder(a[0]); }},
    {"rm", "FILE", "delete a remote file", [](TIdFTP& ftp, const Arguments& a) { ftp.DeleteRemoteFile(a[0]); }},
    {"put", "LOCAL REMOTE", "send a local file",
     [](TIdFTP& ftp, const Arguments& a) { ftp.StoreFile(a[0], a[1], false); }},
    {"append", "LOCAL REMOTE", "append a local file to a remote one",
     [](TIdFTP& ftp, const Arguments& a) { ftp.StoreFile(a[0], a[1], true); }},
    {"get", "REMOTE LOCAL", "fetch a remote file; never overwrites LOCAL",
     [](TIdFTP& ftp, const Arguments& a) { ftp.RetrieveFile(a[0], a[1], false, false); }},
    {"raw", "COMMAND", "send one command and print the reply",
     [](TIdFTP& ftp, const Arguments& a) { PrintReply(ftp, ftp.SendRawCommand(a[0])); }},
};

const OperationKind* FindOperation(const std::string& name)
{
    for (const OperationKind& kind : kOperations)
        if (name == kind.name)
            return &kind;
    return nullptr;
}

int ArgumentCount(const OperationKind& kind)
{
    const std::string arguments = kind.arguments;
    if (arguments.empty())
        return 0;
    int count = 1;
    for (const char c : arguments)
        count += c == ' ';
    return count;
}

void PrintUsage()
{
    std::fputs("usage: remessor-ftp [-P PORT] [-u USER] [-t READ_TIMEOUT_MS] [-v] [--active]\n"
               "                    [--tls off|auto|require] [--ca-file FILE] [--pin FINGERPRINT]\n"
               "                    HOST OPERATION...\n"
               "\n"
               "The password comes from the environment variable REMESSOR_FTP_PASSWORD.\n"
               "Defaults: port 21, user anonymous, read time limit 60000 ms (0: none), passive data\n"
               "connections (--active: the server connects to this machine, after PORT).\n"
               "\n"
               "FTP over TLS (AUTH TLS), off by default: auto uses it when the server offers it,\n"
               "require ends the connection before the login when it does not. The certificate\n"
               "must be signed by an authority the system trusts or one in --ca-file (PEM), and\n"
               "name HOST; or, with --pin, be exactly the one with that SHA-256 fingerprint\n"
               "(64 hex digits, colons optional).\n"
               "\n"
               "operations:\n",
               stderr);
    for (const OperationKind& kind : kOperations) {
        const std::string shown = std::string(kind.name) + (*kind.arguments ? " " : "") + kind.arguments;
        std::fprintf(stderr, "  %-22s%s\n", shown.c_str(), kind.help);
    }
}

struct Operation {
    const OperationKind* kind;
    Arguments arguments;
};

struct Options {
    int32_t port = 21;
    std::string user = "anonymous";
    int32_t readTimeout = 60000;
    bool verbose = false;
    bool active = false;
    TIdTLSMode tls = tmOff;
    TIdTLSTrust trust;
    std::string host;
    std::vector<Operation> operations;
};

bool ReadNumber(const std::string& text, int32_t minimum, int32_t maximum, int32_t& value)
{
    int32_t number = 0;
    if (text.empty() || text[0] == ' ' || !TryStrToInt(text, number) || number < minimum || number > maximum)
        return false;
    value = number;
    return true;
}

bool ReadTLSOption(const std::string& flag, const std::string& value, Options& options)
{
    if (flag == "--ca-file") {
        options.trust.CAFile = value;
        return !value.empty();
    }
    if (flag == "--pin")
        return NormalizeFingerprint(value, options.trust.Pin);
    const std::pair<const char*, TIdTLSMode> modes[] = {{"off", tmOff}, {"auto", tmWhenOffered}, {"require", tmRequired}};
    for (const auto& [name, mode] : modes) {
        if (value == name) {
            options.tls = mode;
            return true;
        }
    }
    return false;
}

// Fills `options` from the command line; false on bad usage.
bool ParseArguments(int argc, char** argv, Options& options)
{
    int i = 1;
    for (; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "-v") {
            options.verbose = true;
        } else if (flag == "--active") {
            options.active = true;
        } else if (flag == "--tls" || flag == "--ca-file" || flag == "--pin") {
            if (++i >= argc || !ReadTLSOption(flag, argv[i], options))
                return false;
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
    // Trust settings without TLS would leave the password in clear while the operator thinks not.
    const bool trustGiven = !options.trust.CAFile.empty() || !options.trust.Pin.empty();
    if (i >= argc || (trustGiven && options.tls == tmOff))
        return false;
    options.host = argv[i++];
    while (i < argc) {
        Operation operation {FindOperation(argv[i++]), {}};
        if (!operation.kind || i + ArgumentCount(*operation.kind) > argc)
            return false;
        for (int k = ArgumentCount(*operation.kind); k > 0; --k)
            operation.arguments.push_back(argv[i++]);
        options.operations.push_back(operation);
    }
    return !options.operations.empty();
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
        PrintUsage();
        return 2;
    }
    const char* password = std::getenv("REMESSOR_FTP_PASSWORD");

    try {
        TIdFTP ftp;
        ftp.SetHost(options.host);
        ftp.SetPort(options.port);
        ftp.SetUsername(options.user);
        ftp.SetPassword(password ? password : "");
        ftp.SetPassive(!options.active);
        ftp.SetTLSMode(options.tls);
        ftp.SetTLSTrust(options.trust);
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
            for (const Operation& operation : options.operations) {
                operation.kind->run(ftp, operation.arguments);
                std::fflush(stdout);
            }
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
