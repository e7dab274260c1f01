// The window's automatic sending and remessor-service at once, on one folder, one journal and one
// server: the journal's claims must keep them from sending the same file at the same moment, and
// "only new files" must keep either from sending again what the other delivered. And the same
// failure reads the same in the window's log and the service's.

#include "ConsoleTestSupport.h"
#include "delivery/journal/DeliveryJournal.h"
#include "settings/PasswordProtection.h"
#include "settings/Settings.h"
#include "support/ChildProcess.h"
#include "support/LoopbackSockets.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <map>
#include <sstream>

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
    // as the window's, the password protected as the window stores it; then `changes`.
    std::string WriteServiceSettings(const std::vector<std::array<std::string, 3>>& changes = {}) const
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
        for (const auto* list : {&values, &changes})
            for (const auto& [section, key, value] : *list)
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

    // What one round of the service (--once) logged.
    std::vector<std::string> ServiceRoundLines(const std::string& settingsPath) const
    {
        ChildProcess service(std::string(REMESSOR_BIN_DIR) + "/remessor-service", {"--once", "-c", settingsPath},
                             {"XDG_CONFIG_HOME=" + dir.File("config"), "XDG_DATA_HOME=" + dir.File("data")});
        EXPECT_EQ(service.Wait(60s), 1) << service.Error();
        std::vector<std::string> lines;
        std::istringstream err(service.Error());
        for (std::string line; std::getline(err, line);)
            lines.push_back(line);
        return lines;
    }

    static bool EndsALine(const std::vector<std::string>& lines, const std::string& end)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(end); });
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

// A tick of the window and a round of the service, on the same settings against the same servers:
// the window's log line ends with the same reason, and the same original words, as the service's.
TEST_F(WindowAndService, SameFailureReadsTheSameInBothLogs)
{
    LoopbackPort refusing(false);
    TempDir certificates;
    TestCertificates pki(certificates.Path());
    StartServer();
    // Refuses anything without TLS; no authority the system knows signed its certificate.
    PyFtpServer tlsServer(remote, server->User(), server->Password(), 0, 0,
                          PyFtpTls {pki.SelfSigned().certificate, pki.SelfSigned().key, true});
    const std::string plain = "127.0.0.1:" + std::to_string(server->Port());
    const std::string tls = "127.0.0.1:" + std::to_string(tlsServer.Port());
    const struct {
        const char* what;
        std::string address;
        std::string password;
        bool tlsRequired;
        std::string remotePath;
        bool sending;  // the failure comes once connected, with the file: the window's second tick
        std::string reason;
    } cases[] = {
        {"connection refused", "127.0.0.1:" + std::to_string(refusing.Port()), server->Password(), false, "/", false,
         "conexão recusada (Socket Error # 10061 Connection refused.)"},
        {"unknown host", "no-such-host.remessor.invalid:21", server->Password(), false, "/", false,
         "servidor não encontrado (Socket Error # 11001 Host not found.)"},
        {"login refused", plain, "senha errada", false, "/", false,
         "o servidor recusou o usuário ou a senha (Authentication failed.)"},
        {"certificate not trusted", tls, server->Password(), true, "/", false,
         "certificado do servidor não confiável (emitido por uma autoridade desconhecida ou pelo próprio servidor). "
         "Impressão digital SHA-256: " + pki.SelfSigned().fingerprint},
        {"file refused by the server", plain, server->Password(), false, "/faltando/", true,
         "o servidor recusou o pedido: arquivo ou pasta indisponível (No such file or directory.)"},
        // A journal that cannot be opened belongs here as well, once both programs follow one rule for it.
    };
    dir.Write("local/a-nfe.xml", "<nfe>a</nfe>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.reset();
        dir.Write("ConfigFTP.ini", c.tlsRequired ? "[LOGIN]\r\ntls=S\r\n" : "");
        OpenWindow();
        Field("edtMascara")->setText(QStringLiteral("*-nfe.xml"));
        FillAccount(c.address, server->User(), c.password);
        Field("edtCaminhoFTP")->setText(QString::fromStdString(c.remotePath));
        LocalList()->selectAll();
        Tick();
        if (c.sending)
            Tick();
        const std::vector<std::string> service = ServiceRoundLines(WriteServiceSettings({
            {"LOGIN", "ftp", c.address},
            {"LOGIN", "senha", ProtectPassword(c.password)},
            {"LOGIN", "tls", c.tlsRequired ? "S" : "N"},
            {"ARQUIVO", "caminhoFTP", c.remotePath},
            {"ENVIO", "somente_novos", "N"},
            {"ENVIO", "nome_temporario", "N"},
        }));

        EXPECT_TRUE(EndsALine(LogWithoutTimes(), ": " + c.reason)) << ::testing::PrintToString(LogWithoutTimes());
        EXPECT_TRUE(EndsALine(service, ": " + c.reason)) << ::testing::PrintToString(service);
    }
    // A tick never waits for anyone's OK.
    EXPECT_EQ(notifier.errorReports, std::vector<std::string> {});
}

}  // namespace
