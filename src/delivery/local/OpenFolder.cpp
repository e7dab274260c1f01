#include "delivery/local/OpenFolder.h"

#include "delivery/local/LocalFileInfo.h"

#include <algorithm>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Below this many names a thread costs more than it saves.
constexpr size_t kNamesPerThread = 4096;
constexpr size_t kMostThreads = 4;

size_t ThreadsFor(size_t count)
{
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    return std::clamp<size_t>(count / kNamesPerThread, 1, std::min(cores, kMostThreads));
}

}  // namespace

TOpenFolder::TOpenFolder(const std::string& folder)
    : folder_(folder), handle_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

TOpenFolder::TOpenFolder(const TOpenFolder& folder, TAgain)
    : folder_(folder.folder_),
      handle_(folder.handle_.Valid() ? ::openat(folder.handle_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1)
{
}

TDateTime TOpenFolder::Created(const std::string& fileName) const
{
    return handle_.Valid() ? LocalFileCreatedIn(handle_.Get(), fileName) : LocalFileCreated(folder_, fileName);
}

std::vector<TDateTime> TOpenFolder::CreatedEach(size_t count,
                                                const std::function<const std::string&(size_t)>& nameAt) const
{
    std::vector<TDateTime> created(count);
    const auto readIn = [&](const TOpenFolder& folder, size_t first, size_t last) {
        for (size_t i = first; i < last; ++i)
            created[i] = folder.Created(nameAt(i));
    };
    // Each other thread opens the same folder again: lookups through one shared handle make the
    // threads take turns on its reference count.
    const auto readPart = [&](size_t first, size_t last) { readIn(TOpenFolder(*this, kAgain), first, last); };
    const size_t parts = ThreadsFor(count);
    std::vector<std::jthread> others;
    size_t first = 0;
    for (size_t part = 1; part < parts; ++part) {
        const size_t last = count * part / parts;
        try {
            others.emplace_back(readPart, first, last);
        } catch (const std::system_error&) {
            readPart(first, last);  // no thread to be had: this one reads the part
        }
        first = last;
    }
    readIn(*this, first, count);
    return created;
}
