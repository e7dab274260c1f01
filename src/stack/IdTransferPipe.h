#pragma once

// A pipe made for one download: received bytes go from the socket into it and from it into a
// file (splice), never through user memory. Both ends close with the object.

#include "common/FileDescriptor.h"

#include <cstdint>

class TIdTransferPipe {
public:
    // What the pipe asks of the system; it lives with whatever capacity it gets.
    static constexpr int32_t WantedCapacity = 1 << 20;

    // Makes the pipe (close-on-exec, both ends without waiting); IsOpen tells whether it worked.
    TIdTransferPipe();

    bool IsOpen() const { return readEnd_.Valid(); }
    int WriteEnd() const { return writeEnd_.Get(); }
    // Bytes the pipe holds at most.
    int32_t Capacity() const { return capacity_; }

    // Moves `count` bytes that are in the pipe into the file at the file's own position, which
    // moves on. Returns how many moved: fewer only when the file failed to take them.
    int32_t DrainToFile(int file, int32_t count);
    // The last drain failed before its first byte because the file's system takes no splice (or
    // the file appends, which splice refuses too); every byte of it is still in the pipe.
    bool FileRefusedSplice() const { return refused_; }
    // Takes up to `count` bytes out of the pipe into memory (for a file that refuses splice);
    // returns how many.
    int32_t TakeInto(char* buffer, int32_t count);

    // Every byte that a transfer pipe moved into a file in this process.
    static int64_t BytesToFiles();

private:
    TFileDescriptor readEnd_;
    TFileDescriptor writeEnd_;
    int32_t capacity_ = 0;
    bool refused_ = false;
};
