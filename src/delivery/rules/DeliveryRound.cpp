/*
 * Turns a round's settings into the request that TDeliveryCore::SendBatch takes. CheckRoundFolder
 * is a separate step that RoundRequest does not call, so the caller has to run it first.
 */
#include "delivery/rules/DeliveryRound.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "delivery/local/FileMask.h"
#include "delivery/local/LocalFolder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace {

constexpr const char* kFolderUnreadable = "Cannot open folder \"%s\". %s";

}  // namespace

void CheckRoundFolder(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        throw EFOpenFolderError(Format(kFolderUnreadable, folder, std::strerror(errno)), folder, errno);
    ::closedir(listing);
}

TSendRequest RoundRequest(const TRoundSettings& settings, TRoundReport& report)
{
    TSendRequest request;
    request.folder = settings.folder;
    std::vector<TLinkOutside> linksOutside;
    // Marked unselected, which holds nothing back: everyEntry below replaces the selection when
    // there is no base date, and a base date ignores it.
    for (std::string& name : MatchingFiles(settings.folder, TFileMask(settings.mask), &linksOutside, settings.tree))
        request.entries.push_back({std::move(name), false});
    for (const TLinkOutside& link : linksOutside)
        TDeliveryCore::IgnoreOnce(settings.folder, link.name, LinkOutsideReason(link.target), report);
    request.baseDate = settings.baseDate;
    request.everyEntry = true;
    request.remotePath = settings.remotePath;
    // With stableSeconds at 30, a file changed 10 seconds before its turn is skipped and left to a
    // later round.
    request.automatic = true;
    request.relist = false;
    request.stopWhenDisconnected = true;
    return request;
}
