/*
 * Checks that OneLine folds line breaks and blanks into single blanks and trims the ends, and that
 * WriteAll writes a whole text to a descriptor or returns false once the reading end is closed.
 */
#include "common/OneLine.h"
#include "common/WriteAll.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

namespace {

TEST(OneLineTest, LineBreaksAndRunsOfBlanksBecomeOneBlank)
{
    const struct {
        std::string text;
        std::string line;
    } cases[] = {
        {"550-No such file.\r\n550 Try again.\r\n", "550-No such file. 550 Try again."},
        {"  a \t b  ", "a b"},
        {"\r\n\r\n", ""},
        {"one", "one"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OneLine(c.text), c.line) << c.text;
}

TEST(WriteAllTest, WritesEverythingAndSaysWhenTheReaderHasGone)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // More than a pipe holds at once would block; a text that fits shows the whole write.
    const std::string text(4000, 'x');
    EXPECT_TRUE(WriteAll(ends[1], text));
    std::string read(text.size(), '\0');
    EXPECT_EQ(::read(ends[0], read.data(), read.size()), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(read, text);

    ::close(ends[0]);
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process.
    // Ignored, it lets the write fail with an error that WriteAll can report.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(WriteAll(ends[1], "after"));
    std::signal(SIGPIPE, previous);
    ::close(ends[1]);
}

}  // namespace
