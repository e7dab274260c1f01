/*
 * Carries out the remote client's operations by handing each to one owned SFTP client and
 * translating what differs: events, exceptions and answers a server cannot give. Where nothing
 * differs, the call passes straight through and its exceptions reach the caller unchanged. The two
 * transfers install the caller's abandon check for their own duration and turn the SFTP client's
 * abandon exceptions into the ones shared by all protocols.
 */
#include "delivery/remote/SftpRemote.h"

#include "common/IdException.h"
#include "common/StringList.h"
#include "sftp/SftpClient.h"
#include "sftp/SftpPacket.h"

namespace {

// Takes the abandon check away on every way out: the next transfer may have none.
class TAbandonCheckKeeper {
public:
    // An empty `abandon` is installed too, replacing whatever check was set before.
    TAbandonCheckKeeper(TSftpClient& sftp, const std::function<bool()>& abandon) : sftp_(sftp)
    {
        sftp_.SetAbandonCheck(abandon);
    }
    ~TAbandonCheckKeeper() { sftp_.SetAbandonCheck(nullptr); }
    TAbandonCheckKeeper(const TAbandonCheckKeeper&) = delete;
    TAbandonCheckKeeper& operator=(const TAbandonCheckKeeper&) = delete;

private:
    TSftpClient& sftp_;
};

}  // namespace

TSftpRemote::TSftpRemote(std::unique_ptr<TSftpClient> sftp) : sftp_(std::move(sftp)) {}

TSftpRemote::~TSftpRemote() = default;

TRemoteAccount TSftpRemote::Account() const
{
    // With no password set, the passphrase stands in as the secret to mask; when both are set,
    // only the password is reported.
    const std::string& secret = sftp_->Password().empty() ? sftp_->Passphrase() : sftp_->Password();
    return {sftp_->Host(), sftp_->Port(), sftp_->Username(), secret, "sftp"};
}

void TSftpRemote::SetEvents(const TRemoteEvents& events)
{
    // Both handlers are cleared first, so an event left empty in the new set does not keep its old
    // handler.
    sftp_->OnStatus = nullptr;
    sftp_->OnWork = nullptr;
    if (events.connected || events.status) {
        // One status event feeds both callbacks: on hsConnected, `connected` runs before the text
        // goes to `status`. The functions are copied into the handler, so `events` need not
        // outlive this call.
        sftp_->OnStatus = [connected = events.connected, status = events.status](TIdComponent*, TIdStatus kind,
                                                                                 const std::string& text) {
            if (kind == hsConnected && connected)
                connected();
            if (status)
                status(text);
        };
    }
    if (events.work)
        sftp_->OnWork = [work = events.work](TIdComponent*, TWorkMode, int64_t count) { work(count); };
}

// ---- Session

void TSftpRemote::Connect()
{
    sftp_->Connect();
}

void TSftpRemote::Disconnect()
{
    sftp_->Disconnect();
}

bool TSftpRemote::IsConnected()
{
    return sftp_->Connected();
}

bool TSftpRemote::StillThere()
{
    if (!sftp_->Connected())
        return false;
    try {
        sftp_->CheckAlive();
        return true;
    } catch (const std::exception&) {
        // Any failure counts as not there, a status reply included; the client is not disconnected
        // here.
        return false;
    }
}

std::vector<std::string> TSftpRemote::Greeting()
{
    const std::string banner = sftp_->ServerBanner();
    return banner.empty() ? std::vector<std::string>() : std::vector<std::string> {banner};
}

std::string TSftpRemote::Protection()
{
    if (!sftp_->Connected())
        return std::string();
    return "SSH, " + sftp_->KeyExchange() + ", " + sftp_->Cipher();
}

TRemoteFailure TSftpRemote::Kind(const std::exception& failure) const
{
    // SessionEnded is never returned, so a caller learns of a lost session from IsConnected.
    return dynamic_cast<const ESftpStatusError*>(&failure) ? TRemoteFailure::Refused : TRemoteFailure::Other;
}

// ---- Folders

void TSftpRemote::ChangeFolder(const std::string& path)
{
    sftp_->ChangeFolder(path);
}

void TSftpRemote::ChangeFolderUp()
{
    sftp_->ChangeFolderUp();
}

std::string TSftpRemote::CurrentFolder()
{
    return sftp_->CurrentFolder();
}

std::vector<TRemoteEntry> TSftpRemote::ListEntries()
{
    std::vector<TRemoteEntry> entries;
    for (TSftpEntry& entry : sftp_->ListEntries())
        entries.push_back({std::move(entry.Name), entry.Folder});
    return entries;
}

void TSftpRemote::MakeFolder(const std::string& name)
{
    sftp_->MakeFolder(name);
}

void TSftpRemote::RemoveFolder(const std::string& name)
{
    sftp_->RemoveFolder(name);
}

// ---- Files

void TSftpRemote::DeleteFile(const std::string& name)
{
    sftp_->DeleteRemoteFile(name);
}

void TSftpRemote::RenameOver(const std::string& from, const std::string& to)
{
    sftp_->Rename(from, to);
}

std::optional<int64_t> TSftpRemote::Size(const std::string& name)
{
    try {
        const int64_t size = sftp_->Size(name);
        if (size < 0)
            return std::nullopt;  // as an FTP server that refuses SIZE
        return size;
    } catch (const ESftpStatusError& refused) {
        // Any other status, such as the one for a missing file, still propagates.
        if (refused.StatusCode() == Sftp::kOpUnsupported)
            return std::nullopt;
        throw;
    }
}

void TSftpRemote::Upload(TStream& source, const std::string& name, const std::function<bool()>& abandon)
{
    TAbandonCheckKeeper keeper(*sftp_, abandon);
    try {
        sftp_->Upload(source, name, true);
    } catch (const ESftpUploadAbandoned&) {
        // Thrown afresh with the default text; the SFTP client's own message is not carried over.
        throw ERemoteUploadAbandoned();
    }
}

void TSftpRemote::Download(const std::string& name, const std::string& localFile,
                           const std::function<bool()>& abandon)
{
    TAbandonCheckKeeper keeper(*sftp_, abandon);
    try {
        sftp_->DownloadFile(name, localFile);
    } catch (const ESftpDownloadAbandoned&) {
        throw ERemoteDownloadAbandoned();
    }
}
