#include "delivery/local/LocalFolder.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

std::vector<std::string> MatchingFiles(const std::string& folder, const TFileMask& mask)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().native();
        std::error_code kindError;
        if (!name.empty() && name[0] != '.' && it->is_regular_file(kindError) && mask.Matches(name))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}
