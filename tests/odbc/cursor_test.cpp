// Prepared statements and cursors through tavodbc: queries read forward and
// scrolling, SELECT INTO, parameters, result sets closed by COMMIT.
#include <cstdlib>

#include <memory>

#include "tav/values/char.h"
#include "tests/odbc/odbcfixture.h"
#include "tests/support/cursorscript.h"

namespace {

using namespace odbctest;


// These tests drive prepared statements and cursors against a SQLite file and check the rows, the
// conditions raised and, in two tests, the ODBC traffic. Fill writes the table through the SQLite
// library directly, before the client connects, so the rows a cursor returns are checked against
// data that did not come through the driver. The usual order is prepare, declare, bind if there
// are parameters, open, then fetch. TracedCalls reads the driver manager's trace, so a test that
// uses it first rewrites the ini files with tracing on.
class OdbcCursorTest : public OdbcTest {
 protected:
  // Table T of `n` rows (A = 1..n, B = 'r<A>') on the SQLite file.
  void Fill(int n) {
    // CREATE TABLE returns no rows, hence size 0; a failing statement is reported inside Lite. A
    // failed ASSERT here leaves only Fill, and the calling test goes on.
    ASSERT_EQ(Lite("CREATE TABLE T (A INTEGER, B VARCHAR(10))").size(), 0u);
    for (int i = 1; i <= n; ++i)
      Lite("INSERT INTO T VALUES (" + std::to_string(i) + ", 'r" + std::to_string(i) + "')");
  }
  // The number of ODBC calls the trace holds so far.
  size_t TracedCalls() {
    const std::string trace = chantest::ReadFile(TracePath());
    size_t n = 0;
    // The search resumes one character past the last hit, so each "Entry:" counts once and the
    // loop ends at npos.
    for (size_t at = trace.find("Entry:"); at != std::string::npos; at = trace.find("Entry:", at + 1)) ++n;
    return n;
  }
};

TEST_F(OdbcCursorTest, ForwardCursorReadsEveryRow) {
  Fill(3);
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  Rows rows;
  ASSERT_EQ(c.Query("SELECT A, B FROM T ORDER BY A", &rows), 1) << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"1", "r1"}, {"2", "r2"}, {"3", "r3"}}));
}

TEST_F(OdbcCursorTest, ForwardCursorRefusesPriorWithoutCallingTheSource) {
  Fill(3);
  // Tracing is switched on before the client connects, so that its calls are in the log
  // TracedCalls counts.
  WriteOdbcIni("", "", /*trace=*/true);
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT A FROM T ORDER BY A")), 1) << Conditions(statement);
  CTavClientCursor cursor;
  ASSERT_EQ(cursor.Declare(&statement, CTavIdent("F"), 0, 0), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.Open(), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.FetchNext(), 1) << Conditions(cursor);
  // Counted right before the refused fetch: an equal count afterwards shows that the refusal came
  // without an ODBC call.
  const size_t before = TracedCalls();
  EXPECT_EQ(cursor.FetchPrior(), 0);
  EXPECT_TRUE(Holds(cursor, 8710)) << Conditions(cursor);
  EXPECT_EQ(TracedCalls(), before);
  // The refused PRIOR did not move the cursor: after row 1, NEXT gives row 2.
  ASSERT_EQ(cursor.FetchNext(), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"2"}));
}

TEST_F(OdbcCursorTest, ScrollCursorMovesOverTheRowsReadSoFar) {
  Fill(4);
  WriteOdbcIni("", "", /*trace=*/true);
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT A, B FROM T ORDER BY A")), 1) << Conditions(statement);
  CTavClientCursor cursor;
  // The third argument, 1 here and 0 in the forward tests, makes the cursor scrollable.
  ASSERT_EQ(cursor.Declare(&statement, CTavIdent("S"), 1, 0), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.Open(), 1) << Conditions(cursor);
  EXPECT_EQ(cursor.Position(), 1);
  // LAST has to read through to the end, which puts all four rows in the row list that the next
  // step relies on.
  ASSERT_EQ(cursor.FetchLast(), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"4", "r4"}));
  EXPECT_EQ(cursor.Position(), 4);
  // Every row has been read: PRIOR comes from the row list.
  const size_t before = TracedCalls();
  ASSERT_EQ(cursor.FetchPrior(), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"3", "r3"}));
  EXPECT_EQ(TracedCalls(), before);
  // Past the end: 512, the position stays.
  EXPECT_EQ(cursor.FetchAbsolute(9), 0);
  EXPECT_TRUE(Holds(cursor, 512)) << Conditions(cursor);
  // RELATIVE 0 fetches the current row again; getting row 3 proves that the failed ABSOLUTE 9
  // moved nothing.
  ASSERT_EQ(cursor.FetchRelative(0), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"3", "r3"}));
  ASSERT_EQ(cursor.FetchFirst(), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"1", "r1"}));
  // Before the first row: 516, and the cursor stands before it.
  EXPECT_EQ(cursor.FetchPrior(), 0);
  EXPECT_TRUE(Holds(cursor, 516)) << Conditions(cursor);
  EXPECT_EQ(cursor.Position(), 1);
  // From before the first row NEXT gives row 1, not row 2.
  ASSERT_EQ(cursor.FetchNext(), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"1", "r1"}));
  ASSERT_EQ(cursor.FetchAbsolute(2), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"2", "r2"}));
  ASSERT_EQ(cursor.FetchLast(), 1) << Conditions(cursor);
  // Unlike ABSOLUTE 9 above, NEXT from the last row does move the cursor, to after the end. PRIOR
  // from there gives row 4 again, not row 3.
  EXPECT_EQ(cursor.FetchNext(), 0);
  EXPECT_TRUE(Holds(cursor, 515)) << Conditions(cursor);
  // The value is 2 although the cursor has passed row 4, so Position() cannot be read as a plain
  // row number.
  EXPECT_EQ(cursor.Position(), 2);
  ASSERT_EQ(cursor.FetchPrior(), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"4", "r4"}));
}

TEST_F(OdbcCursorTest, ScrollCursorReadsOnDemandAndEndsWithNoData) {
  Fill(3);
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  // The rows hold 1 to 3, so the condition meets none and even FIRST ends with 512.
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT A FROM T WHERE A > 5")), 1) << Conditions(statement);
  CTavClientCursor cursor;
  ASSERT_EQ(cursor.Declare(&statement, CTavIdent("E"), 1, 0), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.Open(), 1) << Conditions(cursor);
  EXPECT_EQ(cursor.FetchFirst(), 0);
  EXPECT_TRUE(Holds(cursor, 512)) << Conditions(cursor);
}

// Forward and scroll cursors read ahead on SQLite, which has no positioned
// statements: every orientation sees what one row per exchange sees.
TEST_F(OdbcCursorTest, ReadAheadSeesWhatOneRowPerExchangeSees) {
  constexpr int kRows = 50;
  Fill(kRows);
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  for (const int32_t scroll : {0, 1}) {
    // The second query sorts B as text, so r9 comes before r50 and r50 before r5; its order
    // differs from the order of insertion.
    for (const char* sql : {"SELECT A, B FROM T", "SELECT A, B FROM T ORDER BY B DESC"}) {
      SCOPED_TRACE(std::string(sql) + (scroll ? " scroll" : ""));
      // Each run prepares its own statement and cursor, so the two runs share only the connection
      // and the table.
      auto run = [&](bool readAhead) {
        // Declared first and so destroyed last: the read-ahead setting covers the whole life of
        // the statement and cursor.
        const clienttest::ReadAheadScope scope(readAhead);
        cursorscript::Seen seen;
        CTavSqlStmt statement;
        EXPECT_EQ(statement.Prepare(&c.Session(), Wide(sql)), 1) << Conditions(statement);
        CTavClientCursor cursor;
        EXPECT_EQ(cursor.Declare(&statement, CTavIdent("RA"), scroll, 0), 1) << Conditions(cursor);
        EXPECT_EQ(cursor.Open(), 1) << Conditions(cursor);
        cursorscript::Play(cursor, cursorscript::OrientationScript(kRows), &seen);
        return seen;
      };
      const cursorscript::Seen one = run(false), batched = run(true);
      // Without these two checks the comparison could pass with both runs fetching in the same
      // way.
      EXPECT_FALSE(one.batched);
      EXPECT_TRUE(batched.batched);
      EXPECT_EQ(batched.lines, one.lines);
      // Equal lines prove little if the script mostly failed: more than 25 must show a row, and at
      // least one must show an end.
      EXPECT_GT(cursorscript::RowLines(one), size_t(kRows) / 2);
      EXPECT_GT(cursorscript::EndLines(one), 0u);
    }
  }
}

TEST_F(OdbcCursorTest, SecondOpenOnOneStatementIsRefused) {
  Fill(2);
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT A FROM T")), 1) << Conditions(statement);
  CTavClientCursor first, second;
  ASSERT_EQ(first.Declare(&statement, CTavIdent("C1"), 0, 0), 1) << Conditions(first);
  ASSERT_EQ(second.Declare(&statement, CTavIdent("C2"), 0, 0), 1) << Conditions(second);
  ASSERT_EQ(first.Open(), 1) << Conditions(first);
  // Declaring two cursors on one statement is allowed; the conflict arises only when the second
  // opens while the first is open.
  EXPECT_EQ(second.Open(), 0);
  EXPECT_TRUE(Holds(second, 0xCF00, "Only one cursor per statement")) << Conditions(second);
  // The refusal leaves the first cursor usable.
  ASSERT_EQ(first.FetchNext(), 1) << Conditions(first);
}

// One statement prepared again and again with other result columns and
// other parameters: the source's buffers of the last preparation are
// unbound and reset before they go (the sanitizer build watches).
TEST_F(OdbcCursorTest, RepreparingOneStatementWithOtherColumnsAndParametersIsClean) {
  Fill(3);
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  struct Round {
    const char* sql;
    std::vector<std::string> params;  // bound as CHARACTER VARYING, the source converts
    Rows expected;
  };
  // Columns go 3, 1, 2 and parameters 1, 2, 0, so each preparation changes both counts.
  const Round rounds[] = {
      {"SELECT A, B, A FROM T WHERE A < ? ORDER BY A", {"3"}, {{"1", "r1", "1"}, {"2", "r2", "2"}}},
      {"SELECT B FROM T WHERE A = ? OR B = ? ORDER BY B", {"3", "r1"}, {{"r1"}, {"r3"}}},
      {"SELECT A, B FROM T ORDER BY A DESC", {}, {{"3", "r3"}, {"2", "r2"}, {"1", "r1"}}},
  };
  CTavSqlStmt statement;
  // The second pass adds the step from the last round back to the first, from no parameters to
  // one.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Round& r : rounds) {
      SCOPED_TRACE(r.sql);
      ASSERT_EQ(statement.Prepare(&c.Session(), Wide(r.sql)), 1) << Conditions(statement);
      ASSERT_EQ(statement.ParamCount(), static_cast<int32_t>(r.params.size()));
      // The column count is taken from the first expected row, so a round must expect at least
      // one.
      ASSERT_EQ(statement.ColumnCount(), static_cast<int32_t>(r.expected[0].size()));
      // Declared before the cursor so that the values outlive it. The cursor is given raw
      // pointers, and unique_ptr keeps those addresses fixed while the vector grows.
      std::vector<std::unique_ptr<CTavChar>> values;
      CTavClientCursor cursor;
      ASSERT_EQ(cursor.Declare(&statement, CTavIdent("P"), 0, 0), 1) << Conditions(cursor);
      for (size_t i = 0; i < r.params.size(); ++i) {
        values.push_back(std::make_unique<CTavChar>(10));
        values.back()->SetVarying(1);
        values.back()->SetString(Wide(r.params[i]));
        // Parameter indexes start at 0.
        ASSERT_EQ(cursor.BindParamValue(static_cast<int32_t>(i), values.back().get()), 1) << Conditions(cursor);
      }
      ASSERT_EQ(cursor.Open(), 1) << Conditions(cursor);
      Rows rows;
      while (cursor.FetchNext() == 1) rows.push_back(CurrentRow(cursor));
      EXPECT_EQ(rows, r.expected);
      cursor.Close();
    }
  }
}

// Parameters of each type go into SQLite and read back with SQLite itself.
TEST_F(OdbcCursorTest, ParametersOfEachTypeReachSqlite) {
  ASSERT_EQ(Lite("CREATE TABLE P (C TEXT, N TEXT, D TEXT, I INTEGER, S INTEGER, F REAL, DT TEXT, TM TEXT, "
                 "TS TEXT, B BLOB, Z INTEGER)")
                .size(),
            0u);
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EveryType values;
  // The markers take the values in the order of Params(), which must match the table's columns;
  // the last one, Z, receives the NULL.
  ASSERT_EQ(c.Run("INSERT INTO P VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  values.Params()),
            1)
      << c.LastConditions();
  // hex() makes the blob readable as text, and Z IS NULL gives 1 only if the NULL arrived as a
  // NULL.
  EXPECT_EQ(Lite("SELECT C, N, D, I, S, F, DT, TM, TS, hex(B), Z IS NULL FROM P"),
            (Rows{{"it's", "1234567890123.45", "-12.125", "-2147483647", "-32768", "0.1", "0995-03-07", "09:05:07",
                   "2024-02-29 23:59:58.250", "DEAD00EF", "1"}}))
      << "SQLite's driver writes a timestamp with milliseconds";
}

}  // namespace
