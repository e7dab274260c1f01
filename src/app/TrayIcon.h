#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>

class QSystemTrayIcon;

// The program's icon in the desktop's notification area. It reports a right click (for the menu) and
// a double click; a single left click means nothing.
class TTrayIcon : public QObject {
    Q_OBJECT

public:
    // `notificationArea` says whether the desktop has a notification area; empty: ask the desktop.
    TTrayIcon(const QIcon& icon, const QString& tip, std::function<bool()> notificationArea, QObject* parent);

    void Add();
    void Remove();
    // True while the icon actually sits in a notification area, so hiding the window leaves a way back.
    bool IsShown() const;

signals:
    void RightClicked();
    void DoubleClicked();

private:
    QSystemTrayIcon* icon_;
    std::function<bool()> notificationArea_;
};
