// Lines and numeric replies on a TCP connection.

#include "connection/IdTCPConnection.h"

#include "common/IdException.h"

#include <algorithm>
#include <cstring>

int64_t FindInMemory(const std::string& pattern, const char* block, int64_t size)
{
    if (pattern.empty() || static_cast<int64_t>(pattern.size()) > size || !block)
        return 0;
    if (pattern.size() == 1) {
        const void* found = std::memchr(block, pattern[0], static_cast<size_t>(size));
        return found ? static_cast<const char*>(found) - block + 1 : 0;
    }
    const void* found = ::memmem(block, static_cast<size_t>(size), pattern.data(), pattern.size());
    return found ? static_cast<const char*>(found) - block + 1 : 0;
}

std::string TIdTCPConnection::SplitOrRaise(int32_t maxLength)
{
    if (maxLineAction_ == maException)
        throw EIdReadLnMaxLineLengthExceeded();
    lineWasSplit_ = true;
    return pendingInput_.TakeFront(maxLength);
}

std::string TIdTCPConnection::ReadLine(const std::string& terminator, int32_t timeLimit, int32_t maxLength)
{
    if (maxLength == -1)
        maxLength = maxLineLength_;
    const std::string ending = terminator.empty() ? std::string("\n") : terminator;
    lineWasSplit_ = false;
    lineTimedOut_ = false;

    int64_t found = 0;
    int64_t searched = 0;  // pending bytes already searched: a long line is not searched again
    do {
        const int64_t size = pendingInput_.Size();
        if (size > 0) {
            found = FindInMemory(ending, pendingInput_.UnreadStart() + searched, size - searched);
            if (found > 0)
                found += searched;
            searched = size;
        }
        if (maxLength != 0 && found - 1 > maxLength)
            return SplitOrRaise(maxLength);
        if (found == 0) {
            if (maxLength != 0 && searched > maxLength)
                return SplitOrRaise(maxLength);
            CheckLink(true, true);
            const int32_t received = FillInput(true, timeLimit, timeLimit == TimeLimitDefault);
            // The peer closed (0) or an explicit limit ran out (-1): no line; what arrived stays pending.
            if (received <= 0) {
                lineTimedOut_ = true;
                return std::string();
            }
        }
    } while (found <= 0);

    std::string line = pendingInput_.TakeFront(found + static_cast<int64_t>(ending.size()) - 1);
    size_t length = line.size() - ending.size();
    if (ending == "\n" && length > 0 && line[length - 1] == '\r')
        --length;
    line.resize(length);
    return line;
}

std::string TIdTCPConnection::ReadNonEmptyLine(int32_t maxAttempts)
{
    std::string result;
    for (int32_t attempts = 0; result.empty() && attempts < maxAttempts; ++attempts)
        result = TrimControl(ReadLine("\n", TimeLimitDefault, -1));
    return result;
}

namespace {

// A multi-line reply ends with the first line that starts with its code and a blank ("220 ready"
// ends "220-Welcome"), or that holds its code alone: a last line of code and blank, trimmed.
bool EndsReply(const std::string& line, const std::string& code)
{
    return SameTextAscii(line.substr(0, 4), code + " ") || SameTextAscii(line, code);
}

}  // namespace

std::string TIdTCPConnection::ReadReplyLine(int32_t& lines, int64_t& bytes)
{
    std::string line;
    while (line.empty()) {
        const std::string raw = ReadLine("\n", TimeLimitDefault, -1);
        bytes += static_cast<int64_t>(raw.size()) + 1;
        if (++lines > MaxReplyLines || bytes > MaxReplyBytes) {
            // Where this reply would end and the next begin can no longer be told.
            LoseLink();
            throw EIdReceiveLimitExceeded();
        }
        line = TrimControl(raw);
    }
    return line;
}

void TIdTCPConnection::CollectReply()
{
    int32_t lineCount = 0;
    int64_t byteCount = 0;
    TStringList lines;
    std::string line = ReadReplyLine(lineCount, byteCount);
    lines.Add(line);
    if (line.size() > 3 && line[3] == '-') {
        const std::string code = line.substr(0, 3);
        do {
            line = ReadReplyLine(lineCount, byteCount);
            lines.Add(line);
        } while (!EndsReply(line, code));
    }
    lastReply_.ParseReplyLines(lines);
}

bool TIdTCPConnection::CollectReplyWithin(int32_t milliseconds)
{
    // Every wait of the reply is cut to the deadline, which ends with the call, also on failure.
    struct Deadline {
        std::optional<DeadlineClock::time_point>& deadline;
        ~Deadline() { deadline.reset(); }
    } scope {readDeadline_};
    readDeadline_ = DeadlineClock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    try {
        CollectReply();
    } catch (const EIdReadTimeout&) {
        return false;
    }
    return true;
}

int16_t TIdTCPConnection::ReadReply(const TIdReplyCodes& allowed)
{
    CollectReply();
    return CheckReplyCode(static_cast<int16_t>(lastReply_.NumericCode()), allowed);
}

int16_t TIdTCPConnection::CheckReplyCode(int16_t code, const TIdReplyCodes& allowed)
{
    if (allowed.empty())
        return code;
    for (int16_t permitted : allowed)
        if (permitted == code)
            return code;
    RaiseReplyError();
}

void TIdTCPConnection::RaiseReplyError()
{
    throw EIdProtocolReplyError(lastReply_.NumericCode(), lastReply_.ErrorMessage());
}

int16_t TIdTCPConnection::SendCommand(const std::string& command, const TIdReplyCodes& allowed)
{
    WriteLine(command);
    return ReadReply(allowed);
}

int16_t TIdTCPConnection::SendCommand(const std::string& command, int16_t code)
{
    if (code == -1)
        return SendCommand(command, TIdReplyCodes {});
    return SendCommand(command, TIdReplyCodes {code});
}
