#pragma once

// The window's numbers in its locale's form, read and written by the settings' one number reading
// and written form (settings/SettingNumber.h).

#include "settings/SettingNumber.h"

#include <QLocale>

// The locale's decimal and grouping characters.
TNumberFormat NumberFormatOf(const QLocale& locale = QLocale());
