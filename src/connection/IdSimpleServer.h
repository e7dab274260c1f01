#pragma once

// A connection that waits for exactly one incoming connection: the data connection of an
// active-mode FTP transfer, where the server connects to the client.

#include "connection/IdTCPConnection.h"
#include "socket/IdSocketHandle.h"

#include <string>

class TIdSimpleServer : public TIdTCPConnection {
public:
    ~TIdSimpleServer() override;

    // The only address a connection is accepted from; empty (the default) accepts any.
    const std::string& AllowedPeerIP() const { return allowedPeerIP_; }
    void SetAllowedPeerIP(const std::string& value) { allowedPeerIP_ = value; }

    // Binds a listening socket to the address on a port the system chooses.
    void BeginListen(const std::string& boundIP);
    const TIdSocketHandle& Binding() const { return listening_; }
    // Accepts the one connection within the limit (-2: none) and stops listening; into the socket
    // handler set beforehand, or into one of its own. A connection
    // from another address than AllowedPeerIP is closed and the wait goes on. Throws
    // EIdAcceptTimeout when nobody allowed connected in time.
    void Listen(int32_t timeLimit);
    void EndListen();

private:
    TIdSocketHandle listening_;
    std::string allowedPeerIP_;
};
