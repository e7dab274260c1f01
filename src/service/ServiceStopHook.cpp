/*
 * Turns a stop request into an exception that unwinds the client's wait, asking the callback
 * afresh each time.
 */
#include "service/ServiceStopHook.h"

#include "common/IdException.h"

namespace {

constexpr const char* kStopped = "Conexão interrompida: o programa está encerrando.";

}  // namespace

TServiceStopHook::TServiceStopHook(std::function<bool()> stopNow) : stopNow_(std::move(stopNow)) {}

void TServiceStopHook::ProcessPending()
{
    if (stopNow_())
        throw EIdException(kStopped);
}
