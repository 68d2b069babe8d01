// Runtime foundation: the strict number parsers. std::from_chars rounds the
// double; the grammar, white space, sign and range are decided here.
#include "tav/foundation/numparse.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

template <class Unit>
uint32_t UnitAt(const Unit* text, int64_t i) {
  return static_cast<std::make_unsigned_t<Unit>>(text[i]);
}

bool IsCSpace(uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDecimal(uint32_t c) { return c >= '0' && c <= '9'; }

int DigitValue(uint32_t c) {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'a' && c <= 'z') return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return int(c - 'A' + 10);
  return 99;
}

// Reads a unit only below the limit and before the terminator: 0 otherwise.
template <class Unit>
struct Cursor {
  const Unit* text;
  int64_t limit;
  int64_t pos = 0;
  uint32_t Peek(int64_t ahead = 0) const {
    int64_t i = pos + ahead;
    if (i >= limit) return 0;
    for (int64_t k = pos; k < i; ++k)
      if (UnitAt(text, k) == 0) return 0;
    return UnitAt(text, i);
  }
};

// Skips leading white space and one optional sign; true for '-'.
// Reads the units directly: a zero unit is neither space nor sign, so the
// terminator stops it as Peek would (a stored N field has up to 19 leading
// blanks, and every scan parses one per field and row).
template <class Unit>
bool SkipSpaceAndSign(Cursor<Unit>& c) {
  int64_t i = c.pos;
  while (i < c.limit && IsCSpace(UnitAt(c.text, i))) ++i;
  c.pos = i;
  const uint32_t u = i < c.limit ? UnitAt(c.text, i) : 0;
  if (u != '+' && u != '-') return false;
  c.pos = i + 1;
  return u == '-';
}

template <class Unit>
int32_t ParseInt(const Unit* text, int32_t length, int32_t base, int32_t* consumed) {
  if (consumed) *consumed = 0;
  if (!text || base < 2 || base > 36) return 0;
  Cursor<Unit> c{text, length < 0 ? INT64_MAX : length};
  const bool negative = SkipSpaceAndSign(c);
  // Magnitude limit: 2^31 for a negative value, 2^31 - 1 otherwise.
  const int64_t limit = negative ? int64_t(1) << 31 : INT32_MAX;
  int64_t value = 0;
  bool any = false;
  for (int d; (d = DigitValue(c.Peek())) < base; ++c.pos) {
    any = true;
    value = value * base + d;
    if (value > limit) value = limit;  // saturate; keeps consuming digits
  }
  if (!any) return 0;
  if (consumed) *consumed = int32_t(c.pos > INT32_MAX ? INT32_MAX : c.pos);
  return int32_t(negative ? -value : value);
}

// Significant digits handed to from_chars; any further non-zero digit is
// kept as one sticky digit so that rounding stays exact.
constexpr int kMaxDigits = 800;

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The usual number (a stored NUMERIC field, a literal): at most 15
// significant digits, at most 22 after the point and no exponent. Its digits
// and its power of ten are both exact doubles, so one division rounds it
// correctly, as from_chars would. False for any other text, which the full
// parse takes from `c` again.
template <class Unit>
bool ParseShortDecimal(const Cursor<Unit>& c, bool negative, double* value, int64_t* end) {
  int64_t i = c.pos;
  const int64_t limit = c.limit;
  auto unit = [&](int64_t k) -> uint32_t { return k < limit ? UnitAt(c.text, k) : 0; };
  uint64_t digits = 0;
  int significant = 0, fraction = 0;
  // The whole part: leading zeros count for nothing, every digit after the
  // first other one is significant.
  const int64_t first = i;
  while (i < limit && UnitAt(c.text, i) == '0') ++i;
  const int64_t nonZero = i;
  for (uint32_t u; i < limit && IsDecimal(u = UnitAt(c.text, i)); ++i) digits = digits * 10 + (u - '0');
  if (i - nonZero > 15) return false;
  significant = int(i - nonZero);
  bool any = i > first;
  if (unit(i) == '.') {
    ++i;
    for (uint32_t u; IsDecimal(u = unit(i)); ++i) {
      any = true;
      if (++fraction > 22) return false;
      if ((digits != 0 || u != '0') && ++significant > 15) return false;
      digits = digits * 10 + (u - '0');
    }
  }
  const uint32_t after = unit(i);
  if (!any || after == 'e' || after == 'E') return false;
  // A whole number needs no division (the slowest step here).
  const double magnitude = fraction == 0 ? double(digits) : double(digits) / kExactPowers[fraction];
  *value = negative ? -magnitude : magnitude;
  *end = i;
  return true;
}

template <class Unit>
double ParseDouble(const Unit* text, int32_t length, int32_t* consumed) {
  if (consumed) *consumed = 0;
  if (!text) return 0.0;
  Cursor<Unit> c{text, length < 0 ? INT64_MAX : length};
  const bool negative = SkipSpaceAndSign(c);
  double quick = 0.0;
  int64_t end = 0;
  if (ParseShortDecimal(c, negative, &quick, &end)) {
    if (consumed) *consumed = int32_t(end > INT32_MAX ? INT32_MAX : end);
    return quick;
  }
  char digits[kMaxDigits + 2];
  int kept = 0;
  bool sticky = false, any = false, seenNonZero = false;
  int64_t scale = 0;  // value = digits * 10^(scale + exponent)
  for (uint32_t u; IsDecimal(u = c.Peek()); ++c.pos) {
    any = true;
    if (u != '0') seenNonZero = true;
    if (!seenNonZero) continue;
    if (kept < kMaxDigits) {
      digits[kept++] = char(u);
    } else {
      ++scale;
      sticky |= u != '0';
    }
  }
  if (c.Peek() == '.') {
    ++c.pos;
    for (uint32_t u; IsDecimal(u = c.Peek()); ++c.pos) {
      any = true;
      if (u != '0') seenNonZero = true;
      if (!seenNonZero) {
        --scale;
        continue;
      }
      if (kept < kMaxDigits) {
        digits[kept++] = char(u);
        --scale;
      } else {
        sticky |= u != '0';
      }
    }
  }
  if (!any) return 0.0;
  int64_t exponent = 0;
  if (c.Peek() == 'e' || c.Peek() == 'E') {
    int64_t ahead = 1;
    bool expNegative = false;
    if (c.Peek(1) == '+' || c.Peek(1) == '-') {
      expNegative = c.Peek(1) == '-';
      ahead = 2;
    }
    if (IsDecimal(c.Peek(ahead))) {
      c.pos += ahead;
      for (uint32_t u; IsDecimal(u = c.Peek()); ++c.pos)
        if (exponent < 1000000000) exponent = exponent * 10 + (u - '0');
      if (expNegative) exponent = -exponent;
    }
  }
  if (consumed) *consumed = int32_t(c.pos > INT32_MAX ? INT32_MAX : c.pos);
  double zero = negative ? -0.0 : 0.0;
  if (kept == 0) return zero;
  if (sticky) {
    digits[kept++] = '1';
    --scale;
  }
  int64_t power = scale + exponent;
  // Decimal magnitude of the leading digit; far outside the double range the
  // answer is known without rounding.
  int64_t magnitude = power + kept;
  if (magnitude > 400) return negative ? -HUGE_VAL : HUGE_VAL;
  if (magnitude < -400) return zero;
  char buffer[kMaxDigits + 2 + 16];
  std::memcpy(buffer, digits, size_t(kept));
  int n = kept;
  buffer[n++] = 'e';
  auto tail = std::to_chars(buffer + n, buffer + sizeof buffer, power);
  double value = 0.0;
  auto result = std::from_chars(buffer, tail.ptr, value, std::chars_format::scientific);
  if (result.ec == std::errc::result_out_of_range) value = magnitude > 0 ? HUGE_VAL : 0.0;
  return negative ? -value : value;
}

}  // namespace

int32_t TavParseInt32(const char16_t* text, int32_t length, int32_t base, int32_t* consumed) {
  return ParseInt(text, length, base, consumed);
}

int32_t TavParseInt32(const char* text, int32_t length, int32_t base, int32_t* consumed) {
  return ParseInt(text, length, base, consumed);
}

double TavParseDouble(const char16_t* text, int32_t length, int32_t* consumed) {
  return ParseDouble(text, length, consumed);
}

double TavParseDouble(const char* text, int32_t length, int32_t* consumed) {
  return ParseDouble(text, length, consumed);
}
