// The FTP session against a scripted server: greeting, login and its proxy variants, TYPE and
// SYST, and what a failure of any step leaves behind.

#include "ftp/ScriptedFtpTest.h"
#include "support/ScriptedPeer.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using Exchange = std::vector<std::pair<std::string, std::string>>;  // command, reply

using FtpSessionTest = ScriptedFtpTest;

// Plays the connect sequence step by step: greeting, login, TYPE, SYST. A success is judged by the
// stored replies, the reported statuses and the list of commands the server saw; a failure by its
// text and by the connection being closed. Since a failed connect ends its session, the table
// tests create a new client and server for each row. The proxy tests use the same scripted server
// in the place of the proxy and check that the client's own host and port survive the connect. The
// last tests change the transfer type and send raw commands on an open session.
TEST_F(FtpSessionTest, ConnectReadsGreetingLogsInAndReportsReady)
{
    std::vector<std::string> events;
    ftp.OnConnected = [&](TIdComponent*) {
        // Fires as the TCP connection opens: nothing has been read yet.
        events.push_back("connected, last reply " + std::to_string(ftp.LastReply().NumericCode()));
    };
    ftp.OnAfterClientLogin = [&](TIdComponent*) {
        // Right after the login, before TYPE: the last reply is still the 230 of PASS.
        events.push_back("logged in, last reply " + std::to_string(ftp.LastReply().NumericCode()));
    };
    server.GreetAndLogin();

    ftp.Connect(true, TimeLimitDefault);

    EXPECT_EQ(events, (std::vector<std::string> {"connected, last reply 0", "logged in, last reply 230"}));
    EXPECT_EQ(ftp.Greeting().NumericCode(), 220);
    EXPECT_EQ(ftp.Greeting().Text().Items(), std::vector<std::string> {"Scripted FTP server ready."});
    EXPECT_EQ(ftp.LoginReply().NumericCode(), 230);
    EXPECT_EQ(ftp.LoginReply().Text().Items(), std::vector<std::string> {"Logged in."});
    EXPECT_EQ(ftp.ServerSystem(), "UNIX Type: L8");
    EXPECT_EQ(ftpStatuses, std::vector<std::string> {"Connection established"});
    EXPECT_TRUE(ftp.IsConnected());
    EXPECT_TRUE(Finish());
    EXPECT_EQ(server.Commands(), (std::vector<std::string> {"USER user", "PASS secret", "TYPE I", "SYST"}));
}

// Each line loses only its code and the character after it, so the two blanks that indent the
// second line stay in the text.
TEST_F(FtpSessionTest, MultiLineGreetingIsStoredWhole)
{
    server.Greet("220-Welcome to\r\n220-  the scripted server\r\n220 Ready");
    ftp.Connect(false, TimeLimitDefault);
    EXPECT_EQ(ftp.Greeting().NumericCode(), 220);
    EXPECT_EQ(ftp.Greeting().Text().Items(),
              (std::vector<std::string> {"Welcome to", "  the scripted server", "Ready"}));
    EXPECT_TRUE(Finish());
}

TEST_F(FtpSessionTest, WithoutAutoLoginNothingIsSentAfterTheGreeting)
{
    // Two connections are scripted on one server: the first with a full login, the second with
    // nothing but a greeting.
    server.GreetAndLogin().Greet("220 Again");
    ftp.Connect(true, TimeLimitDefault);
    ftp.Disconnect();
    // Emptied so that the check below speaks of the second connection alone; the first one
    // reported "Connection established" at its login.
    ftpStatuses.clear();

    ftp.Connect(false, TimeLimitDefault);

    EXPECT_TRUE(ftp.IsConnected());
    EXPECT_EQ(ftp.Greeting().Text().Items(), std::vector<std::string> {"Again"});
    EXPECT_EQ(ftp.ServerSystem(), "UNIX Type: L8");  // from the first connection, untouched
    EXPECT_TRUE(ftpStatuses.empty());
    EXPECT_TRUE(Finish());
    // USER, PASS, TYPE and SYST of the first connection.
    EXPECT_EQ(server.Commands().size(), 4u);  // the first connection's login only
}

TEST_F(FtpSessionTest, UserAnsweredWith230SendsNoPassword)
{
    // No PASS is in the script: a 230 to USER already completes the login, and TYPE must be the
    // next command.
    server.Greet()
        .Expect("USER user", "230 Welcome, no password needed")
        .Expect("TYPE I", "200 OK")
        .Expect("SYST", "215 UNIX");
    ftp.Connect(true, TimeLimitDefault);
    // The login reply is the one that completed the login, here the answer to USER instead of the
    // one to PASS.
    EXPECT_EQ(ftp.LoginReply().NumericCode(), 230);
    EXPECT_EQ(ftp.LoginReply().Text().Items(), std::vector<std::string> {"Welcome, no password needed"});
    EXPECT_TRUE(Finish());
}

TEST_F(FtpSessionTest, SystemReplyDecidesServerSystemOrFailsTheConnect)
{
    const struct {
        const char* reply;
        const char* failure;
        // The first text line of an accepted reply: "215-First line" followed by "215 Second line"
        // gives "First line". A 500 is tolerated and gives "Unknown", while a 502 fails the
        // connect.
        const char* system;
    } cases[] = {
        {"215 UNIX Type: L8", "no exception", "UNIX Type: L8"},
        {"200 Windows_NT", "no exception", "Windows_NT"},
        {"215-First line\r\n215 Second line", "no exception", "First line"},
        {"500 SYST not understood", "no exception", "Unknown"},
        {"502 Command not implemented", "EIdProtocolReplyError(502): Command not implemented\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // A new client for each row, so a system name read in one row cannot show up in the next.
        ScriptedSession s;
        TIdFTP& client = s.ftp;
        s.server.Greet()
            .Expect("USER user", "331 Password")
            .Expect("PASS secret", "230 OK")
            .Expect("TYPE I", "200 OK")
            .Expect("SYST", c.reply);

        EXPECT_EQ(FailureOf([&] { client.Connect(true, TimeLimitDefault); }), c.failure);

        EXPECT_EQ(client.ServerSystem(), c.system);
        // A refused SYST fails the whole connect, although the login went through.
        EXPECT_EQ(client.IsConnected(), std::string(c.failure) == "no exception");
        EXPECT_TRUE(s.Finish());
    }
}

// Each refusal of the connect sequence fails the connect and closes the connection.
TEST_F(FtpSessionTest, RefusedStepFailsTheConnectAndCloses)
{
    const struct {
        const char* what;
        const char* greeting;
        // Ends with the refused step. A client that went on after the refusal would send a command
        // the script does not hold; for the refused greeting, even USER would be one.
        Exchange exchange;
        const char* failure;
    } cases[] = {
        {"greeting", "421 Too many users", {}, "EIdProtocolReplyError(421): Too many users\r\n"},
        {"user", "220 Hi", {{"USER user", "530 Not allowed"}}, "EIdProtocolReplyError(530): Not allowed\r\n"},
        {"password", "220 Hi", {{"USER user", "331 Password"}, {"PASS secret", "530 Login incorrect."}},
         "EIdProtocolReplyError(530): Login incorrect.\r\n"},
        // There is no ACCT step.
        {"account", "220 Hi", {{"USER user", "331 Password"}, {"PASS secret", "332 Need account"}},
         "EIdProtocolReplyError(332): Need account\r\n"},
        {"type", "220 Hi", {{"USER user", "230 OK"}, {"TYPE I", "504 Not implemented"}},
         "EIdProtocolReplyError(504): Not implemented\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSession s;
        TIdFTP& client = s.ftp;
        std::vector<std::string> statuses;
        // Collects the statuses of this row's own client, which is not the one of the fixture.
        client.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) { statuses.push_back(text); };
        s.server.Greet(c.greeting);
        for (const auto& [command, reply] : c.exchange)
            s.server.Expect(command, reply);

        EXPECT_EQ(FailureOf([&] { client.Connect(true, TimeLimitDefault); }), c.failure);

        EXPECT_FALSE(client.IsConnected());
        // The last status shows that the failed connect went through the regular disconnect.
        EXPECT_EQ(statuses.back(), "Disconnected.");
        // The client closed: the server saw its script and nothing more.
        EXPECT_TRUE(s.server.Finished());
    }
}

TEST_F(FtpSessionTest, FailureInsideTheLoginHandlerClosesBeforeType)
{
    // Thrown after the 230 of PASS and before TYPE, so the script ends with PASS. The exception
    // reaches the caller of Connect with its class and message unchanged.
    ftp.OnAfterClientLogin = [](TIdComponent*) { throw EIdException("handler failed"); };
    server.Greet().Expect("USER user", "331 Password").Expect("PASS secret", "230 OK");
    EXPECT_EQ(FailureOf([&] { ftp.Connect(true, TimeLimitDefault); }), "EIdException: handler failed");
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_TRUE(server.Finished());
}

TEST_F(FtpSessionTest, SilentOrClosingServerFailsTheConnectWithoutHanging)
{
    const struct {
        const char* what;
        // True: the server closes after reading USER. False: it keeps the connection open and says
        // nothing.
        bool closes;
        const char* failure;
    } cases[] = {
        {"silent", false, "EIdReadTimeout: Read Timeout"},
        {"closes", true, "EIdConnClosedGracefully: Connection Closed Gracefully."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSession s;
        TIdFTP& client = s.ftp;
        // Short, because the silent row waits for the whole of it. The closing row ends as soon as
        // the close is seen.
        client.SetReadTimeout(300);
        // Both rows get their greeting, so the wait that fails is the one for the answer to USER.
        s.server.Greet();
        if (c.closes)
            s.server.Expect("USER user").CloseControl();
        else
            s.server.StaySilent();

        EXPECT_EQ(FailureOf([&] { client.Connect(true, TimeLimitDefault); }), c.failure);

        EXPECT_FALSE(client.IsConnected());
        EXPECT_TRUE(s.server.Finished());
    }
}

TEST_F(FtpSessionTest, ConnectWhileConnectedFailsAndCloses)
{
    ConnectLoggedIn();
    // The second Connect does not leave the first session alone: it throws and also closes the
    // open connection, so a caller has to connect and log in again.
    EXPECT_EQ(FailureOf([&] { ftp.Connect(true, TimeLimitDefault); }), "EIdAlreadyConnected: Already connected.");
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_TRUE(server.Finished());
}

TEST(FtpSessionUnconnectedTest, DefaultsAndDisconnectWithoutConnection)
{
    TIdFTP ftp;
    EXPECT_EQ(ftp.Port(), 21);
    // Active mode is the default; a caller that needs PASV has to ask for it.
    EXPECT_FALSE(ftp.Passive());
    EXPECT_EQ(ftp.TransferType(), ftBinary);
    EXPECT_EQ(ftp.ProxySettings().ProxyType, fpcmNone);
    EXPECT_EQ(ftp.DataConnection(), nullptr);
    EXPECT_FALSE(ftp.ResumeProbed());
    // Disconnecting a client that was never connected does nothing and does not throw, so cleanup
    // code may call it without asking first.
    EXPECT_EQ(FailureOf([&] { ftp.Disconnect(); }), "no exception");
    EXPECT_FALSE(ftp.IsConnected());
}

TEST(FtpSessionUnconnectedTest, RefusedConnectRestoresHostAndPort)
{
    RefusingPort proxy;
    // Without a real port number the connect could fail for another reason, and the checks below
    // would prove nothing.
    ASSERT_NE(proxy.Port(), 0);
    TIdFTP ftp;
    ftp.SetHost("ftp.example.com");
    ftp.SetPort(2121);
    // With a proxy host set, the TCP connection goes to the proxy, so it is the proxy's port that
    // refuses here and not ftp.example.com.
    ftp.SetProxySettings({fpcmSite, "127.0.0.1", "", "", proxy.Port()});

    const std::string failure = FailureOf([&] { ftp.Connect(true, TimeLimitDefault); });
    // The first 36 characters reach exactly to the end of "10061", the Winsock code for a refused
    // connection. The wording after it is not compared.
    EXPECT_EQ(failure.substr(0, 36), "EIdSocketError: Socket Error # 10061") << failure;
    EXPECT_EQ(ftp.Host(), "ftp.example.com");
    EXPECT_EQ(ftp.Port(), 2121);
    EXPECT_FALSE(ftp.IsConnected());
}

// ---- Proxies

TEST(FtpProxyLoginTest, EachProxyTypeSendsItsSequence)
{
    // The login at the proxy itself, which some types send before anything meant for the server.
    // It is left out when no proxy user is set.
    const Exchange proxyLogin {{"USER puser", "331 Proxy password"}, {"PASS ppass", "230 Proxy OK"}};
    const Exchange serverLogin {{"USER user", "331 Password"}, {"PASS secret", "230 OK"}};
    // Strings the parts together in the order given, so a row reads as proxy login, then the
    // command naming the server, then server login.
    auto join = [](std::vector<Exchange> parts) {
        Exchange all;
        for (const Exchange& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const struct {
        const char* what;
        TIdFtpProxyType type;
        std::string proxyUser;
        std::string proxyPassword;
        Exchange login;
    } cases[] = {
        {"user@site", fpcmUserSite, "puser", "ppass",
         join({proxyLogin, {{"USER user@ftp.example.com", "331 Password"}, {"PASS secret", "230 OK"}}})},
        {"user@site, no proxy user", fpcmUserSite, "", "ppass",
         {{"USER user@ftp.example.com", "331 Password"}, {"PASS secret", "230 OK"}}},
        // SITE and OPEN take any reply.
        {"site", fpcmSite, "puser", "ppass", join({proxyLogin, {{"SITE ftp.example.com", "502 Whatever"}}, serverLogin})},
        {"open", fpcmOpen, "puser", "ppass", join({proxyLogin, {{"OPEN ftp.example.com", "421 Odd"}}, serverLogin})},
        {"open, no proxy user", fpcmOpen, "", "", join({{{"OPEN ftp.example.com", "220 Connected"}}, serverLogin})},
        {"user@puser@site", fpcmUserPass, "puser", "ppass",
         {{"USER user@puser@ftp.example.com", "331 Passwords"}, {"PASS secret@ppass", "230 OK"}}},
        {"user@puser@site, no proxy password", fpcmUserPass, "puser", "",
         {{"USER user@puser@ftp.example.com", "331 Passwords"}, {"PASS secret", "230 OK"}}},
        {"user@puser@site answered 230", fpcmUserPass, "puser", "ppass",
         {{"USER user@puser@ftp.example.com", "230 OK"}}},
        {"transparent", fpcmTransparent, "puser", "ppass", join({proxyLogin, serverLogin})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A scripted FTP server stands in for the proxy, which speaks the same protocol on its
        // control connection.
        ScriptedFtpServer proxy;
        TIdFTP ftp;
        ftp.SetHost("ftp.example.com");
        ftp.SetPort(2121);
        ftp.SetUsername("user");
        ftp.SetPassword("secret");
        ftp.SetReadTimeout(kReadTimeout);
        ftp.SetProxySettings({c.type, "127.0.0.1", c.proxyUser, c.proxyPassword, proxy.Port()});
        proxy.Greet();
        for (const auto& [command, reply] : c.login)
            proxy.Expect(command, reply);
        // Whatever the login looked like, TYPE and SYST follow it unchanged.
        proxy.Expect("TYPE I", "200 OK").Expect("SYST", "215 UNIX");

        ftp.Connect(true, TimeLimitDefault);

        EXPECT_EQ(ftp.LoginReply().NumericCode(), 230);
        // Host and port read back as the server's, not the proxy's.
        EXPECT_EQ(ftp.Host(), "ftp.example.com");
        EXPECT_EQ(ftp.Port(), 2121);
        ftp.Disconnect();
        EXPECT_TRUE(proxy.Finished());
    }
}

TEST_F(FtpSessionTest, ProxyTypeWithoutProxyHostConnectsDirectlyButLogsInItsWay)
{
    // The type and the proxy host are judged separately: the empty host makes the client connect
    // to the server itself, while fpcmSite still adds its SITE command. No proxy user is set, so
    // no proxy login precedes it.
    ftp.SetProxySettings({fpcmSite, "", "", "", 0});
    server.Greet()
        .Expect("SITE 127.0.0.1", "200 OK")
        .Expect("USER user", "331 Password")
        .Expect("PASS secret", "230 OK")
        .Expect("TYPE I", "200 OK")
        .Expect("SYST", "215 UNIX");
    ftp.Connect(true, TimeLimitDefault);
    EXPECT_EQ(ftp.Port(), server.Port());
    EXPECT_TRUE(Finish());
}

TEST_F(FtpSessionTest, HttpProxyWithFtpIsNotSupported)
{
    const int port = server.Port();
    ftp.SetHost("ftp.example.com");
    ftp.SetPort(2121);
    ftp.SetProxySettings({fpcmHttpProxyWithFtp, "127.0.0.1", "puser", "ppass", port});
    // The type is refused only after the connection has been opened, so the script needs a
    // greeting but no command.
    server.Greet();

    EXPECT_EQ(FailureOf([&] { ftp.Connect(true, TimeLimitDefault); }), "EIdException: Command not supported.");

    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_EQ(ftp.Host(), "ftp.example.com");
    EXPECT_EQ(ftp.Port(), 2121);
    EXPECT_TRUE(server.Finished());
    // The refusal comes before USER, so neither the proxy's nor the server's account has been
    // sent.
    EXPECT_TRUE(server.Commands().empty());
}

// ---- Transfer type

TEST_F(FtpSessionTest, TransferTypeSentOnlyWhenItChangesWhileConnected)
{
    // The stored type decides what the connect sends: the script below expects TYPE A before SYST
    // where the default would send TYPE I.
    ftp.SetTransferType(ftASCII);  // closed: only stored
    EXPECT_EQ(ftp.TransferType(), ftASCII);
    server.Greet()
        .Expect("USER user", "331 Password")
        .Expect("PASS secret", "230 OK")
        .Expect("TYPE A", "200 OK")
        .Expect("SYST", "215 UNIX")
        .Expect("TYPE I", "200 OK")
        .Expect("TYPE A", "200 OK");
    ftp.Connect(true, TimeLimitDefault);

    ftp.SetTransferType(ftASCII);  // unchanged: nothing sent
    // From ASCII to binary sends TYPE I, the repeated call sends nothing, and the way back sends
    // TYPE A: three calls, two commands.
    ftp.SetTransferType(ftBinary);
    ftp.SetTransferType(ftBinary);
    ftp.SetTransferType(ftASCII);

    EXPECT_EQ(ftp.TransferType(), ftASCII);
    EXPECT_TRUE(Finish());
}

TEST_F(FtpSessionTest, RawCommandReturnsAnyCodeWithoutJudgingIt)
{
    ConnectLoggedIn();
    server.Expect("SITE HELP", "214-Commands:\r\n214-CHMOD\r\n214 End").Expect("FOO", "500 Unknown command");
    // The code is returned for the caller to judge, and the multi-line reply is read up to "214
    // End"; otherwise that line would be taken as the answer to FOO.
    EXPECT_EQ(ftp.SendRawCommand("SITE HELP"), 214);
    EXPECT_EQ(ftp.LastReply().Text().Items(), (std::vector<std::string> {"Commands:", "CHMOD", "End"}));
    // A 500 raises no exception here, unlike in the commands that check their codes.
    EXPECT_EQ(ftp.SendRawCommand("FOO"), 500);
    EXPECT_TRUE(ftp.IsConnected());
    EXPECT_TRUE(Finish());
}

}  // namespace
