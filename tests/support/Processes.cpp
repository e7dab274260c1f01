/*
 * Forks programs with chosen standard descriptors and a changed copy of the environment.
 * RunProgram polls both output pipes until they close or the limit passes, while BackgroundProgram
 * keeps the pid and reaps it through Running. In both cases a detached thread feeds the input, and
 * the child leads its own process group, so that signals sent to the negative pid also reach the
 * children it leaves in that group. A program that cannot be executed shows up as exit status 127.
 */
#include "support/Processes.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<std::string> ChangedEnvironment(const EnvironmentChanges& changes)
{
    std::vector<std::string> result;
    for (char** variable = environ; *variable; ++variable)
        result.emplace_back(*variable);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        // Matching up to the equals sign keeps longer names: a change of "HOME=/x" drops
        // "HOME=/root" but leaves "HOMEDIR=/y". A bare name has no equals sign, so substr above
        // takes it whole and nothing is added back.
        std::erase_if(result, [&name](const std::string& entry) {
            return entry.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (change.find('=') != std::string::npos)
            result.push_back(change);
    }
    return result;
}

// The pointers refer into `texts`, which must outlive them unchanged; the closing null is what
// exec needs to find the end.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the child with the three given descriptors as its standard ones (-1: /dev/null).
pid_t Spawn(const std::vector<std::string>& argv, const EnvironmentChanges& changes, int in, int out, int err)
{
    // Everything that allocates happens before the fork: another thread may hold the heap lock at
    // that moment, and in the child nobody would ever release it.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = ChangedEnvironment(changes);
    std::vector<char*> argumentPointers = Pointers(arguments);
    std::vector<char*> environmentPointers = Pointers(environment);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // dup2 clears close-on-exec on its copies, so the program keeps its three standard
        // descriptors while the original pipe ends vanish at exec.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(in >= 0 ? in : null, STDIN_FILENO);
        ::dup2(out >= 0 ? out : null, STDOUT_FILENO);
        ::dup2(err >= 0 ? err : null, STDERR_FILENO);
        ::setpgid(0, 0);
        ::execvpe(argumentPointers[0], argumentPointers.data(), environmentPointers.data());
        ::_exit(127);
    }
    return pid;
}

int ExitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes the input in the background of the collecting loop: a child may read it slowly.
void FeedAndClose(int fd, std::string input)
{
    // The thread owns both the descriptor and its copy of the input, so the caller may return
    // first. Closing the descriptor is what gives the child its end of input.
    std::thread([fd, input = std::move(input)] {
        size_t done = 0;
        while (done < input.size()) {
            const ssize_t written = ::write(fd, input.data() + done, input.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            // A child that stops reading makes the write fail with EPIPE, SIGPIPE being ignored;
            // the rest of the input is then dropped.
            if (written <= 0)
                break;
            done += static_cast<size_t>(written);
        }
        ::close(fd);
    }).detach();
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                         const std::string& input, std::chrono::milliseconds limit)
{
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) < 0 || ::pipe2(out, O_CLOEXEC) < 0 || ::pipe2(err, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe failed");
    // The feeding thread may write to a child that has already gone, which would otherwise kill
    // the test process.
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = Spawn(argv, environment, in[0], out[1], err[1]);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    FeedAndClose(in[1], input);

    ProgramResult result;
    std::vector<pollfd> open {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[] = {&result.out, &result.err};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    // A pipe reports its end once no process holds its write end, so a grandchild that inherited
    // it keeps this loop going too.
    while (open[0].fd >= 0 || open[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(open.data(), open.size(), static_cast<int>(left.count())) == 0) {
            ::kill(-pid, SIGKILL);
            killed = true;
            break;
        }
        for (size_t i = 0; i < open.size(); ++i) {
            // Any event leads to a read, including a hang-up without data, as that is how the end
            // is noticed.
            if (open[i].fd < 0 || open[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t length = ::read(open[i].fd, buffer, sizeof buffer);
            if (length > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(length));
            } else if (length == 0 || errno != EINTR) {
                ::close(open[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone.
                open[i].fd = -1;
            }
        }
    }
    for (const pollfd& entry : open)
        if (entry.fd >= 0)
            ::close(entry.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::signal(SIGPIPE, previous);
    // A program killed at the limit reports -1, but the output collected until then is still
    // returned.
    result.status = killed ? -1 : ExitStatus(status);
    return result;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                                     const std::string& input)
{
    int in[2];
    if (::pipe2(in, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe failed");
    std::signal(SIGPIPE, SIG_IGN);
    pid_ = Spawn(argv, environment, in[0], -1, -1);
    ::close(in[0]);
    FeedAndClose(in[1], input);
}

BackgroundProgram::~BackgroundProgram()
{
    Stop();
}

bool BackgroundProgram::Running()
{
    if (pid_ < 0)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = ExitStatus(status);
        // Once reaped, the pid may be reused by the system; forgetting it keeps later calls from
        // signalling or waiting for a stranger.
        pid_ = -1;
        return false;
    }
    return true;
}

int BackgroundProgram::Wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asks once more, so a program that ended during the last sleep still yields its status.
    return Running() ? -1 : status_;
}

void BackgroundProgram::Stop()
{
    if (!Running())
        return;
    ::kill(-pid_, SIGTERM);
    // Wait also gives -1 for a program that SIGTERM ended. In that case Running has already reset
    // pid_, so a pid still set means that it outlived the five seconds.
    if (Wait(std::chrono::seconds(5)) == -1 && pid_ >= 0) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}
