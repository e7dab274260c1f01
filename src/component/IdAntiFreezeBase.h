#pragma once

// The hook through which blocking waits could let an application handle its pending work.
// Remessor registers no anti-freeze, so the hook does nothing and every wait simply blocks; the
// window stays responsive through its own status and work handlers instead.

#include "component/IdBaseComponent.h"

#include <cstdint>

class TIdAntiFreezeBase : public TIdBaseComponent {
public:
    // Registers this object as the process's anti-freeze, replacing any earlier one.
    TIdAntiFreezeBase();
    // Destroying any anti-freeze leaves none registered.
    ~TIdAntiFreezeBase() override;

    bool Active() const { return active_; }
    void SetActive(bool value) { active_ = value; }
    bool ApplicationHasPriority() const { return applicationHasPriority_; }
    void SetApplicationHasPriority(bool value) { applicationHasPriority_ = value; }
    int32_t IdleTimeOut() const { return idleTimeOut_; }
    void SetIdleTimeOut(int32_t value) { idleTimeOut_ = value; }
    bool OnlyWhenIdle() const { return onlyWhenIdle_; }
    void SetOnlyWhenIdle(bool value) { onlyWhenIdle_ = value; }

    // Lets the application handle its pending work.
    virtual void ProcessPending() = 0;

    // True only when an anti-freeze is registered and active and the caller runs on the main thread.
    static bool AntiFreezeApplies();
    // Calls ProcessPending when the hook applies and the wait was idle, or idle-only is off, or forced.
    static void IdleHook(bool idle, bool override);

private:
    bool active_ = true;
    bool applicationHasPriority_ = true;
    int32_t idleTimeOut_ = 250;
    bool onlyWhenIdle_ = true;
};

// The registered anti-freeze, or none.
extern TIdAntiFreezeBase* RegisteredAntiFreeze;
