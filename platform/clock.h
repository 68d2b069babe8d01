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
