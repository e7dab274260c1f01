#pragma once

// A connection that waits for exactly one incoming connection: the data connection of an
// active-mode FTP transfer, where the server connects to the client.

#include "connection/IdTCPConnection.h"
#include "socket/IdSocketHandle.h"

#include <string>

class TIdSimpleServer : public TIdTCPConnection {
public:
    ~TIdSimpleServer() override;

    // Binds a listening socket to the address on a port the system chooses.
    void BeginListen(const std::string& boundIP);
    const TIdSocketHandle& Binding() const { return listening_; }
    // Accepts the one connection within the limit (-2: none) and stops listening. Throws
    // EIdAcceptTimeout when nobody connected in time.
    void Listen(int32_t timeLimit);
    void EndListen();

private:
    TIdSocketHandle listening_;
};
