// Lines, numeric replies and commands on a TCP connection.

#include "PeerConnectionTest.h"

#include "common/IdException.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Adds nothing to the shared fixture except a suite name of its own; the client, peer, log and
// Connect used below are inherited.
class TCPConnectionLinesTest : public PeerConnectionTest {};

// Positions count from 1, which leaves 0 free to mean not found: the LF in "ab\ncd\n" is the third
// byte, so the result is 3.
TEST(FindInMemoryTest, FindsTheFirstOccurrenceWithinTheGivenSize)
{
    struct Case {
        std::string pattern;
        std::string block;
        int64_t size;
        int64_t expected;
    };
    // The last row passes explicit lengths, because a plain literal would end at the zero byte.
    // The search has to treat zero as an ordinary byte.
    const Case cases[] = {
        {"\n", "ab\ncd\n", 6, 3},
        {"bc", "abcbc", 5, 2},
        {"ab", "aab", 3, 2},             // a partial match does not hide the real one
        {"c", "abc", 2, 0},              // beyond the size
        {"bc", "abc", 2, 0},             // only half of it within the size
        {"abcd", "abc", 3, 0},           // longer than the size
        {"", "abc", 3, 0},               // empty pattern
        {"x", "abc", 3, 0},              // absent
        {std::string("\0b", 2), std::string("a\0b", 3), 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindInMemory(c.pattern, c.block.data(), c.size), c.expected) << c.pattern << " in " << c.block;
}

// The limit counts every byte before the LF, a CR included.
TEST_F(TCPConnectionLinesTest, LineLimitCountsTheCarriageReturn)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    // As long as the default limit the client starts with. With CR LF behind it, 16385 bytes stand
    // before the LF, so the line is refused although its text alone would fit.
    const std::string limit(16384, 'a');
    const Case cases[] = {
        {"16384 bytes and CR LF", limit + "\r\n", false},
        {"16384 bytes and LF", limit + "\n", true},
        {"16385 bytes and LF", limit + "a\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(ScriptedPeer::Script().Send(c.bytes));
        if (c.accepted) {
            EXPECT_EQ(client.ReadLine(), limit);
        } else {
            try {
                client.ReadLine();
                ADD_FAILURE() << "a too long line was accepted";
            } catch (const EIdReadLnMaxLineLengthExceeded& e) {
                EXPECT_EQ(e.Message(), "Max line length exceeded.");
            }
            // The long line stays pending: without a limit it is read whole.
            client.SetMaxLineLength(0);
            // The expected text ends at the first CR or LF, so one expression serves both kinds of
            // line ending.
            EXPECT_EQ(client.ReadLine(), c.bytes.substr(0, c.bytes.find_first_of("\r\n")));
            // The client is reused, so the limit has to be back in place before the next case.
            client.SetMaxLineLength(16384);
        }
        client.Disconnect();
    }
}

// Lines cut across receive blocks and across the pending input's compaction come out whole.
TEST_F(TCPConnectionLinesTest, ManyLinesComeOutWholeAndInOrder)
{
    std::string bytes;
    // The dots vary from 0 to 36 per line, which makes block boundaries fall at different places
    // within lines, at times between CR and LF. The running number reveals a lost or repeated
    // line.
    for (int i = 0; i < 20000; ++i)
        bytes += "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 37), '.') + "\r\n";
    Connect(ScriptedPeer::Script().Send(bytes));
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(client.ReadLine(), "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 37), '.'));
    // Every byte has been handed out, the last line's terminator included.
    EXPECT_EQ(client.PendingInput().Size(), 0);
}

TEST_F(TCPConnectionLinesTest, SplitModeReturnsALongLineInPieces)
{
    std::string line(20000, '\0');
    // Cycling letters make a missing or repeated byte at the cut visible, which a run of one
    // letter would hide.
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<char>('a' + i % 26);
    Connect(ScriptedPeer::Script().Send(line + "\r\nnext\r\n"));
    client.SetMaxLineAction(maSplit);

    // The 20000 bytes come out as 16384 and 3616. LineWasSplit is true for the piece that has more
    // to follow and false for the last one, so a caller can join pieces until it turns false.
    EXPECT_EQ(client.ReadLine(), line.substr(0, 16384));
    EXPECT_TRUE(client.LineWasSplit());
    EXPECT_EQ(client.ReadLine(), line.substr(16384));
    EXPECT_FALSE(client.LineWasSplit());
    EXPECT_EQ(client.ReadLine(), "next");
}

TEST_F(TCPConnectionLinesTest, UnterminatedLineAtTheCloseStaysPending)
{
    Connect(ScriptedPeer::Script().Send("abc").Close());
    // The close does not throw at once: the first read returns an empty line with LineTimedOut set
    // and leaves "abc" in the pending input, where a caller can still fetch it. Only the next read
    // raises the exception.
    EXPECT_EQ(client.ReadLine(), "");
    EXPECT_TRUE(client.LineTimedOut());
    EXPECT_EQ(std::string(client.PendingInput().UnreadStart(), client.PendingInput().Size()), "abc");
    EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
}

TEST_F(TCPConnectionLinesTest, OnlyOneCarriageReturnBeforeTheLineFeedIsDropped)
{
    Connect(ScriptedPeer::Script().Send("one\r\ntwo\r\r\n\r\nx\ry\nplain\nhi\rEND"));
    // Of the two CRs after "two" one is dropped and the other belongs to the line. A CR in the
    // middle, as in "x\ry", is data, and an LF alone also ends a line.
    for (const char* expected : {"one", "two\r", "", "x\ry", "plain"})
        EXPECT_EQ(client.ReadLine(), expected);
    EXPECT_EQ(client.ReadLine("END"), "hi\r");  // kept before any other terminator
}

TEST_F(TCPConnectionLinesTest, NonEmptyLineSkipsBlankLinesAndTrims)
{
    Connect(ScriptedPeer::Script().Send("\r\n \t \r\n  220 Ready \r\n\r\nlater\r\n"));
    // The argument limits the attempts. Here the third succeeds, after an empty line and one of
    // blanks and a tab, and the result is trimmed at both ends.
    EXPECT_EQ(client.ReadNonEmptyLine(5), "220 Ready");
    EXPECT_EQ(client.ReadNonEmptyLine(1), "");  // one attempt, one blank line
    EXPECT_EQ(client.ReadNonEmptyLine(1), "later");
}

TEST_F(TCPConnectionLinesTest, CollectsSingleAndMultiLineReplies)
{
    struct Reply {
        int32_t code;
        Lines text;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Reply> replies;
    };
    // A reply that opens with its code and a dash runs until a line starts with the same code and
    // a blank; everything before that is text, even "220 other" inside a 230 reply. Inner lines
    // lose four characters like the others, which is why "ab" and "23" become empty. The letters
    // in "abc" form a code that reads as 0.
    const Case cases[] = {
        {"three lines", "230-Welcome\r\n230-Second\r\n230 Done\r\n", {{230, {"Welcome", "Second", "Done"}}}},
        {"inner line with its code and a blank ends it",
         "230-Welcome\r\n230 inside\r\n230 Done\r\n",
         {{230, {"Welcome", "inside"}}, {230, {"Done"}}}},
        {"inner lines of other codes belong to it",
         "230-Welcome\r\n220 other\r\n230-more\r\n230 Done\r\n",
         {{230, {"Welcome", "other", "more", "Done"}}}},
        {"short inner lines belong to it",
         "230-Welcome\r\nab\r\n23\r\n230 Done\r\n",
         {{230, {"Welcome", "", "", "Done"}}}},
        {"its code and a blank, trimmed to the code, ends it",
         "230-Welcome\r\n230 \r\n226 Next\r\n",
         {{230, {"Welcome", ""}}, {226, {"Next"}}}},
        {"blank lines before, inside and between are skipped",
         "\r\n  \r\n220 Ready\r\n\r\n230-A\r\n\r\n230 B\r\n",
         {{220, {"Ready"}}, {230, {"A", "B"}}}},
        {"end compared without regard to case", "abc-x\r\nABC y\r\n", {{0, {"x", "y"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(ScriptedPeer::Script().Send(c.bytes).ReadUntilClosed());
        // Replies are collected one after another from the same connection, so a reply that took a
        // line too many or too few would spoil the next one.
        for (const Reply& reply : c.replies) {
            client.CollectReply();
            EXPECT_EQ(client.LastReply().NumericCode(), reply.code);
            EXPECT_EQ(client.LastReply().Text().Items(), reply.text);
        }
        // Nothing may be left over, or the last reply ended too early.
        EXPECT_EQ(client.PendingInput().Size(), 0);
        client.Disconnect();
    }
}

// A reply may hold MaxReplyLines lines (blank ones too) and MaxReplyBytes bytes; one beyond drops
// the link, since the next reply could no longer be told from this one.
TEST_F(TCPConnectionLinesTest, ReplyBeyondItsLimitsDropsTheLink)
{
    const std::string wide(1000, 'w');
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    auto repeat = [](const std::string& line, int64_t count) {
        std::string all;
        for (int64_t i = 0; i < count; ++i)
            all += line;
        return all;
    };
    const int64_t lines = TIdTCPConnection::MaxReplyLines;
    const int64_t wideLines = TIdTCPConnection::MaxReplyBytes / 1005;  // "220-", 1000 bytes and the LF
    // With an even line limit, the first row adds up exactly: half of it as blank lines, the
    // opening line, half less two inner lines, and the closing line. The second row has one blank
    // more. For bytes, wideLines - 1 long lines plus the 8 bytes of "220 end\n" stay within the
    // limit, while wideLines + 1 long lines exceed it before the closing line is reached.
    const Case cases[] = {
        {"every line allowed", repeat("\r\n", lines / 2) + "220-a\r\n" + repeat("x\r\n", lines / 2 - 2) + "220 b\r\n",
         true},
        {"one blank line more",
         repeat("\r\n", lines / 2 + 1) + "220-a\r\n" + repeat("x\r\n", lines / 2 - 2) + "220 b\r\n", false},
        {"every byte allowed", repeat("220-" + wide + "\n", wideLines - 1) + "220 end\n", true},
        {"bytes beyond the limit", repeat("220-" + wide + "\n", wideLines + 1) + "220 end\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(ScriptedPeer::Script().Send(c.bytes).ReadUntilClosed());
        if (c.accepted) {
            client.CollectReply();
            EXPECT_EQ(client.LastReply().NumericCode(), 220);
            EXPECT_TRUE(client.IsConnected());
        } else {
            EXPECT_THROW(client.CollectReply(), EIdReceiveLimitExceeded);
            EXPECT_FALSE(client.IsConnected());
            // The link is dropped by CollectReply itself, before the test disconnects, and the
            // drop is reported just once.
            EXPECT_EQ(log, (Lines {"Disconnected.", "OnDisconnected"}));
        }
        client.Disconnect();
    }
}

// A bounded reply read gives up in time whatever the read limit, and takes a reply that is there.
TEST_F(TCPConnectionLinesTest, ReplyWithinATimeLimit)
{
    // The first reply is complete. The second stops after its opening line while the peer keeps
    // the connection open, so neither an end line nor a close can finish the wait.
    Connect(ScriptedPeer::Script().Send("226 Done\r\n226-Half\r\n").HoldOpen());
    // Makes sure the limit on the wait comes from the argument alone. The same check at the end
    // shows that the bounded read leaves this setting as it was.
    ASSERT_EQ(client.ReadTimeout(), 0);
    EXPECT_TRUE(client.CollectReplyWithin(2000));
    EXPECT_EQ(client.LastReply().Text().Items(), Lines {"Done"});
    EXPECT_FALSE(client.CollectReplyWithin(200));
    // Running out of time returns false and leaves the link open, unlike a reply beyond its
    // limits.
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.ReadTimeout(), 0);
    client.Disconnect();
}

// A refused reply is read whole, so the next command finds its own reply.
TEST_F(TCPConnectionLinesTest, RefusedReplyLeavesTheConnectionReadyForTheNextCommand)
{
    struct Case {
        std::string reply;
        std::string message;
    };
    const Case cases[] = {
        {"550 No such file\r\n", "No such file\r\n"},
        {"550-No such file\r\n550 Try another\r\n", "No such file\r\nTry another\r\n"},
    };
    // Counts by index because the peer stores what it received per connection, and case i uses
    // connection i.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.reply);
        Connect(ScriptedPeer::Script().ReadLine().Send(c.reply).ReadLine().Send("250 OK\r\n").ReadUntilClosed());
        try {
            client.SendCommand("DELE a", 250);
            ADD_FAILURE() << "a refused code was accepted";
        } catch (const EIdProtocolReplyError& e) {
            EXPECT_EQ(e.ReplyCode(), 550);
            EXPECT_EQ(e.Message(), c.message);
        }
        // The refused reply stays available after the exception, with the same lines as the
        // message.
        EXPECT_EQ(client.LastReply().NumericCode(), 550);
        EXPECT_EQ(client.LastReply().Text().Text(), c.message);

        // Were the line "550 Try another" still pending, this command would take it for its own
        // reply and fail.
        EXPECT_EQ(client.SendCommand("CWD b", 250), 250);
        client.Disconnect();
        EXPECT_TRUE(peer.Finished());
        EXPECT_EQ(peer.Received(i), "DELE a\r\nCWD b\r\n");
    }
}

TEST_F(TCPConnectionLinesTest, SendCommandChecksAgainstTheAllowedCodes)
{
    Connect(ScriptedPeer::Script()
                .ReadLine()
                .Send("599 Anything\r\n")
                .ReadLine()
                .Send("250 Second\r\n")
                .ReadLine()
                .Send("226 Third\r\n")
                .ReadUntilClosed());
    // An allowed code of -1 accepts whatever arrives, here 599, and so does the empty list below.
    // A list with entries accepts any one of them. In every form the call returns the code
    // received.
    EXPECT_EQ(client.SendCommand("A", -1), 599);
    EXPECT_EQ(client.SendCommand("B", TIdReplyCodes {200, 250}), 250);
    EXPECT_EQ(client.SendCommand("C", TIdReplyCodes {}), 226);
    client.Disconnect();
    EXPECT_TRUE(peer.Finished());
    EXPECT_EQ(peer.Received(0), "A\r\nB\r\nC\r\n");
}

}  // namespace
