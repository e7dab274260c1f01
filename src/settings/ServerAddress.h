#pragma once

// The server field holds a host, or a host and a port as "host:port"; a plain host uses the
// protocol's port: 21 for FTP, 22 for SFTP.

#include <cstdint>
#include <string>

struct TServerAddress {
    std::string host;
    int32_t port = 21;
};

// Throws Exception with a message for the operator when the port is not a number from 1 to 65535.
TServerAddress ParseServerAddress(const std::string& text, int32_t defaultPort = 21);

// "host:port", the port always written: how the delivery journal names a server, so that
// "ftp.exemplo.com.br" and "ftp.exemplo.com.br:21" are one server.
std::string ServerAddressText(const TServerAddress& address);
