#include "app/MessageBoxNotifier.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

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

bool TMessageBoxNotifier::Confirm(const std::string& question, const std::string& action)
{
    QWidget* owner = parent_ && parent_->isVisible() ? parent_ : nullptr;
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), QString::fromLocal8Bit(question),
                    QMessageBox::NoButton, owner);
    QPushButton* agree = box.addButton(QString::fromLocal8Bit(action), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == agree;
}

void TMessageBoxNotifier::ShowNotification(const std::string& text)
{
    if (notify_)
        notify_(text);
}
