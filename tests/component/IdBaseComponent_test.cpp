#include "component/IdBaseComponent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Addresses only: the objects they name are gone by the time they are compared.
using Log = std::vector<std::uintptr_t>;

std::uintptr_t AddressOf(const TIdBaseComponent* component)
{
    return reinterpret_cast<std::uintptr_t>(component);
}

// Records every object it is told about into a log that outlives it.
class Observer : public TIdBaseComponent {
public:
    explicit Observer(Log& log) : log_(log) {}

protected:
    void Notification(TIdBaseComponent* component) override { log_.push_back(AddressOf(component)); }

private:
    Log& log_;
};

TEST(FreeNotificationTest, ObserverIsToldWhenTheWatchedObjectGoes)
{
    Log log;
    Observer observer(log);
    auto watched = std::make_unique<TIdBaseComponent>();
    const std::uintptr_t address = AddressOf(watched.get());
    watched->FreeNotification(&observer);
    watched->FreeNotification(&observer);  // asking twice still tells once
    EXPECT_TRUE(log.empty());
    watched.reset();
    EXPECT_EQ(log, Log {address});
}

TEST(FreeNotificationTest, EveryObserverIsToldAndOnlyTheRemovedOneIsNot)
{
    Log logA, logB, logC;
    Observer a(logA), b(logB), c(logC);
    auto watched = std::make_unique<TIdBaseComponent>();
    const std::uintptr_t address = AddressOf(watched.get());
    watched->FreeNotification(&a);
    watched->FreeNotification(&b);
    watched->FreeNotification(&c);
    watched->RemoveFreeNotification(&b);
    watched.reset();
    EXPECT_EQ(logA, Log {address});
    EXPECT_TRUE(logB.empty());
    EXPECT_EQ(logC, Log {address});
}

TEST(FreeNotificationTest, ObserverThatWentFirstIsNeverCalled)
{
    Log oldLog, newLog;
    std::optional<Observer> slot;
    slot.emplace(oldLog);
    TIdBaseComponent* const observer = &*slot;
    auto watched = std::make_unique<TIdBaseComponent>();
    watched->FreeNotification(observer);
    slot.reset();
    // A new, unrelated observer in the same memory: a dangling entry would reach it.
    slot.emplace(newLog);
    ASSERT_EQ(&*slot, observer);
    watched.reset();
    EXPECT_TRUE(oldLog.empty());
    EXPECT_TRUE(newLog.empty());
}

// Two observers of one object, each freeing the other when told and putting a stranger in its
// memory; whichever is told first, the stranger must never be told.
class MutualObserver : public TIdBaseComponent {
public:
    MutualObserver(std::optional<MutualObserver>* other, Log& strangerLog) : other_(other), strangerLog_(strangerLog) {}

protected:
    void Notification(TIdBaseComponent* component) override
    {
        if (!other_) {
            strangerLog_.push_back(AddressOf(component));
            return;
        }
        if (other_->has_value() && (*other_)->other_) {
            other_->reset();
            other_->emplace(nullptr, strangerLog_);
        }
    }

private:
    std::optional<MutualObserver>* other_;  // none for the stranger
    Log& strangerLog_;
};

TEST(FreeNotificationTest, ObserverFreedByAnotherObserversNotificationIsNotCalled)
{
    Log strangerLog;
    std::optional<MutualObserver> a, b;
    a.emplace(&b, strangerLog);
    b.emplace(&a, strangerLog);
    auto watched = std::make_unique<TIdBaseComponent>();
    watched->FreeNotification(&*a);
    watched->FreeNotification(&*b);
    watched.reset();
    EXPECT_TRUE(strangerLog.empty());
}

TEST(FreeNotificationTest, WatchedObjectThatWentFirstIsForgotten)
{
    Log log;
    auto observer = std::make_unique<Observer>(log);
    auto watched = std::make_unique<TIdBaseComponent>();
    const std::uintptr_t address = AddressOf(watched.get());
    watched->FreeNotification(observer.get());
    watched.reset();
    EXPECT_EQ(log, Log {address});
    observer.reset();  // must not reach back into the gone object
}

TEST(FreeNotificationTest, TwoObjectsWatchingEachOther)
{
    Log logA, logB;
    auto a = std::make_unique<Observer>(logA);
    auto b = std::make_unique<Observer>(logB);
    const std::uintptr_t addressA = AddressOf(a.get());
    a->FreeNotification(b.get());
    b->FreeNotification(a.get());
    a.reset();
    EXPECT_EQ(logB, Log {addressA});
    b.reset();  // must not reach the gone a
    EXPECT_TRUE(logA.empty());
}

TEST(FreeNotificationTest, AnObjectDoesNotWatchItself)
{
    Log log;
    auto observer = std::make_unique<Observer>(log);
    observer->FreeNotification(observer.get());
    observer->FreeNotification(nullptr);
    observer.reset();
    EXPECT_TRUE(log.empty());
}

}  // namespace
