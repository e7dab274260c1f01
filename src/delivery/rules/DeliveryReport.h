#pragma once

// What the delivery core tells its caller while it works. Calls come on the thread that runs the
// core, in order; every operation has a default that does nothing.

#include "delivery/failure/FailureText.h"

#include <cstdint>
#include <string>

// Why a file that qualified by date or selection was not sent this time; a later batch takes it.
enum class TSkipReason {
    NotStable,      // changed too recently (automatic rounds with estavel_segundos)
    Unchanged,      // delivered already as it is now (somente_novos)
    HeldElsewhere,  // another deliverer is sending it at this moment
};

class TDeliveryReport {
public:
    virtual ~TDeliveryReport() = default;

    // Where the file goes: `remoteName`, as the upload names it on the wire. Said once per file of
    // a send batch, before anything else of it.
    virtual void FileDestination(const std::string& /*name*/, const std::string& /*remoteName*/) {}
    // A file is about to go out (or, when deleting, an entry about to be deleted): the index-th
    // (from 1) of `total`; `size` is the local file's size, -1 when there is none.
    virtual void FileStarted(int /*index*/, int /*total*/, const std::string& /*name*/, int64_t /*size*/) {}
    // The file was delivered and confirmed by the server (or the entry deleted).
    virtual void FileDone(const std::string& /*name*/) {}
    // The file was delivered and confirmed by the server, but the journal could not record it
    // (`failure`, the journal's error): a later batch with somente_novos may send it again.
    virtual void FileDoneUnrecorded(const std::string& name, const TFailureText& /*failure*/) { FileDone(name); }
    // The file was delivered and recorded, but could not be moved into the archive or removed
    // (apos_envio): it stays, and is not sent again while it is unchanged. Said once per file and
    // reason in a run of the program, as later batches try again.
    virtual void FileNotPutAway(const std::string& /*name*/, const TFailureText& /*failure*/) {}
    // The file or entry failed; the batch goes on with the next.
    virtual void FileFailed(const std::string& /*name*/, const TFailureText& /*failure*/) {}
    virtual void FileSkipped(const std::string& /*name*/, TSkipReason /*reason*/) {}
    // A file that is not sent as it stands, and no failure: a symbolic link that leads out of the
    // folder. Said once per link per run of the program; `reason` is the Portuguese text.
    virtual void FileIgnored(const std::string& /*name*/, const std::string& /*reason*/) {}
    // A line for the operator's log: the count lines ("2 Arquivo(s) Enviado(s)") and the like.
    virtual void LogLine(const std::string& /*line*/) {}
    // The journal rule (delivery/session/JournalRule.h), told by the session that runs the batch.
    // Before the batch: a damaged journal was set aside and a new one started; `message` says so
    // and what it means.
    virtual void JournalSetAside(const std::string& /*message*/) {}
    // After the batch, also one that failed on its way: the journal could not be opened, so the
    // files went out without a record; `failure` says why.
    virtual void JournalUnavailable(const TFailureText& /*failure*/) {}
    // Asked before each file: true ends the loop there. The file under way finishes unless
    // AbandonRequested says otherwise.
    virtual bool StopRequested() { return false; }
    // Asked while a file goes out, after each block read and about every quarter second while
    // the server takes no bytes: true abandons the upload (ABOR), which then fails without ever
    // counting as delivered, and removes what the server kept of it; the journal records the
    // attempt as interrupted.
    // Asked the same way while a download arrives: true gives it up, and no local file is left.
    virtual bool AbandonRequested() { return false; }
    // Why the upload was abandoned, the failure's text; empty: the program is ending.
    virtual std::string AbandonReason() { return std::string(); }
};
