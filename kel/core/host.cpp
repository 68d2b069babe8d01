// KEL core: the holder of the host's function table and the module's use
// of the host's memory families.
#include "kel/core/host.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {
const QdHostFuncs* gHost = nullptr;

// A set of object ids as bits in pages of 4096 ids, a page made at its
// first id and freed with its last. Ids are the host's session-wide ones,
// handed out in order and never reused, so a drawing's objects fill few
// pages densely: adding and removing cost no allocation per id (a node set
// allocated one per attached reactor, a large share of opening a drawing
// with many links).
class CKelIdBits {
 public:
  void Insert(uint32_t id) {
    const size_t p = id >> kPageBits;
    if (p >= mPages.size()) mPages.resize(p + 1);
    if (!mPages[p]) mPages[p] = std::make_unique<Page>();
    Page& page = *mPages[p];
    uint64_t& word = page.bits[(id & kPageMask) >> 6];
    const uint64_t bit = uint64_t{1} << (id & 63);
    if (!(word & bit)) word |= bit, ++page.count;
  }
  void Erase(uint32_t id) {
    const size_t p = id >> kPageBits;
    if (p >= mPages.size() || !mPages[p]) return;
    Page& page = *mPages[p];
    uint64_t& word = page.bits[(id & kPageMask) >> 6];
    const uint64_t bit = uint64_t{1} << (id & 63);
    if (!(word & bit)) return;
    word &= ~bit;
    if (--page.count == 0) mPages[p].reset();
  }
  template <class Each>
  void ForEach(Each&& each) const {
    for (size_t p = 0; p < mPages.size(); ++p) {
      if (!mPages[p]) continue;
      for (size_t w = 0; w < kWords; ++w)
        for (uint64_t word = mPages[p]->bits[w]; word; word &= word - 1)
          each(static_cast<uint32_t>((p << kPageBits) | (w << 6) | static_cast<size_t>(__builtin_ctzll(word))));
    }
  }

 private:
  static constexpr uint32_t kPageBits = 12;
  static constexpr uint32_t kPageMask = (1u << kPageBits) - 1;
  static constexpr size_t kWords = (size_t{1} << kPageBits) / 64;
  struct Page {
    uint64_t bits[kWords] = {};
    uint32_t count = 0;
  };
  std::vector<std::unique_ptr<Page>> mPages;
};

// The ids of the objects each object reactor is attached to. Made once and
// kept for the process: the module's image stays mapped after an unload.
std::unordered_map<const QdDbObjectReactor*, CKelIdBits>& Attached() {
  static auto* m = new std::unordered_map<const QdDbObjectReactor*, CKelIdBits>;
  return *m;
}
}  // namespace

void KelSetHostFuncs(const QdHostFuncs* funcs) { gHost = funcs; }

const QdHostFuncs* KelHostFuncs() { return gHost; }

void KelPrint(const char* text) {
  if (gHost && gHost->printFormatted && text) gHost->printFormatted("%s", text);
}

void* KelObjectAlloc(size_t size) { return gHost && gHost->objectAlloc ? gHost->objectAlloc(size) : nullptr; }

void KelObjectFree(void* block) {
  if (block && gHost && gHost->objectFree) gHost->objectFree(block);
}

void* KelTableAlloc(size_t size) { return gHost && gHost->tableAlloc ? gHost->tableAlloc(size) : nullptr; }

void* KelTableAllocZeroed(size_t size) {
  return gHost && gHost->tableAllocZeroed ? gHost->tableAllocZeroed(1, size) : nullptr;
}

void* KelTableRealloc(void* block, size_t size) {
  return gHost && gHost->tableRealloc ? gHost->tableRealloc(block, size) : nullptr;
}

void KelTableFree(void* block) {
  if (block && gHost && gHost->tableFree) gHost->tableFree(block);
}

char* KelTextAlloc(size_t size) { return gHost && gHost->textAlloc ? gHost->textAlloc(size) : nullptr; }

void KelTextFree(void* block) {
  if (block && gHost && gHost->textFree) gHost->textFree(block);
}

char* KelTextCopy(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  char* copy = KelTextAlloc(n + 1);
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

int32_t KelAttachReactor(QdDbObject* obj, QdDbObjectReactor* reactor) {
  if (!obj || !reactor) return kQdError;
  const int32_t status = obj->attachReactor(reactor);
  if (status == kQdOk) Attached()[reactor].Insert(obj->id());
  return status;
}

int32_t KelDetachReactor(QdDbObject* obj, QdDbObjectReactor* reactor) {
  if (!obj || !reactor) return kQdError;
  if (auto it = Attached().find(reactor); it != Attached().end()) it->second.Erase(obj->id());
  return obj->detachReactor(reactor);
}

void KelDetachEverywhere(QdDbObjectReactor* reactor) {
  auto it = reactor ? Attached().find(reactor) : Attached().end();
  if (it == Attached().end()) return;
  const CKelIdBits ids = std::move(it->second);
  Attached().erase(it);
  ids.ForEach([&](uint32_t id) {
    QdDbObject* obj = nullptr;
    if (!gHost || !gHost->openById || gHost->openById(&obj, id, kQdForNotify, true) != kQdOk) return;
    obj->detachReactor(reactor);
    obj->close();
  });
}
