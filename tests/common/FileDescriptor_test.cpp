#include "common/FileDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool IsOpen(int fd)
{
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
        EXPECT_EQ(given.Release(), pipe[1]);
    }
    EXPECT_FALSE(IsOpen(pipe[0]));
    EXPECT_TRUE(IsOpen(pipe[1]));

    TFileDescriptor reset(pipe[1]);
    reset.Reset();
    EXPECT_FALSE(IsOpen(pipe[1]));
    EXPECT_EQ(reset.Get(), -1);
}

}  // namespace
