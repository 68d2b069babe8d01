// Fuzz target: arbitrary text read as a KEL path at every starting level,
// as a path from a drawing, a program or TAV.INI meets it, and as each
// single component. A text that reads prints back to a form of the length
// the path announces, and a printed path with an LPN reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/kelenv.h"
#include "kel/core/path.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kelfuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (int level = 0; level <= 6; ++level) {
    kelfuzz::Sys()->ClearErrors();
    CKelPath path(kelfuzz::Sys());
    if (path.Parse(text.c_str(), level) == 1) {
      const int n = path.NameLength();
      std::string name(static_cast<size_t>(n) + 1, '\0');
      if (path.MakeName(name.data(), n + 1, 5) != 1) __builtin_trap();
      if (n > 0 && std::strlen(name.c_str()) + 1 != static_cast<size_t>(n)) __builtin_trap();
      int needed = 0;
      char table[64];
      path.MakeTableName(table, sizeof table, &needed);
      CKelPath back(kelfuzz::Sys());
      if (path.Get(5) && path.Get(5)[0] != '*' && back.Parse(name.c_str(), 1) == 1 && back.Compare(&path) != 0)
        __builtin_trap();
    }
    for (int k = 1; k <= 5; ++k) path.Set(k, text.c_str(), 1);
  }
  return 0;
}
