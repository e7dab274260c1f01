// A large upload from the window: its progress in the status bar and the tray's tip, and cancelling
// it with "Cancelar", with Esc, and by closing the window; a slow download cancelled the same ways.

#include "ConsoleTestSupport.h"
#include "app/TrayIcon.h"
#include "delivery/journal/DeliveryJournal.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Far more than loopback's socket buffers hold: the upload is still going out when the server stalls.
constexpr uintmax_t kLargeFile = 64 << 20;
// What the server reads before it stops reading.
constexpr size_t kReadBeforeStall = 1 << 20;

class CancelTest : public ConsoleTest {
protected:
    // A connected window with "grande.bin" and "seguinte.xml" selected, the server's script ready for
    // the first one's upload to stall after kReadBeforeStall bytes and for its abort.
    void StartStallingUpload()
    {
        dir.Write("local/grande.bin", "");
        fs::resize_file(LocalFile("grande.bin"), kLargeFile);
        dir.Write("local/seguinte.xml", "<nfe/>");
        ftp.GreetAndLogin().Features();
        ftp.Expect("PWD", "257 \"/\" is the current directory.");
        Listing("");
        ftp.Passive().Expect("STOR grande.bin", "150 Ok to send data.").ReceiveDataAndStall(kReadBeforeStall);
        ftp.Expect("ABOR", "426 Failure writing network stream.\r\n226 ABOR successful.")
            .Expect("NOOP", "200 NOOP ok.")
            // What the server kept under the final name goes.
            .Expect("DELE grande.bin", "250 Delete operation successful.");
        Listing("");
        OpenWindow();
        FillAccount(ftp);
        Click("btbtnConecta");
        ASSERT_EQ(Look(), kConnectedLook);
        EXPECT_FALSE(CancelButton()->isEnabled()) << "nothing runs: nothing to cancel";
        Select(LocalList(), {"grande.bin", "seguinte.xml"});
        Press("btbtnEnvia");
        ASSERT_TRUE(ProcessEventsUntil([this] { return Stored(); }));
        EXPECT_TRUE(CancelButton()->isEnabled());
    }
    void Listing(const std::string& names)
    {
        ftp.Passive().Expect("NLST", "150 Here comes the listing.").SendData(names).Reply("226 Done.");
    }
    bool Stored() const
    {
        const Names commands = ftp.Commands();
        return !commands.empty() && commands.back() == "STOR grande.bin";
    }
    QPushButton* CancelButton() const { return Control<QPushButton>("btnCancelar"); }
    std::vector<TJournalRow> JournalRows() const { return TDeliveryJournal(TDeliveryJournal::DefaultPath()).Rows(); }

    // The cancelled upload as the server, the journal and the window tell it.
    void ExpectCancelled()
    {
        const Names commands = ftp.Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR seguinte.xml"), 0) << "no further file";
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                [](const std::string& command) { return command.rfind("RN", 0) == 0; }),
                  0);
        const std::vector<TJournalRow> rows = JournalRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].remoteName, "grande.bin");
        EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Interrupted);
        EXPECT_EQ(rows[0].reply, "Envio cancelado pelo operador.");
        const Names log = LogWithoutTimes();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[log.size() - 3], "grande.bin não enviado para /grande.bin: Envio cancelado pelo operador");
        EXPECT_EQ(log[log.size() - 2], "0 Arquivo(s) Enviado(s)");
        EXPECT_EQ(log.back(), "Envio cancelado: 2 arquivo(s) não enviado(s).");
        EXPECT_EQ(notifier.errorReports, Names {});
        EXPECT_EQ(notifier.entryMessages, Names {});
    }

    ScriptedFtpServer ftp;
};

// Esc during a slow upload: ABOR, the part under the final name deleted, no further file, the journal
// row interrupted, and the window idle and answering again.
TEST_F(CancelTest, EscDuringASlowUploadAbortsItAndTheWindowGoesOn)
{
    StartStallingUpload();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(CancelButton()->isEnabled()) << "a cancel under way is not asked for again";
    WaitForOperationEnd();

    ExpectCancelled();
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_FALSE(CancelButton()->isEnabled());
    // Answering again: the next operation runs.
    ftp.Passive().Expect("NLST", "150 Here comes the listing.").SendData("seguinte.xml\r\n").Reply("226 Done.");
    RemoteList()->setFocus();
    QTest::keyClick(window.get(), Qt::Key_F5);
    WaitForOperationEnd();
    EXPECT_EQ(Remote(), Names {"seguinte.xml"});
    Click("btbtnConecta");
    EXPECT_TRUE(ftp.Finished());
}

// Closing during the upload asks: "Não" leaves it going and the window open; "Sim" cancels it and
// the window closes once the batch has ended.
TEST_F(CancelTest, CloseDuringAnUploadAsksWhetherToCancelIt)
{
    StartStallingUpload();

    notifier.agree = false;
    EXPECT_FALSE(window->close());
    ASSERT_EQ(notifier.questions.size(), 1u);
    EXPECT_EQ(notifier.questions[0].rfind("Um envio está em andamento. Cancelar o envio e fechar o Remessor?", 0), 0u);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->OperationRunning());
    EXPECT_TRUE(CancelButton()->isEnabled());

    notifier.agree = true;
    EXPECT_FALSE(window->close()) << "the window closes once the batch has ended";
    ASSERT_TRUE(ProcessEventsUntil([this] { return closedSignals == 1; }));
    EXPECT_FALSE(window->isVisible());
    ExpectCancelled();
    EXPECT_EQ(notifier.questions.size(), 2u);
    EXPECT_TRUE(ftp.Finished());
}

// While the file goes out, the status bar and the tray's tip name it with its percentage; the
// Parts' byte count stays above the bar. "Cancelar" cancels as Esc does, and the progress goes.
TEST_F(CancelTest, ProgressShowsTheFileAndItsPercentageAndCancelarStopsIt)
{
    StartStallingUpload();
    const auto statusBar = [this] { return Control<QLabel>("lblTransferencia")->text().toStdString(); };
    const auto tip = [this] { return window->findChild<TTrayIcon*>()->Tip().toStdString(); };
    const auto byteCount = [this] { return Control<QLabel>("tbytes")->text().toStdString(); };
    // Once bytes have gone: the Parts' byte count above the bar, the rest in the status bar and the tip.
    ASSERT_TRUE(ProcessEventsUntil([&] { return byteCount().find(" bytes transferidos") != std::string::npos; }))
        << byteCount();
    EXPECT_EQ(statusBar().rfind("grande.bin: ", 0), 0u) << statusBar();
    EXPECT_NE(statusBar().find(" de 64,0 MB ("), std::string::npos) << statusBar();
    EXPECT_NE(statusBar().find("%)"), std::string::npos) << statusBar();
    EXPECT_EQ(statusBar().find("grande.bin: 0 bytes"), std::string::npos) << statusBar();
    EXPECT_NE(tip().find("\nEnviando grande.bin: "), std::string::npos) << tip();
    EXPECT_NE(tip().find("% de 64,0 MB"), std::string::npos) << tip();

    Click("btnCancelar");
    ExpectCancelled();
    EXPECT_EQ(statusBar(), "");
    EXPECT_EQ(tip().find("Enviando"), std::string::npos) << tip();
    Click("btbtnConecta");
    EXPECT_TRUE(ftp.Finished());
}

// Esc during a slow download: ABOR, nothing left in the local folder, one log line and no box, and
// the window goes on. Closing during a download asks in a download's words; "Sim" cancels it too.
TEST_F(CancelTest, EscOrClosingDuringASlowDownloadAbandonsIt)
{
    const auto scriptAbandonedRetrieve = [this] {
        ftp.Passive().Expect("RETR grande.bin", "150 Opening BINARY mode data connection.");
        ftp.SendDataAndStall(std::string(kReadBeforeStall, 'b'));
        ftp.Expect("ABOR", "426 Failure writing network stream.\r\n226 ABOR successful.").Expect("NOOP", "200 NOOP ok.");
    };
    const auto retrieving = [this] {
        const Names commands = ftp.Commands();
        return !commands.empty() && commands.back() == "RETR grande.bin";
    };
    ftp.GreetAndLogin().Features();
    ftp.Expect("PWD", "257 \"/\" is the current directory.");
    Listing("grande.bin\r\n");
    scriptAbandonedRetrieve();
    Listing("grande.bin\r\n");
    scriptAbandonedRetrieve();
    OpenWindow();
    FillAccount(ftp);
    Click("btbtnConecta");
    ASSERT_EQ(Look(), kConnectedLook);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    Select(RemoteList(), {"grande.bin"});
    Press("btbtnBaixa");
    ASSERT_TRUE(ProcessEventsUntil(retrieving));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    WaitForOperationEnd();
    EXPECT_FALSE(fs::exists(LocalFile("grande.bin")));
    EXPECT_EQ(LogWithoutTimes().back(), "Download cancelado: \"grande.bin\" não foi baixado.");
    EXPECT_EQ(notifier.errorReports, Names {});
    EXPECT_EQ(Control<QProgressBar>("progress")->value(), 0);
    EXPECT_EQ(Look(), kConnectedLook);
    RemoteList()->setFocus();
    QTest::keyClick(window.get(), Qt::Key_F5);
    WaitForOperationEnd();
    EXPECT_EQ(Remote(), Names {"grande.bin"});

    Select(RemoteList(), {"grande.bin"});
    Press("btbtnBaixa");
    ASSERT_TRUE(ProcessEventsUntil(retrieving));
    notifier.agree = true;
    EXPECT_FALSE(window->close()) << "the window closes once the download has ended";
    ASSERT_TRUE(ProcessEventsUntil([this] { return closedSignals == 1; }));
    ASSERT_EQ(notifier.questions.size(), 1u);
    EXPECT_EQ(notifier.questions[0].rfind("Um download está em andamento. Cancelar o download e fechar o Remessor?", 0),
              0u);
    EXPECT_FALSE(fs::exists(LocalFile("grande.bin")));
    EXPECT_EQ(notifier.errorReports, Names {});
    EXPECT_TRUE(ftp.Finished());
}

}  // namespace
