#pragma once

#include "app/ConsoleReport.h"
#include "app/DisplayChange.h"

#include <functional>
#include <string>

class TFtpWorker;

// An operation's report, made on the worker thread, turned into changes of the window on the
// window's thread in the order they happened: the batch's file counter and log lines (the time, the
// file and what became of it), the bar back to 0 after each entry. A failed entry's message box
// holds the operation until the operator answers it.
class TWorkerReport : public TConsoleReport {
public:
    // What the report changes; each runs on the window's thread.
    struct Window {
        std::function<void(int64_t size)> expectSize;
        std::function<void(const TDisplayChange& change)> show;
        std::function<void(const std::string& reason)> showEntryMessage;
    };

    TWorkerReport(TFtpWorker& worker, Window window);

    void ExpectSize(int64_t size) override;
    void FileStarted(int index, int total, const std::string& name) override;
    void FileSent(const std::string& name) override;
    void FileFailed(const std::string& name, const std::string& reason) override;
    void EntryFailed(const std::string& reason) override;
    void EntryDone() override;
    bool StopRequested() override;

private:
    void Show(const TDisplayChange& change);

    TFtpWorker& worker_;
    Window window_;
};
