/*
 * Checks each block against the byte and line limits, counting in locals, before anything is
 * stored or committed.
 */
#include "ftp/IdFTPListingStream.h"

#include "common/IdException.h"

int64_t TIdFTPListingStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    if (Position() + count > MaxBytes)
        throw EIdReceiveLimitExceeded();
    const char* bytes = static_cast<const char*>(buffer);
    int64_t lines = lines_;
    bool afterReturn = afterReturn_;
    for (int64_t i = 0; i < count; ++i) {
        // An LF after a CR adds nothing, even across blocks: "a\r" then "\nb" counts one break.
        if (bytes[i] == '\r' || (bytes[i] == '\n' && !afterReturn))
            ++lines;
        afterReturn = bytes[i] == '\r';
    }
    if (lines > MaxLines)
        throw EIdReceiveLimitExceeded();
    lines_ = lines;
    afterReturn_ = afterReturn;
    return TStringStream::Write(buffer, count);
}
