#include "service/ServiceArguments.h"

#include <charconv>

const char* const ServiceUsage =
    "usage: remessor-service [-c SETTINGS_FILE] [--once] [-v] [--interval-ms MS]\n"
    "\n"
    "Delivers the files of the window's settings (ConfigFTP.ini) without a window: a round at start,\n"
    "then one every tempo_envio minutes, until SIGTERM or SIGINT; SIGHUP reads the settings again.\n"
    "Logs one line per event on standard error.\n"
    "\n"
    "  -c SETTINGS_FILE  the settings file (default: where the window keeps it)\n"
    "  --once            one round, then exit: 0 every qualifying file delivered (or none),\n"
    "                    1 some file or the connection failed, 2 bad usage or unreadable settings\n"
    "  -v                also the connection's status texts\n"
    "  --interval-ms MS  for tests and scripts: MS milliseconds between rounds instead of tempo_envio\n"
    "  -h, --help        this text\n";

namespace {

bool ReadMilliseconds(const std::string& text, int64_t& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && value > 0;
}

}  // namespace

bool ParseServiceArguments(const std::vector<std::string>& arguments, TServiceArguments& parsed)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (flag == "--once") {
            parsed.once = true;
        } else if (flag == "-v") {
            parsed.verbose = true;
        } else if (flag == "-h" || flag == "--help") {
            parsed.help = true;
        } else if (flag == "-c" && hasValue && !arguments[i + 1].empty()) {
            parsed.settingsPath = arguments[++i];
        } else if (flag == "--interval-ms" && hasValue) {
            int64_t milliseconds = 0;
            if (!ReadMilliseconds(arguments[++i], milliseconds))
                return false;
            parsed.intervalMs = milliseconds;
        } else {
            return false;
        }
    }
    return true;
}
