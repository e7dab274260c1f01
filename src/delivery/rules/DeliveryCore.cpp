/*
 * Sends local files to a server one at a time and, when there is a journal, claims each before its
 * upload and records it as delivered only after the upload returned. A file passes through Turn,
 * HeldBack, Claim, Upload, RecordDelivered and PutAway, either alone in SendFile or from a
 * filtered list in SendBatch. In a batch, recording one delivery can claim the next file in the
 * same journal call; that claim is carried into the next pass, or withdrawn if the batch stops. A
 * failing file is noted and the batch goes on. Remote deletes and downloads do not use the
 * journal.
 */
#include "delivery/rules/DeliveryCore.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/SecretMask.h"
#include "common/TrimPrintable.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/local/ArchiveFolder.h"
#include "delivery/local/LocalFolder.h"
#include "delivery/local/OpenFolder.h"
#include "delivery/rules/FileUpload.h"
#include "delivery/remote/RemoteClient.h"

#include <chrono>
#include <ctime>
#include <utility>

namespace {

constexpr const char* kOnlyNewNeedsJournal = "A opção somente novos precisa do registro de entregas.";
constexpr const char* kPutAwayNeedsJournal =
    "Mover ou apagar os arquivos depois do envio precisa do registro de entregas.";
constexpr const char* kBadDownloadName = "Nome de arquivo inválido para baixar: \"%s\"";

// A download always lands inside the local folder: a remote name cannot climb out of it.
void CheckDownloadName(const std::string& name)
{
    // The dot names hold no separator, so they need their own test; a backslash is refused as a
    // slash is, so "..\x" fails just as "../x" does.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        throw EIdException(Format(kBadDownloadName, name));
}

// The date rule: a file created on the base date or later is sent.
bool NotBefore(TDateTime created, TDateTime baseDate)
{
    return !(baseDate > created);
}

// The system clock and not the steady one, because StableNow compares this with file modification
// times.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The client is kept by reference and must outlive this object. The journal may be null only while
// neither option needs a record of deliveries; both checks throw before any file is touched.
TDeliveryCore::TDeliveryCore(TRemoteClient& client, TDeliveryJournal* journal, TDeliveryTarget target,
                             TDeliveryOptions options)
    : client_(client), journal_(journal), target_(std::move(target)), options_(std::move(options)), remoteFolders_(client)
{
    if (options_.onlyNew && !journal_)
        throw EIdException(kOnlyNewNeedsJournal);
    if (options_.afterDelivery != TAfterDelivery::Keep && !journal_)
        throw EIdException(kPutAwayNeedsJournal);
}

std::string TDeliveryCore::RemoteName(const std::string& remotePath, const std::string& name)
{
    // No separator is put between the two, so the path must bring its own: "/notas/" and "a.xml"
    // give "/notas/a.xml", while "/notas" would give "/notasa.xml".
    return TrimPrintable(remotePath) + name;
}

bool TDeliveryCore::QualifiesByDateOrSelection(const TSendRequest& request, const TListEntry& entry)
{
    // A base date overrides the selection: the creation date alone decides then, and neither
    // `selected` nor `everyEntry` counts.
    if (request.baseDate)
        return NotBefore(LocalFileCreated(request.folder, entry.name), *request.baseDate);
    return entry.selected || request.everyEntry;
}

std::string TDeliveryCore::Reason(const std::exception& failure) const
{
    // This text goes into the journal through Finish, so the login's secret is masked before it
    // leaves here.
    return MaskSecret(OriginalText(failure), client_.Account().password);
}

// The counterpart of Reason for reports and batch results, masked with the same secret.
TFailureText TDeliveryCore::Described(const std::exception& failure) const
{
    return Masked(DescribeFailure(failure), client_.Account().password);
}

// ---- One file

TDeliveryCore::TFileTurn TDeliveryCore::Turn(const std::string& folder, const std::string& name,
                                             const std::string& remotePath) const
{
    TFileTurn file;
    file.name = name;
    file.remotePath = remotePath;
    file.localPath = LocalPath(folder, name);
    file.remoteName = RemoteName(remotePath, name);
    std::string target;
    if (EntryKind(file.localPath, &target) == TEntryKind::LinkOutside) {
        file.linkOutside = LinkOutsideReason(target);
        return file;
    }
    // A file not found is no error yet: HeldBack stops it on an automatic send with a stability
    // wait, and otherwise the turn goes on to the claim.
    file.found = ReadFileStamp(file.localPath, file.stamp);
    return file;
}

bool TDeliveryCore::HeldBack(const TFileTurn& file, bool automatic) const
{
    // The wait concerns automatic sends alone, and a stableSeconds of zero or less turns it off. A
    // file without a stamp is held back, as there is no modification time to judge.
    return automatic && options_.stableSeconds > 0 && (!file.found || !StableNow(file.stamp));
}

bool TDeliveryCore::StableNow(const TFileStamp& stamp) const
{
    // Widened to 64 bits before the multiplication, since 10 seconds are already 10,000,000,000
    // ns. With a limit of 10, a file modified 9 seconds ago is not stable and one modified exactly
    // 10 seconds ago is. A modification time in the future gives a negative age, which is not
    // stable either.
    return NowNs() - stamp.mtimeNs >= int64_t {options_.stableSeconds} * 1000000000;
}

TAttemptStart TDeliveryCore::AttemptStart(const TFileTurn& file) const
{
    // Server, user and remote name are the same three values Candidates looks up in the journal,
    // so the remote name must be built alike in both places.
    return {{target_.server, target_.user, file.remoteName}, file.localPath, file.stamp, options_.SkipsDelivered()};
}

TDeliveryCore::TClaim TDeliveryCore::Claim(const TFileTurn& file)
{
    // Without a journal, `begun` and `attemptId` keep their initial values. Callers upload only
    // when `begun` is Begun, and Heartbeat, Finish and Withdraw later refer to the attempt by the
    // id that Begin fills in.
    TClaim claim {file};
    if (journal_)
        claim.begun = journal_->Begin(AttemptStart(file), claim.attemptId);
    return claim;
}

// Sends one file outside a batch. Links, held-back files and refused claims come back as outcomes,
// but a failed upload or a failing Begin leaves as an exception, so a caller has to handle both.
TSendOutcome TDeliveryCore::SendFile(const std::string& folder, const std::string& name,
                                     const std::string& remotePath, bool automatic)
{
    const TFileTurn file = Turn(folder, name, remotePath);
    if (!file.linkOutside.empty())
        return TSendOutcome::LinkOutside;
    // Asked before the claim, so a file that may still be changing opens no attempt in the
    // journal.
    if (HeldBack(file, automatic))
        return TSendOutcome::NotStable;
    const TClaim claim = Claim(file);
    switch (claim.begun) {
    case TBeginResult::HeldElsewhere:
        return TSendOutcome::HeldElsewhere;
    case TBeginResult::Unchanged:
        return TSendOutcome::Unchanged;
    case TBeginResult::Begun:
        break;
    }
    std::string sha256;
    try {
        // Without a report there is nobody to ask, so this upload runs with no abandon check.
        sha256 = Upload(claim, nullptr);
    } catch (const ELinkOutsideFolder&) {
        return TSendOutcome::LinkOutside;
    }
    // Only now, with the server's confirmation, is it delivered.
    if (RecordDelivered(claim.attemptId, sha256, std::nullopt).failure)
        return TSendOutcome::DeliveredUnrecorded;
    // Reached only when recording reported no failure, so a file whose delivery could not be saved
    // is neither moved nor deleted. The outcome stays Delivered even if putting the file away
    // fails.
    PutAway(folder, name, file.stamp, nullptr, nullptr);
    return TSendOutcome::Delivered;
}

// Uploads a claimed file and settles its attempt when that fails: withdrawn for a link, finished
// as abandoned, or finished as failed. On success the attempt is left open, and the caller must
// close it through RecordDelivered with the hash returned here.
std::string TDeliveryCore::Upload(const TClaim& claim, TDeliveryReport* report)
{
    TFileUpload upload(client_, options_);
    if (report)
        upload.SetAbandonCheck([report] { return report->AbandonRequested(); });
    // Dereferences the journal without a test, so it is handed to Run only when there is one.
    const auto heartbeat = [&] {
        try {
            journal_->Heartbeat(claim.attemptId);
        } catch (const std::exception&) {
            // A busy journal must not break the upload; the claim limit is generous.
        }
    };
    try {
        // Inside the try, so that a failure to make the remote folders is recorded against this
        // attempt as well.
        remoteFolders_.MakeFor(claim.file.remotePath, claim.file.name);
        upload.Run(claim.file.localPath, claim.file.remoteName, claim.file.stamp,
                   journal_ ? std::function<void()>(heartbeat) : nullptr);
    } catch (const ELinkOutsideFolder&) {
        // Made a link after its turn began: nothing went out, and it is no failed attempt.
        Withdraw(claim);
        throw;
    } catch (const ERemoteUploadAbandoned& abandoned) {
        // Given up on purpose: no failure of the file or of the server.
        const std::string reason = report ? report->AbandonReason() : std::string();
        // A reason given by the report replaces the client's text both in the journal and in the
        // exception thrown, so the two agree.
        const ERemoteUploadAbandoned told = reason.empty() ? abandoned : ERemoteUploadAbandoned(reason);
        if (journal_) {
            try {
                // The trailing `true` sets this end apart from a plain failure; the general
                // handler below finishes without it.
                journal_->Finish({claim.attemptId, false, Reason(told), upload.Sha256(), true});
            } catch (const std::exception&) {
                // Left "started": its next claim marks it interrupted all the same.
            }
        }
        // SendBatch lists this among the file's failures; the batch itself ends only when StopHere
        // says so at the next file.
        throw told;
    } catch (const std::exception& failure) {
        if (journal_) {
            try {
                journal_->Finish(claim.attemptId, false, Reason(failure), upload.Sha256());
            } catch (const std::exception&) {
                // The attempt stays "started", its claim is taken over later: never a false success.
            }
        }
        // Rethrown as it came, keeping its dynamic type: SendBatch passes it to Kind, which needs
        // that type to tell a refusal from an ended session.
        throw;
    }
    return upload.Sha256();
}

// ---- The batch

std::vector<size_t> TDeliveryCore::Candidates(const TSendRequest& request, TDeliveryReport& report,
                                              TBatchResult& result)
{
    // Holds indexes into `request.entries`, in their order, so the entries must stay as they are
    // while the batch runs. Entries that fail the rule are counted in `notQualified`.
    std::vector<size_t> candidates;
    // A base date reads the date of every entry: a large folder is opened once for all of them,
    // and the dates are read before anything else is asked of the entries.
    std::vector<TDateTime> created;
    if (request.baseDate)
        created = TOpenFolder(request.folder).CreatedEach(
            request.entries.size(), [&](size_t i) -> const std::string& { return request.entries[i].name; });
    for (size_t i = 0; i < request.entries.size(); ++i) {
        const std::string& name = request.entries[i].name;
        // `created` runs parallel to the entries and stays empty without a base date, so it is
        // read only when there is one. The other branch then comes down to the selection.
        const bool qualifies = request.baseDate ? NotBefore(created[i], *request.baseDate)
                                                : QualifiesByDateOrSelection(request, request.entries[i]);
        if (!qualifies) {
            ++result.notQualified;
            continue;
        }
        // Taking delivered files out here keeps them out of the total that FileStarted shows and
        // opens no attempt for them.
        if (options_.SkipsDelivered()) {
            TFileStamp stamp;
            try {
                if (ReadFileStamp(LocalPath(request.folder, name), stamp) &&
                    journal_->DeliveredUnchanged({target_.server, target_.user, RemoteName(request.remotePath, name)},
                                                 stamp)) {
                    // Delivered, and still here: its move or removal failed before.
                    ++result.skippedFor[static_cast<size_t>(TSkipReason::Unchanged)];
                    PutAway(request.folder, name, stamp, &report, &result);
                    continue;
                }
            } catch (const std::exception&) {
                // Left to the file's own turn, where the failure is reported for that file.
            }
        }
        candidates.push_back(i);
    }
    return candidates;
}

bool TDeliveryCore::StopHere(const TSendRequest& request, TDeliveryReport& report) const
{
    // The connection counts only when the request asks for it; otherwise the batch goes on and
    // each file meets a dropped connection in its own turn.
    return report.StopRequested() || (request.stopWhenDisconnected && !client_.IsConnected());
}

// An empty result means the file has been dealt with here, as a link or as not yet stable, and the
// caller just moves on. A returned claim may still be Unchanged or HeldElsewhere, so it has to go
// through PassedOver before an upload.
std::optional<TDeliveryCore::TClaim> TDeliveryCore::ClaimInTurn(const TSendRequest& request, const std::string& name,
                                                                TDeliveryReport& report, TBatchResult& result)
{
    const TFileTurn file = Turn(request.folder, name, request.remotePath);
    if (!file.linkOutside.empty()) {
        IgnoreOnce(request.folder, name, file.linkOutside, report);
        return std::nullopt;
    }
    if (HeldBack(file, request.automatic)) {
        ++result.skipped;
        ++result.skippedFor[static_cast<size_t>(TSkipReason::NotStable)];
        report.FileSkipped(name, TSkipReason::NotStable);
        return std::nullopt;
    }
    return Claim(file);
}

// Counts and reports a claim the journal did not grant; true tells the caller not to upload.
// Nothing is withdrawn for such a claim, as Withdraw acts on Begun ones alone.
bool TDeliveryCore::PassedOver(const TClaim& claim, const std::string& name, TDeliveryReport& report,
                               TBatchResult& result) const
{
    if (claim.begun == TBeginResult::Begun)
        return false;
    const TSkipReason reason =
        claim.begun == TBeginResult::Unchanged ? TSkipReason::Unchanged : TSkipReason::HeldElsewhere;
    ++result.skipped;
    ++result.skippedFor[static_cast<size_t>(reason)];
    report.FileSkipped(name, reason);
    return true;
}

// Closes an uploaded file and hands back the claim on `next`, if one was made. A file whose record
// failed still counts as done, because the server has it, but it is left in its folder and listed
// as unrecorded.
std::optional<TDeliveryCore::TClaim> TDeliveryCore::Delivered(const TClaim& claim, const std::string& sha256,
                                                              const std::optional<TFileTurn>& next,
                                                              const std::string& folder, TDeliveryReport& report,
                                                              TBatchResult& result)
{
    // Committed before anything reports the file as delivered.
    TRecord record = RecordDelivered(claim.attemptId, sha256, next);
    ++result.done;
    if (!record.failure) {
        report.FileDone(claim.file.name);
        PutAway(folder, claim.file.name, claim.file.stamp, &report, &result);
    } else {
        result.unrecorded.push_back({claim.file.name, *record.failure});
        report.FileDoneUnrecorded(claim.file.name, *record.failure);
    }
    return std::move(record.following);
}

// Looks at the one candidate at `index` and no further. When that file cannot be claimed ahead the
// answer is empty and nothing is counted or reported, because the batch loop examines the same
// file again and does both there.
std::optional<TDeliveryCore::TFileTurn> TDeliveryCore::Following(const TSendRequest& request,
                                                                  const std::vector<size_t>& candidates, int index,
                                                                  TDeliveryReport& report)
{
    if (!journal_ || index >= static_cast<int>(candidates.size()))
        return std::nullopt;
    try {
        if (StopHere(request, report))
            return std::nullopt;
        const TListEntry& entry = request.entries[candidates[static_cast<size_t>(index)]];
        if (!QualifiesByDateOrSelection(request, entry))
            return std::nullopt;
        TFileTurn file = Turn(request.folder, entry.name, request.remotePath);
        if (!file.linkOutside.empty() || HeldBack(file, request.automatic))
            return std::nullopt;
        return file;
    } catch (const std::exception&) {
        // The next file's own turn meets the same failure and reports it for that file.
        return std::nullopt;
    }
}

TDeliveryCore::TRecord TDeliveryCore::RecordDelivered(int64_t attemptId, const std::string& sha256,
                                                      const std::optional<TFileTurn>& next)
{
    // Stays empty when there is no journal or the delivery was saved alone. `following` is set
    // when the next file was asked for in the same call, `failure` when the delivery could not be
    // saved.
    TRecord record;
    if (!journal_)
        return record;
    const TAttemptEnd delivered {attemptId, true, std::string(), sha256};
    if (next) {
        TClaim claim {*next};
        try {
            claim.begun = journal_->FinishThenBegin(delivered, AttemptStart(*next), claim.attemptId);
            // This claim can carry any result, Unchanged or HeldElsewhere included; SendBatch puts
            // it through PassedOver like one made in turn.
            record.following = claim;
            return record;
        } catch (const std::exception&) {
            // Nothing of it was committed: the outcome goes alone, and the next file claims in its
            // own turn, where a failure of the journal is that file's.
        }
    }
    try {
        // Reached with no next file or after the combined call failed; `delivered` is unchanged,
        // so the same outcome can be saved by itself.
        journal_->Finish(delivered);
    } catch (const std::exception& failure) {
        // The row stays "started" under this deliverer's claim; its next claim of the file marks
        // it interrupted. Never a false failure, nor a false success.
        record.failure = Described(failure);
    }
    return record;
}

void TDeliveryCore::IgnoreOnce(const std::string& folder, const std::string& name, const std::string& reason,
                               TDeliveryReport& report)
{
    // An ignored link raises at most this notice; it enters neither the skipped count nor the
    // failures.
    if (FirstNotice(LocalPath(folder, name), reason))
        report.FileIgnored(name, reason);
}

// Moves or deletes a delivered file as the options ask. A standard exception on the way does not
// undo the delivery: it is described and handed to whichever of `report` and `result` is not null.
// `delivered` is the stamp the delivery was claimed or looked up with, not one read afresh here.
void TDeliveryCore::PutAway(const std::string& folder, const std::string& name, const TFileStamp& delivered,
                            TDeliveryReport* report, TBatchResult* result) const
{
    if (options_.afterDelivery == TAfterDelivery::Keep)
        return;
    try {
        PutAwayDelivered(folder, name, delivered, options_.afterDelivery,
                         ArchiveFolderPath(folder, options_.archiveFolder), std::time(nullptr));
    } catch (const std::exception& failure) {
        // Later batches try again; the operator hears of it once, unless the reason changes.
        TFailureText text = Described(failure);
        // The prefix keeps these notices apart from those of IgnoreOnce for the same path, even
        // when the reason reads the same.
        if (!FirstNotice(LocalPath(folder, name), "apos_envio\n" + text.reason))
            return;
        if (result)
            result->notPutAway.push_back({name, text});
        if (report)
            report->FileNotPutAway(name, text);
    }
}

void TDeliveryCore::Withdraw(const std::optional<TClaim>& claim)
{
    // Does nothing for an empty claim or one that was not granted, so SendBatch can pass on
    // whatever it holds without testing it.
    if (!journal_ || !claim || claim->begun != TBeginResult::Begun)
        return;
    try {
        journal_->Withdraw(claim->attemptId);
    } catch (const std::exception&) {
        // Left "started" under this deliverer's claim, which its next batch takes over.
    }
}

TBatchResult TDeliveryCore::SendBatch(const TSendRequest& request, TDeliveryReport& report)
{
    TBatchResult result;
    const std::vector<size_t> candidates = Candidates(request, report, result);
    const int total = static_cast<int>(candidates.size());
    // The file after the one just delivered, claimed in the same transaction as that delivery.
    std::optional<TClaim> ahead;
    for (int i = 0; i < total; ++i) {
        const TListEntry& entry = request.entries[candidates[static_cast<size_t>(i)]];
        // Taken out and emptied in one step, so a claim made ahead serves this pass alone. With
        // files A and B, delivering A may claim B; B's pass then starts with that claim and skips
        // the date rule and ClaimInTurn. Left in place, it could reach the pass after B through a
        // `continue` or an exception.
        std::optional<TClaim> claim = std::exchange(ahead, std::nullopt);
        if (StopHere(request, report)) {
            // The file claimed ahead will not be uploaded now, so its attempt is given back
            // instead of staying started.
            Withdraw(claim);
            // The current file counts as well: stopping at i = 2 of 5 leaves 3 not reached.
            result.notReached = total - i;
            break;
        }
        try {
            report.FileDestination(entry.name, RemoteName(request.remotePath, entry.name));
            // The date rule is read again as the batch reaches the file, as the window always did:
            // a file gone meanwhile no longer qualifies and is passed over.
            if (!claim && QualifiesByDateOrSelection(request, entry))
                claim = ClaimInTurn(request, entry.name, report, result);
            // No claim means the file no longer qualifies or ClaimInTurn dealt with it. That test
            // comes first because PassedOver reads the claim.
            if (!claim || PassedOver(*claim, entry.name, report, result))
                continue;
            // Positions count candidates and not entries: with 10 entries of which 4 are
            // candidates, i = 2 is shown as 3 of 4.
            report.FileStarted(i + 1, total, entry.name, claim->file.stamp.size);
            const std::string sha256 = Upload(*claim, &report);
            // Following runs while the arguments are built, before this delivery is recorded. That
            // is why it swallows its own failures: one escaping here would report an uploaded file
            // as failed.
            ahead = Delivered(*claim, sha256, Following(request, candidates, i + 1, report), request.folder, report,
                              result);
        } catch (const ELinkOutsideFolder& link) {
            // When the upload met the link, it has already withdrawn the attempt, so only the
            // notice is left to give.
            IgnoreOnce(request.folder, entry.name, link.Message(), report);
        } catch (const std::exception& failure) {
            // The server is gone, whatever the socket still says: the next file must not try.
            if (request.stopWhenDisconnected && client_.Kind(failure) == TRemoteFailure::SessionEnded)
                client_.Disconnect();
            // If the session ended, the disconnect just made lets StopHere end the batch at the
            // next pass. This file is still a failure, and only those after it count as not
            // reached.
            result.failures.push_back({entry.name, Described(failure)});
            report.FileFailed(entry.name, result.failures.back().failure);
        }
    }
    if (journal_)
        journal_->Rest();
    // Settled before the listing, which is not tried on a lost connection. Without
    // `stopWhenDisconnected` this stays false whatever the state of the line.
    result.connectionLost = request.stopWhenDisconnected && !client_.IsConnected();
    if (request.relist && !result.connectionLost)
        result.remoteEntries = Relist();
    report.LogLine(std::to_string(result.done) + " Arquivo(s) Enviado(s)");
    return result;
}

std::vector<TRemoteEntry> TDeliveryCore::Relist()
{
    return client_.ListEntries();
}

// ---- Remote entries

TBatchResult TDeliveryCore::DeleteEntries(const std::vector<TListEntry>& entries, const std::string& localFolder,
                                          TDeliveryReport& report)
{
    // Each selected name goes to the server as it stands, with no path before it, so the current
    // remote folder must be the one the entries came from.
    TBatchResult result;
    int total = 0;
    for (const TListEntry& entry : entries)
        total += entry.selected ? 1 : 0;
    int index = 0;
    for (const TListEntry& entry : entries) {
        if (!entry.selected)
            continue;
        if (report.StopRequested()) {
            // `index` counts the entries already started: stopping after 2 of 5 leaves 3.
            result.notReached = total - index;
            break;
        }
        // The size reported is that of the local file of the same name; the server is not asked
        // for it.
        report.FileStarted(++index, total, entry.name, LocalFileSize(localFolder, entry.name));
        try {
            try {
                // The entry is not checked for being a folder first. If the folder removal fails
                // too, its failure is the one reported and that of the delete is dropped.
                client_.DeleteFile(entry.name);
            } catch (const Exception&) {
                // Not a file: perhaps an empty folder.
                client_.RemoveFolder(entry.name);
            }
            ++result.done;
            report.FileDone(entry.name);
        } catch (const std::exception& failure) {
            result.failures.push_back({entry.name, Described(failure)});
            report.FileFailed(entry.name, result.failures.back().failure);
        }
    }
    // Listed after a stop or failures as well, since some entries may be gone by then.
    result.remoteEntries = Relist();
    report.LogLine(std::to_string(result.done) + "Arquivo(s) Deletado(s)");
    return result;
}

void TDeliveryCore::Download(const std::string& remoteName, const std::string& localFolder, TDeliveryReport& report)
{
    // The name becomes part of a local path below, so it is checked before the server is asked for
    // anything.
    CheckDownloadName(remoteName);
    std::string folder = localFolder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    // An abandon or a failure propagates from here, so the log line is written only for a finished
    // download.
    client_.Download(remoteName, folder + remoteName, [&report] { return report.AbandonRequested(); });
    report.LogLine("Arquivo Baixado");
}
