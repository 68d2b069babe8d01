// Paradox driver: a table open in the companion (requests 4, 5, 8, 12, 14,
// 15 and 18).
#include "drivers/pdx/table.h"

#include <memory>
#include <string>

#include "drivers/pdx/cursor.h"
#include "drivers/pdx/dbms.h"
#include "drivers/pdx/diag.h"
#include "drivers/pdx/link.h"
#include "drivers/pdx/names.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/values/coldsc.h"

// Runs the requests for one table over its connection's companion link, each in an exchange of its
// own: begin with the table's handle, send, then decode the reply. Open comes first, since it
// yields the handle and the column count that the later calls depend on. Inserts and cursors also
// need the column types, which GetColumns keeps from its first successful reply. Cursors sit in a
// doubly linked list owned by the table, as the table itself sits in its connection's list, and
// both lists are mended on every removal.
CTavPdxTable::CTavPdxTable(CTavPdxDbms* dbms)
    : mDbms(dbms), mLink(dbms->Link()), mCollationName(dbms->CollationName()), mLockRetries(dbms->LockRetries()) {
  mForm.mCharSet = dbms->CharSet();
  mForm.mCharSetName = dbms->CharSetName();
  mForm.mCollation = dbms->Collation();
  // With A and B in the list, a new C gets B as its previous, B's next becomes C, and C is the
  // tail.
  mPrevious = dbms->mTableTail;
  if (mPrevious)
    mPrevious->mNext = this;
  else
    dbms->mTableHead = this;
  dbms->mTableTail = this;
  ++dbms->mOpenTables;
}

CTavPdxTable::~CTavPdxTable() {
  // Cursors end while the table's handle is still open. CloseCursor unlinks before it talks to the
  // companion, so the list shrinks on each pass even when a request fails.
  while (mCursorHead) {
    CTavDbmsCursor* cursor = mCursorHead;
    TavQuietly([&] { CloseCursor(&cursor); });
    // A close that failed before its delete still leaves the list.
    if (cursor) {
      Unlink(static_cast<CTavPdxCursor*>(cursor));
      delete cursor;
    }
  }
  if (mOpen && mLink) {
    TavQuietly([&] {
      CTavPdxExchange x(mLink);
      x.Begin(mHandle);
      x.Send(kTavPdxReqCloseTable);
    });
  }
  // A null neighbour marks an end of the list, so the connection's head or tail moves instead; for
  // a sole table both become null.
  if (mPrevious)
    mPrevious->mNext = mNext;
  else
    mDbms->mTableHead = mNext;
  if (mNext)
    mNext->mPrevious = mPrevious;
  else
    mDbms->mTableTail = mPrevious;
  --mDbms->mOpenTables;
}

int CTavPdxTable::Open(const CTavUcStr& catalog, const CTavUcStr& schema, const CTavUcStr& name) {
  if (!mLink) return TavRaise(kTavErrInternal);
  return TavGuarded([&] {
    CTavPdxExchange x(mLink);
    mDbms->Enter(&x);
    x.Begin();
    mDbms->PutPath(&x, catalog, schema, name, kTavPdxTableNameSize);
    x.Send(kTavPdxReqOpenTable);
    // The reply goes into locals first: if one of these reads raises, the members are untouched
    // and the table does not count as open.
    const uint32_t handle = x.GetU32();
    const uint8_t locks = x.GetU8();
    const uint16_t columns = x.GetU16();
    mHandle = handle;
    mOpen = true;
    mLocksRecords = locks != 0;
    mColumnCount = columns;
    return 1;
  });
}

int CTavPdxTable::GetAccessMode(int32_t* mode) {
  if (!mode) return TavRaise(kTavErrNullArgument);
  *mode = 0;
  return 1;
}

int CTavPdxTable::GetColumns(CTavColDscList** columns) {
  if (!columns) return TavRaise(kTavErrNullArgument);
  *columns = nullptr;
  if (!mOpen || !mLink) return TavRaise(kTavErrInternal);
  return TavGuarded([&] {
    CTavPdxExchange x(mLink);
    x.Begin(mHandle);
    x.Send(kTavPdxReqColumns);
    CTavPdxReader r = x.Rest();
    std::vector<int32_t> types;
    std::vector<uint8_t> letters;
    // Owned here until the release below, so a width mismatch frees the list.
    std::unique_ptr<CTavColDscList> list(TavPdxParseColumns(&r, mForm, &types, &letters));
    // The record forms are the table's: a block of another width is no
    // description of it.
    if (static_cast<int32_t>(types.size()) != mColumnCount) TavRaise(kTavPdxErrCommunication);
    // Types, letters and names are filled together and only once, so one index fits all three and
    // later calls leave them as they are.
    if (mTypes.empty()) {
      mTypes = std::move(types);
      mLetters = std::move(letters);
      mNames.clear();
      for (int32_t i = 0; i < mColumnCount; ++i) mNames.push_back(list->At(i).Name().Name());
    }
    *columns = list.release();
    return 1;
  });
}

void CTavPdxTable::CheckServed(int32_t column) const {
  // The letters are empty until GetColumns has succeeded; until then, and for an index out of
  // range, the check passes silently.
  if (column < 0 || static_cast<size_t>(column) >= mLetters.size()) return;
  const char* type = TavPdxUnservedType(mLetters[static_cast<size_t>(column)]);
  if (!type) return;
  const TavPdxNarrowName name(mNames[static_cast<size_t>(column)]);
  const std::string what = std::string(name.Text()) + " (" + type + ")";
  TavPdxRaiseDiag(kTavPdxDiagRequest, 2, "Unsupported data type in column %s", what.c_str());
}

void CTavPdxTable::NeedTypes() {
  // A table of no columns would keep its types empty for good, so the count is tested too, or each
  // call would send the request again.
  if (!mTypes.empty() || mColumnCount == 0) return;
  CTavColDscList* columns = nullptr;
  GetColumns(&columns);
  delete columns;
}

int CTavPdxTable::GetIndexes(CTavIndexDscList** indexes) {
  if (!indexes) return TavRaise(kTavErrNullArgument);
  *indexes = nullptr;
  if (!mOpen || !mLink) return TavRaise(kTavErrInternal);
  return TavGuarded([&] {
    CTavPdxExchange x(mLink);
    x.Begin(mHandle);
    x.Send(kTavPdxReqIndexes);
    CTavPdxReader r = x.Rest();
    *indexes = TavPdxParseIndexes(&r, mForm);
    return 1;
  });
}

int32_t CTavPdxTable::GetRowCount() {
  if (!mOpen || !mLink) return TavRaise(kTavErrInternal);
  int32_t count = 0;
  TavGuarded([&] {
    CTavPdxExchange x(mLink);
    x.Begin(mHandle);
    x.Send(kTavPdxReqRowCount);
    count = static_cast<int32_t>(x.GetU32());
    return 1;
  });
  return count;
}

int CTavPdxTable::InsertRow(CTavPtrArray* row) {
  if (!row) return TavRaise(kTavErrNullArgument);
  if (!mOpen || !mLink) return TavRaise(kTavErrInternal);
  return TavGuarded([&] {
    NeedTypes();
    // Extra entries are ignored: a row of 7 for a table of 5 columns sends the first 5.
    if (row->Count() < mColumnCount) return TavRaise(kTavErrBadArguments);
    std::vector<CTavValue*> values(static_cast<size_t>(mColumnCount));
    for (int32_t i = 0; i < mColumnCount; ++i) {
      // An entry that is no CTavValue becomes null here, and is written like a NULL.
      values[static_cast<size_t>(i)] = dynamic_cast<CTavValue*>(row->Get(i));
      // Only a real value is refused for an unserved column; a NULL may pass.
      if (values[static_cast<size_t>(i)] && !values[static_cast<size_t>(i)]->IsNull()) CheckServed(i);
    }
    CTavPdxExchange x(mLink);
    x.Begin(mHandle);
    // Encoding comes before the send, so a value that cannot be written raises with no insert
    // requested.
    TavPdxEncodeRecord(&x, mTypes, values.data(), mForm, true);
    x.Send(kTavPdxReqInsert);
    return 1;
  });
}

int CTavPdxTable::OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate, CTavColumnCondList* conditions) {
  if (!cursor) return TavRaise(kTavErrNullArgument);
  *cursor = nullptr;
  if (!mOpen || !mLink) return TavRaise(kTavErrInternal);
  return TavGuarded([&] {
    NeedTypes();
    // The cursor joins the list only after the companion has opened it; a failure before that
    // frees it and leaves list and count alone.
    auto made = std::make_unique<CTavPdxCursor>(this, forUpdate, conditions);
    made->OpenInCompanion();
    CTavPdxCursor* c = made.release();
    c->mPrevious = mCursorTail;
    if (mCursorTail)
      mCursorTail->mNext = c;
    else
      mCursorHead = c;
    mCursorTail = c;
    ++mCursorCount;
    *cursor = c;
    return 1;
  });
}

void CTavPdxTable::Unlink(CTavPdxCursor* c) {
  // A cursor with no previous that is not the head is in no list, so unlinking it twice does not
  // lower the count twice.
  if (c->mPrevious)
    c->mPrevious->mNext = c->mNext;
  else if (mCursorHead == c)
    mCursorHead = c->mNext;
  else
    return;
  if (c->mNext)
    c->mNext->mPrevious = c->mPrevious;
  else
    mCursorTail = c->mPrevious;
  c->mNext = c->mPrevious = nullptr;
  --mCursorCount;
}

int CTavPdxTable::CloseCursor(CTavDbmsCursor** cursor) {
  if (!cursor || !*cursor) return TavRaise(kTavErrNullArgument);
  auto* c = dynamic_cast<CTavPdxCursor*>(*cursor);
  if (!c) return TavRaise(kTavErrBadArguments);
  *cursor = nullptr;
  Unlink(c);
  // The failure is held back so that the handle's release and the delete still happen; a failed
  // release is dropped.
  TavConditionCode failed = 0;
  TavTry([&] { return c->Close(); }, [&](TavConditionCode code) { return failed = code, 0; });
  if (c->HasHandle() && mLink) {
    TavQuietly([&] {
      CTavPdxExchange x(mLink);
      x.Begin(c->Handle());
      x.Send(kTavPdxReqReleaseCursor);
    });
  }
  delete c;
  // A changed record that could not be written is no quiet success.
  if (failed) return TavRaise(failed);
  return 1;
}
