// Expression and query evaluation: printing and compiling the query
// specification, its table expression, select list and GROUP BY list.
#include "tav/sql/eval/query.h"

#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/filter.h"
#include "tav/sql/eval/fromlist.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/sql/eval/selitem.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/values/coldsc.h"

namespace {

CTavExecStmt* StatementOf(CTavExecContext* ec) { return ec ? ec->mStatement : nullptr; }

// The statement whose scope list and row sources a compile uses; a compile
// without one cannot resolve anything.
CTavExecStmt& RequireStatement(CTavExecContext* ec) {
  CTavExecStmt* statement = StatementOf(ec);
  if (!statement || !statement->Scopes()) TavThrow(kTavErrNullArgument, 0, nullptr);
  return *statement;
}

// Puts a FROM node at the head of the scope list for the lifetime of the
// guard; the entry leaves again however the compile ends.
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

// Lets subqueries hold set functions of the block for the lifetime of the
// guard: its select list or HAVING compiles.
class CSetFunctionsAllowed {
 public:
  explicit CSetFunctionsAllowed(CTavNodeNestedLoop* join) : mJoin(join) {
    mJoin->SetSetFunctionsAllowed(1);
  }
  ~CSetFunctionsAllowed() { mJoin->SetSetFunctionsAllowed(0); }
  CSetFunctionsAllowed(const CSetFunctionsAllowed&) = delete;
  CSetFunctionsAllowed& operator=(const CSetFunctionsAllowed&) = delete;

 private:
  CTavNodeNestedLoop* mJoin;
};

// The mark of an outer reference travels from an operand's context to its
// caller's; a set mark is never cleared on the way up.
void HandBackCorrelation(const CTavCompileContext& operand, CTavCompileContext* caller) {
  if (operand.mCorrelated && caller) caller->mCorrelated = 1;
}

}  // namespace

// --- CTavNodeQuerySpec ----------------------------------------------------------

CTavNodeQuerySpec::CTavNodeQuerySpec(const CTavNodeQuerySpec& other)
    : CTavNode(other),
      mDistinct(other.mDistinct),
      mSelectList(TavCloneOrNull(other.mSelectList)),
      mTableExpr(TavCloneOrNull(other.mTableExpr)) {}

CTavNodeQuerySpec::~CTavNodeQuerySpec() {
  delete mSelectList;
  delete mTableExpr;
}

void CTavNodeQuerySpec::Set(int32_t distinct, CTavNodeSelectList* selectList,
                            CTavNodeTableExpr* tableExpr) {
  mDistinct = distinct ? 1 : 0;
  if (selectList != mSelectList) {
    delete mSelectList;
    mSelectList = selectList;
  }
  if (tableExpr != mTableExpr) {
    delete mTableExpr;
    mTableExpr = tableExpr;
  }
}

CTavNodeQuerySpec* CTavNodeQuerySpec::Clone() const { return new CTavNodeQuerySpec(*this); }

int32_t CTavNodeQuerySpec::Kind() { return kTavKindQuerySpec; }

int CTavNodeQuerySpec::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("SELECT ");
    if (mDistinct) out.Append("DISTINCT ");
    if (mSelectList) mSelectList->Print(out);
    if (mTableExpr) mTableExpr->Print(out);
    return 1;
  });
}

CTavNode* CTavNodeQuerySpec::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                          CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    CTavExecStmt& statement = RequireStatement(ec);
    if (!mSelectList || !mTableExpr) return TavRaiseNotSupported(), nullptr;
    CTavCompileContext local;
    int32_t updatable = 1;
    int32_t correlated = 0;
    if (mDistinct) {
      local.mDistinctSeen = 1;
      updatable = 0;
    }
    local.mOuterSetFunctions = cc ? cc->mOuterSetFunctions : 0;

    CTavColDscList* fromColumns = nullptr;
    std::unique_ptr<CTavNode> table(mTableExpr->CompileTable(&fromColumns, ec, &local));
    delete fromColumns;  // the filter keeps its own copy
    auto* filter = static_cast<CTavNodeFilter*>(table.get());
    if (updatable) updatable = filter->Updatable();
    if (local.mCorrelated) {
      correlated = 1;
      if (cc) cc->mCorrelated = 1;
    }

    local.mClause = kTavClauseSelect;
    local.mUpdatable = updatable;
    local.mOuterSetFunctions = 0;
    local.mCorrelated = 0;
    auto* join = static_cast<CTavNodeNestedLoop*>(filter->Source());
    const int32_t plainBefore = join->PlainReferences();
    const int32_t outerBefore = join->OuterAggregates();
    std::unique_ptr<CTavNode> values;
    {
      CScopeEntry scope(statement, join);
      CSetFunctionsAllowed allowed(join);
      values.reset(mSelectList->CompileTable(columns, ec, &local));
    }
    updatable = local.mUpdatable;
    if (!dynamic_cast<CTavNodeGroupFilter*>(filter) && join->OuterAggregates() != outerBefore) {
      // A subquery of the select list aggregates this ungrouped block (the
      // argument of its set function is a column of ours): the block is one
      // group of all its rows, as a set function of its own would make it,
      // and a column of it outside a set function has no value there.
      if (join->PlainReferences() != plainBefore) {
        const CTavIdent none;
        TavSetDiagNames(none, none, none, none, none, join->LatestPlainReference());
        return TavRaise(kTavErrRefGroup), nullptr;
      }
      auto grouped = std::make_unique<CTavNodeGroupFilter>();
      filter->HandOver(*grouped);
      join->SetWhereSlot(grouped->WhereSlot());
      grouped->SetUpdatable(0);
      filter = grouped.get();
      table = std::move(grouped);
      updatable = 0;
    }
    if (local.mCorrelated) {
      correlated = 1;
      if (cc) cc->mCorrelated = 1;
    }
    join->BuildGroupColumns(ec);

    // The lone COUNT(*) is chosen before DISTINCT: one row needs no
    // duplicate removal. Only over an ungrouped filter: a grouping filter
    // yields groups, and counting those would count 1 for COUNT(1).
    auto* valueList = static_cast<CTavNodeValueList*>(values.get());
    std::unique_ptr<CTavNodeProject> result;
    if (valueList->IsCountStar() && !filter->Having() && !filter->GroupList() &&
        !dynamic_cast<CTavNodeGroupFilter*>(filter)) {
      result = std::make_unique<CTavNodeCountRows>();
    } else if (mDistinct) {
      auto distinct = std::make_unique<CTavNodeProjectDistinct>();
      distinct->PrepareSortSource(*columns, ec);
      result = std::move(distinct);
    } else {
      result = std::make_unique<CTavNodeProject>();
    }
    result->SetValueList(static_cast<CTavNodeValueList*>(values.release()));
    result->SetSource(table.release());
    result->SetColumns(*columns);
    result->SetUpdatable(updatable);
    result->SetCorrelated(correlated);
    if (cc) cc->mUpdatable = updatable;
    return result.release();
  });
}

// --- CTavNodeTableExpr ----------------------------------------------------------

CTavNodeTableExpr::CTavNodeTableExpr(const CTavNodeTableExpr& other)
    : CTavNode(other),
      mFrom(TavCloneOrNull(other.mFrom)),
      mWhere(TavCloneOrNull(other.mWhere)),
      mGroupBy(TavCloneOrNull(other.mGroupBy)),
      mHaving(TavCloneOrNull(other.mHaving)),
      mGrouped(other.mGrouped) {}

CTavNodeTableExpr::~CTavNodeTableExpr() {
  delete mFrom;
  delete mWhere;
  delete mGroupBy;
  delete mHaving;
}

void CTavNodeTableExpr::Set(CTavNodeFromList* from, CTavNode* where, CTavNodeGroupBy* groupBy,
                            CTavNode* having) {
  if (from != mFrom) delete mFrom;
  if (where != mWhere) delete mWhere;
  if (groupBy != mGroupBy) delete mGroupBy;
  if (having != mHaving) delete mHaving;
  mFrom = from;
  mWhere = where;
  mGroupBy = groupBy;
  mHaving = having;
}

CTavNodeTableExpr* CTavNodeTableExpr::Clone() const { return new CTavNodeTableExpr(*this); }

int32_t CTavNodeTableExpr::Kind() { return kTavKindTableExpr; }

int CTavNodeTableExpr::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append(" FROM ");
    if (mFrom) mFrom->Print(out);
    if (mWhere) {
      out.Append(" WHERE ");
      mWhere->Print(out);
    }
    if (mGroupBy) {
      out.Append(" GROUP BY ");
      mGroupBy->Print(out);
    }
    if (mHaving) {
      out.Append(" HAVING ");
      mHaving->Print(out);
    }
    return 1;
  });
}

CTavNode* CTavNodeTableExpr::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                          CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    CTavExecStmt& statement = RequireStatement(ec);
    if (!mFrom || mFrom->Count() == 0) return TavRaiseNotSupported(), nullptr;
    CTavCompileContext local;
    if (cc) local = *cc;
    int32_t updatable = 1;

    // The check also gives every named table its default correlation name,
    // which the FROM compile then hands to its row source.
    if (!mFrom->HasUniqueCorrelationNames()) return TavRaise(kTavErrAmbiguousTable), nullptr;

    // The filter owns the FROM node from the start, so a later failure
    // frees everything compiled so far.
    std::unique_ptr<CTavNodeFilter> filter(mGrouped ? new CTavNodeGroupFilter()
                                                    : new CTavNodeFilter());
    local.mCorrelated = 0;
    local.mUpdatable = 1;
    filter->SetSource(mFrom->CompileTable(columns, ec, &local));
    auto* join = static_cast<CTavNodeNestedLoop*>(filter->Source());
    // A read-only table makes the block read-only, as do several items.
    if (join->SourceCount() > 1 || local.mUpdatable == 0) updatable = 0;
    HandBackCorrelation(local, cc);
    join->SetWhereSlot(filter->WhereSlot());

    {
      CScopeEntry scope(statement, join);
      if (mWhere) {
        local.mClause = kTavClauseWhere;
        local.mPushDown = 1;
        local.mCorrelated = 0;
        filter->SetWhere(mWhere->CompilePredicate(ec, &local));
        HandBackCorrelation(local, cc);
      }
      if (mGroupBy) {
        local.mClause = kTavClauseGroupBy;
        local.mCorrelated = 0;
        auto* groups = static_cast<CTavNodeGroupList*>(mGroupBy->CompileTable(nullptr, ec, &local));
        filter->SetGroupList(groups);
        // From now on every column reference compiled against this block reads
        // the grouping row source.
        join->SetGroupList(groups);
        updatable = 0;
        HandBackCorrelation(local, cc);
      }
      if (mHaving) {
        local.mClause = kTavClauseHaving;
        local.mOuterSetFunctions = 1;
        local.mPushDown = 0;
        local.mCorrelated = 0;
        CSetFunctionsAllowed allowed(join);
        filter->SetHaving(mHaving->CompilePredicate(ec, &local));
        HandBackCorrelation(local, cc);
      }
    }

    filter->SetSourceColumns((*columns)->Clone());
    filter->SetUpdatable(updatable);
    return filter.release();
  });
}

// --- CTavNodeSelectList ---------------------------------------------------------

CTavNodeSelectList* CTavNodeSelectList::Clone() const { return new CTavNodeSelectList(*this); }

int32_t CTavNodeSelectList::Kind() { return kTavKindSelectList; }

int CTavNodeSelectList::Print(CTavUcStr& out) {
  if (!List()) return out.Append("*"), 1;
  return PrintItems(out, ", ");
}

void CTavNodeSelectList::ExpandSource(CTavList* items, int32_t n, CTavExecContext* ec,
                                      const CTavIdent* inner) {
  CTavExecStmt& statement = RequireStatement(ec);
  CTavRowSrc* source = statement.WorkingSources().Get(n);
  CTavColDscList* sourceColumns = source ? source->Columns() : nullptr;
  if (!sourceColumns) return;
  for (int32_t k = 0; k < sourceColumns->Count(); ++k) {
    const CTavIdent* origin = source->ColumnOrigin(k);
    if (inner && !(origin && *origin == *inner)) continue;
    const CTavIdent& correlation = inner ? *origin : source->CorrelationName();
    auto ref = std::make_unique<CTavNodeColumnRef>();
    // A joined table has no correlation name: under a plain star its
    // columns print unqualified.
    if (correlation.Length() > 0) {
      auto* qualifier = new CTavNodeQualifiedName();
      qualifier->SetName(correlation);
      ref->SetQualifier(qualifier);
    }
    ref->SetName(sourceColumns->At(k).Name());
    // By position: columns of one source that share a name each read their own.
    ref->SetPosition(n, k);
    auto item = std::make_unique<CTavNodeDerivedColumn>();
    item->SetExpr(ref.release());
    if (!items->Append(item.get())) TavThrow(kTavErrNoMemory, 0, nullptr);
    item.release();
  }
}

CTavNode* CTavNodeSelectList::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                           CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    CTavExecStmt& statement = RequireStatement(ec);
    auto* block = static_cast<CTavNodeNestedLoop*>(statement.Scopes()->First());
    if (!block) return TavRaiseNotSupported(), nullptr;
    CTavCompileContext local;
    if (cc) local = *cc;
    local.mLocality = kTavLocalityLocal;

    // The items to compile, with every star replaced by the columns it names.
    CTavList items;
    if (!List()) {
      for (int32_t j = 0; j < block->SourceCount(); ++j)
        if (CTavNodeTableRef* ref = block->Source(j)) ExpandSource(&items, ref->SourceNumber(), ec);
    } else {
      for (int32_t i = 0; i < Count(); ++i) {
        auto* item = static_cast<CTavNode*>(ItemAt(i));
        if (item->Kind() == kTavKindQualifiedStar) {
          CTavNodeQualifiedName* qualifier = static_cast<CTavNodeQualifiedStar*>(item)->Qualifier();
          const CTavIdent name = qualifier ? TavQualifierIdent(*qualifier) : CTavIdent();
          int inner = 0;
          const int32_t n = qualifier ? TavFindScopeSource(&statement, name, &inner) : -1;
          const int32_t before = items.Count();
          if (n >= 0) ExpandSource(&items, n, ec, inner ? &name : nullptr);
          // A table inside a NATURAL or USING join whose columns are all
          // common ones has no column of its own left to name.
          if (n < 0 || items.Count() == before) {
            CTavSession* session = ec->mSession;
            const CTavIdent none;
            if (qualifier)
              TavSetDiagNames(qualifier->Catalog(), session ? session->Catalog() : none,
                              qualifier->Schema(), session ? session->Schema() : none,
                              qualifier->Name(), none);
            return TavRaise(n < 0 ? kTavErrRefTable : kTavErrRefColumn), nullptr;
          }
        } else {
          std::unique_ptr<CTavObject> copy(item->Clone());
          if (!copy || !items.Append(copy.get())) TavThrow(kTavErrNoMemory, 0, nullptr);
          copy.release();
        }
      }
    }

    const int32_t count = items.Count();
    auto values = std::make_unique<CTavNodeValueList>(count);
    auto out = std::make_unique<CTavColDscList>(count);
    int32_t i = 0;
    for (CTavObject* object = items.First(); object; object = items.Next(), ++i) {
      CTavColDsc column;
      local.mCorrelated = 0;
      values->SetItem(i, static_cast<CTavNode*>(object)->CompileValue(&column, ec, &local));
      if (cc) cc->mUpdatable = local.mUpdatable;
      HandBackCorrelation(local, cc);
      // A bare "?" has nothing to take its type from.
      if (!column.Type()) return TavRaise(kTavErrParamWrongPlace), nullptr;
      out->At(i) = column;
    }
    // Two result columns of one name could not be told apart by an update.
    if (local.mUpdatable == 1 && cc && out->NamesDistinct() == 0) cc->mUpdatable = 0;
    *columns = out.release();
    return values.release();
  });
}

// --- CTavNodeGroupBy ------------------------------------------------------------

CTavNodeGroupBy* CTavNodeGroupBy::Clone() const { return new CTavNodeGroupBy(*this); }

int32_t CTavNodeGroupBy::Kind() { return kTavKindGroupBy; }

int CTavNodeGroupBy::Print(CTavUcStr& out) { return PrintItems(out, ", "); }

CTavNode* CTavNodeGroupBy::CompileTable(CTavColDscList**, CTavExecContext* ec,
                                        CTavCompileContext*) {
  return TavGuardedCompile(nullptr, [&]() -> CTavNode* {
    CTavExecStmt& statement = RequireStatement(ec);
    auto* block = static_cast<CTavNodeNestedLoop*>(statement.Scopes()->First());
    if (!block) return TavRaiseNotSupported(), nullptr;
    CTavCompileContext local;
    local.mLocality = kTavLocalityLocal;

    const int32_t count = Count();
    auto groups = std::make_unique<CTavNodeGroupList>(count);
    if (block->GroupSource() < 0) {
      const int32_t n = statement.WorkingSources().Add(new CTavRowSrcGroup());
      if (n < 0) return nullptr;  // the array's raise returned
      block->SetGroupSource(n);
    }
    for (int32_t i = 0; i < count; ++i) {
      auto* item = static_cast<CTavNode*>(ItemAt(i));
      CTavColDsc column;
      std::unique_ptr<CTavNode> compiled(item->CompileValue(&column, ec, &local));
      auto* ref = dynamic_cast<CTavNodeColumnRefExec*>(compiled.get());
      if (!ref) return TavRaiseNotSupported(), nullptr;
      // Appended even when repeated: the grouping columns must stand at
      // positions 0..count-1 of the grouping source, in this order.
      std::unique_ptr<CTavNodeColumnRefExec> grouped(ref->Clone());
      if (!block->GroupedColumns()->Append(grouped.get())) TavThrow(kTavErrNoMemory, 0, nullptr);
      grouped.release();
      block->AddGroupedDescriptor(new CTavColDsc(column));
      compiled.release();
      groups->SetItem(i, ref);
    }
    return groups.release();
  });
}
