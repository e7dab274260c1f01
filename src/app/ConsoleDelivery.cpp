/*
 * Runs the delivery core on a client: each operation builds a fresh TDeliveryCore with the target
 * read from that client at the time, so only the journal rule lives on between calls. Sending asks
 * that rule for a journal, while deleting and downloading pass none.
 */
#include "app/ConsoleDelivery.h"

#include "ftp/IdFTP.h"
#include "settings/ServerAddress.h"

TConsoleDelivery::TConsoleDelivery(std::string journalPath) : journals_(std::move(journalPath)) {}

TConsoleDelivery::~TConsoleDelivery() = default;

TDeliveryTarget TConsoleDelivery::TargetOf(const TIdFTP& ftp)
{
    return {ServerAddressText({ftp.Host(), ftp.Port()}), ftp.Username()};
}

void TConsoleDelivery::SendBatch(TIdFTP& ftp, const TSendRequest& request, const TDeliveryOptions& options,
                                 TDeliveryReport& report, TConsoleBatch& batch)
{
    const TJournalForBatch journal = journals_.ForBatch();
    batch.journalSetAside = journal.setAside;
    RequireJournalForOnlyNew(journal, options.onlyNew);
    // Filled only past the check above, so a throw there leaves it as the caller passed it.
    batch.journalFailure = journal.unavailable;
    TDeliveryCore core(ftp, journal.journal, TargetOf(ftp), options);
    // The request is copied because the stop at a lost connection applies whatever the caller set.
    TSendRequest ending = request;
    ending.stopWhenDisconnected = true;
    batch.result = core.SendBatch(ending, report);
}

TBatchResult TConsoleDelivery::DeleteEntries(TIdFTP& ftp, const std::vector<TListEntry>& entries,
                                             const std::string& localFolder, TDeliveryReport& report)
{
    return TDeliveryCore(ftp, nullptr, TargetOf(ftp)).DeleteEntries(entries, localFolder, report);
}

void TConsoleDelivery::Download(TIdFTP& ftp, const std::string& remoteName, const std::string& localFolder,
                                TDeliveryReport& report)
{
    TDeliveryCore(ftp, nullptr, TargetOf(ftp)).Download(remoteName, localFolder, report);
}
