#pragma once

// The text of a listing as it arrives, held in memory up to a limit: room for a million names,
// and a firm end to a listing that never ends.

#include "common/Streams.h"

#include <cstdint>

class TIdFTPListingStream : public TStringStream {
public:
    static constexpr int64_t MaxBytes = int64_t {128} << 20;
    static constexpr int64_t MaxLines = 2000000;

    // Appends like any memory stream; throws EIdReceiveLimitExceeded, keeping nothing of the
    // block, once the text would pass MaxBytes or hold more than MaxLines lines.
    int64_t Write(const void* buffer, int64_t count) override;

private:
    int64_t lines_ = 0;          // line breaks so far: CR LF, a lone CR or a lone LF each count once
    bool afterReturn_ = false;   // the last byte written was a CR
};
