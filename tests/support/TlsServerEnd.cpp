/*
 * Runs the server side of a TLS connection over a blocking socket and turns OpenSSL's results into
 * returned bytes, an end of stream or an exception. After construction Accept must succeed before
 * data is read or written; the reading methods all go through ReadSome, which alone decides what
 * counts as the client's end. Session origins travel inside tickets: TagTicket stores the issuing
 * connection's origin, and UseTicket copies it into the object serving the resumed connection.
 * Both callbacks find their object through the SSL's app data.
 */
#include "support/TlsServerEnd.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstring>
#include <csignal>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>

namespace {

// Describes the newest entry of the error queue. Callers clear the queue before their SSL call, so
// the entry belongs to that call and not to an earlier one.
std::string OpenSslFailure(const char* what, SSL* ssl, int result)
{
    char text[256] = "";
    ERR_error_string_n(ERR_peek_last_error(), text, sizeof text);
    ERR_clear_error();
    return std::string(what) + " failed (SSL error " + std::to_string(SSL_get_error(ssl, result)) + "): " + text;
}

}  // namespace

// OpenSSL's ticket callbacks, with the TlsServerEnd as the connection's app data.
int TlsServerEnd::TagTicket(SSL* ssl, void*)
{
    // Null when the SSL was not made by this class; the ticket is then issued without an origin.
    const TlsServerEnd* end = static_cast<const TlsServerEnd*>(SSL_get_app_data(ssl));
    if (end && end->origin_)
        SSL_SESSION_set1_ticket_appdata(SSL_get_session(ssl), end->origin_, std::strlen(end->origin_));
    // 1 lets the handshake go on; 0 would abort it.
    return 1;
}

SSL_TICKET_RETURN TlsServerEnd::UseTicket(SSL* ssl, SSL_SESSION* session, const unsigned char*, size_t,
                                          SSL_TICKET_STATUS status, void*)
{
    // A missing ticket, or one that this context cannot decrypt, leads to a full handshake and a
    // new ticket. Other failures abort the connection.
    if (status != SSL_TICKET_SUCCESS && status != SSL_TICKET_SUCCESS_RENEW)
        return status == SSL_TICKET_EMPTY || status == SSL_TICKET_NO_DECRYPT ? SSL_TICKET_RETURN_IGNORE_RENEW
                                                                              : SSL_TICKET_RETURN_ABORT;
    // Read now: the tickets this connection issues later carry its own origin.
    TlsServerEnd* end = static_cast<TlsServerEnd*>(SSL_get_app_data(ssl));
    void* data = nullptr;
    size_t length = 0;
    // The data belongs to the session and is not NUL-terminated, so it is copied by length.
    if (end && SSL_SESSION_get0_ticket_appdata(session, &data, &length) == 1 && data)
        end->resumedFrom_.assign(static_cast<const char*>(data), length);
    return status == SSL_TICKET_SUCCESS ? SSL_TICKET_RETURN_USE : SSL_TICKET_RETURN_USE_RENEW;
}

void TlsServerEnd::TagSessions(SSL_CTX* context)
{
    SSL_CTX_set_session_ticket_cb(context, TagTicket, UseTicket, nullptr);
}

void TlsServerEnd::SetOrigin(const char* origin)
{
    // Only the pointer is kept. Set it before Accept, since tickets can be issued during the
    // handshake.
    origin_ = origin;
}

std::string TlsServerEnd::ResumedFrom() const
{
    // UseTicket records the origin before the handshake is settled, so the text counts only if the
    // session was really resumed.
    return Reused() ? resumedFrom_ : std::string();
}

TlsServerEnd::TlsServerEnd(SSL_CTX* context, int fd) : ssl_(SSL_new(context))
{
    if (!ssl_)
        throw std::runtime_error("SSL_new failed");
    // OpenSSL writes with plain write(): a client that already closed must fail the write, not end
    // the test program. Only this (the peer's) thread is spared the signal.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask belongs to the calling thread, so construct the object on the thread that will
    // write.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // The descriptor blocks; its own time limits keep every call bounded.
    timeval limit {static_cast<time_t>(Limit.count() / 1000), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL_set_fd(ssl_, fd);
    // The ticket callbacks read this pointer during the handshake, so it must be in place before
    // Accept.
    SSL_set_app_data(ssl_, this);
}

TlsServerEnd::~TlsServerEnd()
{
    SSL_free(ssl_);
}

bool TlsServerEnd::Accept()
{
    // SSL_get_error also looks at the thread's error queue; a stale entry there would distort the
    // result.
    ERR_clear_error();
    const int result = SSL_accept(ssl_);
    if (result == 1)
        return true;
    failure_ = OpenSslFailure("SSL_accept", ssl_, result);
    return false;
}

bool TlsServerEnd::Reused() const
{
    return SSL_session_reused(ssl_) == 1;
}

std::string TlsServerEnd::Version() const
{
    return SSL_get_version(ssl_);
}

void TlsServerEnd::Write(const std::string& bytes)
{
    // Loops until all bytes are taken, advancing by what each call accepted; an empty string sends
    // nothing.
    size_t done = 0;
    while (done < bytes.size()) {
        ERR_clear_error();
        size_t written = 0;
        const int result = SSL_write_ex(ssl_, bytes.data() + done, bytes.size() - done, &written);
        if (result != 1)
            throw std::runtime_error(OpenSslFailure("SSL_write", ssl_, result));
        done += written;
    }
}

size_t TlsServerEnd::ReadSome(char* buffer, size_t length)
{
    ERR_clear_error();
    size_t count = 0;
    const int result = SSL_read_ex(ssl_, buffer, length, &count);
    if (result == 1)
        return count;
    const int error = SSL_get_error(ssl_, result);
    // The client sent close_notify, the only ending that sets cleanEnd_.
    if (error == SSL_ERROR_ZERO_RETURN) {
        cleanEnd_ = true;
        return 0;
    }
    // Depending on its version, OpenSSL reports an end without close_notify as a system error with
    // an empty queue or as an unexpected-EOF error. An expired socket time limit matches neither
    // and throws.
    const unsigned long code = ERR_peek_error();
    if ((error == SSL_ERROR_SYSCALL && code == 0) ||
        (error == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
        ERR_clear_error();
        return 0;  // a bare close
    }
    throw std::runtime_error(OpenSslFailure("SSL_read", ssl_, result));
}

std::string TlsServerEnd::ReadLine()
{
    std::string line;
    char c = 0;
    // Reading single bytes leaves what follows the LF in the stream for the next read.
    while (ReadSome(&c, 1) == 1) {
        line += c;
        if (c == '\n')
            break;
    }
    return line;
}

std::string TlsServerEnd::ReadAvailable()
{
    char block[16384];
    std::string bytes(block, ReadSome(block, sizeof block));
    // SSL_pending counts bytes already decrypted, so these further reads do not wait for the
    // network.
    while (!bytes.empty() && SSL_pending(ssl_) > 0)
        bytes.append(block, ReadSome(block, sizeof block));
    return bytes;
}

std::string TlsServerEnd::ReadBytes(size_t count)
{
    std::string bytes(count, '\0');
    size_t done = 0;
    for (size_t n = 0; done < count && (n = ReadSome(bytes.data() + done, count - done)) > 0;)
        done += n;
    // Cuts off the zero bytes that were not filled when the client ended early.
    bytes.resize(done);
    return bytes;
}

std::string TlsServerEnd::ReadUntilClosed()
{
    std::string bytes;
    char block[16384];
    for (size_t count = 0; (count = ReadSome(block, sizeof block)) > 0;)
        bytes.append(block, count);
    return bytes;
}

void TlsServerEnd::Shutdown()
{
    ERR_clear_error();
    const int result = SSL_shutdown(ssl_);
    // 0 is also success: close_notify is sent, but the client's has not arrived, and this does not
    // wait for it.
    if (result < 0)
        throw std::runtime_error(OpenSslFailure("SSL_shutdown", ssl_, result));
}
