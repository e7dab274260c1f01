/*
 * Pins small conversions for names, numbers and messages, mostly as tables of inputs with exact
 * results. TrimPrintable and ErrorReportText take and give byte strings, ReadableName and
 * Utf8Bytes cross between bytes and QString in opposite directions, and the number functions share
 * a format taken from a locale. No test relies on another's result.
 */
#include "app/NumberText.h"
#include "app/TextBytes.h"
#include "common/TrimPrintable.h"
#include "app/UserNotifier.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The limit applies after the leading cut and before the trailing one. In the last row, 250
// letters, ten blanks and a "d" are first cut to 255, which leaves five blanks at the end; these
// go too, and 250 letters remain.
TEST(TrimPrintable, CutsUnprintableEndsAndKeeps255Characters)
{
    const struct {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"blanks only", "    ", ""},
        {"the empty date field", "  /  /    ", "/  /"},
        {"tabs, line ends and control characters", "\t\x01 abc \r\n", "abc"},
        {"inner blank stays", " Nova Pasta ", "Nova Pasta"},
        {"inner accented letter stays", "S\xc3\xa3o Paulo", "S\xc3\xa3o Paulo"},
        {"accented letter at the end goes, and the blank before it", "pasta \xc3\xa7", "pasta"},
        {"accented letter at the start goes", "\xc3\xa9xito", "xito"},
        {"a 300-character path keeps its first 255", std::string(300, 'a'), std::string(255, 'a')},
        {"the 255 count from the first kept character", "   " + std::string(300, 'b'), std::string(255, 'b')},
        {"blanks exposed by the cut go too", std::string(250, 'c') + std::string(10, ' ') + "d",
         std::string(250, 'c')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimPrintable(c.text), c.expected) << c.what;
}

// A name that is not valid UTF-8 falls back to the code page, so a lone 0xC3 after "a" shows as
// "Ã" and not as a replacement character. Each undefined byte gives a replacement character of its
// own: five bytes, five characters.
TEST(ReadableName, ShowsUtf8AsItIsAndOtherBytesInTheWindowsCodePage)
{
    const struct {
        const char* what;
        std::string bytes;
        QString shown;
    } cases[] = {
        {"plain ASCII", "1004-nfe.xml", QStringLiteral("1004-nfe.xml")},
        {"UTF-8", "relat\xc3\xb3rio.xml", QStringLiteral("relatório.xml")},
        {"Latin-1 from a Windows share", "relat\xf3rio.xml", QStringLiteral("relatório.xml")},
        {"Windows letters of 0x80 to 0x9F", "\x80 \x8a\x9c\x93x\x94", QStringLiteral("€ Šœ“x”")},
        {"bytes that code page leaves undefined", "a\x81\x8d\x8f\x90\x9d",
         QStringLiteral("a\ufffd\ufffd\ufffd\ufffd\ufffd")},
        {"UTF-8 cut in the middle of a letter", "a\xc3", QStringLiteral("aÃ")},
        {"empty", "", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadableName(c.bytes), c.shown) << c.what;
}

// The ASCII shortcut must give what the full conversion gives, whatever comes after the ASCII part.
TEST(Utf8Bytes, GivesTheUtf8OfEveryText)
{
    // The last two texts sit on either side of the ASCII limit: 0x7F takes one byte in UTF-8, 0x80
    // takes two. The 200 letters before "é" put the first character that needs converting far from
    // the start.
    const QString texts[] = {
        QString(),
        QStringLiteral("1004-nfe.xml"),
        QStringLiteral("relatório.xml"),
        QStringLiteral("nota \u20ac.xml"),
        QStringLiteral("a\U0001F600b"),
        QString(200, QLatin1Char('x')) + QStringLiteral("é"),
        QString(QChar(0x7f)),
        QString(QChar(0x80)),
    };
    for (const QString& text : texts) {
        const QByteArray utf8 = text.toUtf8();
        EXPECT_EQ(Utf8Bytes(text), std::string(utf8.constData(), static_cast<size_t>(utf8.size())))
            << text.toStdString();
    }
}

// Only the last character decides, by its code: "!", ")", "-" and the blank lie below the full
// stop and add nothing, while digits and letters lie above it. An empty message stays empty,
// having no last character.
TEST(ErrorReportText, AppendsAFullStopAfterCharactersAboveIt)
{
    const struct {
        std::string message;
        std::string expected;
    } cases[] = {
        {"Not Connected", "Not Connected."},
        {"Socket Error # 10061\r\nConnection refused", "Socket Error # 10061\r\nConnection refused."},
        {"Error 42", "Error 42."},
        {"Disconnected.", "Disconnected."},
        {"Aborted!", "Aborted!"},
        {"(see log)", "(see log)"},
        {"a/", "a/."},  // "/" is the first code above the full stop
        {"a-", "a-"},
        {"trailing blank ", "trailing blank "},
        {"a\xc3\xa7\xc3\xa3o", "a\xc3\xa7\xc3\xa3o."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorReportText(c.message), c.expected) << c.message;
}

// The window's locale gives the settings' one reading and written form its characters.
TEST(NumberText, LocalesCharactersReadAndWrittenByTheSettingsForm)
{
    const QLocale c = QLocale::c();
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    const QLocale france(QLocale::French, QLocale::France);  // groups with a blank, so "." is a decimal sign
    const struct {
        // A reference, so the locales above must outlive the table.
        const QLocale& locale;
        const char* text;
        double value;
        const char* written;
    } cases[] = {
        {c, "1,000.5", 1000.5, "1000.5"},
        {brazil, "1.000,5", 1000.5, "1000,5"},
        {brazil, "2,9", 2.9, "2,9"},
        {france, "2.9", 2.9, "2,9"},
        {france, "2,9", 2.9, "2,9"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.text);
        const TNumberFormat format = NumberFormatOf(t.locale);
        const auto value = ReadSettingNumber(t.text, format);
        // Ends the test when nothing was read, because the next check dereferences the value.
        ASSERT_TRUE(value.has_value());
        EXPECT_DOUBLE_EQ(*value, t.value);
        // The written form has no grouping: "1.000,5" is read as 1000.5 and written as "1000,5".
        EXPECT_EQ(SettingNumberText(t.value, format), t.written);
    }
    // The French grouping character is not the plain ASCII blank, so it arrives as several UTF-8
    // bytes that the reader must skip as one separator.
    const QString grouped = france.toString(1000.5, 'f', 1);  // with the locale's own grouping character
    EXPECT_EQ(ReadSettingNumber(grouped.toStdString(), NumberFormatOf(france)), 1000.5);
}

}  // namespace
