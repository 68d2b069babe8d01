// SQL statements and parser: DELETE and UPDATE (positioned and searched),
// their SET clauses and assignment row, INSERT and the single-row SELECT,
// with the executable forms that Prepare builds and Execute runs.
#include "tav/sql/parse/dmlstmt.h"

#include <memory>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/filter.h"
#include "tav/sql/eval/fromlist.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/query.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/sql/eval/tablesrc.h"
#include "tav/sql/parse/cursorspec.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

namespace {

// Runs a Prepare or Execute body inside a TRY level: every raise in it
// unwinds (so nothing runs on after a raise that found no level), what the
// body holds is released, and the code is raised again to the caller.
template <class Body>
auto Guarded(Body&& body) -> decltype(body()) {
  return TavTry(body, [](TavConditionCode code) -> decltype(body()) {
    TavThrow(code, 0, nullptr);
    return {};
  });
}

// 14137: an INSERT query whose degree is not the table's.
constexpr TavConditionCode kTavErrDegreeViolation = 0x3739;
// The session's access mode READ ONLY (SET TRANSACTION READ ONLY).
constexpr int32_t kAccessReadOnly = 1;

// The statement object a compile or run needs; none is a caller's fault.
CTavExecStmt& RequireStatement(CTavExecContext* ec) {
  if (!ec || !ec->mStatement || !ec->mSession) TavThrow(kTavErrNullArgument, 0, nullptr);
  return *ec->mStatement;
}

bool SessionReadOnly(CTavExecContext* ec) {
  return ec && ec->mSession && ec->mSession->AccessMode() == kAccessReadOnly;
}

// End of Prepare: what the compile added to the working row sources becomes
// the prepared set, which no run ever touches.
void KeepPreparedSources(CTavExecStmt& statement) {
  statement.PreparedSources().Clear();
  statement.PreparedSources().CopyFrom(statement.WorkingSources());
  statement.WorkingSources().Clear();
}

// Start of Execute: the run works on fresh copies of the prepared sources.
void RefreshWorkingSources(CTavExecStmt& statement) {
  statement.WorkingSources().Clear();
  statement.WorkingSources().CopyFrom(statement.PreparedSources());
}

// Runs `body`; answers the code it raised (held back), 0 when it finished.
template <class Body>
TavConditionCode HoldBack(Body&& body) {
  TavConditionCode held = 0;
  TavTry(
      [&] {
        body();
        return 1;
      },
      [&](TavConditionCode code) {
        held = code;
        return 0;
      });
  return held;
}

// Closes after a run: a close failure is raised only when the run itself
// succeeded; otherwise the run's own code is the one reported.
template <class Close>
void CloseAfter(TavConditionCode held, Close&& close) {
  if (!held) {
    close();
    return;
  }
  HoldBack(close);
}

// A searched statement's internal cursor lent to a cursor object for one
// call, so that the context's cursor is a cursor object; handed back
// however the call ends.
class CCursorLoan {
 public:
  CCursorLoan(CTavExecCursor& holder, CTavNodeCursorSpecExec* cursor) : mHolder(holder) {
    mHolder.SetRuntime(cursor);
  }
  ~CCursorLoan() { mHolder.DetachRuntime(); }
  CCursorLoan(const CCursorLoan&) = delete;
  CCursorLoan& operator=(const CCursorLoan&) = delete;

 private:
  CTavExecCursor& mHolder;
};

// A FROM node at the head of the statement's scope list while it lives.
class CScopeEntry {
 public:
  CScopeEntry(CTavExecStmt& statement, CTavNodeNestedLoop* join) : mScopes(statement.Scopes()) {
    if (!mScopes->Prepend(join)) TavThrow(kTavErrNoMemory, 0, nullptr);
  }
  ~CScopeEntry() { mScopes->DetachFirst(); }
  CScopeEntry(const CScopeEntry&) = delete;
  CScopeEntry& operator=(const CScopeEntry&) = delete;

 private:
  CTavList* mScopes;
};

// The FROM node of a compiled query block (projection over filter over the
// nested loop), or null for any other shape.
CTavNodeNestedLoop* BlockOf(CTavNode* compiled) {
  auto* project = dynamic_cast<CTavNodeProject*>(compiled);
  auto* filter = dynamic_cast<CTavNodeFilter*>(project ? project->Source() : compiled);
  return dynamic_cast<CTavNodeNestedLoop*>(filter ? filter->Source() : nullptr);
}

// The library cursor named `name` with its run-time cursor, an updatable
// one marked as named by a positioned statement; 0x3797 when there is none.
CTavExecCursor& FindLibraryCursor(CTavExecContext* ec, const CTavIdent& name) {
  CTavSrvCursor* found = ec->mSession->FindCursor(name);
  auto* cursor = dynamic_cast<CTavExecCursor*>(found);
  if (!cursor || !cursor->Runtime()) TavRaise(kTavErrCursorNotFound);
  // A read-only cursor refuses the statement, and it changes nothing there.
  if (cursor->IsUpdatable()) cursor->NamedByPositioned();
  return *cursor;
}

// The statement object whose row sources a declared cursor runs on.
CTavExecStmt* CursorStatement(CTavExecCursor& cursor) {
  return cursor.OwnStatement() ? cursor.OwnStatement() : cursor.Owner();
}

// The columns of row source 0 that `statement` runs or will run on: the
// working sources while they are there, else the prepared ones (a declared
// cursor that is not open keeps only those).
CTavColDscList* FirstSourceColumns(CTavExecStmt& statement) {
  if (statement.WorkingSources().Count() > 0) return statement.WorkingSources().ColumnsOf(0);
  return statement.PreparedSources().ColumnsOf(0);
}

void RaiseForColumn(TavConditionCode code, const CTavIdent& column) {
  const CTavIdent none;
  TavSetDiagNames(none, none, none, none, none, column);
  TavRaise(code);
}

// 0x2504 for a row source that cannot be updated, with the names of its
// table and its server (password masked, as the table-name printer shows
// it) in the condition.
void RaiseTableReadOnly(CTavRowSrc& source, CTavExecContext* ec) {
  const CTavIdent none;
  CTavNodeTableName& table = source.TableName();
  if (CTavNodeQualifiedName* name = table.QualifiedName()) {
    TavSetDiagNames(name->Catalog(), ec->mSession->Catalog(), name->Schema(),
                    ec->mSession->Schema(), name->Name(), none);
  }
  CTavDDA* area = TavCurrentDDA();
  if (area && table.HasServer()) {
    CTavNodeTableName serverOnly;
    serverOnly.SetServer(table.Server());
    CTavUcStr printed;
    serverOnly.Print(printed);
    if (printed.Length() > 1) area->SetItem(kTavDiagServerName, CTavUcStr(printed.Text() + 1));
  }
  TavRaise(kTavErrTableReadOnly);
}

// Target i of the area and the value it receives; a missing descriptor and
// one without a value both raise 0xA011, so nothing is written through a
// null value.
CTavValue* TargetValue(CTavDDA& area, int32_t i) {
  CTavTargetDesc* target = TavGetTarget(area, i);
  CTavValue* value = target ? target->Bound() : nullptr;
  if (!value) TavRaise(kTavErrIndexRange);
  return value;
}

// One target's assignment: a condition it raises (a conversion failure) is
// posted into the area, not raised.
void DeliverInto(CTavDDA& area, CTavValue* target, const CTavValue* source) {
  TavTry(
      [&] {
        if (!source) {
          target->SetNull();
        } else {
          target->Assign(source);
        }
        return 1;
      },
      [&](TavConditionCode code) {
        // A condition raised through TavRaise is in the area already.
        if (area.Count() == 0 || area.Code(0) != code) {
          area.SetCode(code);
          area.Post();
        }
        return 0;
      });
}

// Publishes result column descriptors into the current area when it has
// none yet.
void PublishColumns(const CTavColDscList& columns) {
  CTavDDA* area = TavCurrentDDA();
  const int32_t count = columns.Count();
  if (!area || count <= 0 || TavGetColumnCount(*area) != 0) return;
  TavCreateColumns(*area, count);
  for (int32_t i = 0; i < count; ++i) {
    if (CTavColDsc* published = TavGetColumn(*area, i)) *published = columns.At(i);
  }
}

// The searched loop over the internal cursor: `step` changes the current
// row. The cursor is closed in every case (only when open, so a failed Open
// reports its own code); no row changed stores count 0 and raises 0x201.
template <class Step>
int RunSearched(CTavNodeCursorSpecExec& cursor, CTavExecContext& run, Step&& step) {
  int32_t count = 0;
  const TavConditionCode held = HoldBack([&] {
    cursor.Open(&run);
    while (cursor.FetchNext(&run)) {
      step();
      ++count;
    }
    if (CTavDDA* area = TavCurrentDDA()) area->SetRowCount(count);
  });
  if (cursor.IsOpen()) CloseAfter(held, [&] { cursor.Close(&run); });
  if (held) return TavThrow(held, 0, nullptr);
  if (count == 0) return TavRaise(kTavErrNotModified);
  return 1;
}

}  // namespace

// --- CTavNodeSetClause ---------------------------------------------------------------

CTavNodeSetClause::CTavNodeSetClause(const CTavNodeSetClause& other)
    : CTavNode(other), mColumn(other.mColumn), mValue(TavCloneOrNull(other.mValue)) {}

CTavNodeSetClause::~CTavNodeSetClause() { delete mValue; }

void CTavNodeSetClause::Set(const CTavIdent& column, CTavNode* value) {
  mColumn = column;
  TavAdopt(mValue, value);
}

CTavNodeSetClause* CTavNodeSetClause::Clone() const { return new CTavNodeSetClause(*this); }

int CTavNodeSetClause::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    mColumn.Print(&out);
    out.Append("=");
    if (mValue) mValue->Print(out);
  });
}

// --- CTavNodeSetClauseList -----------------------------------------------------------

int CTavNodeSetClauseList::HasNoDuplicates() const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    auto* a = dynamic_cast<CTavNodeSetClause*>(ItemAt(i));
    if (!a) continue;
    for (int32_t j = i + 1; j < count; ++j) {
      auto* b = dynamic_cast<CTavNodeSetClause*>(ItemAt(j));
      if (b && a->Column() == b->Column()) return 0;
    }
  }
  return 1;
}

CTavNodeSetClauseList* CTavNodeSetClauseList::Clone() const {
  return new CTavNodeSetClauseList(*this);
}

int CTavNodeSetClauseList::Print(CTavUcStr& out) { return PrintItems(out, ", "); }

CTavNodeSetRow* CTavNodeSetClauseList::Compile(CTavExecContext* ec) {
  return Guarded([&]() -> CTavNodeSetRow* {
    CTavExecStmt& statement = RequireStatement(ec);
    auto* holder = dynamic_cast<CTavExecCursor*>(ec->mCursor);
    CTavNodeCursorSpecExec* cursor = holder ? holder->Runtime() : nullptr;
    if (!cursor || !cursor->ResultColumns()) return TavRaise(kTavErrCursorNotFound), nullptr;
    // A declared cursor's table is row source 0 of its own statement object;
    // an internal cursor's is that of the statement being compiled.
    CTavExecStmt* cursorStatement = holder->OwnStatement() ? holder->OwnStatement() : &statement;
    CTavColDscList* tableColumns = FirstSourceColumns(*cursorStatement);
    if (!tableColumns) return TavRaise(kTavErrInternal), nullptr;
    const CTavColDscList& resultColumns = *cursor->ResultColumns();
    const CTavColDscList* updateColumns = cursor->UpdateColumns();

    auto row = std::make_unique<CTavNodeSetRow>(tableColumns->Count());
    CTavCompileContext cc;
    const int32_t count = Count();
    for (int32_t i = 0; i < count; ++i) {
      auto* clause = dynamic_cast<CTavNodeSetClause*>(ItemAt(i));
      if (!clause || !clause->Value()) return TavRaise(kTavErrInternal), nullptr;
      const CTavIdent& name = clause->Column();
      if (resultColumns.Find(name) < 0)
        return RaiseForColumn(kTavErrColumnUnaccessible, name), nullptr;
      const int32_t index = tableColumns->Find(name);
      if (index < 0) return RaiseForColumn(kTavErrColumnUnaccessible, name), nullptr;
      if (updateColumns && updateColumns->Find(name) < 0)
        return RaiseForColumn(kTavErrNotUpdatableColumn, name), nullptr;
      CTavColDsc column;
      CTavNode* compiled = clause->Value()->CompileValue(&column, ec, &cc);
      row->SetValueAt(index, compiled);
      if (!compiled) return TavRaise(kTavErrInternal), nullptr;
      if (compiled->Kind() == kTavKindNull) continue;
      const CTavValue* type = tableColumns->At(index).Type();
      if (!column.Type()) {
        // A dynamic parameter or DEFAULT takes the column's type.
        compiled->Bind(type, 1, 0);
      } else if (!type || !type->IsAssignable(column.Type())) {
        return TavRaise(kTavErrDataTypesMismatch), nullptr;
      }
    }
    return row.release();
  });
}

// --- CTavNodeSetRow ------------------------------------------------------------------

CTavNodeSetRow::CTavNodeSetRow(int32_t count) : mCount(count < 0 ? 0 : count) {
  // The row first: an allocation that raises then leaves nothing behind.
  std::unique_ptr<CTavPtrArray> row(new CTavPtrArray(mCount));
  if (mCount > 0) {
    mValues = static_cast<CTavNode**>(TavAlloc(sizeof(CTavNode*) * size_t(mCount)));
    for (int32_t i = 0; i < mCount; ++i) mValues[i] = nullptr;
  }
  mRow = row.release();
}

CTavNodeSetRow::~CTavNodeSetRow() {
  if (mValues) {
    for (int32_t i = 0; i < mCount; ++i) delete mValues[i];
    TavFree(mValues);
  }
  delete mRow;
}

CTavNode* CTavNodeSetRow::ValueAt(int32_t i) const {
  if (i < 0 || i >= mCount) return nullptr;
  return mValues[i];
}

void CTavNodeSetRow::SetValueAt(int32_t i, CTavNode* value) {
  if (i < 0 || i >= mCount) {
    delete value;
    return;
  }
  if (mValues[i] != value) {
    delete mValues[i];
    mValues[i] = value;
  }
}

CTavPtrArray* CTavNodeSetRow::EvaluateSetRow(CTavExecContext* ec) {
  for (int32_t i = 0; i < mCount; ++i) {
    mRow->Set(i, mValues[i] ? mValues[i]->Evaluate(ec) : nullptr);
  }
  return mRow;
}

// --- CTavNodeDeletePositioned --------------------------------------------------------

CTavNodeDeletePositioned::CTavNodeDeletePositioned(const CTavNodeDeletePositioned& other)
    : CTavNodeStmt(other), mTable(TavCloneOrNull(other.mTable)), mCursor(other.mCursor) {}

CTavNodeDeletePositioned::~CTavNodeDeletePositioned() { delete mTable; }

void CTavNodeDeletePositioned::Set(CTavNodeTableName* table, const CTavIdent& cursor) {
  TavAdopt(mTable, table);
  mCursor = cursor;
}

CTavNodeDeletePositioned* CTavNodeDeletePositioned::Clone() const {
  return new CTavNodeDeletePositioned(*this);
}

int CTavNodeDeletePositioned::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("DELETE ");
    if (mTable) {
      out.Append("FROM ");
      mTable->Print(out);
    }
    out.Append(" WHERE CURRENT OF ");
    mCursor.Print(&out);
  });
}

CTavNode* CTavNodeDeletePositioned::Prepare(CTavExecContext* ec) {
  return Guarded([&]() -> CTavNode* {
    RequireStatement(ec);
    FindLibraryCursor(ec, mCursor);
    return Clone();
  });
}

int CTavNodeDeletePositioned::Execute(CTavExecContext* ec) {
  return Guarded([&]() -> int {
    RequireStatement(ec);
    // Found by name at every run: the cursor may have been closed, opened
    // again or freed since the statement was prepared.
    CTavExecCursor& cursor = FindLibraryCursor(ec, mCursor);
    CTavExecContext run(ec->mSession, CursorStatement(cursor), &cursor);
    if (!cursor.Runtime()->DeleteCurrent(&run)) return 0;
    if (CTavDDA* area = TavCurrentDDA()) area->SetRowCount(1);
    return 1;
  });
}

// --- CTavNodeSearchedStmt ------------------------------------------------------------

CTavNodeSearchedStmt::CTavNodeSearchedStmt(const CTavNodeSearchedStmt& other)
    : CTavNodeStmt(other), mTable(TavCloneOrNull(other.mTable)),
      mCondition(TavCloneOrNull(other.mCondition)) {}

CTavNodeSearchedStmt::~CTavNodeSearchedStmt() {
  delete mTable;
  delete mCondition;
}

void CTavNodeSearchedStmt::SetParts(CTavNodeTableName* table, CTavNode* condition) {
  TavAdopt(mTable, table);
  TavAdopt(mCondition, condition);
}

CTavNodeCursorSpecExec* CTavNodeSearchedStmt::PrepareCursor(CTavExecContext* ec) {
  return Guarded([&]() -> CTavNodeCursorSpecExec* {
    if (!mTable) return TavRaise(kTavErrInternal), nullptr;
    // SELECT * FROM table [WHERE condition], built from copies so that the
    // statement keeps its own parts.
    auto named = std::make_unique<CTavNodeNamedTable>();
    named->Set(mTable->Clone(), CTavIdent(), nullptr);
    auto from = std::make_unique<CTavNodeFromList>();
    from->SetList(new CTavList());
    if (!from->List()->Append(named.get())) return TavThrow(kTavErrNoMemory, 0, nullptr), nullptr;
    named.release();
    auto tableExpr = std::make_unique<CTavNodeTableExpr>();
    tableExpr->Set(from.release(), TavCloneOrNull(mCondition), nullptr, nullptr);
    auto query = std::make_unique<CTavNodeQuerySpec>();
    query->Set(0, new CTavNodeSelectList(), tableExpr.release());
    CTavNodeCursorSpec spec;
    spec.Set(query.release(), nullptr, nullptr);

    std::unique_ptr<CTavNode> prepared(spec.Prepare(ec));
    auto* cursor = dynamic_cast<CTavNodeCursorSpecExec*>(prepared.get());
    if (!cursor) return TavRaise(kTavErrInternal), nullptr;
    // Forward-only and sensitive: every row it reads is one to change, so
    // the table's row source opens for update when the cursor can change
    // rows.
    cursor->SetDeclaredForUpdate(1);
    cursor->SetOptions(0, 0, ec);
    prepared.release();
    return cursor;
  });
}

// --- CTavNodeDeleteSearched ----------------------------------------------------------

CTavNodeDeleteSearched* CTavNodeDeleteSearched::Clone() const {
  return new CTavNodeDeleteSearched(*this);
}

int CTavNodeDeleteSearched::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("DELETE FROM ");
    if (Table()) Table()->Print(out);
    if (Condition()) {
      out.Append(" WHERE ");
      Condition()->Print(out);
    }
  });
}

CTavNode* CTavNodeDeleteSearched::Prepare(CTavExecContext* ec) {
  return Guarded([&]() -> CTavNode* {
    CTavExecStmt& statement = RequireStatement(ec);
    auto exec = std::make_unique<CTavNodeDeleteSearchedExec>();
    exec->SetCursor(PrepareCursor(ec));
    KeepPreparedSources(statement);
    return exec.release();
  });
}

CTavNodeDeleteSearchedExec::~CTavNodeDeleteSearchedExec() { delete mCursor; }

void CTavNodeDeleteSearchedExec::SetCursor(CTavNodeCursorSpecExec* cursor) {
  TavAdopt(mCursor, cursor);
}

int CTavNodeDeleteSearchedExec::Execute(CTavExecContext* ec) {
  return Guarded([&]() -> int {
    CTavExecStmt& statement = RequireStatement(ec);
    if (!mCursor) return TavRaise(kTavErrNotPrepared);
    CTavExecCursor holder(&statement);
    CCursorLoan loan(holder, mCursor);
    CTavExecContext run(ec->mSession, &statement, &holder);
    RefreshWorkingSources(statement);
    return RunSearched(*mCursor, run, [&] { mCursor->DeleteCurrent(&run); });
  });
}

// --- CTavNodeUpdatePositioned --------------------------------------------------------

CTavNodeUpdatePositioned::CTavNodeUpdatePositioned(const CTavNodeUpdatePositioned& other)
    : CTavNodeStmt(other), mTable(TavCloneOrNull(other.mTable)),
      mClauses(TavCloneOrNull(other.mClauses)), mCursor(other.mCursor) {}

CTavNodeUpdatePositioned::~CTavNodeUpdatePositioned() {
  delete mTable;
  delete mClauses;
}

void CTavNodeUpdatePositioned::Set(CTavNodeTableName* table, CTavNodeSetClauseList* clauses,
                                   const CTavIdent& cursor) {
  TavAdopt(mTable, table);
  TavAdopt(mClauses, clauses);
  mCursor = cursor;
}

CTavNodeUpdatePositioned* CTavNodeUpdatePositioned::Clone() const {
  return new CTavNodeUpdatePositioned(*this);
}

int CTavNodeUpdatePositioned::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("UPDATE ");
    if (mTable) mTable->Print(out);
    out.Append(" SET ");
    if (mClauses) mClauses->Print(out);
    out.Append(" WHERE CURRENT OF ");
    mCursor.Print(&out);
  });
}

CTavNode* CTavNodeUpdatePositioned::Prepare(CTavExecContext* ec) {
  return Guarded([&]() -> CTavNode* {
    RequireStatement(ec);
    if (!mClauses) return TavRaise(kTavErrInternal), nullptr;
    CTavExecCursor& cursor = FindLibraryCursor(ec, mCursor);
    auto exec = std::make_unique<CTavNodeUpdatePositionedExec>();
    // The values compile for this statement (its parameter list loads them
    // at each run); the table columns are those of the cursor's row source 0.
    CTavExecContext compile(ec->mSession, ec->mStatement, &cursor);
    exec->SetRow(mClauses->Compile(&compile));
    exec->SetCursor(mCursor);
    return exec.release();
  });
}

CTavNodeUpdatePositionedExec::~CTavNodeUpdatePositionedExec() { delete mSetRow; }

void CTavNodeUpdatePositionedExec::SetRow(CTavNodeSetRow* row) {
  TavAdopt(mSetRow, row);
}

int CTavNodeUpdatePositionedExec::Execute(CTavExecContext* ec) {
  return Guarded([&]() -> int {
    RequireStatement(ec);
    if (!mSetRow) return TavRaise(kTavErrNotPrepared);
    CTavExecCursor& cursor = FindLibraryCursor(ec, CursorName());
    CTavExecStmt* cursorStatement = CursorStatement(cursor);
    // A cursor of that name declared anew since Prepare may run on another
    // table: a row laid out for other columns never reaches the driver.
    CTavColDscList* columns = cursorStatement ? FirstSourceColumns(*cursorStatement) : nullptr;
    if (!columns || columns->Count() != mSetRow->Count())
      return TavRaise(kTavErrColumnUnaccessible);
    CTavExecContext run(ec->mSession, cursorStatement, &cursor);
    CTavPtrArray* row = mSetRow->EvaluateSetRow(&run);
    if (!cursor.Runtime()->UpdateCurrent(row, &run)) return 0;
    if (CTavDDA* area = TavCurrentDDA()) area->SetRowCount(1);
    return 1;
  });
}

// --- CTavNodeUpdateSearched ----------------------------------------------------------

CTavNodeUpdateSearched::CTavNodeUpdateSearched(const CTavNodeUpdateSearched& other)
    : CTavNodeSearchedStmt(other), mClauses(TavCloneOrNull(other.mClauses)) {}

CTavNodeUpdateSearched::~CTavNodeUpdateSearched() { delete mClauses; }

void CTavNodeUpdateSearched::Set(CTavNodeTableName* table, CTavNodeSetClauseList* clauses,
                                 CTavNode* condition) {
  SetParts(table, condition);
  TavAdopt(mClauses, clauses);
}

CTavNodeUpdateSearched* CTavNodeUpdateSearched::Clone() const {
  return new CTavNodeUpdateSearched(*this);
}

int CTavNodeUpdateSearched::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("UPDATE ");
    if (Table()) Table()->Print(out);
    out.Append(" SET ");
    if (mClauses) mClauses->Print(out);
    if (Condition()) {
      out.Append(" WHERE ");
      Condition()->Print(out);
    }
  });
}

CTavNode* CTavNodeUpdateSearched::Prepare(CTavExecContext* ec) {
  return Guarded([&]() -> CTavNode* {
    CTavExecStmt& statement = RequireStatement(ec);
    if (!mClauses) return TavRaise(kTavErrInternal), nullptr;
    auto exec = std::make_unique<CTavNodeUpdateSearchedExec>();
    CTavExecCursor holder(&statement);
    CTavExecContext compile(ec->mSession, &statement, &holder);
    exec->SetCursor(PrepareCursor(&compile));
    {
      CCursorLoan loan(holder, exec->Cursor());
      CTavNodeNestedLoop* block = BlockOf(exec->Cursor()->CompiledQuery());
      if (!block) return TavRaise(kTavErrInternal), nullptr;
      // The SET values see the columns of the table: a = a + 1 reads the
      // current row of the internal cursor.
      CScopeEntry scope(statement, block);
      exec->SetRow(mClauses->Compile(&compile));
    }
    KeepPreparedSources(statement);
    return exec.release();
  });
}

CTavNodeUpdateSearchedExec::~CTavNodeUpdateSearchedExec() {
  delete mSetRow;
  delete mCursor;
}

void CTavNodeUpdateSearchedExec::SetCursor(CTavNodeCursorSpecExec* cursor) {
  TavAdopt(mCursor, cursor);
}

void CTavNodeUpdateSearchedExec::SetRow(CTavNodeSetRow* row) {
  TavAdopt(mSetRow, row);
}

int CTavNodeUpdateSearchedExec::Execute(CTavExecContext* ec) {
  return Guarded([&]() -> int {
    CTavExecStmt& statement = RequireStatement(ec);
    if (!mCursor || !mSetRow) return TavRaise(kTavErrNotPrepared);
    CTavExecCursor holder(&statement);
    CCursorLoan loan(holder, mCursor);
    CTavExecContext run(ec->mSession, &statement, &holder);
    RefreshWorkingSources(statement);
    return RunSearched(*mCursor, run, [&] {
      mCursor->UpdateCurrent(mSetRow->EvaluateSetRow(&run), &run);
    });
  });
}

// --- CTavNodeInsert ------------------------------------------------------------------

CTavNodeInsert::CTavNodeInsert(const CTavNodeInsert& other)
    : CTavNodeStmt(other), mTable(TavCloneOrNull(other.mTable)),
      mColumns(TavCloneOrNull(other.mColumns)), mQuery(TavCloneOrNull(other.mQuery)) {}

CTavNodeInsert::~CTavNodeInsert() {
  delete mTable;
  delete mColumns;
  delete mQuery;
}

void CTavNodeInsert::Set(CTavNodeTableName* table, CTavNodeIdentList* columns, CTavNode* query) {
  TavAdopt(mTable, table);
  TavAdopt(mColumns, columns);
  TavAdopt(mQuery, query);
}

CTavNodeInsert* CTavNodeInsert::Clone() const { return new CTavNodeInsert(*this); }

int CTavNodeInsert::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("INSERT INTO ");
    if (mTable) mTable->Print(out);
    if (mColumns) {
      out.Append(" (");
      mColumns->Print(out);
      out.Append(")");
    }
    if (!mColumns && !mQuery) {
      out.Append(" DEFAULT VALUES");
    } else if (mQuery) {
      out.Append(" ");
      mQuery->Print(out);
    }
  });
}

namespace {

// A table taken from the session's cache, handed back unless passed on.
class CHeldTable {
 public:
  CHeldTable(CTavSession* session, CTavDbmsTable* table) : mSession(session), mTable(table) {}
  ~CHeldTable() {
    if (!mTable) return;
    TavTry([&] { return mSession->ReleaseTable(&mTable); }, [](TavConditionCode) { return 0; });
  }
  CHeldTable(const CHeldTable&) = delete;
  CHeldTable& operator=(const CHeldTable&) = delete;
  CTavDbmsTable* Get() const { return mTable; }
  CTavDbmsTable* Release() {
    CTavDbmsTable* table = mTable;
    mTable = nullptr;
    return table;
  }

 private:
  CTavSession* mSession;
  CTavDbmsTable* mTable;
};

// 1 when one of the working row sources reads `table` (a FROM item or a
// subquery of the INSERT's query).
int ReadsTable(CTavRowSrcArray& sources, CTavDbmsTable* table, const CTavNodeTableName& name) {
  for (int32_t i = 0; i < sources.Count(); ++i) {
    auto* source = dynamic_cast<CTavRowSrcTable*>(sources.Get(i));
    if (!source) continue;
    if (source->Table() == table || source->TableName() == name) return 1;
  }
  return 0;
}

}  // namespace

CTavNode* CTavNodeInsert::Prepare(CTavExecContext* ec) {
  return Guarded([&]() -> CTavNode* {
    CTavExecStmt& statement = RequireStatement(ec);
    if (!mTable) return TavRaise(kTavErrInternal), nullptr;
    auto exec = std::make_unique<CTavNodeInsertExec>();
    CTavCompileContext cc;
    CHeldTable table(ec->mSession, ec->mSession->OpenTable(mTable));
    if (!table.Get()) return TavRaise(kTavErrTableUnaccessible), nullptr;
    CTavColDscList* got = nullptr;
    table.Get()->GetColumns(&got);
    std::unique_ptr<CTavColDscList> tableColumns(got);
    if (!tableColumns) return TavRaise(kTavErrInternal), nullptr;
    const int32_t degree = tableColumns->Count();
    exec->mInsertRow = new CTavPtrArray(degree);

    if (!mQuery) {
      exec->mSourceRow = new CTavPtrArray(degree);
    } else {
      CTavColDscList* result = nullptr;
      exec->mCompiled = mQuery->CompileTable(&result, ec, &cc);
      std::unique_ptr<CTavColDscList> queryColumns(result);
      if (!exec->mCompiled || !queryColumns) return TavRaise(kTavErrInternal), nullptr;
      // Query column i goes to table column target[i].
      std::vector<int32_t> target;
      if (!mColumns) {
        if (queryColumns->Count() != degree) return TavRaise(kTavErrDegreeViolation), nullptr;
        for (int32_t i = 0; i < degree; ++i) target.push_back(i);
      } else {
        const int32_t listed = mColumns->Count();
        const size_t slots = size_t(listed > 0 ? listed : 1);
        exec->mColumnMap = static_cast<int32_t*>(TavAlloc(sizeof(int32_t) * slots));
        exec->mMapCount = listed;
        for (int32_t i = 0; i < listed; ++i) {
          const CTavIdent* name = mColumns->At(i);
          const int32_t index = name ? tableColumns->Find(*name) : -1;
          if (index < 0) {
            if (name) RaiseForColumn(kTavErrInsertColumn, *name);
            return TavRaise(kTavErrInsertColumn), nullptr;
          }
          exec->mColumnMap[i] = index;
          target.push_back(index);
        }
      }
      exec->mSourceRow = new CTavPtrArray(int32_t(target.size()));
      for (int32_t i = 0; i < int32_t(target.size()); ++i) {
        // A query with fewer columns than the list raises 0x0709 here.
        const CTavValue* queryType = queryColumns->At(i).Type();
        const CTavValue* tableType = tableColumns->At(target[size_t(i)]).Type();
        if (queryType && (!tableType || !tableType->IsAssignable(queryType)))
          return TavRaise(kTavErrDataTypesMismatch), nullptr;
        // A dynamic parameter or DEFAULT in the query takes the column's type.
        exec->mCompiled->Bind(tableType, 1, i);
      }
      if (ReadsTable(statement.WorkingSources(), table.Get(), *mTable)) {
        // The rows are kept in a list typed like the columns they go to where
        // the query gives no type of its own.
        auto kept = std::make_unique<CTavColDscList>(int32_t(target.size()));
        for (int32_t i = 0; i < int32_t(target.size()); ++i) {
          kept->At(i) = queryColumns->At(i);
          if (!kept->At(i).Type()) kept->At(i).SetType(tableColumns->At(target[size_t(i)]).Type());
        }
        exec->mSourceColumns = kept.release();
        exec->mMaterialize = 1;
      }
    }

    auto source = std::make_unique<CTavRowSrcTable>();
    source->SetColumns(tableColumns.release());
    source->SetTableName(*mTable);
    source->SetSession(ec->mSession);
    source->SetTable(table.Release());
    exec->mSourceNumber = statement.WorkingSources().Add(source.release());
    if (exec->mSourceNumber < 0) return TavRaise(kTavErrNoMemory), nullptr;
    KeepPreparedSources(statement);
    return exec.release();
  });
}

CTavNodeInsertExec::~CTavNodeInsertExec() {
  delete mCompiled;
  if (mColumnMap) TavFree(mColumnMap);
  delete mInsertRow;
  delete mSourceRow;
  delete mSourceColumns;
}

namespace {

// Stores the source row into the insert row (entry i at map[i], or at i
// without a map) and inserts it.
void InsertOne(CTavNodeInsertExec& exec, CTavRowSrc& target, const CTavPtrArray& source) {
  for (int32_t i = 0; i < source.Count(); ++i) {
    exec.mInsertRow->Set(exec.mColumnMap ? exec.mColumnMap[i] : i, source.Get(i));
  }
  if (!target.InsertRow(exec.mInsertRow)) TavRaise(kTavErrInternal);
}

}  // namespace

int CTavNodeInsertExec::Execute(CTavExecContext* ec) {
  return Guarded([&]() -> int {
    CTavExecStmt& statement = RequireStatement(ec);
    if (!mInsertRow || !mSourceRow) return TavRaise(kTavErrNotPrepared);
    RefreshWorkingSources(statement);
    CTavRowSrc* target = statement.WorkingSources().Get(mSourceNumber);
    if (!target) return TavRaise(kTavErrInternal);
    if (!target->IsUpdatable()) return RaiseTableReadOnly(*target, ec), 0;
    if (SessionReadOnly(ec)) return TavRaise(kTavErrTxnReadOnly);

    int32_t count = 0;
    if (!mCompiled) {
      // DEFAULT VALUES: every entry null.
      if (!target->InsertRow(mSourceRow)) return TavRaise(kTavErrInternal);
      count = 1;
    } else if (!mMaterialize) {
      mCompiled->Open(ec);
      const TavConditionCode held = HoldBack([&] {
        while (mCompiled->Fetch(ec, mSourceRow)) {
          InsertOne(*this, *target, *mSourceRow);
          ++count;
        }
      });
      CloseAfter(held, [&] { mCompiled->Close(ec); });
      if (held) return TavThrow(held, 0, nullptr);
    } else {
      // The query reads the target table: every row is read (and the query
      // closed) before the first insert.
      CTavRowList rows;
      if (!rows.SetColumns(CTavUcStr("T1"), *mSourceColumns) || !rows.BeginInsert())
        return TavRaise(kTavErrNoMemory);
      mCompiled->Open(ec);
      const TavConditionCode held = HoldBack([&] {
        while (mCompiled->Fetch(ec, mSourceRow)) rows.InsertRow(*mSourceRow);
      });
      CloseAfter(held, [&] { mCompiled->Close(ec); });
      if (held) return TavThrow(held, 0, nullptr);
      rows.EndInsert();
      const int32_t n = mSourceColumns->Count();
      std::vector<std::unique_ptr<CTavValue>> values;
      CTavPtrArray decoded(n);
      for (int32_t i = 0; i < n; ++i) {
        const CTavValue* type = mSourceColumns->At(i).Type();
        if (!type) return TavRaise(kTavErrInternal);
        values.emplace_back(static_cast<CTavValue*>(type->Clone()));
        decoded.Set(i, values.back().get());
      }
      if (rows.RowCount() > 0 && rows.First()) {
        do {
          for (int32_t i = 0; i < n; ++i) rows.GetValue(i, values[size_t(i)].get());
          InsertOne(*this, *target, decoded);
          ++count;
        } while (rows.Next());
      }
    }
    if (CTavDDA* area = TavCurrentDDA()) area->SetRowCount(count);
    return 1;
  });
}

// --- CTavNodeSelectInto --------------------------------------------------------------

CTavNodeSelectInto::CTavNodeSelectInto(const CTavNodeSelectInto& other)
    : CTavNodeStmt(other), mTargets(TavCloneOrNull(other.mTargets)),
      mQuery(TavCloneOrNull(other.mQuery)) {}

CTavNodeSelectInto::~CTavNodeSelectInto() {
  delete mTargets;
  delete mQuery;
}

void CTavNodeSelectInto::Set(CTavNodeIntoList* targets, CTavNodeQuerySpec* query) {
  TavAdopt(mTargets, targets);
  TavAdopt(mQuery, query);
}

CTavNodeSelectInto* CTavNodeSelectInto::Clone() const { return new CTavNodeSelectInto(*this); }

int CTavNodeSelectInto::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("SELECT ");
    if (mQuery && mQuery->IsDistinct()) out.Append("DISTINCT ");
    if (mQuery && mQuery->SelectList()) mQuery->SelectList()->Print(out);
    if (mTargets) mTargets->Print(out);
    if (mQuery && mQuery->TableExpr()) mQuery->TableExpr()->Print(out);
  });
}

CTavNode* CTavNodeSelectInto::Prepare(CTavExecContext* ec) {
  return Guarded([&]() -> CTavNode* {
    CTavExecStmt& statement = RequireStatement(ec);
    if (!mQuery) return TavRaise(kTavErrInternal), nullptr;
    auto exec = std::make_unique<CTavNodeSelectIntoExec>();
    CTavCompileContext cc;
    CTavColDscList* result = nullptr;
    exec->mCompiled = mQuery->CompileTable(&result, ec, &cc);
    std::unique_ptr<CTavColDscList> columns(result);
    if (!exec->mCompiled || !columns) return TavRaise(kTavErrInternal), nullptr;
    exec->mRow = new CTavPtrArray(columns->Count());
    KeepPreparedSources(statement);
    PublishColumns(*columns);
    return exec.release();
  });
}

CTavNodeSelectIntoExec::~CTavNodeSelectIntoExec() {
  delete mCompiled;
  delete mRow;
}

int CTavNodeSelectIntoExec::Execute(CTavExecContext* ec) {
  return Guarded([&]() -> int {
    CTavDDA* area = TavCurrentDDA();
    if (!area) return TavRaise(kTavErrBadDDA);
    CTavExecStmt& statement = RequireStatement(ec);
    if (!mCompiled || !mRow) return TavRaise(kTavErrNotPrepared);
    RefreshWorkingSources(statement);
    mCompiled->Open(ec);
    const TavConditionCode held = HoldBack([&] {
      if (!mCompiled->Fetch(ec, mRow)) TavRaise(kTavErrSingleSelectNoRow);
      for (int32_t i = 0; i < mRow->Count(); ++i) {
        CTavValue* target = TargetValue(*area, i);
        DeliverInto(*area, target, static_cast<const CTavValue*>(mRow->Get(i)));
      }
      // The targets keep the first row when a second one follows.
      if (mCompiled->Fetch(ec, nullptr)) TavRaise(kTavErrSingleSelectRows);
    });
    CloseAfter(held, [&] { mCompiled->Close(ec); });
    if (held) return TavThrow(held, 0, nullptr);
    return 1;
  });
}
