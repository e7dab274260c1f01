#include "app/NumberText.h"

#include <cmath>

QString PlainNumberText(double value, const QLocale& locale)
{
    QLocale plain(locale);
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = plain.toString(value, 'f', 2);
    const QString decimal = plain.decimalPoint();
    if (text.contains(decimal)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(decimal))
            text.chop(decimal.size());
    }
    return text;
}

std::optional<double> ParseNumberText(const QString& text, const QLocale& locale)
{
    QString number = text.trimmed();
    const QString group = locale.groupSeparator();
    if (!group.isEmpty())
        number.remove(group);
    number.replace(locale.decimalPoint(), QStringLiteral("."));
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    number.replace(locale.negativeSign(), QStringLiteral("-"));
    if (number.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
