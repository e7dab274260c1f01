#pragma once

// Sending one local file to its final remote name, with the checks the options ask for:
// STOR (to the temporary name with nome_temporario), the final reply, SIZE, RNFR/RNTO.

#include "delivery/local/LocalFileInfo.h"
#include "delivery/rules/DeliveryOptions.h"

#include <functional>
#include <string>

class TIdFTP;

class TFileUpload {
public:
    TFileUpload(TIdFTP& ftp, const TDeliveryOptions& options);

    // The temporary name of a final name: the same folder, a leading "." and the suffix ".part"
    // (".1234-nfe.xml.part"), which no mask like "*.xml" or "*-nfe.xml" matches. Always the same
    // for one final name, so that the next attempt replaces a leftover. A name too long for that
    // within 255 bytes keeps as much of its start as fits, then "~" and 16 hexadecimal digits of
    // its SHA-256 (".NAME-START~0123456789abcdef.part"), so that distinct names stay apart.
    static std::string TemporaryName(const std::string& finalName);

    // Asked after every block read, and about every quarter second while the server takes no
    // bytes: true abandons the upload (ABOR, the data connection closed), which then fails with
    // "Envio interrompido: o programa está encerrando." and deletes what the server kept of it,
    // under the temporary or the final name, while the connection allows.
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
    // After each block read: the caller's onRead, and the abandon check.
    void AfterRead(const std::function<void()>& onRead);
    // When the abandon check says so: ABOR, and throws the abandon's error.
    void CheckAbandon();
    // After an abandon: the server may owe a reply to ABOR beyond the transfer's own. NOOP, then
    // every reply up to its 200 within a short time; otherwise the connection is dropped.
    void Resync();
    // SIZE after the upload; a server that answers no size (a 5xx reply) is taken at its word.
    void CheckRemoteSize(const std::string& remoteName);
    void CheckUnchanged(const std::string& localPath, const TFileStamp& stamp);
    // RNFR/RNTO; when the server refuses to rename over the existing file, DELE it and rename again.
    void RenameOver(const std::string& temporaryName, const std::string& finalName);
    void DeleteQuietly(const std::string& remoteName);

    TIdFTP& ftp_;
    TDeliveryOptions options_;
    std::function<bool()> abandon_;
    bool abandoned_ = false;
    bool storeBegun_ = false;  // past the local file's opening: the server may hold a part
    int64_t sent_ = 0;
    std::string sha256_;
};
