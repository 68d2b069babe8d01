// Test helper of the ODBC driver tests, and of the KEL core's tests through
// tavodbc: data sources of the test's own odbcinst.ini and odbc.ini (SQLite
// on a file in the test's directory, the private PostgreSQL server, the
// scripted driver of tests/odbc/programs), TAV environments on tavodbc, and
// the sources read directly (the SQLite library, psql). Free of the client
// interface, so that tests of the driver's own classes can use it too.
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
#include "tests/support/packages.h"
#include "tests/support/pgserver.h"

namespace odbctest {

using proxytest::AreaTexts;
using proxytest::Narrow;
using proxytest::Wide;
using Rows = std::vector<std::vector<std::string>>;
inline constexpr const char* kNull = "<null>";

using tavtest::PackageLibrary;

// The ODBC side of a test, beside the fixture that gives it its TAV.INI:
// the test's odbcinst.ini and odbc.ini (ODBCSYSINI, ODBCINI), the TAV.INI
// sections of environments on tavodbc, and the sources read directly.
//   Lite  SQLite on lite.db beside the ini files
//   Pg    the private PostgreSQL server, database postgres
class OdbcSources {
 protected:
  // Sets ODBCSYSINI and ODBCINI (kept for StopSources) and writes the ini
  // files; `pg`: the test reaches the private server (only such tests
  // start it).
  void StartSources(bool pg) {
    mUsesPg = pg;
    mSavedOdbc.Save({"ODBCSYSINI", "ODBCINI"});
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
  }
  void StopSources() {
    std::error_code ignored;
    if (!mOdbcDir.empty()) std::filesystem::remove_all(mOdbcDir, ignored);
    mSavedOdbc.Restore();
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
    chantest::WriteFile(mOdbcDir + "/odbc.ini", "[Lite]\nDriver=SQLite3\nDatabase=" + mLiteFile +
                                                "\nTimeout=5000\n\n" + PgSource("Pg") + sources);
  }
  // The odbc.ini section of data source `name` on the private server
  // (empty when the test does not reach it or it does not run); `user` is
  // the one a connect without a user name logs in as.
  std::string PgSource(const std::string& name, const std::string& user = "") const {
    tavtest::PgServer* server = mUsesPg ? &tavtest::SharedPgServer() : nullptr;
    if (!server || !server->Running()) return "";
    return "[" + name + "]\nDriver=PgAnsi\nServername=" + server->Directory() + "\nPort=" + server->Port() +
           "\nDatabase=postgres\n" + (user.empty() ? "" : "Username=" + user + "\n") + "\n";
  }
  // TAV.INI sections of the environments `names` on tavodbc, `options` in
  // each, and the driver's own section.
  static std::string TavSections(const std::vector<std::string>& names, const std::string& options) {
    std::string out;
    for (const std::string& name : names) out += "[" + name + "]\nDriver=OdbcDriver\n" + options + "\n";
    return out + "[OdbcDriver]\nPath=" + std::string(TAV_ODBC_PROGRAM) + "\n\n";
  }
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

  bool mUsesPg = false;
  chantest::SavedEnvironment mSavedOdbc;
  std::string mSqliteDriver;
  std::string mPgDriver;
  std::string mLiteFile;
  std::string mOdbcDir;
};

// The ODBC tests' fixture: its own TAV.INI with the environments Lite and
// Pg on tavodbc (options from WriteTavIni's `options`), the library
// started for the client.
class OdbcTest : public chantest::ChannelTest, public OdbcSources {
 protected:
  void SetUp() override {
    KeepEnv({"TAV", "TAV_IPC_NAMESPACE"});
    chantest::ChannelTest::SetUp();
    StartSources(UsesPg());
    if (HasFatalFailure()) return;
    WriteTavIni();
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
  }
  void TearDown() override {
    chantest::ExpectNoSanitizerReport(chantest::ReadFile(LogPath()));
    chantest::ChannelTest::TearDown();
    StopSources();
  }

  // TAV.INI: environments Lite and Pg (and `extra` sections) on tavodbc,
  // `options` in each of the two sections.
  void WriteTavIni(const std::string& options = "", const std::string& extra = "") {
    WriteIni(TavSections({"Lite", "Pg"}, options) + extra + "\n", /*logFile=*/true);
  }
  // Tests that reach the private PostgreSQL server say so: only they start it.
  virtual bool UsesPg() const { return false; }
};

}  // namespace odbctest
