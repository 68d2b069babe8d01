// Driver framework: tables reached through SQL text on the connection's own
// driver interface, and their cursors.
#include "tav/protocol/server/sqltable.h"

#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/server/drvserver.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/interdb.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/value.h"

namespace {

// Makes `area` current (with the caller's context word) for a call on the
// connection; the caller's area is current again when the guard goes.
class OnConnection {
 public:
  // The caller's area is read before slot 1 is overwritten, and the destructor puts back exactly
  // that pointer. With no caller area, the context word is not copied and null goes back into the
  // slot.
  explicit OnConnection(CTavDDA* area) : mCaller(TavCurrentDDA()) {
    if (mCaller && area) area->SetContext(mCaller->GetContext());
    TavSetThreadSlot(1, area);
  }
  ~OnConnection() { TavSetThreadSlot(1, mCaller); }
  // A copy would put the caller's area back a second time, perhaps in the middle of a later
  // switch.
  OnConnection(const OnConnection&) = delete;
  OnConnection& operator=(const OnConnection&) = delete;
  CTavDDA* Caller() const { return mCaller; }

 private:
  CTavDDA* mCaller;
};

// The caller learns what the connection's statement reported.
void MergeInto(CTavDDA* caller, CTavDDA* own, TavConditionCode code) {
  if (!caller) return;
  if (own && own->Count() > 0) caller->Merge(*own);
  // Posted only when the caller's area is still empty or its first condition has another code, so
  // a code that the merge already put first does not appear twice.
  if (code != 0 && (caller->Count() == 0 || caller->Code(0) != code)) caller->PostCode(code);
}

// Runs a cleanup step and swallows its failure. Failure handlers need this so that a second error
// does not replace the first, and the cursor's destructor so that nothing is raised out of it.
template <class Body>
void Quiet(Body&& body) {
  TavTry(
      [&] {
        body();
        return 1;
      },
      [](TavConditionCode) { return 0; });
}

// Raises instead of answering null, so it is called inside the TavTry body, where the handler
// turns the failure into conditions for the caller.
CTavDriverIface* ServerOf(CTavDbms* connection) {
  CTavDriverIface* server = connection ? connection->Server() : nullptr;
  if (!server) TavThrow(kTavErrNullArgument, 0, nullptr);
  return server;
}

CTavSrvStmt* AsStatement(TavDrvHandle handle) {
  // The cast is unchecked: the handle must stand for a CTavSrvStmt, such as the one Prepare fills
  // in SetUp.
  return static_cast<CTavSrvStmt*>(TavDrvObject(handle));
}

// The value of slot j of a row, or null for an empty slot.
CTavValue* SlotValue(CTavPtrArray* row, int32_t j) {
  // An object that is not a CTavValue counts as an empty slot too, as does a missing row.
  return row ? dynamic_cast<CTavValue*>(row->Get(j)) : nullptr;
}

// "NULL" or the value's literal as a value of the column's declared type
// (a number arrives as DOUBLE PRECISION whatever the column's type). A
// number without a literal (an infinity, NaN) is out of any column's range.
void AppendLiteral(CTavUcStr& text, const CTavColDsc& column, const CTavValue& value) {
  if (value.IsNull()) {
    text.Append("NULL");
    return;
  }
  CTavUcStr literal;
  if (TavPrintLiteralAs(column.Type(), value, &literal) != 1)
    TavRaise(value.IsNumeric() ? kTavApproxOutOfRange : kTavErrInternal);
  text.Append(literal);
}

CTavDDA* NewArea() {
  // The unique_ptr deletes the area if Create raises; only a created area is handed out, and the
  // receiver owns it.
  std::unique_ptr<CTavDDA> area(new CTavDDA());
  area->Create(kTavRemoteAreaCapacity);
  return area.release();
}

}  // namespace

// --- CTavRemoteUpdTable ----------------------------------------------------------------

int CTavRemoteUpdTable::Open(CTavDbms* connection, const CTavIdent& catalog,
                             const CTavIdent& schema, const CTavIdent& name) {
  CTavDDA* caller = TavCurrentDDA();
  // Declared outside the body so that the handler can see how far it came: zero means that there
  // is no statement to free.
  TavDrvHandle statement = 0;
  CTavDriverIface* server = nullptr;
  return TavTry(
      [&] {
        server = ServerOf(connection);
        mArea = NewArea();
        mConnection = connection;
        mCatalog = catalog;
        mSchema = schema;
        mName = name;
        mTableText = TavRemoteTableText(catalog, schema, name);
        CTavUcStr text;
        text.Assign("Select * From ");
        text.Append(mTableText).Append(" For Read Only");
        {
          OnConnection on(mArea);
          // The statement is prepared but not executed: the column descriptions are read from the
          // area after Prepare, and no row is fetched.
          server->Prepare(mArea, TavDrvHandleOf(connection), &statement, &text);
          const int32_t n = TavGetColumnCount(*mArea);
          // The list stays local until the statement is freed, so a failure halfway, for instance
          // at column 2 of 5, leaves mColumns unset.
          std::unique_ptr<CTavColDscList> columns(new CTavColDscList(n));
          for (int32_t i = 0; i < n; ++i) {
            CTavColDsc* column = TavGetColumn(*mArea, i);
            if (!column) TavThrow(kTavErrInternal, 0, nullptr);
            columns->At(i) = *column;
          }
          server->FreeStatement(mArea, &statement);
          mColumns = columns.release();
        }
        return 1;
      },
      [&](TavConditionCode code) {
        if (statement && server) {
          // The body's guard is already gone when the handler runs, so the table's area has to be
          // made current again for this call.
          OnConnection on(mArea);
          Quiet([&] { server->FreeStatement(mArea, &statement); });
        }
        // Must come before the area is deleted, since the conditions to hand over are in it. The
        // area may still be null here, which MergeInto accepts.
        MergeInto(caller, mArea, code);
        delete mColumns;
        mColumns = nullptr;
        delete mArea;
        mArea = nullptr;
        return TavThrow(code ? code : kTavErrInternal, 0, nullptr);
      });
}

// The area is borrowed and stays with its owner even on failure: InsertRow passes the table's
// area, the cursor's UpdateRow and DeleteRow pass the write area.
void CTavRemoteUpdTable::RunOnConnection(CTavDDA* area, const CTavUcStr& text) {
  CTavDDA* caller = TavCurrentDDA();
  TavDrvHandle statement = 0;
  CTavDriverIface* server = nullptr;
  TavTry(
      [&] {
        server = ServerOf(mConnection);
        OnConnection on(area);
        // The same area serves one statement after another; without this, a failure could hand the
        // caller conditions left by an earlier statement.
        area->Clear();
        server->Prepare(area, TavDrvHandleOf(mConnection), &statement, &text);
        server->Execute(area, statement);
        server->FreeStatement(area, &statement);
        return 1;
      },
      [&](TavConditionCode code) {
        if (statement && server) {
          OnConnection on(area);
          Quiet([&] { server->FreeStatement(area, &statement); });
        }
        MergeInto(caller, area, code);
        return TavThrow(code ? code : kTavErrInternal, 0, nullptr);
      });
}

int CTavRemoteUpdTable::GetAccessMode(int32_t* mode) {
  if (!mode) return TavRaise(kTavErrNullArgument);
  *mode = 0;
  return 1;
}

// Builds the column list and the value list in step, so that both keep the same order. With
// columns A, B, C, a value in slot 0, slot 1 empty and a null value in slot 2, the text ends in
// (A,C) VALUES (<literal>,NULL).
int CTavRemoteUpdTable::InsertRow(CTavPtrArray* row) {
  if (!row || !mColumns || !mArea) return TavRaise(kTavErrNullArgument);
  CTavUcStr names;
  CTavUcStr values;
  int32_t given = 0;
  for (int32_t j = 0; j < mColumns->Count(); ++j) {
    CTavValue* value = SlotValue(row, j);
    if (!value) continue;
    if (given++ > 0) {
      names.Append(",");
      values.Append(",");
    }
    mColumns->At(j).Name().Print(&names);
    AppendLiteral(values, mColumns->At(j), *value);
  }
  if (given == 0) return TavRaise(kTavErrNullArgument);
  CTavUcStr text;
  text.Assign("INSERT INTO ");
  text.Append(mTableText).Append(" (").Append(names).Append(")").Append(" VALUES (");
  text.Append(values).Append(")");
  // Kept before the statement runs, so the text of a failed INSERT can be read as well.
  mLastText = text;
  RunOnConnection(mArea, text);
  return 1;
}

int CTavRemoteUpdTable::OpenCursor(CTavDbmsCursor** cursor, int32_t forUpdate,
                                   CTavColumnCondList* conditions) {
  if (!cursor) return TavRaise(kTavErrNullArgument);
  *cursor = nullptr;
  // Until the table's list has taken the cursor, the unique_ptr deletes it when SetUp raises or
  // Append fails.
  std::unique_ptr<CTavRemoteTableCursor> made(new CTavRemoteTableCursor());
  made->SetUp(this, forUpdate, conditions);
  if (!mCursors.Append(made.get())) return TavRaise(kTavErrNoMemory);
  *cursor = made.release();
  return 1;
}

int CTavRemoteUpdTable::CloseCursor(CTavDbmsCursor** cursor) {
  if (!cursor || !*cursor) return TavRaise(kTavErrNullArgument);
  CTavDbmsCursor* doomed = *cursor;
  *cursor = nullptr;
  // A cursor that is not in the table's list is deleted here directly.
  if (!mCursors.Remove(doomed)) delete doomed;
  return 1;
}

// --- CTavRemoteTableCursor ---------------------------------------------------------------

CTavRemoteTableCursor::~CTavRemoteTableCursor() {
  // After a failed SetUp mStatement is null, so only the members are deleted. Otherwise the table
  // must still exist, because the connection is reached through it.
  if (mTable && mReadArea && mStatement) {
    CTavDbms* connection = mTable->Connection();
    CTavDriverIface* server = connection ? connection->Server() : nullptr;
    OnConnection on(mReadArea);
    // The cursor belongs to the statement, so it has to be closed before the statement is freed.
    if (mOpen && mCursor) Quiet([&] { mCursor->Close(); });
    if (server) {
      TavDrvHandle handle = TavDrvHandleOf(mStatement);
      Quiet([&] { server->FreeStatement(mReadArea, &handle); });
    }
  }
  // Deleted only after the statement is freed, because the statement's markers are bound to the
  // values in this list.
  delete mConditions;
  delete mReadArea;
  delete mWriteArea;
  delete mBound;
}

int CTavRemoteTableCursor::SetUp(CTavRemoteUpdTable* table, int32_t forUpdate,
                                 CTavColumnCondList* conditions) {
  CTavDDA* caller = TavCurrentDDA();
  TavDrvHandle statement = 0;
  CTavDriverIface* server = nullptr;
  return TavTry(
      [&] {
        if (!table || !table->Columns()) TavThrow(kTavErrNullArgument, 0, nullptr);
        server = ServerOf(table->Connection());
        mReadArea = NewArea();
        mWriteArea = NewArea();
        mTable = table;
        // The cursor keeps its own copy, so the caller may drop its list after the call. No
        // conditions become an empty list, so the steps below need no null case.
        mConditions = conditions ? conditions->Clone() : new CTavColumnCondList();
        CTavUcStr text;
        text.Assign("Select * From ");
        text.Append(table->TableText());
        TavAppendConditionTerms(text, *table->Columns(), mConditions);
        if (forUpdate == 0) text.Append(" for read only");
        mText = text;
        OnConnection on(mReadArea);
        server->Prepare(mReadArea, TavDrvHandleOf(table->Connection()), &statement, &text);
        mStatement = AsStatement(statement);
        // Fetch later reads each delivered value from these targets.
        if (!mReadArea->MakeTargets()) TavThrow(kTavErrInternal, 0, nullptr);
        mName = TavNewTableCursorName();
        mStatement->AllocCursor(&mCursor, &mName, 0, 0);
        if (!mCursor) TavThrow(kTavErrInternal, 0, nullptr);
        TavBindConditionMarkers(*mReadArea, mConditions);
        mBound = new CTavPtrArray(table->Columns()->Count());
        mOpen = 0;
        return 1;
      },
      [&](TavConditionCode code) {
        if (statement && server) {
          OnConnection on(mReadArea);
          Quiet([&] { server->FreeStatement(mReadArea, &statement); });
        }
        // The statement was freed above and its cursor went with it; clearing both pointers keeps
        // the destructor from using them again.
        mStatement = nullptr;
        mCursor = nullptr;
        MergeInto(caller, mReadArea, code);
        delete mReadArea;
        mReadArea = nullptr;
        delete mWriteArea;
        mWriteArea = nullptr;
        delete mBound;
        mBound = nullptr;
        return TavThrow(code ? code : kTavErrInternal, 0, nullptr);
      });
}

int CTavRemoteTableCursor::Open() {
  if (!mCursor) return TavRaise(kTavErrNullArgument);
  CTavDDA* caller = TavCurrentDDA();
  return TavTry(
      [&] {
        OnConnection on(mReadArea);
        mCursor->Open();
        // Set only once the open has succeeded, so Fetch answers 0 and the destructor skips Close
        // for a cursor that never opened.
        mOpen = 1;
        return 1;
      },
      [&](TavConditionCode code) {
        MergeInto(caller, mReadArea, code);
        return TavThrow(code ? code : kTavErrInternal, 0, nullptr);
      });
}

int CTavRemoteTableCursor::Close() {
  if (!mCursor) return TavRaise(kTavErrNullArgument);
  CTavDDA* caller = TavCurrentDDA();
  return TavTry(
      [&] {
        OnConnection on(mReadArea);
        // Cleared before the call, so that a Close that fails is not tried again by the
        // destructor.
        mOpen = 0;
        mCursor->Close();
        return 1;
      },
      [&](TavConditionCode code) {
        MergeInto(caller, mReadArea, code);
        return TavThrow(code ? code : kTavErrInternal, 0, nullptr);
      });
}

int CTavRemoteTableCursor::BindColumn(int32_t column, CTavValue* value) {
  if (!mBound) return 0;
  // Only the pointer is kept: the value must live as long as rows are fetched into it.
  return mBound->Set(column, value);
}

int CTavRemoteTableCursor::Fetch() {
  // A cursor that is not open looks the same to the caller as the end of the rows.
  if (!mOpen || !mCursor) return 0;
  CTavDDA* caller = TavCurrentDDA();
  return TavTry(
      [&] {
        OnConnection on(mReadArea);
        if (mCursor->Fetch(kTavFetchNext, 0) != 1) return 0;
        // The SELECT delivers every column of the table, in order.
        for (int32_t j = 0; j < mBound->Count(); ++j) {
          auto* value = static_cast<CTavValue*>(mBound->Get(j));
          if (!value) continue;
          CTavTargetDesc* target = TavGetTarget(*mReadArea, j);
          CTavValue* delivered = target ? target->Bound() : nullptr;
          // A missing target is treated like a delivered null: the bound value becomes null rather
          // than keeping the previous row's content.
          if (!delivered || delivered->IsNull()) {
            value->SetNull();
          } else if (!value->Assign(delivered)) {
            TavThrow(kTavErrInternal, 0, nullptr);
          }
        }
        return 1;
      },
      [&](TavConditionCode code) {
        // These codes become a plain 0 before MergeInto is reached, which keeps the caller's area
        // free of them. Other codes are merged and raised again.
        if (code == 0 || code == 0x203 || code == 0x200) return 0;
        MergeInto(caller, mReadArea, code);
        return TavThrow(code, 0, nullptr);
      });
}

int CTavRemoteTableCursor::UpdateRow(CTavPtrArray* row) {
  if (!mTable || !mTable->Columns() || !row) return TavRaise(kTavErrNullArgument);
  const CTavColDscList& columns = *mTable->Columns();
  CTavUcStr assignments;
  int32_t given = 0;
  for (int32_t j = 0; j < columns.Count(); ++j) {
    CTavValue* value = SlotValue(row, j);
    // An empty slot leaves its column out of the SET list, while a null value sets it to NULL.
    // With slots 0 and 2 filled, the second null, the list is A=<literal>,C=NULL.
    if (!value) continue;
    if (given++ > 0) assignments.Append(",");
    columns.At(j).Name().Print(&assignments);
    if (value->IsNull()) {
      assignments.Append("=NULL");
    } else {
      assignments.Append("=");
      AppendLiteral(assignments, columns.At(j), *value);
    }
  }
  if (given == 0) return TavRaise(kTavErrNullArgument);
  CTavUcStr text;
  text.Assign("UPDATE ");
  text.Append(mTable->TableText()).Append(" SET ").Append(assignments);
  text.Append(" WHERE CURRENT OF ");
  mName.Print(&text);
  // The write area is used because RunOnConnection clears the area it gets; the read area holds
  // the targets of the open SELECT, which the next Fetch still needs.
  mTable->RunOnConnection(mWriteArea, text);
  return 1;
}

int CTavRemoteTableCursor::DeleteRow() {
  if (!mTable) return TavRaise(kTavErrNullArgument);
  CTavUcStr text;
  text.Assign("DELETE");
  text.Append(" FROM ").Append(mTable->TableText()).Append(" WHERE CURRENT OF ");
  // The name ties the statement to the row this cursor stands on, so a row must have been fetched
  // first.
  mName.Print(&text);
  mTable->RunOnConnection(mWriteArea, text);
  return 1;
}
