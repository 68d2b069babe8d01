// Expression and query evaluation: row value constructors and VALUES —
// printing, compiling into executable rows and tables (with the typing
// rules rows of one VALUES must agree on), and running them.
#include "tav/sql/eval/rowctor.h"

#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/coldsc.h"
#include "tav/values/row.h"
#include "tav/values/value.h"

namespace {

// A new CTavRow of n fields; an array that could not be made is no memory.
std::unique_ptr<CTavRow> NewRow(int32_t n) {
  auto row = std::make_unique<CTavRow>(n);
  // The row is built even when its field array is not, so the field count is the only sign of that
  // failure: asking for 3 fields and counting 0 raises the condition here, before a caller indexes
  // into the row.
  if (row->Count() != n) TavThrow(kTavErrNoMemory, 0, nullptr);
  return row;
}

// An owned array of n null node pointers, or none for n below 1.
CTavNode** NewNodeArray(int32_t n) {
  if (n < 1) return nullptr;
  return static_cast<CTavNode**>(TavAllocArray(size_t(n), sizeof(CTavNode*)));
}

// Owns both levels: the nodes go first, then the array that holds their addresses. A null array
// skips the loop whatever n says.
void DeleteNodeArray(CTavNode** nodes, int32_t n) {
  for (int32_t i = 0; nodes && i < n; ++i) delete nodes[i];
  TavFree(nodes);
}

// The node is taken over on both paths, so a caller can pass a freshly compiled node straight in
// and must not delete it after a 0. The earlier node in the slot is deleted before the new one is
// stored, so the two must be different objects.
int StoreNode(CTavNode** nodes, int32_t n, int32_t i, CTavNode* node) {
  if (!nodes || i < 0 || i >= n) {
    delete node;
    return 0;
  }
  delete nodes[i];
  nodes[i] = node;
  return 1;
}

// Rows that print without parentheses of their own.
bool NeedsParentheses(int32_t kind) {
  // A lone literal 5 has to come out as "(5)", so VALUES adds the pair. A row constructor already
  // prints its own, and listing its kind here would give "((5))".
  switch (kind) {
    case kTavKindLiteral:
    case kTavKindColumnRef:
    case kTavKindParam:
    case kTavKindUser:
    case kTavKindNull:
    case kTavKindDefault:
      return true;
    default:
      return false;
  }
}

int32_t CurrentStatementCode() {
  const CTavDDA* dda = TavCurrentDDA();
  return dda ? dda->StatementCode() : 0;
}

// Column `column` of a combined list takes `other`'s type into account: the
// common type of both, or the one present when only one has a type.
void CombineColumn(CTavColDsc& column, const CTavColDsc& other) {
  // Columns are folded row by row into the first row's descriptor, and only the type changes. With
  // types none, INTEGER, none over three rows, the second row supplies INTEGER and the third
  // leaves it alone.
  if (!other.Type()) return;
  if (!column.Type()) {
    column.SetType(other.Type());
    return;
  }
  std::unique_ptr<CTavValue> common(TavCommonType(*column.Type(), *other.Type()));
  column.SetType(common.get());
}

}  // namespace

// --- CTavNodeRowCtor -------------------------------------------------------------------

CTavNodeRowCtor* CTavNodeRowCtor::Clone() const { return new CTavNodeRowCtor(*this); }

int32_t CTavNodeRowCtor::Kind() { return kTavKindRowCtor; }

int CTavNodeRowCtor::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("(");
    PrintItems(out, ", ");
    out.Append(")");
    return 1;
  });
}

CTavNode* CTavNodeRowCtor::CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                                      CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    const int32_t statementCode = CurrentStatementCode();
    const int32_t n = Count();
    // Three parallel results of n entries are filled together: the executable elements, the
    // descriptors for the caller and the typed row for the values. Smart pointers hold them until
    // the end, so leaving early at any item frees what was built so far.
    auto exec = std::make_unique<CTavNodeRowCtorExec>(n);
    auto list = std::make_unique<CTavColDscList>(n);
    std::unique_ptr<CTavRow> row = NewRow(n);
    bool correlated = false;
    for (int32_t i = 0; i < n; ++i) {
      auto* item = dynamic_cast<CTavNode*>(ItemAt(i));
      if (!item) return TavRaiseNotSupported(), nullptr;
      if (item->Kind() == kTavKindDefault && statementCode != kTavDefaultStmtInsert)
        return TavThrow(kTavErrDefaultPlace, 0, nullptr), nullptr;
      CTavColDsc column;
      exec->SetElement(i, item->CompileValue(&column, ec, cc));
      // The flag is gathered after each item because the next compile may overwrite it: if the
      // first of two items leaves 1 and the second leaves 0, the row still counts as correlated.
      if (cc && cc->mCorrelated) correlated = true;
      list->At(i) = column;
      // A field without a type is left empty on purpose; Bind fills it once the context supplies a
      // type.
      if (column.Type()) row->SetFieldType(i, column.Type());
    }
    // Each item's reference wrote the flag; any outer one makes the row so.
    if (correlated && cc) cc->mCorrelated = 1;
    // From here the node owns the row. Bind and EvaluateRow get it back through Value(), so a node
    // without this step cannot be evaluated.
    exec->SetValue(row.release());
    *columns = list.release();
    return exec.release();
  });
}

// --- CTavNodeRowCtorExec ---------------------------------------------------------------

CTavNodeRowCtorExec::CTavNodeRowCtorExec(int32_t n) : mCount(n > 0 ? n : 0) {
  mElements = NewNodeArray(mCount);
}

CTavNodeRowCtorExec::~CTavNodeRowCtorExec() { DeleteNodeArray(mElements, mCount); }

CTavNode* CTavNodeRowCtorExec::Element(int32_t i) const {
  if (!mElements || i < 0 || i >= mCount) return nullptr;
  return mElements[i];
}

int CTavNodeRowCtorExec::SetElement(int32_t i, CTavNode* element) {
  return StoreNode(mElements, mCount, i, element);
}

// The index picks the column within this row. The element itself is a single value, so it is bound
// with index 0. It is bound even when its field already has a type, but the field keeps the first
// type it got.
int CTavNodeRowCtorExec::Bind(const CTavValue* type, int32_t nullable, int32_t element) {
  if (element < 0 || element >= mCount) return 0;
  if (CTavNode* node = Element(element)) node->Bind(type, nullable, 0);
  auto* row = dynamic_cast<CTavRow*>(Value());
  if (row && type && !row->Field(element)) row->SetFieldType(element, type);
  return 1;
}

CTavRow* CTavNodeRowCtorExec::EvaluateRow(CTavExecContext* ec) {
  // The row value is a CTavRow itself: telling that by its type costs far
  // less than a dynamic_cast, which every IN-list test pays once per row.
  CTavValue* own = Value();
  auto* row = TavFastCast<CTavRow>(own);
  if (!row) return TavRaiseNotSupported(), nullptr;
  // The same row object is refilled on each call, so a caller that needs the values beyond the
  // next evaluation must copy them.
  for (int32_t i = 0; i < mCount; ++i) {
    CTavNode* element = Element(i);
    if (!element) continue;
    const CTavValue* value = element->Evaluate(ec);
    if (value) row->AssignField(i, value);
  }
  return row;
}

// --- CTavNodeValues ----------------------------------------------------------------------

CTavNodeValues* CTavNodeValues::Clone() const { return new CTavNodeValues(*this); }

int32_t CTavNodeValues::Degree() {
  auto* first = dynamic_cast<CTavNode*>(ItemAt(0));
  return first ? first->Degree() : 1;
}

int32_t CTavNodeValues::Kind() { return kTavKindValues; }

int CTavNodeValues::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("VALUES ");
    const int32_t n = Count();
    for (int32_t i = 0; i < n; ++i) {
      if (i > 0) out.Append(", ");
      auto* row = dynamic_cast<CTavNode*>(ItemAt(i));
      if (!row) continue;
      const bool parenthesise = NeedsParentheses(row->Kind());
      if (parenthesise) out.Append("(");
      row->Print(out);
      if (parenthesise) out.Append(")");
    }
    return 1;
  });
}

CTavNode* CTavNodeValues::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                       CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    const int32_t n = Count();
    if (n < 1) return TavRaiseNotSupported(), nullptr;  // the parser never makes one
    auto exec = std::make_unique<CTavNodeValuesExec>(n);
    std::unique_ptr<CTavColDscList> combined;
    bool correlated = false;
    for (int32_t r = 0; r < n; ++r) {
      auto* item = dynamic_cast<CTavNode*>(ItemAt(r));
      if (!item) return TavRaiseNotSupported(), nullptr;
      CTavColDscList* raw = nullptr;
      // The executable node takes each row at once, so a failure in a later row deletes the
      // earlier ones with it.
      exec->SetRow(r, item->CompileRow(&raw, ec, cc));
      std::unique_ptr<CTavColDscList> rowColumns(raw);
      if (cc && cc->mCorrelated) correlated = true;
      if (!rowColumns) return TavRaiseNotSupported(), nullptr;
      // The first row's list becomes the running result, and its length is the degree the later
      // rows must match: after (1, 2), a row (3) has 1 column against 2 and raises 21000.
      if (!combined) {
        combined = std::move(rowColumns);
        continue;
      }
      if (rowColumns->Count() != combined->Count())
        return TavThrow(kTavErrRowCardinality, 0, nullptr), nullptr;
      // Only the combined descriptors change here. The rows keep the field types they were
      // compiled with, so a fetched field may differ in type from its column's descriptor.
      for (int32_t i = 0; i < combined->Count(); ++i) CombineColumn(combined->At(i), rowColumns->At(i));
    }
    if (cc) {
      if (correlated) cc->mCorrelated = 1;
      // Written after the loop, since the rows were compiled with this same context.
      cc->mUpdatable = 0;  // a VALUES result is no base table
    }
    *columns = combined.release();
    return exec.release();
  });
}

// --- CTavNodeValuesExec --------------------------------------------------------------------

CTavNodeValuesExec::CTavNodeValuesExec(int32_t n) : mCount(n > 0 ? n : 0) { mRows = NewNodeArray(mCount); }

CTavNodeValuesExec::~CTavNodeValuesExec() {
  DeleteNodeArray(mRows, mCount);
  delete mColumns;
}

CTavNode* CTavNodeValuesExec::Row(int32_t i) const {
  if (!mRows || i < 0 || i >= mCount) return nullptr;
  return mRows[i];
}

int CTavNodeValuesExec::SetRow(int32_t i, CTavNode* row) { return StoreNode(mRows, mCount, i, row); }

int32_t CTavNodeValuesExec::Degree() {
  CTavNode* first = Row(0);
  return first ? first->Degree() : 1;
}

int CTavNodeValuesExec::Bind(const CTavValue* type, int32_t nullable, int32_t element) {
  // Results of the single rows are ignored, so an index outside a row still ends in 1.
  for (int32_t i = 0; i < mCount; ++i)
    if (CTavNode* row = Row(i)) row->Bind(type, nullable, element);
  return 1;
}

int CTavNodeValuesExec::SetColumns(const CTavColDscList* columns) {
  // The clone is made before the old list is deleted, so passing the node's own Columns() works.
  CTavColDscList* copy = columns ? columns->Clone() : nullptr;
  delete mColumns;
  mColumns = copy;
  return 1;
}

// Evaluates nothing; calling it on an open node simply rewinds it.
int CTavNodeValuesExec::Open(CTavExecContext*) {
  mOpen = 1;
  mNext = 0;
  return 1;
}

int CTavNodeValuesExec::Fetch(CTavExecContext* ec, CTavPtrArray* buffer) {
  // Close does not reset the position, so only Open makes rows available again.
  if (!mOpen || mNext >= mCount) return 0;
  CTavNode* node = Row(mNext);
  if (!node) return TavRaiseNotSupported();
  CTavRow* row = node->EvaluateRow(ec);
  // The position moves only after the evaluation, so a row whose evaluation throws is still the
  // next one to fetch.
  ++mNext;
  if (buffer) {
    // The buffer's size decides how much is handed out. For a row of 2 fields, a buffer of 3 gets
    // two addresses and a null, and a buffer of 1 gets just the first field.
    const int32_t fields = row ? row->Count() : 0;
    // Slots beyond the row stay empty (NULL) rather than keep an older row's.
    for (int32_t i = 0; i < buffer->Count(); ++i) buffer->Set(i, i < fields ? row->Field(i) : nullptr);
  }
  return 1;
}

int CTavNodeValuesExec::Close(CTavExecContext*) {
  mOpen = 0;
  return 1;
}

CTavRowList* CTavNodeValuesExec::Materialize(CTavExecContext* ec) {
  // CompileTable gives its column list to the caller and keeps none in the node, so SetColumns has
  // to come before this call. Open and Fetch do not need it.
  if (!mColumns) return TavRaiseNotSupported(), nullptr;
  return TavMaterializeRows(*this, *mColumns, ec);
}

// --- The single-value row ------------------------------------------------------------------

CTavNode* TavCompileSingleValueRow(CTavNode& node, CTavColDscList** columns, CTavExecContext* ec,
                                   CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    auto exec = std::make_unique<CTavNodeRowCtorExec>(1);
    auto list = std::make_unique<CTavColDscList>(1);
    std::unique_ptr<CTavRow> row = NewRow(1);
    CTavColDsc column;
    // The source node is only borrowed; the new row owns the compiled element. With one element
    // there is no correlation flag to gather, and what this compile leaves in the context stands.
    exec->SetElement(0, node.CompileValue(&column, ec, cc));
    if (column.Type()) row->SetFieldType(0, column.Type());
    list->At(0) = column;
    exec->SetValue(row.release());
    *columns = list.release();
    return exec.release();
  });
}
