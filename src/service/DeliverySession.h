#pragma once

// One set of settings at work: the FTP client aimed at their server, the delivery core and the
// rounds on it. Made anew when the settings change; the connection ends with it.

#include "delivery/rules/DeliveryCore.h"
#include "delivery/rules/DeliveryRound.h"
#include "ftp/IdFTP.h"
#include "service/ServiceLog.h"
#include "service/ServiceSettings.h"

class TDeliveryJournal;

class TDeliverySession {
public:
    // With `verbose` the client's status texts go to the log.
    TDeliverySession(const TServiceSettings& settings, TDeliveryJournal& journal, TServiceLog& log, bool verbose);
    ~TDeliverySession();
    TDeliverySession(const TDeliverySession&) = delete;
    TDeliverySession& operator=(const TDeliverySession&) = delete;

    // One round (TDeliveryRound::RunOnce): connects when needed, delivers, stays connected.
    TBatchResult RunOnce(TRoundReport& report);

private:
    TRoundSettings roundSettings_;
    TIdFTP ftp_;
    TDeliveryCore core_;
    TDeliveryRound round_;
};
