#include "settings/PasswordProtection.h"

#include "settings/UserConfigFolder.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using Key = std::vector<unsigned char>;

void InitSodium()
{
    if (sodium_init() < 0)
        throw Exception("Unable to start the encryption library");
}

std::optional<Key> LoadKey(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Key key(crypto_secretbox_KEYBYTES + 1);
    const ssize_t length = read(fd, key.data(), key.size());
    close(fd);
    if (length != static_cast<ssize_t>(crypto_secretbox_KEYBYTES))
        return std::nullopt;
    key.resize(crypto_secretbox_KEYBYTES);
    return key;
}

// Writes a fresh key beside its place and links it there, so that two programs starting at once
// agree on one key and nobody reads a half-written one.
Key LoadOrMakeKey(const std::string& path)
{
    if (auto key = LoadKey(path))
        return *key;
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!EnsurePrivateFolder(folder))
        throw EFCreateError(Format("Unable to write to %s", folder));

    Key key(crypto_secretbox_KEYBYTES);
    randombytes_buf(key.data(), key.size());
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());  // mode 0600
    if (fd < 0)
        throw EFCreateError(Format("Unable to write to %s", path));
    const bool written = write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(fd) == 0;
    close(fd);
    const bool linked = written && link(temporary.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    unlink(temporary.c_str());
    if (linked)
        return key;
    if (written && linkError == EEXIST) {
        if (auto existing = LoadKey(path))
            return *existing;
    }
    throw EFCreateError(Format("Unable to write to %s", path));
}

std::string ToBase64(const std::vector<unsigned char>& bytes)
{
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

std::optional<std::vector<unsigned char>> FromBase64(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::vector<unsigned char> bytes(text.size());
    size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

}  // namespace

std::string PasswordKeyPath()
{
    return UserConfigFolder() + "/password.key";
}

std::string ProtectPassword(const std::string& password)
{
    if (password.empty())
        return std::string();
    InitSodium();
    const Key key = LoadOrMakeKey(PasswordKeyPath());

    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(), nonce,
                          key.data());
    return ProtectedPasswordPrefix + ToBase64(sealed);
}

std::string RevealPassword(const std::string& stored)
{
    const std::string_view prefix = ProtectedPasswordPrefix;
    if (stored.compare(0, prefix.size(), prefix) != 0)
        return stored;
    if (sodium_init() < 0)
        return std::string();
    const auto key = LoadKey(PasswordKeyPath());
    const auto sealed = FromBase64(std::string_view(stored).substr(prefix.size()));
    if (!key || !sealed || sealed->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::string();

    const unsigned char* nonce = sealed->data();
    const size_t cipherLength = sealed->size() - crypto_secretbox_NONCEBYTES;
    std::string password(cipherLength - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, cipherLength, nonce, key->data()) != 0)
        return std::string();
    return password;
}
