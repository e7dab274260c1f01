#pragma once

// The remote client over SFTP: each operation of TRemoteClient as TSftpClient does it, with what
// is SFTP's own: a status reply is a refusal of one request, the welcome is the server's version
// line, and the protection is the SSH key exchange and cipher.

#include "delivery/remote/RemoteClient.h"

#include <memory>

class TSftpClient;

class TSftpRemote : public TRemoteClient {
public:
    // Speaks through `sftp`, which it keeps.
    explicit TSftpRemote(std::unique_ptr<TSftpClient> sftp);
    ~TSftpRemote() override;
    TSftpRemote(const TSftpRemote&) = delete;
    TSftpRemote& operator=(const TSftpRemote&) = delete;

    TSftpClient& Sftp() { return *sftp_; }

    // The password is the one secret of the login: the password, or the key file's passphrase.
    TRemoteAccount Account() const override;
    // `connected` comes once the TCP connection opened, before the key exchange.
    void SetEvents(const TRemoteEvents& events) override;

    // Key exchange, host key check (ESshHostKeyError before the login), login, the sftp subsystem.
    void Connect() override;
    void Disconnect() override;
    bool IsConnected() override;
    // STAT of the current folder.
    bool StillThere() override;
    // The server's SSH version line.
    std::vector<std::string> Greeting() override;
    // "SSH, KEX, CIPHER".
    std::string Protection() override;
    // Refused: a status reply (ESftpStatusError), which leaves the session in step. A connection
    // lost is dropped by the client: IsConnected tells it.
    TRemoteFailure Kind(const std::exception& failure) const override;

    void ChangeFolder(const std::string& path) override;  // REALPATH, STAT
    void ChangeFolderUp() override;
    // The folder the client keeps, as REALPATH named it.
    std::string CurrentFolder() override;
    // OPENDIR, READDIR: a folder marked by its attributes' permissions (or, without them, by the
    // server's long name).
    std::vector<TRemoteEntry> ListEntries() override;
    void MakeFolder(const std::string& name) override;
    void RemoveFolder(const std::string& name) override;

    void DeleteFile(const std::string& name) override;
    // posix-rename@openssh.com, else REMOVE and RENAME.
    void RenameOver(const std::string& from, const std::string& to) override;
    // STAT; a server that does not carry out STAT (status "unsupported") does not tell.
    std::optional<int64_t> Size(const std::string& name) override;
    // OPEN with truncation, WRITEs in flight, CLOSE. An abandon closes the handle and throws
    // ERemoteUploadAbandoned; SFTP has no "aborted" mark: the caller deletes the part.
    void Upload(TStream& source, const std::string& name, const std::function<bool()>& abandon) override;
    // OPEN, READs in flight, CLOSE. An abandon stops reading, passes over the replies still owed
    // and closes the handle.
    void Download(const std::string& name, const std::string& localFile,
                  const std::function<bool()>& abandon) override;

private:
    std::unique_ptr<TSftpClient> sftp_;
};
