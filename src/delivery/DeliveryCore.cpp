/*
 * Sends local files to an FTP server singly or in batches, and deletes or downloads remote ones. A
 * batch first reduces its entries to candidates, then takes each file in turn through a stamp
 * check, a journal claim, the upload and the closing journal record. The journal is optional; when
 * present, its claim must come before the upload and its success record after it. In a batch a
 * failing file is noted in the result and the next one follows, while single sends and downloads
 * let the exception through. Progress goes out through the report, which also brings back requests
 * to stop or abandon.
 */
#include "delivery/DeliveryCore.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/TrimPrintable.h"
#include "delivery/DeliveryJournal.h"
#include "delivery/FileUpload.h"
#include "delivery/OpenFolder.h"
#include "delivery/RemoteBrowser.h"
#include "ftp/IdFTP.h"

#include <chrono>

namespace {

constexpr const char* kOnlyNewNeedsJournal = "A opção somente novos precisa do registro de entregas.";
constexpr const char* kBadDownloadName = "Nome de arquivo inválido para baixar: \"%s\"";

// A download always lands inside the local folder: a remote name cannot climb out of it.
void CheckDownloadName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        throw EIdException(Format(kBadDownloadName, name));
}

// 421: the server says it is closing the control connection.
bool ClosingReply(const std::exception& failure)
{
    const auto* reply = dynamic_cast<const EIdProtocolReplyError*>(&failure);
    return reply && reply->ReplyCode() == 421;
}

// The date rule: a file created on the base date or later is sent.
bool NotBefore(TDateTime created, TDateTime baseDate)
{
    return !(baseDate > created);
}

// Wall-clock time, because it is compared with file modification times; a steady clock has no
// epoch in common with them.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TDeliveryCore::TDeliveryCore(TIdFTP& ftp, TDeliveryJournal* journal, TDeliveryTarget target, TDeliveryOptions options)
    : ftp_(ftp), journal_(journal), target_(std::move(target)), options_(options)
{
    // Candidates uses journal_ without a null check whenever onlyNew is set, and relies on this
    // refusal.
    if (options_.onlyNew && !journal_)
        throw EIdException(kOnlyNewNeedsJournal);
}

// The parts are simply joined, so the path must bring its own final slash: "/in/" and "a.txt" give
// "/in/a.txt", but "/in" gives "/ina.txt". The result is also part of the journal key, so
// Candidates and Send must both build it here.
std::string TDeliveryCore::RemoteName(const std::string& remotePath, const std::string& name)
{
    return TrimPrintable(remotePath) + name;
}

bool TDeliveryCore::QualifiesByDateOrSelection(const TSendRequest& request, const TListEntry& entry)
{
    // A base date replaces the selection altogether: a selected entry that is older does not
    // qualify, and an unselected newer one does.
    if (request.baseDate)
        return NotBefore(LocalFileCreated(request.folder, entry.name), *request.baseDate);
    return entry.selected || request.everyEntry;
}

// ---- One file

bool TDeliveryCore::StableNow(const TFileStamp& stamp) const
{
    // With stableSeconds 30, a file changed 20 seconds ago is not stable and one changed 30
    // seconds ago is. The product is computed in 64 bits, since 3 seconds in nanoseconds already
    // exceed 32. A modification time in the future gives a negative age and so does not pass.
    return NowNs() - stamp.mtimeNs >= int64_t {options_.stableSeconds} * 1000000000;
}

TSendOutcome TDeliveryCore::SendFile(const std::string& folder, const std::string& name,
                                     const std::string& remotePath, bool automatic)
{
    return Send(folder, name, remotePath, automatic, [](int64_t) {}, nullptr);
}

// Takes one file from stamp to delivery. Reasons not to send come back as outcomes, while a failed
// upload leaves as an exception, so Delivered is returned only after DeliverClaimed has ended
// normally.
TSendOutcome TDeliveryCore::Send(const std::string& folder, const std::string& name, const std::string& remotePath,
                                 bool automatic, const std::function<void(int64_t size)>& starting,
                                 const std::function<bool()>& abandon)
{
    const std::string localPath = LocalPath(folder, name);
    const std::string remoteName = RemoteName(remotePath, name);
    TFileStamp stamp;
    const bool found = ReadFileStamp(localPath, stamp);
    // Only automatic sends wait for a file to settle, and for them a file whose stamp cannot be
    // read counts as not stable. This comes before the claim, so such a file leaves no attempt in
    // the journal.
    if (automatic && options_.stableSeconds > 0 && (!found || !StableNow(stamp)))
        return TSendOutcome::NotStable;
    int64_t attemptId = 0;
    if (journal_) {
        switch (journal_->Begin({target_.server, target_.user, remoteName}, localPath, stamp, options_.onlyNew,
                                attemptId)) {
        case TBeginResult::HeldElsewhere:
            return TSendOutcome::HeldElsewhere;
        case TBeginResult::Unchanged:
            return TSendOutcome::Unchanged;
        case TBeginResult::Begun:
            break;
        }
    }
    // Announced only once the claim is held, so a skipped file is never shown as started.
    starting(stamp.size);
    DeliverClaimed(localPath, remoteName, stamp, attemptId, abandon);
    return TSendOutcome::Delivered;
}

void TDeliveryCore::DeliverClaimed(const std::string& localPath, const std::string& remoteName,
                                   const TFileStamp& stamp, int64_t attemptId, const std::function<bool()>& abandon)
{
    TFileUpload upload(ftp_, options_);
    upload.SetAbandonCheck(abandon);
    // Uses journal_ without a check, which is why Run receives it only when there is a journal and
    // an empty function otherwise.
    const auto heartbeat = [&] {
        try {
            journal_->Heartbeat(attemptId);
        } catch (const std::exception&) {
            // A busy journal must not break the upload; the claim limit is generous.
        }
    };
    try {
        upload.Run(localPath, remoteName, stamp, journal_ ? std::function<void()>(heartbeat) : nullptr);
    } catch (const std::exception& failure) {
        // The failure is recorded in a try of its own, so that a journal error cannot take the
        // place of the upload error that the caller must see.
        if (journal_) {
            try {
                journal_->Finish(attemptId, false, FailureReason(failure), upload.Sha256());
            } catch (const std::exception&) {
                // The attempt stays "started", its claim is taken over later: never a false success.
            }
        }
        // Rethrown after recording, which also keeps control from reaching the success record
        // below.
        throw;
    }
    // Only now, with the server's confirmation, is it delivered.
    if (journal_)
        journal_->Finish(attemptId, true, std::string(), upload.Sha256());
}

// ---- The batch

std::vector<size_t> TDeliveryCore::Candidates(const TSendRequest& request)
{
    // Holds indexes into request.entries, in their original order, not copies of the entries.
    std::vector<size_t> candidates;
    // A base date reads the date of every entry: a large folder is opened once for all of them,
    // and the dates are read before anything else is asked of the entries.
    std::vector<TDateTime> created;
    // The dates come back in entry order, so created[i] belongs to entries[i]. Without a base date
    // the vector stays empty and must not be indexed.
    if (request.baseDate)
        created = TOpenFolder(request.folder).CreatedEach(
            request.entries.size(), [&](size_t i) -> const std::string& { return request.entries[i].name; });
    for (size_t i = 0; i < request.entries.size(); ++i) {
        const std::string& name = request.entries[i].name;
        const bool qualifies = request.baseDate ? NotBefore(created[i], *request.baseDate)
                                                : QualifiesByDateOrSelection(request, request.entries[i]);
        if (!qualifies)
            continue;
        // Dropping unchanged files here keeps them out of the batch total. Nothing is claimed yet:
        // Begin gets onlyNew as well and decides again when the file's turn comes.
        if (options_.onlyNew) {
            TFileStamp stamp;
            try {
                if (ReadFileStamp(LocalPath(request.folder, name), stamp) &&
                    journal_->DeliveredUnchanged({target_.server, target_.user, RemoteName(request.remotePath, name)},
                                                 stamp))
                    continue;
            } catch (const std::exception&) {
                // Left to the file's own turn, where the failure is reported for that file.
            }
        }
        candidates.push_back(i);
    }
    return candidates;
}

// Turns the outcome of Send into counts and report calls. Delivered returns at once, while the
// other outcomes fall out of the switch to the shared skipped count. Exceptions pass through to
// SendBatch, which records the failure.
void TDeliveryCore::SendEntry(const TSendRequest& request, const std::string& name, int index, int total,
                              TDeliveryReport& report, TBatchResult& result)
{
    const auto starting = [&](int64_t size) { report.FileStarted(index, total, name, size); };
    const auto abandon = [&] { return report.AbandonRequested(); };
    switch (Send(request.folder, name, request.remotePath, request.automatic, starting, abandon)) {
    case TSendOutcome::Delivered:
        ++result.done;
        report.FileDone(name);
        return;
    case TSendOutcome::NotStable:
        report.FileSkipped(name, TSkipReason::NotStable);
        break;
    case TSendOutcome::Unchanged:
        report.FileSkipped(name, TSkipReason::Unchanged);
        break;
    case TSendOutcome::HeldElsewhere:
        report.FileSkipped(name, TSkipReason::HeldElsewhere);
        break;
    }
    ++result.skipped;
}

TBatchResult TDeliveryCore::SendBatch(const TSendRequest& request, TDeliveryReport& report)
{
    TBatchResult result;
    const std::vector<size_t> candidates = Candidates(request);
    // Counts the candidates, not the entries: 3 qualifying files out of 10 are reported as 1 to 3
    // of 3.
    const int total = static_cast<int>(candidates.size());
    for (int i = 0; i < total; ++i) {
        const TListEntry& entry = request.entries[candidates[static_cast<size_t>(i)]];
        const bool disconnected = request.stopWhenDisconnected && !ftp_.IsConnected();
        if (report.StopRequested() || disconnected) {
            // The file at hand is included: stopping at i = 3 of 10 leaves 7 not reached. A file
            // that no longer qualifies at its turn enters no count, so the counts may add up to
            // less than the total.
            result.notReached = total - i;
            break;
        }
        try {
            // The date rule is read again as the batch reaches the file, as the window always did:
            // a file gone meanwhile no longer qualifies and is passed over.
            if (QualifiesByDateOrSelection(request, entry))
                SendEntry(request, entry.name, i + 1, total, report, result);
        } catch (const std::exception& failure) {
            // The server is gone, whatever the socket still says: the next file must not try.
            if (request.stopWhenDisconnected && ClosingReply(failure))
                ftp_.Disconnect();
            // After a closing reply the link is already down at this point, so the next pass finds
            // it disconnected and counts the remaining files as not reached instead of failed.
            result.failures.push_back({entry.name, FailureReason(failure)});
            report.FileFailed(entry.name, FailureReason(failure));
        }
    }
    // Set only for requests that stop on a lost link. It is worked out before the relisting, which
    // needs a live connection.
    result.connectionLost = request.stopWhenDisconnected && !ftp_.IsConnected();
    if (request.relist && !result.connectionLost)
        result.remoteNames = Relist();
    report.LogLine(std::to_string(result.done) + " Arquivo(s) Enviado(s)");
    return result;
}

std::vector<std::string> TDeliveryCore::Relist()
{
    return ListRemoteNames(ftp_);
}

// ---- Remote entries

TBatchResult TDeliveryCore::DeleteEntries(const std::vector<TListEntry>& entries, const std::string& localFolder,
                                          TDeliveryReport& report)
{
    TBatchResult result;
    // The selected entries are counted first, because each progress call and the not-reached count
    // need the total.
    int total = 0;
    for (const TListEntry& entry : entries)
        total += entry.selected ? 1 : 0;
    int index = 0;
    for (const TListEntry& entry : entries) {
        if (!entry.selected)
            continue;
        if (report.StopRequested()) {
            // Here index is the number of entries already begun: a stop after 2 of 5 leaves 3.
            result.notReached = total - index;
            break;
        }
        // The size is that of the local file with the same name, not one asked of the server.
        report.FileStarted(++index, total, entry.name, LocalFileSize(localFolder, entry.name));
        try {
            // The inner try allows a second attempt as a folder. If that fails too, its exception
            // reaches the outer handler, so the reason reported is the one from RemoveFolder.
            try {
                ftp_.DeleteRemoteFile(entry.name);
            } catch (const Exception&) {
                // Not a file: perhaps an empty folder.
                ftp_.RemoveFolder(entry.name);
            }
            ++result.done;
            report.FileDone(entry.name);
        } catch (const std::exception& failure) {
            result.failures.push_back({entry.name, FailureReason(failure)});
            report.FileFailed(entry.name, FailureReason(failure));
        }
    }
    // Read again even after a stop or failures, so the names returned reflect the deletions that
    // did succeed.
    result.remoteNames = Relist();
    report.LogLine(std::to_string(result.done) + "Arquivo(s) Deletado(s)");
    return result;
}

void TDeliveryCore::Download(const std::string& remoteName, const std::string& localFolder, TDeliveryReport& report)
{
    CheckDownloadName(remoteName);
    std::string folder = localFolder;
    // Adds the slash only where it is missing: "/data" and "/data/" both lead to "/data/a.txt".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    ftp_.RetrieveFile(remoteName, folder + remoteName, false, false);
    report.LogLine("Arquivo Baixado");
}
