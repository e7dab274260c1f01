#pragma once

#include "app/UserNotifier.h"

#include <functional>

class QWidget;

// Modal message boxes titled with the application's title: the error report with a stop icon, the
// per-entry message without one, each with an OK button. Notifications go to `notify`.
class TMessageBoxNotifier : public TUserNotifier {
public:
    explicit TMessageBoxNotifier(QWidget* parent = nullptr, std::function<void(const std::string&)> notify = {})
        : parent_(parent), notify_(std::move(notify))
    {
    }
    void ShowErrorReport(const std::string& text) override;
    void ShowEntryMessage(const std::string& text) override;
    void ShowNotification(const std::string& text) override;
    // A question box whose default, and Escape, is "Cancelar".
    bool Confirm(const std::string& question, const std::string& action) override;
    // The same with "Sim" and "Não", the default and Escape's answer.
    bool AskYesNo(const std::string& question) override;

private:
    QWidget* parent_;
    std::function<void(const std::string&)> notify_;
};
