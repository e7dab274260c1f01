#pragma once

// Real programs run by the tests: to their end with their output collected, or in the background
// until the test stops them.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// Changes to this process's environment for a child: "NAME=value" sets, "NAME" alone removes.
using EnvironmentChanges = std::vector<std::string>;

struct ProgramResult {
    int status = -1;  // the exit status; -1 when the program did not exit by itself in time
    std::string out;
    std::string err;
};

// Runs `argv` with `input` on its standard input until it ends; one that outlives `limit` is killed.
ProgramResult RunProgram(const std::vector<std::string>& argv, const EnvironmentChanges& environment = {},
                         const std::string& input = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(60));

// A program left running, with `input` on its standard input and its output thrown away; stopped
// (SIGTERM, then SIGKILL after a while) and waited for by Stop or the destructor.
class BackgroundProgram {
public:
    BackgroundProgram(const std::vector<std::string>& argv, const EnvironmentChanges& environment = {},
                      const std::string& input = {});
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // True while it runs; reaps it once it has ended.
    bool Running();
    // Waits up to `limit` for it to end by itself; its exit status, or -1.
    int Wait(std::chrono::milliseconds limit);
    void Stop();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};
