// Tests of the executable subqueries over the in-memory driver: scalar
// values (NULL, cardinality, once-per-run caching), correlated row values,
// table subqueries kept or streamed, and UNIQUE over their rows.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/filter.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/sql/eval/subquery.h"
#include "tav/sql/eval/tableref.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/row.h"
#include "tests/eval/inttables.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"

namespace {

using tavtest::kNull;
using Rows = tavtest::IntRows;

using tavtest::Long;

// Column descriptors in this file are given the address of this one type object; its static
// storage keeps that address valid however long a test's nodes live.
const CTavInteger kInt;

// A query child that yields the rows it holds (one DOUBLE per column; kNull
// is NULL) and raises `mRaiseAt` instead of row `mRaiseRow`. Counts opens
// and closes; remembers whether it was open when a row was asked for.
class CRowsChild : public CTavNode {
 public:
  explicit CRowsChild(Rows rows) : mRows(std::move(rows)) {}
  // The child owns the value objects that Fetch puts into a row by pointer, so a row filled from
  // it must not be read once the child is gone.
  ~CRowsChild() override {
    for (CTavValue* v : mValues) delete v;
  }
  int Open(CTavExecContext*) override {
    ++mOpens;
    mOpen = true;
    // Every open starts again at the first row, so a test can replace mRows between two
    // evaluations and tell from the answer whether the child really ran again.
    mNext = 0;
    return 1;
  }
  int Close(CTavExecContext*) override {
    ++mCloses;
    mOpen = false;
    return 1;
  }
  int Fetch(CTavExecContext*, CTavPtrArray* row) override {
    if (!mOpen) ++mFetchesWhileClosed;
    // This check stands before the end check and does not advance mNext. With rows {1} and {2} and
    // mRaiseRow 1, the first fetch yields 1 and the second raises. The comma expression only
    // supplies the int that the return type needs.
    if (mRaiseCode && mNext == mRaiseRow) return TavRaise(mRaiseCode), 0;
    if (mNext >= int32_t(mRows.size())) {
      // As a row source does at its end: the current values become NULL.
      for (CTavValue* v : mValues) v->SetNull();
      return 0;
    }
    const auto& cells = mRows[size_t(mNext++)];
    while (mValues.size() < cells.size()) mValues.push_back(new CTavDouble());
    // The value objects are made on the first row and reused afterwards, so each fetch overwrites
    // what the pointers of the previous row show. A row that is to be kept must be copied before
    // the next fetch.
    for (size_t i = 0; i < cells.size(); ++i) {
      if (cells[i] == kNull)
        mValues[i]->SetNull();
      else
        mValues[i]->SetDouble(double(cells[i]));
      // A caller may pass no row; the value objects are still updated.
      if (row) row->Set(int32_t(i), mValues[i]);
    }
    return 1;
  }
  // Every row into a list named "T1" over INTEGER columns, as a query does.
  CTavRowList* Materialize(CTavExecContext* ec) override {
    // Counted before anything can raise, so a failed attempt counts as well.
    ++mMaterializes;
    // The width comes from the first row. An empty result has no row to measure and gets one
    // column, whatever width the subquery node was given.
    const int32_t width = mRows.empty() ? 1 : int32_t(mRows[0].size());
    std::unique_ptr<CTavColDscList> columns(new CTavColDscList(width));
    for (int32_t i = 0; i < width; ++i) columns->At(i).SetType(&kInt);
    auto list = std::make_unique<CTavRowList>();
    list->SetColumns(CTavUcStr(u"T1"), *columns);
    // Materialising goes through Open and Close, so it also raises mOpens and mCloses;
    // mMaterializes is what tells it apart from streaming.
    Open(ec);
    CTavPtrArray buffer(width);
    list->BeginInsert();
    while (Fetch(ec, &buffer)) list->InsertRow(buffer);
    list->EndInsert();
    Close(ec);
    // Ownership of the filled list passes to the caller. Until here the smart pointer holds it, so
    // it is freed if a raise unwinds through the insert loop.
    return list.release();
  }

  // Public so that tests can swap the rows after the node has taken the child over.
  Rows mRows;
  int32_t mOpens = 0;
  int32_t mCloses = 0;
  int32_t mMaterializes = 0;
  int32_t mFetchesWhileClosed = 0;
  // The default of -1 never matches, because mNext starts at 0 and only grows.
  int32_t mRaiseRow = -1;
  // Zero switches raising off even while mRaiseRow still names a row.
  TavConditionCode mRaiseCode = 0;

 private:
  std::vector<CTavValue*> mValues;
  bool mOpen = false;
  int32_t mNext = 0;
};

// The caller owns the list. At most three columns are possible, as kNames holds three names.
CTavColDscList* IntColumns(int32_t n) {
  static const char* const kNames[] = {"C0", "C1", "C2"};
  auto* list = new CTavColDscList(n);
  for (int32_t i = 0; i < n; ++i) {
    list->At(i).SetName(tavtest::Ident(kNames[i]));
    list->At(i).SetType(&kInt);
  }
  return list;
}

// A subquery node of class Node over `child` (taken over) with `width`
// INTEGER columns.
template <class Node>
std::unique_ptr<Node> Subquery(CTavNode* child, int32_t width, int32_t uncorrelated) {
  auto node = std::make_unique<Node>();
  node->SetChild(child);
  // The column list stays owned by this function and is deleted on return, whereas the child now
  // belongs to the node. A test may go on using its raw child pointer for the counters, but only
  // while the node lives.
  std::unique_ptr<CTavColDscList> columns(IntColumns(width));
  node->SetColumns(columns.get());
  node->SetUncorrelated(uncorrelated);
  return node;
}

class SubqueryExecTest : public ::testing::Test, public TavMemFixture {
 protected:
  // From() puts joins on the statement's scope list although their filters own them. The derived
  // destructor runs before that of TavMemFixture, so Statement() can still be called here to
  // detach them.
  ~SubqueryExecTest() override { Statement().Scopes()->DetachAll(); }

  // Tests compare this count before and after an evaluation, so a newly registered cache shows up
  // whatever sources the statement already had.
  int32_t SourceCount() { return Statement().WorkingSources().Count(); }

  // The scalar subquery's value as a number (kNull for NULL); the code
  // raised in `*code`.
  int32_t Scalar(CTavNode& node, TavConditionCode* code = nullptr) {
    CTavValue* value = nullptr;
    const TavConditionCode raised = RaisedBy([&] { value = node.Evaluate(&Context()); });
    if (code) *code = raised;
    // An evaluation that does not raise must hand back the node's own value object, not another
    // one.
    EXPECT_TRUE(raised != 0 || value == node.Value());
    return Long(value);
  }

  Rows ReadTable(CTavNode& node, int32_t width) {
    Rows rows;
    EXPECT_EQ(RaisedBy([&] { rows = tavtest::FetchIntRows(node, &Context(), width); }), 0u);
    return rows;
  }
};

// --- Scalar subqueries ----------------------------------------------------------------------

TEST_F(SubqueryExecTest, ScalarSubqueryAnswersItsOneRowNullWithoutRowAnd21000ForTwo) {
  // `expected` is compared only when `code` is zero, so the 0 in the two-row case means nothing.
  struct Case {
    const char* name;
    Rows rows;
    int32_t expected;
    TavConditionCode code;
  };
  const Case cases[] = {
      {"OneRow", {{7}}, 7, 0},
      {"OneNullRow", {{kNull}}, kNull, 0},
      {"NoRow", {}, kNull, 0},
      {"TwoRows", {{7}, {8}}, 0, kTavErrCardinality},
  };
  for (const Case& c : cases) {
    auto* child = new CRowsChild(Rows(c.rows));
    auto node = Subquery<CTavNodeScalarSubquery>(child, 1, 0);
    node->SetValue(new CTavDouble());
    // A value left over from an earlier evaluation must not survive.
    node->Value()->SetDouble(99.0);
    TavConditionCode code = 0;
    const int32_t value = Scalar(*node, &code);
    EXPECT_EQ(code, c.code) << c.name;
    if (!c.code) {
      EXPECT_EQ(value, c.expected) << c.name;
    }
    // The child is closed before the condition is raised.
    EXPECT_EQ(child->mOpens, 1) << c.name;
    EXPECT_EQ(child->mCloses, 1) << c.name;
  }
}

// SetValue is deliberately not called, so the first evaluation has to make the object. The column
// is declared with kInt and the child yields DOUBLE values; the object is expected to report the
// DOUBLE type code.
TEST_F(SubqueryExecTest, ScalarSubqueryWithoutValueObjectMakesOneOfItsColumnType) {
  auto node = Subquery<CTavNodeScalarSubquery>(new CRowsChild(Rows{{4}}), 1, 0);
  EXPECT_EQ(Scalar(*node), 4);
  ASSERT_NE(node->Value(), nullptr);
  EXPECT_EQ(node->Value()->TypeCode(), kTavTypeDouble);
}

TEST_F(SubqueryExecTest, UncorrelatedScalarIsComputedOncePerRun) {
  auto* child = new CRowsChild(Rows{{5}});
  auto node = Subquery<CTavNodeScalarSubquery>(child, 1, 1);
  node->SetValue(new CTavDouble());
  const int32_t before = SourceCount();
  EXPECT_EQ(Scalar(*node), 5);
  EXPECT_EQ(Scalar(*node), 5);
  EXPECT_EQ(Scalar(*node), 5);
  EXPECT_EQ(child->mOpens, 1);
  // Three evaluations add exactly one working source, and CachedSource() gives its number in the
  // statement's list.
  ASSERT_EQ(SourceCount(), before + 1);
  EXPECT_EQ(Statement().WorkingSources().Get(node->CachedSource())->Kind(), kTavRowSrcValueCache);

  // The next run (a new execution, new parameter values) computes again.
  child->mRows = {{6}};
  // The child would now yield 6, but within the same run the cached 5 still answers. Only BeginRun
  // makes the next evaluation open the child a second time.
  EXPECT_EQ(Scalar(*node), 5);
  Statement().BeginRun();
  EXPECT_EQ(Scalar(*node), 6);
  EXPECT_EQ(Scalar(*node), 6);
  EXPECT_EQ(child->mOpens, 2);
}

TEST_F(SubqueryExecTest, UncorrelatedScalarWithoutRowCachesTheNull) {
  auto* child = new CRowsChild(Rows{});
  auto node = Subquery<CTavNodeScalarSubquery>(child, 1, 1);
  node->SetValue(new CTavDouble());
  EXPECT_EQ(Scalar(*node), kNull);
  // A NULL result has to count as cached. If the node took NULL to mean "not computed yet", this
  // second call would open the child again and mOpens would be 2.
  EXPECT_EQ(Scalar(*node), kNull);
  EXPECT_EQ(child->mOpens, 1);
}

TEST_F(SubqueryExecTest, CorrelatedScalarIsComputedAtEveryEvaluation) {
  auto* child = new CRowsChild(Rows{{1}});
  auto node = Subquery<CTavNodeScalarSubquery>(child, 1, 0);
  node->SetValue(new CTavDouble());
  const int32_t before = SourceCount();
  EXPECT_EQ(Scalar(*node), 1);
  child->mRows = {{2}};
  EXPECT_EQ(Scalar(*node), 2);
  // With no row the answer must turn to NULL rather than stay at the 2 of the previous evaluation.
  child->mRows = {};
  EXPECT_EQ(Scalar(*node), kNull);
  EXPECT_EQ(child->mOpens, 3);
  EXPECT_EQ(SourceCount(), before);
}

TEST_F(SubqueryExecTest, ScalarSubqueryWhoseChildRaisesClosesItAndPassesTheCondition) {
  auto* child = new CRowsChild(Rows{{1}, {2}});
  // The first row arrives normally and the raise comes from the fetch that looks for a second row.
  // The child's own condition must come through, not the cardinality one.
  child->mRaiseRow = 1;
  child->mRaiseCode = kTavErrNoMemory;
  auto node = Subquery<CTavNodeScalarSubquery>(child, 1, 1);
  node->SetValue(new CTavDouble());
  const int32_t before = SourceCount();
  TavConditionCode code = 0;
  Scalar(*node, &code);
  EXPECT_EQ(code, kTavErrNoMemory);
  EXPECT_EQ(child->mCloses, 1);
  EXPECT_EQ(SourceCount(), before);  // nothing cached
  EXPECT_EQ(node->CachedSource(), -1);
}

// --- Row subqueries -------------------------------------------------------------------------

class RowSubqueryTest : public SubqueryExecTest {
 protected:
  TavMemTableData& Table(const char* name, std::initializer_list<const char*> columns, const Rows& rows) {
    return tavtest::IntTable(Dbms(), name, columns, rows);
  }
  // A filter over a one-source join on `name`, pushed on the scope list.
  std::unique_ptr<CTavNodeFilter> From(const char* name) {
    // The source gets the same name as its table, so column references can be qualified with the
    // table name.
    const int32_t n = AddTableSource(name, name);
    auto filter = std::make_unique<CTavNodeFilter>();
    auto* join = new CTavNodeNestedLoop(1);
    auto* ref = new CTavNodeTableRef();
    ref->SetSourceNumber(n);
    join->SetSource(0, ref);
    filter->SetSource(join);
    // The join receives the filter's WHERE slot now, while the predicate itself is set later,
    // after From() has returned. The order lets callers compile the predicate against the scope
    // pushed below.
    join->SetWhereSlot(filter->WhereSlot());
    // The newest join goes to the front of the scope list. In the correlated test U is therefore
    // placed ahead of T, and T remains on the list for references to the outer query.
    Statement().Scopes()->Prepend(join);
    return filter;
  }
  // The parse node is freed on return; the compiled node is handed to the caller, who must own it
  // or pass it on.
  CTavNode* Compile(const char* column, const char* table, CTavCompileContext* cc) {
    auto parse = tavtest::ColumnRef(column, table);
    CTavColDsc dsc;
    CTavNode* compiled = nullptr;
    EXPECT_EQ(RaisedBy([&] { compiled = parse->CompileValue(&dsc, &Context(), cc); }), 0u);
    return compiled;
  }
};

TEST_F(RowSubqueryTest, CorrelatedRowSubqueryGivesNullsForAnOuterRowWithoutMatch) {
  Table("T", {"A"}, {{1}, {2}, {1}});
  Table("U", {"K", "V"}, {{1, 10}, {3, 30}});
  auto outer = From("T");
  CTavCompileContext outerCc;
  // Compiled while T is the only scope; it later reads column A of whatever row the outer filter
  // stands on.
  std::unique_ptr<CTavNode> outerA(Compile("A", "T", &outerCc));

  // (SELECT K, V FROM U WHERE K = T.A)
  auto inner = From("U");
  auto eq = std::make_unique<CTavNodeEq>();
  eq->SetLeft(tavtest::ColumnRef("K", "U").release());
  eq->SetRight(tavtest::ColumnRef("A", "T").release());
  CTavCompileContext cc;
  cc.mClause = kTavClauseWhere;
  CTavNode* where = nullptr;
  ASSERT_EQ(RaisedBy([&] { where = eq->CompilePredicate(&Context(), &cc); }), 0u);
  // K belongs to the inner source U, but T.A reaches out to the outer scope, which marks the
  // predicate as correlated.
  EXPECT_EQ(cc.mCorrelated, 1);
  inner->SetWhere(where);
  auto project = std::make_unique<CTavNodeProject>();
  auto* values = new CTavNodeValueList(2);
  CTavCompileContext itemCc;
  values->SetItem(0, Compile("K", "U", &itemCc));
  values->SetItem(1, Compile("V", "U", &itemCc));
  project->SetValueList(values);
  project->SetSource(inner.release());
  auto node = Subquery<CTavNodeRowSubquery>(project.release(), 2, 0);

  std::vector<Rows> seen;
  // A failing ASSERT inside the lambda leaves only the lambda, not the test. The size check after
  // it then stops the test before `seen` is indexed.
  ASSERT_EQ(RaisedBy([&] {
              outer->Open(&Context());
              // No row buffer is passed; the outer value is read through outerA after each fetch.
              while (outer->Fetch(&Context(), nullptr)) {
                CTavRow* row = node->EvaluateRow(&Context());
                ASSERT_NE(row, nullptr);
                ASSERT_EQ(row->Count(), 2);
                seen.push_back({{Long(outerA->Evaluate(&Context())), Long(row->Field(0)),
                                 Long(row->Field(1))}});
              }
              outer->Close(&Context());
            }),
            0u);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (Rows{{1, 1, 10}}));
  // T yields 1, 2, 1. The value 2 has no match in U, so both fields are NULL, and the third row
  // shows that a match fills them again after that.
  EXPECT_EQ(seen[1], (Rows{{2, kNull, kNull}}));
  EXPECT_EQ(seen[2], (Rows{{1, 1, 10}}));
}

TEST_F(SubqueryExecTest, RowSubqueryWithTwoRowsRaises21000AfterClosingTheChild) {
  auto* child = new CRowsChild(Rows{{1, 2}, {3, 4}});
  auto node = Subquery<CTavNodeRowSubquery>(child, 2, 0);
  // The two rows are well formed; it is their number alone that raises. The child must be closed
  // by then, or the second evaluation would not start from a clean open.
  EXPECT_EQ(RaisedBy([&] { node->EvaluateRow(&Context()); }), kTavErrCardinality);
  EXPECT_EQ(child->mCloses, 1);
  // Every evaluation runs the child again.
  child->mRows = {{5, kNull}};
  CTavRow* row = nullptr;
  ASSERT_EQ(RaisedBy([&] { row = node->EvaluateRow(&Context()); }), 0u);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(Long(row->Field(0)), 5);
  EXPECT_EQ(Long(row->Field(1)), kNull);
  EXPECT_EQ(child->mOpens, 2);
}

// --- Table subqueries -----------------------------------------------------------------------

TEST_F(SubqueryExecTest, UncorrelatedTableSubqueryIsMaterialisedOnceAndRewound) {
  auto* child = new CRowsChild(Rows{{1, 10}, {2, 20}});
  auto node = Subquery<CTavNodeTableSubquery>(child, 2, 1);
  const int32_t before = SourceCount();
  EXPECT_EQ(ReadTable(*node, 2), (Rows{{1, 10}, {2, 20}}));
  child->mRows = {{3, 30}};
  // The child has changed to {3, 30}, yet the second read rewinds the kept list and gives the old
  // rows.
  EXPECT_EQ(ReadTable(*node, 2), (Rows{{1, 10}, {2, 20}}));
  EXPECT_EQ(child->mMaterializes, 1);
  ASSERT_EQ(SourceCount(), before + 1);
  EXPECT_EQ(Statement().WorkingSources().Get(node->CachedSource())->Kind(), kTavRowSrcSort);

  // A new run starts from the query again.
  Statement().BeginRun();
  EXPECT_EQ(ReadTable(*node, 2), (Rows{{3, 30}}));
  EXPECT_EQ(child->mMaterializes, 2);
}

TEST_F(SubqueryExecTest, CorrelatedTableSubqueryStreamsTheChild) {
  auto* child = new CRowsChild(Rows{{1, 10}, {2, 20}});
  auto node = Subquery<CTavNodeTableSubquery>(child, 2, 0);
  const int32_t before = SourceCount();
  EXPECT_EQ(ReadTable(*node, 2), (Rows{{1, 10}, {2, 20}}));
  child->mRows = {{3, 30}};
  EXPECT_EQ(ReadTable(*node, 2), (Rows{{3, 30}}));
  EXPECT_EQ(child->mOpens, 2);
  // Each read opens and closes the child itself, and nothing is materialised or registered, so the
  // second read sees the replaced rows.
  EXPECT_EQ(child->mCloses, 2);
  EXPECT_EQ(child->mMaterializes, 0);
  EXPECT_EQ(SourceCount(), before);
}

TEST_F(SubqueryExecTest, TableSubqueryMaterializeIsTheChilds) {
  auto* child = new CRowsChild(Rows{{4}});
  auto node = Subquery<CTavNodeTableSubquery>(child, 1, 1);
  std::unique_ptr<CTavRowList> list;
  // The returned list belongs to the caller, hence the smart pointer.
  ASSERT_EQ(RaisedBy([&] { list.reset(node->Materialize(&Context())); }), 0u);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->RowCount(), 1);
  EXPECT_EQ(child->mMaterializes, 1);
}

TEST_F(SubqueryExecTest, TableSubqueryWhoseMaterialisationRaisesKeepsNoCache) {
  auto* child = new CRowsChild(Rows{{1}, {2}, {3}});
  child->mRaiseRow = 2;
  child->mRaiseCode = kTavErrNoMemory;
  auto node = Subquery<CTavNodeTableSubquery>(child, 1, 1);
  const int32_t before = SourceCount();
  // Open itself does the materialising for an uncorrelated node, so the raise on the third row
  // surfaces here and not in a later fetch.
  EXPECT_EQ(RaisedBy([&] { node->Open(&Context()); }), kTavErrNoMemory);
  EXPECT_EQ(SourceCount(), before);
  EXPECT_EQ(node->CachedSource(), -1);
  // The next open tries again.
  child->mRaiseCode = 0;
  // mRaiseRow is still 2, but the zero code disables it. The child's Open goes back to the first
  // row, so all three rows appear, not just those after the failure.
  EXPECT_EQ(ReadTable(*node, 1), (Rows{{1}, {2}, {3}}));
}

struct UniqueCase {
  const char* name;
  Rows rows;
  int expected;
};

// The second tuple element is the uncorrelated flag, so each case runs in both modes.
class TableSubqueryUnique : public SubqueryExecTest,
                            public ::testing::WithParamInterface<std::tuple<UniqueCase, int32_t>> {};

TEST_P(TableSubqueryUnique, AnswersWhetherTwoRowsAreEqual) {
  const auto& [c, uncorrelated] = GetParam();
  auto* child = new CRowsChild(Rows(c.rows));
  auto node = Subquery<CTavNodeTableSubquery>(child, 2, uncorrelated);
  const int32_t before = SourceCount();
  // Neither 0 nor 1, so an answer that was never assigned cannot pass for a real one.
  int answer = -1;
  ASSERT_EQ(RaisedBy([&] { answer = node->IsUnique(&Context()); }), 0u);
  EXPECT_EQ(answer, c.expected);
  // Asking twice is what separates the modes: an uncorrelated node answers from the list it kept,
  // while a correlated one materialises the child again.
  ASSERT_EQ(RaisedBy([&] { answer = node->IsUnique(&Context()); }), 0u);
  EXPECT_EQ(answer, c.expected);
  // Kept once per run when uncorrelated; materialised for every question else.
  EXPECT_EQ(child->mMaterializes, uncorrelated ? 1 : 2);
  EXPECT_EQ(SourceCount(), before + (uncorrelated ? 1 : 0));
}

// Rows are compared as a whole: {1, 1}, {1, 2} and {2, 1} share single values but are unique. The
// equal pair {1, 2} is split by {3, 4}, so comparing neighbours in input order would miss it. Two
// rows {1, NULL} do not count as equal, because a comparison with NULL is not true.
INSTANTIATE_TEST_SUITE_P(
    Rows, TableSubqueryUnique,
    ::testing::Combine(::testing::Values(UniqueCase{"AllDifferent", {{1, 1}, {1, 2}, {2, 1}}, 1},
                                         UniqueCase{"TwoEqualRows", {{1, 2}, {3, 4}, {1, 2}}, 0},
                                         UniqueCase{"EqualRowsWithANull", {{1, kNull}, {1, kNull}}, 1},
                                         UniqueCase{"OneRow", {{1, 2}}, 1},
                                         UniqueCase{"NoRows", {}, 1}),
                       ::testing::Values(0, 1)),
    [](const auto& info) {
      // GoogleTest needs distinct parameter names, so the mode is appended: OneRow becomes
      // OneRowCorrelated and OneRowUncorrelated.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "Uncorrelated" : "Correlated");
    });

}  // namespace
