// KEL links: the link manager's lifecycle, counters and LPN registry.
#include "kel/links/linkmgr.h"

#include <string>
#include <unordered_set>

#include "kel/core/buffer.h"
#include "kel/core/coldsc.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"

namespace {

CKelLinkMgr* MakeLinkMgr(CKelCSys* sys) { return new CKelLinkMgr(sys); }
int InitLinkMgr(CKelLinkMgr* mgr) { return mgr->Init(); }
void DestroyLinkMgr(CKelLinkMgr* mgr) { delete mgr; }
constexpr KelLinkMgrHooks kHooks = {MakeLinkMgr, InitLinkMgr, DestroyLinkMgr};

}  // namespace

// The hooks are handed over by address. They are a constant with static lifetime, so the pointer
// stays usable for the whole run.
void KelInstallLinkManager() { CKelCSys::SetLinkMgrHooks(&kHooks); }

// ---- lifecycle --------------------------------------------------------------

CKelLinkMgr::~CKelLinkMgr() {
  // The mode is set before the lists are deleted, so whatever the LPNs ask of the manager while
  // they go finds it at 0x20.
  mMode = 0x20;
  delete mLpns;
  delete mCheckNames;
  mLpns = nullptr;
  mCheckNames = nullptr;
}

// Calling it on a ready manager changes nothing and gives 1. If a list cannot be made, both are
// deleted and nulled, so a later call can start again.
int CKelLinkMgr::Init() {
  if (IsReady()) return 1;
  if (CKelLinkTables::Init() != 1) return PostError(2, 2, nullptr), 0;
  // The internal sets are addressed by fixed numbers such as kCheckSet, so the first six must
  // receive ids 0 to 5 in order. Any other number makes the start fail.
  for (int32_t want = 0; want < 6; ++want)
    if (NewIdSet(CKelIdSet::Make(kKelSetInternal, -1)) != want) return 0;
  mLastSets = 6;
  delete mLpns;
  delete mCheckNames;
  mLpns = new CKelList(mSys, 10);
  mCheckNames = new CKelStrList(mSys);
  if (!mLpns || !mCheckNames || mLpns->Init() != 1 || mCheckNames->Init() != 1) {
    delete mLpns;
    delete mCheckNames;
    mLpns = nullptr;
    mCheckNames = nullptr;
    return PostError(2, 2, nullptr), 0;
  }
  Counters(1);
  mMode = 0;
  mCheckPrefix = nullptr;
  mCheckObject = 0;
  return 1;
}

// Returns whether the manager was ready beforehand and leaves the mode at 0x20; Reset or a
// successful Init sets it back to 0.
int CKelLinkMgr::Clear() {
  const int wasReady = IsReady();
  mMode = 0x20;
  delete mLpns;
  delete mCheckNames;
  mLpns = nullptr;
  mCheckNames = nullptr;
  mCheckPrefix = nullptr;
  mCheckObject = 0;
  // The holders are unwatched while the entries still exist, since the base class call below
  // clears the tables. Comparing with the last holder saves repeats among neighbours: A, A, B
  // takes two calls, A, B, A takes three.
  if (CKelDSys* dsys = GetDSys(); dsys && mEntries) {
    CKelBlockArrayIter<CKelLinkEntry> it(mEntries);
    uint32_t last = 0;
    for (CKelLinkEntry* e = it.Next(); e; e = it.Next()) {
      if (e->state == kKelLinkFree || !e->holder || e->holder == last) continue;
      dsys->UnwatchHolder(e->holder);
      last = e->holder;
    }
  }
  CKelLinkTables::Clear();
  return wasReady;
}

int CKelLinkMgr::Reset() {
  Clear();
  // Set here as well as in Init, so the mode is 0 even when Init fails before reaching its own
  // assignment.
  mMode = 0;
  const int answer = Init();
  Counters(1);
  return answer;
}

// Op 1 zeroes the counters, 2 to 5 raise one of them, and other values just read. The result
// points to the live array, so a caller that wants to compare values across an operation has to
// copy them first.
int32_t* CKelLinkMgr::Counters(int op) {
  switch (op) {
    case 1:
      for (int32_t& c : mCounters) c = 0;
      break;
    case 2: ++mCounters[kAdded]; break;
    case 3: ++mCounters[kPresent]; break;
    case 5: ++mCounters[kRemoved]; break;
    case 4: ++mCounters[kChanged]; break;
    default: break;
  }
  return mCounters;
}

// New LPNs go to the front, so a search meets them before older ones that also match. When this
// gives 0, the LPN still belongs to the caller.
int CKelLinkMgr::InsertLpn(CKelLPN* lpn) { return lpn && mLpns && mLpns->InsertAt(0, lpn) ? 1 : 0; }

// The pointer must not be used after this when the LPN was listed: RenameLpn, for one, removes a
// failed copy without deleting it itself. An LPN that is not in the list is left alone.
void CKelLinkMgr::RemoveLpn(CKelLPN* lpn) {
  const int32_t at = mLpns ? mLpns->IndexOf(lpn) : -1;
  if (at >= 0) mLpns->Remove(at);
}

// ---- the registry -----------------------------------------------------------

bool CKelLinkMgr::Ready() {
  if (IsReady()) return true;
  PostError(9, 1051, Message(37, 6));
  return false;
}

bool CKelLinkMgr::PathArg(CKelPath* path) {
  if (path && path->IsKindOf(kKelPath)) return true;
  PostError(9, 1070, Message(37, 22));
  return false;
}

void CKelLinkMgr::PostNamed(int code, int message, const CKelPath* lpn) {
  BeginError(9, code, Message(37, message));
  if (lpn) SetErrorText(1030, lpn->Get(5));
  CommitError();
}

template <class Visit>
void CKelLinkMgr::EachLpn(CKelPath* path, Visit visit) {
  // The walk continues from an index, so a visitor must not remove LPNs from the list, or the next
  // one would be skipped. DropLpns runs its own loop for that reason. A visitor ends the walk by
  // returning false.
  int32_t at = 0;
  for (CKelLPN* lpn = SearchLpns(path, kKelLpnMask, &at, nullptr); lpn;
       lpn = SearchLpns(path, kKelLpnMask, &at, nullptr))
    if (!visit(lpn)) return;
}

// Finds the next match at or after the given position, in the manager's list when none is passed.
// A match at index 2 stores 3, so the next call goes on behind it; without a match the position
// becomes the list's length. Repeating the call with the same variable visits the matches in turn.
CKelLPN* CKelLinkMgr::SearchLpns(CKelPath* path, int32_t mask, int32_t* position, CKelList* list) {
  if (!Ready() || !PathArg(path)) return nullptr;
  if (!list) list = mLpns;
  int32_t start = position ? *position : 0;
  const bool otherForm = (path->GetAttr() & CKelPath::kOlderForm) != 0;
  for (int32_t i = start < 0 ? 0 : start; i < list->Count(); ++i) {
    CKelObject* o = list->At(i);
    if (!o || o->IsKindOf(kKelLPN) != 1) continue;
    auto* lpn = static_cast<CKelLPN*>(o);
    // A path in the older form is compared with the LPN's other form, and an LPN without one
    // cannot match it. A path in the usual form in turn skips LPNs that have another form.
    if (otherForm != (lpn->GetOtherForm() != nullptr) || !lpn->StateMatches(mask)) continue;
    CKelPath* candidate = otherForm ? lpn->GetOtherForm() : lpn;
    bool equal = candidate->Compare(path) == 0;
    if (!equal && lpn->HasLPNPrefix() && mCheckPrefix && path->Get(5)) {
      // The path's name as it would have been registered in check mode.
      const std::string name = path->Get(5);
      if (path->PrefixLPN(mCheckPrefix)) equal = candidate->Compare(path) == 0;
      path->Set(5, name.c_str(), 0);
    }
    if (equal) {
      if (position) *position = i + 1;
      return lpn;
    }
  }
  if (position) *position = list->Count();
  return nullptr;
}

CKelLPN* CKelLinkMgr::FindLpn(CKelPath* path, int32_t mask, CKelList* list) {
  if (!Ready() || !PathArg(path)) return nullptr;
  const bool otherForm = (path->GetAttr() & CKelPath::kOlderForm) != 0;
  if (!path->Get(5) && !otherForm) return nullptr;
  // Names that CreateLpn or GetDoStatus put on the refused list count as unknown for the rest of
  // check mode, so nothing is attached to an LPN that merely shares the name.
  if ((mMode & 0x40) && !otherForm && mCheckNames && mCheckNames->FindLast(path->Get(5)) >= 0) return nullptr;
  int32_t at = 0;
  return SearchLpns(path, mask, &at, list);
}

// Gives back a registered LPN when name, table and key columns agree, and otherwise makes a new
// one. The key list goes to the LPN only when one is created. On a null result, or when an
// existing LPN is returned, it is still the caller's.
CKelLPN* CKelLinkMgr::CreateLpn(CKelPath* path, CKelList* keys, CKelPath* tableNode, uint32_t recordId) {
  if (!IsReady()) return PostError(9, 1070, Message(37, 22)), nullptr;
  if (!path || !path->IsKindOf(kKelPath) || !path->IsValid() || !path->Get(5))
    return PostError(9, 1001, Message(37, 28)), nullptr;
  if (path->HasLPNPrefix()) return PostError(9, 1001, Message(37, 50)), nullptr;
  if (!keys || keys->Count() == 0) return PostError(9, 1002, Message(37, 29)), nullptr;
  if (tableNode && (tableNode->isA() != kKelPath || !(tableNode->GetAttr() & CKelPath::kOlderForm)))
    return PostError(9, 1003, Message(37, 30)), nullptr;
  CKelPath* use = path;
  CKelPath* prefixed = nullptr;
  // Reports and records the caller's path with its original name, not the prefixed clone, and
  // deletes that clone. It is null when no prefix was tried, which delete accepts.
  auto refuse = [&](int code, int message) -> CKelLPN* {
    BeginError(9, code, Message(37, message));
    SetErrorPath(path);
    CommitError();
    if ((mMode & 0x40) && mCheckNames) mCheckNames->SetAt(mCheckNames->Count(), path->Get(5));
    delete prefixed;
    return nullptr;
  };
  if (CKelLPN* known = FindLpn(path, kKelLpnMask, nullptr)) {
    if (known->SameKeyColumns(keys) && known->CompareRange(path, 1, 4) == 0) return known;
    // The name is taken by an LPN with other keys or another table. Without a check prefix that is
    // a conflict; with one, the prefixed name gets a second chance. It may match an LPN that
    // agrees, which is returned, clash again and be refused, or be free and become the new LPN's
    // name.
    if (!mCheckPrefix) return refuse(1079, 35);
    prefixed = static_cast<CKelPath*>(path->Clone());
    if (!prefixed || !prefixed->PrefixLPN(mCheckPrefix)) return refuse(1001, 51);
    if (CKelLPN* again = FindLpn(prefixed, kKelLpnMask, nullptr)) {
      CKelList* theirs = again->KeyDsc() ? again->KeyDsc()->Columns() : nullptr;
      if (theirs && theirs->Compare(keys) == 0 && again->CompareRange(path, 1, 4) == 0) {
        delete prefixed;
        return again;
      }
      return refuse(1079, 35);
    }
    use = prefixed;
  }
  // When changes are recorded, a name can be free in the registry and yet have a record in the
  // drawing, so both places are checked.
  if ((mMode & 1) && GetDSys() && GetDSys()->GetDatabase() && GetDSys()->LpnRecordExists(use->Get(5)))
    return refuse(1023, 15);
  auto* lpn = new CKelLPN(mSys);
  if (!lpn) {
    PostError(2, 2, nullptr);
    return refuse(1070, 22);
  }
  if (lpn->Create(use, keys, tableNode, recordId) != 1 || !InsertLpn(lpn)) {
    // The key list stays the caller's.
    if (lpn->KeyDsc() && lpn->KeyDsc()->Columns() == keys) lpn->KeyDsc()->ReleaseColumns();
    delete lpn;
    PostError(2, 2, nullptr);
    delete prefixed;
    if ((mMode & 0x40) && mCheckNames) mCheckNames->SetAt(mCheckNames->Count(), path->Get(5));
    return nullptr;
  }
  lpn->SetState((mMode & 1) ? kKelLpnCreated : kKelLpnStored);
  delete prefixed;
  return lpn;
}

// Renames by replacement: a copy is inserted, given the new name, and the old LPN is then dropped.
// The new path must name the same table (parts 1 to 4) and a name that neither the registry nor
// the drawing uses.
int CKelLinkMgr::RenameLpn(CKelPath* oldPath, CKelPath* newPath, int withRows) {
  if (!Ready()) return 0;
  CKelLPN* old = oldPath && oldPath->IsKindOf(kKelPath) ? FindLpn(oldPath, kKelLpnMask, nullptr) : nullptr;
  if (!old) return PostError(9, 1022, Message(37, 14)), 0;
  if (!newPath || !newPath->IsKindOf(kKelPath) || !newPath->IsValid() || !newPath->Get(5))
    return PostError(9, 1023, Message(37, 15)), 0;
  if (!old->IsUpdatable(2, 1)) return PostError(9, 1024, Message(37, 16)), 0;
  CKelDSys* dsys = GetDSys();
  if (newPath->CompareRange(old, 1, 4) != 0 ||
      (dsys && dsys->GetDatabase() && dsys->LpnRecordExists(newPath->Get(5))) ||
      FindLpn(newPath, kKelLpnMask, nullptr))
    return PostError(9, 1023, Message(37, 15)), 0;
  CKelLPN* fresh = old->NewCopy(withRows);
  if (!fresh) return PostError(2, 2, nullptr), 0;
  fresh->SetAttr(0x4802);
  if (mMode & 1) fresh->SetState(kKelLpnCreated);
  if (!InsertLpn(fresh)) {
    delete fresh;
    return PostError(2, 2, nullptr), 0;
  }
  if (fresh->Rename(newPath) != 1) {
    // The list already holds the copy at this point, so it is removed through the list instead of
    // being deleted directly.
    RemoveLpn(fresh);
    return 0;
  }
  const int32_t attr = old->GetAttr();
  // An LPN that is local and also used by blocks has to survive for those blocks, so it gives up
  // just its local links.
  if ((attr & kKelLpnManyBlocks) && (attr & kKelLpnLocal)) {
    old->EraseLocalLinks();
  } else {
    // The search works on a copy of the path, because DropLpns may delete the old LPN while it is
    // still comparing with that path.
    CKelPath path(mSys);
    path.CopyFrom(old);
    DropLpns(&path);
  }
  return 1;
}

int CKelLinkMgr::CheckKeyColumns(CKelPath* path, CKelList* keys) {
  if (!path || !keys || keys->Count() == 0) return PostError(1, 1, nullptr), 0;
  CKelLPN* lpn = FindLpn(path, kKelLpnMask, nullptr);
  if (!lpn || !lpn->KeyDsc()) return PostError(1, 1, nullptr), 0;
  CKelKeyDsc* dsc = lpn->KeyDsc();
  if (dsc->Count() != keys->Count() || !lpn->IsUpdatable(0, 1)) return 0;
  // Columns are compared by position, so the same names in another order do not pass. The new type
  // must equal the old one, with one exception: a real column may stand in for a long key, but a
  // long column not for a real key.
  for (int32_t i = dsc->Count() - 1; i >= 0; --i) {
    CKelColDsc* key = dsc->Column(i);
    CKelObject* o = keys->At(i);
    auto* col = o && o->IsKindOf(kKelColDsc) ? static_cast<CKelColDsc*>(o) : nullptr;
    if (!key || !col || !col->GetName() || key->CompareName(col->GetName(), 0) != 0) return 0;
    const int want = key->ResultType();
    const int have = col->ResultType();
    if (have == kQdRtNone || !(have == want || (have == kQdRtReal && want == kQdRtLong))) return 0;
  }
  return 1;
}

// Replaces an LPN by a copy that uses the given key columns and takes over its links. On success
// the new LPN keeps the key list. On the failure paths it is released first, so that deleting the
// copy does not take the caller's list with it.
int CKelLinkMgr::RenewLpn(CKelPath* path, CKelList* keys) {
  if (CheckKeyColumns(path, keys) != 1) return 0;
  CKelLPN* old = FindLpn(path, kKelLpnMask, nullptr);
  auto fail = [&]() {
    PostError(2, 2, nullptr);
    PostError(9, 1070, Message(37, 64));
    return 0;
  };
  CKelLPN* fresh = old ? old->NewCopy(0) : nullptr;
  if (!fresh) return fail();
  if (mMode & 1) fresh->SetState(kKelLpnCreated);
  if (fresh->TakeOver(old, keys) != 1) {
    // The list goes back to the caller before the new LPN goes; links
    // moved so far go back with the operation's rollback.
    if (fresh->KeyDsc() && fresh->KeyDsc()->Columns() == keys) fresh->KeyDsc()->ReleaseColumns();
    delete fresh;
    return fail();
  }
  if (!InsertLpn(fresh)) {
    fresh->KeyDsc()->ReleaseColumns();
    delete fresh;
    return fail();
  }
  // While changes are recorded the old LPN leaves at the commit (its
  // record goes to the new one); the rollback brings it back.
  if (mMode & 1) old->Retire();
  else RemoveLpn(old);
  return 1;
}

int CKelLinkMgr::DropLpns(CKelPath* path) {
  if (!Ready() || !PathArg(path)) return 0;
  for (int32_t at = 0; CKelLPN* lpn = SearchLpns(path, 5, &at, nullptr);) {
    // Read before Erase, which changes the state this depends on.
    const bool made = (lpn->State() & kKelLpnCreated) != 0;
    if (lpn->Erase() != 1) continue;
    // While changes are recorded an LPN that existed before stays listed
    // (erased) until the commit: the rollback brings it back with its rows.
    if ((mMode == 0 || (made && lpn->State() == kKelLpnErased)) && lpn->IsRecord(0)) {
      RemoveLpn(lpn);
      // The search has already stored the index behind the match. For an LPN removed at index 2
      // the position goes from 3 back to 2, where its successor now stands.
      --at;
    }
  }
  return 1;
}

// Level 0 or 5 lists every matching LPN; another level gives one path per distinct start. At level
// 3, LPNs that agree in parts 1 to 3 yield a single entry. Paths are inserted at the front, so the
// order is the reverse of the registry's. Null means no match or a failure, and just the failure
// is posted.
CKelList* CKelLinkMgr::ListDoPaths(CKelPath* path, int level) {
  if (!Ready() || !path) return nullptr;
  auto* out = new CKelList(mSys, 10);
  if (!out) return PostError(2, 2, nullptr), nullptr;
  bool ok = true;
  EachLpn(path, [&](CKelLPN* lpn) {
    if (level != 0 && level != 5) {
      for (int32_t i = 0; i < out->Count(); ++i)
        if (static_cast<CKelPath*>(out->At(i))->CompareRange(lpn, 1, level) == 0) return true;
    }
    auto* copy = new CKelPath(mSys);
    if (!copy || copy->CopyFrom(lpn) != 1) {
      delete copy;
      ok = false;
      return false;
    }
    if (level != 0 && level != 5 && lpn->Get(level)) copy->Set(level, lpn->Get(level), 1);
    if (!out->InsertAt(0, copy)) {
      delete copy;
      ok = false;
      return false;
    }
    return true;
  });
  if (!ok) PostError(2, 2, nullptr);
  if (!ok || out->Count() == 0) {
    delete out;
    return nullptr;
  }
  return out;
}

CKelList* CKelLinkMgr::ListKeyColumns(CKelPath* path) {
  if (!Ready()) return nullptr;
  if (!path || !path->IsKindOf(kKelPath) || path->Level() != 4) return PostError(9, 1070, Message(37, 22)), nullptr;
  // The search runs on a clone, because a missing name is filled with "*" to reach all LPNs of the
  // table and the caller's path must not keep that.
  auto* search = static_cast<CKelPath*>(path->Clone());
  auto* out = new CKelList(mSys, 10);
  if (!search || !out) {
    delete search;
    delete out;
    return PostError(2, 2, nullptr), nullptr;
  }
  if (!search->Get(5)) search->Set(5, "*", 0);
  EachLpn(search, [&](CKelLPN* lpn) {
    for (int32_t i = 0; lpn->KeyDsc() && i < lpn->KeyDsc()->Count(); ++i) {
      CKelColDsc* key = lpn->KeyDsc()->Column(i);
      // A key column used by several LPNs is listed once.
      if (!key || out->Find(key) >= 0) continue;
      CKelObject* copy = key->Clone();
      if (!copy || !out->Append(copy)) {
        delete copy;
        return false;
      }
    }
    return true;
  });
  delete search;
  if (out->Count() == 0) {
    delete out;
    return nullptr;
  }
  return out;
}

// Compares a path, and optionally its key columns, with the registered LPNs. 0xff means an error
// was posted, and 0 is also the answer when no LPN matches. The walk goes on until an LPN gives 0,
// so otherwise the last match that set a status decides.
int CKelLinkMgr::GetDoStatus(CKelPath* path, CKelList* keys) {
  if (!Ready() || !PathArg(path)) return 0xff;
  const int errors = ErrorCount();
  int status = 0;
  CKelLPN* found = nullptr;
  const bool otherForm = (path->GetAttr() & CKelPath::kOlderForm) != 0;
  EachLpn(path, [&](CKelLPN* lpn) {
    CKelPath* l = otherForm ? lpn->GetOtherForm() : lpn;
    const bool sameTable = l && l->CompareRange(path, 1, 4) == 0;
    if (!keys) {
      status = mCheckPrefix ? 0x40 : sameTable ? 2 : 0x100;
    } else {
      const bool agree = lpn->SameKeyColumns(keys) == 1;
      // With keys given and no check prefix, 0x20 says the key columns differ, 0x100 that the
      // table differs, and 0x120 is both together. When both agree, the LPN's own attributes are
      // the status.
      if (agree && sameTable) status = lpn->GetAttr();
      else if (!mCheckPrefix) status = !agree && !sameTable ? 0x120 : !sameTable ? 0x100 : 0x20;
    }
    found = lpn;
    return (status & 0xffff) == 0;
  });
  status &= 0xffff;
  if (ErrorCount() > errors) return 0xff;
  if ((mMode & 0x40) && status && found) {
    // In check mode a conflict puts the name on the refused list, which hides it from FindLpn. Any
    // other nonzero status ties the check object to the LPN found.
    if (status & (0x100 | 0x20)) {
      if (mCheckNames && path->Get(5)) mCheckNames->SetAt(mCheckNames->Count(), path->Get(5));
    } else {
      found->AddBlock(mCheckObject);
    }
  }
  return status;
}

int CKelLinkMgr::IsDisplayedColumn(CKelPath* path, CKelColDsc* column) {
  if (!path || !column) return 0;
  int hit = 0;
  EachLpn(path, [&](CKelLPN* lpn) {
    hit = lpn->IsAttributeColumn(column);
    return !hit;
  });
  return hit;
}

// The result is a new set, empty when no LPN matches, that the caller must both Free and delete,
// as SelectObjectsOfPath does.
CKelLinkSet* CKelLinkMgr::GetLinksOfPath(CKelPath* path) {
  if (!Ready() || !PathArg(path)) return nullptr;
  auto* links = new CKelLinkSet(mSys);
  const int32_t set = links ? NewIdSet(CKelIdSet::Make(0, -1)) : -1;
  if (set == -1) {
    delete links;
    return PostError(2, 2, nullptr), nullptr;
  }
  links->Attach(set);
  bool ok = true;
  std::unordered_set<int32_t> seen;
  EachLpn(path, [&](CKelLPN* lpn) {
    const int32_t part = lpn->CollectLinks();
    // The seen ids are carried from one LPN to the next, so a link already collected is not added
    // again. The partial set is freed in each round, also when the union failed.
    ok = part != -1 && UniteSets(set, part, 0, &seen) == 1;
    if (part != -1) FreeIdSet(part);
    return ok;
  });
  if (!ok) {
    links->Free();
    delete links;
    return nullptr;
  }
  return links;
}

int32_t CKelLinkMgr::CountLinks(CKelPath* path) {
  const int errors = ErrorCount();
  int32_t sum = 0;
  EachLpn(path, [&](CKelLPN* lpn) {
    sum += lpn->CountLinks();
    return true;
  });
  // A count during which an error was posted is incomplete, so 0 is returned instead of the
  // partial sum.
  return ErrorCount() > errors ? 0 : sum;
}

int CKelLinkMgr::AnyLinks(CKelPath* path, int mode, uint32_t block) {
  int any = 0;
  EachLpn(path, [&](CKelLPN* lpn) {
    any = lpn->AnyLinks(mode, block);
    return !any;
  });
  return any;
}

// Stops at the first LPN that cannot be updated. A path that matches no LPN gives 1.
int CKelLinkMgr::IsPathUpdatable(CKelPath* path, int mode, int report) {
  int all = 1;
  EachLpn(path, [&](CKelLPN* lpn) {
    all = lpn->IsUpdatable(mode, report);
    return all == 1;
  });
  return all;
}

CKelDEntSel* CKelLinkMgr::SelectObjectsOfPath(CKelPath* path) {
  CKelLinkSet* links = GetLinksOfPath(path);
  if (!links) return nullptr;
  CKelDEntSel* selection = links->ToEntSel();
  links->Free();
  delete links;
  return selection;
}

// With a check prefix set nothing is written and the answer is 1. An LPN whose record cannot be
// written is posted by name and the others are still written.
int CKelLinkMgr::WriteLpns() {
  if (!Ready() || mCheckPrefix) return mCheckPrefix ? 1 : 0;
  for (int32_t i = 0; i < mLpns->Count(); ++i) {
    auto* lpn = static_cast<CKelLPN*>(mLpns->At(i));
    if (!lpn->StateMatches(kKelLpnMask)) continue;
    if (lpn->WriteRecord(GetDSys(), 0) != 1) PostNamed(1085, 58, lpn);
  }
  return 1;
}

int CKelLinkMgr::WriteLpnsOf(CKelList* paths, CKelDDatabase* target, int force) {
  if (!paths || !target) return PostError(1, 1, nullptr), 0;
  for (int32_t i = 0; i < paths->Count(); ++i) {
    CKelObject* o = paths->At(i);
    auto* path = o && o->IsKindOf(kKelPath) ? static_cast<CKelPath*>(o) : nullptr;
    CKelLPN* lpn = path ? FindLpn(path, kKelLpnMask, nullptr) : nullptr;
    // A path without a registered LPN is reported the same way as a failed write, under the path's
    // own name, and the loop goes on to the next.
    if (!lpn || lpn->WriteRecord(target, force) != 1) PostNamed(1094, 54, lpn ? lpn : path);
  }
  return 1;
}

// The mode is 8 during the restore and put back on success and failure alike.
int CKelLinkMgr::RestoreErasedLink(int32_t linkId) {
  const int16_t mode = mMode;
  mMode = 8;
  const int restored = RestoreLink(linkId);
  if (restored == 1) {
    // Live again: neither the commit nor a rollback has its erasure to
    // carry out any more.
    RemoveFromSet(kErasedSet, linkId);
    const CKelLinkEntry* e = EntryOf(linkId);
    // A restored link whose record number is below 1 has no record to point to, so it joins the
    // changed links.
    if (e && e->recordNumber < 1) AddToSet(kChangedSet, linkId, 0);
  }
  mMode = mode;
  return restored == 1 ? 1 : 0;
}
