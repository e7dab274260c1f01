#include "app/ConsoleJobs.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/TrimPrintable.h"
#include "delivery/LocalFileInfo.h"
#include "ftp/IdFTP.h"
#include "settings/ServerAddress.h"

#include <algorithm>
#include <functional>

namespace {

// A download always lands inside the local folder: a remote name cannot climb out of it.
void CheckDownloadName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        throw Exception(Format("Nome de arquivo inválido para baixar: \"%s\"", name));
}

// One entry of a loop over list entries: its failure is the entry's own, and the loop goes on.
void EntryStep(const std::function<void()>& body, const std::function<void(const std::string&)>& failed)
{
    try {
        body();
    } catch (const Exception& error) {
        failed(error.Message());
    } catch (const std::exception& error) {
        failed(error.what());
    }
}

bool Qualifies(const TSendPlan& plan, const TListEntry& entry)
{
    // A file missing by now has the null creation date and drops out without a message.
    if (plan.baseDateSet)
        return !(plan.baseDate > LocalFileCreated(plan.localFolder, entry.name));
    return entry.selected;
}

int CountQualifying(const TSendPlan& plan)
{
    int total = 0;
    for (const TListEntry& entry : plan.entries)
        total += Qualifies(plan, entry) ? 1 : 0;
    return total;
}

}  // namespace

void ConnectAndList(TIdFTP& ftp, const TConnectRequest& request, TConnectResult& result)
{
    ftp.Disconnect();
    const TServerAddress server = ParseServerAddress(request.server);
    ftp.SetHost(server.host);
    ftp.SetPort(server.port);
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

int DeleteRemoteEntries(TIdFTP& ftp, const std::vector<TListEntry>& entries, const std::string& localFolder,
                        TConsoleReport& report)
{
    int count = 0;
    for (size_t i = 0; i < entries.size() && !report.StopRequested(); ++i) {
        const TListEntry& entry = entries[i];
        if (!entry.selected)
            continue;
        EntryStep(
            [&] {
                report.ExpectSize(LocalFileSize(localFolder, entry.name));
                try {
                    ftp.DeleteRemoteFile(entry.name);
                } catch (const Exception&) {
                    // Not a file: perhaps an empty folder.
                    ftp.RemoveFolder(entry.name);
                }
                ++count;
                report.EntryDone();
            },
            [&](const std::string& reason) { report.EntryFailed(reason); });
    }
    return count;
}

void DownloadRemoteEntry(TIdFTP& ftp, const std::string& name, const std::string& localFolder,
                         TConsoleReport& report)
{
    CheckDownloadName(name);
    std::string folder = localFolder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    report.ExpectSize(kUnknownTransferSize);
    ftp.RetrieveFile(name, folder + name, false, false);
}

int SendBatch(TIdFTP& ftp, const TSendPlan& plan, TConsoleReport& report)
{
    const int total = CountQualifying(plan);
    int count = 0;
    int index = 0;
    for (size_t i = 0; i < plan.entries.size() && !report.StopRequested(); ++i) {
        const TListEntry& entry = plan.entries[i];
        EntryStep(
            [&] {
                if (Qualifies(plan, entry)) {
                    ++index;
                    // A file may qualify by now that did not when the batch counted.
                    report.FileStarted(index, std::max(index, total), entry.name);
                    report.ExpectSize(LocalFileSize(plan.localFolder, entry.name));
                    ftp.StoreFile(LocalPath(plan.localFolder, entry.name), plan.remotePath + entry.name, false);
                    ++count;
                    report.FileSent(entry.name);
                }
                report.EntryDone();
            },
            [&](const std::string& reason) { report.FileFailed(entry.name, reason); });
    }
    return count;
}
