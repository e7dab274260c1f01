/*
 * Turns the mask text into case-folded patterns once, in the constructor, and tests each name
 * against them in turn until one fits. Both sides pass through Folded, so the matcher compares
 * plain code points.
 */
#include "app/FileMask.h"

#include <QChar>
#include <QStringList>

namespace {

// One code point folds to one code point, so "?" also takes a letter outside the 16-bit range as
// one.
std::u32string Folded(const QString& text)
{
    std::u32string folded;
    for (const char32_t c : text.toUcs4())
        folded.push_back(QChar::toCaseFolded(c));
    return folded;
}

// Wildcard match; after a "*" a mismatch goes back to it and lets it take one more character.
bool WildcardMatch(const std::u32string& pattern, const std::u32string& name)
{
    size_t p = 0;
    size_t n = 0;
    size_t star = std::u32string::npos;
    size_t starName = 0;
    // "*.xml" on "a.b.xml": the first dot fits, "b" against "x" does not, so the star takes "a."
    // and then "a.b".
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::u32string::npos) {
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

}  // namespace

TFileMask::TFileMask(const QString& mask)
{
    for (const QString& part : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pattern = part.trimmed();
        if (!pattern.isEmpty())
            patterns_.push_back(Folded(pattern));
    }
}

bool TFileMask::Matches(const QString& name) const
{
    const std::u32string folded = Folded(name);
    for (const std::u32string& pattern : patterns_) {
        if (WildcardMatch(pattern, folded))
            return true;
        // "nota.*" is tried again as "nota", and "*.*" as "*".
        const bool endsInDotStar = pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, U".*") == 0;
        if (endsInDotStar && WildcardMatch(pattern.substr(0, pattern.size() - 2), folded))
            return true;
    }
    return false;
}
