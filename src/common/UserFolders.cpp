/*
 * Finds per-user folders from the environment, falling back on the password database.
 */
#include "common/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

std::string HomeFolder()
{
    // An empty HOME counts as unset; returning it would make "/.config" out of ".config".
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::string UserBaseFolder(const char* variable, const char* underHome)
{
    const char* value = std::getenv(variable);
    return (value && value[0] == '/') ? std::string(value) : HomeFolder() + "/" + underHome;
}
