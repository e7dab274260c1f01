// The progress of the file under way in the operator's words, on fixed clock values.

#include "delivery/control/TransferProgress.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using Clock = TTransferProgress::Clock;

constexpr int64_t kMiB = int64_t {1} << 20;
constexpr int64_t kGiB = int64_t {1} << 30;

const Clock::time_point kStart = Clock::time_point() + 1000h;

TEST(TransferProgressWords, BytesSpeedAndTimeLeft)
{
    const struct {
        int64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1,0 KB"},
        {1536, "1,5 KB"},
        {kMiB - 1, "1,0 MB"},  // by the value as shown, never "1024,0 KB"
        {775 * kMiB + kMiB / 2, "775,5 MB"},
        {kGiB + kGiB / 2, "1,5 GB"},
        {int64_t {3} << 40, "3,0 TB"},
    };
    for (const auto& c : sizes)
        EXPECT_EQ(ByteText(c.bytes), c.text) << c.bytes;

    EXPECT_EQ(SpeedText(1.5 * kMiB), "1,5 MB/s");
    EXPECT_EQ(SpeedText(300.4), "300 bytes/s");

    const struct {
        int64_t seconds;
        const char* text;
    } times[] = {
        {0, "restam 0 s"},   {45, "restam 45 s"},          {60, "restam 1 min"},
        {61, "restam 2 min"}, {3599, "restam 1 h 00 min"},      {3600, "restam 1 h 00 min"},
        {3900, "restam 1 h 05 min"}, {26 * 3600, "restam 26 h 00 min"},
    };
    for (const auto& c : times)
        EXPECT_EQ(TimeLeftText(c.seconds), c.text) << c.seconds;
}

// The first second shows the bytes alone; then the speed and the time left, which follow the new
// speed smoothly rather than jump with it.
TEST(TransferProgress, SpeedIsSampledAndSmoothedAndGivesTheTimeLeft)
{
    TTransferProgress progress;
    EXPECT_EQ(progress.StatusText(), "");
    progress.Started("grande.bin", 100 * kMiB, kStart);
    EXPECT_EQ(progress.StatusText(), "grande.bin: 0 bytes de 100,0 MB (0%)");
    EXPECT_EQ(progress.TipText(), "Enviando grande.bin: 0% de 100,0 MB");

    progress.Moved(kMiB, kStart + 500ms);
    EXPECT_FALSE(progress.Speed()) << "half a second makes no sample";
    EXPECT_EQ(progress.StatusText(), "grande.bin: 1,0 MB de 100,0 MB (1%)");

    progress.Moved(2 * kMiB, kStart + 1s);
    ASSERT_TRUE(progress.Speed());
    EXPECT_DOUBLE_EQ(*progress.Speed(), 2.0 * kMiB);
    // 98 MiB at 2 MiB/s.
    EXPECT_EQ(progress.StatusText(), "grande.bin: 2,0 MB de 100,0 MB (2%), 2,0 MB/s, restam 49 s");
    EXPECT_EQ(progress.TipText(), "Enviando grande.bin: 2% de 100,0 MB, restam 49 s");

    // A second at 12 MiB/s moves the speed 30% of the way: 5 MiB/s.
    progress.Moved(14 * kMiB, kStart + 2s);
    EXPECT_DOUBLE_EQ(*progress.Speed(), 5.0 * kMiB);
    EXPECT_EQ(progress.StatusText(), "grande.bin: 14,0 MB de 100,0 MB (14%), 5,0 MB/s, restam 18 s");

    // A server that stops reading: the speed falls, the time left grows.
    progress.Moved(14 * kMiB, kStart + 4s);
    EXPECT_DOUBLE_EQ(*progress.Speed(), 3.5 * kMiB);
    EXPECT_EQ(progress.TipText(), "Enviando grande.bin: 14% de 100,0 MB, restam 25 s");

    progress.Moved(100 * kMiB, kStart + 60s);
    EXPECT_EQ(progress.Percent(), 100);
    EXPECT_EQ(progress.StatusText().find("restam"), std::string::npos) << "nothing left";

    // The next file starts from nothing.
    progress.Started("b.xml", 2048, kStart + 61s);
    EXPECT_FALSE(progress.Speed());
    EXPECT_EQ(progress.StatusText(), "b.xml: 0 bytes de 2,0 KB (0%)");

    progress.Clear();
    progress.Moved(1000, kStart + 70s);
    EXPECT_EQ(progress.StatusText(), "");
    EXPECT_EQ(progress.TipText(), "");
}

TEST(TransferProgress, UnknownOrEmptySizes)
{
    TTransferProgress progress;
    progress.Started("nota.xml", -1, kStart, true);
    progress.Moved(3 * kMiB, kStart + 2s);
    EXPECT_FALSE(progress.Percent());
    EXPECT_EQ(progress.StatusText(), "nota.xml: 3,0 MB, 1,5 MB/s");
    EXPECT_EQ(progress.TipText(), "Baixando nota.xml: 3,0 MB");

    progress.Started("vazio.xml", 0, kStart);
    EXPECT_EQ(progress.Percent(), 100);
    EXPECT_EQ(progress.StatusText(), "vazio.xml: 0 bytes de 0 bytes (100%)");

    // More than announced (a file that grew): never past 100%.
    progress.Started("cresceu.xml", 1000, kStart);
    progress.Moved(2500, kStart + 1s);
    EXPECT_EQ(progress.Percent(), 100);
}

TEST(DisplayPacing, PaintsAtOnceThenAtMostEveryRefresh)
{
    TDisplayPacing pacing;
    EXPECT_EQ(pacing.Wait(kStart), 0ms) << "nothing painted yet";
    pacing.Painted(kStart);
    EXPECT_EQ(pacing.Wait(kStart), TDisplayPacing::kRefresh);
    EXPECT_EQ(pacing.Wait(kStart + 15ms), TDisplayPacing::kRefresh - 15ms);
    EXPECT_EQ(pacing.Wait(kStart + TDisplayPacing::kRefresh), 0ms);
    EXPECT_EQ(pacing.Wait(kStart + 10s), 0ms);
}

}  // namespace
