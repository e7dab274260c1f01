/*
 * Turns a host key into the text by which it is compared and reported, and brings typed
 * fingerprints to that same text. A key is hashed by libssh and its digest encoded; typed text is
 * checked without decoding it.
 */
#include "sftp/SshFingerprint.h"

#include "common/IdException.h"
#include "common/IdResourceStrings.h"
#include "common/IdGlobal.h"

#include <libssh/libssh.h>

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kDigestSize = 32;
constexpr const char* kPrefix = "SHA256:";

// Emits six bits at a time and fills the last character with zero bits: the single byte 0xFF gives
// index 63, then 3 << 4 = 48, so "/w".
std::string Base64Unpadded(const std::string& bytes)
{
    std::string text;
    uint32_t bits = 0;
    int held = 0;
    for (const unsigned char byte : bytes) {
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += kBase64[(bits >> held) & 0x3F];
        }
    }
    if (held > 0)
        text += kBase64[(bits << (6 - held)) & 0x3F];
    return text;
}

}  // namespace

std::string FingerprintFromDigest(const std::string& digest)
{
    return kPrefix + Base64Unpadded(digest);
}

std::string FingerprintOf(ssh_key_struct* key)
{
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0)
        throw ESshError(Format(RSText::SshFailed, std::string("cannot hash the host key")));
    const std::string digest(reinterpret_cast<const char*>(hash), length);
    ssh_clean_pubkey_hash(&hash);
    return FingerprintFromDigest(digest);
}

bool NormalizeSshFingerprint(const std::string& text, std::string& normalized)
{
    std::string body = text.rfind(kPrefix, 0) == 0 ? text.substr(7) : text;
    while (!body.empty() && body.back() == '=')
        body.pop_back();
    // 32 bytes are 43 characters of base64 without padding, the last holding 2 bits of data.
    if (body.size() != (kDigestSize * 8 + 5) / 6)
        return false;
    for (const char c : body)
        if (std::string_view(kBase64).find(c) == std::string_view::npos)
            return false;
    // 42 characters carry 252 bits, leaving 4 for the last one above two zero bits; its index must
    // be a multiple of 4, so A and E pass and B does not.
    if (std::string_view(kBase64).find(body.back()) % 4 != 0)
        return false;
    normalized = kPrefix + body;
    return true;
}
