#pragma once

// One delivery session below both programs, the window and remessor-service: the remote client made
// and set up from the profile, the connect with one rule for going into the remote folder, the
// reconnect after a loss, the journal rule, and every delivery operation on the connection (the send
// batch, the headless round, delete, download, the remote folders). Neither program re-derives any
// of these.
//
// One thread at a time uses an object (the window's worker thread; the service's main thread);
// the client's events come on that thread. Failures are the client's exceptions, and the journal's.
//
//     TDeliverySession session(profile, {TDeliveryJournal::DefaultPath()});
//     const TSessionConnect connected = session.Connect();  // the window: log in, into the folder
//     const TRemoteView view = session.View();              // ... and show it
//     const TBatchResult result = session.SendBatch(request, report);
//
//     session.RunRound(report);                             // the service: connects when needed

#include "common/DateTime.h"
#include "delivery/remote/RemoteClient.h"
#include "delivery/rules/DeliveryCore.h"
#include "delivery/rules/DeliveryRound.h"
#include "delivery/rules/RemoteBrowser.h"
#include "delivery/session/JournalRule.h"
#include "delivery/profile/DeliveryProfile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TSessionSetup {
    std::string journalPath;  // the delivery journal; TDeliveryJournal::DefaultPath() for the programs
    // Milliseconds a silent server gets; none: the client set-up's minute.
    std::optional<int32_t> readTimeLimit;
    // The base date of a headless round with the date filter on: the day the program started.
    TDateTime startDay = 0;
};

// What a connect has to show.
struct TSessionConnect {
    std::vector<std::string> greeting;  // the server's welcome, one text line each, the password masked
    std::string protection;             // the log's line on the protection (ProtectionText); empty: none
};

// The delivery options that the profile holds, and the profile with the options replaced.
TDeliveryOptions DeliveryOptionsOf(const TDeliveryProfile& profile);
void SetDeliveryOptions(TDeliveryProfile& profile, const TDeliveryOptions& options);

class TDeliverySession {
public:
    TDeliverySession(TDeliveryProfile profile, TSessionSetup setup);
    // Ends the connection, quietly.
    ~TDeliverySession();
    TDeliverySession(const TDeliverySession&) = delete;
    TDeliverySession& operator=(const TDeliverySession&) = delete;

    // The settings for what comes next: the next Connect takes the server, the account and the TLS
    // keys; the next batch the delivery options, and the next round also the folder, the mask, the
    // date filter and the remote path. A connection already open stays as it is.
    void SetProfile(TDeliveryProfile profile);
    const TDeliveryProfile& Profile() const { return profile_; }
    // The events of every client the session makes from now on (the one it has too).
    void SetEvents(TRemoteEvents events);

    // ---- Connection

    // Ends a leftover connection, makes the client the profile asks for (RemoteClientFor) and
    // connects with the login. Then the one rule of both programs for the remote folder (the
    // profile's remote path, trimmed; empty: none): a refusal by the server is passed over and the
    // login folder stays in view; anything else fails the connect. `trustedOnce`: the fingerprint of
    // a certificate (or of an SSH host key) this connect trusts besides (the operator's "only this
    // time"). On failure the session is disconnected and the failure propagates; a server
    // certificate that is not trusted fails with EIdTLSCertificateError, an SSH host key that is not
    // with ESshHostKeyError (its fingerprint, and whether it changed), before the password went out.
    TSessionConnect Connect(const std::string& trustedOnce = {});
    // While connected and the server still answers (NOOP), nothing; else connects anew (Connect):
    // after a loss, or when the server dropped a connection left idle. Throws what Connect throws.
    void EnsureConnected();
    void Disconnect();
    bool IsConnected();
    // The client of the last connect; before the first, one made from the profile, not connected.
    TRemoteClient& Client();

    // ---- Remote folders (RemoteBrowser.h)
    TRemoteView View();
    TRemoteView Open(const std::string& entry);
    std::vector<TRemoteEntry> MakeFolder(const std::string& name);
    // The entries of the current folder.
    std::vector<TRemoteEntry> List();

    // ---- Delivery. The journal records deliveries for the server and user of the client, the
    // server named by DeliveryServerName: an SFTP server apart from FTP on the same host.

    // The send batch (TDeliveryCore::SendBatch) under the journal rule (JournalRule.h): a damaged
    // journal set aside is told first (report.JournalSetAside); with somente_novos and no journal
    // it throws before anything is sent; without a journal the files go, and
    // report.JournalUnavailable says so after the batch. The batch ends at a lost connection, and
    // what is left of that connection is closed, so that the next round or tick connects anew.
    TBatchResult SendBatch(const TSendRequest& request, TDeliveryReport& report);
    // One headless round: the journal rule as above, the local folder checked (CheckRoundFolder,
    // before connecting), EnsureConnected, then the profile's folder, mask, date filter and remote
    // path as a round's batch (RoundRequest).
    TBatchResult RunRound(TRoundReport& report);
    // Rounds until report.StopRequested(): one at once, then one every `intervalMs` (counted from the
    // end of the round before), each with the profile as it is then. A failing round is reported
    // (RoundFailed) and the next one tries again.
    void RunEvery(int64_t intervalMs, TRoundReport& report);
    // TDeliveryCore::DeleteEntries, without the journal.
    TBatchResult DeleteEntries(const std::vector<TListEntry>& entries, const std::string& localFolder,
                               TDeliveryReport& report);
    // TDeliveryCore::Download.
    void Download(const std::string& remoteName, const std::string& localFolder, TDeliveryReport& report);

private:
    // The journal for the next batch; the set-aside told, and somente_novos refused without one.
    TJournalForBatch JournalForBatch(TDeliveryReport& report);
    TBatchResult Batch(const TJournalForBatch& journal, TSendRequest request, TDeliveryReport& report);
    // The batch's remote path as it goes on the wire (DestinationPrefix): a folder named without
    // its "/" is that folder.
    std::string Destination(const std::string& remotePath);
    TDeliveryTarget Target();
    TDeliveryOptions Options() const;
    TRoundSettings RoundSettings() const;
    // A failure of the folder rule, or of the close of a lost connection, is not what the caller
    // must see.
    void DisconnectQuietly();
    // Waits up to `milliseconds`, asking StopRequested in short steps; false when asked to stop.
    static bool Wait(int64_t milliseconds, TRoundReport& report);

    TDeliveryProfile profile_;
    TSessionSetup setup_;
    TRemoteEvents events_;
    std::unique_ptr<TRemoteClient> client_;
    TJournalRule journals_;
    // The trimmed remote path the last connect went into, while the folder on view is still that
    // one; empty: none.
    std::string openedPath_;
};
