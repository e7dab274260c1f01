/*
 * Takes stop and reload signals on a dedicated thread and turns them into flags that the working
 * thread polls or waits on. The constructor blocks the signals, opens a signalfd and an eventfd
 * and starts Watch, which sleeps in poll on both. A signal passes through Take, which sets a flag
 * under the mutex and wakes Wait; the eventfd serves only to let the destructor end the thread.
 * Watch alone keeps the deadline after a stop.
 */
#include "service/ServiceSignals.h"

#include "common/IdException.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kServiceSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t ServiceSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kServiceSignals)
        sigaddset(&set, signal);
    return set;
}

// The kernel's own form of the set, worked out as the program is compiled: one bit per signal, the
// first signal in the lowest.
constexpr uint64_t KernelMask()
{
    // SIGHUP is 1, SIGINT 2 and SIGTERM 15, so bits 0, 1 and 14 are set and the mask is 0x4003.
    uint64_t mask = 0;
    for (const int signal : kServiceSignals)
        mask |= uint64_t {1} << (signal - 1);
    return mask;
}

[[noreturn]] void ThrowSystemError(const char* call)
{
    throw EIdException(std::string(call) + ": " + std::strerror(errno));
}

}  // namespace

// Runs before a sanitizer's runtime has started, so nothing in it may be instrumented.
[[gnu::no_sanitize_address, gnu::no_sanitize_undefined]] void TServiceSignals::BlockAtStart()
{
    static constexpr uint64_t kMask = KernelMask();
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &kMask, nullptr, sizeof kMask);
}

void TServiceSignals::UnblockAfterStart()
{
    const sigset_t set = ServiceSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TServiceSignals::TServiceSignals(std::chrono::milliseconds grace, std::function<void()> overdue)
    : grace_(grace), overdue_(std::move(overdue))
{
    const sigset_t set = ServiceSignalSet();
    if (pthread_sigmask(SIG_BLOCK, &set, &previousMask_) != 0)
        ThrowSystemError("pthread_sigmask");
    // A constructor that throws gets no destructor call, so the signal mask must be put back by
    // hand here.
    try {
        signalFd_.Reset(::signalfd(-1, &set, SFD_CLOEXEC));
        if (!signalFd_.Valid())
            ThrowSystemError("signalfd");
        wakeFd_.Reset(::eventfd(0, EFD_CLOEXEC));
        if (!wakeFd_.Valid())
            ThrowSystemError("eventfd");
        // Started last, because Watch uses both descriptors and inherits the blocked signals from
        // this thread.
        thread_ = std::thread([this] { Watch(); });
    } catch (...) {
        // The descriptors close with their holders.
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw;
    }
}

TServiceSignals::~TServiceSignals()
{
    // Any nonzero count makes the eventfd readable and ends Watch. The join must come before the
    // descriptors close and before the old mask returns.
    const uint64_t one = 1;
    while (::write(wakeFd_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

bool TServiceSignals::TakeReload()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Reads and clears under one lock, so a SIGHUP recorded after this call is kept for the next
    // one.
    return std::exchange(reload_, false);
}

bool TServiceSignals::Wait(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The reload flag is not cleared here: until TakeReload is called, further waits return at
    // once.
    changed_.wait_for(lock, time, [this] { return stop_ || reload_; });
    return !stop_;
}

void TServiceSignals::StopDone()
{
    stopDone_ = true;
}

void TServiceSignals::Take(int signal)
{
    // The flags change under the mutex so that Wait cannot check them, miss the notification and
    // then sleep on.
    std::lock_guard<std::mutex> lock(mutex_);
    if (signal == SIGHUP)
        reload_ = true;
    else
        stop_ = true;
    changed_.notify_all();
}

void TServiceSignals::Watch()
{
    std::chrono::steady_clock::time_point overdueAt {};
    for (;;) {
        // Without a stop, poll waits with no limit.
        int timeout = -1;
        if (stop_) {
            // A deadline already passed is raised to 0, because a negative timeout would make poll
            // wait forever: 5 ms overdue gives 0, not -5.
            const auto left = overdueAt - std::chrono::steady_clock::now();
            timeout = static_cast<int>(
                std::max<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count(), 0));
        }
        pollfd waits[2] = {{signalFd_.Get(), POLLIN, 0}, {wakeFd_.Get(), POLLIN, 0}};
        const int ready = ::poll(waits, 2, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || waits[1].revents)
            return;
        // Only a timeout gives 0, so a stop is pending and its deadline has passed.
        if (ready == 0) {
            if (!stopDone_ && overdue_)
                overdue_();
            return;
        }
        signalfd_siginfo info {};
        if (::read(signalFd_.Get(), &info, sizeof info) != sizeof info)
            continue;
        const int signal = static_cast<int>(info.ssi_signo);
        // Decided before Take sets stop_, or the first stop would count as the second. With a
        // grace of 10 s, SIGTERM at 0 s sets the deadline to 10 s; SIGINT at 3 s moves it to 3 s,
        // and the next poll gets a timeout of 0.
        if (signal != SIGHUP && stop_)
            overdueAt = std::chrono::steady_clock::now();  // asked twice: end now
        else if (signal != SIGHUP)
            overdueAt = std::chrono::steady_clock::now() + grace_;
        Take(signal);
    }
}
