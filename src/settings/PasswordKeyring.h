#pragma once

// The password key in the desktop's keyring, through the Secret Service on the session's D-Bus.
// Nothing here asks the desktop to unlock or create a keyring, so it never waits for a person: a
// locked keyring, or none, counts as no keyring.

#include "settings/PasswordKey.h"

#include <optional>
#include <vector>

// Every password key in the keyring, oldest first; empty when no unlocked keyring can be reached.
std::vector<TPasswordKey> KeyringKeys();

// The key new passwords are sealed with: the oldest in the keyring, or a new one stored there now in
// the default keyring. nullopt when no unlocked keyring can be reached or it refuses the key.
std::optional<TPasswordKey> KeyringKeyForSealing();
