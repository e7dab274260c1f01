/*
 * Reduces the different paths that can lead to one settings file to a single name. Links on the
 * file itself are followed by hand, the folders are then resolved by the filesystem library, and
 * the tag is a shortened hash of the result.
 */
#include "settings/SettingsIdentity.h"

#include "common/Sha256.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::string SettingsFileTarget(const std::string& path)
{
    std::string file = path;
    // The limit ends a circle of links.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return file;
        std::string target(4096, '\0');
        const ssize_t length = ::readlink(file.c_str(), target.data(), target.size());
        if (length <= 0)
            return file;
        target.resize(static_cast<size_t>(length));
        const size_t slash = file.rfind('/');
        // A relative target counts from the link's own folder: "/a/x.ini" pointing to "../b/y.ini"
        // becomes "/a/../b/y.ini".
        file = (target[0] == '/' || slash == std::string::npos) ? target : file.substr(0, slash + 1) + target;
    }
    return file;
}

std::string SettingsFileIdentity(const std::string& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(SettingsFileTarget(path), error);
    if (error)
        return path;
    // The part that exists is resolved by the system; a missing rest, lexically.
    fs::path canonical = fs::weakly_canonical(absolute, error);
    if (error)
        canonical = absolute.lexically_normal();
    return canonical.string();
}

std::string SettingsIdentityTag(const std::string& path, size_t length)
{
    TSha256 hash;
    const std::string identity = SettingsFileIdentity(path);
    hash.Add(identity.data(), identity.size());
    return hash.HexDigest().substr(0, length);
}
