// Expression and query evaluation: the table references of a FROM clause
// and the FROM list — their print forms, copies, correlation names, and the
// compile that adds their row sources and builds the FROM node.
#include "tav/sql/eval/fromlist.h"

#include <memory>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/case.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/joined.h"
#include "tav/sql/eval/outerjoin.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/sql/eval/subquery.h"
#include "tav/sql/eval/tablesrc.h"
#include "tav/values/coldsc.h"

namespace {

// Session and statement of a compile; 0xA00B when either is missing.
void NeedStatement(CTavExecContext* ec) {
  if (!ec || !ec->mSession || !ec->mStatement) TavRaise(kTavErrBadArguments);
}

// Names the columns after a derived column list; 37057 when the counts differ.
void RenameColumns(CTavColDscList& columns, const CTavNodeIdentList* names) {
  if (!names) return;
  if (names->Count() != columns.Count()) TavRaise(kTavErrDegree);
  for (int32_t i = 0; i < columns.Count(); ++i) columns.At(i).SetName(*names->At(i));
}

// The default correlation name of a named table. It must equal the
// qualifier text a column reference builds (the stored names of catalog,
// schema and name joined by "."), so it is made of the stored names rather
// than of printed, possibly quoted, text. A lone name is the identifier
// itself. Another environment's server follows as the table name prints
// it (password masked); such a qualifier is never written in a reference.
CTavIdent DefaultCorrelation(const CTavNodeTableName& table) {
  const CTavNodeQualifiedName* q = table.QualifiedName();
  if (q && q->Catalog().Length() == 0 && q->Schema().Length() == 0 && !table.HasServer())
    return q->Name();
  CTavUcStr text;
  if (q) {
    if (q->Catalog().Name().Length() > 0) text.Append(q->Catalog().Name()).Append(".");
    if (q->Schema().Name().Length() > 0) text.Append(q->Schema().Name()).Append(".");
    text.Append(q->Name().Name());
  }
  if (table.HasServer()) {
    CTavNodeTableName serverOnly;
    serverOnly.SetServer(table.Server());
    serverOnly.Print(text);
  }
  CTavIdent name;
  name.Set(1, CTavUcStr(), text);
  return name;
}

// Adds `source` to the statement's working table (which owns it from now
// on, also when it refuses it); its number.
int32_t AddSource(CTavExecContext* ec, std::unique_ptr<CTavRowSrc> source) {
  const int32_t n = ec->mStatement->WorkingSources().Add(source.release());
  if (n < 0) TavRaise(kTavErrNoMemory);
  return n;
}

// A restricted row source streaming `node` (not owned) under `correlation`
// with a copy of `columns`; added to the working table; its number.
int32_t AddStreamingSource(CTavExecContext* ec, CTavNode* node, const CTavIdent& correlation,
                           const CTavColDscList& columns) {
  auto source = std::make_unique<CTavRowSrcRestrict>();
  source->SetCorrelationName(correlation);
  source->SetColumns(columns.Clone());
  CTavRowSrcRestrict* raw = source.get();
  const int32_t n = AddSource(ec, std::move(source));
  raw->SetSourceNumber(n);
  raw->SetTableNode(node);
  raw->SetContext(ec);
  return n;
}

// The select list of a compiled join (its result columns in order), or null.
CTavNodeValueList* JoinSelectList(CTavNode* join) {
  if (auto* project = dynamic_cast<CTavNodeProject*>(join)) return project->ValueList();
  if (auto* outer = dynamic_cast<CTavNodeOuterJoin*>(join)) return outer->SelectList();
  if (auto* unionJoin = dynamic_cast<CTavNodeUnionJoin*>(join)) return unionJoin->SelectList();
  return nullptr;
}

void AppendIdent(CTavList& list, const CTavIdent& name) {
  std::unique_ptr<CTavIdent> copy(new CTavIdent(name));
  if (!list.Append(copy.get())) TavRaise(kTavErrNoMemory);
  copy.release();
}

// Adds the names by which `source` is reached to `inner`, once each: its
// correlation name, or, for a joined table, the names inside it.
void NoteInnerNames(CTavList& inner, CTavRowSrc& source) {
  auto note = [&](const CTavIdent& name) {
    if (name.Length() == 0) return;
    for (CTavObject* item = inner.First(); item; item = inner.Next())
      if (*static_cast<CTavIdent*>(item) == name) return;
    AppendIdent(inner, name);
  };
  if (source.CorrelationName().Length() > 0) return note(source.CorrelationName());
  if (CTavList* names = source.InnerNames())
    for (int32_t i = 0; i < names->Count(); ++i)
      if (auto* name = static_cast<CTavIdent*>(names->At(i))) note(*name);
}

// The inner-table lists of a joined table's row source (see
// CTavRowSrc::SetInnerNames), taken from the compiled join's select list:
// a column read straight from an operand comes from that operand's table
// (or, for a nested joined table, from the table its column comes from); a
// coalesced common column comes from none, though both operands' tables
// count as inner tables. A join of another shape, or a select list that
// does not match `count` columns, leaves both lists null.
void MakeJoinedOrigins(CTavExecContext* ec, CTavNode* join, int32_t count,
                       std::unique_ptr<CTavList>& origins, std::unique_ptr<CTavList>& inner) {
  CTavNodeValueList* select = JoinSelectList(join);
  if (!select || select->Count() != count) return;
  CTavRowSrcArray& sources = ec->mStatement->WorkingSources();
  auto columnOrigins = std::make_unique<CTavList>();
  auto innerNames = std::make_unique<CTavList>();
  for (int32_t k = 0; k < count; ++k) {
    CTavNode* item = select->Item(k);
    CTavIdent origin;
    if (auto* ref = dynamic_cast<CTavNodeColumnRefExec*>(item)) {
      if (CTavRowSrc* source = sources.Get(ref->SourceNumber())) {
        if (source->CorrelationName().Length() > 0)
          origin = source->CorrelationName();
        else if (const CTavIdent* nested = source->ColumnOrigin(ref->ColumnNumber()))
          origin = *nested;
        NoteInnerNames(*innerNames, *source);
      }
    } else if (auto* coalesce = dynamic_cast<CTavNodeCoalesceExec*>(item)) {
      for (int32_t i = 0; i < coalesce->Count(); ++i) {
        auto* side = dynamic_cast<CTavNodeColumnRefExec*>(coalesce->Item(i));
        if (CTavRowSrc* source = side ? sources.Get(side->SourceNumber()) : nullptr)
          NoteInnerNames(*innerNames, *source);
      }
    }
    AppendIdent(*columnOrigins, origin);
  }
  origins = std::move(columnOrigins);
  inner = std::move(innerNames);
}

// Appends the correlation names by which `item` of a FROM clause is
// reached: its own, or, for a joined table, those of every table inside it
// (nested joins included; a derived table's name hides what is inside).
void NoteExposedNames(CTavNode* item, std::vector<CTavIdent*>& names) {
  CTavNode* join = item;
  if (auto* joined = dynamic_cast<CTavNodeJoinedTable*>(item)) join = joined->Join();
  if (auto* operands = dynamic_cast<CTavNodeJoin*>(join)) {
    NoteExposedNames(operands->Left(), names);
    NoteExposedNames(operands->Right(), names);
    return;
  }
  auto* ref = dynamic_cast<CTavNodeTableRef*>(item);
  if (CTavIdent* name = ref ? ref->CorrelationName() : nullptr) names.push_back(name);
}

}  // namespace

// --- CTavNodeNamedTable ---------------------------------------------------------------------

CTavNodeNamedTable::CTavNodeNamedTable(const CTavNodeNamedTable& other)
    : CTavNodeTableRef(other), mCorrelation(other.mCorrelation) {
  std::unique_ptr<CTavNodeTableName> name(other.mTableName ? other.mTableName->Clone() : nullptr);
  mColumns = other.mColumns ? other.mColumns->Clone() : nullptr;
  mTableName = name.release();
}

CTavNodeNamedTable::~CTavNodeNamedTable() {
  delete mTableName;
  delete mColumns;
}

void CTavNodeNamedTable::Set(CTavNodeTableName* name, const CTavIdent& correlation,
                             CTavNodeIdentList* columns) {
  if (name != mTableName) {
    delete mTableName;
    mTableName = name;
  }
  if (columns != mColumns) {
    delete mColumns;
    mColumns = columns;
  }
  mCorrelation = correlation;
}

CTavNodeNamedTable* CTavNodeNamedTable::Clone() const { return new CTavNodeNamedTable(*this); }

int32_t CTavNodeNamedTable::Kind() { return kTavKindNamedTable; }

int CTavNodeNamedTable::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (mTableName) mTableName->Print(out);
    if (mCorrelation.Length() == 0) return;
    out.Append(" ");
    mCorrelation.Print(&out);
    if (mColumns) {
      out.Append("(");
      mColumns->Print(out);
      out.Append(")");
    }
  });
}

CTavIdent* CTavNodeNamedTable::CorrelationName() {
  if (mCorrelation.Length() == 0 && mTableName) mCorrelation = DefaultCorrelation(*mTableName);
  return &mCorrelation;
}

CTavNode* CTavNodeNamedTable::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                           CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    NeedStatement(ec);
    if (!mTableName) TavRaise(kTavErrBadArguments);
    // A reference compiled without the FROM-list check still gets its
    // default name, taken before the session completes any name.
    CorrelationName();

    // The source owns the table from the moment it is opened, so a failure
    // below hands it back to the session's cache. The session completes
    // the source's copy of the name, never the parse tree's, so that a
    // later compile sees the defaults then in force.
    auto source = std::make_unique<CTavRowSrcTable>();
    source->SetSession(ec->mSession);
    source->SetTableName(*mTableName);
    source->SetTable(ec->mSession->OpenTable(&source->TableName()));
    if (!source->Table()) TavRaise(kTavErrTableUnaccessible);

    CTavColDscList* raw = nullptr;
    source->Table()->GetColumns(&raw);
    std::unique_ptr<CTavColDscList> list(raw);
    if (!list) TavRaise(kTavErrInternal);
    RenameColumns(*list, mColumns);

    source->SetCorrelationName(mCorrelation);
    source->SetColumns(list->Clone());
    const int updatable = source->IsUpdatable();
    if (cc) cc->mUpdatable = updatable;

    std::unique_ptr<CTavNodeNamedTable> compiled(Clone());
    compiled->SetSourceNumber(AddSource(ec, std::move(source)));
    if (columns) *columns = list.release();
    return compiled.release();
  });
}

// --- CTavNodeDerivedTable -------------------------------------------------------------------

CTavNodeDerivedTable::CTavNodeDerivedTable(const CTavNodeDerivedTable& other)
    : CTavNodeTableRef(other), mCorrelation(other.mCorrelation) {
  std::unique_ptr<CTavNode> subquery(
      other.mSubquery ? static_cast<CTavNode*>(other.mSubquery->Clone()) : nullptr);
  mColumns = other.mColumns ? other.mColumns->Clone() : nullptr;
  mSubquery = subquery.release();
}

CTavNodeDerivedTable::~CTavNodeDerivedTable() {
  delete mSubquery;
  delete mColumns;
}

void CTavNodeDerivedTable::Set(CTavNode* subquery, const CTavIdent& correlation,
                               CTavNodeIdentList* columns) {
  if (subquery != mSubquery) {
    delete mSubquery;
    mSubquery = subquery;
  }
  if (columns != mColumns) {
    delete mColumns;
    mColumns = columns;
  }
  mCorrelation = correlation;
}

CTavNodeDerivedTable* CTavNodeDerivedTable::Clone() const { return new CTavNodeDerivedTable(*this); }

int32_t CTavNodeDerivedTable::Kind() { return kTavKindDerivedTable; }

int CTavNodeDerivedTable::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    // A join prints without parentheses of its own (a subquery has them):
    // without them the correlation name would read as part of the join.
    const int32_t kind = mSubquery ? mSubquery->Kind() : 0;
    const bool join = (kind >= kTavKindCrossJoin && kind <= kTavKindFullJoin) || kind == kTavKindJoinedTable;
    if (join) out.Append("(");
    if (mSubquery) mSubquery->Print(out);
    if (join) out.Append(")");
    out.Append(" ");
    mCorrelation.Print(&out);
    if (mColumns) {
      out.Append("(");
      mColumns->Print(out);
      out.Append(")");
    }
  });
}

CTavNode* CTavNodeDerivedTable::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                             CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    NeedStatement(ec);
    if (!mSubquery) TavRaise(kTavErrBadArguments);

    CTavCompileContext inner;
    CTavColDscList* raw = nullptr;
    std::unique_ptr<CTavNode> subquery(mSubquery->CompileTable(&raw, ec, &inner));
    std::unique_ptr<CTavColDscList> list(raw);
    if (!subquery || !list) TavRaise(kTavErrInternal);
    // A reference of the subquery to an enclosing query makes the query
    // that holds this FROM clause correlated as well.
    if (cc && inner.mCorrelated) cc->mCorrelated = 1;
    // Never kept materialised: each opening of the FROM node reads it anew.
    if (auto* exec = dynamic_cast<CTavNodeSubqueryExec*>(subquery.get())) exec->SetUncorrelated(0);
    RenameColumns(*list, mColumns);

    // The compiled reference takes the subquery over before the source is
    // added, so the source never points at a node that a failure deleted.
    auto compiled = std::make_unique<CTavNodeDerivedTable>();
    CTavNode* node = subquery.get();
    compiled->Set(subquery.release(), mCorrelation, nullptr);
    compiled->SetSourceNumber(AddStreamingSource(ec, node, mCorrelation, *list));
    if (columns) *columns = list.release();
    return compiled.release();
  });
}

// --- CTavNodeJoinedTable --------------------------------------------------------------------

CTavNodeJoinedTable::CTavNodeJoinedTable(const CTavNodeJoinedTable& other) : CTavNodeTableRef(other) {
  if (other.mJoin) mJoin = static_cast<CTavNode*>(other.mJoin->Clone());
}

CTavNodeJoinedTable::~CTavNodeJoinedTable() { delete mJoin; }

void CTavNodeJoinedTable::SetJoin(CTavNode* join) {
  if (join == mJoin) return;
  delete mJoin;
  mJoin = join;
}

CTavNodeJoinedTable* CTavNodeJoinedTable::Clone() const { return new CTavNodeJoinedTable(*this); }

int32_t CTavNodeJoinedTable::Kind() { return kTavKindJoinedTable; }

int CTavNodeJoinedTable::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (mJoin) mJoin->Print(out);
  });
}

CTavNode* CTavNodeJoinedTable::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                            CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    NeedStatement(ec);
    if (!mJoin) TavRaise(kTavErrBadArguments);

    CTavCompileContext inner;
    CTavColDscList* raw = nullptr;
    std::unique_ptr<CTavNode> join(mJoin->CompileTable(&raw, ec, &inner));
    std::unique_ptr<CTavColDscList> list(raw);
    if (!join || !list) TavRaise(kTavErrInternal);
    // An ON condition referring to an enclosing query correlates this one.
    if (cc && inner.mCorrelated) cc->mCorrelated = 1;

    // No correlation name of its own: outside the join its columns are
    // reached by column name, or qualified by the names of the tables
    // inside it.
    auto compiled = std::make_unique<CTavNodeDerivedTable>();
    CTavNode* node = join.get();
    compiled->Set(join.release(), CTavIdent(), nullptr);
    // Made before the source is added: nothing below raises.
    std::unique_ptr<CTavList> origins, innerNames;
    MakeJoinedOrigins(ec, node, list->Count(), origins, innerNames);
    const int32_t n = AddStreamingSource(ec, node, CTavIdent(), *list);
    compiled->SetSourceNumber(n);
    if (CTavRowSrc* source = ec->mStatement->WorkingSources().Get(n))
      source->SetInnerNames(origins.release(), innerNames.release());
    if (columns) *columns = list.release();
    return compiled.release();
  });
}

// --- CTavNodeFromList -----------------------------------------------------------------------

CTavNodeFromList* CTavNodeFromList::Clone() const { return new CTavNodeFromList(*this); }

int32_t CTavNodeFromList::Kind() { return kTavKindFromList; }

int CTavNodeFromList::Print(CTavUcStr& out) { return PrintItems(out, ", "); }

int CTavNodeFromList::HasUniqueCorrelationNames() {
  // Every item is asked first, so that each named table holds its default
  // name whatever the answer.
  std::vector<CTavIdent*> names;
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) NoteExposedNames(dynamic_cast<CTavNode*>(ItemAt(i)), names);
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i]) continue;
    for (size_t j = i + 1; j < names.size(); ++j)
      if (names[j] && *names[i] == *names[j]) return 0;
  }
  return 1;
}

CTavNode* CTavNodeFromList::CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                                         CTavCompileContext* cc) {
  return TavGuardedCompileTable(columns, [&]() -> CTavNode* {
    const int32_t count = Count();
    if (count == 0) return nullptr;

    auto from = std::make_unique<CTavNodeNestedLoop>(count);
    if (from->SourceCount() != count) TavRaise(kTavErrNoMemory);
    // One context for all items; the caller's is not handed to them.
    CTavCompileContext shared;
    std::vector<std::unique_ptr<CTavColDscList>> lists;
    int32_t total = 0;
    bool readOnly = false;
    for (int32_t i = 0; i < count; ++i) {
      auto* item = dynamic_cast<CTavNode*>(ItemAt(i));
      if (!item) TavRaise(kTavErrBadArguments);
      CTavColDscList* raw = nullptr;
      std::unique_ptr<CTavNode> compiled(item->CompileTable(&raw, ec, &shared));
      std::unique_ptr<CTavColDscList> list(raw);
      auto* ref = dynamic_cast<CTavNodeTableRef*>(compiled.get());
      if (!ref || !list) TavRaise(kTavErrInternal);
      compiled.release();
      from->SetSource(i, ref);
      // Each named table writes its own answer: keep a read-only one.
      if (!shared.mUpdatable) readOnly = true;
      total += list->Count();
      lists.push_back(std::move(list));
    }

    auto all = std::make_unique<CTavColDscList>(total);
    int32_t k = 0;
    for (const auto& list : lists)
      for (int32_t j = 0; j < list->Count(); ++j) all->At(k++) = list->At(j);
    // Marks that concern the query holding this FROM clause go back: an
    // outer reference, and a read-only table (which no update can go through).
    if (cc && shared.mCorrelated) cc->mCorrelated = 1;
    if (cc && readOnly) cc->mUpdatable = 0;
    if (columns) *columns = all.release();
    return from.release();
  });
}
