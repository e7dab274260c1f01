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

#include <openssl/types.h>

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

    // The server's handshake; false (with Failure()) when the client aborted it or it failed.
    bool Accept();
    // The session was resumed from an earlier connection, not negotiated afresh.
    bool Reused() const;
    std::string Version() const;
    const std::string& Failure() const { return failure_; }

    // Each throws std::runtime_error when the stream fails or the limit runs out.
    void Write(const std::string& bytes);
    // Through the next LF, which it includes; what came when the client closes first.
    std::string ReadLine();
    // `count` bytes; fewer when the client ends first.
    std::string ReadBytes(size_t count);
    // Everything until the client's end; CleanEnd() then tells whether it came with close_notify.
    std::string ReadUntilClosed();
    bool CleanEnd() const { return cleanEnd_; }
    // Sends close_notify.
    void Shutdown();

private:
    // One read of at most `length` bytes; 0 at the client's end.
    size_t ReadSome(char* buffer, size_t length);

    SSL* ssl_ = nullptr;
    std::string failure_;
    bool cleanEnd_ = false;
};
