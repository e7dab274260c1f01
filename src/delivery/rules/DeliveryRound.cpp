#include "delivery/rules/DeliveryRound.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/TrimPrintable.h"
#include "delivery/local/FileMask.h"
#include "delivery/local/LocalFolder.h"
#include "ftp/IdFTP.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <thread>

namespace {

// How often a waiting loop asks whether to stop.
constexpr int64_t kStopPollMs = 50;
constexpr const char* kFolderUnreadable = "Cannot open folder \"%s\". %s";

// A headless round must not take a folder it cannot read for an empty one.
void CheckFolder(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        throw EFOpenFolderError(Format(kFolderUnreadable, folder, std::strerror(errno)), folder, errno);
    ::closedir(listing);
}

}  // namespace

TDeliveryRound::TDeliveryRound(TIdFTP& ftp, TDeliveryCore& core) : ftp_(ftp), core_(core) {}

void TDeliveryRound::EnsureConnected(const TRoundSettings& settings)
{
    if (ftp_.IsConnected()) {
        try {
            if (ftp_.SendRawCommand("NOOP") == 200)
                return;
        } catch (const std::exception&) {
            // Dropped while idle: connect anew below.
        }
        ftp_.Disconnect();
    }
    ftp_.Connect(true, TimeLimitDefault);
    const std::string path = TrimPrintable(settings.remotePath);
    if (path.empty())
        return;
    try {
        ftp_.ChangeFolder(path);
    } catch (const EIdProtocolReplyError&) {
        // As in the window: a remote path that is no folder leaves the login folder.
    }
}

TBatchResult TDeliveryRound::RunOnce(const TRoundSettings& settings, TRoundReport& report)
{
    CheckFolder(settings.folder);
    EnsureConnected(settings);
    TSendRequest request;
    request.folder = settings.folder;
    std::vector<TLinkOutside> linksOutside;
    for (std::string& name : MatchingFiles(settings.folder, TFileMask(settings.mask), &linksOutside))
        request.entries.push_back({std::move(name), false});
    for (const TLinkOutside& link : linksOutside)
        TDeliveryCore::IgnoreOnce(settings.folder, link.name, LinkOutsideReason(link.target), report);
    request.baseDate = settings.baseDate;
    request.everyEntry = true;
    request.remotePath = settings.remotePath;
    request.automatic = true;
    request.relist = false;
    request.stopWhenDisconnected = true;
    return core_.SendBatch(request, report);
}

void TDeliveryRound::RunEvery(const std::function<TRoundSettings()>& settings, int64_t intervalMs,
                              TRoundReport& report)
{
    while (!report.StopRequested()) {
        report.RoundStarted();
        try {
            report.RoundEnded(RunOnce(settings(), report));
        } catch (const std::exception& failure) {
            report.RoundFailed(DescribeFailure(failure));
        }
        if (!Wait(intervalMs, report))
            return;
    }
}

bool TDeliveryRound::Wait(int64_t milliseconds, TRoundReport& report)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (report.StopRequested())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left.count(), kStopPollMs)));
    }
}
