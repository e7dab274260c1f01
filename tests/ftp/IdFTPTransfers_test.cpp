// Passive data transfers against a scripted server: the PASV reply, the order of command and data
// connection, the accepted replies, local files on failure, resume, listings and time limits.

#include "common/Streams.h"
#include "ftp/ScriptedFtpTest.h"
#include "stack/IdTransferPipe.h"
#include "support/TempDir.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using FtpTransferTest = ScriptedFtpTest;

// A transfer that fails after asking for a data connection leaves these two as well, so "Transfer
// complete" tells that the attempt is over, not that it succeeded.
const std::vector<std::string> kTransferStatuses {"Starting FTP transfer", "Transfer complete"};
// Expected when the final reply itself gives the transfer up. The abort is reported third, after
// "Transfer complete", so a status handler sees both in that order.
const std::vector<std::string> kAbortedStatuses {"Starting FTP transfer", "Transfer complete", "Transfer aborted"};

// Makes test content that is the same on every call: the seed is fixed, so a shorter pattern is a
// prefix of a longer one, and a lost, repeated or swapped block shows up when the bytes are
// compared.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        // The unsigned product wraps modulo 2^32, which the language defines, so the sequence is
        // the same on every platform.
        state = state * 1103515245 + 12345;
        // The top byte is taken because the low bits of such a generator repeat quickly: the
        // lowest byte would cycle after at most 256 steps and could hide a block that moved by a
        // multiple of that.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// ---- The PASV reply

TEST(FtpPassiveReplyTest, EveryFormReachesTheCommandConnectionsPeer)
{
    // The data connection always goes to the server the client is talking to, whatever host the
    // reply names; 127.0.0.2 refuses at once, so a client that went there would fail.
    const char* replies[] = {
        "227 Entering Passive Mode (127,0,0,1,{port}).",
        "227 Entering Passive Mode 127,0,0,1,{port}",
        "227 127,0,0,1,{port}",
        "227 Entering Passive Mode (127,0,0,2,{port})",
        "227-Entering Passive Mode (127,0,0,2,{port})\r\n227 Second line ignored",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        ScriptedSession s;
        s.ConnectLoggedIn();
        // The {port} in each form has to become the two port bytes of the scripted data port,
        // since the client parses numbers there. The forms differ in brackets, leading text, host
        // and number of lines.
        s.server.Passive(reply).Expect("NLST", "150 Here it comes").SendData("a.txt\r\n").Reply("226 Done");

        TStringList names;
        s.ftp.ListFolder(&names, "", false);

        // The one name can only have come over the data connection, so it proves that the client
        // found the port in this form of the reply and connected to the right host.
        EXPECT_EQ(names.Items(), std::vector<std::string> {"a.txt"});
        EXPECT_TRUE(s.Finish());
    }
}

TEST_F(FtpTransferTest, UnusablePassiveReplyFailsBeforeAnyConnect)
{
    // The port is the first byte times 256 plus the second, and both the bytes and the result are
    // checked. 0,0 gives port 0; 256,0 would give 65536; -1,255 would give -1. A number missing
    // from the reply reaches the conversion as an empty text, hence the '' in those messages.
    const struct {
        const char* reply;
        const char* failure;
    } cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,0,0)", "EIdInvalidReply: Invalid port 0 in the server's passive reply."},
        {"227 Entering Passive Mode (127,0,0,1,256,0)",
         "EIdInvalidReply: Invalid port byte 256 in the server's passive reply."},
        {"227 Entering Passive Mode (127,0,0,1,255,256)",
         "EIdInvalidReply: Invalid port byte 256 in the server's passive reply."},
        {"227 Entering Passive Mode (127,0,0,1,-1,255)",
         "EIdInvalidReply: Invalid port byte -1 in the server's passive reply."},
        // 16777216 x 256 does not fit 32 bits: it must not wrap round to port 21.
        {"227 Entering Passive Mode (127,0,0,1,16777216,21)",
         "EIdInvalidReply: Invalid port byte 16777216 in the server's passive reply."},
        {"227 Entering Passive Mode (127,0,0,1,x,1)", "EConvertError: 'x' is not a valid integer value"},
        {"227 Entering Passive Mode (127,0,0,1,4)", "EConvertError: '' is not a valid integer value"},
        {"227 Entering Passive Mode", "EConvertError: '' is not a valid integer value"},
        {"425 Cannot open passive connection", "EIdProtocolReplyError(425): Cannot open passive connection\r\n"},
    };
    // One connection serves all the cases, so each failure also has to leave the session usable
    // for the next one.
    ConnectLoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // CWD is scripted directly behind PASV: a RETR sent in spite of the bad reply would arrive
        // where the server expects CWD.
        server.Expect("PASV", c.reply).Expect("CWD next", "250 OK");
        // The statuses gather over the life of the client, so they are emptied before each case to
        // compare only its own.
        ftpStatuses.clear();
        TStringStream received;

        // The failure text is the exception's class, the reply code in brackets for a protocol
        // error, then the message; "no exception" stands for a call that returned normally.
        EXPECT_EQ(FailureOf([&] { ftp.RetrieveToStream("f", received, false); }), c.failure);

        EXPECT_EQ(ftpStatuses, kTransferStatuses);
        EXPECT_EQ(ftp.DataConnection(), nullptr);
        // Nothing else was sent: the next command gets its own reply.
        ftp.ChangeFolder("next");
    }
    EXPECT_TRUE(Finish());
}

// ---- Order of command and data connection

// A data port that refuses shows the order: a retrieve or listing connects before it sends its
// command, a store sends its command first (and then reads the server's answer to it).
TEST_F(FtpTransferTest, RefusedDataConnectionShowsTheOrderOfEachDirection)
{
    // A null commandSent means the server must see nothing after PASV, because the connect fails
    // before the transfer command is due.
    const struct {
        const char* what;
        std::function<void(TIdFTP&)> transfer;
        const char* commandSent;
    } cases[] = {
        {"retrieve", [](TIdFTP& ftp) { TStringStream stream; ftp.RetrieveToStream("f.txt", stream, false); }, nullptr},
        {"listing", [](TIdFTP& ftp) { ftp.ListFolder(nullptr, "", false); }, nullptr},
        {"store", [](TIdFTP& ftp) { TStringStream stream("upload"); ftp.StoreFromStream(stream, "f.txt", false); },
         "STOR f.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSession s;
        s.ConnectLoggedIn();
        s.server.PassiveRefusing();
        // Only the store has a command on the wire by the time the connect fails. Its 425 has to
        // be read as well, or it would be taken for the answer to a later command.
        if (c.commandSent)
            s.server.Expect(c.commandSent, "425 Cannot open data connection.");

        const std::string failure = FailureOf([&] { c.transfer(s.ftp); });

        // The first 36 characters end with the error number, so the wording that follows it is not
        // compared. For the store this also shows that the connect error is thrown, not the 425.
        EXPECT_EQ(failure.substr(0, 36), "EIdSocketError: Socket Error # 10061") << failure;
        EXPECT_EQ(s.ftp.DataConnection(), nullptr);
        // A data connection that fails does not cost the command connection: the client stays
        // logged in and can try again.
        EXPECT_TRUE(s.ftp.IsConnected());
        EXPECT_TRUE(s.Finish());
    }
}

TEST_F(FtpTransferTest, RetrieveMovesTheBytesWithProgressFromTheDataConnection)
{
    const std::string content = Pattern(100000);
    ConnectLoggedIn();
    // The blank in the file name goes out as it is, without quotes, and the server must receive
    // the whole name as one argument.
    server.Passive().Expect("RETR my file.bin", "150 Opening").SendData(content).Reply("226 Done");
    std::vector<std::string> work;
    TIdComponent* sender = nullptr;
    ftp.OnWorkBegin = [&](TIdComponent* from, TWorkMode mode, int64_t maximum) {
        sender = from;
        work.push_back(std::string(mode == wmRead ? "read" : "write") + " of " + std::to_string(maximum));
        // The progress events come from the data connection, which therefore already exists when
        // the work begins.
        EXPECT_EQ(from, ftp.DataConnection());
    };
    ftp.OnWorkEnd = [&](TIdComponent*, TWorkMode) { work.push_back("end"); };
    TStringStream received;

    ftp.RetrieveToStream("my file.bin", received, false);

    EXPECT_TRUE(received.DataString() == content) << received.DataString().size() << " bytes";
    // The data connection is gone by now, so the kept pointer may be compared but not followed. It
    // must have been set, and must not be the client itself.
    EXPECT_NE(sender, nullptr);
    EXPECT_NE(sender, &ftp);
    EXPECT_EQ(work, (std::vector<std::string> {"read of 0", "end"}));  // the length is not announced
    EXPECT_EQ(ftpStatuses, kTransferStatuses);
    // The final 226, not the preliminary 150, is the last reply: the call returns only after
    // reading it.
    EXPECT_EQ(ftp.LastReply().NumericCode(), 226);
    EXPECT_EQ(ftp.DataConnection(), nullptr);
    EXPECT_TRUE(Finish());
    // Exactly two commands: a retrieve without resume sends neither REST nor another TYPE between
    // them.
    EXPECT_EQ(CommandsAfterLogin(), (std::vector<std::string> {"PASV", "RETR my file.bin"}));
}

TEST_F(FtpTransferTest, StoreSendsFromTheStreamPositionWithItsSizeAsMaximum)
{
    ConnectLoggedIn();
    server.Passive().Expect("STOR dir/my file.txt", "150 Go ahead").ReceiveData().Reply("226 Stored");
    std::vector<int64_t> maxima;
    ftp.OnWorkBegin = [&](TIdComponent*, TWorkMode mode, int64_t maximum) {
        EXPECT_EQ(mode, wmWrite);
        maxima.push_back(maximum);
    };
    TStringStream source("abcdefgh");
    // The upload starts where the stream stands. With 8 bytes and position 3, 5 bytes are left,
    // which is both the announced maximum and the length of "defgh"; a store that rewound the
    // stream would send all 8.
    source.SetPosition(3);

    ftp.StoreFromStream(source, "dir/my file.txt", false);

    EXPECT_EQ(maxima, std::vector<int64_t> {5});
    EXPECT_EQ(ftpStatuses, kTransferStatuses);
    EXPECT_EQ(ftp.LastReply().NumericCode(), 226);
    EXPECT_TRUE(Finish());
    EXPECT_EQ(server.Uploads(), std::vector<std::string> {"defgh"});
}

TEST_F(FtpTransferTest, StoreCommandFollowsDestinationAndAppendFlag)
{
    // An empty destination decides first: it gives STOU whether or not append is set. Only with a
    // name does the flag choose between STOR and APPE. Blanks around a name belong to it, so "
    // padded name " follows the separating blank untouched and yields two blanks after STOR.
    const struct {
        const char* destination;
        bool append;
        const char* command;
    } cases[] = {
        {"a.txt", false, "STOR a.txt"},
        {"a.txt", true, "APPE a.txt"},
        // The server chooses the name: the command keeps its blank.
        {"", false, "STOU "},
        {"", true, "STOU "},
        {" padded name ", false, "STOR  padded name "},
    };
    ConnectLoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        server.Passive().Expect(c.command, "150 Go").ReceiveData().Reply("226 Stored");
        // A new source for each store, since a store reads from the stream's position and would
        // find a used one at its end.
        TStringStream source("data");
        ftp.StoreFromStream(source, c.destination, c.append);
    }
    EXPECT_TRUE(Finish());
    // Round brackets make a vector of one "data" per case. An upload that was lost, cut short or
    // sent twice changes the list.
    EXPECT_EQ(server.Uploads(), std::vector<std::string>(std::size(cases), "data"));
}

TEST_F(FtpTransferTest, ZeroByteFileIsStoredWithItsFinalReplyRead)
{
    TempDir folder;
    const std::string empty = folder.Write("empty.txt", "");
    ConnectLoggedIn();
    // Even with nothing to send, the data connection is opened and closed: its end is what tells
    // the server that the file is complete, and only then does the 226 come.
    server.Passive().Expect("STOR empty.txt", "150 Go").ReceiveData().Reply("226 Stored 0 bytes");
    std::vector<int64_t> maxima;
    ftp.OnWorkBegin = [&](TIdComponent*, TWorkMode, int64_t maximum) { maxima.push_back(maximum); };

    ftp.StoreFile(empty, "empty.txt", false);

    // The work still begins once, with a maximum of 0, so a handler must cope with a total of
    // zero, for example when it computes a percentage.
    EXPECT_EQ(maxima, std::vector<int64_t> {0});
    EXPECT_EQ(ftp.LastReply().Text().Items(), std::vector<std::string> {"Stored 0 bytes"});
    EXPECT_TRUE(Finish());
    // One upload that is empty, which differs from no upload at all.
    EXPECT_EQ(server.Uploads(), std::vector<std::string> {""});
}

TEST_F(FtpTransferTest, MissingLocalFileIsNotStoredAndNothingIsSent)
{
    TempDir folder;
    ConnectLoggedIn();
    EXPECT_EQ(FailureClassOf([&] { ftp.StoreFile(folder.File("absent.txt"), "absent.txt", false); }), "EFOpenError");
    // The local file is opened before the first status is given and before PASV, so a missing file
    // leaves no trace in the session.
    EXPECT_TRUE(ftpStatuses.empty());
    EXPECT_TRUE(Finish());
    EXPECT_TRUE(CommandsAfterLogin().empty());
}

// ---- Preliminary and final replies

// A refused preliminary reply leaves the transfer's final reply owed: it is read before the next
// command goes out.
TEST_F(FtpTransferTest, PreliminaryCodesAcceptedPerDirection)
{
    // The two directions accept different sets: 154 only for a retrieve, 110 only for a store, 125
    // and 150 for both. The two codes that differ are tried in both directions.
    const struct {
        bool store;
        int code;
        bool accepted;
    } cases[] = {
        {false, 125, true}, {false, 150, true}, {false, 154, true}, {false, 110, false},
        {true, 110, true},  {true, 125, true},  {true, 150, true},  {true, 154, false},
    };
    // All eight transfers share one connection, so a reply left unread in one case would be taken
    // for an answer in the next.
    ConnectLoggedIn();
    for (const auto& c : cases) {
        const std::string reply = std::to_string(c.code) + " Preliminary";
        SCOPED_TRACE((c.store ? "store " : "retrieve ") + reply);
        server.Passive().Expect(c.store ? "STOR f" : "RETR f", reply);
        if (c.accepted) {
            if (c.store)
                server.ReceiveData();
            else
                server.SendData("content");
            server.Reply("226 Done");
        } else {
            // The server still ends the refused transfer with a 426. The client reads it without
            // treating it as the outcome: the failure names the preliminary code, and no "Transfer
            // aborted" status is added.
            server.Reply("426 Connection closed; transfer aborted.");
        }
        server.Expect("CWD next", "250 OK");
        // The one stream is the source of a store and the target of a retrieve. What it holds
        // afterwards is not checked here, only the replies and the state of the session.
        TStringStream stream("content");
        ftpStatuses.clear();

        const std::string failure = FailureOf([&] {
            if (c.store)
                ftp.StoreFromStream(stream, "f", false);
            else
                ftp.RetrieveToStream("f", stream, false);
        });

        EXPECT_EQ(failure, c.accepted ? "no exception" : "EIdProtocolReplyError(" + std::to_string(c.code) + "): Preliminary\r\n");
        EXPECT_EQ(ftpStatuses, kTransferStatuses);
        EXPECT_EQ(ftp.DataConnection(), nullptr);
        // If the owed 426 were still unread, this command would take it as its own answer and
        // fail.
        ftp.ChangeFolder("next");
    }
    EXPECT_TRUE(Finish());
}

TEST_F(FtpTransferTest, RefusedRetrieveLeavesNoLocalFile)
{
    TempDir folder;
    const std::string local = folder.File("missing.txt");
    ConnectLoggedIn();
    // A 550 in place of the preliminary reply ends the exchange: no data follows and no final
    // reply is owed.
    server.Passive().Expect("RETR missing.txt", "550 No such file.");

    EXPECT_EQ(FailureOf([&] { ftp.RetrieveFile("missing.txt", local, false, false); }),
              "EIdProtocolReplyError(550): No such file.\r\n");

    EXPECT_EQ(ftpStatuses, kTransferStatuses);
    // The local file is created before any command is sent, so its absence here means that the
    // failed retrieve deleted it again.
    EXPECT_FALSE(FileExists(local));
    EXPECT_TRUE(Finish());
}

TEST_F(FtpTransferTest, RetrieveIntoANewLocalFile)
{
    TempDir folder;
    const std::string local = folder.File("new.bin");
    const std::string content = Pattern(70000);
    ConnectLoggedIn();
    // Uses the other accepted pair of codes: 125 instead of 150 before the data, 250 instead of
    // 226 after it.
    server.Passive().Expect("RETR new.bin", "125 Transfer starting").SendData(content).Reply("250 OK");
    int afterGet = 0;
    ftp.OnAfterGet = [&](TIdComponent* sender, TStream& stream) {
        // This event names the client as its sender, whereas the work events name the data
        // connection.
        EXPECT_EQ(sender, &ftp);
        // The stream handed to the handler already holds the whole file, so a handler may read it
        // or check its size.
        EXPECT_EQ(stream.Size(), 70000);
        ++afterGet;
    };

    ftp.RetrieveFile("new.bin", local, false, false);

    EXPECT_EQ(afterGet, 1);
    EXPECT_TRUE(TempDir::Read(local) == content);
    EXPECT_TRUE(Finish());
}

// A server that sends the data and closes the data connection before its preliminary reply has
// been read: the bytes that waited meanwhile all reach the file.
TEST_F(FtpTransferTest, DataThatArrivedBeforeThePreliminaryReplyReachesTheFile)
{
    TempDir folder;
    const std::string local = folder.File("early.bin");
    const std::string content = Pattern(300000);
    ConnectLoggedIn();
    // RETR is scripted without an answer, so the data goes first; then 150 and 226 arrive in one
    // piece. The client must take them as two replies and must not lose the 226 behind the 150.
    server.Passive().Expect("RETR early.bin").SendData(content).Reply("150 Here it was\r\n226 Done");
    // The counter is shared by all transfers of the process and only the difference belongs to
    // this one.
    const int64_t splicedBefore = TIdTransferPipe::BytesToFiles();

    ftp.RetrieveFile("early.bin", local, false, false);

    // All 300000 bytes are counted by the pipe, including those that were waiting before the
    // client had read the 150.
    EXPECT_EQ(TIdTransferPipe::BytesToFiles() - splicedBefore, static_cast<int64_t>(content.size()));
    EXPECT_TRUE(TempDir::Read(local) == content) << TempDir::Read(local).size() << " bytes";
    EXPECT_EQ(ftp.LastReply().NumericCode(), 226);
    EXPECT_TRUE(Finish());
}

// A final 426 or 450 means the server gave the transfer up: a failure raised after "Transfer
// aborted", whether a second reply follows at once, a little later or never; the next command
// reads its own reply.
TEST(FtpAbortedTransferTest, AbortedFinalReplyFailsTheTransfer)
{
    TempDir folder;
    // laterReply is sent as a separate reply after finalReply; null means that none follows. The
    // first case puts both replies into one text instead, so the second can already be there when
    // the first is read.
    const struct {
        const char* what;
        const char* finalReply;
        const char* laterReply;
        bool store;
    } cases[] = {
        {"426 with 226 together", "426 Connection closed; transfer aborted.\r\n226 Abort done", nullptr, false},
        {"450 then 226", "450 Transfer aborted", "226 Closing", false},
        {"426 alone", "426 Connection closed; transfer aborted.", nullptr, false},
        {"450 then 225 on a store", "450 Transfer aborted", "225 Closing", true},
        {"426 alone on a store", "426 Transfer aborted.", nullptr, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSession s;
        s.ConnectLoggedIn();
        // The folder is shared by all the cases, so each gets its own file name; a file left by
        // one case could otherwise make the next retrieve refuse to start.
        const std::string local = folder.File("file" + std::to_string(++n));
        s.server.Passive().Expect(c.store ? "STOR f" : "RETR f", "150 Go");
        if (c.store)
            s.server.ReceiveData();
        else
            s.server.SendData("partial");
        s.server.Reply(c.finalReply);
        if (c.laterReply)
            s.server.Reply(c.laterReply);
        s.server.Expect("CWD next", "250 Next");
        TStringStream source("upload");

        const std::string failure = FailureOf([&] {
            if (c.store)
                s.ftp.StoreFromStream(source, "f", false);
            else
                s.ftp.RetrieveFile("f", local, false, false);
        });

        const std::string finalReply = c.finalReply;
        // Takes the text after the code and its blank, up to the first line end. Where the script
        // has a single line, find gives npos, and the huge length that results is cut by substr to
        // the end of the text. For "426 Connection closed; transfer aborted.\r\n226 Abort done"
        // the \r is at 40, which leaves 36 characters.
        const std::string firstLine = finalReply.substr(4, finalReply.find('\r') - 4);
        EXPECT_EQ(failure, "EIdProtocolReplyError(" + finalReply.substr(0, 3) + "): " + firstLine + "\r\n");
        EXPECT_EQ(s.ftpStatuses, kAbortedStatuses);
        // The aborting reply stays the last reply even when a 225 or 226 was read after it, so the
        // caller can still ask why the transfer failed.
        EXPECT_EQ(s.ftp.LastReply().TextCode(), finalReply.substr(0, 3));
        EXPECT_FALSE(FileExists(local));
        s.ftp.ChangeFolder("next");
        // The text "Next" proves that CWD was matched with its own 250 and not with a leftover
        // 226, which would also look like a success.
        EXPECT_EQ(s.ftp.LastReply().Text().Items(), std::vector<std::string> {"Next"});
        EXPECT_TRUE(s.Finish());
    }
}

TEST_F(FtpTransferTest, FinalReplyOutsideTheAllowedCodesFails)
{
    ConnectLoggedIn();
    // 451 comes after the data, as a final reply that is neither a success nor one of the two
    // abort codes.
    server.Passive().Expect("RETR f", "150 Go").SendData("x").Reply("451 Local error");
    TStringStream received;
    EXPECT_EQ(FailureOf([&] { ftp.RetrieveToStream("f", received, false); }),
              "EIdProtocolReplyError(451): Local error\r\n");
    // What was received before the failure stays in the caller's stream. Only RetrieveFile, which
    // creates its file itself, cleans up after a failure.
    EXPECT_EQ(received.DataString(), "x");
    // No third status: "Transfer aborted" is not given for a 451.
    EXPECT_EQ(ftpStatuses, kTransferStatuses);
    EXPECT_TRUE(Finish());
}

// ---- Existing local files and resume

TEST(FtpRetrieveExistingFileTest, FlagsDecideBetweenRefusingReplacingAndResuming)
{
    const char* refused = "EIdFTPFileAlreadyExists: Destination file already exists.";
    // Resuming counts only if the server accepts REST. With both flags set and REST accepted, the
    // request is ambiguous and is refused; with REST rejected, resume drops out and canOverwrite
    // alone decides. The file holds 3 bytes, so a resume sends REST 3 and appends "new" to "old".
    const struct {
        const char* what;
        bool canOverwrite;
        bool resume;
        const char* restReply;  // to the probe "REST 1"; nullptr: not asked
        const char* failure;
        std::vector<std::string> commands;
        const char* content;
    } cases[] = {
        {"neither", false, false, nullptr, refused, {}, "old"},
        {"overwrite", true, false, nullptr, "no exception", {"PASV", "RETR f"}, "new"},
        {"resume", false, true, "350 OK", "no exception", {"REST 1", "REST 0", "PASV", "REST 3", "RETR f"}, "oldnew"},
        {"resume refused", false, true, "502 No", refused, {"REST 1", "REST 0"}, "old"},
        {"both", true, true, "350 OK", refused, {"REST 1", "REST 0"}, "old"},
        {"both, resume refused", true, true, "502 No", "no exception", {"REST 1", "REST 0", "PASV", "RETR f"}, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string local = folder.Write("f", "old");
        // A new client for each case, because a client remembers the result of its REST probe and
        // would not ask again.
        ScriptedSession s;
        s.ConnectLoggedIn();
        // The probe sends REST 0 after REST 1 even if the first was rejected, so that no restart
        // position stays set on the server.
        if (c.restReply)
            s.server.Expect("REST 1", c.restReply).Expect("REST 0", c.restReply);
        // PASV is scripted only where a transfer is to happen; a refusal is decided before a data
        // connection is asked for.
        if (std::string(c.failure) == "no exception") {
            s.server.Passive();
            if (std::string(c.content) == "oldnew")
                s.server.Expect("REST 3", "350 Restarting at 3");
            s.server.Expect("RETR f", "150 Go").SendData("new").Reply("226 Done");
        }

        EXPECT_EQ(FailureOf([&] { s.ftp.RetrieveFile("f", local, c.canOverwrite, c.resume); }), c.failure);

        EXPECT_EQ(TempDir::Read(local), c.content);
        EXPECT_TRUE(s.Finish());
        // The exact list also fixes the order: probe, PASV, REST with the real position, then
        // RETR.
        EXPECT_EQ(s.CommandsAfterLogin(), c.commands);
    }
}

TEST_F(FtpTransferTest, FailedResumeKeepsTheFileThatWasThere)
{
    TempDir folder;
    const std::string local = folder.Write("f", "old");
    ConnectLoggedIn();
    // The probe succeeds and the restart position is accepted; only RETR fails, at which point the
    // existing file is already open for appending.
    server.Expect("REST 1", "350 OK")
        .Expect("REST 0", "350 OK")
        .Passive()
        .Expect("REST 3", "350 Restarting at 3")
        .Expect("RETR f", "550 Gone meanwhile");

    EXPECT_EQ(FailureOf([&] { ftp.RetrieveFile("f", local, false, true); }),
              "EIdProtocolReplyError(550): Gone meanwhile\r\n");

    // A failed retrieve deletes a file that it created, but a resumed one was there before, so
    // deleting it would destroy the user's earlier bytes.
    EXPECT_EQ(TempDir::Read(local), "old");
    EXPECT_TRUE(Finish());
}

TEST_F(FtpTransferTest, LocalFileThatCannotBeCreatedStopsBeforeAnyTraffic)
{
    TempDir folder;
    ConnectLoggedIn();
    // The parent folder does not exist, so creating the file fails, and this happens before PASV
    // or any other command.
    EXPECT_EQ(FailureClassOf([&] { ftp.RetrieveFile("f", folder.File("no/such/folder/f"), false, false); }),
              "EFCreateError");
    EXPECT_TRUE(Finish());
    EXPECT_TRUE(CommandsAfterLogin().empty());
}

TEST_F(FtpTransferTest, ResumeIsProbedOncePerClientAcrossConnections)
{
    // The first REST 1 and REST 0 are the probe. The REST 0 after PASV is the actual restart
    // position, 0 because the receiving stream is empty. After the second login only that one
    // appears: the answer to the probe outlives the connection.
    server.GreetAndLogin()
        .Expect("REST 1", "350 Restarting at 1")
        .Expect("REST 0", "350 Restarting at 0")
        .Passive()
        .Expect("REST 0", "350 Restarting at 0")
        .Expect("RETR a", "150 Go")
        .SendData("a")
        .Reply("226 Done")
        .Passive()
        .Expect("RETR b", "150 Go")
        .SendData("b")
        .Reply("226 Done")
        .GreetAndLogin()
        .Passive()
        .Expect("REST 0", "350 Restarting at 0")
        .Expect("RETR c", "150 Go")
        .SendData("c")
        .Reply("226 Done");
    ftp.Connect(true, TimeLimitDefault);
    TStringStream a;
    TStringStream b;
    TStringStream c;

    ftp.RetrieveToStream("a", a, true);
    EXPECT_TRUE(ftp.ResumeProbed());
    EXPECT_TRUE(ftp.ResumeSupported());
    ftp.RetrieveToStream("b", b, false);  // without resume no REST at all
    ftp.Disconnect();
    // The same client object connects again; its remembered probe result is what is tested, so a
    // new client here would defeat the purpose.
    ftp.Connect(true, TimeLimitDefault);
    ftp.RetrieveToStream("c", c, true);

    EXPECT_EQ(a.DataString() + b.DataString() + c.DataString(), "abc");
    EXPECT_TRUE(Finish());
}

// ---- Listings

TEST_F(FtpTransferTest, ListingCommandIsTrimmed)
{
    // The command is the verb, a blank and the specifier, trimmed as a whole. An empty specifier
    // thus leaves plain "NLST", and " -la " gives "LIST  -la": the added blank and the specifier's
    // own stay, the one at the end goes.
    const struct {
        const char* specifier;
        bool details;
        const char* command;
    } cases[] = {
        {"", false, "NLST"},
        {"", true, "LIST"},
        {"*.xml", false, "NLST *.xml"},
        {"  ", false, "NLST"},
        {" -la ", true, "LIST  -la"},  // only the ends are trimmed
        {"my folder", false, "NLST my folder"},
    };
    ConnectLoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        server.Passive().Expect(c.command, "150 Go").SendData("x\r\n").Reply("226 Done");
        // A null list is allowed: the listing runs in full, and its lines are then available only
        // from RawListing.
        ftp.ListFolder(nullptr, c.specifier, c.details);
    }
    EXPECT_TRUE(Finish());
}

TEST_F(FtpTransferTest, ListingIsSplitIntoLinesAsReceived)
{
    using Lines = std::vector<std::string>;
    // CR LF, LF and a lone CR each end one line, and a line end at the very end of the data adds
    // no empty line: "c\r\r" gives "c" and one empty line. The NUL case passes its length, 11,
    // because a text built from the literal alone would stop at the NUL before the client ever saw
    // it.
    const struct {
        const char* what;
        std::string data;
        Lines lines;
    } cases[] = {
        {"CR LF", "a.xml\r\nb.xml\r\n", {"a.xml", "b.xml"}},
        {"LF", "a.xml\nb.xml\n", {"a.xml", "b.xml"}},
        {"lone CR", "a.xml\rb.xml\r", {"a.xml", "b.xml"}},
        {"no break at the end", "a.xml\r\nb.xml", {"a.xml", "b.xml"}},
        {"empty lines", "a\r\n\r\nb\n\nc\r\r", {"a", "", "b", "", "c", ""}},
        {"blanks kept", " name with blanks \r\n\tx\r\n", {" name with blanks ", "\tx"}},
        {"NUL ends the text", std::string("a\r\nb\0c\r\nd\r\n", 11), {"a", "b"}},
        {"one break", "\r\n", {""}},
        {"empty folder", "", {}},
    };
    ConnectLoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.Passive().Expect("NLST", "150 Go").SendData(c.data).Reply("226 Done");
        TStringList names;
        // An entry from before must not survive, even when the folder is empty and no line arrives
        // to replace it.
        names.Add("old entry");

        ftp.ListFolder(&names, "", false);

        EXPECT_EQ(names.Items(), c.lines);
        EXPECT_EQ(ftp.RawListing().Items(), c.lines);
    }
    EXPECT_TRUE(Finish());
}

// MLSD over the same data connection as NLST: the entries with their kinds, the lines as received
// in RawListing, the specifier trimmed, a refusal thrown.
TEST_F(FtpTransferTest, MachineListingGivesTheEntriesWithTheirKinds)
{
    ConnectLoggedIn();
    server.Passive()
        .Expect("MLSD", "150 Here comes the directory listing.")
        .SendData("type=cdir;perm=el; .\r\n"
                  "type=pdir;perm=el; ..\r\n"
                  "type=dir;modify=20261218093000; notas 2026\r\n"
                  "type=file;size=3; a;b=c.xml\r\n"
                  "broken\r\n"
                  "type=OS.unix=slink:/srv; atalho\n")
        .Reply("226 Done.");
    server.Passive().Expect("MLSD sub dir", "150 Here").SendData("").Reply("226 Done.");
    server.Passive().Expect("MLSD", "550 No such directory.");

    // Entries keep the server's order. The flag is true for a folder; the symbolic link counts as
    // not a folder.
    EXPECT_EQ(ftp.ListEntries(""),
              (std::vector<TFtpListEntry> {{"notas 2026", true}, {"a;b=c.xml", false}, {"atalho", false}}));
    // All six lines are kept here, also the three that gave no entry, so a line that could not be
    // parsed can still be looked up.
    EXPECT_EQ(ftp.RawListing().Count(), 6);
    EXPECT_EQ(ftp.RawListing()[4], "broken");

    // An empty folder gives an empty result and no exception, which keeps it apart from the
    // refusal below.
    EXPECT_EQ(ftp.ListEntries("sub dir "), std::vector<TFtpListEntry> {});
    EXPECT_EQ(FailureOf([&] { ftp.ListEntries(""); }), "EIdProtocolReplyError(550): No such directory.\r\n");
    EXPECT_TRUE(ftp.IsConnected());
    EXPECT_TRUE(Finish());
}

TEST_F(FtpTransferTest, RefusedListingKeepsTheOldEntries)
{
    ConnectLoggedIn();
    server.Passive().Expect("NLST", "150 Go").SendData("kept\r\n").Reply("226 Done");
    server.Passive().Expect("NLST", "450 No files found");
    TStringList names;
    ftp.ListFolder(&names, "", false);

    EXPECT_EQ(FailureOf([&] { ftp.ListFolder(&names, "", false); }), "EIdProtocolReplyError(450): No files found\r\n");

    // The caller's list and RawListing are replaced only once a listing has succeeded; a refused
    // one leaves both as the last good listing filled them.
    EXPECT_EQ(names.Items(), std::vector<std::string> {"kept"});
    EXPECT_EQ(ftp.RawListing().Items(), std::vector<std::string> {"kept"});
    EXPECT_TRUE(Finish());
}

// ---- During a transfer

TEST_F(FtpTransferTest, TransferTypeChangeDuringATransferIsIgnored)
{
    ConnectLoggedIn();
    server.Passive().Expect("RETR f", "150 Go").SendData("data").Reply("226 Done");
    // The handler runs while the transfer owns the session. A TYPE command sent from here would
    // come between RETR and its final reply and mix up the replies.
    ftp.OnWorkBegin = [&](TIdComponent*, TWorkMode, int64_t) { ftp.SetTransferType(ftASCII); };
    TStringStream received;

    ftp.RetrieveToStream("f", received, false);

    EXPECT_EQ(ftp.TransferType(), ftBinary);
    EXPECT_TRUE(Finish());  // no TYPE A reached the server
}

// Aborting from a progress handler: ABOR goes out, the data connection closes, and the server's
// 426 and 226 are both read, so the session stays in step.
TEST(FtpAbortedTransferTest, AbortFromAProgressHandlerKeepsTheSessionInStep)
{
    TempDir folder;
    // 8 << 20 is 8388608 bytes, enough for several progress events, so that the abort comes while
    // data is still moving.
    const std::string path = folder.Write("source.bin", Pattern(8 << 20));
    enum class Kind { Retrieve, RetrieveFile, Store, StoreFile };
    // Streams and files are tried in both directions, because each of the four calls has to handle
    // the abort and its two replies.
    for (const Kind kind : {Kind::Retrieve, Kind::RetrieveFile, Kind::Store, Kind::StoreFile}) {
        const bool store = kind == Kind::Store || kind == Kind::StoreFile;
        SCOPED_TRACE(static_cast<int>(kind));
        ScriptedSession s;
        s.ConnectLoggedIn();
        TIdFTP& client = s.ftp;
        s.server.Passive().Expect(store ? "STOR f" : "RETR f", "150 Go");
        if (store)
            s.server.ReceiveData();
        else
            s.server.SendData(Pattern(8 << 20));
        // ABOR gets two replies, 426 for the transfer and 226 for ABOR itself. If only one were
        // read, the CWD that follows would receive the 226.
        s.server.Expect("ABOR", "426 Connection closed; transfer aborted.\r\n226 ABOR successful")
            .Expect("CWD next", "250 Next");
        int aborts = 0;
        client.OnWork = [&](TIdComponent*, TWorkMode, int64_t) {
            // Only the first progress event aborts. Further events may still come while the
            // transfer winds down, and a second ABOR is not in the script.
            if (aborts++ == 0)
                client.AbortTransfer();
        };
        TStringStream stream(Pattern(8 << 20));

        const std::string failure = FailureOf([&] {
            if (kind == Kind::StoreFile)
                client.StoreFile(path, "f", false);
            else if (store)
                client.StoreFromStream(stream, "f", false);
            else if (kind == Kind::RetrieveFile)
                client.RetrieveFile("f", folder.File("aborted.bin"), false, false);
            else
                client.RetrieveToStream("f", stream, false);
        });

        // To the caller an abort of its own looks the same as one by the server: the 426 is thrown
        // as an exception.
        EXPECT_EQ(failure, "EIdProtocolReplyError(426): Connection closed; transfer aborted.\r\n");
        EXPECT_FALSE(FileExists(folder.File("aborted.bin")));  // a failed retrieve leaves no half file
        client.ChangeFolder("next");
        EXPECT_EQ(client.LastReply().Text().Items(), std::vector<std::string> {"Next"});
        EXPECT_TRUE(s.Finish());
    }
}

// A server that stops in the middle of a transfer fails it within the client's read time limit.
// Its final reply, still owed, gets no longer than that either: then the connection is dropped.
TEST(FtpStalledTransferTest, StallFailsWithinTheReadTimeLimit)
{
    // FinalReply differs from the others in that the data arrives whole and only the closing reply
    // is missing.
    enum class Stall { RetrieveData, StoreData, StoreFileData, FinalReply };
    TempDir folder;
    // Far more than every socket buffer between the two ends can hold.
    const std::string large = folder.Write("large.bin", std::string(32 << 20, 'x'));
    const struct {
        const char* what;
        Stall stall;
        const char* failure;
    } cases[] = {
        {"retrieve, data stalls", Stall::RetrieveData, "EIdReadTimeout: Read Timeout"},
        {"store, data is not read", Stall::StoreData, "EIdWriteTimeout: Write Timeout"},
        {"store a file, data is not read", Stall::StoreFileData, "EIdWriteTimeout: Write Timeout"},
        {"retrieve, no final reply", Stall::FinalReply, "EIdReadTimeout: Read Timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string local = folder.File("stalled");
        ScriptedSession s;
        TIdFTP& ftp = s.ftp;
        // The limit is 300 milliseconds and holds for stalled uploads too: they fail with a write
        // timeout although no separate write limit is set here.
        ftp.SetReadTimeout(300);
        s.ConnectLoggedIn();
        const bool store = c.stall == Stall::StoreData || c.stall == Stall::StoreFileData;
        s.server.Passive().Expect(store ? "STOR f" : "RETR f", "150 Go");
        if (c.stall == Stall::RetrieveData)
            s.server.SendDataAndStall("partial");
        else if (store)
            s.server.AcceptDataAndStall();
        else
            s.server.SendData("whole");

        const std::string failure = FailureOf([&] {
            if (c.stall == Stall::StoreData) {
                TStringStream source(TempDir::Read(large));
                ftp.StoreFromStream(source, "f", false);
            } else if (c.stall == Stall::StoreFileData) {
                ftp.StoreFile(large, "f", false);
            } else {
                ftp.RetrieveFile("f", local, false, false);
            }
        });

        EXPECT_EQ(failure, c.failure);
        // Even in the last case, where every byte had arrived, the file is removed: without a
        // final reply nothing confirms that the data was complete.
        EXPECT_FALSE(FileExists(local));
        EXPECT_EQ(ftp.DataConnection(), nullptr);
        // The final reply may still arrive at some later time. Keeping the connection would let it
        // answer the wrong command, so it is given up.
        EXPECT_FALSE(ftp.IsConnected());
        EXPECT_TRUE(s.Finish());
    }
}

// ---- Commands that cannot be sent

// A name holding a line break is refused before anything goes out: no PASV, no REST probe, no
// data connection, no local file.
TEST_F(FtpTransferTest, NameWithALineBreakIsNeverSent)
{
    TempDir folder;
    const std::string refused = "EIdCommandHasLineBreak: Command contains a line break or a NUL character.";
    const std::string local = folder.File("f");
    TStringStream stream("x");
    // Each case puts the break somewhere else: CR LF, CR alone, NUL, LF. "a\r\nDELE b" would
    // otherwise reach the server as two commands, the second deleting a file. The NUL name needs
    // its length of 3, or it would end after "a".
    const struct {
        const char* what;
        std::function<void()> transfer;
    } cases[] = {
        {"store", [&] { ftp.StoreFromStream(stream, "a\r\nDELE b", false); }},
        {"append", [&] { ftp.StoreFromStream(stream, "a\rb", true); }},
        {"retrieve into a file", [&] { ftp.RetrieveFile(std::string("a\0b", 3), local, false, false); }},
        {"retrieve with resume", [&] { ftp.RetrieveToStream("a\nDELE b", stream, true); }},
        {"listing", [&] { ftp.ListFolder(nullptr, "a\nDELE b", false); }},
    };
    ConnectLoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FailureOf(c.transfer), refused);
        EXPECT_FALSE(FileExists(local));
        // The statuses are not emptied between cases, so none of the refused calls may have got as
        // far as the first status.
        EXPECT_TRUE(ftpStatuses.empty());
    }
    // The resume case would have sent REST 1 first if the name were checked only when RETR is
    // built.
    EXPECT_FALSE(ftp.ResumeProbed());
    EXPECT_TRUE(Finish());
    EXPECT_TRUE(CommandsAfterLogin().empty());
}

}  // namespace
