#include "stack/IdTransferPipe.h"

#include "common/Streams.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int64_t> g_bytesToFiles {0};

}  // namespace

TIdTransferPipe::TIdTransferPipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd_.Reset(ends[0]);
    writeEnd_.Reset(ends[1]);
    // Fewer, larger moves per transfer; a system that refuses keeps its default size.
    ::fcntl(writeEnd_.Get(), F_SETPIPE_SZ, WantedCapacity);
    const int size = ::fcntl(writeEnd_.Get(), F_GETPIPE_SZ);
    capacity_ = size > 0 ? size : 4096;
}

int32_t TIdTransferPipe::DrainToFile(int file, int32_t count)
{
    refused_ = false;
    int32_t moved = 0;
    while (moved < count) {
        const ssize_t n =
            ::splice(readEnd_.Get(), nullptr, file, nullptr, static_cast<size_t>(count - moved), SPLICE_F_MOVE);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EINVAL && moved == 0)
            refused_ = true;
        // With bytes in the pipe, a result of 0 is a file that took nothing: a failure too.
        if (n <= 0)
            break;
        moved += static_cast<int32_t>(n);
    }
    g_bytesToFiles += moved;
    return moved;
}

int32_t TIdTransferPipe::TakeInto(char* buffer, int32_t count)
{
    return static_cast<int32_t>(ReadFully(readEnd_.Get(), buffer, count));
}

int64_t TIdTransferPipe::BytesToFiles()
{
    return g_bytesToFiles.load();
}
