#pragma once

// The buffered byte connection under every protocol client: pending input filled from the
// socket, a write path that loops over partial sends, lines with a length limit, numeric
// replies checked against allowed codes, and whole streams moved with work events.
// Every operation blocks the calling thread; nothing runs in the background.

#include "common/IdGlobal.h"
#include "common/Streams.h"
#include "connection/IdBuffers.h"
#include "component/IdComponent.h"
#include "connection/IdRFCReply.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TIdIOHandler;
class TIdIOHandlerSocket;
class TIdTransferPipe;

enum TIdMaxLineAction { maException, maSplit };

using TNotifyEvent = std::function<void(TIdComponent* Sender)>;
using TIdReplyCodes = std::vector<int16_t>;

// 1-based position of the pattern's first occurrence in the first `size` bytes of the block, or
// 0 when the pattern is empty, longer than `size`, or absent.
int64_t FindInMemory(const std::string& pattern, const char* block, int64_t size);

class TIdTCPConnection : public TIdComponent {
public:
    // What one reply may hold, blank lines before it included: far beyond the few KB that real
    // servers send, and a firm end to a reply that never ends.
    static constexpr int32_t MaxReplyLines = 10000;
    static constexpr int64_t MaxReplyBytes = 1 << 20;

    TIdTCPConnection();
    ~TIdTCPConnection() override;

    // ---- Properties
    bool ASCIIFilter() const { return asciiFilter_; }
    void SetASCIIFilter(bool value) { asciiFilter_ = value; }
    TIdIOHandler* IOHandler() const { return ioHandler_; }
    // A handler set here is only referenced (its destruction is watched); one the connection made
    // itself is freed first.
    void SetIOHandler(TIdIOHandler* handler);
    TIdIOHandlerSocket* SocketHandler() const { return socketHandler_; }
    TIdMaxLineAction MaxLineAction() const { return maxLineAction_; }
    void SetMaxLineAction(TIdMaxLineAction value) { maxLineAction_ = value; }
    int32_t MaxLineLength() const { return maxLineLength_; }
    void SetMaxLineLength(int32_t value) { maxLineLength_ = value; }
    // Milliseconds a read may wait for data (0: no limit). A write that cannot make progress for
    // that long fails too, with EIdWriteTimeout.
    int32_t ReadTimeout() const { return readTimeout_; }
    void SetReadTimeout(int32_t value) { readTimeout_ = value; }
    int32_t RecvBufferSize() const { return recvBufferSize_; }
    void SetRecvBufferSize(int32_t value) { recvBufferSize_ = value; }
    int32_t SendBufferSize() const { return sendBufferSize_; }
    void SetSendBufferSize(int32_t value) { sendBufferSize_ = value; }
    TNotifyEvent OnDisconnected;
    // Called every WriteWaitSlice milliseconds while a write waits for the peer to take bytes; what
    // it throws ends the write there. While it is set, a write without a time limit waits in
    // slices too: a caller that must give up (a program asked to end) is not held by a stalled peer.
    TNotifyEvent OnWriteWait;
    static constexpr int32_t WriteWaitSlice = 250;
    // Called every ReadWaitSlice milliseconds while a read waits for the peer to send; what it
    // throws ends the read there. While it is set, a read waits in slices.
    TNotifyEvent OnReadWait;
    static constexpr int32_t ReadWaitSlice = 250;
    // The most a file sent straight from the system's file cache moves per send.
    static constexpr int32_t FileSendBlock = 1 << 20;

    TIdRFCReply& Greeting() { return greeting_; }
    TIdRFCReply& LastReply() { return lastReply_; }
    TIdManagedBuffer& PendingInput() { return pendingInput_; }
    bool PeerClosed() const { return peerClosed_; }
    bool LineWasSplit() const { return lineWasSplit_; }
    bool LineTimedOut() const { return lineTimedOut_; }
    bool OwnsIOHandler() const { return ownsIOHandler_; }

    // ---- Link state
    virtual void NotifyDisconnected();
    // Empties the pending input and clears PeerClosed.
    virtual void ResetInput();
    // Notices a lost link (dropping it, with "Disconnected." and OnDisconnected, when the peer
    // closed); with raiseIfLost throws EIdConnClosedGracefully unless input is pending and may
    // not be ignored.
    virtual void CheckLink(bool raiseIfLost, bool ignorePendingInput);
    // True while a handler is attached and open. Never probes the socket: a peer's close is
    // noticed by the next read or write.
    virtual bool IsConnected();
    // Closes the socket, without statuses or events.
    virtual void DropLink();
    // Closes the socket and reports the link lost ("Disconnected.", OnDisconnected) as when the
    // peer closes it; nothing when it is not open.
    void LoseLink();
    // "Disconnecting.", close, free an owned handler, OnDisconnected, "Disconnected." - always all five.
    virtual void Disconnect();
    // Waits for data and appends one received block to the pending input. Returns its size, 0 when
    // the connection is gone, -1 on a time-out that is not raised. Throws EIdNotConnected,
    // EIdConnClosedGracefully, EIdReadTimeout, EIdSocketError.
    virtual int32_t FillInput(bool raiseIfLost, int32_t timeLimit, bool raiseOnTimeout);

    // ---- Writing
    // Sends now, or queues while a write queue is open and writeNow is false. Throws
    // EIdConnClosedGracefully, EIdNotConnected, EIdSocketError, EIdWriteTimeout.
    void WriteBytes(const void* block, int64_t count, bool writeNow);
    // An empty text does nothing at all.
    virtual void WriteText(const std::string& text);
    // The text followed by CR LF. A text holding CR, LF or NUL is refused with EIdException
    // before anything is sent.
    virtual void WriteLine(const std::string& text);
    // Throws EIdException when the text holds CR, LF or NUL, so that it cannot go out as one line.
    static void CheckLine(const std::string& text);
    void OpenWriteQueue(int32_t threshold);
    void FlushWriteQueue(int64_t count = -1);
    void CloseWriteQueue();
    void ClearWriteQueue();

    // ---- Lines and replies
    // Reads one line without its terminator (LF when empty; a CR before an LF is dropped). Throws
    // EIdReadLnMaxLineLengthExceeded for a too long line unless MaxLineAction is maSplit. Returns
    // empty with LineTimedOut set when the peer closed with an unterminated line pending.
    virtual std::string ReadLine(const std::string& terminator = std::string(),
                                 int32_t timeLimit = TimeLimitDefault, int32_t maxLength = -1);
    // The first line that is not blank, trimmed of control characters and blanks.
    std::string ReadNonEmptyLine(int32_t maxAttempts);
    // Reads one single- or multi-line reply into LastReply, unchecked. A multi-line reply ends at
    // the line that starts with its code and a blank. A reply beyond MaxReplyLines or
    // MaxReplyBytes drops the link (the next reply could not be told apart) and throws
    // EIdReceiveLimitExceeded.
    void CollectReply();
    // CollectReply with a time limit for the whole reply, whatever ReadTimeout says (which still
    // applies when shorter). False when it did not arrive whole in time: what came stays pending.
    bool CollectReplyWithin(int32_t milliseconds);
    // Reads a reply; throws EIdProtocolReplyError (after reading all of it) when its code is not
    // allowed. An empty list allows every code.
    virtual int16_t ReadReply(const TIdReplyCodes& allowed);
    virtual int16_t CheckReplyCode(int16_t code, const TIdReplyCodes& allowed);
    [[noreturn]] void RaiseReplyError();
    // Sends the command line, then ReadReply.
    virtual int16_t SendCommand(const std::string& command, const TIdReplyCodes& allowed);
    // With -1 any reply is accepted.
    int16_t SendCommand(const std::string& command, int16_t code);

    // ---- Bytes and streams
    void ReadExact(void* block, int64_t count);
    int32_t ReadInt32(bool convert);
    void WriteInt32(int32_t value, bool convert);
    // Appends received bytes to the stream at its position: `count` bytes, or with untilClosed
    // everything until the peer closes (no size cap). Read work is reported per chunk consumed.
    // A regular file opened for writing takes the bytes straight from a plain socket through a
    // pipe (splice), read work reported per move; a file whose system refuses splice takes them
    // block by block. Throws EIdConnClosedGracefully (counted only), EIdReadTimeout,
    // EIdSocketError, EWriteError when the file cannot take them.
    void ReceiveToStream(TStream& stream, int64_t count, bool untilClosed);
    // Sends the stream from its position (or its start) to its end, or `size` bytes; with
    // sendCount a 4-byte length first. Write work is reported after every socket send. A regular
    // file opened for reading goes straight from the system's file cache to a plain socket
    // (sendfile), in sends of at most FileSendBlock bytes. A stream that ends before (a file that
    // shrank meanwhile) throws EIdNoDataToRead; the write path's failures as for WriteBytes.
    virtual void SendFromStream(TStream& stream, bool fromStart, bool sendCount, int64_t size);
    // The end of what was sent, for a peer that must have taken every byte: the handler's
    // FinishSending within the read time limit (none when it is 0). Throws as that does, and
    // EIdNotConnected without an open handler.
    void FinishSending();
    // Throws EIdFileNotFound for a missing file; returns the bytes sent. Without useSystemTransmit
    // the file is read block by block, as any stream.
    virtual int64_t SendFile(const std::string& fileName, bool useSystemTransmit);
    std::string TakeAvailable();
    virtual std::string ReadAll();
    // Notices a peer that has closed, without waiting.
    virtual int32_t ProbePeerClose(bool raiseIfLost);

protected:
    void Notification(TIdBaseComponent* component) override;
    // Called by a client that made its own handler.
    void AdoptIOHandler(std::unique_ptr<TIdIOHandler> handler);

private:
    using DeadlineClock = std::chrono::steady_clock;

    std::string SplitOrRaise(int32_t maxLength);
    // The next line of a reply that is not blank, trimmed; every line read, blank or not, counts
    // against the reply's limits.
    std::string ReadReplyLine(int32_t& lines, int64_t& bytes);
    // A wait's time limit cut to what is left before the deadline of CollectReplyWithin.
    int32_t LimitToDeadline(int32_t timeLimit) const;
    // Waits until bytes can be read within the time limit, in slices for OnReadWait.
    bool AwaitReadable(int32_t timeLimit);
    // Moves `count` bytes (fewer when the peer closes and untilClosed) from the connection to the
    // stream; returns how many.
    int64_t ReceiveChunk(TStream& stream, int64_t count, bool untilClosed);
    // The stream as a file that can take received bytes by splice on this connection now; none otherwise.
    TFileStream* FileToReceive(TStream& stream);
    // Up to `remaining` bytes into the file by splice (fewer when the peer closes and untilClosed);
    // returns how many. Stops early, with what it took back in the pending input, when the file
    // refuses splice.
    int64_t ReceiveFileBlocks(TFileStream& file, int64_t remaining, bool untilClosed);
    // One splice of at most `length` received bytes into the pipe, waiting within the read time
    // limit until some arrive; its raw result. Throws EIdReadTimeout.
    int32_t SpliceWhenArrived(TIdTransferPipe& pipe, int32_t length);
    // SendFromStream; fromFileCache allows sendfile for a file.
    void SendStream(TStream& stream, bool fromStart, bool sendCount, int64_t size, bool fromFileCache);
    // The stream as a file that can go out by sendfile on this connection now; none otherwise.
    TFileStream* FileToTransmit(TStream& stream);
    // Bytes position..end of the stream, read block by block into user memory and written.
    void SendStreamBlocks(TStream& stream, int64_t position, int64_t end);
    // Bytes position..end of the file, by sendfile; the file's position follows what went out.
    void SendFileBlocks(TFileStream& file, int64_t position, int64_t end);
    // Throws EIdConnClosedGracefully or EIdNotConnected when the link is gone (an abort included).
    void CheckWritable();
    int32_t SendSome(const char* bytes, int32_t count);
    // Repeats sendNow, waiting for room between, until it takes bytes or fails otherwise than by
    // "would block"; its raw result. Throws EIdWriteTimeout when a time limit ran out meanwhile.
    int32_t SendWhenRoom(const std::function<int32_t()>& sendNow);
    // Waits until the socket can take bytes (false from a failed wait too), in slices for
    // OnWriteWait; throws EIdWriteTimeout past the deadline when there is a read time limit.
    void AwaitRoom(DeadlineClock::time_point deadline);
    // A send's raw result: a failure that broke the connection drops the link and throws, and
    // bytes taken count as write work.
    void CountSent(int32_t sent);
    // A raw call result: a failure by one of `cutOff` drops the link and throws its error; any
    // other failure throws as it is.
    void ThrowIfCutOff(int32_t result, std::initializer_list<int32_t> cutOff);
    // One receive into the pending input's free tail; `count` gets the raw result. Without
    // waiting it returns false, receiving nothing, when no byte has arrived yet.
    bool ReceiveIntoPending(bool withoutWait, int32_t& count);
    void FreeOwnedIOHandler();

    bool asciiFilter_ = false;
    bool peerClosed_ = false;
    bool lastReceiveFilled_ = false;  // the last receive took a whole RecvBufferSize block
    TIdRFCReply greeting_;
    bool ownsIOHandler_ = false;
    std::unique_ptr<TIdIOHandler> ownedIOHandler_;
    TIdManagedBuffer pendingInput_;
    TIdIOHandler* ioHandler_ = nullptr;
    TIdRFCReply lastReply_;
    TIdMaxLineAction maxLineAction_ = maException;
    int32_t maxLineLength_ = 16384;
    bool lineWasSplit_ = false;
    bool lineTimedOut_ = false;
    int32_t readTimeout_ = 0;
    std::optional<DeadlineClock::time_point> readDeadline_;  // set while CollectReplyWithin runs
    int32_t recvBufferSize_ = 32768;
    int32_t sendBufferSize_ = 32768;
    TIdIOHandlerSocket* socketHandler_ = nullptr;
    std::unique_ptr<TIdSimpleBuffer> writeQueue_;
    int32_t writeQueueThreshold_ = 0;
};
