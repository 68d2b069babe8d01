// Operating-system layer: the local calendar date of the system clock, the
// one source of "today" for the value classes (tav/values/date.h wraps it
// in a replaceable source for tests), and the local displacement from UTC.
#pragma once

#include <cstdint>

// The current date of the local calendar: the real-time clock read once and
// broken down in the process's local time zone (TZ, daylight saving
// included). Writes the year (e.g. 2026), the month 1-12 and the day 1-31
// and answers 1. Answers 0 with the outputs untouched when the clock or the
// time-zone conversion fails or an output is null. Never blocks, raises
// nothing, thread-safe.
int PlatLocalDate(int32_t* year, int32_t* month, int32_t* day);

// The displacement of local time from UTC in force at the current instant,
// in seconds east of UTC (daylight saving included: New York answers
// -18000 in winter and -14400 in summer), from the real-time clock broken
// down in the process's local time zone (TZ, read again on every call).
// Answers 0, as for UTC, when the clock or the conversion fails. Never
// blocks, raises nothing, thread-safe.
int32_t PlatLocalUtcOffsetSeconds();

// The real-time clock in whole seconds since 1970-01-01 UTC. Answers 1, or
// 0 with *seconds untouched when the clock cannot be read or `seconds` is
// null. Never blocks, raises nothing, thread-safe.
int PlatClockSeconds(int64_t* seconds);

// An instant broken down in local time.
struct PlatLocalTime {
  int64_t year;       // e.g. 2026
  int32_t month;      // 1-12
  int32_t day;        // 1-31
  int32_t hour;       // 0-23
  int32_t minute;     // 0-59
  int32_t second;     // 0-60 (60 only in a leap second)
  int32_t eastSeconds;  // displacement from UTC in force at the instant, east positive
};

// Breaks `seconds` (since 1970-01-01 UTC) down in the process's local time
// zone (TZ, read again on every call; daylight saving included). Answers 1,
// or 0 with *out untouched when the instant cannot be converted or `out` is
// null. Never blocks, raises nothing, thread-safe.
int PlatLocalBreakdown(int64_t seconds, PlatLocalTime* out);
