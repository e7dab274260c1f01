#pragma once

// One entry of a remote folder's listing.

#include <string>

struct TRemoteEntry {
    std::string name;     // exactly as the server sent it
    bool folder = false;  // the server said it is a folder; false also when it did not say

    bool operator==(const TRemoteEntry&) const = default;
};
