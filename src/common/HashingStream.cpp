/*
 * Passes reads and seeks on to the source and keeps a digest in step: Read feeds it and advances
 * hashed_, while Seek compares the new position with hashed_ to decide whether the digest still
 * stands.
 */
#include "common/HashingStream.h"

#include "common/IdException.h"

THashingStream::THashingStream(TStream& source, std::function<void()> onRead)
    : source_(source), onRead_(std::move(onRead))
{
    // A source already past its start would give a digest without the first bytes, so none is
    // valid until a seek to 0.
    valid_ = source_.Position() == 0;
}

int64_t THashingStream::Read(void* buffer, int64_t count)
{
    const int64_t read = source_.Read(buffer, count);
    if (read > 0) {
        digest_.Add(buffer, static_cast<size_t>(read));
        hashed_ += read;
        if (onRead_)
            onRead_();
    }
    return read;
}

int64_t THashingStream::Write(const void*, int64_t)
{
    throw EWriteError("Stream write error");
}

int64_t THashingStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t position = source_.Seek(offset, origin);
    if (position == 0) {
        digest_.Reset();
        hashed_ = 0;
        valid_ = true;
    } else if (position != hashed_) {
        // After 100 bytes hashed, a seek to 40 ends here; seeking on to 100 does not make the
        // digest valid again.
        valid_ = false;
    }
    return position;
}

void THashingStream::SetSize(int64_t)
{
    throw EWriteError("Stream write error");
}

std::string THashingStream::HexDigest() const
{
    return valid_ ? digest_.HexDigest() : std::string();
}
