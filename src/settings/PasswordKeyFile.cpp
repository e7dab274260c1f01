/*
 * Loads the password key from a file, or creates it there on first use. A new key is written in
 * full to a temporary file and then linked to its final name, so whichever program links first
 * decides the key for all.
 */
#include "settings/PasswordKeyFile.h"

#include "settings/UserConfigFolder.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::string PasswordKeyPath()
{
    return UserConfigFolder() + "/password.key";
}

std::optional<TPasswordKey> LoadKeyFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // The extra byte exposes a file that is too long: with a 32-byte key, a 40-byte file reads as
    // 33 and is refused, as is a shorter one.
    TPasswordKey key(crypto_secretbox_KEYBYTES + 1);
    const ssize_t length = read(fd, key.data(), key.size());
    close(fd);
    if (length != static_cast<ssize_t>(crypto_secretbox_KEYBYTES))
        return std::nullopt;
    key.resize(crypto_secretbox_KEYBYTES);
    return key;
}

// Writes a fresh key beside its place and links it there, so that two programs starting at once
// agree on one key and nobody reads a half-written one.
TPasswordKey LoadOrMakeKeyFile(const std::string& path)
{
    if (auto key = LoadKeyFile(path))
        return *key;
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!EnsurePrivateFolder(folder))
        throw EWriteError(Format("Unable to write to %s", folder), folder);

    TPasswordKey key(crypto_secretbox_KEYBYTES);
    randombytes_buf(key.data(), key.size());
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());  // mode 0600
    if (fd < 0)
        throw EWriteError(Format("Unable to write to %s", path), path);
    const bool written = write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(fd) == 0;
    close(fd);
    // Unlike rename, link fails when the name exists, so another program's key is never replaced.
    const bool linked = written && link(temporary.c_str(), path.c_str()) == 0;
    // Saved because unlink may change errno.
    const int linkError = errno;
    unlink(temporary.c_str());
    if (linked)
        return key;
    // Another program was first, so its key is used. A damaged file also ends here: it fails to
    // load again, stays in place, and the call throws.
    if (written && linkError == EEXIST) {
        if (auto existing = LoadKeyFile(path))
            return *existing;
    }
    throw EWriteError(Format("Unable to write to %s", path), path);
}
