#include "support/PyFtpServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The Debian python: the one first on PATH may lack pyftpdlib.
constexpr const char* kPython = "/usr/bin/python3";
constexpr std::chrono::seconds kStartLimit {60};

// A descriptor closed on every way out of the constructor.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads through the first LF within the limit; empty when the process ended or the limit ran out.
std::string ReadFirstLine(int fd, std::chrono::steady_clock::time_point deadline)
{
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::string();
        pollfd wait {fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::string();
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::string();
        if (c == '\n')
            return line;
        line += c;
    }
}

std::string ReadWhole(int fd)
{
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char block[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, block, sizeof block)) > 0)
        text.append(block, static_cast<size_t>(n));
    return text;
}

}  // namespace

PyFtpServer::PyFtpServer(const std::string& root, const std::string& user, const std::string& password,
                         int idleSeconds, int64_t uploadBytesPerSecond, const std::optional<PyFtpTls>& tls)
    : root_(root), user_(user), password_(password)
{
    const std::string script = std::string(REMESSOR_TEST_SUPPORT_DIR) + "/ftp_server.py";
    std::vector<std::string> arguments {kPython, script, user_, password_, root_};
    if (idleSeconds > 0 || uploadBytesPerSecond > 0)
        arguments.push_back(std::to_string(idleSeconds));
    if (uploadBytesPerSecond > 0)
        arguments.push_back(std::to_string(uploadBytesPerSecond));
    if (tls) {
        arguments.insert(arguments.end(), {"--tls", tls->certificate, tls->key});
        if (tls->required)
            arguments.push_back("--tls-required");
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) < 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    Fd readEnd {out[0]};
    Fd writeEnd {out[1]};
    // The server's error output goes to an unlinked file, read only to explain a failed start.
    std::string errorPath = (std::filesystem::temp_directory_path() / "remessor-pyftpd-XXXXXX").string();
    Fd errors {::mkostemp(errorPath.data(), O_CLOEXEC)};
    if (errors.fd < 0)
        throw std::runtime_error(std::string("mkostemp: ") + std::strerror(errno));
    ::unlink(errorPath.c_str());
    Fd nothing {::open("/dev/null", O_RDONLY | O_CLOEXEC)};

    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on. The server must not outlive a crashed test.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(nothing.fd, STDIN_FILENO);
        ::dup2(writeEnd.fd, STDOUT_FILENO);
        ::dup2(errors.fd, STDERR_FILENO);
        ::execv(kPython, argv.data());
        ::_exit(127);
    }
    ::close(writeEnd.fd);
    writeEnd.fd = -1;

    const std::string line = ReadFirstLine(readEnd.fd, std::chrono::steady_clock::now() + kStartLimit);
    try {
        size_t used = 0;
        port_ = line.empty() ? 0 : std::stoi(line, &used);
        if (used != line.size())
            port_ = 0;
    } catch (const std::exception&) {
        port_ = 0;
    }
    if (port_ <= 0 || port_ > 65535) {
        Stop();
        throw std::runtime_error("the pyftpdlib server did not start (" + line + "): " + ReadWhole(errors.fd));
    }
}

PyFtpServer::~PyFtpServer()
{
    Stop();
}

void PyFtpServer::Stop()
{
    if (pid_ <= 0)
        return;
    // Nothing of the server's state is worth a graceful end; SIGKILL cannot be caught, so the wait is short.
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}
