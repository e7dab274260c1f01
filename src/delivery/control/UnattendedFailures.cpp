/*
 * Counts the files one run did not send and keeps the earliest reason, whichever method brought
 * it.
 */
#include "delivery/control/UnattendedFailures.h"

#include "common/IdGlobal.h"
#include "common/OneLine.h"

void TUnattendedFailures::AddFiles(int count, const std::string& firstReason)
{
    if (count <= 0)
        return;
    // A failure of the run reported earlier stays the first reason, even when files fail after it.
    if (files_ == 0 && firstReason_.empty())
        firstReason_ = OneLine(firstReason);
    files_ += count;
}

void TUnattendedFailures::Add(const std::string& reason)
{
    if (firstReason_.empty())
        firstReason_ = OneLine(reason);
}

std::string TUnattendedFailures::Text() const
{
    // Meant for when Empty() is false; otherwise no reason follows the colon.
    if (files_ == 0)
        return "Envio automático falhou: " + firstReason_;
    return Format("Envio automático: %d arquivo(s) não enviado(s). Primeiro motivo: %s", files_, firstReason_);
}
