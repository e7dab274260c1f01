#pragma once

// Every failure of the program is one of these exceptions. Each carries its exact text, kept for support;
// what the operator reads is worded in Portuguese from the class and the numbers it carries.

#include "common/IdCertificateInfo.h"

#include <cstdint>
#include <exception>
#include <string>

// Root of every failure; what the window's error report shows is Message().
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }
    // The class name shown by command-line tools ("error: CLASS: MESSAGE").
    virtual const char* ClassName() const { return "Exception"; }

private:
    std::string message_;
};

#define REMESSOR_EXCEPTION(Name, Base)                                    \
    class Name : public Base {                                            \
    public:                                                               \
        using Base::Base;                                                 \
        const char* ClassName() const override { return #Name; }          \
    };

#define REMESSOR_FIXED_EXCEPTION(Name, Base, Text)                        \
    class Name : public Base {                                            \
    public:                                                               \
        Name() : Base(Text) {}                                            \
        const char* ClassName() const override { return #Name; }          \
    };

// A local file or folder could not be used. FileName() names it and ErrorNumber() is the system's
// errno; either is empty or 0 when the thrower had none (a stream that moved fewer bytes).
class EFileError : public Exception {
public:
    explicit EFileError(std::string message, std::string fileName = {}, int errorNumber = 0)
        : Exception(std::move(message)), fileName_(std::move(fileName)), errorNumber_(errorNumber) {}
    const std::string& FileName() const { return fileName_; }
    int ErrorNumber() const { return errorNumber_; }
    const char* ClassName() const override { return "EFileError"; }

private:
    std::string fileName_;
    int errorNumber_;
};

// Failures of the runtime library itself: number conversion, files, list indices.
REMESSOR_EXCEPTION(EConvertError, Exception)
REMESSOR_EXCEPTION(EFCreateError, EFileError)
REMESSOR_EXCEPTION(EFOpenError, EFileError)
REMESSOR_EXCEPTION(EFOpenFolderError, EFileError)
REMESSOR_EXCEPTION(EWriteError, EFileError)
REMESSOR_EXCEPTION(EReadError, EFileError)
// A symbolic link of the delivery folder leads out of it: the file is not sent, and that is no failure.
REMESSOR_EXCEPTION(ELinkOutsideFolder, EFOpenError)
REMESSOR_EXCEPTION(EStringListError, Exception)
// The settings file: a write that failed names the file; a read that failed says it in Portuguese.
REMESSOR_EXCEPTION(EIniFileError, EFileError)

// The protocol stack's family.
REMESSOR_EXCEPTION(EIdException, Exception)
REMESSOR_EXCEPTION(EIdSilentException, EIdException)
REMESSOR_FIXED_EXCEPTION(EIdConnClosedGracefully, EIdSilentException, "Connection Closed Gracefully.")
REMESSOR_FIXED_EXCEPTION(EIdAlreadyConnected, EIdException, "Already connected.")
REMESSOR_FIXED_EXCEPTION(EIdReadTimeout, EIdException, "Read Timeout")
REMESSOR_FIXED_EXCEPTION(EIdWriteTimeout, EIdException, "Write Timeout")
REMESSOR_FIXED_EXCEPTION(EIdReadLnMaxLineLengthExceeded, EIdException, "Max line length exceeded.")
// A reply or listing kept growing past what any real server sends: it is given up.
REMESSOR_FIXED_EXCEPTION(EIdReceiveLimitExceeded, EIdException, "Server reply or listing too large.")
REMESSOR_EXCEPTION(EIdTCPConnectionError, EIdException)
REMESSOR_FIXED_EXCEPTION(EIdNotConnected, EIdTCPConnectionError, "Not Connected")
REMESSOR_FIXED_EXCEPTION(EIdNotEnoughDataInBuffer, EIdException, "Not enough data in buffer.")
REMESSOR_FIXED_EXCEPTION(EIdNoDataToRead, EIdException, "No data to read.")
REMESSOR_EXCEPTION(EIdFileNotFound, EIdException)
REMESSOR_FIXED_EXCEPTION(EIdClosedSocket, EIdException, "Disconnected.")
REMESSOR_FIXED_EXCEPTION(EIdConnectTimeout, EIdException, "Connect timed out.")
REMESSOR_FIXED_EXCEPTION(EIdAcceptTimeout, EIdException, "Accept timed out.")
REMESSOR_FIXED_EXCEPTION(EIdFTPFileAlreadyExists, EIdException, "Destination file already exists.")
REMESSOR_FIXED_EXCEPTION(EIdInvalidSocket, EIdException, "Cannot allocate socket.")
REMESSOR_EXCEPTION(EIdStackError, EIdException)
REMESSOR_FIXED_EXCEPTION(EIdStackInitializationFailed, EIdStackError, "Winsock Initialization Error.")
REMESSOR_FIXED_EXCEPTION(EIdStackSetSizeExceeded, EIdStackError, "Set Size Exceeded.")
REMESSOR_EXCEPTION(EIdInvalidServiceName, EIdException)
REMESSOR_EXCEPTION(EIdSocketHandleError, EIdException)
REMESSOR_FIXED_EXCEPTION(EIdCouldNotBindSocket, EIdSocketHandleError,
                         "Could not bind socket. Address and port are already in use.")
REMESSOR_EXCEPTION(EIdInvalidPortRange, EIdSocketHandleError)
REMESSOR_EXCEPTION(EIdCanNotBindPortInRange, EIdSocketHandleError)
// TLS: a handshake or record layer failure, or a fingerprint that is not one.
REMESSOR_EXCEPTION(EIdTLSError, EIdException)
// A protected download whose data connection ended without close_notify, with fewer or more bytes
// than the server announced, or with no size announced: anyone on the path may have cut it.
REMESSOR_EXCEPTION(EIdTLSDataCutOff, EIdTLSError)
// A command line holds CR, LF or NUL: refused before anything is sent.
REMESSOR_FIXED_EXCEPTION(EIdCommandHasLineBreak, EIdException, "Command contains a line break or a NUL character.")
// A reply the client cannot use: a passive port out of range, a size that is no number.
REMESSOR_EXCEPTION(EIdInvalidReply, EIdException)

// The delivery journal could not be opened, read or written. ErrorNumber() is the system's errno
// when a system call failed, 0 when the database did.
class EDeliveryJournalError : public EIdException {
public:
    explicit EDeliveryJournalError(std::string message, int errorNumber = 0)
        : EIdException(std::move(message)), errorNumber_(errorNumber) {}
    int ErrorNumber() const { return errorNumber_; }
    const char* ClassName() const override { return "EDeliveryJournalError"; }

private:
    int errorNumber_;
};
// SSH: the key exchange, the channel or the SFTP conversation failed, or the server broke the protocol.
REMESSOR_EXCEPTION(ESshError, EIdException)
// SSH: the server accepted none of the ways to log in that were tried.
REMESSOR_EXCEPTION(ESshAuthenticationError, ESshError)
// SFTP: an upload given up because its abandon check said so.
REMESSOR_FIXED_EXCEPTION(ESftpUploadAbandoned, ESshError, "Upload abandoned.")
// SFTP: a download given up because its abandon check said so.
REMESSOR_FIXED_EXCEPTION(ESftpDownloadAbandoned, ESshError, "Download abandoned.")
// SQLite found the journal's file damaged, or no database at all.
REMESSOR_EXCEPTION(EDeliveryJournalDamaged, EDeliveryJournalError)

// A socket call failed; ErrorNumber is the Windows Sockets number of the error table.
class EIdSocketError : public EIdException {
public:
    EIdSocketError(int32_t errorNumber, std::string message)
        : EIdException(std::move(message)), errorNumber_(errorNumber) {}
    int32_t ErrorNumber() const { return errorNumber_; }
    const char* ClassName() const override { return "EIdSocketError"; }

private:
    int32_t errorNumber_;
};

// A connect with a time limit failed inside its thread. The message is the failure's text;
// ErrorNumber() is its Windows Sockets number, 0 when it was no socket error.
class EIdConnectException : public EIdException {
public:
    explicit EIdConnectException(std::string message, int32_t errorNumber = 0)
        : EIdException(std::move(message)), errorNumber_(errorNumber) {}
    int32_t ErrorNumber() const { return errorNumber_; }
    const char* ClassName() const override { return "EIdConnectException"; }

private:
    int32_t errorNumber_;
};

// The socket layer could not be reached at all. The message is Title, then ": " and the
// system's text when SystemErrorNumber is not 0.
class EIdWS2StubError : public EIdException {
public:
    EIdWS2StubError(std::string title, uint32_t systemErrorNumber, std::string systemErrorText);
    const std::string& Title() const { return title_; }
    uint32_t SystemErrorNumber() const { return systemErrorNumber_; }
    const std::string& SystemErrorText() const { return systemErrorText_; }
    const char* ClassName() const override { return "EIdWS2StubError"; }

private:
    std::string title_;
    uint32_t systemErrorNumber_;
    std::string systemErrorText_;
};

// A server's reply whose code the caller did not allow; the message is the reply's text lines.
class EIdProtocolReplyError : public EIdException {
public:
    EIdProtocolReplyError(int32_t replyCode, std::string message)
        : EIdException(std::move(message)), replyCode_(replyCode) {}
    int32_t ReplyCode() const { return replyCode_; }
    const char* ClassName() const override { return "EIdProtocolReplyError"; }

private:
    int32_t replyCode_;
};

// The server's certificate is not trusted; the connection was closed before anything else was
// sent. Certificate() holds what a window shows to let the operator decide.
class EIdTLSCertificateError : public EIdTLSError {
public:
    explicit EIdTLSCertificateError(TIdCertificateInfo certificate);
    const TIdCertificateInfo& Certificate() const { return certificate_; }
    const char* ClassName() const override { return "EIdTLSCertificateError"; }

private:
    TIdCertificateInfo certificate_;
};

// TLS was required and the server answered AUTH TLS with ReplyCode instead of 234; nothing else
// was sent, the password least of all.
class EIdTLSNotOffered : public EIdProtocolReplyError {
public:
    EIdTLSNotOffered(int32_t replyCode, const std::string& replyText);
    const char* ClassName() const override { return "EIdTLSNotOffered"; }
};

// SFTP: the server answered a request with a status other than success; StatusCode is the
// protocol's number (2 no such file, 3 permission denied, 4 failure, 8 unsupported, ...).
class ESftpStatusError : public ESshError {
public:
    ESftpStatusError(uint32_t statusCode, std::string message) : ESshError(std::move(message)), statusCode_(statusCode) {}
    uint32_t StatusCode() const { return statusCode_; }
    const char* ClassName() const override { return "ESftpStatusError"; }

private:
    uint32_t statusCode_;
};

// SSH: the server's host key is not trusted; the connection ended before authentication, so no
// password or key was offered. Fingerprint is "SHA256:..." as ssh-keygen -l prints it; Changed
// tells a key other than the one known (or pinned) for the server from a key never seen; KeyType
// is the key's algorithm as SSH names it ("ssh-ed25519"), empty when not known.
class ESshHostKeyError : public ESshError {
public:
    ESshHostKeyError(std::string fingerprint, bool changed, std::string keyType = {});
    const std::string& Fingerprint() const { return fingerprint_; }
    bool Changed() const { return changed_; }
    const std::string& KeyType() const { return keyType_; }
    const char* ClassName() const override { return "ESshHostKeyError"; }

private:
    std::string fingerprint_;
    bool changed_;
    std::string keyType_;
};

#undef REMESSOR_EXCEPTION
#undef REMESSOR_FIXED_EXCEPTION
