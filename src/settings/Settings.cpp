#include "settings/Settings.h"

#include "settings/ProfileText.h"
#include "settings/SettingsIdentity.h"
#include "settings/UserConfigFolder.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/WriteAll.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void ThrowWriteError(const std::string& path)
{
    throw EIniFileError(Format("Unable to write to %s", path), path);
}

// The file's bytes; empty when it does not exist. Throws (naming `path`, the path the caller gave)
// when it exists but cannot be read, since rewriting it from nothing would lose the other values.
std::string ReadWhole(const std::string& file, const std::string& path)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (access(file.c_str(), F_OK) != 0 && errno == ENOENT)
            return std::string();
        ThrowWriteError(path);
    }
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Written through to the disk: the settings hold the only copy of the operator's values.
bool WriteSynced(int fd, const std::string& bytes)
{
    return WriteAll(fd, bytes) && fsync(fd) == 0;
}

// A plain file that the system lets us write and that carries some write permission: a file the
// operator made read-only stays so, even for a user whom the system would let through.
bool MayWrite(const std::string& path, const struct stat& info)
{
    return S_ISREG(info.st_mode) && (info.st_mode & 0222) != 0 &&
           faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

enum class Replaced { done, failed, ownerNotKept };

// Writes the new content beside the file and renames it over the file. The new file takes the
// existing one's owner and mode; a new file is readable by the user only (mkstemp's 0600).
Replaced ReplaceFile(const std::string& path, const std::string& bytes, const struct stat* existing,
                     bool& couldCreateTemporary)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    couldCreateTemporary = fd >= 0;
    if (fd < 0)
        return Replaced::failed;
    Replaced result = Replaced::failed;
    if (existing && fchown(fd, existing->st_uid, existing->st_gid) != 0) {
        result = Replaced::ownerNotKept;
    } else if ((!existing || fchmod(fd, existing->st_mode & 07777) == 0) && WriteSynced(fd, bytes)) {
        result = Replaced::done;
    }
    const bool closed = close(fd) == 0;
    if (result == Replaced::done && closed && rename(temporary.c_str(), path.c_str()) == 0)
        return Replaced::done;
    unlink(temporary.c_str());
    return result == Replaced::done ? Replaced::failed : result;
}

// For a file that may be written where a new one cannot take its place (a folder that may not be
// written, an owner that only the system's administrator could give): rewrite it where it stands.
bool RewriteInPlace(const std::string& path, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = WriteSynced(fd, bytes);
    return close(fd) == 0 && written;
}

std::string ExecutableFolder()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0)
        return "./";
    path.resize(static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

std::string ReadSetting(const std::string& path, const std::string& section, const std::string& key)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::ostringstream all;
    all << in.rdbuf();
    return ProfileReadValue(all.str(), section, key);
}

void WriteSetting(const std::string& path, const std::string& section, const std::string& key,
                  const std::string& value)
{
    const std::string file = SettingsFileTarget(path);
    struct stat existing {};
    const bool exists = stat(file.c_str(), &existing) == 0;
    if (exists && !MayWrite(file, existing))
        ThrowWriteError(path);
    const std::string bytes = ProfileWriteValue(ReadWhole(file, path), section, key, value);
    bool couldCreateTemporary = false;
    const Replaced replaced = ReplaceFile(file, bytes, exists ? &existing : nullptr, couldCreateTemporary);
    if (replaced == Replaced::done)
        return;
    const bool inPlace = replaced == Replaced::ownerNotKept || !couldCreateTemporary;
    if (exists && inPlace && RewriteInPlace(file, bytes))
        return;
    ThrowWriteError(path);
}

std::string ChooseSettingsPath(const std::string& executableFolder, const std::string& configFolder)
{
    const std::string besideProgram = executableFolder + SettingsFileName;
    if (access(besideProgram.c_str(), F_OK) == 0 || access(executableFolder.c_str(), W_OK) == 0)
        return besideProgram;
    // A folder that cannot be made shows up as a refused write at close.
    EnsurePrivateFolder(configFolder);
    return configFolder + "/" + SettingsFileName;
}

std::string SettingsFilePath()
{
    return ChooseSettingsPath(ExecutableFolder(), UserConfigFolder());
}
