#pragma once

// The delivery journal: an SQLite database of every attempt to deliver a file, and of the claims
// by which deliverers (the window, the service) keep out of each other's way.
//
// Attempts: a row is written as "started" before the upload and completed after it; a delivery
// counts as done only once the caller has the server's confirmation, so a crash leaves a started
// row, never a false success. Claims: before sending, a deliverer claims (server, user, remote
// name) in the same transaction; a live claim of another deliverer makes Begin say HeldElsewhere.
// A claim is dead once its process has ended (same host: the pid is gone or was reused) or its
// heartbeat is older than the claim limit, and the next Begin takes it over and marks its attempt
// "interrupted".
//
// Safe for several processes and connections at once: WAL mode, a busy wait, and short
// transactions that take the write lock at their start. An object serves one thread at a time: a
// history window beside a running delivery opens its own. Every failure throws
// EDeliveryJournalError.

#include "delivery/journal/JournalTypes.h"
#include "delivery/journal/ProcessIdentity.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TSqliteDatabase;
struct sqlite3;

struct TJournalOptions {
    // How long a call waits for a lock that another connection holds.
    int busyTimeoutMs = 10000;
    // A claim whose heartbeat is older than this is dead, wherever its process runs.
    int64_t claimLimitNs = int64_t {15} * 60 * 1000000000;
    // Heartbeat writes no more often than this.
    int64_t heartbeatEveryNs = int64_t {20} * 1000000000;
    // The write-ahead log is folded into the database file (a checkpoint, which syncs both) when
    // the deliverer rests with at least walRestPages in it, and at once when a commit leaves more
    // than walMostPages: not every thousand pages in the middle of a batch.
    int walRestPages = 1000;
    int walMostPages = 8000;
    // For reading the history only: nothing is made or written (a missing file fails), and a
    // deliverer at work is never held up.
    bool readOnly = false;
};

class TDeliveryJournal {
public:
    // The schema version kept in PRAGMA user_version; an older file is brought up to it.
    static constexpr int kSchemaVersion = 1;

    // $XDG_DATA_HOME/remessor/entregas.sqlite, by default ~/.local/share/remessor/entregas.sqlite.
    static std::string DefaultPath();

    // Opens the journal, creating its folder (owner only) and the file (mode 0600) when missing.
    // Refuses a file written by a newer schema, and one that SQLite finds damaged or no database
    // (EDeliveryJournalDamaged).
    explicit TDeliveryJournal(const std::string& path = DefaultPath(), TJournalOptions options = {});
    ~TDeliveryJournal();
    TDeliveryJournal(const TDeliveryJournal&) = delete;
    TDeliveryJournal& operator=(const TDeliveryJournal&) = delete;

    const std::string& Path() const { return path_; }
    // SQLite's text when a statement of this journal met damage in its file (it threw
    // EDeliveryJournalDamaged, and every later one that reads those pages would); empty while none.
    const std::string& Damage() const;

    // Whether the newest successful delivery of the key was of a file with this size and
    // modification time.
    bool DeliveredUnchanged(const TDeliveryKey& key, const TFileStamp& stamp);
    // One transaction: takes the claim (a dead one is taken over), with onlyNew skips a file
    // delivered unchanged, and writes the "started" row, whose id goes to `attemptId`.
    TBeginResult Begin(const TDeliveryKey& key, const std::string& localPath, const TFileStamp& stamp, bool onlyNew,
                       int64_t& attemptId);
    TBeginResult Begin(const TAttemptStart& start, int64_t& attemptId);
    // Shows that the attempt's deliverer is alive; writes at most every heartbeatEveryNs.
    void Heartbeat(int64_t attemptId);
    // One transaction: completes the row (delivered, or failed with the reason) and drops the claim.
    void Finish(int64_t attemptId, bool delivered, const std::string& reply, const std::string& sha256);
    void Finish(const TAttemptEnd& ended);
    // One transaction for Finish of `ended` and Begin of `next`: a batch whose next file follows
    // at once commits once per file. The outcome is committed whatever Begin finds; on a failure
    // neither is.
    TBeginResult FinishThenBegin(const TAttemptEnd& ended, const TAttemptStart& next, int64_t& attemptId);
    // One transaction: an attempt begun and then not sent after all (its batch stopped first)
    // goes, row and claim, as though never begun.
    void Withdraw(int64_t attemptId);

    // The deliverer rests (its batch has ended): a log of walRestPages or more is folded into the
    // database file now. Never throws: a checkpoint that cannot run now runs at a later rest.
    void Rest();

    // The history: rows newest first.
    std::vector<TJournalRow> Rows(const TJournalFilter& filter = {});

private:
    void RegisterContains();
    // The schema version the file holds; throws for a newer one than this program knows.
    int64_t CheckVersion();
    void Migrate();
    bool ClaimAlive(const std::string& host, int64_t pid, int64_t startTicks, int64_t heartbeatNs) const;
    // Removes a dead claim of the key and marks its attempt interrupted; false when a live claim
    // of another deliverer holds it.
    bool ClearDeadClaim(const TDeliveryKey& key);
    // Begin and Finish inside a transaction that the caller commits.
    TBeginResult BeginIn(const TAttemptStart& start, int64_t& attemptId);
    void FinishIn(const TAttemptEnd& ended);
    // A started row whose claim is gone or dead was interrupted.
    TAttemptOutcome StartedOutcome(int64_t attemptId);

    std::string path_;
    TJournalOptions options_;
    TProcessIdentity self_;
    // After each commit of this connection: the log's length, and a checkpoint past walMostPages.
    static int Committed(void* journal, sqlite3* db, const char* name, int pages);
    // A checkpoint that waits for no one.
    void Checkpoint();

    std::unique_ptr<TSqliteDatabase> db_;
    int64_t lastHeartbeatNs_ = 0;
    int walPages_ = 0;
};
