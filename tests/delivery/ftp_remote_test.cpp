// The FTP client behind the remote interface, where it holds logic of its own. Its transfers and
// the abandoned upload are the delivery core's tests, which run over it; the abandoned download is
// here.

#include "common/Streams.h"
#include "delivery/remote/FtpRemote.h"
#include "ftp/ScriptedFtpTest.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(FtpRemote, FolderFromThePwdReply)
{
    const struct {
        std::string text;
        std::string folder;
    } cases[] = {
        {"\"/\" is the current directory.", "/"},
        {"\"/notas/entrada\" is current directory.", "/notas/entrada"},
        {"\"/a \"\"b\"\"\" is current", "/a \"b\""},
        {"MVS \"'USER.'\" is working directory.", "'USER.'"},
        {"\"/sem fim", ""},
        {"Current directory unknown.", ""},
        {"\"\"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderFromReply(c.text), c.folder) << c.text;
}

TEST(FtpRemote, WhatAFailureMeansForTheSession)
{
    const struct {
        const char* what;
        std::shared_ptr<std::exception> failure;
        TRemoteFailure kind;
    } cases[] = {
        {"no such folder", std::make_shared<EIdProtocolReplyError>(550, "No such file or directory.\r\n"),
         TRemoteFailure::Refused},
        {"busy for now", std::make_shared<EIdProtocolReplyError>(450, "Busy.\r\n"), TRemoteFailure::Refused},
        {"the server closes", std::make_shared<EIdProtocolReplyError>(421, "Timeout.\r\n"),
         TRemoteFailure::SessionEnded},
        {"reset", std::make_shared<EIdSocketError>(10054, "Socket Error # 10054\r\nConnection reset by peer."),
         TRemoteFailure::Other},
        {"closed", std::make_shared<EIdConnClosedGracefully>(), TRemoteFailure::Other},
        {"silent", std::make_shared<EIdReadTimeout>(), TRemoteFailure::Other},
    };
    TIdFTP ftp;
    const TFtpRemote remote(ftp);
    for (const auto& c : cases)
        EXPECT_EQ(remote.Kind(*c.failure), c.kind) << c.what;
}

class FtpRemoteTest : public ScriptedFtpTest {
protected:
    TFtpRemote remote {ftp};
};

// NOOP must never throw at its caller, and PWD's refusal is a folder the server does not name.
TEST_F(FtpRemoteTest, StillThereAndTheCurrentFolder)
{
    EXPECT_FALSE(remote.StillThere());  // not connected: nothing is sent
    server.GreetAndLogin().Features()
        .Expect("NOOP", "200 NOOP ok.")
        .Expect("NOOP", "500 What?")
        .Expect("PWD", "257 \"/a \"\"b\"\"\" is the current directory.")
        .Expect("PWD", "550 Permission denied.")
        .CloseControl();
    remote.Connect();
    EXPECT_EQ(remote.Greeting(), std::vector<std::string> {"Scripted FTP server ready."});
    EXPECT_EQ(remote.Protection(), "");
    EXPECT_TRUE(remote.StillThere());
    EXPECT_FALSE(remote.StillThere());
    EXPECT_EQ(remote.CurrentFolder(), "/a \"b\"");
    EXPECT_EQ(remote.CurrentFolder(), "");
    EXPECT_FALSE(remote.StillThere());  // the server is gone
    EXPECT_TRUE(server.Finished());
}

// SIZE: only a permanent refusal means the server does not tell; a busy or closing server is a
// failure, not a file of unknown size.
TEST(FtpRemote, SizeOrNotTold)
{
    const struct {
        const char* reply;
        std::optional<int64_t> size;
        std::string failure;  // empty: none
    } cases[] = {
        {"213 4294967296", 4294967296, ""},
        {"550 Not a plain file.", std::nullopt, ""},
        {"502 Command not implemented.", std::nullopt, ""},
        {"450 Busy, try later.", std::nullopt, "EIdProtocolReplyError(450): Busy, try later.\r\n"},
        {"421 Timeout.", std::nullopt, "EIdProtocolReplyError(421): Timeout.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedSession s;
        s.ConnectLoggedIn();
        s.server.Expect("SIZE a.xml", c.reply);
        TFtpRemote remote(s.ftp);
        std::optional<int64_t> size;
        EXPECT_EQ(FailureOf([&] { size = remote.Size("a.xml"); }), c.failure.empty() ? "no exception" : c.failure);
        EXPECT_EQ(size, c.size);
        EXPECT_TRUE(s.Finish());
    }
}

// RNFR/RNTO over an existing file: a permanent refusal deletes the file there and renames again; a
// transient one deletes nothing; a refused DELE ends with the rename's own refusal.
TEST(FtpRemote, RenameOverAnExistingFile)
{
    const struct {
        const char* what;
        std::function<void(ScriptedFtpServer&)> script;
        std::string failure;  // empty: none
    } cases[] = {
        {"renamed", [](ScriptedFtpServer& s) { s.Expect("RNFR .a.part", "350 Ready.").Expect("RNTO a", "250 Ok."); },
         ""},
        {"refused over a file: deleted, renamed again",
         [](ScriptedFtpServer& s) {
             s.Expect("RNFR .a.part", "350 Ready.")
                 .Expect("RNTO a", "553 File exists.")
                 .Expect("DELE a", "250 Deleted.")
                 .Expect("RNFR .a.part", "350 Ready.")
                 .Expect("RNTO a", "250 Ok.");
         },
         ""},
        {"busy: nothing deleted",
         [](ScriptedFtpServer& s) { s.Expect("RNFR .a.part", "350 Ready.").Expect("RNTO a", "450 Busy."); },
         "EIdProtocolReplyError(450): Busy.\r\n"},
        {"the DELE refused: the rename's refusal",
         [](ScriptedFtpServer& s) {
             s.Expect("RNFR .a.part", "350 Ready.")
                 .Expect("RNTO a", "553 Not allowed.")
                 .Expect("DELE a", "550 Permission denied.");
         },
         "EIdProtocolReplyError(553): Not allowed.\r\n"},
        {"refused again after the DELE",
         [](ScriptedFtpServer& s) {
             s.Expect("RNFR .a.part", "350 Ready.")
                 .Expect("RNTO a", "553 File exists.")
                 .Expect("DELE a", "250 Deleted.")
                 .Expect("RNFR .a.part", "350 Ready.")
                 .Expect("RNTO a", "553 Still not.");
         },
         "EIdProtocolReplyError(553): Still not.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSession s;
        s.ConnectLoggedIn();
        c.script(s.server);
        TFtpRemote remote(s.ftp);
        EXPECT_EQ(FailureOf([&] { remote.RenameOver(".a.part", "a"); }), c.failure.empty() ? "no exception" : c.failure);
        EXPECT_TRUE(s.Finish());
    }
}

// The events reach the caller's functions; a new set replaces the old, and an empty one is never
// raised.
TEST_F(FtpRemoteTest, EventsAreReplacedAsAWhole)
{
    std::vector<std::string> heard;
    TRemoteEvents events;
    events.connected = [&] { heard.push_back("connected"); };
    events.status = [&](const std::string&) { heard.push_back("status"); };
    remote.SetEvents(events);
    server.GreetAndLogin().Features().Expect("NOOP", "200 NOOP ok.");
    remote.Connect();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "connected"), 1);
    EXPECT_NE(std::count(heard.begin(), heard.end(), "status"), 0);
    heard.clear();
    remote.SetEvents({});
    EXPECT_TRUE(remote.StillThere());
    remote.Disconnect();
    EXPECT_EQ(heard, std::vector<std::string> {});
    EXPECT_TRUE(server.Finished());
}

// A download given up: by a check that says so after a block while the bytes flow, or while a
// slow server sends nothing. ABOR goes out, the partial file is removed, and whatever order and
// time the server's replies to the transfer and to ABOR come in, the next command gets its own
// answer; a server that never answers is dropped.
TEST(FtpRemote, AbandonedDownloadIsAbortedAndLeavesNoFileAndTheSessionInStep)
{
    using namespace std::chrono_literals;
    const std::string unit(64 * 1024, 'n');
    const struct {
        const char* what;
        bool flowing;  // the server sends without end; else a part, then nothing
        std::function<void(ScriptedFtpServer&)> answers;  // to ABOR and the NOOP after it
        bool inStep;   // else dropped
    } cases[] = {
        {"flowing, 426 then ABOR's 226", true,
         [](ScriptedFtpServer& s) {
             s.Expect("ABOR", "426 Transfer aborted.\r\n226 ABOR successful.").Expect("NOOP", "200 NOOP ok.");
         },
         true},
        {"silent, ABOR's 226 before the 426", false,
         [](ScriptedFtpServer& s) {
             s.Expect("ABOR", "226 ABOR successful.\r\n426 Transfer aborted.").Expect("NOOP", "200 NOOP ok.");
         },
         true},
        {"the transfer's reply late, ABOR's only with the NOOP's", true,
         [](ScriptedFtpServer& s) {
             s.Expect("ABOR").Pause(800ms).Reply("426 Transfer aborted.");
             s.Expect("NOOP", "226 ABOR successful.\r\n200 NOOP ok.");
         },
         true},
        {"silent, the file had ended: 226 and 225", false,
         [](ScriptedFtpServer& s) {
             s.Expect("ABOR", "226 Transfer complete.\r\n225 No transfer to abort.").Expect("NOOP", "200 NOOP ok.");
         },
         true},
        {"ABOR never answered", false, [](ScriptedFtpServer& s) { s.Expect("ABOR").StaySilent(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir local;
        ScriptedSession s;
        s.ConnectLoggedIn();
        s.server.Passive().Expect("RETR grande.xml", "150 Opening BINARY mode data connection.");
        if (c.flowing)
            s.server.SendDataForever(unit);
        else
            s.server.SendDataAndStall(unit);
        c.answers(s.server);
        if (c.inStep)
            s.server.Expect("PWD", "257 \"/depois\" is the current directory.");
        TFtpRemote remote(s.ftp);
        int64_t received = 0;
        TRemoteEvents events;
        events.work = [&](int64_t count) { received = count; };
        remote.SetEvents(events);
        // Flowing: given up after the third block. Silent: only when asked again with nothing
        // more received, which is the wait's asking.
        int asked = 0;
        int64_t before = -1;
        const auto abandon = [&] {
            const bool waiting = received == before;
            before = received;
            return c.flowing ? ++asked == 3 : waiting && received == static_cast<int64_t>(unit.size());
        };

        EXPECT_EQ(FailureOf([&] { remote.Download("grande.xml", local.File("grande.xml"), abandon); }),
                  "ERemoteDownloadAbandoned: Download cancelado pelo operador.");
        EXPECT_FALSE(FileExists(local.File("grande.xml")));
        EXPECT_GT(received, 0);
        EXPECT_EQ(s.server.Commands().back(), c.inStep ? "NOOP" : "ABOR");
        EXPECT_EQ(s.ftp.ReadTimeout(), kReadTimeout);
        if (c.inStep) {
            EXPECT_EQ(remote.CurrentFolder(), "/depois");
        } else {
            EXPECT_FALSE(remote.IsConnected()) << "a stale reply must never answer a later command";
        }
        EXPECT_TRUE(s.Finish());
    }
}

// The connect asks for the features once; listings go by MLSD where the server named MLST, with
// folders marked, and by NLST, nothing marked, everywhere else: one listing command each time.
TEST(FtpRemote, ListingsMarkFoldersWhereTheServerListsByMlsd)
{
    using Entries = std::vector<TRemoteEntry>;
    using Names = std::vector<std::string>;
    const std::string mlsd = "type=cdir; /in\r\ntype=dir;size=0; lote 1\r\ntype=file;size=3; a.xml\r\n";
    const std::string nlst = "lote 1\r\na.xml\r\n";
    const Entries marked {{"lote 1", true}, {"a.xml", false}};
    const Entries unmarked {{"lote 1", false}, {"a.xml", false}};
    const auto listing = [](const char* command, const std::string& data) {
        return [command, data](ScriptedFtpServer& s) {
            s.Passive().Expect(command, "150 Here.").SendData(data).Reply("226 Done.");
        };
    };
    const struct {
        const char* what;
        std::string features;
        std::vector<std::function<void(ScriptedFtpServer&)>> listings;  // one per listing asked
        std::vector<Entries> entries;
        Names commands;  // after the login
    } cases[] = {
        {"MLST named", "211-Features:\r\n SIZE\r\n MLST type*;size*;\r\n211 End",
         {listing("MLSD", mlsd), listing("MLSD", mlsd)}, {marked, marked},
         {"FEAT", "PASV", "MLSD", "PASV", "MLSD"}},
        {"features without MLST", ScriptedFtpServer::kFeaturesWithoutMlst, {listing("NLST", nlst)}, {unmarked},
         {"FEAT", "PASV", "NLST"}},
        {"FEAT not understood", "500 Unknown command.", {listing("NLST", nlst)}, {unmarked}, {"FEAT", "PASV", "NLST"}},
        {"FEAT answered with garbage", "hello there", {listing("NLST", nlst)}, {unmarked}, {"FEAT", "PASV", "NLST"}},
        {"MLSD refused as unknown after all: NLST from then on", "211-Features:\r\n MLST\r\n211 End",
         {[](ScriptedFtpServer& s) { s.Passive().Expect("MLSD", "500 Unknown command."); }, listing("NLST", nlst),
          listing("NLST", nlst)},
         {unmarked, unmarked}, {"FEAT", "PASV", "MLSD", "PASV", "NLST", "PASV", "NLST"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSession s;
        s.server.GreetAndLogin().Features(c.features);
        for (const auto& script : c.listings)
            script(s.server);
        TFtpRemote remote(s.ftp);
        remote.Connect();
        for (const Entries& entries : c.entries)
            EXPECT_EQ(remote.ListEntries(), entries);
        EXPECT_TRUE(s.Finish());
        EXPECT_EQ(s.CommandsAfterLogin(), c.commands);
    }
}

// Only what ends the session fails the connect, which then leaves the client disconnected; a
// listing refused for another reason is no cause to drop MLSD; a new connection asks again.
TEST(FtpRemote, TheFeaturesOfEachConnection)
{
    ScriptedSession s;
    s.server.GreetAndLogin().Features("421 Too many users.");
    s.server.GreetAndLogin()
        .Features("211-Features:\r\n MLST\r\n211 End")
        .Passive()
        .Expect("MLSD", "550 Permission denied.")
        .Passive()
        .Expect("MLSD", "150 Here.")
        .SendData("type=dir; d\r\n")
        .Reply("226 Done.");
    s.server.GreetAndLogin()
        .Features("500 No.")
        .Passive()
        .Expect("NLST", "150 Here.")
        .SendData("d\r\n")
        .Reply("226 Done.");
    TFtpRemote remote(s.ftp);

    EXPECT_EQ(FailureOf([&] { remote.Connect(); }), "EIdProtocolReplyError(421): Too many users.\r\n");
    EXPECT_FALSE(remote.IsConnected());

    remote.Connect();
    EXPECT_EQ(FailureOf([&] { remote.ListEntries(); }), "EIdProtocolReplyError(550): Permission denied.\r\n");
    EXPECT_EQ(remote.ListEntries(), (std::vector<TRemoteEntry> {{"d", true}}));
    remote.Disconnect();

    remote.Connect();
    EXPECT_EQ(remote.ListEntries(), (std::vector<TRemoteEntry> {{"d", false}}));
    EXPECT_TRUE(s.Finish());
}

}  // namespace
