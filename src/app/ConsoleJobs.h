#pragma once

// What the transfer console's operations do with the FTP client, free of widgets: each takes plain
// values read from the window, runs where the client lives, and reports through TConsoleReport.
// Every failure that is not an entry's own propagates as the client's exception.

#include "app/ConsoleReport.h"
#include "common/DateTime.h"
#include "delivery/DeliveryCore.h"

#include <string>
#include <vector>

class TIdFTP;

struct TConnectRequest {
    std::string server;  // "host" or "host:port"
    std::string user;
    std::string password;
    std::string remotePath;  // trimmed; empty: stay in the login folder
};

struct TConnectResult {
    bool connected = false;  // the login went through
    std::vector<std::string> greeting;
    std::vector<std::string> names;
};

// The send batch's input: the local folder and its listed entries, the base date filter, and the
// trimmed remote path that every remote name starts with.
struct TSendPlan {
    std::string localFolder;
    std::vector<TListEntry> entries;
    bool baseDateSet = false;
    TDateTime baseDate = 0;
    std::string remotePath;
};

// Closes a leftover connection, connects and logs in, changes to the remote path (a failure there
// is ignored) and lists the folder (NLST). Throws, with `result.connected` telling whether the
// login went through; an address with a bad port throws before anything is sent.
void ConnectAndList(TIdFTP& ftp, const TConnectRequest& request, TConnectResult& result);

// NLST of the current remote folder: the names exactly as the server sent them.
std::vector<std::string> ListRemoteNames(TIdFTP& ftp);

// CDUP for "..", else CWD to the (trimmed) entry, whose failure is ignored; then NLST.
std::vector<std::string> OpenRemoteEntry(TIdFTP& ftp, const std::string& entry);

// MKD, then NLST.
std::vector<std::string> MakeRemoteFolder(TIdFTP& ftp, const std::string& name);

// DELE of every selected entry, RMD when DELE fails, each entry on its own (its failure reported,
// the loop going on). Returns how many went.
int DeleteRemoteEntries(TIdFTP& ftp, const std::vector<TListEntry>& entries, const std::string& localFolder,
                        TConsoleReport& report);

// RETR of one entry into a new file of the same name in the local folder. A name that would leave
// the folder is refused before anything is sent.
void DownloadRemoteEntry(TIdFTP& ftp, const std::string& name, const std::string& localFolder,
                         TConsoleReport& report);

// STOR of every qualifying entry (with a base date: created on or after it; without: selected),
// each on its own. Returns how many were sent.
int SendBatch(TIdFTP& ftp, const TSendPlan& plan, TConsoleReport& report);
