#pragma once

// The FTP protocol client: a command connection carrying commands and numeric replies, and a
// new data connection for every listing, store and retrieve.

#include "common/StringList.h"
#include "common/Streams.h"
#include "connection/IdRFCReply.h"
#include "connection/IdTCPClient.h"
#include "ftp/IdFTPCommon.h"
#include "ftp/IdFtpProxySettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TIdSimpleServer;

using TIdFtpAfterGet = std::function<void(TIdComponent* ASender, TStream& VStream)>;

class TIdFTP : public TIdTCPClient {
public:
    TIdFTP();
    ~TIdFTP() override;

    // ---- Settings
    bool Passive() const { return passive_; }
    void SetPassive(bool value) { passive_ = value; }
    TIdFTPTransferType TransferType() const { return transferType_; }
    // Ignored while a transfer runs or when unchanged; sent at once (TYPE) while connected.
    void SetTransferType(TIdFTPTransferType value);
    const TIdFtpProxySettings& ProxySettings() const { return proxySettings_; }
    void SetProxySettings(const TIdFtpProxySettings& value) { proxySettings_ = value; }
    TNotifyEvent OnAfterClientLogin;
    TIdFtpAfterGet OnAfterGet;

    const TIdRFCReply& LoginReply() const { return loginReply_; }
    const std::string& ServerSystem() const { return serverSystem_; }
    const TStringList& RawListing() const { return rawListing_; }
    // The data connection of the transfer under way, none between transfers.
    TIdTCPConnection* DataConnection() const { return dataConnection_; }
    bool ResumeProbed() const { return resumeProbed_; }
    bool ResumeSupported() const { return resumeSupported_; }

    // ---- Session
    // Connects (OnConnected fires as the TCP connection opens), reads the 220 greeting into
    // Greeting and, with autoLogin, logs in, sends TYPE and SYST and reports "Connection
    // established". Any failure disconnects and propagates.
    void Connect(bool autoLogin, int32_t timeLimit = TimeLimitDefault);
    // The TCP client's connect, for an FTP client, is the full connect with login.
    void Connect(int32_t timeLimit) override { Connect(true, timeLimit); }
    // USER/PASS (and the proxy variants); keeps the last reply in LoginReply.
    void Login();
    // TYPE A or TYPE I, allowed 200.
    void ApplyTransferType();
    // Any command; returns the reply code without judging it.
    int16_t SendRawCommand(const std::string& command);
    // ABOR (no reply read), then closes the data connection.
    virtual void AbortTransfer();
    virtual void CloseDataConnection();
    virtual void NotifyAfterRetrieve(TStream& stream);

    // ---- Transfers
    // NLST (or LIST with details); the received lines replace `destination` (when given) and RawListing.
    void ListFolder(TStringList* destination, const std::string& specifier, bool details);
    // STOR (or APPE) of a local file; throws EFOpenError when it cannot be opened.
    void StoreFile(const std::string& sourceFile, const std::string& destination, bool append);
    // STOU when the destination is empty, else APPE or STOR; sends from the stream's position.
    void StoreFromStream(TStream& source, const std::string& destination, bool append);
    // RETR into a local file. An existing file is replaced only with canOverwrite (and no
    // resume), appended to only with resume (and no canOverwrite), otherwise
    // EIdFTPFileAlreadyExists without any traffic. A new file is created exclusively and removed
    // again when the retrieve fails.
    void RetrieveFile(const std::string& remoteName, const std::string& localFile, bool canOverwrite, bool resume);
    void RetrieveToStream(const std::string& remoteName, TStream& destination, bool resume);
    // Whether the server takes REST; asked once per client object ("REST 1", "REST 0").
    bool ProbeResume();

    // ---- File and folder commands
    void ChangeFolder(const std::string& path);      // CWD, allowed 200 250
    void ChangeFolderUp();                           // CDUP, allowed 200 250
    void MakeFolder(const std::string& name);        // MKD, allowed 257
    void RemoveFolder(const std::string& name);      // RMD, allowed 250
    void DeleteRemoteFile(const std::string& name);  // DELE, allowed 250
    // RNFR, allowed 350, then RNTO, allowed 250; a refusal of either throws EIdProtocolReplyError.
    void Rename(const std::string& from, const std::string& to);
    // SIZE, allowed 213; the 64-bit size the reply names, EIdException when it names none.
    int64_t Size(const std::string& name);

private:
    void LoginAs(const std::string& user, const std::string& password);
    void ProxyLogin();
    // The data port named by a 227 reply; the host it names is returned but never connected to.
    void RequestPassiveAddress(std::string& host, int32_t& port);
    void PrepareDataConnection();
    void ReceiveData(const std::string& command, TStream& destination, bool resume);
    void SendData(const std::string& command, TStream& source);
    // Holds the data connection in DataConnection, configured from this client, while `body` runs.
    void WithDataConnection(TIdTCPConnection& data, const std::function<void()>& body);
    void ConnectPassive(TIdTCPClient& data, int32_t port);
    void ListenActive(TIdSimpleServer& data);
    // Sends the stream; an abort that closed the data connection under the send is left to the
    // final reply to report.
    void SendAllowingAbort(TIdTCPConnection& data, TStream& source, bool fromStart);
    void ReceivePassive(const std::string& command, TStream& destination, bool resume);
    void SendPassive(const std::string& command, TStream& source);
    void ReceiveActive(const std::string& command, TStream& destination, bool resume);
    void SendActive(const std::string& command, TStream& source);
    void AnnouncePort(const std::string& address, int32_t port);
    void ReadFinalReply();

    bool passive_ = false;
    TIdFTPTransferType transferType_ = ftBinary;
    bool resumeSupported_ = false;
    TStringList rawListing_;
    TIdRFCReply loginReply_;
    bool resumeProbed_ = false;
    std::string serverSystem_;
    TIdTCPConnection* dataConnection_ = nullptr;
    TIdFtpProxySettings proxySettings_;
};
