/*
 * Opens an outgoing connection over a new or reused handler, and drops the link again when a step
 * fails.
 */
#include "connection/IdTCPClient.h"

#include "common/IdException.h"
#include "socket/IdIOHandlerSocket.h"

TIdTCPClient::TIdTCPClient()
{
    boundPort_ = 0;
}

void TIdTCPClient::NotifyConnected()
{
    if (OnConnected)
        OnConnected(this);
}

void TIdTCPClient::Connect(int32_t timeLimit)
{
    if (IOHandler() && IOHandler()->IsOpen())
        throw EIdAlreadyConnected();
    if (!IOHandler()) {
        auto handler = std::make_unique<TIdIOHandlerSocket>();
        // The handler's own statuses (resolving, connecting) reach the same receiver.
        handler->OnStatus = OnStatus;
        AdoptIOHandler(std::move(handler));
    }
    try {
        IOHandler()->PrepareTransport();
        // An earlier DropLink leaves peerClosed_ set, which would make CheckLink close the new
        // link at once.
        ResetInput();
        IOHandler()->ConnectTransport(host_, port_, boundIP_, boundPort_, portRangeLow_, portRangeHigh_, timeLimit);
        ReportStatus(hsConnected, host_);
        NotifyConnected();
    } catch (...) {
        // This closes the transport but keeps the handler for the next Connect. An exception from
        // OnConnected ends here too.
        DropLink();
        throw;
    }
}

std::string TIdTCPClient::ConnectAndReadAll()
{
    Connect(TimeLimitDefault);
    std::string result;
    WithCleanup([&] { result = ReadAll(); }, [&] { Disconnect(); });
    return result;
}
