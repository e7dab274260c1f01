#pragma once

// SFTP version 3 packets: the numbers of the protocol, a request built field by field, and a
// received packet read field by field. Integers are big-endian, strings carry a 32-bit length.

#include <cstdint>
#include <string>
#include <string_view>

namespace Sftp {

inline constexpr uint32_t kVersion = 3;

enum PacketType : uint8_t {
    kInit = 1,
    kVersionReply = 2,
    kOpen = 3,
    kClose = 4,
    kRead = 5,
    kWrite = 6,
    kLstat = 7,
    kFstat = 8,
    kOpendir = 11,
    kReaddir = 12,
    kRemove = 13,
    kMkdir = 14,
    kRmdir = 15,
    kRealpath = 16,
    kStat = 17,
    kRename = 18,
    kStatus = 101,
    kHandle = 102,
    kData = 103,
    kName = 104,
    kAttrs = 105,
    kExtended = 200,
};

enum Status : uint32_t {
    kOk = 0,
    kEof = 1,
    kNoSuchFile = 2,
    kPermissionDenied = 3,
    kFailure = 4,
    kBadMessage = 5,
    kOpUnsupported = 8,
};

enum OpenFlags : uint32_t {
    kOpenRead = 0x01,
    kOpenWrite = 0x02,
    kOpenCreate = 0x08,
    kOpenTruncate = 0x10,
    kOpenExclusive = 0x20,
};

enum AttributeFlags : uint32_t {
    kAttrSize = 0x01,
    kAttrOwner = 0x02,
    kAttrPermissions = 0x04,
    kAttrTimes = 0x08,
    kAttrExtended = 0x80000000,
};

// The length, type and id before a request's own fields.
inline constexpr size_t kHeaderSize = 9;

}  // namespace Sftp

// What a server tells of a file; only what the client uses is kept.
struct TSftpAttributes {
    bool hasSize = false;
    uint64_t size = 0;
    bool hasPermissions = false;
    uint32_t permissions = 0;

    bool IsFolder() const { return hasPermissions && (permissions & 0170000) == 0040000; }
};

// One request: the type and id first, then the fields in the order added; Bytes() fills in the length.
class TSftpRequest {
public:
    TSftpRequest(uint8_t type, uint32_t id);
    // The INIT packet, which has a version where the others have an id.
    static TSftpRequest Init();

    TSftpRequest& Add32(uint32_t value);
    TSftpRequest& Add64(uint64_t value);
    TSftpRequest& AddString(std::string_view value);
    // A string field of at most `capacity` bytes, returned for the caller to fill; EndData then
    // tells how many it filled. Saves a copy of a block read straight into the packet.
    char* BeginData(size_t capacity);
    void EndData(size_t filled);
    // The whole packet, its length field set.
    const std::string& Bytes();

private:
    TSftpRequest() = default;
    char* AddRoom(size_t count);

    std::string bytes_;
    size_t dataAt_ = 0;  // where the length of the field that BeginData opened sits
};

// One received packet (without its length field), read front to back. A field that runs past the
// end throws ESshError "Malformed SFTP reply".
class TSftpReply {
public:
    TSftpReply() = default;
    explicit TSftpReply(std::string_view packet);

    uint8_t Type() const { return type_; }
    uint32_t Id() const { return id_; }  // 0 for VERSION, whose second field is the version
    uint32_t Get32();
    uint64_t Get64();
    // A string's bytes, valid while the packet they point into is.
    std::string_view GetString();
    TSftpAttributes GetAttributes();
    bool AtEnd() const { return rest_.empty(); }

private:
    std::string_view Take(size_t count);

    uint8_t type_ = 0;
    uint32_t id_ = 0;
    std::string_view rest_;
};
