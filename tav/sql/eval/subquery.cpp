// Expression and query evaluation: printing the parenthesised subquery and
// compiling it into its scalar, row or table form.
#include "tav/sql/eval/subquery.h"

#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/values/coldsc.h"
#include "tav/values/row.h"
#include "tav/values/value.h"

namespace {

// A subquery is a query block of its own: a fresh context, except that set
// functions of an enclosing query stay allowed inside one under HAVING.
CTavCompileContext SubqueryContext(const CTavCompileContext* caller) {
  // Nothing else of the caller is carried over, its mMultiColumn included, so that flag never
  // relaxes the degree check of a subquery nested deeper. A correlation found while compiling
  // lands in this local copy, and each compile method below has to hand it up itself.
  CTavCompileContext local;
  local.mOuterSetFunctions = caller ? caller->mOuterSetFunctions : 0;
  return local;
}

}  // namespace

CTavNodeSubquery* CTavNodeSubquery::Clone() const { return new CTavNodeSubquery(*this); }

int32_t CTavNodeSubquery::Kind() { return kTavKindSubquery; }

int CTavNodeSubquery::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("(");
    // Without a child the text is "()".
    if (Child()) Child()->Print(out);
    out.Append(")");
    return 1;
  });
}

CTavNode* CTavNodeSubquery::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                         CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    // The raise may return, so the null result ends the compile in that case too.
    if (!Child()) return TavRaiseNotSupported(), nullptr;
    auto node = std::make_unique<CTavNodeTableSubquery>();
    CTavCompileContext local = SubqueryContext(cc);
    node->SetChild(Child()->CompileTable(columns, ec, &local));
    if (local.mCorrelated) {
      if (cc) cc->mCorrelated = 1;
      // A correlated result can change with the outer row, so Open and Fetch then go to the child
      // every time instead of to kept rows.
      node->SetUncorrelated(0);
    } else {
      node->SetUncorrelated(1);
      // Must follow the child's compile, which fills the list. The node keeps its own clone, and
      // Open needs it to describe the row source it materialises into.
      node->SetColumns(*columns);
    }
    return node.release();
  });
}

CTavNode* CTavNodeSubquery::CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                                       CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    if (!Child()) return TavRaiseNotSupported(), nullptr;
    auto node = std::make_unique<CTavNodeRowSubquery>();
    CTavCompileContext local = SubqueryContext(cc);
    node->SetChild(Child()->CompileTable(columns, ec, &local));
    if (local.mCorrelated && cc) cc->mCorrelated = 1;
    // A row subquery is evaluated anew each time: its uncorrelated flag stays 0.
    const int32_t degree = (*columns)->Count();
    // The node gets no column list here, so EvaluateRow takes the degree from the child and reuses
    // this row only while the field counts agree.
    auto row = std::make_unique<CTavRow>(degree);
    if (row->Count() != degree) TavThrow(kTavErrNoMemory, 0, nullptr);
    for (int32_t i = 0; i < degree; ++i) row->SetFieldType(i, (*columns)->At(i).Type());
    node->SetValue(row.release());
    return node.release();
  });
}

CTavNode* CTavNodeSubquery::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                         CTavCompileContext* cc) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    if (!Child()) return TavRaiseNotSupported(), nullptr;
    auto node = std::make_unique<CTavNodeScalarSubquery>();
    CTavCompileContext local = SubqueryContext(cc);
    CTavColDscList* raw = nullptr;
    node->SetChild(Child()->CompileTable(&raw, ec, &local));
    // The list serves only this compile and is deleted on every return from here on.
    std::unique_ptr<CTavColDscList> columns(raw);
    if (local.mCorrelated) {
      if (cc) cc->mCorrelated = 1;
      node->SetUncorrelated(0);
    } else {
      node->SetUncorrelated(1);
    }
    if (!columns || columns->Count() < 1) return TavRaise(kTavErrDegree), nullptr;
    // Two columns raise 37057 unless the caller set mMultiColumn; with it set they pass, but only
    // the first one types the value and fills `column`.
    if (columns->Count() > 1 && !(cc && cc->mMultiColumn)) return TavRaise(kTavErrDegree), nullptr;
    const CTavColDsc& first = columns->At(0);
    if (!first.Type()) return TavRaise(kTavErrParamWrongPlace), nullptr;
    // Cloned because the type belongs to the list that is deleted on return.
    node->SetValue(first.Type()->Clone());
    if (column) *column = first;
    return node.release();
  });
}
