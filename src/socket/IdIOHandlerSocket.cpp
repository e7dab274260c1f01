#include "socket/IdIOHandlerSocket.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "component/IdAntiFreezeBase.h"
#include "socket/IdConnectThread.h"
#include "socket/IdDeadline.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int32_t kConnectStep = 125;            // how often a time-limited connect looks at its worker
constexpr int32_t kIdleHookConnectLimit = 120000;

void SleepFor(int32_t milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

TIdIOHandlerSocket::~TIdIOHandlerSocket()
{
    CloseTransport();
    socketBinding_.reset();
}

void TIdIOHandlerSocket::PrepareTransport()
{
    if (!socketBinding_)
        socketBinding_ = std::make_unique<TIdSocketHandle>();
    else
        socketBinding_->ClearState(true);
}

void TIdIOHandlerSocket::ConnectTransport(const std::string& host, int32_t port, const std::string& boundIP,
                                          int32_t boundPort, int32_t boundPortMin, int32_t boundPortMax,
                                          int32_t timeLimit)
{
    socketBinding_->OpenSocket(Id_SOCK_STREAM, 0);
    socketBinding_->SetIP(boundIP);
    socketBinding_->SetPort(boundPort);
    socketBinding_->SetClientPortMin(boundPortMin);
    socketBinding_->SetClientPortMax(boundPortMax);
    // A port chosen at bind is held apart from every other socket, closed ones waiting out their
    // time included: a batch of thousands of files, one data connection each, would search ever
    // longer for a free port and finally find none.
    if (boundPort == 0 && (boundPortMin == 0 || boundPortMax == 0))
        socketBinding_->DeferPortToConnect();
    socketBinding_->BindLocal();

    if (!GlobalStack->IsDottedAddress(host))
        ReportStatus(hsResolving, host);
    socketBinding_->SetRemote(GlobalStack->HostToAddress(host), port);

    if (!useNagle_) {
        const int32_t on = 1;
        socketBinding_->SetOption(Id_IPPROTO_TCP, Id_TCP_NODELAY, &on, sizeof on);
    }
    ReportStatus(hsConnecting, socketBinding_->RemoteIP());

    if (timeLimit == TimeLimitDefault || timeLimit == 0) {
        if (TIdAntiFreezeBase::AntiFreezeApplies())
            ConnectWithTimeLimit(kIdleHookConnectLimit);
        else
            GlobalStack->CheckCallResult(socketBinding_->ConnectToPeer(Id_PF_INET4));
    } else {
        ConnectWithTimeLimit(timeLimit);
    }
}

void TIdIOHandlerSocket::ConnectWithTimeLimit(int32_t timeLimit)
{
    TIdConnectThread thread(socketBinding_.get());
    thread.Start();

    int32_t step = kConnectStep;
    if (TIdAntiFreezeBase::AntiFreezeApplies())
        step = std::min(RegisteredAntiFreeze->IdleTimeOut(), kConnectStep);
    const bool unlimited = timeLimit == TimeLimitInfinite;
    int32_t remaining = unlimited ? step + 1 : timeLimit;
    while (step < remaining) {
        SleepFor(step);
        remaining = unlimited ? step + 1 : remaining - step;
        TIdAntiFreezeBase::IdleHook(true, false);
        if (thread.Finished()) {
            remaining = 0;
            break;
        }
    }
    SleepFor(remaining);

    if (!thread.Finished()) {
        // The worker lets go of the socket before it is closed, so its number cannot be reused
        // under a connect still in flight.
        thread.StopAndWait();
        CloseTransport();
        throw EIdConnectTimeout();
    }
    const std::string failure = thread.FailureText();
    if (!failure.empty())
        throw EIdConnectException(failure, thread.FailureNumber());
}

bool TIdIOHandlerSocket::IsOpen()
{
    return socketBinding_ && socketBinding_->HasSocket();
}

bool TIdIOHandlerSocket::WaitReadable(int32_t timeLimit)
{
    return socketBinding_->WaitReadable(timeLimit);
}

int32_t TIdIOHandlerSocket::ReceiveBytes(void* buffer, int32_t length)
{
    if (!IsOpen())
        throw EIdClosedSocket();
    return socketBinding_->ReceiveBytes(buffer, length, 0);
}

int32_t TIdIOHandlerSocket::ReceiveBytesNoWait(void* buffer, int32_t length)
{
    if (!IsOpen())
        throw EIdClosedSocket();
    return socketBinding_->ReceiveBytesNoWait(buffer, length);
}

int32_t TIdIOHandlerSocket::SendBytes(const void* buffer, int32_t length)
{
    if (!IsOpen())
        throw EIdClosedSocket();
    return socketBinding_->SendBytes(buffer, length, 0);
}

bool TIdIOHandlerSocket::WaitWritable(int32_t timeLimit)
{
    if (!IsOpen())
        throw EIdClosedSocket();
    return socketBinding_->WaitWritable(timeLimit);
}

int32_t TIdIOHandlerSocket::SendBytesNoWait(const void* buffer, int32_t length)
{
    if (!IsOpen())
        throw EIdClosedSocket();
    return socketBinding_->SendBytesNoWait(buffer, length);
}

int32_t TIdIOHandlerSocket::SendFileNoWait(int file, int64_t offset, int32_t length)
{
    if (!IsOpen())
        throw EIdClosedSocket();
    return socketBinding_->SendFileNoWait(file, offset, length);
}

int32_t TIdIOHandlerSocket::ReceiveToPipeNoWait(int pipe, int32_t length)
{
    if (!IsOpen())
        throw EIdClosedSocket();
    return socketBinding_->ReceiveToPipeNoWait(pipe, length);
}

void TIdIOHandlerSocket::CloseTransport()
{
    if (socketBinding_)
        socketBinding_->DropSocket();
}

// ---- The end of a stream sent whole

void TIdIOHandlerSocket::FinishSending(int32_t timeLimit)
{
    if (!IsOpen())
        throw EIdClosedSocket();
    const TIdDeadline deadline(timeLimit);
    if (GlobalStack->CheckCallResult(GlobalStack->SockShutdown(socketBinding_->OsSocket(), Id_SD_Send),
                                     {Id_WSAENOTCONN})) {
        // A reset that came meanwhile says more than "not connected".
        ThrowPendingError();
        GlobalStack->ThrowSocketError(Id_WSAENOTCONN);
    }
    char scratch[16384];
    for (;;) {
        if (!socketBinding_->WaitReadable(deadline.Left()))
            throw EIdReadTimeout();
        const int32_t count = socketBinding_->ReceiveBytes(scratch, sizeof scratch, 0);
        if (count == 0)
            break;
        GlobalStack->CheckCallResult(count);
    }
    CheckPeerTookAll();
}

void TIdIOHandlerSocket::CheckPeerTookAll()
{
    ThrowPendingError();
    // A peer whose system acknowledged every byte before it ended read them all: one that closes
    // with bytes unread resets the connection instead. This end's own FIN may still be on its way.
    const int32_t unacknowledged = GlobalStack->SockUnacknowledged(socketBinding_->OsSocket());
    GlobalStack->CheckCallResult(unacknowledged);
    if (unacknowledged > 1)
        GlobalStack->ThrowSocketError(Id_WSAECONNRESET);
}

void TIdIOHandlerSocket::ThrowPendingError()
{
    const int32_t pending = GlobalStack->SockPendingError(socketBinding_->OsSocket());
    GlobalStack->CheckCallResult(pending);
    if (pending != 0)
        GlobalStack->ThrowSocketError(pending);
}
