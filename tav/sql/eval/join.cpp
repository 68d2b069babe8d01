// Expression and query evaluation: CTavNodeNestedLoop — its source slots,
// grouped-column registry and conjunct list, the nested-loop walk, and the
// push-down optimiser that turns conjuncts into restrictions of row sources.
#include "tav/sql/eval/join.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "tav/foundation/cancel.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/arith.h"
#include "tav/sql/eval/boolean.h"
#include "tav/sql/eval/cast.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/isnull.h"
#include "tav/sql/eval/predicates.h"
#include "tav/sql/eval/quantified.h"
#include "tav/sql/eval/rowctor.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/sql/eval/tableref.h"
#include "tav/values/coldsc.h"
#include "tav/values/ident.h"

CTavNodeNestedLoop::CTavNodeNestedLoop(int32_t n) : mCount(n > 0 ? n : 0) {
  // Built under unique_ptrs first: a failed allocation releases what the
  // constructor had made, since no destructor runs for a half-built node.
  auto grouped = std::make_unique<CTavList>();
  auto descriptors = std::make_unique<CTavList>();
  auto conjuncts = std::make_unique<CTavList>();
  auto garbage = std::make_unique<CTavList>();
  if (mCount > 0)
    mSources = static_cast<CTavNodeTableRef**>(
        TavAllocArray(size_t(mCount), sizeof(CTavNodeTableRef*)));
  if (!mSources) mCount = 0;  // the allocation's raise returned
  mGrouped = grouped.release();
  mGroupedDescriptors = descriptors.release();
  mConjuncts = conjuncts.release();
  mGarbage = garbage.release();
}

CTavNodeNestedLoop::~CTavNodeNestedLoop() {
  for (int32_t i = 0; i < mCount; ++i) delete mSources[i];
  TavFree(mSources);
  delete mGrouped;
  delete mGroupedDescriptors;
  // The conjuncts belong to the WHERE tree; only the links are ours.
  mConjuncts->DetachAll();
  delete mConjuncts;
  delete mGarbage;
}

CTavNodeTableRef* CTavNodeNestedLoop::Source(int32_t i) const {
  if (i < 0 || i >= mCount) return nullptr;
  return mSources[i];
}

void CTavNodeNestedLoop::SetSource(int32_t i, CTavNodeTableRef* source) {
  if (i < 0 || i >= mCount) {
    delete source;  // ownership was handed over; there is no slot to keep it
    return;
  }
  if (mSources[i] != source) delete mSources[i];
  mSources[i] = source;
}

int CTavNodeNestedLoop::HasSource(int32_t n) const {
  for (int32_t i = 0; i < mCount; ++i)
    if (mSources[i] && mSources[i]->SourceNumber() == n) return 1;
  return 0;
}

int32_t CTavNodeNestedLoop::RegisterGroupedColumn(CTavNodeColumnRefExec* ref) {
  if (!ref) return -1;
  const int32_t found = FindGroupedColumn(ref->SourceNumber(), ref->ColumnNumber());
  if (found >= 0) return found;
  const int32_t index = mGrouped->Count();
  if (!mGrouped->Append(ref)) return -1;  // the raise returned; the caller keeps `ref`
  return index;
}

int32_t CTavNodeNestedLoop::FindGroupedColumn(int32_t source, int32_t column) const {
  int32_t index = 0;
  for (CTavObject* item = mGrouped->First(); item; item = mGrouped->Next(), ++index) {
    auto* ref = static_cast<CTavNodeColumnRefExec*>(item);
    if (ref->SourceNumber() == source && ref->ColumnNumber() == column) return index;
  }
  return -1;
}

void CTavNodeNestedLoop::AddGroupedDescriptor(CTavColDsc* column) {
  if (column && !mGroupedDescriptors->Append(column)) delete column;
}

namespace {
int gPushDownEnabled = 1;
}  // namespace

void TavSetPushDownEnabled(int enabled) { gPushDownEnabled = enabled ? 1 : 0; }
int TavPushDownEnabled() { return gPushDownEnabled; }

void CTavNodeNestedLoop::AddConjunct(CTavNode* conjunct) {
  if (conjunct && gPushDownEnabled) mConjuncts->Append(conjunct);
}

// --- Running ------------------------------------------------------------------------------

int CTavNodeNestedLoop::Open(CTavExecContext* ec) {
  const int answer = Optimise(ec);
  for (int32_t i = 0; i < mCount; ++i)
    if (mSources[i]) mSources[i]->Open(ec);
  return answer;
}

int CTavNodeNestedLoop::Fetch(CTavExecContext* ec, CTavPtrArray*) {
  for (int32_t i = 0; i < mCount; ++i)
    if (!mSources[i]) return 0;  // a FROM list not filled: nothing to join
  if (mCount == 0) return 0;
  if (mSources[0]->FetchState() < 0) return TavRaise(kTavErrJoinCursorState), 0;
  int32_t i = 0;
  while (i >= 0) {
    if (i == mCount) return 1;  // every source holds a row
    // Rows passed over by the conjuncts fetch nothing the caller sees: a
    // statement whose client has gone stops here too.
    if (!TavCheckCancel()) return 0;
    CTavNodeTableRef* source = mSources[i];
    // An outer source keeps its row while the next inner one still has rows
    // to give; it advances when it starts again or the inner one ran out.
    const bool advance = source->FetchState() == 1 || i == mCount - 1 ||
                         mSources[i + 1]->FetchState() == 1;
    if (!advance) {
      ++i;
      continue;
    }
    if (!source->Fetch(ec, nullptr)) {
      --i;
      continue;
    }
    // A row that fails a conjunct of its position is passed over before
    // any inner loop runs for it; the inner source stays at its start.
    if (PassesTests(ec, i)) ++i;
  }
  mSources[0]->SetFetchState(-1);
  return 0;
}

int CTavNodeNestedLoop::Mark(CTavExecContext* ec, int64_t* mark) {
  return mCount == 1 && mSources[0] ? mSources[0]->Mark(ec, mark) : 0;
}

int CTavNodeNestedLoop::Reseek(CTavExecContext* ec, int64_t mark) {
  return mCount == 1 && mSources[0] ? mSources[0]->Reseek(ec, mark) : 0;
}

void CTavNodeNestedLoop::ForgetMarks(CTavExecContext* ec) {
  if (mCount == 1 && mSources[0]) mSources[0]->ForgetMarks(ec);
}

int CTavNodeNestedLoop::PassesTests(CTavExecContext* ec, int32_t p) {
  if (size_t(p) >= mTests.size()) return 1;
  for (CTavNode* conjunct : mTests[size_t(p)])
    if (conjunct->Test(ec) != TAV_TRUE) return 0;
  return 1;
}

int CTavNodeNestedLoop::Close(CTavExecContext* ec) {
  for (int32_t i = 0; i < mCount; ++i)
    if (mSources[i]) mSources[i]->Close(ec);
  return 1;
}

int CTavNodeNestedLoop::BuildGroupColumns(CTavExecContext* ec) {
  const int32_t count = mGroupedDescriptors->Count();
  if (count == 0) return 1;
  CTavRowSrc* group = RowSourceAt(ec, mGroupSource);
  if (!group) return 1;
  auto columns = std::make_unique<CTavColDscList>(count);
  int32_t i = 0;
  for (CTavObject* item = mGroupedDescriptors->First(); item && i < count;
       item = mGroupedDescriptors->Next(), ++i)
    columns->At(i) = *static_cast<CTavColDsc*>(item);
  group->SetColumns(columns.release());
  group->MakeAllValues();
  mGroupedDescriptors->Clear();
  return 1;
}

// --- The push-down optimiser ------------------------------------------------------------

namespace {

// The operands of a conjunct: left and right of a comparison, the operand
// of a unary predicate (IS NULL) as left with no right.
CTavNode* LeftOf(CTavNode* node) {
  if (auto* binary = dynamic_cast<CTavNodeBinary*>(node)) return binary->Left();
  if (auto* unary = dynamic_cast<CTavNodeUnary*>(node)) return unary->Left();
  return nullptr;
}

CTavNode* RightOf(CTavNode* node) {
  auto* binary = dynamic_cast<CTavNodeBinary*>(node);
  return binary ? binary->Right() : nullptr;
}

int32_t SourceOf(CTavNode* operand) { return operand ? operand->SourceIndex() : kTavSourceSeveral; }

// The column number a restriction names: only a compiled column reference has one.
int32_t ColumnOf(CTavNode* operand) {
  auto* ref = dynamic_cast<CTavNodeColumnRefExec*>(operand);
  return ref ? ref->ColumnNumber() : -1;
}

// Adds the row sources `node` reads to `sources` (outer ones included).
// False for a form whose reads are not told here (a subquery, a set
// function, CASE, a function): such a conjunct keeps its place.
bool CollectSources(CTavNode* node, std::vector<int32_t>& sources) {
  if (!node) return true;
  if (auto* ref = dynamic_cast<CTavNodeColumnRefExec*>(node)) {
    sources.push_back(ref->SourceNumber());
    return true;
  }
  if (node->SourceIndex() == kTavSourceNone) return true;  // literal, parameter, USER, ...
  if (dynamic_cast<CTavNodeCompare*>(node) || dynamic_cast<CTavNodeAnd*>(node) ||
      dynamic_cast<CTavNodeOr*>(node) || dynamic_cast<CTavNodeArith*>(node) ||
      dynamic_cast<CTavNodeConcat*>(node)) {
    auto* binary = static_cast<CTavNodeBinary*>(node);
    return CollectSources(binary->Left(), sources) && CollectSources(binary->Right(), sources);
  }
  if (dynamic_cast<CTavNodeNot*>(node) || dynamic_cast<CTavNodeIsTruth*>(node) ||
      dynamic_cast<CTavNodeIsNull*>(node) || dynamic_cast<CTavNodeNeg*>(node))
    return CollectSources(static_cast<CTavNodeUnary*>(node)->Left(), sources);
  if (auto* cast = dynamic_cast<CTavNodeCast*>(node)) return CollectSources(cast->Left(), sources);
  if (auto* like = dynamic_cast<CTavNodeLike*>(node))
    return CollectSources(like->Left(), sources) && CollectSources(like->Right(), sources) &&
           CollectSources(like->Escape(), sources);
  // IN (value list): the list is a VALUES table of rows of values.
  if (auto* quantified = dynamic_cast<CTavNodeQuantified*>(node)) {
    auto* values = dynamic_cast<CTavNodeValuesExec*>(quantified->Right());
    if (!values || !CollectSources(quantified->Left(), sources)) return false;
    for (int32_t r = 0; r < values->RowCount(); ++r) {
      CTavNode* row = values->Row(r);
      auto* ctor = dynamic_cast<CTavNodeRowCtorExec*>(row);
      if (!ctor) {
        if (!CollectSources(row, sources)) return false;
        continue;
      }
      for (int32_t e = 0; e < ctor->Count(); ++e)
        if (!CollectSources(ctor->Element(e), sources)) return false;
    }
    return true;
  }
  return false;
}

// The conjuncts of the AND tree `node`, left to right.
void CollectConjuncts(CTavNode* node, std::vector<CTavNode*>& out) {
  if (!node) return;
  if (auto* both = dynamic_cast<CTavNodeAnd*>(node)) {
    CollectConjuncts(both->Left(), out);
    CollectConjuncts(both->Right(), out);
    return;
  }
  out.push_back(node);
}

struct MapDeleter {
  void operator()(int32_t* map) const { TavFree(map); }
};

}  // namespace

struct CTavNodeNestedLoop::Plan {
  explicit Plan(int32_t n) : placed(n > 0 ? n : 1) {}
  CTavIntSet placed;
  int32_t order = 0;
  int32_t count = 0;  // considered conjuncts
  CTavNode* nodes[kMaxConjuncts] = {};
  int32_t classes[kMaxConjuncts] = {};
};

CTavRowSrc* CTavNodeNestedLoop::RowSourceAt(CTavExecContext* ec, int32_t s) const {
  if (!ec || !ec->mStatement || s < 0) return nullptr;
  return ec->mStatement->WorkingSources().Get(s);
}

int CTavNodeNestedLoop::Place(Plan& plan, int32_t s) {
  if (plan.placed.Contains(s)) return 0;
  for (int32_t p = plan.order; p < mCount; ++p) {
    if (!mSources[p] || mSources[p]->SourceNumber() != s) continue;
    CTavNodeTableRef* moved = mSources[p];
    mSources[p] = mSources[plan.order];
    mSources[plan.order] = moved;
    ++plan.order;
    plan.placed.Add(s);
    return 1;
  }
  return 0;
}

void CTavNodeNestedLoop::RemoveFromWhere(CTavNode* conjunct) {
  RecordOutOfWhere(conjunct);
  if (mWhereSlot && *mWhereSlot) *mWhereSlot = (*mWhereSlot)->DetachConjunct(conjunct, mGarbage);
}

void CTavNodeNestedLoop::RecordOutOfWhere(CTavNode* conjunct) {
  for (const OutOfWhere& entry : mOutOfWhere)
    if (entry.conjunct == conjunct) return;
  OutOfWhere entry{conjunct, {}, 1};
  entry.known = CollectSources(conjunct, entry.sources) ? 1 : 0;
  mOutOfWhere.push_back(std::move(entry));
}

void CTavNodeNestedLoop::Taken(Plan& plan, int32_t i, int32_t s) {
  plan.classes[i] = kTavSelNotUsable;
  RemoveFromWhere(plan.nodes[i]);
  mPushed.emplace_back(s, plan.nodes[i]);
}

void CTavNodeNestedLoop::OpenSource(CTavExecContext* ec, int32_t s, CTavColumnCondList* list) {
  std::unique_ptr<CTavColumnCondList> owned(list);
  CTavRowSrc* source = RowSourceAt(ec, s);
  if (!source) return;
  source->SetContext(ec);
  source->Open(owned.release());
}

int CTavNodeNestedLoop::Push(Plan& plan, int32_t i, int32_t s, CTavColumnCondList* list,
                             CTavExecContext* ec) {
  CTavNode* conjunct = plan.nodes[i];
  const int32_t cls = plan.classes[i];
  CTavNode* left = LeftOf(conjunct);
  CTavNode* right = RightOf(conjunct);
  CTavNode* column = nullptr;  // the operand that reads s
  CTavNode* other = nullptr;   // the operand whose value the restriction holds
  int32_t code = conjunct->Kind();
  switch (cls) {
    case kTavSelUniqueConst:
    case kTavSelIndexConst:
    case kTavSelColumnConst:
      if (SourceOf(left) == s) column = left, other = right;
      break;
    case kTavSelUniqueOuter:
    case kTavSelIndexOuter:
    case kTavSelColumnOuter:
      if (SourceOf(left) == s) column = left, other = right;
      else if (SourceOf(right) == s) column = right, other = left;
      break;
    case kTavSelJoinUnique:
    case kTavSelJoinIndexed:
    case kTavSelJoinPlain:
      if (SourceOf(left) == s && SourceOf(right) != s && plan.placed.Contains(SourceOf(right)))
        column = left, other = right;
      else if (SourceOf(right) == s && SourceOf(left) != s && plan.placed.Contains(SourceOf(left)))
        column = right, other = left;
      break;
    case kTavSelIsNull:
      if (SourceOf(left) == s) column = left;
      code = kTavKindIsNull;
      break;
    default:
      return 0;
  }
  if (!column) return 0;
  const int32_t columnNumber = ColumnOf(column);
  if (columnNumber < 0) return 0;
  // A sorting source keys every restriction as an equality: anything else
  // stays in the WHERE tree, where it is tested for what it is.
  CTavRowSrc* target = RowSourceAt(ec, s);
  if (target && target->Kind() == kTavRowSrcSort && code != kTavKindEq) return 0;
  CTavValue* value = nullptr;
  if (other) {
    value = other->Evaluate(ec);
    if (!value) return 0;  // nothing to compare with: the filter tests it
  }
  CTavColumnCond cond;
  cond.mColumn = columnNumber;
  cond.mOperator = code;
  cond.mValue = value;
  const int32_t before = list->Count();
  if (list->Add(cond) == before) return 0;
  return 1;
}

void CTavNodeNestedLoop::PushAndOpen(Plan& plan, CTavExecContext* ec, int32_t s) {
  auto list = std::make_unique<CTavColumnCondList>();
  for (int32_t i = 0; i < plan.count; ++i) {
    if (plan.classes[i] >= kTavSelNotUsable) continue;
    if (!Push(plan, i, s, list.get(), ec)) continue;
    Taken(plan, i, s);
  }
  OpenSource(ec, s, list.release());
}

void CTavNodeNestedLoop::Materialise(Plan& plan, CTavExecContext* ec, int32_t s) {
  CTavRowSrc* source = RowSourceAt(ec, s);
  if (!source) return;
  const int32_t kind = source->Kind();
  if (kind != kTavRowSrcTable && kind != kTavRowSrcRestrict) return;
  CTavList* bound = source->BoundColumns();
  const int32_t width = source->BoundColumnCount();
  CTavColDscList* sourceColumns = source->Columns();
  // Nothing read from the source: a copy of no columns would lose its rows.
  if (!bound || width <= 0 || !sourceColumns) return;

  // Only the bound columns are copied, in their order; map[c] is the
  // new position of source column c.
  const int32_t columnCount = sourceColumns->Count();
  auto columns = std::make_unique<CTavColDscList>(width);
  std::unique_ptr<int32_t, MapDeleter> map(
      static_cast<int32_t*>(TavAllocArray(size_t(columnCount > 0 ? columnCount : 1), sizeof(int32_t))));
  if (!map) return;  // the allocation's raise returned
  for (int32_t c = 0; c < columnCount; ++c) map.get()[c] = -1;
  CTavPtrArray refs(width);  // the bound column references, borrowed
  int32_t position = 0;
  for (CTavObject* item = bound->First(); item && position < width; item = bound->Next()) {
    auto* ref = static_cast<CTavNodeColumnRefExec*>(item);
    const int32_t c = ref->ColumnNumber();
    if (c < 0 || c >= columnCount) continue;
    columns->At(position) = sourceColumns->At(c);
    map.get()[c] = position;
    refs.Set(position, ref);
    ++position;
  }
  if (position != width) return;  // a bound column the source does not have: leave it

  // The column-with-constant and IS NULL conjuncts on s go to the source.
  auto restrictions = std::make_unique<CTavColumnCondList>();
  for (int32_t i = 0; i < plan.count; ++i) {
    const int32_t cls = plan.classes[i];
    if (cls != kTavSelColumnConst && cls != kTavSelIsNull) continue;
    if (SourceOf(LeftOf(plan.nodes[i])) != s) continue;
    if (!Push(plan, i, s, restrictions.get(), ec)) continue;
    Taken(plan, i, s);
  }

  // The source opens with its restrictions, for this request.
  source->SetContext(ec);
  source->Open(restrictions.release());

  // The LIKE predicates on s filter the copy (they leave the WHERE tree
  // only once the copy exists).
  int32_t likes[kMaxConjuncts];
  int32_t likeCount = 0;
  for (int32_t i = 0; i < plan.count; ++i)
    if (plan.classes[i] == kTavSelLike && plan.nodes[i]->SourceIndex() == s) likes[likeCount++] = i;

  // The copy: every row that passes the LIKE predicates.
  auto sorted = std::make_unique<CTavRowSrcSort>();
  sorted->SetCorrelationName(source->CorrelationName());
  sorted->CopyInnerNames(*source);
  sorted->SetTableName(source->TableName());
  sorted->SetColumns(columns.release());
  // A refusal whose raise returned leaves the source as it is.
  if (!sorted->CreateRowList() || !sorted->RowList() || !sorted->BeginInsert()) return;
  CTavPtrArray row(width);
  for (int got = source->First(); got; got = source->Next()) {
    bool keep = true;
    for (int32_t k = 0; k < likeCount && keep; ++k)
      keep = plan.nodes[likes[k]]->Test(ec) == TAV_TRUE;
    if (!keep) continue;
    for (int32_t p = 0; p < width; ++p) row.Set(p, static_cast<CTavNode*>(refs.Get(p))->Evaluate(ec));
    if (!sorted->InsertRow(&row)) return;
  }
  sorted->EndInsert();
  source->Close();

  // The copy takes the source's place and its current-row value objects,
  // so every pointer at them (restriction values of other sources) holds.
  sorted->SetColumnMap(map.release(), columnCount);
  sorted->TakeValues(*source);
  ec->mStatement->WorkingSources().Replace(s, sorted.release());
  for (int32_t k = 0; k < likeCount; ++k) Taken(plan, likes[k], s);
}

int CTavNodeNestedLoop::Optimise(CTavExecContext* ec) {
  if (mCount == 0 || !mSources[0]) return 1;
  CTavRowSrc* first = RowSourceAt(ec, mSources[0]->SourceNumber());
  if (first && first->IsOpen()) return 1;  // the plan of an earlier open stands

  mPushed.clear();
  Plan planOnStack(mCount);
  Plan* plan = &planOnStack;
  for (CTavObject* item = mConjuncts->First(); item && plan->count < kMaxConjuncts;
       item = mConjuncts->Next())
    plan->nodes[plan->count++] = static_cast<CTavNode*>(item);
  for (int32_t i = 0; i < plan->count; ++i)
    plan->classes[i] = plan->nodes[i]->Selectivity(this, ec);

  for (;;) {
    int32_t pick = -1;
    for (int32_t i = 0; i < plan->count; ++i)
      if (plan->classes[i] < kTavSelNotUsable && (pick < 0 || plan->classes[i] < plan->classes[pick]))
        pick = i;
    if (pick < 0) break;
    CTavNode* conjunct = plan->nodes[pick];
    CTavNode* left = LeftOf(conjunct);
    CTavNode* right = RightOf(conjunct);
    const int32_t leftSource = SourceOf(left);
    const int32_t rightSource = SourceOf(right);
    const int32_t cls = plan->classes[pick];
    // What the picked conjunct becomes unless a push took it: 100, or a
    // class it is picked again with.
    int32_t after = kTavSelNotUsable;

    switch (cls) {
      case kTavSelUniqueConst:
      case kTavSelIndexConst: {
        const int32_t s = leftSource;
        if (HasSource(s) && !plan->placed.Contains(s)) {
          PushAndOpen(*plan, ec, s);
          Place(*plan, s);
        }
        break;
      }
      case kTavSelUniqueOuter:
      case kTavSelIndexOuter:
      case kTavSelColumnOuter: {
        const bool rightOuter = right && right->AccessClass(this, ec) == kTavAccessOuter;
        const int32_t s = rightOuter ? leftSource : rightSource;
        // A source already placed keeps the plan it has; the filter tests this.
        if (!HasSource(s) || plan->placed.Contains(s)) break;
        if (cls == kTavSelColumnOuter) {
          CTavRowSrc* source = RowSourceAt(ec, s);
          if (source && source->Kind() != kTavRowSrcSort) Materialise(*plan, ec, s);
        }
        PushAndOpen(*plan, ec, s);
        Place(*plan, s);
        break;
      }
      case kTavSelJoinUnique:
      case kTavSelJoinIndexed: {
        // One row source on both sides would key it on its own current row.
        if (leftSource == rightSource || !HasSource(leftSource) || !HasSource(rightSource)) break;
        int32_t a = -1, b = -1;
        const int32_t leftAccess = left->AccessClass(this, ec);
        const int32_t rightAccess = right->AccessClass(this, ec);
        if ((leftAccess == kTavAccessIndexed || leftAccess == kTavAccessUnique) &&
            !plan->placed.Contains(leftSource)) {
          a = leftSource, b = rightSource;
        } else if ((rightAccess == kTavAccessIndexed || rightAccess == kTavAccessUnique) &&
                   !plan->placed.Contains(rightSource)) {
          a = rightSource, b = leftSource;
        }
        if (a < 0) {
          after = kTavSelJoinPlain;  // demoted; picked again
          break;
        }
        if (!plan->placed.Contains(b)) {
          Place(*plan, b);
          OpenSource(ec, b, nullptr);
        }
        PushAndOpen(*plan, ec, a);
        Place(*plan, a);
        break;
      }
      case kTavSelColumnConst:
      case kTavSelIsNull: {
        const int32_t s = leftSource;
        if (!HasSource(s)) break;
        if (mCount == 1) {
          CTavRowSrc* source = RowSourceAt(ec, s);
          if (source && source->Kind() == kTavRowSrcTable && !plan->placed.Contains(s)) {
            PushAndOpen(*plan, ec, s);
            Place(*plan, s);
          }
        } else if (!plan->placed.Contains(s)) {
          Materialise(*plan, ec, s);
        }
        break;
      }
      case kTavSelLike: {
        const int32_t s = conjunct->SourceIndex();
        if (mCount > 1 && HasSource(s) && !plan->placed.Contains(s)) {
          Materialise(*plan, ec, s);
        }
        break;
      }
      case kTavSelJoinPlain: {
        // Prefer a join equality that extends the placed part of the plan.
        int32_t used = -1, a = -1, b = -1;
        for (int32_t i = pick; i < plan->count; ++i) {
          if (plan->classes[i] != kTavSelJoinPlain) continue;
          const int32_t l = SourceOf(LeftOf(plan->nodes[i]));
          const int32_t r = SourceOf(RightOf(plan->nodes[i]));
          if (l == r || !HasSource(l) || !HasSource(r)) continue;
          const bool lp = plan->placed.Contains(l) != 0;
          const bool rp = plan->placed.Contains(r) != 0;
          if (lp == rp) continue;
          used = i;
          a = lp ? r : l;
          b = lp ? l : r;
          break;
        }
        if (used < 0) {
          // Neither side placed yet (both placed, or one source on both
          // sides: the filter tests it).
          if (leftSource == rightSource || !HasSource(leftSource) || !HasSource(rightSource) ||
              plan->placed.Contains(leftSource) || plan->placed.Contains(rightSource))
            break;
          // A pair apart from the placed sources would multiply the loop by
          // its rows while a conjunct not considered here still joins the
          // placed part on: the conjunct is left to be tested in the loop.
          if (plan->order > 0 && WhereExtends(*plan)) break;
          used = pick;
          CTavRowSrc* l = RowSourceAt(ec, leftSource);
          CTavRowSrc* r = RowSourceAt(ec, rightSource);
          if (l && l->Kind() == kTavRowSrcSort) {
            a = leftSource, b = rightSource;
          } else if (r && r->Kind() == kTavRowSrcSort) {
            a = rightSource, b = leftSource;
          } else {
            // The smaller side (rows x bound columns) becomes the sorted inner loop.
            const int64_t leftSize = l ? int64_t(l->RowCount()) * l->BoundColumnCount() : 0;
            const int64_t rightSize = r ? int64_t(r->RowCount()) * r->BoundColumnCount() : 0;
            if (rightSize > leftSize) a = leftSource, b = rightSource;
            else a = rightSource, b = leftSource;
          }
        }
        if (used != pick) after = kTavSelJoinPlain;  // still to be handled
        CTavRowSrc* inner = RowSourceAt(ec, a);
        if (inner && inner->Kind() == kTavRowSrcTable) Materialise(*plan, ec, a);
        if (!plan->placed.Contains(b)) {
          Place(*plan, b);
          OpenSource(ec, b, nullptr);
        }
        PushAndOpen(*plan, ec, a);
        // The conjunct used is done with, taken by the push or not.
        if (used != pick) plan->classes[used] = kTavSelNotUsable;
        Place(*plan, a);
        break;
      }
      default:
        break;
    }
    if (plan->classes[pick] < kTavSelNotUsable) plan->classes[pick] = after;
  }

  // Every conjunct whose reads are known leaves the WHERE tree; the sources
  // not placed follow in the order that tests them early.
  if (mWhereSlot && *mWhereSlot) {
    std::vector<CTavNode*> conjuncts;
    CollectConjuncts(*mWhereSlot, conjuncts);
    for (CTavNode* conjunct : conjuncts) {
      std::vector<int32_t> sources;
      if (CollectSources(conjunct, sources)) RemoveFromWhere(conjunct);
    }
  }
  OrderRest(*plan, ec);
  for (int32_t p = plan->order; p < mCount; ++p)
    if (mSources[p]) OpenSource(ec, mSources[p]->SourceNumber(), nullptr);
  PlaceTests(ec);
  mOptimised = 1;
  return 1;
}

namespace {

// Loop positions by row-source number; -1 for a source outside the join.
struct Positions {
  int32_t at[kTavMaxRowSources];
  Positions() {
    for (int32_t& p : at) p = -1;
  }
  int32_t Of(int32_t s) const { return s >= 0 && s < kTavMaxRowSources ? at[s] : -1; }
  void Set(int32_t s, int32_t p) {
    if (s >= 0 && s < kTavMaxRowSources) at[s] = p;
  }
};

}  // namespace

int CTavNodeNestedLoop::WhereExtends(Plan& plan) {
  if (!mWhereSlot || !*mWhereSlot) return 0;
  std::vector<CTavNode*> conjuncts;
  CollectConjuncts(*mWhereSlot, conjuncts);
  for (CTavNode* conjunct : conjuncts) {
    std::vector<int32_t> sources;
    if (!CollectSources(conjunct, sources)) continue;
    bool placed = false, unplaced = false;
    for (int32_t s : sources) {
      if (!HasSource(s)) continue;
      if (plan.placed.Contains(s)) placed = true;
      else unplaced = true;
    }
    if (placed && unplaced) return 1;
  }
  return 0;
}

void CTavNodeNestedLoop::OrderRest(Plan& plan, CTavExecContext*) {
  // The conjuncts still to be tested and whether each has its position.
  std::vector<const OutOfWhere*> pending;
  for (const OutOfWhere& entry : mOutOfWhere) {
    if (!entry.known) continue;
    bool pushed = false;
    for (const auto& push : mPushed) pushed = pushed || push.second == entry.conjunct;
    if (!pushed) pending.push_back(&entry);
  }
  if (pending.empty()) return;
  auto pushedInto = [&](int32_t s) {
    for (const auto& push : mPushed)
      if (push.first == s) return true;
    return false;
  };
  Positions positions;
  for (int32_t p = 0; p < mCount; ++p)
    if (mSources[p]) positions.Set(mSources[p]->SourceNumber(), p < plan.order ? p : mCount);
  // A source in the join but not yet placed stands at mCount.
  auto testableWith = [&](const OutOfWhere& entry, int32_t s) {
    bool reads = false;
    for (int32_t r : entry.sources) {
      const int32_t p = positions.Of(r);
      if (r == s) reads = true;
      else if (p == mCount) return false;
    }
    return reads;
  };
  for (int32_t pos = plan.order; pos < mCount; ++pos) {
    // The first source that restrictions already limit or that makes a
    // conjunct testable, else the next one as they stand.
    int32_t pick = -1;
    for (int32_t q = pos; q < mCount && pick < 0; ++q) {
      if (!mSources[q]) continue;
      const int32_t s = mSources[q]->SourceNumber();
      if (pushedInto(s)) pick = q;
      for (size_t k = 0; k < pending.size() && pick < 0; ++k)
        if (testableWith(*pending[k], s)) pick = q;
    }
    if (pick < 0) pick = pos;
    CTavNodeTableRef* moved = mSources[pick];
    for (int32_t q = pick; q > pos; --q) mSources[q] = mSources[q - 1];
    mSources[pos] = moved;
    if (moved) positions.Set(moved->SourceNumber(), pos);
  }
}

void CTavNodeNestedLoop::PlaceTests(CTavExecContext*) {
  Positions positions;
  for (int32_t p = 0; p < mCount; ++p)
    if (mSources[p]) positions.Set(mSources[p]->SourceNumber(), p);
  mTests.assign(size_t(mCount), {});
  if (mCount == 0) return;
  for (const OutOfWhere& entry : mOutOfWhere) {
    bool pushed = false;
    for (const auto& push : mPushed) pushed = pushed || push.second == entry.conjunct;
    if (pushed) continue;
    // Reads it cannot tell: tested where the whole joined row stands.
    int32_t level = entry.known ? 0 : mCount - 1;
    for (int32_t s : entry.sources) level = std::max(level, positions.Of(s));
    mTests[size_t(level)].push_back(entry.conjunct);
  }
}

void CTavNodeNestedLoop::DescribePlan(CTavExecContext* ec, CTavUcStr& out) {
  auto appendList = [&](const char* label, const std::vector<CTavNode*>& list) {
    if (list.empty()) return;
    out.Append(label);
    for (size_t k = 0; k < list.size(); ++k) {
      if (k) out.Append(" AND ");
      list[k]->Print(out);
    }
  };
  for (int32_t p = 0; p < mCount; ++p) {
    if (!mSources[p]) continue;
    const int32_t s = mSources[p]->SourceNumber();
    if (CTavRowSrc* source = RowSourceAt(ec, s)) source->CorrelationName().Print(&out);
    char number[16];
    std::snprintf(number, sizeof number, " #%d", int(s));
    out.Append(number);
    std::vector<CTavNode*> pushed;
    for (const auto& push : mPushed)
      if (push.first == s) pushed.push_back(push.second);
    appendList(" pushed: ", pushed);
    if (size_t(p) < mTests.size()) appendList(" tested: ", mTests[size_t(p)]);
    out.Append("\n");
  }
  if (mWhereSlot && *mWhereSlot) {
    out.Append("WHERE: ");
    (*mWhereSlot)->Print(out);
    out.Append("\n");
  }
}
