// SQL values: DECIMAL(p,s) and NUMERIC(p,s) — the store that cuts a double
// at the scale (and keeps NUMERIC in its range), the conversions, text and
// record forms, and the arithmetic family of the two classes.
#include "tav/values/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

// 10^0 .. 10^32; NUMERIC's bound is kPowers[p - s].
constexpr double kPowers[kTavDecMaxPrecision + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16,
    1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32};

// Bytes of the text GetString asks of GetText: 32 digits, a sign, a point.
constexpr int32_t kStringBytes = 40;

// Significant digits every decimal of which a double gives back.
constexpr int32_t kDoubleDigits = 15;

// The number of a text without an exponent, cut toward zero at `scale`
// fraction digits: "-" when negative, the integer digits without leading
// zeros ("0" for none), then "." and exactly `scale` digits. False when the
// text (blanks or tabs around it, a sign, digits with an optional point,
// at least one digit) is not of that form, or has more integer digits than
// `integers` or at most kDoubleDigits significant digits after the cut:
// the double serves then.
bool ExactDigits(const char* text, size_t n, uint32_t scale, uint32_t integers, std::string* out) {
  size_t i = 0;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t intStart = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
  const size_t intEnd = i;
  size_t fracStart = i, fracEnd = i;
  if (i < n && text[i] == '.') {
    fracStart = ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    fracEnd = i;
  }
  if (intEnd == intStart && fracEnd == fracStart) return false;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i != n) return false;
  size_t first = intStart;
  while (first < intEnd && text[first] == '0') ++first;
  if (intEnd - first > integers) return false;
  std::string digits(text + first, intEnd - first);
  const size_t kept = std::min<size_t>(fracEnd - fracStart, scale);
  std::string fraction(text + fracStart, kept);
  fraction.append(scale - kept, '0');
  const std::string all = digits + fraction;
  const size_t lead = all.find_first_not_of('0');
  if (lead == std::string::npos) return false;
  const size_t trail = all.find_last_not_of('0');
  if (int32_t(trail - lead + 1) <= kDoubleDigits) return false;
  out->assign(negative ? "-" : "");
  out->append(digits.empty() ? "0" : digits);
  if (scale > 0) out->append(".").append(fraction);
  return true;
}

// True when `digits` is a text ExactDigits could have made for `scale` and
// `integers`.
bool SoundDigits(const std::string& digits, uint32_t scale, uint32_t integers) {
  std::string again;
  return ExactDigits(digits.c_str(), digits.size(), scale, integers, &again) && again == digits;
}

enum class Op { kAdd, kSubtract, kMultiply, kDivide };

double Apply(Op op, double a, double b) {
  switch (op) {
    case Op::kAdd: return a + b;
    case Op::kSubtract: return a - b;
    case Op::kMultiply: return a * b;
    case Op::kDivide: return a / b;
  }
  return 0.0;
}

// A binary operation into a new DOUBLE PRECISION: NULL when an operand is
// NULL, NULL and 22012 for a zero divisor; no range, no scale.
CTavDouble Binary(Op op, bool nullOperand, double a, double b) {
  CTavDouble result;
  if (nullOperand) return result;
  if (op == Op::kDivide && b == 0.0) {
    TavRaise(kTavDecDivByZero);
    return result;
  }
  result.SetValue(Apply(op, a, b));
  return result;
}

// The digits of an integer (0-32) as narrow text.
void AppendNumber(CTavUcStr* out, uint32_t n) {
  char text[12];
  const auto end = std::to_chars(text, text + sizeof text - 1, n).ptr;
  *end = 0;
  out->Append(text);
}

}  // namespace

double TavTruncateAtScale(double d, uint32_t scale) {
  if (!std::isfinite(d)) return d;
  if (d == 0.0) return 0.0;
  if (scale > kTavDecMaxPrecision) scale = kTavDecMaxPrecision;
  const bool negative = d < 0.0;

  // The shortest decimal that reads back as |d|: "D[.DDD]e[+-]X", at most 17
  // digits; its value is D.DDD x 10^X.
  char text[40];
  const auto printed = std::to_chars(text, text + sizeof text, std::fabs(d), std::chars_format::scientific);
  char digits[20];
  int32_t count = 0;
  const char* p = text;
  for (; p < printed.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  int32_t exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), printed.ptr, exponent);

  // Digits that lie before the cut: the integer digits and s more.
  const int32_t keep = exponent + 1 + int32_t(scale);
  if (keep >= count) return d;  // nothing beyond the scale
  if (keep <= 0) return 0.0;    // all of it beyond the scale

  // The kept digits as an integer times 10^(exponent + 1 - keep), read back
  // correctly rounded. Rounding is monotonic, so the result never exceeds
  // |d|: the cut goes toward zero.
  char cut[40];
  std::memcpy(cut, digits, size_t(keep));
  char* end = cut + keep;
  *end++ = 'e';
  end = std::to_chars(end, cut + sizeof cut, exponent + 1 - keep).ptr;
  int32_t consumed = 0;
  const double magnitude = TavParseDouble(cut, int32_t(end - cut), &consumed);
  return negative ? -magnitude : magnitude;
}

// --- CTavScaledNum: construction and the store --------------------------------------

template <class Self>
CTavScaledNum<Self>::CTavScaledNum(uint32_t precision, uint32_t scale)
    : CTavExactNum(precision > kTavDecMaxPrecision ? kTavDecMaxPrecision : precision, 0), mValue(0.0) {
  mScale = scale > mPrecision ? mPrecision : scale;
}

template <class Self>
CTavScaledNum<Self>::CTavScaledNum(const CTavScaledNum& other)
    : CTavExactNum(other), mValue(other.mValue), mDigits(other.mDigits) {}

template <class Self>
int CTavScaledNum<Self>::Store(double d) {
  mDigits.clear();
  // NaN and infinities never pass; NUMERIC keeps |d| below 10^(p-s) (the
  // test is made before the cut, so NUMERIC(5,2) takes 999.999).
  const bool finite = std::isfinite(d);
  if (Self::kRanged && (!finite || std::fabs(d) >= kPowers[mPrecision - mScale])) {
    SetNull();
    return TavRaise(kTavDecOutOfRange);
  }
  if (!finite) return TavRaise(kTavDecOutOfRange);
  mValue = TavTruncateAtScale(d, mScale);
  SetNotNull();
  return 1;
}

template <class Self>
int CTavScaledNum<Self>::StoreText(const char* text, int32_t size, bool whiteSpace) {
  size_t n = 0;
  const size_t limit = size < 0 ? SIZE_MAX : size_t(size);
  while (n < limit && text[n]) ++n;
  std::string digits;
  if (ExactDigits(text, n, mScale, mPrecision - mScale, &digits)) {
    int32_t consumed = 0;
    mValue = TavParseDouble(digits.c_str(), int32_t(digits.size()), &consumed);
    mDigits = std::move(digits);
    SetNotNull();
    return 1;
  }
  double d = 0.0;
  if (whiteSpace) {
    CTavUcStr string;
    string.Assign(text, int32_t(n));
    if (!TavReadNumberString(string, &d)) return 0;
  } else if (!TavReadNumberText(text, size, &d)) {
    return 0;
  }
  return Store(d) ? 1 : -1;
}

// --- Operations of CTavValue ----------------------------------------------------------

template <class Self>
CTavValue* CTavScaledNum<Self>::Clone() const {
  return new Self(static_cast<const Self&>(*this));
}

namespace {

template <class Self>
void WriteItems(CTavMessage& m, bool notNull, double value, uint32_t precision, uint32_t scale,
                const std::string& digits) {
  if (notNull) m.PutDouble(0, value);
  if (precision != kTavDecDefaultPrecision) m.PutLong(1, int32_t(precision));
  if (scale != 0) m.PutLong(2, int32_t(scale));
  if (notNull && !digits.empty()) m.PutString(3, digits.c_str());
}

}  // namespace

template <class Self>
uint32_t CTavScaledNum<Self>::MarshalSize() {
  return TavRecordSize([&](CTavMessage& m) { WriteItems<Self>(m, !IsNull(), mValue, mPrecision, mScale, mDigits); });
}

template <class Self>
uint32_t CTavScaledNum<Self>::Marshal(uint8_t* buffer, uint32_t capacity) {
  return TavRecordInto(buffer, capacity,
                       [&](CTavMessage& m) { WriteItems<Self>(m, !IsNull(), mValue, mPrecision, mScale, mDigits); });
}

template <class Self>
int CTavScaledNum<Self>::PutRecord(CTavMessage& m, uint16_t tag) {
  return m.PutRecord(tag, [&](CTavMessage& r) { WriteItems<Self>(r, !IsNull(), mValue, mPrecision, mScale, mDigits); });
}

template <class Self>
int CTavScaledNum<Self>::Unmarshal(const uint8_t* buffer, uint32_t size) {
  CTavMessage m;
  m.AttachRecord(buffer, size);
  // A record that Marshal wrote is empty or holds at least one item.
  if (size > 0 && m.MaxItems() == 0) return TavRaise(kTavErrInternal);

  // Read from what Marshal leaves out, so that a value read in place is
  // what the record says whatever it held.
  double value = 0.0;
  uint32_t precision = kTavDecDefaultPrecision, scale = 0;
  bool hasValue = false;
  std::string digits;
  // One walk over the items, taking each tag's first item (Find's).
  uint32_t seen = 0;
  uint16_t tag = 0;
  while (m.Next(&tag)) {
    if (tag > 3 || ((seen >> tag) & 1)) continue;
    seen |= 1u << tag;
    if (tag == 0) {
      if (!m.GetDouble(0, &value)) return 0;
      hasValue = true;
    } else if (tag == 3) {
      const char* text = nullptr;
      uint32_t length = 0;
      if (!m.GetString(3, &text, &length)) return 0;
      digits.assign(text, strnlen(text, length));
    } else if (!m.GetULong(tag, tag == 1 ? &precision : &scale)) {
      return 0;
    }
  }

  // Precision and scale index the power table and size the text; a value
  // must be one a store could have left. Nothing is clamped.
  bool sound = precision <= kTavDecMaxPrecision && scale <= precision;
  // Kept digits are checked themselves: their nearest double may reach
  // the bound (999999999999999999 is 1e18 as a double).
  if (sound && hasValue) {
    sound = std::isfinite(value);
    if (sound && Self::kRanged && digits.empty()) sound = std::fabs(value) < kPowers[precision - scale];
  }
  if (sound && !digits.empty()) sound = hasValue && SoundDigits(digits, scale, precision - scale);
  if (!sound) return TavRaise(kTavErrInternal);

  mPrecision = precision;
  mScale = scale;
  mValue = value;
  mDigits = std::move(digits);
  if (hasValue)
    SetNotNull();
  else
    SetNull();
  return 1;
}

template <class Self>
int32_t CTavScaledNum<Self>::GetData(uint8_t* buffer, int32_t offset, int32_t size) const {
  if (!buffer || size < 1 || offset < 0 || offset >= 8) return 0;
  uint8_t bytes[8];
  std::memcpy(bytes, &mValue, 8);  // the host is little-endian, as the raw form is
  const int32_t n = size < 8 - offset ? size : 8 - offset;
  std::memcpy(buffer, bytes + offset, size_t(n));
  return n;
}

template <class Self>
int CTavScaledNum<Self>::Assign(const CTavValue* source) {
  if (!source) return 0;
  if (source->IsNull()) {
    SetNull();
    return 1;
  }
  if (source->IsNumeric()) {
    // A number's kept digits go as text: the double has lost them.
    const std::string* digits = nullptr;
    if (const auto* d = dynamic_cast<const CTavDecimal*>(source)) digits = &d->Digits();
    if (const auto* n = dynamic_cast<const CTavNumeric*>(source)) digits = &n->Digits();
    if (digits && !digits->empty()) {
      const int stored = StoreText(digits->c_str(), int32_t(digits->size()), false);
      return stored > 0 ? 1 : stored < 0 ? 0 : TavRaise(kTavDecBadText);
    }
    // Every numeric class derives from CTavNum; anything else is not cast.
    const CTavNum* number = TavAsNum(source);
    if (number) return Store(number->AsDouble());
  }
  if (source->IsCharacter()) {
    char text[kTavValueTextBytes];
    if (!source->GetText(text, kTavValueTextBytes)) return 0;
    return SetText(text, kTavValueTextBytes);
  }
  if (source->IsInterval()) {
    const int32_t code = source->IntervalCode();
    const CTavInterval* interval = dynamic_cast<const CTavInterval*>(source);
    const CTavIntervalYM* ym = dynamic_cast<const CTavIntervalYM*>(source);
    const CTavIntervalDT* dt = dynamic_cast<const CTavIntervalDT*>(source);
    double number = 0.0;
    int32_t field = 0;
    int got = -1;
    switch (code) {
      case kTavIvYear: got = ym ? ym->GetYear(&field) : 0; break;
      case kTavIvMonth: got = ym ? ym->GetMonth(&field) : 0; break;
      case kTavIvDay: got = dt ? dt->GetDay(&field) : 0; break;
      case kTavIvHour: got = dt ? dt->GetHour(&field) : 0; break;
      case kTavIvMinute: got = dt ? dt->GetMinute(&field) : 0; break;
      case kTavIvSecond: got = dt ? dt->GetSecond(&number) : 0; break;
      default: break;
    }
    if (got >= 0 && interval) {
      // A field the interval cannot give (beyond 32 bits) is out of range.
      if (!got) return TavRaise(kTavDecOutOfRange);
      if (code != kTavIvSecond) number = double(uint32_t(field));
      return Store(interval->IsNegative() ? -number : number);
    }
  }
  return TavRaise(kTavDecCannotCast);
}

template <class Self>
int CTavScaledNum<Self>::SetString(const CTavUcStr& text) {
  // Digits are ASCII: a text with anything else is read as before.
  std::string narrow;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t u = text.Text()[i];
    if (u == 0 || u > 0x7F) {
      double d = 0.0;
      if (!TavReadNumberString(text, &d)) return TavRaise(kTavDecBadText);
      return Store(d);
    }
    narrow += char(u);
  }
  const int stored = StoreText(narrow.c_str(), int32_t(narrow.size()), true);
  return stored > 0 ? 1 : stored < 0 ? 0 : TavRaise(kTavDecBadText);
}

template <class Self>
int CTavScaledNum<Self>::SetText(const char* text, int32_t size) {
  const int stored = StoreText(text, size, false);
  return stored > 0 ? 1 : stored < 0 ? 0 : TavRaise(kTavDecBadText);
}

template <class Self>
int CTavScaledNum<Self>::SetShort(int16_t value) {
  return Store(double(value));
}

template <class Self>
int CTavScaledNum<Self>::SetLong(int32_t value) {
  return Store(double(value));
}

template <class Self>
int CTavScaledNum<Self>::SetDouble(double value) {
  return Store(value);
}

template <class Self>
int CTavScaledNum<Self>::GetString(CTavUcStr* out) const {
  if (IsNull() || !out) return 0;
  char text[kStringBytes];
  GetText(text, kStringBytes);
  out->Assign(text);
  return 1;
}

template <class Self>
int CTavScaledNum<Self>::GetText(char* buffer, int32_t size) const {
  if (!buffer || size < 1) return 0;
  if (IsNull()) {
    buffer[0] = 0;
    return 0;
  }
  if (!mDigits.empty()) {
    // Fixed form without the trailing fraction zeros.
    size_t end = mDigits.size();
    if (mScale > 0) {
      while (mDigits[end - 1] == '0') --end;
      if (mDigits[end - 1] == '.') --end;
    }
    const size_t n = std::min(end, size_t(size - 1));
    std::memset(buffer, 0, size_t(size));
    std::memcpy(buffer, mDigits.data(), n);
    return 1;
  }
  const TavNumTextForm form = Self::kRanged ? TavNumTextForm::kNumeric : TavNumTextForm::kDecimal;
  int32_t precision = int32_t(mPrecision);
  // Below one, DECIMAL's form counts the leading zeros among the digits it
  // prints, so a value cut at scale s can show fraction digits past s: only
  // the double's neighbour digits (0.0000000000000728669999 for
  // 0.000000000000072867 at scale 18), a text that reads back one unit
  // lower. With the scale as precision the fraction stops at the scale,
  // rounded there; every text that kept within it stays as it was.
  if (!Self::kRanged && mScale > 0 && std::fabs(mValue) < 1.0) precision = std::min(precision, int32_t(mScale));
  return TavNumberText(mValue, form, precision, int32_t(mScale), buffer, size);
}

template <class Self>
int CTavScaledNum<Self>::GetShort(int16_t* out) const {
  if (IsNull()) return 0;
  if (!(std::fabs(mValue) <= 32767.0)) return TavRaise(kTavDecOutOfRange);
  if (out) *out = int16_t(mValue);
  return 1;
}

template <class Self>
int CTavScaledNum<Self>::GetLong(int32_t* out) const {
  if (IsNull()) return 0;
  if (!(std::fabs(mValue) <= 2147483647.0)) return TavRaise(kTavDecOutOfRange);
  if (out) *out = int32_t(mValue);
  return 1;
}

template <class Self>
int CTavScaledNum<Self>::GetDouble(double* out) const {
  if (IsNull()) return 0;
  if (out) *out = mValue;
  return 1;
}

template <class Self>
int CTavScaledNum<Self>::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  out->Assign(Self::kTypeName);
  if (mPrecision != kTavDecDefaultPrecision || mScale != 0) {
    out->Append("(");
    AppendNumber(out, mPrecision);
    if (mScale != 0) {
      out->Append(",");
      AppendNumber(out, mScale);
    }
    out->Append(")");
  }
  return 1;
}

template <class Self>
int CTavScaledNum<Self>::PrintLiteral(CTavUcStr* out) const {
  if (!out) return 0;
  if (IsNull()) {
    out->Assign("null");
    return 0;
  }
  if (!mDigits.empty()) {
    out->Assign(mDigits.c_str());
    return 1;
  }
  return TavExactLiteral(mValue, int32_t(mScale), out) ? 1 : GetString(out);
}

template <class Self>
int32_t CTavScaledNum<Self>::AsLong() const {
  if (IsNull()) return 0;
  if (!(std::fabs(mValue) <= 2147483647.0)) return TavRaise(kTavDecOutOfRange);
  return int32_t(mValue);
}

template <class Self>
double CTavScaledNum<Self>::AsDouble() const {
  return IsNull() ? 0.0 : mValue;
}

// --- Assignment and in-place arithmetic -------------------------------------------

template <class Self>
Self& CTavScaledNum<Self>::SetValue(const CTavNum& x) {
  if (&x == this) return static_cast<Self&>(*this);
  if (x.IsNull())
    SetNull();
  else
    Store(x.AsDouble());
  return static_cast<Self&>(*this);
}

template <class Self>
Self& CTavScaledNum<Self>::SetValue(int16_t x) {
  Store(double(x));
  return static_cast<Self&>(*this);
}

template <class Self>
Self& CTavScaledNum<Self>::SetValue(int32_t x) {
  Store(double(x));
  return static_cast<Self&>(*this);
}

template <class Self>
Self& CTavScaledNum<Self>::SetValue(double x) {
  Store(x);
  return static_cast<Self&>(*this);
}

namespace {

// A double as the decimal it stands for: the digits and exponent of its
// shortest round-trip form (0.1 is 1 x 10^-1, not the binary fraction next
// to it). Non-finite values have none.
struct DecimalForm {
  __int128 digits = 0;
  int exponent = 0;
};

bool ToDecimalForm(double d, DecimalForm* out) {
  if (!std::isfinite(d)) return false;
  char text[40];
  const auto written = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific);
  if (written.ec != std::errc()) return false;
  const char* p = text;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  __int128 digits = 0;
  int fraction = 0;
  bool point = false;
  for (; p < written.ptr && *p != 'e'; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    digits = digits * 10 + (*p - '0');
    if (point) ++fraction;
  }
  if (p == written.ptr) return false;
  int exponent = 0;
  const auto read = std::from_chars(p + 1 + (p[1] == '+'), written.ptr, exponent);
  if (read.ec != std::errc()) return false;
  out->digits = negative ? -digits : digits;
  out->exponent = exponent - fraction;
  return true;
}

// The double nearest to digits x 10^exponent (correctly rounded); false
// when it lies outside the doubles.
bool FromDecimalForm(const DecimalForm& f, double* out) {
  char text[64];
  char* end = text + sizeof text;
  char* p = end;
  unsigned __int128 magnitude = f.digits < 0 ? -static_cast<unsigned __int128>(f.digits) : f.digits;
  do {
    *--p = char('0' + int(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (f.digits < 0) *--p = '-';
  char whole[96];
  const size_t length = size_t(end - p);
  memcpy(whole, p, length);
  whole[length] = 'e';
  const auto exponentEnd = std::to_chars(whole + length + 1, whole + sizeof whole, f.exponent).ptr;
  return std::from_chars(whole, exponentEnd, *out).ec == std::errc();
}

// The exact decimal result of a op b, taking each operand as the decimal
// its double stands for; false when it has no exact form here (a quotient,
// or operands whose scales lie too far apart for 128 bits).
bool ExactDecimal(Op op, double a, double b, DecimalForm* out) {
  DecimalForm x, y;
  if (op == Op::kDivide || !ToDecimalForm(a, &x) || !ToDecimalForm(b, &y)) return false;
  if (op == Op::kMultiply) {
    // Each side has at most 17 digits: the product fits.
    out->digits = x.digits * y.digits;
    out->exponent = x.exponent + y.exponent;
    return true;
  }
  if (op == Op::kSubtract) y.digits = -y.digits;
  const int exponent = std::min(x.exponent, y.exponent);
  // 17 digits shifted by up to 20 places stay below 2^127.
  if (x.exponent - exponent > 20 || y.exponent - exponent > 20) return false;
  for (int i = exponent; i < x.exponent; ++i) x.digits *= 10;
  for (int i = exponent; i < y.exponent; ++i) y.digits *= 10;
  out->digits = x.digits + y.digits;
  out->exponent = exponent;
  return true;
}

// A result of double arithmetic rounded to 15 significant digits, the
// most a double holds for every decimal: 0.7 + 0.1 is 0.7999999999999999
// in binary, and cut at the scale it would store 0.7.
double ToFifteenDigits(double d) {
  if (!std::isfinite(d) || d == 0.0) return d;
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific, 14);
  double rounded = d;
  std::from_chars(text, written.ptr, rounded);
  return rounded;
}

// The value an in-place operator stores: the double nearest the exact
// decimal result of the operands as decimals (1234567890123456 + 1 stores
// 1234567890123457, -30.0 + 16.1 stores -13.9); a quotient the double
// computed exactly from whole numbers as it is; any other result at 15
// significant digits (1 / 3).
double InPlaceResult(Op op, double a, double b) {
  const double r = Apply(op, a, b);
  if (!std::isfinite(r)) return r;
  DecimalForm exact;
  double nearest = 0.0;
  if (ExactDecimal(op, a, b, &exact) && FromDecimalForm(exact, &nearest)) return nearest;
  if (op == Op::kDivide && std::trunc(a) == a && std::trunc(b) == b && std::fma(r, b, -a) == 0.0) return r;
  return ToFifteenDigits(r);
}

// The body of every in-place operator: a NULL object stays as it is; a NULL
// operand makes it NULL; a zero divisor raises 22012 and changes nothing.
// An integer divisor is zero exactly when its AsLong is, so one test on the
// double serves every class.
template <class Scaled, class Storer>
void InPlace(Scaled& self, Op op, bool nullOperand, double x, Storer store) {
  if (self.IsNull()) return;
  if (nullOperand) {
    self.SetNull();
    return;
  }
  if (op == Op::kDivide && x == 0.0) {
    TavRaise(kTavDecDivByZero);
    return;
  }
  store(InPlaceResult(op, self.AsDouble(), x));
}

}  // namespace

#define TAV_SCALED_INPLACE(Oper, Kind)                                                         \
  template <class Self>                                                                        \
  Self& CTavScaledNum<Self>::Oper(const CTavNum& x) {                                          \
    InPlace(*this, Kind, x.IsNull() != 0, x.AsDouble(), [this](double d) { Store(d); });      \
    return static_cast<Self&>(*this);                                                          \
  }                                                                                            \
  template <class Self>                                                                        \
  Self& CTavScaledNum<Self>::Oper(int16_t x) {                                                 \
    InPlace(*this, Kind, false, double(x), [this](double d) { Store(d); });                   \
    return static_cast<Self&>(*this);                                                          \
  }                                                                                            \
  template <class Self>                                                                        \
  Self& CTavScaledNum<Self>::Oper(int32_t x) {                                                 \
    InPlace(*this, Kind, false, double(x), [this](double d) { Store(d); });                   \
    return static_cast<Self&>(*this);                                                          \
  }                                                                                            \
  template <class Self>                                                                        \
  Self& CTavScaledNum<Self>::Oper(double x) {                                                  \
    InPlace(*this, Kind, false, x, [this](double d) { Store(d); });                           \
    return static_cast<Self&>(*this);                                                          \
  }

TAV_SCALED_INPLACE(operator+=, Op::kAdd)
TAV_SCALED_INPLACE(operator-=, Op::kSubtract)
TAV_SCALED_INPLACE(operator*=, Op::kMultiply)
TAV_SCALED_INPLACE(operator/=, Op::kDivide)

#undef TAV_SCALED_INPLACE

template <class Self>
Self& CTavScaledNum<Self>::Negate() {
  if (!IsNull()) {
    mValue = -mValue;
    if (!mDigits.empty()) mDigits = mDigits[0] == '-' ? mDigits.substr(1) : "-" + mDigits;
  }
  return static_cast<Self&>(*this);
}

template <class Self>
Self& CTavScaledNum<Self>::Increment() {
  if (!IsNull()) {
    mValue += 1.0;
    mDigits.clear();
  }
  return static_cast<Self&>(*this);
}

template <class Self>
Self& CTavScaledNum<Self>::Decrement() {
  if (!IsNull()) {
    mValue -= 1.0;
    mDigits.clear();
  }
  return static_cast<Self&>(*this);
}

// --- Binary arithmetic ----------------------------------------------------------------

#define TAV_SCALED_BINARY(Name, Kind)                                                          \
  template <class Self>                                                                        \
  CTavDouble CTavScaledNum<Self>::Name(const CTavExactNum& x) const {                          \
    return Binary(Kind, IsNull() || x.IsNull(), AsDouble(), x.AsDouble());                     \
  }                                                                                            \
  template <class Self>                                                                        \
  CTavDouble CTavScaledNum<Self>::Name(int16_t x) const {                                      \
    return Binary(Kind, IsNull() != 0, AsDouble(), double(x));                                 \
  }                                                                                            \
  template <class Self>                                                                        \
  CTavDouble CTavScaledNum<Self>::Name(int32_t x) const {                                      \
    return Binary(Kind, IsNull() != 0, AsDouble(), double(x));                                 \
  }                                                                                            \
  template <class Self>                                                                        \
  CTavDouble CTavScaledNum<Self>::Name(double x) const {                                       \
    return Binary(Kind, IsNull() != 0, AsDouble(), x);                                         \
  }                                                                                            \
  CTavDouble Name(const CTavExactNum& x, const CTavDecimal& y) {                               \
    return Binary(Kind, x.IsNull() || y.IsNull(), x.AsDouble(), y.AsDouble());                 \
  }                                                                                            \
  CTavDouble Name(int16_t x, const CTavDecimal& y) {                                           \
    return Binary(Kind, y.IsNull() != 0, double(x), y.AsDouble());                             \
  }                                                                                            \
  CTavDouble Name(int32_t x, const CTavDecimal& y) {                                           \
    return Binary(Kind, y.IsNull() != 0, double(x), y.AsDouble());                             \
  }                                                                                            \
  CTavDouble Name(double x, const CTavDecimal& y) { return Binary(Kind, y.IsNull() != 0, x, y.AsDouble()); } \
  CTavDouble Name(const CTavExactNum& x, const CTavNumeric& y) {                               \
    return Binary(Kind, x.IsNull() || y.IsNull(), x.AsDouble(), y.AsDouble());                 \
  }                                                                                            \
  CTavDouble Name(int16_t x, const CTavNumeric& y) {                                           \
    return Binary(Kind, y.IsNull() != 0, double(x), y.AsDouble());                             \
  }                                                                                            \
  CTavDouble Name(int32_t x, const CTavNumeric& y) {                                           \
    return Binary(Kind, y.IsNull() != 0, double(x), y.AsDouble());                             \
  }                                                                                            \
  CTavDouble Name(double x, const CTavNumeric& y) { return Binary(Kind, y.IsNull() != 0, x, y.AsDouble()); }

TAV_SCALED_BINARY(Add, Op::kAdd)
TAV_SCALED_BINARY(Subtract, Op::kSubtract)
TAV_SCALED_BINARY(Multiply, Op::kMultiply)
TAV_SCALED_BINARY(Divide, Op::kDivide)

#undef TAV_SCALED_BINARY

template class CTavScaledNum<CTavDecimal>;
template class CTavScaledNum<CTavNumeric>;

// --- The two classes --------------------------------------------------------------------

CTavDecimal::CTavDecimal() : CTavScaledNum(kTavDecDefaultPrecision, 0) {}
CTavDecimal::CTavDecimal(uint32_t p) : CTavScaledNum(p, 0) {}
CTavDecimal::CTavDecimal(uint32_t p, uint32_t s) : CTavScaledNum(p, s) {}
CTavDecimal::CTavDecimal(const CTavDecimal& other) : CTavScaledNum(other) {}
CTavDecimal::~CTavDecimal() = default;

CTavNumeric::CTavNumeric() : CTavScaledNum(kTavDecDefaultPrecision, 0) {}
CTavNumeric::CTavNumeric(uint32_t p) : CTavScaledNum(p, 0) {}
CTavNumeric::CTavNumeric(uint32_t p, uint32_t s) : CTavScaledNum(p, s) {}
CTavNumeric::CTavNumeric(const CTavNumeric& other) : CTavScaledNum(other) {}
CTavNumeric::~CTavNumeric() = default;
