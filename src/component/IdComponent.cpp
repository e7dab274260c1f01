/*
 * Ties the shared socket stack's life to the number of live protocol objects, and passes status
 * and work progress to the optional handlers. Work is tracked separately for each mode: StartWork
 * opens a level, ReportWork adds to the running count and FinishWork closes the level, so starts
 * and finishes must pair up.
 */
#include "component/IdComponent.h"

#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "stack/IdStack.h"

#include <mutex>

namespace {

// Guards the count of protocol objects and the making and freeing of the socket stack.
std::mutex StackLock;
int32_t LiveComponents = 0;

}  // namespace

const char* StatusText(TIdStatus status)
{
    switch (status) {
    case hsResolving: return RSText::StatusResolving;
    case hsConnecting: return RSText::StatusConnecting;
    case hsConnected: return RSText::StatusConnected;
    case hsDisconnecting: return RSText::StatusDisconnecting;
    case hsDisconnected: return RSText::StatusDisconnected;
    case hsStatusText:
    case ftpTransfer:
    case ftpReady:
    case ftpAborted: return RSText::StatusText;
    }
    return RSText::StatusText;
}

TIdComponent::TIdComponent()
{
    std::lock_guard<std::mutex> guard(StackLock);
    // The count rises only after the stack is made, so if NewStack throws, this object is not
    // counted.
    if (LiveComponents == 0 && !GlobalStack)
        GlobalStack = NewStack();
    ++LiveComponents;
}

TIdComponent::~TIdComponent()
{
    std::lock_guard<std::mutex> guard(StackLock);
    // The last object to go frees the stack; a later one makes it anew.
    if (--LiveComponents == 0)
        GlobalStack.reset();
}

int32_t TIdComponent::LiveComponentCount()
{
    std::lock_guard<std::mutex> guard(StackLock);
    return LiveComponents;
}

void TIdComponent::ReportStatus(TIdStatus status, const std::string& argument)
{
    if (!OnStatus)
        return;
    OnStatus(this, status, Format(StatusText(status), argument));
}

void TIdComponent::StartWork(TWorkMode mode, int64_t maximum)
{
    WorkState& state = work_[mode];
    // Only the outermost start counts: after a start with maximum 100, a nested one with 40 raises
    // the level to 2 and keeps both maximum and count.
    if (++state.level == 1) {
        state.countMax = maximum;
        state.count = 0;
        if (OnWorkBegin)
            OnWorkBegin(this, mode, maximum);
    }
}

void TIdComponent::ReportWork(TWorkMode mode, int64_t count)
{
    WorkState& state = work_[mode];
    // Bytes moved outside a started work are not counted or reported.
    if (state.level <= 0)
        return;
    state.count += count;
    // Handlers get the running total, not the step: reports of 10 and 5 arrive as 10 and 15.
    if (OnWork)
        OnWork(this, mode, state.count);
}

void TIdComponent::FinishWork(TWorkMode mode)
{
    WorkState& state = work_[mode];
    if (state.level == 1 && OnWorkEnd)
        OnWorkEnd(this, mode);
    --state.level;
}
