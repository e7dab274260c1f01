#pragma once

// The files of a local folder that a delivery considers, and what each entry is to a delivery.
//
// Only regular files are delivered. A symbolic link goes as the file it leads to when that file
// lies inside the folder (below it, at any depth); one that leads out is never followed: anyone who
// may write into a shared drop folder could otherwise have any file the program can read (the
// password's key, say) sent to the server. Such a link is no failure: it is said in the log once
// per run of the program (see FirstNotice) and otherwise passed over.

#include "delivery/local/FileMask.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

enum class TEntryKind {
    File,         // a regular file, or a symbolic link to one inside the folder
    LinkOutside,  // a symbolic link to a regular file outside the folder
    Other,        // anything else: a folder, a FIFO, a device, a dangling link, nothing at all
};

// What the entry `path` is to a delivery from the folder that holds it. For LinkOutside,
// `linkTarget` (when given) receives what the link says it points to.
TEntryKind EntryKind(const std::string& path, std::string* linkTarget = nullptr);
// The same for an entry met while reading its folder: the kind the listing gave serves, and only a
// symbolic link is looked at more closely.
TEntryKind ListedEntryKind(const std::filesystem::directory_entry& entry, std::string* linkTarget = nullptr);

// A symbolic link a listing passed over because it leads out of the folder.
struct TLinkOutside {
    std::string name;    // relative to the listed folder, the file system's bytes
    std::string target;  // what the link says it points to
};

// Which folders a listing goes through: the folder itself, and with `subfolders` its subfolders
// at any depth, but never a hidden one (a name beginning with "."), nor `excluded` (the archive
// folder, which is no source of files) with what it holds, nor a symbolic link to a folder (a link
// back up would make a loop, one elsewhere would reach files outside the folder).
struct TFolderTree {
    bool subfolders = false;
    std::string excluded;  // empty: none
};

// An entry of a listing: its name relative to the listed folder ("2026/12/1004-nfe.xml" in a
// subfolder, the bare name in the folder itself), and what the folder said of it.
using TListedEntryVisit = std::function<void(std::string name, const std::filesystem::directory_entry& entry)>;

// Calls `visit` for every entry of the folders of `tree` whose name is not hidden, is no folder
// and matches the mask, in the order the folders give them. The subfolders gone through (their
// paths, `folder` joined with their relative names) go to `subfolders` when given. A folder that
// cannot be read gives no entries.
void ForEachMatchingEntry(const std::string& folder, const TFileMask& mask, const TFolderTree& tree,
                          const TListedEntryVisit& visit, std::vector<std::string>* subfolders = nullptr);

// The names (relative to `folder`, the file system's bytes) of the entries of the folders of
// `tree` that are File (see EntryKind) and match the mask, sorted byte by byte. Matching links that
// lead out go to `linksOutside` when given. A folder that cannot be read gives no names.
std::vector<std::string> MatchingFiles(const std::string& folder, const TFileMask& mask,
                                       std::vector<TLinkOutside>* linksOutside = nullptr,
                                       const TFolderTree& tree = {});

// Why a link that leads out is not sent, as the logs say it.
std::string LinkOutsideReason(const std::string& target);

// True the first time in this run of the program that `reason` is given for the entry `path`:
// the window's list and its batches, or the service's rounds, meet such a link again and again,
// and the log says it once (again only when the reason changes, as when the link is made to point
// elsewhere). Safe from any thread.
bool FirstNotice(const std::string& path, const std::string& reason);
