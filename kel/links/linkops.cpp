// KEL links: the link manager's operation bracket (begin, commit, rollback,
// compaction) and the loading of a drawing's link records.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/entity.h"
#include "kel/links/hostobj.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "kel/links/record.h"
#include "kel/links/scan.h"

namespace {

// A mode for the length of one call; the previous one is put back.
class ModeFor {
 public:
  ModeFor(CKelLinkTables* t, int16_t mode) : mTables(t), mSaved(t->Mode()) { t->SetMode(mode); }
  ~ModeFor() { mTables->SetMode(mSaved); }
  ModeFor(const ModeFor&) = delete;
  ModeFor& operator=(const ModeFor&) = delete;

 private:
  CKelLinkTables* mTables;
  int16_t mSaved;
};

uint32_t LinkWordOf(CKelDRecord* record) {
  return record->IsKindOf(kKelDVM2LinkRecord) ? static_cast<CKelDVM2LinkRecord*>(record)->GetLinkWord() : 0;
}

// The entity the current scan holds, or null.
QdDbObject* ScanEntity(CKelDSys* dsys) {
  CKelDScan* scan = dsys->CurrentScan();
  if (!scan || !scan->IsKindOf(kKelDEntityScan) || !static_cast<CKelDEntityScan*>(scan)->Entity()) return nullptr;
  return static_cast<CKelDEntityScan*>(scan)->Entity()->Entity();
}

// Whether the drawing side accepts links on the holder. The entity the
// scan holds open cannot be opened for writing besides: its drawing and
// layer decide.
bool AcceptsLinks(CKelDSys* dsys, uint32_t holder) {
  QdDbObject* scanned = ScanEntity(dsys);
  if (!scanned || scanned->id() != holder) return dsys->CheckWritable(holder, 0) == 1;
  return scanned->drawing() == dsys->GetDatabase() && !dsys->IsEntityLayerLocked(scanned);
}

bool HasNames(CKelDRecord* record) { return record->Names() && record->Names()->Count() > 0; }

bool SameBytes(const std::string& kept, const CKelStrList* list) {
  return list && static_cast<size_t>(list->Used()) == kept.size() &&
         (kept.empty() || std::memcmp(list->Data(), kept.data(), kept.size()) == 0);
}

}  // namespace

// ---- the bracket ------------------------------------------------------------

int CKelLinkMgr::BeginOperation() {
  if (!Ready()) return 0;
  if (mMode != 0 || Count(kErasedSet) != 0 || Count(kChangedSet) != 0) return PostError(9, 1052, Message(37, 7)), 0;
  ClearIdSet(kDASet);
  ClearIdSet(kDARefreshSet);
  CKelDSys* dsys = GetDSys();
  if (!dsys || dsys->OpenTransaction() != 1) return PostError(9, 1070, Message(37, 22)), 0;
  dsys->ForgetDATexts();
  Counters(1);
  mMode = 1;
  return 1;
}

int32_t* CKelLinkMgr::PrepareFlush() {
  // The array comes first: when it cannot be had nothing has changed yet
  // and the operation can still be rolled back. Ids that the cleaning of
  // set 0 frees below are skipped by the walk.
  int32_t* ids = MergeByHolder(kChangedSet, kErasedSet);
  if (!ids) return nullptr;
  CKelDSys* dsys = GetDSys();
  for (int32_t id : KelIdsOf(this, kChangedSet)) {
    CKelLinkEntry* e = EntryOf(id);
    if (!e || e->recordNumber >= 1 || !e->row || !e->row->Lpn()) continue;
    CKelLPN* lpn = e->row->Lpn();
    if (!(lpn->GetAttr() & kKelLpnLocal)) lpn->ForgetRecord();
    lpn->SetAttr(lpn->GetAttr() | kKelLpnLocal);
    if (lpn->ContainsBlock(0) < 0) lpn->AddBlock(0);
  }
  WriteLpns();
  Counters(1);
  if (Count(kChangedSet) > 0) {
    for (int32_t id : KelIdsOf(this, kErasedSet)) {
      CKelLinkEntry* saved = EntryOf(id);
      if (!saved || saved->linkId == id) continue;
      const CKelLinkEntry* link = EntryOf(saved->linkId);
      if (!link || link->recordNumber == 0 || IndexOf(kChangedSet, saved->linkId) < 0) continue;
      const int32_t linkId = saved->linkId;
      RemoveFromSet(kErasedSet, id);
      FreeLinkId(saved, id);
      if (link->kind == 2) AddToSet(kDARefreshSet, linkId, 0);
    }
    SubtractSets(kDASet, kChangedSet);
  }
  for (int32_t id : KelIdsOf(this, kDASet))
    if (const CKelLinkEntry* e = EntryOf(id); e && dsys) dsys->QueueErase(e->holder);
  return ids;
}

void CKelLinkMgr::WriteChanges(const int32_t* ids) {
  CKelDSys* dsys = GetDSys();
  uint32_t current = 0, failed = 0;
  bool open = false;
  std::vector<CKelLinkEntry*> removed;  // records removed from the current holder
  // A holder whose data could not be written keeps what it stores: its
  // links are dropped and its records read again, so the tables hold
  // exactly the links whose records it keeps (freeing the ids instead
  // would leave stored records that the tables no longer know).
  auto close = [&](uint32_t holder) {
    uint32_t id = 0;
    const bool stored = dsys->FlushEntity(&id) == 1 && holder != failed;
    if (stored) {
      for (CKelLinkEntry* e : removed) e->recordNumber = -1;  // no longer stored: the compaction frees it
    } else {
      DropLinksOf(holder);
      if (KelCanOpen(holder)) ReadRecordsAgain(holder, 1);
    }
    removed.clear();
  };
  for (const int32_t* at = ids; dsys && *at != -1; ++at) {
    CKelLinkEntry* e = EntryOf(*at);
    if (!IsVisible(e)) continue;
    if (open && e->holder != current) close(current);
    current = e->holder;
    open = true;
    if (failed && e->holder == failed) continue;
    if (e->state == kKelLinkLive) {
      if (WriteLinkRecord(e) < 1) {
        KelPostAbout(this, e->holder, 1087, 37, 42, false);
        failed = e->holder;
      }
    } else {
      if (e->kind == 2) RemoveFromSet(kDARefreshSet, e->linkId);
      if (EraseLinkRecord(e, 0) < 1) KelPostAbout(this, e->holder, 1086, 37, 44, false);
      else removed.push_back(e);
    }
  }
  if (open) close(current);
}

int CKelLinkMgr::FinishLpns() {
  CKelDSys* dsys = GetDSys();
  int lpnsChanged = 0;
  for (int32_t i = mLpns->Count() - 1; i >= 0; --i) {
    auto* lpn = static_cast<CKelLPN*>(mLpns->At(i));
    const int16_t state = lpn->State();
    if (lpn->StateMatches(kKelLpnMask) && (state & kKelLpnTakenOver)) lpn->UpdateRecord();
    if (lpn->StateMatches(kKelLpnMask) && (state & (kKelLpnCreated | kKelLpnChanged))) lpnsChanged = 1;
    if ((state & kKelLpnChanged) && lpn->Commit() != 1) PostNamed(1085, 41, lpn);
    if (!(state & kKelLpnErased)) {
      if (state != 0) lpn->SetState(kKelLpnStored);
    } else if (lpn->IsRecord(0)) {
      RemoveLpn(lpn);
    } else if (state & kKelLpnTakenOver) {
      // A renewed LPN's rows went to its successor, which stands before it
      // in the list and wrote its record under "*": the old entry goes
      // first, so the successor's rename to the LPN's name can take it.
      if (dsys) dsys->EraseLpnRecord(lpn->Get(5));
      RemoveLpn(lpn);
    } else {
      if (dsys) dsys->EraseLpnRecord(lpn->Get(5));
      lpn->SetState(0);
    }
  }
  return lpnsChanged;
}

int CKelLinkMgr::Flush() {
  if (!IsReady() || !(mMode & 1) || (mMode & (4 | 8 | 0x20))) return PostError(9, 1084, Message(37, 40)), 0;
  mMode = 4;
  int32_t* ids = PrepareFlush();
  if (!ids) {
    // Nothing is written yet: the operation goes back and the manager is
    // idle again (instead of staying in mode 4 and refusing every later
    // operation).
    PostError(9, 1093, Message(37, 53));
    mMode = 1;
    Rollback();
    return 0;
  }
  WriteChanges(ids);
  KelTableFree(ids);
  ClearIdSet(kChangedSet);
  ClearIdSet(kErasedSet);
  CKelDSys* dsys = GetDSys();
  if (dsys) {
    uint32_t id = 0;
    if (dsys->WorkEntity()) dsys->FlushEntity(&id);
    for (int32_t linkId : KelIdsOf(this, kDARefreshSet))
      if (const CKelLinkEntry* e = EntryOf(linkId)) dsys->RefreshDA(e->holder);
    dsys->ForgetDATexts();
    dsys->EraseQueued();
  }
  const int lpnsChanged = FinishLpns();
  if (dsys) dsys->CommitTransaction();
  mMode = 0;
  Compact(lpnsChanged, 1, 1);
  return 1;
}

int CKelLinkMgr::Rollback() {
  if (!IsReady() || !(mMode & 1) || (mMode & (4 | 8 | 0x20))) return PostError(9, 1083, Message(37, 36)), 0;
  mMode = 8;
  CKelDSys* dsys = GetDSys();
  for (int32_t id : KelIdsOf(this, kChangedSet)) {
    CKelLinkEntry* e = EntryOf(id);
    if (!e || e->linkId != id) continue;
    if (e->kind == 2 && e->recordNumber < 1 && dsys) dsys->EraseObject(e->holder, 1);
    if (RemoveLinkEntry(e) != 1) {
      // A link whose row went: it goes all the same.
      e->state = kKelLinkErased;
      e->row = nullptr;
      if (e->recordNumber < 1 && !HasSavedVersion(id)) FreeLinkId(e, id);
    }
  }
  int undone = 0;
  for (int32_t i = mLpns->Count() - 1; i >= 0; --i) {
    auto* lpn = static_cast<CKelLPN*>(mLpns->At(i));
    if (lpn->State() & kKelLpnCreated) {
      RemoveLpn(lpn);
      undone = 1;
    } else if (lpn->State() & (kKelLpnErased | kKelLpnChanged)) {
      if (lpn->Rollback() != 1) PostNamed(1082, 37, lpn);
      undone = 1;
    }
  }
  for (int32_t id : KelIdsOf(this, kErasedSet)) {
    CKelLinkEntry* e = EntryOf(id);
    if (!e) continue;
    const bool saved = e->linkId != id;
    if (RestoreLink(id) != 1) PostError(9, 1081, Message(37, 38));
    if (saved) FreeLinkId(e, id);
  }
  ClearIdSet(kChangedSet);
  ClearIdSet(kErasedSet);
  if (dsys) {
    dsys->ForgetDATexts();
    dsys->AbortTransaction();
  }
  mMode = 0;
  Compact(undone, 1, 1);
  return 1;
}

void CKelLinkMgr::PruneLpnRows() {
  const int32_t n = mLpns->Count();
  if (MarksUnsure() || mMode != 0) {
    for (int32_t i = 0; i < n; ++i) static_cast<CKelLPN*>(mLpns->At(i))->PruneRows();
    return;
  }
  // A marked row of a listed LPN loses its invisible links; one left
  // without links goes, in the order of the walk over every row (LPNs in
  // list order, each from its last row to its first), so the set ids the
  // pruned rows free are handed out again in the same order. A row not
  // marked keeps its visible links (the tables' invariant): the walk would
  // leave it as it is. Rows of LPNs not listed stay marked.
  std::unordered_map<CKelLPN*, int32_t> listed;
  struct Visit {
    int32_t lpn;
    int32_t row;
  };
  std::vector<Visit> visits;
  std::vector<int32_t> kept;
  mPruning = true;
  try {
    for (int32_t i = 0; i < n; ++i) listed.emplace(static_cast<CKelLPN*>(mLpns->At(i)), i);
    for (int32_t set : mMarkedSets) {
      mSetMarked[static_cast<size_t>(set)] = 0;
      CKelKeyBuf* row = mSetRows[static_cast<size_t>(set)];
      if (!row || row->Entry() != set) continue;
      const auto at = listed.find(row->Lpn());
      if (at == listed.end()) {
        kept.push_back(set);
        continue;
      }
      if (row->PruneLinks()) continue;
      const int32_t index = at->first->IndexOfRow(row);
      if (index >= 0) visits.push_back({at->second, index});
    }
  } catch (const std::bad_alloc&) {
    // The walk over every row decides; the marks are no longer needed.
    mPruning = false;
    mMarksLost = true;
    mMarkedSets.clear();
    for (int32_t i = 0; i < n; ++i) static_cast<CKelLPN*>(mLpns->At(i))->PruneRows();
    return;
  }
  mMarkedSets.clear();
  std::sort(visits.begin(), visits.end(),
            [](const Visit& a, const Visit& b) { return a.lpn != b.lpn ? a.lpn < b.lpn : a.row > b.row; });
  for (const Visit& v : visits) static_cast<CKelLPN*>(mLpns->At(v.lpn))->PruneRowAt(v.row);
  mPruning = false;
  for (int32_t i = 0; i < n; ++i) static_cast<CKelLPN*>(mLpns->At(i))->EndPrune();
  for (int32_t set : kept) NoteRowSet(set);
}

int CKelLinkMgr::Compact(int lpns, int links, int sets) {
  if (lpns == 1 && mLpns) PruneLpnRows();
  if (links == 1) CompactLinks();
  if (sets == 1) CompactSets();
  return 1;
}

// ---- loading ----------------------------------------------------------------

void CKelLinkMgr::ConvertDASet() {
  CKelDSys* dsys = GetDSys();
  for (int32_t id : KelIdsOf(this, kDARefreshSet))
    if (const CKelLinkEntry* e = EntryOf(id); e && dsys) dsys->ConvertDABlock(e->holder);
  ClearIdSet(kDARefreshSet);
}

int CKelLinkMgr::StartDrawing() {
  if (!Ready()) return 0;
  CKelDSys* dsys = GetDSys();
  if (!dsys || dsys->OpenTransaction() != 1) return PostError(9, 1070, Message(37, 22)), 0;
  // The rows the scan registered unplaced are placed now, each LPN's at
  // once, before anything walks them.
  for (int32_t i = 0; mLpns && i < mLpns->Count(); ++i) static_cast<CKelLPN*>(mLpns->At(i))->Rows();
  ConvertDASet();
  mMode = 1;
  const int answer = Flush();
  // The first commit then visits only the rows it changes.
  UnmarkRowsWithLinks();
  return answer;
}

CKelLPN* CKelLinkMgr::FindRecordLpn(CKelPath* path) {
  CKelDSys* dsys = GetDSys();
  const uint64_t scan = dsys ? dsys->ScanStamp() : 0;
  if (!scan || (mMode & 0x40) || mCheckPrefix || !mLpns || !path) return FindLpn(path, kKelLpnMask, nullptr);
  KeptLpn& k = mKeptLpn;
  if (k.lpn && k.scan == scan && k.listStamp == mLpns->Stamp() && k.attr == path->GetAttr() &&
      k.lpn->GetOtherForm() == k.otherForm && SameBytes(k.path, path) &&
      SameBytes(k.lpnPath, k.otherForm ? k.otherForm : k.lpn) &&
      k.lpn->StateMatches(kKelLpnMask))
    return k.lpn;
  k.lpn = nullptr;
  CKelLPN* lpn = FindLpn(path, kKelLpnMask, nullptr);
  if (!lpn) return nullptr;
  const CKelPath* own = lpn->GetOtherForm() ? lpn->GetOtherForm() : lpn;
  try {
    k.path.assign(path->Data() ? path->Data() : "", static_cast<size_t>(path->Used()));
    k.lpnPath.assign(own->Data() ? own->Data() : "", static_cast<size_t>(own->Used()));
  } catch (const std::bad_alloc&) {
    return lpn;
  }
  k.scan = scan;
  k.listStamp = mLpns->Stamp();
  k.attr = path->GetAttr();
  k.otherForm = lpn->GetOtherForm();
  k.lpn = lpn;
  return lpn;
}

CKelKeyBuf* CKelLinkMgr::BindRecordRow(CKelDRecord* record, uint32_t holder, int32_t number) {
  CKelPath* path = record->Path();
  CKelLPN* lpn = nullptr;
  CKelKeyBuf* row = nullptr;
  int code = 0, message = 0;
  if (!path || (!path->Get(5) && !(path->GetAttr() & CKelPath::kOlderForm))) {
    code = 1071, message = 23;
  } else if (!(lpn = FindRecordLpn(path))) {
    code = 1076, message = 31;
  } else if (!(row = new CKelKeyBuf(mSys)) || row->Bind(lpn, record) != 1) {
    code = 1077, message = 33;
  }
  if (!code) return row;
  delete row;
  KelPostAbout(this, holder, code, 37, message, false);
  KelPostAbout(this, holder, 1065, 37, 45, false);
  if ((mMode & 0x40) && !mCheckPrefix) {
    const int32_t id = AddLink(CKelLinkEntry::Make(kKelLinkLive, 1, nullptr, holder, number));
    if (id != -1) AddToSet(kCheckSet, id, 0);
  }
  return nullptr;
}

// Drawing events move a block's links by the LPN's blocks, and an LPN left
// in no block leaves the list: without the entry a detached reference's
// links stayed, and with the block alone the drawing's own links would go
// with it.
void CKelLinkMgr::NoteLpnUsed(CKelLPN* lpn) {
  const uint32_t usedIn = mCheckPrefix ? mCheckObject : 0;
  if (lpn->ContainsBlock(usedIn) < 0) lpn->AddBlock(usedIn);
}

int CKelLinkMgr::LoadLinkRecord(CKelDRecord* record) {
  if (!Ready()) return 0;
  if (!record || !record->IsKindOf(kKelDVM2LinkRecord)) return PostError(1, 1, nullptr), 0;
  uint32_t holder = 0, owner = 0;
  record->ObjectId(&holder);
  record->OwnerId(&owner);
  const bool older = record->isA() == kKelDVM1LinkRecord;
  CKelDSys* dsys = GetDSys();
  if (!older && (!record->Path() || record->Number() < 1)) return KelPostAbout(this, holder, 1078, 37, 34, false), 0;
  if (older && !mCheckPrefix && dsys && !AcceptsLinks(dsys, holder)) {
    KelPostAbout(this, holder, 1087, 37, 42, true);
    if (HasNames(record)) dsys->QueueErase(holder);
    return 0;
  }
  // An older record carries no number: the commit stores it anew.
  const int32_t number = older ? 0 : record->Number();
  CKelKeyBuf* row = BindRecordRow(record, holder, number);
  if (!row) return 0;
  CKelLPN* lpn = row->Lpn();
  CKelKeyBuf* registered = lpn->RegisterLoadedRow(row);
  if (registered != row) delete row;
  if (!registered) return 0;
  if (older) lpn->WidenKeyColumns(registered);
  Counters(1);  // the row's link operations zero them too
  const int32_t id = HasNames(record) ? registered->AddDALink(holder, record->Names(), number)
                                      : registered->AddLink(holder, 1, number, 1);
  if (Counters(0)[kPresent] > 0) return KelPostAbout(this, holder, 1027, 37, 56, false), 0;
  CKelLinkEntry* e = id == -1 ? nullptr : EntryOf(id);
  if (!e) return 0;
  if (dsys && dsys->GetReactor(CKelDSys::kEntityReactor)) {
    QdDbObject* scanned = ScanEntity(dsys);
    if (scanned && scanned->id() == holder) dsys->WatchScanEntity();
    else dsys->WatchChain(holder);
  }
  e->word = LinkWordOf(record);
  e->owner = owner;
  NoteLpnUsed(lpn);
  if (mCheckPrefix) {
    e->checkObject = mCheckObject;
  } else if (older) {
    AddToSet(kChangedSet, id, 0);
    if (e->word != 0) AddToSet(kDARefreshSet, id, 0);
  }
  return 1;
}

int32_t CKelLinkMgr::ReadRecord(CKelDRecord* record, int32_t set, int event) {
  if (!record) return PostError(1, 1, nullptr), -1;
  uint32_t holder = 0, owner = 0;
  record->ObjectId(&holder);
  record->OwnerId(&owner);
  const int32_t number = record->Number();
  if (number < 1) return KelPostAbout(this, holder, 1078, 37, 34, false), -1;
  CKelLinkEntry* match = nullptr;
  if (set != -1) {
    {
      ModeFor lookup(this, 4);
      match = FindByRecordNumber(GetIdSet(set), number);
    }
    if (!match) return KelPostAbout(this, holder, 1069, 37, 49, false), -1;
  }
  CKelKeyBuf* row = BindRecordRow(record, holder, number);
  if (!row) return -1;
  CKelLPN* lpn = row->Lpn();
  CKelKeyBuf* registered = lpn->RegisterRow(row);
  if (registered != row) delete row;
  if (!registered) return -1;
  int32_t attrIndex = -1;
  if (HasNames(record) && (attrIndex = lpn->AddAttributeList(record->Names())) < 0)
    return KelPostAbout(this, holder, 1067, 37, 47, false), -1;
  // A link read again (U of an erase brings its object back) uses its LPN
  // here too: an LPN read without links had no block, and counted none.
  NoteLpnUsed(lpn);
  switch (event) {
    case 1:
    case 2: {
      CKelLinkEntry* e = Reattach(match, registered, attrIndex);
      return e ? e->linkId : -1;
    }
    case 3: {
      const int32_t id = HasNames(record) ? registered->AddDALink(holder, record->Names(), number)
                                          : registered->AddLink(holder, 1, number, 0);
      if (CKelLinkEntry* e = id == -1 ? nullptr : EntryOf(id)) {
        e->word = LinkWordOf(record);
        e->owner = owner;
      }
      return id;
    }
    default: return -1;
  }
}

int CKelLinkMgr::ReadRecordsAgain(uint32_t entity, int event) {
  {
    ModeFor search(this, 4);
    SearchHolder(entity, -1, 0);
  }
  CKelDEntity reader(mSys);
  if (reader.Open(entity) == 1) {
    for (int32_t i = 0;; ++i) {
      CKelDRecord* record = reader.ReadRecordAt(i);
      if (!record) {
        if (reader.LastReadFailed()) continue;
        break;
      }
      // A record no link of the entity matches came back with the state
      // U or REDO gave the entity (a deleted link, the last one of its
      // object included): it is read as a new link.
      bool matched = false;
      {
        ModeFor lookup(this, 4);
        matched = FindByRecordNumber(GetIdSet(kScratchSet), record->Number()) != nullptr;
      }
      const int32_t id = ReadRecord(record, matched ? kScratchSet : -1, matched ? event : 3);
      if (matched && id != -1) RemoveFromSet(kScratchSet, id);
    }
  }
  for (int32_t id : KelIdsOf(this, kScratchSet)) RemoveLink(id);
  ClearIdSet(kScratchSet);
  return 1;
}
