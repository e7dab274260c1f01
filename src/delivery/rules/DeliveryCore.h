#pragma once

// The delivery rules, shared by the window and the headless service: which files qualify, sending
// one file, the send batch with its per-file failures, deleting remote entries, downloading one.
//
// Plain values in, reports out through TDeliveryReport. Synchronous and thread-agnostic: it works
// on the remote client given to it, whatever its protocol (one operation at a time on it is the
// caller's rule), and may run on any one thread, the client's events then coming on that thread. Failures are exceptions of the
// EIdException family; inside a loop over files they are reported per file instead and the loop
// goes on. A failure's text that it records in the journal or reports has the client's password
// masked (MaskSecret): a server may echo it.
//
// With the default options, journal or not, what goes on the wire is exactly the window's: one
// upload of "remote path + name" per qualifying file (FTP: STOR), then the listing (NLST).
//
//     TDeliveryJournal journal;                       // TDeliveryJournal::DefaultPath()
//     TDeliveryCore core(client, &journal, {"ftp.exemplo.com.br:21", "remessa"}, options);
//     TSendRequest request;                           // "Enviar": the local list as it is shown
//     request.folder = folder;
//     request.entries = {{"1-nfe.xml", true}, {"2-nfe.xml", false}};
//     request.baseDate = baseDateSet ? std::optional<TDateTime>(baseDate) : std::nullopt;
//     request.remotePath = remotePathField;
//     request.automatic = isTimerTick;
//     TBatchResult result = core.SendBatch(request, report);   // result.remoteEntries: the new list
//
// Deleting and downloading: DeleteEntries(remote list with its selection, local folder, report)
// and Download(current remote entry, local folder, report).

#include "common/DateTime.h"
#include "delivery/journal/JournalTypes.h"
#include "delivery/local/LocalFileInfo.h"
#include "delivery/remote/RemoteEntry.h"
#include "delivery/rules/DeliveryOptions.h"
#include "delivery/rules/DeliveryReport.h"
#include "delivery/rules/RemoteFolders.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TDeliveryJournal;
class TRemoteClient;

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
    // After the batch, list the remote folder into the result, as the window does.
    bool relist = true;
    // End the batch at a failure that left the client disconnected instead of failing every
    // file after it, and do not relist then. A failure by which the server ended the session (FTP's
    // 421) counts as such a failure: the client disconnects at once.
    bool stopWhenDisconnected = false;
};

struct TFileFailure {
    std::string name;
    TFailureText failure;
};

struct TBatchResult {
    int done = 0;        // delivered (or deleted): the count of the log line
    int skipped = 0;     // qualified by date or selection, not sent this time (see TSkipReason)
    int notReached = 0;  // qualified, but the batch ended before them (stop, lost connection)
    // Left out by the date or the selection rule.
    int notQualified = 0;
    // Left out, by TSkipReason: the skipped ones, and with somente_novos the files delivered
    // unchanged that the batch passed over from the start.
    std::array<int, 3> skippedFor {};
    // With stopWhenDisconnected: the client was no longer connected when the batch ended.
    bool connectionLost = false;
    std::vector<TFileFailure> failures;
    // Delivered, and counted in `done`, but the journal could not record it: the reason of each.
    std::vector<TFileFailure> unrecorded;
    // Delivered and recorded, but not moved or removed as apos_envio asks (told for the first time
    // in this run: see FileNotPutAway).
    std::vector<TFileFailure> notPutAway;
    std::vector<TRemoteEntry> remoteEntries;  // the relisting, as the remote client gives it
};

enum class TSendOutcome { Delivered, DeliveredUnrecorded, NotStable, Unchanged, HeldElsewhere, LinkOutside };

class TDeliveryCore {
public:
    // `journal` may be null: nothing is recorded and nothing claimed; somente_novos then cannot
    // hold, and the constructor refuses it (EIdException); nor can a file be moved or removed
    // after its delivery, which only a recorded delivery allows, so apos_envio other than keep is
    // refused too.
    TDeliveryCore(TRemoteClient& client, TDeliveryJournal* journal, TDeliveryTarget target,
                  TDeliveryOptions options = {});

    const TDeliveryOptions& Options() const { return options_; }

    // The send batch: each qualifying entry in turn (FileDestination, FileStarted, then FileDone, FileFailed or
    // FileSkipped; a symbolic link that leads out of the folder is neither sent nor counted, and
    // FileIgnored says so the first time), StopRequested asked before each and AbandonRequested
    // while each goes out; then, with relist, the listing (not after a lost connection); then the
    // log line "N Arquivo(s) Enviado(s)". A failure of the relisting throws, and the log line is not
    // written. A delivered file's outcome is in the journal before FileDone, committed together
    // with the claim of the file that follows it; a claimed file the batch then stops before is
    // withdrawn. A delivery the server confirmed whose outcome the journal could not take (a full
    // disk) is still delivered: FileDoneUnrecorded, and counted in `done` and `unrecorded`, never in
    // `failures`. With apos_envio, a file is put away (ArchiveFolder.h) right after its FileDone,
    // never after FileDoneUnrecorded; a file that the journal holds as delivered unchanged is not
    // sent, and is put away now when an earlier batch could not. With subfolders, the remote
    // folders of a file's relative name are made before its upload (RemoteFolders.h).
    TBatchResult SendBatch(const TSendRequest& request, TDeliveryReport& report);

    // Sends one file of the folder to "remote path + name", claiming and recording it in the
    // journal; throws the failure. With `automatic` the stability rule applies. A symbolic link
    // that leads out of the folder is not sent, nor claimed (LinkOutside). A confirmed delivery
    // that the journal could not record is DeliveredUnrecorded, not a failure. A recorded one is
    // put away as apos_envio asks; a failure to do so is no failure of the delivery.
    TSendOutcome SendFile(const std::string& folder, const std::string& name, const std::string& remotePath,
                          bool automatic);

    // Deletes every selected remote entry: as a file, and where that fails as a folder (an empty
    // one); an entry that cannot be deleted is reported with the folder's error. FileStarted carries
    // the size of the local file of the same name in `localFolder`. Then the listing into the
    // result and the log line "NArquivo(s) Deletado(s)". A failure of the relisting throws.
    TBatchResult DeleteEntries(const std::vector<TListEntry>& entries, const std::string& localFolder,
                               TDeliveryReport& report);

    // Downloads one remote entry into the local folder, never over an existing file
    // (EIdFTPFileAlreadyExists), then the log line "Arquivo Baixado". A name that would leave the folder ("/" or "\" in it,
    // "." or "..") is refused before anything is sent. AbandonRequested is asked while it arrives:
    // true gives it up (ERemoteDownloadAbandoned), leaving no local file.
    void Download(const std::string& remoteName, const std::string& localFolder, TDeliveryReport& report);

    // Reports a file not sent as it stands (see FileIgnored) unless this run said it already.
    static void IgnoreOnce(const std::string& folder, const std::string& name, const std::string& reason,
                           TDeliveryReport& report);
    // Whether an entry qualifies by the request's date or selection rule now.
    static bool QualifiesByDateOrSelection(const TSendRequest& request, const TListEntry& entry);
    // The remote name of a file: the trimmed remote path immediately followed by the name.
    static std::string RemoteName(const std::string& remotePath, const std::string& name);

private:
    // A local file as its turn comes: its names and what it was found to be.
    struct TFileTurn {
        std::string name;        // relative to the local folder
        std::string remotePath;  // as the request gave it
        std::string localPath;
        std::string remoteName;
        TFileStamp stamp;
        bool found = false;
        std::string linkOutside;  // why it is not sent: a symbolic link that leads out of the folder
    };
    // What the journal said of a file when it was claimed; Begun, with no attempt, without a journal.
    struct TClaim {
        TFileTurn file;
        TBeginResult begun = TBeginResult::Begun;
        int64_t attemptId = 0;
    };

    // The entries that qualify by date or selection and, with somente_novos, have changed since
    // their last delivery (as the batch starts).
    // A file delivered unchanged that apos_envio would have put away is put away now.
    std::vector<size_t> Candidates(const TSendRequest& request, TDeliveryReport& report, TBatchResult& result);
    TFileTurn Turn(const std::string& folder, const std::string& name, const std::string& remotePath) const;
    // The stability rule: an automatic round leaves a file that is missing or changed too lately.
    bool HeldBack(const TFileTurn& file, bool automatic) const;
    bool StableNow(const TFileStamp& stamp) const;
    TClaim Claim(const TFileTurn& file);
    TAttemptStart AttemptStart(const TFileTurn& file) const;
    // Sends a claimed file. A failure is recorded and thrown; the success is the caller's to record,
    // and the SHA-256 of the bytes sent is returned for it.
    // `report` (when given) is asked whether to abandon the upload; an abandoned attempt is
    // recorded as interrupted.
    std::string Upload(const TClaim& claim, TDeliveryReport* report);
    // A file's own turn in the batch: claimed, unless it is a link out of the folder (ignored) or
    // not stable yet (skipped).
    std::optional<TClaim> ClaimInTurn(const TSendRequest& request, const std::string& name, TDeliveryReport& report,
                                      TBatchResult& result);
    // Whether the journal's answer to the claim passes the file over (delivered unchanged, or held
    // by another deliverer): then it is reported skipped.
    bool PassedOver(const TClaim& claim, const std::string& name, TDeliveryReport& report,
                    TBatchResult& result) const;
    // A confirmed upload: recorded (with the claim of `next` in the same transaction), reported,
    // put away; returns the claim of `next` when it was made.
    std::optional<TClaim> Delivered(const TClaim& claim, const std::string& sha256, const std::optional<TFileTurn>& next,
                                    const std::string& folder, TDeliveryReport& report, TBatchResult& result);
    // The batch's next file when it is to be claimed at once: no stop asked, still connected,
    // qualifying, found and stable. Anything else, a failure to look at it included, is left to its
    // own turn.
    std::optional<TFileTurn> Following(const TSendRequest& request, const std::vector<size_t>& candidates, int index,
                                       TDeliveryReport& report);
    // What recording a confirmed delivery came to.
    struct TRecord {
        std::optional<TClaim> following;  // the next file, claimed in the same transaction
        std::optional<TFailureText> failure;  // why the journal did not take the delivery; none when it did
    };
    // Records a confirmed delivery, and claims `next` in the same transaction. Never throws: the
    // file is delivered whatever the journal says.
    TRecord RecordDelivered(int64_t attemptId, const std::string& sha256, const std::optional<TFileTurn>& next);
    // A claim the batch will not use after all.
    void Withdraw(const std::optional<TClaim>& claim);
    // Moves or removes a delivered file as apos_envio asks; a failure is told (once per file and
    // reason) and kept in `result` when given, never thrown.
    void PutAway(const std::string& folder, const std::string& name, const TFileStamp& delivered,
                 TDeliveryReport* report, TBatchResult* result) const;
    // Before each file: whether the batch ends there.
    bool StopHere(const TSendRequest& request, TDeliveryReport& report) const;
    std::vector<TRemoteEntry> Relist();
    // A failure's text as the journal keeps it: a server may have echoed the password in it.
    std::string Reason(const std::exception& failure) const;
    // The failure as the operator reads it, with the password masked the same way.
    TFailureText Described(const std::exception& failure) const;

    TRemoteClient& client_;
    TDeliveryJournal* journal_;
    TDeliveryTarget target_;
    TDeliveryOptions options_;
    TRemoteFolders remoteFolders_;
};
