// KEL links: link-set handles.
#include "kel/links/linkset.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/resbuf.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/entity.h"
#include "kel/links/hostobj.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"

// Runs each set operation by fetching the link manager, null here until it is ready, and handing
// it the one set id the handle holds. The creators first drop the old id, then have a search build
// a set and store its id through Take. Code that needs a link's entry walks the ids, looks each
// entry up and tests its visibility before reading fields. CKelLinkSetEx puts a table of link
// counts per entity in front of the same set; it turns positions counted from the current entity
// into set positions, and its DeleteAt lowers set and count together.
CKelLinkMgr* CKelLinkSet::Mgr() const {
  CKelLinkMgr* mgr = GetLinkMgr();
  return mgr && mgr->IsReady() ? mgr : nullptr;
}

int CKelLinkSet::Reset() {
  mSet = -1;
  return 1;
}

// Stores -1 too, so a search that gave nothing leaves the handle without a set, and the answer
// serves the creators as their own result.
int CKelLinkSet::Take(int32_t set) {
  mSet = set;
  return set != -1 ? 1 : 0;
}

CKelObject* CKelLinkSet::Clone() {
  auto* copy = new CKelLinkSet(mSys);
  if (!copy) return PostError(2, 2, nullptr), nullptr;
  copy->Assign(this);
  return copy;
}

// The type must match exactly, so a CKelLinkSetEx is refused with 0. Only the id is copied: a
// later Free through either handle releases the set under both.
int CKelLinkSet::Assign(CKelObject* other) {
  if (!other || other->isA() != kKelLinkSet) return 0;
  mSet = static_cast<CKelLinkSet*>(other)->mSet;
  return 1;
}

// Walks one way only. With equal counts, finding each id of this set in the other settles
// equality, provided no set lists an id twice.
int CKelLinkSet::Compare(CKelObject* other) {
  if (!other || other->IsKindOf(kKelLinkSet) != 1) return -2;
  auto* o = static_cast<CKelLinkSet*>(other);
  CKelLinkMgr* mgr = Mgr();
  if (!mgr || Count() != o->Count()) return -2;
  CKelIdSetIter it;
  it.Start(mgr->GetIdSet(mSet));
  for (int32_t id = it.Next(); id != -1; id = it.Next())
    if (mgr->IndexOf(o->mSet, id) < 0) return -2;
  return 0;
}

// ---- making a set -----------------------------------------------------------

int CKelLinkSet::Attach(int32_t set) {
  Reset();
  CKelLinkMgr* mgr = Mgr();
  CKelIdSet* head = mgr && set >= 0 ? mgr->GetIdSet(set) : nullptr;
  // Sets flagged internal are refused, so a caller cannot get hold of one by guessing its number.
  if (!head || (head->flags & kKelSetInternal)) return 0;
  return Take(set);
}

int CKelLinkSet::CreateForObject(uint32_t holder) {
  Reset();
  CKelLinkMgr* mgr = Mgr();
  if (!mgr || mgr->SearchHolder(holder, -1, 0) == -1) return 0;
  // The hits lie in the scratch set; duplicating them gives the handle a set of its own that it
  // can change and free.
  return Take(mgr->DuplicateIdSet(CKelLinkTables::kScratchSet));
}

int CKelLinkSet::CreateForSelection(const int32_t* selection) {
  Reset();
  CKelLinkMgr* mgr = Mgr();
  return mgr ? Take(mgr->SearchSelection(selection, -1)) : 0;
}

int CKelLinkSet::CreateForEntSel(CKelDEntSel* selection) {
  Reset();
  if (!selection || !selection->Held()) return 0;
  int32_t name[2] = {0, 0};
  selection->GetName(name);
  return CreateForSelection(name);
}

int CKelLinkSet::CreateForIdList(const uint32_t* ids) {
  Reset();
  CKelLinkMgr* mgr = Mgr();
  return mgr ? Take(mgr->SearchIdList(ids, -1)) : 0;
}

int CKelLinkSet::CreateForLpn(CKelLPN* lpn) {
  Reset();
  return lpn ? Take(lpn->CollectLinks()) : 0;
}

int CKelLinkSet::CreateForRow(CKelKeyBuf* row) {
  Reset();
  if (!row || !row->IsValid()) return 0;
  // A duplicate again, so filtering or freeing this handle does not touch the set the row holds.
  return Take(row->DuplicateLinks());
}

int CKelLinkSet::CreateForBlock(uint32_t block) {
  Reset();
  CKelLinkMgr* mgr = Mgr();
  return mgr ? Take(mgr->SearchOwner(block)) : 0;
}

int CKelLinkSet::CreateForLinkWord(uint32_t word) {
  Reset();
  CKelLinkMgr* mgr = Mgr();
  return mgr ? Take(mgr->SearchLinkWord(word)) : 0;
}

int CKelLinkSet::CreateForKind(int32_t kind) {
  Reset();
  CKelLinkMgr* mgr = Mgr();
  return mgr ? Take(mgr->SearchKind(kind)) : 0;
}

// The first name creates the set and later names add to it. A value that is not an entity name, or
// an entity whose search answers -1, ends the build with 0. The path filter's result is not looked
// at, so 1 can come with a set the filter has emptied.
int CKelLinkSet::CreateForEntities(CKelResBuf* names, CKelPath* path) {
  Reset();
  CKelLinkMgr* mgr = Mgr();
  if (!mgr || !names || !names->Rewind()) return 0;
  do {
    uint32_t id = 0;
    if (names->Type() != kQdRtEntityName || !KelNameToId(names->GetEName(), &id)) return 0;
    if (mSet == -1) {
      if (!CreateForObject(id)) return 0;
    } else if (mgr->SearchHolder(id, mSet, 1) == -1) {
      return 0;
    }
  } while (names->Next());
  if (path) FilterByPath(path);
  return 1;
}

// The target is reset before the path is checked, so it has lost its old id even when the call
// fails. This set is only read.
int32_t CKelLinkSet::CreateForPath(CKelPath* path, CKelLinkSet* target) {
  if (!target) return -1;
  target->Reset();
  if (!path || path->IsKindOf(kKelPath) != 1) return PostError(9, 1042, Message(40, 5)), -1;
  CKelLinkMgr* mgr = Mgr();
  // Id -1 makes an empty set, so a walk that matches nothing answers 0, not -1.
  if (!mgr || !target->Take(mgr->NewIdSet(CKelIdSet::Make(0, -1)))) return -1;
  CKelIdSetIter it;
  it.Start(mgr->GetIdSet(mSet));
  for (int32_t id = it.Next(); id != -1; id = it.Next()) {
    const CKelLinkEntry* e = mgr->EntryOfId(id);
    const bool visible = mgr->IsVisible(e);
    // Visibility is tested first because the entry's fields are read only for visible links; ids
    // without a visible entry are carried over unexamined.
    if (!visible || (e->row && e->row->Lpn() && e->row->Lpn()->Compare(path) == 0))
      if (mgr->AddToSet(target->mSet, id, 1) != 1) return -1;
  }
  return target->Count();
}

// ---- reading ----------------------------------------------------------------

int32_t CKelLinkSet::Count() {
  CKelLinkMgr* mgr = Mgr();
  return mgr && mSet != -1 ? mgr->Count(mSet) : -1;
}

int32_t CKelLinkSet::Get(int32_t position) {
  CKelLinkMgr* mgr = Mgr();
  return mgr && mSet != -1 ? mgr->IdAt(mSet, position) : -1;
}

int32_t CKelLinkSet::IndexOf(int32_t linkId) {
  CKelLinkMgr* mgr = Mgr();
  return mgr && mSet != -1 ? mgr->IndexOf(mSet, linkId) : -1;
}

// Returns a list of path copies, one for each LPN object met through a visible link. Null covers
// failure as well as a set that yields no path, so the caller never gets an empty list.
CKelList* CKelLinkSet::GetLpnPaths() {
  CKelLinkMgr* mgr = Mgr();
  if (!mgr || Count() <= 0) return nullptr;
  auto* out = new CKelList(mSys, 10);
  if (!out) return PostError(2, 2, nullptr), nullptr;
  std::vector<const CKelLPN*> seen;
  CKelIdSetIter it;
  it.Start(mgr->GetIdSet(mSet));
  for (int32_t id = it.Next(); id != -1; id = it.Next()) {
    const CKelLinkEntry* e = mgr->EntryOfId(id);
    CKelLPN* lpn = mgr->IsVisible(e) && e->row ? e->row->Lpn() : nullptr;
    // Duplicates are told by pointer, not by Compare: two LPN objects with equal contents give two
    // paths.
    if (!lpn || std::find(seen.begin(), seen.end(), lpn) != seen.end()) continue;
    seen.push_back(lpn);
    auto* copy = new CKelPath(mSys);
    // Inserting at the front reverses the order: links through A, B, A give the list B, A. A copy
    // that was not inserted is not in the list yet and has to be deleted on its own.
    if (!copy || copy->CopyFrom(lpn) != 1 || !out->InsertAt(0, copy)) {
      delete copy;
      delete out;
      return nullptr;
    }
  }
  if (out->Count() == 0) {
    delete out;
    return nullptr;
  }
  return out;
}

// Collects each block name once, in a buffer the caller receives; null stands for no names as well
// as for failure.
CKelResBuf* CKelLinkSet::GetBlockNames() {
  CKelLinkMgr* mgr = Mgr();
  CKelDSys* dsys = GetDSys();
  if (!mgr || !dsys || Count() <= 0) return nullptr;
  auto* out = new CKelResBuf(mSys);
  if (!out) return PostError(2, 2, nullptr), nullptr;
  CKelIdSetIter it;
  it.Start(mgr->GetIdSet(mSet));
  for (int32_t id = it.Next(); id != -1; id = it.Next()) {
    const CKelLinkEntry* e = mgr->EntryOfId(id);
    if (!mgr->IsVisible(e)) continue;
    char* name = dsys->GetBlockName(e->owner);
    if (!name) continue;
    bool ok = true;
    if (!out->FindString(kQdRtString, name)) {
      out->GoLast();
      ok = out->AppendString(kQdRtString, name) == 1;
    }
    // The text is freed before the append result is examined, so the failure path has no name left
    // to release.
    KelTextFree(name);
    if (!ok) {
      delete out;
      return PostError(2, 2, nullptr), nullptr;
    }
  }
  if (out->Count() == 0) {
    delete out;
    return nullptr;
  }
  return out;
}

// Unlike the list readers, this returns an empty selection, not null, when no link qualifies.
CKelDEntSel* CKelLinkSet::ToEntSel() {
  CKelLinkMgr* mgr = Mgr();
  CKelDSys* dsys = GetDSys();
  if (!mgr || !dsys || mSet == -1) return nullptr;
  auto* selection = new CKelDEntSel(mSys);
  if (!selection) return PostError(2, 2, nullptr), nullptr;
  // Read once for every link: nothing the walk does changes them.
  const CKelDEntSel::Spaces spaces = selection->ReadSpaces();
  const uint32_t space = spaces.current;
  CKelIdSetIter it;
  it.Start(mgr->GetIdSet(mSet));
  for (int32_t id = it.Next(); id != -1; id = it.Next()) {
    const CKelLinkEntry* e = mgr->EntryOfId(id);
    // An owner of 0 is replaced by the current space; a link with holder 0 has no entity to add
    // and is passed over.
    if (mgr->IsVisible(e) && e->holder) selection->AddVisible(e->owner ? e->owner : space, e->holder, spaces);
  }
  return selection;
}

int CKelLinkSet::IsUpdatable(int report) {
  CKelLinkMgr* mgr = Mgr();
  return mgr && mSet != -1 ? mgr->CheckSetObjects(mSet, report) : 0;
}

// ---- changing ---------------------------------------------------------------

int CKelLinkSet::Add(int32_t linkId) {
  CKelLinkMgr* mgr = Mgr();
  if (!mgr) return 0;
  if (mSet != -1) return mgr->AddToSet(mSet, linkId, 0);
  return Take(mgr->NewIdSet(CKelIdSet::Make(0, linkId)));
}

int CKelLinkSet::Remove(int32_t linkId) {
  CKelLinkMgr* mgr = Mgr();
  return mSet == -1 || !mgr ? 1 : mgr->RemoveFromSet(mSet, linkId);
}

int CKelLinkSet::DeleteAt(int32_t position) {
  CKelLinkMgr* mgr = Mgr();
  return mSet == -1 || !mgr ? 1 : mgr->RemoveAt(mSet, position);
}

// A handle without a set gets a fresh empty one and is filled by appending, whatever the caller
// asked for. It does not take over the other's id, so the two can be changed and freed separately.
int CKelLinkSet::Unite(CKelLinkSet* other, int append) {
  CKelLinkMgr* mgr = Mgr();
  if (!other || !mgr) return 0;
  if (other->mSet == -1) return 1;
  if (mSet == -1) {
    if (!Take(mgr->NewIdSet(CKelIdSet::Make(0, -1)))) return 0;
    append = 1;
  }
  return mgr->UniteSets(mSet, other->mSet, append);
}

int CKelLinkSet::Subtract(CKelLinkSet* other) {
  CKelLinkMgr* mgr = Mgr();
  if (!other || !mgr) return 0;
  if (mSet == -1 || other->mSet == -1) return 1;
  return mgr->SubtractSets(mSet, other->mSet);
}

// When either handle has no set id this answers 1 and changes nothing; in particular, this set is
// not emptied.
int CKelLinkSet::Intersect(CKelLinkSet* other) {
  CKelLinkMgr* mgr = Mgr();
  if (!other || !mgr) return 0;
  if (mSet == -1 || other->mSet == -1) return 1;
  return mgr->IntersectSets(mSet, other->mSet);
}

int32_t CKelLinkSet::IntersectRow(CKelKeyBuf* row) {
  CKelLinkMgr* mgr = Mgr();
  if (!row || !row->IsValid()) return PostError(9, 1042, Message(40, 5)), -1;
  // The row's entry number is itself a set id, which is why it can be passed as the second set.
  if (!mgr || mSet == -1 || mgr->IntersectSets(mSet, row->Entry()) != 1) return -1;
  return Count();
}

// Invisible links are dropped without asking `keep`, so the callbacks may read the entry freely.
// The position advances only past a kept link, because a removal moves the next one into its
// place: with ids 5, 6, 7 and 6 refused, 7 arrives at position 1 and is tested there.
template <class Keep>
int32_t CKelLinkSet::KeepOnly(Keep keep) {
  CKelLinkMgr* mgr = Mgr();
  if (!mgr || mSet == -1) return -1;
  for (int32_t at = 0; at < mgr->Count(mSet);) {
    const int32_t id = mgr->IdAt(mSet, at);
    const CKelLinkEntry* e = mgr->EntryOfId(id);
    if (mgr->IsVisible(e) && keep(id, *e)) ++at;
    else mgr->RemoveAt(mSet, at);
  }
  return Count();
}

// A link without a row or without an LPN cannot match and is removed. A bad path answers -1 before
// anything is removed.
int32_t CKelLinkSet::FilterByPath(CKelPath* path) {
  if (!path || path->IsKindOf(kKelPath) != 1) return PostError(9, 1042, Message(40, 5)), -1;
  return KeepOnly([&](int32_t, const CKelLinkEntry& e) {
    return e.row && e.row->Lpn() && e.row->Lpn()->Compare(path) == 0;
  });
}

int32_t CKelLinkSet::KeepHolder(uint32_t holder) {
  if (!holder) return PostError(9, 1042, Message(40, 5)), -1;
  return KeepOnly([&](int32_t, const CKelLinkEntry& e) { return e.holder == holder; });
}

// Asks the host about each holder, so the id is first turned into an entity name; a link whose
// holder has no name is removed. A name of two zeros counts as no selection and leaves the set as
// it was.
int32_t CKelLinkSet::KeepInSelection(const int32_t* selection) {
  const QdHostFuncs* h = KelHostFuncs();
  if (!selection || (selection[0] == 0 && selection[1] == 0) || !h) return PostError(9, 1042, Message(40, 5)), -1;
  return KeepOnly([&](int32_t, const CKelLinkEntry& e) {
    int32_t name[2] = {0, 0};
    return KelIdToName(e.holder, name) && h->selectionContains(selection, name) == kQdNormal;
  });
}

int32_t CKelLinkSet::KeepKind(int32_t kind) {
  return KeepOnly([&](int32_t, const CKelLinkEntry& e) { return e.kind == kind; });
}

// Block 0 is not refused: it keeps the links whose owner is 0, which ToEntSel places in the
// current space.
int32_t CKelLinkSet::KeepBlock(uint32_t block) {
  return KeepOnly([&](int32_t, const CKelLinkEntry& e) { return e.owner == block; });
}

int32_t CKelLinkSet::KeepLinkWord(uint32_t word) {
  return KeepOnly([&](int32_t, const CKelLinkEntry& e) { return e.word == word; });
}

int32_t CKelLinkSet::KeepValidObjects() {
  CKelLinkMgr* mgr = Mgr();
  // The manager needs no null test here, since KeepOnly returns before its first callback when
  // there is none.
  return KeepOnly([&](int32_t id, const CKelLinkEntry&) { return mgr->CheckObject(id, 0) == 1; });
}

int32_t CKelLinkSet::Prune() {
  CKelLinkMgr* mgr = Mgr();
  if (!mgr || mSet == -1) return -1;
  const int32_t before = Count();
  int32_t removed = 0;
  // Going from the end keeps the positions still to be visited valid after a removal. Only
  // removals that succeed are counted: 5 links with 2 of them removed answer 3.
  for (int32_t at = before - 1; at >= 0; --at)
    if (!mgr->IsVisible(mgr->EntryOfId(mgr->IdAt(mSet, at))) && mgr->RemoveAt(mSet, at)) ++removed;
  return before - removed;
}

// Empties the set but keeps the id, so the handle stays usable; an id that no longer names a set
// is reported as an error.
int CKelLinkSet::Clear() {
  CKelLinkMgr* mgr = Mgr();
  if (mSet == -1 || !mgr) return 0;
  if (!mgr->GetIdSet(mSet)) return PostError(9, 1018, Message(40, 1)), 0;
  return mgr->ClearIdSet(mSet);
}

// Forgets the id even when there was nothing to release. Other handles with the same id are not
// told and still hold the number.
int CKelLinkSet::Free() {
  CKelLinkMgr* mgr = Mgr();
  if (mgr && mSet != -1) mgr->FreeIdSet(mSet);
  return Reset();
}

// A link leaves the set only once it has been erased. A failure does not stop the walk, so after
// an answer of 0 the set still holds the links that could not be erased.
int CKelLinkSet::EraseLinks() {
  CKelLinkMgr* mgr = Mgr();
  if (!mgr || mSet == -1) return 1;
  int answer = 1;
  for (int32_t at = Count() - 1; at >= 0; --at) {
    const int32_t id = mgr->IdAt(mSet, at);
    if (mgr->CheckObject(id, 0) == 1 && mgr->RemoveLink(id) == 1) mgr->RemoveAt(mSet, at);
    else answer = 0;
  }
  return answer;
}

// Mirrors EraseLinks: restored links leave the set, the others stay for another try.
int CKelLinkSet::RestoreLinks() {
  CKelLinkMgr* mgr = Mgr();
  if (!mgr || mSet == -1) return 1;
  int answer = 1;
  for (int32_t at = Count() - 1; at >= 0; --at) {
    if (mgr->RestoreErasedLink(mgr->IdAt(mSet, at)) == 1) mgr->RemoveAt(mSet, at);
    else answer = 0;
  }
  return answer;
}

// ---- CKelLinkSetEx ----------------------------------------------------------

CKelLinkSetEx::~CKelLinkSetEx() {
  DropItems();
  Free();
}

// Releases the set, where the base Init only forgets its id.
int CKelLinkSetEx::Init() {
  DropItems();
  Free();
  return 1;
}

void CKelLinkSetEx::DropItems() {
  for (int32_t i = 0; i < mItemCount; ++i) {
    KelTextFree(mItems[i].typeName);
    KelTextFree(mItems[i].blockName);
  }
  KelTableFree(mItems);
  mItems = nullptr;
  mItemCount = 0;
  mCurrent = 0;
  mMode = 0;
}

// Fills one item per entity while growing a single set. On failure the items and links gathered so
// far stay in the handle until the next Init, although the answer is 0.
int CKelLinkSetEx::CreateForEntities(CKelResBuf* names, CKelPath* path) {
  Init();
  CKelLinkMgr* mgr = Mgr();
  if (!mgr || !names) return 0;
  const int32_t n = names->Count();
  if (n < 1) return 0;
  // Zeroed memory gives each item null texts and 0 links, so DropItems can release an item whose
  // entity failed halfway.
  mItems = static_cast<Item*>(KelTableAllocZeroed(sizeof(Item) * static_cast<size_t>(n)));
  if (!mItems) return PostError(2, 2, nullptr), 0;
  int built = 1;
  names->Rewind();
  for (int32_t i = 0; i < n; ++i, names->Next()) {
    uint32_t id = 0;
    if (names->Type() != kQdRtEntityName || !KelNameToId(names->GetEName(), &id)) {
      built = 0;
      break;
    }
    CKelDEntity entity(mSys);
    if (!entity.Open(id)) {
      PostError(9, 1061, Message(40, 4));
      built = 0;
      break;
    }
    // Counted before its texts are filled in, so DropItems frees them even if the search below
    // fails.
    Item& item = mItems[mItemCount++];
    item.id = id;
    item.typeName = entity.GetTypeName();
    item.blockName = entity.GetReferencedBlockName();
    entity.Release();
    // The base Count is named because the override reads the item table. An entity's share is the
    // growth of the set: totals of 3 and then 5 give items of 3 and 2 links.
    const int32_t before = CKelLinkSet::Count() < 0 ? 0 : CKelLinkSet::Count();
    // CreateForObject calls Reset, not Init, so the items collected so far survive it.
    const bool ok = mSet == -1 ? CKelLinkSet::CreateForObject(id) == 1 : mgr->SearchHolder(id, mSet, 1) != -1;
    if (!ok) {
      built = 0;
      break;
    }
    item.links = CKelLinkSet::Count() - before;
  }
  mCurrent = 0;
  if (path && mSet != -1) {
    // With the current item at 0, mode 1 makes positions run over the whole set.
    mMode = 1;
    // Removals through DeleteAt keep the item counts right.
    for (int32_t at = 0; at < Count();) {
      const CKelLinkEntry* e = mgr->EntryOfId(Get(at));
      if (mgr->IsVisible(e) && e->row && e->row->Lpn() && e->row->Lpn()->Compare(path) == 0) ++at;
      else DeleteAt(at);
    }
    mMode = 0;
  }
  return built && mSet != -1 ? 1 : 0;
}

// Mode 0 counts the current item, mode 1 that item and all after it. For items of 3, 2 and 4 links
// with item 1 current, the answers are 2 and 6.
int32_t CKelLinkSetEx::Count() {
  if (mItemCount == 0) return -1;
  if (mMode == 0) return mItems[mCurrent].links;
  int32_t sum = 0;
  for (int32_t i = mCurrent; i < mItemCount; ++i) sum += mItems[i].links;
  return sum;
}

// Adds the links of the items before the current one. With items of 3, 2 and 4 links and item 1
// current, position 1 becomes 4; position 2 is -1 in mode 0 but 5 in mode 1. Mode 0 reads the
// current item directly, so callers first check that items exist.
int32_t CKelLinkSetEx::SetPosition(int32_t position) const {
  int32_t count = 0;
  if (mMode == 0) count = mItems[mCurrent].links;
  else
    for (int32_t i = mCurrent; i < mItemCount; ++i) count += mItems[i].links;
  if (position < 0 || position >= count) return -1;
  int32_t before = 0;
  for (int32_t i = 0; i < mCurrent; ++i) before += mItems[i].links;
  return before + position;
}

int32_t CKelLinkSetEx::Get(int32_t position) {
  if (mItemCount == 0) return -1;
  const int32_t at = SetPosition(position);
  return at < 0 ? -1 : CKelLinkSet::Get(at);
}

int CKelLinkSetEx::DeleteAt(int32_t position) {
  if (mItemCount == 0) return 0;
  const int32_t at = SetPosition(position);
  if (at < 0 || !CKelLinkSet::DeleteAt(at)) return 0;
  int32_t item = mCurrent;
  // Finds the item that owned the link. With items of 3, 2 and 4 links, item 1 current and
  // position 3, item 1 uses up 2, the remaining 1 falls in item 2, and its count drops to 3. Items
  // without links are stepped over.
  if (mMode == 1)
    for (int32_t left = position; item < mItemCount && left >= mItems[item].links; ++item)
      left -= mItems[item].links;
  if (item < mItemCount) --mItems[item].links;
  return 1;
}

// Deletes link by link so the item counts follow, then puts the caller's mode and current item
// back. Answers 0 when a set is lacking, where the base answers 1.
int CKelLinkSetEx::Subtract(CKelLinkSet* other) {
  CKelLinkMgr* mgr = Mgr();
  if (!other || !mgr || mSet == -1 || other->SetId() == -1 || mItemCount == 0) return 0;
  const int mode = mMode;
  const int32_t current = mCurrent;
  // Positions over all items.
  mMode = 1;
  mCurrent = 0;
  // The base methods read the other's whole set, even if it is a CKelLinkSetEx addressing a single
  // item.
  for (int32_t k = 0; k < other->CKelLinkSet::Count(); ++k) {
    const int32_t at = mgr->IndexOf(mSet, other->CKelLinkSet::Get(k));
    if (at >= 0) DeleteAt(at);
  }
  mMode = mode;
  mCurrent = current;
  return 1;
}

int CKelLinkSetEx::SetCurrentItem(int32_t index) {
  if (index < 0 || index >= mItemCount) return 0;
  mCurrent = index;
  return 1;
}

int CKelLinkSetEx::SetItemMode(int mode) {
  if (mode != 0 && mode != 1) return 0;
  mMode = mode;
  return 1;
}

// The text still belongs to the item; Init, a new CreateForEntities or the destructor frees it.
const char* CKelLinkSetEx::ItemTypeName(int32_t index) {
  return index >= 0 && index < mItemCount ? mItems[index].typeName : nullptr;
}

const char* CKelLinkSetEx::ItemBlockName(int32_t index) {
  return index >= 0 && index < mItemCount ? mItems[index].blockName : nullptr;
}
