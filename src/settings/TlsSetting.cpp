/*
 * Converts the TLS mode to and from its one-letter setting through a single table, so both
 * directions agree; an unlisted letter or mode falls back to off.
 */
#include "settings/TlsSetting.h"

namespace {

constexpr struct {
    TIdTLSMode mode;
    const char* letter;
} kLetters[] = {{tmOff, "N"}, {tmWhenOffered, "A"}, {tmRequired, "S"}};

}  // namespace

TIdTLSMode TlsModeFromSetting(const std::string& value)
{
    for (const auto& entry : kLetters)
        if (value == entry.letter)
            return entry.mode;
    return tmOff;
}

std::string TlsModeSetting(TIdTLSMode mode)
{
    for (const auto& entry : kLetters)
        if (entry.mode == mode)
            return entry.letter;
    return "N";
}
