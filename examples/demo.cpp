// Demonstration of the library as it stands: the library started from
// TAV.INI, text through a character set, words sorted under two collations,
// the allocator's statistics, a condition raised through nested TRY levels
// into the thread's diagnostics area, and that area sent as a message
// record and read back.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tav/foundation/charset.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/libstart.h"

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/object.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/foundation/wcs.h"

namespace {

class CDemoRow : public CTavObject {
 public:
  explicit CDemoRow(int id) : mId(id) {}
  ~CDemoRow() override { std::printf("    row %d released while unwinding\n", mId); }
  int mId;
};

int Innermost() {
  CDemoRow row(3);
  std::printf("  level 3: raising 22012 (division by zero)\n");
  return TavRaise(0x220C);
}

int Middle() {
  return TavTry([] { CDemoRow row(2); return Innermost(); },
                [](TavConditionCode code) {
                  std::printf("  level 2: caught %04X, raising it again\n", code);
                  return TavRethrow(code);
                });
}

// The words sorted by a collation, printed in UTF-8.
void PrintSorted(const char* collationName, std::vector<std::u16string> words) {
  CTavCollation* collation = TavTry([&] { return TavFindCollation(collationName); },
                                    [](TavConditionCode) -> CTavCollation* { return nullptr; });
  if (!collation) {
    std::printf("  %-10s (not available)\n", collationName);
    return;
  }
  std::stable_sort(words.begin(), words.end(), [&](const std::u16string& a, const std::u16string& b) {
    return TavCollCompare(collation, a.c_str(), b.c_str()) < 0;
  });
  std::printf("  %-10s", collationName);
  for (const std::u16string& w : words) {
    char text[64];
    TavUcToUtf8(text, sizeof text, w.c_str(), -1);
    std::printf(" %s", text);
  }
  std::printf("\n");
}

bool ShowStart() {
  std::printf("Library start from TAV.INI: %s (startup code %04X), character set %s, collation %s\n",
              TavLibStartState() == 1 ? "started" : "failed", TavStartupCode(), TavActiveCharSetName(),
              TavActiveCollationName());
  if (TavLibStartState() != 1) {
    std::printf("  (point the environment variable TAV at build/etc, as the README does)\n\n");
    return false;
  }
  // The euro sign and o-acute are in cp1252; the combining acute accent and
  // the Polish letters are not and travel as escapes. Reading the bytes back
  // turns the escapes into their characters and composes e + U+0301 into
  // one character.
  const char16_t text[] = u"Cafe\u0301 \u20AC 5 \u0141\u00F3d\u017A";
  CTavCharSet* cp1252 = TavTry([] { return TavFindCharSet("cp1252"); },
                               [](TavConditionCode) -> CTavCharSet* { return nullptr; });
  if (cp1252) {
    char narrow[64];
    int32_t bytes = TavUcToMb(narrow, sizeof narrow, text, -1, cp1252);
    char16_t back[64];
    int32_t units = TavMbToUc(back, 64, narrow, bytes, cp1252);
    std::printf("  cp1252: %d UTF-16 units became %d bytes:", TavWcsLen(text), bytes);
    for (int32_t i = 0; i < bytes; ++i) std::printf(" %02X", uint8_t(narrow[i]));
    char utf8[64];
    TavUcToUtf8(utf8, sizeof utf8, back, units);
    std::printf("\n         and read back as \"%s\" (%d units)\n", utf8, units);
  }
  std::printf("Words sorted:\n");
  std::vector<std::u16string> words = {u"Stra\u00DFe", u"strasse", u"\u00C6ther", u"aether", u"chico",
                                       u"cosa",        u"dado",    u"Zebra",       u"\u00E9t\u00E9"};
  PrintSorted("unicode", words);
  PrintSorted("latin_ai", words);
  PrintSorted("latin_trad", words);
  std::printf("\n");
  return true;
}

}  // namespace

int main() {
  std::printf("TAV library frame demo\n\n");
  bool started = ShowStart();
  std::printf("Allocator: live blocks at start %d\n", TavLiveBlocks());
  void* small[100];
  for (int i = 0; i < 100; ++i) small[i] = TavAlloc(static_cast<size_t>(16 + i * 8));
  void* big = TavAlloc(200000);
  std::printf("  after 100 small blocks and one of 200000 bytes: live blocks %d\n", TavLiveBlocks());
  for (int i = 0; i < 100; i += 2) TavFree(small[i]);
  std::printf("  after freeing every second small block: live blocks %d\n", TavLiveBlocks());
  for (int i = 1; i < 100; i += 2) TavFree(small[i]);
  TavFree(big);
  std::printf("  after freeing the rest: live blocks %d\n\n", TavLiveBlocks());

  CTavDDA area;
  area.Create(10);
  TavSetThreadSlot(1, &area);  // the thread's current diagnostics area
  TavPostCondition(kTavStringTruncation);  // a warning first: posted, not raised

  std::printf("A condition through three TRY levels:\n");
  int result = TavTry([] { CDemoRow row(1); return Middle(); },
                      [](TavConditionCode code) {
                        char state[6] = {};
                        TavSqlState(code, state);
                        std::printf("  level 1: handled %04X (SQLSTATE %s); the function answers -1\n", code, state);
                        return -1;
                      });
  std::printf("Result %d, open levels afterwards %d\n\n", result, TavTryDepth() + 1);

  std::vector<uint8_t> wire(area.MarshalSize());
  area.Marshal(wire.data(), static_cast<uint32_t>(wire.size()));
  CTavDDA received;
  received.Unmarshal(wire.data(), static_cast<uint32_t>(wire.size()));
  std::printf("The diagnostics area, sent as a %zu-byte record and read back:\n", wire.size());
  for (int32_t i = 0; i < received.Count(); ++i) {
    char text[200];
    received.Message(i)->ToMb(text, sizeof text - 1);
    std::printf("  condition %d: code %04X, SQLSTATE %s, \"%s\"\n", i + 1, received.Code(i), received.SqlState(i),
                text);
  }
  TavSetThreadSlot(1, nullptr);
  return started && result == -1 && received.Count() == 2 ? 0 : 1;
}
