#pragma once

// The socket stack on POSIX sockets. Every failing call records the calling thread's error as a
// Windows Sockets number, so that CheckCallResult and the fixed texts work unchanged.

#include "stack/IdStack.h"
#include "stack/IdStackErrors.h"

#include <string>
#include <vector>

class TIdStackPosix : public TIdStack {
public:
    // Starts the socket layer once per process; throws EIdStackInitializationFailed when the
    // system offers no IPv4 stream sockets.
    TIdStackPosix();

    void FillLocalAddresses() override;
    TIdStackSocketHandle SockAccept(TIdStackSocketHandle listening, std::string& address, int32_t& port) override;
    int32_t SockBind(TIdStackSocketHandle socket, int32_t family, const std::string& address, int32_t port) override;
    int32_t SockClose(TIdStackSocketHandle socket) override;
    int32_t SockConnect(TIdStackSocketHandle socket, int32_t family, const std::string& address, int32_t port) override;
    int32_t SockConnectCancellable(TIdStackSocketHandle socket, int32_t family, const std::string& address,
                                   int32_t port, int cancel) override;
    std::string SockHostByName(const std::string& host) override;
    std::string SockHostName() override;
    std::string SockHostByAddress(const std::string& address) override;
    int32_t SockServiceByName(const std::string& service) override;
    TStringList SockServicesByPort(int32_t port) override;
    uint16_t SockHostToNet16(uint16_t value) override;
    int32_t SockListen(TIdStackSocketHandle socket, int32_t backlog) override;
    uint16_t SockNetToHost16(uint16_t value) override;
    uint32_t SockHostToNet32(uint32_t value) override;
    uint32_t SockNetToHost32(uint32_t value) override;
    int32_t SockReceive(TIdStackSocketHandle socket, void* buffer, int32_t length, int32_t flags) override;
    int32_t SockReceiveNoWait(TIdStackSocketHandle socket, void* buffer, int32_t length) override;
    int32_t SockReceiveFrom(TIdStackSocketHandle socket, void* buffer, int32_t length, int32_t flags,
                            std::string& address, int32_t& port) override;
    int32_t SockSelect(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                       int32_t timeLimit) override;
    int32_t SockSend(TIdStackSocketHandle socket, const void* buffer, int32_t length, int32_t flags) override;
    int32_t SockSendNoWait(TIdStackSocketHandle socket, const void* buffer, int32_t length) override;
    int32_t SockSendTo(TIdStackSocketHandle socket, const void* buffer, int32_t length, int32_t flags,
                       const std::string& address, int32_t port) override;
    int32_t SockSendFileNoWait(TIdStackSocketHandle socket, int file, int64_t offset, int32_t length) override;
    int32_t SockReceiveToPipeNoWait(TIdStackSocketHandle socket, int pipe, int32_t length) override;
    int32_t SockSetOption(TIdStackSocketHandle socket, int32_t level, int32_t option, const void* value,
                          int32_t length) override;
    TIdStackSocketHandle SockCreate(int32_t family, int32_t type, int32_t protocol) override;
    int32_t SockShutdown(TIdStackSocketHandle socket, int32_t how) override;
    int32_t SockLastError() override;
    void SockSetLastError(int32_t errorNumber) override;
    void SockPeerName(TIdStackSocketHandle socket, int32_t& family, std::string& address, int32_t& port) override;
    void SockLocalName(TIdStackSocketHandle socket, int32_t& family, std::string& address, int32_t& port) override;
    int32_t SockGetOption(TIdStackSocketHandle socket, int32_t level, int32_t option, void* value,
                          int32_t& length) override;
    int32_t SockPendingError(TIdStackSocketHandle socket) override;
    int32_t SockUnacknowledged(TIdStackSocketHandle socket) override;

protected:
    std::string ErrorTextOf(int32_t errorNumber) override;  // adds 11001 in front of the table

private:
    // Every IPv4 address of a host name, in the system's order; throws EIdSocketError (normally
    // 11001) when there is none.
    std::vector<std::string> LookupAddresses(const std::string& host);
};

// Whether the socket layer was started in this process, and how many times its start ran
// (once at most: a stack made again later skips it).
bool SocketLibraryStarted();
int32_t SocketLibraryStartCount();
