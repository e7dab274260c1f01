#pragma once

// The values the delivery journal stores and gives back.

#include "common/DateTime.h"
#include "delivery/local/LocalFileInfo.h"

#include <cstdint>
#include <optional>
#include <string>

// What a delivery goes to: one remote name of one account on one server.
struct TDeliveryKey {
    std::string server;      // "host:port"
    std::string user;
    std::string remoteName;  // as sent to the server: remote path followed by the file name
};

enum class TAttemptOutcome {
    Started,      // under way, or its process ended before it could say
    Delivered,    // the server confirmed it
    Failed,       // the reason is in `reply`
    Interrupted,  // abandoned on purpose (a cancel, the program ending), or its process ended before
                  // the end: nothing known to have arrived
};

// One attempt to deliver a file.
struct TJournalRow {
    int64_t id = 0;
    std::string server;
    std::string user;
    std::string remoteName;
    std::string localPath;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t startedNs = 0;
    int64_t endedNs = 0;  // 0 while it has not ended
    TAttemptOutcome outcome = TAttemptOutcome::Started;
    std::string reply;    // the server's reply text, or the reason, of a failure
    std::string sha256;   // of the bytes sent, when the whole file went out; else empty
};

// Which rows the history shows; every part is optional.
struct TJournalFilter {
    // Rows whose server, user, remote name, local path or reply holds this text, compared
    // without regard to case; empty: all.
    std::string text;
    // Rows started on this local day (the integer part of a date-time value).
    std::optional<TDateTime> day;
    // At most this many rows, the newest; 0: all.
    int limit = 0;
};

// A file about to be sent, as Begin records it.
struct TAttemptStart {
    TDeliveryKey key;
    std::string localPath;
    TFileStamp stamp;
    bool onlyNew = false;  // skip the file when it was delivered unchanged
};

// What became of an attempt, as Finish records it.
struct TAttemptEnd {
    int64_t attemptId = 0;
    bool delivered = false;
    std::string reply;   // the reason of a failure
    std::string sha256;  // of the bytes sent, when the whole file went out
    bool interrupted = false;  // not delivered because it was abandoned on purpose, not a failure
};

// What Begin found.
enum class TBeginResult {
    Begun,          // claimed and recorded as started: send it
    HeldElsewhere,  // another deliverer that is alive is sending it now: skip it this time
    Unchanged,      // already delivered as it is now (only asked for with only-new): skip it
};
