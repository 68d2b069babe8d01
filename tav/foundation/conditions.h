// Runtime foundation: raising and posting conditions.
//
// TavRaise posts a code into the thread's current diagnostics area and
// unwinds with it; TavPostCondition only posts (warnings, completion
// conditions); TavPostOsError posts 0xB022 with the operating system's text.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"

// Posts `code` in the current CTavDDA when there is one, then TavThrow.
// Returns 0, and only when the throw returned.
int TavRaise(TavConditionCode code);
// Posts `code` in the current CTavDDA when there is one; never unwinds.
void TavPostCondition(TavConditionCode code);
