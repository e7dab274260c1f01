#pragma once

#include "app/DisplayChange.h"
#include "delivery/rules/DeliveryCore.h"
#include "delivery/rules/DeliveryReport.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

class TDeliverySession;
class TFtpWorker;

// What a download's progress is measured against: the server announces no size, so no percentage
// shows while the byte count does.
inline constexpr int64_t kUnknownTransferSize = INT64_MAX;

// What a send batch comes back to the window with.
struct TWindowBatch {
    TBatchResult result;
    // The failure after which the client was no longer connected; none when there was none.
    std::optional<TFailureText> lostConnection;
};

// A line of the log that begins with the time: "15:04:12 TEXT".
QString TimedLine(const QString& text);
// The log's line for a file that is not sent as it stands: "15:04:12 NAME ignorado: REASON".
QString IgnoredLogLine(const std::string& name, const std::string& reason);

// The delivery core's report, made on the worker thread inside a job, turned into changes of the
// window on the window's thread in the order they happened: the batch's file counter and log lines
// (the time, the file and what became of it), the bar back to 0 after each entry, what the journal
// rule tells. A failed entry's message box holds the operation until the operator answers it. An unattended batch (a timer
// tick) opens no box; nor does a failure that left the client disconnected, after which the batch
// ends with one message of the caller's.
class TWorkerReport : public TDeliveryReport {
public:
    enum class TKind { Send, UnattendedSend, Delete };

    // What the report changes; each runs on the window's thread.
    struct Window {
        std::function<void(int64_t size)> expectSize;
        std::function<void(const TDisplayChange& change)> show;
        std::function<void(const std::string& name, const TFailureText& failure)> showEntryMessage;
        std::function<void(const std::string& message)> journalSetAside;
        std::function<void(const TFailureText& failure)> journalUnavailable;
    };

    // `session` is the one the job works with, asked whether a failure left it connected.
    TWorkerReport(TFtpWorker& worker, Window window, TKind kind, TDeliverySession& session);

    void FileStarted(int index, int total, const std::string& name, int64_t size) override;
    void FileDone(const std::string& name) override;
    void FileDoneUnrecorded(const std::string& name, const TFailureText& failure) override;
    void FileNotPutAway(const std::string& name, const TFailureText& failure) override;
    void FileFailed(const std::string& name, const TFailureText& failure) override;
    void FileSkipped(const std::string& name, TSkipReason reason) override;
    void FileIgnored(const std::string& name, const std::string& reason) override;
    void LogLine(const std::string& line) override;
    void JournalSetAside(const std::string& message) override;
    void JournalUnavailable(const TFailureText& failure) override;
    bool StopRequested() override;

    // The failure after which the client was no longer connected; none when there was none.
    const std::optional<TFailureText>& LostConnection() const { return lostConnection_; }

private:
    bool Sending() const { return kind_ != TKind::Delete; }
    void Show(const TDisplayChange& change);

    TFtpWorker& worker_;
    Window window_;
    TKind kind_;
    TDeliverySession& session_;
    std::optional<TFailureText> lostConnection_;
};
