#include "connection/IdSimpleServer.h"

#include "common/IdException.h"
#include "socket/IdIOHandlerSocket.h"

#include <memory>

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
    if (!listening_.WaitReadable(timeLimit))
        throw EIdAcceptTimeout();
    auto handler = std::make_unique<TIdIOHandlerSocket>();
    handler->OnStatus = OnStatus;
    handler->PrepareTransport();
    if (!handler->SocketBinding()->AcceptFrom(listening_.OsSocket()))
        throw EIdClosedSocket();
    AdoptIOHandler(std::move(handler));
    ResetInput();
    EndListen();
}

void TIdSimpleServer::EndListen()
{
    listening_.DropSocket();
}
