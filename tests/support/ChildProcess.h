#pragma once

// A program of the build run as a process of its own, as operators and systemd run it: its
// standard output and error collected on a thread while it runs, signals sent to it, its exit
// awaited within a limit. The destructor kills (SIGKILL) and reaps a process still running.
//
//     ChildProcess service(REMESSOR_BIN_DIR "/remessor-service", {"--once"}, {"XDG_DATA_HOME=" + data});
//     ASSERT_TRUE(service.WaitForError("rodada encerrada", 60s));
//     service.Signal(SIGTERM);
//     EXPECT_EQ(service.Wait(20s), 0);

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What the program starts under besides its environment, as a shell would set it up.
struct ChildLimits {
    // A file-size limit in bytes (ulimit -f): writing past it raises SIGXFSZ.
    std::optional<uint64_t> fileSize;
};

class ChildProcess {
public:
    // Starts the program with the arguments, in the test's environment with each "NAME=VALUE" of
    // `environment` set (and each bare "NAME" removed). With `input`, its standard input is a pipe
    // that gets those bytes and then its end; else it shares the test's. It starts with SIGXFSZ
    // taken as the system does by default, whatever the test does with it. Throws
    // std::runtime_error when it cannot start.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {},
                 const std::optional<std::string>& input = std::nullopt, const ChildLimits& limits = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal);
    // The exit status once the process has ended within the limit (and its output is all read);
    // -1 when a signal ended it; nothing when the limit passed (the process is then killed).
    std::optional<int> Wait(std::chrono::milliseconds limit);
    // Everything written so far.
    std::string Output() const;
    std::string Error() const;
    // Waits until standard error holds `text` at least `count` times; false when the limit passed
    // or the process closed its standard error first.
    bool WaitForError(const std::string& text, std::chrono::milliseconds limit, int count = 1);

private:
    void Collect(int out, int err);
    static int Occurrences(const std::string& text, const std::string& part);

    pid_t pid_ = -1;
    std::optional<int> status_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;
    std::string err_;
    bool closed_ = false;
    std::thread reader_;
    std::thread writer_;
};
