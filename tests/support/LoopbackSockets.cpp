/*
 * Hands tests plain TCP sockets on loopback, each owned by a move-only holder that closes its
 * descriptor. A listener takes a free port from the kernel, a connect reaches it by that port, and
 * the pair joins both steps. Failed system calls leave as std::runtime_error carrying the errno
 * text.
 */
#include "support/LoopbackSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

ScopedFd& ScopedFd::operator=(ScopedFd&& other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int ScopedFd::Release()
{
    // Leaves -1 behind, so the holder's destructor closes nothing and the caller now owns the
    // descriptor.
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void ScopedFd::Reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

LoopbackPort::LoopbackPort(bool listen) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (socket_.Get() < 0)
        Fail("socket");
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
    sockaddr_in address = LoopbackAddress(0);
    if (::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        Fail("bind");
    if (listen && ::listen(socket_.Get(), 16) < 0)
        Fail("listen");
    socklen_t length = sizeof address;
    if (::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length) < 0)
        Fail("getsockname");
    port_ = ntohs(address.sin_port);
}

ScopedFd LoopbackPort::Accept()
{
    ScopedFd accepted(::accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (accepted.Get() < 0)
        Fail("accept");
    return accepted;
}

LoopbackPair::LoopbackPair()
{
    // Connecting before accepting works on one thread because the kernel completes the connection
    // in the listen queue. The listener closes on return, and the accepted connection lives on.
    LoopbackPort listener;
    client = ConnectLoopback(listener.Port());
    server = listener.Accept();
}

ScopedFd ConnectLoopback(int port)
{
    ScopedFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0)
        Fail("socket");
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        Fail("connect");
    return socket;
}

void SendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error, not a SIGPIPE that would end the
        // test.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("send");
        done += static_cast<size_t>(n);
    }
}
