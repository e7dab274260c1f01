/*
 * Checks what the connect button does to the log, the remote list and the window's look when a
 * session opens, is refused or closes. Tests of ordinary logins use the real server; those that
 * need a particular greeting or refusal text queue it on ScriptedFtpServer before the click. A
 * failed attempt must leave one report, an empty log and the disconnected look, so that the same
 * button can simply be clicked again.
 */
#include "ConsoleTestSupport.h"
#include "support/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace {

using Names = std::vector<std::string>;

TEST_F(ConsoleTest, ConnectFillsTheLogListsTheRemotePathAndSwitchesTheLook)
{
    std::filesystem::create_directories(RemoteFile("notas"));
    dir.Write("remote/notas/n1-nfe.xml", "<nfe/>");
    dir.Write("remote/raiz.txt", "r");
    StartServer();
    OpenWindow();
    EXPECT_EQ(Look(), kDisconnectedLook);

    // The blanks around the path are trimmed. Seeing n1-nfe.xml without raiz.txt shows that the
    // list was read in /notas and not in the login folder.
    Connect(" /notas ");

    EXPECT_EQ(notifier.errorReports, Names{});
    EXPECT_EQ(Log(), (Names{"pyftpdlib ready.", "Conectado..."}));
    EXPECT_EQ(Remote(), Names{"n1-nfe.xml"});
    EXPECT_EQ(Look(), kConnectedLook);
    // Connecting neither starts nor stops the automatic mode.
    EXPECT_FALSE(Control<QTimer>("Timer1")->isActive());
}

// An unusable remote path does not fail the connection: the session stays where the login put it,
// which raiz.txt in the list proves, and neither kind of box appears.
TEST_F(ConsoleTest, RemotePathThatDoesNotExistConnectsSilentlyToTheLoginFolder)
{
    dir.Write("remote/raiz.txt", "r");
    StartServer();
    OpenWindow();

    Connect("/nao/existe");

    EXPECT_EQ(notifier.errorReports, Names{});
    EXPECT_EQ(notifier.entryMessages, Names{});
    EXPECT_EQ(Remote(), Names{"raiz.txt"});
    EXPECT_EQ(LastLog(), "Conectado...");
    EXPECT_EQ(Look(), kConnectedLook);
}

TEST_F(ConsoleTest, WrongPasswordReportsTheServersTextAndLeavesTheDisconnectedLook)
{
    StartServer();
    OpenWindow();
    FillAccount("127.0.0.1:" + std::to_string(server->Port()), server->User(), "errada");

    Click("btbtnConecta");

    EXPECT_EQ(notifier.errorReports,
              Names{"Não foi possível conectar a 127.0.0.1:" + std::to_string(server->Port()) +
                    ": o servidor recusou o usuário ou a senha.\n\nDetalhe: Authentication failed."});
    EXPECT_EQ(Look(), kDisconnectedLook);
    // The server had already sent its greeting, yet the log holds nothing: a greeting is kept only
    // once the login succeeds.
    EXPECT_EQ(Log(), Names{});
    EXPECT_EQ(Remote(), Names{});

    // The next click connects again; nothing of the refused session is left in the way.
    Field("edtSenha")->setText(QString::fromStdString(server->Password()));
    Click("btbtnConecta");
    // Still the one report from the refused attempt, so the second click added none.
    EXPECT_EQ(notifier.errorReports.size(), 1u);
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_EQ(LastLog(), "Conectado...");
}

TEST_F(ConsoleTest, APasswordTheServerEchoesInItsRefusalIsMaskedInTheReport)
{
    ScriptedFtpServer ftp;
    // The login is spelled out because GreetAndLogin would accept the password, and here PASS has
    // to be refused with a text that repeats it.
    ftp.Greet()
        .Expect("USER user", "331 Password required.")
        .Expect("PASS secret", "530 Login incorrect: secret is not the password of user.");
    OpenWindow();
    FillAccount(ftp);

    Click("btbtnConecta");

    ASSERT_EQ(notifier.errorReports.size(), 1u);
    EXPECT_NE(notifier.errorReports[0].find("Login incorrect: **** is not the password of user."), std::string::npos)
        << notifier.errorReports[0];
    // Searches the whole report, so the password may not slip in outside the masked detail either.
    EXPECT_EQ(notifier.errorReports[0].find("secret"), std::string::npos) << notifier.errorReports[0];
    EXPECT_EQ(Look(), kDisconnectedLook);
    EXPECT_TRUE(ftp.Finished());
}

TEST_F(ConsoleTest, ServerThatCannotBeReachedIsReportedAndTheWindowStaysDisconnected)
{
    // Declared outside the loop so that it outlives the attempts; its port number goes into both
    // the address and the expected report.
    LoopbackPort refusing(false);
    // The first case gets as far as the network and carries a detail. The other two fail on the
    // port text alone: "porta" is not a number and 70000 is above 65535, the highest TCP port.
    const struct {
        std::string address;
        std::string report;
    } cases[] = {
        // In Portuguese, naming the server, with the original words for support.
        {"127.0.0.1:" + std::to_string(refusing.Port()),
         "Não foi possível conectar a 127.0.0.1:" + std::to_string(refusing.Port()) +
             ": conexão recusada.\n\nDetalhe: Socket Error # 10061 Connection refused."},
        {"127.0.0.1:porta", "Porta inválida no servidor FTP: \"porta\"."},
        {"127.0.0.1:70000", "Porta inválida no servidor FTP: \"70000\"."},
    };
    OpenWindow();
    // The same window serves all the cases, so each one also shows that the failure before it left
    // nothing behind. The address is added to each check to tell which case failed.
    for (const auto& c : cases) {
        notifier.errorReports.clear();
        FillAccount(c.address, "user", "secret");
        Click("btbtnConecta");
        EXPECT_EQ(notifier.errorReports, Names{c.report}) << c.address;
        EXPECT_EQ(Look(), kDisconnectedLook) << c.address;
        EXPECT_EQ(Log(), Names{}) << c.address;
    }
}

TEST_F(ConsoleTest, DisconnectRestoresTheLookKeepsTheLogAndAReconnectReplacesIt)
{
    // A greeting of several lines: each text line goes to the log without its code.
    ScriptedFtpServer ftp;
    // A "220-" line continues the greeting and "220 " ends it. Dropping those four characters from
    // each line gives the three log entries expected below.
    ftp.Greet("220-Bem-vindo ao servidor\r\n220-Segunda linha\r\n220 Pronto.")
        .Expect("USER user", "331 Password required.")
        .Expect("PASS secret", "230 Logged in.")
        .Expect("TYPE I", "200 Type set to I.")
        .Expect("SYST", "215 UNIX Type: L8")
        .Features()
        .Expect("PWD", "257 \"/\" is the current directory.")
        .Passive()
        .Expect("NLST", "150 Here comes the listing.")
        .SendData("a.xml\r\nb.xml\r\n")
        .Reply("226 Done.")
        .GreetAndLogin().Features()
        .Expect("PWD", "257 \"/\" is the current directory.")
        .Passive()
        .Expect("NLST", "150 Here comes the listing.")
        .SendData("c.xml\r\n")
        .Reply("226 Done.");
    OpenWindow();
    FillAccount(ftp);

    Click("btbtnConecta");
    EXPECT_EQ(Log(), (Names{"Bem-vindo ao servidor", "Segunda linha", "Pronto.", "Conectado..."}));
    EXPECT_EQ(Remote(), (Names{"a.xml", "b.xml"}));

    // Disconnecting empties the remote list but leaves all four log lines, so the operator can
    // still read what happened.
    Click("btbtnConecta");
    EXPECT_EQ(Look(), kDisconnectedLook);
    EXPECT_EQ(Remote(), Names{});
    EXPECT_EQ(Log(), (Names{"Bem-vindo ao servidor", "Segunda linha", "Pronto.", "Conectado..."}));

    Click("btbtnConecta");
    // Two lines and not six: the new session's log takes the place of the old one instead of being
    // added to it.
    EXPECT_EQ(Log(), (Names{"Scripted FTP server ready.", "Conectado..."}));
    EXPECT_EQ(Remote(), Names{"c.xml"});
    Click("btbtnConecta");

    EXPECT_TRUE(ftp.Finished());
    EXPECT_EQ(notifier.errorReports, Names{});
}

}  // namespace
