// The delivery core against the scripted server: which files qualify, what goes on the wire for
// each option, and what the journal holds afterwards.

#include "common/Sha256.h"
#include "delivery/DeliveryTestSupport.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/journal/JournalCsv.h"
#include "delivery/local/ArchiveFolder.h"
#include "delivery/local/FileMask.h"
#include "delivery/remote/FtpRemote.h"
#include "delivery/rules/DeliveryCore.h"
#include "delivery/rules/FileUpload.h"
#include "ftp/ScriptedFtpTest.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Runs TDeliveryCore through a real FTP client against a server that follows a script, and
// compares what the server was told, what the report recorded and what the journal holds. A test
// scripts the server's replies in the order the core will ask for them, then starts the batch,
// because a command out of turn does not fit the script. The journal gives its newest attempt
// first, and its rows and the server's log grow over the batches of a test, so cases in a loop
// look at the front row or count from a mark. Local files and journal lie in separate temporary
// folders, which keeps the database out of the folder being sent.
std::string Sha256Of(const std::string& bytes)
{
    TSha256 digest;
    digest.Add(bytes.data(), bytes.size());
    return digest.HexDigest();
}

// The order of the members matters: the journal takes its path from `data`, so it is declared
// after it and destroyed before it.
class DeliveryCoreTest : public ScriptedFtpTest {
protected:
    // The port belongs to the running server, so the target is put together here. Its text is also
    // what the journal stores as the server, and tests that claim a file themselves must use the
    // same server and user.
    DeliveryCoreTest() { target = {"127.0.0.1:" + std::to_string(server.Port()), "user"}; }

    // Each call builds a new core on the same connection and journal. A test that depends on what
    // a core remembers between batches has to keep one core. The core gets a bare pointer to the
    // journal, so build it after `journal` is replaced, not before.
    TDeliveryCore Core(TDeliveryOptions options = {})
    {
        return TDeliveryCore(remote, journal.get(), target, options);
    }

    // A request for the local folder: every file of it in name order, the named ones selected.
    TSendRequest Request(const std::vector<std::string>& names, const std::vector<std::string>& selected = {})
    {
        TSendRequest request;
        request.folder = local.Path();
        // A name need not exist on disk, which is how the tests ask for a file that is gone. A
        // name in `selected` that is not in `names` has no effect.
        for (const std::string& name : names)
            request.entries.push_back({name, std::find(selected.begin(), selected.end(), name) != selected.end()});
        // The spaces are there on purpose: the expected commands read "STOR /notas/a.xml", so the
        // core has to trim the path before it joins the name.
        request.remotePath = " /notas/ ";
        return request;
    }

    // PASV, STOR, the upload, and its final reply.
    void ExpectStore(const std::string& remoteName, const std::string& finalReply = "226 Transfer complete.")
    {
        // `finalReply` comes after the data, so an error given here means a file refused once its
        // bytes arrived. To refuse the STOR itself, a test scripts the server directly and leaves
        // out ReceiveData.
        server.Passive().Expect("STOR " + remoteName, "150 Ok to send data.").ReceiveData().Reply(finalReply);
    }
    // A batch asks for this listing at its end, even when it sent nothing, unless the request sets
    // `relist` to false or the connection is lost.
    void ExpectRelist(const std::string& listing = "a.xml\r\n")
    {
        server.Passive().Expect("NLST", "150 Here comes the list.").SendData(listing).Reply("226 Done.");
    }
    std::vector<TJournalRow> Rows() { return journal->Rows(); }

    TFtpRemote remote {ftp};
    TempDir local;
    TempDir data;
    std::unique_ptr<TDeliveryJournal> journal = std::make_unique<TDeliveryJournal>(data.File("j/entregas.sqlite"));
    TDeliveryTarget target;
    RecordingReport report;
};

TEST_F(DeliveryCoreTest, BaseDateOrSelectionDecideAndTheWireStaysTodays)
{
    local.Write("a.xml", "aaa");
    local.Write("b.xml", "bbbb");
    // A base date outweighs the selection: with tomorrow's date even the selected a.xml stays, and
    // with today's the unselected b.xml goes. Without a date the selection decides, unless
    // `everyEntry` passes over it. Day 0 lies before the day of both files, so both go.
    const struct {
        const char* what;
        std::optional<TDateTime> baseDate;
        std::vector<std::string> selected;
        bool everyEntry;
        std::vector<std::string> sent;
    } cases[] = {
        {"no base date: the selection", std::nullopt, {"b.xml"}, false, {"b.xml"}},
        {"nothing selected", std::nullopt, {}, false, {}},
        {"every entry (headless)", std::nullopt, {}, true, {"a.xml", "b.xml"}},
        {"base date today: every file created today", Today(), {"a.xml"}, false, {"a.xml", "b.xml"}},
        {"base date tomorrow: none, selected or not", Today() + 1, {"a.xml"}, false, {}},
        {"a date that is no date is day 0", TDateTime {0}, {}, false, {"a.xml", "b.xml"}},
    };
    ConnectLoggedIn();
    TDeliveryCore core = Core();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The server's log covers the whole connection, login included, so the commands of this
        // case are those after this mark.
        const size_t before = server.Commands().size();
        for (const std::string& name : c.sent)
            ExpectStore("/notas/" + name);
        ExpectRelist();
        TSendRequest request = Request({"a.xml", "b.xml"}, c.selected);
        request.baseDate = c.baseDate;
        request.everyEntry = c.everyEntry;
        const TBatchResult result = core.SendBatch(request, report);

        EXPECT_EQ(result.done, static_cast<int>(c.sent.size()));
        // The listing is read back without its line end, and the entry is the same whether or not
        // this case sent a file.
        EXPECT_EQ(result.remoteEntries, std::vector<TRemoteEntry> {{"a.xml"}});
        // Only STOR and NLST with their PASV: no SIZE, no rename without the new options.
        std::vector<std::string> expected;
        for (const std::string& name : c.sent)
            expected.insert(expected.end(), {"PASV", "STOR /notas/" + name});
        expected.insert(expected.end(), {"PASV", "NLST"});
        const std::vector<std::string> all = server.Commands();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), expected);
        const std::vector<std::string> lines = report.Take();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "log " + std::to_string(c.sent.size()) + " Arquivo(s) Enviado(s)");
    }
    EXPECT_TRUE(Finish());
    // The journal recorded each delivery with the hash of what went out.
    const std::vector<TJournalRow> rows = Rows();
    // The cases deliver 1 + 0 + 2 + 2 + 0 + 2 = 7 files. The same file counts again each time,
    // because without `onlyNew` an earlier delivery does not hold it back.
    ASSERT_EQ(rows.size(), 7u);
    for (const TJournalRow& row : rows) {
        EXPECT_EQ(row.outcome, TAttemptOutcome::Delivered);
        EXPECT_EQ(row.server, target.server);
        // The files were not touched since they were written, so hashing them now gives the hash
        // of the bytes that went out.
        EXPECT_EQ(row.sha256, Sha256Of(TempDir::Read(row.localPath)));
    }
}

TEST_F(DeliveryCoreTest, BatchReportsEachFileOfItsTotalAndGoesOnAfterAFailure)
{
    local.Write("a.xml", "aaa");
    local.Write("c.xml", "cc");
    ConnectLoggedIn();
    ExpectStore("/notas/a.xml");
    // The refusal answers STOR itself: no 150, no data. That is why b.xml is missing from the
    // uploads and its row has an empty hash.
    server.Passive().Expect("STOR /notas/b.xml", "553 Could not create file.");
    ExpectStore("/notas/c.xml");
    ExpectRelist();
    local.Write("b.xml", "b");
    TSendRequest request = Request({"a.xml", "b.xml", "c.xml"}, {"a.xml", "b.xml", "c.xml"});
    const TBatchResult result = Core().SendBatch(request, report);

    EXPECT_EQ(result.done, 2);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].failure,
              (TFailureText {"o servidor recusou o nome do arquivo", "Could not create file."}));
    // A failed file keeps its number, so c.xml is still 3/3, while the closing line counts the two
    // delivered files only.
    EXPECT_EQ(report.Lines(), (std::vector<std::string> {"started 1/3 a.xml 3", "done a.xml", "started 2/3 b.xml 1",
                                                        "failed b.xml: o servidor recusou o nome do arquivo "
                                                        "(Could not create file.)",
                                                        "started 3/3 c.xml 2", "done c.xml",
                                                        "log 2 Arquivo(s) Enviado(s)"}));
    EXPECT_EQ(server.Uploads(), (std::vector<std::string> {"aaa", "cc"}));
    const std::vector<TJournalRow> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].outcome, TAttemptOutcome::Failed);
    // The journal keeps the reply's line end, which the failure text shown to the operator drops.
    EXPECT_EQ(rows[1].reply, "Could not create file.\r\n");
    EXPECT_EQ(rows[1].sha256, "");
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, SelectedFileGoneFailsWhileWithABaseDateItIsPassedOver)
{
    ConnectLoggedIn();
    ExpectRelist();
    ExpectRelist();
    TSendRequest selected = Request({"falta.xml"}, {"falta.xml"});
    // A selected file was asked for by name, so its absence is a failure. With a base date the
    // file is just one candidate of the folder, and one that vanished is no failure.
    EXPECT_EQ(Core().SendBatch(selected, report).failures.size(), 1u);
    TSendRequest dated = Request({"falta.xml"});
    dated.baseDate = Today();
    EXPECT_TRUE(Core().SendBatch(dated, report).failures.empty());
    // The first four are the login, the other four are PASV and NLST for each of the two batches.
    EXPECT_EQ(server.Commands().size(), 4u + 4u);  // the two relistings only
    EXPECT_TRUE(Finish());
}

// The second file is swapped after the batch took it up (its claim made with the first file's
// outcome) and before it is opened: for a FIFO, which would hold an open for ever, or for a link
// that leads out of the folder. Only that file is affected, and nothing of it goes on the wire.
TEST_F(DeliveryCoreTest, AFileSwappedDuringTheBatchIsCheckedWhenOpenedAndTheBatchGoesOn)
{
    class SwappingReport : public RecordingReport {
    public:
        std::function<void()> afterFirst;
        void FileDone(const std::string& name) override
        {
            RecordingReport::FileDone(name);
            // The hook is emptied before it is called, so the swap happens once. It runs inside
            // the report of the first file, when the second is already claimed but not yet opened.
            if (name == "1-nfe.xml" && afterFirst)
                std::exchange(afterFirst, nullptr)();
        }
    };
    TempDir outside;
    outside.Write("password.key", "segredo");
    const std::string swapped = local.File("2-nfe.xml");
    // The message names where the link leads, so the expected text needs the path of the outside
    // folder.
    const std::string linkReason =
        "link simbólico para fora da pasta local (" + outside.File("password.key") + "); não é enviado";
    // The second file is already claimed when it is swapped. The FIFO turns that claim into a
    // failed attempt, which makes three rows. For the link the claim has to leave the journal
    // again, which makes two.
    const struct {
        const char* what;
        std::function<void()> swap;
        std::string line;  // what the report says of the second file
        size_t rows;
    } cases[] = {
        {"a FIFO fails alone",
         [&] { ASSERT_EQ(::mkfifo(swapped.c_str(), 0600), 0); },
         "failed 2-nfe.xml: \"" + swapped +
             "\" não é um arquivo comum (é um FIFO); só arquivos comuns são enviados",
         3},
        {"a link out is passed over, no failure and no record",
         [&] { std::filesystem::create_symlink(outside.File("password.key"), swapped); },
         "ignored 2-nfe.xml: " + linkReason, 2},
    };
    ConnectLoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh journal for each case lets the row counts start at zero. The core below is built
        // after this, since it holds a pointer to the journal.
        journal = std::make_unique<TDeliveryJournal>(data.File(std::string("j/") + c.what));
        // Each file contains its own name, so the uploads show which files went out. The name is 9
        // bytes long, which is the size in the "started" lines.
        for (const char* name : {"1-nfe.xml", "2-nfe.xml", "3-nfe.xml"})
            local.Write(name, name);
        SwappingReport swapping;
        swapping.afterFirst = [&] {
            std::filesystem::remove(swapped);
            c.swap();
        };
        // Nothing is scripted for the second file, so a STOR for it would not fit the script.
        ExpectStore("/notas/1-nfe.xml");
        ExpectStore("/notas/3-nfe.xml");
        ExpectRelist();
        TDeliveryCore core = Core();
        const std::vector<std::string> names {"1-nfe.xml", "2-nfe.xml", "3-nfe.xml"};
        // Opening a FIFO to read waits until someone opens it to write. On its own thread the
        // batch can be watched for that.
        auto batch = std::async(std::launch::async, [&] { return core.SendBatch(Request(names, names), swapping); });
        if (batch.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the batch waits on the swapped file";
            ::close(::open(swapped.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));  // lets it go
        }
        const TBatchResult result = batch.get();

        EXPECT_EQ(result.done, 2);
        // The swapped file is still told as started with 9 bytes: its size was read before the
        // swap.
        EXPECT_EQ(swapping.Lines(), (std::vector<std::string> {"started 1/3 1-nfe.xml 9", "done 1-nfe.xml",
                                                              "started 2/3 2-nfe.xml 9", c.line,
                                                              "started 3/3 3-nfe.xml 9", "done 3-nfe.xml",
                                                              "log 2 Arquivo(s) Enviado(s)"}));
        EXPECT_EQ(Rows().size(), c.rows);
        // Whatever took the file's place must go before the next case writes that name, or the
        // write would go into the FIFO or through the link.
        std::filesystem::remove(swapped);
    }
    EXPECT_EQ(server.Uploads(), (std::vector<std::string> {"1-nfe.xml", "3-nfe.xml", "1-nfe.xml", "3-nfe.xml"}));
    EXPECT_TRUE(Finish());
}

// A link that leads out is said once per run, however many batches meet it; one that stays
// inside goes as the file it leads to.
TEST_F(DeliveryCoreTest, ALinkOutIsSaidOnceAndNeverSentALinkInsideGoes)
{
    TempDir outside;
    outside.Write("password.key", "segredo");
    local.Write("nota.xml", "<nfe/>");
    // The first link leads to an absolute path outside the folder. The second is relative and
    // resolves beside itself, so it stays inside.
    std::filesystem::create_symlink(outside.File("password.key"), local.File("chave-nfe.xml"));
    std::filesystem::create_symlink("nota.xml", local.File("elo-nfe.xml"));
    ConnectLoggedIn();
    // Both batches use one core, as it is the core that remembers having spoken of the link.
    TDeliveryCore core = Core();
    for (int batch = 0; batch < 2; ++batch) {
        ExpectStore("/notas/elo-nfe.xml");
        ExpectRelist();
        const TBatchResult result =
            core.SendBatch(Request({"chave-nfe.xml", "elo-nfe.xml"}, {"chave-nfe.xml", "elo-nfe.xml"}), report);
        // The link out counts neither as failed nor as skipped. It shows up just in the report's
        // "ignored" line.
        EXPECT_EQ(result.done, 1);
        EXPECT_TRUE(result.failures.empty());
        EXPECT_EQ(result.skipped, 0);
    }
    EXPECT_EQ(report.Count("ignored chave-nfe.xml: link simbólico para fora da pasta local ("), 1);
    // The upload carries the bytes of nota.xml under the name of the link.
    EXPECT_EQ(server.Uploads(), (std::vector<std::string> {"<nfe/>", "<nfe/>"}));
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, StabilityHoldsBackRecentFilesInAutomaticRoundsOnly)
{
    local.Write("novo.xml", "n");
    local.Write("velho.xml", "v");
    SetModifiedAgo(local.File("velho.xml"), 120);
    ConnectLoggedIn();
    // With a limit of 60 seconds, novo.xml, written just now, is too young, and velho.xml, dated
    // 120 seconds back, is old enough.
    TDeliveryCore core = Core({.stableSeconds = 60});

    ExpectStore("/notas/velho.xml");
    ExpectRelist();
    TSendRequest request = Request({"novo.xml", "velho.xml"}, {"novo.xml", "velho.xml"});
    request.automatic = true;
    EXPECT_EQ(core.SendBatch(request, report).done, 1);
    // A file held back for its age keeps its place in the count, so velho.xml is 2/2. An unchanged
    // file under `onlyNew` is not counted at all.
    EXPECT_EQ(report.Take(), (std::vector<std::string> {"skipped novo.xml: not stable", "started 2/2 velho.xml 1",
                                                       "done velho.xml", "log 1 Arquivo(s) Enviado(s)"}));

    // The operator's own "Enviar" sends both.
    ExpectStore("/notas/novo.xml");
    ExpectStore("/notas/velho.xml");
    ExpectRelist();
    // Core, options and files stay the same. Just this flag changes, so it alone decides whether
    // the age is looked at.
    request.automatic = false;
    EXPECT_EQ(core.SendBatch(request, report).done, 2);
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, OnlyNewSendsAFileOnceAndAgainWhenItChanged)
{
    local.Write("a.xml", "versao 1");
    ConnectLoggedIn();
    TDeliveryCore core = Core({.onlyNew = true});
    TSendRequest request = Request({"a.xml"}, {"a.xml"});

    ExpectStore("/notas/a.xml");
    // With `onlyNew` the core asks for the size after the upload, because a delivery recorded by
    // mistake would keep the file from ever going again. "versao 1" has 8 bytes.
    server.Expect("SIZE /notas/a.xml", "213 8");
    ExpectRelist();
    EXPECT_EQ(core.SendBatch(request, report).done, 1);

    // Unchanged: not even counted in the batch's total.
    ExpectRelist();
    EXPECT_EQ(core.SendBatch(request, report).done, 0);

    // Changed after its delivery (same size, another time): sent again.
    local.Write("a.xml", "versao 2");
    // The new time lies before that of the first delivery and the file still goes: a stamp that
    // differs in either direction counts as a change, not just a later one.
    SetModifiedAgo(local.File("a.xml"), 30);
    ExpectStore("/notas/a.xml");
    server.Expect("SIZE /notas/a.xml", "213 8");
    ExpectRelist();
    EXPECT_EQ(core.SendBatch(request, report).done, 1);
    EXPECT_EQ(server.Uploads(), (std::vector<std::string> {"versao 1", "versao 2"}));
    EXPECT_EQ(report.Count("started "), 2);
    // An unchanged file is passed over without a "skipped" line.
    EXPECT_EQ(report.Count("skipped "), 0);

    const std::vector<TJournalRow> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    // The newest attempt comes first, so the second version is row 0.
    EXPECT_EQ(rows[0].sha256, Sha256Of("versao 2"));
    EXPECT_EQ(rows[1].sha256, Sha256Of("versao 1"));
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, OnlyNewTakesASizeThatDiffersAsAFailureAndSendsAgain)
{
    local.Write("a.xml", "12345");
    ConnectLoggedIn();
    TDeliveryCore core = Core({.onlyNew = true});
    TSendRequest request = Request({"a.xml"}, {"a.xml"});

    ExpectStore("/notas/a.xml");
    // The server says 3 bytes where 5 were sent. The upload went straight to the final name, and
    // the script has no DELE: what arrived is left there.
    server.Expect("SIZE /notas/a.xml", "213 3");
    ExpectRelist();
    EXPECT_EQ(core.SendBatch(request, report).done, 0);
    EXPECT_EQ(report.Lines()[1], "failed a.xml: O servidor recebeu 3 bytes, mas o arquivo tem 5 bytes");

    // A server without SIZE is taken at its final reply.
    ExpectStore("/notas/a.xml");
    server.Expect("SIZE /notas/a.xml", "502 Command not implemented.");
    ExpectRelist();
    // The failed attempt does not count as a delivery, so the same unchanged file goes again.
    EXPECT_EQ(core.SendBatch(request, report).done, 1);
    const std::vector<TJournalRow> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Delivered);
    EXPECT_EQ(rows[1].outcome, TAttemptOutcome::Failed);
    // The journal keeps the message with its full stop, which ReasonLine leaves off in the report.
    EXPECT_EQ(rows[1].reply, "O servidor recebeu 3 bytes, mas o arquivo tem 5 bytes.");
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, TemporaryNameThenRename)
{
    const std::string body = "<nfe/>";
    // The upload goes to this name in the same remote folder, so that the rename puts the whole
    // file in place in one step.
    const std::string part = "/notas/.1-nfe.xml.part";
    const std::string final = "/notas/1-nfe.xml";
    // Each case scripts what the server says between the upload and the relisting. The order of
    // the commands is fixed: SIZE, then RNFR and RNTO, and a DELE of the temporary file when the
    // delivery fails.
    const struct {
        const char* what;
        std::function<void(ScriptedFtpServer&)> afterUpload;
        const char* failure;  // as a log shows it; empty: delivered
    } cases[] = {
        {"size confirmed, renamed",
         [&](ScriptedFtpServer& s) {
             // "<nfe/>" has 6 bytes, so this answer confirms the size and the rename may follow.
             s.Expect("SIZE " + part, "213 6").Expect("RNFR " + part, "350 Ready.").Expect("RNTO " + final, "250 Renamed.");
         },
         ""},
        {"no rename over an existing file: delete it, rename again",
         [&](ScriptedFtpServer& s) {
             // RNFR has to be sent a second time because it holds just for the RNTO right after
             // it. The refused rename used up the first one.
             s.Expect("SIZE " + part, "213 6")
                 .Expect("RNFR " + part, "350 Ready.")
                 .Expect("RNTO " + final, "553 File exists.")
                 .Expect("DELE " + final, "250 Deleted.")
                 .Expect("RNFR " + part, "350 Ready.")
                 .Expect("RNTO " + final, "250 Renamed.");
         },
         ""},
        {"a server without SIZE",
         [&](ScriptedFtpServer& s) {
             // A 500 answer to SIZE says the command is unknown, not that the size is wrong, so
             // the rename goes ahead on the strength of the upload's final reply.
             s.Expect("SIZE " + part, "500 Unknown command.")
                 .Expect("RNFR " + part, "350 Ready.")
                 .Expect("RNTO " + final, "250 Renamed.");
         },
         ""},
        {"rename refused for good: the temporary file goes",
         [&](ScriptedFtpServer& s) {
             // The DELE finds nothing under the final name, so an existing file was not what stood
             // in the way. The rename is not tried again, and the operator reads the rename's
             // refusal, not the DELE's.
             s.Expect("SIZE " + part, "213 6")
                 .Expect("RNFR " + part, "350 Ready.")
                 .Expect("RNTO " + final, "553 Not allowed.")
                 .Expect("DELE " + final, "550 No such file.")
                 .Expect("DELE " + part, "250 Deleted.");
         },
         "o servidor recusou o nome do arquivo (Not allowed.)"},
        {"a passing refusal deletes nothing under the final name",
         [&](ScriptedFtpServer& s) {
             // A 4xx reply means try later. Deleting the file under the final name here would
             // destroy the last good version while the new one cannot yet replace it.
             s.Expect("SIZE " + part, "213 6")
                 .Expect("RNFR " + part, "350 Ready.")
                 .Expect("RNTO " + final, "450 Busy, try later.")
                 .Expect("DELE " + part, "250 Deleted.");
         },
         "o servidor não pôde usar o arquivo agora (Busy, try later.)"},
        {"size differs: no rename",
         [&](ScriptedFtpServer& s) { s.Expect("SIZE " + part, "213 4").Expect("DELE " + part, "250 Deleted."); },
         "O servidor recebeu 4 bytes, mas o arquivo tem 6 bytes"},
    };
    local.Write("1-nfe.xml", body);
    ConnectLoggedIn();
    TDeliveryCore core = Core({.temporaryName = true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same unchanged file goes in each case, which works because `onlyNew` is off.
        ExpectStore(part);
        c.afterUpload(server);
        ExpectRelist();
        const TBatchResult result = core.SendBatch(Request({"1-nfe.xml"}, {"1-nfe.xml"}), report);
        // An empty text starts with a zero character, so the condition is false for a case that
        // should deliver.
        EXPECT_EQ(result.done, c.failure[0] ? 0 : 1);
        EXPECT_EQ(result.failures.empty() ? std::string() : ReasonLine(result.failures[0].failure), c.failure);
        // The cases share one journal, so this case's attempt is the front row.
        const TJournalRow row = Rows().front();
        EXPECT_EQ(row.outcome, c.failure[0] ? TAttemptOutcome::Failed : TAttemptOutcome::Delivered);
        // The journal names the file as the operator knows it, though the bytes went to the
        // temporary name.
        EXPECT_EQ(row.remoteName, final);
    }
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, AbortedUploadLeavesNothingUnderTheFinalName)
{
    local.Write("1-nfe.xml", "<nfe/>");
    ConnectLoggedIn();
    // The 426 comes in place of the final 226, after the data. Neither SIZE nor a rename may
    // follow, just the removal of the partial file.
    ExpectStore("/notas/.1-nfe.xml.part", "426 Connection closed; transfer aborted.");
    server.Expect("DELE /notas/.1-nfe.xml.part", "250 Deleted.");
    ExpectRelist();
    const TBatchResult result = Core({.temporaryName = true}).SendBatch(Request({"1-nfe.xml"}, {"1-nfe.xml"}), report);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].failure,
              (TFailureText {"o servidor interrompeu a transferência", "Connection closed; transfer aborted."}));
    EXPECT_EQ(Rows().front().outcome, TAttemptOutcome::Failed);
    EXPECT_TRUE(Finish());
}

// A report that abandons the file under way and then stops, as a program that must end does, or
// an operator's cancel (with its reason).
class AbandoningReport : public RecordingReport {
public:
    explicit AbandoningReport(std::string reason = {}) : reason_(std::move(reason)) {}
    // The assignment is meant: the first question is answered with yes and remembered. From then
    // on StopRequested says yes too, so the first file starts and is cut short, and the second is
    // not begun.
    bool AbandonRequested() override { return asked_ = true; }
    bool StopRequested() override { return asked_; }
    std::string AbandonReason() override { return reason_; }

private:
    bool asked_ = false;
    std::string reason_;
};

TEST_F(DeliveryCoreTest, AbandonedUploadIsAbortedBackInStepAndItsPartDeleted)
{
    const std::string body(200000, 'x');  // several blocks: abandoned after the first
    local.Write("1-nfe.xml", body);
    local.Write("2-nfe.xml", "<nfe/>");
    // Servers answer ABOR with two replies whose codes differ: 426 and 226 for a transfer cut
    // short, 226 and 225 for one they take as complete. Both pairs have to be read.
    const struct {
        const char* what;
        bool temporaryName;
        const char* stored;
        const char* replies;  // to ABOR, however a server answers it
        const char* reason;   // the report's; empty: the program is ending
        const char* told;     // the failure's and the journal's reason
    } cases[] = {
        {"temporary name", true, "/notas/.1-nfe.xml.part", "426 Transfer aborted.\r\n226 ABOR successful.", "",
         "Envio interrompido: o programa está encerrando."},
        {"final name: the part is no file", false, "/notas/1-nfe.xml", "226 Transfer complete.\r\n225 No transfer.",
         "", "Envio interrompido: o programa está encerrando."},
        {"a cancel's own reason", true, "/notas/.1-nfe.xml.part", "426 Transfer aborted.\r\n226 ABOR successful.",
         "Envio cancelado pelo operador.", "Envio cancelado pelo operador."},
    };
    ConnectLoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.Passive().Expect(std::string("STOR ") + c.stored, "150 Ok to send data.").ReceiveData();
        // The NOOP brings client and server back in step: once its 200 is read, no reply to ABOR
        // is left over that the next command could take for its own.
        server.Expect("ABOR", c.replies).Expect("NOOP", "200 NOOP ok.");
        // In the case without a temporary name the partial file has the final name, and it is
        // deleted there as well.
        server.Expect(std::string("DELE ") + c.stored, "250 Deleted.");
        ExpectRelist();
        AbandoningReport abandoning(c.reason);
        const TBatchResult result = Core({.temporaryName = c.temporaryName})
                                        .SendBatch(Request({"1-nfe.xml", "2-nfe.xml"}, {"1-nfe.xml", "2-nfe.xml"}),
                                                   abandoning);
        // The abandoned file is reported to the caller as a failure with its reason, and the
        // second file counts as not reached.
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].failure.reason + ".", c.told);
        EXPECT_EQ(result.notReached, 1);
        // The server received less than the 200000 bytes, so the upload really was cut and did not
        // merely end.
        EXPECT_LT(server.Uploads().back().size(), body.size());
        // Given up on purpose: no failure of the file or of the server.
        EXPECT_EQ(Rows().front().outcome, TAttemptOutcome::Interrupted);
        EXPECT_EQ(Rows().front().reply, c.told);
        // The connection is kept: the DELE and the relisting above went over it after the abort.
        EXPECT_TRUE(ftp.IsConnected());
    }
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, AbandonedUploadOfASilentServerDropsTheConnection)
{
    local.Write("1-nfe.xml", std::string(200000, 'x'));
    ConnectLoggedIn();
    // The script ends in silence, so the ABOR gets no answer and no DELE for the partial file is
    // expected.
    server.Passive().Expect("STOR /notas/.1-nfe.xml.part", "150 Ok to send data.").ReceiveData().StaySilent();
    TSendRequest request = Request({"1-nfe.xml"}, {"1-nfe.xml"});
    request.relist = false;
    AbandoningReport abandoning;
    const TBatchResult result = Core({.temporaryName = true}).SendBatch(request, abandoning);
    ASSERT_EQ(result.failures.size(), 1u);
    // Never answered: no later command may take a stale reply for its own.
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_EQ(Rows().front().outcome, TAttemptOutcome::Interrupted);
    // Whatever the abort did to the waiting time, the client must come out of it with kReadTimeout
    // in force.
    EXPECT_EQ(ftp.ReadTimeout(), kReadTimeout);
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, FileChangedWhileGoingOutIsNotRenamedIntoPlace)
{
    // The file is rewritten between its check and its upload: what went out is no version that
    // was ever whole, so it must not appear under the final name.
    class Rewriter : public RecordingReport {
    public:
        explicit Rewriter(std::string path) : path_(std::move(path)) {}
        void FileStarted(int index, int total, const std::string& name, int64_t size) override
        {
            // The base class records the line first. The rewrite then falls between the moment the
            // file's size was taken and the moment its bytes are sent.
            RecordingReport::FileStarted(index, total, name, size);
            std::ofstream(path_, std::ios::binary | std::ios::trunc) << "<nfe>versao mais longa</nfe>";
        }

    private:
        std::string path_;
    };
    local.Write("1-nfe.xml", "<nfe/>");
    Rewriter rewriter(local.File("1-nfe.xml"));
    ConnectLoggedIn();
    ExpectStore("/notas/.1-nfe.xml.part");
    // The new text has 28 bytes, so the server's size agrees with what was sent. Only comparing
    // the file with its state before the upload can tell that it changed.
    server.Expect("SIZE /notas/.1-nfe.xml.part", "213 28").Expect("DELE /notas/.1-nfe.xml.part", "250 Deleted.");
    ExpectRelist();
    const TBatchResult result = Core({.temporaryName = true}).SendBatch(Request({"1-nfe.xml"}, {"1-nfe.xml"}), rewriter);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].failure.reason, "O arquivo mudou durante o envio: será enviado de novo");
    EXPECT_EQ(Rows().front().outcome, TAttemptOutcome::Failed);
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, ConnectionLostBeforeTheConfirmationRecordsNoSuccessAndTheNextBatchDelivers)
{
    local.Write("1-nfe.xml", "<nfe>1</nfe>");
    const std::string part = "/notas/.1-nfe.xml.part";
    // The temporary name keeps a partial file out of sight, and `onlyNew` makes the journal decide
    // whether the file goes again. A success recorded by mistake would therefore lose the file.
    const TDeliveryOptions options {.onlyNew = true, .temporaryName = true};
    TSendRequest request = Request({"1-nfe.xml"}, {"1-nfe.xml"});
    request.relist = false;

    // The bytes arrive, then the connection drops before any final reply.
    ConnectLoggedIn();
    // The server has the bytes, but the client cannot know it: without a final reply the attempt
    // counts as failed.
    server.Passive().Expect("STOR " + part, "150 Ok to send data.").ReceiveData().CloseControl();
    TBatchResult result = Core(options).SendBatch(request, report);
    EXPECT_EQ(result.failures.size(), 1u);
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_EQ(Rows().front().outcome, TAttemptOutcome::Failed);
    // This is the question `onlyNew` depends on, asked with the file's current stamp: has this
    // version already been delivered under this final name? It must be no, or the next batch would
    // pass the file over.
    EXPECT_FALSE(journal->DeliveredUnchanged({target.server, "user", "/notas/1-nfe.xml"},
                                             [&] { TFileStamp s; ReadFileStamp(local.File("1-nfe.xml"), s); return s; }()));

    // The second connection is scripted as a whole before Connect. The 12 bytes are the length of
    // "<nfe>1</nfe>".
    server.GreetAndLogin();
    ExpectStore(part);
    server.Expect("SIZE " + part, "213 12")
        .Expect("RNFR " + part, "350 Ready.")
        .Expect("RNTO /notas/1-nfe.xml", "250 Renamed.");
    ftp.Connect(true, TimeLimitDefault);
    result = Core(options).SendBatch(request, report);
    EXPECT_EQ(result.done, 1);
    EXPECT_TRUE(Finish());

    // The final name was never named before the rename.
    int renames = 0;
    for (const std::string& command : server.Commands()) {
        // The temporary path does not contain this text, because a dot stands between the slash
        // and the name. A match is therefore a use of the final name, on either connection.
        if (command.find("/notas/1-nfe.xml") != std::string::npos) {
            EXPECT_EQ(command, "RNTO /notas/1-nfe.xml");
            ++renames;
        }
    }
    EXPECT_EQ(renames, 1);
    const std::vector<TJournalRow> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Delivered);
    EXPECT_EQ(rows[1].outcome, TAttemptOutcome::Failed);
}

TEST_F(DeliveryCoreTest, AnUploadResetMidwayIsRecordedAsFailedThoughTheServerAnswers226)
{
    TempDir certificates;
    const TestCertificates pki(certificates.Path());
    // The unique_ptr frees the context with SSL_CTX_free. It is declared outside the loop, so it
    // outlives the TLS connection made from it.
    const std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(NewServerTlsContext(pki.Good()), SSL_CTX_free);
    // Few enough bytes for the sockets' buffers: the send itself goes through.
    local.Write("1-nfe.xml", std::string(300000, 'x'));
    TSendRequest request = Request({"1-nfe.xml"}, {"1-nfe.xml"});
    request.relist = false;
    // The plain pass comes first, on a client still without TLS, and the second pass switches that
    // same client over.
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        if (tls) {
            ftp.SetTLSMode(tmRequired);
            ftp.SetTLSTrust({pki.CAFile(), "", ""});
            server.GreetAndLoginTls(context.get());
        } else {
            server.GreetAndLogin();
        }
        // The server takes 114688 of the 300000 bytes, resets the data connection and still says
        // 226. The reply alone would pass for a success, so the client has to notice the reset
        // when it closes the data connection.
        server.Passive()
            .Expect("STOR /notas/1-nfe.xml", "150 Ok to send data.")
            .ReceiveDataAndReset(114688)
            .Reply("226 Transfer complete.");
        ftp.Connect(true, TimeLimitDefault);
        const TBatchResult result = Core().SendBatch(request, report);
        EXPECT_EQ(result.done, 0);
        ASSERT_EQ(result.failures.size(), 1u);
        // Plain and TLS connections must end in the same message, so that the reason does not
        // depend on the transport.
        EXPECT_EQ(result.failures[0].failure.original, "Socket Error # 10054 Connection reset by peer.");
        // The next pass logs in anew, so this connection has to be closed first.
        ftp.Disconnect();
    }
    EXPECT_TRUE(server.Finished());
    EXPECT_EQ(report.Count("done "), 0);
    const std::vector<TJournalRow> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const TJournalRow& row : rows)
        EXPECT_EQ(row.outcome, TAttemptOutcome::Failed);
}

TEST_F(DeliveryCoreTest, APasswordTheServerEchoesIsMaskedInTheReportTheJournalAndItsCsv)
{
    local.Write("1-nfe.xml", "<nfe/>");
    ConnectLoggedIn();
    // The reply holds the password once alone and twice run together, so replacing just the first
    // match would not be enough.
    server.Passive().Expect("STOR /notas/1-nfe.xml", "553 Refused for user/secret (secretsecret).");
    TSendRequest request = Request({"1-nfe.xml"}, {"1-nfe.xml"});
    request.relist = false;
    const TBatchResult result = Core().SendBatch(request, report);

    // Each occurrence becomes four stars, not one star per letter: "secret" gives four,
    // "secretsecret" eight. The length of the password does not show.
    const std::string masked = "Refused for user/**** (********).";
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].failure.original, masked);
    EXPECT_EQ(report.Lines().at(1), "failed 1-nfe.xml: " + ReasonLine(result.failures[0].failure));
    EXPECT_EQ(report.Lines().at(1).find("secret"), std::string::npos);
    const std::vector<TJournalRow> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    // The text is masked before it is stored, so the CSV written from the rows below has nothing
    // left to hide.
    EXPECT_EQ(rows[0].reply, masked + "\r\n");
    std::ostringstream csv;
    WriteJournalCsv(csv, rows);
    EXPECT_NE(csv.str().find("Refused for user/**** (********)."), std::string::npos) << csv.str();
    EXPECT_EQ(csv.str().find("secret"), std::string::npos) << csv.str();
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, FileClaimedByAnotherDelivererIsSkippedNotFailed)
{
    local.Write("a.xml", "a");
    local.Write("b.xml", "b");
    // Another deliverer of this machine holds one of them right now: the first (claimed in its
    // own turn) or the second (claimed with the first one's outcome).
    for (const std::string held : {"a.xml", "b.xml"}) {
        SCOPED_TRACE(held);
        const std::string sent = held == "a.xml" ? "b.xml" : "a.xml";
        // A second journal object on the same database plays the other deliverer. A claim is found
        // by server, user and remote name, so these have to be the ones the core uses.
        TDeliveryJournal other(journal->Path());
        int64_t attempt = 0;
        TFileStamp stamp;
        ReadFileStamp(local.File(held), stamp);
        ASSERT_EQ(other.Begin({target.server, "user", "/notas/" + held}, local.File(held), stamp, false, attempt),
                  TBeginResult::Begun);

        ConnectLoggedIn();
        // Just the free file is scripted: a file held elsewhere must not reach the server.
        ExpectStore("/notas/" + sent);
        ExpectRelist();
        const TBatchResult result = Core().SendBatch(Request({"a.xml", "b.xml"}, {"a.xml", "b.xml"}), report);
        EXPECT_EQ(result.done, 1);
        EXPECT_EQ(result.skipped, 1);
        EXPECT_TRUE(result.failures.empty());
        const std::vector<std::string> lines = report.Take();
        // The place of this line depends on which file is held, so it is searched for.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "skipped " + held + ": held elsewhere"), lines.end());

        // Once the other is done, the file is free again.
        other.Finish(attempt, true, "", "");
        ExpectStore("/notas/" + held);
        ExpectRelist();
        EXPECT_EQ(Core().SendBatch(Request({held}, {held}), report).done, 1);
        EXPECT_TRUE(Finish());
        // The lines are cleared so that the next pass cannot find this pass's "skipped" line.
        report.Take();
    }
}

// What another connection to the journal sees at each report: every outcome is committed before
// the file is reported, and the next file is claimed before its upload starts.
class JournalWatchingReport : public RecordingReport {
public:
    // The observer opens its own connection to the database, so it sees only what is committed,
    // not what the core's journal still has under way.
    explicit JournalWatchingReport(const std::string& path) : observer_(path) {}
    void FileStarted(int index, int total, const std::string& name, int64_t size) override
    {
        // The journal is read before the base class records the line, which is as early as a
        // report can look.
        Watch("started " + name);
        RecordingReport::FileStarted(index, total, name, size);
    }
    void FileDone(const std::string& name) override
    {
        Watch("done " + name);
        RecordingReport::FileDone(name);
    }
    std::vector<std::string> seen;

private:
    void Watch(const std::string& event)
    {
        // The words are picked by the number of the outcome, so their order must follow that of
        // TAttemptOutcome.
        static const char* const kOutcomes[] = {"started", "delivered", "failed", "interrupted"};
        std::string line = event + ":";
        // One line shows the whole journal, newest first, with the folder cut off: "done a.xml:
        // b.xml started a.xml delivered".
        for (const TJournalRow& row : observer_.Rows())
            line += " " + row.remoteName.substr(row.remoteName.rfind('/') + 1) + " " +
                    kOutcomes[static_cast<int>(row.outcome)];
        seen.push_back(line);
    }
    TDeliveryJournal observer_;
};

TEST_F(DeliveryCoreTest, EachOutcomeIsCommittedBeforeItIsReportedAndTheNextClaimBeforeItsUpload)
{
    local.Write("a.xml", "a");
    local.Write("b.xml", "b");
    local.Write("c.xml", "c");
    ConnectLoggedIn();
    ExpectStore("/notas/a.xml");
    ExpectStore("/notas/b.xml");
    ExpectStore("/notas/c.xml");
    ExpectRelist();
    JournalWatchingReport watching(journal->Path());
    EXPECT_EQ(Core().SendBatch(Request({"a.xml", "b.xml", "c.xml"}, {"a.xml", "b.xml", "c.xml"}), watching).done, 3);
    // At "done a.xml" the claim of b.xml is already there: the outcome of one file and the claim
    // of the next go in together. The last file has no next one, so its outcome is written alone.
    EXPECT_EQ(watching.seen, (std::vector<std::string> {
                                 "started a.xml: a.xml started",
                                 "done a.xml: b.xml started a.xml delivered",
                                 "started b.xml: b.xml started a.xml delivered",
                                 "done b.xml: c.xml started b.xml delivered a.xml delivered",
                                 "started c.xml: c.xml started b.xml delivered a.xml delivered",
                                 // The last one alone, at once.
                                 "done c.xml: c.xml delivered b.xml delivered a.xml delivered",
                             }));
    EXPECT_TRUE(Finish());
}

// A journal that refuses to record the next file's claim must not cost the file before it its
// record: that one's outcome goes in alone and only the refused file fails.
TEST_F(DeliveryCoreTest, AJournalFailureClaimingTheNextFileFailsThatFileAlone)
{
    local.Write("a.xml", "a");
    local.Write("b.xml", "b");
    local.Write("c.xml", "c");
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(journal->Path().c_str(), &raw), SQLITE_OK);
        // The trigger makes the insert of b.xml's attempt fail and lets the others through. The
        // result is kept in a variable so that the connection is closed before the assertion can
        // leave the test.
        const int created = sqlite3_exec(raw,
                                         "CREATE TRIGGER refuse BEFORE INSERT ON attempts WHEN NEW.remote_name = "
                                         "'/notas/b.xml' BEGIN SELECT RAISE(ABORT, 'disco cheio'); END",
                                         nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        ASSERT_EQ(created, SQLITE_OK);
    }
    ConnectLoggedIn();
    // No STOR is scripted for b.xml: a file that could not be claimed must not be uploaded.
    ExpectStore("/notas/a.xml");
    ExpectStore("/notas/c.xml");
    ExpectRelist();
    const TBatchResult result = Core().SendBatch(Request({"a.xml", "b.xml", "c.xml"}, {"a.xml", "b.xml", "c.xml"}),
                                                 report);
    EXPECT_EQ(result.done, 2);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].name, "b.xml");
    // The trigger's message is just a part of the reason line, so it is searched for.
    EXPECT_NE(ReasonLine(result.failures[0].failure).find("disco cheio"), std::string::npos)
        << ReasonLine(result.failures[0].failure);
    const std::vector<TJournalRow> rows = Rows();
    // The refused insert leaves no row for b.xml, and the outcome of a.xml, first tried together
    // with it, is there all the same.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].remoteName, "/notas/c.xml");
    EXPECT_EQ(rows[1].remoteName, "/notas/a.xml");
    EXPECT_EQ(rows[1].outcome, TAttemptOutcome::Delivered);
    EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Delivered);
    EXPECT_TRUE(Finish());
}

// The server confirmed b.xml, and then the journal would not take it (a disk that filled): b.xml
// is delivered, said to be unrecorded, and the batch goes on recording the files after it.
TEST_F(DeliveryCoreTest, ADeliveryTheJournalCannotRecordIsDeliveredNotFailed)
{
    local.Write("a.xml", "a");
    local.Write("b.xml", "b");
    local.Write("c.xml", "c");
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(journal->Path().c_str(), &raw), SQLITE_OK);
        // This trigger lets b.xml be claimed and refuses only the change to delivered, so the
        // journal fails after the server has the file.
        const int created = sqlite3_exec(raw,
                                         "CREATE TRIGGER refuse BEFORE UPDATE ON attempts WHEN NEW.outcome = "
                                         "'delivered' AND OLD.remote_name = '/notas/b.xml' "
                                         "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END",
                                         nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        ASSERT_EQ(created, SQLITE_OK);
    }
    ConnectLoggedIn();
    ExpectStore("/notas/a.xml");
    // Unlike a refused claim, this failure comes too late to stop the upload, so all three files
    // are scripted.
    ExpectStore("/notas/b.xml");
    ExpectStore("/notas/c.xml");
    ExpectRelist();

    const TBatchResult result = Core().SendBatch(Request({"a.xml", "b.xml", "c.xml"}, {"a.xml", "b.xml", "c.xml"}),
                                                 report);

    // The count follows what the server confirmed, so b.xml is among the three. It is listed under
    // `unrecorded`, not under `failures`.
    EXPECT_EQ(result.done, 3);
    EXPECT_TRUE(result.failures.empty());
    ASSERT_EQ(result.unrecorded.size(), 1u);
    EXPECT_EQ(result.unrecorded[0].name, "b.xml");
    // The reason says in general terms what went wrong. The original text gives the path of the
    // database and the trigger's message.
    const TFailureText unrecorded {"erro no banco de dados do registro de entregas", journal->Path() + ": disco cheio"};
    EXPECT_EQ(result.unrecorded[0].failure, unrecorded);
    EXPECT_EQ(report.Lines(), (std::vector<std::string> {"started 1/3 a.xml 1", "done a.xml", "started 2/3 b.xml 1",
                                                         "done unrecorded b.xml: " + ReasonLine(unrecorded),
                                                         "started 3/3 c.xml 1", "done c.xml",
                                                         "log 3 Arquivo(s) Enviado(s)"}));
    const std::vector<TJournalRow> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    // Row 0 is c.xml: its claim was to go in with the outcome of b.xml and still had to be made
    // when that was refused.
    EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Delivered);
    EXPECT_EQ(rows[2].outcome, TAttemptOutcome::Delivered);
    // Never a false failure: b.xml's attempt stays open, as after a crash.
    EXPECT_EQ(rows[1].remoteName, "/notas/b.xml");
    EXPECT_EQ(rows[1].outcome, TAttemptOutcome::Started);
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, StopLetsTheFileUnderWayFinishAndStartsNoOther)
{
    local.Write("a.xml", "a");
    local.Write("b.xml", "b");
    ConnectLoggedIn();
    // One store and one relisting are scripted: a stop ends the sending but not the listing that
    // closes the batch.
    ExpectStore("/notas/a.xml");
    ExpectRelist();
    // The report asks to stop as soon as it has recorded one "done" line, so before the second
    // file starts.
    report.StopAfter(1);
    const TBatchResult result = Core().SendBatch(Request({"a.xml", "b.xml"}, {"a.xml", "b.xml"}), report);
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(result.notReached, 1);
    EXPECT_EQ(report.Lines().back(), "log 1 Arquivo(s) Enviado(s)");
    EXPECT_TRUE(Finish());
    // The file not sent leaves no attempt, and no claim that would hold another deliverer back.
    const std::vector<TJournalRow> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].remoteName, "/notas/a.xml");
    EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Delivered);
    int64_t attempt = 0;
    // The stamp {1, 1} is made up, since the question is just whether the name can be claimed. The
    // journal object lives for this one call.
    EXPECT_EQ(TDeliveryJournal(journal->Path()).Begin({target.server, "user", "/notas/b.xml"}, local.File("b.xml"), {1, 1},
                                                      false, attempt),
              TBeginResult::Begun);
}

// A batch that loses its connection ends there: no further file tries, no relisting.
TEST_F(DeliveryCoreTest, LostConnectionEndsTheBatchWithoutRelisting)
{
    local.Write("a.xml", "a");
    local.Write("b.xml", "bb");
    local.Write("c.xml", "ccc");
    // A file that was tried when the connection went counts as failed, the ones behind it as not
    // reached. In the first two cases a.xml is done, b.xml fails and c.xml is left. Without a
    // connection no file is tried, so there are three not reached and no failure.
    const struct {
        const char* what;
        std::function<void(ScriptedFtpServer&)> script;  // after the login
        int done;
        int notReached;
        std::vector<std::string> commands;
    } cases[] = {
        {"the server closes with 421 at the second file",
         [](ScriptedFtpServer& ftp) {
             // In these lambdas `ftp` is the scripted server and hides the fixture's client of
             // that name.
             ftp.Passive().Expect("STOR /notas/a.xml", "150 Ok.").ReceiveData().Reply("226 Done.");
             ftp.Expect("PASV", "421 Timeout.").CloseControl();
         },
         1, 1, {"PASV", "STOR /notas/a.xml", "PASV"}},
        {"the connection drops before the second file's final reply",
         [](ScriptedFtpServer& ftp) {
             ftp.Passive().Expect("STOR /notas/a.xml", "150 Ok.").ReceiveData().Reply("226 Done.");
             ftp.Passive().Expect("STOR /notas/b.xml", "150 Ok.").ReceiveData().CloseControl();
         },
         1, 1, {"PASV", "STOR /notas/a.xml", "PASV", "STOR /notas/b.xml"}},
        {"no connection at all", nullptr, 0, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case loses its connection, so each gets a server and client of its own instead of
        // the fixture's. Only the journal is shared.
        ScriptedSession session;
        if (c.script) {
            session.ConnectLoggedIn();
            c.script(session.server);
        }
        TSendRequest request = Request({"a.xml", "b.xml", "c.xml"}, {"a.xml", "b.xml", "c.xml"});
        // This flag asks for the batch to end at a lost connection instead of trying each
        // remaining file in vain.
        request.stopWhenDisconnected = true;
        RecordingReport lines;
        TFtpRemote client(session.ftp);
        const TBatchResult result = TDeliveryCore(client, journal.get(), target).SendBatch(request, lines);

        EXPECT_TRUE(result.connectionLost);
        EXPECT_FALSE(session.ftp.IsConnected());
        EXPECT_EQ(result.done, c.done);
        EXPECT_EQ(result.failures.size(), c.script ? 1u : 0u);
        EXPECT_EQ(result.notReached, c.notReached);
        EXPECT_TRUE(result.remoteEntries.empty());
        // The closing line is told even when the batch broke off.
        EXPECT_EQ(lines.Lines().back(), "log " + std::to_string(c.done) + " Arquivo(s) Enviado(s)");
        // The lists end with the command that met the loss, which shows that neither a STOR for
        // c.xml nor an NLST followed.
        EXPECT_EQ(session.CommandsAfterLogin(), c.commands);
        EXPECT_TRUE(session.Finish());
    }
}

// ---- After delivery (apos_envio) and subfolders

TEST_F(DeliveryCoreTest, AFileIsArchivedOrRemovedOnlyAfterAConfirmedRecordedDelivery)
{
    const std::string month = local.File("enviados/" + ArchiveMonthName(std::time(nullptr)));
    const std::string bytes(300000, 'x');  // few enough for the sockets' buffers: a reset still lets the send through
    // The first two cases are the only ones with a delivery that was confirmed and recorded. In
    // the other three the local file is the sole whole copy, so it has to stay, whatever
    // `afterDelivery` asks for.
    const struct {
        const char* what;
        TDeliveryOptions options;
        std::function<void()> script;
        const char* left;  // where the file is afterwards: "local", "archive" or "nowhere"
    } cases[] = {
        {"confirmed: archived", {.afterDelivery = TAfterDelivery::Archive}, [&] { ExpectStore("/notas/a.xml"); },
         "archive"},
        {"confirmed: removed", {.afterDelivery = TAfterDelivery::Remove}, [&] { ExpectStore("/notas/a.xml"); },
         "nowhere"},
        {"refused", {.afterDelivery = TAfterDelivery::Archive},
         [&] { ExpectStore("/notas/a.xml", "553 Could not create file."); }, "local"},
        {"cut by a reset, though the server answers 226", {.afterDelivery = TAfterDelivery::Remove},
         [&] {
             // The 226 after the reset must not be enough to delete the file, as the server has
             // just 114688 of its 300000 bytes.
             server.Passive()
                 .Expect("STOR /notas/a.xml", "150 Ok to send data.")
                 .ReceiveDataAndReset(114688)
                 .Reply("226 Transfer complete.");
         },
         "local"},
        {"a size that differs", {.temporaryName = true, .afterDelivery = TAfterDelivery::Remove},
         [&] {
             ExpectStore("/notas/.a.xml.part");
             server.Expect("SIZE /notas/.a.xml.part", "213 3").Expect("DELE /notas/.a.xml.part", "250 Deleted.");
         },
         "local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An archive left by an earlier case would make a.xml seem archived in this one.
        std::filesystem::remove_all(local.File("enviados"));
        local.Write("a.xml", bytes);
        server.GreetAndLogin();
        c.script();
        ftp.Connect(true, TimeLimitDefault);
        TSendRequest request = Request({"a.xml"}, {"a.xml"});
        request.relist = false;
        Core(c.options).SendBatch(request, report);
        ftp.Disconnect();
        // Both places are checked in each case. For "nowhere" both must be empty, and for the
        // other two the file must be in one place and missing from the other.
        EXPECT_EQ(std::filesystem::exists(local.File("a.xml")), std::string(c.left) == "local");
        EXPECT_EQ(std::filesystem::exists(month + "/a.xml"), std::string(c.left) == "archive");
    }
    EXPECT_TRUE(server.Finished());
    // A file that stays because its delivery failed was not meant to move, so it does not count as
    // not put away.
    EXPECT_EQ(report.Count("not put away"), 0);
}

TEST_F(DeliveryCoreTest, AFailedMoveIsToldOnceAndTheFileNotSentAgainUntilTheMoveGoesThrough)
{
    local.Write("a.xml", "aaa");
    // A plain file takes the name of the archive folder, so the folder cannot be made and the move
    // fails until the file is removed.
    local.Write("enviados", "a file where the archive should be");
    ConnectLoggedIn();
    // Neither somente_novos nor anything else asks for it: apos_envio alone keeps the file from going twice.
    TDeliveryCore core = Core({.afterDelivery = TAfterDelivery::Archive});
    TSendRequest request = Request({"a.xml"}, {"a.xml"});
    request.relist = false;

    // This is the only upload scripted for the three batches.
    ExpectStore("/notas/a.xml");
    TBatchResult result = core.SendBatch(request, report);
    EXPECT_EQ(result.done, 1);
    // The delivery itself stands: the file counts as done and is listed a second time for the
    // failed move.
    ASSERT_EQ(result.notPutAway.size(), 1u);
    EXPECT_EQ(result.notPutAway[0].failure.reason,
              "não foi possível gravar em " + local.File("enviados") + ": não é uma pasta");
    EXPECT_EQ(report.Lines()[2], "not put away a.xml: " + ReasonLine(result.notPutAway[0].failure));

    // Again, and once more after the archive is mended: no upload, no second message, then moved.
    for (const bool mended : {false, true}) {
        if (mended)
            std::filesystem::remove(local.File("enviados"));
        const size_t commands = server.Commands().size();
        report.Take();
        // The journal knows this version as delivered, so the batch tries just the move again. The
        // first pass fails without a word, and the second, with the way clear, puts the file in
        // the archive.
        result = core.SendBatch(request, report);
        // The number of commands has not grown, so nothing went over the wire.
        EXPECT_EQ(server.Commands().size(), commands);
        EXPECT_EQ(result.done, 0);
        EXPECT_TRUE(result.notPutAway.empty());
        EXPECT_EQ(report.Lines(), std::vector<std::string> {"log 0 Arquivo(s) Enviado(s)"});
        EXPECT_EQ(std::filesystem::exists(local.File("a.xml")), !mended);
    }
    EXPECT_EQ(TempDir::Read(local.File("enviados/" + ArchiveMonthName(std::time(nullptr)) + "/a.xml")), "aaa");
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, AFileChangedDuringItsUploadStaysAndGoesAgainAsChanged)
{
    class Rewriter : public RecordingReport {
    public:
        explicit Rewriter(std::string path) : path_(std::move(path)) {}
        void FileStarted(int index, int total, const std::string& name, int64_t size) override
        {
            RecordingReport::FileStarted(index, total, name, size);
            // Only the first batch finds the file changed under it. The second must meet a file at
            // rest, or it could never be removed.
            if (!rewritten_)
                std::ofstream(path_, std::ios::binary | std::ios::trunc) << "<nfe>versao mais longa</nfe>";
            rewritten_ = true;
        }

    private:
        std::string path_;
        bool rewritten_ = false;
    };
    local.Write("1-nfe.xml", "<nfe/>");
    Rewriter rewriter(local.File("1-nfe.xml"));
    ConnectLoggedIn();
    TDeliveryCore core = Core({.afterDelivery = TAfterDelivery::Remove});
    TSendRequest request = Request({"1-nfe.xml"}, {"1-nfe.xml"});
    request.relist = false;
    ExpectStore("/notas/1-nfe.xml");
    // Without a temporary name the changed file still counts as done, since the server confirmed
    // it under the final name. What the change prevents is the removal.
    EXPECT_EQ(core.SendBatch(request, rewriter).done, 1);
    EXPECT_EQ(TempDir::Read(local.File("1-nfe.xml")), "<nfe>versao mais longa</nfe>");

    ExpectStore("/notas/1-nfe.xml");
    // The delivery was recorded with the old stamp of 6 bytes. The file now has 28, so it is taken
    // as changed and goes again, and this time nothing keeps it from being removed.
    EXPECT_EQ(core.SendBatch(request, rewriter).done, 1);
    EXPECT_FALSE(std::filesystem::exists(local.File("1-nfe.xml")));
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, FilesOfSubfoldersGoToTheirPathsWithEachRemoteFolderMadeOnce)
{
    std::filesystem::create_directories(local.File("a/b"));
    local.Write("a/1.xml", "1");
    local.Write("a/2.xml", "2");
    local.Write("a/b/3.xml", "3");
    ConnectLoggedIn();
    // The folder is made just before its first file. No second MKD is scripted for 2.xml, so the
    // core has to remember which folders it has made.
    server.Expect("MKD /notas/a", "257 \"/notas/a\" created.");
    ExpectStore("/notas/a/1.xml");
    ExpectStore("/notas/a/2.xml");
    // A folder that is there already: the refusal is passed over.
    server.Expect("MKD /notas/a/b", "550 File exists.");
    ExpectStore("/notas/a/b/3.xml");
    // The entries carry their folder in the name, and the same relative path is joined to the
    // remote folder: a/b/3.xml becomes /notas/a/b/3.xml.
    TSendRequest request = Request({"a/1.xml", "a/2.xml", "a/b/3.xml"});
    request.everyEntry = true;
    request.relist = false;
    EXPECT_EQ(Core({.subfolders = true}).SendBatch(request, report).done, 3);
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, MovingOrRemovingNeedsAJournal)
{
    // The constructor refuses these options at once, before a file can be sent. Without a journal
    // nothing would record the delivery that a move or removal has to rest on.
    EXPECT_THROW(TDeliveryCore(remote, nullptr, target, {.afterDelivery = TAfterDelivery::Archive}), EIdException);
    EXPECT_THROW(TDeliveryCore(remote, nullptr, target, {.afterDelivery = TAfterDelivery::Remove}), EIdException);
    // Going into subfolders changes just which files go and where to, so it needs no record.
    EXPECT_NO_THROW(TDeliveryCore(remote, nullptr, target, {.subfolders = true}));
}

TEST_F(DeliveryCoreTest, OnlyNewNeedsAJournal)
{
    // With no record of earlier deliveries there is nothing to tell a new file by.
    EXPECT_THROW(TDeliveryCore(remote, nullptr, target, {.onlyNew = true}), EIdException);
    // Without one, nothing is recorded and the wire is the same.
    local.Write("a.xml", "a");
    ConnectLoggedIn();
    ExpectStore("/notas/a.xml");
    ExpectRelist();
    TDeliveryCore core(remote, nullptr, target);
    EXPECT_EQ(core.SendBatch(Request({"a.xml"}, {"a.xml"}), report).done, 1);
    // The fixture's journal was not given to this core and stays empty.
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Finish());
}

// The operator knows the final name only: a refusal of the temporary one says which name it was.
TEST_F(DeliveryCoreTest, ARefusedTemporaryNameIsNamedInTheFailure)
{
    local.Write("1-nfe.xml", "<nfe/>");
    ConnectLoggedIn();
    server.Passive().Expect("STOR /notas/.1-nfe.xml.part", "553 File name too long.");
    // The removal is tried though the STOR was refused before any data. Its own 550 must not take
    // the place of the first refusal in the failure.
    server.Expect("DELE /notas/.1-nfe.xml.part", "550 No such file.");
    ExpectRelist();
    const TBatchResult result = Core({.temporaryName = true}).SendBatch(Request({"1-nfe.xml"}, {"1-nfe.xml"}), report);
    ASSERT_EQ(result.failures.size(), 1u);
    // The reason says what kind of refusal; the detail names the temporary name the operator never sees.
    EXPECT_EQ(result.failures[0].failure.reason, "o servidor recusou o nome do arquivo");
    EXPECT_EQ(result.failures[0].failure.original, "O servidor recusou gravar o arquivo com o nome temporário "
                                                   "\"/notas/.1-nfe.xml.part\": File name too long.");
    EXPECT_TRUE(Finish());
}

TEST(TemporaryName, SameFolderLeadingDotPartSuffix)
{
    // The dot goes before the last part of the path and ".part" at the very end. In "/a.b/c" the
    // dot inside the folder name plays no part, and a name without a slash is handled as a whole.
    EXPECT_EQ(TFileUpload::TemporaryName("1-nfe.xml"), ".1-nfe.xml.part");
    EXPECT_EQ(TFileUpload::TemporaryName("/notas/entrada/1-nfe.xml"), "/notas/entrada/.1-nfe.xml.part");
    EXPECT_EQ(TFileUpload::TemporaryName("notas1-nfe.xml"), ".notas1-nfe.xml.part");
    EXPECT_EQ(TFileUpload::TemporaryName("/a.b/c"), "/a.b/.c.part");
    const std::string longest = std::string(241, 'n') + "-nfe.xml";  // 249 bytes: ".NAME.part" still fits
    EXPECT_EQ(TFileUpload::TemporaryName("/notas/" + longest), "/notas/." + longest + ".part");
}

// Names of 250 to 255 bytes: the temporary name keeps within 255 bytes, stays the same for one name,
// differs for names that differ only at their end, never cuts a UTF-8 letter, and matches no mask.
TEST(TemporaryName, LongNamesFitTheLimitAndStayApart)
{
    // The last mask is wide, so the test shows that a shortened name stays outside even loose
    // masks. A temporary file must not be taken for a document to send or fetch.
    const TFileMask masks("*.xml;*-nfe.xml;*.*ml");
    // 121 letters of two bytes make 242 bytes. With the "x" in front and "1-nfe.xml" behind, the
    // name has 252 bytes, and the "x" shifts the letters so that the cut would fall inside one.
    const std::string cedillas = [] {
        std::string text;
        for (int i = 0; i < 121; ++i)
            text += "\xc3\xa7";  // ç
        return text;
    }();
    // The names of a pair differ in one digit, nine bytes from the end. Cutting the end off would
    // give both the same temporary name, and one upload would overwrite the other.
    const struct {
        const char* what;
        std::string first;
        std::string second;
    } cases[] = {
        {"250 bytes", std::string(241, 'n') + "1-nfe.xml", std::string(241, 'n') + "2-nfe.xml"},
        {"255 bytes", std::string(246, 'n') + "1-nfe.xml", std::string(246, 'n') + "2-nfe.xml"},
        {"UTF-8 letters", "x" + cedillas + "1-nfe.xml", "x" + cedillas + "2-nfe.xml"},  // the cut falls in a letter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string first = TFileUpload::TemporaryName("/notas/" + c.first);
        const std::string second = TFileUpload::TemporaryName("/notas/" + c.second);
        // The name depends on nothing but its input, so another attempt at the same file meets the
        // same temporary name.
        EXPECT_EQ(first, TFileUpload::TemporaryName("/notas/" + c.first));
        EXPECT_NE(first, second);
        for (const std::string& temporary : {first, second}) {
            ASSERT_EQ(temporary.rfind("/notas/.", 0), 0u) << temporary;
            // Seven characters are "/notas/", so `name` keeps its leading dot. The limit of 255
            // bytes applies to this one part of the path, not to the whole.
            const std::string name = temporary.substr(7);
            EXPECT_LE(name.size(), 255u);
            EXPECT_GE(name.size(), 250u);  // as much of the name as fits
            EXPECT_EQ(name.substr(name.size() - 5), ".part");
            EXPECT_FALSE(masks.Matches(name)) << name;
            EXPECT_EQ(name.find('/'), std::string::npos);
        }
        // The shortened start is the name's own, ending on a whole letter.
        const std::string start = first.substr(8, first.find('~') - 8);
        EXPECT_EQ(start, c.first.substr(0, start.size()));
        // 0xC3 is the first of the two bytes of the letter used here, so a start that ended with
        // it would have cut the letter in half.
        EXPECT_NE(static_cast<unsigned char>(start.back()), 0xC3);
    }
}

// ---- Remote entries

TEST_F(DeliveryCoreTest, DeleteTriesTheFolderWhereTheFileFailsAndReportsEachEntry)
{
    local.Write("a.xml", "12345");
    ConnectLoggedIn();
    // An entry of the listing does not say whether it is a file or a folder, so DELE is tried
    // first and RMD after its refusal. When both are refused, the failure shows the reply to RMD.
    server.Expect("DELE a.xml", "250 Deleted.")
        .Expect("DELE vazia", "550 Is a directory.")
        .Expect("RMD vazia", "250 Removed.")
        .Expect("DELE cheia", "550 Is a directory.")
        .Expect("RMD cheia", "550 Directory not empty.");
    ExpectRelist("cheia\r\n");
    // The flag marks the selected entries. "fica" is not selected, so it gets no command and the
    // total is 3, not 4.
    const std::vector<TListEntry> entries {{"a.xml", true}, {"fica", false}, {"vazia", true}, {"cheia", true}};
    const TBatchResult result = Core().DeleteEntries(entries, local.Path(), report);
    EXPECT_EQ(result.done, 2);
    EXPECT_EQ(result.remoteEntries, std::vector<TRemoteEntry> {{"cheia"}});
    // The size comes from a local file of the same name: a.xml has 5 bytes there, and -1 stands
    // for an entry without such a file.
    EXPECT_EQ(report.Lines(), (std::vector<std::string> {"started 1/3 a.xml 5", "done a.xml", "started 2/3 vazia -1",
                                                        "done vazia", "started 3/3 cheia -1",
                                                        "failed cheia: o servidor recusou o pedido: arquivo ou "
                                                        "pasta indisponível (Directory not empty.)",
                                                        "log 2Arquivo(s) Deletado(s)"}));
    // The journal records deliveries only, so deletions leave no row.
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Finish());
}

TEST_F(DeliveryCoreTest, DownloadLandsInTheFolderAndRefusesNamesThatLeaveIt)
{
    ConnectLoggedIn();
    TDeliveryCore core = Core();
    // These names are empty, stand for a folder itself or hold a separator, the backslash
    // included. Nothing is scripted yet, so each refusal has to come before a command is sent.
    for (const char* name : {"", ".", "..", "../x.xml", "a/b.xml", "a\\b.xml"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FailureOf([&] { core.Download(name, local.Path(), report); }),
                  std::string("EIdException: Nome de arquivo inválido para baixar: \"") + name + "\"");
    }
    server.Passive().Expect("RETR b.xml", "150 Opening.").SendData("conteudo").Reply("226 Done.");
    // The slash at the end of the folder must not change where the file lands.
    core.Download("b.xml", local.Path() + "/", report);
    EXPECT_EQ(TempDir::Read(local.File("b.xml")), "conteudo");
    EXPECT_EQ(report.Lines(), std::vector<std::string> {"log Arquivo Baixado"});
    // A local file of that name is never overwritten: refused before anything is sent.
    EXPECT_EQ(FailureOf([&] { core.Download("b.xml", local.Path(), report); }),
              "EIdFTPFileAlreadyExists: Destination file already exists.");
    EXPECT_TRUE(Finish());
}

}  // namespace
