/*
 * Resolves paths and links through the system and compares the results as text, with an empty
 * string standing for failure throughout.
 */
#include "delivery/local/FolderPaths.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

std::string ResolvedPath(const std::string& path)
{
    // realpath allocates the result itself, so it is released with free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string ResolvedFolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ResolvedPath(".");
    return ResolvedPath(slash == 0 ? "/" : path.substr(0, slash));
}

bool LiesInside(const std::string& file, const std::string& folder)
{
    if (folder.empty() || file.empty())
        return false;
    if (folder == "/")
        return file.size() > 1;
    // The slash keeps "/dados/notas2/a.xml" from counting as inside "/dados/notas".
    return file.size() > folder.size() + 1 && file.compare(0, folder.size(), folder) == 0 &&
           file[folder.size()] == '/';
}

std::string LinkText(const std::string& path)
{
    std::vector<char> text(256);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0)
            return std::string();
        // readlink cuts a long text without saying so; only a result shorter than the buffer is
        // surely whole.
        if (static_cast<size_t>(length) < text.size())
            return std::string(text.data(), static_cast<size_t>(length));
        text.resize(text.size() * 2);
    }
}
