// "Opções de entrega" and "Histórico de entregas", worked with the keyboard as an operator would.

#include "ConsoleTestSupport.h"
#include "app/HistoryWindow.h"
#include "app/OptionsDialog.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/journal/JournalCsv.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>

#include <sstream>

namespace {

using Names = std::vector<std::string>;

// Adds to the console fixture the steps the tests share: opening a dialog from the main window,
// reading its controls by object name, and sending keys to whatever has the focus. The tests
// reopen the window against the same folder, so what one start saves in ConfigFTP.ini the next
// start reads back.
class DeliveryDialogs : public ConsoleTest {
protected:
    // Opens the options from the window's button and waits until the dialog takes the keyboard.
    TDeliveryOptionsDialog* OpenOptions() const
    {
        // The lookup comes straight after the click, so the dialog must open without blocking the
        // click. If none is found, the check below records a failure but null still goes back,
        // which is why callers assert on the result before using it.
        Control<QPushButton>("btnOpcoes")->click();
        auto* dialog = window->findChild<TDeliveryOptionsDialog*>();
        EXPECT_TRUE(dialog && Active(dialog));
        return dialog;
    }
    static bool Active(QWidget* window)
    {
        // Activation is asynchronous, and until it happens QApplication has no focused control in
        // this window. Keys sent too early would miss their field, so the result of the wait
        // counts: false means it ran out.
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }
    // What the options dialog shows: "somente_novos estavel_segundos nome_temporario".
    static std::string Shown(const TDeliveryOptionsDialog& dialog)
    {
        // The three values go into one string so that a single comparison covers them and a
        // failure prints them together: 45 seconds with both boxes ticked reads "S 45 S".
        return std::string(FindControl<QCheckBox>(dialog, "chckbxSomenteNovos")->isChecked() ? "S " : "N ") +
               std::to_string(FindControl<QSpinBox>(dialog, "spnEstavelSegundos")->value()) +
               (FindControl<QCheckBox>(dialog, "chckbxNomeTemporario")->isChecked() ? " S" : " N");
    }
    // Reads the file on disk rather than any control, so it tells what was saved. The tests ask
    // after closing the window.
    std::string Stored(const char* key) const { return ReadSetting(dir.File("ConfigFTP.ini"), "ENVIO", key); }
    // Presses a key in the focused control of the active window, as the keyboard would.
    static void Key(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The focused control is application-wide and may be null or belong to another window, in
        // which case the key goes to the window itself. It is looked up at every call, so a key
        // that follows a mnemonic lands in the field the mnemonic reached.
        QWidget* target = QApplication::focusWidget() && window->isAncestorOf(QApplication::focusWidget())
                              ? QApplication::focusWidget()
                              : window;
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }
};

TEST_F(DeliveryDialogs, SettingsFileValuesShowInTheOptions)
{
    // Only a capital S ticks a box: "s" and "sim" leave it clear. For the seconds, "abc" and -5
    // become 0, and 2.9 is cut to 2 rather than rounded to 3.
    const struct {
        const char* envio;
        const char* shown;
    } cases[] = {
        {"", "N 0 N"},  // a file of the previous version
        {"somente_novos=S\r\nestavel_segundos=45\r\nnome_temporario=S\r\n", "S 45 S"},
        {"somente_novos=s\r\nestavel_segundos=abc\r\nnome_temporario=sim\r\n", "N 0 N"},
        {"estavel_segundos=2.9\r\n", "N 2 N"},
        {"estavel_segundos=-5\r\n", "N 0 N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.envio);
        // The file is in place before the window opens, so this start finds the values of this
        // row.
        dir.Write("ConfigFTP.ini", std::string("[ENVIO]\r\n") + c.envio);
        OpenWindow();
        TDeliveryOptionsDialog* dialog = OpenOptions();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Shown(*dialog), c.shown);
        dialog->reject();
        // The dialog is a child of the window and goes with it, so its pointer must not be used
        // past this line. The next round looks up a new one.
        window.reset();
    }
}

TEST_F(DeliveryDialogs, OptionsRoundTripThroughTheSettingsFileByKeyboard)
{
    OpenWindow();
    TDeliveryOptionsDialog* dialog = OpenOptions();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Opções de entrega");
    EXPECT_EQ(Shown(*dialog), "N 0 N");

    // Mnemonics reach each option; the hint of the focused one shows in the dialog's status bar.
    Key(dialog, Qt::Key_N, Qt::AltModifier);
    // Alt+E moves the focus to the number field; the keys that follow depend on it.
    Key(dialog, Qt::Key_E, Qt::AltModifier);
    auto* seconds = FindControl<QSpinBox>(*dialog, "spnEstavelSegundos");
    EXPECT_TRUE(seconds->hasFocus());
    EXPECT_EQ(FindControl<QStatusBar>(*dialog, "StatusBar1")->currentMessage(), seconds->statusTip());
    // Selects the number already there, so that the typed 45 replaces the 0 instead of being added
    // beside it.
    Key(dialog, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "45");
    Key(dialog, Qt::Key_T, Qt::AltModifier);
    // A mnemonic clicks its check box the way a mouse click does, a moment later.
    EXPECT_TRUE(ProcessEventsUntil([dialog] { return Shown(*dialog) == "S 45 S"; })) << Shown(*dialog);
    // Enter confirms.
    Key(dialog, Qt::Key_Return);
    // Confirming hides the dialog but does not destroy it at once, so its result can still be
    // read.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // The settings are read from the file once the window has closed.
    ASSERT_TRUE(window->close());
    EXPECT_EQ(Stored("somente_novos"), "S");
    EXPECT_EQ(Stored("estavel_segundos"), "45");
    EXPECT_EQ(Stored("nome_temporario"), "S");

    // The next start shows them; from the tray menu too, and Escape changes nothing.
    OpenWindow();
    FindControl<QAction>(*window, "OpcoesEntrega1")->trigger();
    // Looked up again, because the earlier pointer belongs to the window of the first start.
    dialog = window->findChild<TDeliveryOptionsDialog*>();
    ASSERT_TRUE(dialog && Active(dialog));
    EXPECT_EQ(Shown(*dialog), "S 45 S");
    // Unticks the box, so that Escape has a change to discard. The stored value must still be S
    // afterwards.
    Key(dialog, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(ProcessEventsUntil([dialog] { return Shown(*dialog) == "N 45 S"; })) << Shown(*dialog);
    Key(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    ASSERT_TRUE(window->close());
    EXPECT_EQ(Stored("somente_novos"), "S");
    EXPECT_EQ(notifier.errorReports, Names{});
}

TEST_F(DeliveryDialogs, TlsModeAndPinRoundTripThroughTheSettingsFile)
{
    // Reads the caption the operator sees, not the index, so reordering the choices does not
    // disturb these comparisons.
    const auto mode = [](const TDeliveryOptionsDialog& dialog) {
        return FindControl<QComboBox>(dialog, "cmbTls")->currentText().toStdString();
    };
    // S makes TLS mandatory, A uses it when offered, and an unknown letter such as x falls back to
    // plain FTP.
    const struct {
        const char* login;
        const char* shown;
    } cases[] = {
        {"", "Sem TLS (FTP comum)"},  // a file of the previous version
        {"tls=x\r\n", "Sem TLS (FTP comum)"},
        {"tls=A\r\n", "TLS quando o servidor oferecer"},
        {"tls=S\r\n", "TLS obrigatório"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        dir.Write("ConfigFTP.ini", std::string("[LOGIN]\r\n") + c.login);
        OpenWindow();
        TDeliveryOptionsDialog* dialog = OpenOptions();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(mode(*dialog), c.shown);
        // With no certificate kept there is nothing to forget, so the button is off.
        EXPECT_EQ(FindControl<QLabel>(*dialog, "lblCertificado")->text(), "nenhum");
        EXPECT_FALSE(FindControl<QPushButton>(*dialog, "btnEsquecer")->isEnabled());
        dialog->reject();
        window.reset();
    }

    // Eight different pairs and then 24 times ":5A" make 32 pairs, 95 characters in all. The label
    // shows the first eight pairs and "...", so those are the ones spelled out.
    std::string pin = "74:C7:32:10:AB:CD:EF:01";
    for (int pair = 8; pair < 32; ++pair)
        pin += ":5A";
    dir.Write("ConfigFTP.ini", "[LOGIN]\r\ntls=A\r\ncertificado=" + pin + "\r\n");
    OpenWindow();
    TDeliveryOptionsDialog* dialog = OpenOptions();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FindControl<QLabel>(*dialog, "lblCertificado")->text(), "74:C7:32:10:AB:CD:EF:01...");
    Key(dialog, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(FindControl<QComboBox>(*dialog, "cmbTls")->hasFocus());
    // One step down from "when offered", which the file's tls=A selected, is the mandatory mode.
    Key(dialog, Qt::Key_Down);
    EXPECT_EQ(mode(*dialog), "TLS obrigatório");
    Key(dialog, Qt::Key_Q, Qt::AltModifier);
    EXPECT_TRUE(ProcessEventsUntil(
        [dialog] { return FindControl<QLabel>(*dialog, "lblCertificado")->text() == "nenhum"; }));
    Key(dialog, Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_TRUE(window->close());
    EXPECT_EQ(ReadSetting(dir.File("ConfigFTP.ini"), "LOGIN", "tls"), "S");
    EXPECT_EQ(ReadSetting(dir.File("ConfigFTP.ini"), "LOGIN", "certificado"), "");

    // Escape changes nothing.
    OpenWindow();
    dialog = OpenOptions();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(mode(*dialog), "TLS obrigatório");
    // The mandatory mode comes after another choice in the list, so index 0 is a real change for
    // Escape to discard.
    FindControl<QComboBox>(*dialog, "cmbTls")->setCurrentIndex(0);
    Key(dialog, Qt::Key_Escape);
    ASSERT_TRUE(window->close());
    EXPECT_EQ(ReadSetting(dir.File("ConfigFTP.ini"), "LOGIN", "tls"), "S");
    EXPECT_EQ(notifier.errorReports, Names{});
}

// The dialog's SSH part on its own: the protocol, the key file from the chooser, the kept host key
// forgotten, read from ConfigFTP.ini and written back to it. TLS is FTP's and the key SFTP's: each is
// off under the other protocol.
TEST_F(DeliveryDialogs, ProtocolKeyFileAndHostKeyRoundTripThroughTheSettingsFile)
{
    const std::string path = dir.Write("ConfigFTP.ini", "[LOGIN]\r\nftp=servidor\r\ntls=S\r\n");
    // Both helpers work on the same file through callbacks, and each read goes back to the disk. A
    // value therefore survives only if it was written under the key it is read from.
    const auto read = [&] {
        return ReadDeliveryProfile(
            [&](const std::string& section, const std::string& key) { return ReadSetting(path, section, key); });
    };
    const auto write = [&](const TDeliveryProfile& profile) {
        WriteDeliveryProfile(profile, [&](const std::string& section, const std::string& key,
                                          const std::string& value) { WriteSetting(path, section, key, value); });
    };
    TDeliveryProfile profile = read();
    {
        // This dialog is never shown and has no main window, so it is driven by calls instead of
        // keys. The block ends its life before the profile is written.
        TDeliveryOptionsDialog dialog({}, TServerTrust(profile.tlsMode, profile.certificatePin), TSshLogin::Of(profile));
        auto* protocol = FindControl<QComboBox>(dialog, "cmbProtocolo");
        EXPECT_EQ(protocol->currentText(), "FTP") << "a file without the key";
        EXPECT_TRUE(FindControl<QComboBox>(dialog, "cmbTls")->isEnabled());
        EXPECT_FALSE(FindControl<QLineEdit>(dialog, "edtChavePrivada")->isEnabled());
        EXPECT_FALSE(FindControl<QPushButton>(dialog, "btnEscolherChave")->isEnabled());
        EXPECT_EQ(FindControl<QLabel>(dialog, "lblChaveServidor")->text(), "nenhuma");

        // Index 1 is SFTP. The fields must switch between enabled and disabled at once, without
        // confirming the dialog.
        protocol->setCurrentIndex(1);
        EXPECT_FALSE(FindControl<QComboBox>(dialog, "cmbTls")->isEnabled());
        QString offered;
        // Takes the place of the file dialog. It receives the path already in the field, and the
        // path it returns becomes the field's text.
        dialog.SetKeyFileChooser([&](QWidget*, const QString& current) {
            offered = current;
            return QStringLiteral("/chaves/id_ed25519");
        });
        // A click on a disabled button does nothing, so the chosen path arriving also shows that
        // SFTP enabled this button.
        FindControl<QPushButton>(dialog, "btnEscolherChave")->click();
        EXPECT_EQ(offered, "");
        EXPECT_EQ(FindControl<QLineEdit>(dialog, "edtChavePrivada")->text(), "/chaves/id_ed25519");
        dialog.Ssh().ApplyTo(profile);
    }
    // Set after ApplyTo, which copies the dialog's own host key into the profile. The dialog had
    // none, so the other order would lose this one.
    profile.hostKeyPin = "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s";  // as "Confiar sempre" keeps it
    write(profile);
    EXPECT_EQ(ReadSetting(path, "LOGIN", "protocolo"), "SFTP");
    EXPECT_EQ(ReadSetting(path, "LOGIN", "tls"), "S") << "kept for FTP, not used by SFTP";

    profile = read();
    EXPECT_EQ(TSshLogin::Of(profile), (TSshLogin {TDeliveryProtocol::Sftp, "/chaves/id_ed25519",
                                                  "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s", ""}));
    {
        TDeliveryOptionsDialog dialog({}, TServerTrust(profile.tlsMode, profile.certificatePin), TSshLogin::Of(profile));
        EXPECT_EQ(FindControl<QComboBox>(dialog, "cmbProtocolo")->currentText(), "SFTP (SSH)");
        EXPECT_EQ(FindControl<QLabel>(dialog, "lblChaveServidor")->text(),
                  "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s");
        auto* forget = FindControl<QPushButton>(dialog, "btnEsquecerChave");
        ASSERT_TRUE(forget->isEnabled());
        // Forgetting changes the dialog alone; the file follows only through ApplyTo and the write
        // below.
        forget->click();
        EXPECT_EQ(FindControl<QLabel>(dialog, "lblChaveServidor")->text(), "nenhuma");
        EXPECT_FALSE(forget->isEnabled());
        // A chooser closed without a file keeps the one there.
        dialog.SetKeyFileChooser([](QWidget*, const QString&) { return QString(); });
        FindControl<QPushButton>(dialog, "btnEscolherChave")->click();
        dialog.Ssh().ApplyTo(profile);
    }
    write(profile);
    EXPECT_EQ(TSshLogin::Of(read()), (TSshLogin {TDeliveryProtocol::Sftp, "/chaves/id_ed25519", "", ""}));
}

TEST_F(DeliveryDialogs, HistoryShowsFiltersAndExportsWhatTheJournalHolds)
{
    // Three attempts: one delivered, one refused, one under way in another deliverer.
    TDeliveryJournal journal(TDeliveryJournal::DefaultPath());
    // Starts an attempt and returns the id that Finish needs. An attempt that is never finished
    // stays under way.
    const auto attempt = [&journal](const std::string& name, int64_t size) {
        int64_t id = 0;
        journal.Begin({"ftp.exemplo.com.br:21", "remessa", "/notas/" + name}, "/dados/" + name, {size, 1}, false, id);
        return id;
    };
    journal.Finish(attempt("1001-nfe.xml", 1234567), true, "", std::string(64, 'a'));
    // The reply ends with a line break, which the table must not show: the cell is compared with
    // "Nome recusado." alone.
    journal.Finish(attempt("1002-nfe.xml", 20), false, "Nome recusado.\r\n", "");
    attempt("1003-nfe.xml", 5);
    std::string exported = dir.File("entregas.csv");
    // The path is captured by reference and read at each export, so assigning another one later
    // redirects the next export.
    chooseExportFile = [&](QWidget*) { return QString::fromStdString(exported); };
    OpenWindow();

    Control<QPushButton>("btnHistorico")->click();
    auto* history = window->findChild<THistoryWindow*>();
    ASSERT_TRUE(history && Active(history));
    EXPECT_EQ(history->windowTitle(), "Histórico de entregas");
    auto* table = FindControl<QTableWidget>(*history, "tblEntregas");
    // Reads the cells from top to bottom at the moment of the call, so the same helper serves
    // before and after each filter.
    const auto column = [table](int index) {
        Names cells;
        for (int row = 0; row < table->rowCount(); ++row)
            cells.push_back(table->item(row, index)->text().toStdString());
        return cells;
    };
    // Newest first, the outcome in words.
    EXPECT_EQ(column(2), (Names{"/notas/1003-nfe.xml", "/notas/1002-nfe.xml", "/notas/1001-nfe.xml"}));
    EXPECT_EQ(column(1), (Names{"em andamento", "falhou", "entregue"}));
    EXPECT_EQ(column(4)[1], "Nome recusado.");
    EXPECT_EQ(FindControl<QLabel>(*history, "lblResumo")->text(), "3 tentativa(s) de entrega");

    // A text, typed and confirmed with Enter; then a day.
    Key(history, Qt::Key_F, Qt::AltModifier);
    // Capitals find "Nome recusado.", so the filter ignores case. The word is in no path, so it
    // also searches the reply.
    QTest::keyClicks(QApplication::focusWidget(), "RECUSADO");
    Key(history, Qt::Key_Return);
    EXPECT_EQ(column(2), Names{"/notas/1002-nfe.xml"});
    auto* day = FindControl<TDateEdit>(*history, "dtedtDia");
    // Alt+D reaches the day, and a day typed there filters.
    Key(history, Qt::Key_D, Qt::AltModifier);
    // The date control passes its focus to an inner field, so that field is the one to compare.
    // This stops the test on failure because the typing below would go elsewhere.
    ASSERT_EQ(QApplication::focusWidget(), day->focusProxy());
    // The slashes are taken out before typing; the field has to put them back, as the next check
    // shows.
    QTest::keyClicks(QApplication::focusWidget(), QString(DayText(-1)).remove(QLatin1Char('/')));
    EXPECT_EQ(day->Text(), DayText(-1));
    EXPECT_EQ(FindControl<QLineEdit>(*history, "edtFiltro")->text(), QStringLiteral("RECUSADO"));
    // The attempts were made during this test, so the day before matches none and the current day
    // brings the row back. The text filter still applies, or three rows would return.
    day->SetText(DayText(-1));
    EXPECT_EQ(table->rowCount(), 0);
    day->SetText(DayText(0));
    EXPECT_EQ(column(2), Names{"/notas/1002-nfe.xml"});

    // The export holds the rows the filter lets through, in the core's CSV.
    Key(history, Qt::Key_E, Qt::AltModifier);
    // Waits for the file instead of counting on it when the key press returns. It is read as soon
    // as it exists, so its content must be complete when the name appears.
    ASSERT_TRUE(ProcessEventsUntil([&] { return std::filesystem::exists(exported); }, std::chrono::seconds(10)));
    // The window also filters by day, but the attempts are all of the current one, so the text
    // alone selects the same row.
    TJournalFilter filter;
    filter.text = "RECUSADO";
    std::ostringstream expected;
    WriteJournalCsv(expected, journal.Rows(filter));
    // WriteJournalCsv gives the rows without the UTF-8 byte order mark; the export puts it in
    // front.
    EXPECT_EQ(TempDir::Read(exported), "\xEF\xBB\xBF" + expected.str());
    // Makes sure the comparison above was not between two files without the row.
    EXPECT_NE(expected.str().find(";falhou;"), std::string::npos);
    EXPECT_EQ(notifier.errorReports, Names{});

    // A place that cannot be written is said, and leaves nothing behind.
    exported = dir.File("sem-pasta/entregas.csv");
    FindControl<QPushButton>(*history, "btnExportar")->click();
    EXPECT_EQ(notifier.errorReports,
              Names{"Não foi possível exportar para " + exported +
                    ": arquivo ou pasta inexistente.\n\nDetalhe: No such file or directory."});

    Key(history, Qt::Key_Escape);
    EXPECT_FALSE(history->isVisible());
}

// A reply stored before replies were masked may repeat the password: the history and its export
// show the one in the window's field as "****".
TEST_F(DeliveryDialogs, HistoryMasksThePasswordInUse)
{
    TDeliveryJournal journal(TDeliveryJournal::DefaultPath());
    int64_t id = 0;
    journal.Begin({"ftp.exemplo.com.br:21", "remessa", "/notas/1002-nfe.xml"}, "/dados/1002-nfe.xml", {20, 1}, false,
                  id);
    // Stored with the password in clear, so the masking checked below has to happen when the
    // history shows and exports the row.
    journal.Finish(id, false, "530 Senha s3gr3d0-x recusada.", "");
    const std::string exported = dir.File("entregas.csv");
    chooseExportFile = [&](QWidget*) { return QString::fromStdString(exported); };
    OpenWindow();
    // Filled in before the history opens, since this field tells which text to mask.
    Control<QLineEdit>("edtSenha")->setText("s3gr3d0-x");

    Control<QPushButton>("btnHistorico")->click();
    auto* history = window->findChild<THistoryWindow*>();
    ASSERT_TRUE(history);
    EXPECT_EQ(FindControl<QTableWidget>(*history, "tblEntregas")->item(0, 4)->text(), "530 Senha **** recusada.");
    FindControl<QPushButton>(*history, "btnExportar")->click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return std::filesystem::exists(exported); }, std::chrono::seconds(10)));
    const std::string csv = TempDir::Read(exported);
    EXPECT_NE(csv.find(";530 Senha **** recusada.;"), std::string::npos) << csv;
    // The password must be absent from the whole file, not just from the reply column.
    EXPECT_EQ(csv.find("s3gr3d0-x"), std::string::npos);
}

TEST_F(DeliveryDialogs, HistoryFollowsTheBatchesOfTheWindow)
{
    dir.Write("local/a.xml", "a");
    StartServer();
    OpenWindow();
    Connect();
    // Opened before the delivery, so the table starts empty and a row can only come from the batch
    // sent below.
    FindControl<QAction>(*window, "HistoricoEntregas1")->trigger();
    auto* history = window->findChild<THistoryWindow*>();
    ASSERT_NE(history, nullptr);
    auto* table = FindControl<QTableWidget>(*history, "tblEntregas");
    EXPECT_EQ(table->rowCount(), 0);

    Select(LocalList(), {"a.xml"});
    Click("btbtnEnvia");

    // The same table is read without reopening or refreshing it, so the window must have told the
    // history about the batch by the time the click helper returns.
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), "entregue");
    EXPECT_EQ(table->item(0, 2)->text(), "a.xml");
}

}  // namespace
