// KEL core: the holder of the host's function table and the module's use
// of the host's memory families.
#include "kel/core/host.h"

#include <cstring>

namespace {
const QdHostFuncs* gHost = nullptr;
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
