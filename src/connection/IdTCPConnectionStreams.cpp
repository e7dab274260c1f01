// Exact reads and whole-stream transfers on a TCP connection.

#include "connection/IdTCPConnection.h"

#include "common/IdException.h"
#include "common/IdResourceStrings.h"
#include "component/IdAntiFreezeBase.h"
#include "socket/IdIOHandler.h"
#include "stack/IdStack.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

// Nothing is copied out until the whole count is pending, so an exception from the waiting loop
// leaves the bytes that did arrive unread in pendingInput_. A count of zero or less, or a null
// block, returns at once without touching the link.
void TIdTCPConnection::ReadExact(void* block, int64_t count)
{
    if (count <= 0 || !block)
        return;
    while (pendingInput_.Size() < count) {
        FillInput(true, TimeLimitDefault, true);
        // What FillInput returns is ignored and the loop condition stays true while bytes are
        // short, so only an exception from one of these two calls can end the wait early.
        CheckLink(true, true);
    }
    std::memcpy(block, pendingInput_.UnreadStart(), static_cast<size_t>(count));
    pendingInput_.DropFront(count);
}

int32_t TIdTCPConnection::ReadInt32(bool convert)
{
    uint32_t value = 0;
    ReadExact(&value, sizeof value);
    // The wire order is big-endian: the bytes 00 00 01 00 become 256 on every host. Without
    // convert the four bytes are taken in the host's own order.
    if (convert)
        value = GlobalStack->SockNetToHost32(value);
    return static_cast<int32_t>(value);
}

void TIdTCPConnection::WriteInt32(int32_t value, bool convert)
{
    uint32_t bytes = static_cast<uint32_t>(value);
    if (convert)
        bytes = GlobalStack->SockHostToNet32(bytes);
    WriteBytes(&bytes, sizeof bytes, false);
}

// With count -1 and untilClosed false, the length comes first on the wire as a converted 32-bit
// number, the form SendStream writes when sendCount is set.
void TIdTCPConnection::ReceiveToStream(TStream& stream, int64_t count, bool untilClosed)
{
    if (count == -1 && !untilClosed)
        count = ReadInt32(true);
    if (count >= 0) {
        const int64_t position = stream.Position();
        // The stream gets its final size before any data: at position 100 a count of 50 makes it
        // 150 long. Resizing may move the position, so it is put back to where the data must
        // start.
        stream.SetSize(position + count);
        stream.SetPosition(position);
    }
    // Until the peer closes there is no size cap: files of 2 GiB and more arrive whole.
    int64_t remaining = untilClosed ? std::numeric_limits<int64_t>::max() : count;
    // The work unit opens inside the guard: a failing begin handler still closes it.
    WithCleanup(
        [&] {
            StartWork(wmRead, untilClosed ? 0 : count);
            // Pending bytes left the socket earlier, so they must reach the stream before anything
            // still in it. ReceiveFileBlocks reads the socket directly and would otherwise write
            // later data ahead of them.
            const int64_t pending = std::min(pendingInput_.Size(), remaining);
            if (pending > 0) {
                stream.WriteBuffer(pendingInput_.UnreadStart(), pending);
                pendingInput_.DropFront(pending);
                remaining -= pending;
            }
            // The file path may return less than was asked, even 0 when no pipe opens or the file
            // takes no splice. The loop below then fetches the rest.
            if (TFileStream* file = FileToReceive(stream); file && remaining > 0)
                remaining -= ReceiveFileBlocks(*file, remaining, untilClosed);
            // The lower bound of 1 keeps a zero buffer size from asking for empty chunks forever.
            // With 100000 bytes left and a buffer of 32768, three full chunks are followed by one
            // of 1696.
            const int64_t chunk = std::max<int64_t>(1, std::min<int64_t>(remaining, recvBufferSize_));
            while (IsConnected() && remaining > 0)
                remaining -= ReceiveChunk(stream, std::min(remaining, chunk), untilClosed);
        },
        [&] {
            FinishWork(wmRead);
            // Cuts off what was sized in advance but never filled: if 30 of 50 bytes arrived from
            // position 100, the stream ends at 130. This also runs after a failure.
            const int64_t position = stream.Position();
            if (stream.Size() > position)
                stream.SetSize(position);
        });
}

// Returns the number of bytes written, which the caller subtracts from what remains. Under
// untilClosed a graceful close makes a short last chunk: with 500 bytes pending out of 32768
// wanted, it writes and returns 500.
int64_t TIdTCPConnection::ReceiveChunk(TStream& stream, int64_t count, bool untilClosed)
{
    bool closed = false;
    try {
        while (pendingInput_.Size() < count) {
            FillInput(true, TimeLimitDefault, true);
            CheckLink(true, true);
        }
    } catch (const EIdConnClosedGracefully&) {
        // When the count is known, a close before the chunk is complete is an error, and the
        // partial chunk is not written.
        if (!untilClosed)
            throw;
        closed = true;
    }
    if (closed) {
        // The bytes that came with the close are written but not counted as work.
        const int64_t last = pendingInput_.Size();
        if (last > 0)
            stream.WriteBuffer(pendingInput_.UnreadStart(), last);
        pendingInput_.EmptyBuffer();
        return last;
    }
    // Written straight from the pending input: the chunk is not copied once more on its way.
    stream.WriteBuffer(pendingInput_.UnreadStart(), count);
    pendingInput_.DropFront(count);
    return count;
}

void TIdTCPConnection::SendFromStream(TStream& stream, bool fromStart, bool sendCount, int64_t size)
{
    SendStream(stream, fromStart, sendCount, size, true);
}

void TIdTCPConnection::SendStream(TStream& stream, bool fromStart, bool sendCount, int64_t size, bool fromFileCache)
{
    if (fromStart)
        stream.SetPosition(0);
    const int64_t position = stream.Position();
    // Size 0 means up to the end of the stream. From position 100 of 1000 bytes, size 0 gives a
    // total of 900, while size 50 stops at 150.
    const int64_t end = size == 0 ? stream.Size() : position + size;
    const int64_t total = end - position;
    if (sendCount)
        WriteInt32(static_cast<int32_t>(total), true);
    // Null is no failure here: it selects the block path, which works for any stream.
    TFileStream* file = fromFileCache ? FileToTransmit(stream) : nullptr;

    WithCleanup(
        [&] {
            StartWork(wmWrite, total);
            if (file)
                SendFileBlocks(*file, position, end);
            else
                SendStreamBlocks(stream, position, end);
        },
        [&] { FinishWork(wmWrite); });
}

void TIdTCPConnection::FinishSending()
{
    if (!ioHandler_ || !ioHandler_->IsOpen())
        throw EIdNotConnected();
    // A readTimeout_ of 0 means no limit, so it is translated before the call, as
    // SpliceWhenArrived does.
    ioHandler_->FinishSending(readTimeout_ == 0 ? TimeLimitInfinite : readTimeout_);
}

TFileStream* TIdTCPConnection::FileToTransmit(TStream& stream)
{
    // A write queue collects what is written, and TLS must see every byte: both take the blocks.
    auto* file = dynamic_cast<TFileStream*>(&stream);
    if (!file || writeQueue_ || !ioHandler_ || !ioHandler_->SendsFiles() || !file->ReadsRegularFile())
        return nullptr;
    return file;
}

void TIdTCPConnection::SendStreamBlocks(TStream& stream, int64_t position, int64_t end)
{
    const int64_t blockSize = std::max<int32_t>(1, sendBufferSize_);
    // The block is no larger than the data, so 10 bytes do not allocate a full send buffer. It
    // holds at least one byte even when there is nothing to send.
    std::vector<char> block(static_cast<size_t>(std::min<int64_t>(blockSize, std::max<int64_t>(end - position, 1))));
    for (;;) {
        const int64_t wanted = std::min<int64_t>(end - position, static_cast<int64_t>(block.size()));
        if (wanted <= 0)
            break;
        const int64_t read = stream.Read(block.data(), wanted);
        // No data before the promised end is an error, since a peer that was given the count would
        // go on waiting. A merely short read is fine: position advances by what was read.
        if (read == 0)
            throw EIdNoDataToRead();
        WriteBytes(block.data(), read, false);
        position += read;
    }
}

// Each send names its own offset, and position moves only by what the socket took. A partial send
// therefore resumes at the right byte, and after a failure the file is left just behind the last
// byte sent.
void TIdTCPConnection::SendFileBlocks(TFileStream& file, int64_t position, int64_t end)
{
    WithCleanup(
        [&] {
            while (position < end) {
                // Between sends, as between written blocks: an abort closed the link.
                CheckWritable();
                const int32_t length = static_cast<int32_t>(std::min<int64_t>(end - position, FileSendBlock));
                const int32_t sent = SendWhenRoom(
                    [&] { return ioHandler_->SendFileNoWait(file.Handle(), position, length); });
                // The file ended early: it shrank while being sent.
                if (sent == 0)
                    throw EIdNoDataToRead();
                TIdAntiFreezeBase::IdleHook(false, false);
                CountSent(sent);
                position += sent;
            }
        },
        // Where a read would have left it.
        [&] { file.SetPosition(position); });
}

int64_t TIdTCPConnection::SendFile(const std::string& fileName, bool useSystemTransmit)
{
    if (!FileExists(fileName))
        throw EIdFileNotFound(Format(RSText::FileNotFound, fileName));
    TFileStream file(fileName, TFileStream::fmOpenRead);
    SendStream(file, true, false, 0, useSystemTransmit);
    return file.Size();
}

// A lost link only skips the fill; bytes that are already pending are still handed over.
std::string TIdTCPConnection::TakeAvailable()
{
    if (IsConnected())
        FillInput(false, TimeLimitDefault, true);
    return pendingInput_.TakeFront(pendingInput_.Size());
}

std::string TIdTCPConnection::ReadAll()
{
    std::string result;
    WithCleanup(
        [&] {
            StartWork(wmRead, 0);
            while (IsConnected())
                result += TakeAvailable();
        },
        [&] { FinishWork(wmRead); });
    return result;
}

// Uses a limit of 1 so the call hardly waits. As in ReadLine, 0 means the peer closed and -1 that
// the limit ran out; bytes that do arrive stay pending for the next read.
int32_t TIdTCPConnection::ProbePeerClose(bool raiseIfLost)
{
    return FillInput(raiseIfLost, 1, false);
}
