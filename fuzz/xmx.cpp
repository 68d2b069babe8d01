// Fuzz target: the message-file reader over arbitrary bytes, as it meets a
// damaged or hostile .xmx file: open from memory, then fetch many records
// of many kinds (texts through GetText, raw records through GetRecord).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tav/foundation/msgfile.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/xmxformat.h"

namespace {

volatile uint32_t gSink;  // keeps the reads from being optimised away

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CTavMsgFile file;
  TavConditionCode failure = 0;
  if (!file.OpenImage(data, static_cast<uint32_t>(size), &failure)) {
    if (failure == 0) __builtin_trap();  // a failed open always names its condition
    return 0;
  }
  uint32_t sink = 0;
  CTavUcStr text;
  for (int32_t kind = -1; kind <= 8; ++kind) {
    for (int32_t number = 0; number <= 48; ++number) {
      if (file.GetText(kind, number, &text)) sink += static_cast<uint32_t>(text.Length());
    }
    // Raw records, twice each: the second fetch finds them unscrambled.
    for (int32_t number = 1; number <= 8; ++number) {
      for (int pass = 0; pass < 2; ++pass) {
        TavTry(
            [&] {
              int32_t length = 0;
              const uint8_t* record = file.GetRecord(kind, number, &length);
              if (!record || length < 0) __builtin_trap();
              for (int32_t i = 0; i < length && i < 4096; ++i) sink += record[i];
              return 0;
            },
            [](TavConditionCode code) {
              if (code != kTavErrBadArguments && code != kTavErrInternal && code != kTavErrNoMemory)
                __builtin_trap();
              return 0;
            });
      }
    }
  }
  gSink = gSink + sink;
  return 0;
}
