#pragma once

#include "app/UserNotifier.h"

class QWidget;

// Modal message boxes titled with the application's title: the error report with a stop icon, the
// per-entry message without one, each with an OK button.
class TMessageBoxNotifier : public TUserNotifier {
public:
    explicit TMessageBoxNotifier(QWidget* parent = nullptr) : parent_(parent) {}
    void ShowErrorReport(const std::string& text) override;
    void ShowEntryMessage(const std::string& text) override;

private:
    QWidget* parent_;
};
