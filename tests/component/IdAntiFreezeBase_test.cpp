/*
 * Checks the globally registered anti-freeze object and the static IdleHook that decides whether
 * to call its ProcessPending. Construction registers an object and destroying the registered one
 * clears the pointer, so a test must leave none behind for the next. The hook calls through only
 * if an object is registered and active, the call does not come from another thread, and the wait
 * was idle, overridden or not restricted to idle.
 */
#include "component/IdAntiFreezeBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Counts the calls that get through, so a test can tell what IdleHook decided.
class CountingAntiFreeze : public TIdAntiFreezeBase {
public:
    void ProcessPending() override { ++calls; }
    int calls = 0;
};

TEST(AntiFreezeTest, NothingAppliesWithoutARegisteredAntiFreeze)
{
    // An object left over from another test would defeat the checks below, so the test stops here
    // if there is one.
    ASSERT_EQ(RegisteredAntiFreeze, nullptr);
    EXPECT_FALSE(TIdAntiFreezeBase::AntiFreezeApplies());
    TIdAntiFreezeBase::IdleHook(true, true);  // must not reach for the missing one
}

TEST(AntiFreezeTest, DefaultsAndRegistration)
{
    auto first = std::make_unique<CountingAntiFreeze>();
    EXPECT_EQ(RegisteredAntiFreeze, first.get());
    EXPECT_TRUE(first->Active());
    EXPECT_TRUE(first->ApplicationHasPriority());
    EXPECT_EQ(first->IdleTimeOut(), 250);
    EXPECT_TRUE(first->OnlyWhenIdle());
    EXPECT_TRUE(TIdAntiFreezeBase::AntiFreezeApplies());

    // A later one replaces it.
    auto second = std::make_unique<CountingAntiFreeze>();
    EXPECT_EQ(RegisteredAntiFreeze, second.get());
    TIdAntiFreezeBase::IdleHook(true, false);
    EXPECT_EQ(first->calls, 0);
    EXPECT_EQ(second->calls, 1);

    // The first object still exists but does not become registered again, and destroying it later
    // leaves the null pointer as it is.
    second.reset();
    EXPECT_EQ(RegisteredAntiFreeze, nullptr);
    EXPECT_FALSE(TIdAntiFreezeBase::AntiFreezeApplies());
    first.reset();
    EXPECT_EQ(RegisteredAntiFreeze, nullptr);
}

TEST(AntiFreezeTest, IdleHookDecision)
{
    const struct {
        bool onlyWhenIdle;
        bool idle;
        bool override;
        bool processes;
    } cases[] = {
        {true, true, false, true},    // the wait ended without data
        {true, false, false, false},  // only when idle, and it was not
        {true, false, true, true},    // forced
        {false, false, false, true},  // not only when idle
        {false, true, true, true},
    };
    CountingAntiFreeze antiFreeze;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "onlyWhenIdle " << c.onlyWhenIdle << " idle " << c.idle << " override "
                                        << c.override);
        antiFreeze.SetOnlyWhenIdle(c.onlyWhenIdle);
        // One object serves the whole table, so the count starts afresh for each case.
        antiFreeze.calls = 0;
        TIdAntiFreezeBase::IdleHook(c.idle, c.override);
        EXPECT_EQ(antiFreeze.calls, c.processes ? 1 : 0);
    }
}

TEST(AntiFreezeTest, InactiveAntiFreezeNeverProcesses)
{
    CountingAntiFreeze antiFreeze;
    antiFreeze.SetActive(false);
    antiFreeze.SetOnlyWhenIdle(false);
    EXPECT_FALSE(TIdAntiFreezeBase::AntiFreezeApplies());
    TIdAntiFreezeBase::IdleHook(true, true);
    EXPECT_EQ(antiFreeze.calls, 0);
    antiFreeze.SetActive(true);
    TIdAntiFreezeBase::IdleHook(true, true);
    EXPECT_EQ(antiFreeze.calls, 1);
}

TEST(AntiFreezeTest, OtherThreadsAreNeverServed)
{
    CountingAntiFreeze antiFreeze;
    // With this off and the hook overridden below, the calling thread is the only reason left to
    // refuse.
    antiFreeze.SetOnlyWhenIdle(false);
    // Starts as true, so a false afterwards shows that the worker really got that answer.
    bool applies = true;
    std::thread worker([&applies] {
        applies = TIdAntiFreezeBase::AntiFreezeApplies();
        TIdAntiFreezeBase::IdleHook(true, true);
    });
    // After the join the worker's writes are complete, so both values can be read without a race.
    worker.join();
    EXPECT_FALSE(applies);
    EXPECT_EQ(antiFreeze.calls, 0);
    EXPECT_TRUE(TIdAntiFreezeBase::AntiFreezeApplies());
}

}  // namespace
