// End-to-end test of the client interface: three client programs, each in a
// process of its own, work on a copy of the parts table through tavfxp in
// the environment that TAV.INI names (its CATALOG and SCHEMA let them use
// the unqualified table name): one inserts, one reads, one updates through
// a cursor. The table file is checked with the test's own .dbf reader.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/client/programs/e2eclient.h"
#include "tests/fox/dbfread.h"
#include "tests/fox/foxsql.h"

namespace {

using e2eclient::Decimal;
using e2eclient::PartRow;
using e2eclient::RowOf;

constexpr int32_t kFixtureRecords = 300;

struct ProgramRun {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The reader's line of a row with QTY raised by `delta`.
std::string ReadLine(const PartRow& row, int32_t delta) {
  std::string date = "NULL";
  if (!row.addedNull) {
    auto two = [](int v) { return std::string(v < 10 ? "0" : "") + Decimal(int64_t(v)); };
    date = Decimal(int64_t(row.year)) + "-" + two(row.month) + "-" + two(row.day);
  }
  return row.partno + "|" + row.name + "|" + Decimal(row.price) + "|" + Decimal(int64_t(row.qty + delta)) + "|" + date;
}

// `text` right-aligned in `width` characters (the file's numeric fields).
std::string Right(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
std::string Left(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
// A price with two decimals, as N(10,2) stores it.
std::string Price(double price) {
  const int64_t cents = int64_t(price * 100 + (price < 0 ? -0.5 : 0.5));
  const int64_t whole = (cents < 0 ? -cents : cents) / 100, part = (cents < 0 ? -cents : cents) % 100;
  return std::string(cents < 0 ? "-" : "") + Decimal(whole) + "." + (part < 10 ? "0" : "") + Decimal(part);
}

class ClientEndToEndTest : public foxsql::FoxSqlTest {
 protected:
  void SetUp() override {
    foxsql::FoxSqlTest::SetUp();
    // Driver processes of the programs share the table: only with LOCK ON
    // does each see what another wrote.
    WriteFoxIni("LOCK=ON\n");
    mTablePath = CopyFixture("parts");
    std::string error;
    ASSERT_TRUE(dbfread::Read(mTablePath, &mOriginal, &error)) << error;
    ASSERT_EQ(mOriginal.recordCount, uint32_t(kFixtureRecords));
  }

  // Runs tavtest_<name> with `arguments` in the test's environment (TAV and
  // the IPC namespace are inherited) and collects both output streams.
  ProgramRun Run(const std::string& name, const std::string& arguments) {
    ProgramRun run;
    const std::string errPath = mDir + "/" + name + ".err";
    const std::string command = chantest::ProgramPath(name.c_str()) + " " + arguments + " 2>" + errPath;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = chantest::ReadFile(errPath);
    return run;
  }

  // Every record of the fixture is still there, unchanged, and `count`
  // records follow it that hold RowOf(1..count) with QTY raised by `delta`.
  void ExpectTable(int32_t count, int32_t delta) {
    dbfread::Table table;
    std::string error;
    ASSERT_TRUE(dbfread::Read(mTablePath, &table, &error)) << error;
    ASSERT_EQ(table.recordCount, uint32_t(kFixtureRecords + count));
    for (int32_t r = 0; r < kFixtureRecords; ++r) EXPECT_EQ(table.records[r], mOriginal.records[r]) << "record " << r;
    const int partno = table.Find("PARTNO"), name = table.Find("NAME"), price = table.Find("PRICE");
    const int qty = table.Find("QTY"), added = table.Find("ADDED"), active = table.Find("ACTIVE");
    ASSERT_TRUE(partno >= 0 && name >= 0 && price >= 0 && qty >= 0 && added >= 0 && active >= 0);
    std::vector<std::string> partnos;
    for (int32_t k = 1; k <= count; ++k) {
      const size_t r = size_t(kFixtureRecords + k - 1);
      const PartRow row = RowOf(k);
      SCOPED_TRACE("row " + row.partno);
      EXPECT_FALSE(table.Deleted(r));
      EXPECT_EQ(table.Raw(r, partno), row.partno);
      EXPECT_EQ(table.Raw(r, name), Left(row.name, 24));
      EXPECT_EQ(table.Raw(r, price), Right(Price(row.price), 10));
      EXPECT_EQ(table.Raw(r, qty), Right(Decimal(int64_t(row.qty + delta)), 6));
      EXPECT_EQ(table.Raw(r, added),
                row.addedNull ? std::string(8, ' ')
                              : Decimal(int64_t(row.year)) + (row.month < 10 ? "0" : "") + Decimal(int64_t(row.month)) +
                                    (row.day < 10 ? "0" : "") + Decimal(int64_t(row.day)));
      EXPECT_EQ(table.Raw(r, active), "T");
    }
  }

  // The record count of the table file now (0 when it cannot be read).
  uint32_t RecordCount() {
    dbfread::Table table;  // Read appends: a fresh table each time
    std::string error;
    return dbfread::Read(mTablePath, &table, &error) ? table.recordCount : 0;
  }

  // The reader's whole output for `count` rows with QTY raised by `delta`.
  static std::string ReaderOutput(int32_t count, int32_t delta) {
    std::string out;
    for (int32_t k = 1; k <= count; ++k) out += ReadLine(RowOf(k), delta) + "\n";
    return out + "rows " + Decimal(int64_t(count)) + "\n";
  }

  std::string mTablePath;
  dbfread::Table mOriginal;
};

TEST_F(ClientEndToEndTest, InsertedRowsAreReadAndUpdatedThroughCursorByThreePrograms) {
  constexpr int32_t kRows = 7;
  const ProgramRun insert = Run("cliinsert", "Fox " + Decimal(int64_t(kRows)));
  ASSERT_EQ(insert.status, 0) << insert.out << insert.err;
  EXPECT_EQ(insert.out, "inserted 7\n");
  EXPECT_EQ(insert.err, "");
  ExpectTable(kRows, 0);

  const ProgramRun read = Run("cliread", "Fox");
  ASSERT_EQ(read.status, 0) << read.out << read.err;
  EXPECT_EQ(read.out, ReaderOutput(kRows, 0));
  EXPECT_EQ(read.err, "");

  const ProgramRun update = Run("cliupdate", "Fox 1000");
  ASSERT_EQ(update.status, 0) << update.out << update.err;
  std::vector<std::string> lines = Lines(update.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "updated 7");
  lines.pop_back();
  // The cursor has no ORDER BY: the rows may come in any order.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (int32_t k = 1; k <= kRows; ++k)
    expected.push_back(RowOf(k).partno + " " + Decimal(int64_t(RowOf(k).qty)) + "->" +
                       Decimal(int64_t(RowOf(k).qty + 1000)));
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(update.err, "");
  ExpectTable(kRows, 1000);

  const ProgramRun reread = Run("cliread", "Fox");
  ASSERT_EQ(reread.status, 0) << reread.out << reread.err;
  EXPECT_EQ(reread.out, ReaderOutput(kRows, 1000));

  // An outside reader (python3-dbfread) sees the same rows.
  std::string python;
  ASSERT_EQ(Python("import dbfread\n"
                   "t = dbfread.DBF(" + foxsql::PyText(mTablePath) + ", encoding='cp1252', load=True)\n"
                   "for r in t.records:\n"
                   "    if r['PARTNO'].startswith('E2E'):\n"
                   "        print(r['PARTNO'], r['QTY'], r['ADDED'] or 'NULL', r['ACTIVE'])\n",
                   &python),
            0)
      << python;
  std::string want;
  for (int32_t k = 1; k <= kRows; ++k) {
    const PartRow row = RowOf(k);
    want += row.partno + " " + Decimal(int64_t(row.qty + 1000)) + " " +
            (row.addedNull ? std::string("NULL") : ReadLine(row, 0).substr(ReadLine(row, 0).rfind('|') + 1)) +
            " True\n";
  }
  EXPECT_EQ(python, want);
}

TEST_F(ClientEndToEndTest, SecondInsertAppendsAfterTheFirstAndUpdateWithNegativeDelta) {
  // Two inserting processes one after the other: the rows of both remain.
  ASSERT_EQ(Run("cliinsert", "Fox 2").status, 0);
  EXPECT_EQ(RecordCount(), uint32_t(kFixtureRecords + 2));
  // The same keys again are accepted (no tag of parts.cdx is unique).
  ASSERT_EQ(Run("cliinsert", "Fox 2").status, 0);
  EXPECT_EQ(RecordCount(), uint32_t(kFixtureRecords + 4));
  const ProgramRun read = Run("cliread", "Fox");
  ASSERT_EQ(read.status, 0) << read.out << read.err;
  const std::string one = ReadLine(RowOf(1), 0) + "\n", two = ReadLine(RowOf(2), 0) + "\n";
  EXPECT_EQ(read.out, one + one + two + two + "rows 4\n");

  const ProgramRun update = Run("cliupdate", "Fox -5");
  ASSERT_EQ(update.status, 0) << update.out << update.err;
  EXPECT_EQ(Lines(update.out).back(), "updated 4") << update.out;
  dbfread::Table table;
  std::string error;
  ASSERT_TRUE(dbfread::Read(mTablePath, &table, &error)) << error;
  ASSERT_EQ(table.recordCount, uint32_t(kFixtureRecords + 4));
  const int qty = table.Find("QTY");
  for (int32_t r = 0; r < 4; ++r)
    EXPECT_EQ(table.Raw(size_t(kFixtureRecords + r), qty), Right(Decimal(int64_t(RowOf(r % 2 + 1).qty - 5)), 6));
}

TEST_F(ClientEndToEndTest, ReaderOfTableWithoutInsertedRowsPrintsNoRows) {
  const ProgramRun read = Run("cliread", "Fox");
  ASSERT_EQ(read.status, 0) << read.out << read.err;
  EXPECT_EQ(read.out, "rows 0\n");
  const ProgramRun update = Run("cliupdate", "Fox 1");
  ASSERT_EQ(update.status, 0) << update.out << update.err;
  EXPECT_EQ(update.out, "updated 0\n");
  ExpectTable(0, 0);
}

TEST_F(ClientEndToEndTest, UnknownEnvironmentFailsTheConnectAndLeavesTheTable) {
  const ProgramRun insert = Run("cliinsert", "NoSuchEnvironment 3");
  EXPECT_EQ(insert.status, 1);
  EXPECT_EQ(insert.out, "");
  EXPECT_EQ(insert.err.rfind("Connect failed:", 0), 0u) << insert.err;
  ExpectTable(0, 0);
}

TEST_F(ClientEndToEndTest, ProgramsRefuseBadArguments) {
  struct Case {
    const char* label;
    const char* program;
    const char* arguments;
  };
  const Case cases[] = {
      {"insert without count", "cliinsert", "Fox"},
      {"insert of zero rows", "cliinsert", "Fox 0"},
      {"insert count not a number", "cliinsert", "Fox 3x"},
      {"reader with extra argument", "cliread", "Fox 1"},
      {"update delta not a number", "cliupdate", "Fox ten"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ProgramRun run = Run(c.program, c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("usage:", 0), 0u) << run.err;
  }
  ExpectTable(0, 0);
}

}  // namespace
