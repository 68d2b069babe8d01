// SQL values: the interval qualifier (its text, display length, kinds and
// the common-type tie-break) and the interval base (sign flag and the
// result types of interval arithmetic).
#include "tav/values/interval.h"

#include <charconv>

#include "tav/foundation/ucstr.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"

namespace {

// Appends n in decimal, no leading zeros.
void AppendNumber(CTavUcStr& s, uint32_t n) {
  char digits[16] = {};
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
  for (const char* p = digits; p < r.ptr; ++p) s.Append(char16_t(*p));
}

// Appends "(p)".
void AppendParenthesised(CTavUcStr& s, uint32_t p) {
  s.Append(u"(");
  AppendNumber(s, p);
  s.Append(u")");
}

bool IsYearMonthCode(int32_t code) {
  return code == kTavIvYear || code == kTavIvMonth || code == kTavIvYearToMonth;
}

}  // namespace

int TavIntervalClass(int32_t code) { return IsYearMonthCode(code) ? 1 : 3; }

// --- CTavIntervalQual --------------------------------------------------------------------

CTavIntervalQual::CTavIntervalQual() : mCode(0), mLeading(kTavIvDefaultLeading), mFraction(0) {}

CTavIntervalQual::CTavIntervalQual(int32_t code, uint32_t leading)
    : mCode(code), mLeading(kTavIvDefaultLeading), mFraction(0) {
  SetLeadingPrecision(leading);
}

// The CTavValue part is built afresh: a copied qualifier is NULL with nothing
// attached, whatever the source holds.
CTavIntervalQual::CTavIntervalQual(const CTavIntervalQual& other)
    : CTavValue(), mCode(other.mCode), mLeading(other.mLeading), mFraction(other.mFraction) {}

CTavIntervalQual& CTavIntervalQual::operator=(const CTavIntervalQual& other) {
  if (this != &other) {
    mCode = other.mCode;
    mLeading = other.mLeading;
    mFraction = other.mFraction;
  }
  return *this;
}

CTavIntervalQual::~CTavIntervalQual() = default;

void CTavIntervalQual::SetLeadingPrecision(uint32_t p) {
  mLeading = p <= kTavIvMaxLeading ? p : kTavIvDefaultLeading;
}

void CTavIntervalQual::SetFractionalPrecision(uint32_t p) { mFraction = p <= kTavIvMaxFraction ? p : 0; }

int CTavIntervalQual::EndsFinerThan(const CTavIntervalQual* other) const {
  if (!other) return 1;
  const int32_t theirs = other->mCode;
  switch (mCode) {
    case kTavIvYear:
    case kTavIvDay: return 0;
    case kTavIvMonth:
    case kTavIvYearToMonth: return 1;
    case kTavIvHour:
    case kTavIvDayToHour: return theirs == kTavIvDay ? 1 : 0;
    case kTavIvMinute:
    case kTavIvDayToMinute:
    case kTavIvHourToMinute:
      return theirs == kTavIvDay || theirs == kTavIvHour || theirs == kTavIvDayToHour ? 1 : 0;
    case kTavIvSecond:
    case kTavIvDayToSecond:
    case kTavIvHourToSecond:
    case kTavIvMinuteToSecond: return 1;
    default: return -1;
  }
}

int CTavIntervalQual::SetQualifier(int32_t code) {
  mCode = code;
  return 1;
}

CTavValue* CTavIntervalQual::Clone() const { return new CTavIntervalQual(*this); }

uint32_t CTavIntervalQual::MarshalSize() { return 0; }
uint32_t CTavIntervalQual::Marshal(uint8_t*, uint32_t) { return 0; }
int CTavIntervalQual::Unmarshal(const uint8_t*, uint32_t) { return 1; }

int32_t CTavIntervalQual::DisplayLength() const {
  // The precisions are bounded (6 and 8) by their setters, so no sum overflows.
  const int32_t n = int32_t(mLeading) + 1;
  const int32_t f = int32_t(mFraction);
  switch (mCode) {
    case kTavIvYear:
    case kTavIvMonth:
    case kTavIvDay:
    case kTavIvHour:
    case kTavIvMinute: return n;
    case kTavIvSecond: return n + f + 1;
    case kTavIvYearToMonth:
    case kTavIvDayToHour:
    case kTavIvHourToMinute: return n + 3;
    case kTavIvDayToMinute: return n + 6;
    case kTavIvDayToSecond: return n + f + 9;
    case kTavIvHourToSecond: return n + f + 6;
    case kTavIvMinuteToSecond: return n + f + 3;
    default: return 0;
  }
}

int CTavIntervalQual::IsYearMonth() const { return IsYearMonthCode(mCode) ? 1 : 0; }

int CTavIntervalQual::IsDayTime() const { return mCode != 0 && !IsYearMonthCode(mCode) ? 1 : 0; }

int CTavIntervalQual::IsComparable(const CTavValue* other) const {
  if (!other || !other->IsInterval()) return 0;
  return IsAssignable(other);
}

int CTavIntervalQual::IsAssignable(const CTavValue* other) const {
  if (!other) return 0;
  if (IsYearMonth() && other->IsYearMonth()) return 1;
  if (IsDayTime() && other->IsDayTime()) return 1;
  return 0;
}

int32_t CTavIntervalQual::GetData(uint8_t*, int32_t, int32_t) const { return 0; }
int32_t CTavIntervalQual::DataSize() const { return 0; }

int CTavIntervalQual::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  const char16_t* start = nullptr;
  const char16_t* end = nullptr;  // " TO ..." of a two-field qualifier
  switch (mCode) {
    case kTavIvYear: start = u"YEAR"; break;
    case kTavIvMonth: start = u"MONTH"; break;
    case kTavIvDay: start = u"DAY"; break;
    case kTavIvHour: start = u"HOUR"; break;
    case kTavIvMinute: start = u"MINUTE"; break;
    case kTavIvSecond: start = u"SECOND"; break;
    case kTavIvYearToMonth: start = u"YEAR"; end = u" TO MONTH"; break;
    case kTavIvDayToHour: start = u"DAY"; end = u" TO HOUR"; break;
    case kTavIvDayToMinute: start = u"DAY"; end = u" TO MINUTE"; break;
    case kTavIvDayToSecond: start = u"DAY"; end = u" TO SECOND"; break;
    case kTavIvHourToMinute: start = u"HOUR"; end = u" TO MINUTE"; break;
    case kTavIvHourToSecond: start = u"HOUR"; end = u" TO SECOND"; break;
    case kTavIvMinuteToSecond: start = u"MINUTE"; end = u" TO SECOND"; break;
    default: return 1;  // no qualifier: the output stays as it was
  }
  CTavUcStr s;
  s.Assign(start);
  if (mCode == kTavIvSecond) {
    // SECOND carries both precisions in one pair, and only when the leading
    // precision is not the default: SECOND(2,3), SECOND(2), SECOND.
    if (mLeading != kTavIvDefaultLeading) {
      s.Append(u"(");
      AppendNumber(s, mLeading);
      if (mFraction != 0) {
        s.Append(u",");
        AppendNumber(s, mFraction);
      }
      s.Append(u")");
    }
  } else {
    if (mLeading != kTavIvDefaultLeading) AppendParenthesised(s, mLeading);
    s.Append(end ? end : u"");
    const bool endsInSecond = mCode == kTavIvDayToSecond || mCode == kTavIvHourToSecond ||
                              mCode == kTavIvMinuteToSecond;
    if (endsInSecond && mFraction != 0) AppendParenthesised(s, mFraction);
  }
  out->Assign(s);
  return 1;
}

int CTavIntervalQual::PrintLiteral(CTavUcStr*) const { return 0; }

// --- CTavInterval ------------------------------------------------------------------------

CTavInterval::CTavInterval() : mNegative(0) {}

CTavInterval::CTavInterval(int32_t code, uint32_t leading) : CTavIntervalQual(code, leading), mNegative(0) {}

// A value copy, unlike the qualifier's type copy: the null flag and a clone
// of the attached object come along, so the concrete classes' copies start
// from a complete CTavValue part.
CTavInterval::CTavInterval(const CTavInterval& other) : CTavIntervalQual(other), mNegative(other.mNegative) {
  mNull = other.mNull;
  if (other.Attached()) SetAttached(other.Attached()->Clone());
}

CTavInterval::~CTavInterval() = default;

CTavValue* CTavInterval::AddType(const CTavValue* other) const {
  if (!other) return nullptr;
  if (other->IsInterval()) {
    const int kind = TavIntervalClass(mCode);
    if (kind != TavIntervalClass(other->IntervalCode())) return nullptr;
    if (kind == 1) return new CTavIntervalYM(kTavIvMonth, 6);
    return new CTavIntervalDT(kTavIvDayToSecond, 6, 8);
  }
  // Interval plus datetime is datetime plus interval.
  if (other->IsDatetime()) return other->AddType(this);
  return nullptr;
}

CTavValue* CTavInterval::SubtractType(const CTavValue* other) const {
  // Interval minus datetime is not defined.
  if (!other || !other->IsInterval()) return nullptr;
  return AddType(other);
}

CTavValue* CTavInterval::MultiplyType(const CTavValue* other) const {
  if (!other || other->IsInterval()) return nullptr;
  return other->MultiplyType(this);
}

// The multiplication rule of the other operand answers for division too.
CTavValue* CTavInterval::DivideType(const CTavValue* other) const {
  if (!other || other->IsInterval()) return nullptr;
  return other->MultiplyType(this);
}

int CTavInterval::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  CTavUcStr qualifier;
  CTavIntervalQual::PrintType(&qualifier);
  CTavUcStr s;
  s.Assign(u"INTERVAL ");
  s.Append(qualifier);
  out->Assign(s);
  return 1;
}
