/*
 * Reads sizes and times through stat and statx, which follow symbolic links, so a link is
 * described by the file it leads to. Failure comes back as -1, 0 or false, not as an exception.
 * Both creation-time lookups share one helper and differ only in where a relative name starts: the
 * joined path or an open folder handle.
 */
#include "delivery/local/LocalFileInfo.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool IsHidden(const std::string& fileName)
{
    // Only the last part of the path counts: "2026/.tmp" is hidden, ".cache/a.xml" is not.
    const size_t slash = fileName.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return start < fileName.size() && fileName[start] == '.';
}

// The birth time where the file system reports it, else the last modification time; a relative
// path is taken inside the folder `at`.
bool CreationTime(int at, const std::string& path, std::time_t& seconds)
{
    struct statx info {};
    if (::statx(at, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) == 0) {
        // statx can succeed without a birth time; the returned mask tells whether the field was
        // filled in.
        seconds = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
        return true;
    }
    struct stat plain {};
    // Only a kernel without statx gets the second try; any other error, such as a missing entry,
    // stands.
    if (errno == ENOSYS && ::fstatat(at, path.c_str(), &plain, 0) == 0) {
        seconds = plain.st_mtime;
        return true;
    }
    return false;
}

}  // namespace

std::string LocalPath(const std::string& folder, const std::string& fileName)
{
    if (!fileName.empty() && fileName[0] == '/')
        return fileName;
    if (folder.empty())
        return fileName;
    return folder.back() == '/' ? folder + fileName : folder + "/" + fileName;
}

int64_t LocalFileSize(const std::string& folder, const std::string& fileName)
{
    if (fileName.empty() || IsHidden(fileName))
        return -1;
    struct stat info {};
    if (::stat(LocalPath(folder, fileName).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<int64_t>(info.st_size);
}

TDateTime LocalFileCreated(const std::string& folder, const std::string& fileName)
{
    std::time_t seconds = 0;
    if (fileName.empty() || !CreationTime(AT_FDCWD, LocalPath(folder, fileName), seconds))
        return 0;
    return FileTimeToDateTime(seconds);
}

TDateTime LocalFileCreatedIn(int folderHandle, const std::string& fileName)
{
    std::time_t seconds = 0;
    if (fileName.empty() || !CreationTime(folderHandle, fileName, seconds))
        return 0;
    return FileTimeToDateTime(seconds);
}

TDateTime FileTimeToDateTime(std::time_t seconds)
{
    std::tm local {};
    localtime_r(&seconds, &local);
    TDosDateTime dos;
    if (LocalTmToDos(local, dos))
        return DosToDateTime(dos);
    // Outside the DOS range (before 1980, after 2107) the time itself serves, still in two-second steps.
    local.tm_sec -= local.tm_sec % 2;
    // The DOS form could not hold this year, so the value is built directly from the broken-down
    // time.
    return FromLocalTm(local);
}

bool ReadFileStamp(const std::string& path, TFileStamp& stamp)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    stamp.size = static_cast<int64_t>(info.st_size);
    // Whole seconds are scaled in 64 bits before the nanoseconds are added, so two writes within
    // one second can still give different stamps.
    stamp.mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}
