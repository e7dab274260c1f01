/*
 * Turns the byte counts of one file into a smoothed speed, a percentage and a time left, and words
 * them. Started resets the counters, Moved takes the running total (not an increment) and closes a
 * speed sample once enough time has passed, and the text methods read what those two left.
 * TDisplayPacing shares only the clock type and measures the time since the last painting.
 */
#include "delivery/control/TransferProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};

// One decimal with a decimal comma: "1,5".
std::string OneDecimal(double value)
{
    // The largest int64_t comes to 8388608,0 in TB, so 32 characters are ample.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '.', ',');
    return shown;
}

}  // namespace

std::string ByteText(int64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // The first division goes with unit 0, KB. 1572864 bytes become 1536, then 1,5 with unit 1:
    // "1,5 MB". At TB the loop stops, however large the value.
    value /= 1024;
    // By the value as shown: 1023,96 KB reads "1,0 MB", not "1024,0 KB".
    while (std::round(value * 10) / 10 >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    return OneDecimal(value) + " " + kUnits[unit];
}

std::string SpeedText(double bytesPerSecond)
{
    return ByteText(static_cast<int64_t>(std::llround(std::max(bytesPerSecond, 0.0)))) + "/s";
}

std::string TimeLeftText(int64_t seconds)
{
    seconds = std::max<int64_t>(seconds, 0);
    if (seconds < 60)
        return "restam " + std::to_string(seconds) + " s";
    // Rounds up: 61 s give 120 / 60 = 2 min. From 3541 s on this reaches 60, so the text changes
    // to "restam 1 h 00 min".
    const int64_t minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return "restam " + std::to_string(minutes) + " min";
    char text[48];
    std::snprintf(text, sizeof text, "restam %lld h %02lld min", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return text;
}

void TTransferProgress::Started(const std::string& name, int64_t size, Clock::time_point now, bool download)
{
    active_ = true;
    download_ = download;
    name_ = name;
    size_ = size;
    moved_ = 0;
    sampleStart_ = now;
    sampleBytes_ = 0;
    // Without this the new file would start with the speed of the one before.
    speed_.reset();
}

void TTransferProgress::Moved(int64_t bytes, Clock::time_point now)
{
    if (!active_)
        return;
    // Stored before the span is checked, so the percentage advances on each call while the speed
    // waits for a full sample.
    moved_ = bytes;
    const std::chrono::duration<double> span = now - sampleStart_;
    if (span < kSample)
        return;
    // The span is at least kSample here, so the divisor is never zero. A total that went backwards
    // counts as a rate of 0.
    const double rate = static_cast<double>(std::max<int64_t>(bytes - sampleBytes_, 0)) / span.count();
    // The first sample is taken whole. After that, a speed of 1000 and a new rate of 2000 give 0.3
    // * 2000 + 0.7 * 1000 = 1300.
    speed_ = speed_ ? kSmoothing * rate + (1 - kSmoothing) * *speed_ : rate;
    sampleStart_ = now;
    sampleBytes_ = bytes;
}

void TTransferProgress::Clear()
{
    active_ = false;
    name_.clear();
    speed_.reset();
}

std::optional<int> TTransferProgress::Percent() const
{
    if (!active_ || size_ < 0)
        return std::nullopt;
    // An empty file counts as complete, which also avoids dividing by zero.
    if (size_ == 0)
        return 100;
    // Rounded down, so 999 of 1000 bytes show 99% and 100% waits for the last byte. The clamp
    // covers a file that moves more bytes than its announced size.
    const double percent = std::floor(static_cast<double>(moved_) * 100.0 / static_cast<double>(size_));
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

std::optional<int64_t> TTransferProgress::SecondsLeft() const
{
    // active_ is not checked: Clear and Started both empty speed_, which is enough to give no
    // time.
    if (!speed_ || *speed_ <= 0 || size_ < 0 || moved_ >= size_)
        return std::nullopt;
    return static_cast<int64_t>(std::ceil(static_cast<double>(size_ - moved_) / *speed_));
}

std::string TTransferProgress::StatusText() const
{
    if (!active_)
        return std::string();
    std::string text = name_ + ": " + ByteText(moved_);
    // Percent is empty for an unknown size, so a negative size_ never reaches ByteText.
    if (const std::optional<int> percent = Percent())
        text += " de " + ByteText(size_) + " (" + std::to_string(*percent) + "%)";
    if (speed_)
        text += ", " + SpeedText(*speed_);
    if (const std::optional<int64_t> left = SecondsLeft())
        text += ", " + TimeLeftText(*left);
    return text;
}

std::string TTransferProgress::TipText() const
{
    if (!active_)
        return std::string();
    std::string text = (download_ ? "Baixando " : "Enviando ") + name_ + ": ";
    if (const std::optional<int> percent = Percent())
        text += std::to_string(*percent) + "% de " + ByteText(size_);
    else
        text += ByteText(moved_);
    if (const std::optional<int64_t> left = SecondsLeft())
        text += ", " + TimeLeftText(*left);
    return text;
}

std::chrono::milliseconds TDisplayPacing::Wait(TTransferProgress::Clock::time_point now) const
{
    if (!lastPainted_)
        return std::chrono::milliseconds(0);
    // The cast drops fractions: 39,9 ms count as 39, and the wait is 1 ms rather than zero.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - *lastPainted_);
    return since >= kRefresh ? std::chrono::milliseconds(0) : kRefresh - since;
}
