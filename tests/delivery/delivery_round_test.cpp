// Headless rounds against the real pyftpdlib server: files that arrive while rounds run, two
// deliverers on one folder, a server that drops idle connections.

#include "common/IdException.h"
#include "common/Sha256.h"
#include "delivery/DeliveryTestSupport.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/local/ArchiveFolder.h"
#include "delivery/session/DeliverySession.h"
#include "support/PyFtpServer.h"
#include "support/RandomBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Hex digest worked out from the bytes a test holds in memory, to compare with the digest the
// journal stored for the same file.
std::string Sha256Of(const std::string& bytes)
{
    TSha256 digest;
    digest.Add(bytes.data(), bytes.size());
    return digest.HexDigest();
}

// A profile for the server's account with the options.
TDeliveryProfile ProfileFor(const std::string& server, const std::string& user, const std::string& password,
                           TDeliveryOptions options)
{
    TDeliveryProfile profile;
    profile.server = server;
    profile.login = user;
    profile.password = password;
    // Folder, mask and remote path stay unset here; Aim fills them in before each run, or the test
    // sets them itself.
    SetDeliveryOptions(profile, options);
    return profile;
}

// One deliverer as a program runs rounds: its own session (connection, journal) on the journal.
struct Deliverer {
    // The server is read only here, for its address and account, so a Deliverer can go on existing
    // after its server is destroyed. The cut-off test relies on that.
    Deliverer(const PyFtpServer& server, const std::string& journalPath, TDeliveryOptions options)
        : session(ProfileFor(server.Host() + ":" + std::to_string(server.Port()), server.User(), server.Password(),
                             options),
                  {journalPath, 20000, Today()}),
          journal(journalPath)
    {
    }

    // One round of the folder, mask and remote path of `settings`.
    TBatchResult RunOnce(const TRoundSettings& settings)
    {
        Aim(settings);
        return session.RunRound(report);
    }
    // Blocks the calling thread until the report is told to stop, so a test that has to act
    // meanwhile runs this on a thread of its own.
    void RunEvery(const TRoundSettings& settings, int64_t intervalMs)
    {
        Aim(settings);
        session.RunEvery(intervalMs, report);
    }
    void Aim(const TRoundSettings& settings)
    {
        // Starts from the session's current profile and replaces three fields, so the server, the
        // account and the delivery options given at construction survive each change of aim.
        TDeliveryProfile profile = session.Profile();
        profile.folder = settings.folder;
        profile.mask = settings.mask;
        profile.remotePath = settings.remotePath;
        session.SetProfile(profile);
    }

    TDeliverySession session;
    TDeliveryJournal journal;  // the journal as any reader sees it
    // Both a record and a control: tests count its lines, and its Stop() is what ends RunEvery.
    RecordingReport report;
};

// Watches the server's folder from its own thread: every file seen under a final name must hold
// exactly the bytes expected of it.
class FolderWatcher {
public:
    explicit FolderWatcher(std::string folder) : folder_(std::move(folder)), thread_([this] { Watch(); }) {}
    ~FolderWatcher()
    {
        // The flag must be set before the join, or Watch would loop forever and the join would
        // never return.
        stop_ = true;
        thread_.join();
    }
    // Called before the file can be delivered.
    void Expect(const std::string& name, const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        expected_[name] = bytes;
    }
    std::vector<std::string> Faults()
    {
        // Watch may still be adding faults on its thread, so the caller gets a copy made under the
        // lock.
        std::lock_guard<std::mutex> lock(mutex_);
        return faults_;
    }
    // Lets a test prove that the watcher really compared something: an empty fault list means
    // little if no file was ever read.
    int Looks() const { return looks_; }

private:
    void Watch()
    {
        while (!stop_) {
            std::error_code error;
            // Files are renamed and removed while the listing runs. The error_code overloads turn
            // such a failure into the end of this pass; an exception leaving the thread function
            // would terminate the whole test program.
            for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
                const std::string name = it->path().filename().string();
                // Names with a leading dot are uploads still in progress, which may be partial.
                // The promise under test covers final names only.
                if (name[0] != '.')
                    Check(name, it->path().string());
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    void Check(const std::string& name, const std::string& path)
    {
        std::string bytes;
        try {
            bytes = TempDir::Read(path);
        } catch (const std::exception&) {
            return;  // replaced between the listing and the read
        }
        // Counted only after a successful read, so a file that vanished does not pass for a check.
        ++looks_;
        std::lock_guard<std::mutex> lock(mutex_);
        // A name nobody announced is a fault just like wrong bytes, which is why Expect has to
        // come before the file can reach the server.
        const auto expected = expected_.find(name);
        if (expected == expected_.end() || expected->second != bytes)
            faults_.push_back(name + " seen with " + std::to_string(bytes.size()) + " bytes");
    }

    std::string folder_;
    std::atomic<bool> stop_ {false};
    std::atomic<int> looks_ {0};
    std::mutex mutex_;
    std::map<std::string, std::string> expected_;
    std::vector<std::string> faults_;
    // Declared last because the thread starts in the constructor and uses the members above at
    // once; members are initialized in declaration order, whatever the initializer list says.
    std::thread thread_;
};

// Waits until `done` holds, at most a generous minute.
template <typename Done>
bool WaitFor(Done&& done)
{
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    // Running out of time returns false instead of failing the test, so callers can stop and join
    // their threads before they assert.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// How many successful deliveries the journal holds of each remote name.
std::map<std::string, int> DeliveredCounts(TDeliveryJournal& journal)
{
    // Failed attempts are left out, so a file that failed once and then arrived counts 1, and a 2
    // means it was sent twice.
    std::map<std::string, int> counts;
    for (const TJournalRow& row : journal.Rows())
        if (row.outcome == TAttemptOutcome::Delivered)
            ++counts[row.remoteName];
    return counts;
}

class DeliveryRoundTest : public ::testing::Test {
protected:
    // Creates the remote folder that Settings() points at, before any test body runs.
    DeliveryRoundTest() { fs::create_directory(root.File("notas")); }

    TRoundSettings Settings() const
    {
        TRoundSettings settings;
        settings.folder = local.Path();
        settings.mask = "*-nfe.xml";
        settings.remotePath = "/notas/";
        return settings;
    }
    // Puts a complete file into the local folder at once, as a billing system that writes
    // elsewhere and moves it in would.
    void Arrive(const std::string& name, const std::string& bytes)
    {
        // The dotted name does not fit the mask, and a rename within one folder is a single step,
        // so a round sees either no file or the complete one. The interim name is fixed, so calls
        // must not overlap.
        local.Write(".chegando", bytes);
        fs::rename(local.File(".chegando"), local.File(name));
    }

    // Must stay above the server, which is built from its path. Destruction runs in reverse, so
    // the server is gone before the folder it serves.
    TempDir root;
    TempDir local;
    TempDir data;
    PyFtpServer server {root.Path()};
};

TEST_F(DeliveryRoundTest, AutomaticRoundsDeliverArrivingFilesOnceWholeAndNeverEarly)
{
    Deliverer deliverer(server, data.File("entregas.sqlite"), {.onlyNew = true, .stableSeconds = 1, .temporaryName = true});
    FolderWatcher watcher(root.File("notas"));
    std::map<std::string, std::string> files;
    // Sizes grow from 20000 bytes for the first file to 470000 for the sixth (20000 + 5 * 90000),
    // so uploads take different times.
    for (int i = 0; i < 6; ++i)
        files[std::to_string(i) + "-nfe.xml"] = RandomBytes(static_cast<size_t>(20000 + i * 90000), i);
    files["lento-nfe.xml"] = RandomBytes(400000, 99);
    files["0-nfe.xml.bak"] = "not matched by the mask";
    for (const auto& [name, bytes] : files)
        watcher.Expect(name, bytes);

    // Rounds start every 100 ms while files arrive every 150 ms, so arrivals fall between rounds
    // as well as during them.
    std::thread rounds([&] { deliverer.RunEvery(Settings(), 100); });
    for (int i = 0; i < 6; ++i) {
        const std::string name = std::to_string(i) + "-nfe.xml";
        Arrive(name, files[name]);
        std::this_thread::sleep_for(150ms);
    }
    local.Write("0-nfe.xml.bak", files["0-nfe.xml.bak"]);
    // Written in place, in pieces: only the stability rule keeps it back until it is whole.
    const std::string& slow = files["lento-nfe.xml"];
    // Four pieces of 100000 bytes make up the 400000. The 150 ms pauses are far shorter than the
    // one second of stability asked for, so the file does not rest long enough to be taken until
    // the last piece is in.
    for (size_t part = 0; part < 4; ++part) {
        std::FILE* out = std::fopen(local.File("lento-nfe.xml").c_str(), part == 0 ? "wb" : "ab");
        ASSERT_NE(out, nullptr);
        std::fwrite(slow.data() + part * 100000, 1, 100000, out);
        std::fclose(out);
        std::this_thread::sleep_for(150ms);
    }
    // Seven remote names: the six that arrive at once and the slow one. The .bak file must never
    // add an eighth.
    const bool allDelivered = WaitFor([&] { return DeliveredCounts(deliverer.journal).size() == 7; });
    // A few more rounds, which must send nothing again.
    std::this_thread::sleep_for(400ms);
    // Stop and join come before the first assertion on the result: a failed ASSERT returns from
    // the test, and destroying a thread that is still joinable terminates the program.
    deliverer.report.Stop();
    rounds.join();
    ASSERT_TRUE(allDelivered);

    EXPECT_EQ(watcher.Faults(), std::vector<std::string> {});
    EXPECT_GT(watcher.Looks(), 0);
    for (const auto& [remote, count] : DeliveredCounts(deliverer.journal))
        EXPECT_EQ(count, 1) << remote;
    for (const TJournalRow& row : deliverer.journal.Rows()) {
        EXPECT_EQ(row.outcome, TAttemptOutcome::Delivered) << row.remoteName << ": " << row.reply;
        // The remote name may carry a folder, so only its last part is looked up. An unknown name
        // would give empty bytes, and their digest would not match.
        EXPECT_EQ(row.sha256, Sha256Of(files[fs::path(row.remoteName).filename().string()]));
    }
    std::vector<std::string> onServer;
    for (const auto& entry : fs::directory_iterator(root.File("notas"))) {
        const std::string name = entry.path().filename().string();
        onServer.push_back(name);
        EXPECT_EQ(TempDir::Read(entry.path().string()), files[name]) << name;
    }
    EXPECT_EQ(onServer.size(), 7u);  // no leftover temporary file, nothing outside the mask
    EXPECT_EQ(deliverer.report.Count("failed "), 0);
    EXPECT_EQ(deliverer.report.Count("round failed"), 0);
}

// Names up to the file system's 255 bytes arrive whole under a temporary name, on a server whose
// folder has that limit too; two long names that differ only at the end stay apart.
TEST_F(DeliveryRoundTest, NamesUpTo255BytesArriveWholeUnderATemporaryName)
{
    std::map<std::string, std::string> files;
    // A temporary name adds six bytes, a leading dot and ".part". At 249 the result is exactly 255
    // and still fits; at 250 it would be 256, so from there on the plain scheme no longer works.
    for (const size_t length : {249, 250, 255}) {
        for (const char last : {'a', 'b'}) {
            // The parts add up to the wanted length: for 255, 246 times 'n', one distinguishing
            // letter and the 8 bytes of "-nfe.xml". The pair shares its first 246 bytes, so a
            // temporary name made by merely cutting the end could collide.
            const std::string name = std::string(length - 9, 'n') + last + "-nfe.xml";
            files[name] = RandomBytes(30000, static_cast<unsigned>(length) + static_cast<unsigned>(last));
            Arrive(name, files[name]);
        }
    }
    Deliverer deliverer(server, data.File("entregas.sqlite"), {.temporaryName = true});
    const TBatchResult result = deliverer.RunOnce(Settings());

    EXPECT_EQ(result.done, 6);
    EXPECT_TRUE(result.failures.empty()) << result.failures.front().name.size() << " bytes: "
                                         << ReasonLine(result.failures.front().failure);
    std::map<std::string, std::string> onServer;
    for (const auto& entry : fs::directory_iterator(root.File("notas")))
        onServer[entry.path().filename().native()] = TempDir::Read(entry.path().native());
    // Compared inside EXPECT_TRUE so that a mismatch prints a file count and not the random
    // contents of every file.
    EXPECT_TRUE(onServer == files) << onServer.size() << " files on the server";  // whole, and no leftover
}

TEST_F(DeliveryRoundTest, ATreeOfThreeLevelsArrivesAsTheSameTreeAndItsArchiveIsNeverSent)
{
    const std::map<std::string, std::string> files {
        {"1-nfe.xml", "<nfe>1</nfe>"},
        {"2026/2-nfe.xml", "<nfe>2</nfe>"},
        {"2026/12/3-nfe.xml", "<nfe>3</nfe>"},
        {"2026/12/16/4-nfe.xml", "<nfe>4</nfe>"},
        {"2026/12/16/5-nfe.xml", "<nfe>5</nfe>"},
    };
    fs::create_directories(local.File("2026/12/16"));
    fs::create_directories(local.File(".rascunho"));
    for (const auto& [name, bytes] : files)
        local.Write(name, bytes);
    local.Write(".rascunho/6-nfe.xml", "hidden");
    // The link points from 2026/12/16 back up to 2026, which makes a loop. A scan that followed it
    // would find the same files again and again under longer paths.
    fs::create_directory_symlink("../..", local.File("2026/12/16/volta"));
    // The remote tree is partly there already.
    fs::create_directories(root.File("notas/2026"));
    Deliverer deliverer(server, data.File("entregas.sqlite"),
                        {.temporaryName = true, .afterDelivery = TAfterDelivery::Archive, .subfolders = true});

    TBatchResult result = deliverer.RunOnce(Settings());
    EXPECT_EQ(result.done, 5);
    EXPECT_TRUE(result.failures.empty()) << ReasonLine(result.failures.front().failure);
    std::map<std::string, std::string> onServer;
    for (const auto& entry : fs::recursive_directory_iterator(root.File("notas")))
        if (entry.is_regular_file())
            onServer[fs::relative(entry.path(), root.File("notas")).native()] = TempDir::Read(entry.path().native());
    EXPECT_EQ(onServer, files);  // whole, no leftover part, nothing hidden
    // Archived files keep their path below the month folder, so 2026/12/3-nfe.xml is looked for
    // under enviados, then the month, then 2026/12.
    const std::string month = local.File("enviados/" + ArchiveMonthName(std::time(nullptr)));
    for (const auto& [name, bytes] : files) {
        EXPECT_FALSE(fs::exists(local.File(name))) << name;
        EXPECT_EQ(TempDir::Read(month + "/" + name), bytes);
    }

    // The archive now holds a tree of matching files: no source.
    result = deliverer.RunOnce(Settings());
    EXPECT_EQ(result.done, 0);
    // The report gathers both rounds, so a total still at five shows that the second round did not
    // even start a file.
    EXPECT_EQ(deliverer.report.Count("started "), 5);
}

TEST_F(DeliveryRoundTest, TwoDeliverersOnOneFolderSendEachFileOnce)
{
    std::map<std::string, std::string> files;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "n" + std::to_string(i) + "-nfe.xml";
        // One MiB each keeps uploads going long enough for the two deliverers to overlap.
        files[name] = RandomBytes(1 << 20, 100 + i);
        Arrive(name, files[name]);
    }
    const TDeliveryOptions options {.onlyNew = true, .temporaryName = true};
    Deliverer window(server, data.File("entregas.sqlite"), options);
    Deliverer service(server, data.File("entregas.sqlite"), options);
    // Three rounds each give both deliverers several chances to send a file the other has already
    // sent or is still sending.
    const auto deliver = [&](Deliverer& deliverer) {
        for (int round = 0; round < 3; ++round)
            deliverer.RunOnce(Settings());
    };
    std::thread first([&] { deliver(window); });
    std::thread second([&] { deliver(service); });
    first.join();
    second.join();

    // Both deliverers write to the same journal path, so reading it through one of them shows the
    // deliveries of both.
    const std::map<std::string, int> counts = DeliveredCounts(window.journal);
    EXPECT_EQ(counts.size(), files.size());
    for (const auto& [remote, count] : counts)
        EXPECT_EQ(count, 1) << remote;
    // Every attempt was a delivery: none was cut short by the other deliverer.
    EXPECT_EQ(window.journal.Rows().size(), files.size());
    // Which deliverer gets which file depends on timing, so only the sum of the two reports is
    // fixed.
    EXPECT_EQ(window.report.Count("done ") + service.report.Count("done "), static_cast<int>(files.size()));
    EXPECT_EQ(window.report.Count("failed ") + service.report.Count("failed "), 0);
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(TempDir::Read(root.File("notas/" + name)), bytes) << name;
}

// Whether two files hold the same bytes, read in blocks.
bool SameBytes(const std::string& a, const std::string& b)
{
    std::FILE* first = std::fopen(a.c_str(), "rb");
    std::FILE* second = std::fopen(b.c_str(), "rb");
    // A file that cannot be opened makes the answer false, so a missing delivery fails the
    // comparison.
    bool same = first && second;
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    while (same) {
        const size_t n = std::fread(x.data(), 1, x.size(), first);
        // The second read must return the same count, so files of different length differ at the
        // first uneven block. When both return zero together, everything before was equal and the
        // loop ends with true.
        same = std::fread(y.data(), 1, y.size(), second) == n && std::equal(x.begin(), x.begin() + static_cast<long>(n), y.begin());
        if (n == 0)
            break;
    }
    if (first)
        std::fclose(first);
    if (second)
        std::fclose(second);
    return same;
}

TEST(DeliveryRoundCut, ServerGoneMidUploadLeavesNothingUnderTheFinalNameAndTheNextRoundDelivers)
{
    TempDir root;
    TempDir local;
    TempDir data;
    fs::create_directory(root.File("notas"));
    const std::string file = local.File("grande-nfe.xml");
    {
        // Sparse: large without using the disk.
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fputs("<nfe>", out);
        std::fclose(out);
        // Grows the five bytes written to 128 MiB, the rest reading as zeros, so the upload lasts
        // long enough to be cut in the middle.
        fs::resize_file(file, 128 << 20);
    }
    TRoundSettings settings;
    settings.folder = local.Path();
    settings.mask = "*-nfe.xml";
    settings.remotePath = "/notas/";
    const TDeliveryOptions options {.onlyNew = true, .temporaryName = true};
    const std::string part = root.File("notas/.grande-nfe.xml.part");

    // Held by pointer so that the test can destroy the server at a chosen moment and start another
    // on the same folder.
    auto server = std::make_unique<PyFtpServer>(root.Path());
    {
        Deliverer deliverer(*server, data.File("entregas.sqlite"), options);
        TBatchResult result;
        std::thread round([&] { result = deliverer.RunOnce(settings); });
        // The server dies while the bytes are flowing.
        const bool flowing = WaitFor([&] {
            std::error_code error;
            // On a missing file file_size returns the largest possible number, which would pass
            // the comparison; the error check is what rules that out. More than 1 MiB of the 128
            // means the transfer is under way but far from done.
            return fs::file_size(part, error) > (1 << 20) && !error;
        });
        server.reset();
        // The round thread writes `result`, so nothing may read it before this join.
        round.join();
        ASSERT_TRUE(flowing);
        EXPECT_EQ(result.done, 0);
        EXPECT_EQ(result.failures.size(), 1u);
        EXPECT_FALSE(fs::exists(root.File("notas/grande-nfe.xml")));
        const std::vector<TJournalRow> rows = deliverer.journal.Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].outcome, TAttemptOutcome::Failed);
    }
    // The server back (on another port): the next round delivers the file whole, and its leftover
    // temporary file is gone.
    server = std::make_unique<PyFtpServer>(root.Path());
    // A new deliverer, because the old profile holds the old port. It uses the same journal, so
    // this also shows that a failed attempt does not make onlyNew skip the file.
    Deliverer deliverer(*server, data.File("entregas.sqlite"), options);
    EXPECT_EQ(deliverer.RunOnce(settings).done, 1);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_TRUE(SameBytes(file, root.File("notas/grande-nfe.xml")));
}

TEST(DeliveryRoundIdle, RoundConnectsAnewWhenTheServerDroppedTheIdleConnection)
{
    TempDir root;
    TempDir local;
    TempDir data;
    PyFtpServer server(root.Path(), "remessor", "s3cret pass", 1);
    Deliverer deliverer(server, data.File("entregas.sqlite"), {.onlyNew = true});
    TRoundSettings settings;
    settings.folder = local.Path();
    // The remote path is not set, and the files are expected directly in the server's root.
    settings.mask = "*.xml";

    local.Write("a.xml", "a");
    EXPECT_EQ(deliverer.RunOnce(settings).done, 1);
    // Outlasts the server's idle limit, so the connection left from the first round is dead when
    // the same session runs again.
    std::this_thread::sleep_for(2500ms);
    local.Write("b.xml", "b");
    const TBatchResult result = deliverer.RunOnce(settings);
    // One and not two: a.xml is still in the local folder, but onlyNew holds it back because the
    // journal has it as delivered.
    EXPECT_EQ(result.done, 1);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(TempDir::Read(root.File("b.xml")), "b");
}

}  // namespace

namespace {

TEST(DeliveryRoundFolder, UnreadableLocalFolderFailsTheRoundBeforeConnecting)
{
    TempDir data;
    // Aimed nowhere: a connect attempt would fail otherwise.
    TDeliveryProfile profile = ProfileFor("127.0.0.1:1", "u", "", {});
    profile.folder = data.File("falta");
    profile.mask = "*.xml";
    TDeliverySession session(profile, {data.File("entregas.sqlite"), std::nullopt});
    RecordingReport report;
    try {
        // A single round throws when the folder cannot be opened. Getting this error and not a
        // connection error shows that the folder is tried first.
        session.RunRound(report);
        ADD_FAILURE() << "no failure";
    } catch (const EFOpenFolderError& failure) {
        EXPECT_EQ(failure.Message(), "Cannot open folder \"" + profile.folder + "\". No such file or directory");
    }
    // Repeated rounds report each failure and go on until asked to stop.
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        report.Stop();
    });
    session.RunEvery(10, report);
    stopper.join();
    const std::vector<std::string> lines = report.Lines();
    // With 10 ms between rounds and 300 ms to run, at least two lines show that one failed round
    // does not end the series.
    EXPECT_GE(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_EQ(line, "round failed: não foi possível abrir a pasta \"" + profile.folder +
                            "\": arquivo ou pasta inexistente (Cannot open folder \"" + profile.folder +
                            "\". No such file or directory)");
}

}  // namespace
