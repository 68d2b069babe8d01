// Expression and query evaluation: the condition codes that many node
// classes raise. Codes that belong to one class stay beside it.
#pragma once

#include "tav/foundation/codes.h"

inline constexpr TavConditionCode kTavErrFeatureNotSupported = 0x0A00;  // 0A000
inline constexpr TavConditionCode kTavErrDataTypesMismatch = 0x3707;    // 37007
inline constexpr TavConditionCode kTavErrParamWrongPlace = 0x378A;      // 37138 parameter was specified in wrong place
