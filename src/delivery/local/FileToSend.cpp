#include "delivery/local/FileToSend.h"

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

// Owns a descriptor until it is handed on.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : fd_(fd) {}
    TDescriptor(TDescriptor&& other) noexcept : fd_(other.Release()) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~TDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

TDescriptor OpenRetrying(const std::string& path, int flags)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return TDescriptor(fd);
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
TDescriptor OpenThroughLink(const std::string& path)
{
    const TDescriptor place = OpenRetrying(path, O_PATH);
    if (place.Get() < 0)
        ThrowCannotOpen(path);
    const std::string self = "/proc/self/fd/" + std::to_string(place.Get());
    if (!LiesInside(LinkText(self), ResolvedFolderOf(path)))
        throw ELinkOutsideFolder(LinkOutsideReason(LinkText(path)));
    TDescriptor file = OpenRetrying(self, O_RDONLY | O_NONBLOCK);
    if (file.Get() < 0)
        ThrowCannotOpen(path);
    return file;
}

}  // namespace

std::unique_ptr<TFileStream> OpenFileToSend(const std::string& path)
{
    TDescriptor file = OpenRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (file.Get() < 0 && errno == ELOOP)
        file = OpenThroughLink(path);  // the entry itself is a link
    else if (file.Get() < 0)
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
    return std::make_unique<TFileStream>(file.Release(), path, TFileStream::fmOpenRead);
}
