#pragma once

// The window's steps with the remote folders, beside the delivery rules: connecting into the remote
// path, opening a folder, making one. Each ends with the folder's names (NLST) exactly as the server
// sent them; every failure not passed over below propagates as the client's exception.

#include <cstdint>
#include <string>
#include <vector>

class TIdFTP;

struct TConnectRequest {
    std::string host;
    int32_t port = 21;
    std::string user;
    std::string password;
    std::string remotePath;  // trimmed; empty: stay in the login folder
};

struct TConnectResult {
    bool connected = false;  // the login went through
    std::vector<std::string> greeting;  // the password masked, should the server repeat it
    std::vector<std::string> names;
    std::string folder;  // the folder in view, as PWD names it; empty: the server did not say
};

// Closes a leftover connection, connects and logs in, changes to the remote path (a refusal there
// is passed over: the login folder stays in view), asks where it is (PWD) and lists the folder. Throws, with
// `result.connected` telling whether the login went through.
void ConnectAndList(TIdFTP& ftp, const TConnectRequest& request, TConnectResult& result);

// NLST of the current remote folder.
std::vector<std::string> ListRemoteNames(TIdFTP& ftp);

// CDUP for "..", else CWD to the entry, whose refusal is passed over (a file is no folder: the list
// is only read again); then PWD into `folder` and NLST.
std::vector<std::string> OpenRemoteEntry(TIdFTP& ftp, const std::string& entry, std::string& folder);

// PWD: the current remote folder as the server names it; empty when the server does not say (a
// refusal, or a reply without a quoted path).
std::string CurrentRemoteFolder(TIdFTP& ftp);

// The path of a 257 reply's text: `"/a ""b"""` is /a "b". Empty without a quoted path.
std::string FolderFromReply(const std::string& text);

// MKD, then NLST.
std::vector<std::string> MakeRemoteFolder(TIdFTP& ftp, const std::string& name);
