// Fuzz target: arbitrary lines typed as the answers to one of the host's
// input calls (the first byte picks which). Every call must end with a
// known status, never overrun the caller's buffer and leave nothing live.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/core.h"
#include "host/include/qdhost_embed.h"

namespace {

bool Known(int32_t st) {
  return st == kQdNormal || st == kQdNone || st == kQdError || st == kQdCancelled || st == kQdRejected ||
         st == kQdFailure || st == kQdKeywordTyped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    QdEmbedStart(false);
    for (const char* line : {"NEW", "MAKE Line start=0,0 end=1,0", "MAKE Point position=1,1"})
      QdEmbedRunLine(line, "");
    return true;
  }();
  (void)started;
  if (size < 1 || size > 4096) return 0;
  std::vector<std::string> lines;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (size_t at = 0; at <= text.size();) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    // Directives could run commands that write files; answers are the target.
    if (!line.empty() && line[0] == '!') line[0] = '?';
    lines.push_back(line);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  QdEmbedQueueInput(lines);
  const QdHostFuncs& h = *QdHostTable();
  h.setInputKeywords(data[0] >> 4, "eXit Update UNselect Del delAll ");
  char buf[8];
  std::memset(buf, 0, sizeof buf);
  int32_t st = kQdNormal, i, name[2];
  double p[3], m[4][4];
  const double base[3] = {1, 1, 0};
  QdResBuf* holders = nullptr;
  switch (data[0] % 9) {
    case 0: st = h.askKeyword("K: ", buf, sizeof buf); break;
    case 1: st = h.askText(data[0] & 0x10, "T: ", buf, sizeof buf, data[0] & 0x20); break;
    case 2: st = h.askInteger("I: ", &i); break;
    case 3: st = h.askPoint(nullptr, "P: ", p); break;
    case 4: st = h.askDistance(data[0] & 0x10 ? base : nullptr, "D: ", p); break;
    case 5: st = h.askAngle(data[0] & 0x10 ? base : nullptr, "A: ", p); break;
    case 6: st = h.pickInside("S: ", name, p, m, &holders); break;
    case 7:
      st = h.selectionSelect(nullptr, nullptr, nullptr, nullptr, name);
      if (st == kQdNormal) h.selectionFree(name);
      break;
    case 8: st = h.distanceFromText(text.c_str(), -1, p) | h.angleFromText(text.c_str(), -1, p); break;
  }
  if ((data[0] % 9 != 8 && !Known(st)) || std::memchr(buf, 0, sizeof buf) == nullptr) std::abort();
  if (holders) h.releaseChain(holders);
  // What is left unread is dropped with what was shown.
  while (h.askText(1, "", buf, sizeof buf, 0) != kQdCancelled) {
  }
  QdTakeTranscript();
  if (!QdLiveSelections().empty()) std::abort();
  return 0;
}
