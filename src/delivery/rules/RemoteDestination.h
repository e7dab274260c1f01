#pragma once

// Where a batch's files go on the server. Each file goes to the remote path followed by its name,
// so a folder there ends with "/". A path without it that names an existing remote folder (the one
// "Conectar" opens for the same text, or "Criar" just made) means that folder: the files go into
// it under their own names, never beside it under a name that begins with the folder's.

#include <optional>
#include <string>

class TRemoteClient;

// What goes before each file's name on the wire, for the trimmed `remotePath`: the path as it is
// when empty or ending in "/", or when it names no folder. `openedByConnect`: the current folder is
// the one the connect opened for this same path (nothing to ask then; a relative path is then the
// folder on view itself, and nothing goes before the names). Otherwise a path without "/" is tried
// as a folder (IsRemoteFolder).
std::string DestinationPrefix(TRemoteClient& client, const std::string& remotePath, bool openedByConnect);

// Whether the server lets `path` be entered as a folder, asked by entering it and coming back to the
// folder on view; none when the server does not name the folder on view (no way back). Only a
// refusal by the server counts as "no"; any other failure propagates.
std::optional<bool> IsRemoteFolder(TRemoteClient& client, const std::string& path);

// The folder part of a remote name: "lote/a.xml" -> "lote", "/a.xml" -> "/", "a.xml" -> "" (the
// folder on view).
std::string RemoteFolderOf(const std::string& remoteName);

// The path a log line names for a file sent to `remoteName`: as sent when absolute, else under
// `folderOnView` (as the server names it; empty: unknown, the name as sent).
std::string ShownDestination(const std::string& folderOnView, const std::string& remoteName);
