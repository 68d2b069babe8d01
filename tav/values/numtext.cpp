// Number text: digit strings from doubles, the four formatters (one form
// table each, one rounding and one writer shared), and blank trimming.
#include "tav/values/numtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "tav/foundation/byteorder.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wchar.h"

namespace {

constexpr int32_t kDigits = kTavDigitsBytes - 1;  // d1..d17
constexpr int32_t kMinExponent = -998;            // e - 1 keeps three digits
constexpr int32_t kMaxExponent = 999;             // after a carry, e - 1 = 999
// Room for the fixed text of any double in its shortest digits: a sign and
// 309 integer digits (DBL_MAX), or "-0." and 324 places (the least
// subnormal).
constexpr int32_t kShortestFixedBytes = 400;

bool ValidDigits(const char* digits) {
  for (int32_t i = 0; i < kDigits; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
  }
  return digits[kDigits] == 0;
}

bool ValidExponent(int32_t e) {
  return e == kTavExponentNonFinite || (e >= kMinExponent && e <= kMaxExponent);
}

bool ValidPrecision(int32_t p, int32_t s) {
  return p >= 0 && p <= kTavNumTextMaxPrecision && s >= 0 && s <= p;
}

// 1 followed by 16 zeros: the string after a carry out of d1.
void SetPowerOfTen(char* digits) {
  digits[0] = '1';
  std::memset(digits + 1, '0', kDigits - 1);
}

// Cascade rounding at position r (1-16): the carry walks from d17 to
// d(r+1), each digit plus the incoming carry carrying when it reaches 5,
// then goes into dr and on to the left. Digits right of r are left as they
// are (no form prints them). A carry out of d1 makes 10^16 and e + 1.
void CascadeRound(char* digits, int32_t* e, int32_t r) {
  int32_t carry = 0;
  for (int32_t i = kDigits; i > r; --i) carry = (digits[i - 1] - '0' + carry) >= 5 ? 1 : 0;
  for (int32_t i = r; i >= 1 && carry; --i) {
    if (digits[i - 1] == '9') {
      digits[i - 1] = '0';
    } else {
      ++digits[i - 1];
      carry = 0;
    }
  }
  if (carry) {
    SetPowerOfTen(digits);
    ++*e;
  }
}

// Digit n of the string (1-based); positions outside d1..d17 are zeros.
char DigitAt(const char* digits, int32_t n) { return n >= 1 && n <= kDigits ? digits[n - 1] : '0'; }

// Builds a text body and tells whether any printed digit is not zero, so
// the sign goes only before a text that is not zero.
class TextWriter {
 public:
  void Put(char c) {
    if (c >= '1' && c <= '9') mNonZero = true;
    mText[mLength++] = c;
  }
  // Drops trailing '0' back to (not including) position `keep`.
  void TrimZeros(int32_t keep) {
    while (mLength > keep && mText[mLength - 1] == '0') --mLength;
  }
  int32_t Length() const { return mLength; }
  void Unput() { --mLength; }
  // A character that is no digit of the number (the exponent's).
  void PutMark(char c) { mText[mLength++] = c; }

  int Finish(char* out, int32_t negative) const {
    int32_t n = 0;
    if (negative && mNonZero) out[n++] = '-';
    std::memcpy(out + n, mText, mLength);
    out[n + mLength] = 0;
    return 1;
  }

 private:
  // The longest body of the accepted parameters is 35 bytes ("0." and 33
  // fraction places of DECIMAL before trimming); the room is kept generous.
  char mText[kTavNumTextBytes] = {};
  int32_t mLength = 0;
  bool mNonZero = false;
};

// Fixed form: the integer digits d1..de (or "0"), then f fraction places,
// place i holding d(e+i); trailing fraction zeros and a bare point dropped.
int WriteFixed(const char* digits, char* out, int32_t negative, int32_t e, int32_t f) {
  TextWriter w;
  if (e >= 1) {
    for (int32_t i = 1; i <= e; ++i) w.Put(DigitAt(digits, i));
  } else {
    w.Put('0');
  }
  int32_t point = w.Length();
  w.Put('.');
  for (int32_t i = 1; i <= f; ++i) w.Put(e + i <= 0 ? '0' : DigitAt(digits, e + i));
  w.TrimZeros(point + 1);
  if (w.Length() == point + 1) w.Unput();
  return w.Finish(out, negative);
}

// Exponential form: d1, a point that always stays, d2..d(k+1) without
// trailing zeros, "E", the sign of e - 1 and its three digits.
int WriteExponential(const char* digits, char* out, int32_t negative, int32_t e, int32_t k) {
  TextWriter w;
  w.Put(digits[0]);
  w.Put('.');
  int32_t point = w.Length();
  for (int32_t i = 2; i <= k + 1; ++i) w.Put(DigitAt(digits, i));
  w.TrimZeros(point);
  w.PutMark('E');
  int32_t x = e - 1;
  w.PutMark(x >= 0 ? '+' : '-');
  int32_t magnitude = x >= 0 ? x : -x;  // at most 999 for the accepted exponents
  w.PutMark(static_cast<char>('0' + magnitude / 100));
  w.PutMark(static_cast<char>('0' + magnitude / 10 % 10));
  w.PutMark(static_cast<char>('0' + magnitude % 10));
  return w.Finish(out, negative);
}

// An infinity ("1" and zeros) or a NaN (all zeros) of TavDoubleToDigits.
int WriteNonFinite(const char* digits, char* out, int32_t negative) {
  bool restZero = std::all_of(digits + 1, digits + kDigits, [](char c) { return c == '0'; });
  if (!restZero || (digits[0] != '0' && digits[0] != '1')) return 0;
  const char* text = digits[0] == '1' ? (negative ? "-1E+999" : "1E+999") : "NaN";
  std::memcpy(out, text, std::strlen(text) + 1);
  return 1;
}

// The shape a formatter's table gives one digit string.
struct Layout {
  bool exponential;
  int32_t r;       // rounding position, 1-16
  int32_t digits;  // k (exponential) or f (fixed)
};

template <class Choose>
int Format(char* digits, char* out, int32_t negative, int32_t e, Choose&& choose) {
  if (!digits || !out || !ValidDigits(digits) || !ValidExponent(e)) return 0;
  if (e == kTavExponentNonFinite) return WriteNonFinite(digits, out, negative);
  Layout layout = choose(e);
  CascadeRound(digits, &e, layout.r);
  return layout.exponential ? WriteExponential(digits, out, negative, e, layout.digits)
                            : WriteFixed(digits, out, negative, e, layout.digits);
}

}  // namespace

void TavDoubleToDigits(char* digits, double value, int32_t* exponent, int32_t* negative) {
  if (!digits || !exponent || !negative) return;
  digits[kDigits] = 0;
  if (!std::isfinite(value)) {
    // No decimal digits exist; the sentinel exponent tells the formatters.
    if (std::isnan(value)) {
      std::memset(digits, '0', kDigits);
      *negative = 0;
    } else {
      SetPowerOfTen(digits);
      *negative = value < 0 ? 1 : 0;
    }
    *exponent = kTavExponentNonFinite;
    return;
  }
  uint8_t bcd[kTavBcdBytes] = {};
  int32_t e = 0;
  int32_t neg = 0;
  TavDoubleToBcd(value, &e, &neg, bcd);  // finite: never raises
  char d18 = '0';
  for (int32_t i = 0; i < 18; ++i) {
    uint8_t pair = bcd[1 + i / 2];
    char c = static_cast<char>('0' + (i % 2 == 0 ? pair >> 4 : pair & 0x0F));
    if (i < kDigits) {
      digits[i] = c;
    } else {
      d18 = c;
    }
  }
  if (d18 >= '5') {
    int32_t i = kDigits - 1;
    for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      SetPowerOfTen(digits);
      ++e;
    }
  }
  *exponent = e;
  *negative = neg;
}

int TavFormatDigitsDouble(char* digits, char* out, int32_t negative, int32_t e) {
  return Format(digits, out, negative, e, [](int32_t e) {
    if (e > 16 || e < 0) return Layout{true, 16, 15};
    return Layout{false, 16, e >= 1 ? 16 - e : 16};
  });
}

int TavFormatDigitsFloat(char* digits, char* out, int32_t negative, int32_t e, int32_t p) {
  if (!ValidPrecision(p, 0)) return 0;
  return Format(digits, out, negative, e, [p](int32_t e) {
    if (e > p || e > 16 || e < -p) return Layout{true, std::min(p, 15) + 1, std::min(std::max(p - 1, 0), 15)};
    if (e <= 0) return Layout{false, std::min(p + e, 15) + 1, std::min(p, 15 - e)};
    int32_t f = std::max(std::min(15 - e, p - 1), 0);
    return Layout{false, std::min(e + f, 15) + 1, f};
  });
}

int TavFormatDigits(char* digits, char* out, int32_t negative, int32_t e, int32_t p, int32_t s) {
  if (!ValidPrecision(p, s)) return 0;
  return Format(digits, out, negative, e, [p, s](int32_t e) {
    if (e > p - s || e > 16 || e < -s) {
      return Layout{true, std::min(p, 15) + 1, std::min(std::max(p - 1, 0), 15)};
    }
    return Layout{false, std::min(std::max(s + e, 0), 15) + 1, std::max(std::min(s, 15 - e), 0)};
  });
}

int TavFormatDigitsDecimal(char* digits, char* out, int32_t negative, int32_t e, int32_t p, int32_t s) {
  if (!ValidPrecision(p, s)) return 0;
  // The sign takes one place of the precision.
  int32_t places = negative ? p : p + 1;
  return Format(digits, out, negative, e, [p, s, places](int32_t e) {
    if (e > places || e > 16 || e < -places) {
      return Layout{true, std::min(s + p, 15) + 1, std::min(std::max(s + p - 1, 0), 15)};
    }
    if (e <= 0) {
      int32_t m = std::max(std::min({p + e, 15, s}), 0);
      return Layout{false, m + 1, m - e};
    }
    return Layout{false, std::min(s + e, 15) + 1, std::max(std::min({15 - e, places - 1, s}), 0)};
  });
}

char* TavTrimChar(char* text, char c) {
  if (!text || c == 0) return text;
  char* first = text;
  while (*first == c) ++first;
  if (*first == 0) return first;
  char* last = first + std::strlen(first) - 1;
  while (last > first && *last == c) *last-- = 0;
  return first;
}

int TavNumberText(double value, TavNumTextForm form, int32_t p, int32_t s, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  char digits[kTavDigitsBytes];
  int32_t e = 0;
  int32_t negative = 0;
  TavDoubleToDigits(digits, value, &e, &negative);
  char text[kTavNumTextBytes];
  int ok = 0;
  switch (form) {
    case TavNumTextForm::kDouble: ok = TavFormatDigitsDouble(digits, text, negative, e); break;
    case TavNumTextForm::kFloat: ok = TavFormatDigitsFloat(digits, text, negative, e, p); break;
    case TavNumTextForm::kNumeric: ok = TavFormatDigits(digits, text, negative, e, p, s); break;
    case TavNumTextForm::kDecimal: ok = TavFormatDigitsDecimal(digits, text, negative, e, p, s); break;
  }
  std::memset(buffer, 0, static_cast<size_t>(size));
  if (!ok) return 0;
  const char* trimmed = TavTrimChar(text, ' ');
  size_t n = std::min(std::strlen(trimmed), static_cast<size_t>(size - 1));
  std::memcpy(buffer, trimmed, n);
  return 1;
}

int TavExactLiteral(double value, int32_t scale, CTavUcStr* out) {
  if (!out || !std::isfinite(value) || scale < 0 || scale > kTavNumTextMaxPrecision) return 0;
  char shortest[kShortestFixedBytes];
  const auto end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::fixed).ptr;
  const char* digits = shortest;
  std::string text;
  if (*digits == '-') ++digits;
  const char* point = std::find(digits, static_cast<const char*>(end), '.');
  text.assign(digits, point);
  if (scale > 0) {
    const char* fraction = point < end ? point + 1 : end;
    // A scaled value holds no digits past its scale; any the double
    // carries beyond them are cut, as the store cuts them.
    const size_t kept = std::min(static_cast<size_t>(end - fraction), static_cast<size_t>(scale));
    text += '.';
    text.append(fraction, kept);
    text.append(static_cast<size_t>(scale) - kept, '0');
  }
  const bool zero = text.find_first_not_of("0.") == std::string::npos;
  if (value < 0 && !zero) text.insert(text.begin(), '-');
  out->Assign(text.c_str());
  return 1;
}

int TavApproxLiteral(double value, CTavUcStr* out) {
  if (!out || !std::isfinite(value)) return 0;
  // The shortest scientific form is at most "-d.ddddddddddddddddde-308".
  char shortest[40];
  const auto end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
  const char* e = std::find(static_cast<const char*>(shortest), static_cast<const char*>(end), 'e');
  std::string text(static_cast<const char*>(shortest), e);
  if (text.find('.') == std::string::npos) text += ".0";
  text += 'E';
  const char* exponent = e + 1;
  if (exponent < end && (*exponent == '+' || *exponent == '-')) {
    if (*exponent == '-') text += '-';
    ++exponent;
  }
  while (exponent + 1 < end && *exponent == '0') ++exponent;
  text.append(exponent, static_cast<const char*>(end));
  out->Assign(text.c_str());
  return 1;
}

int TavReadNumberText(const char* text, int32_t size, double* out) {
  if (!text || !out) return 0;
  const size_t limit = uint32_t(size) < uint32_t(INT32_MAX) ? uint32_t(size) : uint32_t(INT32_MAX);
  const int32_t length = int32_t(strnlen(text, limit));
  if (length == 0) return 0;
  int32_t used = 0;
  const double d = TavParseDouble(text, length, &used);
  for (int32_t i = used; i < length; ++i)
    if (text[i] != ' ') return 0;
  *out = d;
  return 1;
}

int TavReadNumberString(const CTavUcStr& text, double* out) {
  if (!out) return 0;
  int32_t used = 0;
  const double d = text.ToDouble(&used);
  const char16_t* units = text.Text();
  for (int32_t i = used; i < text.Length(); ++i)
    if (!TavIsWSpace(units[i])) return 0;
  *out = d;
  return 1;
}

