// Tests of the in-memory test driver: restriction semantics of its cursors
// for every comparison code and value family, values read at cursor open,
// row changes, the read-only bit, unknown tables and what the log records.
// Every later driver must answer these the same way.
#include "tests/support/memdriver.h"

#include <cmath>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/parse/names.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tests/foundation/raised.h"

namespace {

using ValuePtr = std::unique_ptr<CTavValue>;

// The makers return owning pointers. A test must keep the result for as long as a condition list
// or a row array points to the object.
ValuePtr Int(int32_t v) {
  auto p = std::make_unique<CTavInteger>();
  p->SetValue(v);
  return p;
}
ValuePtr Dbl(double v) {
  auto p = std::make_unique<CTavDouble>();
  p->SetValue(v);
  return p;
}
// Built without SetValue, so it is a NULL that still has a type; the cases use it to show that a
// comparison with NULL selects no row.
ValuePtr NullDbl() { return std::make_unique<CTavDouble>(); }
ValuePtr Small(int16_t v) {
  auto p = std::make_unique<CTavSmallint>();
  p->SetValue(v);
  return p;
}
// Has the same declared length as column S, so probes and stored text are of one type.
ValuePtr Chr(const char* text) {
  auto p = std::make_unique<CTavChar>(5);
  p->SetString(CTavUcStr(text));
  return p;
}

// The fixture's table T: ID INTEGER, X INTEGER, S CHARACTER(5).
//   ID 1: X 1,    S 'a'
//   ID 2: X 5,    S 'e'
//   ID 3: X 7,    S 'g'
//   ID 4: X NULL, S NULL
class MemDriverTest : public ::testing::Test, public TavMemFixture {
 protected:
  // Builds T anew before each test, so a test may update or delete rows without regard for the
  // others.
  void SetUp() override {
    TavMemTableData& t = Dbms().CreateTable("T");
    // The 0 makes ID NOT NULL; X and S keep the default, which lets the fourth row hold NULL in
    // both.
    t.AddColumn("ID", CTavInteger(), 0).AddColumn("X", CTavInteger()).AddColumn("S", CTavChar(5));
    const int32_t xs[] = {1, 5, 7};
    const char* ss[] = {"a", "e", "g"};
    for (int i = 0; i < 3; ++i) {
      // These pointers free their values at the end of the pass, while the rows are read much
      // later: a stored row must not depend on the objects passed to AddRow.
      ValuePtr id = Int(i + 1), x = Int(xs[i]), s = Chr(ss[i]);
      t.AddRow({id.get(), x.get(), s.get()});
    }
    ValuePtr id = Int(4);
    // A null pointer in the list stores NULL in that column.
    t.AddRow({id.get(), nullptr, nullptr});
  }

  // Goes through the session and so through its table cache, which counts users; an Open needs a
  // matching Release. The name node is a local and serves the lookup alone.
  CTavDbmsTable* Open(const char* name) {
    CTavNodeTableName n = TableName(name);
    return Session().OpenTable(&n);
  }
  // ReleaseTable gets the address of this function's own parameter, so the caller's pointer is not
  // cleared and must not be used as a table after the last release.
  void Release(CTavDbmsTable* table) { Session().ReleaseTable(&table); }

  // The IDs of the rows a cursor with `conds` yields (opened once).
  std::vector<int32_t> Ids(CTavDbmsTable* table, CTavColumnCondList* conds) {
    // Shows the call order of a scan: OpenCursor creates the cursor, BindColumn says where values
    // go, Open starts, Fetch fills the bound objects and CloseCursor disposes of it. The IDs come
    // out in scan order, which the tests compare as well.
    CTavDbmsCursor* cursor = nullptr;
    table->OpenCursor(&cursor, 0, conds);
    CTavInteger id;
    cursor->BindColumn(0, &id);
    cursor->Open();
    std::vector<int32_t> out;
    while (cursor->Fetch()) {
      int32_t v = -1;
      id.GetLong(&v);
      out.push_back(v);
    }
    table->CloseCursor(&cursor);
    return out;
  }
};

// The condition points to the value without owning it: one value serves three lists in a test
// below. The caller keeps it alive while cursors use it.
CTavColumnCond Cond(int32_t column, int32_t op, CTavValue* value) {
  CTavColumnCond c;
  c.mColumn = column;
  c.mOperator = op;
  c.mValue = value;
  return c;
}

struct RestrictionCase {
  const char* name;
  int32_t column;
  int32_t op;
  // Null for the IS NULL cases, which have nothing to compare with.
  ValuePtr (*value)();
  std::vector<int32_t> ids;
};

TEST_F(MemDriverTest, EachCodeSelectsExactlyTheRowsItHoldsFor) {
  // Codes 65 to 70 stand for >, >=, =, <=, < and <>, and 99 for IS NULL. Row 4 has NULL in X and
  // S, so no comparison selects it, not even <>: x <> 5 gives 1 and 3.
  const RestrictionCase cases[] = {
      {"x > 5", 1, 65, [] { return Dbl(5); }, {3}},
      {"x >= 5", 1, 66, [] { return Dbl(5); }, {2, 3}},
      {"x = 5", 1, 67, [] { return Dbl(5); }, {2}},
      {"x <= 5", 1, 68, [] { return Dbl(5); }, {1, 2}},
      {"x < 5", 1, 69, [] { return Dbl(5); }, {1}},
      {"x <> 5", 1, 70, [] { return Dbl(5); }, {1, 3}},
      {"x = integer 7", 1, 67, [] { return Int(7); }, {3}},
      {"x > NULL", 1, 65, NullDbl, {}},
      {"x = NULL", 1, 67, NullDbl, {}},
      {"x <> NULL", 1, 70, NullDbl, {}},
      {"x IS NULL", 1, 99, nullptr, {4}},
      {"s = 'e'", 2, 67, [] { return Chr("e"); }, {2}},
      {"s > 'e'", 2, 65, [] { return Chr("e"); }, {3}},
      {"s <> 'e'", 2, 70, [] { return Chr("e"); }, {1, 3}},
      {"s IS NULL", 2, 99, nullptr, {4}},
      {"id IS NULL", 0, 99, nullptr, {}},
  };
  CTavDbmsTable* table = Open("T");
  ASSERT_NE(table, nullptr);
  for (const auto& c : cases) {
    // Declared before the list's owner, so the list is gone before the value it points to.
    ValuePtr value = c.value ? c.value() : nullptr;
    auto* conds = new CTavColumnCondList();
    conds->Add(Cond(c.column, c.op, value.get()));
    std::unique_ptr<CTavColumnCondList> own(conds);
    EXPECT_EQ(Ids(table, conds), c.ids) << c.name;
  }
  Release(table);
}

TEST_F(MemDriverTest, EmptyOrMissingListYieldsEveryLiveRow) {
  CTavDbmsTable* table = Open("T");
  CTavColumnCondList empty;
  EXPECT_EQ(Ids(table, &empty), (std::vector<int32_t>{1, 2, 3, 4}));
  // A null list means the same as an empty one: no restriction, so row 4 with its NULLs is
  // included.
  EXPECT_EQ(Ids(table, nullptr), (std::vector<int32_t>{1, 2, 3, 4}));
  Release(table);
}

TEST_F(MemDriverTest, EverySeveralConditionMustHold) {
  CTavDbmsTable* table = Open("T");
  ValuePtr one = Dbl(1), seven = Dbl(7), e = Chr("e");
  CTavColumnCondList conds;
  conds.Add(Cond(1, 65, one.get()));    // x > 1
  conds.Add(Cond(1, 68, seven.get()));  // x <= 7
  EXPECT_EQ(Ids(table, &conds), (std::vector<int32_t>{2, 3}));
  // The list may grow between cursors, since a new cursor takes it as it stands. The first two
  // conditions left IDs 2 and 3; this one drops ID 2, whose S is 'e'.
  conds.Add(Cond(2, 70, e.get()));  // s <> 'e'
  EXPECT_EQ(Ids(table, &conds), (std::vector<int32_t>{3}));
  Release(table);
}

// A table of one row per family, the value compared through its class.
TEST_F(MemDriverTest, EveryValueFamilyComparesThroughItsClass) {
  TavMemTableData& t = Dbms().CreateTable("F");
  t.AddColumn("ID", CTavInteger())
      .AddColumn("D", CTavDate())
      .AddColumn("TM", CTavTime())
      .AddColumn("IV", CTavIntervalYM(kTavIvYearToMonth))
      .AddColumn("B", CTavBit(8));
  // Row i holds the first day of month i of 2000, the time 10+i o'clock, an interval of i months
  // and the byte i << 4, so the values rise with ID in all four columns.
  for (int i = 1; i <= 3; ++i) {
    ValuePtr id = Int(i);
    auto d = std::make_unique<CTavDate>();
    d->SetDate(2000, uint16_t(i), 1);
    auto tm = std::make_unique<CTavTime>();
    tm->SetTime(uint16_t(10 + i), 0, 0);
    auto iv = std::make_unique<CTavIntervalYM>(kTavIvYearToMonth);
    iv->SetFields(0, uint32_t(i), 0);
    auto b = std::make_unique<CTavBit>(8);
    const uint8_t bits = uint8_t(i << 4);
    int32_t stored = 0;
    b->SetBinary(&bits, 8, &stored);
    t.AddRow({id.get(), d.get(), tm.get(), iv.get(), b.get()});
  }
  // The probes equal row 2 in their columns: February 1, 12:00, two months and 0x20, which is 2 <<
  // 4.
  auto d2 = std::make_unique<CTavDate>();
  d2->SetDate(2000, 2, 1);
  auto tm2 = std::make_unique<CTavTime>();
  tm2->SetTime(12, 0, 0);
  auto iv2 = std::make_unique<CTavIntervalYM>(kTavIvYearToMonth);
  iv2->SetFields(0, 2, 0);
  auto b2 = std::make_unique<CTavBit>(8);
  const uint8_t bits2 = 0x20;
  int32_t stored = 0;
  b2->SetBinary(&bits2, 8, &stored);

  struct FamilyCase {
    const char* name;
    int32_t column;
    CTavValue* value;
  } cases[] = {{"date", 1, d2.get()}, {"time", 2, tm2.get()}, {"interval", 3, iv2.get()},
               {"bit", 4, b2.get()}};
  CTavDbmsTable* table = Open("F");
  for (const auto& c : cases) {
    // Together the three codes pin down the direction of the comparison: with the operands
    // swapped, greater would give row 1 instead of row 3.
    CTavColumnCondList gt, eq, le;
    gt.Add(Cond(c.column, 65, c.value));
    eq.Add(Cond(c.column, 67, c.value));
    le.Add(Cond(c.column, 68, c.value));
    EXPECT_EQ(Ids(table, &gt), (std::vector<int32_t>{3})) << c.name;
    EXPECT_EQ(Ids(table, &eq), (std::vector<int32_t>{2})) << c.name;
    EXPECT_EQ(Ids(table, &le), (std::vector<int32_t>{1, 2})) << c.name;
  }
  Release(table);
}

TEST_F(MemDriverTest, ConditionValuesAreReadAtOpen) {
  CTavDbmsTable* table = Open("T");
  // Kept as CTavDouble and not as ValuePtr, so that SetValue can change it in place behind the
  // condition's pointer.
  auto value = std::make_unique<CTavDouble>();
  value->SetValue(1.0);
  CTavColumnCondList conds;
  conds.Add(Cond(1, 67, value.get()));
  CTavDbmsCursor* cursor = nullptr;
  // Creating the cursor must not fix the value: it is still 1.0 here, which would lead to ID 1.
  table->OpenCursor(&cursor, 0, &conds);
  CTavInteger id;
  cursor->BindColumn(0, &id);
  value->SetValue(5.0);  // before Open: this is the value the scan uses
  cursor->Open();
  value->SetValue(7.0);  // after Open: ignored until the next Open
  int32_t v = 0;
  ASSERT_EQ(cursor->Fetch(), 1);
  id.GetLong(&v);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(cursor->Fetch(), 0);
  // Opening again without Close restarts the scan and rereads the value: 7 now leads to ID 3.
  cursor->Open();
  ASSERT_EQ(cursor->Fetch(), 1);
  id.GetLong(&v);
  EXPECT_EQ(v, 3);
  table->CloseCursor(&cursor);
  Release(table);
}

TEST_F(MemDriverTest, BoundColumnsReceiveEachRowAndNumbersBecomeDoubles) {
  CTavDbmsTable* table = Open("T");
  CTavDbmsCursor* cursor = nullptr;
  table->OpenCursor(&cursor, 0, nullptr);
  // X is an INTEGER column, so the fetch converts into the class that is bound. Column 0 stays
  // unbound, which is allowed.
  CTavDouble x;
  CTavChar s(5);
  cursor->BindColumn(1, &x);
  cursor->BindColumn(2, &s);
  cursor->Open();
  ASSERT_EQ(cursor->Fetch(), 1);
  double d = 0;
  x.GetDouble(&d);
  EXPECT_EQ(d, 1.0);
  CTavUcStr text;
  s.GetString(&text);
  EXPECT_EQ(text.Length(), 5);  // 'a' padded to the declared length
  // Three more fetches reach row 4, whose NULLs must replace the 7 and 'g' that row 3 left in the
  // bound objects.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(cursor->Fetch(), 1);
  EXPECT_TRUE(x.IsNull());
  EXPECT_TRUE(s.IsNull());
  EXPECT_EQ(cursor->Fetch(), 0);
  table->CloseCursor(&cursor);
  EXPECT_EQ(cursor, nullptr);
  Release(table);
}

TEST_F(MemDriverTest, FetchBeforeOpenOrAfterCloseFindsNothing) {
  CTavDbmsTable* table = Open("T");
  CTavDbmsCursor* cursor = nullptr;
  table->OpenCursor(&cursor, 0, nullptr);
  // A cursor that is not open answers 0, like one at its end, and raises nothing.
  EXPECT_EQ(cursor->Fetch(), 0);
  cursor->Open();
  EXPECT_EQ(cursor->Fetch(), 1);
  // Close ends the scan but leaves the cursor object in place; CloseCursor on the table disposes
  // of it and clears the pointer.
  EXPECT_EQ(cursor->Close(), 1);
  EXPECT_EQ(cursor->Fetch(), 0);
  table->CloseCursor(&cursor);
  Release(table);
}

TEST_F(MemDriverTest, UpdateDeleteAndInsertChangeTheStoredRows) {
  CTavDbmsTable* table = Open("T");
  ValuePtr five = Dbl(5);
  CTavColumnCondList conds;
  conds.Add(Cond(1, 67, five.get()));
  CTavDbmsCursor* cursor = nullptr;
  // The 1 asks for a cursor for update, which the log reports as mForUpdate.
  table->OpenCursor(&cursor, 1, &conds);
  cursor->Open();
  ASSERT_EQ(cursor->Fetch(), 1);
  ValuePtr fifty = Int(50);
  CTavPtrArray row(3);
  row.Set(1, fifty.get());  // ID and S keep their values
  EXPECT_EQ(cursor->UpdateRow(&row), 1);
  table->CloseCursor(&cursor);

  TavMemTableData* data = Dbms().FindTable("T");
  int32_t v = 0;
  // At takes the stored row and the column, both counted from zero: (1, 1) is X of ID 2.
  data->At(1, 1)->GetLong(&v);
  EXPECT_EQ(v, 50);
  data->At(1, 0)->GetLong(&v);
  EXPECT_EQ(v, 2);

  CTavColumnCondList isNull;
  isNull.Add(Cond(1, 99, nullptr));
  table->OpenCursor(&cursor, 1, &isNull);
  cursor->Open();
  ASSERT_EQ(cursor->Fetch(), 1);
  EXPECT_EQ(cursor->DeleteRow(), 1);
  // After a delete the cursor has no current row, so a second delete is refused and does not count
  // in the log below.
  EXPECT_EQ(RaisedBy([&] { cursor->DeleteRow(); }), kTavMemErrCursorState);
  EXPECT_EQ(cursor->Fetch(), 0);
  table->CloseCursor(&cursor);
  EXPECT_EQ(table->GetRowCount(), 3);

  ValuePtr id = Int(9), x = Int(9), s = Chr("z");
  CTavPtrArray fresh(3);
  fresh.Set(0, id.get());
  fresh.Set(1, x.get());
  fresh.Set(2, s.get());
  EXPECT_EQ(table->InsertRow(&fresh), 1);
  EXPECT_EQ(table->GetRowCount(), 4);
  // Scans follow stored order, so the inserted row comes last, and the deleted ID 4 is skipped.
  EXPECT_EQ(Ids(table, nullptr), (std::vector<int32_t>{1, 2, 3, 9}));
  // The log counts changes made through the driver's table and cursor; the four rows SetUp added
  // to the table data are not among the inserts.
  EXPECT_EQ(Log().mUpdates, 1);
  EXPECT_EQ(Log().mDeletes, 1);
  EXPECT_EQ(Log().mInserts, 1);
  Release(table);
}

TEST_F(MemDriverTest, UpdateOrDeleteWithoutCurrentRowRaisesInvalidCursorState) {
  CTavDbmsTable* table = Open("T");
  CTavDbmsCursor* cursor = nullptr;
  table->OpenCursor(&cursor, 1, nullptr);
  CTavPtrArray row(3);
  // Three positions without a current row are tried: before Open, between Open and the first
  // Fetch, and after the last row.
  EXPECT_EQ(RaisedBy([&] { cursor->DeleteRow(); }), kTavMemErrCursorState);
  cursor->Open();
  EXPECT_EQ(RaisedBy([&] { cursor->UpdateRow(&row); }), kTavMemErrCursorState);
  // The empty body just runs the cursor past the last row.
  while (cursor->Fetch()) {
  }
  EXPECT_EQ(RaisedBy([&] { cursor->DeleteRow(); }), kTavMemErrCursorState);
  table->CloseCursor(&cursor);
  EXPECT_EQ(Dbms().FindTable("T")->LiveRowCount(), 4);
  Release(table);
}

TEST_F(MemDriverTest, ReadOnlyBitShowsInAccessModeAndRefusesChanges) {
  // The flag sits on the table data and is consulted at the time of use: clearing it further down
  // changes the mode of the table that is already open.
  Dbms().FindTable("T")->SetReadOnly(true);
  CTavDbmsTable* table = Open("T");
  int32_t mode = 0;
  EXPECT_EQ(table->GetAccessMode(&mode), 1);
  EXPECT_EQ(mode & 1, 1);
  ValuePtr id = Int(9);
  CTavPtrArray row(3);
  row.Set(0, id.get());
  EXPECT_EQ(RaisedBy([&] { table->InsertRow(&row); }), kTavMemErrReadOnly);
  CTavDbmsCursor* cursor = nullptr;
  table->OpenCursor(&cursor, 1, nullptr);
  cursor->Open();
  // With a current row in place, the refusals below come from the read-only flag and not from the
  // cursor state.
  ASSERT_EQ(cursor->Fetch(), 1);
  EXPECT_EQ(RaisedBy([&] { cursor->UpdateRow(&row); }), kTavMemErrReadOnly);
  EXPECT_EQ(RaisedBy([&] { cursor->DeleteRow(); }), kTavMemErrReadOnly);
  table->CloseCursor(&cursor);
  EXPECT_EQ(Dbms().FindTable("T")->LiveRowCount(), 4);
  Dbms().FindTable("T")->SetReadOnly(false);
  EXPECT_EQ(table->GetAccessMode(&mode), 1);
  EXPECT_EQ(mode & 1, 0);
  Release(table);
}

TEST_F(MemDriverTest, InsertOfWrongWidthOrUnassignableValueIsRefused) {
  CTavDbmsTable* table = Open("T");
  CTavPtrArray narrow(2);
  EXPECT_EQ(RaisedBy([&] { table->InsertRow(&narrow); }), kTavMemErrArgument);
  ValuePtr id = Int(1), x = Chr("abc");
  auto date = std::make_unique<CTavDate>();
  date->SetDate(2000, 1, 1);
  CTavPtrArray row(3);
  row.Set(0, id.get());
  row.Set(1, x.get());  // text that is no number: the value class's own condition
  EXPECT_EQ(RaisedBy([&] { table->InsertRow(&row); }), 0x2212u);
  row.Set(1, date.get());  // a class the column cannot take: 37155 from the class
  EXPECT_EQ(RaisedBy([&] { table->InsertRow(&row); }), 0x379Bu);
  // The refused inserts left nothing behind, although the ID in the row was valid.
  EXPECT_EQ(table->GetRowCount(), 4);
  Release(table);
}

TEST_F(MemDriverTest, UnknownTableRaisesTableUnaccessibleWithItsName) {
  CTavNodeTableName name = TableName("NOPE");
  CTavDbmsTable* table = nullptr;
  // The raise skips the assignment, so table is still null afterwards.
  EXPECT_EQ(RaisedBy([&] { table = Session().OpenTable(&name); }), kTavErrTableUnaccessible);
  EXPECT_EQ(table, nullptr);
  ASSERT_GE(Diagnostics().Count(), 1);
  EXPECT_EQ(Diagnostics().Code(0), kTavErrTableUnaccessible);
  CTavUcStr item;
  ASSERT_EQ(Diagnostics().GetItem(0, kTavDiagTableName, &item), 1);
  // NOPE has four characters: the diagnostics carry the table name as a separate item, not just
  // inside a message.
  EXPECT_EQ(item.Length(), 4);
  // A table of the same name in another catalog is another table.
  Dbms().CreateTable("NOPE", "C1");
  EXPECT_EQ(RaisedBy([&] { table = Session().OpenTable(&name); }), kTavErrTableUnaccessible);
  CTavNodeTableName qualified = TableName("NOPE", "C1");
  ASSERT_EQ(RaisedBy([&] { table = Session().OpenTable(&qualified); }), 0u);
  EXPECT_NE(table, nullptr);
  Release(table);
}

struct BadConditionCase {
  const char* name;
  int32_t column;
  int32_t op;
  // False leaves mValue null, which suits IS NULL but not a comparison.
  bool withValue;
};

TEST_F(MemDriverTest, MalformedConditionIsRefusedAtOpenCursor) {
  // T has columns 0 to 2, so 3 is the first index past the end; 71 is the first code after the
  // comparison codes 65 to 70.
  const BadConditionCase cases[] = {
      {"column past the end", 3, 67, true},
      {"negative column", -1, 67, true},
      {"unknown code", 1, 71, true},
      {"comparison without value", 1, 67, false},
  };
  CTavDbmsTable* table = Open("T");
  ValuePtr five = Dbl(5);
  for (const auto& c : cases) {
    CTavColumnCondList conds;
    conds.Add(Cond(c.column, c.op, c.withValue ? five.get() : nullptr));
    CTavDbmsCursor* cursor = nullptr;
    EXPECT_EQ(RaisedBy([&] { table->OpenCursor(&cursor, 0, &conds); }), kTavMemErrArgument)
        << c.name;
    // No cursor was created, so there is none to close.
    EXPECT_EQ(cursor, nullptr) << c.name;
  }
  Release(table);
}

TEST_F(MemDriverTest, IncomparableValueRaisesDataTypesMismatchAtOpen) {
  CTavDbmsTable* table = Open("T");
  ValuePtr text = Chr("e");
  CTavColumnCondList conds;
  conds.Add(Cond(1, 67, text.get()));  // INTEGER column against CHARACTER
  CTavDbmsCursor* cursor = nullptr;
  // Creating the cursor succeeds here, unlike with a malformed condition: the mismatch of types is
  // reported when Open reads the value.
  table->OpenCursor(&cursor, 0, &conds);
  EXPECT_EQ(RaisedBy([&] { cursor->Open(); }), kTavMemErrTypes);
  // A failed Open leaves the cursor without rows, but it still has to go back through CloseCursor.
  EXPECT_EQ(cursor->Fetch(), 0);
  table->CloseCursor(&cursor);
  Release(table);
}

TEST_F(MemDriverTest, ColumnsAndIndexesAreNewListsOwnedByTheCaller) {
  TavMemTableData* data = Dbms().FindTable("T");
  // The last argument is the unique flag, read back below as 1 for TID and 0 for TX.
  data->AddIndex("TID", {"ID"}, 1).AddIndex("TX", {"X"}, 0);
  CTavDbmsTable* table = Open("T");
  CTavColDscList* columns = nullptr;
  table->GetColumns(&columns);
  // Takes ownership at once, so the list is freed even if an ASSERT ends the test early.
  std::unique_ptr<CTavColDscList> ownColumns(columns);
  ASSERT_EQ(columns->Count(), 3);
  EXPECT_EQ(columns->Find(CTavIdent("S")), 2);
  EXPECT_EQ(columns->At(0).Nullable(), 0);
  EXPECT_EQ(columns->At(1).Type()->TypeCode(), kTavTypeInteger);
  CTavIndexDscList* indexes = nullptr;
  table->GetIndexes(&indexes);
  std::unique_ptr<CTavIndexDscList> ownIndexes(indexes);
  ASSERT_EQ(indexes->Count(), 2);
  EXPECT_EQ(indexes->At(0).IsUnique(), 1);
  EXPECT_EQ(indexes->At(1).IsUnique(), 0);
  ASSERT_NE(indexes->At(1).Columns(), nullptr);
  EXPECT_TRUE(indexes->At(1).Columns()->At(0).Name() == CTavIdent("X"));
  Release(table);
}

TEST_F(MemDriverTest, LogRecordsOpenedNamesConditionsAndBoundColumns) {
  CTavDbmsTable* table = Open("T");
  ValuePtr five = Dbl(5);
  CTavColumnCondList conds;
  conds.Add(Cond(1, 66, five.get()));
  CTavDbmsCursor* cursor = nullptr;
  table->OpenCursor(&cursor, 1, &conds);
  CTavDouble x;
  cursor->BindColumn(1, &x);
  cursor->Open();
  cursor->Fetch();
  table->CloseCursor(&cursor);
  ASSERT_EQ(Log().mOpenedTables.size(), 1u);
  EXPECT_EQ(Log().mOpenedTables[0], "T");
  ASSERT_EQ(Log().mCursors.size(), 1u);
  // A reference into the log's vector; it stays valid because no further cursor is opened before
  // the last check.
  const TavMemCursorRecord& rec = Log().mCursors[0];
  EXPECT_EQ(rec.mTable, "T");
  EXPECT_EQ(rec.mForUpdate, 1);
  ASSERT_EQ(rec.mConditions.size(), 1u);
  EXPECT_EQ(rec.mConditions[0].mColumn, 1);
  EXPECT_EQ(rec.mConditions[0].mOperator, 66);
  // Compares addresses: the record holds the condition's pointer, not a copy of the value 5.
  EXPECT_EQ(rec.mConditions[0].mValue, five.get());
  EXPECT_EQ(rec.mBound, (std::vector<int32_t>{1}));
  EXPECT_EQ(rec.mOpens, 1);
  EXPECT_EQ(rec.mFetches, 1);
  EXPECT_TRUE(rec.mClosedByTable);
  Release(table);
  EXPECT_EQ(Log().mReleasedTables, 1);
}

TEST_F(MemDriverTest, SessionCacheSharesOneOpeningAndClosesAtLastRelease) {
  CTavDbmsTable* first = Open("T");
  CTavDbmsTable* second = Open("T");
  EXPECT_EQ(first, second);
  EXPECT_EQ(Session().TableCache()->UseCount(first), 2);
  // Two openings through the session reached the driver once; the second was answered from the
  // cache.
  EXPECT_EQ(Log().mOpenedTables.size(), 1u);
  Release(first);
  EXPECT_EQ(Log().mReleasedTables, 0);
  Release(second);
  EXPECT_EQ(Log().mReleasedTables, 1);
  // -1 means the cache no longer knows the table. The variable still holds the old address because
  // Release clears its own copy, and here it serves as a key.
  EXPECT_EQ(Session().TableCache()->UseCount(second), -1);
}

TEST_F(MemDriverTest, ModuleIdentifiesItselfAndConnects) {
  CTavMemModule module;
  CTavUcStr ident;
  EXPECT_EQ(module.GetIdent(&ident), 1);
  char text[64] = {};
  ident.ToMb(text, sizeof text);
  // rfind limited to position 0 can match at the very start alone, so this tests for a prefix.
  EXPECT_EQ(std::string(text).rfind("TAV-", 0), 0u);
  CTavDbms* dbms = nullptr;
  const CTavUcStr env("E"), user("U"), password("");
  EXPECT_EQ(module.Connect(&dbms, &env, &user, &password), 1);
  ASSERT_NE(dynamic_cast<CTavMemDbms*>(dbms), nullptr);
  int32_t caps = 0;
  dbms->GetInfo(kTavInfoCapabilities, &caps);
  EXPECT_EQ(uint32_t(caps) & kTavCapTransactions, 0u);
  EXPECT_EQ(module.Disconnect(&dbms), 1);
  EXPECT_EQ(dbms, nullptr);
}

// --- Keyed lookups through an index ----------------------------------------

constexpr int32_t kNoKey = -999;  // a NULL key in the keyed tables

// Twin tables KI (indexes on K, unique or not, on S and on (K, ID)) and KS
// (no index) with the same rows {ID, K, S}; rows whose ID is in `deleted`
// are deleted afterwards, so the stored rows keep their places.
class MemDriverIndexTest : public MemDriverTest {
 protected:
  struct KeyRow {
    int32_t id;
    int32_t key;
    const char* text;
  };
  void Fill(const std::vector<KeyRow>& rows, const std::vector<int32_t>& deleted, int32_t unique) {
    // Both tables get the same rows in the same order, so the scan of KS gives the answer that KI
    // has to match.
    for (const char* name : {"KI", "KS"}) {
      TavMemTableData& t = Dbms().CreateTable(name);
      t.AddColumn("ID", CTavInteger()).AddColumn("K", CTavInteger()).AddColumn("S", CTavChar(5));
      if (std::string(name) == "KI") {
        t.AddIndex("KI_K", {"K"}, unique).AddIndex("KI_S", {"S"}, 0);
        t.AddIndex("KI_K_ID", {"K", "ID"}, 1);
      }
      for (const KeyRow& r : rows) {
        ValuePtr id = Int(r.id), key = Int(r.key), text = Chr(r.text);
        t.AddRow({id.get(), r.key == kNoKey ? nullptr : key.get(), text.get()});
      }
      // StoredRowCount still includes deleted rows, so positions do not shift while this loop
      // deletes.
      for (int32_t i = 0; i < t.StoredRowCount(); ++i) {
        int32_t id = 0;
        t.At(i, 0)->GetLong(&id);
        for (int32_t d : deleted)
          if (d == id) t.DeleteRow(i);
      }
    }
  }
  // The IDs a cursor on `name` yields, and whether its Open went through an index.
  std::vector<int32_t> IdsOf(const char* name, CTavColumnCondList* conds, bool* indexed) {
    // The flag is taken from the newest cursor record, which is the one Ids opens here; the log
    // keeps it after the table is released.
    CTavDbmsTable* table = Open(name);
    const std::vector<int32_t> ids = Ids(table, conds);
    Release(table);
    *indexed = Log().mCursors.back().mIndexedOpens > 0;
    return ids;
  }
};

struct KeyedCase {
  const char* name;
  int32_t column;
  ValuePtr (*value)();
  ValuePtr (*other)();  // a second condition ID > value, or null
  std::vector<int32_t> ids;
  bool indexed;  // the keyed table answers through an index
};

TEST_F(MemDriverIndexTest, IndexedEqualityYieldsExactlyTheRowsOfAScanInScanOrder) {
  // Key 3 is stored three times (one deleted), key 9 only on a deleted row,
  // two NULL keys; the stored order is not the key order.
  Fill({{1, 5, "e"}, {2, 3, "c"}, {3, kNoKey, "n"}, {4, 3, "c  "}, {5, 9, "i"}, {6, 1, "a"},
        {7, 3, "c"}, {8, kNoKey, "n"}, {9, 7, "g"}},
       {5, 4}, 0);
  // Key 3 is on IDs 2, 4 and 7, and 4 is deleted, which leaves 2 and 7. The probes -4, 4 and 40
  // fall before, between and after the stored keys. A double must not be rounded to the key type:
  // 3.5 or the next double above 3.0 would otherwise find key 3, and 1e300 does not fit an int32.
  // ID is the second column of KI_K_ID, not the leading one, so a condition on it alone is
  // scanned.
  const KeyedCase cases[] = {
      {"duplicate key, deleted one skipped", 1, [] { return Int(3); }, nullptr, {2, 7}, true},
      {"single key", 1, [] { return Int(5); }, nullptr, {1}, true},
      {"smallest key", 1, [] { return Int(1); }, nullptr, {6}, true},
      {"largest key", 1, [] { return Int(7); }, nullptr, {9}, true},
      {"key only on a deleted row", 1, [] { return Int(9); }, nullptr, {}, true},
      {"absent key between others", 1, [] { return Int(4); }, nullptr, {}, true},
      {"absent key below all", 1, [] { return Int(-4); }, nullptr, {}, true},
      {"absent key above all", 1, [] { return Int(40); }, nullptr, {}, true},
      {"NULL matches no NULL key", 1, NullDbl, nullptr, {}, true},
      {"double equal to an integer key", 1, [] { return Dbl(3); }, nullptr, {2, 7}, true},
      {"double between keys", 1, [] { return Dbl(3.5); }, nullptr, {}, true},
      {"double just above a key", 1, [] { return Dbl(std::nextafter(3.0, 4.0)); }, nullptr, {}, true},
      {"double equal to the smallest key", 1, [] { return Dbl(1); }, nullptr, {6}, true},
      {"negative double below all", 1, [] { return Dbl(-3); }, nullptr, {}, true},
      {"double far beyond every integer", 1, [] { return Dbl(1e300); }, nullptr, {}, true},
      {"double not a number", 1, [] { return Dbl(std::nan("")); }, nullptr, {}, true},
      {"smallint equal to an integer key", 1, [] { return Small(3); }, nullptr, {2, 7}, true},
      {"smallint below all", 1, [] { return Small(-32767); }, nullptr, {}, true},
      {"other condition still checked", 1, [] { return Int(3); }, [] { return Int(2); }, {7}, true},
      {"character key compares with pad space", 2, [] { return Chr("c"); }, nullptr, {2, 7}, true},
      {"a second key column is scanned", 0, [] { return Int(7); }, nullptr, {7}, false},
  };
  for (const auto& c : cases) {
    ValuePtr value = c.value(), other = c.other ? c.other() : nullptr;
    CTavColumnCondList conds;
    conds.Add(Cond(c.column, 67, value.get()));
    // ID > 2 on the matches 2 and 7 leaves 7: the index narrows the rows, and the remaining
    // condition is still applied to them.
    if (other) conds.Add(Cond(0, 65, other.get()));
    bool indexed = false, scanned = true;
    const std::vector<int32_t> keyed = IdsOf("KI", &conds, &indexed);
    const std::vector<int32_t> scan = IdsOf("KS", &conds, &scanned);
    // Vector equality includes order, so the index lookup has to deliver its rows in stored order.
    EXPECT_EQ(keyed, scan) << c.name;
    EXPECT_EQ(keyed, c.ids) << c.name;
    EXPECT_EQ(indexed, c.indexed) << c.name;
    EXPECT_FALSE(scanned) << c.name;
  }
}

TEST_F(MemDriverIndexTest, UniqueIndexAnswersOneRowAndComparisonsStillScan) {
  // Key order differs from stored order: key > 20 must give IDs 1 and 3 (keys 50 and 40), not 3
  // and 1. Key <> 20 leaves out ID 4, whose key is NULL.
  Fill({{1, 50, "a"}, {2, 20, "b"}, {3, 40, "c"}, {4, kNoKey, "d"}, {5, 10, "e"}}, {}, 1);
  struct {
    const char* name;
    int32_t op;
    int32_t key;
    std::vector<int32_t> ids;
    bool indexed;
  } cases[] = {{"equality", 67, 40, {3}, true},
               {"greater is scanned", 65, 20, {1, 3}, false},
               {"not equal is scanned", 70, 20, {1, 3, 5}, false}};
  for (const auto& c : cases) {
    ValuePtr key = Int(c.key);
    CTavColumnCondList conds;
    conds.Add(Cond(1, c.op, key.get()));
    bool indexed = false, scanned = true;
    EXPECT_EQ(IdsOf("KI", &conds, &indexed), c.ids) << c.name;
    EXPECT_EQ(IdsOf("KS", &conds, &scanned), c.ids) << c.name;
    // An index serves the equality case; greater and not equal fall back to a scan although K is
    // indexed.
    EXPECT_EQ(indexed, c.indexed) << c.name;
  }
}

// Changes while a keyed cursor is open leave it with a scan's answers: a row
// updated to the key later in the table is found, one inserted is not.
TEST_F(MemDriverIndexTest, ChangesAfterOpenAreSeenAsAScanSeesThem) {
  Fill({{1, 3, "a"}, {2, 8, "b"}, {3, 3, "c"}, {4, 8, "d"}}, {}, 0);
  std::vector<std::vector<int32_t>> answers;
  for (const char* name : {"KI", "KS"}) {
    CTavDbmsTable* table = Open(name);
    // Lets the test change rows directly in the table data, behind the open cursor.
    TavMemTableData* data = Dbms().FindTable(name);
    ValuePtr three = Int(3);
    CTavColumnCondList conds;
    conds.Add(Cond(1, 67, three.get()));
    CTavDbmsCursor* cursor = nullptr;
    table->OpenCursor(&cursor, 1, &conds);
    CTavInteger id;
    cursor->BindColumn(0, &id);
    cursor->Open();
    std::vector<int32_t> ids;
    int32_t v = 0;
    ASSERT_EQ(cursor->Fetch(), 1);
    id.GetLong(&v);
    ids.push_back(v);
    // Row ID 4 takes key 3; a new row with key 3 arrives after Open.
    CTavPtrArray change(3);
    change.Set(1, three.get());
    // Position 3 counts from zero and is ID 4, whose key goes from 8 to 3. The cursor is still on
    // ID 1, so this row lies ahead of it.
    data->UpdateRow(3, &change);
    ValuePtr newId = Int(5);
    // Appended after Open, so the running cursor must stop before it even though its key matches.
    data->AddRow({newId.get(), three.get(), nullptr});
    while (cursor->Fetch()) {
      id.GetLong(&v);
      ids.push_back(v);
    }
    table->CloseCursor(&cursor);
    answers.push_back(ids);
    // Reopened, the cursor sees the table as it is now.
    EXPECT_EQ(Ids(table, &conds), (std::vector<int32_t>{1, 3, 4, 5})) << name;
    if (std::string(name) == "KI") {
      EXPECT_GT(Log().mCursors.back().mIndexedOpens, 0) << name;
    }
    Release(table);
  }
  // A list of matching rows fixed at Open would give 1 and 3 and miss 4, which had key 8 at that
  // time.
  EXPECT_EQ(answers[0], (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(answers[0], answers[1]);
}

// A keyed cursor that deletes each row it reads goes on to the next one.
TEST_F(MemDriverIndexTest, DeletingThroughAKeyedCursorVisitsEveryMatchingRow) {
  Fill({{1, 3, "a"}, {2, 8, "b"}, {3, 3, "c"}, {4, 3, "d"}}, {}, 0);
  CTavDbmsTable* table = Open("KI");
  ValuePtr three = Int(3);
  CTavColumnCondList conds;
  conds.Add(Cond(1, 67, three.get()));
  CTavDbmsCursor* cursor = nullptr;
  table->OpenCursor(&cursor, 1, &conds);
  cursor->Open();
  // DeleteRow answers 1, so the sum counts the deleted rows: IDs 1, 3 and 4 have key 3. Losing the
  // place in the index after a delete would make it smaller.
  int32_t deleted = 0;
  while (cursor->Fetch()) deleted += cursor->DeleteRow();
  table->CloseCursor(&cursor);
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(Ids(table, nullptr), (std::vector<int32_t>{2}));
  Release(table);
}

}  // namespace
