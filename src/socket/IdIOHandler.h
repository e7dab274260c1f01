#pragma once

// The transport a TCP connection reads and writes through; the connection never touches a
// socket itself. Receive and send results come back raw for the caller to test.

#include "component/IdComponent.h"

#include <cstdint>
#include <string>

class TIdIOHandler : public TIdComponent {
public:
    TIdIOHandler() = default;
    // Derived handlers close their transport in their own destructor.
    ~TIdIOHandler() override = default;

    virtual void FinishAccept() {}
    virtual void CloseTransport() {}
    virtual void ConnectTransport(const std::string& host, int32_t port, const std::string& boundIP,
                                  int32_t boundPort, int32_t boundPortMin, int32_t boundPortMax, int32_t timeLimit);
    virtual bool IsOpen() = 0;
    virtual void PrepareTransport() {}
    virtual bool WaitReadable(int32_t timeLimit) = 0;
    virtual int32_t ReceiveBytes(void* buffer, int32_t length) = 0;
    // Receives only what has already arrived (failing with 10035 when nothing has), so that a
    // reader expecting more can skip the readiness wait.
    virtual int32_t ReceiveBytesNoWait(void* buffer, int32_t length) = 0;
    virtual int32_t SendBytes(const void* buffer, int32_t length) = 0;
    // For writes with a time limit: wait until a send can take bytes, and send only what fits
    // now (failing with 10035 when nothing does).
    virtual bool WaitWritable(int32_t timeLimit) = 0;
    virtual int32_t SendBytesNoWait(const void* buffer, int32_t length) = 0;
    // Whether SendFileNoWait and ReceiveToPipeNoWait may move a file's bytes as they are: a plain
    // socket, not TLS.
    virtual bool SendsFiles() = 0;
    // Sends up to `length` bytes of an open file from `offset` without copying them through user
    // memory: only what fits now (failing with 10035 when nothing does); 0 when the file holds no
    // byte at `offset`.
    virtual int32_t SendFileNoWait(int file, int64_t offset, int32_t length) = 0;
    // Moves up to `length` received bytes into a pipe without copying them through user memory:
    // only what has arrived (failing with 10035 when nothing has); 0 when the peer closed.
    virtual int32_t ReceiveToPipeNoWait(int pipe, int32_t length) = 0;
    // The end of a stream sent whole, for a sender that must know the peer took every byte: stops
    // sending, drops what arrives until the peer's own end, all within the limit (-2: none), then
    // checks that no failure came in and that the peer acknowledged every byte before its end.
    // Throws EIdSocketError (a reset; 10054 also for bytes the peer ended without taking),
    // EIdReadTimeout, EIdWriteTimeout, EIdTLSError, EIdClosedSocket.
    virtual void FinishSending(int32_t timeLimit) = 0;
};
