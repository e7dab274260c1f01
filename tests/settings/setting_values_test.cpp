// Values of the settings file that both programs read the same way: numbers, the TLS letter and
// the server address.

#include "settings/ServerAddress.h"
#include "settings/SettingNumber.h"
#include "settings/TlsSetting.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const TNumberFormat kCFormat {".", ","};
const TNumberFormat kBrazilianFormat {",", "."};
const TNumberFormat kFrenchFormat {",", "\u202f"};  // a narrow no-break space groups

// The one reading of numbers: the settings file in both programs, and the window's minutes field.
TEST(SettingNumber, ReadsTheLocalesFormWithEitherDecimalSign)
{
    const struct {
        const char* text;
        const TNumberFormat& format;
        std::optional<double> expected;
    } cases[] = {
        {"5", kCFormat, 5},
        {" 2.9 ", kCFormat, 2.9},
        {"0", kCFormat, 0},
        {"1,000", kCFormat, 1000},        // grouping ignored
        {"1,000.5", kCFormat, 1000.5},
        {"2,5", kCFormat, 25},            // "," is the grouping character here
        {"2,5", kBrazilianFormat, 2.5},
        {"1.000", kBrazilianFormat, 1000},
        {"1.000,5", kBrazilianFormat, 1000.5},
        {"2.9", kFrenchFormat, 2.9},      // grouped with a blank, so "." is a decimal sign too
        {"2,9", kFrenchFormat, 2.9},
        {"1\u202f000", kFrenchFormat, 1000},
        {"-2", kCFormat, -2},
        {"+3", kCFormat, 3},
        {"1e3", kCFormat, 1000},
        {"", kCFormat, std::nullopt},
        {"  ", kCFormat, std::nullopt},
        {"abc", kCFormat, std::nullopt},
        {"2.9.1", kCFormat, std::nullopt},
        {"5 min", kCFormat, std::nullopt},
        {"0x10", kCFormat, std::nullopt},
        {"inf", kCFormat, std::nullopt},
        {"1e999", kCFormat, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadSettingNumber(c.text, c.format), c.expected);
    }
}

TEST(SettingNumber, PlainFormHasNoGroupingAndAtMostTwoDecimalsAndReadsBack)
{
    const struct {
        double value;
        const TNumberFormat& format;
        const char* expected;
    } cases[] = {
        {1, kCFormat, "1"},
        {2.9, kCFormat, "2.9"},
        {2.25, kCFormat, "2.25"},
        {2.999, kCFormat, "3"},  // two decimals, rounded
        {1000, kCFormat, "1000"},
        {1234567.5, kCFormat, "1234567.5"},
        {999999999999.0, kCFormat, "999999999999"},
        {2.9, kBrazilianFormat, "2,9"},
        {1000, kBrazilianFormat, "1000"},
        {2.5, kFrenchFormat, "2,5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string text = SettingNumberText(c.value, c.format);
        EXPECT_EQ(text, c.expected);
        const auto readBack = ReadSettingNumber(text, c.format);
        ASSERT_TRUE(readBack.has_value());
        EXPECT_NEAR(*readBack, c.value, 0.005);
    }
}

TEST(SettingNumber, CAndUnknownLocalesGroupWithACommaAsTheWindowDoes)
{
    for (const char* name : {"C", "xx_YY.UTF-8"}) {
        SCOPED_TRACE(name);
        const ScopedVariable locale("LC_ALL", name);
        const TNumberFormat format = SystemNumberFormat();
        EXPECT_EQ(format.decimal, ".");
        EXPECT_EQ(format.group, ",");
    }
}

TEST(TlsSetting, LettersReadAndWrittenAlike)
{
    const struct {
        const char* value;
        TIdTLSMode mode;
    } cases[] = {
        {"", tmOff}, {"N", tmOff}, {"A", tmWhenOffered}, {"S", tmRequired},
        // Anything unknown keeps plain FTP, as a file without the key does.
        {"s", tmOff}, {"a", tmOff}, {"sim", tmOff}, {" S", tmOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TlsModeFromSetting(c.value), c.mode);
    }
    for (const TIdTLSMode mode : {tmOff, tmWhenOffered, tmRequired})
        EXPECT_EQ(TlsModeFromSetting(TlsModeSetting(mode)), mode);
    EXPECT_EQ(TlsModeSetting(tmRequired), "S");
}

TEST(ServerAddressText, AlwaysNamesThePort)
{
    EXPECT_EQ(ServerAddressText(ParseServerAddress("ftp.exemplo.com.br")), "ftp.exemplo.com.br:21");
    EXPECT_EQ(ServerAddressText(ParseServerAddress("192.168.0.10:2121")), "192.168.0.10:2121");
}

}  // namespace
