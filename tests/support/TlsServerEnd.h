#pragma once

// The server's end of TLS on one accepted socket, for scripted peers: a step of a ScriptedPeer
// script (or of a scripted FTP server) makes one on the connection's descriptor. Every call waits
// at most Limit, so a client under test that goes silent fails the step instead of hanging it.
//
//     peer.Add(ScriptedPeer::Script().Do([&](ScriptedPeer::Connection& c) {
//         TlsServerEnd tls(context, c.Fd());
//         if (!tls.Accept()) throw std::runtime_error(tls.Failure());
//         tls.Write(tls.ReadLine());
//     }));

#include <openssl/ssl.h>

#include <chrono>
#include <string>

class TlsServerEnd {
public:
    static constexpr std::chrono::milliseconds Limit {20000};

    // Does not own the descriptor; the SSL object is freed with this.
    TlsServerEnd(SSL_CTX* context, int fd);
    ~TlsServerEnd();
    TlsServerEnd(const TlsServerEnd&) = delete;
    TlsServerEnd& operator=(const TlsServerEnd&) = delete;

    // Makes every session ticket of the context carry the origin of the connection that issued
    // it (see SetOrigin), so that a resumed connection can tell whose session it resumed.
    static void TagSessions(SSL_CTX* context);
    // The origin this connection's tickets carry; a string that outlives the connection.
    void SetOrigin(const char* origin);

    // The server's handshake; false (with Failure()) when the client aborted it or it failed.
    bool Accept();
    // The session was resumed from an earlier connection, not negotiated afresh.
    bool Reused() const;
    // The origin of the connection whose session was resumed; empty when none was.
    std::string ResumedFrom() const;
    std::string Version() const;
    const std::string& Failure() const { return failure_; }

    // Each throws std::runtime_error when the stream fails or the limit runs out.
    void Write(const std::string& bytes);
    // Through the next LF, which it includes; what came when the client closes first.
    std::string ReadLine();
    // What has come: at least one byte (waiting for it), or none at the client's end.
    std::string ReadAvailable();
    // `count` bytes; fewer when the client ends first.
    std::string ReadBytes(size_t count);
    // Everything until the client's end; CleanEnd() then tells whether it came with close_notify.
    std::string ReadUntilClosed();
    bool CleanEnd() const { return cleanEnd_; }
    // Sends close_notify.
    void Shutdown();

private:
    static int TagTicket(SSL* ssl, void*);
    static SSL_TICKET_RETURN UseTicket(SSL* ssl, SSL_SESSION* session, const unsigned char*, size_t,
                                       SSL_TICKET_STATUS status, void*);
    // One read of at most `length` bytes; 0 at the client's end.
    size_t ReadSome(char* buffer, size_t length);

    SSL* ssl_ = nullptr;
    const char* origin_ = nullptr;
    std::string resumedFrom_;
    std::string failure_;
    bool cleanEnd_ = false;
};
