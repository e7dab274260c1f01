#include "app/FtpWorker.h"

#include "delivery/session/DeliverySession.h"

#include <QMetaObject>
#include <QTimer>

TFtpWorker::TFtpWorker(std::unique_ptr<TDeliverySession> session, QObject* parent)
    : QObject(parent), session_(std::move(session))
{
    TRemoteEvents events;
    events.connected = [this] { Post([this] { emit Connected(); }); };
    events.status = [this](const std::string& text) {
        Post([this, text = QByteArray::fromStdString(text)] { emit StatusText(text); });
    };
    events.work = [this](int64_t count) { Post([this, count] { emit WorkCount(count); }); };
    session_->SetEvents(std::move(events));
    thread_ = std::thread([this] { Run(); });
}

TFtpWorker::~TFtpWorker()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        destroying_ = true;
    }
    changed_.notify_all();
    thread_.join();
    // Ending the session may still raise events (the connection closed): none may reach this
    // object any more. Calls the thread posted and this thread never ran go with this object.
    session_->SetEvents({});
    session_.reset();
}

bool TFtpWorker::StartJob(ErasedJob job, Failed failed)
{
    if (busy_)
        return false;
    busy_ = true;
    // The end wakes the window's thread at once: the result shows without waiting out a gathering.
    Hand({std::move(job), [this, failed = std::move(failed)](Ending ending, std::exception_ptr failure) {
              Queue(
                  [this, ending = std::move(ending), failed, failure] {
                      busy_ = false;
                      if (failure)
                          failed(failure);
                      else
                          ending();
                  },
                  true);
          }});
    return true;
}

void TFtpWorker::RunAndWait(const std::function<void(TDeliverySession& session)>& job)
{
    bool ended = false;
    std::exception_ptr failure;
    const auto run = [&job](TDeliverySession& session) -> Ending {
        job(session);
        return nullptr;
    };
    Hand({run, [this, &ended, &failure](Ending, std::exception_ptr jobFailure) {
              std::lock_guard<std::mutex> lock(mutex_);
              failure = jobFailure;
              ended = true;
              changed_.notify_all();
          }});
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ended; });
    if (failure)
        std::rethrow_exception(failure);
}

void TFtpWorker::Post(std::function<void()> call)
{
    Queue(std::move(call), false);
}

void TFtpWorker::Queue(std::function<void()> call, bool wakeNow)
{
    bool wake = wakeNow;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outgoing_.push_back(std::move(call));
        wake = wake || !deliveryPending_;
        deliveryPending_ = true;
    }
    if (wake)
        QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void TFtpWorker::Deliver()
{
    std::deque<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.swap(outgoing_);
        // Nothing came since the last delivery: the next call wakes this thread at once.
        if (calls.empty()) {
            deliveryPending_ = false;
            return;
        }
    }
    for (const std::function<void()>& call : calls)
        call();
    // More is likely on its way (a batch reports every file): gather it for a moment instead of
    // waking this thread for each call, which cost more than the calls themselves.
    QTimer::singleShot(kGatherTime, this, [this] { Deliver(); });
}

void TFtpWorker::Ask(std::function<void()> call)
{
    // Shared with the call, which may run after this wait was given up.
    auto answered = std::make_shared<bool>(false);
    Post([this, call = std::move(call), answered] {
        call();
        std::lock_guard<std::mutex> lock(mutex_);
        *answered = true;
        changed_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return *answered || destroying_; });
}

void TFtpWorker::Hand(Pending pending)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = std::make_unique<Pending>(std::move(pending));
    }
    changed_.notify_all();
}

void TFtpWorker::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || destroying_; });
        if (!pending_)
            return;
        const std::unique_ptr<Pending> pending = std::move(pending_);
        lock.unlock();
        Ending ending;
        std::exception_ptr failure;
        try {
            ending = pending->job(*session_);
        } catch (...) {
            failure = std::current_exception();
        }
        pending->ended(std::move(ending), failure);
        lock.lock();
    }
}
