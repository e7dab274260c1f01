#pragma once

// The password's stored form: "enc1:" and base64 of nonce and ciphertext (libsodium secretbox), under a
// random key kept in the per-user configuration folder, readable by the user only.

#include <string>

inline constexpr const char* ProtectedPasswordPrefix = "enc1:";

// The stored form of a password; an empty password stays empty. Makes the key on first use. Throws
// EFCreateError "Unable to write to %s" when the key cannot be made, so no password is stored in clear.
std::string ProtectPassword(const std::string& password);

// The password behind a stored value. A value without the prefix is the password in clear; one that
// does not open under this user's key (key lost, value damaged) gives an empty password.
std::string RevealPassword(const std::string& stored);

// Where the key lives.
std::string PasswordKeyPath();
