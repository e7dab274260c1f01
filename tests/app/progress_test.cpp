#include "ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>

namespace {

constexpr int64_t kGiB = int64_t {1} << 30;

class Progress : public ConsoleTest {
protected:
    Progress() { OpenWindow(); }

    // Changes reach the screen at most every TF_FTP::kDisplayRefresh ms.
    void WaitForDisplay() const
    {
        ASSERT_TRUE(ProcessEventsUntil([this] { return !window->DisplayPending(); }));
    }
    QLabel* Label() const { return Control<QLabel>("tbytes"); }
    QProgressBar* Bar() const { return Control<QProgressBar>("progress"); }
    // Where the label's left edge belongs for its present text: centred on half the bar's width.
    int CentredLeft() const { return static_cast<int>(std::trunc(332 / 2.0 - Label()->width() / 2.0)); }
};

TEST_F(Progress, WorkCountsShowAsAPercentageOfTheExpectedSizeAndAByteCount)
{
    const struct {
        int64_t expected;
        int64_t count;
        int bar;
        const char* label;
    } cases[] = {
        {1000, 333, 33, "333 bytes transferidos"},
        {1000, 1000, 100, "1000 bytes transferidos"},
        {1000, 0, 0, "0 bytes transferidos"},
        {1000, 2500, 100, "2500 bytes transferidos"},  // a listing larger than the last file sent
        {3, 2, 66, "2 bytes transferidos"},            // truncated, not rounded
        {6 * kGiB, 3 * kGiB, 50, "3221225472 bytes transferidos"},
    };
    for (const auto& c : cases) {
        window->SetExpectedSize(c.expected);
        window->ftpWork(nullptr, wmWrite, c.count);
        WaitForDisplay();
        EXPECT_EQ(Bar()->value(), c.bar) << c.label;
        EXPECT_EQ(Label()->text().toStdString(), c.label);
        EXPECT_EQ(Label()->x(), CentredLeft()) << c.label;
        EXPECT_EQ(Label()->y(), 437) << c.label;
    }
}

TEST_F(Progress, NoExpectedSizeMeansNoUpdate)
{
    for (const int64_t expected : {int64_t {0}, int64_t {-1}}) {
        window->SetExpectedSize(1000);
        window->ftpWork(nullptr, wmRead, 420);
        window->ftpStatus(nullptr, hsStatusText, "Antes");
        WaitForDisplay();

        window->SetExpectedSize(expected);
        window->ftpWork(nullptr, wmRead, 500);

        EXPECT_FALSE(window->DisplayPending()) << expected;
        EXPECT_EQ(Bar()->value(), 42) << expected;
        EXPECT_EQ(Label()->text(), "Antes") << expected;
    }
}

TEST_F(Progress, StatusTextsShowCentred)
{
    window->ftpStatus(nullptr, hsConnecting, "Connecting to 127.0.0.1.");
    WaitForDisplay();

    // The stack's words in the operator's.
    EXPECT_EQ(Label()->text(), "Conectando a 127.0.0.1.");
    EXPECT_EQ(Label()->x(), CentredLeft());
    EXPECT_GT(Label()->x(), 8);

    // Longer than the bar: the label starts left of the bar's origin.
    const std::string longText(200, 'W');
    window->ftpStatus(nullptr, hsStatusText, longText);
    WaitForDisplay();
    EXPECT_GT(Label()->width(), 332);
    EXPECT_EQ(Label()->x(), CentredLeft());
    EXPECT_LT(Label()->x(), 0);
}

}  // namespace

TEST_F(Progress, ABurstOfChangesEndsOnItsLastValues)
{
    // Far more changes than the screen shows: the display skips to the latest, in the order they came.
    window->SetExpectedSize(100000);
    for (int64_t count = 1000; count <= 100000; count += 1000) {
        window->ftpStatus(nullptr, hsStatusText, "Starting FTP transfer");
        window->ftpWork(nullptr, wmWrite, count);
    }
    window->ftpWork(nullptr, wmWrite, 50000);
    window->ftpStatus(nullptr, hsStatusText, "Transfer complete");
    WaitForDisplay();

    EXPECT_EQ(Label()->text().toStdString(), "Transferência concluída");
    EXPECT_EQ(Bar()->value(), 50);
    EXPECT_EQ(Label()->x(), CentredLeft());
}
