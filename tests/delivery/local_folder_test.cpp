// What a delivery takes from its local folder, on real links, FIFOs and folders: the kind of each
// entry, the listing, and the open that sends a file, checked on what it opened.

#include "delivery/local/FileToSend.h"
#include "delivery/local/LocalFolder.h"
#include "ftp/FailureText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads from the stream's current position, so it gives the whole content only for a stream just
// opened.
std::string Bytes(TStream& stream)
{
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// What opening `path` for sending gives: the file's bytes, or the failure. An open that waits (a
// FIFO without a writer) is released by a writer after a while, and then gives "blocked".
std::string OpenedForSending(const std::string& path)
{
    // The open runs on its own thread so that the wait for it can be timed. Without
    // std::launch::async the call might be deferred, and then nothing would start until the result
    // was asked for.
    auto opening = std::async(std::launch::async, [path] {
        std::string bytes;
        // What OpenFileToSend returns lives until the end of this full expression, so the stream
        // is still there while Bytes reads it.
        const std::string failure = FailureOf([&] { bytes = Bytes(*OpenFileToSend(path)); });
        return failure == "no exception" ? bytes : failure;
    });
    // The limit is generous because only an open that hangs ever uses it up; the others return as
    // soon as they are ready.
    if (opening.wait_for(20s) == std::future_status::ready)
        return opening.get();
    // Opening the write end lets a reader stuck in open go on. O_NONBLOCK makes this call fail
    // instead of hanging in its turn if no reader is there. Without the release, the wait below
    // and the future's destructor would block the test for good.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    opening.wait();
    if (writer >= 0)
        ::close(writer);
    return "blocked";
}

// A delivery folder beside a folder whose files it must never send.
class LocalFolderTest : public ::testing::Test {
protected:
    // Each real file holds a different text, so a read that followed a link to the wrong place
    // shows in the bytes.
    void SetUp() override
    {
        folder.Write("nota-nfe.xml", "<nfe>dentro</nfe>");
        fs::create_directory(folder.File("sub"));
        folder.Write("sub/outra.xml", "<nfe>sub</nfe>");
        fs::create_directory(folder.File("pasta-nfe.xml"));
        ASSERT_EQ(::mkfifo(folder.File("fifo-nfe.xml").c_str(), 0600), 0);
        outside.Write("password.key", "segredo");
        // The "../" target of sobe-nfe.xml is resolved from the link's folder, so it reaches
        // password.key only while both temporary folders share a parent.
        const std::string outsideName = fs::path(outside.Path()).filename().native();
        const std::string folderName = fs::path(folder.Path()).filename().native();
        // A symbolic link stores its target as plain text and nothing is resolved here, which is
        // why quebrado-nfe.xml can be made although falta.xml does not exist.
        for (const auto& [name, target] : std::vector<std::pair<std::string, std::string>> {
                 {"rel-nfe.xml", "nota-nfe.xml"},
                 {"abs-nfe.xml", folder.File("nota-nfe.xml")},
                 {"sub-nfe.xml", "sub/outra.xml"},
                 {"volta-nfe.xml", "sub/../../" + folderName + "/nota-nfe.xml"},  // out and back in, by name
                 {"fora-nfe.xml", outside.File("password.key")},
                 {"sobe-nfe.xml", "../" + outsideName + "/password.key"},
                 {"cadeia-nfe.xml", "fora-nfe.xml"},  // a link inside to a link out
                 {"elo-pasta-nfe.xml", "pasta-nfe.xml"},
                 {"quebrado-nfe.xml", "falta.xml"},
             })
            fs::create_symlink(target, folder.File(name));
    }

    TempDir folder;
    TempDir outside;
};

// What counts is where a link ends, not the way its text goes: volta-nfe.xml climbs out of the
// folder and comes back to nota-nfe.xml, so it is a File, while cadeia-nfe.xml names a neighbour
// in the folder and still ends outside.
TEST_F(LocalFolderTest, EntriesAreFilesOnlyWhenTheyStayInsideTheFolder)
{
    // The target reported is the link's own text, neither made absolute nor followed to the end:
    // this relative path for sobe-nfe.xml, and only the first hop, "fora-nfe.xml", for
    // cadeia-nfe.xml.
    const std::string climbing = "../" + fs::path(outside.Path()).filename().native() + "/password.key";
    const struct {
        const char* name;
        TEntryKind kind;
        std::string target;  // said of a link that leads out
    } cases[] = {
        {"nota-nfe.xml", TEntryKind::File, ""},
        {"rel-nfe.xml", TEntryKind::File, ""},
        {"abs-nfe.xml", TEntryKind::File, ""},
        {"sub-nfe.xml", TEntryKind::File, ""},
        {"volta-nfe.xml", TEntryKind::File, ""},
        {"fora-nfe.xml", TEntryKind::LinkOutside, outside.File("password.key")},
        {"sobe-nfe.xml", TEntryKind::LinkOutside, climbing},
        {"cadeia-nfe.xml", TEntryKind::LinkOutside, "fora-nfe.xml"},
        {"pasta-nfe.xml", TEntryKind::Other, ""},
        {"elo-pasta-nfe.xml", TEntryKind::Other, ""},
        {"quebrado-nfe.xml", TEntryKind::Other, ""},
        {"fifo-nfe.xml", TEntryKind::Other, ""},
        {"falta-nfe.xml", TEntryKind::Other, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each entry, so that an empty target shows that nothing was written for this
        // one, not that an older value was cleared.
        std::string target;
        EXPECT_EQ(EntryKind(folder.File(c.name), &target), c.kind);
        EXPECT_EQ(target, c.target);
    }

    std::vector<TLinkOutside> links;
    // Twelve names fit the mask: five are files to send, three go to the links, and the two folder
    // entries, the broken link and the FIFO appear in neither list. The names are compared
    // unsorted, so MatchingFiles has to return them in alphabetical order.
    EXPECT_EQ(MatchingFiles(folder.Path(), TFileMask("*-nfe.xml"), &links),
              (std::vector<std::string> {"abs-nfe.xml", "nota-nfe.xml", "rel-nfe.xml", "sub-nfe.xml",
                                         "volta-nfe.xml"}));
    // The order in which the links are reported is not part of what is checked, so they are sorted
    // before being looked at by position.
    std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].name, "cadeia-nfe.xml");
    EXPECT_EQ(links[1].name, "fora-nfe.xml");
    EXPECT_EQ(links[1].target, outside.File("password.key"));
    EXPECT_EQ(links[2].name, "sobe-nfe.xml");
}

TEST_F(LocalFolderTest, AFolderNamedThroughALinkKeepsItsInsideAndOutside)
{
    TempDir elsewhere;
    // The folder's own path is now a link too. Comparing a file's resolved path with the
    // unresolved "atalho" would put every file outside, so both sides have to be resolved.
    fs::create_symlink(folder.Path(), elsewhere.File("atalho"));
    EXPECT_EQ(EntryKind(elsewhere.File("atalho") + "/rel-nfe.xml"), TEntryKind::File);
    EXPECT_EQ(EntryKind(elsewhere.File("atalho") + "/fora-nfe.xml"), TEntryKind::LinkOutside);
    EXPECT_EQ(MatchingFiles(elsewhere.File("atalho"), TFileMask("rel-*")), std::vector<std::string> {"rel-nfe.xml"});
    EXPECT_EQ(OpenedForSending(elsewhere.File("atalho") + "/rel-nfe.xml"), "<nfe>dentro</nfe>");
}

TEST_F(LocalFolderTest, OpeningToSendChecksWhatWasOpenedAndNeverWaits)
{
    // The path quoted is the one asked for, even when a link led to the folder: elo-pasta-nfe.xml
    // is named itself, not pasta-nfe.xml.
    const auto notRegular = [&](const char* name, const char* kind) {
        return "EFOpenError: \"" + folder.File(name) + "\" não é um arquivo comum (é " + kind +
               "); só arquivos comuns são enviados.";
    };
    const auto leadsOut = [](const std::string& target) {
        return "ELinkOutsideFolder: link simbólico para fora da pasta local (" + target + "); não é enviado";
    };
    // The FIFO has no writer, so a plain blocking read open would wait and give "blocked"; getting
    // the refusal text instead shows that the open returned by itself.
    const struct {
        const char* name;
        std::string opened;  // the bytes read, or the failure
    } cases[] = {
        {"nota-nfe.xml", "<nfe>dentro</nfe>"},
        {"rel-nfe.xml", "<nfe>dentro</nfe>"},
        {"sub-nfe.xml", "<nfe>sub</nfe>"},
        {"volta-nfe.xml", "<nfe>dentro</nfe>"},
        {"fora-nfe.xml", leadsOut(outside.File("password.key"))},
        {"cadeia-nfe.xml", leadsOut("fora-nfe.xml")},
        {"fifo-nfe.xml", notRegular("fifo-nfe.xml", "um FIFO")},
        {"pasta-nfe.xml", notRegular("pasta-nfe.xml", "uma pasta")},
        {"elo-pasta-nfe.xml", notRegular("elo-pasta-nfe.xml", "uma pasta")},
        {"falta-nfe.xml", "EFOpenError: Cannot open file \"" + folder.File("falta-nfe.xml") +
                              "\". No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenedForSending(folder.File(c.name)), c.opened);
    }
}

// FirstNotice remembers pairs of path and reason for the whole process, so the path comes from a
// new temporary folder, and a change in either half counts as a new notice.
TEST(LinkNotice, FirstForEachPathAndReasonFromAnyThread)
{
    TempDir dir;
    const std::string path = dir.File("fora-nfe.xml");
    std::vector<std::future<bool>> firsts;
    // The threads use `path` by reference. It is declared before the futures and so outlives them,
    // and each future waits for its thread when destroyed.
    for (int i = 0; i < 8; ++i)
        firsts.push_back(std::async(std::launch::async, [&] { return FirstNotice(path, "para /etc/passwd"); }));
    int said = 0;
    for (auto& first : firsts)
        said += first.get() ? 1 : 0;
    // Whichever thread comes first gets true and the other seven get false; a check and a record
    // done as separate steps could let two through.
    EXPECT_EQ(said, 1);
    EXPECT_FALSE(FirstNotice(path, "para /etc/passwd"));
    EXPECT_TRUE(FirstNotice(path, "para /etc/shadow"));  // pointed elsewhere: said again
    EXPECT_TRUE(FirstNotice(dir.File("outro-nfe.xml"), "para /etc/passwd"));
}

}  // namespace
