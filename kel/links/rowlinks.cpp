// KEL links: the link operations of a row: linking drawing objects to it,
// moving, rebinding, splitting and dropping its links.
#include <string>
#include <vector>

#include "kel/core/buffer.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/hostobj.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"

// Keeps a row's links in step with the link manager. The row knows its links through mEntry, the
// number of its id set in the manager's tables, where -1 means no set; the entries belong to the
// manager and are fetched by id. Walks that may shrink the set run over a copy from KelIdsOf, take
// the first id again and again, or re-check the position in the live set. The two splits move
// links into a registered clone of the row and change their state on the way.
std::vector<int32_t> KelIdsOf(CKelLinkTables* tables, int32_t set) {
  std::vector<int32_t> ids;
  CKelIdSetIter it;
  it.Start(tables ? tables->GetIdSet(set) : nullptr);
  for (int32_t id = it.Next(); id != -1; id = it.Next()) ids.push_back(id);
  return ids;
}

// The post is built in three steps: begin, attach the object's handle, commit. An id of 0 or an
// object that will not open only loses the handle; the post is still committed.
void KelPostAbout(CKelObject* o, uint32_t id, int code, int group, int message, bool warning) {
  if (warning) o->BeginWarning(9, code, o->Message(group, message));
  else o->BeginError(9, code, o->Message(group, message));
  const QdHostFuncs* h = KelHostFuncs();
  QdDbObject* obj = nullptr;
  if (id && h && h->openById(&obj, id, kQdForNotify, true) == kQdOk) {
    KelSetErrorHandle(o, obj);
    obj->close();
  }
  o->CommitError();
}

namespace {
std::vector<int32_t> IdsOf(CKelLinkMgr* mgr, int32_t set) { return KelIdsOf(mgr, set); }
void PostAbout(CKelObject* o, uint32_t id, int code, int message) { KelPostAbout(o, id, code, 37, message, false); }
}  // namespace

int32_t CKelKeyBuf::GetLinkCount() {
  CKelLinkMgr* mgr = GetLinkMgr();
  return mgr && mEntry != -1 ? mgr->Count(mEntry) : -1;
}

// With reuse 1, a link of the same kind and holder already in the row's set is answered as it
// stands, and recordNumber is not used. Otherwise a live entry is made and listed in the set. -1
// means nothing was linked.
int32_t CKelKeyBuf::AddLink(uint32_t holder, int32_t kind, int32_t recordNumber, int reuse) {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr || mEntry == -1) return -1;
  if (reuse == 1) {
    const int32_t id = mgr->FindLink(mEntry, kind, holder);
    if (id != -1) {
      mgr->Counters(3);
      return id;
    }
  }
  const int32_t id = mgr->AddLink(CKelLinkEntry::Make(kKelLinkLive, kind, this, holder, recordNumber));
  if (id == -1) return -1;
  if (mgr->AddToSet(mEntry, id, 1) != 1) {
    // A link no row lists could never be reached: it goes again.
    mgr->RemoveFromSet(CKelLinkTables::kChangedSet, id);
    mgr->RemoveFromSet(CKelLinkTables::kDASet, id);
    mgr->FreeLinkId(mgr->EntryOfId(id), id);
    return -1;
  }
  return id;
}

int32_t CKelKeyBuf::AddDALink(uint32_t holder, CKelStrList* names, int32_t recordNumber) {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr) return -1;
  mgr->Counters(1);
  if (!holder) return PostError(9, 1010, Message(37, 17)), -1;
  if (!names) return PostError(9, 1011, Message(37, 18)), -1;
  // The link holds only an index, so the name list has to be registered with the LPN before the
  // link is made.
  const int32_t index = mLpn ? mLpn->AddAttributeList(names) : -1;
  if (index < 0) return -1;
  const int32_t id = AddLink(holder, 2, recordNumber, 1);
  // AddLink may have answered an existing link, in which case this replaces the index it had.
  if (id != -1) mgr->EntryOfId(id)->attrIndex = index;
  return id;
}

// Items that cannot be linked are posted and skipped, so 1 says the selection was walked, not that
// each item got a link. A null or unreadable selection counts as empty and also gives 1.
int CKelKeyBuf::LinkSelection(const int32_t* selection) {
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelDSys* dsys = GetDSys();
  const QdHostFuncs* h = KelHostFuncs();
  if (!IsValid() || !mgr || !dsys || !h) return PostError(9, 1046, Message(37, 1)), 0;
  mgr->Counters(1);
  // Taken once, before the loop: a row that starts without links spares AddLink the search for an
  // existing one.
  const int reuse = GetLinkCount() > 0 ? 1 : 0;
  int32_t n = 0;
  if (!selection || h->selectionLength(selection, &n) != kQdNormal) n = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t name[2] = {0, 0};
    uint32_t id = 0;
    if (h->selectionItem(selection, i, name) != kQdNormal || !KelNameToId(name, &id)) {
      PostError(9, 1059, Message(37, 20));
      continue;
    }
    if (mgr->HasErasedAttributeLink(id)) {
      PostAbout(this, id, 1060, 63);
      continue;
    }
    if (dsys->CheckWritable(id, 1) != 1) {
      PostAbout(this, id, 1060, 21);
      continue;
    }
    AddLink(id, 1, -1, reuse);
  }
  return 1;
}

CKelDEntSel* CKelKeyBuf::ToEntSel() {
  if (GetLinkCount() <= 0) return nullptr;
  CKelLinkSet links(mSys);
  if (!links.CreateForRow(this)) return nullptr;
  CKelDEntSel* selection = links.ToEntSel();
  links.Free();
  return selection;
}

int CKelKeyBuf::RemoveLink(int32_t linkId) {
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelLinkEntry* e = mgr && linkId != -1 ? mgr->GetLink(linkId) : nullptr;
  return e ? mgr->RemoveLinkEntry(e) : 0;
}

// Takes the link at position 0 until the set is empty. Stopping at the first answer other than 1
// matters, since a link that stays at position 0 would be tried forever. An empty set gives 1.
int CKelKeyBuf::RemoveAllLinks() {
  CKelLinkMgr* mgr = GetLinkMgr();
  int answer = 1;
  while (mgr && mEntry != -1 && mgr->Count(mEntry) > 0)
    if ((answer = RemoveLink(mgr->IdAt(mEntry, 0))) != 1) break;
  return answer;
}

int32_t CKelKeyBuf::DuplicateLinks() {
  CKelLinkMgr* mgr = GetLinkMgr();
  return mgr && mEntry != -1 ? mgr->DuplicateIdSet(mEntry) : -1;
}

// Hidden links leave only this row's set; their entries are not removed here. The answer is 1
// while the row still has links, else 0.
int CKelKeyBuf::PruneLinks() {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr || mEntry == -1) return 0;
  // Most rows keep every link: a first look copies nothing.
  CKelIdSetIter it;
  it.Start(mgr->GetIdSet(mEntry));
  bool hidden = false;
  for (int32_t id = it.Next(); id != -1 && !hidden; id = it.Next()) hidden = !mgr->IsVisible(mgr->EntryOfId(id));
  if (hidden)
    for (int32_t id : IdsOf(mgr, mEntry))
      if (!mgr->IsVisible(mgr->EntryOfId(id))) mgr->RemoveFromSet(mEntry, id);
  return mgr->Count(mEntry) > 0 ? 1 : 0;
}

int CKelKeyBuf::IsUpdatable(int report) {
  if (!IsValid()) return PostError(9, 1046, Message(37, 1)), 0;
  return GetLinkMgr()->CheckSetObjects(mEntry, report);
}

// Moves the source's links that are also in `links` to this row and answers how many source links
// were not handled: with 5 links, 3 of them listed and moved, it gives 2. Bad arguments give -1.
int32_t CKelKeyBuf::MoveLinks(CKelKeyBuf* source, CKelStrList* names, CKelStrList* values, CKelLinkSet* links) {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr || !source || !source->IsValid() || !names || !values || !IsValid() || !links || links->SetId() == -1 ||
      !mgr->GetIdSet(links->SetId()))
    return PostError(9, 1046, Message(37, 22)), -1;
  const int refuse = GetLinkCount() > 0 && source != this ? 1 : 0;
  const int32_t from = source->Entry();
  int32_t left = mgr->Count(from);
  for (int32_t at = 0; at < mgr->Count(from);) {
    const int32_t id = mgr->IdAt(from, at);
    CKelLinkEntry* e = links->IndexOf(id) >= 0 ? mgr->GetLink(id) : nullptr;
    bool handled = false;
    if (e && e->kind != 2) {
      // The link keeps its own word: a program stored it.
      handled = source == this || mgr->UpdateLink(e, this, 0, refuse, nullptr, e->word) == 1;
    } else if (e) {
      CKelStrList* attributes = mgr->GetAttributeNames(id);
      auto* texts = new CKelStrList(mSys);
      bool built = texts != nullptr;
      for (int k = 0; built && attributes && k < attributes->Count(); ++k) {
        // Texts follow the order of the link's own attribute names, and an attribute without a
        // value gets "***". For attributes A, B and the single pair B = 5 the list is "***", "5".
        const int i = names->FindLast(attributes->At(k));
        const char* text = i >= 0 ? values->At(i) : nullptr;
        built = texts->SetAt(k, text ? text : "***") == 1;
      }
      if (!built) {
        delete texts;
        PostError(2, 2, nullptr);
        break;
      }
      handled = mgr->UpdateLink(e, this, 0, refuse, texts, e->word) == 1;
      delete texts;
    }
    if (handled) --left;
    // A moved link has left the source's set: the position then names the
    // next one.
    if (mgr->IdAt(from, at) == id) ++at;
  }
  return left;
}

// Points the links in this row's set at this row. Links with a check object are taken out of the
// set instead. One failure makes the answer 0 but does not stop the walk.
int CKelKeyBuf::RebindLinks() {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr || mEntry == -1) return 1;
  int answer = 1;
  for (int32_t id : IdsOf(mgr, mEntry)) {
    CKelLinkEntry* e = mgr->EntryOfId(id);
    if (!e) continue;
    if (e->checkObject) mgr->RemoveFromSet(mEntry, id);
    // A link that could not be moved (no operation open) still names its
    // old row: the caller must not drop that row.
    else if (mgr->UpdateLink(e, this, 0, 0, nullptr, e->word) != 1) answer = 0;
  }
  return answer;
}

int CKelKeyBuf::EraseLocalLinks() {
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelDSys* dsys = GetDSys();
  if (!mgr || !dsys) return 1;
  for (int32_t id : IdsOf(mgr, mEntry)) {
    CKelLinkEntry* e = mgr->EntryOfId(id);
    if (mgr->IsVisible(e) && !dsys->IsExternalBlock(e->owner)) mgr->RemoveLinkEntry(e);
  }
  return 1;
}

// The link leaves the set of the row its entry names, which need not be this row. The entry stays
// with the manager, marked erased.
int CKelKeyBuf::DetachLinks() {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr) return 1;
  for (int32_t id : IdsOf(mgr, mEntry)) {
    CKelLinkEntry* e = mgr->EntryOfId(id);
    if (!e) continue;
    mgr->NoteRowSet(mEntry);
    e->state = kKelLinkErased;
    if (e->row) mgr->RemoveFromSet(e->row->Entry(), id);
  }
  return 1;
}

CKelKeyBuf* CKelKeyBuf::RegisteredClone(CKelLPN* lpn) {
  if (!lpn) return nullptr;
  auto* copy = static_cast<CKelKeyBuf*>(Clone());
  if (!copy) return nullptr;
  CKelKeyBuf* registered = lpn->RegisterRow(copy);
  // RegisterRow may answer another row, or null; the copy is then still ours and must be deleted.
  if (registered != copy) delete copy;
  return registered;
}

int CKelKeyBuf::SplitByBlock(CKelLPN* lpn, uint32_t block, int keep) {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr) return 1;
  CKelKeyBuf* second = nullptr;
  for (int32_t id : IdsOf(mgr, mEntry)) {
    CKelLinkEntry* e = mgr->EntryOfId(id);
    if (!e || (e->owner != block && e->checkObject != block)) continue;
    // The clone is made at the first matching link, so a row without a match gets no second row,
    // and a failure returns before a link has been changed.
    if (!second && !(second = RegisteredClone(lpn))) return 0;
    if (!keep) mgr->RemoveFromSet(mEntry, id);
    mgr->NoteRowSet(mEntry);
    // Live and erased change places; a link in another state keeps it.
    if (e->state == kKelLinkLive) e->state = kKelLinkErased;
    else if (e->state == kKelLinkErased) e->state = kKelLinkLive;
    mgr->AddToSet(second->Entry(), id, 0);
  }
  return 1;
}

int CKelKeyBuf::SplitCheckLinks(CKelLPN* lpn, uint32_t block) {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr) return 1;
  CKelKeyBuf* second = nullptr;
  for (int32_t id : IdsOf(mgr, mEntry)) {
    CKelLinkEntry* e = mgr->EntryOfId(id);
    // Narrower than SplitByBlock: a link that the block merely owns is left alone unless it has a
    // check object.
    if (!e || !(e->checkObject == block || (e->checkObject && e->owner == block))) continue;
    if (!second && !(second = RegisteredClone(lpn))) return 0;
    mgr->RemoveFromSet(mEntry, id);
    mgr->NoteRowSet(mEntry);
    e->state = kKelLinkErased;
    mgr->AddToSet(second->Entry(), id, 1);
  }
  return 1;
}
