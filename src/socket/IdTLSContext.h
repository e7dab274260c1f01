#pragma once

// The TLS side of one client: which server certificates it trusts, and the OpenSSL context that
// each of its connections (command and data) is made from. TLS 1.2 and 1.3 only.

#include <openssl/types.h>

#include <memory>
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

class TIdTLSContext {
public:
    // Throws EIdTLSError when the CA file cannot be read or a fingerprint is not one.
    explicit TIdTLSContext(const TIdTLSTrust& trust);
    ~TIdTLSContext();
    TIdTLSContext(const TIdTLSContext&) = delete;
    TIdTLSContext& operator=(const TIdTLSContext&) = delete;

    SSL_CTX* Handle() const { return context_.get(); }
    // Normalized (upper case, colons), empty when not given.
    const std::string& Pin() const { return pin_; }
    const std::string& TrustedOnce() const { return trustedOnce_; }

private:
    struct Free {
        void operator()(SSL_CTX* context) const;
    };

    std::unique_ptr<SSL_CTX, Free> context_;
    std::string pin_;
    std::string trustedOnce_;
};
