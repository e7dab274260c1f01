#pragma once

// A local folder opened once for looking up many of its entries: each lookup then resolves the
// entry's name alone instead of the folder's whole path again.

#include "common/DateTime.h"
#include "common/FileDescriptor.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class TOpenFolder {
public:
    // A folder that cannot be opened is looked up by path, entry by entry.
    explicit TOpenFolder(const std::string& folder);

    // As LocalFileCreated for an entry of this folder.
    TDateTime Created(const std::string& fileName) const;
    // Created for the names nameAt(0) .. nameAt(count - 1), in that order. Each lookup is a system
    // call of its own, so over a large folder they are shared among the processor's cores; nameAt
    // is then called from several threads at once.
    std::vector<TDateTime> CreatedEach(size_t count, const std::function<const std::string&(size_t)>& nameAt) const;

private:
    enum TAgain { kAgain };
    // The folder that `folder` has open, with a handle of its own (by path if `folder` has none).
    TOpenFolder(const TOpenFolder& folder, TAgain);

    std::string folder_;
    TFileDescriptor handle_;
};
