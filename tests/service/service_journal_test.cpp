// remessor-service and its journal when the journal fails: a file of garbage, a folder that cannot
// be made, a disk that fills while the server confirms a file. Delivery goes on, as the window's.

#include "service/ServiceTestSupport.h"
#include "support/ScriptedFtpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

using ServiceJournalTest = ServiceTest;

int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(ServiceJournalTest, JournalOfGarbageIsSetAsideOnceAndTheRoundDelivers)
{
    fs::create_directory(data.File("remessor"));
    data.Write("remessor/entregas.sqlite", std::string(5000, '#'));
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    WriteSettings({{"ENVIO", "somente_novos", "S"}});

    const ServiceOutcome outcome = RunOnce();

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(TempDir::Read(root.File("notas/a-nfe.xml")), "<nfe>a</nfe>");
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(data.File("remessor")))
        if (entry.path().filename().string().rfind("entregas.danificado-", 0) == 0)
            aside.push_back(entry.path().string());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(TempDir::Read(aside[0]), std::string(5000, '#'));
    const std::string message = "O registro de entregas estava danificado (file is not a database) e foi guardado "
                                "como " + aside[0] + "; um registro novo foi iniciado.";
    // --once writes nothing before the first file's line: the start counts as a line break.
    EXPECT_NE(("\n" + outcome.err).find("\n" + message + " Com a opção somente novos"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(Occurrences(outcome.err, "estava danificado"), 1) << outcome.err;
    EXPECT_NE(outcome.err.find("\nenviado a-nfe.xml (12 bytes)\n"), std::string::npos) << outcome.err;
    const std::vector<TJournalRow> rows = JournalRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Delivered);

    // The new journal is the journal from now on: nothing to set aside, nothing new to send.
    const ServiceOutcome again = RunOnce();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("danificado"), std::string::npos) << again.err;
    EXPECT_EQ(again.err, "");
}

// The one journal rule, as the window keeps it: files go unrecorded, except with somente_novos.
TEST_F(ServiceJournalTest, JournalFolderThatIsAFileLetsFilesGoUnrecordedExceptWithOnlyNew)
{
    fs::remove_all(data.Path());
    std::ofstream(data.Path()) << "a file where the journal's folder would go";
    const std::string reason = "mkdir " + data.File("remessor") + ": Not a directory";
    const struct {
        const char* onlyNew;
        int status;
        bool sent;
        std::string said;
    } cases[] = {
        {"N", 0, true,
         "\nenviado a-nfe.xml (12 bytes)\nRegistro de entregas indisponível (não é uma pasta): os arquivos "
         "foram enviados sem registro.\nrodada encerrada: 1 enviado(s), 0 falha(s), 0 adiado(s)\n"},
        {"S", 1, false,
         "\nrodada falhou: Registro de entregas indisponível (não é uma pasta (" + reason +
             ")): sem ele não se sabe o que é novo, e nada foi enviado\n"},
    };
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onlyNew);
        fs::remove(root.File("notas/a-nfe.xml"));
        WriteSettings({{"ENVIO", "somente_novos", c.onlyNew}});

        const ServiceOutcome outcome = RunOnce();

        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_EQ(fs::exists(root.File("notas/a-nfe.xml")), c.sent);
        EXPECT_NE(("\n" + outcome.err).find(c.said), std::string::npos) << outcome.err;
    }
}

// The disk fills while the server holds its confirmation of the file: the service runs under a
// file-size limit (as under ulimit -f), lowered to the journal's log as it stands then. The server
// confirms, the journal cannot take it, and the file is said delivered, not recorded; no failure.
TEST_F(ServiceJournalTest, DiskThatFillsBeforeTheRecordReportsTheFileDeliveredNotRecorded)
{
    ScriptedFtpServer ftp;
    ftp.GreetAndLogin(server.User(), server.Password()).Features()
        .Passive()
        .Expect("STOR a-nfe.xml", "150 Ok to send data.")
        .ReceiveData()
        .Hold()
        .Reply("226 Transfer complete.");
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    WriteSettings({{"LOGIN", "ftp", "127.0.0.1:" + std::to_string(ftp.Port())}, {"ARQUIVO", "caminhoFTP", ""}});
    std::unique_ptr<ChildProcess> service;
    {
        // Inherited: the limit, and SIGXFSZ ignored, so that a write past it fails with EFBIG.
        ScopedFileSizeLimit generous(rlim_t {1} << 30);
        service = Start({"--once"});
    }
    ASSERT_TRUE(WaitFor([&] { return ftp.Holding(); })) << service->Error();
    const std::string log = data.File("remessor/entregas.sqlite-wal");
    ASSERT_TRUE(fs::exists(log));
    const rlimit full {static_cast<rlim_t>(fs::file_size(log)), rlim_t {1} << 30};
    ASSERT_EQ(::prlimit(service->Pid(), RLIMIT_FSIZE, &full, nullptr), 0);
    ftp.Release();

    EXPECT_EQ(service->Wait(60s), 0) << service->Error();
    EXPECT_TRUE(ftp.Finished()) << service->Error();
    EXPECT_EQ(ftp.Uploads(), std::vector<std::string> {"<nfe>a</nfe>"});
    const std::string said = "\nenviado a-nfe.xml (12 bytes), mas não registrado: erro no banco de dados do registro "
                             "de entregas (" + data.File("remessor/entregas.sqlite") + ": ";
    EXPECT_NE(("\n" + service->Error()).find(said), std::string::npos) << service->Error();
    EXPECT_EQ(service->Error().find("falhou"), std::string::npos) << service->Error();
    EXPECT_NE(service->Error().find("rodada encerrada: 1 enviado(s), 0 falha(s), 0 adiado(s)\n"), std::string::npos)
        << service->Error();
    // Never a false failure, nor a false success: the attempt stays open, and its process is gone.
    const std::vector<TJournalRow> rows = JournalRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Interrupted);
}

}  // namespace
