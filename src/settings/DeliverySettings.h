#pragma once

// Everything a delivery needs from the settings file "ConfigFTP.ini", without Qt, read by the
// window's rules: the window and the headless service take each key the same way.

#include "common/IdTLSMode.h"
#include "settings/SettingNumber.h"

#include <cstdint>
#include <string>
#include <vector>

struct TDeliverySettings {
    // [ARQUIVO]
    std::string folder;      // pastapadrao: the local folder
    std::string mask;        // mascara: patterns separated by ";"; empty, no file qualifies
    std::string remotePath;  // caminhoFTP, as stored (the delivery trims it)
    // [ENVIO]
    bool automatic = false;        // automatico: on exactly when "S"
    int32_t intervalMinutes = 1;   // tempo_envio: whole minutes (a fraction dropped), at least 1
    bool intervalRead = false;     // tempo_envio held a number; else the minimum, 1, stands
    bool onlyNew = false;          // somente_novos: on exactly when "S"
    int32_t stableSeconds = 0;     // estavel_segundos: whole seconds; 0 when missing or unreadable
    bool temporaryName = false;    // nome_temporario: on exactly when "S"
    // [LOGIN]
    std::string server;            // ftp: "host", or "host:port" (ParseServerAddress)
    std::string login;
    std::string password;          // senha, revealed from its protected form
    bool passwordUnopened = false; // stored protected, but no key within reach opens it
    TIdTLSMode tlsMode = tmOff;    // tls: see TlsModeFromSetting
    std::string certificatePin;    // certificado: the trusted server certificate's SHA-256; empty: none
    // [FILTRO]
    // database holds a date. Only that counts: the base date is the day the program started.
    bool baseDateOn = false;
    // What reading passed over (SettingsWarnings.h), one line each; filled by ReadDeliverySettings.
    std::vector<std::string> warnings;
};

// The settings held in a settings file's content. Never fails: a missing key reads as described
// beside each field, and an empty content (the window's missing file) as every key missing.
TDeliverySettings DeliverySettingsFromText(const std::string& content,
                                           const TNumberFormat& format = SystemNumberFormat());

// The settings of the file, read in one go, with the warnings of its content and of the password's
// key file. Throws EIniFileError "Não foi possível ler %s (REASON)."
// when the file is missing or cannot be read: a program without a window has nothing to deliver then.
TDeliverySettings ReadDeliverySettings(const std::string& path);
