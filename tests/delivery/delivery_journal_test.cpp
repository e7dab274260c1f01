// The delivery journal on a real SQLite file: where and how it is made, what counts as delivered,
// claims and their holders' lives, the history's queries and CSV, and two processes at once.

#include "delivery/DeliveryTestSupport.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/journal/JournalCsv.h"
#include "delivery/journal/JournalSetAside.h"
#include "delivery/remote/FtpRemote.h"
#include "delivery/rules/DeliveryCore.h"
#include "ftp/ScriptedFtpTest.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kSecondNs = 1000000000;

// A plain second connection to the file, for what the journal's own interface does not show.
class RawDatabase {
public:
    // The connection lives exactly as long as the object. A temporary such as
    // RawDatabase(path).Run(...) is closed again at the end of its statement, while a named one
    // stays open beside the journal's own connection.
    explicit RawDatabase(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    ~RawDatabase() { sqlite3_close(db_); }
    // ASSERT_EQ needs a function that returns void, and it leaves just this one: the calling test
    // is marked as failed but goes on, with the SQL in the message.
    void Run(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    // Gives the first column of the first row as text, so counts are compared with strings such as
    // "0". No row, a NULL and a statement that does not compile all give an empty string.
    std::string Text(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
        std::string value;
        // The text belongs to the statement and is gone once it is finalized, so it is copied here
        // first. The test for null matters because a std::string cannot be made from a null
        // pointer.
        if (statement && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // A statement left open would keep sqlite3_close from closing the connection. Finalizing
        // the null left by a failed prepare does nothing.
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3* db_ = nullptr;
};

// A delivery is known by server with port, user and remote name together. The local path is no
// part of the key; Begin takes it separately.
const TDeliveryKey kKey {"ftp.exemplo.com.br:21", "remessa", "/notas/1-nfe.xml"};

// Holds key and local path fixed, so that a test varies just the stamp and onlyNew. A test that
// wants a refusal names the result it expects and ignores the returned id.
int64_t Begin(TDeliveryJournal& journal, const TFileStamp& stamp, bool onlyNew = false,
              TBeginResult expected = TBeginResult::Begun)
{
    int64_t attempt = 0;
    EXPECT_EQ(journal.Begin(kKey, "/local/1-nfe.xml", stamp, onlyNew, attempt), expected);
    return attempt;
}

TEST(DeliveryJournal, MadeOnFirstUseUnderTheDataHomeForItsOwnerOnlyInWalMode)
{
    TempDir home;
    {
        // An absolute XDG_DATA_HOME is used as it stands.
        ScopedVariable data("XDG_DATA_HOME", home.File("dados"));
        EXPECT_EQ(TDeliveryJournal::DefaultPath(), home.File("dados") + "/remessor/entregas.sqlite");
        // Laid over the value above for the rest of the block. A relative XDG_DATA_HOME does not
        // count, as the XDG rules have it, so the path falls back to .local/share under HOME,
        // which is also redirected to keep the real home out of the test.
        ScopedVariable relative("XDG_DATA_HOME", "relativo");
        ScopedVariable user("HOME", home.Path());
        EXPECT_EQ(TDeliveryJournal::DefaultPath(), home.Path() + "/.local/share/remessor/entregas.sqlite");
    }
    const std::string path = home.File("dados/remessor/entregas.sqlite");
    {
        // Neither "dados" nor "remessor" exists yet, so opening the journal has to make the
        // folders too. It is closed at the end of the block, and the checks below read what stays
        // on disk.
        TDeliveryJournal journal(path);
        Begin(journal, {10, 1});
    }
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    ASSERT_EQ(::stat(home.File("dados/remessor").c_str(), &folder), 0);
    // The mask drops the file type bits that st_mode carries beside the permissions.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    RawDatabase raw(path);
    EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.Text("PRAGMA user_version"), std::to_string(TDeliveryJournal::kSchemaVersion));
    // The journal object went away without Finish, and that alone does not end an attempt: its row
    // still says started.
    EXPECT_EQ(raw.Text("SELECT outcome FROM attempts"), "started");
}

TEST(DeliveryJournal, RefusesAFileOfANewerVersionAndKeepsItsOwnData)
{
    TempDir dir;
    const std::string path = dir.File("entregas.sqlite");
    {
        TDeliveryJournal journal(path);
        Begin(journal, {10, 1});
    }
    TDeliveryJournal again(path);  // opening an existing journal changes nothing
    EXPECT_EQ(again.Rows().size(), 1u);
    // Written behind the back of the journal still open above, so it is the opening of the next
    // one that has to notice the version.
    RawDatabase(path).Run("PRAGMA user_version=2");
    // The braces matter: with parentheses the macro's statement would be read as the declaration
    // of a variable named path, not as the making of a journal.
    EXPECT_THROW(TDeliveryJournal {path}, EDeliveryJournalError);
}

// A damaged journal goes whole, its log first, under a dated name that takes nothing already there.
TEST(DeliveryJournal, SetAsideMovesTheFileWithItsLogUnderAFreeDatedName)
{
    TempDir dir;
    const std::string path = dir.Write("entregas.sqlite", "database");
    dir.Write("entregas.sqlite-wal", "log");
    dir.Write("entregas.sqlite-shm", "index");
    // Takes the very name that the time below leads to, so that the move has to find another.
    dir.Write("entregas.danificado-2026-12-16-150412.sqlite", "set aside before, the same second");
    // Built from local time, because the name carries local time. Years count from 1900 and months
    // from 0, so 11 is December; tm_isdst at -1 leaves it to mktime whether summer time applies.
    std::tm local {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 16;
    local.tm_hour = 15;
    local.tm_min = 4;
    local.tm_sec = 12;
    local.tm_isdst = -1;

    const std::string aside = SetAsideJournal(path, std::mktime(&local));

    // 15:04:12 on 2026-12-16 gives the stem 2026-12-16-150412; that one is taken, so "-2" is added
    // before the extension.
    EXPECT_EQ(aside, dir.File("entregas.danificado-2026-12-16-150412-2.sqlite"));
    EXPECT_EQ(TempDir::Read(aside), "database");
    // SQLite looks for a log under the database's full name plus "-wal". The log has to follow the
    // new name in that form, or the commits it holds would be lost to whoever opens the file set
    // aside.
    EXPECT_EQ(TempDir::Read(aside + "-wal"), "log");
    EXPECT_EQ(TempDir::Read(aside + "-shm"), "index");
    EXPECT_EQ(TempDir::Read(dir.File("entregas.danificado-2026-12-16-150412.sqlite")),
              "set aside before, the same second");
    for (const char* gone : {"", "-wal", "-shm"})
        EXPECT_FALSE(std::ifstream(path + gone).good()) << gone;
    // Nothing left to move: refused, with the reason.
    EXPECT_THROW(SetAsideJournal(path, std::time(nullptr)), EDeliveryJournalError);
}

TEST(DeliveryJournal, OnlyAConfirmedDeliveryOfTheSameSizeAndTimeCountsAsUnchanged)
{
    TempDir dir;
    TDeliveryJournal journal(dir.File("entregas.sqlite"));
    // The two stamps differ in both size and time, as two versions of one file would.
    const TFileStamp v1 {100, 5 * kSecondNs};
    const TFileStamp v2 {120, 9 * kSecondNs};

    // Started, then failed: never delivered.
    int64_t attempt = Begin(journal, v1, true);
    // The attempt is open at this point: a claim by itself is no delivery.
    EXPECT_FALSE(journal.DeliveredUnchanged(kKey, v1));
    journal.Finish(attempt, false, "550 Permission denied.", "");
    EXPECT_FALSE(journal.DeliveredUnchanged(kKey, v1));

    // The failed attempt does not stand in the way: asked for new files only, the journal still
    // begins this one.
    attempt = Begin(journal, v1, true);
    journal.Finish(attempt, true, "", std::string(64, 'a'));
    EXPECT_TRUE(journal.DeliveredUnchanged(kKey, v1));
    // The same stamp after a confirmed delivery is turned down and leaves no row, which is why
    // four calls of Begin in this test make three rows.
    Begin(journal, v1, true, TBeginResult::Unchanged);
    EXPECT_FALSE(journal.DeliveredUnchanged(kKey, v2));
    // Each of these three lookups changes one part of the key and keeps the delivered stamp, so a
    // match on any two parts would show up here.
    EXPECT_FALSE(journal.DeliveredUnchanged({kKey.server, "outro", kKey.remoteName}, v1));
    EXPECT_FALSE(journal.DeliveredUnchanged({"outro:21", kKey.user, kKey.remoteName}, v1));
    EXPECT_FALSE(journal.DeliveredUnchanged({kKey.server, kKey.user, "/outra/1-nfe.xml"}, v1));

    // The newest delivery decides: the server holds v2 now, so v1 brought back is new again.
    attempt = Begin(journal, v2, true);
    journal.Finish(attempt, true, "", "");
    EXPECT_FALSE(journal.DeliveredUnchanged(kKey, v1));
    EXPECT_TRUE(journal.DeliveredUnchanged(kKey, v2));

    const std::vector<TJournalRow> rows = journal.Rows();
    // Rows come newest first: 0 is the delivery of v2, 1 the delivery of v1 and 2 the failed try.
    // The count is asserted because the lines below index into the vector.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].outcome, TAttemptOutcome::Failed);
    EXPECT_EQ(rows[2].reply, "550 Permission denied.");
    EXPECT_EQ(rows[1].sha256, std::string(64, 'a'));
    EXPECT_EQ(rows[1].localPath, "/local/1-nfe.xml");
    EXPECT_EQ(rows[1].size, 100);
    EXPECT_EQ(rows[1].mtimeNs, 5 * kSecondNs);
    EXPECT_GT(rows[1].endedNs, 0);
    // Equal is allowed, since two readings of the clock this close together can give the same
    // value.
    EXPECT_GE(rows[1].endedNs, rows[1].startedNs);
}

TEST(DeliveryJournal, ClaimBlocksOnlyWhileItsHolderLives)
{
    const TProcessIdentity self = TProcessIdentity::Current();
    // A pid that is surely gone: a child that has ended and was reaped.
    const pid_t child = ::fork();
    // _exit ends the child without running the parent's exit handlers or flushing the output
    // buffers it inherited. Until waitpid has reaped it, an ended child still occupies its pid.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const int64_t fresh = WallClockNs();
    // Twenty minutes without a heartbeat, which the last two cases expect to be past the default
    // claim limit.
    const int64_t old = fresh - 20 * 60 * kSecondNs;
    // On the same host a claim is judged by its process, known by pid and start ticks together
    // because pids are reused. On another host a pid says nothing, so the heartbeat alone decides.
    // A heartbeat that is too old gives the claim up in either case, even if the process still
    // runs.
    const struct {
        const char* what;
        std::string host;
        int64_t pid;
        int64_t startTicks;
        int64_t heartbeatNs;
        TBeginResult result;
    } cases[] = {
        {"another deliverer of this very process", self.host, self.pid, self.startTicks, fresh, TBeginResult::HeldElsewhere},
        {"its process is gone", self.host, child, 1, fresh, TBeginResult::Begun},
        {"its pid now belongs to another process", self.host, self.pid, self.startTicks + 1, fresh, TBeginResult::Begun},
        {"another machine, alive", "outra-maquina", child, 1, fresh, TBeginResult::HeldElsewhere},
        {"another machine, silent for too long", "outra-maquina", self.pid, 1, old, TBeginResult::Begun},
        {"alive here but silent for too long", self.host, self.pid, self.startTicks, old, TBeginResult::Begun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("entregas.sqlite");
        TDeliveryJournal journal(path);
        {
            RawDatabase raw(path);
            // Put in by SQL, since a journal would record its own process as the holder. Id 7 ties
            // this attempt to the claim below.
            raw.Run("INSERT INTO attempts (id, server, user, remote_name, local_path, size, mtime_ns, started_ns, "
                    "outcome) VALUES (7, '" + kKey.server + "', '" + kKey.user + "', '" + kKey.remoteName +
                    "', '/l', 1, 1, 1, 'started')");
            // No columns are named, so the ten values have to follow the order of the table's
            // columns; a column added to claims makes this statement fail.
            raw.Run("INSERT INTO claims VALUES ('" + kKey.server + "', '" + kKey.user + "', '" + kKey.remoteName +
                    "', 7, '" + c.host + "', " + std::to_string(c.pid) + ", " + std::to_string(c.startTicks) +
                    ", 'outro', 1, " + std::to_string(c.heartbeatNs) + ")");
        }
        Begin(journal, {1, 1}, false, c.result);
        const std::vector<TJournalRow> rows = journal.Rows();
        // Taking a claim over closes the dead holder's attempt as interrupted and adds a row for
        // the new one. A refusal leaves the single row as it was.
        const TAttemptOutcome held =
            c.result == TBeginResult::Begun ? TAttemptOutcome::Interrupted : TAttemptOutcome::Started;
        // With the newest row first, back() is the planted attempt in both outcomes.
        EXPECT_EQ(rows.back().outcome, held);
        EXPECT_EQ(rows.size(), c.result == TBeginResult::Begun ? 2u : 1u);
    }
}

TEST(DeliveryJournal, HeartbeatKeepsAClaimAliveAndFinishFreesIt)
{
    TempDir dir;
    const std::string path = dir.File("entregas.sqlite");
    TJournalOptions options;
    // Far below the minute taken off the heartbeat further down, so that the claim would count as
    // abandoned without a new one.
    options.claimLimitNs = 2 * kSecondNs;
    // With no least gap between heartbeats, the call that comes right after Begin is written too.
    options.heartbeatEveryNs = 0;
    TDeliveryJournal holder(path, options);
    // Both journals belong to this one living process, so the age of the heartbeat is what decides
    // between them.
    TDeliveryJournal other(path, options);
    const int64_t attempt = Begin(holder, {1, 1});
    RawDatabase raw(path);
    // Moves the heartbeat 60 seconds back against a limit of 2. If Heartbeat did not renew it, the
    // other journal would take the claim over.
    raw.Run("UPDATE claims SET heartbeat_ns = heartbeat_ns - 60000000000");
    holder.Heartbeat(attempt);
    Begin(other, {1, 1}, false, TBeginResult::HeldElsewhere);
    holder.Finish(attempt, true, "", "");
    EXPECT_EQ(raw.Text("SELECT count(*) FROM claims"), "0");
    // The same stamp was delivered a moment ago, but onlyNew is off, so a free claim is enough to
    // send it again.
    Begin(other, {1, 1});
}

std::vector<std::string> Outcomes(TDeliveryJournal& journal)
{
    // Indexed by the value of the outcome, so the names have to stay in the order of
    // TAttemptOutcome.
    static const char* const kNames[] = {"started", "delivered", "failed", "interrupted"};
    std::vector<std::string> found;
    // Newest first, as Rows gives them: the order of the strings is part of what the tests
    // compare.
    for (const TJournalRow& row : journal.Rows())
        found.push_back(row.remoteName + " " + kNames[static_cast<int>(row.outcome)]);
    return found;
}

TEST(DeliveryJournal, FinishThenBeginCommitsTheOutcomeWhateverTheNextClaimFinds)
{
    const TDeliveryKey next {kKey.server, kKey.user, "/notas/2-nfe.xml"};
    // In the last two cases the other journal recorded the second file before the first was begun,
    // so that row is the older one and stands last.
    const struct {
        const char* what;
        bool nextHeld;       // another deliverer holds the next file
        bool nextDelivered;  // the next file went out unchanged before (asked with only-new)
        TBeginResult result;
        std::vector<std::string> outcomes;
    } cases[] = {
        {"the next file is free", false, false, TBeginResult::Begun,
         {"/notas/2-nfe.xml started", "/notas/1-nfe.xml delivered"}},
        {"another deliverer holds it", true, false, TBeginResult::HeldElsewhere,
         {"/notas/1-nfe.xml delivered", "/notas/2-nfe.xml started"}},
        {"it is unchanged", false, true, TBeginResult::Unchanged,
         {"/notas/1-nfe.xml delivered", "/notas/2-nfe.xml delivered"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("entregas.sqlite");
        TDeliveryJournal other(path);
        int64_t held = 0;
        if (c.nextHeld || c.nextDelivered) {
            ASSERT_EQ(other.Begin(next, "/l", {2, 2}, false, held), TBeginResult::Begun);
        }
        // Finishing releases the claim as well, so the unchanged case meets a past delivery and no
        // holder.
        if (c.nextDelivered)
            other.Finish(held, true, "", "");

        TDeliveryJournal journal(path);
        const int64_t first = Begin(journal, {1, 1});
        int64_t attempt = 0;
        // The first braces hold the outcome to store, the second the next file to claim, asked
        // with only-new on. The outcome has to be stored even when the claim is refused.
        EXPECT_EQ(journal.FinishThenBegin({first, true, "", "ab"}, {next, "/l", {2, 2}, true}, attempt), c.result);
        // An id is handed out exactly when the claim was won; otherwise attempt stays 0, which a
        // caller can take as holding nothing.
        EXPECT_EQ(attempt != 0, c.result == TBeginResult::Begun);
        // As a second connection sees it.
        EXPECT_EQ(Outcomes(other), c.outcomes);
        // The first file's claim is gone in all three cases. What may remain is the second file's,
        // held by this journal or by the other.
        EXPECT_EQ(RawDatabase(path).Text("SELECT count(*) FROM claims"), c.result == TBeginResult::Unchanged ? "0" : "1");
    }
}

TEST(DeliveryJournal, FinishThenBeginThatFailsCommitsNeither)
{
    TempDir dir;
    const std::string path = dir.File("entregas.sqlite");
    TDeliveryJournal journal(path);
    // A trigger is stored in the database, so it also fires for the journal's connection. ABORT
    // undoes the failing insert but leaves the transaction open with its earlier changes, so the
    // outcome of the first file goes away only if the journal rolls back.
    RawDatabase(path).Run("CREATE TRIGGER refuse BEFORE INSERT ON attempts WHEN NEW.remote_name = '/notas/2-nfe.xml' "
                          "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END");
    const int64_t first = Begin(journal, {1, 1});
    int64_t attempt = 0;
    EXPECT_THROW(journal.FinishThenBegin({first, true, "", ""}, {{kKey.server, kKey.user, "/notas/2-nfe.xml"}, "/l", {2, 2}},
                                         attempt),
                 EDeliveryJournalError);
    // Still started: the outcome was undone together with the refused claim, and the caller goes
    // on holding the first file.
    EXPECT_EQ(Outcomes(journal), std::vector<std::string> {"/notas/1-nfe.xml started"});
    // The outcome alone still goes in.
    journal.Finish(first, true, "", "");
    EXPECT_EQ(Outcomes(journal), std::vector<std::string> {"/notas/1-nfe.xml delivered"});
    // The failed call did not lose the claim, and the later Finish released it.
    EXPECT_EQ(RawDatabase(path).Text("SELECT count(*) FROM claims"), "0");
}

TEST(DeliveryJournal, WithdrawTakesBackOnlyAnAttemptUnderItsOwnClaim)
{
    TempDir dir;
    const std::string path = dir.File("entregas.sqlite");
    TDeliveryJournal holder(path);
    TDeliveryJournal other(path);
    const int64_t attempt = Begin(holder, {1, 1});
    // Both journals run in the same process, so a claim has to be tied to the journal that made it
    // and not just to a pid.
    other.Withdraw(attempt);
    EXPECT_EQ(Outcomes(other), std::vector<std::string> {"/notas/1-nfe.xml started"});
    holder.Withdraw(attempt);
    // Withdrawing removes the row and its claim, where Finish would keep the row as history.
    EXPECT_TRUE(holder.Rows().empty());
    EXPECT_EQ(RawDatabase(path).Text("SELECT count(*) FROM claims"), "0");
    // A finished attempt is history: withdrawing it changes nothing.
    const int64_t finished = Begin(other, {1, 1});
    other.Finish(finished, true, "", "");
    other.Withdraw(finished);
    EXPECT_EQ(Outcomes(other), std::vector<std::string> {"/notas/1-nfe.xml delivered"});
}

TEST(DeliveryJournal, TheLogIsFoldedIntoTheDatabaseFileAtRestNotAfterEachCommit)
{
    // The database file alone, as a copy without its log shows it.
    const auto attemptsInFile = [](const std::string& path, const TempDir& dir) {
        const std::string copy = dir.File("copia.sqlite");
        // The lambda runs twice for each case under one name, so the earlier copy goes first.
        std::remove(copy.c_str());
        std::ifstream in(path, std::ios::binary);
        // The temporary stream is closed at the end of the statement, so the copy is complete on
        // disk before SQLite opens it.
        std::ofstream(copy, std::ios::binary) << in.rdbuf();
        return RawDatabase(copy).Text("SELECT count(*) FROM attempts");
    };
    const struct {
        const char* what;
        // Lengths of the log are counted in pages. The three small deliveries stay well below
        // 8000, while a limit of 1 is passed by ordinary commits.
        int mostPages;
        bool inFileBeforeRest;
    } cases[] = {
        {"a batch leaves its commits in the log until it rests", 8000, false},
        {"a log past its longest is folded in at once", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("entregas.sqlite");
        TJournalOptions options;
        // Set this low so that Rest folds in even a short log.
        options.walRestPages = 1;
        options.walMostPages = c.mostPages;
        // Kept open through both copies: closing the last connection to a database in WAL mode
        // folds the log in by itself and would hide the difference.
        TDeliveryJournal journal(path, options);
        for (int i = 0; i < 3; ++i)
            journal.Finish(Begin(journal, {i, i}), true, "", "");
        // Compared with "3" as a yes or no, because what the file shows before the rest is not
        // fixed: the table itself may still be in the log, and the count then comes back empty.
        EXPECT_EQ(attemptsInFile(path, dir) == "3", c.inFileBeforeRest);
        journal.Rest();
        EXPECT_EQ(attemptsInFile(path, dir), "3");
    }
}

TEST(DeliveryJournal, HistoryFiltersByTextAndDayNewestFirst)
{
    TempDir dir;
    const std::string path = dir.File("entregas.sqlite");
    TDeliveryJournal journal(path);
    const std::vector<std::string> names {"/notas/1-NFe.xml", "/notas/emissão-2.xml", "/outras/3.xml"};
    for (const std::string& name : names) {
        // Begun one after another in a new database, so the first name gets id 1, the row that the
        // update below moves back by 24 hours.
        int64_t attempt = 0;
        journal.Begin({kKey.server, kKey.user, name}, "/local" + name, {1, 1}, false, attempt);
        // The third file is the one that fails, which gives the search by reply a text to find.
        journal.Finish(attempt, name == names[2] ? false : true, name == names[2] ? "550 Sem permissão" : "", "");
    }
    // The first one was yesterday.
    RawDatabase(path).Run("UPDATE attempts SET started_ns = started_ns - 86400000000000 WHERE id = 1");

    const auto names_of = [](const std::vector<TJournalRow>& rows) {
        std::vector<std::string> found;
        for (const TJournalRow& row : rows)
            found.push_back(row.remoteName);
        return found;
    };
    const auto filter = [](std::string text, std::optional<TDateTime> day = std::nullopt, int limit = 0) {
        TJournalFilter made;
        made.text = std::move(text);
        made.day = day;
        made.limit = limit;
        return made;
    };
    // The text is looked for in server, remote name and reply. SQLite's own LIKE and lower() fold
    // ASCII letters only, so the case with "EMISSÃO" needs a comparison that knows accented
    // letters.
    const struct {
        const char* what;
        TJournalFilter filter;
        std::vector<std::string> expected;
    } cases[] = {
        {"everything, newest first", filter(""), {names[2], names[1], names[0]}},
        {"text without regard to case", filter("nfe"), {names[0]}},
        {"accented letters too", filter("EMISSÃO"), {names[1]}},
        {"the reply's text", filter("permissão"), {names[2]}},
        {"the server", filter("exemplo.com"), {names[2], names[1], names[0]}},
        {"today", filter("", Today()), {names[2], names[1]}},
        {"yesterday", filter("", Today() - 1), {names[0]}},
        {"today and text", filter("notas", Today()), {names[1]}},
        {"the newest only", filter("", std::nullopt, 1), {names[2]}},
        {"nothing", filter("nada disso"), {}},
        // A day typed digit by digit reads as year 2 on its way to 2026: beyond what nanoseconds since 1970 hold.
        {"a day in year 2", filter("", EncodeDate(2, 12, 17)), {}},
        {"a day in year 9999", filter("", EncodeDate(9999, 12, 31)), {}},
    };
    // Nanoseconds since 1970 in 64 bits reach from 1677 to 2262. The days in years 2 and 9999 lie
    // outside, and they have to find nothing instead of wrapping round to a day that has rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names_of(journal.Rows(c.filter)), c.expected);
    }
}

TEST(DeliveryJournal, CsvHoldsTheRowsForASpreadsheet)
{
    // Times are left unset in both rows, and a time of 0 is written as an empty field, not as
    // 1970.
    TJournalRow row;
    row.server = "ftp:21";
    row.user = "remessa";
    // The semicolon separates the fields, so a value that holds one has to be quoted.
    row.remoteName = "/notas/a;b.xml";
    row.localPath = "/dados/a;b.xml";
    row.size = 1234;
    row.outcome = TAttemptOutcome::Failed;
    // A quote inside a field is doubled and the line break is kept between the quotes, so this one
    // record spans two lines of the file.
    row.reply = "Disse \"não\"\r\n";
    TJournalRow delivered;
    delivered.remoteName = "c.xml";
    delivered.outcome = TAttemptOutcome::Delivered;
    delivered.sha256 = "ab";
    std::ostringstream out;
    WriteJournalCsv(out, {row, delivered});
    EXPECT_EQ(out.str(),
              "Início;Fim;Servidor;Usuário;Arquivo remoto;Arquivo local;Tamanho;Modificado;Resultado;"
              "Resposta do servidor;SHA-256\r\n"
              ";;ftp:21;remessa;\"/notas/a;b.xml\";\"/dados/a;b.xml\";1234;;falhou;\"Disse \"\"não\"\"\r\n\";\r\n"
              ";;;;c.xml;;0;;entregue;;ab\r\n");
    EXPECT_EQ(OutcomeText(TAttemptOutcome::Started), "em andamento");
    EXPECT_EQ(OutcomeText(TAttemptOutcome::Interrupted), "interrompida");
    EXPECT_EQ(LocalTimeText(0), "");
    // The text changes with the moment, so just its length is checked.
    EXPECT_EQ(LocalTimeText(WallClockNs()).size(), 19u);
}

// ---- Two processes

// Runs `body` in a child process; its exit status is what body returns (255 on an exception).
pid_t Spawn(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    // An exit status carries 8 bits, so body may return 0 to 255. The tests below count to 200 at
    // most, which leaves 254 and 255 free to mean failure.
    int status = 255;
    try {
        status = body();
    } catch (...) {
    }
    ::_exit(status);
}

int ExitStatus(pid_t child)
{
    // Waits until the child has ended. A child killed by a signal has no exit status and gives -1.
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DeliveryJournal, TwoProcessesCreateAndWriteItAtOnce)
{
    TempDir dir;
    const std::string path = dir.File("novo/entregas.sqlite");
    // A starting gate: each process blocks on reading one byte, and the parent writes both bytes
    // once the child exists, so that neither gets a head start.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    // Both make the journal from nothing and then claim the same ten names over and over; each
    // counts the files it got to send.
    const auto work = [&] {
        char go = 0;
        // Above the largest count possible, so the checks against 200 catch it.
        if (::read(start[0], &go, 1) != 1)
            return 254;
        TDeliveryJournal journal(path);
        int begun = 0;
        for (int i = 0; i < 200; ++i) {
            // Ten names in turn: round 13 asks for f3, as rounds 3 and 23 do.
            const TDeliveryKey key {"s:21", "u", "f" + std::to_string(i % 10)};
            int64_t attempt = 0;
            // With onlyNew off, a refusal here means that the other process holds the name at this
            // moment. The round is given up, not repeated, so the two counts need not add up to
            // 400.
            if (journal.Begin(key, "/l", {i, i}, false, attempt) != TBeginResult::Begun)
                continue;
            ++begun;
            journal.Finish(attempt, true, "", "");
        }
        return begun;
    };
    // Forked before either side opens the journal, because a SQLite connection must not be carried
    // across a fork.
    const pid_t child = Spawn(work);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::write(start[1], "gg", 2), 2);
    const int begun = work();
    const int childBegun = ExitStatus(child);
    ::close(start[0]);
    ::close(start[1]);
    ASSERT_LE(begun, 200);
    ASSERT_LE(childBegun, 200);

    TDeliveryJournal journal(path);
    const std::vector<TJournalRow> rows = journal.Rows();
    // A lost row or a claim granted without one would break this sum.
    EXPECT_EQ(rows.size(), static_cast<size_t>(begun + childBegun));
    for (const TJournalRow& row : rows)
        EXPECT_EQ(row.outcome, TAttemptOutcome::Delivered);
    EXPECT_EQ(RawDatabase(path).Text("SELECT count(*) FROM claims"), "0");
    EXPECT_EQ(RawDatabase(path).Text("PRAGMA integrity_check"), "ok");
}

// As a batch does: each outcome is committed with the next file's claim.
TEST(DeliveryJournal, TwoProcessesChainingClaimsNeverHoldOneFileAtOnce)
{
    TempDir dir;
    const std::string path = dir.File("entregas.sqlite");
    // A temporary, closed again before the fork, so the child inherits no open connection.
    TDeliveryJournal(path).Rest();  // made before either starts
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    // Each goes through the five names in an order of its own, so that their claims meet.
    const auto work = [&](int step) {
        char go = 0;
        if (::read(start[0], &go, 1) != 1)
            return 254;
        TDeliveryJournal journal(path);
        int begun = 0;
        int64_t held = 0;
        for (int i = 0; i < 200; ++i) {
            // With step 1 the names go 0, 1, 2, 3, 4, with step 2 they go 0, 2, 4, 1, 3, and so on
            // round after round.
            const TAttemptStart next {{"s:21", "u", "f" + std::to_string(i * step % 5)}, "/l", {i, i}};
            int64_t attempt = 0;
            // While a file is held, its outcome and the next claim go in together; after a refused
            // claim there is nothing to finish and the plain Begin is used.
            const TBeginResult result = held ? journal.FinishThenBegin({held, true, "", ""}, next, attempt)
                                             : journal.Begin(next, attempt);
            // A refused claim still had the previous outcome stored, so held falls to 0 and that
            // attempt is not finished a second time.
            held = result == TBeginResult::Begun ? attempt : 0;
            begun += held ? 1 : 0;
            // The upload: the other takes its turns meanwhile instead of waiting out a busy lock.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        // The last file won has no successor to carry its outcome, and without this its claim
        // would stay behind.
        if (held)
            journal.Finish(held, true, "", "");
        return begun;
    };
    const pid_t child = Spawn([&] { return work(2); });
    ASSERT_GT(child, 0);
    ASSERT_EQ(::write(start[1], "gg", 2), 2);
    const int begun = work(1);
    const int childBegun = ExitStatus(child);
    ::close(start[0]);
    ::close(start[1]);
    ASSERT_LE(childBegun, 200);

    TDeliveryJournal journal(path);
    std::vector<TJournalRow> rows = journal.Rows();
    EXPECT_EQ(rows.size(), static_cast<size_t>(begun + childBegun));
    EXPECT_EQ(RawDatabase(path).Text("SELECT count(*) FROM claims"), "0");
    // One file's attempts follow one another: none starts before the one before it has ended.
    std::sort(rows.begin(), rows.end(), [](const TJournalRow& a, const TJournalRow& b) {
        // By name first and by start within a name, so that each attempt lies next to the one
        // before it for the same file.
        return std::tie(a.remoteName, a.startedNs) < std::tie(b.remoteName, b.startedNs);
    });
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].outcome, TAttemptOutcome::Delivered);
        if (i > 0 && rows[i].remoteName == rows[i - 1].remoteName) {
            // Both processes read the same machine's clock, so their times compare. Equal is
            // allowed for a claim taken the instant the other was released.
            EXPECT_GE(rows[i].startedNs, rows[i - 1].endedNs) << rows[i].remoteName;
        }
    }
}

using DeliveryJournalKillTest = ScriptedFtpTest;

TEST_F(DeliveryJournalKillTest, ProcessKilledMidUploadLeavesNoSuccessAndNoBlockingClaim)
{
    TempDir local;
    TempDir data;
    const std::string path = data.File("entregas.sqlite");
    // Large enough that the upload is still under way when the process dies (the server reads nothing).
    const std::string file = local.File("grande-nfe.xml");
    {
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // 32 << 20 is 33554432 bytes, the size the server reports further down. Extending the
        // empty file this way gives zeros without writing them.
        ASSERT_EQ(::ftruncate(fd, 32 << 20), 0);
        ::close(fd);
    }
    const TDeliveryTarget target {"127.0.0.1:" + std::to_string(server.Port()), "user"};
    // With a temporary name the upload goes to .grande-nfe.xml.part and gets its real name at the
    // end, so a broken upload never shows under that name.
    const TDeliveryOptions options {.onlyNew = true, .temporaryName = true};
    server.GreetAndLogin().Passive().Expect("STOR .grande-nfe.xml.part", "150 Ok to send data.").AcceptDataAndStall();

    const pid_t child = Spawn([&] {
        // The child makes its own client and journal after the fork and leaves the fixture's
        // client to the parent.
        TIdFTP client;
        AimAt(client, server);
        client.Connect(true, TimeLimitDefault);
        TDeliveryJournal journal(path);
        TFtpRemote remote(client);
        TDeliveryCore(remote, &journal, target, options).SendFile(local.Path(), "grande-nfe.xml", "", true);
        return 0;
    });
    ASSERT_GT(child, 0);
    // Killed once its attempt is recorded and the upload is under way.
    TDeliveryJournal journal(path);
    // The wait has an end, so a child that fails before its attempt is recorded fails the test
    // instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (journal.Rows().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The attempt is recorded before the data starts to flow, so the upload gets a little longer
    // to get going.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, SIGKILL);
    // -1 means death by signal. A child that had finished would give 0, one that had thrown 255.
    // Waiting also reaps it, and until then its pid would still exist.
    EXPECT_EQ(ExitStatus(child), -1);

    std::vector<TJournalRow> rows = journal.Rows();
    ASSERT_EQ(rows.size(), 1u);
    // No one has begun the file again yet: reading the rows is enough to show a dead holder's
    // attempt as interrupted.
    EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Interrupted);

    // The next deliverer is not held back by the dead one's claim.
    server.GreetAndLogin().Passive().Expect("STOR .grande-nfe.xml.part", "150 Ok to send data.").ReceiveData();
    // The size of the temporary file is asked for and matches before it is renamed, so a short
    // upload would not get the final name.
    server.Reply("226 Transfer complete.")
        .Expect("SIZE .grande-nfe.xml.part", "213 33554432")
        .Expect("RNFR .grande-nfe.xml.part", "350 Ready.")
        .Expect("RNTO grande-nfe.xml", "250 Renamed.");
    ftp.Connect(true, TimeLimitDefault);
    TFtpRemote remote(ftp);
    // Only-new is on and the stamp is unchanged, but an interrupted attempt is no delivery, so the
    // file goes out again.
    EXPECT_EQ(TDeliveryCore(remote, &journal, target, options).SendFile(local.Path(), "grande-nfe.xml", "", true),
              TSendOutcome::Delivered);
    EXPECT_TRUE(Finish());
    rows = journal.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Delivered);
    EXPECT_EQ(rows[1].outcome, TAttemptOutcome::Interrupted);
    // The second upload starts from the beginning and carries the whole file.
    EXPECT_EQ(server.Uploads().back().size(), size_t {32} << 20);
}

}  // namespace
