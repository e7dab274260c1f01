// The settings a delivery takes from ConfigFTP.ini, read without Qt by the window's rules, and the
// numbers in it.

#include "common/IdException.h"
#include "settings/DeliverySettings.h"
#include "settings/PasswordProtection.h"
#include "settings/ServerAddress.h"
#include "settings/SettingNumber.h"
#include "settings/TlsSetting.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

// Checks how the text of ConfigFTP.ini becomes a TDeliverySettings, from single numbers up to
// whole files on disk. The fixture's Read parses text with a fixed number format, so those results
// do not depend on the machine's locale. Tests that need a real file or a sealed password write
// into the fixture's temporary folder, which also holds the configuration home with the password
// key. The TLS letters and the server address are tested on their own, without a file.
const TNumberFormat kCFormat {".", ","};
// The decimal mark comes first, then the grouping character. Swapping them changes the value:
// "2,5" is 25 in the C format and 2.5 in this one.
const TNumberFormat kBrazilianFormat {",", "."};

TEST(SettingNumber, ReadsAsTheWindowReads)
{
    // Blanks around a number are accepted, but the rest must be a number to its end, so "5 min"
    // gives none. "0x10" and "inf", which strtod would take, are refused, and so is "1e999", which
    // is beyond the range of a double.
    const struct {
        const char* text;
        const TNumberFormat& format;
        std::optional<double> expected;
    } cases[] = {
        {"5", kCFormat, 5},
        {" 2.9 ", kCFormat, 2.9},
        {"1,000", kCFormat, 1000},        // grouping ignored
        {"2,5", kCFormat, 25},            // "," is the grouping character here
        {"2,5", kBrazilianFormat, 2.5},
        {"1.000", kBrazilianFormat, 1000},
        {"-2", kCFormat, -2},
        {"+3", kCFormat, 3},
        {"1e3", kCFormat, 1000},
        {"", kCFormat, std::nullopt},
        {"  ", kCFormat, std::nullopt},
        {"abc", kCFormat, std::nullopt},
        {"5 min", kCFormat, std::nullopt},
        {"0x10", kCFormat, std::nullopt},
        {"inf", kCFormat, std::nullopt},
        {"1e999", kCFormat, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing optionals checks presence and value together. Exact equality holds for 2.9
        // because the text and the literal round to the same double.
        EXPECT_EQ(ReadSettingNumber(c.text, c.format), c.expected);
    }
}

TEST(SettingNumber, CAndUnknownLocalesGroupWithACommaAsTheWindowDoes)
{
    for (const char* name : {"C", "xx_YY.UTF-8"}) {
        SCOPED_TRACE(name);
        // LC_ALL outranks LC_NUMERIC and LANG, so the machine's own locale has no say.
        const ScopedVariable locale("LC_ALL", name);
        const TNumberFormat format = SystemNumberFormat();
        EXPECT_EQ(format.decimal, ".");
        // The C locale defines no grouping character of its own; SystemNumberFormat has to supply
        // the comma.
        EXPECT_EQ(format.group, ",");
    }
}

class DeliverySettingsTest : public testing::Test {
protected:
    TDeliverySettings Read(const std::string& content) { return DeliverySettingsFromText(content, kCFormat); }

    TempDir dir;
    // Takes its path from dir, so it must be declared after it. Passwords sealed in these tests
    // use a key under this folder instead of the user's own.
    ScopedConfigHome home {dir.File("config")};
};

TEST_F(DeliverySettingsTest, MissingKeysReadAsTheWindowTakesThem)
{
    const TDeliverySettings settings = Read("");
    EXPECT_EQ(settings.folder, "");
    EXPECT_EQ(settings.mask, "");
    EXPECT_EQ(settings.server, "");
    EXPECT_FALSE(settings.automatic);
    // The same 1 would come from a stored "1"; only intervalRead tells a default from a value that
    // was read.
    EXPECT_EQ(settings.intervalMinutes, 1);
    EXPECT_FALSE(settings.intervalRead);
    EXPECT_FALSE(settings.onlyNew);
    EXPECT_EQ(settings.stableSeconds, 0);
    EXPECT_FALSE(settings.temporaryName);
    EXPECT_FALSE(settings.baseDateOn);
    EXPECT_EQ(settings.password, "");
    EXPECT_FALSE(settings.passwordUnopened);
    EXPECT_EQ(settings.tlsMode, tmOff);
    EXPECT_EQ(settings.certificatePin, "");
}

TEST_F(DeliverySettingsTest, EachKeyByTheWindowsRules)
{
    using Check = std::function<void(const TDeliverySettings&)>;
    // Each case is a whole file text with a check of just the fields it concerns.
    const struct {
        const char* what;
        std::string content;
        Check check;
    } cases[] = {
        {"texts as stored",
         "[ARQUIVO]\r\npastapadrao=/dados/notas\r\nmascara=\"*-nfe.xml\"\r\ncaminhoFTP= /entrada/ \r\n"
         "[LOGIN]\r\nftp=ftp.exemplo.com.br:2121\r\nlogin=remessa\r\n",
         [](const TDeliverySettings& s) {
             // The values lose what surrounds them: the quotes around the mask, and the blanks
             // around " /entrada/ ".
             EXPECT_EQ(s.folder, "/dados/notas");
             EXPECT_EQ(s.mask, "*-nfe.xml");
             EXPECT_EQ(s.remotePath, "/entrada/");
             EXPECT_EQ(s.server, "ftp.exemplo.com.br:2121");
             EXPECT_EQ(s.login, "remessa");
         }},
        {"S switches on, in upper case only",
         "[envio]\r\nAUTOMATICO=S\r\nsomente_novos=S\r\nnome_temporario=s\r\n",
         [](const TDeliverySettings& s) {
             // Section and key names match in any case, "[envio]" and "AUTOMATICO" here, while the
             // value does not: "s" leaves the switch off.
             EXPECT_TRUE(s.automatic);
             EXPECT_TRUE(s.onlyNew);
             EXPECT_FALSE(s.temporaryName);
         }},
        {"minutes: a fraction dropped", "[ENVIO]\r\ntempo_envio=2.9\r\n",
         [](const TDeliverySettings& s) {
             // Cut, not rounded: 2.9 gives 2.
             EXPECT_EQ(s.intervalMinutes, 2);
             EXPECT_TRUE(s.intervalRead);
         }},
        {"minutes: 0 rises to the minimum", "[ENVIO]\r\ntempo_envio=0\r\n",
         [](const TDeliverySettings& s) {
             // 0 is a valid number, so it counts as read even though the value is raised to 1.
             EXPECT_EQ(s.intervalMinutes, 1);
             EXPECT_TRUE(s.intervalRead);
         }},
        {"minutes: no number", "[ENVIO]\r\ntempo_envio=cinco\r\n",
         [](const TDeliverySettings& s) {
             EXPECT_EQ(s.intervalMinutes, 1);
             EXPECT_FALSE(s.intervalRead);
         }},
        {"minutes: beyond any count", "[ENVIO]\r\ntempo_envio=1e30\r\n",
         [](const TDeliverySettings& s) { EXPECT_EQ(s.intervalMinutes, INT_MAX); }},
        {"seconds: whole", "[ENVIO]\r\nestavel_segundos=30.7\r\n",
         [](const TDeliverySettings& s) { EXPECT_EQ(s.stableSeconds, 30); }},
        {"seconds: negative", "[ENVIO]\r\nestavel_segundos=-5\r\n",
         [](const TDeliverySettings& s) { EXPECT_EQ(s.stableSeconds, 0); }},
        {"seconds: no number", "[ENVIO]\r\nestavel_segundos=30s\r\n",
         [](const TDeliverySettings& s) { EXPECT_EQ(s.stableSeconds, 0); }},
        {"a stored date switches the filter on", "[FILTRO]\r\ndatabase=01/02/2003\r\n",
         [](const TDeliverySettings& s) { EXPECT_TRUE(s.baseDateOn); }},
        {"the empty field's blank form", "[FILTRO]\r\ndatabase=  /  /    \r\n",
         [](const TDeliverySettings& s) { EXPECT_FALSE(s.baseDateOn); }},
        {"no digit, no date", "[FILTRO]\r\ndatabase=ontem\r\n",
         [](const TDeliverySettings& s) { EXPECT_FALSE(s.baseDateOn); }},
        {"a password in clear", "[LOGIN]\r\nsenha=minha senha\r\n",
         [](const TDeliverySettings& s) {
             EXPECT_EQ(s.password, "minha senha");
             EXPECT_FALSE(s.passwordUnopened);
         }},
        {"a protected form this key does not open", "[LOGIN]\r\nsenha=enc1:AAAA\r\n",
         [](const TDeliverySettings& s) {
             // The "enc1:" prefix marks a sealed password. When it does not open, the password is
             // left empty and the flag set, which keeps it apart from a password that was never
             // stored.
             EXPECT_EQ(s.password, "");
             EXPECT_TRUE(s.passwordUnopened);
         }},
        {"TLS required with a pinned certificate", "[LOGIN]\r\ntls=S\r\ncertificado=AB:CD\r\n",
         [](const TDeliverySettings& s) {
             EXPECT_EQ(s.tlsMode, tmRequired);
             EXPECT_EQ(s.certificatePin, "AB:CD");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(Read(c.content));
    }
}

TEST_F(DeliverySettingsTest, ProtectedPasswordOpensUnderTheUsersKey)
{
    const std::string path = dir.Write("ConfigFTP.ini", "[LOGIN]\r\nsenha=" + ProtectPassword("s3gr3d0") + "\r\n");
    EXPECT_EQ(ReadDeliverySettings(path).password, "s3gr3d0");
}

// Read and gone on with, but said: a header that starts no section, and a key file that others
// may read (whoever reads it opens the stored password).
TEST_F(DeliverySettingsTest, BrokenHeaderAndLooseKeyFileAreWarnedAbout)
{
    // The byte order mark must not hide the first header. The broken header is the third line,
    // after [LOGIN] and senha, and somente_novos stands below it.
    const std::string path = dir.Write("ConfigFTP.ini", "\xEF\xBB\xBF[LOGIN]\r\nsenha=" + ProtectPassword("s3gr3d0") +
                                                            "\r\n[ENVIO\r\nsomente_novos=S\r\n");
    // ProtectPassword above must already have created this file, or the chmod in the loop fails.
    const std::string key = dir.File("config/remessor/password.key");
    const std::string brokenHeader = path + ", linha 3: \"[ENVIO\" não fecha o nome da seção com \"]\"; as chaves abaixo "
                                            "dela não são lidas como dessa seção. Corrija a linha.";
    const struct {
        mode_t keyMode;
        std::vector<std::string> warnings;
    } cases[] = {
        {0600, {brokenHeader}},
        {0644, {brokenHeader, "A chave das senhas " + key + " pode ser lida ou alterada por outros usuários "
                              "(permissões 0644): quem a lê abre as senhas salvas. Deixe-a só para você: chmod 600 " +
                              key}},
        {0660, {brokenHeader, "A chave das senhas " + key + " pode ser lida ou alterada por outros usuários "
                              "(permissões 0660): quem a lê abre as senhas salvas. Deixe-a só para você: chmod 600 " +
                              key}},
    };
    for (const auto& c : cases) {
        // Printed in decimal: 0600 shows as 384, 0644 as 420 and 0660 as 432.
        SCOPED_TRACE(c.keyMode);
        ASSERT_EQ(::chmod(key.c_str(), c.keyMode), 0);

        const TDeliverySettings settings = ReadDeliverySettings(path);

        EXPECT_EQ(settings.password, "s3gr3d0");  // the first section, behind the byte order mark
        // somente_novos=S stands under the broken header, so it must not count as a key of ENVIO.
        EXPECT_FALSE(settings.onlyNew);
        // Compares the whole list, so the order counts (header first, then key file), and 0600
        // must add no second warning.
        EXPECT_EQ(settings.warnings, c.warnings);
    }
}

TEST_F(DeliverySettingsTest, FileThatCannotBeReadIsAnError)
{
    // Two ways to fail: a path that does not exist, and a directory, which exists but cannot be
    // read as a file.
    for (const std::string& path : {dir.File("missing.ini"), dir.Path()}) {
        SCOPED_TRACE(path);
        try {
            ReadDeliverySettings(path);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "read";
        } catch (const EIniFileError& failure) {
            // rfind from position 0 returns 0 only if the message starts with this text; the
            // reason inside the parentheses is left unchecked.
            EXPECT_EQ(failure.Message().rfind("Não foi possível ler " + path + " (", 0), 0u) << failure.Message();
        }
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
    // The round trip alone does not settle which text is written, since "" and "N" both read back
    // as tmOff; the last check fixes the letter for tmRequired.
    for (const TIdTLSMode mode : {tmOff, tmWhenOffered, tmRequired})
        EXPECT_EQ(TlsModeFromSetting(TlsModeSetting(mode)), mode);
    EXPECT_EQ(TlsModeSetting(tmRequired), "S");
}

TEST(ServerAddressText, AlwaysNamesThePort)
{
    // An address without a port gets FTP's standard 21; a port that is given is kept.
    EXPECT_EQ(ServerAddressText(ParseServerAddress("ftp.exemplo.com.br")), "ftp.exemplo.com.br:21");
    EXPECT_EQ(ServerAddressText(ParseServerAddress("192.168.0.10:2121")), "192.168.0.10:2121");
}

}  // namespace
