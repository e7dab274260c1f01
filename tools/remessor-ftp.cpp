// remessor-ftp: a small command-line FTP and SFTP client over Remessor's own stack, for operators'

// scripts and for trying the stack against any server. The operations run in order on one
// connection; the first failure ends the run.

#include "common/FileSizeSignal.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/OneLine.h"
#include "common/SecretMask.h"
#include "common/Streams.h"
#include "delivery/remote/FtpSetup.h"
#include "ftp/IdFTP.h"
#include "sftp/SftpClient.h"
#include "sftp/SshFingerprint.h"
#include "socket/IdTLSCertificate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The programs' own set-up of a client: its read time limit and block size are the defaults here.
const TFtpSetup kSetup {};

using Arguments = std::vector<std::string>;

// "-" as LOCAL: standard input for put and append, standard output for get.
constexpr const char* kStandardStream = "-";

// Standard input, read to its end into an unnamed temporary file before the connection opens: a
// sender that takes its time cannot make the server drop an idle connection, and the size is known
// before the upload starts.
std::unique_ptr<TFileStream> g_standardInput;

// Runs before any connection, and only when an operation reads standard input. The result stays in
// g_standardInput, which Store and SftpStore later rewind and send.
void SpoolStandardInput()
{
    // An unset or empty TMPDIR falls back to /tmp.
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/remessor-ftp.XXXXXX";
    // mkstemp creates the file and writes the chosen name into path. The descriptor is closed at
    // once because the stream opens the file again by that name.
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        throw EFCreateError(Format("Cannot create file \"%s\". %s", path, std::strerror(errno)), path, errno);
    ::close(fd);
    // The file must be opened before its name is removed below. From then on only the open stream
    // keeps the data, and the system frees the space when that closes, even if the program dies.
    g_standardInput = std::make_unique<TFileStream>(path, TFileStream::fmOpenReadWrite);
    ::unlink(path.c_str());
    THandleStream input(STDIN_FILENO);
    std::vector<char> block(static_cast<size_t>(kSetup.blockSize));
    // Copies block by block until Read returns 0, so the input may be larger than memory.
    while (const int64_t read = input.Read(block.data(), static_cast<int64_t>(block.size())))
        g_standardInput->WriteBuffer(block.data(), read);
}

// Shared by put and append: a[0] is LOCAL and a[1] is REMOTE. A file name goes to the client as it
// is, while "-" sends the spooled standard input.
void Store(TIdFTP& ftp, const Arguments& a, bool append)
{
    if (a[0] != kStandardStream) {
        ftp.StoreFile(a[0], a[1], append);
        return;
    }
    // Spooling left the position at the end of the data; without the rewind nothing would be sent.
    g_standardInput->SetPosition(0);
    ftp.StoreFromStream(*g_standardInput, a[1], append);
}

// The arguments are the other way round than in Store: a[0] is REMOTE and a[1] is LOCAL.
void Retrieve(TIdFTP& ftp, const Arguments& a)
{
    if (a[1] != kStandardStream) {
        ftp.RetrieveFile(a[0], a[1], false, false);
        return;
    }
    std::fflush(stdout);  // what earlier operations printed comes first
    // This writes to the descriptor directly, past the buffer of stdout, which is why the buffer
    // has to be flushed first.
    THandleStream output(STDOUT_FILENO);
    ftp.RetrieveToStream(a[0], output, false);
}

void PrintLines(const TStringList& lines)
{
    for (const std::string& line : lines) {
        // fwrite with the size keeps NUL bytes inside a line, where fputs would stop at the first.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
}

// Prints the code once, followed by the reply's lines joined with line breaks: code 211 with the
// lines "a" and "b" prints "211 a", then "b". Masking is applied to the joined text, just before
// it is printed.
void PrintReply(TIdFTP& ftp, int16_t code)
{
    std::string text;
    for (const std::string& line : ftp.LastReply().Text())
        text += (text.empty() ? "" : "\n") + line;
    std::printf("%d %s\n", code, MaskSecret(text, ftp.Password()).c_str());
}

// Every operation, once: its name, its arguments as the usage shows them, what it does, and how.
struct OperationKind {
    const char* name;
    // Also sets how many arguments the parser takes: ArgumentCount counts the words, so they must
    // be separated by exactly one space, and an empty string means none.
    const char* arguments;
    const char* help;
    // A plain function pointer, so the lambdas in the table cannot capture anything. They index
    // `a` without checks, because ParseOperations has already collected the full number of
    // arguments.
    void (*run)(TIdFTP& ftp, const Arguments& a);
};

// The parser, the usage text and the FTP run all read this table. A new row is enough for FTP; for
// SFTP it also needs a row of the same name in kSftpOperations, or the parser rejects it with
// --sftp.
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
    {"put", "LOCAL REMOTE", "send a local file (-: standard input)",
     [](TIdFTP& ftp, const Arguments& a) { Store(ftp, a, false); }},
    {"append", "LOCAL REMOTE", "append a local file to a remote one (-: standard input)",
     [](TIdFTP& ftp, const Arguments& a) { Store(ftp, a, true); }},
    {"get", "REMOTE LOCAL", "fetch a remote file; never overwrites LOCAL (-: standard output)",
     [](TIdFTP& ftp, const Arguments& a) { Retrieve(ftp, a); }},
    {"raw", "COMMAND", "send one command and print the reply",
     [](TIdFTP& ftp, const Arguments& a) { PrintReply(ftp, ftp.SendRawCommand(a[0])); }},
};

// Compares names exactly, including case. The pointer leads into the constant table, so it stays
// valid for the whole run; an unknown name gives null.
const OperationKind* FindOperation(const std::string& name)
{
    for (const OperationKind& kind : kOperations)
        if (name == kind.name)
            return &kind;
    return nullptr;
}

// The operations over SFTP, by the same names; append and raw have no SFTP form.
struct SftpOperationKind {
    const char* name;
    void (*run)(TSftpClient& sftp, const Arguments& a);
};

void PrintEntries(TSftpClient& sftp, bool detailed)
{
    for (const TSftpEntry& entry : sftp.ListEntries()) {
        // An entry without a long form is shown by its name even in the detailed listing, so no
        // entry prints as a blank line.
        const std::string& line = detailed && !entry.LongName.empty() ? entry.LongName : entry.Name;
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
}

// Does for SFTP what Store does for FTP. Upload is given a stream in both cases, so a named local
// file is opened here.
void SftpStore(TSftpClient& sftp, const Arguments& a)
{
    if (a[0] != kStandardStream) {
        TFileStream file(a[0], TFileStream::fmOpenRead);
        sftp.Upload(file, a[1]);
        return;
    }
    // Rewinds for the same reason as in Store.
    g_standardInput->SetPosition(0);
    sftp.Upload(*g_standardInput, a[1]);
}

void SftpRetrieve(TSftpClient& sftp, const Arguments& a)
{
    if (a[1] != kStandardStream) {
        sftp.DownloadFile(a[0], a[1]);
        return;
    }
    std::fflush(stdout);  // what earlier operations printed comes first
    THandleStream output(STDOUT_FILENO);
    sftp.DownloadToStream(a[0], output);
}

// Names here must also exist in kOperations: the parser looks there first and takes the argument
// count from that row. The argument order is therefore the same for both protocols.
const SftpOperationKind kSftpOperations[] = {
    {"ls", [](TSftpClient& sftp, const Arguments&) { PrintEntries(sftp, false); }},
    {"dir", [](TSftpClient& sftp, const Arguments&) { PrintEntries(sftp, true); }},
    {"cd", [](TSftpClient& sftp, const Arguments& a) { sftp.ChangeFolder(a[0]); }},
    {"up", [](TSftpClient& sftp, const Arguments&) { sftp.ChangeFolderUp(); }},
    {"mkdir", [](TSftpClient& sftp, const Arguments& a) { sftp.MakeFolder(a[0]); }},
    {"rmdir", [](TSftpClient& sftp, const Arguments& a) { sftp.RemoveFolder(a[0]); }},
    {"rm", [](TSftpClient& sftp, const Arguments& a) { sftp.DeleteRemoteFile(a[0]); }},
    {"put", SftpStore},
    {"get", SftpRetrieve},
};

// Null means that the operation has no SFTP form. The parser uses this to reject it before
// connecting, which lets RunSftp call the result without a check.
const SftpOperationKind* FindSftpOperation(const std::string& name)
{
    for (const SftpOperationKind& kind : kSftpOperations)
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
    // Adds one for each space: "DIR" stays at 1 and "LOCAL REMOTE" becomes 2.
    for (const char c : arguments)
        count += c == ' ';
    return count;
}

// Goes to standard output when help was asked for and to standard error after a usage error, so
// that scripts reading the output do not get it by accident.
void PrintUsage(std::FILE* to)
{
    std::fputs("usage: remessor-ftp [-P PORT] [-u USER] [-t READ_TIMEOUT_MS] [-v] [--active]\n"
               "                    [--tls off|auto|require] [--ca-file FILE] [--pin FINGERPRINT]\n"
               "                    HOST[:PORT] OPERATION...\n"
               "       remessor-ftp --sftp [-P PORT] [-u USER] [-t READ_TIMEOUT_MS] [-v] [-i KEYFILE]\n"
               "                    [--known-hosts FILE] [--host-key SHA256:...] HOST[:PORT] OPERATION...\n"
               "       remessor-ftp --help | --version\n"
               "\n"
               "The password comes from the environment variable REMESSOR_FTP_PASSWORD, a key's\n"
               "passphrase from REMESSOR_FTP_PASSPHRASE.\n"
               "Defaults: port 21 (22 with --sftp), user anonymous, read time limit 60000 ms (0: none),\n"
               "passive data connections (--active: the server connects to this machine, after PORT).\n"
               "\n"
               "FTP over TLS (AUTH TLS), off by default: auto uses it when the server offers it,\n"
               "require ends the connection before the login when it does not. The certificate\n"
               "must be signed by an authority the system trusts or one in --ca-file (PEM), and\n"
               "name HOST; or, with --pin, be exactly the one with that SHA-256 fingerprint\n"
               "(64 hex digits, colons optional).\n"
               "\n"
               "SFTP (--sftp) logs in with the key file (-i: Ed25519, ECDSA or RSA in OpenSSH format),\n"
               "the SSH agent, the password or keyboard-interactive. The server's host key must be\n"
               "in ~/.ssh/known_hosts (or --known-hosts FILE), or be the one --host-key names.\n"
               "\n"
               "operations (append and raw: FTP only):\n",
               to);
    for (const OperationKind& kind : kOperations) {
        // The help column starts after 22 characters. The longest entry, "append LOCAL REMOTE",
        // has 19; a longer one than 22 would push its help text out of line.
        const std::string shown = std::string(kind.name) + (*kind.arguments ? " " : "") + kind.arguments;
        std::fprintf(to, "  %-22s%s\n", shown.c_str(), kind.help);
    }
    std::fputs("\nExit status: 0 done, 1 an operation failed (\"error: CLASS: MESSAGE\" on standard error),\n"
               "2 bad usage.\n",
               to);
}

// One parsed step of the run. `kind` points into kOperations, and `arguments` holds exactly as
// many values as that row names.
struct Operation {
    const OperationKind* kind;
    Arguments arguments;
};

struct Options {
    bool help = false;
    bool version = false;
    // Empty until -P or HOST:PORT gives one. This lets the default depend on the protocol, 21 or
    // 22, and lets ParseHost notice two different ports.
    std::optional<int32_t> port;
    std::string user = "anonymous";
    int32_t readTimeout = kSetup.readTimeout;
    bool verbose = false;
    bool active = false;
    // Tells main to spool standard input before connecting, and the parser to refuse a second "-"
    // as input.
    bool readsInput = false;  // an operation takes "-" for standard input
    TIdTLSMode tls = tmOff;
    TIdTLSTrust trust;
    bool sftp = false;
    // Empty means not given, for this and for the other file and pin settings; the checks in
    // ParseArguments rely on it, so the parser refuses empty values for the file options.
    std::string keyFile;
    TSshHostTrust hostTrust;
    std::string host;
    // In command-line order, which is the order they run in.
    std::vector<Operation> operations;
};

// Leaves `value` untouched unless the text is a number within the limits, both inclusive. For a
// port, "70000" exceeds 65535 and gives false, as do an empty text and one that starts with a
// space.
bool ReadNumber(const std::string& text, int32_t minimum, int32_t maximum, int32_t& value)
{
    int32_t number = 0;
    if (text.empty() || text[0] == ' ' || !TryStrToInt(text, number) || number < minimum || number > maximum)
        return false;
    value = number;
    return true;
}

// Handles --tls, --ca-file and --pin. A flag other than the last two is taken to be --tls, so a
// new option needs its own branch before the mode table.
bool ReadTLSOption(const std::string& flag, const std::string& value, Options& options)
{
    if (flag == "--ca-file") {
        options.trust.CAFile = value;
        return !value.empty();
    }
    if (flag == "--pin")
        return NormalizeFingerprint(value, options.trust.Pin);
    // The mode words must match exactly; "on", for example, matches none of them, and the function
    // returns false.
    const std::pair<const char*, TIdTLSMode> modes[] = {{"off", tmOff}, {"auto", tmWhenOffered}, {"require", tmRequired}};
    for (const auto& [name, mode] : modes) {
        if (value == name) {
            options.tls = mode;
            return true;
        }
    }
    return false;
}

// What the value of an option must look like, for the usage error.
const char* ValueExpected(const std::string& flag)
{
    if (flag == "-P")
        return "a port from 1 to 65535";
    if (flag == "-t")
        return "milliseconds from 0 up";
    if (flag == "--tls")
        return "off, auto or require";
    if (flag == "--pin")
        return "a SHA-256 fingerprint of 64 hex digits";
    if (flag == "--host-key")
        return "a fingerprint as ssh-keygen -l prints it (SHA256:...)";
    // Covers the remaining flags. An empty file name for -i, for instance, gives "option -i: '' is
    // not a value".
    return "a value";
}

// Reads one option and its value, if it takes one, at argv[i]; returns why it is wrong, or nothing.
std::optional<std::string> ParseOption(int argc, char** argv, int& i, Options& options)
{
    // `i` is shared with the caller: an option with a value moves it onto that value, and the
    // caller's loop then steps past it. A plain switch leaves it alone.
    const std::string flag = argv[i];
    if (flag == "-h" || flag == "--help") {
        options.help = true;
    } else if (flag == "--version") {
        options.version = true;
    } else if (flag == "-v") {
        options.verbose = true;
    } else if (flag == "--active") {
        options.active = true;
    } else if (flag == "--sftp") {
        options.sftp = true;
    } else if (flag == "--tls" || flag == "--ca-file" || flag == "--pin" || flag == "-P" || flag == "-u" ||
               flag == "-t" || flag == "-i" || flag == "--known-hosts" || flag == "--host-key") {
        // Reached when the flag is the last word. Otherwise the next word is taken as the value
        // even if it starts with a dash.
        if (++i >= argc)
            return "option " + flag + " needs a value";
        const std::string value = argv[i];
        int32_t number = 0;
        bool valid = true;
        if (flag == "-P") {
            valid = ReadNumber(value, 1, 65535, number);
            options.port = number;
        } else if (flag == "-t") {
            // Writes straight into the options, which is fine because ReadNumber changes the
            // target only on success. The upper limit is the largest int32_t.
            valid = ReadNumber(value, 0, 2147483647, options.readTimeout);
        } else if (flag == "-u") {
            options.user = value;
        } else if (flag == "-i" || flag == "--known-hosts") {
            (flag == "-i" ? options.keyFile : options.hostTrust.KnownHostsFile) = value;
            valid = !value.empty();
        } else if (flag == "--host-key") {
            valid = NormalizeSshFingerprint(value, options.hostTrust.Pin);
        } else {
            valid = ReadTLSOption(flag, value, options);
        }
        // One message for all options with a value: the flag, what was given and what was
        // expected.
        if (!valid)
            return "option " + flag + ": '" + value + "' is not " + ValueExpected(flag);
    } else {
        return "unknown option " + flag;
    }
    return std::nullopt;
}

// HOST or HOST:PORT; returns why it is wrong, or nothing.
std::optional<std::string> ParseHost(const std::string& text, Options& options)
{
    // Splits at the last colon: "ftp.example:2121" gives the host "ftp.example" and the port 2121.
    // Without a colon, rfind returns npos and substr takes the whole text as the host.
    const size_t colon = text.rfind(':');
    options.host = text.substr(0, colon);
    if (options.host.empty())
        return "no HOST in '" + text + "'";
    if (colon == std::string::npos)
        return std::nullopt;
    int32_t port = 0;
    // "HOST:" with nothing after the colon also ends here, since ReadNumber refuses an empty text.
    if (!ReadNumber(text.substr(colon + 1), 1, 65535, port))
        return "HOST:PORT '" + text + "': the port is not a number from 1 to 65535";
    // Giving the same port twice is accepted; only a contradiction such as -P 21 with HOST:22 is
    // an error.
    if (options.port && *options.port != port)
        return "two ports: -P " + std::to_string(*options.port) + " and " + text;
    options.port = port;
    return std::nullopt;
}

// Reads the rest of the command line as names, each followed by its own arguments. All steps are
// checked before the first connection, so a typing mistake late in the line cannot leave a
// half-finished run.
std::optional<std::string> ParseOperations(int argc, char** argv, int i, Options& options)
{
    while (i < argc) {
        const std::string name = argv[i++];
        Operation operation {FindOperation(name), {}};
        if (!operation.kind)
            return "unknown operation " + name;
        if (options.sftp && !FindSftpOperation(name))
            return "operation " + name + " is not available with --sftp";
        // `i` already stands after the name, so this compares the words needed with the words
        // left.
        if (i + ArgumentCount(*operation.kind) > argc)
            return "operation " + name + " needs " + operation.kind->arguments;
        // Takes the arguments by count, whatever they look like. In "put a ls dir" the remote file
        // is named "ls", and "dir" is the next operation.
        for (int k = ArgumentCount(*operation.kind); k > 0; --k)
            operation.arguments.push_back(argv[i++]);
        // Only put and append have LOCAL as their first argument. For get, "-" comes second and
        // means standard output, which may be used repeatedly.
        const bool fromInput = (name == "put" || name == "append") && operation.arguments[0] == kStandardStream;
        if (fromInput && options.readsInput)
            return "operation " + name + " -: standard input can be read only once";
        options.readsInput = options.readsInput || fromInput;
        options.operations.push_back(operation);
    }
    if (options.operations.empty())
        return "no OPERATION given";
    return std::nullopt;
}

// Fills `options` from the command line; returns what is wrong with it, or nothing.
std::optional<std::string> ParseArguments(int argc, char** argv, Options& options)
{
    // Options must come before HOST. The loop stops at the first word that is not one, and the
    // rest is read as the host and the operations.
    int i = 1;
    for (; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--") {
            // "--" ends the options and is skipped itself, so the word after it is taken as HOST
            // even if it starts with a dash.
            ++i;
            break;
        }
        // A single "-" is too short to be an option and ends the loop as well.
        if (flag.size() < 2 || flag[0] != '-')
            break;
        if (auto wrong = ParseOption(argc, argv, i, options))
            return wrong;
    }
    // Returns before the checks below, so --help and --version work without a host or operations
    // and with settings that would otherwise clash.
    if (options.help || options.version)
        return std::nullopt;
    // Trust settings without TLS would leave the password in clear while the operator thinks not.
    const bool trustGiven = !options.trust.CAFile.empty() || !options.trust.Pin.empty();
    if (trustGiven && options.tls == tmOff)
        return std::string("--ca-file and --pin need --tls auto or --tls require");
    // SSH settings would have no effect on an FTP connection, so they are refused there instead of
    // being silently ignored. The check below refuses FTP options with --sftp in the same way.
    const bool sshGiven = !options.keyFile.empty() || !options.hostTrust.KnownHostsFile.empty() ||
                          !options.hostTrust.Pin.empty();
    if (sshGiven && !options.sftp)
        return std::string("-i, --known-hosts and --host-key need --sftp");
    if (options.sftp && (options.tls != tmOff || options.active))
        return std::string("--tls and --active are FTP options, not for --sftp");
    if (i >= argc)
        return std::string("no HOST given");
    // Moves past HOST, so that ParseOperations starts at the first operation.
    if (auto wrong = ParseHost(argv[i++], options))
        return wrong;
    return ParseOperations(argc, argv, i, options);
}



// Attaches the -v output to either client. It goes to standard error, which keeps the data of "get
// REMOTE -" on standard output intact. The status callback holds its own copy of the password, so
// it does not depend on the caller's string.
void ShowProgress(TIdComponent& client, const std::string& password)
{
    // Whatever the server sends back is printed with the password masked: it may echo it.
    client.OnStatus = [password](TIdComponent*, TIdStatus, const std::string& text) {
        std::fprintf(stderr, "status: %s\n", MaskSecret(text, password).c_str());
    };
    client.OnWork = [](TIdComponent*, TWorkMode, int64_t count) {
        std::fprintf(stderr, "work: %lld\n", static_cast<long long>(count));
    };
}

// Sets up the client completely, connects once and runs the operations in order. An exception from
// one of them skips the rest and reaches main.
void RunFtp(const Options& options, const std::string& password)
{
    TIdFTP ftp;
    ftp.SetHost(options.host);
    ftp.SetPort(options.port.value_or(21));
    ftp.SetUsername(options.user);
    ftp.SetPassword(password);
    // Starts from the shared defaults and changes only what the command line controls, so the
    // other settings, such as the block size, stay as they are in kSetup.
    TFtpSetup setup = kSetup;
    setup.readTimeout = options.readTimeout;
    setup.passive = !options.active;
    setup.tlsMode = options.tls;
    setup.trust = options.trust;
    // Has to come before Connect: the TLS mode and the trust settings govern how the connection is
    // made.
    SetUpFtpClient(ftp, setup);
    if (options.verbose)
        ShowProgress(ftp, password);
    try {
        ftp.Connect(true, TimeLimitDefault);
        for (const Operation& operation : options.operations) {
            operation.kind->run(ftp, operation.arguments);
            // Output appears after each operation, and comes before an error message that a later
            // one may cause.
            std::fflush(stdout);
        }
    } catch (...) {
        // Closes the connection on failure too. The bare throw passes on the same exception
        // object, so main can still print its real class name.
        ftp.Disconnect();
        throw;
    }
    ftp.Disconnect();
}

// The SFTP counterpart of RunFtp, with the same order: settings first, then one connection and the
// operations. There is no catch here; on a failure the client is destroyed while the exception
// travels to main.
void RunSftp(const Options& options, const std::string& password)
{
    // getenv returns null when the variable is unset; it is turned into an empty passphrase below,
    // since a std::string cannot be made from null.
    const char* passphrase = std::getenv("REMESSOR_FTP_PASSPHRASE");
    TSftpClient sftp;
    sftp.SetHost(options.host);
    sftp.SetPort(options.port.value_or(22));
    sftp.SetUsername(options.user);
    sftp.SetPassword(password);
    sftp.SetPrivateKeyFile(options.keyFile);
    sftp.SetPassphrase(passphrase ? passphrase : "");
    sftp.SetHostTrust(options.hostTrust);
    // The one -t value serves as the limit for reading, writing and connecting.
    sftp.SetReadTimeout(options.readTimeout);
    sftp.SetWriteTimeout(options.readTimeout);
    sftp.SetConnectTimeout(options.readTimeout);
    if (options.verbose)
        ShowProgress(sftp, password);
    sftp.Connect();
    for (const Operation& operation : options.operations) {
        // Operations were parsed against the FTP table, so the SFTP function is looked up by name.
        // The lookup cannot give null here, because ParseOperations refused names without an SFTP
        // form.
        FindSftpOperation(operation.kind->name)->run(sftp, operation.arguments);
        std::fflush(stdout);
    }
    sftp.Disconnect();
}

}  // namespace

int main(int argc, char** argv)
{
    IgnoreFileSizeSignal();
    Options options;
    // Parsing touches neither the network nor standard input, so a usage error ends with status 2
    // before anything has been changed.
    if (const auto wrong = ParseArguments(argc, argv, options)) {
        std::fprintf(stderr, "remessor-ftp: %s\n\n", wrong->c_str());
        PrintUsage(stderr);
        return 2;
    }
    if (options.help) {
        PrintUsage(stdout);
        return 0;
    }
    if (options.version) {
        std::printf("remessor-ftp %s\n", REMESSOR_VERSION);
        return 0;
    }
    // An unset variable counts as an empty password, not as an error; a login with a key or the
    // agent needs none.
    const char* variable = std::getenv("REMESSOR_FTP_PASSWORD");
    // Whatever the server sends back is printed with the password masked: it may echo it.
    const std::string password = variable ? variable : "";

    try {
        // Inside the try block, so a failure to create or fill the temporary file is reported like
        // a failed operation, with status 1.
        if (options.readsInput)
            SpoolStandardInput();
        if (options.sftp)
            RunSftp(options, password);
        else
            RunFtp(options, password);
    } catch (const Exception& failure) {
        // OneLine is applied before masking, so the password is searched for in the text as it
        // will be printed.
        std::fprintf(stderr, "error: %s: %s\n", failure.ClassName(),
                     MaskSecret(OneLine(failure.Message()), password).c_str());
        return 1;
    } catch (const std::exception& failure) {
        // Standard exceptions have no ClassName, so the fixed word "Exception" keeps the "error:
        // CLASS: MESSAGE" form that scripts can rely on.
        std::fprintf(stderr, "error: %s: %s\n", "Exception", MaskSecret(OneLine(failure.what()), password).c_str());
        return 1;
    }
    return 0;
}
