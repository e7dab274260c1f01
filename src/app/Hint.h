#pragma once

#include <QString>
#include <QWidget>

// Hints show in a status bar only; the parts of a compound field carry the field's hint.
inline void SetHint(QWidget* widget, const QString& hint)
{
    widget->setStatusTip(hint);
    for (QWidget* part : widget->findChildren<QWidget*>())
        part->setStatusTip(hint);
}
