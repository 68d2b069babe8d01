// Tests of the set functions in compiled query blocks over the in-memory
// driver: printing, result columns, the placement conditions, evaluation
// over groups (column and expression paths, NULLs, DISTINCT, empty input),
// the NULL warning, and generated grouped queries checked against a private
// PostgreSQL server.
#include "tav/sql/eval/setfn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/arith.h"
#include "tav/sql/eval/project.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/eval/inttables.h"
#include "tests/eval/querytrees.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"
#include "tests/support/pgserver.h"

namespace {

// The initializer is what matters: it registers the PostgreSQL environment during static
// initialization, before the tests run, so the pointer itself is never read. GoogleTest takes
// ownership of the environment, so nothing here may delete it.
[[maybe_unused]] auto* const kPgEnvironment =
    ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

using tavtest::Col;
using tavtest::From;
using tavtest::Int;
using tavtest::Item;
using tavtest::Node;
using tavtest::Query;
using tavtest::QueryParts;
using tavtest::Select;
using tavtest::Table;
using tavtest::kNull;

// --- Makers of set-function parse nodes --------------------------------------------------

Node CountStar() { return std::make_unique<CTavNodeCountStar>(); }

// Builds a set-function node of class T over one argument. release() gives up this side's
// ownership of the argument in favour of the node, so the caller's tree is consumed and cannot be
// used again.
template <class T>
Node Fn(Node argument, bool distinct = false) {
  auto node = std::make_unique<T>();
  node->SetChild(argument.release());
  node->SetDistinct(distinct ? 1 : 0);
  return node;
}
Node Count(Node a, bool distinct = false) { return Fn<CTavNodeCount>(std::move(a), distinct); }
Node Max(Node a, bool distinct = false) { return Fn<CTavNodeMax>(std::move(a), distinct); }
Node Min(Node a, bool distinct = false) { return Fn<CTavNodeMin>(std::move(a), distinct); }
Node Avg(Node a, bool distinct = false) { return Fn<CTavNodeAvg>(std::move(a), distinct); }
Node Sum(Node a, bool distinct = false) { return Fn<CTavNodeSum>(std::move(a), distinct); }

// The tests use Add(column, Int(0)) or Mul(column, Int(1)) to keep a column's values while moving
// the set function from the column path to the expression path.
Node Add(Node l, Node r) { return tavtest::Binary<CTavNodeAdd>(std::move(l), std::move(r)); }
Node Mul(Node l, Node r) { return tavtest::Binary<CTavNodeMul>(std::move(l), std::move(r)); }

// Wraps each expression in a select-list item. The vector comes in by value because its trees are
// moved out one by one.
std::vector<Node> Items(std::vector<Node> exprs) {
  std::vector<Node> items;
  for (Node& e : exprs) items.push_back(Item(std::move(e)));
  return items;
}

// A query block. With `grouped` it is marked grouped as the parser marks
// it: GROUP BY, HAVING, or a select list that is not the lone COUNT(*).
// Without, it stays ungrouped (a subquery whose set functions all belong
// to the enclosing query).
Query Block(std::vector<Node> select, const char* table, Node where = nullptr,
            std::vector<Node> groupBy = {}, Node having = nullptr, bool grouped = true,
            bool distinct = false) {
  // The lone COUNT(*) has to be recognised here, while select, groupBy and having still hold their
  // trees; they are moved away below. Block(List(CountStar()), "T") comes out ungrouped, but the
  // same list with a GROUP BY or a HAVING stays grouped.
  if (select.size() == 1 && select[0]->Kind() == kTavKindCountStar && groupBy.empty() && !having)
    grouped = false;
  QueryParts parts;
  parts.distinct = distinct;
  parts.select = Select(Items(std::move(select)));
  std::vector<Node> from;
  from.push_back(Table(table));
  parts.from = From(std::move(from));
  parts.where = std::move(where);
  // Without grouping columns the part stays unset, so the query has no GROUP BY clause at all
  // rather than an empty one.
  if (!groupBy.empty()) parts.groupBy = tavtest::GroupBy(std::move(groupBy));
  parts.having = std::move(having);
  Query query = tavtest::MakeQuery(std::move(parts));
  // The grouped mark sits on the table expression, which can be reached only once MakeQuery has
  // assembled the block.
  if (grouped) query->TableExpr()->SetGrouped(1);
  return query;
}

// A list of the given trees, in order.
template <class... Nodes>
std::vector<Node> List(Nodes... nodes) {
  // Trees are move-only, so they cannot pass through an initializer list. The fold over the comma
  // operator pushes them from left to right, which keeps the order of the arguments.
  std::vector<Node> v;
  (v.push_back(std::move(nodes)), ...);
  return v;
}

// The rows of a run as texts, numbers through GetDouble ("1.5", "NULL").
std::string FieldText(const CTavValue* v) {
  // A missing value pointer reads the same as a NULL value.
  if (!v || v->IsNull()) return "NULL";
  double d = 0;
  // A value that gives no double becomes "?", which no expected row contains, so the comparison
  // fails visibly.
  if (v->GetDouble(&d) != 1) return "?";
  char buffer[64];
  // to_chars without a precision writes the shortest text that reads back as the same double: 2.0
  // becomes "2" and 5/3 becomes "1.6666666666666667". It writes no terminating zero, so the string
  // is built up to the returned end.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
  return std::string(buffer, end);
}

// Fixture of the tests with hand-made tables. It joins GoogleTest to the in-memory driver and adds
// the running of a query to row texts and the counting of NULL warnings.
class SetFnTest : public ::testing::Test, public TavMemFixture {
 protected:
  // The body of this destructor runs before the base fixture is destroyed, so the statement still
  // exists when its scopes are detached, even if a test stopped early.
  ~SetFnTest() override { Statement().Scopes()->DetachAll(); }

  // T(G, A, B): groups 1 (three rows, one NULL B), 2 (two rows), 3 (one
  // row, B NULL).
  void Groups() {
    // B has four values that are not NULL, 10, 30, 7 and 7, which sum to 54; A has six, which sum
    // to 24. Many expected rows below rest on these totals, so changing a row here changes them
    // too.
    tavtest::IntTable(Dbms(), "T", {"G", "A", "B"},
                      {{1, 1, 10}, {1, 2, kNull}, {1, 2, 30}, {2, 5, 7}, {2, 5, 7}, {3, 9, kNull}});
    // The U values lie above every number in T, so a comparison with them turns on the factor the
    // query applies. E has columns but no rows, for the empty-input cases.
    tavtest::IntTable(Dbms(), "U", {"C"}, {{300}, {400}});
    tavtest::IntTable(Dbms(), "E", {"A", "B"}, {});
  }

  // Compiles and runs; rows as "f|f" texts in fetch order, or the code.
  struct Outcome {
    // Zero means that both compile and run succeeded. After a failed compile the rows are empty;
    // after a condition raised during the run they hold what was fetched before it.
    TavConditionCode code = 0;
    std::vector<std::string> rows;
  };
  // Compiles the tree, runs it once and turns the rows into text while the compiled query is still
  // alive. Sorting makes the result independent of the order in which groups come out. It compares
  // texts, not numbers, so "10" would stand before "2" and expected lists must follow that order.
  Outcome Run(CTavNodeQuerySpec& query, bool sorted = true) {
    Outcome outcome;
    tavtest::CompiledQuery compiled(query, *this);
    outcome.code = compiled.Code();
    // A failed compile leaves no node to run, so the code is returned before Node() is
    // dereferenced.
    if (outcome.code) return outcome;
    const int32_t n = compiled.ColumnCount();
    CTavNode& node = *compiled.Node();
    outcome.code = RaisedBy([&] {
      node.Open(&Context());
      // One buffer of n slots serves all rows, so each row is turned into text before the next
      // Fetch.
      CTavPtrArray buffer(n);
      while (node.Fetch(&Context(), &buffer)) {
        std::string row;
        for (int32_t i = 0; i < n; ++i) {
          if (i) row += "|";
          row += FieldText(static_cast<CTavValue*>(buffer.Get(i)));
        }
        outcome.rows.push_back(row);
      }
      node.Close(&Context());
    });
    if (sorted) std::sort(outcome.rows.begin(), outcome.rows.end());
    return outcome;
  }

  // How many times 01003 was posted.
  int32_t NullWarnings() {
    // Counts over everything the diagnostics area holds, so a test that checks several queries
    // must clear the area before each of them.
    int32_t n = 0;
    for (int32_t i = 0; i < Diagnostics().Count(); ++i)
      n += Diagnostics().Code(i) == kTavWarnNullEliminated;
    return n;
  }
};

using Rows = std::vector<std::string>;

// --- Printing and cloning ----------------------------------------------------------------

TEST(SetFnPrint, EachFunctionPrintsItsCallAndClonesPrintAlike) {
  // The cases hold makers instead of trees: a tree is a move-only owner, and each is built only
  // when its case runs.
  const struct {
    const char* name;
    std::function<Node()> make;
    const char16_t* text;
  } cases[] = {
      {"CountStar", [] { return CountStar(); }, u"COUNT (*)"},
      {"Count", [] { return Count(Col("A")); }, u"COUNT (A)"},
      {"CountDistinct", [] { return Count(Col("A"), true); }, u"COUNT (DISTINCT A)"},
      {"MaxQualified", [] { return Max(Col("B", "T")); }, u"MAX (T.B)"},
      {"Min", [] { return Min(Col("A")); }, u"MIN (A)"},
      {"AvgDistinct", [] { return Avg(Col("A"), true); }, u"AVG (DISTINCT A)"},
      {"SumOfExpression", [] { return Sum(Add(Col("A"), Int(1))); }, u"SUM (A+1)"},
  };
  for (const auto& c : cases) {
    Node node = c.make();
    EXPECT_EQ(tavtest::Printed(*node), c.text) << c.name;
    std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(node->Clone()));
    EXPECT_EQ(tavtest::Printed(*copy), c.text) << c.name;
    EXPECT_EQ(copy->Kind(), node->Kind()) << c.name;
    // The original was never compiled, so its copy must not be tied to a row source either; -1
    // stands for none.
    EXPECT_EQ(static_cast<CTavNodeSetFunc*>(copy.get())->RowSource(), -1) << c.name;
  }
}

// COUNT(*) and COUNT(A) have different kinds. Block depends on that difference when it decides
// whether a lone function leaves the block ungrouped.
TEST(SetFnPrint, KindsAreTheSetFunctionKinds) {
  EXPECT_EQ(CountStar()->Kind(), kTavKindCountStar);
  EXPECT_EQ(Count(Col("A"))->Kind(), kTavKindCount);
  EXPECT_EQ(Max(Col("A"))->Kind(), kTavKindMax);
  EXPECT_EQ(Min(Col("A"))->Kind(), kTavKindMin);
  EXPECT_EQ(Avg(Col("A"))->Kind(), kTavKindAvg);
  EXPECT_EQ(Sum(Col("A"))->Kind(), kTavKindSum);
}

// --- Result columns ------------------------------------------------------------------------

TEST_F(SetFnTest, ResultColumnsAreNamedByThePrintedCallAndTyped) {
  Groups();
  // COUNT(1) is in the list to show its rewriting to COUNT(*), which appears both in the column
  // name and in the compiled value list.
  Query query = Block(List(Min(Col("A")), Count(Int(1)), Sum(Col("B")), Count(Col("B"), true)), "T");
  tavtest::CompiledQuery compiled(*query, *this);
  ASSERT_EQ(compiled.Code(), 0u);
  CTavColDscList& columns = *compiled.Columns();
  ASSERT_EQ(columns.Count(), 4);
  EXPECT_EQ(tavtest::Str(columns.At(0).Name().Name()), u"MIN (A)");
  // The printed call holds a blank and parentheses, so it could not stand as a regular identifier
  // and is marked delimited.
  EXPECT_EQ(columns.At(0).Name().IsDelimited(), 1u);
  EXPECT_EQ(tavtest::Str(columns.At(1).Name().Name()), u"COUNT (*)");
  EXPECT_EQ(tavtest::Str(columns.At(3).Name().Name()), u"COUNT (DISTINCT B)");
  // COUNT is NUMERIC(10); the others keep the argument's type.
  EXPECT_EQ(columns.At(1).Type()->TypeCode(), kTavTypeNumeric);
  EXPECT_EQ(columns.At(1).Type()->Precision(), 10);
  EXPECT_EQ(columns.At(1).Type()->Scale(), 0);
  EXPECT_EQ(columns.At(0).Type()->TypeCode(), kTavTypeInteger);
  EXPECT_EQ(columns.At(2).Type()->TypeCode(), kTavTypeInteger);
  // An empty group makes even a NOT NULL column's minimum NULL.
  EXPECT_EQ(columns.At(0).Nullable(), 1);

  // COUNT of a literal became COUNT(*).
  auto* project = dynamic_cast<CTavNodeProject*>(compiled.Node());
  // The compiled value list, unlike the parse tree, is where the rewritten function can be seen.
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->ValueList()->Item(1)->Kind(), kTavKindCountStar);
  EXPECT_EQ(project->ValueList()->Item(0)->Kind(), kTavKindMin);
  EXPECT_EQ(query->SelectList()->Count(), 4) << "the parse tree is unchanged";
}

TEST_F(SetFnTest, SumOverAnExactColumnKeepsItsScaleAndEveryDigit) {
  // Ten times 0.10 and one 1234567.89: a DOUBLE PRECISION total drifts in
  // its last digit, the exact one does not.
  TavMemTableData& table = Dbms().CreateTable("N", "", "");
  table.AddColumn("X", CTavNumeric(5, 2));
  table.AddColumn("Y", CTavDecimal(9, 2));
  CTavNumeric tenth(5, 2);
  // The binary 0.1 is rounded to the column's scale on storing, so the table holds exactly 0.10.
  tenth.SetDouble(0.1);
  CTavDecimal big(9, 2);
  big.SetDouble(1234567.89);
  CTavDecimal tenthY(9, 2);
  tenthY.SetDouble(0.1);
  // X is 0.10 in all ten rows. Y is 1234567.89 in the first row and 0.10 in the other nine, so its
  // exact total is 1234567.89 + 0.90 = 1234568.79.
  for (int i = 0; i < 10; ++i) table.AddRow({&tenth, i == 0 ? static_cast<const CTavValue*>(&big) : &tenthY});
  // A row of NULLs must leave every sum as it is.
  table.AddRow({nullptr, nullptr});
  // The third sum sees the single distinct value 0.10. The fourth adds the same ten values as the
  // first, but as an expression, which makes its total a DOUBLE PRECISION one.
  Query query = Block(List(Sum(Col("X")), Sum(Col("Y")), Sum(Col("X"), true), Sum(Add(Col("X"), Int(0)))), "N");
  {
    // The enclosing block ends this compile before Run compiles the same tree again.
    tavtest::CompiledQuery compiled(*query, *this);
    ASSERT_EQ(compiled.Code(), 0u);
    CTavColDscList& columns = *compiled.Columns();
    for (int32_t i : {0, 1, 2}) {
      EXPECT_EQ(columns.At(i).Type()->TypeCode(), kTavTypeNumeric) << i;
      // A total can outgrow the precision of its column, so the sum gets the largest precision and
      // keeps only the scale, 2.
      EXPECT_EQ(columns.At(i).Type()->Precision(), int32_t(kTavDecMaxPrecision)) << i;
      EXPECT_EQ(columns.At(i).Type()->Scale(), 2) << i;
    }
    EXPECT_EQ(columns.At(3).Type()->TypeCode(), kTavTypeDouble) << "an expression of DOUBLE PRECISION";
  }
  // The expected text is computed by the same ten double additions the engine makes; they end at
  // 0.9999999999999999 and not at 1.
  double drift = 0.0;
  for (int i = 0; i < 10; ++i) drift += 0.1;
  char text[64];
  const std::string drifted(text, std::to_chars(text, text + sizeof text, drift).ptr);
  EXPECT_EQ(Run(*query).rows, (Rows{"1|1234568.79|0.1|" + drifted}));
}

TEST_F(SetFnTest, SumBeyondThirtyTwoDigitsRaisesNumericValueOutOfRange) {
  TavMemTableData& table = Dbms().CreateTable("W", "", "");
  table.AddColumn("X", CTavNumeric(32, 0));
  CTavNumeric nines(32, 0);
  // 9e31 is a 9 followed by 31 zeros, 32 digits in all, and just fits. Two of them make 1.8e32,
  // which needs 33 digits.
  nines.SetDouble(9e31);
  table.AddRow({&nines});
  Query one = Block(List(Sum(Col("X"))), "W");
  EXPECT_EQ(Run(*one).code, 0u) << "one value of 32 digits is a sum";
  // The second row is added only after the first query has run, so the one table serves both the
  // fitting and the overflowing sum.
  table.AddRow({&nines});
  Query two = Block(List(Sum(Col("X"))), "W");
  EXPECT_EQ(Run(*two).code, kTavDecOutOfRange);
}

// --- Conditions at compile time ----------------------------------------------------------

TEST_F(SetFnTest, PlacementAndTypeConditions) {
  Groups();
  // V gets no rows: the conditions in this test are found by the compile alone.
  TavMemTableData& typed = Dbms().CreateTable("V", "", "");
  typed.AddColumn("S", CTavChar(4)).AddColumn("BITS", CTavBit(8)).AddColumn("N", CTavInteger());
  // The statement has a parameter for the MaxOverAParameter case, whose expected code is about
  // where the parameter stands.
  TavCreateParams(Diagnostics(), 1);
  TavGetParam(Diagnostics(), 0)->SetName(tavtest::Ident("P"));

  // HAVING 0 < (SELECT COUNT(*) FROM U WHERE U.C > f): f stands in the WHERE
  // clause of a subquery inside HAVING.
  auto underHaving = [](Node f) {
    // The cases vary only f. MAX(T.B) names a column of the outer block and is accepted as a
    // function over the outer group. MAX(U.C) names a column of the subquery itself and is
    // refused. SUM(1) and COUNT(*) name no outer column at all, so they count as set functions
    // misplaced in a WHERE clause.
    Query sub = Block(List(CountStar()), "U", tavtest::Gt(Col("C", "U"), std::move(f)), {}, nullptr,
                      false);
    return Block(List(Col("G")), "T", nullptr, List(Col("G")),
                 tavtest::Lt(Int(0), tavtest::Subquery(std::move(sub))));
  };
  // A block may hold one DISTINCT, and SELECT DISTINCT counts towards it: COUNT(DISTINCT A) fails
  // both under SELECT DISTINCT and beside SUM(DISTINCT B). The argument of a DISTINCT function
  // must also be a bare column, so COUNT(DISTINCT A+1) has its own code.
  const struct {
    const char* name;
    std::function<Query()> query;
    TavConditionCode code;
  } cases[] = {
      {"DistinctSetFunctionUnderSelectDistinct",
       [] { return Block(List(Count(Col("A"), true)), "T", nullptr, {}, nullptr, true, true); },
       kTavErrDuplicateDistinct},
      {"TwoDistinctSetFunctions",
       [] { return Block(List(Count(Col("A"), true), Sum(Col("B"), true)), "T"); },
       kTavErrDuplicateDistinct},
      {"DistinctOverAnExpression", [] { return Block(List(Count(Add(Col("A"), Int(1)), true)), "T"); },
       kTavErrDistinctArgument},
      {"SetFunctionInWhere",
       [] { return Block(List(Col("A")), "T", tavtest::Gt(Max(Col("A")), Int(1)), {}, nullptr, false); },
       kTavErrMisleadingSetFunction},
      {"CountStarInWhere",
       [] { return Block(List(Col("A")), "T", tavtest::Gt(CountStar(), Int(1)), {}, nullptr, false); },
       kTavErrMisleadingSetFunction},
      {"UnderHavingOuterColumn", [&] { return underHaving(Max(Col("B", "T"))); }, 0},
      {"UnderHavingLocalColumn", [&] { return underHaving(Max(Col("C", "U"))); }, kTavErrRefOuter},
      {"UnderHavingConstantArgument", [&] { return underHaving(Sum(Int(1))); }, kTavErrMisleadingSetFunction},
      {"UnderHavingCountStar", [&] { return underHaving(CountStar()); }, kTavErrMisleadingSetFunction},
      {"OuterReferenceInsideAnExpression",
       [] {
         // An outer column has to be the whole argument. MAX(T.B+1) is refused here, while a bare
         // outer column in the same place is accepted, as a later test shows.
         Query sub = Block(List(Max(Add(Col("B", "T"), Int(1)))), "U", nullptr, {}, nullptr, false);
         return Block(List(Col("G"), tavtest::Subquery(std::move(sub))), "T", nullptr, List(Col("G")));
       },
       kTavErrSingleOuterReference},
      {"SumOverCharacter", [] { return Block(List(Sum(Col("S"))), "V"); }, kTavErrDataTypesMismatch},
      {"AvgOverCharacter", [] { return Block(List(Avg(Col("S"))), "V"); }, kTavErrDataTypesMismatch},
      {"MaxOverCharacter", [] { return Block(List(Max(Col("S"))), "V"); }, 0},
      {"MaxOverBits", [] { return Block(List(Max(Col("BITS"))), "V"); }, 0},
      {"SumOverBits", [] { return Block(List(Sum(Col("BITS"))), "V"); }, kTavErrFeatureNotSupported},
      {"MaxOverAParameter", [] { return Block(List(Max(tavtest::Param(1))), "V"); }, kTavErrParamWrongPlace},
  };
  for (const auto& c : cases) {
    Query query = c.query();
    tavtest::CompiledQuery compiled(*query, *this);
    EXPECT_EQ(compiled.Code(), c.code) << c.name;
    // A failed compile must hand out neither a node nor columns.
    if (c.code) {
      EXPECT_EQ(compiled.Node(), nullptr) << c.name;
      EXPECT_EQ(compiled.Columns(), nullptr) << c.name;
    }
    // All cases share one statement, so a compile has to leave no scope behind, whether it
    // succeeded or failed.
    EXPECT_EQ(Statement().Scopes()->Count(), 0) << c.name;
  }
}

// MAX carries the comparison that picks the larger value as an operator chosen by the argument's
// type at compile time. Only the compiled node is looked at, so the table needs no rows.
TEST_F(SetFnTest, MaxOverBitsUsesTheBitComparison) {
  TavMemTableData& typed = Dbms().CreateTable("V", "", "");
  typed.AddColumn("BITS", CTavBit(8));
  Query bits = Block(List(Max(Col("BITS"))), "V");
  tavtest::CompiledQuery compiled(*bits, *this);
  ASSERT_EQ(compiled.Code(), 0u);
  auto* project = dynamic_cast<CTavNodeProject*>(compiled.Node());
  ASSERT_NE(project, nullptr);
  EXPECT_NE(dynamic_cast<CTavOpGtBit*>(project->ValueList()->Item(0)->Operator()), nullptr);
}

// --- Evaluation --------------------------------------------------------------------------

TEST_F(SetFnTest, RowsOfGroupedAndUngroupedBlocks) {
  Groups();
  // Some of the results, traced: AVG(A) is 24/6 = 4, while AVG(B+0) divides by the four values
  // that are not NULL, 54/4 = 13.5. AVG(DISTINCT B) is (10+30+7)/3. In group 1, SUM(A+B) is 11+32
  // = 43, because the row with a NULL B makes a NULL sum and is skipped, and SUM(2) is 2 for each
  // of three rows, 6. HAVING SUM(B) >= 14 keeps totals 40 and 14 and drops group 3, whose NULL
  // total makes the comparison not true.
  const struct {
    const char* name;
    std::function<Query()> query;
    // The rows stand in text order, as Run sorts them; an empty list means that the query gives no
    // row.
    Rows rows;
  } cases[] = {
      {"EveryFunctionOverTheWholeTable",
       [] { return Block(List(CountStar(), Count(Col("B")), Max(Col("B"))), "T"); }, {"6|4|30"}},
      {"MinSumAvgOverTheWholeTable", [] { return Block(List(Min(Col("B")), Sum(Col("B")), Avg(Col("A"))), "T"); },
       {"7|54|4"}},
      {"PerGroup",
       [] { return Block(List(Col("G"), CountStar(), Count(Col("B")), Min(Col("B")), Sum(Col("B"))), "T", nullptr, List(Col("G"))); },
       {"1|3|2|10|40", "2|2|2|7|14", "3|1|0|NULL|NULL"}},
      {"AvgPerGroup", [] { return Block(List(Col("G"), Avg(Col("B")), Avg(Col("A"))), "T", nullptr, List(Col("G"))); },
       {"1|20|1.6666666666666667", "2|7|5", "3|NULL|9"}},
      {"DistinctPerGroup",
       [] { return Block(List(Col("G"), Count(Col("A"), true)), "T", nullptr, List(Col("G"))); },
       {"1|2", "2|1", "3|1"}},
      {"SumDistinct", [] { return Block(List(Col("G"), Sum(Col("A"), true)), "T", nullptr, List(Col("G"))); },
       {"1|3", "2|5", "3|9"}},
      {"AvgDistinct", [] { return Block(List(Avg(Col("B"), true)), "T"); }, {"15.666666666666666"}},
      {"ExpressionPathPerGroup",
       [] { return Block(List(Col("G"), Max(Add(Col("B"), Int(0))), Min(Mul(Col("B"), Int(2))), Sum(Add(Col("A"), Col("B"))), Count(Add(Col("B"), Int(1)))), "T", nullptr, List(Col("G"))); },
       {"1|30|20|43|2", "2|7|14|24|2", "3|NULL|NULL|NULL|0"}},
      {"AvgOfExpression", [] { return Block(List(Avg(Add(Col("B"), Int(0)))), "T"); }, {"13.5"}},
      {"SumOfAConstant", [] { return Block(List(Col("G"), Sum(Int(2))), "T", nullptr, List(Col("G"))); },
       {"1|6", "2|4", "3|2"}},
      {"CountOfALiteralCountsRowsUngrouped", [] { return Block(List(Count(Int(1))), "T", nullptr, {}, nullptr, false); }, {"6"}},
      {"CountOfALiteralBesideAnotherFunction", [] { return Block(List(Count(Int(1)), Max(Col("A"))), "T"); }, {"6|9"}},
      {"CountOfALiteralPerGroup", [] { return Block(List(Col("G"), Count(Int(7))), "T", nullptr, List(Col("G"))); },
       {"1|3", "2|2", "3|1"}},
      {"CountOfNullIsZero", [] { return Block(List(Count(tavtest::Literal(new CTavInteger()))), "T"); }, {"0"}},
      {"WhereFiltersBeforeGrouping",
       [] { return Block(List(Col("G"), CountStar()), "T", tavtest::Gt(Col("A"), Int(1)), List(Col("G"))); },
       {"1|2", "2|2", "3|1"}},
      {"HavingCountSkipsGroupsOfOneRow",
       [] { return Block(List(Col("G"), Max(Col("A"))), "T", nullptr, List(Col("G")), tavtest::Gt(CountStar(), Int(1))); },
       {"1|2", "2|5"}},
      {"HavingOverTheWholeTable",
       [] { return Block(List(CountStar()), "T", nullptr, {}, tavtest::Gt(CountStar(), Int(5))); }, {"6"}},
      {"HavingThatFailsGivesNoRow",
       [] { return Block(List(CountStar()), "T", nullptr, {}, tavtest::Gt(CountStar(), Int(6))); }, {}},
      {"HavingOnASum",
       [] { return Block(List(Col("G")), "T", nullptr, List(Col("G")), tavtest::Ge(Sum(Col("B")), Int(14))); },
       {"1", "2"}},
      {"ArithmeticOverCounts", [] { return Block(List(Add(CountStar(), Int(1)), Mul(Max(Col("A")), Int(2))), "T"); },
       {"7|18"}},
  };
  for (const auto& c : cases) {
    Query query = c.query();
    Outcome outcome = Run(*query);
    EXPECT_EQ(outcome.code, 0u) << c.name;
    EXPECT_EQ(outcome.rows, c.rows) << c.name;
  }
}

TEST_F(SetFnTest, EmptyInput) {
  Groups();
  // Without GROUP BY an empty input still forms one group, so one row comes out, with zero for the
  // counts and NULL for the other functions. With GROUP BY there is no group and so no row. The
  // WHERE case gets there from a filled table: no A in T exceeds 9, so A > 100 keeps nothing.
  const struct {
    const char* name;
    std::function<Query()> query;
    Rows rows;
  } cases[] = {
      {"MaxIsOneNullRow", [] { return Block(List(Max(Col("A"))), "E"); }, {"NULL"}},
      {"LoneCountStarIsOneZeroRow", [] { return Block(List(CountStar()), "E", nullptr, {}, nullptr, false); }, {"0"}},
      {"EveryFunction",
       [] { return Block(List(CountStar(), Count(Col("A")), Min(Col("A")), Max(Col("B")), Sum(Col("A")), Avg(Col("B"))), "E"); },
       {"0|0|NULL|NULL|NULL|NULL"}},
      {"ExpressionPath",
       [] { return Block(List(Count(Add(Col("A"), Int(1))), Max(Add(Col("A"), Int(1))), Sum(Add(Col("B"), Int(1)))), "E"); },
       {"0|NULL|NULL"}},
      {"GroupByGivesNoRow", [] { return Block(List(Col("A"), Max(Col("B"))), "E", nullptr, List(Col("A"))); }, {}},
      {"CountStarWithWhereThatKeepsNothing",
       [] { return Block(List(CountStar(), Max(Col("A"))), "T", tavtest::Gt(Col("A"), Int(100))); }, {"0|NULL"}},
  };
  for (const auto& c : cases) {
    Query query = c.query();
    Outcome outcome = Run(*query);
    EXPECT_EQ(outcome.code, 0u) << c.name;
    EXPECT_EQ(outcome.rows, c.rows) << c.name;
  }
}

TEST_F(SetFnTest, CountStarOverTenRowsWithHaving) {
  tavtest::IntRows rows;
  for (int32_t i = 0; i < 10; ++i) rows.push_back({i});
  tavtest::IntTable(Dbms(), "T", {"A"}, rows);
  // HAVING keeps this lone COUNT(*) a grouped block, so it takes the path through grouping and not
  // that of a plain count.
  Query query = Block(List(CountStar()), "T", nullptr, {}, tavtest::Gt(CountStar(), Int(5)));
  EXPECT_EQ(Run(*query).rows, (Rows{"10"}));
  // A second tree is compiled once and then run twice, which tests that opening the same node
  // again starts afresh.
  Query twice = Block(List(CountStar()), "T", nullptr, {}, tavtest::Gt(CountStar(), Int(5)));
  tavtest::CompiledQuery compiled(*twice, *this);
  ASSERT_EQ(compiled.Code(), 0u);
  EXPECT_EQ(compiled.Run().rows, (std::vector<std::string>{"10"}));
  // A count carried over from the first run would give 20 here.
  EXPECT_EQ(compiled.Run().rows, (std::vector<std::string>{"10"})) << "a second run counts again";
}

// The lone COUNT of a literal is marked grouped by the parser (it is not
// COUNT(*) as written); it must still count the rows, not the one group:
// the counting shortcut is taken only over an ungrouped filter.
TEST_F(SetFnTest, LoneCountOfALiteralInAGroupedBlockCountsRows) {
  Groups();
  // Block leaves this one marked grouped, because its kind is COUNT and not COUNT(*). Counting the
  // single group would give 1 and not 6.
  Query query = Block(List(Count(Int(1))), "T");
  EXPECT_EQ(Run(*query).rows, (Rows{"6"}));
}

TEST_F(SetFnTest, NullWarningIsPostedOncePerEvaluationAndNeverRaised) {
  Groups();
  // The number is one warning for each function and each group that skipped a NULL, not one for
  // each NULL. T holds two NULL B values, yet SUM(B) over the whole table posts one; MIN(B) and
  // MAX(B) together post two.
  const struct {
    const char* name;
    std::function<Query()> query;
    int32_t warnings;
  } cases[] = {
      {"NoNullNoWarning", [] { return Block(List(Max(Col("A")), Sum(Col("A"))), "T"); }, 0},
      {"ColumnSum", [] { return Block(List(Sum(Col("B"))), "T"); }, 1},
      {"ColumnCount", [] { return Block(List(Count(Col("B"))), "T"); }, 1},
      {"TwoFunctionsTwoWarnings", [] { return Block(List(Min(Col("B")), Max(Col("B"))), "T"); }, 2},
      {"ExpressionAvg", [] { return Block(List(Avg(Add(Col("B"), Int(0)))), "T"); }, 1},
      {"CountStarNeverWarns", [] { return Block(List(CountStar(), Count(Col("A"))), "T"); }, 0},
      // Groups 1 and 3 hold a NULL B, group 2 none.
      {"PerGroup", [] { return Block(List(Col("G"), Max(Col("B"))), "T", nullptr, List(Col("G"))); }, 2},
  };
  for (const auto& c : cases) {
    // Warnings of the case before would otherwise be counted again.
    Diagnostics().Clear();
    Query query = c.query();
    Outcome outcome = Run(*query);
    EXPECT_EQ(outcome.code, 0u) << c.name;
    // The warning must not stop the query: the code stays 0 and the rows still come out.
    EXPECT_FALSE(outcome.rows.empty()) << c.name;
    EXPECT_EQ(NullWarnings(), c.warnings) << c.name;
  }
}

TEST_F(SetFnTest, NullInTheFirstRowOfAGroupIsSkippedAndWarned) {
  // Every group starts with a NULL, on both paths.
  tavtest::IntTable(Dbms(), "T", {"G", "B"}, {{1, kNull}, {1, 4}, {1, 2}, {2, kNull}, {2, kNull}});
  // Group 1 leaves 4 and 2 after its leading NULL, which gives MIN 2, MAX 4, SUM 6, AVG 3 and
  // COUNT 2. Group 2 holds only NULLs, so its count is 0 and the other results are NULL.
  const struct {
    const char* name;
    std::function<Node()> f;
    Rows rows;
  } cases[] = {
      {"ColumnMin", [] { return Min(Col("B")); }, {"1|2", "2|NULL"}},
      {"ColumnMax", [] { return Max(Col("B")); }, {"1|4", "2|NULL"}},
      {"ExpressionMin", [] { return Min(Add(Col("B"), Int(0))); }, {"1|2", "2|NULL"}},
      {"ExpressionMax", [] { return Max(Add(Col("B"), Int(0))); }, {"1|4", "2|NULL"}},
      {"ExpressionSum", [] { return Sum(Add(Col("B"), Int(0))); }, {"1|6", "2|NULL"}},
      {"ColumnAvg", [] { return Avg(Col("B")); }, {"1|3", "2|NULL"}},
      {"ExpressionCount", [] { return Count(Add(Col("B"), Int(0))); }, {"1|2", "2|0"}},
  };
  for (const auto& c : cases) {
    Diagnostics().Clear();
    Query query = Block(List(Col("G"), c.f()), "T", nullptr, List(Col("G")));
    Outcome outcome = Run(*query);
    EXPECT_EQ(outcome.code, 0u) << c.name;
    EXPECT_EQ(outcome.rows, c.rows) << c.name;
    // One warning for each of the two groups, although group 2 skips two NULLs.
    EXPECT_EQ(NullWarnings(), 2) << c.name;
  }
}

TEST_F(SetFnTest, MaxOnTheExpressionPathSkipsALaterNull) {
  // One NULL stands between the values and one after them, so neither may replace the 5 or the 3
  // held so far.
  tavtest::IntTable(Dbms(), "T", {"B"}, {{5}, {kNull}, {3}, {kNull}});
  Query query = Block(List(Max(Add(Col("B"), Int(0))), Min(Add(Col("B"), Int(0)))), "T");
  EXPECT_EQ(Run(*query).rows, (Rows{"5|3"}));
}

TEST_F(SetFnTest, AvgOfDoubleExpressionValuesOneTwoAndNull) {
  TavMemTableData& t = Dbms().CreateTable("D", "", "");
  t.AddColumn("X", CTavDouble());
  for (double x : {1.0, 2.0}) {
    CTavDouble v;
    v.SetValue(x);
    t.AddRow({&v});
  }
  t.AddRow({nullptr});
  // X*1 takes the expression path with DOUBLE PRECISION values. The divisor is the count of values
  // that are not NULL: (1+2)/2 = 1.5, where counting all three rows would give 1.
  Query query = Block(List(Avg(Mul(Col("X"), Int(1)))), "D");
  Outcome outcome = Run(*query);
  EXPECT_EQ(outcome.rows, (Rows{"1.5"}));
  EXPECT_EQ(NullWarnings(), 1);
}

// MAX(T.B) is written in a WHERE clause but belongs to the outer block, since its column does. It
// is computed over the rows of each group of T, and the subquery under HAVING then reads the
// finished value.
TEST_F(SetFnTest, SetFunctionInASubqueryWhereUnderHavingAggregatesTheOuterGroup) {
  Groups();
  // Per group of T: the number of U rows above the group's largest B.
  Query sub = Block(List(CountStar()), "U", tavtest::Lt(Col("C", "U"), Mul(Max(Col("B", "T")), Int(12))),
                    {}, nullptr, false);
  Query query = Block(List(Col("G")), "T", nullptr, List(Col("G")),
                      tavtest::Lt(Int(0), tavtest::Subquery(std::move(sub))));
  // Group 1: MAX(B) 30 -> 360 > 300: one U row; group 2: 84 < 300: none;
  // group 3: NULL: none.
  EXPECT_EQ(Run(*query).rows, (Rows{"1"}));
}

TEST_F(SetFnTest, OuterColumnInsideASetFunctionArgumentReadsTheOuterGroup) {
  Groups();
  // C = 300 keeps exactly one row of U, so the subquery gives a single value. MAX(T.A) belongs to
  // the outer block, which leaves the subquery no set function of its own; it is therefore built
  // ungrouped.
  Query sub = Block(List(Max(Col("A", "T"))), "U", tavtest::Eq(Col("C", "U"), Int(300)), {}, nullptr, false);
  Query query = Block(List(Col("G"), tavtest::Subquery(std::move(sub))), "T", nullptr, List(Col("G")));
  EXPECT_EQ(Run(*query).rows, (Rows{"1|2", "2|5", "3|9"}));
}

// A node straight from its maker has been through no compile. Evaluating it must raise a condition
// instead of returning some value.
TEST_F(SetFnTest, UncompiledNodeRaisesFeatureNotSupported) {
  Node max = Max(Col("A"));
  EXPECT_EQ(RaisedBy([&] { max->Evaluate(&Context()); }), kTavErrFeatureNotSupported);
  Node star = CountStar();
  EXPECT_EQ(RaisedBy([&] { star->Evaluate(&Context()); }), kTavErrFeatureNotSupported);
}

// --- Against PostgreSQL ----------------------------------------------------------------------

// A generated table T(G, A, B) of small integers with NULLs.
struct GenRow {
  // kNull in a field stands for NULL, for the in-memory table as well as for the INSERT text.
  int32_t g, a, b;
};

std::string SqlNumber(int32_t v) { return v == kNull ? "NULL" : std::to_string(v); }

// One field as a number, nullopt for NULL ("" from psql).
std::optional<double> ParseField(const std::string& text) {
  if (text.empty() || text == "NULL") return std::nullopt;
  double d = 0;
  const char* begin = text.data();
  // from_chars does not accept a leading plus sign, so it is stepped over.
  if (*begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), d);
  // Text that does not begin with a number gives nullopt too, the same as NULL.
  if (ec != std::errc()) return std::nullopt;
  (void)end;
  return d;
}

using NumRow = std::vector<std::optional<double>>;

// Compares two results without regard to row order and writes the first difference to why; on
// success why is left alone. The rows come by value because both copies are sorted.
bool SameRows(std::vector<NumRow> a, std::vector<NumRow> b, std::string* why) {
  // Rows are paired by position after sorting. In the generated queries the grouping columns come
  // first and identify a row, so a small difference in an AVG cannot change the pairing. NULL
  // sorts before every number.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a.size() != b.size()) {
    *why = "row counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    // The comma operator writes the message first and then yields the false that is returned.
    if (a[i].size() != b[i].size()) return *why = "widths differ", false;
    for (size_t j = 0; j < a[i].size(); ++j) {
      const auto& x = a[i][j];
      const auto& y = b[i][j];
      if (x.has_value() != y.has_value()) return *why = "NULL differs in row " + std::to_string(i), false;
      // AVG evaluates as DOUBLE PRECISION here and exactly there.
      if (x && std::fabs(*x - *y) > 1e-9 * std::max(1.0, std::fabs(*y))) {
        *why = "row " + std::to_string(i) + " field " + std::to_string(j) + ": " + std::to_string(*x) +
               " vs " + std::to_string(*y);
        return false;
      }
    }
  }
  return true;
}

// A fixture of its own, without the hand-made tables, because the generated test fills its own T.
class SetFnOracle : public ::testing::Test, public TavMemFixture {
 protected:
  ~SetFnOracle() override { Statement().Scopes()->DetachAll(); }
};

TEST_F(SetFnOracle, GeneratedGroupedQueriesGivePostgresRows) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  // Without a running server the test fails; it is not skipped.
  ASSERT_TRUE(pg.Running()) << pg.Error();

  // The fixed seed makes a failure repeatable. mt19937 yields the same numbers everywhere, but the
  // distributions may map them differently from one standard library to another, so data and
  // queries can differ between platforms.
  std::mt19937 random(20240614);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> small(-4, 6);
  std::vector<GenRow> data;
  tavtest::IntRows rows;
  for (int i = 0; i < 60; ++i) {
    // small % 4 keeps its sign, so G runs from -3 to 3 and sixty rows give groups of several rows,
    // NULL among the keys. B is a multiple of 3 from -12 to 18. The braces fix the order of the
    // draws from left to right.
    GenRow r{percent(random) < 8 ? kNull : small(random) % 4, percent(random) < 15 ? kNull : small(random),
             percent(random) < 20 ? kNull : small(random) * 3};
    data.push_back(r);
    rows.push_back({r.g, r.a, r.b});
  }
  tavtest::IntTable(Dbms(), "T", {"G", "A", "B"}, rows);
  // The DROP replaces a table t left from an earlier run on the same server. PostgreSQL folds
  // unquoted names to lower case, so queries printed with T, G, A and B find this table.
  std::string setup = "DROP TABLE IF EXISTS t; CREATE TABLE t (g integer, a integer, b integer);";
  for (const GenRow& r : data)
    setup += "INSERT INTO t VALUES (" + SqlNumber(r.g) + "," + SqlNumber(r.a) + "," + SqlNumber(r.b) + ");";
  std::vector<tavtest::PgRow> ignored;
  ASSERT_TRUE(pg.Query(setup, &ignored)) << pg.Error();

  // The set functions a query may hold; DISTINCT ones at most one per query.
  const char* const columns[] = {"A", "B", "G"};
  auto column = [&]() { return Col(columns[percent(random) % 3]); };
  // A quarter of the arguments are sums of two columns, a quarter are a column times two, and the
  // rest are bare columns, so both evaluation paths are exercised.
  auto argument = [&]() -> Node {
    switch (percent(random) % 4) {
      case 0: return Add(column(), column());
      case 1: return Mul(column(), Int(2));
      default: return column();
    }
  };
  // Draws one set function and records in distinctUsed when it spends the query's single DISTINCT.
  // Picks 5 and 6 both give AVG.
  auto setFunction = [&](bool* distinctUsed) -> Node {
    const int pick = percent(random) % 7;
    const bool distinct = !*distinctUsed && percent(random) < 25;
    if (pick == 0) return CountStar();
    // A DISTINCT function accepts only a bare column, so expressions are drawn just for the
    // others.
    Node arg = distinct ? column() : argument();
    // Set only after COUNT(*) has returned above, which ignores its DISTINCT draw and leaves it to
    // a later function.
    if (distinct) *distinctUsed = true;
    switch (pick) {
      case 1: return Count(std::move(arg), distinct);
      case 2: return Max(std::move(arg), distinct);
      case 3: return Min(std::move(arg), distinct);
      case 4: return Sum(std::move(arg), distinct);
      default: return Avg(std::move(arg), distinct);
    }
  };

  // Every query first, then one psql session answers them all: a marker
  // row "Q<n>" before each query's rows tells the results apart.
  constexpr int kQueries = 300;
  // queries, texts and the expected rows share the index q, which is also the number in the marker
  // row.
  std::vector<Query> queries;
  std::vector<std::string> texts;
  std::string script;
  for (int q = 0; q < kQueries; ++q) {
    bool distinctUsed = false;
    const int grouping = percent(random) % 3;  // 0 none, 1 G, 2 G and A
    std::vector<Node> select;
    std::vector<Node> groupBy;
    if (grouping >= 1) {
      // Grouping columns lead the select list, which gives each row the key that SameRows sorts
      // by.
      select.push_back(Col("G"));
      groupBy.push_back(Col("G"));
    }
    if (grouping == 2) {
      select.push_back(Col("A"));
      groupBy.push_back(Col("A"));
    }
    const int count = 1 + percent(random) % 3;
    // distinctUsed is shared by all functions of the list, so at most one of them is DISTINCT.
    for (int i = 0; i < count; ++i) select.push_back(setFunction(&distinctUsed));
    Node where;
    if (percent(random) < 40) where = tavtest::Gt(column(), Int(small(random)));
    Node having;
    // The functions in HAVING are never DISTINCT, so they cannot exceed the limit the select list
    // may already have used up.
    if (percent(random) < 40) {
      switch (percent(random) % 3) {
        case 0: having = tavtest::Gt(CountStar(), Int(percent(random) % 4)); break;
        case 1: having = tavtest::Ge(Sum(column()), Int(small(random))); break;
        default: having = tavtest::Lt(Min(column()), Int(small(random))); break;
      }
    }
    Query query = Block(std::move(select), "T", std::move(where), std::move(groupBy), std::move(having));
    // The text comes from the very tree that is compiled later, so both engines answer the same
    // query and a printing mistake shows up as well. It must be taken before the tree is moved
    // into queries.
    const std::string sql = tavtest::PrintedSql(*query);
    script += "SELECT 'Q" + std::to_string(q) + "';" + sql + ";";
    texts.push_back(sql);
    queries.push_back(std::move(query));
  }
  std::vector<tavtest::PgRow> answers;
  ASSERT_TRUE(pg.Query(script, &answers)) << pg.Error();
  // Sized in advance, so a query whose marker is followed directly by the next one keeps an empty
  // list, meaning no rows expected.
  std::vector<std::vector<NumRow>> expectedRows(kQueries);
  int current = -1;
  for (const auto& row : answers) {
    // Result fields are numbers or empty, so a single field starting with Q can only be a marker;
    // "Q17" directs the following rows to query 17.
    if (row.size() == 1 && !row[0].empty() && row[0][0] == 'Q') {
      current = std::stoi(row[0].substr(1));
      continue;
    }
    ASSERT_GE(current, 0);
    NumRow r;
    for (const auto& f : row) r.push_back(ParseField(f));
    expectedRows[current].push_back(r);
  }

  int32_t compared = 0;
  for (int q = 0; q < kQueries; ++q) {
    const std::string& sql = texts[q];
    std::vector<NumRow> ours;
    {
      // The inner block destroys the compiled query before the row sources are cleared at the end
      // of the loop.
      tavtest::CompiledQuery compiled(*queries[q], *this);
      ASSERT_EQ(compiled.Code(), 0u) << sql;
      const int32_t width = compiled.ColumnCount();
      CTavNode& node = *compiled.Node();
      ASSERT_EQ(RaisedBy([&] {
                  node.Open(&Context());
                  CTavPtrArray buffer(width);
                  while (node.Fetch(&Context(), &buffer)) {
                    NumRow r;
                    for (int32_t i = 0; i < width; ++i) {
                      auto* v = static_cast<CTavValue*>(buffer.Get(i));
                      double d = 0;
                      // A value that cannot be read as a double is recorded like a NULL, and so
                      // differs from any number PostgreSQL gives.
                      if (!v || v->IsNull() || v->GetDouble(&d) != 1)
                        r.push_back(std::nullopt);
                      else
                        r.push_back(d);
                    }
                    ours.push_back(r);
                  }
                  node.Close(&Context());
                }),
                0u)
          << sql;
    }
    std::string why;
    // A mismatch is reported with its SQL and the loop goes on to the next query, whereas a failed
    // compile or run above ends the test.
    EXPECT_TRUE(SameRows(ours, expectedRows[q], &why)) << sql << "\n" << why;
    ++compared;
    // Each compile adds row sources; a statement holds at most 256.
    Statement().WorkingSources().Clear();
  }
  EXPECT_EQ(compared, kQueries);
}

}  // namespace
