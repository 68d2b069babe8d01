// Test helper of the ODBC driver tests: data sources of the test's own
// odbcinst.ini and odbc.ini (SQLite on a file in the test's directory, the
// private PostgreSQL server, the scripted driver of tests/odbc/programs),
// TAV environments on tavodbc, and the sources read directly (the SQLite
// library, psql). Free of the client interface, so that tests of the
// driver's own classes can use it too.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tav/foundation/libstart.h"
#include "tests/protocol/chanfixture.h"
#include "tests/server/proxyclient.h"
#include "tests/support/pgserver.h"

namespace odbctest {

using proxytest::AreaTexts;
using proxytest::Narrow;
using proxytest::Wide;
using Rows = std::vector<std::vector<std::string>>;
inline constexpr const char* kNull = "<null>";

// The shared object that `package` installs under an odbc/ directory
// whose file name is `file`; empty when dpkg does not list it.
inline std::string PackageLibrary(const std::string& package, const std::string& file) {
  std::string out;
  if (FILE* pipe = popen(("dpkg -L " + package + " 2>/dev/null").c_str(), "r")) {
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
      std::string path(line);
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos && path.substr(slash + 1) == file &&
          path.find("/odbc/") != std::string::npos)
        out = path;
    }
    pclose(pipe);
  }
  return out;
}

// The test's data sources and TAV environments:
//   Lite  SQLite on lite.db beside the ini files
//   Pg    the private PostgreSQL server, database postgres, user postgres
// Options of an environment come from WriteOdbcIni's `options`.
class OdbcTest : public chantest::ChannelTest {
 protected:
  void SetUp() override {
    KeepEnv({"TAV", "TAV_IPC_NAMESPACE", "ODBCSYSINI", "ODBCINI"});
    chantest::ChannelTest::SetUp();
    mSqliteDriver = PackageLibrary("libsqliteodbc", "libsqlite3odbc.so");
    mPgDriver = PackageLibrary("odbc-postgresql", "psqlodbca.so");
    ASSERT_FALSE(mSqliteDriver.empty()) << "libsqliteodbc is not installed";
    ASSERT_FALSE(mPgDriver.empty()) << "odbc-postgresql is not installed";
    // The driver manager keeps the first paths it reads for the whole
    // process: the files live in one directory per test process, each test
    // writes them anew.
    mOdbcDir = "/tmp/tavodbc-ini-" + std::to_string(getpid());
    std::error_code ignored;
    std::filesystem::create_directories(mOdbcDir, ignored);
    setenv("ODBCSYSINI", mOdbcDir.c_str(), 1);
    setenv("ODBCINI", (mOdbcDir + "/odbc.ini").c_str(), 1);
    // The same path in every test: the manager may answer from what it read.
    mLiteFile = mOdbcDir + "/lite.db";
    std::filesystem::remove(mLiteFile, ignored);
    WriteOdbcIni();
    WriteTavIni();
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
  }
  void TearDown() override {
    chantest::ExpectNoSanitizerReport(chantest::ReadFile(LogPath()));
    chantest::ChannelTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(mOdbcDir, ignored);
  }

  // odbcinst.ini names the two real drivers (and `drivers` more); odbc.ini
  // the data sources Lite and Pg (and `sources` more). `trace` switches the
  // driver manager's trace into <dir>/trace.log.
  void WriteOdbcIni(const std::string& drivers = "", const std::string& sources = "",
                    bool trace = false) {
    chantest::WriteFile(mOdbcDir + "/odbcinst.ini",
                        "[ODBC]\nTrace=" + std::string(trace ? "Yes" : "No") + "\nTraceFile=" +
                            TracePath() + "\n\n[SQLite3]\nDriver=" + mSqliteDriver +
                            "\n\n[PgAnsi]\nDriver=" + mPgDriver + "\n\n" + drivers);
    std::string pg;
    tavtest::PgServer* server = UsesPg() ? &tavtest::SharedPgServer() : nullptr;
    if (server && server->Running())
      pg = "[Pg]\nDriver=PgAnsi\nServername=" + server->Directory() + "\nPort=" + server->Port() +
           "\nDatabase=postgres\n\n";
    chantest::WriteFile(mOdbcDir + "/odbc.ini", "[Lite]\nDriver=SQLite3\nDatabase=" + mLiteFile +
                                                "\nTimeout=5000\n\n" + pg + sources);
  }
  // TAV.INI: environments Lite and Pg (and `extra` sections) on tavodbc,
  // `options` in each of the two sections.
  void WriteTavIni(const std::string& options = "", const std::string& extra = "") {
    WriteIni("[Lite]\nDriver=OdbcDriver\n" + options + "\n[Pg]\nDriver=OdbcDriver\n" + options +
                 "\n" + extra + "\n[OdbcDriver]\nPath=" + std::string(TAV_ODBC_PROGRAM) + "\n",
             /*logFile=*/true);
  }
  // Tests that reach the private PostgreSQL server say so: only they start it.
  virtual bool UsesPg() const { return false; }
  std::string TracePath() const { return mOdbcDir + "/trace.log"; }

  // Runs `sql` on the SQLite file directly; the rows as text.
  Rows Lite(const std::string& sql) {
    Rows rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(mLiteFile.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        row.push_back(text ? reinterpret_cast<const char*>(text) : kNull);
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
  }
  // Runs `sql` through psql on the private server.
  std::vector<tavtest::PgRow> Psql(const std::string& sql) {
    std::vector<tavtest::PgRow> rows;
    tavtest::PgServer& server = tavtest::SharedPgServer();
    EXPECT_TRUE(server.Query(sql, &rows)) << server.Error();
    return rows;
  }

  std::string mSqliteDriver;
  std::string mPgDriver;
  std::string mLiteFile;
  std::string mOdbcDir;
};

}  // namespace odbctest
