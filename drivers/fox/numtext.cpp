// FoxPro driver: the fixed-width decimal text of N fields and of STR. The
// form is chosen from the value's 17 significant digits and its decimal
// exponent, then the digits are placed right-aligned with half-up rounding.
#include "drivers/fox/numtext.h"

#include <climits>
#include <cmath>

#include "tav/values/numtext.h"

namespace {

// d1 .. d21 of |v| = 0.d1d2... x 10^e: the 17 rounded digits, then zeros.
struct Digits {
  char text[kTavDigitsBytes];
  int32_t exponent;
  int32_t negative;

  int32_t At(int64_t i) const {  // 1-based; 0 outside d1..d17
    return (i >= 1 && i <= kTavDigitsBytes - 1) ? text[i - 1] - '0' : 0;
  }
};

// Writes the rounded digits d1..dn right-aligned into the w bytes at `out`
// with a point `decimals` places from the right (none when !hasPoint), a
// leading "0" before a point with nothing left of it, and blanks in front.
// Never writes outside the w bytes.
void PlaceDigits(const Digits& d, int64_t n, char* out, int32_t w, bool hasPoint, int64_t decimals) {
  char rounded[kTavFoxMaxNumberWidth + 1] = {};
  const int32_t used = static_cast<int32_t>(n > 0 ? (n < w ? n : w) : 0);
  for (int32_t i = 1; i <= used; ++i) rounded[i] = static_cast<char>(d.At(i));
  bool carry = false;
  if (n >= 0 && d.At(n + 1) >= 5) {
    carry = true;
    for (int32_t i = used; i >= 1 && carry; --i) {
      if (rounded[i] == 9) {
        rounded[i] = 0;
      } else {
        ++rounded[i];
        carry = false;
      }
    }
  }
  const int64_t point = hasPoint ? static_cast<int64_t>(w) - 1 - decimals : INT64_MIN;
  int64_t pos = w - 1;
  bool wrote = false;
  auto put = [&](char c) {
    if (pos >= 0 && pos < w) out[pos] = c;
    --pos;
    wrote = true;
  };
  for (int32_t i = used; i >= 1; --i) {
    if (pos == point) put('.');
    put(static_cast<char>('0' + rounded[i]));
  }
  if (pos == point) {
    put('.');
    if (carry) {
      put('1');
    } else if (pos >= 0) {
      put('0');
    }
  } else {
    if (carry) put('1');
    // A point not yet reached is still written, after the zeros down to it
    // (a carry out of no digits leaves 0.09 at one place as 0.1, not 1).
    if (hasPoint && pos >= point) {
      while (pos > point && pos >= 0) put('0');
      put('.');
      if (pos >= 0) put('0');
    }
  }
  if (!wrote) put('0');
  for (int64_t i = 0; i <= pos && i < w; ++i) out[i] = ' ';
}

void FillStars(char* out, int32_t width) {
  for (int32_t i = 0; i < width; ++i) out[i] = '*';
}

}  // namespace

int TavFoxFormatNumber(double value, int32_t width, int32_t decimals, char* out) {
  if (!out || width < 1) return 0;
  if (width > kTavFoxMaxNumberWidth || !std::isfinite(value)) {
    FillStars(out, width);
    return 0;
  }
  Digits d{};
  TavDoubleToDigits(d.text, value, &d.exponent, &d.negative);
  const int64_t e = d.exponent;
  const int64_t dec = decimals;

  // The sign shows unless the value rounds to zero at `decimals` places.
  bool sign = d.negative != 0;
  if (sign && (-e > dec || (e + dec == 0 && d.At(1) < 5))) sign = false;
  char* field = sign ? out + 1 : out;
  const int32_t w = sign ? width - 1 : width;

  // Leading nines, plus one when the digit after them rounds them up: the
  // rounding of the first n digits carries into a new digit exactly when
  // k > n.
  int32_t k = 0;
  while (k < kTavDigitsBytes - 1 && d.At(k + 1) == 9) ++k;
  if (k > 0 && d.At(k + 1) >= 5) ++k;

  bool fits = false;
  bool hasPoint = false;
  int64_t n = 0;
  int64_t places = 0;
  if (dec == 0) {
    if (e < w || (e == w && k <= w)) {
      fits = true;
      n = e;
    }
  } else if (e < w - dec - 1) {
    fits = true;
    hasPoint = true;
    n = e + dec;
    places = dec;
  } else {
    const int64_t p = k >= w ? w - 2 : w - 1;
    if (p > e) {
      fits = true;
      hasPoint = true;
      n = p;
      places = p - e;
    } else if (p == e || p == e - 1) {
      fits = true;
      n = e;
    }
  }
  // More places than the w bytes hold after the point (only with decimals of
  // at least w, such as a negative value in N(5,4)) would put the point
  // before the field: keep as many places as fit, the point in the first
  // byte.
  if (fits && hasPoint && places > w - 1) {
    n -= places - (w - 1);
    places = w - 1;
  }

  if (fits && w >= 1) {
    if (sign) out[0] = ' ';
    PlaceDigits(d, n, field, w, hasPoint, places);
  } else {
    if (width < 7 || e > 98 || e < -99) {
      FillStars(out, width);
      return 0;
    }
    // " .dddE+nn": the first width - 6 digits, cut.
    out[0] = ' ';
    out[1] = '.';
    for (int32_t i = 0; i < width - 6; ++i) out[2 + i] = static_cast<char>('0' + d.At(i + 1));
    const int32_t magnitude = static_cast<int32_t>(e < 0 ? -e : e);
    out[width - 4] = 'E';
    out[width - 3] = e < 0 ? '-' : '+';
    out[width - 2] = static_cast<char>('0' + magnitude / 10);
    out[width - 1] = static_cast<char>('0' + magnitude % 10);
  }
  if (sign) {
    int32_t first = 0;
    while (first < width && out[first] == ' ') ++first;
    if (first > 0) out[first - 1] = '-';
  }
  return 1;
}
