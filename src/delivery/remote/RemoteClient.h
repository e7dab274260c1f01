#pragma once

// What the delivery needs of a server, whatever the protocol speaks with it: the session (connect
// with the login, the still-there check, what the server said and what protects the line), the
// folders, and the files. One implementation per protocol holds what is that protocol's own
// (FtpRemote.h, SftpRemote.h); the delivery rules, the session and the programs above see only this.
//
// Every operation blocks the thread that calls it, and one operation at a time runs on an object
// (the caller's rule); the events come on that thread. Failures are exceptions of the EIdException
// family, each as the protocol's client throws it; Kind() tells a refusal of one request from a
// session the server ended.
//
//     TFtpRemote remote(std::make_unique<TIdFTP>());      // set up by SetUpFtpClient
//     remote.Connect();
//     remote.ChangeFolder("/notas");
//     TFileStream file("1234-nfe.xml", TFileStream::fmOpenRead);
//     remote.Upload(file, ".1234-nfe.xml.part", stopAsked);
//     remote.RenameOver(".1234-nfe.xml.part", "1234-nfe.xml");

#include "common/IdException.h"
#include "common/Streams.h"
#include "delivery/remote/RemoteEntry.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Whom the client logs in as, and where.
struct TRemoteAccount {
    std::string host;
    int32_t port = 0;
    std::string user;
    std::string password;  // masked in whatever shows a server's words: a server may echo it
    // The protocol's name where it is not FTP ("sftp"); empty for FTP, the first protocol, whose
    // journal rows name the server alone.
    std::string scheme;
};

// The client's events; an empty one is not raised.
struct TRemoteEvents {
    std::function<void()> connected;  // the connection opened, before the login
    std::function<void(const std::string& text)> status;  // what the client is doing, in its own words
    std::function<void(int64_t count)> work;  // bytes moved so far by the transfer under way
};

// What a failure of the client means for the session.
enum class TRemoteFailure {
    Refused,       // the server refused this one request; the session goes on
    SessionEnded,  // the server ended the session: nothing more will pass on this connection
    Other,         // anything else: the connection, the local side, the client itself
};

// Upload's end when its abandon check said so: the program is ending, unless the caller says why.
class ERemoteUploadAbandoned : public EIdException {
public:
    ERemoteUploadAbandoned() : EIdException("Envio interrompido: o programa está encerrando.") {}
    explicit ERemoteUploadAbandoned(const std::string& why) : EIdException(why) {}
    const char* ClassName() const override { return "ERemoteUploadAbandoned"; }
};

// Download's end when its abandon check said so; the partial local file is gone.
class ERemoteDownloadAbandoned : public EIdException {
public:
    ERemoteDownloadAbandoned() : EIdException("Download cancelado pelo operador.") {}
    const char* ClassName() const override { return "ERemoteDownloadAbandoned"; }
};

class TRemoteClient {
public:
    virtual ~TRemoteClient() = default;

    virtual TRemoteAccount Account() const = 0;
    // Replaces every event of the client.
    virtual void SetEvents(const TRemoteEvents& events) = 0;

    // ---- Session
    // Connects and logs in; any failure leaves the client disconnected and propagates, a server
    // whose identity is not trusted with EIdTLSCertificateError (or the protocol's like of it)
    // before the password went out.
    virtual void Connect() = 0;
    // Ends the session and closes the connection.
    virtual void Disconnect() = 0;
    virtual bool IsConnected() = 0;
    // One cheap round trip (FTP's NOOP): false, never a throw, when the server did not answer it as
    // a live session does.
    virtual bool StillThere() = 0;
    // The server's welcome, one text line each, as it sent them.
    virtual std::vector<std::string> Greeting() = 0;
    // What protects the connection on one line ("TLS 1.3, TLS_AES_256_GCM_SHA384"); empty when
    // nothing does.
    virtual std::string Protection() = 0;
    virtual TRemoteFailure Kind(const std::exception& failure) const = 0;

    // ---- Folders
    virtual void ChangeFolder(const std::string& path) = 0;
    virtual void ChangeFolderUp() = 0;
    // The current folder as the server names it; empty when the server does not say.
    virtual std::string CurrentFolder() = 0;
    // The entries of the current folder from one listing, never a request per entry: their names
    // exactly as the server sent them, each marked as a folder where the server said so.
    virtual std::vector<TRemoteEntry> ListEntries() = 0;
    virtual void MakeFolder(const std::string& name) = 0;
    virtual void RemoveFolder(const std::string& name) = 0;

    // ---- Files
    virtual void DeleteFile(const std::string& name) = 0;
    // Renames `from` to `to`, replacing a file of that name.
    virtual void RenameOver(const std::string& from, const std::string& to) = 0;
    // The file's size; none when the server does not tell sizes.
    virtual std::optional<int64_t> Size(const std::string& name) = 0;
    // Sends the stream from its position to its end under `name`, replacing a file of that name, and
    // returns once the server confirmed it whole. `abandon` (when given) is asked after every block
    // read and about every quarter second while the server takes no bytes: true gives the upload up,
    // telling the server that what it holds is no whole file, and throws ERemoteUploadAbandoned.
    // After a failure the server may keep a part under `name`.
    virtual void Upload(TStream& source, const std::string& name, const std::function<bool()>& abandon) = 0;
    // Into a new local file, never over one that exists (EIdFTPFileAlreadyExists, before anything is
    // asked of the server); a failed download leaves no file. `abandon` (when given) is asked after
    // every block received and about every quarter second while the server sends nothing: true
    // gives the download up, leaving the session in step, and throws ERemoteDownloadAbandoned.
    virtual void Download(const std::string& name, const std::string& localFile,
                          const std::function<bool()>& abandon) = 0;
};
