#pragma once

// The date-time value: days since 30 December 1899, with the time of day as the fraction.
// 0 is the null date-time, earlier than any real date.

#include <cstdint>
#include <ctime>

using TDateTime = double;

// Throws EConvertError for a date or time that does not exist.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);

// Today at midnight, and now, in the machine's local time.
TDateTime Today();
TDateTime Now();

// A broken-down local time as a date-time value (seconds kept whole).
TDateTime FromLocalTm(const std::tm& local);

// The DOS date-time form: a date from 1980 to 2107 and a time in two-second steps.
struct TDosDateTime {
    uint16_t date = 0;  // bits 15..9 year since 1980, 8..5 month, 4..0 day
    uint16_t time = 0;  // bits 15..11 hour, 10..5 minute, 4..0 seconds / 2
};
// False when the time lies outside the form's range.
bool LocalTmToDos(const std::tm& local, TDosDateTime& dos);
TDateTime DosToDateTime(const TDosDateTime& dos);
