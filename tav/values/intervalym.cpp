// SQL values: the year-month interval class CTavIntervalYM (INTERVAL YEAR,
// MONTH, YEAR TO MONTH): its text and record forms, fitting to a qualifier,
// arithmetic with intervals and numbers, and comparison.
#include "tav/values/intervalym.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "tav/foundation/conditions.h"
#include "tav/foundation/message.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/num.h"

namespace {

// 10^p for the leading precisions 0-6.
constexpr uint32_t kPow10[kTavIvMaxLeading + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// The bound is symmetric: magnitudes stop at 2^31 - 1, so negating a signed count cannot overflow
// and INT32_MIN never stands for a month count.
constexpr int64_t kMaxMonths = INT32_MAX;  // every month count fits a signed 32-bit word

// Bytes of the narrow text SetString converts; of GetText's text, whose
// longest form ("-" 10 digits "-" 2 digits) is far shorter.
constexpr int32_t kStringTextBytes = 127;
constexpr int32_t kTextBytes = 36;
constexpr int32_t kGetStringBytes = 32;

// Record sizes of the field records.
constexpr int32_t kOneFieldRecordSize = 8;
constexpr int32_t kTwoFieldRecordSize = 12;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Whether the number starting at text[0] (after white space) is written with
// a minus sign: "-0" is negative even though its value is 0.
bool HasMinus(const char* text, int32_t n) {
  // Looks at the characters and not at the parsed value, because an integer cannot hold the sign
  // of "-0". For "  -0" the scan stops at index 2 and finds the minus.
  int32_t i = 0;
  while (i < n && IsBlank(text[i])) ++i;
  return i < n && text[i] == '-';
}

// Appends `value` zero-padded to `width` digits (at least one digit); the
// number of bytes written. `out` has room for 10 digits.
int32_t PutPadded(char* out, uint32_t value, uint32_t width) {
  // A 32-bit unsigned value has at most 10 decimal digits, so the conversion cannot run out of
  // room and its error code needs no check.
  char digits[12];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  const int32_t length = int32_t(r.ptr - digits);
  int32_t n = 0;
  // Width is a minimum, not a cut: value 2 with width 4 gives "0002", while 1234567 with width 6
  // makes pad negative, skips the loop and keeps its seven digits. No terminator is written, so
  // callers zero their buffers first.
  for (int32_t pad = int32_t(width) - length; pad > 0; --pad) out[n++] = '0';
  std::memcpy(out + n, digits, size_t(length));
  return n + length;
}

// The fields of a year-month text: the first number, and the month part
// after '-' when there is one.
struct ParsedText {
  // Kept apart from the magnitude so that "-0-6" can become a negative value of 6 months although
  // its first number is 0.
  bool negative = false;       // the first number is written with '-'
  int64_t first = 0;           // its magnitude (saturated far beyond any bound)
  bool hasSecond = false;
  bool secondNegative = false;
  int64_t second = 0;          // its magnitude
};

// Reads white space, a signed number, optionally "-" and a second signed
// number, and trailing white space; answers 0 or 22018.
TavConditionCode ParseText(const char* text, int32_t n, ParsedText* out) {
  // For "1-6" the first number uses 1 byte, the '-' at index 1 starts the month part, and the
  // position ends at 3, the full length. Range checks are left to SetText, which knows the
  // qualifier and the precision.
  int32_t used = 0;
  const int32_t first = TavParseInt32(text, n, 10, &used);
  if (used == 0) return kTavYmBadCastText;
  out->negative = HasMinus(text, n);
  // Widened before negating, since -INT32_MIN does not fit 32 bits.
  out->first = first < 0 ? -int64_t(first) : int64_t(first);
  int32_t pos = used;
  if (pos < n && text[pos] == '-') {
    int32_t usedSecond = 0;
    const int32_t second = TavParseInt32(text + pos + 1, n - pos - 1, 10, &usedSecond);
    // When no number follows the '-', the position stays on it. The final scan then stops there
    // too, so "1-" is refused as text left over.
    if (usedSecond > 0) {
      out->hasSecond = true;
      out->secondNegative = HasMinus(text + pos + 1, n - pos - 1);
      out->second = second < 0 ? -int64_t(second) : int64_t(second);
      pos += 1 + usedSecond;
    }
  }
  while (pos < n && IsBlank(text[pos])) ++pos;
  // Only white space may remain: one unread character leaves the position short of n and refuses
  // the whole text.
  return pos == n ? kTavNoCondition : kTavYmBadCastText;
}

}  // namespace

// --- Construction and fitting ----------------------------------------------------------

CTavIntervalYM::CTavIntervalYM() : CTavInterval(), mMonths(0) {}

// Starts NULL with zero months; the arithmetic methods rely on this, returning such a fresh object
// as it stands when an operand is NULL or a check fails.
CTavIntervalYM::CTavIntervalYM(int32_t code, uint32_t p) : CTavInterval(code, p), mMonths(0) {}

// Unlike operator=, which fits a value to the target's own qualifier, this takes over the source's
// qualifier as well. The record setters depend on that for their trial copies.
CTavIntervalYM::CTavIntervalYM(const CTavIntervalYM& other) : CTavInterval(other), mMonths(other.mMonths) {
  // The qualifier part is copied NULL and bare; a value copy keeps both.
  mNull = other.mNull;
  mNegative = other.mNegative;
  // The copy gets its own clone, so the two values do not share one attached object.
  if (other.mAttached) SetAttached(other.mAttached->Clone());
}

CTavIntervalYM::~CTavIntervalYM() = default;

bool CTavIntervalYM::HasQualifier() const {
  return mCode == kTavIvYear || mCode == kTavIvMonth || mCode == kTavIvYearToMonth;
}

// The index is capped at the last table entry, so a leading precision above 6 gives 10^6 and does
// not read past the table.
uint32_t CTavIntervalYM::Limit() const { return kPow10[mLeading <= kTavIvMaxLeading ? mLeading : kTavIvMaxLeading]; }

// A zero magnitude with the sign flag set gives plain 0, so "-0" and "0" compare equal and add
// alike although their texts differ. Widening first keeps the negation in range.
int64_t CTavIntervalYM::SignedMonths() const { return mNegative ? -int64_t(mMonths) : int64_t(mMonths); }

// The qualifier, the precisions and the attached object of this value stay; only sign, months and
// null flag come from the source. With precision 2, YEAR TO MONTH accepts up to 1199 months (99
// years 11 months) and refuses 1200.
int CTavIntervalYM::FitFrom(const CTavIntervalYM& source) {
  if (source.IsNull()) {
    SetNull();
    return 1;
  }
  if (!HasQualifier()) return TavRaise(kTavErrBadArguments);
  // Checked before anything is copied, the null flag included: a failed fit
  // leaves this value exactly as it was.
  const uint64_t bound = mCode == kTavIvMonth ? uint64_t(Limit()) : 12u * uint64_t(Limit());
  if (source.mMonths >= bound) return TavRaise(kTavYmFieldOverflow);
  mNegative = source.mNegative;
  // Integer division drops the odd months: 30 months become 24 under YEAR. The sign is taken as it
  // is, so a source of minus 6 months ends as zero months with the flag still set.
  mMonths = mCode == kTavIvYear ? source.mMonths / 12 * 12 : source.mMonths;
  SetNotNull();
  return 1;
}

CTavIntervalYM& CTavIntervalYM::operator=(const CTavIntervalYM& source) {
  // The answer of FitFrom is dropped here because an assignment has to return the object; Assign
  // calls FitFrom directly to pass that answer on.
  FitFrom(source);
  return *this;
}

CTavIntervalYM& CTavIntervalYM::operator=(const CTavNum& number) {
  if (number.IsNull())
    SetNull();
  else
    SetLong(number.AsLong());
  return *this;
}

CTavIntervalYM& CTavIntervalYM::operator=(int32_t n) {
  SetLong(n);
  return *this;
}

int CTavIntervalYM::SetQualifier(int32_t code) {
  if (code != kTavIvYear && code != kTavIvMonth && code != kTavIvYearToMonth) return 0;
  // Only the code changes. Months, precision, sign and null flag stay, and the stored count is not
  // fitted again to the new qualifier.
  mCode = code;
  return 1;
}

// The caller owns the new object.
CTavIntervalYM* CTavIntervalYM::Clone() const { return new CTavIntervalYM(*this); }

// --- Fields ------------------------------------------------------------------------------

int CTavIntervalYM::SetYear(uint32_t years) {
  if (mCode != kTavIvYear && mCode != kTavIvYearToMonth) return TavRaise(kTavErrBadArguments);
  if (years >= Limit()) return TavRaise(kTavYmFieldOverflow);
  // The old count is read only while the value is not NULL, as it has no meaning otherwise. Under
  // YEAR TO MONTH, 18 months (1-06) and SetYear(3) give 36 + 6 = 42 months.
  const uint32_t keptMonths = mCode == kTavIvYearToMonth && !IsNull() ? mMonths % 12 : 0;
  // Cannot overflow: the check above keeps years below 10^6, so the product stays under 12
  // million.
  mMonths = years * 12 + keptMonths;
  SetNotNull();
  return 1;
}

int CTavIntervalYM::SetMonth(uint32_t months) {
  if (mCode == kTavIvMonth) {
    if (months >= Limit()) return TavRaise(kTavYmFieldOverflow);
    mMonths = months;
  } else if (mCode == kTavIvYearToMonth) {
    if (months > 11) return TavRaise(kTavYmBadFormat);
    // Rounds down to whole years before adding the new month field: 42 months (3-06) with
    // SetMonth(2) become 36 + 2 = 38. The null test must come before SetNotNull, or a stale count
    // would be taken for years.
    mMonths = (IsNull() ? 0 : mMonths / 12 * 12) + months;
  } else {
    return TavRaise(kTavErrBadArguments);
  }
  SetNotNull();
  return 1;
}

int CTavIntervalYM::GetYear(int32_t* out) const {
  if (!out || IsNull() || (mCode != kTavIvYear && mCode != kTavIvYearToMonth)) return 0;
  *out = int32_t(mMonths / 12);
  return 1;
}

int CTavIntervalYM::GetMonth(int32_t* out) const {
  if (!out || IsNull()) return 0;
  if (mCode == kTavIvMonth)
    *out = int32_t(mMonths);
  else if (mCode == kTavIvYearToMonth)
    *out = int32_t(mMonths % 12);
  else
    return 0;
  return 1;
}

int CTavIntervalYM::SetFields(int32_t negative, uint32_t years, uint32_t months) {
  // The total is built in a local and stored after the switch, so a refused field leaves sign,
  // months and null flag alone.
  uint32_t total = 0;
  switch (mCode) {
    case kTavIvYear:
      if (years >= Limit()) return TavRaise(kTavYmFieldOverflow);
      total = years * 12;
      break;
    case kTavIvMonth:
      if (months >= Limit()) return TavRaise(kTavYmFieldOverflow);
      total = months;
      break;
    case kTavIvYearToMonth:
      // The month field is tested before the years, so if both are out of range the format
      // condition is raised and not the overflow.
      if (months > 11) return TavRaise(kTavYmBadFormat);
      if (years >= Limit()) return TavRaise(kTavYmFieldOverflow);
      total = years * 12 + months;
      break;
    default: return 0;
  }
  mNegative = negative != 0 ? 1 : 0;
  mMonths = total;
  SetNotNull();
  return 1;
}

int CTavIntervalYM::GetFields(int32_t* negative, uint32_t* years, uint32_t* months) const {
  if (!negative || !years || !months || IsNull() || !HasQualifier()) return 0;
  *years = 0;
  *months = 0;
  *negative = mNegative;
  // Years and months were zeroed above, so the field that the qualifier lacks reads as 0: years
  // under MONTH, months under YEAR.
  if (mCode != kTavIvMonth) *years = mMonths / 12;
  if (mCode == kTavIvMonth) *months = mMonths;
  if (mCode == kTavIvYearToMonth) *months = mMonths % 12;
  return 1;
}

// The record setters work on a copy and take its state only when every
// setter succeeded, so a record that fails half way changes nothing (its
// sign included), whether the raise unwinds or returns.
int CTavIntervalYM::SetYearFields(const TavIvYearRecord* record) {
  if (!record) return 0;
  // The copy carries the qualifier, the precision and the old fields, so SetYear applies the same
  // limit and, under YEAR TO MONTH, keeps the same month field as it would on this object.
  CTavIntervalYM trial(*this);
  trial.SetNegative(record->sign != 0 ? 1 : 0);
  if (!trial.SetYear(record->years)) return 0;
  // Only the three parts a setter can change are taken back; qualifier, precisions and attached
  // object were never altered in the trial.
  mNegative = trial.mNegative;
  mMonths = trial.mMonths;
  mNull = trial.mNull;
  return 1;
}

int CTavIntervalYM::SetMonthFields(const TavIvMonthRecord* record) {
  if (!record) return 0;
  CTavIntervalYM trial(*this);
  trial.SetNegative(record->sign != 0 ? 1 : 0);
  if (!trial.SetMonth(record->months)) return 0;
  mNegative = trial.mNegative;
  mMonths = trial.mMonths;
  mNull = trial.mNull;
  return 1;
}

int CTavIntervalYM::SetYearMonthFields(const TavIvYearMonthRecord* record) {
  if (!record) return 0;
  CTavIntervalYM trial(*this);
  trial.SetNegative(record->sign != 0 ? 1 : 0);
  // The order matters for a NULL value: SetYear makes the trial not NULL with a month field of 0,
  // and SetMonth then keeps those years. The other way round also changes which condition is
  // raised when both fields are bad.
  if (!trial.SetYear(record->years) || !trial.SetMonth(record->months)) return 0;
  mNegative = trial.mNegative;
  mMonths = trial.mMonths;
  mNull = trial.mNull;
  return 1;
}

int CTavIntervalYM::GetYearFields(TavIvYearRecord* record) const {
  if (!record || IsNull()) return 0;
  // Starts at 0 because the answer of GetYear is ignored: under MONTH it writes nothing and the
  // record gets 0 years.
  int32_t years = 0;
  GetYear(&years);
  record->sign = mNegative;
  record->years = uint32_t(years);
  return 1;
}

int CTavIntervalYM::GetMonthFields(TavIvMonthRecord* record) const {
  if (!record || IsNull()) return 0;
  int32_t months = 0;
  GetMonth(&months);
  record->sign = mNegative;
  record->months = uint32_t(months);
  return 1;
}

int CTavIntervalYM::GetYearMonthFields(TavIvYearMonthRecord* record) const {
  if (!record || IsNull()) return 0;
  int32_t years = 0, months = 0;
  GetYear(&years);
  GetMonth(&months);
  record->sign = mNegative;
  record->years = uint32_t(years);
  record->months = uint32_t(months);
  return 1;
}

// --- Arithmetic ---------------------------------------------------------------------------

CTavIntervalYM CTavIntervalYM::FromMonths(int64_t months) {
  // Stores sign and months directly and not through SetLong, which would apply the limit of
  // MONTH(6). A sum of 999999 and 1 month is therefore returned as 1000000, while a product of
  // that size is refused.
  CTavIntervalYM result(kTavIvMonth, kTavIvMaxLeading);
  if (months > kMaxMonths || months < -kMaxMonths) {
    TavRaise(kTavYmFieldOverflow);
    return result;
  }
  // Zero counts as not negative, so a sum that cancels out never carries the sign flag.
  result.mNegative = months < 0 ? 1 : 0;
  result.mMonths = uint32_t(months < 0 ? -months : months);
  result.SetNotNull();
  return result;
}

CTavIntervalYM CTavIntervalYM::FromProduct(double product) {
  CTavIntervalYM result(kTavIvMonth, kTavIvMaxLeading);
  // Written so that NaN fails the check too.
  if (!(std::fabs(product) <= double(kMaxMonths))) {
    TavRaise(kTavYmFieldOverflow);
    return result;
  }
  // The range check has to come first, since converting a double outside the int32_t range is
  // undefined. Truncation goes toward zero, so -2.5 gives -2 and -0.5 gives 0 without a sign.
  result.SetLong(int32_t(std::trunc(product)));
  return result;
}

CTavIntervalYM CTavIntervalYM::Add(const CTavIntervalYM& other) const {
  if (IsNull() || other.IsNull()) return CTavIntervalYM(kTavIvMonth, kTavIvMaxLeading);
  // Both counts are at most 2^31 - 1 in magnitude, so the 64-bit sum cannot overflow and
  // FromMonths judges the exact result.
  return FromMonths(SignedMonths() + other.SignedMonths());
}

CTavIntervalYM CTavIntervalYM::Subtract(const CTavIntervalYM& other) const {
  if (IsNull() || other.IsNull()) return CTavIntervalYM(kTavIvMonth, kTavIvMaxLeading);
  return FromMonths(SignedMonths() - other.SignedMonths());
}

CTavIntervalYM CTavIntervalYM::Multiply(const CTavNum& number) const {
  if (IsNull() || number.IsNull()) return CTavIntervalYM(kTavIvMonth, kTavIvMaxLeading);
  return FromProduct(double(SignedMonths()) * number.AsDouble());
}

CTavIntervalYM CTavIntervalYM::Multiply(int32_t n) const {
  if (IsNull()) return CTavIntervalYM(kTavIvMonth, kTavIvMaxLeading);
  // Exact in 64 bits: both factors are below 2^31 in magnitude.
  const int64_t product = SignedMonths() * int64_t(n);
  CTavIntervalYM result(kTavIvMonth, kTavIvMaxLeading);
  // Tested before the cast to 32 bits, which could otherwise turn a huge product into a small,
  // plausible one. Products that pass still meet the 10^6 limit in SetLong.
  if (product > kMaxMonths || product < -kMaxMonths) {
    TavRaise(kTavYmFieldOverflow);
    return result;
  }
  result.SetLong(int32_t(product));
  return result;
}

CTavIntervalYM CTavIntervalYM::Divide(int32_t n) const {
  CTavIntervalYM result(kTavIvMonth, kTavIvMaxLeading);
  if (IsNull()) return result;
  if (n == 0) {
    TavRaise(kTavYmDivisionByZero);
    return result;
  }
  // |quotient| <= |months| <= 2^31 - 1; 64-bit division truncates toward zero.
  result.SetLong(int32_t(SignedMonths() / int64_t(n)));
  return result;
}

CTavIntervalYM CTavIntervalYM::Divide(const CTavNum& number) const {
  CTavIntervalYM result(kTavIvMonth, kTavIvMaxLeading);
  if (IsNull() || number.IsNull()) return result;
  // Whole numbers divide in whole numbers; a number with a fraction (or an
  // approximate one) through its double, so 0.5 is not taken for 0.
  if (number.IsExact() && number.Scale() == 0) return Divide(number.AsLong());
  // The zero test is on the double that is really divided by. A very small non-zero divisor passes
  // it, and FromProduct then catches a quotient that grew too large.
  const double x = number.AsDouble();
  if (x == 0.0) {
    TavRaise(kTavYmDivisionByZero);
    return result;
  }
  return FromProduct(double(SignedMonths()) / x);
}

CTavIntervalYM& CTavIntervalYM::Negate() {
  // A count of zero flips its flag too, which shows in the text form but not in comparisons.
  if (!IsNull()) mNegative = mNegative ? 0 : 1;
  return *this;
}

CTavIntervalYM Multiply(const CTavNum& number, const CTavIntervalYM& interval) { return interval.Multiply(number); }

CTavIntervalYM Multiply(int32_t n, const CTavIntervalYM& interval) { return interval.Multiply(n); }

// --- Comparison ---------------------------------------------------------------------------

int CTavIntervalYM::IsGreater(const CTavIntervalYM& other) const {
  // A NULL operand makes all six comparisons answer 0, so one is not the negation of another: with
  // a NULL, IsEqual and IsNotEqual are both 0. The qualifier plays no part, so 1 year equals 12
  // months.
  return !IsNull() && !other.IsNull() && SignedMonths() > other.SignedMonths();
}
int CTavIntervalYM::IsGreaterEqual(const CTavIntervalYM& other) const {
  return !IsNull() && !other.IsNull() && SignedMonths() >= other.SignedMonths();
}
int CTavIntervalYM::IsEqual(const CTavIntervalYM& other) const {
  return !IsNull() && !other.IsNull() && SignedMonths() == other.SignedMonths();
}
int CTavIntervalYM::IsLessEqual(const CTavIntervalYM& other) const {
  return !IsNull() && !other.IsNull() && SignedMonths() <= other.SignedMonths();
}
int CTavIntervalYM::IsLess(const CTavIntervalYM& other) const {
  return !IsNull() && !other.IsNull() && SignedMonths() < other.SignedMonths();
}
int CTavIntervalYM::IsNotEqual(const CTavIntervalYM& other) const {
  return !IsNull() && !other.IsNull() && SignedMonths() != other.SignedMonths();
}

// --- Value record -------------------------------------------------------------------------

namespace {

// Shared by MarshalSize and Marshal so that the measured and the written record hold the same
// items. The values left out must match the starting values in Unmarshal: minus 30 months under
// YEAR TO MONTH with default precision writes only tags 0, 3 and 4.
void WriteItems(CTavMessage& m, int32_t code, uint32_t leading, uint32_t fraction, bool notNull,
                int32_t negative, uint32_t months) {
  if (code != 0) m.PutInt(0, code);
  if (leading != kTavIvDefaultLeading) m.PutUInt(1, leading);
  if (fraction != 0) m.PutUInt(2, fraction);
  if (notNull && negative != 0) m.PutInt(3, negative);
  // Written even for zero months, since the presence of this item is what tells a zero interval
  // from a NULL one.
  if (notNull) m.PutULong(4, months);
}

}  // namespace

uint32_t CTavIntervalYM::MarshalSize() {
  CTavMessage m;
  m.Attach(nullptr);
  // Runs the same writer with no buffer attached; only the resulting length is used.
  WriteItems(m, mCode, mLeading, mFraction, !IsNull(), mNegative, mMonths);
  return m.Length();
}

uint32_t CTavIntervalYM::Marshal(uint8_t* buffer, uint32_t capacity) {
  CTavMessage m;
  m.Attach(buffer, capacity);
  WriteItems(m, mCode, mLeading, mFraction, !IsNull(), mNegative, mMonths);
  return m.Length();
}

int CTavIntervalYM::Unmarshal(const uint8_t* buffer, uint32_t size) {
  CTavMessage m;
  m.AttachRecord(buffer, size);
  // A record that Marshal wrote is empty or holds at least one item.
  if (size > 0 && m.MaxItems() == 0) return TavRaise(kTavErrInternal);

  // Everything is read into locals and checked before a member is touched, so a bad record leaves
  // the value as it was. The starting values stand for the items that WriteItems omits.
  int32_t code = 0, negative = 0;
  uint32_t leading = kTavIvDefaultLeading, fraction = 0, months = 0;
  bool notNull = false;
  if (m.Find(0) && !m.GetLong(0, &code)) return 0;
  if (m.Find(1) && !m.GetULong(1, &leading)) return 0;
  if (m.Find(2) && !m.GetULong(2, &fraction)) return 0;
  if (m.Find(3) && !m.GetLong(3, &negative)) return 0;
  if (m.Find(4)) {
    if (!m.GetULong(4, &months)) return 0;
    notNull = true;
  }

  // Precisions index the power table and size the text; the month count
  // must keep its signed form in 32 bits. Nothing is clamped.
  const bool qualified = code == kTavIvYear || code == kTavIvMonth || code == kTavIvYearToMonth;
  // The parts are checked together as well as singly: a sign needs months, and months need a
  // qualifier. A record with only tag 3 set to 1 is refused, as is one with tag 4 but no code.
  const bool sound = (code == 0 || qualified) && leading <= kTavIvMaxLeading && fraction <= kTavIvMaxFraction &&
                     (negative == 0 || negative == 1) && (notNull || negative == 0) &&
                     (!notNull || (qualified && int64_t(months) <= kMaxMonths));
  if (!sound) return TavRaise(kTavErrInternal);

  mCode = code;
  mLeading = leading;
  mFraction = fraction;
  mNegative = negative;
  mMonths = months;
  if (notNull)
    SetNotNull();
  else
    SetNull();
  return 1;
}

// --- Kinds and raw form ---------------------------------------------------------------------

int CTavIntervalYM::IsCastable(const CTavValue* other) const {
  if (!other) return 0;
  if (other->IsYearMonth() || other->IsCharacter()) return 1;
  // Numbers depend on this value's own qualifier, because one number cannot fill the two fields of
  // YEAR TO MONTH. For character values only the kind is checked here, not whether the text
  // parses.
  return other->IsNumeric() && (mCode == kTavIvYear || mCode == kTavIvMonth) ? 1 : 0;
}

int32_t CTavIntervalYM::DataSize() const {
  // Depends on the qualifier alone, so a NULL value still reports its record size although GetData
  // delivers no bytes for it.
  switch (mCode) {
    case kTavIvYear:
    case kTavIvMonth: return kOneFieldRecordSize;
    case kTavIvYearToMonth: return kTwoFieldRecordSize;
    default: return 0;
  }
}

int32_t CTavIntervalYM::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  const int32_t recordSize = DataSize();
  if (recordSize == 0 || IsNull() || !buffer || size < 1 || offset < 0 || offset >= recordSize) return 0;
  // The whole record is built first and the requested window copied from it, so a caller can fetch
  // it in pieces, even from the middle of a word.
  uint8_t record[kTwoFieldRecordSize] = {};
  if (mCode == kTavIvYear) {
    TavIvYearRecord r{};
    GetYearFields(&r);
    std::memcpy(record, &r.sign, 4);
    std::memcpy(record + 4, &r.years, 4);
  } else if (mCode == kTavIvMonth) {
    TavIvMonthRecord r{};
    GetMonthFields(&r);
    std::memcpy(record, &r.sign, 4);
    std::memcpy(record + 4, &r.months, 4);
  } else {
    TavIvYearMonthRecord r{};
    GetYearMonthFields(&r);
    std::memcpy(record, &r.sign, 4);
    std::memcpy(record + 4, &r.years, 4);
    std::memcpy(record + 8, &r.months, 4);
  }
  // For the 12-byte record, offset 8 and size 16 give 4 bytes. The range checks above keep this
  // count at 1 or more.
  const int32_t count = recordSize - offset < size ? recordSize - offset : size;
  std::memcpy(buffer, record + offset, size_t(count));
  return count;
}

// --- Conversions -----------------------------------------------------------------------------

int CTavIntervalYM::Assign(const CTavValue* source) {
  if (!source) return 0;
  if (source->IsNull()) {
    SetNull();
    return 1;
  }
  if (source->IsNumeric() && (mCode == kTavIvYear || mCode == kTavIvMonth)) {
    if (const CTavNum* number = TavAsNum(source)) {
      const int32_t n = number->AsLong();
      // Negating in unsigned arithmetic is defined even for INT32_MIN, which becomes 2147483648
      // and is then refused by the setter's limit.
      const uint32_t magnitude = n < 0 ? uint32_t(0) - uint32_t(n) : uint32_t(n);
      // The sign is stored only after the setter succeeded: a refused number
      // leaves this value as it was.
      if (!(mCode == kTavIvYear ? SetYear(magnitude) : SetMonth(magnitude))) return 0;
      mNegative = n < 0 ? 1 : 0;
      return 1;
    }
  }
  if (source->IsYearMonth()) {
    // Goes through the fitting, so the interval is converted to this value's qualifier and does
    // not replace it.
    if (const CTavIntervalYM* interval = dynamic_cast<const CTavIntervalYM*>(source)) return FitFrom(*interval);
  }
  if (source->IsCharacter()) return CTavValue::Assign(source);
  return TavRaise(kTavYmCannotCast);
}

int CTavIntervalYM::SetString(const CTavUcStr& text) {
  char narrow[kStringTextBytes] = {};
  text.ToMb(narrow, kStringTextBytes);
  // The full array size can be passed because SetText stops at the first zero byte or at the size,
  // so a text filling the array needs no terminator.
  return SetText(narrow, kStringTextBytes);
}

int CTavIntervalYM::SetText(const char* text, int32_t size) {
  if (!HasQualifier() || !text || size < 1) return TavRaise(kTavYmBadCastText);
  const int32_t n = int32_t(strnlen(text, size_t(size)));
  ParsedText parsed;
  if (TavConditionCode failure = ParseText(text, n, &parsed)) return TavRaise(failure);

  uint64_t months = 0;
  if (mCode == kTavIvYearToMonth) {
    // Both fields are needed, and the month part is an unsigned field 0-11.
    if (!parsed.hasSecond || parsed.secondNegative) return TavRaise(kTavYmBadCastText);
    // Tested before the years, as in SetFields: with precision 2, "100-12" raises the format
    // condition although 100 years would overflow as well.
    if (parsed.second > 11) return TavRaise(kTavYmBadFormat);
    if (uint64_t(parsed.first) >= Limit()) return TavRaise(kTavYmFieldOverflow);
    // "12-07" gives 12 * 12 + 7 = 151 months.
    months = uint64_t(parsed.first) * 12 + uint64_t(parsed.second);
  } else {
    // A one-field qualifier takes one number: "1-6" is no YEAR literal.
    if (parsed.hasSecond) return TavRaise(kTavYmBadCastText);
    if (uint64_t(parsed.first) >= Limit()) return TavRaise(kTavYmFieldOverflow);
    months = uint64_t(parsed.first) * (mCode == kTavIvYear ? 12 : 1);
  }
  // Reached only after every check passed, so a refused text changes neither sign nor months.
  mNegative = parsed.negative ? 1 : 0;
  mMonths = uint32_t(months);
  SetNotNull();
  return 1;
}

int CTavIntervalYM::SetShort(int16_t n) { return SetLong(n); }

int CTavIntervalYM::SetLong(int32_t n) {
  // A single number cannot be split into years and months, so YEAR TO MONTH is refused along with
  // a missing qualifier.
  if (mCode != kTavIvYear && mCode != kTavIvMonth) return TavRaise(kTavErrBadArguments);
  // Widened to 64 bits before negating, so INT32_MIN is handled and fails the limit test normally.
  const uint64_t magnitude = n < 0 ? uint64_t(-int64_t(n)) : uint64_t(n);
  if (magnitude >= Limit()) return TavRaise(kTavYmFieldOverflow);
  mMonths = uint32_t(magnitude) * (mCode == kTavIvYear ? 12u : 1u);
  mNegative = n < 0 ? 1 : 0;
  SetNotNull();
  return 1;
}

int32_t CTavIntervalYM::FormatField(char* out) const {
  switch (mCode) {
    case kTavIvYear: return PutPadded(out, mMonths / 12, mLeading);
    case kTavIvMonth: return PutPadded(out, mMonths, mLeading);
    case kTavIvYearToMonth: {
      // With precision 4, 30 months give "0002" and then "-06". The sign is left to the callers
      // because GetText and PrintLiteral place it differently.
      int32_t n = PutPadded(out, mMonths / 12, mLeading);
      out[n++] = '-';
      return n + PutPadded(out + n, mMonths % 12, 2);
    }
    default: return 0;
  }
}

int CTavIntervalYM::GetText(char* buffer, int32_t size) const {
  if (IsNull() || !HasQualifier() || !buffer) return 0;
  char text[kTextBytes] = {};
  int32_t n = 0;
  if (mNegative) text[n++] = '-';
  n += FormatField(text + n);
  // Must come before the copy: a negative size converted to size_t would become a huge length.
  if (size < 1) return 0;
  const int32_t copied = n < size ? n : size;
  std::memcpy(buffer, text, size_t(copied));
  if (copied < size) std::memset(buffer + copied, 0, size_t(size - copied));
  // A short buffer still receives the leading part: "0002-06" with size 4 copies "0002" and
  // answers 0, so callers must check the answer before using the bytes.
  return n <= size ? 1 : 0;
}

int CTavIntervalYM::GetString(CTavUcStr* out) const {
  if (!out || IsNull()) return 0;
  char text[kGetStringBytes] = {};
  // One byte is held back and the array starts zeroed, so the text is terminated when Assign reads
  // it.
  if (!GetText(text, kGetStringBytes - 1)) return 0;
  out->Assign(text);
  return 1;
}

int CTavIntervalYM::GetLong(int32_t* out) const {
  if (!out || IsNull() || (mCode != kTavIvYear && mCode != kTavIvMonth)) return 0;
  // Under YEAR the count is turned back into years, so the result mirrors what SetLong took. The
  // negation cannot overflow because the field never exceeds 2^31 - 1.
  const int32_t field = int32_t(mCode == kTavIvYear ? mMonths / 12 : mMonths);
  *out = mNegative ? -field : field;
  return 1;
}

int CTavIntervalYM::GetShort(int16_t* out) const {
  int32_t value = 0;
  if (!out || !GetLong(&value)) return 0;
  // The lower bound is -32767, not -32768, so both signs accept the same magnitudes.
  if (value > INT16_MAX || value < -INT16_MAX) return 0;
  *out = int16_t(value);
  return 1;
}

int CTavIntervalYM::PrintLiteral(CTavUcStr* out) const {
  if (!out) return 0;
  if (IsNull() || !HasQualifier()) {
    out->Assign(u"null");
    return 0;
  }
  // Zeroed because FormatField adds no terminator and the field is appended as a string below.
  char field[kTextBytes] = {};
  FormatField(field);
  CTavUcStr qualifier;
  CTavIntervalQual::PrintType(&qualifier);
  out->Assign(u"INTERVAL ");
  // The minus goes before the opening quote, unlike in GetText, where it is part of the text
  // itself.
  if (mNegative) out->Append(u"-");
  out->Append(u"'");
  out->Append(field);
  out->Append(u"' ");
  out->Append(qualifier);
  return 1;
}
