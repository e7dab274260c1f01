#pragma once

// What a send batch in which files were not sent tells, once, at its end: one message however many
// failed, the reasons grouped, the remote folder named when it is the cause. The log already has a
// line per file; a batch that stopped (connection gone, folder missing) adds one line for it.

#include "delivery/control/BatchReport.h"

#include <string>
#include <vector>

// What failed for one file of a send batch, before its reason ("... \"%s\"": the file's name).
inline constexpr const char* kSendFailed = "Não foi possível enviar \"%s\"";
// The same for an entry an "Apagar" could not delete.
inline constexpr const char* kDeleteFailed = "Não foi possível apagar \"%s\"";

struct TBatchFailureText {
    int files = 0;            // not sent: failed, or not reached after the batch stopped
    std::string line;         // the log's line for a batch that stopped; empty: none
    std::string message;      // the operator's one box; empty when every file went
    std::string summary;      // the first reason in brief, for a tick's notification and the tray
};

// `folderOnView` is the remote folder on view, under which a relative missing folder is named.
TBatchFailureText DescribeBatchFailures(const TBatchOutcome& outcome, const std::string& folderOnView);

// The one message for the entries of an "Apagar" that stayed on the server: one entry's reason as
// it is, several grouped by reason. Empty when every entry went.
std::string DescribeDeleteFailures(const std::vector<TFileFailure>& failures);
