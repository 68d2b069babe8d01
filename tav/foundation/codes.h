// Runtime foundation: the condition codes that the library frame itself
// raises. The full table of codes, their SQLSTATEs and texts is built from
// the condition list beside this file; these names are the ones the frame's
// own code refers to.
#pragma once

#include <cstdint>

// A condition code: a 16-bit code in an unsigned 32-bit word, or all bits set.
using TavConditionCode = uint32_t;

inline constexpr TavConditionCode kTavNoCondition = 0;
inline constexpr TavConditionCode kTavErrNoMemory = 0xA008;          // insufficient memory
inline constexpr TavConditionCode kTavErrBadArguments = 0xA00B;      // invalid function arguments
inline constexpr TavConditionCode kTavErrInternal = 0xA00C;          // internal TAV error
inline constexpr TavConditionCode kTavErrTryOverflow = 0xA00E;       // internal TRY/CATCH table overflow
inline constexpr TavConditionCode kTavErrIndexRange = 0xA011;        // index in [] out of range
inline constexpr TavConditionCode kTavErrBadUcStr = 0xA012;          // invalid CTavUcStr object
inline constexpr TavConditionCode kTavErrBadDDA = 0xA013;            // invalid CTavDDA object
inline constexpr TavConditionCode kTavStringTruncation = 0x2201;     // 22001 string data, right truncation
inline constexpr TavConditionCode kTavErrNotInRepertoire = 0x2215;   // 22021 character not in repertoire
inline constexpr TavConditionCode kTavErrAccessViolation = 0xB021;   // memory access violation
