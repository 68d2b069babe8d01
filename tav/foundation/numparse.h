// Runtime foundation: strict C-locale number parsers for narrow and UTF-16
// text. They accept exactly: leading white space (space, HT, LF, VT, FF,
// CR), an optional '+' or '-', then digits; never inf, nan or hexadecimal
// forms, and nothing depends on the process locale.
#pragma once

#include <cstdint>

// An integer in `base` (2-36; digits '0'-'9' then letters of either case).
// `length` is in units, -1 for no limit; parsing also stops at a zero unit.
// `consumed` (may be null) receives the units read up to the last digit,
// white space and sign included; 0 when there is no digit, and the result is
// then 0. A value beyond the 32-bit range saturates at INT32_MAX or
// INT32_MIN (all its digits are still consumed). Any other base gives 0 with
// nothing consumed.
int32_t TavParseInt32(const char16_t* text, int32_t length, int32_t base, int32_t* consumed);
int32_t TavParseInt32(const char* text, int32_t length, int32_t base, int32_t* consumed);

// A decimal floating-point number: digits with an optional '.' and fraction
// (at least one digit in all: "5.", ".5"), then an optional exponent 'e' or
// 'E' with an optional sign and at least one digit (an incomplete exponent
// is not consumed). Correctly rounded. A magnitude too large gives
// +-HUGE_VAL, one too small +-0.0. No number: 0.0 with 0 consumed.
double TavParseDouble(const char16_t* text, int32_t length, int32_t* consumed);
double TavParseDouble(const char* text, int32_t length, int32_t* consumed);
