// Fuzz target: a Paradox table file as tavpdx16 opens it. The bytes become a
// .db file that goes through the companion's header and block check and,
// when the check passes, through pxlib's reading of every record; neither
// may read outside the file or crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "drivers/pdx/companion/pxtable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz-pdxtable-" + std::to_string(getpid()) + ".db";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  PdxTable table;
  PdxLoad(path, &table);
  return 0;
}
