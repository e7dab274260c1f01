/*
 * Drives the main window as a user would and checks what shows, what is stored and what is
 * reported. A typical test writes a settings file, makes the window, shows it, works its controls
 * by object name, closes it and reads the file back. The order matters: the settings are loaded at
 * the first show and written at close, so a file must be in place before show() and is read back
 * after close(). Failures go to a recording notifier shared with the fixture, whose list of
 * reports the tests compare word for word. Some tests use the file list alone, without a window,
 * to check its sorting, selection and scrolling.
 */
#include "AppTestSupport.h"
#include "ListTestSupport.h"
#include "app/DateEdit.h"
#include "app/DirectoryEdit.h"
#include "app/DirectoryListBox.h"
#include "app/FileListBox.h"
#include "app/NumberEdit.h"
#include "service/ServiceSettings.h"
#include "settings/PasswordProtection.h"
#include "settings/ProfileText.h"
#include "settings/Settings.h"
#include "settings/SettingsIdentity.h"
#include "support/ScopedEnvironment.h"
#include "app/U_ftp.h"
#include "common/IdException.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QCursor>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

template <typename T = QWidget>
T* Find(const QObject& root, const char* name)
{
    // The type is part of the search: a control that has the name but is of another class is not
    // found either, and ends in the same exception.
    T* found = root.findChild<T*>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name);
    return found;
}

std::vector<std::string> Names(const TListBox* list)
{
    return ListNames(list);
}

std::string Today()
{
    // The form in which the date field gives its text, so the two can be compared as strings.
    return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toStdString();
}

// Holds what the windows of one test share: the folder with the settings file, the notifier and
// the count of Closed signals. Config and data homes lie in the same folder, so keys and autostart
// entries stay inside it.
class MainWindow : public testing::Test {
protected:
    MainWindow()
    {
        // Number texts in these tests use "." for decimals and "," for grouping.
        QLocale::setDefault(QLocale::c());
    }
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    ~MainWindow() override { QLocale::setDefault(previousLocale_); }

    std::unique_ptr<TF_FTP> MakeWindow(bool notificationArea = false, std::string settingsPath = {})
    {
        // An empty path means the fixture's own settings file. The flag decides what the window is
        // told about a notification area, whatever the desktop running the test has.
        TF_FTPSetup setup;
        setup.settingsPath = settingsPath.empty() ? settings : settingsPath;
        setup.notifier = &notifier;
        setup.notificationArea = [notificationArea] { return notificationArea; };
        auto window = std::make_unique<TF_FTP>(std::move(setup));
        // The lambda reaches into the fixture, so a window made here must not outlive it.
        QObject::connect(window.get(), &TF_FTP::Closed, [this] { ++closedSignals; });
        return window;
    }

    // A settings file whose lines are joined with CR LF.
    void WriteSettings(const std::vector<std::string>& lines)
    {
        // Each line gets its CR LF, the last one too, so the text can be compared with what the
        // window writes.
        std::string content;
        for (const std::string& line : lines)
            content += line + "\r\n";
        dir.Write("ConfigFTP.ini", content);
    }

    std::string MakeFolder(const std::string& name, std::initializer_list<const char*> files = {})
    {
        // The name may hold several levels, such as "local/sub"; missing parents are created as
        // well. Every file gets a single byte, since these tests care about names and not
        // contents.
        const std::string folder = dir.File(name);
        fs::create_directories(folder);
        for (const char* file : files)
            dir.Write(name + "/" + file, "x");
        return folder;
    }

    static QSystemTrayIcon* TrayIcon(const TF_FTP& window) { return window.findChild<QSystemTrayIcon*>(); }
    // Triggers the menu's action directly, so the tray menu need not be open.
    static void Trigger(const TF_FTP& window, const char* action) { Find<QAction>(window, action)->trigger(); }

    // Comes before the members that take their paths from it, so it is built first and removed
    // last.
    TempDir dir;
    ScopedConfigHome home{dir.File("config")};
    ScopedDataHome data {dir.File("data")};
    std::string settings = dir.File("ConfigFTP.ini");
    TRecordingNotifier notifier;
    int closedSignals = 0;

private:
    // A default-constructed QLocale copies the current default. Members are initialised before the
    // constructor's body runs, so this one holds the locale from before it was switched to C.
    QLocale previousLocale_;
};

QString ShownText(QWidget* control)
{
    // The compound fields and the log have no plain "text" property that could be read here, so
    // they are asked through their own methods; buttons, labels and simple fields go through the
    // property.
    if (auto* date = qobject_cast<TDateEdit*>(control))
        return date->Text();
    if (auto* folder = qobject_cast<TDirectoryEdit*>(control))
        return folder->Text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        return memo->toPlainText();
    return control->property("text").toString();
}

TEST_F(MainWindow, ControlsStartAsTheFormGivesThem)
{
    // The window is not shown, so these are the values it is built with, before any settings file
    // is read.
    auto window = MakeWindow();
    const struct {
        const char* name;
        QRect geometry;
        const char* text;  // null: not a text control
        const char* hint;
        bool enabled;
    } controls[] = {
        {"btbtnConecta", {8, 31, 111, 42}, "&Conectar", "Conectar e desconectar no servidor FTP", true},
        {"btbtnEnvia", {121, 31, 73, 42}, "&Enviar", "Enviar arquivo para o servidor", false},
        {"btbtnApaga", {196, 31, 73, 42}, "&Apagar", "Apagar arquivos e pastas do servidor.", false},
        {"btbtnBaixa", {271, 31, 73, 42}, "&Baixar", "Baixar aquivos do servidor FTP para seu computador", false},
        {"chckbxAutomatico", {8, 83, 128, 17}, "Envio automático ?",
         "Realizar o envio automático dos arquivos para o servidor FTP.", true},
        {"crrncedtEnviaMinuto", {236, 81, 57, 21}, "1",
         "Informe neste campo de quanto em quanto tempo deseja enviar os arquivos automaticamente.", true},
        {"edtCaminhoFTP", {8, 123, 287, 21}, "", "", true},
        {"btbtnCriarPasta", {298, 119, 41, 26}, "C&riar", "Botão utilizado para criar pasta", true},
        {"chckbxSessao", {352, 83, 170, 17}, "Iniciar com a sessão",
         "Iniciar o Remessor oculto na bandeja quando a sessão do usuário começar.", true},
        {"lblPastaFTP", {9, 147, 300, 20}, "", "Pasta do servidor que a lista mostra", true},
        {"btnSubir", {313, 146, 28, 22}, "", "Subir para a pasta de cima (Backspace na lista)", false},
        {"ListBox1", {8, 170, 333, 265}, nullptr,
         "Clique duas vezes para abrir uma pasta ou voltar a pasta anterior (clique no ... )", true},
        {"progress", {8, 452, 332, 16}, nullptr, "", true},
        {"drctredtPadrao", {346, 123, 198, 21}, "", "", true},
        {"DirectoryListBox1", {346, 147, 198, 167}, nullptr, "", true},
        {"edtMascara", {549, 123, 329, 21}, "*.*", "Tipo de arquivo que deseja filtrar para XML utilize (*-nfe.xml)",
         true},
        {"FileListBox1", {549, 147, 331, 167}, nullptr,
         "Duplo clique para enviar um arquivo ou selecione mais de um e depois clique no botão \"Enviar\"", true},
        {"dtedtDataBase", {758, 317, 121, 21}, "  /  /    ",
         "Informe a data para enviar somente os novos arquivos ou alterados maior ou igual esta data.", true},
        {"Memo1", {346, 341, 534, 126}, "", "", true},
        {"edtFTP", {724, 24, 153, 19}, "", "", true},
        {"edtLogin", {724, 48, 153, 19}, "", "", true},
        {"edtSenha", {724, 72, 153, 19}, "", "", true},
    };
    // Places are compared relative to each control's parent, and hints are read from the status
    // tip. The lists and the progress bar have a null text, which skips that check.
    for (const auto& c : controls) {
        QWidget* control = Find(*window, c.name);
        EXPECT_EQ(control->geometry(), c.geometry) << c.name;
        if (c.text) {
            EXPECT_EQ(ShownText(control), QString::fromUtf8(c.text)) << c.name;
        }
        EXPECT_EQ(control->statusTip(), QString::fromUtf8(c.hint)) << c.name;
        EXPECT_EQ(control->isEnabled(), c.enabled) << c.name;
    }

    EXPECT_FALSE(Find<QCheckBox>(*window, "chckbxAutomatico")->isChecked());
    // The minimum is as important as the value: a timer interval is derived from this field, and 1
    // keeps it from reaching zero.
    const auto* minutes = Find<TNumberEdit>(*window, "crrncedtEnviaMinuto");
    EXPECT_EQ(minutes->value(), 1);
    EXPECT_EQ(minutes->minimum(), 1);
    EXPECT_EQ(Find<TListBox>(*window, "ListBox1")->Count(), 0);
    EXPECT_EQ(Find<TListBox>(*window, "ListBox1")->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(Find<TListBox>(*window, "FileListBox1")->selectionMode(), QAbstractItemView::ExtendedSelection);
    const auto* bar = Find<QProgressBar>(*window, "progress");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(Find<QPlainTextEdit>(*window, "Memo1")->isReadOnly());
    EXPECT_EQ(Find<QLineEdit>(*window, "edtSenha")->echoMode(), QLineEdit::Password);
    // Nothing may be sent before the settings have been read, so the timer is at rest until then.
    EXPECT_FALSE(Find<QTimer>(*window, "Timer1")->isActive());
    const QWidget* label = Find(*window, "tbytes");
    EXPECT_EQ(label->property("text").toString(), "Processamento");
    EXPECT_EQ(label->pos(), QPoint(9, 437));

    // Hints show in the status bar only.
    for (const QWidget* widget : window->findChildren<QWidget*>())
        EXPECT_TRUE(widget->toolTip().isEmpty()) << widget->objectName().toStdString();

    EXPECT_EQ(window->windowTitle(), "Remessor");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Remessor");
    EXPECT_FALSE(window->windowIcon().isNull());
    // It grows (window_shape_test.cpp); the controls above are where the form puts them at its size.
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(MainWindow, TrayIconAndMenuAreThereFromTheStart)
{
    auto window = MakeWindow();
    const QSystemTrayIcon* icon = TrayIcon(*window);
    // Stops here if there is no icon, because the lines below dereference it.
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->toolTip(), "Remessor");

    std::vector<std::string> items;
    // Turns the menu into one text per entry, object name and caption together, with "-" for a
    // separator. A single comparison then covers order, names and captions.
    for (const QAction* action : Find<QMenu>(*window, "pmTray")->actions())
        items.push_back(action->isSeparator() ? "-" : action->objectName().toStdString() + " " +
                                                          action->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Restaurar1 Restaurar", "Ocultar1 Ocultar", "-",
                                               "OpcoesEntrega1 Opções de entrega...",
                                               "HistoricoEntregas1 Histórico de entregas...", "-",
                                               "EncerrarMonitor1 Encerrar FTP"}));
}

TEST_F(MainWindow, TabOrderFollowsTheForm)
{
    const std::vector<std::string> order = {
        "btbtnConecta", "btbtnEnvia",   "btbtnApaga",       "btbtnBaixa",          "ListBox1",      "Memo1",
        "FileListBox1", "DirectoryListBox1", "drctredtPadrao", "edtFTP",           "edtLogin",      "edtSenha",
        "edtMascara",   "chckbxAutomatico",  "crrncedtEnviaMinuto", "dtedtDataBase", "edtCaminhoFTP", "btbtnCriarPasta"};
    // The same names as a set, for the lookup while climbing through the parents below.
    const std::set<std::string> named(order.begin(), order.end());
    auto window = MakeWindow();

    // Follow the chain from the first control; a part of a compound field counts as the field.
    std::vector<std::string> seen;
    QWidget* widget = Find(*window, "btbtnConecta");
    // The focus chain is a ring, so the walk has no end of its own: it stops once all names are
    // seen or after 1000 steps. It visits disabled widgets too, which is why the buttons that wait
    // for a connection appear without being enabled.
    for (int step = 0; step < 1000 && seen.size() < order.size(); ++step, widget = widget->nextInFocusChain()) {
        // The chain also holds widgets that Tab does not stop at, such as labels; the step still
        // advances because the loop's own increment moves on.
        if (!(widget->focusPolicy() & Qt::TabFocus))
            continue;
        // Climbs to the nearest named parent, so the line edit and the button inside a compound
        // field both give the field's name, and the check that follows adds it once in a row.
        const QWidget* owner = widget;
        while (owner && !named.count(owner->objectName().toStdString()))
            owner = owner->parentWidget();
        if (owner && (seen.empty() || seen.back() != owner->objectName().toStdString()))
            seen.push_back(owner->objectName().toStdString());
    }
    EXPECT_EQ(seen, order);
}

TEST_F(MainWindow, ShowFillsEveryFieldFromTheSettingsFile)
{
    const std::string local = MakeFolder("local", {"a.xml", "b.txt"});
    // Each value differs from what the form starts with, so a field that was not loaded cannot
    // pass by chance. The password is in plain text, which must still be accepted.
    WriteSettings({"[ARQUIVO]", "pastapadrao=" + local, "mascara=*.xml", "caminhoFTP=/notas/", "[ENVIO]",
                   "automatico=S", "tempo_envio=5.9", "[LOGIN]", "ftp=ftp.exemplo.com.br", "login=remessa",
                   "senha=em-claro", "[FILTRO]", "database=01/02/2020"});
    auto window = MakeWindow();
    window->show();

    EXPECT_TRUE(notifier.errorReports.empty());
    EXPECT_EQ(Find<TDirectoryEdit>(*window, "drctredtPadrao")->Text().toStdString(), local);
    EXPECT_EQ(Find<TDirectoryListBox>(*window, "DirectoryListBox1")->Directory().toStdString(), local);
    // The stored mask is in force: b.txt lies in the same folder and is left out.
    EXPECT_EQ(Names(Find<TListBox>(*window, "FileListBox1")), std::vector<std::string>{"a.xml"});
    EXPECT_EQ(Find<QLineEdit>(*window, "edtMascara")->text(), "*.xml");
    EXPECT_EQ(Find<QLineEdit>(*window, "edtCaminhoFTP")->text(), "/notas/");
    EXPECT_TRUE(Find<QCheckBox>(*window, "chckbxAutomatico")->isChecked());
    const auto* minutes = Find<TNumberEdit>(*window, "crrncedtEnviaMinuto");
    // The field keeps the fraction although it shows a rounded number; reading its text instead of
    // its value would lose it.
    EXPECT_DOUBLE_EQ(minutes->value(), 5.9);
    EXPECT_EQ(minutes->text(), "6");  // shown as a whole number
    const auto* timer = Find<QTimer>(*window, "Timer1");
    EXPECT_TRUE(timer->isActive());
    // The timer takes whole minutes, cut off and not rounded: 5.9 gives 5 minutes, or 300000 ms,
    // while the field shows 6.
    EXPECT_EQ(timer->interval(), 5 * 60000);
    EXPECT_EQ(Find<QLineEdit>(*window, "edtFTP")->text(), "ftp.exemplo.com.br");
    EXPECT_EQ(Find<QLineEdit>(*window, "edtLogin")->text(), "remessa");
    EXPECT_EQ(Find<QLineEdit>(*window, "edtSenha")->text(), "em-claro");
    // A stored base date is not shown as it was: any date in the file comes up as today's.
    EXPECT_EQ(Find<TDateEdit>(*window, "dtedtDataBase")->Text().toStdString(), Today());
}

TEST_F(MainWindow, OnlyAnUpperCaseSChecksAutomaticSending)
{
    // The last case has no automatico key at all, which must count as unchecked.
    const struct {
        std::string line;
        bool checked;
    } cases[] = {{"automatico=S", true}, {"automatico=s", false}, {"automatico=N", false}, {"other=S", false}};
    for (const auto& c : cases) {
        WriteSettings({"[ENVIO]", c.line});
        auto window = MakeWindow();
        window->show();
        EXPECT_EQ(Find<QCheckBox>(*window, "chckbxAutomatico")->isChecked(), c.checked) << c.line;
        // The box and the timer are checked together: loading a ticked box must also start the
        // timer, and an unticked one must leave it at rest.
        EXPECT_EQ(Find<QTimer>(*window, "Timer1")->isActive(), c.checked) << c.line;
    }
}

TEST_F(MainWindow, MinutesFieldReadsNumbersAndKeepsItsMinimum)
{
    // Zero lies below the minimum, and empty, unreadable or missing values count as nothing, so
    // all of these end at 1. In "1,000" the comma groups digits, since the fixture sets the C
    // locale, and the value is 1000.
    const struct {
        std::string line;
        double minutes;
    } cases[] = {{"tempo_envio=0", 1},   {"tempo_envio=", 1},      {"tempo_envio=abc", 1},
                 {"tempo_envio=2.9", 2.9}, {"tempo_envio=1,000", 1000}, {"other=7", 1}};
    for (const auto& c : cases) {
        WriteSettings({"[ENVIO]", c.line});
        auto window = MakeWindow();
        window->show();
        EXPECT_DOUBLE_EQ(Find<TNumberEdit>(*window, "crrncedtEnviaMinuto")->value(), c.minutes) << c.line;
    }
}

// A large folder costs one reading at the start, not a first one with the default mask.
TEST_F(MainWindow, ShowReadsTheStoredFolderOnceWithTheStoredMask)
{
    const std::string local = MakeFolder("local", {"a.xml", "b.txt"});
    WriteSettings({"[ARQUIVO]", "pastapadrao=" + local, "mascara=*.xml"});
    auto window = MakeWindow();
    auto* files = Find<TFileListBox>(*window, "FileListBox1");
    // Notes the mask in force at each reading of the stored folder. The slot is connected before
    // show(), since loading happens there; readings of other folders are passed over.
    std::vector<QString> masks;
    QObject::connect(files, &TFileListBox::EntriesRead, [&] {
        if (files->Directory() == QString::fromStdString(local))
            masks.push_back(files->Mask());
    });
    window->show();

    // One entry proves two things: the folder was read once, and the stored mask was already in
    // place at that moment. A reading with the form's "*.*" would add a second entry.
    EXPECT_EQ(masks, std::vector<QString> {QStringLiteral("*.xml")});
    EXPECT_EQ(Names(files), std::vector<std::string> {"a.xml"});
}

TEST_F(MainWindow, MissingMaskListsNoFilesUntilOneIsTyped)
{
    const std::string local = MakeFolder("local", {"a.xml"});
    // Without a mascara key the field becomes empty, which replaces the form's "*.*". An empty
    // mask matches nothing.
    WriteSettings({"[ARQUIVO]", "pastapadrao=" + local});
    auto window = MakeWindow();
    window->show();

    auto* files = Find<TListBox>(*window, "FileListBox1");
    EXPECT_EQ(Find<QLineEdit>(*window, "edtMascara")->text(), "");
    EXPECT_EQ(files->Count(), 0);
    // Changing the text is enough to read the folder again; there is no need to press Enter or
    // leave the field.
    Find<QLineEdit>(*window, "edtMascara")->setText("*.xml");
    EXPECT_EQ(Names(files), std::vector<std::string>{"a.xml"});
}

TEST_F(MainWindow, MissingFolderSettingKeepsTheCurrentFolder)
{
    WriteSettings({"[ARQUIVO]", "mascara=*.*"});
    auto window = MakeWindow();
    window->show();

    // With no folder in the file, both the tree and the list stand on the process's current
    // folder, and that is not a failure to report.
    const QString current = QDir::currentPath();
    EXPECT_EQ(Find<TDirectoryListBox>(*window, "DirectoryListBox1")->Directory(), current);
    EXPECT_EQ(Find<TFileListBox>(*window, "FileListBox1")->Directory(), current);
    EXPECT_TRUE(notifier.errorReports.empty());
}

TEST_F(MainWindow, SshKeysNoFieldShowsAreKeptAcrossAStartAndAClose)
{
    // These keys have no field in this window, so it has to carry them from loading to saving.
    // Without that, closing would replace them with defaults.
    WriteSettings({"[LOGIN]", "ftp=servidor", "protocolo=SFTP", "chave_privada=/chaves/id_ed25519",
                   "chave_servidor=SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"});
    {
        auto window = MakeWindow();
        window->show();
        ASSERT_TRUE(window->close());
    }
    const std::string settings = dir.File("ConfigFTP.ini");
    EXPECT_EQ(ReadSetting(settings, "LOGIN", "protocolo"), "SFTP");
    EXPECT_EQ(ReadSetting(settings, "LOGIN", "chave_privada"), "/chaves/id_ed25519");
    EXPECT_EQ(ReadSetting(settings, "LOGIN", "chave_servidor"), "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s");
}

TEST_F(MainWindow, StoredFolderThatNoLongerExistsIsReportedAndTheRestLoads)
{
    const std::string gone = dir.File("gone");
    WriteSettings({"[ARQUIVO]", "pastapadrao=" + gone, "mascara=*.xml", "[LOGIN]", "ftp=servidor"});
    auto window = MakeWindow();
    window->show();

    // A report has two parts: the sentence for the user, then after a blank line "Detalhe:" with
    // the original words.
    EXPECT_EQ(notifier.errorReports,
              std::vector<std::string>{"Não foi possível abrir a pasta \"" + gone + "\": arquivo ou pasta inexistente.\n\n"
                                       "Detalhe: Cannot open folder \"" + gone + "\". No such file or directory."});
    // Tree and list stay together on the folder they had, while the field below still holds the
    // stored text with its problem marked, so the user can see and correct it.
    EXPECT_EQ(Find<TDirectoryListBox>(*window, "DirectoryListBox1")->Directory(), QDir::currentPath());
    EXPECT_EQ(Find<TFileListBox>(*window, "FileListBox1")->Directory(), QDir::currentPath());
    EXPECT_EQ(Find<TDirectoryEdit>(*window, "drctredtPadrao")->Text().toStdString(), gone);
    EXPECT_FALSE(Find<TDirectoryEdit>(*window, "drctredtPadrao")->Problem().isEmpty());
    // The failed folder must not stop the loading: the mask and the account, which have nothing to
    // do with it, are still filled in.
    EXPECT_EQ(Find<QLineEdit>(*window, "edtMascara")->text(), "*.xml");
    EXPECT_EQ(Find<QLineEdit>(*window, "edtFTP")->text(), "servidor");
}

TEST_F(MainWindow, StoredBaseDateBecomesTodayAndAnEmptyOneStaysEmpty)
{
    // The field's empty text is not an empty string but ten characters, blanks around two slashes.
    // Stored in that form, as nothing, or not at all, it stays blank; a real date becomes today's.
    const struct {
        std::vector<std::string> lines;
        std::string shown;
    } cases[] = {
        {{"[FILTRO]", "database=01/02/2020"}, Today()},
        {{"[FILTRO]", "database=  /  /    "}, "  /  /    "},
        {{"[FILTRO]", "database="}, "  /  /    "},
        {{"[FILTRO]"}, "  /  /    "},
    };
    for (const auto& c : cases) {
        std::string content;
        for (const std::string& line : c.lines)
            content += line + "\r\n";
        dir.Write("ConfigFTP.ini", content);
        auto window = MakeWindow();
        window->show();
        EXPECT_EQ(Find<TDateEdit>(*window, "dtedtDataBase")->Text().toStdString(), c.shown) << content;
    }
}

TEST_F(MainWindow, FolderFieldTreeFileListAndMaskStayLinked)
{
    // The folder holds one of each kind the list has to tell apart: upper and lower case names,
    // another extension, a hidden file and, just below, a folder whose name matches the mask.
    const std::string local = MakeFolder("local", {"b.xml", "A.XML", "c.txt", ".oculto.xml"});
    MakeFolder("local/pasta.xml");
    const std::string sub = MakeFolder("local/sub", {"d.xml"});
    WriteSettings({"[ARQUIVO]", "pastapadrao=" + local, "mascara=*.xml"});
    auto window = MakeWindow();
    window->show();
    auto* files = Find<TFileListBox>(*window, "FileListBox1");
    auto* mask = Find<QLineEdit>(*window, "edtMascara");

    // Plain files only, no hidden ones, letters without regard to case.
    EXPECT_EQ(Names(files), (std::vector<std::string>{"A.XML", "b.xml"}));
    // A semicolon separates several patterns. "*.TXT" finds c.txt, so patterns are matched without
    // regard to case as well.
    mask->setText("*.xml;*.TXT");
    EXPECT_EQ(Names(files), (std::vector<std::string>{"A.XML", "b.xml", "c.txt"}));
    mask->setText("*.*");
    EXPECT_EQ(Names(files), (std::vector<std::string>{"A.XML", "b.xml", "c.txt"}));
    mask->setText("");
    EXPECT_TRUE(Names(files).empty());
    mask->setText("*.xml");

    // Opening a folder in the tree moves the file list, not the folder field.
    auto* tree = Find<TDirectoryListBox>(*window, "DirectoryListBox1");
    // Looks at the end of the row's text, so whatever may stand before the folder's name does not
    // matter; the size check makes sure it is one row.
    const auto entries = tree->findItems(QStringLiteral("sub"), Qt::MatchEndsWith);
    ASSERT_EQ(entries.size(), 1);
    // Sends the signal that a double click or Enter on the row gives, so the window's own handler
    // runs.
    emit tree->itemActivated(entries.front());
    EXPECT_EQ(tree->Directory().toStdString(), sub);
    // One activation must move both: the tree to the new folder and the file list with it.
    EXPECT_EQ(Names(files), std::vector<std::string>{"d.xml"});
    auto* folderField = Find<TDirectoryEdit>(*window, "drctredtPadrao");
    EXPECT_EQ(folderField->Text().toStdString(), local);

    // Setting the field to the text it holds is no change; the tree stays where it is.
    folderField->SetText(QString::fromStdString(local));
    EXPECT_EQ(tree->Directory().toStdString(), sub);

    ASSERT_TRUE(window->close());
    // Closing stores the field's folder, not the one the tree was moved to, so browsing does not
    // change where the next start begins.
    EXPECT_EQ(ReadSetting(settings, "ARQUIVO", "pastapadrao"), local);
}

TEST_F(MainWindow, FileListFollowsItsFolderAndKeepsTheSelectionByName)
{
    const std::string local = MakeFolder("local", {"a.xml", "b.xml", "c.xml"});
    WriteSettings({"[ARQUIVO]", "pastapadrao=" + local, "mascara=*.xml"});
    auto window = MakeWindow();
    window->show();
    auto* files = Find<TFileListBox>(*window, "FileListBox1");
    // Counts finished readings, which the burst further down uses to tell one reading from many.
    int readings = 0;
    QObject::connect(files, &TFileListBox::EntriesRead, [&readings] { ++readings; });
    // Selects c.xml first and b.xml second, so both are selected and b.xml is the current row.
    // c.xml is the one deleted later.
    SetCurrentRow(files, 2, QItemSelectionModel::Select);
    SetCurrentRow(files, 1, QItemSelectionModel::Select);
    // Gives the selected names in sorted order, so that a comparison does not depend on rows that
    // shift while files come and go.
    const auto selected = [files] {
        std::vector<std::string> names;
        for (int row = 0; row < files->Count(); ++row)
            if (files->IsSelected(row))
                names.push_back(files->Text(row).toStdString());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Runs the event loop until the list matches, because a change on disk is noticed through
    // events; without them the list would stay as it was.
    const auto waitFor = [files](const std::vector<std::string>& names) {
        return ProcessEventsUntil([&] { return Names(files) == names; });
    };

    // Nobody reads the folder again by hand: files that arrive and leave show by themselves.
    dir.Write("local/aa.xml", "x");
    // Deletes a selected file, while the next line adds one that the mask keeps out. The selection
    // must drop c.xml and not slide to whatever takes its row.
    fs::remove(dir.File("local/c.xml"));
    dir.Write("local/outro.txt", "x");
    ASSERT_TRUE(waitFor({"a.xml", "aa.xml", "b.xml"}));
    EXPECT_EQ(selected(), std::vector<std::string>{"b.xml"});
    // aa.xml now sorts before b.xml. A current row kept by number would no longer be right in
    // every such case, so the name is compared.
    EXPECT_EQ(files->Text(files->CurrentRow()), "b.xml");

    // A burst of arrivals is read once it is over, not once per file.
    readings = 0;
    std::vector<std::string> all = {"a.xml", "aa.xml", "b.xml"};
    // Numbers from 1000 to 1199 all have four digits, so sorting the names as text gives the order
    // the list shows.
    for (int i = 0; i < 200; ++i) {
        const std::string name = "lote-" + std::to_string(1000 + i) + ".xml";
        dir.Write("local/" + name, "x");
        all.push_back(name);
    }
    std::sort(all.begin(), all.end());
    ASSERT_TRUE(waitFor(all));
    // 200 files with fewer than 10 readings. The limit is above one because a slow disk can split
    // the burst into several, yet far below one reading per file.
    EXPECT_LT(readings, 10);
    EXPECT_EQ(selected(), std::vector<std::string>{"b.xml"});
}

// The list shows what a batch sends: a symbolic link that leads out of the folder is left out and
// said once in the log, however often the folder is read; one that stays inside is listed.
TEST_F(MainWindow, FileListLeavesOutLinksThatLeadOutAndTheLogSaysSoOnce)
{
    const std::string local = MakeFolder("local", {"a.xml"});
    const std::string outside = MakeFolder("fora", {"password.key"});
    // The target is relative to the link's own folder, so elo.xml leads to a.xml beside it and
    // counts as inside. chave.xml leads into a sibling folder and counts as outside.
    std::filesystem::create_symlink("a.xml", local + "/elo.xml");
    std::filesystem::create_symlink(outside + "/password.key", local + "/chave.xml");
    WriteSettings({"[ARQUIVO]", "pastapadrao=" + local, "mascara=*.xml"});
    auto window = MakeWindow();
    window->show();
    auto* files = Find<TFileListBox>(*window, "FileListBox1");
    // The folder was read at show; this second reading gives the log a chance to repeat its line,
    // which the count below must not find.
    files->Reread();

    EXPECT_EQ(Names(files), (std::vector<std::string> {"a.xml", "elo.xml"}));
    const QString log = Find<QPlainTextEdit>(*window, "Memo1")->toPlainText();
    EXPECT_EQ(log.count(QString::fromStdString("chave.xml ignorado: link simbólico para fora da pasta local (" +
                                               outside + "/password.key); não é enviado")),
              1)
        << log.toStdString();
}

// Runs of selected rows, the last row among them, come back by name after a reading that moved them.
TEST_F(MainWindow, FileListKeepsRunsOfSelectedRowsAndTheCurrentOne)
{
    const std::string local = MakeFolder("local", {"a.xml", "b.xml", "c.xml", "d.xml", "e.xml"});
    // The list works without a window: a mask and a folder are enough to fill it.
    TFileListBox files;
    files.SetMask(QStringLiteral("*.xml"));
    files.SetDirectory(QString::fromStdString(local));
    // Two runs, rows 0 to 1 and rows 3 to 4, with a gap between them; row 4 is the last, so a run
    // that reaches the end of the list is covered.
    for (const int row : {0, 1, 3, 4})
        files.selectionModel()->select(files.model()->index(row, 0), QItemSelectionModel::Select);
    // NoUpdate moves the current row to d.xml and leaves the selection as it is.
    SetCurrentRow(&files, 3, QItemSelectionModel::NoUpdate);

    // 0.xml sorts first and c2.xml right after c.xml. The first run therefore moves down by one
    // row and the second by two, so shifting the whole selection by a fixed amount would give
    // wrong names.
    dir.Write("local/0.xml", "x");
    dir.Write("local/c2.xml", "x");
    files.Reread();

    std::vector<std::string> selected;
    for (int row = 0; row < files.Count(); ++row)
        if (files.IsSelected(row))
            selected.push_back(files.Name(row));
    EXPECT_EQ(selected, (std::vector<std::string> {"a.xml", "b.xml", "d.xml", "e.xml"}));
    EXPECT_EQ(files.Name(files.CurrentRow()), "d.xml");
    // A row past the last gives an empty name instead of failing.
    EXPECT_EQ(files.Name(files.Count()), "");
}

// Names that read alike sort by their bytes, and a name in another encoding keeps its bytes in
// whatever row the sort puts it, also after a reading that moves it.
TEST_F(MainWindow, FileListSortsByReadableNameAndKeepsEveryNamesBytes)
{
    // The rows stand in the expected order. B.xml comes before b.xml because they are equal
    // without case and the byte for "B" is lower; the two spellings of relatório read alike, and
    // the UTF-8 one has the lower byte.
    const struct {
        std::string name;
        std::string shown;
    } rows[] = {
        {"a.xml", "a.xml"},
        {"B.xml", "B.xml"},
        {"b.xml", "b.xml"},
        {"relat\xc3\xb3rio.xml", "relatório.xml"},  // UTF-8
        {"relat\xf3rio.xml", "relatório.xml"},       // Latin-1, read alike
        {"\xc9tica.xml", "Ética.xml"},               // Latin-1: after "r" once case is folded
    };
    const std::string local = MakeFolder("local");
    // Created in reverse, so that the folder's own order is unlikely to be the sorted one.
    for (auto row = std::rbegin(rows); row != std::rend(rows); ++row)
        dir.Write("local/" + row->name, "x");
    TFileListBox files;
    files.SetMask(QStringLiteral("*.xml"));
    files.SetDirectory(QString::fromStdString(local));

    // Compares the real bytes as well as the shown text of each row, starting at a given row. An
    // ASSERT returns from the lambda only, which is why the lambda gives back nothing.
    const auto check = [&files, &rows](int first) {
        ASSERT_EQ(files.Count(), first + static_cast<int>(std::size(rows)));
        for (size_t i = 0; i < std::size(rows); ++i) {
            const int row = first + static_cast<int>(i);
            EXPECT_EQ(files.Name(row), rows[i].name) << row;
            EXPECT_EQ(files.Text(row).toStdString(), rows[i].shown) << row;
        }
    };
    check(0);
    // Row 4 is the Latin-1 relatório, which shows the same text as row 3. Finding it again by its
    // shown name could pick the wrong one; only the bytes tell them apart.
    files.selectionModel()->select(files.model()->index(4, 0), QItemSelectionModel::Select);

    dir.Write("local/0.xml", "x");
    files.Reread();
    // The new file sorts first and pushes all the others down by one, hence the check from row 1.
    EXPECT_EQ(files.Name(0), "0.xml");
    check(1);
    // Row 4 became row 5, and it alone is selected: its twin with the same shown text, now on row
    // 4, must not be.
    EXPECT_EQ(files.SelectedRows(), (std::vector<bool>{false, false, false, false, false, true, false}));
}

TEST_F(MainWindow, FileListKeepsItsScrollPositionAcrossAReading)
{
    const std::string local = MakeFolder("local");
    // Three hundred names from 100 to 399, far more than a list 150 pixels high can show, so there
    // is something to scroll.
    for (int i = 100; i < 400; ++i)
        dir.Write("local/" + std::to_string(i) + ".xml", "x");
    TFileListBox files;
    files.SetMask(QStringLiteral("*.xml"));
    files.SetDirectory(QString::fromStdString(local));
    files.resize(200, 150);
    files.show();
    files.scrollTo(files.model()->index(150, 0), QAbstractItemView::PositionAtTop);
    // Lets the pending layout and scrolling finish, so that the value read next is the final one.
    QCoreApplication::processEvents();
    const int scrolled = files.verticalScrollBar()->value();
    // If the list had not scrolled, the comparison at the end would hold for a list that jumps
    // back to the top as well.
    ASSERT_GT(scrolled, 0);

    // 400.xml sorts after all the others, so no row above it moves and the scroll value itself has
    // to stay the same.
    dir.Write("local/400.xml", "x");
    files.Reread();
    QCoreApplication::processEvents();

    EXPECT_EQ(files.Count(), 301);
    EXPECT_EQ(files.verticalScrollBar()->value(), scrolled);
}

TEST_F(MainWindow, OpeningAFolderThatVanishedIsReportedAndNothingMoves)
{
    const std::string local = MakeFolder("local", {"a.xml"});
    const std::string sub = MakeFolder("local/sub");
    WriteSettings({"[ARQUIVO]", "pastapadrao=" + local, "mascara=*.*"});
    auto window = MakeWindow();
    window->show();
    auto* tree = Find<TDirectoryListBox>(*window, "DirectoryListBox1");
    // The row is fetched while the folder still exists; the list goes on showing it after the
    // folder is deleted, as it would for a user.
    const auto entries = tree->findItems(QStringLiteral("sub"), Qt::MatchEndsWith);
    ASSERT_EQ(entries.size(), 1);

    fs::remove(sub);
    emit tree->itemActivated(entries.front());

    // Must hold before the first report is looked at; an empty list has no element 0.
    ASSERT_EQ(notifier.errorReports.size(), 1u);
    EXPECT_EQ(notifier.errorReports[0], "Não foi possível abrir a pasta \"" + sub + "\": arquivo ou pasta inexistente.\n\n"
                                        "Detalhe: Cannot open folder \"" + sub + "\". No such file or directory.");
    // The failed opening leaves the tree and the file list on the folder they had, so the two stay
    // in step.
    EXPECT_EQ(tree->Directory().toStdString(), local);
    EXPECT_EQ(Names(Find<TListBox>(*window, "FileListBox1")), std::vector<std::string>{"a.xml"});
}

// Whether the field shows its warning mark: the line edit's own button for the action, as painted.
bool MarkShown(QLineEdit* edit, const QAction* mark)
{
    // QLineEdit makes a small button for an action added to it. The button's visibility is
    // checked, not the action's, since the button is what the user sees.
    for (const QToolButton* button : edit->findChildren<QToolButton*>())
        if (button->defaultAction() == mark)
            return button->isVisible();
    return false;
}

TEST_F(MainWindow, TypingAFolderNeverOpensABoxAndMarksWhatNamesNoFolder)
{
    const std::string local = MakeFolder("local", {"a.xml"});
    const std::string notas = MakeFolder("local/notas", {"1004-nfe.xml"});
    WriteSettings({"[ARQUIVO]", "pastapadrao=" + local, "mascara=*.xml"});
    auto window = MakeWindow();
    window->show();
    auto* field = Find<TDirectoryEdit>(*window, "drctredtPadrao");
    // The field is a compound one; keys must go to the line edit inside it.
    auto* edit = field->findChild<QLineEdit*>();
    auto* tree = Find<TDirectoryListBox>(*window, "DirectoryListBox1");
    auto* files = Find<TFileListBox>(*window, "FileListBox1");
    const auto* mark = field->findChild<QAction*>("actPastaInvalida");
    EXPECT_FALSE(MarkShown(edit, mark));  // a stored folder that opens carries no mark
    edit->setFocus();

    // Every keystroke lands; the texts on the way that name no folder are marked, never reported.
    edit->clear();
    // Typed one character at a time, so the text passes through many half-written paths. On the
    // way it reaches the notas folder, which is applied, and then goes on to a name that does not
    // exist.
    QTest::keyClicks(edit, QString::fromStdString(notas + "/falta"));
    EXPECT_EQ(edit->text().toStdString(), notas + "/falta");
    EXPECT_TRUE(notifier.errorReports.empty());
    // The tree and the list keep the last text that did name a folder; the bad ending after it
    // changes neither.
    EXPECT_EQ(tree->Directory().toStdString(), notas);
    EXPECT_EQ(Names(files), std::vector<std::string>{"1004-nfe.xml"});
    EXPECT_EQ(field->Problem().toStdString(),
              "Não foi possível abrir a pasta \"" + notas + "/falta\": arquivo ou pasta inexistente.");
    EXPECT_TRUE(MarkShown(edit, mark));
    // The status bar says the same sentence as the field, so the reason for the mark can be read
    // without a box opening.
    EXPECT_EQ(Find<QStatusBar>(*window, "StatusBar1")->currentMessage(), field->Problem());

    // Back to a folder: applied, and the mark goes.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    // Six deletions take off "/falta" exactly, which leaves the folder that was applied before.
    EXPECT_EQ(edit->text().toStdString(), notas);
    EXPECT_TRUE(field->Problem().isEmpty());
    EXPECT_FALSE(MarkShown(edit, mark));
    EXPECT_TRUE(notifier.errorReports.empty());

    // What was typed is what closing stores.
    QTest::keyClicks(edit, QStringLiteral("/nova"));
    ASSERT_TRUE(window->close());
    // The typed text is stored although it names no folder yet; closing does not fall back to the
    // last folder that opened.
    EXPECT_EQ(ReadSetting(settings, "ARQUIVO", "pastapadrao"), notas + "/nova");
    EXPECT_TRUE(notifier.errorReports.empty());
}

TEST_F(MainWindow, CalendarButtonPutsThePickedDateInTheField)
{
    auto window = MakeWindow();
    window->show();
    auto* date = Find<TDateEdit>(*window, "dtedtDataBase");
    // The calendar is looked up after the click, when the field must have one to show.
    date->findChild<QToolButton*>()->click();
    auto* calendar = date->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    ASSERT_TRUE(calendar->isVisible());

    // Sends the signal a click on a day gives, so the test does not depend on where the calendar
    // paints that day.
    emit calendar->clicked(QDate(2024, 3, 7));

    // The picked day goes in as day/month/year with leading zeros, and the calendar closes by
    // itself.
    EXPECT_EQ(date->Text(), "07/03/2024");
    EXPECT_FALSE(calendar->isVisible());
}

TEST_F(MainWindow, DigitsTypedAnywhereInTheDateFieldReadAsTyped)
{
    auto window = MakeWindow();
    window->show();
    auto* date = Find<TDateEdit>(*window, "dtedtDataBase");
    auto* edit = date->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // Positions in the field: day 0 to 1, month 3 to 4, year 6 to 9, with slashes at 2 and 5. In a
    // field with blanks, digits go to the first blank: "12/  /    " with the caret at 8 takes
    // "052026" from position 3 on. Only a full date is overwritten at the caret.
    const struct {
        const char* start;
        int caret;
        const char* typed;
        const char* shown;
    } cases[] = {
        {"  /  /    ", 5, "17122026", "17/12/2026"},  // a click in the middle of the empty field
        {"  /  /    ", 10, "0103", "01/03/    "},     // the caret left at the end
        {"12/  /    ", 8, "052026", "12/05/2026"},    // half typed, the caret beyond the blanks
        {"17/12/2026", 3, "01", "17/01/2026"},        // a full date: typing overwrites where the caret is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        date->SetText(QString::fromLatin1(c.start));
        edit->setFocus();
        // Set after the focus, so that the caret stands where the case wants it when the first key
        // arrives.
        edit->setCursorPosition(c.caret);
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(date->Text().toStdString(), c.shown);
    }
}

TEST_F(MainWindow, CloseWritesEveryValueAndAStartReadsThemBack)
{
    const std::string local = MakeFolder("local");
    QRect placed;
    {
        auto window = MakeWindow();
        window->show();
        // Taken before closing, to build the expected [JANELA] lines further down; the place
        // depends on the screen and cannot be written as fixed numbers.
        placed = window->geometry();
        Find<TDirectoryEdit>(*window, "drctredtPadrao")->SetText(QString::fromStdString(local));
        Find<QLineEdit>(*window, "edtMascara")->setText("*-nfe.xml");
        Find<QLineEdit>(*window, "edtCaminhoFTP")->setText("/entrada/");
        Find<QCheckBox>(*window, "chckbxAutomatico")->setChecked(true);
        // The value has a fraction, so that storing the rounded number the field shows would be
        // noticed.
        Find<TNumberEdit>(*window, "crrncedtEnviaMinuto")->setValue(2.5);
        Find<QLineEdit>(*window, "edtFTP")->setText("ftp.exemplo.com.br");
        Find<QLineEdit>(*window, "edtLogin")->setText("remessa");
        Find<QLineEdit>(*window, "edtSenha")->setText("s3gr3d0");
        Find<TDateEdit>(*window, "dtedtDataBase")->SetText("25/12/2024");

        ASSERT_TRUE(window->close());
        EXPECT_EQ(closedSignals, 1);
    }

    std::string content = TempDir::Read(settings);
    const std::string stored = ReadSetting(settings, "LOGIN", "senha");
    // The password is stored in its protected form with a marker in front, and its plain text must
    // not occur anywhere in the file.
    EXPECT_EQ(stored.rfind("enc1:", 0), 0u);
    EXPECT_EQ(content.find("s3gr3d0"), std::string::npos);
    // The protected text is different at each close, so it is swapped for a fixed word before the
    // whole file is compared.
    content.replace(content.find(stored), stored.size(), "<protected>");
    // Compares the complete file: section order, key order, CR LF and the decimal point. Keys that
    // have no field in this window are written too, with their default values.
    EXPECT_EQ(content, "[ARQUIVO]\r\npastapadrao=" + local + "\r\nmascara=*-nfe.xml\r\ncaminhoFTP=/entrada/\r\n"
                       "[ENVIO]\r\nautomatico=S\r\ntempo_envio=2.5\r\n"
                       "somente_novos=N\r\nestavel_segundos=0\r\nnome_temporario=N\r\n"
                       "apos_envio=M\r\npasta_arquivo=enviados\r\nsubpastas=N\r\n"
                       "[LOGIN]\r\nftp=ftp.exemplo.com.br\r\nlogin=remessa\r\nsenha=<protected>\r\n"
                       "tls=N\r\ncertificado=\r\nprotocolo=FTP\r\nchave_privada=\r\nchave_servidor=\r\n"
                       "[FILTRO]\r\ndatabase=25/12/2024\r\n"
                       "[JANELA]\r\nesquerda=" + std::to_string(placed.x()) + "\r\ntopo=" + std::to_string(placed.y()) +
                       "\r\nlargura=" + std::to_string(placed.width()) + "\r\naltura=" + std::to_string(placed.height()) +
                       "\r\nmaximizada=N\r\n");

    auto again = MakeWindow();
    again->show();
    EXPECT_EQ(Find<TDirectoryEdit>(*again, "drctredtPadrao")->Text().toStdString(), local);
    EXPECT_EQ(Find<QLineEdit>(*again, "edtMascara")->text(), "*-nfe.xml");
    EXPECT_EQ(Find<QLineEdit>(*again, "edtCaminhoFTP")->text(), "/entrada/");
    EXPECT_TRUE(Find<QCheckBox>(*again, "chckbxAutomatico")->isChecked());
    EXPECT_DOUBLE_EQ(Find<TNumberEdit>(*again, "crrncedtEnviaMinuto")->value(), 2.5);
    EXPECT_EQ(Find<QLineEdit>(*again, "edtFTP")->text(), "ftp.exemplo.com.br");
    EXPECT_EQ(Find<QLineEdit>(*again, "edtLogin")->text(), "remessa");
    EXPECT_EQ(Find<QLineEdit>(*again, "edtSenha")->text(), "s3gr3d0");
    // The one value that does not come back as it was stored: 25/12/2024 is in the file, and the
    // field shows today.
    EXPECT_EQ(Find<TDateEdit>(*again, "dtedtDataBase")->Text().toStdString(), Today());
    EXPECT_TRUE(notifier.errorReports.empty());
}

// What the window stores at close, the service reads as the window meant it, and a window reads
// it back the same: the TLS keys, the delivery options and odd values.
TEST_F(MainWindow, SettingsTheWindowWritesTheServiceReadsTheSameAndBack)
{
    const ScopedVariable numbers("LC_ALL", "C");  // the service's numbers as this window's
    const std::string local = MakeFolder("local");
    const std::string pin = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    // The first case fills the delivery and TLS keys; the second leaves the delivery keys out and
    // gives TLS a letter it does not know, which must read as off and not as a failure.
    const struct {
        const char* what;
        std::vector<std::string> stored;
        double minutes;        // typed into the minutes field
        QString date;          // put into the date field
        int32_t intervalMs;    // what the service waits between rounds
        bool baseDate;
        TIdTLSMode tls;
        std::string certificate;
    } cases[] = {
        {"TLS required with a pin, a fraction of minutes, no base date",
         {"[ENVIO]", "somente_novos=S", "estavel_segundos=30", "nome_temporario=S", "[LOGIN]", "tls=S",
          "certificado=" + pin},
         2.5, QString(), 2 * 60000, false, tmRequired, pin},
        {"an unknown TLS letter, a base date",
         {"[LOGIN]", "tls=x", "[FILTRO]", "database=01/02/2020"},
         7, QStringLiteral("25/12/2024"), 7 * 60000, true, tmOff, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the case's own keys, written before the window is made; the window fills in
        // the others and must carry these through.
        WriteSettings(c.stored);
        {
            auto window = MakeWindow();
            window->show();
            Find<TDirectoryEdit>(*window, "drctredtPadrao")->SetText(QString::fromStdString(local));
            Find<QLineEdit>(*window, "edtMascara")->setText("*-nfe.xml");
            // The port is part of the server text and has to reach the service's target unchanged.
            Find<QLineEdit>(*window, "edtFTP")->setText("ftp.exemplo.com.br:2121");
            Find<QLineEdit>(*window, "edtLogin")->setText("remessa");
            Find<QLineEdit>(*window, "edtSenha")->setText("s3gr3d0");
            Find<TNumberEdit>(*window, "crrncedtEnviaMinuto")->setValue(c.minutes);
            Find<TDateEdit>(*window, "dtedtDataBase")->SetText(c.date);
            ASSERT_TRUE(window->close());
        }
        // Kept as it was after the first close, for comparison with what the second window writes.
        const std::string written = TempDir::Read(settings);

        const TServiceSettings service = LoadServiceSettings(settings, 45000);
        EXPECT_EQ(service.round.folder, local);
        EXPECT_EQ(service.round.mask, "*-nfe.xml");
        EXPECT_EQ(service.target.server, "ftp.exemplo.com.br:2121");
        EXPECT_EQ(service.file.password, "s3gr3d0");
        // The service waits whole minutes, as the window's timer does: 2.5 minutes give 120000 ms,
        // while the stored value checked next is still 2.5.
        EXPECT_EQ(service.intervalMs, c.intervalMs);
        EXPECT_DOUBLE_EQ(service.file.minutes, c.minutes);
        EXPECT_EQ(service.round.baseDate.has_value(), c.baseDate);
        // The pin marks the first case, the one with the delivery keys. In the second they are
        // absent, so this and the lines below expect their defaults: off, 0 seconds and off.
        EXPECT_EQ(service.file.onlyNew, c.certificate == pin);
        EXPECT_EQ(service.file.stableSeconds, c.certificate == pin ? 30 : 0);
        EXPECT_EQ(service.file.temporaryName, c.certificate == pin);
        EXPECT_EQ(service.file.tlsMode, c.tls);
        EXPECT_EQ(service.file.certificatePin, c.certificate);
        EXPECT_EQ(service.warnings, std::vector<std::string> {});

        // Back: a window shows what it stored and stores it again as it was.
        auto again = MakeWindow();
        again->show();
        EXPECT_DOUBLE_EQ(Find<TNumberEdit>(*again, "crrncedtEnviaMinuto")->value(), c.minutes);
        EXPECT_EQ(Find<TDateEdit>(*again, "dtedtDataBase")->Text(), c.date.isEmpty() ? QStringLiteral("  /  /    ")
                                                                                      : QString::fromStdString(Today()));
        EXPECT_EQ(Find<QLineEdit>(*again, "edtSenha")->text(), "s3gr3d0");
        Find<TDateEdit>(*again, "dtedtDataBase")->SetText(c.date);  // a stored date became today's
        ASSERT_TRUE(again->close());
        // Puts the same word in place of the password in both texts, so that the rest of the two
        // files can be compared byte for byte.
        const auto withoutPassword = [](const std::string& content) {
            return ProfileWriteValue(content, "LOGIN", "senha", "<senha>");  // sealed anew at every close
        };
        EXPECT_EQ(withoutPassword(TempDir::Read(settings)), withoutPassword(written));
        // The comparison of the text has a counterpart here: the service, too, reads the same
        // values after the second close, the password among them.
        EXPECT_EQ(LoadServiceSettings(settings, 45000).file, service.file);
    }
    EXPECT_TRUE(notifier.errorReports.empty());
}

// The autostart entry is named after the settings file's identity. One that the version before
// named after the path the window was given is seen, and replaced or removed, never doubled.
TEST_F(MainWindow, AutostartEntryOfTheVersionBeforeIsTakenOver)
{
    fs::create_directories(dir.File("programa"));
    // The link target is relative, so "atalho" leads to "programa" beside it and the same settings
    // file has two paths.
    fs::create_symlink("programa", dir.File("atalho"));
    const std::string reached = dir.File("atalho/ConfigFTP.ini");  // through a linked folder
    // Rebuilds the earlier name: the first 12 hex digits of the SHA-256 of the path exactly as
    // given, with the link not resolved.
    const QByteArray formerHash = QCryptographicHash::hash(QByteArray::fromStdString(reached), QCryptographicHash::Sha256);
    const std::string former = dir.File("config/autostart/remessor-" + formerHash.toHex().left(12).toStdString() + ".desktop");
    const std::string current = dir.File("config/autostart/remessor-" + SettingsIdentityTag(reached, 12) + ".desktop");
    // If the two names were equal, the rest of the test could not tell a replaced entry from one
    // that was left alone.
    ASSERT_NE(former, current);
    fs::create_directories(dir.File("config/autostart"));
    dir.Write("config/autostart/" + fs::path(former).filename().string(), "[Desktop Entry]\nType=Application\n");
    // Reads the folder anew at each call, so the same lambda shows the state after each change of
    // the option.
    const auto entries = [&] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.File("config/autostart")))
            found.insert(entry.path().string());
        return found;
    };
    {
        auto window = MakeWindow(false, reached);
        window->show();
        auto* option = Find<QCheckBox>(*window, "chckbxSessao");
        // Only the entry under the earlier name exists so far, and the option must already show as
        // on because of it.
        EXPECT_TRUE(option->isChecked());
        option->setChecked(false);
        // Switching off has to remove the entry under its earlier name. If it looked for the
        // current name only, the program would go on starting with the session.
        EXPECT_EQ(entries(), std::set<std::string> {});
        option->setChecked(true);
        // Switching on again leaves exactly one entry, under the current name.
        EXPECT_EQ(entries(), std::set<std::string> {current});
    }
    // The same file by its own path: the same entry.
    auto window = MakeWindow(false, dir.File("programa/ConfigFTP.ini"));
    window->show();
    // The window was given the direct path this time, while the entry was made through the link;
    // the option is on because both paths lead to one identity.
    EXPECT_TRUE(Find<QCheckBox>(*window, "chckbxSessao")->isChecked());
    EXPECT_TRUE(notifier.errorReports.empty());
}

// As Notepad saves the file: a byte order mark, which must hide neither the first section nor be
// lost at close. A header without its bracket and a key file that others may read are said in the
// log and the status bar, and the window goes on.
TEST_F(MainWindow, ByteOrderMarkIsPassedOverAndKeptBrokenHeaderAndLooseKeyFileAreWarnedAbout)
{
    const std::string local = MakeFolder("local", {"a.xml"});
    // The mark stands right before the first header, and the header without its bracket is the
    // fourth line, the number the log has to name. ProtectPassword also makes the key file, which
    // the chmod below needs.
    WriteSettings({"\xEF\xBB\xBF[ARQUIVO]", "pastapadrao=" + local, "mascara=*.xml", "[LOGIN", "ftp=servidor",
                   "senha=" + ProtectPassword("s3gr3d0")});
    const std::string key = dir.File("config/remessor/password.key");
    // 0644 lets the group and others read the key. The permissions appear as this same number in
    // the expected text.
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    const std::string looseKey = "A chave das senhas " + key + " pode ser lida ou alterada por outros usuários "
                                 "(permissões 0644): quem a lê abre as senhas salvas. Deixe-a só para você: chmod 600 " +
                                 key;
    {
        auto window = MakeWindow();
        window->show();

        EXPECT_EQ(Find<TDirectoryEdit>(*window, "drctredtPadrao")->Text().toStdString(), local);
        EXPECT_EQ(Names(Find<TListBox>(*window, "FileListBox1")), std::vector<std::string>{"a.xml"});
        EXPECT_EQ(Find<QLineEdit>(*window, "edtFTP")->text(), "");  // under the broken header
        // Both warnings are in the log, in this order and with nothing else; the status bar has
        // room for one and shows the later.
        EXPECT_EQ(Find<QPlainTextEdit>(*window, "Memo1")->toPlainText().toStdString(),
                  settings + ", linha 4: \"[LOGIN\" não fecha o nome da seção com \"]\"; as chaves abaixo dela não "
                             "são lidas como dessa seção. Corrija a linha.\n" + looseKey);
        EXPECT_EQ(Find<QStatusBar>(*window, "StatusBar1")->currentMessage().toStdString(), looseKey);
        // They are warnings only: no report reaches the notifier, and the window can be used and
        // closed as usual.
        EXPECT_TRUE(notifier.errorReports.empty());
        ASSERT_TRUE(window->close());
    }
    // Looks at the start of the file: the mark is still there, once, right before the first
    // section.
    EXPECT_EQ(TempDir::Read(settings).rfind("\xEF\xBB\xBF[ARQUIVO]\r\npastapadrao=" + local + "\r\n", 0), 0u);
}

TEST_F(MainWindow, StoredPasswordThatDoesNotOpenIsKeptUntilANewOneIsTyped)
{
    std::string stored;
    {
        // The password is sealed under another config home. At the end of the block that home is
        // switched back and its folder removed, so the key is gone for good.
        TempDir elsewhere;  // a key this window cannot reach (a keyring locked or out of reach)
        ScopedConfigHome otherKey(elsewhere.File("config"));
        stored = ProtectPassword("da outra chave");
    }
    WriteSettings({"[LOGIN]", "ftp=servidor", "senha=" + stored});
    {
        auto window = MakeWindow();
        window->show();
        EXPECT_TRUE(Find<QLineEdit>(*window, "edtSenha")->text().isEmpty());
        // The field stays empty and the log says why, so an empty field is not mistaken for a
        // password that was never stored.
        EXPECT_TRUE(Find<QPlainTextEdit>(*window, "Memo1")->toPlainText().startsWith(
            QStringLiteral("A senha salva não pôde ser aberta")));
        ASSERT_TRUE(window->close());
        // Closing with the field untouched writes the sealed text back unchanged. Storing the
        // empty field instead would lose a password that may open again later.
        EXPECT_EQ(ReadSetting(settings, "LOGIN", "senha"), stored);
    }
    auto window = MakeWindow();
    window->show();
    QTest::keyClicks(Find<QLineEdit>(*window, "edtSenha"), QStringLiteral("nova"));
    ASSERT_TRUE(window->close());
    // Typing replaces the old sealed text, and the new one is sealed with the key of this config
    // home, so it can be opened here.
    EXPECT_EQ(RevealPassword(ReadSetting(settings, "LOGIN", "senha")), "nova");
}

TEST_F(MainWindow, RefusedSettingsFileKeepsTheWindowOpen)
{
    // The folder does not exist, so the settings file can be neither found nor created there.
    const std::string unreachable = dir.File("missing-folder/ConfigFTP.ini");
    auto window = MakeWindow(false, unreachable);
    window->show();

    // close() returns false when the window refuses to close. It stays open so that the user does
    // not lose what could not be stored.
    EXPECT_FALSE(window->close());

    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closedSignals, 0);
    EXPECT_EQ(notifier.errorReports, std::vector<std::string>{"Não foi possível gravar em " + unreachable +
                                                              ".\n\nDetalhe: Unable to write to " + unreachable + "."});
}

TEST_F(MainWindow, RefusedWriteStopsAtThatValueAndKeepsTheEarlierOnes)
{
    auto window = MakeWindow();
    window->show();
    Find<QLineEdit>(*window, "edtMascara")->setText("*.xml");
    // 4000 characters are more than the limit of 1024 bytes set below, so the write fails at this
    // value and not before it.
    Find<QLineEdit>(*window, "edtFTP")->setText(QString(4000, QLatin1Char('h')));
    {
        // In force only around the close; the file is read back after the limit has been lifted.
        ScopedFileSizeLimit limit(1024);
        EXPECT_FALSE(window->close());
    }
    EXPECT_EQ(notifier.errorReports, std::vector<std::string>{"Não foi possível gravar em " + settings +
                                                              ".\n\nDetalhe: Unable to write to " + settings + "."});
    // The sections before [LOGIN] are in the file and [LOGIN] is not there at all: values are
    // written one after another, and the refused one leaves no half-written text behind.
    EXPECT_EQ(ReadSetting(settings, "ARQUIVO", "mascara"), "*.xml");
    EXPECT_EQ(ReadSetting(settings, "ENVIO", "tempo_envio"), "1");
    EXPECT_EQ(TempDir::Read(settings).find("[LOGIN]"), std::string::npos);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindow, FailuresThatLeaveAHandlerReachTheErrorReport)
{
    auto window = MakeWindow();
    // Guarded() runs the given function, turns an exception into an error report and returns
    // false. With nothing thrown it returns true and adds no report, so four calls leave three.
    EXPECT_FALSE(window->Guarded([] { throw EIdNotConnected(); }));
    EXPECT_FALSE(window->Guarded([] { throw EIdClosedSocket(); }));
    EXPECT_FALSE(window->Guarded([] { throw std::runtime_error("disk full"); }));
    EXPECT_TRUE(window->Guarded([] {}));
    // In Portuguese, the original words kept below for support; a failure that is none of the
    // program's own says so.
    EXPECT_EQ(notifier.errorReports,
              (std::vector<std::string>{"Não há conexão com o servidor.\n\nDetalhe: Not Connected.",
                                        "A conexão foi encerrada.\n\nDetalhe: Disconnected.",
                                        "Erro inesperado do programa.\n\nDetalhe: disk full."}));
}

TEST_F(MainWindow, MinimizingHidesOnlyBehindAnIconInANotificationArea)
{
    for (const bool area : {true, false}) {
        auto window = MakeWindow(area);
        window->show();
        // Sets the state from the program, as the minimize button would; the events processed next
        // give the window time to react.
        window->setWindowState(Qt::WindowMinimized);
        QCoreApplication::processEvents();

        if (area) {
            EXPECT_FALSE(window->isVisible());
            // The way back is a double click on the icon, which must show the window and also end
            // its minimized state; otherwise it would be visible only as a minimized one.
            emit TrayIcon(*window)->activated(QSystemTrayIcon::DoubleClick);
            EXPECT_TRUE(window->isVisible());
            EXPECT_FALSE(window->isMinimized());
        } else {
            // Nothing to come back by: an ordinary minimized window.
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(window->isMinimized());
        }
    }
}

TEST_F(MainWindow, IconClicksHideRestoreAndPopUpTheMenu)
{
    auto window = MakeWindow(true);
    window->show();
    QSystemTrayIcon* icon = TrayIcon(*window);
    auto* menu = Find<QMenu>(*window, "pmTray");

    // A single click must do nothing. It also comes before a double click on some desktops, and
    // hiding at that point would make the two cancel each other.
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(menu->isVisible());

    // A double click works as a switch: it hides a visible window, and the next one brings it
    // back.
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(window->isVisible());
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window->isVisible());

    // Puts the pointer at a known place, because the menu has to open where the pointer is.
    QCursor::setPos(QPoint(120, 90));
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), QCursor::pos());
    // Closes the popup, so that it does not stay open while the window is destroyed.
    menu->hide();
}

TEST_F(MainWindow, RestoringDoesNotReloadTheSettings)
{
    WriteSettings({"[LOGIN]", "ftp=guardado"});
    auto window = MakeWindow(true);
    window->show();
    // Typed but not saved: the file still says "guardado", so loading it again would show in this
    // field.
    Find<QLineEdit>(*window, "edtFTP")->setText("digitado");

    Trigger(*window, "Restaurar1");  // while visible: only brought forward
    EXPECT_TRUE(window->isVisible());
    Trigger(*window, "Ocultar1");
    EXPECT_FALSE(window->isVisible());
    Trigger(*window, "Restaurar1");
    EXPECT_TRUE(window->isVisible());

    // Hiding and restoring shows the window a second time. Only the first show may load the file;
    // otherwise everything typed since would be lost.
    EXPECT_EQ(Find<QLineEdit>(*window, "edtFTP")->text(), "digitado");
}

TEST_F(MainWindow, EndingFromTheTrayMenuWhileHiddenSavesAndCloses)
{
    auto window = MakeWindow(true);
    window->show();
    Find<QLineEdit>(*window, "edtMascara")->setText("*.txt");
    // Hides the window first, so that ending has to work without it being on the screen.
    Trigger(*window, "Ocultar1");

    Trigger(*window, "EncerrarMonitor1");

    // Exactly one Closed signal, and the mask typed before hiding is in the file: ending from the
    // menu goes through the same saving as closing the window.
    EXPECT_EQ(closedSignals, 1);
    EXPECT_EQ(ReadSetting(settings, "ARQUIVO", "mascara"), "*.txt");
}

}  // namespace
