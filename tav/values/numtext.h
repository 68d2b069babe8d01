// Number text: the locale-free decimal text of the approximate and scaled
// numeric values (DOUBLE PRECISION, REAL, FLOAT, DECIMAL, NUMERIC) and the
// blank trimming every numeric and datetime text form ends with.
#pragma once

class CTavUcStr;

#include <cstdint>

// Bytes of a digit string: d1..d17 as the characters '0'-'9', then a zero.
constexpr int32_t kTavDigitsBytes = 18;

// Bytes of the output buffer every formatter needs. The longest finite text
// is 35 characters and a zero (a negative FLOAT(32) in fixed form).
constexpr int32_t kTavNumTextBytes = 64;

// The exponent TavDoubleToDigits gives an infinity or a NaN, which have no
// decimal digits. Their digit string is "1" and 16 zeros for an infinity
// (the sign in `negative`) and 17 zeros for a NaN (not negative), and the
// formatters print them as "1E+999", "-1E+999" and "NaN": an infinity's text
// reads back as the same infinity, since a decimal exponent that large
// overflows every parser of the library to an infinity of its sign.
constexpr int32_t kTavExponentNonFinite = INT32_MAX;

// Largest precision (and scale) the formatters accept; the numeric classes
// hold at most 32.
constexpr int32_t kTavNumTextMaxPrecision = 32;

// Writes the 17-digit decimal string of `value` into digits[0..17]: the
// value is +-0.d1d2...d17 x 10^(*exponent). The 18 correctly rounded digits
// of TavDoubleToBcd are rounded once more at d17, half up; a carry through
// seventeen 9 digits gives "1" and 16 zeros and an exponent one higher.
// d1 is not '0' unless the value is zero; zero of either sign gives 17 '0',
// exponent 0, not negative. *negative is 1 below zero, else 0. Non-finite
// values: see kTavExponentNonFinite. Does nothing when a pointer is null.
void TavDoubleToDigits(char* digits, double value, int32_t* exponent, int32_t* negative);

// The formatters. Each takes a digit string as TavDoubleToDigits makes it
// (`digits`, `negative` non-zero for a negative value, exponent `e`), rounds
// it in place (the digit buffer is scratch afterwards), writes the text with
// its zero into `out`, which must hold kTavNumTextBytes bytes, and answers 1.
// The text: "-" for a negative value, "." as the point, no grouping, no
// trailing fraction zeros; the fixed form drops a point with nothing after
// it (100), the exponential form keeps it (1.E+016) and always has "E", a
// sign and three exponent digits. A value whose printed digits are all zero
// prints "0", never "-0". They answer 0 and write nothing when a buffer is
// null, the digit string is not 17 digits and a zero, e lies outside
// -998..999 (other than kTavExponentNonFinite), or p and s lie outside
// 0 <= s <= p <= kTavNumTextMaxPrecision. They keep no state.

// DOUBLE PRECISION and REAL: 16 significant digits, fixed form from 0.1 up
// to below 10^16, exponential form otherwise.
int TavFormatDigitsDouble(char* digits, char* out, int32_t negative, int32_t e);

// FLOAT(p): the form chosen by comparing the integer digits and the leading
// fraction zeros with p; at most p - 1 fraction digits for 1 or more, at most
// p for a magnitude below one, and min(p, 16) significant digits in
// exponential form. The digits after the printed ones are dropped unless the
// rounding carries into the printed ones (FLOAT(5) 3.14159 is 3.1415).
int TavFormatDigitsFloat(char* digits, char* out, int32_t negative, int32_t e, int32_t p);

// NUMERIC(p,s): fixed form with at most s fraction digits while the value
// has at most p - s integer digits and is at least 10^-s in magnitude,
// exponential form otherwise; digits after the printed ones are dropped as
// for FLOAT (NUMERIC(10,2) 123.456 is 123.45).
int TavFormatDigits(char* digits, char* out, int32_t negative, int32_t e, int32_t p, int32_t s);

// DECIMAL(p,s): as NUMERIC, but the form is chosen with p + 1 integer digits
// for a value that is not negative and p for a negative one (the sign takes
// one place of the precision).
int TavFormatDigitsDecimal(char* digits, char* out, int32_t negative, int32_t e, int32_t p, int32_t s);

// Removes the character `c` at both ends of the zero-terminated `text`:
// the run of c at the end is overwritten with zero bytes in place, and the
// answer points at the first character that is not c (at the terminating
// zero when every character is c). Characters between are untouched. A null
// text answers null; c = 0 changes nothing.
char* TavTrimChar(char* text, char c);

// Which formatter a text form uses.
enum class TavNumTextForm { kDouble, kFloat, kNumeric, kDecimal };

// The text form of a numeric value that is not NULL (the classes' GetText):
// TavDoubleToDigits of `value`, the formatter of `form` with precision p and
// scale s (kDouble ignores both, kFloat ignores s), the text trimmed of
// blanks, then copied into `buffer`: at most size - 1 bytes, the rest of the
// first size - 1 bytes zero-filled, buffer[size - 1] = 0. A longer text is
// cut without notice. Answers 1; 0 with nothing written when `buffer` is
// null or size is below 1; 0 with an empty text when the formatter refuses
// its parameters (see above). Raises and posts nothing.
int TavNumberText(double value, TavNumTextForm form, int32_t p, int32_t s, char* buffer, int32_t size);

// --- SQL literals of numbers. ----------------------------------------------------

// The literal of an exact number, which the SQL lexer (ours or another
// engine's) reads back as the same number of the same kind: fixed form with
// exactly `scale` fraction digits (0-32; no point for 0), from the shortest
// digits that read back as `value`, so a whole DECIMAL(8,1) prints
// "4970298.0", an exact literal with a scale, never "4970298" (which would
// divide as an integer). Replaces `out` and answers 1; 0 with `out`
// unchanged for a value that is not finite or a bad scale.
int TavExactLiteral(double value, int32_t scale, CTavUcStr* out);

// The literal of an approximate number (DOUBLE PRECISION, REAL, FLOAT(p)
// alike: each holds a full double): exponential form, which SQL lexers read
// as approximate, of the shortest digits that read back as the same double,
// the mantissa with at least one fraction digit and the exponent without
// '+' or leading zeros: 1.0E0, 2.5E0, -0.0E0, 1.7976931348623157E308,
// 5.0E-324. Replaces `out` and answers 1; 0 with `out` unchanged for an
// infinity or NaN, which no literal denotes.
int TavApproxLiteral(double value, CTavUcStr* out);

// --- Reading number text: the one reader of the numeric setters. -----------------

// SetText's rule: a number (TavParseDouble's grammar) followed by blanks
// only, read up to `size` bytes (taken unsigned: a negative size reads to
// the zero byte) or the first zero byte. A text of blanks only reads as 0
// (stored tables rely on it); the empty text is no number. The whole text
// is read: a 64-byte window would read "1" and 70 zeros as 1E63. Answers 1
// with *out set, 0 for text that is no number.
int TavReadNumberText(const char* text, int32_t size, double* out);
// SetString's rule: a number followed by white space only; the empty
// string reads as 0. Answers 1 with *out set, else 0.
int TavReadNumberString(const CTavUcStr& text, double* out);

