// Tests of column references (resolution through the scope list, the
// conditions and diagnostics names of failed resolutions, locality, grouped
// references, collation, evaluation and access classes), dynamic parameters
// (typing, binding, printing, loading the input value), NULL and DEFAULT.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tav/foundation/codes.h"
#include "tav/foundation/collation.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/concat.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"

namespace {

using tavtest::CMemRowSrc;
using tavtest::ColumnRef;
using tavtest::CurrentArea;
using tavtest::Ident;
using tavtest::MakeColumns;
using tavtest::Printed;
using tavtest::Str;
using tavtest::TestStatement;

// The condition two nodes raise when used out of place: a NULL node evaluated before it is
// compiled, and DEFAULT compiled under a statement code that is not an insert.
constexpr TavConditionCode kNotSupported = 0x0A00;

// Shared type templates. The tests pass their addresses to column lists, indexes and Bind, so they
// must stay unchanged; the collation tests also rely on kChar5 being coercible.
const CTavInteger kInteger;
const CTavChar kChar5(5);

// Returns a new object that nothing in this file deletes; its one use is to fill the rows given to
// AddRow.
CTavValue* Int(int32_t n) {
  auto* v = new CTavInteger();
  v->SetLong(n);
  return v;
}

// Two sources: T1(A INTEGER, B CHAR(5)) and T2(A INTEGER, C INTEGER).
struct TwoTables {
  // A stands at column 0 of both tables, so it is the ambiguous name; B and C stand at column 1 of
  // T1 and T2 and are each unique. No scope is pushed here: a test must call PushScope before it
  // compiles a name.
  TwoTables() {
    t1 = st.AddSource("T1", MakeColumns({{"A", &kInteger}, {"B", &kChar5}}), &n1);
    t2 = st.AddSource("T2", MakeColumns({{"A", &kInteger}, {"C", &kInteger}}), &n2);
  }
  // Compiles `ref` with `cc`; the executable reference or null.
  std::unique_ptr<CTavNodeColumnRefExec> Compile(CTavNodeColumnRef& ref, CTavCompileContext& cc,
                                                 CTavColDsc* column = nullptr) {
    // Takes the description when the caller does not ask for it. The cast below is unchecked, so
    // this helper may only be given references that compile to an executable column reference.
    CTavColDsc own;
    return std::unique_ptr<CTavNodeColumnRefExec>(static_cast<CTavNodeColumnRefExec*>(
        ref.CompileValue(column ? column : &own, st.Context(), &cc)));
  }
  TestStatement st;
  // AddSource writes the real numbers. Tests compare against these fields and never against
  // literal numbers.
  int32_t n1 = -1, n2 = -1;
  CMemRowSrc* t1 = nullptr;
  CMemRowSrc* t2 = nullptr;
};

// --- Resolution in one scope ------------------------------------------------------------

TEST(ColumnRef, ResolvesQualifiedAndUnqualifiedNamesInOneScope) {
  // A code of 0 means the compile must succeed. The source field is a table index, not a source
  // number, because the numbers are known only once the fixture has been built.
  struct Case {
    const char* name;
    bool both;  // scope {T1, T2}, else {T1}
    // A factory and not a node: the table is const, so a unique_ptr stored in it could not be
    // moved out.
    std::function<std::unique_ptr<CTavNodeColumnRef>()> ref;
    int32_t source;  // 0 T1, 1 T2, -1 condition
    int32_t column;
    TavConditionCode code;
  } const cases[] = {
      {"unqualified", false, [] { return ColumnRef("A"); }, 0, 0, 0},
      {"qualified", false, [] { return ColumnRef("B", "T1"); }, 0, 1, 0},
      {"unqualified, only in the second source", true, [] { return ColumnRef("C"); }, 1, 1, 0},
      {"unqualified in two sources", true, [] { return ColumnRef("A"); }, -1, -1, kTavErrRefAmbiguous},
      {"qualified picks its source", true, [] { return ColumnRef("A", "T1"); }, 0, 0, 0},
      {"qualified by the second source", true, [] { return ColumnRef("A", "T2"); }, 1, 0, 0},
      {"unknown qualifier", true, [] { return ColumnRef("A", "X"); }, -1, -1, kTavErrRefTable},
      {"column not in the qualified source", true, [] { return ColumnRef("C", "T1"); }, -1, -1,
       kTavErrRefColumn},
      {"column in no source", true, [] { return ColumnRef("Z"); }, -1, -1, kTavErrRefColumn},
  };
  for (const auto& c : cases) {
    // A new statement for each case, as the scope pushed for one case would otherwise still be on
    // the list in the next.
    TwoTables db;
    if (c.both)
      db.st.PushScope({db.n1, db.n2});
    else
      db.st.PushScope({db.n1});
    auto ref = c.ref();
    CTavCompileContext cc;
    std::unique_ptr<CTavNodeColumnRefExec> exec;
    // RaisedBy gives 0 when nothing was raised, so the same comparison serves the good and the
    // failing cases.
    EXPECT_EQ(RaisedBy([&] { exec = db.Compile(*ref, cc); }), c.code) << c.name;
    if (c.code) {
      EXPECT_EQ(exec, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(exec, nullptr) << c.name;
    // Translates the table index of the case into the number AddSource gave: 0 becomes n1, and 1
    // becomes n2.
    EXPECT_EQ(exec->SourceNumber(), c.source == 0 ? db.n1 : db.n2) << c.name;
    EXPECT_EQ(exec->ColumnNumber(), c.column) << c.name;
    EXPECT_EQ(exec->Kind(), kTavKindColumnRef) << c.name;
    EXPECT_EQ(cc.mCorrelated, 0) << c.name;
  }
}

// Which names are posted depends on how far resolution got. A qualified name gets its missing
// parts from the session, so X becomes DEFCAT.DEFSCH.X and S.X becomes DEFCAT.S.X. An unqualified
// name belongs to no known table, so only the column is posted.
TEST(ColumnRef, FailedResolutionPostsTheNamesOfTheObject) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CTavNodeColumnRef>()> ref;
    TavConditionCode code;
    // The text "<unset>" is what Item returns for a name that was not posted, which keeps it apart
    // from a name posted as empty.
    std::u16string catalog, schema, table, column;
  } const cases[] = {
      {"unknown table takes the session defaults", [] { return ColumnRef("A", "X"); }, kTavErrRefTable,
       u"DEFCAT", u"DEFSCH", u"X", u"<unset>"},
      {"unknown table with its own schema", [] { return ColumnRef("A", "X", "S"); }, kTavErrRefTable,
       u"DEFCAT", u"S", u"X", u"<unset>"},
      {"unknown column of a qualified table", [] { return ColumnRef("Z", "T1"); }, kTavErrRefColumn,
       u"DEFCAT", u"DEFSCH", u"T1", u"Z"},
      {"unknown unqualified column names the column only", [] { return ColumnRef("Z"); },
       kTavErrRefColumn, u"<unset>", u"<unset>", u"<unset>", u"Z"},
      {"ambiguous column names the column only", [] { return ColumnRef("A"); }, kTavErrRefAmbiguous,
       u"<unset>", u"<unset>", u"<unset>", u"A"},
  };
  for (const auto& c : cases) {
    TwoTables db;
    // The defaults must be in the session before the compile, because the failing resolution reads
    // them.
    db.st.Session().Catalog() = Ident("DEFCAT");
    db.st.Session().Schema() = Ident("DEFSCH");
    db.st.PushScope({db.n1, db.n2});
    CurrentArea area;
    auto ref = c.ref();
    CTavCompileContext cc;
    // Filled beforehand so that the check at the end of the loop can fail; an empty descriptor
    // would pass it even if nothing were cleared.
    CTavColDsc column(Ident("PREFILLED"));
    EXPECT_EQ(RaisedBy([&] { db.Compile(*ref, cc, &column); }), c.code) << c.name;
    ASSERT_GE(area.area.Count(), 1) << c.name;
    EXPECT_EQ(area.area.Code(0), c.code) << c.name;
    EXPECT_EQ(area.Item(kTavDiagCatalogName), c.catalog) << c.name;
    EXPECT_EQ(area.Item(kTavDiagSchemaName), c.schema) << c.name;
    EXPECT_EQ(area.Item(kTavDiagTableName), c.table) << c.name;
    EXPECT_EQ(area.Item(kTavDiagColumnName), c.column) << c.name;
    // The out descriptor is cleared on failure.
    EXPECT_EQ(column.Name().Length(), 0) << c.name;
  }
}

TEST(ColumnRef, DescriptorIsACopyOfTheColumnsWithItsType) {
  TwoTables db;
  db.st.PushScope({db.n1});
  auto ref = ColumnRef("B", "T1");
  CTavCompileContext cc;
  CTavColDsc column;
  auto exec = db.Compile(*ref, cc, &column);
  EXPECT_EQ(Str(column.Name().Name()), u"B");
  ASSERT_NE(column.Type(), nullptr);
  EXPECT_EQ(column.Type()->TypeCode(), kTavTypeChar);
  EXPECT_EQ(column.Type()->Length(), 5);
}

// The source is registered under one joined string, and a qualifier matches only if its own parts
// join to the same string. T.A therefore does not find CAT.SCH.T, although the table part agrees.
TEST(ColumnRef, QualifierWithCatalogAndSchemaMatchesTheJoinedCorrelationName) {
  TestStatement st;
  int32_t n = -1;
  st.AddSource("CAT.SCH.T", MakeColumns({{"A", &kInteger}}), &n);
  st.PushScope({n});
  CTavCompileContext cc;
  CTavColDsc column;
  auto full = ColumnRef("A", "T", "SCH", "CAT");
  std::unique_ptr<CTavNode> exec(full->CompileValue(&column, st.Context(), &cc));
  ASSERT_NE(exec, nullptr);
  EXPECT_EQ(static_cast<CTavNodeColumnRefExec&>(*exec).SourceNumber(), n);
  auto shortName = ColumnRef("A", "T");
  EXPECT_EQ(RaisedBy([&] { shortName->CompileValue(&column, st.Context(), &cc); }), kTavErrRefTable);
  // The parts are compared as stored: a lower-case delimited part differs.
  auto other = ColumnRef("A", "T", "SCH", "CAT");
  // Qualifier returns the node inside the reference, so changing the catalog here changes what the
  // reference resolves to.
  CTavNodeQualifiedName* q = other->Qualifier();
  // The second argument marks the name as delimited and keeps its lower case. Without it the name
  // would be folded to CAT and would match.
  q->SetCatalog(Ident("cat", true));
  EXPECT_EQ(RaisedBy([&] { other->CompileValue(&column, st.Context(), &cc); }), kTavErrRefTable);
}

// --- Several scopes -------------------------------------------------------------------------

TEST(ColumnRef, LocalityAndCorrelationAcrossTwoScopes) {
  struct Case {
    const char* name;
    const char* column;
    // Which scopes the reference may resolve to; it is copied into the compile context before the
    // compile.
    int32_t locality;
    TavConditionCode code;
    // Expected mark after the compile; -1 in the failing cases, where it is not checked.
    int32_t correlated;
  } const cases[] = {
      {"outer reference marks the context", "B", kTavLocalityAny, 0, 1},
      {"local reference clears the mark", "C", kTavLocalityAny, 0, 0},
      {"outer where only local ones may stand", "B", kTavLocalityLocal, kTavErrRefLocal, -1},
      {"local where only outer ones may stand", "C", kTavLocalityOuter, kTavErrRefOuter, -1},
      {"outer where outer ones are required", "B", kTavLocalityOuter, 0, 1},
  };
  for (const auto& c : cases) {
    TwoTables db;
    db.st.PushScope({db.n1});  // outer block: T1
    db.st.PushScope({db.n2});  // inner block: T2
    CurrentArea area;
    auto ref = ColumnRef(c.column);
    CTavCompileContext cc;
    cc.mLocality = c.locality;
    // Starts from the opposite of the expected value: 1 where 0 is expected, and 0 where 1 is
    // expected. A compile that left the mark alone would fail in both directions.
    cc.mCorrelated = c.correlated == 0 ? 1 : 0;  // must be overwritten
    std::unique_ptr<CTavNodeColumnRefExec> exec;
    EXPECT_EQ(RaisedBy([&] { exec = db.Compile(*ref, cc); }), c.code) << c.name;
    if (c.code) {
      EXPECT_EQ(area.Item(kTavDiagColumnName), Str(CTavUcStr(c.column))) << c.name;
      continue;
    }
    EXPECT_EQ(cc.mCorrelated, c.correlated) << c.name;
  }
}

// A exists in both tables but in different scopes, so the inner one wins and no ambiguity is
// raised. The same two tables in one scope give kTavErrRefAmbiguous.
TEST(ColumnRef, InnerScopeHidesTheSameNameFurtherOut) {
  TwoTables db;
  db.st.PushScope({db.n1});
  db.st.PushScope({db.n2});
  auto ref = ColumnRef("A");
  CTavCompileContext cc;
  auto exec = db.Compile(*ref, cc);
  EXPECT_EQ(exec->SourceNumber(), db.n2);
  EXPECT_EQ(cc.mCorrelated, 0);
  // Qualified by the outer table it is an outer reference.
  auto outer = ColumnRef("A", "T1");
  // Uses the same context again, so the mark has to change from 0 to 1 within one context.
  auto outerExec = db.Compile(*outer, cc);
  EXPECT_EQ(outerExec->SourceNumber(), db.n1);
  EXPECT_EQ(cc.mCorrelated, 1);
}

// --- The executable reference -------------------------------------------------------------

TEST(ColumnRefExec, PrintsItsTwoNumbersAndClonesThem) {
  // Built by hand, without a statement or scope: printing, cloning and comparing need only the two
  // numbers. Even the column number -1 is printed as it stands.
  CTavNodeColumnRefExec exec;
  exec.SetSourceNumber(0);
  exec.SetColumnNumber(3);
  EXPECT_EQ(Printed(exec), u"0.3");
  exec.SetSourceNumber(12);
  exec.SetColumnNumber(-1);
  EXPECT_EQ(Printed(exec), u"12.-1");
  CTavCollation* coll = TavFindCollation("unicode");
  exec.SetCollation(coll);
  std::unique_ptr<CTavNodeColumnRefExec> copy(exec.Clone());
  EXPECT_EQ(copy->SourceNumber(), 12);
  EXPECT_EQ(copy->ColumnNumber(), -1);
  // The clone shares the collation pointer with its original; the collation itself is not copied.
  EXPECT_EQ(copy->Collation(), coll);
  EXPECT_TRUE(copy->SameColumn(exec));
  copy->SetColumnNumber(0);
  EXPECT_FALSE(copy->SameColumn(exec));
  EXPECT_EQ(copy->SourceIndex(), 12);
}

// Covers the path from compile to value: compiling binds the column in the row source, First and
// Next fill the bound value object, and Evaluate hands out that object.
TEST(ColumnRefExec, EvaluateReadsTheRowSourcesCurrentValue) {
  TwoTables db;
  db.t1->AddRow({Int(10), new CTavChar(5)});
  db.t1->AddRow({Int(20), new CTavChar(5)});
  db.st.PushScope({db.n1});
  auto ref = ColumnRef("A");
  CTavCompileContext cc;
  auto exec = db.Compile(*ref, cc);
  // The compile registered the column: its value object exists, as DOUBLE.
  EXPECT_EQ(db.t1->BoundColumnCount(), 1);
  ASSERT_NE(db.t1->GetValue(0), nullptr);
  EXPECT_EQ(db.t1->GetValue(0)->TypeCode(), kTavTypeDouble);
  EXPECT_EQ(db.t1->GetValue(1), nullptr);  // B was not referenced
  ASSERT_EQ(db.t1->Open(nullptr), 1);
  double d = 0;
  ASSERT_EQ(db.t1->First(), 1);
  CTavValue* value = exec->Evaluate(db.st.Context());
  // Evaluate returns the row source's own object and not a copy, so a caller must not delete it.
  EXPECT_EQ(value, db.t1->GetValue(0));
  ASSERT_EQ(value->GetDouble(&d), 1);
  EXPECT_EQ(d, 10);
  ASSERT_EQ(db.t1->Next(), 1);
  // The same executable node delivers the second row without a new compile, since it looks at the
  // source each time.
  ASSERT_EQ(exec->Evaluate(db.st.Context())->GetDouble(&d), 1);
  EXPECT_EQ(d, 20);
  // A second reference to the same column binds nothing new.
  auto again = db.Compile(*ref, cc);
  EXPECT_EQ(db.t1->BoundColumnCount(), 1);
}

// No scope is pushed, because an executable reference already holds its source and column numbers
// and resolves no name. The descriptor is filled again from the source.
TEST(ColumnRefExec, CompilingAgainGivesACloneAndTheColumnsDescriptor) {
  TwoTables db;
  CTavNodeColumnRefExec exec;
  exec.SetSourceNumber(db.n2);
  exec.SetColumnNumber(1);
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> copy(exec.CompileValue(&column, db.st.Context(), &cc));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(static_cast<CTavNodeColumnRefExec&>(*copy).SameColumn(exec));
  EXPECT_EQ(Str(column.Name().Name()), u"C");
  // T2 has only columns 0 and 1, so 7 is refused when the reference is compiled; setting the
  // number does not check it.
  exec.SetColumnNumber(7);
  EXPECT_EQ(RaisedBy([&] { exec.CompileValue(&column, db.st.Context(), &cc); }), kTavErrRefColumn);
}

// Only the leading column of an index counts. A (column 0) leads the plain index (A) and is rated
// indexed, although it also stands second in the unique index (B, A). B (column 1) leads that
// unique index and is rated unique.
TEST(ColumnRefExec, AccessClassFollowsTheIndexesOfItsSource) {
  TwoTables db;
  CTavNodeNestedLoop* join = db.st.PushScope({db.n1});
  auto* indexes = new CTavIndexDscList(2);
  indexes->At(0).SetColumns(MakeColumns({{"A", &kInteger}}));
  indexes->At(0).SetUnique(0);
  indexes->At(1).SetColumns(MakeColumns({{"B", &kChar5}, {"A", &kInteger}}));
  indexes->At(1).SetUnique(1);
  struct Case {
    const char* name;
    int32_t source;  // 0 T1, 1 T2
    int32_t column;
    // The case without indexes must stay first, because the source keeps the list once a later
    // case has attached it.
    bool withIndexes;
    int32_t access;
  } const cases[] = {
      {"no index descriptors", 0, 0, false, kTavAccessColumn},
      {"first column of a plain index", 0, 0, true, kTavAccessIndexed},
      {"first column of a unique index", 0, 1, true, kTavAccessUnique},
      {"source outside the join", 1, 0, true, kTavAccessOuter},
  };
  for (const auto& c : cases) {
    // Attaches the list once, at the first case that wants it; the later cases find it already
    // there.
    if (c.withIndexes && !db.t1->Indexes()) db.t1->SetIndexes(indexes);
    CTavNodeColumnRefExec exec;
    exec.SetSourceNumber(c.source == 0 ? db.n1 : db.n2);
    exec.SetColumnNumber(c.column);
    EXPECT_EQ(exec.AccessClass(join, db.st.Context()), c.access) << c.name;
  }
  // Once attached, the list belongs to the source. It is deleted here only if no case handed it
  // over.
  if (!db.t1->Indexes()) delete indexes;
}

// B is only the second column of the index (A, B), so the index does not help to find it and it is
// rated as a plain column.
TEST(ColumnRefExec, ColumnThatStartsNoIndexHasAccessClassOne) {
  TestStatement st;
  int32_t n = -1;
  CMemRowSrc* t = st.AddSource("T", MakeColumns({{"A", &kInteger}, {"B", &kInteger}}), &n);
  auto* indexes = new CTavIndexDscList(1);
  indexes->At(0).SetColumns(MakeColumns({{"A", &kInteger}, {"B", &kInteger}}));
  t->SetIndexes(indexes);
  CTavNodeNestedLoop* join = st.PushScope({n});
  CTavNodeColumnRefExec exec;
  exec.SetSourceNumber(n);
  exec.SetColumnNumber(1);
  EXPECT_EQ(exec.AccessClass(join, st.Context()), kTavAccessColumn);
}

// --- Collation --------------------------------------------------------------------------------

TEST(ColumnRef, CharacterColumnTypeBecomesImplicitlyCollated) {
  TwoTables db;
  db.st.PushScope({db.n1});
  // Makes sure the template is not implicit already; otherwise the check below could pass on a
  // mere copy of the template's type.
  ASSERT_EQ(kChar5.Coercibility(), kTavCoercible);
  auto ref = ColumnRef("B");
  CTavCompileContext cc;
  CTavColDsc column;
  auto exec = db.Compile(*ref, cc, &column);
  auto* type = static_cast<CTavChar*>(column.Type());
  EXPECT_EQ(type->Coercibility(), kTavImplicit);
  EXPECT_EQ(Str(type->CollationName()), Str(CTavUcStr(TavActiveCollationName())));
  // The active collation is recorded in the type only. The reference itself carries a collation
  // just when a COLLATE clause was written.
  EXPECT_EQ(exec->Collation(), nullptr);
}

TEST(ColumnRef, CollateClauseIsKeptForTheReferenceNotTheDescriptor) {
  TwoTables db;
  db.st.PushScope({db.n1});
  auto ref = ColumnRef("B");
  auto* name = new CTavNodeQualifiedName();
  // Delimited, so the lower case survives for the lookup; that is also why the name is printed in
  // quotes.
  name->SetName(Ident("latin_ci", true));
  auto* clause = new CTavNodeCollate();
  clause->SetCollation(name);
  ref->SetCollate(clause);
  EXPECT_EQ(Printed(*ref), u"B COLLATE \"latin_ci\"");
  CTavCompileContext cc;
  CTavColDsc column;
  auto exec = db.Compile(*ref, cc, &column);
  ASSERT_NE(exec->Collation(), nullptr);
  EXPECT_STREQ(TavCollationName(exec->Collation()), "latin_ci");
  // The descriptor still names the active collation, so code that needs the explicit one must ask
  // the executable reference.
  EXPECT_EQ(Str(static_cast<CTavChar*>(column.Type())->CollationName()),
            Str(CTavUcStr(TavActiveCollationName())));
}

TEST(ColumnRef, CollateOnANumericColumnRaises37169) {
  TwoTables db;
  db.st.PushScope({db.n1});
  auto ref = ColumnRef("A");
  auto* name = new CTavNodeQualifiedName();
  name->SetName(Ident("latin_ci", true));
  auto* clause = new CTavNodeCollate();
  clause->SetCollation(name);
  ref->SetCollate(clause);
  CTavCompileContext cc;
  // The clause can be attached to any reference, as the column's type is not known until the name
  // is resolved. The conflict with INTEGER shows only in the compile.
  EXPECT_EQ(RaisedBy([&] { db.Compile(*ref, cc); }), kTavErrRefCollation);
}

// --- Grouping ---------------------------------------------------------------------------------

TEST(ColumnRef, FirstGroupedReferenceCreatesTheGroupingSource) {
  TwoTables db;
  CTavNodeNestedLoop* join = db.st.PushScope({db.n1});
  // Sources are numbered from zero in the order they are added, so the count before the compile is
  // also the number the new source must get.
  const int32_t before = db.st.Statement().WorkingSources().Count();
  CTavCompileContext cc;
  // This flag makes the compile redirect references to the grouping source; without it they would
  // read T1 directly.
  cc.mInSetFunction = 1;
  auto a = ColumnRef("A");
  auto b = ColumnRef("B");
  auto first = db.Compile(*a, cc);
  ASSERT_NE(first, nullptr);
  // One new source, a grouping one, recorded in the scope entry.
  ASSERT_EQ(db.st.Statement().WorkingSources().Count(), before + 1);
  const int32_t group = join->GroupSource();
  EXPECT_EQ(group, before);
  ASSERT_NE(db.st.Statement().WorkingSources().Get(group), nullptr);
  EXPECT_EQ(db.st.Statement().WorkingSources().Get(group)->Kind(), kTavRowSrcGroup);
  EXPECT_EQ(cc.mGroupSource, group);
  EXPECT_EQ(first->SourceNumber(), group);
  // This is a position in the grouped list, not a column of T1. The two agree here only because A
  // and B are referenced in table order; the next test swaps the order to tell them apart.
  EXPECT_EQ(first->ColumnNumber(), 0);
  // A second reference reuses that source.
  auto second = db.Compile(*b, cc);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(db.st.Statement().WorkingSources().Count(), before + 1);
  EXPECT_EQ(second->SourceNumber(), group);
  EXPECT_EQ(second->ColumnNumber(), 1);
  // The two lists run in parallel: one entry each for every distinct grouped column.
  EXPECT_EQ(join->GroupedColumns()->Count(), 2);
  EXPECT_EQ(join->GroupedDescriptors()->Count(), 2);
}

TEST(ColumnRef, GroupedReferencesReadTheGroupingSourceInFirstUseOrder) {
  TwoTables db;
  CTavNodeNestedLoop* join = db.st.PushScope({db.n1});
  int32_t group = -1;
  db.st.AddSource("", MakeColumns({}), &group);
  // With a grouping source already set in the join, the compile uses it and adds none of its own.
  join->SetGroupSource(group);
  CTavCompileContext cc;
  cc.mInSetFunction = 1;
  auto b = ColumnRef("B");
  auto a = ColumnRef("A");
  // B comes first and gets position 0, although it is column 1 of T1. A then gets position 1, and
  // the repeated B finds its entry again and returns to 0.
  auto first = db.Compile(*b, cc);
  auto second = db.Compile(*a, cc);
  auto third = db.Compile(*b, cc);
  EXPECT_EQ(cc.mGroupSource, group);
  EXPECT_EQ(first->SourceNumber(), group);
  EXPECT_EQ(first->ColumnNumber(), 0);
  EXPECT_EQ(second->ColumnNumber(), 1);
  EXPECT_EQ(third->ColumnNumber(), 0);
  ASSERT_EQ(join->GroupedColumns()->Count(), 2);
  ASSERT_EQ(join->GroupedDescriptors()->Count(), 2);
  // The list keeps the original reference into T1, which is how the grouping source can find the
  // column, while the node returned to the caller points at the group.
  auto* registered = static_cast<CTavNodeColumnRefExec*>(join->GroupedColumns()->At(0));
  EXPECT_EQ(registered->SourceNumber(), db.n1);
  EXPECT_EQ(registered->ColumnNumber(), 1);
  EXPECT_EQ(Str(static_cast<CTavColDsc*>(join->GroupedDescriptors()->At(1))->Name().Name()), u"A");
}

// --- Dynamic parameters -----------------------------------------------------------------------

// A diagnostics area with `n` parameter descriptors named "?".
struct ParamArea : CurrentArea {
  // The descriptors must be created before they can be named. As a CurrentArea, the object is the
  // current diagnostics area only while it lives, so tests use blocks to end it.
  explicit ParamArea(int32_t n) {
    TavCreateParams(area, n);
    for (int32_t i = 0; i < n; ++i) TavGetParam(area, i)->SetName(Ident("?"));
  }
  // Takes a zero-based index, so Param(1) belongs to Desc(0).
  CTavParamDesc* Desc(int32_t i) { return TavGetParam(area, i); }
};

std::unique_ptr<CTavNodeParam> Param(int32_t oneBased) {
  auto p = std::make_unique<CTavNodeParam>();
  p->SetNumber(oneBased);
  return p;
}

// SetNumber takes the one-based count of the parser and Number returns the zero-based descriptor
// index: 3 goes in and 2 comes out.
TEST(Param, NumbersCountFromOneInTheParser) {
  auto p = Param(3);
  EXPECT_EQ(p->Number(), 2);
  EXPECT_EQ(p->Kind(), kTavKindParam);
  EXPECT_EQ(p->SourceIndex(), kTavSourceNone);
  // Null arguments will do, because a parameter is constant whatever the join or the context.
  EXPECT_EQ(p->AccessClass(nullptr, nullptr), kTavAccessConstant);
}

TEST(Param, PrintsAPlaceholderOrTheHostVariableThatReadsBack) {
  auto p = Param(1);
  CTavIntervalQual qual(kTavIvHourToMinute, 2);
  EXPECT_EQ(Printed(*p), u"?");
  {
    // A positional parameter's descriptor is named by the delimited "?":
    // printed as that name it would read back as a column.
    ParamArea area(2);
    EXPECT_EQ(Printed(*p), u"?");
    // Not delimited, so the name is folded to upper case and printed as a host variable.
    area.Desc(0)->SetName(Ident("abc"));
    EXPECT_EQ(Printed(*p), u":ABC");
    p->SetQualifier(qual);
    EXPECT_EQ(Printed(*p), u":ABC HOUR(2) TO MINUTE");
    // A number beyond the descriptors fails the print and empties it.
    auto beyond = Param(5);
    CTavUcStr out("kept");
    EXPECT_EQ(RaisedBy([&] { beyond->Print(out); }), kTavErrIndexRange);
    EXPECT_EQ(out.Length(), 0);
  }
  // The area has gone, so the name can no longer be looked up and the placeholder returns. The
  // qualifier is kept in the node and is still printed.
  EXPECT_EQ(Printed(*p), u"? HOUR(2) TO MINUTE");
}

TEST(Param, QualifierTypesTheParameterBeforeAnyBind) {
  TestStatement st;
  ParamArea area(1);
  auto p = Param(1);
  p->SetQualifier(CTavIntervalQual(kTavIvHourToMinute, 2));
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNodeParam> exec(
      static_cast<CTavNodeParam*>(p->CompileValue(&column, st.Context(), &cc)));
  ASSERT_NE(exec, nullptr);
  ASSERT_NE(column.Type(), nullptr);
  EXPECT_EQ(column.Type()->TypeCode(), kTavTypeInterval);
  EXPECT_EQ(column.Type()->IntervalCode(), kTavIvHourToMinute);
  EXPECT_EQ(column.Type()->LeadingPrecision(), 2);
  // The compile has already typed the descriptor from the qualifier, although Bind was never
  // called.
  ASSERT_NE(area.Desc(0)->Value(), nullptr);
  EXPECT_EQ(area.Desc(0)->Value()->IntervalCode(), kTavIvHourToMinute);
  ASSERT_NE(exec->Evaluate(st.Context()), nullptr);
  EXPECT_EQ(exec->Evaluate(st.Context())->IntervalCode(), kTavIvHourToMinute);
  // The statement lists the compiled node for loading.
  ASSERT_EQ(st.Statement().Parameters()->Count(), 1);
  EXPECT_EQ(st.Statement().Parameters()->At(0), exec.get());
  // The list points to a node that exec owns. Since exec is destroyed before the statement, the
  // pointer must be taken out first, or the list would keep the address of a deleted node.
  st.Statement().Parameters()->DetachAll();
}

TEST(Param, UntypedParameterIsBoundAsIntegerButEvaluatesAsDouble) {
  TestStatement st;
  ParamArea area(1);
  auto p = Param(1);
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNodeParam> exec(
      static_cast<CTavNodeParam*>(p->CompileValue(&column, st.Context(), &cc)));
  // Detached at once, for exec alone owns the node; the same is done after the second compile
  // below.
  st.Statement().Parameters()->DetachAll();
  EXPECT_EQ(column.Type(), nullptr);
  EXPECT_EQ(exec->Value(), nullptr);
  EXPECT_EQ(Str(column.Name().Name()), u"?");
  // Bind writes to two places: the descriptor gets the INTEGER type and the mode from the second
  // argument, while the node gets a value of its own, which is DOUBLE for numeric types.
  ASSERT_EQ(exec->Bind(&kInteger, 1, 0), 1);
  ASSERT_NE(area.Desc(0)->Value(), nullptr);
  EXPECT_EQ(area.Desc(0)->Value()->TypeCode(), kTavTypeInteger);
  EXPECT_EQ(area.Desc(0)->Mode(), 1);
  ASSERT_NE(exec->Value(), nullptr);
  EXPECT_EQ(exec->Value()->TypeCode(), kTavTypeDouble);
  // Binding again replaces the type; a null template changes nothing.
  ASSERT_EQ(exec->Bind(&kChar5, 0, 0), 1);
  EXPECT_EQ(area.Desc(0)->Value()->TypeCode(), kTavTypeChar);
  EXPECT_EQ(area.Desc(0)->Mode(), 0);
  EXPECT_EQ(exec->Bind(nullptr, 1, 0), 1);
  EXPECT_EQ(exec->Value()->TypeCode(), kTavTypeChar);
  // A later compile of the same parameter takes the type it was given.
  CTavColDsc again;
  // Compiles the parser node p, which was never bound itself. The CHAR type can therefore only
  // come from the descriptor that exec's Bind filled.
  std::unique_ptr<CTavNode> second(p->CompileValue(&again, st.Context(), &cc));
  st.Statement().Parameters()->DetachAll();
  ASSERT_NE(again.Type(), nullptr);
  EXPECT_EQ(again.Type()->TypeCode(), kTavTypeChar);
  EXPECT_EQ(again.Nullable(), 0);
}

TEST(Param, CompileAndBindNeedTheDiagnosticsArea) {
  TestStatement st;
  auto p = Param(1);
  CTavColDsc column;
  CTavCompileContext cc;
  EXPECT_EQ(RaisedBy([&] { p->CompileValue(&column, st.Context(), &cc); }), kTavErrBadDDA);
  // Unlike the compile, Bind reports a missing area by returning 0 and raises nothing.
  EXPECT_EQ(p->Bind(&kInteger, 1, 0), 0);
  {
    // An area without parameter descriptors is refused with the same condition as no area at all.
    CurrentArea noParams;
    EXPECT_EQ(RaisedBy([&] { p->CompileValue(&column, st.Context(), &cc); }), kTavErrBadDDA);
  }
  {
    ParamArea area(1);
    // Number 2 is index 1, one past the single descriptor.
    auto beyond = Param(2);
    EXPECT_EQ(RaisedBy([&] { beyond->CompileValue(&column, st.Context(), &cc); }), kTavErrIndexRange);
  }
  // None of the failed compiles may leave an entry behind, as the list would then hold a node that
  // does not exist.
  EXPECT_EQ(st.Statement().Parameters()->Count(), 0);
}

TEST(Param, LoadValueNeedsABoundInputValueOfAnAssignableType) {
  ParamArea area(1);
  auto p = Param(1);
  ASSERT_EQ(p->Bind(&kInteger, 1, 0), 1);
  // The type is known from Bind, but no input value has been attached to the descriptor yet.
  EXPECT_EQ(RaisedBy([&] { p->LoadValue(); }), kTavErrParamUsing);
  CTavInteger input;
  input.SetLong(42);
  ASSERT_EQ(area.Desc(0)->SetBound(&input), 1);
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(p->LoadValue(), 1); }), 0u);
  double d = 0;
  // The INTEGER input 42 was converted into the node's own DOUBLE value, which is what Evaluate
  // returns.
  ASSERT_EQ(p->Evaluate(nullptr)->GetDouble(&d), 1);
  EXPECT_EQ(d, 42);
  CTavDate date;
  // SetBound accepts the date; whether it can be assigned to a numeric parameter is decided only
  // when it is loaded.
  ASSERT_EQ(area.Desc(0)->SetBound(&date), 1);
  EXPECT_EQ(RaisedBy([&] { p->LoadValue(); }), kTavErrDataTypesMismatch);
  // The descriptor points to local values that are destroyed before the area, so the pointer is
  // cleared first.
  area.Desc(0)->SetBound(nullptr);
}

TEST(Param, LoadValueWithoutTypeOrAreaRaises) {
  auto p = Param(1);
  EXPECT_EQ(RaisedBy([&] { p->LoadValue(); }), kTavErrBadDDA);
  ParamArea area(1);
  // A descriptor without a type takes no bound value; give it one first.
  CTavInteger type;
  // Only the descriptor gets a type. The node p was neither compiled nor bound and has no value to
  // load into, hence the different condition below.
  area.Desc(0)->SetValue(&type);
  CTavInteger input;
  input.SetLong(1);
  ASSERT_EQ(area.Desc(0)->SetBound(&input), 1);
  EXPECT_EQ(RaisedBy([&] { p->LoadValue(); }), kTavErrParamWrongPlace);
  area.Desc(0)->SetBound(nullptr);
}

TEST(Param, CloneCopiesTheNumberOnly) {
  auto p = Param(4);
  p->SetQualifier(CTavIntervalQual(kTavIvHourToMinute, 2));
  std::unique_ptr<CTavNodeParam> copy(p->Clone());
  // The count 4 is stored as index 3 and copied as stored, without being lowered a second time.
  // The qualifier stays behind, which leaves an interval code of 0.
  EXPECT_EQ(copy->Number(), 3);
  EXPECT_EQ(copy->Qualifier().IntervalCode(), 0);
}

// --- NULL and DEFAULT ---------------------------------------------------------------------

TEST(Null, EvaluatesToANullSmallintWhateverBindTried) {
  TestStatement st;
  CTavNodeNull null;
  EXPECT_EQ(Printed(null), u"NULL");
  EXPECT_EQ(null.Kind(), kTavKindNull);
  // The parser's node has no value; only the compiled node below can be evaluated.
  EXPECT_EQ(RaisedBy([&] { null.Evaluate(st.Context()); }), kNotSupported);
  CTavColDsc column(Ident("PREFILLED"));
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> exec(null.CompileValue(&column, st.Context(), &cc));
  EXPECT_EQ(column.Type(), nullptr);
  EXPECT_EQ(column.Name().Length(), 0);
  EXPECT_EQ(column.Nullable(), 1);
  // Bind returns 0 because NULL takes no type from its surroundings; the value stays SMALLINT even
  // though INTEGER was offered.
  EXPECT_EQ(exec->Bind(&kInteger, 1, 0), 0);
  CTavValue* value = exec->Evaluate(st.Context());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->TypeCode(), kTavTypeSmallint);
  EXPECT_TRUE(value->IsNull());
}

TEST(Default, CompilesOnlyInAnInsert) {
  TestStatement st;
  CTavNodeDefault node;
  EXPECT_EQ(Printed(node), u"DEFAULT");
  EXPECT_EQ(node.Kind(), kTavKindDefault);
  CTavColDsc column;
  CTavCompileContext cc;
  {
    // The statement code in the area decides whether DEFAULT may stand here; 18 serves as a code
    // that differs from kTavDefaultStmtInsert.
    CurrentArea select(18);
    EXPECT_EQ(RaisedBy([&] { node.CompileValue(&column, st.Context(), &cc); }), kNotSupported);
  }
  {
    CurrentArea insert(kTavDefaultStmtInsert);
    std::unique_ptr<CTavNode> exec(node.CompileValue(&column, st.Context(), &cc));
    ASSERT_NE(exec, nullptr);
    EXPECT_EQ(column.Type(), nullptr);
    // A null pointer, not a NULL value object: DEFAULT delivers nothing by itself, before or after
    // Bind, so callers must check the result before using it.
    EXPECT_EQ(exec->Evaluate(st.Context()), nullptr);
    EXPECT_EQ(exec->Bind(&kInteger, 1, 0), 1);
    ASSERT_NE(exec->Value(), nullptr);
    EXPECT_EQ(exec->Value()->TypeCode(), kTavTypeInteger);  // the template itself, not DOUBLE
    EXPECT_TRUE(exec->Value()->IsNull());
    EXPECT_EQ(exec->Evaluate(st.Context()), nullptr);
  }
  // Without a diagnostics area the check is skipped.
  std::unique_ptr<CTavNode> exec(node.CompileValue(&column, st.Context(), &cc));
  EXPECT_NE(exec, nullptr);
}

}  // namespace
