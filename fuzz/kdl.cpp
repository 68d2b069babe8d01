// Fuzz target: arbitrary bytes as a dialog file, then (after a line "%%")
// as the events typed at its first dialog. A file that does not read must
// give "dialog file F line N: what" and nothing; one that reads runs its
// first dialog on the events, which must end with a status and leave no
// dialog running.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fuzz/scratch.h"
#include "host/core.h"
#include "host/include/qdhost_embed.h"

namespace {

const std::string& Dir() { return fuzzscratch::Directory("kdl"); }

void Check(const std::vector<QdDialogDef>& defs) {
  std::set<std::string> names;
  for (const QdDialogDef& d : defs) {
    if (!names.insert(d.name).second || d.title.size() > kQdMaxLabel) std::abort();
    std::set<std::string> keys{d.titleKey};
    for (const QdTileDef& t : d.tiles)
      if (!keys.insert(t.key).second || t.key.empty() || t.key.size() > kQdMaxKey || t.label.size() > kQdMaxLabel ||
          (t.type == "slider" && t.min >= t.max))
        std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    QdEmbedStart(false);
    QdEmbedRunLine("NEW", "");
    return true;
  }();
  (void)started;
  if (size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char*>(data), size), events;
  if (size_t cut = text.find("\n%%\n"); cut != std::string::npos) {
    events = text.substr(cut + 4);
    text.resize(cut + 1);
  }
  std::vector<QdDialogDef> defs;
  std::string error = QdReadDialogFile(text, "f.kdl", &defs);
  if (!error.empty()) {
    if (!defs.empty() || error.rfind("dialog file f.kdl line ", 0) != 0) std::abort();
    return 0;
  }
  Check(defs);
  if (defs.empty()) return 0;
  std::string path = Dir() + "/f.kdl";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  const QdHostFuncs& h = *QdHostTable();
  int32_t file = 0, dlg = 0, status = -1;
  if (h.dialogFileLoad(path.c_str(), &file) != kQdNormal) std::abort();
  if (h.dialogOpen(defs[0].name.c_str(), file, nullptr, -1, -1, &dlg) != kQdNormal) std::abort();
  for (const QdTileDef& t : defs[0].tiles) {
    if (t.type != "list" && t.type != "popup") continue;
    h.beginTileList(dlg, t.key.c_str(), 3, 0);
    for (const char* item : {"a", "b", "c"}) h.addTileListItem(item);
    h.endTileList();
  }
  std::vector<std::string> lines;
  for (size_t at = 0; at < events.size();) {
    size_t nl = events.find('\n', at);
    std::string line = events.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    // Directives could run commands that write files; events are the target.
    if (!line.empty() && line[0] == '!') line[0] = '?';
    lines.push_back(line);
    at = nl == std::string::npos ? events.size() : nl + 1;
  }
  QdEmbedQueueInput(lines);
  if (h.dialogRun(dlg, &status) != kQdNormal || QdDialogDepth() != 0) std::abort();
  // What is left unread is dropped.
  char buf[8];
  while (h.askText(1, "", buf, sizeof buf, 0) != kQdCancelled) {
  }
  if (h.dialogFileUnload(file) != kQdNormal) std::abort();
  QdTakeTranscript();
  return 0;
}
