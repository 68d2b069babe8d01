// Fuzz target: arbitrary bytes read as an initialization file, then every
// section walked and keys looked up, as a driver reads a profile it is given.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/scratch.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

// The parser reads through CTavFile, so the bytes go to a file of this
// process's own first.
const std::string& InputPath() {
  static const std::string path = fuzzscratch::Directory("ini") + "/t.ini";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  FILE* f = std::fopen(InputPath().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  TavTry(
      [&] {
        CTavProfile profile(InputPath().c_str());
        const char* sections[] = {"TAV", "ENVIRONMENTS", "S", "", "a"};
        const char* keys[] = {"Path", "Driver", "k", "a"};
        for (const char* section : sections) {
          if (profile.SelectSection(section) < 0) continue;
          CTavUcStr key, value;
          for (int32_t i = 0; profile.GetEntry(i, &key, &value); ++i) {
            // Every key read back must be found again in its section.
            CTavUcStr again;
            if (!profile.GetValue(CTavUcStr(section), key, &again)) __builtin_trap();
          }
          for (const char* k : keys) profile.GetValue(section, k, &value);
        }
        return 0;
      },
      [](TavConditionCode) { return 0; });
  return 0;
}
