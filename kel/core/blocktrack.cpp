// KEL core: the state object's block tracking. Per external reference,
// local block and block that came with a reference, the links of each
// content the block had are kept while that content is away, so that
// reloads, binds, erasing, redefining and undoing them give the links back.
#include <cstring>
#include <string>

#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/module.h"
#include "kel/core/rxsys.h"
#include "kel/core/sys.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/hierarchy.h"
#include "kel/links/hostobj.h"
#include "kel/links/linkmgr.h"

namespace {

// The extra byte is the terminator. The result is null when allocation fails, and the owner
// releases it with KelTextFree.
char* HostCopy(const std::string& text) {
  char* copy = KelTextAlloc(text.size() + 1);
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

QdDbBlockRecord* BlockRecordOf(QdDbObject* obj) {
  return obj && KelIsHostKind(obj, kKelBlockRecordClass) ? dynamic_cast<QdDbBlockRecord*>(obj) : nullptr;
}

// Opens a block record of the current drawing for reading, erased ones too.
QdDbBlockRecord* OpenBlock(uint32_t id, QdDbObject** held) {
  *held = nullptr;
  const QdHostFuncs* h = KelHostFuncs();
  if (!id || !h || h->openById(held, id, kQdForRead, true) != kQdOk) return nullptr;
  // A non-null result leaves the object open through *held, and the caller has to close it. An
  // object of another kind is closed right here, so a null result leaves nothing to close.
  if (QdDbBlockRecord* b = BlockRecordOf(*held)) return b;
  (*held)->close();
  *held = nullptr;
  return nullptr;
}

// Only these exact names match; a name such as *Paper_Space0 is not taken for a space.
bool IsSpace(const std::string& name) { return name == "*Model_Space" || name == "*Paper_Space"; }

}  // namespace

template <class Body>
void CKelRxSys::Tracked(CKelCSys* sys, Body&& body) {
  // Without a state there are no errors to clear or show, so the body runs bare and mBusy stays as
  // it was.
  if (!sys) {
    body();
    return;
  }
  // Calls can nest: only the one that found mBusy clear resets it. Until then CompleteBind refuses
  // to run.
  const int was = mBusy;
  mBusy = 1;
  sys->ClearErrors();
  body();
  KelShowErrors(sys);
  if (!was) mBusy = 0;
}

void CKelRxSys::SendEvent(CKelCSys* sys, uint32_t block, int kind, CKelList* list, void* extra) {
  CKelLinkMgr* mgr = sys ? sys->GetLinkMgr() : nullptr;
  if (!mgr) return;
  // Kinds 12 and 13 hand the list over as the last argument and drop extra; the other kinds pass
  // it as the third and use the last for extra, such as the new name sent with kind 10.
  if (kind == 12 || kind == 13) mgr->OnDrawingEvent(block, kind, nullptr, list);
  else mgr->OnDrawingEvent(block, kind, list, extra);
}

// Gives the index of a content in saved.ids, which is also its index in lists and copies. The
// three must therefore stay equally long and in the same order. Without create, -1 means the
// content was never saved; with it, -1 means allocation failed.
int32_t CKelRxSys::SlotOf(KelSavedContents& saved, uint32_t content, bool create) {
  if (saved.ids) {
    const int32_t at = saved.ids->Find(content);
    if (at >= 0 || !create) return at;
  }
  if (!create) return -1;
  if (!saved.ids) {
    saved.ids = new CKelDIdArray(mSys);
    saved.lists = new CKelList(mSys, 10);
    saved.copies = new CKelList(mSys, 10);
    if (!saved.ids || !saved.lists || !saved.copies || saved.ids->Init() != 1) {
      FreeSaved(saved);
      return -1;
    }
  }
  auto* list = new CKelList(mSys, 10);
  // An empty list stands in as the copy until SaveContent puts a block record there. Code that
  // reads a copy tells the two apart by isA().
  auto* copy = new CKelList(mSys, 10);
  if (!list || !copy || !saved.lists->Append(list)) {
    delete list;
    delete copy;
    return -1;
  }
  if (!saved.copies->Append(copy)) {
    delete copy;
    // Each failure from here on takes back what was already appended, otherwise later indexes
    // would pair a content with another one's links.
    saved.lists->Remove(saved.lists->Count() - 1);
    return -1;
  }
  if (saved.ids->Add(content) != 1) {
    saved.lists->Remove(saved.lists->Count() - 1);
    saved.copies->Remove(saved.copies->Count() - 1);
    return -1;
  }
  return saved.ids->Count() - 1;
}

void CKelRxSys::FreeSaved(KelSavedContents& saved) {
  delete saved.ids;
  delete saved.lists;
  delete saved.copies;
  // The pointers are cleared so that a second call is harmless and the next SlotOf with create
  // starts afresh.
  saved = KelSavedContents{nullptr, nullptr, nullptr};
}

// Keeps the links and the hierarchy record of one content under that content's id. Saving the same
// content again reuses its slot instead of adding another.
void CKelRxSys::SaveContent(KelSavedContents& saved, uint32_t block, uint32_t content, int kind, CKelCSys* sys) {
  const int32_t at = SlotOf(saved, content, true);
  if (at < 0) return;
  auto* list = static_cast<CKelList*>(saved.lists->At(at));
  list->Init();
  // A block the hierarchy does not hold keeps the empty placeholder.
  CKelDSys* dsys = sys->GetDSys();
  CKelObject* copy = dsys && dsys->FindRecord(block, -1) ? dsys->CloneBlockRecord(block) : nullptr;
  // When no clone could be made, the slot keeps the copy it already had.
  if (copy) saved.copies->ReplaceAt(at, copy);
  SendEvent(sys, block, kind, list);
}

// ---- records -------------------------------------------------------------------

KelXrefRecord* CKelRxSys::FindXref(uint32_t block) {
  // A linear search by block id. AddXrefRecord asks here before adding, which keeps it to one
  // record per block.
  for (int32_t i = 0; i < mXrefs.Count(); ++i)
    if (auto* r = static_cast<KelXrefRecord*>(mXrefs.At(i)); r->block == block) return r;
  return nullptr;
}

KelLocalBlockRecord* CKelRxSys::FindLocalBlock(uint32_t block) {
  for (int32_t i = 0; i < mBlocks.Count(); ++i)
    if (auto* r = static_cast<KelLocalBlockRecord*>(mBlocks.At(i)); r->block == block) return r;
  return nullptr;
}

KelDependentBlockRecord* CKelRxSys::FindDependentBlock(uint32_t block) {
  for (int32_t i = 0; i < mDepBlocks.Count(); ++i)
    if (auto* r = static_cast<KelDependentBlockRecord*>(mDepBlocks.At(i)); r->block == block) return r;
  return nullptr;
}

// For a block already recorded only the content id is refreshed; its name, flags and saved
// contents stay. The answer is 0 when the block cannot be opened or the record cannot be added.
int CKelRxSys::AddXrefRecord(uint32_t block, const char* name) {
  QdDbObject* held = nullptr;
  QdDbBlockRecord* b = OpenBlock(block, &held);
  if (!b) return 0;
  const uint32_t content = b->firstEntity();
  int answer = 1;
  if (KelXrefRecord* known = FindXref(block)) {
    known->content = content;
  } else {
    // A new record starts valid and not open, with nothing saved. The name is a copy the record
    // owns, so it is freed again below if adding fails.
    KelXrefRecord r{block, 1, HostCopy(name ? name : b->name()), content, 0, {nullptr, nullptr, nullptr}};
    if (!r.name || !mXrefs.Add(&r)) {
      KelTextFree(r.name);
      answer = 0;
    } else if (mBlockReactors[0]) {
      // Attached only when the record is new, so repeated calls for one block do not attach the
      // reactor again.
      b->attachReactor(mBlockReactors[0]);
    }
  }
  held->close();
  return answer;
}

int CKelRxSys::AddLocalBlockRecord(uint32_t block) {
  QdDbObject* held = nullptr;
  QdDbBlockRecord* b = OpenBlock(block, &held);
  if (!b) return 0;
  int answer = 1;
  // References have their own records, and the two spaces are not tracked as blocks.
  if (b->isReference() || IsSpace(b->name())) {
    answer = 0;
  } else if (KelLocalBlockRecord* known = FindLocalBlock(block)) {
    // A content switch without events: the record ends closed on the new
    // content, as a switch leaves it.
    known->content = b->firstEntity();
    known->open = 0;
  } else {
    KelLocalBlockRecord r{block, b->firstEntity(), 0, {nullptr, nullptr, nullptr}};
    if (!mBlocks.Add(&r)) answer = 0;
    else if (mBlockReactors[1]) b->attachReactor(mBlockReactors[1]);
  }
  held->close();
  return answer;
}

int CKelRxSys::AddDependentBlockRecord(uint32_t block) {
  // A block already recorded counts as success and is left unchanged.
  if (FindDependentBlock(block)) return 1;
  QdDbObject* held = nullptr;
  QdDbBlockRecord* b = OpenBlock(block, &held);
  if (!b) return 0;
  const std::string name = b->name();
  const size_t bar = name.find('|');
  int answer = 0;
  if (bar != std::string::npos) {
    // Only the part after the bar is kept: for "site|door" the record holds "door". It starts
    // open, which here means the block still belongs to its reference. A name without a bar gets
    // no record and the answer 0.
    KelDependentBlockRecord r{block, HostCopy(name.substr(bar + 1)), 1, nullptr, 0};
    if (r.name && mDepBlocks.Add(&r)) {
      answer = 1;
      if (mBlockReactors[2]) b->attachReactor(mBlockReactors[2]);
    } else {
      KelTextFree(r.name);
    }
  }
  held->close();
  return answer;
}

// What the records own is freed first, because once the counts are 0 the loops could no longer
// reach it. Reactors are not detached here.
void CKelRxSys::ClearBlockRecords() {
  for (int32_t i = 0; i < mXrefs.Count(); ++i) {
    auto* r = static_cast<KelXrefRecord*>(mXrefs.At(i));
    KelTextFree(r->name);
    FreeSaved(r->saved);
  }
  for (int32_t i = 0; i < mBlocks.Count(); ++i) FreeSaved(static_cast<KelLocalBlockRecord*>(mBlocks.At(i))->saved);
  for (int32_t i = 0; i < mDepBlocks.Count(); ++i) {
    auto* r = static_cast<KelDependentBlockRecord*>(mDepBlocks.At(i));
    KelTextFree(r->name);
    delete r->list;
  }
  mXrefs.SetCount(0);
  mBlocks.SetCount(0);
  mDepBlocks.SetCount(0);
  ClearBoundLists();
}

// Finds the blocks through the records, so it has to run before ClearBlockRecords empties them.
void CKelRxSys::UnwatchBlocks(QdDbDatabase* db) {
  if (!db) return;
  auto detach = [&](uint32_t id, QdDbObjectReactor* reactor) {
    QdDbObject* held = nullptr;
    // Erased blocks are opened too, since their reactors must go as well. A block that cannot be
    // opened is skipped.
    if (!reactor || db->open(&held, id, kQdForNotify, true) != kQdOk) return;
    held->detachReactor(reactor);
    held->close();
  };
  for (int32_t i = 0; i < mXrefs.Count(); ++i)
    detach(static_cast<KelXrefRecord*>(mXrefs.At(i))->block, mBlockReactors[0]);
  for (int32_t i = 0; i < mBlocks.Count(); ++i)
    detach(static_cast<KelLocalBlockRecord*>(mBlocks.At(i))->block, mBlockReactors[1]);
  for (int32_t i = 0; i < mDepBlocks.Count(); ++i)
    detach(static_cast<KelDependentBlockRecord*>(mDepBlocks.At(i))->block, mBlockReactors[2]);
}

void CKelRxSys::ClearBoundLists() {
  // Either list may be null, and code that queues into them or counts them checks for that as
  // well.
  if (mBoundXrefs) mBoundXrefs->Init();
  if (mBoundDepBlocks) mBoundDepBlocks->Init();
}

// ---- external references -------------------------------------------------------

void CKelRxSys::XrefOpen(KelXrefRecord& r, CKelCSys* sys) {
  // An open record is one whose content is away. Returning early keeps a second call from
  // overwriting the links saved by the first.
  if (r.open) return;
  r.open = 1;
  if (sys) SaveContent(r.saved, r.block, r.content, 0, sys);
}

// Undoes XrefOpen for whatever content the record names now. The flag is cleared even when nothing
// was saved for that content, and then no event goes out.
void CKelRxSys::XrefClose(KelXrefRecord& r, CKelCSys* sys) {
  if (!r.open) return;
  r.open = 0;
  const int32_t at = sys ? SlotOf(r.saved, r.content, false) : -1;
  if (at < 0) return;
  SendEvent(sys, r.block, 1, static_cast<CKelList*>(r.saved.lists->At(at)));
  auto* copy = static_cast<CKelDBlkRef*>(r.saved.copies->At(at));
  // The copy may still be the empty placeholder, so its kind is checked before it is restored as a
  // block record.
  if (copy->isA() == kKelDBlkRef && sys->GetDSys()) sys->GetDSys()->RestoreBlockRecord(copy);
}

void CKelRxSys::XrefErased(QdDbObject* record, bool erased, CKelCSys* sys) {
  QdDbBlockRecord* b = BlockRecordOf(record);
  KelXrefRecord* r = b ? FindXref(b->id()) : nullptr;
  // A bound reference keeps this record but is no longer a reference; from then on
  // LocalBlockErased handles it, through the record CompleteBind adds.
  if (!r || !b->isReference()) return;
  Tracked(sys, [&] {
    if (erased) XrefOpen(*r, sys);
    else XrefClose(*r, sys);
  });
}

// Sorts a change into three cases: the block stopped being a reference (bound), it is a reference
// again after a bind (bind taken back), or it only has a new name.
void CKelRxSys::XrefChanged(QdDbObject* record, CKelCSys* sys) {
  QdDbBlockRecord* b = BlockRecordOf(record);
  KelXrefRecord* r = b ? FindXref(b->id()) : nullptr;
  if (!r) return;
  Tracked(sys, [&] {
    if (!b->isReference()) {
      // A cleared valid flag means this bind was already handled, so further change notices do
      // nothing.
      if (!r->valid || r->open) return;
      CKelDSys* dsys = sys ? sys->GetDSys() : nullptr;
      if (mMode != kKelModeRedo) {
        // The content is saved before MakeLocal alters the hierarchy, so the copy shows the record
        // as it was as a reference. The block is then queued for CompleteBind.
        if (sys) SaveContent(r->saved, r->block, r->content, 6, sys);
        if (dsys) dsys->MakeLocal(r->block);
        if (mBoundXrefs) mBoundXrefs->Add(r->block);
      } else if (sys) {
        // Looked up without create first, to learn whether an earlier save exists; the second
        // lookup may add the slot and would hide that.
        const int32_t known = SlotOf(r->saved, r->content, false);
        if (known >= 0) {
          auto* copy = static_cast<CKelDBlkRef*>(r->saved.copies->At(known));
          if (copy->isA() == kKelDBlkRef && dsys) dsys->RestoreIds(copy);
        }
        const int32_t at = SlotOf(r->saved, r->content, true);
        if (at >= 0) {
          // Only a slot without an earlier save gets a fresh clone, and it is taken before
          // MakeLocal. A known slot keeps its copy, whose ids were restored above.
          if (known < 0 && dsys && dsys->FindRecord(r->block, -1))
            if (CKelObject* copy = dsys->CloneBlockRecord(r->block)) r->saved.copies->ReplaceAt(at, copy);
          if (dsys) dsys->MakeLocal(r->block);
          auto* list = static_cast<CKelList*>(r->saved.lists->At(at));
          list->Init();
          SendEvent(sys, r->block, 0, list);
        }
      }
      r->valid = 0;
      return;
    }
    if (!r->valid) {
      r->valid = 1;
      // XrefClose returns at once for a record that is not open, so the flag is set first to make
      // it give the saved links and hierarchy record back.
      r->open = 1;
      XrefClose(*r, sys);
      return;
    }
    const std::string name = b->name();
    if (name.empty() || name == r->name) return;
    char* fresh = HostCopy(name);
    if (!fresh) return;
    // The event goes out with the new name while the record still holds the old one; only then is
    // the old name freed and replaced. If the copy fails, the record is left as it was.
    SendEvent(sys, r->block, 10, nullptr, fresh);
    KelTextFree(r->name);
    r->name = fresh;
  });
}

void CKelRxSys::XrefContentReplaced(QdDbObject* record, CKelCSys* sys) {
  QdDbBlockRecord* b = BlockRecordOf(record);
  KelXrefRecord* r = b ? FindXref(b->id()) : nullptr;
  if (!r || !b->isReference()) return;
  const uint32_t content = b->firstEntity();
  if (content == r->content) return;
  // A content of 0 means the block has no first entity. That is ignored unless the empty state was
  // itself saved before.
  if (!content && SlotOf(r->saved, 0, false) < 0) return;
  Tracked(sys, [&] {
    // The order matters: the old links are saved under the old content id, then the id changes,
    // then XrefClose looks up the new one. Going from content 40 to 52 saves under 40 and finds
    // nothing for 52 the first time; going back to 40 returns its links.
    XrefOpen(*r, sys);
    r->content = content;
    r->open = 1;
    XrefClose(*r, sys);
  });
}

// ---- local blocks ---------------------------------------------------------------

void CKelRxSys::BlockOpen(KelLocalBlockRecord& r, CKelCSys* sys) {
  if (r.open) return;
  r.open = 1;
  if (!sys) return;
  // Only a normal edit saves the links and a copy; that save is what later undo and redo steps
  // work from.
  if (mMode != kKelModeUndo && mMode != kKelModeRedo) {
    SaveContent(r.saved, r.block, r.content, 11, sys);
    return;
  }
  // Undone and redone erasing saves nothing: the ids come back from the
  // copy and the links of the content leave the tables again.
  const int32_t at = SlotOf(r.saved, r.content, false);
  // With nothing saved for this content there is nothing to restore, but the record stays marked
  // open.
  if (at < 0) return;
  auto* copy = static_cast<CKelDBlkRef*>(r.saved.copies->At(at));
  if (copy->isA() == kKelDBlkRef && sys->GetDSys()) sys->GetDSys()->RestoreIds(copy);
  SendEvent(sys, r.block, 13, static_cast<CKelList*>(r.saved.lists->At(at)));
}

// The counterpart of BlockOpen: the links go back with kind 12 first, then the hierarchy record is
// restored from the copy if a real one was made.
void CKelRxSys::BlockClose(KelLocalBlockRecord& r, CKelCSys* sys) {
  if (!r.open) return;
  r.open = 0;
  const int32_t at = sys ? SlotOf(r.saved, r.content, false) : -1;
  if (at < 0) return;
  SendEvent(sys, r.block, 12, static_cast<CKelList*>(r.saved.lists->At(at)));
  auto* copy = static_cast<CKelDBlkRef*>(r.saved.copies->At(at));
  if (copy->isA() == kKelDBlkRef && sys->GetDSys()) sys->GetDSys()->RestoreBlockRecord(copy);
}

void CKelRxSys::OpenLocalBlock(uint32_t block, CKelCSys* sys) {
  // A block without a record is ignored. Calling this before a redefinition saves the old links;
  // LocalBlockContentReplaced then finds the record open and does not send them away again.
  if (KelLocalBlockRecord* r = FindLocalBlock(block)) Tracked(sys, [&] { BlockOpen(*r, sys); });
}

void CKelRxSys::LocalBlockErased(QdDbObject* record, bool erased, CKelCSys* sys) {
  QdDbBlockRecord* b = BlockRecordOf(record);
  KelLocalBlockRecord* r = b ? FindLocalBlock(b->id()) : nullptr;
  // The mirror of the test in XrefErased: a block with both kinds of record is handled by one of
  // them only, depending on whether it is a reference at this moment.
  if (!r || b->isReference()) return;
  Tracked(sys, [&] {
    if (erased) BlockOpen(*r, sys);
    else BlockClose(*r, sys);
  });
}

void CKelRxSys::LocalBlockContentReplaced(QdDbObject* record, CKelCSys* sys) {
  QdDbBlockRecord* b = BlockRecordOf(record);
  KelLocalBlockRecord* r = b ? FindLocalBlock(b->id()) : nullptr;
  if (!r || b->isReference()) return;
  const uint32_t content = b->firstEntity();
  // A notice that leaves the first entity the same is no switch, and the record is not touched.
  if (content == r->content) return;
  if (!content && SlotOf(r->saved, 0, false) < 0) return;
  Tracked(sys, [&] {
    // The old content's links leave with it (13 when they were saved),
    // the new content's come back when it was there before (12).
    if (!r->open) {
      r->open = 1;
      // Nothing is saved on this path, unlike for references; links leave only if an earlier save
      // of the old content exists.
      const int32_t at = sys ? SlotOf(r->saved, r->content, false) : -1;
      if (at >= 0) {
        auto* copy = static_cast<CKelDBlkRef*>(r->saved.copies->At(at));
        if (copy->isA() == kKelDBlkRef && sys->GetDSys()) sys->GetDSys()->RestoreIds(copy);
        SendEvent(sys, r->block, 13, static_cast<CKelList*>(r->saved.lists->At(at)));
      }
    }
    // BlockClose looks up the content the record names, so the new id must be in place first. The
    // record is open on both paths by now, which BlockClose requires.
    r->content = content;
    BlockClose(*r, sys);
  });
}

// ---- blocks of references ---------------------------------------------------------

void CKelRxSys::DependentBlockRenamed(QdDbObject* record, uint32_t newId, CKelCSys* sys) {
  // The bar in the new name decides the direction: without it the block has left its reference,
  // with it the block belongs to the reference or has come back to it.
  QdDbBlockRecord* b = BlockRecordOf(record);
  KelDependentBlockRecord* r = b ? FindDependentBlock(b->id()) : nullptr;
  if (!r) return;
  const std::string name = b->name();
  if (name.empty() || name == r->name) return;
  const bool bar = name.find('|') != std::string::npos;
  const bool bound = mBoundXrefs && mBoundXrefs->Count() > 0;
  Tracked(sys, [&] {
    CKelDSys* dsys = sys ? sys->GetDSys() : nullptr;
    if (!bar) {
      // While whole references are queued as bound, renames of their blocks are left alone here. A
      // record that is not open has already been through this step.
      if (!r->open || bound) return;
      // A rename without a new block only hands back links the record
      // holds already (a rename with one made its list).
      if (!newId && !r->list) return;
      if (!r->list && !(r->list = new CKelList(mSys, 10))) return;
      r->list->Init();
      if (newId) {
        SendEvent(sys, r->block, 7, r->list);
        if (dsys) dsys->RelinkReferences(r->block, newId);
        if (mBoundDepBlocks) mBoundDepBlocks->Add(r->block);
        // Kept because later renames arrive without a new id, and relinking then still needs to
        // know which block took over.
        r->newId = newId;
      } else {
        SendEvent(sys, r->block, 15, r->list);
        SendEvent(sys, r->block, 9, r->list);
        if (dsys && r->newId) dsys->RelinkReferences(r->block, r->newId);
      }
      r->open = 0;
      return;
    }
    if (r->open) {
      // The block never left its reference, so the kept list no longer applies. Dropping it makes
      // a later rename without a new id do nothing.
      delete r->list;
      r->list = nullptr;
      return;
    }
    // The block returns to its reference: the links kept when it left are handed back, and the
    // record is open again.
    if (r->list) SendEvent(sys, r->block, 12, r->list);
    if (dsys && r->newId) dsys->RelinkReferences(r->block, r->newId);
    r->open = 1;
  });
}

void CKelRxSys::CompleteBind() {
  // Waits until no tracked work is running, as the events of a bind must all have been handled
  // before it is completed. The queues are not emptied here; ClearBoundLists does that.
  if (mBusy || !mSys) return;
  const bool xrefs = mBoundXrefs && mBoundXrefs->Count() > 0;
  // Bound references take precedence: if there are any, the queue of single blocks is not looked
  // at in this call.
  CKelDIdArray* ids = xrefs ? mBoundXrefs : mBoundDepBlocks;
  if (!ids || ids->Count() == 0) return;
  Tracked(mSys, [&] {
    for (int32_t i = 0; i < ids->Count(); ++i) {
      uint32_t id = 0;
      ids->Get(&id, i);
      if (xrefs) {
        if (KelXrefRecord* r = FindXref(id)) {
          // Uses the slot that XrefChanged filled when the bind was noticed; without one the event
          // is skipped, but the block still moves on to local tracking.
          const int32_t at = SlotOf(r->saved, r->content, false);
          if (at >= 0) {
            auto* list = static_cast<CKelList*>(r->saved.lists->At(at));
            list->Init();
            SendEvent(mSys, id, 9, list);
          }
        }
        // From now on the block is followed as a local one, so erasing and redefining it reach the
        // local block methods.
        AddLocalBlockRecord(id);
      } else if (KelDependentBlockRecord* r = FindDependentBlock(id)) {
        // If no list can be allocated, only this block is skipped and the rest of the queue still
        // runs.
        if (!r->list && !(r->list = new CKelList(mSys, 10))) continue;
        r->list->Init();
        SendEvent(mSys, id, 9, r->list);
      }
    }
  });
}
