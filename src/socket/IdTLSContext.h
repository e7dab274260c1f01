#pragma once

// The TLS side of one client: which server certificates it trusts, and the OpenSSL context that
// each of its connections (command and data) is made from. TLS 1.2 and 1.3 only.

#include "common/OpenSslPtr.h"
#include "socket/IdTLSTrust.h"

#include <openssl/ssl.h>

#include <string>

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
    TOpenSslPtr<SSL_CTX, SSL_CTX_free> context_;
    std::string pin_;
    std::string trustedOnce_;
};
