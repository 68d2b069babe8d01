// Foundation: a statement stopped when its client is gone. The thread that
// serves a request names how to tell that the client has ended
// (TavSetCancelCheck); the loops of a statement that may run long (row
// fetches, joins) call TavCheckCancel, which asks at most every
// kTavCancelCheckMs and, once the answer is yes, raises 0x0806 (connection
// failure) there and at every later call until the check is taken away.
#pragma once

#include <cstdint>

#include "tav/foundation/conditions.h"

inline constexpr TavConditionCode kTavErrClientGone = 0x0806;  // 08006 connection failure
inline constexpr int64_t kTavCancelCheckMs = 200;

// true when the client of the request served on this thread has ended.
using TavCancelCheck = bool (*)(void* context);

// Names the calling thread's check (null: none, and nothing is cancelled);
// each call starts anew (not cancelled, the first ask due at once).
void TavSetCancelCheck(TavCancelCheck check, void* context);

// 1, or the raise of 0x0806 (0 when it had nowhere to go) once the check
// said that the client is gone. Cheap when no check is named.
int TavCheckCancel();

// Whether this thread's statement has been cancelled.
bool TavCancelled();
