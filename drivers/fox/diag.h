// FoxPro driver: driver diagnostics. A condition that SQL-92 has no code for
// is posted as condition 0xCF00 (SQLSTATE CF000) with a text of the driver's
// own, chosen by (category, sub-code) in the driver message file.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"

// The library's code for "a driver posted its own message".
inline constexpr TavConditionCode kTavDriverDiag = 0xCF00;

// The driver's message file, opened once per process by TavDriverStartup.
inline constexpr const char* kTavFoxMsgFileName = "tavfxp.xmx";

// Categories (the message file's file index).
inline constexpr int32_t kTavFoxDiagExpr = 1;    // index-expression language
inline constexpr int32_t kTavFoxDiagCdx = 2;     // compound index files
inline constexpr int32_t kTavFoxDiagLayout = 4;  // record layout, dates
inline constexpr int32_t kTavFoxDiagConn = 5;    // connection, tables, statements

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
// caller raises 0xCF00 itself right after (TavFoxRaiseDiag does both). A
// failure while the text is built (no memory) is dropped.
int TavDrvPostDiag(int32_t category, int32_t subCode, const char* defaultText,
                   const char* argument);

// Posts condition `code` with the library's own text for it into the current
// CTavDDA (nothing when the thread has none); never raises. Answers 1.
int TavDrvPostCode(TavConditionCode code);

// TavDrvPostDiag followed by the raise of 0xCF00 (no extra word, no text).
// Returns 0, and only when the raise had nowhere to go.
int TavFoxRaiseDiag(int32_t category, int32_t subCode, const char* defaultText,
                    const char* argument = nullptr);
