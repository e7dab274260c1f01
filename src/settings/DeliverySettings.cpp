/*
 * Reads the settings file in one go and maps its sections and keys to typed fields.
 * ReadDeliverySettings loads the bytes, hands them to DeliverySettingsFromText, which touches no
 * settings file itself, and then adds the warnings that need the path. Only the reading of the
 * file throws here; missing numbers fall back to a minimum instead.
 */
#include "settings/DeliverySettings.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/TrimPrintable.h"
#include "settings/PasswordProtection.h"
#include "settings/ProfileText.h"
#include "settings/SettingsWarnings.h"
#include "settings/TlsSetting.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The date field's input mask keeps digits only: a value with a digit shows a date, and the
// field's trimmed text is then no longer the empty "/  /".
bool HoldsDate(const std::string& value)
{
    // One digit is enough: "/  /" gives false, "01/02/2026" gives true. Whether the date is a real
    // one is not checked.
    for (const char c : TrimPrintable(value))
        if (c >= '0' && c <= '9')
            return true;
    return false;
}

// The whole part of a number, held between the limits.
int32_t WholeNumber(double value, int32_t minimum)
{
    // The limits are compared as doubles, since casting a value outside the int32_t range is
    // undefined. With a minimum of 1, 2.9 gives 2, 0.5 gives 1 and 1e12 gives 2147483647.
    const double whole = std::trunc(value);
    if (whole < minimum)
        return minimum;
    if (whole > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(whole);
}

// The file's bytes; false with errno set when it cannot be read (a folder included).
bool ReadWholeFile(const std::string& path, std::string& content)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    // Opening a folder read-only succeeds, so it is turned away here with an error the caller can
    // report.
    if (ok && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        ok = false;
    }
    char block[8192];
    while (ok) {
        const ssize_t count = ::read(fd, block, sizeof block);
        if (count > 0)
            content.append(block, static_cast<size_t>(count));
        else if (count == 0)
            break;
        else if (errno != EINTR)
            ok = false;
    }
    // close may change errno, and the caller builds its message from it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

}  // namespace

TDeliverySettings DeliverySettingsFromText(const std::string& content, const TNumberFormat& format)
{
    const auto value = [&](const char* section, const char* key) { return ProfileReadValue(content, section, key); };
    TDeliverySettings settings;
    settings.folder = value("ARQUIVO", "pastapadrao");
    settings.mask = value("ARQUIVO", "mascara");
    settings.remotePath = value("ARQUIVO", "caminhoFTP");

    // The comparison is exact: "s" or "Sim" leaves the switch off.
    settings.automatic = value("ENVIO", "automatico") == "S";
    const auto minutes = ReadSettingNumber(value("ENVIO", "tempo_envio"), format);
    // Tells a missing number from a small one: "0" counts as read and is raised to 1 minute, while
    // a missing key also gives 1 but leaves intervalRead false.
    settings.intervalRead = minutes.has_value();
    settings.intervalMinutes = WholeNumber(minutes.value_or(0), 1);
    settings.onlyNew = value("ENVIO", "somente_novos") == "S";
    settings.stableSeconds = WholeNumber(ReadSettingNumber(value("ENVIO", "estavel_segundos"), format).value_or(0), 0);
    settings.temporaryName = value("ENVIO", "nome_temporario") == "S";

    settings.server = value("LOGIN", "ftp");
    settings.login = value("LOGIN", "login");
    const std::string stored = value("LOGIN", "senha");
    const auto password = OpenPassword(stored);
    // A password that cannot be opened becomes an empty one, and the flag beside it keeps that
    // case apart from a password that is really empty.
    settings.password = password.value_or(std::string());
    settings.passwordUnopened = !password;
    settings.tlsMode = TlsModeFromSetting(value("LOGIN", "tls"));
    settings.certificatePin = value("LOGIN", "certificado");

    settings.baseDateOn = HoldsDate(value("FILTRO", "database"));
    return settings;
}

TDeliverySettings ReadDeliverySettings(const std::string& path)
{
    std::string content;
    if (!ReadWholeFile(path, content))
        throw EIniFileError(Format("Não foi possível ler %s (%s).", path, std::strerror(errno)));
    TDeliverySettings settings = DeliverySettingsFromText(content);
    // This assignment replaces the whole list, so the key file's warning has to be added after it.
    settings.warnings = SettingsContentWarnings(content, path);
    if (std::string loose = KeyFileWarning(PasswordKeyPath()); !loose.empty())
        settings.warnings.push_back(std::move(loose));
    return settings;
}
