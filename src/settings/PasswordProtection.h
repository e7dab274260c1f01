#pragma once

// The password's stored form: "enc1:" and base64 of nonce and ciphertext (libsodium secretbox).
//
// Where the key lives: new passwords are sealed under the key in the desktop's keyring (the Secret
// Service) whenever an unlocked one can be reached on the session's D-Bus, and under the key file in
// the per-user configuration folder otherwise. A stored password is opened with whichever of the two
// keys opens it (the seal tells a wrong key apart), so values sealed under a key file before keep
// opening while that file exists. Any program of the same user that reaches the same keyring (the
// window, the headless service in the user's session) opens what another sealed there; one that
// reaches no keyring opens only values sealed under the key file.

#include "settings/PasswordKeyFile.h"  // PasswordKeyPath, for callers that show where the key file is

#include <optional>
#include <string>

inline constexpr const char* ProtectedPasswordPrefix = "enc1:";

// The stored form of a password; an empty password stays empty. Makes the key on first use. Throws
// EWriteError "Unable to write to %s" when no keyring takes a key and the key file cannot be made,
// so no password is stored in clear.
std::string ProtectPassword(const std::string& password);

// The same, sealed under the key file whether or not a keyring is within reach: for a program that
// runs without the desktop (cron, a machine without one), which opens only such values.
std::string ProtectPasswordUnderKeyFile(const std::string& password);

// The password behind a stored value. A value without the prefix is the password in clear; nullopt
// when no key that can be reached opens it (keyring locked or out of reach, key lost, value damaged).
std::optional<std::string> OpenPassword(const std::string& stored);

// OpenPassword, with an empty password for a value that does not open.
std::string RevealPassword(const std::string& stored);
