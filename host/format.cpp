// The host's formatted print: its own formatter, independent of the C
// library's locale. Only the conversions it knows read an argument; %n and
// every other conversion are printed as written, so a format from outside
// can never make it write memory or read arguments that were not passed.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "host/core.h"

namespace {

// One parsed conversion: QdFormat fills it, Integer and Floating turn the value into a sign or
// prefix plus digits, and Emit pads that to the width. A negative precision means none was given;
// a width of zero or less means no padding.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1;
  int precision = -1;
  bool isLong = false;
};

// Pads `body` (with its sign or prefix `lead`) to the width.
void Emit(std::string& out, const Spec& sp, const std::string& lead, const std::string& body, bool numeric) {
  size_t len = lead.size() + body.size();
  size_t width = sp.width > 0 ? static_cast<size_t>(sp.width) : 0;
  // Also keeps the unsigned width - len below from wrapping when the text is longer than the
  // width.
  if (len >= width) {
    out += lead;
    out += body;
  } else if (sp.left) {
    out += lead;
    out += body;
    out.append(width - len, ' ');
  } else if (sp.zero && numeric) {
    // The zeros go between sign and digits: %05d of -42 gives -0042. The left flag is tested
    // first, so it overrides the zero flag.
    out += lead;
    out.append(width - len, '0');
    out += body;
  } else {
    out.append(width - len, ' ');
    out += lead;
    out += body;
  }
}

std::string Digits(unsigned long long v, int base, bool upper) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  std::string s(buf, r.ptr);
  if (upper)
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Takes the magnitude apart from the sign, so one path serves signed and unsigned values; plus and
// space act only when isSigned is set.
void Integer(std::string& out, Spec sp, bool negative, unsigned long long mag, int base, bool upper, bool isSigned) {
  std::string body = Digits(mag, base, upper);
  if (sp.precision >= 0) {
    // A precision sets the least number of digits and turns zero padding off: %08.3d of 5 gives
    // five blanks and 005.
    sp.zero = false;
    if (sp.precision == 0 && mag == 0) body.clear();
    if (body.size() < static_cast<size_t>(sp.precision)) body.insert(0, static_cast<size_t>(sp.precision) - body.size(), '0');
  }
  std::string lead;
  if (negative)
    lead = "-";
  else if (isSigned && sp.plus)
    lead = "+";
  else if (isSigned && sp.space)
    lead = " ";
  // The prefix belongs to lead, so zero padding follows it: %#06x of 255 gives 0x00ff. Zero gets
  // no prefix.
  if (sp.alt && base == 16 && mag != 0) lead += upper ? "0X" : "0x";
  Emit(out, sp, lead, body, true);
}

void Floating(std::string& out, const Spec& sp, double v, char conv) {
  std::string lead;
  // signbit also catches negative zero, which a test for v < 0 would miss; a NaN's sign is
  // dropped.
  if (std::signbit(v) && !std::isnan(v))
    lead = "-";
  else if (sp.plus)
    lead = "+";
  else if (sp.space)
    lead = " ";
  double a = std::fabs(v);
  if (std::isnan(a) || std::isinf(a)) {
    // Passed as not numeric, so the zero flag pads with blanks instead of zeros.
    Emit(out, sp, lead, std::isnan(a) ? "nan" : "inf", false);
    return;
  }
  int prec = sp.precision < 0 ? 6 : sp.precision;
  if (conv == 'g' && prec == 0) prec = 1;
  std::chars_format fmt = conv == 'f' ? std::chars_format::fixed
                          : conv == 'e' ? std::chars_format::scientific
                                        : std::chars_format::general;
  // 1e308 in fixed form with a large precision needs a few hundred bytes.
  char buf[700];
  // Keeps the longest result inside buf: 309 digits before the point, the point and 300 after it
  // make 610 characters.
  if (prec > 300) prec = 300;
  auto r = std::to_chars(buf, buf + sizeof buf, a, fmt, prec);
  std::string body(buf, r.ptr);
  if (sp.alt && conv != 'g' && body.find('.') == std::string::npos) {
    size_t e = body.find('e');
    body.insert(e == std::string::npos ? body.size() : e, ".");
  }
  Emit(out, sp, lead, body, true);
}

}  // namespace

// Consumes args as it goes, so the caller must not read from it again afterwards. A null format
// gives an empty string.
std::string QdFormat(const char* format, va_list args) {
  std::string out;
  if (!format) return out;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* start = p++;
    Spec sp;
    for (;; ++p) {
      if (*p == '-') sp.left = true;
      else if (*p == '+') sp.plus = true;
      else if (*p == ' ') sp.space = true;
      else if (*p == '#') sp.alt = true;
      else if (*p == '0') sp.zero = true;
      else break;
    }
    // The whole conversion is read before any argument: only a known one
    // takes its width, precision and value from the arguments.
    bool widthStar = false, precStar = false;
    if (*p == '*') {
      widthStar = true;
      ++p;
    } else {
      // Digits past the limit are still skipped but no longer added, so the width peaks at 1000009
      // and cannot overflow an int.
      for (sp.width = 0; *p >= '0' && *p <= '9'; ++p) sp.width = sp.width > 100000 ? sp.width : sp.width * 10 + (*p - '0');
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precStar = true;
        ++p;
      } else {
        // A point without digits means precision 0, as in %.f.
        for (sp.precision = 0; *p >= '0' && *p <= '9'; ++p)
          sp.precision = sp.precision > 100000 ? sp.precision : sp.precision * 10 + (*p - '0');
      }
    }
    if (*p == 'l') {
      sp.isLong = true;
      ++p;
    }
    // With l, the conversions c, s and % are not known, so %ls prints as written.
    const char* known = sp.isLong ? "diuxXfeg" : "diuxXcsfeg%";
    // strchr also finds the terminating NUL, hence the separate test for the end of the format.
    if (*p != '\0' && std::strchr(known, *p)) {
      if (widthStar) {
        sp.width = va_arg(args, int);
        if (sp.width < 0) {
          sp.left = true;
          // A negative width from the arguments means left-aligned: -8 becomes width 8. INT32_MIN
          // has no positive counterpart, so it becomes 0.
          sp.width = sp.width == INT32_MIN ? 0 : -sp.width;
        }
      }
      if (precStar) sp.precision = va_arg(args, int);
    }
    if (sp.width > 4096) sp.width = 4096;
    char conv = *p;
    if (conv == '\0') {  // a format ending inside a conversion
      // p stands on the NUL, so a format ending in a lone % prints that %.
      out.append(start, p);
      break;
    }
    if (!std::strchr(known, conv)) {  // %n and unknown conversions: as written
      // Copies everything from the % through the conversion letter. No argument was taken, even
      // for a star, so the next known conversion still reads its own.
      out.append(start, p + 1);
      ++p;
      continue;
    }
    switch (conv) {
      case '%':
        out += '%';
        break;
      case 'd':
      case 'i': {
        long long v = sp.isLong ? va_arg(args, long) : va_arg(args, int);
        // Negating in unsigned arithmetic gives the right magnitude even for the smallest long,
        // whose signed negation would overflow.
        unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        Integer(out, sp, v < 0, mag, 10, false, true);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        unsigned long long v = sp.isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        Integer(out, sp, false, v, conv == 'u' ? 10 : 16, conv == 'X', false);
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        Emit(out, sp, "", std::string(1, c), false);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        std::string body = s ? s : "(null)";
        // Precision is a maximum length here and cuts the null text too: %.3s of a null pointer
        // gives (nu.
        if (sp.precision >= 0 && body.size() > static_cast<size_t>(sp.precision)) body.resize(static_cast<size_t>(sp.precision));
        Emit(out, sp, "", body, false);
        break;
      }
      case 'f':
      case 'e':
      case 'g':
        Floating(out, sp, va_arg(args, double), conv);
        break;
      default:
        break;
    }
    ++p;
  }
  return out;
}
