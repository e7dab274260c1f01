/*
 * Checks the size and date helpers for local files against real entries in a temporary folder.
 * LocalSeconds turns wall-clock parts into the time_t values the helpers take, so the expected
 * dates hold in whatever time zone the tests run. FileTimeToDateTime is pinned on its own with
 * written-out dates, and then serves as the yardstick for what LocalFileCreated returns.
 */
#include "delivery/local/LocalFileInfo.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Seconds since 1970 of a local wall-clock time.
std::time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // tm counts years from 1900 and months from 0: March 2024 goes in as 124 and 2.
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime work out daylight saving from the zone's rules; the zero left by the
    // initializer would claim standard time and could shift summer dates by an hour.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TEST(LocalFileInfo, SizeIsThatOfAPlainVisibleFileElseMinusOne)
{
    TempDir dir;
    dir.Write("nota.xml", std::string(1234, 'n'));
    dir.Write("vazio.xml", "");
    dir.Write(".oculto.xml", "abc");
    fs::create_directories(dir.File("pasta"));
    // Zero is a real size, that of vazio.xml, so an entry that does not count has to give -1 to be
    // told apart from it.
    const struct {
        std::string name;
        int64_t size;
    } cases[] = {
        {"nota.xml", 1234}, {"vazio.xml", 0},    {".oculto.xml", -1}, {"pasta", -1},
        {"falta.xml", -1},  {"", -1},            {dir.File("nota.xml"), 1234},  // a full path works too
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalFileSize(dir.Path(), c.name), c.size) << c.name;
}

TEST(LocalFileInfo, SizeAbove4GiBIsWhole)
{
    TempDir dir;
    // 5368709127 bytes; cut to 32 bits it would come out as 1073741831. The int64_t operand keeps
    // the shift itself from overflowing an int.
    const int64_t size = (int64_t {5} << 30) + 7;
    const std::string path = dir.File("grande.bin");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Sparse: no disk space is used.
    const bool sized = ::ftruncate(fd, size) == 0;
    ::close(fd);
    // Asserted only after the close, because a failed ASSERT returns from the test at once and
    // would leave the descriptor open.
    ASSERT_TRUE(sized);

    EXPECT_EQ(LocalFileSize(dir.Path(), "grande.bin"), size);
}

TEST(LocalFileInfo, FileTimesBecomeLocalDateTimesInTwoSecondSteps)
{
    // Odd seconds go down, never up: 23:59:59 on 31 December becomes 23:59:58 and stays in its
    // year.
    const struct {
        std::time_t seconds;
        TDateTime value;
    } cases[] = {
        {LocalSeconds(2024, 3, 7, 10, 0, 1), EncodeDate(2024, 3, 7) + EncodeTime(10, 0, 0, 0)},
        {LocalSeconds(2024, 3, 7, 10, 0, 0), EncodeDate(2024, 3, 7) + EncodeTime(10, 0, 0, 0)},
        {LocalSeconds(2024, 12, 31, 23, 59, 59), EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 58, 0)},
        {LocalSeconds(1980, 1, 1, 0, 0, 1), EncodeDate(1980, 1, 1)},
        // Before the DOS range: the time itself, still in two-second steps.
        {LocalSeconds(1975, 6, 1, 8, 30, 3), EncodeDate(1975, 6, 1) + EncodeTime(8, 30, 2, 0)},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FileTimeToDateTime(c.seconds), c.value) << c.seconds;
}

TEST(LocalFileInfo, CreatedGivesTheTimeOfAnyEntryAndZeroForNone)
{
    TempDir dir;
    // The file system's clock may lag the wall clock by a tick: allow two seconds before.
    const TDateTime before = FileTimeToDateTime(std::time(nullptr) - 2);
    dir.Write("nota.xml", "n");
    dir.Write(".oculto.xml", "o");
    fs::create_directories(dir.File("pasta"));
    // Rounding down keeps the order of times, so a file made before this reading cannot come out
    // later than it, even within the same two-second step.
    const TDateTime after = FileTimeToDateTime(std::time(nullptr));

    for (const std::string name : {"nota.xml", ".oculto.xml", "pasta"}) {
        const TDateTime created = LocalFileCreated(dir.Path(), name);
        EXPECT_GE(created, before) << name;
        EXPECT_LE(created, after) << name;
    }
    EXPECT_EQ(LocalFileCreated(dir.Path(), dir.File("nota.xml")), LocalFileCreated(dir.Path(), "nota.xml"));
    EXPECT_EQ(LocalFileCreated(dir.Path(), "falta.xml"), 0.0);
    // The folder itself exists and has a time, so an empty name must not be taken for it.
    EXPECT_EQ(LocalFileCreated(dir.Path(), ""), 0.0);
}

TEST(LocalFileInfo, CreationTimeIsNotTheModificationTimeWhereBothAreKept)
{
    TempDir dir;
    const std::string path = dir.Write("alterada.xml", "a");
    // utimensat sets the access and modification times but not the birth time, which is what pulls
    // the two apart.
    const timespec times[2] = {{LocalSeconds(2020, 1, 1, 12, 0, 0), 0}, {LocalSeconds(2020, 1, 1, 12, 0, 0), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct statx info {};
    ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info), 0);

    const TDateTime created = LocalFileCreated(dir.Path(), "alterada.xml");

    // statx succeeds even where the file system keeps no birth time; only the mask tells whether
    // stx_btime was filled in.
    if (info.stx_mask & STATX_BTIME)
        EXPECT_DOUBLE_EQ(created, FileTimeToDateTime(info.stx_btime.tv_sec));
    else  // no birth time kept: the modification time stands in
        EXPECT_DOUBLE_EQ(created, EncodeDate(2020, 1, 1) + EncodeTime(12, 0, 0, 0));
}

}  // namespace
