/*
 * Checks SockSelect on real loopback connections, and the TIdSocketList that it reads and
 * rewrites. A test fills one list for each role, calls SockSelect with a limit in milliseconds,
 * and then finds in the same lists the sockets that are ready, with their number as the result.
 * Because the call changes its lists, they are built anew before another wait. The SocketListTest
 * cases need no connection: they use plain numbers to check the capacity, the index range and the
 * order after a removal.
 */
#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "stack/IdStackPosix.h"
#include "support/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Copies the list into a vector, so that one comparison covers the count, the members and their
// order.
std::vector<TIdStackSocketHandle> Items(const TIdSocketList& list)
{
    std::vector<TIdStackSocketHandle> items;
    for (int32_t i = 0; i < list.SocketCount(); ++i)
        items.push_back(list.ItemAt(i));
    return items;
}

// Adds the sockets in the order given and does not look for duplicates; the removal test relies on
// both.
TIdSocketList ListOf(std::initializer_list<TIdStackSocketHandle> sockets)
{
    TIdSocketList list;
    for (TIdStackSocketHandle socket : sockets)
        list.AddSocket(socket);
    return list;
}

class ReadinessWaitTest : public ::testing::Test {
protected:
    std::unique_ptr<TIdStack> stack = NewStack();
    LoopbackPair pair;
    LoopbackPair other;
};

TEST_F(ReadinessWaitTest, ZeroTestsWithoutWaiting)
{
    TIdSocketList read = ListOf({pair.client.Get()});
    // Nothing was sent yet, so the idle socket is taken out of the list and the result is 0.
    EXPECT_EQ(stack->SockSelect(&read, nullptr, nullptr, 0), 0);
    EXPECT_EQ(read.SocketCount(), 0);

    SendAll(pair.server.Get(), "x");
    read = ListOf({pair.client.Get()});
    // The list was emptied by the first call and had to be refilled. The long limit gives the byte
    // time to arrive, and the wait ends as soon as it does.
    ASSERT_EQ(stack->SockSelect(&read, nullptr, nullptr, 5000), 1);
    // Now that the byte is there, a test without waiting sees it too.
    read = ListOf({pair.client.Get()});
    EXPECT_EQ(stack->SockSelect(&read, nullptr, nullptr, 0), 1);
    EXPECT_EQ(Items(read), std::vector<TIdStackSocketHandle> {pair.client.Get()});
}

TEST_F(ReadinessWaitTest, PositiveLimitRunsOutOnAnIdleSocket)
{
    TIdSocketList read = ListOf({pair.client.Get(), other.client.Get()});
    EXPECT_EQ(stack->SockSelect(&read, nullptr, nullptr, 30), 0);
    EXPECT_EQ(read.SocketCount(), 0);
}

TEST_F(ReadinessWaitTest, OnlyTheReadySocketsStayInTheList)
{
    SendAll(other.server.Get(), "data");
    TIdSocketList read = ListOf({pair.client.Get(), other.client.Get()});
    EXPECT_EQ(stack->SockSelect(&read, nullptr, nullptr, 5000), 1);
    EXPECT_EQ(Items(read), std::vector<TIdStackSocketHandle> {other.client.Get()});
}

TEST_F(ReadinessWaitTest, ListsOfEachRoleAreFilledSeparately)
{
    // A fresh connection can be written at once but has nothing to read.
    TIdSocketList read = ListOf({pair.client.Get()});
    TIdSocketList write = ListOf({pair.client.Get(), other.client.Get()});
    TIdSocketList error = ListOf({pair.client.Get()});
    // The result adds up all three lists: 0 to read, 2 to write and 0 in error make 2, although
    // pair.client stands in each list.
    EXPECT_EQ(stack->SockSelect(&read, &write, &error, 0), 2);
    EXPECT_EQ(read.SocketCount(), 0);
    EXPECT_EQ(Items(write), (std::vector<TIdStackSocketHandle> {pair.client.Get(), other.client.Get()}));
    EXPECT_EQ(error.SocketCount(), 0);
}

TEST_F(ReadinessWaitTest, NoLimitReturnsWhenThePeerWrites)
{
    std::thread writer([this] {
        // Gives the wait a moment to block first; its outcome does not depend on this.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SendAll(pair.server.Get(), "220 Ready\r\n");
    });
    TIdSocketList read = ListOf({pair.client.Get()});
    // The result is kept and checked after the join, because a std::thread that is destroyed while
    // still joinable ends the whole program.
    const int32_t result = stack->SockSelect(&read, nullptr, nullptr, TimeLimitInfinite);
    writer.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Items(read), std::vector<TIdStackSocketHandle> {pair.client.Get()});
}

TEST_F(ReadinessWaitTest, NoLimitReturnsWhenThePeerCloses)
{
    std::thread closer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pair.server.Reset();
    });
    TIdSocketList read = ListOf({pair.client.Get()});
    const int32_t result = stack->SockSelect(&read, nullptr, nullptr, TimeLimitInfinite);
    closer.join();
    // A closed peer counts as readable, since a receive would return at once. The receive below
    // gives 0, which is the end of the stream and not an error.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Items(read), std::vector<TIdStackSocketHandle> {pair.client.Get()});
    char byte = 0;
    EXPECT_EQ(stack->SockReceive(pair.client.Get(), &byte, 1, 0), 0);
}

TEST_F(ReadinessWaitTest, ASocketThatIsNotOpenMakesTheWaitFail)
{
    // A descriptor number far above anything this process opens, next to a good socket.
    TIdSocketList read = ListOf({pair.client.Get(), 1 << 30});
    // One bad descriptor fails the whole call, even with a valid socket beside it.
    const int32_t result = stack->SockSelect(&read, nullptr, nullptr, 0);
    ASSERT_EQ(result, -1);
    EXPECT_TRUE(stack->CheckCallResult(result, {Id_WSAENOTSOCK}));
}

TEST(SocketListTest, HoldsAtMost64Sockets)
{
    TIdSocketList list;
    // The numbers 100 to 163 are exactly 64 sockets, so 164 is the first one too many.
    for (int32_t socket = 100; socket < 164; ++socket)
        list.AddSocket(socket);
    EXPECT_EQ(list.SocketCount(), 64);
    try {
        list.AddSocket(164);
        FAIL() << "no exception";
    } catch (const EIdStackSetSizeExceeded& e) {
        EXPECT_EQ(e.Message(), "Set Size Exceeded.");
    }
    // The refused socket left no trace: the count is still 64 and the last place, index 63, still
    // holds 163.
    EXPECT_EQ(list.SocketCount(), 64);
    EXPECT_EQ(list.ItemAt(63), 163);
}

TEST(SocketListTest, ItemAtOutsideTheCountIsRefused)
{
    TIdSocketList list = ListOf({7, 8});
    EXPECT_EQ(list.ItemAt(0), 7);
    EXPECT_EQ(list.ItemAt(1), 8);
    // With two sockets the valid indexes are 0 and 1, so the count itself is already out of range,
    // as is a negative index.
    EXPECT_THROW(list.ItemAt(2), EIdStackSetSizeExceeded);
    EXPECT_THROW(list.ItemAt(-1), EIdStackSetSizeExceeded);
    EXPECT_THROW(TIdSocketList().ItemAt(0), EIdStackSetSizeExceeded);
}

TEST(SocketListTest, RemoveMovesTheLastSocketIntoTheGap)
{
    // The first 2 is at index 0, and the last socket, 4, takes its place. Order is therefore not
    // kept, and code that removes while it walks by index must look at the same index again.
    TIdSocketList list = ListOf({2, 1, 3, 2, 4});
    list.RemoveSocket(2);  // the first 2 only
    EXPECT_EQ(Items(list), (std::vector<TIdStackSocketHandle> {4, 1, 3, 2}));
    list.RemoveSocket(9);  // absent: nothing changes
    EXPECT_EQ(Items(list), (std::vector<TIdStackSocketHandle> {4, 1, 3, 2}));
    list.RemoveSocket(2);  // the last one
    EXPECT_EQ(Items(list), (std::vector<TIdStackSocketHandle> {4, 1, 3}));
    EXPECT_THROW(list.ItemAt(3), EIdStackSetSizeExceeded);
    list.RemoveSocket(4);
    list.RemoveSocket(1);
    list.RemoveSocket(3);
    EXPECT_EQ(list.SocketCount(), 0);
}

TEST(SocketListTest, AFullListTakesASocketAgainAfterARemoval)
{
    TIdSocketList list;
    for (int32_t socket = 0; socket < 64; ++socket)
        list.AddSocket(socket);
    list.RemoveSocket(10);
    list.AddSocket(99);
    EXPECT_EQ(list.SocketCount(), 64);
    // Removing 10 moved 63 from the end to index 10 and left 63 sockets, so 99 went to index 63.
    EXPECT_EQ(list.ItemAt(10), 63);
    EXPECT_EQ(list.ItemAt(63), 99);
}

}  // namespace
