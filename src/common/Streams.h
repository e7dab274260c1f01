#pragma once

// Byte streams: a position over a sequence of bytes that can be read, written and resized.
// Sizes and positions are 64-bit, so files of 2 GiB and more move whole.

#include "common/FileDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Moves at most `count` bytes and returns how many moved; 0 at the end of a read.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(int64_t size) = 0;
    virtual int64_t Size();

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // Whole-count forms; they throw EReadError / EWriteError when fewer bytes move.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
};

// Bytes in one contiguous, growable block.
class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    int64_t Size() override { return size_; }

    char* Memory() { return data_.data(); }
    const char* Memory() const { return data_.data(); }
    void Clear();

protected:
    // Makes room for `size` bytes without changing the content's size.
    void Reserve(int64_t size);

    std::vector<char> data_;  // capacity; only the first size_ bytes hold content
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// A memory stream read and written as a byte string.
class TStringStream : public TMemoryStream {
public:
    TStringStream() = default;
    explicit TStringStream(const std::string& bytes);
    std::string DataString() const { return std::string(Memory(), static_cast<size_t>(size_)); }
};

// A file opened through the operating system. Sharing is not restricted: other programs may
// read and write the file meanwhile.
class TFileStream : public TStream {
public:
    enum Mode {
        fmOpenRead,         // existing file, reading
        fmOpenWrite,        // existing file, writing
        fmOpenReadWrite,    // existing file, both
        fmCreate,           // new or emptied file, reading and writing
        fmCreateExclusive,  // a file that must not exist yet, reading and writing
    };

    // Throws EFOpenError or EFCreateError with the system's reason.
    TFileStream(const std::string& fileName, Mode mode);
    // Takes over a descriptor opened elsewhere (with checks of its own) in `mode`.
    TFileStream(TFileDescriptor fd, const std::string& fileName, Mode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    // A file that takes fewer bytes (a full disk, a file-size limit) throws EWriteError with the
    // system's reason.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

    const std::string& FileName() const { return fileName_; }
    // The system's descriptor, for a sender that moves the file's bytes without reading them here.
    int Handle() const { return fd_.Get(); }
    // Opened for reading, on a regular file (not a pipe or a device).
    bool ReadsRegularFile() const;
    // Opened for writing, on a regular file.
    bool WritesRegularFile() const;

private:
    std::string fileName_;
    Mode mode_;
    TFileDescriptor fd_;
};

// A descriptor the stream does not own, such as standard input or output, read or written straight
// on from where it stands. It cannot move: its position is the count of bytes moved, and any other
// seek throws EReadError "Stream seek error".
class THandleStream : public TStream {
public:
    explicit THandleStream(int fd) : fd_(fd) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    int64_t Size() override { return moved_; }

private:
    int fd_;
    int64_t moved_ = 0;
};

bool FileExists(const std::string& fileName);
// Reads from a descriptor until `count` bytes came, its end or an error (EINTR retried); returns
// how many came.
int64_t ReadFully(int fd, void* buffer, int64_t count);
