// KEL links: the drawing-side system object.
#include "kel/links/dsys.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/sys.h"
#include "kel/links/containers.h"
#include "kel/links/entity.h"
#include "kel/links/hostobj.h"
#include "kel/links/record.h"

namespace {

// Carries out the link work on the host drawing on top of CKelDDatabase: a transaction state, one
// working entity, and queues of ids to erase and redraw. OpenTransaction resets the selection, the
// record calls load their target into mEntity, and CommitTransaction flushes that entity and
// redraws the inserts in mRegen. EraseQueued fills mRegen, so it has to run before the commit,
// which empties both queues. The object helpers turn a refused write into a warning, and the
// reactor helpers attach and remove the watchers on entities, block references and LPN records.
constexpr KelRefusalMessages kEraseRefusals = {42, 15, 19, 18, 17, 16, 21, 20};

CKelDSys* MakeDSys(CKelCSys* sys) { return new CKelDSys(sys); }
void DestroyDSys(CKelDSys* dsys) { delete dsys; }
// Static storage keeps this table valid for as long as CKelCSys holds the pointer that
// KelInstallDrawingSide passes to it.
constexpr KelDSysHooks kHooks = {MakeDSys, DestroyDSys};

bool IsLpnRecord(const QdRxObject* obj) {
  const QdRxClass* cls = KelLpnRecordClass();
  // While the LPN record class is not available, no object counts as an LPN record.
  return obj && cls && obj->isDerivedFrom(cls);
}

QdDbDatabase* CurrentDrawing() {
  const QdHostFuncs* h = KelHostFuncs();
  return h && h->currentDrawing ? h->currentDrawing() : nullptr;
}

}  // namespace

void KelInstallDrawingSide() { CKelCSys::SetDSysHooks(&kHooks); }

int32_t KelOpenBlockReference(QdDbObject** out, uint32_t id, int32_t mode, bool openErased) {
  return KelOpenOfClass(out, id, mode, openErased, kKelBlockReferenceClass, true);
}

int32_t KelOpenLayer(QdDbObject** out, uint32_t id, int32_t mode, bool openErased) {
  return KelOpenOfClass(out, id, mode, openErased, kKelLayerRecordClass, true);
}

CKelDSys::~CKelDSys() {
  delete mEntSel;
  delete mEntity;
  for (CKelDRecord*& r : mRecords) delete r;
  delete mEraseQueue;
  delete mRegen;
  delete mDAList;
  delete mWatched;
}

// Unlike the destructor, this leaves a usable object behind: each pointer is nulled so that a
// later Init makes the member anew and the destructor does not delete it twice.
void CKelDSys::DropMembers() {
  delete mEntSel;
  delete mEntity;
  for (CKelDRecord*& r : mRecords) {
    delete r;
    r = nullptr;
  }
  delete mEraseQueue;
  delete mRegen;
  delete mDAList;
  delete mWatched;
  mEntSel = nullptr;
  mEntity = nullptr;
  mEraseQueue = mRegen = mWatched = nullptr;
  mDAList = nullptr;
  mTransaction = 0;
}

int CKelDSys::Init() {
  // Each member is re-initialised when it exists, else made.
  auto renew = [&](auto*& member, auto make) {
    // An existing member is initialised here, but a new one is only constructed. The id arrays
    // therefore get their own Init call after renew, which covers both cases.
    if (member) return member->Init() == 1;
    member = make();
    if (!member) PostError(2, 2, nullptr);
    return member != nullptr;
  };
  // Each step runs only if all the earlier ones succeeded. The first failure skips the rest, and
  // DropMembers then removes whatever had been made.
  bool ok = CKelDDatabase::Init() == 1;
  ok = ok && renew(mEntSel, [&] { return new CKelDEntSel(mSys); });
  ok = ok && renew(mEraseQueue, [&] { return new CKelDIdArray(mSys); }) && mEraseQueue->Init() == 1;
  ok = ok && renew(mRegen, [&] { return new CKelDIdArray(mSys); }) && mRegen->Init() == 1;
  ok = ok && renew(mEntity, [&] { return new CKelDEntity(mSys); });
  ok = ok && renew(mDAList, [&] { return new CKelList(mSys, 10); });
  ok = ok && renew(mWatched, [&] { return new CKelDIdArray(mSys); }) && mWatched->Init() == 1;
  if (!ok) {
    DropMembers();
    PostError(6, 724, Message(42, 1));
    return 0;
  }
  mTransaction = 0;
  // Record objects are made on first request by GetRecordObject, so an empty slot is normal here.
  for (CKelDRecord* r : mRecords)
    if (r) r->Init();
  return 1;
}

void CKelDSys::Dump() {
  KelPrint("\n------- CKelDSys Debug start -----------\n");
  KelPrint(mTransaction == 1 ? "\ntranstion is opened" : "\ntranstion is closed");
  KelPrint("\n------- CKelDSys Debug end -------------");
}

int CKelDSys::SetDrawing(QdDbDatabase* db) {
  if (!db) return PostError(1, 1, nullptr), 0;
  // Only the current drawing resets the whole system object. For any other database, Attach
  // re-initialises just the database part, and the selection, queues and working entity stay.
  if (db == CurrentDrawing() && !Init()) return 0;
  return Attach(db, 0) ? 1 : 0;
}

int CKelDSys::UnwatchAll() {
  Clear();
  // The watched ids have to be used up before the closing Init, which empties mWatched.
  for (int32_t i = 0; mWatched && i < mWatched->Count(); ++i) {
    uint32_t id = 0;
    if (mWatched->Get(&id, i)) UnwatchId(id);
  }
  // Entities keep their reactor after their last link goes; the drawing's
  // end takes it off them too.
  for (int k : {kEntityReactor, kLpnRecordReactor, kBlockReferenceReactor}) KelDetachEverywhere(GetReactor(k));
  // Leaves the object ready for another drawing, with no database bound.
  return Init();
}

// ---- transaction and working state ------------------------------------------

int CKelDSys::OpenTransaction() {
  // Transactions do not nest: a second open is refused and the running one stays open.
  if (mTransaction) return PostError(6, 726, Message(42, 2)), 0;
  if (!mEntSel) return PostError(1, 1, nullptr), 0;
  if (mEntSel->Init() != 1) return 0;
  mTransaction = 1;
  return 1;
}

int CKelDSys::CommitTransaction() {
  int result = 0;
  if (!mTransaction) {
    PostError(6, 727, Message(42, 3));
  } else {
    // A selection that cannot be made current is reported, but the commit carries on and still
    // answers 1.
    if (mEntSel && !mEntSel->MakeCurrent()) PostError(6, 728, Message(42, 4));
    uint32_t id = 0;
    // Stores pending changes of the working entity before the inserts are redrawn. Its result does
    // not change the answer of the commit.
    FlushEntity(&id);
    RegenerateInserts(mRegen);
    result = 1;
  }
  // This cleanup runs even without an open transaction. Ids still waiting in the erase queue are
  // dropped, not erased.
  if (mEraseQueue) mEraseQueue->Init();
  if (mRegen) mRegen->Init();
  if (mEntity) mEntity->Init();
  mTransaction = 0;
  return result;
}

int CKelDSys::AbortTransaction() {
  int result = 0;
  // The transaction closes only if the selection could be reset; otherwise the flag stays set and
  // the answer is 0.
  if (!mTransaction) {
    PostError(6, 727, Message(42, 3));
  } else if (mEntSel && mEntSel->Init() == 1) {
    mTransaction = 0;
    result = 1;
  }
  // The working entity is reset without FlushEntity, so the abort itself does not store its
  // changed data.
  if (mEntity) mEntity->Init();
  if (mEraseQueue) mEraseQueue->Init();
  if (mRegen) mRegen->Init();
  return result;
}

int CKelDSys::SetEntSel(CKelDEntSel* selection) {
  if (!mEntSel) return PostError(1, 1, nullptr), 0;
  return mEntSel->Assign(selection);
}

int CKelDSys::TakeEntSel(CKelDEntSel* selection) {
  if (!mEntSel) return PostError(1, 1, nullptr), 0;
  return mEntSel->Take(selection);
}

int CKelDSys::FlushEntity(uint32_t* out) {
  if (!mEntity) return PostError(1, 1, nullptr), 0;
  // The id is handed out before Release lets the entity go.
  mEntity->ObjectId(out);
  if (!mEntity->Entity()) return 1;
  int ok = 1;
  // Extended data is written only when the entity is marked as changed and has data; an entity
  // that was merely read is just released.
  if ((mEntity->Flags() & CKelDEntity::kChanged) && mEntity->Data()) ok = mEntity->StoreXData();
  if (mEntity->Entity() && GetReactor(kEntityReactor)) mEntity->AttachReactor(GetReactor(kEntityReactor));
  // Released even after a failed store, so the working entity is not kept; the failure still shows
  // in the answer.
  if (mEntity->Release() != 1) ok = 0;
  return ok;
}

void CKelDSys::QueueErase(uint32_t id) {
  if (mEraseQueue) mEraseQueue->Add(id);
}

int CKelDSys::EraseQueued() {
  if (!mEraseQueue) return PostError(1, 1, nullptr), 0;
  for (int32_t i = 0; i < mEraseQueue->Count(); ++i) {
    uint32_t id = 0;
    if (!mEraseQueue->Get(&id, i)) continue;
    QdDbObject* ref = nullptr;
    // The top inserts are looked up before the erase, because the block reference could not be
    // opened this way afterwards. An id that is no block reference skips this part and is simply
    // erased.
    if (KelOpenBlockReference(&ref, id, kQdForRead, false) == kQdOk) {
      const uint32_t block = KelInsertedBlockId(ref);
      ref->close();
      CKelDIdArray* tops = block ? FindTopInserts(block) : nullptr;
      for (int32_t k = 0; tops && mRegen && k < tops->Count(); ++k) {
        uint32_t top = 0;
        // Each top insert is queued once. If two queued references both lie under insert 40, the
        // first adds 40 and the second finds it, so 40 is redrawn a single time.
        if (tops->Get(&top, k) && mRegen->Find(top) < 0) mRegen->Add(top);
      }
      delete tops;
    }
    // Force 1 lets the erase pass a locked layer. A failure is not counted: the function answers 1
    // once the queue has been walked.
    EraseObject(id, 1);
  }
  return 1;
}

void CKelDSys::RegenerateInserts(CKelDIdArray* ids) {
  const QdHostFuncs* h = KelHostFuncs();
  for (int32_t i = 0; ids && h && i < ids->Count(); ++i) {
    uint32_t id = 0;
    int32_t name[2] = {0, 0};
    // An id without a host name cannot be refreshed and is passed over.
    if (ids->Get(&id, i) && KelIdToName(id, name)) h->refreshEntity(name);
  }
}

// ---- objects and checks -----------------------------------------------------

QdDbObject* CKelDSys::OpenForChange(uint32_t id, int report) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!h) return nullptr;
  QdDbObject* obj = nullptr;
  int32_t status = h->openEntityById(&obj, id, kQdForWrite, false);
  if (status == kQdOk) {
    // The object is returned open for write, and the caller has to close it.
    if (obj->drawing() == CurrentDrawing()) return obj;
    // The open itself worked, but the object belongs to another drawing. It is treated as
    // read-only, and the warning is given before the close because it still uses the object.
    status = kQdReadOnlyDatabase;
    if (report == 1) KelWarnRefusal(this, obj, status, kEraseRefusals, nullptr);
    obj->close();
  } else if (report == 1) {
    QdDbObject* seen = nullptr;
    // The write was refused, so the object is opened again for notification, erased ones included,
    // just to describe it and its layer in the warning.
    if (h->openById(&seen, id, kQdForNotify, true) != kQdOk) seen = nullptr;
    std::string layer;
    KelLayerIdOf(seen, &layer);
    KelWarnRefusal(this, seen, status, kEraseRefusals, layer.c_str());
    if (seen) seen->close();
  }
  return nullptr;
}

int CKelDSys::CheckWritable(uint32_t id, int report) {
  // The result of a trial open for write; the object is closed again unchanged.
  QdDbObject* obj = OpenForChange(id, report);
  if (!obj) return 0;
  obj->close();
  return 1;
}

int CKelDSys::TouchObject(uint32_t id, int report) {
  QdDbObject* obj = OpenForChange(id, report);
  if (!obj) return 0;
  // The entity's layer set again: the host takes the entity as changed
  // (its state saved for undo, the change announced and written).
  if (auto* entity = dynamic_cast<QdDbEntity*>(obj)) {
    const std::string layer = entity->layer;
    entity->layer = layer;
  }
  obj->close();
  return 1;
}

int CKelDSys::EraseObject(uint32_t id, int force) {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObject* obj = nullptr;
  if (!h || h->openEntityById(&obj, id, kQdForRead, false) != kQdOk) return 0;
  // Opening for read first and upgrading afterwards keeps the object at hand when the upgrade is
  // refused, so its layer can still be found and unlocked.
  int32_t status = obj->reopenForWrite();
  bool unlocked = false;
  int answer = 0;
  // The layer is locked again after the close by the id taken now.
  const uint32_t layer = KelLayerIdOf(obj);
  // With force, a locked layer is unlocked, the upgrade tried again, the object erased and closed,
  // and the layer locked again. Without force the same status falls to the warning branch. If the
  // unlock fails, status keeps its locked value and the erase below is skipped.
  if (status == kQdLockedLayer && force) {
    if (!KelSetLayerLockById(layer, false, nullptr)) {
      PostError(6, 760, Message(42, 27));
    } else {
      unlocked = true;
      status = obj->reopenForWrite();
      if (status != kQdOk) status = -1;  // no message for the second refusal
    }
  } else if (status != kQdOk) {
    std::string layer;
    KelLayerIdOf(obj, &layer);
    KelWarnRefusal(this, obj, status, kEraseRefusals, layer.c_str());
  }
  if (status == kQdOk) {
    if (obj->setErased(true) != kQdOk) PostError(6, 739, Message(42, 10));
    else answer = 1;
  }
  obj->close();
  // Follows the close and depends only on the unlock, so the layer is locked again even when the
  // second upgrade or the erase failed. A failure here is posted, but the answer stays as it was.
  if (unlocked && !KelSetLayerLockById(layer, true, nullptr)) PostError(6, 760, Message(42, 27));
  return answer;
}

int CKelDSys::IsEntityLayerLocked(QdDbObject* entity) {
  QdDbObject* layer = nullptr;
  std::string name;
  const uint32_t id = KelLayerIdOf(entity, &name);
  // A layer that cannot be read counts as not locked, with an error posted. TestCurrentLayer takes
  // the opposite view and answers 1 in that case.
  if (!id || KelOpenLayer(&layer, id, kQdForRead, false) != kQdOk) return PostError(6, 760, Message(42, 27)), 0;
  const bool locked = static_cast<QdDbLayerRecord*>(layer)->locked();
  layer->close();
  if (!locked) return 0;
  // The warning is built in steps: the entity's handle and the layer name are added between
  // BeginWarning and CommitError.
  BeginWarning(6, 746, Message(42, 21));
  KelSetErrorHandle(this, entity);
  SetErrorText(1034, name.c_str());
  CommitError();
  return 1;
}

int CKelDSys::TestCurrentLayer() {
  QdDbDatabase* db = CurrentDrawing();
  QdDbObject* layer = nullptr;
  const uint32_t id = db ? db->layerId(db->setting("clayer")) : 0;
  // Without a current drawing or a readable layer the answer is 1, the same as for a locked layer.
  if (!id || KelOpenLayer(&layer, id, kQdForRead, false) != kQdOk) return 1;
  const bool locked = static_cast<QdDbLayerRecord*>(layer)->locked();
  layer->close();
  return locked ? 1 : 0;
}

bool CKelDSys::ResolveOlderHandle(QdDbDatabase* db, const char* handle, uint32_t* id) const {
  const QdHostFuncs* h = KelHostFuncs();
  *id = 0;
  if (!h || !h->handleToId || !handle) return false;
  // Unless both a source drawing and a copy table are set, the handle is looked up directly in db.
  if (!mOlderSource || !mOlderCopies) return h->handleToId(db, handle, id) == kQdOk && *id;
  // A handle of the inserted drawing: the copy of what it named there. An
  // object that was not copied is none here, whatever has its handle.
  uint32_t source = 0;
  // Two steps: the handle gives an id in the source drawing, and the table gives the id of its
  // copy. If handle "2A" is object 77 there and the table maps 77 to 310, the result is 310.
  // Without an entry for 77 the answer is false, even if db has its own "2A".
  if (h->handleToId(mOlderSource, handle, &source) != kQdOk || !source) return false;
  const auto copy = mOlderCopies->find(source);
  if (copy == mOlderCopies->end()) return false;
  *id = copy->second;
  return true;
}

int CKelDSys::ClassifyObject(QdDbObject* obj) {
  if (!obj) return 0;
  // Block records and LPN records are tested before the entity check, which would otherwise answer
  // 0 for those that are not entities. The codes are 3 for a block record, 4 for an LPN record, 2
  // for a block reference, 1 for other entities and 0 for the rest; a polyface mesh gets its own
  // mesh type.
  if (KelIsHostKind(obj, kKelBlockRecordClass)) return 3;
  if (IsLpnRecord(obj)) return 4;
  if (!obj->isEntity()) return 0;
  if (KelIsHostKind(obj, kKelBlockReferenceClass)) return 2;
  if (KelIsHostKind(obj, "QdDbPolyFaceMesh")) {
    // A local entity object does the reading, so the working entity in mEntity is not disturbed.
    CKelDEntity mesh(mSys);
    return mesh.Attach(obj, nullptr) ? mesh.GetVM1MeshType() : 0;
  }
  return 1;
}

CKelDIdIter* CKelDSys::NewSubEntityIterator(QdDbObject* entity) {
  if (!entity) return PostError(1, 1, nullptr), nullptr;
  // An entity that owns no others gives null without an error; only a null argument posts one.
  return (KelHostKindsOf(entity) & kKelKindOwnsEntities) ? KelNewOwnedIterator(entity) : nullptr;
}

void CKelDSys::SetErrorHandle(const QdDbObject* obj) { KelSetErrorHandle(this, obj); }

// ---- blocks -----------------------------------------------------------------

char* CKelDSys::GetBlockName(uint32_t blockId) {
  CKelDBlkRef* record = FindRecord(blockId, 0);
  if (!record) return PostError(1, 1, nullptr), nullptr;
  QdDbObject* block = nullptr;
  if (KelOpenBlockTableRecord(&block, record->GetId(-1), kQdForRead, false) != kQdOk) return nullptr;
  // The name is copied while the block is still open, and the copy is passed to the caller.
  char* name = KelTextCopy(KelBlockName(block).c_str());
  block->close();
  return name;
}

int CKelDSys::GetBlockIdByName(uint32_t* out, const char* name) {
  if (out) *out = 0;
  if (!name) return PostError(1, 1, nullptr), 0;
  QdDbDatabase* db = CurrentDrawing();
  QdDbObject* table = nullptr;
  if (!db || KelOpenOfClass(&table, db->blockTable(), kQdForRead, false, kKelDictionaryClass, true) != kQdOk)
    return PostError(1, 1, nullptr), 0;
  uint32_t id = 0;
  const int32_t found = static_cast<QdDbDictionary*>(table)->get(name, &id);
  table->close();
  // Being in the block table is not enough: the block must also have a record in the hierarchy,
  // and the id handed out is the one kept in that record.
  CKelDBlkRef* record = found == kQdOk ? FindRecord(id, -1) : nullptr;
  if (!record) return PostError(1, 1, nullptr), 0;
  if (out) *out = record->mBtrId;
  return 1;
}

int CKelDSys::IsExternalBlock(uint32_t blockId) {
  CKelDBlkRef* record = FindRecord(blockId, 0);
  if (!record) return 0;
  // The mark on the record settles the question without opening anything. Otherwise the block
  // counts as external when it lies in a drawing other than the current one; an unknown or
  // unreadable block answers 0.
  if (record->mExternal == 1) return 1;
  QdDbObject* block = nullptr;
  if (KelOpenBlockTableRecord(&block, blockId, kQdForRead, false) != kQdOk) return 0;
  const bool elsewhere = block->drawing() != CurrentDrawing();
  block->close();
  return elsewhere ? 1 : 0;
}

// ---- records ----------------------------------------------------------------

CKelDRecord* CKelDSys::GetRecordObject(int classId) {
  int slot = -1;
  switch (classId) {
    case kKelDVM2LinkRecord: slot = 0; break;
    case kKelDVM1LinkRecord: slot = 1; break;
    case kKelDVM2DORecord: slot = 2; break;
    case kKelDVM1DORecord: slot = 3; break;
    default: return nullptr;
  }
  // There is one shared object per class. Each request for a class returns the same one, so a
  // caller has to finish with its contents before asking again, and must not delete it.
  if (mRecords[slot]) return mRecords[slot];
  CKelDRecord* made = nullptr;
  switch (slot) {
    case 0: made = new CKelDVM2LinkRecord(mSys); break;
    case 1: made = new CKelDVM1LinkRecord(mSys); break;
    case 2: made = new CKelDVM2DORecord(mSys); break;
    default: made = new CKelDVM1DORecord(mSys); break;
  }
  if (!made) return PostError(2, 2, nullptr), nullptr;
  // A record enters its slot only after a successful Init, so a filled slot never holds a
  // half-made one.
  if (made->Init() != 1) {
    delete made;
    return nullptr;
  }
  return mRecords[slot] = made;
}

int CKelDSys::WriteRecord(CKelDRecord* record) {
  if (!record) return PostError(1, 1, nullptr), 0;
  // The answer depends on the class: the id of the stored LPN record for a VM2 DO record, the
  // record number on the entity for a VM2 link record. Other classes give 0 without an error.
  if (record->isA() == kKelDVM2DORecord) {
    const int id = StoreDORecord(record);
    if (!id) PostError(6, 734, Message(42, 7));
    return id;
  }
  if (record->isA() != kKelDVM2LinkRecord) return 0;
  if (!mEntity) return PostError(1, 1, nullptr), 0;
  uint32_t id = 0;
  record->ObjectId(&id);
  // Loads the entity that the record names into mEntity, where FlushEntity later finds it.
  if (!mEntity->Open(id)) return PostError(6, 732, Message(42, 5)), 0;
  const int32_t number = mEntity->AppendRecord(record);
  if (!number) PostError(6, 733, Message(42, 6));
  return number;
}

int CKelDSys::RewriteLinkRecord(CKelDRecord* record) {
  if (!record || record->isA() != kKelDVM2LinkRecord || !mEntity) return PostError(1, 1, nullptr), 0;
  uint32_t id = 0;
  record->ObjectId(&id);
  if (!mEntity->Open(id)) return PostError(6, 732, Message(42, 5)), 0;
  // The record's own number selects which one on the entity is replaced, so it must have been set
  // before the call.
  const int32_t number = mEntity->ReplaceRecord(record->Number(), record);
  if (!number) PostError(6, 737, Message(42, 9));
  return number;
}

int CKelDSys::RemoveLinkRecord(uint32_t id, int32_t number, int option) {
  if (!mEntity) return PostError(1, 1, nullptr), 0;
  if (!mEntity->Open(id)) return PostError(6, 732, Message(42, 5)), 0;
  const int32_t removed = mEntity->DeleteRecord(number, option);
  if (!removed) PostError(6, 735, Message(42, 8));
  return removed;
}

int CKelDSys::WatchScanEntity() {
  // When mSource is set, its scan is the one in use, so the request goes there instead of to this
  // object's own scan.
  return mSource ? mSource->WatchScanEntity() : CKelDDatabase::WatchScanEntity();
}

// ---- reactors ---------------------------------------------------------------

int CKelDSys::WatchObject(QdDbObject* obj) {
  if (!obj) return 0;
  // Only block references and LPN records are watched here; any other object gets entry -1 and the
  // answer 0. Entities are watched through WatchChain.
  const int entry = KelIsHostKind(obj, kKelBlockReferenceClass) ? kBlockReferenceReactor
                    : IsLpnRecord(obj)                           ? kLpnRecordReactor
                                                                 : -1;
  QdDbObjectReactor* reactor = entry < 0 ? nullptr : GetReactor(entry);
  if (!reactor || KelAttachReactor(obj, reactor) != kQdOk) return 0;
  // The id is noted once, so that UnwatchAll can find the object again without a pointer to it.
  if (mWatched && mWatched->Find(obj->id()) < 0) mWatched->Add(obj->id());
  return 1;
}

int CKelDSys::UnwatchObject(QdDbObject* obj) {
  if (!obj) return 0;
  // The choice must match the one in WatchObject, or the wrong reactor would be taken off. The id
  // stays in mWatched, which lets UnwatchAll walk that list by index while it detaches.
  const int entry = KelIsHostKind(obj, kKelBlockReferenceClass) ? kBlockReferenceReactor
                    : IsLpnRecord(obj)                           ? kLpnRecordReactor
                                                                 : -1;
  QdDbObjectReactor* reactor = entry < 0 ? nullptr : GetReactor(entry);
  return reactor && KelDetachReactor(obj, reactor) == kQdOk ? 1 : 0;
}

int CKelDSys::UnwatchId(uint32_t id) {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObject* obj = nullptr;
  // Erased objects are opened too, since they may still carry the reactor.
  if (!h || h->openById(&obj, id, kQdForNotify, true) != kQdOk) return 0;
  const int detached = UnwatchObject(obj);
  obj->close();
  return detached;
}

int CKelDSys::WalkChain(uint32_t id, bool watch, bool erased) {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObjectReactor* reactor = GetReactor(kEntityReactor);
  // The chain of sub-entities ends at the entity that is none; a damaged
  // drawing cannot make it loop, since each step goes to a later object.
  while (id) {
    QdDbObject* obj = nullptr;
    // Unwatching opens erased objects in every case, watching only when the caller asks for it. An
    // object that cannot be opened is an error when watching, but just the end of the chain when
    // unwatching.
    if (!h || h->openById(&obj, id, kQdForNotify, !watch || erased) != kQdOk) {
      if (watch) PostError(6, 701, Message(42, 25));
      return watch ? 0 : 1;
    }
    if (reactor) {
      if (watch) KelAttachReactor(obj, reactor);
      else KelDetachReactor(obj, reactor);
    }
    uint32_t next = 0;
    // The next id is read before the close. Starting at sub-entity 51, followed by sub-entity 52
    // and then 53, which is none, the walk handles all three and stops. Starting at an entity that
    // is no sub-entity, it handles that one alone.
    if (auto* e = dynamic_cast<QdDbEntity*>(obj); e && KelIsSubEntity(e)) next = e->followingId();
    obj->close();
    id = next;
  }
  return 1;
}

int CKelDSys::WatchChain(uint32_t id, bool erased) { return WalkChain(id, true, erased); }

void CKelDSys::WatchEveryEntity(QdDbDatabase* db) {
  if (!db) return;
  QdDbObjectReactor* watch = GetReactor(kEntityReactor);
  for (QdDbObject* o : db->objects()) {
    if (!o->isEntity()) continue;
    const auto& on = o->reactors();
    // Entities that already have the reactor are skipped, often because the walk from an earlier
    // sub-entity reached them. The erased state is passed on, as WalkChain would otherwise fail to
    // open an erased one.
    if (!watch || std::find(on.begin(), on.end(), watch) == on.end()) WatchChain(o->id(), o->erased());
  }
}

int CKelDSys::UnwatchChain(uint32_t id) { return WalkChain(id, false); }

int CKelDSys::UnwatchHolder(uint32_t id) {
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObjectReactor* reactor = GetReactor(kEntityReactor);
  QdDbObject* obj = nullptr;
  uint32_t main = 0;
  if (h && h->openById(&obj, id, kQdForNotify, true) == kQdOk) {
    if (!KelIsSubEntity(obj)) {
      // No owner and no chain to walk: the one open does it all.
      if (reactor) KelDetachReactor(obj, reactor);
      obj->close();
      return 1;
    }
    // The owner's id is kept before the close, because the owner is opened only after this object
    // has been let go.
    main = obj->ownerId();
    obj->close();
  }
  // A nonzero main shows that h was valid above, so it is not tested again. The owner is detached
  // separately because the chain only runs forward from id and does not lead back to it.
  if (main && reactor && h->openById(&obj, main, kQdForNotify, true) == kQdOk) {
    KelDetachReactor(obj, reactor);
    obj->close();
  }
  return UnwatchChain(id);
}
