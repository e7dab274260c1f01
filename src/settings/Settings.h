#pragma once

// The settings file "ConfigFTP.ini": every value is read or written with its own open and close.

#include <string>

// The value of `key` in `section`, empty when the file or the key is missing. Never fails.
std::string ReadSetting(const std::string& path, const std::string& section, const std::string& key);

// Writes one value and flushes it to disk. The file is replaced whole, so a failed write leaves it as
// it was; an existing file keeps its mode and owner, a symbolic link stays and its target is written,
// and a new file is created readable by the user only. Throws EIniFileError "Unable to write to %s"
// when the write is refused, also when the file itself may not be written (a read-only file).
void WriteSetting(const std::string& path, const std::string& section, const std::string& key,
                  const std::string& value);

// Where the settings file lives: beside the running executable, unless no file is there and that
// folder cannot be written, when the per-user configuration folder (created if needed) is used.
std::string SettingsFilePath();
// The same choice for a given executable folder (ending in "/") and configuration folder.
std::string ChooseSettingsPath(const std::string& executableFolder, const std::string& configFolder);

inline constexpr const char* SettingsFileName = "ConfigFTP.ini";
