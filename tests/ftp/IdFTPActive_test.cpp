// Active-mode transfers against a scripted server: the client listens, announces the port with
// PORT and takes the server's data connection, and only the server's.

#include "common/Streams.h"
#include "ftp/ScriptedFtpTest.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class FtpActiveTest : public ScriptedFtpTest {
protected:
    FtpActiveTest() { ftp.SetPassive(false); }
};

// The three transfers, each against its own script.
struct Transfer {
    const char* what;
    const char* command;
    std::function<void(ScriptedFtpServer&)> data;  // the server's data step
    std::function<void(TIdFTP&)> run;
};

const std::vector<Transfer>& Transfers()
{
    static const std::vector<Transfer> transfers {
        {"retrieve", "RETR f", [](ScriptedFtpServer& s) { s.SendData("content"); },
         [](TIdFTP& ftp) {
             TStringStream received;
             ftp.RetrieveToStream("f", received, false);
             EXPECT_EQ(received.DataString(), "content");
         }},
        {"store", "STOR f", [](ScriptedFtpServer& s) { s.ReceiveData(); },
         [](TIdFTP& ftp) {
             TStringStream source("content");
             ftp.StoreFromStream(source, "f", false);
         }},
        {"listing", "NLST", [](ScriptedFtpServer& s) { s.SendData("content\r\n"); },
         [](TIdFTP& ftp) {
             ftp.ListFolder(nullptr, "", false);
             EXPECT_EQ(ftp.RawListing().Items(), std::vector<std::string> {"content"});
         }},
    };
    return transfers;
}

TEST_F(FtpActiveTest, DataComesOnlyFromTheCommandConnectionsPeer)
{
    ConnectLoggedIn();
    for (const Transfer& t : Transfers()) {
        SCOPED_TRACE(t.what);
        // A stranger connects first: it is turned away and the transfer waits for the server.
        server.Active().Expect(t.command, "150 Go").IntrudeData("127.0.0.2");
        t.data(server);
        server.Reply("226 Done");

        t.run(ftp);

        EXPECT_EQ(ftp.DataConnection(), nullptr);
    }
    EXPECT_TRUE(Finish());
    const std::vector<std::string> commands = CommandsAfterLogin();
    ASSERT_EQ(commands.size(), 2 * Transfers().size());
    for (size_t i = 0; i < Transfers().size(); ++i) {
        EXPECT_EQ(commands[2 * i].substr(0, 15), "PORT 127,0,0,1,");
        EXPECT_EQ(commands[2 * i + 1], Transfers()[i].command);
    }
    EXPECT_EQ(server.Uploads(), std::vector<std::string> {"content"});
}

TEST_F(FtpActiveTest, TransferWithoutAConnectionFailsWithNotConnected)
{
    for (const Transfer& t : Transfers()) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(FailureOf([&] { t.run(ftp); }), "EIdNotConnected: Not Connected");
    }
    ConnectLoggedIn();
    ftp.Disconnect();
    for (const Transfer& t : Transfers()) {
        SCOPED_TRACE(std::string(t.what) + " after a disconnect");
        EXPECT_EQ(FailureOf([&] { t.run(ftp); }), "EIdNotConnected: Not Connected");
        EXPECT_EQ(ftp.DataConnection(), nullptr);
    }
    EXPECT_TRUE(server.Finished());
    EXPECT_TRUE(CommandsAfterLogin().empty());
}

// A server that never connects fails the transfer within the read time limit; its final reply,
// still owed, gets no longer than that, then the connection is dropped.
TEST_F(FtpActiveTest, ServerThatNeverConnectsFailsWithinTheLimit)
{
    ftp.SetReadTimeout(300);
    ConnectLoggedIn();
    server.Active().Expect("RETR f", "150 Go").StaySilent();
    TStringStream received;

    EXPECT_EQ(FailureOf([&] { ftp.RetrieveToStream("f", received, false); }), "EIdAcceptTimeout: Accept timed out.");

    EXPECT_EQ(ftpStatuses, (std::vector<std::string> {"Starting FTP transfer", "Transfer complete"}));
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_TRUE(Finish());
}

}  // namespace
