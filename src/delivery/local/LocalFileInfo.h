#pragma once

// What the send batch needs to know of a local file, read from its directory entry only (the file
// is never opened). A bare name is looked up in the given folder; a full path works as well.

#include "common/DateTime.h"

#include <cstdint>
#include <ctime>
#include <string>

// The full 64-bit size of a plain file; -1 when there is none of that name (folders and hidden
// files, whose names begin with ".", do not count).
int64_t LocalFileSize(const std::string& folder, const std::string& fileName);

// When the entry (any kind, hidden files and folders included) was created, in local time, in
// two-second steps; 0 (the null date-time, earlier than any base date) when there is none.
// Where the file system keeps no creation time, the last modification time stands in for it.
TDateTime LocalFileCreated(const std::string& folder, const std::string& fileName);
// The same for a name inside an open folder (a full path works as well).
TDateTime LocalFileCreatedIn(int folderHandle, const std::string& fileName);

// A file time (seconds since 1970, universal time) as a local date-time value in the DOS
// two-second form: an odd second becomes the even second below it.
TDateTime FileTimeToDateTime(std::time_t seconds);

// A file's size and last modification time (nanoseconds since 1970), from its directory entry;
// false when it is not there or is no plain file.
struct TFileStamp {
    int64_t size = -1;
    int64_t mtimeNs = 0;
    bool operator==(const TFileStamp&) const = default;
};
bool ReadFileStamp(const std::string& path, TFileStamp& stamp);

// The entry's path: the name itself when it is absolute, else the name inside the folder.
std::string LocalPath(const std::string& folder, const std::string& fileName);
