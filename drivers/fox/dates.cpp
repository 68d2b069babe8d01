// FoxPro driver: day numbers, calendar fields and the SET_DATE text forms of
// dates (DTOC and CTOD of the index-expression language).
#include "drivers/fox/dates.h"

#include <climits>

#include "drivers/fox/diag.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wchar.h"

namespace {

// Days of a common year before the first of each month; index 1..12, entry
// 13 closes the year.
constexpr int32_t kCumulativeDays[14] = {0,   0,   31,  59,  90,  120, 151,
                                         181, 212, 243, 273, 304, 334, 365};

// One format of the table: the order letters, the field widths in that
// order and the separator.
struct DateFormat {
  char order[4];
  int8_t widths[3];
  char separator;
};

// [format index][century ON].
constexpr DateFormat kFormats[7][2] = {
    {{"MDY", {2, 2, 2}, '/'}, {"MDY", {2, 2, 4}, '/'}},  // AMERICAN
    {{"YMD", {2, 2, 2}, '.'}, {"YMD", {4, 2, 2}, '.'}},  // ANSI
    {{"DMY", {2, 2, 2}, '/'}, {"DMY", {2, 2, 4}, '/'}},  // BRITISH
    {{"DMY", {2, 2, 2}, '.'}, {"DMY", {2, 2, 4}, '.'}},  // GERMAN
    {{"DMY", {2, 2, 2}, '-'}, {"DMY", {2, 2, 4}, '-'}},  // ITALIAN
    {{"YMD", {2, 2, 2}, '/'}, {"YMD", {4, 2, 2}, '/'}},  // JAPAN
    {{"MDY", {2, 2, 2}, '-'}, {"MDY", {2, 2, 4}, '-'}},  // USA
};

// Index 7, which no SET_DATE value sets, reads as AMERICAN.
const DateFormat& FormatOf(int32_t code) {
  int32_t index = code & kTavFoxDateFormatMask;
  if (index > 6) index = 0;
  return kFormats[index][(code & kTavFoxDateCentury) ? 1 : 0];
}

// 64-bit forms so that every 32-bit argument stays exact.
int64_t DaysBefore(int64_t year) {
  const int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t YearOf(int64_t dayNumber) {
  const int64_t n = dayNumber - kTavFoxDayOffset;
  // 1/365.2425: the estimate is off by at most a year or two; the loops
  // settle it (DaysBefore grows by at least 364 a year, so both end).
  int64_t y = static_cast<int64_t>(static_cast<double>(n) * 0.002737907006988508) + 1;
  while (n - DaysBefore(y) <= 0) --y;
  while ((IsLeap(y) ? 366 : 365) < n - DaysBefore(y)) ++y;
  return y;
}

// Month and day of the month of a day number.
void MonthDayOf(int32_t dayNumber, int32_t* month, int32_t* day) {
  const int64_t y = YearOf(dayNumber);
  const int64_t r = dayNumber - DaysBefore(y) - kTavFoxDayOffset;  // 1-based day of year
  const int64_t a = (IsLeap(y) && r >= 60) ? 1 : 0;
  int32_t m = 12;
  for (int32_t i = 1; i <= 12; ++i) {
    if (kCumulativeDays[i + 1] + a >= r) {
      m = i;
      break;
    }
  }
  *month = m;
  *day = static_cast<int32_t>(r - kCumulativeDays[m] - (m >= 3 ? a : 0));
}

// Writes `value` in decimal with leading zeros to `width` units at `out`.
void PutField(char16_t* out, int32_t value, int32_t width) {
  for (int32_t i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  }
}

}  // namespace

int64_t TavFoxDaysBeforeYear(int32_t year) { return DaysBefore(year); }

int TavFoxIsLeapYear(int32_t year) { return IsLeap(year) ? 1 : 0; }

int32_t TavFoxDayNumber(int32_t year, int32_t month, int32_t day) {
  int64_t y = year;
  int64_t m = month;
  if (m < 1) {
    const int64_t k = (12 - m) / 12;
    y -= k;
    m += 12 * k;
  } else if (m > 12) {
    const int64_t k = (m - 1) / 12;
    y += k;
    m -= 12 * k;
  }
  if (y < 1) return 0;
  int64_t result = DaysBefore(y) + kCumulativeDays[m] + static_cast<int64_t>(day) + kTavFoxDayOffset;
  if (IsLeap(y) && m >= 3) ++result;
  if (result < INT32_MIN || result > INT32_MAX) return 0;
  return static_cast<int32_t>(result);
}

int32_t TavFoxYearOf(int32_t dayNumber) { return static_cast<int32_t>(YearOf(dayNumber)); }

int32_t TavFoxMonthOf(int32_t dayNumber) {
  int32_t month = 0;
  int32_t day = 0;
  MonthDayOf(dayNumber, &month, &day);
  return month;
}

int32_t TavFoxDayOf(int32_t dayNumber) {
  int32_t month = 0;
  int32_t day = 0;
  MonthDayOf(dayNumber, &month, &day);
  return day;
}

int32_t TavFoxWeekdayOf(int32_t dayNumber) {
  // Floored remainder: a day number below -1 still gives 1..7.
  int64_t r = (static_cast<int64_t>(dayNumber) + 1) % 7;
  if (r < 0) r += 7;
  return static_cast<int32_t>(r + 1);
}

int TavFoxFormatDate(CTavUcStr& out, int32_t dayNumber, int32_t dateFormat) {
  const DateFormat& format = FormatOf(dateFormat);
  char16_t text[12] = {};
  int32_t length = 0;
  int32_t values[3] = {0, 0, 0};
  // A day before 1 January 1 (only the empty date in practice) has no
  // calendar text: blanks.
  const bool blank = dayNumber < kTavFoxFirstDay;
  if (!blank) {
    int32_t year = TavFoxYearOf(dayNumber);
    if (year > 9999) {
      TavFoxRaiseDiag(kTavFoxDiagLayout, 11, "Year can not be more than 9999");
      return 0;
    }
    if (!(dateFormat & kTavFoxDateCentury)) year %= 100;
    int32_t month = 0;
    int32_t day = 0;
    MonthDayOf(dayNumber, &month, &day);
    for (int32_t i = 0; i < 3; ++i) {
      const char letter = format.order[i];
      values[i] = letter == 'M' ? month : letter == 'Y' ? year : day;
    }
  }
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t width = format.widths[i];
    if (blank) {
      for (int32_t k = 0; k < width; ++k) text[length + k] = u' ';
    } else {
      PutField(text + length, values[i], width);
    }
    length += width;
    if (i < 2) text[length++] = static_cast<char16_t>(format.separator);
  }
  out.Assign(text, length);
  return 1;
}

int32_t TavFoxParseDate(const CTavUcStr& text, int32_t dateFormat) {
  const int32_t length = text.Length();
  if (length > kTavFoxMaxDateText) return 0;
  const char16_t* units = text.Text();
  int32_t fields[3] = {0, 0, 0};
  int32_t pos = 0;
  for (int32_t f = 0; f < 3; ++f) {
    int64_t value = 0;
    while (pos < length && TavIsWDigit(units[pos])) {
      // Saturates: at most 31 digits, and any saturated field is far
      // beyond a calendar value.
      if (value < INT32_MAX) value = value * 10 + (units[pos] - u'0');
      if (value > INT32_MAX) value = INT32_MAX;
      ++pos;
    }
    if (pos < length) {
      const char16_t c = units[pos];
      if (c != u'.' && c != u'/' && c != u'-') return 0;
      ++pos;
    }
    fields[f] = static_cast<int32_t>(value);
  }
  if (fields[0] == 0 || fields[1] == 0 || fields[2] == 0) return 0;
  const DateFormat& format = FormatOf(dateFormat);
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  for (int32_t i = 0; i < 3; ++i) {
    switch (format.order[i]) {
      case 'Y': year = fields[i]; break;
      case 'M': month = fields[i]; break;
      default: day = fields[i]; break;
    }
  }
  if (year < 100 && !(dateFormat & kTavFoxDateCentury)) year += 1900;
  return TavFoxDayNumber(year, month, day);
}
