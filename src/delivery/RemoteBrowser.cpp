/*
 * Connects to a server and moves through its folders; apart from a bare listing, each operation
 * ends by reading the current remote folder again, so callers get names that match the client's
 * position.
 */
#include "delivery/RemoteBrowser.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/StringList.h"
#include "ftp/IdFTP.h"

void ConnectAndList(TIdFTP& ftp, const TConnectRequest& request, TConnectResult& result)
{
    // Any earlier session is closed first, so the new host and login apply to a fresh connection.
    ftp.Disconnect();
    ftp.SetHost(request.host);
    ftp.SetPort(request.port);
    ftp.SetUsername(request.user);
    ftp.SetPassword(request.password);
    ftp.Connect(true, TimeLimitDefault);
    // Set before the listing, so if that throws the caller can still tell that the login
    // succeeded.
    result.connected = true;
    if (!request.remotePath.empty()) {
        try {
            ftp.ChangeFolder(request.remotePath);
        } catch (const Exception&) {
            // A remote path that does not exist leaves the login folder in view.
        }
    }
    result.names = ListRemoteNames(ftp);
    result.greeting = ftp.Greeting().Text().Items();
}

std::vector<std::string> ListRemoteNames(TIdFTP& ftp)
{
    TStringList names;
    ftp.ListFolder(&names, "", false);
    return names.Items();
}

std::vector<std::string> OpenRemoteEntry(TIdFTP& ftp, const std::string& entry)
{
    // Unlike a named entry, a failure to go up is passed on to the caller.
    if (entry == "..") {
        ftp.ChangeFolderUp();
    } else {
        try {
            ftp.ChangeFolder(entry);
        } catch (const Exception&) {
            // A file name is no folder: the list is only read again.
        }
    }
    return ListRemoteNames(ftp);
}

std::vector<std::string> MakeRemoteFolder(TIdFTP& ftp, const std::string& name)
{
    ftp.MakeFolder(name);
    return ListRemoteNames(ftp);
}
