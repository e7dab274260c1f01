#pragma once

#include <cstdint>
#include <string>

// What a download's progress is measured against: the server announces no size, so no percentage
// shows while the byte count does.
inline constexpr int64_t kUnknownTransferSize = INT64_MAX;

// How an operation of the transfer console tells the window what it is doing. Every call comes from
// the thread that runs the operation; names are bytes as the file system or the server gave them.
class TConsoleReport {
public:
    virtual ~TConsoleReport() = default;

    // The size that the coming transfer's progress is measured against; 0 or less shows none.
    virtual void ExpectSize(int64_t size) = 0;
    // A batch's file `index` (counted from 1) of `total` is about to be sent.
    virtual void FileStarted(int index, int total, const std::string& name) = 0;
    virtual void FileSent(const std::string& name) = 0;
    // A batch's file failed; returns once the operator has seen why.
    virtual void FileFailed(const std::string& name, const std::string& reason) = 0;
    // Another entry of a loop over list entries failed; returns once the operator has seen why.
    virtual void EntryFailed(const std::string& reason) = 0;
    // One entry was sent, skipped or deleted: the progress bar goes back to 0.
    virtual void EntryDone() = 0;
    // True once the window is closing: the entry under way finishes and no further one starts.
    virtual bool StopRequested() = 0;
};
