#include "app/MessageBoxNotifier.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace {

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text)
{
    // A hidden window (behind the tray icon) cannot carry a box.
    QWidget* owner = parent && parent->isVisible() ? parent : nullptr;
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), QString::fromLocal8Bit(text),
                    QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace

void TMessageBoxNotifier::ShowErrorReport(const std::string& text)
{
    ShowBox(parent_, QMessageBox::Critical, text);
}

void TMessageBoxNotifier::ShowEntryMessage(const std::string& text)
{
    ShowBox(parent_, QMessageBox::NoIcon, text);
}

void TMessageBoxNotifier::ShowNotification(const std::string& text)
{
    if (notify_)
        notify_(text);
}
