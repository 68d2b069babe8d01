// FoxPro driver: date arithmetic of the index-expression language. Dates are
// day numbers of the proleptic Gregorian calendar; their text follows the
// connection's SET_DATE and SET_CENTURY options (the date-format code).
#pragma once

#include <cstdint>

class CTavUcStr;

// Day number of 1 January of year 1 minus one: day numbers count days from
// there, so 1 January of year 1 is 1721426. Day number 0 is the empty date.
inline constexpr int32_t kTavFoxDayOffset = 1721425;
inline constexpr int32_t kTavFoxFirstDay = 1721426;  // 1 January 1
inline constexpr int32_t kTavFoxLastDay = 5373484;   // 31 December 9999

// The date-format code: bits 0-2 the SET_DATE format (0 AMERICAN MDY "/",
// 1 ANSI YMD ".", 2 BRITISH DMY "/", 3 GERMAN DMY ".", 4 ITALIAN DMY "-",
// 5 JAPAN YMD "/", 6 USA MDY "-"; the connection names them), bit 3
// SET_CENTURY ON. Every other bit of a code is ignored here (the code may
// travel inside a larger option word). Format index 7 reads as AMERICAN.
inline constexpr int32_t kTavFoxDateFormatMask = 7;
inline constexpr int32_t kTavFoxDateCentury = 8;

// Longest text TavFoxParseDate reads; a longer one is no date.
inline constexpr int32_t kTavFoxMaxDateText = 31;

// Days of the years 1 .. year - 1: (y-1)*365 + (y-1)/4 - (y-1)/100 +
// (y-1)/400, divisions truncating toward zero (so years below 1 give the
// same formula's value, not a calendar count). Exact for every 32-bit year.
int64_t TavFoxDaysBeforeYear(int32_t year);

// 1 when the year is a leap year (divisible by 4 and not by 100, or by 400;
// the same rule for years below 1).
int TavFoxIsLeapYear(int32_t year);

// Day number of (year, month, day). A month outside 1..12 moves whole years
// (month 13 is January of the next year, month 0 December of the year
// before); the day is not checked (day 0 is the last day of the month
// before, day 40 lands in a later month). 0 when the year after that
// normalisation is below 1, and when the result does not fit 32 bits.
// Never raises.
int32_t TavFoxDayNumber(int32_t year, int32_t month, int32_t day);

// The year, month (1..12), day of the month and weekday (1 Sunday .. 7
// Saturday) of a day number. Defined for every 32-bit number; the empty
// date 0 gives -4713, 11, 23 and 2 by the same arithmetic. Never raise.
int32_t TavFoxYearOf(int32_t dayNumber);
int32_t TavFoxMonthOf(int32_t dayNumber);
int32_t TavFoxDayOf(int32_t dayNumber);
int32_t TavFoxWeekdayOf(int32_t dayNumber);

// Replaces `out` by the text of the day number under the date-format code:
// the format's field order, widths (2, or 4 for the year with the century
// bit) and separator, every field with leading zeros; without the century
// bit the year is its last two digits. The empty date 0 (and any day number
// before 1 January of year 1, which has no calendar text) gives blanks in
// place of the digits with both separators. A year above 9999 posts driver
// diagnostic (4, 11) "Year can not be more than 9999" and raises 0xCF00;
// `out` is then unchanged (and 0 is answered when the raise had nowhere to
// go). Answers 1.
int TavFoxFormatDate(CTavUcStr& out, int32_t dayNumber, int32_t dateFormat);

// The day number of a date text read under the date-format code (CTOD):
// three fields of decimal digits, each ended by the end of the text or by
// one of ".", "/", "-" (whatever the format's own separator), taken as
// year, month and day in the format's order; a year below 100 gets 1900
// added unless the century bit is set. Gives the empty date 0 for a text
// longer than kTavFoxMaxDateText characters, a character other than a
// separator after a field (blanks included), a field that is empty or 0 (a
// missing field reads 0), and a date whose year is below 1. Months and days
// out of range are normalised as TavFoxDayNumber does. Never raises.
int32_t TavFoxParseDate(const CTavUcStr& text, int32_t dateFormat);
