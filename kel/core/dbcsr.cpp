// KEL core: database cursors. Declaration with the session's cursor names
// and the key values, fetching into the row buffer, the quiet end of the
// rows, positioned changes and the search for a row.
#include "kel/core/dbcsr.h"

#include <memory>
#include <string>

#include "kel/core/coldsc.h"
#include "kel/core/dbframe.h"
#include "kel/core/dbrow.h"
#include "kel/core/dbsession.h"
#include "kel/core/dbstm.h"
#include "kel/core/dbsys.h"
#include "kel/core/host.h"
#include "kel/core/list.h"
#include "kel/core/path.h"
#include "tav/client/cursor.h"
#include "tav/values/coldsc.h"
#include "tav/values/ident.h"
#include "tav/values/value.h"

namespace {

// Codes of the end of the rows.
bool IsEndOfRows(int code) {
  return code == static_cast<int>(kTavCursorNoData) || code == static_cast<int>(kTavCursorEndOfSet) ||
         code == static_cast<int>(kTavCursorTopOfSet);
}

}  // namespace

CKelDbCsr::~CKelDbCsr() { Init(); }

int CKelDbCsr::Init() {
  // Closing comes first because Close may report a loss through NoteLost, which still needs mPath.
  if (mCursor && mOpen) Close();
  // The cursor goes before the statement it was declared on.
  if (mCursor) KelInClientFrame(this, nullptr, [&] { delete mCursor; });
  mCursor = nullptr;
  delete mOwnedStm;
  mOwnedStm = nullptr;
  delete mPath;
  mPath = nullptr;
  delete mRow;
  mRow = nullptr;
  KelFrameArea::Delete(&mPosts);
  KelTextFree(mText);
  mText = nullptr;
  mOpen = 0;
  mScrollMode = 0;
  mOnRow = 0;
  // -1 stands for unknown: Declare replaces it with the statement's mode, and while it is still -1
  // GetModes asks the client cursor.
  mUpdatable = -1;
  return 1;
}

CKelDbSession* CKelDbCsr::SessionOf(const CKelPath* path) {
  // The statement's session may have gone meanwhile: no name and no type
  // test can then be had.
  CKelDbSys* db = GetDbSys();
  return db ? db->SessionForWork(path) : nullptr;
}

void CKelDbCsr::NoteLost() {
  if (CKelDbSys* db = GetDbSys()) db->NoteLost(mPath);
}

int CKelDbCsr::BindKeys(CKelDbStm* stm, CKelDbSession* session, int typeCheck) {
  CKelDbRow* key = stm->KeyRow();
  if (!key) return 1;
  // Answers 1 with nothing bound, so Declare carries on when the session cannot take the key
  // types.
  if (typeCheck == 1 && session->CanBindRow(key) != 1) return 1;
  int bound = 1;
  const bool finished = KelInClientFrame(this, mCursor, [&] {
    // Counts parameters apart from columns, since a column without a value object takes no
    // parameter: with columns 0, 1, 2 and none at 1, columns 0 and 2 bind to parameters 0 and 1.
    int32_t parameter = 0;
    for (int32_t i = 0; i < key->ColumnCount() && bound; ++i) {
      CTavValue* value = key->Columns()->At(i).Type();
      if (!value) continue;
      bound = mCursor->BindParamValue(parameter++, value) == 1;
    }
  });
  if (!finished) return 0;
  mSys->TakeClientDiagnostics(mCursor, bound ? 1 : 0);
  return bound ? 1 : 0;
}

int CKelDbCsr::Declare(CKelDbStm* stm, int scroll, int ownership, int typeCheck) {
  // In this branch `stm` supplies only the key row; path, row buffer, text, scroll mode and
  // ownership stay as first declared. If the binding fails, the whole declaration is released and
  // 0 returned.
  if (mCursor && !mOpen) {
    // Declared before: only the key values are bound again.
    CKelDbSession* session = stm ? SessionOf(mPath) : nullptr;
    if (session && BindKeys(stm, session, typeCheck) == 1) return 1;
    Init();
    return 0;
  }
  // Reached by a fresh cursor and by an open one, which is closed and declared anew.
  Init();
  if (!stm || !stm->Client() || !stm->Path()) return 0;
  auto fail = [&] {
    Init();
    return 0;
  };
  CKelList columns(mSys, 10);
  const int32_t n = stm->ColumnCount();
  if (n < 0) return fail();
  for (int32_t i = 0; i < n; ++i) {
    CKelColDsc* dsc = stm->ColumnDesc(i);
    if (!dsc) return fail();
    // An appended descriptor belongs to the list; only a refused one has to be deleted here.
    if (columns.Append(dsc) != 1) {
      delete dsc;
      return fail();
    }
  }
  // The buffer takes the statement's column order, which Fetch relies on when it loads client
  // column i into buffer column i.
  mRow = new CKelDbRow(mSys);
  if (!mRow) return PostError(2, 2, nullptr), fail();
  if (mRow->InitColumns(&columns) != 1) return fail();
  mPath = static_cast<CKelPath*>(stm->Path()->Clone());
  if (!mPath) return fail();
  if (!KelInClientFrame(this, nullptr, [&] { mCursor = new CTavClientCursor; }) || !mCursor) return fail();
  CKelDbSession* session = SessionOf(mPath);
  if (!session) return fail();
  const std::string name = "C" + std::to_string(session->NextCursorNumber());
  int declared = 0;
  if (!KelInClientFrame(this, mCursor, [&] {
        declared = mCursor->Declare(stm->Client(), CTavIdent(name.c_str()), scroll == 1 ? 1 : 0, 0);
      }))
    return fail();
  mSys->TakeClientDiagnostics(mCursor, declared == 1 ? 1 : 0);
  // NoteLost has to run before fail(), whose Init deletes the path it passes on.
  if (declared != 1) return NoteLost(), fail();
  if (BindKeys(stm, session, typeCheck) != 1) return fail();
  // Ownership is taken only after the last step that can fail, so a first declaration that fails
  // leaves the statement with the caller.
  if (ownership == 1) mOwnedStm = stm;
  // The text is kept for display and records only: its passwords masked.
  if (char* raw = stm->TextCopy()) {
    const std::string shown = KelMaskServerPasswords(raw);
    KelTextFree(raw);
    mText = KelTextCopy(shown.c_str());
  }
  mScrollMode = scroll;
  mUpdatable = stm->Mode();
  return 1;
}

int CKelDbCsr::Open() {
  if (!mCursor || mOpen) return 0;
  mOnRow = 0;
  int opened = 0;
  const bool finished = KelInClientFrame(this, mCursor, [&] { opened = mCursor->Open(); });
  if (finished) mSys->TakeClientDiagnostics(mCursor, opened == 1 ? 1 : 0);
  if (finished && opened == 1) {
    mOpen = 1;
    return 1;
  }
  // Reached both when a condition broke off the call and when the client merely refused. The
  // cursor stays declared, so it can be bound again or opened once more.
  if (BeginError(5, 504, nullptr) == 1) {
    if (mPath && mPath->Get(1)) SetErrorText(1031, mPath->Get(1));
    if (mText) SetErrorText(1028, mText);
    CommitError();
  }
  NoteLost();
  return 0;
}

int CKelDbCsr::Fetch(int orientation) {
  if (!mCursor || !mRow) return 0;
  if (orientation < 1 || orientation > 4) return 0;
  int fetched = 0;
  // Lets the scan below tell this fetch's records from older ones: with 2 before and 3 after, only
  // index 0 is looked at, so an end of rows recorded earlier is not mistaken for a new one.
  const int before = ErrorCount();
  const bool finished = KelInClientFrame(this, mCursor, [&] {
    switch (orientation) {
      case 1: fetched = mCursor->FetchNext(); break;
      case 2: fetched = mCursor->FetchPrior(); break;
      case 3: fetched = mCursor->FetchFirst(); break;
      default: fetched = mCursor->FetchLast(); break;
    }
  });
  if (finished) {
    // Provisional: a fetch that finished without delivering a row sets it back to 0 below.
    mOnRow = 1;
    mSys->TakeClientDiagnostics(mCursor, 1);
  }
  if (!finished || fetched != 1) {
    mOnRow = 0;
    // The records this fetch added are the newest.
    for (int i = 0; i < ErrorCount() - before; ++i) {
      // An end of rows returns before NoteLost, because it says nothing about the state of the
      // connection.
      if (ErrorKind(i) == 4 && IsEndOfRows(ErrorCode(i))) {
        ClearErrors();
        return 0;
      }
    }
    NoteLost();
    return 0;
  }
  // A column that cannot be loaded stops the loading; the rest of the row
  // is NULL, so that the buffer never mixes two rows.
  bool loading = true;
  // One area catches what the conversions post, for every column's frame.
  KelFrameArea posts(&mPosts);
  for (int32_t i = 0; i < mRow->ColumnCount(); ++i) {
    CTavValue* value = mRow->Columns()->At(i).Type();
    if (!value) continue;
    int loaded = 0;
    // Only a raised condition ends the loading. If column 1 of 4 raises, columns 1, 2 and 3 become
    // NULL; if its call just answers something other than 1, column 1 alone does and column 2 is
    // still read.
    if (loading) loading = KelInClientFrame<true>(this, mCursor, [&] { loaded = mCursor->GetColumnValue(i, value); });
    if (!loading || loaded != 1) value->SetNull();
  }
  return 1;
}

int CKelDbCsr::Close() {
  if (!mCursor || !mOpen) return 0;
  mOnRow = 0;
  int closed = 0;
  if (KelInClientFrame(this, mCursor, [&] { closed = mCursor->Close(); }))
    mSys->TakeClientDiagnostics(mCursor, closed == 1 ? 1 : 0);
  // Cleared even when the client refuses, so Init does not try to close again and Declare may bind
  // the cursor anew.
  mOpen = 0;
  if (closed != 1) NoteLost();
  return closed == 1 ? 1 : 0;
}

// The row stays the cursor's own: the next Fetch overwrites its values and Init deletes it.
CKelDbRow* CKelDbCsr::CurrentRow() { return mCursor && mOpen && mOnRow ? mRow : nullptr; }

int CKelDbCsr::GetModes(int32_t* updatable, int32_t* scroll) {
  if (!mCursor) return 0;
  if (updatable) {
    int32_t answer = mUpdatable;
    // The client's answer is not stored, so each call asks again; a raised condition counts as not
    // updatable.
    if (answer == -1 && !KelInClientFrame(this, mCursor, [&] { answer = mCursor->IsUpdatable(); })) answer = 0;
    *updatable = answer;
  }
  if (scroll) *scroll = mScrollMode;
  return 1;
}

int CKelDbCsr::UpdateCurrent(CKelDbRow* row) {
  if (!mCursor || !mRow || !row || !row->Columns()) return 0;
  const int32_t n = row->CountSet();
  if (n == 0) return 1;
  std::unique_ptr<CTavColDscList> set;
  int updated = 0;
  const bool finished = KelInClientFrame(this, mCursor, [&] {
    // Sized for the marked columns and filled without gaps: with columns 1 and 3 marked, they land
    // at positions 0 and 1.
    set.reset(new CTavColDscList(n));
    int32_t at = 0;
    for (int32_t i = 0; i < row->ColumnCount(); ++i)
      if (row->IsSet(i)) set->At(at++) = row->Columns()->At(i);
    updated = mCursor->UpdateCurrent(set.get());
  });
  // Success needs both the client's update and the copy into the buffer, so an answer of 0 does
  // not prove that the database row is unchanged.
  const int copied = finished && updated == 1 && mRow->CopyFrom(row) == 1;
  if (finished) mSys->TakeClientDiagnostics(mCursor, copied ? 1 : 0);
  if (!copied) NoteLost();
  return copied ? 1 : 0;
}

// Neither the buffer nor mOnRow changes here, so CurrentRow keeps giving the deleted row's values
// until the next fetch.
int CKelDbCsr::DeleteCurrent() {
  if (!mCursor) return 0;
  int deleted = 0;
  if (KelInClientFrame(this, mCursor, [&] { deleted = mCursor->DeleteCurrent(); }))
    mSys->TakeClientDiagnostics(mCursor, deleted == 1 ? 1 : 0);
  if (deleted != 1) NoteLost();
  return deleted == 1 ? 1 : 0;
}

int CKelDbCsr::FindRow(CKelDbRow* row) {
  // Equal column counts are required because the rows are compared position by position.
  if (!IsOpen() || !mRow || !mRow->Columns() || !row || row->ColumnCount() != mRow->ColumnCount()) return 0;
  // The buffer holds a row only after a fetch that raised nothing.
  for (bool on = mOnRow == 1 || Fetch(1) == 1; on; on = Fetch(1) == 1) {
    bool equal = true;
    for (int32_t i = 0; i < mRow->ColumnCount() && equal; ++i)
      equal = mRow->CompareColumn(i, row->ColumnValue(i), 1) == 0;
    if (equal) return 1;
  }
  return 0;
}

int CKelDbCsr::IsOpen() const { return mCursor && mOpen ? 1 : 0; }

int CKelDbCsr::TestCapability(uint32_t mask) {
  CKelDbSys* db = GetDbSys();
  // Uses FindSession rather than SessionOf, since this is a mere query and SessionOf reports 2/12
  // when there is no connected session.
  CKelDbSession* session = mPath && db ? db->FindSession(mPath) : nullptr;
  return session ? session->TestCapability(mask) : -1;
}
