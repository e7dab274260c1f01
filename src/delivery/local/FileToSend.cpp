#include "delivery/local/FileToSend.h"

#include "common/FileDescriptor.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "delivery/local/FolderPaths.h"
#include "delivery/local/LocalFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* kNotRegular = "\"%s\" não é um arquivo comum (é %s); só arquivos comuns são enviados.";

TFileDescriptor OpenRetrying(const std::string& path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return TFileDescriptor(fd);
}

[[noreturn]] void ThrowCannotOpen(const std::string& path)
{
    const int error = errno;
    throw EFOpenError(Format(RSText::CannotOpenFile, path, std::strerror(error)), path, error);
}

const char* KindText(mode_t mode)
{
    if (S_ISDIR(mode))
        return "uma pasta";
    if (S_ISFIFO(mode))
        return "um FIFO";
    if (S_ISSOCK(mode))
        return "um soquete";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "um dispositivo";
    return "um arquivo especial";
}

// A link: its file is first taken as a place only (nothing read, nothing started, no wait), the
// place the system gave is checked, and the file is then opened for reading through it, so that
// what is read is what was checked. Where the system cannot tell the place (no /proc), the link
// counts as leading out.
TFileDescriptor OpenThroughLink(const std::string& path)
{
    const TFileDescriptor place = OpenRetrying(path, O_PATH);
    if (!place.Valid())
        ThrowCannotOpen(path);
    const std::string self = "/proc/self/fd/" + std::to_string(place.Get());
    if (!LiesInside(LinkText(self), ResolvedFolderOf(path)))
        throw ELinkOutsideFolder(LinkOutsideReason(LinkText(path)));
    TFileDescriptor file = OpenRetrying(self, O_RDONLY | O_NONBLOCK);
    if (!file.Valid())
        ThrowCannotOpen(path);
    return file;
}

}  // namespace

std::unique_ptr<TFileStream> OpenFileToSend(const std::string& path)
{
    TFileDescriptor file = OpenRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!file.Valid() && errno == ELOOP)
        file = OpenThroughLink(path);  // the entry itself is a link
    else if (!file.Valid())
        ThrowCannotOpen(path);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        ThrowCannotOpen(path);
    if (!S_ISREG(info.st_mode))
        throw EFOpenError(Format(kNotRegular, path, KindText(info.st_mode)));
    // A regular file's reads wait for the disk as always.
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        ThrowCannotOpen(path);
    return std::make_unique<TFileStream>(std::move(file), path, TFileStream::fmOpenRead);
}
