/*
 * Plays queued steps one after another on a thread of its own, while the test's thread adds steps
 * and waits for the outcome. A new step goes into a queue under the lock, and an eventfd wakes the
 * thread, which between steps polls that eventfd together with a descriptor the owner names. Waits
 * on sockets go through Poll(), which also watches a second eventfd for the stop; waits on state
 * use the condition variable that Update() notifies. A failing step ends the thread and leaves its
 * reason for Finished(). Whatever the steps use has to exist before they can play.
 */
#include "support/ScriptEngine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace script {

std::string SystemError(const std::string& what)
{
    // Reads errno, so it has to run before a close() that may overwrite it; callers build the
    // reason first and clean up afterwards.
    return what + ": " + std::strerror(errno);
}

std::string Visible(const std::string& text)
{
    // The quotes show where the text ends: an empty text reads as "" and a trailing space stays
    // visible.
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

namespace {

sockaddr_in Address(const std::string& address, int port)
{
    sockaddr_in record {};
    record.sin_family = AF_INET;
    record.sin_port = htons(static_cast<uint16_t>(port));
    // An empty address, or one that inet_pton cannot read, becomes 127.0.0.1.
    if (address.empty() || ::inet_pton(AF_INET, address.c_str(), &record.sin_addr) != 1)
        record.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return record;
}

}  // namespace

int OpenLoopbackSocket(bool listening, const std::string& address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(SystemError("socket"));
    // Port 0 lets the kernel choose a free port at bind; LocalPort() then asks which one it was.
    const sockaddr_in record = Address(address, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&record), sizeof record) < 0 ||
        (listening && ::listen(fd, 16) < 0)) {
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
    // With -1 left behind, a second call does nothing, so cleanup paths may overlap.
    fd = -1;
}

int ConnectFrom(const std::string& fromAddress, const std::string& address, int port)
{
    int fd = OpenLoopbackSocket(false, fromAddress);
    const sockaddr_in target = Address(address, port);
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        const std::string reason = SystemError("connect to " + address + ":" + std::to_string(port));
        CloseFd(fd);
        throw ScriptEngine::Failure(reason);
    }
    return fd;
}

}  // namespace script

namespace {

void Signal(int eventFd)
{
    // An eventfd takes eight bytes and adds them to its counter, which keeps it readable until
    // someone reads it.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(eventFd, &one, sizeof one);
}

}  // namespace

ScriptEngine::ScriptEngine(std::chrono::milliseconds stepLimit) : stepLimit_(stepLimit)
{
    listener_ = script::OpenLoopbackSocket(true);
    port_ = script::LocalPort(listener_);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    addedFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0 || addedFd_ < 0) {
        const std::string reason = script::SystemError("eventfd");
        script::CloseFd(listener_);
        script::CloseFd(stopFd_);
        script::CloseFd(addedFd_);
        throw std::runtime_error(reason);
    }
}

ScriptEngine::~ScriptEngine()
{
    Stop();
    script::CloseFd(listener_);
    script::CloseFd(stopFd_);
    script::CloseFd(addedFd_);
}

void ScriptEngine::Start(Idle idle, std::function<void()> abandon)
{
    thread_ = std::thread([this, idle = std::move(idle), abandon = std::move(abandon)]() mutable {
        Run(std::move(idle), std::move(abandon));
    });
}

void ScriptEngine::Stop()
{
    // Both signals are needed: the flag ends WaitUntil(), which sleeps on the condition variable,
    // and the eventfd ends a poll. A second call, such as the destructor's after the owner's,
    // finds the thread already joined.
    Update([this] { stopping_ = true; });
    Signal(stopFd_);
    if (thread_.joinable())
        thread_.join();
}

void ScriptEngine::CloseListener()
{
    script::CloseFd(listener_);
}

void ScriptEngine::Add(std::string what, std::function<void()> action)
{
    Update([&] { steps_.push_back({std::move(what), std::move(action)}); });
    Signal(addedFd_);
}

void ScriptEngine::Update(const std::function<void()>& change)
{
    {
        // The mutex is not recursive: a change that itself calls Update() or Locked() would
        // deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        change();
    }
    changed_.notify_all();
}

void ScriptEngine::RecordFailure(const std::string& reason)
{
    Update([&] { failure_ += (failure_.empty() ? "" : "; ") + reason; });
}

// ---- The thread

void ScriptEngine::Run(Idle idle, std::function<void()> abandon)
{
    size_t next = 0;
    try {
        while (WaitForStep(idle, next)) {
            // The lock covers just the lookup. The pointer stays valid without it because
            // push_back on a deque does not move its elements, and the action runs unlocked, so it
            // can call Update() itself.
            const Step* step = Locked([&] { return &steps_[next]; });
            try {
                step->action();
            } catch (const std::exception& failure) {
                // Stopping is not a std::exception, so it passes this handler and ends the thread
                // below without a recorded failure.
                throw Failure("step " + std::to_string(next + 1) + " (" + step->what + "): " + failure.what());
            }
            Update([&] { played_ = ++next; });
        }
    } catch (const Stopping&) {
    } catch (const std::exception& failure) {
        RecordFailure(failure.what());
        if (abandon)
            abandon();
    }
}

bool ScriptEngine::WaitForStep(Idle& idle, size_t next)
{
    for (;;) {
        // Queued steps come before the idle work. A step added between this check and the poll
        // leaves addedFd_ readable, so its wake-up is not lost.
        if (Locked([&] { return steps_.size() > next; }))
            return true;
        const int watched = idle.fd ? idle.fd() : -1;
        std::vector<pollfd> fds {{addedFd_, POLLIN, 0}};
        if (watched >= 0)
            fds.push_back({watched, POLLIN, 0});
        if (!Poll(fds, -1))
            continue;
        if (fds[0].revents) {
            // Reading sets the counter back to zero; otherwise the next poll would return at once.
            // Several adds may share one wake-up, since the check above looks at the queue itself.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t ignored = ::read(addedFd_, &count, sizeof count);
        }
        if (fds.size() == 2 && fds[1].revents && idle.readable)
            idle.readable();
    }
}

// ---- Waits

bool ScriptEngine::Poll(std::vector<pollfd>& fds, int milliseconds)
{
    std::vector<pollfd> all = fds;
    // The stop descriptor goes last into a copy, so the caller's indexes still fit. It wins over
    // other events, and nothing reads it empty, so later waits throw Stopping too.
    all.push_back({stopFd_, POLLIN, 0});
    int ready = 0;
    do {
        ready = ::poll(all.data(), all.size(), milliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        throw Failure(script::SystemError("poll"));
    if (all.back().revents)
        throw Stopping();
    for (size_t i = 0; i < fds.size(); ++i)
        fds[i].revents = all[i].revents;
    return ready > 0;
}

void ScriptEngine::Wait(std::vector<pollfd>& fds, const std::string& what)
{
    const int limit = static_cast<int>(stepLimit_.count());
    if (!Poll(fds, limit))
        throw Failure("no " + what + " within " + std::to_string(limit) + " ms");
}

void ScriptEngine::WaitFor(int fd, short events, const std::string& what)
{
    std::vector<pollfd> fds {{fd, events, 0}};
    Wait(fds, what);
}

void ScriptEngine::Sleep(std::chrono::milliseconds duration)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + duration;
    std::vector<pollfd> none;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return;
        // Even with an empty list Poll() watches the stop descriptor, so a long sleep ends early.
        Poll(none, static_cast<int>(left));
    }
}

bool ScriptEngine::WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with the mutex held and has to read its state directly, not through
    // Locked().
    const bool met = changed_.wait_for(lock, limit, [&] { return stopping_ || predicate(); });
    if (stopping_)
        throw Stopping();
    return met;
}

int ScriptEngine::Accept(int listener, const std::string& what)
{
    // The listener is a blocking socket; without this wait accept4 could hang past the step limit
    // and the stop.
    WaitFor(listener, POLLIN, what);
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        throw Failure(script::SystemError("accept of the " + what));
    return fd;
}

bool ScriptEngine::SendAll(int fd, const char* bytes, size_t length, const std::string& what)
{
    size_t done = 0;
    while (done < length) {
        // MSG_DONTWAIT leaves the waiting to WaitFor(), with its limit and stop, and MSG_NOSIGNAL
        // turns a SIGPIPE into EPIPE. The limit applies to each wait, not to the whole transfer.
        const ssize_t sent = ::send(fd, bytes + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            done += static_cast<size_t>(sent);
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            WaitFor(fd, POLLOUT, what);
        else if (errno == EPIPE || errno == ECONNRESET)
            return false;
        else if (errno != EINTR)
            throw Failure(script::SystemError("send"));
    }
    return true;
}

// ---- Outcome

::testing::AssertionResult ScriptEngine::Finished(std::chrono::milliseconds limit, const std::function<bool()>& done,
                                                  const std::string& name)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ended = changed_.wait_for(
        lock, limit, [&] { return !failure_.empty() || (played_ == steps_.size() && done()); });
    // Remembers what the test has been told, so that UnreportedFailure() stays empty unless more
    // is added later.
    failureReported_ = failure_;
    if (!failure_.empty())
        return ::testing::AssertionFailure() << name << ": " << failure_;
    // Steps count from one in messages: with two of five played, the script is "still at step 3".
    if (!ended && played_ < steps_.size())
        return ::testing::AssertionFailure() << name << ": still at step " << played_ + 1 << " ("
                                             << steps_[played_].what << ") after " << limit.count() << " ms";
    if (!ended)
        return ::testing::AssertionFailure() << name << ": every step played, but the session did not end";
    return ::testing::AssertionSuccess();
}

std::string ScriptEngine::UnreportedFailure() const
{
    // Compares whole texts: if "a" was reported and "b" came later, this returns "a; b".
    return Locked([&] { return failure_ == failureReported_ ? std::string() : failure_; });
}
