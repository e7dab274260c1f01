#pragma once

// A thin owner of one SQLite connection and its prepared statements. Every failure becomes an
// EDeliveryJournalError that names the file and gives SQLite's own text; EDeliveryJournalDamaged
// where SQLite finds the file damaged or no database at all.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

class TSqliteStatement;

class TSqliteDatabase {
public:
    // Opens (creating when missing, unless `readOnly`) the database file, with a wait of
    // `busyTimeoutMs` for a lock held by another connection.
    TSqliteDatabase(const std::string& path, int busyTimeoutMs, bool readOnly = false);
    ~TSqliteDatabase();
    TSqliteDatabase(const TSqliteDatabase&) = delete;
    TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

    // Runs statements that return nothing the caller needs.
    void Execute(const std::string& sql);
    // The statement, prepared once per connection and kept: a delivery runs the same few
    // statements for every file.
    TSqliteStatement Prepare(const std::string& sql);
    int64_t LastInsertId() const;
    sqlite3* Handle() const { return db_.get(); }
    // Throws EDeliveryJournalError "<file>: <SQLite's message>" when `result` is an error code.
    void Check(int result) const;
    // SQLite's text when it has reported the file damaged (or no database) on this connection;
    // empty while it has not.
    const std::string& Damage() const { return damage_; }

private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    std::string path_;
    mutable std::string damage_;
    // Declared first, so that the statements are finalized before the connection closes.
    std::unique_ptr<sqlite3, Close> db_;
    std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, Finalize>> statements_;
};

// One use of a kept statement; bind from 1, step, read columns from 0. Its end resets the statement,
// so that no read stays open behind the caller's back.
class TSqliteStatement {
public:
    TSqliteStatement(const TSqliteDatabase& db, sqlite3_stmt* statement);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    TSqliteStatement& Bind(int index, int64_t value);
    // Text bound byte for byte: names that are not UTF-8 keep their bytes.
    TSqliteStatement& Bind(int index, const std::string& value);
    TSqliteStatement& BindNull(int index);
    // True while a row is there to read; false once the statement is done.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();

    bool IsNull(int column) const;
    int64_t Int(int column) const;
    std::string Text(int column) const;

private:
    const TSqliteDatabase* db_;
    sqlite3_stmt* statement_;
};

// BEGIN IMMEDIATE on construction (the write lock at once, so that two writers never deadlock),
// ROLLBACK on destruction unless Commit ran.
class TSqliteTransaction {
public:
    explicit TSqliteTransaction(TSqliteDatabase& db);
    ~TSqliteTransaction();
    TSqliteTransaction(const TSqliteTransaction&) = delete;
    TSqliteTransaction& operator=(const TSqliteTransaction&) = delete;
    void Commit();

private:
    TSqliteDatabase& db_;
    bool open_ = true;
};
