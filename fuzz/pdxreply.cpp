// Fuzz target: the Paradox driver's readers of the companion's replies.
// Byte 0 picks the reader (column block, index list, or a record in read
// form of the column count in byte 1); the rest is the reply after its
// status. A reader takes what the reply holds or raises 0xB01D; it never
// reads past the reply's length, crashes or allocates for counts the
// reply cannot hold.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "drivers/pdx/records.h"
#include "tav/foundation/try.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65488) return 0;
  const uint8_t pick = data[0] % 3;
  const int32_t columns = data[1];
  // The reply in its own allocation, so that a read past it is seen.
  std::vector<uint8_t> reply(data + 2, data + size);
  CTavPdxReader r(reply.data(), static_cast<uint32_t>(reply.size()));
  TavPdxTextForm form;
  TavTry(
      [&] {
        if (pick == 0) {
          std::vector<int32_t> types;
          std::unique_ptr<CTavColDscList> list(TavPdxParseColumns(&r, form, &types));
          if (static_cast<int32_t>(types.size()) != list->Count()) __builtin_trap();
        } else if (pick == 1) {
          std::unique_ptr<CTavIndexDscList> list(TavPdxParseIndexes(&r, form));
        } else {
          TavPdxRow row;
          TavPdxDecodeRecord(&r, columns, form, nullptr, 0, &row);
          if (static_cast<int32_t>(row.size()) != columns) __builtin_trap();
          CTavUcStr text;
          for (auto& v : row) v->GetString(&text);
        }
        return 1;
      },
      [](TavConditionCode) { return 0; });
  return 0;
}
