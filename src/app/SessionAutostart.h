#pragma once

// The autostart entry of one settings file: one entry per settings file, as there is one window
// per settings file, named after the file's identity; an entry written under the name earlier
// versions gave it is found and replaced, never doubled.

#include "app/AutostartEntry.h"

#include <string>

TAutostartEntry SessionAutostart(const std::string& program, const std::string& settingsPath);
