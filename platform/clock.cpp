// Operating-system layer: the real-time clock, the local calendar date,
// local broken-down time and UTC displacement (clock_gettime, localtime_r for the
// time zone).
#include "platform/clock.h"

#include <ctime>

int PlatLocalDate(int32_t* year, int32_t* month, int32_t* day) {
  if (!year || !month || !day) return 0;
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  const time_t seconds = now.tv_sec;
  // localtime_r reads TZ only once per process; tzset makes a changed TZ
  // count from the next call on.
  tzset();
  struct tm local {};
  if (!localtime_r(&seconds, &local)) return 0;
  *year = int32_t(local.tm_year) + 1900;
  *month = int32_t(local.tm_mon) + 1;
  *day = int32_t(local.tm_mday);
  return 1;
}

int32_t PlatLocalUtcOffsetSeconds() {
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  const time_t seconds = now.tv_sec;
  tzset();
  struct tm local {};
  if (!localtime_r(&seconds, &local)) return 0;
  return int32_t(local.tm_gmtoff);
}

int PlatClockSeconds(int64_t* seconds) {
  if (!seconds) return 0;
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  *seconds = int64_t(now.tv_sec);
  return 1;
}

int PlatLocalBreakdown(int64_t seconds, PlatLocalTime* out) {
  if (!out) return 0;
  const time_t instant = time_t(seconds);
  if (int64_t(instant) != seconds) return 0;
  tzset();
  struct tm local {};
  if (!localtime_r(&instant, &local)) return 0;
  out->year = int64_t(local.tm_year) + 1900;
  out->month = int32_t(local.tm_mon) + 1;
  out->day = int32_t(local.tm_mday);
  out->hour = int32_t(local.tm_hour);
  out->minute = int32_t(local.tm_min);
  out->second = int32_t(local.tm_sec);
  out->eastSeconds = int32_t(local.tm_gmtoff);
  return 1;
}
