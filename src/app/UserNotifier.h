#pragma once

#include <string>

// How the window tells the operator about failures. The two boxes wait for the operator's OK; a
// notification never waits.
class TUserNotifier {
public:
    virtual ~TUserNotifier() = default;
    // The application's error report for a failure that left its handler; `text` is already final.
    virtual void ShowErrorReport(const std::string& text) = 0;
    // The failure of one entry of a loop over list entries; the loop goes on afterwards.
    virtual void ShowEntryMessage(const std::string& text) = 0;
    // What an unattended run (a timer tick) has to say, shown beside the tray icon; returns at once.
    virtual void ShowNotification(const std::string& text) = 0;
    // Asks before something that cannot be undone; true when the operator agrees. `action` is the
    // agreeing button's caption.
    virtual bool Confirm(const std::string& question, const std::string& action) = 0;
    // A question answered "Sim" or "Não" (the default); true for "Sim".
    virtual bool AskYesNo(const std::string& question) { return Confirm(question, "&Sim"); }
};

// The error report's text for a message: a full stop is appended when the last character's code is
// above that of the full stop, so "Not Connected" gets one and "Disconnected." or "(x)" do not.
std::string ErrorReportText(const std::string& message);
