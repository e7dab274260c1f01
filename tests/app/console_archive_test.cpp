// The window with the options for folders: what becomes of a delivered file and the subfolders,
// kept in ConfigFTP.ini, and the local list as the folder now is after a batch.

#include "ConsoleTestSupport.h"
#include "app/OptionsDialog.h"
#include "delivery/local/ArchiveFolder.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <ctime>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Adds to the console fixture what the folder options need: opening the dialog from the window,
// its state as one string to compare, and the keys as they stand in the same ConfigFTP.ini that
// OpenWindow gives the window.
class FolderOptions : public ConsoleTest {
protected:
    TDeliveryOptionsDialog* OpenOptions() const
    {
        Control<QPushButton>("btnOpcoes")->click();
        // Null when the click opened no dialog, so callers assert on the result before they use
        // it.
        return window->findChild<TDeliveryOptionsDialog*>();
    }
    // What the dialog shows: "apos_envio pasta_arquivo subpastas", the folder in brackets when its
    // field is disabled.
    static std::string Shown(const TDeliveryOptionsDialog& dialog)
    {
        const auto* folder = FindControl<QLineEdit>(dialog, "edtPastaArquivo");
        const std::string text = folder->text().toStdString();
        // With "Apagar" chosen, the folder "lidos" and the box unticked, this gives "Apagar
        // [lidos] N".
        return FindControl<QComboBox>(dialog, "cmbAposEnvio")->currentText().toStdString() + " " +
               (folder->isEnabled() ? text : "[" + text + "]") +
               (FindControl<QCheckBox>(dialog, "chckbxSubpastas")->isChecked() ? " S" : " N");
    }
    std::string Stored(const char* key) const { return ReadSetting(dir.File("ConfigFTP.ini"), "ENVIO", key); }
};

TEST_F(FolderOptions, RoundTripThroughTheSettingsFileAndTheListFollowsTheSubfolders)
{
    dir.Write("local/a.xml", "a");
    fs::create_directories(LocalFile("2026/12"));
    fs::create_directories(LocalFile("lidos"));
    dir.Write("local/2026/12/b.xml", "b");
    // This file stays out of every list below: at first subfolders are not listed, and once they
    // are, "lidos" is the archive folder.
    dir.Write("local/lidos/c.xml", "archived before");
    OpenWindow();
    EXPECT_EQ(Local(), Names {"a.xml"});

    TDeliveryOptionsDialog* dialog = OpenOptions();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Shown(*dialog), "Manter na pasta [enviados] N");  // a file of the previous version
    auto* after = FindControl<QComboBox>(*dialog, "cmbAposEnvio");
    // findText gives -1 for an entry that does not exist, which would leave the box without a
    // choice; the next look at the dialog would then fail.
    after->setCurrentIndex(after->findText("Mover para a pasta de arquivo"));
    FindControl<QLineEdit>(*dialog, "edtPastaArquivo")->setText("lidos");
    FindControl<QCheckBox>(*dialog, "chckbxSubpastas")->setChecked(true);
    EXPECT_EQ(Shown(*dialog), "Mover para a pasta de arquivo lidos S");
    dialog->accept();
    // The subfolders show by their paths at once; the archive folder is no source.
    EXPECT_EQ(Local(), (Names {"2026/12/b.xml", "a.xml"}));

    // The keys are read only after the window has closed, and the next window starts from that
    // same file.
    ASSERT_TRUE(window->close());
    EXPECT_EQ(Stored("apos_envio"), "A");
    EXPECT_EQ(Stored("pasta_arquivo"), "lidos");
    EXPECT_EQ(Stored("subpastas"), "S");

    // A new window replaces the closed one. OpenWindow sets only the local folder and the mask
    // again, so the options it shows can come only from the file.
    OpenWindow();
    EXPECT_EQ(Local(), (Names {"2026/12/b.xml", "a.xml"}));
    dialog = OpenOptions();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Shown(*dialog), "Mover para a pasta de arquivo lidos S");
    after = FindControl<QComboBox>(*dialog, "cmbAposEnvio");
    after->setCurrentIndex(after->findText("Apagar"));
    FindControl<QCheckBox>(*dialog, "chckbxSubpastas")->setChecked(false);
    // Deleting needs no archive folder: the field is disabled but keeps its text.
    EXPECT_EQ(Shown(*dialog), "Apagar [lidos] N");
    dialog->accept();
    EXPECT_EQ(Local(), Names {"a.xml"});
    ASSERT_TRUE(window->close());
    EXPECT_EQ(Stored("apos_envio"), "E");
    EXPECT_EQ(Stored("subpastas"), "N");
}

TEST_F(FolderOptions, AfterABatchWithArchivingTheListShowsWhatStillWaits)
{
    // No pasta_arquivo is given, so the archive goes to the default folder, "enviados", as the
    // paths checked below show.
    dir.Write("ConfigFTP.ini", "[ENVIO]\r\napos_envio=A\r\nsubpastas=S\r\n");
    dir.Write("local/a.xml", "a");
    dir.Write("local/b.xml", "b");
    fs::create_directories(LocalFile("sub"));
    dir.Write("local/sub/c.xml", "c");
    // Only "entrada" exists on the server; its "sub" has to come into being during the batch.
    fs::create_directories(RemoteFile("entrada"));
    StartServer();
    OpenWindow();
    ASSERT_EQ(Local(), (Names {"a.xml", "b.xml", "sub/c.xml"}));
    Connect("/entrada/");
    // b.xml stays unselected, so it is the one file left waiting at the end.
    Select(LocalList(), {"a.xml", "sub/c.xml"});

    Click("btbtnEnvia");
    EXPECT_EQ(notifier.entryMessages, Names {});
    EXPECT_EQ(notifier.errorReports, Names {});
    EXPECT_EQ(TempDir::Read(RemoteFile("entrada/a.xml")), "a");
    EXPECT_EQ(TempDir::Read(RemoteFile("entrada/sub/c.xml")), "c");
    // Archived files go into a folder for the month and keep their path below the local folder, so
    // sub/c.xml does not end up beside a.xml.
    const std::string month = LocalFile("enviados/" + ArchiveMonthName(std::time(nullptr)));
    EXPECT_EQ(TempDir::Read(month + "/a.xml"), "a");
    EXPECT_EQ(TempDir::Read(month + "/sub/c.xml"), "c");
    // The folder watch brings the list to the folder as it now is.
    EXPECT_TRUE(ProcessEventsUntil([this] { return Local() == Names {"b.xml"}; }))
        << ::testing::PrintToString(Local());
    EXPECT_EQ(LastLog(), "2 Arquivo(s) Enviado(s)");
}

}  // namespace
