// Expression and query evaluation: the IN predicate and its value list —
// print forms, and the compile into an = ANY comparison over a subquery or
// over the list run as a one-column VALUES table.
#include "tav/sql/eval/in.h"

#include <memory>

#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/quantified.h"
#include "tav/sql/eval/rowctor.h"
#include "tav/sql/eval/subquery.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

// --- CTavNodeIn ------------------------------------------------------------------------

CTavNodeIn* CTavNodeIn::Clone() const { return new CTavNodeIn(*this); }

int32_t CTavNodeIn::Kind() { return kTavKindIn; }

int CTavNodeIn::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (Left()) Left()->Print(out);
    out.Append(" IN ");
    if (Right()) Right()->Print(out);
    return 1;
  });
}

CTavNode* CTavNodeIn::CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) {
  if (!Left() || !Right() || !cc) return TavRaiseNotSupported(), nullptr;
  auto node = std::make_unique<CTavNodeEqAny>();

  TavQuantifiedOperands operands;
  TavCompileQuantifiedOperands(*Left(), *Right(), ec, cc, operands);
  if (!operands.left || !operands.right || !operands.columns) return nullptr;
  std::unique_ptr<CTavNode>& left = operands.left;
  std::unique_ptr<CTavNode>& right = operands.right;
  const CTavColDsc& leftColumn = operands.leftColumn;
  const std::unique_ptr<CTavColDscList>& columns = operands.columns;
  // A row of several columns cannot equal one value; where the context
  // does not allow such an operand it is the usual degree violation.
  if (columns->Count() > 1)
    return TavThrow(cc->mMultiColumn ? kTavErrFeatureNotSupported : kTavErrDegree, 0, nullptr), nullptr;
  if (columns->Count() < 1) return TavThrow(kTavErrDegree, 0, nullptr), nullptr;

  const CTavColDsc& column = columns->At(0);
  const CTavValue* leftType = leftColumn.Type();
  const CTavValue* columnType = column.Type();
  if (!leftType && !columnType) return TavThrow(kTavErrParamWrongPlace, 0, nullptr), nullptr;
  if (leftType && columnType && !leftType->IsComparable(columnType))
    return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;
  if (!leftType) {
    left->Bind(columnType, column.Nullable(), 0);
    leftType = columnType;
  }
  right->Bind(leftType, 1, 0);

  std::unique_ptr<CTavOpCompare> op(node->NewOpFor(*leftType));
  if (!op) return TavRaiseNotSupported(), nullptr;
  node->SetOperator(op.release());
  node->SetLeft(left.release());
  node->SetRight(right.release());
  return node.release();
}

// --- CTavNodeInList ------------------------------------------------------------------------

CTavNodeInList* CTavNodeInList::Clone() const { return new CTavNodeInList(*this); }

int32_t CTavNodeInList::Kind() { return kTavKindInList; }

int CTavNodeInList::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (!List()) return 1;
    out.Append("(");
    PrintItems(out, ", ");
    out.Append(")");
    return 1;
  });
}

CTavNode* CTavNodeInList::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                       CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    const int32_t n = Count();
    if (n < 1) return TavRaiseNotSupported(), nullptr;  // the parser reads at least one item
    auto list = std::make_unique<CTavColDscList>(1);
    auto exec = std::make_unique<CTavNodeValuesExec>(n);
    CTavColDsc& column = list->At(0);
    for (int32_t i = 0; i < n; ++i) {
      auto* item = dynamic_cast<CTavNode*>(ItemAt(i));
      if (!item) return TavRaiseNotSupported(), nullptr;
      CTavColDscList* raw = nullptr;
      exec->SetRow(i, item->CompileRow(&raw, ec, cc));
      std::unique_ptr<CTavColDscList> itemColumns(raw);
      if (!itemColumns) return TavRaiseNotSupported(), nullptr;
      // The equality reads the first field only: a wider item would be
      // compared by part of itself.
      if (itemColumns->Count() != 1) return TavThrow(kTavErrRowCardinality, 0, nullptr), nullptr;
      const CTavValue* type = itemColumns->At(0).Type();
      if (!type) continue;  // NULL or a parameter: typed by the left operand later
      if (!column.Type()) {
        column.SetType(type);
      } else {
        std::unique_ptr<CTavValue> common(TavCommonType(*column.Type(), *type));
        column.SetType(common.get());
      }
    }
    *columns = list.release();
    return exec.release();
  });
}
