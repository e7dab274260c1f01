/*
 * Folds and trims the patterns once, at construction, then tries them in turn on a name until one
 * matches. The name goes through the same folding, so both sides are compared as char32_t elements
 * and "?" takes one of those, not one byte.
 */
#include "delivery/local/FileMask.h"

#include "common/TextFolding.h"

#include <algorithm>

namespace {

// Wildcard match; after a "*" a mismatch goes back to it and lets it take one more character.
bool WildcardMatch(const std::u32string& pattern, const std::u32string& name)
{
    size_t p = 0;
    size_t n = 0;
    size_t star = std::u32string::npos;
    size_t starName = 0;
    while (n < name.size()) {
        // Tested before the literal case: a "*" that is part of the name would otherwise match the
        // wildcard as a plain character.
        if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::u32string::npos) {
            // With "*.xml" and "a.b.xml", the first dot matches but "b" is not "x", so the star
            // takes over that dot too and the match resumes at "b".
            p = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

bool IsBlank(char32_t c)
{
    return c == U' ' || (c >= U'\t' && c <= U'\r');
}

std::u32string Trimmed(const std::u32string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

}  // namespace

TFileMask::TFileMask(const std::string& mask)
{
    size_t start = 0;
    while (start <= mask.size()) {
        const size_t end = std::min(mask.find(';', start), mask.size());
        const std::u32string pattern = Trimmed(FoldedCharacters(mask.substr(start, end - start)));
        if (!pattern.empty())
            patterns_.push_back(pattern);
        start = end + 1;
    }
}

bool TFileMask::Matches(const std::string& name) const
{
    const std::u32string folded = FoldedCharacters(name);
    for (const std::u32string& pattern : patterns_) {
        if (WildcardMatch(pattern, folded))
            return true;
        // "nfe.*" is tried again as "nfe", and "*.*" as "*".
        const bool endsInDotStar = pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, U".*") == 0;
        if (endsInDotStar && WildcardMatch(pattern.substr(0, pattern.size() - 2), folded))
            return true;
    }
    return false;
}
