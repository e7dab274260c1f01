#pragma once

// The remote client over FTP (and FTP over TLS): each operation of TRemoteClient as the FTP
// commands that do it, with what is FTP's own: the replies that mean "refused" or "not told", the
// rename that some servers refuse over an existing file, ABOR and the resync after an abandoned
// upload or download.

#include "delivery/remote/RemoteClient.h"

#include <memory>

class TIdFTP;

class TFtpRemote : public TRemoteClient {
public:
    // Speaks through `ftp`, kept by the caller, which must outlive this object.
    explicit TFtpRemote(TIdFTP& ftp);
    // Speaks through `ftp`, which it keeps.
    explicit TFtpRemote(std::unique_ptr<TIdFTP> ftp);
    ~TFtpRemote() override;
    TFtpRemote(const TFtpRemote&) = delete;
    TFtpRemote& operator=(const TFtpRemote&) = delete;

    TIdFTP& Ftp() { return ftp_; }

    TRemoteAccount Account() const override;
    void SetEvents(const TRemoteEvents& events) override;

    // Greeting, AUTH TLS as the client's mode says, USER, PASS, TYPE I, SYST, FEAT. A server that
    // refuses FEAT or answers it with anything but its feature list has no features.
    void Connect() override;
    // close_notify under TLS, then the connection closed.
    void Disconnect() override;
    bool IsConnected() override;
    // NOOP, answered 200.
    bool StillThere() override;
    // The 220 reply's text lines.
    std::vector<std::string> Greeting() override;
    // "TLS 1.3, CIPHER" while the command connection runs TLS.
    std::string Protection() override;
    // Refused: a reply the request was not allowed (EIdProtocolReplyError), but 421; SessionEnded:
    // 421, the server closing the control connection.
    TRemoteFailure Kind(const std::exception& failure) const override;

    void ChangeFolder(const std::string& path) override;      // CWD
    void ChangeFolderUp() override;                           // CDUP
    // PWD: the path of its 257 reply; empty on any other reply, or one without a quoted path.
    std::string CurrentFolder() override;
    // MLSD when the server named MLST among its features (folders marked by their type fact), else
    // NLST (nothing marked). A server that names MLST and then refuses MLSD as unknown (500, 502)
    // gets NLST from then on, this listing included.
    std::vector<TRemoteEntry> ListEntries() override;
    void MakeFolder(const std::string& name) override;        // MKD
    void RemoveFolder(const std::string& name) override;      // RMD

    void DeleteFile(const std::string& name) override;        // DELE
    // RNFR, RNTO; when the server refuses the rename for good (5xx), as some do over an existing
    // file, DELE of `to` and RNFR, RNTO again. A refused DELE throws the rename's refusal.
    void RenameOver(const std::string& from, const std::string& to) override;
    // SIZE; a permanent refusal (5xx) is a server that does not tell.
    std::optional<int64_t> Size(const std::string& name) override;
    // STOR (FtpRemoteUpload.cpp). An abandon sends ABOR and closes the data connection, so that
    // the server does not take the part for the file; then NOOP and every reply up to its 200
    // within a short time, or the connection is dropped: a stale reply must never answer a later
    // command.
    void Upload(TStream& source, const std::string& name, const std::function<bool()>& abandon) override;
    // RETR into a new local file (FtpRemoteDownload.cpp). An abandon sends ABOR and closes the data
    // connection, then resyncs as an abandoned upload does.
    void Download(const std::string& name, const std::string& localFile,
                  const std::function<bool()>& abandon) override;

private:
    // After an abandoned transfer: the server may owe a reply to ABOR beyond the transfer's own.
    void Resync();

    std::unique_ptr<TIdFTP> owned_;
    TIdFTP& ftp_;
    bool machineListing_ = false;  // this connection's server lists by MLSD
};

// The path of a 257 reply's text: `"/a ""b"""` is /a "b". Empty without a quoted path.
std::string FolderFromReply(const std::string& text);
