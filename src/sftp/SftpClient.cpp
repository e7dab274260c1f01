/*
 * Runs SFTP version 3 over one SSH transport: connects, logs in, and turns folder, rename, delete
 * and size calls into request packets and checked replies. Each request draws a fresh id, and its
 * reply is read from one shared receive buffer. Replies are views into that buffer, so whatever
 * must outlast the next read is copied first. Guarded wraps the operations and decides whether a
 * failure leaves the conversation usable or drops the connection. Connect must succeed first,
 * since it prepares the buffer, the start folder and the rename flag.
 */
#include "sftp/SftpClient.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "stack/IdStack.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// Room for two of the largest packets a server sends: a reply of 256 KiB, or a listing of many names.
constexpr size_t kReceiveBuffer = 4 * 1024 * 1024;
constexpr uint32_t kLargestPacket = 1024 * 1024;
// How long one wait for the server lasts before the abandon check and the time limit are asked.
constexpr int32_t kWaitSlice = 250;
// A listing beyond this many names is no real folder.
constexpr size_t kMostNames = 2000000;
// How long the CLOSE after a failed transfer may take before the connection is dropped.
constexpr int32_t kSettleLimit = 2000;
constexpr const char* kPosixRename = "posix-rename@openssh.com";

const char* StatusName(uint32_t code)
{
    switch (code) {
    case Sftp::kEof: return "End of file";
    case Sftp::kNoSuchFile: return "No such file";
    case Sftp::kPermissionDenied: return "Permission denied";
    case Sftp::kFailure: return "Failure";
    case Sftp::kBadMessage: return "Bad message";
    case Sftp::kOpUnsupported: return "Operation unsupported";
    default: return "Error";
    }
}

// Big-endian. Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 00 00
// 01 2C gives 300.
uint32_t PacketLength(const char* at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

// A descriptor that becomes readable when `ms` have passed (never, for 0), as the connect's cancel.
class ConnectTimer {
public:
    explicit ConnectTimer(int32_t ms) : fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
    {
        if (fd_ < 0)
            throw EIdException(Format("timerfd_create: %s", std::strerror(errno)));
        // The part below a second goes in as nanoseconds: 2500 ms becomes 2 s and 500000000 ns.
        // The zeroed it_interval makes the timer fire once.
        itimerspec when {};
        when.it_value.tv_sec = ms / 1000;
        when.it_value.tv_nsec = (ms % 1000) * 1000000L;
        if (ms > 0)
            ::timerfd_settime(fd_, 0, &when, nullptr);
    }
    ~ConnectTimer() { ::close(fd_); }
    ConnectTimer(const ConnectTimer&) = delete;
    ConnectTimer& operator=(const ConnectTimer&) = delete;
    int Fd() const { return fd_; }
    bool Expired() const
    {
        uint64_t count = 0;
        // A due timer yields its 8-byte count; one not yet due fails at once, as the descriptor is
        // non-blocking. The read uses the count up, so a second call reports false.
        return ::read(fd_, &count, sizeof count) == sizeof count;
    }

private:
    int fd_;
};

}  // namespace

TSftpClient::TSftpClient() = default;

TSftpClient::~TSftpClient()
{
    transport_.reset();
}

// ---- Session

void TSftpClient::Connect()
{
    if (Connected())
        throw EIdAlreadyConnected();
    // The order matters: the host key is checked before Authenticate sends any credentials, and
    // the channel must be open before StartSftp writes to it. Whichever step fails, the transport
    // is dropped and the error passed on.
    try {
        int socket = -1;
        ConnectSocket(socket);
        transport_ = std::make_unique<TSshTransport>();
        transport_->Start(socket, host_, port_, connectTimeout_);
        ReportStatus(hsStatusText, Format(RSText::SshEstablished, transport_->KeyExchange(), transport_->Cipher()));
        transport_->CheckHostKey(trust_);
        ReportStatus(hsStatusText, Format(RSText::SshHostKeyTrusted, transport_->HostKeyType(), transport_->Fingerprint()));
        transport_->Authenticate(credentials_);
        transport_->OpenSftpChannel();
        // The transport was started with the connect limit; from the open channel on, it is given
        // the write limit. Replies have their own limit in ReadAnyReply.
        transport_->SetWaitLimit(writeTimeout_);
        StartSftp();
    } catch (...) {
        Drop();
        throw;
    }
    ReportStatus(hsStatusText, RSText::FTPConnectionEstablished);
}

void TSftpClient::ConnectSocket(int& socket)
{
    TIdStack& stack = *GlobalStack;
    ReportStatus(hsResolving, host_);
    // Resolved before the socket exists, so a failed lookup leaves nothing to close.
    const std::string address = stack.HostToAddress(host_);
    ReportStatus(hsConnecting, address);
    socket = stack.MakeSocket(Id_SOCK_STREAM, Id_IPPROTO_TCP);
    try {
        ConnectTimer timer(connectTimeout_);
        const int32_t result = stack.SockConnectCancellable(socket, Id_PF_INET4, address, port_, timer.Fd());
        // Asked before the general result check, so a connect cut short by the timer surfaces as a
        // timeout and not as a socket error.
        if (result != 0 && timer.Expired())
            throw EIdConnectTimeout();
        stack.CheckCallResult(result);
        // libssh sets no TCP_NODELAY on a socket it is given: without it, each small request
        // waits for the answer to the one before (Nagle's rule against delayed acknowledgements).
        const int32_t on = 1;
        stack.CheckCallResult(stack.SockSetOption(socket, Id_IPPROTO_TCP, Id_TCP_NODELAY, &on, sizeof on));
    } catch (...) {
        // The transport does not hold the socket yet, so it must be closed here.
        stack.SockClose(socket);
        throw;
    }
    ReportStatus(hsConnected);
}

void TSftpClient::StartSftp()
{
    // Leftover bytes, ids still owed a reply and the rename flag of an earlier session would be
    // wrong for a new connection.
    received_.assign(kReceiveBuffer, '\0');
    receivedStart_ = receivedEnd_ = 0;
    lastId_ = 0;
    abandonedIds_.clear();
    posixRename_ = false;
    TSftpRequest init = TSftpRequest::Init();
    Send(init);
    // VERSION carries no request id, so ReadReply could not match it.
    TSftpReply version = ReadAnyReply();
    if (version.Type() != Sftp::kVersionReply)
        throw ESshError(Format(RSText::SftpUnexpectedReply, static_cast<int>(version.Type())));
    const uint32_t number = version.Get32();
    if (number < Sftp::kVersion)
        throw ESshError(Format(RSText::SftpVersionUnsupported, static_cast<int>(number)));
    // The rest of the packet is name and value pairs; the value is read only to reach the next
    // name.
    while (!version.AtEnd()) {
        const std::string_view name = version.GetString();
        version.GetString();
        posixRename_ = posixRename_ || name == kPosixRename;
    }
    // Must follow the loop: this reply may overwrite the bytes that `version` points into.
    currentFolder_ = RealPath(".");
}

void TSftpClient::Disconnect()
{
    if (!transport_)
        return;
    ReportStatus(hsDisconnecting);
    transport_.reset();
    ReportStatus(hsDisconnected);
}

void TSftpClient::Drop()
{
    transport_.reset();
}

bool TSftpClient::Connected() const
{
    return transport_ && transport_->Open();
}

void TSftpClient::CheckAlive()
{
    // Any answer shows a live connection: a refused STAT still throws, but Guarded keeps the
    // connection.
    Guarded([&] { Stat(currentFolder_); });
}

void TSftpClient::Guarded(const std::function<void()>& step)
{
    if (!Connected())
        throw EIdNotConnected();
    // The specific handlers come first because the first match wins, and the EIdException one
    // drops the connection.
    try {
        step();
    } catch (const ESftpStatusError&) {
        throw;  // the server answered: the conversation is in step
    } catch (const ESftpUploadAbandoned&) {
        throw;
    } catch (const ESftpDownloadAbandoned&) {
        throw;  // given up between replies: the conversation is in step
    } catch (const EIdException&) {
        Drop();  // a time limit or a broken connection: late replies could be taken for answers
        throw;
    }
}

// ---- Requests

void TSftpClient::Send(TSftpRequest& request)
{
    const std::string& bytes = request.Bytes();
    transport_->Write(bytes.data(), bytes.size());
}

TSftpReply TSftpClient::ReadAnyReply(const std::function<void()>& whileWaiting)
{
    // Measures silence, not the whole wait: arriving bytes restart it, so a slow reply that keeps
    // coming does not time out.
    auto lastByte = std::chrono::steady_clock::now();
    for (;;) {
        const size_t held = receivedEnd_ - receivedStart_;
        if (held >= 4) {
            const uint32_t length = PacketLength(&received_[receivedStart_]);
            if (length > kLargestPacket || length == 0)
                throw ESshError(Format(RSText::SftpReplyTooLarge, static_cast<int64_t>(length)));
            // The length leaves out its own 4 bytes: a packet of length 9 is taken once 13 bytes
            // are held, and the start moves on by 13.
            if (held >= 4 + size_t(length)) {
                // The reply views received_ without copying, so it and its strings hold only until
                // the next read from the channel.
                TSftpReply reply(std::string_view(&received_[receivedStart_ + 4], length));
                receivedStart_ += 4 + length;
                // Erasing also forgets the id, so one late reply is passed over per request given
                // up. VERSION is exempt because it has no id.
                if (reply.Type() != Sftp::kVersionReply && abandonedIds_.erase(reply.Id()))
                    continue;
                return reply;
            }
        }
        // An emptied buffer restarts at the front for free; otherwise the partial packet moves
        // there only when the room behind it runs short. At most 1 MiB and 3 bytes are held here,
        // so the read below has room.
        if (receivedStart_ == receivedEnd_) {
            receivedStart_ = receivedEnd_ = 0;
        } else if (received_.size() - receivedEnd_ < kLargestPacket) {
            std::memmove(received_.data(), &received_[receivedStart_], held);
            receivedStart_ = 0;
            receivedEnd_ = held;
        }
        const size_t got = transport_->Read(&received_[receivedEnd_], received_.size() - receivedEnd_, kWaitSlice);
        if (got > 0) {
            receivedEnd_ += got;
            lastByte = std::chrono::steady_clock::now();
            continue;
        }
        // Runs only when a slice brought nothing. It may throw to end the wait; a partial packet
        // stays in the buffer for the next call.
        if (whileWaiting)
            whileWaiting();
        if (readTimeout_ > 0 && std::chrono::steady_clock::now() - lastByte >= std::chrono::milliseconds(readTimeout_))
            throw EIdReadTimeout();
    }
}

TSftpReply TSftpClient::ReadReply(uint32_t id, const std::function<void()>& whileWaiting)
{
    TSftpReply reply = ReadAnyReply(whileWaiting);
    if (reply.Id() != id)
        throw ESshError(Format(RSText::SftpUnexpectedReply, static_cast<int>(reply.Type())));
    return reply;
}

void TSftpClient::ThrowStatus(TSftpReply& reply, const std::string& path)
{
    if (reply.Type() != Sftp::kStatus)
        throw ESshError(Format(RSText::SftpUnexpectedReply, static_cast<int>(reply.Type())));
    const uint32_t code = reply.Get32();
    // A server may leave the text out; reading on regardless would turn its refusal into a
    // malformed reply error.
    std::string message = reply.AtEnd() ? std::string() : std::string(reply.GetString());
    if (message.empty())
        message = StatusName(code);
    throw ESftpStatusError(code, Format(RSText::SftpStatus, path, message));
}

void TSftpClient::CheckStatus(TSftpReply& reply, const std::string& path)
{
    if (reply.Type() != Sftp::kStatus)
        ThrowStatus(reply, path);
    // Get32 consumes what it reads. Peeking through a copy leaves `reply` at the status code for
    // ThrowStatus.
    TSftpReply copy = reply;
    if (copy.Get32() != Sftp::kOk)
        ThrowStatus(reply, path);
}

void TSftpClient::SimpleRequest(TSftpRequest& request, uint32_t id, const std::string& path)
{
    Guarded([&] {
        Send(request);
        TSftpReply reply = ReadReply(id);
        CheckStatus(reply, path);
    });
}

void TSftpClient::Simple(uint8_t type, const std::string& path)
{
    const uint32_t id = NextId();
    TSftpRequest request(type, id);
    request.AddString(path);
    SimpleRequest(request, id, path);
}

std::string TSftpClient::Handle(TSftpReply& reply, const std::string& path)
{
    if (reply.Type() != Sftp::kHandle)
        ThrowStatus(reply, path);
    // Copied out, because the handle is sent again after later replies have overwritten the
    // buffer.
    return std::string(reply.GetString());
}

std::string TSftpClient::OpenFile(const std::string& path, uint32_t flags)
{
    const uint32_t id = NextId();
    TSftpRequest request(Sftp::kOpen, id);
    // The final 0 is an attribute block with no flags, which leaves the permissions to the server.
    request.AddString(path).Add32(flags).Add32(0);
    Send(request);
    TSftpReply reply = ReadReply(id);
    return Handle(reply, path);
}

void TSftpClient::CloseHandle(const std::string& handle, const std::string& path)
{
    const uint32_t id = NextId();
    TSftpRequest request(Sftp::kClose, id);
    request.AddString(handle);
    Send(request);
    TSftpReply reply = ReadReply(id);
    CheckStatus(reply, path);
}

void TSftpClient::CloseAfterFailure(const std::string& handle)
{
    if (!Connected())
        return;
    // A limit of 60000 becomes 2000, one of 500 stays, and 0, which would wait without end,
    // becomes 2000. Both kinds of failure are caught below, so the configured limit is put back.
    const int32_t limit = readTimeout_;
    readTimeout_ = limit > 0 ? std::min(limit, kSettleLimit) : kSettleLimit;
    try {
        CloseHandle(handle, handle);
    } catch (const ESftpStatusError&) {
    } catch (const EIdException&) {
        Drop();
    }
    readTimeout_ = limit;
}

std::string TSftpClient::RealPath(const std::string& path)
{
    const uint32_t id = NextId();
    TSftpRequest request(Sftp::kRealpath, id);
    request.AddString(path);
    Send(request);
    TSftpReply reply = ReadReply(id);
    if (reply.Type() != Sftp::kName)
        ThrowStatus(reply, path);
    // Only the first name is used; a NAME reply with none has no path to give.
    if (reply.Get32() < 1)
        throw ESshError(RSText::SftpMalformedReply);
    return std::string(reply.GetString());
}

// Has no guard of its own, like RealPath and the handle helpers, so callers run it inside Guarded.
// STAT follows links, so ChangeFolder accepts a link to a folder.
TSftpAttributes TSftpClient::Stat(const std::string& path)
{
    const uint32_t id = NextId();
    TSftpRequest request(Sftp::kStat, id);
    request.AddString(path);
    Send(request);
    TSftpReply reply = ReadReply(id);
    if (reply.Type() != Sftp::kAttrs)
        ThrowStatus(reply, path);
    return reply.GetAttributes();
}

TSftpAttributes TSftpClient::FStat(const std::string& handle, const std::string& path)
{
    const uint32_t id = NextId();
    TSftpRequest request(Sftp::kFstat, id);
    request.AddString(handle);
    Send(request);
    TSftpReply reply = ReadReply(id);
    if (reply.Type() != Sftp::kAttrs)
        ThrowStatus(reply, path);
    return reply.GetAttributes();
}

// ---- Folders

std::string TSftpClient::Resolve(const std::string& name) const
{
    if (name.empty())
        return currentFolder_;
    if (name[0] == '/')
        return name;
    // In /notas, a.xml becomes /notas/a.xml; in / it becomes /a.xml, without a doubled slash. A
    // name like .. stays in the path for the server to resolve.
    if (!currentFolder_.empty() && currentFolder_.back() == '/')
        return currentFolder_ + name;
    return currentFolder_ + "/" + name;
}

void TSftpClient::ChangeFolder(const std::string& path)
{
    Guarded([&] {
        const std::string folder = RealPath(Resolve(path));
        // Thrown as a status error so that Guarded keeps the connection: the server did answer,
        // only not with a folder.
        if (!Stat(folder).IsFolder())
            throw ESftpStatusError(Sftp::kNoSuchFile, Format(RSText::SftpStatus, folder, std::string(RSText::SftpNotAFolder)));
        // Set only after both checks, so a refusal leaves the old folder current.
        currentFolder_ = folder;
    });
}

void TSftpClient::ChangeFolderUp()
{
    ChangeFolder("..");
}

std::vector<TSftpEntry> TSftpClient::ListEntries(const std::string& path)
{
    std::vector<TSftpEntry> entries;
    Guarded([&] {
        const std::string folder = Resolve(path);
        const uint32_t openId = NextId();
        TSftpRequest open(Sftp::kOpendir, openId);
        open.AddString(folder);
        Send(open);
        TSftpReply opened = ReadReply(openId);
        const std::string handle = Handle(opened, folder);
        // Each READDIR brings a batch of names; the listing ends with a status of end of file, not
        // with an empty batch.
        for (;;) {
            const uint32_t id = NextId();
            TSftpRequest next(Sftp::kReaddir, id);
            next.AddString(handle);
            Send(next);
            TSftpReply reply = ReadReply(id);
            if (reply.Type() == Sftp::kStatus) {
                TSftpReply status = reply;
                if (status.Get32() == Sftp::kEof)
                    break;
                try {
                    ThrowStatus(reply, folder);  // built before the CLOSE reads over the reply
                } catch (const ESftpStatusError&) {
                    CloseAfterFailure(handle);
                    throw;
                }
            }
            if (reply.Type() != Sftp::kName)
                ThrowStatus(reply, folder);
            for (uint32_t count = reply.Get32(); count > 0; --count) {
                TSftpEntry entry;
                entry.Name = reply.GetString();
                const std::string_view longName = reply.GetString();
                // Read even for the names left out below, because the next entry begins only after
                // the attributes.
                const TSftpAttributes attributes = reply.GetAttributes();
                if (entry.Name == "." || entry.Name == "..")
                    continue;
                // Without permissions the server's own line decides: drwxr-xr-x starts with d and
                // is a folder.
                entry.Folder = attributes.hasPermissions ? attributes.IsFolder() : longName.rfind('d', 0) == 0;
                entry.Size = attributes.hasSize ? static_cast<int64_t>(attributes.size) : -1;
                entry.LongName = longName;
                entries.push_back(std::move(entry));
            }
            if (entries.size() > kMostNames)
                throw EIdReceiveLimitExceeded();
        }
        CloseHandle(handle, folder);
    });
    return entries;
}

void TSftpClient::ListNames(TStringList& names, const std::string& path)
{
    // Cleared before the request, so a failed listing leaves no stale names.
    names.Clear();
    for (TSftpEntry& entry : ListEntries(path))
        names.Add(std::move(entry.Name));
}

void TSftpClient::MakeFolder(const std::string& name)
{
    const std::string path = Resolve(name);
    const uint32_t id = NextId();
    TSftpRequest request(Sftp::kMkdir, id);
    request.AddString(path).Add32(0);
    SimpleRequest(request, id, path);
}

void TSftpClient::RemoveFolder(const std::string& name)
{
    Simple(Sftp::kRmdir, Resolve(name));
}

void TSftpClient::DeleteRemoteFile(const std::string& name)
{
    Simple(Sftp::kRemove, Resolve(name));
}

// ---- Files

int64_t TSftpClient::Size(const std::string& name)
{
    int64_t size = -1;
    Guarded([&] {
        const std::string path = Resolve(name);
        const TSftpAttributes attributes = Stat(path);
        // Version 3 lets a server leave the size out: that is no failure, only an unknown size.
        if (attributes.hasSize)
            size = static_cast<int64_t>(attributes.size);
    });
    return size;
}

void TSftpClient::Rename(const std::string& from, const std::string& to)
{
    const std::string source = Resolve(from);
    const std::string target = Resolve(to);
    const uint32_t id = NextId();
    if (posixRename_) {
        TSftpRequest request(Sftp::kExtended, id);
        request.AddString(kPosixRename).AddString(source).AddString(target);
        SimpleRequest(request, id, source);
        return;
    }
    TSftpRequest request(Sftp::kRename, id);
    request.AddString(source).AddString(target);
    try {
        SimpleRequest(request, id, source);
    } catch (const ESftpStatusError& refused) {
        // Version 3 refuses to rename over an existing file: remove it, then rename again.
        bool targetExists = true;
        try {
            Guarded([&] { Stat(target); });
        } catch (const ESftpStatusError&) {
            targetExists = false;
        }
        // The inner handler has ended, so this rethrows the refused RENAME and not the STAT's
        // error.
        if (!targetExists)
            throw;
        Simple(Sftp::kRemove, target);
        const uint32_t again = NextId();
        TSftpRequest retry(Sftp::kRename, again);
        retry.AddString(source).AddString(target);
        SimpleRequest(retry, again, source);
    }
}
