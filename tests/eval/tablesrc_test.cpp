// Tests of the base-table and restricted row sources over the in-memory
// driver: restrictions handed to the driver, only bound columns bound,
// rewinding and reopening, updatability, row changes, copies through the
// session's cache, and restricted sources over a table node.
#include "tav/sql/eval/tablesrc.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/tableref.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"

namespace {

using ValuePtr = std::unique_ptr<CTavValue>;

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

// The condition keeps the caller's pointer, not a value of its own, so the value must live as long
// as the source may still read the restriction. Columns count from 0 in the order of SetUp: 1 is X
// and 6 is B8.
CTavColumnCond Cond(int32_t column, int32_t op, CTavValue* value) {
  CTavColumnCond c;
  c.mColumn = column;
  c.mOperator = op;
  c.mValue = value;
  return c;
}

// The list is allocated here and passed straight to Open; no test keeps a pointer to it or deletes
// it. The values its conditions point to stay with the test.
CTavColumnCondList* Conds(std::initializer_list<CTavColumnCond> list) {
  auto* out = new CTavColumnCondList();
  for (const auto& c : list) out->Add(c);
  return out;
}

// W: ID INTEGER, X INTEGER, A..D CHARACTER(3), B8 BIT(8); rows
//   ID 1: X 1;   ID 2: X 5;   ID 3: X NULL;   ID 4: X 5;   ID 5: X 9
// with B8 = ID << 4.
class TableSrcTest : public ::testing::Test, public TavMemFixture {
 protected:
  void SetUp() override {
    TavMemTableData& t = Dbms().CreateTable("W");
    t.AddColumn("ID", CTavInteger(), 0).AddColumn("X", CTavInteger());
    for (const char* name : {"A", "B", "C", "D"}) t.AddColumn(name, CTavChar(3));
    t.AddColumn("B8", CTavBit(8));
    // -1 stands for NULL: AddRow below gets a null pointer in its place. Long also answers -1 for
    // NULL, so expected lists of X can be read against this array.
    const int32_t xs[] = {1, 5, -1, 5, 9};
    for (int32_t i = 0; i < 5; ++i) {
      ValuePtr id = Int(i + 1), x = Int(xs[i]);
      auto bits = std::make_unique<CTavBit>(8);
      // ID 3, for example, gives 3 << 4 = 0x30, the pattern the bit string test compares with.
      const uint8_t byte = uint8_t((i + 1) << 4);
      int32_t stored = 0;
      // The length is given in bits, so 8 covers the single byte.
      bits->SetBinary(&byte, 8, &stored);
      // One entry per column in the order they were added: ID, X, A to D, B8. A null pointer
      // stores NULL, so A to D are NULL in all five rows.
      t.AddRow({id.get(), xs[i] < 0 ? nullptr : x.get(), nullptr, nullptr, nullptr, nullptr,
                bits.get()});
    }
  }

  // A table source over `name` in the working table; binds `bound` columns.
  int32_t AddTableSource(const char* name, std::initializer_list<int32_t> bound) {
    // The qualification is needed: this two-parameter function hides the inherited one of the same
    // name.
    const int32_t n = TavMemFixture::AddTableSource(name);
    for (int32_t c : bound) Bind(n, c);
    return n;
  }
  // The reference lives just for this call; what counts is its source and column number. The
  // source must already be among the working sources, because it is looked up by n.
  void Bind(int32_t n, int32_t column) {
    CTavNodeColumnRefExec ref;
    ref.SetSourceNumber(n);
    ref.SetColumnNumber(column);
    Source(n)->BindColumn(&ref);
  }
  CTavRowSrc* Source(int32_t n) { return Statement().WorkingSources().Get(n); }
  // The cast is unchecked, so n must come from AddTableSource and not from AddRestricted.
  CTavRowSrcTable* TableSource(int32_t n) { return static_cast<CTavRowSrcTable*>(Source(n)); }

  // Answers -1 both for a missing value and for SQL NULL. The rows of W hold no real -1, so the
  // two cannot be mistaken for data.
  static int32_t Long(CTavValue* v) {
    int32_t out = -1;
    if (v && !v->IsNull()) v->GetLong(&out);
    return out;
  }
  // The IDs (column 0) of the rows `source` yields from First on.
  static std::vector<int32_t> Ids(CTavRowSrc* source) {
    // Starts with First and not with Open, so the caller opens the source beforehand. The loop
    // leaves the source past its last row, and a second call therefore also tests that First can
    // start again from there.
    std::vector<int32_t> ids;
    for (int got = source->First(); got; got = source->Next()) ids.push_back(Long(source->GetValue(0)));
    return ids;
  }

  // A restricted source over a table node that reads table source `inner`;
  // answers its number. Every column of both sources has a value.
  int32_t AddRestricted(int32_t inner) {
    // The tests add the inner source with no bound columns, so this call is what gives its columns
    // values to compare and to pass on.
    Source(inner)->MakeAllValues();
    // The restricted source gets a bare pointer to this node, so the fixture holds it. Another
    // call in the same test would free the node an earlier restricted source still points to.
    mTableNode = std::make_unique<CTavNodeTableRef>();
    mTableNode->SetSourceNumber(inner);
    auto restricted = std::make_unique<CTavRowSrcRestrict>();
    // The columns must be set before MakeAllValues, which has them to make values for. The clone
    // gives the restricted source a list apart from the inner one.
    restricted->SetColumns(Source(inner)->Columns()->Clone());
    restricted->MakeAllValues();
    // Ownership passes to the working sources in the next statement, and the number is known only
    // after Add, so a plain pointer is kept for the remaining setup. The inner source is not
    // opened here; tests that read rows do that themselves.
    CTavRowSrcRestrict* raw = restricted.get();
    const int32_t n = Statement().WorkingSources().Add(restricted.release());
    raw->SetSourceNumber(n);
    raw->SetTableNode(mTableNode.get());
    raw->SetContext(&Context());
    return n;
  }

  std::unique_ptr<CTavNodeTableRef> mTableNode;
};

TEST_F(TableSrcTest, OpenWithoutRestrictionsHandsAnEmptyListAndReadsAllRows) {
  const int32_t n = AddTableSource("W", {0});
  CTavRowSrc* source = Source(n);
  EXPECT_EQ(source->Kind(), kTavRowSrcTable);
  ASSERT_EQ(source->Open(nullptr), 1);
  EXPECT_EQ(source->IsOpen(), 1);
  ASSERT_EQ(Log().mCursors.size(), 1u);
  EXPECT_TRUE(Log().mCursors[0].mConditions.empty());
  EXPECT_EQ(Ids(source), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(source->GetValue(0)->IsNull(), 1);  // past the end: NULL values
  EXPECT_EQ(TableSource(n)->Position(), kTavSrcPosEnd);
  EXPECT_EQ(source->RowCount(), 5);
}

TEST_F(TableSrcTest, OnlyBoundColumnsAreBoundToTheCursor) {
  const int32_t n = AddTableSource("W", {1});
  Bind(n, 1);  // a second reference to the same column adds nothing
  CTavRowSrc* source = Source(n);
  EXPECT_EQ(source->BoundColumnCount(), 1);
  ASSERT_EQ(source->Open(nullptr), 1);
  EXPECT_EQ(Log().mCursors[0].mBound, (std::vector<int32_t>{1}));
  ASSERT_EQ(source->First(), 1);
  // Column 0 was never bound, so it has no value object at all. That differs from a bound column
  // holding NULL, whose value exists and answers IsNull.
  EXPECT_EQ(source->GetValue(0), nullptr);
  ASSERT_NE(source->GetValue(1), nullptr);
  // X is an INTEGER column, yet the value bound for it is a DOUBLE.
  EXPECT_EQ(source->GetValue(1)->TypeCode(), kTavTypeDouble);
  EXPECT_EQ(Long(source->GetValue(1)), 1);
}

TEST_F(TableSrcTest, RestrictionsGoToTheDriverCursor) {
  const int32_t n = AddTableSource("W", {0, 1});
  ValuePtr five = Dbl(5);
  ASSERT_EQ(Source(n)->Open(Conds({Cond(1, 67, five.get())})), 1);
  ASSERT_EQ(Log().mCursors[0].mConditions.size(), 1u);
  // The pointers are equal, so the driver sees the test's own value object and not a copy. X = 5
  // holds for IDs 2 and 4.
  EXPECT_EQ(Log().mCursors[0].mConditions[0].mValue, five.get());
  EXPECT_EQ(Ids(Source(n)), (std::vector<int32_t>{2, 4}));
}

TEST_F(TableSrcTest, FirstRereadsWithoutReopeningWhileRewoundAndReopensOtherwise) {
  const int32_t n = AddTableSource("W", {0});
  CTavRowSrc* source = Source(n);
  ASSERT_EQ(source->Open(nullptr), 1);
  // Open creates the cursor without opening it. Rewind or First does that later, so the count goes
  // 0, 1 after Rewind, still 1 after the first First, then 2 and 3 as First is called while on a
  // row.
  EXPECT_EQ(Log().CursorOpens(), 0);
  ASSERT_EQ(source->Rewind(), 1);
  EXPECT_EQ(Log().CursorOpens(), 1);
  ASSERT_EQ(source->First(), 1);  // rewound: no reopening
  EXPECT_EQ(Log().CursorOpens(), 1);
  EXPECT_EQ(Long(source->GetValue(0)), 1);
  ASSERT_EQ(source->Next(), 1);
  ASSERT_EQ(source->First(), 1);  // on a row: closes and reopens
  EXPECT_EQ(Log().CursorOpens(), 2);
  EXPECT_EQ(Long(source->GetValue(0)), 1);
  ASSERT_EQ(source->First(), 1);
  EXPECT_EQ(Log().CursorOpens(), 3);
  EXPECT_EQ(Long(source->GetValue(0)), 1);
}

TEST_F(TableSrcTest, FirstReopeningReadsTheRestrictionValueAgain) {
  const int32_t n = AddTableSource("W", {0});
  auto outer = std::make_unique<CTavDouble>();
  outer->SetValue(1.0);
  ASSERT_EQ(Source(n)->Open(Conds({Cond(1, 67, outer.get())})), 1);
  EXPECT_EQ(Ids(Source(n)), (std::vector<int32_t>{1}));
  outer->SetValue(9.0);  // another outer row
  // Ids calls First on a source that is past its end, so the cursor is reopened and reads the
  // value through the same pointer. X = 1 found ID 1; X = 9 now finds ID 5.
  EXPECT_EQ(Ids(Source(n)), (std::vector<int32_t>{5}));
}

TEST_F(TableSrcTest, WithoutCursorRewindAndFirstAnswerZero) {
  const int32_t n = AddTableSource("W", {0});
  CTavRowSrc* source = Source(n);
  EXPECT_EQ(source->Rewind(), 0);
  EXPECT_EQ(source->First(), 0);
  EXPECT_EQ(source->Next(), 0);
  EXPECT_EQ(source->DeleteCurrent(), 0);
  // Close succeeds even when there is no cursor to close, unlike the calls above.
  EXPECT_EQ(source->Close(), 1);
  EXPECT_EQ(Log().CursorOpens(), 0);
}

TEST_F(TableSrcTest, ReopeningReplacesTheCursorAndStartsClosed) {
  const int32_t n = AddTableSource("W", {0});
  CTavRowSrc* source = Source(n);
  ASSERT_EQ(source->Open(nullptr), 1);
  ASSERT_EQ(source->Rewind(), 1);
  ASSERT_EQ(source->Open(nullptr), 1);
  EXPECT_TRUE(Log().mCursors[0].mClosedByTable);
  // The rewound state of the first cursor must not carry over: if it did, First would fetch from
  // the second cursor without opening it.
  EXPECT_EQ(TableSource(n)->Position(), kTavSrcPosClosed);
  // A First after the new Open opens the new cursor before fetching.
  ASSERT_EQ(source->First(), 1);
  EXPECT_EQ(Log().mCursors[1].mOpens, 1);
  EXPECT_EQ(Long(source->GetValue(0)), 1);
}

TEST_F(TableSrcTest, IsUpdatableFollowsTheReadOnlyBit) {
  const int32_t n = AddTableSource("W", {0});
  EXPECT_EQ(Source(n)->IsUpdatable(), 1);
  Dbms().FindTable("W")->SetReadOnly(true);
  EXPECT_EQ(Source(n)->IsUpdatable(), 0);
  // A source without a table has no read-only bit to ask and answers 0.
  CTavRowSrcTable bare;
  EXPECT_EQ(bare.IsUpdatable(), 0);
}

TEST_F(TableSrcTest, InsertUpdateAndDeleteGoThroughTheDriver) {
  const int32_t n = AddTableSource("W", {0, 1});
  CTavRowSrc* source = Source(n);
  EXPECT_EQ(source->BeginInsert(), 1);
  ValuePtr id = Int(6), x = Int(60);
  // Seven slots, one per column of W. Slots left unset stay null pointers.
  CTavPtrArray row(7);
  row.Set(0, id.get());
  row.Set(1, x.get());
  EXPECT_EQ(source->InsertRow(&row), 1);
  EXPECT_EQ(source->EndInsert(), 0);
  EXPECT_EQ(source->RowCount(), 6);

  ValuePtr five = Dbl(5);
  // X = 5 selects IDs 2 and 4. The first is changed to 50 and the second deleted, so updating the
  // current row must not disturb the step to the next one.
  ASSERT_EQ(source->Open(Conds({Cond(1, 67, five.get())})), 1);
  ASSERT_EQ(source->First(), 1);
  ValuePtr fifty = Int(50);
  CTavPtrArray change(7);
  change.Set(1, fifty.get());
  EXPECT_EQ(source->UpdateCurrent(&change), 1);
  ASSERT_EQ(source->Next(), 1);
  EXPECT_EQ(source->DeleteCurrent(), 1);
  EXPECT_EQ(TableSource(n)->Position(), kTavSrcPosDeleted);
  // The position is now on a deleted row; Next still works from there and finds no further match.
  EXPECT_EQ(source->Next(), 0);

  ASSERT_EQ(source->Open(nullptr), 1);
  std::vector<int32_t> xs;
  for (int got = source->First(); got; got = source->Next()) xs.push_back(Long(source->GetValue(1)));
  // In order: ID 1 unchanged, ID 2 updated to 50, ID 3 NULL shown as -1, ID 4 gone, ID 5 with 9,
  // and the inserted ID 6 with 60.
  EXPECT_EQ(xs, (std::vector<int32_t>{1, 50, -1, 9, 60}));
}

TEST_F(TableSrcTest, IndexesAreAskedForOnceAndKept) {
  Dbms().FindTable("W")->AddIndex("WID", {"ID"}, 1);
  const int32_t n = AddTableSource("W", {0});
  CTavIndexDscList* first = Source(n)->Indexes();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Count(), 1);
  // The same pointer comes back, so the list is kept by the source and must not be deleted by the
  // caller.
  EXPECT_EQ(Source(n)->Indexes(), first);
  CTavRowSrcTable bare;
  EXPECT_EQ(bare.Indexes(), nullptr);
}

TEST_F(TableSrcTest, CopyReopensTheTableThroughTheSessionCache) {
  const int32_t n = AddTableSource("W", {0});
  CTavDbmsTable* table = TableSource(n)->Table();
  CTavTableCache* cache = Session().TableCache();
  EXPECT_EQ(cache->UseCount(table), 1);
  ASSERT_EQ(Source(n)->Open(nullptr), 1);
  std::unique_ptr<CTavRowSrc> copy(Source(n)->Copy());
  ASSERT_NE(copy, nullptr);
  auto* tableCopy = static_cast<CTavRowSrcTable*>(copy.get());
  EXPECT_EQ(tableCopy->Table(), table);
  EXPECT_EQ(tableCopy->Session(), &Session());
  // The copy counts as a second user of the same table. It takes over the bound column but not the
  // cursor, so it has to be opened before it can read.
  EXPECT_EQ(cache->UseCount(table), 2);
  EXPECT_EQ(copy->IsOpen(), 0);
  EXPECT_EQ(tableCopy->Cursor(), nullptr);
  EXPECT_EQ(copy->BoundColumnCount(), 1);
  ASSERT_EQ(copy->Open(nullptr), 1);
  EXPECT_EQ(Ids(copy.get()), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  copy.reset();
  EXPECT_EQ(cache->UseCount(table), 1);
  Statement().WorkingSources().Clear();
  // Once the last user is gone the cache answers -1, not 0. The pointer serves merely as a key
  // here, and the driver has seen a single release although two sources used the table.
  EXPECT_EQ(cache->UseCount(table), -1);
  EXPECT_EQ(Log().mReleasedTables, 1);
}

TEST_F(TableSrcTest, RestrictedSourceSkipsRowsWhoseColumnIsNull) {
  const int32_t inner = AddTableSource("W", {});
  const int32_t n = AddRestricted(inner);
  CTavRowSrc* source = Source(n);
  EXPECT_EQ(source->Kind(), kTavRowSrcRestrict);
  ASSERT_EQ(Source(inner)->Open(nullptr), 1);
  ValuePtr five = Dbl(5);
  ASSERT_EQ(source->Open(Conds({Cond(1, 67, five.get())})), 1);
  EXPECT_EQ(Ids(source), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(static_cast<CTavRowSrcRestrict*>(source)->Position(), kTavSrcPosEnd);
  EXPECT_TRUE(source->GetValue(0)->IsNull());
  // x <> 5 is UNKNOWN for the NULL row too.
  ASSERT_EQ(source->Open(Conds({Cond(1, 70, five.get())})), 1);
  EXPECT_EQ(Ids(source), (std::vector<int32_t>{1, 5}));
  // The NULL test takes no value, so a null pointer is valid here, while a comparison without one
  // is refused. The inner source stays open across these three Opens.
  ASSERT_EQ(source->Open(Conds({Cond(1, 99, nullptr)})), 1);
  EXPECT_EQ(Ids(source), (std::vector<int32_t>{3}));
}

TEST_F(TableSrcTest, RestrictedSourceAndsTwoRestrictions) {
  const int32_t inner = AddTableSource("W", {});
  const int32_t n = AddRestricted(inner);
  auto* source = static_cast<CTavRowSrcRestrict*>(Source(n));
  ASSERT_EQ(Source(inner)->Open(nullptr), 1);
  ValuePtr one = Dbl(1), four = Int(4);
  // X > 1 holds for IDs 2, 4 and 5, and ID <= 4 for IDs 1 to 4, which leaves 2 and 4. ID 3 drops
  // out because its X is NULL.
  ASSERT_EQ(source->Open(Conds({Cond(1, 65, one.get()), Cond(0, 68, four.get())})), 1);
  ASSERT_NE(source->Predicate(), nullptr);
  EXPECT_EQ(source->Predicate()->Kind(), kTavKindAnd);
  auto* conj = static_cast<CTavNodeBinary*>(source->Predicate());
  // The operands follow the list order: the first restriction is on the left, the second on the
  // right.
  EXPECT_EQ(conj->Left()->Kind(), kTavKindGt);
  EXPECT_EQ(conj->Right()->Kind(), kTavKindLe);
  EXPECT_EQ(Ids(source), (std::vector<int32_t>{2, 4}));
}

TEST_F(TableSrcTest, RestrictedSourceWithoutRestrictionsYieldsEveryRow) {
  const int32_t inner = AddTableSource("W", {});
  const int32_t n = AddRestricted(inner);
  auto* source = static_cast<CTavRowSrcRestrict*>(Source(n));
  ASSERT_EQ(Source(inner)->Open(nullptr), 1);
  ASSERT_EQ(source->Open(nullptr), 1);
  EXPECT_EQ(source->Predicate(), nullptr);
  EXPECT_EQ(Ids(source), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(source->IsUpdatable(), 0);
  // The restricted source answers 0 here although it has just yielded five rows, so RowCount
  // cannot be used to tell whether it is empty.
  EXPECT_EQ(source->RowCount(), 0);
  EXPECT_EQ(source->Indexes(), nullptr);
  EXPECT_EQ(source->DeleteCurrent(), 0);
}

TEST_F(TableSrcTest, RestrictedSourceFollowsItsBorrowedValue) {
  const int32_t inner = AddTableSource("W", {});
  const int32_t n = AddRestricted(inner);
  ASSERT_EQ(Source(inner)->Open(nullptr), 1);
  auto outer = std::make_unique<CTavDouble>();
  outer->SetValue(1.0);
  ASSERT_EQ(Source(n)->Open(Conds({Cond(1, 67, outer.get())})), 1);
  EXPECT_EQ(Ids(Source(n)), (std::vector<int32_t>{1}));
  // The predicate built by Open refers to the test's value instead of copying it, so a change
  // takes effect at the next First without another Open.
  outer->SetValue(9.0);
  EXPECT_EQ(Ids(Source(n)), (std::vector<int32_t>{5}));
}

TEST_F(TableSrcTest, RestrictedSourceComparesBitStrings) {
  const int32_t inner = AddTableSource("W", {});
  const int32_t n = AddRestricted(inner);
  ASSERT_EQ(Source(inner)->Open(nullptr), 1);
  auto bits = std::make_unique<CTavBit>(8);
  const uint8_t byte = 0x30;
  int32_t stored = 0;
  bits->SetBinary(&byte, 8, &stored);
  // Column 6 is B8, holding 0x10 to 0x50 for IDs 1 to 5. The row equal to 0x30 is kept along with
  // the greater ones.
  ASSERT_EQ(Source(n)->Open(Conds({Cond(6, 66, bits.get())})), 1);
  EXPECT_EQ(Ids(Source(n)), (std::vector<int32_t>{3, 4, 5}));
}

struct BadRestriction {
  const char* name;
  int32_t column;
  int32_t op;
  int valueKind;  // 0 none, 1 number, 2 text
  TavConditionCode code;
};

TEST_F(TableSrcTest, RestrictedSourceRefusesMalformedRestrictionsAndYieldsNothing) {
  // Each case breaks one thing. W has columns 0 to 6, so 7 is the first number past the end, and
  // the unknown code comes with a valid value so that the code alone is at fault.
  const BadRestriction cases[] = {
      {"column past the end", 7, 67, 1, 0xA00B},
      {"unknown code", 1, 72, 1, 0xA00B},
      {"comparison without value", 1, 67, 0, 0xA00B},
      {"text against a number column", 1, 67, 2, 0x3707},
  };
  const int32_t inner = AddTableSource("W", {});
  const int32_t n = AddRestricted(inner);
  ASSERT_EQ(Source(inner)->Open(nullptr), 1);
  ValuePtr number = Dbl(5);
  auto text = std::make_unique<CTavChar>(3);
  text->SetString(CTavUcStr("e"));
  for (const auto& c : cases) {
    CTavValue* value = c.valueKind == 1 ? number.get() : c.valueKind == 2 ? text.get() : nullptr;
    EXPECT_EQ(RaisedBy([&] { Source(n)->Open(Conds({Cond(c.column, c.op, value)})); }), c.code)
        << c.name;
    // A refused Open leaves the source with nothing to read, even though the inner source is open.
    // The same source is used for the next case, so a failure must not block a later Open.
    EXPECT_EQ(Source(n)->First(), 0) << c.name;
  }
}

TEST_F(TableSrcTest, RestrictedSourceWithoutContextOrTableNodeAnswersZero) {
  const int32_t inner = AddTableSource("W", {});
  const int32_t n = AddRestricted(inner);
  ASSERT_EQ(Source(inner)->Open(nullptr), 1);
  ASSERT_EQ(Source(n)->Open(nullptr), 1);
  // Taking the context away after a successful Open is enough to stop reading: Rewind and First
  // answer 0 instead of running without it.
  Source(n)->SetContext(nullptr);
  EXPECT_EQ(Source(n)->Rewind(), 0);
  EXPECT_EQ(Source(n)->First(), 0);
  CTavRowSrcRestrict bare;
  EXPECT_EQ(bare.Rewind(), 0);
  EXPECT_EQ(bare.Next(), 0);
}

TEST_F(TableSrcTest, RestrictedCopyKeepsNumberAndTableNodeAndIsNotOpen) {
  const int32_t inner = AddTableSource("W", {});
  const int32_t n = AddRestricted(inner);
  ValuePtr five = Dbl(5);
  // The inner source is not open at this point; opening the restricted one just prepares it.
  ASSERT_EQ(Source(n)->Open(Conds({Cond(1, 67, five.get())})), 1);
  std::unique_ptr<CTavRowSrc> copy(Source(n)->Copy());
  auto* restricted = static_cast<CTavRowSrcRestrict*>(copy.get());
  EXPECT_EQ(restricted->SourceNumber(), n);
  EXPECT_EQ(restricted->TableNode(), mTableNode.get());
  EXPECT_EQ(restricted->IsOpen(), 0);
  EXPECT_EQ(restricted->Predicate(), nullptr);
  // The context is not copied, so a copy needs its own SetContext as well as an Open before it can
  // read. The table node is shared with the original and must outlive both.
  EXPECT_EQ(restricted->Context(), nullptr);
}

}  // namespace

namespace {

TEST_F(TableSrcTest, DestructionDeletesTheCursorAndReleasesTheTable) {
  const int32_t n = AddTableSource("W", {0});
  ASSERT_EQ(Source(n)->Open(nullptr), 1);
  ASSERT_EQ(Source(n)->First(), 1);
  // Clearing destroys the source while it stands on a row with an open cursor, so its destructor
  // has to deal with the cursor as well as with the table.
  Statement().WorkingSources().Clear();
  ASSERT_EQ(Log().mCursors.size(), 1u);
  EXPECT_TRUE(Log().mCursors[0].mClosedByTable);
  EXPECT_EQ(Log().mReleasedTables, 1);
}

TEST_F(TableSrcTest, RestrictedSourceRunsWithTheContextOfEachRequest) {
  const int32_t inner = AddTableSource("W", {});
  const int32_t n = AddRestricted(inner);
  ASSERT_EQ(Source(inner)->Open(nullptr), 1);
  ValuePtr five = Dbl(5);
  // Opened once, before the loop: the prepared restriction has to work with contexts that did not
  // exist when it was built.
  ASSERT_EQ(Source(n)->Open(Conds({Cond(1, 67, five.get())})), 1);
  for (int request = 0; request < 2; ++request) {
    // Each request has a context of its own on its stack; the one of the
    // earlier request is gone.
    auto ec = std::make_unique<CTavExecContext>(&Session(), &Statement(), nullptr);
    Source(n)->SetContext(ec.get());
    EXPECT_EQ(Ids(Source(n)), (std::vector<int32_t>{2, 4})) << request;
    // The context is freed at the end of this pass, so the source must drop its pointer first.
    Source(n)->SetContext(nullptr);
  }
}

}  // namespace
