#pragma once

// The password key in a file of the per-user configuration folder, readable by the user only: where
// the desktop offers no keyring, and for every password stored under it before.

#include "settings/PasswordKey.h"

#include <optional>
#include <string>

// Where the key file lives.
std::string PasswordKeyPath();

// The key in the file at `path`; nullopt when there is none or it is damaged.
std::optional<TPasswordKey> LoadKeyFile(const std::string& path);

// The key in the file at `path`, made first when missing. Throws EWriteError "Unable to write to %s"
// when it cannot be made.
TPasswordKey LoadOrMakeKeyFile(const std::string& path);
