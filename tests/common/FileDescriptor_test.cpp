/*
 * Checks that TFileDescriptor closes the descriptor it holds when it is destroyed, reset or
 * assigned over, and leaves alone one it has moved on or released. Each test wraps the ends of a
 * pipe and then asks the system which numbers are still open. The last test follows a descriptor
 * into a TFileStream, which closes it in turn.
 */
#include "common/FileDescriptor.h"
#include "common/Streams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool IsOpen(int fd)
{
    // F_GETFD only reads the descriptor's flags and fails on a closed number, so asking changes
    // nothing.
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptor, ClosesWhatItHoldsOnceWhereverItWasMovedAndNothingItGaveUp)
{
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    {
        TFileDescriptor first(pipe[0]);
        TFileDescriptor second(std::move(first));
        EXPECT_FALSE(first.Valid());
        EXPECT_EQ(second.Get(), pipe[0]);
        TFileDescriptor third;
        third = std::move(second);
        EXPECT_TRUE(IsOpen(pipe[0]));
        TFileDescriptor given(pipe[1]);
        // Release gives the number back without closing it, so pipe[1] outlives this scope and is
        // closed by the Reset below.
        EXPECT_EQ(given.Release(), pipe[1]);
    }
    EXPECT_FALSE(IsOpen(pipe[0]));
    EXPECT_TRUE(IsOpen(pipe[1]));

    TFileDescriptor reset(pipe[1]);
    reset.Reset();
    EXPECT_FALSE(IsOpen(pipe[1]));
    EXPECT_EQ(reset.Get(), -1);
}

TEST(FileDescriptor, AssignedOverClosesWhatItHeldAndKeepsItselfWhenMovedOntoItself)
{
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    TFileDescriptor held(pipe[0]);
    held = TFileDescriptor(pipe[1]);
    EXPECT_FALSE(IsOpen(pipe[0]));
    EXPECT_EQ(held.Get(), pipe[1]);

    // A second name for the same object: an assignment that closed its old descriptor before
    // looking at the source would lose pipe[1] here.
    TFileDescriptor& same = held;
    held = std::move(same);
    EXPECT_EQ(held.Get(), pipe[1]);
    EXPECT_TRUE(IsOpen(pipe[1]));
}

// A stream given a descriptor owns it from then on.
TEST(FileDescriptor, FileStreamTakesItOver)
{
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const TFileDescriptor writeEnd(pipe[1]);
    {
        TFileDescriptor readEnd(pipe[0]);
        TFileStream stream(std::move(readEnd), "pipe", TFileStream::fmOpenRead);
        EXPECT_FALSE(readEnd.Valid());
        EXPECT_EQ(stream.Handle(), pipe[0]);
        ASSERT_EQ(::write(writeEnd.Get(), "x", 1), 1);
        char byte = 0;
        EXPECT_EQ(stream.Read(&byte, 1), 1);
        EXPECT_EQ(byte, 'x');
    }
    EXPECT_FALSE(IsOpen(pipe[0]));
}

}  // namespace
