// KEL core: link synchronisation. The problem entries and their list (rank,
// groups, checks, fixes, highlighting, diagnostics, the fixing of the
// selected groups and the pruning after it), and the nodes' walks that fill
// a list: every level down from the root lists its linked children and asks
// each to synchronize; a table compares each LPN's key columns with its own
// columns and looks every registered key row up in the table.
#include "kel/core/synch.h"

#include <cstring>
#include <memory>
#include <string>

#include "kel/core/dbcsr.h"
#include "kel/core/dbframe.h"
#include "kel/core/dbrow.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbstm.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/containers.h"
#include "kel/links/keys.h"
#include "kel/links/link.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/ucstr.h"

namespace {

// The attribute bits the walks ask of the children they list.
constexpr int32_t kChildWanted = kKelAttrLinked | kKelAttrExists | kKelAttrSession | kKelAttrUnknown;
// The statement mode of the keyed SELECT: no FOR clause.
constexpr int kPlainSelect = 2;

// A copy of `path` with every component below its level "*" up to the
// table, and the LPN "*" when it has none; null after 2/2.
CKelPath* PatternOf(CKelObject* self, const CKelPath* path) {
  auto* pattern = static_cast<CKelPath*>(const_cast<CKelPath*>(path)->CKelPath::Clone());
  bool ok = pattern != nullptr;
  for (int n = path->Level() + 1; ok && n <= 4; ++n) ok = pattern->Set(n, "*", 0) == 1;
  if (ok && !pattern->Get(5)) ok = pattern->Set(5, "*", 0) == 1;
  if (ok) return pattern;
  delete pattern;
  self->PostError(2, 2, nullptr);
  return nullptr;
}

// The rank of entry `index` of the list, 0 when there is none.
int RankAt(const CKelCSynch* list, int32_t index) {
  const CKelCSynchEntry* e = list->At(index);
  return e ? e->Rank() : 0;
}

// A new entry of `kind` holding `text` and a copy of `path`; null (nothing
// posted) when it cannot be had.
std::unique_ptr<CKelCSynchEntry> NewEntry(CKelCSys* sys, int32_t kind, const std::string& text, const CKelPath* path) {
  std::unique_ptr<CKelCSynchEntry> entry(new CKelCSynchEntry(sys));
  if (!entry || entry->SetText(text.c_str()) != 1 || (path && entry->SetPath(path) != 1)) return nullptr;
  entry->SetKind(kind);
  return entry;
}

// Hands the records pending now to the entry and appends it; on success
// the system object's records are cleared. 1 or 0 (the entry then goes).
int Settle(CKelCSys* sys, CKelCSynch* list, std::unique_ptr<CKelCSynchEntry> entry) {
  entry->SetDiagnostics(sys->DetachList());
  if (list->Append(entry.get()) != 1) return 0;
  entry.release();
  sys->ClearErrors();
  return 1;
}

}  // namespace

// ---- entries ----------------------------------------------------------------

CKelCSynchEntry::~CKelCSynchEntry() { CKelCSynchEntry::Init(); }

int CKelCSynchEntry::Init() {
  delete mPath;
  mPath = nullptr;
  delete mKeys;
  mKeys = nullptr;
  delete mDiagnostics;
  mDiagnostics = nullptr;
  KelTableFree(mText);
  mText = nullptr;
  mKind = 0;
  mLinkId = -1;
  mSelected = 0;
  return 1;
}

void CKelCSynchEntry::Dump() { KelPrint("\nCKelCSynchEntry::"); }

int CKelCSynchEntry::Rank() const {
  if (mKind == kNoRow || mKind == kLink) return 1;
  if (mKind < kHeader || mKind > kLink || !mPath) return 6;
  // Levels 0 (root) to 4 (table or LPN) rank 6 to 2.
  return 6 - mPath->Level();
}

int CKelCSynchEntry::SetPath(const CKelPath* path) {
  // A plain path, whatever the class of the source (node, LPN).
  auto* copy = path ? static_cast<CKelPath*>(const_cast<CKelPath*>(path)->CKelPath::Clone()) : nullptr;
  if (path && !copy) return 0;
  delete mPath;
  mPath = copy;
  return 1;
}

int CKelCSynchEntry::SetKeyValues(CKelKeyBuf* row) {
  auto* copy = row ? static_cast<CKelKeyBuf*>(row->Clone()) : nullptr;
  if (row && !copy) return 0;
  delete mKeys;
  mKeys = copy;
  return 1;
}

int CKelCSynchEntry::SetText(const char* text) {
  char* copy = nullptr;
  if (text) {
    const size_t n = std::strlen(text);
    copy = static_cast<char*>(KelTableAlloc(n + 1));
    if (!copy) return 0;
    std::memcpy(copy, text, n + 1);
  }
  KelTableFree(mText);
  mText = copy;
  return 1;
}

void CKelCSynchEntry::SetDiagnostics(CTavCondList* list) {
  if (list == mDiagnostics) return;
  delete mDiagnostics;
  mDiagnostics = list;
}

CKelKeyBuf* CKelCSynchEntry::LiveKeys() const {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mKeys || !mPath || !mKeys->Lpn() || !mgr || !mgr->IsReady()) return nullptr;
  return mgr->FindLpn(mPath, kKelLpnMask, nullptr) == mKeys->Lpn() ? mKeys : nullptr;
}

int CKelCSynchEntry::Check() {
  CKelLinkMgr* mgr = GetLinkMgr();
  switch (mKind) {
    case kHeader: return -1;
    case kMissing:
    case kKeyMissing:
    case kKeyChanged: {
      if (!mPath) return PostError(2, 1, nullptr), 0;
      // Erasing needs every LPN under the path; renewing the LPN itself.
      std::unique_ptr<CKelPath> pattern(mKind == kKeyChanged ? nullptr : PatternOf(this, mPath));
      if (mKind != kKeyChanged && !pattern) return 0;
      CKelPath* asked = pattern ? pattern.get() : mPath;
      if (!mgr || mgr->IsPathUpdatable(asked, mKind == kKeyChanged ? 1 : 0, 1) != 1)
        return PostPathError(2, 33, mPath), 0;
      return 1;
    }
    case kNoRow: {
      if (!mPath) return PostError(2, 1, nullptr), 0;
      CKelKeyBuf* keys = LiveKeys();
      if (!keys || keys->IsUpdatable(1) != 1) return PostPathError(2, 32, mPath), 0;
      return 1;
    }
    case kLink: {
      CKelLink link(mSys);
      if (mLinkId == -1 || link.Load(mLinkId) <= 0 || link.CheckObject(0) != 1) return PostError(2, 32, nullptr), 0;
      return 1;
    }
    default: return 0;
  }
}

int CKelCSynchEntry::Fix() {
  CKelLinkMgr* mgr = GetLinkMgr();
  switch (mKind) {
    case kHeader: return 1;
    case kMissing:
    case kKeyMissing:
      if (!mPath) return PostError(2, 1, nullptr), 0;
      return mSys && mSys->EraseLPNs(mPath) == 1 ? 1 : 0;
    case kKeyChanged: {
      if (!mPath) return PostError(2, 1, nullptr), 0;
      CKelCTable table(mSys);
      table.Init();
      if (!mgr || table.Check(mPath) != 1) return 0;
      // Without the table's columns nothing tells whether the key can be
      // rebuilt: the LPN and its links are never erased on that account.
      if (!table.Columns()) {
        CKelDbSession* session = table.Session();
        if (!session || !session->IsConnected()) PostPathError(2, 12, &table);
        return 0;
      }
      if (CKelList* keys = table.RebuildKeyDescriptors()) {
        if (mgr->RenewLpn(mPath, keys) == 1) return 1;
        delete keys;
        return 0;
      }
      if (BeginNotice(Message(3, 2)) == 1) {
        SetErrorPath(mPath);
        CommitError();
      }
      return table.EraseLPNs();
    }
    case kNoRow: {
      if (!mPath || !mKeys) return PostError(2, 1, nullptr), 0;
      CKelKeyBuf* keys = LiveKeys();
      CKelLPN* lpn = keys ? keys->Lpn() : nullptr;
      int32_t at = -1;
      CKelKeyBuf* row = lpn ? lpn->FindRow(keys, &at) : nullptr;
      if (!row || !lpn->FirstRow(row, kKelRowRegistered)) return PostPathError(2, 1, mPath), 0;
      return lpn->MarkCurrentRowChanged() == 1 ? 1 : 0;
    }
    case kLink: {
      if (mLinkId == -1) return PostError(2, 1, nullptr), 0;
      CKelLink link(mSys);
      return link.Load(mLinkId) > 0 && link.Remove() == 1 ? 1 : 0;
    }
    default: return 0;
  }
}

int CKelCSynchEntry::SelectObjects(CKelDEntSel* selection) {
  CKelDEntSel* found = nullptr;
  if (mKind == kMissing || mKind == kKeyMissing || mKind == kKeyChanged) {
    if (!mPath) {
      PostError(2, 1, Message(3, 1));
      return 1;
    }
    std::unique_ptr<CKelPath> pattern(PatternOf(this, mPath));
    CKelLinkMgr* mgr = GetLinkMgr();
    if (pattern && mgr) found = mgr->SelectObjectsOfPath(pattern.get());
  } else if (mKind == kNoRow) {
    if (CKelKeyBuf* keys = LiveKeys()) found = keys->ToEntSel();
  }
  if (found && selection) selection->AddAll(found);
  delete found;
  return 1;
}

int CKelCSynchEntry::HasDiagnostics() const { return mDiagnostics && mDiagnostics->Count() > 0 ? 1 : 0; }

int CKelCSynchEntry::ShowDiagnostics() {
  if (!HasDiagnostics() || !mSys) return 0;
  TavConditionCode caught = 0;
  if (mSys->RestoreConditions(mDiagnostics, &caught) == 1) return 1;
  // Restoring stopped half-way: the list shows the condition that stopped
  // it instead of a part of the diagnostics.
  CTavCondList* list = TavTry([] { return new CTavCondList(); }, [](TavConditionCode) -> CTavCondList* {
    return nullptr;
  });
  if (list) {
    if (caught) list->PostCode(caught);
    mSys->ReplaceList(list);
  }
  return 0;
}

// ---- the list ---------------------------------------------------------------

CKelCSynch::~CKelCSynch() { delete mList; }

int CKelCSynch::Init() {
  delete mList;
  mList = new CKelList(mSys, 10);
  if (!mList) return PostError(2, 2, nullptr), 0;
  return 1;
}

void CKelCSynch::Dump() { KelPrint("\nCKelCSynch::"); }

int32_t CKelCSynch::Count() const { return mList ? mList->Count() : 0; }

CKelCSynchEntry* CKelCSynch::At(int32_t index) const {
  return mList ? static_cast<CKelCSynchEntry*>(mList->At(index)) : nullptr;
}

int CKelCSynch::Append(CKelCSynchEntry* entry) { return mList && entry && mList->Append(entry) == 1 ? 1 : 0; }

int CKelCSynch::RemoveAt(int32_t index) { return mList && mList->Remove(index) == 1 ? 1 : 0; }

void CKelCSynch::SelectRange(int flag, int32_t first, int32_t end) {
  if (end == -1) end = Count();
  for (int32_t i = first < 0 ? 0 : first; i < end; ++i)
    if (CKelCSynchEntry* e = At(i)) e->SetSelected(flag);
}

int32_t CKelCSynch::GroupEnd(int32_t index) const {
  const CKelCSynchEntry* e = At(index);
  if (!e) return Count();
  const int rank = e->Rank();
  int32_t i = index + 1;
  while (i < Count() && RankAt(this, i) < rank) ++i;
  return i;
}

int CKelCSynch::CheckGroup(int32_t first, int32_t end) {
  if (end == -1) end = Count();
  for (int32_t i = first; i < end; ++i) {
    CKelCSynchEntry* e = At(i);
    if (!e) return PostError(2, 1, nullptr), 0;
    if (!e->IsSelected()) continue;
    const int checked = e->Check();
    if (checked == 0) return 0;
    if (checked == 1) return 1;
  }
  return 1;
}

int CKelCSynch::RemoveGroupIfAllSelected(int32_t first, int32_t end) {
  if (first < 0 || first >= end) return 0;
  for (int32_t i = first; i < end; ++i) {
    const CKelCSynchEntry* e = At(i);
    if (!e || !e->IsSelected()) return 0;
  }
  for (int32_t i = first; i < end; ++i) RemoveAt(first);
  return 1;
}

int CKelCSynch::FixSelected() {
  int32_t i = 0;
  while (i < Count()) {
    if (!At(i)->IsSelected()) {
      ++i;
      continue;
    }
    const int32_t g = GroupEnd(i);
    // A group that cannot be fixed ends the walk; its records stay.
    if (CheckGroup(i, g) == 0) break;
    for (int32_t k = i; k < g; ++k) {
      CKelCSynchEntry* e = At(k);
      if (!e || e->Fix() != 1) return 0;
    }
    if (RemoveGroupIfAllSelected(i, g) != 1) i = g;
  }
  Prune(0, i);
  return 1;
}

// Prune walks the groups of first..end-1: a group whose entries are all
// selected goes (and the walk steps one entry further); a group followed by
// one of higher rank ends the walk there; otherwise the walk descends into
// the entries nested in the group, and goes on where that walk ended. A
// group that reaches `end` ends the walk. Answers the end of the last group
// met.
int32_t CKelCSynch::Prune(int32_t first, int32_t end) {
  int32_t g = first;
  while (first < end) {
    g = GroupEnd(first);
    if (g >= end) return g;
    if (RemoveGroupIfAllSelected(first, g) == 1) {
      end -= g - first;
      ++first;
      continue;
    }
    if (RankAt(this, g) > RankAt(this, first)) return g;
    if (first + 1 < Count() && RankAt(this, first + 1) < RankAt(this, first)) {
      const int32_t before = Count();
      first = g = Prune(first + 1, end);
      end -= before - Count();
    } else {
      ++first;
    }
  }
  return g;
}

int CKelCSynch::AnySelectedWithDiagnostics() const {
  for (int32_t i = 0; i < Count(); ++i)
    if (At(i)->IsSelected() && At(i)->HasDiagnostics()) return 1;
  return 0;
}

int CKelCSynch::ShowSelectedDiagnostics() {
  ClearErrors();
  for (int32_t i = 0; i < Count(); ++i) {
    CKelCSynchEntry* e = At(i);
    if (e->IsSelected() && e->HasDiagnostics() && e->ShowDiagnostics() != 1) return 0;
  }
  return 1;
}

// ---- the walks ----------------------------------------------------------------

int CKelCRoot::AddProblem(CKelCSynch* list, int32_t kind, const CKelPath* path) {
  constexpr int32_t kNeeded = kKelAttrLinked | kKelAttrSession;
  if (!list || !mSys || (GetAttr() & kNeeded) != kNeeded) return PostPathError(1, 1, this), 0;
  // The message of the node's level and the name of its last component;
  // a table node that names an LPN names it, except for a missing table.
  const int level = NodeLevel();
  int message = 9;
  const char* name = nullptr;
  if (level >= 1 && level <= 3) {
    message = level;
    name = Get(level);
  } else if (level == 4) {
    const bool lpn = kind != CKelCSynchEntry::kMissing && Get(5);
    message = lpn ? 8 : 4;
    name = Get(lpn ? 5 : 4);
  }
  std::string text = Message(4, message);
  // Components are read in the active set, as everywhere in the database
  // layer (and so are the message texts).
  if (name) text += name;
  if (kind >= CKelCSynchEntry::kMissing && kind <= CKelCSynchEntry::kKeyChanged) text += Message(4, 4 + kind);
  std::unique_ptr<CKelCSynchEntry> entry = NewEntry(mSys, kind, text, path ? path : this);
  if (!entry) return PostError(2, 2, nullptr), 0;
  return Settle(mSys, list, std::move(entry));
}

int CKelCRoot::EraseLPNs() {
  const int erased = mSys ? mSys->EraseLPNs(this) : 0;
  if (erased == 1) {
    SetAttr(GetAttr() & ~kKelAttrLinked);
    Set(5, nullptr, 0);
  }
  return erased;
}

int CKelCRoot::SynchronizeChildren(CKelCSynch* list, int level, int32_t required) {
  std::unique_ptr<CKelList> children(mSys->ListChildren(this, level, kChildWanted, required, nullptr));
  if (!children) return -1;
  for (int32_t i = 0; i < children->Count(); ++i) {
    std::unique_ptr<CKelCRoot> node(mSys->NewNode(level));
    if (!node) return 0;
    node->Init();
    // A child that does not check is passed over; one that fails ends
    // the walk of this list, not the parent's.
    if (node->Check(static_cast<CKelPath*>(children->At(i))) != 1) continue;
    if (node->Synchronize(list) != 1) break;
  }
  return 1;
}

int CKelCRoot::Synchronize(CKelCSynch* list) {
  ClearErrors();
  if (!list || !mSys) return PostError(1, 1, nullptr), 0;
  const int32_t attr = GetAttr();
  if (!(attr & kKelAttrLinked)) return PostPathError(2, 11, this), 0;
  if (!(attr & kKelAttrSession)) return PostPathError(2, 12, this), 0;
  const int level = NodeLevel();
  // Environments must exist; a catalog or a schema is walked unless the
  // DBMS said it does not exist.
  const int32_t walked = level == 1 ? kKelAttrExists : kKelAttrExists | kKelAttrUnknown;
  if (level > 0 && !(attr & walked)) {
    if (AddProblem(list, CKelCSynchEntry::kMissing, nullptr) != 1) return 0;
    ClearErrors();
    return 1;
  }
  if (AddProblem(list, CKelCSynchEntry::kHeader, nullptr) != 1) return 0;
  const int32_t header = list->Count();
  int result = 1;
  if (level == 0) {
    // The root walks the environments the drawing knows and that have a
    // session; it succeeds once its header was added.
    SynchronizeChildren(list, 1, kKelAttrLinked | kKelAttrSession);
  } else {
    // The first child level that gives a list is walked.
    for (int child = level + 1; child <= 4; ++child) {
      const int walk = SynchronizeChildren(list, child, kKelAttrLinked);
      if (walk == 1) break;
      if (walk == 0 || ErrorCount() > 0) {
        result = 0;
        break;
      }
    }
  }
  if (list->Count() == header) list->RemoveAt(header - 1);
  if (result == 1) ClearErrors();
  return result;
}

int CKelCTable::Synchronize(CKelCSynch* list) {
  ClearErrors();
  if (!list || !mSys) return PostError(1, 1, nullptr), 0;
  if (!(GetAttr() & kKelAttrLinked)) return PostPathError(2, 11, this), 0;
  std::unique_ptr<CKelList> lpns;
  if (!Get(5)) {
    lpns.reset(mSys->ListLPNs(this));
    if (!lpns || lpns->Count() == 0) return PostPathError(2, 11, this), 0;
  }
  if (!(GetAttr() & kKelAttrSession)) return PostPathError(2, 12, this), 0;
  CKelDbSys* db = GetDbSys();
  if (db && db->DescribeNode(this, nullptr, nullptr) == 0) {
    // What the DBMS said about the table stays with the entry.
    if (AddProblem(list, CKelCSynchEntry::kMissing, nullptr) != 1) return 0;
  } else if (!lpns) {
    if (SynchronizeLPN(this, list) != 1) return 0;
  } else {
    for (int32_t i = 0; i < lpns->Count(); ++i)
      if (SynchronizeLPN(static_cast<CKelPath*>(lpns->At(i)), list) != 1) return 0;
  }
  ClearErrors();
  return 1;
}

int CKelCTable::SynchronizeLPN(const CKelPath* lpnPath, CKelCSynch* list) {
  ClearErrors();
  CKelLinkMgr* mgr = GetLinkMgr();
  auto* path = const_cast<CKelPath*>(lpnPath);
  CKelLPN* lpn = mgr && mgr->IsReady() && path ? mgr->FindLpn(path, kKelLpnMask, nullptr) : nullptr;
  CKelList* keys = lpn && lpn->KeyDsc() && lpn->KeyDsc()->Count() > 0 ? lpn->KeyDsc()->Columns() : nullptr;
  if (!list || !keys) return PostPathError(2, 1, lpnPath), 0;
  CKelDbRow keyRow(mSys);
  if (keyRow.InitColumns(keys) != 1) return 0;
  // A key the table cannot hold any more: one entry, no key rows looked up.
  const int32_t state = KeyColumnState(keys);
  if (state == kKelAttrKeyMissing) return AddProblem(list, CKelCSynchEntry::kKeyMissing, lpnPath);
  if (state == kKelAttrKeyChanged) return AddProblem(list, CKelCSynchEntry::kKeyChanged, lpnPath);
  if (CountLinks(nullptr) <= 0) return 1;
  if (AddProblem(list, CKelCSynchEntry::kHeader, lpnPath) != 1) return 0;
  const int32_t header = list->Count();
  // A header nothing follows goes again, also when the walk fails.
  auto settle = [&](int result) {
    if (list->Count() == header) list->RemoveAt(header - 1);
    return result;
  };
  CKelDbSys* db = GetDbSys();
  CKelDbSession* session = db ? db->FindSession(lpnPath) : nullptr;
  if (!session) return PostPathError(2, 12, this), settle(0);
  KelTempBuffer name(this, TableName());
  std::unique_ptr<CKelDbStm> stm(name.Get() ? session->NewStatement() : nullptr);
  if (!stm) return settle(0);
  // Parameters when the driver takes every key type: one statement bound
  // anew per key row; else the values as literals, the statement built
  // again per key row.
  const bool bind = session->CanBindRow(&keyRow) == 1;
  if (stm->BuildSelect(name.Get(), bind ? &keyRow : nullptr, bind ? keys : nullptr, kPlainSelect, nullptr) != 1)
    return settle(0);
  // Declared after the statement: it goes first.
  CKelDbCsr cursor(mSys);
  for (CKelKeyBuf* row = lpn->FirstRow(nullptr, kKelRowRegistered); row; row = lpn->NextRow(kKelRowRegistered)) {
    if (CKelCSys::KelRowFromKeyValues(&keyRow, row, 0) != 1) continue;
    bool declared = false;
    if (bind) {
      declared = cursor.Declare(stm.get(), 0, 0, 0) == 1;
    } else {
      // The cursor leaves the client statement before it is built again.
      cursor.Init();
      declared = stm->BuildSelect(name.Get(), &keyRow, keys, kPlainSelect, nullptr) == 1 &&
                 cursor.Declare(stm.get(), 0, 0, 1) == 1;
    }
    bool found = false;
    if (declared && cursor.Open() == 1) {
      found = cursor.Fetch(1) == 1;
      if (!found && ErrorCount() > 0) PostPathError(5, 507, lpnPath);
    }
    if (!found && AddKeyRowProblem(list, row, lpnPath) != 1) {
      cursor.Close();
      return settle(0);
    }
    cursor.Close();
  }
  return settle(1);
}

int CKelCTable::AddKeyRowProblem(CKelCSynch* list, CKelKeyBuf* keyRow, const CKelPath* lpnPath) {
  CKelList* columns = keyRow ? keyRow->GetKeyColumns() : nullptr;
  if (!list || !columns) return PostPathError(2, 1, this), 0;
  CKelDbRow row(mSys);
  if (row.InitColumns(columns) != 1 || CKelCSys::KelRowFromKeyValues(&row, keyRow, 0) != 1) return 0;
  // The values as SQL literals (the literal printer doubles quotes).
  std::unique_ptr<CTavUcStr> values(row.ValuesText());
  if (!values) return 0;
  char* literal = nullptr;
  if (!KelInClientFrame(this, nullptr, [&] { literal = KelUcToHostTemp(this, *values); })) return 0;
  KelTempBuffer held(this, literal);
  if (!literal) return 0;
  std::string text = Message(8, 2);
  text += literal;
  text += ")";
  std::unique_ptr<CKelCSynchEntry> entry = NewEntry(mSys, CKelCSynchEntry::kNoRow, text, lpnPath);
  if (!entry || entry->SetKeyValues(keyRow) != 1) return 0;
  return Settle(mSys, list, std::move(entry));
}
