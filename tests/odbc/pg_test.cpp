// tavodbc on the private PostgreSQL server: transactions with AUTOCOMMIT
// OFF, parameters of every type read back with psql, result columns, the
// source's errors and warnings, a role that needs its password.
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tests/odbc/odbcfixture.h"

namespace {

using namespace odbctest;

static auto* const kPg = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

class OdbcPgTest : public OdbcTest {
 protected:
  bool UsesPg() const override { return true; }
  void SetUp() override {
    OdbcTest::SetUp();
    ASSERT_TRUE(tavtest::SharedPgServer().Running()) << tavtest::SharedPgServer().Error();
    // Each test starts from an empty schema of its own name.
    Psql("DROP SCHEMA IF EXISTS t CASCADE; CREATE SCHEMA t");
  }
  std::string Cell(const std::string& sql) {
    auto rows = Psql(sql);
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "<" + std::to_string(rows.size()) + " rows>";
  }
};

TEST_F(OdbcPgTest, AutocommitOffCommitAndRollbackReallyAct) {
  WriteTavIni("AUTOCOMMIT=off\n");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EXPECT_NE(c.Info(0) & 0x200000, 0) << "transactions";
  ASSERT_EQ(c.Exec("CREATE TABLE t.k (a INTEGER)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("COMMIT WORK"), 1) << c.LastConditions();
  EXPECT_EQ(c.Info(1), 0);
  ASSERT_EQ(c.Exec("INSERT INTO t.k VALUES (1)"), 1) << c.LastConditions();
  EXPECT_EQ(c.Info(1), 1);
  EXPECT_EQ(Cell("SELECT count(*) FROM t.k"), "0") << "not visible before the commit";
  ASSERT_EQ(c.Exec("COMMIT WORK"), 1) << c.LastConditions();
  EXPECT_EQ(c.Info(1), 0);
  EXPECT_EQ(Cell("SELECT count(*) FROM t.k"), "1");
  ASSERT_EQ(c.Exec("INSERT INTO t.k VALUES (2)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("ROLLBACK WORK"), 1) << c.LastConditions();
  EXPECT_EQ(c.Info(1), 0);
  EXPECT_EQ(Cell("SELECT count(*) FROM t.k"), "1");
}

TEST_F(OdbcPgTest, AutocommitOnReportsNoOpenWork) {
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EXPECT_EQ(c.Info(0) & 0x200000, 0);
  ASSERT_EQ(c.Exec("CREATE TABLE t.k (a INTEGER)"), 1) << c.LastConditions();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(c.Exec("INSERT INTO t.k VALUES (1)"), 1) << c.LastConditions();
    EXPECT_EQ(c.Info(1), 0);
  }
  EXPECT_EQ(Cell("SELECT count(*) FROM t.k"), "3");
}

TEST_F(OdbcPgTest, RowCountsAndNoneForCreateTable) {
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  ASSERT_EQ(c.Exec("CREATE TABLE t.k (a INTEGER)"), 1) << c.LastConditions();
  EXPECT_EQ(c.Last().RowCount(), 0);
  ASSERT_EQ(c.Exec("INSERT INTO t.k VALUES (1)"), 1) << c.LastConditions();
  EXPECT_EQ(c.Last().RowCount(), 1);
  ASSERT_EQ(c.Exec("INSERT INTO t.k VALUES (2)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("UPDATE t.k SET a = a + 10"), 1) << c.LastConditions();
  EXPECT_EQ(c.Last().RowCount(), 2);
  ASSERT_EQ(c.Exec("DELETE FROM t.k WHERE a = 11"), 1) << c.LastConditions();
  EXPECT_EQ(c.Last().RowCount(), 1);
  // Nothing met: done with 0, not "no data".
  ASSERT_EQ(c.Exec("DELETE FROM t.k WHERE a = 99"), 1) << c.LastConditions();
  EXPECT_EQ(c.Last().RowCount(), 0);
  ASSERT_EQ(c.Exec("UPDATE t.k SET a = 0 WHERE a = 99"), 1) << c.LastConditions();
  EXPECT_EQ(c.Last().RowCount(), 0);
}

TEST_F(OdbcPgTest, ParametersOfEachTypeArriveAsSent) {
  Psql("CREATE TABLE t.p (c VARCHAR(20), n NUMERIC(20,2), d DECIMAL(8,3), i INTEGER, s SMALLINT, "
       "f DOUBLE PRECISION, dt DATE, tm TIME, ts TIMESTAMP, b BYTEA, z VARCHAR(5))");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EveryType values;
  ASSERT_EQ(c.Run("INSERT INTO t.p VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  values.Params()),
            1)
      << c.LastConditions();
  auto rows = Psql("SELECT c, n, d, i, s, f, dt, tm, ts, encode(b, 'hex'), z IS NULL FROM t.p");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (tavtest::PgRow{"it's", "1234567890123.45", "-12.125", "-2147483647", "-32768",
                                     "0.1", "0995-03-07", "09:05:07", "2024-02-29 23:59:58.25",
                                     "dead00ef", "t"}));
}

// A TIME WITH TIME ZONE value is a time, never a timestamp's fields: it
// goes as SQL_TIME with its local time of day.
TEST_F(OdbcPgTest, TimeWithTimeZoneParameterGoesAsATime) {
  Psql("CREATE TABLE t.z (tm TIME)");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavTime zoned;
  zoned.SetWithTimeZone(1);
  ASSERT_EQ(zoned.SetTime(21, 4, 3), 1);
  ASSERT_EQ(zoned.DatetimeCode(), kTavDtTimeTz);
  ASSERT_EQ(c.Run("INSERT INTO t.z VALUES (?)", {&zoned}), 1) << c.LastConditions();
  EXPECT_EQ(Cell("SELECT tm FROM t.z"), "21:04:03");
}

TEST_F(OdbcPgTest, ResultColumnsTakeTheSourceTypes) {
  Psql("CREATE TABLE t.c (c CHAR(3), v VARCHAR(7), x TEXT, n NUMERIC(18,4), d NUMERIC(9,2), "
       "g BIGINT, i INTEGER, s SMALLINT, r REAL, f DOUBLE PRECISION, dt DATE, tm TIME(0), "
       "t6 TIMESTAMP(6), t0 TIMESTAMP(0), b BYTEA, y TEXT);"
       "INSERT INTO t.c VALUES ('ab', 'seven', repeat('x', 300), 12345678.5678, 1234567.25, "
       "900719925474099, 7, 8, 1.5, 2.25, '2001-02-03', '04:05:06', '2001-02-03 04:05:06.123456', "
       "'2001-02-03 04:05:06', '\\xdeadbeef', repeat('y', 5000))");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(),
                              Wide("SELECT c, v, x, n, d, g, i, s, r, f, dt, tm, t6, t0, b, y FROM t.c")),
            1)
      << Conditions(statement);
  const std::vector<std::string> types = {
      "CHARACTER(3)", "CHARACTER VARYING(7)", "CHARACTER VARYING(4000)", "NUMERIC(18,4)",
      "NUMERIC(9,2)", "NUMERIC(20", "INTEGER", "SMALLINT", "REAL", "FLOAT(15)", "DATE",
      "TIME", "TIMESTAMP", "TIMESTAMP(0)", "", "CHARACTER VARYING(4000)"};
  ASSERT_EQ(statement.ColumnCount(), 16);
  for (int32_t i = 0; i < 16; ++i) {
    if (i == 14) continue;
    CTavUcStr printed;
    statement.ColumnDesc(i)->Type()->PrintType(&printed);
    EXPECT_EQ(Narrow(printed).substr(0, types[static_cast<size_t>(i)].size()), types[static_cast<size_t>(i)])
        << "column " << i;
  }
  CTavClientCursor cursor;
  ASSERT_EQ(cursor.Declare(&statement, CTavIdent("R"), 0, 0), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.Open(), 1) << Conditions(cursor);
  // The text of 300 characters arrives whole; the one of 5000 is cut at a
  // value's limit, and said so.
  ASSERT_EQ(cursor.FetchNext(), 1) << Conditions(cursor);
  EXPECT_TRUE(Holds(cursor, 0x0104)) << Conditions(cursor);
  const auto row = CurrentRow(cursor);
  EXPECT_EQ(row[0], "ab ");
  EXPECT_EQ(row[1], "seven");
  EXPECT_EQ(row[2], std::string(300, 'x'));
  EXPECT_EQ(row[15], std::string(4000, 'y'));
  EXPECT_EQ(row[3], "12345678.5678");
  EXPECT_EQ(row[5], "900719925474099");
  EXPECT_EQ(row[12], "2001-02-03 04:05:06.123456");
  EXPECT_EQ(row[13], "2001-02-03 04:05:06");
  CTavValue* b = TavGetTarget(*cursor.Area(), 14)->Bound();
  uint8_t got[8] = {0};
  int32_t bitCount = 0;
  ASSERT_EQ(b->GetBinary(got, 64, &bitCount), 1);
  EXPECT_EQ(bitCount, 32);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
}

// USER reaches the source as its escape, which psqlODBC offers: the
// session's user, in the select list and in a condition.
TEST_F(OdbcPgTest, UserIsTheSessionsUser) {
  Psql("CREATE TABLE t.one (a INTEGER); INSERT INTO t.one VALUES (1)");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  Rows rows;
  ASSERT_EQ(c.Query("SELECT USER FROM t.one", &rows), 1) << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"postgres"}}));
  ASSERT_EQ(c.Query("SELECT a FROM t.one WHERE USER = 'postgres'", &rows), 1) << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"1"}}));
}

// CAST reaches PostgreSQL as CAST with the target as written: the
// server's own rounding and arithmetic, and the declared type of the
// result (psqlODBC's CONVERT had made CAST(2 AS REAL) the text '2' and
// dropped every length, precision and scale).
TEST_F(OdbcPgTest, CastGivesTheServersAnswerAndType) {
  Psql("CREATE TABLE t.w (h INTEGER, e CHAR(8)); INSERT INTO t.w VALUES (20, 'Alice')");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  Rows rows;
  ASSERT_EQ(c.Query("SELECT CAST(2.5 AS INTEGER), CAST(-2.5 AS INTEGER), CAST(1234.567 AS DECIMAL(10,2)), "
                    "CAST(e AS CHAR(2)), CAST(h AS CHAR(5)) || '|' FROM t.w",
                    &rows),
            1)
      << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"3", "-3", "1234.57", "Al", "20|"}}));
  ASSERT_EQ(c.Query("SELECT CAST(2 AS REAL) / 3 FROM t.w", &rows), 1) << c.LastConditions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(std::stod(rows[0][0]), 2.0 / 3, 1e-6) << rows[0][0];
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT CAST(h AS CHAR(5)), CAST(h AS DECIMAL(10,2)), "
                                                 "CAST(h AS REAL), CAST(h AS DOUBLE PRECISION) FROM t.w")),
            1)
      << Conditions(statement);
  const std::vector<std::string> types = {"CHARACTER(5)", "NUMERIC(10,2)", "REAL", "FLOAT(15)"};
  ASSERT_EQ(statement.ColumnCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    CTavUcStr printed;
    statement.ColumnDesc(i)->Type()->PrintType(&printed);
    EXPECT_EQ(Narrow(printed), types[static_cast<size_t>(i)]) << "column " << i;
  }
}

// A literal with an exponent is approximate: PostgreSQL, which reads
// 1E300 as an exact number, multiplies it as DOUBLE PRECISION.
TEST_F(OdbcPgTest, ExponentLiteralsAreApproximate) {
  Psql("CREATE TABLE t.one (a INTEGER); INSERT INTO t.one VALUES (1)");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT 1E300 * 10, 2.5E0 / 2 FROM t.one")), 1)
      << Conditions(statement);
  ASSERT_EQ(statement.ColumnCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    CTavUcStr printed;
    statement.ColumnDesc(i)->Type()->PrintType(&printed);
    EXPECT_EQ(Narrow(printed), "FLOAT(15)") << "column " << i;
  }
  Rows rows;
  ASSERT_EQ(c.Query("SELECT 1E300 * 10, 2.5E0 / 2 FROM t.one", &rows), 1) << c.LastConditions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(std::stod(rows[0][0]) / 1e301, 1.0, 1e-12) << rows[0][0];
  EXPECT_EQ(std::stod(rows[0][1]), 1.25) << rows[0][1];
}

// PostgreSQL folds a regular name to lower case: "STAFF", which SQL-92
// reads as STAFF, reaches the table psql made as STAFF; a table made
// through TAV as "SALES" is the one psql reaches by SALES, and browsing
// lists it by the name that reaches it again.
TEST_F(OdbcPgTest, NamesReachTheTablePsqlReaches) {
  Psql("CREATE TABLE t.STAFF (EMPNUM CHAR(3), \"Mixed\" INTEGER); INSERT INTO t.STAFF VALUES ('E1', 7)");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  Rows rows;
  ASSERT_EQ(c.Query("SELECT \"EMPNUM\", \"Mixed\" FROM \"T\".\"STAFF\"", &rows), 1) << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"E1 ", "7"}}));
  ASSERT_EQ(c.Exec("CREATE TABLE \"T\".\"SALES\" (\"ID\" INTEGER)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO T.SALES VALUES (1)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO t.sales (id) VALUES (2)"), 1) << c.LastConditions();
  EXPECT_EQ(Cell("SELECT sum(id) FROM t.SALES"), "3");
  ASSERT_EQ(c.Query("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = 't' ORDER BY 1", &rows),
            1)
      << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"sales"}, {"staff"}}));
  // The browsed name, delimited as read, and the result's column names.
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT \"Mixed\", EMPNUM FROM \"t\".\"staff\"")), 1)
      << Conditions(statement);
  ASSERT_EQ(statement.ColumnCount(), 2);
  EXPECT_EQ(Narrow(statement.ColumnDesc(0)->Name().Name()), "Mixed");
  EXPECT_NE(statement.ColumnDesc(0)->Name().IsDelimited(), 0);
  EXPECT_EQ(Narrow(statement.ColumnDesc(1)->Name().Name()), "EMPNUM");
  EXPECT_EQ(statement.ColumnDesc(1)->Name().IsDelimited(), 0);
}

// NAMES=cp1252 becomes the server's client encoding WIN1252, at the
// connect and by SET NAMES, which is never sent as text: "café €" goes and
// comes back whole, and the work before it stands.
TEST_F(OdbcPgTest, TheConnectionsCharacterSetIsTheClientEncoding) {
  WriteTavIni("NAMES=cp1252\nAUTOCOMMIT=off\n");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EXPECT_FALSE(Holds(c.Session(), 0x2C00)) << Conditions(c.Session());
  const CTavUcStr text(u"caf\u00e9 \u20ac");
  ASSERT_EQ(c.Exec("CREATE TABLE t.enc (a VARCHAR(20))"), 1) << c.LastConditions();
  CTavUcStr insert("INSERT INTO t.enc VALUES ('");
  insert.Append(text);
  insert.Append("')");
  ASSERT_EQ(c.ExecText(insert), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("SET NAMES 'cp1252'"), 1) << c.LastConditions();
  // The value read back through a condition on it.
  auto first = [&](const char* sql) {
    CTavSqlStmt statement;
    CTavClientCursor cursor;
    CTavUcStr value;
    if (statement.Prepare(&c.Session(), Wide(sql)) == 1 && cursor.Declare(&statement, CTavIdent("E"), 0, 0) == 1 &&
        cursor.Open() == 1 && cursor.FetchNext() == 1)
      TavGetTarget(*cursor.Area(), 0)->Bound()->GetString(&value);
    return value;
  };
  CTavUcStr shouted(text);
  shouted.Append("!");
  EXPECT_EQ(first("SELECT a || '!' FROM t.enc WHERE a LIKE 'caf%'").Compare(shouted), 0);
  ASSERT_EQ(c.Exec("COMMIT WORK"), 1) << c.LastConditions();
  EXPECT_EQ(Cell("SELECT a FROM t.enc"), "caf\xc3\xa9 \xe2\x82\xac");
  // A set the server has no encoding for, or no set at all: refused
  // before anything changes.
  EXPECT_EQ(c.Exec("SET NAMES 'cp437'"), 0);
  EXPECT_TRUE(Holds(c.Last(), 0x2C00)) << c.LastConditions();
  EXPECT_TRUE(Holds(c.Last(), 0xCF00, "no encoding for this character set")) << c.LastConditions();
  EXPECT_EQ(c.Exec("SET NAMES 'nosuch'"), 0);
  EXPECT_EQ(first("SELECT a FROM t.enc").Compare(text), 0);
}

TEST_F(OdbcPgTest, ANamesSetTheServerCannotTakeFailsTheConnect) {
  WriteTavIni("NAMES=cp437\n");
  Client c("Pg", "postgres");
  EXPECT_FALSE(c.Connected());
  EXPECT_TRUE(Holds(c.Session(), 0xCF00, "no encoding for this character set")) << Conditions(c.Session());
}

// psqlODBC rolls the whole transaction back after a text the server cannot
// take; the work done before is gone, and that is what the caller learns
// (40000), with nothing left open. After an error the server undoes alone
// (a savepoint of its own), the work stands.
TEST_F(OdbcPgTest, AWholeTransactionRolledBackIsReportedAsSuch) {
  WriteTavIni("AUTOCOMMIT=off\n");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  ASSERT_EQ(c.Exec("CREATE TABLE t.k (a INTEGER)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO t.k VALUES (1)"), 1) << c.LastConditions();
  EXPECT_EQ(c.Native("SELEC 1"), 0);
  EXPECT_TRUE(Holds(c.Last(), 0xCF00, "syntax error")) << c.LastConditions();
  EXPECT_TRUE(Holds(c.Last(), 0x4000)) << c.LastConditions();
  EXPECT_EQ(c.Info(1), 0) << "no work left open";
  EXPECT_EQ(c.Exec("INSERT INTO t.k VALUES (2)"), 0) << "the table went with the transaction";
  ASSERT_EQ(c.Exec("ROLLBACK WORK"), 1) << c.LastConditions();
  EXPECT_EQ(Cell("SELECT count(*) FROM pg_tables WHERE schemaname = 't' AND tablename = 'k'"), "0");

  ASSERT_EQ(c.Exec("CREATE TABLE t.k (a INTEGER)"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO t.k VALUES (0)"), 1) << c.LastConditions();
  EXPECT_EQ(c.Exec("UPDATE t.k SET a = 1 / a"), 0);
  EXPECT_TRUE(Holds(c.Last(), 0x220C)) << c.LastConditions();
  EXPECT_FALSE(Holds(c.Last(), 0x4000)) << c.LastConditions();
  EXPECT_EQ(c.Info(1), 1);
  ASSERT_EQ(c.Exec("COMMIT WORK"), 1) << c.LastConditions();
  EXPECT_EQ(Cell("SELECT count(*) FROM t.k"), "1");
}

// Exact numbers keep their digits both ways: a literal reaches the server
// as written, and a NUMERIC comes back with the scale the executed
// statement gives (psqlODBC describes an AVG as NUMERIC(28,6) before it
// runs, (28,16) after) and every digit of it.
TEST_F(OdbcPgTest, ExactNumbersKeepTheirDigits) {
  Psql("CREATE TABLE t.w (h INTEGER); INSERT INTO t.w VALUES (20), (30), (42);"
       "CREATE TABLE t.big (k NUMERIC(18), s CHAR(1))");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  ASSERT_EQ(c.Exec("INSERT INTO t.big VALUES (123456789012345678, 'a')"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("INSERT INTO t.big VALUES (999999999999999999, 'c')"), 1) << c.LastConditions();
  EXPECT_EQ(Cell("SELECT string_agg(k::text, ' ' ORDER BY s) FROM t.big"), "123456789012345678 999999999999999999");
  Rows rows;
  ASSERT_EQ(c.Query("SELECT k, k + 1 FROM t.big WHERE s = 'a'", &rows), 1) << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"123456789012345678", "123456789012345679"}}));
  ASSERT_EQ(c.Query("SELECT k FROM t.big WHERE s = 'c'", &rows), 1) << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"999999999999999999"}}));
  ASSERT_EQ(c.Query("SELECT 1.0 / 3, -123456789012345678, 3.14159265358979323846 FROM t.w WHERE h = 20", &rows), 1)
      << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"0.33333333333333333333", "-123456789012345678", "3.14159265358979323846"}}));
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT AVG(h) FROM t.w")), 1) << Conditions(statement);
  CTavClientCursor cursor;
  ASSERT_EQ(cursor.Declare(&statement, CTavIdent("A"), 0, 0), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.Open(), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.FetchNext(), 1) << Conditions(cursor);
  const CTavValue* avg = TavGetTarget(*cursor.Area(), 0)->Bound();
  CTavUcStr text, type;
  avg->GetString(&text);
  avg->PrintType(&type);
  EXPECT_EQ(Narrow(text), "30.6666666666666667");
  EXPECT_EQ(Narrow(type), "NUMERIC(28,16)");
}

TEST_F(OdbcPgTest, DivisionByZeroPostsTheSourceTextThenTheLibraryCondition) {
  Psql("CREATE TABLE t.z (a INTEGER); INSERT INTO t.z VALUES (0)");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EXPECT_EQ(c.Exec("UPDATE t.z SET a = 1 / a"), 0);
  const std::vector<int32_t> codes = Codes(c.Last());
  ASSERT_GE(codes.size(), 2u) << c.LastConditions();
  EXPECT_TRUE(Holds(c.Last(), 0xCF00, "division by zero")) << c.LastConditions();
  // The mapped condition follows the source's record.
  auto at = std::find(codes.begin(), codes.end(), 0x220C);
  ASSERT_NE(at, codes.end()) << c.LastConditions();
  EXPECT_NE(std::find(codes.begin(), at, 0xCF00), at);
}

TEST_F(OdbcPgTest, WrongPasswordGivesTheServerTextThenTheMappedCondition) {
  WriteOdbcIni("", "", /*trace=*/true);
  {
    Client c("Pg", tavtest::kPgPasswordRole, "wrong");
    EXPECT_FALSE(c.Connected());
    EXPECT_TRUE(Holds(c.Session(), 0xCF00, "password authentication failed")) << Conditions(c.Session());
    EXPECT_TRUE(Holds(c.Session(), 0x0801) || Holds(c.Session(), 0x2800)) << Conditions(c.Session());
  }
  Client good("Pg", tavtest::kPgPasswordRole, tavtest::kPgPassword);
  ASSERT_TRUE(good.Connected()) << Conditions(good.Session());
  // The password reaches neither the driver's log nor the manager's trace.
  EXPECT_EQ(chantest::ReadFile(LogPath()).find(tavtest::kPgPassword), std::string::npos);
  const std::string trace = chantest::ReadFile(TracePath());
  EXPECT_NE(trace.find("SQLConnect"), std::string::npos);
  EXPECT_EQ(trace.find(tavtest::kPgPassword), std::string::npos);
}

TEST_F(OdbcPgTest, CommitClosesEveryResultSet) {
  Psql("CREATE TABLE t.q (a INTEGER); INSERT INTO t.q VALUES (1), (2), (3)");
  WriteTavIni("AUTOCOMMIT=OFF\n");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT a FROM t.q ORDER BY a")), 1) << Conditions(statement);
  CTavClientCursor cursor;
  ASSERT_EQ(cursor.Declare(&statement, CTavIdent("K"), 0, 0), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.Open(), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.FetchNext(), 1) << Conditions(cursor);
  ASSERT_EQ(c.Exec("COMMIT WORK"), 1) << c.LastConditions();
  EXPECT_EQ(cursor.IsOpen(), 0);
  // Opened again it starts from the first row.
  ASSERT_EQ(cursor.Open(), 1) << Conditions(cursor);
  ASSERT_EQ(cursor.FetchNext(), 1) << Conditions(cursor);
  EXPECT_EQ(CurrentRow(cursor), (std::vector<std::string>{"1"}));
}

// A text of n characters: letters that vary with the seed, "end" last.
std::string LongText(size_t n, size_t seed) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += char('a' + (i * 7 + seed * 3 + i / 11) % 26);
  if (n >= 3) out.replace(n - 3, 3, "end");
  return out;
}

// Rows of sixteen text columns of 4000 characters go both ways whole:
// sixteen such parameters of one INSERT (more than one request record
// holds) and the rows fetched back (more than one reply holds), read ahead
// and one row per exchange.
TEST_F(OdbcPgTest, RowsOfSixteenLongTextsTravelWholeBothWays) {
  constexpr size_t kTexts = 16, kLength = 4000;
  std::string create = "CREATE TABLE t.w (k INTEGER", columns = "k", marks = "?";
  for (size_t i = 1; i <= kTexts; ++i) {
    create += ", c" + std::to_string(i) + " TEXT";
    columns += ", c" + std::to_string(i);
    marks += ", ?";
  }
  Psql(create + ")");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  for (int32_t k = 1; k <= 3; ++k) {
    CTavInteger key;
    key.SetLong(k);
    std::vector<std::unique_ptr<CTavChar>> texts;
    std::vector<CTavValue*> params = {&key};
    for (size_t i = 0; i < kTexts; ++i) {
      texts.push_back(std::make_unique<CTavChar>(uint32_t(kLength)));
      texts.back()->SetVarying(1);
      texts.back()->SetString(Wide(LongText(kLength, size_t(k) * 100 + i)));
      params.push_back(texts.back().get());
    }
    ASSERT_EQ(c.Run("INSERT INTO t.w (" + columns + ") VALUES (" + marks + ")", params), 1) << c.LastConditions();
  }
  // What the server holds, read with psql.
  std::string lengths = "k";
  for (size_t i = 1; i <= kTexts; ++i) lengths += ", md5(c" + std::to_string(i) + ")";
  const auto stored = Psql("SELECT " + lengths + " FROM t.w ORDER BY k");
  ASSERT_EQ(stored.size(), 3u);
  for (size_t k = 1; k <= 3; ++k) {
    for (size_t i = 0; i < kTexts; ++i) {
      const std::string want = Psql("SELECT md5('" + LongText(kLength, k * 100 + i) + "')")[0][0];
      EXPECT_EQ(stored[k - 1][i + 1], want) << "row " << k << " column " << i + 1;
    }
  }
  for (const bool readAhead : {true, false}) {
    SCOPED_TRACE(readAhead);
    const clienttest::ReadAheadScope scope(readAhead);
    Rows rows;
    ASSERT_EQ(c.Query("SELECT " + columns + " FROM t.w ORDER BY k", &rows), 1) << c.LastConditions();
    ASSERT_EQ(rows.size(), 3u);
    for (size_t k = 1; k <= 3; ++k) {
      ASSERT_EQ(rows[k - 1].size(), kTexts + 1);
      EXPECT_EQ(rows[k - 1][0], std::to_string(k));
      for (size_t i = 0; i < kTexts; ++i)
        EXPECT_TRUE(rows[k - 1][i + 1] == LongText(kLength, k * 100 + i))
            << "row " << k << " column " << i + 1 << ": " << rows[k - 1][i + 1].size() << " characters";
    }
  }
}

}  // namespace
