#pragma once

// The root of every protocol object. It can be told when another object it watches is destroyed,
// so that references to objects handed in from outside never dangle.

#include <vector>

class TIdBaseComponent {
public:
    TIdBaseComponent() = default;
    virtual ~TIdBaseComponent();
    TIdBaseComponent(const TIdBaseComponent&) = delete;
    TIdBaseComponent& operator=(const TIdBaseComponent&) = delete;

    // From now on `observer` is told (Notification) when this object is destroyed.
    void FreeNotification(TIdBaseComponent* observer);
    void RemoveFreeNotification(TIdBaseComponent* observer);

protected:
    // `component`, which this object watches, is being destroyed.
    virtual void Notification(TIdBaseComponent* component);

private:
    std::vector<TIdBaseComponent*> observers_;  // told when this object goes
    std::vector<TIdBaseComponent*> watched_;    // objects this one watches
};
