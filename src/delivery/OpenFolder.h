#pragma once

// A local folder opened once for looking up many of its entries: each lookup then resolves the
// entry's name alone instead of the folder's whole path again.

#include "common/DateTime.h"

#include <string>

class TOpenFolder {
public:
    // A folder that cannot be opened is looked up by path, entry by entry.
    explicit TOpenFolder(const std::string& folder);
    ~TOpenFolder();
    TOpenFolder(const TOpenFolder&) = delete;
    TOpenFolder& operator=(const TOpenFolder&) = delete;

    // As LocalFileCreated for an entry of this folder.
    TDateTime Created(const std::string& fileName) const;

private:
    std::string folder_;
    int handle_ = -1;
};
