#pragma once

// The server field holds a host, or a host and a port as "host:port"; a plain host uses port 21.

#include <cstdint>
#include <string>

struct TServerAddress {
    std::string host;
    int32_t port = 21;
};

// Throws Exception with a message for the operator when the port is not a number from 1 to 65535.
TServerAddress ParseServerAddress(const std::string& text);
