// Test helpers of the value tests: a diagnostics area installed for one
// test that reports what was posted, and the narrow form of a library string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/foundation/codes.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/ucstr.h"

namespace tavtest {

// Installs a diagnostics area for the test's duration and reports what was
// posted into it, oldest first.
class Posted {
 public:
  Posted() {
    mArea.Create(10);
    TavSetThreadSlot(1, &mArea);
  }
  ~Posted() { TavSetThreadSlot(1, nullptr); }
  std::vector<TavConditionCode> All() const {
    std::vector<TavConditionCode> codes;
    for (int32_t i = mArea.Count() - 1; i >= 0; --i) codes.push_back(mArea.Code(i));
    return codes;
  }

 private:
  CTavDDA mArea;
};

// The string's UTF-16 units cut to bytes (the tests' texts are ASCII).
inline std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) out.push_back(char(s.Text()[i]));
  return out;
}

}  // namespace tavtest
