/*
 * Wraps a Qt tray icon and narrows its activation reasons to two signals. ShowMessage depends on
 * IsShown, which needs both Add to have been called and a notification area to exist at that
 * moment.
 */
#include "app/TrayIcon.h"

#include <QSystemTrayIcon>

TTrayIcon::TTrayIcon(const QIcon& icon, const QString& tip, std::function<bool()> notificationArea,
                     QObject* parent)
    : QObject(parent), icon_(new QSystemTrayIcon(icon, this)), notificationArea_(std::move(notificationArea))
{
    // An empty std::function would throw when IsShown calls it, so Qt's own query takes its place.
    if (!notificationArea_)
        notificationArea_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    icon_->setToolTip(tip);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Context)
            emit RightClicked();
        else if (reason == QSystemTrayIcon::DoubleClick)
            emit DoubleClicked();
    });
}

void TTrayIcon::Add()
{
    icon_->show();
}

void TTrayIcon::Remove()
{
    icon_->hide();
}

bool TTrayIcon::IsShown() const
{
    return icon_->isVisible() && notificationArea_();
}

QString TTrayIcon::Tip() const
{
    return icon_->toolTip();
}

void TTrayIcon::SetTip(const QString& tip)
{
    if (icon_->toolTip() != tip)
        icon_->setToolTip(tip);
}

void TTrayIcon::SetIcon(const QIcon& icon)
{
    icon_->setIcon(icon);
}

bool TTrayIcon::ShowMessage(const QString& title, const QString& text)
{
    // The caller learns from false that it must show the text elsewhere.
    if (!IsShown())
        return false;
    icon_->showMessage(title, text, QSystemTrayIcon::Warning, kMessageTime);
    return true;
}
