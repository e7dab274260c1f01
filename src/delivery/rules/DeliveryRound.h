#pragma once

// A headless delivery round, for a program without a window: connect when needed, list the local
// folder with the mask, deliver every qualifying file (base date, else all), report. A symbolic
// link that leads out of the folder is passed over (FileIgnored, once per run). Also the same
// round repeated at an interval until the report asks to stop.

#include "common/DateTime.h"
#include "delivery/rules/DeliveryCore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TIdFTP;

struct TRoundSettings {
    std::string folder;                // the local folder
    std::string mask;                  // the file mask ("*-nfe.xml;*.txt")
    std::optional<TDateTime> baseDate;  // set: only files created on or after that day
    std::string remotePath;            // as for the window: its folder after login, and the names' prefix
};

// What a round tells beyond the files.
class TRoundReport : public TDeliveryReport {
public:
    virtual void RoundStarted() {}
    // The round went through; `result` counts its files (failures are in it too).
    virtual void RoundEnded(const TBatchResult& /*result*/) {}
    // The round could not run (no connection, no login); the next round tries again.
    virtual void RoundFailed(const TFailureText& /*failure*/) {}
};

class TDeliveryRound {
public:
    // The client must be set up (host, port, user, password, time limit); the core must work on it.
    TDeliveryRound(TIdFTP& ftp, TDeliveryCore& core);

    // One round. A client that is connected is asked NOOP first and connected anew when that fails
    // (a server that dropped an idle connection); a new connection logs in and changes to the
    // remote path (a refusal is passed over, as in the window). The batch ends early when the
    // connection is lost; files not reached are counted in notReached. Throws when the local folder
    // cannot be read (before connecting) or connecting fails.
    TBatchResult RunOnce(const TRoundSettings& settings, TRoundReport& report);

    // Rounds until report.StopRequested(): one at once, then one every `intervalMs` (counted from
    // the end of the round before). `settings` is asked before each round, so that settings read
    // anew take effect. A failing round is reported and the next one tries again.
    void RunEvery(const std::function<TRoundSettings()>& settings, int64_t intervalMs, TRoundReport& report);

private:
    void EnsureConnected(const TRoundSettings& settings);
    // Waits up to `milliseconds`, asking StopRequested in short steps; false when asked to stop.
    static bool Wait(int64_t milliseconds, TRoundReport& report);

    TIdFTP& ftp_;
    TDeliveryCore& core_;
};
