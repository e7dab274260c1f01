// remessor-service left running, as systemd runs it: rounds at a short interval, SIGTERM in the
// middle of a large upload, SIGHUP, a settings file that goes away, a server that stalls, and two
// deliverers on one folder and one journal.

#include "service/ServiceTestSupport.h"
#include "support/RandomBytes.h"
#include "support/ScriptedFtpServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A large file without writing its bytes: the service reads zeros.
void WriteSparse(const std::string& path, off_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(file), size), 0);
    std::fclose(file);
}

int64_t SizeOr0(const std::string& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// Reads uploads at 4 MB/s: a 100 MB file takes 25 s, so a stop that waited for it would show.
constexpr int kSlowUpload = 4000000;
constexpr off_t kLargeFile = 100000000;

class ServiceRunTest : public ServiceTest {
protected:
    // Starts the large upload under a running service, stops it with SIGTERM once the server
    // holds part of it, and checks that it ended at once, cleanly.
    void StopInTheMiddleOfALargeUpload(ChildProcess& service, const std::string& serverPart)
    {
        WriteSparse(local.File("grande-nfe.xml"), kLargeFile);
        ASSERT_TRUE(WaitFor([&] { return SizeOr0(serverPart) > 200000; })) << service.Error();
        service.Signal(SIGTERM);
        // Far less than the 25 s the rest of the upload would take.
        EXPECT_EQ(service.Wait(20s), 0) << service.Error();
        EXPECT_NE(service.Error().find("falhou grande-nfe.xml: Envio interrompido: o programa está encerrando\n"),
                  std::string::npos)
            << service.Error();
        EXPECT_EQ(service.Error().find("não terminou"), std::string::npos);
        EXPECT_NE(service.Error().find("\nencerrado\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(root.File("notas/grande-nfe.xml")));
        EXPECT_FALSE(fs::exists(root.File("notas/.grande-nfe.xml.part")));
        for (const TJournalRow& row : JournalRows()) {
            if (row.remoteName == "/notas/grande-nfe.xml") {
                EXPECT_EQ(row.outcome, TAttemptOutcome::Interrupted) << row.reply;
            }
        }
    }
};

TEST_F(ServiceRunTest, DeliversArrivingFilesAndEndsCleanlyOnSigtermMidUpload)
{
    PyFtpServer slow(root.Path(), "remessor", "s3cret pass", 0, kSlowUpload);
    WriteSettings({{"ENVIO", "somente_novos", "S"}, {"ENVIO", "nome_temporario", "S"}}, &slow);
    local.Write("0-nfe.xml", RandomBytes(20000, 0));
    auto service = Start({"--interval-ms", "200"});
    ASSERT_TRUE(service->WaitForError("enviado 0-nfe.xml", 60s)) << service->Error();

    std::map<std::string, std::string> arrived;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = std::to_string(i) + "-nfe.xml";
        arrived[name] = RandomBytes(10000 + i, i);
        Arrive(name, arrived[name]);
        ASSERT_TRUE(service->WaitForError("enviado " + name, 60s)) << service->Error();
    }
    StopInTheMiddleOfALargeUpload(*service, root.File("notas/.grande-nfe.xml.part"));

    for (const auto& [name, bytes] : arrived)
        EXPECT_TRUE(TempDir::Read(root.File("notas/" + name)) == bytes) << name;
    std::map<std::string, int> delivered;
    for (const TJournalRow& row : JournalRows())
        delivered[row.remoteName] += row.outcome == TAttemptOutcome::Delivered ? 1 : 0;
    const std::map<std::string, int> once {{"/notas/0-nfe.xml", 1}, {"/notas/1-nfe.xml", 1}, {"/notas/2-nfe.xml", 1},
                                           {"/notas/3-nfe.xml", 1}, {"/notas/grande-nfe.xml", 0}};
    EXPECT_EQ(delivered, once);
}

TEST_F(ServiceRunTest, SigtermMidUploadUnderTheFinalNameLeavesNothingThere)
{
    PyFtpServer slow(root.Path(), "remessor", "s3cret pass", 0, kSlowUpload);
    WriteSettings({}, &slow);
    auto service = Start({"--interval-ms", "200"});
    ASSERT_TRUE(service->WaitForError("rodada encerrada", 60s)) << service->Error();
    StopInTheMiddleOfALargeUpload(*service, root.File("notas/grande-nfe.xml"));
}

TEST_F(ServiceRunTest, SighupReadsTheSettingsAgainBeforeTheNextRound)
{
    fs::create_directory(root.File("outra"));
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    WriteSettings();
    auto service = Start({"--interval-ms", "200"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(root.File("notas/a-nfe.xml")); })) << service->Error();

    WriteSetting(SettingsPath(), "ARQUIVO", "caminhoFTP", "/outra/");
    service->Signal(SIGHUP);
    ASSERT_TRUE(service->WaitForError("configurações relidas de " + SettingsPath(), 60s)) << service->Error();
    // Every round sends the file again (somente_novos is off), now to the new folder.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(root.File("outra/a-nfe.xml")); })) << service->Error();

    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(20s), 0);
}

TEST_F(ServiceRunTest, SettingsFileRemovedIsSaidEachRoundAndDeliveryGoesOn)
{
    WriteSettings({{"ENVIO", "somente_novos", "S"}});
    auto service = Start({"--interval-ms", "200"});
    ASSERT_TRUE(service->WaitForError("rodada encerrada", 60s)) << service->Error();

    fs::remove(SettingsPath());
    ASSERT_TRUE(service->WaitForError("configurações inacessíveis em " + SettingsPath(), 60s, 2))
        << service->Error();
    Arrive("tarde-nfe.xml", "<nfe>chegou depois</nfe>");
    EXPECT_TRUE(service->WaitForError("enviado tarde-nfe.xml", 60s)) << service->Error();
    // A reload without the file keeps the settings in use.
    service->Signal(SIGHUP);
    EXPECT_TRUE(service->WaitForError("configurações não relidas: ", 60s)) << service->Error();

    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(20s), 0);
    EXPECT_EQ(TempDir::Read(root.File("notas/tarde-nfe.xml")), "<nfe>chegou depois</nfe>");
}

TEST_F(ServiceRunTest, ServerThatStallsAnUploadCannotHoldTheStop)
{
    // Nothing the server reads: the upload waits for room in the socket buffers, and the stop is
    // asked while it waits.
    ScriptedFtpServer stalling;
    stalling.GreetAndLogin("remessor", "s3cret pass").Features()
        .Passive()
        .Expect("STOR grande-nfe.xml", "150 Ok to send data.")
        .AcceptDataAndStall()
        .Expect("ABOR", "426 Failure writing network stream.\r\n226 ABOR successful.")
        .Expect("NOOP", "200 NOOP ok.")
        // What the server kept of it goes.
        .Expect("DELE grande-nfe.xml", "250 Delete operation successful.");
    WriteSettings({{"LOGIN", "ftp", "127.0.0.1:" + std::to_string(stalling.Port())}, {"ARQUIVO", "caminhoFTP", ""}});
    WriteSparse(local.File("grande-nfe.xml"), kLargeFile);
    auto service = Start({"--interval-ms", "200"});
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<std::string> commands = stalling.Commands();
        return !commands.empty() && commands.back() == "STOR grande-nfe.xml";
    }));
    std::this_thread::sleep_for(500ms);  // the socket buffers fill up

    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(20s), 0) << service->Error();
    // Abandoned within the stop's grace, not cut off at its end.
    EXPECT_NE(service->Error().find("falhou grande-nfe.xml: Envio interrompido: o programa está encerrando\n"),
              std::string::npos)
        << service->Error();
    EXPECT_EQ(service->Error().find("não terminou"), std::string::npos) << service->Error();
    EXPECT_NE(service->Error().find("\nencerrado\n"), std::string::npos);
    const std::vector<TJournalRow> rows = JournalRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Interrupted) << rows[0].reply;
}

TEST_F(ServiceRunTest, TwoServicesOnOneFolderAndJournalDeliverEachFileOnceAndWhole)
{
    std::map<std::string, std::string> files;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "n" + std::to_string(i) + "-nfe.xml";
        files[name] = RandomBytes(1 << 19, 100 + i);
        Arrive(name, files[name]);
    }
    WriteSettings({{"ENVIO", "somente_novos", "S"}, {"ENVIO", "nome_temporario", "S"}});
    auto first = Start({"--interval-ms", "100"});
    auto second = Start({"--interval-ms", "100"});
    const auto deliveredCount = [&] {
        int count = 0;
        for (const TJournalRow& row : JournalRows())
            count += row.outcome == TAttemptOutcome::Delivered ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(WaitFor([&] { return deliveredCount() >= 12; }));
    ASSERT_TRUE(first->WaitForError("rodada encerrada", 60s, 3));
    ASSERT_TRUE(second->WaitForError("rodada encerrada", 60s, 3));
    first->Signal(SIGTERM);
    second->Signal(SIGTERM);
    EXPECT_EQ(first->Wait(20s), 0);
    EXPECT_EQ(second->Wait(20s), 0);

    std::map<std::string, int> delivered;
    for (const TJournalRow& row : JournalRows()) {
        EXPECT_NE(row.outcome, TAttemptOutcome::Started) << row.remoteName;
        delivered[row.remoteName] += row.outcome == TAttemptOutcome::Delivered ? 1 : 0;
    }
    EXPECT_EQ(delivered.size(), 12u);
    for (const auto& [remote, count] : delivered)
        EXPECT_EQ(count, 1) << remote;
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(TempDir::Read(root.File("notas/" + name)) == bytes) << name;
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(root.File("notas")), fs::directory_iterator())),
              files.size());
}

}  // namespace
