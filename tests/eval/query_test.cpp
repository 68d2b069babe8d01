// Tests of query specifications compiled from parse trees over the
// in-memory driver: the plan each clause builds, result columns and star
// expansion, updatability, correlation of subqueries, grouping, the
// compile-time conditions and the rows the compiled query yields.
#include "tav/sql/eval/query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/fromlist.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/sql/eval/selitem.h"
#include "tav/sql/eval/setfn.h"
#include "tav/sql/eval/subquery.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/eval/inttables.h"
#include "tests/eval/querytrees.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"

namespace {

using tavtest::Ident;
using tavtest::Str;

using tavtest::kNull;
using Rows = tavtest::IntRows;

using tavtest::Long;

// --- Parse-tree makers (the parser's work), as raw nodes for the tables of cases ---

using tavtest::Node;

// The makers from here on return released raw nodes. Whoever receives the pointer owns it until it
// is passed to a parent maker or to Compile, so a node goes into one tree only. A null table
// leaves the column name unqualified.
CTavNode* Col(const char* column, const char* table = nullptr) {
  return tavtest::Col(column, table).release();
}
CTavNode* Int(int32_t v) { return tavtest::Int(v).release(); }
// Wrapping both operands in Node hands them to the new comparison; the raw pointers must not be
// used for a second tree afterwards.
CTavNode* Eq(CTavNode* l, CTavNode* r) { return tavtest::Eq(Node(l), Node(r)).release(); }
CTavNode* Gt(CTavNode* l, CTavNode* r) { return tavtest::Gt(Node(l), Node(r)).release(); }
CTavNode* Sub(CTavNodeQuerySpec* query) {
  return tavtest::Subquery(tavtest::Query(query)).release();
}
CTavNodeDerivedColumn* Item(CTavNode* expr, const char* as = nullptr) {
  // The shared maker returns the base node type. The downcast holds as long as that maker builds a
  // CTavNodeDerivedColumn for every expression.
  return static_cast<CTavNodeDerivedColumn*>(tavtest::Item(Node(expr), as).release());
}
CTavNode* Star(const char* qualifier) { return tavtest::Star(qualifier).release(); }
// A select list of the given items (expressions wrapped in derived columns);
// no items at all is "*".
CTavNodeSelectList* Select(std::initializer_list<CTavNode*> items) {
  if (items.size() == 0) return tavtest::SelectStar().release();
  std::vector<Node> list;
  for (CTavNode* item : items) {
    // Stars and items that already are derived columns go in as they are; anything else gets
    // wrapped. In Select({Item(Col("A"), "X"), Col("B")}) the first keeps its AS name and the
    // second becomes a derived column without one.
    const int32_t kind = item->Kind();
    list.emplace_back(kind == kTavKindQualifiedStar || kind == kTavKindDerivedColumn ? item : Item(item));
  }
  return tavtest::Select(std::move(list)).release();
}
// The elements of an initializer_list are const, so owning pointers could not be moved out of one.
// That is why the makers take raw nodes in braces and the ownership is taken up here, one node at
// a time.
std::vector<Node> Nodes(std::initializer_list<CTavNode*> items) {
  std::vector<Node> list;
  for (CTavNode* item : items) list.emplace_back(item);
  return list;
}
// Builds a FROM item by hand because it may carry a column list: Named("T", "X", {"P"}) stands for
// T X (P). Without column names the list pointer stays null, and without a correlation name a
// default CTavIdent is passed.
CTavNodeNamedTable* Named(const char* table, const char* correlation = nullptr,
                          std::initializer_list<const char*> columns = {}) {
  auto* named = new CTavNodeNamedTable();
  auto* name = new CTavNodeTableName(TavMemFixture::TableName(table));
  CTavNodeIdentList* list = nullptr;
  if (columns.size()) {
    list = new CTavNodeIdentList();
    auto* ids = new CTavList();
    for (const char* c : columns) ids->Append(new CTavIdent(Ident(c)));
    list->SetList(ids);
  }
  named->Set(name, correlation ? Ident(correlation) : CTavIdent(), list);
  return named;
}
CTavNode* Derived(CTavNodeQuerySpec* query, const char* correlation) {
  return tavtest::Derived(tavtest::Query(query), correlation).release();
}
CTavNodeFromList* From(std::initializer_list<CTavNode*> items) {
  return tavtest::From(Nodes(items)).release();
}
CTavNodeGroupBy* GroupBy(std::initializer_list<CTavNode*> columns) {
  return tavtest::GroupBy(Nodes(columns)).release();
}

// The parts are named in braces with designated initializers, which must follow the order of
// declaration. Moving a field therefore breaks the queries below that use it. A null pointer means
// that the clause is absent.
struct QueryParts {
  CTavNodeSelectList* select = nullptr;
  CTavNodeFromList* from = nullptr;
  CTavNode* where = nullptr;
  CTavNodeGroupBy* groupBy = nullptr;
  CTavNode* having = nullptr;
  int32_t distinct = 0;
  int32_t grouped = -1;  // -1: as the parser sets it for these parts
};
// Puts the clauses into a table expression and that into a query specification, returned raw. The
// result normally goes to Compile, Sub or Derived, each of which takes it over.
CTavNodeQuerySpec* Query(const QueryParts& p) {
  auto* expr = new CTavNodeTableExpr();
  expr->Set(p.from, p.where, p.groupBy, p.having);
  // GROUP BY or HAVING alone is enough to set the flag: a query with HAVING and no GROUP BY gets
  // 1, a plain SELECT gets 0. A value of 0 or 1 in the parts overrides this.
  expr->SetGrouped(p.grouped >= 0 ? p.grouped : (p.groupBy || p.having) ? 1 : 0);
  auto* query = new CTavNodeQuerySpec();
  query->Set(p.distinct, p.select, expr);
  return query;
}

// --- The fixture -----------------------------------------------------------------

class QueryTest : public ::testing::Test, public TavMemFixture {
 protected:
  // A destructor body runs before the members are destroyed, so the scope list is detached while
  // the parse tree, the plan and the column list still exist.
  ~QueryTest() override { Statement().Scopes()->DetachAll(); }

  // A stored table of INTEGER columns; kNull cells are NULL.
  TavMemTableData& Table(const char* name, std::initializer_list<const char*> columns,
                         const Rows& rows) {
    return tavtest::IntTable(Dbms(), name, columns, rows);
  }
  static void AddRow(TavMemTableData& t, const std::vector<int32_t>& row) {
    tavtest::AddIntRows(t, {row});
  }

  // Compiles `query` (taken over) with `cc`; the code raised, 0 for none.
  TavConditionCode Compile(CTavNodeQuerySpec* query, CTavCompileContext* cc = nullptr) {
    // The fixture owns the tree from here on, so it is freed whether or not compiling raises.
    // Taking it over also deletes the tree of the previous call, which lets one test compile many
    // queries in a row.
    mParse.reset(query);
    // Used when the caller passes no context. Tests that look at mUpdatable afterwards pass their
    // own.
    CTavCompileContext own;
    // Both results start as null so that the checks below can tell whether a failed compile handed
    // out a column list or a plan.
    CTavColDscList* columns = nullptr;
    CTavNode* compiled = nullptr;
    const TavConditionCode code = RaisedBy(
        [&] { compiled = mParse->CompileTable(&columns, &Context(), cc ? cc : &own); });
    // Stored before the code is looked at: after a failure both members become null, so a later
    // check cannot read the plan of an earlier query by mistake.
    mCompiled.reset(compiled);
    mColumns.reset(columns);
    // These checks run for every failing compile in the tests, including conditions raised inside
    // a subquery, when the scopes of the outer block may be open too. A leftover scope entry would
    // also affect the next query compiled by the same fixture.
    if (code) {
      EXPECT_EQ(compiled, nullptr);
      EXPECT_EQ(columns, nullptr);
      EXPECT_EQ(Statement().Scopes()->Count(), 0) << "the scope list is left as it was";
    }
    return code;
  }
  // Opens the compiled query, fetches every row into a buffer, closes.
  Rows Run(bool sorted = true) {
    // Needs a successful Compile first, since the row width comes from mColumns. It may be called
    // repeatedly on one plan, which is how tests check that a reopened plan starts afresh.
    Rows rows;
    const int32_t n = mColumns->Count();
    EXPECT_EQ(RaisedBy([&] { rows = tavtest::FetchIntRows(*mCompiled, &Context(), n); }), 0u);
    // Sorting makes the comparison independent of fetch order but keeps duplicates, so expected
    // rows are written in ascending order with repeats, such as {2, 200} twice.
    if (sorted) std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::vector<std::u16string> ColumnNames() const {
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < mColumns->Count(); ++i) names.push_back(Str(mColumns->At(i).Name().Name()));
    return names;
  }
  // Null when the root of the plan is another kind of node, as with the counting shortcut. The
  // updatability test expects a non-null result for DISTINCT too, so a CTavNodeProjectDistinct has
  // to pass this cast.
  CTavNodeProject* Project() const { return dynamic_cast<CTavNodeProject*>(mCompiled.get()); }

  void TwoTables() {
    // The data is chosen for joins on A: 1 occurs only in T, 4 only in U, and 2 twice in T with
    // different B. T.A = U.A therefore gives three rows, two for 2 and one for 3. Many expected
    // results below depend on these values.
    Table("T", {"A", "B"}, {{1, 10}, {2, 20}, {3, 30}, {2, 21}});
    Table("U", {"A", "C"}, {{2, 200}, {3, 300}, {4, 400}});
  }

  // Members are destroyed in reverse order, so the column list goes first, then the plan, and the
  // parse tree last.
  std::unique_ptr<CTavNodeQuerySpec> mParse;
  std::unique_ptr<CTavNode> mCompiled;
  std::unique_ptr<CTavColDscList> mColumns;
};

// --- Plans and result columns -------------------------------------------------------

TEST_F(QueryTest, StarExpandsEveryFromItemInOrderEachColumnQualified) {
  TwoTables();
  ASSERT_EQ(Compile(Query({.select = Select({}), .from = From({Named("T"), Named("U")})})), 0u);
  EXPECT_EQ(ColumnNames(), (std::vector<std::u16string>{u"A", u"B", u"A", u"C"}));
  // Each A reads its own table: the cross product has T.A and U.A apart.
  Rows rows = Run();
  // Four rows of T times three of U. As Run sorts, front and back are the smallest and largest
  // combinations, and their differing A values show that the two columns are not mixed up.
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows.front(), (std::vector<int32_t>{1, 10, 2, 200}));
  EXPECT_EQ(rows.back(), (std::vector<int32_t>{3, 30, 4, 400}));
}

TEST_F(QueryTest, QualifiedStarExpandsOnlyItsTableAndUnknownQualifierRaises37135) {
  TwoTables();
  ASSERT_EQ(Compile(Query({.select = Select({Star("U")}), .from = From({Named("T"), Named("U")}),
                           .where = Eq(Col("A", "T"), Col("A", "U"))})),
            0u);
  EXPECT_EQ(ColumnNames(), (std::vector<std::u16string>{u"A", u"C"}));
  // U's row for 2 appears once for each of the two T rows with A = 2; T's 1 and U's 4 find no
  // partner.
  EXPECT_EQ(Run(), (Rows{{2, 200}, {2, 200}, {3, 300}}));

  EXPECT_EQ(Compile(Query({.select = Select({Star("X")}), .from = From({Named("T")})})),
            kTavErrRefTable);
}

TEST_F(QueryTest, StarOverADerivedTableWithEqualColumnNamesReadsEachColumn) {
  TwoTables();
  // D has two columns named A: a name-based expansion would read the first twice.
  auto* inner = Query({.select = Select({Col("A", "T"), Col("A", "U")}),
                       .from = From({Named("T"), Named("U")}),
                       .where = Eq(Col("B", "T"), Int(20))});
  ASSERT_EQ(Compile(Query({.select = Select({}), .from = From({Derived(inner, "D")})})), 0u);
  EXPECT_EQ(ColumnNames(), (std::vector<std::u16string>{u"A", u"A"}));
  // T.B = 20 leaves the single row (2, 20), paired with all three rows of U. The second column
  // runs through 2, 3, 4; reading the first A twice would give {2, 2} three times.
  EXPECT_EQ(Run(), (Rows{{2, 2}, {2, 3}, {2, 4}}));
}

TEST_F(QueryTest, AsNameBecomesTheResultColumnName) {
  TwoTables();
  ASSERT_EQ(Compile(Query({.select = Select({Item(Col("A"), "X"), Item(Col("B"))}),
                           .from = From({Named("T")})})),
            0u);
  EXPECT_EQ(ColumnNames(), (std::vector<std::u16string>{u"X", u"B"}));
}

TEST_F(QueryTest, LoneCountStarTakesTheCountingShortcutUnlessGroupedOrRepeated) {
  TwoTables();
  // DISTINCT keeps the shortcut because an ungrouped COUNT(*) gives one row, which has no
  // duplicate to remove. GROUP BY can give several rows, and two counts need two columns. The
  // cases are compiled but not run, so only the choice of plan is tested.
  const struct {
    const char* name;
    bool distinct, groupBy, having, twice, shortcut;
  } cases[] = {
      {"CountStar", false, false, false, false, true},
      {"DistinctCountStar", true, false, false, false, true},
      {"WithGroupBy", false, true, false, false, false},
      {"WithHaving", false, false, true, false, false},
      {"CountStarTwice", false, false, false, true, false},
  };
  for (const auto& c : cases) {
    // The nodes are built anew in each round because Compile takes over the tree of the previous
    // one.
    QueryParts parts;
    parts.select = c.twice ? Select({new CTavNodeCountStar(), new CTavNodeCountStar()})
                           : Select({new CTavNodeCountStar()});
    parts.from = From({Named("T")});
    parts.distinct = c.distinct;
    if (c.groupBy) parts.groupBy = GroupBy({Col("A")});
    if (c.having) parts.having = Gt(Col("A"), Int(1));
    ASSERT_EQ(Compile(Query(parts)), 0u) << c.name;
    EXPECT_EQ(dynamic_cast<CTavNodeCountRows*>(mCompiled.get()) != nullptr, c.shortcut) << c.name;
  }
}

TEST_F(QueryTest, CountingShortcutCountsTheRowsThatPassWhere) {
  TwoTables();
  ASSERT_EQ(Compile(Query({.select = Select({new CTavNodeCountStar()}), .from = From({Named("T")}),
                           .where = Gt(Col("A"), Int(1))})),
            0u);
  ASSERT_NE(dynamic_cast<CTavNodeCountRows*>(mCompiled.get()), nullptr);
  // The A values are 1, 2, 3, 2, so three rows pass A > 1. A count carried over into the second
  // run would show 6.
  EXPECT_EQ(Run(), (Rows{{3}}));
  EXPECT_EQ(Run(), (Rows{{3}})) << "every open counts again";
}

TEST_F(QueryTest, UpdatabilityFollowsItemsSourcesAndGrouping) {
  TwoTables();
  // Each case holds a function instead of a tree, so a tree is made only when Compile is about to
  // take it, and an ASSERT that ends the loop leaves none without an owner. Only the first case,
  // distinct plain columns of one table, is expected to be updatable.
  const struct {
    const char* name;
    std::function<CTavNodeQuerySpec*()> query;
    int32_t updatable;
  } cases[] = {
      {"TwoColumns", [] { return Query({.select = Select({Col("A"), Col("B")}), .from = From({Named("T")})}); }, 1},
      {"SameColumnTwice", [] { return Query({.select = Select({Col("A"), Col("A")}), .from = From({Named("T")})}); }, 0},
      {"LiteralItem", [] { return Query({.select = Select({Col("A"), Int(1)}), .from = From({Named("T")})}); }, 0},
      {"TwoTables", [] { return Query({.select = Select({Col("B")}), .from = From({Named("T"), Named("U")})}); }, 0},
      {"GroupBy", [] { return Query({.select = Select({Col("A")}), .from = From({Named("T")}), .groupBy = GroupBy({Col("A")})}); }, 0},
      {"Distinct", [] { return Query({.select = Select({Col("A")}), .from = From({Named("T")}), .distinct = 1}); }, 0},
  };
  for (const auto& c : cases) {
    // A new context for each case, so that the flag from one query cannot show up in the next.
    CTavCompileContext cc;
    ASSERT_EQ(Compile(c.query(), &cc), 0u) << c.name;
    EXPECT_EQ(cc.mUpdatable, c.updatable) << c.name;
    ASSERT_NE(Project(), nullptr) << c.name;
    EXPECT_EQ(Project()->Updatable(), c.updatable) << c.name;
    EXPECT_EQ(Project()->Correlated(), 0) << c.name;
  }
}

TEST_F(QueryTest, QueryOverAReadOnlyTableIsNotUpdatable) {
  // The table is marked before compiling because the flag under test is set by the compile. The
  // query selects a plain column from one table, so the read-only mark is what makes it not
  // updatable.
  Table("T", {"A", "B"}, {{1, 10}}).SetReadOnly(true);
  CTavCompileContext cc;
  ASSERT_EQ(Compile(Query({.select = Select({Col("A")}), .from = From({Named("T")})}), &cc), 0u);
  EXPECT_EQ(cc.mUpdatable, 0);
  EXPECT_EQ(Project()->Updatable(), 0);
}

// --- Conditions at compile time --------------------------------------------------------

TEST_F(QueryTest, CompileConditions) {
  TwoTables();
  // Made here but compiled in the last check, once TavCreateParams has provided a descriptor for
  // parameter 1. The expected code then concerns the missing type and not a missing parameter.
  auto* param = new CTavNodeParam();
  param->SetNumber(1);
  // Code 0 marks the counterpart of the first case: the same table twice is accepted once the
  // second copy has its own correlation name. The last case gives one name, P, for the two columns
  // of T.
  const struct {
    const char* name;
    std::function<CTavNodeQuerySpec*()> query;
    TavConditionCode code;
  } cases[] = {
      {"SameCorrelationTwice", [] { return Query({.select = Select({}), .from = From({Named("T"), Named("T")})}); }, kTavErrAmbiguousTable},
      {"SecondCopyRenamed", [] { return Query({.select = Select({Col("A", "V")}), .from = From({Named("T"), Named("T", "V")})}); }, 0},
      {"TwoColumnScalarSubquery", [] {
         auto* sub = Query({.select = Select({Col("A"), Col("C")}), .from = From({Named("U")})});
         return Query({.select = Select({Col("A")}), .from = From({Named("T")}), .where = Eq(Col("A"), Sub(sub))});
       }, kTavErrDegree},
      {"NonGroupingColumn", [] { return Query({.select = Select({Col("B")}), .from = From({Named("T")}), .groupBy = GroupBy({Col("A")})}); }, kTavErrRefGroup},
      {"OuterColumnInSubquerySelectList", [] {
         // T.B can be found in the outer block, yet the select list of a subquery may not use it.
         // The same kind of reference in WHERE is accepted, as the correlated subquery tests show.
         auto* sub = Query({.select = Select({Col("B", "T")}), .from = From({Named("U")})});
         return Query({.select = Select({Col("A")}), .from = From({Named("T")}), .where = Eq(Col("A"), Sub(sub))});
       }, kTavErrRefLocal},
      {"GroupByOuterColumn", [] {
         // U.A is not a grouping column here either, but the expected code is the one for the
         // outer reference in GROUP BY.
         auto* sub = Query({.select = Select({Col("A", "U")}), .from = From({Named("U")}), .groupBy = GroupBy({Col("B", "T")})});
         return Query({.select = Select({Col("A")}), .from = From({Named("T")}), .where = Eq(Col("A"), Sub(sub))});
       }, kTavErrRefLocal},
      {"UnknownTable", [] { return Query({.select = Select({}), .from = From({Named("NOPE")})}); }, kTavErrRefTable},
      {"DerivedColumnCountMismatch", [] { return Query({.select = Select({}), .from = From({Named("T", "X", {"P"})})}); }, kTavErrDegree},
  };
  // EXPECT instead of ASSERT, so that one wrong code does not hide the cases after it.
  for (const auto& c : cases) EXPECT_EQ(Compile(c.query()), c.code) << c.name;

  // A bare dynamic parameter has no type to give its column.
  TavCreateParams(Diagnostics(), 1);
  EXPECT_EQ(Compile(Query({.select = Select({param}), .from = From({Named("T")})})),
            kTavErrParamWrongPlace);
}

// --- Grouping ----------------------------------------------------------------------

TEST_F(QueryTest, GroupByYieldsOneRowPerGroupAndHavingFiltersGroups) {
  TwoTables();
  ASSERT_EQ(Compile(Query({.select = Select({Col("A")}), .from = From({Named("T")}),
                           .groupBy = GroupBy({Col("A")})})),
            0u);
  EXPECT_EQ(Run(), (Rows{{1}, {2}, {3}}));

  // WHERE works on rows before grouping, so it may use B although B is no grouping column. It
  // drops (1, 10), which leaves the groups 2 and 3, and HAVING then keeps 3.
  ASSERT_EQ(Compile(Query({.select = Select({Col("A")}), .from = From({Named("T")}),
                           .where = Gt(Col("B"), Int(10)), .groupBy = GroupBy({Col("A")}),
                           .having = Gt(Col("A"), Int(2))})),
            0u);
  EXPECT_EQ(Run(), (Rows{{3}}));
}

TEST_F(QueryTest, GroupByOverAnEmptyTableYieldsNoRow) {
  Table("T", {"A", "B"}, {});
  ASSERT_EQ(Compile(Query({.select = Select({Col("A")}), .from = From({Named("T")}),
                           .groupBy = GroupBy({Col("A"), Col("B")})})),
            0u);
  // Without input rows there are no groups, hence no result row, unlike an ungrouped COUNT(*),
  // which gives one row even for an empty table.
  EXPECT_TRUE(Run().empty());
}

TEST_F(QueryTest, GroupingColumnsStandFirstInGroupByOrderEvenWhenRepeated) {
  TwoTables();
  // B is read by the select list before A would be: the grouping source
  // still carries B, A first, and a repeated A keeps its own position.
  ASSERT_EQ(Compile(Query({.select = Select({Col("A"), Col("B")}), .from = From({Named("T")}),
                           .groupBy = GroupBy({Col("B"), Col("A"), Col("A")})})),
            0u);
  // The casts rely on the shape of the plan: projection over filter over nested loop, with the
  // filter present although the query has no WHERE. static_cast checks nothing, so a change to how
  // plans are built has to be followed here.
  auto* join = static_cast<CTavNodeNestedLoop*>(
      static_cast<CTavNodeFilter*>(Project()->Source())->Source());
  ASSERT_GE(join->GroupSource(), 0);
  CTavColDscList* grouped = Statement().WorkingSources().ColumnsOf(join->GroupSource());
  ASSERT_NE(grouped, nullptr);
  // GROUP BY B, A, A keeps three positions: B at 0, A at 1 and the repeated A as the third, not
  // folded into the second.
  ASSERT_EQ(grouped->Count(), 3);
  EXPECT_EQ(Str(grouped->At(0).Name().Name()), u"B");
  EXPECT_EQ(Str(grouped->At(1).Name().Name()), u"A");
  // The (B, A) pairs of T are all different, so each row forms its own group. The output follows
  // the select list, A before B, not the order of GROUP BY.
  EXPECT_EQ(Run(), (Rows{{1, 10}, {2, 20}, {2, 21}, {3, 30}}));
}

TEST_F(QueryTest, DistinctRemovesDuplicateRows) {
  TwoTables();
  ASSERT_EQ(Compile(Query({.select = Select({Col("A")}), .from = From({Named("T")}), .distinct = 1})), 0u);
  ASSERT_NE(dynamic_cast<CTavNodeProjectDistinct*>(mCompiled.get()), nullptr);
  EXPECT_EQ(Run(), (Rows{{1}, {2}, {3}}));
}

// --- Subqueries -----------------------------------------------------------------------

TEST_F(QueryTest, UncorrelatedScalarSubqueryIsComputedOncePerRun) {
  TwoTables();
  // C = 300 picks U's row (3, 300), so the subquery yields 3 and the outer query returns the B of
  // T's row 3, which is 30.
  auto* sub = Query({.select = Select({Col("A")}), .from = From({Named("U")}),
                     .where = Eq(Col("C"), Int(300))});
  ASSERT_EQ(Compile(Query({.select = Select({Col("B")}), .from = From({Named("T")}),
                           .where = Eq(Col("A"), Sub(sub))})),
            0u);
  EXPECT_EQ(Project()->Correlated(), 0);
  // The log keeps growing, so its size is noted first and only the cursors opened by this run are
  // counted.
  const size_t before = Log().mCursors.size();
  EXPECT_EQ(Run(), (Rows{{30}}));
  int32_t uOpens = 0;
  for (size_t i = before; i < Log().mCursors.size(); ++i) uOpens += Log().mCursors[i].mTable == "U";
  EXPECT_EQ(uOpens, 1) << "one computation for all four rows of T";

  // A new run computes again and sees changed data.
  AddRow(*Dbms().FindTable("U"), {1, 300});
  // The plan is driven by hand because Run expects that nothing is raised. BeginRun comes before
  // Open so that what follows counts as a new run.
  Statement().BeginRun();
  CTavPtrArray buffer(1);
  mCompiled->Open(&Context());
  // The condition is expected from Fetch, not from Open, because the subquery is computed when a
  // row of T is first compared. Close still follows to end the run.
  EXPECT_EQ(RaisedBy([&] { mCompiled->Fetch(&Context(), &buffer); }), kTavErrCardinality)
      << "two rows with C = 300 now";
  mCompiled->Close(&Context());
}

TEST_F(QueryTest, CorrelatedScalarSubqueryIsComputedForEveryOuterRow) {
  TwoTables();
  auto* sub = Query({.select = Select({Col("C")}), .from = From({Named("U")}),
                     .where = Eq(Col("A", "U"), Col("A", "T"))});
  CTavCompileContext cc;
  ASSERT_EQ(Compile(Query({.select = Select({Col("A"), Item(Sub(sub), "S")}), .from = From({Named("T")})}), &cc), 0u);
  // The second item is a subquery and not a plain column, so the query is not updatable, just as
  // with the literal item above.
  EXPECT_EQ(cc.mUpdatable, 0);
  // U has no row with A = 1, so the subquery is empty there and gives NULL; the outer row itself
  // stays, because the subquery stands in the select list and not in WHERE.
  EXPECT_EQ(Run(), (Rows{{1, kNull}, {2, 200}, {2, 200}, {3, 300}}));
}

TEST_F(QueryTest, OuterReferenceOnlyInHavingMakesTheSubqueryCorrelated) {
  TwoTables();
  auto* sub = Query({.select = Select({Col("A", "U")}), .from = From({Named("U")}),
                     .groupBy = GroupBy({Col("A", "U")}), .having = Eq(Col("A", "U"), Col("A", "T"))});
  ASSERT_EQ(Compile(Query({.select = Select({Col("B")}), .from = From({Named("T")}),
                           .where = Eq(Col("A"), Sub(sub))})),
            0u);
  // HAVING keeps the group of U equal to T.A, so the subquery gives T.A itself, or NULL for 1,
  // which drops B = 10. A value kept from the first outer row would be that NULL, and no row would
  // come back.
  EXPECT_EQ(Run(), (Rows{{20}, {21}, {30}}));
}

TEST_F(QueryTest, OuterReferenceInsideADerivedTableMakesTheEnclosingSubqueryCorrelated) {
  TwoTables();
  // The only outer reference lies in the FROM clause of the subquery.
  auto* derived = Query({.select = Select({Item(Col("C", "U"), "X")}), .from = From({Named("U")}),
                         .where = Eq(Col("A", "U"), Col("A", "T"))});
  // This middle query does not mention T itself, so the correlation has to be passed up from the
  // derived table inside it. If it were lost, the NULL computed for A = 1 would be repeated for
  // all rows.
  auto* sub = Query({.select = Select({Col("X", "D")}), .from = From({Derived(derived, "D")})});
  CTavCompileContext cc;
  ASSERT_EQ(Compile(Query({.select = Select({Col("A"), Item(Sub(sub), "S")}), .from = From({Named("T")})}), &cc), 0u);
  EXPECT_EQ(Run(), (Rows{{1, kNull}, {2, 200}, {2, 200}, {3, 300}}));
}

TEST_F(QueryTest, FetchingAfterTheEndRaisesInvalidCursorState) {
  TwoTables();
  ASSERT_EQ(Compile(Query({.select = Select({Col("A")}), .from = From({Named("T")})})), 0u);
  CTavPtrArray buffer(1);
  // Opened by hand because one more Fetch has to happen after the end and before Close, which Run
  // leaves no room for.
  mCompiled->Open(&Context());
  int32_t rows = 0;
  while (mCompiled->Fetch(&Context(), &buffer)) ++rows;
  EXPECT_EQ(rows, 4);
  // The Fetch that returned false marked the end without raising; it is the next one that must
  // raise.
  EXPECT_EQ(RaisedBy([&] { mCompiled->Fetch(&Context(), &buffer); }), kTavErrJoinCursorState);
  mCompiled->Close(&Context());
}

TEST_F(QueryTest, MaterializeCollectsTheRowsIntoARowList) {
  TwoTables();
  ASSERT_EQ(Compile(Query({.select = Select({Col("A", "T"), Col("C")}), .from = From({Named("T"), Named("U")}),
                           .where = Eq(Col("A", "T"), Col("A", "U"))})),
            0u);
  // The plan is passed to Materialize without being opened here. The caller owns the returned
  // list, hence the unique_ptr. The join on A gives the three rows counted below.
  std::unique_ptr<CTavRowList> list(mCompiled->Materialize(&Context()));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->RowCount(), 3);
}

// --- Printing -----------------------------------------------------------------------

TEST_F(QueryTest, PrintsTheQueryBack) {
  // Printing needs only the parse tree: no table is created and nothing is compiled. The trees
  // never reach Compile, so the test owns them itself.
  std::unique_ptr<CTavNodeQuerySpec> q(Query({.select = Select({Col("A"), Col("B")}),
                                              .from = From({Named("T")}),
                                              .groupBy = GroupBy({Col("A"), Col("B")}),
                                              .distinct = 1}));
  EXPECT_EQ(tavtest::Printed(*q), u"SELECT DISTINCT A, B FROM T GROUP BY A, B");
  std::unique_ptr<CTavNodeQuerySpec> star(Query({.select = Select({}), .from = From({Named("T")})}));
  EXPECT_EQ(tavtest::Printed(*star), u"SELECT * FROM T");
  std::unique_ptr<CTavNodeQuerySpec> full(
      Query({.select = Select({Item(Col("A"), "X"), Star("U")}), .from = From({Named("T"), Named("U")}),
             .where = Eq(Col("A", "T"), Sub(Query({.select = Select({Col("A")}), .from = From({Named("U")})}))),
             .groupBy = GroupBy({Col("A", "T")}), .having = Gt(Col("A", "T"), Int(1))}));
  EXPECT_EQ(tavtest::Printed(*full),
            u"SELECT A AS X, U.* FROM T, U WHERE T.A=(SELECT A FROM U) GROUP BY T.A HAVING T.A>1");
  // Comparing the printed texts covers each clause of the full query, including the subquery in
  // WHERE, the AS name and the qualified star, so a clause that Clone dropped would show.
  std::unique_ptr<CTavNodeQuerySpec> copy(full->Clone());
  EXPECT_EQ(tavtest::Printed(*copy), tavtest::Printed(*full));
}

}  // namespace
