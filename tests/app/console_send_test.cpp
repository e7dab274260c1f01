#include "ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTime>
#include <QTimer>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The names of the plain files in a folder, sorted.
Names FilesIn(const std::string& folder)
{
    Names names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SendBatch : public ConsoleTest {
protected:
    // Three local files, the server's folder "entrada", and a connection to it.
    void SetUpAndConnect(const std::string& remotePath = "/entrada/")
    {
        dir.Write("local/a.xml", contentA);
        dir.Write("local/b.xml", contentB);
        dir.Write("local/c.xml", contentC);
        fs::create_directories(RemoteFile("entrada"));
        StartServer();
        OpenWindow();
        ASSERT_EQ(Local(), (Names{"a.xml", "b.xml", "c.xml"}));
        Connect(remotePath);
        ASSERT_EQ(LastLog(), "Conectado...");
    }

    const std::string contentA = BinaryContent(1000, 1);
    const std::string contentB = BinaryContent(70000, 2);
    const std::string contentC = BinaryContent(300001, 3);
};

TEST_F(SendBatch, SelectedFilesArriveWholeUnderTheRemotePath)
{
    SetUpAndConnect(" /entrada/ ");
    Select(LocalList(), {"a.xml", "c.xml"});

    Click("btbtnEnvia");

    EXPECT_EQ(notifier.entryMessages, Names{});
    EXPECT_EQ(notifier.errorReports, Names{});
    EXPECT_EQ(FilesIn(RemoteFile("entrada")), (Names{"a.xml", "c.xml"}));
    EXPECT_EQ(TempDir::Read(RemoteFile("entrada/a.xml")), contentA);
    EXPECT_EQ(TempDir::Read(RemoteFile("entrada/c.xml")), contentC);
    EXPECT_EQ(LastLog(), "2 Arquivo(s) Enviado(s)");
    EXPECT_EQ(SortedRemote(), (Names{"a.xml", "c.xml"}));
    EXPECT_EQ(Control<QProgressBar>("progress")->value(), 0);
    EXPECT_EQ(window->ExpectedSize(), static_cast<int64_t>(contentC.size()));
    // The local folder is only read, never changed.
    EXPECT_EQ(TempDir::Read(LocalFile("a.xml")), contentA);
}

TEST_F(SendBatch, BaseDateChoosesByCreationDayWhateverTheSelection)
{
    SetUpAndConnect();
    Select(LocalList(), {"b.xml"});
    const struct {
        QString baseDate;
        Names sent;
    } cases[] = {
        {DayText(0), {"a.xml", "b.xml", "c.xml"}},  // created today
        {DayText(1), {}},                           // a base date in the future
        {QStringLiteral("31/02/2024"), {"a.xml", "b.xml", "c.xml"}},  // no valid date: day zero
        {QStringLiteral("  /  /    "), {"b.xml"}},  // no base date: the selection
    };
    for (const auto& c : cases) {
        for (const std::string& name : FilesIn(RemoteFile("entrada")))
            fs::remove(RemoteFile("entrada/" + name));
        SetBaseDate(c.baseDate);

        Click("btbtnEnvia");

        const std::string shown = c.baseDate.toStdString();
        EXPECT_EQ(FilesIn(RemoteFile("entrada")), c.sent) << shown;
        EXPECT_EQ(LastLog(), std::to_string(c.sent.size()) + " Arquivo(s) Enviado(s)") << shown;
        EXPECT_EQ(SortedRemote(), c.sent) << shown;
    }
    EXPECT_EQ(TempDir::Read(RemoteFile("entrada/b.xml")), contentB);
    EXPECT_EQ(notifier.entryMessages, Names{});
}

TEST_F(SendBatch, NothingSelectedSendsNothingAndReadsTheRemoteListAgain)
{
    SetUpAndConnect();
    dir.Write("remote/entrada/de-outro.xml", "x");

    Click("btbtnEnvia");

    EXPECT_EQ(FilesIn(RemoteFile("entrada")), Names{"de-outro.xml"});
    EXPECT_EQ(Remote(), Names{"de-outro.xml"});
    const Names log = LogWithoutTimes();
    EXPECT_EQ(Names(log.end() - 2, log.end()),
              (Names{"0 Arquivo(s) Enviado(s)", "Fora deste envio: nenhum arquivo selecionado."}));
    EXPECT_EQ(notifier.entryMessages, Names{});
}

TEST_F(SendBatch, AFileGoneSinceTheListWasReadFailsAloneAndTheRestAreSent)
{
    SetUpAndConnect();
    const struct {
        QString baseDate;
        Names boxes;
    } cases[] = {
        {QStringLiteral("  /  /    "),
         {"Não foi possível enviar \"b.xml\": não foi possível abrir o arquivo \"" + dir.File("local/b.xml") +
          "\": arquivo ou pasta inexistente.\n\nDetalhe: Cannot open file \"" + dir.File("local/b.xml") +
          "\". No such file or directory."}},
        // A missing file has no creation date: the base date skips it without a box.
        {DayText(0), {}},
    };
    for (const auto& c : cases) {
        notifier.errorReports.clear();
        dir.Write("local/b.xml", contentB);
        fs::remove_all(RemoteFile("entrada"));
        fs::create_directories(RemoteFile("entrada"));
        SetBaseDate(c.baseDate);
        Select(LocalList(), {"a.xml", "b.xml", "c.xml"});
        fs::remove(LocalFile("b.xml"));

        Click("btbtnEnvia");

        const std::string shown = c.baseDate.toStdString();
        EXPECT_EQ(notifier.errorReports, c.boxes) << shown;
        EXPECT_EQ(FilesIn(RemoteFile("entrada")), (Names{"a.xml", "c.xml"})) << shown;
        EXPECT_EQ(LastLog(), "2 Arquivo(s) Enviado(s)") << shown;
    }
    EXPECT_EQ(notifier.entryMessages, Names{});
}

TEST_F(SendBatch, EmptyRemotePathStoresIntoTheCurrentFolder)
{
    SetUpAndConnect("");
    DoubleClick(RemoteList(), "entrada");
    Select(LocalList(), {"a.xml"});

    Click("btbtnEnvia");

    EXPECT_EQ(TempDir::Read(RemoteFile("entrada/a.xml")), contentA);
    EXPECT_EQ(Remote(), Names{"a.xml"});
}

// Mended: a Caminho naming a folder without its "/" used to store "lote-dezembroa.xml" beside the
// folder while the log said "a.xml enviado". The files now go into the folder, the one "Conectar"
// opens for the same text, and each log line names where its file went.
TEST_F(SendBatch, ACaminhoNamingAFolderWithoutItsSlashSendsIntoThatFolder)
{
    SetUpAndConnect("lote-dezembro");
    ASSERT_EQ(Remote(), Names{"entrada"}) << "no such folder yet: the login folder in view";
    Click("btbtnCriarPasta");
    Select(LocalList(), {"a.xml"});

    Click("btbtnEnvia");

    EXPECT_EQ(FilesIn(RemoteFile("lote-dezembro")), Names{"a.xml"});
    EXPECT_EQ(FilesIn(remote), Names{});
    EXPECT_EQ(TempDir::Read(RemoteFile("lote-dezembro/a.xml")), contentA);
    Names log = LogWithoutTimes();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "a.xml enviado para /lote-dezembro/a.xml");

    // Connected anew, the same text opens the folder, and the files still go into it.
    Click("btbtnConecta");
    Click("btbtnConecta");
    ASSERT_EQ(Remote(), Names{"a.xml"});
    Select(LocalList(), {"b.xml"});

    Click("btbtnEnvia");

    EXPECT_EQ(FilesIn(RemoteFile("lote-dezembro")), (Names{"a.xml", "b.xml"}));
    EXPECT_EQ(FilesIn(remote), Names{});
    log = LogWithoutTimes();
    EXPECT_EQ(log[log.size() - 2], "b.xml enviado para /lote-dezembro/b.xml");
    EXPECT_EQ(notifier.entryMessages, Names{});
    EXPECT_EQ(notifier.errorReports, Names{});
}

// 41 files into a folder the server does not have used to open 41 boxes. The batch now stops at
// the first file, and one box names the folder.
TEST_F(SendBatch, ABatchIntoAMissingFolderStopsAtTheFirstFileWithOneBox)
{
    SetUpAndConnect("/falta/");
    Select(LocalList(), {"a.xml", "b.xml", "c.xml"});

    Click("btbtnEnvia");

    EXPECT_EQ(notifier.entryMessages, Names{});
    ASSERT_EQ(notifier.errorReports.size(), 1u);
    const std::string stopped = "A pasta \"/falta\" não existe no servidor: 3 arquivo(s) não enviado(s).";
    EXPECT_EQ(notifier.errorReports[0].rfind(stopped + "\n\nDetalhe: ", 0), 0u) << notifier.errorReports[0];
    const Names log = LogWithoutTimes();
    ASSERT_EQ(log.size(), 5u) << testing::PrintToString(log);
    EXPECT_EQ(log[2].rfind("a.xml não enviado para /falta/a.xml: ", 0), 0u) << log[2];
    EXPECT_EQ(log[3], "0 Arquivo(s) Enviado(s)");
    EXPECT_EQ(log[4], stopped);
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_EQ(Remote(), Names{"entrada"});
}

TEST_F(ConsoleTest, DoubleClickOnTheLocalListWhileDisconnectedGivesOneMessage)
{
    dir.Write("local/a.xml", "a");
    dir.Write("local/b.xml", "b");
    dir.Write("local/c.xml", "c");
    OpenWindow();

    // "Enviar" is disabled while disconnected; the double-click still runs the batch, on the
    // entry it selects and on the empty area below the entries alike.
    Select(LocalList(), {"a.xml"});
    Click("btbtnEnvia");
    EXPECT_EQ(notifier.errorReports, Names{});
    DoubleClick(LocalList(), "c.xml");
    EXPECT_EQ(notifier.errorReports, Names{"Sem conexão com o servidor (não conectado): 1 arquivo(s) não enviado(s)."});

    // A base date picks the files whatever the click on the empty area did to the selection; one
    // message says none of them went, not one box per file.
    SetBaseDate(DayText(0));
    MouseDoubleClick(LocalList(), -1);
    WaitForOperationEnd();
    EXPECT_EQ(notifier.entryMessages, Names{});
    ASSERT_EQ(notifier.errorReports.size(), 2u);
    EXPECT_EQ(notifier.errorReports[1], "Sem conexão com o servidor (não conectado): 3 arquivo(s) não enviado(s).");
    EXPECT_EQ(LogWithoutTimes(), (Names{"0 Arquivo(s) Enviado(s)", notifier.errorReports[0], "0 Arquivo(s) Enviado(s)",
                                        notifier.errorReports[1]}));
    EXPECT_EQ(Look(), kDisconnectedLook);
}

TEST_F(SendBatch, EachFileOfABatchIsLoggedWithItsTimeAndTheCounterShowsWhichOfHowMany)
{
    dir.Write("local/a.xml", contentA);
    dir.Write("local/b.xml", contentB);
    dir.Write("local/c.xml", contentC);
    ScriptedFtpServer ftp;
    ftp.GreetAndLogin().Features();
    ftp.Expect("PWD", "257 \"/\" is the current directory.");
    ftp.Passive().Expect("NLST", "150 Here comes the listing.").SendData("").Reply("226 Done.");
    ftp.Passive().Expect("STOR a.xml", "150 Ok to send data.").ReceiveData().Reply("226 Transfer complete.");
    ftp.Passive().Expect("STOR b.xml", "553 Nome recusado.");
    ftp.Passive().Expect("STOR c.xml", "150 Ok to send data.").ReceiveData().Hold().Reply("226 Transfer complete.");
    ftp.Passive().Expect("NLST", "150 Here comes the listing.").SendData("a.xml\r\nc.xml\r\n").Reply("226 Done.");
    OpenWindow();
    FillAccount(ftp);
    Click("btbtnConecta");
    Select(LocalList(), {"a.xml", "b.xml", "c.xml"});
    auto* counter = Control<QLabel>("lblArquivos");
    const QTime before = QTime::currentTime().addSecs(-1);
    // The failed file opens no box while the batch runs: one box at its end, the log complete behind it.
    std::vector<std::string> atTheBox;
    notifier.whileErrorReportShows = [&] {
        atTheBox = {LogWithoutTimes().back(), window->OperationRunning() ? "running" : ""};
    };

    Press("btbtnEnvia");
    // The server holds the last file's final reply: the batch stands at its third file.
    ASSERT_TRUE(ProcessEventsUntil([&] { return ftp.Holding() && counter->text() == "3 de 3"; }));
    EXPECT_TRUE(window->OperationRunning());
    ftp.Release();
    WaitForOperationEnd();

    EXPECT_EQ(notifier.entryMessages, Names{});
    EXPECT_EQ(notifier.errorReports,
              Names{"Não foi possível enviar \"b.xml\": o servidor recusou o nome do arquivo.\n\n"
                    "Detalhe: Nome recusado."});
    const std::string refused = "b.xml não enviado para /b.xml: o servidor recusou o nome do arquivo (Nome recusado.)";
    EXPECT_EQ(atTheBox, (Names{"2 Arquivo(s) Enviado(s)", "running"}));
    EXPECT_EQ(LogWithoutTimes(), (Names{"Scripted FTP server ready.", "Conectado...", "a.xml enviado para /a.xml",
                                        refused, "c.xml enviado para /c.xml",
                                        "2 Arquivo(s) Enviado(s)"}));
    const Names lines = Log();
    for (size_t i = 2; i < 5; ++i) {
        ASSERT_TRUE(IsBatchTime(lines[i])) << lines[i];
        const QTime logged = QTime::fromString(QString::fromStdString(lines[i].substr(0, 8)), "HH:mm:ss");
        EXPECT_TRUE(before <= logged && logged <= QTime::currentTime()) << lines[i];
    }
    EXPECT_EQ(counter->text(), "");
    Click("btbtnConecta");
    EXPECT_TRUE(ftp.Finished());
    EXPECT_EQ(ftp.Uploads(), (Names{contentA, contentC}));
}

// Closing asks; "Sim" cancels: a file the server already holds whole can no longer be given up and
// is delivered, no other starts, and the window closes.
TEST_F(ConsoleTest, ClosingDuringABatchFinishesAWholeFileStartsNoOtherAndThenCloses)
{
    dir.Write("local/a.xml", "aaaa");
    dir.Write("local/b.xml", "bbbb");
    dir.Write("local/c.xml", "cccc");
    ScriptedFtpServer ftp;
    ftp.GreetAndLogin().Features();
    ftp.Expect("PWD", "257 \"/\" is the current directory.");
    ftp.Passive().Expect("NLST", "150 Here comes the listing.").SendData("").Reply("226 Done.");
    ftp.Passive().Expect("STOR a.xml", "150 Ok to send data.").ReceiveData().Hold().Reply("226 Transfer complete.");
    ftp.Passive().Expect("NLST", "150 Here comes the listing.").SendData("a.xml\r\n").Reply("226 Done.");
    OpenWindow();
    FillAccount(ftp);
    Click("btbtnConecta");
    Select(LocalList(), {"a.xml", "b.xml", "c.xml"});

    Press("btbtnEnvia");
    // The first file's bytes are in; its final reply is still to come.
    ASSERT_TRUE(ProcessEventsUntil([&] { return ftp.Holding(); }));
    EXPECT_FALSE(window->close());
    EXPECT_EQ(closedSignals, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(notifier.questions.size(), 1u);
    ftp.Release();
    WaitForOperationEnd();

    const Names log = LogWithoutTimes();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "1 Arquivo(s) Enviado(s)");
    EXPECT_EQ(log.back(), "Envio cancelado: 2 arquivo(s) não enviado(s).");
    ASSERT_TRUE(ProcessEventsUntil([&] { return closedSignals == 1; }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(ftp.Finished());
    EXPECT_EQ(ftp.Uploads(), Names{"aaaa"});
    EXPECT_EQ(notifier.errorReports, Names{});
}

TEST_F(SendBatch, NothingStartsOnceTheWindowHasClosed)
{
    SetUpAndConnect();
    Select(LocalList(), {"a.xml"});
    bool ran = false;
    // A tick and a click that are still pending when the window closes.
    QTimer::singleShot(0, window.get(), [&] {
        window->Timer1Timer();
        Press("btbtnEnvia");
        Press("btbtnConecta");
        ran = true;
    });

    EXPECT_TRUE(window->close());
    ASSERT_TRUE(ProcessEventsUntil([&] { return ran; }));

    EXPECT_FALSE(window->OperationRunning());
    EXPECT_EQ(closedSignals, 1);
    EXPECT_EQ(FilesIn(RemoteFile("entrada")), Names{});
    EXPECT_EQ(LastLog(), "Conectado...");
}

TEST_F(ConsoleTest, ALocalNameThatIsNotUtf8IsShownReadablyAndSentWithItsOwnBytes)
{
    // Copied from a Windows share: Latin-1, no valid UTF-8.
    const std::string latin1 = "relat\xf3rio.xml";
    dir.Write("local/" + latin1, "em latin-1");
    dir.Write("local/b.xml", "b");
    ScriptedFtpServer ftp;
    const auto listing = [&ftp](const std::string& names) {
        ftp.Passive().Expect("NLST", "150 Here comes the listing.").SendData(names).Reply("226 Done.");
    };
    const auto store = [&ftp](const std::string& name) {
        ftp.Passive().Expect("STOR /in/" + name, "150 Ok to send data.").ReceiveData().Reply("226 Done.");
    };
    ftp.GreetAndLogin().Features().Expect("CWD /in/", "250 Directory changed.");
    ftp.Expect("PWD", "257 \"/in\" is the current directory.");
    listing("");
    store(latin1);  // selected, no base date
    listing(latin1 + "\r\n");
    store("b.xml");  // every file created today
    store(latin1);
    listing("b.xml\r\n" + latin1 + "\r\n");
    OpenWindow();
    FillAccount(ftp);
    Field("edtCaminhoFTP")->setText(QStringLiteral("/in/"));
    Click("btbtnConecta");
    ASSERT_EQ(Local(), (Names{"b.xml", "relatório.xml"}));

    Select(LocalList(), {"relatório.xml"});
    Click("btbtnEnvia");
    SetBaseDate(DayText(0));
    Click("btbtnEnvia");
    Click("btbtnConecta");

    EXPECT_TRUE(ftp.Finished());
    EXPECT_EQ(ftp.Uploads(), (Names{"em latin-1", "b", "em latin-1"}));
    EXPECT_EQ(LogWithoutTimes(), (Names{"Scripted FTP server ready.", "Conectado...", "relatório.xml enviado para /in/relatório.xml",
                                        "1 Arquivo(s) Enviado(s)", "b.xml enviado para /in/b.xml",
                                        "relatório.xml enviado para /in/relatório.xml",
                                        "2 Arquivo(s) Enviado(s)"}));
    EXPECT_EQ(notifier.entryMessages, Names{});
    EXPECT_EQ(notifier.errorReports, Names{});
}

}  // namespace
