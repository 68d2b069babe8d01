// Prepared statements and cursors through tavodbc: queries read forward and
// scrolling, SELECT INTO, parameters, result sets closed by COMMIT.
#include <cstdlib>

#include "tav/values/char.h"
#include "tav/values/integer.h"
#include "tests/odbc/odbcfixture.h"

namespace {

using namespace odbctest;


class OdbcCursorTest : public OdbcTest {
 protected:
  // Table T of `n` rows (A = 1..n, B = 'r<A>') on the SQLite file.
  void Fill(int n) {
    ASSERT_EQ(Lite("CREATE TABLE T (A INTEGER, B VARCHAR(10))").size(), 0u);
    for (int i = 1; i <= n; ++i)
      Lite("INSERT INTO T VALUES (" + std::to_string(i) + ", 'r" + std::to_string(i) + "')");
  }
  // The number of ODBC calls the trace holds so far.
  size_t TracedCalls() {
    const std::string trace = chantest::ReadFile(TracePath());
    size_t n = 0;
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
  WriteOdbcIni("", "", /*trace=*/true);
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT A FROM T ORDER BY A")), 1) << Conditions(statement);
  CTavClientCursor cursor;
  ASSERT_EQ(cursor.Declare(&statement, CTavIdent("F"), 0, 0), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.Open(), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.FetchNext(), 1) << Conditions(cursor);
  const size_t before = TracedCalls();
  EXPECT_EQ(cursor.FetchPrior(), 0);
  EXPECT_TRUE(Holds(cursor, 8710)) << Conditions(cursor);
  EXPECT_EQ(TracedCalls(), before);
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
  ASSERT_EQ(cursor.Declare(&statement, CTavIdent("S"), 1, 0), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.Open(), 1) << Conditions(cursor);
  EXPECT_EQ(cursor.Position(), 1);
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
  ASSERT_EQ(cursor.FetchRelative(0), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"3", "r3"}));
  ASSERT_EQ(cursor.FetchFirst(), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"1", "r1"}));
  // Before the first row: 516, and the cursor stands before it.
  EXPECT_EQ(cursor.FetchPrior(), 0);
  EXPECT_TRUE(Holds(cursor, 516)) << Conditions(cursor);
  EXPECT_EQ(cursor.Position(), 1);
  ASSERT_EQ(cursor.FetchNext(), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"1", "r1"}));
  ASSERT_EQ(cursor.FetchAbsolute(2), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"2", "r2"}));
  ASSERT_EQ(cursor.FetchLast(), 1) << Conditions(cursor);
  EXPECT_EQ(cursor.FetchNext(), 0);
  EXPECT_TRUE(Holds(cursor, 515)) << Conditions(cursor);
  EXPECT_EQ(cursor.Position(), 2);
  ASSERT_EQ(cursor.FetchPrior(), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"4", "r4"}));
}

TEST_F(OdbcCursorTest, ScrollCursorReadsOnDemandAndEndsWithNoData) {
  Fill(3);
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT A FROM T WHERE A > 5")), 1) << Conditions(statement);
  CTavClientCursor cursor;
  ASSERT_EQ(cursor.Declare(&statement, CTavIdent("E"), 1, 0), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.Open(), 1) << Conditions(cursor);
  EXPECT_EQ(cursor.FetchFirst(), 0);
  EXPECT_TRUE(Holds(cursor, 512)) << Conditions(cursor);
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
  EXPECT_EQ(second.Open(), 0);
  EXPECT_TRUE(Holds(second, 0xCF00, "Only one cursor per statement")) << Conditions(second);
  ASSERT_EQ(first.FetchNext(), 1) << Conditions(first);
}

TEST_F(OdbcCursorTest, RepreparingWithOtherColumnsAndParametersIsClean) {
  Fill(3);
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  Rows rows;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(c.Query("SELECT A, B, A FROM T WHERE A < 3 ORDER BY A", &rows), 1) << c.LastConditions();
    EXPECT_EQ(rows, (Rows{{"1", "r1", "1"}, {"2", "r2", "2"}}));
    ASSERT_EQ(c.Query("SELECT B FROM T WHERE A = 3", &rows), 1) << c.LastConditions();
    EXPECT_EQ(rows, (Rows{{"r3"}}));
  }
}

}  // namespace
