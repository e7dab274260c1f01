#include "common/IdGlobal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TakeUntilTest, CutsAtTheFirstDelimiter)
{
    const struct {
        const char* text;
        const char* delimiter;
        bool remove;
        bool caseSensitive;
        const char* result;
        const char* rest;
    } cases[] = {
        {"USER anonymous", " ", true, true, "USER", "anonymous"},
        {"1.2.3.4", ".", true, true, "1", "2.3.4"},
        {"line\r\nnext\r\n", "\r\n", true, true, "line", "next\r\n"},
        {".lead", ".", true, true, "", "lead"},
        {"trail.", ".", true, true, "trail", ""},
        {"no dot", ".", true, true, "no dot", ""},
        {"", ".", true, true, "", ""},
        // Without remove the text stays as it was, found or not.
        {"a.b", ".", false, true, "a", "a.b"},
        {"ab", ".", false, true, "ab", "ab"},
        // Letters a to z compare without case only when asked to.
        {"fooXbar", "x", true, true, "fooXbar", ""},
        {"fooXbar", "x", true, false, "foo", "bar"},
        {"SIZE file", "size ", true, false, "", "file"},
        // Only a to z: neighbours in the code table and 8-bit letters stay distinct.
        {"a[b", "{", true, false, "a[b", ""},
        {"a@b", "`", true, false, "a@b", ""},
        {"caf\xC9!", "\xE9", true, false, "caf\xC9!", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at \"" << c.delimiter << '"');
        std::string text = c.text;
        EXPECT_EQ(TakeUntil(text, c.delimiter, c.remove, c.caseSensitive), c.result);
        EXPECT_EQ(text, c.rest);
    }
}

TEST(TakeUntilTest, RepeatedCutsWalkThroughTheText)
{
    std::string text = "227 Entering Passive Mode (127,0,0,1,4,1)";
    EXPECT_EQ(TakeUntil(text, "("), "227 Entering Passive Mode ");
    EXPECT_EQ(TakeUntil(text, ","), "127");
    EXPECT_EQ(TakeUntil(text, ","), "0");
    EXPECT_EQ(TakeUntil(text, ")"), "0,1,4,1");
    EXPECT_EQ(text, "");
}

}  // namespace
