#include "common/IdGlobal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TrimControlTest, CutsCodes32AndBelowFromBothEndsOnly)
{
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {" 220 ", "220"},
        {"\t\r\n220-\x01", "220-"},
        {std::string("\0 x \0", 5), "x"},
        {"a b\tc", "a b\tc"},  // inside stays
        {"   ", ""},
        {"", ""},
        // Bytes above 127 are characters of the code page, not blanks.
        {"\xA0x\xFF", "\xA0x\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(TrimControl(c.text), c.trimmed);
    }
}

}  // namespace
