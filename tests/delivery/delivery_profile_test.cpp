// The delivery profile: every key of ConfigFTP.ini that a delivery uses, read by the one table of
// keys, written in the window's order, and the same whichever way a program reads the file.

#include "common/IdException.h"
#include "delivery/profile/DeliveryProfile.h"
#include "settings/PasswordProtection.h"
#include "settings/ProfileText.h"
#include "settings/Settings.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sys/stat.h>

namespace {

// Decimal separator first, thousands separator second.
const TNumberFormat kCFormat {".", ","};
const TNumberFormat kBrazilianFormat {",", "."};

class DeliveryProfileTest : public testing::Test {
protected:
    // Reads with the decimal point whatever the locale of the machine, so that 2.9 in a case means
    // the same everywhere.
    static TDeliveryProfile Read(const std::string& content) { return DeliveryProfileFromText(content, kCFormat); }

    // As the window writes: each value its own open, write and close.
    void WriteAsTheWindow(const std::string& path, const TDeliveryProfile& profile,
                          const TNumberFormat& format = kCFormat) const
    {
        // WriteDeliveryProfile decides the order and form of the values and hands them over one at
        // a time; where they go is up to the callback.
        WriteDeliveryProfile(profile, [&](const std::string& section, const std::string& key, const std::string& value) {
            WriteSetting(path, section, key, value);
        }, format);
    }
    // As the window reads: each value its own open and close.
    static TDeliveryProfile ReadAsTheWindow(const std::string& path, const TNumberFormat& format = kCFormat)
    {
        // The same table of keys asks for each value through the callback. A comparison with
        // DeliveryProfileFromText therefore shows whether two ways of reading the file agree.
        return ReadDeliveryProfile(
            [&](const std::string& section, const std::string& key) { return ReadSetting(path, section, key); }, format);
    }
    // The file with its sealed password (a new nonce at every write) left out.
    static std::string WithoutPassword(const std::string& path)
    {
        // Puts a fixed mark in place of the sealed value in the file's text, so that two files
        // written from the same profile can be compared in full.
        return ProfileWriteValue(TempDir::Read(path), "LOGIN", "senha", "<senha>");
    }

    TempDir dir;
    // Declared after dir because it is made from it, and so restored before the folder goes. The
    // key that seals the passwords is made under this folder, and the user's own key stays out of
    // the tests.
    ScopedConfigHome home {dir.File("config")};
};

TEST_F(DeliveryProfileTest, MissingKeysReadAsAFileOfAnOlderVersion)
{
    const TDeliveryProfile profile = Read("");
    EXPECT_EQ(profile, TDeliveryProfile {});
    EXPECT_EQ(profile.minutes, 1);
    // Tells the default of 1 from a 1 that was stored.
    EXPECT_FALSE(profile.minutesRead);
    EXPECT_EQ(profile.IntervalMs(), 60000);
    EXPECT_FALSE(profile.BaseDateOn());
    EXPECT_FALSE(profile.PasswordUnopened());
    EXPECT_EQ(profile.tlsMode, tmOff);
}

TEST_F(DeliveryProfileTest, EachKeyByTheWindowsRules)
{
    using Check = std::function<void(const TDeliveryProfile&)>;
    // Each case gives a file's text and a check of its own. Names of sections and keys are found
    // in any letter case, as [envio] and AUTOMATICO show; the letters stored as values are mostly
    // taken strictly.
    const struct {
        const char* what;
        std::string content;
        Check check;
    } cases[] = {
        {"texts as stored",
         "[ARQUIVO]\r\npastapadrao=/dados/notas\r\nmascara=\"*-nfe.xml\"\r\ncaminhoFTP= /entrada/ \r\n"
         "[LOGIN]\r\nftp=ftp.exemplo.com.br:2121\r\nlogin=remessa\r\n",
         [](const TDeliveryProfile& p) {
             EXPECT_EQ(p.folder, "/dados/notas");
             // Quotes around the whole value are dropped on reading, and so are the blanks around
             // the next one.
             EXPECT_EQ(p.mask, "*-nfe.xml");
             EXPECT_EQ(p.remotePath, "/entrada/");
             EXPECT_EQ(p.server, "ftp.exemplo.com.br:2121");
             EXPECT_EQ(p.login, "remessa");
         }},
        {"S switches on, in upper case only",
         "[envio]\r\nAUTOMATICO=S\r\nsomente_novos=S\r\nnome_temporario=s\r\n",
         [](const TDeliveryProfile& p) {
             EXPECT_TRUE(p.automatic);
             EXPECT_TRUE(p.onlyNew);
             // A small s is not S, so the switch stays off.
             EXPECT_FALSE(p.temporaryName);
         }},
        {"after delivery: A archives, E removes, anything else keeps; the archive defaults to enviados",
         "[ENVIO]\r\napos_envio=A\r\npasta_arquivo=\r\nsubpastas=S\r\n",
         [](const TDeliveryProfile& p) {
             EXPECT_EQ(p.afterDelivery, TAfterDelivery::Archive);
             // The key is there but holds nothing, and that takes the default just as a missing
             // key does.
             EXPECT_EQ(p.archiveFolder, "enviados");
             EXPECT_TRUE(p.subfolders);
             EXPECT_EQ(DeliveryProfileFromText("[ENVIO]\r\napos_envio=E\r\n").afterDelivery, TAfterDelivery::Remove);
             // Small letters mean nothing here either, so the whole profile equals one that was
             // never set.
             EXPECT_EQ(DeliveryProfileFromText("[ENVIO]\r\napos_envio=a\r\nsubpastas=s\r\n"),
                       TDeliveryProfile {});
             EXPECT_EQ(DeliveryProfileFromText("[ENVIO]\r\npasta_arquivo=../lidos\r\n").archiveFolder, "../lidos");
         }},
        {"minutes: a fraction kept, the wait in whole minutes", "[ENVIO]\r\ntempo_envio=2.9\r\n",
         [](const TDeliveryProfile& p) {
             EXPECT_DOUBLE_EQ(p.minutes, 2.9);
             EXPECT_TRUE(p.minutesRead);
             // 2.9 stays in the profile for the field to show, but the timer waits the 2 whole
             // minutes, 120000 ms.
             EXPECT_EQ(p.IntervalMs(), 2 * 60000);
         }},
        {"minutes: two decimals, as the field keeps them", "[ENVIO]\r\ntempo_envio=2.999\r\n",
         [](const TDeliveryProfile& p) {
             // Rounded to two decimals before the minutes are cut to whole ones: 2.999 becomes
             // 3.00 and waits 3 minutes, where cutting first would give 2.
             EXPECT_DOUBLE_EQ(p.minutes, 3);
             EXPECT_EQ(p.IntervalMs(), 3 * 60000);
         }},
        {"minutes: 0 rises to the least", "[ENVIO]\r\ntempo_envio=0\r\n",
         [](const TDeliveryProfile& p) {
             EXPECT_EQ(p.minutes, 1);
             // The value was raised to the least, but a number did stand in the file, so it counts
             // as read.
             EXPECT_TRUE(p.minutesRead);
         }},
        {"minutes: no number", "[ENVIO]\r\ntempo_envio=cinco\r\n",
         [](const TDeliveryProfile& p) {
             EXPECT_EQ(p.minutes, 1);
             // Text that is no number leaves the default, and the flag lets the caller tell this
             // from a stored 1.
             EXPECT_FALSE(p.minutesRead);
         }},
        {"minutes: beyond any count", "[ENVIO]\r\ntempo_envio=1e30\r\n",
         [](const TDeliveryProfile& p) {
             EXPECT_EQ(p.minutes, TDeliveryProfile::kMostMinutes);
             // The wait is held to what a 32-bit count of milliseconds can carry, about 35791
             // minutes, so a huge value cannot wrap round to a short or negative wait.
             EXPECT_EQ(p.IntervalMs(), INT32_MAX);
         }},
        {"seconds: whole", "[ENVIO]\r\nestavel_segundos=30.7\r\n",
         [](const TDeliveryProfile& p) { EXPECT_EQ(p.stableSeconds, 30); }},
        {"seconds: negative", "[ENVIO]\r\nestavel_segundos=-5\r\n",
         [](const TDeliveryProfile& p) { EXPECT_EQ(p.stableSeconds, 0); }},
        {"seconds: no number", "[ENVIO]\r\nestavel_segundos=30s\r\n",
         [](const TDeliveryProfile& p) { EXPECT_EQ(p.stableSeconds, 0); }},
        {"a stored date switches the filter on", "[FILTRO]\r\ndatabase=01/02/2003\r\n",
         [](const TDeliveryProfile& p) {
             // Kept as the text that was stored, not turned into a date on reading.
             EXPECT_EQ(p.baseDate, "01/02/2003");
             EXPECT_TRUE(p.BaseDateOn());
         }},
        {"the empty field's blank form, its blanks dropped on reading", "[FILTRO]\r\ndatabase=  /  /    \r\n",
         [](const TDeliveryProfile& p) { EXPECT_FALSE(p.BaseDateOn()); }},
        {"a password in clear", "[LOGIN]\r\nsenha=minha senha\r\n",
         [](const TDeliveryProfile& p) {
             // A value without the protected prefix is taken as the password itself.
             EXPECT_EQ(p.password, "minha senha");
             EXPECT_FALSE(p.PasswordUnopened());
         }},
        {"a protected form this key does not open", "[LOGIN]\r\nsenha=enc1:AAAA\r\n",
         [](const TDeliveryProfile& p) {
             // The stored form is kept beside the empty password, so that it can be written back
             // and is not mistaken for having no password.
             EXPECT_EQ(p.password, "");
             EXPECT_EQ(p.unopenedPassword, "enc1:AAAA");
         }},
        {"TLS required with a pinned certificate", "[LOGIN]\r\ntls=S\r\ncertificado=AB:CD\r\n",
         [](const TDeliveryProfile& p) {
             EXPECT_EQ(p.tlsMode, tmRequired);
             EXPECT_EQ(p.certificatePin, "AB:CD");
         }},
        {"an unknown TLS letter keeps plain FTP", "[LOGIN]\r\ntls=x\r\n",
         [](const TDeliveryProfile& p) { EXPECT_EQ(p.tlsMode, tmOff); }},
        {"no protocolo: FTP on port 21, as before", "[LOGIN]\r\nftp=servidor\r\n",
         [](const TDeliveryProfile& p) {
             EXPECT_FALSE(p.Sftp());
             EXPECT_EQ(p.Address().port, 21);
             // The port is added even when the server field has none, so "servidor" and
             // "servidor:21" share one history in the journal.
             EXPECT_EQ(p.JournalServer(), "servidor:21");
         }},
        {"SFTP in any case: port 22, the keys as stored",
         "[LOGIN]\r\nftp=servidor\r\ntls=S\r\nprotocolo= sftp\r\nchave_privada=/home/op/.ssh/id_ed25519\r\n"
         "chave_servidor=SHA256:abc\r\n",
         [](const TDeliveryProfile& p) {
             EXPECT_TRUE(p.Sftp());
             EXPECT_EQ(p.Address().port, 22);
             // The scheme in front keeps SFTP deliveries apart from FTP ones to the same host,
             // while FTP names stay in the form without one.
             EXPECT_EQ(p.JournalServer(), "sftp://servidor:22");
             EXPECT_EQ(p.privateKeyFile, "/home/op/.ssh/id_ed25519");
             EXPECT_EQ(p.hostKeyPin, "SHA256:abc");
         }},
        {"SFTP on a port of the server field", "[LOGIN]\r\nftp=servidor:2222\r\nprotocolo=SFTP\r\n",
         [](const TDeliveryProfile& p) { EXPECT_EQ(p.JournalServer(), "sftp://servidor:2222"); }},
        {"FTP in any case", "[LOGIN]\r\nprotocolo=ftp \r\n",
         [](const TDeliveryProfile& p) {
             EXPECT_FALSE(p.Sftp());
             EXPECT_EQ(p.unknownProtocol, "");
             // An empty unknownProtocol is what the check lets through, whatever the letter case
             // or blanks in the file.
             EXPECT_NO_THROW(CheckProtocol(p));
         }},
        {"an unknown protocolo is kept and refused, never taken for FTP", "[LOGIN]\r\nprotocolo=SCP\r\n",
         [](const TDeliveryProfile& p) {
             // The text is held as it was typed, so that the message can quote it and writing can
             // put it back.
             EXPECT_EQ(p.unknownProtocol, "SCP");
             try {
                 CheckProtocol(p);
                 // Reached only if CheckProtocol returns. It does not throw, so the catch below
                 // cannot mistake it for the refusal.
                 ADD_FAILURE() << "not refused";
             } catch (const Exception& refused) {
                 EXPECT_STREQ(refused.what(), "O protocolo \"SCP\" (protocolo em [LOGIN]) não é FTP nem SFTP: escolha "
                                              "um em \"Opções de entrega\" ou corrija o arquivo de configuração.");
             }
             // Written back as it was: closing the window does not turn it into FTP.
             std::string written;
             // All keys are offered to the callback, and this one picks out protocolo.
             WriteDeliveryProfile(p, [&](const std::string&, const std::string& key, const std::string& value) {
                 if (key == "protocolo")
                     written = value;
             }, kCFormat);
             EXPECT_EQ(written, "SCP");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(Read(c.content));
    }
}

// One rule for the stored value and for the date field's text (its input mask keeps digits only).
TEST(BaseDate, SetExactlyWhenTheTextHoldsADigit)
{
    const struct {
        const char* text;
        bool set;
    } cases[] = {
        {"25/12/2024", true},
        {"1 /  /    ", true},  // a date half typed in the field
        {"  /  /    ", false}, // the empty field
        {"/  /", false},       // the empty field as the file gives it back, its blanks dropped
        {"", false},
        {"ontem", false},      // the field's mask takes no letter: it shows empty
        {"2024-12-25", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The free function and the profile's own method are asked about the same text, so the
        // field and the stored value cannot come to differ.
        EXPECT_EQ(HoldsBaseDate(c.text), c.set);
        TDeliveryProfile profile;
        profile.baseDate = c.text;
        EXPECT_EQ(profile.BaseDateOn(), c.set);
    }
}

TEST_F(DeliveryProfileTest, WrittenInTheWindowsOrderAndARefusedValueStopsThere)
{
    std::vector<std::string> written;
    const auto record = [&](const std::string& section, const std::string& key, const std::string&) {
        // Noted before the refusal, so the refused key itself stands last in the list.
        written.push_back(section + "/" + key);
        if (key == "senha")
            throw EIniFileError("Unable to write to ConfigFTP.ini");
    };
    // The callback's exception passes through WriteDeliveryProfile and ends the walk: the keys
    // that come after senha are not offered, and those before it stay written.
    EXPECT_THROW(WriteDeliveryProfile(TDeliveryProfile {}, record, kCFormat), EIniFileError);
    EXPECT_EQ(written, (std::vector<std::string> {"ARQUIVO/pastapadrao", "ARQUIVO/mascara", "ARQUIVO/caminhoFTP",
                                                  "ENVIO/automatico", "ENVIO/tempo_envio", "ENVIO/somente_novos",
                                                  "ENVIO/estavel_segundos", "ENVIO/nome_temporario",
                                                  "ENVIO/apos_envio", "ENVIO/pasta_arquivo", "ENVIO/subpastas",
                                                  "LOGIN/ftp",
                                                  "LOGIN/login", "LOGIN/senha"}));
}

TEST_F(DeliveryProfileTest, SshKeysFollowTheExistingOnesOfTheirSection)
{
    // A file of an older version, as the window wrote it: the new keys come after certificado.
    const std::string path = dir.Write("ConfigFTP.ini", "[ARQUIVO]\r\npastapadrao=/dados\r\n[LOGIN]\r\nftp=servidor\r\n"
                                                        "login=remessa\r\nsenha=x\r\ntls=N\r\ncertificado=\r\n"
                                                        "[FILTRO]\r\ndatabase=\r\n");
    // Read first and changed in three fields, so that the other keys go back with the values they
    // had.
    TDeliveryProfile profile = ReadAsTheWindow(path);
    EXPECT_FALSE(profile.Sftp());
    profile.protocol = TDeliveryProtocol::Sftp;
    profile.privateKeyFile = "/chaves/id_ed25519";
    profile.hostKeyPin = "SHA256:abc";
    // Keys that the file already has are replaced where they stand; new ones are put at the end of
    // their section, ahead of [FILTRO].
    WriteAsTheWindow(path, profile);
    const std::string content = TempDir::Read(path);
    const size_t pin = content.find("certificado=");
    const size_t protocol = content.find("protocolo=SFTP");
    const size_t key = content.find("chave_privada=/chaves/id_ed25519");
    const size_t hostKey = content.find("chave_servidor=SHA256:abc");
    const size_t filter = content.find("[FILTRO]");
    // find gives npos, the largest value, for a text it does not find. A missing key would
    // therefore pass as the later one but fail as the earlier one in the next line; only the last
    // position needs the check of its own at the end.
    EXPECT_LT(pin, protocol);
    EXPECT_LT(protocol, key);
    EXPECT_LT(key, hostKey);
    EXPECT_LT(hostKey, filter);
    EXPECT_NE(filter, std::string::npos);
}

// What the window writes, key by key, the service reads in one go, and both read the same; written
// back and read again, nothing changes.
TEST_F(DeliveryProfileTest, FileWrittenByTheWindowReadsTheSameEitherWayAndBack)
{
    TDeliveryProfile everything;
    everything.folder = "/dados/notas fiscais";
    everything.mask = "*-nfe.xml;*.txt";
    everything.remotePath = "/entrada/";
    everything.automatic = true;
    everything.minutes = 2.5;
    everything.onlyNew = true;
    everything.stableSeconds = 30;
    everything.temporaryName = true;
    everything.afterDelivery = TAfterDelivery::Archive;
    everything.archiveFolder = "/arquivo/notas enviadas";
    everything.subfolders = true;
    everything.server = "ftp.exemplo.com.br:2121";
    everything.login = "remessa";
    // An equals sign, a blank and quotes, each of which could be cut or dropped if the value
    // reached the file in clear and careless form.
    everything.password = "s3gr=do \"x\"";
    everything.tlsMode = tmRequired;
    everything.certificatePin = std::string(31, 'A') + ":" + std::string(2, 'B');
    everything.baseDate = "25/12/2024";

    // Starts from the full profile, so the TLS settings have to survive beside the SSH keys.
    TDeliveryProfile sftp = everything;
    sftp.protocol = TDeliveryProtocol::Sftp;
    sftp.privateKeyFile = "/home/operador/.ssh/id ed25519";
    sftp.hostKeyPin = "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s";

    TDeliveryProfile odd;  // an empty base date, whenever offered
    odd.minutes = 999.75;
    odd.tlsMode = tmWhenOffered;
    // The form the date field gives when nothing is typed in it.
    odd.baseDate = "  /  /    ";
    odd.mask = "*.*";
    odd.afterDelivery = TAfterDelivery::Remove;

    const struct {
        const char* what;
        TDeliveryProfile profile;
        const TNumberFormat& format;
    } cases[] = {
        {"every key", everything, kCFormat},
        {"SFTP with a key file and a kept host key", sftp, kCFormat},
        {"odd values", odd, kCFormat},
        {"a Brazilian decimal comma", everything, kBrazilianFormat},
        {"nothing set", TDeliveryProfile {}, kCFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a file named after it, so nothing left by one is read by the next.
        const std::string path = dir.File(std::string(c.what) + ".ini");
        WriteAsTheWindow(path, c.profile, c.format);

        TDeliveryProfile expected = c.profile;
        // Writing stores tempo_envio even when it is the default, so a profile read back always
        // counts its minutes as read.
        expected.minutesRead = true;
        expected.baseDate = c.profile.baseDate == "  /  /    " ? "/  /" : c.profile.baseDate;  // blanks dropped
        const TDeliveryProfile byTheWindow = ReadAsTheWindow(path, c.format);
        EXPECT_EQ(byTheWindow, expected);
        // The text of an empty date changes on the way through the file, but whether the filter is
        // on must not.
        EXPECT_EQ(byTheWindow.BaseDateOn(), c.profile.BaseDateOn());
        // The whole text read in one go against the same file read key by key.
        EXPECT_EQ(DeliveryProfileFromText(TempDir::Read(path), c.format), byTheWindow);

        const std::string again = dir.File(std::string(c.what) + " again.ini");
        WriteAsTheWindow(again, byTheWindow, c.format);
        EXPECT_EQ(ReadAsTheWindow(again, c.format), byTheWindow);
        if (c.profile.baseDate == expected.baseDate) {  // else the blanks the first reading dropped
            // Apart from the sealed password, the second file is the first one again, byte for
            // byte: writing what was read adds and changes nothing.
            EXPECT_EQ(WithoutPassword(again), WithoutPassword(path));
        }
    }
}

TEST_F(DeliveryProfileTest, FractionOfMinutesInTheFileIsWrittenInTheWindowsForm)
{
    TDeliveryProfile profile;
    profile.minutes = 2.5;
    const std::string path = dir.File("ConfigFTP.ini");
    WriteAsTheWindow(path, profile, kBrazilianFormat);
    // The decimal comma of the given format, without a trailing zero: 2.5 is stored as 2,5 and not
    // as 2,50.
    EXPECT_EQ(ReadSetting(path, "ENVIO", "tempo_envio"), "2,5");
    EXPECT_EQ(ReadAsTheWindow(path, kBrazilianFormat).minutes, 2.5);
}

TEST_F(DeliveryProfileTest, UnknownTlsLetterReadsAsPlainFtpAndIsWrittenBackAsN)
{
    const std::string path = dir.Write("ConfigFTP.ini", "[LOGIN]\r\ntls=x\r\ncertificado=AB\r\n");
    std::vector<std::string> warnings;
    const TDeliveryProfile profile = LoadDeliveryProfile(path, warnings);
    EXPECT_EQ(profile.tlsMode, tmOff);
    // Loading with warnings and reading key by key have to settle the unknown letter the same way.
    EXPECT_EQ(ReadAsTheWindow(path), profile);

    WriteAsTheWindow(path, profile);
    // The unknown letter is not kept, unlike an unknown protocolo: plain FTP is what was read, and
    // N is how that is written. The certificate beside it stays.
    EXPECT_EQ(ReadSetting(path, "LOGIN", "tls"), "N");
    EXPECT_EQ(ReadSetting(path, "LOGIN", "certificado"), "AB");
}

TEST_F(DeliveryProfileTest, PasswordThatDidNotOpenIsWrittenBackAsStored)
{
    const std::string path = dir.File("ConfigFTP.ini");
    TDeliveryProfile profile;
    profile.unopenedPassword = "enc1:de-outra-chave";
    WriteAsTheWindow(path, profile);
    // Written as it was, not sealed a second time and not emptied, so the key that made it can
    // still open it.
    EXPECT_EQ(ReadSetting(path, "LOGIN", "senha"), "enc1:de-outra-chave");

    // Both fields are stored under the one key senha, so the form that did not open has to be
    // cleared once a new password replaces it.
    profile.unopenedPassword.clear();  // a new password typed
    profile.password = "nova";
    WriteAsTheWindow(path, profile);
    const std::string stored = ReadSetting(path, "LOGIN", "senha");
    // A match at position 0 means that the value begins with the prefix.
    EXPECT_EQ(stored.rfind(ProtectedPasswordPrefix, 0), 0u);
    EXPECT_EQ(RevealPassword(stored), "nova");
}

TEST_F(DeliveryProfileTest, ProtectedPasswordOpensUnderTheUsersKey)
{
    // Sealed with the key in the fixture's own config folder, the same one that both readings
    // below open it with.
    const std::string path = dir.Write("ConfigFTP.ini", "[LOGIN]\r\nsenha=" + ProtectPassword("s3gr3d0") + "\r\n");
    std::vector<std::string> warnings;
    EXPECT_EQ(LoadDeliveryProfile(path, warnings).password, "s3gr3d0");
    EXPECT_EQ(ReadAsTheWindow(path).password, "s3gr3d0");
}

// Read and gone on with, but said: a header that starts no section, and a key file that others
// may read (whoever reads it opens the stored password).
TEST_F(DeliveryProfileTest, BrokenHeaderAndLooseKeyFileAreWarnedAbout)
{
    // Sealing the password also makes the key file that the loop changes the mode of, so this has
    // to come first. The three bytes in front are the UTF-8 byte order mark.
    const std::string path = dir.Write("ConfigFTP.ini", "\xEF\xBB\xBF[LOGIN]\r\nsenha=" + ProtectPassword("s3gr3d0") +
                                                            "\r\n[ENVIO\r\nsomente_novos=S\r\n");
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
        // The mode shows in decimal in a failure message: 0644 appears as 420.
        SCOPED_TRACE(c.keyMode);
        // Set before each loading, since the warning depends on the mode found at that moment. Any
        // right for group or others is enough, so 0660 is warned about like 0644.
        ASSERT_EQ(::chmod(key.c_str(), c.keyMode), 0);

        std::vector<std::string> warnings;
        const TDeliveryProfile profile = LoadDeliveryProfile(path, warnings);

        EXPECT_EQ(profile.password, "s3gr3d0");  // the first section, behind the byte order mark
        // somente_novos=S stands below the broken header, so it is not read as a key of [ENVIO]
        // and the switch stays off.
        EXPECT_FALSE(profile.onlyNew);
        // The order counts too: the file's own warning comes before the one about the key, and
        // neither keeps the profile from being read.
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST_F(DeliveryProfileTest, FileThatCannotBeLoadedIsAnErrorWhereTheWindowReadsNothing)
{
    // A path with no file and a path that is a folder: two ways for the reading to fail.
    for (const std::string& path : {dir.File("missing.ini"), dir.Path()}) {
        SCOPED_TRACE(path);
        std::vector<std::string> warnings;
        try {
            LoadDeliveryProfile(path, warnings);
            ADD_FAILURE() << "read";
        } catch (const EIniFileError& failure) {
            // Only the beginning is compared, because the reason in the brackets differs between
            // the two cases.
            EXPECT_EQ(failure.Message().rfind("Não foi possível ler " + path + " (", 0), 0u) << failure.Message();
        }
        // Read key by key, the same path gives no values and no error, and so the defaults. That
        // is why a program that must not run on defaults has to load the file in one go.
        EXPECT_EQ(ReadAsTheWindow(path), TDeliveryProfile {});
    }
}

}  // namespace
