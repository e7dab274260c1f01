#pragma once

// How the window runs the delivery core: on the client's thread, with the delivery journal kept by
// the journal rule of both programs (TJournalRule), and with the client's own server and user as
// whom the journal records deliveries for. Only the client's thread uses an object of this class.

#include "delivery/rules/DeliveryCore.h"
#include "delivery/session/JournalRule.h"

#include <optional>
#include <string>
#include <vector>

class TIdFTP;

struct TConsoleBatch {
    TBatchResult result;
    // Why the journal could not be opened (the batch went out without a record); none when it was.
    std::optional<TFailureText> journalFailure;
    // The message of a damaged journal set aside for this batch; empty when none was.
    std::string journalSetAside;
};

class TConsoleDelivery {
public:
    explicit TConsoleDelivery(std::string journalPath);
    ~TConsoleDelivery();
    TConsoleDelivery(const TConsoleDelivery&) = delete;
    TConsoleDelivery& operator=(const TConsoleDelivery&) = delete;

    // The send batch, ended at a lost connection. Without a journal the files go out unrecorded and
    // `batch.journalFailure` says why; with somente_novos nothing can then tell what is new, and
    // the batch throws before sending anything. `batch.journalSetAside` is filled before that.
    void SendBatch(TIdFTP& ftp, const TSendRequest& request, const TDeliveryOptions& options,
                   TDeliveryReport& report, TConsoleBatch& batch);
    // DELE (or RMD) of each selected entry, then NLST; see TDeliveryCore::DeleteEntries.
    TBatchResult DeleteEntries(TIdFTP& ftp, const std::vector<TListEntry>& entries, const std::string& localFolder,
                               TDeliveryReport& report);
    // RETR into the local folder; see TDeliveryCore::Download.
    void Download(TIdFTP& ftp, const std::string& remoteName, const std::string& localFolder,
                  TDeliveryReport& report);

    // Whom deliveries over this client are recorded for: its host and port, and its user.
    static TDeliveryTarget TargetOf(const TIdFTP& ftp);

private:
    TJournalRule journals_;
};
