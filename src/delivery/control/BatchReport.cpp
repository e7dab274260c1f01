#include "delivery/control/BatchReport.h"

#include "delivery/session/DeliverySession.h"

TBatchReport::TBatchReport(TJobRunner& runner, TBatchKind kind, TDeliverySession& session, Hooks hooks)
    : runner_(runner), kind_(kind), session_(session), hooks_(std::move(hooks)), progress_(runner.Progress(kind))
{
    if (!progress_)
        progress_ = std::make_unique<TDeliveryReport>();
}

TBatchReport::~TBatchReport() = default;

void TBatchReport::FileStarted(int index, int total, const std::string& name, int64_t size)
{
    progress_->FileStarted(index, total, name, size);
}

void TBatchReport::FileDone(const std::string& name)
{
    progress_->FileDone(name);
}

void TBatchReport::FileDoneUnrecorded(const std::string& name, const TFailureText& failure)
{
    progress_->FileDoneUnrecorded(name, failure);
}

void TBatchReport::FileFailed(const std::string& name, const TFailureText& failure)
{
    progress_->FileFailed(name, failure);
    // The operator asked for it: the log says so, and no box.
    if (runner_.AbandonRequested()) {
        ++abandoned_;
        return;
    }
    if (kind_ != TBatchKind::Entries) {
        // The batch ends here; the files it did not reach are told in one message, not a box each.
        if (!session_.IsConnected()) {
            if (!lostConnection_)
                lostConnection_ = failure;
            return;
        }
        if (kind_ == TBatchKind::UnattendedSend)
            return;
    }
    runner_.Ask([entryFailed = hooks_.entryFailed, name, failure] { entryFailed(name, failure); });
}

void TBatchReport::FileSkipped(const std::string& name, TSkipReason reason)
{
    progress_->FileSkipped(name, reason);
}

void TBatchReport::FileIgnored(const std::string& name, const std::string& reason)
{
    progress_->FileIgnored(name, reason);
}

void TBatchReport::LogLine(const std::string& line)
{
    progress_->LogLine(line);
}

void TBatchReport::JournalSetAside(const std::string& message)
{
    runner_.Post([journalSetAside = hooks_.journalSetAside, message] { journalSetAside(message); });
}

void TBatchReport::JournalUnavailable(const TFailureText& failure)
{
    runner_.Post([journalUnavailable = hooks_.journalUnavailable, failure] { journalUnavailable(failure); });
}

bool TBatchReport::StopRequested()
{
    return runner_.StopRequested();
}

bool TBatchReport::AbandonRequested()
{
    return runner_.AbandonRequested();
}
