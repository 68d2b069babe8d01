// KEL core: table nodes. A table node reads its table's columns when a
// session is open, compares the key columns of its LPN with them, and turns
// table-level requests (rows, queries, table definition, LPNs, the links of
// rows) into statements and cursors of the database layer.
#include <memory>
#include <vector>

#include "kel/core/buffer.h"
#include "kel/core/coldsc.h"
#include "kel/core/dbcsr.h"
#include "kel/core/dbrow.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbstm.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/resbuf.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/keys.h"
#include "kel/links/link.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "tav/values/coldsc.h"
#include "tav/foundation/try.h"

namespace {

// The links of a key row added to `set` (through a copy of the row's set,
// as CKelLinkSet::CreateForRow makes it).
bool UniteRowLinks(CKelCSys* sys, CKelLinkSet* set, CKelKeyBuf* key) {
  CKelLinkSet links(sys);
  const bool united = links.CreateForRow(key) == 1 && set->Unite(&links, 1) == 1;
  links.Free();
  return united;
}

// Types that never make a usable key column.
bool Unkeyable(int32_t type) { return type == 14 || type == 15 || type == -1 || type == 0 || type == -2; }
}  // namespace

CKelCTable::~CKelCTable() { delete mColumns; }

int CKelCTable::Init() {
  delete mColumns;
  mColumns = nullptr;
  CKelPath::Init();
  return 1;
}

CKelObject* CKelCTable::Clone() {
  return KelCloneInto(this, new CKelCTable(mSys), [&](CKelCTable* c) { return c->CopyFrom(this); });
}

int CKelCTable::CopyFrom(CKelObject* other) {
  if (other == this) return 1;
  if (!other || !other->IsKindOf(kKelCTable)) return 0;
  auto* o = static_cast<CKelCTable*>(other);
  if (CopyPath(other) != 1) return 0;
  if (!o->mColumns) return 1;
  mColumns = static_cast<CKelList*>(o->mColumns->Clone());
  return mColumns ? 1 : 0;
}

void CKelCTable::Dump() {
  KelPrint("\nCKelCTable::");
  CKelPath::Dump();
}

CKelLPN* CKelCTable::Lpn() const {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr || !mgr->IsReady() || !Get(5)) return nullptr;
  return mgr->FindLpn(const_cast<CKelCTable*>(this), kKelLpnMask, nullptr);
}

CKelDbSession* CKelCTable::NeedSession() {
  CKelDbSession* s = (GetAttr() & kKelAttrSession) ? Session() : nullptr;
  if (!s) PostPathError(2, 12, this);
  return s;
}

char* CKelCTable::TableName() const {
  auto* self = const_cast<CKelCTable*>(this);
  // The identifier printer may delimit names: the buffer is sized by the
  // answer, not by the path's length.
  int needed = 0;
  MakeTableName(nullptr, 0, &needed);
  char* name = mSys ? mSys->GetTempBuffer(static_cast<size_t>(needed > 0 ? needed : 1)) : nullptr;
  if (!name) return self->PostError(2, 2, nullptr), nullptr;
  if (MakeTableName(name, needed + 1, nullptr) != 1) mSys->ReleaseTempBuffer(&name);
  return name;
}

template <class Build>
CKelDbStm* CKelCTable::Statement(CKelDbSession* session, Build build) {
  char* name = TableName();
  if (!name) return nullptr;
  std::unique_ptr<CKelDbStm> stm(session ? session->NewStatement() : nullptr);
  const bool ok = stm && build(stm.get(), name) == 1;
  mSys->ReleaseTempBuffer(&name);
  return ok ? stm.release() : nullptr;
}

int CKelCTable::Check(const CKelPath* path) {
  std::unique_ptr<CKelPath> aside;
  if (path == this) {
    aside.reset(static_cast<CKelPath*>(CKelPath::Clone()));
    if (!aside) return 0;
    path = aside.get();
  }
  if (!path || !path->Get(4)) return PostPathError(2, 17, path), 0;
  if (!mSys || mSys->CheckPath(path) == 0) return 0;
  Init();
  if (CKelPath::CopyFrom(const_cast<CKelPath*>(path)) != 1) return Init(), 0;
  SetAttr(ComputeAttr());
  if (Get(5)) {
    CKelLinkMgr* mgr = GetLinkMgr();
    if (!mgr || !mgr->IsReady() || mgr->GetDoStatus(this, nullptr) != 2) {
      PostPathError(2, 30, this);
      return Init(), 0;
    }
  }
  CKelDbSession* session = (GetAttr() & kKelAttrSession) ? Session() : nullptr;
  if (!session) {
    SetAttr((GetAttr() & ~kKelAttrExists) | kKelAttrUnknown);
    return 1;
  }
  char* name = TableName();
  if (!name) return Init(), 0;
  std::unique_ptr<CKelDbStm> stm(session->NewStatement());
  const bool readable = stm && stm->BuildSelect(name, nullptr, nullptr, 2, nullptr) == 1;
  mSys->ReleaseTempBuffer(&name);
  if (!readable) {
    // The table does not exist or cannot be read: nothing more is known.
    SetAttr(GetAttr() & ~kKelAttrExists);
    return 1;
  }
  SetAttr((GetAttr() & ~kKelAttrUnknown) | kKelAttrExists);
  mColumns = new CKelList(mSys, 10);
  if (!mColumns) return PostError(2, 2, nullptr), Init(), 0;
  for (int32_t i = 0; i < stm->ColumnCount(); ++i) {
    CKelColDsc* column = stm->ColumnDesc(i);  // a new descriptor: ours
    if (!column || !mColumns->Append(column)) {
      delete column;
      break;
    }
  }
  if (GetAttr() & kKelAttrLinked) {
    if (CKelList* keys = LPNKeyColumns()) SetAttr(GetAttr() | KeyColumnState(keys));
  }
  return 1;
}

CKelColDsc* CKelCTable::ColumnAt(int32_t i) const {
  return mColumns && i >= 0 && i < mColumns->Count() ? static_cast<CKelColDsc*>(mColumns->At(i)) : nullptr;
}

int32_t CKelCTable::FindColumn(const char* name) const {
  for (int32_t i = 0; mColumns && i < mColumns->Count(); ++i)
    if (ColumnAt(i)->CompareName(name, 1) == 0) return i;
  return -1;
}

int32_t CKelCTable::KeyColumnState(CKelList* keys) const {
  const bool session = (GetAttr() & kKelAttrSession) != 0;
  for (int32_t k = 0; keys && k < keys->Count(); ++k) {
    auto* key = static_cast<CKelColDsc*>(keys->At(k));
    if (!key) continue;
    const int32_t at = key->GetName() ? FindColumn(key->GetName()) : -1;
    if (session && at < 0) return kKelAttrKeyMissing;
    if (Unkeyable(key->GetType())) return kKelAttrKeyChanged;
    if (CKelColDsc* column = ColumnAt(at)) {
      if (column->GetType() != key->GetType() || column->GetDType() != key->GetDType() ||
          column->GetPrec() != key->GetPrec() || column->GetScale() != key->GetScale() || Unkeyable(column->GetType()))
        return kKelAttrKeyChanged;
    }
  }
  return 0;
}

CKelList* CKelCTable::LPNKeyColumns() const {
  if (!(GetAttr() & kKelAttrLinked)) return nullptr;
  CKelLPN* lpn = Lpn();
  return lpn && lpn->KeyDsc() ? lpn->KeyDsc()->Columns() : nullptr;
}

int CKelCTable::IsKeyColumn(int32_t i) {
  CKelColDsc* column = ColumnAt(i);
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!(GetAttr() & kKelAttrLinked) || !column || !mgr) return 0;
  std::unique_ptr<CKelPath> pattern(MakePattern());
  std::unique_ptr<CKelList> paths(pattern ? mgr->ListDoPaths(pattern.get(), 5) : nullptr);
  for (int32_t p = 0; paths && p < paths->Count(); ++p) {
    CKelLPN* lpn = mgr->FindLpn(static_cast<CKelPath*>(paths->At(p)), kKelLpnMask, nullptr);
    CKelKeyDsc* keys = lpn ? lpn->KeyDsc() : nullptr;
    for (int32_t k = 0; keys && k < keys->Count(); ++k)
      if (keys->Column(k) && column->CompareName(keys->Column(k)->GetName(), 1) == 0) return 1;
  }
  return 0;
}

// ---- rows ------------------------------------------------------------------

CKelDbRow* CKelCTable::MakeRow() {
  CKelDbSession* session = (GetAttr() & kKelAttrSession) ? Session() : nullptr;
  if (!session) return nullptr;
  std::unique_ptr<CKelDbStm> stm(Statement(session, [](CKelDbStm* s, const char* name) {
    return s->BuildSelect(name, nullptr, nullptr, 2, nullptr);
  }));
  return stm ? stm->MakeResultRow() : nullptr;
}

CKelDbRow* CKelCTable::ProjectRow(CKelDbRow* source, CKelList* columns) {
  if (!source || !columns) return nullptr;
  std::unique_ptr<CKelDbRow> row(new CKelDbRow(mSys));
  if (!row) return PostError(2, 2, nullptr), nullptr;
  if (row->InitColumns(columns) != 1) return nullptr;
  for (int32_t k = 0; k < columns->Count(); ++k) {
    auto* want = static_cast<CKelColDsc*>(columns->At(k));
    int32_t from = -1;
    for (int32_t i = 0; from < 0 && i < source->ColumnCount(); ++i) {
      char* name = source->NameBuffer(i);
      if (name && want->CompareName(name, 1) == 0) from = i;
      mSys->ReleaseTempBuffer(&name);
    }
    if (from < 0) return nullptr;
    const bool copied = TavTry(
        [&] {
          row->Columns()->At(k) = source->Columns()->At(from);
          return 1;
        },
        [&](TavConditionCode code) {
          mSys->TakeRaised(code);
          return 0;
        });
    if (!copied) return nullptr;
  }
  return row.release();
}

int CKelCTable::InsertRow(CKelDbRow* row) {
  CKelDbSession* session = NeedSession();
  if (!session) return 0;
  std::unique_ptr<CKelDbStm> stm(Statement(session, [&](CKelDbStm* s, const char* name) {
    return s->BuildInsert(name, row);
  }));
  if (!stm) return 0;
  // Without parameters the builder has run it with the values as literals.
  return session->CanBindRow(row) == 1 ? stm->Execute() : 1;
}

CKelDbCsr* CKelCTable::OpenQuery(const char* where, int scroll, int mode, CKelList* columns) {
  CKelDbSession* session = NeedSession();
  if (!session) return nullptr;
  CKelDbStm* stm = Statement(session, [&](CKelDbStm* s, const char* name) {
    return s->BuildSelectWhere(name, where && *where ? where : nullptr, columns, mode, mode == 1 ? mColumns : nullptr);
  });
  if (!stm) return nullptr;
  std::unique_ptr<CKelDbCsr> cursor(new CKelDbCsr(mSys));
  if (!cursor) {
    delete stm;
    return PostError(2, 2, nullptr), nullptr;
  }
  // A successful declaration owns the statement; after a failed one it is
  // still ours.
  if (cursor->Declare(stm, scroll, 1, 1) != 1) {
    delete stm;
    return nullptr;
  }
  if (cursor->Open() != 1) return nullptr;
  return cursor.release();
}

int CKelCTable::RunDefinition(bool create, CKelList* columns) {
  CKelDbSession* session = NeedSession();
  if (!session) return 0;
  std::unique_ptr<CKelDbStm> stm(Statement(session, [&](CKelDbStm* s, const char* name) {
    return create ? s->BuildCreateTable(name, columns) : s->BuildDropTable(name);
  }));
  if (!stm || stm->Execute() != 1) return 0;
  SetAttr(create ? GetAttr() | kKelAttrExists : GetAttr() & ~kKelAttrExists);
  return 1;
}

int CKelCTable::CreateTable(CKelList* columns) { return RunDefinition(true, columns); }
int CKelCTable::DropTable() { return RunDefinition(false, nullptr); }

// ---- LPNs and key descriptors ----------------------------------------------

int CKelCTable::CreateLPN(const char* name, CKelList* keys) {
  ClearErrors();
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelPath work(mSys);
  if (!mgr || work.CopyFrom(this) != 1 || work.Set(5, name, 1) != 1) return 0;
  if (KeyColumnState(keys) == kKelAttrKeyChanged) return PostPathError(2, 20, &work), 0;
  work.SetAttr(kKelAttrLinked);
  // Code 18 of the node's errors, with the text that says what it means
  // here (its standard text speaks of a catalog).
  if (mgr->GetDoStatus(&work, nullptr) != 0) {
    if (BeginError(2, 18, Message(1, 60)) == 1) {
      SetErrorPath(&work);
      CommitError();
    }
    return 0;
  }
  if (!mgr->CreateLpn(&work, keys, nullptr)) return 0;
  Set(5, work.Get(5), 0);
  SetAttr(GetAttr() | kKelAttrLinked);
  CKelCRoot* current = mSys->mCurrentDO;
  if (current && current != this && !(current->GetAttr() & kKelAttrLinked)) {
    std::unique_ptr<CKelPath> pattern(current->MakePattern());
    if (pattern && pattern->Set(5, "*", 0) == 1 && pattern->Compare(this) == 0)
      current->SetAttr(current->GetAttr() | kKelAttrLinked);
  }
  return 1;
}

int CKelCTable::CreateOwnLPN(const char* name, CKelList* keys) {
  CKelPath named(mSys);
  if (named.CopyFrom(this) != 1 || named.Set(5, name, 1) != 1 || named.LpnNameFits() != 1) return 0;
  if (CreateLPN(name, keys) != 1) return 0;
  CKelLinkMgr* mgr = GetLinkMgr();
  CKelLPN* lpn = mgr ? mgr->FindLpn(this, kKelLpnMask, nullptr) : nullptr;
  if (lpn && !lpn->HasBlocks()) {
    lpn->SetAttr(lpn->GetAttr() | kKelLpnLocal | kKelLpnOneBlock);
    lpn->AddBlock(0);
  }
  return 1;
}

CKelList* CKelCTable::FullKeyDescriptors(CKelList* keys) const {
  auto* self = const_cast<CKelCTable*>(this);
  std::unique_ptr<CKelList> out(new CKelList(mSys, 10));
  if (!out) return self->PostError(2, 2, nullptr), nullptr;
  for (int32_t k = 0; keys && k < keys->Count(); ++k) {
    auto* key = static_cast<CKelColDsc*>(keys->At(k));
    CKelColDsc* column = key ? ColumnAt(FindColumn(key->GetName())) : nullptr;
    if (!column) continue;
    CKelObject* copy = column->Clone();
    if (!copy || !out->Append(copy)) {
      delete copy;
      return nullptr;
    }
  }
  return out->Count() > 0 ? out.release() : nullptr;
}

CKelList* CKelCTable::RebuildKeyDescriptors() {
  CKelList* old = LPNKeyColumns();
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!old || !mgr) return nullptr;
  std::unique_ptr<CKelList> fresh(FullKeyDescriptors(old));
  if (!fresh || mgr->CheckKeyColumns(this, fresh.get()) != 1) return nullptr;
  CKelDbRow row(mSys);
  if (row.InitColumns(fresh.get()) != 1) return nullptr;
  for (int32_t k = 0; k < row.ColumnCount(); ++k) {
    if (k >= old->Count() || row.IsComparableTo(k, static_cast<CKelColDsc*>(old->At(k))) != 1) return nullptr;
  }
  return fresh.release();
}

int CKelCTable::ReportLPNState() {
  CKelLPN* lpn = Lpn();
  if (!lpn) return 1;
  int message = 0;
  if (GetAttr() & kKelAttrKeyMissing) {
    message = 71;
  } else {
    for (int32_t k = 0; lpn->KeyDsc() && k < lpn->KeyDsc()->Count(); ++k)
      if (lpn->KeyDsc()->Column(k) && lpn->KeyDsc()->Column(k)->IsNameOnly()) message = 70;
    if (!message && (GetAttr() & kKelAttrKeyChanged)) message = 72;
  }
  if (message && BeginNotice(Message(1, message)) == 1) {
    SetErrorPath(this);
    CommitError();
  }
  return 1;
}

// ---- links of rows ---------------------------------------------------------

CKelKeyBuf* CKelCTable::FindKeyRow(CKelDbRow* row, CKelLPN* lpn) {
  std::unique_ptr<CKelKeyBuf> key(new CKelKeyBuf(mSys));
  if (!row || !lpn || !key || key->Bind(lpn, nullptr) != 1) return PostPathError(1, 1, this), nullptr;
  return FindKeyRow(row, lpn, key.get());
}

CKelKeyBuf* CKelCTable::FindKeyRow(CKelDbRow* row, CKelLPN* lpn, CKelKeyBuf* key) {
  bool datetime = false;
  for (int32_t i = 0; i < row->ColumnCount(); ++i) datetime = datetime || row->IsDatetime(i) == 1;
  if (datetime) {
    // Datetime texts are compared as values, not as the bytes stored.
    for (CKelKeyBuf* r = lpn->FirstRow(nullptr, 1); r; r = lpn->NextRow(1)) {
      const int same = CKelCSys::CompareKeyValuesWithRow(row, r);
      if (same == 0) return r;
      if (same == -2) return nullptr;
    }
    return nullptr;
  }
  if (CKelCSys::KeyValuesFromRow(row, key) != 1) return nullptr;
  // The registered row equal to the buffer (FirstRow would answer the
  // buffer itself, which is no row of the LPN).
  return lpn->FindRowInRun(key, kKelRowRegistered, nullptr);
}

// One LPN of the table's paths, for every row of a query: its key columns
// and their state, the column of the query's rows each key column is taken
// from, a row of the key columns and a key buffer bound to the LPN.
struct CKelCTable::RowLinks {
  struct Lpn {
    CKelLPN* lpn = nullptr;
    CKelList* keys = nullptr;
    int32_t state = 0;
    CKelDbRow* source = nullptr;
    std::vector<int32_t> from;
    // Some key column of the query's rows holds a datetime: those rows
    // take the projected row's comparison.
    bool datetime = false;
    std::unique_ptr<CKelDbRow> projected;
    std::unique_ptr<CKelKeyBuf> key;
    CKelRowRun run;
    // The row FindKeyRow answered for the query's current row.
    CKelKeyBuf* found = nullptr;
  };
  // 0 not looked at yet, 1 the LPNs below, -1 a path that the row's own
  // walk refuses (every row then takes that walk).
  int made = 0;
  std::vector<Lpn> lpns;
};

CKelLinkSet* CKelCTable::LinkSetOfRow(CKelDbRow* row) { return LinkSetOfRow(row, nullptr); }

CKelLinkSet* CKelCTable::LinkSetOfRow(CKelDbRow* row, RowLinks* same) {
  ClearErrors();
  CKelLinkMgr* mgr = GetLinkMgr();
  // The paths of the LPNs under this node (null for none).
  auto listPaths = [&]() -> CKelList* {
    std::unique_ptr<CKelPath> pattern(MakePattern());
    return mgr && pattern && (GetAttr() & kKelAttrLinked) ? mgr->ListDoPaths(pattern.get(), 5) : nullptr;
  };
  if (same && same->made == 0) {
    // The paths, their LPNs and key states do not change while a query's
    // rows are read; the first row's walk finds them for all.
    same->made = -1;
    std::unique_ptr<CKelList> paths(listPaths());
    bool usable = paths && paths->Count() > 0;
    for (int32_t p = 0; usable && p < paths->Count(); ++p) {
      RowLinks::Lpn entry;
      entry.lpn = mgr->FindLpn(static_cast<CKelPath*>(paths->At(p)), kKelLpnMask, nullptr);
      entry.keys = entry.lpn && entry.lpn->KeyDsc() ? entry.lpn->KeyDsc()->Columns() : nullptr;
      entry.state = entry.lpn && entry.lpn->KeyDsc() ? KeyColumnState(entry.keys) : kKelAttrKeyMissing;
      usable = entry.state != kKelAttrKeyMissing;
      same->lpns.push_back(std::move(entry));
    }
    if (usable) same->made = 1;
    ClearErrors();
  }
  // The row's walk over the paths, unless the query's first row found
  // them for all.
  const bool walk = !same || same->made != 1;
  std::unique_ptr<CKelList> paths;
  if (walk) {
    paths.reset(listPaths());
    if (!paths || paths->Count() == 0) return PostPathError(2, 11, this), nullptr;
  }
  auto* set = new CKelLinkSet(mSys);
  if (!set || set->Attach(mgr->NewIdSet(CKelIdSet::Make(0, -1))) != 1) {
    delete set;
    return PostError(2, 2, nullptr), nullptr;
  }
  for (int32_t p = 0; walk && p < paths->Count(); ++p) {
    CKelLPN* lpn = mgr->FindLpn(static_cast<CKelPath*>(paths->At(p)), kKelLpnMask, nullptr);
    if (!lpn || !lpn->KeyDsc()) return PostPathError(2, 1, this), KelFreeLinkSet(set), nullptr;
    CKelList* keys = lpn->KeyDsc()->Columns();
    const int32_t state = KeyColumnState(keys);
    if (state == kKelAttrKeyMissing) return PostPathError(2, 19, this), KelFreeLinkSet(set), nullptr;
    if (state == kKelAttrKeyChanged) PostPathError(2, 20, this, true);
    std::unique_ptr<CKelDbRow> projected(ProjectRow(row, keys));
    if (!projected) return KelFreeLinkSet(set), nullptr;
    CKelKeyBuf* key = FindKeyRow(projected.get(), lpn);
    if (key && !UniteRowLinks(mSys, set, key)) return KelFreeLinkSet(set), nullptr;
  }
  if (walk) return set;
  if (AddRowLinks(row, same, set) != 1) return KelFreeLinkSet(set), nullptr;
  return set;
}

int CKelCTable::AddRowLinks(CKelDbRow* row, RowLinks* same, CKelLinkSet* into) {
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!row || !mgr) return 0;
  // The key row of each LPN first: a row whose links one LPN cannot give
  // adds none of them.
  for (RowLinks::Lpn& entry : same->lpns) {
    entry.found = nullptr;
    if (entry.state == kKelAttrKeyChanged) PostPathError(2, 20, this, true);
    if (entry.source != row || static_cast<int32_t>(entry.from.size()) != entry.keys->Count()) {
      // The query's rows share their columns' names.
      entry.from.clear();
      entry.source = nullptr;
      for (int32_t k = 0; k < entry.keys->Count(); ++k) {
        auto* want = static_cast<CKelColDsc*>(entry.keys->At(k));
        int32_t from = -1;
        for (int32_t i = 0; from < 0 && i < row->ColumnCount(); ++i) {
          char* name = row->NameBuffer(i);
          if (name && want->CompareName(name, 1) == 0) from = i;
          mSys->ReleaseTempBuffer(&name);
        }
        if (from < 0) return 0;
        entry.from.push_back(from);
      }
      entry.source = row;
    }
    if (!entry.key) {
      std::unique_ptr<CKelKeyBuf> key(new CKelKeyBuf(mSys));
      if (!key || key->Bind(entry.lpn, nullptr) != 1) return PostPathError(1, 1, this), 0;
      entry.key = std::move(key);
    }
    entry.datetime = false;
    for (int32_t from : entry.from) entry.datetime = entry.datetime || row->IsDatetime(from) == 1;
    CKelKeyBuf* key = nullptr;
    if (entry.datetime) {
      // ProjectRow, into the row of the key columns made once: each of its
      // columns is given whole.
      if (!entry.projected) {
        std::unique_ptr<CKelDbRow> fresh(new CKelDbRow(mSys));
        if (!fresh) return PostError(2, 2, nullptr), 0;
        if (fresh->InitColumns(entry.keys) != 1) return 0;
        entry.projected = std::move(fresh);
      }
      CKelDbRow* projected = entry.projected.get();
      for (int32_t k = 0; k < entry.keys->Count(); ++k) {
        const bool copied = TavTry(
            [&] {
              projected->Columns()->At(k) = row->Columns()->At(entry.from[static_cast<size_t>(k)]);
              return 1;
            },
            [&](TavConditionCode code) {
              mSys->TakeRaised(code);
              return 0;
            });
        if (!copied) return 0;
      }
      key = FindKeyRow(projected, entry.lpn, entry.key.get());
    } else if (CKelCSys::KeyValuesFromColumns(row, entry.from.data(), static_cast<int32_t>(entry.from.size()),
                                              entry.key.get()) == 1) {
      // The key values read straight from the query's row, as the
      // projected row would hand them on.
      key = entry.lpn->FindRowInRun(entry.key.get(), kKelRowRegistered, &entry.run);
    }
    // What CKelLinkSet::CreateForRow takes.
    if (key && !key->IsValid()) return 0;
    entry.found = key;
  }
  // Then their links, in the order a copy of each row's set holds them.
  for (RowLinks::Lpn& entry : same->lpns) {
    if (!entry.found) continue;
    CKelIdSetIter it;
    it.Start(mgr->GetIdSet(entry.found->Entry()));
    for (int32_t id = it.Next(); id != -1; id = it.Next())
      if (mgr->AddToSet(into->SetId(), id, 1) != 1) return 0;
  }
  return 1;
}

CKelLinkSet* CKelCTable::LinkSetOfQuery(const char* where) {
  ClearErrors();
  if (!(GetAttr() & kKelAttrLinked)) return PostPathError(2, 11, this), nullptr;
  if (!where) return LinkSet(nullptr, 0);
  CKelLinkMgr* mgr = GetLinkMgr();
  auto* set = new CKelLinkSet(mSys);
  if (!mgr || !set || set->Attach(mgr->NewIdSet(CKelIdSet::Make(0, -1))) != 1) {
    delete set;
    return PostError(2, 2, nullptr), nullptr;
  }
  std::unique_ptr<CKelDbCsr> cursor(OpenQuery(where, 0, 0, LPNKeyColumns()));
  if (!cursor) return KelFreeLinkSet(set), nullptr;
  RowLinks same;
  while (cursor->Fetch(1) == 1 && cursor->CurrentRow()) {
    if (same.made == 1) {
      // The LPNs are known: the row's links go straight into the set.
      ClearErrors();
      if (AddRowLinks(cursor->CurrentRow(), &same, set) != 1 && ErrorCount() > 0)
        return cursor->Close(), KelFreeLinkSet(set), nullptr;
      continue;
    }
    CKelLinkSet* links = LinkSetOfRow(cursor->CurrentRow(), &same);
    if (!links) {
      if (ErrorCount() > 0) return cursor->Close(), KelFreeLinkSet(set), nullptr;
      continue;
    }
    const bool united = links->Count() == 0 || set->Unite(links, 1) == 1;
    KelFreeLinkSet(links);
    if (!united) return cursor->Close(), KelFreeLinkSet(set), nullptr;
  }
  if (ErrorCount() > 0) PostPathError(5, 507, this);
  cursor->Close();
  return set;
}

int32_t CKelCTable::CountLinks(CKelDbRow* row) {
  CKelLinkSet* set = row ? LinkSetOfRow(row) : LinkSetOfQuery(nullptr);
  const int32_t n = set ? set->Count() : 0;
  KelFreeLinkSet(set);
  return n;
}

// ---- displayed values --------------------------------------------------------

int CKelCTable::RefreshLinkValues(CKelLinkSet* links) {
  if (!(GetAttr() & kKelAttrSession)) return 1;
  CKelLPN* lpn = Lpn();
  CKelKeyDsc* keys = lpn ? lpn->KeyDsc() : nullptr;
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!keys || !keys->Columns() || !links || !mgr) return PostPathError(2, 1, this), 0;
  if (links->SetId() == -1) return 1;
  CKelLinkSet work(mSys);
  if (work.Attach(mgr->DuplicateIdSet(links->SetId())) != 1) return PostError(2, 2, nullptr), 0;
  struct Release {
    CKelLinkSet& set;
    ~Release() { set.Free(); }
  } release{work};
  if (work.FilterByPath(lpn) <= 0) return 1;
  // Each link is handled by one LPN only, also when the caller walks many.
  if (links->Subtract(&work) != 1) return 0;
  const bool readable = (GetAttr() & kKelAttrExists) != 0;
  for (int32_t at = 0; at < work.Count(); ++at) {
    CKelLink link(mSys);
    if (link.Load(work.Get(at)) != 1) return 0;
    std::unique_ptr<CKelList> shown(link.AttributeNames() ? link.AttributeNames()->ToColumnList() : nullptr);
    if (!shown) return PostPathError(1, 1, this), 0;
    CKelResBuf values(mSys);
    values.Init();
    std::unique_ptr<CKelDbRow> row;
    if (readable) {
      CKelDbRow keyRow(mSys);
      if (keyRow.InitColumns(keys->Columns()) == 1 && CKelCSys::KelRowFromKeyValues(&keyRow, link.Row(), 0) == 1)
        row.reset(mSys->ReadRow(this, shown.get(), &keyRow));
    }
    if (!row) {
      // No row to show, or a table that cannot be read.
      ClearErrors();
      for (int32_t k = 0; k < shown->Count(); ++k)
        if (values.AppendNew(kQdRtString) != 1 || values.SetString("***") != 1) return 0;
    } else if (row->ToTextResBuf(&values, 1) != 1) {
      return 0;
    }
    values.Rewind();
    CKelStrList texts(mSys);
    if (texts.ReadResBuf(&values, 0) == 0) return PostPathError(2, 1, this), 0;
    if (link.Update(&texts) != 1) return 0;
  }
  return 1;
}
