// SQL values: INTEGER and SMALLINT — the range-checked stores, text and
// record forms, assignment from other values, and the arithmetic family.
#include "tav/values/integer.h"

#include <charconv>
#include <cstring>

#include "tav/foundation/conditions.h"
#include "tav/foundation/message.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wchar.h"
#include "tav/values/double.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/numtext.h"

namespace {

// Whether d lies within +-bound. NaN compares false and is refused.
bool WithinBound(double d, double bound) { return d >= -bound && d <= bound; }

// The decimal text of k, then the copy rule of GetText.
int IntegerText(int32_t k, char* buffer, int32_t size) {
  // The text is cut to size - 1 characters and the answer is still 1, so a caller that can't
  // accept a cut number must pass enough room. With k = -1234 and size 4 the room is 3 and the
  // buffer receives "-12" and a zero byte.
  if (!buffer || size < 1) return 0;
  // The longest text, "-2147483648", has 11 characters, so to_chars can't run out of room here and
  // its error code needs no test. Its end pointer stops one byte short of the array to keep a
  // place for the terminator, which to_chars doesn't write itself.
  char text[16] = {};
  const auto result = std::to_chars(text, text + sizeof text - 1, k);
  *result.ptr = 0;
  const char* trimmed = TavTrimChar(text, ' ');
  const size_t length = std::strlen(trimmed);
  // One byte is set aside for the terminator. Size 1 leaves room 0, which gives an empty string.
  const size_t room = size_t(size) - 1;
  const size_t copied = length < room ? length : room;
  std::memcpy(buffer, trimmed, copied);
  // The whole rest of the buffer is zeroed, not just the byte after the text, so nothing the
  // caller had there before stays behind the number.
  std::memset(buffer + copied, 0, room - copied);
  buffer[room] = 0;
  return 1;
}

// The GetData rule: `width` little-endian bytes of `bits`.
int32_t LittleEndianBytes(uint32_t bits, int32_t width, uint8_t* buffer, int32_t offset, int32_t size) {
  // An offset at or past the width answers 0, so a caller that reads the value piece by piece can
  // take 0 as the end.
  if (!buffer || size < 1 || offset < 0 || offset >= width) return 0;
  const int32_t count = width - offset < size ? width - offset : size;
  // Shifting instead of copying memory makes the byte order independent of the host. With bits
  // 0x01020304, offset 1 and size 2 the buffer receives 03, then 02. The offset plus i stays below
  // the width, so the shift never passes 24 for a 4-byte value.
  for (int32_t i = 0; i < count; ++i) buffer[i] = uint8_t(bits >> (8 * (offset + i)));
  return count;
}

// Results of the binary operations: NULL unless set.
CTavDouble DoubleOf(double d) {
  CTavDouble r;
  r.SetValue(d);
  return r;
}
// Used when both operands have 16 bits: the caller computes the result exactly in 32 bits, where
// even -32768 * -32768 = 1073741824 fits, and it becomes a double only here.
CTavDouble DoubleOfInt(int32_t k) {
  CTavDouble r;
  r.SetValue(k);
  return r;
}
// x / y unless y is zero (22012, the result NULL).
CTavDouble Quotient(double x, double y) {
  // Negative zero compares equal to 0.0 and is caught as well. The NULL result is what the caller
  // sees when the raise returns instead of unwinding.
  if (y == 0.0) {
    TavRaise(kTavIntDivisionByZero);
    return CTavDouble();
  }
  // The fraction is kept, so 7 / 2 is 3.5 here, while the in-place /= of the integer classes
  // truncates it to 3.
  return DoubleOf(x / y);
}

// The number of a single-field interval (codes 1-6) as a magnitude in
// double (seconds with their fraction), or false with the condition to raise: 37155 for any other source,
// 22003 for a field its getter cannot give.
bool IntervalField(const CTavValue& source, double* magnitude, TavConditionCode* code) {
  *code = kTavIntCannotCast;
  // The code starts as the cannot-cast condition, so the early false exits below need not set it.
  // Only a getter that refuses changes it to out of range.
  const int32_t field = source.IntervalCode();
  int32_t whole = 0;
  double seconds = 0.0;
  int got = 0;
  if (field == kTavIvYear || field == kTavIvMonth) {
    const auto* ym = dynamic_cast<const CTavIntervalYM*>(&source);
    if (!ym) return false;
    got = field == kTavIvYear ? ym->GetYear(&whole) : ym->GetMonth(&whole);
    seconds = double(whole);
  } else if (field >= kTavIvDay && field <= kTavIvSecond) {
    // The range test above relies on the codes from day to second being consecutive. The cast is
    // checked because the code alone doesn't prove which class the source has, and a mismatch is
    // reported as a failed cast.
    const auto* dt = dynamic_cast<const CTavIntervalDT*>(&source);
    if (!dt) return false;
    switch (field) {
      case kTavIvDay: got = dt->GetDay(&whole); break;
      case kTavIvHour: got = dt->GetHour(&whole); break;
      case kTavIvMinute: got = dt->GetMinute(&whole); break;
      default: got = dt->GetSecond(&seconds); break;
    }
    // GetSecond has already filled the double with its fraction, and copying the untouched whole
    // over it would turn every seconds value into 0.
    if (field != kTavIvSecond) seconds = double(whole);
  } else {
    // An interval of more than one field lands here, because no single number stands for it.
    return false;
  }
  // A value interval whose getter refuses holds a field beyond 32 bits.
  if (!got) {
    *code = kTavIntOutOfRange;
    return false;
  }
  *magnitude = seconds;
  // The magnitude carries no sign. Both Assign methods check its range first and then take the
  // sign from the source's IsNegative.
  return true;
}

}  // namespace

// --- CTavInteger -----------------------------------------------------------------------

CTavInteger::CTavInteger() : CTavExactNum(10, 0), mValue(0) {}

CTavInteger::CTavInteger(const CTavInteger& other) : CTavExactNum(other), mValue(other.mValue) {}

CTavInteger::~CTavInteger() = default;

// The caller owns the copy and must delete it.
CTavValue* CTavInteger::Clone() const { return new CTavInteger(*this); }

// A NULL value's record holds no item.
void CTavInteger::WriteItems(CTavMessage& m) const {
  // The missing item is the only mark of NULL in the record, and Unmarshal depends on it. Tag and
  // width must stay in step with the GetLong(0) there.
  if (!IsNull()) m.PutLong(0, mValue);
}

// MarshalSize, Marshal and PutRecord all run the same WriteItems, so the announced size and the
// written bytes can't drift apart when an item is added.
uint32_t CTavInteger::MarshalSize() {
  return TavRecordSize([&](CTavMessage& m) { WriteItems(m); });
}

uint32_t CTavInteger::Marshal(uint8_t* buffer, uint32_t capacity) {
  return TavRecordInto(buffer, capacity, [&](CTavMessage& m) { WriteItems(m); });
}

// Nests the value as a record under the given tag of a larger message, with the same items that
// Marshal writes on its own.
int CTavInteger::PutRecord(CTavMessage& m, uint16_t tag) {
  return m.PutRecord(tag, [&](CTavMessage& r) { WriteItems(r); });
}

int CTavInteger::Unmarshal(const uint8_t* buffer, uint32_t size) {
  CTavMessage m;
  m.AttachRecord(buffer, size);
  // Bytes that yield no item table are refused here. Without this test the search below would find
  // nothing and the damaged record would pass for NULL. A record of size 0 is let through and does
  // become NULL.
  if (size > 0 && m.MaxItems() == 0) return TavRaise(kTavErrInternal);
  if (!m.Find(0)) {
    // The record of a NULL value, also when read in place.
    mValue = 0;
    SetNull();
    return 1;
  }
  // The number is read into a local first, so a refused item leaves both the held value and the
  // null flag as they were.
  int32_t value = 0;
  // The checked getter refuses an item of another type or width.
  if (!m.GetLong(0, &value)) return 0;
  mValue = value;
  SetNotNull();
  return 1;
}

int32_t CTavInteger::DisplayLength() const { return int32_t(mPrecision); }

int32_t CTavInteger::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  // The unsigned cast gives the two's complement bits, so -2 reads as FE FF FF FF from offset 0.
  return LittleEndianBytes(uint32_t(mValue), 4, buffer, offset, size);
}

// The common end of every store that starts from a double: SetText, SetString, SetDouble and the
// in-place arithmetic. A refusal changes neither the number nor the null flag, so a NULL value
// stays NULL after a failed store.
int CTavInteger::StoreDouble(double d) {
  // The check has to come before the cast, because converting a double outside the target range to
  // an integer is undefined in C++. The bound is symmetric, so -2147483648 is refused here
  // although SetLong takes it.
  if (!WithinBound(d, double(kTavIntegerBound))) return TavRaise(kTavIntOutOfRange);
  mValue = int32_t(d);  // truncates toward zero; |d| < 2^31 here
  SetNotNull();
  return 1;
}

// The source is tested for NULL first, then by kind: numeric, character, interval. Each kind has
// its own conversion and its own conditions, and a source of no such kind can't be cast.
int CTavInteger::Assign(const CTavValue* source) {
  if (!source) return TavRaise(kTavIntCannotCast);
  // A NULL of any type can be assigned, even of one whose values would be refused further down.
  if (source->IsNull()) {
    SetNull();
    return 1;
  }
  if (source->IsNumeric()) {
    // Every numeric class derives from CTavNum; its AsLong range-checks.
    const auto* number = TavAsNum(source);
    if (!number) return TavRaise(kTavIntCannotCast);
    const int32_t value = number->AsLong();
    mValue = value;
    SetNotNull();
    return 1;
  }
  if (source->IsCharacter()) {
    char text[kTavValueTextBytes] = {};
    // When the source can't give its text, the answer is 0 and this value is left unchanged.
    if (!source->GetText(text, kTavValueTextBytes)) return 0;
    // Character sources share the path of SetText, so text that reads as 12.9 stores 12, and text
    // that is no number raises the bad-text condition.
    return SetText(text, kTavValueTextBytes);
  }
  if (source->IsInterval()) {
    // Both are filled by IntervalField: the magnitude on success, the condition to raise on
    // failure.
    double magnitude = 0.0;
    TavConditionCode code = 0;
    if (!IntervalField(*source, &magnitude, &code)) return TavRaise(code);
    // Checked before truncation, as every conversion from a double is.
    if (!(magnitude <= double(kTavIntegerBound))) return TavRaise(kTavIntOutOfRange);
    // Truncation works on the magnitude and the sign follows, so minus 3.9 seconds becomes -3.
    // Since the magnitude is within the bound, negating the result can't overflow.
    const int32_t value = int32_t(magnitude);
    mValue = static_cast<const CTavInterval*>(source)->IsNegative() ? -value : value;
    SetNotNull();
    return 1;
  }
  return TavRaise(kTavIntCannotCast);
}

// Two failures are kept apart: text that doesn't read as a number raises kTavIntBadCastText, while
// a readable number that is too large raises kTavIntOutOfRange from StoreDouble. Going through
// double loses no digit, since a double holds every 32-bit integer exactly.
int CTavInteger::SetText(const char* text, int32_t size) {
  double d = 0.0;
  if (!TavReadNumberText(text, size, &d)) return TavRaise(kTavIntBadCastText);
  return StoreDouble(d);
}

// The same two steps as SetText, for a string object instead of a sized buffer.
int CTavInteger::SetString(const CTavUcStr& text) {
  double d = 0.0;
  if (!TavReadNumberString(text, &d)) return TavRaise(kTavIntBadCastText);
  return StoreDouble(d);
}

int CTavInteger::SetShort(int16_t value) {
  mValue = value;
  SetNotNull();
  return 1;
}

// Takes the full 32-bit range without a check, the minimum included, which the stores through
// double refuse.
int CTavInteger::SetLong(int32_t value) {
  mValue = value;
  SetNotNull();
  return 1;
}

int CTavInteger::SetDouble(double value) { return StoreDouble(value); }

int CTavInteger::GetString(CTavUcStr* out) const {
  // A NULL value answers 0 and leaves the caller's string as it was.
  if (IsNull() || !out) return 0;
  // Room for any 32-bit number with its sign, so IntegerText never cuts the text here.
  char text[32];
  IntegerText(mValue, text, int32_t(sizeof text));
  *out = text;
  return 1;
}

int CTavInteger::GetText(char* buffer, int32_t size) const {
  if (!buffer || size < 1) return 0;
  // NULL still leaves a terminated empty string, so the buffer can be read as text even when the
  // answer is 0. The buffer test above must come first because this branch writes to it.
  if (IsNull()) {
    buffer[0] = 0;
    return 0;
  }
  return IntegerText(mValue, buffer, size);
}

int CTavInteger::GetShort(int16_t* out) const {
  if (IsNull() || !out) return 0;
  // The same symmetric bound as the SMALLINT stores: -32768 is refused although an int16_t could
  // hold it. The caller's variable is not written on a refusal.
  if (mValue > kTavSmallintBound || mValue < -kTavSmallintBound) return TavRaise(kTavIntOutOfRange);
  *out = int16_t(mValue);
  return 1;
}

int CTavInteger::GetLong(int32_t* out) const {
  if (IsNull() || !out) return 0;
  *out = mValue;
  return 1;
}

int CTavInteger::GetDouble(double* out) const {
  if (IsNull() || !out) return 0;
  *out = double(mValue);
  return 1;
}

int CTavInteger::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  *out = "INTEGER";
  return 1;
}

// For NULL the word is written and the answer is still 0, so 0 doesn't mean that the output is
// empty. A null pointer also answers 0, with nothing written.
int CTavInteger::PrintLiteral(CTavUcStr* out) const {
  if (!out) return 0;
  if (IsNull()) {
    *out = "null";
    return 0;
  }
  return GetString(out);
}

// NULL reads as 0 here, unlike CTavSmallint::AsLong, which gives the held number whatever the
// flag.
int32_t CTavInteger::AsLong() const { return IsNull() ? 0 : mValue; }

double CTavInteger::AsDouble() const { return IsNull() ? 0.0 : double(mValue); }

// --- CTavInteger: in place -------------------------------------------------------------

bool CTavInteger::TakeOperand(const CTavValue& x) {
  // Applies the SQL rule that an operation with NULL gives NULL: a NULL target stays NULL, and a
  // NULL operand makes the target NULL. True means that both sides hold a number. The callers must
  // ask this before they read the operand, whose number means nothing while it is NULL.
  if (IsNull()) return false;
  if (x.IsNull()) {
    SetNull();
    return false;
  }
  return true;
}

CTavInteger& CTavInteger::SetValue(const CTavInteger& x) {
  // Assigning a value to itself changes nothing, whether it is NULL or not.
  if (&x == this) return *this;
  if (x.IsNull()) {
    SetNull();
    return *this;
  }
  mValue = x.mValue;
  SetNotNull();
  return *this;
}

// No range check is needed, since every 16-bit number fits.
CTavInteger& CTavInteger::SetValue(const CTavSmallint& x) {
  if (x.IsNull()) {
    SetNull();
    return *this;
  }
  mValue = x.AsLong();
  SetNotNull();
  return *this;
}

CTavInteger& CTavInteger::SetValue(const CTavNum& x) {
  // The two integer classes are copied as integers rather than through double. That matters for
  // -2147483648, which StoreDouble would refuse.
  if (const auto* i = dynamic_cast<const CTavInteger*>(&x)) return SetValue(*i);
  if (const auto* s = dynamic_cast<const CTavSmallint*>(&x)) return SetValue(*s);
  if (x.IsNull()) {
    SetNull();
    return *this;
  }
  // All other numeric classes go through double, which drops the fraction. A number out of range
  // raises and leaves this value as it was.
  StoreDouble(x.AsDouble());
  return *this;
}

CTavInteger& CTavInteger::SetValue(int16_t x) {
  SetShort(x);
  return *this;
}

CTavInteger& CTavInteger::SetValue(int32_t x) {
  SetLong(x);
  return *this;
}

// The answer of the store is dropped to allow chaining, so a refusal shows only through the raised
// condition and the unchanged value.
CTavInteger& CTavInteger::SetValue(double x) {
  StoreDouble(x);
  return *this;
}

// +=, -=, *= in double: a value operand through `read` (an INTEGER's number
// directly, every other class's AsDouble), then the double store.
#define TAV_INTEGER_IN_PLACE(Op, op)                                                   \
  CTavInteger& CTavInteger::operator Op(const CTavInteger& x) {                        \
    if (TakeOperand(x)) StoreDouble(double(mValue) op double(x.mValue));               \
    return *this;                                                                      \
  }                                                                                    \
  CTavInteger& CTavInteger::operator Op(const CTavSmallint& x) {                       \
    if (TakeOperand(x)) StoreDouble(double(mValue) op x.AsDouble());                   \
    return *this;                                                                      \
  }                                                                                    \
  CTavInteger& CTavInteger::operator Op(const CTavNum& x) {                            \
    if (const auto* i = dynamic_cast<const CTavInteger*>(&x)) return *this Op * i;     \
    if (TakeOperand(x)) StoreDouble(double(mValue) op x.AsDouble());                   \
    return *this;                                                                      \
  }                                                                                    \
  CTavInteger& CTavInteger::operator Op(int16_t x) {                                   \
    if (!IsNull()) StoreDouble(double(mValue) op double(x));                           \
    return *this;                                                                      \
  }                                                                                    \
  CTavInteger& CTavInteger::operator Op(int32_t x) {                                   \
    if (!IsNull()) StoreDouble(double(mValue) op double(x));                           \
    return *this;                                                                      \
  }                                                                                    \
  CTavInteger& CTavInteger::operator Op(double x) {                                    \
    if (!IsNull()) StoreDouble(double(mValue) op x);                                   \
    return *this;                                                                      \
  }

// Computing in double avoids signed overflow: 2147483647 += 1 gives 2147483648.0, which
// StoreDouble refuses, and the old value stays. The result is truncated after each operation, so
// adding 0.5 twice to 1 leaves 1. An operand that is NULL makes the target NULL without raising.
TAV_INTEGER_IN_PLACE(+=, +)
TAV_INTEGER_IN_PLACE(-=, -)
TAV_INTEGER_IN_PLACE(*=, *)

#undef TAV_INTEGER_IN_PLACE

namespace {

// k / x truncated toward zero: 22012 for a zero divisor, 22003 for the one
// quotient that does not fit (the minimum by -1). Answers 1 with *q set.
int IntegerQuotient(int32_t k, int32_t x, int32_t* q) {
  // Both tests must come before the division, because a zero divisor and INT32_MIN / -1 are
  // undefined in C++. In all other cases the quotient fits, and -7 / 2 gives -3. On a refusal *q
  // is not written.
  if (x == 0) return TavRaise(kTavIntDivisionByZero);
  if (k == INT32_MIN && x == -1) return TavRaise(kTavIntOutOfRange);
  *q = k / x;
  return 1;
}

}  // namespace

CTavInteger& CTavInteger::operator/=(const CTavInteger& x) {
  int32_t q = 0;
  // The order of the conditions carries the logic: NULL is settled first, then the divisor is
  // checked, and only a valid quotient replaces the value. A NULL operand therefore never raises a
  // division by zero.
  if (TakeOperand(x) && IntegerQuotient(mValue, x.mValue, &q)) mValue = q;
  return *this;
}

CTavInteger& CTavInteger::operator/=(const CTavSmallint& x) {
  int32_t q = 0;
  // AsLong of a SMALLINT ignores its null flag, so TakeOperand has to run before it.
  if (TakeOperand(x) && IntegerQuotient(mValue, x.AsLong(), &q)) mValue = q;
  return *this;
}

CTavInteger& CTavInteger::operator/=(const CTavNum& x) {
  // Integer divisors are sent to the exact 32-bit division. Only the other numeric classes, whose
  // divisor may have a fraction, are divided in double.
  if (const auto* i = dynamic_cast<const CTavInteger*>(&x)) return *this /= *i;
  if (const auto* s = dynamic_cast<const CTavSmallint*>(&x)) return *this /= *s;
  if (!TakeOperand(x)) return *this;
  const double divisor = x.AsDouble();
  if (divisor == 0.0) {
    TavRaise(kTavIntDivisionByZero);
    return *this;
  }
  StoreDouble(double(mValue) / divisor);
  return *this;
}

// The cast selects the int32_t overload. Without it this operator would call itself without end.
CTavInteger& CTavInteger::operator/=(int16_t x) { return *this /= int32_t(x); }

CTavInteger& CTavInteger::operator/=(int32_t x) {
  int32_t q = 0;
  if (!IsNull() && IntegerQuotient(mValue, x, &q)) mValue = q;
  return *this;
}

CTavInteger& CTavInteger::operator/=(double x) {
  if (IsNull()) return *this;
  // Tested before dividing, since 5 / 0.0 would give infinity and then be reported as out of range
  // instead of as a division by zero.
  if (x == 0.0) {
    TavRaise(kTavIntDivisionByZero);
    return *this;
  }
  StoreDouble(double(mValue) / x);
  return *this;
}

CTavInteger& CTavInteger::Negate() {
  if (IsNull()) return *this;
  // The minimum has no positive counterpart in 32 bits: 2147483648 is one more than INT32_MAX, and
  // negating it would be undefined.
  if (mValue == INT32_MIN) {
    TavRaise(kTavIntOutOfRange);
    return *this;
  }
  mValue = -mValue;
  return *this;
}

CTavInteger& CTavInteger::Increment() {
  if (IsNull()) return *this;
  // Tested before the step, because signed overflow is undefined. At the limit the value stays
  // where it is.
  if (mValue == INT32_MAX) {
    TavRaise(kTavIntOutOfRange);
    return *this;
  }
  ++mValue;
  return *this;
}

CTavInteger& CTavInteger::Decrement() {
  if (IsNull()) return *this;
  if (mValue == INT32_MIN) {
    TavRaise(kTavIntOutOfRange);
    return *this;
  }
  --mValue;
  return *this;
}

// --- CTavInteger: binary ---------------------------------------------------------------

#define TAV_INTEGER_BINARY(Name, op)                                                          \
  CTavDouble CTavInteger::Name(const CTavInteger& x) const {                                  \
    return IsNull() || x.IsNull() ? CTavDouble() : DoubleOf(double(mValue) op double(x.mValue)); \
  }                                                                                           \
  CTavDouble CTavInteger::Name(const CTavSmallint& x) const {                                 \
    return IsNull() || x.IsNull() ? CTavDouble() : DoubleOf(double(mValue) op x.AsDouble());  \
  }                                                                                           \
  CTavDouble CTavInteger::Name(int16_t x) const {                                             \
    return IsNull() ? CTavDouble() : DoubleOf(double(mValue) op double(x));                   \
  }                                                                                           \
  CTavDouble CTavInteger::Name(int32_t x) const {                                             \
    return IsNull() ? CTavDouble() : DoubleOf(double(mValue) op double(x));                   \
  }                                                                                           \
  CTavDouble CTavInteger::Name(double x) const {                                              \
    return IsNull() ? CTavDouble() : DoubleOf(double(mValue) op x);                           \
  }

// These leave both operands alone and return a new double, so the INTEGER range doesn't apply:
// 2147483647 + 1 is 2147483648. Sums and differences of two 32-bit numbers are exact, while a
// product above 2^53 may be rounded. A NULL on either side gives NULL.
TAV_INTEGER_BINARY(Add, +)
TAV_INTEGER_BINARY(Subtract, -)
TAV_INTEGER_BINARY(Multiply, *)

#undef TAV_INTEGER_BINARY

CTavDouble CTavInteger::Divide(const CTavInteger& x) const {
  // NULL is tested before the divisor, so NULL / 0 is NULL and raises nothing. Only a zero divisor
  // under a non-NULL value reaches the raise in Quotient.
  return IsNull() || x.IsNull() ? CTavDouble() : Quotient(double(mValue), double(x.mValue));
}
CTavDouble CTavInteger::Divide(const CTavSmallint& x) const {
  return IsNull() || x.IsNull() ? CTavDouble() : Quotient(double(mValue), x.AsDouble());
}
CTavDouble CTavInteger::Divide(int16_t x) const {
  return IsNull() ? CTavDouble() : Quotient(double(mValue), double(x));
}
CTavDouble CTavInteger::Divide(int32_t x) const {
  return IsNull() ? CTavDouble() : Quotient(double(mValue), double(x));
}
CTavDouble CTavInteger::Divide(double x) const {
  return IsNull() ? CTavDouble() : Quotient(double(mValue), x);
}

// --- CTavSmallint ----------------------------------------------------------------------

CTavSmallint::CTavSmallint() : CTavExactNum(6, 0), mValue(0) {}

CTavSmallint::CTavSmallint(const CTavSmallint& other) : CTavExactNum(other), mValue(other.mValue) {}

CTavSmallint::~CTavSmallint() = default;

// The caller owns the copy and must delete it.
CTavValue* CTavSmallint::Clone() const { return new CTavSmallint(*this); }

// A NULL value's record holds no item.
void CTavSmallint::WriteItems(CTavMessage& m) const {
  // The item is written as a short, and Unmarshal reads it with GetShort, so the two must be
  // changed together.
  if (!IsNull()) m.PutShort(0, mValue);
}

uint32_t CTavSmallint::MarshalSize() {
  return TavRecordSize([&](CTavMessage& m) { WriteItems(m); });
}

uint32_t CTavSmallint::Marshal(uint8_t* buffer, uint32_t capacity) {
  return TavRecordInto(buffer, capacity, [&](CTavMessage& m) { WriteItems(m); });
}

int CTavSmallint::PutRecord(CTavMessage& m, uint16_t tag) {
  return m.PutRecord(tag, [&](CTavMessage& r) { WriteItems(r); });
}

int CTavSmallint::Unmarshal(const uint8_t* buffer, uint32_t size) {
  CTavMessage m;
  m.AttachRecord(buffer, size);
  // As for INTEGER, this must precede the search for the item, or a damaged record would be taken
  // for NULL.
  if (size > 0 && m.MaxItems() == 0) return TavRaise(kTavErrInternal);
  if (!m.Find(0)) {
    mValue = 0;
    SetNull();
    return 1;
  }
  // Read into a local so that a refused item leaves the value unchanged.
  int16_t value = 0;
  if (!m.GetShort(0, &value)) return 0;
  mValue = value;
  SetNotNull();
  return 1;
}

int32_t CTavSmallint::DisplayLength() const { return int32_t(mPrecision); }

int32_t CTavSmallint::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  // Only two bytes are offered, so an offset of 2 or more answers 0. The value -2 reads as FE FF.
  return LittleEndianBytes(uint16_t(mValue), 2, buffer, offset, size);
}

int CTavSmallint::StoreDouble(double d) {
  // The bound applies to the number before truncation: 32767.5 is refused, although its whole part
  // would fit, while 32766.9 is stored as 32766.
  if (!WithinBound(d, double(kTavSmallintBound))) return TavRaise(kTavIntOutOfRange);
  mValue = int16_t(d);  // truncates toward zero; |d| < 2^15 here
  SetNotNull();
  return 1;
}

// The narrowing store for results computed in 32 bits: SetLong, an INTEGER source, and the
// in-place operations with integer operands. It refuses -32768 like StoreDouble does, and a
// refusal leaves value and null flag alone.
int CTavSmallint::StoreLong(int32_t k) {
  if (k > kTavSmallintBound || k < -kTavSmallintBound) return TavRaise(kTavIntOutOfRange);
  mValue = int16_t(k);
  SetNotNull();
  return 1;
}

int CTavSmallint::Assign(const CTavValue* source) {
  if (!source) return TavRaise(kTavIntCannotCast);
  // Any NULL source is accepted before its type is looked at.
  if (source->IsNull()) {
    SetNull();
    return 1;
  }
  if (source->IsNumeric()) {
    // The source's GetShort range-checks (22003 beyond 32767); a refusal
    // that does not unwind leaves this unchanged.
    int16_t value = 0;
    if (!source->GetShort(&value)) return 0;
    mValue = value;
    SetNotNull();
    return 1;
  }
  if (source->IsCharacter()) {
    char text[kTavValueTextBytes] = {};
    if (!source->GetText(text, kTavValueTextBytes)) return 0;
    // Shares SetText's parsing, truncation and conditions with the character case.
    return SetText(text, kTavValueTextBytes);
  }
  if (source->IsInterval()) {
    double magnitude = 0.0;
    TavConditionCode code = 0;
    if (!IntervalField(*source, &magnitude, &code)) return TavRaise(code);
    // Checked before truncation and before the sign: -32768 is refused.
    if (!(magnitude <= double(kTavSmallintBound))) return TavRaise(kTavIntOutOfRange);
    // As for INTEGER, the fraction goes first and the sign is applied after. Negation takes place
    // in int, and the cast brings the result back to 16 bits, where it fits because the magnitude
    // was checked.
    const int16_t value = int16_t(magnitude);
    mValue = static_cast<const CTavInterval*>(source)->IsNegative() ? int16_t(-value) : value;
    SetNotNull();
    return 1;
  }
  return TavRaise(kTavIntCannotCast);
}

int CTavSmallint::SetText(const char* text, int32_t size) {
  double d = 0.0;
  if (!TavReadNumberText(text, size, &d)) return TavRaise(kTavIntBadCastText);
  return StoreDouble(d);
}

int CTavSmallint::SetString(const CTavUcStr& text) {
  double d = 0.0;
  if (!TavReadNumberString(text, &d)) return TavRaise(kTavIntBadCastText);
  return StoreDouble(d);
}

// Takes every int16_t unchecked, -32768 included, which the narrowing stores refuse.
int CTavSmallint::SetShort(int16_t value) {
  mValue = value;
  SetNotNull();
  return 1;
}

int CTavSmallint::SetLong(int32_t value) { return StoreLong(value); }

int CTavSmallint::SetDouble(double value) { return StoreDouble(value); }

int CTavSmallint::GetString(CTavUcStr* out) const {
  if (IsNull() || !out) return 0;
  char text[32];
  IntegerText(mValue, text, int32_t(sizeof text));
  *out = text;
  return 1;
}

int CTavSmallint::GetText(char* buffer, int32_t size) const {
  if (!buffer || size < 1) return 0;
  if (IsNull()) {
    buffer[0] = 0;
    return 0;
  }
  return IntegerText(mValue, buffer, size);
}

// Copies the held number without a bound test, since it already has the requested width.
// CTavInteger::GetShort has to test.
int CTavSmallint::GetShort(int16_t* out) const {
  if (IsNull() || !out) return 0;
  *out = mValue;
  return 1;
}

int CTavSmallint::GetLong(int32_t* out) const {
  if (IsNull() || !out) return 0;
  *out = mValue;
  return 1;
}

int CTavSmallint::GetDouble(double* out) const {
  if (IsNull() || !out) return 0;
  *out = double(mValue);
  return 1;
}

int CTavSmallint::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  *out = "SMALLINT";
  return 1;
}

int CTavSmallint::PrintLiteral(CTavUcStr* out) const {
  if (!out) return 0;
  if (IsNull()) {
    *out = "null";
    return 0;
  }
  return GetString(out);
}

// The held number whatever the null flag: callers test IsNull first.
int32_t CTavSmallint::AsLong() const { return mValue; }

// Like AsLong, this ignores the null flag, so the arithmetic tests IsNull or calls TakeOperand
// before using it.
double CTavSmallint::AsDouble() const { return double(mValue); }

// --- CTavSmallint: in place ------------------------------------------------------------

bool CTavSmallint::TakeOperand(const CTavValue& x) {
  // The same NULL rule as in CTavInteger: true only when both sides hold a number, and a NULL
  // operand turns this value NULL.
  if (IsNull()) return false;
  if (x.IsNull()) {
    SetNull();
    return false;
  }
  return true;
}

CTavSmallint& CTavSmallint::SetValue(const CTavSmallint& x) {
  if (&x == this) return *this;
  if (x.IsNull()) {
    SetNull();
    return *this;
  }
  mValue = x.mValue;
  SetNotNull();
  return *this;
}

CTavSmallint& CTavSmallint::SetValue(const CTavInteger& x) {
  if (x.IsNull()) {
    SetNull();
    return *this;
  }
  // A number beyond the SMALLINT bound, such as 40000, raises and leaves this value as it was.
  StoreLong(x.AsLong());
  return *this;
}

CTavSmallint& CTavSmallint::SetValue(const CTavNum& x) {
  // A SMALLINT source is copied directly and an INTEGER goes through the 32-bit store. Only other
  // classes take the way through double, where a fraction is cut off.
  if (const auto* s = dynamic_cast<const CTavSmallint*>(&x)) return SetValue(*s);
  if (const auto* i = dynamic_cast<const CTavInteger*>(&x)) return SetValue(*i);
  if (x.IsNull()) {
    SetNull();
    return *this;
  }
  StoreDouble(x.AsDouble());
  return *this;
}

CTavSmallint& CTavSmallint::SetValue(int16_t x) {
  SetShort(x);
  return *this;
}

CTavSmallint& CTavSmallint::SetValue(int32_t x) {
  StoreLong(x);
  return *this;
}

CTavSmallint& CTavSmallint::SetValue(double x) {
  StoreDouble(x);
  return *this;
}

// +=, -=, *=: SMALLINT and short operands exactly in 32 bits (no 16-bit
// sum, difference or product overflows them), then the narrowing store;
// every other operand in double, then the double store.
#define TAV_SMALLINT_IN_PLACE(Op, op)                                                 \
  CTavSmallint& CTavSmallint::operator Op(const CTavSmallint& x) {                    \
    if (TakeOperand(x)) StoreLong(int32_t(mValue) op int32_t(x.mValue));              \
    return *this;                                                                     \
  }                                                                                   \
  CTavSmallint& CTavSmallint::operator Op(const CTavInteger& x) {                     \
    if (TakeOperand(x)) StoreDouble(double(mValue) op x.AsDouble());                  \
    return *this;                                                                     \
  }                                                                                   \
  CTavSmallint& CTavSmallint::operator Op(const CTavNum& x) {                         \
    if (const auto* s = dynamic_cast<const CTavSmallint*>(&x)) return *this Op * s;   \
    if (TakeOperand(x)) StoreDouble(double(mValue) op x.AsDouble());                  \
    return *this;                                                                     \
  }                                                                                   \
  CTavSmallint& CTavSmallint::operator Op(int16_t x) {                                \
    if (!IsNull()) StoreLong(int32_t(mValue) op int32_t(x));                          \
    return *this;                                                                     \
  }                                                                                   \
  CTavSmallint& CTavSmallint::operator Op(int32_t x) {                                \
    if (!IsNull()) StoreDouble(double(mValue) op double(x));                          \
    return *this;                                                                     \
  }                                                                                   \
  CTavSmallint& CTavSmallint::operator Op(double x) {                                 \
    if (!IsNull()) StoreDouble(double(mValue) op x);                                  \
    return *this;                                                                     \
  }

// With a SMALLINT operand, 300 *= 200 gives 60000 in 32 bits. StoreLong refuses it and 300 stays.
// With a double operand, 7 *= 0.5 gives 3.5 and stores 3.
TAV_SMALLINT_IN_PLACE(+=, +)
TAV_SMALLINT_IN_PLACE(-=, -)
TAV_SMALLINT_IN_PLACE(*=, *)

#undef TAV_SMALLINT_IN_PLACE

// Every integer divisor: the 32-bit quotient of the 16-bit value (which
// cannot overflow) through the narrowing store, so -32768 / -1 gives 22003.
CTavSmallint& CTavSmallint::operator/=(const CTavSmallint& x) {
  int32_t q = 0;
  // A quotient from IntegerQuotient still has to pass the 16-bit bound, hence StoreLong instead of
  // a plain assignment as in CTavInteger.
  if (TakeOperand(x) && IntegerQuotient(mValue, x.mValue, &q)) StoreLong(q);
  return *this;
}

CTavSmallint& CTavSmallint::operator/=(const CTavInteger& x) {
  int32_t q = 0;
  // The divisor is used at its full 32 bits and never narrowed, so 100 /= 70000 gives 0 and raises
  // nothing.
  if (TakeOperand(x) && IntegerQuotient(mValue, x.AsLong(), &q)) StoreLong(q);
  return *this;
}

CTavSmallint& CTavSmallint::operator/=(const CTavNum& x) {
  // Both integer classes are sent to the exact division, and what remains is divided in double.
  if (const auto* s = dynamic_cast<const CTavSmallint*>(&x)) return *this /= *s;
  if (const auto* i = dynamic_cast<const CTavInteger*>(&x)) return *this /= *i;
  if (!TakeOperand(x)) return *this;
  const double divisor = x.AsDouble();
  if (divisor == 0.0) {
    TavRaise(kTavIntDivisionByZero);
    return *this;
  }
  // A divisor below 1 can push the result out of range: 100 / 0.001 is about 100000, which raises
  // and leaves 100 in place.
  StoreDouble(double(mValue) / divisor);
  return *this;
}

// The cast picks the int32_t overload; without it the operator would call itself.
CTavSmallint& CTavSmallint::operator/=(int16_t x) { return *this /= int32_t(x); }

CTavSmallint& CTavSmallint::operator/=(int32_t x) {
  int32_t q = 0;
  if (!IsNull() && IntegerQuotient(mValue, x, &q)) StoreLong(q);
  return *this;
}

CTavSmallint& CTavSmallint::operator/=(double x) {
  if (IsNull()) return *this;
  if (x == 0.0) {
    TavRaise(kTavIntDivisionByZero);
    return *this;
  }
  StoreDouble(double(mValue) / x);
  return *this;
}

CTavSmallint& CTavSmallint::Negate() {
  // Widened before the sign change, so -32768 becomes 32768 and is refused by StoreLong instead of
  // wrapping back to -32768.
  if (!IsNull()) StoreLong(-int32_t(mValue));
  return *this;
}

CTavSmallint& CTavSmallint::Increment() {
  if (IsNull()) return *this;
  // Tested first, because the step would otherwise not fit in 16 bits. The value stays at the
  // limit when the raise returns.
  if (mValue == INT16_MAX) {
    TavRaise(kTavIntOutOfRange);
    return *this;
  }
  ++mValue;
  return *this;
}

CTavSmallint& CTavSmallint::Decrement() {
  if (IsNull()) return *this;
  if (mValue == INT16_MIN) {
    TavRaise(kTavIntOutOfRange);
    return *this;
  }
  --mValue;
  return *this;
}

// --- CTavSmallint: binary --------------------------------------------------------------

#define TAV_SMALLINT_BINARY(Name, op)                                                            \
  CTavDouble CTavSmallint::Name(const CTavSmallint& x) const {                                   \
    return IsNull() || x.IsNull() ? CTavDouble() : DoubleOfInt(int32_t(mValue) op int32_t(x.mValue)); \
  }                                                                                              \
  CTavDouble CTavSmallint::Name(int16_t x) const {                                               \
    return IsNull() ? CTavDouble() : DoubleOfInt(int32_t(mValue) op int32_t(x));                 \
  }                                                                                              \
  CTavDouble CTavSmallint::Name(int32_t x) const {                                               \
    return IsNull() ? CTavDouble() : DoubleOf(double(mValue) op double(x));                      \
  }                                                                                              \
  CTavDouble CTavSmallint::Name(double x) const {                                                \
    return IsNull() ? CTavDouble() : DoubleOf(double(mValue) op x);                              \
  }

// Two 16-bit operands are combined exactly in 32 bits, so 300 * 300 is 90000 and no SMALLINT bound
// applies to the double result. An int32_t operand goes through double instead, since the sum or
// product could overflow 32 bits. SMALLINT with INTEGER is handled by the free functions below.
TAV_SMALLINT_BINARY(Add, +)
TAV_SMALLINT_BINARY(Subtract, -)
TAV_SMALLINT_BINARY(Multiply, *)

#undef TAV_SMALLINT_BINARY

CTavDouble CTavSmallint::Divide(const CTavSmallint& x) const {
  // Always a division in double, even for two small integers: 1 / 4 is 0.25. NULL on either side
  // is answered before a zero divisor can raise.
  return IsNull() || x.IsNull() ? CTavDouble() : Quotient(double(mValue), double(x.mValue));
}
CTavDouble CTavSmallint::Divide(int16_t x) const {
  return IsNull() ? CTavDouble() : Quotient(double(mValue), double(x));
}
CTavDouble CTavSmallint::Divide(int32_t x) const {
  return IsNull() ? CTavDouble() : Quotient(double(mValue), double(x));
}
CTavDouble CTavSmallint::Divide(double x) const {
  return IsNull() ? CTavDouble() : Quotient(double(mValue), x);
}

// --- Free binary operations ------------------------------------------------------------

#define TAV_FREE_BINARY(Name, op)                                                               \
  CTavDouble Name(const CTavSmallint& x, const CTavInteger& y) {                                \
    return x.IsNull() || y.IsNull() ? CTavDouble() : DoubleOf(x.AsDouble() op y.AsDouble());    \
  }                                                                                             \
  CTavDouble Name(int16_t x, const CTavInteger& y) {                                            \
    return y.IsNull() ? CTavDouble() : DoubleOf(double(x) op y.AsDouble());                     \
  }                                                                                             \
  CTavDouble Name(int32_t x, const CTavInteger& y) {                                            \
    return y.IsNull() ? CTavDouble() : DoubleOf(double(x) op y.AsDouble());                     \
  }                                                                                             \
  CTavDouble Name(double x, const CTavInteger& y) {                                             \
    return y.IsNull() ? CTavDouble() : DoubleOf(x op y.AsDouble());                             \
  }                                                                                             \
  CTavDouble Name(int16_t x, const CTavSmallint& y) {                                           \
    return y.IsNull() ? CTavDouble() : DoubleOfInt(int32_t(x) op y.AsLong());                   \
  }                                                                                             \
  CTavDouble Name(int32_t x, const CTavSmallint& y) {                                           \
    return y.IsNull() ? CTavDouble() : DoubleOf(double(x) op y.AsDouble());                     \
  }                                                                                             \
  CTavDouble Name(double x, const CTavSmallint& y) {                                            \
    return y.IsNull() ? CTavDouble() : DoubleOf(x op y.AsDouble());                             \
  }

// These cover the pairs whose left side is a plain number, or a SMALLINT with an INTEGER on the
// right. The operand order is kept, so Subtract(5, y) with y = 8 gives -3. The int16_t and
// SMALLINT pair is computed in 32 bits and the others in double. NULL is tested first because a
// SMALLINT's getters ignore the flag.
TAV_FREE_BINARY(Add, +)
TAV_FREE_BINARY(Subtract, -)
TAV_FREE_BINARY(Multiply, *)

#undef TAV_FREE_BINARY

CTavDouble Divide(const CTavSmallint& x, const CTavInteger& y) {
  // Either side may be NULL here, and that decides the result before the divisor is looked at. In
  // the overloads below the left side is a plain number, so only y is tested.
  return x.IsNull() || y.IsNull() ? CTavDouble() : Quotient(x.AsDouble(), y.AsDouble());
}
CTavDouble Divide(int16_t x, const CTavInteger& y) {
  return y.IsNull() ? CTavDouble() : Quotient(double(x), y.AsDouble());
}
CTavDouble Divide(int32_t x, const CTavInteger& y) {
  return y.IsNull() ? CTavDouble() : Quotient(double(x), y.AsDouble());
}
CTavDouble Divide(double x, const CTavInteger& y) {
  return y.IsNull() ? CTavDouble() : Quotient(x, y.AsDouble());
}
CTavDouble Divide(int16_t x, const CTavSmallint& y) {
  return y.IsNull() ? CTavDouble() : Quotient(double(x), y.AsDouble());
}
CTavDouble Divide(int32_t x, const CTavSmallint& y) {
  return y.IsNull() ? CTavDouble() : Quotient(double(x), y.AsDouble());
}
// Here too a NULL y gives NULL, while a y that holds 0 raises the division by zero and gives NULL
// only if the raise returns.
CTavDouble Divide(double x, const CTavSmallint& y) {
  return y.IsNull() ? CTavDouble() : Quotient(x, y.AsDouble());
}
