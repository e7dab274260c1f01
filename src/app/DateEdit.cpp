#include "app/DateEdit.h"

#include "common/IdGlobal.h"

#include <QCalendarWidget>
#include <QDate>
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
    edit_->setInputMask(QStringLiteral("99/99/9999; "));
    button_->setIcon(QIcon(QStringLiteral(":/pictures/calendario.png")));
    button_->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(edit_);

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

void TDateEdit::ShowCalendar()
{
    const TDateTime date = Date();
    calendar_->setSelectedDate(date != 0 ? ToQDate(date) : QDate::currentDate());
    popup_->popup(mapToGlobal(QPoint(0, height())));
}
