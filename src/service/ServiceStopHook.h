#pragma once

// How a stop request reaches the client while it waits and nothing is being sent: connecting, the
// TLS handshake, a login or a NOOP that the server leaves unanswered. Registered as the process's
// anti-freeze, it makes the client's waits on the main thread run in slices of IdleTimeOut (250 ms)
// with ProcessPending between them, and ProcessPending throws once `stopNow` says so. An upload
// under way is left to its own abandon (ABOR, the part deleted), so `stopNow` must say no then.

#include "component/IdAntiFreezeBase.h"

#include <functional>

class TServiceStopHook : public TIdAntiFreezeBase {
public:
    explicit TServiceStopHook(std::function<bool()> stopNow);

    // Throws EIdException "Conexão interrompida: o programa está encerrando." when `stopNow` holds.
    void ProcessPending() override;

private:
    std::function<bool()> stopNow_;
};
