// KEL links: id arrays, selection-set wrappers and display-attribute texts.
#include "kel/links/containers.h"

#include <cstring>

#include "kel/core/host.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"

// ---- CKelDIdArray -----------------------------------------------------------

CKelDIdArray::~CKelDIdArray() { KelTableFree(mData); }

// The old block stays in place until the new one is allocated and filled, so a failed allocation
// leaves the ids, count and capacity as they were. `capacity` must not be below mCount, since
// mCount ids are copied whatever its value.
int CKelDIdArray::Reserve(int32_t capacity) {
  auto* data = static_cast<uint32_t*>(KelTableAlloc(sizeof(uint32_t) * static_cast<size_t>(capacity)));
  if (!data) return PostError(2, 2, nullptr), 0;
  // On first use mData is still null, and memcpy may not be given a null source even for zero
  // bytes, hence the test.
  if (mCount > 0) std::memcpy(data, mData, sizeof(uint32_t) * static_cast<size_t>(mCount));
  KelTableFree(mData);
  mData = data;
  mCapacity = capacity;
  return 1;
}

int CKelDIdArray::Init() {
  if (!mData && !Reserve(10)) return 0;
  mCount = 0;
  return 1;
}

int CKelDIdArray::Add(uint32_t id) {
  // An array that was not initialised has count 0 and capacity 0, so its first Add lands here too
  // and reserves 10; the 11th id raises that to 20. The INT32_MAX test comes first so that the sum
  // cannot overflow.
  if (mCount == mCapacity && (mCapacity > INT32_MAX - 10 || !Reserve(mCapacity + 10))) return 0;
  mData[mCount++] = id;
  return 1;
}

int CKelDIdArray::Get(uint32_t* out, int32_t index) const {
  if (index < 0 || index >= mCount || !out) return 0;
  *out = mData[index];
  return 1;
}

int32_t CKelDIdArray::Find(uint32_t id) const {
  for (int32_t i = 0; i < mCount; ++i)
    if (mData[i] == id) return i;
  return -1;
}

// ---- CKelDEntSel ------------------------------------------------------------

CKelDEntSel::~CKelDEntSel() { Free(); }

int CKelDEntSel::Free() {
  if (!Held()) return 1;
  const QdHostFuncs* h = KelHostFuncs();
  const int freed = h && h->selectionFree(mName) == kQdNormal;
  // The name goes before the outcome is looked at: after a refusal the wrapper holds nothing, so
  // the destructor or a later Free does not hand the same set to the host again.
  mName[0] = mName[1] = 0;
  if (!freed) return PostError(6, 715, Message(45, 1)), 0;
  return 1;
}

void CKelDEntSel::Dump() {
  const QdHostFuncs* h = KelHostFuncs();
  KelPrint("\n------- CKelDEntSel Debug start -----------");
  if (h && h->printFormatted) {
    const int32_t n = Count();
    h->printFormatted("\nSelection set %d", static_cast<int>(n));
    for (int32_t i = n - 1; i >= 0; --i) {
      int32_t name[2] = {0, 0};
      if (GetItem(i, name)) h->printFormatted("\nhcs_name %d%d", static_cast<int>(name[0]), static_cast<int>(name[1]));
    }
  }
  KelPrint("\n------- CKelDEntSel Debug end --------------");
}

// 0 stands for an empty set, no set, no host and an unreadable length alike, so the loops that
// start from it just do not run.
int32_t CKelDEntSel::Count() const {
  const QdHostFuncs* h = KelHostFuncs();
  int32_t n = 0;
  if (!Held() || !h || h->selectionLength(mName, &n) != kQdNormal) return 0;
  return n;
}

int CKelDEntSel::GetItem(int32_t index, int32_t* name) const {
  const QdHostFuncs* h = KelHostFuncs();
  return Held() && h && name && h->selectionItem(mName, index, name) == kQdNormal ? 1 : 0;
}

int CKelDEntSel::GetObjectId(uint32_t* out, int32_t index) const {
  int32_t name[2] = {0, 0};
  return out && GetItem(index, name) && KelNameToId(name, out) ? 1 : 0;
}

void CKelDEntSel::GetName(int32_t* out) const {
  if (!out) return;
  out[0] = mName[0];
  out[1] = mName[1];
}

void CKelDEntSel::Detach() { mName[0] = mName[1] = 0; }

int CKelDEntSel::Take(CKelDEntSel* other) {
  if (!other) return PostError(1, 1, nullptr), 0;
  // Without this test Free would release the very set that is to be taken over.
  if (other == this) return 1;
  // The transfer goes ahead even if this fails; the answer tells about the old set, not about the
  // new one.
  const int freed = Free();
  other->GetName(mName);
  other->Detach();
  return freed;
}

int CKelDEntSel::Select(const char* mode, const double* p1, const double* p2, const QdResBuf* filter) {
  // The previous set is gone even when the selection then fails.
  Free();
  const QdHostFuncs* h = KelHostFuncs();
  int32_t name[2] = {0, 0};
  if (!h || h->selectionSelect(mode, p1, p2, filter, name) != kQdNormal) return 0;
  mName[0] = name[0];
  mName[1] = name[1];
  // An empty set from the host answers 0, yet its name is already held here and is freed with this
  // object.
  return Count() > 0 ? 1 : 0;
}

int CKelDEntSel::AddName(const int32_t* name) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h || !name) return 0;
  int32_t out[2] = {0, 0};
  // A null set makes the host start a new one, whose name comes back in `out`. With a set already
  // held, `out` is ignored and mName stays.
  if (h->selectionAdd(name, Held() ? mName : nullptr, out) != kQdNormal) return 0;
  if (!Held()) mName[0] = out[0], mName[1] = out[1];
  return 1;
}

int CKelDEntSel::Contains(const int32_t* name) const {
  const QdHostFuncs* h = KelHostFuncs();
  return Held() && h && name && h->selectionContains(mName, name) == kQdNormal ? 1 : 0;
}

int CKelDEntSel::CopyFrom(const int32_t* set) {
  const QdHostFuncs* h = KelHostFuncs();
  int32_t n = 0;
  // The length is read before Free, so an unreadable source leaves the held set alone. `set` must
  // not be the held set itself, as its items are read after Free.
  if (!h || !set || h->selectionLength(set, &n) != kQdNormal) return 0;
  Free();
  for (int32_t i = n - 1; i >= 0; --i) {
    int32_t name[2] = {0, 0};
    if (h->selectionItem(set, i, name) != kQdNormal || !AddName(name)) return 0;
  }
  return 1;
}

// The callers have checked `other` for null. Entities added before a failure stay in the held set.
int CKelDEntSel::AddEach(CKelDEntSel* other) {
  for (int32_t i = other->Count() - 1; i >= 0; --i) {
    int32_t name[2] = {0, 0};
    if (!other->GetItem(i, name) || !AddName(name)) return 0;
  }
  return 1;
}

int CKelDEntSel::Assign(CKelDEntSel* other) {
  if (!other) return PostError(1, 1, nullptr), 0;
  if (other == this) return 1;
  Free();
  return AddEach(other);
}

int CKelDEntSel::AddAll(CKelDEntSel* other) { return other ? AddEach(other) : 1; }

int CKelDEntSel::RemoveAll(CKelDEntSel* other) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!Held() || !other || !h) return 1;
  for (int32_t i = other->Count() - 1; i >= 0; --i) {
    int32_t name[2] = {0, 0};
    // The host's answer is not looked at, so an entity it does not remove does not stop the walk.
    if (other->GetItem(i, name)) h->selectionRemove(name, mName);
  }
  return 1;
}

// Collects the common entities in a set of its own, so a failed add leaves this one untouched.
// With {A, B, C} here and {B, C, D} in `other`, D fails Contains, and B and C are collected and
// copied back.
int CKelDEntSel::IntersectWith(CKelDEntSel* other) {
  if (!other) return PostError(1, 1, nullptr), 0;
  CKelDEntSel both(mSys);
  for (int32_t i = other->Count() - 1; i >= 0; --i) {
    int32_t name[2] = {0, 0};
    if (other->GetItem(i, name) && Contains(name) && !both.AddName(name)) return 0;
  }
  // `both` gets a set with its first add, so holding none means nothing is common and this object
  // ends without a set.
  if (!both.Held()) return Free();
  int32_t name[2];
  both.GetName(name);
  // A copy is needed because `both` frees its own set on return.
  return CopyFrom(name);
}

int CKelDEntSel::AddBlockInserts(uint32_t blockId) {
  // The held set is replaced, not extended; AddVisible relies on a temporary for that reason.
  Free();
  CKelDSys* dsys = GetDSys();
  if (!dsys) return PostError(1, 1, nullptr), 0;
  CKelDIdArray* tops = dsys->FindTopInserts(blockId);
  if (!tops) return 1;
  for (int32_t i = 0; i < tops->Count(); ++i) {
    uint32_t id = 0;
    int32_t name[2] = {0, 0};
    if (!tops->Get(&id, i)) continue;
    // An id without a name is reported and passed over, so the other references still get in.
    if (!KelIdToName(id, name)) {
      PostError(6, 703, Message(45, 3));
      continue;
    }
    AddName(name);
  }
  delete tops;
  return 1;
}

int CKelDEntSel::AddVisible(uint32_t ownerId, uint32_t entityId) {
  if (!GetDSys() || !KelHostFuncs()) return PostError(1, 1, nullptr), 0;
  return AddVisible(ownerId, entityId, ReadSpaces());
}

CKelDEntSel::Spaces CKelDEntSel::ReadSpaces() {
  Spaces spaces;
  if (CKelDSys* dsys = GetDSys()) {
    dsys->GetModelSpaceId(&spaces.model);
    dsys->GetPaperSpaceId(&spaces.paper);
    dsys->GetCurrentSpaceId(&spaces.current);
  }
  return spaces;
}

int CKelDEntSel::AddVisible(uint32_t ownerId, uint32_t entityId, const Spaces& spaces) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!GetDSys() || !h) return PostError(1, 1, nullptr), 0;
  // An owner that is neither space is a block definition: its entity appears through the
  // references to that block, not by itself.
  if (ownerId != spaces.model && ownerId != spaces.paper) {
    // Collected separately because AddBlockInserts frees the set it is called on, which would lose
    // what this object has gathered so far.
    CKelDEntSel inserts(mSys);
    if (!inserts.AddBlockInserts(ownerId)) return 0;
    return AddAll(&inserts);
  }
  if (ownerId != spaces.current) return 0;
  // A subentity is represented by its owner, so the owner's id is the one added. If the entity
  // cannot be opened, its own id is tried.
  uint32_t shown = entityId;
  QdDbObject* obj = nullptr;
  if (h->openById(&obj, entityId, kQdForRead, false) == kQdOk) {
    if (KelIsSubEntity(obj)) shown = obj->ownerId();
    obj->close();
  }
  int32_t name[2] = {0, 0};
  if (!KelIdToName(shown, name)) return PostError(6, 703, Message(45, 3)), 0;
  return AddName(name);
}

int CKelDEntSel::Highlight(int32_t mode) {
  const QdHostFuncs* h = KelHostFuncs();
  for (int32_t i = Count() - 1; i >= 0; --i) {
    int32_t name[2] = {0, 0};
    if (!GetItem(i, name) || !h || h->highlightEntity(name, mode) != kQdNormal) return 0;
  }
  return 1;
}

int CKelDEntSel::EraseAll() {
  const QdHostFuncs* h = KelHostFuncs();
  // Reads item 0 on each turn because the set shrinks: of three entities, the second becomes item
  // 0 once the first is removed. If a removal is refused the loop ends, since item 0 would be the
  // same entity again.
  for (int32_t n = Count(); n > 0 && h; --n) {
    int32_t name[2] = {0, 0};
    if (!GetItem(0, name)) break;
    h->eraseEntity(name);
    if (h->selectionRemove(name, mName) != kQdNormal) break;
  }
  return 1;
}

int CKelDEntSel::MakeCurrent() {
  const QdHostFuncs* h = KelHostFuncs();
  if (!Held() || Count() < 1) return 1;
  return h && h->setPreselection(mName) == kQdNormal ? 1 : 0;
}

// ---- CKelDDA ----------------------------------------------------------------

int CKelDDA::Init() {
  mInsertId = 0;
  return CKelStrList::Init();
}

void CKelDDA::Dump() {
  const QdHostFuncs* h = KelHostFuncs();
  KelPrint("\n------- CKelDDA Debug start -----------\n");
  for (int i = 0, n = Count(); h && h->printFormatted && i < n; ++i) h->printFormatted("\nValue - %d - %s", i, At(i));
  KelPrint("\n------- CKelDDA Debug end --------------");
}
