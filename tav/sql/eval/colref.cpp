// Expression and query evaluation: column references (resolution through
// the scope list, locality, grouping, collation), dynamic parameters (typing
// through the parameter descriptors, loading the client's input value), NULL
// and DEFAULT.
#include "tav/sql/eval/colref.h"

#include <charconv>
#include <memory>

#include "tav/foundation/codes.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/guard.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/query.h"
#include "tav/sql/eval/rowctor.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/sql/eval/setfn.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/sql/eval/tableref.h"
#include "tav/sql/parse/names.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"

namespace {

CTavSession* SessionOf(CTavExecContext* ec) { return ec ? ec->mSession : nullptr; }
CTavExecStmt* StatementOf(CTavExecContext* ec) { return ec ? ec->mStatement : nullptr; }

CTavRowSrc* SourceOf(CTavExecContext* ec, int32_t n) {
  CTavExecStmt* statement = StatementOf(ec);
  return statement ? statement->WorkingSources().Get(n) : nullptr;
}

// Writes only the column name into the record being built, then raises.
void RaiseForColumn(uint32_t code, const CTavIdent& column) {
  const CTavIdent none;
  TavSetDiagNames(none, none, none, none, none, column);
  TavRaise(code);
}

// Writes the qualifier's names (with the session's defaults as fallbacks)
// and the column name, then raises.
void RaiseForQualified(uint32_t code, const CTavNodeQualifiedName& qualifier,
                       CTavSession* session, const CTavIdent& column) {
  const CTavIdent none;
  TavSetDiagNames(qualifier.Catalog(), session ? session->Catalog() : none, qualifier.Schema(),
                  session ? session->Schema() : none, qualifier.Name(), column);
  TavRaise(code);
}

// The default collation of the connection; the library's active one when
// there is no connection.
CTavUcStr DefaultCollation(CTavSession* session) {
  CTavUcStr name;
  CTavDbms* connection = session ? session->Connection() : nullptr;
  if (connection)
    connection->GetDefaultCollation(&name);
  else
    name.Assign(TavActiveCollationName());
  return name;
}

// A column's type as a reference sees it: collation coercibility implicit,
// a collation settled when the type names none.
void SettleColumnCollation(CTavChar& type, CTavSession* session) {
  if (type.CollationName().Length() == 0) {
    if (type.CharacterSetName().Length() > 0 ||
        (session && session->Names().Name().Length() > 0))
      type.SetCollation(DefaultCollation(session));
    else
      type.SetCollation(CTavUcStr(TavActiveCollationName()));
  }
  type.SetCoercibility(kTavImplicit);
}

// Where a name was found: the scope entry (0 innermost), its join node, the
// row source and the column.
struct Resolution {
  int32_t scope = -1;
  CTavNodeNestedLoop* join = nullptr;
  int32_t source = -1;
  int32_t column = -1;
  // The qualifier named a table inside the joined table `source`.
  bool inner = false;
};

CTavNodeNestedLoop* ScopeAt(CTavList* scopes, int32_t i) {
  return static_cast<CTavNodeNestedLoop*>(scopes->At(i));
}

// The qualified search, innermost scope first: in each scope entry the
// first table reference whose row source's correlation name is
// `qualifier`; failing that, the joined table holding a table of that name
// (two such joined tables in one entry raise 37134).
bool FindQualifiedSource(CTavExecStmt* statement, const CTavIdent& qualifier, Resolution& found) {
  if (!statement || !statement->Scopes()) return false;
  CTavList* scopes = statement->Scopes();
  const int32_t count = scopes->Count();
  for (int32_t i = 0; i < count; ++i) {
    CTavNodeNestedLoop* join = ScopeAt(scopes, i);
    if (!join) continue;
    for (int32_t j = 0; j < join->SourceCount(); ++j) {
      CTavNodeTableRef* ref = join->Source(j);
      CTavRowSrc* source = ref ? statement->WorkingSources().Get(ref->SourceNumber()) : nullptr;
      if (source && source->CorrelationName() == qualifier) {
        found.scope = i;
        found.join = join;
        found.source = ref->SourceNumber();
        return true;
      }
    }
    for (int32_t j = 0; j < join->SourceCount(); ++j) {
      CTavNodeTableRef* ref = join->Source(j);
      CTavRowSrc* source = ref ? statement->WorkingSources().Get(ref->SourceNumber()) : nullptr;
      if (!source || !source->HasInnerName(qualifier)) continue;
      if (found.scope == i) TavRaise(kTavErrAmbiguousTable);
      found.scope = i;
      found.join = join;
      found.source = ref->SourceNumber();
      found.inner = true;
    }
    if (found.scope == i) return true;
  }
  return false;
}

// The scope entry, innermost first, one of whose table references reads
// row source `source`.
bool FindPinnedSource(CTavExecStmt* statement, int32_t source, Resolution& found) {
  if (!statement || !statement->Scopes()) return false;
  CTavList* scopes = statement->Scopes();
  const int32_t count = scopes->Count();
  for (int32_t i = 0; i < count; ++i) {
    CTavNodeNestedLoop* join = ScopeAt(scopes, i);
    if (join && join->HasSource(source)) {
      found.scope = i;
      found.join = join;
      found.source = source;
      return true;
    }
  }
  return false;
}

// The column of `columns` named `name`: -1 when none, -2 when two are
// (a joined table or a derived table may carry a name twice).
int32_t OnlyColumn(const CTavColDscList* columns, const CTavIdent& name) {
  const int32_t k = columns ? columns->Find(name) : -1;
  if (k < 0) return -1;
  for (int32_t j = k + 1; j < columns->Count(); ++j)
    if (columns->At(j).Name() == name) return -2;
  return k;
}

// The unqualified search: the innermost scope entry in which one column
// has the name. A second column of that name in the entry raises 37137,
// whether another source has it or the same one: a joined table carries
// the columns of both its operands (a common column of NATURAL or USING
// only once).
bool FindUnqualified(CTavExecStmt* statement, const CTavIdent& name, Resolution& found) {
  if (!statement || !statement->Scopes()) return false;
  CTavList* scopes = statement->Scopes();
  const int32_t count = scopes->Count();
  for (int32_t i = 0; i < count; ++i) {
    CTavNodeNestedLoop* join = ScopeAt(scopes, i);
    if (!join) continue;
    for (int32_t j = 0; j < join->SourceCount(); ++j) {
      CTavNodeTableRef* ref = join->Source(j);
      CTavRowSrc* source = ref ? statement->WorkingSources().Get(ref->SourceNumber()) : nullptr;
      const int32_t k = source ? OnlyColumn(source->Columns(), name) : -1;
      if (k == -1) continue;
      if (k == -2 || found.scope == i) RaiseForColumn(kTavErrRefAmbiguous, name);
      found.scope = i;
      found.join = join;
      found.source = ref->SourceNumber();
      found.column = k;
    }
    if (found.scope == i) return true;
  }
  return false;
}

void AppendNumber(CTavUcStr& out, int32_t n) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;
  out.Append(digits, int32_t(end - digits));
}

// The parameter descriptor of `number` in the current area: A0019 without
// an area or descriptors, A0017 for a bad number.
CTavParamDesc* CurrentParam(int32_t number) {
  CTavDDA* dda = TavCurrentDDA();
  if (!dda) return TavRaise(kTavErrBadDDA), nullptr;
  return TavGetParam(dda, number);
}

}  // namespace

CTavIdent TavQualifierIdent(const CTavNodeQualifiedName& qualifier) {
  // catalog.schema.name as one text, compared as written.
  CTavUcStr text;
  if (qualifier.Catalog().Name().Length() > 0) text.Append(qualifier.Catalog().Name()).Append(".");
  if (qualifier.Schema().Name().Length() > 0) text.Append(qualifier.Schema().Name()).Append(".");
  text.Append(qualifier.Name().Name());
  CTavIdent ident;
  ident.Set(1, CTavUcStr(), text);
  return ident;
}

int32_t TavFindScopeSource(CTavExecStmt* statement, const CTavIdent& name, int* inner) {
  Resolution found;
  const bool ok = FindQualifiedSource(statement, name, found);
  if (inner) *inner = ok && found.inner ? 1 : 0;
  return ok ? found.source : -1;
}

// --- CTavNodeColumnRef ------------------------------------------------------------------

CTavNodeColumnRef::CTavNodeColumnRef(const CTavNodeColumnRef& other)
    : CTavNode(other),
      mName(other.mName),
      mPinnedSource(other.mPinnedSource),
      mPinnedColumn(other.mPinnedColumn) {
  if (other.mQualifier) mQualifier = other.mQualifier->Clone();
  if (other.mCollate) mCollate = other.mCollate->Clone();
}

CTavNodeColumnRef::~CTavNodeColumnRef() {
  delete mQualifier;
  delete mCollate;
}

void CTavNodeColumnRef::Set(CTavNodeQualifiedName* qualifier, const CTavIdent& name) {
  mQualifier = qualifier;
  mName = name;
}

void CTavNodeColumnRef::SetName(const CTavIdent& name) { mName = name; }

CTavNodeColumnRef* CTavNodeColumnRef::Clone() const { return new CTavNodeColumnRef(*this); }

int32_t CTavNodeColumnRef::Kind() { return kTavKindColumnRef; }

int CTavNodeColumnRef::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (mQualifier) {
      mQualifier->Print(out);
      out.Append(".");
    }
    mName.Print(&out);
    if (mCollate) mCollate->Print(out);  // " COLLATE name"
    return 1;
  });
}

CTavNode* CTavNodeColumnRef::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                          CTavCompileContext* cc) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    CTavSession* session = SessionOf(ec);
    CTavExecStmt* statement = StatementOf(ec);
    CTavColDsc descriptor;
    Resolution found;

    if (mPinnedSource >= 0) {
      if (!FindPinnedSource(statement, mPinnedSource, found))
        RaiseForColumn(kTavErrRefTable, mName);
      CTavColDscList* columns = statement->WorkingSources().ColumnsOf(found.source);
      if (!columns || mPinnedColumn < 0 || mPinnedColumn >= columns->Count())
        RaiseForColumn(kTavErrRefColumn, mName);
      found.column = mPinnedColumn;
      descriptor = columns->At(found.column);
    } else if (mQualifier) {
      const CTavIdent qualifier = TavQualifierIdent(*mQualifier);
      if (!FindQualifiedSource(statement, qualifier, found))
        RaiseForQualified(kTavErrRefTable, *mQualifier, session, CTavIdent());
      CTavColDscList* columns = statement->WorkingSources().ColumnsOf(found.source);
      // Through a table inside a joined table: that table's own column of
      // the name (a common column of NATURAL or USING belongs to none).
      if (found.inner)
        found.column = statement->WorkingSources().Get(found.source)->FindInnerColumn(qualifier, mName);
      else
        found.column = OnlyColumn(columns, mName);
      if (found.column == -2) RaiseForQualified(kTavErrRefAmbiguous, *mQualifier, session, mName);
      if (!columns || found.column < 0)
        RaiseForQualified(kTavErrRefColumn, *mQualifier, session, mName);
      descriptor = columns->At(found.column);
      descriptor.SetName(mName);
    } else {
      if (!FindUnqualified(statement, mName, found)) RaiseForColumn(kTavErrRefColumn, mName);
      descriptor = statement->WorkingSources().ColumnsOf(found.source)->At(found.column);
    }

    const bool outer = found.scope > 0;
    // A set function over an outer column belongs to that column's query,
    // which may hold it only in its select list or HAVING (never in WHERE,
    // ON or GROUP BY, which run before its groups exist).
    if (outer && cc && cc->mInSetFunction == 1 && !found.join->SetFunctionsAllowed())
      TavRaise(kTavErrMisleadingSetFunction);
    if (cc && cc->mLocality == kTavLocalityLocal && outer) RaiseForColumn(kTavErrRefLocal, mName);
    if (cc && cc->mLocality == kTavLocalityOuter && !outer) RaiseForColumn(kTavErrRefOuter, mName);
    if (cc) cc->mCorrelated = outer ? 1 : 0;

    const CTavCollation* collation = nullptr;
    CTavValue* type = descriptor.Type();
    const bool character = type && type->IsCharacter();
    if (character) SettleColumnCollation(*static_cast<CTavChar*>(type), session);
    if (mCollate) {
      if (!character) RaiseForColumn(kTavErrRefCollation, mName);
      collation = mCollate->LookupCollation(&descriptor, ec);
      if (!collation) return nullptr;  // the loader's raise returned
    }

    auto ref = std::make_unique<CTavNodeColumnRefExec>();
    ref->SetSourceNumber(found.source);
    ref->SetColumnNumber(found.column);
    ref->SetCollation(collation);
    statement->WorkingSources().Get(found.source)->BindColumn(ref.get());

    CTavNodeNestedLoop* scope = found.join;
    const bool grouped = scope->GroupList() != nullptr || (cc && cc->mInSetFunction == 1);
    if (grouped) {
      // Outside a set function the column must be one of the GROUP BY columns.
      if (!(cc && cc->mInSetFunction == 1) && scope->GroupList() &&
          !scope->GroupList()->Contains(found.source, found.column))
        RaiseForColumn(kTavErrRefGroup, mName);
      if (scope->GroupSource() < 0) {
        // The first grouped reference of the query makes its grouping row
        // source; the array owns it (a refused one is deleted there).
        const int32_t group = statement->WorkingSources().Add(new CTavRowSrcGroup());
        if (group < 0) return nullptr;  // the array's raise returned
        scope->SetGroupSource(group);
      }
      int32_t j = scope->FindGroupedColumn(found.source, found.column);
      if (j < 0) {
        auto copy = std::make_unique<CTavColDsc>(descriptor);
        j = scope->RegisterGroupedColumn(ref.release());
        scope->AddGroupedDescriptor(copy.release());
      }
      if (cc) cc->mGroupSource = scope->GroupSource();
      if (outer && cc && cc->mInSetFunction == 1) scope->NoteOuterAggregate();
      ref = std::make_unique<CTavNodeColumnRefExec>();
      ref->SetSourceNumber(scope->GroupSource());
      ref->SetColumnNumber(j);
    } else {
      scope->NotePlainReference(mName);
    }

    if (column) *column = descriptor;
    return ref.release();
  });
}

// --- CTavNodeColumnRefExec ----------------------------------------------------------------

CTavNodeColumnRefExec::CTavNodeColumnRefExec(const CTavNodeColumnRefExec& other)
    : CTavNodeColumnRef(other),
      mSource(other.mSource),
      mColumn(other.mColumn),
      mCollation(other.mCollation) {}

CTavNodeColumnRefExec* CTavNodeColumnRefExec::Clone() const {
  return new CTavNodeColumnRefExec(*this);
}

int CTavNodeColumnRefExec::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    AppendNumber(out, mSource);
    out.Append(".");
    AppendNumber(out, mColumn);
    return 1;
  });
}

CTavNode* CTavNodeColumnRefExec::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                              CTavCompileContext*) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    CTavRowSrc* source = SourceOf(ec, mSource);
    CTavColDscList* columns = source ? source->Columns() : nullptr;
    if (!columns || mColumn < 0 || mColumn >= columns->Count())
      return TavRaise(kTavErrRefColumn), nullptr;
    std::unique_ptr<CTavNodeColumnRefExec> copy(Clone());
    if (column) *column = columns->At(mColumn);
    return copy.release();
  });
}

CTavValue* CTavNodeColumnRefExec::Evaluate(CTavExecContext* ec) {
  CTavRowSrc* source = SourceOf(ec, mSource);
  return source ? source->GetValue(mColumn) : nullptr;
}

int32_t CTavNodeColumnRefExec::AccessClass(CTavNodeNestedLoop* join, CTavExecContext* ec) {
  if (!join || !join->HasSource(mSource)) return kTavAccessOuter;
  CTavRowSrc* source = SourceOf(ec, mSource);
  CTavIndexDscList* indexes = source ? source->Indexes() : nullptr;
  CTavColDscList* columns = source ? source->Columns() : nullptr;
  if (!indexes || !columns || mColumn < 0 || mColumn >= columns->Count()) return kTavAccessColumn;
  const CTavIdent& name = columns->At(mColumn).Name();
  for (int32_t i = 0; i < indexes->Count(); ++i) {
    CTavIndexDsc& index = indexes->At(i);
    CTavColDscList* keys = index.Columns();
    if (keys && keys->Count() > 0 && keys->At(0).Name() == name)
      return index.IsUnique() ? kTavAccessUnique : kTavAccessIndexed;
  }
  return kTavAccessColumn;
}

// --- CTavNodeParam -------------------------------------------------------------------------

CTavNodeParam::CTavNodeParam(const CTavNodeParam& other) : CTavNode(), mNumber(other.mNumber) {}

CTavNodeParam* CTavNodeParam::Clone() const { return new CTavNodeParam(*this); }

int32_t CTavNodeParam::Kind() { return kTavKindParam; }

int CTavNodeParam::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    if (TavCurrentDDA()) {
      CTavParamDesc* desc = CurrentParam(mNumber);
      if (!desc) return 0;
      // A positional parameter's descriptor is named by the delimited "?",
      // which would read back as a column; a host variable prints with its
      // colon, so the text parses back to the same parameter.
      const CTavIdent& name = desc->Name();
      if (name.IsDelimited() && name.Name().Length() == 1 && name.Name().Text()[0] == u'?') {
        out.Append("?");
      } else {
        out.Append(":");
        name.Print(&out);
      }
    } else {
      out.Append("?");
    }
    if (mQualifier.IntervalCode() != 0) {
      CTavUcStr qualifier;  // PrintType writes its own string, not an append
      mQualifier.PrintType(&qualifier);
      out.Append(" ").Append(qualifier);
    }
    return 1;
  });
}

CTavNode* CTavNodeParam::CompileValue(CTavColDsc* column, CTavExecContext* ec,
                                      CTavCompileContext*) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    std::unique_ptr<CTavNodeParam> result(Clone());
    CTavParamDesc* desc = CurrentParam(mNumber);
    if (!desc) return nullptr;
    const int32_t code = mQualifier.IntervalCode();
    if (code != 0) {
      if (mQualifier.IsYearMonth()) {
        CTavIntervalYM type(code, uint32_t(mQualifier.LeadingPrecision()));
        desc->SetValue(&type);
      } else {
        CTavIntervalDT type(code, uint32_t(mQualifier.LeadingPrecision()),
                            uint32_t(mQualifier.FractionalPrecision()));
        desc->SetValue(&type);
      }
    }
    if (column) {
      column->Clear();
      column->SetNullable(desc->Mode());
      column->SetName(desc->Name());
      if (desc->Value()) column->SetType(desc->Value());
    }
    if (desc->Value()) result->SetValue(TavNewWorkingValue(desc->Value()));
    CTavExecStmt* statement = StatementOf(ec);
    // The statement's list refers to the node; the executable tree owns it.
    if (statement && statement->Parameters()) statement->Parameters()->Append(result.get());
    return result.release();
  });
}

CTavNode* CTavNodeParam::CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                                 CTavCompileContext* cc) {
  return TavCompileSingleValueRow(*this, columns, ec, cc);
}

int CTavNodeParam::Bind(const CTavValue* type, int32_t nullable, int32_t) {
  if (!type) return 1;
  if (!TavCurrentDDA()) return 0;
  CTavParamDesc* desc = CurrentParam(mNumber);
  if (!desc) return 0;
  std::unique_ptr<CTavValue> value(TavNewWorkingValue(type));
  desc->SetValue(type);
  desc->SetMode(nullable);
  delete Value();
  SetValue(value.release());
  return 1;
}

CTavValue* CTavNodeParam::Evaluate(CTavExecContext*) { return Value(); }

int CTavNodeParam::LoadValue() {
  CTavParamDesc* desc = CurrentParam(mNumber);
  if (!desc) return 0;
  if (!desc->Bound()) return TavRaise(kTavErrParamUsing);
  // Every consumer types the parameters it accepts; one that still has no
  // type was never placed where a type could be deduced.
  if (!Value()) return TavRaise(kTavErrParamWrongPlace);
  // A value of a type that cannot be stored into the parameter's type is a
  // mismatch of the client's, told before any conversion is tried.
  const CTavValue* bound = desc->Bound();
  if (!Value()->IsAssignable(bound)) return TavRaise(kTavErrDataTypesMismatch);
  // Store assignment: bits, or characters other than trailing blanks, that
  // do not fit the parameter fail the statement before it changes anything.
  if (bound->IsBit() && Value()->IsBit() && !bound->IsNull() && bound->DisplayLength() > Value()->Length())
    return TavRaise(kTavStringTruncation);
  auto* text = Value()->IsCharacter() ? dynamic_cast<CTavChar*>(Value()) : nullptr;
  // A number is worked on as DOUBLE PRECISION: it is first stored into the
  // declared type, whose range (22003) and scale it then has.
  const CTavValue* declared = desc->Value();
  std::unique_ptr<CTavValue> fitted;
  if (declared && declared->IsNumeric() && !bound->IsNull()) {
    fitted.reset(declared->Clone());
    if (!fitted->Assign(bound)) return TavRaise(kTavErrDataTypesMismatch);
    bound = fitted.get();
  }
  if (!(text ? text->StoreAssign(bound) : Value()->Assign(bound))) return TavRaise(kTavErrDataTypesMismatch);
  return 1;
}

// --- CTavNodeNull ----------------------------------------------------------------------------

CTavNodeNull* CTavNodeNull::Clone() const { return new CTavNodeNull(*this); }

int32_t CTavNodeNull::Kind() { return kTavKindNull; }

int CTavNodeNull::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("NULL");
    return 1;
  });
}

CTavNode* CTavNodeNull::CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext*) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    auto result = std::make_unique<CTavNodeNull>();
    result->SetValue(new CTavSmallint());  // NULL until something assigns it
    if (column) column->Clear();
    return result.release();
  });
}

CTavNode* CTavNodeNull::CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                                 CTavCompileContext* cc) {
  return TavCompileSingleValueRow(*this, columns, ec, cc);
}

CTavValue* CTavNodeNull::Evaluate(CTavExecContext*) {
  if (!Value()) return TavRaiseNotSupported(), nullptr;  // a parse node
  return Value();
}

// --- CTavNodeDefault --------------------------------------------------------------------------

CTavNodeDefault* CTavNodeDefault::Clone() const { return new CTavNodeDefault(*this); }

int32_t CTavNodeDefault::Kind() { return kTavKindDefault; }

int CTavNodeDefault::Print(CTavUcStr& out) {
  return TavGuardedPrint(out, [&] {
    out.Append("DEFAULT");
    return 1;
  });
}

CTavNode* CTavNodeDefault::CompileValue(CTavColDsc* column, CTavExecContext*,
                                        CTavCompileContext*) {
  return TavGuardedCompile(column, [&]() -> CTavNode* {
    CTavDDA* dda = TavCurrentDDA();
    if (dda && dda->StatementCode() != kTavDefaultStmtInsert)
      return TavRaiseNotSupported(), nullptr;
    auto result = std::make_unique<CTavNodeDefault>();
    if (column) column->Clear();
    return result.release();
  });
}

CTavNode* CTavNodeDefault::CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                                 CTavCompileContext* cc) {
  return TavCompileSingleValueRow(*this, columns, ec, cc);
}

int CTavNodeDefault::Bind(const CTavValue* type, int32_t, int32_t) {
  if (!type) return 0;
  std::unique_ptr<CTavValue> value(type->Clone());
  delete Value();
  SetValue(value.release());
  return 1;
}

CTavValue* CTavNodeDefault::Evaluate(CTavExecContext*) { return nullptr; }
