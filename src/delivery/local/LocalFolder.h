#pragma once

// The files of a local folder that a delivery considers, as a program without a window lists them.

#include "delivery/local/FileMask.h"

#include <string>
#include <vector>

// The bare names (the file system's bytes) of the plain files of `folder` that are not hidden (a
// name beginning with ".") and match the mask, sorted byte by byte. A link counts as the file it
// points to. A folder that cannot be read gives no names.
std::vector<std::string> MatchingFiles(const std::string& folder, const TFileMask& mask);
