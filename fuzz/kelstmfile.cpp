// Fuzz target: arbitrary bytes as a statement file (lines of any length,
// NUL bytes, lone CRs, no last newline), read item by item in "ascii" or in
// the double-byte "cp932" (the first byte chooses). Every answer is an item
// with its kind, the end, or a failure with records; an item of kind 0 or 1
// begins with the blank its mark became.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/kelenv.h"
#include "kel/core/host.h"
#include "kel/ui/textfile.h"
#include "tav/foundation/charset.h"

namespace {
// The file every input is written to, removed at exit.
const std::string& FilePath() {
  static const std::string path = "/tmp/fuzz-kelstmfile-" + std::to_string(getpid()) + ".txt";
  static struct Cleanup {
    ~Cleanup() { std::remove(path.c_str()); }
  } cleanup;
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kelfuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  if (!TavSetActiveCharSet(data[0] & 1 ? "cp932" : "ascii")) __builtin_trap();
  FILE* f = fopen(FilePath().c_str(), "wb");
  if (!f) return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  CKelCSys* sys = kelfuzz::Sys();
  sys->ClearErrors();
  {
    CKelTextFile file(sys);
    if (file.Open(FilePath().c_str(), CKelTextFile::kStatements) != 1) __builtin_trap();
    // Each item takes at least one byte of the file.
    for (size_t items = 0; items <= size; ++items) {
      int32_t kind = -1;
      char* text = nullptr;
      const int answer = file.ReadStatement(&kind, &text);
      if (answer != 1) {
        if (text || sys->ErrorCount() == 0) __builtin_trap();
        break;
      }
      if (!text) break;
      if (kind < 0 || kind > 2 || text[0] == 0) __builtin_trap();
      if (kind != 2 && text[0] != ' ') __builtin_trap();
      KelTextFree(text);
      if (items == size) __builtin_trap();  // more items than bytes
    }
  }
  TavSetActiveCharSet("ascii");
  return 0;
}
