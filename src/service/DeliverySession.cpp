#include "service/DeliverySession.h"

#include "delivery/session/JournalRule.h"
#include "delivery/session/ServerTrust.h"

namespace {

// A server that stops answering, or stalls a transfer, fails the round within this limit.
constexpr int32_t kReadTimeLimit = 60000;
// Blocks of 64 KiB, as remessor-ftp sends: half the system calls of the library's default.
constexpr int32_t kBlockSize = 65536;

}  // namespace

TDeliverySession::TDeliverySession(const TServiceSettings& settings, TJournalRule& journals, TServiceLog& log,
                                   bool verbose)
    : roundSettings_(settings.round), target_(settings.target), options_(settings.options), journals_(journals), log_(log)
{
    ftp_.SetHost(settings.address.host);
    ftp_.SetPort(settings.address.port);
    ftp_.SetUsername(settings.file.login);
    ftp_.SetPassword(settings.file.password);
    ftp_.SetPassive(true);
    ftp_.SetMaxLineAction(maException);
    ftp_.SetReadTimeout(kReadTimeLimit);
    ftp_.SetSendBufferSize(kBlockSize);
    ftp_.SetRecvBufferSize(kBlockSize);
    // No operator to ask: a certificate that is neither pinned nor vouched for fails the round.
    TServerTrust(settings.file.tlsMode, settings.file.certificatePin).PrepareConnect(ftp_);
    if (verbose)
        ftp_.OnStatus = [&log](TIdComponent*, TIdStatus, const std::string& text) { log.Line("conexão: " + text); };
}

TDeliverySession::~TDeliverySession()
{
    try {
        if (ftp_.IsConnected())
            ftp_.Disconnect();
    } catch (const std::exception&) {
        // Ending anyway.
    }
}

TBatchResult TDeliverySession::RunOnce(TRoundReport& report)
{
    const TJournalForBatch journal = journals_.ForBatch();
    if (!journal.setAside.empty())
        log_.Line(journal.setAside);
    RequireJournalForOnlyNew(journal, options_.onlyNew);
    TDeliveryCore core(ftp_, journal.journal, target_, options_);
    const TBatchResult result = TDeliveryRound(ftp_, core).RunOnce(roundSettings_, report);
    if (journal.unavailable)
        log_.Line(SentUnrecordedText(*journal.unavailable));
    return result;
}
