// Fuzz target: the library start from an arbitrary TAV.INI, as a user's
// file or a damaged one meets it: the start (settings, the search path,
// tavloc.xmx, the active character set and collation), then a message,
// text through the active character set and an environment lookup, then
// the shutdown. "@DATA@" in the input stands for the build's data
// directory, so that seeds can name where the data files are. The memory
// log name a start read is dropped again: the process's exit writes no file
// the input named.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/scratch.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/ini.h"
#include "tav/foundation/libmsg.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

namespace {

const std::string& Directory() { return fuzzscratch::Directory("start"); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TAV", Directory().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t at = text.find("@DATA@"); at != std::string::npos; at = text.find("@DATA@", at))
    text.replace(at, 6, TAV_DATA_DIR);
  FILE* f = std::fopen((Directory() + "/TAV.INI").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);

  TavLibShutdown();
  if (TavLibStart()) {
    TavTry(
        [&] {
          CTavUcStr message;
          TavLibMessage(0, 1, "fallback", &message);
          CTavUcStr wide("Zeichen \xE4\xF6\xFC ok", TavActiveCharSetName());
          char narrow[64];
          wide.ToMb(narrow, int32_t(sizeof narrow) - 1);
          CTavIniFile ini;
          CTavUcStr value;
          ini.GetValue("ENVIRONMENTS", "FUZZ", &value);
          return 0;
        },
        [](TavConditionCode) { return 0; });
  } else if (TavStartupCode() == 0) {
    __builtin_trap();  // a failed start keeps the code that ended it
  }
  TavLibShutdown();
  TavSetMemLogName(nullptr);
  return 0;
}
