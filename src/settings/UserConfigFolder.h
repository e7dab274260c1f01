#pragma once

#include <string>

// The per-user configuration folder, "remessor" under $XDG_CONFIG_HOME or else ~/.config, without a
// trailing separator. It is not created here.
std::string UserConfigFolder();

// Creates the folder and its parents when missing, open to the user only. False when that fails.
bool EnsurePrivateFolder(const std::string& folder);
