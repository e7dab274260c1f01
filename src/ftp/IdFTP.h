#pragma once

// The FTP protocol client: a command connection carrying commands and numeric replies, and a
// new data connection for every listing, store and retrieve.

#include "common/StringList.h"
#include "common/Streams.h"
#include "connection/IdRFCReply.h"
#include "connection/IdTCPClient.h"
#include "ftp/FtpMachineListing.h"
#include "ftp/IdFTPCommon.h"
#include "ftp/IdFtpProxySettings.h"
#include "socket/IdTLSTrust.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The TLS library's types stay out of this header, and so out of every layer above the client.
class TIdIOHandlerTLS;
class TIdSimpleServer;
class TIdTLSContext;
class TIdSocketHandle;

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
    // Given to every data connection as its OnWriteWait: called while an upload waits for the
    // server to take bytes; what it throws ends the transfer.
    TNotifyEvent OnDataWriteWait;
    // Given to every data connection as its OnReadWait: called while a listing or a retrieve waits
    // for the server to send; what it throws ends the transfer.
    TNotifyEvent OnDataReadWait;

    // ---- TLS (read by the next Connect)
    TIdTLSMode TLSMode() const { return tlsMode_; }
    void SetTLSMode(TIdTLSMode value) { tlsMode_ = value; }
    // Which certificates are trusted: the system's authorities, the CA file, or exactly the pinned
    // one. Its TrustedOnce counts for the next Connect only and is cleared by it.
    const TIdTLSTrust& TLSTrust() const { return tlsTrust_; }
    void SetTLSTrust(const TIdTLSTrust& value) { tlsTrust_ = value; }
    // The operator's "only this time": the next Connect also trusts the certificate with this
    // SHA-256 fingerprint (as EIdTLSCertificateError::Certificate().Fingerprint gives it).
    void TrustCertificateOnce(const std::string& fingerprint) { tlsTrust_.TrustedOnce = fingerprint; }
    // The command connection runs TLS, and so does every data connection (PROT P).
    bool TLSActive() const;
    std::string TLSVersion() const;  // "TLSv1.3"; empty without TLS
    std::string TLSCipher() const;

    const TIdRFCReply& LoginReply() const { return loginReply_; }
    const std::string& ServerSystem() const { return serverSystem_; }
    const TStringList& RawListing() const { return rawListing_; }
    // The data connection of the transfer under way, none between transfers.
    TIdTCPConnection* DataConnection() const { return dataConnection_; }
    bool ResumeProbed() const { return resumeProbed_; }
    bool ResumeSupported() const { return resumeSupported_; }

    // ---- Session
    // Connects (OnConnected fires as the TCP connection opens), reads the 220 greeting into
    // Greeting, with TLS sends AUTH TLS and runs the handshake ("TLS session established: VERSION,
    // CIPHER"), and with autoLogin logs in, sends TYPE and SYST and reports "Connection
    // established". Any failure disconnects and propagates; with TLS also EIdTLSError,
    // EIdTLSCertificateError (nothing sent after the handshake) and EIdTLSNotOffered (required
    // mode: no USER sent).
    void Connect(bool autoLogin, int32_t timeLimit = TimeLimitDefault);
    // The TCP client's connect, for an FTP client, is the full connect with login.
    void Connect(int32_t timeLimit) override { Connect(true, timeLimit); }
    // USER/PASS (and the proxy variants); keeps the last reply in LoginReply. Under TLS then
    // PBSZ 0 and PROT P, allowed 200 each.
    void Login();
    // Under TLS first close_notify on the command connection, then the connection's disconnect.
    void Disconnect() override;
    // TYPE A or TYPE I, allowed 200.
    void ApplyTransferType();
    // Any command; returns the reply code without judging it.
    int16_t SendRawCommand(const std::string& command);
    // FEAT: the server's feature lines (see FtpFeatures.h); none for any reply but a multi-line
    // 211, since a server without FEAT refuses it. A 421 throws EIdProtocolReplyError: the server
    // is closing the connection.
    std::vector<std::string> RequestFeatures();
    // As the connection's, but after an aborted transfer whose second reply had not come, a 225 or
    // 226 read first is that late reply: it is passed over and the next reply is this answer.
    int16_t ReadReply(const TIdReplyCodes& allowed) override;
    // ABOR (no reply read), then closes the data connection.
    virtual void AbortTransfer();
    virtual void CloseDataConnection();
    virtual void NotifyAfterRetrieve(TStream& stream);

    // ---- Transfers
    // Every transfer: a command holding CR, LF or NUL is refused with EIdException before anything
    // is sent. A final 426 or 450 raises "Transfer aborted" and EIdProtocolReplyError. After any
    // failure the command connection is left in step: a reply still owed is read within a few
    // seconds, or the connection is dropped ("Disconnected.").

    // NLST (or LIST with details); the received lines replace `destination` (when given) and
    // RawListing. A listing beyond TIdFTPListingStream's limits throws EIdReceiveLimitExceeded.
    void ListFolder(TStringList* destination, const std::string& specifier, bool details);
    // MLSD: the folder's entries with their kinds (see FtpMachineListing.h), under the same limits;
    // the received lines also replace RawListing.
    std::vector<TFtpListEntry> ListEntries(const std::string& specifier);
    // STOR (or APPE) of a local file; throws EFOpenError when it cannot be opened.
    void StoreFile(const std::string& sourceFile, const std::string& destination, bool append);
    // STOU when the destination is empty, else APPE or STOR; sends from the stream's position.
    void StoreFromStream(TStream& source, const std::string& destination, bool append);
    // RETR into a local file. An existing file is replaced only with canOverwrite (and no
    // resume), appended to only with resume (and no canOverwrite), otherwise
    // EIdFTPFileAlreadyExists without any traffic. A new file is created exclusively and removed
    // again when the retrieve fails.
    void RetrieveFile(const std::string& remoteName, const std::string& localFile, bool canOverwrite, bool resume);
    // RETR into the stream at its position (REST first with resume, when the server takes it).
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
    class DataConnectionUse;

    void LoginAs(const std::string& user, const std::string& password);
    void ProxyLogin();

    // ---- TLS (IdFTPTLS.cpp)
    // The command connection's TLS handler, none without TLS.
    TIdIOHandlerTLS* CommandTLS() const;
    // Under TLS: a fresh context from the trust settings and a TLS handler for the connect.
    void PrepareTLS();
    // AUTH TLS and the handshake, as the mode says.
    void NegotiateTLS();
    // PBSZ 0, PROT P.
    void ProtectData();
    // The read time limit for waits that know no default: -2 without one.
    int32_t ReadLimit() const;
    // A TLS handler for a data connection when the data is protected, none otherwise.
    std::unique_ptr<TIdIOHandlerTLS> NewDataTLS();
    // The data connection's handshake, after the preliminary reply, resuming the command
    // connection's session; nothing without TLS.
    void SecureData();
    // close_notify after a receive; nothing without TLS.
    void EndData();

    // ---- Transfer frame and steps (IdFTPTransfers.cpp)
    void ReceiveData(const std::string& command, TStream& destination, bool resume);
    void SendData(const std::string& command, TStream& source);
    // "Starting FTP transfer", the data phase, "Transfer complete" (also when the data phase
    // failed), the final reply; after any failure, SettleOwedReply.
    void RunTransfer(const std::string& command, const std::function<void()>& dataPhase);
    void ReceivePassive(const std::string& command, TStream& destination, bool resume);
    void ReceiveActive(const std::string& command, TStream& destination, bool resume);
    void SendPassive(const std::string& command, TStream& source);
    void SendActive(const std::string& command, TStream& source);

    // The command connection's socket; throws EIdNotConnected when there is none.
    const TIdSocketHandle& CommandBinding();
    // PASV, allowed 227. The data port named by the reply; the host it names is returned but never
    // connected to. Port bytes outside 0-255 and port 0 throw EIdException, fields that are not
    // numbers EConvertError.
    void RequestPassiveAddress(std::string& host, int32_t& port);
    void PrepareDataConnection();
    // Connects the data client to the command connection's peer on the port.
    void ConnectData(TIdTCPClient& data, int32_t port);
    // Listens on the command connection's address for its peer only, and announces it with PORT.
    void ListenForData(TIdSimpleServer& data);
    void AnnouncePort(const std::string& address, int32_t port);
    // Waits for the server's data connection within the read time limit (none when it is 0).
    void AcceptData(TIdSimpleServer& data);
    // REST with the stream's position, allowed 350; nothing without resume.
    void RequestRestart(TStream& destination, bool resume);
    // Sends a command of the transfer and reads its reply (see WriteTransferCommand).
    int16_t SendTransferCommand(const std::string& command, const TIdReplyCodes& allowed);
    // Writes a command whose replies the transfer reads; from here a final reply is owed.
    void WriteTransferCommand(const std::string& command);
    // Reads a reply owed to the transfer; once a final (not 1xx) one is read, nothing is owed,
    // also when its code is refused.
    int16_t ReadTransferReply(const TIdReplyCodes& allowed);
    // The preliminary reply of a receive (125, 150, 154); keeps the size it announces, "(N bytes)".
    void ReadReceiveReply();
    // Receives until the server's end, noting whether a protected one ended without close_notify.
    void ReceiveAll(TIdTCPConnection& data, TStream& destination);
    // Sends the stream; an abort that closed the data connection under the send is left to the
    // final reply to report.
    void SendAllowingAbort(TIdTCPConnection& data, TStream& source, bool fromStart);
    // After the last byte: the end of the stream goes out (close_notify under TLS), and the server's
    // own end must show that it took every byte. A reset, a failed TLS end or a server that ended
    // before taking it all throws, whatever the final reply would say.
    void EndSending(TIdTCPConnection& data);
    // 225, 226, 250; a 426 or 450 raises "Transfer aborted" and throws EIdProtocolReplyError with
    // it, after taking care of the second reply that may follow (see the definition).
    void ReadFinalReply();
    // A retrieve whose protected data connection ended without close_notify counts only when its
    // `total` bytes are the size the server announced: in the preliminary reply, else by SIZE
    // (always by SIZE when resumed). Throws EIdTLSDataCutOff otherwise.
    void CheckRetrievedWhole(const std::string& remoteName, int64_t total, bool resumed);
    // After a failure: reads a reply still owed (past any 1xx) within a bounded time, or drops
    // the command connection. Never throws.
    void SettleOwedReply();

    bool passive_ = false;
    TIdFTPTransferType transferType_ = ftBinary;
    bool resumeSupported_ = false;
    TStringList rawListing_;
    TIdRFCReply loginReply_;
    bool resumeProbed_ = false;
    std::string serverSystem_;
    TIdTCPConnection* dataConnection_ = nullptr;
    bool replyOwed_ = false;  // a transfer's command was written and its final reply not yet read
    bool lateReplyPossible_ = false;  // an aborted transfer's second reply may still come
    TIdFtpProxySettings proxySettings_;
    TIdTLSMode tlsMode_ = tmOff;
    TIdTLSTrust tlsTrust_;
    std::unique_ptr<TIdTLSContext> tlsContext_;
    std::string tlsPeerName_;             // the host name or address the certificate must name
    bool dataProtected_ = false;          // PROT P was accepted
    TIdIOHandlerTLS* dataTLS_ = nullptr;  // the data connection's, during a protected transfer
    std::optional<int64_t> announcedSize_;  // by the last receive's preliminary reply
    bool dataCut_ = false;  // the last receive's protected data connection ended without close_notify
};
