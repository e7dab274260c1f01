#pragma once

// What the delivery tests share: a report that records what the core told, and file times.

#include "delivery/failure/OperatorText.h"
#include "delivery/rules/DeliveryRound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

// Every report as one line: "started 1/2 a.xml 5", "done a.xml", "done unrecorded a.xml: REASON (ORIGINAL)",
// "failed a.xml: REASON (ORIGINAL)", "not put away a.xml: REASON (ORIGINAL)", "skipped a.xml: unchanged", "ignored a.xml: REASON",
// "log 2 Arquivo(s) Enviado(s)", "round failed: REASON (ORIGINAL)", "journal set aside: MESSAGE",
// "journal unavailable: REASON (ORIGINAL)".
class RecordingReport : public TRoundReport {
public:
    void FileStarted(int index, int total, const std::string& name, int64_t size) override
    {
        Add("started " + std::to_string(index) + "/" + std::to_string(total) + " " + name + " " + std::to_string(size));
    }
    void FileDone(const std::string& name) override { Add("done " + name); }
    void FileDoneUnrecorded(const std::string& name, const TFailureText& failure) override
    {
        Add("done unrecorded " + name + ": " + ReasonLine(failure));
    }
    void FileNotPutAway(const std::string& name, const TFailureText& failure) override
    {
        Add("not put away " + name + ": " + ReasonLine(failure));
    }
    void FileFailed(const std::string& name, const TFailureText& failure) override
    {
        Add("failed " + name + ": " + ReasonLine(failure));
    }
    void FileSkipped(const std::string& name, TSkipReason reason) override
    {
        static const char* const kReasons[] = {"not stable", "unchanged", "held elsewhere"};
        Add("skipped " + name + ": " + kReasons[static_cast<int>(reason)]);
    }
    void FileIgnored(const std::string& name, const std::string& reason) override
    {
        Add("ignored " + name + ": " + reason);
    }
    void LogLine(const std::string& line) override { Add("log " + line); }
    void JournalSetAside(const std::string& message) override { Add("journal set aside: " + message); }
    void JournalUnavailable(const TFailureText& failure) override
    {
        Add("journal unavailable: " + ReasonLine(failure));
    }
    void RoundFailed(const TFailureText& failure) override { Add("round failed: " + ReasonLine(failure)); }
    bool StopRequested() override { return stop_ || (stopAfter_ >= 0 && Count("done ") >= stopAfter_); }

    // Asks to stop once this many files were done.
    void StopAfter(int done) { stopAfter_ = done; }
    // Asks to stop now (from any thread).
    void Stop() { stop_ = true; }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Takes the lines recorded so far.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(lines_, {});
    }
    int Count(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int count = 0;
        for (const std::string& line : lines_)
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

private:
    void Add(std::string line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    int stopAfter_ = -1;
    std::atomic<bool> stop_ {false};
};

// Sets a file's modification time to `secondsAgo` before now.
inline void SetModifiedAgo(const std::string& path, int secondsAgo)
{
    const timespec now = {std::time(nullptr) - secondsAgo, 0};
    const timespec times[2] = {now, now};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}
