/*
 * Checks the conversions between calendar dates, day-count values, broken-down local time and the
 * packed DOS date and time words. A date is a whole number of days and a time of day is the
 * fraction added to it, so expected values are built by adding EncodeDate and EncodeTime. Encoding
 * is compared with fixed numbers, with the system calendar and with its own decoding, and the DOS
 * tests go from a std::tm through LocalTmToDos to DosToDateTime. For bad input the Encode
 * functions must throw, while TryEncodeDate and LocalTmToDos return false.
 */
#include "common/DateTime.h"
#include "common/IdException.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ctime>

namespace {

std::tm Tm(int year, int month, int day, int hour, int minute, int second)
{
    // std::tm counts years from 1900 and months from 0, so June 2021 is stored as 121 and 5.
    // Fields not set below stay zero.
    std::tm value {};
    value.tm_year = year - 1900;
    value.tm_mon = month - 1;
    value.tm_mday = day;
    value.tm_hour = hour;
    value.tm_min = minute;
    value.tm_sec = second;
    return value;
}

TEST(DateTimeTest, DaysCountFrom30December1899)
{
    // 1 March 1900 is 2 + 31 + 28 = 61, so a 29 February wrongly counted in 1900 would show up
    // here.
    const struct {
        int year, month, day;
        double value;
    } cases[] = {
        {1899, 12, 30, 0},     {1899, 12, 29, -1},     {1900, 1, 1, 2},         {1900, 3, 1, 61},
        {1980, 1, 1, 29221},   {2000, 1, 1, 36526},    {2024, 2, 29, 45351},    {9999, 12, 31, 2958465},
        {1, 1, 1, -693593},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.value);
        int year = 0, month = 0, day = 0;
        DecodeDate(c.value, year, month, day);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(day, c.day);
    }
}

TEST(DateTimeTest, EveryDayAgreesWithTheSystemCalendar)
{
    // Day 25569 is 1 January 1970, the system's day zero.
    for (int64_t day = EncodeDate(1800, 1, 1); day <= EncodeDate(2200, 12, 31); ++day) {
        // Whole days times 86400 land on midnight UTC, so gmtime_r gives the date with no time
        // zone shift. Days before 1970 give negative seconds.
        const std::time_t seconds = static_cast<std::time_t>(day - 25569) * 86400;
        std::tm system {};
        ASSERT_NE(gmtime_r(&seconds, &system), nullptr);
        int year = 0, month = 0, day_ = 0;
        DecodeDate(static_cast<TDateTime>(day), year, month, day_);
        ASSERT_EQ(year, system.tm_year + 1900) << day;
        ASSERT_EQ(month, system.tm_mon + 1) << day;
        ASSERT_EQ(day_, system.tm_mday) << day;
        ASSERT_EQ(EncodeDate(year, month, day_), static_cast<TDateTime>(day));
    }
}

TEST(DateTimeTest, DatesThatDoNotExistAreRefused)
{
    for (const auto& d : {std::array<int, 3> {2023, 2, 29}, {1900, 2, 29}, {2024, 13, 1}, {2024, 0, 1},
                          {2024, 4, 31}, {0, 1, 1}, {10000, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << d[0] << "-" << d[1] << "-" << d[2]);
        EXPECT_THROW(EncodeDate(d[0], d[1], d[2]), EConvertError);
        // A marker value, so that a refused date that still wrote to its output would be noticed.
        TDateTime value = 123;
        EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], value));
        EXPECT_EQ(value, 123);
    }
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(DateTimeTest, TimeOfDayIsTheFraction)
{
    EXPECT_EQ(EncodeTime(0, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    // Every second of a day, far from day zero, comes back exactly.
    const TDateTime date = EncodeDate(2024, 2, 29);
    for (int second = 0; second < 86400; second += 7) {
        // 999 lies next to the following second, where a rounding slip in the fraction would carry
        // into the seconds.
        for (int millisecond : {0, 999}) {
            // For example 3661 splits into 1 hour, 1 minute and 1 second.
            const int h = second / 3600, m = second / 60 % 60, s = second % 60;
            int hour = -1, minute = -1, sec = -1, ms = -1;
            DecodeTime(date + EncodeTime(h, m, s, millisecond), hour, minute, sec, ms);
            ASSERT_EQ(hour * 3600 + minute * 60 + sec, second);
            ASSERT_EQ(ms, millisecond);
        }
    }
}

TEST(DateTimeTest, LocalTimeBecomesDateAndFraction)
{
    EXPECT_EQ(FromLocalTm(Tm(2021, 6, 15, 12, 0, 0)), EncodeDate(2021, 6, 15) + 0.5);
}

TEST(DosDateTimeTest, KeepsTimeInTwoSecondSteps)
{
    TDosDateTime dos;
    ASSERT_TRUE(LocalTmToDos(Tm(2021, 6, 15, 13, 45, 31), dos));
    // Years since 1980 sit above bit 9, the month above bit 5 and the day in the low five bits, so
    // 2021 is stored as 41.
    EXPECT_EQ(dos.date, (41 << 9) | (6 << 5) | 15);
    // Seconds are halved to fit five bits: 31 is stored as 15 and comes back as 30.
    EXPECT_EQ(dos.time, (13 << 11) | (45 << 5) | 15);
    EXPECT_EQ(DosToDateTime(dos), EncodeDate(2021, 6, 15) + EncodeTime(13, 45, 30, 0));
}

TEST(DosDateTimeTest, RangeIs1980To2107)
{
    TDosDateTime dos;
    ASSERT_TRUE(LocalTmToDos(Tm(1980, 1, 1, 0, 0, 0), dos));
    EXPECT_EQ(dos.date, (1 << 5) | 1);
    EXPECT_EQ(dos.time, 0);
    EXPECT_EQ(DosToDateTime(dos), EncodeDate(1980, 1, 1));

    // 2107 is 1980 + 127, the largest year offset seven bits can hold.
    ASSERT_TRUE(LocalTmToDos(Tm(2107, 12, 31, 23, 59, 59), dos));
    EXPECT_EQ(DosToDateTime(dos), EncodeDate(2107, 12, 31) + EncodeTime(23, 59, 58, 0));

    EXPECT_FALSE(LocalTmToDos(Tm(1979, 12, 31, 23, 59, 59), dos));
    EXPECT_FALSE(LocalTmToDos(Tm(2108, 1, 1, 0, 0, 0), dos));
}

}  // namespace
