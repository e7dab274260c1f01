#include "delivery/control/BatchReport.h"

#include "delivery/rules/RemoteDestination.h"
#include "delivery/session/DeliverySession.h"

TBatchReport::TBatchReport(TJobRunner& runner, TBatchKind kind, TDeliverySession& session, Hooks hooks,
                           std::string folderOnView)
    : runner_(runner), kind_(kind), session_(session), hooks_(std::move(hooks)), folderOnView_(std::move(folderOnView)),
      progress_(runner.Progress(kind))
{
    if (!progress_)
        progress_ = std::make_unique<TDeliveryReport>();
}

TBatchReport::~TBatchReport() = default;

void TBatchReport::FileDestination(const std::string& name, const std::string& remoteName)
{
    remoteName_ = remoteName;
    progress_->FileDestination(name, ShownDestination(folderOnView_, remoteName));
}

void TBatchReport::FileStarted(int index, int total, const std::string& name, int64_t size)
{
    progress_->FileStarted(index, total, name, size);
}

void TBatchReport::FileDone(const std::string& name)
{
    ++delivered_;
    progress_->FileDone(name);
}

void TBatchReport::FileDoneUnrecorded(const std::string& name, const TFailureText& failure)
{
    ++delivered_;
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
    // An entry's failure is told with the others once the batch ends: one box, however many.
    if (kind_ == TBatchKind::Entries)
        return;
    // The batch ends here; the files it did not reach are told in the batch's one message.
    if (!session_.IsConnected()) {
        if (!lostConnection_)
            lostConnection_ = failure;
        return;
    }
    if (delivered_ == 0)
        AskForTheFolder();
}

void TBatchReport::AskForTheFolder()
{
    const std::string folder = RemoteFolderOf(remoteName_);
    if (folderAsked_ || folder.empty())
        return;
    folderAsked_ = true;
    try {
        if (!IsRemoteFolder(session_.Client(), folder).value_or(true))
            missingFolder_ = folder;
    } catch (const std::exception&) {
        // Unknown: the batch goes on, and its next file meets whatever failed here.
    }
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
    return runner_.StopRequested() || !missingFolder_.empty();
}

bool TBatchReport::AbandonRequested()
{
    return runner_.AbandonRequested();
}
