// Driver programs: what the drivers share. Driver diagnostics: a condition
// that SQL-92 has no code for is posted as condition 0xCF00 (SQLSTATE
// CF000) with a text of the driver's own, chosen by (category, sub-code) in
// the driver's message file (the one TavOpenDriverMsgFile opened in the
// program). And the capability answer of a connection.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"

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
