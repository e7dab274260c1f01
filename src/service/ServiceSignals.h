#pragma once

// SIGTERM, SIGINT and SIGHUP for a program that runs unattended. The signals are blocked and taken
// from a signalfd on a thread of their own, so that nothing runs inside a signal handler: that
// thread only sets the flags below and wakes a waiting Wait.
//
// A stop that is not over `grace` after its signal (a server that stalls an upload, so that the
// abandon check is never reached) runs `overdue` on that thread, which ends the process; a second
// stop signal runs it at once.

#include "common/FileDescriptor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <signal.h>
#include <thread>

class TServiceSignals {
public:
    // Blocks SIGTERM, SIGINT and SIGHUP in the calling thread with one system call, no library
    // code that could be hooked or allocate: for the program's very start, before the libraries'
    // initializers, so that a signal that comes while it starts waits for the signal thread
    // instead of ending it.
    static void BlockAtStart();
    // Their default again, for a run that delivers nothing (the history): a stop ends it at once.
    static void UnblockAfterStart();

    // Make it before any other thread starts: threads started later inherit the blocked signals.
    // Throws EIdException when the signals cannot be taken; nothing of it is left then.
    TServiceSignals(std::chrono::milliseconds grace, std::function<void()> overdue);
    ~TServiceSignals();
    TServiceSignals(const TServiceSignals&) = delete;
    TServiceSignals& operator=(const TServiceSignals&) = delete;

    // SIGTERM or SIGINT came.
    bool StopRequested() const { return stop_; }
    // True once after one or more SIGHUP.
    bool TakeReload();
    // Waits until the time has passed, a stop came or a reload is waiting; false on a stop.
    bool Wait(std::chrono::milliseconds time);
    // The work that the stop waited for is over: `overdue` no longer runs.
    void StopDone();

private:
    void Watch();
    void Take(int signal);

    std::chrono::milliseconds grace_;
    std::function<void()> overdue_;
    sigset_t previousMask_ {};
    TFileDescriptor signalFd_;
    TFileDescriptor wakeFd_;  // ends the watch
    std::atomic<bool> stop_ {false};
    std::atomic<bool> stopDone_ {false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reload_ = false;
    std::thread thread_;
};
