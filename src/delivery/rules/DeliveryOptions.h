#pragma once

#include "common/AfterDelivery.h"

#include <string>

// The delivery options of section ENVIO of the settings file. The defaults are the behaviour of a
// settings file without these keys: every qualifying file is sent every time, straight under its
// final name, with nothing on the wire beyond the STOR.
struct TDeliveryOptions {
    // somente_novos: send a file only when the journal holds no successful delivery of it to the
    // same server, user and remote name with the same size and modification time.
    bool onlyNew = false;
    // estavel_segundos: in automatic rounds, send a file only when its last change is at least this
    // many seconds old when the batch reaches it. The operator's own sending ignores it.
    int stableSeconds = 0;
    // nome_temporario: store under a temporary name in the same remote folder, then rename to the
    // final name once the server confirmed the upload (and, where it answers SIZE, the size).
    bool temporaryName = false;
    // apos_envio: what becomes of a file once the server confirmed it and the journal recorded it.
    // Other than Keep, a file delivered unchanged is not sent again, whatever onlyNew says.
    TAfterDelivery afterDelivery = TAfterDelivery::Keep;
    // pasta_arquivo: the archive folder as set (see ArchiveFolderPath); empty reads as "enviados" too.
    std::string archiveFolder = "enviados";
    // subpastas: the files of the folder's subfolders qualify too, and go to the same relative path
    // under the remote folder, which is made where missing.
    bool subfolders = false;

    // Whether a file delivered unchanged is passed over.
    bool SkipsDelivered() const { return onlyNew || afterDelivery != TAfterDelivery::Keep; }
};
