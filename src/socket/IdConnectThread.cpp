/*
 * Runs one blocking connect on a worker thread and hands its outcome to the thread that polls for
 * it. The eventfd given to the connect is what cancels it. The atomic flag, stored last, publishes
 * the failure text and number, so the getters read them only once it is set.
 */
#include "socket/IdConnectThread.h"

#include "common/IdException.h"

#include <sys/eventfd.h>
#include <unistd.h>

TIdConnectThread::TIdConnectThread(TIdSocketHandle* target) : target_(target), wake_(::eventfd(0, EFD_CLOEXEC))
{
    if (!wake_.Valid())
        throw EIdConnectException("Cannot start the connect thread.");
}

TIdConnectThread::~TIdConnectThread()
{
    // The worker may still wait on the wake descriptor: it closes (with its holder) only after this.
    StopAndWait();
}

void TIdConnectThread::Start()
{
    worker_ = std::thread(&TIdConnectThread::Execute, this);
}

void TIdConnectThread::StopAndWait()
{
    // Not joinable before Start or after an earlier stop, so the destructor may follow an explicit
    // call.
    if (!worker_.joinable())
        return;
    const uint64_t one = 1;
    // The eventfd's counter holds the signal until read, so it also reaches a worker not yet
    // waiting.
    [[maybe_unused]] const ssize_t written = ::write(wake_.Get(), &one, sizeof one);
    worker_.join();
}

std::string TIdConnectThread::FailureText() const
{
    return finished_.load() ? failureText_ : std::string();
}

int32_t TIdConnectThread::FailureNumber() const
{
    return finished_.load() ? failureNumber_ : 0;
}

void TIdConnectThread::Execute()
{
    // An exception leaving the thread's function would terminate the process.
    try {
        // 10009 and 10038 are what a cancelled connect ends with.
        GlobalStack->CheckCallResult(target_->ConnectToPeerCancellable(Id_PF_INET4, wake_.Get()),
                                     {Id_WSAEBADF, Id_WSAENOTSOCK});
    } catch (const EIdSocketError& failure) {
        failureText_ = failure.what();
        failureNumber_ = failure.ErrorNumber();
    } catch (const std::exception& failure) {
        failureText_ = failure.what();
    }
    finished_ = true;
}
