/*
 * Drives the console window against a scripted FTP server that goes silent halfway through a
 * transfer, and checks what the operator sees and whether work can go on afterwards. Each test
 * first queues the whole dialogue in the order the window will send its commands, then opens the
 * window with a short read limit and clicks through it. Reports gathered by the notifier, the
 * window's log and the server's own record are compared at the end, where Finished() tells whether
 * the script was played out.
 */
#include "ConsoleTestSupport.h"
#include "delivery/remote/FtpSetup.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Far below the window's own limit, so that a server that stops answering fails the test quickly.
constexpr int32_t kShortReadLimit = 1500;

// The argument is evaluated first, so a PWD step passed in is queued ahead of the listing. Names
// carry their own line ends, and an empty string scripts an empty directory.
ScriptedFtpServer& Listing(ScriptedFtpServer& ftp, const std::string& names)
{
    return ftp.Passive().Expect("NLST", "150 Here comes the listing.").SendData(names).Reply("226 Done.");
}

TEST(ReadTimeLimit, TheWindowsClientWaitsAMinuteForASilentServer)
{
    EXPECT_EQ(TFtpSetup {}.readTimeout, 60000);
}

TEST_F(ConsoleTest, DownloadThatStallsIsReportedAndTheNextSessionWorks)
{
    ScriptedFtpServer ftp;
    ftp.GreetAndLogin().Features();
    Listing(ftp.Expect("PWD", "257 \"/\" is the current directory."), "nota.xml\r\n");
    ftp.Passive().Expect("RETR nota.xml", "150 Opening data connection.").SendDataAndStall("metade do");
    // The stalled session is not resumed: the script needs a second greeting and login for the
    // reconnect.
    ftp.GreetAndLogin().Features();
    Listing(ftp.Expect("PWD", "257 \"/\" is the current directory."), "nota.xml\r\n");
    ftp.Passive()
        .Expect("RETR nota.xml", "150 Opening data connection.")
        .SendData("conteudo inteiro")
        .Reply("226 Transfer complete.");
    OpenWindow(kShortReadLimit);
    FillAccount(ftp);
    Click("btbtnConecta");
    Select(RemoteList(), {"nota.xml"});

    Click("btbtnBaixa");
    EXPECT_EQ(notifier.errorReports,
              Names{"Não foi possível baixar \"nota.xml\": o servidor parou de responder.\n\nDetalhe: Read Timeout."});
    // The broken download leaves no part of the file behind.
    EXPECT_FALSE(fs::exists(LocalFile("nota.xml")));
    EXPECT_EQ(LastLog(), "Conectado...");

    // The button toggles: the first click ends the stalled session, the second opens the new one.
    Click("btbtnConecta");
    Click("btbtnConecta");
    ASSERT_EQ(Look(), kConnectedLook);
    Select(RemoteList(), {"nota.xml"});
    Click("btbtnBaixa");
    EXPECT_EQ(TempDir::Read(LocalFile("nota.xml")), "conteudo inteiro");
    EXPECT_EQ(LastLog(), "Arquivo Baixado");
    Click("btbtnConecta");

    EXPECT_TRUE(ftp.Finished());
    EXPECT_EQ(notifier.errorReports.size(), 1u);
}

// The late reply is read as the end of the failed upload, never as the answer to the next file's
// commands.
TEST_F(ConsoleTest, UploadWhoseFinalReplyComesLateFailsThatFileAndTheBatchGoesOn)
{
    dir.Write("local/a.xml", "aaaa");
    dir.Write("local/b.xml", "bbbb");
    ScriptedFtpServer ftp;
    ftp.GreetAndLogin().Features();
    Listing(ftp.Expect("PWD", "257 \"/\" is the current directory."), "");
    // The pause lasts 1500 + 1000 = 2500 ms, so the client gives up before the 451 arrives. No
    // second greeting follows: b.xml goes over the same control connection.
    ftp.Passive()
        .Expect("STOR a.xml", "150 Ok to send data.")
        .ReceiveData()
        .Pause(std::chrono::milliseconds(kShortReadLimit + 1000))
        .Reply("451 Local error in processing.");
    ftp.Passive().Expect("STOR b.xml", "150 Ok to send data.").ReceiveData().Reply("226 Transfer complete.");
    Listing(ftp, "b.xml\r\n");
    OpenWindow(kShortReadLimit);
    FillAccount(ftp);
    Click("btbtnConecta");
    Select(LocalList(), {"a.xml", "b.xml"});

    Click("btbtnEnvia");

    // One box, once the batch has ended.
    EXPECT_EQ(notifier.entryMessages, Names{});
    EXPECT_EQ(notifier.errorReports,
              Names{"Não foi possível enviar \"a.xml\": o servidor parou de responder.\n\nDetalhe: Read Timeout."});
    EXPECT_EQ(Remote(), Names{"b.xml"});
    EXPECT_EQ(LastLog(), "1 Arquivo(s) Enviado(s)");
    Click("btbtnConecta");
    EXPECT_TRUE(ftp.Finished());
    // The server received a.xml whole; it counts as failed only for want of a timely reply.
    EXPECT_EQ(ftp.Uploads(), (Names{"aaaa", "bbbb"}));
}

}  // namespace
