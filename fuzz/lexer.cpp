// Fuzz target: arbitrary bytes read as UTF-8 SQL text and lexed to its end,
// also stepping back through saved copies and reading interval qualifiers,
// as the parser drives the lexer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tav/foundation/charset.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/parse/lexer.h"
#include "tav/values/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  int32_t units = TavUtf8UcLength(bytes, int32_t(size));
  std::vector<char16_t> buffer(size_t(units) + 1, u'\0');
  TavUtf8ToUc(buffer.data(), units + 1, bytes, int32_t(size));
  TavTry(
      [&] {
        CTavUcStr text;
        if (units > 0) text.Assign(buffer.data(), units);
        CTavLexer lexer(text);
        CTavLexer saved;
        int32_t steps = 0;
        for (int32_t code = lexer.NextToken(); code != kTavTokEndOfText; code = lexer.NextToken()) {
          if (++steps > 100000) __builtin_trap();  // the scan always moves on
          if (code == kTavTokLiteral && !lexer.CurrentLiteral()) __builtin_trap();
          if (lexer.IsDatetimeField()) {
            CTavLexer probe(lexer);
            int32_t leading = 0, fractional = 0;
            TavTry([&] { return probe.ParseIntervalQualifier(&leading, &fractional); },
                   [](TavConditionCode) { return int32_t(0); });
          }
          if (steps % 7 == 1) saved = lexer;
          if (steps % 13 == 0 && saved.TokenCode() == kTavTokLiteral) {
            // A saved literal survives the original moving on.
            CTavUcStr printed;
            saved.CurrentLiteral()->PrintLiteral(&printed);
          }
        }
        return 0;
      },
      [](TavConditionCode) { return 0; });
  return 0;
}
