#include "settings/SettingNumber.h"

#include <charconv>
#include <cmath>
#include <langinfo.h>
#include <locale.h>

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty() || from == to)
        return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trimmed(const std::string& text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && IsBlank(text[start]))
        ++start;
    while (end > start && IsBlank(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

// Digits, a sign, one decimal point and an exponent: what the C locale's reading takes.
bool PlainDecimal(const std::string& text)
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return false;
    return true;
}

}  // namespace

TNumberFormat SystemNumberFormat()
{
    TNumberFormat format;
    const locale_t numeric = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!numeric)
        return format;
    const std::string decimal = ::nl_langinfo_l(RADIXCHAR, numeric);
    const std::string group = ::nl_langinfo_l(THOUSEP, numeric);
    ::freelocale(numeric);
    // The C locale names no grouping character; the window's C locale groups with ",".
    if (!decimal.empty() && !(decimal == "." && group.empty())) {
        format.decimal = decimal;
        format.group = group;
    }
    return format;
}

std::optional<double> ReadSettingNumber(const std::string& text, const TNumberFormat& format)
{
    std::string number = Trimmed(text);
    if (!format.group.empty())
        ReplaceAll(number, format.group, "");
    ReplaceAll(number, format.decimal, ".");
    ReplaceAll(number, ",", ".");
    if (number.empty() || !PlainDecimal(number))
        return std::nullopt;
    // from_chars reads the same whatever locale the process has set, and takes no "+".
    const size_t start = number[0] == '+' && number.size() > 1 && number[1] != '-' ? 1 : 0;
    double value = 0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data() + start, end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string SettingNumberText(double value, const TNumberFormat& format)
{
    // to_chars writes the same whatever locale the process has set (Qt sets the environment's).
    char digits[400];  // the largest double takes 309 digits before the point
    const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    std::string text(digits, written.ptr);
    const size_t point = text.find('.');
    if (point == std::string::npos)
        return text;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    else
        text.replace(point, 1, format.decimal);
    return text;
}
