// Tests of the set operations UNION, EXCEPT and INTERSECT [ALL]
// [CORRESPONDING [BY]]: compile conditions, result columns, duplicate and
// NULL rules, CORRESPONDING projection, nesting and printing, the operand
// kinds, and a differential check of generated set-operation queries
// against PostgreSQL, which runs the text they print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/arith.h"
#include "tav/sql/eval/joined.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/sql/eval/setop.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/sql/eval/subquery.h"
#include "tav/values/char.h"
#include "tav/values/decimal.h"
#include "tests/eval/inttables.h"
#include "tests/eval/querytrees.h"
#include "tests/support/pgserver.h"

namespace {

using namespace tavtest;

// GoogleTest takes ownership of the environment, sets it up before the first test and tears it
// down after the last. The variable exists only so that the registration runs during static
// initialisation, before main starts the tests.
[[maybe_unused]] auto* const kPgEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

// --- Makers of set-operation trees -----------------------------------------------------------

enum class Op { kUnion, kExcept, kIntersect };

// Maps an Op to an empty parse node of the matching class. The makers below work through the
// common base, so a new Op value needs a case here and a wider range in RandomSetOp, which casts 0
// to 2 to an Op.
std::unique_ptr<CTavNodeSetOp> NewSetOp(Op op) {
  switch (op) {
    case Op::kUnion: return std::make_unique<CTavNodeUnion>();
    case Op::kExcept: return std::make_unique<CTavNodeExcept>();
    case Op::kIntersect: return std::make_unique<CTavNodeIntersect>();
  }
  // Reached only for a value outside the enumeration, since each enumerator returns above.
  return nullptr;
}

// left op [ALL] right.
Node SetOp(Op op, Node left, Node right, bool all = false) {
  auto node = NewSetOp(op);
  node->SetAll(all ? 1 : 0);
  node->SetLeft(left.release());
  // release() on an empty Node gives a null pointer, so the OperandMissing case can build a tree
  // without a right operand. The condition for that comes when the tree is compiled, not here.
  node->SetRight(right.release());
  return node;
}

// left op [ALL] CORRESPONDING [BY (names)] right; `by` empty: no BY list.
Node Corresponding(Op op, Node left, Node right, std::vector<const char*> by = {}, bool all = false) {
  // CORRESPONDING and its BY list are set separately. With the flag alone the operation uses the
  // names common to both operands; with a list it uses the listed names in the order of the list.
  auto node = NewSetOp(op);
  node->SetAll(all ? 1 : 0);
  node->SetCorresponding(1);
  if (!by.empty()) {
    auto names = std::make_unique<CTavNodeIdentList>();
    auto list = std::make_unique<CTavList>();
    for (const char* name : by) {
      auto ident = std::make_unique<CTavIdent>(Ident(name));
      // Ownership is given up only after Append has returned, so an exception from Append still
      // leaves the identifier to be freed here.
      EXPECT_TRUE(list->Append(ident.get()));
      ident.release();
    }
    names->SetList(list.release());
    node->SetCorrespondingColumns(names.release());
  }
  node->SetLeft(left.release());
  node->SetRight(right.release());
  return node;
}

// TABLE name.
Node Explicit(const char* table) {
  auto node = std::make_unique<CTavNodeExplicitTable>();
  node->SetTable(new CTavNodeTableName(TavMemFixture::TableName(table)));
  return node;
}

// "(" query expression ")".
Node Paren(Node query) {
  auto node = std::make_unique<CTavNodeSubquery>();
  node->SetChild(query.release());
  return node;
}

// SELECT columns FROM table [WHERE condition]; a column "X AS Y" is written
// as two entries {X, Y} through Named.
struct Column {
  // Brace depth decides the meaning in calls of Sel: {{"A", "X"}} is one column, A AS X, while
  // {{"A"}, {"X"}} is two columns. A null `as` means that no AS name is given.
  const char* name;
  const char* as = nullptr;
};
// Wraps each column in a select item and passes the parts to MakeQuery by move, because the nodes
// in them have a single owner. A null `where` leaves the query unfiltered.
Node Sel(std::vector<Column> columns, const char* table, Node where = nullptr, bool distinct = false) {
  std::vector<Node> items;
  for (const Column& c : columns) items.push_back(Item(Col(c.name), c.as));
  QueryParts parts;
  parts.distinct = distinct;
  parts.select = Select(std::move(items));
  std::vector<Node> from;
  from.push_back(Table(table));
  parts.from = From(std::move(from));
  parts.where = std::move(where);
  return MakeQuery(std::move(parts));
}
// Leaves parts.select unset, which stands for all columns of the table. The CORRESPONDING tests
// rely on this to get the columns of W and X in their declared order.
Node SelStar(const char* table) {
  QueryParts parts;
  std::vector<Node> from;
  from.push_back(Table(table));
  parts.from = From(std::move(from));
  return MakeQuery(std::move(parts));
}

// Builds a join without a condition, which is all that CROSS JOIN and UNION JOIN need.
template <class Join>
Node JoinOf(Node left, Node right) {
  auto join = std::make_unique<Join>();
  join->SetLeft(left.release());
  join->SetRight(right.release());
  return join;
}

// --- Compiling and running ------------------------------------------------------------------

struct Compiled {
  // Zero means that compilation raised nothing; RunOrdered and the tests compare against it.
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> node;
  std::unique_ptr<CTavColDscList> columns;
  CTavCompileContext cc;
};

// Compiles a tree and records the raised condition instead of letting it leave the helper. If
// CompileTable raises, the reset of `node` is never reached and the pointer stays null.
std::unique_ptr<Compiled> CompileTree(CTavNode& tree, TavMemFixture& fixture) {
  auto out = std::make_unique<Compiled>();
  CTavColDscList* columns = nullptr;
  out->code = RaisedBy([&] { out->node.reset(tree.CompileTable(&columns, &fixture.Context(), &out->cc)); });
  // Done after a failure too, so a column list handed out before the condition was raised would
  // show up in the check of SetOpConditions and still be freed.
  out->columns.reset(columns);
  return out;
}

// Orders rows by their first column, then the next. NULL is the ordinary integer kNull here and
// compares below the small values in these tests, which is why expected lists put N first.
IntRows Sorted(IntRows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The rows of a compiled node in the order it yields them.
IntRows RunOrdered(Compiled& compiled, TavMemFixture& fixture) {
  // An EXPECT does not stop the function, so the null check after it is needed to avoid
  // dereferencing the results of a failed compilation. The empty result then usually fails the
  // caller's comparison as well.
  EXPECT_EQ(compiled.code, 0u);
  if (!compiled.node || !compiled.columns) return {};
  IntRows rows;
  // A condition raised while fetching is reported as a test failure here and does not escape to
  // the caller.
  EXPECT_EQ(RaisedBy([&] {
              rows = FetchIntRows(*compiled.node, &fixture.Context(), compiled.columns->Count());
            }),
            0u);
  return rows;
}

// For tests that care only about the multiset of rows. Tests of the row order use CompileTree and
// RunOrdered directly.
IntRows RunSorted(CTavNode& tree, TavMemFixture& fixture) {
  auto compiled = CompileTree(tree, fixture);
  return Sorted(RunOrdered(*compiled, fixture));
}

// Copies the name unit by unit into chars, which is exact for the ASCII names used here. A column
// without a name gives an empty string.
std::string NameOf(const CTavColDsc& column) {
  const CTavUcStr& name = column.Name().Name();
  return std::string(name.Text(), name.Text() + name.Length());
}

constexpr int32_t N = kNull;

// T and U share rows, duplicates and NULL rows; V holds one row of T.
class SetOpTest : public ::testing::Test {
 protected:
  // The counts are chosen so that each operation gives a different answer. (1,1) and (2,N) occur
  // twice in T and once in U, (N,N) once in T and twice in U, (3,3) only in T and (4,4) only in U.
  // Changing a row here changes the expected results of many tests below.
  SetOpTest() {
    IntTable(mFixture.Dbms(), "T", {"A", "B"}, {{1, 1}, {1, 1}, {2, N}, {2, N}, {3, 3}, {N, N}});
    IntTable(mFixture.Dbms(), "U", {"A", "B"}, {{1, 1}, {2, N}, {N, N}, {N, N}, {4, 4}});
    IntTable(mFixture.Dbms(), "V", {"A", "B"}, {{1, 1}});
  }
  TavMemFixture mFixture;
};

// --- Duplicates and NULLs --------------------------------------------------------------------

struct DuplicateCase {
  const char* name;
  Op op;
  bool all;
  IntRows expected;  // as a multiset, sorted
};

// With l copies of a row in T and r in U, UNION ALL keeps l + r, EXCEPT ALL keeps max(l - r, 0)
// and INTERSECT ALL keeps min(l, r). For (2,N) with 2 and 1 copies that gives 3, 1 and 1; for
// (N,N) with 1 and 2 copies it gives 3, 0 and 1. Without ALL a row appears at most once, and
// EXCEPT drops it as soon as U holds one copy. NULLs count as equal throughout.
const DuplicateCase kDuplicateCases[] = {
    {"UnionDropsDuplicatesAndEqualNulls", Op::kUnion, false, {{N, N}, {1, 1}, {2, N}, {3, 3}, {4, 4}}},
    {"UnionAllKeepsEveryRow",
     Op::kUnion,
     true,
     {{N, N}, {N, N}, {N, N}, {1, 1}, {1, 1}, {1, 1}, {2, N}, {2, N}, {2, N}, {3, 3}, {4, 4}}},
    {"ExceptDropsRowsWithNullsEqualOnTheRight", Op::kExcept, false, {{3, 3}}},
    {"ExceptAllSubtractsCounts", Op::kExcept, true, {{1, 1}, {2, N}, {3, 3}}},
    {"IntersectMatchesNullRows", Op::kIntersect, false, {{N, N}, {1, 1}, {2, N}}},
    {"IntersectAllKeepsTheSmallerCount", Op::kIntersect, true, {{N, N}, {1, 1}, {2, N}}},
};

class SetOpDuplicates : public SetOpTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(SetOpDuplicates, RowsFollowTheDuplicateRules) {
  const DuplicateCase& c = GetParam();
  Node tree = SetOp(c.op, Sel({{"A"}, {"B"}}, "T"), Sel({{"A"}, {"B"}}, "U"), c.all);
  EXPECT_EQ(RunSorted(*tree, mFixture), c.expected);
}

// The last argument names each test after its case, so the names in a table must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(SetOp, SetOpDuplicates, ::testing::ValuesIn(kDuplicateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetOpTest, UnionYieldsDistinctLeftRowsSortedThenUnmatchedRightRows) {
  Node tree = SetOp(Op::kUnion, Sel({{"A"}, {"B"}}, "T"), Sel({{"A"}, {"B"}}, "U"));
  auto compiled = CompileTree(*tree, mFixture);
  // RunOrdered is used on purpose, so the order counts. T supplies its distinct rows with NULL
  // first, (N,N), (1,1), (2,N), (3,3), and then comes (4,4), the one row of U with no equal in T.
  EXPECT_EQ(RunOrdered(*compiled, mFixture), (IntRows{{N, N}, {1, 1}, {2, N}, {3, 3}, {4, 4}}));
}

TEST_F(SetOpTest, EveryOpenRecomputesTheResult) {
  Node tree = SetOp(Op::kExcept, Sel({{"A"}, {"B"}}, "T"), Sel({{"A"}, {"B"}}, "U"));
  auto compiled = CompileTree(*tree, mFixture);
  EXPECT_EQ(RunOrdered(*compiled, mFixture), (IntRows{{3, 3}}));
  // Both operands change between two runs of the same compiled node. (7,7) is new on the left, and
  // (3,3) now has a match on the right, so a result kept from the first open would still show
  // (3,3) and miss (7,7).
  AddIntRows(*mFixture.Dbms().FindTable("T"), {{7, 7}});
  AddIntRows(*mFixture.Dbms().FindTable("U"), {{3, 3}});
  EXPECT_EQ(RunOrdered(*compiled, mFixture), (IntRows{{7, 7}}));
}

// --- Conditions -------------------------------------------------------------------------------

struct ConditionCase {
  const char* name;
  // A function pointer rather than a finished tree, because parameters are copied into the test
  // suite and a Node cannot be copied. The lambdas capture nothing, so they convert to this type,
  // and each test builds its own tree.
  Node (*tree)();
  TavConditionCode code;
};

const ConditionCase kConditionCases[] = {
    {"DegreeViolation",
     [] { return SetOp(Op::kUnion, Sel({{"A"}, {"B"}}, "T"), Sel({{"A"}}, "U")); },
     kTavErrDegree},
    {"TypesThatDoNotCombine",
     [] { return SetOp(Op::kIntersect, Sel({{"A"}}, "T"), Sel({{"C"}}, "S")); },
     kTavErrDataTypesMismatch},
    {"CorrespondingWithoutCommonName",
     [] { return Corresponding(Op::kUnion, Sel({{"A", "X"}}, "T"), Sel({{"A", "Y"}}, "U")); },
     kTavErrCorrespondingNotFound},
    {"CorrespondingUnnamedColumnsDoNotCorrespond",
     [] {
       // Selects A + 1 and A + 2, two expressions without an AS name. Both result columns are
       // unnamed, and two missing names must not count as a common name.
       std::vector<Node> left, right;
       left.push_back(Item(Binary<CTavNodeAdd>(Col("A"), Int(1))));
       right.push_back(Item(Binary<CTavNodeAdd>(Col("A"), Int(2))));
       QueryParts l, r;
       l.select = Select(std::move(left));
       r.select = Select(std::move(right));
       std::vector<Node> fl, fr;
       fl.push_back(Table("T"));
       fr.push_back(Table("U"));
       l.from = From(std::move(fl));
       r.from = From(std::move(fr));
       return Corresponding(Op::kUnion, Node(MakeQuery(std::move(l))), Node(MakeQuery(std::move(r))));
     },
     kTavErrCorrespondingNotFound},
    {"CorrespondingByNameMissingOnTheRight",
     [] { return Corresponding(Op::kExcept, Sel({{"A"}, {"B"}}, "T"), Sel({{"A"}}, "U"), {"B"}); },
     kTavErrCorrespondingName},
    {"CorrespondingByNameMissingOnTheLeft",
     [] { return Corresponding(Op::kExcept, Sel({{"A"}}, "T"), Sel({{"A"}, {"B"}}, "U"), {"A", "B"}); },
     kTavErrCorrespondingName},
    {"UnionJoinOperand",
     [] {
       return SetOp(Op::kUnion, JoinOf<CTavNodeUnionJoin>(Table("P"), Table("Q")),
                    Sel({{"A"}, {"B"}}, "R"));
     },
     kTavErrFeatureNotSupported},
    {"UnionJoinOperandUnderCorresponding",
     [] {
       return Corresponding(Op::kUnion, Sel({{"A"}, {"B"}}, "R"),
                            JoinOf<CTavNodeUnionJoin>(Table("P"), Table("Q")));
     },
     kTavErrFeatureNotSupported},
    {"CorrespondingOperationUnderAPlainOne",
     [] {
       // The condition comes from the plain outer UNION over a CORRESPONDING operand. The same
       // kind of operand is accepted when the outer operation is CORRESPONDING too, as a later
       // test of nesting shows.
       return SetOp(Op::kUnion, Corresponding(Op::kUnion, Sel({{"A"}, {"B"}}, "T"), Sel({{"B"}, {"A"}}, "U")),
                    Sel({{"A"}, {"B"}}, "V"));
     },
     kTavErrFeatureNotSupported},
    {"OperandMissing", [] { return SetOp(Op::kUnion, Sel({{"A"}}, "T"), nullptr); }, kTavErrBadArguments},
    {"OperandConditionPassesThrough",
     [] { return SetOp(Op::kUnion, Sel({{"A"}}, "T"), Sel({{"A"}}, "NOSUCH")); },
     kTavErrTableUnaccessible},
};

class SetOpConditions : public SetOpTest, public ::testing::WithParamInterface<ConditionCase> {
 protected:
  // Adds the tables that only the condition cases use. S.C is a character column, so it cannot
  // combine with the integer T.A. P and Q are the two sides of the UNION JOIN, and R has the
  // columns A and B to pair with it. NOSUCH is deliberately not created.
  SetOpConditions() {
    TavMemTableData& s = mFixture.Dbms().CreateTable("S");
    s.AddColumn("C", CTavChar(4));
    IntTable(mFixture.Dbms(), "P", {"A"}, {{1}});
    IntTable(mFixture.Dbms(), "Q", {"B"}, {{2}});
    IntTable(mFixture.Dbms(), "R", {"A", "B"}, {{1, 2}});
  }
};

// The tree is built outside RaisedBy and only its compilation is guarded, so the makers must
// accept faulty trees without raising. Besides the code, the test checks that neither a node nor a
// column list comes back.
TEST_P(SetOpConditions, CompileRaisesAndLeavesNothing) {
  const ConditionCase& c = GetParam();
  Node tree = c.tree();
  auto compiled = CompileTree(*tree, mFixture);
  EXPECT_EQ(compiled->code, c.code);
  EXPECT_EQ(compiled->node, nullptr);
  EXPECT_EQ(compiled->columns, nullptr);
}

INSTANTIATE_TEST_SUITE_P(SetOp, SetOpConditions, ::testing::ValuesIn(kConditionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Result columns ---------------------------------------------------------------------------

TEST_F(SetOpTest, EqualNamesNameTheResultColumnAndUnequalOnesLeaveItUnnamed) {
  // The second column is B on the left and C on the right, so the two names differ and the result
  // has none. Differing names are no error in a plain set operation, which pairs columns by
  // position.
  Node tree = SetOp(Op::kUnion, Sel({{"A"}, {"B"}}, "T"), Sel({{"A"}, {"B", "C"}}, "U"));
  auto compiled = CompileTree(*tree, mFixture);
  ASSERT_EQ(compiled->code, 0u);
  ASSERT_EQ(compiled->columns->Count(), 2);
  EXPECT_EQ(NameOf(compiled->columns->At(0)), "A");
  EXPECT_EQ(NameOf(compiled->columns->At(1)), "");
}

TEST_F(SetOpTest, ResultColumnsTakeTheCommonTypes) {
  TavMemTableData& s = mFixture.Dbms().CreateTable("S");
  s.AddColumn("SM", CTavSmallint()).AddColumn("I", CTavInteger());
  s.AddColumn("C5", CTavChar(5)).AddColumn("C9", CTavChar(9)).AddColumn("D", CTavNumeric(8, 2));
  // Pairs SMALLINT with INTEGER, CHAR(9) with CHAR(5) and INTEGER with NUMERIC(8,2). The wider
  // type stands once on the left and twice on the right, so taking the type of either operand
  // alone would fail. S needs no rows because only the compiled columns are examined.
  Node tree = SetOp(Op::kUnion, Sel({{"SM"}, {"C9"}, {"I"}}, "S"), Sel({{"I"}, {"C5"}, {"D"}}, "S"));
  auto compiled = CompileTree(*tree, mFixture);
  ASSERT_EQ(compiled->code, 0u);
  const CTavColDscList& columns = *compiled->columns;
  ASSERT_EQ(columns.Count(), 3);
  EXPECT_EQ(columns.At(0).Type()->TypeCode(), kTavTypeInteger);
  EXPECT_EQ(columns.At(1).Type()->TypeCode(), kTavTypeChar);
  EXPECT_EQ(columns.At(1).Type()->Length(), 9);
  EXPECT_EQ(columns.At(2).Type()->TypeCode(), kTavTypeNumeric);
  EXPECT_EQ(columns.At(2).Type()->Precision(), 8);
  EXPECT_EQ(columns.At(2).Type()->Scale(), 2);
}

TEST_F(SetOpTest, ResultIsNeverUpdatable) {
  // UNION ALL over two whole tables is the simplest form, with no projection, filter or removal of
  // duplicates, and even that must clear the updatable flag.
  Node tree = SetOp(Op::kUnion, Explicit("T"), Explicit("U"), true);
  auto compiled = CompileTree(*tree, mFixture);
  ASSERT_EQ(compiled->code, 0u);
  EXPECT_EQ(compiled->cc.mUpdatable, 0);
}

TEST_F(SetOpTest, ExecutableNodeHasTheParseClassAndItsOwnSortingSource) {
  Node tree = SetOp(Op::kIntersect, Sel({{"A"}, {"B"}}, "T"), Sel({{"A"}, {"B"}}, "U"), true);
  auto compiled = CompileTree(*tree, mFixture);
  ASSERT_EQ(compiled->code, 0u);
  auto* exec = dynamic_cast<CTavNodeIntersect*>(compiled->node.get());
  ASSERT_NE(exec, nullptr);
  EXPECT_EQ(exec->Kind(), kTavKindIntersect);
  EXPECT_EQ(exec->IsAll(), 1);
  // Compilation produces a separate executable node. The parse tree keeps -1, meaning no row
  // source, while the compiled node holds an index into the working sources of the statement,
  // where its sort is found.
  EXPECT_EQ(static_cast<CTavNodeSetOp*>(tree.get())->RowSource(), -1);
  auto* sort =
      dynamic_cast<CTavRowSrcSort*>(mFixture.Statement().WorkingSources().Get(exec->RowSource()));
  ASSERT_NE(sort, nullptr);
  EXPECT_EQ(sort->Columns()->Count(), 2);
}

// --- CORRESPONDING ----------------------------------------------------------------------------

class SetOpCorresponding : public SetOpTest {
 protected:
  SetOpCorresponding() {
    // W and X share A and C but in opposite orders, so pairing by position would mix the values
    // up. B exists only in W; its values 20 and 21 make two rows that become equal, (2,200), once
    // B is projected away.
    IntTable(mFixture.Dbms(), "W", {"A", "B", "C"}, {{1, 10, 100}, {2, 20, 200}, {2, 21, 200}});
    IntTable(mFixture.Dbms(), "X", {"C", "A"}, {{100, 1}, {300, 3}});
  }
  std::vector<std::string> Names(const Compiled& compiled) {
    std::vector<std::string> names;
    // The null check in the loop condition gives an empty list of names when compilation failed.
    for (int32_t i = 0; compiled.columns && i < compiled.columns->Count(); ++i)
      names.push_back(NameOf(compiled.columns->At(i)));
    return names;
  }
};

TEST_F(SetOpCorresponding, CommonNamesInLeftOrderProjectBothOperands) {
  // The common names follow the left operand, so the result is (A, C) although X declares C first.
  // W gives (1,100), (2,200), (2,200) and X gives (1,100), (3,300); UNION leaves three rows.
  Node tree = Corresponding(Op::kUnion, SelStar("W"), SelStar("X"));
  auto compiled = CompileTree(*tree, mFixture);
  ASSERT_EQ(compiled->code, 0u);
  EXPECT_EQ(Names(*compiled), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(Sorted(RunOrdered(*compiled, mFixture)), (IntRows{{1, 100}, {2, 200}, {3, 300}}));
}

TEST_F(SetOpCorresponding, ByListChoosesColumnsInItsOrder) {
  Node tree = Corresponding(Op::kUnion, SelStar("W"), SelStar("X"), {"C", "A"}, true);
  auto compiled = CompileTree(*tree, mFixture);
  ASSERT_EQ(compiled->code, 0u);
  EXPECT_EQ(Names(*compiled), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(Sorted(RunOrdered(*compiled, mFixture)),
            (IntRows{{100, 1}, {100, 1}, {200, 2}, {200, 2}, {300, 3}}));
}

TEST_F(SetOpCorresponding, ExceptAllCountsTheProjectedRows) {
  // Counting happens after the projection to A. W gives 1, 2, 2 and X gives 1, 3, so the single 1
  // is removed and both 2s stay. Comparing whole rows of W would not be possible, as X has no B.
  Node tree = Corresponding(Op::kExcept, SelStar("W"), SelStar("X"), {"A"}, true);
  auto compiled = CompileTree(*tree, mFixture);
  ASSERT_EQ(compiled->code, 0u);
  EXPECT_EQ(Sorted(RunOrdered(*compiled, mFixture)), (IntRows{{2}, {2}}));
}

TEST_F(SetOpCorresponding, ColumnsTakeTheCommonTypeOfTheNamedColumns) {
  TavMemTableData& y = mFixture.Dbms().CreateTable("Y");
  y.AddColumn("C", CTavSmallint()).AddColumn("A", CTavNumeric(6, 1));
  Node tree = Corresponding(Op::kIntersect, SelStar("W"), SelStar("Y"));
  auto compiled = CompileTree(*tree, mFixture);
  ASSERT_EQ(compiled->code, 0u);
  ASSERT_EQ(compiled->columns->Count(), 2);
  EXPECT_EQ(compiled->columns->At(0).Type()->TypeCode(), kTavTypeNumeric);  // A: INTEGER, NUMERIC(6,1)
  EXPECT_EQ(compiled->columns->At(1).Type()->TypeCode(), kTavTypeInteger);  // C: INTEGER, SMALLINT
}

TEST_F(SetOpCorresponding, CorrespondingOperationNestsUnderAnotherCorrespondingOne) {
  // The inner result has the columns A and C with the rows (1,100), (2,200) and (3,300). The outer
  // BY (A) must find A by name in that result; removing the 1 and 3 of X leaves 2.
  Node inner = Corresponding(Op::kUnion, SelStar("W"), SelStar("X"));
  Node tree = Corresponding(Op::kExcept, std::move(inner), SelStar("X"), {"A"});
  EXPECT_EQ(RunSorted(*tree, mFixture), (IntRows{{2}}));
}

// --- Nesting, precedence and printing ------------------------------------------------------

TEST_F(SetOpTest, IntersectPrintsAUnionOperandInParentheses) {
  // INTERSECT binds more tightly than UNION, so without the parentheses the text would mean T
  // UNION (U INTERSECT V) and give N, 1, 2, 3 instead of 1.
  Node tree = SetOp(Op::kIntersect, SetOp(Op::kUnion, Sel({{"A"}}, "T"), Sel({{"A"}}, "U")), Sel({{"A"}}, "V"));
  EXPECT_EQ(PrintedSql(*tree), "(SELECT A FROM T UNION SELECT A FROM U) INTERSECT SELECT A FROM V");
  EXPECT_EQ(RunSorted(*tree, mFixture), (IntRows{{1}}));
}

TEST_F(SetOpTest, CorrespondingByListIsFollowedDirectlyByTheRightOperand) {
  Node tree = Corresponding(Op::kUnion, Sel({{"A"}}, "T"), Sel({{"A"}}, "U"), {"A"}, true);
  // The whole text is compared, blanks included. No blank follows the closing parenthesis of the
  // BY list, whereas CORRESPONDING without a list is separated from the operand by one.
  EXPECT_EQ(PrintedSql(*tree), "SELECT A FROM T UNION ALL CORRESPONDING BY (A)SELECT A FROM U");
  Node bare = Corresponding(Op::kExcept, Sel({{"A"}}, "T"), Sel({{"A"}}, "U"));
  EXPECT_EQ(PrintedSql(*bare), "SELECT A FROM T EXCEPT CORRESPONDING SELECT A FROM U");
}

// Left association: a set operation on the right of another of the same
// strength was written in parentheses and must print so.
struct NestingCase {
  const char* name;
  Node (*tree)();
  const char* printed;
  IntRows expected;
};

// The first two cases hold the same operands in different groupings. (T - U) - V gives 3, while U
// - V is N, 2, 4 and T minus that gives 1 and 3. In the third case no parentheses are needed,
// since INTERSECT binds first: T INTERSECT V is 1, and U adds N, 2 and 4.
const NestingCase kNestingCases[] = {
    {"ExceptOfExceptOnTheLeft",
     [] { return SetOp(Op::kExcept, SetOp(Op::kExcept, Sel({{"A"}}, "T"), Sel({{"A"}}, "U")), Sel({{"A"}}, "V")); },
     "SELECT A FROM T EXCEPT SELECT A FROM U EXCEPT SELECT A FROM V",
     {{3}}},
    {"ExceptOfExceptOnTheRight",
     [] { return SetOp(Op::kExcept, Sel({{"A"}}, "T"), SetOp(Op::kExcept, Sel({{"A"}}, "U"), Sel({{"A"}}, "V"))); },
     "SELECT A FROM T EXCEPT (SELECT A FROM U EXCEPT SELECT A FROM V)",
     {{1}, {3}}},
    {"UnionOfIntersectOnTheRight",
     [] { return SetOp(Op::kUnion, Sel({{"A"}}, "U"), SetOp(Op::kIntersect, Sel({{"A"}}, "T"), Sel({{"A"}}, "V"))); },
     "SELECT A FROM U UNION SELECT A FROM T INTERSECT SELECT A FROM V",
     {{N}, {1}, {2}, {4}}},
    {"IntersectOfIntersectOnTheRight",
     [] {
       // Either grouping of these three operands gives the single row 1, so here the printed text
       // alone shows that the right-hand nesting was kept.
       return SetOp(Op::kIntersect, Sel({{"A"}}, "T"),
                    SetOp(Op::kIntersect, Sel({{"A"}}, "U"), Sel({{"A"}}, "V"), true), true);
     },
     "SELECT A FROM T INTERSECT ALL (SELECT A FROM U INTERSECT ALL SELECT A FROM V)",
     {{1}}},
    {"UnionAllOfExceptAllOnTheRight",
     [] {
       // The right operand leaves 1, 2, 3 from T and V adds another 1. Grouped from the left, the
       // operands would give the same rows, so it is again the printed text that checks the
       // parentheses.
       return SetOp(Op::kUnion, Sel({{"A"}}, "V"),
                    SetOp(Op::kExcept, Sel({{"A"}}, "T"), Sel({{"A"}}, "U"), true), true);
     },
     "SELECT A FROM V UNION ALL (SELECT A FROM T EXCEPT ALL SELECT A FROM U)",
     {{1}, {1}, {2}, {3}}},
};

class SetOpNesting : public SetOpTest, public ::testing::WithParamInterface<NestingCase> {};

// Checks the text and the rows of one tree, so that a change to the printer's rules and a change
// to the evaluation each fail on their own expectation.
TEST_P(SetOpNesting, PrintsParenthesesWhereTheTreeNeedsThemAndRunsAsTheTree) {
  const NestingCase& c = GetParam();
  Node tree = c.tree();
  EXPECT_EQ(PrintedSql(*tree), c.printed);
  EXPECT_EQ(RunSorted(*tree, mFixture), c.expected);
}

INSTANTIATE_TEST_SUITE_P(SetOp, SetOpNesting, ::testing::ValuesIn(kNestingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetOpTest, CloneCopiesOperandsFlagsAndByList) {
  Node tree = Corresponding(Op::kExcept, Sel({{"A"}, {"B"}}, "T"), Explicit("U"), {"B", "A"}, true);
  std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(tree->Clone()));
  ASSERT_NE(copy, nullptr);
  auto* setop = dynamic_cast<CTavNodeExcept*>(copy.get());
  ASSERT_NE(setop, nullptr);
  EXPECT_EQ(setop->IsAll(), 1);
  EXPECT_EQ(setop->IsCorresponding(), 1);
  // Different pointers show that the BY list was copied too and is not shared with the original.
  EXPECT_NE(setop->CorrespondingColumns(), static_cast<CTavNodeSetOp*>(tree.get())->CorrespondingColumns());
  EXPECT_EQ(setop->RowSource(), -1);
  EXPECT_EQ(PrintedSql(*copy), "SELECT A, B FROM T EXCEPT ALL CORRESPONDING BY (B, A)TABLE U");
  tree.reset();  // the copy owns its own parts
  // BY (B, A) swaps the columns, so the row (2,N) of T appears as (N,2). T has two copies of it
  // and U one, which leaves one under EXCEPT ALL; (N,N) occurs more often in U and disappears.
  EXPECT_EQ(RunSorted(*copy, mFixture), (IntRows{{N, 2}, {1, 1}, {3, 3}}));
}

// --- Operand kinds --------------------------------------------------------------------------

TEST_F(SetOpTest, ExplicitTableAndSubqueryOperands) {
  // Neither operand is a bare query specification: TABLE T supplies all its columns, and the right
  // side is a query in parentheses. The result must equal that of the
  // IntersectAllKeepsTheSmallerCount case.
  Node tree = SetOp(Op::kIntersect, Explicit("T"), Paren(Sel({{"A"}, {"B"}}, "U")), true);
  EXPECT_EQ(PrintedSql(*tree), "TABLE T INTERSECT ALL (SELECT A, B FROM U)");
  EXPECT_EQ(RunSorted(*tree, mFixture), (IntRows{{N, N}, {1, 1}, {2, N}}));
}

TEST_F(SetOpTest, SubqueryOperandMaterialisesWithTheResultTypes) {
  TavMemTableData& s = mFixture.Dbms().CreateTable("S");
  s.AddColumn("C", CTavChar(2));
  TavMemTableData& l = mFixture.Dbms().CreateTable("L");
  l.AddColumn("C", CTavChar(6));
  CTavChar ab(2), abcdef(6);
  ab.SetString(CTavUcStr("ab"));
  abcdef.SetString(CTavUcStr("abcdef"));
  s.AddRow({&ab});
  l.AddRow({&abcdef});
  Node tree = SetOp(Op::kUnion, Paren(Sel({{"C"}}, "S")), Sel({{"C"}}, "L"));
  auto compiled = CompileTree(*tree, mFixture);
  ASSERT_EQ(compiled->code, 0u);
  // The common type of CHAR(2) and CHAR(6) is CHAR(6). The shorter operand is the one inside the
  // subquery, so its rows must be delivered in a type that is not its own.
  ASSERT_EQ(compiled->columns->At(0).Type()->Length(), 6);
  // The values are characters, so the rows are fetched by hand and not through the integer helper.
  // Only their number and the absence of a null entry are checked.
  compiled->node->Open(&mFixture.Context());
  CTavPtrArray row(1);
  int32_t rows = 0;
  while (compiled->node->Fetch(&mFixture.Context(), &row)) {
    ASSERT_NE(row.Get(0), nullptr);
    ++rows;
  }
  compiled->node->Close(&mFixture.Context());
  EXPECT_EQ(rows, 2);
}

TEST_F(SetOpTest, JoinOperandPrintsInParentheses) {
  IntTable(mFixture.Dbms(), "P", {"A"}, {{1}, {2}});
  IntTable(mFixture.Dbms(), "Q", {"B"}, {{10}});
  IntTable(mFixture.Dbms(), "R", {"A", "B"}, {{1, 10}, {5, 5}});
  // The cross join gives (1,10) and (2,10), of which only (1,10) is also in R. Its columns pair by
  // position with those of R.
  Node tree = SetOp(Op::kIntersect, Sel({{"A"}, {"B"}}, "R"), JoinOf<CTavNodeCrossJoin>(Table("P"), Table("Q")));
  EXPECT_EQ(PrintedSql(*tree), "SELECT A, B FROM R INTERSECT (P CROSS JOIN Q)");
  EXPECT_EQ(RunSorted(*tree, mFixture), (IntRows{{1, 10}}));
}

TEST_F(SetOpTest, DistinctOperandsCombine) {
  // DISTINCT on the left matters under EXCEPT ALL. T holds (1,1) twice and V once, so without
  // DISTINCT one copy would remain in the result.
  Node tree = SetOp(Op::kExcept, Sel({{"A"}, {"B"}}, "T", nullptr, true), Sel({{"A"}, {"B"}}, "V", nullptr, true),
                    true);
  EXPECT_EQ(RunSorted(*tree, mFixture), (IntRows{{N, N}, {2, N}, {3, 3}}));
}

TEST_F(SetOpTest, CorrelatedSubqueryOverASetOperationIsEvaluatedPerOuterRow) {
  IntTable(mFixture.Dbms(), "K1", {"K"}, {{1}, {2}, {3}, {4}, {5}});
  IntTable(mFixture.Dbms(), "K2", {"K"}, {{2}, {4}});
  IntTable(mFixture.Dbms(), "K3", {"K"}, {{3}, {4}});
  // SELECT K FROM K1 WHERE K = (SELECT K FROM K2 WHERE K = K1.K UNION
  //                              SELECT K FROM K3 WHERE K = K1.K)
  Node inner = SetOp(Op::kUnion, Sel({{"K"}}, "K2", Eq(Col("K"), Col("K", "K1"))),
                     Sel({{"K"}}, "K3", Eq(Col("K"), Col("K", "K1"))));
  // Each outer K gives the inner UNION another value to filter by. For 1 and 5 both operands are
  // empty, so the subquery is NULL and the row is dropped. 4 is in both K2 and K3, and UNION must
  // reduce it to one row, because a subquery used as a value may return only one. Rows kept from
  // an earlier outer row would give wrong matches.
  QueryParts outer;
  std::vector<Node> items;
  items.push_back(Item(Col("K")));
  outer.select = Select(std::move(items));
  std::vector<Node> from;
  from.push_back(Table("K1"));
  outer.from = From(std::move(from));
  outer.where = Eq(Col("K"), Paren(std::move(inner)));
  Query query = MakeQuery(std::move(outer));
  CompiledQuery compiled(*query, mFixture);
  ASSERT_EQ(compiled.Code(), 0u);
  QueryResult result = compiled.Run();
  EXPECT_EQ(result.code, 0u);
  // The query has no ORDER BY, so the rows are sorted before they are compared.
  std::sort(result.rows.begin(), result.rows.end());
  EXPECT_EQ(result.rows, (std::vector<std::string>{"2", "3", "4"}));
}

// --- Running a parse node, Reset and Release ----------------------------------------------------

TEST_F(SetOpTest, ParseNodeDoesNotRun) {
  Node tree = SetOp(Op::kUnion, Sel({{"A"}}, "T"), Sel({{"A"}}, "U"));
  CTavExecContext& ec = mFixture.Context();
  // A tree that was never compiled has no row source to work with, so each entry point for running
  // must raise. The delete around Materialize frees the list should the call return one after all.
  EXPECT_EQ(RaisedBy([&] { tree->Open(&ec); }), kTavErrFeatureNotSupported);
  EXPECT_EQ(RaisedBy([&] { tree->Fetch(&ec, nullptr); }), kTavErrFeatureNotSupported);
  EXPECT_EQ(RaisedBy([&] { delete tree->Materialize(&ec); }), kTavErrFeatureNotSupported);
}

TEST_F(SetOpTest, ResetAndReleaseDropTheKeptRows) {
  Node tree = SetOp(Op::kUnion, Sel({{"A"}}, "T"), Sel({{"A"}}, "U"));
  auto compiled = CompileTree(*tree, mFixture);
  ASSERT_EQ(compiled->code, 0u);
  auto* exec = static_cast<CTavNodeSetOp*>(compiled->node.get());
  auto* sort = dynamic_cast<CTavRowSrcSort*>(mFixture.Statement().WorkingSources().Get(exec->RowSource()));
  ASSERT_NE(sort, nullptr);
  CTavExecContext& ec = mFixture.Context();
  // Open computes the combined rows and leaves them in the sorting source. Reset and Release are
  // each tested after a fresh open, so that each must drop the rows itself.
  ASSERT_EQ(exec->Open(&ec), 1);
  EXPECT_NE(sort->RowList(), nullptr);
  EXPECT_EQ(exec->Reset(&ec), 1);
  EXPECT_EQ(sort->RowList(), nullptr);
  ASSERT_EQ(exec->Open(&ec), 1);
  EXPECT_EQ(exec->Release(&ec), 1);
  EXPECT_EQ(sort->RowList(), nullptr);
  // A new open computes the rows again.
  EXPECT_EQ(RunOrdered(*compiled, mFixture), (IntRows{{N}, {1}, {2}, {3}, {4}}));
}

TEST_F(SetOpTest, MaterializeHandsOverTheCombinedRows) {
  Node tree = SetOp(Op::kIntersect, Sel({{"A"}, {"B"}}, "T"), Sel({{"A"}, {"B"}}, "U"));
  auto compiled = CompileTree(*tree, mFixture);
  ASSERT_EQ(compiled->code, 0u);
  // The caller owns the returned list, hence the unique_ptr. Its three rows are the distinct
  // common ones: (N,N), (1,1) and (2,N).
  std::unique_ptr<CTavRowList> list(compiled->node->Materialize(&mFixture.Context()));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->RowCount(), 3);
}

// Exercises the map without compiling a query. SetColumns is overloaded: the pointer form raises,
// while the reference form accepts the list.
TEST(SetOpCorrespondingMap, RefusesTheNodeInterfaceAndBadMappings) {
  CTavNodeCorrespondingMap map(2);
  EXPECT_EQ(map.Count(), 2);
  EXPECT_EQ(map.Kind(), 0);
  CTavColDscList columns(2);
  EXPECT_EQ(RaisedBy([&] { map.SetColumns(&columns); }), kTavErrFeatureNotSupported);
  EXPECT_EQ(map.SetColumns(columns), 1);
  EXPECT_EQ(RaisedBy([&] { map.Open(nullptr); }), kTavErrFeatureNotSupported);
  EXPECT_EQ(RaisedBy([&] { map.SetMapping(0, 0); }), kTavErrBadArguments);  // no operand yet
  // The second argument is the number of operand columns and bounds the source index. With 2
  // result columns and 3 operand columns, mapping 1 to 2 is valid, target 2 and source 3 are each
  // one past the end, and MapAt answers -1 for an index out of range.
  map.SetOperand(new CTavNodeUnion(), 3);
  EXPECT_EQ(map.SetMapping(1, 2), 1);
  EXPECT_EQ(map.MapAt(1), 2);
  EXPECT_EQ(RaisedBy([&] { map.SetMapping(2, 0); }), kTavErrBadArguments);
  EXPECT_EQ(RaisedBy([&] { map.SetMapping(0, 3); }), kTavErrBadArguments);
  EXPECT_EQ(map.MapAt(5), -1);
}

// --- PostgreSQL oracle -------------------------------------------------------------------------

// Generated tables T, U and V of (A, B): small values, NULLs and duplicates.
IntRows RandomRows(std::mt19937& random) {
  std::uniform_int_distribution<int> count(0, 14);
  std::uniform_int_distribution<int> value(0, 3);
  std::uniform_int_distribution<int> percent(0, 99);
  IntRows rows;
  for (int n = count(random); n > 0; --n) {
    std::vector<int32_t> row;
    for (int c = 0; c < 2; ++c) row.push_back(percent(random) < 15 ? N : value(random));
    rows.push_back(row);
  }
  return rows;
}

const char* const kTables[] = {"T", "U", "V"};

// A query primary: a query specification (plain, DISTINCT or filtered),
// TABLE t, or one of these in parentheses.
Node RandomPrimary(std::mt19937& random) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const char* table = kTables[pick(3)];
  const char* first = pick(2) ? "A" : "B";
  const char* second = pick(3) ? (first[0] == 'A' ? "B" : "A") : first;
  Node node;
  switch (pick(5)) {
    case 0: node = Explicit(table); break;
    case 1: node = Sel({{first}, {second}}, table, nullptr, true); break;
    case 2: node = Sel({{first}, {second}}, table, Gt(Col(first), Int(pick(3)))); break;
    case 3: node = Sel({{first}, {second}}, table, IsNull(Col(second))); break;
    default: node = Sel({{first}, {second}}, table); break;
  }
  if (pick(5) == 0) node = Paren(std::move(node));
  return node;
}

// Grows mostly to the left, as chained operators do: the right operand is nested one time in three
// and otherwise a primary. Depth 3 allows at most 8 primaries, and a quarter of the draws stop at
// a single primary.
Node RandomSetOp(std::mt19937& random, int depth) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  if (depth == 0 || pick(4) == 0) return RandomPrimary(random);
  const Op op = Op(pick(3));
  // The operands are drawn in separate statements because the evaluation order of function
  // arguments is unspecified, and the trees for a seed depend on the order of the draws.
  Node left = RandomSetOp(random, depth - 1);
  Node right = pick(3) == 0 ? RandomSetOp(random, depth - 1) : RandomPrimary(random);
  return SetOp(op, std::move(left), std::move(right), pick(2) == 1);
}

// Writes a row as text, such as "2|NULL", in the same form that the oracle test builds from
// PostgreSQL's answer. The two must stay in step.
std::string RowKey(const std::vector<int32_t>& row) {
  std::string key;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i) key += "|";
    key += row[i] == N ? std::string("NULL") : std::to_string(row[i]);
  }
  return key;
}

std::string PgCreate(const char* table, const IntRows& rows) {
  // PostgreSQL folds unquoted names to lower case, so these columns match the A and B of the
  // printed queries.
  std::string sql = "CREATE TEMP TABLE " + std::string(table) + " (a integer, b integer);\n";
  // VALUES needs at least one row, so an empty table gets no INSERT.
  if (rows.empty()) return sql;
  sql += "INSERT INTO " + std::string(table) + " VALUES ";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) sql += ", ";
    sql += "(" + (rows[i][0] == N ? std::string("NULL") : std::to_string(rows[i][0])) + ", " +
           (rows[i][1] == N ? std::string("NULL") : std::to_string(rows[i][1])) + ")";
  }
  return sql + ";\n";
}

// For each seed the same three tables are filled on both sides. Each query is printed, run here,
// and appended to one script; PostgreSQL then answers the whole script at once, and the answers
// are split by query and compared as sorted lists of row keys.
TEST(SetOpOracle, GeneratedQueriesGiveTheSameMultisetsAsPostgres) {
  PgServer& pg = SharedPgServer();
  // An unavailable server fails the test instead of skipping it, so the comparison cannot silently
  // drop out.
  ASSERT_TRUE(pg.Running()) << pg.Error();
  constexpr int kSeeds = 10;
  constexpr int kQueriesPerSeed = 30;
  int32_t compared = 0;
  int32_t nonEmpty = 0;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    std::mt19937 random(seed * 7919u);
    TavMemFixture fixture;
    std::string script;
    for (const char* table : kTables) {
      const IntRows rows = RandomRows(random);
      IntTable(fixture.Dbms(), table, {"A", "B"}, rows);
      script += PgCreate(table, rows);
    }
    std::vector<std::string> printed;
    std::vector<std::vector<std::string>> ours;
    for (int q = 0; q < kQueriesPerSeed; ++q) {
      Node tree = RandomSetOp(random, 3);
      printed.push_back(PrintedSql(*tree));
      IntRows rows = RunSorted(*tree, fixture);
      std::vector<std::string> keys;
      for (const auto& row : rows) keys.push_back(RowKey(row));
      // The keys are sorted again as text because that order differs from the integer order of
      // RunSorted: "NULL" sorts after digits, while kNull sorts before them. The keys from
      // PostgreSQL are sorted the same way.
      std::sort(keys.begin(), keys.end());
      ours.push_back(keys);
      // A one-field marker row separates the answers of the queries.
      script += "SELECT 'Q" + std::to_string(q) + "';\n" + printed.back() + ";\n";
    }
    std::vector<PgRow> pgRows;
    ASSERT_TRUE(pg.Query(script, &pgRows)) << pg.Error();
    std::vector<std::vector<std::string>> theirs(kQueriesPerSeed);
    // Stays -1 until the first marker arrives, so a data row before any marker is caught below
    // instead of being used with a bad index.
    int current = -1;
    for (const PgRow& row : pgRows) {
      // Generated queries have two columns, so a row with one field can only be a marker; 'Q12'
      // selects the answers of query 12. Without markers a query with no rows would go unnoticed
      // and later answers would be credited to the wrong query.
      if (row.size() == 1 && !row[0].empty() && row[0][0] == 'Q') {
        current = std::stoi(row[0].substr(1));
        continue;
      }
      ASSERT_EQ(row.size(), 2u);
      ASSERT_GE(current, 0);
      std::string key;
      // An empty field stands for NULL. This is unambiguous here because the columns are integers,
      // whose text is never empty.
      for (size_t i = 0; i < row.size(); ++i) key += (i ? "|" : "") + (row[i].empty() ? std::string("NULL") : row[i]);
      theirs[size_t(current)].push_back(key);
    }
    for (int q = 0; q < kQueriesPerSeed; ++q) {
      std::sort(theirs[size_t(q)].begin(), theirs[size_t(q)].end());
      // The message gives the seed and the printed query, which is enough to repeat a failing
      // case.
      EXPECT_EQ(ours[size_t(q)], theirs[size_t(q)]) << "seed " << seed << ": " << printed[size_t(q)];
      ++compared;
      if (!ours[size_t(q)].empty()) ++nonEmpty;
    }
  }
  EXPECT_EQ(compared, kSeeds * kQueriesPerSeed);
  // The generator must produce results worth comparing.
  EXPECT_GT(nonEmpty, compared / 2);
}

}  // namespace
