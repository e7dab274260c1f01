#pragma once

// The socket transport: owns one socket handle and performs the client side of a TCP connect
// (open, bind, resolve, connect), directly or within a time limit on a worker thread.

#include "socket/IdIOHandler.h"
#include "socket/IdSocketHandle.h"

#include <memory>

class TIdIOHandlerSocket : public TIdIOHandler {
public:
    TIdIOHandlerSocket() = default;
    ~TIdIOHandlerSocket() override;

    TIdSocketHandle* SocketBinding() const { return socketBinding_.get(); }
    bool UseNagle() const { return useNagle_; }
    void SetUseNagle(bool value) { useNagle_ = value; }

    // Makes the socket handle, or clears the one there is.
    void PrepareTransport() override;
    // Opens, binds, resolves (status hsResolving for a host that is not a dotted address) and
    // connects (status hsConnecting). Time limit -1 or 0: a direct connect whose only limit is the
    // system's; otherwise within the limit (-2: none), raising EIdConnectTimeout or
    // EIdConnectException. Socket failures raise EIdSocketError.
    void ConnectTransport(const std::string& host, int32_t port, const std::string& boundIP, int32_t boundPort,
                          int32_t boundPortMin, int32_t boundPortMax, int32_t timeLimit) override;
    bool IsOpen() override;
    bool WaitReadable(int32_t timeLimit) override;
    // Throw EIdClosedSocket "Disconnected." without an open socket.
    int32_t ReceiveBytes(void* buffer, int32_t length) override;
    int32_t ReceiveBytesNoWait(void* buffer, int32_t length) override;
    int32_t SendBytes(const void* buffer, int32_t length) override;
    bool WaitWritable(int32_t timeLimit) override;
    int32_t SendBytesNoWait(const void* buffer, int32_t length) override;
    bool SendsFiles() override { return true; }
    int32_t SendFileNoWait(int file, int64_t offset, int32_t length) override;
    int32_t ReceiveToPipeNoWait(int pipe, int32_t length) override;
    void CloseTransport() override;
    void FinishSending(int32_t timeLimit) override;

protected:
    // After the peer's end: throws the failure that came in meanwhile (a reset after its close),
    // or EIdSocketError 10054 when the peer ended before acknowledging every byte sent.
    void CheckPeerTookAll();

private:
    // Throws the failure the socket holds for its next call, if any.
    void ThrowPendingError();
    void ConnectWithTimeLimit(int32_t timeLimit);

    std::unique_ptr<TIdSocketHandle> socketBinding_;
    bool useNagle_ = true;
};
