#pragma once

// One set of settings at work: the FTP client aimed at their server, and the rounds on it, each
// with the journal that the journal rule gives it. Made anew when the settings change; the
// connection ends with it.

#include "delivery/rules/DeliveryCore.h"
#include "delivery/rules/DeliveryRound.h"
#include "ftp/IdFTP.h"
#include "service/ServiceLog.h"
#include "service/ServiceSettings.h"

class TJournalRule;

class TDeliverySession {
public:
    // With `verbose` the client's status texts go to the log.
    TDeliverySession(const TServiceSettings& settings, TJournalRule& journals, TServiceLog& log, bool verbose);
    ~TDeliverySession();
    TDeliverySession(const TDeliverySession&) = delete;
    TDeliverySession& operator=(const TDeliverySession&) = delete;

    // One round (TDeliveryRound::RunOnce): connects when needed, delivers, stays connected. The
    // journal rule's messages go to the log: a damaged journal set aside before the round, files
    // sent unrecorded after it; with somente_novos and no journal the round throws before connecting.
    TBatchResult RunOnce(TRoundReport& report);

private:
    TRoundSettings roundSettings_;
    TDeliveryTarget target_;
    TDeliveryOptions options_;
    TJournalRule& journals_;
    TServiceLog& log_;
    TIdFTP ftp_;
};
