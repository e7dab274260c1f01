#pragma once

// Numbers as the settings file and the minutes field write and read them.

#include <QLocale>
#include <QString>

#include <optional>

// The plain form: no digit grouping, a fraction (if any) with at most two decimals and the locale's
// decimal separator.
QString PlainNumberText(double value, const QLocale& locale = QLocale());

// Reads a number in the locale's form: its grouping characters are ignored, and "." or "," counts as
// the decimal separator when it is not the grouping character. Nothing for an empty or unreadable text.
std::optional<double> ParseNumberText(const QString& text, const QLocale& locale = QLocale());
