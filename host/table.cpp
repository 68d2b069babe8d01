// The function table handed to modules: thin wrappers that take null
// pointers and route to the host's parts.
#include <cstdarg>
#include <string>

#include "host/core.h"

namespace {

int32_t Print(const char* text) {
  // The check has to come before QdOut, because building a string_view from a null pointer is
  // undefined.
  if (!text) return kQdError;
  QdOut(text);
  return kQdNormal;
}

int32_t ShowAlert(const char* text, const char* title) {
  if (!text) return kQdError;
  // A null title is accepted and shows as empty brackets, while a null text is refused.
  QdOut(std::string("[") + (title ? title : "") + "] " + text + "\n");
  return kQdNormal;
}

int32_t PrintFormatted(const char* format, ...) {
  if (!format) return kQdError;
  va_list args;
  va_start(args, format);
  // The arguments are formatted into a string first, so va_end runs before any output is made.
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
  // The chain is built completely between va_start and va_end; the list must not be used after
  // that.
  QdResBuf* r = QdBuildChainV(type, args);
  va_end(args);
  return r;
}

// Each wrapper fixes the family its blocks belong to, and the matching free names the same one. A
// new pair must keep that match.
void* TableAlloc(size_t size) { return QdAlloc(QdFamily::kTable, size, false); }
void* TableAllocZeroed(size_t count, size_t size) {
  // Without this test count * size could wrap round and yield a block far smaller than asked for.
  // The size test also avoids dividing by zero; a size of 0 goes on as a request for 0 bytes.
  if (size && count > SIZE_MAX / size) return nullptr;
  return QdAlloc(QdFamily::kTable, count * size, true);
}
void* TableRealloc(void* block, size_t size) { return QdRealloc(QdFamily::kTable, block, size); }
void TableFree(void* block) { QdFree(QdFamily::kTable, block); }
char* TextAlloc(size_t size) { return static_cast<char*>(QdAlloc(QdFamily::kText, size, false)); }
void TextFree(void* block) { QdFree(QdFamily::kText, block); }
void* ObjectAlloc(size_t size) { return QdAlloc(QdFamily::kObject, size, false); }
void ObjectFree(void* block) { QdFree(QdFamily::kObject, block); }

QdDbDatabase* CurrentDrawing() { return QdCurrentDrawing(); }

// The id is looked up across the host first to learn which drawing holds the object, and that
// drawing then does the opening. The early returns leave *out untouched.
int32_t OpenById(QdDbObject** out, uint32_t id, int32_t mode, bool openErased) {
  if (!out) return kQdError;
  QdDbObject* obj = QdObjectById(id);
  if (!obj || !obj->drawing()) return kQdNoSuchId;
  return obj->drawing()->open(out, id, mode, openErased);
}

int32_t OpenEntityById(QdDbObject** out, uint32_t id, int32_t mode, bool openErased) {
  if (!out) return kQdError;
  QdDbObject* obj = QdObjectById(id);
  if (!obj || !obj->drawing()) return kQdNoSuchId;
  // The kind is tested before opening, so an object that is not an entity is refused without ever
  // being opened.
  if (!obj->isEntity()) return kQdNotAnEntity;
  return obj->drawing()->open(out, id, mode, openErased);
}

int32_t HandleToId(QdDbDatabase* db, const char* handle, uint32_t* out) {
  uint64_t h;
  if (!db || !handle || !out) return kQdError;
  // Malformed handle text is answered like an unknown handle; kQdError is kept for null arguments.
  if (!QdParseHandle(handle, &h)) return kQdNoSuchId;
  uint32_t id = db->idOfHandle(h);
  // An erased object counts as absent here, although OpenById can be asked for erased ones.
  if (!id || db->object(id)->erased()) return kQdNoSuchId;
  *out = id;
  return kQdOk;
}

int32_t EntityNameToId(const int32_t* name, uint32_t* out) {
  if (!name || !out) return kQdError;
  QdDbObject* obj = QdObjectById(static_cast<uint32_t>(name[0]));
  // An entity name is two integers: the id in the first and 0 in the second, as IdToEntityName
  // writes them. Any other second value is rejected.
  if (!obj || name[1] != 0) return kQdNoSuchId;
  *out = obj->id();
  return kQdOk;
}

// The caller provides room for two integers. Ids above 0x7FFFFFFF are stored as negative numbers,
// and the cast in EntityNameToId turns them back.
int32_t IdToEntityName(uint32_t id, int32_t* name) {
  if (!name) return kQdError;
  if (!QdObjectById(id)) return kQdNoSuchId;
  name[0] = static_cast<int32_t>(id);
  name[1] = 0;
  return kQdOk;
}

}  // namespace

// Entries not assigned here keep whatever the caller's table already held.
void QdFillBaseTable(QdHostFuncs& t) {
  t.print = Print;
  t.showAlert = ShowAlert;
  t.printFormatted = PrintFormatted;
  t.reportFailure = ReportFailure;
  t.printFatal = PrintFatal;
  t.checkSymbolName = QdCheckSymbolName;
  t.matchPattern = QdMatchPattern;
  t.newElement = QdNewElement;
  t.releaseChain = QdReleaseChain;
  t.buildChain = BuildChain;
  t.tableAlloc = TableAlloc;
  t.tableAllocZeroed = TableAllocZeroed;
  t.tableRealloc = TableRealloc;
  t.tableFree = TableFree;
  t.textAlloc = TextAlloc;
  t.textFree = TextFree;
  t.objectAlloc = ObjectAlloc;
  t.objectFree = ObjectFree;
  t.statusText = QdStatusText;
  t.currentDrawing = CurrentDrawing;
  t.openById = OpenById;
  t.openEntityById = OpenEntityById;
  t.handleToId = HandleToId;
  t.entityNameToId = EntityNameToId;
  t.idToEntityName = IdToEntityName;
}
