// Fuzz target: a Paradox table file as tavpdx16 checks it before pxlib may
// read it. The bytes become a .db file that goes through the companion's
// header and block check, which may not read outside the file or crash.
//
// pxlib's own open is not run here: on some damaged tables the check passes
// (an encrypted block chain cannot be followed before decryption) and
// pxlib's walk of the chain then runs without end. Until the companion
// bounds that walk, the target covers the check alone.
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
  PdxCheckFile(path);
  return 0;
}
