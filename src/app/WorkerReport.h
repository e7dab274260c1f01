#pragma once

#include "app/DisplayChange.h"
#include "delivery/control/JobRunner.h"
#include "delivery/rules/DeliveryReport.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

class TFtpWorker;

// What a download's progress is measured against: the server announces no size, so no percentage
// shows while the byte count does.
inline constexpr int64_t kUnknownTransferSize = INT64_MAX;

// A line of the log that begins with the time: "15:04:12 TEXT".
QString TimedLine(const QString& text);
// The log's line for a file that is not sent as it stands: "15:04:12 NAME ignorado: REASON".
QString IgnoredLogLine(const std::string& name, const std::string& reason);

// The progress of a batch on the window, made on the worker thread inside a job and turned into
// changes of the window on the window's thread in the order they happened: the batch's file counter
// and log lines (the time, the file and what became of it), the bar back to 0 after each entry. The
// rules around it (boxes, the lost connection, the journal) are the controller's (TBatchReport).
class TWorkerReport : public TDeliveryReport {
public:
    // What the report changes; each runs on the window's thread.
    struct Window {
        // A file starts (an entry to delete too, `sending` false): what its progress is measured against.
        std::function<void(const std::string& name, int64_t size, bool sending)> fileStarted;
        // The file's transfer has ended, well or not.
        std::function<void()> fileEnded;
        std::function<void(const TDisplayChange& change)> show;
    };

    TWorkerReport(TFtpWorker& worker, Window window, TBatchKind kind);

    void FileDestination(const std::string& name, const std::string& remoteName) override;
    void FileStarted(int index, int total, const std::string& name, int64_t size) override;
    void FileDone(const std::string& name) override;
    void FileDoneUnrecorded(const std::string& name, const TFailureText& failure) override;
    void FileNotPutAway(const std::string& name, const TFailureText& failure) override;
    void FileFailed(const std::string& name, const TFailureText& failure) override;
    void FileSkipped(const std::string& name, TSkipReason reason) override;
    void FileIgnored(const std::string& name, const std::string& reason) override;
    void LogLine(const std::string& line) override;

private:
    bool Sending() const { return kind_ != TBatchKind::Entries; }
    void Show(const TDisplayChange& change);
    // "enviado" and the like, followed by " para DESTINATION" when the file's is known.
    QString Outcome(const std::string& name, const QString& outcome) const;
    // The change, after the file's transfer has ended.
    void ShowEnded(const TDisplayChange& change);

    TFtpWorker& worker_;
    Window window_;
    TBatchKind kind_;
    // The file of the batch under way and where it goes (FileDestination).
    std::string destinationOf_;
    std::string destination_;
};
