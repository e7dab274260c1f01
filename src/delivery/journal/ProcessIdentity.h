#pragma once

// Who holds a claim in the journal, and whether that holder is still alive.

#include <cstdint>
#include <string>

struct TProcessIdentity {
    std::string host;          // the machine's host name
    int64_t pid = 0;
    int64_t startTicks = 0;    // the process's start in clock ticks since boot; 0 when unknown
    std::string token;         // tells two holders in one process apart

    // This process, with a fresh random token.
    static TProcessIdentity Current();
};

// Whether the process named by (pid, startTicks) has ended on this machine: no process has that
// pid, or the one that has it started at another moment (the number was reused).
bool ProcessGone(int64_t pid, int64_t startTicks);

// The wall clock in nanoseconds since 1970.
int64_t WallClockNs();
