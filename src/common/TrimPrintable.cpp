#include "common/TrimPrintable.h"

namespace {

constexpr size_t kMaxLength = 255;

bool IsPrintable(char c)
{
    const auto code = static_cast<unsigned char>(c);
    return code >= 33 && code <= 126;
}

}  // namespace

std::string TrimPrintable(const std::string& text)
{
    size_t first = 0;
    while (first < text.size() && !IsPrintable(text[first]))
        ++first;
    // The length cap applies before the end is trimmed, so a cut can expose blanks that then go too.
    std::string result = text.substr(first, kMaxLength);
    size_t end = result.size();
    while (end > 0 && !IsPrintable(result[end - 1]))
        --end;
    result.resize(end);
    return result;
}
