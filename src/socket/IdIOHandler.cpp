/*
 * Supplies a connect that does nothing, for handlers that don't override it.
 */
#include "socket/IdIOHandler.h"

void TIdIOHandler::ConnectTransport(const std::string&, int32_t, const std::string&, int32_t, int32_t, int32_t,
                                    int32_t)
{
}
