#pragma once

// Real TCP sockets on 127.0.0.1 for tests, made with plain system calls so that they do not
// depend on the socket stack under test.

#include <string>

// A descriptor that is closed when the holder goes.
class ScopedFd {
public:
    ScopedFd() = default;
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd() { Reset(); }
    ScopedFd(ScopedFd&& other) noexcept : fd_(other.Release()) {}
    ScopedFd& operator=(ScopedFd&& other) noexcept;
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;

    int Get() const { return fd_; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// A TCP socket bound to 127.0.0.1 on a free port; listening unless asked not to, in which case
// every connection to its port is refused while it lives.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listen = true);
    int Fd() const { return socket_.Get(); }
    int Port() const { return port_; }
    // Waits for the next connection; throws std::runtime_error on failure.
    ScopedFd Accept();

private:
    ScopedFd socket_;
    int port_ = 0;
};

// Both ends of one connected TCP connection over loopback.
struct LoopbackPair {
    LoopbackPair();
    ScopedFd client;
    ScopedFd server;
};

// A plain blocking connect to 127.0.0.1:port; throws std::runtime_error on failure.
ScopedFd ConnectLoopback(int port);
// Writes every byte; throws std::runtime_error on failure.
void SendAll(int fd, const std::string& bytes);
