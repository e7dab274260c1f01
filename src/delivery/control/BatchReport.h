#pragma once

// The report a batch job gives the delivery core: what shows the progress (the runner's) is told
// everything, and the window's rules sit around it. A failed entry's box holds the batch until
// the operator answers it; a tick's send opens none, nor does a failure that left the client
// disconnected, after which the batch ends with one message of the controller's.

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
    // Files given up because the operation was cancelled (counted in result.failures too).
    int abandoned = 0;
};

// The reason of a file whose upload a cancel gave up.
inline constexpr const char* kUploadCancelled = "Envio cancelado pelo operador.";

class TBatchReport : public TDeliveryReport {
public:
    // The controller's side; each runs on the window's thread.
    struct Hooks {
        std::function<void(const std::string& name, const TFailureText& failure)> entryFailed;
        std::function<void(const std::string& message)> journalSetAside;
        std::function<void(const TFailureText& failure)> journalUnavailable;
    };

    // Made inside the job; `session` is the one it works with, asked whether a failure left it
    // connected.
    TBatchReport(TJobRunner& runner, TBatchKind kind, TDeliverySession& session, Hooks hooks);
    ~TBatchReport() override;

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
    int Abandoned() const { return abandoned_; }

private:
    TJobRunner& runner_;
    TBatchKind kind_;
    TDeliverySession& session_;
    Hooks hooks_;
    std::unique_ptr<TDeliveryReport> progress_;
    std::optional<TFailureText> lostConnection_;
    int abandoned_ = 0;
};
