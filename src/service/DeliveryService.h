#pragma once

// remessor-service's work: the window's settings, journal and delivery rules without a window.
// One round and an exit status (--once), or a round at start and one every interval until a stop
// signal, re-reading the settings on SIGHUP. A failing round never ends the service.

#include "common/DateTime.h"
#include "delivery/session/DeliverySession.h"
#include "service/ServiceArguments.h"
#include "service/ServiceLog.h"
#include "service/ServiceReport.h"
#include "service/ServiceSettings.h"
#include "service/ServiceSignals.h"
#include "service/ServiceStopHook.h"

#include <memory>
#include <string>

class TDeliveryService {
public:
    // The journal is `journalPath`, kept by the session's journal rule (opened at the first round;
    // where it cannot be, each round tries again). Make it on the main thread, which runs
    // the rounds: a stop signal reaches the client there while it connects.
    TDeliveryService(const TServiceArguments& arguments, const std::string& journalPath, TServiceLog& log,
                     TServiceSignals& signals);
    ~TDeliveryService();

    // The exit status: 2 when the settings cannot be read at start; with --once 0 when every file
    // that qualified was delivered, else 1; without it 0 once a stop signal ended the rounds.
    int Run();

private:
    int RunOnce();
    int RunEvery();
    // One round with its lines; the connection stays for the next.
    void Round();
    // Until the next round is due (false: a stop came), reading the settings on SIGHUP meanwhile.
    bool WaitForNextRound();
    void Reload();
    void Announce(const char* what);
    // The settings stay in memory; a file that vanished or became unreadable is said each round.
    void CheckSettingsFile();
    TDeliverySession& Session();

    TServiceArguments arguments_;
    std::string settingsPath_;
    TServiceLog& log_;
    TServiceSignals& signals_;
    TDateTime startDay_;
    TServiceSettings settings_;
    TServiceReport report_;
    // A stop reaches a connect or handshake under way within a quarter second.
    TServiceStopHook stopHook_;
    std::string journalPath_;
    // The settings at work: made at the first round after they were read, and with it the connection.
    std::unique_ptr<TDeliverySession> session_;
};
