/*
 * Builds request packets and reads reply packets, both with big-endian numbers and length-prefixed
 * strings. A request grows through its Add calls and gets its packet length in Bytes, which
 * therefore comes last before sending. A reply is read front to back in the packet's field order,
 * and every read goes through Take, which throws rather than pass the packet's end.
 */
#include "sftp/SftpPacket.h"

#include "common/IdException.h"
#include "common/IdResourceStrings.h"

namespace {

void Put32(char* at, uint32_t value)
{
    at[0] = static_cast<char>(value >> 24);
    at[1] = static_cast<char>(value >> 16);
    at[2] = static_cast<char>(value >> 8);
    at[3] = static_cast<char>(value);
}

uint32_t Read32(const char* at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

}  // namespace

TSftpRequest::TSftpRequest(uint8_t type, uint32_t id)
{
    bytes_.reserve(64);
    // Room for the packet length, which Bytes fills in.
    bytes_.append(4, '\0');
    bytes_ += static_cast<char>(type);
    Add32(id);
}

TSftpRequest TSftpRequest::Init()
{
    TSftpRequest request;
    request.bytes_.append(4, '\0');
    request.bytes_ += static_cast<char>(Sftp::kInit);
    request.Add32(Sftp::kVersion);
    return request;
}

TSftpRequest& TSftpRequest::Add32(uint32_t value)
{
    Put32(AddRoom(4), value);
    return *this;
}

TSftpRequest& TSftpRequest::Add64(uint64_t value)
{
    Add32(static_cast<uint32_t>(value >> 32));
    return Add32(static_cast<uint32_t>(value));
}

TSftpRequest& TSftpRequest::AddString(std::string_view value)
{
    Add32(static_cast<uint32_t>(value.size()));
    bytes_.append(value);
    return *this;
}

char* TSftpRequest::AddRoom(size_t count)
{
    const size_t at = bytes_.size();
    bytes_.resize(at + count);
    return bytes_.data() + at;
}

// The returned pointer holds until the buffer next grows, so fill it and call EndData before
// adding anything else. With 100 of 32768 bytes filled, EndData cuts the packet after those 100
// and writes 100 as the string's length.
char* TSftpRequest::BeginData(size_t capacity)
{
    dataAt_ = bytes_.size();
    AddRoom(4);
    return AddRoom(capacity);
}

void TSftpRequest::EndData(size_t filled)
{
    bytes_.resize(dataAt_ + 4 + filled);
    Put32(&bytes_[dataAt_], static_cast<uint32_t>(filled));
}

const std::string& TSftpRequest::Bytes()
{
    // The length leaves out its own field: a packet of 13 bytes says 9.
    Put32(bytes_.data(), static_cast<uint32_t>(bytes_.size() - 4));
    return bytes_;
}

TSftpReply::TSftpReply(std::string_view packet) : rest_(packet)
{
    type_ = static_cast<uint8_t>(Take(1)[0]);
    if (type_ != Sftp::kVersionReply)
        id_ = Get32();
}

std::string_view TSftpReply::Take(size_t count)
{
    if (count > rest_.size())
        throw ESshError(RSText::SftpMalformedReply);
    const std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(count);
    return taken;
}

uint32_t TSftpReply::Get32()
{
    return Read32(Take(4).data());
}

uint64_t TSftpReply::Get64()
{
    // Read in its own statement, since the operands of | may be evaluated in either order.
    const uint64_t high = Get32();
    return (high << 32) | Get32();
}

std::string_view TSftpReply::GetString()
{
    return Take(Get32());
}

TSftpAttributes TSftpReply::GetAttributes()
{
    TSftpAttributes attributes;
    const uint32_t flags = Get32();
    if (flags & Sftp::kAttrSize) {
        attributes.hasSize = true;
        attributes.size = Get64();
    }
    // Unused, but still taken, or the fields after it would be read from the wrong place.
    if (flags & Sftp::kAttrOwner)
        Take(8);
    if (flags & Sftp::kAttrPermissions) {
        attributes.hasPermissions = true;
        attributes.permissions = Get32();
    }
    if (flags & Sftp::kAttrTimes)
        Take(8);
    if (flags & Sftp::kAttrExtended) {
        // A count larger than the packet holds ends in Take's exception.
        for (uint32_t count = Get32(); count > 0; --count) {
            GetString();
            GetString();
        }
    }
    return attributes;
}
