#pragma once

// A time limit as a deadline, for a step that waits several times within one limit.

#include "common/IdGlobal.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

class TIdDeadline {
public:
    // `timeLimit` in milliseconds; -2 (TimeLimitInfinite): none.
    explicit TIdDeadline(int32_t timeLimit)
        : infinite_(timeLimit == TimeLimitInfinite),
          end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int32_t>(0, timeLimit)))
    {
    }
    // What remains of the limit, never below 0; -2 without a limit.
    int32_t Left() const
    {
        if (infinite_)
            return TimeLimitInfinite;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        return static_cast<int32_t>(std::max<int64_t>(0, left.count()));
    }

private:
    bool infinite_;
    std::chrono::steady_clock::time_point end_;
};
