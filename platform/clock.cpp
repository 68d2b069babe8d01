// Operating-system layer: the local calendar date and the local UTC
// displacement (clock_gettime on the real-time clock, localtime_r for the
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
