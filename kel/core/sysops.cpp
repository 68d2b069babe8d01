// KEL core: the system object's operations: the operation bracket, the
// current DO, path checks, listing the tree one level down, the LPN
// operations, reading a row by key, moving key values between links and
// rows, and the drawing handlers.
#include <cstring>
#include <memory>

#include "kel/core/coldsc.h"
#include "kel/core/dbcsr.h"
#include "kel/core/dbrow.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbstm.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/linkmgr.h"
#include "kel/links/lpn.h"
#include "kel/links/record.h"
#include "kel/ui/ui.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tav/values/value.h"

namespace {
// A copy of `path` with "*" from component `from` to the table, and for a
// missing LPN (or always with `lpnToo`); null when out of memory.
CKelPath* PatternOf(CKelCSys* sys, const CKelPath* path, int from, bool lpnToo) {
  auto* p = new CKelPath(sys);
  bool ok = p && (!path || p->CopyFrom(const_cast<CKelPath*>(path)) == 1);
  // Components run 1 environment, 2 catalog, 3 schema, 4 table, 5 LPN. With `from` 3, components 3
  // and 4 become "*" and 1 and 2 stay as given; with `from` 5 the loop does nothing and only the
  // LPN can change.
  for (int n = from; ok && n <= 4; ++n) ok = p->Set(n, "*", 0) == 1;
  if (ok && (lpnToo || !p->Get(5))) ok = p->Set(5, "*", 0) == 1;
  if (ok) return p;
  // A failed copy or Set ends here as well and is posted as 2/2 like a failed allocation, so
  // callers only test for null.
  delete p;
  sys->PostError(2, 2, nullptr);
  return nullptr;
}

CKelPath* PathAt(CKelList* list, int32_t i) { return static_cast<CKelPath*>(list->At(i)); }

// 0 when column i of the row holds the packed number, -1 another, -2 none.
template <class T>
int SameNumber(CKelDbRow* row, int32_t i, const char* packed, int (CKelDbRow::*get)(int32_t, T*)) {
  T a{}, b{};
  // The key value is a run of bytes with no promised alignment for T, so it is copied out and not
  // read through a cast pointer.
  std::memcpy(&a, packed, sizeof a);
  if (row->IsNumeric(i) != 1 || (row->*get)(i, &b) != 1) return -2;
  // Doubles are compared exactly, without a tolerance.
  return a == b ? 0 : -1;
}

// The path cut to `level`: components below it (and the LPN) removed.
void CutTo(CKelPath* path, int level) {
  if (level < 5) path->Set(level + 1, nullptr, 0);
}
}  // namespace

// ---- the operation bracket --------------------------------------------------

int CKelCSys::BeginOperation() {
  // This test comes before ClearErrors, so a nested begin adds 2/1 and keeps the records of the
  // operation already open.
  if (mInOperation) return PostError(2, 1, nullptr), 0;
  ClearErrors();
  if (mLinkMgr && mLinkMgr->BeginOperation() != 1) return 0;
  if (mDbSys && mDbSys->BeginOperation() != 1) {
    // The link manager was begun first, so it is rolled back when the sessions refuse; otherwise
    // it would stay in an operation that mInOperation does not show.
    if (mLinkMgr) mLinkMgr->Rollback();
    return 0;
  }
  mInOperation = 1;
  if (mCurrentDO) {
    if (mLinkMgr && mLinkMgr->IsReady()) {
      // An LPN the link manager no longer finds is taken off the current DO first, because the
      // pattern below is built from what is left.
      if (mCurrentDO->Get(5) && !mLinkMgr->FindLpn(mCurrentDO, 0x1d, nullptr)) mCurrentDO->Set(5, nullptr, 0);
      std::unique_ptr<CKelPath> pattern(mCurrentDO->MakePattern());
      if (pattern) {
        // The linked bit is worked out afresh: it is masked off here and set again only for status
        // 2.
        const int32_t attr = mCurrentDO->GetAttr() & ~kKelAttrLinked;
        mCurrentDO->SetAttr(mLinkMgr->GetDoStatus(pattern.get(), nullptr) == 2 ? attr | kKelAttrLinked : attr);
      }
    }
    // The working path remembers where the operation started; AbortOperation compares it with the
    // current DO to find the way back.
    if (!mWorkPath || mWorkPath->CopyFrom(mCurrentDO) != 1) return 0;
  }
  return 1;
}

void CKelCSys::SettleRecords(CTavCondList* own, int result) {
  // Takes over `own` from the caller: the list is either handed to ReplaceList or deleted, so it
  // must not be used after this call.
  if (result == 1 && RecordCount() == 0) ReplaceList(own);
  else delete own;
}

int CKelCSys::CommitOperation() {
  if (!mInOperation) return 0;
  // The operation's records are set aside so that the count in SettleRecords sees only what the
  // commit itself posts.
  CTavCondList* own = DetachList();
  int result = 1;
  // A failing step only lowers the result; the steps after it still run, so the operation is
  // closed in every case.
  if (mDbSys && mDbSys->CommitAll() != 1) result = 0;
  if (mLinkMgr && mLinkMgr->Flush() != 1) result = 0;
  if (mWorkPath) mWorkPath->Init();
  CKelDbSession* session = mCurrentDO && mDbSys ? mDbSys->FindSession(mCurrentDO) : nullptr;
  // The session is moved to the current DO's catalog and schema after the commit. A failure here
  // answers 0 although CommitAll has already run.
  if (session && session->IsConnected() && session->SetCatalogSchema(mCurrentDO, 1) != 1) result = 0;
  mInOperation = 0;
  SettleRecords(own, result);
  return result;
}

int CKelCSys::AbortOperation() {
  if (!mInOperation) return 0;
  CTavCondList* own = DetachList();
  int result = 1;
  if (mLinkMgr && mLinkMgr->Rollback() != 1) result = 0;
  if (mDbSys && mDbSys->RollbackAll() != 1) result = 0;
  // The current DO is put back only when the operation moved it. If the operation began at the
  // root and then chose a table, the saved path has level 0, so null is passed and a new root node
  // is made.
  if (mCurrentDO && mWorkPath && mWorkPath->Compare(mCurrentDO) != 0) {
    std::unique_ptr<CKelPath> start(static_cast<CKelPath*>(mWorkPath->Clone()));
    if (!start || SetCurrentDO(start->Level() ? start.get() : nullptr) != 1) result = 0;
  }
  // The start point is needed until here, so it is cleared only after the current DO has been
  // restored.
  if (mWorkPath) mWorkPath->Init();
  mInOperation = 0;
  SettleRecords(own, result);
  return result;
}

// ---- the current DO ------------------------------------------------------

void CKelCSys::Reset() {
  delete mCurrentDO;
  // SetCurrentDO reads mCurrentDO and deletes it when it installs the new node, so a pointer left
  // standing here would be deleted twice.
  mCurrentDO = nullptr;
  if (mWorkPath) mWorkPath->Init();
  SetCurrentDO(nullptr);
  // This also wipes the record of a root node that could not be made; a caller that cares tests
  // mCurrentDO, as Init does.
  ClearErrors();
}

CKelCRoot* CKelCSys::NewNode(int level) {
  CKelCRoot* node = nullptr;
  switch (level) {
    case 1: node = new CKelCEnv(this); break;
    case 2: node = new CKelCCat(this); break;
    case 3: node = new CKelCSchema(this); break;
    case 4: node = new CKelCTable(this); break;
    // Level 0, or any value outside 1 to 4, gives a root node.
    default: node = new CKelCRoot(this); break;
  }
  if (!node) PostError(2, 2, nullptr);
  return node;
}

int CKelCSys::SetCurrentDO(const CKelPath* path) {
  // Only a definite 0 refuses the path. An answer of -1, a component missing with no session to
  // ask, is let through.
  if (path && CheckPath(path) == 0) return 0;
  const int level = path ? path->Level() : 0;
  CKelCRoot* node = mCurrentDO;
  // When the caller passes the current DO itself, the node is refreshed in place, since replacing
  // it would delete the very path being read. A null path always makes a new root node.
  const bool fresh = !(path == mCurrentDO && mCurrentDO && mCurrentDO->Level() == level);
  if (fresh) {
    node = NewNode(level);
    if (!node) return 0;
    node->Init();
  }
  // Check is the only call here that gives the node its path. When it refuses, a new node is
  // deleted and the old current DO stays in place.
  if (path && node->Check(path) != 1) {
    if (fresh) delete node;
    return 0;
  }
  node->SetAttr(node->GetAttr() | kKelAttrCurrent);
  if (path && mDbSys) {
    // The result is not looked at: a session that cannot follow does not stop the DO from becoming
    // current, while CommitOperation counts the same failure.
    if (CKelDbSession* session = mDbSys->FindSession(path)) session->SetCatalogSchema(path, 1);
  }
  if (node->IsKindOf(kKelCTable)) static_cast<CKelCTable*>(node)->ReportLPNState();
  if (fresh) {
    // The old node goes only now, after every step that can refuse, so a failed call leaves the
    // current DO standing.
    delete mCurrentDO;
    mCurrentDO = node;
  }
  return 1;
}

int CKelCSys::HasSession(const CKelPath* path) { return mDbSys && mDbSys->FindSession(path) ? 1 : 0; }

int CKelCSys::CheckPath(const CKelPath* path) {
  const int level = path ? path->Level() : 0;
  if (level < 2) return 1;
  // From level 2 on the environment is required whatever the DBMS, so this needs no session.
  if (!path->Get(1)) return PostPathError(2, 14, path), 0;
  const bool noCatalog = !path->Get(2);
  const bool noSchema = level >= 3 && !path->Get(3);
  CKelDbSession* session = mDbSys ? mDbSys->FindSession(path) : nullptr;
  // Whether a missing catalog or schema matters depends on the DBMS, and only a session can tell:
  // without one a gap answers -1 and a full path 1.
  if (!session) return noCatalog || noSchema ? -1 : 1;
  int result = 1;
  // The multiplication by 0 posts the record and yields 0 in one expression. Both tests run, so a
  // path lacking both components can get both records.
  if (noCatalog && session->TestCapability(kKelCapCatalogs) == 1) result = PostPathError(2, 15, path) * 0;
  if (noSchema && session->TestCapability(kKelCapSchemas) == 1) result = PostPathError(2, 16, path) * 0;
  return result;
}

// ---- listing --------------------------------------------------------------

CKelList* CKelCSys::ListChildren(const CKelPath* path, int level, int wanted, int required, int* fromDrawingOnly) {
  // The level is forced into 1 to 4: 0 becomes 1 and 7 becomes 4.
  if (level <= 0) level = 1;
  if (level >= 5) level = 4;
  // Components from `level` down are "*", so CheckPath can only complain about what is missing
  // above it. Listing tables (level 4) without a schema fails on a DBMS that has schemas.
  std::unique_ptr<CKelPath> pattern(PatternOf(this, path, level, true));
  if (!pattern || CheckPath(pattern.get()) == 0) return nullptr;
  CKelDbSession* session = mDbSys ? mDbSys->FindSession(pattern.get()) : nullptr;
  // Schemas and tables come from the DBMS only when its driver answers
  // INFORMATION_SCHEMA; without it only the drawing can name them.
  const int drawingOnly =
      level == 1 || !session || (level >= 3 && session->TestCapability(kKelCapInformationSchema) != 1) ? 1 : 0;
  std::unique_ptr<CKelList> drawing(mLinkMgr && mLinkMgr->IsReady() ? mLinkMgr->ListDoPaths(pattern.get(), level)
                                                                    : nullptr);
  // The manager's entries are LPNs: their attribute words are the LPNs'
  // own; as listed paths they say only that an LPN lies on them.
  for (int32_t i = 0; drawing && i < drawing->Count(); ++i) {
    // Cutting to the level makes LPNs of one table equal as paths; the loop below then keeps one
    // entry for them.
    CutTo(PathAt(drawing.get(), i), level);
    PathAt(drawing.get(), i)->SetAttr(kKelAttrLinked);
  }
  // The inner index runs from the end, so a removal does not shift entries still to be compared.
  for (int32_t i = 0; drawing && i < drawing->Count(); ++i)
    for (int32_t k = drawing->Count() - 1; k > i; --k)
      if (PathAt(drawing.get(), k)->Compare(PathAt(drawing.get(), i)) == 0) drawing->Remove(k);
  std::unique_ptr<CKelList> result;
  // Only these three bits need the DBMS. A caller that wants just linked or current paths causes
  // no query.
  const bool askDbms = (wanted & (kKelAttrExists | kKelAttrSession | kKelAttrUnknown)) != 0;
  if (askDbms && mDbSys) result.reset(mDbSys->ListNodes(pattern.get(), level));
  // Noted before the drawing's list can become the result: it later tells whether the entries'
  // existence bits came from the DBMS or must still be worked out.
  const bool merged = result != nullptr;
  if (merged && drawing) {
    while (drawing->Count() > 0) {
      // Each entry is owned here once detached, and is released only after the result list has
      // accepted it.
      std::unique_ptr<CKelObject> entry(drawing->Detach(0));
      auto* e = static_cast<CKelPath*>(entry.get());
      int32_t at = -1;
      for (int32_t i = 0; at < 0 && i < result->Count(); ++i)
        if (PathAt(result.get(), i)->CompareRange(e, 1, level) == 0) at = i;
      if (at < 0) {
        // A path only the drawing knows goes in front of the DBMS's own entries.
        if (!result->InsertAt(0, entry.get())) return nullptr;
        entry.release();
      } else {
        CKelPath* dbms = PathAt(result.get(), at);
        // The attribute word is read before the copy, so the entry ends up with the drawing's path
        // but the DBMS's bits, plus the linked bit.
        const int32_t attr = dbms->GetAttr();
        if (dbms->CopyFrom(e) != 1) return nullptr;
        dbms->SetAttr(attr | kKelAttrLinked);
      }
    }
  } else if (drawing) {
    result = std::move(drawing);
  }
  if (!result) {
    // An empty list is made even when neither source gave one, so that the current DO can still be
    // added below.
    result.reset(new CKelList(this, 10));
    if (!result) return PostError(2, 2, nullptr), nullptr;
  }
  if (mCurrentDO && mCurrentDO->Get(level)) {
    std::unique_ptr<CKelPath> current(PatternOf(this, mCurrentDO, level, true));
    std::unique_ptr<CKelPath> given(PatternOf(this, path, level, true));
    if (!current || !given) return nullptr;
    // The current DO belongs in this list only if it lies under the same parent: at level 3 its
    // environment and catalog must match.
    if (current->CompareRange(given.get(), 1, level - 1) == 0) {
      int32_t at = -1;
      for (int32_t i = 0; at < 0 && i < result->Count(); ++i)
        if (PathAt(result.get(), i)->CompareRange(mCurrentDO, 1, level) == 0) at = i;
      if (at >= 0) {
        PathAt(result.get(), at)->SetAttr(PathAt(result.get(), at)->GetAttr() | kKelAttrCurrent);
      } else {
        // The qualified call bypasses the virtual Clone, so the list gets a plain path and not a
        // copy of the tree node.
        std::unique_ptr<CKelPath> copy(static_cast<CKelPath*>(mCurrentDO->CKelPath::Clone()));
        if (!copy) return nullptr;
        CutTo(copy.get(), level);
        // The node's other bits are dropped; session and existence are worked out for this entry
        // in the next loop.
        copy->SetAttr(kKelAttrCurrent);
        if (!result->Append(copy.get())) return nullptr;
        copy.release();
      }
    }
  }
  for (int32_t i = 0; i < result->Count(); ++i) {
    CKelPath* e = PathAt(result.get(), i);
    int32_t attr = e->GetAttr();
    if (mDbSys && mDbSys->FindSession(e)) attr |= kKelAttrSession;
    // Without a DBMS list each entry is asked about singly, and only if it has a session and
    // existence matters to the caller; otherwise it is marked unknown. A described node exists and
    // -1 means unknown. On another answer neither bit is set and the records are cleared, since a
    // missing object is a result here and not an error.
    if (!merged) {
      if (askDbms && (attr & kKelAttrSession) && (wanted & (kKelAttrExists | kKelAttrUnknown))) {
        const int described = mDbSys->DescribeNode(e, nullptr, nullptr);
        if (described == 1) attr |= kKelAttrExists;
        else if (described == -1) attr |= kKelAttrUnknown;
        else ClearErrors();
      } else {
        attr |= kKelAttrUnknown;
      }
    }
    e->SetAttr(attr);
  }
  for (int32_t i = result->Count() - 1; i >= 0; --i) {
    CKelPath* e = PathAt(result.get(), i);
    const int32_t attr = e->GetAttr();
    // One wanted bit is enough, but all required bits must be there. With wanted exists|linked and
    // required linked, a table found only in the DBMS is dropped.
    const bool keep = e->Get(level) && (attr & wanted) && (!required || (attr & required) == required);
    if (!keep) result->Remove(i);
    else e->Set(5, nullptr, 0);
  }
  if (fromDrawingOnly) *fromDrawingOnly = drawingOnly;
  // An empty list means the DBMS could have named entries and none passed; null means that only
  // the drawing could, or that an earlier step failed. The flag is left unset on those earlier
  // failures.
  if (result->Count() == 0 && drawingOnly) return nullptr;
  return result.release();
}

CKelList* CKelCSys::ListLPNs(const CKelPath* path) {
  const int level = path ? path->Level() : 0;
  // The LPN is replaced even when the path has one, so a table path lists every LPN on the table
  // and a schema path those on all its tables.
  std::unique_ptr<CKelPath> pattern(PatternOf(this, path, level + 1, true));
  if (!pattern || !mLinkMgr || !mLinkMgr->IsReady()) return nullptr;
  CKelList* list = mLinkMgr->ListDoPaths(pattern.get(), 5);
  for (int32_t i = 0; list && i < list->Count(); ++i) {
    CKelPath* e = PathAt(list, i);
    int32_t attr = e->GetAttr() | kKelAttrLinked;
    if (mDbSys && mDbSys->FindSession(e)) attr |= kKelAttrSession;
    // The current DO must have an LPN of its own to mark an entry; being on the same table is not
    // enough.
    if (mCurrentDO && mCurrentDO->Get(5) && mCurrentDO->Compare(e) == 0) attr |= kKelAttrCurrent;
    e->SetAttr(attr);
  }
  return list;
}

int CKelCSys::EraseLPNs(const CKelPath* pattern) {
  const int level = pattern ? pattern->Level() : 0;
  // Unlike in ListLPNs, an LPN in the pattern is kept: a path with an LPN drops just that one, and
  // a table path drops all LPNs of the table.
  std::unique_ptr<CKelPath> all(PatternOf(this, pattern, level + 1, false));
  if (!all || !mLinkMgr) return 0;
  if (mLinkMgr->IsPathUpdatable(all.get(), 0, 1) != 1) return 0;
  const int dropped = mLinkMgr->DropLpns(all.get());
  if (dropped == 1 && mCurrentDO) {
    // The current DO's LPN is cleared if the pattern covered it, before its own pattern is made
    // for the status query.
    if (mCurrentDO->Get(5) && mCurrentDO->Compare(all.get()) == 0) mCurrentDO->Set(5, nullptr, 0);
    std::unique_ptr<CKelPath> own(mCurrentDO->MakePattern());
    // The linked bit survives only if some other LPN still gives the current DO status 2; a
    // pattern that cannot be made clears it too.
    if (!own || mLinkMgr->GetDoStatus(own.get(), nullptr) != 2)
      mCurrentDO->SetAttr(mCurrentDO->GetAttr() & ~kKelAttrLinked);
  }
  return dropped;
}

int CKelCSys::RenameLPN(CKelPath* path, const char* newName, int withLinks) {
  if (!path || !path->Get(5)) return PostPathError(2, 13, path), 0;
  // The new name is tried on a copy, so a refused name leaves the caller's path as it was.
  std::unique_ptr<CKelPath> renamed(static_cast<CKelPath*>(path->CKelPath::Clone()));
  // The new name is read by the LPN's own rules: a name the next load
  // would refuse is never written into the drawing.
  if (!renamed || renamed->Set(5, newName, 1) != 1 || renamed->LpnNameFits() != 1) {
    // Set or LpnNameFits may have posted 2/26 or 2/29 already; 2/29 is added only when neither is
    // there.
    if (renamed && FindError(2, 29) < 0 && FindError(2, 26) < 0) PostPathError(2, 29, path);
    return 0;
  }
  renamed->SetAttr(renamed->GetAttr() | CKelPath::kCurrentForm);
  if (!mLinkMgr || mLinkMgr->IsPathUpdatable(path, 2, 1) != 1) return 0;
  if (mLinkMgr->RenameLpn(path, renamed.get(), withLinks) != 1) return 0;
  // This has to come before `path` takes the new name, because the comparison needs the old one.
  // If `path` is the current DO itself, the last Set below serves it.
  if (mCurrentDO && mCurrentDO != path && mCurrentDO->Get(5) && mCurrentDO->Compare(path) == 0)
    mCurrentDO->Set(5, renamed->Get(5), 0);
  path->Set(5, renamed->Get(5), 0);
  return 1;
}

// ---- rows by key ----------------------------------------------------------

CKelDbRow* CKelCSys::ReadRow(const CKelPath* table, CKelList* columns, CKelDbRow* keyRow) {
  CKelDbSession* session = mDbSys ? mDbSys->FindSession(table) : nullptr;
  if (!session) return PostPathError(2, 12, table), nullptr;
  int needed = 0;
  // The call without a buffer only asks for the length, which then sizes the temporary buffer.
  table->MakeTableName(nullptr, 0, &needed);
  char* name = GetTempBuffer(static_cast<size_t>(needed > 0 ? needed : 1));
  if (!name) return nullptr;
  CKelDbRow* result = nullptr;
  if (table->MakeTableName(name, needed + 1, nullptr) == 1) {
    CKelDbStm* stm = session->NewStatement();
    CKelDbCsr cursor(this);
    if (stm && stm->BuildSelect(name, keyRow, columns, 2, nullptr) == 1 && cursor.Declare(stm, 0, 0, 1) == 1 &&
        cursor.Open() == 1) {
      if (cursor.Fetch(1) == 1) {
        // The current row belongs to the cursor, which is closed below, so the caller is given a
        // copy that it has to delete.
        if (CKelDbRow* row = cursor.CurrentRow()) result = static_cast<CKelDbRow*>(row->Clone());
      } else if (ErrorCount() > 0) {
        // A fetch that finds nothing and posts nothing is simply no match: null without a record.
        // Only a real error gets 5/507 with the table's path.
        PostPathError(5, 507, table);
      }
    }
    // The cursor was declared on the statement, so it is closed before the statement is deleted.
    cursor.Close();
    delete stm;
  }
  ReleaseTempBuffer(&name);
  return result;
}

int CKelCSys::KelRowFromKeyValues(CKelDbRow* row, CKelKeyBuf* keys, int n) {
  CKelList* columns = keys ? keys->GetKeyColumns() : nullptr;
  // The row must have more than `n` columns and at least as many as the key; columns beyond the
  // key's are left untouched.
  if (!row || !columns || row->ColumnCount() <= n || row->ColumnCount() < columns->Count()) return 0;
  for (int32_t i = 0; i < columns->Count(); ++i) {
    auto* column = static_cast<CKelColDsc*>(columns->At(i));
    const char* value = keys->GetValue(i);
    if (!column || !value) return 0;
    int ok = 0;
    switch (column->ResultType()) {
      case kQdRtReal: {
        double d = 0;
        std::memcpy(&d, value, sizeof d);
        ok = row->SetDouble(i, d);
        break;
      }
      case kQdRtLong: {
        int32_t l = 0;
        std::memcpy(&l, value, sizeof l);
        ok = row->SetLong(i, l);
        break;
      }
      case kQdRtString: {
        // The row is filled with host text, so the key's text is converted first, and the
        // temporary buffer is released whether or not SetText succeeds.
        char* host = keys->GetSys()->ToHostText(value, nullptr, -1);
        ok = host ? row->SetText(i, host) : 0;
        keys->GetSys()->ReleaseTempBuffer(&host);
        break;
      }
      default: return 0;
    }
    // A failure part way leaves the earlier columns already written, so after a 0 the row's
    // contents must not be used.
    if (ok != 1) return 0;
  }
  return 1;
}

int CKelCSys::KeyValuesFromRow(CKelDbRow* row, CKelKeyBuf* keys) {
  // A null `from` pairs column i with key value i. A null row gives count 0 here and is refused by
  // the called method.
  return KeyValuesFromColumns(row, nullptr, row ? row->ColumnCount() : 0, keys);
}

int CKelCSys::KeyValuesFromColumns(CKelDbRow* row, const int32_t* from, int32_t count, CKelKeyBuf* keys) {
  CKelList* columns = keys ? keys->GetKeyColumns() : nullptr;
  if (!row || !columns || count != columns->Count()) return 0;
  CKelCSys* sys = keys->GetSys();
  for (int32_t i = 0; i < columns->Count(); ++i) {
    auto* column = static_cast<CKelColDsc*>(columns->At(i));
    // `from` maps key order to row columns: {2, 0} makes row column 2 the first key value and
    // column 0 the second. The entries are not range-checked here.
    const int32_t at = from ? from[i] : i;
    int ok = 0;
    switch (column ? column->ResultType() : 0) {
      case kQdRtReal: {
        double d = 0;
        ok = row->GetDouble(at, &d) == 1 && keys->PutValue(i, &d) == 1;
        break;
      }
      case kQdRtLong: {
        int32_t l = 0;
        ok = row->GetLong(at, &l) == 1 && keys->PutValue(i, &l) == 1;
        break;
      }
      case kQdRtString: {
        // The row's texts are in the active set already, as key texts are.
        char* text = row->TextBuffer(at);
        // For texts PutValue gets the text pointer itself, for numbers the address of the value.
        ok = text && keys->PutValue(i, text) == 1;
        sys->ReleaseTempBuffer(&text);
        break;
      }
      default: break;
    }
    // Key values put before the failing column are not taken back.
    if (!ok) return 0;
  }
  return 1;
}

int CKelCSys::CompareKeyValuesWithRow(CKelDbRow* row, CKelKeyBuf* keys) {
  CKelList* columns = keys ? keys->GetKeyColumns() : nullptr;
  // The column counts must match exactly, unlike in KelRowFromKeyValues, and an empty row is not
  // comparable.
  if (!row || !columns || row->ColumnCount() < 1 || row->ColumnCount() != columns->Count()) return -2;
  CKelCSys* sys = keys->GetSys();
  for (int32_t i = 0; i < columns->Count(); ++i) {
    auto* column = static_cast<CKelColDsc*>(columns->At(i));
    const char* value = keys->GetValue(i);
    // The columns are walked in key order and the first verdict wins: a difference in column 0
    // answers -1 even if column 1 is null, but a null in column 0 answers -2.
    if (!column || !value || row->IsNull(i) == 1) return -2;
    switch (column->ResultType()) {
      case kQdRtReal:
      case kQdRtLong: {
        const int same = column->ResultType() == kQdRtReal ? SameNumber<double>(row, i, value, &CKelDbRow::GetDouble)
                                                           : SameNumber<int32_t>(row, i, value, &CKelDbRow::GetLong);
        if (same != 0) return same;
        break;
      }
      case kQdRtString: {
        if (row->IsDatetime(i) == 1) {
          // Datetime texts compare as values: a row of the key values
          // against the row, by the row's own comparison.
          CKelDbRow* layout = static_cast<CKelDbRow*>(row->Clone());
          // The clone serves for its column layout; its values are then overwritten with the
          // key's. The row comparison covers all columns at once, so this branch returns instead
          // of going on with the loop.
          std::unique_ptr<CKelDbRow> own(layout);
          if (!layout || KelRowFromKeyValues(layout, keys, 0) != 1) return -1;
          return layout->Compare(row) == 0 ? 0 : -1;
        }
        if (row->IsCharacter(i) != 1) return -2;
        char* text = row->TextBuffer(i);
        // The comparison is byte for byte, so case and trailing blanks count. A text that cannot
        // be fetched counts as different.
        const bool same = text && std::strcmp(text, value) == 0;
        sys->ReleaseTempBuffer(&text);
        if (!same) return -1;
        break;
      }
      default: return -2;
    }
  }
  return 0;
}

// ---- drawings --------------------------------------------------------------

int CKelCSys::AttachDrawing(QdDbDatabase* db) {
  const QdHostFuncs* h = KelHostFuncs();
  // Only the host's current drawing can be attached; anything else is refused before any state is
  // reset.
  if (!h || !db || h->currentDrawing() != db) return 0;
  Reset();
  if (mLinkMgr && mLinkMgr->Reset() != 1) return 0;
  if (mUi) mUi->ResetDADefaults();
  // Without a drawing side the answer is 0, although the current DO and the link manager have been
  // reset by then.
  return mDSys ? mDSys->SetDrawing(db) : 0;
}

int CKelCSys::DetachDrawing() {
  Reset();
  // Without a link manager this is false, so the whole call answers 0 even if the unwatching
  // succeeds.
  const bool cleared = mLinkMgr && mLinkMgr->Clear() == 1;
  // The reactors come off the drawing's objects even when the link
  // manager held nothing.
  const bool unwatched = mDSys && mDSys->UnwatchAll() == 1;
  return cleared && unwatched ? 1 : 0;
}

int CKelCSys::RegisterDo(CKelObject* object, uint32_t recordId) {
  // The cast is unchecked: callers must have tested the record's kind, as RegisterDrawingRecord
  // does with isA.
  auto* record = static_cast<CKelDRecord*>(object);
  if (!mLinkMgr || !record->Path()) return 0;
  std::unique_ptr<CKelPath> path(static_cast<CKelPath*>(record->Path()->CKelPath::Clone()));
  if (!path) return 0;
  // A converted LPN keeps the older form as its other form: the older
  // link records name their LPN by that form alone.
  std::unique_ptr<CKelPath> older;
  if (record->isA() == kKelDVM1DORecord || record->isA() == kKelDVM1LinkRecord) {
    path->SetAttr(path->GetAttr() | CKelPath::kOlderForm);
    // A known LPN with the same keys ends the call with 1. With other keys the code goes on to
    // CreateLpn with the older-form path itself and no second form.
    if (CKelLPN* known = mLinkMgr->FindLpn(path.get(), kKelLpnMask, nullptr)) {
      // Registered before (by an older link record, or a record read
      // again): the same DO when the keys are the same. The older path
      // itself is another LPN's to the link manager (9/1079).
      if (record->Keys() && known->SameKeyColumns(record->Keys())) return 1;
    } else {
      // The table of older-form paths names tables: the LPN is kept.
      CKelPath table(this), converted(this);
      // Only the table part is mapped, so the LPN is taken off first and put back on the converted
      // path.
      if (table.CopyFrom(path.get()) != 1 || table.Set(5, nullptr, 0) != 1) return 0;
      if (!mDbSys || mDbSys->MapVm1Path(&table, &converted) != 1) return PostPathError(2, 28, path.get()), 0;
      if (path->Get(5) && converted.Set(5, path->Get(5), 0) != 1) return 0;
      // The older path is moved out only after its last use above; `path` is null until the next
      // line gives it the converted copy.
      older = std::move(path);
      path.reset(static_cast<CKelPath*>(converted.CKelPath::Clone()));
      if (!path) return 0;
    }
  } else {
    path->SetAttr(path->GetAttr() | CKelPath::kCurrentForm);
  }
  // The record keeps its own key list, so the LPN is offered a copy. A record without keys cannot
  // be registered.
  CKelList* keys = record->Keys() ? static_cast<CKelList*>(record->Keys()->Clone()) : nullptr;
  if (!keys) return 0;
  CKelLPN* lpn = mLinkMgr->CreateLpn(path.get(), keys, older.get(), recordId);
  // CreateLpn may answer with an LPN that holds some other column list, or with null. The copy is
  // deleted unless the LPN's key description holds this very list.
  if (!lpn || !lpn->KeyDsc() || lpn->KeyDsc()->Columns() != keys) delete keys;
  return lpn ? 1 : 0;
}

namespace {
// The LPN table record of a DO record in the current drawing's dictionary.
uint32_t OwnLpnRecordId(CKelDSys* dsys, CKelDRecord* record) {
  const QdHostFuncs* h = KelHostFuncs();
  uint32_t dict = 0, id = 0;
  // Every failure in this function answers 0, which RegisterDo takes as having no table record, so
  // the DO is still registered.
  if (!h || !dsys || !record->LpnName() || dsys->GetLpnDictionaryId(&dict, 0) != 1) return 0;
  QdDbObject* obj = nullptr;
  if (h->openById(&obj, dict, kQdForRead, false) != kQdOk) return 0;
  if (auto* d = dynamic_cast<QdDbDictionary*>(obj)) {
    if (d->get(record->LpnName(), &id) != kQdOk) id = 0;
  }
  // The object is closed even if it turned out not to be a dictionary, since the open succeeded.
  obj->close();
  return id;
}
}  // namespace

int CKelCSys::RegisterDrawingRecord(CKelObject* record, int own) {
  if (!record || !mLinkMgr) return 0;
  switch (record->isA()) {
    case kKelDVM1DORecord: return RegisterDo(record);
    case kKelDVM2DORecord:
      // The record number is looked up only for `own` 1; a record read elsewhere passes 0.
      return RegisterDo(record, own == 1 ? OwnLpnRecordId(mDSys, static_cast<CKelDRecord*>(record)) : 0);
    case kKelDVM1LinkRecord: {
      // Older drawings keep no DO records: the link record brings its DO.
      auto* link = static_cast<CKelDRecord*>(record);
      CKelPath path(this);
      if (!link->Path() || path.CopyFrom(link->Path()) != 1) return 0;
      // The older-form bit is set on a local copy, so the lookup uses that form while the record's
      // own path stays unchanged.
      path.SetAttr(path.GetAttr() | CKelPath::kOlderForm);
      // Only the first link record of an LPN registers the DO; later ones find it and go straight
      // to loading.
      if (!mLinkMgr->FindLpn(&path, kKelLpnMask, nullptr)) {
        const int registered = RegisterDo(record);
        if (registered != 1) return registered;
      }
      return mLinkMgr->LoadLinkRecord(link) == 1 ? 1 : 0;
    }
    // No DO is made from this kind of link record; it goes to the link manager as it is.
    case kKelDVM2LinkRecord: return mLinkMgr->LoadLinkRecord(static_cast<CKelDRecord*>(record)) == 1 ? 1 : 0;
    default: return 0;
  }
}
