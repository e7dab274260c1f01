/*
 * Both buffers take bytes off the front of a memory stream, at different cost. The simple one
 * shifts the remainder down on every partial removal, while the managed one advances
 * consumedCount_ and shifts only when that offset reaches compactThreshold_. TakeFront serves
 * both, because it reaches the bytes and their removal through the virtual FrontBytes and
 * DropFront. In the managed buffer the live bytes lie between consumedCount_ and size_.
 */
#include "connection/IdBuffers.h"

#include "common/IdException.h"

#include <algorithm>
#include <cstring>

// ---- TIdSimpleBuffer

std::string TIdSimpleBuffer::TakeFront(int64_t count)
{
    if (count > Size())
        throw EIdNotEnoughDataInBuffer();
    std::string result(FrontBytes(), static_cast<size_t>(std::max<int64_t>(0, count)));
    // The copy has to come first, as DropFront may overwrite the bytes.
    DropFront(count);
    return result;
}

void TIdSimpleBuffer::DropFront(int64_t count)
{
    if (count > Size())
        throw EIdNotEnoughDataInBuffer();
    if (count == Size()) {
        SetSize(0);
    } else if (count > 0) {
        std::memmove(data_.data(), data_.data() + count, static_cast<size_t>(size_ - count));
        size_ -= count;
        position_ = std::min(position_, size_);
    }
    if (BytesRemovedHandler)
        BytesRemovedHandler(this, count);
}

// ---- TIdManagedBuffer

void TIdManagedBuffer::CheckHeld(int64_t count)
{
    if (count > Size())
        throw EIdNotEnoughDataInBuffer();
}

int64_t TIdManagedBuffer::Seek(int64_t offset, TSeekOrigin origin)
{
    if (origin == TSeekOrigin::soBeginning)
        offset += consumedCount_;
    position_ = std::max(consumedCount_, TMemoryStream::Seek(offset, origin));
    return position_ - consumedCount_;
}

int64_t TIdManagedBuffer::Read(void* buffer, int64_t count)
{
    position_ = std::max(position_, consumedCount_);
    return TMemoryStream::Read(buffer, count);
}

void TIdManagedBuffer::DropFront(int64_t count)
{
    CheckHeld(count);
    if (count == Size()) {
        EmptyBuffer();
    } else {
        consumedCount_ += count;
        // At the default threshold of 32768, taking 20000 bytes twice from 100000 moves nothing
        // the first time and shifts the remaining 60000 down the second.
        if (consumedCount_ >= compactThreshold_)
            Compact();
    }
    if (BytesRemovedHandler)
        BytesRemovedHandler(this, count);
}

void TIdManagedBuffer::Compact()
{
    if (consumedCount_ <= 0)
        return;
    const int64_t unconsumed = size_ - consumedCount_;
    std::memmove(data_.data(), data_.data() + consumedCount_, static_cast<size_t>(unconsumed));
    size_ = unconsumed;
    position_ = std::max<int64_t>(0, position_ - consumedCount_);
    consumedCount_ = 0;
}

void TIdManagedBuffer::EmptyBuffer()
{
    size_ = 0;
    position_ = 0;
    consumedCount_ = 0;
}

void TIdManagedBuffer::Append(const void* bytes, int64_t count)
{
    if (count <= 0)
        return;
    std::memcpy(ReserveTail(count), bytes, static_cast<size_t>(count));
    CommitTail(count);
}

char* TIdManagedBuffer::ReserveTail(int64_t count)
{
    // Reserve may move the block, so the tail pointer is taken after it.
    Reserve(size_ + count);
    return data_.data() + size_;
}

void TIdManagedBuffer::CommitTail(int64_t used)
{
    size_ += used;
    position_ = size_;
}
