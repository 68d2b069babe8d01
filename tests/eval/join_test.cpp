// Tests of the nested-loop join and its push-down optimiser over the
// in-memory driver: which conjuncts reach the driver cursors, the loop
// order, sorted copies of unindexed partners, and join results against a
// naive nested loop over the same data.
#include "tav/sql/eval/join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/boolean.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/filter.h"
#include "tav/sql/eval/isnull.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/sql/eval/tableref.h"
#include "tav/sql/eval/tablesrc.h"
#include "tav/values/coldsc.h"
#include "tav/values/integer.h"
#include "tests/eval/inttables.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"

namespace {

using tavtest::kNull;

using tavtest::Long;

// Gives up ownership through release(): the result is meant to go straight into a tree, as with
// Col() and the operator helpers below.
CTavNode* IntLit(int32_t v) {
  auto* value = new CTavInteger();
  value->SetValue(v);
  return tavtest::Literal(value).release();
}

CTavNode* Col(const char* table, const char* column) {
  return tavtest::ColumnRef(column, table).release();
}

// Builds any two-operand node. The operands are handed over as raw pointers, so each call needs
// freshly built ones and a subtree must not be used twice.
template <class Node>
CTavNode* Binary(CTavNode* left, CTavNode* right) {
  auto* node = new Node();
  node->SetLeft(left);
  node->SetRight(right);
  return node;
}
CTavNode* Eq(CTavNode* l, CTavNode* r) { return Binary<CTavNodeEq>(l, r); }
CTavNode* Gt(CTavNode* l, CTavNode* r) { return Binary<CTavNodeGt>(l, r); }
CTavNode* Lt(CTavNode* l, CTavNode* r) { return Binary<CTavNodeLt>(l, r); }
CTavNode* And(CTavNode* l, CTavNode* r) { return Binary<CTavNodeAnd>(l, r); }
CTavNode* Or(CTavNode* l, CTavNode* r) { return Binary<CTavNodeOr>(l, r); }
CTavNode* IsNull(CTavNode* operand) {
  auto* node = new CTavNodeIsNull();
  node->SetChild(operand);
  return node;
}

using Rows = tavtest::IntRows;

// A stand-in for a LIKE on one row source (push-down class 9): TRUE when
// column `column` of source `source` equals `wanted`.
class CLikeProbe : public CTavNode {
 public:
  CLikeProbe(int32_t source, int32_t column, int32_t wanted)
      : mSource(source), mColumn(column), mWanted(wanted) {}
  int Test(CTavExecContext* ec) override {
    // Counted before the NULL check, so mTests is the number of rows looked at, whatever the
    // answer was.
    ++mTests;
    // Looks the source up by number at each test, so it reads the current row of whatever row
    // source stands under that number at the time.
    CTavValue* v = ec->mStatement->WorkingSources().Get(mSource)->GetValue(mColumn);
    // A missing or NULL cell answers UNKNOWN, as a real comparison would, and not FALSE.
    if (!v || v->IsNull()) return TAV_UNKNOWN;
    return Long(v) == mWanted ? TAV_TRUE : TAV_FALSE;
  }
  int32_t SourceIndex() override { return mSource; }
  // Fixed class, whatever join asks. It steers the optimiser to the LIKE treatment without needing
  // a pattern or a string column.
  int32_t Selectivity(CTavNodeNestedLoop*, CTavExecContext*) override { return kTavSelLike; }
  int32_t mTests = 0;

 private:
  int32_t mSource, mColumn, mWanted;
};

class JoinTest : public ::testing::Test, public TavMemFixture {
 protected:
  // The scope list points at joins that belong to the filters, so it is emptied before the filters
  // are destroyed. The fixture base still exists here, since bases are destroyed after this body
  // and the members.
  ~JoinTest() override {
    Statement().Scopes()->DetachAll();
    mFilters.clear();
  }

  // A stored table of INTEGER columns; kNull cells are NULL.
  TavMemTableData& Table(const char* name, std::initializer_list<const char*> columns,
                         const Rows& rows) {
    return tavtest::IntTable(Dbms(), name, columns, rows);
  }

  // A base-table row source over `name`, correlation name `name`; its number.
  int32_t Source(const char* name) { return AddTableSource(name, name); }
  // Look the source up again after a run: the optimiser may have put a sorted copy under the same
  // number, which leaves an earlier pointer out of date.
  CTavRowSrc* RowSource(int32_t n) { return Statement().WorkingSources().Get(n); }

  // A filter over a join of `numbers` (FROM order), the join at the head of
  // the scope list while the query compiles.
  CTavNodeFilter* Query(std::initializer_list<int32_t> numbers) {
    auto filter = std::make_unique<CTavNodeFilter>();
    auto* join = new CTavNodeNestedLoop(int32_t(numbers.size()));
    int32_t i = 0;
    for (int32_t n : numbers) {
      auto* ref = new CTavNodeTableRef();
      ref->SetSourceNumber(n);
      // The loop position i and the source number n are separate things. The optimiser may reorder
      // the positions, while the number keeps naming the same row source.
      join->SetSource(i++, ref);
    }
    filter->SetSource(join);
    // Gives the join access to the filter's WHERE pointer. Through it the join can take conjuncts
    // out of the tree, down to a null Where() when nothing is left for the filter to test.
    join->SetWhereSlot(filter->WhereSlot());
    // Must happen before Where() and Select() compile, since names are resolved and conjuncts
    // registered through the scope list. A later Query() puts its join in front and becomes the
    // innermost scope.
    Statement().Scopes()->Prepend(join);
    mFilters.push_back(std::move(filter));
    return mFilters.back().get();
  }
  // 1 when the join's last plan tests a conjunct at one of its loop positions.
  bool TestedInLoop(CTavNodeFilter* filter) {
    // Rests on the wording of the plan text: if DescribePlan() changes its " tested: " marker,
    // this answers false for each plan. Call it after Run(), because the plan is made when the
    // query opens.
    CTavUcStr text;
    JoinOf(filter)->DescribePlan(&Context(), text);
    std::string narrow;
    // Narrowing each UTF-16 unit to a char is enough here, as the marker searched for is plain
    // ASCII.
    for (int32_t i = 0; i < text.Length(); ++i) narrow += char(text.Text()[i]);
    return narrow.find(" tested: ") != std::string::npos;
  }
  // The unchecked cast holds because Query() puts nothing but a nested-loop join under a filter.
  static CTavNodeNestedLoop* JoinOf(CTavNodeFilter* filter) {
    return static_cast<CTavNodeNestedLoop*>(filter->Source());
  }

  // Compiles the WHERE tree (taking `where` over) into the filter.
  void Where(CTavNodeFilter* filter, CTavNode* where) {
    // The parse tree is dropped on return. The filter gets the separate compiled tree, and
    // pointers to conjuncts must be taken from that one.
    std::unique_ptr<CTavNode> parse(where);
    CTavCompileContext cc;
    cc.mClause = kTavClauseWhere;
    CTavNode* compiled = nullptr;
    // A failed ASSERT returns from this helper only. The test itself goes on, with the filter left
    // without a WHERE tree.
    ASSERT_EQ(RaisedBy([&] { compiled = parse->CompilePredicate(&Context(), &cc); }), 0u);
    filter->SetWhere(compiled);
  }
  // Compiles select-list columns (binding them) before the query opens.
  void Select(std::initializer_list<std::pair<const char*, const char*>> columns) {
    // Appends to mSelect, so a test that builds a second query has to clear the list first. The
    // order of binding matters too: it decides the column order of a sorted copy.
    for (const auto& [table, column] : columns) {
      std::unique_ptr<CTavNode> parse(Col(table, column));
      CTavColDsc dsc;
      CTavCompileContext cc;
      CTavNode* compiled = nullptr;
      ASSERT_EQ(RaisedBy([&] { compiled = parse->CompileValue(&dsc, &Context(), &cc); }), 0u);
      mSelect.emplace_back(compiled);
    }
  }
  // Opens the filter, reads every row through the select list, closes.
  Rows Run(CTavNodeFilter* filter) {
    Rows rows;
    EXPECT_EQ(RaisedBy([&] {
                filter->Open(&Context());
                // No buffer is passed. A fetched row is the set of current rows of the sources,
                // and the select items read it from there before the next fetch moves on.
                while (filter->Fetch(&Context(), nullptr)) {
                  std::vector<int32_t> row;
                  for (auto& item : mSelect) row.push_back(Long(item->Evaluate(&Context())));
                  rows.push_back(row);
                }
                filter->Close(&Context());
              }),
              0u);
    // The loop order is the optimiser's choice, so rows are compared in sorted order. Duplicates
    // are kept and still count.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The driver's record of the (latest) cursor on table `name`.
  const TavMemCursorRecord* CursorOf(const char* name) {
    // Runs through the whole log without stopping, so the last match wins; null when the table had
    // no cursor. The pointer leads into the log, so use it before the log is cleared or grows.
    const TavMemCursorRecord* found = nullptr;
    for (const auto& record : Log().mCursors)
      if (record.mTable == name) found = &record;
    return found;
  }

  std::vector<std::unique_ptr<CTavNodeFilter>> mFilters;
  std::vector<std::unique_ptr<CTavNode>> mSelect;
};

Rows Sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Three rows have A = 5, one has a NULL A and B = 8, and the other two have A = 4 and A = 6.
// Several tests below count on exactly these numbers.
const Rows kT{{5, 1}, {5, 3}, {4, 9}, {5, 7}, {kNull, 8}, {6, 3}};

TEST_F(JoinTest, OneTableEqualityAndComparisonArePushedAndLeaveTheWhereTree) {
  Table("T", {"A", "B"}, kT);
  const int32_t t = Source("T");
  CTavNodeFilter* q = Query({t});
  Select({{"T", "A"}, {"T", "B"}});
  Where(q, And(Eq(Col("T", "A"), IntLit(5)), Gt(Col("T", "B"), IntLit(2))));
  // The AND itself is not registered; its two sides are, one by one.
  ASSERT_EQ(JoinOf(q)->Conjuncts()->Count(), 2);

  EXPECT_EQ(Run(q), Sorted({{5, 3}, {5, 7}}));
  EXPECT_EQ(q->Where(), nullptr);  // the filter tests nothing
  const TavMemCursorRecord* cursor = CursorOf("T");
  ASSERT_NE(cursor, nullptr);
  ASSERT_EQ(cursor->mConditions.size(), 2u);
  // Conditions arrive in the order written in the WHERE clause, with columns numbered from 0 as in
  // the table.
  EXPECT_EQ(cursor->mConditions[0].mColumn, 0);
  EXPECT_EQ(cursor->mConditions[0].mOperator, kTavKindEq);
  EXPECT_EQ(cursor->mConditions[1].mColumn, 1);
  EXPECT_EQ(cursor->mConditions[1].mOperator, kTavKindGt);
  EXPECT_EQ(JoinOf(q)->Optimised(), 1);
  EXPECT_EQ(JoinOf(q)->Garbage()->Count(), 3);  // both conjuncts and their AND
}

TEST_F(JoinTest, ComparisonsThatNeverRegisterAreTestedInTheLoop) {
  // Each case builds its tree by a function, because Where() consumes the tree and the names must
  // resolve against the query made in the same pass.
  const struct {
    const char* name;
    CTavNode* (*where)();
  } cases[] = {
      {"ConstantLessThanColumn", [] { return Lt(IntLit(5), Col("T", "A")); }},
      {"ConjunctUnderOr",
       [] { return Or(Eq(Col("T", "A"), IntLit(5)), Eq(Col("T", "B"), IntLit(9))); }},
  };
  // Parallel to cases. 5 < A leaves just the row with A = 6; the OR takes the three rows with A =
  // 5 and adds {4, 9} for B = 9.
  const Rows expected[] = {Sorted({{6, 3}}), Sorted({{5, 1}, {5, 3}, {4, 9}, {5, 7}})};
  Table("T", {"A", "B"}, kT);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Without this, CursorOf("T") could answer with the cursor of the case before.
    Log().Clear();
    const int32_t t = Source("T");
    CTavNodeFilter* q = Query({t});
    // The old items are bound to the previous case's source and would read that one's rows.
    mSelect.clear();
    Select({{"T", "A"}, {"T", "B"}});
    Where(q, cases[i].where());
    EXPECT_EQ(JoinOf(q)->Conjuncts()->Count(), 0);
    EXPECT_EQ(Run(q), expected[i]);
    EXPECT_EQ(q->Where(), nullptr);
    EXPECT_TRUE(TestedInLoop(q));
    ASSERT_NE(CursorOf("T"), nullptr);
    EXPECT_TRUE(CursorOf("T")->mConditions.empty());
    // Takes the finished query off the scope list, so that the next case resolves T against its
    // own join alone.
    Statement().Scopes()->DetachAll();
  }
}

TEST_F(JoinTest, UniqueIndexJoinPlacesTheOtherTableFirstAndKeysTheIndexedOne) {
  // A = 2 occurs twice, so one T2 row must serve two T1 rows. The NULL key and T2's key 5 have no
  // partner and must vanish.
  Table("T1", {"A", "X"}, {{1, 10}, {2, 20}, {2, 21}, {4, 40}, {kNull, 50}});
  Table("T2", {"B", "Y"}, {{2, 200}, {4, 400}, {5, 500}, {1, 100}})
      .AddIndex("T2B", {"B"}, 1);
  const int32_t t1 = Source("T1");
  const int32_t t2 = Source("T2");
  CTavNodeFilter* q = Query({t2, t1});  // written the other way round
  Select({{"T1", "X"}, {"T2", "Y"}});
  Where(q, Eq(Col("T1", "A"), Col("T2", "B")));
  CTavNode* conjunct = static_cast<CTavNode*>(JoinOf(q)->Conjuncts()->First());
  ASSERT_NE(conjunct, nullptr);
  // Asked before the run plans the join. The class depends on the join and its sources, here on
  // the unique index over T2.B.
  EXPECT_EQ(conjunct->Selectivity(JoinOf(q), &Context()), kTavSelJoinUnique);

  EXPECT_EQ(Run(q), Sorted({{10, 100}, {20, 200}, {21, 200}, {40, 400}}));
  // T1 was written second but becomes the outer loop: each of its rows then needs a single keyed
  // look-up in T2.
  EXPECT_EQ(JoinOf(q)->Source(0)->SourceNumber(), t1);
  EXPECT_EQ(JoinOf(q)->Source(1)->SourceNumber(), t2);
  EXPECT_EQ(q->Where(), nullptr);
  const TavMemCursorRecord* outer = CursorOf("T1");
  const TavMemCursorRecord* inner = CursorOf("T2");
  ASSERT_TRUE(outer && inner);
  // The single equality serves as the key of the inner cursor, so nothing is left to restrict the
  // outer one.
  EXPECT_TRUE(outer->mConditions.empty());
  ASSERT_EQ(inner->mConditions.size(), 1u);
  EXPECT_EQ(inner->mConditions[0].mColumn, 0);
  EXPECT_EQ(inner->mConditions[0].mOperator, kTavKindEq);
  // Keyed on T1.A's current-row value object: it follows T1's rows.
  EXPECT_EQ(inner->mConditions[0].mValue, RowSource(t1)->GetValue(0));
}

TEST_F(JoinTest, JoinWithoutIndexesCopiesTheSmallerSideHoldingOnlyReadColumns) {
  Rows big, small{{3, 30, 0}, {1, 10, 0}, {3, 31, 0}};
  // A runs through 0 to 4 over 12 rows, so A = 3 occurs twice and A = 1 three times. With SMALL's
  // keys 3, 1, 3 the join has 2 * 2 + 3 * 1 = 7 rows.
  for (int32_t i = 0; i < 12; ++i) big.push_back({i % 5, i, i * 2});
  Table("BIG", {"A", "X", "U"}, big);
  Table("SMALL", {"B", "Z", "W"}, small);
  const int32_t nb = Source("BIG");
  const int32_t ns = Source("SMALL");
  CTavNodeFilter* q = Query({ns, nb});
  Select({{"BIG", "X"}, {"SMALL", "Z"}});
  Where(q, Eq(Col("SMALL", "B"), Col("BIG", "A")));

  Rows expected;
  // Neither table has a NULL key, so comparing the plain numbers gives the SQL answer.
  for (const auto& b : big)
    for (const auto& s : small)
      if (b[0] == s[0]) expected.push_back({b[1], s[1]});
  EXPECT_EQ(Run(q), Sorted(expected));
  CTavRowSrc* copy = RowSource(ns);
  // Looked up after the run: the number that stood for the table SMALL now leads to its sorted
  // copy.
  ASSERT_EQ(copy->Kind(), kTavRowSrcSort);
  ASSERT_EQ(copy->Columns()->Count(), 2);  // B and Z; W is never read
  std::unique_ptr<CTavColDscList> stored(Dbms().FindTable("SMALL")->NewColumnList());
  // In binding order: Z (select list) before B (WHERE).
  EXPECT_EQ(copy->Columns()->At(0).Name(), stored->At(1).Name());
  EXPECT_EQ(copy->Columns()->At(1).Name(), stored->At(0).Name());
  EXPECT_EQ(copy->RowCount(), 3);
  EXPECT_EQ(RowSource(nb)->Kind(), kTavRowSrcTable);
  // SMALL was written first, yet BIG drives the loop and the copy is searched from inside it.
  EXPECT_EQ(JoinOf(q)->Source(0)->SourceNumber(), nb);  // the outer loop
  EXPECT_EQ(JoinOf(q)->Source(1)->SourceNumber(), ns);
  EXPECT_EQ(q->Where(), nullptr);
}

TEST_F(JoinTest, EqualityOfTwoColumnsOfOneSourceIsTestedNotPushed) {
  // Rows {1, 1} and {3, 3} pass, {1, 2} fails, and two NULLs compare as UNKNOWN and fail too. Each
  // passing row pairs with both rows of U, which gives four rows.
  Table("T", {"A", "B"}, {{1, 1}, {1, 2}, {3, 3}, {kNull, kNull}});
  Table("U", {"C"}, {{7}, {8}});
  const int32_t t = Source("T");
  const int32_t u = Source("U");
  CTavNodeFilter* q = Query({t, u});
  Select({{"T", "A"}, {"U", "C"}});
  Where(q, Eq(Col("T", "A"), Col("T", "B")));
  EXPECT_EQ(Run(q), Sorted({{1, 7}, {1, 8}, {3, 7}, {3, 8}}));
  EXPECT_EQ(q->Where(), nullptr);
  EXPECT_TRUE(TestedInLoop(q));
  EXPECT_EQ(RowSource(t)->Kind(), kTavRowSrcTable);
  // Both sides of the equality come from the row being fetched, so there is no value from
  // elsewhere that could restrict the cursor on T.
  ASSERT_NE(CursorOf("T"), nullptr);
  EXPECT_TRUE(CursorOf("T")->mConditions.empty());
}

TEST_F(JoinTest, OuterQueryColumnIsNotPushedAndIsTestedForEveryRow) {
  Table("O", {"X"}, {{7}, {3}});
  Table("T", {"A"}, {{1}, {2}, {3}});
  const int32_t o = Source("O");
  const int32_t t = Source("T");
  CTavNodeFilter* outer = Query({o});
  CTavNodeFilter* inner = Query({t});  // the subquery: now the innermost scope
  Select({{"T", "A"}});
  Where(inner, Gt(Col("O", "X"), IntLit(5)));
  // A conjunct registers with the innermost join even when its column belongs to an outer query.
  // Being registered therefore does not mean being pushed.
  ASSERT_EQ(JoinOf(inner)->Conjuncts()->Count(), 1);
  EXPECT_EQ(JoinOf(outer)->Conjuncts()->Count(), 0);

  // The outer filter is never run. The test moves O's row source by hand to play the part of the
  // enclosing query's loop.
  CTavRowSrc* os = RowSource(o);
  os->SetContext(&Context());
  os->Open(nullptr);
  ASSERT_EQ(os->First(), 1);  // X = 7
  EXPECT_EQ(Run(inner).size(), 3u);
  EXPECT_EQ(inner->Where(), nullptr);
  EXPECT_TRUE(TestedInLoop(inner));
  ASSERT_EQ(os->Next(), 1);  // X = 3
  // The same plan runs again with O on its second row. 3 > 5 fails for all three rows of T, so X
  // must be read anew and not kept from the first run.
  EXPECT_EQ(Run(inner).size(), 0u);
  for (const auto& record : Log().mCursors) EXPECT_TRUE(record.mConditions.empty()) << record.mTable;
}

TEST_F(JoinTest, AfterTheLastRowFetchAnswersZeroOnceThenRaisesInvalidCursorState) {
  Table("T", {"A"}, {{1}, {2}});
  const int32_t t = Source("T");
  // Used without a filter and without a WHERE slot, so the states of Fetch() show without anything
  // above the join.
  CTavNodeNestedLoop join(1);
  auto* ref = new CTavNodeTableRef();
  ref->SetSourceNumber(t);
  join.SetSource(0, ref);
  EXPECT_EQ(RaisedBy([&] { join.Fetch(&Context(), nullptr); }), kTavErrJoinCursorState)
      << "never opened";
  // Starts at a number Fetch() is not expected to give, so a call that leaves got unassigned is
  // noticed.
  int got = -1;
  ASSERT_EQ(RaisedBy([&] { join.Open(&Context()); }), 0u);
  ASSERT_EQ(RaisedBy([&] { got = join.Fetch(&Context(), nullptr); }), 0u);
  EXPECT_EQ(got, 1);
  ASSERT_EQ(RaisedBy([&] { got = join.Fetch(&Context(), nullptr); }), 0u);
  EXPECT_EQ(got, 1);
  ASSERT_EQ(RaisedBy([&] { got = join.Fetch(&Context(), nullptr); }), 0u);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(RaisedBy([&] { join.Fetch(&Context(), nullptr); }), kTavErrJoinCursorState);
  // Asked a second time to show that the error state lasts, and that raising it does not reset the
  // join.
  EXPECT_EQ(RaisedBy([&] { join.Fetch(&Context(), nullptr); }), kTavErrJoinCursorState);
  // Opening again starts over.
  ASSERT_EQ(RaisedBy([&] { join.Close(&Context()); join.Open(&Context()); }), 0u);
  ASSERT_EQ(RaisedBy([&] { got = join.Fetch(&Context(), nullptr); }), 0u);
  EXPECT_EQ(got, 1);
}

TEST_F(JoinTest, EmptyFirstSourceYieldsNoRowWithoutFetchingInnerSources) {
  Table("E", {"A"}, {});
  Table("T", {"B"}, {{1}, {2}});
  Table("U", {"C"}, {{3}});
  const int32_t e = Source("E"), t = Source("T"), u = Source("U");
  CTavNodeFilter* q = Query({e, t, u});
  Select({{"E", "A"}, {"T", "B"}, {"U", "C"}});
  EXPECT_TRUE(Run(q).empty());
  ASSERT_TRUE(CursorOf("E") && CursorOf("T") && CursorOf("U"));
  // The one fetch is the call that finds the end. The inner cursors exist but are never asked for
  // a row.
  EXPECT_EQ(CursorOf("E")->mFetches, 1);
  EXPECT_EQ(CursorOf("T")->mFetches, 0);
  EXPECT_EQ(CursorOf("U")->mFetches, 0);
}

TEST_F(JoinTest, LikeOnOneSourceOfTwoBecomesASortedCopyOfThePassingRows) {
  Table("T", {"A", "K"}, {{1, 0}, {2, 1}, {3, 1}, {4, 0}});
  Table("U", {"C"}, {{7}, {8}});
  const int32_t t = Source("T"), u = Source("U");
  CTavNodeFilter* q = Query({t, u});
  Select({{"T", "A"}, {"T", "K"}, {"U", "C"}});
  auto* like = new CLikeProbe(t, 1, 1);
  q->SetWhere(like);
  // The probe bypasses Where(), so it is put into the tree and registered by hand. Both must name
  // the same node, since the join takes out of the tree what it finds in its list.
  JoinOf(q)->AddConjunct(like);
  EXPECT_EQ(Run(q), Sorted({{2, 1, 7}, {2, 1, 8}, {3, 1, 7}, {3, 1, 8}}));
  EXPECT_EQ(q->Where(), nullptr);
  ASSERT_EQ(RowSource(t)->Kind(), kTavRowSrcSort);
  EXPECT_EQ(RowSource(t)->RowCount(), 2);
  // The probe is still alive here although the WHERE tree no longer holds it. A test for each
  // joined pair would have counted 4 * 2 = 8.
  EXPECT_EQ(like->mTests, 4);  // once per row of T, while copying
}

TEST_F(JoinTest, LikeOnTheOnlySourceStaysInTheWhereTree) {
  Table("T", {"A", "K"}, {{1, 0}, {2, 1}, {3, 1}});
  const int32_t t = Source("T");
  CTavNodeFilter* q = Query({t});
  Select({{"T", "A"}, {"T", "K"}});
  auto* like = new CLikeProbe(t, 1, 1);
  q->SetWhere(like);
  JoinOf(q)->AddConjunct(like);
  EXPECT_EQ(Run(q), Sorted({{2, 1}, {3, 1}}));
  // With a single source there is no join partner to copy for. The probe remains the filter's own
  // test, and the base table is read directly.
  EXPECT_EQ(q->Where(), like);
  EXPECT_EQ(RowSource(t)->Kind(), kTavRowSrcTable);
}

TEST_F(JoinTest, IsNullOnOneTableIsPushedWithCode99) {
  Table("T", {"A", "B"}, kT);
  const int32_t t = Source("T");
  CTavNodeFilter* q = Query({t});
  Select({{"T", "B"}});
  Where(q, IsNull(Col("T", "A")));
  EXPECT_EQ(Run(q), Sorted({{8}}));
  EXPECT_EQ(q->Where(), nullptr);
  ASSERT_NE(CursorOf("T"), nullptr);
  ASSERT_EQ(CursorOf("T")->mConditions.size(), 1u);
  EXPECT_EQ(CursorOf("T")->mConditions[0].mOperator, kTavKindIsNull);
  // IS NULL compares with nothing, so the condition carries an operator and a column but no value.
  EXPECT_EQ(CursorOf("T")->mConditions[0].mValue, nullptr);
}

TEST_F(JoinTest, OnlyThirtyTwoConjunctsArePushedTheRestAreTestedInTheLoop) {
  Table("T", {"A", "B"}, kT);
  const int32_t t = Source("T");
  CTavNodeFilter* q = Query({t});
  Select({{"T", "A"}});
  CTavNode* where = Gt(Col("T", "A"), IntLit(-1));
  // One comparison from the line above and 32 from k = 2 to 33 make 33. Each holds for every
  // non-NULL A, so the row count stays at 5 whichever of them is pushed.
  for (int32_t k = 2; k <= 33; ++k) where = And(where, Gt(Col("T", "A"), IntLit(-k)));
  Where(q, where);
  ASSERT_EQ(JoinOf(q)->Conjuncts()->Count(), 33);
  EXPECT_EQ(Run(q).size(), 5u);  // the NULL row fails
  ASSERT_NE(CursorOf("T"), nullptr);
  EXPECT_EQ(CursorOf("T")->mConditions.size(), 32u);
  EXPECT_EQ(q->Where(), nullptr);
  EXPECT_TRUE(TestedInLoop(q));  // the 33rd
}

TEST_F(JoinTest, SecondOpenKeepsThePlan) {
  Table("T", {"A", "B"}, kT);
  const int32_t t = Source("T");
  CTavNodeFilter* q = Query({t});
  Select({{"T", "B"}});
  Where(q, Eq(Col("T", "A"), IntLit(5)));
  EXPECT_EQ(Run(q).size(), 3u);
  // Remembered between the runs: an unchanged count shows that the second run works with the
  // cursor of the first.
  const size_t cursors = Log().mCursors.size();
  EXPECT_EQ(Run(q).size(), 3u);
  EXPECT_EQ(Log().mCursors.size(), cursors);  // no new driver cursor
}

// Join results against a naive nested loop over the same rows, with and
// without indexes on the join columns.
struct JoinCase {
  const char* name;
  const char* index2;  // index on T2.B: "", "index", "unique"
  const char* index3;  // index on T3.C
};

class JoinResults : public JoinTest, public ::testing::WithParamInterface<JoinCase> {};

// Any other word, such as the empty string, adds no index. For "unique" the caller must supply
// distinct keys.
void AddIndex(TavMemTableData& t, const char* how, const char* column) {
  if (std::string(how) == "index") t.AddIndex("I", {column}, 0);
  if (std::string(how) == "unique") t.AddIndex("U", {column}, 1);
}

TEST_P(JoinResults, TwoAndThreeTableJoinsEqualANaiveNestedLoop) {
  const JoinCase& c = GetParam();
  // A unique index needs distinct keys, so the data changes with the case: T2.B is 0 to 5 instead
  // of 0, 1, 2 twice over. The expected rows are computed from the same data and follow by
  // themselves.
  const bool unique2 = std::string(c.index2) == "unique";
  const bool unique3 = std::string(c.index3) == "unique";
  Rows r1, r2, r3;
  for (int32_t i = 0; i < 9; ++i) r1.push_back({i % 4, i, i % 3 == 0 ? kNull : i % 5});
  for (int32_t i = 0; i < 6; ++i) r2.push_back({unique2 ? i : i % 3, 100 + i, i % 4});
  for (int32_t i = 0; i < 5; ++i) r3.push_back({unique3 ? i : i % 2, 1000 + i});
  // A row with a NULL join key, which must join with nothing whether or not there is an index.
  r2.push_back({kNull, 199, 1});
  Table("T1", {"A", "X", "D"}, r1);
  AddIndex(Table("T2", {"B", "Y", "E"}, r2), c.index2, "B");
  AddIndex(Table("T3", {"C", "Z"}, r3), c.index3, "C");

  {
    SCOPED_TRACE("two tables");
    const int32_t n1 = Source("T1"), n2 = Source("T2");
    CTavNodeFilter* q = Query({n1, n2});
    mSelect.clear();
    Select({{"T1", "X"}, {"T2", "Y"}});
    // Y starts at 100, so the second conjunct removes exactly the first row of T2. It mixes a
    // one-table condition with the join condition.
    Where(q, And(Eq(Col("T1", "A"), Col("T2", "B")), Gt(Col("T2", "Y"), IntLit(100))));
    Rows expected;
    for (const auto& a : r1)
      for (const auto& b : r2)
        if (a[0] != kNull && a[0] == b[0] && b[1] > 100) expected.push_back({a[1], b[1]});
    EXPECT_EQ(Run(q), Sorted(expected));
    Statement().Scopes()->DetachAll();
  }
  {
    SCOPED_TRACE("three tables");
    const int32_t n1 = Source("T1"), n2 = Source("T2"), n3 = Source("T3");
    // T3 is written first although no condition links it to T1 directly; T2 stands between them.
    // The result must not depend on the written order.
    CTavNodeFilter* q = Query({n3, n1, n2});
    mSelect.clear();
    Select({{"T1", "X"}, {"T2", "Y"}, {"T3", "Z"}});
    Where(q, And(And(Eq(Col("T1", "A"), Col("T2", "B")), Eq(Col("T2", "E"), Col("T3", "C"))),
                 Lt(Col("T1", "D"), IntLit(4))));
    // Here kNull is the plain number -999, which would pass D < 4, so D needs its own NULL check.
    // A lies between 0 and 3 and can never equal a NULL B, so the keys need none.
    Rows expected;
    for (const auto& a : r1)
      for (const auto& b : r2)
        for (const auto& d : r3)
          if (a[0] == b[0] && b[2] == d[0] && a[2] != kNull && a[2] < 4)
            expected.push_back({a[1], b[1], d[1]});
    EXPECT_EQ(Run(q), Sorted(expected));
  }
}

// The last argument names each test after its case. GoogleTest allows only letters, digits and
// underscores there, so case names must keep to that.
INSTANTIATE_TEST_SUITE_P(Indexes, JoinResults,
                         ::testing::Values(JoinCase{"NoIndexes", "", ""},
                                           JoinCase{"IndexedInner", "index", ""},
                                           JoinCase{"UniqueBoth", "unique", "unique"},
                                           JoinCase{"IndexOnThird", "", "index"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JoinTest, BuildGroupColumnsGivesTheGroupingSourceTheDescriptors) {
  // A join without any loop position is enough, because building the group columns reads just the
  // descriptors and the group source number.
  CTavNodeNestedLoop join(0);
  const int32_t g = Statement().WorkingSources().Add(new CTavRowSrcGroup());
  join.SetGroupSource(g);
  for (const char* name : {"P", "Q"}) {
    auto* dsc = new CTavColDsc();
    dsc->SetName(tavtest::Ident(name));
    CTavInteger type;
    dsc->SetType(&type);
    join.AddGroupedDescriptor(dsc);
  }
  ASSERT_EQ(RaisedBy([&] { EXPECT_EQ(join.BuildGroupColumns(&Context()), 1); }), 0u);
  CTavRowSrc* group = RowSource(g);
  ASSERT_NE(group->Columns(), nullptr);
  ASSERT_EQ(group->Columns()->Count(), 2);
  EXPECT_EQ(group->Columns()->At(1).Name(), tavtest::Ident("Q"));
  // Value objects must exist for each column as soon as the columns are built, before any group
  // has been formed.
  EXPECT_NE(group->GetValue(0), nullptr);
  EXPECT_NE(group->GetValue(1), nullptr);
  // The descriptors have moved to the grouping source, so the join's list must be empty and no
  // descriptor stands in both.
  EXPECT_EQ(join.GroupedDescriptors()->Count(), 0);
}

}  // namespace
