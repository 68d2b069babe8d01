// Tests of the record predicates: character, numeric and date conditions and
// closed ranges tested on raw .dbf record bytes, and the key rows and widen
// flag that Prepare hands to the cursor's index range.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers/fox/layout.h"
#include "drivers/fox/predicate.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/codes.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/fox/foxtest.h"

namespace {

using foxtest::Raised;

// NAME C(10), QTY N(6,0), PRICE N(8,2), BORN D, OK L.
enum { NAME, QTY, PRICE, BORN, OK, kColumnCount };
struct ColumnSpec {
  const char* name;
  int32_t type;
  int32_t length;
  int32_t scale;
};
// Rows stand in the order of the enum above, because a column number is used both to index this
// table and to define the column in SetUp. A row added or moved here needs the same change in the
// enum.
constexpr ColumnSpec kColumns[kColumnCount] = {
    {"NAME", kTavFoxColChar, 10, 0},   {"QTY", kTavFoxColNumeric, 6, 0}, {"PRICE", kTavFoxColNumeric, 8, 2},
    {"BORN", kTavFoxColDate, 8, 0},    {"OK", kTavFoxColLogical, 1, 0},
};

// One bound of a condition: kind and value (null text: a NULL value).
struct Bound {
  // The tables write kinds as plain numbers: 65 greater, 66 greater or equal, 67 equal, 68 less or
  // equal, 69 less, 70 not equal, 99 IS NULL. Kind 0, which an empty {} gives, means there is no
  // such bound.
  int32_t kind;
  const char* text;
};

// Holds one column layout, two collations and a growing list of conditions for a test. Make turns
// bounds into conditions and prepares a predicate on them, and Test then runs it on a record built
// from one field. Conditions and key rows pile up across the Make calls of a test, and gtest
// builds a new fixture for the next test.
class PredicateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(20);
    // The old slot value is saved before the first ASSERT, since gtest runs TearDown even when
    // SetUp fails. Without the restore the slot would keep pointing at mArea after the fixture is
    // gone.
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    mCharSet = TavFindCharSet("cp1252");
    ASSERT_NE(mCharSet, nullptr);
    ASSERT_EQ(mColumns.SetColumnCount(kColumnCount, mCharSet), 1);
    for (int32_t i = 0; i < kColumnCount; ++i)
      ASSERT_EQ(mColumns.DefineColumn(i, CTavUcStr(kColumns[i].name), kColumns[i].type, kColumns[i].length,
                                      kColumns[i].scale),
                1);
    // Runs after the last DefineColumn and before Record or Make asks for an offset or the record
    // length.
    ASSERT_EQ(mColumns.ComputeLayout(), 1);
    // Raised gives the code of an error raised inside the lambda, and 0 means none was raised. The
    // pointers are still checked below, as a lookup might give null without raising.
    ASSERT_EQ(Raised([&] {
                mMachine = TavGetCollation("FOX_MACHINE_cp1252");
                mNoCase = TavGetCollation("FOX_NOCASE_cp1252");
              }),
              0u);
    ASSERT_NE(mMachine, nullptr);
    ASSERT_NE(mNoCase, nullptr);
  }
  void TearDown() override { TavSetThreadSlot(1, mPrevious); }

  // A record whose column `column` holds `field` (padded with blanks), every
  // other byte blank.
  std::string Record(int32_t column, const std::string& field) {
    std::string record(size_t(mColumns.RecordLength()), ' ');
    std::string bytes = field;
    // Pads on the right and also cuts a longer field, so the replace below keeps the record length
    // unchanged. Numeric fields are therefore written with their own leading blanks: "12" alone in
    // QTY would become "12" and four blanks.
    bytes.resize(size_t(mColumns.ColumnLength(column)), ' ');
    record.replace(size_t(mColumns.ColumnOffset(column)), bytes.size(), bytes);
    return record;
  }

  // A value of the column's kind from `text`: character text, a number, or
  // a date written YYYY-MM-DD; null text gives a NULL value.
  CTavValue* Value(int32_t column, const char* text) {
    std::unique_ptr<CTavValue> v;
    switch (kColumns[column].type) {
      case kTavFoxColNumeric: {
        auto* d = new CTavDouble();
        v.reset(d);
        if (text) d->SetString(CTavUcStr(text));
        break;
      }
      case kTavFoxColDate: {
        auto* d = new CTavDate();
        v.reset(d);
        if (text) {
          std::string t = text;
          // Month and day are counted from the end so that the year may have any number of digits.
          // "10000-01-01" has 11 characters: the year is the first 5, the month starts at 6 and
          // the day at 9. "5-03-07" gives year 5 in the same way.
          d->SetDate(uint16_t(std::stoi(t.substr(0, t.size() - 6))), uint16_t(std::stoi(t.substr(t.size() - 5, 2))),
                     uint16_t(std::stoi(t.substr(t.size() - 2))));
        }
        break;
      }
      default: {
        std::string t = text ? text : "";
        // The length is at least 1, so empty or null text still gets a value object of one
        // character.
        auto* c = new CTavChar(uint32_t(t.size() < 1 ? 1 : t.size()));
        v.reset(c);
        if (text) c->SetString(CTavUcStr(text, "cp1252"));
        break;
      }
    }
    // A NULL value is still an object of the column's type, unlike the null pointer that Add
    // stores for IS NULL.
    if (!text) v->SetNull();
    // The conditions and key rows hold bare pointers, so mValues keeps the objects alive until the
    // fixture ends. Growth of the vector moves the unique_ptrs but not the values they point to.
    mValues.push_back(std::move(v));
    return mValues.back().get();
  }

  // A predicate of the column's class on `column` with the bound(s), its
  // conditions appended to mConds. Prepare's answer goes to *prepared.
  std::unique_ptr<CTavFoxPredicate> Make(int32_t column, Bound first, Bound second = {0, nullptr},
                                         int* prepared = nullptr, const CTavCollation* coll = nullptr,
                                         int32_t weight = 5) {
    std::unique_ptr<CTavFoxPredicate> p;
    switch (kColumns[column].type) {
      case kTavFoxColNumeric: p = std::make_unique<CTavFoxNumPredicate>(); break;
      case kTavFoxColDate: p = std::make_unique<CTavFoxDatePredicate>(); break;
      default: p = std::make_unique<CTavFoxCharPredicate>(); break;
    }
    // With weight 0 Prepare also fills the key rows, as the index test below shows. The default of
    // 5 leaves them alone, so most tests see the predicate by itself.
    p->mWeight = weight;
    p->mColumn = column;
    p->mOffset = mColumns.ColumnOffset(column);
    p->mLength = mColumns.ColumnLength(column);
    p->mCharSet = mCharSet;
    p->mCollationObj = coll ? coll : mMachine;
    p->mCond = Add(column, first);
    p->mKind = first.kind;
    // Without a second bound mCond2 and mKind2 keep the defaults of the class, and the predicate
    // is a single condition.
    if (second.kind != 0) {
      p->mCond2 = Add(column, second);
      p->mKind2 = second.kind;
    }
    // Cleared before Prepare so that the flag a test reads afterwards comes from this call and not
    // from an earlier one.
    mWiden = 0;
    // Starts at -1, which is neither of the expected answers, so a Prepare that raises cannot pass
    // for one that returned 0 or 1.
    int answer = -1;
    EXPECT_EQ(Raised([&] { answer = p->Prepare(&mConds, mLow, mHigh, &mWiden); }), 0u);
    // A caller that passes `prepared` judges the answer itself. For the others anything but 1 is a
    // failure here.
    if (prepared) *prepared = answer;
    else
      EXPECT_EQ(answer, 1);
    return p;
  }

  // Add on the list returns the number of conditions after the insertion, so one less is the index
  // of the new one: the first call returns 1 and the condition is number 0.
  int32_t Add(int32_t column, Bound bound) {
    CTavColumnCond cond;
    cond.mColumn = column;
    cond.mOperator = bound.kind;
    // IS NULL has nothing to compare with, so no value is made. Null text under another kind makes
    // a NULL value instead, and Prepare is expected to answer 0 for it.
    cond.mValue = bound.kind == kTavFoxCondIsNull ? nullptr : Value(column, bound.text);
    return mConds.Add(cond) - 1;
  }

  int Test(CTavFoxPredicate& p, int32_t column, const std::string& field) {
    // The record is a named string because Test gets a bare pointer into it, which must stay valid
    // for the whole call.
    std::string record = Record(column, field);
    return p.Test(reinterpret_cast<const uint8_t*>(record.data()));
  }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
  CTavCollation* mMachine = nullptr;
  CTavCollation* mNoCase = nullptr;
  CTavColumnCondList mConds;
  std::vector<std::unique_ptr<CTavValue>> mValues;
  // Key rows indexed by column number. They start as null pointers, so a test can tell a column
  // that Prepare left alone.
  CTavValue* mLow[kColumnCount] = {};
  CTavValue* mHigh[kColumnCount] = {};
  int mWiden = 0;
};

// One field tested against one condition.
struct FieldCase {
  const char* name;
  int32_t column;
  Bound first;
  Bound second;
  const char* field;
  int pass;
};

// A blank field counts as null and fails even "not equal". For numbers the digits decide: "   ***"
// has none and is null, while "  12**" reads as 12. A year of five digits must sort after 99991231
// and equal nothing; field "00000101" would match 10000-01-01 if the year were cut to its last
// four digits.
TEST_F(PredicateTest, FieldsPassOrFailEachConditionKind) {
  const FieldCase cases[] = {
      {"char equal", NAME, {67, "ABC"}, {}, "ABC", 1},
      {"char equal other", NAME, {67, "ABC"}, {}, "ABD", 0},
      {"char equal under machine order tells case", NAME, {67, "ABC"}, {}, "abc", 0},
      {"char equal ignores value's trailing blanks", NAME, {67, "ABC   "}, {}, "ABC", 1},
      {"char full-width value with blanks fits", NAME, {67, "ABCDEFGHIJ  "}, {}, "ABCDEFGHIJ", 1},
      {"char greater passes larger field", NAME, {65, "B"}, {}, "C", 1},
      {"char greater fails equal field", NAME, {65, "B"}, {}, "B", 0},
      {"char greater-equal passes equal", NAME, {66, "B"}, {}, "B", 1},
      {"char less passes smaller", NAME, {69, "B"}, {}, "A", 1},
      {"char less fails equal", NAME, {69, "B"}, {}, "B", 0},
      {"char less-equal passes equal", NAME, {68, "B"}, {}, "B", 1},
      {"char prefix sorts first", NAME, {69, "AB"}, {}, "A", 1},
      {"char not equal passes other", NAME, {70, "B"}, {}, "C", 1},
      {"char not equal fails same", NAME, {70, "B"}, {}, "B", 0},
      {"char blank field is null for equality", NAME, {67, "A"}, {}, "", 0},
      {"char blank field is null for not equal", NAME, {70, "A"}, {}, "", 0},
      {"char blank field is null", NAME, {99, nullptr}, {}, "", 1},
      {"char filled field is not null", NAME, {99, nullptr}, {}, "X", 0},
      {"char range passes inside", NAME, {66, "B"}, {69, "D"}, "C", 1},
      {"char range passes lower end", NAME, {66, "B"}, {69, "D"}, "B", 1},
      {"char range fails open upper end", NAME, {66, "B"}, {69, "D"}, "D", 0},
      {"char range fails below", NAME, {66, "B"}, {69, "D"}, "A", 0},
      {"char closed range passes upper end", NAME, {65, "B"}, {68, "D"}, "D", 1},
      {"char closed range fails open lower end", NAME, {65, "B"}, {68, "D"}, "B", 0},
      {"char upper bound blanks dropped", NAME, {66, "B"}, {68, "D   "}, "D", 1},
      {"logical equal", OK, {67, "T"}, {}, "T", 1},
      {"logical other", OK, {67, "T"}, {}, "F", 0},
      {"numeric blanks and stars are null", QTY, {70, "5"}, {}, "   ***", 0},
      {"numeric blanks and stars are null for IS NULL", QTY, {99, nullptr}, {}, "   ***", 1},
      {"numeric value is not null", QTY, {99, nullptr}, {}, "    12", 0},
      {"numeric equal", PRICE, {67, "12.5"}, {}, "   12.50", 1},
      {"numeric greater", PRICE, {65, "12"}, {}, "   12.50", 1},
      {"numeric greater fails equal", PRICE, {65, "12.5"}, {}, "   12.50", 0},
      {"numeric greater-equal", PRICE, {66, "12.5"}, {}, "   12.50", 1},
      {"numeric less-equal fails above", PRICE, {68, "12.49"}, {}, "   12.50", 0},
      {"numeric less", PRICE, {69, "0"}, {}, "   -3.25", 1},
      {"numeric not equal", PRICE, {70, "3.25"}, {}, "   -3.25", 1},
      {"numeric range inside", PRICE, {66, "10"}, {69, "20"}, "   19.99", 1},
      {"numeric range open upper end", PRICE, {66, "10"}, {69, "20"}, "   20.00", 0},
      {"numeric closed range upper end", PRICE, {65, "10"}, {68, "20"}, "   20.00", 1},
      {"numeric range open lower end", PRICE, {65, "10"}, {68, "20"}, "   10.00", 0},
      {"numeric star overflow with digits reads digits", QTY, {67, "12"}, {}, "  12**", 1},
      {"date equal day passes greater-equal", BORN, {66, "2024-01-01"}, {}, "20240101", 1},
      {"date equal day fails greater", BORN, {65, "2024-01-01"}, {}, "20240101", 0},
      {"date equal", BORN, {67, "2024-01-01"}, {}, "20240101", 1},
      {"date less fails equal", BORN, {69, "2024-01-01"}, {}, "20240101", 0},
      {"date less-equal", BORN, {68, "2024-01-01"}, {}, "20240101", 1},
      {"date not equal", BORN, {70, "2024-01-02"}, {}, "20240101", 1},
      {"date digits padded with zeros", BORN, {67, "5-03-07"}, {}, "00050307", 1},
      {"date blank is null", BORN, {99, nullptr}, {}, "        ", 1},
      {"date blank fails equality", BORN, {67, "2024-01-01"}, {}, "        ", 0},
      {"date blank fails not equal", BORN, {70, "2024-01-01"}, {}, "        ", 0},
      {"date set is not null", BORN, {99, nullptr}, {}, "20240101", 0},
      {"date range inside", BORN, {65, "2023-12-31"}, {68, "2024-01-01"}, "20240101", 1},
      {"date range open upper end", BORN, {65, "2023-12-31"}, {69, "2024-01-01"}, "20240101", 0},
      {"date five-digit year sorts after every field", BORN, {69, "10000-01-01"}, {}, "99991231", 1},
      {"date five-digit year never equals", BORN, {67, "10000-01-01"}, {}, "00000101", 0},
      {"date five-digit year upper bound", BORN, {66, "2000-01-01"}, {69, "10000-01-01"}, "99991231", 1},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one condition list, so condition numbers keep rising through the loop and a
    // predicate must read its own mCond and mCond2, not the start of the list.
    auto p = Make(c.column, c.first, c.second);
    EXPECT_EQ(Test(*p, c.column, c.field), c.pass);
  }
}

// Value and field are the same in both halves and just the collation differs. "ABD" makes sure
// that ignoring case does not let other letters match.
TEST_F(PredicateTest, CaseInsensitiveCollationMatchesOtherCase) {
  auto noCase = Make(NAME, {67, "abc"}, {}, nullptr, mNoCase);
  EXPECT_EQ(Test(*noCase, NAME, "ABC"), 1);
  EXPECT_EQ(Test(*noCase, NAME, "ABD"), 0);
  auto machine = Make(NAME, {67, "abc"}, {}, nullptr, mMachine);
  EXPECT_EQ(Test(*machine, NAME, "ABC"), 0);
  EXPECT_EQ(Test(*machine, NAME, "abc"), 1);
}

// Prepare answers 0 when no record can pass: a comparison with NULL is never true, and an
// 11-character value cannot equal a field of C(10). The NULL may stand in either bound of a range.
TEST_F(PredicateTest, NullValueOrOverlongEqualityMatchesNoRecord) {
  struct Case {
    const char* name;
    int32_t column;
    Bound first;
    Bound second;
  } cases[] = {
      {"null char value", NAME, {67, nullptr}, {}},
      {"null number", PRICE, {66, nullptr}, {}},
      {"null date", BORN, {70, nullptr}, {}},
      {"null upper char bound", NAME, {66, "A"}, {68, nullptr}},
      {"null upper number bound", QTY, {66, "1"}, {69, nullptr}},
      {"null upper date bound", BORN, {66, "2020-01-01"}, {69, nullptr}},
      {"char equality longer than column", NAME, {67, "ABCDEFGHIJK"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int prepared = -1;
    Make(c.column, c.first, c.second, &prepared);
    EXPECT_EQ(prepared, 0);
  }
  // A longer value under another kind is still a condition.
  int prepared = -1;
  // Eleven characters still order against ten. "ABCDEFGHIK" passes because its tenth character K
  // is above J; "ABCDEFGHIJ" fails because it is a mere prefix of the value and sorts before it.
  auto p = Make(NAME, {65, "ABCDEFGHIJK"}, {}, &prepared);
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(Test(*p, NAME, "ABCDEFGHIK"), 1);
  EXPECT_EQ(Test(*p, NAME, "ABCDEFGHIJ"), 0);
}

// The field "ABCDEFGHIJ" is below the bound "ABCDEFGHIJK", yet equals it once the bound is cut to
// the ten characters of the column. An open upper end cut that way would lose the record, so the
// flag asks for a wider range. Trailing blanks do not count towards the length.
TEST_F(PredicateTest, LongUpperCharacterBoundWidensTheRange) {
  struct Case {
    const char* name;
    const char* upper;
    int widen;
  } cases[] = {
      {"longer than the column", "ABCDEFGHIJK", 1},
      {"as long as the column", "ABCDEFGHIJ", 0},
      {"long only through trailing blanks", "ABCDEFGHIJ    ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(NAME, {66, "A"}, {69, c.upper});
    EXPECT_EQ(mWiden, c.widen);
  }
}

TEST_F(PredicateTest, IndexedPredicatePointsKeyRowsAtItsValues) {
  auto range = Make(PRICE, {66, "10"}, {68, "20"}, nullptr, nullptr, 0);
  ASSERT_EQ(mConds.Count(), 2);
  // Pointers are compared, not contents: the key rows must refer to the very values of the
  // conditions. Equality, tested next, puts one value in both rows.
  EXPECT_EQ(mLow[PRICE], mConds.Get(0)->mValue);
  EXPECT_EQ(mHigh[PRICE], mConds.Get(1)->mValue);
  auto equal = Make(NAME, {67, "X"}, {}, nullptr, nullptr, 0);
  EXPECT_EQ(mLow[NAME], mConds.Get(2)->mValue);
  EXPECT_EQ(mHigh[NAME], mConds.Get(2)->mValue);
  // A predicate the index does not enforce leaves the rows alone.
  auto other = Make(BORN, {67, "2024-01-01"});
  EXPECT_EQ(mLow[BORN], nullptr);
  EXPECT_EQ(mHigh[BORN], nullptr);
  EXPECT_EQ(mLow[QTY], nullptr);
  // Without a high key row only the low one is set.
  CTavValue* low[kColumnCount] = {};
  // Built by hand because Make always passes both rows. A null high row must be accepted and
  // skipped.
  CTavFoxNumPredicate p;
  p.mColumn = QTY;
  p.mOffset = mColumns.ColumnOffset(QTY);
  p.mLength = mColumns.ColumnLength(QTY);
  p.mCond = Add(QTY, {67, "4"});
  p.mKind = 67;
  int widen = 0;
  EXPECT_EQ(p.Prepare(&mConds, low, nullptr, &widen), 1);
  EXPECT_EQ(low[QTY], mConds.Get(p.mCond)->mValue);
}

TEST_F(PredicateTest, IntegerAndTextValuesConvertForNumberAndDateColumns) {
  // Both values live on the stack and the list merely points at them, so the predicates that use
  // them stay within this test.
  CTavInteger four;
  four.SetLong(4);
  CTavChar day(10);
  day.SetString(CTavUcStr("2024-02-29"));
  CTavColumnCond cond;
  cond.mColumn = QTY;
  cond.mOperator = 67;
  cond.mValue = &four;
  const int32_t n = mConds.Add(cond) - 1;
  // The same cond is filled again for the date, with operator 67 carried over. That works because
  // the list keeps its own copy of what was added.
  cond.mColumn = BORN;
  cond.mValue = &day;
  const int32_t d = mConds.Add(cond) - 1;
  CTavFoxNumPredicate num;
  num.mOffset = mColumns.ColumnOffset(QTY);
  num.mLength = 6;
  num.mCond = n;
  num.mKind = 67;
  num.mWeight = 1;
  int widen = 0;
  ASSERT_EQ(num.Prepare(&mConds, mLow, mHigh, &widen), 1);
  EXPECT_EQ(Test(num, QTY, "     4"), 1);
  CTavFoxDatePredicate date;
  date.mOffset = mColumns.ColumnOffset(BORN);
  date.mLength = 8;
  date.mCond = d;
  date.mKind = 67;
  date.mWeight = 1;
  int prepared = -1;
  EXPECT_EQ(Raised([&] { prepared = date.Prepare(&mConds, mLow, mHigh, &widen); }), 0u);
  ASSERT_EQ(prepared, 1);
  // The date is kept as eight digits in the form of the field itself, so the text "2024-02-29" has
  // to arrive here without its hyphens.
  EXPECT_STREQ(date.mDate, "20240229");
  EXPECT_EQ(Test(date, BORN, "20240229"), 1);
}

// The list is empty, so condition 3 does not exist. This must raise an error and not answer 0,
// which would read as "no record matches".
TEST_F(PredicateTest, ConditionNumberOutsideTheListRaises) {
  CTavFoxCharPredicate p;
  p.mLength = 10;
  p.mOffset = 1;
  p.mCond = 3;
  p.mKind = 67;
  int widen = 0;
  EXPECT_EQ(Raised([&] { p.Prepare(&mConds, mLow, mHigh, &widen); }), kTavErrIndexRange);
}

TEST_F(PredicateTest, IsNullPreparesWithoutAValue) {
  CTavFoxDatePredicate p;
  p.mOffset = mColumns.ColumnOffset(BORN);
  p.mLength = 8;
  // The list is empty here too, so looking up condition 7 would raise as in the test above.
  // Prepare has to settle IS NULL before it touches the list.
  p.mKind = kTavFoxCondIsNull;
  p.mCond = 7;  // never read
  p.mWeight = 0;
  int widen = 0;
  EXPECT_EQ(p.Prepare(&mConds, mLow, mHigh, &widen), 1);
  EXPECT_EQ(mLow[BORN], nullptr);
  EXPECT_EQ(Test(p, BORN, ""), 1);
}

}  // namespace
