// A file sent straight from the file cache: as much as fits at once, never a wait, and the
// socket left as it was.

#include "common/Streams.h"
#include "stack/IdStack.h"
#include "support/LoopbackSockets.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    return bytes;
}

// Reads until `count` bytes have come or the peer closed.
std::string ReceiveUpTo(int fd, size_t count)
{
    std::string received;
    char block[65536];
    while (received.size() < count) {
        pollfd entry {fd, POLLIN, 0};
        if (::poll(&entry, 1, 10000) != 1)
            break;
        const ssize_t got = ::recv(fd, block, std::min(sizeof block, count - received.size()), 0);
        if (got <= 0)
            break;
        received.append(block, static_cast<size_t>(got));
    }
    return received;
}

// The peer reads nothing: the send stops where the buffers are full instead of waiting, and the
// next one says it would wait. What went is the file's beginning.
TEST(StackSendFileTest, SendsWhatFitsWithoutWaitingAndLeavesTheSocketAsItWas)
{
    std::unique_ptr<TIdStack> stack = NewStack();
    LoopbackPair pair;
    const int socket = pair.client.Get();
    TempDir folder;
    const std::string bytes = Pattern(16 << 20);
    TFileStream file(folder.Write("big.bin", bytes), TFileStream::fmOpenRead);

    const int32_t sent = stack->SockSendFileNoWait(socket, file.Handle(), 0, 16 << 20);
    ASSERT_GT(sent, 0);
    EXPECT_LT(sent, 16 << 20);
    EXPECT_EQ(stack->SockSendFileNoWait(socket, file.Handle(), sent, 16 << 20), Id_SOCKET_ERROR);
    EXPECT_EQ(stack->SockLastError(), Id_WSAEWOULDBLOCK);
    EXPECT_EQ(::fcntl(socket, F_GETFL) & O_NONBLOCK, 0) << "the socket was left without waiting";
    EXPECT_EQ(file.Position(), 0) << "the file's own position moved";

    pair.client.Reset();
    EXPECT_EQ(ReceiveUpTo(pair.server.Get(), bytes.size()), bytes.substr(0, static_cast<size_t>(sent)));
}

// A file that ends before the count: what it holds goes, then the end shows as zero.
TEST(StackSendFileTest, FileThatEndsBeforeTheCountSendsWhatItHoldsThenZero)
{
    std::unique_ptr<TIdStack> stack = NewStack();
    LoopbackPair pair;
    TempDir folder;
    TFileStream file(folder.Write("short.bin", "0123456789"), TFileStream::fmOpenRead);

    EXPECT_EQ(stack->SockSendFileNoWait(pair.client.Get(), file.Handle(), 4, 1000), 6);
    EXPECT_EQ(stack->SockSendFileNoWait(pair.client.Get(), file.Handle(), 10, 1000), 0);
    EXPECT_EQ(ReceiveUpTo(pair.server.Get(), 6), "456789");
}

// A peer that has gone: an error, and the process is not ended by SIGPIPE.
TEST(StackSendFileTest, PeerThatHasGoneIsAnErrorNotASignal)
{
    std::unique_ptr<TIdStack> stack = NewStack();
    LoopbackPair pair;
    TempDir folder;
    TFileStream file(folder.Write("some.bin", Pattern(1 << 20)), TFileStream::fmOpenRead);
    pair.server.Reset();

    int32_t result = 0;
    int64_t position = 0;
    // The first send may still be taken by the kernel before the close is known.
    for (int i = 0; i < 100 && result != Id_SOCKET_ERROR; ++i) {
        result = stack->SockSendFileNoWait(pair.client.Get(), file.Handle(), position, 1 << 20);
        if (result > 0)
            position = (position + result) % (1 << 20);
        else if (result == 0)
            break;
        ::usleep(1000);
    }
    ASSERT_EQ(result, Id_SOCKET_ERROR);
    EXPECT_NE(stack->SockLastError(), Id_WSAEWOULDBLOCK);
}

}  // namespace
