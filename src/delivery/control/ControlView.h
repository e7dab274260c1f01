#pragma once

// What the window's controller shows, and how it asks: the window implements it with its widgets,
// the tests with a recording fake. Every call comes on the window's thread.

#include "common/IdCertificateInfo.h"
#include "delivery/remote/RemoteEntry.h"
#include "delivery/session/ServerTrust.h"

#include <functional>
#include <string>
#include <vector>

// What the window is doing, one of:
enum class TControlState {
    Idle,       // nothing runs, no connection
    Connected,  // nothing runs, connected
    Running,    // an operator's operation runs; a click or a tick does nothing
    Automatic,  // a timer tick's operation runs; the same
    Closing,    // the window is to close once the operation under way ends; nothing new starts
};

// The transfer that closing the window would cancel.
enum class TTransferKind {
    Send,      // a send batch: files going out
    Download,  // Baixar: a file coming in
};

// A server identity no trust covers, which the operator may trust once, always, or refuse. Each
// kind has its own refusal (UnknownIdentityOf) and its own key in the settings (KeptIdentityKey).
struct TUnknownIdentity {
    enum class TKind { Certificate, HostKey };

    TKind kind = TKind::Certificate;
    std::string server;       // as the operator typed it
    std::string fingerprint;  // what "Confiar sempre" keeps and "Só desta vez" trusts
    std::string kept;         // the fingerprint trusted so far; empty: none
    TIdCertificateInfo certificate;  // for a certificate: everything the question shows
    std::string keyType;             // for a host key: its algorithm as SSH names it ("ssh-ed25519")
};

class TControlView {
public:
    virtual ~TControlView() = default;

    // The state changed; `connected` says whether the window looks connected (the Connect
    // button's caption, the remote buttons, the automatic fields).
    virtual void ShowState(TControlState state, bool connected) = 0;

    // ---- Log and lists
    // Replaces the whole log (a connect made by the operator starts it anew).
    virtual void ReplaceLog(const std::vector<std::string>& lines) = 0;
    virtual void AppendLog(const std::string& line) = 0;
    // The same, after the time of day.
    virtual void AppendTimedLog(const std::string& line) = 0;
    // The remote list: every entry's name as the server sent it, folders marked where it said so.
    virtual void ShowRemoteEntries(const std::vector<TRemoteEntry>& entries) = 0;
    // The remote folder on view, as the server names it; empty: none.
    virtual void ShowRemoteFolder(const std::string& folder) = 0;
    // The progress display after an operation or a download: the bar at 0, the file counter empty.
    virtual void ResetProgress() = 0;
    virtual void ClearFileCounter() = 0;

    // ---- Boxes, notifications, the tray
    // The error report, a box that waits for the operator; `text` is final.
    virtual void ShowError(const std::string& text) = 0;
    // One entry of a loop failed: a box; the loop goes on after it.
    virtual void ShowEntryMessage(const std::string& text) = 0;
    // Beside the tray icon; returns at once.
    virtual void Notify(const std::string& text) = 0;
    // Asks before deleting these entries from the server; true when the operator agrees.
    virtual bool ConfirmDelete(const std::vector<std::string>& names) = 0;
    // Asked to close while files are going out, or one is being downloaded: true when the operator
    // agrees to cancel the transfer.
    virtual bool ConfirmCancelOnClose(TTransferKind kind) = 0;
    // For the tray's tip: the server connected to ("host:port"), the last delivery, the last
    // failure told, and whether the automatic sending is failing (its icon).
    virtual void ShowServer(const std::string& server) = 0;
    virtual void RememberDelivery(int files) = 0;
    virtual void RememberFailure(const std::string& text) = 0;
    virtual void ShowTickFailing(bool failing) = 0;

    // ---- Trust
    // Asks whether to trust `identity`; `answered` is called once, on this thread, when the
    // operator decides (Cancel also when the question is dropped).
    virtual void AskTrust(const TUnknownIdentity& identity, std::function<void(TCertificateAnswer)> answered) = 0;
    // Drops an open question, answered as Cancel.
    virtual void DropTrustQuestion() = 0;
    // Keeps a setting at once, not only at close: the service reads the same file.
    virtual void StoreSetting(const std::string& section, const std::string& key, const std::string& value) = 0;

    // ---- The window's life
    // The operation has shown its result.
    virtual void ShowOperationEnded() = 0;
    // A close asked for during the operation may now go on.
    virtual void CloseNow() = 0;
};
