// Single-reply file and folder commands: one line, one reply, its code checked.

#include "ftp/IdFTP.h"

void TIdFTP::ChangeFolder(const std::string& path)
{
    SendCommand("CWD " + path, TIdReplyCodes {200, 250});
}

void TIdFTP::ChangeFolderUp()
{
    SendCommand("CDUP", TIdReplyCodes {200, 250});
}

void TIdFTP::MakeFolder(const std::string& name)
{
    SendCommand("MKD " + name, TIdReplyCodes {257});
}

void TIdFTP::RemoveFolder(const std::string& name)
{
    SendCommand("RMD " + name, TIdReplyCodes {250});
}

void TIdFTP::DeleteRemoteFile(const std::string& name)
{
    SendCommand("DELE " + name, TIdReplyCodes {250});
}
