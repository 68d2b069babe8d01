// Runtime foundation: functions on terminated UTF-16 texts, the
// counterparts of the C library's narrow-string functions. Case-blind
// comparison and case mapping go through TavToWUpper/TavToWLower, searches
// for a character read the text with TavWcsNextChar, and number conversions
// use the library's strict C-locale parsers (numparse.h).
#pragma once

#include <cstdint>

// Length in units; a null text gives 0.
int32_t TavWcsLen(const char16_t* text);
// Bytes to reserve for the text as a character value: 4 per unit (not 2);
// a null text gives 0; saturates at INT32_MAX.
int32_t TavWcsSize(const char16_t* text);

// Unit-by-unit comparison: the difference of the first differing pair (as
// unsigned units), 0 when equal. A null text raises 0xA00B and gives 0.
int32_t TavWcsCmp(const char16_t* a, const char16_t* b);
// The same over at most n units; a null text or n < 1 raises 0xA00B and
// gives 0.
int32_t TavWcsNCmp(const char16_t* a, const char16_t* b, int32_t n);
// TavWcsCmp after TavToWUpper on both units of each pair.
int32_t TavWcsICmp(const char16_t* a, const char16_t* b);

// Copies at most n units of `source` into `destination`, stopping at its
// terminator. A terminator is written only when at least two of the n units
// are left after the copied ones, so the result is unterminated when the
// text has n - 1 units or more (as with strncpy, the caller terminates).
// Answers `destination`. A null text raises 0xA00B and gives null; n < 1
// copies nothing.
char16_t* TavWcsNCpy(char16_t* destination, const char16_t* source, int32_t n);
// Appends `source` (TavWcsNCat: at most n units of it) to the terminated
// `destination`, which is always terminated afterwards; REQUIRES room for
// the result and its terminator. Answers `destination`. A null text raises
// 0xA00B and gives null; n < 1 appends nothing.
char16_t* TavWcsCat(char16_t* destination, const char16_t* source);
char16_t* TavWcsNCat(char16_t* destination, const char16_t* source, int32_t n);

// First (TavWcsRStr: last) occurrence of `pattern` in `text`. A null or
// empty pattern gives the end of the text (its terminator); a null or empty
// text, or no occurrence, gives null.
const char16_t* TavWcsStr(const char16_t* text, const char16_t* pattern);
const char16_t* TavWcsRStr(const char16_t* text, const char16_t* pattern);
char16_t* TavWcsStr(char16_t* text, const char16_t* pattern);
char16_t* TavWcsRStr(char16_t* text, const char16_t* pattern);

// First (TavWcsRChr: last) position at which TavWcsNextChar reads `c`, so a
// composite is found where its base and marks stand; null when there is
// none or the text is null. Searching for the zero unit gives the end of the
// text.
const char16_t* TavWcsChr(const char16_t* text, char16_t c);
const char16_t* TavWcsRChr(const char16_t* text, char16_t c);
char16_t* TavWcsChr(char16_t* text, char16_t c);
char16_t* TavWcsRChr(char16_t* text, char16_t c);

// Map every unit in place through TavToWUpper (TavToWLower); answer `text`.
// An empty or null text is left alone.
char16_t* TavWcsUpr(char16_t* text);
char16_t* TavWcsLwr(char16_t* text);

// Number values as the C library's atoi/atol/atof read them: leading white
// space (space, HT, LF, VT, FF, CR), an optional sign, then digits (for the
// floating form an optional fraction and exponent). The whole text is read,
// with no limit on its length; no number gives 0. Integers saturate at the
// 32-bit limits.
int32_t TavWcsToInt(const char16_t* text);
int32_t TavWcsToLong(const char16_t* text);
double TavWcsToDouble(const char16_t* text);
// The same with the end position: `end` (may be null) gets the unit after
// the last one consumed, `text` itself when there is no number. Base 0 is
// decimal (no prefix forms are read); 2-36 as given; another base gives 0
// with nothing consumed.
int32_t TavWcsStrToLong(const char16_t* text, const char16_t** end, int32_t base);
double TavWcsStrToDouble(const char16_t* text, const char16_t** end);

// Bytes the text takes in the character set named `charSetName` (null: the
// active set), a unit the set cannot represent counted as its 7-byte escape
// (TavUcMbLength). A name that yields no set raises 0xA00B and gives 0; a
// null text gives 0.
int32_t TavWcsMbLength(const char16_t* text, const char* charSetName);
