// Fuzz target: a diagnostics area read back from arbitrary bytes, as a
// driver or client receives one from its peer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::vector<uint8_t> copy(data, data + size);  // exact bounds for ASan
  TavTry(
      [&] {
        CTavDDA area;
        if (area.Unmarshal(copy.data(), static_cast<uint32_t>(copy.size()))) {
          // Whatever arrived must marshal again and read back.
          std::vector<uint8_t> again(area.MarshalSize());
          area.Marshal(again.data(), static_cast<uint32_t>(again.size()));
          CTavDDA back;
          back.Unmarshal(again.data(), static_cast<uint32_t>(again.size()));
          for (int32_t i = 0; i < area.Count(); ++i) {
            CTavUcStr text;
            area.GetItem(i, kTavDiagMessageText, &text);
            area.GetItem(i, kTavDiagClassOrigin, &text);
          }
        }
        return 0;
      },
      [](TavConditionCode) { return 0; });
  return 0;
}
