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
#include "tests/support/fixture.h"

namespace {

int32_t ColumnType(char fieldType) {
  switch (fieldType) {
    case 'C':
      return kTavFoxColChar;
    case 'N':
    case 'F':
      return kTavFoxColNumeric;
    case 'L':
      return kTavFoxColLogical;
    case 'D':
      return kTavFoxColDate;
    case 'M':
      return kTavFoxColMemo;
    default:
      return kTavFoxColGeneral;
  }
}

bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The 8-byte sortable form of a numeric key, most significant byte first:
// a negative value's bits complemented, a positive value's sign bit set.
std::string SortableNumber(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits = (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[size_t(i)] = static_cast<char>(bits >> (56 - 8 * i));
  return out;
}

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
    const int32_t count = static_cast<int32_t>(mTable.fields.size());
    ASSERT_EQ(mColumns.SetColumnCount(count, mCharSet), 1);
    for (int32_t i = 0; i < count; ++i) {
      const dbfread::Field& f = mTable.fields[size_t(i)];
      ASSERT_EQ(mColumns.DefineColumn(i, CTavUcStr(f.name.c_str()), ColumnType(f.type), int32_t(f.length),
                                      int32_t(f.decimals)),
                1)
          << f.name;
    }
    ASSERT_EQ(mColumns.ComputeLayout(), 1);
    ASSERT_EQ(mColumns.RecordLength(), int32_t(mTable.recordLength));
  }
  void TearDown() override { TavSetThreadSlot(1, mPrevious); }

  // The column values of record r, as the table layer will hand them over.
  std::vector<std::unique_ptr<CTavValue>> Values(size_t r) {
    std::vector<std::unique_ptr<CTavValue>> values;
    for (size_t f = 0; f < mTable.fields.size(); ++f) {
      const dbfread::Field& field = mTable.fields[f];
      const std::string raw = mTable.Raw(r, f);
      switch (ColumnType(field.type)) {
        case kTavFoxColChar: {
          auto* v = new CTavChar(field.length);
          v->SetBytes(raw.data(), int32_t(raw.size()), mCharSet);
          values.emplace_back(v);
          break;
        }
        case kTavFoxColNumeric: {
          auto* v = new CTavDouble();
          if (!Blank(raw)) v->SetDouble(TavParseDouble(raw.data(), int32_t(raw.size()), nullptr));
          values.emplace_back(v);
          break;
        }
        case kTavFoxColDate: {
          auto* v = new CTavDate();
          if (!Blank(raw)) {
            int32_t y = TavParseInt32(raw.data(), 4, 10, nullptr);
            int32_t m = TavParseInt32(raw.data() + 4, 2, 10, nullptr);
            int32_t d = TavParseInt32(raw.data() + 6, 2, 10, nullptr);
            v->SetDate(uint16_t(y), uint16_t(m), uint16_t(d));
          }
          values.emplace_back(v);
          break;
        }
        case kTavFoxColLogical: {
          auto* v = new CTavChar(1);
          if (!Blank(raw)) v->SetBytes(raw.data(), 1, mCharSet);
          values.emplace_back(v);
          break;
        }
        default:
          values.emplace_back(new CTavChar(10));  // memo: not read here
      }
    }
    return values;
  }

  std::vector<uint32_t> Order(const std::string& tag) {
    std::ifstream in(std::string(TAV_FOX_FIXTURES) + "/parts." + tag + ".order");
    std::vector<uint32_t> order;
    uint32_t n;
    while (in >> n) order.push_back(n);
    return order;
  }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  dbfread::Table mTable;
  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
};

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
      auto values = Values(r);
      std::vector<CTavValue*> row;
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
        bytes = SortableNumber(key.mNumber);
      } else {
        // Stored keys are padded to the key size with the pad byte.
        bytes.assign(reinterpret_cast<const char*>(key.mBytes), size_t(key.mByteCount));
        ASSERT_LE(key.mByteCount, expr.KeyByteSize());
        bytes.append(size_t(expr.KeyByteSize() - key.mByteCount), static_cast<char>(expr.KeyPadByte()));
      }
      entries.push_back({bytes, uint32_t(r + 1)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      int c = std::memcmp(a.key.data(), b.key.data(), std::min(a.key.size(), b.key.size()));
      if (c != 0) return c < 0;
      if (a.key.size() != b.key.size()) return a.key.size() < b.key.size();
      return a.recno < b.recno;
    });
    std::vector<uint32_t> ours;
    for (const Entry& e : entries) ours.push_back(e.recno);
    std::vector<uint32_t> theirs = Order(t.tag);
    ASSERT_EQ(theirs.size(), 300u);
    EXPECT_EQ(ours, theirs);
  }
}

TEST_F(FixtureKeysTest, KeysOfAKnownRecordMatchTheFieldBytes) {
  // Record 1: PARTNO P0000001, NAME pump 210, QTY 776 (see the raw record).
  auto values = Values(0);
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
