/*
 * Carries out the remote client's operations through one TIdFTP object and turns FTP reply codes
 * into what callers work with: a failure kind, an empty result or a second way of doing the job.
 * Connect must come first, since it learns from the server's features how to list and keeps that
 * in machineListing_. ListEntries reads that flag and may clear it for the rest of the connection.
 * RenameOver and Size treat a permanent refusal as an answer to act on, and let other failures
 * through to the caller.
 */
#include "delivery/remote/FtpRemote.h"

#include "common/StringList.h"
#include "ftp/FtpFeatures.h"
#include "ftp/IdFTP.h"

namespace {

constexpr int32_t kClosingReply = 421;
constexpr int32_t kUnknownCommand = 500;
constexpr int32_t kNotImplemented = 502;

// Tells a lasting refusal from a passing one: 550 is permanent, while 450 may succeed later and so
// must not trigger a fallback.
bool Permanent(const EIdProtocolReplyError& reply)
{
    return reply.ReplyCode() >= 500 && reply.ReplyCode() <= 599;
}

// OpenSSL names versions "TLSv1.3".
std::string VersionText(const std::string& version)
{
    // The search from position 0 matches at the start alone: "TLSv1.3" becomes "TLS 1.3", and a
    // name without the prefix stays as it is.
    const std::string prefix = "TLSv";
    return version.rfind(prefix, 0) == 0 ? "TLS " + version.substr(prefix.size()) : version;
}

}  // namespace

TFtpRemote::TFtpRemote(TIdFTP& ftp) : ftp_(ftp) {}

// owned_ is declared before ftp_ and so is initialised first; the reference would bind through an
// unset pointer if the two members changed places. The pointer must not be null.
TFtpRemote::TFtpRemote(std::unique_ptr<TIdFTP> ftp) : owned_(std::move(ftp)), ftp_(*owned_) {}

// Defined here because the header merely forward-declares TIdFTP, and unique_ptr needs the
// complete type to delete it.
TFtpRemote::~TFtpRemote() = default;

TRemoteAccount TFtpRemote::Account() const
{
    return {ftp_.Host(), ftp_.Port(), ftp_.Username(), ftp_.Password(), std::string()};
}

void TFtpRemote::SetEvents(const TRemoteEvents& events)
{
    // Cleared first, so that a callback absent from `events` also removes the handler set earlier.
    ftp_.OnConnected = nullptr;
    ftp_.OnStatus = nullptr;
    ftp_.OnWork = nullptr;
    if (events.connected)
        ftp_.OnConnected = [connected = events.connected](TIdComponent*) { connected(); };
    if (events.status)
        ftp_.OnStatus = [status = events.status](TIdComponent*, TIdStatus, const std::string& text) { status(text); };
    if (events.work)
        ftp_.OnWork = [work = events.work](TIdComponent*, TWorkMode, int64_t count) { work(count); };
}

// ---- Session

void TFtpRemote::Connect()
{
    // Reset before connecting, so that a failed attempt does not keep the previous server's
    // answer.
    machineListing_ = false;
    ftp_.Connect(true, TimeLimitDefault);
    try {
        machineListing_ = HasFeature(ftp_.RequestFeatures(), "MLST");
    } catch (...) {
        try {
            ftp_.Disconnect();
        } catch (...) {
            // The lost connection is what the caller must see.
        }
        // Rethrows the failure of the feature request, not one from Disconnect.
        throw;
    }
}

void TFtpRemote::Disconnect()
{
    ftp_.Disconnect();
}

bool TFtpRemote::IsConnected()
{
    return ftp_.IsConnected();
}

bool TFtpRemote::StillThere()
{
    if (!ftp_.IsConnected())
        return false;
    try {
        return ftp_.SendRawCommand("NOOP") == 200;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> TFtpRemote::Greeting()
{
    return ftp_.Greeting().Text().Items();
}

std::string TFtpRemote::Protection()
{
    const std::string version = ftp_.TLSVersion();
    return version.empty() ? std::string() : VersionText(version) + ", " + ftp_.TLSCipher();
}

TRemoteFailure TFtpRemote::Kind(const std::exception& failure) const
{
    const auto* reply = dynamic_cast<const EIdProtocolReplyError*>(&failure);
    if (!reply)
        return TRemoteFailure::Other;
    return reply->ReplyCode() == kClosingReply ? TRemoteFailure::SessionEnded : TRemoteFailure::Refused;
}

// ---- Folders

void TFtpRemote::ChangeFolder(const std::string& path)
{
    ftp_.ChangeFolder(path);
}

void TFtpRemote::ChangeFolderUp()
{
    ftp_.ChangeFolderUp();
}

std::string TFtpRemote::CurrentFolder()
{
    // The line count is checked before the first line is taken, as a reply may carry no text.
    if (ftp_.SendRawCommand("PWD") != 257 || ftp_.LastReply().Text().Count() == 0)
        return std::string();
    return FolderFromReply(ftp_.LastReply().Text()[0]);
}

std::vector<TRemoteEntry> TFtpRemote::ListEntries()
{
    std::vector<TRemoteEntry> entries;
    if (machineListing_) {
        try {
            for (TFtpListEntry& entry : ftp_.ListEntries(""))
                entries.push_back({std::move(entry.Name), entry.Folder});
            return entries;
        } catch (const EIdProtocolReplyError& refused) {
            // Another code, such as 550, concerns this request rather than the command itself, so
            // it reaches the caller and MLSD stays in use.
            if (refused.ReplyCode() != kUnknownCommand && refused.ReplyCode() != kNotImplemented)
                throw;
            machineListing_ = false;
        }
    }
    TStringList names;
    ftp_.ListFolder(&names, "", false);
    entries.reserve(names.Items().size());
    // Plain names carry no type, so here false means "not known to be a folder".
    for (const std::string& name : names.Items())
        entries.push_back({name, false});
    return entries;
}

void TFtpRemote::MakeFolder(const std::string& name)
{
    ftp_.MakeFolder(name);
}

void TFtpRemote::RemoveFolder(const std::string& name)
{
    ftp_.RemoveFolder(name);
}

// ---- Files

void TFtpRemote::DeleteFile(const std::string& name)
{
    ftp_.DeleteRemoteFile(name);
}

void TFtpRemote::RenameOver(const std::string& from, const std::string& to)
{
    try {
        ftp_.Rename(from, to);
        return;
    } catch (const EIdProtocolReplyError& refused) {
        // Some servers never rename over an existing file; anything but a permanent refusal is
        // no reason to delete the file there.
        if (!Permanent(refused))
            throw;
        try {
            ftp_.DeleteRemoteFile(to);
        } catch (const EIdProtocolReplyError&) {
            // Throws the rename's reply by name; a bare throw would pass on the one from the
            // deletion.
            throw refused;
        }
    }
    ftp_.Rename(from, to);
}

std::optional<int64_t> TFtpRemote::Size(const std::string& name)
{
    try {
        return ftp_.Size(name);
    } catch (const EIdProtocolReplyError& refused) {
        // A temporary refusal is rethrown, so that it is not taken for a server without sizes.
        if (Permanent(refused))
            return std::nullopt;
        throw;
    }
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
            // Steps over the second quote of the pair, which would otherwise be read as the
            // closing one: "/x""y" gives /x"y.
            ++i;
        } else {
            return folder;
        }
    }
    return std::string();  // no closing quote: not a path the server vouches for
}
