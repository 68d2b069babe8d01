// SQL values: CTavDate (DATE), the Gregorian calendar functions it and
// TIMESTAMP share, and the replaceable source of today's local date.
#include "tav/values/date.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/message.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"

namespace {

// Month lengths of a common year; entry 0 stands for no month.
constexpr uint16_t kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days of a common year before the first of each month.
constexpr uint16_t kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

constexpr int32_t kTextBytes = 64;        // bytes SetText reads at most
// The longest date, 65535-12-31, has 11 characters and fits with its terminator.
constexpr int32_t kStringBytes = 15;      // narrow text of SetString / GetString
// Checked before a parsed number is narrowed to the 16 bits of a field.
constexpr uint32_t kFieldLimit = 65535;   // magnitude of a text field
constexpr uint64_t kSecondsPerDay = 86400;

// Leap years among the years 0 .. year - 1.
int64_t LeapYearsBefore(int64_t year) { return (year + 3) / 4 - (year + 99) / 100 + (year + 399) / 400; }

// Day number of 1 January of `year`.
int64_t YearStart(int64_t year) { return 365 * year + LeapYearsBefore(year) + 1; }

// The date of a day number of the calendar (1 .. the number of 31 December
// 65535).
void FromDayNumber(int64_t number, uint32_t* monthIndex, uint16_t* day) {
  // 146097 days in 400 years: the estimate is at most one year off.
  int64_t year = (number - 1) * 400 / 146097;
  while (year > 0 && YearStart(year) > number) --year;
  while (YearStart(year + 1) <= number) ++year;
  // Months are peeled off until the rest fits. Day number 60 lies in year 0, a leap year starting
  // at 1: the rest is 59, January takes 31, and the remaining 28 is below February's 29, giving 29
  // February. The month < 12 test keeps the loop from running past December.
  int64_t rest = number - YearStart(year);  // 0-based day of the year
  uint32_t month = 1;
  while (month < 12 && rest >= TavMonthLength(uint32_t(year), month)) {
    rest -= TavMonthLength(uint32_t(year), month);
    ++month;
  }
  *monthIndex = uint32_t(year) * 12 + month - 1;
  *day = uint16_t(rest + 1);
}

// The last representable day.
int64_t LastDayNumber() { return TavDateDayNumber(kTavDateMaxMonthIndex, 31); }

// A valid date of the calendar: month index in range, day within its month.
bool ValidDate(uint32_t monthIndex, uint32_t day) {
  // The index counts months from January of year 0: 23906 / 12 is year 1992 and 23906 % 12 + 1 is
  // month 3. The range test comes first, so the month length is looked up only for a year the
  // calendar has.
  return monthIndex <= kTavDateMaxMonthIndex && day >= 1 &&
         day <= TavMonthLength(monthIndex / 12, monthIndex % 12 + 1);
}

// `width` digits at least (leading zeros), more when the number needs
// them; answers the length.
int32_t FormatNumber(uint32_t value, int32_t width, char* out) {
  // Digits come out lowest first and are copied back in reverse. A 32-bit number has at most 10 of
  // them.
  char digits[12];
  int32_t n = 0;
  // The test stands at the end so that 0 still yields one digit.
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  int32_t length = 0;
  for (int32_t i = n; i < width; ++i) out[length++] = '0';
  while (n > 0) out[length++] = digits[--n];
  // No terminator is written; the caller goes on from this length. With width 2, the value 7 gives
  // "07".
  return length;
}

// Whole days of a day-time interval's magnitude.
uint64_t WholeDays(const CTavIntervalDT& interval) {
  // The magnitude is finite and at most kMaxStored (1e18 < 2^63).
  return uint64_t(std::trunc(interval.Seconds())) / kSecondsPerDay;
}

// The signed month count of a year-month interval that is not NULL.
int64_t SignedMonths(const CTavIntervalYM& interval) {
  // The interval gives its sign apart from its magnitude: minus 1 year 2 months becomes -14. If
  // the fields cannot be read the count is 0, and the date stays where it is.
  int32_t negative = 0;
  uint32_t years = 0, months = 0;
  if (!interval.GetFields(&negative, &years, &months)) return 0;
  const int64_t total = int64_t(years) * 12 + int64_t(months);
  return negative ? -total : total;
}

// Null selects the operating system's date. It is atomic because one thread may replace the source
// while another asks for today.
std::atomic<TavTodaySource> gTodaySource{nullptr};

// The operating system's local date.
int SystemToday(uint16_t* year, uint16_t* month, uint16_t* day) {
  int32_t y = 0, m = 0, d = 0;
  // The year is checked before it is narrowed to 16 bits, and on failure none of the outputs is
  // written.
  if (!PlatLocalDate(&y, &m, &d) || y < 0 || y > 65535) return 0;
  *year = uint16_t(y);
  *month = uint16_t(m);
  *day = uint16_t(d);
  return 1;
}

}  // namespace

// --- Calendar ------------------------------------------------------------------------------

int16_t TavIsLeapYear(uint32_t year) {
  // Century years are decided by 400 alone: 1900 is not a leap year and 2000 is. For the rest
  // divisibility by 4 is enough, as in 1992.
  if (year % 100 == 0) return year % 400 == 0 ? 1 : 0;
  return year % 4 == 0 ? 1 : 0;
}

uint16_t TavMonthLength(uint32_t year, uint32_t month) {
  // Keeps the table index in range. The answer 0 makes a bad month fail a caller's "day within
  // month" test for each day from 1 up.
  if (month < 1 || month > 12) return 0;
  return uint16_t(kMonthDays[month] + (month == 2 ? TavIsLeapYear(year) : 0));
}

// Counts from 1 January of year 0 as day 1; FromDayNumber is the inverse. For 1 March of year 0: 1
// - 1 + 59 + 1 + 1 = 61. The date is not checked here, so callers must pass a valid one.
int64_t TavDateDayNumber(uint32_t monthIndex, uint16_t day) {
  const uint32_t year = monthIndex / 12;
  const uint32_t month = monthIndex % 12 + 1;
  // kDaysBefore describes a common year, so 29 February is added only for dates after February.
  const int64_t leapDay = (month > 2 && TavIsLeapYear(year)) ? 1 : 0;
  return YearStart(year) - 1 + kDaysBefore[month] + leapDay + day;
}

int TavDateAddDays(uint32_t monthIndex, uint16_t day, uint64_t n, uint32_t* monthIndexOut, uint16_t* dayOut) {
  // A move by nothing hands the date back before the validity test, so n = 0 succeeds for fields
  // that would otherwise be refused.
  if (n == 0) {
    *monthIndexOut = monthIndex;
    *dayOut = day;
    return 1;
  }
  if (!ValidDate(monthIndex, day)) return TavRaise(kTavErrBadArguments);
  // A valid date lies between day 1 and the last day, so the difference below is not negative and
  // converts to unsigned unchanged.
  const int64_t start = TavDateDayNumber(monthIndex, day);
  // Compared before adding, so no n can wrap the sum.
  if (n > uint64_t(LastDayNumber() - start)) return TavRaise(kTavDateOverflow);
  FromDayNumber(start + int64_t(n), monthIndexOut, dayOut);
  return 1;
}

int TavDateSubtractDays(uint32_t monthIndex, uint16_t day, uint64_t n, uint32_t* monthIndexOut,
                        uint16_t* dayOut) {
  if (n == 0) {
    *monthIndexOut = monthIndex;
    *dayOut = day;
    return 1;
  }
  if (!ValidDate(monthIndex, day)) return TavRaise(kTavErrBadArguments);
  // From 2 January of year 0, number 2, one day back reaches day 1, while two days back would give
  // 0 and raises.
  const int64_t start = TavDateDayNumber(monthIndex, day);
  // Day 1 is 1 January of year 0; nothing lies before it.
  if (n >= uint64_t(start)) return TavRaise(kTavDateUnderflow);
  FromDayNumber(start - int64_t(n), monthIndexOut, dayOut);
  return 1;
}

// --- Today -------------------------------------------------------------------------------

TavTodaySource TavSetTodaySource(TavTodaySource source) { return gTodaySource.exchange(source); }

int TavToday(uint16_t* year, uint16_t* month, uint16_t* day) {
  if (!year || !month || !day) return 0;
  // Loaded once into a local, so the pointer tested is the pointer called even if another thread
  // swaps the source in between.
  const TavTodaySource source = gTodaySource.load();
  return source ? source(year, month, day) : SystemToday(year, month, day);
}

// --- Construction ----------------------------------------------------------------------

CTavDate::CTavDate() : mMonthIndex(0), mDay(0) {}

// A NULL source gives zero fields, so leftovers stored in a NULL date do not travel into the copy.
CTavDate::CTavDate(const CTavDate& other)
    : CTavDatetime(other), mMonthIndex(other.IsNull() ? 0 : other.mMonthIndex), mDay(other.IsNull() ? 0 : other.mDay) {}

CTavDate& CTavDate::operator=(const CTavDate& other) {
  if (this == &other) return *this;
  mNull = other.mNull;
  // From a NULL source only the NULL mark is taken. The old month index and day stay stored, but
  // Year, Month and Day answer 0 as long as the mark is set.
  if (!other.IsNull()) {
    mMonthIndex = other.mMonthIndex;
    mDay = other.mDay;
  }
  return *this;
}

CTavDate::~CTavDate() = default;

// --- Setters ------------------------------------------------------------------------------

int CTavDate::SetDate(uint16_t year, uint16_t month, uint16_t day) {
  // Tested before anything is stored, so a refused date leaves the value and its NULL state as
  // they were.
  if (day == 0 || month < 1 || month > 12 || day > TavMonthLength(year, month)) return TavRaise(kTavDateBadFormat);
  // Year and month share one number, which makes month arithmetic plain addition: March 1992 is
  // 1992 * 12 + 3 - 1 = 23906.
  mMonthIndex = uint32_t(year) * 12 + month - 1;
  mDay = day;
  SetNotNull();
  return 1;
}

int CTavDate::SetYear(uint16_t year) {
  // A NULL date has no other fields to keep, so the single-field setters answer 0 without raising.
  // SetDate is the way out of NULL.
  if (IsNull()) return 0;
  const uint32_t monthIndex = uint32_t(year) * 12 + mMonthIndex % 12;
  // 29 February has no place in a common year.
  if (!ValidDate(monthIndex, mDay)) return TavRaise(kTavDateBadFormat);
  mMonthIndex = monthIndex;
  return 1;
}

// The stored day must fit the new month at once, so the order of calls matters. From 31 January,
// SetMonth(2) raises; SetDay(28) followed by SetMonth(2) works, and SetDate changes all fields
// together.
int CTavDate::SetMonth(uint16_t month) {
  if (IsNull()) return 0;
  const uint32_t year = mMonthIndex / 12;
  if (month < 1 || month > 12 || mDay > TavMonthLength(year, month)) return TavRaise(kTavDateBadFormat);
  mMonthIndex = year * 12 + month - 1;
  return 1;
}

int CTavDate::SetDay(uint16_t day) {
  if (IsNull()) return 0;
  if (day == 0 || day > TavMonthLength(mMonthIndex / 12, mMonthIndex % 12 + 1)) return TavRaise(kTavDateBadFormat);
  mDay = day;
  return 1;
}

int CTavDate::SetFields(const TavDateRecord* record) {
  if (!record) return 0;
  // Set to NULL first, so a record with a bad date leaves this value NULL, unlike a direct
  // SetDate. A null pointer changes nothing.
  SetNull();
  return SetDate(record->year, record->month, record->day);
}

int CTavDate::GetFields(TavDateRecord* record) const {
  if (!record || IsNull()) return 0;
  record->year = Year();
  record->month = Month();
  record->day = Day();
  record->reserved = 0;
  return 1;
}

// --- Arithmetic --------------------------------------------------------------------------

CTavDate CTavDate::MoveMonths(int64_t months) const {
  // Starts as NULL and is filled in only at the end; where a raise returns, the caller therefore
  // gets NULL.
  CTavDate result;
  // Signed 64-bit, so a move before year 0 shows as a negative number instead of wrapping.
  int64_t target = int64_t(mMonthIndex) + months;
  if (target < 0) {
    TavRaise(kTavDateUnderflow);
    return result;
  }
  if (target > int64_t(kTavDateMaxMonthIndex)) {
    TavRaise(kTavDateOverflow);
    return result;
  }
  const uint32_t monthIndex = uint32_t(target);
  // SQL-92: the day is kept, never clipped to the end of the month.
  if (!ValidDate(monthIndex, mDay)) {
    // 31 January 1992 plus one month targets index 23905, a February of 29 days, and ends here. A
    // backward move onto a missing day, such as 31 March minus one month, raises this same
    // overflow condition.
    TavRaise(kTavDateOverflow);
    return result;
  }
  result.mMonthIndex = monthIndex;
  result.mDay = mDay;
  result.SetNotNull();
  return result;
}

CTavDate CTavDate::Add(const CTavIntervalYM& interval) const {
  if (IsNull() || interval.IsNull()) return CTavDate();
  return MoveMonths(SignedMonths(interval));
}

CTavDate CTavDate::Subtract(const CTavIntervalYM& interval) const {
  if (IsNull() || interval.IsNull()) return CTavDate();
  // Negating the signed count covers both signs: subtracting minus 14 months moves 14 months
  // forward.
  return MoveMonths(-SignedMonths(interval));
}

// Expects a date that is not NULL; the callers test that. The count is a magnitude and the
// direction comes separately, since the day functions take unsigned counts.
CTavDate CTavDate::MoveDays(uint64_t days, bool forward) const {
  CTavDate result;
  uint32_t monthIndex = 0;
  uint16_t day = 0;
  const int moved = forward ? TavDateAddDays(mMonthIndex, mDay, days, &monthIndex, &day)
                            : TavDateSubtractDays(mMonthIndex, mDay, days, &monthIndex, &day);
  if (!moved) return result;
  result.mMonthIndex = monthIndex;
  result.mDay = day;
  result.SetNotNull();
  return result;
}

CTavDate CTavDate::Add(const CTavIntervalDT& interval) const {
  if (IsNull() || interval.IsNull()) return CTavDate();
  // The sign picks the direction and the part below a whole day is dropped: 36 hours are 129600 /
  // 86400 = 1 day, and minus 36 hours move one day back.
  return MoveDays(WholeDays(interval), !interval.IsNegative());
}

CTavDate CTavDate::Subtract(const CTavIntervalDT& interval) const {
  if (IsNull() || interval.IsNull()) return CTavDate();
  return MoveDays(WholeDays(interval), interval.IsNegative() != 0);
}

CTavIntervalYM CTavDate::DifferenceYM(const CTavDate& other, const CTavIntervalYM& templ) const {
  CTavIntervalYM result(templ);
  result.SetNull();
  if (IsNull() || other.IsNull()) return result;
  // Days play no part: 1 February minus 31 January of the same year is one month, and 29 February
  // minus 1 February is none.
  const int64_t d = int64_t(mMonthIndex) - int64_t(other.mMonthIndex);
  // |d| <= kTavDateMaxMonthIndex < 10^6, which INTERVAL MONTH(6) holds.
  CTavIntervalYM months(kTavIvMonth, 6);
  if (!months.SetFields(d < 0 ? 1 : 0, 0, uint32_t(d < 0 ? -d : d))) return result;
  // The template's own fitting: its leading precision and, under YEAR,
  // whole years.
  result = months;
  return result;
}

CTavIntervalDT CTavDate::DifferenceDT(const CTavDate& other, const CTavIntervalDT& templ) const {
  CTavIntervalDT result(templ);
  result.SetNull();
  // Only a plain DAY template is accepted, and this is tested before NULL, so a wrong template
  // raises even for NULL dates.
  if (templ.IntervalCode() != kTavIvDay) {
    TavRaise(kTavErrBadArguments);
    return result;
  }
  if (IsNull() || other.IsNull()) return result;
  // Both numbers count from the same first day, so leap days are included: 1 March 1992 minus 28
  // February 1992 is 2.
  const int64_t d = TavDateDayNumber(mMonthIndex, mDay) - TavDateDayNumber(other.mMonthIndex, other.mDay);
  CTavIntervalDT days(result);
  if (!days.SetFields(d < 0 ? 1 : 0, uint32_t(d < 0 ? -d : d), 0, 0, 0.0)) return result;
  return days;
}

CTavDate operator+(const CTavIntervalYM& interval, const CTavDate& date) { return date.Add(interval); }

CTavDate operator+(const CTavIntervalDT& interval, const CTavDate& date) {
  // Stricter than Add, which takes whole days out of whatever day-time interval it gets. The test
  // precedes the NULL test, so a NULL interval of another kind raises too.
  if (interval.IntervalCode() != kTavIvDay) {
    TavRaise(kTavErrBadArguments);
    return CTavDate();
  }
  if (date.IsNull() || interval.IsNull()) return CTavDate();
  int32_t days = 0;
  if (!interval.GetLong(&days)) {
    // Beyond 2^31 - 1 days: past either end of the calendar.
    TavRaise(interval.IsNegative() ? kTavDateUnderflow : kTavDateOverflow);
    return CTavDate();
  }
  uint32_t monthIndex = 0;
  uint16_t day = 0;
  // The count is widened before it is negated, because the lowest 32-bit number has no positive
  // counterpart in 32 bits.
  const int moved = days >= 0
                        ? TavDateAddDays(date.MonthIndex(), date.Day(), uint64_t(days), &monthIndex, &day)
                        : TavDateSubtractDays(date.MonthIndex(), date.Day(), uint64_t(-int64_t(days)), &monthIndex, &day);
  CTavDate result;
  if (moved) result.SetDate(uint16_t(monthIndex / 12), uint16_t(monthIndex % 12 + 1), day);
  return result;
}

// --- Comparison ----------------------------------------------------------------------

int CTavDate::Compare(const CTavDate& other) const {
  // The month index orders year and month together, so the day decides only within one month. NULL
  // is not considered here; the six comparisons below test it first.
  if (mMonthIndex != other.mMonthIndex) return mMonthIndex < other.mMonthIndex ? -1 : 1;
  if (mDay != other.mDay) return mDay < other.mDay ? -1 : 1;
  return 0;
}

int CTavDate::IsGreater(const CTavDate& other) const { return !IsNull() && !other.IsNull() && Compare(other) > 0; }
int CTavDate::IsGreaterEqual(const CTavDate& other) const { return !IsNull() && !other.IsNull() && Compare(other) >= 0; }
int CTavDate::IsEqual(const CTavDate& other) const { return !IsNull() && !other.IsNull() && Compare(other) == 0; }
int CTavDate::IsLessEqual(const CTavDate& other) const { return !IsNull() && !other.IsNull() && Compare(other) <= 0; }
int CTavDate::IsLess(const CTavDate& other) const { return !IsNull() && !other.IsNull() && Compare(other) < 0; }
// Not the opposite of IsEqual: when either date is NULL both answer 0, as SQL treats such a
// comparison as unknown.
int CTavDate::IsNotEqual(const CTavDate& other) const { return !IsNull() && !other.IsNull() && Compare(other) != 0; }

// --- Operations of CTavValue -------------------------------------------------------------

CTavValue* CTavDate::Clone() const { return new CTavDate(*this); }

uint32_t CTavDate::MarshalSize() {
  CTavMessage m;
  m.Attach(nullptr);
  if (!IsNull()) {
    m.PutLong(0, int32_t(mMonthIndex));
    m.PutLong(1, int32_t(mDay));
  }
  return m.Length();
}

uint32_t CTavDate::Marshal(uint8_t* buffer, uint32_t capacity) {
  // NULL is sent as an empty record. Unmarshal finds no item in one and keeps the receiver's
  // state, so the receiver has to be NULL beforehand to come out NULL.
  if (IsNull()) return 0;
  CTavMessage m;
  m.Attach(buffer, capacity);
  m.PutLong(0, int32_t(mMonthIndex));
  m.PutLong(1, int32_t(mDay));
  return m.Length();
}

int CTavDate::Unmarshal(const uint8_t* buffer, uint32_t size) {
  CTavMessage m;
  m.AttachRecord(buffer, size);
  // A record that Marshal wrote is empty or holds at least one item.
  if (size > 0 && m.MaxItems() == 0) return TavRaise(kTavErrInternal);
  // Works on copies, so a refused record leaves the date untouched. An item that is absent keeps
  // the stored field, and the check below judges the combination: a month alone, read into a fresh
  // date with day 0, is refused.
  uint32_t monthIndex = mMonthIndex, day = mDay;
  bool notNull = !IsNull();
  if (m.Find(0)) {
    if (!m.GetULong(0, &monthIndex)) return 0;
    notNull = true;
  }
  if (m.Find(1)) {
    if (!m.GetULong(1, &day)) return 0;
    notNull = true;
  }
  // A peer's record may not make a date the calendar lacks: nothing is
  // clamped or wrapped.
  if (notNull && !ValidDate(monthIndex, day)) return TavRaise(kTavErrInternal);
  mMonthIndex = monthIndex;
  // Narrowing loses nothing for a date that is not NULL, since its day has just been checked
  // against the month length.
  mDay = uint16_t(day);
  if (notNull) SetNotNull();
  return 1;
}

// Four digits, two digits, two digits and two hyphens, which holds for years up to 9999.
int32_t CTavDate::DisplayLength() const { return 10; }

int CTavDate::IsAssignable(const CTavValue* other) const {
  // Narrower than IsCastable: timestamps and character values can be cast to a date but are not
  // assignable to one.
  return other && other->DatetimeCode() == kTavDtDate ? 1 : 0;
}

int CTavDate::IsCastable(const CTavValue* other) const {
  if (!other) return 0;
  if (other->IsCharacter()) return 1;
  // The same three subcodes that Assign accepts; the two lists have to change together.
  const int32_t subcode = other->DatetimeCode();
  return subcode == kTavDtDate || subcode == kTavDtTimestamp || subcode == kTavDtTimestampTz ? 1 : 0;
}

int32_t CTavDate::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  // Without a usable buffer, size or offset the answer is the full record size, so a caller can
  // ask how much to provide.
  if (!buffer || size < 1 || offset < 0 || offset >= kTavDateRecordSize) return kTavDateRecordSize;
  const uint16_t fields[4] = {uint16_t(mMonthIndex / 12), uint16_t(mMonthIndex % 12 + 1), mDay, 0};
  uint8_t record[kTavDateRecordSize];
  for (int i = 0; i < 4; ++i) {  // little-endian, field by field
    // Written byte by byte, so the layout does not depend on the machine's own byte order.
    // 1992-03-15 gives C8 07 03 00 0F 00 00 00 in hexadecimal.
    record[2 * i] = uint8_t(fields[i] & 0xFF);
    record[2 * i + 1] = uint8_t(fields[i] >> 8);
  }
  return CopyRecordOut(record, kTavDateRecordSize, buffer, offset, size);
}

int CTavDate::Assign(const CTavValue* source) {
  int answer = 0;
  // A true result means the source is already dealt with and `answer` is final. The code below
  // uses `source` without a test, so it relies on this call to have settled a null pointer.
  if (AssignNullOrText(source, &answer)) return answer;
  if (source->IsDatetime()) {
    const int32_t subcode = source->DatetimeCode();
    if (subcode == kTavDtDate || subcode == kTavDtTimestamp || subcode == kTavDtTimestampTz) {
      // A date is tried first, because plain assignment also carries over NULL.
      if (const auto* date = dynamic_cast<const CTavDate*>(source)) {
        *this = *date;
        return 1;
      }
      // A TIMESTAMP gives its date part, field by field.
      if (const auto* datetime = dynamic_cast<const CTavDatetime*>(source))
        return SetDate(datetime->Year(), datetime->Month(), datetime->Day());
    }
  }
  // Sources that no branch above accepted end here, including a datetime with another subcode.
  return TavRaise(kTavDateCannotCast);
}

int CTavDate::SetString(const CTavUcStr& text) {
  char narrow[kStringBytes] = {};
  // At most 15 bytes are taken, so a longer text is cut. SetText gets the size as well and does
  // not depend on a terminator.
  text.ToMb(narrow, kStringBytes);
  return SetText(narrow, kStringBytes);
}

int CTavDate::SetText(const char* text, int32_t size) {
  if (!text || size < 1) return TavRaise(kTavDateBadCastText);
  const int32_t limit = size < kTextBytes ? size : kTextBytes;
  // Ends at the terminator or at the limit, whichever comes first, so a text that fills its buffer
  // is not read past the end.
  const int32_t n = int32_t(strnlen(text, size_t(limit)));

  // year-month-day: each number as the parser reads it (white space, sign,
  // digits), the hyphens exactly one character each.
  uint16_t fields[3] = {};
  int32_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= n || text[pos] != '-') return TavRaise(kTavDateBadCastText);
      ++pos;
    }
    // Stays 0 when no number stands at this position, which tells a missing field from a real 0.
    // In "1992-03-15" the three calls consume 4, 2 and 2 characters.
    int32_t consumed = 0;
    const int32_t value = TavParseInt32(text + pos, n - pos, 10, &consumed);
    if (consumed == 0) return TavRaise(kTavDateBadCastText);
    // Saturated values are far outside; nothing wraps beyond 16 bits.
    if (value > int32_t(kFieldLimit) || value < -int32_t(kFieldLimit)) return TavRaise(kTavDateBadCastText);
    fields[i] = uint16_t(uint32_t(value) & 0xFFFF);
    pos += consumed;
  }
  // SetDate reports a bad date with its own condition, but a failed cast from text must show as
  // one kind. So 1992-02-30, well formed but not in the calendar, raises the cast condition like a
  // misspelt text.
  return TavTry(
      [&] {
        return SetDate(fields[0], fields[1], fields[2]);
      },
      [](TavConditionCode) { return TavRaise(kTavDateBadCastText); });
}

int CTavDate::GetString(CTavUcStr* out) const {
  if (!out) return 0;
  char text[kStringBytes] = {};
  // For a NULL date GetText answers 0, and `out` keeps its former content.
  if (!GetText(text, kStringBytes)) return 0;
  out->Assign(text);
  return 1;
}

int CTavDate::GetText(char* buffer, int32_t size) const {
  if (!buffer || size < 1) return 0;
  // NULL leaves an empty string in the buffer, so the caller has a terminated text even when the
  // answer is 0.
  if (IsNull()) {
    buffer[0] = 0;
    return 0;
  }
  // Built in full here first, 11 characters at most, so that a small caller buffer matters only in
  // the copy below.
  char text[16];
  int32_t length = FormatNumber(Year(), 4, text);
  text[length++] = '-';
  length += FormatNumber(Month(), 2, text + length);
  text[length++] = '-';
  length += FormatNumber(Day(), 2, text + length);
  // One byte is kept for the terminator. A shorter buffer gets the beginning, "1992-03" for size
  // 8, and the answer is still 1.
  const int32_t n = length < size - 1 ? length : size - 1;
  std::memcpy(buffer, text, size_t(n));
  buffer[n] = 0;
  return 1;
}

int CTavDate::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  out->Assign(u"DATE");
  return 1;
}

int CTavDate::PrintLiteral(CTavUcStr* out) const {
  if (!out) return 0;
  CTavUcStr text;
  // NULL is written as the bare word with no DATE prefix or quotes, and the answer 0 tells the
  // caller that it was not a date literal.
  if (IsNull() || !GetString(&text)) {
    out->Assign(u"null");
    return 0;
  }
  out->Assign(u"DATE '");
  out->Append(text);
  out->Append(u"'");
  return 1;
}

// --- Fields ------------------------------------------------------------------------------

uint16_t CTavDate::Year() const { return IsNull() ? 0 : uint16_t(mMonthIndex / 12); }
// Without the NULL test a month index of 0 would read as January. Month and Day answer 0 only for
// NULL, but year 0 is also a real year, so Year alone does not reveal a NULL date.
uint16_t CTavDate::Month() const { return IsNull() ? 0 : uint16_t(mMonthIndex % 12 + 1); }
uint16_t CTavDate::Day() const { return IsNull() ? 0 : mDay; }
