#pragma once

// The secret that seals stored passwords: 32 random bytes (libsodium secretbox's key).

#include <vector>

using TPasswordKey = std::vector<unsigned char>;
