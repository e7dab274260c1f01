#pragma once

// What one settings file is, however a program reached it: the window's single-instance lock, its
// autostart entry and the service name a file by this, so that a relative path, a path through a
// linked folder and a symbolic link to the file all name the file they lead to.

#include <cstddef>
#include <string>

// The file that `path` finally names: a symbolic link is followed, also one whose target does not
// exist yet, so that writing replaces the target and the link stays. Not made absolute.
std::string SettingsFileTarget(const std::string& path);

// The canonical path of the file itself: SettingsFileTarget made absolute (from the working
// folder), with every link, "." and ".." of the folders on its way resolved. A file that does not
// exist yet is named as its first write will create it: the same string before and after.
std::string SettingsFileIdentity(const std::string& path);

// The first `length` hex digits of the identity's SHA-256: a name part that is the same for every
// program of the user and the same settings file.
std::string SettingsIdentityTag(const std::string& path, size_t length);
