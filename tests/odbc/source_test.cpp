// The capability words of the real sources against their own SQLGetInfo
// answers, and clients working in parallel.
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <thread>

#include "tests/odbc/odbcfixture.h"

namespace {

using namespace odbctest;

// The variable exists so that the call runs during static initialisation, before the tests start.
// googletest owns the environment and deletes it.
static auto* const kPg = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

class OdbcSourceTest : public OdbcTest {
 protected:
  bool UsesPg() const override { return true; }
};

// The capability words a source's own answers give, read here through the
// driver manager.
struct Answers {
  // The fields are compared with Info(0), Info(8), Info(9) and Info(10), in this order.
  uint32_t caps = 0, columns = 0, params = 0, isolation = 0;
};

// Works out the expected words a second time from plain ODBC calls, without the driver under test,
// so the two can be compared. autocommit must match the setting the client gets from its ini file,
// because the transaction bits depend on it.
Answers ReadDirectly(const std::string& connection, bool autocommit) {
  Answers a;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  EXPECT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  EXPECT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  // A connection string naming the driver library: the driver manager
  // keeps no configuration of this process's earlier tests in the way.
  SQLCHAR out[1024] = {0};
  SQLSMALLINT outLength = 0;
  const SQLRETURN connected =
      SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, out, sizeof out, &outLength,
                       SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(connected)) {
    SQLCHAR state[6] = {0}, text[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT n = 0;
    SQLError(env, dbc, SQL_NULL_HSTMT, state, &native, text, sizeof text, &n);
    // Recorded without leaving the function: the ASSERT macros need a function that returns void.
    ADD_FAILURE() << connection << ": " << state << " " << text;
  }
  SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF);
  char text[256] = {0};
  SQLSMALLINT length = 0;
  // A source that does not answer counts as writable.
  const bool readOnly = SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DATA_SOURCE_READ_ONLY, text, sizeof text, &length)) &&
                        text[0] == 'Y';
  SQLUINTEGER mask = 0;
  if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_TXN_ISOLATION_OPTION, &mask, sizeof mask, nullptr))) {
    // Each level has its own bit and a writable bit, which is 0x01 for the two lower levels, 0x02
    // for repeatable read and 0x04 for serializable. A writable source with read committed and
    // serializable gives 0x11 | 0x44 = 0x55.
    const uint32_t w = readOnly ? 0 : 1;
    if (mask & SQL_TXN_READ_UNCOMMITTED) a.isolation |= 0x08 | w;
    if (mask & (SQL_TXN_READ_COMMITTED | 0x10)) a.isolation |= 0x10 | w;
    if (mask & SQL_TXN_REPEATABLE_READ) a.isolation |= 0x20 | (w << 1);
    if (mask & SQL_TXN_SERIALIZABLE) a.isolation |= 0x40 | (w << 2);
  } else {
    a.isolation = 0x78 | (readOnly ? 0 : 0x07);
  }
  a.caps = 0xE79FFF73u;
  if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_POSITIONED_STATEMENTS, &mask, sizeof mask, nullptr)))
    a.caps |= ((mask & 1) ? 0x08000000u : 0) | ((mask & 2) ? 0x10000000u : 0);
  else
    a.caps |= 0x18000000u;
  SQLUSMALLINT word = 0;
  if (!autocommit) {
    // An answer of 0 means no transactions; a failed call counts as having them.
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_TXN_CAPABLE, &word, sizeof word, nullptr)) || word != 0) {
      a.caps |= 0x200000;
      // a & (a - 1) clears the lowest set bit, so the result is nonzero when two or more bits are
      // set: 0x11 & 0x10 = 0x10, but 0x10 & 0x0F = 0.
      if (a.isolation == 0 || (a.isolation & (a.isolation - 1)) != 0) a.caps |= 0x400000;
    }
  }
  bool owners = true;
  // An empty term alone does not rule owners out; the maximum name length must be 0 or unanswered
  // too.
  if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_OWNER_TERM, text, sizeof text, &length)) && (length == 0 || !text[0])) {
    word = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_MAX_OWNER_NAME_LEN, &word, sizeof word, nullptr)) || word == 0)
      owners = false;
  }
  // Clears the owner term, which would otherwise still be in the buffer and could be taken for a
  // qualifier.
  memset(text, 0, sizeof text);
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_QUALIFIER_TERM, text, sizeof text, &length)))
    a.caps |= 0x0C;
  else if (text[0])
    a.caps |= 0x08 | (owners ? 0x04 : 0);
  else if (owners)
    a.caps |= 0x08;
  // The information schema, where the source lists it by its folded names.
  EXPECT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  // Reset so that a failed call leaves 0, which selects the upper case names.
  word = 0;
  SQLGetInfo(dbc, SQL_IDENTIFIER_CASE, &word, sizeof word, nullptr);
  const bool lower = word == SQL_IC_LOWER;
  if (SQL_SUCCEEDED(SQLTables(stmt, nullptr, 0, (SQLCHAR*)(lower ? "information_schema" : "INFORMATION_SCHEMA"),
                              SQL_NTS, (SQLCHAR*)(lower ? "tables" : "TABLES"), SQL_NTS,
                              (SQLCHAR*)"'SYSTEM TABLE','VIEW','TABLE'", SQL_NTS)) &&
      SQL_SUCCEEDED(SQLFetch(stmt)))
    a.caps |= 0x80;
  SQLFreeStmt(stmt, SQL_DROP);
  // With autocommit off the catalog query may have opened a transaction, which is ended here.
  if (!autocommit) SQLTransact(SQL_NULL_HENV, dbc, SQL_ROLLBACK);
  // The type table: the first answered candidate of each TAV type.
  struct Candidate {
    uint32_t bit;
    std::vector<SQLSMALLINT> types;
  };
  // A bit value may span several bits, and any answered candidate sets all of them, so the order
  // in a list does not change the result. A source with SQL_VARCHAR alone gets 0x2 | 0x10000 =
  // 0x10002.
  const std::vector<Candidate> candidates = {
      {0x2, {SQL_CHAR, SQL_VARCHAR}},
      {0x4, {SQL_NUMERIC, SQL_DECIMAL, SQL_REAL, SQL_DOUBLE}},
      {0x8, {SQL_DECIMAL, SQL_NUMERIC, SQL_REAL, SQL_DOUBLE}},
      {0x10, {SQL_INTEGER, SQL_BIGINT, SQL_REAL, SQL_DOUBLE}},
      {0x20, {SQL_SMALLINT, SQL_TINYINT, SQL_INTEGER, SQL_REAL, SQL_DOUBLE}},
      {0x40, {SQL_FLOAT, SQL_REAL, SQL_DOUBLE}},
      {0x80, {SQL_REAL, SQL_DOUBLE}},
      {0x100, {SQL_DOUBLE, SQL_REAL}},
      {0x200, {SQL_DATE, SQL_TIMESTAMP}},
      {0xC00, {SQL_TIME}},
      {0x3000, {SQL_TIMESTAMP, SQL_DATE}},
      {0xC000, {SQL_TIMESTAMP}},
      {0x10000, {SQL_VARCHAR, SQL_CHAR}},
      {0x20000, {SQL_BINARY, SQL_VARBINARY}},
      {0x40000, {SQL_VARBINARY, SQL_BINARY}},
  };
  EXPECT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  for (const Candidate& c : candidates) {
    for (SQLSMALLINT type : c.types) {
      // A result set left open by the previous type would make the next SQLGetTypeInfo fail;
      // without an open one this does nothing.
      SQLFreeStmt(stmt, SQL_CLOSE);
      if (SQLGetTypeInfo(stmt, type) == SQL_ERROR || !SQL_SUCCEEDED(SQLFetch(stmt))) continue;
      a.columns |= c.bit;
    }
  }
  // No type answered is read as no type table, so every type is assumed: bits 1 to 18.
  if (a.columns == 0) a.columns = 0x7FFFE;
  SQLFreeStmt(stmt, SQL_DROP);
  SQLUSMALLINT exists = SQL_TRUE;
  // Just a definite "no" gives 0x2; if the call itself fails, parameters get the same types as
  // columns.
  a.params = SQL_SUCCEEDED(SQLGetFunctions(dbc, SQL_API_SQLDESCRIBEPARAM, &exists)) && exists == SQL_FALSE
                 ? 0x2
                 : a.columns;
  // ODBC requires this order: disconnect, then free the connection, then the environment.
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return a;
}

TEST_F(OdbcSourceTest, RealSourcesAnswerTheirOwnCapabilities) {
  for (const char* dsn : {"Lite", "Pg"}) {
    for (bool autocommit : {true, false}) {
      // Written before the Client is constructed, so that it connects with the same autocommit
      // setting that ReadDirectly is given.
      WriteTavIni(autocommit ? "" : "AUTOCOMMIT=OFF\n");
      tavtest::PgServer& pg = tavtest::SharedPgServer();
      const std::string connection =
          std::string(dsn) == "Lite"
              ? "DRIVER=" + mSqliteDriver + ";Database=" + mLiteFile + ";"
              : "DRIVER=" + mPgDriver + ";Servername=" + pg.Directory() + ";Port=" + pg.Port() +
                    ";Database=postgres;UID=postgres;";
      const Answers expected = ReadDirectly(connection, autocommit);
      Client c(dsn, "postgres");
      ASSERT_TRUE(c.Connected()) << dsn << ": " << Conditions(c.Session());
      EXPECT_EQ(static_cast<uint32_t>(c.Info(0)), expected.caps) << dsn << std::hex << " " << c.Info(0);
      EXPECT_EQ(static_cast<uint32_t>(c.Info(8)), expected.columns) << dsn << std::hex << " " << c.Info(8);
      EXPECT_EQ(static_cast<uint32_t>(c.Info(9)), expected.params) << dsn;
      EXPECT_EQ(static_cast<uint32_t>(c.Info(10)), expected.isolation) << dsn;
    }
  }
}

TEST_F(OdbcSourceTest, ParallelClientsWorkOnTheirOwnConnections) {
  ASSERT_EQ(Lite("CREATE TABLE P (T INTEGER, I INTEGER)").size(), 0u);
  std::vector<std::unique_ptr<Client>> clients;
  // All clients connect before any thread starts: a failing ASSERT leaves the test, and destroying
  // a running std::thread would end the process.
  for (int t = 0; t < 4; ++t) {
    clients.push_back(std::make_unique<Client>("Lite"));
    ASSERT_TRUE(clients.back()->Connected()) << Conditions(clients.back()->Session());
  }
  std::vector<std::thread> threads;
  // One counter for each thread, in a vector that never grows, so no lock is needed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop goes on changing it; the vectors are taken by reference and
    // outlive the threads.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i)
        if (clients[static_cast<size_t>(t)]->Exec("INSERT INTO P VALUES (" + std::to_string(t) + ", " +
                                                  std::to_string(i) + ")") != 1)
          ++failures[static_cast<size_t>(t)];
    });
  }
  // The counters and the table may be read once every thread has ended.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  // 4 threads with 10 rows each give 40 rows and 4 different values of T.
  EXPECT_EQ(Lite("SELECT COUNT(*), COUNT(DISTINCT T) FROM P"), (Rows{{"40", "4"}}));
}

}  // namespace
