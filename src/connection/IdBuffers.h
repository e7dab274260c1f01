#pragma once

// The byte buffers of a connection: a simple buffer that takes bytes off its front, and the
// pending input, which consumes by moving an offset and moves bytes only now and then.

#include "common/Streams.h"

#include <cstdint>
#include <functional>
#include <string>

class TIdSimpleBuffer;
using TIdBytesRemovedEvent = std::function<void(TIdSimpleBuffer* buffer, int64_t count)>;

class TIdSimpleBuffer : public TMemoryStream {
public:
    TIdBytesRemovedEvent BytesRemovedHandler;  // called after bytes left the front

    // Both throw EIdNotEnoughDataInBuffer, changing nothing, when fewer bytes are held.
    virtual std::string TakeFront(int64_t count);
    virtual void DropFront(int64_t count);

protected:
    // The first byte that TakeFront hands out.
    virtual const char* FrontBytes() const { return Memory(); }
};

class TIdManagedBuffer : public TIdSimpleBuffer {
public:
    static constexpr int64_t kDefaultCompactThreshold = 32768;

    // Sizes and positions count unconsumed bytes only.
    int64_t Size() override { return size_ - consumedCount_; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Read(void* buffer, int64_t count) override;

    void DropFront(int64_t count) override;

    const char* UnreadStart() const { return data_.data() + consumedCount_; }
    int64_t ConsumedCount() const { return consumedCount_; }
    int64_t CompactThreshold() const { return compactThreshold_; }
    void SetCompactThreshold(int64_t value) { compactThreshold_ = value; }

    // Moves the unconsumed bytes to the front of the block.
    void Compact();
    // Drops every byte without telling BytesRemovedHandler.
    void EmptyBuffer();
    void Append(const void* bytes, int64_t count);
    // Room for `count` more bytes at the end, to receive into; CommitTail then keeps `used` of them.
    char* ReserveTail(int64_t count);
    void CommitTail(int64_t used);

protected:
    const char* FrontBytes() const override { return UnreadStart(); }

private:
    void CheckHeld(int64_t count);

    int64_t compactThreshold_ = kDefaultCompactThreshold;
    int64_t consumedCount_ = 0;
};
