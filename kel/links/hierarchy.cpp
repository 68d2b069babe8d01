// KEL links: the block hierarchy and its records.
#include "kel/links/hierarchy.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <unordered_set>

#include "kel/core/host.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"

namespace {

// Keeps an in-memory graph of block nesting: each record owns the inserts lying in one block, and
// each insert holds a plain pointer to the record of the block it places. Reports about references
// enter through AddReference, UpdateReference and EraseReference, which find the owning block's
// record and hand the work to it. A target whose block has no record yet gets a placeholder that
// AddBlockRecord completes later. Reaches and CollectNested walk the graph and pass over erased
// items. The functions at the end save, restore, relink and merge records, mostly in place,
// because items elsewhere point at them.
QdDbDatabase* CurrentDrawing() {
  const QdHostFuncs* h = KelHostFuncs();
  return h && h->currentDrawing ? h->currentDrawing() : nullptr;
}

// False for null and for an object that is no block record, so InitFromBlock can pass its argument
// on unchecked.
bool IsReference(const QdDbObject* block) {
  auto* record = dynamic_cast<const QdDbBlockRecord*>(block);
  return record && record->isReference();
}

}  // namespace

int32_t KelOpenBlockTableRecord(QdDbObject** out, uint32_t id, int32_t mode, bool openErased) {
  return KelOpenOfClass(out, id, mode, openErased, kKelBlockRecordClass, true);
}

// ---- CKelDBlkRefItem --------------------------------------------------------

int CKelDBlkRefItem::Init() {
  mTarget = nullptr;
  mInsertId = 0;
  mErased = 0;
  return 1;
}

CKelObject* CKelDBlkRefItem::Clone() {
  auto* c = new CKelDBlkRefItem(mSys);
  if (!c) return PostError(2, 2, nullptr), nullptr;
  // The clone points at the same record as the original. It does not own that record, so a saved
  // copy is usable only while the record lives.
  c->mTarget = mTarget;
  c->mInsertId = mInsertId;
  c->mErased = mErased;
  return c;
}

// The id and the erased flag are set before the target is sought, so they hold the new values even
// when 0 is returned.
int CKelDBlkRefItem::InitFromInsert(QdDbObject* ref, CKelDBlockHierarchy* hierarchy) {
  if (!ref || !hierarchy) return PostError(1, 1, nullptr), 0;
  mInsertId = ref->id();
  mErased = ref->erased() ? 1 : 0;
  const uint32_t block = KelInsertedBlockId(ref);
  if (ref->drawing() == CurrentDrawing()) {
    // The first search goes by effective id, the second by block-table-record id. With a record of
    // mBtrId 40 and mXrefId 70, block 70 is found here, while block 40 misses and is matched
    // inside FindOrAddRecord, which adds a placeholder only when that search fails too.
    mTarget = hierarchy->FindRecord(block, -1);
    if (!mTarget) mTarget = hierarchy->FindOrAddRecord(block);
    if (!mTarget) return PostError(6, 753, Message(46, 5)), 0;
    return 1;
  }
  // The reference lies in another drawing, so its block is opened to tell a plain block from one
  // that is itself an external reference. Here a missing record is a failure; no placeholder is
  // made.
  QdDbObject* placed = nullptr;
  if (!block || KelOpenBlockTableRecord(&placed, block, kQdForRead, false) != kQdOk) return 0;
  // Failures from here on are kept in ok instead of returning at once, so that the opened block is
  // closed on every path.
  int ok = 1;
  if (!IsReference(placed)) {
    mTarget = hierarchy->FindRecord(placed->id(), -1);
    if (!mTarget) ok = (PostError(6, 755, Message(46, 4)), 0);
  } else {
    // An external reference nested in another drawing is matched by block name against the
    // external records held here, not by its id.
    const std::string name = KelBlockName(placed);
    if (name.empty()) {
      ok = (PostError(6, 759, Message(46, 1)), 0);
    } else {
      mTarget = hierarchy->FindRecordByName(name.c_str());
      if (!mTarget) ok = (PostError(1, 1, nullptr), 0);
    }
  }
  placed->close();
  return ok;
}

// ---- CKelDBlkRef ------------------------------------------------------------

CKelDBlkRef::~CKelDBlkRef() { mBtrId = mXrefId = 0; }

int CKelDBlkRef::Init() {
  mBtrId = mXrefId = 0;
  mExternal = -1;
  return 1;
}

CKelObject* CKelDBlkRef::Clone() {
  auto* c = new CKelDBlkRef(mSys);
  if (!c) return PostError(2, 2, nullptr), nullptr;
  if (c->CopyFrom(this) != 1) {
    delete c;
    PostError(2, 2, nullptr);
    return nullptr;
  }
  return c;
}

int CKelDBlkRef::CopyFrom(CKelObject* other) {
  if (!other || !other->IsKindOf(kKelDBlkRef)) return 0;
  // Copying onto itself has to stop here: the list is emptied below, before anything is copied.
  if (other == this) return 1;
  auto* o = static_cast<CKelDBlkRef*>(other);
  // The list's copy re-initialises through the virtual slot, which keeps
  // a record's items and resets its ids: the items go first, the ids
  // after.
  CKelList::Init();
  // When copying the items fails, the ids and the flag are still taken over; only the return value
  // tells of the failure.
  const int copied = CKelList::CopyFrom(o);
  mBtrId = o->mBtrId;
  mXrefId = o->mXrefId;
  mExternal = o->mExternal;
  return copied;
}

void CKelDBlkRef::Dump() {
  const QdHostFuncs* h = KelHostFuncs();
  KelPrint("\n------- CKelDBlkRef start ------------------\n");
  if (h && h->printFormatted)
    h->printFormatted("\n     BLOCK BTRId %ld XrefId%ld\n", static_cast<long>(mBtrId), static_cast<long>(mXrefId));
  CKelList::Dump();
  KelPrint("\n------- CKelDBlkRef end --------------------\n");
}

uint32_t CKelDBlkRef::GetId(int which) const {
  if (which == 0) return mBtrId;
  if (which == 1) return mXrefId;
  // With mBtrId 40 and mXrefId 70, which 0 gives 40, while 1 and -1 give 70. With mXrefId 0, -1
  // falls back to 40.
  return mXrefId ? mXrefId : mBtrId;
}

// The block's own id goes to mBtrId even for an external reference; mXrefId stays 0 until
// MergeFrom moves the id there. A null block leaves both ids 0 and the flag 0, not -1.
void CKelDBlkRef::InitFromBlock(const QdDbObject* block) {
  mBtrId = block ? block->id() : 0;
  mXrefId = 0;
  mExternal = IsReference(block) ? 1 : 0;
}

CKelDBlkRefItem* CKelDBlkRef::FindInsert(uint32_t insertId) {
  for (int32_t i = 0; i < Count(); ++i)
    if (ItemAt(i)->mInsertId == insertId) return ItemAt(i);
  return nullptr;
}

int CKelDBlkRef::AddInsert(QdDbObject* ref, CKelDBlockHierarchy* hierarchy) {
  if (!ref) return PostError(1, 1, nullptr), 0;
  // An insert already listed is only revived. Its target stays as it was; UpdateInsert is the call
  // that reads the reference again.
  if (CKelDBlkRefItem* known = FindInsert(ref->id())) {
    known->mErased = 0;
    return 1;
  }
  auto* item = new CKelDBlkRefItem(mSys);
  if (!item) return PostError(2, 2, nullptr), 0;
  // The list owns the item only once InsertAt has succeeded, so a failure of either step leaves it
  // to be deleted here.
  if (item->InitFromInsert(ref, hierarchy) != 1 || !InsertAt(0, item)) {
    delete item;
    return 0;
  }
  return 1;
}

int CKelDBlkRef::UpdateInsert(QdDbObject* ref, CKelDBlockHierarchy* hierarchy) {
  CKelDBlkRefItem* item = ref ? FindInsert(ref->id()) : nullptr;
  return item ? item->InitFromInsert(ref, hierarchy) : 0;
}

// The item stays in the list with its target and is only flagged. The walks pass over it, and a
// later AddInsert of the same id can bring it back without resolving the block again.
int CKelDBlkRef::EraseInsert(uint32_t insertId) {
  CKelDBlkRefItem* item = FindInsert(insertId);
  if (!item) return 0;
  item->mErased = 1;
  return 1;
}

void CKelDBlkRef::MarkErasedFrom(CKelDBlkRef* saved) {
  for (int32_t i = 0; saved && i < Count(); ++i)
    if (saved->FindInsert(ItemAt(i)->mInsertId)) ItemAt(i)->mErased = 1;
}

int CKelDBlkRef::MergeFrom(CKelDBlkRef* other) {
  if (!other) return PostError(1, 1, nullptr), 0;
  // The first merge turns the record's own id into its external id; a later merge keeps it. With
  // mBtrId 70, mXrefId 0 and the other's mBtrId 12, the result is mXrefId 70 and mBtrId 12, so the
  // effective id is 70 before and after.
  if (mXrefId == 0) mXrefId = mBtrId;
  mExternal = 1;
  mBtrId = other->mBtrId;
  // The qualified call empties the items only. The virtual Init of this class would reset the ids
  // just set and keep the items.
  CKelList::Init();
  for (int32_t i = 0; i < other->Count(); ++i) {
    // The clones still point at records of the other hierarchy. That holds because TakeOver then
    // moves those same records into this one.
    CKelObject* copy = other->At(i)->Clone();
    if (!copy || !Append(copy)) {
      delete copy;
      return 0;
    }
  }
  return 1;
}

// ---- CKelDBlockHierarchy ----------------------------------------------------

void CKelDBlockHierarchy::Dump() {
  KelPrint("\n------- CKelDBlockHierarchy start -----------\n");
  CKelList::Dump();
  KelPrint("\n------- CKelDBlockHierarchy end -------------\n");
}

CKelDBlkRef* CKelDBlockHierarchy::FindRecord(uint32_t id, int which) {
  for (int32_t i = 0; i < Count(); ++i)
    if (RecordAt(i)->GetId(which) == id) return RecordAt(i);
  return nullptr;
}

CKelDBlkRef* CKelDBlockHierarchy::FindRecordByName(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < Count(); ++i) {
    CKelDBlkRef* r = RecordAt(i);
    // Placeholders with flag -1 are passed over as well, since nothing has yet shown them to be
    // external.
    if (r->mExternal != 1) continue;
    QdDbObject* block = nullptr;
    // A record whose block cannot be opened is no match and does not end the search.
    if (KelOpenBlockTableRecord(&block, r->GetId(-1), kQdForRead, false) != kQdOk) continue;
    const std::string blockName = KelBlockName(block);
    block->close();
    if (!blockName.empty() && blockName == name) return r;
  }
  return nullptr;
}

CKelDBlkRef* CKelDBlockHierarchy::AddBlockRecord(QdDbObject* block) {
  if (!block) return PostError(1, 1, nullptr), nullptr;
  // A known record, perhaps a placeholder from FindOrAddRecord, is refreshed in place. It keeps
  // its items and its address, so the targets pointing at it stay valid.
  if (CKelDBlkRef* known = FindRecord(block->id(), 0)) {
    known->InitFromBlock(block);
    return known;
  }
  auto* record = new CKelDBlkRef(mSys);
  if (!record) return PostError(2, 2, nullptr), nullptr;
  record->InitFromBlock(block);
  // The host names its spaces in mixed case; the hierarchy keeps them at
  // positions 0 and 1 whatever the order they are read in.
  const std::string name = KelBlockName(block);
  int32_t at = Count();
  if (strcasecmp(name.c_str(), "*MODEL_SPACE") == 0) at = 0;
  else if (strcasecmp(name.c_str(), "*PAPER_SPACE") == 0) at = Count() ? 1 : 0;
  if (!InsertAt(at, record)) {
    delete record;
    return nullptr;
  }
  return record;
}

CKelDBlkRef* CKelDBlockHierarchy::FindOrAddRecord(uint32_t id) {
  if (CKelDBlkRef* known = FindRecord(id, 0)) return known;
  auto* record = new CKelDBlkRef(mSys);
  if (!record) return PostError(2, 2, nullptr), nullptr;
  // With both ids equal the placeholder is found whichever id is asked for. The flag -1 means the
  // kind is unknown, which keeps it out of GetLocalBlockIds and FindRecordByName until
  // AddBlockRecord reads the block.
  record->mBtrId = record->mXrefId = id;
  record->mExternal = -1;
  if (!Append(record)) {
    delete record;
    return nullptr;
  }
  return record;
}

CKelDIdArray* CKelDBlockHierarchy::GetLocalBlockIds() {
  // A hierarchy without local records gives an empty array; null means failure.
  auto* ids = new CKelDIdArray(mSys);
  if (!ids) return PostError(2, 2, nullptr), nullptr;
  for (int32_t i = 0; i < Count(); ++i)
    if (RecordAt(i)->mExternal == 0 && !ids->Add(RecordAt(i)->mBtrId)) {
      delete ids;
      return nullptr;
    }
  return ids;
}

// With create, an owner not seen yet gets a placeholder, so a reference may be reported before its
// block. Without it, an unknown owner posts 6/753 and gives null.
CKelDBlkRef* CKelDBlockHierarchy::OwnerRecord(QdDbObject* ref, bool create) {
  if (!ref) return nullptr;
  CKelDBlkRef* record = FindRecord(ref->ownerId(), 0);
  if (!record && create) record = FindOrAddRecord(ref->ownerId());
  if (!record) PostError(6, 753, Message(46, 5));
  return record;
}

int CKelDBlockHierarchy::AddReference(QdDbObject* ref) {
  if (!ref) return PostError(1, 1, nullptr), 0;
  CKelDBlkRef* record = OwnerRecord(ref, true);
  if (!record || record->AddInsert(ref, this) != 1) return 0;
  // Only references of the current drawing are watched, and only after they are in the hierarchy.
  // This also runs for an insert that was already listed.
  if (ref->drawing() == CurrentDrawing())
    if (CKelDSys* dsys = GetDSys()) dsys->WatchObject(ref);
  return 1;
}

int CKelDBlockHierarchy::CatchUp(QdDbDatabase* db) {
  if (!db || db != CurrentDrawing()) return PostError(1, 1, nullptr), 0;
  // Records first: a reference finds the record of the block it places.
  for (QdDbObject* o : db->objects())
    if (!o->isEntity() && !o->erased() && KelIsHostKind(o, kKelBlockRecordClass) && !FindRecord(o->id(), 0))
      AddBlockRecord(o);
  // The insert ids are gathered once, so the pass over the drawing need not search every record
  // for each object.
  std::unordered_set<uint32_t> known;
  for (int32_t i = 0; i < Count(); ++i)
    for (int32_t k = 0; k < RecordAt(i)->Count(); ++k) known.insert(RecordAt(i)->ItemAt(k)->mInsertId);
  // One reference that cannot be added turns the result to 0, but the remaining ones are still
  // tried.
  int ok = 1;
  for (QdDbObject* o : db->objects())
    if (o->isEntity() && !o->erased() && !known.count(o->id()) && (KelHostKindsOf(o) & kKelKindBlockReference) &&
        AddReference(o) != 1)
      ok = 0;
  return ok;
}

int CKelDBlockHierarchy::UpdateReference(QdDbObject* ref) {
  if (!ref) return PostError(1, 1, nullptr), 0;
  CKelDBlkRef* record = OwnerRecord(ref, false);
  return record ? record->UpdateInsert(ref, this) : 0;
}

int CKelDBlockHierarchy::EraseReference(QdDbObject* ref) {
  if (!ref) return PostError(1, 1, nullptr), 0;
  CKelDBlkRef* record = OwnerRecord(ref, false);
  return record ? record->EraseInsert(ref->id()) : 0;
}

CKelDIdArray* CKelDBlockHierarchy::FindTopInserts(uint32_t blockId) {
  CKelDBlkRef* block = FindRecord(blockId, 0);
  if (!block) return PostError(6, 755, Message(46, 4)), nullptr;
  CKelDBlkRef* space = RecordAt(IsModelSpaceCurrent() == 1 ? 0 : 1);
  CKelDIdArray* found = nullptr;
  for (int32_t i = 0; space && i < space->Count(); ++i) {
    CKelDBlkRefItem* item = space->ItemAt(i);
    // An insert counts when it places the block itself or a block that nests it. If the space
    // holds an insert of A and A holds one of B, asking for B gives the insert of A.
    if (item->mErased || Reaches(block, item->mTarget) != 1) continue;
    // The array is made on the first hit, which is why a search without hits returns null.
    if (!found && !(found = new CKelDIdArray(mSys))) return PostError(2, 2, nullptr), nullptr;
    if (!found->Add(item->mInsertId)) {
      delete found;
      return nullptr;
    }
  }
  return found;
}

namespace {
// The records one walk has expanded.
using Seen = std::unordered_set<const CKelDBlkRef*>;
}  // namespace

int CKelDBlockHierarchy::Reaches(CKelDBlkRef* target, CKelDBlkRef* start) {
  if (!target || !start) return 0;
  if (start == target) return 1;
  // Depth first; a record that did not reach the target once will not on
  // another path, so each is expanded once per walk.
  Seen seen;
  struct Walk {
    CKelDBlockHierarchy* self;
    CKelDBlkRef* target;
    Seen& seen;
    // Gives 1 when the target was met, 0 when it is not below this record and -1 when the nesting
    // is too deep; anything but 0 ends the whole walk. For a space holding A, and A holding B, a
    // search for B calls itself for A at depth 1 and finds B among its items.
    int operator()(CKelDBlkRef* record, int depth) {
      // The start has depth 0, so depths 0 to 256 are expanded and 257 gives up.
      if (depth > kKelMaxNesting) return -1;
      if (!seen.insert(record).second) return 0;
      for (int32_t i = 0; i < record->Count(); ++i) {
        CKelDBlkRefItem* item = record->ItemAt(i);
        if (item->mErased || !item->mTarget) continue;
        if (item->mTarget == target) return 1;
        const int r = (*this)(item->mTarget, depth + 1);
        if (r) return r;
      }
      return 0;
    }
  } walk{this, target, seen};
  const int r = walk(start, 0);
  // Too deep a nesting is reported as 1/1 and answered with 0, so callers comparing with 1 treat
  // it as not reached.
  if (r < 0) return PostError(1, 1, nullptr), 0;
  return r;
}

CKelDIdArray* CKelDBlockHierarchy::GetNestedBlocks(const int32_t* entityName) {
  if (Count() < 3) return nullptr;
  const QdHostFuncs* h = KelHostFuncs();
  uint32_t id = 0;
  if (!entityName || !KelNameToId(entityName, &id)) return PostError(1, 1, nullptr), nullptr;
  QdDbObject* ref = nullptr;
  if (h->openById(&ref, id, kQdForRead, false) != kQdOk) return nullptr;
  CKelDIdArray* found = nullptr;
  // An entity of another kind gives null without an error record. A reference whose block has no
  // record passes null to CollectNested, which posts 1/1.
  if (KelIsHostKind(ref, kKelBlockReferenceClass)) {
    found = new CKelDIdArray(mSys);
    if (!found) PostError(1, 1, nullptr);
    else if (CollectNested(FindRecord(KelInsertedBlockId(ref), -1), found) != 1) {
      delete found;
      found = nullptr;
    }
  }
  ref->close();
  return found;
}

// On failure the array may already hold part of the blocks; GetNestedBlocks throws it away then.
int CKelDBlockHierarchy::CollectNested(CKelDBlkRef* record, CKelDIdArray* array) {
  if (!record || !array) return PostError(1, 1, nullptr), 0;
  const int r = CollectWalk(record, array, 0);
  if (r < 0) return PostError(1, 1, nullptr), 0;
  return r;
}

int CKelDBlockHierarchy::CollectWalk(CKelDBlkRef* record, CKelDIdArray* array, int depth) {
  if (depth > kKelMaxNesting) return -1;
  // A block already listed has had its nested blocks listed too: it is
  // not expanded again.
  if (array->Find(record->mBtrId) >= 0) return 1;
  // The block is listed before its items are walked, so in a cycle of A and B the second visit to
  // A finds it in the array and ends. With A holding B and C, and B holding C, the result is A, B,
  // C.
  if (!array->Add(record->mBtrId)) return 0;
  for (int32_t i = 0; i < record->Count(); ++i) {
    CKelDBlkRefItem* item = record->ItemAt(i);
    if (item->mErased) continue;
    // Reaches passes over an item without a target; here it would leave the list incomplete, so
    // the walk fails.
    if (!item->mTarget) return PostError(1, 1, nullptr), 0;
    const int r = CollectWalk(item->mTarget, array, depth + 1);
    if (r != 1) return r;
  }
  return 1;
}

// ---- changes of blocks ------------------------------------------------------

CKelDBlkRef* CKelDBlockHierarchy::CloneBlockRecord(uint32_t blockId) {
  CKelDBlkRef* live = FindRecord(blockId, -1);
  if (!live) return PostError(6, 755, Message(46, 4)), nullptr;
  auto* saved = static_cast<CKelDBlkRef*>(live->Clone());
  // The live record is emptied only once the copy exists. It keeps its ids and its place, so
  // targets elsewhere still lead to it, while the caller owns the copy with the items.
  if (saved) live->CKelList::Init();
  return saved;
}

int CKelDBlockHierarchy::RestoreBlockRecord(CKelDBlkRef* saved) {
  if (!saved) return PostError(1, 1, nullptr), 0;
  CKelDBlkRef* live = FindRecord(saved->GetId(-1), -1);
  if (!live) return PostError(6, 755, Message(46, 4)), 0;
  // The saved state is copied into the live record rather than swapped in, so its address holds
  // and the caller still owns saved.
  return live->CopyFrom(saved);
}

int CKelDBlockHierarchy::RestoreIds(CKelDBlkRef* saved) {
  if (!saved) return PostError(1, 1, nullptr), 0;
  CKelDBlkRef* live = FindRecord(saved->GetId(-1), -1);
  if (!live) return PostError(6, 755, Message(46, 4)), 0;
  live->mBtrId = saved->mBtrId;
  live->mXrefId = saved->mXrefId;
  // The live items stay. If live holds inserts 5 and 9 and saved holds 5, then 5 is marked erased
  // and 9 is untouched.
  live->MarkErasedFrom(saved);
  return 1;
}

int CKelDBlockHierarchy::MakeLocal(uint32_t xrefId) {
  // Only a record with its external id set is found. From mBtrId 12 and mXrefId 70, MakeLocal(70)
  // leaves mBtrId 70, mXrefId 0 and flag 0, so the effective id does not change.
  CKelDBlkRef* record = FindRecord(xrefId, 1);
  if (!record) return PostError(6, 755, Message(46, 4)), 0;
  record->mBtrId = xrefId;
  record->mXrefId = 0;
  record->mExternal = 0;
  return 1;
}

int CKelDBlockHierarchy::RelinkReferences(uint32_t oldId, uint32_t newId) {
  CKelDBlkRef* from = FindRecord(oldId, -1);
  if (!from) return PostError(6, 755, Message(46, 4)), 0;
  CKelDBlkRef* to = FindRecord(newId, -1);
  if (!to) to = FindOrAddRecord(newId);
  if (!to) return PostError(6, 753, Message(46, 5)), 0;
  for (int32_t i = 0; i < Count(); ++i) {
    CKelDBlkRef* r = RecordAt(i);
    // Items inside the old and the new block keep their targets. If the new block holds an insert
    // of the old one, relinking it would make the new record point at itself.
    if (r->mBtrId == oldId || r->mBtrId == newId) continue;
    for (int32_t k = 0; k < r->Count(); ++k)
      if (r->ItemAt(k)->mTarget == from) r->ItemAt(k)->mTarget = to;
  }
  return 1;
}

int CKelDBlockHierarchy::TakeOver(CKelDBlockHierarchy* other, uint32_t blockId) {
  if (!other) return PostError(1, 1, nullptr), 0;
  CKelDBlkRef* xref = FindRecord(blockId, -1);
  if (!xref) return PostError(6, 755, Message(46, 4)), 0;
  CKelDBlkRef* model = other->RecordAt(0);
  if (model) {
    // The merge clones the items and leaves other unchanged, so a failure here has moved no record
    // yet.
    if (!xref->MergeFrom(model)) return 0;
    // Items of the other hierarchy that placed its model space now place
    // the merged record.
    for (int32_t i = 1; i < other->Count(); ++i)
      for (int32_t k = 0; k < other->RecordAt(i)->Count(); ++k)
        if (other->RecordAt(i)->ItemAt(k)->mTarget == model) other->RecordAt(i)->ItemAt(k)->mTarget = xref;
    other->Remove(0);
  }
  // Records move over as they are, not as copies, so the targets pointing at them stay valid.
  // After a failed Append the record in hand is deleted, and those already moved stay here.
  while (other->Count() > 0) {
    CKelObject* record = other->Detach(0);
    if (!Append(record)) {
      delete record;
      return 0;
    }
  }
  return 1;
}
