#include "socket/IdSocketHandle.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "component/IdAntiFreezeBase.h"

TIdSocketHandle::TIdSocketHandle()
{
    ClearState(true);
    clientPortMin_ = 0;
    clientPortMax_ = 0;
}

TIdSocketHandle::~TIdSocketHandle()
{
    DropSocket();
}

void TIdSocketHandle::ClearState(bool resetLocal)
{
    hasSocket_ = false;
    osSocket_ = Id_INVALID_SOCKET;
    if (resetLocal) {
        ip_.clear();
        port_ = 0;
    }
    remoteIP_.clear();
    remotePort_ = 0;
}

void TIdSocketHandle::OpenSocket(int32_t type, int32_t protocol)
{
    DropSocket();
    osSocket_ = GlobalStack->MakeSocket(type, protocol);
    hasSocket_ = true;
}

void TIdSocketHandle::DropSocket()
{
    if (!hasSocket_)
        return;
    hasSocket_ = false;
    GlobalStack->SockShutdown(osSocket_, Id_SD_Send);
    GlobalStack->SockClose(osSocket_);
}

int32_t TIdSocketHandle::ConnectToPeer(int32_t family)
{
    const int32_t result = GlobalStack->SockConnect(osSocket_, family, remoteIP_, remotePort_);
    if (result != Id_SOCKET_ERROR) {
        RefreshLocalAddress();
        RefreshRemoteAddress();
    }
    return result;
}

int32_t TIdSocketHandle::ConnectToPeerCancellable(int32_t family, int cancel)
{
    const int32_t result = GlobalStack->SockConnectCancellable(osSocket_, family, remoteIP_, remotePort_, cancel);
    if (result != Id_SOCKET_ERROR) {
        RefreshLocalAddress();
        RefreshRemoteAddress();
    }
    return result;
}

int32_t TIdSocketHandle::ReceiveBytes(void* buffer, int32_t length, int32_t flags)
{
    return GlobalStack->SockReceive(osSocket_, buffer, length, flags);
}

int32_t TIdSocketHandle::ReceiveBytesNoWait(void* buffer, int32_t length)
{
    return GlobalStack->SockReceiveNoWait(osSocket_, buffer, length);
}

int32_t TIdSocketHandle::SendBytes(const void* buffer, int32_t length, int32_t flags)
{
    return GlobalStack->SockSend(osSocket_, buffer, length, flags);
}

int32_t TIdSocketHandle::SendBytesNoWait(const void* buffer, int32_t length)
{
    return GlobalStack->SockSendNoWait(osSocket_, buffer, length);
}

int32_t TIdSocketHandle::SendFileNoWait(int file, int64_t offset, int32_t length)
{
    return GlobalStack->SockSendFileNoWait(osSocket_, file, offset, length);
}

int32_t TIdSocketHandle::ReceiveToPipeNoWait(int pipe, int32_t length)
{
    return GlobalStack->SockReceiveToPipeNoWait(osSocket_, pipe, length);
}

void TIdSocketHandle::SetOption(int32_t level, int32_t option, const void* value, int32_t length)
{
    GlobalStack->CheckCallResult(GlobalStack->SockSetOption(osSocket_, level, option, value, length));
}

void TIdSocketHandle::BindLocal()
{
    if (port_ != 0 || clientPortMin_ == 0 || clientPortMax_ == 0) {
        if (!TryBindOnce())
            throw EIdCouldNotBindSocket();
        return;
    }
    if (clientPortMin_ > clientPortMax_)
        throw EIdInvalidPortRange(Format(RSText::InvalidPortRange, clientPortMin_, clientPortMax_));
    if (!BindInPortRange())
        throw EIdCanNotBindPortInRange(Format(RSText::CanNotBindPortInRange, clientPortMin_, clientPortMax_));
}

void TIdSocketHandle::DeferPortToConnect()
{
    const int32_t on = 1;
    GlobalStack->SockSetOption(osSocket_, Id_IPPROTO_IP, Id_IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
}

bool TIdSocketHandle::TryBindOnce()
{
    const int32_t result = GlobalStack->SockBind(osSocket_, Id_PF_INET4, ip_, port_);
    if (GlobalStack->CheckCallResult(result, {Id_WSAEADDRINUSE}))
        return false;
    RefreshLocalAddress();
    return true;
}

bool TIdSocketHandle::BindInPortRange()
{
    if (clientPortMax_ < clientPortMin_)
        return false;
    for (int32_t port = clientPortMax_; port >= clientPortMin_; --port) {
        port_ = port;
        if (TryBindOnce())
            return true;
    }
    return false;
}

void TIdSocketHandle::SetRemote(const std::string& address, int32_t port)
{
    remoteIP_ = address;
    remotePort_ = port;
}

void TIdSocketHandle::RefreshLocalAddress()
{
    int32_t family = 0;
    GlobalStack->SockLocalName(osSocket_, family, ip_, port_);
}

void TIdSocketHandle::RefreshRemoteAddress()
{
    int32_t family = 0;
    GlobalStack->SockPeerName(osSocket_, family, remoteIP_, remotePort_);
}

bool TIdSocketHandle::WaitReadable(int32_t timeLimit)
{
    if (!hasSocket_)
        throw EIdConnClosedGracefully();
    if (TIdAntiFreezeBase::AntiFreezeApplies()) {
        // Cut the wait into idle steps so that the anti-freeze gets its turn between them.
        const int32_t step = RegisteredAntiFreeze->IdleTimeOut();
        if (timeLimit == TimeLimitInfinite) {
            while (!WaitReadable(step)) {
            }
            return true;
        }
        if (timeLimit > step) {
            if (WaitReadable(timeLimit - step))
                return true;
            timeLimit = step;
        }
    }
    const bool ready = WaitOnce(timeLimit, false);
    TIdAntiFreezeBase::IdleHook(!ready, false);
    return ready;
}

bool TIdSocketHandle::WaitWritable(int32_t timeLimit)
{
    if (!hasSocket_)
        throw EIdConnClosedGracefully();
    return WaitOnce(timeLimit, true);
}

bool TIdSocketHandle::WaitOnce(int32_t timeLimit, bool forWriting)
{
    TIdSocketList list;
    list.AddSocket(osSocket_);
    const int32_t result = forWriting ? GlobalStack->SockSelect(nullptr, &list, nullptr, timeLimit)
                                      : GlobalStack->SockSelect(&list, nullptr, nullptr, timeLimit);
    return result == 1;
}

void TIdSocketHandle::CopyAddresses(const TIdSocketHandle& source)
{
    ip_ = source.ip_;
    port_ = source.port_;
    remoteIP_ = source.remoteIP_;
    remotePort_ = source.remotePort_;
}

void TIdSocketHandle::StartListening(int32_t backlog)
{
    GlobalStack->CheckCallResult(GlobalStack->SockListen(osSocket_, backlog));
}

bool TIdSocketHandle::AcceptFrom(TIdStackSocketHandle listening)
{
    ClearState(true);
    const TIdStackSocketHandle accepted = GlobalStack->SockAccept(listening, ip_, port_);
    if (GlobalStack->CheckCallResult(accepted, {Id_WSAEINTR, Id_WSAENOTSOCK}))
        return false;
    osSocket_ = accepted;
    hasSocket_ = true;
    RefreshLocalAddress();
    RefreshRemoteAddress();
    return true;
}

int32_t TIdSocketHandle::ReceiveDatagram(void* buffer, int32_t length, std::string& address, int32_t& port,
                                         int32_t flags)
{
    return GlobalStack->SockReceiveFrom(osSocket_, buffer, length, flags, address, port);
}
