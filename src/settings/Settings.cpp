#include "settings/Settings.h"

#include "settings/ProfileText.h"
#include "settings/UserConfigFolder.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void ThrowWriteError(const std::string& path)
{
    throw EIniFileError(Format("Unable to write to %s", path));
}

// The file's bytes; empty when it does not exist. Throws when it exists but cannot be read, since
// rewriting it from nothing would lose the other values.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (access(path.c_str(), F_OK) != 0 && errno == ENOENT)
            return std::string();
        ThrowWriteError(path);
    }
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return fsync(fd) == 0;
}

// Writes the new content beside the file and renames it over the file.
bool ReplaceFile(const std::string& path, const std::string& bytes, bool& couldCreateTemporary)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());  // mode 0600
    couldCreateTemporary = fd >= 0;
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, bytes);
    const bool closed = close(fd) == 0;
    if (written && closed && rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

// For a file that may be written in a folder that may not: rewrite it where it stands.
bool RewriteInPlace(const std::string& path, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, bytes);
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
    const std::string bytes = ProfileWriteValue(ReadWhole(path), section, key, value);
    bool couldCreateTemporary = false;
    if (ReplaceFile(path, bytes, couldCreateTemporary))
        return;
    if (!couldCreateTemporary && access(path.c_str(), F_OK) == 0 && RewriteInPlace(path, bytes))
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
