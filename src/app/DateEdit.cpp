/*
 * Keeps the masked text as the field's only state and parses a date out of it whenever one is
 * asked for. A day clicked in the calendar is written back as text, so it reaches listeners
 * through the same signal as typing. Before the line edit handles a digit key, the event filter
 * moves the caret to where DigitPosition says the digit belongs.
 */
#include "app/DateEdit.h"

#include "common/IdGlobal.h"

#include <QCalendarWidget>
#include <QDate>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace {

QDate ToQDate(TDateTime value)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(value, year, month, day);
    return QDate(year, month, day);
}

}  // namespace

TDateEdit::TDateEdit(QWidget* parent)
    : QWidget(parent),
      edit_(new QLineEdit(this)),
      button_(new QToolButton(this)),
      popup_(new QMenu(this)),
      calendar_(new QCalendarWidget(popup_))
{
    // The space after the semicolon is the mask's blank character, the one that DigitPosition
    // looks for.
    edit_->setInputMask(QStringLiteral("99/99/9999; "));
    button_->setIcon(QIcon(QStringLiteral(":/pictures/calendario.png")));
    button_->setFocusPolicy(Qt::NoFocus);
    // A label's mnemonic focuses its buddy only when the buddy itself takes focus; the proxy passes it on.
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(edit_);
    edit_->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);

    auto* calendarAction = new QWidgetAction(popup_);
    calendarAction->setDefaultWidget(calendar_);
    popup_->addAction(calendarAction);
    connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate date) {
        SetDate(EncodeDate(date.year(), date.month(), date.day()));
        // A click inside the embedded calendar does not trigger the menu's action, so the menu is
        // closed here.
        popup_->close();
    });
    connect(button_, &QToolButton::clicked, this, &TDateEdit::ShowCalendar);
    connect(edit_, &QLineEdit::textChanged, this, [this] { emit TextChanged(Text()); });
}

QString TDateEdit::Text() const
{
    // text() drops the mask's blanks; the field's text keeps them.
    return edit_->displayText();
}

void TDateEdit::SetText(const QString& text)
{
    edit_->setText(text);
}

TDateTime TDateEdit::Date() const
{
    // Trimming lets a half-filled place count: " 5/ 3/2024" is read as 5 March 2024.
    const QStringList parts = Text().split(QLatin1Char('/'));
    int32_t day = 0, month = 0, year = 0;
    TDateTime value = 0;
    if (parts.size() == 3 && TryStrToInt(parts[0].trimmed().toStdString(), day) &&
        TryStrToInt(parts[1].trimmed().toStdString(), month) && TryStrToInt(parts[2].trimmed().toStdString(), year) &&
        TryEncodeDate(year, month, day, value))
        return value;
    return 0;
}

void TDateEdit::SetDate(TDateTime date)
{
    edit_->setText(ToQDate(date).toString(QStringLiteral("dd/MM/yyyy")));
}

bool TDateEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->text().size() == 1 && key->text()[0].isDigit())
            edit_->setCursorPosition(DigitPosition(edit_->displayText(), edit_->cursorPosition()));
    }
    // The key is not consumed: the line edit still receives it and inserts the digit at the moved
    // caret.
    return QWidget::eventFilter(watched, event);
}

int TDateEdit::DigitPosition(const QString& shown, int caret)
{
    // A digit typed past blank places goes to the first of them: a date typed where the click left the caret
    // must read as typed, not start in the middle of the year.
    const int firstBlank = static_cast<int>(shown.indexOf(QLatin1Char(' ')));
    if (firstBlank < 0 || firstBlank >= caret)
        return caret;
    // A digit between the first blank and the caret keeps the caret in place. In "12/  /    " a
    // caret at 6 goes back to 3; in "12/ 4/    " it stays at 6.
    for (int i = firstBlank; i < caret && i < shown.size(); ++i)
        if (shown[i].isDigit())
            return caret;
    return firstBlank;
}

void TDateEdit::ShowCalendar()
{
    const TDateTime date = Date();
    // A text that is no valid date opens the calendar on today.
    calendar_->setSelectedDate(date != 0 ? ToQDate(date) : QDate::currentDate());
    popup_->popup(mapToGlobal(QPoint(0, height())));
}
