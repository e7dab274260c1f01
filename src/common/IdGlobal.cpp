/*
 * Cuts, trims, compares and converts text byte by byte under fixed ASCII rules, so the process
 * locale plays no part. The integer readers share one parser, TryStrToInt: StrToInt turns its
 * false into EConvertError, StrToIntDef into the fallback. Matching without case rests on
 * UpperAscii, which leaves bytes outside a to z as they are.
 */
#include "common/IdGlobal.h"

#include "common/IdException.h"
#include "common/IdResourceStrings.h"

#include <limits>

namespace {

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string TakeUntil(std::string& text, const std::string& delimiter, bool remove, bool caseSensitive)
{
    size_t found = std::string::npos;
    if (caseSensitive) {
        found = text.find(delimiter);
    } else {
        // Upper-casing keeps the length, so an offset found in the copy also fits the original,
        // which is cut with its case intact.
        const std::string upperText = UpperCaseAscii(text);
        found = upperText.find(UpperCaseAscii(delimiter));
    }
    if (found == std::string::npos) {
        std::string result = text;
        if (remove)
            text.clear();
        return result;
    }
    std::string result = text.substr(0, found);
    if (remove)
        text.erase(0, found + delimiter.size());
    return result;
}

bool TryStrToInt(const std::string& text, int32_t& value)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Refuses an empty text, blanks alone and a lone sign.
    if (i == text.size())
        return false;
    int64_t number = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
        // One past the maximum is let through for the sake of "-2147483648"; the same digits
        // without the minus fail the range check below. Stopping here also keeps a long run of
        // digits from overflowing int64_t.
        if (number > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    if (negative)
        number = -number;
    if (number > std::numeric_limits<int32_t>::max() || number < std::numeric_limits<int32_t>::min())
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

int32_t StrToInt(const std::string& text)
{
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(Format(RSText::InvalidInteger, text));
    return value;
}

int32_t StrToIntDef(const std::string& text, int32_t fallback)
{
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

std::string TrimControl(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    // Without the cast, bytes from 128 up would be negative where char is signed and would be
    // trimmed, UTF-8 letters among them.
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    return text.substr(first, last - first);
}

std::string UpperCaseAscii(std::string text)
{
    for (char& c : text)
        c = UpperAscii(c);
    return text;
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    return true;
}
