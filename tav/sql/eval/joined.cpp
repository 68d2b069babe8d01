// Expression and query evaluation: printing and compiling joined tables,
// running the union join, and the compile step (operands, NATURAL and
// USING columns, ON condition) that inner and outer joins share.
#include "tav/sql/eval/joined.h"

#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/boolean.h"
#include "tav/sql/eval/case.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/filter.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/sql/eval/tableref.h"
#include "tav/sql/parse/names.h"
#include "tav/values/coldsc.h"
#include "tav/values/value.h"

namespace {

// Every raise below happens inside a TRY level (each public operation
// opens one), so a raise never returns into the code that follows it.
template <class Result, class Body>
Result Guarded(Body&& body) {
  // Result() is value-initialised, so it is null for the pointer-returning bodies here and 0 for
  // int. The cleanup step is empty because the bodies hold what they allocate in unique_ptr locals
  // and release it only on success.
  return TavCleanOnFailure(Result(), body, [] {});
}

// Checks context, statement and scope list in one place, so callers can use the returned reference
// and its Scopes() without further null tests.
CTavExecStmt& StatementOf(CTavExecContext* ec) {
  if (!ec || !ec->mStatement || !ec->mStatement->Scopes())
    TavThrow(kTavErrBadArguments, 0, nullptr);
  return *ec->mStatement;
}

// Holds the join's loop at the head of the scope list while its ON
// condition compiles; the entry leaves however the compile ends.
class CJoinScope {
 public:
  // When Prepend fails the constructor throws, so the destructor does not run and no entry that
  // belongs to an enclosing query is detached.
  CJoinScope(CTavExecStmt& statement, CTavNodeNestedLoop* loop) : mScopes(statement.Scopes()) {
    if (!mScopes->Prepend(loop)) TavThrow(kTavErrNoMemory, 0, nullptr);
  }
  // Takes off whatever stands first, so anything the ON condition puts at the head while it
  // compiles must be gone again by now. The loop itself stays with its owner in CompileJoin.
  ~CJoinScope() { mScopes->DetachFirst(); }
  CJoinScope(const CJoinScope&) = delete;
  CJoinScope& operator=(const CJoinScope&) = delete;

 private:
  CTavList* mScopes;
};

// A new executable reference to column `column` of row source `source`,
// registered with that row source (so that it gets a current-row value).
std::unique_ptr<CTavNodeColumnRefExec> NewColumnRef(CTavExecContext* ec, int32_t source,
                                                    int32_t column, const CTavIdent& name) {
  // A row source number without an entry in the working table is an internal error: the operands
  // have compiled before any reference to them is made.
  CTavRowSrc* rows = StatementOf(ec).WorkingSources().Get(source);
  if (!rows) TavThrow(kTavErrInternal, 0, nullptr);
  auto ref = std::make_unique<CTavNodeColumnRefExec>();
  ref->SetName(name);
  ref->SetSourceNumber(source);
  ref->SetColumnNumber(column);
  // The reference is bound only once its name, source and column numbers are set. The row source
  // gets a plain pointer; ownership goes to the caller with the returned unique_ptr.
  rows->BindColumn(ref.get());
  return ref;
}

// The correlation name of row source `source` (empty for a joined table).
CTavIdent CorrelationOf(CTavExecContext* ec, int32_t source) {
  CTavRowSrc* rows = StatementOf(ec).WorkingSources().Get(source);
  return rows ? rows->CorrelationName() : CTavIdent();
}

// Posts the names of a USING column that one operand lacks; raises 37136.
void RaiseMissingUsingColumn(const CTavIdent& table, const CTavIdent& column) {
  const CTavIdent none;
  // The names have to be posted before the raise, which does not return here.
  TavSetDiagNames(none, none, none, none, table, column);
  TavRaise(kTavErrRefColumn);
}

// Appends a copy of the name and creates the underlying list on first use. The copy stays in a
// unique_ptr until Append has succeeded, so a failed append frees it.
void AppendName(CTavNodeIdentList& list, const CTavIdent& name) {
  if (!list.List()) list.SetList(new CTavList());
  std::unique_ptr<CTavIdent> copy(new CTavIdent(name));
  if (!list.List()->Append(copy.get())) TavThrow(kTavErrNoMemory, 0, nullptr);
  copy.release();
}

// A filter over the loop with `condition` as WHERE (may be null), the loop's
// WHERE slot pointing at it for the push-down; not updatable.
std::unique_ptr<CTavNodeFilter> NewJoinFilter(std::unique_ptr<CTavNodeNestedLoop> loop,
                                              std::unique_ptr<CTavNode> condition) {
  auto filter = std::make_unique<CTavNodeFilter>();
  // The plain pointer is kept because the loop moves into the filter on the next line, yet its
  // WHERE slot can only be set once the filter holds the condition.
  CTavNodeNestedLoop* raw = loop.get();
  filter->SetSource(loop.release());
  filter->SetWhere(condition.release());
  // The slot lies inside the heap-allocated filter, so its address stays valid when the unique_ptr
  // is returned. Through it the optimiser can replace the WHERE tree after it takes a conjunct
  // out.
  raw->SetWhereSlot(filter->WhereSlot());
  filter->SetUpdatable(0);
  return filter;
}

// The project of a cross or inner join over its filter.
CTavNode* NewJoinProject(std::unique_ptr<CTavNodeFilter> filter,
                         std::unique_ptr<CTavNodeValueList> select, const CTavColDscList& columns,
                         CTavCompileContext* cc) {
  auto project = std::make_unique<CTavNodeProject>();
  project->SetValueList(select.release());
  project->SetSource(filter.release());
  project->SetColumns(&columns);
  project->SetUpdatable(0);
  // Copies the flag as it stands now, so the project has to be built after the operands and the ON
  // condition have compiled, since both can set it in cc.
  project->SetCorrelated(cc ? cc->mCorrelated : 0);
  if (cc) cc->mUpdatable = 0;
  return project.release();
}

}  // namespace

// --- CTavNodeJoin -------------------------------------------------------------------------

CTavNodeNestedLoop* CTavNodeJoin::CompileOperands(CTavColDscList** left, CTavColDscList** right,
                                                  CTavExecContext* ec, CTavCompileContext* cc) {
  // Cleared before the guarded body starts, so a caller that sees a failure finds null and not a
  // stale pointer.
  if (left) *left = nullptr;
  if (right) *right = nullptr;
  return Guarded<CTavNodeNestedLoop*>([&]() -> CTavNodeNestedLoop* {
    // The comma form gives the lambda a value of the right type; TavRaise itself does not come
    // back.
    if (!Left() || !Right()) return TavRaise(kTavErrBadArguments), nullptr;
    auto loop = std::make_unique<CTavNodeNestedLoop>(2);
    if (loop->SourceCount() != 2) return TavRaise(kTavErrNoMemory), nullptr;

    // Named tables take their default correlation names before either
    // operand compiles, so that the ON condition can qualify by them.
    CTavNode* operands[2] = {Left(), Right()};
    for (CTavNode* operand : operands)
      if (auto* ref = dynamic_cast<CTavNodeTableRef*>(operand)) ref->CorrelationName();

    // The loop is not yet on the scope list: a derived table among the
    // operands sees only the enclosing queries' FROM nodes.
    CTavCompileContext local;
    // Both lists are held here until the second operand has compiled as well, so a failure there
    // frees the first list and the caller receives either both or none.
    std::unique_ptr<CTavColDscList> lists[2];
    for (int32_t i = 0; i < 2; ++i) {
      CTavColDscList* raw = nullptr;
      // Compiling yields a separate executable node; the written operand stays with this join,
      // which can therefore be compiled again.
      std::unique_ptr<CTavNode> compiled(operands[i]->CompileTable(&raw, ec, &local));
      lists[i].reset(raw);
      // Both operands share one local context. Correlation is the only flag passed up to cc, and
      // it is reset so that the second operand reports for itself.
      if (local.mCorrelated) {
        if (cc) cc->mCorrelated = 1;
        local.mCorrelated = 0;
      }
      auto* ref = dynamic_cast<CTavNodeTableRef*>(compiled.get());
      // The loop's slots hold table references only, so any other compiled node is an internal
      // error, as is a missing column list.
      if (!ref || !lists[i]) return TavRaise(kTavErrInternal), nullptr;
      // The loop takes the node over first and the unique_ptr lets go afterwards, so the node has
      // an owner throughout.
      loop->SetSource(i, ref);
      compiled.release();
    }
    if (left) *left = lists[0].release();
    if (right) *right = lists[1].release();
    return loop.release();
  });
}

// Builds one column reference and one copied descriptor per operand column, left operand first.
// The slot runs on across both sides: with 3 left and 2 right columns there are 5 slots, and right
// column 0 lands in slot 3. CompileJoin relies on this order when it marks padded columns
// nullable.
CTavNodeValueList* CTavNodeJoin::ProjectAll(const CTavColDscList& left, const CTavColDscList& right,
                                            int32_t leftSource, int32_t rightSource,
                                            CTavColDscList** columns, CTavExecContext* ec) {
  if (columns) *columns = nullptr;
  return Guarded<CTavNodeValueList*>([&]() -> CTavNodeValueList* {
    const int32_t count = left.Count() + right.Count();
    auto values = std::make_unique<CTavNodeValueList>(count);
    auto out = std::make_unique<CTavColDscList>(count);
    int32_t slot = 0;
    const struct {
      const CTavColDscList& list;
      int32_t source;
    } sides[2] = {{left, leftSource}, {right, rightSource}};
    for (const auto& side : sides) {
      for (int32_t k = 0; k < side.list.Count(); ++k, ++slot) {
        values->SetItem(slot, NewColumnRef(ec, side.source, k, side.list.At(k).Name()).release());
        out->At(slot) = side.list.At(k);
      }
    }
    if (columns) *columns = out.release();
    return values.release();
  });
}

void CTavNodeJoin::PrintOperands(CTavUcStr& out, const char* text) {
  if (Left()) Left()->Print(out);
  out.Append(text);
  if (!Right()) return;
  // Only the right operand can need parentheses. Joins group to the left, so A JOIN (B JOIN C)
  // printed without them would read back as (A JOIN B) JOIN C.
  const bool parenthesised = Right()->Kind() == kTavKindJoinedTable;
  if (parenthesised) out.Append("(");
  Right()->Print(out);
  if (parenthesised) out.Append(")");
}

// The compile step for joins without a condition. The operands must compile first, because the
// select list is built from their column lists and the row source numbers their compiled nodes
// carry. The two operand lists are needed only for that and are freed on return.
void CTavNodeJoin::CompileAndProjectAll(std::unique_ptr<CTavNodeNestedLoop>& loop,
                                        std::unique_ptr<CTavNodeValueList>& select,
                                        std::unique_ptr<CTavColDscList>& columns,
                                        CTavExecContext* ec, CTavCompileContext* cc) {
  CTavColDscList* rawLeft = nullptr;
  CTavColDscList* rawRight = nullptr;
  loop.reset(CompileOperands(&rawLeft, &rawRight, ec, cc));
  std::unique_ptr<CTavColDscList> left(rawLeft), right(rawRight);
  CTavColDscList* rawColumns = nullptr;
  select.reset(ProjectAll(*left, *right, loop->Source(0)->SourceNumber(),
                          loop->Source(1)->SourceNumber(), &rawColumns, ec));
  columns.reset(rawColumns);
}

// --- CTavNodeCrossJoin --------------------------------------------------------------------

CTavNodeCrossJoin* CTavNodeCrossJoin::Clone() const { return new CTavNodeCrossJoin(*this); }

int32_t CTavNodeCrossJoin::Kind() { return kTavKindCrossJoin; }

int CTavNodeCrossJoin::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] { PrintOperands(out, " CROSS JOIN "); });
}

CTavNode* CTavNodeCrossJoin::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                          CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    std::unique_ptr<CTavNodeNestedLoop> loop;
    std::unique_ptr<CTavNodeValueList> select;
    std::unique_ptr<CTavColDscList> out;
    CompileAndProjectAll(loop, select, out, ec, cc);
    // The project reads *out here, so the list can be handed to the caller only after this call.
    // With no condition the filter's WHERE stays null and the join yields the full product.
    CTavNode* result =
        NewJoinProject(NewJoinFilter(std::move(loop), nullptr), std::move(select), *out, cc);
    if (columns) *columns = out.release();
    return result;
  });
}

// --- CTavNodeUnionJoin --------------------------------------------------------------------

CTavNodeUnionJoin::CTavNodeUnionJoin(const CTavNodeUnionJoin& other) : CTavNodeJoin(other) {}

CTavNodeUnionJoin::~CTavNodeUnionJoin() {
  // Both belong to the node that CompileTable built. The copy constructor passes on only the base
  // part, since two nodes with the same pointers would delete them twice.
  delete mSelect;
  delete mLoop;
}

CTavNodeUnionJoin* CTavNodeUnionJoin::Clone() const { return new CTavNodeUnionJoin(*this); }

int32_t CTavNodeUnionJoin::Kind() { return kTavKindUnionJoin; }

int CTavNodeUnionJoin::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] { PrintOperands(out, " UNION JOIN "); });
}

// The result is a new node that holds just the loop and the select list; its own operands are not
// set, and this node stays as written. There is no filter or project above it, because Fetch
// evaluates the select list itself.
CTavNode* CTavNodeUnionJoin::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                          CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    std::unique_ptr<CTavNodeNestedLoop> loop;
    std::unique_ptr<CTavNodeValueList> select;
    std::unique_ptr<CTavColDscList> out;
    CompileAndProjectAll(loop, select, out, ec, cc);
    auto result = std::make_unique<CTavNodeUnionJoin>();
    result->mLoop = loop.release();
    result->mSelect = select.release();
    // Its rows pair no stored rows of the operands: nothing to update.
    if (cc) cc->mUpdatable = 0;
    if (columns) *columns = out.release();
    return result.release();
  });
}

int CTavNodeUnionJoin::Open(CTavExecContext* ec) {
  if (!mLoop) return TavRaiseNotSupported();
  mLoop->Open(ec);
  // Phase 1 reads the left operand, phase 0 the right one.
  mPhase = 1;
  mEnded = 0;
  // The right row source shows NULL until its first row, also when an
  // earlier run was closed while it stood on a row.
  CTavNodeTableRef* right = mLoop->Source(1);
  if (CTavRowSrc* source = right ? right->RowSource(ec) : nullptr) source->NullValues();
  return 1;
}

// Returns the left rows beside NULLs, then the right rows beside NULLs. With 2 left and 3 right
// rows, calls 1 and 2 give left rows, call 3 finds the left side empty and goes on to the first
// right row, calls 4 and 5 give the rest, and call 6 answers 0, as do later ones until Open. The
// sources are fetched directly because the loop's own Fetch would pair rows of both sides.
int CTavNodeUnionJoin::Fetch(CTavExecContext* ec, CTavPtrArray* row) {
  if (!mLoop) return TavRaiseNotSupported();
  if (mEnded) return 0;
  // The loop holds its sources in array order: slot 0 is the left operand.
  CTavNodeTableRef* left = mLoop->Source(0);
  CTavNodeTableRef* right = mLoop->Source(1);
  int got = 0;
  if (mPhase == 1) {
    // No buffer is passed: the fetch moves the row source on, and the select list reads the
    // current values through its column references.
    got = left ? left->Fetch(ec, nullptr) : 0;
    if (!got) {
      mPhase = 0;
      // Without this the last left row would still show beside the right rows.
      if (CTavRowSrc* source = left ? left->RowSource(ec) : nullptr) source->NullValues();
    }
  }
  // Tested separately and not as an else branch, so the call that exhausts the left side still
  // delivers the first right row instead of reporting the end.
  if (!got && mPhase == 0) {
    got = right ? right->Fetch(ec, nullptr) : 0;
    // A reference that ran out starts again at its next fetch: the join
    // has ended until it is opened again.
    if (!got) mEnded = 1;
  }
  // Without a buffer the call only positions the row sources. A buffer shorter than the select
  // list receives just its leading columns.
  if (got && row && mSelect) {
    for (int32_t i = 0; i < mSelect->Count() && i < row->Count(); ++i)
      row->Set(i, mSelect->Item(i)->Evaluate(ec));
  }
  return got ? 1 : 0;
}

int CTavNodeUnionJoin::Close(CTavExecContext* ec) {
  if (!mLoop) return TavRaiseNotSupported();
  mLoop->Close(ec);
  mPhase = 1;
  return 1;
}

// --- CTavNodeQualifiedJoin ----------------------------------------------------------------

CTavNodeQualifiedJoin::CTavNodeQualifiedJoin(const CTavNodeQualifiedJoin& other) : CTavNodeJoin() {
  // CopyQualified copies the children too, so the base is built empty. It also deletes the old
  // USING and ON members, which therefore must have their null defaults by now.
  CopyQualified(other);
}

CTavNodeQualifiedJoin::~CTavNodeQualifiedJoin() {
  // The three members never share a tree: when a compile sets the written ON aside, it moves the
  // pointer and clears mOn.
  delete mUsing;
  delete mOn;
  delete mWrittenOn;
}

void CTavNodeQualifiedJoin::SetUsing(CTavNodeIdentList* names) {
  // Setting the list already held must do nothing, since the delete below would free the very list
  // being stored.
  if (names == mUsing) return;
  delete mUsing;
  mUsing = names;
  // A list set from outside counts as written, so Print shows it and the next compile uses it
  // instead of working out the common columns.
  mMadeUsing = 0;
}

void CTavNodeQualifiedJoin::SetOn(CTavNode* condition) {
  // As in SetUsing, storing the current condition again must not delete it.
  if (condition == mOn) return;
  delete mOn;
  mOn = condition;
  // A condition set from outside is the written one.
  delete mWrittenOn;
  mWrittenOn = nullptr;
  mMadeOn = 0;
}

void CTavNodeQualifiedJoin::CopyQualified(const CTavNodeQualifiedJoin& other) {
  if (&other == this) return;
  // The clones are made before anything is deleted, so a clone that fails leaves the old USING and
  // ON members in place.
  std::unique_ptr<CTavNodeIdentList> names(other.mUsing ? other.mUsing->Clone() : nullptr);
  std::unique_ptr<CTavNode> on(other.mOn ? static_cast<CTavNode*>(other.mOn->Clone()) : nullptr);
  std::unique_ptr<CTavNode> written(
      other.mWrittenOn ? static_cast<CTavNode*>(other.mWrittenOn->Clone()) : nullptr);
  CopyChildren(other);
  delete mUsing;
  delete mOn;
  delete mWrittenOn;
  mNatural = other.mNatural;
  mUsing = names.release();
  mOn = on.release();
  mWrittenOn = written.release();
  // The flags go along with the trees; without them the copy would take a made condition for a
  // written one, print it and build the next compile on it.
  mMadeUsing = other.mMadeUsing;
  mMadeOn = other.mMadeOn;
}

int CTavNodeQualifiedJoin::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // Stays in force for kinds the switch does not name.
    const char* type = " INNER ";
    switch (Kind()) {
      case kTavKindLeftJoin:
        type = " LEFT ";
        break;
      case kTavKindRightJoin:
        type = " RIGHT ";
        break;
      case kTavKindFullJoin:
        type = " FULL ";
        break;
      default:
        break;
    }
    // The pieces bring their own blanks: a natural left join gives " NATURAL  LEFT JOIN " with two
    // blanks in the middle, a plain inner join " INNER JOIN ".
    CTavUcStr joinText;
    if (mNatural) joinText.Append(" NATURAL ");
    joinText.Append(type).Append("JOIN ");
    if (Left()) Left()->Print(out);
    out.Append(joinText);
    if (Right()) {
      const bool parenthesised = Right()->Kind() == kTavKindJoinedTable;
      if (parenthesised) out.Append("(");
      Right()->Print(out);
      if (parenthesised) out.Append(")");
    }
    // Always the join as written: what a compile made from NATURAL or USING
    // holds executable references, whose text no engine could read back.
    CTavNode* on = mMadeOn ? mWrittenOn : mOn;
    // After a compile of A JOIN B USING (id) the made ON is hidden and no written one exists, so
    // USING (id) prints. After a natural join compiles, both are hidden and only the word NATURAL
    // remains.
    CTavNodeIdentList* names = mMadeUsing ? nullptr : mUsing;
    if (on) {
      out.Append(" ON ");
      on->Print(out);
    } else if (names) {
      out.Append(" USING (");
      names->Print(out);
      out.Append(")");
    }
  });
}

// Collects the names found on both sides, in the order of the left operand: left (id, a, b) and
// right (b, id, c) give (id, b). This order becomes the order of the leading result columns.
CTavNodeIdentList* CTavNodeQualifiedJoin::MakeNaturalColumns(const CTavColDscList& left,
                                                             const CTavColDscList& right) {
  return Guarded<CTavNodeIdentList*>([&]() -> CTavNodeIdentList* {
    auto names = std::make_unique<CTavNodeIdentList>();
    for (int32_t k = 0; k < left.Count(); ++k)
      if (right.Find(left.At(k).Name()) >= 0) AppendName(*names, left.At(k).Name());
    // A natural join whose operands share no name is an error here and does not turn into a cross
    // join.
    if (names->Count() == 0) return TavRaise(kTavErrJoinNoCommonColumn), nullptr;
    return names.release();
  });
}

// Puts the common columns first, in the order of the names, then the remaining left columns and
// then the remaining right ones. For the name id with left (id, a) and right (id, b) the result is
// COALESCE(left id, right id), a, b. CompileJoin walks the slots in the same order when it adjusts
// nullability.
CTavNodeValueList* CTavNodeQualifiedJoin::ProjectUsing(
    const CTavNodeIdentList& names, const CTavColDscList& left, const CTavColDscList& right,
    int32_t leftSource, int32_t rightSource, CTavColDscList** columns, CTavExecContext* ec) {
  if (columns) *columns = nullptr;
  return Guarded<CTavNodeValueList*>([&]() -> CTavNodeValueList* {
    const int32_t common = names.Count();
    // Checks each name on both sides before anything is built; the lookups further down then use
    // the indexes without testing for -1.
    for (int32_t i = 0; i < common; ++i) {
      const CTavIdent* name = names.At(i);
      if (!name) return TavRaise(kTavErrBadArguments), nullptr;
      if (left.Find(*name) < 0)
        return RaiseMissingUsingColumn(CorrelationOf(ec, leftSource), *name), nullptr;
      if (right.Find(*name) < 0)
        return RaiseMissingUsingColumn(CorrelationOf(ec, rightSource), *name), nullptr;
    }
    // A name listed twice would make one common column out of two entries.
    if (!names.AllDistinct()) return TavRaise(kTavErrJoinDuplicateName), nullptr;

    // Counts with the same test the filling loops below use. The two must agree, or slots would
    // stay empty or be written past the end: in the example above 1 + 1 + 1 = 3.
    int32_t count = common;
    for (int32_t k = 0; k < left.Count(); ++k)
      if (names.IndexOf(left.At(k).Name()) < 0) ++count;
    for (int32_t k = 0; k < right.Count(); ++k)
      if (names.IndexOf(right.At(k).Name()) < 0) ++count;

    auto values = std::make_unique<CTavNodeValueList>(count);
    auto out = std::make_unique<CTavColDscList>(count);
    int32_t slot = 0;
    for (int32_t i = 0; i < common; ++i, ++slot) {
      const CTavIdent& name = *names.At(i);
      const int32_t kl = left.Find(name);
      const int32_t kr = right.Find(name);
      const CTavValue* lt = left.At(kl).Type();
      const CTavValue* rt = right.At(kr).Type();
      if (!lt || !rt) return TavRaise(kTavErrDataTypesMismatch), nullptr;
      std::unique_ptr<CTavValue> type(TavCommonType(*lt, *rt));
      auto coalesce = std::make_unique<CTavNodeCoalesceExec>(2);
      // The left value comes first, and the right one stands in where the left is NULL, as for a
      // row whose left operand is padded by an outer join.
      coalesce->SetItem(0, NewColumnRef(ec, leftSource, kl, name).release());
      coalesce->SetItem(1, NewColumnRef(ec, rightSource, kr, name).release());
      values->SetItem(slot, coalesce.release());
      CTavColDsc& column = out->At(slot);
      // Starts from the left descriptor; name, type and nullability are then replaced, since these
      // depend on both sides.
      column = left.At(kl);
      column.SetName(name);
      column.SetType(type.get());
      // NULL only when both sides are (one side at least holds the value).
      column.SetNullable(left.At(kl).Nullable() && right.At(kr).Nullable() ? 1 : 0);
    }
    const struct {
      const CTavColDscList& list;
      int32_t source;
    } sides[2] = {{left, leftSource}, {right, rightSource}};
    for (const auto& side : sides) {
      for (int32_t k = 0; k < side.list.Count(); ++k) {
        if (names.IndexOf(side.list.At(k).Name()) >= 0) continue;
        values->SetItem(slot, NewColumnRef(ec, side.source, k, side.list.At(k).Name()).release());
        out->At(slot) = side.list.At(k);
        ++slot;
      }
    }
    if (columns) *columns = out.release();
    return values.release();
  });
}

CTavNode* CTavNodeQualifiedJoin::MakeUsingCondition(const CTavNodeIdentList& names,
                                                    const CTavColDscList& left,
                                                    const CTavColDscList& right, int32_t leftSource,
                                                    int32_t rightSource, CTavNode* on,
                                                    CTavExecContext* ec) {
  // Takes over the condition before the guarded body starts, so it is freed even when a name is
  // missing and the call fails.
  std::unique_ptr<CTavNode> condition(on);
  return Guarded<CTavNode*>([&]() -> CTavNode* {
    for (int32_t i = 0; i < names.Count(); ++i) {
      const CTavIdent* name = names.At(i);
      const int32_t kl = name ? left.Find(*name) : -1;
      const int32_t kr = name ? right.Find(*name) : -1;
      if (kl < 0 || kr < 0) return TavRaise(kTavErrRefColumn), nullptr;
      auto eq = std::make_unique<CTavNodeEq>();
      eq->SetLeft(NewColumnRef(ec, leftSource, kl, *name).release());
      eq->SetRight(NewColumnRef(ec, rightSource, kr, *name).release());
      // The first equality becomes the condition itself when none was passed in; later ones are
      // joined on with AND, growing to the left. Names a and b give (a = a) AND (b = b), and a
      // written condition c gives ((c AND a = a) AND b = b). Without names the condition comes
      // back unchanged, null included.
      if (!condition) {
        condition = std::move(eq);
        continue;
      }
      auto both = std::make_unique<CTavNodeAnd>();
      both->SetLeft(condition.release());
      both->SetRight(eq.release());
      condition = std::move(both);
    }
    return condition.release();
  });
}

void CTavNodeQualifiedJoin::CompileJoin(CTavColDscList** columns, CTavNodeValueList** select,
                                        CTavNodeNestedLoop** loop, CTavNode** condition,
                                        CTavColDscList** leftColumns, CTavColDscList** rightColumns,
                                        CTavExecContext* ec, CTavCompileContext* cc,
                                        int32_t padded) {
  CTavColDscList** outs[] = {columns, leftColumns, rightColumns};
  for (CTavColDscList** o : outs)
    if (o) *o = nullptr;
  if (select) *select = nullptr;
  if (loop) *loop = nullptr;
  if (condition) *condition = nullptr;
  Guarded<int>([&]() -> int {
    // Fetched first, so a context without statement or scope list is refused before the operands
    // compile.
    CTavExecStmt& statement = StatementOf(ec);

    // The node as written: what an earlier compile made is set aside here
    // and replaced only when this compile succeeds.
    const CTavNodeIdentList* written = mMadeUsing ? nullptr : mUsing;
    CTavNode* writtenOn = mMadeOn ? mWrittenOn : mOn;

    CTavColDscList* rawLeft = nullptr;
    CTavColDscList* rawRight = nullptr;
    std::unique_ptr<CTavNodeNestedLoop> join(CompileOperands(&rawLeft, &rawRight, ec, cc));
    std::unique_ptr<CTavColDscList> left(rawLeft), right(rawRight);
    // These numbers come from the operands just compiled, and the made ON condition stores them in
    // its references. A condition made by an earlier compile therefore cannot be used again and is
    // built anew.
    const int32_t leftSource = join->Source(0)->SourceNumber();
    const int32_t rightSource = join->Source(1)->SourceNumber();

    std::unique_ptr<CTavNodeIdentList> madeUsing;
    std::unique_ptr<CTavNode> madeOn;
    std::unique_ptr<CTavNodeValueList> values;
    std::unique_ptr<CTavColDscList> out;
    CTavColDscList* rawColumns = nullptr;
    const CTavNodeIdentList* names = written;
    if (mNatural || written) {
      // Names are matched through Find, which answers one index, so a name that occurs twice
      // within an operand would be ambiguous.
      if (!left->NamesDistinct() || !right->NamesDistinct())
        return TavRaise(kTavErrJoinDuplicateName), 0;
      if (!names) {
        // Worked out from the present columns on each compile of a natural join, because a list
        // made earlier was set aside above.
        madeUsing.reset(MakeNaturalColumns(*left, *right));
        names = madeUsing.get();
      }
      values.reset(ProjectUsing(*names, *left, *right, leftSource, rightSource, &rawColumns, ec));
      out.reset(rawColumns);
      // A clone goes into the made condition, as MakeUsingCondition takes over what it gets while
      // the written ON has to stay with the node for later compiles.
      std::unique_ptr<CTavNode> base(writtenOn ? static_cast<CTavNode*>(writtenOn->Clone())
                                               : nullptr);
      madeOn.reset(
          MakeUsingCondition(*names, *left, *right, leftSource, rightSource, base.release(), ec));
    } else {
      values.reset(ProjectAll(*left, *right, leftSource, rightSource, &rawColumns, ec));
      out.reset(rawColumns);
    }
    // Bit 1 pads the left operand, bit 2 the right. For a left join (padded 2) on id with left
    // (id, a) and right (id, b), slot 1 (a) keeps its flag and slot 2 (b) becomes nullable; id in
    // slot 0 is nullable only if the left id is.
    if (padded) {
      // The operand an outer join pads shows NULL in its own columns.
      const int32_t common = names ? names->Count() : 0;
      int32_t slot = common;
      const struct {
        const CTavColDscList& list;
        int32_t bit;
      } sides[2] = {{*left, 1}, {*right, 2}};
      for (const auto& side : sides) {
        for (int32_t k = 0; k < side.list.Count(); ++k) {
          // Common columns take no slot of their own here; counting them would shift the flags
          // onto the wrong columns.
          if (names && names->IndexOf(side.list.At(k).Name()) >= 0) continue;
          if (padded & side.bit) out->At(slot).SetNullable(1);
          ++slot;
        }
      }
      // The nullability set by ProjectUsing knew only the operands' own flags, so it is worked out
      // again with the padded side counted as nullable.
      for (int32_t i = 0; i < common; ++i) {
        const int32_t kl = left->Find(*names->At(i));
        const int32_t kr = right->Find(*names->At(i));
        const bool leftNull = (padded & 1) || left->At(kl).Nullable();
        const bool rightNull = (padded & 2) || right->At(kr).Nullable();
        out->At(i).SetNullable(leftNull && rightNull ? 1 : 0);
      }
    }

    // Within ON the operands' correlation names resolve; the query that holds
    // the join is not on the scope list yet, only the enclosing ones are.
    CTavNode* on = madeOn ? madeOn.get() : writtenOn;
    std::unique_ptr<CTavNode> compiled;
    if (on) {
      CTavCompileContext local;
      // The condition compiles as a WHERE clause with push-down on, so its qualifying conjuncts
      // can register with the loop at the head of the scope list.
      local.mClause = kTavClauseWhere;
      local.mPushDown = 1;
      // Declared after the join's unique_ptr and inside this block, so the entry leaves the scope
      // list while the loop still exists, also when the compile fails.
      CJoinScope scope(statement, join.get());
      // Gives an executable tree apart from the one it was compiled from: the caller receives this
      // tree, and the node keeps the other.
      compiled.reset(on->CompilePredicate(ec, &local));
      if (local.mCorrelated && cc) cc->mCorrelated = 1;
    }

    // Success: the node keeps what this compile made (its print shows the
    // condition), and the written ON waits beside it for a later compile.
    if (madeOn) {
      // On the first success the written ON moves aside, and mOn is cleared so that the delete
      // below does not free it. On a later one the written ON is already aside, and the delete
      // removes the condition of the previous compile.
      if (!mMadeOn) {
        mWrittenOn = mOn;
        mOn = nullptr;
      }
      delete mOn;
      mOn = madeOn.release();
      mMadeOn = 1;
    }
    if (madeUsing) {
      // Frees the list of an earlier compile or nothing, since a list is made only when no written
      // one exists.
      delete mUsing;
      mUsing = madeUsing.release();
      mMadeUsing = 1;
    }

    // Ownership passes on only here, after the last step that can raise. Results the caller did
    // not ask for are freed with their unique_ptr.
    if (columns) *columns = out.release();
    if (select) *select = values.release();
    if (condition) *condition = compiled.release();
    if (leftColumns) *leftColumns = left.release();
    if (rightColumns) *rightColumns = right.release();
    if (loop) *loop = join.release();
    return 1;
  });
}

// --- CTavNodeInnerJoin --------------------------------------------------------------------

CTavNodeInnerJoin* CTavNodeInnerJoin::Clone() const { return new CTavNodeInnerJoin(*this); }

int32_t CTavNodeInnerJoin::Kind() { return kTavKindInnerJoin; }

CTavNode* CTavNodeInnerJoin::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                          CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    CTavColDscList* rawColumns = nullptr;
    CTavNodeValueList* rawSelect = nullptr;
    CTavNodeNestedLoop* rawLoop = nullptr;
    CTavNode* rawCondition = nullptr;
    CompileJoin(&rawColumns, &rawSelect, &rawLoop, &rawCondition, nullptr, nullptr, ec, cc);
    // The raw results are wrapped at once, so a failure while the filter or project is built frees
    // them.
    std::unique_ptr<CTavColDscList> out(rawColumns);
    std::unique_ptr<CTavNodeValueList> select(rawSelect);
    std::unique_ptr<CTavNodeNestedLoop> loop(rawLoop);
    std::unique_ptr<CTavNode> condition(rawCondition);
    // Loop and condition go into the same filter because the loop's conjunct list points into the
    // condition tree without owning it, so the two have to stay together.
    CTavNode* result = NewJoinProject(NewJoinFilter(std::move(loop), std::move(condition)),
                                      std::move(select), *out, cc);
    if (columns) *columns = out.release();
    return result;
  });
}
