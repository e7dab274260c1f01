#pragma once

// The command line of remessor-service.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TServiceArguments {
    std::string settingsPath;           // -c: empty, the window's place (SettingsFilePath)
    bool once = false;                  // --once: one round, then the exit status tells
    bool verbose = false;               // -v: the connection's status texts too
    std::optional<int64_t> intervalMs;  // --interval-ms: for tests and scripts, in place of tempo_envio
    bool help = false;                  // -h, --help
};

// The usage text, for --help and for bad usage.
extern const char* const ServiceUsage;

// The arguments after the program's name; false on bad usage.
bool ParseServiceArguments(const std::vector<std::string>& arguments, TServiceArguments& parsed);
