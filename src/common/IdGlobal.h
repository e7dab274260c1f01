#pragma once

// Small text helpers shared by every layer.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

// Returns the part of `text` before the first `delimiter`; with `remove`, `text` becomes the part after it.
// Not found: the whole text is returned and, with `remove`, `text` becomes empty. Without case
// sensitivity the letters a to z compare equal to A to Z; other bytes compare as they are.
std::string TakeUntil(std::string& text, const std::string& delimiter, bool remove = true,
                      bool caseSensitive = true);

// Reads a decimal integer the way the runtime library does: leading blanks and one sign allowed,
// nothing after the digits. Throws EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(const std::string& text);
// The same rule without throwing; false leaves `value` alone.
bool TryStrToInt(const std::string& text, int32_t& value);
int32_t StrToIntDef(const std::string& text, int32_t fallback);

// Cuts every character of code 32 or below from both ends (blanks and control characters).
std::string TrimControl(const std::string& text);

// Upper-cases the letters a to z only.
std::string UpperCaseAscii(std::string text);
bool SameTextAscii(std::string_view a, std::string_view b);

namespace format_detail {
template <typename T>
auto Arg(const T& value)
{
    if constexpr (std::is_same_v<T, std::string>)
        return value.c_str();
    else
        return value;
}
}  // namespace format_detail

// printf-like formatting into a std::string; std::string arguments may be passed for %s.
template <typename... Args>
std::string Format(const char* pattern, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0)
        return std::string(pattern);
    const int length = std::snprintf(nullptr, 0, pattern, format_detail::Arg(args)...);
    if (length <= 0)
        return std::string();
    std::string result(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(result.data(), result.size(), pattern, format_detail::Arg(args)...);
    result.resize(static_cast<size_t>(length));
    return result;
}

// Time limits in milliseconds. 0 tests without waiting; a ReadTimeout of 0 means no limit.
inline constexpr int32_t TimeLimitDefault = -1;   // use the connection's ReadTimeout
inline constexpr int32_t TimeLimitInfinite = -2;  // wait without limit

// Runs `body`, then `cleanup`, also when `body` throws; then the body's failure propagates
// unchanged (a failure of the cleanup itself is dropped in that case).
template <typename Body, typename Cleanup>
void WithCleanup(Body&& body, Cleanup&& cleanup)
{
    try {
        body();
    } catch (...) {
        try {
            cleanup();
        } catch (...) {
        }
        throw;
    }
    cleanup();
}
