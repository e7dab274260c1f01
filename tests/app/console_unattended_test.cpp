// The window over the delivery core: what a batch leaves in the journal, what the options do on
// the wire, and how ticks and batches end when the server fails.

#include "ConsoleTestSupport.h"
#include "common/Sha256.h"
#include "delivery/journal/DeliveryJournal.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Hashes the expected bytes apart from the journal, so that the recorded value is checked against
// the content and not against itself.
std::string Sha256Of(const std::string& bytes)
{
    TSha256 digest;
    digest.Add(bytes.data(), bytes.size());
    return digest.HexDigest();
}

// Queues one complete name listing and returns the same server for further steps. After a batch it
// is used without PWD, since the window refreshes the list without asking for the directory again.
ScriptedFtpServer& Listing(ScriptedFtpServer& ftp, const std::string& names)
{
    return ftp.Passive().Expect("NLST", "150 Here comes the listing.").SendData(names).Reply("226 Done.");
}

// Adds the journal's view to the console fixture. JournalRows opens a journal of its own on each
// call, so a test sees what reached the file and not what the window holds in memory.
class WindowDelivery : public ConsoleTest {
protected:
    // The journal the window writes, as any other reader sees it.
    std::vector<TJournalRow> JournalRows() const { return TDeliveryJournal(TDeliveryJournal::DefaultPath()).Rows(); }
    // Needs StartServer first, as it reads the port from the running server. Tests with a scripted
    // server build the same host:port text themselves.
    std::string Server() const { return "127.0.0.1:" + std::to_string(server->Port()); }
    // The text is the whole settings file, so an empty string drops the options set before. The
    // tests write it before OpenWindow.
    void WriteSettings(const std::string& content) const { dir.Write("ConfigFTP.ini", content); }
};

TEST_F(WindowDelivery, BatchIsRecordedInTheJournalWithTheHashOfWhatWasSent)
{
    const std::string content = BinaryContent(70000, 4);
    dir.Write("local/a.xml", content);
    dir.Write("local/b.xml", "b");
    fs::create_directories(RemoteFile("entrada"));
    StartServer();
    OpenWindow();
    // The trailing slash must not be doubled: the journal is expected to hold /entrada/a.xml.
    Connect("/entrada/");
    Select(LocalList(), {"a.xml"});

    Click("btbtnEnvia");

    ASSERT_EQ(TempDir::Read(RemoteFile("entrada/a.xml")), content);
    const std::vector<TJournalRow> rows = JournalRows();
    ASSERT_EQ(rows.size(), 1u);
    // Pins the default path inside the test's own directory, which is also what lets JournalRows
    // find the file the window wrote.
    EXPECT_EQ(TDeliveryJournal::DefaultPath(), dir.File("data/remessor/entregas.sqlite"));
    EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Delivered);
    EXPECT_EQ(rows[0].server, Server());
    EXPECT_EQ(rows[0].user, "remessor");
    EXPECT_EQ(rows[0].remoteName, "/entrada/a.xml");
    EXPECT_EQ(rows[0].localPath, LocalFile("a.xml"));
    EXPECT_EQ(rows[0].size, 70000);
    EXPECT_EQ(rows[0].sha256, Sha256Of(content));
    EXPECT_EQ(notifier.errorReports, Names{});
}

TEST_F(WindowDelivery, OptionsFromTheSettingsFileSendOnlyWhatChangedUnderATemporaryName)
{
    WriteSettings("[ENVIO]\r\nsomente_novos=S\r\nnome_temporario=S\r\n");
    dir.Write("local/a.xml", "primeira");
    dir.Write("local/b.xml", "b");
    StartServer();
    OpenWindow();
    Connect();
    Select(LocalList(), {"a.xml", "b.xml"});

    Click("btbtnEnvia");
    EXPECT_EQ(LastLog(), "2 Arquivo(s) Enviado(s)");
    // Nothing changed since the first send, so both files are left out and the batch has only that
    // to log.
    Click("btbtnEnvia");
    EXPECT_EQ(LastLog(), "Fora deste envio: 2 já entregues.");
    // The new text differs in length as well, 19 bytes against 8, so the change does not hang on
    // the file's time alone.
    dir.Write("local/a.xml", "segunda, mais longa");
    Click("btbtnEnvia");
    EXPECT_EQ(LastLog(), "Fora deste envio: 1 já entregue.");

    EXPECT_EQ(TempDir::Read(RemoteFile("a.xml")), "segunda, mais longa");
    EXPECT_EQ(TempDir::Read(RemoteFile("b.xml")), "b");
    // No temporary name stays behind, and the remote list shows none.
    EXPECT_FALSE(fs::exists(RemoteFile(".a.xml.part")));
    EXPECT_EQ(SortedRemote(), (Names{"a.xml", "b.xml"}));
    // Two rows from the first batch, none from the second and one from the third: a file left out
    // leaves no row.
    EXPECT_EQ(JournalRows().size(), 3u);
    EXPECT_EQ(notifier.entryMessages, Names{});
    EXPECT_EQ(notifier.errorReports, Names{});
}

// Without a base date, a tick with "somente novos" takes every file of the list, selected or not:
// one that arrives goes with the next interval, and the journal keeps the others from going again.
TEST_F(WindowDelivery, ATickWithoutABaseDateAndWithSomenteNovosDeliversAFileThatArrived)
{
    WriteSettings("[ENVIO]\r\nsomente_novos=S\r\n");
    dir.Write("local/1001-nfe.xml", "primeira");
    StartServer();
    OpenWindow();
    FillAccount(*server);
    // One tick both connects and sends. The second finds the file already delivered, which the row
    // count at the end confirms.
    Tick();
    Tick();
    ASSERT_EQ(TempDir::Read(RemoteFile("1001-nfe.xml")), "primeira");

    dir.Write("local/1002-nfe.xml", "segunda");
    // The tick works from the window's list, so the test waits until the new file shows there.
    ASSERT_TRUE(ProcessEventsUntil([this] { return Local().size() == 2; }));
    // With nothing selected, a delivery can only come from the rule that takes the whole list.
    LocalList()->clearSelection();
    Tick();

    EXPECT_EQ(TempDir::Read(RemoteFile("1002-nfe.xml")), "segunda");
    const Names log = LogWithoutTimes();
    ASSERT_GE(log.size(), 3u);
    // The size check above keeps end() - 3 inside the log. The summary counts one file sent and
    // one left out, 1001-nfe.xml.
    EXPECT_EQ(Names(log.end() - 3, log.end()), (Names{"1002-nfe.xml enviado para /1002-nfe.xml",
                                                      "1 Arquivo(s) Enviado(s)", "Fora deste envio: 1 já entregue."}));
    // Three ticks, two rows: each file was attempted once.
    EXPECT_EQ(JournalRows().size(), 2u);
    EXPECT_EQ(notifier.notifications, Names{});
    EXPECT_EQ(notifier.errorReports, Names{});
}

TEST_F(WindowDelivery, TicksAgainstAFailingServerOpenNoBoxAndRaiseOneNotificationEach)
{
    dir.Write("local/a.xml", "aaaa");
    dir.Write("local/b.xml", "bbbb");
    // Held by pointer so that the server can be destroyed between ticks, which frees its port and
    // makes the last connect be refused.
    auto ftp = std::make_unique<ScriptedFtpServer>();
    ftp->GreetAndLogin().Features();
    Listing(ftp->Expect("PWD", "257 \"/\" is the current directory."), "");
    // The refusal comes in place of the 150, so no data is received for a.xml. It concerns that
    // file alone, and the batch goes on to b.xml.
    ftp->Passive().Expect("STOR a.xml", "553 Nome recusado.");
    ftp->Passive().Expect("STOR b.xml", "150 Ok to send data.").ReceiveData().Reply("226 Transfer complete.");
    Listing(*ftp, "b.xml\r\n");
    // Then the server goes: the connection first, and nothing listens any more.
    ftp->CloseControl();
    OpenWindow();
    FillAccount(*ftp);
    // Copied now because the expected messages still need the port after the server is gone.
    const std::string port = std::to_string(ftp->Port());
    Select(LocalList(), {"a.xml", "b.xml"});
    // Counts the operations that end with a modal box on view. The notifier would not show a box
    // opened by other means.
    int boxes = 0;
    QObject::connect(window.get(), &TF_FTP::OperationEnded, [&boxes] { boxes += QApplication::activeModalWidget() ? 1 : 0; });

    Tick();  // connects, then a file refused, the other sent
    EXPECT_EQ(notifier.notifications,
              Names{"Envio automático: 1 arquivo(s) não enviado(s). Primeiro motivo: Não foi possível enviar "
                    "\"a.xml\": o servidor recusou o nome do arquivo"});
    EXPECT_EQ(LogWithoutTimes(), (Names{"Scripted FTP server ready.", "Conectado...",
                                        "a.xml não enviado para /a.xml: o servidor recusou o nome do arquivo (Nome recusado.)",
                                        "b.xml enviado para /b.xml", "1 Arquivo(s) Enviado(s)"}));
    // Checked before the reset, while the script can still be asked.
    ASSERT_TRUE(ftp->Finished());
    ftp.reset();

    Tick();  // the connection is gone: the batch ends at its first file
    ASSERT_EQ(notifier.notifications.size(), 2u);
    // Both files count as not sent although only a.xml was tried; its reason stands for the batch.
    EXPECT_EQ(notifier.notifications[1],
              "Envio automático: 2 arquivo(s) não enviado(s). Primeiro motivo: Não foi possível enviar \"a.xml\": "
              "o servidor encerrou a conexão");
    EXPECT_EQ(Look(), kDisconnectedLook);
    Tick();  // and nothing answers
    ASSERT_EQ(notifier.notifications.size(), 3u);
    EXPECT_EQ(notifier.notifications[2],
              "Envio automático falhou: Não foi possível conectar a 127.0.0.1:" + port + ": conexão recusada");

    EXPECT_EQ(notifier.entryMessages, Names{});
    EXPECT_EQ(notifier.errorReports, Names{});
    EXPECT_EQ(boxes, 0);
    // Each file's attempt is in the journal, failures with the server's reason.
    const std::vector<TJournalRow> rows = JournalRows();
    // Two attempts in the first tick, one in the second and none in the third, which never got
    // past connecting. Rows come newest first, so rows[2] is the refused a.xml and rows[0] the
    // attempt on the lost connection.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].outcome, TAttemptOutcome::Failed);
    // The journal keeps the reply's line end, which the log line leaves out.
    EXPECT_EQ(rows[2].reply, "Nome recusado.\r\n");
    EXPECT_EQ(rows[1].outcome, TAttemptOutcome::Delivered);
    EXPECT_EQ(rows[1].server, "127.0.0.1:" + port);
    EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Failed);
    // The attempt on the lost connection is recorded under the bare name, without the leading
    // slash the log gives in the first tick.
    EXPECT_EQ(rows[0].remoteName, "a.xml");
}

TEST_F(WindowDelivery, ConnectionLostInTheMiddleOfABatchGivesOneMessageAndTheDisconnectedLook)
{
    dir.Write("local/a.xml", "aaaa");
    dir.Write("local/b.xml", "bbbb");
    dir.Write("local/c.xml", "cccc");
    ScriptedFtpServer ftp;
    ftp.GreetAndLogin().Features();
    Listing(ftp.Expect("PWD", "257 \"/\" is the current directory."), "");
    ftp.Passive().Expect("STOR a.xml", "150 Ok to send data.").ReceiveData().Reply("226 Transfer complete.");
    // The data of b.xml arrives whole, but the connection closes in place of the final reply, so
    // the upload cannot count as delivered.
    ftp.Passive().Expect("STOR b.xml", "150 Ok to send data.").ReceiveData().CloseControl();
    OpenWindow();
    FillAccount(ftp);
    Click("btbtnConecta");
    Select(LocalList(), {"a.xml", "b.xml", "c.xml"});

    Click("btbtnEnvia");

    EXPECT_EQ(notifier.entryMessages, Names{});
    // The two files not sent are b.xml, which failed, and c.xml, which was never tried. One box
    // covers both.
    EXPECT_EQ(notifier.errorReports,
              Names{"Sem conexão com o servidor (o servidor encerrou a conexão): 2 arquivo(s) não enviado(s).\n\n"
                    "Detalhe: Connection Closed Gracefully."});
    EXPECT_EQ(Look(), kDisconnectedLook);
    // Losing the connection also empties the remote list, though a.xml did arrive.
    EXPECT_EQ(Remote(), Names{});
    // Each file that was tried has its line; c.xml appears only in the closing count.
    EXPECT_EQ(LogWithoutTimes(), (Names{"Scripted FTP server ready.", "Conectado...", "a.xml enviado para /a.xml",
                                        "b.xml não enviado para /b.xml: o servidor encerrou a conexão (Connection Closed Gracefully.)",
                                        "1 Arquivo(s) Enviado(s)",
                                        "Sem conexão com o servidor (o servidor encerrou a conexão): 2 arquivo(s) não "
                                        "enviado(s)."}));
    EXPECT_TRUE(ftp.Finished());
    EXPECT_EQ(ftp.Uploads(), (Names{"aaaa", "bbbb"}));
    EXPECT_EQ(notifier.notifications, Names{});
}

// A journal that cannot be opened is said plainly; files go out unrecorded, except where only
// the journal can tell what is new: then nothing goes, and nothing is lost either way.
TEST_F(WindowDelivery, JournalThatCannotBeOpenedIsToldAndTheNextBatchOpensIt)
{
    dir.Write("blocked", "a file where the journal's folder would go");
    // The data home now names a regular file, so making the journal's folder below it fails with
    // "Not a directory". It stays in force to the end of the test, so JournalRows looks there too.
    ScopedDataHome blocked(dir.File("blocked"));
    const std::string original = "mkdir " + dir.File("blocked/remessor") + ": Not a directory";
    const struct {
        const char* settings;
        bool sent;
        std::string report;
        std::string lastLog;
    } cases[] = {
        {"", true,
         "Registro de entregas indisponível (não é uma pasta): os arquivos foram enviados sem registro.\n\nDetalhe: " +
             original + ".",
         "Registro de entregas indisponível (não é uma pasta): os arquivos foram enviados sem registro."},
        {"[ENVIO]\r\nsomente_novos=S\r\n", false,
         "Não foi possível enviar os arquivos: Registro de entregas indisponível (não é uma pasta (" + original +
             ")): sem ele não se sabe o que é novo, e nada foi enviado.",
         "Conectado..."},
    };
    dir.Write("local/a.xml", "a");
    StartServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // Notifier and server outlive the cases, so reports and the uploaded file are cleared.
        // Otherwise the a.xml sent by the first case would make the second look as if it had sent.
        notifier.errorReports.clear();
        fs::remove(RemoteFile("a.xml"));
        WriteSettings(c.settings);
        OpenWindow();
        Connect();
        Select(LocalList(), {"a.xml"});

        Click("btbtnEnvia");

        EXPECT_EQ(fs::exists(RemoteFile("a.xml")), c.sent);
        EXPECT_EQ(notifier.errorReports, Names{c.report});
        // The refused batch writes nothing to the log, so the line from connecting is still the
        // last one.
        EXPECT_EQ(LogWithoutTimes().back(), c.lastLog);
        Click("btbtnConecta");
        // The window goes before the next case, so that a new one reads the new settings.
        window.reset();
    }

    // Once the folder can be made, the next batch records again, without a restart.
    notifier.errorReports.clear();
    WriteSettings("");
    OpenWindow();
    Connect();
    Select(LocalList(), {"a.xml"});
    Click("btbtnEnvia");
    // The folder is still blocked here, so this batch is sent unrecorded and reported once.
    EXPECT_EQ(notifier.errorReports.size(), 1u);
    // Removing the file frees the path, and the journal's folder can then be made there by the
    // same window.
    fs::remove(dir.File("blocked"));
    Click("btbtnEnvia");
    EXPECT_EQ(notifier.errorReports.size(), 1u);
    // Only the second batch is recorded; the earlier delivery is not added afterwards.
    ASSERT_EQ(JournalRows().size(), 1u);
    EXPECT_EQ(JournalRows()[0].outcome, TAttemptOutcome::Delivered);
}

// A journal made of garbage is set aside with one message, in the log and beside the tray, and the
// batch goes out recorded in a new one. A delivery that the journal then cannot take (a trigger
// refuses it, as a full disk would) is said in the log to be sent but not recorded.
TEST_F(WindowDelivery, DamagedJournalIsSetAsideAndAnUnrecordedDeliveryIsStillSent)
{
    fs::create_directories(dir.File("data/remessor"));
    // Ten thousand letters do not begin with SQLite's header, so the library answers "file is not
    // a database", the reason quoted in the message.
    dir.Write("data/remessor/entregas.sqlite", std::string(10000, 'x'));
    dir.Write("local/a.xml", "a");
    StartServer();
    OpenWindow();
    Connect();
    Select(LocalList(), {"a.xml"});

    Click("btbtnEnvia");

    EXPECT_EQ(TempDir::Read(RemoteFile("a.xml")), "a");
    std::vector<std::string> aside;
    // The end of the new name is not fixed, so the test looks for the prefix and takes the full
    // path from the folder for the expected message.
    for (const auto& entry : fs::directory_iterator(dir.File("data/remessor")))
        if (entry.path().filename().string().rfind("entregas.danificado-", 0) == 0)
            aside.push_back(entry.path().string());
    ASSERT_EQ(aside.size(), 1u);
    const std::string message = "O registro de entregas estava danificado (file is not a database) e foi guardado "
                                "como " + aside[0] + "; um registro novo foi iniciado. Com a opção somente novos, os "
                                "arquivos registrados apenas no antigo podem ser enviados mais uma vez.";
    EXPECT_EQ(notifier.notifications, Names{message});
    EXPECT_EQ(notifier.errorReports, Names{});
    const Names log = LogWithoutTimes();
    EXPECT_EQ(std::count(log.begin(), log.end(), message), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.xml enviado para /a.xml"), 1);
    ASSERT_EQ(JournalRows().size(), 1u);
    EXPECT_EQ(JournalRows()[0].outcome, TAttemptOutcome::Delivered);

    {
        sqlite3* raw = nullptr;
        // A second connection plants the trigger in the file the window is using. It is closed
        // before the result is checked, so a failed check leaves no handle open.
        ASSERT_EQ(sqlite3_open(TDeliveryJournal::DefaultPath().c_str(), &raw), SQLITE_OK);
        // Only the update to 'delivered' is refused, so the attempt can still be entered before
        // the transfer. ABORT undoes that statement and hands back its text, which the log line
        // below must quote.
        const int created = sqlite3_exec(raw,
                                         "CREATE TRIGGER refuse BEFORE UPDATE ON attempts WHEN NEW.outcome = "
                                         "'delivered' BEGIN SELECT RAISE(ABORT, 'disco cheio'); END",
                                         nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        ASSERT_EQ(created, SQLITE_OK);
    }
    dir.Write("local/a.xml", "a2");
    Click("btbtnEnvia");

    EXPECT_EQ(TempDir::Read(RemoteFile("a.xml")), "a2");
    EXPECT_EQ(notifier.errorReports, Names{});
    // The one notification is still that of the damaged journal: an unrecorded delivery is told in
    // the log alone.
    EXPECT_EQ(notifier.notifications.size(), 1u);
    const Names after = LogWithoutTimes();
    // The file's line comes just before the summary, which still counts the file as sent.
    EXPECT_EQ(after[after.size() - 2],
              "a.xml enviado para /a.xml, mas não registrado: erro no banco de dados do registro de entregas (" +
                  TDeliveryJournal::DefaultPath() + ": disco cheio)");
    EXPECT_EQ(after.back(), "1 Arquivo(s) Enviado(s)");
}

}  // namespace
