// KEL core: the holder of the host's function table and the module's use
// of the host's memory families.
#include "kel/core/host.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {
const QdHostFuncs* gHost = nullptr;

// The ids of the objects each object reactor is attached to. Made once and
// kept for the process: the module's image stays mapped after an unload.
std::unordered_map<const QdDbObjectReactor*, std::unordered_set<uint32_t>>& Attached() {
  static auto* m = new std::unordered_map<const QdDbObjectReactor*, std::unordered_set<uint32_t>>;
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
  if (status == kQdOk) Attached()[reactor].insert(obj->id());
  return status;
}

int32_t KelDetachReactor(QdDbObject* obj, QdDbObjectReactor* reactor) {
  if (!obj || !reactor) return kQdError;
  if (auto it = Attached().find(reactor); it != Attached().end()) it->second.erase(obj->id());
  return obj->detachReactor(reactor);
}

void KelDetachEverywhere(QdDbObjectReactor* reactor) {
  auto it = reactor ? Attached().find(reactor) : Attached().end();
  if (it == Attached().end()) return;
  const std::unordered_set<uint32_t> ids = std::move(it->second);
  Attached().erase(it);
  for (uint32_t id : ids) {
    QdDbObject* obj = nullptr;
    if (!gHost || !gHost->openById || gHost->openById(&obj, id, kQdForNotify, true) != kQdOk) continue;
    obj->detachReactor(reactor);
    obj->close();
  }
}
