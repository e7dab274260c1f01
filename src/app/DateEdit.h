#pragma once

#include "common/DateTime.h"

#include <QString>
#include <QWidget>

class QCalendarWidget;
class QLineEdit;
class QMenu;
class QToolButton;

// A date field: a masked line edit day/month/year whose empty text is "  /  /    " (blanks in place of
// the digits, separators kept), with a button that pops up a calendar.
class TDateEdit : public QWidget {
    Q_OBJECT

public:
    explicit TDateEdit(QWidget* parent = nullptr);

    // The text as the field shows it, blanks included.
    QString Text() const;
    void SetText(const QString& text);
    // The date at midnight; 0, the null date, when the text is no valid date.
    TDateTime Date() const;
    void SetDate(TDateTime date);

signals:
    void TextChanged(const QString& text);

private:
    void ShowCalendar();

    QLineEdit* edit_;
    QToolButton* button_;
    QMenu* popup_;
    QCalendarWidget* calendar_;
};
