/*
 * Drives the window's remote list the way a user does: opening and leaving folders, creating one,
 * deleting and downloading entries. The tests that check results on disk run against a real server
 * over a temporary folder. The ones that check which commands are sent, or need odd names, queue a
 * script on ScriptedFtpServer before the window connects. Each action is then judged by the list,
 * the log, the boxes gathered in notifier and, for scripts, by Finished(). Since the connect
 * button also disconnects, the scripted tests click it once more before checking that the script
 * was used up.
 */
#include "ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Takes its argument by value, so the list being compared keeps its order. Used where the names
// come from a real folder, whose order a test cannot count on.
Names Sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// A name listing as the scripted server sends it after PASV.
ScriptedFtpServer& Listing(ScriptedFtpServer& ftp, const std::string& names)
{
    // The calls are queued in the order the client must send them: PASV, NLST, then the data and
    // the closing 226. The caller supplies the CR LF after each name, and an empty string gives a
    // listing without entries.
    return ftp.Passive().Expect("NLST", "150 Here comes the listing.").SendData(names).Reply("226 Done.");
}

// The folder the server says it is in, asked after a connection or a change of folder.
ScriptedFtpServer& Folder(ScriptedFtpServer& ftp, const std::string& path)
{
    // Returns the same server so that it can be nested: in Listing(Folder(ftp, "/"), names) the
    // inner call runs first, which puts PWD ahead of PASV and NLST in the script.
    return ftp.Expect("PWD", "257 \"" + path + "\" is the current directory.");
}

// The text comes back with its "Pasta: " prefix, so the expected values carry it too.
QString ShownFolder(const TF_FTP& window)
{
    return FindControl<QLabel>(window, "lblPastaFTP")->text();
}

TEST_F(ConsoleTest, DoubleClickOpensAFolderAndOnAFileOnlyReadsTheListAgain)
{
    fs::create_directories(RemoteFile("notas"));
    dir.Write("remote/notas/n1.xml", "1");
    dir.Write("remote/raiz.txt", "r");
    StartServer();
    OpenWindow();
    Connect();

    DoubleClick(RemoteList(), "notas");
    EXPECT_EQ(Remote(), Names{"n1.xml"});

    // Written straight to disk after the folder was listed, so the window can learn of n2.xml only
    // by reading the list again. Its appearance is the proof that the double click on a file did
    // so.
    dir.Write("remote/notas/n2.xml", "2");
    DoubleClick(RemoteList(), "n1.xml");
    EXPECT_EQ(Sorted(Remote()), (Names{"n1.xml", "n2.xml"}));
    EXPECT_EQ(notifier.errorReports, Names{});
}

// pyftpdlib names MLST among its features: the list comes by MLSD, its folders marked, whichever
// step read it; the names stay as they were.
TEST_F(ConsoleTest, TheRemoteListMarksTheFoldersTheServerNames)
{
    // One call makes both levels. The blank in the name checks that the listing's facts are split
    // from the name without cutting the name itself.
    fs::create_directories(RemoteFile("lote dezembro/sub"));
    dir.Write("remote/a.xml", "a");
    dir.Write("remote/lote dezembro/n1.xml", "1");
    StartServer();
    OpenWindow();
    Connect();

    EXPECT_EQ(Sorted(Remote()), (Names {"a.xml", "lote dezembro"}));
    EXPECT_EQ(RemoteFolders(), Names {"lote dezembro"});
    // Rows are looked up by name because the server decides which entry comes first.
    const int folder = RowNamed(RemoteList(), "lote dezembro");
    const int file = RowNamed(RemoteList(), "a.xml");
    EXPECT_TRUE(ShowsFolderIcon(RemoteList(), folder));
    EXPECT_FALSE(ShowsFolderIcon(RemoteList(), file));
    // The folder mark lives in the icon and the tooltip; the name in the list stays bare, so it
    // can still be used in commands.
    EXPECT_EQ(RemoteList()->model()->index(folder, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("lote dezembro (pasta)"));
    EXPECT_EQ(RemoteList()->model()->index(file, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("a.xml"));

    DoubleClick(RemoteList(), "lote dezembro");
    EXPECT_EQ(Sorted(Remote()), (Names {"n1.xml", "sub"}));
    EXPECT_EQ(RemoteFolders(), Names {"sub"});

    // Creating a folder is the third way the list gets read here, after connecting and after a
    // double click. Finding "nova" beside "sub" also shows that it was made inside "lote dezembro"
    // and not in the login folder.
    Field("edtCaminhoFTP")->setText(QStringLiteral("nova"));
    Click("btbtnCriarPasta");
    EXPECT_EQ(Sorted(RemoteFolders()), (Names {"nova", "sub"}));
    EXPECT_EQ(notifier.errorReports, Names {});
}

// Going up is left wholly to the server: CDUP is sent even when the folder shown is already "/",
// and the reply decides what happens.
TEST_F(ConsoleTest, DoubleClickOnTwoDotsGoesUpAndTheServerDecidesAtTheRoot)
{
    ScriptedFtpServer ftp;
    ftp.GreetAndLogin().Features();
    // Every accepted change of folder is followed by PWD, PASV and NLST. The last CDUP is refused
    // and has nothing queued after it, so a further listing would run past the end of the script.
    Listing(Folder(ftp, "/"), "..\r\nsub\r\na.xml\r\n");
    ftp.Expect("CWD sub", "250 Directory changed.");
    Listing(Folder(ftp, "/sub"), "..\r\nb.xml\r\n");
    ftp.Expect("CDUP", "250 Directory changed.");
    Listing(Folder(ftp, "/"), "..\r\nsub\r\na.xml\r\n");
    ftp.Expect("CDUP", "550 Ja esta na raiz.");
    OpenWindow();
    FillAccount(ftp);
    Click("btbtnConecta");

    EXPECT_EQ(ShownFolder(*window), QStringLiteral("Pasta: /"));
    DoubleClick(RemoteList(), "sub");
    EXPECT_EQ(Remote(), (Names{"..", "b.xml"}));
    EXPECT_EQ(ShownFolder(*window), QStringLiteral("Pasta: /sub"));
    DoubleClick(RemoteList(), "..");
    EXPECT_EQ(Remote(), (Names{"..", "sub", "a.xml"}));
    EXPECT_EQ(ShownFolder(*window), QStringLiteral("Pasta: /"));
    EXPECT_EQ(notifier.errorReports, Names{});

    // A refused CDUP reaches the error report and the list is not read again.
    DoubleClick(RemoteList(), "..");
    EXPECT_EQ(notifier.errorReports, Names{"Não foi possível subir para a pasta de cima: o servidor recusou o pedido: "
                                           "arquivo ou pasta indisponível.\n\nDetalhe: Ja esta na raiz."});
    EXPECT_EQ(Remote(), (Names{"..", "sub", "a.xml"}));
    EXPECT_EQ(ShownFolder(*window), QStringLiteral("Pasta: /"));

    Click("btbtnConecta");
    EXPECT_TRUE(ftp.Finished());
}

// What is shown and what is sent are kept apart: bytes E7 and E3 appear as "çã" in the list, while
// RETR and DELE must carry the two original bytes.
TEST_F(ConsoleTest, EntriesReachTheServerAsItSentThem)
{
    // Names in the server's own 8-bit code page and with blanks around them.
    const std::string latin1 = "nota\xe7\xe3o.xml";
    const std::string listing = "  sub \r\n" + latin1 + "\r\n";
    ScriptedFtpServer ftp;
    ftp.GreetAndLogin().Features();
    Listing(Folder(ftp, "/"), listing);
    ftp.Expect("CWD sub", "250 Directory changed.");  // a double-click trims
    Listing(Folder(ftp, "/sub"), listing);
    ftp.Passive().Expect("RETR " + latin1, "150 Opening.").SendData("latin-1").Reply("226 Done.");
    // One blank separates the command from its argument and two belong to the name, hence three
    // before "sub" and one after it. NLST does not tell folders from files, so DELE is tried first
    // and its refusal leads to RMD.
    ftp.Expect("DELE   sub ", "550 Not a file.")  // a deletion does not
        .Expect("RMD   sub ", "250 Removed.")
        .Expect("DELE " + latin1, "250 Deleted.");
    // After a deletion the list is read again without a PWD, since the folder has not changed.
    Listing(ftp, "");
    OpenWindow();
    FillAccount(ftp);
    Click("btbtnConecta");
    // Shown readably; the bytes stay the server's.
    ASSERT_EQ(Remote(), (Names{"  sub ", "notação.xml"}));

    // Picked by row, as the listing is the same in both folders: row 0 is the folder and row 1 the
    // file, before and after the change. MouseDoubleClick needs the explicit wait, or the next
    // step would run while the folder is still being opened.
    MouseDoubleClick(RemoteList(), 0);
    WaitForOperationEnd();
    SetCurrentRow(RemoteList(), 1);
    Click("btbtnBaixa");
    RemoteList()->selectAll();
    Click("btbtnApaga");
    Click("btbtnConecta");

    EXPECT_TRUE(ftp.Finished());
    // The local file is looked for under the server's bytes, not under the readable form shown in
    // the list.
    EXPECT_EQ(TempDir::Read(LocalFile(latin1)), "latin-1");
    // The folder and the file make 2. The refused DELE is neither counted nor reported, because
    // the RMD after it succeeded.
    EXPECT_EQ(LastLog(), "2Arquivo(s) Deletado(s)");
    EXPECT_EQ(notifier.entryMessages, Names{});
    EXPECT_EQ(notifier.errorReports, Names{});
}

TEST_F(ConsoleTest, CriarMakesTheFolderNamedInTheRemotePathField)
{
    StartServer();
    OpenWindow();
    Connect();

    // The leading blank and the trailing blank and tab are trimmed before the folder is made. The
    // field keeps its text afterwards, which is why the second click asks for the same folder.
    Field("edtCaminhoFTP")->setText(QStringLiteral(" nova pasta \t"));
    Click("btbtnCriarPasta");
    EXPECT_TRUE(fs::is_directory(RemoteFile("nova pasta")));
    EXPECT_EQ(Remote(), Names{"nova pasta"});
    EXPECT_EQ(notifier.errorReports, Names{});

    // A folder that is there already: the server's refusal is reported.
    Click("btbtnCriarPasta");
    // Stops the test here if there is no report, since the next line reads element 0.
    ASSERT_EQ(notifier.errorReports.size(), 1u);
    EXPECT_NE(notifier.errorReports[0].find("File exists"), std::string::npos) << notifier.errorReports[0];
    EXPECT_EQ(Remote(), Names{"nova pasta"});
}

TEST_F(ConsoleTest, ApagarDeletesFilesAndEmptyFoldersAndShowsWhyAFullFolderStays)
{
    dir.Write("remote/a.txt", "a");
    dir.Write("remote/fica.txt", "f");
    fs::create_directories(RemoteFile("vazia"));
    fs::create_directories(RemoteFile("cheia"));
    dir.Write("remote/cheia/x.txt", "x");
    StartServer();
    OpenWindow();
    Connect();
    auto* bar = Control<QProgressBar>("progress");
    // A value other than 0, so that the check for 0 further down shows a reset and not merely the
    // starting state.
    bar->setValue(40);

    // The question names what would go; declined, nothing does.
    Select(RemoteList(), {"a.txt", "vazia", "cheia"});
    // The answer has to be set before the click, because the question is asked while the click is
    // being handled.
    notifier.agree = false;
    Click("btbtnApaga");
    std::string named;
    for (const std::string& name : Remote())
        if (name != "fica.txt")
            named += "\n" + name;  // in the list's order
    // Each name brings its own line break in front, which together with the one ending the
    // question leaves a blank line before the first name.
    EXPECT_EQ(notifier.questions, Names{"Apagar do servidor estes 3 itens?\n" + named +
                                        "\n\nUma pasta só é apagada se estiver vazia. Não há como desfazer."});
    EXPECT_TRUE(fs::exists(RemoteFile("a.txt")));
    EXPECT_TRUE(fs::exists(RemoteFile("vazia")));

    notifier.agree = true;
    Click("btbtnApaga");

    EXPECT_FALSE(fs::exists(RemoteFile("a.txt")));
    EXPECT_FALSE(fs::exists(RemoteFile("vazia")));
    EXPECT_TRUE(fs::exists(RemoteFile("cheia/x.txt")));
    EXPECT_TRUE(fs::exists(RemoteFile("fica.txt")));
    // Of the three selected, a.txt and "vazia" go and "cheia" stays: one box and a count of 2. A
    // single failure gets a box naming the entry, unlike the grouped text used for several.
    ASSERT_EQ(notifier.entryMessages.size(), 1u);
    EXPECT_EQ(notifier.entryMessages[0], "Não foi possível apagar \"cheia\": o servidor recusou o pedido: arquivo ou "
                                         "pasta indisponível.\n\nDetalhe: Directory not empty.");
    EXPECT_EQ(notifier.errorReports, Names{});
    EXPECT_EQ(LastLog(), "2Arquivo(s) Deletado(s)");
    EXPECT_EQ(Sorted(Remote()), (Names{"cheia", "fica.txt"}));
    EXPECT_EQ(bar->value(), 0);
    // No local namesake: the listing that follows shows no percentage.
    EXPECT_EQ(window->ExpectedSize(), -1);

    // Nothing selected: nothing deleted, no box, the count is 0.
    RemoteList()->clearSelection();
    Click("btbtnApaga");
    EXPECT_TRUE(fs::exists(RemoteFile("fica.txt")));
    EXPECT_TRUE(fs::exists(RemoteFile("cheia")));
    // Still the one box from the earlier deletion; the messages are not cleared in between.
    EXPECT_EQ(notifier.entryMessages.size(), 1u);
    EXPECT_EQ(LastLog(), "0Arquivo(s) Deletado(s)");

    // Several that stay: one box for them all, by reason, and a line each in the log.
    fs::create_directories(RemoteFile("outra"));
    dir.Write("remote/outra/y.txt", "y");
    // "outra" was made on disk behind the window's back, so it has to disconnect and connect again
    // before the new folder can be selected.
    Click("btbtnConecta");
    Connect();
    Select(RemoteList(), {"cheia", "fica.txt", "outra"});
    // Tried and told in the list's order, which is the server's.
    Names staying;
    for (const std::string& name : Remote())
        if (name == "cheia" || name == "outra")
            staying.push_back(name);
    // Guards the uses of staying[0] and staying[1] below.
    ASSERT_EQ(staying.size(), 2u);
    Click("btbtnApaga");
    EXPECT_FALSE(fs::exists(RemoteFile("fica.txt")));
    ASSERT_EQ(notifier.entryMessages.size(), 2u);
    const std::string reason = "o servidor recusou o pedido: arquivo ou pasta indisponível";
    // The "(2)" counts the entries sharing that reason, so two folders refused alike take one
    // line. The server's own words are left to the log.
    EXPECT_EQ(notifier.entryMessages[1], "2 item(ns) não apagado(s):\n- " + reason + " (2): " + staying[0] + ", " +
                                             staying[1] + "\n\nCada arquivo está no registro, com o motivo.");
    const std::vector<std::string> log = LogWithoutTimes();
    // Needed before end() - 3 is formed, which would be invalid on a shorter log.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (Names{staying[0] + " não apagado: " + reason + " (Directory not empty.)",
                     staying[1] + " não apagado: " + reason + " (Directory not empty.)", "1Arquivo(s) Deletado(s)"}));
}

TEST_F(ConsoleTest, ApagarWithNothingSelectedSendsNoDele)
{
    ScriptedFtpServer ftp;
    ftp.GreetAndLogin().Features();
    Listing(Folder(ftp, "/"), "a.txt\r\nb.txt\r\n");
    // The list is read again even though nothing was deleted; a DELE in its place would not match
    // the script.
    Listing(ftp, "a.txt\r\nb.txt\r\n");
    OpenWindow();
    FillAccount(ftp);
    Click("btbtnConecta");

    // Clearing the selection does not change the current entry in a Qt view. Deleting goes by the
    // selection, whereas downloading goes by the current entry.
    RemoteList()->clearSelection();
    Click("btbtnApaga");
    Click("btbtnConecta");

    EXPECT_TRUE(ftp.Finished());
    EXPECT_EQ(LastLog(), "0Arquivo(s) Deletado(s)");
}

TEST_F(ConsoleTest, BaixarWritesTheCurrentEntryIntoTheLocalFolderAndNeverOverAFile)
{
    const std::string content = BinaryContent(100000);
    dir.Write("remote/nota.xml", content);
    // The two copies differ in content, so an overwritten local file would show.
    dir.Write("remote/existe.xml", "do servidor");
    dir.Write("local/existe.xml", "local");
    StartServer();
    OpenWindow();
    Connect();
    // Taken after connecting: the successful download adds one line and the refused one none,
    // hence logLines + 1 at the end.
    const size_t logLines = Log().size();

    // Several selected: only the current entry, the last one clicked, is downloaded.
    Select(RemoteList(), {"existe.xml", "nota.xml"});
    Click("btbtnBaixa");
    EXPECT_EQ(notifier.errorReports, Names{});
    EXPECT_EQ(TempDir::Read(LocalFile("nota.xml")), content);
    EXPECT_EQ(TempDir::Read(LocalFile("existe.xml")), "local");
    EXPECT_EQ(LastLog(), "Arquivo Baixado");
    EXPECT_EQ(Control<QProgressBar>("progress")->value(), 0);
    // The server announces no size for a download: no percentage is shown.
    EXPECT_EQ(window->ExpectedSize(), TF_FTP::kUnknownSize);

    Select(RemoteList(), {"existe.xml"});
    Click("btbtnBaixa");
    EXPECT_EQ(notifier.errorReports, Names{"Não foi possível baixar \"existe.xml\": já existe um arquivo com esse nome na "
                                           "pasta local.\n\nDetalhe: Destination file already exists."});
    EXPECT_EQ(TempDir::Read(LocalFile("existe.xml")), "local");
    EXPECT_EQ(Log().size(), logLines + 1);
}

TEST_F(ConsoleTest, BaixarRefusesNamesThatLeaveTheLocalFolderBeforeAnyCommand)
{
    ScriptedFtpServer ftp;
    ftp.GreetAndLogin().Features();
    // Covers a parent folder with either slash, a subfolder, the two dot names and an absolute
    // path. All six must appear in the list, so the refusal comes from the download and not from
    // filtering the listing.
    Listing(Folder(ftp, "/"), "../fora.txt\r\nsub/a.txt\r\n..\\fora.txt\r\n.\r\n..\r\n/etc/passwd\r\n");
    OpenWindow();
    FillAccount(ftp);
    Click("btbtnConecta");
    const Names names = Remote();
    ASSERT_EQ(names.size(), 6u);

    // Reports are cleared on each round, so each name has to produce exactly one of its own.
    for (const std::string& name : names) {
        notifier.errorReports.clear();
        Select(RemoteList(), {name.c_str()});
        Click("btbtnBaixa");
        EXPECT_EQ(notifier.errorReports,
                  Names{"Não foi possível baixar \"" + name + "\": Nome de arquivo inválido para baixar: \"" + name +
                        "\"."});
    }
    Click("btbtnConecta");

    // The script ends with the listing: a PASV or RETR would have failed it.
    EXPECT_TRUE(ftp.Finished());
    // The local folder lies directly under dir, so this is where "../fora.txt" would have landed.
    EXPECT_FALSE(fs::exists(dir.File("fora.txt")));
    EXPECT_EQ(LastLog(), "Conectado...");
}

TEST_F(ConsoleTest, BaixarAndDoubleClickWithoutACurrentEntryGiveAnIndexError)
{
    ScriptedFtpServer ftp;
    ftp.GreetAndLogin().Features();
    Listing(Folder(ftp, "/"), "a.txt\r\n");
    OpenWindow();
    FillAccount(ftp);
    Click("btbtnConecta");

    // Row -1 means no current entry, and the same -1 turns up in the detail of the report.
    SetCurrentRow(RemoteList(), -1);
    Click("btbtnBaixa");
    // A double click on the empty area below the entries leaves none current, whatever was before.
    Select(RemoteList(), {"a.txt"});
    MouseDoubleClick(RemoteList(), -1);
    WaitForOperationEnd();
    EXPECT_EQ(RemoteList()->CurrentRow(), -1);
    Click("btbtnBaixa");
    Click("btbtnConecta");

    // The script ends with the listing: a CWD or RETR would have failed it.
    EXPECT_TRUE(ftp.Finished());
    // Three equal reports: the first download, the double click on the empty area and the download
    // after it.
    EXPECT_EQ(notifier.errorReports,
              Names(3, "Nenhum item da lista está escolhido.\n\nDetalhe: List index out of bounds (-1)"));
}

}  // namespace
