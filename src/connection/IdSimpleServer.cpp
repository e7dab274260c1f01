#include "connection/IdSimpleServer.h"

#include "common/IdException.h"
#include "socket/IdIOHandlerSocket.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using AcceptClock = std::chrono::steady_clock;

// What is left of a time limit that started at `start`; no limit stays no limit.
int32_t Remaining(int32_t timeLimit, AcceptClock::time_point start)
{
    if (timeLimit == TimeLimitInfinite)
        return timeLimit;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(AcceptClock::now() - start).count();
    return static_cast<int32_t>(std::max<int64_t>(0, timeLimit - spent));
}

}  // namespace

TIdSimpleServer::~TIdSimpleServer()
{
    EndListen();
}

void TIdSimpleServer::BeginListen(const std::string& boundIP)
{
    listening_.OpenSocket(Id_SOCK_STREAM, 0);
    listening_.SetIP(boundIP);
    listening_.SetPort(0);
    listening_.BindLocal();
    listening_.StartListening(1);
}

void TIdSimpleServer::Listen(int32_t timeLimit)
{
    const AcceptClock::time_point start = AcceptClock::now();
    // A socket handler set beforehand (one with TLS on top, say) takes the connection.
    std::unique_ptr<TIdIOHandlerSocket> own;
    TIdIOHandlerSocket* handler = SocketHandler();
    if (!handler) {
        own = std::make_unique<TIdIOHandlerSocket>();
        own->OnStatus = OnStatus;
        handler = own.get();
    }
    handler->PrepareTransport();
    TIdSocketHandle& accepted = *handler->SocketBinding();
    for (;;) {
        if (!listening_.WaitReadable(Remaining(timeLimit, start)))
            throw EIdAcceptTimeout();
        if (!accepted.AcceptFrom(listening_.OsSocket()))
            throw EIdClosedSocket();
        if (allowedPeerIP_.empty() || accepted.RemoteIP() == allowedPeerIP_)
            break;
        // Anyone else is turned away: no stranger may slip bytes into, or take them from, a transfer.
        accepted.DropSocket();
    }
    if (own)
        AdoptIOHandler(std::move(own));
    ResetInput();
    EndListen();
}

void TIdSimpleServer::EndListen()
{
    listening_.DropSocket();
}
