#pragma once

// One socket with its local and peer addresses and an optional range of local ports to bind
// from. Every call goes through GlobalStack; receive and send results come back raw (-1 on
// failure) for the caller to test.

#include "stack/IdStack.h"

#include <cstdint>
#include <string>

class TIdSocketHandle {
public:
    TIdSocketHandle();
    virtual ~TIdSocketHandle();
    TIdSocketHandle(const TIdSocketHandle&) = delete;
    TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

    TIdStackSocketHandle OsSocket() const { return osSocket_; }
    bool HasSocket() const { return hasSocket_; }
    const std::string& IP() const { return ip_; }
    void SetIP(const std::string& value) { ip_ = value; }
    int32_t Port() const { return port_; }
    void SetPort(int32_t value) { port_ = value; }
    const std::string& RemoteIP() const { return remoteIP_; }
    int32_t RemotePort() const { return remotePort_; }
    int32_t ClientPortMin() const { return clientPortMin_; }
    void SetClientPortMin(int32_t value) { clientPortMin_ = value; }
    int32_t ClientPortMax() const { return clientPortMax_; }
    void SetClientPortMax(int32_t value) { clientPortMax_ = value; }

    // No socket; with resetLocal also no local address. The port range stays.
    void ClearState(bool resetLocal);
    // Drops any open socket, then opens a new IPv4 one; throws EIdInvalidSocket.
    void OpenSocket(int32_t type, int32_t protocol);
    // Stops sending and closes the socket; nothing without one. Results are not tested.
    virtual void DropSocket();
    // Connects to RemoteIP:RemotePort; on success refreshes both addresses. Raw result.
    virtual int32_t ConnectToPeer(int32_t family);
    // The same, giving up when `cancel` becomes readable (see SockConnectCancellable).
    int32_t ConnectToPeerCancellable(int32_t family, int cancel);
    int32_t ReceiveBytes(void* buffer, int32_t length, int32_t flags);
    int32_t ReceiveBytesNoWait(void* buffer, int32_t length);
    int32_t SendBytes(const void* buffer, int32_t length, int32_t flags);
    int32_t SendBytesNoWait(const void* buffer, int32_t length);
    // Up to `length` bytes of an open file from `offset`, only what fits now (see SockSendFileNoWait).
    int32_t SendFileNoWait(int file, int64_t offset, int32_t length);
    // Up to `length` received bytes into a pipe, only what has arrived (see SockReceiveToPipeNoWait).
    int32_t ReceiveToPipeNoWait(int pipe, int32_t length);
    // setsockopt, tested: throws EIdSocketError.
    void SetOption(int32_t level, int32_t option, const void* value, int32_t length);

    // Binds to IP:Port, or to the highest free port of the client port range. Throws
    // EIdCouldNotBindSocket, EIdInvalidPortRange, EIdCanNotBindPortInRange or EIdSocketError.
    void BindLocal();
    // For a socket that will connect: a bind without a port leaves the port to the connect, which
    // may share a local port among different peers. Where the system cannot, the bind picks one.
    void DeferPortToConnect();
    // False when the address is in use; other failures throw EIdSocketError.
    bool TryBindOnce();
    // Tries every port of the range from the top down.
    bool BindInPortRange();

    void SetRemote(const std::string& address, int32_t port);
    void RefreshLocalAddress();
    void RefreshRemoteAddress();

    // True when bytes or the peer's close can be read within the limit (-2: no limit, 0: test only).
    // A failed wait gives false. Throws EIdConnClosedGracefully without a socket.
    bool WaitReadable(int32_t timeLimit);
    // True when a send can take bytes within the limit; false on time-out or a failed wait.
    bool WaitWritable(int32_t timeLimit);

    void CopyAddresses(const TIdSocketHandle& source);

    // Server side: listen, and accept one connection (false when the accept was interrupted or the
    // listening socket closed).
    void StartListening(int32_t backlog);
    bool AcceptFrom(TIdStackSocketHandle listening);
    int32_t ReceiveDatagram(void* buffer, int32_t length, std::string& address, int32_t& port, int32_t flags);

private:
    bool WaitOnce(int32_t timeLimit, bool forWriting);

    TIdStackSocketHandle osSocket_ = Id_INVALID_SOCKET;
    bool hasSocket_ = false;
    std::string ip_;
    std::string remoteIP_;
    int32_t port_ = 0;
    int32_t remotePort_ = 0;
    int32_t clientPortMin_ = 0;
    int32_t clientPortMax_ = 0;
};
