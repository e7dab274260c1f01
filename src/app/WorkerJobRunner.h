#pragma once

// The controller's jobs on the window's worker thread, with the window's progress display.

#include "app/WorkerReport.h"
#include "delivery/control/JobRunner.h"

#include <functional>

class TFtpWorker;

class TWorkerJobRunner : public TJobRunner {
public:
    // `beforeEnding` runs on the window's thread before each job's end is shown (the display
    // catches up with what the job reported).
    TWorkerJobRunner(TFtpWorker& worker, TWorkerReport::Window progress, std::function<void()> beforeEnding);

    void Start(Job job, Failed failed) override;
    void RunAndWait(const std::function<void(TDeliverySession& session)>& job) override;
    void SetStopRequested(bool value) override;
    bool StopRequested() const override;
    void SetAbandonRequested(bool value) override;
    bool AbandonRequested() const override;
    void Post(std::function<void()> call) override;
    void Ask(std::function<void()> call) override;
    std::unique_ptr<TDeliveryReport> Progress(TBatchKind kind) override;

private:
    TFtpWorker& worker_;
    TWorkerReport::Window progress_;
    std::function<void()> beforeEnding_;
};
