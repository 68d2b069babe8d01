// The host's memory families (table blocks, element texts, module
// objects): each live block is known with its family, so a free of a block
// of another family, or of one no longer live, is reported instead of
// corrupting the heap, and the live counts show what a module leaves behind.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/core.h"

namespace {

struct Block {
  QdFamily family;
  size_t size;
};

struct Memory {
  std::mutex lock;
  std::unordered_map<void*, Block> live;
  long counts[kQdFamilies] = {};
  long failIn[kQdFamilies] = {};  // countdown to the failing allocation; 0 none
  long badFrees = 0;
};

Memory& Mem() {
  static Memory* m = new Memory;  // outlives every static that frees host memory
  return *m;
}

// True when this allocation of the family is the one set to fail.
bool ShouldFail(Memory& m, QdFamily f) {
  long& n = m.failIn[static_cast<int>(f)];
  if (n == 0) return false;
  return --n == 0;
}

// Addresses differ from run to run, so the report names none.
void ReportBadFree(const char* what, QdFamily f) {
  std::string shown = std::string("host memory: ") + what + " in the " + QdFamilyName(f) + " family\n";
  QdOut(shown);
}

}  // namespace

const char* QdFamilyName(QdFamily f) {
  switch (f) {
    case QdFamily::kTable: return "table";
    case QdFamily::kText: return "text";
    case QdFamily::kObject: return "object";
  }
  return "?";
}

void* QdAlloc(QdFamily f, size_t size, bool zeroed) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  if (ShouldFail(m, f)) return nullptr;
  void* p = zeroed ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
  if (!p) return nullptr;
  m.live[p] = Block{f, size};
  ++m.counts[static_cast<int>(f)];
  return p;
}

void* QdRealloc(QdFamily f, void* block, size_t size) {
  if (!block) return QdAlloc(f, size, false);
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  auto it = m.live.find(block);
  if (it == m.live.end() || it->second.family != f) {
    ++m.badFrees;
    ReportBadFree(it == m.live.end() ? "reallocation of no live block" : "reallocation of a block of another family",
                  f);
    return nullptr;
  }
  // A failing reallocation leaves the block as it was.
  if (ShouldFail(m, f)) return nullptr;
  void* p = std::realloc(block, size ? size : 1);
  if (!p) return nullptr;
  m.live.erase(it);
  m.live[p] = Block{f, size};
  return p;
}

void QdFree(QdFamily f, void* block) {
  if (!block) return;
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  auto it = m.live.find(block);
  if (it == m.live.end()) {
    ++m.badFrees;
    ReportBadFree("double free or free of no live block", f);
    return;
  }
  if (it->second.family != f) {
    ++m.badFrees;
    ReportBadFree((std::string("free of a block of the ") + QdFamilyName(it->second.family) + " family").c_str(), f);
    return;
  }
  --m.counts[static_cast<int>(f)];
  m.live.erase(it);
  std::free(block);
}

long QdLiveCount(QdFamily f) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  return m.counts[static_cast<int>(f)];
}

void QdFailAllocation(QdFamily f, long nth) {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  m.failIn[static_cast<int>(f)] = nth < 0 ? 0 : nth;
}

long QdBadFreeCount() {
  Memory& m = Mem();
  std::lock_guard<std::mutex> g(m.lock);
  return m.badFrees;
}

char* QdTextCopy(std::string_view text) {
  char* p = static_cast<char*>(QdAlloc(QdFamily::kText, text.size() + 1, false));
  if (!p) return nullptr;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}
