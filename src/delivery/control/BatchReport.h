#pragma once

// The report a batch job gives the delivery core: what shows the progress (the runner's) is told
// everything, and the window's rules sit around it. A failed entry's box (delete, download) holds
// the batch until the operator answers it; a send batch opens none while it runs: the controller
// tells its failures in one message at its end. A send batch stops for a reason that will not
// change: a failure that left the client disconnected, or, while none of its files went, a
// destination folder that the server does not have.

#include "delivery/control/JobRunner.h"
#include "delivery/rules/DeliveryCore.h"
#include "delivery/rules/DeliveryReport.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// What a send batch comes back to the controller with.
struct TBatchOutcome {
    TBatchResult result;
    // The failure after which the client was no longer connected; none when there was none.
    std::optional<TFailureText> lostConnection;
    // The remote folder, as the upload named it, that the server does not have, for which the
    // batch stopped; empty when it did not.
    std::string missingFolder;
    // What the batch left out and why (LeftOutLine); empty: nothing.
    std::string leftOut;
    // Files given up because the operation was cancelled (counted in result.failures too).
    int abandoned = 0;
};

// The reason of a file whose upload a cancel gave up.
inline constexpr const char* kUploadCancelled = "Envio cancelado pelo operador.";

class TBatchReport : public TDeliveryReport {
public:
    // The controller's side; each runs on the window's thread.
    struct Hooks {
        std::function<void(const std::string& message)> journalSetAside;
        std::function<void(const TFailureText& failure)> journalUnavailable;
    };

    // Made inside the job; `session` is the one it works with, asked whether a failure left it
    // connected.
    // `folderOnView`: the remote folder on view as the batch starts, under which the log names a
    // file's relative destination.
    TBatchReport(TJobRunner& runner, TBatchKind kind, TDeliverySession& session, Hooks hooks,
                 std::string folderOnView = {});
    ~TBatchReport() override;

    void FileDestination(const std::string& name, const std::string& remoteName) override;
    void FileStarted(int index, int total, const std::string& name, int64_t size) override;
    void FileDone(const std::string& name) override;
    void FileDoneUnrecorded(const std::string& name, const TFailureText& failure) override;
    void FileFailed(const std::string& name, const TFailureText& failure) override;
    void FileSkipped(const std::string& name, TSkipReason reason) override;
    void FileIgnored(const std::string& name, const std::string& reason) override;
    void LogLine(const std::string& line) override;
    void JournalSetAside(const std::string& message) override;
    void JournalUnavailable(const TFailureText& failure) override;
    bool StopRequested() override;
    bool AbandonRequested() override;
    std::string AbandonReason() override { return kUploadCancelled; }

    const std::optional<TFailureText>& LostConnection() const { return lostConnection_; }
    const std::string& MissingFolder() const { return missingFolder_; }
    int Abandoned() const { return abandoned_; }

private:
    TJobRunner& runner_;
    TBatchKind kind_;
    TDeliverySession& session_;
    Hooks hooks_;
    std::string folderOnView_;
    std::unique_ptr<TDeliveryReport> progress_;
    std::optional<TFailureText> lostConnection_;
    // The file under way's remote name as sent (FileDestination).
    std::string remoteName_;
    int delivered_ = 0;
    // The destination folder was asked about once already.
    bool folderAsked_ = false;
    std::string missingFolder_;

    // After a send's failure while none of its files went: whether its folder is missing.
    void AskForTheFolder();
    int abandoned_ = 0;
};
