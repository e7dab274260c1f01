/*
 * Checks how TIdRFCReply turns reply lines into a text code, a number and a list of texts, and how
 * those three parts behave when set, copied, reset or turned into an error message. Parsing
 * replaces all three at once, while the two code setters update each other only under certain
 * conditions, so code and number can disagree. Several tests build such a disagreement on purpose,
 * because a copy has to preserve it, and the order of the setter calls decides whether it arises.
 */
#include "common/IdException.h"
#include "connection/IdRFCReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the list line by line, so an empty string stays a line of its own.
TStringList Lines(const std::vector<std::string>& lines)
{
    TStringList list;
    for (const std::string& line : lines)
        list.Add(line);
    return list;
}

TEST(ParseReplyLinesTest, CodeAndTextOfEachForm)
{
    // The first line alone supplies the code, and a code that is not a number reads as 0. The text
    // of every line starts at its fifth character, wherever the code sits: " 220 Ready" yields the
    // code 220 but the text " Ready", because the leading blank uses up one of the four
    // characters. Lines of four characters or fewer give an empty text.
    const struct {
        const char* what;
        std::vector<std::string> lines;
        const char* textCode;
        int32_t numericCode;
        std::vector<std::string> text;
    } cases[] = {
        {"multi-line", {"220-Welcome", "220-Second line", "220 Ready"}, "220", 220, {"Welcome", "Second line", "Ready"}},
        {"one line", {"226 Transfer complete"}, "226", 226, {"Transfer complete"}},
        {"code only", {"200"}, "200", 200, {""}},
        {"code and blank", {"200 "}, "200", 200, {""}},
        {"one character", {"2"}, "2", 2, {""}},
        {"blank first", {" 220 Ready"}, "220", 220, {" Ready"}},
        {"dash only", {"550-"}, "550", 550, {""}},
        // Continuation lines without a code lose four characters of their words too.
        {"bare continuation", {"230-Hello", "continued", "230 End"}, "230", 230, {"Hello", "inued", "End"}},
        {"not numeric", {"+OK ready"}, "+OK", 0, {"ready"}},
        {"letters", {"abc"}, "abc", 0, {""}},
        {"empty first line", {"", "220 x"}, "", 0, {"", "x"}},
        {"short dash", {"22-x"}, "22-x", 0, {""}},
        {"tab before", {"\t331 Password"}, "331", 331, {" Password"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TIdRFCReply reply;
        reply.ParseReplyLines(Lines(c.lines));
        EXPECT_EQ(reply.TextCode(), c.textCode);
        EXPECT_EQ(reply.NumericCode(), c.numericCode);
        EXPECT_EQ(reply.Text().Items(), c.text);
    }
}

TEST(ParseReplyLinesTest, EachParseReplacesTheEarlierReply)
{
    TIdRFCReply reply;
    reply.ParseReplyLines(Lines({"220-Welcome", "220 Ready"}));
    reply.ParseReplyLines(Lines({"331 Password required"}));
    EXPECT_EQ(reply.NumericCode(), 331);
    EXPECT_EQ(reply.Text().Items(), std::vector<std::string> {"Password required"});

    // An empty list is a valid input and leaves the reply as if reset; nothing of the 331 reply
    // remains.
    reply.ParseReplyLines(TStringList());
    EXPECT_EQ(reply.NumericCode(), 0);
    EXPECT_EQ(reply.TextCode(), "");
    EXPECT_TRUE(reply.Text().Empty());
}

TEST(ReplyCodeSettersTest, NumericCodeAboveZeroSetsTheTextCode)
{
    TIdRFCReply reply;
    reply.SetNumericCode(421);
    EXPECT_EQ(reply.TextCode(), "421");
    // Only a number above zero is written into the text code. With -5 and 0 the number changes and
    // "421" stays.
    reply.SetNumericCode(-5);
    EXPECT_EQ(reply.NumericCode(), -5);
    EXPECT_EQ(reply.TextCode(), "421");
    reply.SetNumericCode(0);
    EXPECT_EQ(reply.NumericCode(), 0);
    EXPECT_EQ(reply.TextCode(), "421");
}

TEST(ReplyCodeSettersTest, TextCodeSetsTheNumberItReadsAs)
{
    TIdRFCReply reply;
    reply.SetTextCode("550");
    EXPECT_EQ(reply.NumericCode(), 550);
    // Text that is not a number still becomes the code, and the number falls to 0.
    reply.SetTextCode("abc");
    EXPECT_EQ(reply.TextCode(), "abc");
    EXPECT_EQ(reply.NumericCode(), 0);
    reply.SetNumericCode(250);
    // The empty text is the exception: it clears the text code and leaves the number at 250.
    reply.SetTextCode("");
    EXPECT_EQ(reply.TextCode(), "");
    EXPECT_EQ(reply.NumericCode(), 250);
}

TEST(ReplyCopyTest, CopyIsExactAndIndependent)
{
    TIdRFCReply source;
    source.SetTextCode("250");
    source.SetNumericCode(-5);  // the two codes now disagree
    source.SetText(Lines({"first", "second"}));

    TIdRFCReply target;
    target.ParseReplyLines(Lines({"500-old", "500-older", "500 oldest"}));
    // The parts have to be copied directly. Going through the setters would lose the disagreement,
    // since setting the text "250" after the number -5 would turn the number into 250.
    target.CopyReplyFrom(source);
    EXPECT_EQ(target.NumericCode(), -5);
    EXPECT_EQ(target.TextCode(), "250");
    EXPECT_EQ(target.Text().Items(), (std::vector<std::string> {"first", "second"}));

    // Changing the source afterwards shows that the target holds its own lines and does not share
    // the list.
    source.ParseReplyLines(Lines({"421 bye"}));
    EXPECT_EQ(target.TextCode(), "250");
    EXPECT_EQ(target.Text().Items(), (std::vector<std::string> {"first", "second"}));

    // Copying a reply onto itself must not clear the lines before they are read.
    target.CopyReplyFrom(target);
    EXPECT_EQ(target.Text().Count(), 2);

    // The other way round: a number without its text stays so.
    TIdRFCReply numberOnly;
    // The order matters: setting 250 also writes the text "250", which the empty text then removes
    // without touching the number. The other way round, both would end up as 250.
    numberOnly.SetNumericCode(250);
    numberOnly.SetTextCode("");
    target.CopyReplyFrom(numberOnly);
    EXPECT_EQ(target.NumericCode(), 250);
    EXPECT_EQ(target.TextCode(), "");
    EXPECT_TRUE(target.Text().Empty());
}

TEST(ReplyCopyTest, SetTextTakesACopy)
{
    TStringList lines = Lines({"a"});
    TIdRFCReply reply;
    reply.SetText(lines);
    lines.Add("b");
    EXPECT_EQ(reply.Text().Items(), std::vector<std::string> {"a"});
}

TEST(ReplyCopyTest, ResetEmptiesEverything)
{
    TIdRFCReply reply;
    reply.ParseReplyLines(Lines({"530 Not logged in"}));
    reply.ResetReply();
    EXPECT_EQ(reply.NumericCode(), 0);
    EXPECT_EQ(reply.TextCode(), "");
    EXPECT_TRUE(reply.Text().Empty());
}

TEST(ReplyErrorTest, MessageIsEveryLineFollowedByCrLf)
{
    TIdRFCReply reply;
    reply.ParseReplyLines(Lines({"550-first", "550 second"}));
    // The last line gets its CR LF too, so even a one-line reply yields a message ending in a line
    // break, while a reply without lines yields an empty one.
    EXPECT_EQ(reply.ErrorMessage(), "first\r\nsecond\r\n");

    reply.ParseReplyLines(Lines({"550 No such file"}));
    const EIdProtocolReplyError error(reply.NumericCode(), reply.ErrorMessage());
    EXPECT_EQ(error.ReplyCode(), 550);
    EXPECT_EQ(error.Message(), "No such file\r\n");
    // A handler that catches EIdException therefore receives protocol reply errors as well.
    EXPECT_NE(dynamic_cast<const EIdException*>(&error), nullptr);

    reply.ResetReply();
    EXPECT_EQ(reply.ErrorMessage(), "");
}

}  // namespace
