// TAV client interface: the client cursor (declare, open, the six fetches,
// the current row, positioned DELETE and UPDATE, state queries, close).
#include "tav/client/cursor.h"

#include <memory>

#include "tav/client/varbind.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/proxy.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

CTavClientCursor::CTavClientCursor() = default;

// The base destructor deletes the area only after this body, so mDiag is still valid for the close
// request. The proxy is deleted last because that request goes through it, and TavQuietly keeps a
// failed close from escaping the destructor.
CTavClientCursor::~CTavClientCursor() {
  if (mOpen && mProxy && mCursor) TavQuietly([&] { mProxy->CloseCursor(mDiag, mCursor); });
  mOpen = 0;
  delete mProxy;
  mProxy = nullptr;
}

// Fail posts the code and unwinds, so this may only be called inside a guarded body. Handle 0
// means that no declaration has succeeded yet.
void CTavClientCursor::RequireCursor() {
  if (!mCursor || !mProxy) Fail(kTavCursorBadName);
}

// The handle, name, options and proxy are replaced only after the driver has accepted the new
// declaration. When it refuses, the old handle and name stay, but the old cursor has already been
// closed and mOpen is 0.
int CTavClientCursor::Declare(CTavSqlStmt* statement, const CTavIdent& name, int32_t scroll, int32_t insensitive) {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&]() -> int {
    mDiag->Clear();
    if (!statement || !statement->mProxy) Fail(kTavStmtBadStatementName);
    // A cursor still open under its old declaration is closed first, so
    // that the open flag never describes a cursor this object no longer
    // names (failures of that close are dropped).
    if (mOpen && mProxy && mCursor) {
      TavQuietly([&] { mProxy->CloseCursor(mDiag, mCursor); });
      mDiag->Clear();
    }
    mOpen = 0;
    // The proxy refuses a handle variable that names a registered cursor:
    // the new declaration gets a fresh one.
    TavDrvHandle cursor = 0;
    // The request travels through the statement's proxy but answers into this cursor's area, which
    // is where the parameter descriptors are read from below.
    if (statement->mProxy->DeclareCursor(mDiag, statement->mStatement, &cursor, &name, scroll, insensitive) != 1)
      return 0;
    // A statement of another application: the new cursor is registered in
    // that application's proxy state and can only be reached through it.
    const bool otherState = mProxy && mProxy->State() != statement->mProxy->State();
    // Both flags compare the old members with the statement, so they must be computed before the
    // assignments further down. On a first declaration mCursor is 0 and this one is false, which
    // sends existing bindings through the count check instead of dropping them.
    const bool otherStatement = mCursor != 0 && mStatement != statement->mStatement;
    if (otherStatement) {
      DropBindings();
    } else if (mParamBinds) {
      // The reply brought new parameter descriptors: the values bound
      // before are attached to them again, or the next open would carry
      // none of them.
      const int32_t n = ParamDescCount();
      // Bindings are matched by position only, so a different count discards the whole set: with 2
      // values bound and 3 parameters now described, none is carried over.
      if (n != mParamBinds->Count()) {
        delete mParamBinds;
        mParamBinds = nullptr;
      } else {
        for (int32_t i = 0; i < n; ++i) {
          CTavVarBind* bind = mParamBinds->At(i);
          if (bind && bind->Value()) TavGetParam(*mDiag, i)->SetBound(bind->Value());
        }
      }
    }
    mCursor = cursor;
    mConnection = statement->mConnection;
    mStatement = statement->mStatement;
    if (otherState) {
      delete mProxy;
      mProxy = nullptr;
    }
    // The cursor works on its own clone, which its destructor deletes, so it does not depend on
    // the lifetime of the statement's proxy. A proxy that already shares the statement's state is
    // kept.
    if (!mProxy) mProxy = statement->mProxy->Clone();
    mName = name;
    mScroll = scroll;
    mInsensitive = insensitive;
    return 1;
  });
}

int CTavClientCursor::Open() {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&]() -> int {
    mDiag->Clear();
    RequireCursor();
    if (SendParams() != 1) return 0;
    // Checked before the open request, so that a column left unbound fails here and not after the
    // driver has opened the cursor. A cursor without column bindings passes.
    if (mColumnBinds && !mColumnBinds->AllBound()) Fail(kTavStmtUsingRequiredResults);
    if (mProxy->OpenCursor(mDiag, mCursor) != 1) return 0;
    mOpen = 1;
    return 1;
  });
}

int CTavClientCursor::Close() {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&]() -> int {
    mDiag->Clear();
    RequireCursor();
    if (mProxy->CloseCursor(mDiag, mCursor) != 1) return 0;
    // Cleared only after a successful close; after a failed one the destructor still tries again.
    // The handle is kept, so Open can follow without a new Declare.
    mOpen = 0;
    return 1;
  });
}

int CTavClientCursor::Fetch(int32_t orientation, int32_t offset) {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&]() -> int {
    mDiag->Clear();
    RequireCursor();
    if (mProxy->Fetch(mDiag, mCursor, orientation, offset) != 1) return 0;
    // The row is stored into the bound targets from the area the fetch just filled. A 0 from here
    // comes after the driver has already carried out the fetch.
    if (mColumnBinds && mColumnBinds->StoreRow(mDiag) != 1) return 0;
    return 1;
  });
}

int CTavClientCursor::FetchNext() { return Fetch(kTavCursorNext, 0); }
int CTavClientCursor::FetchPrior() { return Fetch(kTavCursorPrior, 0); }
int CTavClientCursor::FetchFirst() { return Fetch(kTavCursorFirst, 0); }
int CTavClientCursor::FetchLast() { return Fetch(kTavCursorLast, 0); }
int CTavClientCursor::FetchAbsolute(int32_t row) { return Fetch(kTavCursorAbsolute, row); }
int CTavClientCursor::FetchRelative(int32_t offset) { return Fetch(kTavCursorRelative, offset); }

// Answers null without raising anything when this object has not opened the cursor; the later
// checks ask the driver and do raise. The caller owns the returned list.
CTavColDscList* CTavClientCursor::CurrentRowColumns() {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, static_cast<CTavColDscList*>(nullptr));
  if (!mOpen) return nullptr;
  return Guarded(static_cast<CTavColDscList*>(nullptr), [&]() -> CTavColDscList* {
    mDiag->Clear();
    RequireCursor();
    int32_t answer = 0;
    mProxy->GetInfo(mDiag, mCursor, kTavInfoCursorOpen, &answer);
    if (answer != 1) Fail(kTavCursorClosed);
    // Reset so that the 1 from the open query cannot be taken for a position if the next request
    // leaves the variable unwritten.
    answer = 0;
    mProxy->GetInfo(mDiag, mCursor, kTavInfoCursorPosition, &answer);
    if (answer != kTavPositionOnRow) Fail(kTavCursorNotOnRow);
    const int32_t n = ColumnDescCount();
    // Held by a smart pointer because reading a column value may raise, and the unfinished list
    // must then be freed.
    std::unique_ptr<CTavColDscList> list(new CTavColDscList(n));
    for (int32_t i = 0; i < n; ++i) {
      CTavColDsc& entry = list->At(i);
      entry = *TavGetColumn(*mDiag, i);
      if (entry.Type()) FetchColumnValue(i, entry.Type());
    }
    return list.release();
  });
}

// Needs a non-null area and an enclosing guarded body, since it raises its failures. Callers clear
// the area first, so when the reply brings no conditions there are none from an earlier request
// left in it.
int CTavClientCursor::SendPositioned(const CTavUcStr& text) {
  std::unique_ptr<CTavDDA> copy(static_cast<CTavDDA*>(mDiag->Clone()));
  if (!copy) Fail(kTavErrBadDDA);
  // The reply goes into the copy, so the cursor's descriptors, table text
  // and targets stay those of its query; only the conditions come back.
  auto takeConditions = [&] {
    if (copy->Count() > 0) {
      mDiag->Clear();
      mDiag->Merge(*copy);
    }
  };
  const int result = TavTry([&] { return mProxy->ExecuteImmediate(copy.get(), mConnection, &text); },
                            [&](TavConditionCode code) {
                              // Must come before the rethrow: the caller's guard delivers
                              // conditions from mDiag, and the copy is destroyed during unwinding.
                              takeConditions();
                              TavRethrow(code);
                              return 0;
                            });
  takeConditions();
  return result;
}

int CTavClientCursor::DeleteCurrent() {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&]() -> int {
    mDiag->Clear();
    RequireCursor();
    CTavUcStr text(u"DELETE");
    CTavUcStr table;
    // The table text comes from the descriptors of the cursor's query. With table T and a name
    // printed as C the request reads DELETE FROM T WHERE CURRENT OF C; without a table text the
    // FROM part is left out.
    if (mDiag->TableName(&table) && table.Length() > 0) {
      text.Append(u" FROM ");
      text.Append(table);
    }
    text.Append(u" WHERE CURRENT OF ");
    mName.Print(&text);
    return SendPositioned(text);
  });
}

int CTavClientCursor::UpdateCurrent(const CTavColDscList* columns) {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, 0);
  return Guarded(0, [&]() -> int {
    mDiag->Clear();
    RequireCursor();
    if (!columns) return RaiseAlone(kTavErrBadArguments, 0);
    CTavUcStr text(u"UPDATE ");
    CTavUcStr table;
    if (mDiag->TableName(&table) && table.Length() > 0) text.Append(table);
    text.Append(u" SET ");
    bool first = true;
    for (int32_t i = 0; i < columns->Count(); ++i) {
      const CTavColDsc& column = columns->At(i);
      const CTavValue* value = column.Type();
      // A column without a value object is left unchanged in the row, unlike one holding a null
      // value, which is set to NULL. Skipping before the comma is written keeps the list well
      // formed: A=1, B without value and D null give A=1,D=NULL.
      if (!value) continue;
      if (!first) text.Append(u",");
      first = false;
      column.Name().Print(&text);
      text.Append(u"=");
      if (value->IsNull()) {
        text.Append(u"NULL");
      } else {
        // A value without a literal (an infinity, NaN) is no argument.
        CTavUcStr literal;
        if (value->PrintLiteral(&literal) != 1) Fail(kTavErrBadArguments);
        text.Append(literal);
      }
    }
    text.Append(u" WHERE CURRENT OF ");
    mName.Print(&text);
    return SendPositioned(text);
  });
}

// Clears the area like other requests, so conditions of the previous operation must be read before
// a state query. `failure` is answered both for a raised code and for a plain refusal by the
// proxy.
int32_t CTavClientCursor::Query(int32_t code, int32_t failure) {
  if (!mDiag) return RaiseAlone(kTavErrBadDDA, failure);
  return Guarded(failure, [&]() -> int32_t {
    mDiag->Clear();
    RequireCursor();
    int32_t answer = 0;
    if (mProxy->GetInfo(mDiag, mCursor, code, &answer) != 1) return failure;
    return answer;
  });
}

// Asks the driver and neither reads nor updates mOpen.
int32_t CTavClientCursor::IsOpen() { return Query(kTavInfoCursorOpen, 0); }
int32_t CTavClientCursor::IsInsensitive() { return Query(kTavInfoCursorInsensitive, 0) == 1 ? 1 : 0; }
int32_t CTavClientCursor::IsScroll() { return Query(kTavInfoCursorScroll, 0) == 1 ? 1 : 0; }
// A failed query also answers the before-first position, so the value alone does not tell the two
// apart; the conditions in the area do.
int32_t CTavClientCursor::Position() { return Query(kTavInfoCursorPosition, kTavPositionBeforeFirst); }
int32_t CTavClientCursor::IsUpdatable() { return Query(kTavInfoCursorUpdatable, 0); }

int32_t CTavClientCursor::GetColumnData(int32_t i, void* buffer, int32_t offset, int32_t size) {
  return ReadColumnData(i, buffer, offset, size, 0, mCursor, kTavCursorBadName);
}

// Same path as GetColumnData, but with no buffer and the flag set to 1, which asks for the size
// instead of the data.
int32_t CTavClientCursor::GetColumnDataSize(int32_t i) {
  return ReadColumnData(i, nullptr, 0, 0, 1, mCursor, kTavCursorBadName);
}
