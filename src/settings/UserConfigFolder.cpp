/*
 * Names the user's configuration folder and creates a private folder on demand.
 */
#include "settings/UserConfigFolder.h"

#include "common/UserFolders.h"

#include <filesystem>

std::string UserConfigFolder()
{
    return UserBaseFolder("XDG_CONFIG_HOME", ".config") + "/remessor";
}

bool EnsurePrivateFolder(const std::string& folder)
{
    namespace fs = std::filesystem;
    // The error_code overloads make a file system failure come back as false instead of an
    // exception.
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
    fs::create_directories(folder, error);
    if (!error)
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    return !error;
}
