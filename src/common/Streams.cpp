/*
 * Implements streams over memory, over files it owns and over descriptors it borrows. The base
 * class builds its whole-count transfers on each subclass's virtual Read and Write, and both
 * descriptor-backed classes share one loop that repeats the system call until the count is met. A
 * short read comes back as a smaller number from all of them, but a short write throws from a file
 * stream and is returned as a count by a handle stream.
 */
#include "common/Streams.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Repeats `move` (read or write) until `count` bytes moved, the end or an error (EINTR retried);
// returns how many moved.
template <typename Byte, typename Move>
int64_t MoveFully(int fd, Byte* bytes, int64_t count, Move move)
{
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = move(fd, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the input and a negative result an error; both stop the loop, and the
        // caller sees just the bytes moved so far, with errno left for the reason.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t WriteFully(int fd, const void* buffer, int64_t count)
{
    return MoveFully(fd, static_cast<const char*>(buffer), count, ::write);
}

}  // namespace

int64_t ReadFully(int fd, void* buffer, int64_t count)
{
    return MoveFully(fd, static_cast<char*>(buffer), count, ::read);
}

int64_t TStream::Size()
{
    // Measures by moving to the end and back, so the stream must be seekable and its position is
    // the same afterwards.
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    // The count is tested first, so zero or a negative count succeeds without a Read.
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

// ---- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    const int64_t available = size_ - position_;
    // Seek may leave the position behind the end, which makes the available count negative; the
    // outer maximum turns that into a read of nothing.
    const int64_t n = std::max<int64_t>(0, std::min(count, available));
    if (n > 0) {
        std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
        position_ += n;
    }
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const int64_t end = position_ + count;
    // Overwriting inside the content leaves the size alone. With size 10 and position 8, writing 5
    // bytes ends at 13 and extends it, while writing 2 does not.
    if (end > size_) {
        Reserve(end);
        size_ = end;
    }
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = size_ + offset; break;
    }
    // Only the lower side is clamped: a position behind the end is allowed, and the next Write
    // grows the block to reach it.
    position_ = std::max<int64_t>(0, position_);
    return position_;
}

void TMemoryStream::SetSize(int64_t size)
{
    size = std::max<int64_t>(0, size);
    Reserve(size);
    size_ = size;
    // Shrinking pulls the position back to the new end; growing leaves it where it was.
    position_ = std::min(position_, size_);
}

void TMemoryStream::Clear()
{
    data_.clear();
    // Clearing a vector keeps its capacity, so this asks for the memory to be given back as well.
    data_.shrink_to_fit();
    size_ = 0;
    position_ = 0;
}

void TMemoryStream::Reserve(int64_t size)
{
    if (size <= static_cast<int64_t>(data_.size()))
        return;
    // Grow geometrically so that appending block after block stays linear.
    const int64_t grown = std::max<int64_t>(size, static_cast<int64_t>(data_.size()) * 3 / 2);
    // With 100 bytes held, a request for 101 makes 150, while a request for 400 makes exactly 400.
    data_.resize(static_cast<size_t>(grown));
}

TStringStream::TStringStream(const std::string& bytes)
{
    WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing left the position at the end; rewinding lets the first Read start with the first
    // byte.
    SetPosition(0);
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, Mode mode) : fileName_(fileName), mode_(mode)
{
    // Close-on-exec keeps the descriptor from leaking into programs started by this process.
    int flags = O_CLOEXEC;
    bool creating = false;
    switch (mode) {
    case fmOpenRead: flags |= O_RDONLY; break;
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    case fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; creating = true; break;
    // O_EXCL makes the check and the creation one atomic step, so an existing file fails the open
    // and is never emptied.
    case fmCreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; creating = true; break;
    }
    int fd;
    do {
        fd = ::open(fileName.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    fd_.Reset(fd);
    if (!fd_.Valid()) {
        // Saved at once, because the string building below may overwrite errno.
        const int error = errno;
        const std::string reason = std::strerror(error);
        if (creating)
            throw EFCreateError(Format(RSText::CannotCreateFile, fileName, reason), fileName, error);
        throw EFOpenError(Format(RSText::CannotOpenFile, fileName, reason), fileName, error);
    }
}

TFileStream::TFileStream(TFileDescriptor fd, const std::string& fileName, Mode mode)
    : fileName_(fileName), mode_(mode), fd_(std::move(fd))
{
}

TFileStream::~TFileStream() = default;

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    return ReadFully(fd_.Get(), buffer, count);
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    // A write that returns 0 sets no errno, so a stale value could pass for the reason; cleared,
    // it falls through to EIO.
    errno = 0;
    const int64_t done = WriteFully(fd_.Get(), buffer, count);
    if (done < count) {
        const int error = errno != 0 ? errno : EIO;
        throw EWriteError(Format(RSText::CannotWriteFile, fileName_, std::strerror(error)), fileName_, error);
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int whence = SEEK_SET;
    if (origin == TSeekOrigin::soCurrent)
        whence = SEEK_CUR;
    else if (origin == TSeekOrigin::soEnd)
        whence = SEEK_END;
    // A descriptor that cannot seek, such as a pipe, gives -1, which is returned to the caller and
    // not thrown.
    return ::lseek(fd_.Get(), offset, whence);
}

void TFileStream::SetSize(int64_t size)
{
    int result;
    do {
        result = ::ftruncate(fd_.Get(), size);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        throw EWriteError(Format("Cannot set the size of \"%s\". %s", fileName_, std::strerror(errno)), fileName_,
                          errno);
    // ftruncate does not move the file offset; left behind the new end, the next write would leave
    // a hole of zeros.
    if (Position() > size)
        Seek(size, TSeekOrigin::soBeginning);
}

bool TFileStream::ReadsRegularFile() const
{
    struct stat info {};
    return mode_ != fmOpenWrite && ::fstat(fd_.Get(), &info) == 0 && S_ISREG(info.st_mode);
}

bool TFileStream::WritesRegularFile() const
{
    struct stat info {};
    return mode_ != fmOpenRead && ::fstat(fd_.Get(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FileExists(const std::string& fileName)
{
    struct stat info {};
    // stat follows symbolic links, so a dangling link counts as missing, while a device or pipe
    // counts as existing.
    return ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int64_t THandleStream::Read(void* buffer, int64_t count)
{
    const int64_t done = ReadFully(fd_, buffer, count);
    moved_ += done;
    return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count)
{
    const int64_t done = WriteFully(fd_, buffer, count);
    moved_ += done;
    return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Lets through the seeks that Position and a return to the current place make. After 10 bytes
    // moved, 10 from the beginning passes and 0 from the beginning throws.
    const bool staysPut = (origin != TSeekOrigin::soBeginning && offset == 0) ||
                          (origin == TSeekOrigin::soBeginning && offset == moved_);
    if (!staysPut)
        throw EReadError("Stream seek error");
    return moved_;
}

void THandleStream::SetSize(int64_t size)
{
    // The only size accepted is the count already moved, which needs no action.
    if (size != moved_)
        throw EWriteError("Stream write error");
}
