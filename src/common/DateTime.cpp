/*
 * Converts between calendar dates, DOS date stamps and TDateTime, a number whose whole part counts
 * days from 1899-12-30 and whose fraction is the part of the day gone by. Encoding and decoding
 * share one day count in which 0001-01-01 is day 1. The functions that read the clock or a std::tm
 * build their value from EncodeDate and EncodeTime, so out-of-range fields end in EConvertError;
 * TryEncodeDate reports the same for dates by returning false.
 */
#include "common/DateTime.h"

#include "common/IdException.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr int64_t kDaysFrom0001To1899_12_30 = 693594;  // days before the date-time's day zero

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& value)
{
    // The month is checked before DaysInMonth uses it as an index. On false, value is left
    // untouched.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    int64_t days = day;
    for (int m = 1; m < month; ++m)
        days += DaysInMonth(year, m);
    // Whole years before this one, with their leap days. For 2000-03-01, days is 61 and y is 1999:
    // 61 + 729635 + 499 - 19 + 4 = 730180, less 693594 gives 36586.
    const int64_t y = year - 1;
    days += y * 365 + y / 4 - y / 100 + y / 400;
    value = static_cast<TDateTime>(days - kDaysFrom0001To1899_12_30);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime value = 0;
    if (!TryEncodeDate(year, month, day, value))
        throw EConvertError("Invalid argument to date encode");
    return value;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999)
        throw EConvertError("Invalid argument to time encode");
    // The 60.0 makes the sum a double from the start; noon gives 0.5.
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / 86400000.0;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    int64_t days = static_cast<int64_t>(std::floor(value)) + kDaysFrom0001To1899_12_30;  // 1 = 0001-01-01
    // Dates before year 1 come back as 0, 0, 0.
    if (days <= 0) {
        year = month = day = 0;
        return;
    }
    int y = 1;
    // Whole 400-, 100-, 4- and 1-year cycles, then months.
    int64_t d = days - 1;
    y += static_cast<int>(d / 146097) * 400;
    d %= 146097;
    // The last day of a 400-year cycle would divide to 4 and land in the next cycle, so the
    // quotient stops at 3; the single years below need the same. For 2000-12-31, d is 146096 here:
    // the cap gives 1901, then 24 four-year cycles give 1997, and the capped 3 gives 2000 with d =
    // 365.
    int64_t c = std::min<int64_t>(d / 36524, 3);
    y += static_cast<int>(c) * 100;
    d -= c * 36524;
    y += static_cast<int>(d / 1461) * 4;
    d %= 1461;
    int64_t k = std::min<int64_t>(d / 365, 3);
    y += static_cast<int>(k);
    d -= k * 365;
    int m = 1;
    while (d >= DaysInMonth(y, m)) {
        d -= DaysInMonth(y, m);
        ++m;
    }
    year = y;
    month = m;
    day = static_cast<int>(d) + 1;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond)
{
    const double fraction = std::fabs(value - std::trunc(value));
    int64_t ms = std::llround(fraction * 86400000.0);
    // Rounding can reach a full day. The date is decoded separately and cannot take a carry, so
    // the time stops at 23:59:59.999.
    if (ms >= 86400000)
        ms = 86399999;
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    millisecond = static_cast<int>(ms % 1000);
}

TDateTime FromLocalTm(const std::tm& local)
{
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, 0);
}

TDateTime Now()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    localtime_r(&seconds, &local);
    // Taken from the same clock reading as the seconds, so the two cannot disagree.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
}

TDateTime Today()
{
    return std::floor(Now());
}

bool LocalTmToDos(const std::tm& local, TDosDateTime& dos)
{
    const int year = local.tm_year + 1900;
    // The year has seven bits counted from 1980, hence the end at 2107.
    if (year < 1980 || year > 2107)
        return false;
    dos.date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are stored halved to fit five bits: 13:45:31 becomes 26624 + 1440 + 15 = 28079 and
    // reads back as 13:45:30.
    dos.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return true;
}

TDateTime DosToDateTime(const TDosDateTime& dos)
{
    const int year = (dos.date >> 9) + 1980;
    const int month = (dos.date >> 5) & 0x0F;
    const int day = dos.date & 0x1F;
    const int hour = dos.time >> 11;
    const int minute = (dos.time >> 5) & 0x3F;
    const int second = (dos.time & 0x1F) * 2;
    // Throws EConvertError for fields that form no date or time, such as a stamp of 0, whose month
    // and day are 0.
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0);
}
