#include "service/ServiceLog.h"

#include "common/OneLine.h"
#include "common/SecretMask.h"
#include "common/WriteAll.h"

#include <utility>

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
    // Written outside the lock: a full pipe must not keep another thread from its own line. Nowhere
    // to log to: delivery goes on.
    WriteAll(fd_, line);
}

void TServiceLog::Routine(const std::string& text)
{
    if (!quiet_)
        Line(text);
}
