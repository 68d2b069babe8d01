// KEL commands: the checked message formatter, host-text cutting and the
// index parser.
#include "kel/ui/text.h"

#include <cstring>
#include <string>

// Keeps the pointer, not a copy, so the characters must live until KelFormat has run. Arguments
// are matched to conversions in the order of these chained calls. A ninth one is dropped and the
// count stays 8, so a format with nine conversions comes out unformatted.
KelArgs& KelArgs::Text(const char* text) {
  if (mCount < 8) {
    mArgs[mCount].isText = true;
    mArgs[mCount].text = text;
    ++mCount;
  }
  return *this;
}

KelArgs& KelArgs::Number(long value) {
  if (mCount < 8) {
    mArgs[mCount].isText = false;
    mArgs[mCount].number = value;
    ++mCount;
  }
  return *this;
}

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Expects a character IsHex has accepted; anything else falls through to the last line and gives a
// meaningless number.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// One conversion of a format: flags, width, precision (-1 none), the
// conversion letter and whether it takes a text.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;
  char conv = 0;
};

// Reads the conversion after a '%' at format[*at]; false when it is not
// one KelFormat understands.
bool ReadSpec(const char* format, size_t* at, Spec* s) {
  // Works on a copy of the position and stores it back only on success. A '%' at the very end
  // meets the NUL here, which is no conversion letter, so the answer is false.
  size_t i = *at;
  for (;; ++i) {
    const char c = format[i];
    if (c == '-') s->left = true;
    else if (c == '+') s->plus = true;
    else if (c == ' ') s->space = true;
    else if (c == '#') s->alt = true;
    else if (c == '0') s->zero = true;
    else break;
  }
  int digits = 0;
  while (format[i] >= '0' && format[i] <= '9') {
    // Four digits at most keep the value at 9999 or less, so it cannot overflow and a message text
    // cannot ask for huge padding.
    if (++digits > 4) return false;
    s->width = s->width * 10 + (format[i++] - '0');
  }
  if (format[i] == '.') {
    ++i;
    // A '.' without digits means precision 0, which differs from -1, no precision at all.
    s->precision = 0;
    digits = 0;
    while (format[i] >= '0' && format[i] <= '9') {
      if (++digits > 4) return false;
      s->precision = s->precision * 10 + (format[i++] - '0');
    }
  }
  bool isLong = false;
  if (format[i] == 'l') {
    isLong = true;
    ++i;
  }
  const char c = format[i];
  if (c == 's' && !isLong) s->conv = 's';
  else if (c == 'c' && !isLong) s->conv = 'c';
  else if (c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X') s->conv = c;
  else return false;
  *at = i + 1;
  return true;
}

// Digits of an unsigned value in base 10 or 16.
std::string Digits(unsigned long v, int base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string d;
  // The loop body runs before the test, so that 0 gives "0" and not an empty text.
  do {
    d.insert(d.begin(), set[v % static_cast<unsigned long>(base)]);
    v /= static_cast<unsigned long>(base);
  } while (v);
  return d;
}

// The text of one conversion with its argument.
std::string Convert(const Spec& s, const KelArgs& args, int k) {
  std::string body, sign;
  bool numeric = false;
  if (s.conv == 's') {
    const char* t = args.TextAt(k);
    size_t n = std::strlen(t);
    // Precision counts bytes while the width below counts characters. An escape that does not fit
    // is left out whole: %.5s of ab\U+00E9 gives "ab".
    if (s.precision >= 0) n = KelHostCut(t, static_cast<size_t>(s.precision));
    body.assign(t, n);
  } else if (s.conv == 'c') {
    const long v = args.NumberAt(k);
    // Anything outside printable ASCII becomes '?'; a zero would otherwise end the text early when
    // it is copied out as a C string.
    body.assign(1, static_cast<char>(v >= 0x20 && v < 0x7F ? v : '?'));
  } else {
    numeric = true;
    const long v = args.NumberAt(k);
    if (s.conv == 'd' || s.conv == 'i') {
      // The magnitude is taken in unsigned arithmetic because negating the smallest long as a
      // signed value would overflow.
      const unsigned long mag = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
      body = Digits(mag, 10, false);
      sign = v < 0 ? "-" : s.plus ? "+" : s.space ? " " : "";
    } else if (s.conv == 'u') {
      // Unsigned and hexadecimal conversions use the low 32 bits, so -1 prints as 4294967295 or
      // ffffffff whatever the size of long.
      body = Digits(static_cast<unsigned long>(static_cast<uint32_t>(v)), 10, false);
    } else {
      body = Digits(static_cast<unsigned long>(static_cast<uint32_t>(v)), 16, s.conv == 'X');
      if (s.alt && v != 0) sign = s.conv == 'X' ? "0X" : "0x";
    }
    if (s.precision >= 0 && static_cast<int>(body.size()) < s.precision)
      body.insert(0, static_cast<size_t>(s.precision) - body.size(), '0');
    // As in printf, a zero with precision 0 prints no digits; a sign or padding still appears.
    if (s.precision == 0 && v == 0) body.clear();
  }
  // The width is measured in characters, so an escape counts one although it takes 7 bytes or
  // more: %5s of \U+00E9 gets 4 blanks.
  const size_t shown = KelHostChars(body.c_str()) + sign.size();
  std::string out;
  if (static_cast<size_t>(s.width) > shown) {
    const size_t pad = static_cast<size_t>(s.width) - shown;
    if (s.left) out = sign + body + std::string(pad, ' ');
    else if (s.zero && numeric && s.precision < 0) out = sign + std::string(pad, '0') + body;
    else out = std::string(pad, ' ') + sign + body;
  } else {
    out = sign + body;
  }
  return out;
}

void CopyOut(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  KelCopyCut(out, text, size - 1);
}

}  // namespace

// Builds the whole result in a string before touching `out`, so a mismatch found late leaves no
// half-formatted text behind, just the plain format.
int KelFormat(char* out, size_t size, const char* format, const KelArgs& args) {
  if (!format) {
    CopyOut(out, size, "");
    return 0;
  }
  std::string text;
  int used = 0;
  bool ok = true;
  for (size_t i = 0; format[i] && ok;) {
    if (format[i] != '%') {
      text += format[i++];
      continue;
    }
    if (format[i + 1] == '%') {
      text += '%';
      i += 2;
      continue;
    }
    size_t at = i + 1;
    Spec s;
    // The order of these tests matters: `used` is compared with the count before it indexes the
    // arguments. A text given to %d, or a number to %s, counts as a mismatch.
    if (!ReadSpec(format, &at, &s) || used >= args.Count() || args.IsText(used) != (s.conv == 's')) {
      ok = false;
      break;
    }
    text += Convert(s, args, used++);
    i = at;
  }
  // Arguments left over are a mismatch too: "%d rows" called with two numbers is shown as it
  // stands.
  if (!ok || used != args.Count()) {
    CopyOut(out, size, format);
    return 0;
  }
  CopyOut(out, size, text.c_str());
  return 1;
}

namespace {

// The value of the four-digit escape \\U+XXXX at `text`, or -1.
int FourDigitEscape(const char* text) {
  // Each test stops at the first mismatch, so a NUL ends the check and nothing behind the end of
  // the text is read. Four digits give at most 0xFFFF, which leaves -1 free for "no escape".
  if (text[0] != '\\' || text[1] != 'U' || text[2] != '+') return -1;
  int value = 0;
  for (int k = 3; k < 7; ++k) {
    if (!IsHex(text[k])) return -1;
    value = value * 16 + HexValue(text[k]);
  }
  return value;
}

}  // namespace

size_t KelEscapeLength(const char* text) {
  if (!text) return 0;
  const int first = FourDigitEscape(text);
  if (first < 0) return 0;
  bool eight = true;
  for (int k = 7; k < 11 && eight; ++k) eight = IsHex(text[k]);
  // Eight digits are taken as one escape only when the first four are below 0x80: \U+0001F600 is
  // 11 bytes, but \U+00E91234 is a 7-byte escape followed by the plain text 1234.
  if (eight && first < 0x80) return 11;
  // A character above the basic plane: the escapes of its two surrogates.
  if (first >= 0xD800 && first <= 0xDBFF) {
    // The first 7 bytes are known to be there, so the text can be read on from here. A high
    // surrogate without its low partner counts as a 7-byte escape of its own.
    const int second = FourDigitEscape(text + 7);
    if (second >= 0xDC00 && second <= 0xDFFF) return 14;
  }
  return 7;
}

size_t KelHostCut(const char* text, size_t max) {
  if (!text) return 0;
  size_t i = 0;
  while (text[i]) {
    size_t n = KelEscapeLength(text + i);
    if (n == 0) n = 1;
    // Stops before the first character that would pass the limit: ab\U+00E9c with max 8 keeps 2
    // bytes, since the escape would end at byte 9.
    if (i + n > max) break;
    i += n;
  }
  return i;
}

size_t KelCopyCut(char* out, const char* text, size_t max) {
  if (!out) return 0;
  const size_t n = text ? KelHostCut(text, max) : 0;
  // memmove allows `out` and `text` to overlap, so a text can be cut in place.
  if (n) std::memmove(out, text, n);
  out[n] = 0;
  return n;
}

size_t KelHostChars(const char* text) {
  size_t chars = 0;
  for (size_t i = 0; text && text[i]; ++chars) {
    const size_t n = KelEscapeLength(text + i);
    i += n ? n : 1;
  }
  return chars;
}

// Steps over the same units as KelHostChars, so for \U+00E9x character 1 starts at byte 7.
size_t KelHostOffset(const char* text, size_t n) {
  size_t i = 0;
  for (size_t c = 0; text && text[i] && c < n; ++c) {
    const size_t e = KelEscapeLength(text + i);
    i += e ? e : 1;
  }
  return i;
}

bool KelParseIndex(const char* text, int32_t* out) {
  if (!text || !out) return false;
  size_t i = 0;
  while (text[i] == ' ' || text[i] == '\t') ++i;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  int64_t v = 0;
  size_t digits = 0;
  while (text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i++] - '0');
    // Checked after every digit so that v cannot overflow however long the input is. 2147483648
    // itself must pass here, because with a '-' it is the smallest int32_t; without one the range
    // test below refuses it.
    if (v > 2147483648LL) return false;
    ++digits;
  }
  while (text[i] == ' ' || text[i] == '\t') ++i;
  if (digits == 0 || text[i] != 0) return false;
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *out = static_cast<int32_t>(v);
  return true;
}
