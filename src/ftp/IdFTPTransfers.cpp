// Data transfers: listing, store and retrieve over a data connection of their own.
//
// Each transfer runs its steps top to bottom in the order the protocol takes them. The order of
// command and data connection differs by direction, as servers expect it: a retrieve or listing
// has its data connection open before it sends its command, because some servers answer that
// command only once the data connection is there; a store sends its command first, because some
// servers accept a data connection only for a command they already know. In every transfer the
// data connection is complete right after the preliminary (1xx) reply, or the accept that
// follows it in active mode; only then do bytes move.

#include "ftp/IdFTP.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "connection/IdSimpleServer.h"
#include "ftp/IdFTPListingStream.h"
#include "socket/IdIOHandlerSocket.h"
#include "socket/IdIOHandlerTLS.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// After a 426 or 450 a server may or may not send a second reply; one that starts within this
// wait must be whole within it.
constexpr int32_t kSecondReplyWait = 500;
// A reply still owed after a failed transfer gets this long, whatever the read time limit: enough
// for a server to notice a broken data connection and answer.
constexpr int32_t kOwedReplyWait = 5000;

bool IsPreliminary(int32_t code)
{
    return code >= 100 && code <= 199;
}

int32_t MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int32_t>(std::max<int64_t>(0, left));
}

// Whether received bytes are pending or arrive within the time; a failed connection has none.
bool BytesWithin(TIdTCPConnection& connection, int32_t milliseconds)
{
    try {
        return connection.PendingInput().Size() > 0 || connection.FillInput(false, milliseconds, false) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// One reply read whole within the time; false when it was not, the connection having failed included.
bool CollectWithin(TIdTCPConnection& connection, int32_t milliseconds)
{
    try {
        return connection.CollectReplyWithin(milliseconds);
    } catch (const std::exception&) {
        return false;
    }
}

// Drops a command connection whose replies can no longer be matched to its commands. The
// failure that led here is what the caller must see, not one of the status handler.
void DropOutOfStep(TIdTCPConnection& connection)
{
    try {
        connection.LoseLink();
    } catch (const std::exception&) {
    }
}

// One port byte of a 227 reply: a number (EConvertError otherwise) from 0 to 255.
int32_t PortByte(const std::string& field)
{
    const int32_t value = StrToInt(field);
    if (value < 0 || value > 255)
        throw EIdInvalidReply(Format(RSText::InvalidPassivePortByte, value));
    return value;
}

// The size a preliminary reply announces as "(N bytes)", as vsftpd and ProFTPD write it.
std::optional<int64_t> AnnouncedSize(const TIdRFCReply& reply)
{
    const std::string closing = " bytes)";
    for (const std::string& line : reply.Text()) {
        const size_t close = line.rfind(closing);
        const size_t open = close == std::string::npos ? close : line.rfind('(', close);
        if (open == std::string::npos)
            continue;
        const std::string digits = line.substr(open + 1, close - open - 1);
        // Up to 18 digits: any size a file can have, never an overflow.
        if (!digits.empty() && digits.size() <= 18 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::stoll(digits);
    }
    return std::nullopt;
}

}  // namespace

// Names the data connection in DataConnection, configured from the client, while the guard lives;
// at its end the data connection is closed, also on failure. Under PROT P it holds the data
// connection's TLS handler too.
class TIdFTP::DataConnectionUse {
public:
    DataConnectionUse(TIdFTP& ftp, TIdTCPConnection& data) : ftp_(ftp), data_(data), tls_(ftp.NewDataTLS())
    {
        ftp_.dataConnection_ = &data_;
        if (tls_)
            data_.SetIOHandler(tls_.get());
        ftp_.dataTLS_ = tls_.get();
        ftp_.PrepareDataConnection();
    }
    ~DataConnectionUse()
    {
        try {
            data_.Disconnect();
        } catch (const std::exception&) {
            // Closing cannot be undone; the transfer's own outcome is what counts.
        }
        if (tls_)
            data_.SetIOHandler(nullptr);
        ftp_.dataTLS_ = nullptr;
        ftp_.dataConnection_ = nullptr;
    }
    DataConnectionUse(const DataConnectionUse&) = delete;
    DataConnectionUse& operator=(const DataConnectionUse&) = delete;

private:
    TIdFTP& ftp_;
    TIdTCPConnection& data_;
    std::unique_ptr<TIdIOHandlerTLS> tls_;
};

// ---- The frame of every transfer

void TIdFTP::ReceiveData(const std::string& command, TStream& destination, bool resume)
{
    announcedSize_.reset();
    dataCut_ = false;
    RunTransfer(command, [&] {
        if (passive_)
            ReceivePassive(command, destination, resume);
        else
            ReceiveActive(command, destination, resume);
    });
}

void TIdFTP::SendData(const std::string& command, TStream& source)
{
    RunTransfer(command, [&] {
        if (passive_)
            SendPassive(command, source);
        else
            SendActive(command, source);
    });
}

void TIdFTP::RunTransfer(const std::string& command, const std::function<void()>& dataPhase)
{
    CheckLine(command);
    replyOwed_ = false;
    ReportStatus(ftpTransfer, RSText::FTPStartingTransfer);
    try {
        WithCleanup(dataPhase, [this] { ReportStatus(ftpReady, RSText::FTPTransferComplete); });
        ReadFinalReply();
    } catch (...) {
        SettleOwedReply();
        throw;
    }
}

// ---- The four transfers

void TIdFTP::ReceivePassive(const std::string& command, TStream& destination, bool resume)
{
    std::string ignoredHost;
    int32_t port = 0;
    RequestPassiveAddress(ignoredHost, port);
    TIdTCPClient data;
    DataConnectionUse use(*this, data);
    ConnectData(data, port);
    RequestRestart(destination, resume);
    WriteTransferCommand(command);
    ReadReceiveReply();
    SecureData();
    ReceiveAll(data, destination);
    EndData();
}

void TIdFTP::ReceiveActive(const std::string& command, TStream& destination, bool resume)
{
    TIdSimpleServer data;
    DataConnectionUse use(*this, data);
    ListenForData(data);
    RequestRestart(destination, resume);
    WriteTransferCommand(command);
    ReadReceiveReply();
    AcceptData(data);
    SecureData();
    ReceiveAll(data, destination);
    EndData();
}

void TIdFTP::SendPassive(const std::string& command, TStream& source)
{
    std::string ignoredHost;
    int32_t port = 0;
    RequestPassiveAddress(ignoredHost, port);
    TIdTCPClient data;
    DataConnectionUse use(*this, data);
    WriteTransferCommand(command);
    ConnectData(data, port);
    ReadTransferReply({110, 125, 150});
    SecureData();
    SendAllowingAbort(data, source, false);
    EndSending(data);
}

void TIdFTP::SendActive(const std::string& command, TStream& source)
{
    TIdSimpleServer data;
    DataConnectionUse use(*this, data);
    ListenForData(data);
    WriteTransferCommand(command);
    ReadTransferReply({125, 150});
    AcceptData(data);
    SecureData();
    SendAllowingAbort(data, source, true);
    EndSending(data);
}

// ---- Steps

const TIdSocketHandle& TIdFTP::CommandBinding()
{
    if (!IsConnected() || !SocketHandler() || !SocketHandler()->SocketBinding())
        throw EIdNotConnected();
    return *SocketHandler()->SocketBinding();
}

void TIdFTP::RequestPassiveAddress(std::string& host, int32_t& port)
{
    SendTransferCommand("PASV", {227});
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
    const int32_t high = PortByte(TakeUntil(text, ","));
    const int32_t low = PortByte(TakeUntil(text, ","));
    port = high * 256 + low;
    if (port == 0)
        throw EIdInvalidReply(Format(RSText::InvalidPassivePort, port));
}

void TIdFTP::PrepareDataConnection()
{
    dataConnection_->SetSendBufferSize(SendBufferSize());
    dataConnection_->SetRecvBufferSize(RecvBufferSize());
    dataConnection_->OnWork = OnWork;
    dataConnection_->OnWorkBegin = OnWorkBegin;
    dataConnection_->OnWorkEnd = OnWorkEnd;
    dataConnection_->OnWriteWait = OnDataWriteWait;
    dataConnection_->OnReadWait = OnDataReadWait;
    // A server that stalls a transfer fails it within the same limit as a silent reply.
    dataConnection_->SetReadTimeout(ReadTimeout());
}

void TIdFTP::ConnectData(TIdTCPClient& data, int32_t port)
{
    // Only the command connection's peer gets a data connection: a reply cannot point the
    // client at another machine.
    data.SetHost(CommandBinding().RemoteIP());
    data.SetPort(port);
    data.Connect(TimeLimitDefault);
}

void TIdFTP::ListenForData(TIdSimpleServer& data)
{
    const TIdSocketHandle& command = CommandBinding();
    // Only the server this client talks to may connect to the data port.
    data.SetAllowedPeerIP(command.RemoteIP());
    data.BeginListen(command.IP());
    AnnouncePort(data.Binding().IP(), data.Binding().Port());
}

void TIdFTP::AnnouncePort(const std::string& address, int32_t port)
{
    std::string commas = address;
    for (char& c : commas)
        if (c == '.')
            c = ',';
    SendTransferCommand(Format("PORT %s,%d,%d", commas, port / 256, port % 256), {200});
}

void TIdFTP::AcceptData(TIdSimpleServer& data)
{
    data.Listen(ReadTimeout() > 0 ? ReadTimeout() : TimeLimitInfinite);
}

void TIdFTP::RequestRestart(TStream& destination, bool resume)
{
    if (resume)
        SendTransferCommand("REST " + std::to_string(destination.Position()), {350});
}

int16_t TIdFTP::SendTransferCommand(const std::string& command, const TIdReplyCodes& allowed)
{
    WriteTransferCommand(command);
    return ReadTransferReply(allowed);
}

void TIdFTP::WriteTransferCommand(const std::string& command)
{
    replyOwed_ = true;
    WriteLine(command);
}

int16_t TIdFTP::ReadTransferReply(const TIdReplyCodes& allowed)
{
    try {
        const int16_t code = ReadReply(allowed);
        replyOwed_ = IsPreliminary(code);
        return code;
    } catch (const EIdProtocolReplyError&) {
        // Read whole: only a refused preliminary reply leaves the final one to come.
        replyOwed_ = IsPreliminary(LastReply().NumericCode());
        throw;
    }
}

void TIdFTP::ReadReceiveReply()
{
    ReadTransferReply({125, 150, 154});
    announcedSize_ = AnnouncedSize(LastReply());
}

void TIdFTP::ReceiveAll(TIdTCPConnection& data, TStream& destination)
{
    data.ReceiveToStream(destination, -1, true);
    // Anyone on the path can close a connection; only the server can end its TLS stream.
    dataCut_ = dataTLS_ && !dataTLS_->CloseNotifyReceived();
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

void TIdFTP::EndSending(TIdTCPConnection& data)
{
    // An abort closed the data connection under the send: the final reply tells.
    if (data.IsConnected())
        data.FinishSending();
}

void TIdFTP::ReadFinalReply()
{
    const int16_t code = ReadTransferReply({225, 226, 250, 426, 450});
    if (code != 426 && code != 450)
        return;
    // The server gave the transfer up: that is a failure, never a file counted as delivered.
    TIdRFCReply aborted;
    aborted.CopyReplyFrom(LastReply());
    // A second reply may follow at once, later, or never. One that has begun must be whole within
    // the wait, or the connection is dropped; one that comes later is passed over by the next
    // reply read, so that it never answers the next command.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSecondReplyWait);
    if (!BytesWithin(*this, kSecondReplyWait))
        lateReplyPossible_ = true;
    else if (!CollectWithin(*this, MillisecondsLeft(deadline)))
        DropOutOfStep(*this);
    LastReply().CopyReplyFrom(aborted);
    ReportStatus(ftpAborted, RSText::FTPTransferAborted);
    throw EIdProtocolReplyError(aborted.NumericCode(), aborted.ErrorMessage());
}

void TIdFTP::SettleOwedReply()
{
    if (!replyOwed_)
        return;
    replyOwed_ = false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kOwedReplyWait);
    do {
        if (!CollectWithin(*this, MillisecondsLeft(deadline))) {
            DropOutOfStep(*this);
            return;
        }
    } while (IsPreliminary(LastReply().NumericCode()));
}

int16_t TIdFTP::ReadReply(const TIdReplyCodes& allowed)
{
    if (!lateReplyPossible_)
        return TIdTCPClient::ReadReply(allowed);
    // The replies of one connection come in order: a late second reply comes before this answer.
    lateReplyPossible_ = false;
    CollectReply();
    const int32_t code = LastReply().NumericCode();
    if (code == 225 || code == 226)
        CollectReply();
    return CheckReplyCode(static_cast<int16_t>(LastReply().NumericCode()), allowed);
}

// ---- Operations

void TIdFTP::ListFolder(TStringList* destination, const std::string& specifier, bool details)
{
    TIdFTPListingStream text;
    ReceiveData(TrimControl((details ? "LIST " : "NLST ") + specifier), text, false);
    const std::string received = text.DataString();
    if (destination)
        destination->SetText(received);
    rawListing_.SetText(received);
}

std::vector<TFtpListEntry> TIdFTP::ListEntries(const std::string& specifier)
{
    TIdFTPListingStream text;
    ReceiveData(TrimControl("MLSD " + specifier), text, false);
    const std::string received = text.DataString();
    rawListing_.SetText(received);
    return ParseMachineListing(received);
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
    // Before the local file is made: a name that cannot be sent leaves nothing behind.
    CheckLine(remoteName);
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
    CheckLine(remoteName);
    const bool effectiveResume = resume && ProbeResume();
    // A resumed transfer completes what the stream holds; any other adds to it.
    const int64_t before = effectiveResume ? 0 : destination.Position();
    ReceiveData("RETR " + remoteName, destination, effectiveResume);
    CheckRetrievedWhole(remoteName, destination.Position() - before, effectiveResume);
    NotifyAfterRetrieve(destination);
}

void TIdFTP::CheckRetrievedWhole(const std::string& remoteName, int64_t total, bool resumed)
{
    if (!dataCut_)
        return;
    // A resumed transfer's preliminary reply may count the whole file or what is left of it.
    std::optional<int64_t> announced = resumed ? std::nullopt : announcedSize_;
    if (!announced) {
        try {
            announced = Size(remoteName);
        } catch (const EIdProtocolReplyError&) {
            // Refused: nothing to hold the bytes against.
        }
    }
    if (!announced)
        throw EIdTLSDataCutOff(Format(RSText::TLSDataCutOffNoSize, static_cast<long long>(total)));
    if (*announced != total)
        throw EIdTLSDataCutOff(
            Format(RSText::TLSDataCutOff, static_cast<long long>(total), static_cast<long long>(*announced)));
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
