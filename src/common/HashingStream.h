#pragma once

// A read-through stream that hashes what its reader takes: the upload reads the file once, and the
// SHA-256 of exactly the bytes sent comes with it.

#include "common/Streams.h"
#include "common/Sha256.h"

#include <functional>
#include <string>

class THashingStream : public TStream {
public:
    // Reads from `source`, which must outlive this stream. `onRead`, when given, runs after every
    // read that moved bytes (a long upload uses it to show that it is alive).
    explicit THashingStream(TStream& source, std::function<void()> onRead = {});

    int64_t Read(void* buffer, int64_t count) override;
    // Writing is refused (EWriteError): this stream only feeds a sender.
    int64_t Write(const void* buffer, int64_t count) override;
    // A move back to the start begins the digest anew; any other move away from the hashed run
    // leaves no valid digest.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    int64_t Size() override { return source_.Size(); }

    // Bytes hashed since the start.
    int64_t Hashed() const { return hashed_; }
    // The digest of the bytes read from the start in order; empty when the reader skipped about.
    std::string HexDigest() const;

private:
    TStream& source_;
    std::function<void()> onRead_;
    TSha256 digest_;
    int64_t hashed_ = 0;
    bool valid_ = true;
};
