// Tests of the temporary row list: its state machine, reading by position,
// sorting and grouping, the keyed search, copies and the limits of records
// and row counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tav/foundation/collation.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/time.h"
#include "tests/foundation/raised.h"

namespace {

// Condition codes that RaisedBy is expected to return for calls that raise. They are kept apart
// from the plain 0 answers, which mean a call was refused without raising.
constexpr TavConditionCode kNotSupported = 0x0A00;
constexpr TavConditionCode kNoMemory = 0xA008;
constexpr TavConditionCode kBadArguments = 0xA00B;
constexpr TavConditionCode kCollatingSequence = 0x37A8;

using Int = std::optional<int32_t>;  // nullopt: NULL

// Each ASCII capital weighs as its small letter (pad space).
const CTavCollation* FoldCollation() {
  // The page and the collation are static because the collation holds a pointer to the page, and
  // columns and sort entries refer to the collation after this function returns. The table is
  // filled on the first call, for example 'A' (65) gets 65 + 32 = 97, the weight of 'a'.
  static uint16_t page[256];
  static CTavCollation coll{};
  static bool made = false;
  if (!made) {
    for (int i = 0; i < 256; ++i) page[i] = uint16_t(i >= 'A' && i <= 'Z' ? i + 32 : i);
    coll.mPages[0] = page;
    std::snprintf(coll.mName, sizeof coll.mName, "%s", "rowlist_fold");
    made = true;
  }
  return &coll;
}

std::unique_ptr<CTavColDscList> Columns(const std::vector<const CTavValue*>& types) {
  auto list = std::make_unique<CTavColDscList>(int32_t(types.size()));
  for (size_t i = 0; i < types.size(); ++i) list->At(int32_t(i)).SetType(types[i]);
  return list;
}

void InsertInts(CTavRowList& list, const std::vector<std::vector<Int>>& rows) {
  for (const auto& row : rows) {
    // Each cell is allocated on its own so that its address stays put while the vector grows. The
    // pointer array holds those addresses until InsertRow has read them.
    std::vector<std::unique_ptr<CTavInteger>> cells;
    CTavPtrArray values(int32_t(row.size()));
    for (size_t c = 0; c < row.size(); ++c) {
      cells.push_back(std::make_unique<CTavInteger>());
      // A cell that is never given a number stays NULL, so nullopt needs no call of its own.
      if (row[c]) cells.back()->SetLong(*row[c]);
      values.Set(int32_t(c), cells.back().get());
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the rows after the
    // failing one are skipped and the test runs on.
    ASSERT_EQ(list.InsertRow(values), 1);
  }
}

// A readable list of INTEGER columns.
std::unique_ptr<CTavRowList> IntList(int columns, const std::vector<std::vector<Int>>& rows) {
  // EXPECT is used here because ASSERT cannot appear in a function that returns a value. Given no
  // rows, the list comes back in the empty state instead of readable, though EndInsert still
  // answers 1.
  auto list = std::make_unique<CTavRowList>();
  CTavInteger type;
  std::vector<const CTavValue*> types(size_t(columns), &type);
  EXPECT_EQ(list->SetColumns(CTavUcStr("T1"), *Columns(types)), 1);
  EXPECT_EQ(list->BeginInsert(), 1);
  InsertInts(*list, rows);
  EXPECT_EQ(list->EndInsert(), 1);
  return list;
}

// Column c of every row in position order ("N" for NULL).
std::string Dump(CTavRowList& list, int32_t column = 0) {
  std::string out;
  CTavInteger value;
  // The walk moves the current row, so the position is noted first. This lets a test call Dump
  // between two checks of Position.
  int32_t saved = list.Position();
  for (int ok = list.First(); ok; ok = list.Next()) {
    list.GetValue(column, &value);
    int32_t v = 0;
    if (!out.empty()) out += ",";
    out += value.GetLong(&v) ? std::to_string(v) : std::string("N");
  }
  // With no current row before the walk (position -1) there is nothing to return to, and the last
  // row stays current.
  if (saved >= 0) list.Seek(saved);
  return out;
}

// Each entry is column, order and, if given, a collation handle. The default of -1 leaves the
// column's own collation in force, which the fold tests rely on. An entry needs at least its first
// two numbers, since they are read without a check.
std::unique_ptr<CTavSortSpecList> Spec(const std::vector<std::vector<int32_t>>& entries) {
  auto spec = std::make_unique<CTavSortSpecList>(int32_t(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    spec->Set(int32_t(i), e[0], e[1], e.size() > 2 ? e[2] : -1);
  }
  return spec;
}

// A sort takes three calls in this order: the first takes the specification and opens the sort,
// the second orders an inclusive range of positions, and EndSort closes it. Find answers 0 until
// the last one is made. A list without rows fails at the first call.
void SortBy(CTavRowList& list, const CTavSortSpecList& spec) {
  ASSERT_EQ(list.Sort(&spec, kTavSortByCaller), 1);
  ASSERT_EQ(list.Sort(0, list.RowCount() - 1), 1);
  ASSERT_EQ(list.EndSort(), 1);
}

// The keys are passed as doubles although the columns searched are INTEGER, so a hit also shows
// that numeric types compare with each other. The number of keys may be smaller than the number of
// sort entries.
int FindInts(CTavRowList& list, const std::vector<Int>& keys) {
  std::vector<std::unique_ptr<CTavDouble>> cells;
  CTavPtrArray values(int32_t(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i) {
    cells.push_back(std::make_unique<CTavDouble>());
    if (keys[i]) cells.back()->SetValue(double(*keys[i]));
    values.Set(int32_t(i), cells.back().get());
  }
  return list.Find(values);
}

// --- State machine ------------------------------------------------------------------------

TEST(RowListState, AnswersInEveryState) {
  CTavInteger type;
  // The set-up functions below refer to this list and to the row, so both are made once and must
  // live as long as the table of cases.
  auto columns = Columns({&type});
  CTavInteger one;
  one.SetLong(1);
  CTavPtrArray row(1);
  row.Set(0, &one);

  struct Expect {
    int begin, insert, end;
  };
  struct Case {
    const char* name;
    // The answers of the calls inside a set-up are not checked there. The state expected for the
    // case shows whether the set-up got where it should.
    std::function<void(CTavRowList&)> setUp;
    Expect expect;  // BeginInsert, InsertRow, EndInsert answers, each from the set-up state
    int16_t state;
  } cases[] = {
      {"no body", [](CTavRowList& l) { l.Reset(); }, {0, 0, 0}, kTavRowListEmpty},
      {"empty, no layout", [](CTavRowList&) {}, {0, 0, 0}, kTavRowListEmpty},
      {"empty with layout", [&](CTavRowList& l) { l.SetColumns(CTavUcStr("T1"), *columns); }, {1, 0, 0},
       kTavRowListEmpty},
      {"inserting",
       [&](CTavRowList& l) {
         l.SetColumns(CTavUcStr("T1"), *columns);
         l.BeginInsert();
       },
       {0, 1, 1}, kTavRowListInserting},
      {"readable",
       [&](CTavRowList& l) {
         l.SetColumns(CTavUcStr("T1"), *columns);
         l.BeginInsert();
         l.InsertRow(row);
         l.EndInsert();
       },
       {0, 0, 0}, kTavRowListReadable},
      {"empty after an insertion without rows",
       [&](CTavRowList& l) {
         l.SetColumns(CTavUcStr("T1"), *columns);
         // Ending an insertion that brought no rows goes back to the empty state with the layout
         // kept, which is why BeginInsert is expected to answer 1 once more.
         l.BeginInsert();
         l.EndInsert();
       },
       {1, 0, 0}, kTavRowListEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Every call is tried on a list of its own, because a call that succeeds moves the state on.
      // After a BeginInsert that answers 1, for example, InsertRow would answer 1 as well and hide
      // what the set-up state alone gives.
      CTavRowList list;
      c.setUp(list);
      EXPECT_EQ(list.State(), c.state);
      EXPECT_EQ(list.BeginInsert(), c.expect.begin);
    }
    {
      CTavRowList list;
      c.setUp(list);
      EXPECT_EQ(list.InsertRow(row), c.expect.insert);
    }
    {
      CTavRowList list;
      c.setUp(list);
      EXPECT_EQ(list.EndInsert(), c.expect.end);
    }
  }
}

TEST(RowListState, ListWithoutRowsIsEmpty) {
  auto list = IntList(1, {});
  EXPECT_EQ(list->State(), kTavRowListEmpty);
  EXPECT_EQ(list->RowCount(), 0);
  EXPECT_EQ(list->First(), 0);
  // A failed First leaves no row current, and the GetValue below then answers 0 and does not
  // raise.
  EXPECT_EQ(list->Position(), -1);
  CTavInteger value;
  EXPECT_EQ(list->GetValue(0, &value), 0);
  // Opening a sort is refused when there are no rows, so a caller has to expect 0 here even with a
  // valid specification.
  EXPECT_EQ(list->Sort(Spec({{0, 1}}).get(), kTavSortGrouping), 0);
}

TEST(RowListState, ReadingWorksWhileInserting) {
  CTavRowList list;
  CTavInteger type;
  ASSERT_EQ(list.SetColumns(CTavUcStr("T1"), *Columns({&type})), 1);
  ASSERT_EQ(list.BeginInsert(), 1);
  InsertInts(list, {{7}, {8}});
  EXPECT_EQ(list.RowCount(), 2);
  EXPECT_EQ(Dump(list), "7,8");
  // The walk just made has left a row current. Rows inserted now must still go to the end, and the
  // earlier ones must keep their places.
  InsertInts(list, {{9}});
  EXPECT_EQ(list.EndInsert(), 1);
  EXPECT_EQ(Dump(list), "7,8,9");
  EXPECT_EQ(list.BeginInsert(), 0);  // a readable list never inserts again
}

TEST(RowListState, ResetLeavesEveryCallAnsweringZero) {
  auto list = IntList(1, {{1}, {2}});
  // Reset takes the body away, which is a different condition from a new list: a new one has a
  // body but no layout.
  list->Reset();
  CTavInteger value;
  EXPECT_EQ(list->HasBody(), 0);
  EXPECT_EQ(list->First(), 0);
  EXPECT_EQ(list->RowCount(), 0);
  EXPECT_EQ(list->Position(), -1);
  EXPECT_EQ(list->GetValue(0, &value), 0);
  EXPECT_EQ(list->Sort(Spec({{0, 1}}).get(), 4), 0);
  EXPECT_EQ(list->EndSort(), 0);
  EXPECT_EQ(list->SetSortSpec(Spec({{0, 1}}).get()), 0);
  EXPECT_EQ(FindInts(*list, {1}), 0);
  CTavInteger type;
  // A layout cannot bring the body back, so after Reset this list object stays unusable for
  // insertion.
  EXPECT_EQ(list->SetColumns(CTavUcStr("x"), *Columns({&type})), 0);
  EXPECT_EQ(list->BeginInsert(), 0);
}

TEST(RowListState, LayoutCannotChangeUnderStoredRows) {
  auto list = IntList(1, {{1}});
  // The stored records were packed for one INTEGER column. Accepting a layout of 300 characters
  // over them would make later reads take their bytes for something else.
  CTavChar text(300);
  EXPECT_EQ(list->SetColumns(CTavUcStr("x"), *Columns({&text})), 0);
  CTavInteger value;
  // The refused call must leave the old layout in force, so the stored row still reads.
  ASSERT_EQ(list->First(), 1);
  EXPECT_EQ(list->GetValue(0, &value), 1);
}

// --- Reading ----------------------------------------------------------------------------------

TEST(RowListRead, PositionsAndValues) {
  auto list = IntList(2, {{1, 10}, {2, std::nullopt}, {3, 30}});
  EXPECT_EQ(list->RowCount(), 3);
  EXPECT_EQ(list->First(), 1);
  EXPECT_EQ(list->Position(), 0);
  EXPECT_EQ(list->Next(), 1);
  CTavInteger value;
  EXPECT_EQ(list->GetValue(1, &value), 1);
  // Reading a NULL counts as success: GetValue answers 1 and the NULL shows only in the value. The
  // answer 0 is kept for having no row to read.
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(list->Next(), 1);
  EXPECT_EQ(list->Next(), 0);  // last row stays current
  EXPECT_EQ(list->Position(), 2);
  EXPECT_EQ(list->GetValue(1, &value), 1);
  int32_t v = 0;
  value.GetLong(&v);
  EXPECT_EQ(v, 30);
  // Positions run from 0 to 2 here, so 3 is the first one out of range. A refused Seek must not
  // disturb the current row.
  EXPECT_EQ(list->Seek(3), 0);
  EXPECT_EQ(list->Seek(-1), 0);
  EXPECT_EQ(list->Position(), 2);
  EXPECT_EQ(list->Seek(1), 1);
  EXPECT_EQ(list->Position(), 1);
  EXPECT_EQ(Dump(*list, 1), "10,N,30");
}

TEST(RowListRead, BadColumnOrNullValueRaises) {
  auto list = IntList(2, {{1, 2}});
  // A row has to be current for these checks, since without one even a valid column gives the
  // answer 0. Column 2 is the first index past the two columns.
  ASSERT_EQ(list->First(), 1);
  CTavInteger value;
  EXPECT_EQ(RaisedBy([&] { list->GetValue(2, &value); }), kBadArguments);
  EXPECT_EQ(RaisedBy([&] { list->GetValue(-1, &value); }), kBadArguments);
  EXPECT_EQ(RaisedBy([&] { list->GetValue(0, nullptr); }), kBadArguments);
}

TEST(RowListRead, PagesOfReferencesGrowAsRowsArrive) {
  auto list = std::make_unique<CTavRowList>();
  CTavInteger type;
  ASSERT_EQ(list->SetColumns(CTavUcStr("T1"), *Columns({&type})), 1);
  ASSERT_EQ(list->BeginInsert(), 1);
  // One cell serves for all rows and is overwritten each time. The probes at the end therefore
  // also show that a stored row does not follow later changes to the cell.
  CTavInteger cell;
  CTavPtrArray values(1);
  values.Set(0, &cell);
  // The slots for 100 pages are there from BeginInsert on, before any row arrives.
  EXPECT_EQ(list->PageSlots(), 100);
  // A page holds 1,024 references, so 100 pages take 102,400 rows. One row more, 102,401 in all,
  // forces the page table to grow.
  for (int32_t i = 0; i < 102401; ++i) {
    cell.SetLong(i);
    ASSERT_EQ(list->InsertRow(values), 1);
    // Index 102,399 is row number 102,400, the last that fits the first 100 pages. Growing at this
    // point would be one row too early.
    if (i == 102399) {
      EXPECT_EQ(list->PageSlots(), 100);  // 100 full pages
    }
  }
  EXPECT_EQ(list->PageSlots(), 101);
  ASSERT_EQ(list->EndInsert(), 1);
  EXPECT_EQ(list->RowCount(), 102401);
  struct Probe {
    int32_t position;
  } probes[] = {{0}, {1023}, {1024}, {1025}, {102399}, {102400}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.position);
    ASSERT_EQ(list->Seek(p.position), 1);
    CTavInteger value;
    list->GetValue(0, &value);
    int32_t v = -1;
    value.GetLong(&v);
    EXPECT_EQ(v, p.position);
  }
}

// Truncate keeps the first rows and takes insertions again, across page
// ends, from a complete list too; a current row dropped leaves none.
TEST(RowListRead, TruncateKeepsTheFirstRowsAndTakesRowsAgain) {
  // The numbers run from the first bound up to but not including the second, so numbers(0, 3000)
  // gives each row a value equal to its position.
  auto numbers = [](int32_t from, int32_t to) {
    std::vector<std::vector<Int>> rows;
    for (int32_t i = from; i < to; ++i) rows.push_back({i});
    return rows;
  };
  auto list = IntList(1, numbers(0, 3000));
  auto append = [&](int32_t from, int32_t to) { InsertInts(*list, numbers(from, to)); };
  // A row that cannot be reached gives -1, which no inserted value equals. Each call also moves
  // the current row when its Seek succeeds.
  auto valueAt = [&](int32_t n) {
    CTavInteger value;
    if (!list->Seek(n) || !list->GetValue(0, &value)) return -1;
    int32_t v = -1;
    value.GetLong(&v);
    // Both returns of the lambda must have the same type for it to be deduced, hence the cast to
    // match the plain -1 above.
    return int(v);
  };
  // Row 2500 is made current because the next successful truncation drops it.
  ASSERT_EQ(list->Seek(2500), 1);
  EXPECT_EQ(list->Truncate(3001), 0) << "no more rows than it holds";
  // 1,024 rows fill the first page exactly, so the next row inserted must start a page that was in
  // use before the cut.
  ASSERT_EQ(list->Truncate(1024), 1);
  // The list was complete and readable, and Truncate has opened it for insertion again.
  // BeginInsert is not needed, and on a readable list it would answer 0.
  EXPECT_EQ(list->State(), kTavRowListInserting);
  EXPECT_EQ(list->RowCount(), 1024);
  EXPECT_EQ(list->Position(), -1);
  EXPECT_EQ(valueAt(1023), 1023);
  EXPECT_EQ(valueAt(1024), -1);
  // Rows taken again follow the kept ones, the page after them anew.
  append(5000, 5002);
  EXPECT_EQ(list->RowCount(), 1026);
  EXPECT_EQ(valueAt(1024), 5000);
  EXPECT_EQ(valueAt(1025), 5001);
  // Row 10 lies below the cut at 700, so this time the current row survives. The cut also falls in
  // the middle of a page, unlike the first one.
  ASSERT_EQ(list->Seek(10), 1);
  ASSERT_EQ(list->Truncate(700), 1);
  EXPECT_EQ(list->Position(), 10);
  append(6000, 6001);
  EXPECT_EQ(valueAt(700), 6000);
  // Cutting to nothing still leaves the list inserting, since the next row goes in without a new
  // BeginInsert.
  ASSERT_EQ(list->Truncate(0), 1);
  EXPECT_EQ(list->RowCount(), 0);
  append(7, 8);
  ASSERT_EQ(list->EndInsert(), 1);
  EXPECT_EQ(Dump(*list), "7");
}

// --- Limits -------------------------------------------------------------------------------------

TEST(RowListLimits, RecordLargerThanAPageIsRefused) {
  // 120 columns of 256 characters: 240 + 120 x 514 = 61,920 bytes > 61,436.
  CTavChar type(256);
  std::vector<const CTavValue*> types(120, &type);
  CTavRowList list;
  ASSERT_EQ(list.SetColumns(CTavUcStr("T1"), *Columns(types)), 1);
  ASSERT_EQ(list.BeginInsert(), 1);
  std::u16string text(256, u'x');
  CTavChar full(256);
  full.SetWide(text.c_str());
  CTavPtrArray values(120);
  // All slots point to the same value. That is enough because only the packed size of the row
  // matters here.
  for (int32_t i = 0; i < 120; ++i) values.Set(i, &full);
  EXPECT_GT(list.RowSize(values), kTavKeyPageUsable);
  EXPECT_EQ(RaisedBy([&] { list.InsertRow(values); }), kNoMemory);
  // The refused row must leave nothing behind: the count stays 0 and the next row is taken as the
  // first.
  EXPECT_EQ(list.RowCount(), 0);
  // A row that fits still goes in: 119 texts and a NULL.
  values.Set(119, nullptr);
  // Dropping one text of 514 bytes brings 61,920 down to 61,406, just under the limit of 61,436.
  // The pair of rows thus tests the limit closely from both sides.
  EXPECT_LE(list.RowSize(values), kTavKeyPageUsable);
  EXPECT_EQ(list.InsertRow(values), 1);
  EXPECT_EQ(list.RowCount(), 1);
  // The row fills nearly a whole page, yet one page is enough, so the refused attempt before it
  // has not used up a page.
  EXPECT_EQ(list.Pool()->PageCount(), 1);
}

TEST(RowListLimits, WithTimeZoneColumnRefusesRows) {
  CTavIntervalDT zone(kTavIvHourToMinute, 2);
  zone.SetFields(0, 0, 1, 0, 0.0);
  CTavTime timeTz(0, zone);
  CTavRowList list;
  // The layout and BeginInsert accept a time with a zone. The refusal comes with the first row, so
  // a caller cannot rely on SetColumns to detect the type.
  ASSERT_EQ(list.SetColumns(CTavUcStr("T1"), *Columns({&timeTz})), 1);
  ASSERT_EQ(list.BeginInsert(), 1);
  CTavPtrArray values(1);
  values.Set(0, &timeTz);
  EXPECT_EQ(RaisedBy([&] { list.InsertRow(values); }), kNotSupported);
  EXPECT_EQ(list.RowCount(), 0);
}

TEST(RowListLimits, UnboundSlotsPackAndSortAsNull) {
  auto list = std::make_unique<CTavRowList>();
  CTavInteger type;
  ASSERT_EQ(list->SetColumns(CTavUcStr("tbl"), *Columns({&type, &type})), 1);
  ASSERT_EQ(list->BeginInsert(), 1);
  CTavInteger five;
  five.SetLong(5);
  CTavPtrArray values(2);
  values.Set(0, &five);  // column 1 unbound
  ASSERT_EQ(list->InsertRow(values), 1);
  // The first row left a slot never set and this one sets a null pointer. Both must be packed as
  // NULL.
  values.Set(0, nullptr);
  values.Set(1, &five);
  ASSERT_EQ(list->InsertRow(values), 1);
  ASSERT_EQ(list->EndInsert(), 1);
  // Sorted by column 1, the row (5, NULL) comes before (NULL, 5). Reading column 0 as well shows
  // that whole rows moved and not just the key values.
  SortBy(*list, *Spec({{1, 1}}));
  EXPECT_EQ(Dump(*list, 1), "N,5");
  EXPECT_EQ(Dump(*list, 0), "5,N");
}

// --- Sorting ------------------------------------------------------------------------------------

TEST(RowListSort, AscendingAndDescendingWithNulls) {
  struct Case {
    const char* name;
    std::vector<std::vector<int32_t>> spec;
    // An empty col1 means that column is not checked. With column 0 as the sole key, the two rows
    // with 2 tie and may come in either order.
    std::string col0, col1;
  } cases[] = {
      {"ascending: NULL first", {{0, 1}}, "N,1,2,2,3", ""},
      {"descending: NULL last", {{0, -1}}, "3,2,2,1,N", ""},
      {"order 0 counts as ascending", {{0, 0}}, "N,1,2,2,3", ""},
      {"two keys, second descending", {{0, 1}, {1, -1}}, "N,1,2,2,3", "4,5,9,N,0"},
      {"two keys, second ascending", {{0, 1}, {1, 1}}, "N,1,2,2,3", "4,5,N,9,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows (2, 9) and (2, NULL) tie on the first key, so the second decides: descending puts 9
    // before NULL, ascending puts NULL before 9.
    auto list = IntList(2, {{2, 9}, {3, 0}, {std::nullopt, 4}, {1, 5}, {2, std::nullopt}});
    SortBy(*list, *Spec(c.spec));
    EXPECT_EQ(Dump(*list, 0), c.col0);
    if (!c.col1.empty()) {
      EXPECT_EQ(Dump(*list, 1), c.col1);
    }
    // Only the caller flag was passed in, but a finished sort carries the grouping flag too. The
    // flag for a sort under way is gone.
    EXPECT_EQ(list->SortFlags(), kTavSortByCaller | kTavSortGrouping);
  }
}

TEST(RowListSort, SwapAndCompareOutsideTheRowsDoNothing) {
  auto list = IntList(1, {{3}, {1}, {2}});
  // This opens a sort and so gives Compare its specification, but no range is ordered. The rows
  // stay at 3, 1, 2, which the cases below start from.
  list->Sort(Spec({{0, 1}}).get(), kTavSortGrouping);
  struct Case {
    const char* name;
    int32_t a, b;
    std::string after;
  } cases[] = {
      {"past the last row", 0, 3, "3,1,2"},
      {"negative position", -1, 0, "3,1,2"},
      {"a row with itself", 1, 1, "3,1,2"},
      {"two rows", 0, 2, "2,1,3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list->Swap(c.a, c.b);
    EXPECT_EQ(Dump(*list), c.after);
    // Swapping the same pair again restores the order, so the cases do not depend on each other.
    // For a refused pair both calls do nothing.
    list->Swap(c.a, c.b);  // back, when it moved
  }
  // A position out of range compares as 0, the same answer as for equal rows, so the result alone
  // does not tell the two apart.
  EXPECT_EQ(list->Compare(0, 3), 0);
  EXPECT_EQ(list->Compare(-1, 1), 0);
  EXPECT_GT(list->Compare(0, 1), 0);
  EXPECT_LT(list->Compare(1, 2), 0);
  EXPECT_EQ(list->Compare(2, 2), 0);
}

TEST(RowListSort, CollationExtraOverridesTheColumnsOwn) {
  CTavChar type(10);
  type.SetVarying();
  CTavRowList list;
  ASSERT_EQ(list.SetColumns(CTavUcStr("tbl"), *Columns({&type})), 1);
  ASSERT_EQ(list.BeginInsert(), 1);
  for (const char16_t* s : {u"b", u"A", u"a", u"B"}) {
    CTavChar cell(10);
    cell.SetVarying();
    cell.SetWide(s);
    CTavPtrArray values(1);
    values.Set(0, &cell);
    ASSERT_EQ(list.InsertRow(values), 1);
  }
  ASSERT_EQ(list.EndInsert(), 1);
  auto texts = [&] {
    std::u16string out;
    CTavChar v(10);
    for (int ok = list.First(); ok; ok = list.Next()) {
      list.GetValue(0, &v);
      out += v.Text().Text();
    }
    return out;
  };
  // By plain unit values the capitals come before the small letters: A, B, a, b.
  SortBy(list, *Spec({{0, 1}}));  // the column's own: none, plain units
  EXPECT_EQ(texts(), u"ABab");
  int32_t fold = TavCollationHandle(FoldCollation());
  ASSERT_EQ(list.Sort(Spec({{0, 1, fold}}).get(), kTavSortGrouping), 1);
  // The answer is the first position of a group of at least two rows, which is the a/A pair at
  // position 0.
  EXPECT_EQ(list.SortGroups(4, 0, list.RowCount() - 1), 0);
  std::u16string folded = texts();
  ASSERT_EQ(folded.size(), 4u);
  // Under the fold collation a and A tie, as do b and B.
  EXPECT_TRUE((folded[0] == u'a' || folded[0] == u'A') && (folded[1] == u'a' || folded[1] == u'A'));
  // The order within a tie is left open. The tests ask only that each pair stands together and
  // that both of its letters are present.
  EXPECT_NE(folded[0], folded[1]);
  EXPECT_TRUE((folded[2] == u'b' || folded[2] == u'B') && (folded[3] == u'b' || folded[3] == u'B'));
  // One group per letter: marks at positions 1 and 3.
  EXPECT_EQ(list.IsMarked(1), 1);
  EXPECT_EQ(list.IsMarked(3), 1);
  // A mark stands on the last row of a group, so the first row of each pair must carry none. The
  // sum is 0 only if both are clear.
  EXPECT_EQ(list.IsMarked(0) + list.IsMarked(2), 0);
}

TEST(RowListSort, GroupMarksAndGroupWalks) {
  auto list = IntList(1, {{3}, {1}, {2}, {1}, {3}, {3}});
  auto spec = Spec({{0, 1}});
  ASSERT_EQ(list->Sort(spec.get(), kTavSortGrouping), 1);
  EXPECT_EQ(list->SortFlags(), kTavSortUnderWay | kTavSortGrouping);
  // Opening the sort puts a mark on the last row, before anything is ordered. Sorting then splits
  // this range by adding marks inside it.
  EXPECT_EQ(list->IsMarked(5), 1);  // the whole list is one range
  EXPECT_EQ(list->SortGroups(4, 0, 5), 0);  // first row of a group of two or more
  EXPECT_EQ(Dump(*list), "1,1,2,3,3,3");
  std::vector<int> marks;
  for (int32_t i = 0; i < 6; ++i) marks.push_back(list->IsMarked(i));
  // The groups are positions 0 to 1, 2 alone, and 3 to 5, so their last rows are 1, 2 and 5.
  EXPECT_EQ(marks, (std::vector<int>{0, 1, 1, 0, 0, 1}));

  // PeekGroup looks without clearing.
  int32_t low = 0, high = 5;
  // The high bound is both input and result: it goes in as the end of the range to look at and
  // comes back as the last row of the group that starts at low.
  EXPECT_EQ(list->PeekGroup(low, high), 1);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(list->IsMarked(1), 1);
  low = 6, high = 6;
  EXPECT_EQ(list->PeekGroup(low, high), 0);
  // A start past the last row is refused, but the high bound is still changed: it went in as 6 and
  // comes back as 5, the last valid position.
  EXPECT_EQ(high, 5);

  // TakeGroup walks and clears.
  struct Group {
    int32_t low, high;
  };
  std::vector<Group> groups;
  // The next group starts just after the end of the one taken. The high bound must be set again
  // each time round, because TakeGroup has overwritten it with the end of the last group.
  for (low = 0; low < 6; low = high + 1) {
    high = 5;  // the walk's end; a high below low answers 0
    ASSERT_EQ(list->TakeGroup(low, high), 1);
    groups.push_back({low, high});
  }
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].high, 1);
  EXPECT_EQ(groups[1].high, 2);
  EXPECT_EQ(groups[2].high, 5);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(list->IsMarked(i), 0);
  low = 0, high = 5;
  EXPECT_EQ(list->TakeGroup(low, high), 1);  // no mark left: one past the last row
  // An answer of 1 does not mean that a mark was found. With no mark left, the end comes back as
  // 6, one past the list, so a caller walking groups must stop at the row count.
  EXPECT_EQ(high, 6);
  low = 3, high = 2;
  EXPECT_EQ(list->TakeGroup(low, high), 0);

  ASSERT_EQ(list->EndSort(), 1);
  EXPECT_EQ(list->SortFlags(), kTavSortGrouping);
}

TEST(RowListSort, EndSortClearsMarksAndWrongStatesAnswerZero) {
  auto list = IntList(1, {{2}, {1}, {2}});
  auto spec = Spec({{0, 1}});
  ASSERT_EQ(list->Sort(spec.get(), kTavSortGrouping), 1);
  // This leaves marks on position 0 for the single 1 and on position 2 for the pair of 2s, so that
  // EndSort has something to clear.
  list->SortGroups(4, 0, 2);
  ASSERT_EQ(list->EndSort(), 1);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list->IsMarked(i), 0);

  auto plain = IntList(1, {{2}, {1}});
  int32_t low = 0, high = 1;
  EXPECT_EQ(plain->MarkGroupEnd(0, 1), 0);  // outside a sort
  EXPECT_EQ(plain->NextRange(low, high), 0);
  EXPECT_EQ(plain->TakeGroup(low, high), 0);
  EXPECT_EQ(plain->IsMarked(1), 0);
  // Opening a sort with a null pointer can work only if the list already keeps a specification.
  // This list has never been given one.
  EXPECT_EQ(plain->Sort(nullptr, kTavSortGrouping), 0);  // keeps no specification
  EXPECT_EQ(plain->SortSpec(), nullptr);
  // A null pointer is treated differently by the two calls: SetSortSpec raises, while Sort answers
  // 0.
  EXPECT_EQ(RaisedBy([&] { plain->SetSortSpec(nullptr); }), kBadArguments);
  EXPECT_EQ(plain->SetSortSpec(spec.get()), 1);
  EXPECT_NE(plain->SortSpec(), spec.get());  // a copy
  EXPECT_EQ(plain->SortSpec()->Count(), 1u);
}

// Counts the comparisons a sort makes.
class CountingList : public CTavRowList {
 public:
  // Both comparison methods are virtual in the base class, so calls made to them from inside its
  // own code reach these overrides and are counted before the base does the work.
  int32_t Compare(int32_t a, int32_t b) override {
    ++mCalls;
    return CTavRowList::Compare(a, b);
  }
  int32_t CompareAndSwap(int32_t a, int32_t b) override {
    ++mCalls;
    return CTavRowList::CompareAndSwap(a, b);
  }
  int64_t mCalls = 0;
};

TEST(RowListSort, AllEqualKeysSortInLinearComparisons) {
  // With 60,000 rows the bound below is 5 x 60,000 = 300,000 comparisons, against roughly 960,000
  // for n log n. The gap is wide enough that small changes to the sort do not break the test.
  constexpr int32_t kRows = 60000;
  struct Case {
    const char* name;
    bool allEqual;
  } cases[] = {{"all equal", true}, {"two values alternating", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingList list;
    CTavInteger type;
    ASSERT_EQ(list.SetColumns(CTavUcStr("tbl"), *Columns({&type})), 1);
    ASSERT_EQ(list.BeginInsert(), 1);
    CTavInteger cell;
    CTavPtrArray values(1);
    values.Set(0, &cell);
    for (int32_t i = 0; i < kRows; ++i) {
      cell.SetLong(c.allEqual ? 7 : i % 2);
      ASSERT_EQ(list.InsertRow(values), 1);
    }
    ASSERT_EQ(list.EndInsert(), 1);
    auto spec = Spec({{0, 1}});
    ASSERT_EQ(list.Sort(spec.get(), kTavSortGrouping), 1);
    // The counter is cleared after the sort has been opened, so comparisons made while opening it
    // are not charged to the sorting itself.
    list.mCalls = 0;
    list.SortGroups(4, 0, kRows - 1);
    // Sorting plus the group walk; n log n would be about 16 n here.
    if (c.allEqual) {
      EXPECT_LT(list.mCalls, int64_t(5) * kRows);
    }
    int32_t low = 0, high = 0, groups = 0;
    for (; low < kRows; low = high + 1, ++groups) {
      // The end of the list is put in before each call, since TakeGroup returns the end of the
      // group in the same variable.
      high = kRows - 1;
      ASSERT_EQ(list.TakeGroup(low, high), 1);
    }
    EXPECT_EQ(groups, c.allEqual ? 1 : 2);
  }
}

// --- Keyed search ---------------------------------------------------------------------------

TEST(RowListFind, FindsTheFirstEqualRow) {
  struct Case {
    const char* name;
    std::vector<std::vector<int32_t>> spec;
    std::vector<Int> keys;
    int found;
    int32_t position;  // after a call that found nothing
  } cases[] = {
      {"key 2", {{0, 1}}, {2}, 1, 0},
      {"key 1", {{0, 1}}, {1}, 1, 0},
      {"key 3", {{0, 1}}, {3}, 1, 4},
      {"missing key restores the position", {{0, 1}}, {4}, 0, 3},
      {"NULL key finds no row", {{0, 1}}, {std::nullopt}, 0, 3},
      {"descending order", {{0, -1}}, {2}, 1, 1},
      {"two keys", {{0, 1}, {1, 1}}, {2, 20}, 1, 2},
      {"two keys, second missing", {{0, 1}, {1, 1}}, {2, 25}, 0, 3},
      {"fewer keys than entries", {{0, 1}, {1, 1}}, {2}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = IntList(2, {{2, 30}, {3, 1}, {1, 1}, {2, 20}, {2, 10}, {std::nullopt, 5}});
    SortBy(*list, *Spec(c.spec));
    // Row 3 is made current so that a failed search has a position to restore. In most of the
    // orders used here it is not where the search would end up by chance.
    ASSERT_EQ(list->Seek(3), 1);
    EXPECT_EQ(FindInts(*list, c.keys), c.found);
    if (c.found) {
      // Positioned on the first equal row: the row before differs.
      CTavInteger v;
      list->GetValue(0, &v);
      int32_t got = 0;
      v.GetLong(&got);
      // The first key can be read without a check because each case that expects a hit has a
      // number there. The NULL key belongs to a case that finds nothing.
      EXPECT_EQ(got, *c.keys[0]);
      int32_t p = list->Position();
      if (p > 0) {
        list->Seek(p - 1);
        CTavInteger prev;
        list->GetValue(0, &prev);
        int32_t pv = 0;
        // A NULL in the row before gives no number and so counts as different. This is the
        // situation for key 1, where the row with NULL stands just ahead of it.
        bool same = prev.GetLong(&pv) && pv == got;
        // With two keys, the first column may well be the same in the row before. For the key (2,
        // 20) the neighbour is (2, 10), so the second column has to tell them apart.
        if (c.keys.size() > 1) {
          CTavInteger p1, c1;
          list->GetValue(1, &p1);
          // The position was moved back one row to read the neighbour, so it must return to the
          // found row before that row's second column is read.
          list->Seek(p);
          list->GetValue(1, &c1);
          int32_t a = 0, b = 0;
          same = same && p1.GetLong(&a) && c1.GetLong(&b) && a == b;
        }
        EXPECT_FALSE(same);
      }
    } else {
      EXPECT_EQ(list->Position(), c.position);
    }
  }
}

TEST(RowListFind, SpecExampleOneTwoTwoTwoThree) {
  auto list = IntList(1, {{2}, {3}, {2}, {1}, {2}});
  SortBy(*list, *Spec({{0, 1}}));
  EXPECT_EQ(FindInts(*list, {2}), 1);
  EXPECT_EQ(list->Position(), 1);
}

TEST(RowListFind, UnsortedListAnswersZeroAndKeepsPosition) {
  // The rows are already in ascending order, so a search could find key 1. The answer 0 below thus
  // depends on the state of the list and not on its data.
  auto list = IntList(1, {{1}, {2}, {3}});
  ASSERT_EQ(list->Seek(2), 1);
  EXPECT_EQ(FindInts(*list, {1}), 0);  // no specification
  EXPECT_EQ(list->Position(), 2);
  // The sort is opened and deliberately not closed. A specification alone is not enough for Find.
  ASSERT_EQ(list->Sort(Spec({{0, 1}}).get(), kTavSortByCaller), 1);
  EXPECT_EQ(FindInts(*list, {1}), 0);  // sort not ended
  EXPECT_EQ(list->Position(), 2);
}

TEST(RowListFind, ManyEqualRowsWalkBackToTheFirst) {
  std::vector<std::vector<Int>> rows;
  // After sorting, value 0 fills positions 0 to 99, value 1 fills 100 to 2899 and value 2 the
  // rest.
  for (int i = 0; i < 3000; ++i) rows.push_back({i < 100 ? 0 : (i < 2900 ? 1 : 2)});
  auto list = IntList(1, rows);
  SortBy(*list, *Spec({{0, 1}}));
  // A search that stopped at the first equal row it met would land somewhere in the run of 2,800
  // equal rows. The expected answer is the start of the run.
  EXPECT_EQ(FindInts(*list, {1}), 1);
  EXPECT_EQ(list->Position(), 100);
  EXPECT_EQ(FindInts(*list, {2}), 1);
  EXPECT_EQ(list->Position(), 2900);
}

// Texts in a column with the fold collation (implicit).
std::unique_ptr<CTavRowList> FoldList(const std::vector<const char16_t*>& texts) {
  CTavChar type(8);
  type.SetVarying();
  // The collation and its implicit strength decide how keys combine with the column: a literal
  // gives way to it, while a key with another implicit collation is in conflict with it.
  type.SetCollation(FoldCollation());
  type.SetCoercibility(kTavImplicit);
  auto list = std::make_unique<CTavRowList>();
  EXPECT_EQ(list->SetColumns(CTavUcStr("tmp"), *Columns({&type})), 1);
  EXPECT_EQ(list->BeginInsert(), 1);
  for (const char16_t* s : texts) {
    // The cell is copied from the column's type so that it carries the same length, collation and
    // strength.
    CTavChar cell(type);
    cell.SetWide(s);
    CTavPtrArray values(1);
    values.Set(0, &cell);
    EXPECT_EQ(list->InsertRow(values), 1);
  }
  EXPECT_EQ(list->EndInsert(), 1);
  return list;
}

int FindText(CTavRowList& list, const CTavChar& key) {
  CTavPtrArray values(1);
  // The cast only drops const to fit the pointer array, and this helper changes nothing through
  // the pointer.
  values.Set(0, const_cast<CTavChar*>(&key));
  return list.Find(values);
}

std::u16string Current(CTavRowList& list) {
  CTavChar v(8);
  list.GetValue(0, &v);
  // The text pointer can be null, and a string must not be built from a null pointer, so that case
  // gives the empty string.
  return v.Text().Text() ? std::u16string(v.Text().Text()) : std::u16string();
}

TEST(RowListFind, SearchUsesTheCollationTheSortUsed) {
  auto list = FoldList({u"b", u"B", u"c", u"a", u"A", u"C"});
  SortBy(*list, *Spec({{0, 1}}));  // the column's own: fold

  // A literal key (coercible, no collation) compares by the column's.
  CTavChar literal(8);
  // Under the fold collation the rows stand as a/A, b/B, c/C in pairs, which puts the first row
  // equal to B at position 2, whichever letter of the pair it holds.
  literal.SetWide(u"B");
  ASSERT_EQ(FindText(*list, literal), 1);
  EXPECT_EQ(list->Position(), 2);  // first of the b/B group

  // An explicit key collation that differs from the column's: the search
  // still runs under the collation the rows were sorted by, so it never
  // misses rows the sort placed elsewhere.
  CTavChar explicitKey(8);
  explicitKey.SetWide(u"B");
  explicitKey.SetCollation(TavGetCollation("unicode"));
  ASSERT_EQ(FindText(*list, explicitKey), 1);
  EXPECT_EQ(list->Position(), 2);

  // Set up for that key: the sort and the search then both use the key's.
  int32_t handle = list->KeyCollation(0, explicitKey);
  EXPECT_EQ(TavCollationOfHandle(handle), TavGetCollation("unicode"));
  SortBy(*list, *Spec({{0, 1, handle}}));
  ASSERT_EQ(FindText(*list, explicitKey), 1);
  EXPECT_EQ(Current(*list), u"B");
  ASSERT_EQ(list->Next(), 1);
  EXPECT_EQ(Current(*list), u"C");  // under unicode B and b differ
  CTavChar lower(8);
  lower.SetWide(u"b");
  // This key brings no collation of its own, yet it must find the small b alone, because the
  // search follows the collation of the last sort and no longer the column's fold.
  ASSERT_EQ(FindText(*list, lower), 1);
  EXPECT_EQ(Current(*list), u"b");
}

TEST(RowListFind, ForbiddenCollationPairRaises) {
  auto list = FoldList({u"a", u"b"});
  SortBy(*list, *Spec({{0, 1}}));
  CTavChar key(8);
  key.SetWide(u"a");
  key.SetCollation(TavGetCollation("unicode"));
  key.SetCoercibility(kTavImplicit);  // two different implicit collations
  EXPECT_EQ(RaisedBy([&] { FindText(*list, key); }), kCollatingSequence);
  // Asking for the collation in advance raises the same code as the search, so a caller can learn
  // of the conflict before it sorts.
  EXPECT_EQ(RaisedBy([&] { list->KeyCollation(0, key); }), kCollatingSequence);
  // The list has one column, so column 1 is out of range, and that is reported as a bad argument
  // instead of a collation conflict.
  EXPECT_EQ(RaisedBy([&] { list->KeyCollation(1, key); }), kBadArguments);
  CTavInteger number;
  // A key that is not text has no collation to combine. The answer is then the handle for the
  // column's own, and nothing is raised.
  EXPECT_EQ(list->KeyCollation(0, number), kTavOwnCollation);
}

TEST(RowListFind, KeyOfAnotherClassRaises) {
  auto list = FoldList({u"a", u"b"});
  SortBy(*list, *Spec({{0, 1}}));
  CTavDouble number;
  number.SetValue(1.0);
  CTavPtrArray values(1);
  values.Set(0, &number);
  // A double can be searched for in an INTEGER column, as FindInts does, but not in a text column.
  // This raises, unlike a key that is merely absent, which answers 0.
  EXPECT_EQ(RaisedBy([&] { list->Find(values); }), kBadArguments);
}

// --- Copies ------------------------------------------------------------------------------------

TEST(RowListCopy, CopySharesPoolAndLayoutAndOutlivesTheSource) {
  // The counts of live objects and blocks are taken before the inner scope and compared after it.
  // If the shared pool or layout were left unreleased when both lists are gone, they would differ.
  int32_t objectsBefore = TavLiveObjects();
  int32_t blocksBefore = TavLiveBlocks();
  {
    auto source = IntList(1, {{3}, {1}, {2}});
    auto spec = Spec({{0, 1}});
    SortBy(*source, *spec);
    ASSERT_EQ(source->Seek(1), 1);
    auto copy = std::make_unique<CTavRowList>(*source);
    EXPECT_EQ(copy->Pool()->SharesWith(*source->Pool()), 1);
    EXPECT_EQ(copy->Key()->Layout(), source->Key()->Layout());
    EXPECT_EQ(copy->State(), kTavRowListReadable);
    EXPECT_EQ(copy->SortFlags(), source->SortFlags());
    // The current row is copied along with the state, but from here on each list moves its own.
    EXPECT_EQ(copy->Position(), 1);
    ASSERT_NE(copy->SortSpec(), nullptr);
    EXPECT_NE(copy->SortSpec(), source->SortSpec());
    // Reordering the copy leaves the source's order alone.
    SortBy(*copy, *Spec({{0, -1}}));
    EXPECT_EQ(Dump(*copy), "3,2,1");
    EXPECT_EQ(Dump(*source), "1,2,3");
    // Destroying the source first shows that the shared pool stays alive for as long as the copy
    // uses it.
    source.reset();
    EXPECT_EQ(Dump(*copy), "3,2,1");
    EXPECT_EQ(FindInts(*copy, {2}), 1);
    EXPECT_EQ(copy->Position(), 1);
  }
  EXPECT_EQ(TavLiveObjects(), objectsBefore);
  EXPECT_EQ(TavLiveBlocks(), blocksBefore);
}

TEST(RowListCopy, CopyOfAListWithoutBodyHasNone) {
  CTavRowList source;
  source.Reset();
  CTavRowList copy(source);
  EXPECT_EQ(copy.HasBody(), 0);
  CTavRowList fresh;
  CTavRowList freshCopy(fresh);
  // A new list already has a body, and so has its copy. Only the key is missing, because it comes
  // with the layout.
  EXPECT_EQ(freshCopy.HasBody(), 1);
  EXPECT_EQ(freshCopy.State(), kTavRowListEmpty);
  EXPECT_EQ(freshCopy.Key(), nullptr);
}

TEST(RowListCopy, CopyWhileInsertingKeepsFilling) {
  CTavRowList list;
  CTavInteger type;
  ASSERT_EQ(list.SetColumns(CTavUcStr("T1"), *Columns({&type})), 1);
  ASSERT_EQ(list.BeginInsert(), 1);
  InsertInts(list, {{1}});
  CTavRowList copy(list);
  // The copy takes over the insertion in progress, so no BeginInsert is needed. Its new row must
  // not appear in the source, whose count is checked at the end.
  InsertInts(copy, {{2}});
  EXPECT_EQ(copy.EndInsert(), 1);
  EXPECT_EQ(Dump(copy), "1,2");
  EXPECT_EQ(list.RowCount(), 1);
}

}  // namespace

// --- Sorting on prefixes ------------------------------------------------------------------------

using Dbl = std::optional<double>;  // nullopt: NULL

// A readable list of a DOUBLE PRECISION column and an INTEGER column.
std::unique_ptr<CTavRowList> DoubleList(const std::vector<std::pair<Dbl, Int>>& rows) {
  auto list = std::make_unique<CTavRowList>();
  CTavDouble dType;
  CTavInteger iType;
  EXPECT_EQ(list->SetColumns(CTavUcStr("T1"), *Columns({&dType, &iType})), 1);
  EXPECT_EQ(list->BeginInsert(), 1);
  for (const auto& [d, i] : rows) {
    CTavDouble dCell;
    CTavInteger iCell;
    // Cells without a value stay NULL, as in the integer lists.
    if (d) dCell.SetValue(*d);
    if (i) iCell.SetLong(*i);
    CTavPtrArray values(2);
    values.Set(0, &dCell);
    values.Set(1, &iCell);
    EXPECT_EQ(list->InsertRow(values), 1);
  }
  EXPECT_EQ(list->EndInsert(), 1);
  return list;
}

// Every row as "d/i," in position order.
std::string DumpPairs(CTavRowList& list) {
  std::string out;
  CTavDouble d;
  CTavInteger i;
  for (int ok = list.First(); ok; ok = list.Next()) {
    list.GetValue(0, &d);
    list.GetValue(1, &i);
    int32_t v = 0;
    out += d.IsNull() ? std::string("N") : std::to_string(d.AsDouble());  // "%f": -0 keeps its sign
    out += "/" + (i.GetLong(&v) ? std::to_string(v) : std::string("N")) + ",";
  }
  return out;
}

// The order a sort must give, computed apart from the list: NULL
// before every value, -0 equal to 0, ties broken by the next entry.
std::string ExpectedPairs(std::vector<std::pair<Dbl, Int>> rows, int32_t order0, int32_t order1) {
  // This gives -1, 0 or 1. If either side is missing, the one that is present is the greater, and
  // two missing ones are equal.
  auto three = [](const auto& a, const auto& b) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& x, const auto& y) {
    // Order -1 reverses the result, including the rank of NULL, which then comes last. Any other
    // order value counts as ascending.
    int r = three(x.first, y.first) * (order0 == -1 ? -1 : 1);
    if (!r) r = three(x.second, y.second) * (order1 == -1 ? -1 : 1);
    return r < 0;
  });
  // The rows are already in order here, so the list is filled and printed without a sort. Both
  // texts then come from the same printing code and differ only if the order does.
  auto list = DoubleList(rows);  // the same text form
  return DumpPairs(*list);
}

TEST(RowListSort, PrefixedSortsKeepTheFullOrderOverEqualAndSignedKeys) {
  // Few distinct first keys, so most comparisons meet equal prefixes and
  // fall to the second entry. The second keys are distinct, and NULL only
  // beside one text of the first, so the expected text is unique.
  const double firsts[] = {0.0, -0.0, 1.5, -1.5, 1e300, -1e300, 2.0, -7.25};
  std::vector<std::pair<Dbl, Int>> rows;
  for (int32_t i = 0; i < 2000; ++i) {
    // The index (i * 7) % 8 runs through all eight first keys, and values 0 and 1 pick the two
    // zeros. Every ninth row has NULL as its first key instead.
    const bool nullFirst = i % 9 == 8, zero = (i * 7) % 8 < 2;
    Dbl d = nullFirst ? Dbl() : Dbl(firsts[(i * 7) % 8]);
    // 31 and 2,000 share no factor, so the second keys are all different. NULL is kept away from
    // the zeros because 0 and -0 compare equal but print differently, and two such rows tied on
    // NULL could come out either way.
    rows.push_back({d, i % 97 == 0 && !zero ? Int() : Int((i * 31) % 2000)});
  }
  for (int32_t order0 : {1, -1}) {
    for (int32_t order1 : {1, -1}) {
      SCOPED_TRACE(std::to_string(order0) + " " + std::to_string(order1));
      auto list = DoubleList(rows);
      SortBy(*list, *Spec({{0, order0}, {1, order1}}));
      EXPECT_EQ(DumpPairs(*list), ExpectedPairs(rows, order0, order1));
    }
  }
}

// Collations for the text-image tests: one whose space weighs more than
// every letter, so a text padded past its end sorts after a longer one, and
// one with a mapping ("ch" sorts as one element after "c"), which has no
// unit weights.
const CTavCollation* HeavySpaceCollation() {
  static uint16_t page[256];
  static CTavCollation coll{};
  static bool made = false;
  if (!made) {
    for (int i = 0; i < 256; ++i) page[i] = uint16_t(i);
    // In this page every other unit weighs at most 255, so the space outweighs them all. Comparing
    // "ab" with "aba" sets a padding space against 'a', and the shorter text comes last.
    page[' '] = 0x3000;
    coll.mPages[0] = page;
    std::snprintf(coll.mName, sizeof coll.mName, "%s", "rowlist_heavy_space");
    made = true;
  }
  return &coll;
}

const CTavCollation* DigraphCollation() {
  // Each array ends in 0. The second target unit, 0xFFF0, is higher than ordinary letters, which
  // puts "ch" behind texts such as "cz". The arrays are static because the collation keeps
  // pointers to them.
  static const uint16_t source[] = {'c', 'h', 0};
  static const uint16_t target[] = {'c', 0xFFF0, 0};
  static const uint16_t* sources[] = {source};
  static const uint16_t* targets[] = {target};
  static CTavCollation coll{};
  static bool made = false;
  if (!made) {
    coll.mMapCount = 1;
    coll.mSources = sources;
    coll.mTargets = targets;
    std::snprintf(coll.mName, sizeof coll.mName, "%s", "rowlist_digraph");
    made = true;
  }
  return &coll;
}

using Text = std::optional<std::u16string>;  // nullopt: NULL

// Texts whose order the images could get wrong: trailing blanks and tabs
// (pad space), texts alike in their first units, case pairs, units beyond
// ASCII and at the top of the range, the empty text, the digraph, and
// random texts over the same units.
std::vector<Text> AdversarialTexts(const std::u16string& common) {
  // Every text starts with the common part. When it is not empty, the texts differ only after a
  // stretch of equal units, so their first units alone cannot decide the order.
  std::vector<Text> texts;
  for (const char16_t* t :
       {u"", u" ", u"  ", u"\t", u"ab", u"ab ", u"ab  ", u"ab\t", u"ab\x01", u"aba", u"abab", u"ababa", u"ababab",
        u"abababa ", u"AB", u"Ab", u"aB", u"abcdefgh", u"abcdefgi", u"abcdefg", u"abcdefg ", u"abcd efg",
        u"\u00e9t\u00e9", u"\u00c9t\u00e9", u"\u4e2d\u6587", u"\uffff\uffff\uffff\uffff", u"\uffff\uffff\uffff\uffffa",
        u"\uffff\uffff\uffff", u"ch", u"cz", u"cha", u"c", u"d", u"zz", u"zzzz", u"zzzz "})
    texts.push_back(common + t);
  const char16_t units[] = {u'a', u'A', u'b', u' ', u'\t', u'z', u'c', u'h', u'\u00e9', u'\u4e2d', u'\uffff'};
  // The fixed seed gives the same numbers on every run, so a failure can be repeated.
  std::mt19937 rng(77);
  for (int i = 0; i < 700; ++i) {
    std::u16string t = common;
    // Lengths run from 0 to 8 units beyond the common part, short enough to produce many equal or
    // nearly equal texts.
    const size_t length = rng() % 9;
    for (size_t k = 0; k < length; ++k) t += units[rng() % std::size(units)];
    texts.push_back(t);
  }
  for (int i = 0; i < 20; ++i) texts.push_back(std::nullopt);
  return texts;
}

std::unique_ptr<CTavRowList> TextList(const std::vector<Text>& texts, const CTavCollation* own) {
  auto list = std::make_unique<CTavRowList>();
  CTavChar type(200);
  type.SetVarying();
  if (own) type.SetCollation(own);
  // The second column holds the number of the row as inserted. It shows where each text went and
  // serves as the last sort key, so no two rows tie completely.
  CTavInteger id;
  EXPECT_EQ(list->SetColumns(CTavUcStr("texts"), *Columns({&type, &id})), 1);
  EXPECT_EQ(list->BeginInsert(), 1);
  for (size_t i = 0; i < texts.size(); ++i) {
    CTavChar cell(type);
    if (texts[i]) cell.SetWide(texts[i]->c_str());
    CTavInteger n;
    n.SetLong(int32_t(i));
    CTavPtrArray values(2);
    // A missing text is passed as a null pointer, leaving the prepared cell unused.
    values.Set(0, texts[i] ? &cell : nullptr);
    values.Set(1, &n);
    EXPECT_EQ(list->InsertRow(values), 1);
  }
  EXPECT_EQ(list->EndInsert(), 1);
  return list;
}

// The full comparison: NULL first, then the collation's order of the texts
// as a character value keeps them (without trailing blanks, which matters
// only where nothing pads).
int32_t FullTextOrder(const CTavCollation* coll, const Text& a, const Text& b) {
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  // Only blanks are removed, so "ab  " becomes "ab" while "ab" with a tab keeps its tab.
  auto kept = [](std::u16string t) {
    while (!t.empty() && t.back() == u' ') t.pop_back();
    return t;
  };
  return TavCollCompare(coll, kept(*a).c_str(), kept(*b).c_str());
}

TEST(RowListSort, TextImagesKeepTheFullOrderOfTheCollation) {
  struct Case {
    const char* name;
    const CTavCollation* own;   // the column's collation
    // The handle 0 means no collation, even where the column has one. The own-collation handle
    // leaves the choice to the column.
    int32_t extra;              // the sort entry's collation handle
    const CTavCollation* used;  // the collation the sort compares by
    bool images;                // whether the sort takes text images
  } cases[] = {
      {"plain units", nullptr, kTavOwnCollation, nullptr, true},
      {"no collation by handle", FoldCollation(), 0, nullptr, true},
      {"the column's fold collation", FoldCollation(), kTavOwnCollation, FoldCollation(), true},
      {"a heavy space by handle", nullptr, TavCollationHandle(HeavySpaceCollation()), HeavySpaceCollation(), true},
      {"a collation with a mapping", DigraphCollation(), kTavOwnCollation, DigraphCollation(), false},
  };
  for (const std::u16string& common : {std::u16string(), std::u16string(u"shared start \u00e9 ")}) {
    const std::vector<Text> texts = AdversarialTexts(common);
    for (const Case& c : cases) {
      for (int32_t order : {1, -1}) {
        SCOPED_TRACE(std::string(c.name) + (common.empty() ? "" : ", common start") + (order < 0 ? ", DESC" : ""));
        auto list = TextList(texts, c.own);
        ASSERT_EQ(list->Sort(Spec({{0, order, c.extra}, {1, 1}}).get(), kTavSortByCaller), 1);
        // The count is read as soon as the sort is opened, before any row is ordered. With images
        // it covers every row, the NULL ones included. A collation with a mapping gets none and
        // must reach the right order by full comparison.
        EXPECT_EQ(list->PrefixedRows(), c.images ? texts.size() : 0u);
        ASSERT_EQ(list->Sort(0, list->RowCount() - 1), 1);
        ASSERT_EQ(list->EndSort(), 1);
        std::vector<int32_t> expected(texts.size());
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = int32_t(i);
        // Equal texts fall back to the row number, which is ascending in both directions just like
        // the second sort entry. That makes the order total, so an unstable sort is enough.
        std::sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
          const int32_t r = FullTextOrder(c.used, texts[size_t(a)], texts[size_t(b)]) * order;
          return r != 0 ? r < 0 : a < b;
        });
        std::string want;
        for (int32_t i : expected) want += (want.empty() ? "" : ",") + std::to_string(i);
        EXPECT_EQ(Dump(*list, 1), want);

        // Grouped on the text alone: one group per class of equal texts.
        ASSERT_EQ(list->Sort(Spec({{0, order, c.extra}}).get(), kTavSortGrouping), 1);
        list->SortGroups(4, 0, list->RowCount() - 1);
        int32_t groups = 0;
        // Each group has one mark, on its last row, so adding up the marks counts the groups.
        for (int32_t p = 0; p < list->RowCount(); ++p) groups += list->IsMarked(p);
        // The expected order already puts equal texts side by side. Counting starts at 1 for the
        // first class and adds one wherever two neighbours differ.
        int32_t classes = 1;
        for (size_t k = 1; k < expected.size(); ++k)
          classes += FullTextOrder(c.used, texts[size_t(expected[k - 1])], texts[size_t(expected[k])]) != 0;
        EXPECT_EQ(groups, classes);
        ASSERT_EQ(list->EndSort(), 1);
      }
    }
  }
}

TEST(RowListSort, ASortUnderWayKeepsItsOwnOrderAfterARangeOperation) {
  // Column 0 ascending is what the range operations sort by first; the sort
  // under way orders by column 1 descending.
  std::vector<std::vector<Int>> rows;
  // Neither 7 nor 11 shares a factor with 300, so each column holds every number from 0 to 299
  // once, in a different order. The result can then be written down without sorting.
  for (int32_t i = 0; i < 300; ++i) rows.push_back({Int((i * 7) % 300), Int((i * 11) % 300)});
  auto list = IntList(2, rows);
  ASSERT_EQ(list->Sort(Spec({{1, -1}}).get(), kTavSortByCaller), 1);
  // This call comes between opening the sort and ordering the rows. If it left its own order or
  // keys in place, the next call would sort by column 0.
  EXPECT_EQ(list->IsUnique(0, list->RowCount() - 1), 1);
  ASSERT_EQ(list->Sort(0, list->RowCount() - 1), 1);
  ASSERT_EQ(list->EndSort(), 1);
  std::string expected;
  for (int32_t v = 299; v >= 0; --v) expected += std::to_string(v) + (v ? "," : "");
  EXPECT_EQ(Dump(*list, 1), expected);
}

TEST(RowListSort, ZeroAndNegativeZeroAreOneGroup) {
  auto list = DoubleList({{-0.0, 2}, {0.0, 1}, {Dbl(), 3}, {-0.0, 0}});
  SortBy(*list, *Spec({{0, 1}, {1, 1}}));
  // The three zeros are ordered by the second column alone, 0, 1, 2. The minus sign of two of them
  // shows that the sign had no part in it.
  EXPECT_EQ(DumpPairs(*list), "N/3,-0.000000/0,0.000000/1,-0.000000/2,");
  // Grouped on the first column alone: NULL, then one group of three zeros.
  ASSERT_EQ(list->Sort(Spec({{0, 1}}).get(), kTavSortGrouping), 1);
  list->SortGroups(4, 0, list->RowCount() - 1);
  int32_t low = 0, high = list->RowCount() - 1;
  // NULL stands alone at position 0, so the first group ends where it starts.
  ASSERT_EQ(list->TakeGroup(low, high), 1);
  EXPECT_EQ(high, 0);
  low = 1;
  // The first call set the high bound to 0, so it has to be put back to the last row before the
  // next group is taken.
  high = list->RowCount() - 1;
  ASSERT_EQ(list->TakeGroup(low, high), 1);
  EXPECT_EQ(high, 3);
  EXPECT_EQ(list->EndSort(), 1);
}

TEST(RowListSort, AnotherSpecificationSortsByItsOwnFirstColumn) {
  std::vector<std::pair<Dbl, Int>> rows;
  // 13 and 17 share no factor with 500, so both columns hold each number from 0 to 499 once and
  // the expected order is unique.
  for (int32_t i = 0; i < 500; ++i) rows.push_back({Dbl(double((i * 13) % 500)), Int((i * 17) % 500)});
  auto list = DoubleList(rows);
  ASSERT_EQ(list->Sort(Spec({{0, 1}}).get(), kTavSortByCaller), 1);
  // The specification is replaced while the sort is under way. Anything prepared from column 0
  // when the sort was opened must no longer decide the order, or the rows would come out by the
  // wrong column.
  ASSERT_EQ(list->SetSortSpec(Spec({{1, -1}}).get()), 1);
  ASSERT_EQ(list->Sort(0, list->RowCount() - 1), 1);
  ASSERT_EQ(list->EndSort(), 1);
  std::string expected;
  for (int32_t v = 499; v >= 0; --v) expected += std::to_string(v) + (v ? "," : "");
  EXPECT_EQ(Dump(*list, 1), expected);
}
