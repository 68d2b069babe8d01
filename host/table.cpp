// The function table handed to modules: thin wrappers that take null
// pointers and route to the host's parts.
#include <cstdarg>
#include <string>

#include "host/core.h"

namespace {

int32_t Print(const char* text) {
  if (!text) return kQdError;
  QdOut(text);
  return kQdNormal;
}

int32_t ShowAlert(const char* text, const char* title) {
  if (!text) return kQdError;
  QdOut(std::string("[") + (title ? title : "") + "] " + text + "\n");
  return kQdNormal;
}

int32_t PrintFormatted(const char* format, ...) {
  if (!format) return kQdError;
  va_list args;
  va_start(args, format);
  std::string s = QdFormat(format, args);
  va_end(args);
  QdOut(s);
  return kQdNormal;
}

int32_t ReportFailure(const char* text) {
  if (!text) return kQdError;
  QdOut(std::string("failure: ") + text + "\n");
  return kQdNormal;
}

int32_t PrintFatal(const char* text) {
  if (!text) return kQdError;
  QdOut(std::string("fatal: ") + text + "\n");
  return kQdNormal;
}

QdResBuf* BuildChain(int32_t type, ...) {
  va_list args;
  va_start(args, type);
  QdResBuf* r = QdBuildChainV(type, args);
  va_end(args);
  return r;
}

void* TableAlloc(size_t size) { return QdAlloc(QdFamily::kTable, size, false); }
void* TableAllocZeroed(size_t count, size_t size) {
  if (size && count > SIZE_MAX / size) return nullptr;
  return QdAlloc(QdFamily::kTable, count * size, true);
}
void* TableRealloc(void* block, size_t size) { return QdRealloc(QdFamily::kTable, block, size); }
void TableFree(void* block) { QdFree(QdFamily::kTable, block); }
char* TextAlloc(size_t size) { return static_cast<char*>(QdAlloc(QdFamily::kText, size, false)); }
void TextFree(void* block) { QdFree(QdFamily::kText, block); }
void* ObjectAlloc(size_t size) { return QdAlloc(QdFamily::kObject, size, false); }
void ObjectFree(void* block) { QdFree(QdFamily::kObject, block); }

const QdHostFuncs kTable = {
    Print,
    ShowAlert,
    PrintFormatted,
    ReportFailure,
    PrintFatal,
    QdCheckSymbolName,
    QdMatchPattern,
    QdNewElement,
    QdReleaseChain,
    BuildChain,
    TableAlloc,
    TableAllocZeroed,
    TableRealloc,
    TableFree,
    TextAlloc,
    TextFree,
    ObjectAlloc,
    ObjectFree,
    QdStatusText,
};

}  // namespace

const QdHostFuncs* QdHostTable() { return &kTable; }
