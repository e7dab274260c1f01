#include "ConsoleTestSupport.h"
#include "app/NumberEdit.h"
#include "support/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST_F(ConsoleTest, FirstTickConnectsAndSendsAndEachLaterTickSendsAgain)
{
    dir.Write("local/a.xml", "primeira");
    dir.Write("local/b.xml", "b");
    StartServer();
    OpenWindow();
    FillAccount(*server);
    Select(LocalList(), {"a.xml"});

    Tick();
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_EQ(TempDir::Read(RemoteFile("a.xml")), "primeira");
    EXPECT_FALSE(fs::exists(RemoteFile("b.xml")));
    // Without a base date and without "somente novos" a tick takes the selection, and says so.
    const std::string leftOut = "Fora deste envio: 1 não selecionado (sem Data Base e sem \"somente novos\", o envio "
                                "automático leva só os arquivos selecionados).";
    EXPECT_EQ(LastLog(), leftOut);

    // Nothing records what was sent: the next tick sends the file again over the server's copy.
    dir.Write("local/a.xml", "segunda versão");
    Tick();
    EXPECT_EQ(TempDir::Read(RemoteFile("a.xml")), "segunda versão");
    EXPECT_EQ(LogWithoutTimes(), (Names{"pyftpdlib ready.", "Conectado...", "a.xml enviado para /a.xml",
                                        "1 Arquivo(s) Enviado(s)", leftOut, "a.xml enviado para /a.xml",
                                        "1 Arquivo(s) Enviado(s)", leftOut}));
    EXPECT_EQ(notifier.errorReports, Names{});
}

TEST_F(ConsoleTest, AFileThatArrivesInTheFolderIsSentByTheNextTick)
{
    dir.Write("local/1001-nfe.xml", "primeira");
    StartServer();
    OpenWindow();
    FillAccount(*server);
    Field("edtMascara")->setText(QStringLiteral("*-nfe.xml"));
    SetBaseDate(DayText(0));
    Tick();
    Tick();
    ASSERT_EQ(TempDir::Read(RemoteFile("1001-nfe.xml")), "primeira");

    // Nobody touches the window: the list follows the folder, and the tick sends what it lists.
    dir.Write("local/1002-nfe.xml", "segunda");
    ASSERT_TRUE(ProcessEventsUntil([this] { return Local().size() == 2; }));
    Tick();

    EXPECT_EQ(TempDir::Read(RemoteFile("1002-nfe.xml")), "segunda");
    EXPECT_EQ(LastLog(), "2 Arquivo(s) Enviado(s)");
    EXPECT_EQ(notifier.entryMessages, Names{});
    EXPECT_EQ(notifier.errorReports, Names{});
}

TEST_F(ConsoleTest, TickOrClickDuringAnOperationDoesNothing)
{
    dir.Write("local/a.xml", "conteudo");
    ScriptedFtpServer ftp;
    ftp.GreetAndLogin().Features()
        .Expect("PWD", "257 \"/\" is the current directory.")
        .Passive()
        .Expect("NLST", "150 Here comes the listing.")
        .SendData("")
        .Reply("226 Done.")
        .Passive()
        .Expect("STOR a.xml", "150 Ok to send data.")
        .ReceiveData()
        .Reply("226 Transfer complete.")
        .Passive()
        .Expect("NLST", "150 Here comes the listing.")
        .SendData("a.xml\r\n")
        .Reply("226 Done.");
    OpenWindow();
    FillAccount(ftp);
    Click("btbtnConecta");
    Select(LocalList(), {"a.xml"});

    Press("btbtnEnvia");
    // The batch has not shown its result yet: everything here comes during it.
    ASSERT_TRUE(window->OperationRunning());
    window->Timer1Timer();
    Press("btbtnEnvia");
    Press("btbtnConecta");
    MouseDoubleClick(LocalList(), 0);
    WaitForOperationEnd();

    EXPECT_EQ(ftp.Uploads(), Names{"conteudo"});
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_EQ(LastLog(), "1 Arquivo(s) Enviado(s)");
    Click("btbtnConecta");
    // Every command beyond the script, a second STOR or a reconnect, would have failed it.
    EXPECT_TRUE(ftp.Finished());
    const Names commands = ftp.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR a.xml"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER user"), 1);
    EXPECT_EQ(notifier.errorReports, Names{});
}

// The next interval reconnects and sends at once, and the log keeps what came before it.
TEST_F(ConsoleTest, ConnectionClosedByTheServerEndsATickQuietlyAndTheNextReconnectsKeepingTheLog)
{
    dir.Write("local/a.xml", "a");
    dir.Write("local/b.xml", "b");
    StartServer(2);
    OpenWindow();
    FillAccount(*server);
    Select(LocalList(), {"a.xml", "b.xml"});
    Tick();
    ASSERT_EQ(LastLog(), "2 Arquivo(s) Enviado(s)");
    fs::remove(RemoteFile("a.xml"));
    fs::remove(RemoteFile("b.xml"));

    ASSERT_TRUE(WaitForPeerClose(server->Port(), std::chrono::seconds(30)));
    // The client learns of the close only when it next reads or writes: pyftpdlib's 421, in its
    // own words, and the batch ends there, with no box and one notification.
    Tick();
    EXPECT_EQ(notifier.entryMessages, Names{});
    EXPECT_EQ(notifier.errorReports, Names{});
    EXPECT_EQ(notifier.notifications, Names{"Envio automático: 2 arquivo(s) não enviado(s). Primeiro motivo: "
                                            "Não foi possível enviar \"a.xml\": o servidor encerrou a conexão"});
    const Names sent {"pyftpdlib ready.", "Conectado...", "a.xml enviado para /a.xml", "b.xml enviado para /b.xml",
                      "2 Arquivo(s) Enviado(s)"};
    Names expected = sent;
    expected.insert(expected.end(), {"a.xml não enviado para /a.xml: o servidor encerrou a conexão "
                                     "(Control connection timed out.)",
                                     "0 Arquivo(s) Enviado(s)",
                                     "Sem conexão com o servidor (o servidor encerrou a conexão): 2 arquivo(s) "
                                     "não enviado(s)."});
    EXPECT_EQ(LogWithoutTimes(), expected);
    EXPECT_EQ(Look(), kDisconnectedLook);
    EXPECT_FALSE(fs::exists(RemoteFile("a.xml")));

    Tick();
    EXPECT_EQ(TempDir::Read(RemoteFile("a.xml")), "a");
    EXPECT_EQ(TempDir::Read(RemoteFile("b.xml")), "b");
    expected.insert(expected.end(), sent.begin(), sent.end());
    EXPECT_EQ(LogWithoutTimes(), expected);
    EXPECT_EQ(notifier.notifications.size(), 1u);
    EXPECT_EQ(notifier.errorReports, Names{});
}

TEST_F(ConsoleTest, TickThatCannotConnectOpensNoBoxAndTheTimerGoesOn)
{
    LoopbackPort refusing(false);
    // A window left to its timer keeps only the newest lines of its log.
    logLines = 3;
    OpenWindow();
    FillAccount("127.0.0.1:" + std::to_string(refusing.Port()), "user", "secret");
    Control<QCheckBox>("chckbxAutomatico")->setChecked(true);

    for (int tick = 0; tick < 5; ++tick)
        Tick();

    EXPECT_EQ(notifier.errorReports, Names{});
    // In Portuguese and naming the server; the log keeps the original words for support.
    const std::string failure = "Não foi possível conectar a 127.0.0.1:" + std::to_string(refusing.Port()) +
                                ": conexão recusada";
    EXPECT_EQ(notifier.notifications, Names(5, "Envio automático falhou: " + failure));
    EXPECT_EQ(LogWithoutTimes(), Names(3, "Falha no envio automático: " + failure +
                                              " (Socket Error # 10061 Connection refused.)"));
    EXPECT_TRUE(IsBatchTime(Log().front()));
    EXPECT_TRUE(Control<QTimer>("Timer1")->isActive());
    EXPECT_EQ(Look(), kDisconnectedLook);
}

TEST_F(ConsoleTest, CheckBoxRunsTheTimerAtTheMinutesFieldsWholeMinutes)
{
    OpenWindow();
    auto* box = Control<QCheckBox>("chckbxAutomatico");
    auto* minutes = Control<TNumberEdit>("crrncedtEnviaMinuto");
    auto* timer = Control<QTimer>("Timer1");
    const struct {
        double minutes;
        int interval;
    } cases[] = {
        {1, 60000},
        {2.9, 120000},
        {35791, 35791 * 60000},
        {35792, INT_MAX},  // beyond what the timer holds
        {1e12, INT_MAX},
    };
    for (const auto& c : cases) {
        minutes->setValue(c.minutes);
        box->setChecked(true);
        EXPECT_TRUE(timer->isActive()) << c.minutes;
        EXPECT_EQ(timer->interval(), c.interval) << c.minutes;
        box->setChecked(false);
        EXPECT_FALSE(timer->isActive()) << c.minutes;
    }

    // While it runs, a new value of the field becomes the interval at once.
    box->setChecked(true);
    minutes->setValue(5);
    EXPECT_EQ(timer->interval(), 300000);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(notifier.errorReports, Names{});
}

}  // namespace
