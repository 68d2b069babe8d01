// Expression and query evaluation: select-list items (expression [AS name],
// qualifier.*) and the explicit table TABLE name, which compiles into the
// plan of SELECT * FROM name.
#include "tav/sql/eval/selitem.h"

#include <memory>

#include "tav/foundation/conditions.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/filter.h"
#include "tav/sql/eval/fromlist.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/values/coldsc.h"

// --- CTavNodeDerivedColumn ------------------------------------------------------------------

CTavNodeDerivedColumn::CTavNodeDerivedColumn(const CTavNodeDerivedColumn& other)
    : CTavNode(other), mName(other.mName) {
  if (other.mExpr) mExpr = static_cast<CTavNode*>(other.mExpr->Clone());
}

CTavNodeDerivedColumn::~CTavNodeDerivedColumn() { delete mExpr; }

// Takes ownership of the expression. Without the comparison, setting the same pointer again would
// delete the node and then store it.
void CTavNodeDerivedColumn::SetExpr(CTavNode* expr) {
  if (expr == mExpr) return;
  delete mExpr;
  mExpr = expr;
}

CTavNodeDerivedColumn* CTavNodeDerivedColumn::Clone() const { return new CTavNodeDerivedColumn(*this); }

int32_t CTavNodeDerivedColumn::Kind() { return kTavKindDerivedColumn; }

int CTavNodeDerivedColumn::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // With expression a and name b this gives "a AS b"; without a name, only the expression is
    // printed.
    if (mExpr) mExpr->Print(out);
    if (mName.Length() > 0) {
      out.Append(" AS ");
      mName.Print(&out);
    }
  });
}

// The result is the compiled expression itself; the item adds no node of its own to the plan, and
// its name survives only in the column descriptor.
CTavNode* CTavNodeDerivedColumn::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                              CTavCompileContext* cc) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    if (!mExpr) TavRaise(kTavErrBadArguments);
    // Only a plain column can be written through the query's result.
    if (cc && mExpr->Kind() != kTavKindColumnRef) cc->mUpdatable = 0;
    // The same context: what the expression reports stays for the list.
    std::unique_ptr<CTavNode> compiled(mExpr->CompileValue(column, ec, cc));
    // The name is set after the expression has compiled into the same descriptor, so AS overrides
    // whatever name the expression left there. Without AS, that result stands.
    if (column && mName.Length() > 0) column->SetName(mName);
    return compiled.release();
  });
}

// --- CTavNodeQualifiedStar ------------------------------------------------------------------

CTavNodeQualifiedStar::CTavNodeQualifiedStar(const CTavNodeQualifiedStar& other) : CTavNode(other) {
  // Each star owns its qualifier, so a copy needs its own clone to avoid a double delete.
  if (other.mQualifier) mQualifier = other.mQualifier->Clone();
}

CTavNodeQualifiedStar::~CTavNodeQualifiedStar() { delete mQualifier; }

void CTavNodeQualifiedStar::SetQualifier(CTavNodeQualifiedName* qualifier) {
  if (qualifier == mQualifier) return;
  delete mQualifier;
  mQualifier = qualifier;
}

CTavNodeQualifiedStar* CTavNodeQualifiedStar::Clone() const { return new CTavNodeQualifiedStar(*this); }

int32_t CTavNodeQualifiedStar::Kind() { return kTavKindQualifiedStar; }

int CTavNodeQualifiedStar::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (mQualifier) mQualifier->Print(out);
    out.Append(".*");
  });
}

// --- CTavNodeExplicitTable ------------------------------------------------------------------

CTavNodeExplicitTable::CTavNodeExplicitTable(const CTavNodeExplicitTable& other) : CTavNode(other) {
  // The table name is cloned because both nodes delete theirs.
  if (other.mTable) mTable = other.mTable->Clone();
}

CTavNodeExplicitTable::~CTavNodeExplicitTable() { delete mTable; }

void CTavNodeExplicitTable::SetTable(CTavNodeTableName* name) {
  if (name == mTable) return;
  delete mTable;
  mTable = name;
}

CTavNodeExplicitTable* CTavNodeExplicitTable::Clone() const { return new CTavNodeExplicitTable(*this); }

int32_t CTavNodeExplicitTable::Kind() { return kTavKindExplicitTable; }

int CTavNodeExplicitTable::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("TABLE ");
    if (mTable) mTable->Print(out);
  });
}

// Builds the plan from the bottom up: the table reference goes into a nested loop, the loop into a
// filter, and the filter into the projection that is returned. Until each part is handed on, a
// unique_ptr holds it, so a condition midway frees what was built.
CTavNode* CTavNodeExplicitTable::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                              CTavCompileContext* cc) {
  // Cleared first so that the failure handler below finds either null or a list from this call,
  // not a stale pointer to delete.
  if (columns) *columns = nullptr;
  return TavTry(
      [&]() -> CTavNode* {
        if (!mTable || !ec || !ec->mStatement) TavRaise(kTavErrBadArguments);
        // The row source is made as a named table without correlation name
        // or column list makes it: opened through the session, the table's
        // own columns, its name as correlation name, its updatability in cc.
        CTavNodeNamedTable named;
        // The temporary node receives a clone, which leaves mTable with this node for printing or
        // compiling again.
        named.Set(mTable->Clone(), CTavIdent(), nullptr);
        CTavCompileContext local;
        // A caller without a compile context gets a local one, and what is reported there is
        // dropped on return.
        CTavCompileContext* context = cc ? cc : &local;
        CTavColDscList* raw = nullptr;
        std::unique_ptr<CTavNode> compiled(named.CompileTable(&raw, ec, context));
        std::unique_ptr<CTavColDscList> list(raw);
        // `ref` is a second, non-owning view of the compiled node; `compiled` stays the owner
        // until it is released below.
        auto* ref = dynamic_cast<CTavNodeTableRef*>(compiled.get());
        if (!ref || !list) TavRaise(kTavErrInternal);
        const int32_t n = ref->SourceNumber();
        // Compiling the named table has already entered its source in the statement's table, which
        // owns it, so it is only borrowed here.
        CTavRowSrc* source = ec->mStatement->WorkingSources().Get(n);
        if (!source) TavRaise(kTavErrInternal);
        const int32_t updatable = source->IsUpdatable();

        auto from = std::make_unique<CTavNodeNestedLoop>(1);
        compiled.release();
        from->SetSource(0, ref);

        auto filter = std::make_unique<CTavNodeFilter>();
        // The loop is given the address of the filter's condition slot. This must come before the
        // next line, which gives `from` away and leaves it null.
        from->SetWhereSlot(filter->WhereSlot());
        filter->SetSource(from.release());
        // The filter gets its own clone because the list itself is still needed for the projection
        // and the caller.
        filter->SetSourceColumns(list->Clone());
        filter->SetUpdatable(updatable);

        const int32_t count = list->Count();
        auto values = std::make_unique<CTavNodeValueList>(count);
        // One reference per column, in table order: a table of three columns yields (n, 0), (n, 1)
        // and (n, 2), which is what * stands for.
        for (int32_t i = 0; i < count; ++i) {
          auto column = std::make_unique<CTavNodeColumnRefExec>();
          column->SetSourceNumber(n);
          column->SetColumnNumber(i);
          // Binding makes the value object for the column in the row source. It stores a clone, so
          // the reference can still move into the value list afterwards.
          source->BindColumn(column.get());
          values->SetItem(i, column.release());
        }

        auto project = std::make_unique<CTavNodeProject>();
        project->SetValueList(values.release());
        project->SetSource(filter.release());
        project->SetColumns(list.get());
        project->SetUpdatable(updatable);
        project->SetCorrelated(0);
        // Handing out the list is the last step before the return. If the caller passed no
        // pointer, the list is deleted when this scope ends.
        if (columns) *columns = list.release();
        return project.release();
      },
      [&](TavConditionCode code) -> CTavNode* {
        if (columns) {
          delete *columns;
          *columns = nullptr;
        }
        // If the rethrow returns instead of unwinding, the caller gets null as the sign of
        // failure.
        return TavRethrow(code), nullptr;
      });
}
