/*
 * Turns the failures of a finished batch into the texts shown to the operator and written to the
 * log. A send batch is described by the first case that applies: lost connection, missing remote
 * folder, no failure, one failure, several. Several failures are grouped by reason, which the
 * delete texts share.
 */
#include "delivery/control/BatchFailures.h"

#include "common/IdGlobal.h"
#include "delivery/failure/OperatorText.h"
#include "delivery/rules/RemoteDestination.h"

#include <vector>

namespace {

constexpr const char* kNoConnection = "Sem conexão com o servidor (%s): %d arquivo(s) não enviado(s).";
constexpr const char* kFolderMissing = "A pasta \"%s\" não existe no servidor";
constexpr const char* kNotSent = "%d arquivo(s) não enviado(s)";
constexpr const char* kNotDeleted = "%d item(ns) não apagado(s)";
constexpr const char* kSeeLog = "Cada arquivo está no registro, com o motivo.";
// Names a group lists; more are counted.
constexpr size_t kNamedFiles = 5;

struct TGroup {
    std::string reason;
    std::vector<std::string> names;
};

// The failures by reason, in the order each reason first came.
std::vector<TGroup> Grouped(const std::vector<TFileFailure>& failures)
{
    std::vector<TGroup> groups;
    for (const TFileFailure& failure : failures) {
        TGroup* group = nullptr;
        // Reasons are matched by exact text. The pointer is looked up afresh for each failure
        // because adding a group may move the others.
        for (TGroup& each : groups)
            if (each.reason == failure.failure.reason)
                group = &each;
        if (!group)
            group = &groups.emplace_back(TGroup {failure.failure.reason, {}});
        group->names.push_back(failure.name);
    }
    return groups;
}

// "- REASON (2): a.xml, b.xml" per reason.
std::string GroupLines(const std::vector<TFileFailure>& failures)
{
    std::string lines;
    for (const TGroup& group : Grouped(failures)) {
        // Each line starts with its own break, so it can follow any heading. With seven names,
        // five are written and " e mais 2" follows.
        lines += Format("\n- %s (%d): ", group.reason, static_cast<int>(group.names.size()));
        for (size_t i = 0; i < group.names.size() && i < kNamedFiles; ++i)
            lines += (i > 0 ? ", " : "") + group.names[i];
        if (group.names.size() > kNamedFiles)
            lines += Format(" e mais %d", static_cast<int>(group.names.size() - kNamedFiles));
    }
    return lines;
}

}  // namespace

TBatchFailureText DescribeBatchFailures(const TBatchOutcome& outcome, const std::string& folderOnView)
{
    const TBatchResult& result = outcome.result;
    TBatchFailureText told;
    const std::vector<TFileFailure>& failures = result.failures;
    if (!failures.empty()) {
        const TFileFailure& first = failures.front();
        // The first failure is the default summary; the missing-folder case below replaces it.
        told.summary = OperatorSummary(Format(kSendFailed, first.name), first.failure);
    }
    // Checked before the missing folder, so a lost connection wins when both are set.
    if (result.connectionLost) {
        // Without a reason of its own, the batch found the client disconnected from the start.
        const std::optional<TFailureText>& lost = outcome.lostConnection;
        told.files = static_cast<int>(failures.size()) + result.notReached;
        // The two counts differ. With two files failed earlier, one lost with the connection and
        // seven not reached, files is 10 while the line says 8, and the message lists the two
        // earlier ones by reason.
        told.line = Format(kNoConnection, lost ? lost->reason : "não conectado", result.notReached + (lost ? 1 : 0));
        // The file the connection was lost with is counted in the line; the others failed before.
        std::vector<TFileFailure> before = failures;
        // Relies on the failure that lost the connection being the last one recorded, as the batch
        // ends there.
        if (lost && !before.empty())
            before.pop_back();
        told.message = told.line + (before.empty() ? std::string() : GroupLines(before)) +
                       (lost ? OriginalDetail(*lost) : std::string());
        if (told.summary.empty())
            told.summary = lost ? lost->reason : "não conectado";
        return told;
    }
    told.files = static_cast<int>(failures.size()) + result.notReached;
    if (!outcome.missingFolder.empty()) {
        const std::string folder = Format(kFolderMissing, ShownDestination(folderOnView, outcome.missingFolder));
        // The folder is the cause shared by the whole batch, so it is named instead of the first
        // file's error, whose detail is only appended to the message.
        told.summary = folder;
        told.line = folder + ": " + Format(kNotSent, told.files) + ".";
        told.message = told.line + (failures.empty() ? std::string() : OriginalDetail(failures.front().failure));
        return told;
    }
    // A batch that ended early without failures still returns its count of files not reached, but
    // no text.
    if (failures.empty())
        return told;
    // A single failure keeps its full reason instead of a group of one. Files not reached are then
    // counted in files but not mentioned in the message.
    if (failures.size() == 1) {
        told.message = OperatorMessage(Format(kSendFailed, failures.front().name), failures.front().failure);
        return told;
    }
    told.message = Format(kNotSent, told.files) + ":" + GroupLines(failures) + "\n\n" + kSeeLog;
    return told;
}

// One entry gets its own message, while several share one heading with the reasons grouped below
// and a pointer to the log, because long groups are cut short.
std::string DescribeDeleteFailures(const std::vector<TFileFailure>& failures)
{
    if (failures.empty())
        return std::string();
    if (failures.size() == 1)
        return OperatorMessage(Format(kDeleteFailed, failures.front().name), failures.front().failure);
    return Format(kNotDeleted, static_cast<int>(failures.size())) + ":" + GroupLines(failures) + "\n\n" + kSeeLog;
}
