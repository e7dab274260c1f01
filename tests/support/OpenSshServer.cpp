#include "support/OpenSshServer.h"

#include "support/LoopbackSockets.h"
#include "support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kStartLimit = std::chrono::seconds(60);

std::string UserName()
{
    const passwd* entry = ::getpwuid(::geteuid());
    if (!entry)
        throw std::runtime_error("the test's user has no name");
    return entry->pw_name;
}

// The first bytes a connection to the port receives, within a second; empty when it is refused.
std::string Greeting(int port)
{
    try {
        ScopedFd socket = ConnectLoopback(port);
        pollfd wait {socket.Get(), POLLIN, 0};
        if (::poll(&wait, 1, 1000) <= 0)
            return std::string();
        char bytes[8] = {};
        const ssize_t n = ::read(socket.Get(), bytes, sizeof bytes);
        return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : std::string();
    } catch (const std::runtime_error&) {
        return std::string();
    }
}

void AppendLine(const std::string& file, const std::string& line)
{
    std::ofstream out(file, std::ios::app);
    out << line << "\n";
    if (!out)
        throw std::runtime_error("cannot write " + file);
}

}  // namespace

OpenSshServer::OpenSshServer(const std::string& folder, const std::string& root, const std::string& hostKeyType)
    : folder_(folder),
      root_(root),
      user_(UserName()),
      hostKey_(MakeSshKey(folder, "ssh_host_key", hostKeyType)),
      authorizedKeys_(folder + "/authorized_keys")
{
    AppendLine(authorizedKeys_, "");
    // sshd started as root separates privileges and needs this empty folder; packages make it only
    // when the system's sshd starts.
    if (::geteuid() == 0)
        ::mkdir("/run/sshd", 0755);
    Start();
}

OpenSshServer::~OpenSshServer()
{
    Stop();
}

void OpenSshServer::Start()
{
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    const std::string config = folder_ + "/sshd_config";
    while (std::chrono::steady_clock::now() < deadline) {
        port_ = LoopbackPort(false).Port();  // free now; sshd binds it in a moment
        std::ofstream out(config, std::ios::trunc);
        out << "ListenAddress 127.0.0.1:" << port_ << "\n"
            << "HostKey " << hostKey_.privateFile << "\n"
            << "AuthorizedKeysFile " << authorizedKeys_ << "\n"
            << "PidFile none\n"
            << "PubkeyAuthentication yes\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
            << "UsePAM no\nStrictModes no\nPermitRootLogin yes\nAllowAgentForwarding no\n"
            << "MaxStartups 50\nLogLevel ERROR\n"
            << "Subsystem sftp internal-sftp -d " << root_ << "\n";
        out.close();
        if (Launch(config))
            return;
    }
    throw std::runtime_error("sshd did not start: " + TempDir::Read(folder_ + "/sshd.log"));
}

bool OpenSshServer::Launch(const std::string& config)
{
    const std::string log = folder_ + "/sshd.log";
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on. The server must not outlive a crashed test.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        const int nothing = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(nothing, fd);
        // -D: in the foreground, so that the fixture owns the process; an absolute path, which sshd
        // needs to start its sessions again from itself.
        ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", config.c_str(), "-E", log.c_str(), nullptr);
        ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (Greeting(port_).rfind("SSH-2.0", 0) == 0)
            return true;
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;  // it ended: the port was taken meanwhile, or the configuration is wrong
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void OpenSshServer::Stop()
{
    if (pid_ <= 0)
        return;
    // The listener only: sessions still open end with their connections.
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

void OpenSshServer::Authorize(const std::string& publicFile)
{
    AppendLine(authorizedKeys_, PublicKeyText(publicFile));
}

std::string OpenSshServer::KnownHostsFile(bool hashed) const
{
    const std::string file = folder_ + (hashed ? "/known_hosts_hashed" : "/known_hosts");
    std::ofstream(file, std::ios::trunc) << KnownHostsLine("127.0.0.1", port_, hostKey_.publicFile, hashed) << "\n";
    return file;
}
