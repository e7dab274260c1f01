#pragma once

// The TLS key of section LOGIN, "tls": N off, A when the server offers it, S required. The window
// and the headless service read and write it through these two alone.

#include "common/IdTLSMode.h"

#include <string>

// "A" and "S" in upper case; anything else, a missing key included, is off: a file of an older
// version keeps speaking plain FTP.
TIdTLSMode TlsModeFromSetting(const std::string& value);
// The letter that TlsModeFromSetting reads back as `mode`.
std::string TlsModeSetting(TIdTLSMode mode);
