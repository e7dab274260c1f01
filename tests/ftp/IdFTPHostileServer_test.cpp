// A hostile or broken server against the client: replies that never end, multi-line replies that
// end where they should, passive replies with port bytes out of range, and failed transfers whose
// replies must not fall out of step. Each case says what the client must throw and how it leaves
// the command connection: in step, or dropped.

#include "common/Streams.h"
#include "ftp/IdFTPListingStream.h"
#include "ftp/ScriptedFtpTest.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

enum class After {
    InStep,     // the next command gets its own reply
    Dropped,    // the connection was dropped: no later command can read a stale reply
    NotLoggedIn // the connect failed and closed the connection
};

TEST(FtpHostileServerTest, ClientFailsClearlyAndStaysInStepOrDrops)
{
    using Script = std::function<void(ScriptedFtpServer&)>;
    using Operation = std::function<void(TIdFTP&)>;
    const Operation connect = [](TIdFTP& ftp) { ftp.Connect(true, TimeLimitDefault); };
    const Operation changeFolder = [](TIdFTP& ftp) { ftp.ChangeFolder("docs"); };
    const Operation retrieve = [](TIdFTP& ftp) {
        TStringStream received;
        ftp.RetrieveToStream("f", received, false);
    };
    const Operation store = [](TIdFTP& ftp) {
        // Far more than the socket buffers hold, so that a broken data connection shows.
        TStringStream source(std::string(32 << 20, 'x'));
        ftp.StoreFromStream(source, "f", false);
    };
    const Operation storeFitting = [](TIdFTP& ftp) {
        // Few enough for the socket buffers: the send goes through whatever the server does.
        TStringStream source(std::string(300000, 'x'));
        ftp.StoreFromStream(source, "f", false);
    };
    const Operation list = [](TIdFTP& ftp) { ftp.ListFolder(nullptr, "", false); };
    const Operation machineList = [](TIdFTP& ftp) { ftp.ListEntries(""); };
    const Operation features = [](TIdFTP& ftp) { ftp.RequestFeatures(); };
    const std::string tooLarge = "EIdReceiveLimitExceeded: Server reply or listing too large.";
    const std::string aborted = "EIdProtocolReplyError(426): Aborted\r\n";

    const struct {
        const char* what;
        bool loggedIn;      // the case starts from the default login
        int32_t readTimeout;
        Script script;
        Operation operation;
        std::string failure;  // the start of "CLASS: MESSAGE"
        After after;
    } cases[] = {
        // ---- Replies that never end, and multi-line replies that end where they should
        {"greeting of 220- lines for ever", false, kReadTimeout,
         [](ScriptedFtpServer& s) { s.Greet("").ReplyForever("220-Welcome"); }, connect, tooLarge, After::NotLoggedIn},
        {"331- lines for ever after USER", false, kReadTimeout,
         [](ScriptedFtpServer& s) { s.Greet().Expect("USER user").ReplyForever("331-Password needed"); }, connect,
         tooLarge, After::NotLoggedIn},
        {"feature lines for ever after FEAT", true, kReadTimeout,
         [](ScriptedFtpServer& s) { s.Expect("FEAT", "211-Features:").ReplyForever(" MLST type*;size*;"); }, features,
         tooLarge, After::Dropped},
        {"blank lines for ever before a reply", true, kReadTimeout,
         [](ScriptedFtpServer& s) { s.Expect("CWD docs").ReplyForever(""); }, changeFolder, tooLarge, After::Dropped},
        {"a short line inside a multi-line greeting", false, kReadTimeout,
         [](ScriptedFtpServer& s) {
             s.Greet("220-Welcome\r\nHi\r\n220 ready")
                 .Expect("USER user", "331-Password\r\nok\r\n331 needed")
                 .Expect("PASS secret", "230 OK")
                 .Expect("TYPE I", "200 OK")
                 .Expect("SYST", "215 UNIX");
         },
         connect, "no exception", After::InStep},
        {"a multi-line reply whose last line is its code and a blank", true, kReadTimeout,
         [](ScriptedFtpServer& s) { s.Expect("CWD docs", "250-Folder\r\n250 "); }, changeFolder, "no exception",
         After::InStep},
        // ---- Passive replies
        {"PASV port byte above 255, the port in range", true, kReadTimeout,
         [](ScriptedFtpServer& s) { s.Expect("PASV", "227 Entering Passive Mode (127,0,0,1,1,300)"); }, retrieve,
         "EIdInvalidReply: Invalid port byte 300 in the server's passive reply.", After::InStep},
        {"PASV port byte below 0, the port in range", true, kReadTimeout,
         [](ScriptedFtpServer& s) { s.Expect("PASV", "227 Entering Passive Mode (127,0,0,1,-1,511)"); }, retrieve,
         "EIdInvalidReply: Invalid port byte -1 in the server's passive reply.", After::InStep},
        // ---- Failed transfers: the reply still owed is read in time, or the connection dropped
        {"store refused a data connection, the server answers 425", true, kReadTimeout,
         [](ScriptedFtpServer& s) { s.PassiveRefusing().Expect("STOR f", "425 Cannot open data connection"); },
         store, "EIdSocketError: Socket Error # 10061", After::InStep},
        {"store refused a data connection, the server silent", true, 2000,
         [](ScriptedFtpServer& s) { s.PassiveRefusing().Expect("STOR f").StaySilent(); }, store,
         "EIdSocketError: Socket Error # 10061", After::Dropped},
        {"store whose data connection breaks, then 552", true, kReadTimeout,
         [](ScriptedFtpServer& s) {
             s.Passive().Expect("STOR f", "150 Go").ResetData().Reply("552 Quota exceeded");
         },
         store, "EIdSocketError", After::InStep},
        {"store reset after part of the file, then 226", true, kReadTimeout,
         [](ScriptedFtpServer& s) {
             s.Passive().Expect("STOR f", "150 Go").ReceiveDataAndReset(114688).Reply("226 Transfer complete");
         },
         storeFitting, "EIdSocketError: Socket Error # 10054", After::InStep},
        {"retrieve whose final reply does not come", true, 300,
         [](ScriptedFtpServer& s) { s.Passive().Expect("RETR f", "150 Go").SendData("whole").StaySilent(); },
         retrieve, "EIdReadTimeout: Read Timeout", After::Dropped},
        {"426 and a second reply at once", true, kReadTimeout,
         [](ScriptedFtpServer& s) {
             s.Passive().Expect("RETR f", "150 Go").SendData("x").Reply("426 Aborted\r\n226 Done");
         },
         retrieve, aborted, After::InStep},
        {"426, the second reply late", true, kReadTimeout,
         [](ScriptedFtpServer& s) {
             s.Passive().Expect("RETR f", "150 Go").SendData("x").Reply("426 Aborted").Pause(1500ms).Reply("226 Late");
         },
         retrieve, aborted, After::InStep},
        {"426, then a blank line, no read limit", true, 0,
         [](ScriptedFtpServer& s) { s.Passive().Expect("RETR f", "150 Go").SendData("x").Reply("426 Aborted\r\n"); },
         retrieve, aborted, After::Dropped},
        {"426, then half a multi-line reply, no read limit", true, 0,
         [](ScriptedFtpServer& s) {
             s.Passive().Expect("RETR f", "150 Go").SendData("x").Reply("426 Aborted\r\n226-Closing");
         },
         retrieve, aborted, After::Dropped},
        // ---- Listings that never end
        {"a listing of names that never ends", true, kReadTimeout,
         [](ScriptedFtpServer& s) {
             s.Passive().Expect("NLST", "150 Here").SendDataForever("n.xml\r\n").Reply("426 Connection closed");
         },
         list, tooLarge, After::InStep},
        {"a listing of long lines that never ends", true, kReadTimeout,
         [](ScriptedFtpServer& s) {
             s.Passive()
                 .Expect("NLST", "150 Here")
                 .SendDataForever(std::string(8190, 'x') + "\r\n")
                 .Reply("426 Connection closed");
         },
         list, tooLarge, After::InStep},
        {"a machine listing that never ends", true, kReadTimeout,
         [](ScriptedFtpServer& s) {
             s.Passive()
                 .Expect("MLSD", "150 Here")
                 .SendDataForever("type=file;size=3;modify=20261218093000; n.xml\r\n")
                 .Reply("426 Connection closed");
         },
         machineList, tooLarge, After::InStep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSession s;
        s.ftp.SetReadTimeout(c.readTimeout);
        if (c.loggedIn)
            s.ConnectLoggedIn();
        c.script(s.server);
        if (c.after == After::InStep)
            s.server.Expect("CWD next", "250 Next");

        const std::string failure = FailureOf([&] { c.operation(s.ftp); });

        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
        EXPECT_EQ(s.ftp.DataConnection(), nullptr);
        switch (c.after) {
        case After::InStep:
            s.ftp.ChangeFolder("next");
            EXPECT_EQ(s.ftp.LastReply().Text().Items(), std::vector<std::string> {"Next"});
            break;
        case After::Dropped:
            EXPECT_FALSE(s.ftp.IsConnected());
            EXPECT_EQ(FailureOf([&] { s.ftp.ChangeFolder("next"); }),
                      "EIdConnClosedGracefully: Connection Closed Gracefully.");
            break;
        case After::NotLoggedIn:
            EXPECT_FALSE(s.ftp.IsConnected());
            break;
        }
        EXPECT_TRUE(s.Finish());
        const std::vector<std::string> commands = s.server.Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "CWD next"), c.after == After::InStep ? 1 : 0);
    }
}

TEST_F(ScriptedFtpTest, MultiLineGreetingKeepsEveryLineUpToItsEnd)
{
    server.Greet("220-Welcome\r\nHi\r\n220-more\r\n  \r\n220 ready");
    ftp.Connect(false, TimeLimitDefault);
    // Lines lose their first four characters, whatever they begin with.
    EXPECT_EQ(ftp.Greeting().Text().Items(), (std::vector<std::string> {"Welcome", "", "more", "ready"}));
    EXPECT_TRUE(Finish());
}

TEST_F(ScriptedFtpTest, ListingOfAMillionNamesArrivesWhole)
{
    const int names = 1000000;
    std::string listing;
    listing.reserve(static_cast<size_t>(names) * 48);
    for (int i = 0; i < names; ++i)
        listing += "3520121234567800019955001" + std::to_string(10000000 + i) + "-nfe.xml\r\n";
    ConnectLoggedIn();
    server.Passive().Expect("NLST", "150 Here").SendData(listing).Reply("226 Done");
    TStringList received;

    ftp.ListFolder(&received, "", false);

    ASSERT_EQ(received.Count(), names);
    EXPECT_EQ(received[names - 1], "3520121234567800019955001" + std::to_string(10000000 + names - 1) + "-nfe.xml");
    EXPECT_TRUE(Finish());
}

TEST(FtpListingStreamTest, CountsLinesAsTheListingSplitsThem)
{
    // Up to MaxLines breaks pass, whether CR LF, a lone CR or a lone LF, even across writes.
    TIdFTPListingStream stream;
    const std::string crlf(static_cast<size_t>(TIdFTPListingStream::MaxLines / 2), '\n');
    stream.WriteBuffer(crlf.data(), static_cast<int64_t>(crlf.size()));
    for (int i = 0; i < 1000; ++i) {
        stream.WriteBuffer("a\r", 2);
        stream.WriteBuffer("\nb", 2);  // the LF ends the CR of the write before: one line
    }
    const std::string rest(static_cast<size_t>(TIdFTPListingStream::MaxLines / 2 - 1000), '\r');
    stream.WriteBuffer(rest.data(), static_cast<int64_t>(rest.size()));
    const int64_t size = stream.Size();

    EXPECT_EQ(FailureOf([&] { stream.WriteBuffer("\n", 1); }), "no exception");  // ends the last CR
    EXPECT_EQ(FailureOf([&] { stream.WriteBuffer("x\r", 2); }),
              "EIdReceiveLimitExceeded: Server reply or listing too large.");
    EXPECT_EQ(stream.Size(), size + 1);  // nothing of a refused block is kept
}

}  // namespace
