#pragma once

// What a headless delivery round sends, for a program without a window: every file of the local
// folder that the mask matches, in the order listed, going out as a timer tick's would (the
// stability rule applies, the batch ends at a lost connection, nothing is listed afterwards). A
// symbolic link that leads out of the folder is passed over (FileIgnored, once per run). The
// session (delivery/session) connects and runs the round.

#include "common/DateTime.h"
#include "delivery/local/LocalFolder.h"
#include "delivery/rules/DeliveryCore.h"

#include <optional>
#include <string>

struct TRoundSettings {
    std::string folder;                // the local folder
    std::string mask;                  // the file mask ("*-nfe.xml;*.txt")
    std::optional<TDateTime> baseDate;  // set: only files created on or after that day
    std::string remotePath;            // as for the window: its folder after login, and the names' prefix
    TFolderTree tree;                  // subfolders too, and the archive folder left out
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

// A round must not take a folder it cannot read for an empty one: throws EFOpenFolderError when it
// cannot be opened.
void CheckRoundFolder(const std::string& folder);

// The round's batch: the folder's matching files, every one of them qualifying by the base date or,
// without one, all.
TSendRequest RoundRequest(const TRoundSettings& settings, TRoundReport& report);
