#include "delivery/rules/FileUpload.h"

#include "common/HashingStream.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/Sha256.h"
#include "delivery/local/FileToSend.h"
#include "delivery/remote/RemoteClient.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr const char* kSizeDiffers = "O servidor recebeu %lld bytes, mas o arquivo tem %lld bytes.";
constexpr const char* kChangedWhileSending = "O arquivo mudou durante o envio: será enviado de novo.";
constexpr const char* kTemporaryRefused = "O servidor recusou gravar o arquivo com o nome temporário \"%s\": %s";
// The longest name (a path's last part) most file systems take, in bytes; a temporary name never
// passes it. The leading "." and the ".part" take kTemporaryMarks of them.
constexpr size_t kLongestName = 255;
constexpr size_t kTemporaryMarks = 6;
constexpr size_t kNameHashDigits = 16;

// At most `bytes` bytes of the start of `name`, not ending inside a UTF-8 character.
std::string WholeCharacters(const std::string& name, size_t bytes)
{
    size_t end = std::min(bytes, name.size());
    const auto continues = [&name](size_t at) { return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80; };
    while (end > 0 && end < name.size() && continues(end))
        --end;
    return name.substr(0, end);
}

}  // namespace

TFileUpload::TFileUpload(TRemoteClient& client, const TDeliveryOptions& options) : client_(client), options_(options) {}

std::string TFileUpload::TemporaryName(const std::string& finalName)
{
    const size_t slash = finalName.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = finalName.substr(0, start);
    const std::string name = finalName.substr(start);
    if (name.size() + kTemporaryMarks <= kLongestName)
        return folder + "." + name + ".part";
    // Too long for that: as much of the name as fits, then part of its SHA-256, which keeps the
    // temporary names of two names with the same beginning apart.
    TSha256 digest;
    digest.Add(name.data(), name.size());
    const std::string tag = "~" + digest.HexDigest().substr(0, kNameHashDigits);
    return folder + "." + WholeCharacters(name, kLongestName - kTemporaryMarks - tag.size()) + tag + ".part";
}

void TFileUpload::Run(const std::string& localPath, const std::string& finalName, const TFileStamp& stamp,
                      const std::function<void()>& onRead)
{
    if (!options_.temporaryName) {
        try {
            Store(localPath, finalName, onRead);
        } catch (...) {
            // A part under the final name is no file the receiver may take.
            if (abandoned_)
                DeleteQuietly(finalName);
            throw;
        }
        // Decided: the size check runs whenever somente_novos or nome_temporario is on; with
        // neither, nothing goes on the wire beyond the STOR, as before these options existed.
        if (options_.onlyNew)
            CheckRemoteSize(finalName);
        return;
    }
    const std::string temporaryName = TemporaryName(finalName);
    try {
        StoreTemporary(localPath, temporaryName, onRead);
        CheckRemoteSize(temporaryName);
        CheckUnchanged(localPath, stamp);
        client_.RenameOver(temporaryName, finalName);
    } catch (...) {
        if (storeBegun_)
            DeleteQuietly(temporaryName);
        throw;
    }
}

void TFileUpload::Store(const std::string& localPath, const std::string& remoteName,
                        const std::function<void()>& onRead)
{
    const std::unique_ptr<TFileStream> file = OpenFileToSend(localPath);
    storeBegun_ = true;
    THashingStream source(*file, onRead);
    client_.Upload(source, remoteName, [this] {
        abandoned_ = abandon_ && abandon_();
        return abandoned_;
    });
    sent_ = source.Hashed();
    sha256_ = source.HexDigest();
}

void TFileUpload::StoreTemporary(const std::string& localPath, const std::string& temporaryName,
                                 const std::function<void()>& onRead)
{
    try {
        Store(localPath, temporaryName, onRead);
    } catch (const EIdProtocolReplyError& refused) {
        if (refused.ReplyCode() < 500 || refused.ReplyCode() > 599)
            throw;
        throw EIdProtocolReplyError(refused.ReplyCode(), Format(kTemporaryRefused, temporaryName, refused.Message()));
    }
}

void TFileUpload::CheckRemoteSize(const std::string& remoteName)
{
    const std::optional<int64_t> remote = client_.Size(remoteName);
    if (remote && *remote != sent_)
        throw EIdException(Format(kSizeDiffers, static_cast<long long>(*remote), static_cast<long long>(sent_)));
}

void TFileUpload::CheckUnchanged(const std::string& localPath, const TFileStamp& stamp)
{
    TFileStamp now;
    if (!ReadFileStamp(localPath, now) || !(now == stamp) || now.size != sent_)
        throw EIdException(kChangedWhileSending);
}

void TFileUpload::DeleteQuietly(const std::string& remoteName)
{
    try {
        if (client_.IsConnected())
            client_.DeleteFile(remoteName);
    } catch (const std::exception&) {
        // The upload's own failure is what the caller must see; a leftover is replaced next time.
    }
}
