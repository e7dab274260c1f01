/*
 * Shows messages and questions in modal boxes, through ShowBox for a single OK and Ask for a
 * choice of two, while a notification goes to the callback. A box runs its own event loop, so
 * these calls return when the operator has closed it.
 */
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

// A question box whose default, and Escape, is the refusing button.
bool Ask(QWidget* parent, const std::string& question, const QString& agreeing, const QString& refusing)
{
    QWidget* owner = parent && parent->isVisible() ? parent : nullptr;
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), QString::fromLocal8Bit(question),
                    QMessageBox::NoButton, owner);
    QPushButton* agree = box.addButton(agreeing, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(refusing, QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Escape and closing the box count as the refusing button, so they give false.
    return box.clickedButton() == agree;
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
    // `action` becomes the caption of the agreeing button.
    return Ask(parent_, question, QString::fromLocal8Bit(action), QStringLiteral("Cancelar"));
}

bool TMessageBoxNotifier::AskYesNo(const std::string& question)
{
    return Ask(parent_, question, QStringLiteral("&Sim"), QStringLiteral("&Não"));
}

void TMessageBoxNotifier::ShowNotification(const std::string& text)
{
    // Calling an empty std::function would throw; without a callback the text is dropped.
    if (notify_)
        notify_(text);
}
