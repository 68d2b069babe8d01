// Tests of the FoxPro record layout: the column checks and their driver
// diagnostics, offsets and record length, lookup by name, and the block list
// of record numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/fox/diag.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/msgfile.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tests/fox/foxtest.h"

namespace {

using foxtest::Narrow;
using foxtest::Raised;

// A current area per test, so the driver diagnostics can be read back; the
// driver message file stays closed, so the texts are the built-in ones.
class FoxLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(50);
    // The current area is remembered before slot 1 is taken over. TearDown must put it back,
    // because mArea ends with the fixture.
    mPrevious = TavCurrentDDA();
    TavSetThreadSlot(1, &mArea);
    TavCloseDriverMsgFile();
  }
  void TearDown() override { TavSetThreadSlot(1, mPrevious); }

  // The text of the most recent condition, "" when there is none.
  std::string LastText() const { return mArea.Count() > 0 ? Narrow(mArea.Message(0)) : ""; }

  // Runs `body`; expects 0xCF00 with the text of driver diagnostic (4, sub).
  template <class Body>
  void ExpectRefusal(Body&& body, const char* text) {
    // Clearing first means that the text read afterwards can only come from `body`. Without it,
    // the condition of an earlier refusal in the same test could satisfy the comparison.
    mArea.Clear();
    EXPECT_EQ(Raised(body), 0xCF00u) << text;
    EXPECT_EQ(LastText(), text);
  }

  CTavDDA mArea;
  CTavDDA* mPrevious = nullptr;
};

// Tests both sides of the limit and a negative count. The refused calls use the list that already
// has 128 columns, so the last check can show that it was not reset.
TEST_F(FoxLayoutTest, ColumnCountLimitIs128) {
  CTavFoxColumnList list;
  EXPECT_EQ(Raised([&] { EXPECT_EQ(list.SetColumnCount(128, TavAsciiCharSet()), 1); }), 0u);
  EXPECT_EQ(list.ColumnCount(), 128);
  ExpectRefusal([&] { list.SetColumnCount(129, nullptr); }, "Illegal number of columns");
  ExpectRefusal([&] { list.SetColumnCount(-1, nullptr); }, "Illegal number of columns");
  EXPECT_EQ(list.ColumnCount(), 128) << "a refused count leaves the list as it was";
}

TEST_F(FoxLayoutTest, OneHundredTwentyEightColumnsLayOutAndComputeOffsets) {
  CTavFoxColumnList list;
  list.SetColumnCount(128, nullptr);
  for (int32_t i = 0; i < 128; ++i) {
    std::string name = "C" + std::to_string(i);
    ASSERT_EQ(Raised([&] { list.DefineColumn(i, CTavUcStr(name.c_str()), kTavFoxColChar, 3, 0); }), 0u);
  }
  ASSERT_EQ(Raised([&] { list.ComputeLayout(); }), 0u);
  // One deletion byte and 128 columns of 3 bytes make 385. Column 127 starts after the 127 columns
  // before it, at 1 + 381 = 382.
  EXPECT_EQ(list.RecordLength(), 1 + 128 * 3);
  EXPECT_EQ(list.ColumnOffset(127), 1 + 127 * 3);
  EXPECT_EQ(list.FindColumn(CTavUcStr("c127")), 127);
}

// A record length of 0 means that no layout has been computed yet. With a layout it is at least 1,
// the deletion byte, even without columns.
TEST_F(FoxLayoutTest, EmptyLayoutHasRecordLengthOne) {
  CTavFoxColumnList list;
  EXPECT_EQ(list.RecordLength(), 0);
  list.SetColumnCount(0, nullptr);
  EXPECT_EQ(list.ComputeLayout(), 1);
  EXPECT_EQ(list.RecordLength(), 1);
  EXPECT_EQ(list.HasMemo(), 0);
}

// One call of DefineColumn and its outcome. The stored fields are read only when `refusal` is
// null, so refused rows fill them with null and 0.
struct DefineCase {
  const char* label;
  const char* name;
  // The type is a plain number so that rows can also hold values that are no column type, such as
  // 6 and -1.
  int32_t type, length, scale;
  const char* refusal;  // null: accepted
  const char* storedName;
  int32_t storedLength, storedScale;
};

// Limits come in pairs, one value accepted and the next refused: names of 10 and 11 bytes,
// characters of 254 and 255, precisions of 20 and 21. The scale must stay below the precision, so
// 20,19 passes and 5,5 does not. Logical, date, memo and general columns ignore the given length
// and store 1, 8, 10 and 10. Refusal texts are compared in full, so they must match the driver's
// texts letter by letter.
const DefineCase kDefineCases[] = {
    {"TenByteName", "ABCDEFGHIJ", kTavFoxColChar, 5, 0, nullptr, "ABCDEFGHIJ", 5, 0},
    {"ElevenByteName", "ABCDEFGHIJK", kTavFoxColChar, 5, 0, "Illegal length of column name", nullptr, 0, 0},
    {"EmptyName", "", kTavFoxColChar, 5, 0, "Illegal length of column name", nullptr, 0, 0},
    {"UnderscoreFirst", "_A", kTavFoxColChar, 5, 0, "The first character of column name mast be a letter", nullptr, 0, 0},
    {"DigitFirst", "1A", kTavFoxColChar, 5, 0, "The first character of column name mast be a letter", nullptr, 0, 0},
    {"HyphenInside", "A-B", kTavFoxColChar, 5, 0, "Illegal character in column name", nullptr, 0, 0},
    {"BlankInside", "A B", kTavFoxColChar, 5, 0, "Illegal character in column name", nullptr, 0, 0},
    {"LowerCaseStoredUpper", "a_1", kTavFoxColChar, 5, 0, nullptr, "A_1", 5, 0},
    {"Char254", "NAME", kTavFoxColChar, 254, 0, nullptr, "NAME", 254, 0},
    {"Char255", "NAME", kTavFoxColChar, 255, 0, "Illegal length of character column", nullptr, 0, 0},
    {"Char0", "NAME", kTavFoxColChar, 0, 0, "Illegal length of character column", nullptr, 0, 0},
    {"CharScaleDropped", "NAME", kTavFoxColChar, 10, 3, nullptr, "NAME", 10, 0},
    {"Numeric20_19", "QTY", kTavFoxColNumeric, 20, 19, nullptr, "QTY", 20, 19},
    {"Numeric5_5", "QTY", kTavFoxColNumeric, 5, 5, "Illegal column scale", nullptr, 0, 0},
    {"NumericNegativeScale", "QTY", kTavFoxColNumeric, 5, -1, "Illegal column scale", nullptr, 0, 0},
    {"Numeric21", "QTY", kTavFoxColNumeric, 21, 0, "Illegal precision of numeric column", nullptr, 0, 0},
    {"Numeric0", "QTY", kTavFoxColNumeric, 0, 0, "Illegal precision of numeric column", nullptr, 0, 0},
    {"LogicalAnyLength", "OK", kTavFoxColLogical, 7, 2, nullptr, "OK", 1, 0},
    {"DateAnyLength", "ADDED", kTavFoxColDate, 3, 1, nullptr, "ADDED", 8, 0},
    {"MemoAnyLength", "NOTES", kTavFoxColMemo, 99, 0, nullptr, "NOTES", 10, 0},
    {"GeneralAnyLength", "PIC", kTavFoxColGeneral, 1, 0, nullptr, "PIC", 10, 0},
    {"UnknownType", "X", 6, 1, 0, "Internal error", nullptr, 0, 0},
    {"NegativeType", "X", -1, 1, 0, "Internal error", nullptr, 0, 0},
    // The name is checked before the type: a bad name wins.
    {"NameBeforeType", "_X", 6, 1, 0, "The first character of column name mast be a letter", nullptr, 0, 0},
};

TEST_F(FoxLayoutTest, DefineColumnChecksInOrderAndStores) {
  for (const DefineCase& c : kDefineCases) {
    SCOPED_TRACE(c.label);
    CTavFoxColumnList list;
    list.SetColumnCount(1, TavAsciiCharSet());
    // A valid definition is stored first. Its name OLD and length 7 are what the refused cases
    // must still find afterwards.
    ASSERT_EQ(Raised([&] { list.DefineColumn(0, CTavUcStr("OLD"), kTavFoxColChar, 7, 0); }), 0u);
    if (c.refusal) {
      ExpectRefusal([&] { list.DefineColumn(0, CTavUcStr(c.name), c.type, c.length, c.scale); }, c.refusal);
      CTavUcStr name;
      list.ColumnName(0, name);
      EXPECT_EQ(Narrow(&name), "OLD") << "a refused definition stores nothing";
      EXPECT_EQ(list.ColumnLength(0), 7);
    } else {
      int result = 0;
      EXPECT_EQ(Raised([&] { result = list.DefineColumn(0, CTavUcStr(c.name), c.type, c.length, c.scale); }), 0u);
      EXPECT_EQ(result, 1);
      CTavUcStr name;
      list.ColumnName(0, name);
      // The name is compared with its stored form, since lower-case letters are turned into upper
      // case: a_1 is kept as A_1.
      EXPECT_EQ(Narrow(&name), c.storedName);
      EXPECT_EQ(list.ColumnType(0), c.type);
      EXPECT_EQ(list.ColumnLength(0), c.storedLength);
      EXPECT_EQ(list.ColumnScale(0), c.storedScale);
    }
  }
}

TEST_F(FoxLayoutTest, DefineColumnIndexOutsideCountIsInternalError) {
  CTavFoxColumnList list;
  list.SetColumnCount(2, nullptr);
  // With two columns the valid indexes are 0 and 1, so 2 is the first one past the end.
  ExpectRefusal([&] { list.DefineColumn(2, CTavUcStr("A"), kTavFoxColChar, 1, 0); }, "Internal error");
  ExpectRefusal([&] { list.DefineColumn(-1, CTavUcStr("A"), kTavFoxColChar, 1, 0); }, "Internal error");
  // The index is checked first, even before a bad name.
  ExpectRefusal([&] { list.DefineColumn(5, CTavUcStr("_"), kTavFoxColChar, 1, 0); }, "Internal error");
}

TEST_F(FoxLayoutTest, NameLengthCountsOnlyWhatTheSetCanRepresent) {
  // "ascii" has no e-acute: a name of that letter alone measures 0 bytes.
  CTavFoxColumnList list;
  list.SetColumnCount(1, TavAsciiCharSet());
  // The name has two characters but measures no bytes, so it gets the same refusal as an empty
  // name.
  ExpectRefusal([&] { list.DefineColumn(0, CTavUcStr(u"\u00e9\u00e9"), kTavFoxColChar, 1, 0); },
                "Illegal length of column name");
}

TEST_F(FoxLayoutTest, LetterTheSetCannotRepresentIsAnIllegalCharacter) {
  // Only "AB" is measured (2 bytes), but the name could not be written into
  // a header in "ascii": refused rather than stored.
  CTavFoxColumnList list;
  list.SetColumnCount(1, TavAsciiCharSet());
  // The whole name has 13 characters, more than the limit of 10, yet the refusal is about the
  // character and not the length. The escape takes exactly four digits, so the C after it is a
  // letter of the name.
  ExpectRefusal([&] { list.DefineColumn(0, CTavUcStr(u"AB\u00e9CDEFGHIJKL"), kTavFoxColChar, 1, 0); },
                "Illegal character in column name");
}

TEST_F(FoxLayoutTest, RefusalsComeWithDriverConditionCF000) {
  CTavFoxColumnList list;
  list.SetColumnCount(1, nullptr);
  mArea.Clear();
  // The length 300 only serves to provoke a refusal. The raised code and the code of the recorded
  // condition must be the same.
  EXPECT_EQ(Raised([&] { list.DefineColumn(0, CTavUcStr("A"), kTavFoxColChar, 300, 0); }), 0xCF00u);
  ASSERT_EQ(mArea.Count(), 1);
  EXPECT_EQ(mArea.Code(0), 0xCF00u);
  EXPECT_STREQ(mArea.SqlState(0), "CF000");
}

TEST_F(FoxLayoutTest, MessageFileTextsReplaceTheBuiltInOnes) {
  ASSERT_EQ(TavOpenDriverMsgFile(kTavFoxMsgFileName), 1);
  CTavFoxColumnList list;
  ExpectRefusal([&] { list.SetColumnCount(500, nullptr); }, "Illegal number of columns");
  // The open message file is not part of the fixture, so it is closed again here. SetUp also
  // closes it, which covers a test that ends early.
  TavCloseDriverMsgFile();
}

TEST_F(FoxLayoutTest, OffsetsFollowTheDeletionByteWithoutGaps) {
  CTavFoxColumnList list;
  list.SetColumnCount(3, nullptr);
  // Definitions may come in any order of indexes.
  list.DefineColumn(2, CTavUcStr("ADDED"), kTavFoxColDate, 0, 0);
  list.DefineColumn(0, CTavUcStr("NAME"), kTavFoxColChar, 10, 0);
  list.DefineColumn(1, CTavUcStr("PRICE"), kTavFoxColNumeric, 5, 2);
  EXPECT_EQ(list.ComputeLayout(), 1);
  // The first column follows the deletion byte at 1, then 1 + 10 = 11 and 11 + 5 = 16. The date
  // takes 8 bytes although 0 was given, so the record ends at 24.
  EXPECT_EQ(list.ColumnOffset(0), 1);
  EXPECT_EQ(list.ColumnOffset(1), 11);
  EXPECT_EQ(list.ColumnOffset(2), 16);
  EXPECT_EQ(list.RecordLength(), 24);
  EXPECT_EQ(list.HasMemo(), 0);
}

TEST_F(FoxLayoutTest, MemoAndGeneralColumnsSetTheMemoFlag) {
  for (int32_t type : {kTavFoxColMemo, kTavFoxColGeneral}) {
    CTavFoxColumnList list;
    list.SetColumnCount(2, nullptr);
    list.DefineColumn(0, CTavUcStr("A"), kTavFoxColChar, 4, 0);
    list.DefineColumn(1, CTavUcStr("B"), type, 0, 0);
    list.ComputeLayout();
    EXPECT_EQ(list.HasMemo(), 1) << type;
    // One deletion byte, 4 bytes for A and the fixed 10 bytes for B make 15, whichever of the two
    // types B has.
    EXPECT_EQ(list.RecordLength(), 15);
    // Starting over clears the flag and the record length.
    list.SetColumnCount(1, nullptr);
    EXPECT_EQ(list.HasMemo(), 0);
    EXPECT_EQ(list.RecordLength(), 0);
  }
}

// Columns whose lengths add up to `total` (C(254) pieces and a remainder).
void FillLengths(CTavFoxColumnList& list, int32_t total) {
  std::vector<int32_t> lengths;
  // 254 is the longest character column, so the total is cut into pieces of that size. For 3999
  // this gives 15 columns of 254, together 3810, and a last one of 189. A total of 0 gives no
  // columns.
  for (int32_t left = total; left > 0; left -= 254) lengths.push_back(left > 254 ? 254 : left);
  list.SetColumnCount(static_cast<int32_t>(lengths.size()), nullptr);
  for (size_t i = 0; i < lengths.size(); ++i) {
    std::string name = "F" + std::to_string(i);
    list.DefineColumn(static_cast<int32_t>(i), CTavUcStr(name.c_str()), kTavFoxColChar, lengths[i], 0);
  }
}

// The totals leave out the deletion byte: 3999 gives a record of exactly 4000, and 4000 gives
// 4001.
TEST_F(FoxLayoutTest, RecordLength4000IsAcceptedAnd4001Refused) {
  CTavFoxColumnList list;
  FillLengths(list, 3999);
  EXPECT_EQ(Raised([&] { list.ComputeLayout(); }), 0u);
  EXPECT_EQ(list.RecordLength(), 4000);

  CTavFoxColumnList longer;
  FillLengths(longer, 4000);
  ExpectRefusal([&] { longer.ComputeLayout(); }, "Record length can not be more 4000 bytes");
  EXPECT_EQ(longer.RecordLength(), 0) << "the refused layout keeps the record length";
  // Column 0 is 254 bytes long and starts at 1, so column 1 starts at 255. After a refusal the
  // offsets are therefore set while the record length is still 0.
  EXPECT_EQ(longer.ColumnOffset(1), 255) << "offsets are written before the check";
}

TEST_F(FoxLayoutTest, RefusedLayoutStillSetsTheMemoFlag) {
  CTavFoxColumnList list;
  FillLengths(list, 4300);  // column 0 becomes 10 bytes below: 4057 in all
  // Replaces a column of 254 bytes with one of 10, so the total falls by 244 to 4056 and the
  // deletion byte makes 4057. That is still over the limit, which the test needs.
  list.DefineColumn(0, CTavUcStr("G"), kTavFoxColGeneral, 0, 0);
  ExpectRefusal([&] { list.ComputeLayout(); }, "Record length can not be more 4000 bytes");
  EXPECT_EQ(list.HasMemo(), 1) << "the memo flag is set before the check";
}

// Columns 1 and 2 end up with the same stored name, as DefineColumn does not refuse duplicates.
// The lower index is found, whatever the case of the name asked for.
TEST_F(FoxLayoutTest, FindColumnIgnoresCaseAndTakesTheFirstMatch) {
  CTavFoxColumnList list;
  list.SetColumnCount(3, nullptr);
  list.DefineColumn(0, CTavUcStr("PARTNO"), kTavFoxColChar, 8, 0);
  list.DefineColumn(1, CTavUcStr("name"), kTavFoxColChar, 20, 0);
  list.DefineColumn(2, CTavUcStr("Name"), kTavFoxColChar, 20, 0);
  EXPECT_EQ(list.FindColumn(CTavUcStr("name")), 1);
  EXPECT_EQ(list.FindColumn(CTavUcStr("NaMe")), 1);
  EXPECT_EQ(list.FindColumn(CTavUcStr("partno")), 0);
  // A name that is not found raises an error instead of answering a special index, so callers
  // cannot test for a missing column by the return value.
  ExpectRefusal([&] { list.FindColumn(CTavUcStr("PRICE")); }, "Column does not exist");
  ExpectRefusal([&] { list.FindColumn(CTavUcStr("")); }, "Column does not exist");
}

TEST_F(FoxLayoutTest, ListsReleaseTheirMemory) {
  // The count is taken before the inner block and compared after it, so both lists must have been
  // destroyed by then. The second SetColumnCount also checks that the first ten columns are
  // released, and 1000 numbers fill several blocks.
  const int32_t before = TavLiveObjects();
  {
    CTavFoxColumnList list;
    list.SetColumnCount(10, nullptr);
    list.SetColumnCount(20, nullptr);
    CTavFoxRecNoList numbers;
    for (uint32_t i = 0; i < 1000; ++i) numbers.AddRecordNumber(i);
  }
  EXPECT_EQ(TavLiveObjects(), before);
}

// --- Record-number list ---------------------------------------------------------

std::vector<uint32_t> ReadAll(CTavFoxRecNoList& list) {
  std::vector<uint32_t> out;
  // kTavFoxNoRecNo marks the end, so a list holding that value would seem to stop there. The
  // reading position is left at the end, which later checks rely on.
  for (uint32_t n = list.FirstRecordNumber(); n != kTavFoxNoRecNo; n = list.NextRecordNumber()) {
    out.push_back(n);
    if (out.size() > 100000) break;  // a list that never ends fails below
  }
  return out;
}

TEST(FoxRecNoListTest, EmptyListAnswersNoNumberAtOnce) {
  CTavFoxRecNoList list;
  EXPECT_EQ(list.FirstRecordNumber(), kTavFoxNoRecNo);
  EXPECT_EQ(list.NextRecordNumber(), kTavFoxNoRecNo);
}

TEST(FoxRecNoListTest, NumbersComeBackInInsertionOrderAcrossBlocks) {
  struct Case {
    const char* label;
    uint32_t count;
  };
  // The counts lie around the block size of 128. The full blocks matter most: after 128 or 256
  // numbers the end must be found although the last block has no free place.
  const Case cases[] = {{"One", 1}, {"ExactlyOneBlock", 128}, {"OneMoreThanABlock", 129},
                        {"ThreeBlocks300", 300}, {"TwoFullBlocks", 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CTavFoxRecNoList list;
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < c.count; ++i) {
      // Gives scattered numbers from 1 to 100003 that also fall, so a sorted list would not pass:
      // 1 for i = 0, 7920 for i = 1, 95029 for i = 12 and 2945 for i = 13.
      uint32_t number = (i * 7919u) % 100003u + 1;
      expected.push_back(number);
      EXPECT_EQ(list.AddRecordNumber(number), 1);
    }
    EXPECT_EQ(ReadAll(list), expected);
    EXPECT_EQ(list.NextRecordNumber(), kTavFoxNoRecNo) << "stays at the end";
    EXPECT_EQ(ReadAll(list), expected) << "reading again starts over";
  }
}

TEST(FoxRecNoListTest, ClearedListIsEmptyAndReusable) {
  CTavFoxRecNoList list;
  for (uint32_t i = 1; i <= 300; ++i) list.AddRecordNumber(i);
  // Puts the reading position inside the first block, so that the check after the clearing shows
  // that the position was dropped too.
  ASSERT_EQ(list.FirstRecordNumber(), 1u);
  EXPECT_EQ(list.ClearRecordNumbers(), 1);
  EXPECT_EQ(list.NextRecordNumber(), kTavFoxNoRecNo) << "the reading position went with the blocks";
  EXPECT_EQ(list.FirstRecordNumber(), kTavFoxNoRecNo);
  list.AddRecordNumber(42);
  list.AddRecordNumber(7);
  // 42 stays before 7, because the list keeps the order of insertion and does not sort.
  EXPECT_EQ(ReadAll(list), (std::vector<uint32_t>{42, 7}));
}

// Reading has to begin with FirstRecordNumber. Without it Next answers the end mark even though
// the list holds a number, and this does not disturb a later First.
TEST(FoxRecNoListTest, NextBeforeFirstAnswersNoNumber) {
  CTavFoxRecNoList list;
  list.AddRecordNumber(5);
  EXPECT_EQ(list.NextRecordNumber(), kTavFoxNoRecNo);
  EXPECT_EQ(list.FirstRecordNumber(), 5u);
}

TEST(FoxRecNoListTest, NumbersAddedAfterTheLastReadAreFound) {
  CTavFoxRecNoList list;
  // 128 numbers fill the first block exactly, so the number added later starts a new block. The
  // reader already stood at the end of the old one and must still move on to it without starting
  // over.
  for (uint32_t i = 1; i <= 128; ++i) list.AddRecordNumber(i);
  std::vector<uint32_t> all = ReadAll(list);
  ASSERT_EQ(all.size(), 128u);
  list.AddRecordNumber(129);
  EXPECT_EQ(list.NextRecordNumber(), 129u);
  EXPECT_EQ(list.NextRecordNumber(), kTavFoxNoRecNo);
}

}  // namespace
