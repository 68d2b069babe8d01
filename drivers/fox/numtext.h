// FoxPro driver: numbers as the right-aligned, fixed-width decimal text of
// .dbf N fields; the record writer and the STR function share this one
// formatter so that stored fields and index keys agree byte for byte.
#pragma once

#include <cstdint>

// Widest field the callers pass (an N column's precision, STR's width).
inline constexpr int32_t kTavFoxMaxNumberWidth = 20;

// Writes `value` into the `width` bytes at `out` (filled completely, no
// terminator), right-aligned with `decimals` digits after a "." (fewer when
// the integer part needs the room; a negative count rounds away that many
// integer digits and writes no point). Rounding is half up on the 17
// significant digits of the value. A negative value shows "-" just before
// its first digit unless it rounds to zero at `decimals` places.
// When the number does not fit: the exponent form " .dddE+nn" (width of at
// least 7 bytes, decimal exponent below 99; digits cut, not rounded), else
// every byte becomes "*".
// Answers 1 for the fixed and the exponent form, 0 for the asterisks.
// A NaN or an infinity gives the asterisks, and so does a width above
// kTavFoxMaxNumberWidth. A width below 1 or a null `out` writes nothing and
// answers 0. Never raises.
int TavFoxFormatNumber(double value, int32_t width, int32_t decimals, char* out);
