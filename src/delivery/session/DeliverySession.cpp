/*
 * Ties one profile to one remote client and one journal rule, and runs deliveries over them. A
 * batch first gets its journal, which may refuse it, then resolves the remote path on the open
 * connection and hands the request to a TDeliveryCore built for that batch. The client outlives
 * batches and is replaced by Connect; openedPath_ links the two, telling a batch that the folder
 * on view is already its destination. RunEvery repeats rounds and reports their failures instead
 * of throwing.
 */
#include "delivery/session/DeliverySession.h"

#include "common/SecretMask.h"
#include "common/TrimPrintable.h"
#include "delivery/local/ArchiveFolder.h"
#include "delivery/rules/RemoteDestination.h"
#include "delivery/session/RemoteClientFor.h"
#include "delivery/session/TlsTexts.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// How often a waiting loop asks whether to stop.
constexpr int64_t kStopPollMs = 50;

}  // namespace

// The mirror of SetDeliveryOptions: an option copied in only one of the two would be lost on the
// way from profile to options and back.
TDeliveryOptions DeliveryOptionsOf(const TDeliveryProfile& profile)
{
    TDeliveryOptions options;
    options.onlyNew = profile.onlyNew;
    options.stableSeconds = profile.stableSeconds;
    options.temporaryName = profile.temporaryName;
    options.afterDelivery = profile.afterDelivery;
    options.archiveFolder = profile.archiveFolder;
    options.subfolders = profile.subfolders;
    return options;
}

void SetDeliveryOptions(TDeliveryProfile& profile, const TDeliveryOptions& options)
{
    profile.onlyNew = options.onlyNew;
    profile.stableSeconds = options.stableSeconds;
    profile.temporaryName = options.temporaryName;
    profile.afterDelivery = options.afterDelivery;
    profile.archiveFolder = options.archiveFolder;
    profile.subfolders = options.subfolders;
}

// journals_ must read the member setup_, since the parameter of nearly the same name has been
// moved from by then; this relies on setup_ being declared before journals_.
TDeliverySession::TDeliverySession(TDeliveryProfile profile, TSessionSetup setup)
    : profile_(std::move(profile)), setup_(std::move(setup)), journals_(setup_.journalPath)
{
}

TDeliverySession::~TDeliverySession()
{
    // An exception leaving a destructor would end the program, hence the quiet form.
    DisconnectQuietly();
}

void TDeliverySession::SetProfile(TDeliveryProfile profile)
{
    profile_ = std::move(profile);
}

void TDeliverySession::SetEvents(TRemoteEvents events)
{
    // Kept as well as passed on, because Connect and Client hand the stored events to each client
    // they make later.
    events_ = std::move(events);
    if (client_)
        client_->SetEvents(events_);
}

// ---- Connection

TSessionConnect TDeliverySession::Connect(const std::string& trustedOnce)
{
    DisconnectQuietly();
    std::unique_ptr<TRemoteClient> client = RemoteClientFor(profile_, trustedOnce, setup_.readTimeLimit);
    client->SetEvents(events_);
    // The session owns the client before it connects, so Client() returns this one even when the
    // login fails.
    client_ = std::move(client);
    client_->Connect();
    const std::string path = TrimPrintable(profile_.remotePath);
    openedPath_.clear();
    try {
        // A refused folder leaves openedPath_ empty, and Destination then asks the server about
        // the path instead of assuming it is on view.
        if (!path.empty() && EnterFolder(*client_, path))
            openedPath_ = path;
    } catch (...) {
        DisconnectQuietly();
        throw;
    }
    TSessionConnect connected;
    // A server may echo the login in its welcome, so each line is masked before it leaves the
    // session.
    for (const std::string& line : client_->Greeting())
        connected.greeting.push_back(MaskSecret(line, profile_.password));
    // SSH always protects the line: the TLS keys say nothing of it.
    connected.protection = ProtectionText(profile_.Sftp() ? tmOff : profile_.tlsMode, client_->Protection());
    return connected;
}

void TDeliverySession::EnsureConnected()
{
    // The null test comes first: before any connect there is no client to ask.
    if (client_ && client_->StillThere())
        return;
    Connect();
}

void TDeliverySession::Disconnect()
{
    if (client_)
        client_->Disconnect();
}

bool TDeliverySession::IsConnected()
{
    return client_ && client_->IsConnected();
}

TRemoteClient& TDeliverySession::Client()
{
    if (!client_) {
        // No fingerprint is trusted for this client; a one-time trust applies only to the Connect
        // call that was given it.
        client_ = RemoteClientFor(profile_, {}, setup_.readTimeLimit);
        client_->SetEvents(events_);
    }
    return *client_;
}

void TDeliverySession::DisconnectQuietly()
{
    try {
        if (client_ && client_->IsConnected())
            client_->Disconnect();
    } catch (const std::exception&) {
        // Closed all the same.
    }
}

// ---- Remote folders

TRemoteView TDeliverySession::View()
{
    return ViewOfFolder(Client());
}

TRemoteView TDeliverySession::Open(const std::string& entry)
{
    // Once the operator moves, the folder on view may be another one; a relative remote path must
    // no longer be dropped as already entered.
    openedPath_.clear();
    return OpenRemoteEntry(Client(), entry);
}

std::vector<TRemoteEntry> TDeliverySession::MakeFolder(const std::string& name)
{
    return MakeRemoteFolder(Client(), name);
}

std::vector<TRemoteEntry> TDeliverySession::List()
{
    return Client().ListEntries();
}

// ---- Delivery

TDeliveryTarget TDeliverySession::Target()
{
    const TRemoteAccount account = Client().Account();
    return {DeliveryServerName(account.scheme, {account.host, account.port}), account.user};
}

TDeliveryOptions TDeliverySession::Options() const
{
    return DeliveryOptionsOf(profile_);
}

TRoundSettings TDeliverySession::RoundSettings() const
{
    TRoundSettings round;
    round.folder = profile_.folder;
    round.mask = profile_.mask;
    // A stored date only switches the filter on; the base is the day the program started.
    if (profile_.BaseDateOn())
        round.baseDate = setup_.startDay;
    round.remotePath = profile_.remotePath;
    round.tree = {profile_.subfolders, ArchiveFolderPath(profile_.folder, profile_.archiveFolder)};
    return round;
}

TJournalForBatch TDeliverySession::JournalForBatch(TDeliveryReport& report)
{
    const TJournalForBatch journal = journals_.ForBatch();
    // Told before the two checks below, which may throw: the operator learns that the journal was
    // replaced even when the batch is refused.
    if (!journal.setAside.empty())
        report.JournalSetAside(journal.setAside);
    RequireJournalForOnlyNew(journal, profile_.onlyNew);
    RequireJournalForPutAway(journal, profile_.afterDelivery);
    return journal;
}

TBatchResult TDeliverySession::Batch(const TJournalForBatch& journal, TSendRequest request, TDeliveryReport& report)
{
    TDeliveryCore core(Client(), journal.journal, Target(), Options());
    // The request is this method's own copy, so these changes do not reach the caller's.
    request.stopWhenDisconnected = true;
    // Resolved before the first file, as it may enter a folder and come back, which must not
    // happen in the middle of a batch.
    request.remotePath = Destination(request.remotePath);
    TBatchResult result;
    try {
        result = core.SendBatch(request, report);
    } catch (...) {
        // Files may have gone out before the failure, so the missing record is told on this way
        // out too.
        if (journal.unavailable)
            report.JournalUnavailable(*journal.unavailable);
        throw;
    }
    if (journal.unavailable)
        report.JournalUnavailable(*journal.unavailable);
    // Drops what remains of the connection, so that EnsureConnected starts a new one for the next
    // round.
    if (result.connectionLost)
        DisconnectQuietly();
    return result;
}

std::string TDeliverySession::Destination(const std::string& remotePath)
{
    if (!Client().IsConnected())
        return remotePath;
    try {
        // Both sides are trimmed, so " entrada " matches an opened "entrada". The test for empty
        // keeps an empty remote path from matching "no folder opened".
        return DestinationPrefix(Client(), remotePath, !openedPath_.empty() && openedPath_ == TrimPrintable(remotePath));
    } catch (const std::exception&) {
        // The batch's first file meets the same failure and tells it.
        return remotePath;
    }
}

TBatchResult TDeliverySession::SendBatch(const TSendRequest& request, TDeliveryReport& report)
{
    const TJournalForBatch journal = JournalForBatch(report);
    return Batch(journal, request, report);
}

TBatchResult TDeliverySession::RunRound(TRoundReport& report)
{
    // The journal and the local folder are checked before connecting, so a round that cannot run
    // costs the server no login.
    const TJournalForBatch journal = JournalForBatch(report);
    const TRoundSettings round = RoundSettings();
    CheckRoundFolder(round.folder);
    EnsureConnected();
    return Batch(journal, RoundRequest(round, report), report);
}

void TDeliverySession::RunEvery(int64_t intervalMs, TRoundReport& report)
{
    while (!report.StopRequested()) {
        report.RoundStarted();
        try {
            report.RoundEnded(RunRound(report));
        } catch (const std::exception& failure) {
            // A failed round falls through to the same wait as a good one, so a server that is
            // down is not tried in a tight loop.
            report.RoundFailed(DescribeFailure(failure));
        }
        if (!Wait(intervalMs, report))
            return;
    }
}

bool TDeliverySession::Wait(int64_t milliseconds, TRoundReport& report)
{
    // The steady clock keeps the wait right when the system time is changed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (report.StopRequested())
            return false;
        // Rounded down to whole milliseconds, so less than one left ends the wait. An interval of
        // zero or less returns true after a single question about stopping.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        // With 120 ms left the sleeps are about 50, 50 and 20 ms, so a stop request is noticed
        // within roughly one step.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left.count(), kStopPollMs)));
    }
}

TBatchResult TDeliverySession::DeleteEntries(const std::vector<TListEntry>& entries, const std::string& localFolder,
                                             TDeliveryReport& report)
{
    // The null journal means nothing is looked up or recorded, and the options stay at their
    // defaults.
    return TDeliveryCore(Client(), nullptr, Target()).DeleteEntries(entries, localFolder, report);
}

void TDeliverySession::Download(const std::string& remoteName, const std::string& localFolder,
                                TDeliveryReport& report)
{
    TDeliveryCore(Client(), nullptr, Target()).Download(remoteName, localFolder, report);
}
