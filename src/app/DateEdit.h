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
    // Where a digit typed with the caret at `caret` belongs in the shown text `shown`.
    static int DigitPosition(const QString& shown, int caret);

signals:
    void TextChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowCalendar();

    QLineEdit* edit_;
    QToolButton* button_;
    QMenu* popup_;
    QCalendarWidget* calendar_;
};
