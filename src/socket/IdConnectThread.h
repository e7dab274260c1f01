#pragma once

// A connect on a worker thread, for connects with a time limit. The worker's connect can be
// cancelled, and its socket is released only after the worker has ended: on Linux closing a
// descriptor neither wakes a connect blocked on it nor keeps its number from being reused.

#include "common/FileDescriptor.h"
#include "socket/IdSocketHandle.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class TIdConnectThread {
public:
    explicit TIdConnectThread(TIdSocketHandle* target);
    // Cancels and joins a worker that is still running.
    ~TIdConnectThread();
    TIdConnectThread(const TIdConnectThread&) = delete;
    TIdConnectThread& operator=(const TIdConnectThread&) = delete;

    void Start();
    // The worker's stop flag: set once its connect has ended, whatever the outcome.
    bool Finished() const { return finished_.load(); }
    // Wakes a connect still under way (it then ends with a tolerated failure) and waits for the end.
    void StopAndWait();
    // The failure's message; empty after a successful or cancelled connect.
    std::string FailureText() const;
    // The failure's Windows Sockets number; 0 when it was no socket error, or there was none.
    int32_t FailureNumber() const;

private:
    void Execute();

    TIdSocketHandle* target_;
    TFileDescriptor wake_;
    std::thread worker_;
    std::atomic<bool> finished_ {false};
    std::string failureText_;  // written by the worker before `finished_`, as is the number
    int32_t failureNumber_ = 0;
};
