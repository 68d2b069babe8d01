// Tests of key plans: (key, record number) rows sorted for the bulk build,
// record numbers stored 1-based, equal keys in record order, and tags built
// from the plan over the parts fixture walking as the outside writer's tags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fox/cdx.h"
#include "drivers/fox/cdxset.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/keyplan.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/codes.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tests/fox/cdxcheck.h"
#include "tests/fox/dbfread.h"
#include "tests/fox/fixturevalues.h"
#include "tests/fox/foxtest.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using foxtest::Raised;



// Gives each test its own diagnostics area, character set, column list and temporary directory. A
// test defines the columns, compiles an expression over them and takes a plan through Prepare, Add
// and Finish before it reads the rows.
class KeyPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(20);
    // Slot 1 will point at a member of this fixture, so the former value is kept and put back in
    // TearDown. Otherwise the slot would point into a destroyed object after the test.
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    mCharSet = TavFindCharSet("cp1252");
    ASSERT_NE(mCharSet, nullptr);
    // mkdtemp writes the final name over the X characters, so the template must be a writable
    // array and not a string literal.
    char dir[] = "/tmp/tavkeyplan-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
  }
  void TearDown() override {
    TavSetThreadSlot(1, mPrevious);
    // With an error code, remove_all reports a failed removal there instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }

  // NAME C(10), QTY N(6,0): the small table of the unit tests.
  void SmallColumns() {
    // The count comes first because it sets the valid column indexes, and the layout last because
    // it works from the finished definitions. A failing ASSERT leaves only this helper, not the
    // calling test.
    ASSERT_EQ(mColumns.SetColumnCount(2, mCharSet), 1);
    ASSERT_EQ(mColumns.DefineColumn(0, CTavUcStr("NAME"), kTavFoxColChar, 10, 0), 1);
    ASSERT_EQ(mColumns.DefineColumn(1, CTavUcStr("QTY"), kTavFoxColNumeric, 6, 0), 1);
    ASSERT_EQ(mColumns.ComputeLayout(), 1);
  }

  // Raised answers 0 when nothing was raised, so this expects a clean compile. The expression is
  // given a pointer to mColumns, which must therefore be defined before.
  void Compile(CTavFoxIndexExpr& expr, const char* text, const char* collation = "") {
    ASSERT_EQ(Raised([&] { expr.Compile(CTavUcStr(text), &mColumns, 0, mCharSet, CTavUcStr(collation)); }), 0u);
  }

  // The record numbers of the plan's rows in list order, and their keys.
  std::vector<int32_t> RecNos(CTavFoxKeyPlan& plan, std::vector<std::string>* keys = nullptr,
                              std::vector<double>* numbers = nullptr) {
    // Row column 0 is the key and column 1 the record number. Reading moves the list's own
    // position, and the caller picks `keys` or `numbers` to suit the type of the key.
    std::vector<int32_t> out;
    CTavRowList& rows = plan.Rows();
    CTavInteger recno;
    CTavBit bits(2048);
    bits.SetVarying();
    CTavDouble number;
    // The comparison with RowCount ends the loop even if Next went on answering that there is
    // more.
    for (int more = rows.First(); more && int32_t(out.size()) < rows.RowCount(); more = rows.Next()) {
      int32_t r = 0;
      EXPECT_EQ(rows.GetValue(1, &recno), 1);
      recno.GetLong(&r);
      out.push_back(r);
      if (keys) {
        EXPECT_EQ(rows.GetValue(0, &bits), 1);
        // DisplayLength counts bits here, so a key of 10 bytes reports 80 and gives a string of
        // 10.
        std::string key(size_t(bits.DisplayLength() / 8), '\0');
        int32_t got = 0;
        bits.GetBinary(reinterpret_cast<uint8_t*>(key.data()), bits.DisplayLength(), &got);
        keys->push_back(key);
      }
      if (numbers) {
        double d = 0;
        EXPECT_EQ(rows.GetValue(0, &number), 1);
        number.GetDouble(&d);
        numbers->push_back(d);
      }
    }
    return out;
  }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
  std::string mDir;
};

TEST_F(KeyPlanTest, RecordZeroIsStoredAsOne) {
  SmallColumns();
  CTavFoxIndexExpr expr;
  Compile(expr, "NAME");
  CTavFoxKeyPlan plan;
  ASSERT_EQ(plan.Prepare(&expr), 1);
  CTavChar name(10);
  name.SetString(CTavUcStr("B"));
  // The array is indexed by column. The QTY place can stay null because the expression uses NAME
  // alone.
  CTavValue* row[2] = {&name, nullptr};
  ASSERT_EQ(plan.Add(0, row), 1);
  // The same value object serves the second record. The expected keys A and B thus also show that
  // Add takes the key at once instead of keeping the pointer.
  name.SetString(CTavUcStr("A"));
  ASSERT_EQ(plan.Add(6, row), 1);
  ASSERT_EQ(plan.Finish(), 1);
  std::vector<std::string> keys;
  // Record 6 has the smaller key and is stored as 7, so it comes before record 0, stored as 1.
  EXPECT_EQ(RecNos(plan, &keys), (std::vector<int32_t>{7, 1}));
  // Keys are stored padded to the key size with the tag's pad byte.
  EXPECT_EQ(keys, (std::vector<std::string>{"A         ", "B         "}));
}

TEST_F(KeyPlanTest, EqualKeysComeInRecordOrder) {
  SmallColumns();
  CTavFoxIndexExpr expr;
  Compile(expr, "NAME");
  CTavFoxKeyPlan plan;
  ASSERT_EQ(plan.Prepare(&expr), 1);
  CTavChar name(10);
  CTavValue* row[2] = {&name, nullptr};
  // Many equal keys added in falling record order, among other keys.
  for (int32_t r = 299; r >= 0; --r) {
    name.SetString(CTavUcStr(r % 3 == 0 ? "A" : (r % 3 == 1 ? "B" : "C")));
    ASSERT_EQ(plan.Add(uint32_t(r), row), 1);
  }
  ASSERT_EQ(plan.Finish(), 1);
  std::vector<int32_t> expected;
  // Builds three runs of 100 numbers: 1, 4 up to 298 for A, then 2, 5 up to 299 for B, then 3, 6
  // up to 300 for C.
  for (int k = 0; k < 3; ++k)
    for (int32_t r = 0; r < 300; ++r)
      if (r % 3 == k) expected.push_back(r + 1);
  EXPECT_EQ(RecNos(plan), expected);
  EXPECT_EQ(plan.RowCount(), 300);
}

TEST_F(KeyPlanTest, CollationKeysSortByWeightAndPadWithZero) {
  SmallColumns();
  CTavFoxIndexExpr expr;
  Compile(expr, "NAME", "NOCASE");
  CTavFoxKeyPlan plan;
  ASSERT_EQ(plan.Prepare(&expr), 1);
  CTavChar name(10);
  CTavValue* row[2] = {&name, nullptr};
  const char* names[] = {"abd", "ABC", "b", "Abc", "abc"};
  for (uint32_t r = 0; r < 5; ++r) {
    name.SetString(CTavUcStr(names[r]));
    ASSERT_EQ(plan.Add(r, row), 1);
  }
  ASSERT_EQ(plan.Finish(), 1);
  std::vector<std::string> keys;
  // ABC, Abc and abc are records 1, 3 and 4 and share one key, so they come first as 2, 4, 5. Then
  // follow abd as 1 and b as 3.
  EXPECT_EQ(RecNos(plan, &keys), (std::vector<int32_t>{2, 4, 5, 1, 3}));
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(int32_t(keys[0].size()), expr.KeyByteSize());
  EXPECT_EQ(keys[0], keys[2]) << "case does not tell the keys apart";
  // The last key belongs to "b", the shortest name, so its final byte is padding: zero under the
  // collation, where the plain NAME key has a blank.
  EXPECT_EQ(keys[4].back(), '\0');
}

TEST_F(KeyPlanTest, NumericKeysSortByValue) {
  SmallColumns();
  CTavFoxIndexExpr expr;
  Compile(expr, "QTY");
  ASSERT_EQ(expr.IsNumericKey(), 1);
  CTavFoxKeyPlan plan;
  ASSERT_EQ(plan.Prepare(&expr), 1);
  CTavDouble qty;
  CTavValue* row[2] = {nullptr, &qty};
  const double values[] = {5, -2.5, 0, -0.0, 100, -300, 0};
  for (uint32_t r = 0; r < 7; ++r) {
    qty.SetDouble(values[r]);
    ASSERT_EQ(plan.Add(r, row), 1);
  }
  ASSERT_EQ(plan.Finish(), 1);
  // Sorted by value, -300 is record 5 and comes first as 6, then -2.5 as 2. The three zeros follow
  // as 3, 4, 7, and 5 and 100 end the list as 1 and 5.
  std::vector<double> numbers;
  // -0 and +0 are one key: record order decides among them.
  EXPECT_EQ(RecNos(plan, nullptr, &numbers), (std::vector<int32_t>{6, 2, 3, 4, 7, 1, 5}));
  EXPECT_EQ(numbers, (std::vector<double>{-300, -2.5, 0, 0, 0, 5, 100}));
  // Entry 3 comes from the record added as -0.0. The comparison above cannot see the sign, since
  // -0.0 equals 0, so the sign bit is tested by itself.
  EXPECT_FALSE(std::signbit(numbers[3]));
}

TEST_F(KeyPlanTest, EmptyPlanBuildsAnEmptyTag) {
  SmallColumns();
  CTavFoxIndexExpr expr;
  Compile(expr, "NAME");
  CTavFoxKeyPlan plan;
  ASSERT_EQ(plan.Prepare(&expr), 1);
  ASSERT_EQ(plan.Finish(), 1);
  EXPECT_EQ(plan.RowCount(), 0);
  EXPECT_EQ(plan.Rows().First(), 0);
  const std::string path = mDir + "/small.cdx";
  CTavCdxIndexSet set;
  CTavUcStr cdx(path.c_str());
  // The list of paths is ended by a null pointer. The directory is new, so no small.cdx exists yet
  // when the set is opened.
  const CTavUcStr* paths[] = {&cdx, nullptr};
  ASSERT_EQ(Raised([&] { set.OpenAll(paths, &mColumns, 0, mCharSet, CTavUcStr("")); }), 0u);
  // Raised returns the error code, so the result of CreateTag is carried out through the capture.
  // Starting at -1 keeps an untouched variable from passing as 1.
  int answer = -1;
  ASSERT_EQ(Raised([&] {
              answer = set.CreateTag(CTavUcStr("NAME"), &mColumns, CTavUcStr("NAME"), 0, 0, 0, plan.Rows());
            }),
            0u);
  EXPECT_EQ(answer, 1);
  CTavCdxTag* tag = set.GetTag(0);
  ASSERT_NE(tag, nullptr);
  // The checks below read the bytes of the file, so the tag must be written out first.
  ASSERT_EQ(Raised([&] { tag->Flush(); }), 0u);
  const std::string file = cdxcheck::ReadFile(path);
  const uint32_t header = cdxcheck::FindTag(file, "NAME");
  ASSERT_NE(header, cdxcheck::kNone);
  std::vector<cdxcheck::Entry> entries;
  std::string why;
  ASSERT_TRUE(cdxcheck::CheckTag(file, header, ' ', &entries, nullptr, &why)) << why;
  EXPECT_TRUE(entries.empty());
}

// Walks through the states of a plan: Add before Prepare, Prepare without a usable expression, and
// Add after Finish are all refused. The refused calls do not keep the plan from being prepared
// later.
TEST_F(KeyPlanTest, MisuseRaisesBadArguments) {
  SmallColumns();
  CTavFoxKeyPlan plan;
  CTavValue* row[2] = {nullptr, nullptr};
  EXPECT_EQ(Raised([&] { plan.Add(0, row); }), kTavErrBadArguments);
  EXPECT_EQ(Raised([&] { plan.Prepare(nullptr); }), kTavErrBadArguments);
  CTavFoxIndexExpr uncompiled;
  EXPECT_EQ(Raised([&] { plan.Prepare(&uncompiled); }), kTavErrBadArguments);
  CTavFoxIndexExpr expr;
  Compile(expr, "NAME");
  ASSERT_EQ(plan.Prepare(&expr), 1);
  ASSERT_EQ(plan.Finish(), 1);
  EXPECT_EQ(Raised([&] { plan.Add(0, row); }), kTavErrBadArguments);
  // A second Prepare starts over.
  ASSERT_EQ(plan.Prepare(&expr), 1);
  CTavChar name(10);
  name.SetString(CTavUcStr("Z"));
  row[0] = &name;
  ASSERT_EQ(plan.Add(4, row), 1);
  ASSERT_EQ(plan.Finish(), 1);
  // Only record 4, stored as 5, is present.
  EXPECT_EQ(RecNos(plan), (std::vector<int32_t>{5}));
}

// --- The parts fixture, written by another program. --------------------------------------

class KeyPlanFixtureTest : public KeyPlanTest {
 protected:
  // The base SetUp must run first, because DefineColumns needs mCharSet. The columns come from the
  // fixture table here, so SmallColumns is not called.
  void SetUp() override {
    KeyPlanTest::SetUp();
    std::string error;
    ASSERT_TRUE(dbfread::Read(std::string(TAV_FOX_FIXTURES) + "/parts.dbf", &mTable, &error)) << error;
    std::string refused;
    ASSERT_TRUE(foxfixture::DefineColumns(mTable, mCharSet, &mColumns, &refused)) << refused;
  }

  dbfread::Table mTable;
};

// Each order is checked twice against the fixture's own tag: first as the plan lists it, then as
// the finished tag is walked in the file.
TEST_F(KeyPlanFixtureTest, TagsBuiltFromPlansWalkAsTheWritersTags) {
  // `name` is the tag created and looked up in the file, `order` selects the fixture's record
  // order to compare with, and `expression` is the key text.
  struct TagCase {
    const char* name;
    const char* order;
    const char* expression;
  } tags[] = {
      {"PARTNO", "partno", "PARTNO"},      {"UNAME", "uname", "UPPER(NAME)"},
      {"PRICE", "price", "PRICE"},         {"ADDED", "added", "DTOS(ADDED)"},
      {"NAMEQTY", "nameqty", "NAME+STR(QTY,6)"},
  };
  ASSERT_EQ(mTable.records.size(), 300u);
  const std::string path = mDir + "/parts.cdx";
  CTavCdxIndexSet set;
  CTavUcStr cdx(path.c_str());
  const CTavUcStr* paths[] = {&cdx, nullptr};
  ASSERT_EQ(Raised([&] { set.OpenAll(paths, &mColumns, 0, mCharSet, CTavUcStr("")); }), 0u);
  for (const TagCase& t : tags) {
    SCOPED_TRACE(t.name);
    CTavFoxIndexExpr expr;
    Compile(expr, t.expression);
    CTavFoxKeyPlan plan;
    ASSERT_EQ(plan.Prepare(&expr), 1);
    for (size_t r = 0; r < mTable.records.size(); ++r) {
      // `values` owns the objects and `row` only points at them, so both are built anew per record
      // and must live until Add returns.
      auto values = foxfixture::RecordValues(mTable, r, mCharSet);
      std::vector<CTavValue*> row;
      for (auto& v : values) row.push_back(v.get());
      ASSERT_EQ(Raised([&] { plan.Add(uint32_t(r), row.data()); }), 0u) << "record " << r;
    }
    ASSERT_EQ(plan.Finish(), 1);
    const std::vector<uint32_t> theirs = foxfixture::TagOrder(TAV_FOX_FIXTURES, t.order);
    ASSERT_EQ(theirs.size(), 300u);
    std::vector<int32_t> planned = RecNos(plan);
    EXPECT_EQ(std::vector<uint32_t>(planned.begin(), planned.end()), theirs);

    int answer = -1;
    mArea.Clear();
    ASSERT_EQ(Raised([&] {
                // The plan and the tag get the same expression text. Rows sorted under another
                // expression would not be in the order of the tag's keys.
                answer = set.CreateTag(CTavUcStr(t.name), &mColumns, CTavUcStr(t.expression), 0, 0, 0,
                                       plan.Rows());
              }),
              0u);
    ASSERT_EQ(answer, 1);
  }
  // All five tags share one file, so all are flushed before it is read once for the checks.
  for (int32_t i = 0; i < set.GetTagCount(); ++i) ASSERT_EQ(Raised([&] { set.GetTag(i)->Flush(); }), 0u);
  const std::string file = cdxcheck::ReadFile(path);
  for (const TagCase& t : tags) {
    SCOPED_TRACE(t.name);
    const uint32_t header = cdxcheck::FindTag(file, t.name);
    ASSERT_NE(header, cdxcheck::kNone);
    std::vector<cdxcheck::Entry> entries;
    std::string why;
    // The tags have different kinds of key expressions, so this check is not given one fixed pad
    // byte as the small table's test does.
    ASSERT_TRUE(cdxcheck::CheckTagAnyPad(file, header, &entries, nullptr, &why)) << why;
    std::vector<uint32_t> walked;
    for (const cdxcheck::Entry& e : entries) walked.push_back(e.recno);
    EXPECT_EQ(walked, foxfixture::TagOrder(TAV_FOX_FIXTURES, t.order));
  }
  std::string why;
  EXPECT_TRUE(cdxcheck::CheckFile(path, &why)) << why;
}

}  // namespace
