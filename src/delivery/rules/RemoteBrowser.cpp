#include "delivery/rules/RemoteBrowser.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/SecretMask.h"
#include "common/StringList.h"
#include "ftp/IdFTP.h"

void ConnectAndList(TIdFTP& ftp, const TConnectRequest& request, TConnectResult& result)
{
    ftp.Disconnect();
    ftp.SetHost(request.host);
    ftp.SetPort(request.port);
    ftp.SetUsername(request.user);
    ftp.SetPassword(request.password);
    ftp.Connect(true, TimeLimitDefault);
    result.connected = true;
    if (!request.remotePath.empty()) {
        try {
            ftp.ChangeFolder(request.remotePath);
        } catch (const Exception&) {
            // A remote path that does not exist leaves the login folder in view.
        }
    }
    result.folder = CurrentRemoteFolder(ftp);
    result.names = ListRemoteNames(ftp);
    for (const std::string& line : ftp.Greeting().Text())
        result.greeting.push_back(MaskSecret(line, request.password));
}

std::vector<std::string> ListRemoteNames(TIdFTP& ftp)
{
    TStringList names;
    ftp.ListFolder(&names, "", false);
    return names.Items();
}

std::vector<std::string> OpenRemoteEntry(TIdFTP& ftp, const std::string& entry, std::string& folder)
{
    if (entry == "..") {
        ftp.ChangeFolderUp();
    } else {
        try {
            ftp.ChangeFolder(entry);
        } catch (const Exception&) {
            // A file name is no folder: the list is only read again.
        }
    }
    folder = CurrentRemoteFolder(ftp);
    return ListRemoteNames(ftp);
}

std::string CurrentRemoteFolder(TIdFTP& ftp)
{
    if (ftp.SendRawCommand("PWD") != 257 || ftp.LastReply().Text().Count() == 0)
        return std::string();
    return FolderFromReply(ftp.LastReply().Text()[0]);
}

std::string FolderFromReply(const std::string& text)
{
    const size_t open = text.find('"');
    if (open == std::string::npos)
        return std::string();
    std::string folder;
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            folder += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            folder += '"';  // a quote inside the path is doubled
            ++i;
        } else {
            return folder;
        }
    }
    return std::string();  // no closing quote: not a path the server vouches for
}

std::vector<std::string> MakeRemoteFolder(TIdFTP& ftp, const std::string& name)
{
    ftp.MakeFolder(name);
    return ListRemoteNames(ftp);
}
