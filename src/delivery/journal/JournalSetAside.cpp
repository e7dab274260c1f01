/*
 * Finds a free dated name beside a database file and renames the file and its companions to it.
 * AsideName accepts a name only when the file and both companion names are free, because
 * SetAsideJournal gives all of them the same stem. JournalFileId serves the step before:
 * SetAsideJournal compares no identities itself, so that is up to its caller.
 */
#include "delivery/journal/JournalSetAside.h"

#include "common/IdException.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr const char* kCompanions[] = {"-wal", "-shm"};

bool Exists(const std::string& path)
{
    // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
    // taken.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool NameFree(const std::string& path)
{
    for (const char* companion : kCompanions)
        if (Exists(path + companion))
            return false;
    return !Exists(path);
}

// "<folder>/entregas" and ".sqlite" of "<folder>/entregas.sqlite"; no extension, an empty one.
std::pair<std::string, std::string> StemAndExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // The dot must stand at least two places after the slash: in "/a/.b" the slash is at 2 and the
    // dot at 3, so the name has no extension. A dot in a folder's name is refused likewise.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2))
        return {path, std::string()};
    return {path.substr(0, dot), path.substr(dot)};
}

std::string AsideName(const std::string& path, std::time_t when)
{
    std::tm local {};
    ::localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d-%H%M%S", &local);
    const auto [stem, extension] = StemAndExtension(path);
    for (int count = 1;; ++count) {
        const std::string number = count == 1 ? std::string() : "-" + std::to_string(count);
        std::string candidate = stem + ".danificado-" + date + number + extension;
        if (NameFree(candidate))
            return candidate;
    }
}

void Rename(const std::string& from, const std::string& to, bool mayBeMissing)
{
    // SQLite may have removed the companions at a clean close, so ENOENT is accepted for them.
    if (std::rename(from.c_str(), to.c_str()) == 0 || (mayBeMissing && errno == ENOENT))
        return;
    throw EDeliveryJournalError("rename " + from + ": " + std::strerror(errno));
}

}  // namespace

TJournalFileId JournalFileId(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino};
}

std::string SetAsideJournal(const std::string& path, std::time_t when)
{
    const std::string aside = AsideName(path, when);
    for (const char* companion : kCompanions)
        Rename(path + companion, aside + companion, true);
    Rename(path, aside, false);
    return aside;
}
