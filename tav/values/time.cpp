// SQL values: CTavTime (TIME and TIME WITH TIME ZONE): local and universal
// time, rounding to the precision, the text and raw forms, the value record,
// conversions, arithmetic within one day and comparisons with tolerance.
#include "tav/values/time.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "tav/foundation/conditions.h"
#include "tav/foundation/message.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/date.h"
#include "tav/values/interval.h"
#include "tav/values/numtext.h"
#include "tav/values/timestamp.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Units of 10^-p in one second, indexed by the precision p. The constructors cap the precision at
// 6 and Unmarshal refuses a larger one, which keeps the index inside this table and the next.
constexpr int64_t kPow10[kTavTimeMaxPrecision + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000};
// Half a unit of the last place kept: the comparison tolerance.
constexpr double kHalfUnit[kTavTimeMaxPrecision + 1] = {0.5, 0.05, 0.005, 0.0005, 5e-5, 5e-6, 5e-7};

constexpr int32_t kTextBytes = 64;      // bytes SetText reads at most
constexpr int32_t kStringBytes = 32;    // narrow text of SetString / GetString
// Largest zone magnitude in minutes: -12:59 to +13:00.
constexpr double kZoneMaxMinutes = 779;

// Units of 10^-p in `s`, rounded: an exact half rounds down.
int64_t RoundedUnits(double s, uint16_t p) {
  // At p = 1, 1.25 gives x = 12.5 and down = 12; the rest is not above 0.5, so the answer is 12
  // (1.2 s). 1.26 gives 12.6 and so 13. The largest count, a day at p = 6, is 8.64e10 and is exact
  // both as a double and as an int64_t.
  const double x = s * double(kPow10[p]);
  const double down = std::floor(x);
  return int64_t(x - down > 0.5 ? down + 1 : down);
}

// `s` brought into [0, 86400) by at most one day either way.
double WrapDay(double s) {
  // One step is enough as long as a caller adds less than a day to a time within the day: 82800 +
  // 7200 = 90000 becomes 3600.
  if (s >= kSecondsPerDay) return s - kSecondsPerDay;
  if (s < 0) return s + kSecondsPerDay;
  return s;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A field read as "%2hd" reads it: white space, then at most two
// characters holding an optional sign and at least one digit. The value is
// the 16-bit number as unsigned (-5 is 65531).
bool ScanShort2(const char* text, int32_t n, int32_t* pos, uint16_t* out) {
  // The scan moves its own copy of the position; `pos` and `out` are written only on success.
  int32_t p = *pos;
  while (p < n && IsSpace(text[p])) ++p;
  const int32_t start = p;
  bool negative = false;
  // The sign uses up one of the two characters, so "-5" is a full field while "-12" reads as -1
  // and leaves the '2' behind.
  if (p < n && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  int32_t value = 0, digits = 0;
  // The width counts from `start`, after the white space. "123" yields 12 and stops at the '3',
  // where SetTextCarry then misses its ':'.
  while (p < n && p - start < 2 && text[p] >= '0' && text[p] <= '9') {
    value = value * 10 + (text[p++] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  *out = uint16_t(negative ? -value : value);
  *pos = p;
  return true;
}

// Two decimal digits of 0-99.
char* PutTwo(char* p, int64_t v) {
  *p++ = char('0' + v / 10 % 10);
  *p++ = char('0' + v % 10);
  return p;
}

void PutLe(uint8_t* out, uint64_t v, int bytes) {
  // Shifting puts the lowest byte first whatever the byte order of the machine.
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(v >> (8 * i));
}

// 1 when the qualifier has a DAY field.
bool HasDayField(int32_t code) {
  return code == kTavIvDay || code == kTavIvDayToHour || code == kTavIvDayToMinute || code == kTavIvDayToSecond;
}

}  // namespace

int TavIsValidTimeZone(const CTavIntervalDT& zone) {
  if (zone.IsNull() || zone.IntervalCode() != kTavIvHourToMinute) return 0;
  // The sign is tested apart from the magnitude. 46800 s gives 780 minutes, which passes the next
  // test and is refused only when negative; 46860 s gives 781 and fails for both signs.
  const double minutes = std::floor(zone.Seconds() / 60);
  if (!(minutes <= kZoneMaxMinutes + 1)) return 0;  // NaN fails too
  if (minutes == kZoneMaxMinutes + 1 && zone.IsNegative()) return 0;
  return 1;
}

// --- Construction ----------------------------------------------------------------------

CTavTime::CTavTime() : CTavTime(0u) {}

CTavTime::CTavTime(unsigned p)
    : mPrecision(uint16_t(p > kTavTimeMaxPrecision ? kTavTimeMaxPrecision : p)),
      mSeconds(0),
      mWithZone(0),
      mZone(kTavIvHourToMinute, 2) {}

CTavTime::CTavTime(const CTavIntervalDT& zone) : CTavTime(0u, zone) {}

CTavTime::CTavTime(unsigned p, const CTavIntervalDT& zone) : CTavTime(p) {
  mWithZone = 1;
  // A refused zone leaves the NULL displacement of the delegated constructor while the flag stays
  // 1. ZoneSeconds is then 0, so local and universal time are the same.
  if (TavIsValidTimeZone(zone)) mZone = zone;
}

// Unlike operator=, this takes over the precision and the flag as well, which Clone needs to give
// an equal value.
CTavTime::CTavTime(const CTavTime& other)
    : CTavDatetime(other),
      mPrecision(other.mPrecision),
      mSeconds(other.mSeconds),
      mWithZone(other.mWithZone),
      mZone(other.mZone) {}

CTavTime& CTavTime::operator=(const CTavTime& other) {
  AssignCarry(other, nullptr);
  return *this;
}

CTavTime::~CTavTime() = default;

// With equal precisions the universal seconds are copied as they stand. Otherwise the local time
// is rounded again: 23:59:59.6 of a TIME(1) becomes 00:00:00 in a TIME(0), with carry 1. A NULL
// source passes on its null state alone; the old seconds and displacement stay behind it.
int CTavTime::AssignCarry(const CTavTime& other, int* carry) {
  int c = 0;
  if (this != &other) {
    mNull = other.mNull;
    if (!other.IsNull()) {
      // This has to come before StoreLocal, which converts to universal time with this object's
      // displacement.
      mZone = other.mZone;
      if (mPrecision == other.mPrecision) mSeconds = other.mSeconds;
      else c = StoreLocal(other.LocalSeconds());  // the zones are now the same
    }
  }
  if (carry) *carry = c;
  return 1;
}

// --- Local and universal time ------------------------------------------------------------

double CTavTime::ZoneSeconds() const {
  if (mZone.IsNull()) return 0;
  return mZone.IsNegative() ? -mZone.Seconds() : mZone.Seconds();
}

// Universal 23:00 under +02:00 is 82800 + 7200 = 90000, which wraps to 3600, local 01:00.
double CTavTime::LocalSeconds() const { return WrapDay(mSeconds + ZoneSeconds()); }

// The readers of local fields and text share this split, so they agree with one another. It works
// on whole units so that binary noise cannot turn 30 s into 29.999 s: 3661.25 at p = 2 is 366125
// units, giving whole 3661 and fraction 25.
void CTavTime::LocalFields(int64_t* whole, int64_t* fraction) const {
  const int64_t unit = kPow10[mPrecision];
  int64_t units = RoundedUnits(LocalSeconds(), mPrecision);
  if (units >= int64_t(kSecondsPerDay) * unit) units -= int64_t(kSecondsPerDay) * unit;  // 24:00 reads 00:00
  *whole = units / unit;
  *fraction = units % unit;
}

// Local 86399.6 at p = 0 under +01:00 rounds to 86400, so it becomes 0 with carry 1; less 3600 and
// wrapped, 82800 is stored. The carry counts the rounding alone: a universal day that differs from
// the local one because of the displacement is not reported.
int CTavTime::StoreLocal(double local) {
  const double unit = double(kPow10[mPrecision]);
  double rounded = double(RoundedUnits(local, mPrecision)) / unit;
  int carry = 0;
  if (rounded >= kSecondsPerDay) {
    rounded -= kSecondsPerDay;
    carry = 1;
  }
  // The displacement is whole minutes, so the universal seconds keep the
  // rounded fraction; rounding once more only removes binary noise.
  double u = double(RoundedUnits(WrapDay(rounded - ZoneSeconds()), mPrecision)) / unit;
  // A tiny negative difference wrapped by a day can round up to a full 86400, which would break
  // the rule that the stored seconds stay below it.
  if (u >= kSecondsPerDay) u -= kSecondsPerDay;
  mSeconds = u;
  SetNotNull();
  return carry;
}

// --- Setters -------------------------------------------------------------------------------

int CTavTime::CheckFields(uint16_t hour, uint16_t minute, double seconds) {
  if (hour > 23 || minute > 59 || !(seconds >= 0 && seconds < 60)) return TavRaise(kTavDateBadFormat);
  return 1;
}

// The fields are checked before anything is written, so a refused time leaves both the value and
// `carry` as they were. Accepted fields add up to less than 86400, so a carry can come only from
// the rounding.
int CTavTime::SetTimeCarry(uint16_t hour, uint16_t minute, double seconds, int* carry) {
  if (!CheckFields(hour, minute, seconds)) return 0;
  const int c = StoreLocal(double(hour) * 3600 + double(minute) * 60 + seconds);
  if (carry) *carry = c;
  return 1;
}

int CTavTime::SetTime(uint16_t hour, uint16_t minute, double seconds) {
  return SetTimeCarry(hour, minute, seconds, nullptr);
}

int CTavTime::SetLocalFieldCarry(int field, double value, int* carry) {
  // SetHour and SetMinute pass a uint16_t, which cannot be negative, so an upper bound is enough
  // for them. The seconds are a double and need both bounds, in a form that NaN fails.
  const bool bad = field == 0 ? value > 23 : field == 1 ? value > 59 : !(value >= 0 && value < 60);
  if (bad) return TavRaise(kTavDateBadFormat);
  if (IsNull()) return 0;
  // The change is made in local time, because a displacement such as +05:30 shifts both the hour
  // and the minute of the universal time.
  const double local = LocalSeconds();
  double changed = 0;
  switch (field) {
    // From local 10:20:30 = 37230, hour 5 gives 18000 + 1230 = 19230, or 05:20:30; minute 45 gives
    // 36000 + 2700 + 30 = 38730, or 10:45:30; second 5 gives 37200 + 5 = 37205, or 10:20:05.
    case 0: changed = value * 3600 + std::fmod(local, 3600); break;
    case 1: changed = std::floor(local / 3600) * 3600 + value * 60 + std::fmod(local, 60); break;
    default: changed = std::floor(local / 60) * 60 + value; break;
  }
  // New seconds can still round into the next day: 59.7 set on 23:59 at p = 0 stores 00:00:00 with
  // carry 1.
  const int c = StoreLocal(changed);
  if (carry) *carry = c;
  return 1;
}

int CTavTime::SetHour(uint16_t hour) { return SetLocalFieldCarry(0, hour, nullptr); }
int CTavTime::SetMinute(uint16_t minute) { return SetLocalFieldCarry(1, minute, nullptr); }
int CTavTime::SetSecond(double seconds) { return SetLocalFieldCarry(2, seconds, nullptr); }

int CTavTime::SetTimeZone(const CTavIntervalDT& zone) {
  if (zone.IsNull()) return 0;
  if (zone.IntervalCode() != kTavIvHourToMinute) return TavRaise(kTavTimeNotZone);
  // Two digits of hours: the displacement's leading precision.
  if (!(zone.Seconds() < 100 * 3600.0)) return TavRaise(CTavIntervalDT::kErrFieldOverflow);
  // The copy has the qualifier and precision that mZone must keep, and it is this copy that is
  // validated and stored, not the caller's interval.
  CTavIntervalDT fitted(kTavIvHourToMinute, 2);
  fitted = zone;
  if (!TavIsValidTimeZone(fitted)) return TavRaise(kTavTimeBadZone);
  // A NULL value has no local time to keep, so it takes the displacement and stays NULL.
  if (IsNull()) {
    mZone = fitted;
    return 1;
  }
  // The local time must be read under the old displacement before that is replaced. Local 10:00
  // under +01:00 is stored as 32400; after a change to +03:00 it is still 10:00 but stored as
  // 25200.
  const double local = LocalSeconds();
  mZone = fitted;
  StoreLocal(local);  // already rounded: no carry
  return 1;
}

// The flag governs the type code, the display length and the printed forms. ZoneSeconds does not
// look at it, so a displacement shifts the local time even when the flag is 0.
void CTavTime::SetWithTimeZone(int flag) { mWithZone = flag == 1 ? 1 : 0; }

int CTavTime::SetFieldsCarry(const TavTimeRecord* record, int* carry) {
  if (!record) return 0;
  // Set to NULL before the checks, so that every failure below leaves a NULL value, unlike in
  // SetTime. The old displacement is kept until the new one has passed.
  SetNull();
  if (!CheckFields(record->hour, record->minute, record->seconds)) return 0;
  CTavIntervalDT zone(kTavIvHourToMinute, 2);
  if (!zone.SetHour(uint32_t(record->zoneHours))) return 0;  // a negative word is far out of range
  if (!zone.SetMinute(uint32_t(record->zoneMinutes))) return 0;
  zone.SetNegative(record->zoneSign != 0 ? 1 : 0);
  if (!TavIsValidTimeZone(zone)) return TavRaise(kTavTimeBadZone);
  // The displacement is put in place first because StoreLocal reads the record's local time under
  // it.
  mZone = zone;
  const int c = StoreLocal(double(record->hour) * 3600 + double(record->minute) * 60 + record->seconds);
  if (carry) *carry = c;
  return 1;
}

int CTavTime::SetFields(const TavTimeRecord* record) { return SetFieldsCarry(record, nullptr); }

int CTavTime::GetFields(TavTimeRecord* record) const {
  if (!record || IsNull()) return 0;
  record->hour = Hour();
  record->minute = Minute();
  record->seconds = Second();
  // These zeros are what the record shows for a NULL displacement.
  int32_t hours = 0, minutes = 0;
  record->zoneSign = 0;
  if (!mZone.IsNull()) {
    mZone.GetHour(&hours);
    mZone.GetMinute(&minutes);
    record->zoneSign = mZone.IsNegative();
  }
  record->zoneHours = hours;
  record->zoneMinutes = int32_t(uint16_t(minutes));
  return 1;
}

// --- Arithmetic --------------------------------------------------------------------------

CTavTime CTavTime::Move(const CTavIntervalDT& interval, bool negate) const {
  // A new TIME(6) starts out NULL, so the early returns below need no further step to answer NULL.
  CTavTime result(kTavTimeMaxPrecision);
  // The qualifier is tested before the null states, so a NULL interval with a DAY field raises
  // too.
  if (HasDayField(interval.IntervalCode())) {
    TavRaise(kTavErrBadArguments);
    return result;
  }
  if (IsNull() || interval.IsNull()) return result;
  // Whole days fall away; fmod is exact, so no total is too large.
  const double within = std::fmod(interval.Seconds(), kSecondsPerDay);
  // The interval's own sign and the operation combine: subtracting a negative interval moves
  // forward.
  const bool backward = (interval.IsNegative() != 0) != negate;
  // Moving 23:30 by two hours gives 84600 + 7200 = 91800, which wraps to 5400, or 01:30. `within`
  // is below a day, so one wrap is enough.
  const double u = WrapDay(mSeconds + (backward ? -within : within));
  // Both calls on the next line use the result's displacement, so it must be set by now. They go
  // through local time because that is what StoreLocal takes; its day carry is dropped.
  result.mZone = mZone;
  result.StoreLocal(WrapDay(u + result.ZoneSeconds()));
  return result;
}

CTavTime CTavTime::Add(const CTavIntervalDT& interval) const { return Move(interval, false); }
CTavTime CTavTime::Subtract(const CTavIntervalDT& interval) const { return Move(interval, true); }

CTavTime operator+(const CTavIntervalDT& interval, const CTavTime& time) { return time.Add(interval); }

CTavIntervalDT CTavTime::Difference(const CTavTime& other, const CTavIntervalDT& templ) const {
  // Copying the template brings its qualifier and precisions along. The difference is not wrapped:
  // universal 01:00 minus 23:00 is 3600 - 82800 = -79200, minus 22 hours and not plus 2.
  CTavIntervalDT result(templ);
  result.SetNull();
  if (IsNull() || other.IsNull()) return result;
  // |d| < 86400: far below every bound of the interval.
  result.SetSignedSeconds(mSeconds - other.mSeconds);
  return result;
}

// --- Comparison ------------------------------------------------------------------------

int CTavTime::Compare(const CTavTime& other) const {
  // The finer precision sets the tolerance. 10:00:00 as TIME(0) against 10:00:00.1 as TIME(1)
  // gives q = 1, t = 0.05 and d = 0.1, so the second is greater; binary noise far below t still
  // compares equal.
  const uint16_t q = mPrecision > other.mPrecision ? mPrecision : other.mPrecision;
  const double t = kHalfUnit[q];
  const double d = mSeconds - other.mSeconds;
  if (d >= t) return 1;
  if (-d >= t) return -1;
  return 0;
}

// The null tests come first because Compare needs two values. With a NULL operand all six answer
// 0, so IsNotEqual is not simply the opposite of IsEqual.
int CTavTime::IsGreater(const CTavTime& o) const { return !IsNull() && !o.IsNull() && Compare(o) > 0; }
int CTavTime::IsGreaterEqual(const CTavTime& o) const { return !IsNull() && !o.IsNull() && Compare(o) >= 0; }
int CTavTime::IsEqual(const CTavTime& o) const { return !IsNull() && !o.IsNull() && Compare(o) == 0; }
int CTavTime::IsLessEqual(const CTavTime& o) const { return !IsNull() && !o.IsNull() && Compare(o) <= 0; }
int CTavTime::IsLess(const CTavTime& o) const { return !IsNull() && !o.IsNull() && Compare(o) < 0; }
int CTavTime::IsNotEqual(const CTavTime& o) const { return !IsNull() && !o.IsNull() && Compare(o) != 0; }

// --- The value record ----------------------------------------------------------------

CTavValue* CTavTime::Clone() const { return new CTavTime(*this); }

// Zero items are left out because a default TIME already holds them, so a record read into a
// default TIME restores the value. A NULL TIME of precision 0 without the flag writes no items at
// all.
void CTavTime::WriteItems(CTavMessage& m) {
  if (mPrecision != 0) m.PutShort(0, int16_t(mPrecision));
  if (mWithZone != 0) m.PutShort(1, int16_t(mWithZone));
  if (!IsNull()) {
    m.PutDouble(2, mSeconds);
    m.PutNested(3, mZone);
  }
}

uint32_t CTavTime::MarshalSize() {
  CTavMessage m;
  // Without a buffer the same items are only counted, so the size asked for here matches what
  // Marshal writes.
  m.Attach(nullptr);
  WriteItems(m);
  return m.Length();
}

uint32_t CTavTime::Marshal(uint8_t* buffer, uint32_t capacity) {
  CTavMessage m;
  m.Attach(buffer, capacity);
  WriteItems(m);
  return m.Length();
}

int CTavTime::Unmarshal(const uint8_t* buffer, uint32_t size) {
  CTavMessage m;
  m.AttachRecord(buffer, size);
  // A record that Marshal wrote is empty or holds at least one item.
  if (size > 0 && m.MaxItems() == 0) return TavRaise(kTavErrInternal);
  // The items are collected in locals and the members are set only after the last check, so a bad
  // record changes nothing.
  uint16_t precision = mPrecision, flag = mWithZone;
  double seconds = mSeconds;
  bool hasSeconds = false;
  CTavIntervalDT zone(mZone);
  int16_t word = 0;
  if (m.Find(0)) {
    if (!m.GetShort(0, &word)) return 0;
    if (word < 0 || word > int16_t(kTavTimeMaxPrecision)) return TavRaise(kTavErrInternal);
    precision = uint16_t(word);
  }
  if (m.Find(1)) {
    if (!m.GetShort(1, &word)) return 0;
    if (word != 0 && word != 1) return TavRaise(kTavErrInternal);
    flag = uint16_t(word);
  }
  if (m.Find(2)) {
    if (!m.GetDouble(2, &seconds)) return 0;
    if (!(seconds >= 0 && seconds < kSecondsPerDay)) return TavRaise(kTavErrInternal);  // NaN too
    hasSeconds = true;
  }
  if (m.Find(3)) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!m.GetRecord(3, &data, &length)) return 0;
    if (!zone.Unmarshal(data, length)) return 0;
    // TavIsValidTimeZone ignores a part of a minute, so whole minutes are tested here: 90 s would
    // pass there but is refused. StoreLocal relies on whole minutes to keep the rounded fraction.
    const bool sound = zone.IntervalCode() == kTavIvHourToMinute && zone.LeadingPrecision() == 2 &&
                       zone.FractionalPrecision() == 0 &&
                       (zone.IsNull() || (TavIsValidTimeZone(zone) && std::fmod(zone.Seconds(), 60) == 0));
    if (!sound) return TavRaise(kTavErrInternal);
  }
  mPrecision = precision;
  mWithZone = flag;
  mZone = zone;
  // The seconds item is what makes the value not NULL. A record without it leaves the null state
  // as it was and does not set NULL.
  if (hasSeconds) {
    mSeconds = seconds;
    SetNotNull();
  }
  return 1;
}

// --- Type ---------------------------------------------------------------------------------

int32_t CTavTime::DisplayLength() const {
  // 8 is "HH:MM:SS", the 9 adds the point, and 6 is "+HH:MM", so TIME(3) WITH TIME ZONE gives 18.
  // This is the full width, though GetText drops trailing zeros.
  int32_t n = mPrecision == 0 ? 8 : int32_t(mPrecision) + 9;
  if (mWithZone) n += 6;
  return n;
}

int CTavTime::IsAssignable(const CTavValue* other) const {
  if (!other) return 0;
  const int32_t subcode = other->DatetimeCode();
  return subcode == kTavDtTime || subcode == kTavDtTimeTz ? 1 : 0;
}

int CTavTime::IsCastable(const CTavValue* other) const {
  if (!other) return 0;
  // The kinds accepted here are the ones Assign converts: text, a time, and a timestamp through
  // its time part.
  if (other->IsCharacter()) return 1;
  const int32_t subcode = other->DatetimeCode();
  return subcode == kTavDtTime || subcode == kTavDtTimeTz || subcode == kTavDtTimestamp ||
                 subcode == kTavDtTimestampTz
             ? 1
             : 0;
}

int32_t CTavTime::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  if (!buffer || size < 1 || offset < 0 || offset >= kTavTimeRecordSize) return kTavTimeRecordSize;
  TavTimeRecord fields{};
  // GetFields answers 0 for a NULL value, whose record then goes out as zeros; the bytes alone do
  // not tell it from midnight.
  if (!GetFields(&fields)) fields = TavTimeRecord{};
  uint8_t record[kTavTimeRecordSize];
  // The offsets follow the member order of TavTimeRecord: 8 bytes of seconds, three 4-byte zone
  // words, then two 2-byte fields, 24 in all. The whole record is built first so that any part of
  // it can be copied out.
  PutLe(record, std::bit_cast<uint64_t>(fields.seconds), 8);
  PutLe(record + 8, uint32_t(fields.zoneSign), 4);
  PutLe(record + 12, uint32_t(fields.zoneHours), 4);
  PutLe(record + 16, uint32_t(fields.zoneMinutes), 4);
  PutLe(record + 20, fields.hour, 2);
  PutLe(record + 22, fields.minute, 2);
  return CopyRecordOut(record, kTavTimeRecordSize, buffer, offset, size);
}

// --- Conversions and text ----------------------------------------------------------------

int CTavTime::Assign(const CTavValue* source) {
  int answer = 0;
  if (AssignNullOrText(source, &answer)) return answer;
  if (const auto* time = dynamic_cast<const CTavTime*>(source)) {
    *this = *time;
    return 1;
  }
  if (const auto* timestamp = dynamic_cast<const CTavTimestamp*>(source)) {
    *this = timestamp->TimePart();
    return 1;
  }
  return TavRaise(kTavDateCannotCast);
}

int CTavTime::SetString(const CTavUcStr& text) {
  char narrow[kStringBytes] = {};
  text.ToMb(narrow, kStringBytes);
  return SetText(narrow, kStringBytes);
}

int CTavTime::SetText(const char* text, int32_t size) { return SetTextCarry(text, size, nullptr); }

int CTavTime::SetTextCarry(const char* text, int32_t size, int* carry) {
  if (!text || size < 1) return TavRaise(kTavDateBadCastText);
  // The extra byte stays zero, so the copy is ended even when 64 bytes are read.
  char copy[kTextBytes + 1] = {};
  const int32_t limit = size < kTextBytes ? size : kTextBytes;
  int32_t n = 0;
  while (n < limit && text[n]) {
    copy[n] = text[n];
    ++n;
  }

  // The zone: from the first sign on. It is read first and kept aside, so
  // the time is the local time under it.
  CTavIntervalDT zone(kTavIvHourToMinute, 2);
  bool hasZone = false;
  for (int32_t i = 0; i < n; ++i) {
    if (copy[i] != '+' && copy[i] != '-') continue;
    if (!zone.SetText(copy + i, n - i)) return 0;
    if (!TavIsValidTimeZone(zone)) return TavRaise(kTavTimeBadZone);
    hasZone = true;
    break;
  }

  uint16_t hour = 0, minute = 0;
  int32_t pos = 0;
  // Each of the first two numbers must be followed directly by ':'. "1:2:3" is accepted, as one
  // digit is enough.
  if (!ScanShort2(copy, n, &pos, &hour) || pos >= n || copy[pos] != ':') return TavRaise(kTavDateBadCastText);
  ++pos;
  if (!ScanShort2(copy, n, &pos, &minute) || pos >= n || copy[pos] != ':') return TavRaise(kTavDateBadCastText);
  ++pos;
  int32_t consumed = 0;
  const double seconds = TavParseDouble(copy + pos, n - pos, &consumed);
  if (consumed == 0) return TavRaise(kTavDateBadCastText);

  // CheckFields throws when a TRY level is active, which would leave this method at once. Catching
  // it here lets the cast condition follow, so that is the one the caller's TRY receives.
  const int checked = TavTry([&] { return CheckFields(hour, minute, seconds); },
                             [](TavConditionCode) { return TavRaise(kTavDateBadCastText); });
  if (!checked) return 0;
  // No member has changed up to here. "10:20:30.5+02:00" gives zone 7200 and local 37230.5; with
  // the displacement set first, StoreLocal keeps 30030.5 at p = 1.
  if (hasZone) mZone = zone;
  const int c = StoreLocal(double(hour) * 3600 + double(minute) * 60 + seconds);
  if (carry) *carry = c;
  return 1;
}

int CTavTime::GetString(CTavUcStr* out) const {
  if (!out) return 0;
  char text[kStringBytes] = {};
  if (!GetText(text, kStringBytes)) return 0;
  out->Assign(text);
  return 1;
}

int CTavTime::GetText(char* buffer, int32_t size) const {
  if (!buffer || size < 1) return 0;
  if (IsNull()) {
    buffer[0] = 0;
    return 0;
  }
  int64_t whole = 0, fraction = 0;
  LocalFields(&whole, &fraction);
  // The longest text is 8 characters of time, 7 of fraction and 6 of zone, 21 in all, which leaves
  // room for the zero byte.
  char text[kStringBytes] = {};
  char* p = text;
  p = PutTwo(p, whole / 3600);
  *p++ = ':';
  p = PutTwo(p, whole % 3600 / 60);
  *p++ = ':';
  p = PutTwo(p, whole % 60);
  if (mPrecision != 0 && fraction != 0) {
    *p++ = '.';
    // The digits are written from the highest place down, so leading zeros are kept: p = 3 with
    // fraction 50 writes "050", which the next line trims to "05".
    for (int64_t unit = kPow10[mPrecision] / 10; unit > 0; unit /= 10) *p++ = char('0' + fraction / unit % 10);
    while (p[-1] == '0') --p;  // a fraction that is not 0 has a digit that stops it
  }
  if (mWithZone && !mZone.IsNull()) {
    int32_t hours = 0, minutes = 0;
    mZone.GetHour(&hours);
    mZone.GetMinute(&minutes);
    *p++ = mZone.IsNegative() ? '-' : '+';
    p = PutTwo(p, hours);
    *p++ = ':';
    p = PutTwo(p, minutes);
  }
  *p = 0;
  const char* shown = TavTrimChar(text, ' ');
  const int32_t length = int32_t(std::strlen(shown));
  // One byte is kept for the closing zero, so size 1 gives an empty text and the truncation
  // warning, and still answers 1.
  const int32_t n = length < size - 1 ? length : size - 1;
  std::memcpy(buffer, shown, size_t(n));
  buffer[n] = 0;
  if (n < length) TavPostCondition(kTavStringTruncation);
  return 1;
}

int CTavTime::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  // The precision is one digit, so "TIME(6)" is the longest form this buffer has to hold.
  char text[32] = "TIME";
  char* p = text + 4;
  if (mPrecision != 0) {
    *p++ = '(';
    *p++ = char('0' + mPrecision);
    *p++ = ')';
  }
  *p = 0;
  out->Assign(text);
  if (mWithZone) out->Append(" WITH TIME ZONE");
  return 1;
}

int CTavTime::PrintLiteral(CTavUcStr* out) const {
  if (!out) return 0;
  CTavUcStr text;
  if (IsNull() || !GetString(&text)) {
    out->Assign(u"null");
    return 0;
  }
  out->Assign(u"TIME '");
  out->Append(text);
  out->Append(u"'");
  return 1;
}

// --- Fields ------------------------------------------------------------------------------

uint16_t CTavTime::Hour() const {
  if (IsNull()) return 0;
  int64_t whole = 0, fraction = 0;
  LocalFields(&whole, &fraction);
  // LocalFields keeps `whole` below 86400, so the hour is at most 23.
  return uint16_t(whole / 3600);
}

uint16_t CTavTime::Minute() const {
  if (IsNull()) return 0;
  int64_t whole = 0, fraction = 0;
  LocalFields(&whole, &fraction);
  return uint16_t(whole % 3600 / 60);
}

double CTavTime::Second() const {
  if (IsNull()) return 0.0;
  int64_t whole = 0, fraction = 0;
  LocalFields(&whole, &fraction);
  // The time was rounded before it was split, so the seconds never read as 60: whole 3630 with
  // fraction 25 at p = 2 gives 30 + 0.25 = 30.25.
  return double(whole % 60) + double(fraction) / double(kPow10[mPrecision]);
}
