// KEL links: how the link manager follows the drawing: entity events,
// drawing events on blocks and external references, events of LPN table
// records, and check mode around bringing in another drawing's objects.
#include <algorithm>
#include <vector>

#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/links/dsys.h"
#include "kel/links/entity.h"
#include "kel/links/hostobj.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "kel/links/record.h"

namespace {

// The ids of the objects that follow an entity (attributes, vertices,
// faces), erased ones included; empty when it cannot be opened.
std::vector<uint32_t> SubEntities(CKelDSys* dsys, uint32_t entity) {
  std::vector<uint32_t> ids;
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObject* obj = nullptr;
  // The last argument lets an erased entity be opened too, which the erase event needs in order to
  // reach the objects below it.
  if (!dsys || !h || h->openById(&obj, entity, kQdForRead, true) != kQdOk) return ids;
  if (CKelDIdIter* it = dsys->NewSubEntityIterator(obj)) {
    // The ids are gathered and the entity is closed before they are returned, so the callers do
    // their work on the sub-entities without holding their owner open.
    for (uint32_t id = 0; it->Current(&id); it->Step()) ids.push_back(id);
    delete it;
  }
  obj->close();
  return ids;
}

CKelLPN* LpnAt(CKelList* list, int32_t i) {
  CKelObject* o = list ? list->At(i) : nullptr;
  return o && o->IsKindOf(kKelLPN) ? static_cast<CKelLPN*>(o) : nullptr;
}

}  // namespace

bool CKelLinkMgr::EventReady() {
  if (IsReady()) return true;
  PostError(9, 1051, Message(37, 6));
  PostError(9, 1064, Message(37, 57));
  return false;
}

// ---- entity events ----------------------------------------------------------

int CKelLinkMgr::OnEntityEvent(uint32_t entity, uint32_t second, int event, QdResBuf* chain) {
  const QdHostFuncs* h = KelHostFuncs();
  // This function has to release the chain on the paths where nobody takes it over. Nulling the
  // pointer makes the call at the end harmless once the reader has it.
  auto releaseChain = [&] {
    if (chain && h) h->releaseChain(chain);
    chain = nullptr;
  };
  if (!EventReady()) return releaseChain(), 0;
  CKelDSys* dsys = GetDSys();
  int answer = 0;
  switch (event) {
    case 0:
      answer = DropLinksOf(entity);
      for (uint32_t id : SubEntities(dsys, entity)) answer = DropLinksOf(id);
      break;
    // The sub-entity list includes erased objects, so each one is tested with KelCanOpen before
    // its records are read again.
    case 1:
      ReadRecordsAgain(entity, 1);
      for (uint32_t id : SubEntities(dsys, entity))
        if (KelCanOpen(id)) ReadRecordsAgain(id, 1);
      break;
    case 2: ReadRecordsAgain(entity, 2); break;
    // Reads links out of the chain that came with the event. An entity that already has links is
    // left alone, so its records are not registered twice, and an entity without a chain has
    // nothing to read and counts as success.
    case 3: {
      if (HasLinks(entity)) break;
      QdDbObject* obj = nullptr;
      if (!chain) {
        answer = 1;
        break;
      }
      if (!h || h->openById(&obj, entity, kQdForRead, false) != kQdOk) {
        KelPostAbout(this, entity, 1095, 37, 55, false);
        break;
      }
      CKelDEntity reader(mSys);
      answer = 1;
      QdResBuf* taken = chain;
      chain = nullptr;  // the reader owns it now
      if (reader.Attach(obj, taken) == 1) {
        for (int32_t i = 0;; ++i) {
          CKelDRecord* record = reader.ReadRecordAt(i);
          // A null record has two meanings: without a read failure it is the normal end of the
          // chain, with one it is an error. The first error ends the loop, and records read before
          // it stay registered.
          if (!record && !reader.LastReadFailed()) break;
          if (!record || ReadRecord(record, -1, 3) == -1) {
            KelPostAbout(this, entity, 1095, 37, 55, false);
            answer = 0;
            break;
          }
        }
      } else {
        answer = 0;
      }
      reader.Release();
      obj->close();
      break;
    }
    case 4:
    case 6:
      CopyLinks(entity, second);
      answer = 1;
      break;
    case 5: answer = MarkHolderFree(entity); break;
    default: break;
  }
  releaseChain();
  return answer;
}

// ---- drawing events ---------------------------------------------------------

CKelLPN* CKelLinkMgr::CopyToFront(CKelLPN* lpn, bool keepBlocks, CKelList* list) {
  // The copy is made without rows and placed at index 0, where a search of that list meets it
  // first. Inserting there moves the other entries up by one, which matters to a caller that is
  // walking the same list by index. If the insertion fails, the copy is deleted here and the
  // caller gets null.
  CKelLPN* copy = lpn->NewCopy(0);
  if (!copy) {
    PostError(2, 2, nullptr);
    PostNamed(1070, 59, lpn);
    return nullptr;
  }
  if (!keepBlocks) copy->ClearBlocks();
  if (!list->InsertAt(0, copy)) {
    delete copy;
    PostError(2, 2, nullptr);
    PostNamed(1070, 60, lpn);
    return nullptr;
  }
  return copy;
}

// Hands one block's share of the LPNs in one list to their equals in the other, creating an empty
// counterpart where none exists. Drawing events 0 and 1 call it with the two lists swapped, so the
// second undoes the first. A failed copy makes the answer 0, but the remaining LPNs are still
// moved.
int CKelLinkMgr::MoveBlockLpns(uint32_t block, CKelList* from, CKelList* to) {
  if (!from || !to) return PostError(1, 1, nullptr), 0;
  int answer = 1;
  for (int32_t i = 0; i < from->Count(); ++i) {
    CKelLPN* lpn = LpnAt(from, i);
    if (!lpn || lpn->ContainsBlock(block) < 0) continue;
    CKelLPN* target = FindLpn(lpn, kKelLpnMask, to);
    if (!target && !(target = CopyToFront(lpn, false, to))) {
      answer = 0;
      continue;
    }
    lpn->MoveBlockTo(target, block, 0);
    if (!lpn->HasBlocks()) {
      // Removing entry 2 slides entry 3 into its place, so the index steps back once to visit
      // position 2 again.
      from->Remove(from->IndexOf(lpn));
      --i;
    }
  }
  return answer;
}

// The kind sets two independent switches. Kinds 7 and 15 find the LPNs through the links the block
// owns, 6 and 14 through the LPNs' block lists; 6 and 7 also force the change. Kind 15, for
// example, works by links without force. The LPNs are collected before any of them is changed, so
// MakeLocal does not run while the list or id set is being walked.
int CKelLinkMgr::MakeBlockLocal(uint32_t block, int kind) {
  const bool byLinks = kind == 7 || kind == 15;
  const int force = kind == 6 || kind == 7 ? 1 : 0;
  std::vector<CKelLPN*> lpns;
  if (byLinks) {
    const int32_t set = SearchOwner(block);
    for (int32_t id : KelIdsOf(this, set)) {
      const CKelLinkEntry* e = EntryOf(id);
      CKelLPN* lpn = e && e->row ? e->row->Lpn() : nullptr;
      // Many links can share one LPN, and it must be made local just once.
      if (lpn && std::find(lpns.begin(), lpns.end(), lpn) == lpns.end()) lpns.push_back(lpn);
    }
    if (set != -1) FreeIdSet(set);
  } else {
    for (int32_t i = 0; i < mLpns->Count(); ++i)
      if (CKelLPN* lpn = LpnAt(mLpns, i); lpn && lpn->ContainsBlock(block) >= 0) lpns.push_back(lpn);
  }
  int answer = 1;
  for (CKelLPN* lpn : lpns) {
    // An LPN that carries the block prefix is skipped with a warning that names it. The answer is
    // not changed by this.
    if (lpn->GetAttr() & kKelLpnBlockPrefix) {
      BeginWarning(9, 1070, Message(37, 65));
      SetErrorText(1030, lpn->Get(5));
      CommitError();
      continue;
    }
    answer = lpn->MakeLocal(force, byLinks ? 1 : 0);
  }
  return answer;
}

int CKelLinkMgr::SplitCheckBlock(uint32_t block, CKelList* list) {
  int answer = 1;
  CKelBlockArrayIter<CKelLinkEntry> it(mEntries);
  for (CKelLinkEntry* e = it.Next(); e; e = it.Next()) {
    // EntryOf must lead back to the same entry. Otherwise the array slot is not the one its link
    // id currently stands for and is passed over.
    if (!IsVisible(e) || EntryOf(e->linkId) != e || !e->checkObject || !e->row || !e->row->Lpn()) continue;
    if (e->checkObject != block && e->owner != block) continue;
    CKelLPN* lpn = e->row->Lpn();
    // Read before the split, which works on the links this entry belongs to. The copy starts with
    // no blocks and then receives just this one.
    const uint32_t checkObject = e->checkObject;
    // The copy takes the links the block brought in out of the registered
    // LPN; it goes into the caller's list, not the manager's: there it would
    // be a second LPN of the same name, found before the registered one.
    CKelLPN* copy = CopyToFront(lpn, false, list);
    if (!copy) {
      answer = 0;
      continue;
    }
    lpn->SplitCheckLinks(copy, block);
    copy->AddBlock(checkObject);
    // A prefixed LPN whose check object is the block itself goes entirely. In the other cases the
    // LPN stays registered and loses just this block.
    if ((lpn->GetAttr() & kKelLpnBlockPrefix) && checkObject == block) RemoveLpn(lpn);
    else lpn->RemoveBlock(block);
  }
  return answer;
}

int CKelLinkMgr::SplitOwnedLinks(uint32_t block, CKelList* list) {
  if (!list) return PostError(1, 1, nullptr), 0;
  int answer = 1;
  std::vector<CKelLPN*> done;
  CKelBlockArrayIter<CKelLinkEntry> it(mEntries);
  for (CKelLinkEntry* e = it.Next(); e; e = it.Next()) {
    if (!IsVisible(e) || EntryOf(e->linkId) != e || e->owner != block || !e->row || !e->row->Lpn()) continue;
    CKelLPN* lpn = e->row->Lpn();
    // Each LPN hands the block's links over once; the copies made here
    // already hold them.
    if (std::find(done.begin(), done.end(), lpn) != done.end()) continue;
    // The copy goes into the caller's list: that list is what the block's
    // tracking keeps and hands back with kinds 12 and 13, so the links
    // come back to their LPN when the block does. A copy in the manager's
    // list would be a second LPN of the same name that nothing brings back.
    CKelLPN* copy = CopyToFront(lpn, true, list);
    // Noted even when the copy failed, so that the block's further links do not try the same LPN
    // again and post the same error.
    done.push_back(lpn);
    if (!copy) {
      answer = 0;
      continue;
    }
    done.push_back(copy);
    lpn->MoveBlockTo(copy, block, 0);
  }
  return answer;
}

namespace {
KelDrawingEventObserver gDrawingEventObserver = nullptr;
void* gDrawingEventContext = nullptr;
}  // namespace

// There is one observer at a time: a new one replaces the old, and null switches observation off
// and drops the context with it.
void KelObserveDrawingEvents(KelDrawingEventObserver observer, void* context) {
  gDrawingEventObserver = observer;
  gDrawingEventContext = observer ? context : nullptr;
}

int CKelLinkMgr::OnDrawingEvent(uint32_t block, int kind, CKelList* lpns, void* extra) {
  // The observer is called before the readiness check, so it also hears of events that the manager
  // then turns down.
  if (gDrawingEventObserver) gDrawingEventObserver(gDrawingEventContext, block, kind);
  if (!EventReady()) return 0;
  switch (kind) {
    case 0: return MoveBlockLpns(block, mLpns, lpns);
    case 1: {
      const int16_t mode = mMode;
      // Mode 8 applies just while the LPNs come back, and the previous mode is restored whatever
      // the answer is.
      mMode = 8;
      const int answer = MoveBlockLpns(block, lpns, mLpns);
      mMode = mode;
      return answer;
    }
    case 6:
    case 7:
    case 14:
    case 15: return MakeBlockLocal(block, kind);
    case 9: {
      if (!lpns) return PostError(1, 1, nullptr), 0;
      SplitCheckBlock(block, lpns);
      CKelDSys* dsys = GetDSys();
      if (!dsys || dsys->OpenTransaction() != 1) return PostError(9, 1070, Message(37, 22)), 0;
      DropCheckLinks();
      ConvertDASet();
      // DropCheckLinks ends by setting the mode to 0, so mode 1 has to be set after it and before
      // Flush.
      mMode = 1;
      return Flush();
    }
    case 10:
      for (int32_t i = 0; i < mLpns->Count(); ++i)
        if (CKelLPN* lpn = LpnAt(mLpns, i); lpn && lpn->ContainsBlock(block) >= 0)
          lpn->ApplyBlockName(static_cast<const char*>(extra));
      return 1;
    case 11: return SplitOwnedLinks(block, lpns);
    case 12:
    case 13: {
      // For these two kinds the LPN list arrives in extra, not in lpns. Kind 12 moves the block's
      // links from each listed LPN to its registered equal, while kind 13 detaches the rows
      // without looking for one. A missing equal is posted and the rest of the list is still
      // handled.
      auto* list = static_cast<CKelList*>(extra);
      const int16_t mode = mMode;
      mMode = 8;
      for (int32_t i = 0; list && i < list->Count(); ++i) {
        CKelLPN* listed = LpnAt(list, i);
        if (!listed) continue;
        if (kind == 13) {
          listed->DetachAllRows();
          continue;
        }
        CKelLPN* target = FindLpn(listed, kKelLpnMask, nullptr);
        if (!target) {
          PostNamed(1070, 61, listed);
          continue;
        }
        listed->MoveBlockTo(target, block, 1);
      }
      mMode = mode;
      return 1;
    }
    default: return 1;
  }
}

// ---- LPN table records ------------------------------------------------------

int CKelLinkMgr::OnLpnRecordEvent(int event, uint32_t record) {
  if (!EventReady()) return 0;
  if (event == 5) return 1;
  CKelDSys* dsys = GetDSys();
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObject* obj = nullptr;
  if (!dsys || !h || h->openById(&obj, record, kQdForRead, true) != kQdOk) return PostError(1, 1, nullptr), 0;
  // The record is opened even when erased and must yield at least one item before the registry is
  // touched. The scan is ended and the object closed on both outcomes.
  const bool read = dsys->ScanObject(obj) == 1 && dsys->NextScanItem() != nullptr;
  dsys->EndScan();
  obj->close();
  if (!read) return PostError(1, 1, nullptr), 0;
  CKelLPN* lpn = nullptr;
  for (int32_t i = 0; !lpn && i < mLpns->Count(); ++i)
    if (CKelLPN* l = LpnAt(mLpns, i); l && record && l->IsRecord(record)) lpn = l;
  if (!lpn) return 1;
  if (event == 0) {
    // Without the many-blocks attribute the LPN is erased with its record. With it, other blocks
    // may still use the LPN, so it loses just block 0 and its local mark.
    if (!(lpn->GetAttr() & kKelLpnManyBlocks)) {
      const int answer = lpn->Erase();
      lpn->SetState(0);
      return answer;
    }
    lpn->RemoveBlock(0);
    lpn->SetAttr(lpn->GetAttr() & ~kKelLpnLocal);
  } else if (event == 1) {
    lpn->SetState(kKelLpnStored);
    lpn->SetAttr(lpn->GetAttr() | kKelLpnLocal);
    if (lpn->ContainsBlock(0) < 0) lpn->AddBlock(0);
    // Searches start at index 0, so the restored LPN moves to the front to be found first. An LPN
    // at index 3 is detached and inserted at 0; one already at 0 stays. Detach is used because the
    // object must survive the move.
    const int32_t at = mLpns->IndexOf(lpn);
    if (at > 0 && mLpns->Detach(at)) mLpns->InsertAt(0, lpn);
  }
  return 1;
}

// ---- check mode -------------------------------------------------------------

int CKelLinkMgr::EnterCheckMode(const char* prefix, uint32_t object) {
  if (!Ready()) return 0;
  SetCheckData(prefix, object);
  mMode = 0x40;
  ClearIdSet(kCheckSet);
  if (mCheckNames) mCheckNames->Init();
  return 1;
}

int CKelLinkMgr::LeaveCheckMode() {
  // The links are dropped while the prefix and check object are still set, and these are cleared
  // afterwards. The mode is already back at 0 by then.
  const int answer = DropCheckLinks();
  SetCheckData(nullptr, 0);
  return answer;
}

// Undoes what check mode brought in: link records are erased, link ids freed and attribute
// entities queued for erasing. The mode carries bit 4 meanwhile and is 0 at the end, whatever it
// was before.
int CKelLinkMgr::DropCheckLinks() {
  CKelDSys* dsys = GetDSys();
  mMode = static_cast<int16_t>(mMode | 4);
  uint32_t current = 0;
  uint32_t out = 0;
  for (int32_t id : KelIdsOf(this, kCheckSet)) {
    CKelLinkEntry* e = EntryOf(id);
    if (!e || !dsys) continue;
    // Consecutive links on the same holder share one write. For holders A, A, B, entity A is
    // flushed when B comes up, and B after the loop.
    if (current && e->holder != current) dsys->FlushEntity(&out);
    current = e->holder;
    if (e->recordNumber >= 1 && EraseLinkRecord(e, 1) < 1) KelPostAbout(this, e->holder, 1086, 37, 44, false);
    // Holder and kind are saved because the entry must not be read once its id has been freed.
    const uint32_t holder = e->holder;
    const bool attribute = e->kind == 2;
    FreeLinkId(e, id);
    if (!attribute) continue;
    // The holder is stored before its chain is unwatched: that walk opens
    // and closes it, which ends the write open of the working entity.
    dsys->FlushEntity(&out);
    current = 0;
    // The holder itself is about to be erased, so the other links in this set that sit on it are
    // freed as well. The outer loop may meet such an id later, which is one reason it checks for a
    // missing entry.
    SearchHolder(holder, kDASet, 0);
    for (int32_t other : KelIdsOf(this, kDASet))
      if (CKelLinkEntry* o = EntryOf(other); o && o->holder == holder) FreeLinkId(o, other);
    dsys->UnwatchChain(holder);
    dsys->QueueErase(holder);
  }
  if (dsys) {
    if (current) dsys->FlushEntity(&out);
    dsys->EraseQueued();
  }
  ClearIdSet(kDASet);
  ClearIdSet(kCheckSet);
  mMode = 0;
  return 0;
}
