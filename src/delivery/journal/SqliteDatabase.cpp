/*
 * Wraps SQLite's C interface so that error codes passed to Check become exceptions. Prepare finds
 * a statement by its SQL text and lends it as a TSqliteStatement, which binds, steps and finally
 * resets the shared handle. The same SQL must therefore not be in use twice at once on one
 * connection, and no TSqliteStatement may outlive its database. TSqliteTransaction runs its own
 * statements by the same route.
 */
#include "delivery/journal/SqliteDatabase.h"

#include "common/IdException.h"

#include <sqlite3.h>

void TSqliteDatabase::Close::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

TSqliteDatabase::TSqliteDatabase(const std::string& path, int busyTimeoutMs, bool readOnly) : path_(path)
{
    sqlite3* db = nullptr;
    const int mode = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int result = sqlite3_open_v2(path.c_str(), &db, mode | SQLITE_OPEN_FULLMUTEX, nullptr);
    // SQLite usually gives a handle even when opening fails. Owning it before the check lets Check
    // read its message and gets it closed when the constructor throws.
    db_.reset(db);
    Check(result);
    Check(sqlite3_busy_timeout(db, busyTimeoutMs));
    // Extended codes keep the primary code in their low byte, which is why Check masks them: 267 &
    // 0xff is 11, SQLITE_CORRUPT.
    sqlite3_extended_result_codes(db, 1);
}

TSqliteDatabase::~TSqliteDatabase() = default;

void TSqliteDatabase::Check(int result) const
{
    if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE)
        return;
    // There is no handle when SQLite could not allocate one; the general text for the code then
    // serves.
    const char* message = db_ ? sqlite3_errmsg(db_.get()) : nullptr;
    const std::string text = message ? message : sqlite3_errstr(result);
    // Only what SQLite itself calls damage: a full disk or a lock is no reason to set a file aside.
    const int primary = result & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        damage_ = text;
        throw EDeliveryJournalDamaged(path_ + ": " + text);
    }
    throw EDeliveryJournalError(path_ + ": " + text);
}

void TSqliteDatabase::Execute(const std::string& sql)
{
    Check(sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr));
}

TSqliteStatement TSqliteDatabase::Prepare(const std::string& sql)
{
    // New SQL gets an empty entry first. If preparing fails the entry stays null, so the next call
    // tries again.
    auto& kept = statements_[sql];
    if (!kept) {
        sqlite3_stmt* statement = nullptr;
        const int result = sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size()),
                                              SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        kept.reset(statement);
        Check(result);
    }
    return TSqliteStatement(*this, kept.get());
}

int64_t TSqliteDatabase::LastInsertId() const
{
    return sqlite3_last_insert_rowid(db_.get());
}

void TSqliteDatabase::Finalize::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

// ---- Statement

TSqliteStatement::TSqliteStatement(const TSqliteDatabase& db, sqlite3_stmt* statement)
    : db_(&db), statement_(statement)
{
}

TSqliteStatement::~TSqliteStatement()
{
    // Reset repeats the error of the last step, which Step has already thrown, so its result is
    // dropped here. Cleared parameters read as NULL, so no value carries over to the next use.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

TSqliteStatement& TSqliteStatement::Bind(int index, int64_t value)
{
    db_->Check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, const std::string& value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's string may be a
    // temporary.
    db_->Check(
        sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
}

TSqliteStatement& TSqliteStatement::BindNull(int index)
{
    db_->Check(sqlite3_bind_null(statement_, index));
    return *this;
}

bool TSqliteStatement::Step()
{
    const int result = sqlite3_step(statement_);
    db_->Check(result);
    return result == SQLITE_ROW;
}

void TSqliteStatement::Run()
{
    while (Step()) {
    }
}

bool TSqliteStatement::IsNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int64_t TSqliteStatement::Int(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

std::string TSqliteStatement::Text(int column) const
{
    // The text is fetched before its length, since fetching may convert the value and the length
    // must be that of the result. NULL comes back as an empty string; IsNull tells the two apart.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int length = sqlite3_column_bytes(statement_, column);
    return text ? std::string(text, static_cast<size_t>(length)) : std::string();
}

// ---- Transaction

// Kept statements like the rest: a batch opens a transaction for every file.
TSqliteTransaction::TSqliteTransaction(TSqliteDatabase& db) : db_(db)
{
    // If this throws, the object was never constructed and its destructor does not run, so no
    // ROLLBACK follows.
    db_.Prepare("BEGIN IMMEDIATE").Run();
}

TSqliteTransaction::~TSqliteTransaction()
{
    if (!open_)
        return;
    try {
        db_.Prepare("ROLLBACK").Run();
    } catch (const std::exception&) {
        // SQLite has rolled it back already (an I/O error does that), or the connection is going.
    }
}

void TSqliteTransaction::Commit()
{
    // The flag falls only after COMMIT has succeeded; when it throws, the destructor still rolls
    // back.
    db_.Prepare("COMMIT").Run();
    open_ = false;
}
