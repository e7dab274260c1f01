/*
 * Packs the locale's two separators, as UTF-8, into a TNumberFormat.
 */
#include "app/NumberText.h"

TNumberFormat NumberFormatOf(const QLocale& locale)
{
    return TNumberFormat {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
}
