#pragma once

// A TCP connection that connects out to a host and port.

#include "connection/IdTCPConnection.h"

#include <cstdint>
#include <string>

class TIdTCPClient : public TIdTCPConnection {
public:
    TIdTCPClient();

    const std::string& BoundIP() const { return boundIP_; }
    void SetBoundIP(const std::string& value) { boundIP_ = value; }
    int32_t BoundPort() const { return boundPort_; }
    void SetBoundPort(int32_t value) { boundPort_ = value; }
    int32_t PortRangeLow() const { return portRangeLow_; }
    int32_t PortRangeHigh() const { return portRangeHigh_; }
    const std::string& Host() const { return host_; }
    virtual void SetHost(const std::string& value) { host_ = value; }
    int32_t Port() const { return port_; }
    virtual void SetPort(int32_t value) { port_ = value; }
    const std::string& Username() const { return username_; }
    void SetUsername(const std::string& value) { username_ = value; }
    const std::string& Password() const { return password_; }
    void SetPassword(const std::string& value) { password_ = value; }
    TNotifyEvent OnConnected;

    virtual void NotifyConnected();
    // Opens the TCP connection (making an I/O handler when there is none, reusing a closed one),
    // raising "Connected." and OnConnected at the end. Throws EIdAlreadyConnected while open;
    // any failure of a step drops the link and propagates unchanged.
    virtual void Connect(int32_t timeLimit = TimeLimitDefault);
    // Connects, reads everything until the peer closes, disconnects.
    virtual std::string ConnectAndReadAll();

private:
    std::string boundIP_;
    int32_t boundPort_ = 0;
    int32_t portRangeHigh_ = 0;
    int32_t portRangeLow_ = 0;
    std::string host_;
    std::string password_;
    int32_t port_ = 0;
    std::string username_;
};
