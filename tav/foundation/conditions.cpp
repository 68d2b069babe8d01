// Runtime foundation: raising and posting conditions.
#include "tav/foundation/conditions.h"

#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"

// The diagnostics area registers how a code is posted into it.
void TavPostCondition(TavConditionCode code) {
  (void)code;  // no diagnostics area exists yet in this build
}

int TavRaise(TavConditionCode code) {
  TavPostCondition(code);
  return TavThrow(code, 0, nullptr);
}
