#pragma once

// The socket transport with TLS on top: a plain socket until StartTLS, then every receive and
// send goes through the TLS session, with the same raw results as a socket (-1 with the Windows
// Sockets number, 10035 when nothing can move yet). The connection above does not change.
// Every wait honours its time limit, so a peer that stops in the middle of a record fails the
// read within the limit instead of hanging it.

#include "socket/IdIOHandlerSocket.h"
#include "socket/IdTLSContext.h"

#include "common/IdCertificateInfo.h"
#include "common/OpenSslPtr.h"

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TIdDeadline;
struct TIdTLSTransport;

class TIdIOHandlerTLS : public TIdIOHandlerSocket {
public:
    // Keeps its own reference to the context's OpenSSL context and a copy of its pins.
    explicit TIdIOHandlerTLS(const TIdTLSContext& context);
    ~TIdIOHandlerTLS() override;

    // Makes or clears the socket handle and forgets the TLS session of an earlier connection.
    void PrepareTransport() override;
    // Runs the client handshake over the connected socket within the time limit (-2: none),
    // checking the certificate against peerName (a host name or an IPv4 address) and offering
    // the newest session of resumeFrom when given. Throws EIdTLSCertificateError (the handshake
    // is aborted: nothing more is sent), EIdTLSError, EIdReadTimeout, EIdWriteTimeout,
    // EIdSocketError, EIdClosedSocket.
    void StartTLS(const std::string& peerName, int32_t timeLimit, const TIdIOHandlerTLS* resumeFrom = nullptr);
    // The clean end of a stream: sends close_notify and stops sending; with awaitPeer then reads
    // (and drops) whatever comes until the peer's own end, so that a peer still reading gets every
    // byte before the socket closes. All within the limit (-2: none). Never throws: a stream that
    // failed, or that the caller abandons, ends without close_notify, which the peer can tell.
    void ShutdownTLS(int32_t timeLimit, bool awaitPeer);
    // The end of a stream that must have reached the peer whole: close_notify, then the peer's own
    // end (close_notify or a bare close) and the socket's check (see TIdIOHandler). Unlike
    // ShutdownTLS, any failure on the way throws. Without TLS, the socket's end.
    void FinishSending(int32_t timeLimit) override;

    bool TLSActive() const { return active_; }
    std::string Version() const;  // "TLSv1.3"; empty before the handshake
    std::string Cipher() const;   // "TLS_AES_256_GCM_SHA384"
    bool SessionReused() const;
    // The peer ended its stream with close_notify, not with a bare close.
    bool CloseNotifyReceived() const { return end_ == End::CloseNotify; }

    bool WaitReadable(int32_t timeLimit) override;
    int32_t ReceiveBytes(void* buffer, int32_t length) override;
    int32_t ReceiveBytesNoWait(void* buffer, int32_t length) override;
    int32_t SendBytes(const void* buffer, int32_t length) override;
    bool WaitWritable(int32_t timeLimit) override;
    int32_t SendBytesNoWait(const void* buffer, int32_t length) override;
    // Only before the handshake: TLS must see every byte it sends.
    bool SendsFiles() override { return !active_; }

    // OpenSSL's new-session callback: each connection keeps its newest session (under TLS 1.3
    // the last ticket that arrived) for data connections to resume.
    static int KeepNewSession(SSL* ssl, SSL_SESSION* session);

private:
    enum class Step { WantRead, WantWrite, Ended };
    enum class End { None, CloseNotify, Truncated, SocketError, TLSError };

    static int VerifyPeer(int preverified, X509_STORE_CTX* store);
    void NewSession(const std::string& peerName);
    void Handshake(int32_t timeLimit);
    [[noreturn]] void ThrowHandshakeFailure();
    // What an SSL call's failing result means; an end is kept in end_.
    Step Classify(int result);
    void ClearErrors();
    // Waits for the socket as the step asks; false when the limit ran out.
    bool WaitFor(Step step, int32_t timeLimit);
    // One SSL_read into the buffer, then more while records are already at hand.
    int32_t Read(char* buffer, int32_t length, bool wait);
    int32_t Write(const void* buffer, int32_t length, bool wait);
    // Sends close_notify, then stops sending; false when it did not go out within the time or the
    // stream failed (end_ tells).
    bool SendCloseNotify(const TIdDeadline& deadline);
    // Reads and drops what comes until the peer's close_notify or close, or a failure (end_
    // tells); false when the limit ran out first.
    bool AwaitPeerEnd(int32_t timeLimit);
    // Throws the failure of a stream that failed (EIdSocketError, EIdTLSError); nothing otherwise.
    void ThrowIfFailed() const;
    // The raw result of a receive or send after the stream ended.
    int32_t ReportEnd();

    std::unique_ptr<TIdTLSTransport> transport_;
    TOpenSslPtr<SSL_CTX, SSL_CTX_free> context_;
    TOpenSslPtr<SSL_SESSION, SSL_SESSION_free> newestSession_;
    TOpenSslPtr<SSL, SSL_free> ssl_;
    std::string pin_;
    std::string trustedOnce_;
    std::optional<TIdCertificateInfo> refused_;
    bool active_ = false;
    bool wantRead_ = false;  // the last send waits for bytes to arrive, not for room
    End end_ = End::None;
    int32_t endError_ = 0;
    std::string endText_;
};
