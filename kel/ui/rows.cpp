// KEL commands: KELROWS on the command line.
#include "kel/ui/rows.h"

#include <cstring>
#include <memory>
#include <string>

#include "kel/core/coldsc.h"
#include "kel/core/dbcsr.h"
#include "kel/core/dbrow.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "kel/core/sys.h"
#include "kel/core/tree.h"
#include "kel/links/containers.h"
#include "kel/links/dsys.h"
#include "kel/links/keys.h"
#include "kel/links/link.h"
#include "kel/links/linkmgr.h"
#include "kel/links/linkset.h"
#include "kel/links/lpn.h"
#include "kel/ui/links.h"
#include "kel/ui/ui.h"

namespace {
// Frees the set a handle names and deletes the handle.
void Drop(CKelLinkSet* set) {
  if (!set) return;
  set->Free();
  delete set;
}
}  // namespace

CKelCmdRows::CKelCmdRows(CKelCSys* sys) : CKelCmd(sys) {}

// The key rows in mLinkedRows are borrowed, so they are detached before the list is deleted. The
// selection's highlight is taken off while the selection still exists.
CKelCmdRows::~CKelCmdRows() {
  delete mTable;
  if (mLinkedRows) mLinkedRows->DetachAll();
  delete mLinkedRows;
  CloseCursor();
  if (mSelection) mSelection->Highlight(4);
  delete mSelection;
  delete mDoPath;
}

// Clearing the pointer matters, since the other methods take a null mCursor to mean that no rows
// are being browsed. A second call does nothing.
void CKelCmdRows::CloseCursor() {
  if (!mCursor) return;
  mCursor->Close();
  delete mCursor;
  mCursor = nullptr;
}

// Reports the answer of Reset alone. When ReadDo finds no usable table mTable stays null, and
// TableRequired turns down the actions that need one.
int CKelCmdRows::Init() {
  mRunMode = kPlain;
  const int answer = Reset();
  ReadDo();
  return answer;
}

const char* CKelCmdRows::EnvironmentName(const CKelPath* path) {
  return TempString(path && path->Get(1) ? path->Get(1) : "");
}

// Opens the table named by mDoPath. mTable is set after the session and existence tests have
// passed, so a failure leaves both mTable and mLpn null. The LPN is borrowed from the link
// manager.
int CKelCmdRows::OpenTable() {
  delete mTable;
  mTable = nullptr;
  mLpn = nullptr;
  std::unique_ptr<CKelCTable> table(new CKelCTable(GetSys()));
  if (!table) return 0;
  table->Check(mDoPath);
  const int32_t attr = table->GetAttr();
  // The session is tested before existence, so a closed session gets its own message rather than
  // that of a missing table.
  if (!(attr & kKelAttrSession)) {
    PrintMsg(24, 27, KelText(EnvironmentName(mDoPath)));
    return 0;
  }
  if (!(attr & kKelAttrExists)) {
    PrintMsg(24, 24, KelText(TempString(mDoPath->Get(4) ? mDoPath->Get(4) : "")));
    return 0;
  }
  mInsertAllowed = table->TestCapability(0x80000000u);
  mCursorUpdatable = 0;
  // Without a fifth path part mLpn stays null. FindKeyRows then gathers links from the table's
  // LPNs, while making links or display attributes is refused.
  if (mDoPath->Get(5)) {
    CKelLinkMgr* mgr = GetLinkMgr();
    mLpn = mgr ? mgr->FindLpn(mDoPath, kKelLpnMask, nullptr) : nullptr;
  }
  mTable = table.release();
  return 1;
}

// Asks the environment what it allows and withdraws a chosen mode it lacks. With mUpdateMode at 1
// and neither update capability present, mUpdateMode becomes 0 and mReadOnlyMode 1.
void CKelCmdRows::TakeCapabilities() {
  if (!mDoPath || !mDoPath->Get(1)) return;
  std::unique_ptr<CKelCRoot> env(MakeNode(mDoPath, 1));
  if (!env) return;
  mUpdateAllowed = env->TestCapability(0x10000000u) != 0 || env->TestCapability(0x8000000u) != 0 ? 1 : 0;
  if (mUpdateAllowed == 0 && mUpdateMode == 1) mUpdateMode = 0, mReadOnlyMode = 1;
  mScrollAllowed = env->TestCapability(0x2000000u);
  if (mScrollAllowed == 0 && mScrollMode == 1) mScrollMode = 0, mReadOnlyMode = 1;
}

// Rebuilds the command's state from the current DO, working on a private copy of its path. A path
// above table level succeeds without a table; a closed session empties the copy and gives 0.
int CKelCmdRows::ReadDo() {
  CKelCSys* sys = GetSys();
  delete mDoPath;
  mDoPath = nullptr;
  delete mTable;
  mTable = nullptr;
  mLpn = nullptr;
  mDoPath = new CKelPath(sys);
  if (!mDoPath) return 0;
  if (sys && sys->CurrentDO()) mDoPath->CopyFrom(sys->CurrentDO());
  if (!(mDoPath->GetAttr() & kKelAttrSession)) {
    mDoPath->Init();
    return 0;
  }
  if (mDoPath->Level() >= 4 && OpenTable() != 1) return 0;
  TakeCapabilities();
  return 1;
}

// Tells the user what is missing, from the least specific to the most: no DO, a DO above table
// level, then a closed session. Callers use mTable without a further test once this returns 1.
int CKelCmdRows::TableRequired() {
  if (mTable) return 1;
  CKelCSys* sys = GetSys();
  CKelCRoot* current = sys ? sys->CurrentDO() : nullptr;
  if (!current || current->Level() == 0) PrintMsg(24, 33);
  else if (current->Level() < 4) PrintMsg(24, 4);
  else if (!(current->GetAttr() & kKelAttrSession)) PrintMsg(24, 27, KelText(EnvironmentName(current)));
  return 0;
}

// A missing row or table also answers 1, so the callers refuse to link it. Nulls in columns
// outside the key do not matter.
int CKelCmdRows::HasNullKey(CKelDbRow* row) {
  if (!row || !mTable) return 1;
  for (int32_t i = 0; i < row->ColumnCount(); ++i)
    if (mTable->IsKeyColumn(i) == 1 && row->IsNull(i) == 1) return 1;
  return 0;
}

// Builds an unregistered key row that the caller owns, or null if any key value cannot be read or
// stored. The report flag governs the message about null keys alone; other failures are silent
// here.
CKelKeyBuf* CKelCmdRows::MakeKeyRow(CKelDbRow* row, int report) {
  if (!row || !mLpn || !mTable) return nullptr;
  if (HasNullKey(row)) {
    if (report) PrintMsg(24, 11);
    return nullptr;
  }
  std::unique_ptr<CKelKeyBuf> key(new CKelKeyBuf(GetSys()));
  if (!key || key->Bind(mLpn, nullptr) != 1) return nullptr;
  CKelList* keys = mLpn->KeyDsc() ? mLpn->KeyDsc()->Columns() : nullptr;
  if (!keys) return nullptr;
  for (int32_t k = 0; k < keys->Count(); ++k) {
    auto* column = static_cast<CKelColDsc*>(keys->At(k));
    // k counts key columns and i columns of the row, which need not agree: for key (B, A) on a
    // table (A, B), key position 0 reads row column 1.
    const int32_t i = column && column->GetName() ? mTable->FindColumn(column->GetName()) : -1;
    if (i < 0 || i >= row->ColumnCount()) return nullptr;
    int ok = 0;
    switch (column->ResultType()) {
      case kQdRtReal: {
        double d = 0;
        ok = row->GetDouble(i, &d) == 1 && key->PutValue(k, &d) == 1;
        break;
      }
      case kQdRtLong: {
        int32_t n = 0;
        ok = row->GetLong(i, &n) == 1 && key->PutValue(k, &n) == 1;
        break;
      }
      case kQdRtString: {
        char text[kBufferSize + 1];
        if (row->GetText(i, text, sizeof text, 0) != 1) break;
        // Trailing blanks are cut before the value enters the key, so "AB  " is stored as "AB".
        // Leading blanks stay.
        size_t n = std::strlen(text);
        while (n > 0 && text[n - 1] == ' ') --n;
        text[n] = 0;
        ok = key->PutValue(k, text) == 1;
        break;
      }
      default:
        break;
    }
    if (!ok) return nullptr;
  }
  return key.release();
}

// Works out which registered key rows belong to the current row. With an LPN the result is
// mKeyRow; without one it is mLinkedRows, holding rows that have links. Both are cleared first, so
// nothing from the previous row survives.
void CKelCmdRows::FindKeyRows() {
  mKeyRow = nullptr;
  if (mLinkedRows) mLinkedRows->DetachAll();
  CKelDbRow* row = mCursor ? mCursor->CurrentRow() : nullptr;
  if (!row || !mTable) return;
  // Reduces the row to the LPN's key columns and looks that up among the registered key rows.
  // Nothing is registered here; null means the row is not known to the LPN.
  auto registered = [&](CKelLPN* lpn) -> CKelKeyBuf* {
    CKelList* keys = lpn->KeyDsc() ? lpn->KeyDsc()->Columns() : nullptr;
    if (!keys) return nullptr;
    std::unique_ptr<CKelDbRow> projected(mTable->ProjectRow(row, keys));
    return projected ? mTable->FindKeyRow(projected.get(), lpn) : nullptr;
  };
  if (mLpn) {
    mKeyRow = registered(mLpn);
    return;
  }
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr) return;
  // The asterisk as fifth part makes the listing cover the LPNs of this table. It is taken out
  // right after, and null is the proper value because this branch runs without an LPN.
  mTable->Set(5, "*", 0);
  std::unique_ptr<CKelList> paths(mgr->ListDoPaths(mTable, 5));
  mTable->Set(5, nullptr, 0);
  if (!mLinkedRows) mLinkedRows = new CKelList(GetSys(), 10);
  for (int32_t i = 0; paths && mLinkedRows && i < paths->Count(); ++i) {
    CKelLPN* lpn = mgr->FindLpn(static_cast<CKelPath*>(paths->At(i)), kKelLpnMask, nullptr);
    if (!lpn) break;
    CKelKeyBuf* key = registered(lpn);
    if (key && key->GetLinkCount() > 0) mLinkedRows->Append(key);
  }
  mKeyRow = nullptr;
}

// Relies on FindKeyRows having run for the current row. The links of mKeyRow win; otherwise the
// sets of mLinkedRows are united. The caller receives the set, which may be empty, and has to
// release it.
CKelLinkSet* CKelCmdRows::CurrentLinkSet() {
  auto* set = new CKelLinkSet(GetSys());
  if (!set) return nullptr;
  if (mKeyRow && mKeyRow->GetLinkCount() > 0) {
    set->CreateForRow(mKeyRow);
  } else if (mLinkedRows) {
    for (int32_t i = 0; i < mLinkedRows->Count(); ++i) {
      CKelLinkSet one(GetSys());
      if (one.CreateForRow(static_cast<CKelKeyBuf*>(mLinkedRows->At(i))) == 1) set->Unite(&one, 1);
      // The single set is released in each round, once its links have been united into the result.
      one.Free();
    }
  }
  return set;
}

// Null when the set was not created or holds no link. The link set is dropped on either path, and
// the returned selection belongs to the caller.
CKelDEntSel* CKelCmdRows::LinkedObjects() {
  CKelLinkSet* set = CurrentLinkSet();
  CKelDEntSel* objects = set && set->SetId() != -1 && set->Count() > 0 ? set->ToEntSel() : nullptr;
  Drop(set);
  return objects;
}

// Adds the objects linked to the current row to mSelection, or takes them out, and reports the new
// total. The highlight is changed for these objects alone, so the rest of the selection keeps its
// look.
void CKelCmdRows::SelectLinked(bool add) {
  if (!add && (!mSelection || mSelection->Count() < 1)) {
    PrintMsg(24, 22);
    return;
  }
  std::unique_ptr<CKelDEntSel> objects(LinkedObjects());
  if (!objects || objects->Count() < 1) {
    PrintMsg(24, 8);
    return;
  }
  if (add) {
    if (!mSelection) mSelection = new CKelDEntSel(GetSys());
    if (!mSelection) {
      PrintMsg(24, 17);
      return;
    }
    mSelection->AddAll(objects.get());
    objects->Highlight(3);
  } else {
    mSelection->RemoveAll(objects.get());
    objects->Highlight(4);
  }
  PrintMsg(24, 5, KelNumber(mSelection->Count()));
}

int CKelCmdRows::RegisterCurrentRow() {
  if (mKeyRow) return 1;
  CKelKeyBuf* key = MakeKeyRow(mCursor ? mCursor->CurrentRow() : nullptr, 0);
  if (!key) {
    PostError(7, 803, Message(24, 16));
    return 0;
  }
  // RegisterRow may hand back a different key row from the one passed in. Ours is then surplus and
  // deleted, and mKeyRow takes the one that is held. mLpn cannot be null here, since MakeKeyRow
  // gives nothing without it.
  CKelKeyBuf* held = mLpn->RegisterRow(key);
  if (held != key) delete key;
  mKeyRow = held;
  if (!held) PostError(7, 803, Message(24, 16));
  return held ? 1 : 0;
}

// Links the picked objects to the current row. The conditions are tested before the user is asked
// to pick, so no selection is made in vain.
void CKelCmdRows::MakeLinks() {
  CKelDbRow* row = mCursor ? mCursor->CurrentRow() : nullptr;
  if (!row) {
    PrintMsg(24, 29);
    return;
  }
  CKelLinkMgr* mgr = GetLinkMgr();
  if (!mgr) return;
  mgr->Counters(1);
  if (!mLpn) {
    PrintMsg(24, 15);
    return;
  }
  if (!mLpn->IsUpdatable(1, 1)) {
    PrintMsg(24, 21, KelNumber(0));
    return;
  }
  if (HasNullKey(row)) {
    PrintMsg(24, 11);
    return;
  }
  // No selection: cancelled (the host said so) or nothing picked.
  int32_t set[2] = {0, 0};
  if (!GetSelection(set)) return;
  // The row is registered after the selection has been made, so a cancelled pick leaves no new key
  // row behind. The selection is freed below whether or not the linking worked.
  const bool ok = RegisterCurrentRow() == 1 && mKeyRow->LinkSelection(set) == 1;
  if (const QdHostFuncs* h = KelHostFuncs()) h->selectionFree(set);
  if (!ok) {
    PrintMsg(24, 13);
    return;
  }
  const int32_t* c = mgr->Counters(0);
  // c[0] and c[1] choose the message. The counts 2 and 0 give 24/21 with 2, 1 and 3 give 24/12
  // with both, and 0 and 3 give 24/3 with 3.
  if (c[1] <= 0) PrintMsg(24, 21, KelNumber(c[0]));
  else if (c[0] > 0) PrintMsg(24, 12, KelArgs().Number(c[0]).Number(c[1]));
  else PrintMsg(24, 3, KelNumber(c[1]));
}

// Refusals, failures and success all return kKelActMakeDa, which keeps the loop in Run going. A
// cancel is passed on and ends the command.
int32_t CKelCmdRows::MakeDa() {
  CKelDbRow* row = mCursor ? mCursor->CurrentRow() : nullptr;
  if (!row) {
    PrintMsg(24, 29);
    return kKelActMakeDa;
  }
  CKelDSys* dsys = GetDSys();
  if (dsys && dsys->TestCurrentLayer() == 1) {
    PrintMsg(24, 14);
    return kKelActMakeDa;
  }
  CKelLinkMgr* mgr = GetLinkMgr();
  if (mgr) mgr->Counters(1);
  if (!mLpn) {
    PrintMsg(24, 15);
    return kKelActMakeDa;
  }
  if (!mLpn->IsUpdatable(1, 1)) {
    PrintMsg(24, 21, KelNumber(0));
    return kKelActMakeDa;
  }
  if (HasNullKey(row)) {
    PrintMsg(24, 11);
    return kKelActMakeDa;
  }
  int32_t result = kKelActExit;
  mDaMade = false;
  {
    CKelDlgMakeDA da(GetSys());
    int32_t answer = kKelActExit;
    // The dialog starts with the LPN's marked attributes already chosen, while the command line
    // starts with an empty choice.
    if (IsDialog()) answer = da.RunDialog(mTable, row, mLpn->GetMarkedAttributeList(), FileId());
    else if (da.Prepare(mTable, row, nullptr) == 1) answer = da.PlaceText();
    if (answer == kKelActOk) {
      std::unique_ptr<CKelStrList> names(da.TakeColumnNames());
      const uint32_t id = da.GetObjectId();
      result = kKelActExit;
      // The row is registered once the text exists, so a cancelled dialog or prompt adds no key
      // row. The link stores the column names beside the object's id.
      if (names && id && names->Count() > 0 && RegisterCurrentRow() == 1 &&
          mKeyRow->AddDALink(id, names.get(), -1) >= 0)
        result = kKelActOk;
    } else {
      result = answer;
    }
  }
  if (result == kKelActOk) {
    mDaMade = true;
    PrintMsg(24, 21, KelNumber(1));
    return kKelActMakeDa;
  }
  if (result == kKelActCancel) return kKelActCancel;
  PrintMsg(24, 13);
  return kKelActMakeDa;
}

// The key rows are looked up before the row is shown, so that link actions which follow refer to
// the row on the screen.
void CKelCmdRows::PrintCurrentRow() {
  FindKeyRows();
  if (CKelDbRow* row = mCursor ? mCursor->CurrentRow() : nullptr) ShowRowList(row, nullptr, nullptr, nullptr, nullptr);
}

// Orientation 1 is next, 2 prior, 3 first and 4 last. Moves other than next need a cursor that was
// opened scrollable and can also fetch that way.
void CKelCmdRows::Fetch(int orientation, bool scrolling) {
  if (!mCursor) return;
  if (scrolling && !(mCursorScrollable == 1 && mScrollFetch == 1)) {
    PrintMsg(24, 7);
    return;
  }
  mRedisplay = true;
  // The error count separates a failed fetch from the end of the rows. Without new errors, prior
  // reports 18/22 and next 18/23; with them the message is 18/21.
  const int32_t before = ErrorCount();
  if (mCursor->Fetch(orientation) == 1 && mCursor->CurrentRow()) return;
  const bool errors = ErrorCount() > before;
  if (orientation == 2) PrintMsg(18, errors ? 21 : 22);
  else if (orientation == 1) PrintMsg(18, errors ? 21 : 23);
  else PrintMsg(18, 21);
}

// The edits go into a clone, so the cursor's row stays as it was; the caller owns the clone, and
// null means a cancel. An empty answer keeps the value shown. A flag is set by an accepted entry
// in such a column, even if the typed value equals the old one.
CKelDbRow* CKelCmdRows::PromptValues(CKelDbRow* row, int* keyChanged, int* attrChanged) {
  *keyChanged = *attrChanged = 0;
  std::unique_ptr<CKelDbRow> copy(row ? static_cast<CKelDbRow*>(row->Clone()) : nullptr);
  if (!copy) return nullptr;
  CKelLinkMgr* mgr = GetLinkMgr();
  for (int32_t i = 0; i < copy->ColumnCount(); ++i) {
    char name[CKelDbRow::kNameBufferSize];
    if (copy->GetColumnName(i, name, sizeof name) != 1) name[0] = 0;
    char value[kBufferSize];
    ColumnText(copy.get(), i, value, sizeof value, 1);
    std::string prompt = Message(24, 20);
    prompt += "\"";
    prompt += name;
    prompt += "\"";
    prompt += Message(24, 18);
    prompt += " <";
    prompt += value;
    prompt += ">: ";
    const char* answer = GetString(prompt.c_str(), 1);
    if (!answer) return nullptr;
    if (!*answer) continue;
    // A value the column does not take was said: the column is asked again.
    if (SetColumnFromTile(copy.get(), i, nullptr, answer) != 1) {
      // Cancels out the loop's increment, so the same column comes up again.
      --i;
      continue;
    }
    if (mTable && mTable->IsKeyColumn(i) == 1) *keyChanged = 1;
    CKelColDsc* column = mTable ? mTable->ColumnAt(i) : nullptr;
    if (mgr && column && mgr->IsDisplayedColumn(mTable, column) == 1) *attrChanged = 1;
  }
  return copy.release();
}

void CKelCmdRows::UpdateRow() {
  CKelDbRow* row = mCursor ? mCursor->CurrentRow() : nullptr;
  if (!row) {
    PrintMsg(24, 29);
    return;
  }
  if (mCursorUpdatable == 0) {
    PrintMsg(24, 9);
    return;
  }
  // The asterisk widens the table path to its LPNs while the row is changed. The fifth part from
  // mDoPath is put back at the end, also when the user cancels the values.
  mTable->Set(5, "*", 0);
  int key = 0, attr = 0;
  std::unique_ptr<CKelDbRow> edited(PromptValues(row, &key, &attr));
  if (edited && UpdateRowKeyChange(mCursor, edited.get(), key, attr, mTable) == 1) mRedisplay = true;
  mTable->Set(5, mDoPath->Get(5), 0);
}

// The current row serves as the template, so empty answers repeat its values in the new row.
// Without one the user starts from nulls, and a table has to be present first.
void CKelCmdRows::InsertRow() {
  std::unique_ptr<CKelDbRow> own;
  CKelDbRow* templ = mCursor ? mCursor->CurrentRow() : nullptr;
  if (!templ) {
    if (!TableRequired()) return;
    if (mInsertAllowed == 0) {
      PrintMsg(24, 10);
      return;
    }
    own.reset(MakeTemplate());
    templ = own.get();
    if (!templ) return;
  } else if (mInsertAllowed == 0) {
    PrintMsg(24, 10);
    return;
  }
  int key = 0, attr = 0;
  std::unique_ptr<CKelDbRow> edited(PromptValues(templ, &key, &attr));
  if (!edited) return;
  PrintMsg(24, mTable->InsertRow(edited.get()) == 1 ? 23 : 30);
}

// The row is deleted together with its links, with the table path widened to the LPNs as in
// UpdateRow.
void CKelCmdRows::DeleteRow() {
  if (!mCursor || !mCursor->CurrentRow()) {
    PrintMsg(24, 29);
    return;
  }
  if (mCursorUpdatable == 0) {
    PrintMsg(24, 9);
    return;
  }
  mTable->Set(5, "*", 0);
  const int deleted = DeleteRowAndLinks(mCursor, mTable);
  mTable->Set(5, mDoPath->Get(5), 0);
  if (deleted != 1) return;
  mRedisplay = true;
  const int32_t before = ErrorCount();
  // The deleted row cannot stay current, so the cursor moves on to the next one. Running out of
  // rows gives 18/23, a failed fetch 18/21.
  if (mCursor->Fetch(1) != 1 || !mCursor->CurrentRow()) PrintMsg(18, ErrorCount() > before ? 21 : 23);
}

// Returns 0 when no cursor opens, 2 when the condition matches no row, and 1 otherwise, even if
// the first fetch raised errors. In the first two cases no cursor is left open.
int CKelCmdRows::OpenCursor(const char* condition) {
  // Leading blanks are dropped, so "  A = 1" becomes "A = 1". A condition of blanks alone counts
  // as none and is passed as null.
  const std::string where = condition ? condition + std::strspn(condition, " ") : "";
  CloseCursor();
  mCursor = mTable->OpenCursor(where.empty() ? nullptr : where.c_str(), mScrollMode, mUpdateMode, nullptr);
  if (!mCursor) {
    PrintMsg(24, 26);
    return 0;
  }
  // The modes are read back from the cursor, because what it provides decides later whether a row
  // may be changed or scrolled to.
  mCursor->GetModes(&mCursorUpdatable, &mCursorScrollable);
  mScrollFetch = mCursor->TestCapability(0x2000000u);
  mInsertAllowed = mTable->TestCapability(0x80000000u);
  const int32_t before = ErrorCount();
  if (mCursor->Fetch(1) == 1 && mCursor->CurrentRow()) {
    Print("");
  } else if (ErrorCount() <= before) {
    PrintMsg(24, 31);
    CloseCursor();
    return 2;
  } else {
    PrintMsg(18, 21);
  }
  return 1;
}

// An open cursor may have no current row, for instance past the end. The template is then built
// from the table's columns with each value set to null; without a cursor the table makes the row.
CKelDbRow* CKelCmdRows::MakeTemplate() {
  std::unique_ptr<CKelDbRow> row;
  if (!mCursor) {
    row.reset(mTable->MakeRow());
  } else {
    row.reset(new CKelDbRow(GetSys()));
    if (row && row->InitColumns(mTable->Columns()) != 1) row.reset();
    for (int32_t i = row ? row->ColumnCount() - 1 : -1; i >= 0; --i) row->SetText(i, nullptr);
  }
  return row.release();
}

// Runs the row menu over the matching rows and closes the cursor afterwards. The result is
// kKelActCancel or 26, the latter also when nothing was found.
int32_t CKelCmdRows::OpenAndBrowse(const char* condition) {
  if (!mTable) {
    PrintMsg(18, 3);
    return 26;
  }
  PrintMsg(24, 6);
  if (OpenCursor(condition) != 1) return 26;
  const int32_t answer = Run(mRunMode == kChoosing ? 26 : 27, -1, 0);
  mChosenRow.reset();
  // The key is taken before CloseCursor, while the current row can still be read. Leaving the menu
  // with exit in choosing mode is what picks a row.
  if (answer == kKelActExit && mRunMode == kChoosing && mCursor && mCursor->CurrentRow())
    mChosenRow.reset(MakeKeyRow(mCursor->CurrentRow(), 1));
  CloseCursor();
  return answer == kKelActCancel ? kKelActCancel : 26;
}

// Turns the chosen link into a condition for its row. 0 means nothing to browse, 1 that the link
// belongs to the table already open, and 2 that the current DO was switched to the link's LPN and
// this command reloaded from it.
int CKelCmdRows::FollowLink(int32_t answer, CKelLink* link, std::string* condition) {
  if (answer == kKelActCancel) return PrintMsg(18, 3), 0;
  if (answer == kKelActNone) return PrintMsg(24, 2), 0;
  CKelKeyBuf* keys = link ? link->Row() : nullptr;
  CKelLPN* lpn = keys ? keys->Lpn() : nullptr;
  if (!lpn) return 0;
  char text[kBufferSize];
  if (mTable && lpn->Compare(mTable) == 0) {
    if (KeyConditionText(keys, text, sizeof text) != 1) return 0;
    *condition = text;
    return 1;
  }
  CKelCTable check(GetSys());
  check.Check(lpn);
  CKelCSys* sys = GetSys();
  // The session is tested before the current DO is changed, so a link into a closed environment
  // leaves the current DO alone.
  if ((check.GetAttr() & kKelAttrSession) && sys && sys->SetCurrentDO(lpn) == 1 && ReadDo() == 1) {
    if (KeyConditionText(keys, text, sizeof text) != 1) return 0;
    *condition = text;
    return 2;
  }
  PrintMsg(24, 27, KelText(EnvironmentName(lpn)));
  return 0;
}

// Lets the user browse the links of the picked object, then opens the row behind the link they
// stopped at. The new path is shown when following the link changed the table.
void CKelCmdRows::PickedObject(const int32_t* name, KelPickData* pick) {
  CKelCmdLinks links(GetSys());
  int32_t answer = links.InitForObject(name, pick->containers, 0);
  pick->Release();
  if (answer == 0) answer = links.Run(10, FileId(), 0) == kKelActCancel ? kKelActCancel : kKelActOk;
  std::string condition;
  const int followed = FollowLink(answer, links.CurrentLink(), &condition);
  if (followed == 2) ShowValue(Msg(18, 14), PathText(mDoPath, 5));
  if (followed != 0) OpenAndBrowse(condition.c_str());
}

int32_t CKelCmdRows::ShowLinks() {
  CKelLinkSet* set = CurrentLinkSet();
  if (!set || set->SetId() == -1 || set->Count() < 0) {
    PrintMsg(24, 8);
    Drop(set);
    return kKelActLinks;
  }
  CKelCmdLinks links(GetSys());
  if (links.InitForSet(set) != 1) PrintMsg(24, 17);
  else links.Run(28, -1, 0);
  return kKelActLinks;
}

// Scrollable and updatable exclude each other: a successful choice sets one of the three mode
// flags to 1 and the others to 0. Success returns kKelActExit, which closes the settings menu; a
// refusal returns the action itself, so the menu asks again.
int32_t CKelCmdRows::ChooseMode(int32_t action) {
  const bool scroll = action == kKelActScrollable, update = action == kKelActUpdate;
  if (scroll && mScrollAllowed == 0) return PrintMsg(18, 48), action;
  if (update && mUpdateAllowed == 0) return PrintMsg(24, 32), action;
  mReadOnlyMode = !scroll && !update ? 1 : 0;
  mScrollMode = scroll ? 1 : 0;
  mUpdateMode = update ? 1 : 0;
  return kKelActExit;
}

// One loop serves every menu of the command, and record selects the prompt. Submenus are nested
// calls: 14 for settings, 29 for the cursor state, 26 or 27 for an open cursor. An exit from a
// nested call closes that menu alone, while a cancel is passed up.
int32_t CKelCmdRows::Run(int32_t record, int32_t fileId, int32_t pick) {
  if (!mTable && record == 2) Init();
  SetFileId(fileId);
  // With a cursor already open, the first round shows its current row before prompting.
  mRedisplay = mCursor != nullptr;
  int32_t answer = kKelActNone;
  do {
    if (!mCursor && mRunMode == kPlain && record != 29) {
      CKelCSys* sys = GetSys();
      ShowValue(Msg(18, 14), PathText(sys ? sys->CurrentDO() : nullptr, 5));
    }
    if (mRedisplay && mCursor) PrintCurrentRow();
    mRedisplay = false;
    int32_t name[2] = {0, 0};
    KelPickData data;
    const KelPromptRecord* r = KelPromptRecordOf(record);
    if (!r) return kKelActCancel;
    CKelUi* ui = GetUi();
    // The links of a row or of a picked object are browsed by the KELLINKS
    // command, whose cancel gives back what it deleted and goes back here.
    bool browsedLinks = false;
    if (pick == 1) {
      const std::string prompt = PromptText(record);
      const std::string keywords = KeywordList(record);
      answer = GetObjectOrKeyword(prompt.c_str(), keywords.c_str(), r->actions, name, &data);
    } else {
      answer = AskRecord(record, 2);
    }
    switch (answer) {
      case 0:
        if (record == 2 && pick == 1) PickedObject(name, &data);
        browsedLinks = true;
        break;
      case kKelActEnvironment:
      case kKelActCatalog:
      case kKelActSchema:
      case kKelActTable:
      case kKelActLpn: {
        CKelCSys* sys = GetSys();
        CKelCRoot* current = sys ? sys->CurrentDO() : nullptr;
        if (!current) break;
        // The first four actions serve directly as path levels and as index into kHeader; the LPN
        // action is mapped to level 5, which has no header. Level 4 takes header 18/18 and level
        // name 18/7.
        const int level = answer == kKelActLpn ? 5 : answer;
        static const int kHeader[] = {0, 15, 16, 17, 18};
        const std::string header = level <= 4 ? Message(18, kHeader[level]) : "";
        const std::string levelName = Message(18, level + 3);
        if (ChooseDo(current, level, level <= 4 ? header.c_str() : nullptr, levelName.c_str()) == 1) ReadDo();
        break;
      }
      case kKelActSettings:
        if (Run(14, -1, 0) == kKelActCancel) answer = kKelActCancel;
        break;
      case kKelActOptions:  // Cursor-state
        if (TableRequired() && Run(29, -1, 0) == kKelActCancel) answer = kKelActCancel;
        break;
      case kKelActReadOnly:
      case kKelActScrollable:
      case kKelActUpdate:
        answer = ChooseMode(answer);
        break;
      case kKelActTextual:
        if (TableRequired()) {
          const char* text = GetString(Msg(24, 25), 1);
          if (text) {
            // The typed text is copied because OpenAndBrowse asks further questions before it
            // returns.
            const std::string condition = text;
            answer = OpenAndBrowse(condition.c_str());
          }
        }
        break;
      case kKelActKeys:
        if (TableRequired()) {
          if (!mLpn) {
            PrintMsg(24, 15);
          } else {
            CKelCmdFindRow find(GetSys());
            if (find.AskKeyValues(mLpn, -1) == 1) {
              const std::string condition = find.Buffer2();
              answer = OpenAndBrowse(condition.c_str());
            }
          }
        }
        break;
      case kKelActBrowse:
        if (mCursor && mCursorScrollable == 1 && mScrollFetch == 1) ListCursorRows(mCursor);
        else PrintMsg(24, 7);
        mRedisplay = true;
        break;
      case kKelActFirst:
        Fetch(3, true);
        break;
      case kKelActPrior:
        Fetch(2, true);
        break;
      case kKelActNext:
        Fetch(1, false);
        break;
      case kKelActLast:
        Fetch(4, true);
        break;
      case kKelActSelectSet:
        SelectLinked(true);
        break;
      case kKelActUnselectSet:
        SelectLinked(false);
        break;
      case kKelActEditRow:
        UpdateRow();
        break;
      case kKelActInsert:
        InsertRow();
        break;
      case kKelActDelete:
        DeleteRow();
        break;
      case kKelActMakeLink:
        MakeLinks();
        break;
      case kKelActMakeDa:
        answer = MakeDa();
        break;
      case kKelActLinks:
        // The selection's highlight is taken off while the links are browsed and put back
        // afterwards.
        if (mSelection) mSelection->Highlight(4);
        ShowLinks();
        if (mSelection) mSelection->Highlight(3);
        browsedLinks = true;
        break;
      case kKelActExit:
        // A selection that is not empty is handed to the drawing side on exit, which a cancel does
        // not do.
        if (mSelection && mSelection->Count() >= 1) {
          if (CKelDSys* dsys = GetDSys()) dsys->SetEntSel(mSelection);
        }
        break;
      default:
        break;
    }
    // A cancel typed at any prompt of the step (the key values, a
    // condition, the objects to link, a row's values, a confirmation) ends
    // the whole command: the runner then rolls back what the run did.
    if (ui && ui->TakeCancel() && !browsedLinks) answer = kKelActCancel;
  } while (answer != kKelActYes && answer != kKelActNo && answer != kKelActExit && answer != kKelActCancel &&
           answer != kKelActNone);
  return answer;
}

// Lets the user pick a row of the given table and returns its key row, which the caller then owns.
// The path is copied into mDoPath and the current DO is not touched. Null means a cancel, a
// failure or no row chosen.
CKelKeyBuf* CKelCmdRows::ChooseRow(const CKelPath* path, const char* condition, int32_t) {
  // Has to be set before browsing, because OpenAndBrowse uses it to pick menu 26 and to keep the
  // chosen row.
  mRunMode = kChoosing;
  delete mDoPath;
  mDoPath = new CKelPath(GetSys());
  if (!mDoPath || !path || mDoPath->CopyFrom(const_cast<CKelPath*>(path)) != 1) return nullptr;
  Reset();
  if (OpenTable() != 1) return nullptr;
  TakeCapabilities();
  mChosenRow.reset();
  if (OpenAndBrowse(condition) == kKelActCancel) return nullptr;
  if (Run(38, -1, 0) == kKelActCancel) return nullptr;
  return mChosenRow.release();
}

// ---- finding a row -----------------------------------------------------------

CKelCmdFindRow::~CKelCmdFindRow() {
  delete mKeyValues;
  delete mGivenDescs;
}

// Starts a search with a null value for each key column and an empty list of given columns. The
// key descriptors remain the LPN's, so the LPN must outlive the search.
int CKelCmdFindRow::Prepare(CKelLPN* lpn) {
  Reset();
  mLpn = lpn;
  mKeyDescs = lpn && lpn->KeyDsc() ? lpn->KeyDsc()->Columns() : nullptr;
  delete mKeyValues;
  delete mGivenDescs;
  mKeyValues = new CKelDbRow(GetSys());
  mGivenDescs = new CKelList(GetSys(), 10);
  if (!mKeyValues || !mGivenDescs) {
    PostError(2, 2, nullptr);
    return 0;
  }
  if (!mKeyDescs || mKeyValues->InitColumns(mKeyDescs) != 1) return 0;
  for (int32_t i = mKeyValues->ColumnCount() - 1; i >= 0; --i) mKeyValues->SetText(i, nullptr);
  return 1;
}

// Builds the condition from the columns the user filled in, leaving the others unrestricted. With
// nothing given it returns 0 and mText2 stays empty.
int CKelCmdFindRow::BuildCondition() {
  mText2[0] = 0;
  if (!mGivenDescs || mGivenDescs->Count() == 0) return 0;
  CKelDbRow given(GetSys());
  if (given.InitColumns(mGivenDescs) != 1) {
    PrintMsg(18, 3);
    return 0;
  }
  char value[kBufferSize];
  for (int32_t j = 0; j < mGivenDescs->Count(); ++j) {
    // Values sit in mKeyValues by key position. If just C of a key (A, B, C) was typed, j is 0 and
    // at is 2.
    const int32_t at = mKeyDescs->Find(mGivenDescs->At(j));
    if (at < 0 || ColumnText(mKeyValues, at, value, sizeof value, 0) != 1 ||
        given.SetText(j, mKeyValues->IsNull(at) == 1 ? nullptr : value) != 1) {
      PrintMsg(18, 3);
      return 0;
    }
  }
  // The one printer of conditions: identifiers delimited, values as literals.
  if (given.GetWhereText(mText2, kBufferSize) != 1) {
    mText2[0] = 0;
    return 0;
  }
  return 1;
}

// Asks for the key columns in turn and leaves the finished condition in mText2. The index moves on
// after an accepted or an empty answer, so a refused value brings the same prompt back. A cancel
// returns 0.
int CKelCmdFindRow::AskKeyValues(CKelLPN* lpn, int32_t) {
  if (Prepare(lpn) != 1) {
    PrintMsg(18, 3);
    return 0;
  }
  for (int32_t i = 0; i < mKeyValues->ColumnCount();) {
    char name[CKelDbRow::kNameBufferSize];
    if (mKeyValues->GetColumnName(i, name, sizeof name) != 1) name[0] = 0;
    char prompt[kBufferSize];
    KelFormat(prompt, sizeof prompt, Message(30, 1), KelText(name));
    const char* answer = GetString(prompt, 1);
    if (!answer) return 0;
    if (!*answer) {
      ++i;
      continue;
    }
    if (!StripDotEscape(answer)) {
      PrintMsg(30, 2);
      continue;
    }
    const std::string typed = answer;
    // A value the column does not take was said (18/28 and its cause): the
    // same column is asked again.
    if (SetColumnFromTile(mKeyValues, i, nullptr, typed.c_str()) != 1) continue;
    // The column joins the given list once. If it is already there, the comma expression below
    // deletes the copy and yields false, which counts as success.
    CKelObject* copy = mKeyDescs->At(i) ? mKeyDescs->At(i)->Clone() : nullptr;
    if (!copy ||
        (mGivenDescs->Find(copy) < 0 ? mGivenDescs->Append(copy) != 1 : (delete copy, false))) {
      PrintMsg(18, 3);
      return 0;
    }
    ++i;
  }
  return BuildCondition();
}
