#pragma once

// The window's delivery session on a thread of its own, so that the window paints and answers while
// the client waits for the server. One job at a time runs with the session: it receives the session
// and returns its result, or throws; the window's thread then receives that result, or the failure.
// The client's events, the calls a job posts and the job's end queue up for the window's thread and
// reach it in the order in which they happened. The first call after a quiet spell wakes that thread
// at once; while calls keep coming, it takes them every kGatherTime ms, whatever has queued meanwhile
// at one wake-up. A job's end wakes it at once.
//
//     worker.Start([entry](TDeliverySession& session) { return session.Open(entry); },
//                  [this](const TRemoteView& view) { Show(view); },
//                  [this](std::exception_ptr failure) { Report(failure); });

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

class TDeliverySession;

class TFtpWorker : public QObject {
    Q_OBJECT

public:
    // What a job's failure is handed to, on the window's thread.
    using Failed = std::function<void(std::exception_ptr failure)>;

    // Milliseconds the window's thread gathers calls that keep coming before it takes them.
    static constexpr int kGatherTime = 10;

    // Takes the session and starts the thread; from now on only jobs touch the session.
    explicit TFtpWorker(std::unique_ptr<TDeliverySession> session, QObject* parent = nullptr);
    // Waits for the job under way to end (a call it waits for is given up) and ends the thread.
    ~TFtpWorker() override;

    // ---- On the window's thread

    // Runs `job(session)` on the worker thread; then, on this thread, `done(result)` with what it
    // returned (`done()` when it returns nothing), or `failed(failure)` with what it threw. False,
    // with nothing started, while an earlier job has not delivered its end.
    template <typename Job, typename Done>
    bool Start(Job job, Done done, Failed failed);
    // Runs `job` on the worker thread and waits here until it has ended; rethrows its failure.
    // For the short steps of closing, while no job runs.
    void RunAndWait(const std::function<void(TDeliverySession& session)>& job);
    // From Start until its end has been delivered.
    bool Busy() const { return busy_; }
    // Whether jobs are to start no further entry (the window is closing); stays until changed.
    void SetStopRequested(bool value) { stopRequested_ = value; }
    // Whether the file going out is to be abandoned (a cancel); stays until changed.
    void SetAbandonRequested(bool value) { abandonRequested_ = value; }

    // ---- On the worker thread, inside a job

    bool StopRequested() const { return stopRequested_; }
    bool AbandonRequested() const { return abandonRequested_; }
    // Runs `call` on the window's thread, after everything the thread reported before.
    void Post(std::function<void()> call);
    // The same, and waits until `call` has returned (a message box the operator answers). Returns
    // at once, without the call, once the worker is being destroyed.
    void Ask(std::function<void()> call);

signals:
    // The client's events, raised on the window's thread.
    void Connected();
    void StatusText(const QByteArray& text);
    void WorkCount(qint64 count);

private:
    // A job's end with its result, made on the worker thread to run on the window's.
    using Ending = std::function<void()>;
    using ErasedJob = std::function<Ending(TDeliverySession& session)>;

    struct Pending {
        ErasedJob job;
        // Runs on the worker thread right after the job, with its ending or its failure.
        std::function<void(Ending ending, std::exception_ptr failure)> ended;
    };

    bool StartJob(ErasedJob job, Failed failed);
    void Run();
    void Hand(Pending pending);
    // Post; with wakeNow the window's thread takes the calls at once even while it gathers.
    void Queue(std::function<void()> call, bool wakeNow);
    // On the window's thread: runs every call queued so far, and looks again a moment later.
    void Deliver();

    std::unique_ptr<TDeliverySession> session_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<Pending> pending_;
    std::deque<std::function<void()>> outgoing_;
    // A delivery is on its way to the window's thread: a new call need not wake it.
    bool deliveryPending_ = false;
    bool destroying_ = false;
    std::atomic<bool> stopRequested_ = false;
    std::atomic<bool> abandonRequested_ = false;
    bool busy_ = false;
    std::thread thread_;
};

template <typename Job, typename Done>
bool TFtpWorker::Start(Job job, Done done, Failed failed)
{
    using Result = std::invoke_result_t<Job&, TDeliverySession&>;
    return StartJob(
        [job = std::move(job), done = std::move(done)](TDeliverySession& session) mutable -> Ending {
            if constexpr (std::is_void_v<Result>) {
                job(session);
                return done;
            } else {
                return [done, result = job(session)]() mutable { done(std::move(result)); };
            }
        },
        std::move(failed));
}
