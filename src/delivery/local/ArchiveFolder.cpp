#include "delivery/local/ArchiveFolder.h"

#include "common/FileDescriptor.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/WriteAll.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kDefaultArchive = "enviados";
constexpr const char* kCannotMove = "Cannot move \"%s\" to \"%s\": %s";
constexpr const char* kCannotRemove = "Cannot remove \"%s\": %s";
constexpr const char* kCannotMakeFolder = "Cannot create folder \"%s\": %s";
// Names tried for one file before the archive counts as unusable: "a (2).xml" ... "a (9999).xml".
constexpr int kMostSuffixes = 9999;

[[noreturn]] void Fail(const char* text, const std::string& first, const std::string& second, const std::string& named,
                       int error)
{
    throw EWriteError(Format(text, first, second, std::strerror(error)), named, error);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LastPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every missing folder of `path`, as the user's umask allows.
void MakeFolders(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            throw EWriteError(Format(kCannotMakeFolder, part, std::strerror(errno)), FolderOf(part), errno);
    }
}

// "1004-nfe.xml", then "1004-nfe (2).xml", "1004-nfe (3).xml": the extension stays last, so that
// the archive still opens with the program the name calls for.
std::string NumberedName(const std::string& name, int number)
{
    if (number == 1)
        return name;
    const size_t dot = name.rfind('.');
    const size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stem) + " (" + std::to_string(number) + ")" + name.substr(stem);
}

bool StillAsSent(const std::string& path, const TFileStamp& delivered)
{
    TFileStamp now;
    return ReadFileStamp(path, now) && now == delivered;
}

// Copies `source` into the new file `target`, with the source's permissions and modification time;
// false with errno set (EEXIST: the name is taken). A partial copy is removed.
bool CopyInto(int source, const struct stat& info, const std::string& target)
{
    TFileDescriptor copy(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
    if (!copy.Valid())
        return false;
    char block[65536];
    bool whole = ::lseek(source, 0, SEEK_SET) == 0;
    while (whole) {
        const ssize_t count = ::read(source, block, sizeof block);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            whole = count == 0;
            break;
        }
        whole = WriteAll(copy.Get(), block, static_cast<size_t>(count));
    }
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (whole)
        whole = ::futimens(copy.Get(), times) == 0 && ::fsync(copy.Get()) == 0;
    if (!whole) {
        const int error = errno;
        ::unlink(target.c_str());
        errno = error;
    }
    return whole;
}

// The first free name of the archive, taken by `place` (which says EEXIST when it is not free).
template <typename Place>
std::string FirstFreeName(const std::string& folder, const std::string& name, Place place, int& error)
{
    for (int number = 1; number <= kMostSuffixes; ++number) {
        const std::string target = folder + "/" + NumberedName(name, number);
        if (place(target))
            return target;
        if (errno != EEXIST) {
            error = errno;
            return {};
        }
    }
    error = EEXIST;
    return {};
}

// Another file system: copied, then the original removed once the copy is whole. Changed while
// copying: the copy goes and the original stays.
TPutAway CopyThenRemove(const std::string& source, const std::string& folder, const TFileStamp& delivered)
{
    TFileDescriptor file(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0)
        Fail(kCannotMove, source, folder, FolderOf(source), errno);
    int error = 0;
    const std::string target =
        FirstFreeName(folder, LastPart(source), [&](const std::string& to) { return CopyInto(file.Get(), info, to); },
                      error);
    if (target.empty())
        Fail(kCannotMove, source, folder, folder, error);
    if (!StillAsSent(source, delivered)) {
        ::unlink(target.c_str());
        return TPutAway::Changed;
    }
    if (::unlink(source.c_str()) != 0) {
        error = errno;
        ::unlink(target.c_str());
        Fail(kCannotMove, source, target, FolderOf(source), error);
    }
    return TPutAway::Moved;
}

TPutAway Move(const std::string& source, const std::string& folder, const TFileStamp& delivered)
{
    MakeFolders(folder);
    // Checked as late as it can be: the rename itself keeps the file whole.
    if (!StillAsSent(source, delivered))
        return TPutAway::Changed;
    int error = 0;
    bool otherFileSystem = false;
    const std::string target = FirstFreeName(
        folder, LastPart(source),
        [&](const std::string& to) {
            if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
                return true;
            // A file system without the no-replace rename: a new link refuses a taken name too.
            if (errno == EINVAL && ::link(source.c_str(), to.c_str()) == 0) {
                ::unlink(source.c_str());
                return true;
            }
            otherFileSystem = errno == EXDEV;
            return false;
        },
        error);
    if (otherFileSystem)
        return CopyThenRemove(source, folder, delivered);
    if (target.empty())
        Fail(kCannotMove, source, folder, error == EEXIST ? folder : FolderOf(source), error);
    return TPutAway::Moved;
}

}  // namespace

std::string ArchiveFolderPath(const std::string& folder, const std::string& setting)
{
    std::string path = LocalPath(folder, setting.empty() ? kDefaultArchive : setting);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ArchiveMonthName(std::time_t when)
{
    std::tm local {};
    localtime_r(&when, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", local.tm_year + 1900, local.tm_mon + 1);
    return text;
}

TPutAway PutAwayDelivered(const std::string& folder, const std::string& name, const TFileStamp& delivered,
                          TAfterDelivery after, const std::string& archive, std::time_t when)
{
    const std::string source = LocalPath(folder, name);
    switch (after) {
    case TAfterDelivery::Keep:
        return TPutAway::Kept;
    case TAfterDelivery::Remove:
        if (!StillAsSent(source, delivered))
            return TPutAway::Changed;
        if (::unlink(source.c_str()) != 0) {
            const int error = errno;
            throw EWriteError(Format(kCannotRemove, source, std::strerror(error)), FolderOf(source), error);
        }
        return TPutAway::Removed;
    case TAfterDelivery::Archive:
        break;
    }
    const std::string within = name.find('/') == std::string::npos ? std::string() : "/" + FolderOf(name);
    return Move(source, archive + "/" + ArchiveMonthName(when) + within, delivered);
}
