// Uploads and downloads: many WRITE or READ requests in flight, as OpenSSH's sftp keeps them, so
// that a distant server is not waited on block by block.

#include "sftp/SftpClient.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"

#include <algorithm>
#include <deque>
#include <unistd.h>

namespace {

// Blocks of 64 KiB: half the requests of 32 KiB ones, well under the 256 KiB that servers take.
constexpr uint32_t kUploadBlock = 65536;
constexpr uint32_t kDownloadBlock = 65536;
constexpr size_t kWritesInFlight = 64;
// The least a WRITE carries when the window has less room than a whole block.
constexpr uint32_t kSmallestBlock = 8192;
// 2 MiB asked for at once, the most the channel's window lets the server send ahead.
constexpr size_t kReadsInFlight = 64;
// A WRITE's fields besides its handle and data: length, type, id, two string lengths, offset.
constexpr uint32_t kWriteOverhead = 4 + 1 + 4 + 4 + 8 + 4;

struct PendingWrite {
    uint32_t id;
    uint32_t length;
};

// A READ not yet written to the destination. Offset and length stay here because the answer
// carries neither, and both are needed to spot a short read and to resume after it.
struct PendingRead {
    uint32_t id;
    uint64_t offset;
    uint32_t length;
};

// A READ's answer kept because it came before the answers to earlier READs.
struct EarlyAnswer {
    uint8_t type;
    std::string bytes;  // the data, or the status's message
    uint32_t status = 0;
};

// Copies what DownloadBlocks needs out of the reply, since the views a TSftpReply returns are
// valid only as long as the packet they point into. A reply of another type than data or status
// keeps its type alone.
EarlyAnswer Keep(TSftpReply& reply)
{
    EarlyAnswer answer {reply.Type(), std::string()};
    if (reply.Type() == Sftp::kData) {
        answer.bytes = reply.GetString();
    } else if (reply.Type() == Sftp::kStatus) {
        answer.status = reply.Get32();
        answer.bytes = reply.AtEnd() ? std::string() : std::string(reply.GetString());
    }
    return answer;
}

}  // namespace

void TSftpClient::CheckAbandon()
{
    if (abandon_ && abandon_())
        throw ESftpUploadAbandoned();
}

void TSftpClient::CheckDownloadAbandon()
{
    if (abandon_ && abandon_())
        throw ESftpDownloadAbandoned();
}

// ---- Upload

void TSftpClient::Upload(TStream& source, const std::string& remote, bool replace)
{
    Guarded([&] {
        const std::string path = Resolve(remote);
        // Replacing gives 0x02 | 0x08 | 0x10 = 0x1A, which empties an existing file; otherwise
        // 0x2A asks the server to refuse when the file exists.
        const uint32_t flags = Sftp::kOpenWrite | Sftp::kOpenCreate | (replace ? Sftp::kOpenTruncate : Sftp::kOpenExclusive);
        const std::string handle = OpenFile(path, flags);
        StartWork(wmWrite, std::max<int64_t>(0, source.Size() - source.Position()));
        try {
            UploadBlocks(source, handle, path);
        } catch (const ESftpStatusError&) {
            FinishWork(wmWrite);
            CloseAfterFailure(handle);
            throw;
        } catch (const ESftpUploadAbandoned&) {
            FinishWork(wmWrite);
            CloseAfterFailure(handle);
            throw;
        } catch (...) {
            FinishWork(wmWrite);
            throw;
        }
        FinishWork(wmWrite);
        CloseHandle(handle, path);
    });
}

// Keeps WRITEs in flight: the inner loop sends until the count, the window or the source stops it,
// then one reply is taken and its slot is freed. The outer loop ends when the source is used up
// and each WRITE was answered. Offsets start at 0 in the remote file, wherever the source stood.
void TSftpClient::UploadBlocks(TStream& source, const std::string& handle, const std::string& path)
{
    std::deque<PendingWrite> inFlight;
    const uint32_t overhead = kWriteOverhead + static_cast<uint32_t>(handle.size());
    const auto whileWaiting = [this] { CheckAbandon(); };
    uint64_t offset = 0;
    bool atEnd = false;
    try {
        while (!atEnd || !inFlight.empty()) {
            // Only what the channel's window takes at once, to its last few KiB: a send then never
            // waits, and the wait for room is a wait for replies, which asks the abandon check.
            while (!atEnd && inFlight.size() < kWritesInFlight) {
                const uint32_t window = transport_->WindowSize();
                const uint32_t room = window > overhead ? window - overhead : 0;
                // With WRITEs in flight, waiting for a reply is better than cutting tiny blocks;
                // with none there is no reply to wait for, so a whole block is prepared whatever
                // the window says. With a 4-byte handle the overhead is 29: a window of 20000
                // leaves a block of 19971, one of 8000 leaves 7971 and stops the loop.
                if (!inFlight.empty() && room < kSmallestBlock)
                    break;
                const uint32_t block = inFlight.empty() ? kUploadBlock : std::min(kUploadBlock, room);
                const uint32_t id = NextId();
                TSftpRequest request(Sftp::kWrite, id);
                request.AddString(handle).Add64(offset);
                // Reads straight into the packet, whose open field must be closed with EndData
                // before the request is sent. At the end of the source the half-built request is
                // dropped unsent; only its id is used up.
                const int64_t read = source.Read(request.BeginData(block), block);
                request.EndData(static_cast<size_t>(std::max<int64_t>(read, 0)));
                CheckAbandon();
                if (read <= 0) {
                    atEnd = true;
                    break;
                }
                Send(request);
                inFlight.push_back({id, static_cast<uint32_t>(read)});
                offset += static_cast<uint64_t>(read);
            }
            // Empty here only when the source has ended, since otherwise the loop above has sent
            // at least one block; the outer condition then stops.
            if (inFlight.empty())
                continue;
            TSftpReply reply = ReadAnyReply(whileWaiting);
            const auto answered = std::find_if(inFlight.begin(), inFlight.end(),
                                               [&](const PendingWrite& write) { return write.id == reply.Id(); });
            if (answered == inFlight.end())
                throw ESshError(Format(RSText::SftpUnexpectedReply, static_cast<int>(reply.Type())));
            const uint32_t length = answered->length;
            // Removed before the status check: if that throws, the catch below must give up only
            // the ids still without an answer.
            inFlight.erase(answered);
            CheckStatus(reply, path);
            ReportWork(wmWrite, length);
        }
    } catch (...) {
        for (const PendingWrite& write : inFlight)
            GiveUp(write.id);
        throw;
    }
}

// ---- Download

void TSftpClient::DownloadToStream(const std::string& remote, TStream& destination)
{
    Guarded([&] {
        const std::string path = Resolve(remote);
        const std::string handle = OpenFile(path, Sftp::kOpenRead);
        try {
            StartWork(wmRead, SizeOfOpen(handle, path));
            try {
                DownloadBlocks(handle, destination, path);
            } catch (...) {
                FinishWork(wmRead);
                throw;
            }
            FinishWork(wmRead);
        } catch (const ESftpStatusError&) {
            CloseAfterFailure(handle);
            throw;
        } catch (const EFileError&) {  // the local side: a full disk, say
            CloseAfterFailure(handle);
            throw;
        } catch (const ESftpDownloadAbandoned&) {
            CloseAfterFailure(handle);
            throw;
        }
        CloseHandle(handle, path);
    });
}

// Asks by the open handle, not by the path, so the size belongs to the file being read. 0 stands
// for unknown and serves the progress only: DownloadBlocks reads until the server says the file
// ends.
int64_t TSftpClient::SizeOfOpen(const std::string& handle, const std::string& path)
{
    try {
        const TSftpAttributes attributes = FStat(handle, path);
        return attributes.hasSize ? static_cast<int64_t>(attributes.size) : 0;
    } catch (const ESftpStatusError&) {
        return 0;  // a server without FSTAT: the download goes on, its size unknown
    }
}

// Sends READs ahead at rising offsets but writes only the answer to the oldest one, at the front
// of inFlight, so the destination is filled in order with no seeking. Answers that overtake it
// wait in early under their ids. A short or empty answer or an EOF drops the READs behind it.
void TSftpClient::DownloadBlocks(const std::string& handle, TStream& destination, const std::string& path)
{
    std::deque<PendingRead> inFlight;
    std::map<uint32_t, EarlyAnswer> early;
    const auto whileWaiting = [this] { CheckDownloadAbandon(); };
    uint64_t next = 0;
    uint32_t block = kDownloadBlock;
    bool atEnd = false;
    const auto giveUpAll = [&] {
        // The result of erase tells two cases apart: an id found in early was answered already,
        // one not found there goes to GiveUp.
        for (const PendingRead& read : inFlight)
            if (!early.erase(read.id))
                GiveUp(read.id);
        inFlight.clear();
    };
    try {
        while (!atEnd || !inFlight.empty()) {
            while (!atEnd && inFlight.size() < kReadsInFlight) {
                const uint32_t id = NextId();
                TSftpRequest request(Sftp::kRead, id);
                request.AddString(handle).Add64(next).Add32(block);
                Send(request);
                inFlight.push_back({id, next, block});
                next += block;
            }
            // A copy, because the entry is popped before its offset and length are last used.
            const PendingRead awaited = inFlight.front();
            EarlyAnswer answer;
            if (auto kept = early.find(awaited.id); kept != early.end()) {
                answer = std::move(kept->second);
                early.erase(kept);
            } else {
                TSftpReply reply = ReadAnyReply(whileWaiting);
                const bool ours = std::any_of(inFlight.begin(), inFlight.end(),
                                              [&](const PendingRead& read) { return read.id == reply.Id(); });
                if (!ours)
                    throw ESshError(Format(RSText::SftpUnexpectedReply, static_cast<int>(reply.Type())));
                if (reply.Id() != awaited.id) {
                    early.emplace(reply.Id(), Keep(reply));
                    continue;
                }
                if (reply.Type() == Sftp::kData) {
                    // The common case: straight from the receive buffer into the stream.
                    const std::string_view data = reply.GetString();
                    inFlight.pop_front();
                    if (data.size() > awaited.length)
                        throw ESshError(RSText::SftpMalformedReply);
                    // Written before the next reply is read, as data points into the packet just
                    // received.
                    destination.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
                    ReportWork(wmRead, static_cast<int64_t>(data.size()));
                    CheckDownloadAbandon();
                    if (data.size() < awaited.length) {
                        // A short read: what follows must be asked again from where it ended.
                        giveUpAll();
                        // The READs behind were placed for a full block and would leave a gap. If
                        // 65536 bytes were asked at offset 65536 and 34464 came, next becomes
                        // 100000 and block 34464; 1000 bytes would give a block of 4096.
                        next = awaited.offset + data.size();
                        block = std::max<uint32_t>(static_cast<uint32_t>(data.size()), 4096);
                        // No bytes at all counts as the end, or the same offset would be asked for
                        // again and again.
                        atEnd = data.empty();
                    }
                    continue;
                }
                if (reply.Type() != Sftp::kStatus)
                    ThrowStatus(reply, path);
                answer = Keep(reply);
            }
            inFlight.pop_front();
            if (answer.type == Sftp::kData) {
                destination.WriteBuffer(answer.bytes.data(), static_cast<int64_t>(answer.bytes.size()));
                ReportWork(wmRead, static_cast<int64_t>(answer.bytes.size()));
                CheckDownloadAbandon();
                if (answer.bytes.size() < awaited.length) {
                    giveUpAll();
                    next = awaited.offset + answer.bytes.size();
                    atEnd = answer.bytes.empty();
                }
            } else if (answer.status == Sftp::kEof) {
                atEnd = true;
                giveUpAll();
            } else {
                throw ESftpStatusError(answer.status, Format(RSText::SftpStatus, path, answer.bytes));
            }
        }
    } catch (...) {
        giveUpAll();
        throw;
    }
}

void TSftpClient::DownloadFile(const std::string& remote, const std::string& localFile)
{
    if (FileExists(localFile))
        throw EIdFTPFileAlreadyExists();
    // Created outside the try: if creating fails, the unlink below must not remove a file this
    // call did not make.
    auto file = std::make_unique<TFileStream>(localFile, TFileStream::fmCreateExclusive);
    try {
        DownloadToStream(remote, *file);
    } catch (...) {
        file.reset();
        ::unlink(localFile.c_str());
        throw;
    }
}
