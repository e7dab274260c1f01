#pragma once

// The progress of the file under way in the operator's words, for the window's status bar and the
// tray's tip: its name, the bytes moved of its size, the percentage, the speed and the time left.
// And how often the window paints a display that keeps changing. No Qt and no clock of its own:
// every call is given the time, so that the rules are tested with fixed clock values.
//
//     grande.bin: 775,5 MB de 1,5 GB (51%), 1,5 MB/s, restam 8 min
//     Enviando grande.bin: 51%, restam 8 min                          (the tip)

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class TTransferProgress {
public:
    using Clock = std::chrono::steady_clock;

    // The bytes of at least this span make one speed sample; the speed shown follows the samples
    // smoothly (kSmoothing of each new one), so that a burst or a pause does not make it jump.
    static constexpr std::chrono::milliseconds kSample {1000};
    static constexpr double kSmoothing = 0.3;

    // A file starts to go out (`download`: to come in); `size` below 0: unknown, shown without a
    // percentage or time left.
    void Started(const std::string& name, int64_t size, Clock::time_point now, bool download = false);
    // The bytes of the file moved so far; no file started: nothing.
    void Moved(int64_t bytes, Clock::time_point now);
    // No file under way any more.
    void Clear();
    bool Active() const { return active_; }

    // 0 to 100, once a size is known.
    std::optional<int> Percent() const;
    // Bytes a second; empty until the first sample.
    std::optional<double> Speed() const { return speed_; }
    // Empty without a file.
    std::string StatusText() const;
    std::string TipText() const;

private:
    std::optional<int64_t> SecondsLeft() const;

    bool active_ = false;
    bool download_ = false;
    std::string name_;
    int64_t size_ = -1;
    int64_t moved_ = 0;
    Clock::time_point sampleStart_;
    int64_t sampleBytes_ = 0;
    std::optional<double> speed_;
};

// How often a display that keeps changing is painted: at once when the last painting is kRefresh
// old, else once the rest of kRefresh has passed, with everything changed meanwhile.
class TDisplayPacing {
public:
    static constexpr std::chrono::milliseconds kRefresh {40};

    // How long a change made now waits for its painting; zero: paint now.
    std::chrono::milliseconds Wait(TTransferProgress::Clock::time_point now) const;
    void Painted(TTransferProgress::Clock::time_point now) { lastPainted_ = now; }

private:
    std::optional<TTransferProgress::Clock::time_point> lastPainted_;
};

// "512 bytes", "1,5 KB", "775,5 MB", "1,5 GB" (units of 1024, one decimal, a decimal comma).
std::string ByteText(int64_t bytes);
// "1,5 MB/s", "300 bytes/s".
std::string SpeedText(double bytesPerSecond);
// "restam 45 s", "restam 2 min", "restam 1 h 05 min"; rounded up.
std::string TimeLeftText(int64_t seconds);
