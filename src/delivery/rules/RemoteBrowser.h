#pragma once

// The remote browser's steps, beside the delivery rules: going into a folder, opening an entry,
// making a folder. Each that lists ends with the folder's entries as the remote client gives them;
// every failure not passed over below propagates as the client's exception.

#include "delivery/remote/RemoteEntry.h"

#include <string>
#include <vector>

class TRemoteClient;

// A remote folder as the window shows it.
struct TRemoteView {
    std::string folder;  // as the server names it; empty: the server did not say
    std::vector<TRemoteEntry> entries;
};

// Changes to `path`. A refusal by the server is passed over (the folder stays as it was) and
// returns false; any other failure propagates.
bool EnterFolder(TRemoteClient& client, const std::string& path);

// The current folder and its entries.
TRemoteView ViewOfFolder(TRemoteClient& client);

// Goes up for "..", else into the entry by EnterFolder (a file is no folder: the list is only read
// again); then the view.
TRemoteView OpenRemoteEntry(TRemoteClient& client, const std::string& entry);

// Makes the folder, then lists the current one.
std::vector<TRemoteEntry> MakeRemoteFolder(TRemoteClient& client, const std::string& name);
