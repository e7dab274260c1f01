#pragma once

// How the controller has the delivery session work off the window's thread: a job receives the
// session and returns its result or throws; the window's thread then gets that result, or the
// failure. The window runs jobs on its worker thread, the tests at once.

#include <exception>
#include <functional>
#include <memory>

class TDeliveryReport;
class TDeliverySession;

// What a batch is, for how its progress shows.
enum class TBatchKind {
    Send,            // the operator's send: file counter, a log line per file, a box per failed file
    UnattendedSend,  // a tick's send: the same lines, no box
    Entries,         // delete, download: no counter, no send lines, a box per failed entry
};

class TJobRunner {
public:
    // A job's end with its result, made where the job ran, run on the window's thread.
    using Ending = std::function<void()>;
    using Job = std::function<Ending(TDeliverySession& session)>;
    using Failed = std::function<void(std::exception_ptr failure)>;

    virtual ~TJobRunner() = default;

    // ---- On the window's thread
    // Runs `job`; then, on this thread, the ending it returned, or `failed` with what it threw.
    // One job at a time: the controller starts the next only after the end of the one before.
    virtual void Start(Job job, Failed failed) = 0;
    // Runs `job` and waits for its end; rethrows its failure. For closing, while no job runs.
    virtual void RunAndWait(const std::function<void(TDeliverySession& session)>& job) = 0;
    // Whether jobs are to start no further entry; stays until changed.
    virtual void SetStopRequested(bool value) = 0;
    // Whether the file going out is to be abandoned too (a cancel); stays until changed.
    virtual void SetAbandonRequested(bool value) = 0;

    // ---- Inside a job
    virtual bool StopRequested() const = 0;
    virtual bool AbandonRequested() const = 0;
    // Runs `call` on the window's thread, after everything reported before.
    virtual void Post(std::function<void()> call) = 0;
    // The same, and waits until `call` has returned (a box the operator answers).
    virtual void Ask(std::function<void()> call) = 0;
    // What shows a batch's progress (counter, log lines, bar); null: nothing does.
    virtual std::unique_ptr<TDeliveryReport> Progress(TBatchKind kind) = 0;
};
