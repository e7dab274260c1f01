/*
 * Passes the controller's jobs and requests on to the window's worker, adding the window's own
 * step before each job's end is shown. It keeps only a reference to the worker, which must outlive
 * it. Reports made by Progress post through that same worker.
 */
#include "app/WorkerJobRunner.h"

#include "app/FtpWorker.h"

TWorkerJobRunner::TWorkerJobRunner(TFtpWorker& worker, TWorkerReport::Window progress,
                                   std::function<void()> beforeEnding)
    : worker_(worker), progress_(std::move(progress)), beforeEnding_(std::move(beforeEnding))
{
}

void TWorkerJobRunner::Start(Job job, Failed failed)
{
    // Both endings, good and failed, run the step first, so what the job reported is on display
    // before its result. The step is copied into each callback, which therefore does not depend on
    // this object.
    worker_.Start(
        std::move(job),
        [before = beforeEnding_](const Ending& ending) {
            before();
            ending();
        },
        [before = beforeEnding_, failed = std::move(failed)](std::exception_ptr failure) {
            before();
            failed(failure);
        });
}

void TWorkerJobRunner::RunAndWait(const std::function<void(TDeliverySession& session)>& job)
{
    worker_.RunAndWait(job);
}

void TWorkerJobRunner::SetStopRequested(bool value)
{
    worker_.SetStopRequested(value);
}

bool TWorkerJobRunner::StopRequested() const
{
    return worker_.StopRequested();
}

void TWorkerJobRunner::SetAbandonRequested(bool value)
{
    worker_.SetAbandonRequested(value);
}

bool TWorkerJobRunner::AbandonRequested() const
{
    return worker_.AbandonRequested();
}

void TWorkerJobRunner::Post(std::function<void()> call)
{
    worker_.Post(std::move(call));
}

void TWorkerJobRunner::Ask(std::function<void()> call)
{
    worker_.Ask(std::move(call));
}

std::unique_ptr<TDeliveryReport> TWorkerJobRunner::Progress(TBatchKind kind)
{
    return std::make_unique<TWorkerReport>(worker_, progress_, kind);
}
