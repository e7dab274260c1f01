/*
 * Stateless steps over the client, which itself holds the current folder, so each listing shows
 * whatever folder the last successful change left in view.
 */
#include "delivery/rules/RemoteBrowser.h"

#include "delivery/remote/RemoteClient.h"

bool EnterFolder(TRemoteClient& client, const std::string& path)
{
    try {
        client.ChangeFolder(path);
        return true;
    } catch (const std::exception& failure) {
        // Kind sorts the exception; swallowing more than a refusal would make a broken connection
        // look like a path that is no folder.
        if (client.Kind(failure) != TRemoteFailure::Refused)
            throw;
        return false;
    }
}

TRemoteView ViewOfFolder(TRemoteClient& client)
{
    TRemoteView view;
    view.folder = client.CurrentFolder();
    view.entries = client.ListEntries();
    return view;
}

TRemoteView OpenRemoteEntry(TRemoteClient& client, const std::string& entry)
{
    if (entry == "..")
        client.ChangeFolderUp();
    else
        EnterFolder(client, entry);
    return ViewOfFolder(client);
}

std::vector<TRemoteEntry> MakeRemoteFolder(TRemoteClient& client, const std::string& name)
{
    client.MakeFolder(name);
    return client.ListEntries();
}
