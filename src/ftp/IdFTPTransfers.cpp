// Data transfers: listing, store and retrieve over a data connection of their own.

#include "ftp/IdFTP.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "connection/IdSimpleServer.h"
#include "socket/IdIOHandlerSocket.h"

#include <cstdio>
#include <memory>

namespace {

// After a 426 or 450 a server may or may not send a second reply; it gets this long.
constexpr int32_t kSecondReplyWait = 500;

}  // namespace

// ---- Passive address

void TIdFTP::RequestPassiveAddress(std::string& host, int32_t& port)
{
    SendCommand("PASV", TIdReplyCodes {227});
    std::string text = LastReply().Text().Empty() ? std::string() : TrimControl(LastReply().Text()[0]);
    const size_t open = text.find('(');
    const size_t close = text.find(')');
    if (open != std::string::npos && close != std::string::npos) {
        text = close > open ? text.substr(open + 1, close - open - 1) : std::string();
    } else {
        const size_t blank = text.rfind(' ');
        if (blank != std::string::npos)
            text = text.substr(blank + 1);
    }
    host.clear();
    for (int i = 0; i < 4; ++i)
        host += (i ? "." : "") + TakeUntil(text, ",");
    const int32_t high = StrToInt(TakeUntil(text, ","));
    const int32_t low = StrToInt(TakeUntil(text, ","));
    // In 64 bits: a huge high byte must not wrap round to a port in range.
    const int64_t wide = static_cast<int64_t>(high) * 256 + low;
    if (wide < 1 || wide > 65535)
        throw EIdException(Format(RSText::InvalidPassivePort, static_cast<long long>(wide)));
    port = static_cast<int32_t>(wide);
}

void TIdFTP::PrepareDataConnection()
{
    dataConnection_->SetSendBufferSize(SendBufferSize());
    dataConnection_->SetRecvBufferSize(RecvBufferSize());
    dataConnection_->OnWork = OnWork;
    dataConnection_->OnWorkBegin = OnWorkBegin;
    dataConnection_->OnWorkEnd = OnWorkEnd;
    // A server that stalls a transfer fails it within the same limit as a silent reply.
    dataConnection_->SetReadTimeout(ReadTimeout());
}

// ---- The two directions

void TIdFTP::ReceiveData(const std::string& command, TStream& destination, bool resume)
{
    ReportStatus(ftpTransfer, RSText::FTPStartingTransfer);
    WithCleanup(
        [&] {
            if (passive_)
                ReceivePassive(command, destination, resume);
            else
                ReceiveActive(command, destination, resume);
        },
        [&] { ReportStatus(ftpReady, RSText::FTPTransferComplete); });
    ReadFinalReply();
}

void TIdFTP::SendData(const std::string& command, TStream& source)
{
    ReportStatus(ftpTransfer, RSText::FTPStartingTransfer);
    WithCleanup(
        [&] {
            if (passive_)
                SendPassive(command, source);
            else
                SendActive(command, source);
        },
        [&] { ReportStatus(ftpReady, RSText::FTPTransferComplete); });
    ReadFinalReply();
}

void TIdFTP::WithDataConnection(TIdTCPConnection& data, const std::function<void()>& body)
{
    dataConnection_ = &data;
    WithCleanup(
        [&] {
            PrepareDataConnection();
            body();
        },
        [&] { dataConnection_ = nullptr; });
}

void TIdFTP::ConnectPassive(TIdTCPClient& data, int32_t port)
{
    // Only the command connection's peer gets a data connection: a reply cannot point the
    // client at another machine.
    data.SetHost(SocketHandler()->SocketBinding()->RemoteIP());
    data.SetPort(port);
    data.Connect(TimeLimitDefault);
}

void TIdFTP::ReceivePassive(const std::string& command, TStream& destination, bool resume)
{
    std::string ignoredHost;
    int32_t port = 0;
    RequestPassiveAddress(ignoredHost, port);
    TIdTCPClient data;
    WithDataConnection(data, [&] {
        ConnectPassive(data, port);
        WithCleanup(
            [&] {
                if (resume)
                    SendCommand("REST " + std::to_string(destination.Position()), TIdReplyCodes {350});
                WriteLine(command);
                ReadReply({125, 150, 154});
                data.ReceiveToStream(destination, -1, true);
            },
            [&] { data.Disconnect(); });
    });
}

void TIdFTP::SendPassive(const std::string& command, TStream& source)
{
    std::string ignoredHost;
    int32_t port = 0;
    RequestPassiveAddress(ignoredHost, port);
    WriteLine(command);
    TIdTCPClient data;
    WithDataConnection(data, [&] {
        ConnectPassive(data, port);
        WithCleanup(
            [&] {
                ReadReply({110, 125, 150});
                SendAllowingAbort(data, source, false);
            },
            [&] { data.Disconnect(); });
    });
}

void TIdFTP::SendAllowingAbort(TIdTCPConnection& data, TStream& source, bool fromStart)
{
    try {
        data.SendFromStream(source, fromStart, false, 0);
    } catch (const EIdSocketError& failure) {
        // The data socket was closed under the send (an abort): the final reply tells.
        if (failure.ErrorNumber() != Id_WSAENOTSOCK)
            throw;
    } catch (const EIdConnClosedGracefully&) {
        // The same abort seen by the connection: AbortTransfer dropped the link.
    }
}

void TIdFTP::AnnouncePort(const std::string& address, int32_t port)
{
    std::string commas = address;
    for (char& c : commas)
        if (c == '.')
            c = ',';
    SendCommand(Format("PORT %s,%d,%d", commas, port / 256, port % 256), TIdReplyCodes {200});
}

void TIdFTP::ListenActive(TIdSimpleServer& data)
{
    data.BeginListen(SocketHandler()->SocketBinding()->IP());
    AnnouncePort(data.Binding().IP(), data.Binding().Port());
}

void TIdFTP::ReceiveActive(const std::string& command, TStream& destination, bool resume)
{
    TIdSimpleServer data;
    WithDataConnection(data, [&] {
        ListenActive(data);
        if (resume)
            SendCommand("REST " + std::to_string(destination.Position()), TIdReplyCodes {350});
        WriteLine(command);
        ReadReply({125, 150, 154});
        data.Listen(ReadTimeout() > 0 ? ReadTimeout() : TimeLimitInfinite);
        WithCleanup([&] { data.ReceiveToStream(destination, -1, true); }, [&] { data.Disconnect(); });
    });
}

void TIdFTP::SendActive(const std::string& command, TStream& source)
{
    TIdSimpleServer data;
    WithDataConnection(data, [&] {
        ListenActive(data);
        WriteLine(command);
        ReadReply({125, 150});
        data.Listen(ReadTimeout() > 0 ? ReadTimeout() : TimeLimitInfinite);
        WithCleanup([&] { SendAllowingAbort(data, source, true); }, [&] { data.Disconnect(); });
    });
}

void TIdFTP::ReadFinalReply()
{
    const int16_t code = ReadReply({225, 226, 250, 426, 450});
    if (code != 426 && code != 450)
        return;
    // The server gave the transfer up: that is a failure, never a file counted as delivered.
    TIdRFCReply aborted;
    aborted.CopyReplyFrom(LastReply());
    const bool secondReply = FindInMemory("\n", PendingInput().UnreadStart(), PendingInput().Size()) > 0 ||
                             FillInput(false, kSecondReplyWait, false) > 0;
    if (secondReply)
        CollectReply();
    LastReply().CopyReplyFrom(aborted);
    ReportStatus(ftpAborted, RSText::FTPTransferAborted);
    throw EIdProtocolReplyError(aborted.NumericCode(), aborted.ErrorMessage());
}

// ---- Operations

void TIdFTP::ListFolder(TStringList* destination, const std::string& specifier, bool details)
{
    TStringStream text;
    ReceiveData(TrimControl((details ? "LIST " : "NLST ") + specifier), text, false);
    const std::string received = text.DataString();
    if (destination)
        destination->SetText(received);
    rawListing_.SetText(received);
}

void TIdFTP::StoreFile(const std::string& sourceFile, const std::string& destination, bool append)
{
    TFileStream source(sourceFile, TFileStream::fmOpenRead);
    StoreFromStream(source, destination, append);
}

void TIdFTP::StoreFromStream(TStream& source, const std::string& destination, bool append)
{
    if (destination.empty())
        SendData("STOU ", source);
    else
        SendData((append ? "APPE " : "STOR ") + destination, source);
}

void TIdFTP::RetrieveFile(const std::string& remoteName, const std::string& localFile, bool canOverwrite,
                          bool resume)
{
    std::unique_ptr<TFileStream> file;
    bool created = false;
    bool effectiveResume = resume;
    if (FileExists(localFile)) {
        effectiveResume = resume && ProbeResume();
        if (canOverwrite && !effectiveResume) {
            file = std::make_unique<TFileStream>(localFile, TFileStream::fmCreate);
        } else if (!canOverwrite && effectiveResume) {
            file = std::make_unique<TFileStream>(localFile, TFileStream::fmOpenWrite);
            file->Seek(0, TSeekOrigin::soEnd);
        } else {
            throw EIdFTPFileAlreadyExists();
        }
    } else {
        // Exclusive: a file that appeared meanwhile is never overwritten.
        file = std::make_unique<TFileStream>(localFile, TFileStream::fmCreateExclusive);
        created = true;
    }
    try {
        RetrieveToStream(remoteName, *file, effectiveResume);
    } catch (...) {
        file.reset();
        // A failed retrieve leaves no half file behind; a file that was there before stays.
        if (created)
            std::remove(localFile.c_str());
        throw;
    }
}

void TIdFTP::RetrieveToStream(const std::string& remoteName, TStream& destination, bool resume)
{
    const bool effectiveResume = resume && ProbeResume();
    ReceiveData("RETR " + remoteName, destination, effectiveResume);
    NotifyAfterRetrieve(destination);
}

bool TIdFTP::ProbeResume()
{
    if (resumeProbed_)
        return resumeSupported_;
    resumeProbed_ = true;
    resumeSupported_ = SendRawCommand("REST 1") == 350;
    SendRawCommand("REST 0");
    return resumeSupported_;
}
