// Statements through tavodbc in the source's own syntax: what the source
// receives (the scripted driver's log, unixODBC's trace), the same queries
// on SQLite and PostgreSQL, and the session statements that become facts.
#include <filesystem>
#include <string>
#include <vector>

#include "tav/values/char.h"
#include "tav/values/integer.h"
#include "tests/odbc/odbcfixture.h"

namespace {

using namespace odbctest;

static auto* const kPg = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

class OdbcTextTest : public OdbcTest {
 protected:
  bool UsesPg() const override { return true; }
  // Data source and environment "S" on the scripted driver (`script`,
  // statements and options logged); `options` in the environment.
  void Script(const std::string& script, const std::string& options = "") {
    chantest::WriteFile(mOdbcDir + "/script.txt", script + "log " + mOdbcDir + "/statements.log\n");
    WriteOdbcIni("[Scripted]\nDriver=" + std::string(TAV_SCRIPT_ODBC) + "\n",
                 "[S]\nDriver=Scripted\nScript=" + mOdbcDir + "/script.txt\n");
    WriteTavIni(options, "[S]\nDriver=OdbcDriver\n" + options);
  }
  std::string Received() { return chantest::ReadFile(mOdbcDir + "/statements.log"); }
  void PgReady() {
    ASSERT_TRUE(tavtest::SharedPgServer().Running()) << tavtest::SharedPgServer().Error();
    Psql("DROP SCHEMA IF EXISTS t CASCADE; DROP SCHEMA IF EXISTS x CASCADE; CREATE SCHEMA t");
  }
};

TEST_F(OdbcTextTest, SetTransactionSetsConnectionOptionsAndSendsNoText) {
  Script("");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  ASSERT_EQ(c.Exec("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ ONLY"), 1) << c.LastConditions();
  const std::string log = Received();
  EXPECT_NE(log.find("option 108 8\n"), std::string::npos) << log;  // SQL_TXN_ISOLATION
  EXPECT_NE(log.find("option 101 1\n"), std::string::npos) << log;  // SQL_ACCESS_MODE
  EXPECT_EQ(log.find("SET"), std::string::npos) << log;
}

// SET NAMES makes the named set the connection's: nothing is sent to a
// source without a way of its own to take it, prepared or direct.
TEST_F(OdbcTextTest, SetNamesSendsNoText) {
  Script("");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  ASSERT_EQ(c.Exec("SET NAMES 'cp1252'"), 1) << c.LastConditions();
  CTavChar name(10);
  name.SetString(CTavUcStr("cp1250"));
  ASSERT_EQ(c.Run("SET NAMES ?", {&name}), 1) << c.LastConditions();
  EXPECT_EQ(Received().find("SET"), std::string::npos) << Received();
}

TEST_F(OdbcTextTest, SourceReceivesEscapesAndNoIntoList) {
  Script("info 50 8191\ninfo 52 65535\ncolumn A 4 10 0 1\nrow 7\n");  // string and time-date masks
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT UPPER(B) INTO :a FROM X WHERE D = DATE '1995-03-07'")), 1)
      << Conditions(statement);
  const std::string log = Received();
  EXPECT_NE(log.find("SELECT { fn UCASE ( B)} FROM X WHERE D={d '1995-03-07'}\n"), std::string::npos) << log;
}

// CAST goes as CONVERT only to a source that offers CONVERT and does not
// read CAST, and then only to a target the escape gives exactly; any
// other target fails before anything is sent.
TEST_F(OdbcTextTest, CastGoesAsConvertOnlyWhereTheSourceReadsNoCast) {
  struct Case {
    const char* info;
    const char* expected;
  };
  const Case cases[] = {
      {"info 48 1\n", "SELECT { fn CONVERT(B,SQL_INTEGER)} FROM X\n"},
      {"info 48 3\n", "SELECT  CAST (B AS T4) FROM X\n"},
      {"info 48 1\ninfo 165 2\n", "SELECT  CAST (B AS T4) FROM X\n"},
  };
  for (const Case& k : cases) {
    Script(std::string(k.info) + "types 4 1\ncolumn A 4 10 0 1\n");
    std::remove((mOdbcDir + "/statements.log").c_str());
    Client c("S");
    ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
    CTavSqlStmt cast;
    ASSERT_EQ(cast.Prepare(&c.Session(), Wide("SELECT CAST(B AS INTEGER) FROM X")), 1) << Conditions(cast);
    EXPECT_NE(Received().find(k.expected), std::string::npos) << k.info << Received();
    CTavSqlStmt sized;
    if (std::string(k.info) == "info 48 1\n") {
      EXPECT_EQ(sized.Prepare(&c.Session(), Wide("SELECT CAST(B AS CHARACTER(5)) FROM X")), 0);
      EXPECT_TRUE(Holds(sized, 0x0A00)) << Conditions(sized);
      EXPECT_TRUE(Holds(sized, 0xCF00, "cannot be passed to the data source exactly")) << Conditions(sized);
      EXPECT_EQ(Received().find("CHAR"), std::string::npos) << Received();
    } else {
      ASSERT_EQ(sized.Prepare(&c.Session(), Wide("SELECT CAST(B AS CHARACTER(5)) FROM X")), 1) << Conditions(sized);
      EXPECT_NE(Received().find("SELECT  CAST (B AS T1(5)) FROM X\n"), std::string::npos) << Received();
    }
  }
}

// Emulated SET SCHEMA sends nothing and qualifies the names printed after it.
TEST_F(OdbcTextTest, EmulatedSetSchemaQualifiesLaterNames) {
  Script("column A 4 10 0 1\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  ASSERT_EQ(c.Exec("SET SCHEMA 'Sch'"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("DELETE FROM T WHERE T.A = 1"), 1) << c.LastConditions();
  const std::string log = Received();
  EXPECT_EQ(log.find("SET"), std::string::npos) << log;
  EXPECT_NE(log.find("DELETE FROM \"Sch\".T WHERE T.A=1\n"), std::string::npos) << log;
}

TEST_F(OdbcTextTest, SetSchemaFromANullParameterIsRefused) {
  Script("");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavChar value(10);
  value.SetNull();
  EXPECT_EQ(c.Run("SET SCHEMA ?", {&value}), 0);
  EXPECT_TRUE(Holds(c.Last(), 0xCF00, "NULL")) << c.LastConditions();
  CTavChar name(10);
  name.SetString(CTavUcStr("P1"));
  ASSERT_EQ(c.Run("SET SCHEMA ?", {&name}), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("DELETE FROM T"), 1) << c.LastConditions();
  EXPECT_NE(Received().find("DELETE FROM \"P1\".T\n"), std::string::npos) << Received();
}

TEST_F(OdbcTextTest, InformationSchemaTakesTheOptionsName) {
  for (const char* options : {"INFORMATION_SCHEMA=SYS\n", "INFORMATION_SCHEMA=SYS\nSET_SCHEMA=supported\n"}) {
    Script("", options);
    std::remove((mOdbcDir + "/statements.log").c_str());
    Client c("S");
    ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
    ASSERT_EQ(c.Exec("SET SCHEMA 'INFORMATION_SCHEMA'"), 1) << c.LastConditions();
    ASSERT_EQ(c.Exec("DELETE FROM T"), 1) << c.LastConditions();
    const std::string log = Received();
    if (std::string(options).find("SET_SCHEMA") == std::string::npos)
      EXPECT_NE(log.find("DELETE FROM \"SYS\".T\n"), std::string::npos) << log;
    else
      EXPECT_NE(log.find("SET SCHEMA 'SYS' \n"), std::string::npos) << log;
  }
}

TEST_F(OdbcTextTest, ForUpdateRefusesAScrollCursor) {
  Script("column A 4 10 0 1\n");
  Client c("S");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  CTavSqlStmt update;
  ASSERT_EQ(update.Prepare(&c.Session(), Wide("SELECT A FROM X FOR UPDATE OF A")), 1) << Conditions(update);
  CTavClientCursor scroll;
  EXPECT_EQ(scroll.Declare(&update, CTavIdent("S1"), 1, 0), 0);
  EXPECT_TRUE(Holds(scroll, 2304)) << Conditions(scroll);
  CTavSqlStmt plain;
  ASSERT_EQ(plain.Prepare(&c.Session(), Wide("SELECT A FROM X")), 1) << Conditions(plain);
  CTavClientCursor scroll2;
  EXPECT_EQ(scroll2.Declare(&plain, CTavIdent("S2"), 1, 0), 1) << Conditions(scroll2);
}

TEST_F(OdbcTextTest, SetCatalogReachesPostgresWithoutEmulation) {
  PgReady();
  WriteTavIni("SET_SCHEMA=SUPPORTED\n");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  EXPECT_EQ(c.Exec("SET CATALOG 'C1'"), 0);
  EXPECT_TRUE(Holds(c.Last(), 0xCF00, "current database cannot be changed")) << c.LastConditions();
}

// SET SCHEMA 'X' names SQL-92's schema X, which PostgreSQL keeps as x.
TEST_F(OdbcTextTest, EmulatedSetSchemaOnPostgres) {
  PgReady();
  Psql("CREATE SCHEMA X; CREATE TABLE X.t (a INTEGER); INSERT INTO X.t VALUES (5)");
  Client c("Pg", "postgres");
  ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
  ASSERT_EQ(c.Exec("SET SCHEMA 'X'"), 1) << c.LastConditions();
  Rows rows;
  ASSERT_EQ(c.Query("SELECT T.A FROM T", &rows), 1) << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"5"}}));
  CTavSqlStmt statement;
  ASSERT_EQ(statement.Prepare(&c.Session(), Wide("SELECT A INTO :a FROM T WHERE A = 5")), 1) << Conditions(statement);
  CTavInteger a;
  ASSERT_EQ(statement.BindColumnValue(0, &a), 1) << Conditions(statement);
  ASSERT_EQ(statement.Execute(), 1) << Conditions(statement);
  int32_t got = 0;
  a.GetLong(&got);
  EXPECT_EQ(got, 5);
}

// One corpus of queries on the same rows in SQLite, PostgreSQL and the
// library's own evaluation (a FoxPro catalog through tavfxp); each
// source answers every construct it knows with the same rows, and one it
// lacks with its own message.
TEST_F(OdbcTextTest, CorpusGivesTheSameRowsOnTheSourcesAndTheLibrary) {
  PgReady();
  Lite("CREATE TABLE T (A INTEGER, B VARCHAR(20), C VARCHAR(20))");
  Lite("INSERT INTO T VALUES (1, 'Abc', 'x'), (2, '  pad  ', 'y'), (3, 'zeta', 'z')");
  Psql("CREATE TABLE t.t (a INTEGER, b VARCHAR(20), c VARCHAR(20));"
       "INSERT INTO t.t VALUES (1, 'Abc', 'x'), (2, '  pad  ', 'y'), (3, 'zeta', 'z')");
  struct Query {
    const char* sql;
    Rows expected;
    bool lite;  // SQLite knows the construct in the form it is sent
    bool padded = false;  // the answer depends on the blanks after a value
  };
  const Query corpus[] = {
      {"SELECT A FROM T WHERE A >= 2 ORDER BY A DESC", {{"3"}, {"2"}}, true},
      {"SELECT UPPER(B), LOWER(B) FROM T WHERE A = 1", {{"ABC", "abc"}}, true},
      {"SELECT B || C FROM T WHERE A = 3", {{"zetaz"}}, true, true},
      {"SELECT X.A FROM (SELECT A FROM T WHERE A < 3) X ORDER BY 1", {{"1"}, {"2"}}, true},
      {"SELECT Y.A AS N FROM T Y WHERE Y.C = 'y'", {{"2"}}, true},
      // Both ends trimmed: the source's functions, or the short form.
      {"SELECT TRIM(B) || '|' FROM T WHERE A = 2", {{"pad|"}}, true},
      {"SELECT TRIM(BOTH FROM B) || '|' FROM T WHERE A = 2", {{"pad|"}}, true},
      // SQLite's driver offers none of these escapes, nor the SQL-92 forms.
      {"SELECT CHAR_LENGTH(B) FROM T WHERE A = 3", {{"4"}}, false, true},
      {"SELECT SUBSTRING(B FROM 2 FOR 2) FROM T WHERE A = 3", {{"et"}}, false},
      {"SELECT TRIM(LEADING FROM B) || '|' FROM T WHERE A = 2", {{"pad  |"}}, false, true},
      {"SELECT TRIM(TRAILING FROM B) || '|' FROM T WHERE A = 2", {{"  pad|"}}, false},
      {"SELECT POSITION('e' IN B) FROM T WHERE A = 3", {{"2"}}, false},
  };
  std::vector<std::string> sources = {"Lite", "Pg"};
#ifdef TAV_FOX_PROGRAM
  // The library's own evaluation of the same rows, on a FoxPro catalog.
  const std::string catalog = mOdbcDir + "/fox";
  std::filesystem::create_directories(catalog + "/s");
  WriteTavIni("", "[Fox]\nDriver=FoxDriver\nFOX=" + catalog + "\nFOX.S=s\nCATALOG=FOX\nSCHEMA=S\nNAMES=cp1252\n\n"
                  "[FOXPRO CODEPAGE NUMBERS]\ncp1252=3\n\n[FoxDriver]\nPath=" +
                      std::string(TAV_FOX_PROGRAM) + "\n");
  {
    Client fox("Fox");
    ASSERT_TRUE(fox.Connected()) << Conditions(fox.Session());
    ASSERT_EQ(fox.Exec("CREATE TABLE T (A INTEGER, B CHARACTER VARYING(20), C CHARACTER VARYING(20))"), 1)
        << fox.LastConditions();
    for (const char* row : {"1, 'Abc', 'x'", "2, '  pad  ', 'y'", "3, 'zeta', 'z'"})
      ASSERT_EQ(fox.Exec(std::string("INSERT INTO T VALUES (") + row + ")"), 1) << fox.LastConditions();
  }
  sources.push_back("Fox");
#endif
  for (const std::string& dsn : sources) {
    const bool pg = dsn == "Pg";
    const bool everything = dsn != "Lite";  // the library evaluates every construct itself
    Client c(dsn, pg ? "postgres" : "");
    ASSERT_TRUE(c.Connected()) << Conditions(c.Session());
    if (pg) {
      ASSERT_EQ(c.Exec("SET SCHEMA 't'"), 1) << c.LastConditions();
    }
    // FoxPro keeps a CHARACTER VARYING value at its full length: values
    // are compared without their trailing blanks, and what those blanks
    // change is not asked there.
    const bool fox = dsn == "Fox";
    for (const Query& q : corpus) {
      if (fox && q.padded) continue;
      Rows rows;
      const int result = c.Query(q.sql, &rows);
      if (fox)
        for (auto& row : rows)
          for (auto& cell : row) cell.erase(cell.find_last_not_of(' ') + 1);
      if (everything || q.lite) {
        EXPECT_EQ(result, 1) << dsn << ": " << q.sql << ": " << c.LastConditions();
        EXPECT_EQ(rows, q.expected) << dsn << ": " << q.sql;
      } else {
        EXPECT_EQ(result, 0) << q.sql;
        EXPECT_TRUE(Holds(c.Last(), 0xCF00, "[SQLite]")) << q.sql << ": " << c.LastConditions();
        EXPECT_TRUE(rows.empty()) << q.sql;
      }
    }
  }
}

}  // namespace
