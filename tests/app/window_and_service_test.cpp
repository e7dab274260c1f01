// The window's automatic sending and remessor-service at once, on one folder, one journal and one
// server: the journal's claims must keep them from sending the same file at the same moment, and
// "only new files" must keep either from sending again what the other delivered.

#include "ConsoleTestSupport.h"
#include "delivery/journal/DeliveryJournal.h"
#include "settings/PasswordProtection.h"
#include "settings/Settings.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WindowAndService : public ConsoleTest {
protected:
    std::vector<TJournalRow> JournalRows() const { return TDeliveryJournal(TDeliveryJournal::DefaultPath()).Rows(); }

    int Delivered() const
    {
        int count = 0;
        for (const TJournalRow& row : JournalRows())
            count += row.outcome == TAttemptOutcome::Delivered ? 1 : 0;
        return count;
    }

    // The service's own settings file: the same account, folder, mask, remote folder and options
    // as the window's, the password protected as the window stores it.
    std::string WriteServiceSettings() const
    {
        const std::string path = dir.File("servico.ini");
        const std::vector<std::array<std::string, 3>> values {
            {"ARQUIVO", "pastapadrao", local},
            {"ARQUIVO", "mascara", "*-nfe.xml"},
            {"ARQUIVO", "caminhoFTP", "/notas/"},
            {"LOGIN", "ftp", "127.0.0.1:" + std::to_string(server->Port())},
            {"LOGIN", "login", server->User()},
            {"LOGIN", "senha", ProtectPassword(server->Password())},
            {"FILTRO", "database", "  /  /    "},
            {"ENVIO", "somente_novos", "S"},
            {"ENVIO", "nome_temporario", "S"},
        };
        for (const auto& [section, key, value] : values)
            WriteSetting(path, section, key, value);
        return path;
    }

    std::unique_ptr<ChildProcess> StartService(const std::string& settingsPath) const
    {
        return std::make_unique<ChildProcess>(
            std::string(REMESSOR_BIN_DIR) + "/remessor-service",
            std::vector<std::string> {"-c", settingsPath, "--interval-ms", "50"},
            std::vector<std::string> {"XDG_CONFIG_HOME=" + dir.File("config"), "XDG_DATA_HOME=" + dir.File("data")});
    }
};

TEST_F(WindowAndService, DeliverEachFileOnceAndWholeWhileBothRun)
{
    std::map<std::string, std::string> files;
    for (unsigned i = 0; i < 12; ++i) {
        const std::string name = "n" + std::to_string(i) + "-nfe.xml";
        files[name] = BinaryContent(1 << 19, 200 + i);
        dir.Write("local/" + name, files[name]);
    }
    dir.Write("ConfigFTP.ini", "[ENVIO]\r\nsomente_novos=S\r\nnome_temporario=S\r\n");
    fs::create_directories(RemoteFile("notas"));
    // Slow enough that a file of either one is still under way when the other reaches it.
    StartServer(0, 2 << 20);
    OpenWindow();
    Field("edtMascara")->setText(QStringLiteral("*-nfe.xml"));
    FillAccount(*server);
    Field("edtCaminhoFTP")->setText(QStringLiteral("/notas/"));
    LocalList()->selectAll();
    Tick();  // the first tick connects
    ASSERT_EQ(LastLog(), "Conectado...");
    auto service = StartService(WriteServiceSettings());
    // The service holds its first file when the window's first sending tick begins.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !JournalRows().empty(); })) << service->Error();
    for (int tick = 0; tick < 200 && Delivered() < 12; ++tick)
        Tick();
    // Once everything is delivered, one more round of each finds nothing left to send.
    Tick();
    ASSERT_TRUE(service->WaitForError("rodada encerrada", 60s, 2));
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(20s), 0) << service->Error();

    // Both took part.
    const std::vector<std::string> log = LogWithoutTimes();
    EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& line) { return line.ends_with(" enviado"); }),
              log.end());
    EXPECT_NE(service->Error().find("enviado n"), std::string::npos) << service->Error();

    std::map<std::string, int> delivered;
    for (const TJournalRow& row : JournalRows()) {
        EXPECT_NE(row.outcome, TAttemptOutcome::Started) << row.remoteName;
        EXPECT_NE(row.outcome, TAttemptOutcome::Failed) << row.remoteName << ": " << row.reply;
        delivered[row.remoteName] += row.outcome == TAttemptOutcome::Delivered ? 1 : 0;
    }
    EXPECT_EQ(delivered.size(), files.size());
    for (const auto& [remote, count] : delivered)
        EXPECT_EQ(count, 1) << remote;
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(TempDir::Read(RemoteFile("notas/" + name)) == bytes) << name;
    // Nothing but the files themselves: no temporary name left behind by either.
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(RemoteFile("notas")), fs::directory_iterator())),
              files.size());
    EXPECT_EQ(notifier.notifications, std::vector<std::string> {});
    EXPECT_EQ(notifier.errorReports, std::vector<std::string> {});
}

}  // namespace
