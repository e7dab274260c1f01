// Downloads into a file by splice: socket -> pipe -> file, no copy through user memory.

#include "connection/IdTCPConnection.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "component/IdAntiFreezeBase.h"
#include "socket/IdIOHandler.h"
#include "stack/IdStack.h"
#include "stack/IdTransferPipe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <typeinfo>

TFileStream* TIdTCPConnection::FileToReceive(TStream& stream)
{
    // The ASCII filter and TLS must see every byte; a stream built on a file may want to as well.
    auto* file = dynamic_cast<TFileStream*>(&stream);
    if (!file || typeid(*file) != typeid(TFileStream) || asciiFilter_ || !ioHandler_ || !ioHandler_->SendsFiles() ||
        !file->WritesRegularFile())
        return nullptr;
    return file;
}

int64_t TIdTCPConnection::ReceiveFileBlocks(TFileStream& file, int64_t remaining, bool untilClosed)
{
    TIdTransferPipe pipe;
    if (!pipe.IsOpen())
        return 0;
    int64_t received = 0;
    while (IsConnected() && received < remaining) {
        const int32_t length = static_cast<int32_t>(std::min<int64_t>(remaining - received, pipe.Capacity()));
        const int32_t arrived = SpliceWhenArrived(pipe, length);
        if (arrived == 0) {
            // The peer closed: the end of the data, or a transfer cut short.
            peerClosed_ = true;
            CheckLink(!untilClosed, true);
            break;
        }
        ThrowIfCutOff(arrived, {Id_WSAESHUTDOWN, Id_WSAECONNABORTED});
        const int32_t written = pipe.DrainToFile(file.Handle(), arrived);
        if (written < arrived) {
            if (received == 0 && pipe.FileRefusedSplice()) {
                // This file's system takes no splice: these bytes and the rest go block by block.
                char* tail = pendingInput_.ReserveTail(arrived);
                pendingInput_.CommitTail(pipe.TakeInto(tail, arrived));
                return 0;
            }
            // As a block write would say: a full disk or a file-size limit (EFBIG).
            const int error = errno;
            throw EWriteError(Format(RSText::CannotWriteFile, file.FileName(), std::strerror(error)), file.FileName(),
                              error);
        }
        received += written;
        ReportWork(wmRead, written);
    }
    return received;
}

int32_t TIdTCPConnection::SpliceWhenArrived(TIdTransferPipe& pipe, int32_t length)
{
    int32_t timeLimit = readTimeout_ == 0 ? TimeLimitInfinite : readTimeout_;
    timeLimit = LimitToDeadline(timeLimit);
    // Bytes of a stream in full flow are most likely here already; the anti-freeze keeps its wait,
    // since it runs the idle hook there.
    bool wait = TIdAntiFreezeBase::AntiFreezeApplies();
    for (;;) {
        if (wait && !AwaitReadable(timeLimit))
            throw EIdReadTimeout();
        const int32_t arrived = ioHandler_->ReceiveToPipeNoWait(pipe.WriteEnd(), length);
        if (arrived != Id_SOCKET_ERROR || GlobalStack->SockLastError() != Id_WSAEWOULDBLOCK)
            return arrived;
        wait = true;
    }
}
