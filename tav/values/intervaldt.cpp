// SQL values: day-time intervals. Folds fields into one magnitude in seconds
// and derives them back, reads and prints the literal text form, fits values
// to qualifiers, and scales, adds and compares intervals.
#include "tav/values/intervaldt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "tav/foundation/conditions.h"
#include "tav/foundation/message.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/num.h"

namespace {

// Fields in order from the largest unit down.
constexpr int kDay = 0;
constexpr int kHour = 1;
constexpr int kMinute = 2;
// These four numbers index kUnit, kInnerMax and Scanned::value, and loops run from a leading to an
// end field by counting up, so the order from large to small unit must stay.
constexpr int kSecond = 3;

// Seconds in one unit of the field. The single-field codes 3 to 6 run in the same order, so
// kUnit[mCode - kTavIvDay] works as well: HOUR is code 4, index 1, 3600 seconds.
constexpr int64_t kUnit[4] = {86400, 3600, 60, 1};
// Largest value of each field when it is not the leading one.
constexpr uint32_t kInnerMax[4] = {0, 23, 59, 59};

// Exclusive bound of the leading field, indexed by leading precision: precision 2 gives 100, so 99
// fits and 100 does not. Precision 0 gives 1, which leaves room for zero alone.
constexpr double kPow10[kTavIvMaxLeading + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000};
// Half a unit in the last place shown: the tolerance of comparisons.
constexpr double kHalfUnit[kTavIvMaxFraction + 1] = {0.5, 0.05, 0.005, 0.0005, 5e-5, 5e-6, 5e-7, 5e-8, 5e-9};

// Bytes of the text form's own buffer and of the parser's copy of a text.
constexpr int32_t kTextBytes = 64;

// The leading and end field of a day-time code; false for any other code.
bool FieldRange(int32_t code, int* lead, int* end) {
  // Indexed by qualifier code. The rows with -1 are code 0 and the year-month codes 1, 2 and 7,
  // which have no day-time fields.
  static constexpr int kRange[14][2] = {{-1, -1},         {-1, -1},         {-1, -1},
                                        {kDay, kDay},     {kHour, kHour},   {kMinute, kMinute},
                                        {kSecond, kSecond}, {-1, -1},       {kDay, kHour},
                                        {kDay, kMinute},  {kDay, kSecond},  {kHour, kMinute},
                                        {kHour, kSecond}, {kMinute, kSecond}};
  // The bounds are tested before the table is read, and on false the outputs keep what the caller
  // put there.
  if (code < 0 || code > 13 || kRange[code][0] < 0) return false;
  *lead = kRange[code][0];
  *end = kRange[code][1];
  return true;
}

// Posted, or raised to the application's frame when no diagnostics area is
// current; the caller goes on when it returns.
void PostOrRaiseToFrame(TavConditionCode code) {
  if (TavCurrentDDA()) TavPostCondition(code);
  else TavThrowToClient(code);
}

// Appends `v` zero-padded to `width` digits (at least one digit).
char* PutNumber(char* p, uint64_t v, uint32_t width) {
  // The largest 64-bit value has 20 digits, so 24 bytes are enough and the conversion cannot fail.
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  // The width is a minimum. With width 4, 7 becomes 0007, while 12345 keeps its five digits, so a
  // value above its precision is still printed whole.
  for (uint32_t n = uint32_t(end - digits); n < width; ++n) *p++ = '0';
  for (const char* d = digits; d < end; ++d) *p++ = *d;
  return p;
}

// A received or computed magnitude this class may hold.
bool StorableMagnitude(double s) { return s >= 0 && s <= CTavIntervalDT::kMaxStored; }

// --- The text parser: the fields of one qualifier family, read as a C
// scanner reads "%ld %ld:%ld:%lf" (white space before each number, a
// separator ' ' matching any white space, ':' matching itself). ---------------------

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct Scanned {
  int64_t value[4] = {0, 0, 0, 0};  // integer fields, saturated at +-10^15
  double seconds = 0;
  bool negative = false;             // a '-' before the first number
  // Counts fields from the leading one without a gap, so lead + count - 1 is the last field read.
  // SetText compares it with the number of fields the qualifier needs.
  int count = 0;                     // numbers converted
};

// Reads an integer at p: white space, sign, at least one digit.
bool ScanInteger(const char*& p, int64_t* out, bool* minus) {
  // Works on a copy of the position, so a failed read leaves p where it was.
  const char* q = p;
  while (IsSpace(*q)) ++q;
  // The sign is reported apart from the number because an integer zero cannot carry it: "-0 05:00"
  // must still become minus five hours.
  bool neg = false;
  if (*q == '+' || *q == '-') neg = *q++ == '-';
  if (*q < '0' || *q > '9') return false;
  int64_t v = 0;
  // Saturating before the next digit keeps v * 10 + 9 near 10^16, well inside 64 bits however many
  // digits follow. It also makes the negation below free of overflow.
  for (; *q >= '0' && *q <= '9'; ++q) v = std::min<int64_t>(v * 10 + (*q - '0'), 1000000000000000);
  *out = neg ? -v : v;
  if (minus) *minus = neg;
  p = q;
  return true;
}

// The minus sign is looked up in the text again, since a parsed -0.0 does not compare below zero
// and its sign would be lost. The position moves on by what the parser consumed, and stays put
// when it consumed nothing.
bool ScanDouble(const char*& p, const char* end, double* out, bool* minus) {
  int32_t consumed = 0;
  const double v = TavParseDouble(p, int32_t(end - p), &consumed);
  if (consumed == 0) return false;
  if (minus) {
    const char* q = p;
    while (IsSpace(*q)) ++q;
    *minus = *q == '-';
  }
  *out = v;
  p += consumed;
  return true;
}

// Scans the fields from `lead` (kDay, kHour, kMinute or kSecond) to SECOND.
Scanned ScanFields(const char* text, int32_t length, int lead) {
  Scanned s;
  const char* p = text;
  const char* end = text + length;
  // Reads on to SECOND whatever the end field of the qualifier is; the caller decides from the
  // count whether enough was found. For DAY TO HOUR, "1 2:3" gives a count of 3, and the minutes
  // are later ignored by SetFields.
  for (int field = lead; field <= kSecond; ++field) {
    bool* minus = field == lead ? &s.negative : nullptr;
    if (field > lead) {
      if (field == kHour) {
        while (IsSpace(*p)) ++p;  // the ' ' between days and hours
      } else {
        // A missing colon ends the scan without an error, keeping the fields read so far.
        if (*p != ':') break;
        ++p;
      }
    }
    const bool ok = field == kSecond ? ScanDouble(p, end, &s.seconds, minus) : ScanInteger(p, &s.value[field], minus);
    if (!ok) break;
    ++s.count;
  }
  return s;
}

// A read field as the unsigned word the range checks see: a negative number
// or one beyond 32 bits becomes UINT32_MAX, which every check refuses.
uint32_t AsWord(int64_t v) { return v < 0 || v > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(v); }

}  // namespace

// --- Construction ---------------------------------------------------------------

CTavIntervalDT::CTavIntervalDT() : CTavInterval(), mSeconds(0) {}

// The result is a NULL value. The base stores the code unchecked, so a year-month code is replaced
// by 0 here before the error is raised; the object then has no qualifier if the raise returns.
CTavIntervalDT::CTavIntervalDT(int32_t code, uint32_t p, uint32_t f) : CTavInterval(code, p), mSeconds(0) {
  SetFractionalPrecision(f);
  mNegative = 0;
  mNull = 1;
  if (TavIntervalClass(code) == 1) {
    mCode = 0;
    TavRaise(kTavErrBadArguments);
  }
}

// The base copy constructor already clones the attached object; the test at the end keeps it from
// being cloned a second time.
CTavIntervalDT::CTavIntervalDT(const CTavIntervalDT& other) : CTavInterval(other), mSeconds(other.mSeconds) {
  mCode = other.mCode;
  mLeading = other.mLeading;
  mFraction = other.mFraction;
  mNegative = other.mNegative;
  mNull = other.mNull;
  if (!mAttached && other.mAttached) SetAttached(other.mAttached->Clone());
}

CTavIntervalDT::~CTavIntervalDT() = default;

CTavValue* CTavIntervalDT::Clone() const { return new CTavIntervalDT(*this); }

// Code 0 and codes outside 1 to 13 are accepted, because TavIntervalClass answers 3 for them.
// Methods that need fields find out through FieldRange and refuse then.
int CTavIntervalDT::SetQualifier(int32_t code) {
  if (TavIntervalClass(code) == 1) return 0;
  mCode = code;
  return 1;
}

double CTavIntervalDT::LeadingLimit() const { return kPow10[std::min(mLeading, kTavIvMaxLeading)]; }

// Takes over magnitude, sign and null flag, but neither the qualifier nor the attached object. The
// record setters use it to commit a copy that has passed its checks.
void CTavIntervalDT::TakeValue(const CTavIntervalDT& candidate) {
  mSeconds = candidate.mSeconds;
  mNegative = candidate.mNegative;
  mNull = candidate.mNull;
}

// Assignment converts rather than copies: the target keeps its own qualifier and precisions, and
// the source is cut to fit them. The answer of Fit is dropped here, so code that needs it calls
// Fit directly.
CTavIntervalDT& CTavIntervalDT::operator=(const CTavIntervalDT& source) {
  Fit(source);
  return *this;
}

int CTavIntervalDT::Fit(const CTavIntervalDT& source) {
  mNull = source.mNull;
  if (mNull) return 1;
  double s = source.mSeconds;
  int lead = 0, end = 0;
  if (FieldRange(mCode, &lead, &end)) {
    // The test is on the leading unit of the target: 8640000 seconds are 100 days, which DAY(2)
    // refuses. Written as a negated less-than, it refuses NaN as well.
    if (!(s / double(kUnit[lead]) < LeadingLimit())) return TavThrow(kErrFieldOverflow, 0, nullptr);
    // Cuts what lies below the end field, toward zero because the sign is kept apart. For DAY TO
    // HOUR, 93784 seconds (1 day 02:03:04) are floor(26.05) = 26 hours, so 93600 are stored.
    if (end != kSecond) s = std::floor(s / double(kUnit[end])) * double(kUnit[end]);
  }
  // A value without a qualifier (code 0) takes the total as it is.
  mNegative = source.mNegative;
  mSeconds = s;
  return 1;
}

CTavIntervalDT& CTavIntervalDT::operator=(const CTavNum& number) {
  if (number.IsNull()) SetNull();
  else SetValue(number.AsDouble());
  return *this;
}

CTavIntervalDT& CTavIntervalDT::operator=(int32_t n) {
  SetValue(double(n));
  return *this;
}

// --- Whole-value setters ---------------------------------------------------------

int CTavIntervalDT::SetValue(double n) {
  // A bare number has a meaning just for the single-field qualifiers, codes 3 to 6, where it
  // counts that unit: -2 in an HOUR interval becomes magnitude 7200 with the sign flag set.
  if (mCode < kTavIvDay || mCode > kTavIvSecond) return TavThrow(kErrAssignment, 0, nullptr);
  const double magnitude = std::fabs(n) * double(kUnit[mCode - kTavIvDay]);
  if (!StorableMagnitude(magnitude)) return TavRaise(kErrFieldOverflow);  // NaN and infinity too
  // Exceeding the leading precision is reported here but does not stop the store: when the call
  // returns, 100 in an HOUR(2) interval is kept as 360000 seconds. SetFields and the field setters
  // refuse such a value instead.
  if (std::fabs(n) >= LeadingLimit()) PostOrRaiseToFrame(kErrFieldOverflow);
  mNegative = n < 0 ? 1 : 0;
  mSeconds = magnitude;
  SetNotNull();
  return 1;
}

// Two bounds apply. Above kMaxStored the value is refused and the object stays as it was; above
// kMaxTotal the overflow is reported and the value is stored if the call returns. The qualifier is
// not consulted.
int CTavIntervalDT::SetSignedSeconds(double s) {
  if (!StorableMagnitude(std::fabs(s))) return TavRaise(kErrFieldOverflow);
  if (std::fabs(s) > kMaxTotal) PostOrRaiseToFrame(kErrFieldOverflow);
  mNegative = s < 0 ? 1 : 0;
  mSeconds = std::fabs(s);
  SetNotNull();
  return 1;
}

// Adds up the fields from the leading to the end field in a local total and stores it once the
// checks have passed, so a refusal changes nothing. Arguments outside the qualifier are ignored
// without a check. For DAY TO MINUTE, 1, 2 and 3 give 86400 + 7200 + 180 = 93780.
int CTavIntervalDT::SetFields(int32_t negative, uint32_t days, uint32_t hours, uint32_t minutes, double seconds) {
  int lead = 0, end = 0;
  // No day-time qualifier means answer 0 without raising a condition, unlike the refusals below.
  if (!FieldRange(mCode, &lead, &end)) return 0;
  const uint32_t word[3] = {days, hours, minutes};
  double total = 0;
  for (int field = lead; field <= end; ++field) {
    if (field == kSecond) {
      if (field == lead) {
        // The order of the two tests picks the condition: a value that is too large, or NaN, is a
        // field overflow, and a negative one is a format error.
        if (!(seconds < LeadingLimit())) return TavRaise(kErrFieldOverflow);
        if (!(seconds >= 0)) return TavRaise(kErrIntervalFormat);
      } else if (!(seconds >= 0 && seconds <= 59)) {
        return TavRaise(kErrIntervalFormat);
      }
      total += seconds;
    } else {
      if (field == lead) {
        // The leading field is bounded by its precision and not by the clock, so HOUR(4) TO MINUTE
        // may hold 100 hours, while an inner hour stops at 23.
        if (!(double(word[field]) < LeadingLimit())) return TavRaise(kErrFieldOverflow);
      } else if (word[field] > kInnerMax[field]) {
        return TavRaise(kErrIntervalFormat);
      }
      total += double(word[field]) * double(kUnit[field]);
    }
  }
  mNegative = negative ? 1 : 0;
  mSeconds = total;
  SetNotNull();
  return 1;
}

// --- Field setters and getters --------------------------------------------------

namespace {

// The new total when `field` of a value with whole seconds w (0 for NULL)
// becomes v (whole units; for SECOND, `seconds`), or a raised code.
struct Rebuilt {
  double total;
  TavConditionCode failure;
};

// Replaces one field inside the total and keeps the others. Setting the hour to 5 in 93784 seconds
// (1 day 02:03:04) keeps 86400 above it and 93784 % 3600 = 184 below it, so the total becomes
// 86400 + 18000 + 184 = 104584.
Rebuilt RebuildTotal(int lead, int end, int field, double limit, int64_t w, uint32_t v, double seconds) {
  if (field == kSecond) {
    if (field == lead) {
      if (!(seconds < limit)) return {0, CTavIntervalDT::kErrFieldOverflow};
      if (!(seconds >= 0)) return {0, CTavIntervalDT::kErrIntervalFormat};
      return {seconds, 0};
    }
    if (!(seconds >= 0 && seconds <= 59)) return {0, CTavIntervalDT::kErrIntervalFormat};
    // Whole minutes are kept and the old seconds, fraction included, are replaced: 93784 with 12.5
    // gives 93780 + 12.5 = 93792.5.
    return {double(w / 60 * 60) + seconds, 0};
  }
  if (field == lead) {
    if (!(double(v) < limit)) return {0, CTavIntervalDT::kErrFieldOverflow};
  } else if (v > kInnerMax[field]) {
    return {0, CTavIntervalDT::kErrFieldOverflow};
  }
  const int64_t unit = kUnit[field];
  // Nothing lies above the leading field, so its old count is dropped completely. An inner field
  // keeps the whole units of the next larger field.
  const int64_t upper = field == lead ? 0 : w / kUnit[field - 1] * kUnit[field - 1];
  // With a single-field qualifier the new count is the whole value, so no remainder from below is
  // carried over.
  const int64_t lower = lead == end ? 0 : w % unit;
  return {double(upper + int64_t(v) * unit + lower), 0};
}

}  // namespace

// Shared body of the field setters. A NULL value counts as zero, so fields can be filled in one by
// one. The old total is floored first, which drops its fraction; a caller that sets several fields
// must therefore set the seconds last. The sign flag is not touched, and a refused value leaves
// the object unchanged.
#define TAV_FIELD_SETTER(Name, Field, Type, IntArg, SecArg)                                       \
  int CTavIntervalDT::Name(Type value) {                                                         \
    int lead = 0, end = 0;                                                                       \
    if (!FieldRange(mCode, &lead, &end) || Field < lead || Field > end)                          \
      return TavRaise(kTavErrBadArguments);                                                      \
    const int64_t w = mNull ? 0 : int64_t(std::floor(mSeconds));                                 \
    const Rebuilt r = RebuildTotal(lead, end, Field, LeadingLimit(), w, IntArg, SecArg);         \
    if (r.failure) return TavRaise(r.failure);                                                   \
    if (!StorableMagnitude(r.total)) return TavRaise(kErrFieldOverflow);                         \
    mSeconds = r.total;                                                                          \
    SetNotNull();                                                                                \
    return 1;                                                                                    \
  }

// The last two macro arguments route the value: the three whole fields pass it as an integer with
// 0.0 seconds, and SetSecond does the reverse. RebuildTotal reads the one that belongs to its
// field.
TAV_FIELD_SETTER(SetDay, kDay, uint32_t, value, 0.0)
TAV_FIELD_SETTER(SetHour, kHour, uint32_t, value, 0.0)
TAV_FIELD_SETTER(SetMinute, kMinute, uint32_t, value, 0.0)
TAV_FIELD_SETTER(SetSecond, kSecond, double, 0u, value)
#undef TAV_FIELD_SETTER

bool CTavIntervalDT::FieldValue(int field, uint64_t* out) const {
  // Does not look at the null flag; callers test it themselves.
  int lead = 0, end = 0;
  if (!FieldRange(mCode, &lead, &end) || field < lead || field > end) return false;
  const int64_t w = int64_t(std::floor(mSeconds));
  // The leading field holds everything above it, while an inner one is reduced by the next larger
  // unit. From 93784 seconds, the hour of DAY TO HOUR is 93784 % 86400 / 3600 = 2, but the hour of
  // HOUR TO MINUTE is 93784 / 3600 = 26.
  const int64_t v = field == lead ? w / kUnit[field] : w % kUnit[field - 1] / kUnit[field];
  *out = uint64_t(v);
  return true;
}

bool CTavIntervalDT::SecondValue(double* out) const {
  int lead = 0, end = 0;
  if (!FieldRange(mCode, &lead, &end) || end != kSecond) return false;
  if (lead == kSecond) {
    *out = mSeconds;
  } else {
    // The minute remainder is taken from the whole seconds and the fraction is added back:
    // 93784.25 gives 4 + 0.25. When SECOND leads, the total is answered unreduced.
    const double w = std::floor(mSeconds);
    *out = std::fmod(w, 60.0) + (mSeconds - w);
  }
  return true;
}

namespace {

// Common ending of the three integer getters. It refuses a NULL value, a field the qualifier
// lacks, a null output and a count above INT32_MAX, and leaves the output untouched in these
// cases.
int GetWord(const CTavIntervalDT& v, bool found, uint64_t value, int32_t* out) {
  if (v.IsNull() || !found || !out || value > uint64_t(INT32_MAX)) return 0;
  *out = int32_t(value);
  return 1;
}

}  // namespace

int CTavIntervalDT::GetDay(int32_t* out) const {
  uint64_t v = 0;
  const bool found = FieldValue(kDay, &v);
  return GetWord(*this, found, v, out);
}

int CTavIntervalDT::GetHour(int32_t* out) const {
  uint64_t v = 0;
  const bool found = FieldValue(kHour, &v);
  return GetWord(*this, found, v, out);
}

int CTavIntervalDT::GetMinute(int32_t* out) const {
  uint64_t v = 0;
  const bool found = FieldValue(kMinute, &v);
  return GetWord(*this, found, v, out);
}

int CTavIntervalDT::GetSecond(double* out) const {
  double v = 0;
  if (mNull || !out || !SecondValue(&v)) return 0;
  *out = v;
  return 1;
}

// The fields are gathered in locals and the outputs written at the end, so a failure writes
// nothing. Each output pointer may be null, and a field the qualifier lacks is answered as 0. The
// sign comes separately; the fields hold magnitudes.
int CTavIntervalDT::GetFields(int32_t* sign, int32_t* days, int32_t* hours, int32_t* minutes,
                              double* seconds) const {
  int lead = 0, end = 0;
  if (mNull || !FieldRange(mCode, &lead, &end)) return 0;
  int32_t d = 0, h = 0, m = 0;
  double s = 0;
  // A field beyond 32 bits (a value above the arithmetic bound) cannot be
  // answered: no output at all rather than a wrong one.
  if (lead <= kDay && !GetDay(&d)) return 0;
  if (lead <= kHour && end >= kHour && !GetHour(&h)) return 0;
  if (lead <= kMinute && end >= kMinute && !GetMinute(&m)) return 0;
  // The answer needs no check: the value is not NULL and the qualifier ends in SECOND, which is
  // what GetSecond requires.
  if (end == kSecond) GetSecond(&s);
  if (sign) *sign = mNegative;
  if (days) *days = d;
  if (hours) *hours = h;
  if (minutes) *minutes = m;
  if (seconds) *seconds = s;
  return 1;
}

// --- Field records ----------------------------------------------------------------

namespace {

// A record word: the field value, which must fit 32 bits.
bool Word(uint64_t value, uint32_t* out) {
  // The record words are unsigned, so the bound here is UINT32_MAX, twice the range that GetWord
  // allows for its signed outputs.
  if (value > UINT32_MAX) return false;
  *out = uint32_t(value);
  return true;
}

}  // namespace

// Each setter works on a copy and keeps it only when every field setter
// succeeded, so a failure leaves the value (sign included) as it was.
#define TAV_RECORD_SETTER(Name, Type, Body)                                   \
  int CTavIntervalDT::Name(const Type* r) {                                   \
    if (!r) return 0;                                                         \
    if (r->mSign != 0 && r->mSign != 1) return TavRaise(kTavErrBadArguments); \
    CTavIntervalDT c(*this);                                                  \
    c.SetNegative(r->mSign);                                                  \
    const int answer = [&]() -> int { Body }();                               \
    if (answer == 1) TakeValue(c);                                            \
    return answer;                                                            \
  }

// Fields are set from the largest down with the seconds last, because a whole-field setter drops
// the fraction. The qualifier must contain the fields named: SetDayHourFields on a DAY interval
// sets the day in the copy, fails on the hour, and the copy is discarded. On DAY TO SECOND it
// succeeds and keeps the minutes and whole seconds already there.
TAV_RECORD_SETTER(SetDayFields, TavDayFields, return c.SetDay(r->mDays);)
TAV_RECORD_SETTER(SetHourFields, TavHourFields, return c.SetHour(r->mHours);)
TAV_RECORD_SETTER(SetMinuteFields, TavMinuteFields, return c.SetMinute(r->mMinutes);)
TAV_RECORD_SETTER(SetSecondFields, TavSecondFields, return c.SetSecond(r->mSeconds);)
TAV_RECORD_SETTER(SetDayHourFields, TavDayHourFields, int a = c.SetDay(r->mDays);
                  if (a != 1) return a; return c.SetHour(r->mHours);)
TAV_RECORD_SETTER(SetDayMinuteFields, TavDayMinuteFields, int a = c.SetDay(r->mDays);
                  if (a != 1) return a; a = c.SetHour(r->mHours); if (a != 1) return a;
                  return c.SetMinute(r->mMinutes);)
TAV_RECORD_SETTER(SetDaySecondFields, TavDaySecondFields, int a = c.SetDay(r->mDays);
                  if (a != 1) return a; a = c.SetHour(r->mHours); if (a != 1) return a;
                  a = c.SetMinute(r->mMinutes); if (a != 1) return a; return c.SetSecond(r->mSeconds);)
TAV_RECORD_SETTER(SetHourMinuteFields, TavHourMinuteFields, int a = c.SetHour(r->mHours);
                  if (a != 1) return a; return c.SetMinute(r->mMinutes);)
TAV_RECORD_SETTER(SetHourSecondFields, TavHourSecondFields, int a = c.SetHour(r->mHours);
                  if (a != 1) return a; a = c.SetMinute(r->mMinutes); if (a != 1) return a;
                  return c.SetSecond(r->mSeconds);)
TAV_RECORD_SETTER(SetMinuteSecondFields, TavMinuteSecondFields, int a = c.SetMinute(r->mMinutes);
                  if (a != 1) return a; return c.SetSecond(r->mSeconds);)
#undef TAV_RECORD_SETTER

// Each getter zeroes the record (padding included), then fills the sign and
// the words the qualifier has; a word beyond 32 bits answers 0.
#define TAV_RECORD_GETTER(Name, Type, Body)       \
  int CTavIntervalDT::Name(Type* r) const {       \
    if (!r || mNull) return 0;                    \
    *r = Type{};                                  \
    r->mSign = mNegative;                         \
    [[maybe_unused]] uint64_t v = 0;              \
    Body return 1;                                \
  }
#define TAV_WORD(Field, Member) \
  if (FieldValue(Field, &v) && !Word(v, &r->Member)) return 0;
#define TAV_SECONDS SecondValue(&r->mSeconds);

TAV_RECORD_GETTER(GetDayFields, TavDayFields, TAV_WORD(kDay, mDays))
TAV_RECORD_GETTER(GetHourFields, TavHourFields, TAV_WORD(kHour, mHours))
TAV_RECORD_GETTER(GetMinuteFields, TavMinuteFields, TAV_WORD(kMinute, mMinutes))
TAV_RECORD_GETTER(GetSecondFields, TavSecondFields, TAV_SECONDS)
TAV_RECORD_GETTER(GetDayHourFields, TavDayHourFields, TAV_WORD(kDay, mDays) TAV_WORD(kHour, mHours))
TAV_RECORD_GETTER(GetDayMinuteFields, TavDayMinuteFields,
                  TAV_WORD(kDay, mDays) TAV_WORD(kHour, mHours) TAV_WORD(kMinute, mMinutes))
TAV_RECORD_GETTER(GetDaySecondFields, TavDaySecondFields,
                  TAV_SECONDS TAV_WORD(kDay, mDays) TAV_WORD(kHour, mHours) TAV_WORD(kMinute, mMinutes))
TAV_RECORD_GETTER(GetHourMinuteFields, TavHourMinuteFields, TAV_WORD(kHour, mHours) TAV_WORD(kMinute, mMinutes))
TAV_RECORD_GETTER(GetHourSecondFields, TavHourSecondFields,
                  TAV_SECONDS TAV_WORD(kHour, mHours) TAV_WORD(kMinute, mMinutes))
TAV_RECORD_GETTER(GetMinuteSecondFields, TavMinuteSecondFields, TAV_SECONDS TAV_WORD(kMinute, mMinutes))
#undef TAV_RECORD_GETTER
#undef TAV_WORD
#undef TAV_SECONDS

int32_t CTavIntervalDT::DataSize() const {
  // Record size in bytes by qualifier code. These must match the sizes of the record types GetData
  // picks, since GetData checks the offset against this table and CopyRecord computes the rest
  // from sizeof.
  static constexpr int32_t kSize[14] = {0, 0, 0, 8, 8, 8, 16, 0, 12, 16, 24, 12, 24, 16};
  return mCode >= 0 && mCode <= 13 ? kSize[mCode] : 0;
}

namespace {

// The answer of the getter is passed in along with the record, so a record that could not be
// filled is not copied. The caller has already checked that offset lies inside the record, which
// keeps the count positive.
template <class Record>
int32_t CopyRecord(int filled, const Record& r, uint8_t* buffer, int32_t offset, int32_t size) {
  if (!filled) return 0;
  const int32_t n = std::min<int32_t>(int32_t(sizeof r) - offset, size);
  std::memcpy(buffer, reinterpret_cast<const uint8_t*>(&r) + offset, size_t(n));
  return n;
}

}  // namespace

// Copies a slice of the field record, so a caller can fetch it in pieces. A 24-byte DAY TO SECOND
// record read from offset 16 with size 100 yields the last 8 bytes. The answer is the number of
// bytes copied, with 0 for NULL or unusable arguments.
int32_t CTavIntervalDT::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  const int32_t total = DataSize();
  if (mNull || total == 0 || !buffer || size < 1 || offset < 0 || offset >= total) return 0;
  switch (mCode) {
    // The record may start out uninitialised: the getter zeroes it before filling it, and if the
    // getter refuses, CopyRecord does not read it.
    case kTavIvDay: { TavDayFields r; return CopyRecord(GetDayFields(&r), r, buffer, offset, size); }
    case kTavIvHour: { TavHourFields r; return CopyRecord(GetHourFields(&r), r, buffer, offset, size); }
    case kTavIvMinute: { TavMinuteFields r; return CopyRecord(GetMinuteFields(&r), r, buffer, offset, size); }
    case kTavIvSecond: { TavSecondFields r; return CopyRecord(GetSecondFields(&r), r, buffer, offset, size); }
    case kTavIvDayToHour: { TavDayHourFields r; return CopyRecord(GetDayHourFields(&r), r, buffer, offset, size); }
    case kTavIvDayToMinute: {
      TavDayMinuteFields r;
      return CopyRecord(GetDayMinuteFields(&r), r, buffer, offset, size);
    }
    case kTavIvDayToSecond: {
      TavDaySecondFields r;
      return CopyRecord(GetDaySecondFields(&r), r, buffer, offset, size);
    }
    case kTavIvHourToMinute: {
      TavHourMinuteFields r;
      return CopyRecord(GetHourMinuteFields(&r), r, buffer, offset, size);
    }
    case kTavIvHourToSecond: {
      TavHourSecondFields r;
      return CopyRecord(GetHourSecondFields(&r), r, buffer, offset, size);
    }
    case kTavIvMinuteToSecond: {
      TavMinuteSecondFields r;
      return CopyRecord(GetMinuteSecondFields(&r), r, buffer, offset, size);
    }
    default: return 0;
  }
}

// --- Arithmetic -----------------------------------------------------------------

CTavIntervalDT CTavIntervalDT::Add(const CTavIntervalDT& other) const {
  // The result has the widest day-time type, the one AddType announces for two day-time intervals.
  // It starts as NULL and stays so when either operand is NULL.
  CTavIntervalDT result(kTavIvDayToSecond, kTavIvMaxLeading, kTavIvMaxFraction);
  if (!mNull && !other.mNull) result.SetSignedSeconds(Signed() + other.Signed());
  return result;
}

CTavIntervalDT CTavIntervalDT::Subtract(const CTavIntervalDT& other) const {
  CTavIntervalDT result(kTavIvDayToSecond, kTavIvMaxLeading, kTavIvMaxFraction);
  if (!mNull && !other.mNull) result.SetSignedSeconds(Signed() - other.Signed());
  return result;
}

// Multiplies in place and widens the qualifier to DAY(6) TO SECOND(8). On NaN or overflow it
// raises the condition and leaves value and qualifier as they were. A NULL value is left alone,
// old qualifier included.
void CTavIntervalDT::Scale(double x) {
  if (mNull) return;
  if (std::isnan(x)) {
    TavRaise(kErrFieldOverflow);
    return;
  }
  // A zero total stays zero whatever x is (0 x infinity would be NaN).
  double p = mSeconds == 0 ? 0 : mSeconds * std::fabs(x);
  // This looks at the old fractional precision, so it must come before the precisions are widened
  // below. Without fractional digits, 10 seconds times 0.25 gives 2.5 and is cut to 2.
  if (mFraction == 0) p = std::floor(p);
  if (!(p <= kMaxTotal)) {
    TavRaise(kErrFieldOverflow);
    return;
  }
  mSeconds = p;
  SetQualifier(kTavIvDayToSecond);
  SetLeadingPrecision(kTavIvMaxLeading);
  SetFractionalPrecision(kTavIvMaxFraction);
  // A product of zero is made positive; otherwise a negative factor flips the sign. The magnitude
  // was computed from the absolute value of x, so the sign is applied just once.
  if (p == 0) mNegative = 0;
  else if (x < 0) mNegative = mNegative ? 0 : 1;
}

void CTavIntervalDT::Shrink(double x) {
  if (mNull) return;
  // Tested before the reciprocal is formed, and true for -0.0 as well. NaN passes this test and is
  // refused in Scale; an infinite divisor becomes a factor of 0 and gives a zero interval.
  if (x == 0) {
    TavThrow(kErrDivisionByZero, 0, nullptr);
    return;
  }
  Scale(1 / x);
}

// Works on a copy, so the operand stays as it is. If Scale refuses and returns, the copy still
// holds the unscaled value with its old qualifier.
CTavIntervalDT CTavIntervalDT::Multiply(const CTavNum& number) const {
  CTavIntervalDT result(*this);
  if (number.IsNull()) result.SetNull();
  else result.Scale(number.AsDouble());
  return result;
}

CTavIntervalDT CTavIntervalDT::Multiply(int32_t n) const {
  CTavIntervalDT result(*this);
  result.Scale(double(n));
  return result;
}

CTavIntervalDT CTavIntervalDT::Divide(const CTavNum& number) const {
  CTavIntervalDT result(*this);
  if (number.IsNull()) result.SetNull();
  else result.Shrink(number.AsDouble());
  return result;
}

CTavIntervalDT CTavIntervalDT::Divide(int32_t n) const {
  CTavIntervalDT result(*this);
  result.Shrink(double(n));
  return result;
}

CTavIntervalDT Multiply(const CTavNum& number, const CTavIntervalDT& interval) { return interval.Multiply(number); }

CTavIntervalDT Multiply(int32_t n, const CTavIntervalDT& interval) { return interval.Multiply(n); }

CTavIntervalDT& CTavIntervalDT::Negate() {
  mNegative = mNegative ? 0 : 1;
  return *this;
}

// --- Comparison -----------------------------------------------------------------

int CTavIntervalDT::Compare(const CTavIntervalDT& other) const {
  // A NULL operand answers 0, the same as equality, so a caller has to test for NULL first, as the
  // predicates below do.
  if (mNull || other.mNull) return 0;
  const double a = Signed(), b = other.Signed();
  // The finer of the two fractional precisions sets the tolerance. With precisions 0 and 2 it is
  // 0.005, so 1.000 and 1.004 count as equal while 1.000 and 1.010 do not.
  const uint32_t f = std::min(std::max(mFraction, other.mFraction), kTavIvMaxFraction);
  if (std::fabs(a - b) < kHalfUnit[f]) return 0;
  return a < b ? -1 : 1;
}

int CTavIntervalDT::IsGreater(const CTavIntervalDT& o) const { return !mNull && !o.mNull && Compare(o) > 0; }
int CTavIntervalDT::IsGreaterEqual(const CTavIntervalDT& o) const { return !mNull && !o.mNull && Compare(o) >= 0; }
int CTavIntervalDT::IsEqual(const CTavIntervalDT& o) const { return !mNull && !o.mNull && Compare(o) == 0; }
int CTavIntervalDT::IsLessEqual(const CTavIntervalDT& o) const { return !mNull && !o.mNull && Compare(o) <= 0; }
int CTavIntervalDT::IsLess(const CTavIntervalDT& o) const { return !mNull && !o.mNull && Compare(o) < 0; }
// With a NULL operand this answers 0 just like IsEqual, so neither one is the negation of the
// other.
int CTavIntervalDT::IsNotEqual(const CTavIntervalDT& o) const { return !mNull && !o.mNull && Compare(o) != 0; }

// --- Time of day ----------------------------------------------------------------

double CTavIntervalDT::AddToSeconds(double t) const {
  if (mNull) return t;
  double r = t + Signed();
  if (!mNegative && r > 86400) r -= 86400;
  else if (mNegative && r < 0) r += 86400;
  return r;
}

// Mirror of AddToSeconds: taking away a positive interval can fall below zero, so 3600 minus 7200
// gives -3600 and wraps to 82800.
double CTavIntervalDT::SubtractFromSeconds(double t) const {
  if (mNull) return t;
  double r = t - Signed();
  if (mNegative && r > 86400) r -= 86400;
  else if (!mNegative && r < 0) r += 86400;
  return r;
}

// --- The value record -------------------------------------------------------------

void CTavIntervalDT::WriteItems(CTavMessage& m) const {
  // Items equal to the defaults are left out, so a default-constructed value writes no item. The
  // numbers 0 to 4 are the record format that Unmarshal reads and must stay in step with it.
  // Absence of item 4 is what marks a NULL value.
  if (mCode != 0) m.PutInt(0, mCode);
  if (mLeading != kTavIvDefaultLeading) m.PutUInt(1, mLeading);
  if (mFraction != 0) m.PutUInt(2, mFraction);
  if (!mNull && mNegative != 0) m.PutInt(3, mNegative);
  if (!mNull) m.PutDouble(4, mSeconds);
}

// Runs the same WriteItems over a message attached to no buffer, so the size and the written
// record come from one list of items.
uint32_t CTavIntervalDT::MarshalSize() {
  CTavMessage m;
  m.Attach(nullptr);
  WriteItems(m);
  return m.Length();
}

uint32_t CTavIntervalDT::Marshal(uint8_t* buffer, uint32_t capacity) {
  CTavMessage m;
  m.Attach(buffer, capacity);
  WriteItems(m);
  return m.Length();
}

int CTavIntervalDT::Unmarshal(const uint8_t* buffer, uint32_t size) {
  CTavMessage m;
  m.AttachRecord(buffer, size);
  // A record that Marshal wrote is empty or holds at least one item.
  if (size > 0 && m.MaxItems() == 0) return TavRaise(kTavErrInternal);

  // The locals start from the current fields, so an item missing from the record leaves that field
  // as it is. Since WriteItems leaves out defaults, the target should be default-constructed to
  // get the written value back.
  int32_t code = mCode, negative = 0;
  uint32_t leading = mLeading, fraction = mFraction;
  double seconds = 0;
  bool hasSign = false, hasSeconds = false;
  if (m.Find(0) && !m.GetLong(0, &code)) return 0;
  if (m.Find(1) && !m.GetULong(1, &leading)) return 0;
  if (m.Find(2) && !m.GetULong(2, &fraction)) return 0;
  if (m.Find(3)) {
    if (!m.GetLong(3, &negative)) return 0;
    hasSign = true;
  }
  if (m.Find(4)) {
    if (!m.GetDouble(4, &seconds)) return 0;
    hasSeconds = true;
  }

  // Everything a local value keeps true, checked before anything changes.
  int lead = 0, end = 0;
  // The year-month codes fail here because FieldRange refuses them. A sign is accepted only
  // together with a magnitude, matching WriteItems, which writes item 3 just for values that are
  // not NULL.
  const bool sound = (code == 0 || FieldRange(code, &lead, &end)) && leading <= kTavIvMaxLeading &&
                     fraction <= kTavIvMaxFraction && (negative == 0 || negative == 1) &&
                     (!hasSign || hasSeconds) && (!hasSeconds || StorableMagnitude(seconds));
  if (!sound) return TavRaise(kTavErrInternal);

  mCode = code;
  mLeading = leading;
  mFraction = fraction;
  if (hasSeconds) {
    mNegative = negative;
    mSeconds = seconds;
    SetNotNull();
  }
  return 1;
}

// --- Conversions ------------------------------------------------------------------

int CTavIntervalDT::IsCastable(const CTavValue* other) const {
  if (!other) return 0;
  if (other->IsInterval() && other->IsDayTime()) return 1;
  if (other->IsCharacter()) return 1;
  return other->IsNumeric() && mCode >= kTavIvDay && mCode <= kTavIvSecond ? 1 : 0;
}

int CTavIntervalDT::Assign(const CTavValue* source) {
  if (!source) return TavRaise(kTavErrBadArguments);
  if (source->IsNull()) {
    SetNull();
    return 1;
  }
  if (source->IsNumeric()) {
    const auto* number = TavAsNum(source);
    if (!number || mCode < kTavIvDay || mCode > kTavIvSecond) return TavRaise(kErrCannotCast);
    const double n = number->AsDouble();
    int answer = 0;
    if (mCode == kTavIvSecond) {
      // Goes through the field setter, which refuses a count beyond the leading precision. The
      // setter keeps the old sign flag, so the sign is stored afterwards and just on success.
      answer = SetSecond(std::fabs(n));
    } else {
      // Whole units; a count that no field word can hold is an overflow of
      // the field (and NaN fails the same test).
      const double whole = std::trunc(std::fabs(n));
      // Must precede the cast, because converting a double outside the 32-bit range to uint32_t is
      // undefined. The fraction is already cut toward zero: -3.7 becomes 3 units with the sign
      // flag set.
      if (!(whole < 4294967296.0)) return TavRaise(kErrFieldOverflow);
      const uint32_t units = uint32_t(whole);
      answer = mCode == kTavIvDay ? SetDay(units) : mCode == kTavIvHour ? SetHour(units) : SetMinute(units);
    }
    if (answer != 1) return 0;
    mNegative = n < 0 ? 1 : 0;
    return 1;
  }
  if (source->IsInterval() && source->IsDayTime()) {
    // A bare qualifier also reports itself as a day-time interval but holds no magnitude, so the
    // type flags are not enough and the class itself is checked.
    const auto* interval = dynamic_cast<const CTavIntervalDT*>(source);
    if (!interval) return TavRaise(kErrCannotCast);
    return Fit(*interval);
  }
  if (source->IsCharacter()) {
    char text[kTavValueTextBytes] = {};
    source->GetText(text, kTavValueTextBytes);
    return SetText(text, kTavValueTextBytes);
  }
  return TavRaise(kErrCannotCast);
}

int CTavIntervalDT::SetShort(int16_t n) { return SetValue(double(n)); }

int CTavIntervalDT::SetLong(int32_t n) { return SetValue(double(n)); }

int CTavIntervalDT::GetLong(int32_t* out) const {
  if (mNull || !out || mCode < kTavIvDay || mCode > kTavIvSecond) return 0;
  // Whole units of the magnitude, with the sign added afterwards, so the result is cut toward
  // zero: minus 5400 seconds in an HOUR interval answers -1. Since the magnitude is bounded by
  // INT32_MAX, INT32_MIN is not reachable.
  const int64_t v = int64_t(std::floor(mSeconds)) / kUnit[mCode - kTavIvDay];
  if (v > INT32_MAX) return 0;
  *out = mNegative ? -int32_t(v) : int32_t(v);
  return 1;
}

int CTavIntervalDT::GetShort(int16_t* out) const {
  if (mNull || !out || mCode < kTavIvDay || mCode > kTavIvSecond) return 0;
  const int64_t v = int64_t(std::floor(mSeconds)) / kUnit[mCode - kTavIvDay];
  if (v > 32767) return 0;
  *out = int16_t(mNegative ? -v : v);
  return 1;
}

// --- Text -------------------------------------------------------------------------

int32_t CTavIntervalDT::FormatFields(char* out) const {
  int lead = 0, end = 0;
  if (!FieldRange(mCode, &lead, &end)) return 0;
  const uint32_t f = std::min(mFraction, kTavIvMaxFraction);
  const bool fraction = end == kSecond && f > 0;

  // Whole seconds and the fraction digits, rounded as shown: a fraction that
  // rounds up to a whole second carries into the fields above it, so no
  // seconds field ever prints 60.
  int64_t w = int64_t(std::floor(mSeconds));
  char digits[32] = {};
  if (fraction) {
    // The part lies in [0, 1), so its fixed form starts with "0." or, after rounding up, with
    // "1."; the digits to copy therefore begin at position 2. In MINUTE(4) TO SECOND(2), 59.999
    // rounds to 1.00, w becomes 60, and the text is "0001:00.".
    const double part = mSeconds - double(w);
    char shown[32];
    const auto res = std::to_chars(shown, shown + sizeof shown, part, std::chars_format::fixed, int(f));
    // "0.ddd" or, after rounding up, "1.000".
    if (res.ec == std::errc() && shown[0] == '1') {
      ++w;
      std::memset(digits, '0', f);
    } else if (res.ec == std::errc()) {
      std::memcpy(digits, shown + 2, f);
    } else {
      std::memset(digits, '0', f);
    }
  }

  char* p = out;
  const uint32_t width = std::min(mLeading, kTavIvMaxLeading);
  for (int field = lead; field <= end; ++field) {
    if (field > lead) *p++ = field == kHour ? ' ' : ':';
    // Same split as in FieldValue, but on the carried w, so a rounded-up second reaches the
    // minutes, hours and days.
    const uint64_t value = uint64_t(field == lead ? w / kUnit[field] : w % kUnit[field - 1] / kUnit[field]);
    p = PutNumber(p, value, field == lead ? width : 2);
  }
  // Trailing zeros are dropped but the point stays, so 5.50 seconds end in "05.5" and 5 whole
  // seconds end in "05.".
  if (fraction) {
    *p++ = '.';
    std::memcpy(p, digits, f);
    p += f;
    while (p[-1] == '0') --p;  // the point stops it
  }
  *p = '\0';
  return int32_t(p - out);
}

int CTavIntervalDT::GetText(char* buffer, int32_t size) const {
  if (mNull || !buffer || size < 0) return 0;
  char text[kTextBytes];
  char* p = text;
  if (mNegative) *p++ = '-';
  // FormatFields writes the magnitude alone and answers 0 for a value without a day-time
  // qualifier, so the minus sign is placed here and counted in the length.
  const int32_t length = int32_t(p - text) + FormatFields(p);
  const int32_t n = std::min(length, size);
  std::memcpy(buffer, text, size_t(n));
  if (size > n) std::memset(buffer + n, 0, size_t(size - n));
  // A text that is too long is cut to size and answers 0, though the buffer has been written. A
  // text that fits exactly has no terminating zero; a shorter one is padded with zeros.
  return length <= size ? 1 : 0;
}

int CTavIntervalDT::GetString(CTavUcStr* out) const {
  if (!out) return 0;
  char text[63];
  if (GetText(text, sizeof text) != 1) return 0;
  // The bounded length search is needed because GetText writes no terminator when the text fills
  // the buffer.
  out->Assign(text, int32_t(strnlen(text, sizeof text)));
  return 1;
}

int CTavIntervalDT::PrintLiteral(CTavUcStr* out) const {
  if (!out) return 0;
  if (mNull) {
    // NULL still produces output, the word null, but answers 0; a caller cannot take 0 to mean
    // that the string is untouched.
    out->Assign("null");
    return 0;
  }
  char text[kTextBytes];
  const int32_t length = FormatFields(text);
  CTavUcStr qualifier;
  // Calls the qualifier's version explicitly, since the interval's own PrintType would repeat the
  // word INTERVAL. Minus 26 hours as DAY TO HOUR print as INTERVAL -'0001 02' DAY TO HOUR, with
  // the sign outside the quotes.
  CTavIntervalQual::PrintType(&qualifier);
  out->Assign("INTERVAL ");
  if (mNegative) out->Append(u"-");
  out->Append(u"'");
  CTavUcStr fields;
  fields.Assign(text, length);
  out->Append(fields.Text());
  out->Append(u"' ");
  out->Append(qualifier.Text());
  return 1;
}

int CTavIntervalDT::SetString(const CTavUcStr& text) {
  char narrow[127] = {};
  text.ToMb(narrow, sizeof narrow);
  return SetText(narrow, sizeof narrow);
}

int CTavIntervalDT::SetText(const char* text, int32_t size) {
  // The extra byte stays zero even when 64 characters are copied, so the scanners, which look for
  // no other end, stop inside the array. Longer input is cut at 64 characters.
  char copy[kTextBytes + 1] = {};
  int32_t length = 0;
  if (text) {
    const int32_t limit = std::min(size, kTextBytes);
    while (length < limit && text[length]) {
      copy[length] = text[length];
      ++length;
    }
  }
  int lead = 0, end = 0;
  if (!FieldRange(mCode, &lead, &end)) return TavRaise(kErrCharacterValue);

  const Scanned s = ScanFields(copy, length, lead);
  // Two failures are told apart: no number at all is a bad character value, and too few fields for
  // the qualifier is a bad interval string.
  if (s.count == 0) return TavRaise(kErrCharacterValue);
  const int needed = end - lead + 1;
  if (s.count < needed) return TavRaise(kErrIntervalString);
  if (lead != kSecond) {
    // Inner integer fields before the last number read, and the seconds,
    // carry no sign; a negative last integer is left to the range checks.
    const int last = lead + s.count - 1;
    for (int field = lead + 1; field < last && field < kSecond; ++field)
      if (s.value[field] < 0) return TavRaise(kErrIntervalString);
    if (last == kSecond && s.seconds < 0) return TavRaise(kErrIntervalString);
  }

  uint32_t word[3] = {0, 0, 0};
  for (int field = lead; field < kSecond && field < lead + s.count; ++field) {
    const int64_t v = s.value[field];
    // The leading field loses its sign here because s.negative carries it for the whole interval.
    // A negative inner value becomes UINT32_MAX, which SetFields refuses.
    word[field] = AsWord(field == lead ? (v < 0 ? -v : v) : v);
  }
  const double seconds = lead == kSecond ? std::fabs(s.seconds) : s.seconds;
  // SetFields does the range checks and stores the value, so a refused text leaves the object as
  // it was.
  return SetFields(s.negative ? 1 : 0, word[kDay], word[kHour], word[kMinute], seconds);
}
