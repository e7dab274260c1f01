#pragma once

// The session engine under both scripted servers (ScriptedPeer, ScriptedFtpServer): a socket
// listening on a free port of 127.0.0.1, a thread that plays steps in the order the test adds
// them, waits that end at once when the engine stops and fail after the step limit, and the
// outcome that Finished() reports. The servers say what their steps do; the engine runs them.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class ScriptEngine {
public:
    // A step that cannot go on; the script fails with this reason.
    struct Failure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // The engine is stopping: every wait ends at once with this.
    struct Stopping {};

    // What a server does between steps: `fd` runs before every wait, may check what has come so
    // far, and names a descriptor to watch (-1: none); `readable` runs when it is. Either may throw
    // Failure, which fails the script.
    struct Idle {
        std::function<int()> fd;
        std::function<void()> readable;
    };

    explicit ScriptEngine(std::chrono::milliseconds stepLimit);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    int Port() const { return port_; }
    int Listener() const { return listener_; }
    std::chrono::milliseconds StepLimit() const { return stepLimit_; }

    // Starts the thread. After a failing step `abandon` runs on it (closing what the server holds,
    // so that a client waiting for it fails at once) and no further step is played.
    void Start(Idle idle, std::function<void()> abandon);
    // Stops the thread; the owner calls it before the state its steps use goes away.
    void Stop();
    // Closes the listening socket: a client that connects now is refused at once.
    void CloseListener();

    // Adds a step; it runs on the thread after every step added before it.
    void Add(std::string what, std::function<void()> action);
    // Changes state that Finished() or WaitUntil() look at, under the engine's lock.
    void Update(const std::function<void()>& change);
    // Reads such state under the lock.
    template <typename Read>
    auto Locked(Read&& read) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return read();
    }
    // Adds to the failure without stopping the script (a step that wants to go on after it).
    void RecordFailure(const std::string& reason);

    // ---- For steps, on the thread
    // Waits until a descriptor reports an event; false when `milliseconds` ran out (-1: no limit).
    bool Poll(std::vector<pollfd>& fds, int milliseconds);
    // Poll within the step limit; throws Failure "no WHAT within N ms" when it runs out.
    void Wait(std::vector<pollfd>& fds, const std::string& what);
    void WaitFor(int fd, short events, const std::string& what);
    // Waits, doing nothing, for the duration.
    void Sleep(std::chrono::milliseconds duration);
    // Waits for the predicate (under the lock) within the limit; false when it ran out.
    bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds limit);
    // Accepts the next connection on a listening socket within the step limit.
    int Accept(int listener, const std::string& what);
    // Sends every byte, waiting while the socket is full; false when the peer closed first.
    bool SendAll(int fd, const char* bytes, size_t length, const std::string& what);

    // ---- Outcome
    // Success once every step was played and `done` (read under the lock) holds; failure with the
    // reasons when the script failed or did not end within the limit. `name` starts a message.
    ::testing::AssertionResult Finished(std::chrono::milliseconds limit, const std::function<bool()>& done,
                                        const std::string& name);
    // The failure that no Finished() reported, or empty.
    std::string UnreportedFailure() const;

private:
    struct Step {
        std::string what;
        std::function<void()> action;
    };

    void Run(Idle idle, std::function<void()> abandon);
    // Waits for a step beyond `next` while watching the idle descriptor; false when stopping.
    bool WaitForStep(Idle& idle, size_t next);

    std::chrono::milliseconds stepLimit_;
    int listener_ = -1;
    int port_ = 0;
    int stopFd_ = -1;   // readable once the engine stops
    int addedFd_ = -1;  // readable after a step was added
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::deque<Step> steps_;  // a step stays in place while later ones are added
    size_t played_ = 0;
    std::string failure_;
    std::string failureReported_;
    std::thread thread_;
};

// Socket helpers of the scripted servers: plain system calls, independent of the stack under test.
namespace script {

// A TCP socket bound to the address (127.0.0.1 when empty) on a free port; listening unless told not to.
int OpenLoopbackSocket(bool listening, const std::string& address = std::string());
int LocalPort(int fd);
void CloseFd(int& fd);
// A blocking connect from `fromAddress` (any loopback address) to 127.0.0.1:port or address:port.
int ConnectFrom(const std::string& fromAddress, const std::string& address, int port);
// Control characters shown as escapes, so that a failure message tells "NLST" from "NLST\r".
std::string Visible(const std::string& text);
// The reason of the last failing system call.
std::string SystemError(const std::string& what);

}  // namespace script
