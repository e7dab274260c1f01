#pragma once

// The process's one socket stack: thin wrappers over the system's socket calls that return raw
// results, the error path that turns a failed call into EIdSocketError with its fixed text, and
// IPv4 address handling. Error numbers are Windows Sockets numbers (10004 to 10066, 11001) on
// every platform, because every caller's tolerated numbers are given in them.

#include "common/StringList.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

using TIdStackSocketHandle = int32_t;

inline constexpr TIdStackSocketHandle Id_INVALID_SOCKET = -1;
inline constexpr int32_t Id_SOCKET_ERROR = -1;
inline constexpr int32_t Id_PF_INET4 = 2;
inline constexpr int32_t Id_SOCK_STREAM = 1;
inline constexpr int32_t Id_IPPROTO_TCP = 6;
inline constexpr int32_t Id_TCP_NODELAY = 1;
inline constexpr int32_t Id_IPPROTO_IP = 0;
// Linux: a bind to port 0 leaves the port to the connect that follows.
inline constexpr int32_t Id_IP_BIND_ADDRESS_NO_PORT = 24;
inline constexpr int32_t Id_SD_Send = 1;

// Windows Sockets error numbers that callers test for.
inline constexpr int32_t Id_WSAEINTR = 10004;
inline constexpr int32_t Id_WSAEBADF = 10009;
inline constexpr int32_t Id_WSAENOTSOCK = 10038;
inline constexpr int32_t Id_WSAEWOULDBLOCK = 10035;
inline constexpr int32_t Id_WSAEADDRINUSE = 10048;
inline constexpr int32_t Id_WSAECONNABORTED = 10053;
inline constexpr int32_t Id_WSAECONNRESET = 10054;
inline constexpr int32_t Id_WSAENOTCONN = 10057;
inline constexpr int32_t Id_WSAESHUTDOWN = 10058;
inline constexpr int32_t Id_WSAETIMEDOUT = 10060;
inline constexpr int32_t Id_WSAECONNREFUSED = 10061;
inline constexpr int32_t Id_WSAHOST_NOT_FOUND = 11001;

// Sockets for one readiness wait; at most 64, like the system set it stands for.
class TIdSocketList {
public:
    static constexpr int32_t kMaxSockets = 64;

    // Throws EIdStackSetSizeExceeded when 64 sockets are already held.
    void AddSocket(TIdStackSocketHandle socket);
    // Moves the last socket into the removed one's slot; nothing when absent.
    void RemoveSocket(TIdStackSocketHandle socket);
    int32_t SocketCount() const { return count_; }
    // Throws EIdStackSetSizeExceeded outside 0..count-1.
    TIdStackSocketHandle ItemAt(int32_t index) const;
    void Clear() { count_ = 0; }

private:
    int32_t count_ = 0;
    std::array<TIdStackSocketHandle, kMaxSockets> sockets_ {};
};

class TIdStack {
public:
    TIdStack() = default;
    virtual ~TIdStack() = default;
    TIdStack(const TIdStack&) = delete;
    TIdStack& operator=(const TIdStack&) = delete;

    int32_t LastErrorNumber() const { return lastErrorNumber_; }

    // Wrappers: each returns the system call's raw result (-1 on failure) unless it says otherwise.
    virtual void FillLocalAddresses() = 0;        // throws when the host's own name does not resolve
    std::string SockLocalAddress();               // first of SockLocalAddresses
    const TStringList& SockLocalAddresses();      // owned by the stack
    virtual TIdStackSocketHandle SockAccept(TIdStackSocketHandle listening, std::string& address, int32_t& port) = 0;
    virtual int32_t SockBind(TIdStackSocketHandle socket, int32_t family, const std::string& address, int32_t port) = 0;
    virtual int32_t SockClose(TIdStackSocketHandle socket) = 0;
    virtual int32_t SockConnect(TIdStackSocketHandle socket, int32_t family, const std::string& address, int32_t port) = 0;
    // A connect that gives up, failing with 10038 as if its socket had been closed under it, as soon
    // as `cancel` (a descriptor) becomes readable. The socket itself stays open for its owner.
    virtual int32_t SockConnectCancellable(TIdStackSocketHandle socket, int32_t family, const std::string& address,
                                           int32_t port, int cancel) = 0;
    virtual std::string SockHostByName(const std::string& host) = 0;     // throws EIdSocketError
    virtual std::string SockHostName() = 0;
    virtual std::string SockHostByAddress(const std::string& address) = 0;  // throws EIdSocketError
    virtual int32_t SockServiceByName(const std::string& service) = 0;     // throws EIdInvalidServiceName
    virtual TStringList SockServicesByPort(int32_t port) = 0;
    virtual uint16_t SockHostToNet16(uint16_t value) = 0;
    virtual int32_t SockListen(TIdStackSocketHandle socket, int32_t backlog) = 0;
    virtual uint16_t SockNetToHost16(uint16_t value) = 0;
    virtual uint32_t SockHostToNet32(uint32_t value) = 0;
    virtual uint32_t SockNetToHost32(uint32_t value) = 0;
    virtual int32_t SockReceive(TIdStackSocketHandle socket, void* buffer, int32_t length, int32_t flags) = 0;
    // A receive that takes what has arrived and fails with 10035 when nothing has.
    virtual int32_t SockReceiveNoWait(TIdStackSocketHandle socket, void* buffer, int32_t length) = 0;
    virtual int32_t SockReceiveFrom(TIdStackSocketHandle socket, void* buffer, int32_t length, int32_t flags,
                                    std::string& address, int32_t& port) = 0;
    // Waits until a socket of a list is ready or the limit runs out (-2: no limit; 0: test only).
    // Leaves in each list only its ready sockets; returns their number, 0 on time-out, -1 on failure.
    virtual int32_t SockSelect(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                               int32_t timeLimit) = 0;
    virtual int32_t SockSend(TIdStackSocketHandle socket, const void* buffer, int32_t length, int32_t flags) = 0;
    // A send that takes what fits now and fails with 10035 when nothing fits.
    virtual int32_t SockSendNoWait(TIdStackSocketHandle socket, const void* buffer, int32_t length) = 0;
    virtual int32_t SockSendTo(TIdStackSocketHandle socket, const void* buffer, int32_t length, int32_t flags,
                               const std::string& address, int32_t port) = 0;
    // Sends up to `length` bytes of an open file from `offset` straight out of the system's file
    // cache (the file's own position does not move): only what fits now, failing with 10035 when
    // nothing fits; 0 when the file holds no byte at `offset`. A closed peer never raises SIGPIPE.
    virtual int32_t SockSendFileNoWait(TIdStackSocketHandle socket, int file, int64_t offset, int32_t length) = 0;
    // Moves up to `length` bytes that have already arrived on the socket into a pipe (splice), not
    // through user memory: only what has arrived, failing with 10035 when nothing has; 0 when
    // the peer closed.
    virtual int32_t SockReceiveToPipeNoWait(TIdStackSocketHandle socket, int pipe, int32_t length) = 0;
    virtual int32_t SockSetOption(TIdStackSocketHandle socket, int32_t level, int32_t option, const void* value,
                                  int32_t length) = 0;
    virtual TIdStackSocketHandle SockCreate(int32_t family, int32_t type, int32_t protocol) = 0;
    virtual int32_t SockShutdown(TIdStackSocketHandle socket, int32_t how) = 0;
    virtual std::string ErrorText(int32_t errorNumber);  // "Socket Error # %d\r\n%s"
    virtual int32_t SockLastError() = 0;                  // of the calling thread
    // For a transport that fails without a socket call of its own (TLS that needs more of a record
    // reports 10035, as a socket would).
    virtual void SockSetLastError(int32_t errorNumber) = 0;
    virtual void SockPeerName(TIdStackSocketHandle socket, int32_t& family, std::string& address, int32_t& port) = 0;
    virtual void SockLocalName(TIdStackSocketHandle socket, int32_t& family, std::string& address, int32_t& port) = 0;
    virtual int32_t SockGetOption(TIdStackSocketHandle socket, int32_t level, int32_t option, void* value,
                                  int32_t& length) = 0;
    // The failure a stream socket holds for its next call (a reset that came in), taken from it: a
    // Windows Sockets number, 0 when none; -1 when it cannot be read, with the last error set.
    virtual int32_t SockPendingError(TIdStackSocketHandle socket) = 0;
    // How many bytes sent on a stream socket the peer has not acknowledged yet, a FIN counting as
    // one; -1 when it cannot be read, with the last error set.
    virtual int32_t SockUnacknowledged(TIdStackSocketHandle socket) = 0;
    virtual std::string FormatDottedAddress(const std::array<uint8_t, 4>& bytes);
    // Throws EConvertError for a part that is not an integer; keeps each part's low 8 bits.
    virtual void ParseDottedAddress(const std::string& text, std::array<uint8_t, 4>& bytes);

    // False when the call succeeded (any result but -1); true when it failed with a tolerated
    // number; otherwise throws EIdSocketError for the calling thread's last error.
    bool CheckCallResult(int32_t result, std::initializer_list<int32_t> tolerated = {});
    [[noreturn]] void ThrowSocketError(int32_t errorNumber);
    // An IPv4 socket; throws EIdInvalidSocket.
    TIdStackSocketHandle MakeSocket(int32_t type, int32_t protocol);
    // "localhost" in any case gives 127.0.0.1 and a dotted address passes unchanged, both
    // without a lookup; any other name is looked up.
    std::string HostToAddress(const std::string& host);
    bool IsDottedAddress(const std::string& text);
    // The four bytes as one value whose bytes in memory follow the dotted text (network order).
    uint32_t ParseDottedAddress(const std::string& text);

protected:
    virtual std::string ErrorTextOf(int32_t errorNumber);  // the table's text, empty when absent
    std::unique_ptr<TStringList> localAddressList_;

private:
    int32_t lastErrorNumber_ = 0;
};

// The one stack of the process; made by the first protocol object and freed with the last.
extern std::unique_ptr<TIdStack> GlobalStack;

// Makes a stack of the platform's class (starting the socket layer the first time).
std::unique_ptr<TIdStack> NewStack();
