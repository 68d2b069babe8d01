// Tests of the nodes that finish a query block over the in-memory driver:
// projection into a buffer and into a row list, DISTINCT, the COUNT(*)
// shortcut, GROUP BY with HAVING through the grouping row source, and the
// select and GROUP BY lists themselves.
#include "tav/sql/eval/project.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/conditions.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/filter.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/eval/rowkey.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/sql/eval/tableref.h"
#include "tav/sql/parse/names.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/eval/inttables.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"

namespace {

using tavtest::kNull;
using Rows = tavtest::IntRows;

using tavtest::Long;

// The caller gets an owning raw pointer; the tests pass it straight to SetRight and keep no copy.
CTavNode* IntLit(int32_t v) {
  auto* value = new CTavInteger();
  value->SetValue(v);
  return tavtest::Literal(value).release();
}

// Has static storage, so the address that ResultColumns gives to SetType stays valid however long
// a column list lives.
const CTavInteger kInt;

// A source node that yields `rows` rows and raises `code` when asked for
// the row after them (0: ends normally). Counts opens and closes.
class CProbeSource : public CTavNode {
 public:
  CProbeSource(int32_t rows, TavConditionCode code) : mRows(rows), mCode(code) {}
  // Rewinds the row counter but lets the open counter grow, so a test can reopen the source and
  // still see how often that happened.
  int Open(CTavExecContext*) override {
    ++mOpens;
    mFetched = 0;
    return 1;
  }
  int Fetch(CTavExecContext*, CTavPtrArray*) override {
    // The counter moves only when a row is delivered. With two rows and a code, fetches 1 and 2
    // return 1 and the third raises while Fetched() stays at 2.
    if (mFetched < mRows) return ++mFetched, 1;
    if (mCode) return TavRaise(mCode), 0;
    return 0;
  }
  int Close(CTavExecContext*) override { return ++mCloses, 1; }
  int32_t Fetched() const { return mFetched; }
  int32_t mOpens = 0;
  int32_t mCloses = 0;

 private:
  int32_t mRows;
  TavConditionCode mCode;
  int32_t mFetched = 0;
};

// A select-list item that answers the number of the source's current row.
class CRowNumberItem : public CTavNode {
 public:
  // The source is borrowed and must outlive every Evaluate call. The double made here is the
  // node's single result object.
  explicit CRowNumberItem(const CProbeSource* source) : mSource(source) { SetValue(new CTavDouble()); }
  // Overwrites and returns the same value object on each call, so a consumer that wants to keep a
  // row's number has to copy it before the next row.
  CTavValue* Evaluate(CTavExecContext*) override {
    Value()->SetDouble(double(mSource->Fetched()));
    return Value();
  }

 private:
  const CProbeSource* mSource;
};

// A node of a given kind, for the select list's COUNT(*) test.
class CKindNode : public CTavNode {
 public:
  explicit CKindNode(int32_t kind) : mKind(kind) {}
  int32_t Kind() override { return mKind; }

 private:
  int32_t mKind;
};

class ProjectTest : public ::testing::Test, public TavMemFixture {
 protected:
  // From() prepends joins to the statement's scope list and takes none of them out, so the list is
  // emptied here, before the TavMemFixture base is destroyed.
  ~ProjectTest() override { Statement().Scopes()->DetachAll(); }

  // A stored table of INTEGER columns; kNull cells are NULL.
  TavMemTableData& Table(const char* name, std::initializer_list<const char*> columns, const Rows& rows) {
    TavMemTableData& t = Dbms().CreateTable(name);
    for (const char* c : columns) t.AddColumn(c, CTavInteger());
    AddRows(t, rows);
    return t;
  }
  // Separate from Table() so that a test can add rows between two opens of the same node and see
  // whether the second open reads the table anew.
  static void AddRows(TavMemTableData& t, const Rows& rows) { tavtest::AddIntRows(t, rows); }

  // FROM `name` [WHERE where]: a filter over a one-source join that stands
  // at the head of the scope list while the block compiles.
  template <class Filter = CTavNodeFilter>
  std::unique_ptr<Filter> From(const char* name) {
    // Nothing here deletes the join or the table reference: each is handed on through SetSource,
    // and only the filter goes back to the caller. The Filter parameter lets the grouping tests
    // put a CTavNodeGroupFilter in the same place.
    const int32_t n = AddTableSource(name, name);
    auto filter = std::make_unique<Filter>();
    auto* join = new CTavNodeNestedLoop(1);
    auto* ref = new CTavNodeTableRef();
    ref->SetSourceNumber(n);
    join->SetSource(0, ref);
    filter->SetSource(join);
    // The join is given the filter's slot rather than a condition, because Where() sets the
    // condition only after From() has returned.
    join->SetWhereSlot(filter->WhereSlot());
    // Column names are compiled against this list, so From() has to run before Compile(), Select()
    // or Where() names a column of the table.
    Statement().Scopes()->Prepend(join);
    return filter;
  }
  template <class Filter>
  static CTavNodeNestedLoop* JoinOf(Filter& filter) {
    // The cast is unchecked. It holds for filters built by From(), whose source is the nested loop
    // join.
    return static_cast<CTavNodeNestedLoop*>(filter.Source());
  }

  // Returns void because gtest's ASSERT macros need that. A failed ASSERT leaves only this helper;
  // the calling test runs on without the condition.
  void Where(CTavNodeFilter& filter, CTavNode* where, int32_t clause = kTavClauseWhere) {
    // Takes ownership of the parsed condition and deletes it on return; what lives on in the
    // filter is the node that CompilePredicate returned.
    std::unique_ptr<CTavNode> parse(where);
    CTavCompileContext cc;
    // The clause is used twice: it tells the compiler where the condition stands, and below it
    // picks the HAVING or the WHERE setter.
    cc.mClause = clause;
    CTavNode* compiled = nullptr;
    ASSERT_EQ(RaisedBy([&] { compiled = parse->CompilePredicate(&Context(), &cc); }), 0u);
    if (clause == kTavClauseHaving)
      filter.SetHaving(compiled);
    else
      filter.SetWhere(compiled);
  }

  // The caller owns the result. If compiling raises, the expectation fails and null comes back;
  // EXPECT is used because ASSERT cannot stand in a function that returns a value. The cast relies
  // on a column name compiling to a CTavNodeColumnRefExec.
  CTavNodeColumnRefExec* Compile(const char* column, CTavCompileContext cc = {}) {
    auto parse = tavtest::ColumnRef(column);
    CTavColDsc dsc;
    CTavNode* compiled = nullptr;
    EXPECT_EQ(RaisedBy([&] { compiled = parse->CompileValue(&dsc, &Context(), &cc); }), 0u);
    return static_cast<CTavNodeColumnRefExec*>(compiled);
  }

  CTavNodeValueList* Select(std::initializer_list<const char*> columns) {
    auto* list = new CTavNodeValueList(int32_t(columns.size()));
    int32_t i = 0;
    // Items take the order of the names, not of the table's columns: {"B", "A"} puts B in slot 0
    // and A in slot 1.
    for (const char* c : columns) list->SetItem(i++, Compile(c));
    return list;
  }

  // A projection of `columns` (INTEGER result columns) over `filter`.
  template <class Node = CTavNodeProject>
  std::unique_ptr<Node> Project(std::unique_ptr<CTavNodeFilter> filter, std::initializer_list<const char*> columns) {
    auto node = std::make_unique<Node>();
    // Select() can resolve the names because the filter argument, and with it the join in the
    // scope list, was built before this body runs.
    node->SetValueList(Select(columns));
    // This list is deleted on return; the node goes on with the copy that SetColumns makes.
    std::unique_ptr<CTavColDscList> dsc(ResultColumns(int32_t(columns.size())));
    node->SetColumns(dsc.get());
    node->SetSource(filter.release());
    return node;
  }
  static CTavColDscList* ResultColumns(int32_t n) {
    // Four names are available, so n must not exceed 4.
    static const char* const kNames[] = {"C0", "C1", "C2", "C3"};
    auto* list = new CTavColDscList(n);
    for (int32_t i = 0; i < n; ++i) {
      list->At(i).SetName(tavtest::Ident(kNames[i]));
      list->At(i).SetType(&kInt);
    }
    return list;
  }

  // Opens, fetches every row into a buffer of `width`, closes.
  Rows Run(CTavNode& node, int32_t width) {
    Rows rows;
    // A raised condition fails the expectation and leaves the rows empty. The code 0 stands for
    // "nothing raised" here and in the other RaisedBy checks.
    EXPECT_EQ(RaisedBy([&] { rows = tavtest::FetchIntRows(node, &Context(), width); }), 0u);
    return rows;
  }

  static Rows ListRows(CTavRowList& list) {
    Rows rows;
    // A list without a key gives width 0, so its rows come out as empty vectors and their number
    // can still be compared.
    const int32_t width = list.Key() ? list.Key()->ColumnCount() : 0;
    for (int32_t r = 0; r < list.RowCount(); ++r) {
      list.Seek(r);
      std::vector<int32_t> row;
      for (int32_t c = 0; c < width; ++c) {
        CTavDouble v;
        // A zero return from GetValue is taken as NULL and mapped to kNull, the same marker the
        // table rows use.
        row.push_back(list.GetValue(c, &v) ? Long(&v) : kNull);
      }
      rows.push_back(row);
    }
    return rows;
  }
};

// --- Select list and GROUP BY list ---------------------------------------------------------

TEST_F(ProjectTest, IsCountStarOnlyForOneCountStarItem) {
  struct Case {
    const char* name;
    std::vector<int32_t> kinds;
    int expected;
  };
  // The two-item case catches a check that looks only at the first item, and the empty case one
  // that reads an item without testing the count first.
  const Case cases[] = {
      {"LoneCountStar", {kTavKindCountStar}, 1},
      {"CountStarAndAnother", {kTavKindCountStar, kTavKindCountStar}, 0},
      {"LoneCount", {kTavKindCount}, 0},
      {"LoneColumn", {kTavKindColumnRef}, 0},
      {"Empty", {}, 0},
  };
  for (const Case& c : cases) {
    CTavNodeValueList list(int32_t(c.kinds.size()));
    for (size_t i = 0; i < c.kinds.size(); ++i) list.SetItem(int32_t(i), new CKindNode(c.kinds[i]));
    EXPECT_EQ(list.IsCountStar(), c.expected) << c.name;
  }
}

TEST_F(ProjectTest, ValueListIgnoresSlotsOutsideItsItems) {
  CTavNodeValueList list(1);
  list.SetItem(1, new CKindNode(1));  // deleted, not stored (LeakSanitizer checks)
  list.SetItem(-1, new CKindNode(1));
  EXPECT_EQ(list.Item(1), nullptr);
  EXPECT_EQ(list.Item(-1), nullptr);
  // Slot 0 is the list's one valid slot. Finding it empty shows that neither stray write was
  // redirected into it.
  EXPECT_EQ(list.Item(0), nullptr);
}

TEST_F(ProjectTest, GroupListContainsExactlyItsColumnsAndSortsThemInOrder) {
  // C is table column 1 on purpose: its column number then differs from its position 0 in the
  // group list, and the sort checks below can tell the two apart.
  Dbms().CreateTable("T").AddColumn("A", CTavInteger()).AddColumn("C", CTavChar(5));
  auto filter = From("T");
  CTavNodeGroupList list(2);
  list.SetItem(0, Compile("C"));
  // The second item is the same column C, this time with an explicit COLLATE, so the two items
  // differ only in their collation.
  auto parse = tavtest::ColumnRef("C");
  auto* name = new CTavNodeQualifiedName();
  name->SetName(tavtest::Ident("latin_ci", true));
  auto* clause = new CTavNodeCollate();
  clause->SetCollation(name);
  parse->SetCollate(clause);
  CTavColDsc dsc;
  CTavCompileContext cc;
  CTavNode* compiled = nullptr;
  ASSERT_EQ(RaisedBy([&] { compiled = parse->CompileValue(&dsc, &Context(), &cc); }), 0u);
  auto* second = static_cast<CTavNodeColumnRefExec*>(compiled);
  ASSERT_NE(second->Collation(), nullptr);
  list.SetItem(1, second);
  // The source number is read from a compiled item, so the cases do not depend on how the fixture
  // numbers its sources.
  const int32_t source = list.Item(0)->SourceNumber();

  struct Case {
    const char* name;
    int32_t source, column;
    int expected;
  };
  const Case cases[] = {
      {"GroupedColumn", source, 1, 1},
      {"OtherColumnOfTheSource", source, 0, 0},
      {"SameColumnOfAnotherSource", source + 1, 1, 0},
      {"NoColumn", -1, -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(list.Contains(c.source, c.column), c.expected) << c.name;

  // The sort keys are numbered by position in the group list: 0 and 1 are expected, though both
  // items refer to table column 1.
  std::unique_ptr<CTavSortSpecList> spec(list.MakeSortSpec());
  ASSERT_EQ(spec->Count(), 2u);
  int32_t column = 0, order = 0, extra = 0;
  spec->Get(0, &column, &order, &extra);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(order, 1);
  EXPECT_EQ(extra, kTavOwnCollation);  // no COLLATE: the column's own
  spec->Get(1, &column, &order, &extra);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(order, 1);
  EXPECT_EQ(extra, TavCollationHandle(second->Collation()));
  // Without this check the comparison above would also pass if both handles were 0.
  EXPECT_NE(extra, 0);
}

// --- Projection -----------------------------------------------------------------------------

TEST_F(ProjectTest, ProjectionStoresEachItemIntoItsBufferSlot) {
  Table("T", {"A", "B"}, {{1, 10}, {2, 20}, {3, kNull}});
  auto filter = From("T");
  auto gt = std::make_unique<CTavNodeGt>();
  gt->SetLeft(tavtest::ColumnRef("A").release());
  gt->SetRight(IntLit(1));
  Where(*filter, gt.release());
  // A > 1 drops the row {1, 10}. The items are listed in reverse, so {2, 20} arrives as {20, 2}
  // and {3, NULL} as {NULL, 3}.
  auto project = Project(std::move(filter), {"B", "A"});
  EXPECT_EQ(Run(*project, 2), (Rows{{20, 2}, {kNull, 3}}));
  // A second run reads the table again.
  EXPECT_EQ(Run(*project, 2), (Rows{{20, 2}, {kNull, 3}}));
}

TEST_F(ProjectTest, MaterializeCollectsEveryRowIntoAListNamedT1) {
  // A repeats the value 1, so the expected list shows that a plain projection neither merges nor
  // reorders rows.
  Table("T", {"A", "B"}, {{1, 10}, {2, 20}, {1, 30}});
  auto project = Project(From("T"), {"A", "B"});
  std::unique_ptr<CTavRowList> list;
  ASSERT_EQ(RaisedBy([&] { list.reset(project->Materialize(&Context())); }), 0u);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(tavtest::Str(list->Key()->Name()), u"T1");
  EXPECT_EQ(ListRows(*list), (Rows{{1, 10}, {2, 20}, {1, 30}}));
}

TEST_F(ProjectTest, MaterializeFailureClosesTheNodeAndPassesTheCondition) {
  // The third fetch raises: two rows are in the partial list, which must be
  // freed (the sanitizer build sees a leak otherwise).
  auto* probe = new CProbeSource(2, kTavErrNoMemory);
  CTavNodeProject project;
  auto* values = new CTavNodeValueList(1);
  // The item reads the probe directly, giving 1 and 2 for the two rows delivered before the third
  // fetch raises.
  values->SetItem(0, new CRowNumberItem(probe));
  project.SetValueList(values);
  std::unique_ptr<CTavColDscList> columns(ResultColumns(1));
  project.SetColumns(columns.get());
  project.SetSource(probe);
  // A non-null marker that is not dereferenced. If it survives, Materialize left by raising; a
  // normal return, even of null, would have overwritten it.
  CTavRowList* list = reinterpret_cast<CTavRowList*>(1);
  EXPECT_EQ(RaisedBy([&] { list = project.Materialize(&Context()); }), kTavErrNoMemory);
  EXPECT_EQ(list, reinterpret_cast<CTavRowList*>(1));  // nothing handed out
  EXPECT_EQ(probe->mOpens, 1);
  // The close has to happen on the failing path too, and just once. The probe can still be read
  // here because the project lives until the end of the test.
  EXPECT_EQ(probe->mCloses, 1);
}

TEST_F(ProjectTest, SetColumnsKeepsItsOwnCopy) {
  CTavNodeProject project;
  {
    // The original list is deleted at the end of this block, so the checks after it can read only
    // the node's copy.
    std::unique_ptr<CTavColDscList> columns(ResultColumns(2));
    EXPECT_EQ(project.SetColumns(columns.get()), 1);
  }
  ASSERT_NE(project.Columns(), nullptr);
  EXPECT_EQ(project.Columns()->Count(), 2);
  EXPECT_EQ(project.Columns()->At(1).Name(), tavtest::Ident("C1"));
}

// --- DISTINCT -------------------------------------------------------------------------------

TEST_F(ProjectTest, DistinctYieldsEachRowOnceAndEveryOpenRecomputes) {
  TavMemTableData& t = Table("T", {"A"}, {{1}, {2}, {1}});
  auto distinct = Project<CTavNodeProjectDistinct>(From("T"), {"A"});
  // Has to come before the first Open: without a sort source the node opens with 0 and yields no
  // rows.
  ASSERT_EQ(distinct->PrepareSortSource(distinct->Columns(), &Context()), 1);
  ASSERT_GE(distinct->SortSource(), 0);
  EXPECT_EQ(Statement().WorkingSources().Get(distinct->SortSource())->Kind(), kTavRowSrcSort);

  EXPECT_EQ(Run(*distinct, 1), (Rows{{1}, {2}}));
  // The table now holds 1, 2, 1, 3, 2 and two NULLs. Four distinct values remain, and they come
  // back in sorted order with NULL first.
  AddRows(t, {{3}, {2}, {kNull}, {kNull}});
  // NULLs are duplicates of each other for DISTINCT.
  EXPECT_EQ(Run(*distinct, 1), (Rows{{kNull}, {1}, {2}, {3}}));
}

TEST_F(ProjectTest, DistinctMaterializeHandsOutTheDuplicateFreeList) {
  // Duplicates are judged on the whole row: {1, 5} and {2, 5} share B but differ in A, so both
  // stay.
  Table("T", {"A", "B"}, {{1, 5}, {1, 5}, {2, 5}});
  auto distinct = Project<CTavNodeProjectDistinct>(From("T"), {"A", "B"});
  ASSERT_EQ(distinct->PrepareSortSource(distinct->Columns(), &Context()), 1);
  std::unique_ptr<CTavRowList> list;
  ASSERT_EQ(RaisedBy([&] { list.reset(distinct->Materialize(&Context())); }), 0u);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ListRows(*list), (Rows{{1, 5}, {2, 5}}));
  // The test owns the list by now. If Reset or Release freed it as well, the unique_ptr would
  // delete it a second time.
  EXPECT_EQ(distinct->Reset(&Context()), 0);
  EXPECT_EQ(distinct->Release(&Context()), 0);
}

TEST_F(ProjectTest, DistinctWithoutSortSourceYieldsNothing) {
  Table("T", {"A"}, {{1}});
  auto distinct = Project<CTavNodeProjectDistinct>(From("T"), {"A"});
  // PrepareSortSource is left out on purpose. Open reports this by returning 0 and raises no
  // condition.
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(distinct->Open(&Context()), 0); }), 0u);
  CTavPtrArray buffer(1);
  EXPECT_EQ(distinct->Fetch(&Context(), &buffer), 0);
}

// --- COUNT(*) shortcut ----------------------------------------------------------------------

TEST_F(ProjectTest, CountRowsCountsTheFilteredRowsAsDoublePrecisionOncePerOpen) {
  // A > 1 keeps 2, 3 and 4. The comparison with NULL is not true, so that row is not counted and
  // the result is 3.
  TavMemTableData& t = Table("T", {"A"}, {{1}, {2}, {3}, {4}, {kNull}});
  auto filter = From("T");
  auto gt = std::make_unique<CTavNodeGt>();
  gt->SetLeft(tavtest::ColumnRef("A").release());
  gt->SetRight(IntLit(1));
  Where(*filter, gt.release());
  CTavNodeCountRows count;
  count.SetSource(filter.release());
  std::unique_ptr<CTavColDscList> columns(ResultColumns(1));
  count.SetColumns(columns.get());
  ASSERT_NE(count.Value(), nullptr);
  EXPECT_EQ(count.Value()->TypeCode(), kTavTypeDouble);

  CTavPtrArray buffer(1);
  // An ASSERT that fails inside the lambda leaves only the lambda, skipping the Close at its end.
  ASSERT_EQ(RaisedBy([&] {
              count.Open(&Context());
              ASSERT_EQ(count.Fetch(&Context(), &buffer), 1);
              auto* value = static_cast<CTavValue*>(buffer.Get(0));
              // The buffer receives the node's own value object, not a copy, so a later count can
              // change what an old pointer shows.
              ASSERT_EQ(value, count.Value());
              EXPECT_EQ(value->TypeCode(), kTavTypeDouble);
              double d = 0;
              ASSERT_EQ(value->GetDouble(&d), 1);
              EXPECT_EQ(d, 3.0);
              EXPECT_EQ(count.Fetch(&Context(), &buffer), 0);
              count.Close(&Context());
            }),
            0u);

  // Every open yields the one row again, counted anew.
  AddRows(t, {{7}});
  // The added 7 also passes the filter: 2, 3, 4 and 7 make 4. Adding to the old count would have
  // given 7.
  EXPECT_EQ(Run(count, 1), (Rows{{4}}));
  std::unique_ptr<CTavRowList> list;
  ASSERT_EQ(RaisedBy([&] { list.reset(count.Materialize(&Context())); }), 0u);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(tavtest::Str(list->Key()->Name()), u"T1");
  EXPECT_EQ(ListRows(*list), (Rows{{4}}));
  EXPECT_EQ(count.Reset(&Context()), 0);
}

TEST_F(ProjectTest, CountRowsOverAnEmptyTableYieldsOneRowWithZero) {
  Table("T", {"A"}, {});
  CTavNodeCountRows count;
  count.SetSource(From("T").release());
  // An empty input still gives one row. SetColumns is not called here, so fetching the count does
  // not depend on it.
  EXPECT_EQ(Run(count, 1), (Rows{{0}}));
}

TEST_F(ProjectTest, CountRowsFetchWithoutBufferYieldsTheRowWithoutCounting) {
  auto* probe = new CProbeSource(4, 0);
  CTavNodeCountRows count;
  count.SetSource(probe);
  ASSERT_EQ(RaisedBy([&] {
              count.Open(&Context());
              EXPECT_EQ(count.Fetch(&Context(), nullptr), 1);
              EXPECT_EQ(count.Fetch(&Context(), nullptr), 0);
              count.Close(&Context());
            }),
            0u);
  // The probe had four rows to give, yet none was asked for: with a null buffer the node answers 1
  // without reading its source.
  EXPECT_EQ(probe->Fetched(), 0);
}

// --- Grouping -------------------------------------------------------------------------------

class GroupingTest : public ProjectTest {
 protected:
  // SELECT A FROM T [GROUP BY A] [HAVING A > having]: the group filter and
  // the select item reading the grouping source.
  void Build(bool groupBy, const int32_t* having) {
    // The steps depend on each other: From() makes the table's columns known, the group list is
    // set before the select item and HAVING are compiled, and BuildGroupColumns comes after all of
    // them.
    mGroup = From<CTavNodeGroupFilter>("T");
    CTavNodeNestedLoop* join = JoinOf(*mGroup);
    if (groupBy) {
      auto* list = new CTavNodeGroupList(1);
      list->SetItem(0, Compile("A"));
      mGroup->SetGroupList(list);
      // The filter and the join are given the same list object, not two copies.
      join->SetGroupList(list);
    }
    CTavCompileContext cc;
    // Without GROUP BY the block is one group and a bare column has no single value in it, so A is
    // compiled as if it stood inside a set function.
    if (!groupBy) cc.mInSetFunction = 1;  // a set function's argument
    mItem.reset(Compile("A", cc));
    if (having) {
      auto gt = std::make_unique<CTavNodeGt>();
      gt->SetLeft(tavtest::ColumnRef("A").release());
      gt->SetRight(IntLit(*having));
      Where(*mGroup, gt.release(), kTavClauseHaving);
    }
    ASSERT_EQ(RaisedBy([&] { join->BuildGroupColumns(&Context()); }), 0u);
  }
  // Opens the group filter and reads the item for every group.
  std::vector<int32_t> Groups() {
    std::vector<int32_t> out;
    EXPECT_EQ(RaisedBy([&] {
                mGroup->Open(&Context());
                CTavPtrArray buffer(1);
                while (mGroup->Fetch(&Context(), &buffer)) {
                  EXPECT_EQ(buffer.Get(0), nullptr);  // the buffer is never filled
                  // The item takes its value from the grouping source's current group, so it must
                  // be evaluated before the next Fetch moves on.
                  out.push_back(Long(mItem->Evaluate(&Context())));
                }
                mGroup->Close(&Context());
              }),
              0u);
    return out;
  }
  // Usable only after Build(), since it goes through mGroup to the join that knows the number of
  // the grouping source.
  CTavRowSrcGroup* GroupSource() {
    return static_cast<CTavRowSrcGroup*>(
        Statement().WorkingSources().Get(JoinOf(*mGroup)->GroupSource()));
  }

  // Members are destroyed in reverse order, so the item goes before the filter, and both go before
  // the ProjectTest destructor detaches the scopes.
  std::unique_ptr<CTavNodeGroupFilter> mGroup;
  std::unique_ptr<CTavNodeColumnRefExec> mItem;
};

TEST_F(GroupingTest, GroupByYieldsOneRowPerValueAndHavingSkipsTheOthers) {
  Table("T", {"A", "B"}, {{3, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 0}, {3, 0}});
  const int32_t having = 1;
  Build(true, &having);
  ASSERT_NE(GroupSource(), nullptr);
  // The group list, the select item and HAVING all name A, which still makes one column; B is
  // named nowhere and is not collected.
  EXPECT_EQ(GroupSource()->Columns()->Count(), 1);
  EXPECT_EQ(Groups(), (std::vector<int32_t>{2, 3}));
  // The groups' extents: the current group after the walk is gone, so read
  // the list itself.
  ASSERT_NE(GroupSource()->RowList(), nullptr);
  // All six rows are in the list, including the one of group 1 that HAVING rejects: the condition
  // picks among finished groups and does not keep rows out.
  EXPECT_EQ(GroupSource()->RowList()->RowCount(), 6);
  // A second open builds the groups again from the table.
  EXPECT_EQ(Groups(), (std::vector<int32_t>{2, 3}));
  // Still 6 and not 12, so the second open replaced the collected rows.
  EXPECT_EQ(GroupSource()->RowList()->RowCount(), 6);
}

TEST_F(GroupingTest, GroupByWithoutHavingYieldsEveryGroup) {
  Table("T", {"A"}, {{2}, {1}, {2}, {kNull}});
  Build(true, nullptr);
  // NULL forms a group of its own and sorts first; the two rows with 2 fall into one group.
  EXPECT_EQ(Groups(), (std::vector<int32_t>{kNull, 1, 2}));
}

TEST_F(GroupingTest, GroupByOverAnEmptyTableYieldsNoGroup) {
  Table("T", {"A"}, {});
  Build(true, nullptr);
  EXPECT_EQ(Groups(), std::vector<int32_t>{});
}

TEST_F(GroupingTest, WithoutGroupByTheWholeInputIsOneGroupEvenWhenEmpty) {
  Table("T", {"A"}, {});
  Build(false, nullptr);
  // With no rows to read, the one group still appears and A is NULL in it, whereas GROUP BY over
  // the same empty table yields no group.
  EXPECT_EQ(Groups(), std::vector<int32_t>{kNull});
}

TEST_F(GroupingTest, GroupingSourceWithoutColumnsCountsTheFilteredRows) {
  TavMemTableData& t = Table("T", {"A"}, {{1}, {2}, {3}, {4}, {5}, {6}});
  auto owned = From<CTavNodeGroupFilter>("T");
  CTavNodeGroupFilter& group = *owned;
  CTavNodeNestedLoop* join = JoinOf(group);
  auto gt = std::make_unique<CTavNodeGt>();
  gt->SetLeft(tavtest::ColumnRef("A").release());
  gt->SetRight(IntLit(2));
  Where(group, gt.release());
  // Build() is bypassed: the grouping source is registered by hand and gets no columns, so there
  // is nothing to store for each row.
  const int32_t g = Statement().WorkingSources().Add(new CTavRowSrcGroup());
  join->SetGroupSource(g);
  auto* source = static_cast<CTavRowSrcGroup*>(Statement().WorkingSources().Get(g));

  int32_t groups = 0;
  ASSERT_EQ(RaisedBy([&] {
              group.Open(&Context());
              while (group.Fetch(&Context(), nullptr)) ++groups;
              group.Close(&Context());
            }),
            0u);
  // A > 2 lets 3, 4, 5 and 6 through. They are only counted, which is why no row list exists, and
  // together they form one group.
  EXPECT_EQ(source->InputRowCount(), 4);
  EXPECT_EQ(source->RowList(), nullptr);
  EXPECT_EQ(groups, 1);

  AddRows(t, {{9}});
  ASSERT_EQ(RaisedBy([&] { group.Open(&Context()); }), 0u);
  // The 9 passes the filter as well. The count is 5 right after Open, before any Fetch, so the
  // input is read during Open and counted from zero.
  EXPECT_EQ(source->InputRowCount(), 5);
}

// A block whose set functions all aggregate enclosing queries has no
// grouping source: without GROUP BY and HAVING it yields its source's rows.
TEST_F(GroupingTest, GroupFilterWithoutGroupingSourceYieldsTheRowsOfItsSource) {
  Table("T", {"A"}, {{1}, {2}});
  auto owned = From<CTavNodeGroupFilter>("T");
  CTavNodeGroupFilter& group = *owned;
  int32_t rows = 0;
  ASSERT_EQ(RaisedBy([&] {
              EXPECT_EQ(group.Open(&Context()), 1);
              while (group.Fetch(&Context(), nullptr)) ++rows;
              group.Close(&Context());
            }),
            0u);
  // Two rows show that the input passes through ungrouped; treating it as one group would have
  // given 1.
  EXPECT_EQ(rows, 2);
}

}  // namespace
