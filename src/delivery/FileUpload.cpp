/*
 * Uploads one local file to the server, either straight to its final name or, with temporaryName,
 * under a temporary name renamed only after the checks pass. Store records the byte count and
 * digest of what was read, and the later checks compare against that count, so it has to run
 * first. A failed check or step surfaces as an exception.
 */
#include "delivery/FileUpload.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "delivery/HashingStream.h"
#include "ftp/IdFTP.h"

namespace {

constexpr const char* kSizeDiffers = "O servidor recebeu %lld bytes, mas o arquivo tem %lld bytes.";
constexpr const char* kChangedWhileSending = "O arquivo mudou durante o envio: será enviado de novo.";

}  // namespace

TFileUpload::TFileUpload(TIdFTP& ftp, const TDeliveryOptions& options) : ftp_(ftp), options_(options) {}

// The temporary file stays in the final file's folder: "remessa/1-nfe.xml" gives
// "remessa/.1-nfe.xml.part", and a name without a slash gives ".1-nfe.xml.part".
std::string TFileUpload::TemporaryName(const std::string& finalName)
{
    const size_t slash = finalName.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return finalName.substr(0, start) + "." + finalName.substr(start) + ".part";
}

void TFileUpload::Run(const std::string& localPath, const std::string& finalName, const TFileStamp& stamp,
                      const std::function<void()>& onRead)
{
    if (!options_.temporaryName) {
        Store(localPath, finalName, onRead);
        // Decided: the size check runs whenever somente_novos or nome_temporario is on; with
        // neither, nothing goes on the wire beyond the STOR, as before these options existed.
        if (options_.onlyNew)
            CheckRemoteSize(finalName);
        return;
    }
    const std::string temporaryName = TemporaryName(finalName);
    try {
        Store(localPath, temporaryName, onRead);
        // Both checks come before the rename, so a short or outdated copy never takes the final
        // name.
        CheckRemoteSize(temporaryName);
        CheckUnchanged(localPath, stamp);
        RenameOver(temporaryName, finalName);
    } catch (...) {
        // If the local file could not be opened, nothing was sent under the temporary name and
        // there is nothing to delete.
        if (storeBegun_)
            DeleteQuietly(temporaryName);
        throw;
    }
}

void TFileUpload::Store(const std::string& localPath, const std::string& remoteName,
                        const std::function<void()>& onRead)
{
    TFileStream file(localPath, TFileStream::fmOpenRead);
    storeBegun_ = true;
    THashingStream source(file, onRead);
    ftp_.StoreFromStream(source, remoteName, false);
    // Taken from the bytes that passed through the stream, not from the file's size on disk.
    sent_ = source.Hashed();
    sha256_ = source.HexDigest();
}

void TFileUpload::CheckRemoteSize(const std::string& remoteName)
{
    int64_t remote = 0;
    try {
        remote = ftp_.Size(remoteName);
    } catch (const EIdProtocolReplyError& refused) {
        // A permanent refusal (5xx) gives no size to compare, so the upload counts as good; other
        // replies fail it.
        if (refused.ReplyCode() >= 500 && refused.ReplyCode() <= 599)
            return;
        throw;
    }
    if (remote != sent_)
        throw EIdException(Format(kSizeDiffers, static_cast<long long>(remote), static_cast<long long>(sent_)));
}

void TFileUpload::CheckUnchanged(const std::string& localPath, const TFileStamp& stamp)
{
    TFileStamp now;
    // The size is also compared with the bytes sent, since an unchanged stamp alone does not show
    // that the whole file was read.
    if (!ReadFileStamp(localPath, now) || !(now == stamp) || now.size != sent_)
        throw EIdException(kChangedWhileSending);
}

void TFileUpload::RenameOver(const std::string& temporaryName, const std::string& finalName)
{
    try {
        ftp_.Rename(temporaryName, finalName);
        return;
    } catch (const EIdProtocolReplyError& refused) {
        // Some servers never rename over an existing file; anything but a permanent refusal is
        // no reason to delete the file there.
        if (refused.ReplyCode() < 500 || refused.ReplyCode() > 599)
            throw;
        try {
            ftp_.DeleteRemoteFile(finalName);
        } catch (const EIdProtocolReplyError&) {
            // When the old file cannot be deleted either, the first rename's refusal is the one
            // reported.
            throw refused;
        }
    }
    ftp_.Rename(temporaryName, finalName);
}

void TFileUpload::DeleteQuietly(const std::string& remoteName)
{
    try {
        if (ftp_.IsConnected())
            ftp_.DeleteRemoteFile(remoteName);
    } catch (const std::exception&) {
        // The upload's own failure is what the caller must see; a leftover is replaced next time.
    }
}
