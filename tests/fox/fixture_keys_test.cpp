// Tests of index keys against a table written by another xBase program: the
// keys that the tag expressions of parts.cdx compute for the records of
// parts.dbf, sorted on (key, record number), give the writer's own order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fox/indexexpr.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tests/fox/dbfread.h"
#include "tests/fox/fixturevalues.h"
#include "tests/support/fixture.h"

namespace {




// Checks the index-expression engine against files written by another program. One test compiles
// each tag expression, computes a key for every record, sorts the keys and compares the record
// numbers with the writer's order; the other compares single keys with raw field bytes. SetUp
// installs a diagnostics area in thread slot 1, reads the table, finds the character set and then
// lays out the columns, which needs both. The engine's record length must equal the file's.
// TearDown puts the previous slot value back while mArea still exists.
class FixtureKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(20);
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    std::string error;
    ASSERT_TRUE(dbfread::Read(std::string(TAV_FOX_FIXTURES) + "/parts.dbf", &mTable, &error)) << error;
    ASSERT_EQ(mTable.codePage, 0) << "the set comes from NAMES=cp1252, not from the header";
    mCharSet = TavFindCharSet("cp1252");
    ASSERT_NE(mCharSet, nullptr);
    std::string refused;
    ASSERT_TRUE(foxfixture::DefineColumns(mTable, mCharSet, &mColumns, &refused)) << refused;
    ASSERT_EQ(mColumns.RecordLength(), int32_t(mTable.recordLength));
  }
  void TearDown() override { TavSetThreadSlot(1, mPrevious); }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  dbfread::Table mTable;
  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
};

// The tag also names the order file read for comparison, and numeric selects how a key becomes
// sortable bytes.
struct TagCase {
  const char* tag;
  const char* expression;
  bool numeric;
};

TEST_F(FixtureKeysTest, SortedTagKeysGiveTheWritersOrder) {
  const TagCase tags[] = {
      {"partno", "PARTNO", false},
      {"uname", "UPPER(NAME)", false},
      {"price", "PRICE", true},
      {"added", "DTOS(ADDED)", false},
      {"nameqty", "NAME+STR(QTY,6)", false},
  };
  ASSERT_EQ(mTable.records.size(), 300u);
  for (const TagCase& t : tags) {
    SCOPED_TRACE(t.tag);
    CTavFoxIndexExpr expr;
    mArea.Clear();
    TavConditionCode code = TavTry(
        [&] {
          expr.Compile(CTavUcStr(t.expression), &mColumns, 0, mCharSet, CTavUcStr(""));
          return TavConditionCode(0);
        },
        [](TavConditionCode c) { return c; });
    ASSERT_EQ(code, 0u);
    ASSERT_EQ(expr.IsNumericKey(), t.numeric ? 1 : 0);
    struct Entry {
      std::string key;
      uint32_t recno;
    };
    std::vector<Entry> entries;
    for (size_t r = 0; r < mTable.records.size(); ++r) {
      auto values = foxfixture::RecordValues(mTable, r, mCharSet);
      std::vector<CTavValue*> row;
      // The row only borrows these pointers, so values has to stay alive until ComputeKey has
      // returned.
      for (auto& v : values) row.push_back(v.get());
      CTavFoxKeyValue key;
      code = TavTry(
          [&] {
            expr.ComputeKey(row.data(), 0, kTavFoxKeyOfValues, &key);
            return TavConditionCode(0);
          },
          [](TavConditionCode c) { return c; });
      ASSERT_EQ(code, 0u) << "record " << r + 1;
      std::string bytes;
      if (t.numeric) {
        // memcmp orders these bytes as the numbers themselves: 1.0 starts with BF F0 and -1.0 with
        // 40 0F, so the negative value comes first.
        bytes = foxfixture::SortableNumber(key.mNumber);
      } else {
        // Stored keys are padded to the key size with the pad byte.
        bytes.assign(reinterpret_cast<const char*>(key.mBytes), size_t(key.mByteCount));
        // This has to hold before the subtraction below, where a negative difference cast to
        // size_t would ask for an enormous padding.
        ASSERT_LE(key.mByteCount, expr.KeyByteSize());
        bytes.append(size_t(expr.KeyByteSize() - key.mByteCount), static_cast<char>(expr.KeyPadByte()));
      }
      entries.push_back({bytes, uint32_t(r + 1)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      int c = std::memcmp(a.key.data(), b.key.data(), std::min(a.key.size(), b.key.size()));
      if (c != 0) return c < 0;
      if (a.key.size() != b.key.size()) return a.key.size() < b.key.size();
      // Equal keys fall back to the record number. std::sort is not stable, so without this the
      // order of duplicates would be arbitrary.
      return a.recno < b.recno;
    });
    std::vector<uint32_t> ours;
    for (const Entry& e : entries) ours.push_back(e.recno);
    std::vector<uint32_t> theirs = foxfixture::TagOrder(TAV_FOX_FIXTURES, t.tag);
    // TagOrder returns an empty list when its file cannot be opened, and this count turns that
    // into a clear failure.
    ASSERT_EQ(theirs.size(), 300u);
    EXPECT_EQ(ours, theirs);
  }
}

TEST_F(FixtureKeysTest, KeysOfAKnownRecordMatchTheFieldBytes) {
  // Record 1: PARTNO P0000001, NAME pump 210, QTY 776 (see the raw record).
  auto values = foxfixture::RecordValues(mTable, 0, mCharSet);
  std::vector<CTavValue*> row;
  for (auto& v : values) row.push_back(v.get());
  const std::string partno = mTable.Raw(0, size_t(mTable.Find("PARTNO")));
  const std::string name = mTable.Raw(0, size_t(mTable.Find("NAME")));
  const std::string qty = mTable.Raw(0, size_t(mTable.Find("QTY")));
  struct {
    const char* expression;
    std::string expected;
  } cases[] = {
      {"PARTNO", partno},
      {"NAME+STR(QTY,6)", name + qty},
      {"NAME+PARTNO", name + partno},
  };
  for (const auto& c : cases) {
    CTavFoxIndexExpr expr;
    ASSERT_EQ(TavTry([&] { return expr.Compile(CTavUcStr(c.expression), &mColumns, 0, mCharSet, CTavUcStr("")); },
                     [](TavConditionCode) { return 0; }),
              1);
    CTavFoxKeyValue key;
    // The successor key keeps the full width and raises the last byte by one, so raw field bytes
    // can be compared untrimmed: a QTY of 776 gives a key ending in 777.
    ASSERT_EQ(TavTry([&] { return expr.ComputeKey(row.data(), 0, kTavFoxSuccessorKey, &key); },
                     [](TavConditionCode) { return 0; }),
              1);
    std::string expected = c.expected;
    expected.back() = static_cast<char>(expected.back() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.mBytes), size_t(key.mByteCount)), expected)
        << c.expression;
  }
}

}  // namespace
