/*
 * Keeps one process-wide pointer to the object constructed last, through which IdleHook reaches
 * ProcessPending.
 */
#include "component/IdAntiFreezeBase.h"

#include <thread>

TIdAntiFreezeBase* RegisteredAntiFreeze = nullptr;

namespace {

// Static initialisation runs on the program's main thread.
const std::thread::id MainThreadId = std::this_thread::get_id();

}  // namespace

TIdAntiFreezeBase::TIdAntiFreezeBase()
{
    RegisteredAntiFreeze = this;
}

TIdAntiFreezeBase::~TIdAntiFreezeBase()
{
    RegisteredAntiFreeze = nullptr;
}

bool TIdAntiFreezeBase::AntiFreezeApplies()
{
    // The pointer is tested first, as Active is called through it.
    return RegisteredAntiFreeze && std::this_thread::get_id() == MainThreadId && RegisteredAntiFreeze->Active();
}

void TIdAntiFreezeBase::IdleHook(bool idle, bool override)
{
    if (!AntiFreezeApplies())
        return;
    // With idle-only on, a wait that was not idle gets through just by override.
    if (idle || !RegisteredAntiFreeze->OnlyWhenIdle() || override)
        RegisteredAntiFreeze->ProcessPending();
}
