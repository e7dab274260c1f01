/*
 * Exercises TIdComponent through its public calls in three groups: the lifetime of the shared
 * socket stack, the texts sent to OnStatus, and the begin, work and end events of counted work.
 * The stack tests construct and destroy components and watch GlobalStack and the live count, both
 * shared by the whole process, so no component may outlive its test. The status and work fixtures
 * install handlers that append what they receive to a vector, which the tests then compare with
 * the expected sequence. Work calls follow the order start, report, finish, and each direction
 * keeps its own level, count and maximum.
 */
#include "component/IdComponent.h"
#include "stack/IdStack.h"
#include "stack/IdStackPosix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- The socket stack's lifetime

TEST(ComponentStackTest, FirstComponentBringsTheStackAndTheLastTakesItAway)
{
    // A component left alive by an earlier test would keep the stack and shift every count below,
    // so the test stops here when the process does not start from zero.
    ASSERT_EQ(TIdComponent::LiveComponentCount(), 0);
    ASSERT_EQ(GlobalStack, nullptr);

    auto first = std::make_unique<TIdComponent>();
    ASSERT_NE(GlobalStack, nullptr);
    // The raw pointer serves only for comparing identity: the second component must find this same
    // stack, not build a replacement.
    TIdStack* const stack = GlobalStack.get();
    EXPECT_TRUE(SocketLibraryStarted());
    EXPECT_EQ(TIdComponent::LiveComponentCount(), 1);

    auto second = std::make_unique<TIdComponent>();
    EXPECT_EQ(GlobalStack.get(), stack);
    EXPECT_EQ(TIdComponent::LiveComponentCount(), 2);

    // The component that brought the stack goes first. The stack must survive it, because its
    // lifetime follows the number of live components (2, 1, 0) and not the one that created it.
    first.reset();
    EXPECT_EQ(GlobalStack.get(), stack);
    second.reset();
    EXPECT_EQ(GlobalStack, nullptr);
    EXPECT_EQ(TIdComponent::LiveComponentCount(), 0);
}

TEST(ComponentStackTest, ANewComponentBringsANewStackWithoutStartingTheSocketLayerAgain)
{
    { TIdComponent once; }
    // The short-lived component above makes the test independent of run order: whether or not
    // earlier tests already started the socket layer, the start count is 1 at this point while the
    // stack itself is gone again.
    ASSERT_EQ(GlobalStack, nullptr);
    ASSERT_EQ(SocketLibraryStartCount(), 1);

    for (int round = 0; round < 3; ++round) {
        // Each round takes the live count from 0 to 1 and back, so a stack is created and freed
        // three times while the start count has to stay at 1.
        TIdComponent again;
        ASSERT_NE(GlobalStack, nullptr);
        // The stack works: it makes a socket.
        const TIdStackSocketHandle socket = GlobalStack->MakeSocket(Id_SOCK_STREAM, 0);
        // The socket is closed inside the round, because the stack that made it disappears when
        // the component leaves scope.
        EXPECT_EQ(GlobalStack->SockClose(socket), 0);
    }
    EXPECT_EQ(GlobalStack, nullptr);
    // Stacks made directly skip the start as well.
    { auto direct = NewStack(); }
    EXPECT_EQ(SocketLibraryStartCount(), 1);
}

// Four threads make 2000 short-lived components in total. The live count can fall to zero and rise
// again at any moment, so creating the stack, freeing it and changing the count have to work as
// one step; otherwise a thread could hold a component while another frees the stack.
TEST(ComponentStackTest, ComponentsMadeOnSeveralThreadsShareOneStack)
{
    // The threads count failures in an atomic and leave the assertion to the main thread, which
    // reads the total after joining them.
    std::atomic<int> missing {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&missing] {
            for (int i = 0; i < 500; ++i) {
                TIdComponent component;
                // While this one lives nobody may free the stack.
                if (!GlobalStack)
                    ++missing;
            }
        });
    // Joining comes before the checks: with a thread still running, a live component could make
    // the count or GlobalStack differ from its final value.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(TIdComponent::LiveComponentCount(), 0);
    EXPECT_EQ(GlobalStack, nullptr);
}

// ---- Status texts

struct StatusRecord {
    TIdComponent* sender;
    TIdStatus status;
    std::string text;
};

// Records each OnStatus call of one component. Tests either go through TextOf for a single report
// or call ReportStatus several times and inspect the records in order.
class StatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        component.OnStatus = [this](TIdComponent* sender, TIdStatus status, const std::string& text) {
            records.push_back({sender, status, text});
        };
    }

    std::string TextOf(TIdStatus status, const std::string& argument)
    {
        records.clear();
        component.ReportStatus(status, argument);
        EXPECT_EQ(records.size(), 1u);
        if (records.empty())
            return "<none>";
        EXPECT_EQ(records[0].sender, &component);
        EXPECT_EQ(records[0].status, status);
        return records[0].text;
    }

    TIdComponent component;
    std::vector<StatusRecord> records;
};

TEST_F(StatusTest, EachStatusHasItsFixedText)
{
    // The resolving and connecting texts insert the argument, hsConnected is given one and leaves
    // it out, and hsStatusText and the ftp statuses pass it through unchanged. The rows with
    // percent signs would come out garbled if the argument were itself used as a format.
    const struct {
        TIdStatus status;
        const char* argument;
        const char* text;
    } cases[] = {
        {hsResolving, "ftp.example.com", "Resolving hostname ftp.example.com."},
        {hsConnecting, "192.168.0.10", "Connecting to 192.168.0.10."},
        {hsConnected, "ftp.example.com", "Connected."},
        {hsDisconnecting, "", "Disconnecting."},
        {hsDisconnected, "", "Disconnected."},
        {hsStatusText, "free text", "free text"},
        {ftpTransfer, "Starting FTP transfer", "Starting FTP transfer"},
        {ftpReady, "Connection established", "Connection established"},
        {ftpReady, "Transfer complete", "Transfer complete"},
        {ftpAborted, "Transfer aborted", "Transfer aborted"},
        // The argument is text, never a format of its own.
        {hsResolving, "100%s.%d", "Resolving hostname 100%s.%d."},
        {ftpTransfer, "50% done", "50% done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextOf(c.status, c.argument), c.text);
    }
}

TEST_F(StatusTest, StatusWithoutArgumentFillsAnEmptyText)
{
    // Called directly instead of through TextOf, which would require an argument and clear the
    // records between reports.
    component.ReportStatus(ftpReady);
    component.ReportStatus(hsResolving);
    component.ReportStatus(hsDisconnected);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].text, "");
    // The blank in front of the inserted name stays even when the name is empty.
    EXPECT_EQ(records[1].text, "Resolving hostname .");
    EXPECT_EQ(records[2].text, "Disconnected.");
}

TEST(StatusUnassignedTest, ReportingWithoutReceiverDoesNothing)
{
    // OnStatus is left unassigned, so reporting has to check for a receiver before calling it,
    // both with and without an argument.
    TIdComponent component;
    EXPECT_NO_THROW(component.ReportStatus(hsConnected, "host"));
    EXPECT_NO_THROW(component.ReportStatus(ftpReady));
}

// ---- Work units

struct WorkRecord {
    std::string event;  // "begin", "work" or "end"
    TWorkMode mode;
    int64_t value;      // maximum for begin, running count for work, 0 for end

    // Compares event, mode and value together, which lets whole vectors of records be compared
    // with one EXPECT_EQ.
    bool operator==(const WorkRecord&) const = default;
};

// GoogleTest finds this operator through the record's namespace and prints a mismatch as, for
// example, begin(write, 70000) instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const WorkRecord& r)
{
    return out << r.event << "(" << (r.mode == wmRead ? "read" : "write") << ", " << r.value << ")";
}

// All three work handlers append to one vector, so the order between kinds of event and between
// the two directions is checked along with the values.
class WorkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        component.OnWorkBegin = [this](TIdComponent* sender, TWorkMode mode, int64_t maximum) {
            EXPECT_EQ(sender, &component);
            events.push_back({"begin", mode, maximum});
        };
        component.OnWork = [this](TIdComponent* sender, TWorkMode mode, int64_t count) {
            EXPECT_EQ(sender, &component);
            events.push_back({"work", mode, count});
        };
        component.OnWorkEnd = [this](TIdComponent* sender, TWorkMode mode) {
            EXPECT_EQ(sender, &component);
            events.push_back({"end", mode, 0});
        };
    }

    TIdComponent component;
    std::vector<WorkRecord> events;
};

// ReportWork takes the amount just moved, while OnWork receives the sum so far: 32768, then 65536,
// then 70000. The maximum is merely announced at the start.
TEST_F(WorkTest, WorkCountsARunningTotal)
{
    component.StartWork(wmWrite, 70000);
    for (int64_t sent : {32768, 32768, 4464})
        component.ReportWork(wmWrite, sent);
    component.FinishWork(wmWrite);
    const std::vector<WorkRecord> expected = {
        {"begin", wmWrite, 70000}, {"work", wmWrite, 32768}, {"work", wmWrite, 65536},
        {"work", wmWrite, 70000},  {"end", wmWrite, 0},
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(component.WorkLevel(wmWrite), 0);
}

TEST_F(WorkTest, NestedUnitOnlyDeepensTheLevel)
{
    // The outermost start fixes the maximum at 1000. The inner start raises the level to 2 but
    // sends no event, and its 500 is ignored. Counting continues across both units: 100, 150, 160.
    // The first finish merely lowers the level to 1; the end event comes when the second brings it
    // to 0.
    component.StartWork(wmRead, 1000);
    component.ReportWork(wmRead, 100);
    component.StartWork(wmRead, 500);
    EXPECT_EQ(component.WorkLevel(wmRead), 2);
    EXPECT_EQ(component.WorkCount(wmRead), 100);
    EXPECT_EQ(component.WorkCountMax(wmRead), 1000);
    component.ReportWork(wmRead, 50);
    component.FinishWork(wmRead);
    EXPECT_EQ(component.WorkLevel(wmRead), 1);
    component.ReportWork(wmRead, 10);
    component.FinishWork(wmRead);
    const std::vector<WorkRecord> expected = {
        {"begin", wmRead, 1000}, {"work", wmRead, 100}, {"work", wmRead, 150}, {"work", wmRead, 160},
        {"end", wmRead, 0},
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(component.WorkLevel(wmRead), 0);
}

TEST_F(WorkTest, ANewOuterUnitStartsCountingAgain)
{
    component.StartWork(wmRead, 10);
    component.ReportWork(wmRead, 10);
    component.FinishWork(wmRead);
    events.clear();
    // Opened from level 0, this unit resets the count, so the next report gives 3 and not 13. Its
    // maximum of 0 replaces the earlier 10 and does not hold the count back.
    component.StartWork(wmRead, 0);
    component.ReportWork(wmRead, 3);
    const std::vector<WorkRecord> expected = {{"begin", wmRead, 0}, {"work", wmRead, 3}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(component.WorkCountMax(wmRead), 0);
}

TEST_F(WorkTest, WorkWithoutAnOpenUnitChangesNothing)
{
    // At level 0 a report is dropped entirely: no event, and no count that could leak into a later
    // unit.
    component.ReportWork(wmRead, 100);
    component.ReportWork(wmWrite, 100);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(component.WorkCount(wmRead), 0);
    EXPECT_EQ(component.WorkCount(wmWrite), 0);
}

TEST_F(WorkTest, TheTwoDirectionsAreIndependent)
{
    // The units overlap without being nested. Reading reports 20, 50 and 51 although a write unit
    // opens and closes in between, and the 7 bytes reported before the write unit opened are
    // missing from its total of 5.
    component.StartWork(wmRead, 100);
    component.ReportWork(wmWrite, 7);  // no write unit open
    component.ReportWork(wmRead, 20);
    component.StartWork(wmWrite, 50);  // outermost for writing
    component.ReportWork(wmWrite, 5);
    component.ReportWork(wmRead, 30);
    component.FinishWork(wmWrite);
    component.ReportWork(wmRead, 1);
    component.FinishWork(wmRead);
    const std::vector<WorkRecord> expected = {
        {"begin", wmRead, 100}, {"work", wmRead, 20},  {"begin", wmWrite, 50}, {"work", wmWrite, 5},
        {"work", wmRead, 50},   {"end", wmWrite, 0},   {"work", wmRead, 51},   {"end", wmRead, 0},
    };
    EXPECT_EQ(events, expected);
}

TEST_F(WorkTest, CountsGoBeyondTwoGibibytes)
{
    // Five GiB is 5368709120. The first report of 2147483648 is already one more than a signed
    // 32-bit integer holds, and the second brings the total to 4294967296, which would wrap to 0
    // in 32 bits.
    const int64_t fiveGiB = int64_t {5} << 30;
    const int64_t twoGiB = int64_t {1} << 31;
    component.StartWork(wmRead, fiveGiB);
    component.ReportWork(wmRead, twoGiB);
    component.ReportWork(wmRead, twoGiB);
    component.ReportWork(wmRead, int64_t {1} << 30);
    component.FinishWork(wmRead);
    const std::vector<WorkRecord> expected = {
        {"begin", wmRead, fiveGiB}, {"work", wmRead, twoGiB}, {"work", wmRead, 2 * twoGiB},
        {"work", wmRead, fiveGiB},  {"end", wmRead, 0},
    };
    EXPECT_EQ(events, expected);
    // Finishing a unit leaves its count readable; the next outermost start is what resets it.
    EXPECT_EQ(component.WorkCount(wmRead), fiveGiB);
}

TEST(WorkUnassignedTest, CountingGoesOnWithoutReceivers)
{
    TIdComponent component;
    // The level and the count are kept independently of the handlers, so 4 + 4 gives 8 although
    // nobody is listening.
    EXPECT_NO_THROW({
        component.StartWork(wmWrite, 10);
        component.ReportWork(wmWrite, 4);
        component.ReportWork(wmWrite, 4);
    });
    EXPECT_EQ(component.WorkCount(wmWrite), 8);
    EXPECT_NO_THROW(component.FinishWork(wmWrite));
    EXPECT_EQ(component.WorkLevel(wmWrite), 0);
}

}  // namespace
