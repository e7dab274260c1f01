/*
 * Shows a two-decimal value as a grouped whole number and reads typed text back with the settings'
 * own number reader.
 */
#include "app/NumberEdit.h"

#include "app/NumberText.h"
#include "delivery/profile/DeliveryProfile.h"

#include <cmath>

TNumberEdit::TNumberEdit(QWidget* parent) : QDoubleSpinBox(parent)
{
    setDecimals(2);
    setRange(TDeliveryProfile::kLeastMinutes, TDeliveryProfile::kMostMinutes);
    setValue(1);
}

QString TNumberEdit::textFromValue(double value) const
{
    QLocale grouped = locale();
    // Clears the flag on a copy, for locales that leave the grouping out; 1234.56 then shows as
    // 1.235 in Brazilian form.
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(std::round(value), 'f', 0);
}

double TNumberEdit::valueFromText(const QString& text) const
{
    // The shown text is rounded; reading it back unchanged must not drop the decimals.
    if (text == textFromValue(value()))
        return value();
    // Text that is no number falls back to the minimum.
    return ReadSettingNumber(text.toStdString(), NumberFormatOf(locale())).value_or(minimum());
}

QValidator::State TNumberEdit::validate(QString& text, int&) const
{
    const QString allowed = QStringLiteral("0123456789.,-+ ") + locale().groupSeparator() + locale().decimalPoint();
    for (const QChar c : text) {
        if (!allowed.contains(c))
            return QValidator::Invalid;
    }
    // Unfinished or out-of-range text is Intermediate, not Invalid, so that typing can go on.
    const auto number = ReadSettingNumber(text.toStdString(), NumberFormatOf(locale()));
    return number && *number >= minimum() && *number <= maximum() ? QValidator::Acceptable
                                                                   : QValidator::Intermediate;
}
