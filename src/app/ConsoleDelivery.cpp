#include "app/ConsoleDelivery.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "delivery/failure/OperatorText.h"
#include "delivery/journal/DeliveryJournal.h"
#include "ftp/IdFTP.h"
#include "settings/ServerAddress.h"

namespace {

constexpr const char* kNothingNewWithoutJournal =
    "Registro de entregas indisponível (%s): sem ele não se sabe o que é novo, e nada foi enviado.";

}  // namespace

TConsoleDelivery::TConsoleDelivery(std::string journalPath) : journalPath_(std::move(journalPath)) {}

TConsoleDelivery::~TConsoleDelivery() = default;

TDeliveryTarget TConsoleDelivery::TargetOf(const TIdFTP& ftp)
{
    return {ServerAddressText({ftp.Host(), ftp.Port()}), ftp.Username()};
}

TDeliveryJournal* TConsoleDelivery::Journal(std::optional<TFailureText>& failure)
{
    if (!journal_) {
        try {
            journal_ = std::make_unique<TDeliveryJournal>(journalPath_);
        } catch (const std::exception& error) {
            failure = DescribeFailure(error);
        }
    }
    return journal_.get();
}

void TConsoleDelivery::SendBatch(TIdFTP& ftp, const TSendRequest& request, const TDeliveryOptions& options,
                                 TDeliveryReport& report, TConsoleBatch& batch)
{
    std::optional<TFailureText> failure;
    TDeliveryJournal* journal = Journal(failure);
    if (!journal && options.onlyNew)
        throw EIdException(Format(kNothingNewWithoutJournal, ReasonLine(*failure)));
    batch.journalFailure = failure;
    TDeliveryCore core(ftp, journal, TargetOf(ftp), options);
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
