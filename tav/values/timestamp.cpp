// SQL values: CTavTimestamp (TIMESTAMP and TIMESTAMP WITH TIME ZONE): a DATE
// and a TIME held together; the text form with a blank between them, the day
// carry of interval arithmetic, conversions from DATE and TIME, differences
// in every day-time qualifier and the order of instants.
#include "tav/values/timestamp.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "tav/foundation/conditions.h"
#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/interval.h"
#include "tav/values/numtext.h"

// The header asserts only the total of 32 bytes; this pins the date behind the 24 bytes of the
// time, the order in which GetData lays the two parts out.
static_assert(offsetof(TavTimestampRecord, date) == 24);

namespace {

// Each day counts as exactly 86400 seconds, so the arithmetic here knows no leap seconds.
constexpr double kSecondsPerDay = 86400.0;
constexpr int32_t kPartTextBytes = 31;   // each part's text in GetText
constexpr int32_t kStringBytes = 63;     // narrow text of SetString / GetString
// Largest day distance between two instants that DifferenceDT reports, and
// largest leading field: the 16 bits the fields travel in.
constexpr int64_t kFieldLimit = 65535;
// For DAY TO SECOND this bound is met before the day limit: 4294967295 seconds are a little over
// 49710 days.
constexpr int64_t kWholeSecondsLimit = 4294967295;  // 32 bits

// Tells MoveDT whether the interval's total may hold whole days that are to be split off before
// the time of day is moved.
bool HasDayField(int32_t code) {
  return code == kTavIvDay || code == kTavIvDayToHour || code == kTavIvDayToMinute || code == kTavIvDayToSecond;
}

// Fields of the day-time qualifiers: 0 DAY, 1 HOUR, 2 MINUTE, 3 SECOND.
bool FieldRange(int32_t code, int* lead, int* end) {
  switch (code) {
    case kTavIvDay: *lead = 0, *end = 0; return true;
    case kTavIvHour: *lead = 1, *end = 1; return true;
    case kTavIvMinute: *lead = 2, *end = 2; return true;
    case kTavIvSecond: *lead = 3, *end = 3; return true;
    case kTavIvDayToHour: *lead = 0, *end = 1; return true;
    case kTavIvDayToMinute: *lead = 0, *end = 2; return true;
    case kTavIvDayToSecond: *lead = 0, *end = 3; return true;
    case kTavIvHourToMinute: *lead = 1, *end = 2; return true;
    case kTavIvHourToSecond: *lead = 1, *end = 3; return true;
    case kTavIvMinuteToSecond: *lead = 2, *end = 3; return true;
    // Leaves lead and end untouched; DifferenceDT then answers its NULL copy.
    default: return false;
  }
}

// Indexed by FieldRange's field numbers. Each entry divides 86400 evenly, so DifferenceDT can turn
// days into units without a remainder: 24 hours or 1440 minutes a day.
constexpr int64_t kFieldSeconds[4] = {86400, 3600, 60, 1};

// The nested record of item `tag` handed to `part`'s Unmarshal.
int ReadPart(CTavMessage& m, uint16_t tag, CTavObject& part) {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  // Unmarshal asks Find before coming here, so a 0 means an unreadable item or a part's refusal,
  // not an absent tag.
  if (!m.GetRecord(tag, &data, &length)) return 0;
  return part.Unmarshal(data, length);
}

}  // namespace

// --- Construction ----------------------------------------------------------------------

CTavTimestamp::CTavTimestamp() : mTime(kTavTimeMaxPrecision), mDate() {}

CTavTimestamp::CTavTimestamp(unsigned p) : mTime(p), mDate() {}

CTavTimestamp::CTavTimestamp(const CTavIntervalDT& zone) : mTime(zone), mDate() {}

CTavTimestamp::CTavTimestamp(unsigned p, const CTavIntervalDT& zone) : mTime(p, zone), mDate() {}

// Copy-constructs both parts instead of going through AssignCarry, so there is no day carry to
// handle as there is in operator=.
CTavTimestamp::CTavTimestamp(const CTavTimestamp& other)
    : CTavDatetime(other), mTime(other.mTime), mDate(other.mDate) {}

CTavTimestamp::~CTavTimestamp() = default;

// Works through the month index, year * 12 + month - 1. One day added to 1994-12-31 turns index
// 23939 into 23940, which splits back into year 1995 and month 1. Zero days return before the date
// is read, and a refused move leaves the date as it was.
int CTavTimestamp::MoveDate(CTavDate* date, int64_t days) {
  if (days == 0) return 1;
  uint32_t monthIndex = 0;
  uint16_t day = 0;
  // Both helpers take an unsigned count, so the sign picks the helper and is dropped from the
  // argument.
  const int moved = days > 0 ? TavDateAddDays(date->MonthIndex(), date->Day(), uint64_t(days), &monthIndex, &day)
                             : TavDateSubtractDays(date->MonthIndex(), date->Day(), uint64_t(-days), &monthIndex, &day);
  if (!moved) return 0;
  return date->SetDate(uint16_t(monthIndex / 12), uint16_t(monthIndex % 12 + 1), day);
}

CTavTimestamp& CTavTimestamp::operator=(const CTavTimestamp& other) {
  // The 0 of a failed carry is dropped here; the caller sees only the raised condition and an
  // unchanged value.
  AssignTimestamp(other);
  return *this;
}

int CTavTimestamp::AssignTimestamp(const CTavTimestamp& other) {
  if (this == &other) return 1;
  if (other.IsNull()) {
    // Sets only the timestamp's own null flag. The parts keep what they held, so code that reads
    // them has to test IsNull() of the timestamp first.
    SetNull();
    return 1;
  }
  CTavDate date(other.mDate);
  // Starts from this object's time because AssignCarry keeps the target's precision. With
  // precision 0, a source of 1994-10-05 23:59:59.7 rounds to midnight, the carry becomes 1 and the
  // date 1994-10-06.
  CTavTime time(mTime);
  int carry = 0;
  time.AssignCarry(other.mTime, &carry);
  if (!MoveDate(&date, carry)) return 0;
  // Nothing is stored before the date has been moved, so a carry past the calendar's end leaves
  // date and time still matching.
  mDate = date;
  mTime = time;
  SetNotNull();
  return 1;
}

CTavTimestamp& CTavTimestamp::operator=(const CTavDate& date) {
  if (date.IsNull()) {
    SetNull();
    return *this;
  }
  // Must be tested before SetNotNull. A timestamp that already has a value keeps its time of day
  // and changes only its date.
  if (IsNull()) mTime.SetTime(0, 0, 0.0);
  mDate = date;
  SetNotNull();
  return *this;
}

CTavTimestamp& CTavTimestamp::operator=(const CTavTime& time) {
  if (time.IsNull()) {
    SetNull();
    return *this;
  }
  CTavDate date(mDate);
  // Only a NULL timestamp needs today's date; otherwise the date held stays and takes the rounding
  // carry.
  if (IsNull()) {
    uint16_t y = 0, m = 0, d = 0;
    if (!TavToday(&y, &m, &d)) {
      TavRaise(kTavErrInternal);
      return *this;
    }
    if (!date.SetDate(y, m, d)) return *this;
  }
  CTavTime copy(mTime);
  int carry = 0;
  copy.AssignCarry(time, &carry);
  if (!MoveDate(&date, carry)) return *this;
  mDate = date;
  mTime = copy;
  SetNotNull();
  return *this;
}

// --- Setters ------------------------------------------------------------------------------

int CTavTimestamp::SetTimestamp(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                                double seconds) {
  CTavDate date(mDate);
  // The date is checked before the time, so when both are out of range it is the date's condition
  // that is raised.
  if (!date.SetDate(year, month, day)) return 0;
  CTavTime time(mTime);
  int carry = 0;
  if (!time.SetTimeCarry(hour, minute, seconds, &carry)) return 0;
  if (!MoveDate(&date, carry)) return 0;
  mDate = date;
  mTime = time;
  SetNotNull();
  return 1;
}

int CTavTimestamp::SetDateTime(const CTavDate& date, const CTavTime& time) {
  CTavDate d(date);
  CTavTime t(mTime);
  int carry = 0;
  t.AssignCarry(time, &carry);
  // A carry is applied only when both parts have a value, since a NULL date has no day to move.
  if (!d.IsNull() && !t.IsNull() && !MoveDate(&d, carry)) return 0;
  mDate = d;
  mTime = t;
  // A timestamp without a date or without a time has no value.
  if (mDate.IsNull() || mTime.IsNull()) SetNull();
  else SetNotNull();
  return 1;
}

// The three date setters leave the time part alone and need no zone correction, because the date
// held is already the local one.
int CTavTimestamp::SetYear(uint16_t year) { return IsNull() ? 0 : mDate.SetYear(year); }
int CTavTimestamp::SetMonth(uint16_t month) { return IsNull() ? 0 : mDate.SetMonth(month); }
int CTavTimestamp::SetDay(uint16_t day) { return IsNull() ? 0 : mDate.SetDay(day); }

namespace {

// The time part's field setter on copies, the rounding carry moving the date.
template <class Set>
int SetTimeField(CTavDate* date, CTavTime* time, Set&& set) {
  CTavDate d(*date);
  CTavTime t(*time);
  int carry = 0;
  if (!set(t, &carry)) return 0;
  // Rounding can push the time over midnight once at most, so a carry is a single day forward. The
  // day is added with the free helpers because MoveDate is private to the class.
  if (carry) {
    uint32_t monthIndex = 0;
    uint16_t day = 0;
    if (!TavDateAddDays(d.MonthIndex(), d.Day(), 1, &monthIndex, &day)) return 0;
    if (!d.SetDate(uint16_t(monthIndex / 12), uint16_t(monthIndex % 12 + 1), day)) return 0;
  }
  *date = d;
  *time = t;
  return 1;
}

}  // namespace

int CTavTimestamp::SetHour(uint16_t hour) {
  if (IsNull()) return mTime.SetLocalFieldCarry(0, hour, nullptr);  // range first, then 0
  // The first argument of SetLocalFieldCarry picks the field: 0 for the hour, 1 for the minute, 2
  // for the second.
  return SetTimeField(&mDate, &mTime, [&](CTavTime& t, int* c) { return t.SetLocalFieldCarry(0, hour, c); });
}

int CTavTimestamp::SetMinute(uint16_t minute) {
  if (IsNull()) return mTime.SetLocalFieldCarry(1, minute, nullptr);
  return SetTimeField(&mDate, &mTime, [&](CTavTime& t, int* c) { return t.SetLocalFieldCarry(1, minute, c); });
}

int CTavTimestamp::SetSecond(double seconds) {
  if (IsNull()) return mTime.SetLocalFieldCarry(2, seconds, nullptr);
  return SetTimeField(&mDate, &mTime, [&](CTavTime& t, int* c) { return t.SetLocalFieldCarry(2, seconds, c); });
}

// Since the local time stays, the date part needs no change; the instant, and with it the order
// against other timestamps, is what moves.
int CTavTimestamp::SetTimeZone(const CTavIntervalDT& zone) { return mTime.SetTimeZone(zone); }

void CTavTimestamp::SetWithTimeZone(int flag) { mTime.SetWithTimeZone(flag); }

int CTavTimestamp::SetFields(const TavTimestampRecord* record) {
  if (!record) return 0;
  // Done up front so that each failure below leaves a NULL timestamp, even though mDate may
  // already hold the new fields. That is why the parts are written directly here and not through
  // copies.
  SetNull();
  if (!mDate.SetFields(&record->date)) return 0;
  int carry = 0;
  if (!mTime.SetFieldsCarry(&record->time, &carry)) return 0;
  if (!MoveDate(&mDate, carry)) return 0;
  SetNotNull();
  return 1;
}

int CTavTimestamp::GetFields(TavTimestampRecord* record) const {
  if (!record || IsNull()) return 0;
  mDate.GetFields(&record->date);
  mTime.GetFields(&record->time);
  return 1;
}

// --- Arithmetic --------------------------------------------------------------------------

CTavTimestamp CTavTimestamp::MoveDT(const CTavIntervalDT& interval, bool negate) const {
  // Splits the interval into days and a remainder, adds the remainder to the local seconds, folds
  // the sum into one day and moves the date by the net days. 1994-10-05 01:00 minus 1 day 2 hours:
  // days 1, r 7200, s -3600, within 82800, carried -1, net -2, giving 1994-10-03 23:00.
  if (IsNull() || interval.IsNull()) return CTavTimestamp(kTavTimeMaxPrecision);
  const double total = interval.Seconds();  // finite, 0 to 1e18
  // Exclusive or of the interval's sign and the operation: subtracting a negative interval moves
  // forward.
  const bool backward = (interval.IsNegative() != 0) != negate;
  int64_t days = 0;
  double r = total;
  if (HasDayField(interval.IntervalCode())) {
    // The fraction is set aside while the days are taken out, so that floor and fmod work on whole
    // numbers, and is added back to the remainder.
    const double whole = std::floor(total);
    days = int64_t(std::floor(whole / kSecondsPerDay));
    r = std::fmod(whole, kSecondsPerDay) + (total - whole);
  }
  // Local seconds moved, whole days carried; fmod keeps large totals exact.
  const double s = mTime.LocalSeconds() + (backward ? -r : r);
  double within = std::fmod(s, kSecondsPerDay);
  // fmod keeps the sign of s, so a time before midnight comes out negative and is lifted into the
  // previous day.
  if (within < 0) within += kSecondsPerDay;
  // The difference is a multiple of a day apart from floating-point noise; rounding to nearest
  // removes that noise where a truncation could lose a day.
  const int64_t carried = std::llround((s - within) / kSecondsPerDay);  // negative when backward
  int64_t net = (backward ? -days : days) + carried;

  CTavTimestamp result(kTavTimeMaxPrecision);
  // Set before StoreLocal, which takes local seconds while the time part holds universal ones and
  // so depends on the displacement.
  result.mTime.mZone = mTime.mZone;
  // Rounding to 6 places can reach midnight again, as 86399.9999996 does; the day it answers joins
  // the others so that the date moves only once.
  net += result.mTime.StoreLocal(within);
  CTavDate date(mDate);
  if (!MoveDate(&date, net)) return CTavTimestamp(kTavTimeMaxPrecision);
  result.mDate = date;
  result.SetNotNull();
  return result;
}

CTavTimestamp CTavTimestamp::Add(const CTavIntervalDT& interval) const { return MoveDT(interval, false); }
CTavTimestamp CTavTimestamp::Subtract(const CTavIntervalDT& interval) const { return MoveDT(interval, true); }

CTavTimestamp CTavTimestamp::Add(const CTavIntervalYM& interval) const {
  if (IsNull() || interval.IsNull()) return CTavTimestamp(kTavTimeMaxPrecision);
  CTavDate date = mDate.Add(interval);
  if (date.IsNull()) return CTavTimestamp(kTavTimeMaxPrecision);  // 22008 or 22028
  CTavTimestamp result(kTavTimeMaxPrecision);
  int carry = 0;
  result.mTime.AssignCarry(mTime, &carry);  // to precision 6: finer, so no carry
  if (!MoveDate(&date, carry)) return CTavTimestamp(kTavTimeMaxPrecision);
  result.mDate = date;
  result.SetNotNull();
  return result;
}

CTavTimestamp CTavTimestamp::Subtract(const CTavIntervalYM& interval) const {
  if (IsNull() || interval.IsNull()) return CTavTimestamp(kTavTimeMaxPrecision);
  CTavDate date = mDate.Subtract(interval);
  if (date.IsNull()) return CTavTimestamp(kTavTimeMaxPrecision);
  CTavTimestamp result(kTavTimeMaxPrecision);
  int carry = 0;
  result.mTime.AssignCarry(mTime, &carry);
  if (!MoveDate(&date, carry)) return CTavTimestamp(kTavTimeMaxPrecision);
  result.mDate = date;
  result.SetNotNull();
  return result;
}

CTavTimestamp operator+(const CTavIntervalDT& interval, const CTavTimestamp& timestamp) {
  return timestamp.Add(interval);
}

CTavTimestamp operator+(const CTavIntervalYM& interval, const CTavTimestamp& timestamp) {
  return timestamp.Add(interval);
}

// Only the local dates count, not the instants. 1994-10-01 01:00+02:00 and 1994-09-30 23:00+00:00
// are the same instant, yet their month indexes differ by one.
CTavIntervalYM CTavTimestamp::DifferenceYM(const CTavTimestamp& other, const CTavIntervalYM& templ) const {
  if (IsNull() || other.IsNull()) {
    CTavIntervalYM result(templ);
    result.SetNull();
    return result;
  }
  return mDate.DifferenceYM(other.mDate, templ);
}

int64_t CTavTimestamp::UniversalDayNumber() const {
  // The local date is the universal date moved by the day the displacement
  // crosses (-1, 0 or +1).
  const double shift = std::floor((mTime.mSeconds + mTime.ZoneSeconds()) / kSecondsPerDay);
  // 01:00+02:00 is held as 82800 universal seconds; with 7200 added the sum passes 86400, the
  // shift is 1 and the universal day is the one before. For 02:00 universal at -05:00 the sum is
  // -10800, the shift -1 and the universal day the one after.
  return TavDateDayNumber(mDate.MonthIndex(), mDate.Day()) - int64_t(shift);
}

CTavIntervalDT CTavTimestamp::DifferenceDT(const CTavTimestamp& other, const CTavIntervalDT& templ) const {
  // Copying the template keeps its qualifier, so each early return still gives a NULL of the type
  // asked for.
  CTavIntervalDT result(templ);
  result.SetNull();
  if (IsNull() || other.IsNull()) return result;
  const int64_t dayDistance = UniversalDayNumber() - other.UniversalDayNumber();
  if (dayDistance > kFieldLimit || dayDistance < -kFieldLimit) {
    TavRaise(CTavIntervalDT::kErrFieldOverflow);
    return result;
  }
  int lead = 0, end = 0;
  if (!FieldRange(templ.IntervalCode(), &lead, &end)) return result;

  // Each instant counted in whole units of the last field, or in seconds
  // with the fraction kept apart so that none is lost to the day count.
  const double ua = mTime.mSeconds, ub = other.mTime.mSeconds;
  const int64_t unit = kFieldSeconds[end];
  int64_t whole = 0;  // signed count of seconds (a multiple of unit)
  double fraction = 0;  // 0 to below 1, added to whole
  if (end == 3) {
    const double wa = std::floor(ua), wb = std::floor(ub);
    whole = dayDistance * 86400 + int64_t(wa) - int64_t(wb);
    fraction = (ua - wa) - (ub - wb);
    // Borrows one second to keep the fraction at 0 or above. 5.25 minus 3.75 seconds gives whole 2
    // and fraction -0.5, which becomes whole 1 and fraction 0.5.
    if (fraction < 0) {
      fraction += 1;
      whole -= 1;
    }
  } else {
    // Each instant is cut to its unit before subtracting, so boundaries crossed are counted, not
    // elapsed time: from 10:59 to 11:01 universal is 1 in HOUR.
    const int64_t ca = int64_t(std::floor(ua / double(unit))), cb = int64_t(std::floor(ub / double(unit)));
    whole = (dayDistance * (86400 / unit) + ca - cb) * unit;
  }
  const int32_t negative = whole < 0 ? 1 : 0;
  int64_t magnitude = whole;
  if (negative) {
    magnitude = -whole;
    // The fraction was counted upwards from whole, so it has to be turned round for a magnitude.
    // Whole -2 with fraction 0.25 means -1.75 and becomes magnitude 1 with fraction 0.75.
    if (fraction > 0) {
      magnitude -= 1;
      fraction = 1 - fraction;
    }
  }

  int64_t field[4] = {0, 0, 0, 0};
  int64_t rest = magnitude;
  // The leading field takes all it can hold and is not wrapped. For HOUR TO SECOND, 93784 seconds
  // become 26 hours, 3 minutes and 4 seconds.
  for (int f = lead; f <= end; ++f) {
    field[f] = rest / kFieldSeconds[f];
    rest -= field[f] * kFieldSeconds[f];
  }
  // The fields travel as 16-bit numbers and the whole seconds as 32 bits:
  // a difference beyond them is an overflow, never a wrapped answer.
  if (field[lead] > kFieldLimit || (end == 3 && magnitude > kWholeSecondsLimit)) {
    TavRaise(CTavIntervalDT::kErrFieldOverflow);
    return result;
  }
  // The fields are checked whole: SetFields bounds inner seconds at 59, so
  // a fraction above 59 seconds is added to the checked total afterwards.
  CTavIntervalDT fields(result);
  if (!fields.SetFields(negative, uint32_t(field[0]), uint32_t(field[1]), uint32_t(field[2]), double(field[3])))
    return result;
  // Nonzero only for qualifiers ending in SECOND; the other branch leaves the fraction at 0.
  if (fraction > 0) {
    const double total = double(magnitude) + fraction;
    if (!fields.SetSignedSeconds(negative ? -total : total)) return result;
  }
  return fields;
}

// --- Comparison ----------------------------------------------------------------------

int CTavTimestamp::Compare(const CTavTimestamp& other) const {
  const int64_t a = UniversalDayNumber(), b = other.UniversalDayNumber();
  // Different universal days settle the order at once, so the tolerance of the time comparison
  // works only within one day.
  if (a != b) return a < b ? -1 : 1;
  return mTime.Compare(other.mTime);
}

int CTavTimestamp::IsGreater(const CTavTimestamp& o) const { return !IsNull() && !o.IsNull() && Compare(o) > 0; }
int CTavTimestamp::IsGreaterEqual(const CTavTimestamp& o) const {
  return !IsNull() && !o.IsNull() && Compare(o) >= 0;
}
int CTavTimestamp::IsEqual(const CTavTimestamp& o) const { return !IsNull() && !o.IsNull() && Compare(o) == 0; }
int CTavTimestamp::IsLessEqual(const CTavTimestamp& o) const { return !IsNull() && !o.IsNull() && Compare(o) <= 0; }
int CTavTimestamp::IsLess(const CTavTimestamp& o) const { return !IsNull() && !o.IsNull() && Compare(o) < 0; }
// Not the negation of IsEqual: with a NULL operand both answer 0.
int CTavTimestamp::IsNotEqual(const CTavTimestamp& o) const { return !IsNull() && !o.IsNull() && Compare(o) != 0; }

// --- The value record ----------------------------------------------------------------

CTavValue* CTavTimestamp::Clone() const { return new CTavTimestamp(*this); }

void CTavTimestamp::WriteItems(CTavMessage& m) {
  if (!IsNull()) {
    m.PutNested(0, mDate);
    m.PutNested(1, mTime);
    return;
  }
  // A NULL timestamp keeps a type other than TIMESTAMP(6) through the time
  // part's attributes, never its data.
  if (mTime.TimePrecision() != int32_t(kTavTimeMaxPrecision) || mTime.WithTimeZone()) {
    // mTime may still hold an earlier time of day, so a copy is made NULL and written in its
    // place.
    CTavTime type(mTime);
    type.SetNull();
    m.PutNested(1, type);
  }
}

uint32_t CTavTimestamp::MarshalSize() {
  CTavMessage m;
  // Without a buffer the message only counts. Marshal runs the same WriteItems, so both passes
  // agree on the length.
  m.Attach(nullptr);
  WriteItems(m);
  return m.Length();
}

uint32_t CTavTimestamp::Marshal(uint8_t* buffer, uint32_t capacity) {
  CTavMessage m;
  m.Attach(buffer, capacity);
  WriteItems(m);
  return m.Length();
}

int CTavTimestamp::Unmarshal(const uint8_t* buffer, uint32_t size) {
  CTavMessage m;
  m.AttachRecord(buffer, size);
  // An empty record is valid, being what a NULL TIMESTAMP(6) writes; bytes that yield no items are
  // not.
  if (size > 0 && m.MaxItems() == 0) return TavRaise(kTavErrInternal);
  CTavDate date(mDate);
  CTavTime time(mTime);
  bool notNull = !IsNull();
  if (m.Find(0)) {
    if (!ReadPart(m, 0, date)) return 0;
    if (!date.IsNull()) notNull = true;
  }
  if (m.Find(1)) {
    // The time part's record is a TIME's: its attributes are written
    // against TIME's defaults.
    time.mPrecision = 0;
    time.mWithZone = 0;
    if (!ReadPart(m, 1, time)) return 0;
    if (!time.IsNull()) notNull = true;
  }
  if (notNull && (date.IsNull() || time.IsNull())) return TavRaise(kTavErrInternal);
  mDate = date;
  // The attributes go first because assigning a time keeps the target's precision and flag. With
  // them already equal, the assignment that follows has nothing to round.
  mTime.mPrecision = time.mPrecision;
  mTime.mWithZone = time.mWithZone;
  mTime = time;
  if (notNull) SetNotNull();
  return 1;
}

// --- Type ---------------------------------------------------------------------------------

int32_t CTavTimestamp::DatetimeCode() const { return mTime.WithTimeZone() ? kTavDtTimestampTz : kTavDtTimestamp; }

int32_t CTavTimestamp::DisplayLength() const {
  const int32_t p = mTime.TimePrecision();
  // 19 is the length of "1994-10-05 08:30:00"; a fraction adds the point and p digits, and a
  // displacement such as "+02:00" adds 6.
  int32_t n = p == 0 ? 19 : p + 20;
  if (mTime.WithTimeZone()) n += 6;
  return n;
}

// Narrower than Assign, which also converts character values, DATE and TIME; those are answered by
// IsCastable.
int CTavTimestamp::IsAssignable(const CTavValue* other) const {
  if (!other) return 0;
  const int32_t subcode = other->DatetimeCode();
  return subcode == kTavDtTimestamp || subcode == kTavDtTimestampTz ? 1 : 0;
}

int CTavTimestamp::IsCastable(const CTavValue* other) const {
  if (!other) return 0;
  if (other->IsCharacter()) return 1;
  const int32_t subcode = other->DatetimeCode();
  return subcode >= kTavDtDate && subcode <= kTavDtTimestampTz ? 1 : 0;
}

int32_t CTavTimestamp::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  if (!buffer || size < 1 || offset < 0 || offset >= kTavTimestampRecordSize) return kTavTimestampRecordSize;
  uint8_t record[kTavTimestampRecordSize];
  // The whole record is built first so that a slice may span both parts: offset 20 with size 8
  // gives the last 4 bytes of the time and the first 4 of the date.
  mTime.GetData(record, 0, kTavTimeRecordSize);
  mDate.GetData(record + kTavTimeRecordSize, 0, kTavDateRecordSize);
  return CopyRecordOut(record, kTavTimestampRecordSize, buffer, offset, size);
}

// --- Conversions and text ----------------------------------------------------------------

int CTavTimestamp::Assign(const CTavValue* source) {
  int answer = 0;
  // NULL and character sources end here, so the casts below deal only with values of the datetime
  // types.
  if (AssignNullOrText(source, &answer)) return answer;
  if (const auto* date = dynamic_cast<const CTavDate*>(source)) {
    CTavTime time(mTime);
    // Unlike operator= of a date, this sets midnight even when the timestamp already held a time.
    if (!time.SetTime(0, 0, 0.0)) return 0;
    mDate = *date;
    mTime = time;
    SetNotNull();
    return 1;
  }
  if (const auto* time = dynamic_cast<const CTavTime*>(source)) {
    uint16_t y = 0, m = 0, d = 0;
    // Today's date is taken whether or not the timestamp held one, whereas operator= of a time
    // keeps an existing date.
    if (!TavToday(&y, &m, &d)) return TavRaise(kTavErrInternal);
    CTavDate today;
    if (!today.SetDate(y, m, d)) return 0;
    CTavTime copy(mTime);
    int carry = 0;
    copy.AssignCarry(*time, &carry);
    if (!MoveDate(&today, carry)) return 0;
    mDate = today;
    mTime = copy;
    SetNotNull();
    return 1;
  }
  if (const auto* timestamp = dynamic_cast<const CTavTimestamp*>(source)) {
    return AssignTimestamp(*timestamp);
  }
  return TavRaise(kTavDateCannotCast);
}

int CTavTimestamp::SetString(const CTavUcStr& text) {
  // The extra zeroed byte keeps the text terminated even when all 63 bytes are filled.
  char narrow[kStringBytes + 1] = {};
  text.ToMb(narrow, kStringBytes);
  return SetText(narrow, kStringBytes);
}

int CTavTimestamp::SetText(const char* text, int32_t size) {
  if (!text || size < 1) return TavRaise(kTavDateBadCastText);
  int32_t blank = 0;
  while (blank < size && text[blank] && text[blank] != ' ') ++blank;
  if (blank >= size || text[blank] != ' ' || blank == size - 1) return TavRaise(kTavDateBadCastText);
  CTavTime time(mTime);
  int carry = 0;
  // The time is read before the date, so its condition is the one raised when both are bad. In
  // "1994-10-05 08:30:00" the blank is at 10; the time gets the 8 characters from 11 on, the date
  // the first 11 bytes with the blank.
  if (!time.SetTextCarry(text + blank + 1, size - blank - 1, &carry)) return 0;
  CTavDate date(mDate);
  if (!date.SetText(text, blank + 1)) return 0;
  if (!MoveDate(&date, carry)) return 0;
  mDate = date;
  mTime = time;
  SetNotNull();
  return 1;
}

int CTavTimestamp::GetString(CTavUcStr* out) const {
  if (!out) return 0;
  char text[kStringBytes + 1] = {};
  if (!GetText(text, kStringBytes)) return 0;
  out->Assign(text);
  return 1;
}

int CTavTimestamp::GetText(char* buffer, int32_t size) const {
  if (!buffer || size < 1) return 0;
  // Cleared before the null test and the parts' calls, so a failure leaves an empty string and not
  // the caller's old text.
  buffer[0] = 0;
  if (IsNull()) return 0;
  char text[2 * kPartTextBytes + 2] = {};
  if (!mDate.GetText(text, kPartTextBytes)) return 0;
  int32_t length = int32_t(std::strlen(text));
  // The blank overwrites the zero byte after the date; the time's text then brings its own
  // terminator.
  text[length++] = ' ';
  if (!mTime.GetText(text + length, kPartTextBytes)) return 0;
  const char* shown = TavTrimChar(text, ' ');
  length = int32_t(std::strlen(shown));
  // Room is kept for the zero byte: a size of 11 lets 10 characters through, just the date of a
  // four-digit year.
  const int32_t n = length < size - 1 ? length : size - 1;
  std::memcpy(buffer, shown, size_t(n));
  buffer[n] = 0;
  return 1;
}

int CTavTimestamp::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  const int32_t p = mTime.TimePrecision();
  char text[32] = "TIMESTAMP";
  char* end = text + 9;
  // One character is enough for the precision, since it does not go above 6.
  if (p != int32_t(kTavTimeMaxPrecision)) {
    *end++ = '(';
    *end++ = char('0' + p);
    *end++ = ')';
  }
  *end = 0;
  out->Assign(text);
  if (mTime.WithTimeZone()) out->Append(" WITH TIME ZONE");
  return 1;
}

int CTavTimestamp::PrintLiteral(CTavUcStr* out) const {
  if (!out) return 0;
  CTavUcStr text;
  if (IsNull() || !GetString(&text)) {
    out->Assign(u"null");
    return 0;
  }
  out->Assign(u"TIMESTAMP '");
  out->Append(text);
  out->Append(u"'");
  return 1;
}

// --- Fields ------------------------------------------------------------------------------

uint16_t CTavTimestamp::Year() const { return IsNull() ? 0 : mDate.Year(); }
// The null test cannot be left to the part, which may still hold the month from before the
// timestamp became NULL.
uint16_t CTavTimestamp::Month() const { return IsNull() ? 0 : mDate.Month(); }
uint16_t CTavTimestamp::Day() const { return IsNull() ? 0 : mDate.Day(); }
uint16_t CTavTimestamp::Hour() const { return IsNull() ? 0 : mTime.Hour(); }
uint16_t CTavTimestamp::Minute() const { return IsNull() ? 0 : mTime.Minute(); }
double CTavTimestamp::Second() const { return IsNull() ? 0.0 : mTime.Second(); }
