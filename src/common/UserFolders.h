#pragma once

// The per-user base folders of the XDG base directory rules.

#include <string>

// The user's home: $HOME, else the password database's entry, else "/".
std::string HomeFolder();

// The folder named by the environment variable `variable` when it holds an absolute path (a
// relative one is ignored, as the rules ask), else `underHome` inside the home folder.
std::string UserBaseFolder(const char* variable, const char* underHome);
