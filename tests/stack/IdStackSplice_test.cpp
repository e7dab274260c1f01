// Received bytes moved from a socket into a pipe, and from the pipe into a file or back into
// memory, without the socket being left in another mode.

#include "common/Streams.h"
#include "stack/IdStack.h"
#include "stack/IdTransferPipe.h"
#include "support/LoopbackSockets.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>

namespace {

// Waits until bytes or the peer's close can be read, so that a receive without waiting finds them.
void AwaitReadable(int fd)
{
    pollfd entry {fd, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 10000), 1);
}

TEST(StackSpliceTest, ReceivedBytesGoThroughThePipeAndTheCloseShowsAsZero)
{
    std::unique_ptr<TIdStack> stack = NewStack();
    LoopbackPair pair;
    TIdTransferPipe pipe;
    ASSERT_TRUE(pipe.IsOpen());
    EXPECT_GE(pipe.Capacity(), 4096);
    EXPECT_LE(pipe.Capacity(), TIdTransferPipe::WantedCapacity);
    const int socket = pair.client.Get();

    EXPECT_EQ(stack->SockReceiveToPipeNoWait(socket, pipe.WriteEnd(), 1000), Id_SOCKET_ERROR);
    EXPECT_EQ(stack->SockLastError(), Id_WSAEWOULDBLOCK);
    EXPECT_EQ(::fcntl(socket, F_GETFL) & O_NONBLOCK, 0) << "the socket was left without waiting";

    SendAll(pair.server.Get(), "hello world");
    AwaitReadable(socket);
    ASSERT_EQ(stack->SockReceiveToPipeNoWait(socket, pipe.WriteEnd(), 5), 5);
    TempDir folder;
    const std::string path = folder.Write("received.bin", "");
    {
        TFileStream file(path, TFileStream::fmOpenWrite);
        const int64_t before = TIdTransferPipe::BytesToFiles();
        EXPECT_EQ(pipe.DrainToFile(file.Handle(), 5), 5);
        EXPECT_EQ(TIdTransferPipe::BytesToFiles() - before, 5);
        EXPECT_EQ(file.Position(), 5);
    }
    EXPECT_EQ(TempDir::Read(path), "hello");

    ASSERT_EQ(stack->SockReceiveToPipeNoWait(socket, pipe.WriteEnd(), 100), 6);
    std::string rest(6, '\0');
    EXPECT_EQ(pipe.TakeInto(rest.data(), 6), 6);
    EXPECT_EQ(rest, " world");

    ASSERT_EQ(::shutdown(pair.server.Get(), SHUT_WR), 0);
    AwaitReadable(socket);
    EXPECT_EQ(stack->SockReceiveToPipeNoWait(socket, pipe.WriteEnd(), 100), 0);
}

// splice refuses a file opened for appending, as it does a file system without splice: nothing
// moves, and the bytes wait in the pipe for the block path.
TEST(StackSpliceTest, FileThatRefusesSpliceLeavesTheBytesInThePipe)
{
    std::unique_ptr<TIdStack> stack = NewStack();
    LoopbackPair pair;
    TIdTransferPipe pipe;
    ASSERT_TRUE(pipe.IsOpen());
    SendAll(pair.server.Get(), "kept");
    AwaitReadable(pair.client.Get());
    ASSERT_EQ(stack->SockReceiveToPipeNoWait(pair.client.Get(), pipe.WriteEnd(), 100), 4);
    TempDir folder;
    TFileStream file(folder.Write("appended.bin", ""), TFileStream::fmOpenWrite);
    ASSERT_EQ(::fcntl(file.Handle(), F_SETFL, O_APPEND), 0);

    EXPECT_EQ(pipe.DrainToFile(file.Handle(), 4), 0);
    EXPECT_TRUE(pipe.FileRefusedSplice());

    std::string kept(4, '\0');
    EXPECT_EQ(pipe.TakeInto(kept.data(), 4), 4);
    EXPECT_EQ(kept, "kept");
}

}  // namespace
