// The local side of the delivery options for folders: the listing of a tree (subfolders, links that
// loop, the archive left out) and putting a delivered file away (archive, remove, a name taken, a
// file changed, another file system, a folder that refuses).

#include "common/IdException.h"
#include "delivery/local/ArchiveFolder.h"
#include "delivery/local/FileMask.h"
#include "delivery/local/LocalFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks, on real temporary folders, which files of a tree are listed for sending and what becomes
// of a file once it was delivered. The put-away tests follow one path: write a file, take its
// stamp with StampOf, give name, stamp, chosen action and archive folder to PutAwayDelivered, then
// compare the returned TPutAway with what is on disk. The stamp stands for the file as it was
// sent, so it must be taken before a test changes the file on purpose. No state passes between the
// tests.
TFileStamp StampOf(const std::string& path)
{
    TFileStamp stamp;
    EXPECT_TRUE(ReadFileStamp(path, stamp)) << path;
    return stamp;
}

TEST(FolderTree, SubfoldersListByRelativePathWithoutHiddenArchiveOrFolderLinksAndLoopsEnd)
{
    TempDir local;
    TempDir outside;
    fs::create_directories(local.File("2026/12/15"));
    fs::create_directories(local.File(".oculta"));
    fs::create_directories(local.File("enviados/2026-11"));
    local.Write("1-nfe.xml", "1");
    local.Write("2026/2-nfe.xml", "2");
    local.Write("2026/12/15/3-nfe.xml", "3");
    local.Write("2026/12/15/leia.txt", "not matched");
    local.Write(".oculta/4-nfe.xml", "hidden folder");
    local.Write("enviados/2026-11/5-nfe.xml", "archived");
    outside.Write("6-nfe.xml", "outside");
    // Links to folders: back up (a loop), to the root, and out of the folder. None is followed.
    fs::create_directory_symlink("..", local.File("2026/12/15/volta"));
    fs::create_directory_symlink("/", local.File("2026/raiz"));
    fs::create_directory_symlink(outside.Path(), local.File("fora"));
    const TFileMask mask("*-nfe.xml");

    // The listing runs on its own thread so that the wait below has a limit: a link followed in a
    // circle is recorded as a failure after 20 seconds.
    auto listing = std::async(std::launch::async, [&] {
        return MatchingFiles(local.Path(), mask, nullptr, {true, local.File("enviados")});
    });
    ASSERT_EQ(listing.wait_for(20s), std::future_status::ready) << "the listing did not end";
    // The order is that of the whole relative path, byte by byte: "2026/12/15/3-nfe.xml" comes
    // before "2026/2-nfe.xml" because '1' sorts before '2' after the shared "2026/".
    EXPECT_EQ(listing.get(), (std::vector<std::string> {"1-nfe.xml", "2026/12/15/3-nfe.xml", "2026/2-nfe.xml"}));

    // Without subfolders, the folder alone, as before.
    EXPECT_EQ(MatchingFiles(local.Path(), mask), std::vector<std::string> {"1-nfe.xml"});

    // The subfolders gone through are the ones a watch must cover.
    std::vector<std::string> subfolders;
    // The callback drops the files, since just the folders gone through matter here. The hidden
    // folder, the archive and the three links must be missing from them.
    ForEachMatchingEntry(local.Path(), mask, {true, local.File("enviados")}, [](std::string, const auto&) {},
                         &subfolders);
    std::sort(subfolders.begin(), subfolders.end());
    EXPECT_EQ(subfolders,
              (std::vector<std::string> {local.File("2026"), local.File("2026/12"), local.File("2026/12/15")}));
}

TEST(PutAway, ArchiveIntoTheMonthKeepingTheTreeAndNumberingATakenName)
{
    TempDir local;
    fs::create_directories(local.File("2026/12"));
    // An empty setting means "enviados" below the local folder, while an absolute path is taken as
    // it is, less its trailing slash.
    const std::string archive = ArchiveFolderPath(local.Path(), "");
    EXPECT_EQ(archive, local.File("enviados"));
    EXPECT_EQ(ArchiveFolderPath(local.Path(), "/srv/lidos/"), "/srv/lidos");
    // One time serves both the calls and the expected folder name, so a month that turns during
    // the test cannot make them differ.
    const std::time_t when = std::time(nullptr);
    const std::string month = archive + "/" + ArchiveMonthName(when);

    // Each pass can write the same name again because the pass before moved it away. In the
    // archive the number goes before the extension, and the earlier files keep their bytes.
    for (const char* bytes : {"first", "second", "third"}) {
        const std::string path = local.Write("1-nfe.xml", bytes);
        EXPECT_EQ(PutAwayDelivered(local.Path(), "1-nfe.xml", StampOf(path), TAfterDelivery::Archive, archive, when),
                  TPutAway::Moved);
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(TempDir::Read(month + "/1-nfe.xml"), "first");
    EXPECT_EQ(TempDir::Read(month + "/1-nfe (2).xml"), "second");
    EXPECT_EQ(TempDir::Read(month + "/1-nfe (3).xml"), "third");

    // The relative folders are built again below the month: 2026/12/2-nfe.xml lands in
    // MONTH/2026/12/2-nfe.xml.
    const std::string deep = local.Write("2026/12/2-nfe.xml", "deep");
    EXPECT_EQ(PutAwayDelivered(local.Path(), "2026/12/2-nfe.xml", StampOf(deep), TAfterDelivery::Archive, archive,
                               when),
              TPutAway::Moved);
    EXPECT_EQ(TempDir::Read(month + "/2026/12/2-nfe.xml"), "deep");

    const std::string removed = local.Write("3-nfe.xml", "x");
    EXPECT_EQ(PutAwayDelivered(local.Path(), "3-nfe.xml", StampOf(removed), TAfterDelivery::Remove, archive, when),
              TPutAway::Removed);
    EXPECT_FALSE(fs::exists(removed));
    const std::string kept = local.Write("4-nfe.xml", "x");
    EXPECT_EQ(PutAwayDelivered(local.Path(), "4-nfe.xml", StampOf(kept), TAfterDelivery::Keep, archive, when),
              TPutAway::Kept);
    EXPECT_TRUE(fs::exists(kept));
}

TEST(PutAway, AFileNoLongerAsSentStays)
{
    TempDir local;
    const std::string path = local.Write("1-nfe.xml", "sent");
    const TFileStamp sent = StampOf(path);
    // The new text is longer as well as later, so the change does not hang on the file time alone.
    local.Write("1-nfe.xml", "written again, longer");
    const std::string archive = ArchiveFolderPath(local.Path(), "enviados");
    for (const TAfterDelivery after : {TAfterDelivery::Archive, TAfterDelivery::Remove}) {
        EXPECT_EQ(PutAwayDelivered(local.Path(), "1-nfe.xml", sent, after, archive, std::time(nullptr)),
                  TPutAway::Changed);
        EXPECT_EQ(TempDir::Read(path), "written again, longer");
    }
}

TEST(PutAway, AnotherFileSystemCopiesKeepingTheTimeThenRemoves)
{
    struct stat here {}, there {};
    TempDir local;
    const std::string shm = "/dev/shm";
    // A rename cannot cross file systems, so the copying path is reached only when the two folders
    // report different devices. Otherwise there is nothing to test.
    if (::stat(local.Path().c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at hand";
    // The process id keeps test runs that go on at the same time out of each other's archive.
    const std::string archive = shm + "/remessor-arquivo-" + std::to_string(::getpid());
    const std::string path = local.Write("1-nfe.xml", std::string(200000, 'n'));
    // The first entry is the access time, the second the modification time. Its nanoseconds catch
    // a copy that keeps whole seconds only. They are set before StampOf reads the file, or the
    // stamp would not match.
    const timespec old[2] = {{1700000000, 0}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    ::chmod(path.c_str(), 0640);
    const std::time_t when = std::time(nullptr);
    EXPECT_EQ(PutAwayDelivered(local.Path(), "1-nfe.xml", StampOf(path), TAfterDelivery::Archive, archive, when),
              TPutAway::Moved);
    const std::string moved = archive + "/" + ArchiveMonthName(when) + "/1-nfe.xml";
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(TempDir::Read(moved), std::string(200000, 'n'));
    struct stat info {};
    ASSERT_EQ(::stat(moved.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1700000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
    // The mask drops the file type bits and leaves the permissions, which chmod set above to a
    // value that does not depend on the umask.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // This archive lies outside the TempDir, so it is removed by hand.
    fs::remove_all(archive);
}

TEST(PutAway, AnArchiveThatCannotBeMadeFailsNamingItAndTheFileStays)
{
    TempDir local;
    const std::string path = local.Write("1-nfe.xml", "x");
    // A file where the archive's folder should be: refused to anyone, root included.
    local.Write("enviados", "not a folder");
    const std::string archive = ArchiveFolderPath(local.Path(), "enviados");
    try {
        PutAwayDelivered(local.Path(), "1-nfe.xml", StampOf(path), TAfterDelivery::Archive, archive, std::time(nullptr));
        ADD_FAILURE() << "no failure";
    } catch (const EWriteError& failure) {
        // The exception is caught by hand to look inside it: it names the archive folder itself,
        // not the month folder that would go below it.
        EXPECT_EQ(failure.ErrorNumber(), ENOTDIR);
        EXPECT_EQ(failure.FileName(), archive);
    }
    EXPECT_EQ(TempDir::Read(path), "x");
}

}  // namespace
