// Driver programs: what the drivers share. Driver diagnostics: a condition
// that SQL-92 has no code for is posted as condition 0xCF00 (SQLSTATE
// CF000) with a text of the driver's own, chosen by (category, sub-code) in
// the driver's message file (the one TavOpenDriverMsgFile opened in the
// program). And the capability answer of a connection.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"

class CTavColumnCondList;
class CTavValue;

// The library's code for "a driver posted its own message".
inline constexpr TavConditionCode kTavDriverDiag = 0xCF00;

// Posts one driver diagnostic into the calling thread's current CTavDDA and
// answers 1. The text: message (category, subCode) of the driver message
// file when that file is open ("message not found, file index <c> and msg
// index <s>" when it lacks the message), else `defaultText` (narrow, active
// character set; null gives "cannot find external message file"). When
// `argument` is not null the first "%s" of the text is replaced by it; the
// text is never used as a format, other '%' sequences stay as they are, and
// the result is cut to 255 bytes. Without an argument the text is posted
// unchanged, a "%s" in it included.
// Does not raise, except 0xA013 when the thread has no current area: the
// caller raises 0xCF00 itself right after. A failure while the text is built
// (no memory) is dropped.
int TavDrvPostDiag(int32_t category, int32_t subCode, const char* defaultText,
                   const char* argument);

// Posts condition `code` with the library's own text for it into the current
// CTavDDA (nothing when the thread has none); never raises. Answers 1.
int TavDrvPostCode(TavConditionCode code);

// The capability answer of a driver's connection (GetInfo): code 0
// `capabilities`, codes 8 and 9 (column and parameter types) `types`, every
// other code 0. Null out raises 0xA00B. Answers 1.
int TavDrvAnswerInfo(int32_t code, int32_t* value, uint32_t capabilities, uint32_t types);

// Kinds of the column conditions the engine hands to a driver's cursor.
inline constexpr int32_t kTavDrvCondGreater = 65;
inline constexpr int32_t kTavDrvCondGreaterEqual = 66;
inline constexpr int32_t kTavDrvCondEqual = 67;
inline constexpr int32_t kTavDrvCondLessEqual = 68;
inline constexpr int32_t kTavDrvCondLess = 69;
inline constexpr int32_t kTavDrvCondNotEqual = 70;
inline constexpr int32_t kTavDrvCondIsNull = 99;

// Pass or fail of a comparison of kind `kind` (65-70) for c = column <=>
// value (negative when the column sorts first); 0 for any other kind.
int TavDrvPassCompare(int32_t kind, int32_t c);

// 1 when `row` (one value per column, `count` of them) satisfies every
// condition of `conditions`: the engine leaves the conditions it hands to
// a cursor out of its own WHERE test, so each must hold here. Kind 99 holds
// for NULL; kinds 65-70 fail for NULL, else compare the texts unit by unit,
// the shorter padded with blanks as CHARACTER comparison does; any other
// kind, or a column outside the row, fails. No condition: 1.
int TavDrvTestRestriction(CTavColumnCondList* conditions, CTavValue* const* row, int32_t count);
