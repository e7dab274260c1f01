/*
 * Keeps a SQLite record of delivery attempts, together with claims that stop two deliverers from
 * sending the same file at once. An attempt opens with Begin, which writes the attempt and its
 * claim together, stays alive through Heartbeat, and closes with Finish or Withdraw, which release
 * the claim. The claim carries this process's identity and token, so later steps touch only claims
 * of its own. Rows reads the history and judges unfinished attempts by their claims. Commits
 * report the length of the write-ahead log, and Rest or an overlong log triggers the checkpoint
 * that shortens the work left in it.
 */
#include "delivery/journal/DeliveryJournal.h"

#include "common/IdException.h"
#include "common/TextFolding.h"
#include "common/UserFolders.h"
#include "delivery/journal/SqliteDatabase.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Indexed by the value of TAttemptOutcome, so the order must follow the enum. The names are stored
// in the database and repeated in the SQL below; changing one would orphan the rows already
// written.
const char* const kOutcomeNames[] = {"started", "delivered", "failed", "interrupted"};

std::string OutcomeName(TAttemptOutcome outcome)
{
    return kOutcomeNames[static_cast<int>(outcome)];
}

// An unknown name reads as Started. Rows then checks such a row against the claims, so without a
// live claim it is shown as interrupted.
TAttemptOutcome OutcomeFromName(const std::string& name)
{
    for (int i = 0; i < 4; ++i)
        if (name == kOutcomeNames[i])
            return static_cast<TAttemptOutcome>(i);
    return TAttemptOutcome::Started;
}

// Creates every missing folder of the path, owner only (as the base directory rules ask).
void CreateFolders(const std::string& file)
{
    // The search starts at 1 to skip the root slash, and what follows the last slash is the file
    // itself and is not created: "/home/a/j.sqlite" makes "/home" and "/home/a". A folder that
    // exists already, perhaps made by another process a moment ago, is no error.
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
        const std::string folder = file.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw EDeliveryJournalError("mkdir " + folder + ": " + std::strerror(errno), errno);
    }
}

// The file is made before SQLite opens it, so that it (and the WAL files, which take its mode)
// is readable by its owner only.
void CreatePrivateFile(const std::string& path)
{
    // Without O_TRUNC an existing journal keeps its content. The mode counts only when the file is
    // created, so an older file keeps the one it has.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EDeliveryJournalError("open " + path + ": " + std::strerror(errno), errno);
    ::close(fd);
}

// remessor_contains(text, part): whether text holds part, compared without regard to case.
void Contains(sqlite3_context* context, int, sqlite3_value** values)
{
    // The text is fetched before its byte count, because the fetch may convert the value to UTF-8
    // and change its length. NULL counts as an empty text.
    const auto bytes = [](sqlite3_value* value) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return text ? std::string(text, static_cast<size_t>(sqlite3_value_bytes(value))) : std::string();
    };
    const std::u32string text = FoldedCharacters(bytes(values[0]));
    const std::u32string part = FoldedCharacters(bytes(values[1]));
    sqlite3_result_int(context, std::search(text.begin(), text.end(), part.begin(), part.end()) != text.end());
}

// Local midnight of the day of a date-time value, in nanoseconds since 1970.
int64_t LocalMidnightNs(TDateTime day, int addDays)
{
    int year = 0, month = 0, dayOfMonth = 0;
    DecodeDate(day, year, month, dayOfMonth);
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    // May run past the end of the month; mktime carries it over, so 31 January plus one day
    // becomes 1 February.
    local.tm_mday = dayOfMonth + addDays;
    // Leaves it to the time zone rules whether summer time applied on that day.
    local.tm_isdst = -1;
    const int64_t seconds = std::mktime(&local);
    // Days outside what nanoseconds since 1970 can hold (years before 1678 or after 2261) match nothing.
    constexpr int64_t kNs = 1000000000;
    // Clamping comes before the multiplication, which would otherwise overflow. Two neighbouring
    // days far outside the range end on the same value, so the half-open range in Rows is empty.
    return std::clamp(seconds, std::numeric_limits<int64_t>::min() / kNs, std::numeric_limits<int64_t>::max() / kNs) *
           kNs;
}

// Attempts is the history, with a row for each try; claims holds at most one row per server, user
// and remote name, which its primary key enforces. The index serves the lookup of the last
// delivery in DeliveredUnchanged.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS attempts (
    id INTEGER PRIMARY KEY,
    server TEXT NOT NULL,
    user TEXT NOT NULL,
    remote_name TEXT NOT NULL,
    local_path TEXT NOT NULL,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    started_ns INTEGER NOT NULL,
    ended_ns INTEGER,
    outcome TEXT NOT NULL,
    reply TEXT,
    sha256 TEXT
);
CREATE INDEX IF NOT EXISTS attempts_by_file ON attempts (server, user, remote_name);
CREATE TABLE IF NOT EXISTS claims (
    server TEXT NOT NULL,
    user TEXT NOT NULL,
    remote_name TEXT NOT NULL,
    attempt_id INTEGER NOT NULL,
    host TEXT NOT NULL,
    pid INTEGER NOT NULL,
    process_start INTEGER NOT NULL,
    token TEXT NOT NULL,
    claimed_ns INTEGER NOT NULL,
    heartbeat_ns INTEGER NOT NULL,
    PRIMARY KEY (server, user, remote_name)
) WITHOUT ROWID;
)";

}  // namespace

std::string TDeliveryJournal::DefaultPath()
{
    return UserBaseFolder("XDG_DATA_HOME", ".local/share") + "/remessor/entregas.sqlite";
}

TDeliveryJournal::TDeliveryJournal(const std::string& path, TJournalOptions options)
    : path_(path), options_(options), self_(TProcessIdentity::Current())
{
    // A reader leaves before folders, file, journal mode and schema are touched, and installs no
    // commit hook. It still needs the search function, which SQLite registers for each connection
    // separately.
    if (options_.readOnly) {
        // The file keeps the WAL mode its deliverers set; a reader takes no write lock ever.
        db_ = std::make_unique<TSqliteDatabase>(path_, options_.busyTimeoutMs, true);
        RegisterContains();
        CheckVersion();
        return;
    }
    CreateFolders(path_);
    CreatePrivateFile(path_);
    db_ = std::make_unique<TSqliteDatabase>(path_, options_.busyTimeoutMs);
    // Write-ahead logging lets readers go on while a deliverer writes.
    db_->Execute("PRAGMA journal_mode=WAL");
    // In WAL mode NORMAL loses at most the last commits at a power cut, never consistency: a lost
    // success means one delivery more, never a false one.
    db_->Execute("PRAGMA synchronous=NORMAL");
    // In place of SQLite's checkpoint every thousand pages, which synced in the middle of batches.
    sqlite3_wal_hook(db_->Handle(), Committed, this);
    // A log grown long in a large batch is cut back once it has been folded in.
    db_->Execute("PRAGMA journal_size_limit=4194304");
    RegisterContains();
    Migrate();
}

// Must run before Rows prepares its query, which calls the function by this name.
void TDeliveryJournal::RegisterContains()
{
    db_->Check(sqlite3_create_function(db_->Handle(), "remessor_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                       nullptr, Contains, nullptr, nullptr));
}

TDeliveryJournal::~TDeliveryJournal() = default;

const std::string& TDeliveryJournal::Damage() const
{
    return db_->Damage();
}

// A new database answers 0. Only a higher version is refused, since its tables may mean something
// this code does not know; an older one is returned for the caller to judge.
int64_t TDeliveryJournal::CheckVersion()
{
    TSqliteStatement version = db_->Prepare("PRAGMA user_version");
    const int64_t found = version.Step() ? version.Int(0) : 0;
    if (found > kSchemaVersion)
        throw EDeliveryJournalError(path_ + ": journal of a newer version (" + std::to_string(found) + ")");
    return found;
}

void TDeliveryJournal::Migrate()
{
    TSqliteTransaction transaction(*db_);
    if (CheckVersion() == kSchemaVersion)
        return;
    // Version 0 is a new file; later versions add their steps here, each from the one before.
    db_->Execute(kSchema);
    // Set in the same transaction as the tables, so an interruption cannot leave a version number
    // without its schema.
    db_->Execute("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    transaction.Commit();
}

// Compares only with the latest successful delivery, by size and modification time and not by
// content. If version A was delivered and then B, putting A back counts as changed, because the
// server last received B. Failed attempts in between are ignored.
bool TDeliveryJournal::DeliveredUnchanged(const TDeliveryKey& key, const TFileStamp& stamp)
{
    TSqliteStatement newest = db_->Prepare(
        "SELECT size, mtime_ns FROM attempts WHERE server = ?1 AND user = ?2 AND remote_name = ?3 "
        "AND outcome = 'delivered' ORDER BY id DESC LIMIT 1");
    newest.Bind(1, key.server).Bind(2, key.user).Bind(3, key.remoteName);
    return newest.Step() && newest.Int(0) == stamp.size && newest.Int(1) == stamp.mtimeNs;
}

// A claim silent for longer than the limit is dead on whatever host it was made. Within the limit
// a claim from another host is believed, as its process cannot be looked up from here; on this
// host the process is checked. The start time goes with the pid because the system reuses pids.
bool TDeliveryJournal::ClaimAlive(const std::string& host, int64_t pid, int64_t startTicks, int64_t heartbeatNs) const
{
    if (WallClockNs() - heartbeatNs > options_.claimLimitNs)
        return false;
    return !(host == self_.host && ProcessGone(pid, startTicks));
}

// Returns true when the key is free, either because nobody held it or because the claim was dead
// and has been removed. The caller must hold a transaction, so that the check and the changes
// belong together.
bool TDeliveryJournal::ClearDeadClaim(const TDeliveryKey& key)
{
    TSqliteStatement claim = db_->Prepare(
        "SELECT attempt_id, host, pid, process_start, heartbeat_ns, token FROM claims "
        "WHERE server = ?1 AND user = ?2 AND remote_name = ?3");
    claim.Bind(1, key.server).Bind(2, key.user).Bind(3, key.remoteName);
    if (!claim.Step())
        return true;
    // A claim of this very deliverer is one its own failed Finish left behind.
    const bool own = claim.Text(5) == self_.token;
    if (!own && ClaimAlive(claim.Text(1), claim.Int(2), claim.Int(3), claim.Int(4)))
        return false;
    // The test for 'started' protects an attempt whose result is already recorded from being
    // turned into an interrupted one.
    db_->Prepare("UPDATE attempts SET outcome = 'interrupted' WHERE id = ?1 AND outcome = 'started'")
        .Bind(1, claim.Int(0))
        .Run();
    db_->Prepare("DELETE FROM claims WHERE server = ?1 AND user = ?2 AND remote_name = ?3")
        .Bind(1, key.server)
        .Bind(2, key.user)
        .Bind(3, key.remoteName)
        .Run();
    return true;
}

TBeginResult TDeliveryJournal::Begin(const TDeliveryKey& key, const std::string& localPath, const TFileStamp& stamp,
                                     bool onlyNew, int64_t& attemptId)
{
    return Begin({key, localPath, stamp, onlyNew}, attemptId);
}

// Commits whatever the answer, so a dead claim cleared on the way to Unchanged stays cleared.
TBeginResult TDeliveryJournal::Begin(const TAttemptStart& start, int64_t& attemptId)
{
    TSqliteTransaction transaction(*db_);
    const TBeginResult result = BeginIn(start, attemptId);
    transaction.Commit();
    return result;
}

// Runs inside the caller's transaction. The claim is looked at first, so a file being sent
// elsewhere is reported as held even if it has not changed. attemptId is written only when an
// attempt is inserted; on the other answers it keeps its old value.
TBeginResult TDeliveryJournal::BeginIn(const TAttemptStart& start, int64_t& attemptId)
{
    const TDeliveryKey& key = start.key;
    if (!ClearDeadClaim(key))
        return TBeginResult::HeldElsewhere;
    if (start.onlyNew && DeliveredUnchanged(key, start.stamp))
        return TBeginResult::Unchanged;
    // One reading of the clock serves as start, claim time and first heartbeat.
    const int64_t now = WallClockNs();
    db_->Prepare(
           "INSERT INTO attempts (server, user, remote_name, local_path, size, mtime_ns, started_ns, outcome) "
           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'started')")
        .Bind(1, key.server)
        .Bind(2, key.user)
        .Bind(3, key.remoteName)
        .Bind(4, start.localPath)
        .Bind(5, start.stamp.size)
        .Bind(6, start.stamp.mtimeNs)
        .Bind(7, now)
        .Run();
    // Read right after the insert, as the claim below has to point to this attempt.
    attemptId = db_->LastInsertId();
    db_->Prepare(
           "INSERT INTO claims (server, user, remote_name, attempt_id, host, pid, process_start, token, claimed_ns, "
           "heartbeat_ns) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)")
        .Bind(1, key.server)
        .Bind(2, key.user)
        .Bind(3, key.remoteName)
        .Bind(4, attemptId)
        .Bind(5, self_.host)
        .Bind(6, self_.pid)
        .Bind(7, self_.startTicks)
        .Bind(8, self_.token)
        .Bind(9, now)
        .Run();
    // Counts the start as a heartbeat, so no update is written until a full interval has passed.
    lastHeartbeatNs_ = now;
    return TBeginResult::Begun;
}

// Can be called as often as progress is made: calls within heartbeatEveryNs of the last one return
// without touching the database. That interval must stay well below claimLimitNs, or others would
// take a running delivery for dead.
void TDeliveryJournal::Heartbeat(int64_t attemptId)
{
    const int64_t now = WallClockNs();
    if (now - lastHeartbeatNs_ < options_.heartbeatEveryNs)
        return;
    // Noted before the write, so if the update throws, the next try waits a full interval.
    lastHeartbeatNs_ = now;
    // A claim that another deliverer has taken over no longer matches, and the update then changes
    // no row and raises no error.
    db_->Prepare("UPDATE claims SET heartbeat_ns = ?1 WHERE attempt_id = ?2 AND token = ?3")
        .Bind(1, now)
        .Bind(2, attemptId)
        .Bind(3, self_.token)
        .Run();
}

void TDeliveryJournal::Finish(int64_t attemptId, bool delivered, const std::string& reply, const std::string& sha256)
{
    Finish({attemptId, delivered, reply, sha256});
}

void TDeliveryJournal::Finish(const TAttemptEnd& ended)
{
    TSqliteTransaction transaction(*db_);
    FinishIn(ended);
    transaction.Commit();
}

void TDeliveryJournal::FinishIn(const TAttemptEnd& ended)
{
    // Whatever became of the row meanwhile (a claim taken over as dead), this is what happened.
    TSqliteStatement update =
        db_->Prepare("UPDATE attempts SET outcome = ?1, ended_ns = ?2, reply = ?3, sha256 = ?4 WHERE id = ?5");
    // Delivered outranks interrupted when both are set.
    const TAttemptOutcome outcome = ended.delivered     ? TAttemptOutcome::Delivered
                                    : ended.interrupted ? TAttemptOutcome::Interrupted
                                                        : TAttemptOutcome::Failed;
    update.Bind(1, OutcomeName(outcome))
        .Bind(2, WallClockNs())
        .Bind(5, ended.attemptId);
    // The reply is kept only for attempts that did not deliver, and an empty one is stored as NULL
    // rather than as an empty text.
    if (ended.delivered || ended.reply.empty())
        update.BindNull(3);
    else
        update.Bind(3, ended.reply);
    if (ended.sha256.empty())
        update.BindNull(4);
    else
        update.Bind(4, ended.sha256);
    update.Run();
    // The token keeps this from releasing a claim that belongs to another deliverer.
    db_->Prepare("DELETE FROM claims WHERE attempt_id = ?1 AND token = ?2")
        .Bind(1, ended.attemptId)
        .Bind(2, self_.token)
        .Run();
}

// Closes one delivery and opens the next with a single commit, which spares a write per file in a
// batch. The finish is committed even when the next file turns out unchanged or held elsewhere;
// but if opening it throws, Commit is not reached for either half.
TBeginResult TDeliveryJournal::FinishThenBegin(const TAttemptEnd& ended, const TAttemptStart& next,
                                               int64_t& attemptId)
{
    TSqliteTransaction transaction(*db_);
    FinishIn(ended);
    const TBeginResult result = BeginIn(next, attemptId);
    transaction.Commit();
    return result;
}

// Removes the attempt as if it had never begun, so it leaves no trace in the history.
void TDeliveryJournal::Withdraw(int64_t attemptId)
{
    TSqliteTransaction transaction(*db_);
    // Only a row still under this deliverer's own claim: never one that another has taken over.
    if (!db_->Prepare("SELECT 1 FROM claims WHERE attempt_id = ?1 AND token = ?2")
             .Bind(1, attemptId)
             .Bind(2, self_.token)
             .Step())
        return;
    // A row that already has a result stays, and only its claim goes.
    db_->Prepare("DELETE FROM attempts WHERE id = ?1 AND outcome = 'started'").Bind(1, attemptId).Run();
    db_->Prepare("DELETE FROM claims WHERE attempt_id = ?1").Bind(1, attemptId).Run();
    transaction.Commit();
}

// SQLite calls this after a commit with the number of pages now in the log. The journal object was
// handed over by address, so it must stay in place while the connection is open. The result must
// be SQLITE_OK: an error would surface in the statement whose commit had already succeeded.
int TDeliveryJournal::Committed(void* journal, sqlite3*, const char*, int pages)
{
    auto* self = static_cast<TDeliveryJournal*>(journal);
    self->walPages_ = pages;
    if (pages > self->options_.walMostPages)
        self->Checkpoint();
    return SQLITE_OK;
}

// A passive checkpoint folds in what it can without waiting for readers or writers. The count is
// reset only when the whole log was folded; after a partial run it stays, so that Rest tries
// again.
void TDeliveryJournal::Checkpoint()
{
    int pages = 0;
    int folded = 0;
    // Busy (another connection checkpoints, or a reader holds old pages): the next rest tries again.
    if (sqlite3_wal_checkpoint_v2(db_->Handle(), "main", SQLITE_CHECKPOINT_PASSIVE, &pages, &folded) == SQLITE_OK &&
        folded == pages)
        walPages_ = 0;
}

// Lets the caller choose a quiet moment for the checkpoint, instead of having it run inside a
// commit once the log exceeds walMostPages.
void TDeliveryJournal::Rest()
{
    if (walPages_ >= options_.walRestPages)
        Checkpoint();
}

// Decides whether an attempt recorded as started is still running. The verdict is only returned,
// not written, so a read-only journal can give it too; the row itself is corrected when the key is
// next claimed.
TAttemptOutcome TDeliveryJournal::StartedOutcome(int64_t attemptId)
{
    TSqliteStatement claim =
        db_->Prepare("SELECT host, pid, process_start, heartbeat_ns FROM claims WHERE attempt_id = ?1");
    claim.Bind(1, attemptId);
    if (claim.Step() && ClaimAlive(claim.Text(0), claim.Int(1), claim.Int(2), claim.Int(3)))
        return TAttemptOutcome::Started;
    return TAttemptOutcome::Interrupted;
}

std::vector<TJournalRow> TDeliveryJournal::Rows(const TJournalFilter& filter)
{
    // The fields are joined with spaces, so a search may span two neighbours, such as server and
    // user. The coalesce is needed because joining a NULL reply would make the whole text NULL and
    // hide the row from the search. The day runs from its midnight up to, but not including, the
    // next.
    TSqliteStatement query = db_->Prepare(
        "SELECT id, server, user, remote_name, local_path, size, mtime_ns, started_ns, ended_ns, outcome, reply, "
        "sha256 FROM attempts "
        "WHERE (?1 = '' OR remessor_contains(server || ' ' || user || ' ' || remote_name || ' ' || local_path || ' ' "
        "|| coalesce(reply, ''), ?1)) AND (?2 IS NULL OR (started_ns >= ?2 AND started_ns < ?3)) "
        "ORDER BY id DESC LIMIT ?4");
    // SQLite reads a negative LIMIT as no limit, so 0 or less in the filter returns everything.
    query.Bind(1, filter.text).Bind(4, filter.limit > 0 ? int64_t {filter.limit} : int64_t {-1});
    if (filter.day)
        query.Bind(2, LocalMidnightNs(*filter.day, 0)).Bind(3, LocalMidnightNs(*filter.day, 1));
    else
        query.BindNull(2).BindNull(3);
    std::vector<TJournalRow> rows;
    while (query.Step()) {
        TJournalRow row;
        row.id = query.Int(0);
        row.server = query.Text(1);
        row.user = query.Text(2);
        row.remoteName = query.Text(3);
        row.localPath = query.Text(4);
        row.size = query.Int(5);
        row.mtimeNs = query.Int(6);
        row.startedNs = query.Int(7);
        row.endedNs = query.IsNull(8) ? 0 : query.Int(8);
        row.outcome = OutcomeFromName(query.Text(9));
        row.reply = query.Text(10);
        row.sha256 = query.Text(11);
        rows.push_back(std::move(row));
    }
    // Done once all rows are read, with one claim lookup for each row still marked as started;
    // finished attempts cost nothing more.
    for (TJournalRow& row : rows)
        if (row.outcome == TAttemptOutcome::Started)
            row.outcome = StartedOutcome(row.id);
    return rows;
}
