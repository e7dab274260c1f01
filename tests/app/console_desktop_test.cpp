// The window as the operator drives it from the keyboard and reads it from the tray: Enter in the
// account fields, F5, going up on a server that lists no "..", the tray's tip and icon, and the
// session's autostart entry.

#include "ConsoleTestSupport.h"
#include "app/MessageBoxNotifier.h"
#include "app/TrayIcon.h"
#include "support/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include <set>

namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

class DesktopTest : public ConsoleTest {
protected:
    QString Tip() const { return window->findChild<TTrayIcon*>()->Tip(); }
    QString Folder() const { return Control<QLabel>("lblPastaFTP")->text(); }
    // Keys that the window's shortcuts take reach it only while it is the active window.
    void Activate() const
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

TEST_F(DesktopTest, EnterInAnAccountFieldConnectsAndDoesNothingOnceConnected)
{
    StartServer();
    OpenWindow();
    FillAccount(*server);

    QTest::keyClick(Field("edtSenha"), Qt::Key_Return);
    WaitForOperationEnd();
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_EQ(LastLog(), "Conectado...");

    // Connected, Enter does not disconnect behind the operator's back.
    QTest::keyClick(Field("edtFTP"), Qt::Key_Enter);
    WaitForOperationEnd();
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_EQ(notifier.errorReports, Names{});
}

TEST_F(DesktopTest, GoingUpWorksOnAServerThatListsNoTwoDots)
{
    fs::create_directories(RemoteFile("notas/2024"));
    dir.Write("remote/notas/2024/n1.xml", "1");
    dir.Write("remote/raiz.txt", "r");
    StartServer();
    OpenWindow();
    Connect("/notas/2024");
    EXPECT_EQ(Remote(), Names{"n1.xml"});  // pyftpdlib lists no ".."
    EXPECT_EQ(Folder(), QStringLiteral("Pasta: /notas/2024"));

    Click("btnSubir");
    EXPECT_EQ(Folder(), QStringLiteral("Pasta: /notas"));
    EXPECT_EQ(Remote(), Names{"2024"});

    // Backspace in the list goes up as well.
    Activate();
    RemoteList()->setFocus();
    QTest::keyClick(RemoteList(), Qt::Key_Backspace);
    WaitForOperationEnd();
    EXPECT_EQ(Folder(), QStringLiteral("Pasta: /"));
    const Names root = Remote();
    EXPECT_EQ(std::set<std::string>(root.begin(), root.end()), (std::set<std::string>{"notas", "raiz.txt"}));
    EXPECT_EQ(notifier.errorReports, Names{});

    Click("btbtnConecta");
    EXPECT_EQ(Folder(), QString());
    EXPECT_FALSE(Control("btnSubir")->isEnabled());
}

TEST_F(DesktopTest, F5ReadsTheFocusedListAgain)
{
    StartServer();
    OpenWindow();
    Connect();
    EXPECT_EQ(Remote(), Names{});
    EXPECT_EQ(Local(), Names{});

    dir.Write("remote/chegou.xml", "r");
    Activate();
    RemoteList()->setFocus();
    QTest::keyClick(window.get(), Qt::Key_F5);
    WaitForOperationEnd();
    EXPECT_EQ(Remote(), Names{"chegou.xml"});

    // Read at once, without waiting for the folder's watch to settle.
    dir.Write("local/novo.xml", "l");
    LocalList()->setFocus();
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_EQ(Local(), Names{"novo.xml"});
}

TEST_F(DesktopTest, TrayTipTellsTheLastDeliveryAndTheLastFailure)
{
    dir.Write("local/a.xml", "a");
    dir.Write("local/b.xml", "b");
    StartServer();
    OpenWindow();
    EXPECT_EQ(Tip(), QStringLiteral("Remessor\nDesconectado\nNenhuma entrega desde o início\nEnvio automático desligado"));

    Connect();
    Select(LocalList(), {"a.xml", "b.xml"});
    Click("btbtnEnvia");
    const QStringList delivered = Tip().split(QLatin1Char('\n'));
    ASSERT_EQ(delivered.size(), 4) << Tip().toStdString();
    EXPECT_EQ(delivered[1], QStringLiteral("Conectado a 127.0.0.1:%1").arg(server->Port()));
    EXPECT_TRUE(delivered[2].startsWith(QStringLiteral("Última entrega: "))) << delivered[2].toStdString();
    EXPECT_TRUE(delivered[2].endsWith(QStringLiteral(", 2 arquivo(s)"))) << delivered[2].toStdString();

    // A failed automatic send: the tip says what and to which server, and the icon changes.
    Click("btbtnConecta");
    const QIcon normal = window->findChild<QSystemTrayIcon*>()->icon();
    LoopbackPort refusing(false);
    FillAccount("127.0.0.1:" + std::to_string(refusing.Port()), "user", "secret");
    Control<QCheckBox>("chckbxAutomatico")->setChecked(true);
    Tick();
    const QStringList failed = Tip().split(QLatin1Char('\n'));
    ASSERT_EQ(failed.size(), 5) << Tip().toStdString();
    EXPECT_EQ(failed[1], QStringLiteral("Desconectado"));
    EXPECT_EQ(failed[2], delivered[2]);
    EXPECT_TRUE(failed[3].startsWith(QStringLiteral("Próximo envio automático: "))) << failed[3].toStdString();
    EXPECT_TRUE(failed[4].startsWith(QStringLiteral("Última falha: "))) << failed[4].toStdString();
    EXPECT_TRUE(failed[4].endsWith(QStringLiteral(": Não foi possível conectar a 127.0.0.1:%1: conexão recusada")
                                       .arg(refusing.Port())))
        << failed[4].toStdString();
    const QIcon failing = window->findChild<QSystemTrayIcon*>()->icon();
    EXPECT_NE(failing.pixmap(22).toImage(), normal.pixmap(22).toImage());

    // The next batch that goes through puts the usual icon back.
    FillAccount(*server);
    Tick();  // connects
    Tick();  // sends
    EXPECT_EQ(window->findChild<QSystemTrayIcon*>()->icon().pixmap(22).toImage(), normal.pixmap(22).toImage());
}

TEST_F(DesktopTest, StartWithTheSessionWritesAndRemovesTheAutostartEntry)
{
    OpenWindow();
    auto* option = Control<QCheckBox>("chckbxSessao");
    EXPECT_FALSE(option->isChecked());

    option->setChecked(true);
    const fs::path folder = dir.File("config/autostart");
    ASSERT_TRUE(fs::is_directory(folder));
    const std::vector<fs::path> entries {fs::directory_iterator(folder), fs::directory_iterator()};
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(TempDir::Read(entries[0].string()).find(" --minimized\n"), std::string::npos);

    // A later window on the same settings file sees the option on.
    window.reset();
    OpenWindow();
    EXPECT_TRUE(Control<QCheckBox>("chckbxSessao")->isChecked());
    Control<QCheckBox>("chckbxSessao")->setChecked(false);
    EXPECT_FALSE(fs::exists(entries[0]));
    EXPECT_EQ(notifier.errorReports, Names{});
}

// The real question box: only its own button agrees; Enter and Escape both keep the entries.
TEST(DeleteQuestion, OnlyTheAgreeingButtonDeletes)
{
    const struct {
        std::function<void(QMessageBox*)> answer;
        bool agreed;
    } cases[] = {
        {[](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
        {[](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {[](QMessageBox* box) { box->buttons().front()->click(); }, true},
    };
    for (const auto& c : cases) {
        TMessageBoxNotifier notifier;
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shown = box->text();
            EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("&Apagar"));
            c.answer(box);
        });
        EXPECT_EQ(notifier.Confirm("Apagar do servidor \"a.xml\"?", "&Apagar"), c.agreed);
        EXPECT_EQ(shown, QStringLiteral("Apagar do servidor \"a.xml\"?"));
    }
}

}  // namespace
