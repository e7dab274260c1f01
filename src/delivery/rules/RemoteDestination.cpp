#include "delivery/rules/RemoteDestination.h"

#include "common/TrimPrintable.h"
#include "delivery/remote/RemoteClient.h"
#include "delivery/rules/RemoteBrowser.h"

std::string DestinationPrefix(TRemoteClient& client, const std::string& remotePath, bool openedByConnect)
{
    const std::string path = TrimPrintable(remotePath);
    if (path.empty() || path.back() == '/')
        return path;
    if (openedByConnect)
        return path.front() == '/' ? path + "/" : std::string();
    return IsRemoteFolder(client, path).value_or(false) ? path + "/" : path;
}

std::optional<bool> IsRemoteFolder(TRemoteClient& client, const std::string& path)
{
    const std::string onView = client.CurrentFolder();
    if (onView.empty())
        return std::nullopt;
    if (!EnterFolder(client, path))
        return false;
    client.ChangeFolder(onView);
    return true;
}

std::string RemoteFolderOf(const std::string& remoteName)
{
    const size_t slash = remoteName.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : remoteName.substr(0, slash);
}

std::string ShownDestination(const std::string& folderOnView, const std::string& remoteName)
{
    if (folderOnView.empty() || (!remoteName.empty() && remoteName.front() == '/'))
        return remoteName;
    return folderOnView + (folderOnView.back() == '/' ? "" : "/") + remoteName;
}
