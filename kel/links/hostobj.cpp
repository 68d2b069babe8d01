// KEL links: host object helpers of the drawing side.
#include "kel/links/hostobj.h"

#include <cstring>

#include "kel/core/host.h"

// Answers questions about host objects for the drawing side: their class, block, layer and handle,
// and whether they can be opened. Class tests go through the host's class records, either by name
// or, for the few kinds asked of many entities, through a table that is kept once complete.
// KelOpenOfClass builds on the name test and hands out open objects that the caller must close.
// The iterators copy ids when they are made, so they hold no object open and look at each object
// again as they advance. Most helpers answer null, 0 or false for an object of the wrong type.
bool KelIsHostKind(const QdRxObject* obj, const char* cls) {
  if (!obj || !cls) return false;
  const QdRxClass* record = QdClassByName(cls);
  return record && obj->isDerivedFrom(record);
}

// The object's class record is fetched once and tested against each name in turn. A null name or
// one the host does not know is passed over, so it neither matches nor ends the search.
bool KelIsAnyHostKind(const QdRxObject* obj, std::initializer_list<const char*> classes) {
  const QdRxClass* mine = obj ? obj->classRecord() : nullptr;
  if (!mine) return false;
  for (const char* cls : classes)
    if (const QdRxClass* record = cls ? QdClassByName(cls) : nullptr; record && mine->isA(record)) return true;
  return false;
}

namespace {
struct KindClass {
  const char* name;
  uint32_t kinds;
};
constexpr KindClass kKindClasses[] = {
    {"QdDbAttribute", kKelKindSubEntity},
    {"QdDbVertex", kKelKindSubEntity},
    {"QdDbFaceRecord", kKelKindSubEntity},
    {"QdDbPolyFaceMesh", kKelKindPolyFaceMesh | kKelKindOwnsEntities},
    {kKelBlockReferenceClass, kKelKindBlockReference | kKelKindOwnsEntities},
    {"QdDb2dPolyline", kKelKindOwnsEntities},
    {"QdDb3dPolyline", kKelKindOwnsEntities},
    {"QdDbPolygonMesh", kKelKindOwnsEntities},
};
// The table sizes KindTable::records, and a row and its record share one index, so a new row needs
// no change elsewhere.
constexpr size_t kKindCount = sizeof kKindClasses / sizeof kKindClasses[0];

// The records of kKindClasses, kept once the host knew them all, and the
// lowest class every one of them derives from without being it: no class
// from there up is one of them, so a walk up an object's chain stops there.
struct KindTable {
  const QdRxClass* records[kKindCount] = {};
  const QdRxClass* above = nullptr;
};

// Climbs from the first class's parent until every record derives from the class reached. If X and
// Y derive from P, Z from Q, and P and Q from R, the climb from X rejects P because of Z and stops
// at R. The test r != c matters when a listed class is itself an ancestor of the others: stopping
// there would lose its bits.
bool Fill(KindTable* t) {
  for (size_t i = 0; i < kKindCount; ++i)
    if (!(t->records[i] = QdClassByName(kKindClasses[i].name))) return false;
  t->above = nullptr;
  for (const QdRxClass* c = t->records[0]->parent(); c && !t->above; c = c->parent()) {
    bool belowAll = true;
    for (const QdRxClass* r : t->records) belowAll = belowAll && r != c && r->isA(c);
    if (belowAll) t->above = c;
  }
  return true;
}

const KindTable& Kinds(KindTable* scratch) {
  static KindTable kept;
  static bool complete = false;
  if (complete) return kept;
  // As long as one class is unknown to the host, the lookup is repeated on each call. The caller's
  // scratch then holds the records found before the first gap, with above null, so those kinds are
  // still recognised.
  if (!Fill(scratch)) return *scratch;
  kept = *scratch;
  complete = true;
  return kept;
}
}  // namespace

bool KelIsSubEntity(const QdRxObject* obj) { return (KelHostKindsOf(obj) & kKelKindSubEntity) != 0; }

// Collects the bits of each listed class on the way up the object's chain, so a class derived from
// QdDbPolyFaceMesh gets both bits of that row. Null gives 0.
uint32_t KelHostKindsOf(const QdRxObject* obj) {
  const QdRxClass* mine = obj ? obj->classRecord() : nullptr;
  if (!mine) return 0;
  KindTable scratch;
  const KindTable& t = Kinds(&scratch);
  uint32_t kinds = 0;
  for (const QdRxClass* c = mine; c && c != t.above; c = c->parent())
    for (size_t i = 0; i < kKindCount; ++i)
      if (t.records[i] == c) kinds |= kKindClasses[i].kinds;
  return kinds;
}

// On success the object is open and the caller must close it. When the open itself fails, *out is
// left as it was; with the wrong class it is set to null and the object is closed again. A null
// cls accepts an object of any class.
int32_t KelOpenOfClass(QdDbObject** out, uint32_t id, int32_t mode, bool openErased, const char* cls, bool fatal) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!out || !h || !h->openById) return kQdError;
  QdDbObject* obj = nullptr;
  const int32_t status = h->openById(&obj, id, mode, openErased);
  if (status != kQdOk) return status;
  if (cls && !KelIsHostKind(obj, cls)) {
    if (obj->close() != kQdOk) {
      if (fatal && h->printFatal) h->printFatal("Failed QdDbObject::close()");
      else KelPrint("Failed QdDbObject::close()");
    }
    *out = nullptr;
    return kKelWrongClass;
  }
  *out = obj;
  return kQdOk;
}

// The buffer needs 17 characters: up to 16 digits and the closing zero. Digits come out lowest
// first and are turned round, so 0x1F yields F, 1 and then the text 1F. A null object or a zero
// handle gives an empty text.
void KelHandleText(const QdDbObject* obj, char* text) {
  static const char kDigits[] = "0123456789ABCDEF";
  uint64_t h = obj ? obj->handle() : 0;
  char digits[16];
  int n = 0;
  for (; h && n < 16; h >>= 4) digits[n++] = kDigits[h & 15];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = 0;
}

// ---- CKelDIdIter ------------------------------------------------------------

CKelDIdIter::~CKelDIdIter() { KelTableFree(mIds); }

void* CKelDIdIter::operator new(size_t size) noexcept { return KelObjectAlloc(size); }
void CKelDIdIter::operator delete(void* block) noexcept { KelObjectFree(block); }

bool CKelDIdIter::Add(uint32_t id) {
  // Capacity goes 16, 32, 64, so the 17th id is the second to cause a reallocation. The members
  // change only once the new block is there.
  if (mCount == mCapacity) {
    const int32_t grown = mCapacity ? mCapacity * 2 : 16;
    auto* ids = static_cast<uint32_t*>(KelTableRealloc(mIds, sizeof(uint32_t) * static_cast<size_t>(grown)));
    if (!ids) return false;
    mIds = ids;
    mCapacity = grown;
  }
  mIds[mCount++] = id;
  return true;
}

void CKelDIdIter::SkipErased() {
  if (!mSkipErased) return;
  while (mAt < mCount) {
    const QdDbObject* obj = QdObjectById(mIds[mAt]);
    // An id that no longer leads to an object is passed over like an erased one.
    if (obj && !obj->erased()) return;
    ++mAt;
  }
}

void CKelDIdIter::Start() {
  mAt = 0;
  SkipErased();
}

bool CKelDIdIter::Done() {
  // Looks again because the object may have been erased since the last step. Current relies on
  // this too, so it does not hand out an id that has been erased meanwhile.
  SkipErased();
  return mAt >= mCount;
}

bool CKelDIdIter::Current(uint32_t* id) {
  if (Done() || !id) return false;
  *id = mIds[mAt];
  return true;
}

void CKelDIdIter::Step() {
  if (mAt < mCount) ++mAt;
  SkipErased();
}

namespace {
template <class Ids>
CKelDIdIter* IteratorOver(const Ids& ids, bool skipErased) {
  auto* it = new CKelDIdIter(skipErased);
  if (!it) return nullptr;
  // All ids are copied before the iterator is handed out, so later additions to the source are not
  // seen. The caller owns the iterator.
  for (uint32_t id : ids)
    if (!it->Add(id)) {
      delete it;
      return nullptr;
    }
  it->Start();
  return it;
}
}  // namespace

CKelDIdIter* KelNewBlockIterator(const QdDbObject* block) {
  auto* record = dynamic_cast<const QdDbBlockRecord*>(block);
  return record ? IteratorOver(record->entities(), true) : nullptr;
}

// Ownership is found by going through all objects of the drawing, so the cost grows with the
// drawing and not with the entity. No sub-entities gives null, whereas an empty block or
// dictionary gives an iterator that is done at once.
CKelDIdIter* KelNewOwnedIterator(const QdDbObject* entity) {
  if (!entity || !entity->drawing()) return nullptr;
  std::vector<uint32_t> ids;
  for (const QdDbObject* o : entity->drawing()->objects())
    if (o->ownerId() == entity->id() && !o->erased() && KelIsSubEntity(o)) ids.push_back(o->id());
  return ids.empty() ? nullptr : IteratorOver(ids, true);
}

CKelDIdIter* KelNewDictionaryIterator(const QdDbObject* dictionary) {
  auto* d = dynamic_cast<const QdDbDictionary*>(dictionary);
  if (!d) return nullptr;
  std::vector<uint32_t> ids;
  for (const auto& entry : d->entries()) ids.push_back(entry.second);
  return IteratorOver(ids, true);
}

// ---- errors and common object questions --------------------------------------

void KelSetErrorHandle(CKelObject* o, const QdDbObject* obj) {
  if (!o || !obj) return;
  char text[17];
  KelHandleText(obj, text);
  o->SetErrorText(1032, text);
}

// Returns 1 when the status was one of the refusals below and a warning was posted, 0 when the
// caller still has to deal with it. Open for read and open for notify share code 744 and differ
// only in the message.
int KelWarnRefusal(CKelObject* o, const QdDbObject* obj, int32_t status, const KelRefusalMessages& m,
                   const char* item1034) {
  int code = 0, number = 0;
  switch (status) {
    case kQdOpenForWrite: code = 741, number = m.m80; break;
    case kQdWasErased: code = 742, number = m.m85; break;
    case kQdTooManyReaders: code = 743, number = m.m84; break;
    case kQdOpenForRead: code = 744, number = m.m83; break;
    case kQdOpenForNotify: code = 744, number = m.m82; break;
    case kQdReadOnlyDatabase: code = 745, number = m.m92; break;
    case kQdLockedLayer: code = 746, number = m.m87; break;
    default: return 0;
  }
  o->BeginWarning(6, code, o->Message(m.group, number));
  KelSetErrorHandle(o, obj);
  // The extra item goes only with a locked layer, and before CommitError, as the record is still
  // being filled.
  if (status == kQdLockedLayer) o->SetErrorText(1034, item1034);
  o->CommitError();
  return 1;
}

// The reference stores its block by name, so the id is looked up in the reference's own drawing.
// Anything but a block reference that lies in a drawing gives 0.
uint32_t KelInsertedBlockId(const QdDbObject* ref) {
  auto* e = dynamic_cast<const QdDbEntity*>(ref);
  std::string name;
  if (!e || !KelIsHostKind(e, kKelBlockReferenceClass) || !e->drawing() || !e->getString("block", &name)) return 0;
  return e->drawing()->blockId(name);
}

uint32_t KelLayerIdOf(const QdDbObject* entity, std::string* name) {
  auto* e = dynamic_cast<const QdDbEntity*>(entity);
  if (!e || !e->drawing()) return 0;
  // The name is handed out before the lookup, so it is set even if the drawing gives no id for it.
  if (name) *name = e->layer;
  return e->drawing()->layerId(e->layer);
}

int KelSetLayerLock(const QdDbObject* entity, bool locked, bool* wasLocked) {
  return KelSetLayerLockById(KelLayerIdOf(entity), locked, wasLocked);
}

int KelSetLayerLockById(uint32_t id, bool locked, bool* wasLocked) {
  QdDbObject* layer = nullptr;
  if (!id || KelOpenOfClass(&layer, id, kQdForWrite, false, kKelLayerRecordClass, true) != kQdOk) return 0;
  auto* record = static_cast<QdDbLayerRecord*>(layer);
  // The old state is read before it is overwritten, so the caller can put it back. On failure
  // wasLocked is not touched.
  if (wasLocked) *wasLocked = record->locked();
  record->setLocked(locked);
  layer->close();
  return 1;
}

std::string KelBlockName(const QdDbObject* block) {
  auto* record = dynamic_cast<const QdDbBlockRecord*>(block);
  return record ? record->name() : std::string();
}

bool KelIdToName(uint32_t id, int32_t* name) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !h->idToEntityName || !name) return false;
  const int32_t st = h->idToEntityName(id, name);
  // Two status values count as success here, as in KelNameToId; testing for kQdOk alone would turn
  // good answers into failures.
  return st == kQdOk || st == kQdNormal;
}

bool KelNameToId(const int32_t* name, uint32_t* id) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !h->entityNameToId || !name || !id) return false;
  const int32_t st = h->entityNameToId(name, id);
  return st == kQdOk || st == kQdNormal;
}

// Tries a real open for reading and closes the object at once, so the answer holds only for that
// moment.
bool KelCanOpen(uint32_t id) {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObject* obj = nullptr;
  if (!h || h->openById(&obj, id, kQdForRead, false) != kQdOk) return false;
  obj->close();
  return true;
}
