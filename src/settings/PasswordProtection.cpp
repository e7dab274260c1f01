/*
 * Turns a password into its sealed stored form and back. Sealing takes one key, the keyring's or
 * else the key file's, and packs a new random nonce, the authentication tag and the ciphertext
 * into one base64 text behind the prefix. Opening strips the prefix, decodes, and tries one key
 * after another until the tag verifies, so a stored value need not say which key sealed it.
 * libsodium is initialised before the first random or cipher call on either path.
 */
#include "settings/PasswordProtection.h"

#include "settings/PasswordKeyFile.h"
#include "settings/PasswordKeyring.h"
#include "common/IdException.h"

#include <sodium.h>

#include <string_view>
#include <vector>

namespace {

void InitSodium()
{
    if (sodium_init() < 0)
        throw Exception("Unable to start the encryption library");
}

std::string ToBase64(const std::vector<unsigned char>& bytes)
{
    // The macro's length counts the terminating zero: 50 bytes encode to 68 characters, so 69 are
    // reserved here.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

std::optional<std::vector<unsigned char>> FromBase64(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // Base64 never decodes to more bytes than it has characters, so the text's length is room
    // enough.
    std::vector<unsigned char> bytes(text.size());
    size_t length = 0;
    // With no characters to ignore and no end pointer, a stray character anywhere fails the whole
    // decoding instead of ending it early.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::string Seal(const std::string& password, const TPasswordKey& key)
{
    // Nonce first, then tag and ciphertext: a 10-byte password takes 24 + 16 + 10 = 50 bytes.
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(), nonce,
                          key.data());
    return ProtectedPasswordPrefix + ToBase64(sealed);
}

// The sealed bytes must hold at least a nonce and a tag, or the unsigned subtractions below wrap
// round; OpenPassword checks this before calling.
std::optional<std::string> Unseal(const std::vector<unsigned char>& sealed, const TPasswordKey& key)
{
    const unsigned char* nonce = sealed.data();
    const size_t cipherLength = sealed.size() - crypto_secretbox_NONCEBYTES;
    std::string password(cipherLength - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, cipherLength, nonce, key.data()) != 0)
        return std::nullopt;
    return password;
}

}  // namespace

std::string ProtectPassword(const std::string& password)
{
    if (password.empty())
        return std::string();
    InitSodium();
    if (const auto key = KeyringKeyForSealing())
        return Seal(password, *key);
    return Seal(password, LoadOrMakeKeyFile(PasswordKeyPath()));
}

std::string ProtectPasswordUnderKeyFile(const std::string& password)
{
    if (password.empty())
        return std::string();
    InitSodium();
    return Seal(password, LoadOrMakeKeyFile(PasswordKeyPath()));
}

std::optional<std::string> OpenPassword(const std::string& stored)
{
    const std::string_view prefix = ProtectedPasswordPrefix;
    if (stored.compare(0, prefix.size(), prefix) != 0)
        return stored;
    const auto sealed = FromBase64(std::string_view(stored).substr(prefix.size()));
    // Unlike the sealing functions, a library that does not start gives nullopt here, not an
    // exception.
    if (sodium_init() < 0 || !sealed || sealed->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    // The key file first: it costs no round trip to the desktop.
    if (const auto key = LoadKeyFile(PasswordKeyPath()))
        if (auto password = Unseal(*sealed, *key))
            return password;
    for (const TPasswordKey& key : KeyringKeys())
        if (auto password = Unseal(*sealed, key))
            return password;
    return std::nullopt;
}

std::string RevealPassword(const std::string& stored)
{
    return OpenPassword(stored).value_or(std::string());
}
