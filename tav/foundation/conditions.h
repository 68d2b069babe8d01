// Runtime foundation: condition codes, their SQLSTATEs and texts, and the
// functions through which every class raises and posts conditions.
//
// A code below 0xA000 (and 0xCF00) names an SQLSTATE: class as two hex
// digits in the high byte, subclass as a number in the low byte (0x2215 is
// 22021). Codes from 0xA000 are library errors and from 0xB000
// communication and operating-system errors, printed as one hex digit and
// four decimal digits (0xB021 is B0033). All bits set prints FFFFF.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"

class CTavUcStr;

// Writes the five SQLSTATE characters of `code` into out[0..4] (no
// terminator). 1, or 0 for a null buffer.
int TavSqlState(TavConditionCode code, char* out);
// The message text of `code`: kind 1 of the library message file with the
// built-in English text as default; "" for code 0; "undefined error code"
// (message 279) for a code without an entry. 1, or 0 for a null output.
int TavConditionText(TavConditionCode code, CTavUcStr* out);
// The message number of `code` in kind 1 (279 for a code without an entry,
// 0 for code 0).
uint32_t TavConditionMessageNumber(TavConditionCode code);
// The text of a Windows error number (kind 3), as TavPostOsError posts it.
void TavOsErrorText(uint32_t winError, CTavUcStr* out);

// Posts `code` in the current CTavDDA when there is one, then TavThrow.
// Returns 0, and only when the throw returned.
int TavRaise(TavConditionCode code);
// Posts `code` in the current CTavDDA when there is one; never unwinds.
void TavPostCondition(TavConditionCode code);
// Posts `code` with `message` as its text (in place of the code's own) in
// the current CTavDDA when there is one; never unwinds.
void TavPostConditionText(TavConditionCode code, const CTavUcStr& message);
// Posts 0xB022 with the operating system's text for `winError` in the
// current CTavDDA when there is one; never unwinds.
void TavPostOsError(uint32_t winError);
