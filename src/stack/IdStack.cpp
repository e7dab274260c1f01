#include "stack/IdStack.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "stack/IdStackErrors.h"

#include <cstring>
#include <utility>

std::unique_ptr<TIdStack> GlobalStack;

namespace {

// Cuts the four parts of a dotted address; the fourth is whatever follows the third dot.
std::array<std::string, 4> DottedParts(const std::string& text)
{
    std::string rest = text;
    std::array<std::string, 4> parts;
    for (int i = 0; i < 3; ++i)
        parts[i] = TakeUntil(rest, ".");
    parts[3] = rest;
    return parts;
}

}  // namespace

// ---- TIdSocketList

void TIdSocketList::AddSocket(TIdStackSocketHandle socket)
{
    if (count_ >= kMaxSockets)
        throw EIdStackSetSizeExceeded();
    sockets_[count_++] = socket;
}

void TIdSocketList::RemoveSocket(TIdStackSocketHandle socket)
{
    for (int32_t i = 0; i < count_; ++i) {
        if (sockets_[i] == socket) {
            sockets_[i] = sockets_[count_ - 1];
            sockets_[count_ - 1] = 0;
            --count_;
            return;
        }
    }
}

TIdStackSocketHandle TIdSocketList::ItemAt(int32_t index) const
{
    if (index < 0 || index >= count_)
        throw EIdStackSetSizeExceeded();
    return sockets_[index];
}

// ---- TIdStack

const TStringList& TIdStack::SockLocalAddresses()
{
    if (!localAddressList_)
        localAddressList_ = std::make_unique<TStringList>();
    FillLocalAddresses();
    return *localAddressList_;
}

std::string TIdStack::SockLocalAddress()
{
    return SockLocalAddresses().Strings(0);
}

bool TIdStack::CheckCallResult(int32_t result, std::initializer_list<int32_t> tolerated)
{
    if (result != Id_SOCKET_ERROR)
        return false;
    const int32_t number = SockLastError();
    lastErrorNumber_ = number;
    for (int32_t allowed : tolerated)
        if (allowed == number)
            return true;
    ThrowSocketError(number);
}

void TIdStack::ThrowSocketError(int32_t errorNumber)
{
    throw EIdSocketError(errorNumber, ErrorText(errorNumber));
}

std::string TIdStack::ErrorTextOf(int32_t errorNumber)
{
    return WinsockErrorText(errorNumber);
}

std::string TIdStack::ErrorText(int32_t errorNumber)
{
    return Format(RSText::SocketErrorFormat, errorNumber, ErrorTextOf(errorNumber));
}

TIdStackSocketHandle TIdStack::MakeSocket(int32_t type, int32_t protocol)
{
    const TIdStackSocketHandle socket = SockCreate(Id_PF_INET4, type, protocol);
    if (socket == Id_INVALID_SOCKET)
        throw EIdInvalidSocket();
    return socket;
}

std::string TIdStack::HostToAddress(const std::string& host)
{
    if (SameTextAscii(host, "LOCALHOST"))
        return "127.0.0.1";
    if (IsDottedAddress(host))
        return host;
    return SockHostByName(host);
}

bool TIdStack::IsDottedAddress(const std::string& text)
{
    for (const std::string& part : DottedParts(text)) {
        int32_t value = 0;
        if (!TryStrToInt(part, value) || value < 0 || value > 255)
            return false;
    }
    return true;
}

void TIdStack::ParseDottedAddress(const std::string& text, std::array<uint8_t, 4>& bytes)
{
    const std::array<std::string, 4> parts = DottedParts(text);
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(StrToInt(parts[i]) & 0xFF);
}

uint32_t TIdStack::ParseDottedAddress(const std::string& text)
{
    std::array<uint8_t, 4> bytes {};
    ParseDottedAddress(text, bytes);
    uint32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

std::string TIdStack::FormatDottedAddress(const std::array<uint8_t, 4>& bytes)
{
    return Format("%u.%u.%u.%u", unsigned {bytes[0]}, unsigned {bytes[1]}, unsigned {bytes[2]}, unsigned {bytes[3]});
}
