// Fuzz target: arbitrary bytes read as UTF-8 SQL text and parsed as one
// statement, with a diagnostics area current as in a driver: a parse must
// end in a tree or in exactly one posted condition, never in a crash, a
// leak or a stack overflow; a tree must print.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  int32_t units = TavUtf8UcLength(bytes, int32_t(size));
  std::vector<char16_t> buffer(size_t(units) + 1, u'\0');
  TavUtf8ToUc(buffer.data(), units + 1, bytes, int32_t(size));
  CTavUcStr text;
  if (units > 0) text.Assign(buffer.data(), units);

  CTavDDA area;
  area.Create(10);
  TavSetThreadSlot(1, &area);
  CTavParser parser(text);
  std::unique_ptr<CTavNode> root;
  const TavConditionCode code = TavTry(
      [&] {
        root.reset(parser.Parse());
        return TavConditionCode(0);
      },
      [](TavConditionCode raised) { return raised; });
  if (code == 0) {
    // A tree, its code in the area and no condition.
    if (!root || area.Count() != 0 || area.StatementCode() == 0) __builtin_trap();
    CTavUcStr printed;
    TavTry([&] { return root->Print(printed); }, [](TavConditionCode) { return 0; });
    // The same text through the other two entries.
    parser.SetText(text);
    TavTry([&] { return parser.Check(); }, [](TavConditionCode) { return 0; });
    parser.SetText(text);
    CTavNodeFactory factory;
    CTavUcStr translated;
    TavTry([&] { return parser.Translate(translated, &factory); }, [](TavConditionCode) { return 0; });
  } else {
    // No tree, one condition of that code, no statement code.
    if (root || area.Count() != 1 || area.Code(0) != code || area.StatementCode() != 0)
      __builtin_trap();
  }
  root.reset();
  TavSetThreadSlot(1, nullptr);
  return 0;
}
