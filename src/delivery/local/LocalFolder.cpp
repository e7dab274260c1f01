#include "delivery/local/LocalFolder.h"

#include "delivery/local/FolderPaths.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A link's kind by the file it leads to, which is looked at and never opened.
TEntryKind LinkKind(const std::string& path, std::string* linkTarget)
{
    const std::string resolved = ResolvedPath(path);
    struct stat info {};
    if (resolved.empty() || ::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return TEntryKind::Other;
    if (LiesInside(resolved, ResolvedFolderOf(path)))
        return TEntryKind::File;
    if (linkTarget)
        *linkTarget = LinkText(path);
    return TEntryKind::LinkOutside;
}

}  // namespace

TEntryKind EntryKind(const std::string& path, std::string* linkTarget)
{
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0)
        return TEntryKind::Other;
    if (S_ISREG(own.st_mode))
        return TEntryKind::File;
    return S_ISLNK(own.st_mode) ? LinkKind(path, linkTarget) : TEntryKind::Other;
}

TEntryKind ListedEntryKind(const fs::directory_entry& entry, std::string* linkTarget)
{
    std::error_code error;
    if (entry.is_symlink(error))
        return LinkKind(entry.path().native(), linkTarget);
    return entry.is_regular_file(error) ? TEntryKind::File : TEntryKind::Other;
}

std::vector<std::string> MatchingFiles(const std::string& folder, const TFileMask& mask,
                                       std::vector<TLinkOutside>* linksOutside)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().native();
        if (name.empty() || name[0] == '.' || !mask.Matches(name))
            continue;
        std::string target;
        switch (ListedEntryKind(*it, &target)) {
        case TEntryKind::File:
            names.push_back(std::move(name));
            break;
        case TEntryKind::LinkOutside:
            if (linksOutside)
                linksOutside->push_back({std::move(name), std::move(target)});
            break;
        case TEntryKind::Other:
            break;
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string LinkOutsideReason(const std::string& target)
{
    return "link simbólico para fora da pasta local (" + target + "); não é enviado";
}

bool FirstNotice(const std::string& path, const std::string& reason)
{
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> lock(mutex);
    return said.insert(path + '\0' + reason).second;
}
