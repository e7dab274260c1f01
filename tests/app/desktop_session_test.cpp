// The program as a citizen of the desktop session: its tray tip, its autostart entry, one window
// per settings file, and Qt's own dialogs in the window's language.

#include "AppTestSupport.h"
#include "app/AutostartEntry.h"
#include "app/QtTranslations.h"
#include "app/SingleInstance.h"
#include "app/TrayTip.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TTrayState::Clock::time_point LocalTimePoint(int day, int month, int hour, int minute)
{
    std::tm local {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return TTrayState::Clock::from_time_t(std::mktime(&local));
}

TEST(TrayTip, SaysTheStateAtAGlance)
{
    TTrayState idle;
    EXPECT_EQ(TrayTipText(idle), "Remessor\nDesconectado\nNenhuma entrega desde o início\nEnvio automático desligado");

    TTrayState working;
    working.connected = true;
    working.server = "ftp.exemplo.com.br:21";
    working.lastDelivery = LocalTimePoint(15, 12, 15, 4);
    working.lastDeliveryCount = 3;
    working.nextAutomatic = LocalTimePoint(15, 12, 15, 9);
    working.lastFailure = LocalTimePoint(14, 12, 9, 30);
    working.lastFailureText = "Não foi possível conectar a ftp.exemplo.com.br:21: conexão recusada.\n\nDetalhe: x";
    EXPECT_EQ(TrayTipText(working), "Remessor\nConectado a ftp.exemplo.com.br:21\n"
                                    "Última entrega: 15/12 15:04, 3 arquivo(s)\n"
                                    "Próximo envio automático: 15:09\n"
                                    "Última falha: 14/12 09:30: Não foi possível conectar a ftp.exemplo.com.br:21: "
                                    "conexão recusada.");

    // The file going out, under the connection.
    working.transfer = "Enviando grande.bin: 51% de 1,5 GB, restam 8 min";
    EXPECT_EQ(TrayTipText(working).substr(0, 92), "Remessor\nConectado a ftp.exemplo.com.br:21\n"
                                                  "Enviando grande.bin: 51% de 1,5 GB, restam 8 min\n");
    working.transfer.clear();

    // A long reason is cut on a character's edge.
    working.lastFailureText = std::string(119, 'a') + "çãoçãoção";
    const std::string tip = TrayTipText(working);
    EXPECT_EQ(tip.substr(tip.rfind(": ") + 2), std::string(119, 'a') + "…");
}

TEST(AutostartEntry, QuotesTheProgramAsDesktopEntriesNeed)
{
    const struct {
        std::string program;
        std::string exec;
    } cases[] = {
        {"/usr/bin/remessor", "/usr/bin/remessor"},
        {"/opt/Remessor Loja 2/remessor", "\"/opt/Remessor Loja 2/remessor\""},
        {"/home/ana/100%/remessor", "/home/ana/100%%/remessor"},
        {"/home/ana/$notas/remessor", "\"/home/ana/\\\\$notas/remessor\""},
        {"/home/ana/a\"b/remessor", "\"/home/ana/a\\\\\"b/remessor\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExecArgument(c.program), c.exec) << c.program;
}

TEST(AutostartEntry, WrittenWhereTheSessionLooksValidAndRemoved)
{
    TempDir dir;
    ScopedConfigHome home(dir.File("config"));
    const TAutostartEntry entry("/opt/Remessor Loja/100% $certo/remessor", "remessor-teste");

    EXPECT_FALSE(entry.Exists());
    entry.Write();
    EXPECT_EQ(entry.Path(), dir.File("config/autostart/remessor-teste.desktop"));
    ASSERT_TRUE(entry.Exists());
    EXPECT_NE(TempDir::Read(entry.Path()).find("\nExec=\"/opt/Remessor Loja/100%% \\\\$certo/remessor\" --minimized\n"),
              std::string::npos);
    if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        ChildProcess validate("/usr/bin/desktop-file-validate", {entry.Path()});
        EXPECT_EQ(validate.Wait(60s), 0);
        EXPECT_EQ(validate.Output() + validate.Error(), "");
    }
    entry.Write();  // again: still one entry
    entry.Remove();
    EXPECT_FALSE(entry.Exists());
    entry.Remove();  // nothing there: nothing to do
}

// An entry an earlier version named otherwise for the same settings file is this entry: seen,
// replaced rather than doubled, and removed with it.
TEST(AutostartEntry, EntryUnderAFormerNameIsTakenOver)
{
    TempDir dir;
    ScopedConfigHome home(dir.File("config"));
    const std::string program = "/usr/bin/remessor";
    const TAutostartEntry former(program, "remessor-antigo");
    const TAutostartEntry entry(program, "remessor-novo", {"remessor-antigo"});
    const auto entries = [&] {
        std::set<std::string> names;
        for (const auto& file : std::filesystem::directory_iterator(dir.File("config/autostart")))
            names.insert(file.path().filename().string());
        return names;
    };

    former.Write();
    EXPECT_TRUE(entry.Exists());
    entry.Write();
    EXPECT_EQ(entries(), std::set<std::string> {"remessor-novo.desktop"});

    former.Write();
    entry.Remove();
    EXPECT_EQ(entries(), std::set<std::string> {});
    EXPECT_FALSE(entry.Exists());
}

TEST(QtTranslations, StandardDialogsSpeakPortuguese)
{
    ASSERT_TRUE(LoadQtTranslations(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Procurar em:"));
}

TEST(SingleInstance, SecondStartOfTheSameSettingsFileHandsOver)
{
    TempDir dir;
    ScopedVariable runtime("XDG_RUNTIME_DIR", dir.Path());
    const QString settings = QString::fromStdString(dir.File("ConfigFTP.ini"));
    TSingleInstance first(settings);
    int raised = 0;
    QObject::connect(&first, &TSingleInstance::Raise, [&raised] { ++raised; });
    ASSERT_FALSE(first.HandOver());

    // The same file reached another way, and another file.
    // Each later start on a thread of its own, while this one answers.
    const auto handsOver = [](const QString& path) {
        bool handedOver = false;
        std::unique_ptr<QThread> start(QThread::create([&] { handedOver = TSingleInstance(path).HandOver(); }));
        start->start();
        EXPECT_TRUE(ProcessEventsUntil([&] { return start->isFinished(); }));
        start->wait();
        return handedOver;
    };
    // The same file reached other ways (a link to it shares it, so one window keeps it), and
    // another file.
    std::filesystem::create_directories(dir.File("outra"));
    std::filesystem::create_symlink("../ConfigFTP.ini", dir.File("outra/link.ini"));
    EXPECT_TRUE(handsOver(QString::fromStdString(dir.Path() + "/./ConfigFTP.ini")));
    EXPECT_TRUE(handsOver(QString::fromStdString(dir.File("outra/link.ini"))));
    EXPECT_EQ(raised, 2);
    EXPECT_FALSE(handsOver(QString::fromStdString(dir.File("outra/ConfigFTP.ini"))));
    EXPECT_EQ(raised, 2);
}

// The program itself, copied into folders of the test: each copy keeps its settings beside it.
class SecondStart : public testing::Test {
protected:
    std::string Copy(const std::string& folder)
    {
        fs::create_directories(dir.File(folder));
        const std::string program = dir.File(folder + "/remessor");
        fs::copy_file(std::string(REMESSOR_BIN_DIR) + "/remessor", program);
        return program;
    }
    std::unique_ptr<ChildProcess> Start(const std::string& program, std::vector<std::string> arguments = {})
    {
        return std::make_unique<ChildProcess>(
            program, arguments,
            std::vector<std::string> {"XDG_RUNTIME_DIR=" + dir.File("run"), "XDG_CONFIG_HOME=" + dir.File("config"),
                                      "QT_QPA_PLATFORM=offscreen"});
    }
    // The local sockets the instances listen on.
    int Listening()
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir.File("run")))
            count += entry.is_socket();
        return count;
    }

    TempDir dir;
};

TEST_F(SecondStart, BringsTheFirstForwardAndEnds)
{
    fs::create_directories(dir.File("run"));
    fs::permissions(dir.File("run"), fs::perms::owner_all, fs::perm_options::replace);
    const std::string program = Copy("loja");
    auto first = Start(program, {"--minimized"});
    ASSERT_TRUE(ProcessEventsUntil([&] { return Listening() == 1; }));

    auto second = Start(program);
    EXPECT_EQ(second->Wait(60s), 0) << second->Error();
    EXPECT_FALSE(first->Wait(500ms).has_value());  // still running: it has only come forward

    // Another copy has settings of its own, and a window of its own.
    auto elsewhere = Start(Copy("filial"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Listening() == 2; }));
    EXPECT_FALSE(elsewhere->Wait(500ms).has_value());

    for (auto* running : {first.get(), elsewhere.get()}) {
        running->Signal(SIGTERM);
        running->Wait(30s);
    }
}

}  // namespace
