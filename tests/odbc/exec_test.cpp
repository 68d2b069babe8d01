// Direct execution through tavodbc: statements reach SQLite and PostgreSQL,
// row counts, queries refused, native text passed unchanged, transactions.
#include "tests/odbc/odbcfixture.h"

namespace {

using namespace odbctest;


class OdbcExecTest : public OdbcTest {};

TEST_F(OdbcExecTest, StatementsReachSqliteWithTheirRowCounts) {
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  ASSERT_EQ(c.Exec("CREATE TABLE T (A INTEGER, B CHARACTER VARYING(20))"), 1) << c.LastConditions();
  EXPECT_EQ(c.Last().RowCount(), 0);
  ASSERT_EQ(c.Exec("INSERT INTO T VALUES (1, 'one')"), 1) << c.LastConditions();
  EXPECT_EQ(c.Last().RowCount(), 1);
  ASSERT_EQ(c.Exec("INSERT INTO T VALUES (2, 'two')"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO T VALUES (3, 'three')"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("UPDATE T SET B = 'many' WHERE A >= 2"), 1) << c.LastConditions();
  EXPECT_EQ(c.Last().RowCount(), 2);
  ASSERT_EQ(c.Exec("DELETE FROM T WHERE A = 3"), 1) << c.LastConditions();
  EXPECT_EQ(c.Last().RowCount(), 1);
  EXPECT_EQ(Lite("SELECT A, B FROM T ORDER BY A"), (Rows{{"1", "one"}, {"2", "many"}}));
}

// sqliteodbc lists no DECIMAL or NUMERIC type; their SQL-92 names go, and
// SQLite gives them its NUMERIC affinity, in a column and in CAST alike
// (its "double", the stand-in it lists, made every such value a REAL).
TEST_F(OdbcExecTest, DecimalReachesSqliteByItsOwnName) {
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  ASSERT_EQ(c.Exec("CREATE TABLE T (D DECIMAL(10,2), H INTEGER)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO T VALUES (20, 20)"), 1) << c.LastConditions();
  EXPECT_EQ(Lite("SELECT typeof(D), D / 3 FROM T"), (Rows{{"integer", "6"}}));
  Rows rows;
  ASSERT_EQ(c.Query("SELECT CAST(H AS DECIMAL(10,2)) / 3, CAST(H AS CHAR(5)) || '|' FROM T", &rows), 1)
      << c.LastConditions();
  EXPECT_EQ(rows, Lite("SELECT CAST(H AS DECIMAL(10,2)) / 3, CAST(H AS CHAR(5)) || '|' FROM T"));
  EXPECT_EQ(rows, (Rows{{"6", "20|"}}));
}

// Exact literals reach SQLite with their digits as written and come back
// so; an INTEGER column whose value is beyond 32 bits (SQLite's are 64)
// fails with 22003 instead of a number cut silently.
TEST_F(OdbcExecTest, ExactNumbersKeepTheirDigitsOnSqlite) {
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  ASSERT_EQ(c.Exec("CREATE TABLE T (K DECIMAL(18), I INTEGER)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO T VALUES (123456789012345678, 7)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO T VALUES (-99999999999999999, 123456789012)"), 1) << c.LastConditions();
  EXPECT_EQ(Lite("SELECT K FROM T ORDER BY I"), (Rows{{"123456789012345678"}, {"-99999999999999999"}}));
  Rows rows;
  ASSERT_EQ(c.Query("SELECT K, K + 1, 123456789012345678 FROM T WHERE I = 7", &rows), 1) << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"123456789012345678", "123456789012345679", "123456789012345678"}}));
  EXPECT_EQ(c.Query("SELECT I FROM T WHERE K < 0", &rows), 0);
  EXPECT_TRUE(Holds(c.Last(), 0x2203)) << c.LastConditions();
}

TEST_F(OdbcExecTest, ChangesThatMeetNoRowSucceedWithCountZero) {
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  ASSERT_EQ(c.Exec("CREATE TABLE T (A INTEGER)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("CREATE TABLE U (A INTEGER)"), 1) << c.LastConditions();
  for (const char* sql : {"UPDATE T SET A = 2 WHERE A = 1", "DELETE FROM T WHERE A = 1",
                          "INSERT INTO U SELECT A FROM T"}) {
    EXPECT_EQ(c.Exec(sql), 1) << sql << ": " << c.LastConditions();
    EXPECT_EQ(c.Last().RowCount(), 0) << sql;
  }
}

TEST_F(OdbcExecTest, QueryCannotBeExecutedDirectly) {
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  ASSERT_EQ(c.Exec("CREATE TABLE T (A INTEGER)"), 1) << c.LastConditions();
  EXPECT_EQ(c.Exec("SELECT A FROM T"), 0);
  EXPECT_TRUE(Holds(c.Last(), 1795)) << c.LastConditions();
}

TEST_F(OdbcExecTest, NativeTextReachesTheSourceUnchanged) {
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  // Not SQL-92: the library's parser would refuse it.
  ASSERT_EQ(c.Native("CREATE TABLE N (A INTEGER PRIMARY KEY AUTOINCREMENT, B TEXT)"), 1)
      << c.LastConditions();
  ASSERT_EQ(c.Native("INSERT INTO N (B) VALUES ('x'), ('y')"), 1) << c.LastConditions();
  EXPECT_EQ(Lite("SELECT A, B FROM N ORDER BY A"), (Rows{{"1", "x"}, {"2", "y"}}));
}

TEST_F(OdbcExecTest, SourceErrorPostsItsTextAndTheMappedCondition) {
  Client c("Lite");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EXPECT_EQ(c.Exec("INSERT INTO MISSING VALUES (1)"), 0);
  EXPECT_TRUE(Holds(c.Last(), 0xCF00, "no such table")) << c.LastConditions();
}

}  // namespace
