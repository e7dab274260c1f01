#pragma once

// The remote browser's steps, beside the delivery rules: going into a folder, opening an entry,
// making a folder. Each that lists ends with the folder's names exactly as the server sent them;
// every failure not passed over below propagates as the client's exception.

#include <string>
#include <vector>

class TRemoteClient;

// A remote folder as the window shows it.
struct TRemoteView {
    std::string folder;  // as the server names it; empty: the server did not say
    std::vector<std::string> names;
};

// Changes to `path`. A refusal by the server is passed over (the folder stays as it was) and
// returns false; any other failure propagates.
bool EnterFolder(TRemoteClient& client, const std::string& path);

// The current folder and its names.
TRemoteView ViewOfFolder(TRemoteClient& client);

// Goes up for "..", else into the entry by EnterFolder (a file is no folder: the list is only read
// again); then the view.
TRemoteView OpenRemoteEntry(TRemoteClient& client, const std::string& entry);

// Makes the folder, then lists the current one.
std::vector<std::string> MakeRemoteFolder(TRemoteClient& client, const std::string& name);
