#pragma once

// A file mask of the local folder: patterns separated by ";", letters compared without regard to
// case (see FoldedCharacters), "*" any run of characters, "?" exactly one. As on the system the
// operators know, a pattern ending in ".*" also matches names without that dot, so "*.*" matches
// every name. An empty mask matches nothing. Names are the file system's bytes.

#include <string>
#include <vector>

class TFileMask {
public:
    explicit TFileMask(const std::string& mask);
    bool Matches(const std::string& name) const;

private:
    std::vector<std::u32string> patterns_;
};
