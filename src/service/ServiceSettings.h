#pragma once

// The settings a headless delivery runs on: the window's settings file, read and checked (the
// session works from `file`), and what the service's log says of them.

#include "common/DateTime.h"
#include "delivery/profile/DeliveryProfile.h"
#include "delivery/rules/DeliveryCore.h"
#include "delivery/rules/DeliveryRound.h"
#include "settings/ServerAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TServiceSettings {
    TDeliveryProfile file;      // as the file holds them
    std::string identity;       // the file's own path (SettingsFileIdentity)
    TServerAddress address;     // the server field, parsed
    TDeliveryTarget target;     // whom the journal records for
    TRoundSettings round;       // folder, mask, base date, remote path
    int64_t intervalMs = 60000; // between rounds
    // Said once after reading: what was taken in place of a missing or unusable value.
    std::vector<std::string> warnings;
};

// Reads the file. With the date filter on, the base date is `startDay` (the window's meaning: a
// stored date only switches the filter on, the base is the day the program started).
// `intervalMs`, when given, stands in for tempo_envio. Throws Exception with the reason when the
// file cannot be read, names no server, a bad port or no local folder, or with TLS on a certificado
// that is no fingerprint.
TServiceSettings LoadServiceSettings(const std::string& path, TDateTime startDay,
                                     std::optional<int64_t> intervalMs = std::nullopt);

// One line saying what the service delivers and how.
std::string DescribeServiceSettings(const TServiceSettings& settings);
