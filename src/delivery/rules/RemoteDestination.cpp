/*
 * Works out the text put before each file name and the path shown for it. Only DestinationPrefix
 * and IsRemoteFolder talk to the server; the other two just cut and join strings.
 */
#include "delivery/rules/RemoteDestination.h"

#include "common/TrimPrintable.h"
#include "delivery/remote/RemoteClient.h"
#include "delivery/rules/RemoteBrowser.h"

std::string DestinationPrefix(TRemoteClient& client, const std::string& remotePath, bool openedByConnect)
{
    const std::string path = TrimPrintable(remotePath);
    if (path.empty())
        return path;
    // A relative path the connect went into is the folder on view: sent again before each name, it
    // would name a folder inside it ("entrada/entrada/a.xml").
    if (openedByConnect && path.front() != '/')
        return std::string();
    if (path.back() == '/')
        return path;
    if (openedByConnect)
        return path + "/";
    // No answer counts as no folder: "lote" then stays a name prefix, and "a.xml" goes out as
    // "lotea.xml".
    return IsRemoteFolder(client, path).value_or(false) ? path + "/" : path;
}

std::optional<bool> IsRemoteFolder(TRemoteClient& client, const std::string& path)
{
    const std::string onView = client.CurrentFolder();
    if (onView.empty())
        return std::nullopt;
    if (!EnterFolder(client, path))
        return false;
    // Relative names resolve against the folder on view, so it must be restored before any is
    // sent.
    client.ChangeFolder(onView);
    return true;
}

std::string RemoteFolderOf(const std::string& remoteName)
{
    const size_t slash = remoteName.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // For "/a.xml" the slash is at 0, and substr would give "", which means the folder on view.
    return slash == 0 ? std::string("/") : remoteName.substr(0, slash);
}

std::string ShownDestination(const std::string& folderOnView, const std::string& remoteName)
{
    if (folderOnView.empty() || (!remoteName.empty() && remoteName.front() == '/'))
        return remoteName;
    return folderOnView + (folderOnView.back() == '/' ? "" : "/") + remoteName;
}
