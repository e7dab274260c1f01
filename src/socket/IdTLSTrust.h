#pragma once

// Which server certificates a client trusts, as its settings say: plain strings, so that the
// layers above name it without the TLS library.

#include <string>

struct TIdTLSTrust {
    // PEM file of authorities trusted besides the system's; empty: the system's alone.
    std::string CAFile;
    // SHA-256 fingerprint (64 hex digits, colons optional): exactly that certificate is trusted,
    // whatever its issuer, name or dates, and no other. Empty: no pin.
    std::string Pin;
    // A fingerprint trusted besides the authorities, for a connection the operator allowed once.
    std::string TrustedOnce;
};
