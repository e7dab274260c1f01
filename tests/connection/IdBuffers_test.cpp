// The connection's byte buffers: taking and dropping from the front, and the pending input's
// consumed offset with its compaction.

#include "common/IdException.h"
#include "connection/IdBuffers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Since 251 is prime, the values repeat only after 251 bytes. A result shifted by 1000 or cut at
// the wrong offset therefore differs from the expected bytes.
std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

// Copies by start and size, because the contents may include zero bytes that would end a C string
// early.
std::string Unread(TIdManagedBuffer& buffer)
{
    return std::string(buffer.UnreadStart(), static_cast<size_t>(buffer.Size()));
}

TEST(SimpleBufferTest, TakesFromTheFrontAndTellsTheHandler)
{
    TIdSimpleBuffer buffer;
    std::vector<int64_t> removed;
    buffer.BytesRemovedHandler = [&](TIdSimpleBuffer*, int64_t count) { removed.push_back(count); };
    buffer.WriteBuffer("abcdefgh", 8);

    EXPECT_EQ(buffer.TakeFront(3), "abc");
    buffer.DropFront(2);
    EXPECT_EQ(std::string(buffer.Memory(), static_cast<size_t>(buffer.Size())), "fgh");
    // Asking for 4 of the 3 remaining bytes throws before anything is removed: the next take still
    // finds "fgh", and the handler hears of 3, 2 and 3 bytes only.
    EXPECT_THROW(buffer.TakeFront(4), EIdNotEnoughDataInBuffer);
    EXPECT_EQ(buffer.TakeFront(3), "fgh");
    EXPECT_EQ(buffer.Size(), 0);
    EXPECT_EQ(removed, (std::vector<int64_t> {3, 2, 3}));
}

TEST(ManagedBufferTest, DroppingEverythingEmptiesAndDroppingMoreChangesNothing)
{
    TIdManagedBuffer buffer;
    const std::string ten = "0123456789";

    buffer.Append(ten.data(), 10);
    try {
        buffer.DropFront(11);
        ADD_FAILURE() << "dropped more than was held";
    } catch (const EIdNotEnoughDataInBuffer& e) {
        EXPECT_EQ(e.Message(), "Not enough data in buffer.");
    }
    EXPECT_EQ(Unread(buffer), ten);
    EXPECT_THROW(buffer.TakeFront(11), EIdNotEnoughDataInBuffer);
    EXPECT_EQ(Unread(buffer), ten);

    buffer.DropFront(10);
    EXPECT_EQ(buffer.Size(), 0);
    // Consuming the last byte resets the offset to 0 instead of leaving it at 10.
    EXPECT_EQ(buffer.ConsumedCount(), 0);
}

// 40000 of 50000 bytes consumed in steps of 1000: the drop that reaches 33000 compacts.
TEST(ManagedBufferTest, ConsumingMovesAnOffsetAndCompactsPastTheThreshold)
{
    TIdManagedBuffer buffer;
    const std::string bytes = Pattern(50000);
    buffer.Append(bytes.data(), 50000);
    int64_t removed = 0;
    // The handler counts consumed bytes. Moving the rest to the front during compaction must not
    // be reported, or the sum would exceed 40000.
    buffer.BytesRemovedHandler = [&](TIdSimpleBuffer*, int64_t count) { removed += count; };

    for (int step = 1; step <= 40; ++step) {
        buffer.DropFront(1000);
        // After step 32 the offset is 32000. Step 33 would make it 33000, so the buffer compacts
        // and the offset returns to 0; the seven steps left bring it to 7000.
        const int64_t expectedConsumed = step < 33 ? step * 1000 : (step - 33) * 1000;
        ASSERT_EQ(buffer.ConsumedCount(), expectedConsumed) << "after step " << step;
        ASSERT_EQ(buffer.Size(), 50000 - step * 1000);
    }
    EXPECT_EQ(buffer.Size(), 10000);
    EXPECT_EQ(buffer.ConsumedCount(), 7000);
    EXPECT_EQ(Unread(buffer), bytes.substr(40000));
    EXPECT_EQ(removed, 40000);
}

TEST(ManagedBufferTest, TakeFrontAndPositionsCountUnconsumedBytesOnly)
{
    TIdManagedBuffer buffer;
    buffer.Append("abcdefgh", 8);
    buffer.DropFront(3);

    // Positions are relative to the first unread byte: with "abc" dropped, the end is at 5 and
    // position 1 is the "e".
    EXPECT_EQ(buffer.Seek(0, TSeekOrigin::soEnd), 5);
    EXPECT_EQ(buffer.Seek(1, TSeekOrigin::soBeginning), 1);
    char read[2] = {};
    EXPECT_EQ(buffer.Read(read, 2), 2);
    EXPECT_EQ(std::string(read, 2), "ef");

    // Taking starts at the first unread byte, not at the read position that Seek and Read moved,
    // so "de" comes out although "ef" was just read.
    EXPECT_EQ(buffer.TakeFront(2), "de");
    buffer.Append("XY", 2);
    EXPECT_EQ(Unread(buffer), "fghXY");
    buffer.EmptyBuffer();
    EXPECT_EQ(buffer.Size(), 0);
    EXPECT_EQ(buffer.ConsumedCount(), 0);
}

}  // namespace
