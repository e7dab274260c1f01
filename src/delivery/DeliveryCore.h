#pragma once

// The delivery rules, shared by the window and the headless service: which files qualify, sending
// one file, the send batch with its per-file failures, deleting remote entries, downloading one.
//
// Plain values in, reports out through TDeliveryReport. Synchronous and thread-agnostic: it works
// on the TIdFTP given to it (one operation at a time on it is the caller's rule) and may run on any
// one thread, the client's events then coming on that thread. Failures are exceptions of the
// EIdException family; inside a loop over files they are reported per file instead and the loop
// goes on.
//
// With the default options, journal or not, what goes on the wire is exactly the window's: one STOR
// of "remote path + name" per qualifying file, then NLST.
//
//     TDeliveryJournal journal;                       // TDeliveryJournal::DefaultPath()
//     TDeliveryCore core(ftp, &journal, {"ftp.exemplo.com.br:21", "remessa"}, options);
//     TSendRequest request;                           // "Enviar": the local list as it is shown
//     request.folder = folder;
//     request.entries = {{"1-nfe.xml", true}, {"2-nfe.xml", false}};
//     request.baseDate = baseDateSet ? std::optional<TDateTime>(baseDate) : std::nullopt;
//     request.remotePath = remotePathField;
//     request.automatic = isTimerTick;
//     TBatchResult result = core.SendBatch(request, report);   // result.remoteNames: the new list
//
// Deleting and downloading: DeleteEntries(remote list with its selection, local folder, report)
// and Download(current remote entry, local folder, report).

#include "common/DateTime.h"
#include "delivery/DeliveryOptions.h"
#include "delivery/DeliveryReport.h"
#include "delivery/LocalFileInfo.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TDeliveryJournal;
class TIdFTP;

// Whom the journal records the deliveries for.
struct TDeliveryTarget {
    std::string server;  // "host:port", the port always written, so that both spellings meet
    std::string user;
};

// An entry of a list the operator sees, with whether it is selected.
struct TListEntry {
    std::string name;  // bytes: the local file system's, or the server's as listed
    bool selected = false;
};

struct TSendRequest {
    std::string folder;               // the local folder
    std::vector<TListEntry> entries;  // its files, in the order they are sent
    // Set: every entry created on or after this day qualifies, selected or not. Not set: the
    // selected entries qualify (or every entry, with everyEntry). The caller passes the date field's
    // value (a text that is no date counts as day 0, so every file qualifies).
    std::optional<TDateTime> baseDate;
    bool everyEntry = false;
    // Each file goes to this path (trimmed as the window trims) followed by its name.
    std::string remotePath;
    // A timer tick or a headless round: the stability rule applies.
    bool automatic = false;
    // After the batch, list the remote folder (NLST) into the result, as the window does.
    bool relist = true;
    // End the batch at a failure that left the client disconnected instead of failing every
    // file after it, and do not relist then. A 421 reply (the server closing the connection)
    // counts as such a failure: the client disconnects at once.
    bool stopWhenDisconnected = false;
};

struct TFileFailure {
    std::string name;
    std::string reason;
};

struct TBatchResult {
    int done = 0;        // delivered (or deleted): the count of the log line
    int skipped = 0;     // qualified by date or selection, not sent this time (see TSkipReason)
    int notReached = 0;  // qualified, but the batch ended before them (stop, lost connection)
    // With stopWhenDisconnected: the client was no longer connected when the batch ended.
    bool connectionLost = false;
    std::vector<TFileFailure> failures;
    std::vector<std::string> remoteNames;  // the relisting, exactly as the server sent it
};

enum class TSendOutcome { Delivered, NotStable, Unchanged, HeldElsewhere };

class TDeliveryCore {
public:
    // `journal` may be null: nothing is recorded and nothing claimed; somente_novos then cannot
    // hold, and the constructor refuses it (EIdException).
    TDeliveryCore(TIdFTP& ftp, TDeliveryJournal* journal, TDeliveryTarget target, TDeliveryOptions options = {});

    const TDeliveryOptions& Options() const { return options_; }

    // The send batch: each qualifying entry in turn (FileStarted, then FileDone, FileFailed or
    // FileSkipped), StopRequested asked before each and AbandonRequested while each goes out; then,
    // with relist, NLST (not after a lost connection); then the log line "N Arquivo(s) Enviado(s)".
    // A failure of the relisting throws, and the log line is not written.
    TBatchResult SendBatch(const TSendRequest& request, TDeliveryReport& report);

    // Sends one file of the folder to "remote path + name", claiming and recording it in the
    // journal; throws the failure. With `automatic` the stability rule applies.
    TSendOutcome SendFile(const std::string& folder, const std::string& name, const std::string& remotePath,
                          bool automatic);

    // Deletes every selected remote entry: DELE, and where that fails RMD (an empty folder); an
    // entry that cannot be deleted is reported with RMD's error. FileStarted carries the size of
    // the local file of the same name in `localFolder`. Then NLST into the result and the log line
    // "NArquivo(s) Deletado(s)". A failure of the relisting throws.
    TBatchResult DeleteEntries(const std::vector<TListEntry>& entries, const std::string& localFolder,
                               TDeliveryReport& report);

    // RETR of one remote entry into the local folder, never over an existing file (EIdFTPFileAlreadyExists),
    // then the log line "Arquivo Baixado". A name that would leave the folder ("/" or "\" in it,
    // "." or "..") is refused before anything is sent.
    void Download(const std::string& remoteName, const std::string& localFolder, TDeliveryReport& report);

    // Whether an entry qualifies by the request's date or selection rule now.
    static bool QualifiesByDateOrSelection(const TSendRequest& request, const TListEntry& entry);
    // The remote name of a file: the trimmed remote path immediately followed by the name.
    static std::string RemoteName(const std::string& remotePath, const std::string& name);

private:
    // The entries that qualify by date or selection and, with somente_novos, have changed since
    // their last delivery (as the batch starts).
    std::vector<size_t> Candidates(const TSendRequest& request);
    bool StableNow(const TFileStamp& stamp) const;
    // SendFile, with `starting` called once the file is claimed, just before it goes out, and
    // `abandon` (when set) asked while it goes out.
    TSendOutcome Send(const std::string& folder, const std::string& name, const std::string& remotePath,
                      bool automatic, const std::function<void(int64_t size)>& starting,
                      const std::function<bool()>& abandon);
    // Sends and records one file whose claim is held.
    void DeliverClaimed(const std::string& localPath, const std::string& remoteName, const TFileStamp& stamp,
                        int64_t attemptId, const std::function<bool()>& abandon);
    void SendEntry(const TSendRequest& request, const std::string& name, int index, int total,
                   TDeliveryReport& report, TBatchResult& result);
    std::vector<std::string> Relist();

    TIdFTP& ftp_;
    TDeliveryJournal* journal_;
    TDeliveryTarget target_;
    TDeliveryOptions options_;
};
