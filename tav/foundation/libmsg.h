// Runtime foundation: the library message service through which every
// built-in text is looked up by kind and number, with an English default.
// Until the library message file is open, every lookup answers its default.
#pragma once

#include <cstdint>

class CTavUcStr;

// Kinds of library messages.
constexpr int32_t kTavMsgKindCondition = 1;  // condition texts
constexpr int32_t kTavMsgKindOsError = 3;    // operating-system error texts
constexpr int32_t kTavMsgKindCharSet = 7;    // character-set texts

// Writes the text of message (kind, number) into `out`: with no message file
// open, `defaultText` (narrow text of the active character set) or, when
// that is null, "Cannot find tavloc.xmx and no default message". Answers 0
// only when `out` is null, else 1. Raises only 0xA008 (from the assignment).
int TavLibMessage(int32_t kind, int32_t number, const char* defaultText, CTavUcStr* out);
// The same text copied into `buffer` of n UTF-16 units with
// CTavUcStr::CopyTo, inside a TRY level of its own: 1 on success, 0 when a
// condition was raised (nothing is raised to the caller).
int TavLibMessageToBuffer(int32_t kind, int32_t number, const char* defaultText, int32_t n,
                          char16_t* buffer);
