#pragma once

// The SFTP client: SFTP version 3 over one SSH channel, with the host key trusted as OpenSSH
// trusts it, uploads and downloads with many requests in flight, and the status and work events
// of every protocol object. SFTP has no current folder of its own: the client keeps one, and every
// relative name resolves against it.
//
//     TSftpClient sftp;
//     sftp.SetHost("sftp.exemplo.com.br"); sftp.SetUsername("remessa"); sftp.SetPassword(...);
//     sftp.Connect();                     // ESshHostKeyError for a key that is not trusted
//     sftp.ChangeFolder("/notas");
//     TFileStream file("1234-nfe.xml", TFileStream::fmOpenRead);
//     sftp.Upload(file, ".1234-nfe.xml.part");
//     sftp.Rename(".1234-nfe.xml.part", "1234-nfe.xml");

#include "common/Streams.h"
#include "common/StringList.h"
#include "component/IdComponent.h"
#include "sftp/SftpPacket.h"
#include "sftp/SshTransport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// One name of a folder listing.
struct TSftpEntry {
    std::string Name;
    bool Folder = false;
    int64_t Size = -1;  // -1 when the server did not say
    std::string LongName;  // the server's own line for it, as `ls -l` shows it
};

class TSftpClient : public TIdComponent {
public:
    TSftpClient();
    ~TSftpClient() override;

    // ---- Settings (read by the next Connect)
    const std::string& Host() const { return host_; }
    void SetHost(const std::string& value) { host_ = value; }
    int32_t Port() const { return port_; }
    void SetPort(int32_t value) { port_ = value; }
    const std::string& Username() const { return credentials_.User; }
    void SetUsername(const std::string& value) { credentials_.User = value; }
    const std::string& Password() const { return credentials_.Password; }
    void SetPassword(const std::string& value) { credentials_.Password = value; }
    const std::string& PrivateKeyFile() const { return credentials_.PrivateKeyFile; }
    void SetPrivateKeyFile(const std::string& value) { credentials_.PrivateKeyFile = value; }
    const std::string& Passphrase() const { return credentials_.Passphrase; }
    void SetPassphrase(const std::string& value) { credentials_.Passphrase = value; }
    // Whether the agent at $SSH_AUTH_SOCK is asked for keys (default true).
    void SetUseAgent(bool value) { credentials_.UseAgent = value; }
    const TSshHostTrust& HostTrust() const { return trust_; }
    void SetHostTrust(const TSshHostTrust& value) { trust_ = value; }
    // Milliseconds without a byte from the server before a wait fails with EIdReadTimeout; 0 none.
    int32_t ReadTimeout() const { return readTimeout_; }
    void SetReadTimeout(int32_t value) { readTimeout_ = value; }
    // Milliseconds the server may take no bytes before a send fails with EIdWriteTimeout; 0 none.
    int32_t WriteTimeout() const { return writeTimeout_; }
    void SetWriteTimeout(int32_t value) { writeTimeout_ = value; }
    // Milliseconds for the TCP connect, the key exchange and the login; 0 none.
    int32_t ConnectTimeout() const { return connectTimeout_; }
    void SetConnectTimeout(int32_t value) { connectTimeout_ = value; }
    // Asked after every block read and about every quarter second while an upload waits on the
    // server: true gives the upload up with ESftpUploadAbandoned. A download asks it after every
    // block received and while it waits: true stops reading, closes the handle and throws
    // ESftpDownloadAbandoned.
    void SetAbandonCheck(std::function<bool()> abandon) { abandon_ = std::move(abandon); }

    // ---- Session
    // TCP connect, key exchange ("SSH session established: KEX, CIPHER, host key TYPE SHA256:..."),
    // host key check (ESshHostKeyError before any login is sent), login (ESshAuthenticationError),
    // the sftp subsystem and version 3, and the start folder. Socket failures throw EIdSocketError,
    // a connect over the limit EIdConnectTimeout; any failure leaves the client disconnected.
    void Connect();
    // Ends the channel and the connection; never throws.
    void Disconnect();
    bool Connected() const;
    // One round trip (STAT of the current folder); a connection found dead throws and is dropped.
    void CheckAlive();
    const std::string& HostKeyFingerprint() const { return transport_ ? transport_->Fingerprint() : empty_; }
    // The key exchange and the cipher of the connection, and the server's version line; empty while
    // disconnected.
    std::string KeyExchange() const { return transport_ ? transport_->KeyExchange() : std::string(); }
    std::string Cipher() const { return transport_ ? transport_->Cipher() : std::string(); }
    std::string ServerBanner() const { return transport_ ? transport_->ServerBanner() : std::string(); }
    // posix-rename@openssh.com is offered: Rename replaces in one step.
    bool PosixRenameOffered() const { return posixRename_; }

    // ---- Folders (a relative name resolves against CurrentFolder)
    // The absolute folder as the server names it (REALPATH), kept by the client.
    const std::string& CurrentFolder() const { return currentFolder_; }
    // REALPATH, then STAT: a folder becomes current; ESftpStatusError otherwise.
    void ChangeFolder(const std::string& path);
    void ChangeFolderUp();
    // OPENDIR/READDIR/CLOSE; "." and ".." left out.
    std::vector<TSftpEntry> ListEntries(const std::string& path = ".");
    void ListNames(TStringList& names, const std::string& path = ".");
    void MakeFolder(const std::string& name);    // MKDIR
    void RemoveFolder(const std::string& name);  // RMDIR
    void DeleteRemoteFile(const std::string& name);  // REMOVE

    // ---- Files
    // STAT; the 64-bit size, -1 when the server left it out, ESftpStatusError when there is no
    // such file.
    int64_t Size(const std::string& name);
    // posix-rename@openssh.com where offered, which replaces `to`; otherwise RENAME and, when the
    // server refuses it while `to` exists, REMOVE of `to` and RENAME again.
    void Rename(const std::string& from, const std::string& to);
    // Sends the stream from its position to its end, many WRITEs in flight; returns once the server
    // confirmed every one and the CLOSE. With `replace` an existing file is emptied first, without
    // it one is refused. After a failure the server may keep what it took of the file.
    void Upload(TStream& source, const std::string& remote, bool replace = true);
    // Reads the file into the stream at its position, many READs in flight; the abandon check as
    // above.
    void DownloadToStream(const std::string& remote, TStream& destination);
    // Into a new local file, created exclusively: EIdFTPFileAlreadyExists, before anything is asked
    // of the server, when it exists; removed again when the download fails.
    void DownloadFile(const std::string& remote, const std::string& localFile);

    // The name resolved against the current folder.
    std::string Resolve(const std::string& name) const;

private:
    // ---- Requests (SftpClient.cpp)
    uint32_t NextId() { return ++lastId_; }
    void Send(TSftpRequest& request);
    // The next reply to `id`, passing over late replies to requests given up; `whileWaiting` runs
    // between waits.
    TSftpReply ReadReply(uint32_t id, const std::function<void()>& whileWaiting = nullptr);
    // Any next reply, passing over late ones.
    TSftpReply ReadAnyReply(const std::function<void()>& whileWaiting = nullptr);
    // The reply to one request, which must be STATUS OK; otherwise ESftpStatusError naming `path`.
    void Simple(uint8_t type, const std::string& path);
    void SimpleRequest(TSftpRequest& request, uint32_t id, const std::string& path);
    [[noreturn]] void ThrowStatus(TSftpReply& reply, const std::string& path);
    void CheckStatus(TSftpReply& reply, const std::string& path);
    std::string Handle(TSftpReply& reply, const std::string& path);
    std::string OpenFile(const std::string& path, uint32_t flags);
    void CloseHandle(const std::string& handle, const std::string& path);
    // CLOSE after a failure that left the conversation in step, within a few seconds; a connection
    // that does not answer so soon is dropped. Never throws.
    void CloseAfterFailure(const std::string& handle);
    std::string RealPath(const std::string& path);
    TSftpAttributes Stat(const std::string& path);
    TSftpAttributes FStat(const std::string& handle, const std::string& path);
    // Replies still owed to requests given up; they are read and passed over as they come.
    void GiveUp(uint32_t id) { abandonedIds_.insert(id); }
    void StartSftp();
    void ConnectSocket(int& socket);
    // Drops the connection after a failure that leaves the conversation out of step.
    void Drop();
    // Runs one operation; a failure that leaves the conversation out of step drops the connection.
    void Guarded(const std::function<void()>& step);

    // ---- Transfers (SftpTransfers.cpp)
    void UploadBlocks(TStream& source, const std::string& handle, const std::string& path);
    // The open file's size for the work events; 0 when the server does not tell.
    int64_t SizeOfOpen(const std::string& handle, const std::string& path);
    void DownloadBlocks(const std::string& handle, TStream& destination, const std::string& path);
    void CheckAbandon();
    void CheckDownloadAbandon();

    std::string host_;
    int32_t port_ = 22;
    TSshCredentials credentials_;
    TSshHostTrust trust_;
    int32_t readTimeout_ = 60000;
    int32_t writeTimeout_ = 60000;
    int32_t connectTimeout_ = 60000;
    std::function<bool()> abandon_;

    std::unique_ptr<TSshTransport> transport_;
    uint32_t lastId_ = 0;
    std::set<uint32_t> abandonedIds_;
    std::vector<char> received_;  // bytes read from the channel, whole packets and a partial one
    size_t receivedStart_ = 0;
    size_t receivedEnd_ = 0;
    bool posixRename_ = false;
    std::string currentFolder_;
    std::string empty_;
};
