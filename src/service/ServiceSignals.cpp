#include "service/ServiceSignals.h"

#include "common/IdException.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <utility>

namespace {

sigset_t ServiceSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

[[noreturn]] void ThrowSystemError(const char* call)
{
    throw EIdException(std::string(call) + ": " + std::strerror(errno));
}

}  // namespace

TServiceSignals::TServiceSignals(std::chrono::milliseconds grace, std::function<void()> overdue)
    : grace_(grace), overdue_(std::move(overdue))
{
    const sigset_t set = ServiceSignalSet();
    if (pthread_sigmask(SIG_BLOCK, &set, &previousMask_) != 0)
        ThrowSystemError("pthread_sigmask");
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || wakeFd_ < 0) {
        const int error = errno;
        if (signalFd_ >= 0)
            ::close(signalFd_);
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        errno = error;
        ThrowSystemError("signalfd");
    }
    thread_ = std::thread([this] { Watch(); });
}

TServiceSignals::~TServiceSignals()
{
    const uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(signalFd_);
    ::close(wakeFd_);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

bool TServiceSignals::TakeReload()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(reload_, false);
}

bool TServiceSignals::Wait(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, time, [this] { return stop_ || reload_; });
    return !stop_;
}

void TServiceSignals::StopDone()
{
    stopDone_ = true;
}

void TServiceSignals::Take(int signal)
{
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
        int timeout = -1;
        if (stop_) {
            const auto left = overdueAt - std::chrono::steady_clock::now();
            timeout = static_cast<int>(
                std::max<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count(), 0));
        }
        pollfd waits[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(waits, 2, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || waits[1].revents)
            return;
        if (ready == 0) {
            if (!stopDone_ && overdue_)
                overdue_();
            return;
        }
        signalfd_siginfo info {};
        if (::read(signalFd_, &info, sizeof info) != sizeof info)
            continue;
        const int signal = static_cast<int>(info.ssi_signo);
        if (signal != SIGHUP && stop_)
            overdueAt = std::chrono::steady_clock::now();  // asked twice: end now
        else if (signal != SIGHUP)
            overdueAt = std::chrono::steady_clock::now() + grace_;
        Take(signal);
    }
}
