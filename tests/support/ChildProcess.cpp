/*
 * Runs a program as a child process for a test, feeds its input and gathers what it writes. The
 * constructor makes the pipes, forks and starts a reader thread, plus a writer thread if there is
 * input. The reader runs Collect, which appends to out_ and err_ under mutex_ and signals
 * changed_; Output, Error and WaitForError read under the same mutex. Wait reaps the child and
 * stores status_, after which the process id is no longer used. The destructor kills a child not
 * yet reaped and joins the threads.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// An entry without '=' is its own name, because substr then takes the whole string.
std::string NameOf(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// Starts from the environment of the test and applies the changes: "A=1" replaces or adds A, while
// a bare "A" removes it, since the last loop adds only changes with '='.
std::vector<std::string> Environment(const std::vector<std::string>& changes)
{
    std::vector<std::string> result;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        bool replaced = false;
        for (const std::string& change : changes)
            replaced = replaced || NameOf(change) == NameOf(entry);
        if (!replaced)
            result.push_back(entry);
    }
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos)
            result.push_back(change);
    return result;
}

// The pointers lead into the given strings, which must stay alive and unchanged while the result
// is used. execve needs the null pointer at the end.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Writes `input` to the pipe and closes it; a child that ends first only cuts it short.
void Feed(int fd, const std::string& input)
{
    size_t done = 0;
    while (done < input.size()) {
        const ssize_t written = ::write(fd, input.data() + done, input.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // With SIGPIPE ignored, a child that has closed its input shows up here as a failed write.
        if (written <= 0)
            break;
        done += static_cast<size_t>(written);
    }
    ::close(fd);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, const std::optional<std::string>& input,
                           const ChildLimits& limits)
{
    // All that the child needs is prepared before the fork, because allocating memory between fork
    // and execve is not async-signal-safe.
    const rlimit fileSize {limits.fileSize.value_or(RLIM_INFINITY), limits.fileSize.value_or(RLIM_INFINITY)};
    std::vector<std::string> argumentTexts {program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = Environment(environment);
    std::vector<char*> argv = Pointers(argumentTexts);
    std::vector<char*> envp = Pointers(environmentTexts);

    int in[2] = {-1, -1};
    if (input) {
        // O_CLOEXEC closes the original pipe ends at execve, while the copies made by dup2 stay
        // open. Otherwise the child would hold the write end of its own input and never see it
        // end.
        if (::pipe2(in, O_CLOEXEC) < 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        std::signal(SIGPIPE, SIG_IGN);  // a child that leaves its input unread must not end the test
    }
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) < 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(err, O_CLOEXEC) < 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on. The program must not outlive a crashed test.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals that case.
        if (::getppid() != parent)
            ::_exit(127);
        if (in[0] >= 0)
            ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // An ignored signal stays ignored across execve: the program must meet its own default.
        ::signal(SIGXFSZ, SIG_DFL);
        if (limits.fileSize && ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            ::_exit(127);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid_ < 0) {
        ::close(out[0]);
        ::close(err[0]);
        if (in[0] >= 0) {
            ::close(in[0]);
            ::close(in[1]);
        }
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    // Once the parent has closed its read end, writing to a child that is gone can fail instead of
    // blocking.
    if (in[0] >= 0) {
        ::close(in[0]);
        // A thread of its own is needed because input larger than the pipe blocks until the child
        // reads. It works on a copy, so the caller's string may go away.
        writer_ = std::thread([fd = in[1], bytes = *input] { Feed(fd, bytes); });
    }
    // Collect takes over both read ends and closes them. It sees their end only because the parent
    // has closed its write ends above.
    reader_ = std::thread([this, out = out[0], err = err[0]] { Collect(out, err); });
}

ChildProcess::~ChildProcess()
{
    // The child must be gone before the joins, since the reader runs until the output pipes close.
    if (!status_) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    reader_.join();
    if (writer_.joinable())
        writer_.join();
}

void ChildProcess::Signal(int signal)
{
    // After the child is reaped its id may belong to another process, so no signal is sent then.
    if (!status_)
        ::kill(pid_, signal);
}

// Gives the exit code, or -1 if a signal ended the child. When the limit passes, the child is
// killed and the result is empty, but later calls return the stored -1.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit)
{
    if (status_)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // Its last words may still be in the pipes.
            std::unique_lock<std::mutex> lock(mutex_);
            // The child can be reaped before the reader has taken its last output, so this waits
            // up to ten seconds for closed_.
            changed_.wait_for(lock, std::chrono::seconds(10), [this] { return closed_; });
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            status_ = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ChildProcess::Output() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

std::string ChildProcess::Error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return err_;
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa", at 0 and 2. The part must not
// be empty, because the search moves on by its length.
int ChildProcess::Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

bool ChildProcess::WaitForError(const std::string& text, std::chrono::milliseconds limit, int count)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Closed pipes end the wait early, as no more text can come. The count is then checked again,
    // so an early end without enough matches gives false.
    return changed_.wait_for(lock, limit, [&] { return Occurrences(err_, text) >= count || closed_; }) &&
           Occurrences(err_, text) >= count;
}

void ChildProcess::Collect(int out, int err)
{
    // poll skips entries with a negative descriptor, so setting fd to -1 retires one stream while
    // the other goes on.
    pollfd open[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    while (open[0].fd >= 0 || open[1].fd >= 0) {
        if (::poll(open, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up may come alone, and the read
            // then returns 0 and closes the stream.
            if (open[i].fd < 0 || !open[i].revents)
                continue;
            char block[4096];
            const ssize_t count = ::read(open[i].fd, block, sizeof block);
            if (count < 0 && errno == EINTR)
                continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (count > 0) {
                (i == 0 ? out_ : err_).append(block, static_cast<size_t>(count));
            } else {
                ::close(open[i].fd);
                open[i].fd = -1;
            }
            changed_.notify_all();
        }
    }
    // Something is left to close here only if poll failed and broke the loop.
    for (const pollfd& stream : open)
        if (stream.fd >= 0)
            ::close(stream.fd);
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that a waiter cannot miss the change between testing its condition
    // and going to sleep.
    closed_ = true;
    changed_.notify_all();
}
