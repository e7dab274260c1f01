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

    // Quiet: Routine lines are dropped. For a round run from cron, which mails whatever is written:
    // a round with nothing to deliver and nothing failed writes nothing.
    void SetQuiet(bool quiet) { quiet_ = quiet; }

    // Writes the text as one line: line breaks inside become blanks. Safe from any thread; one
    // write per line, so that lines of two threads do not mix.
    void Line(const std::string& text);
    // A line that tells of no file and no fault (the settings read, a round begun or ended with
    // nothing done): written unless quiet.
    void Routine(const std::string& text);

private:
    int fd_;
    bool quiet_ = false;
    std::mutex mutex_;
    std::string secret_;
};
