#pragma once

// What a program goes on without when it reads its settings, but must not pass over in silence: a
// section header that starts no section, and a password key file that others may read. Each comes
// as one line in Portuguese, for the service's log and the window's log and status bar.

#include <string>
#include <vector>

// The content's broken section headers, one line each, naming the file at `path` they were read from.
std::vector<std::string> SettingsContentWarnings(const std::string& content, const std::string& path);

// The key file at `keyPath` when users other than its owner may read or change it; empty when it is
// the owner's alone or there is none.
std::string KeyFileWarning(const std::string& keyPath);

// Both, for the settings file at `path` (one that cannot be read has none of the first kind) and
// the user's key file.
std::vector<std::string> SettingsWarnings(const std::string& path);
