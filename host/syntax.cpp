// The drawing file's value syntax: quoted strings with \" \\ and \xHH for
// every byte outside 0x20-0x7E, C-locale numbers, hex handles.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/core.h"

// The unsigned loop variable matters: a byte such as 0xE9 held in a signed char would reach
// snprintf sign-extended and print as FFFFFFE9 instead of E9. The three bytes A, quote, 0xE9 come
// out as "A\"\xE9".
std::string QdQuote(const std::string& bytes) {
  std::string r = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      char h[8];
      std::snprintf(h, sizeof h, "\\x%02X", c);
      r += h;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r + "\"";
}

namespace {
// Takes both letter cases; -1 marks any other character, and callers test for it before doing
// arithmetic with the result.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

// Both outputs are written only on success, so a failed call leaves the caller's values alone. A
// null rest is allowed and drops the remaining text.
bool QdUnquote(std::string_view text, std::string* out, std::string_view* rest) {
  if (text.empty() || text[0] != '"') return false;
  std::string r;
  size_t i = 1;
  for (;; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c == '"') break;
    if (c == '\\') {
      if (i + 1 >= text.size()) return false;
      char e = text[++i];
      if (e == '"' || e == '\\') {
        r += e;
      } else if (e == 'x') {
        // Here i stands on the x, so both digits must exist at i + 1 and i + 2. For \x41 the byte
        // is 4 * 16 + 1 = 65.
        if (i + 2 >= text.size() || Hex(text[i + 1]) < 0 || Hex(text[i + 2]) < 0) return false;
        r += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
        i += 2;
      } else {
        return false;
      }
    } else {
      r += c;
    }
  }
  std::string_view after = text.substr(i + 1);
  // The closing quote must end the text or be followed by a space: "a" 12 leaves 12 in rest, while
  // "a"12 is refused.
  if (!after.empty() && after[0] != ' ') return false;
  while (!after.empty() && after[0] == ' ') after.remove_prefix(1);
  *out = std::move(r);
  if (rest) *rest = after;
  return true;
}

std::string QdRealText(double v) {
  char buf[64];
  // to_chars without a precision writes the shortest text that reads back as the same double, and
  // it adds no terminator, so the end comes from r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool QdParseReal(std::string_view text, double* out) {
  if (text.empty()) return false;
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be consumed, so 1.5x fails, as do out-of-range values, inf and nan.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool QdParseInt(std::string_view text, int64_t* out) {
  if (text.empty()) return false;
  int64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  *out = v;
  return true;
}

std::string QdHandleText(uint64_t h) {
  // "%llX" by hand: transcripts list many handles at a time.
  char buf[16];
  char* end = buf + sizeof buf;
  char* p = end;
  // Digits fill the buffer from its end, lowest first, and the loop runs at least once so that 0
  // gives "0". A 64-bit value needs at most the 16 places available.
  do {
    *--p = "0123456789ABCDEF"[h & 15];
    h >>= 4;
  } while (h != 0);
  return std::string(p, end);
}

bool QdParseHandle(std::string_view text, uint64_t* out) {
  // Sixteen hex digits are exactly 64 bits, so this limit keeps the multiplication below from
  // overflowing.
  if (text.empty() || text.size() > 16) return false;
  uint64_t v = 0;
  for (char c : text) {
    int h = Hex(c);
    if (h < 0) return false;
    v = v * 16 + static_cast<uint64_t>(h);
  }
  *out = v;
  return true;
}
