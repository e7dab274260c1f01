#pragma once

// Process settings that a test changes while it runs and puts back when it ends: environment
// variables, the per-user configuration and data folders, and the largest file the process may write.

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/resource.h>

// Sets one environment variable while it lives and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            previous_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (previous_)
            setenv(name_.c_str(), previous_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A session bus address that leads nowhere: the desktop's keyring is out of reach, as on a machine
// without a desktop, and a test never touches the keyring of the session it runs in.
inline constexpr const char* kNoSessionBus = "unix:path=/nonexistent/remessor-test/bus";

// Points $XDG_CONFIG_HOME at a folder of the test while it lives, so the password key is made there.
class ScopedConfigHome : public ScopedVariable {
public:
    explicit ScopedConfigHome(const std::string& folder) : ScopedVariable("XDG_CONFIG_HOME", folder) {}
};

// Points $XDG_DATA_HOME at a folder of the test while it lives, so the delivery journal is made there.
class ScopedDataHome : public ScopedVariable {
public:
    explicit ScopedDataHome(const std::string& folder) : ScopedVariable("XDG_DATA_HOME", folder) {}
};

// Lets this process write files up to `bytes` long only, so a write is refused even for root.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // the refused write then fails with EFBIG
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};
