// Tests of the .dbf table: opening and its refusals, the field mapping,
// inserts (order of record, count and tags; the end mark; truncation),
// memo blocks, record locks while LOCK is OFF, and the parts fixture read
// against a test-side decode of its raw bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fox/connection.h"
#include "drivers/fox/diag.h"
#include "drivers/fox/layout.h"
#include "drivers/fox/table.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/file.h"
#include "tav/foundation/thread_block.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tests/fox/dbfread.h"
#include "tests/fox/foxtest.h"
#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;
using foxtest::Raised;
using foxtest::ReadAll;

struct FieldSpec {
  const char* name;
  char type;
  int length;
  int decimals;
};

void Le16(std::string& b, size_t at, uint32_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}
void Le32(std::string& b, size_t at, uint32_t v) {
  Le16(b, at, v & 0xFFFF);
  Le16(b, at + 2, v >> 16);
}
uint32_t Be32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

// A .dbf image of the fields and raw records (each without the deletion
// byte, which is ' ').
std::string MakeDbf(const std::vector<FieldSpec>& fields, const std::vector<std::string>& records,
                    uint8_t version, int recordLengthDelta = 0) {
  uint32_t recordLength = 1;
  for (const auto& f : fields) recordLength += uint32_t(f.length);
  uint32_t headerLength = 32 + 32 * uint32_t(fields.size()) + 1;
  std::string b(headerLength, '\0');
  b[0] = char(version);
  Le32(b, 4, uint32_t(records.size()));
  Le16(b, 8, headerLength);
  Le16(b, 10, recordLength + uint32_t(recordLengthDelta));
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t at = 32 + 32 * i;
    std::memcpy(&b[at], fields[i].name, std::strlen(fields[i].name));
    b[at + 11] = fields[i].type;
    b[at + 16] = char(fields[i].length);
    b[at + 17] = char(fields[i].decimals);
  }
  b[headerLength - 1] = 0x0D;
  for (const auto& r : records) b += " " + r;
  b += '\x1A';
  return b;
}

std::string MakeFpt() {
  std::string b(512, '\0');
  b[3] = 8;      // next free block
  b[7] = 0x40;   // block size 64
  return b;
}

class FoxTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(20);
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    char dir[] = "/tmp/tavfoxtable-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    mSchema.mDirectory = CTavUcStr((mDir + "/").c_str());
    mCharSet = TavFindCharSet("cp1252");
    ASSERT_NE(mCharSet, nullptr);
  }
  void TearDown() override {
    TavSetThreadSlot(1, mPrevious);
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(mDir + "/" + name, std::ios::binary) << bytes;
  }
  // A table object named `name`, NAMES cp1252, LOCK as given; the code its
  // open raised.
  TavConditionCode Open(std::unique_ptr<CTavFoxTable>& table, const char* name, bool lock = false) {
    table.reset(new CTavFoxTable);
    table->mOwner = &mSchema;
    table->mName = CTavUcStr(name);
    table->mNamesCharSet = mCharSet;
    table->mCollation = "MACHINE";
    table->mFlags = lock ? kTavFoxLock : 0;
    table->mTimeout = 1;
    return Raised([&] { table->Open(); });
  }
  bool Posted(TavConditionCode code) {
    for (int32_t i = 0; i < mArea.Count(); ++i)
      if (mArea.Code(i) == code) return true;
    return false;
  }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  std::string mDir;
  CTavFoxSchema mSchema;
  CTavCharSet* mCharSet = nullptr;
};

const std::vector<FieldSpec> kMixed = {
    {"NAME", 'C', 10, 0}, {"SMALL", 'N', 5, 2}, {"WIDE", 'F', 8, 3},
    {"FLAG", 'L', 1, 0},  {"WHEN", 'D', 8, 0},  {"TINY", 'N', 1, 0},
};

TEST_F(FoxTableTest, ColumnTypesFollowTypeLetterAndLength) {
  Write("mixed.dbf", MakeDbf(kMixed, {}, 0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MIXED"), 0u);
  CTavColDscList* raw = nullptr;
  ASSERT_EQ(table->GetColumns(&raw), 1);
  std::unique_ptr<CTavColDscList> columns(raw);
  ASSERT_EQ(columns->Count(), 6);
  struct Expect {
    const char* what;
    int32_t column;
    const char16_t* type;
  } cases[] = {
      {"C(10) is CHARACTER(10)", 0, u"CHARACTER(10)"},
      {"N(5,2) is DECIMAL(3,2)", 1, u"DECIMAL(3,2)"},
      {"F(8,3) is DOUBLE PRECISION", 2, u"DOUBLE PRECISION"},
      {"L is CHARACTER (length 1 prints bare)", 3, u"CHARACTER"},
      {"D is DATE", 4, u"DATE"},
      {"N(1,0) is DECIMAL(1) (at least precision 1)", 5, u"DECIMAL(1)"},
  };
  for (const auto& c : cases) {
    CTavUcStr printed;
    ASSERT_EQ(columns->At(c.column).Type()->PrintType(&printed), 1) << c.what;
    EXPECT_EQ(printed.Find(c.type), 0) << c.what << ": " << foxtest::Narrow(printed);
    EXPECT_EQ(columns->At(c.column).Ordinal(), c.column) << c.what;
  }
}

TEST_F(FoxTableTest, DecodeReadsFieldsAndBlanksAsNull) {
  // NAME SMALL WIDE FLAG WHEN TINY
  Write("mixed.dbf", MakeDbf(kMixed, {"Abc       " "12.50" "  -1.250" "T" "20240131" "7",
                                       "          " "     " "********" " " "        " " "},
                             0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MIXED"), 0u);
  // Room for the 5 records asked for: the read may take the end mark too.
  std::vector<uint8_t> records(5 * size_t(table->mRecordLength) + 1);
  ASSERT_EQ(table->ReadRecords(0, 5, records.data()), 2);
  CTavChar name(10), flag(1);
  CTavDecimal small(3, 2);
  CTavDouble wide;
  CTavDate when;
  CTavDecimal tiny(1, 0);
  CTavValue* row[] = {&name, &small, &wide, &flag, &when, &tiny};
  ASSERT_EQ(table->DecodeRecord(row, records.data()), 1);
  EXPECT_EQ(foxtest::Narrow(name.Text()), "Abc");
  double d = 0;
  small.GetDouble(&d);
  EXPECT_DOUBLE_EQ(d, 12.5);
  wide.GetDouble(&d);
  EXPECT_DOUBLE_EQ(d, -1.25);
  EXPECT_EQ(foxtest::Narrow(flag.Text()), "T");
  TavDateRecord date{};
  ASSERT_EQ(when.GetFields(&date), 1);
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 31);
  ASSERT_EQ(table->DecodeRecord(row, records.data() + table->mRecordLength), 1);
  for (CTavValue* v : row) EXPECT_TRUE(v->IsNull());
}

TEST_F(FoxTableTest, OpenRefusesBadHeaders) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"version byte 0x30", MakeDbf(kMixed, {}, 0x30)},
      {"record length off by one", MakeDbf(kMixed, {}, 0x03, 1)},
      {"memo column without the memo version", MakeDbf({{"NOTE", 'M', 10, 0}}, {}, 0x03)},
      {"unknown type letter", MakeDbf({{"X", 'Q', 4, 0}}, {}, 0x03)},
  };
  for (const auto& c : cases) {
    Write("bad.dbf", c.bytes);
    std::unique_ptr<CTavFoxTable> table;
    EXPECT_EQ(Open(table, "BAD"), kTavDriverDiag) << c.what;
  }
}

TEST_F(FoxTableTest, OpenRefusesNamesThatLeaveTheSchemaDirectory) {
  Write("mixed.dbf", MakeDbf(kMixed, {}, 0x03));
  const char* names[] = {"../MIXED", "A/B", "A\\B", "..", "A\x01"};
  for (const char* name : names) {
    std::unique_ptr<CTavFoxTable> table;
    EXPECT_EQ(Open(table, name), kTavDriverDiag) << name;
  }
  std::unique_ptr<CTavFoxTable> table;
  EXPECT_EQ(Open(table, "LONGNAME9"), kTavDriverDiag);
  EXPECT_EQ(Open(table, "MISSING"), kTavDriverDiag);
}

TEST_F(FoxTableTest, InsertIntoEmptyTableWritesRecordCountAndEndMark) {
  Write("mixed.dbf", MakeDbf(kMixed, {}, 0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MIXED"), 0u);
  CTavChar name(20), flag(1);
  name.SetString(CTavUcStr("ABCDEFGHIJKL"));  // 12 characters into C(10)
  flag.SetString(CTavUcStr("T"));
  CTavDouble small;
  small.SetDouble(3.25);
  CTavPtrArray row(6);
  row.Set(0, &name);
  row.Set(1, &small);
  row.Set(3, &flag);
  ASSERT_EQ(Raised([&] { table->InsertRow(&row); }), 0u);
  EXPECT_TRUE(Posted(kTavFoxTruncated));
  EXPECT_EQ(table->GetRowCount(), 1);
  dbfread::Table read;
  std::string error;
  ASSERT_TRUE(dbfread::Read(mDir + "/mixed.dbf", &read, &error)) << error;
  ASSERT_EQ(read.recordCount, 1u);
  EXPECT_EQ(read.Raw(0, 0), "ABCDEFGHIJ");
  EXPECT_EQ(read.Raw(0, 1), " 3.25");
  EXPECT_EQ(read.Raw(0, 2), "        ");
  EXPECT_EQ(read.Raw(0, 3), "T");
  EXPECT_FALSE(read.Deleted(0));
  std::string bytes = ReadAll(mDir + "/mixed.dbf");
  ASSERT_EQ(bytes.size(), read.headerLength + read.recordLength + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  // The header date is today's (year - 1900 in byte 1).
  EXPECT_GE(uint8_t(bytes[1]), 124);
  EXPECT_GE(uint8_t(bytes[2]), 1);
  EXPECT_GE(uint8_t(bytes[3]), 1);
}

TEST_F(FoxTableTest, LogicalAcceptsOnlyFNTY) {
  Write("mixed.dbf", MakeDbf(kMixed, {}, 0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MIXED"), 0u);
  struct Case {
    const char* text;
    TavConditionCode raised;
  } cases[] = {{"true", kTavDriverDiag}, {"t", kTavDriverDiag}, {"T", 0}, {"N", 0}, {"Y", 0}, {"F", 0}};
  int32_t expected = 0;
  for (const auto& c : cases) {
    CTavChar flag(10);
    flag.SetString(CTavUcStr(c.text));
    CTavPtrArray row(6);
    row.Set(3, &flag);
    EXPECT_EQ(Raised([&] { table->InsertRow(&row); }), c.raised) << c.text;
    if (!c.raised) ++expected;
    EXPECT_EQ(table->GetRowCount(), expected) << c.text;
  }
}

TEST_F(FoxTableTest, NumberThatDoesNotFitIsRefused) {
  Write("mixed.dbf", MakeDbf(kMixed, {}, 0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MIXED"), 0u);
  CTavDouble big;
  big.SetDouble(123456.0);  // N(5,2)
  CTavPtrArray row(6);
  row.Set(1, &big);
  EXPECT_EQ(Raised([&] { table->InsertRow(&row); }), kTavDriverDiag);
  EXPECT_EQ(table->GetRowCount(), 0);
}

TEST_F(FoxTableTest, MemoOf56BytesTakesOneBlockAnd57Two) {
  Write("memo.dbf", MakeDbf({{"ID", 'C', 4, 0}, {"NOTE", 'M', 10, 0}}, {}, 0xF5));
  Write("memo.fpt", MakeFpt());
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MEMO", true), 0u);
  struct Case {
    size_t length;
    uint32_t blocks;
  } cases[] = {{56, 1}, {57, 2}, {0, 1}, {120, 2}, {121, 3}};
  for (const auto& c : cases) {
    uint32_t before = Be32(ReadAll(mDir + "/memo.fpt"), 0);
    CTavChar text(256);
    text.SetVarying();
    text.SetString(CTavUcStr(std::string(c.length, 'm').c_str()));
    uint32_t first = 0;
    ASSERT_EQ(Raised([&] { first = table->WriteMemo(&text); }), 0u) << c.length;
    EXPECT_EQ(first, before) << c.length;
    EXPECT_EQ(Be32(ReadAll(mDir + "/memo.fpt"), 0), before + c.blocks) << c.length;
    CTavChar back(256);
    back.SetVarying();
    ASSERT_EQ(Raised([&] { table->ReadMemo(first, &back); }), 0u);
    EXPECT_EQ(foxtest::Narrow(back.Text()), std::string(c.length, 'm'));
  }
}

TEST_F(FoxTableTest, MemoFileWithBlockSizeZeroIsDamaged) {
  Write("memo.dbf", MakeDbf({{"ID", 'C', 4, 0}, {"NOTE", 'M', 10, 0}}, {}, 0xF5));
  std::string fpt = MakeFpt();
  fpt[7] = 0;
  Write("memo.fpt", fpt);
  std::unique_ptr<CTavFoxTable> table;
  EXPECT_EQ(Open(table, "MEMO"), kTavDriverDiag);
}

TEST_F(FoxTableTest, MemoBlockBeyondTheFileRangeIsDamaged) {
  Write("memo.dbf", MakeDbf({{"ID", 'C', 4, 0}, {"NOTE", 'M', 10, 0}}, {"A   " "  40000000"}, 0xF5));
  Write("memo.fpt", MakeFpt());
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MEMO"), 0u);
  std::vector<uint8_t> record(size_t(table->mRecordLength));
  ASSERT_EQ(table->ReadRecords(0, 1, record.data()), 1);
  CTavChar id(4), note(256);
  CTavValue* row[] = {&id, &note};
  EXPECT_EQ(Raised([&] { table->DecodeRecord(row, record.data()); }), kTavDriverDiag);
}

TEST_F(FoxTableTest, LockOffTakesNoByteRangeLock) {
  Write("memo.dbf", MakeDbf({{"ID", 'C', 4, 0}, {"NOTE", 'M', 10, 0}}, {}, 0xF5));
  Write("memo.fpt", MakeFpt());
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MEMO", false), 0u);
  CTavChar id(4), note(256);
  id.SetString(CTavUcStr("A"));
  note.SetString(CTavUcStr("hello"));
  CTavPtrArray row(2);
  row.Set(0, &id);
  row.Set(1, &note);
  ASSERT_EQ(Raised([&] { table->InsertRow(&row); }), 0u);
  ASSERT_EQ(table->LockRecord(0), 1);
  // A second handle finds every lock byte free while the record is "held".
  for (const char* file : {"memo.dbf", "memo.fpt"}) {
    CTavFile other;
    ASSERT_EQ(other.Open((mDir + "/" + file).c_str(), kTavFileReadWrite), 1);
    other.SetLockTimeout(1);
    for (int32_t offset : {kTavFoxHeaderLockOffset, kTavFoxRecordLockBase, kTavFoxRecordLockPlain + 1 + 0}) {
      EXPECT_EQ(Raised([&] { other.Lock(offset, 1); }), 0u) << file << " " << offset;
      other.Unlock(offset, 1);
    }
    EXPECT_EQ(Raised([&] {
                other.Lock(int32_t(kTavFoxRecordLockPlain + table->RecordOffset(0)), 1);
              }),
              0u);
    other.Unlock(int32_t(kTavFoxRecordLockPlain + table->RecordOffset(0)), 1);
  }
  table->UnlockRecord(0);
}

TEST_F(FoxTableTest, DeleteMarksTheRecord) {
  Write("mixed.dbf", MakeDbf(kMixed, {"Abc       " "12.50" "  -1.250" "T" "20240131" "7"}, 0x03));
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "MIXED"), 0u);
  ASSERT_EQ(table->DeleteRecord(0), 1);
  dbfread::Table read;
  std::string error;
  ASSERT_TRUE(dbfread::Read(mDir + "/mixed.dbf", &read, &error)) << error;
  EXPECT_TRUE(read.Deleted(0));
}

TEST_F(FoxTableTest, PartsFixtureCharacterAndNumberFieldsMatchRawBytes) {
  const std::string fixtures = std::string(TAV_FOX_FIXTURES) + "/";
  for (const char* ext : {"dbf", "fpt", "cdx"})
    fs::copy_file(fixtures + "parts." + ext, mDir + "/parts." + ext);
  std::unique_ptr<CTavFoxTable> table;
  ASSERT_EQ(Open(table, "PARTS"), 0u);
  dbfread::Table read;
  std::string error;
  ASSERT_TRUE(dbfread::Read(mDir + "/parts.dbf", &read, &error)) << error;
  ASSERT_EQ(table->GetRowCount(), int32_t(read.recordCount));
  ASSERT_EQ(table->mColumnCount, int32_t(read.fields.size()));
  std::vector<uint8_t> record(size_t(table->mRecordLength));
  for (uint32_t r = 0; r < read.recordCount; ++r) {
    ASSERT_EQ(table->ReadRecords(r, 1, record.data()), 1);
    for (size_t f = 0; f < read.fields.size(); ++f) {
      std::string raw = read.Raw(r, f);
      CTavValue* row[8] = {};
      std::unique_ptr<CTavValue> value(static_cast<CTavValue*>(table->mTypes[f]->Clone()));
      row[f] = value.get();
      ASSERT_EQ(table->DecodeRecord(row, record.data()), 1);
      std::string trimmed = raw.substr(0, raw.find_last_not_of(' ') + 1);
      if (raw.find_first_not_of(' ') == std::string::npos) trimmed.clear();
      if (trimmed.empty() && read.fields[f].type != 'M') {
        EXPECT_TRUE(value->IsNull()) << r << " " << f;
        continue;
      }
      if (read.fields[f].type == 'C') {
        CTavUcStr expect;
        expect.Assign(trimmed.c_str(), int32_t(trimmed.size()), mCharSet);
        // The stored text drops the trailing blanks that GetString pads.
        const CTavUcStr& got = static_cast<CTavChar*>(value.get())->Text();
        EXPECT_EQ(got.Compare(expect), 0) << r << " " << f;
      } else if (read.fields[f].type == 'N') {
        double d = 0;
        value->GetDouble(&d);
        EXPECT_NEAR(d, std::stod(trimmed), 1e-9) << r << " " << f;
      } else if (read.fields[f].type == 'D') {
        TavDateRecord date{};
        ASSERT_EQ(static_cast<CTavDate*>(value.get())->GetFields(&date), 1);
        EXPECT_EQ(date.year * 10000 + date.month * 100 + date.day, std::stoi(trimmed)) << r;
      }
    }
  }
}

}  // namespace
