// Test helpers of the FoxPro driver tests: narrow texts of ASCII strings,
// the condition a body raises, and whole files read back.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace foxtest {

// The string's units narrowed byte by byte (the tests use ASCII and
// single-byte texts only); "<null>" for no string.
inline std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.Text()[i]);
  return out;
}
inline std::string Narrow(const CTavUcStr* s) { return s ? Narrow(*s) : std::string("<null>"); }

// The code `body` raised, 0 when it returned.
template <class Body>
TavConditionCode Raised(Body&& body) {
  return TavTry(
      [&] {
        body();
        return TavConditionCode(0);
      },
      [](TavConditionCode code) { return code; });
}

// The whole file, empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace foxtest
