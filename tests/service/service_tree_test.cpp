// remessor-service with subfolders and the archive: a subfolder made while it runs is delivered to
// the same path on the server, every file is then archived, and the archive is never sent.

#include "delivery/local/ArchiveFolder.h"
#include "service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST_F(ServiceTest, ANewSubfolderIsDeliveredToItsPathAndEverythingArchivedNeverSentAgain)
{
    WriteSettings({{"ENVIO", "apos_envio", "A"}, {"ENVIO", "subpastas", "S"}});
    local.Write("1-nfe.xml", "<nfe>1</nfe>");
    auto service = Start({"--interval-ms", "200"});
    ASSERT_TRUE(service->WaitForError("enviado 1-nfe.xml", 60s)) << service->Error();

    // A tree made after the start, written elsewhere and moved in whole.
    TempDir elsewhere;
    fs::create_directories(elsewhere.File("2026/12"));
    elsewhere.Write("2026/12/2-nfe.xml", "<nfe>2</nfe>");
    fs::rename(elsewhere.File("2026"), local.File("2026"));
    ASSERT_TRUE(service->WaitForError("enviado 2026/12/2-nfe.xml", 60s)) << service->Error();
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(local.File("2026/12/2-nfe.xml")); })) << service->Error();

    // A few more rounds: the archive holds both files and none goes again.
    const std::string month = local.File("enviados/" + ArchiveMonthName(std::time(nullptr)));
    const size_t said = service->Error().size();
    ASSERT_TRUE(WaitFor([&] { return service->Error().find("rodada iniciada", said + 200) != std::string::npos; }));
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(20s), 0) << service->Error();

    EXPECT_EQ(TempDir::Read(root.File("notas/1-nfe.xml")), "<nfe>1</nfe>");
    EXPECT_EQ(TempDir::Read(root.File("notas/2026/12/2-nfe.xml")), "<nfe>2</nfe>");
    EXPECT_EQ(TempDir::Read(month + "/1-nfe.xml"), "<nfe>1</nfe>");
    EXPECT_EQ(TempDir::Read(month + "/2026/12/2-nfe.xml"), "<nfe>2</nfe>");
    EXPECT_FALSE(fs::exists(local.File("1-nfe.xml")));
    const std::string& log = service->Error();
    EXPECT_EQ(log.find("enviado 1-nfe.xml"), log.rfind("enviado 1-nfe.xml")) << log;
    EXPECT_EQ(log.find("enviado enviados"), std::string::npos) << log;
    EXPECT_EQ(JournalRows().size(), 2u);
}

}  // namespace
