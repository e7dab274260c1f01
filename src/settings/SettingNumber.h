#pragma once

// Numbers in the settings file and in the window's number fields, without Qt: one reading and one
// written form for both programs. Reading ignores the locale's grouping characters, and "." or ","
// counts as the decimal separator when it is not the grouping character.

#include <optional>
#include <string>

struct TNumberFormat {
    std::string decimal = ".";
    std::string group = ",";  // empty: none
};

// The conventions of the environment's locale for numbers (LC_ALL, else LC_NUMERIC, else LANG).
// The C locale, and a locale the system does not have, give "." and "," as the window's C locale does.
TNumberFormat SystemNumberFormat();

// The number a text holds (blanks around it dropped); nothing for an empty or unreadable text, or
// one that is not finite.
std::optional<double> ReadSettingNumber(const std::string& text, const TNumberFormat& format = SystemNumberFormat());

// The plain form: ASCII digits, no grouping, a fraction (if any) with at most two decimals and the
// format's decimal separator: 2.5 is "2,5" in Brazil. ReadSettingNumber reads it back.
std::string SettingNumberText(double value, const TNumberFormat& format = SystemNumberFormat());
