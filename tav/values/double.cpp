// SQL values: the shared body of the approximate numeric classes
// (CTavApproxValue: text and number conversions, record, arithmetic
// kernels) and the DOUBLE PRECISION and REAL classes built on it.
#include "tav/values/double.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/message.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wchar.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/numtext.h"

namespace {

// Bytes of the text GetString asks GetText for.
constexpr int32_t kStringBytes = 32;

// Range test of the integer conversions: |v| <= bound, before truncation.
// NaN fails every comparison and so never passes.
bool WithinBound(double v, double bound) { return std::fabs(v) <= bound; }

// a op b, `op` an Op of CTavApproxValue in its declared order (add,
// subtract, multiply, divide); a zero divisor raises 22012 and answers false (nothing computed).
bool Evaluate(int op, double a, double b, double* out) {
  // The callers cast their Op to int, so these case numbers must follow the order in which the
  // enum is declared. Division has no number of its own here: it is whatever falls through to
  // default.
  switch (op) {
    case 0: *out = a + b; return true;
    case 1: *out = a - b; return true;
    case 2: *out = a * b; return true;
    default:
      if (b == 0.0) {  // +0.0 and -0.0 alike
        TavRaise(kTavApproxDivisionByZero);
        return false;
      }
      *out = a / b;
      return true;
  }
}

}  // namespace

// --- Construction ----------------------------------------------------------------------

CTavApproxValue::CTavApproxValue(uint32_t precision) : CTavApproxNum(precision, 0), mValue(0.0) {}

CTavApproxValue::CTavApproxValue(const CTavApproxValue& other) : CTavApproxNum(other), mValue(other.mValue) {}

CTavApproxValue::~CTavApproxValue() = default;

// --- Record ------------------------------------------------------------------------------

void CTavApproxValue::WriteItems(CTavMessage& m) const {
  // A NULL is recorded by leaving tag 0 out, and Unmarshal turns the missing item back into NULL.
  if (!IsNull()) m.PutDouble(0, mValue);
  // The default depends on the class, and the record does not name its class. A precision of 32 is
  // left out by a REAL but written by a DOUBLE PRECISION, so a record must be read back by the
  // class that wrote it.
  if (mPrecision != DefaultPrecision()) m.PutLong(1, int32_t(mPrecision));
}

uint32_t CTavApproxValue::MarshalSize() {
  // Sizing runs the same WriteItems as the writing pass, so the size stays in step with the bytes
  // when an item is added or dropped.
  return TavRecordSize([&](CTavMessage& m) { WriteItems(m); });
}

uint32_t CTavApproxValue::Marshal(uint8_t* buffer, uint32_t capacity) {
  return TavRecordInto(buffer, capacity, [&](CTavMessage& m) { WriteItems(m); });
}

int CTavApproxValue::PutRecord(CTavMessage& m, uint16_t tag) {
  return m.PutRecord(tag, [&](CTavMessage& r) { WriteItems(r); });
}

int CTavApproxValue::Unmarshal(const uint8_t* buffer, uint32_t size) {
  CTavMessage m;
  m.AttachRecord(buffer, size);
  // A record that Marshal wrote is empty or holds at least one item.
  if (size > 0 && m.MaxItems() == 0) return TavRaise(kTavErrInternal);

  // Read from what Marshal leaves out, so that a value read in place is
  // what the record says whatever it held.
  double value = 0.0;
  uint32_t precision = DefaultPrecision();
  // The results gather in locals, so a return from the middle of the walk leaves the object as it
  // was.
  bool hasValue = false;
  // One walk over the items, taking each tag's first item (Find's).
  uint32_t seen = 0;
  uint16_t tag = 0;
  while (m.Next(&tag)) {
    // The range test must come first: it keeps the shift below 32, since a shift by a large tag
    // would be undefined. With the tags 0, 1, 0 the mask goes 1, then 3, and the second 0 is
    // skipped because its bit is already set.
    if (tag > 1 || ((seen >> tag) & 1)) continue;
    seen |= 1u << tag;
    if (tag == 0) {
      if (!m.GetDouble(0, &value)) return 0;
      hasValue = true;
    } else if (!m.GetULong(1, &precision)) {
      return 0;
    }
  }
  // The base accepts every precision, and DOUBLE PRECISION and REAL keep that answer, so this
  // refuses a record only for a class that overrides HoldsPrecision.
  if (!HoldsPrecision(precision)) return TavRaise(kTavErrInternal);

  mPrecision = precision;
  // For a NULL record this stores 0.0, which matters because GetData copies the bytes without
  // looking at the null flag.
  mValue = value;
  if (hasValue)
    SetNotNull();
  else
    SetNull();
  return 1;
}

// --- Type and raw form ---------------------------------------------------------------

int32_t CTavApproxValue::DisplayLength() const { return 25; }

int32_t CTavApproxValue::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  if (!buffer || size < 1 || offset < 0 || offset >= 8) return 0;
  uint8_t bytes[8];
  std::memcpy(bytes, &mValue, 8);  // the host order is little-endian, as the raw form is
  // The copy stops at the end of the double: offset 6 with size 10 gives min(2, 10) = 2, the bytes
  // 6 and 7.
  const int32_t n = std::min(8 - offset, size);
  std::memcpy(buffer, bytes + offset, size_t(n));
  return n;
}

// --- Setters -------------------------------------------------------------------------------

int CTavApproxValue::Assign(const CTavValue* source) {
  if (!source) return TavRaise(kTavApproxCannotCast);
  if (source->IsNull()) {
    SetNull();
    return 1;
  }
  if (source->IsNumeric()) {
    const CTavNum* number = TavAsNum(source);
    if (!number) return TavRaise(kTavApproxCannotCast);
    // The source is converted in full before the object is touched, so a conversion that throws
    // leaves the old value and null flag in place.
    const double value = number->AsDouble();
    mValue = value;
    SetNotNull();
    return 1;
  }
  if (source->IsCharacter()) {
    char text[kTavValueTextBytes] = {};
    source->GetText(text, kTavValueTextBytes);
    // Going through SetText gives character sources the same parsing, and the same 22018 for bad
    // text, as a direct call.
    return SetText(text, kTavValueTextBytes);
  }
  if (source->IsInterval()) {
    const int32_t code = source->IntervalCode();
    int32_t whole = 0;
    double number = 0.0;
    int got = 0;
    if (code == kTavIvYear || code == kTavIvMonth) {
      const CTavIntervalYM* ym = dynamic_cast<const CTavIntervalYM*>(source);
      if (!ym) return TavRaise(kTavApproxCannotCast);
      got = code == kTavIvYear ? ym->GetYear(&whole) : ym->GetMonth(&whole);
      number = whole;
      if (ym->IsNegative()) number = -number;
    } else if (code >= kTavIvDay && code <= kTavIvSecond) {
      const CTavIntervalDT* dt = dynamic_cast<const CTavIntervalDT*>(source);
      if (!dt) return TavRaise(kTavApproxCannotCast);
      switch (code) {
        case kTavIvDay: got = dt->GetDay(&whole); number = whole; break;
        case kTavIvHour: got = dt->GetHour(&whole); number = whole; break;
        case kTavIvMinute: got = dt->GetMinute(&whole); number = whole; break;
        // Seconds are read straight into the double, not through `whole`, so their fraction
        // survives.
        default: got = dt->GetSecond(&number); break;
      }
      // The field is taken as a magnitude and the sign applied afterwards, so 90 minutes in a
      // negative interval becomes -90.0.
      if (dt->IsNegative()) number = -number;
    } else {
      return TavRaise(kTavApproxCannotCast);
    }
    // The field getters refuse a field beyond the 32-bit range.
    if (!got) return TavRaise(kTavApproxOutOfRange);
    mValue = number;
    SetNotNull();
    return 1;
  }
  return TavRaise(kTavApproxCannotCast);
}

int CTavApproxValue::SetString(const CTavUcStr& text) {
  double value = 0.0;
  // Parsing goes into a local, so rejected text leaves both the value and the null flag unchanged.
  if (!TavReadNumberString(text, &value)) return TavRaise(kTavApproxBadCastText);
  mValue = value;
  SetNotNull();
  return 1;
}

int CTavApproxValue::SetText(const char* text, int32_t size) {
  double value = 0.0;
  if (!TavReadNumberText(text, size, &value)) return TavRaise(kTavApproxBadCastText);
  mValue = value;
  SetNotNull();
  return 1;
}

int CTavApproxValue::SetShort(int16_t value) { return SetDouble(double(value)); }

int CTavApproxValue::SetLong(int32_t value) { return SetDouble(double(value)); }

// Nothing is checked, so infinities and NaN are stored as they come. The short and long setters
// and the Compute kernels also store through here.
int CTavApproxValue::SetDouble(double value) {
  mValue = value;
  SetNotNull();
  return 1;
}

// --- Getters -------------------------------------------------------------------------------

int CTavApproxValue::GetString(CTavUcStr* out) const {
  if (IsNull() || !out) return 0;
  char text[kStringBytes];
  // NULL was ruled out above, so this reaches the class's formatter. 32 bytes leave room for 31
  // characters and the terminator, more than the display length of 25.
  GetText(text, kStringBytes);
  out->Assign(text);
  return 1;
}

// A class that overrides this changes GetText, GetString and PrintLiteral's fallback together,
// since all of them end here.
int CTavApproxValue::FormatText(char* buffer, int32_t size) const {
  return TavNumberText(mValue, TavNumTextForm::kDouble, 0, 0, buffer, size);
}

int CTavApproxValue::GetText(char* buffer, int32_t size) const {
  if (!buffer || size < 1) return 0;
  if (IsNull()) {
    buffer[0] = 0;
    return 0;
  }
  return FormatText(buffer, size);
}

int CTavApproxValue::GetShort(int16_t* out) const {
  if (IsNull() || !out) return 0;
  // The bound is symmetric and applies before truncation: 32766.9 gives 32766, but 32767.9 and
  // -32768.0 are both refused.
  if (!WithinBound(mValue, 32767.0)) return TavRaise(kTavApproxOutOfRange);
  *out = int16_t(mValue);  // in range: truncation toward zero is defined
  return 1;
}

int CTavApproxValue::GetLong(int32_t* out) const {
  if (IsNull() || !out) return 0;
  if (!WithinBound(mValue, 2147483647.0)) return TavRaise(kTavApproxOutOfRange);
  *out = int32_t(mValue);
  return 1;
}

int CTavApproxValue::GetDouble(double* out) const {
  if (IsNull() || !out) return 0;
  *out = mValue;
  return 1;
}

int CTavApproxValue::PrintLiteral(CTavUcStr* out) const {
  if (!out) return 0;
  if (IsNull()) {
    out->Assign("null");
    return 0;
  }
  if (TavApproxLiteral(mValue, out)) return 1;
  // An infinity or NaN has no literal: the text form, answering 0.
  GetString(out);
  return 0;
}

int32_t CTavApproxValue::AsLong() const {
  if (IsNull()) return 0;
  // When the raise returns, its 0 becomes the result, so the answer alone does not tell a failure
  // or a NULL from a true zero.
  if (!WithinBound(mValue, 2147483647.0)) return TavRaise(kTavApproxOutOfRange);
  return int32_t(mValue);
}

double CTavApproxValue::AsDouble() const { return IsNull() ? 0.0 : mValue; }

// --- Arithmetic kernels ---------------------------------------------------------------

void CTavApproxValue::SetFrom(const CTavNum& x) {
  if (&x == this) return;
  if (x.IsNull()) {
    SetNull();
    return;
  }
  mValue = x.AsDouble();
  SetNotNull();
}

void CTavApproxValue::SetFrom(double x) { SetDouble(x); }

void CTavApproxValue::Apply(Op op, const CTavNum& x) {
  // A NULL object returns before the operand is looked at, so dividing it by zero raises nothing.
  if (IsNull()) return;
  if (x.IsNull()) {
    SetNull();
    return;
  }
  // The operand is passed on by value, so an object may be its own operand: 3.0 multiplied by
  // itself reads 3.0 twice and stores 9.0.
  Apply(op, x.AsDouble());
}

void CTavApproxValue::Apply(Op op, double x) {
  if (IsNull()) return;
  double result = 0.0;
  // After a zero divisor the old value stays: 6.0 divided by 0 is still 6.0.
  if (Evaluate(int(op), mValue, x, &result)) mValue = result;
}

void CTavApproxValue::Compute(CTavApproxValue& result, Op op, const CTavNum& a, const CTavNum& b) {
  // This test must precede AsDouble, which answers 0.0 for a NULL approximate value: 1 divided by
  // NULL would otherwise raise 22012. Returning early, like a failed Evaluate, leaves `result` as
  // it came in, which is why callers pass one that is still NULL.
  if (a.IsNull() || b.IsNull()) return;
  double value = 0.0;
  if (Evaluate(int(op), a.AsDouble(), b.AsDouble(), &value)) result.SetDouble(value);
}

void CTavApproxValue::Compute(CTavApproxValue& result, Op op, const CTavNum& a, double b) {
  if (a.IsNull()) return;
  double value = 0.0;
  if (Evaluate(int(op), a.AsDouble(), b, &value)) result.SetDouble(value);
}

// Separate overloads for a scalar on the left and on the right keep the operand order, which
// subtraction and division need: 10 minus an object holding 4 is 6, not -6.
void CTavApproxValue::Compute(CTavApproxValue& result, Op op, double a, const CTavNum& b) {
  if (b.IsNull()) return;
  double value = 0.0;
  if (Evaluate(int(op), a, b.AsDouble(), &value)) result.SetDouble(value);
}

// --- DOUBLE PRECISION and REAL ---------------------------------------------------------

CTavDouble::CTavDouble() : CTavApproxValue(kTavDoublePrecision) {}
CTavDouble::CTavDouble(const CTavDouble& other) : CTavApproxValue(other) {}
CTavDouble::~CTavDouble() = default;

CTavValue* CTavDouble::Clone() const { return new CTavDouble(*this); }

int CTavDouble::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  out->Assign("DOUBLE PRECISION");
  return 1;
}

CTavReal::CTavReal() : CTavApproxValue(kTavRealPrecision) {}
CTavReal::CTavReal(const CTavReal& other) : CTavApproxValue(other) {}
CTavReal::~CTavReal() = default;

CTavValue* CTavReal::Clone() const { return new CTavReal(*this); }

int CTavReal::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  out->Assign("REAL");
  return 1;
}

CTavValue* TavNewWorkingValue(const CTavValue* type) {
  if (!type) return nullptr;
  if (type->IsNumeric()) return new CTavDouble();
  // The clone carries over the value and null flag of `type`, whereas the new DOUBLE PRECISION
  // above starts out NULL.
  return type->Clone();
}

int TavPrintLiteralAs(const CTavValue* type, const CTavValue& value, CTavUcStr* out) {
  if (!type || !type->IsNumeric() || !value.IsNumeric() || value.IsNull()) return value.PrintLiteral(out);
  // The conversion works on a clone because `type` is const and only describes the target. The
  // unique_ptr frees the clone even when Assign throws.
  std::unique_ptr<CTavValue> declared(type->Clone());
  if (!declared->Assign(&value)) return 0;
  return declared->PrintLiteral(out);
}
