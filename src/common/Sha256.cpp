/*
 * Wraps one OpenSSL digest context, which the constructor allocates and initialises, Add feeds and
 * HexDigest reads through a copy. Each library call that reports a result passes through Check,
 * which turns failure into an exception.
 */
#include "common/Sha256.h"

#include "common/IdException.h"

#include <openssl/evp.h>

namespace {

void Check(int result, const char* what)
{
    if (result != 1)
        throw EIdException(std::string("SHA-256: ") + what + " failed");
}

}  // namespace

TSha256::TSha256() : context_(EVP_MD_CTX_new())
{
    if (!context_)
        throw EIdException("SHA-256: no memory for the digest");
    Reset();
}

TSha256::~TSha256() = default;

void TSha256::Reset()
{
    Check(EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr), "init");
}

void TSha256::Add(const void* bytes, size_t count)
{
    // An empty piece leaves the digest unchanged and skips the library call, so its pointer is not
    // looked at.
    if (count > 0)
        Check(EVP_DigestUpdate(context_.get(), bytes, count), "update");
}

std::string TSha256::HexDigest() const
{
    // The running context is copied, so that its sequence can go on.
    TOpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free> copy(EVP_MD_CTX_new());
    if (!copy)
        throw EIdException("SHA-256: no memory for the digest");
    Check(EVP_MD_CTX_copy_ex(copy.get(), context_.get()), "copy");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Check(EVP_DigestFinal_ex(copy.get(), digest, &length), "final");
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0xAF becomes "af" and 0x05 keeps its leading zero as "05".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}
