/*
 * Tells a running process from one that has ended, even when its pid has passed to another.
 * Current notes the pid with the start ticks from /proc, and ProcessGone later compares such a
 * stored pair with what kill and ReadStat report. Where the evidence is lacking, the process
 * counts as alive. The host plays no part here, so a caller has to compare it first.
 */
#include "delivery/journal/ProcessIdentity.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

struct TProcessStat {
    char state = 0;          // field 3: R, S, D, Z (ended, not yet reaped), ...
    int64_t startTicks = 0;  // field 22
};

// /proc/PID/stat; false when it cannot be read. The command name in field 2 may hold blanks and
// parentheses, so counting starts after its last ")".
bool ReadStat(int64_t pid, TProcessStat& stat)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return false;
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 3)
            stat.state = field.empty() ? 0 : field[0];
        if (index == 22) {
            stat.startTicks = std::strtoll(field.c_str(), nullptr, 10);
            return true;
        }
    }
    return false;
}

std::string HostName()
{
    char name[256] = {};
    // A name cut to fit may come without its end mark; the last byte, left at zero, supplies it.
    if (::gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

std::string RandomToken()
{
    std::random_device source;
    std::ostringstream token;
    token << std::hex << source() << source() << source() << source();
    return token.str();
}

}  // namespace

TProcessIdentity TProcessIdentity::Current()
{
    const int64_t pid = ::getpid();
    TProcessStat stat;
    // The result may be ignored: on failure startTicks stays 0, which ProcessGone takes as
    // unknown.
    ReadStat(pid, stat);
    return {HostName(), pid, stat.startTicks, RandomToken()};
}

bool ProcessGone(int64_t pid, int64_t startTicks)
{
    if (pid <= 0)
        return true;
    // Signal 0 delivers nothing and only tests the pid. EPERM means that the process exists under
    // another user, so only ESRCH proves it gone.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return true;
    TProcessStat stat;
    if (!ReadStat(pid, stat))
        return false;  // alive as far as kill() tells
    // A zombie keeps its pid and still answers kill, though it will never run again.
    if (stat.state == 'Z' || stat.state == 'X')
        return true;
    // Stored ticks of 500 against 900 now mean a reused pid; stored ticks of 0 prove nothing.
    return startTicks != 0 && stat.startTicks != startTicks;
}

int64_t WallClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
