// Tests of tables and their indexes after tavfxp was killed in the middle of
// a write: the driver stops itself at a fault-injection point of each step
// (TAV_FAULT_POINT), a new driver opens the table again, and the test-side
// checker compares every tag with the table's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tav/foundation/charset.h"
#include "tests/fox/dbfimage.h"
#include "tests/fox/foxclient.h"
#include "tests/fox/foxtest.h"
#include "tests/fox/tablecheck.h"
#include "tests/fox/tagbuild.h"

namespace {

namespace fs = std::filesystem;
using foxclient::Client;
using foxclient::Holds;
using foxclient::Rows;

constexpr TavConditionCode kUniqueViolation = 0x2300;
constexpr int kNameLength = 10;
constexpr int kCodeLength = 8;
const std::vector<foxtest::FieldSpec> kFields = {{"NAME", 'C', kNameLength, 0}, {"CODE", 'C', kCodeLength, 0}};

std::string Name(int i) { return "N" + std::to_string(i); }
std::string Code(int i) { return "C" + std::to_string(i); }
std::string Pad(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// A test's name from a fault point's.
std::string TestName(const char* point) {
  std::string name;
  for (const char* p = point; *p; ++p)
    if (*p != '-') name += *p;
  return name;
}

// The driver started while it lives stops itself at `point`.
class FaultPoint {
 public:
  explicit FaultPoint(const char* point) { setenv("TAV_FAULT_POINT", point, 1); }
  ~FaultPoint() { unsetenv("TAV_FAULT_POINT"); }
  FaultPoint(const FaultPoint&) = delete;
  FaultPoint& operator=(const FaultPoint&) = delete;
};

class FoxCrashTest : public foxclient::FoxClientTest {
 protected:
  void SetUp() override {
    KeepEnv({"TAV", "TAV_IPC_NAMESPACE", "TAV_FAULT_POINT"});
    foxclient::FoxClientTest::SetUp();
    mCharSet = TavFindCharSet("cp1252");
    foxtest::DefineCharColumns(&mColumns, mCharSet, {{"NAME", kNameLength}, {"CODE", kCodeLength}});
  }

  // Table T of the records `first` .. `last` (those in `deleted` marked
  // deleted) with the unique tags NAME and CODE over every record, written
  // here, so that the first driver of the test is the one that is killed.
  void MakeTable(int first, int last, const std::vector<int>& deleted = {}) {
    foxtest::DbfOptions options;
    options.structural = true;
    std::vector<std::string> raw;
    std::vector<std::vector<std::string>> texts;
    for (int i = first; i <= last; ++i) {
      const bool gone = std::find(deleted.begin(), deleted.end(), i) != deleted.end();
      raw.push_back(foxtest::DbfRecord(kFields, {Name(i), Code(i)}, gone));
      texts.push_back({Name(i), Code(i)});
    }
    std::ofstream(Dbf(), std::ios::binary) << foxtest::DbfImage(options, kFields, raw);
    foxtest::BuildCharTags(Cdx(), &mColumns, mCharSet, {kNameLength, kCodeLength}, {"NAME", "CODE"}, texts, true);
  }

  std::string Dbf() const { return mSchemaDir + "/t.dbf"; }
  // The record count of the table file (deleted records included).
  uint32_t Records() const {
    dbfread::Table table;
    std::string why;
    EXPECT_TRUE(dbfread::Read(Dbf(), &table, &why)) << why;
    return table.recordCount;
  }
  std::string Cdx() const { return mSchemaDir + "/t.cdx"; }
  // The size of the table's update file, -1 when there is none.
  int64_t UpdateFileSize() const {
    std::error_code ec;
    const auto size = fs::file_size(mSchemaDir + "/t.upd", ec);
    return ec ? -1 : int64_t(size);
  }
  // An update file as the driver writes it: record `recno` going from the
  // values of `from` to those of `to`.
  static std::string UpdateFile(uint32_t recno, int from, int to) {
    std::string u = "TAVFXUP1";
    auto put = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) u += char(v >> (8 * i));
    };
    put(recno);
    put(1 + kNameLength + kCodeLength);
    u += " " + Pad(Name(from), kNameLength) + Pad(Code(from), kCodeLength);
    u += " " + Pad(Name(to), kNameLength) + Pad(Code(to), kCodeLength);
    return u;
  }

  // The table and its tags agree, by what the driver answers (the scan and
  // the seek of each tag find `i` alike) and by the checker.
  // Answers whether record `i` is in the table.
  bool Agree(Client& c, int i) {
    Rows all, byName, byCode;
    EXPECT_EQ(c.Query("SELECT NAME FROM FOX.S.T", &all), 1) << c.LastConditions();
    EXPECT_EQ(c.Query("SELECT CODE FROM FOX.S.T WHERE NAME = '" + Name(i) + "'", &byName), 1) << c.LastConditions();
    EXPECT_EQ(c.Query("SELECT NAME FROM FOX.S.T WHERE CODE = '" + Code(i) + "'", &byCode), 1) << c.LastConditions();
    bool scanned = false;
    for (const auto& row : all) scanned = scanned || row[0] == Pad(Name(i), kNameLength);
    EXPECT_EQ(byName.size(), scanned ? 1u : 0u);
    EXPECT_EQ(byCode.size(), scanned ? 1u : 0u);
    // The files after the driver opened the table.
    std::string why;
    EXPECT_TRUE(tablecheck::CheckTagsMatchTable(Dbf(), Cdx(), &why)) << why;
    return scanned;
  }

  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
};

struct InsertStep {
  const char* point;
  bool counted;  // the killed insert's record is the table's
};

class FoxInsertKilled : public FoxCrashTest, public ::testing::WithParamInterface<InsertStep> {};

// An insert killed at any step leaves the record in the table and in every
// tag, or in none: no row the scan finds and a seek misses, no key that
// refuses a row no record has; the next insert of the same key answers so.
TEST_P(FoxInsertKilled, LeavesTheTableAndItsTagsAgreeing) {
  const InsertStep& step = GetParam();
  MakeTable(1, 10);
  {
    FaultPoint fault(step.point);
    Client k;
    ASSERT_TRUE(k.Connected()) << foxclient::Conditions(k.Session());
    EXPECT_NE(k.Exec("INSERT INTO FOX.S.T VALUES ('" + Name(11) + "', '" + Code(11) + "')"), 1)
        << "the driver was not stopped at " << step.point;
  }
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  EXPECT_EQ(Agree(c, 11), step.counted);
  EXPECT_EQ(Agree(c, 10), true);
  Rows count;
  ASSERT_EQ(c.Query("SELECT COUNT(*) FROM FOX.S.T", &count), 1) << c.LastConditions();
  EXPECT_EQ(count, (Rows{{step.counted ? "11" : "10"}}));

  // The same row again: refused by the unique tags only when it is there.
  const int again = c.Exec("INSERT INTO FOX.S.T VALUES ('" + Name(11) + "', '" + Code(11) + "')");
  if (step.counted) {
    EXPECT_EQ(again, 0);
    EXPECT_TRUE(Holds(c.Last(), kUniqueViolation)) << c.LastConditions();
  } else {
    EXPECT_EQ(again, 1) << c.LastConditions();
  }
  ASSERT_EQ(c.Exec("INSERT INTO FOX.S.T VALUES ('" + Name(12) + "', '" + Code(12) + "')"), 1) << c.LastConditions();
  EXPECT_TRUE(Agree(c, 11));
  EXPECT_TRUE(Agree(c, 12));
  ASSERT_EQ(c.Query("SELECT COUNT(*) FROM FOX.S.T", &count), 1) << c.LastConditions();
  EXPECT_EQ(count, (Rows{{"12"}}));
}

INSTANTIATE_TEST_SUITE_P(Steps, FoxInsertKilled,
                         ::testing::Values(InsertStep{"fox-insert-record-written", false},
                                           InsertStep{"fox-insert-tag-flushed", false},
                                           InsertStep{"fox-insert-counted", true}),
                         [](const auto& info) { return TestName(info.param.point); });

struct UpdateStep {
  const char* point;
  bool written;  // the killed update's record holds the new values
};

class FoxUpdateKilled : public FoxCrashTest, public ::testing::WithParamInterface<UpdateStep> {};

// An update of both keys killed at any step leaves the record old or new
// and every tag in step with it: the scan and each seek find the same row,
// no key of the other values stays behind to refuse a row, and no update
// file is left once the table was used again.
TEST_P(FoxUpdateKilled, LeavesTheRecordAndItsTagsAgreeing) {
  const UpdateStep& step = GetParam();
  MakeTable(1, 10);
  {
    FaultPoint fault(step.point);
    Client k;
    ASSERT_TRUE(k.Connected()) << foxclient::Conditions(k.Session());
    EXPECT_NE(k.Exec("UPDATE FOX.S.T SET NAME = '" + Name(99) + "', CODE = '" + Code(99) + "' WHERE NAME = '" +
                     Name(5) + "'"),
              1)
        << "the driver was not stopped at " << step.point;
  }
  EXPECT_GT(UpdateFileSize(), 0) << "the killed update left its file";
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  EXPECT_EQ(Agree(c, 99), step.written);
  EXPECT_EQ(Agree(c, 5), !step.written);
  EXPECT_TRUE(Agree(c, 6));
  EXPECT_EQ(UpdateFileSize(), 0) << "the open settled the update";
  Rows count;
  ASSERT_EQ(c.Query("SELECT COUNT(*) FROM FOX.S.T", &count), 1) << c.LastConditions();
  EXPECT_EQ(count, (Rows{{"10"}}));

  // The values the record does not hold are free again; those it holds
  // are refused by the unique tags.
  const int gone = step.written ? 5 : 99;
  const int held = step.written ? 99 : 5;
  EXPECT_EQ(c.Exec("INSERT INTO FOX.S.T VALUES ('" + Name(gone) + "', '" + Code(gone) + "')"), 1)
      << c.LastConditions();
  EXPECT_EQ(c.Exec("INSERT INTO FOX.S.T VALUES ('" + Name(held) + "', '" + Code(held) + "')"), 0);
  EXPECT_TRUE(Holds(c.Last(), kUniqueViolation)) << c.LastConditions();
  EXPECT_TRUE(Agree(c, gone));
  EXPECT_TRUE(Agree(c, held));
  // A plain update afterwards leaves the file empty.
  ASSERT_EQ(c.Exec("UPDATE FOX.S.T SET CODE = '" + Code(77) + "' WHERE NAME = '" + Name(6) + "'"), 1)
      << c.LastConditions();
  EXPECT_EQ(UpdateFileSize(), 0);
  Rows moved;
  ASSERT_EQ(c.Query("SELECT NAME FROM FOX.S.T WHERE CODE = '" + Code(77) + "'", &moved), 1) << c.LastConditions();
  EXPECT_EQ(moved, (Rows{{Pad(Name(6), kNameLength)}}));
}

INSTANTIATE_TEST_SUITE_P(Steps, FoxUpdateKilled,
                         ::testing::Values(UpdateStep{"fox-update-noted", false},
                                           UpdateStep{"fox-update-record-written", true},
                                           UpdateStep{"fox-update-first-tag-flushed", true},
                                           UpdateStep{"fox-update-tags-flushed", true}),
                         [](const auto& info) { return TestName(info.param.point); });

// An update that moves no key needs no update file: killed after its
// record, it leaves none, and the tags agree.
TEST_F(FoxCrashTest, AnUpdateThatMovesNoKeyLeavesNoUpdateFile) {
  MakeTable(1, 10);
  {
    FaultPoint fault("fox-update-record-written");
    Client k;
    ASSERT_TRUE(k.Connected()) << foxclient::Conditions(k.Session());
    EXPECT_NE(k.Exec("UPDATE FOX.S.T SET CODE = '" + Code(5) + "' WHERE NAME = '" + Name(5) + "'"), 1);
  }
  EXPECT_FALSE(fs::exists(mSchemaDir + "/t.upd"));
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  EXPECT_TRUE(Agree(c, 5));
}

// A whole update file whose bytes are neither of the record's keys (the
// record was changed since by a program that keeps no such file): the
// record's own key stays, once, and the table opens and agrees.
TEST_F(FoxCrashTest, AnUpdateFileOfKeysTheRecordNoLongerHasLeavesItsOwnKeyOnce) {
  MakeTable(1, 10);
  std::ofstream(mSchemaDir + "/t.upd", std::ios::binary) << UpdateFile(4, 97, 98);
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  EXPECT_TRUE(Agree(c, 5));
  EXPECT_FALSE(Agree(c, 97));
  EXPECT_FALSE(Agree(c, 98));
  EXPECT_EQ(UpdateFileSize(), 0);
}

// Where no update file can be made (here a directory stands in its
// place), an update that moves a key goes on without the note, as updates
// did before there was one, and the table opens and agrees.
TEST_F(FoxCrashTest, AnUpdateWithNoRoomForItsNoteGoesOn) {
  MakeTable(1, 10);
  fs::create_directory(mSchemaDir + "/t.upd");
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  ASSERT_EQ(c.Exec("UPDATE FOX.S.T SET CODE = '" + Code(99) + "' WHERE NAME = '" + Name(5) + "'"), 1)
      << c.LastConditions();
  Rows moved;
  ASSERT_EQ(c.Query("SELECT NAME FROM FOX.S.T WHERE CODE = '" + Code(99) + "'", &moved), 1) << c.LastConditions();
  EXPECT_EQ(moved, (Rows{{Pad(Name(5), kNameLength)}}));
  std::string why;
  EXPECT_TRUE(tablecheck::CheckTagsMatchTable(Dbf(), Cdx(), &why)) << why;
  Client again;
  ASSERT_TRUE(again.Connected()) << foxclient::Conditions(again.Session());
  EXPECT_TRUE(Agree(again, 6));
}

// An update file that is not a whole update of the table (cut short, of
// another record length, naming a record past the count) is emptied at
// the next open and changes nothing.
TEST_F(FoxCrashTest, AnUpdateFileThatIsNoWholeUpdateIsEmptiedAndChangesNothing) {
  MakeTable(1, 10);
  const std::string good = UpdateFile(4, 5, 99);
  std::string pastTheCount = good;
  pastTheCount[8] = 40;
  std::string otherLength = good;
  otherLength[12] = 7;
  for (const std::string& bad : {good.substr(0, good.size() - 1), std::string("garbage"), pastTheCount, otherLength}) {
    std::ofstream(mSchemaDir + "/t.upd", std::ios::binary) << bad;
    Client c;
    ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
    EXPECT_TRUE(Agree(c, 5));
    EXPECT_FALSE(Agree(c, 99));
    EXPECT_EQ(UpdateFileSize(), 0);
  }
}

struct PackStep {
  const char* point;
  bool packed;  // the table was replaced before the kill
};

class FoxPackKilled : public FoxCrashTest, public ::testing::WithParamInterface<PackStep> {};

// A PACK killed before its table's rename leaves the old table and index,
// its work files taken away at the next open; one killed between the
// table's rename and the index's leaves the packed table beside the old
// index and the packed one, still "t.cdx.pak": the next open puts the
// packed index in place, so the old one never serves the packed table.
TEST_P(FoxPackKilled, TheNextOpenFinishesOrForgetsIt) {
  const PackStep& step = GetParam();
  MakeTable(1, 10, {2, 3, 5});
  const std::string dbf = foxtest::ReadAll(Dbf()), cdx = foxtest::ReadAll(Cdx());
  {
    FaultPoint fault(step.point);
    Client k;
    ASSERT_TRUE(k.Connected()) << foxclient::Conditions(k.Session());
    EXPECT_NE(k.Native("PACK FOX.S.T"), 1) << "the driver was not stopped at " << step.point;
  }
  EXPECT_TRUE(fs::exists(mSchemaDir + "/t.cdx.pak"));
  EXPECT_EQ(fs::exists(mSchemaDir + "/t.pak"), !step.packed);
  if (step.packed) {
    EXPECT_NE(foxtest::ReadAll(Dbf()), dbf);
  }

  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  Rows count;
  ASSERT_EQ(c.Query("SELECT COUNT(*) FROM FOX.S.T", &count), 1) << c.LastConditions();
  EXPECT_EQ(count, (Rows{{"7"}}));
  EXPECT_EQ(Records(), step.packed ? 7u : 10u);
  EXPECT_FALSE(fs::exists(mSchemaDir + "/t.pak"));
  EXPECT_FALSE(fs::exists(mSchemaDir + "/t.cdx.pak"));
  if (!step.packed) {
    EXPECT_EQ(foxtest::ReadAll(Dbf()), dbf);
    EXPECT_EQ(foxtest::ReadAll(Cdx()), cdx);
  }
  for (int i : {1, 4, 10}) EXPECT_TRUE(Agree(c, i)) << i;
  EXPECT_FALSE(Agree(c, 3));
  // A second row with a key the table holds is refused.
  EXPECT_EQ(c.Exec("INSERT INTO FOX.S.T VALUES ('" + Name(4) + "', 'OTHER')"), 0);
  EXPECT_TRUE(Holds(c.Last(), kUniqueViolation)) << c.LastConditions();
  // And the PACK runs through now.
  ASSERT_EQ(c.Native("PACK FOX.S.T"), 1) << c.LastConditions();
  ASSERT_EQ(c.Query("SELECT COUNT(*) FROM FOX.S.T", &count), 1) << c.LastConditions();
  EXPECT_EQ(count, (Rows{{"7"}}));
  EXPECT_EQ(Records(), 7u);
  for (int i : {1, 4, 10}) EXPECT_TRUE(Agree(c, i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Steps, FoxPackKilled,
                         ::testing::Values(PackStep{"fox-pack-work-synced", false},
                                           PackStep{"fox-pack-table-renamed", true}),
                         [](const auto& info) { return TestName(info.param.point); });

}  // namespace
