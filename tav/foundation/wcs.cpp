// Runtime foundation: functions on terminated UTF-16 texts (lengths,
// comparison, copying, searching, case mapping, number values, narrow
// lengths).
#include "tav/foundation/wcs.h"

#include <climits>

#include "tav/foundation/charset.h"
#include "tav/foundation/codes.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wchar.h"

namespace {

// Raises 0xA00B; the result the caller gives when the raise returns.
template <class T>
T BadArguments(T result) {
  TavRaise(kTavErrBadArguments);
  return result;
}

// A text shorter than the pattern fails at its own terminator, since the pattern unit compared
// there is non-zero, so no unit past the end of the text is read. An empty pattern would match
// everywhere; both callers deal with it first.
bool MatchesAt(const char16_t* text, const char16_t* pattern) {
  for (; *pattern; ++text, ++pattern)
    if (*text != *pattern) return false;
  return true;
}

}  // namespace

int32_t TavWcsLen(const char16_t* text) {
  if (!text) return 0;
  const char16_t* p = text;
  while (*p) ++p;
  const auto n = p - text;
  // The pointer difference can be wider than 32 bits, so it is clamped before the narrowing cast.
  return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

int32_t TavWcsSize(const char16_t* text) {
  const int32_t n = TavWcsLen(text);
  // Testing against the quotient keeps the product from overflowing: 536870911 units give
  // 2147483644, one more gives INT32_MAX. The terminator is not counted.
  return n > INT32_MAX / 4 ? INT32_MAX : 4 * n;
}

// The comparisons are the string library's (ucstr.h), with this family's
// argument rules.
int32_t TavWcsCmp(const char16_t* a, const char16_t* b) {
  if (!a || !b) return BadArguments(0);
  return TavUcCmp(a, b);
}

int32_t TavWcsNCmp(const char16_t* a, const char16_t* b, int32_t n) {
  // n is checked while still signed; cast first, -1 would become a limit of 4294967295.
  if (!a || !b || n < 1) return BadArguments(0);
  return TavUcNCmp(a, b, uint32_t(n));
}

int32_t TavWcsICmp(const char16_t* a, const char16_t* b) {
  if (!a || !b) return BadArguments(0);
  return TavUcNCmpNoCase(a, b, 0xFFFFFFFFu);
}

char16_t* TavWcsNCpy(char16_t* destination, const char16_t* source, int32_t n) {
  if (!destination || !source) return BadArguments<char16_t*>(nullptr);
  int32_t copied = 0;
  // The count is tested before the unit is read, so a source of n units needs no terminator.
  while (copied < n && source[copied]) {
    destination[copied] = source[copied];
    ++copied;
  }
  // With n = 5, "abc" leaves 2 units and gets its terminator at index 3; "abcd" leaves 1 and gets
  // none. Unlike strncpy, the units after the terminator are not zero-filled.
  if (n - copied >= 2) destination[copied] = 0;
  return destination;
}

char16_t* TavWcsNCat(char16_t* destination, const char16_t* source, int32_t n) {
  if (!destination || !source) return BadArguments<char16_t*>(nullptr);
  char16_t* end = destination;
  while (*end) ++end;
  // The first unit written replaces the destination's terminator, so source must not overlap
  // destination: appending a text to itself would overwrite the zero this loop stops at.
  for (int32_t i = 0; i < n && source[i]; ++i) *end++ = source[i];
  *end = 0;
  return destination;
}

char16_t* TavWcsCat(char16_t* destination, const char16_t* source) {
  return TavWcsNCat(destination, source, INT32_MAX);
}

const char16_t* TavWcsStr(const char16_t* text, const char16_t* pattern) {
  if (!text) return nullptr;
  // Unlike strstr, which answers the start for an empty pattern. An empty text with an empty
  // pattern therefore answers its terminator, not null.
  if (!pattern || !*pattern) return text + TavWcsLen(text);
  for (const char16_t* p = text; *p; ++p)
    if (MatchesAt(p, pattern)) return p;
  return nullptr;
}

const char16_t* TavWcsRStr(const char16_t* text, const char16_t* pattern) {
  if (!text) return nullptr;
  const int32_t length = TavWcsLen(text);
  if (!pattern || !*pattern) return text + length;
  const int32_t n = TavWcsLen(pattern);
  // For "abcab" and "ab" the scan starts at 5 - 2 = 3 and matches there. A pattern longer than the
  // text makes the start negative, and the loop is skipped.
  for (int32_t at = length - n; at >= 0; --at)
    if (MatchesAt(text + at, pattern)) return text + at;
  return nullptr;
}

char16_t* TavWcsStr(char16_t* text, const char16_t* pattern) {
  // The cast to const selects the other overload; without it this function would call itself.
  return const_cast<char16_t*>(TavWcsStr(static_cast<const char16_t*>(text), pattern));
}

char16_t* TavWcsRStr(char16_t* text, const char16_t* pattern) {
  return const_cast<char16_t*>(TavWcsRStr(static_cast<const char16_t*>(text), pattern));
}

const char16_t* TavWcsChr(const char16_t* text, char16_t c) {
  if (!text) return nullptr;
  const char16_t* p = text;
  while (*p) {
    // The start is kept because TavWcsNextChar may move p over a base and several marks. A base or
    // mark taken into a composite is not found by its own value.
    const char16_t* at = p;
    if (TavWcsNextChar(&p) == c) return at;
  }
  return c == 0 ? p : nullptr;
}

const char16_t* TavWcsRChr(const char16_t* text, char16_t c) {
  if (!text) return nullptr;
  const char16_t* found = nullptr;
  const char16_t* p = text;
  // The scan runs forward even for the last match, because composites can only be read starting
  // from their base.
  while (*p) {
    const char16_t* at = p;
    if (TavWcsNextChar(&p) == c) found = at;
  }
  return c == 0 ? p : found;
}

char16_t* TavWcsChr(char16_t* text, char16_t c) {
  return const_cast<char16_t*>(TavWcsChr(static_cast<const char16_t*>(text), c));
}

char16_t* TavWcsRChr(char16_t* text, char16_t c) {
  return const_cast<char16_t*>(TavWcsRChr(static_cast<const char16_t*>(text), c));
}

char16_t* TavWcsUpr(char16_t* text) {
  if (text)
    for (char16_t* p = text; *p; ++p) *p = TavToWUpper(*p);
  return text;
}

char16_t* TavWcsLwr(char16_t* text) {
  if (text)
    for (char16_t* p = text; *p; ++p) *p = TavToWLower(*p);
  return text;
}

int32_t TavWcsStrToLong(const char16_t* text, const char16_t** end, int32_t base) {
  int32_t consumed = 0;
  int32_t value = 0;
  if (text) value = TavParseInt32(text, -1, base == 0 ? 10 : base, &consumed);
  // consumed stays 0 when nothing is read, which leaves *end at the start of the text; a null text
  // stores null.
  if (end) *end = text ? text + consumed : text;
  return value;
}

double TavWcsStrToDouble(const char16_t* text, const char16_t** end) {
  int32_t consumed = 0;
  double value = 0.0;
  if (text) value = TavParseDouble(text, -1, &consumed);
  if (end) *end = text ? text + consumed : text;
  return value;
}

// With no end position, a caller cannot tell a text without a number from one that reads as 0.
int32_t TavWcsToInt(const char16_t* text) { return TavWcsStrToLong(text, nullptr, 10); }
int32_t TavWcsToLong(const char16_t* text) { return TavWcsStrToLong(text, nullptr, 10); }
double TavWcsToDouble(const char16_t* text) { return TavWcsStrToDouble(text, nullptr); }

int32_t TavWcsMbLength(const char16_t* text, const char* charSetName) {
  // The set is resolved before the text is looked at, so a bad name raises even when the text is
  // null.
  const CTavCharSet* set = charSetName ? TavCharSetArgument(charSetName) : TavActiveCharSet();
  if (!set) return 0;
  return text ? TavUcMbLength(text, -1, set) : 0;
}
