#include "service/ServiceLog.h"

#include "common/SecretMask.h"

#include <cerrno>
#include <utility>

namespace {

std::string OneLine(const std::string& text)
{
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            line += ' ';
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

}  // namespace

TServiceLog::TServiceLog(int fd) : fd_(fd) {}

void TServiceLog::SetSecret(const std::string& secret)
{
    std::lock_guard<std::mutex> lock(mutex_);
    secret_ = secret;
}

void TServiceLog::Line(const std::string& text)
{
    std::string line = OneLine(text);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        line = MaskSecret(std::move(line), secret_);
    }
    line += '\n';
    // Written outside the lock: a full pipe must not keep another thread from its own line.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(fd_, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;  // nowhere to log to: delivery goes on
        done += static_cast<size_t>(written);
    }
}

void TServiceLog::Routine(const std::string& text)
{
    if (!quiet_)
        Line(text);
}
