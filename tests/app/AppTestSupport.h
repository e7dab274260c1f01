#pragma once

// Fixtures shared by the window's tests: one QApplication for the test program, a notifier that records
// instead of opening modal boxes, and a per-user configuration folder of the test's own.

#include "app/UserNotifier.h"
#include "support/TempDir.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

// One QApplication for the whole test program, made before the first test and gone before main()
// returns: Qt cannot tear it down safely among the static destructors at exit.
class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override { application_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[10] = "app_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

inline testing::Environment* const qtApplicationEnvironment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);  // the test framework owns it

class TRecordingNotifier : public TUserNotifier {
public:
    void ShowErrorReport(const std::string& text) override { errorReports.push_back(text); }
    void ShowEntryMessage(const std::string& text) override { entryMessages.push_back(text); }

    std::vector<std::string> errorReports;
    std::vector<std::string> entryMessages;
};

// Points $XDG_CONFIG_HOME at a folder of the test while it lives, so the password key is made there.
class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const std::string& folder)
    {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            previous_ = old;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~ScopedConfigHome()
    {
        if (previous_)
            setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

private:
    std::optional<std::string> previous_;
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
