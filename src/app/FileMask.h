#pragma once

#include <QString>

#include <string>
#include <vector>

// A file mask of the local list: patterns separated by ";", letters compared without regard to case,
// "*" any run of characters, "?" exactly one. As on the system the operators know, a pattern ending in
// ".*" also matches names without that dot, so "*.*" matches every name. An empty mask matches nothing.
class TFileMask {
public:
    explicit TFileMask(const QString& mask);
    bool Matches(const QString& name) const;

private:
    std::vector<std::u32string> patterns_;
};
