#pragma once

// How Remessor's programs set up an FTP client, written once: the window, remessor-service and
// remessor-ftp take these values, each changing only what it lets its user choose.

#include "common/IdTLSMode.h"
#include "socket/IdTLSContext.h"

#include <cstdint>

class TIdFTP;

struct TFtpSetup {
    // A server that stops answering, or stalls a transfer, fails within this many milliseconds
    // instead of holding the operation for ever; 0: no limit.
    int32_t readTimeout = 60000;
    // Blocks of 64 KiB rather than the library's 32 KiB: a large file takes half the system calls at
    // both ends, and a server such as vsftpd moves 64 KiB per call.
    int32_t blockSize = 65536;
    // Passive data connections: the client connects out, through the firewalls of most offices.
    bool passive = true;
    TIdTLSMode tlsMode = tmOff;
    // The authorities, the pinned certificate and the one trusted once, for the next connect.
    TIdTLSTrust trust;
};

// Gives the client the set-up; the account (host, port, user, password) is the caller's.
void SetUpFtpClient(TIdFTP& ftp, const TFtpSetup& setup);
