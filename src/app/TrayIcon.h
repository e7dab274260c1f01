#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>

class QSystemTrayIcon;

// The program's icon in the desktop's notification area. It reports a right click (for the menu) and
// a double click; a single left click means nothing. It also shows short messages of its own.
class TTrayIcon : public QObject {
    Q_OBJECT

public:
    // `notificationArea` says whether the desktop has a notification area; empty: ask the desktop.
    TTrayIcon(const QIcon& icon, const QString& tip, std::function<bool()> notificationArea, QObject* parent);

    void Add();
    void Remove();
    // True while the icon actually sits in a notification area, so hiding the window leaves a way back.
    bool IsShown() const;
    // A message beside the icon that goes away by itself; false where there is no icon to show it by.
    bool ShowMessage(const QString& title, const QString& text);
    // What the icon says when the pointer rests on it, and the picture it shows.
    QString Tip() const;
    void SetTip(const QString& tip);
    void SetIcon(const QIcon& icon);
    // Milliseconds a message stays, where the desktop lets the program choose.
    static constexpr int kMessageTime = 15000;

signals:
    void RightClicked();
    void DoubleClicked();

private:
    QSystemTrayIcon* icon_;
    std::function<bool()> notificationArea_;
};
