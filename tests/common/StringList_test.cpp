/*
 * Checks how TStringList splits a text into lines, joins them again and refuses wrong indexes.
 * SetText replaces what the list held and takes CR LF, a lone LF or a lone CR as one break, while
 * Text ends each line with CR LF. A text that goes through both therefore comes out with uniform
 * breaks.
 */
#include "common/IdException.h"
#include "common/StringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(StringListSetTextTest, SplitsAtEveryKindOfLineBreak)
{
    // A break ends a line instead of separating two, so "a\n" gives one line and "\n\n" gives two
    // empty ones. A NUL stops the splitting, and what follows it is dropped.
    const struct {
        const char* what;
        std::string text;
        Lines lines;
    } cases[] = {
        {"CR LF", "a\r\nb", {"a", "b"}},
        {"LF", "a\nb", {"a", "b"}},
        {"lone CR", "a\rb", {"a", "b"}},
        {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"empty line between CR LF", "a\r\n\r\nb", {"a", "", "b"}},
        {"empty line between LF", "a\n\nb", {"a", "", "b"}},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF is two breaks", "a\r\r\nb", {"a", "", "b"}},
        {"trailing CR LF adds nothing", "a\r\nb\r\n", {"a", "b"}},
        {"trailing LF adds nothing", "a\n", {"a"}},
        {"trailing lone CR adds nothing", "a\r", {"a"}},
        {"only a break", "\r\n", {""}},
        {"two breaks", "\n\n", {"", ""}},
        {"empty", "", {}},
        {"no break", "single", {"single"}},
        {"blanks kept", " a \r\n\tb", {" a ", "\tb"}},
        {"NUL ends the text", std::string("a\r\nb\0c\r\nd", 10), {"a", "b"}},
        {"NUL first", std::string("\0a", 2), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStringList list;
        // This line must be gone afterwards, even when the new text gives no lines.
        list.Add("earlier");
        list.SetText(c.text);
        EXPECT_EQ(list.Items(), c.lines);
    }
}

TEST(StringListTest, TextEndsEveryLineWithCrLf)
{
    TStringList list;
    EXPECT_EQ(list.Text(), "");
    list.Add("first");
    list.Add("");
    list.Add("third");
    EXPECT_EQ(list.Text(), "first\r\n\r\nthird\r\n");
    TStringList copy;
    copy.SetText(list.Text());
    EXPECT_EQ(copy.Items(), list.Items());
}

TEST(StringListTest, IndexOutsideTheListIsRefused)
{
    TStringList list;
    list.Add("a");
    list.Add("b");
    EXPECT_EQ(list[1], "b");
    try {
        (void)list.Strings(2);
        FAIL() << "no exception";
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (2)");
    }
    EXPECT_THROW((void)list.Strings(-1), EStringListError);
    EXPECT_THROW(list.Delete(2), EStringListError);
    // Removing index 0 moves "b" down from 1 to 0, which IndexOf confirms below.
    list.Delete(0);
    EXPECT_EQ(list.Items(), Lines {"b"});
    EXPECT_EQ(list.IndexOf("b"), 0);
    EXPECT_EQ(list.IndexOf("a"), -1);
}

}  // namespace
