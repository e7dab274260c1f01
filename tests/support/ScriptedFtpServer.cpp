#include "support/ScriptedFtpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A step that cannot go on; the script fails with this reason.
struct ScriptFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The server is being destroyed: every wait ends at once.
struct Stopping {};

std::string SystemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Control characters shown as escapes, so that a failure message tells "NLST" from "NLST\r".
std::string Visible(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    return "\"" + shown + "\"";
}

// A TCP socket bound to 127.0.0.1 on a free port, listening unless told not to.
int OpenLoopbackSocket(bool listening)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(SystemError("socket"));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || (listening && ::listen(fd, 8) < 0)) {
        const std::string reason = SystemError("bind or listen");
        ::close(fd);
        throw std::runtime_error(reason);
    }
    return fd;
}

int LocalPort(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        throw std::runtime_error(SystemError("getsockname"));
    return ntohs(address.sin_port);
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void Signal(int eventFd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(eventFd, &one, sizeof one);
}

}  // namespace

// The thread's side: the sockets of the connection being played and what was read but not used.
class ScriptedFtpServer::Session {
public:
    explicit Session(ScriptedFtpServer& server) : server_(server) {}
    ~Session() { CloseAll(); }

    // Waits until one of `fds` reports an event; throws ScriptFailure naming `what` after StepLimit.
    void Wait(std::vector<pollfd>& fds, const std::string& what)
    {
        std::vector<pollfd> all = fds;
        all.push_back({server_.stopFd_, POLLIN, 0});
        const int limit = static_cast<int>(StepLimit.count());
        int ready = 0;
        do {
            ready = ::poll(all.data(), all.size(), limit);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0)
            throw ScriptFailure(SystemError("poll"));
        if (all.back().revents)
            throw Stopping();
        if (ready == 0)
            throw ScriptFailure("no " + what + " within " + std::to_string(limit) + " ms");
        for (size_t i = 0; i < fds.size(); ++i)
            fds[i].revents = all[i].revents;
    }

    void WaitFor(int fd, short events, const std::string& what)
    {
        std::vector<pollfd> fds {{fd, events, 0}};
        Wait(fds, what);
    }

    // ---- Control connection

    bool ControlOpen() const { return control_ >= 0; }
    int ControlFd() const { return control_; }

    void AcceptControl()
    {
        while (ControlOpen()) {
            std::string line;
            if (TakeLine(line))
                throw ScriptFailure("unexpected command " + Visible(line) + " while waiting for the client to close");
            WaitFor(control_, POLLIN, "close of the previous control connection");
            ReceiveControl();
        }
        WaitFor(server_.listener_, POLLIN, "control connection");
        control_ = ::accept4(server_.listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (control_ < 0)
            throw ScriptFailure(SystemError("accept"));
        // Replies go out as they are written, not held back for an acknowledgement.
        const int on = 1;
        ::setsockopt(control_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SetControlOpen(true);
    }

    // Takes one whole line from what was read, recording it; false when none is complete yet.
    bool TakeLine(std::string& line)
    {
        const size_t end = input_.find('\n');
        if (end == std::string::npos)
            return false;
        line = input_.substr(0, end + 1);
        input_.erase(0, end + 1);
        // Only a CR LF ending is cut: a bare LF stays and shows in the record.
        if (line.size() >= 2 && line[line.size() - 2] == '\r')
            line.resize(line.size() - 2);
        server_.RecordCommand(line);
        return true;
    }

    // Reads what is there into the pending input; at the client's close the connection is closed.
    void ReceiveControl()
    {
        char block[65536];
        ssize_t count = 0;
        do {
            count = ::recv(control_, block, sizeof block, 0);
        } while (count < 0 && errno == EINTR);
        if (count > 0)
            input_.append(block, static_cast<size_t>(count));
        else
            CloseControl();
    }

    std::string ReadCommand(const std::string& expected)
    {
        std::string line;
        while (!TakeLine(line)) {
            if (!ControlOpen())
                throw ScriptFailure("the client closed the control connection; expected " + Visible(expected));
            WaitFor(control_, POLLIN, "command " + Visible(expected));
            ReceiveControl();
        }
        return line;
    }

    void SendControl(const std::string& reply)
    {
        if (reply.empty())
            return;
        if (!ControlOpen())
            throw ScriptFailure("the control connection is closed; cannot reply " + Visible(reply));
        SendAll(control_, reply + "\r\n", "the client to read the control connection");
    }

    void CloseControl()
    {
        CloseFd(control_);
        input_.clear();
        SetControlOpen(false);
    }

    // ---- Data connection

    int OpenDataPort(bool listening)
    {
        CloseFd(dataListener_);
        dataListener_ = OpenLoopbackSocket(listening);
        return LocalPort(dataListener_);
    }

    void AcceptData()
    {
        if (dataListener_ < 0)
            throw ScriptFailure("no PASV before the data step");
        WaitFor(dataListener_, POLLIN, "data connection");
        CloseFd(data_);
        data_ = ::accept4(dataListener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (data_ < 0)
            throw ScriptFailure(SystemError("accept of the data connection"));
        // One data connection for each PASV.
        CloseFd(dataListener_);
    }

    void SendDataBytes(const std::string& bytes)
    {
        // A client that closes early (an abort, a refused transfer) ends the sending, not the script.
        if (!SendAll(data_, bytes, "the client to read the data connection"))
            CloseFd(data_);
    }

    std::string ReceiveUntilClosed()
    {
        std::string received;
        char block[65536];
        for (;;) {
            WaitFor(data_, POLLIN, "upload data or the client's close");
            const ssize_t count = ::recv(data_, block, sizeof block, 0);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            received.append(block, static_cast<size_t>(count));
        }
        CloseFd(data_);
        return received;
    }

    // Neither reads, sends nor closes until the client closes the data connection (readable when
    // `readable`) or acts on the control connection.
    void Stall(bool readable)
    {
        std::vector<pollfd> fds {{data_, static_cast<short>(POLLRDHUP | (readable ? POLLIN : 0)), 0}};
        if (ControlOpen())
            fds.push_back({control_, POLLIN, 0});
        Wait(fds, "end of the stalled transfer by the client");
        CloseFd(data_);
    }

    void CloseData() { CloseFd(data_); }

    void CloseAll()
    {
        CloseFd(data_);
        CloseFd(dataListener_);
        CloseControl();
    }

private:
    void SetControlOpen(bool open)
    {
        std::lock_guard<std::mutex> lock(server_.mutex_);
        server_.controlOpen_ = open;
        server_.changed_.notify_all();
    }

    // False when the client closed the connection first.
    bool SendAll(int fd, const std::string& bytes, const std::string& what)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) {
                done += static_cast<size_t>(sent);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                WaitFor(fd, POLLOUT, what);
            } else if (errno == EPIPE || errno == ECONNRESET) {
                return false;
            } else if (errno != EINTR) {
                throw ScriptFailure(SystemError("send"));
            }
        }
        return true;
    }

    ScriptedFtpServer& server_;
    int control_ = -1;
    int dataListener_ = -1;
    int data_ = -1;
    std::string input_;
};

// ---- The server

ScriptedFtpServer::ScriptedFtpServer()
{
    listener_ = OpenLoopbackSocket(true);
    port_ = LocalPort(listener_);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    addedFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    releaseFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0 || addedFd_ < 0 || releaseFd_ < 0)
        throw std::runtime_error(SystemError("eventfd"));
    thread_ = std::thread([this] { Run(); });
}

ScriptedFtpServer::~ScriptedFtpServer()
{
    Signal(stopFd_);
    thread_.join();
    CloseFd(listener_);
    CloseFd(stopFd_);
    CloseFd(addedFd_);
    CloseFd(releaseFd_);
    if (failure_ != failureReported_)
        ADD_FAILURE() << "scripted FTP server: " << failure_;
}

ScriptedFtpServer& ScriptedFtpServer::Add(std::string what, Action action)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        steps_.push_back({std::move(what), std::move(action)});
    }
    Signal(addedFd_);
    return *this;
}

ScriptedFtpServer& ScriptedFtpServer::Greet(const std::string& reply)
{
    return Add("greet " + Visible(reply), [reply](Session& session) {
        session.AcceptControl();
        session.SendControl(reply);
    });
}

ScriptedFtpServer& ScriptedFtpServer::GreetAndLogin(const std::string& user, const std::string& password)
{
    return Greet()
        .Expect("USER " + user, "331 Password required for " + user + ".")
        .Expect("PASS " + password, "230 Logged in.")
        .Expect("TYPE I", "200 Type set to I.")
        .Expect("SYST", "215 UNIX Type: L8");
}

ScriptedFtpServer& ScriptedFtpServer::Expect(const std::string& command, const std::string& reply)
{
    return Add("expect " + Visible(command), [command, reply](Session& session) {
        const std::string line = session.ReadCommand(command);
        if (line != command)
            throw ScriptFailure("expected " + Visible(command) + ", received " + Visible(line));
        session.SendControl(reply);
    });
}

ScriptedFtpServer& ScriptedFtpServer::Reply(const std::string& reply)
{
    return Add("reply " + Visible(reply), [reply](Session& session) { session.SendControl(reply); });
}

ScriptedFtpServer& ScriptedFtpServer::StaySilent()
{
    return Add("stay silent", [](Session& session) {
        std::string line;
        while (session.ControlOpen()) {
            while (session.TakeLine(line)) {
            }
            session.WaitFor(session.ControlFd(), POLLIN, "close of the control connection by the client");
            session.ReceiveControl();
        }
    });
}

ScriptedFtpServer& ScriptedFtpServer::CloseControl()
{
    return Add("close the control connection", [](Session& session) { session.CloseControl(); });
}

ScriptedFtpServer& ScriptedFtpServer::Hold()
{
    return Add("hold until released", [this](Session& session) {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                holding_ = releases_ == 0;
                if (!holding_) {
                    --releases_;
                    return;
                }
            }
            session.WaitFor(releaseFd_, POLLIN, "release of the hold");
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t ignored = ::read(releaseFd_, &count, sizeof count);
        }
    });
}

void ScriptedFtpServer::Release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++releases_;
    }
    Signal(releaseFd_);
}

bool ScriptedFtpServer::Holding() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_;
}

namespace {

std::string WithPort(std::string reply, int port)
{
    const std::string placeholder = "{port}";
    const size_t at = reply.find(placeholder);
    if (at != std::string::npos)
        reply.replace(at, placeholder.size(), std::to_string(port / 256) + "," + std::to_string(port % 256));
    return reply;
}

}  // namespace

ScriptedFtpServer& ScriptedFtpServer::Passive(const std::string& reply)
{
    return Add("passive " + Visible(reply), [reply](Session& session) {
        const std::string line = session.ReadCommand("PASV");
        if (line != "PASV")
            throw ScriptFailure("expected \"PASV\", received " + Visible(line));
        session.SendControl(WithPort(reply, session.OpenDataPort(true)));
    });
}

ScriptedFtpServer& ScriptedFtpServer::PassiveRefusing(const std::string& reply)
{
    return Add("passive, refusing " + Visible(reply), [reply](Session& session) {
        const std::string line = session.ReadCommand("PASV");
        if (line != "PASV")
            throw ScriptFailure("expected \"PASV\", received " + Visible(line));
        session.SendControl(WithPort(reply, session.OpenDataPort(false)));
    });
}

ScriptedFtpServer& ScriptedFtpServer::SendData(const std::string& bytes)
{
    return Add("send " + std::to_string(bytes.size()) + " data bytes", [bytes](Session& session) {
        session.AcceptData();
        session.SendDataBytes(bytes);
        session.CloseData();
    });
}

ScriptedFtpServer& ScriptedFtpServer::ReceiveData()
{
    return Add("receive data", [this](Session& session) {
        session.AcceptData();
        RecordUpload(session.ReceiveUntilClosed());
    });
}

ScriptedFtpServer& ScriptedFtpServer::SendDataAndStall(const std::string& bytes)
{
    return Add("send " + std::to_string(bytes.size()) + " data bytes and stall", [bytes](Session& session) {
        session.AcceptData();
        session.SendDataBytes(bytes);
        session.Stall(true);
    });
}

ScriptedFtpServer& ScriptedFtpServer::AcceptDataAndStall()
{
    return Add("accept data and stall", [](Session& session) {
        session.AcceptData();
        session.Stall(false);
    });
}

// ---- The thread

void ScriptedFtpServer::Run()
{
    Session session(*this);
    size_t next = 0;
    try {
        while (WaitForStep(session, next)) {
            Step step;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                step = steps_[next];
            }
            try {
                step.action(session);
            } catch (const ScriptFailure& failure) {
                throw ScriptFailure("step " + std::to_string(next + 1) + " (" + step.what + "): " + failure.what());
            }
            std::lock_guard<std::mutex> lock(mutex_);
            played_ = ++next;
            changed_.notify_all();
        }
    } catch (const Stopping&) {
    } catch (const std::exception& failure) {
        Fail(failure.what());
        // Everything closes, so that a client waiting for this server fails at once.
        session.CloseAll();
        CloseFd(listener_);
    }
}

bool ScriptedFtpServer::WaitForStep(Session& session, size_t next)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (steps_.size() > next)
                return true;
        }
        std::string line;
        if (session.TakeLine(line))
            throw ScriptFailure("unexpected command " + Visible(line) + " after the last step");
        std::vector<pollfd> fds {{addedFd_, POLLIN, 0}};
        if (session.ControlOpen())
            fds.push_back({session.ControlFd(), POLLIN, 0});
        fds.push_back({stopFd_, POLLIN, 0});
        int ready = 0;
        do {
            ready = ::poll(fds.data(), fds.size(), -1);
        } while (ready < 0 && errno == EINTR);
        if (fds.back().revents)
            return false;
        if (fds[0].revents) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t ignored = ::read(addedFd_, &count, sizeof count);
        }
        if (fds.size() == 3 && fds[1].revents)
            session.ReceiveControl();
    }
}

void ScriptedFtpServer::RecordCommand(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(line);
}

void ScriptedFtpServer::RecordUpload(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    uploads_.push_back(bytes);
}

void ScriptedFtpServer::Fail(const std::string& reason)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ += (failure_.empty() ? "" : "; ") + reason;
    changed_.notify_all();
}

// ---- Outcome

::testing::AssertionResult ScriptedFtpServer::Finished(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ended = changed_.wait_for(lock, limit, [this] {
        return !failure_.empty() || (played_ == steps_.size() && !controlOpen_);
    });
    failureReported_ = failure_;
    if (!failure_.empty())
        return ::testing::AssertionFailure() << failure_;
    if (!ended && played_ < steps_.size())
        return ::testing::AssertionFailure() << "still at step " << played_ + 1 << " (" << steps_[played_].what
                                             << ") after " << limit.count() << " ms";
    if (!ended)
        return ::testing::AssertionFailure() << "the client did not close the control connection";
    return ::testing::AssertionSuccess();
}

std::vector<std::string> ScriptedFtpServer::Commands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<std::string> ScriptedFtpServer::Uploads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return uploads_;
}
