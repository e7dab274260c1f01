// The single-reply file and folder commands against a scripted server: the exact line sent and
// the reply codes each accepts.

#include "ftp/FtpFeatures.h"
#include "ftp/ScriptedFtpTest.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using FtpCommandTest = ScriptedFtpTest;

// Runs the one-reply commands of TIdFTP against a server that plays a script. A test logs in,
// queues the lines it expects with their answers, makes the client calls, and compares each
// outcome as text: "no exception", or the exception's class, reply code and message. Rows that
// share a connection also check each other, because a reply left unread by one row would be taken
// as the answer to the next. The FEAT test opens a session of its own for each row instead.
TEST_F(FtpCommandTest, EachCommandSendsItsLineAndAcceptsOnlyItsCodes)
{
    // Folder and file names must reach the server exactly as given: blanks inside or around a name
    // are kept, and an empty name still sends "CWD " with its blank.
    const struct {
        std::function<void(TIdFTP&)> call;
        const char* line;
        // Written without the final line end; a CR LF inside separates the lines of a multi-line
        // reply.
        const char* reply;
        // The message holds the text lines of the reply without their codes, each followed by CR
        // LF: "550-Directory not empty" and "550 Remove its files first" become "Directory not
        // empty\r\nRemove its files first\r\n".
        const char* failure;
    } cases[] = {
        {[](TIdFTP& f) { f.ChangeFolder("my folder/sub dir"); }, "CWD my folder/sub dir", "250 OK", "no exception"},
        {[](TIdFTP& f) { f.ChangeFolder(" x "); }, "CWD  x ", "200 OK", "no exception"},
        {[](TIdFTP& f) { f.ChangeFolder(""); }, "CWD ", "550 No name", "EIdProtocolReplyError(550): No name\r\n"},
        {[](TIdFTP& f) { f.ChangeFolderUp(); }, "CDUP", "200 OK", "no exception"},
        {[](TIdFTP& f) { f.ChangeFolderUp(); }, "CDUP", "250 OK", "no exception"},
        {[](TIdFTP& f) { f.MakeFolder("new dir"); }, "MKD new dir", "257 \"/new dir\" created", "no exception"},
        // Created, but not with the one code MKD may answer.
        {[](TIdFTP& f) { f.MakeFolder("odd"); }, "MKD odd", "250 Created", "EIdProtocolReplyError(250): Created\r\n"},
        {[](TIdFTP& f) { f.RemoveFolder("old dir"); }, "RMD old dir", "250 Removed", "no exception"},
        {[](TIdFTP& f) { f.RemoveFolder("full"); }, "RMD full", "550-Directory not empty\r\n550 Remove its files first",
         "EIdProtocolReplyError(550): Directory not empty\r\nRemove its files first\r\n"},
        {[](TIdFTP& f) { f.DeleteRemoteFile("a b.xml"); }, "DELE a b.xml", "250 Deleted", "no exception"},
        {[](TIdFTP& f) { f.DeleteRemoteFile("dir"); }, "DELE dir", "550 Is a directory",
         "EIdProtocolReplyError(550): Is a directory\r\n"},
        {[](TIdFTP& f) { f.DeleteRemoteFile("x"); }, "DELE x", "200 Fine", "EIdProtocolReplyError(200): Fine\r\n"},
        // A line that is no reply at all has code 0, which no command allows.
        {[](TIdFTP& f) { f.ChangeFolder("x"); }, "CWD x", "+OK ready", "EIdProtocolReplyError(0): ready\r\n"},
    };
    ConnectLoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Queued before the call, because the call does not return until its reply has been read.
        server.Expect(c.line, c.reply);
        // FailureOf turns an exception into text, so a refused command does not end the loop and
        // the next row runs on the same connection.
        EXPECT_EQ(FailureOf([&] { c.call(ftp); }), c.failure);
        // A refusal leaves the connection open and in step.
        EXPECT_TRUE(ftp.IsConnected());
    }
    EXPECT_TRUE(Finish());
}

TEST_F(FtpCommandTest, RenameSendsRnfrThenRntoAndStopsAtTheFirstRefusal)
{
    ConnectLoggedIn();
    // Rename is one call but two exchanges: the destination may be sent only after a 350, and the
    // 250 that ends the call belongs to RNTO.
    server.Expect("RNFR .a b.xml.part", "350 Ready for destination name.")
        .Expect("RNTO a b.xml", "250 Renamed.");
    EXPECT_EQ(FailureOf([&] { ftp.Rename(".a b.xml.part", "a b.xml"); }), "no exception");
    // A refused source: no RNTO follows.
    server.Expect("RNFR gone", "550 No such file.");
    // The script holds no RNTO for this call, so sending one would be an unexpected command.
    EXPECT_EQ(FailureOf([&] { ftp.Rename("gone", "x"); }), "EIdProtocolReplyError(550): No such file.\r\n");
    // A refused destination keeps its own code, which tells a caller what failed.
    server.Expect("RNFR t", "350 Ready.").Expect("RNTO f", "553 File exists.");
    EXPECT_EQ(FailureOf([&] { ftp.Rename("t", "f"); }), "EIdProtocolReplyError(553): File exists.\r\n");
    // 250 to RNFR is no invitation for the destination.
    server.Expect("RNFR t", "250 OK");
    EXPECT_EQ(FailureOf([&] { ftp.Rename("t", "f"); }), "EIdProtocolReplyError(250): OK\r\n");
    EXPECT_TRUE(ftp.IsConnected());
    EXPECT_TRUE(Finish());
}

TEST_F(FtpCommandTest, SizeReadsTheWhole64BitSizeOfA213Reply)
{
    const struct {
        const char* reply;
        // Negative one in the failing rows means that no size was returned.
        int64_t size;
        const char* failure;
    } cases[] = {
        {"213 0", 0, "no exception"},
        {"213 1234", 1234, "no exception"},
        {"213 6442450951", 6442450951, "no exception"},  // 6 GiB + 7: past 32 bits
        {"213 9223372036854775807", INT64_MAX, "no exception"},
        {"213 9223372036854775808", -1, "EIdInvalidReply: Invalid size \"9223372036854775808\" in the server's reply."},
        {"213 -5", -1, "EIdInvalidReply: Invalid size \"-5\" in the server's reply."},
        {"213 12 bytes", -1, "EIdInvalidReply: Invalid size \"12 bytes\" in the server's reply."},
        {"213 ", -1, "EIdInvalidReply: Invalid size \"\" in the server's reply."},
        {"550 Could not get file size.", -1, "EIdProtocolReplyError(550): Could not get file size.\r\n"},
        {"500 Unknown command.", -1, "EIdProtocolReplyError(500): Unknown command.\r\n"},
    };
    ConnectLoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        server.Expect("SIZE nota 1.xml", c.reply);
        // Set anew for each row. No accepted reply gives a negative size ("213 -5" is refused), so
        // -1 afterwards proves that Size threw before the assignment.
        int64_t size = -1;
        EXPECT_EQ(FailureOf([&] { size = ftp.Size("nota 1.xml"); }), c.failure);
        EXPECT_EQ(size, c.size);
        // Even an unreadable size comes in a complete reply. With that reply consumed, the
        // connection can carry the next SIZE.
        EXPECT_TRUE(ftp.IsConnected());
    }
    EXPECT_TRUE(Finish());
}

// FEAT: the feature lines of a multi-line 211 and nothing from any other answer, which is no failure;
// only a server that ends the connection fails it. Whatever came, the next command gets its own reply.
TEST(FtpFeaturesTest, TheLinesOfA211AreTheFeaturesAndAnyOtherAnswerHasNone)
{
    using Lines = std::vector<std::string>;
    const struct {
        const char* what;
        std::string reply;
        // The lines between the first and the last of a 211, without their leading blank. Blank
        // lines are dropped and the order of the server is kept.
        Lines features;
        // The name is compared whole and without regard to case: "mlst type*;" counts as MLST with
        // its parameters, while "MLSTX" and "MLSD" do not.
        bool mlst;
        std::string failure;  // empty: none, the connection in step
    } cases[] = {
        {"as vsftpd answers", "211-Features:\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n REST STREAM\r\n SIZE\r\n211 End",
         {"EPRT", "EPSV", "MDTM", "PASV", "REST STREAM", "SIZE"}, false, ""},
        {"as pyftpdlib answers",
         "211-Features supported:\r\n EPRT\r\n MLST type*;perm*;size*;modify*;unique*;\r\n UTF8\r\n211 End FEAT.",
         {"EPRT", "MLST type*;perm*;size*;modify*;unique*;", "UTF8"}, true, ""},
        {"a feature in lower case", "211-Extensions:\r\n mlst type*;\r\n211 end", {"mlst type*;"}, true, ""},
        {"a feature line without its leading blank", "211-Features:\r\nMLST\r\n211 End", {"MLST"}, true, ""},
        {"blank lines among the features", "211-Features:\r\n \r\n MLST\r\n\r\n211 End", {"MLST"}, true, ""},
        {"longer names are other features", "211-Features:\r\n MLSTX\r\n MLSD\r\n211 End", {"MLSTX", "MLSD"}, false,
         ""},
        {"a one-line 211", "211 No features.", {}, false, ""},
        {"not understood", "500 'FEAT': command not understood.", {}, false, ""},
        {"not implemented", "502 Command not implemented.", {}, false, ""},
        {"a multi-line refusal naming MLST", "550-Refused:\r\n MLST\r\n550 End", {}, false, ""},
        {"another positive code", "214-Help:\r\n MLST\r\n214 End", {}, false, ""},
        {"garbage", "+OK hello", {}, false, ""},
        {"garbage that is a feature's name", "MLST type*;", {}, false, ""},
        {"the server closing", "421 Service not available, closing control connection.", {}, false,
         "EIdProtocolReplyError(421): Service not available, closing control connection.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A session for each row, so that nothing a row leaves behind on its connection can reach
        // the next one.
        ScriptedSession s;
        s.ConnectLoggedIn();
        s.server.Expect("FEAT", c.reply);
        // The 421 row gets no NOOP: the session is over there, and a queued exchange that never
        // takes place would leave the script unfinished.
        if (c.failure.empty())
            s.server.Expect("NOOP", "200 Fine.");
        std::vector<std::string> features;

        // When RequestFeatures throws, the assignment does not happen and the list stays empty,
        // which is what the 421 row expects.
        EXPECT_EQ(FailureOf([&] { features = s.ftp.RequestFeatures(); }),
                  c.failure.empty() ? "no exception" : c.failure);

        EXPECT_EQ(features, c.features);
        EXPECT_EQ(HasFeature(features, "MLST"), c.mlst);
        if (c.failure.empty()) {
            // Shows that the FEAT answer was read to its end: a leftover "211 End" would come back
            // here as 211 instead of 200.
            EXPECT_EQ(s.ftp.SendRawCommand("NOOP"), 200);
        }
        EXPECT_TRUE(s.Finish());
    }

    // The connection gone before any answer.
    ScriptedSession s;
    s.ConnectLoggedIn();
    // No reply is given for FEAT, so the client is waiting for one when the connection closes.
    s.server.Expect("FEAT").CloseControl();
    EXPECT_EQ(FailureOf([&] { s.ftp.RequestFeatures(); }), "EIdConnClosedGracefully: Connection Closed Gracefully.");
    EXPECT_FALSE(s.ftp.IsConnected());
    EXPECT_TRUE(s.server.Finished());
}

TEST_F(FtpCommandTest, NameWithALineBreakOrNulIsNeverSent)
{
    // One text for all commands, without a reply code, since the refusal comes from the client and
    // not from the server.
    const std::string refused = "EIdCommandHasLineBreak: Command contains a line break or a NUL character.";
    ConnectLoggedIn();
    // The only command in the script, queued ahead of the refused calls. If "a\r\nDELE b" were
    // sent, the server would see two commands, "CWD a" and "DELE b", before this one.
    server.Expect("CWD after", "250 OK");
    EXPECT_EQ(FailureOf([&] { ftp.ChangeFolder("a\r\nDELE b"); }), refused);
    EXPECT_EQ(FailureOf([&] { ftp.MakeFolder("a\nb"); }), refused);
    EXPECT_EQ(FailureOf([&] { ftp.DeleteRemoteFile("a\rb"); }), refused);
    // The length is needed: built from the literal alone, the string would end at the NUL and be
    // the harmless name "a".
    EXPECT_EQ(FailureOf([&] { ftp.RemoveFolder(std::string("a\0b", 3)); }), refused);
    EXPECT_EQ(FailureOf([&] { ftp.Rename("a\r\nDELE c", "b"); }), refused);
    EXPECT_EQ(FailureOf([&] { ftp.Size("a\nb"); }), refused);
    // Called without FailureOf, so an exception here fails the test. It shows that the refusals
    // left the connection usable.
    ftp.ChangeFolder("after");
    EXPECT_TRUE(Finish());
}

TEST_F(FtpCommandTest, ClosedConnectionFailsWithTheConnectionsError)
{
    // Must run before the login: a client that was never connected reports another class than one
    // whose connection the server closed, as the RMD below shows.
    EXPECT_EQ(FailureOf([&] { ftp.ChangeFolder("x"); }), "EIdNotConnected: Not Connected");

    ConnectLoggedIn();
    // The server takes the command and closes without answering, so the failure arises while the
    // client waits for the reply.
    server.Expect("RMD x").CloseControl();
    EXPECT_EQ(FailureOf([&] { ftp.RemoveFolder("x"); }), "EIdConnClosedGracefully: Connection Closed Gracefully.");
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_TRUE(server.Finished());
}

}  // namespace
