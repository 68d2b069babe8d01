// Test helper shared by the test binaries: the code a body raises.
#pragma once

#include "tav/foundation/try.h"

// Runs `body` inside a TRY level; answers the code it raised, 0 for none.
template <class Body>
TavConditionCode RaisedBy(Body&& body) {
  return TavTry(
      [&] {
        body();
        return TavConditionCode(0);
      },
      [](TavConditionCode code) { return code; });
}
