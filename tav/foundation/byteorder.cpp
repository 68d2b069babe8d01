// Runtime foundation: byte-order converters and the exact conversion of a
// double into packed decimal digits.
//
// The digits come from std::to_chars in scientific form with a fixed
// precision, which rounds the exact binary value (ties to even) in the C
// locale. The kernel also needs the exact decimal magnitude j of |x| (|x| in
// [10^j, 10^(j+1))) and whether |x| lies above sqrt(10) x 10^j; both are read
// off the 18-digit rounding and settled by an exact integer comparison in the
// rare cases where that rounding cannot tell.
#include "tav/foundation/byteorder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "tav/foundation/codes.h"
#include "tav/foundation/conditions.h"

// ---------------------------------------------------------------------------
// Byte order
// ---------------------------------------------------------------------------

void TavReverseBytes(void* bytes, uint32_t n) {
  if (!bytes) return;
  uint8_t* p = static_cast<uint8_t*>(bytes);
  std::reverse(p, p + n);
}

void TavKeepBytes(void*, uint32_t) {}

uint32_t TavCopyReversed(void* destination, const void* source, uint32_t n) {
  if (!destination || !source) return 0;
  // Copy first, reverse after: right for every overlap.
  std::memmove(destination, source, n);
  TavReverseBytes(destination, n);
  return n;
}

uint32_t TavCopyBytes(void* destination, const void* source, uint32_t n) {
  if (!destination || !source) return 0;
  std::memmove(destination, source, n);
  return n;
}

namespace {

struct TavConverters {
  TavOrderInPlace inPlace;
  TavOrderCopy copy;
};

// Initialised on first use, once per process (a function-local static is
// thread-safe).
const TavConverters& Installed() {
  static const TavConverters converters = [] {
    uint16_t probe = 0x1234;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 0x12 ? TavConverters{TavReverseBytes, TavCopyReversed} : TavConverters{TavKeepBytes, TavCopyBytes};
  }();
  return converters;
}

}  // namespace

void TavProbeByteOrder() { (void)Installed(); }
TavOrderInPlace TavInstalledOrderInPlace() { return Installed().inPlace; }
TavOrderCopy TavInstalledOrderCopy() { return Installed().copy; }

int TavHostIsBigEndian() { return 0; }
uint16_t TavFileOrder16(uint16_t value) { return value; }
uint32_t TavFileOrder32(uint32_t value) { return value; }
float TavFileOrderFloat(float value) { return value; }
double TavFileOrderDouble(double value) { return value; }

// ---------------------------------------------------------------------------
// Packed decimal digits
// ---------------------------------------------------------------------------

namespace {

constexpr int kMaxDigits = 18;
constexpr uint64_t kTenTo17 = 100000000000000000ull;
// sqrt(10) = 3.16227766016837933199889...: its first 18 digits. An 18-digit
// rounding D of a mantissa m lies below this exactly when m < sqrt(10), above
// it exactly when m > sqrt(10); only D equal to it leaves the question open.
constexpr uint64_t kSqrtTen18 = 316227766016837933ull;

// A positive finite value rounded to `count` significant digits:
// value ~ d[0].d[1]...d[count-1] x 10^exponent.
struct TavDecimal {
  uint8_t digit[kMaxDigits];
  int count;
  int32_t exponent;

  uint64_t Integer() const {
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) v = v * 10 + digit[i];
    return v;
  }
};

// Rounds `magnitude` (positive, finite) to `count` (1 to 18) significant
// digits. std::to_chars with a precision rounds the exact binary value, ties
// to even, and writes "d.ddd...e+XX" (no point when count is 1).
TavDecimal RoundToDigits(double magnitude, int count) {
  char text[64];
  std::to_chars_result r = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, count - 1);
  TavDecimal d{};
  const char* p = text;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && d.count < kMaxDigits) d.digit[d.count++] = static_cast<uint8_t>(*p - '0');
  }
  bool negativeExponent = false;
  if (p < r.ptr) ++p;  // 'e'
  if (p < r.ptr && (*p == '-' || *p == '+')) negativeExponent = *p++ == '-';
  int32_t e = 0;
  for (; p < r.ptr; ++p) e = e * 10 + (*p - '0');
  d.exponent = negativeExponent ? -e : e;
  return d;
}

// An unsigned integer of up to 2048 bits, enough for the comparisons below:
// the widest, x^2 against 10^(2j+1), needs about 1610 bits at either end of
// the double range.
class CTavExactInt {
 public:
  explicit CTavExactInt(unsigned __int128 v) {
    for (uint32_t& limb : mLimb) limb = 0;
    for (mUsed = 0; v != 0; v >>= 32) mLimb[mUsed++] = static_cast<uint32_t>(v);
  }

  bool Overflowed() const { return mOverflow; }

  void ShiftLeft(uint32_t bits) {
    uint32_t whole = bits / 32, part = bits % 32;
    if (mUsed == 0) return;
    if (mUsed + whole + 1 > kLimbs) {
      mOverflow = true;
      return;
    }
    for (int i = mUsed - 1; i >= 0; --i) {
      mLimb[i + whole + 1] |= part ? mLimb[i] >> (32 - part) : 0;
      mLimb[i + whole] = mLimb[i] << part;
    }
    for (uint32_t i = 0; i < whole; ++i) mLimb[i] = 0;
    mUsed += whole + 1;
    Trim();
  }

  void MultiplyByPowerOfFive(uint32_t n) {
    constexpr uint32_t kFiveTo13 = 1220703125u;
    for (; n >= 13; n -= 13) Multiply(kFiveTo13);
    uint32_t rest = 1;
    for (; n > 0; --n) rest *= 5;
    Multiply(rest);
  }

  friend int Compare(const CTavExactInt& a, const CTavExactInt& b) {
    if (a.mUsed != b.mUsed) return a.mUsed < b.mUsed ? -1 : 1;
    for (int i = a.mUsed - 1; i >= 0; --i) {
      if (a.mLimb[i] != b.mLimb[i]) return a.mLimb[i] < b.mLimb[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  static constexpr int kLimbs = 64;

  void Multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < mUsed; ++i) {
      uint64_t t = static_cast<uint64_t>(mLimb[i]) * factor + carry;
      mLimb[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry == 0) return;
    if (mUsed == kLimbs) {
      mOverflow = true;
      return;
    }
    mLimb[mUsed++] = static_cast<uint32_t>(carry);
  }

  void Trim() {
    while (mUsed > 0 && mLimb[mUsed - 1] == 0) --mUsed;
  }

  uint32_t mLimb[kLimbs];
  int mUsed = 0;
  bool mOverflow = false;
};

// Sign of m x 2^twoExp - 10^tenExp, exact: -1, 0 or 1.
int CompareWithPowerOfTen(unsigned __int128 m, int32_t twoExp, int32_t tenExp) {
  // m 2^twoExp <=> 2^tenExp 5^tenExp, with every negative power moved over.
  CTavExactInt left(m), right(1);
  int32_t t = twoExp - tenExp;
  if (t >= 0) left.ShiftLeft(static_cast<uint32_t>(t));
  else right.ShiftLeft(static_cast<uint32_t>(-t));
  if (tenExp >= 0) right.MultiplyByPowerOfFive(static_cast<uint32_t>(tenExp));
  else left.MultiplyByPowerOfFive(static_cast<uint32_t>(-tenExp));
  if (left.Overflowed() || right.Overflowed()) {
    // Cannot happen for a double; fail loudly rather than guess.
    TavRaise(kTavErrInternal);
    return 0;
  }
  return Compare(left, right);
}

// |x| = mantissa x 2^twoExp exactly.
void Decompose(double magnitude, uint64_t* mantissa, int32_t* twoExp) {
  uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
  if (biased == 0) {
    *mantissa = fraction;
    *twoExp = -1074;
  } else {
    *mantissa = fraction | (uint64_t{1} << 52);
    *twoExp = biased - 1075;
  }
}

// Packs 18 digits, most significant first, two per byte with the high
// nibble first, into nine bytes starting at `out` (step +1 or -1).
void PackDigits(const uint8_t* digits, uint8_t* out, int step) {
  for (int i = 0; i < 9; ++i) out[i * step] = static_cast<uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]);
}

// The 18 decimal digits of v < 10^18, leading zeros included.
void IntegerDigits(uint64_t v, uint8_t* digits) {
  for (int i = kMaxDigits - 1; i >= 0; --i, v /= 10) digits[i] = static_cast<uint8_t>(v % 10);
}

}  // namespace

int TavDoubleToBcd(double x, int32_t* exponent, int32_t* negative, uint8_t* out) {
  if (exponent) *exponent = 0;
  if (negative) *negative = 0;
  if (out) std::memset(out, 0, kTavBcdBytes);
  if (!exponent || !negative || !out || !std::isfinite(x)) return TavRaise(kTavErrBadArguments);
  if (x == 0) return 1;

  // One correct rounding at 18 digits. (Scaling with 17 digits first and
  // again with 18 when the first digit came out 0 would round twice where
  // the 17-digit scaling carries to 10^17, e.g. for the double nearest
  // 1e-14, which is 9.99999999999999998819e-15.)
  TavDecimal d = RoundToDigits(std::fabs(x), kMaxDigits);
  *exponent = d.exponent + 1;
  *negative = x < 0 ? 1 : 0;
  out[0] = x < 0 ? 0x80 : 0x00;
  PackDigits(d.digit, out + 1, 1);
  return 1;
}

int TavDoubleToBcdKernel(int32_t digits, const double* x, int32_t* scale, uint8_t* bcd) {
  if ((digits != 17 && digits != 18) || !x || !scale || !bcd || !std::isfinite(*x)) {
    return TavRaise(kTavErrBadArguments);
  }
  if (*x == 0) {
    *scale = digits;
    return 1;
  }
  double magnitude = std::fabs(*x);
  uint64_t mantissa;
  int32_t twoExp;
  Decompose(magnitude, &mantissa, &twoExp);

  // j: |x| in [10^j, 10^(j+1)). The 18-digit rounding gives it unless that
  // rounding carried to the next power of ten, which shows as exactly
  // 1 followed by zeros.
  TavDecimal d18 = RoundToDigits(magnitude, kMaxDigits);
  uint64_t mantissa18 = d18.Integer();
  int32_t j = d18.exponent;
  bool carried = mantissa18 == kTenTo17 && CompareWithPowerOfTen(mantissa, twoExp, j) < 0;
  if (carried) --j;

  // k = log10|x| rounded: j, or j + 1 when |x| > sqrt(10) x 10^j, that is
  // x^2 > 10^(2j+1) (never equal: an odd power of ten is no square).
  int32_t k = j;
  if (carried || mantissa18 > kSqrtTen18) {
    k = j + 1;
  } else if (mantissa18 == kSqrtTen18) {
    unsigned __int128 square = static_cast<unsigned __int128>(mantissa) * mantissa;
    if (CompareWithPowerOfTen(square, 2 * twoExp, 2 * j + 1) > 0) k = j + 1;
  }

  // |x| x 10^s has p integer digits; the form holds at most 18.
  int32_t s = digits - k;
  int32_t p = j + s + 1;
  if (p > kMaxDigits) {
    s -= p - kMaxDigits;
    p = kMaxDigits;
  }
  TavDecimal dp = p == kMaxDigits ? d18 : RoundToDigits(magnitude, p);
  uint64_t value;
  if (dp.exponent > j) {
    // The rounding carried: 10^p, which at 18 digits is 10^17 one scale down.
    value = kTenTo17;
    for (int32_t i = p; i < kMaxDigits - 1; ++i) value /= 10;
    if (p == kMaxDigits) --s;
  } else {
    value = dp.Integer();
  }

  uint8_t packed[kMaxDigits];
  IntegerDigits(value, packed);
  PackDigits(packed, bcd + 8, -1);
  bcd[9] = *x < 0 ? 0x80 : 0x00;
  *scale = s;
  return 1;
}
