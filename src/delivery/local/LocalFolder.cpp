/*
 * Walks a folder, and its subfolders if asked, and sorts what it meets into files, links leading
 * out and the rest. The walk filters by name and hands over entries of whatever kind, folders
 * apart; MatchingFiles then classifies them and keeps the files. A link is judged by comparing
 * resolved paths, both for a listed entry and for a single path.
 */
#include "delivery/local/LocalFolder.h"

#include "delivery/local/FolderPaths.h"
#include "delivery/local/LocalFileInfo.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

// A link's kind by the file it leads to, which is looked at and never opened.
TEntryKind LinkKind(const std::string& path, std::string* linkTarget)
{
    const std::string resolved = ResolvedPath(path);
    struct stat info {};
    if (resolved.empty() || ::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return TEntryKind::Other;
    // Both sides are resolved, since the folder may itself be reached through a link. The folder
    // is the one directly holding the link: in "2026/", a link to "../1004.xml" leads out.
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
    // lstat describes the link itself; stat would report its target and hide that it is a link.
    if (::lstat(path.c_str(), &own) != 0)
        return TEntryKind::Other;
    if (S_ISREG(own.st_mode))
        return TEntryKind::File;
    return S_ISLNK(own.st_mode) ? LinkKind(path, linkTarget) : TEntryKind::Other;
}

TEntryKind ListedEntryKind(const fs::directory_entry& entry, std::string* linkTarget)
{
    std::error_code error;
    // Asked first because is_regular_file follows links and would accept one leading anywhere.
    if (entry.is_symlink(error))
        return LinkKind(entry.path().native(), linkTarget);
    return entry.is_regular_file(error) ? TEntryKind::File : TEntryKind::Other;
}

void ForEachMatchingEntry(const std::string& folder, const TFileMask& mask, const TFolderTree& tree,
                          const TListedEntryVisit& visit, std::vector<std::string>* subfolders)
{
    struct stat excluded {};
    // Identity is compared instead of text, so the excluded folder is recognised however its path
    // is written. If it does not exist, nothing is excluded.
    const bool excludes = !tree.excluded.empty() && ::stat(tree.excluded.c_str(), &excluded) == 0;
    // Folders met by their identity: a bind mount of a folder inside itself must not loop either.
    std::set<std::pair<dev_t, ino_t>> seen;
    // Relative prefixes still to be read, each empty or ending in "/"; the empty one is the folder
    // itself.
    std::vector<std::string> pending {std::string()};
    while (!pending.empty()) {
        const std::string prefix = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        // An error ends the reading of this folder only; those still pending are read all the
        // same.
        for (fs::directory_iterator it(LocalPath(folder, prefix), error), end; !error && it != end;
             it.increment(error)) {
            std::string name = it->path().filename().native();
            if (name.empty() || name[0] == '.')
                continue;
            std::error_code kindError;
            // A link to a folder is not followed: its own kind, not its target's, decides.
            if (it->symlink_status(kindError).type() == fs::file_type::directory) {
                if (!tree.subfolders)
                    continue;
                struct stat info {};
                const std::string path = it->path().native();
                // A failed insert means this folder was met before, which ends the descent.
                if (::lstat(path.c_str(), &info) != 0 || !seen.insert({info.st_dev, info.st_ino}).second)
                    continue;
                if (excludes && info.st_dev == excluded.st_dev && info.st_ino == excluded.st_ino)
                    continue;
                if (subfolders)
                    subfolders->push_back(path);
                // The mask is not applied to folder names: with "*.xml", files in "2026/" are
                // still found.
                pending.push_back(prefix + name + "/");
                continue;
            }
            if (mask.Matches(name))
                visit(prefix + name, *it);
        }
    }
}

std::vector<std::string> MatchingFiles(const std::string& folder, const TFileMask& mask,
                                       std::vector<TLinkOutside>* linksOutside, const TFolderTree& tree)
{
    std::vector<std::string> names;
    ForEachMatchingEntry(folder, mask, tree, [&](std::string name, const fs::directory_entry& entry) {
        std::string target;
        switch (ListedEntryKind(entry, &target)) {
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
    });
    // Folders give their entries in no set order. Byte order puts "a.xml" before "a/b.xml", as "."
    // is below "/".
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
    // No path can contain a zero byte, so different pairs of path and reason never join into the
    // same key.
    return said.insert(path + '\0' + reason).second;
}
