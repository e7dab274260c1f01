#pragma once

// The service's log: one short line per event on standard error, plain text for journald (which
// stamps the time itself, so no time is written here), with the password masked wherever it shows.

#include <mutex>
#include <string>
#include <unistd.h>

class TServiceLog {
public:
    explicit TServiceLog(int fd = STDERR_FILENO);

    // The password: masked in every line (MaskSecret), whatever the line came from (a server may
    // echo it in a reply).
    void SetSecret(const std::string& secret);

    // Writes the text as one line: line breaks inside become blanks. Safe from any thread; one
    // write per line, so that lines of two threads do not mix.
    void Line(const std::string& text);

private:
    int fd_;
    std::mutex mutex_;
    std::string secret_;
};
