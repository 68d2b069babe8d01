// Expression and query evaluation: printing, compiling and running the set
// operations UNION, EXCEPT and INTERSECT, and the mapping node through which
// a CORRESPONDING operand yields only the corresponding columns.
#include "tav/sql/eval/setop.h"

#include <memory>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/rowkey.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/sql/eval/subquery.h"
#include "tav/sql/parse/names.h"
#include "tav/values/coldsc.h"
#include "tav/values/ident.h"
#include "tav/values/value.h"

namespace {

// The name of the list a mapping node materialises into.
const char16_t kMaterialName[] = u"T1";

// A result layout holds at most this many columns; a CORRESPONDING list
// longer than that could never be materialised.
constexpr size_t kMaxResultColumns = 0xFFFF;

bool IsSetOp(int32_t kind) {
  return kind == kTavKindUnion || kind == kTavKindExcept || kind == kTavKindIntersect;
}

bool IsJoin(int32_t kind) {
  return (kind >= kTavKindCrossJoin && kind <= kTavKindFullJoin) || kind == kTavKindJoinedTable;
}

// INTERSECT binds tighter than UNION and EXCEPT.
int Tightness(int32_t kind) { return kind == kTavKindIntersect ? 1 : 0; }

void PrintOperand(CTavUcStr& out, CTavNode* operand, bool parenthesised) {
  if (!operand) return;
  if (parenthesised) out.Append("(");
  operand->Print(out);
  if (parenthesised) out.Append(")");
}

// The sorting row source numbered `n` of the statement. An executable set
// operation cannot run without it: 0xA00B, null when the raise returns.
CTavRowSrcSort* SortSource(CTavExecContext* ec, int32_t n) {
  CTavRowSrc* source = ec && ec->mStatement ? ec->mStatement->WorkingSources().Get(n) : nullptr;
  auto* sort = dynamic_cast<CTavRowSrcSort*>(source);
  if (!sort) TavThrow(kTavErrBadArguments, 0, nullptr);
  return sort;
}

// A compile context for one operand: a query block of its own, except that
// set functions of an enclosing grouped query stay allowed under HAVING.
CTavCompileContext OperandContext(const CTavCompileContext* caller) {
  CTavCompileContext local;
  local.mOuterSetFunctions = caller ? caller->mOuterSetFunctions : 0;
  return local;
}

// Result column `out` for the operand columns `left` and `right`: their
// common type, nullable when either is.
void CombineColumn(CTavColDsc& out, const CTavColDsc& left, const CTavColDsc& right) {
  if (!left.Type() || !right.Type()) TavRaise(kTavErrParamWrongPlace);
  std::unique_ptr<CTavValue> type(TavCommonType(*left.Type(), *right.Type()));
  out.SetType(type.get());
  out.SetNullable(left.Nullable() || right.Nullable() ? 1 : 0);
}

// Hands the result columns to a compiled operand. A table subquery keeps
// them for itself only, so its query is given them as well: every operand
// then materialises with the result's types.
void GiveColumns(CTavNode& operand, const CTavColDscList& columns) {
  operand.SetColumns(&columns);
  if (auto* subquery = dynamic_cast<CTavNodeSubqueryExec*>(&operand))
    if (subquery->Child()) subquery->Child()->SetColumns(&columns);
}

// Combining compares and copies records by the left list's layout, so both
// lists must have the same column kinds; a list without layout holds no
// record and cannot disagree. 1 when they agree; else 0xA00C, and 0 when
// the raise returns.
int SameLayout(const CTavRowList& left, const CTavRowList& right) {
  const CTavSortKey* a = left.Key();
  const CTavSortKey* b = right.Key();
  if (!a || !b || !a->Layout() || !b->Layout()) return 1;
  bool same = a->ColumnCount() == b->ColumnCount();
  for (int32_t i = 0; same && i < a->ColumnCount(); ++i) same = a->Entry(i)->mKind == b->Entry(i)->mKind;
  return same ? 1 : TavThrow(kTavErrInternal, 0, nullptr);
}

}  // namespace

// --- CTavNodeSetOp -------------------------------------------------------------------------

CTavNodeSetOp::CTavNodeSetOp(const CTavNodeSetOp& other)
    : CTavNodeBinary(other), mAll(other.mAll), mCorresponding(other.mCorresponding) {
  if (other.mCorrespondingColumns) mCorrespondingColumns = other.mCorrespondingColumns->Clone();
}

CTavNodeSetOp::~CTavNodeSetOp() { delete mCorrespondingColumns; }

void CTavNodeSetOp::SetCorrespondingColumns(CTavNodeIdentList* names) {
  if (names == mCorrespondingColumns) return;
  delete mCorrespondingColumns;
  mCorrespondingColumns = names;
}

int CTavNodeSetOp::PrintSetOp(CTavUcStr& out, const char* text, int tight) {
  return TavGuardedPrint(out, [&] {
    CTavNode* left = Left();
    CTavNode* right = Right();
    // Set operations associate to the left: a set operation on the right
    // needs parentheses unless it binds tighter than this one.
    const int32_t leftKind = left ? left->Kind() : 0;
    const int32_t rightKind = right ? right->Kind() : 0;
    PrintOperand(out, left, IsJoin(leftKind) || (IsSetOp(leftKind) && Tightness(leftKind) < tight));
    out.Append(text);
    if (mAll) out.Append("ALL ");
    if (mCorresponding) {
      out.Append("CORRESPONDING ");
      if (mCorrespondingColumns) {
        out.Append("BY (");
        mCorrespondingColumns->Print(out);
        out.Append(")");
      }
    }
    PrintOperand(out, right, IsJoin(rightKind) || (IsSetOp(rightKind) && Tightness(rightKind) <= tight));
    return 1;
  });
}

CTavNode* CTavNodeSetOp::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                      CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    if (!ec || !ec->mStatement) TavRaise(kTavErrBadArguments);
    if (!Left() || !Right()) TavRaise(kTavErrBadArguments);
    // A UNION JOIN cannot stand as an operand, with or without CORRESPONDING.
    if (Left()->Kind() == kTavKindUnionJoin || Right()->Kind() == kTavKindUnionJoin)
      return TavRaiseNotSupported(), nullptr;

    // 1. The operands, each a query of its own.
    CTavCompileContext leftContext = OperandContext(cc);
    CTavCompileContext rightContext = OperandContext(cc);
    CTavColDscList* raw = nullptr;
    std::unique_ptr<CTavNode> left(Left()->CompileTable(&raw, ec, &leftContext));
    std::unique_ptr<CTavColDscList> leftColumns(raw);
    raw = nullptr;
    std::unique_ptr<CTavNode> right(Right()->CompileTable(&raw, ec, &rightContext));
    std::unique_ptr<CTavColDscList> rightColumns(raw);
    if (!left || !leftColumns || !right || !rightColumns) TavRaise(kTavErrInternal);
    if (cc && (leftContext.mCorrelated || rightContext.mCorrelated)) cc->mCorrelated = 1;

    std::unique_ptr<CTavColDscList> result;
    if (!mCorresponding) {
      // 2. Column by column.
      const int32_t degree = leftColumns->Count();
      if (rightColumns->Count() != degree) TavRaise(kTavErrDegree);
      result = std::make_unique<CTavColDscList>(degree);
      for (int32_t i = 0; i < degree; ++i) {
        const CTavColDsc& l = leftColumns->At(i);
        const CTavColDsc& r = rightColumns->At(i);
        CombineColumn(result->At(i), l, r);
        if (l.Name() == r.Name()) result->At(i).SetName(l.Name());
      }
      GiveColumns(*left, *result);
      GiveColumns(*right, *result);
    } else {
      // 3. The corresponding names: the BY list, or every pair of equal
      // names in left order. An unnamed column (an expression without AS)
      // corresponds to nothing.
      std::vector<const CTavIdent*> names;
      if (mCorrespondingColumns) {
        for (int32_t i = 0; i < mCorrespondingColumns->Count(); ++i) {
          const CTavIdent* name = mCorrespondingColumns->At(i);
          if (!name) TavRaise(kTavErrBadArguments);
          names.push_back(name);
        }
      } else {
        for (int32_t i = 0; i < leftColumns->Count(); ++i) {
          const CTavIdent& name = leftColumns->At(i).Name();
          if (name.Length() == 0) continue;
          for (int32_t j = 0; j < rightColumns->Count(); ++j) {
            if (!(rightColumns->At(j).Name() == name)) continue;
            if (names.size() >= kMaxResultColumns) TavRaise(kTavErrNoMemory);
            names.push_back(&name);
          }
        }
        if (names.empty()) TavRaise(kTavErrCorrespondingNotFound);
      }

      // 4. One result column per name; each operand projected onto them.
      const auto count = int32_t(names.size());
      result = std::make_unique<CTavColDscList>(count);
      auto leftMap = std::make_unique<CTavNodeCorrespondingMap>(count);
      auto rightMap = std::make_unique<CTavNodeCorrespondingMap>(count);
      leftMap->SetOperand(left.release(), leftColumns->Count());
      rightMap->SetOperand(right.release(), rightColumns->Count());
      for (int32_t k = 0; k < count; ++k) {
        const CTavIdent& name = *names[size_t(k)];
        const int32_t l = name.Length() ? leftColumns->Find(name) : -1;
        const int32_t r = name.Length() ? rightColumns->Find(name) : -1;
        if (l < 0 || r < 0) TavRaise(kTavErrCorrespondingName);
        CombineColumn(result->At(k), leftColumns->At(l), rightColumns->At(r));
        result->At(k).SetName(name);
        leftMap->SetMapping(k, l);
        rightMap->SetMapping(k, r);
      }
      leftMap->SetColumns(*result);
      rightMap->SetColumns(*result);
      left = std::move(leftMap);
      right = std::move(rightMap);
    }

    // 5. The sorting source that serves the result.
    auto source = std::make_unique<CTavRowSrcSort>();
    source->SetColumns(result->Clone());
    source->MakeAllValues();
    // Add takes the source over, also when it refuses it (0xA008).
    const int32_t n = ec->mStatement->WorkingSources().Add(source.release());
    if (n < 0) TavRaise(kTavErrNoMemory);

    // 6. The executable node.
    std::unique_ptr<CTavNodeSetOp> node(NewEmpty());
    node->SetLeft(left.release());
    node->SetRight(right.release());
    node->mAll = mAll;
    node->mRowSource = n;

    // 7. No row of the result stands for one stored row.
    if (cc) cc->mUpdatable = 0;
    if (columns) *columns = result.release();
    return node.release();
  });
}

int CTavNodeSetOp::SetColumns(const CTavColDscList* columns) {
  if (Left()) Left()->SetColumns(columns);
  if (Right()) Right()->SetColumns(columns);
  return 1;
}

int CTavNodeSetOp::Reset(CTavExecContext* ec) {
  if (Left()) Left()->Reset(ec);
  if (Right()) Right()->Reset(ec);
  if (mRowSource >= 0)
    if (CTavRowSrcSort* sort = SortSource(ec, mRowSource)) sort->DropRowList();
  return 1;
}

int CTavNodeSetOp::Release(CTavExecContext* ec) {
  if (mRowSource >= 0)
    if (CTavRowSrcSort* sort = SortSource(ec, mRowSource)) sort->DropRowList();
  if (Left()) Left()->Release(ec);
  if (Right()) Right()->Release(ec);
  return 1;
}

CTavRowList* CTavNodeSetOp::Materialize(CTavExecContext* ec) {
  if (mRowSource < 0 || !Left() || !Right()) return TavRaiseNotSupported(), nullptr;
  // The unique_ptrs release the operand lists (and a combined list) on
  // every path; a raise that returns leaves a null list behind.
  std::unique_ptr<CTavRowList> left(Left()->Materialize(ec));
  if (!left) return nullptr;
  std::unique_ptr<CTavRowList> right(Right()->Materialize(ec));
  if (!right) return nullptr;
  if (!SameLayout(*left, *right)) return nullptr;
  return Combine(*left, *right);
}

int CTavNodeSetOp::Open(CTavExecContext* ec) {
  if (mRowSource < 0) return TavRaiseNotSupported();
  CTavRowSrcSort* sort = SortSource(ec, mRowSource);
  if (!sort) return 0;
  // No rows of an earlier open may be read if this one fails.
  sort->DropRowList();
  std::unique_ptr<CTavRowList> list(Materialize(ec));
  if (!list) return 0;
  sort->SetRowList(list.release());
  sort->Rewind();
  return 1;
}

int CTavNodeSetOp::Fetch(CTavExecContext* ec, CTavPtrArray* row) {
  if (mRowSource < 0) return TavRaiseNotSupported();
  CTavRowSrcSort* sort = SortSource(ec, mRowSource);
  if (!sort) return 0;
  const int got = sort->Fetch();
  if (got && row)
    for (int32_t i = 0; i < row->Count(); ++i) row->Set(i, sort->GetValue(i));
  return got;
}

int CTavNodeSetOp::Close(CTavExecContext* ec) {
  if (mRowSource < 0) return TavRaiseNotSupported();
  CTavRowSrcSort* sort = SortSource(ec, mRowSource);
  if (!sort) return 0;
  sort->Close();
  return 1;
}

// --- The three operations --------------------------------------------------------------------

CTavNodeUnion* CTavNodeUnion::Clone() const { return new CTavNodeUnion(*this); }
int32_t CTavNodeUnion::Kind() { return kTavKindUnion; }
int CTavNodeUnion::Print(CTavUcStr& out) { return PrintSetOp(out, " UNION ", Tightness(Kind())); }
CTavRowList* CTavNodeUnion::Combine(CTavRowList& left, CTavRowList& right) {
  return IsAll() ? left.UnionAll(right) : left.Union(right);
}
CTavNodeSetOp* CTavNodeUnion::NewEmpty() const { return new CTavNodeUnion(); }

CTavNodeExcept* CTavNodeExcept::Clone() const { return new CTavNodeExcept(*this); }
int32_t CTavNodeExcept::Kind() { return kTavKindExcept; }
int CTavNodeExcept::Print(CTavUcStr& out) { return PrintSetOp(out, " EXCEPT ", Tightness(Kind())); }
CTavRowList* CTavNodeExcept::Combine(CTavRowList& left, CTavRowList& right) {
  return IsAll() ? left.ExceptAll(right) : left.Except(right);
}
CTavNodeSetOp* CTavNodeExcept::NewEmpty() const { return new CTavNodeExcept(); }

CTavNodeIntersect* CTavNodeIntersect::Clone() const { return new CTavNodeIntersect(*this); }
int32_t CTavNodeIntersect::Kind() { return kTavKindIntersect; }
int CTavNodeIntersect::Print(CTavUcStr& out) {
  return PrintSetOp(out, " INTERSECT ", Tightness(Kind()));
}
CTavRowList* CTavNodeIntersect::Combine(CTavRowList& left, CTavRowList& right) {
  return IsAll() ? left.IntersectAll(right) : left.Intersect(right);
}
CTavNodeSetOp* CTavNodeIntersect::NewEmpty() const { return new CTavNodeIntersect(); }

// --- CTavNodeCorrespondingMap ----------------------------------------------------------------

CTavNodeCorrespondingMap::CTavNodeCorrespondingMap(int32_t columns) {
  if (columns <= 0) return;
  // TavAlloc zero-fills: every result column starts mapped to column 0.
  mColumnMap = static_cast<int32_t*>(TavAlloc(uint32_t(columns) * uint32_t(sizeof(int32_t))));
  mCount = mColumnMap ? columns : 0;
}

CTavNodeCorrespondingMap::~CTavNodeCorrespondingMap() {
  TavFree(mColumnMap);
  delete mColumns;
  delete mOperand;
}

int CTavNodeCorrespondingMap::SetColumns(const CTavColDscList& columns) {
  CTavColDscList* copy = columns.Clone();
  delete mColumns;
  mColumns = copy;
  return 1;
}

int CTavNodeCorrespondingMap::SetMapping(int32_t i, int32_t operandColumn) {
  if (i < 0 || i >= mCount || operandColumn < 0 || operandColumn >= mOperandDegree)
    return TavThrow(kTavErrBadArguments, 0, nullptr);
  mColumnMap[i] = operandColumn;
  return 1;
}

int32_t CTavNodeCorrespondingMap::MapAt(int32_t i) const {
  return i >= 0 && i < mCount ? mColumnMap[i] : -1;
}

void CTavNodeCorrespondingMap::SetOperand(CTavNode* operand, int32_t degree) {
  if (operand != mOperand) delete mOperand;
  mOperand = operand;
  mOperandDegree = degree < 0 ? 0 : degree;
}

CTavRowList* CTavNodeCorrespondingMap::Materialize(CTavExecContext* ec) {
  if (!mColumns || !mOperand || mColumns->Count() != mCount) return TavRaiseNotSupported(), nullptr;
  std::unique_ptr<CTavRowList> list;
  bool opened = false;
  const int done = TavCleanOnFailure(
      0,
      [&] {
        mOperand->Open(ec);
        opened = true;
        list = std::make_unique<CTavRowList>();
        list->SetColumns(CTavUcStr(kMaterialName), *mColumns);
        list->BeginInsert();
        CTavPtrArray fetched(mOperandDegree);
        CTavPtrArray projected(mCount);
        while (mOperand->Fetch(ec, &fetched)) {
          for (int32_t i = 0; i < mCount; ++i) projected.Set(i, fetched.Get(mColumnMap[i]));
          list->InsertRow(projected);
        }
        list->EndInsert();
        opened = false;
        mOperand->Close(ec);
        return 1;
      },
      [&] {
        list.reset();
        if (opened) mOperand->Close(ec);
      });
  return done ? list.release() : nullptr;
}
