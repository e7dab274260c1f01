#include "delivery/profile/DeliveryProfile.h"

#include "common/FileDescriptor.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "settings/PasswordProtection.h"
#include "settings/ProfileText.h"
#include "settings/SettingsWarnings.h"
#include "settings/TlsSetting.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TValueReader = void (*)(TDeliveryProfile& profile, const std::string& value, const TNumberFormat& format);
using TValueWriter = std::string (*)(const TDeliveryProfile& profile, const TNumberFormat& format);

// One key of the file: where it stands, how its value goes into the profile and comes out again.
struct TProfileKey {
    const char* section;
    const char* key;
    TValueReader read;
    TValueWriter write;
};

template <std::string TDeliveryProfile::*Field>
constexpr TProfileKey TextKey(const char* section, const char* key)
{
    return {section, key, [](TDeliveryProfile& profile, const std::string& value, const TNumberFormat&) {
                profile.*Field = value;
            },
            [](const TDeliveryProfile& profile, const TNumberFormat&) { return profile.*Field; }};
}

// On exactly when "S", upper case; written "S" or "N".
template <bool TDeliveryProfile::*Field>
constexpr TProfileKey SwitchKey(const char* section, const char* key)
{
    return {section, key, [](TDeliveryProfile& profile, const std::string& value, const TNumberFormat&) {
                profile.*Field = value == "S";
            },
            [](const TDeliveryProfile& profile, const TNumberFormat&) { return std::string(profile.*Field ? "S" : "N"); }};
}

// "FTP" or "SFTP" in any case, blanks around it passed over; a missing or empty key is FTP: a file
// of an older version keeps speaking FTP. Any other word is kept as it is, and refused at connect
// (CheckProtocol): a typo must not send the password to an FTP server the operator never meant.
void ReadProtocol(TDeliveryProfile& profile, const std::string& value)
{
    std::string word;
    for (const char c : value)
        if (c != ' ' && c != '\t')
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    profile.protocol = word == "SFTP" ? TDeliveryProtocol::Sftp : TDeliveryProtocol::Ftp;
    profile.unknownProtocol = word.empty() || word == "FTP" || word == "SFTP" ? std::string() : value;
}

// The whole part of a number, held between the limits.
int32_t WholeNumber(double value, int32_t least, int32_t most)
{
    return static_cast<int32_t>(std::clamp(std::trunc(value), static_cast<double>(least), static_cast<double>(most)));
}

// The table's order is the order the window writes in, and so the order of a new file's keys. A
// new key goes after the last one of its section here: a file that has its section gets it there.
const TProfileKey kKeys[] = {
    TextKey<&TDeliveryProfile::folder>("ARQUIVO", "pastapadrao"),
    TextKey<&TDeliveryProfile::mask>("ARQUIVO", "mascara"),
    TextKey<&TDeliveryProfile::remotePath>("ARQUIVO", "caminhoFTP"),
    SwitchKey<&TDeliveryProfile::automatic>("ENVIO", "automatico"),
    {"ENVIO", "tempo_envio",
     [](TDeliveryProfile& profile, const std::string& value, const TNumberFormat& format) {
         // An empty or unreadable value counts as 0, which the field's least value raises.
         const auto minutes = ReadSettingNumber(value, format);
         profile.minutesRead = minutes.has_value();
         profile.minutes = MinutesFieldValue(minutes.value_or(0));
     },
     [](const TDeliveryProfile& profile, const TNumberFormat& format) {
         return SettingNumberText(profile.minutes, format);
     }},
    SwitchKey<&TDeliveryProfile::onlyNew>("ENVIO", "somente_novos"),
    {"ENVIO", "estavel_segundos",
     [](TDeliveryProfile& profile, const std::string& value, const TNumberFormat& format) {
         profile.stableSeconds = WholeNumber(ReadSettingNumber(value, format).value_or(0), 0, INT32_MAX);
     },
     [](const TDeliveryProfile& profile, const TNumberFormat&) { return std::to_string(profile.stableSeconds); }},
    SwitchKey<&TDeliveryProfile::temporaryName>("ENVIO", "nome_temporario"),
    {"ENVIO", "apos_envio",
     [](TDeliveryProfile& profile, const std::string& value, const TNumberFormat&) {
         profile.afterDelivery = value == "A"   ? TAfterDelivery::Archive
                                 : value == "E" ? TAfterDelivery::Remove
                                                : TAfterDelivery::Keep;
     },
     [](const TDeliveryProfile& profile, const TNumberFormat&) {
         switch (profile.afterDelivery) {
         case TAfterDelivery::Archive:
             return std::string("A");
         case TAfterDelivery::Remove:
             return std::string("E");
         case TAfterDelivery::Keep:
             break;
         }
         return std::string("M");
     }},
    {"ENVIO", "pasta_arquivo",
     [](TDeliveryProfile& profile, const std::string& value, const TNumberFormat&) {
         profile.archiveFolder = value.empty() ? TDeliveryProfile().archiveFolder : value;
     },
     [](const TDeliveryProfile& profile, const TNumberFormat&) { return profile.archiveFolder; }},
    SwitchKey<&TDeliveryProfile::subfolders>("ENVIO", "subpastas"),
    TextKey<&TDeliveryProfile::server>("LOGIN", "ftp"),
    TextKey<&TDeliveryProfile::login>("LOGIN", "login"),
    {"LOGIN", "senha",
     [](TDeliveryProfile& profile, const std::string& value, const TNumberFormat&) {
         const auto password = OpenPassword(value);
         profile.password = password.value_or(std::string());
         // Its key may come back (a keyring unlocked later): the value is kept until a new one is given.
         profile.unopenedPassword = password ? std::string() : value;
     },
     [](const TDeliveryProfile& profile, const TNumberFormat&) {
         return profile.PasswordUnopened() ? profile.unopenedPassword : ProtectPassword(profile.password);
     }},
    {"LOGIN", "tls",
     [](TDeliveryProfile& profile, const std::string& value, const TNumberFormat&) {
         profile.tlsMode = TlsModeFromSetting(value);
     },
     [](const TDeliveryProfile& profile, const TNumberFormat&) { return TlsModeSetting(profile.tlsMode); }},
    TextKey<&TDeliveryProfile::certificatePin>("LOGIN", "certificado"),
    {"LOGIN", "protocolo",
     [](TDeliveryProfile& profile, const std::string& value, const TNumberFormat&) {
         ReadProtocol(profile, value);
     },
     [](const TDeliveryProfile& profile, const TNumberFormat&) {
         if (!profile.unknownProtocol.empty())
             return profile.unknownProtocol;
         return std::string(profile.Sftp() ? "SFTP" : "FTP");
     }},
    TextKey<&TDeliveryProfile::privateKeyFile>("LOGIN", "chave_privada"),
    TextKey<&TDeliveryProfile::hostKeyPin>("LOGIN", "chave_servidor"),
    TextKey<&TDeliveryProfile::baseDate>("FILTRO", "database"),
};

// The file's bytes; false with errno set when it cannot be read (a folder included).
bool ReadWholeFile(const std::string& path, std::string& content)
{
    const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid())
        return false;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    char block[8192];
    for (;;) {
        const ssize_t count = ::read(file.Get(), block, sizeof block);
        if (count > 0)
            content.append(block, static_cast<size_t>(count));
        else if (count == 0)
            return true;
        else if (errno != EINTR)
            return false;
    }
}

}  // namespace

bool TDeliveryProfile::BaseDateOn() const
{
    return HoldsBaseDate(baseDate);
}

void CheckProtocol(const TDeliveryProfile& profile)
{
    if (!profile.unknownProtocol.empty())
        throw Exception(Format("O protocolo \"%s\" (protocolo em [LOGIN]) não é FTP nem SFTP: escolha um em "
                               "\"Opções de entrega\" ou corrija o arquivo de configuração.",
                               profile.unknownProtocol));
}

TServerAddress TDeliveryProfile::Address() const
{
    return ParseServerAddress(server, Sftp() ? 22 : 21);
}

std::string TDeliveryProfile::JournalServer() const
{
    return DeliveryServerName(Sftp() ? "sftp" : "", Address());
}

std::string DeliveryServerName(const std::string& scheme, const TServerAddress& address)
{
    const std::string text = ServerAddressText(address);
    return scheme.empty() ? text : scheme + "://" + text;
}

int32_t TDeliveryProfile::IntervalMs() const
{
    return IntervalMsForMinutes(minutes);
}

bool HoldsBaseDate(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

double MinutesFieldValue(double minutes)
{
    const double held = std::clamp(minutes, TDeliveryProfile::kLeastMinutes, TDeliveryProfile::kMostMinutes);
    // Rounded as its two-decimal text reads back, as the field rounds.
    const std::string text = SettingNumberText(held, TNumberFormat {".", ""});
    double rounded = held;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

int32_t IntervalMsForMinutes(double minutes)
{
    return static_cast<int32_t>(std::min(std::trunc(minutes) * 60000.0, double {INT32_MAX}));
}

TDeliveryProfile ReadDeliveryProfile(const TProfileSource& source, const TNumberFormat& format)
{
    TDeliveryProfile profile;
    for (const TProfileKey& key : kKeys)
        key.read(profile, source(key.section, key.key), format);
    return profile;
}

void WriteDeliveryProfile(const TDeliveryProfile& profile, const TProfileSink& sink, const TNumberFormat& format)
{
    for (const TProfileKey& key : kKeys)
        sink(key.section, key.key, key.write(profile, format));
}

TDeliveryProfile DeliveryProfileFromText(const std::string& content, const TNumberFormat& format)
{
    return ReadDeliveryProfile(
        [&content](const std::string& section, const std::string& key) {
            return ProfileReadValue(content, section, key);
        },
        format);
}

TDeliveryProfile LoadDeliveryProfile(const std::string& path, std::vector<std::string>& warnings)
{
    std::string content;
    if (!ReadWholeFile(path, content))
        throw EIniFileError(Format("Não foi possível ler %s (%s).", path, std::strerror(errno)));
    TDeliveryProfile profile = DeliveryProfileFromText(content);
    warnings = SettingsContentWarnings(content, path);
    if (std::string loose = KeyFileWarning(PasswordKeyPath()); !loose.empty())
        warnings.push_back(std::move(loose));
    return profile;
}
