#include "socket/IdIOHandlerTLS.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "socket/IdDeadline.h"
#include "socket/IdTLSCertificate.h"
#include "stack/IdStack.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

// What the socket BIO and the handler share: the socket, and how its last receive or send ended.
struct TIdTLSTransport {
    TIdSocketHandle* socket = nullptr;
    int32_t socketError = 0;  // of the last failed receive or send; 0 when none failed
    bool peerClosed = false;  // a receive saw the peer's close
};

namespace {

// ---- The BIO: OpenSSL's records travel through the socket handle, never waiting there; the
// handler does every wait, each within its limit.

TIdTLSTransport& TransportOf(BIO* bio)
{
    return *static_cast<TIdTLSTransport*>(BIO_get_data(bio));
}

int BioRead(BIO* bio, char* buffer, int length)
{
    TIdTLSTransport& transport = TransportOf(bio);
    BIO_clear_retry_flags(bio);
    const int32_t count = transport.socket->ReceiveBytesNoWait(buffer, length);
    if (count > 0)
        return count;
    if (count == 0) {
        transport.peerClosed = true;
        return 0;
    }
    if (GlobalStack->SockLastError() == Id_WSAEWOULDBLOCK) {
        BIO_set_retry_read(bio);
        return -1;
    }
    transport.socketError = GlobalStack->SockLastError();
    return -1;
}

int BioWrite(BIO* bio, const char* buffer, int length)
{
    TIdTLSTransport& transport = TransportOf(bio);
    BIO_clear_retry_flags(bio);
    const int32_t count = transport.socket->SendBytesNoWait(buffer, length);
    if (count >= 0)
        return count;
    if (GlobalStack->SockLastError() == Id_WSAEWOULDBLOCK) {
        BIO_set_retry_write(bio);
        return -1;
    }
    transport.socketError = GlobalStack->SockLastError();
    return -1;
}

long BioControl(BIO*, int command, long, void*)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;  // nothing is held back
}

const BIO_METHOD* SocketBioMethod()
{
    static const TOpenSslPtr<BIO_METHOD, BIO_meth_free> method = [] {
        TOpenSslPtr<BIO_METHOD, BIO_meth_free> made(
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "remessor socket"));
        BIO_meth_set_read(made.get(), BioRead);
        BIO_meth_set_write(made.get(), BioWrite);
        BIO_meth_set_ctrl(made.get(), BioControl);
        return made;
    }();
    return method.get();
}

std::string ReasonText(unsigned long code)
{
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? reason : "unknown error";
}

}  // namespace

TIdIOHandlerTLS::TIdIOHandlerTLS(const TIdTLSContext& context)
    : transport_(std::make_unique<TIdTLSTransport>()),
      pin_(context.Pin()),
      trustedOnce_(context.TrustedOnce())
{
    SSL_CTX_up_ref(context.Handle());
    context_.reset(context.Handle());
}

TIdIOHandlerTLS::~TIdIOHandlerTLS()
{
    CloseTransport();
    ssl_.reset();  // before the transport its BIO points to
}

void TIdIOHandlerTLS::PrepareTransport()
{
    TIdIOHandlerSocket::PrepareTransport();
    ssl_.reset();
    refused_.reset();
    active_ = false;
    wantRead_ = false;
    end_ = End::None;
    endError_ = 0;
    endText_.clear();
}

// ---- Handshake and trust

void TIdIOHandlerTLS::StartTLS(const std::string& peerName, int32_t timeLimit, const TIdIOHandlerTLS* resumeFrom)
{
    if (!IsOpen())
        throw EIdClosedSocket();
    NewSession(peerName);
    if (resumeFrom && resumeFrom->newestSession_ && SSL_SESSION_is_resumable(resumeFrom->newestSession_.get())) {
        // A copy: OpenSSL marks a session spent when a connection using it ends without
        // close_notify, and one data connection that ends so must not spoil it for the next.
        const TOpenSslPtr<SSL_SESSION, SSL_SESSION_free> copy(SSL_SESSION_dup(resumeFrom->newestSession_.get()));
        if (copy)
            SSL_set_session(ssl_.get(), copy.get());
    }
    Handshake(timeLimit);
    active_ = true;
}

void TIdIOHandlerTLS::NewSession(const std::string& peerName)
{
    // Records go out as whole sends of 16 KiB: Nagle's algorithm would hold back the tail of each
    // burst until the peer's delayed acknowledgement.
    const int32_t on = 1;
    SocketBinding()->SetOption(Id_IPPROTO_TCP, Id_TCP_NODELAY, &on, sizeof on);

    ssl_.reset(SSL_new(context_.get()));
    if (!ssl_)
        throw EIdTLSError(Format(RSText::TLSFailed, ReasonText(ERR_get_error())));
    SSL* ssl = ssl_.get();
    SSL_set_app_data(ssl, this);
    transport_->socket = SocketBinding();
    BIO* bio = BIO_new(SocketBioMethod());
    BIO_set_data(bio, transport_.get());
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);

    SSL_set_verify(ssl, SSL_VERIFY_PEER, &VerifyPeer);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (GlobalStack->IsDottedAddress(peerName) && X509_VERIFY_PARAM_set1_ip_asc(param, peerName.c_str()) == 1) {
        // An address is checked against the certificate's addresses and sent as no server name.
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(ssl, peerName.c_str());
        SSL_set_tlsext_host_name(ssl, peerName.c_str());
    }
    SSL_set_connect_state(ssl);
}

void TIdIOHandlerTLS::Handshake(int32_t timeLimit)
{
    const TIdDeadline deadline(timeLimit);
    for (;;) {
        ClearErrors();
        const int result = SSL_connect(ssl_.get());
        if (result == 1)
            return;
        const Step step = Classify(result);
        if (step == Step::Ended)
            ThrowHandshakeFailure();
        if (!WaitFor(step, deadline.Left())) {
            // A server that took AUTH TLS but speaks no TLS ends here, within the read limit.
            end_ = End::TLSError;
            if (step == Step::WantWrite)
                throw EIdWriteTimeout();
            throw EIdReadTimeout();
        }
    }
}

void TIdIOHandlerTLS::ThrowHandshakeFailure()
{
    if (refused_)
        throw EIdTLSCertificateError(*refused_);
    switch (end_) {
    case End::SocketError:
        GlobalStack->ThrowSocketError(endError_);
    case End::CloseNotify:
    case End::Truncated:
        throw EIdTLSError(Format(RSText::TLSHandshakeFailed, RSText::TLSPeerClosedInHandshake));
    default:
        throw EIdTLSError(Format(RSText::TLSHandshakeFailed, endText_));
    }
}

int TIdIOHandlerTLS::VerifyPeer(int preverified, X509_STORE_CTX* store)
{
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TIdIOHandlerTLS* handler = static_cast<TIdIOHandlerTLS*>(SSL_get_app_data(ssl));
    // The server's own certificate, whatever link of the chain is being looked at.
    X509* certificate = X509_STORE_CTX_get0_cert(store);
    if (!handler->pin_.empty()) {
        // A pin trusts exactly its certificate: issuer, name and dates do not count.
        if (CertificateFingerprint(certificate) == handler->pin_)
            return 1;
        handler->refused_ = DescribePinMismatch(certificate, handler->pin_);
        return 0;
    }
    if (preverified)
        return 1;
    if (!handler->trustedOnce_.empty() && CertificateFingerprint(certificate) == handler->trustedOnce_)
        return 1;
    // Refused at the first problem: the handshake ends with an alert, before anything is sent.
    handler->refused_ = DescribeCertificate(certificate, X509_STORE_CTX_get_error(store));
    return 0;
}

int TIdIOHandlerTLS::KeepNewSession(SSL* ssl, SSL_SESSION* session)
{
    TIdIOHandlerTLS* handler = static_cast<TIdIOHandlerTLS*>(SSL_get_app_data(ssl));
    if (!handler)
        return 0;
    handler->newestSession_.reset(session);
    return 1;  // the reference is ours now
}

std::string TIdIOHandlerTLS::Version() const
{
    return active_ ? SSL_get_version(ssl_.get()) : std::string();
}

std::string TIdIOHandlerTLS::Cipher() const
{
    const char* name = active_ ? SSL_get_cipher_name(ssl_.get()) : nullptr;
    return name ? name : std::string();
}

bool TIdIOHandlerTLS::SessionReused() const
{
    return active_ && SSL_session_reused(ssl_.get()) == 1;
}

// ---- Results and waits

void TIdIOHandlerTLS::ClearErrors()
{
    ERR_clear_error();
    transport_->socketError = 0;
    transport_->peerClosed = false;
}

TIdIOHandlerTLS::Step TIdIOHandlerTLS::Classify(int result)
{
    const int error = SSL_get_error(ssl_.get(), result);
    if (error == SSL_ERROR_WANT_READ)
        return Step::WantRead;
    if (error == SSL_ERROR_WANT_WRITE)
        return Step::WantWrite;
    const unsigned long code = ERR_peek_error();
    if (error == SSL_ERROR_ZERO_RETURN) {
        end_ = End::CloseNotify;
    } else if (transport_->socketError != 0) {
        end_ = End::SocketError;
        endError_ = transport_->socketError;
    } else if (transport_->peerClosed &&
               (code == 0 || ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
        end_ = End::Truncated;  // a bare close, without close_notify
    } else {
        end_ = End::TLSError;
        endText_ = ReasonText(code);
    }
    ERR_clear_error();
    return Step::Ended;
}

bool TIdIOHandlerTLS::WaitFor(Step step, int32_t timeLimit)
{
    return step == Step::WantWrite ? SocketBinding()->WaitWritable(timeLimit)
                                   : SocketBinding()->WaitReadable(timeLimit);
}

int32_t TIdIOHandlerTLS::ReportEnd()
{
    switch (end_) {
    case End::SocketError:
        GlobalStack->SockSetLastError(endError_);
        return Id_SOCKET_ERROR;
    case End::TLSError:
        throw EIdTLSError(Format(RSText::TLSFailed, endText_));
    default:
        return 0;  // the peer's close, with or without close_notify
    }
}

// ---- Reading

bool TIdIOHandlerTLS::WaitReadable(int32_t timeLimit)
{
    if (!active_)
        return TIdIOHandlerSocket::WaitReadable(timeLimit);
    if (!IsOpen())
        throw EIdConnClosedGracefully();
    // Readable means a whole record's bytes (or the end) are at hand: a peer that stops in the
    // middle of a record is a wait that runs out, never a receive that blocks.
    const TIdDeadline deadline(timeLimit);
    for (;;) {
        if (end_ != End::None || SSL_pending(ssl_.get()) > 0)
            return true;
        char byte = 0;
        ClearErrors();
        const int result = SSL_peek(ssl_.get(), &byte, 1);
        if (result > 0)
            return true;
        const Step step = Classify(result);
        if (step == Step::Ended)
            return true;  // the receive reports it
        if (!WaitFor(step, deadline.Left()))
            return false;
    }
}

int32_t TIdIOHandlerTLS::ReceiveBytes(void* buffer, int32_t length)
{
    if (!active_)
        return TIdIOHandlerSocket::ReceiveBytes(buffer, length);
    if (!IsOpen())
        throw EIdClosedSocket();
    return Read(static_cast<char*>(buffer), length, true);
}

int32_t TIdIOHandlerTLS::ReceiveBytesNoWait(void* buffer, int32_t length)
{
    if (!active_)
        return TIdIOHandlerSocket::ReceiveBytesNoWait(buffer, length);
    if (!IsOpen())
        throw EIdClosedSocket();
    return Read(static_cast<char*>(buffer), length, false);
}

int32_t TIdIOHandlerTLS::Read(char* buffer, int32_t length, bool wait)
{
    int32_t done = 0;
    while (done < length && end_ == End::None) {
        ClearErrors();
        const int result = SSL_read(ssl_.get(), buffer + done, length - done);
        if (result > 0) {
            done += result;
            continue;
        }
        const Step step = Classify(result);
        if (step == Step::Ended || done > 0)
            break;
        if (!wait) {
            GlobalStack->SockSetLastError(Id_WSAEWOULDBLOCK);
            return Id_SOCKET_ERROR;
        }
        WaitFor(step, TimeLimitInfinite);
    }
    // What arrived before an end goes up first; the end is reported by the next receive.
    return done > 0 ? done : ReportEnd();
}

// ---- Writing

int32_t TIdIOHandlerTLS::SendBytes(const void* buffer, int32_t length)
{
    if (!active_)
        return TIdIOHandlerSocket::SendBytes(buffer, length);
    if (!IsOpen())
        throw EIdClosedSocket();
    return Write(buffer, length, true);
}

int32_t TIdIOHandlerTLS::SendBytesNoWait(const void* buffer, int32_t length)
{
    if (!active_)
        return TIdIOHandlerSocket::SendBytesNoWait(buffer, length);
    if (!IsOpen())
        throw EIdClosedSocket();
    return Write(buffer, length, false);
}

bool TIdIOHandlerTLS::WaitWritable(int32_t timeLimit)
{
    if (!active_ || !wantRead_)
        return TIdIOHandlerSocket::WaitWritable(timeLimit);
    return TIdIOHandlerSocket::WaitReadable(timeLimit);
}

int32_t TIdIOHandlerTLS::Write(const void* buffer, int32_t length, bool wait)
{
    // A failed send is retried by the caller with the same bytes, as OpenSSL requires.
    for (;;) {
        if (end_ == End::SocketError || end_ == End::TLSError)
            return ReportEnd();
        ClearErrors();
        const int result = SSL_write(ssl_.get(), buffer, length);
        if (result > 0) {
            wantRead_ = false;
            return result;
        }
        const Step step = Classify(result);
        if (step == Step::Ended)
            return ReportEnd();
        wantRead_ = step == Step::WantRead;
        if (!wait) {
            GlobalStack->SockSetLastError(Id_WSAEWOULDBLOCK);
            return Id_SOCKET_ERROR;
        }
        WaitFor(step, TimeLimitInfinite);
    }
}

// ---- The end

void TIdIOHandlerTLS::ShutdownTLS(int32_t timeLimit, bool awaitPeer)
{
    // After a failure or a bare close OpenSSL may not send anything more.
    if (!active_ || !IsOpen() || (end_ != End::None && end_ != End::CloseNotify))
        return;
    const TIdDeadline deadline(timeLimit);
    if (SendCloseNotify(deadline) && awaitPeer)
        AwaitPeerEnd(deadline.Left());
}

void TIdIOHandlerTLS::FinishSending(int32_t timeLimit)
{
    if (!active_) {
        TIdIOHandlerSocket::FinishSending(timeLimit);
        return;
    }
    if (!IsOpen())
        throw EIdClosedSocket();
    ThrowIfFailed();
    const TIdDeadline deadline(timeLimit);
    // After a bare close OpenSSL may not send anything more; the socket still tells whether the
    // peer took every byte.
    if (end_ != End::Truncated) {
        if (!SendCloseNotify(deadline)) {
            ThrowIfFailed();
            throw EIdWriteTimeout();
        }
        if (!AwaitPeerEnd(deadline.Left()))
            throw EIdReadTimeout();
        // The peer's end may come as a bare close: its system still acknowledged what it read.
        ThrowIfFailed();
    }
    CheckPeerTookAll();
}

bool TIdIOHandlerTLS::SendCloseNotify(const TIdDeadline& deadline)
{
    for (;;) {
        ClearErrors();
        const int result = SSL_shutdown(ssl_.get());
        if (result >= 0)
            break;
        const Step step = Classify(result);
        if (step == Step::Ended || !WaitFor(step, deadline.Left()))
            return false;
    }
    ERR_clear_error();
    // Nothing more goes out: a peer that waits for the end of the stream sees it now.
    GlobalStack->SockShutdown(SocketBinding()->OsSocket(), Id_SD_Send);
    return true;
}

bool TIdIOHandlerTLS::AwaitPeerEnd(int32_t timeLimit)
{
    // Bytes left unread at the close would turn it into a reset, which a peer may take for a
    // broken stream, losing what it had not read yet.
    const TIdDeadline deadline(timeLimit);
    char scratch[16384];
    bool ended = true;
    while (end_ == End::None) {
        ClearErrors();
        const int result = SSL_read(ssl_.get(), scratch, sizeof scratch);
        if (result > 0)
            continue;
        const Step step = Classify(result);
        if (step == Step::Ended)
            break;
        if (!WaitFor(step, deadline.Left())) {
            ended = false;
            break;
        }
    }
    ERR_clear_error();
    return ended;
}

void TIdIOHandlerTLS::ThrowIfFailed() const
{
    if (end_ == End::SocketError)
        GlobalStack->ThrowSocketError(endError_);
    if (end_ == End::TLSError)
        throw EIdTLSError(Format(RSText::TLSFailed, endText_));
}
