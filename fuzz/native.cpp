// Fuzz target: the FoxPro driver's native-statement tokenizer over
// arbitrary UTF-8 text, walked as the statements read it: white space,
// words, identifiers (regular and delimited) and single characters, from
// every position the walk reaches. Every step stays inside the text and the
// walk always moves on.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drivers/fox/native.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const int32_t units = TavUtf8UcLength(bytes, int32_t(size));
  std::vector<char16_t> buffer(size_t(units) + 1, u'\0');
  TavUtf8ToUc(buffer.data(), units + 1, bytes, int32_t(size));
  CTavDDA area;
  area.Create(4);
  void* previous = TavGetThreadSlot(1);
  TavSetThreadSlot(1, &area);
  TavTry(
      [&] {
        CTavUcStr text;
        if (units > 0) text.Assign(buffer.data(), units);
        const int32_t n = text.Length();
        int32_t position = 0;
        for (int32_t step = 0; position < n; ++step) {
          if (step > 4 * n + 4) __builtin_trap();  // the walk always moves on
          const int32_t start = position;
          TavFoxSkipSpace(text, &position);
          CTavUcStr word;
          TavFoxReadWord(&word, text, &position);
          if (position < start || position > n || word.Length() > n) __builtin_trap();
          int32_t at = position;
          CTavUcStr ident;
          TavTry([&] { return TavFoxReadIdent(&ident, text, &at); }, [](TavConditionCode) { return 0; });
          if (at < position || at > n) __builtin_trap();
          position = at;
          if (position == start) ++position;  // a character no reader takes
          area.Clear();
        }
        return 0;
      },
      [](TavConditionCode) { return 0; });
  TavSetThreadSlot(1, previous);
  return 0;
}
