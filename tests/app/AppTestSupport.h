#pragma once

// Fixtures shared by the window's tests: one QApplication for the test program, a notifier that
// records instead of opening modal boxes or notifications, and the one way to wait for the window:
// let it handle its events until something holds.

#include "app/UserNotifier.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One QApplication for the whole test program, made before the first test and gone before main()
// returns: Qt cannot tear it down safely among the static destructors at exit.
class QtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // The window stores passwords; none of them may land in the keyring of the session the tests run in.
        setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
        // A desktop's screen, larger than the window, as operators have (the offscreen platform's own is
        // 800 x 600); a test that asks for another screen names it in QT_QPA_PLATFORM.
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        if (platform && std::string(platform) == "offscreen") {
            screenFile_ = std::make_unique<TempDir>();
            const std::string file = screenFile_->Write("screen.json", OffscreenScreen(1920, 1080));
            setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).c_str(), 1);
        }
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override
    {
        application_.reset();
        screenFile_.reset();
    }

    // The offscreen platform's settings for one screen of this size, at a scale of 1.
    static std::string OffscreenScreen(int width, int height)
    {
        return R"({"screens": [{"name": "tela", "x": 0, "y": 0, "width": )" + std::to_string(width) +
               R"(, "height": )" + std::to_string(height) +
               R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    }

private:
    int argc_ = 1;
    char name_[10] = "app_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<TempDir> screenFile_;
    std::unique_ptr<QApplication> application_;
};

inline testing::Environment* const qtApplicationEnvironment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);  // the test framework owns it

class TRecordingNotifier : public TUserNotifier {
public:
    void ShowErrorReport(const std::string& text) override
    {
        errorReports.push_back(text);
        if (whileErrorReportShows)
            whileErrorReportShows();
    }
    void ShowEntryMessage(const std::string& text) override
    {
        entryMessages.push_back(text);
        if (whileEntryMessageShows)
            whileEntryMessageShows();
    }
    void ShowNotification(const std::string& text) override { notifications.push_back(text); }
    bool Confirm(const std::string& question, const std::string&) override
    {
        questions.push_back(question);
        return agree;
    }

    std::vector<std::string> errorReports;
    std::vector<std::string> entryMessages;
    std::vector<std::string> notifications;
    std::vector<std::string> questions;
    // The operator's answer to every question.
    bool agree = true;
    // Runs as if the operator looked at the window while the entry's box is open.
    std::function<void()> whileEntryMessageShows;
    // The same for an error report's box.
    std::function<void()> whileErrorReportShows;
};

// Lets the application handle its events until `done` holds; false when that takes longer than the
// limit, which is there only so that a fault fails the test instead of hanging it.
template <typename Condition>
bool ProcessEventsUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const QDeadlineTimer deadline(limit.count());
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Sleeps until an event comes, and looks at the condition again at least every 10 ms.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
