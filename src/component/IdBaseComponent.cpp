/*
 * Links objects through two mirrored lists of non-owning pointers: an observer listed here lists
 * this object as watched. The two sides change together, so either may be destroyed first.
 */
#include "component/IdBaseComponent.h"

#include <algorithm>

namespace {

void Erase(std::vector<TIdBaseComponent*>& list, TIdBaseComponent* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

TIdBaseComponent::~TIdBaseComponent()
{
    // Taken one at a time from the live list: an observer may free another one while being told.
    while (!observers_.empty()) {
        TIdBaseComponent* const observer = observers_.back();
        observers_.pop_back();
        // Both sides are unlinked before the call, so an observer that frees itself in
        // Notification no longer looks for this object.
        Erase(observer->watched_, this);
        observer->Notification(this);
    }
    for (TIdBaseComponent* watched : watched_)
        Erase(watched->observers_, this);
}

void TIdBaseComponent::FreeNotification(TIdBaseComponent* observer)
{
    if (!observer || observer == this)
        return;
    // Registering twice has no effect, so an observer is told once.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
        observer->watched_.push_back(this);
    }
}

void TIdBaseComponent::RemoveFreeNotification(TIdBaseComponent* observer)
{
    if (!observer)
        return;
    Erase(observers_, observer);
    Erase(observer->watched_, this);
}

void TIdBaseComponent::Notification(TIdBaseComponent*)
{
}
