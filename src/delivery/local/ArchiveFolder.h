#pragma once

// Putting a delivered file away (apos_envio), so that the local folder holds only what still waits:
//
//     const std::string archive = ArchiveFolderPath("/dados/notas", "enviados");  // /dados/notas/enviados
//     PutAwayDelivered("/dados/notas", "2026/1004-nfe.xml", stampWhenItsUploadBegan,
//                      TAfterDelivery::Archive, archive, std::time(nullptr));
//     // -> /dados/notas/enviados/2026-12/2026/1004-nfe.xml, or "1004-nfe (2).xml" when that is taken
//
// A file that is no longer as it was when its upload began (its size or modification time differ,
// or it is gone) is left alone: what was sent is not what it now holds, and it goes again as a
// changed file. A move never replaces a file in the archive, and across file systems it copies
// (keeping the modification time and the permissions) and then removes the original.

#include "common/AfterDelivery.h"
#include "delivery/local/LocalFileInfo.h"

#include <ctime>
#include <string>

// The archive folder that `setting` (pasta_arquivo) names for the local folder `folder`: an
// absolute path as it is, a relative one inside the local folder; empty: "enviados" inside it.
std::string ArchiveFolderPath(const std::string& folder, const std::string& setting);

// The archive's folder for deliveries made at `when`: its year and month in local time ("2026-12").
std::string ArchiveMonthName(std::time_t when);

enum class TPutAway {
    Kept,     // TAfterDelivery::Keep: nothing done
    Moved,    // into the archive
    Removed,
    Changed,  // no longer the file that was sent: left where it is
};

// Moves or removes the delivered file `name` (relative to `folder`; in a subfolder, the archive
// keeps its relative path below the month's folder), unless it is no longer as `delivered` says.
// Throws EWriteError naming the folder or file that could not be written, with the system's
// error number (a folder without write permission, a full disk); the file then stays where it is.
TPutAway PutAwayDelivered(const std::string& folder, const std::string& name, const TFileStamp& delivered,
                          TAfterDelivery after, const std::string& archive, std::time_t when);
