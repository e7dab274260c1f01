// The window's automatic sending and remessor-service at once, on one folder, one journal and one
// server: the journal's claims must keep them from sending the same file at the same moment, and
// "only new files" must keep either from sending again what the other delivered. The same settings
// give the same commands on the wire, and the same failure reads the same in the window's log and
// the service's.

#include "ConsoleTestSupport.h"
#include "delivery/journal/DeliveryJournal.h"
#include "settings/PasswordProtection.h"
#include "settings/Settings.h"
#include "support/ChildProcess.h"
#include "support/LoopbackSockets.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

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

    // What one round of the service (--once) logged; `exitCode` 1: the round failed.
    std::vector<std::string> ServiceRoundLines(const std::string& settingsPath, int exitCode = 1) const
    {
        ChildProcess service(std::string(REMESSOR_BIN_DIR) + "/remessor-service", {"--once", "-c", settingsPath},
                             {"XDG_CONFIG_HOME=" + dir.File("config"), "XDG_DATA_HOME=" + dir.File("data")});
        EXPECT_EQ(service.Wait(60s), exitCode) << service.Error();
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
    Click("btbtnConecta");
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
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& line) { return line.find(" enviado para ") != std::string::npos; }),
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

// One settings file, both programs, one scripted server that records them: the window's ticks and
// its "Enviar", and a round of the service, connect (TLS with the pinned certificate) into the
// folder and deliver with the same commands. The window adds only what it lists for the operator:
// the folder it opened, and the folder again after each batch.
TEST_F(WindowAndService, TheSameSettingsGiveTheSameCommandsOnTheWire)
{
    using Names = std::vector<std::string>;
    TempDir certificates;
    TestCertificates pki(certificates.Path());
    const std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(NewServerTlsContext(pki.Good()), SSL_CTX_free);
    ScriptedFtpServer ftp;
    const std::string settings = dir.File("ConfigFTP.ini");
    for (const auto& [section, key, value] : std::vector<std::array<std::string, 3>> {
             {"ARQUIVO", "pastapadrao", local},
             {"ARQUIVO", "mascara", "*-nfe.xml"},
             {"ARQUIVO", "caminhoFTP", "/notas/"},
             {"LOGIN", "ftp", "127.0.0.1:" + std::to_string(ftp.Port())},
             {"LOGIN", "login", "user"},
             {"LOGIN", "senha", ProtectPassword("secret")},
             {"LOGIN", "tls", "S"},
             {"LOGIN", "certificado", pki.Good().fingerprint},
             {"FILTRO", "database", "01/01/2020"},
             {"ENVIO", "nome_temporario", "S"},
         })
        WriteSetting(settings, section, key, value);
    dir.Write("local/a-nfe.xml", "<nfe>a</nfe>");
    dir.Write("local/b-nfe.xml", "<nfe>bb</nfe>");
    dir.Write("local/c.txt", "not matched by the mask");

    // The parts of the script, and of what both programs are expected to send.
    const Names connect {"AUTH TLS", "USER user", "PASS secret", "PBSZ 0", "PROT P",
                         "TYPE I", "SYST", "FEAT", "CWD /notas/"};
    const Names view {"PWD", "PASV", "NLST"};
    const Names relist {"PASV", "NLST"};
    Names batch;
    const auto scriptConnect = [&] { ftp.GreetAndLoginTls(context.get()).Features().Expect("CWD /notas/", "250 Ok."); };
    const auto scriptBatch = [&] {
        for (const std::string name : {"a-nfe.xml", "b-nfe.xml"}) {
            const std::string part = "/notas/." + name + ".part";
            ftp.Passive().Expect("STOR " + part, "150 Ok to send data.").ReceiveData().Reply("226 Done.");
            ftp.Expect("SIZE " + part, name == "a-nfe.xml" ? "213 12" : "213 13")
                .Expect("RNFR " + part, "350 Ready.")
                .Expect("RNTO /notas/" + name, "250 Renamed.");
        }
    };
    const auto scriptList = [&] {
        ftp.Passive().Expect("NLST", "150 Here comes the listing.").SendData("a-nfe.xml\r\n").Reply("226 Done.");
    };
    for (const std::string name : {"a-nfe.xml", "b-nfe.xml"}) {
        const std::string part = "/notas/." + name + ".part";
        batch.insert(batch.end(), {"PASV", "STOR " + part, "SIZE " + part, "RNFR " + part, "RNTO /notas/" + name});
    }
    scriptConnect();
    ftp.Expect("PWD", "257 \"/notas\" is the current directory.");
    scriptList();
    scriptBatch();  // the first tick, once connected
    scriptList();
    scriptBatch();  // "Enviar"
    scriptList();
    scriptConnect();  // the service's round
    scriptBatch();

    TF_FTPSetup setup;
    setup.settingsPath = settings;
    setup.notifier = &notifier;
    setup.notificationArea = [] { return false; };
    window = std::make_unique<TF_FTP>(std::move(setup));
    window->show();
    Tick();
    Click("btbtnEnvia");
    Click("btbtnConecta");  // disconnects
    ChildProcess service(std::string(REMESSOR_BIN_DIR) + "/remessor-service", {"--once", "-c", settings},
                         {"XDG_CONFIG_HOME=" + dir.File("config"), "XDG_DATA_HOME=" + dir.File("data-servico")});
    EXPECT_EQ(service.Wait(60s), 0) << service.Error();

    EXPECT_TRUE(ftp.Finished()) << service.Error();
    EXPECT_EQ(notifier.errorReports, Names {});
    const Names all = ftp.Commands();
    Names windowSent = connect;
    for (const Names* part : std::initializer_list<const Names*> {&view, &batch, &relist, &batch, &relist})
        windowSent.insert(windowSent.end(), part->begin(), part->end());
    Names serviceSent = connect;
    serviceSent.insert(serviceSent.end(), batch.begin(), batch.end());
    ASSERT_EQ(all.size(), windowSent.size() + serviceSent.size()) << ::testing::PrintToString(all);
    EXPECT_EQ(Names(all.begin(), all.begin() + static_cast<long>(windowSent.size())), windowSent);
    EXPECT_EQ(Names(all.begin() + static_cast<long>(windowSent.size()), all.end()), serviceSent);
    EXPECT_EQ(ftp.Uploads(), (Names {"<nfe>a</nfe>", "<nfe>bb</nfe>", "<nfe>a</nfe>", "<nfe>bb</nfe>",
                                     "<nfe>a</nfe>", "<nfe>bb</nfe>"}));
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
        bool journalUnavailable = false;  // the journal's folder cannot be made; somente_novos off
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
        // Last: the journal's folder stays blocked. The files go, and both logs say they went unrecorded.
        {"journal unavailable", plain, server->Password(), false, "/", true,
         "Registro de entregas indisponível (não é uma pasta): os arquivos foram enviados sem registro.", true},
    };
    dir.Write("local/a-nfe.xml", "<nfe>a</nfe>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.reset();
        if (c.journalUnavailable) {
            fs::remove_all(dir.File("data/remessor"));
            dir.Write("data/remessor", "a file where the journal's folder would go");
        }
        dir.Write("ConfigFTP.ini", std::string(c.tlsRequired ? "[LOGIN]\r\ntls=S\r\n" : "") +
                                       (c.journalUnavailable ? "[ENVIO]\r\nsomente_novos=N\r\n" : ""));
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
        }), c.journalUnavailable ? 0 : 1);

        // A failure is the end of a line after its action; the journal's is a whole line.
        const std::string end = c.journalUnavailable ? c.reason : ": " + c.reason;
        EXPECT_TRUE(EndsALine(LogWithoutTimes(), end)) << ::testing::PrintToString(LogWithoutTimes());
        EXPECT_TRUE(EndsALine(service, end)) << ::testing::PrintToString(service);
    }
    // A tick never waits for anyone's OK.
    EXPECT_EQ(notifier.errorReports, std::vector<std::string> {});
}

}  // namespace
