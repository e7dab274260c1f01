#pragma once

// SHA-256 of a byte sequence fed in pieces (OpenSSL's libcrypto does the work).

#include "common/OpenSslPtr.h"

#include <openssl/evp.h>

#include <cstdint>
#include <string>

class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    // Starts a new sequence.
    void Reset();
    void Add(const void* bytes, size_t count);
    // The digest of everything added since the last Reset, as 64 lower-case hex digits. Further
    // bytes may still be added afterwards.
    std::string HexDigest() const;

private:
    TOpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free> context_;
};
