// Tests of the sorting, grouping and value-cache row sources: keyed opens
// (outer values, collations, NULL keys, column maps), value hand-over, the
// three grouping cases, group walks and aggregates, copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tav/foundation/collation.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/sql/eval/sortsrc.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"

namespace {

// Condition code that RaisedBy is expected to report when a key column or an aggregate column lies
// outside what the source holds.
constexpr TavConditionCode kBadArguments = 0xA00B;

using Cell = std::optional<int32_t>;  // nullopt: NULL
using IntRows = std::vector<std::vector<Cell>>;

// Names run A, B, C and so on by position, so counts above 26 would leave the letters. The callers
// hand the new list straight to SetColumns and keep no pointer to it.
CTavColDscList* IntColumns(int count) {
  auto* list = new CTavColDscList(count);
  CTavInteger type;
  for (int i = 0; i < count; ++i) {
    char name[2] = {char('A' + i), 0};
    list->At(i).SetName(tavtest::Ident(name));
    list->At(i).SetType(&type);
  }
  return list;
}

// Inserts rows of INTEGER cells; a NULL cell alternates between a null
// pointer (an unbound slot) and a NULL value object.
void InsertInts(CTavRowSrc& source, const IntRows& rows) {
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
  // rows inserted so far.
  ASSERT_EQ(source.BeginInsert(), 1);
  // Declared outside the row loop, so the alternation runs on across rows: in three one-cell NULL
  // rows the first is a null pointer, the second a NULL object, the third a null pointer again.
  bool pointer = false;
  for (const auto& row : rows) {
    // The cells of one row are freed at the end of the pass, so InsertRow has to take their
    // content before it returns.
    std::vector<std::unique_ptr<CTavInteger>> cells;
    CTavPtrArray values(int32_t(row.size()));
    for (size_t c = 0; c < row.size(); ++c) {
      // The assignment inside the condition is intended: it flips the flag only when the cell is
      // NULL. When it turns true the slot is left unset; when it turns false the code goes on and
      // adds an object that SetLong never touches, which stays NULL.
      if (!row[c] && (pointer = !pointer)) continue;
      cells.push_back(std::make_unique<CTavInteger>());
      if (row[c]) cells.back()->SetLong(*row[c]);
      values.Set(int32_t(c), cells.back().get());
    }
    ASSERT_EQ(source.InsertRow(&values), 1);
  }
  ASSERT_EQ(source.EndInsert(), 1);
}

// A source of `columns` INTEGER columns, every value made, holding `rows`.
template <class Source>
std::unique_ptr<Source> IntSource(int columns, const IntRows& rows) {
  // The order matters: the row list is built from the columns, so SetColumns comes before
  // CreateRowList, and rows can go in only once the list exists.
  auto source = std::make_unique<Source>();
  source->SetColumns(IntColumns(columns));
  // Gives each column a current-value object. Without this step GetValue answers null for the
  // column, as the tests that call MakeValue for single columns rely on.
  source->MakeAllValues();
  EXPECT_EQ(source->CreateRowList(), 1);
  InsertInts(*source, rows);
  return source;
}

// The current value of a column: nullopt for NULL or no value object.
std::optional<double> Num(CTavRowSrc& source, int32_t column) {
  // A missing value object and a NULL value both come out as nullopt. A test that has to tell them
  // apart checks GetValue itself.
  CTavValue* v = source.GetValue(column);
  double d = 0;
  if (!v || !v->GetDouble(&d)) return std::nullopt;
  return d;
}

// A restriction list of equality keys {column, value}.
CTavColumnCondList* Keys(std::initializer_list<std::pair<int32_t, CTavValue*>> keys) {
  // Each condition holds the address of the value, not its content. The key objects must therefore
  // outlive the open source, and a test can change a key between two walks without opening again.
  auto* list = new CTavColumnCondList();
  for (const auto& [column, value] : keys) {
    CTavColumnCond cond;
    cond.mColumn = column;
    cond.mValue = value;
    cond.mOperator = kTavKindEq;
    list->Add(cond);
  }
  return list;
}

// Column `column` of every row a keyed walk yields.
std::vector<std::optional<double>> Walk(CTavRowSrc& source, int32_t column) {
  // Begins with First, which searches afresh by the present key values, so a second Walk on the
  // same open source sees a changed key. The rows come in the order the source yields them; tests
  // sort the result where that order is not fixed.
  std::vector<std::optional<double>> seen;
  for (int ok = source.First(); ok; ok = source.Next()) seen.push_back(Num(source, column));
  return seen;
}

// Each ASCII capital weighs as its small letter.
const CTavCollation* FoldCollation() {
  // Statics, because types and values keep using the returned pointer after this function ends.
  // The table is filled on the first call only.
  static uint16_t page[256];
  static CTavCollation coll{};
  static bool made = false;
  if (!made) {
    // 'A' is 65 and gets weight 97, the weight of 'a' itself, so the two compare equal; characters
    // outside A to Z weigh as their own code.
    for (int i = 0; i < 256; ++i) page[i] = uint16_t(i >= 'A' && i <= 'Z' ? i + 32 : i);
    coll.mPages[0] = page;
    std::snprintf(coll.mName, sizeof coll.mName, "%s", "sortsrc_fold");
    made = true;
  }
  return &coll;
}

// --- CTavRowSrcSort ------------------------------------------------------------------------

TEST(RowSrcSort, EmptyListYieldsNoRowAndNullValues) {
  auto source = IntSource<CTavRowSrcSort>(1, {});
  // A value is planted first, so that the NULL read after First shows that running out of rows
  // really overwrites it.
  source->GetValue(0)->SetDouble(9);
  EXPECT_EQ(source->Open(nullptr), 1);
  EXPECT_EQ(source->IsOpen(), 1);
  EXPECT_EQ(source->First(), 0);
  EXPECT_EQ(Num(*source, 0), std::nullopt);
  EXPECT_EQ(source->Next(), 0);
  EXPECT_EQ(source->RowCount(), 0);
  EXPECT_EQ(source->Kind(), kTavRowSrcSort);
  EXPECT_EQ(source->IsUpdatable(), 0);
}

// Creating a list without columns counts as success but leaves the list null. After that,
// stepping, inserting and DISTINCT all answer 0 instead of raising.
TEST(RowSrcSort, WithoutRowListEveryStepAnswersZero) {
  CTavRowSrcSort source;
  EXPECT_EQ(source.CreateRowList(), 1);  // no columns: no list
  EXPECT_EQ(source.RowList(), nullptr);
  EXPECT_EQ(source.First(), 0);
  EXPECT_EQ(source.Next(), 0);
  EXPECT_EQ(source.BeginInsert(), 0);
  EXPECT_EQ(source.InsertRow(nullptr), 0);
  EXPECT_EQ(source.Distinct(), 0);
  EXPECT_EQ(source.GetValue(0), nullptr);
}

TEST(RowSrcSort, UnkeyedWalkReadsEveryRowInInsertionOrder) {
  auto source = IntSource<CTavRowSrcSort>(2, {{5, 50}, {1, std::nullopt}, {3, 30}});
  ASSERT_EQ(source->Open(nullptr), 1);
  std::vector<std::optional<double>> a, b;
  // Fetch serves as both first and next step: after Open it yields the first row, then the
  // following ones, and 0 at the end.
  for (int ok = source->Fetch(); ok; ok = source->Fetch()) {
    a.push_back(Num(*source, 0));
    b.push_back(Num(*source, 1));
  }
  EXPECT_EQ(a, (std::vector<std::optional<double>>{5, 1, 3}));
  EXPECT_EQ(b, (std::vector<std::optional<double>>{50, std::nullopt, 30}));
  EXPECT_EQ(Num(*source, 0), std::nullopt);  // the end sets NULLs
  // A rewind starts over.
  EXPECT_EQ(source->Rewind(), 1);
  ASSERT_EQ(source->Fetch(), 1);
  EXPECT_EQ(Num(*source, 0), 5);
  // Close also forgets the position. The next Fetch, made without another Open, starts at the
  // first row again.
  EXPECT_EQ(source->Close(), 1);
  ASSERT_EQ(source->Fetch(), 1);
  EXPECT_EQ(Num(*source, 0), 5);
}

TEST(RowSrcSort, KeyedOpenYieldsTheRowsEqualToTheKey) {
  struct Case {
    const char* name;
    int32_t key;
    std::vector<std::optional<double>> rows;  // column B of the rows yielded
  } const cases[] = {
      {"two equal rows", 3, {31, 32}},
      {"the lowest", 1, {10}},
      {"the highest", 5, {50}},
      {"between two keys", 4, {}},
      {"below every key", 0, {}},
      {"above every key", 6, {}},
  };
  // A fresh source for each case, so that no case sees the order or position that an earlier
  // search left in the row list.
  for (const auto& c : cases) {
    auto source = IntSource<CTavRowSrcSort>(2, {{5, 50}, {3, 31}, {1, 10}, {3, 32}});
    CTavDouble key;
    // The key is a DOUBLE while the column is INTEGER, so the search has to compare across numeric
    // types.
    key.SetDouble(c.key);
    ASSERT_EQ(source->Open(Keys({{0, &key}})), 1) << c.name;
    auto seen = Walk(*source, 1);
    // Rows with equal keys come in no promised order: 31 and 32 may arrive either way round, so
    // they are sorted before the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, c.rows) << c.name;
    EXPECT_EQ(source->Next(), 0) << c.name;  // the match stays over
    EXPECT_EQ(Num(*source, 0), std::nullopt) << c.name;
  }
}

TEST(RowSrcSort, KeyedFirstFollowsTheChangedOuterValue) {
  auto source = IntSource<CTavRowSrcSort>(1, {{1}, {3}, {3}, {5}, {2}});
  CTavDouble outer;  // stands for another source's current-row value
  outer.SetDouble(3);
  // The only Open of this test. Each later Walk changes nothing but the outer value, as a join
  // does when its outer source moves on to another row.
  ASSERT_EQ(source->Open(Keys({{0, &outer}})), 1);
  EXPECT_EQ(Walk(*source, 0), (std::vector<std::optional<double>>{3, 3}));
  outer.SetDouble(5);
  EXPECT_EQ(Walk(*source, 0), (std::vector<std::optional<double>>{5}));
  // 4 lies between the stored 3 and 5, so the search ends on a neighbour and must still report no
  // row. The step down to 1 afterwards shows that a search does not depend on where the last one
  // stopped.
  outer.SetDouble(4);
  EXPECT_EQ(Walk(*source, 0), (std::vector<std::optional<double>>{}));
  outer.SetDouble(1);
  EXPECT_EQ(Walk(*source, 0), (std::vector<std::optional<double>>{1}));
}

TEST(RowSrcSort, NullKeyMatchesNoRow) {
  // Three of the four rows are NULL, so a comparison that took NULL as equal to NULL would yield
  // rows here.
  auto source = IntSource<CTavRowSrcSort>(1, {{std::nullopt}, {2}, {std::nullopt}, {std::nullopt}});
  CTavDouble key;  // NULL
  ASSERT_EQ(source->Open(Keys({{0, &key}})), 1);
  EXPECT_EQ(source->First(), 0);
  EXPECT_EQ(source->Next(), 0);
  // The same restriction with a value finds its row again.
  key.SetDouble(2);
  EXPECT_EQ(Walk(*source, 0), (std::vector<std::optional<double>>{2}));
  // A restriction without a value object is a NULL key too.
  ASSERT_EQ(source->Open(Keys({{0, nullptr}})), 1);
  EXPECT_EQ(source->First(), 0);
  EXPECT_EQ(source->Next(), 0);
}

TEST(RowSrcSort, TwoKeysMustBothMatch) {
  // Column C names the rows. The key on A alone would let 11, 12, 13 and 14 through; the key on B
  // cuts these down to 12 and 13.
  auto source = IntSource<CTavRowSrcSort>(3, {{1, 1, 11}, {1, 2, 12}, {2, 1, 21}, {1, 2, 13}, {1, 1, 14}});
  CTavDouble a, b;
  a.SetDouble(1);
  b.SetDouble(2);
  ASSERT_EQ(source->Open(Keys({{0, &a}, {1, &b}})), 1);
  auto seen = Walk(*source, 2);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::optional<double>>{12, 13}));
}

// A source of one VARCHAR(8) column with the fold collation (implicit).
std::unique_ptr<CTavRowSrcSort> FoldSource(const std::vector<const char16_t*>& texts) {
  // The column is implicit in coercibility, so its collation decides against a plain literal but
  // gives way to a key marked explicit. Both sides of that rule are used in the collation test
  // below.
  CTavChar type(8);
  type.SetVarying();
  type.SetCollation(FoldCollation());
  type.SetCoercibility(kTavImplicit);
  auto source = std::make_unique<CTavRowSrcSort>();
  source->SetColumns(tavtest::MakeColumns({{"S", &type}}));
  source->MakeAllValues();
  EXPECT_EQ(source->CreateRowList(), 1);
  EXPECT_EQ(source->BeginInsert(), 1);
  for (const char16_t* s : texts) {
    // Copied from the column type, so each cell carries the fold collation and the coercibility
    // along with its length.
    CTavChar cell(type);
    cell.SetWide(s);
    CTavPtrArray values(1);
    values.Set(0, &cell);
    EXPECT_EQ(source->InsertRow(&values), 1);
  }
  EXPECT_EQ(source->EndInsert(), 1);
  return source;
}

std::vector<std::u16string> TextWalk(CTavRowSrc& source) {
  std::vector<std::u16string> seen;
  for (int ok = source.First(); ok; ok = source.Next()) {
    auto* v = static_cast<CTavChar*>(source.GetValue(0));
    // A text without a buffer is read as the empty string, since building a u16string from a null
    // pointer is not allowed.
    seen.push_back(v->Text().Text() ? std::u16string(v->Text().Text()) : std::u16string());
  }
  // Sorted by character code, not by collation, so capitals come before small letters: B (66)
  // stands ahead of b (98) in the expected lists.
  std::sort(seen.begin(), seen.end());
  return seen;
}

TEST(RowSrcSort, KeyedSearchUsesOneCollationForSortFindAndWalk) {
  const std::vector<const char16_t*> texts = {u"B", u"a", u"b", u"C", u"B", u"A", u"b", u"c"};
  // A literal key compares by the column's fold collation: every case.
  {
    auto source = FoldSource(texts);
    CTavChar key(8);
    // No collation is set on the key, so the column's applies. Under it B and b weigh the same,
    // and all four rows match.
    key.SetWide(u"b");
    ASSERT_EQ(source->Open(Keys({{0, &key}})), 1);
    EXPECT_EQ(TextWalk(*source), (std::vector<std::u16string>{u"B", u"B", u"b", u"b"}));
  }
  // An explicit key collation wins: under it only the same case is equal,
  // and the search still finds every such row, wherever the column's own
  // collation would have put them.
  {
    auto source = FoldSource(texts);
    CTavChar key(8);
    key.SetWide(u"B");
    key.SetCollation(TavGetCollation("unicode"));
    key.SetCoercibility(kTavExplicit);
    ASSERT_EQ(source->Open(Keys({{0, &key}})), 1);
    EXPECT_EQ(TextWalk(*source), (std::vector<std::u16string>{u"B", u"B"}));
    // Changes the text only; the explicit collation stays. Under the fold collation B and b would
    // stand mixed in one run, so finding both b rows and neither B shows that the rows are ordered
    // by the collation used for the search.
    key.SetWide(u"b");
    EXPECT_EQ(TextWalk(*source), (std::vector<std::u16string>{u"b", u"b"}));
    key.SetWide(u"c");
    EXPECT_EQ(TextWalk(*source), (std::vector<std::u16string>{u"c"}));
  }
}

TEST(RowSrcSort, ColumnMapTranslatesTableColumnNumbers) {
  // The source holds table columns 2 and 0 (in that order) of a 3-column table.
  auto source = IntSource<CTavRowSrcSort>(2, {{30, 1}, {10, 2}, {30, 3}});
  // Indexed by table column, each entry gives the source's own column, or -1 where the source does
  // not hold it. The array comes from TavAllocArray and is not freed here after SetColumnMap.
  auto* map = static_cast<int32_t*>(TavAllocArray(3, sizeof(int32_t)));
  map[0] = 1;
  map[1] = -1;
  map[2] = 0;
  source->SetColumnMap(map, 3);
  CTavDouble key;
  key.SetDouble(30);
  ASSERT_EQ(source->Open(Keys({{2, &key}})), 1);  // table column 2 = own 0
  auto seen = Walk(*source, 0);                   // table column 0 = own 1
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::optional<double>>{1, 3}));
  ASSERT_EQ(source->First(), 1);
  EXPECT_EQ(Num(*source, 2), 30);
  EXPECT_EQ(source->GetValue(1), nullptr);  // not held
  EXPECT_EQ(source->GetValue(3), nullptr);  // past the map
  EXPECT_EQ(source->GetValue(-1), nullptr);
  // A key on a column the source does not hold is refused.
  EXPECT_EQ(RaisedBy([&] { source->Open(Keys({{1, &key}})); }), kBadArguments);
  EXPECT_EQ(RaisedBy([&] { source->Open(Keys({{7, &key}})); }), kBadArguments);
}

TEST(RowSrcSort, KeyColumnWithoutBoundValueStillMatches) {
  auto source = std::make_unique<CTavRowSrcSort>();
  source->SetColumns(IntColumns(2));  // no value made: nobody reads column 0
  // Only column B gets a value object. The key on A must therefore be compared with the stored
  // rows, because there is no current value of A to read.
  source->MakeValue(1, source->Columns()->At(1).Type());
  ASSERT_EQ(source->CreateRowList(), 1);
  InsertInts(*source, {{4, 40}, {2, 20}, {4, 41}});
  CTavDouble key;
  key.SetDouble(4);
  ASSERT_EQ(source->Open(Keys({{0, &key}})), 1);
  auto seen = Walk(*source, 1);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::optional<double>>{40, 41}));
}

TEST(RowSrcSort, UnboundSlotsAreNeverWritten) {
  auto source = std::make_unique<CTavRowSrcSort>();
  source->SetColumns(IntColumns(3));
  // Columns 0 and 1 stay without value objects. Stepping has to pass over them and fill column 2
  // alone, also in the second row, whose middle cell is NULL.
  source->MakeValue(2, source->Columns()->At(2).Type());
  ASSERT_EQ(source->CreateRowList(), 1);
  InsertInts(*source, {{1, 2, 3}, {4, std::nullopt, 6}});
  ASSERT_EQ(source->Open(nullptr), 1);
  ASSERT_EQ(source->First(), 1);
  EXPECT_EQ(source->GetValue(0), nullptr);
  EXPECT_EQ(Num(*source, 2), 3);
  ASSERT_EQ(source->Next(), 1);
  EXPECT_EQ(Num(*source, 2), 6);
}

TEST(RowSrcSort, TakeValuesKeepsEveryValuePointerValid) {
  // The table the rows came from: 3 columns with current values.
  CTavRowSrcSort table;
  table.SetColumns(IntColumns(3));
  table.MakeAllValues();
  // The pointers are kept from before the move, to prove later that the same objects are refilled
  // rather than replaced by new ones.
  CTavValue* c0 = table.GetValue(0);
  CTavValue* c2 = table.GetValue(2);
  // The copy holds table columns 2 and 0.
  auto source = IntSource<CTavRowSrcSort>(2, {{7, 8}});
  auto* map = static_cast<int32_t*>(TavAllocArray(3, sizeof(int32_t)));
  map[0] = 1;
  map[1] = -1;
  map[2] = 0;
  // Set before TakeValues, because the values are matched by table column number: c2 goes to own
  // column 0 and c0 to own column 1. Table column 1 is not held, so its value stays with the
  // table.
  source->SetColumnMap(map, 3);
  source->TakeValues(table);
  EXPECT_EQ(table.GetValue(0), nullptr);
  EXPECT_EQ(table.GetValue(2), nullptr);
  EXPECT_NE(table.GetValue(1), nullptr);
  EXPECT_EQ(source->GetValue(0), c0);
  EXPECT_EQ(source->GetValue(2), c2);
  ASSERT_EQ(source->Open(nullptr), 1);
  ASSERT_EQ(source->First(), 1);
  double d = 0;
  // The row is {7, 8} in the source's own order. Own column 0 is table column 2, so c2 reads 7 and
  // c0 reads 8.
  ASSERT_EQ(c2->GetDouble(&d), 1);  // a pointer held before the move sees the row
  EXPECT_EQ(d, 7);
  ASSERT_EQ(c0->GetDouble(&d), 1);
  EXPECT_EQ(d, 8);
}

TEST(RowSrcSort, CopyStartsEmpty) {
  auto source = IntSource<CTavRowSrcSort>(1, {{1}, {2}});
  source->SetCorrelationName(tavtest::Ident("X"));
  ASSERT_EQ(source->Open(nullptr), 1);
  ASSERT_EQ(source->First(), 1);
  // Taken while the source is open and on a row, so that the checks below show that neither the
  // rows nor the open state carry over. The column descriptions and the correlation name do.
  std::unique_ptr<CTavRowSrc> copy(source->Copy());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Kind(), kTavRowSrcSort);
  auto* sort = static_cast<CTavRowSrcSort*>(copy.get());
  EXPECT_EQ(sort->RowList(), nullptr);
  EXPECT_EQ(sort->ColumnMap(), nullptr);
  EXPECT_EQ(copy->IsOpen(), 0);
  EXPECT_EQ(copy->RowCount(), 0);
  EXPECT_EQ(copy->First(), 0);
  ASSERT_NE(copy->Columns(), nullptr);
  EXPECT_EQ(copy->Columns()->Count(), 1);
  EXPECT_EQ(tavtest::Str(copy->CorrelationName().Name()), u"X");
  // It can be filled on its own.
  ASSERT_EQ(sort->CreateRowList(), 1);
  // MakeAllValues is never called on the copy, so reading 9 from it also shows that it came with a
  // value object for its column.
  InsertInts(*copy, {{9}});
  ASSERT_EQ(copy->First(), 1);
  EXPECT_EQ(Num(*copy, 0), 9);
  EXPECT_EQ(source->RowCount(), 2);
}

TEST(RowSrcSort, DistinctKeepsEachRowOnce) {
  // Six rows hold three different values. DISTINCT treats the two NULLs as one, unlike a keyed
  // search, where a NULL key matches nothing.
  auto source = IntSource<CTavRowSrcSort>(1, {{2}, {1}, {2}, {std::nullopt}, {1}, {std::nullopt}});
  ASSERT_EQ(source->Distinct(), 1);
  EXPECT_EQ(source->RowCount(), 3);
  ASSERT_EQ(source->Open(nullptr), 1);
  auto seen = Walk(*source, 0);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::optional<double>>{std::nullopt, 1, 2}));
}

TEST(RowSrcSort, TakeAndDropRowList) {
  auto source = IntSource<CTavRowSrcSort>(1, {{1}});
  // The caller owns the list once it is taken, hence the unique_ptr. SetRowList hands it back,
  // which is why the pointer is released and not just read.
  std::unique_ptr<CTavRowList> list(source->TakeRowList());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->RowCount(), 1);
  EXPECT_EQ(source->RowList(), nullptr);
  source->SetRowList(list.release());
  EXPECT_EQ(source->RowCount(), 1);
  EXPECT_EQ(source->DropRowList(), 1);
  EXPECT_EQ(source->RowList(), nullptr);
}

// --- CTavRowSrcGroup -----------------------------------------------------------------------

CTavSortSpecList* SpecOn(int32_t column) {
  // A specification with a single sort key. The tests pass it to SetGroupSpec and do not delete
  // it.
  auto* spec = new CTavSortSpecList(1);
  spec->Set(0, column, 1);
  return spec;
}

TEST(RowSrcGroup, WithoutRowListOneGroupSpansTheCountedRows) {
  // A count of 10 gives the range 0 to 9. A count of 0 gives 0 to -1, an empty range, yet the
  // group itself is still yielded once.
  for (int32_t counted : {10, 1, 0}) {
    CTavRowSrcGroup group;
    group.SetInputRowCount(counted);
    EXPECT_EQ(group.Kind(), kTavRowSrcGroup);
    ASSERT_EQ(group.Rewind(), 1);
    ASSERT_EQ(group.Fetch(), 1) << counted;
    // Preset to -2, since -1 is a valid answer for the empty group and would not show an output
    // left unwritten.
    int32_t first = -2, last = -2;
    group.GroupRange(&first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, counted - 1);
    int32_t walked = 0;
    for (int ok = group.GroupFirstRow(); ok; ok = group.GroupNextRow()) ++walked;
    EXPECT_EQ(walked, counted);
    EXPECT_EQ(group.Fetch(), 0) << counted;  // one group only
  }
}

TEST(RowSrcGroup, EmptyListIsOneGroupWithoutSpecAndNoneWithIt) {
  {
    auto group = IntSource<CTavRowSrcGroup>(1, {});
    ASSERT_EQ(group->SetGroupSpec(nullptr), 1);
    ASSERT_EQ(group->First(), 1);
    EXPECT_EQ(Num(*group, 0), std::nullopt);
    EXPECT_EQ(group->GroupFirstRow(), 0);
    CTavInteger count;
    // Starts at 1 so that the later check for 0 proves ColumnCount writes it even when the group
    // has no rows.
    int sawNull = 1;
    // The aggregate calls return the result object they were given. The second argument asks for
    // DISTINCT and the third names the column.
    ASSERT_EQ(group->ColumnCount(&count, 0, 0, &sawNull), &count);
    int32_t n = -1;
    ASSERT_EQ(count.GetLong(&n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(sawNull, 0);
    CTavDouble min;
    // Given a value first, so that the NULL found afterwards must come from ColumnMin and not from
    // a fresh object.
    min.SetDouble(3);
    ASSERT_EQ(group->ColumnMin(&min, 0, &sawNull), &min);
    EXPECT_EQ(min.IsNull(), 1);
    EXPECT_EQ(group->Next(), 0);
  }
  {
    auto group = IntSource<CTavRowSrcGroup>(1, {});
    // With grouping keys an empty input has no key values, hence no group. This matches SQL, where
    // a query with GROUP BY over no rows returns none.
    ASSERT_EQ(group->SetGroupSpec(SpecOn(0)), 1);
    EXPECT_EQ(group->First(), 0);
    EXPECT_EQ(group->Next(), 0);
  }
}

TEST(RowSrcGroup, SpecificationGroupsInKeyOrder) {
  // The keys arrive as 2, 1, 2. Sorting brings the two rows of key 2 together, giving group 1 with
  // sum 10 and group 2 with 20 + 21 = 41.
  auto group = IntSource<CTavRowSrcGroup>(2, {{2, 20}, {1, 10}, {2, 21}});
  ASSERT_EQ(group->SetGroupSpec(SpecOn(0)), 1);
  ASSERT_EQ(group->Open(nullptr), 1);
  ASSERT_EQ(group->Rewind(), 1);
  struct Seen {
    double key;
    int32_t rows;
    double sum;
  };
  std::vector<Seen> seen;
  while (group->Fetch()) {
    CTavInteger count;
    CTavDouble sum;
    group->ColumnCount(&count, 0, 1, nullptr);
    group->ColumnSum(&sum, 0, 1, nullptr);
    int32_t n = 0;
    double s = 0;
    count.GetLong(&n);
    sum.GetDouble(&s);
    // Reading the key after the aggregates also checks that they leave the group's column values
    // in place.
    seen.push_back({*Num(*group, 0), n, s});
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].key, 1);
  EXPECT_EQ(seen[0].rows, 1);
  EXPECT_EQ(seen[0].sum, 10);
  EXPECT_EQ(seen[1].key, 2);
  EXPECT_EQ(seen[1].rows, 2);
  EXPECT_EQ(seen[1].sum, 41);
}

TEST(RowSrcGroup, GroupNextRowAtTheGroupsLastRowLeavesTheRow) {
  auto group = IntSource<CTavRowSrcGroup>(2, {{2, 20}, {1, 10}, {2, 21}, {3, 30}});
  ASSERT_EQ(group->SetGroupSpec(SpecOn(0)), 1);
  ASSERT_EQ(group->First(), 1);  // group 1
  ASSERT_EQ(group->Next(), 1);   // group 2
  ASSERT_EQ(group->GroupFirstRow(), 1);
  std::vector<double> rows = {*Num(*group, 1)};
  ASSERT_EQ(group->GroupNextRow(), 1);
  rows.push_back(*Num(*group, 1));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<double>{20, 21}));
  // Remembered from the source and not written as a number, because either 20 or 21 may be the
  // last row of the group.
  const double last = *Num(*group, 1);
  // The row after this one belongs to key 3. The step must refuse it and leave the current values
  // alone, and Next must still reach that group afterwards.
  EXPECT_EQ(group->GroupNextRow(), 0);
  EXPECT_EQ(Num(*group, 1), last);
  EXPECT_EQ(Num(*group, 0), 2);
  ASSERT_EQ(group->Next(), 1);
  EXPECT_EQ(Num(*group, 0), 3);
  EXPECT_EQ(group->Next(), 0);
}

TEST(RowSrcGroup, RewoundSourceWalksTheSameGroupsAfterDistinctAggregates) {
  auto group = IntSource<CTavRowSrcGroup>(
      2, {{1, 5}, {2, 7}, {1, 5}, {2, 8}, {1, 6}, {3, std::nullopt}, {2, 7}, {3, 9}});
  ASSERT_EQ(group->SetGroupSpec(SpecOn(0)), 1);
  auto walk = [&] {
    std::vector<std::pair<double, int32_t>> seen;  // key, COUNT(DISTINCT b)
    group->Rewind();
    while (group->Fetch()) {
      CTavInteger count;
      group->ColumnCount(&count, 1, 1, nullptr);
      CTavDouble sum;
      group->ColumnSum(&sum, 1, 1, nullptr);  // a second DISTINCT sort of the same group
      int32_t n = 0;
      count.GetLong(&n);
      seen.emplace_back(*Num(*group, 0), n);
    }
    return seen;
  };
  const std::vector<std::pair<double, int32_t>> expected = {{1, 2}, {2, 2}, {3, 1}};
  EXPECT_EQ(walk(), expected);
  // The DISTINCT sorts of the first walk may have moved rows inside their groups. The second walk
  // must still find the same group bounds and counts.
  EXPECT_EQ(walk(), expected);
}

TEST(RowSrcGroup, AggregatesReportNullsOfTheGroup) {
  auto group = IntSource<CTavRowSrcGroup>(2, {{1, std::nullopt}, {1, 4}, {2, 3}});
  ASSERT_EQ(group->SetGroupSpec(SpecOn(0)), 1);
  ASSERT_EQ(group->First(), 1);
  int sawNull = 0;
  CTavDouble max, avg;
  group->ColumnMax(&max, 1, &sawNull);
  EXPECT_EQ(sawNull, 1);
  double d = 0;
  ASSERT_EQ(max.GetDouble(&d), 1);
  EXPECT_EQ(d, 4);
  group->ColumnAvg(&avg, 0, 1, &sawNull);
  // Group 1 holds NULL and 4. The NULL counts neither in the sum nor in the divisor, so the
  // average is 4 / 1 = 4 and not 2.
  ASSERT_EQ(avg.GetDouble(&d), 1);
  EXPECT_EQ(d, 4);
  ASSERT_EQ(group->Next(), 1);
  group->ColumnMax(&max, 1, &sawNull);
  // The flag is still 1 from group 1; a 0 here shows that it is written anew for each call.
  EXPECT_EQ(sawNull, 0);
  // A column outside the list is the row list's bad argument.
  EXPECT_EQ(RaisedBy([&] { group->ColumnMin(&max, 5, &sawNull); }), kBadArguments);
}

TEST(RowSrcGroup, CopyHasNoListAndNoSpecification) {
  auto group = IntSource<CTavRowSrcGroup>(1, {{1}});
  ASSERT_EQ(group->SetGroupSpec(SpecOn(0)), 1);
  std::unique_ptr<CTavRowSrc> copy(group->Copy());
  ASSERT_EQ(copy->Kind(), kTavRowSrcGroup);
  auto* g = static_cast<CTavRowSrcGroup*>(copy.get());
  EXPECT_EQ(g->RowList(), nullptr);
  EXPECT_EQ(g->GroupSpec(), nullptr);
  // The count of input rows is not copied either, so a copy starts out with an empty group until
  // it is set up.
  EXPECT_EQ(g->InputRowCount(), 0);
}

// --- CTavRowSrcValueCache ------------------------------------------------------------------

TEST(RowSrcValueCache, KeepsACloneAndNullClears) {
  CTavRowSrcValueCache cache;
  EXPECT_EQ(cache.Kind(), kTavRowSrcValueCache);
  EXPECT_EQ(cache.Value(), nullptr);
  CTavInteger v;
  v.SetLong(42);
  cache.SetValue(&v);
  ASSERT_NE(cache.Value(), nullptr);
  EXPECT_NE(cache.Value(), &v);
  // Changing the original after SetValue must not reach the cache, which goes on answering 42.
  v.SetLong(1);
  int32_t n = 0;
  ASSERT_EQ(cache.Value()->GetLong(&n), 1);
  EXPECT_EQ(n, 42);
  std::unique_ptr<CTavRowSrc> copy(cache.Copy());
  ASSERT_EQ(copy->Kind(), kTavRowSrcValueCache);
  auto* c = static_cast<CTavRowSrcValueCache*>(copy.get());
  ASSERT_NE(c->Value(), nullptr);
  EXPECT_NE(c->Value(), cache.Value());
  ASSERT_EQ(c->Value()->GetLong(&n), 1);
  EXPECT_EQ(n, 42);
  cache.SetValue(nullptr);
  EXPECT_EQ(cache.Value(), nullptr);
  // The copy has a clone of its own, so clearing the first cache leaves the copy's value alive.
  EXPECT_NE(c->Value(), nullptr);
}

}  // namespace
