/*
 * Moves bytes between a replaceable I/O handler and its callers while tracking whether the link
 * still stands. Reads go through FillInput, which waits, receives into pendingInput_ and has
 * CheckLink turn a zero-byte receive into a lost link. Writes go through WriteBytes, which appends
 * to writeQueue_ or loops over SendSome until the block is taken. Both directions share
 * peerClosed_ and readTimeout_. ResetInput clears what a previous link left behind and belongs
 * before a new one is used.
 */
#include "connection/IdTCPConnection.h"

#include "common/IdException.h"
#include "common/IdResourceStrings.h"
#include "component/IdAntiFreezeBase.h"
#include "socket/IdIOHandlerSocket.h"
#include "stack/IdStack.h"

#include <algorithm>
#include <cstring>
#include <limits>

TIdTCPConnection::TIdTCPConnection()
{
    // Every byte consumed from the pending input counts as read work.
    pendingInput_.BytesRemovedHandler = [this](TIdSimpleBuffer*, int64_t count) { ReportWork(wmRead, count); };
}

TIdTCPConnection::~TIdTCPConnection()
{
    // A handler that is only referenced gets closed here as well, but is not freed.
    DropLink();
    if (ownsIOHandler_)
        FreeOwnedIOHandler();
}

// ---- Handler

void TIdTCPConnection::SetIOHandler(TIdIOHandler* handler)
{
    if (ioHandler_ && ownsIOHandler_)
        FreeOwnedIOHandler();
    // Freeing an owned handler has already cleared ioHandler_, so this applies to a referenced
    // one.
    if (ioHandler_)
        ioHandler_->RemoveFreeNotification(this);
    socketHandler_ = dynamic_cast<TIdIOHandlerSocket*>(handler);
    ioHandler_ = handler;
    if (handler)
        handler->FreeNotification(this);
}

void TIdTCPConnection::AdoptIOHandler(std::unique_ptr<TIdIOHandler> handler)
{
    // SetIOHandler must run before the new pointer is stored, or it would free the new handler in
    // place of the old one.
    SetIOHandler(handler.get());
    ownedIOHandler_ = std::move(handler);
    ownsIOHandler_ = true;
}

void TIdTCPConnection::FreeOwnedIOHandler()
{
    ownsIOHandler_ = false;
    std::unique_ptr<TIdIOHandler> handler = std::move(ownedIOHandler_);
    handler.reset();  // its destruction notice clears ioHandler_
    ioHandler_ = nullptr;
    socketHandler_ = nullptr;
}

void TIdTCPConnection::Notification(TIdBaseComponent* component)
{
    if (component == ioHandler_) {
        ioHandler_ = nullptr;
        socketHandler_ = nullptr;
    }
    TIdComponent::Notification(component);
}

// ---- Link state

void TIdTCPConnection::NotifyDisconnected()
{
    if (OnDisconnected)
        OnDisconnected(this);
}

void TIdTCPConnection::ResetInput()
{
    pendingInput_.EmptyBuffer();
    peerClosed_ = false;
    lastReceiveFilled_ = false;
}

void TIdTCPConnection::CheckLink(bool raiseIfLost, bool ignorePendingInput)
{
    bool lost = false;
    // With peerClosed_ set and a handler attached, the link counts as lost on every call, even
    // after LoseLink has closed it. Without a handler nothing is thrown here, which is why callers
    // test IsConnected afterwards.
    if (peerClosed_ || !ioHandler_) {
        if (ioHandler_) {
            LoseLink();
            lost = true;
        }
    } else {
        lost = !ioHandler_->IsOpen();
    }
    // Pending input holds the exception back so that a caller can still consume what arrived
    // before the close.
    if (lost && raiseIfLost && (pendingInput_.Size() == 0 || ignorePendingInput))
        throw EIdConnClosedGracefully();
}

bool TIdTCPConnection::IsConnected()
{
    CheckLink(false, false);
    return ioHandler_ && ioHandler_->IsOpen();
}

void TIdTCPConnection::DropLink()
{
    if (!ioHandler_)
        return;
    peerClosed_ = true;
    ioHandler_->CloseTransport();
}

void TIdTCPConnection::LoseLink()
{
    // The open test keeps the status and the event to one report per lost link, because DropLink
    // closes the transport.
    if (!ioHandler_ || !ioHandler_->IsOpen())
        return;
    DropLink();
    ReportStatus(hsDisconnected);
    NotifyDisconnected();
}

void TIdTCPConnection::Disconnect()
{
    ReportStatus(hsDisconnecting);
    DropLink();
    if (ownsIOHandler_)
        FreeOwnedIOHandler();
    // By now an owned handler is gone, so OnDisconnected receivers find IOHandler() null.
    NotifyDisconnected();
    ReportStatus(hsDisconnected);
}

int32_t TIdTCPConnection::FillInput(bool raiseIfLost, int32_t timeLimit, bool raiseOnTimeout)
{
    if (timeLimit == TimeLimitDefault)
        timeLimit = readTimeout_ == 0 ? TimeLimitInfinite : readTimeout_;
    timeLimit = LimitToDeadline(timeLimit);
    CheckLink(raiseIfLost, false);
    if (!IsConnected()) {
        if (raiseIfLost)
            throw EIdNotConnected();
        return 0;
    }
    for (;;) {
        int32_t count = 0;
        // A whole block last time means a stream in full flow: its next bytes are most likely
        // here already, and the readiness wait would only cost a system call per block. The
        // anti-freeze keeps its wait, since it runs the idle hook there.
        const bool received = lastReceiveFilled_ && !TIdAntiFreezeBase::AntiFreezeApplies() &&
                              ReceiveIntoPending(true, count);
        if (!received) {
            if (!AwaitReadable(timeLimit)) {
                if (raiseOnTimeout)
                    throw EIdReadTimeout();
                return -1;
            }
            if (ioHandler_)
                ReceiveIntoPending(false, count);
            else if (raiseIfLost)
                throw EIdNotConnected();
        }
        peerClosed_ = count == 0;
        if (count == Id_SOCKET_ERROR) {
            // A connection shut down or aborted under us: keep what already arrived readable.
            if (GlobalStack->CheckCallResult(count, {Id_WSAESHUTDOWN, Id_WSAECONNABORTED})) {
                // The error number is saved before DropLink, whose own socket calls could replace
                // it.
                const int32_t number = GlobalStack->LastErrorNumber();
                count = 0;
                DropLink();
                if (pendingInput_.Size() == 0)
                    GlobalStack->ThrowSocketError(number);
            }
        }
        CheckLink(raiseIfLost, false);
        if (count != 0 || !IsConnected())
            return count;
    }
}

// Returns the shorter of the two limits: 5000 ms with 1200 left gives 1200, and with 9000 left
// stays 5000. A deadline already passed gives 0, because a negative value could be taken for a
// special limit such as TimeLimitInfinite.
int32_t TIdTCPConnection::LimitToDeadline(int32_t timeLimit) const
{
    if (!readDeadline_)
        return timeLimit;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*readDeadline_ - DeadlineClock::now());
    const int64_t most = std::numeric_limits<int32_t>::max();
    const int32_t remaining = static_cast<int32_t>(std::clamp<int64_t>(left.count(), 0, most));
    return timeLimit == TimeLimitInfinite || timeLimit > remaining ? remaining : timeLimit;
}

bool TIdTCPConnection::AwaitReadable(int32_t timeLimit)
{
    if (!OnReadWait)
        return ioHandler_->WaitReadable(timeLimit);
    const bool unlimited = timeLimit == TimeLimitInfinite;
    const DeadlineClock::time_point deadline = DeadlineClock::now() + std::chrono::milliseconds(unlimited ? 0 : timeLimit);
    // A 600 ms limit gives waits of about 250, 250 and 100 ms. OnReadWait runs after the first
    // two, and the last returns false directly because no more than one slice was left.
    for (;;) {
        int32_t wait = ReadWaitSlice;
        int64_t left = 0;
        if (!unlimited) {
            left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - DeadlineClock::now()).count();
            wait = static_cast<int32_t>(std::clamp<int64_t>(left, 0, ReadWaitSlice));
        }
        if (ioHandler_->WaitReadable(wait))
            return true;
        if (!unlimited && left <= ReadWaitSlice)
            return false;
        OnReadWait(this);
    }
}

bool TIdTCPConnection::ReceiveIntoPending(bool withoutWait, int32_t& count)
{
    // At least one byte is asked for, since a zero-length receive would return 0 and look like the
    // peer's close.
    const int32_t chunk = std::max<int32_t>(1, recvBufferSize_);
    // Received straight into the pending input's free tail: one copy less per block.
    char* tail = pendingInput_.ReserveTail(chunk);
    count = withoutWait ? ioHandler_->ReceiveBytesNoWait(tail, chunk) : ioHandler_->ReceiveBytes(tail, chunk);
    // Returning false tells "nothing yet" apart from a received count of 0, so FillInput goes on
    // to wait instead of marking the peer closed.
    if (withoutWait && count == Id_SOCKET_ERROR && GlobalStack->SockLastError() == Id_WSAEWOULDBLOCK) {
        count = 0;
        lastReceiveFilled_ = false;
        return false;
    }
    if (count > 0) {
        // The top bit is cleared before CommitTail, so readers of the pending input see only
        // filtered bytes: 0xE9 becomes 0x69.
        if (asciiFilter_)
            for (int32_t i = 0; i < count; ++i)
                tail[i] = static_cast<char>(tail[i] & 0x7F);
        pendingInput_.CommitTail(count);
    }
    lastReceiveFilled_ = count == chunk;
    return true;
}

// ---- Writing

int32_t TIdTCPConnection::SendSome(const char* bytes, int32_t count)
{
    // With neither a time limit nor a hook to serve, a plain blocking send is enough.
    if (readTimeout_ <= 0 && !OnWriteWait)
        return ioHandler_->SendBytes(bytes, count);
    return SendWhenRoom([&] { return ioHandler_->SendBytesNoWait(bytes, count); });
}

int32_t TIdTCPConnection::SendWhenRoom(const std::function<int32_t()>& sendNow)
{
    // The time limit counts from the last progress: a slow reader is no stalled one.
    const DeadlineClock::time_point deadline = DeadlineClock::now() + std::chrono::milliseconds(readTimeout_);
    for (;;) {
        const int32_t sent = sendNow();
        if (sent != Id_SOCKET_ERROR || GlobalStack->SockLastError() != Id_WSAEWOULDBLOCK)
            return sent;
        AwaitRoom(deadline);
    }
}

void TIdTCPConnection::AwaitRoom(DeadlineClock::time_point deadline)
{
    // A failed wait does not end the write by itself; the time left is worked out anew on each
    // pass. With a 600 ms limit and OnWriteWait set, the waits are about 250, 250 and 100 ms, the
    // hook runs after each, and the next pass throws.
    for (;;) {
        int32_t wait = OnWriteWait ? WriteWaitSlice : TimeLimitInfinite;
        if (readTimeout_ > 0) {
            // With a time limit, a peer that stops reading cannot block the write for ever.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - DeadlineClock::now());
            if (left.count() <= 0)
                throw EIdWriteTimeout();
            const int32_t most = static_cast<int32_t>(left.count());
            wait = wait == TimeLimitInfinite ? most : std::min(wait, most);
        }
        if (ioHandler_->WaitWritable(wait))
            return;
        if (wait == TimeLimitInfinite)  // a wait without end returns only when it failed
            GlobalStack->ThrowSocketError(GlobalStack->SockLastError());
        if (OnWriteWait)
            OnWriteWait(this);
    }
}

void TIdTCPConnection::CheckWritable()
{
    // Unread input must not hide a lost link from a writer, hence the second true.
    CheckLink(true, true);
    if (!IsConnected())
        throw EIdNotConnected();
}

void TIdTCPConnection::CountSent(int32_t sent)
{
    ThrowIfCutOff(sent, {Id_WSAESHUTDOWN, Id_WSAECONNABORTED, Id_WSAECONNRESET});
    ReportWork(wmWrite, sent);
}

void TIdTCPConnection::ThrowIfCutOff(int32_t result, std::initializer_list<int32_t> cutOff)
{
    if (!GlobalStack->CheckCallResult(result, cutOff))
        return;
    const int32_t number = GlobalStack->LastErrorNumber();
    DropLink();
    GlobalStack->ThrowSocketError(number);
}

void TIdTCPConnection::WriteBytes(const void* block, int64_t count, bool writeNow)
{
    if (count <= 0 || !block)
        return;
    CheckWritable();
    if (!writeNow && writeQueue_) {
        // WriteBuffer writes at the stream's position, so that is moved to the end first.
        writeQueue_->Seek(0, TSeekOrigin::soEnd);
        writeQueue_->WriteBuffer(block, count);
        // One call sends a single threshold's worth: with a threshold of 1000, adding 300 bytes to
        // 900 sends 1000 and keeps 200 queued.
        if (writeQueueThreshold_ > 0 && writeQueue_->Size() >= writeQueueThreshold_)
            FlushWriteQueue(writeQueueThreshold_);
        return;
    }
    const char* bytes = static_cast<const char*>(block);
    int64_t position = 0;
    do {
        const int64_t left = count - position;
        // SendSome takes a 32-bit count, so a larger block goes out in several pieces.
        const int32_t piece = static_cast<int32_t>(std::min<int64_t>(left, std::numeric_limits<int32_t>::max()));
        const int32_t sent = SendSome(bytes + position, piece);
        TIdAntiFreezeBase::IdleHook(false, false);
        peerClosed_ = sent == 0;
        CheckLink(true, false);
        // CheckLink stays silent while input is pending, but a send that took nothing must still
        // end the loop.
        if (sent == 0)
            throw EIdConnClosedGracefully();
        CountSent(sent);
        position += sent;
    } while (position < count);
}

void TIdTCPConnection::WriteText(const std::string& text)
{
    if (!text.empty())
        WriteBytes(text.data(), static_cast<int64_t>(text.size()), false);
}

// The searched set is built with an explicit length of 3, as a plain literal would stop at the
// NUL.
void TIdTCPConnection::CheckLine(const std::string& text)
{
    // A name holding a line break must never smuggle a second command onto the connection.
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw EIdCommandHasLineBreak();
}

void TIdTCPConnection::WriteLine(const std::string& text)
{
    // The check precedes adding CR LF, which it would itself refuse.
    CheckLine(text);
    WriteText(text + "\r\n");
}

// Opening again replaces the queue together with any bytes it still holds. A threshold of 0 leaves
// flushing to the caller.
void TIdTCPConnection::OpenWriteQueue(int32_t threshold)
{
    writeQueue_ = std::make_unique<TIdSimpleBuffer>();
    writeQueueThreshold_ = threshold;
}

void TIdTCPConnection::FlushWriteQueue(int64_t count)
{
    if (!writeQueue_ || writeQueue_->Size() == 0)
        return;
    if (count == -1 || count > writeQueue_->Size()) {
        // Passing true for writeNow keeps the bytes from being queued again. The queue is
        // shortened only after WriteBytes returns, so an exception leaves its contents in place,
        // including bytes already sent.
        WriteBytes(writeQueue_->Memory(), writeQueue_->Size(), true);
        writeQueue_->SetSize(0);
    } else {
        WriteBytes(writeQueue_->Memory(), count, true);
        writeQueue_->DropFront(count);
    }
}

void TIdTCPConnection::CloseWriteQueue()
{
    // The queue is removed even when the flush throws, so later writes go straight to the socket.
    WithCleanup([&] { FlushWriteQueue(-1); }, [&] { writeQueue_.reset(); });
}

void TIdTCPConnection::ClearWriteQueue()
{
    // The queue itself stays open, and later writes are still collected in it.
    if (writeQueue_)
        writeQueue_->SetSize(0);
}
