// KEL links: the storage scans.
//
// The start operations re-initialise only their own part: a block scan's
// entity part is restarted for every entity without ending the block walk,
// and a dictionary scan's record part for every entry without rewinding the
// dictionary.
#include "kel/links/scan.h"

#include "kel/core/host.h"
#include "kel/core/lpnrecord.h"
#include "kel/core/resbuf.h"
#include "kel/links/containers.h"
#include "kel/links/database.h"
#include "kel/links/dsys.h"
#include "kel/links/entity.h"
#include "kel/links/hostobj.h"
#include "kel/links/record.h"

namespace {
// Hands out stored records one per Next call, null at the end. The entity scan reads the records
// of one entity and then of its sub-entities; the block scan restarts it for each entity of a
// block and gathers certain meshes, which its End erases. The LPN record scan reads a single table
// record, and the dictionary scan restarts it for entry after entry. A start call must come before
// Next, and the records belong to the system object, not to the scan.
bool IsLpnRecord(const QdRxObject* obj) {
  const QdRxClass* cls = KelLpnRecordClass();
  return obj && cls && obj->isDerivedFrom(cls);
}

}  // namespace

// ---- CKelDEntityScan --------------------------------------------------------

CKelDEntityScan::~CKelDEntityScan() {
  delete mSubIter;
  delete mEntity;
}

int CKelDEntityScan::Init() {
  delete mSubIter;
  mSubIter = nullptr;
  mIndex = 0;
  if (!mEntity && !(mEntity = new CKelDEntity(mSys))) return PostError(2, 2, nullptr), 0;
  // An entity object that cannot let go of what it holds is thrown away, so the next Init begins
  // with a new one.
  if (mEntity->Release() != 1) {
    delete mEntity;
    mEntity = nullptr;
    return 0;
  }
  return 1;
}

int CKelDEntityScan::Register() {
  if (!mOwner) return PostError(1, 1, nullptr), 0;
  return mEntity->RegisterBlockReference(mOwner);
}

int CKelDEntityScan::Start(QdDbObject* obj) {
  // Named with its class on purpose: a block scan's own Init calls End, which would drop the block
  // iterator in the middle of the walk.
  if (!CKelDEntityScan::Init()) return 0;
  if (!obj || !obj->isEntity() || !mEntity->Attach(obj, nullptr)) return 0;
  return Register();
}

int CKelDEntityScan::StartById(uint32_t id) {
  if (!CKelDEntityScan::Init() || !mEntity->Open(id)) return 0;
  return Register();
}

CKelDRecord* CKelDEntityScan::Next() {
  while (mEntity && mEntity->Entity()) {
    if (mEntity->GetVM1MeshType() == 5) return nullptr;
    // Older-layout data holds one record, at index 0.
    if ((mEntity->Flags() & CKelDEntity::kCurrentLayout) || mIndex == 0) {
      CKelDRecord* record = mEntity->ReadRecordAt(mIndex);
      // A null record alone does not end the entity. If record 1 of 0, 1, 2 is unreadable,
      // LastReadFailed moves the index to 2 and record 2 is still handed out; at index 3 nothing
      // is found and the sub-entities follow.
      if (record || mEntity->LastReadFailed()) {
        ++mIndex;
        if (record) return record;
        continue;  // an unreadable record ends nothing but itself
      }
    }
    mIndex = 0;
    // Made while the main entity is still held, because opening a sub-entity replaces it. The same
    // iterator then serves until the sub-entities run out.
    if (!mSubIter && !(mSubIter = mEntity->NewSubEntityIterator())) return nullptr;
    bool opened = false;
    while (!opened) {
      uint32_t id = 0;
      if (!mSubIter->Current(&id)) {
        delete mSubIter;
        mSubIter = nullptr;
        mEntity->Release();
        return nullptr;
      }
      // Stepping before the open keeps a sub-entity that fails to open from being tried again.
      mSubIter->Step();
      opened = mEntity->Open(id) == 1;
      if (!opened) PostError(6, 732, Message(47, 1));
    }
  }
  return nullptr;
}

// The reactor goes on the entity held at this moment, which is a sub-entity once Next has moved on
// to one.
int CKelDEntityScan::WatchEntity() {
  CKelDSys* dsys = GetDSys();
  QdDbObjectReactor* reactor = dsys ? dsys->GetReactor(CKelDSys::kEntityReactor) : nullptr;
  if (!mEntity || !reactor) return PostError(1, 1, nullptr), 0;
  return mEntity->AttachReactor(reactor);
}

int CKelDEntityScan::GetVM1MeshType() {
  if (!mEntity) return PostError(1, 1, nullptr), 0;
  return mEntity->GetVM1MeshType();
}

void CKelDEntityScan::GetOwnerId(uint32_t* out) const {
  if (!out) return;
  *out = 0;
  if (mEntity) mEntity->GetOwnerId(out);
}

// ---- CKelDBlockScan ---------------------------------------------------------

CKelDBlockScan::~CKelDBlockScan() {
  delete mBlockIter;
  delete mMeshes5;
  delete mMeshes6;
}

// Calls End, so starting again also erases the meshes gathered by the walk before. Arrays that
// cannot be made are posted, but the answer stays 1 and the other methods test for null.
int CKelDBlockScan::Init() {
  if (!mMeshes5) mMeshes5 = new CKelDIdArray(mSys);
  if (!mMeshes6) mMeshes6 = new CKelDIdArray(mSys);
  if (!mMeshes5 || !mMeshes6) PostError(2, 2, nullptr);
  End();
  return 1;
}

int32_t CKelDBlockScan::OpenBlockRecord(QdDbObject** out, uint32_t id, int32_t mode, bool openErased) {
  return KelOpenOfClass(out, id, mode, openErased, kKelBlockRecordClass, false);
}

int CKelDBlockScan::StartBlock(uint32_t blockId) {
  Init();
  if (!mOwner) return PostError(1, 1, nullptr), 0;
  QdDbObject* block = nullptr;
  if (OpenBlockRecord(&block, blockId, kQdForRead, false) != kQdOk) return PostError(6, 729, Message(47, 5)), 0;
  mBlockIter = KelNewBlockIterator(block);
  if (block->close() != kQdOk) return PostError(1, 1, nullptr), 0;
  if (mBlockIter && GetDSys()) GetDSys()->BeginScanReads();
  return mBlockIter ? 1 : 0;
}

int CKelDBlockScan::End() {
  // Tested before the iterator is deleted, so a second End does not end the scan reads again.
  if (mBlockIter && GetDSys()) GetDSys()->EndScanReads();
  delete mBlockIter;
  mBlockIter = nullptr;
  CKelDEntityScan::End();
  CKelDSys* dsys = GetDSys();
  // Gathered meshes are erased only now, with the block iterator gone and the entity part ended,
  // so the walk never runs over entities being erased.
  for (CKelDIdArray* meshes : {mMeshes5, mMeshes6}) {
    for (int32_t i = 0; meshes && dsys && i < meshes->Count(); ++i) {
      uint32_t id = 0;
      if (meshes->Get(&id, i)) dsys->EraseObject(id, 1);
    }
    if (meshes) meshes->Init();
  }
  return 1;
}

CKelDRecord* CKelDBlockScan::Next() {
  if (!mBlockIter) return PostError(1, 1, nullptr), nullptr;
  for (;;) {
    // Records of the entity in hand come first; the block iterator is asked for another id only
    // when they run out.
    if (CKelDRecord* record = CKelDEntityScan::Next()) return record;
    CKelDEntityScan::Init();
    uint32_t id = 0;
    if (!mBlockIter->Current(&id)) return nullptr;
    if (StartById(id)) {
      uint32_t owner = 0;
      GetOwnerId(&owner);
      const int type = GetVM1MeshType();
      if (type == 5) {
        if (mMeshes5) mMeshes5->Add(id);
        // Dropping the entity here keeps its records from being handed out; only its id is kept
        // for End.
        CKelDEntityScan::Init();
      } else if (type == 6) {
        uint32_t dict = 0;
        if (mOwner) mOwner->GetLpnDictionaryId(&dict, 0);
        if (dict || (mMeshes6 && mMeshes6->Count() > 1)) PostWarning(6, 757, Message(47, 9));
        if (mMeshes6) mMeshes6->Add(id);
        uint32_t model = 0, paper = 0;
        if (mOwner) mOwner->GetModelSpaceId(&model), mOwner->GetPaperSpaceId(&paper);
        // The records of a type 6 mesh are read only when the drawing has no LPN dictionary and
        // the mesh lies in model or paper space. With model 10 and paper 11, an owner of 12 drops
        // it.
        if (dict || (owner != model && owner != paper)) CKelDEntityScan::Init();
      }
    }
    mBlockIter->Step();
  }
}

// ---- CKelDLpnRecordScan -----------------------------------------------------

CKelDLpnRecordScan::~CKelDLpnRecordScan() { CKelDLpnRecordScan::Init(); }

// Flag bit 1 marks a record passed in by the caller, which must stay open; one opened by StartById
// is closed here.
int CKelDLpnRecordScan::Init() {
  if (mRecord && !(mFlags & 1)) mRecord->close();
  mRecord = nullptr;
  mFlags = 0;
  return 1;
}

int CKelDLpnRecordScan::Start(QdDbObject* obj) {
  CKelDLpnRecordScan::Init();
  if (IsLpnRecord(obj)) {
    mRecord = obj;
    mFlags = 1;
  }
  return mRecord ? 1 : 0;
}

// An object of another class is closed at once, as nothing would hold it afterwards.
int CKelDLpnRecordScan::StartById(uint32_t id) {
  CKelDLpnRecordScan::Init();
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObject* obj = nullptr;
  if (h && h->openById(&obj, id, kQdForRead, false) == kQdOk) {
    if (IsLpnRecord(obj)) mRecord = obj;
    else obj->close();
  }
  if (!mRecord) return PostError(6, 720, Message(47, 8)), 0;
  return 1;
}

CKelDRecord* CKelDLpnRecordScan::Next() {
  if (!mRecord) return nullptr;
  CKelDSys* dsys = GetDSys();
  CKelDRecord* record = dsys ? dsys->GetRecordObject(kKelDVM2DORecord) : nullptr;
  CKelResBuf data(mSys);
  data.Attach(mRecord->extendedData(nullptr));
  if (!record || !record->Read(&data, mRecord)) {
    PostError(6, 708, Message(47, 3));
    record = nullptr;
  } else if (mOwner && mOwner->IsCurrentDrawing()) {
    dsys->WatchObject(mRecord);
  }
  // Each record is handed out once: the entry is let go before the answer.
  CKelDLpnRecordScan::Init();
  return record;
}

// ---- CKelDLpnDictScan -------------------------------------------------------

CKelDLpnDictScan::~CKelDLpnDictScan() { delete mIter; }

// Answers 1 even when the dictionary cannot be reached: mIter stays null and Next finds nothing. A
// drawing without the dictionary is a normal case and posts nothing.
int CKelDLpnDictScan::Init() {
  End();
  if (!mOwner || !mOwner->GetDatabase()) return 1;
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObject* nod = nullptr;
  if (!h || h->openById(&nod, mOwner->GetDatabase()->namedObjectDictionary(), kQdForRead, false) != kQdOk)
    return PostError(1, 1, nullptr), 1;
  uint32_t id = 0;
  auto* named = dynamic_cast<QdDbDictionary*>(nod);
  const int32_t found = named ? named->get(kKelLpnDictName, &id) : kQdKeyNotFound;
  nod->close();
  if (found == kQdKeyNotFound) return 1;
  QdDbObject* dict = nullptr;
  if (KelOpenOfClass(&dict, id, kQdForRead, false, kKelDictionaryClass, false) != kQdOk)
    return PostError(6, 720, Message(47, 2)), 1;
  mIter = KelNewDictionaryIterator(dict);
  dict->close();
  return 1;
}

int CKelDLpnDictScan::End() {
  delete mIter;
  mIter = nullptr;
  return CKelDLpnRecordScan::End();
}

CKelDRecord* CKelDLpnDictScan::Next() {
  for (;;) {
    if (CKelDRecord* record = CKelDLpnRecordScan::Next()) return record;
    uint32_t id = 0;
    // An entry that cannot be opened as an LPN record ends the whole scan, while one whose data
    // cannot be read is posted by the record part and passed over.
    if (!mIter || !mIter->Current(&id) || !StartById(id)) break;
    mIter->Step();
  }
  CKelDLpnRecordScan::End();
  return nullptr;
}
