// Host output and host text: the transcript every shown text goes to, and
// the conversion between UTF-8 at the terminal and host text, where every
// character above 0x7F is the escape \U+XXXX.
#include <string.h>  // explicit_bzero

#include <cstdio>
#include <mutex>
#include <string>

#include "host/core.h"

namespace {

struct Output {
  std::mutex lock;
  std::string transcript;
  std::FILE* terminal = nullptr;
  bool midLine = false;  // what was shown last did not end a line
};

Output& Out() {
  static Output* o = new Output;
  return *o;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The value of the hex digits s[from..to).
uint32_t HexDigits(std::string_view s, size_t from, size_t to) {
  uint32_t v = 0;
  for (size_t i = from; i < to; ++i) v = v * 16 + static_cast<uint32_t>(HexValue(s[i]));
  return v;
}

bool IsHighSurrogate(uint32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
bool IsLowSurrogate(uint32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

// The four-digit escape \U+XXXX at s[at..]: its value, or -1.
int32_t FourDigitEscape(std::string_view s, size_t at) {
  if (s.size() < at + 7 || s[at] != '\\' || s[at + 1] != 'U' || s[at + 2] != '+') return -1;
  for (size_t i = at + 3; i < at + 7; ++i)
    if (HexValue(s[i]) < 0) return -1;
  return static_cast<int32_t>(HexDigits(s, at + 3, at + 7));
}

// The character of the escape at `s` of length `len` (QdEscapeLength).
uint32_t EscapeValue(std::string_view s, size_t len) {
  if (len == 14) return 0x10000 + ((HexDigits(s, 3, 7) - 0xD800) << 10) + (HexDigits(s, 10, 14) - 0xDC00);
  return HexDigits(s, 3, len);
}

}  // namespace

void QdOut(std::string_view hostText) {
  std::string shown = QdHostToUtf8(hostText);
  Output& o = Out();
  std::lock_guard<std::mutex> g(o.lock);
  o.transcript += shown;
  if (!shown.empty()) o.midLine = shown.back() != '\n';
  if (o.terminal) {
    std::fwrite(shown.data(), 1, shown.size(), o.terminal);
    std::fflush(o.terminal);
  }
}

void QdOutLineStart() {
  bool midLine = false;
  {
    Output& o = Out();
    std::lock_guard<std::mutex> g(o.lock);
    midLine = o.midLine;
  }
  if (midLine) QdOut("\n");
}

std::string QdTakeTranscript() {
  Output& o = Out();
  std::lock_guard<std::mutex> g(o.lock);
  std::string t;
  t.swap(o.transcript);
  return t;
}

void QdSetTerminal(std::FILE* terminal) {
  Output& o = Out();
  std::lock_guard<std::mutex> g(o.lock);
  o.terminal = terminal;
}

void QdWipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

// Four hex digits name a character of the basic plane; a character above it
// is written as the two escapes of its UTF-16 surrogates
// ("\U+D83D\U+DE00"), as the library writes it, and read as one
// character. The eight-digit form older versions wrote ("\U+0001F600",
// told apart because its first four digits would name a character below
// 0x80, which is never escaped) is still read.
size_t QdEscapeLength(std::string_view s) {
  const int32_t first = FourDigitEscape(s, 0);
  if (first < 0) return 0;
  const uint32_t v = static_cast<uint32_t>(first);
  if (v < 0x80 && s.size() >= 11 && HexValue(s[7]) >= 0 && HexValue(s[8]) >= 0 && HexValue(s[9]) >= 0 &&
      HexValue(s[10]) >= 0) {
    uint32_t w = HexDigits(s, 3, 11);
    if (w >= 0x10000 && w <= 0x10FFFF) return 11;
  }
  if (IsHighSurrogate(v)) {
    const int32_t second = FourDigitEscape(s, 7);
    return second >= 0 && IsLowSurrogate(static_cast<uint32_t>(second)) ? 14 : 0;
  }
  if (IsLowSurrogate(v)) return 0;
  return 7;
}

bool QdUtf8ToHost(std::string_view utf8, std::string& out) {
  std::string r;
  r.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      r += static_cast<char>(c);
      ++i;
      continue;
    }
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c < 0xF0 ? 3 : 0) : c >= 0xC2 ? 2 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > utf8.size()) return false;
    uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values above the last character.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    char esc[32];
    if (cp < 0x10000) {
      std::snprintf(esc, sizeof esc, "\\U+%04X", static_cast<unsigned>(cp));
    } else {
      const uint32_t above = cp - 0x10000;
      std::snprintf(esc, sizeof esc, "\\U+%04X\\U+%04X", static_cast<unsigned>(0xD800 + (above >> 10)),
                    static_cast<unsigned>(0xDC00 + (above & 0x3FF)));
    }
    r += esc;
    i += static_cast<size_t>(len);
  }
  out.swap(r);
  return true;
}

std::string QdHostToUtf8(std::string_view host) {
  std::string r;
  r.reserve(host.size());
  for (size_t i = 0; i < host.size();) {
    size_t len = host[i] == '\\' ? QdEscapeLength(host.substr(i)) : 0;
    if (len) {
      AppendUtf8(r, EscapeValue(host.substr(i), len));
      i += len;
    } else {
      r += host[i++];
    }
  }
  return r;
}
