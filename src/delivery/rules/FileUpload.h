#pragma once

// Sending one local file to its final remote name, with the checks the options ask for: the upload
// (to the temporary name with nome_temporario) and the server's confirmation, its size, the rename.

#include "delivery/local/LocalFileInfo.h"
#include "delivery/rules/DeliveryOptions.h"

#include <functional>
#include <string>

class TRemoteClient;

class TFileUpload {
public:
    TFileUpload(TRemoteClient& client, const TDeliveryOptions& options);

    // The temporary name of a final name: the same folder, a leading "." and the suffix ".part"
    // (".1234-nfe.xml.part"), which no mask like "*.xml" or "*-nfe.xml" matches. Always the same
    // for one final name, so that the next attempt replaces a leftover. A name too long for that
    // within 255 bytes keeps as much of its start as fits, then "~" and 16 hexadecimal digits of
    // its SHA-256 (".NAME-START~0123456789abcdef.part"), so that distinct names stay apart.
    static std::string TemporaryName(const std::string& finalName);

    // Asked after every block read, and about every quarter second while the server takes no
    // bytes: true abandons the upload (see TRemoteClient::Upload), which then fails with
    // ERemoteUploadAbandoned and deletes what the server kept of it, under the temporary or the
    // final name, while the connection allows.
    void SetAbandonCheck(std::function<bool()> abandon) { abandon_ = std::move(abandon); }

    // Sends the file (opened for reading only now) and returns once the server confirmed it. On
    // failure throws the error; with a temporary name nothing is left under the final name and the
    // temporary file is deleted while the connection allows. `stamp` is the file as it was found;
    // `onRead` runs after every block read.
    void Run(const std::string& localPath, const std::string& finalName, const TFileStamp& stamp,
             const std::function<void()>& onRead);
    // The SHA-256 of the bytes sent once the whole file went out; empty before.
    const std::string& Sha256() const { return sha256_; }

private:
    void Store(const std::string& localPath, const std::string& remoteName, const std::function<void()>& onRead);
    // Store under the temporary name. A permanent refusal names that name: the operator knows only
    // the final one, and the server's reason (a name too long for it, say) concerns the other.
    void StoreTemporary(const std::string& localPath, const std::string& temporaryName,
                        const std::function<void()>& onRead);
    // After the upload, where the server tells sizes: the size it holds must be the size sent.
    void CheckRemoteSize(const std::string& remoteName);
    void CheckUnchanged(const std::string& localPath, const TFileStamp& stamp);
    void DeleteQuietly(const std::string& remoteName);

    TRemoteClient& client_;
    TDeliveryOptions options_;
    std::function<bool()> abandon_;
    bool abandoned_ = false;
    bool storeBegun_ = false;  // past the local file's opening: the server may hold a part
    int64_t sent_ = 0;
    std::string sha256_;
};
