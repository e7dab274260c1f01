/*
 * Turns a settings file into the checked values an unattended delivery starts from, and into one
 * log line that describes them. Loading runs in a fixed order: the profile is read,
 * CheckedForHeadless throws on what a delivery cannot do without and adds a warning for what it
 * can, and only then are the identity, journal target and round settings filled in from the
 * checked profile. Warnings from reading and from checking gather in one list that travels with
 * the result. The text helpers serve only the description.
 */
#include "service/ServiceSettings.h"

#include "common/IdException.h"
#include "delivery/local/ArchiveFolder.h"
#include "settings/PasswordProtection.h"
#include "settings/SettingsIdentity.h"
#include "sftp/SshFingerprint.h"
#include "socket/IdTLSCertificate.h"

#include <cstdio>

namespace {

// What a delivery without a window cannot go on without; warnings for what it can.
TServiceSettings CheckedForHeadless(TDeliveryProfile file, std::vector<std::string> warnings)
{
    TServiceSettings settings;
    settings.warnings = std::move(warnings);
    if (file.server.empty())
        throw Exception("O servidor FTP (ftp em [LOGIN]) não foi informado.");
    CheckProtocol(file);
    settings.address = file.Address();
    // The window would take the folder it happens to be in; a service has none worth delivering.
    if (file.folder.empty())
        throw Exception("A pasta dos arquivos (pastapadrao em [ARQUIVO]) não foi informada.");
    // A pin that is no fingerprint would fail every round the same way: it is a fault of the file.
    std::string fingerprint;
    // The pin is checked only where it applies: with SFTP, or with TLS off, a malformed
    // certificado passes. The normalized form is dropped, and the profile keeps the pin as it was
    // read.
    const bool pinned = !file.Sftp() && file.tlsMode != tmOff && !file.certificatePin.empty();
    if (pinned && !NormalizeFingerprint(file.certificatePin, fingerprint))
        throw Exception("O certificado confiado (certificado em [LOGIN]) não é uma impressão digital SHA-256: "
                        "64 dígitos hexadecimais, com ou sem \":\".");
    // An empty pin passes here; ProtectionSettingText then names ~/.ssh/known_hosts as the source
    // of trust.
    if (file.Sftp() && !file.hostKeyPin.empty() && !NormalizeSshFingerprint(file.hostKeyPin, fingerprint))
        throw Exception("A chave do servidor confiada (chave_servidor em [LOGIN]) não é uma impressão digital "
                        "SHA-256 do SSH: \"SHA256:\" e 43 caracteres, como ssh-keygen -l mostra.");
    if (file.mask.empty())
        settings.warnings.push_back("mascara vazia: nenhum arquivo será enviado, como na janela");
    if (file.PasswordUnopened())
        settings.warnings.push_back("a senha gravada não abre com a chave " + PasswordKeyPath() +
                                    " nem com a do chaveiro da sessão (bloqueado ou fora de alcance): o login "
                                    "segue sem senha");
    // The move comes last because the checks above still read the profile.
    settings.file = std::move(file);
    return settings;
}

std::string YesNo(bool value)
{
    return value ? "sim" : "não";
}

// Writes whole minutes as minutes and anything else as milliseconds, so no rounding hides the real
// interval: 120000 gives "2 min", 90000 gives "90000 ms".
std::string IntervalText(int64_t milliseconds)
{
    if (milliseconds % 60000 == 0)
        return std::to_string(milliseconds / 60000) + " min";
    return std::to_string(milliseconds) + " ms";
}

std::string TlsText(const TDeliveryProfile& file)
{
    if (file.tlsMode == tmOff)
        return "não";
    std::string text = file.tlsMode == tmRequired ? "obrigatório" : "quando oferecido";
    if (!file.certificatePin.empty())
        text += ", certificado " + file.certificatePin;
    return text;
}

std::string AfterDeliveryText(const TDeliveryProfile& file)
{
    // A value that matches no case also leaves the switch and reads as "manter".
    switch (file.afterDelivery) {
    case TAfterDelivery::Archive:
        return "arquivar em " + ArchiveFolderPath(file.folder, file.archiveFolder);
    case TAfterDelivery::Remove:
        return "apagar";
    case TAfterDelivery::Keep:
        break;
    }
    return "manter";
}

// How the line is protected: TLS as configured, or SSH with the host key trusted.
std::string ProtectionSettingText(const TDeliveryProfile& file)
{
    if (file.Sftp()) {
        std::string text = "SFTP, chave do servidor ";
        text += file.hostKeyPin.empty() ? std::string("conforme ~/.ssh/known_hosts") : file.hostKeyPin;
        if (!file.privateKeyFile.empty())
            text += ", login com a chave " + file.privateKeyFile;
        return text;
    }
    return "TLS: " + TlsText(file);
}

// An unset date means that the filter is off. A date of 5 March 2026 gives "desde 05/03/2026", day
// first.
std::string BaseDateText(const std::optional<TDateTime>& baseDate)
{
    if (!baseDate)
        return "não";
    int year = 0, month = 0, day = 0;
    DecodeDate(*baseDate, year, month, day);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
    return std::string("desde ") + text;
}

}  // namespace

TServiceSettings LoadServiceSettings(const std::string& path, TDateTime startDay, std::optional<int64_t> intervalMs)
{
    std::vector<std::string> warnings;
    TDeliveryProfile profile = LoadDeliveryProfile(path, warnings);
    // Throws before the rest is filled in, so a caller never receives half-checked settings. The
    // local profile and warnings are moved from here; later lines must read settings.file and
    // settings.warnings instead.
    TServiceSettings settings = CheckedForHeadless(std::move(profile), std::move(warnings));
    settings.identity = SettingsFileIdentity(path);
    const TDeliveryProfile& file = settings.file;
    // DescribeServiceSettings prints this same server name, so the log line shows the one the
    // journal records under.
    settings.target = {file.JournalServer(), file.login};
    settings.round.folder = file.folder;
    settings.round.mask = file.mask;
    settings.round.remotePath = file.remotePath;
    settings.round.tree = {file.subfolders, ArchiveFolderPath(file.folder, file.archiveFolder)};
    // With the filter off the base date stays unset, which BaseDateText prints as "não".
    if (file.BaseDateOn())
        settings.round.baseDate = startDay;
    // The window's timer waits as long for the same minutes.
    settings.intervalMs = intervalMs.value_or(file.IntervalMs());
    // An interval from the caller replaces tempo_envio altogether, so an unusable value in the
    // file then needs no warning: 30000 passed in gives 30000 ms whatever the file holds.
    if (!intervalMs && !file.minutesRead)
        settings.warnings.push_back("tempo_envio ausente ou inválido: 1 minuto entre as rodadas, como na janela");
    return settings;
}

// Takes the interval and base date from the finished settings, not from the file's fields, so an
// interval given by the caller and the actual start day show up. The password is not part of the
// line.
std::string DescribeServiceSettings(const TServiceSettings& settings)
{
    const TDeliveryProfile& file = settings.file;
    return "pasta " + file.folder + " (" + file.mask + ") para " + file.login + "@" + settings.target.server + " " +
           file.remotePath + "; a cada " + IntervalText(settings.intervalMs) + "; data base: " +
           BaseDateText(settings.round.baseDate) + "; somente novos: " + YesNo(file.onlyNew) + "; estável há " +
           std::to_string(file.stableSeconds) + " s; nome temporário: " + YesNo(file.temporaryName) +
           "; após o envio: " + AfterDeliveryText(file) + "; subpastas: " + YesNo(file.subfolders) + "; " +
           ProtectionSettingText(file);
}
