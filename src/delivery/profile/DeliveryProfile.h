#pragma once

// Every value of the settings file "ConfigFTP.ini" that a delivery uses, read and written by one
// table of keys for the window and the service alike: a file written by either reads the same in
// both. A missing key reads as the default beside its field, so a file of an older version
// behaves as it did.
//
//     // the window: each value its own open and close, in the table's order
//     const TDeliveryProfile profile = ReadDeliveryProfile(
//         [&](const std::string& section, const std::string& key) { return ReadSetting(path, section, key); },
//         format);
//     WriteDeliveryProfile(profile, [&](const std::string& section, const std::string& key,
//                                       const std::string& value) { WriteSetting(path, section, key, value); },
//                          format);
//     // the service: the file read whole, once
//     std::vector<std::string> warnings;
//     const TDeliveryProfile same = LoadDeliveryProfile(path, warnings);

#include "common/AfterDelivery.h"
#include "common/IdTLSMode.h"
#include "settings/ServerAddress.h"
#include "settings/SettingNumber.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The protocol the server speaks.
enum class TDeliveryProtocol {
    Ftp,   // FTP, over TLS as tls says
    Sftp,  // SFTP over SSH: port 22 by default, the TLS keys not used
};

struct TDeliveryProfile {
    // The range of the minutes field, which takes two decimals.
    static constexpr double kLeastMinutes = 1;
    static constexpr double kMostMinutes = 999999999999.0;

    // [ARQUIVO]
    std::string folder;      // pastapadrao: the local folder
    std::string mask;        // mascara: patterns separated by ";"; empty, no file qualifies
    std::string remotePath;  // caminhoFTP, as stored (the delivery trims it)
    // [ENVIO]
    bool automatic = false;          // automatico: on exactly when "S"
    double minutes = kLeastMinutes;  // tempo_envio, as the minutes field holds it (MinutesFieldValue)
    bool minutesRead = false;        // tempo_envio held a number; else the least, 1, stands
    bool onlyNew = false;            // somente_novos: on exactly when "S"
    int32_t stableSeconds = 0;       // estavel_segundos: whole seconds; 0 when missing or unreadable
    bool temporaryName = false;      // nome_temporario: on exactly when "S"
    TAfterDelivery afterDelivery = TAfterDelivery::Keep;  // apos_envio: "A" archive, "E" remove, else keep
    std::string archiveFolder = "enviados";  // pasta_arquivo: missing or empty reads as "enviados"
    bool subfolders = false;                 // subpastas: on exactly when "S"
    // [LOGIN]
    std::string server;  // ftp: "host", or "host:port" (ParseServerAddress)
    std::string login;
    std::string password;          // senha, in clear: opened from its protected form, sealed when written
    std::string unopenedPassword;  // senha as stored when no key within reach opened it; written back as it is
    TIdTLSMode tlsMode = tmOff;    // tls: see TlsModeFromSetting
    std::string certificatePin;    // certificado: the trusted server certificate's SHA-256; empty: none
    TDeliveryProtocol protocol = TDeliveryProtocol::Ftp;  // protocolo: "SFTP" (any case), else FTP
    std::string unknownProtocol;  // protocolo when neither FTP nor SFTP, written back as it is; empty: known
    std::string privateKeyFile;  // chave_privada: an SSH key file for the login; empty: none
    std::string hostKeyPin;      // chave_servidor: the trusted SSH host key, "SHA256:..."; empty: none
    // [FILTRO]
    std::string baseDate;  // database: the date field's text, blanks included ("  /  /    " when empty)

    bool PasswordUnopened() const { return !unopenedPassword.empty(); }
    bool Sftp() const { return protocol == TDeliveryProtocol::Sftp; }
    // The server field with the protocol's port when it names none (ParseServerAddress, which throws
    // for a port that is no port).
    TServerAddress Address() const;
    // How the delivery journal names the server: "host:port" for FTP, as it always did, and
    // "sftp://host:port" for SFTP (DeliveryServerName).
    std::string JournalServer() const;
    // A stored date only switches the date filter on; the base is the day the program started.
    bool BaseDateOn() const;
    // The wait between automatic rounds.
    int32_t IntervalMs() const;

    bool operator==(const TDeliveryProfile&) const = default;
};

// The SSH part of [LOGIN], which the options dialog edits beside the TLS keys.
// A protocol the dialog chose replaces an unknown one.
struct TSshLogin {
    TDeliveryProtocol protocol = TDeliveryProtocol::Ftp;
    std::string privateKeyFile;
    std::string hostKeyPin;
    std::string unknownProtocol;

    static TSshLogin Of(const TDeliveryProfile& profile)
    {
        return {profile.protocol, profile.privateKeyFile, profile.hostKeyPin, profile.unknownProtocol};
    }
    void ApplyTo(TDeliveryProfile& profile) const
    {
        profile.protocol = protocol;
        profile.privateKeyFile = privateKeyFile;
        profile.hostKeyPin = hostKeyPin;
        profile.unknownProtocol = unknownProtocol;
    }
    bool operator==(const TSshLogin&) const = default;
};

// Throws Exception, naming the value and the key, when protocolo is neither FTP nor SFTP: no
// program connects with a protocol it had to guess.
void CheckProtocol(const TDeliveryProfile& profile);

// The one rule for "a base date is set", for a stored value and for the date field's text alike:
// the text holds a digit. The field's input mask keeps digits only, so its empty text, whatever
// its blanks, holds none.
bool HoldsBaseDate(const std::string& text);

// What the minutes field makes of a number: at least kLeastMinutes, at most kMostMinutes, two
// decimals kept.
double MinutesFieldValue(double minutes);

// The automatic rounds' wait for the minutes field's value: its whole minutes (a fraction dropped)
// in milliseconds, at most INT32_MAX, the longest the window's timer takes.
int32_t IntervalMsForMinutes(double minutes);

// How the delivery journal names a server: "host:port" for FTP, "SCHEME://host:port" for another
// protocol (`scheme`: "sftp"). A server reached over both keeps two histories: the folders an FTP
// login and an SFTP login see need not be the same, so what went over one says nothing of the other.
std::string DeliveryServerName(const std::string& scheme, const TServerAddress& address);

// One value of the settings file: its text, empty when the key or the file is missing.
using TProfileSource = std::function<std::string(const std::string& section, const std::string& key)>;
// Stores one value; throws to stop the writing there.
using TProfileSink = std::function<void(const std::string& section, const std::string& key, const std::string& value)>;

// Reads every key from `source`, numbers in `format`. Never fails.
TDeliveryProfile ReadDeliveryProfile(const TProfileSource& source, const TNumberFormat& format = SystemNumberFormat());

// Writes every key to `sink`, section by section in the order a new file holds them: ARQUIVO
// (pastapadrao, mascara, caminhoFTP), ENVIO (automatico, tempo_envio, somente_novos,
// estavel_segundos, nome_temporario, apos_envio, pasta_arquivo, subpastas), LOGIN (ftp, login,
// senha, tls, certificado, protocolo, chave_privada, chave_servidor), FILTRO (database). A sink that
// throws stops the writing at that value: the earlier ones are stored, the
// later ones not. The password is sealed just before its value is written (ProtectPassword, which
// may throw too).
void WriteDeliveryProfile(const TDeliveryProfile& profile, const TProfileSink& sink,
                          const TNumberFormat& format = SystemNumberFormat());

// The profile that a settings file's content holds; an empty content reads as every key missing.
TDeliveryProfile DeliveryProfileFromText(const std::string& content, const TNumberFormat& format = SystemNumberFormat());

// The settings file read whole, once: for a program without a window, which has nothing to deliver
// when it is missing. Throws EIniFileError "Não foi possível ler %s (REASON)." when the file is
// missing or cannot be read. `warnings` gets what reading passed over (SettingsWarnings.h), one
// line each.
TDeliveryProfile LoadDeliveryProfile(const std::string& path, std::vector<std::string>& warnings);
