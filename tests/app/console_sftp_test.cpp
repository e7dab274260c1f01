// The window over SFTP against a real OpenSSH server started by the test: the question on a host
// key never seen, "Confiar sempre" keeping the key in ConfigFTP.ini, and a session through the
// window's own buttons (the remote list, Enviar, Baixar, Apagar). And a protocolo it does not know.

#include "ConsoleTestSupport.h"
#include "app/CertificateDialog.h"
#include "settings/Settings.h"
#include "sftp/SftpTestSupport.h"
#include "support/OpenSshServer.h"
#include "support/SshKeys.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using Names = std::vector<std::string>;

class WindowSftp : public ConsoleTest {
protected:
    WindowSftp() : server(sshFolder.Path(), remote), key(MakeSshKey(sshFolder.Path(), "client", "ed25519"))
    {
        server.Authorize(key.publicFile);
        dir.Write("ConfigFTP.ini", "[LOGIN]\r\nprotocolo=SFTP\r\nchave_privada=" + key.privateFile + "\r\n");
    }

    // Clicks "Conectar" with the server's account and waits until the operation has ended or asks.
    TCertificateDialog* ConnectAsking()
    {
        FillAccount("127.0.0.1:" + std::to_string(server.Port()), server.User(), "");
        Press("btbtnConecta");
        EXPECT_TRUE(ProcessEventsUntil([&] { return OpenDialog() || !window->OperationRunning(); }));
        return OpenDialog();
    }
    TCertificateDialog* OpenDialog() const
    {
        for (TCertificateDialog* dialog : window->findChildren<TCertificateDialog*>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }
    static std::string Shown(const TCertificateDialog& dialog, const char* label)
    {
        return FindControl<QLabel>(dialog, label)->text().toStdString();
    }
    std::string Stored(const char* key) const { return ReadSetting(dir.File("ConfigFTP.ini"), "LOGIN", key); }

    // Never the user's own ~/.ssh: known_hosts is empty, no agent.
    ScopedSshHome sshHome;
    TempDir sshFolder;
    OpenSshServer server;
    SshKey key;
};

TEST_F(WindowSftp, AnUnknownHostKeyIsAskedAndASessionRunsThroughTheWindow)
{
    const std::string a = BinaryContent(700000, 3);
    dir.Write("local/a.xml", a);
    dir.Write("remote/r.xml", "<nfe>r</nfe>");
    OpenWindow();

    TCertificateDialog* dialog = ConnectAsking();
    ASSERT_NE(dialog, nullptr) << ::testing::PrintToString(Log()) << ::testing::PrintToString(notifier.errorReports);
    EXPECT_EQ(Look(), kDisconnectedLook) << "nothing was sent before the answer";
    EXPECT_EQ(dialog->windowTitle(), "Chave do servidor");
    EXPECT_EQ(Shown(*dialog, "lblAviso"), "A chave SSH do servidor é desconhecida.");
    EXPECT_EQ(Shown(*dialog, "lblServidor"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(Shown(*dialog, "lblTipoChave"), "ssh-ed25519");
    const std::string fingerprint = Fingerprint(server.HostKey().publicFile);
    EXPECT_EQ(Shown(*dialog, "lblImpressao"), fingerprint);
    // scripts/pictures: the README's picture of this question.
    if (const char* pictures = std::getenv("REMESSOR_PICTURES")) {
        EXPECT_TRUE(dialog->grab().save(QString::fromLocal8Bit(pictures) + "/remessor-chave-servidor.png"));
    }

    FindControl<QPushButton>(*dialog, "btnConfiarSempre")->click();
    WaitForOperationEnd();
    EXPECT_EQ(Look(), kConnectedLook);
    // Stored at once: the service reads the same file.
    EXPECT_EQ(Stored("chave_servidor"), fingerprint);
    EXPECT_EQ(Remote(), Names {"r.xml"});

    Select(LocalList(), {"a.xml"});
    Click("btbtnEnvia");
    EXPECT_TRUE(TempDir::Read(RemoteFile("a.xml")) == a) << "the file arrives whole";
    EXPECT_EQ(LastLog(), "1 Arquivo(s) Enviado(s)");
    // In the server's own order, which OpenSSH does not sort.
    Names listed = Remote();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (Names {"a.xml", "r.xml"}));

    Select(RemoteList(), {"r.xml"});
    Click("btbtnBaixa");
    EXPECT_EQ(TempDir::Read(LocalFile("r.xml")), "<nfe>r</nfe>");

    Select(RemoteList(), {"a.xml"});
    Click("btbtnApaga");
    EXPECT_FALSE(std::filesystem::exists(RemoteFile("a.xml")));
    EXPECT_EQ(Remote(), Names {"r.xml"});
    Click("btbtnConecta");
    EXPECT_EQ(Look(), kDisconnectedLook);

    // The kept key: the next connect, and the next window, ask nothing.
    EXPECT_EQ(ConnectAsking(), nullptr);
    EXPECT_EQ(Look(), kConnectedLook);
    ASSERT_TRUE(window->close());
    EXPECT_EQ(Stored("chave_servidor"), fingerprint) << "closing keeps the trusted key";
    OpenWindow();
    EXPECT_EQ(ConnectAsking(), nullptr);
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_EQ(notifier.errorReports, Names {});
    EXPECT_EQ(notifier.entryMessages, Names {});
}

// SFTP tells every entry's kind: folders are marked as over FTP with MLSD.
TEST_F(WindowSftp, TheRemoteListMarksFolders)
{
    std::filesystem::create_directories(RemoteFile("lote dezembro"));
    dir.Write("remote/r.xml", "<nfe>r</nfe>");
    OpenWindow();
    TCertificateDialog* dialog = ConnectAsking();
    ASSERT_NE(dialog, nullptr) << ::testing::PrintToString(notifier.errorReports);
    FindControl<QPushButton>(*dialog, "btnSoDestaVez")->click();
    WaitForOperationEnd();

    Names listed = Remote();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (Names {"lote dezembro", "r.xml"}));
    EXPECT_EQ(RemoteFolders(), Names {"lote dezembro"});
    EXPECT_TRUE(ShowsFolderIcon(RemoteList(), RowNamed(RemoteList(), "lote dezembro")));
    EXPECT_FALSE(ShowsFolderIcon(RemoteList(), RowNamed(RemoteList(), "r.xml")));
    EXPECT_EQ(notifier.errorReports, Names {});
}

// A tick never asks: the unknown key is a failed round with its fingerprint in the log.
TEST_F(WindowSftp, ATickDoesNotAskAboutAnUnknownHostKey)
{
    OpenWindow();
    FillAccount("127.0.0.1:" + std::to_string(server.Port()), server.User(), "");
    Tick();
    EXPECT_EQ(OpenDialog(), nullptr);
    EXPECT_EQ(Look(), kDisconnectedLook);
    const std::string log = Log().empty() ? std::string() : Log().back();
    EXPECT_NE(log.find(Fingerprint(server.HostKey().publicFile)), std::string::npos) << log;
    EXPECT_EQ(Stored("chave_servidor"), "");
    EXPECT_EQ(notifier.errorReports, Names {});
}

// A protocolo that is neither FTP nor SFTP is refused with what to do, not taken for FTP, and
// closing the window writes it back as it was.
TEST_F(ConsoleTest, AnUnknownProtocolIsRefusedNotTakenForFtp)
{
    StartServer();
    dir.Write("ConfigFTP.ini", "[LOGIN]\r\nprotocolo=SCP\r\n");
    OpenWindow();
    Connect();
    EXPECT_EQ(Look(), kDisconnectedLook);
    ASSERT_EQ(notifier.errorReports.size(), 1u);
    EXPECT_NE(notifier.errorReports[0].find("O protocolo \"SCP\" (protocolo em [LOGIN]) não é FTP nem SFTP"),
              std::string::npos)
        << notifier.errorReports[0];
    ASSERT_TRUE(window->close());
    EXPECT_EQ(ReadSetting(dir.File("ConfigFTP.ini"), "LOGIN", "protocolo"), "SCP");
}

}  // namespace
