#pragma once

// The command line of remessor-service.

#include "common/DateTime.h"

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
    bool setPassword = false;           // --definir-senha: store the password read from standard input
    // --historico: print the journal's attempts, narrowed by --filtro and --dia, as CSV with --csv.
    bool history = false;
    std::string historyText;
    std::optional<TDateTime> historyDay;
    bool historyCsv = false;
};

// The usage text, for --help and for bad usage.
extern const char* const ServiceUsage;

// The arguments after the program's name; on bad usage, what is wrong ("unknown option --x").
std::optional<std::string> ParseServiceArguments(const std::vector<std::string>& arguments,
                                                 TServiceArguments& parsed);
