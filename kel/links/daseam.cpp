// KEL links: the link tables' access to the displayable-attribute side of
// the drawing (pending texts, entities of a DA block).
#include "kel/links/daseam.h"

#include "kel/core/list.h"
#include "kel/core/sys.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"

// Offers the link tables two services, each given a CKelDSys. KelRecordDAText keeps one pending
// entry per insert id in the DA list, using the same entry again on a repeated call.
// KelBlockEntityIds goes from an insert to the block it places and gathers the ids of that block's
// entities, closing each host object once it has been read.
int KelRecordDAText(CKelDSys* dsys, uint32_t insertId, CKelStrList* texts) {
  CKelList* list = dsys ? dsys->DAList() : nullptr;
  if (!list) return dsys ? (dsys->PostError(1, 1, nullptr), 1) : 1;
  CKelDDA* entry = nullptr;
  for (int32_t i = 0; !entry && i < list->Count(); ++i) {
    auto* da = static_cast<CKelDDA*>(list->At(i));
    uint32_t id = 0;
    da->GetInsertId(&id);
    if (id == insertId) entry = da;
  }
  if (!entry) {
    entry = new CKelDDA(dsys->GetSys());
    if (!entry) return dsys->PostError(2, 2, nullptr), 1;
    if (!list->Append(entry)) {
      delete entry;
      return 1;
    }
  }
  // A reused entry may still hold the texts of an earlier call, so the string list is reset before
  // the new ones are copied in.
  entry->CKelStrList::Init();
  entry->SetInsertId(insertId);
  if (texts) entry->CopyBytes(texts);
  return 1;
}

CKelDIdArray* KelBlockEntityIds(CKelDSys* dsys, uint32_t insertId) {
  if (!dsys) return nullptr;
  QdDbObject* ref = nullptr;
  if (KelOpenBlockReference(&ref, insertId, kQdForRead, false) != kQdOk) return nullptr;
  const uint32_t blockId = KelInsertedBlockId(ref);
  ref->close();
  QdDbObject* block = nullptr;
  if (!blockId || KelOpenBlockTableRecord(&block, blockId, kQdForRead, false) != kQdOk) return nullptr;
  CKelDIdIter* it = KelNewBlockIterator(block);
  block->close();
  auto* ids = it ? new CKelDIdArray(dsys->GetSys()) : nullptr;
  bool ok = ids && ids->Init() == 1;
  // A failed Add ends the walk and the partial array is deleted below, so the caller gets the full
  // list or null.
  for (uint32_t id = 0; ok && it->Current(&id); it->Step()) ok = ids->Add(id) == 1;
  delete it;
  if (!ok) {
    delete ids;
    return nullptr;
  }
  return ids;
}
