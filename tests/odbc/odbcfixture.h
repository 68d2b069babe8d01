// Test helper of the ODBC driver tests: data sources of the test's own
// odbcinst.ini and odbc.ini (SQLite on a file in the test's directory, the
// private PostgreSQL server, the scripted driver of tests/odbc/programs),
// TAV environments on tavodbc, and a client session that sends statements,
// binds parameters and reads cursors through the client interface.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tav/client/clientapp.h"
#include "tav/client/cursor.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/libstart.h"
#include "tav/protocol/descarray.h"
#include "tests/protocol/chanfixture.h"
#include "tests/server/proxyclient.h"
#include "tests/support/pgserver.h"

namespace odbctest {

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

// "<code> <message>" of every condition `object` holds, most recent first.
inline std::string Conditions(CTavClientObj& object) {
  std::string out;
  const int32_t n = object.ConditionCount();
  for (int32_t i = 0; i < n; ++i) {
    if (!out.empty()) out += "; ";
    out += std::to_string(object.ConditionCode(i));
    if (const CTavUcStr* message = object.ConditionMessage(i)) out += " " + Narrow(*message);
  }
  return out;
}

// The codes of the conditions `object` holds, oldest first.
inline std::vector<int32_t> Codes(CTavClientObj& object) {
  std::vector<int32_t> out;
  for (int32_t i = object.ConditionCount() - 1; i >= 0; --i) out.push_back(object.ConditionCode(i));
  return out;
}

// True when a condition of `object` has `code` (and `text` in its message
// when given).
inline bool Holds(CTavClientObj& object, int32_t code, const std::string& text = "") {
  for (int32_t i = 0; i < object.ConditionCount(); ++i) {
    if (object.ConditionCode(i) != code) continue;
    if (text.empty()) return true;
    const CTavUcStr* message = object.ConditionMessage(i);
    if (message && Narrow(*message).find(text) != std::string::npos) return true;
  }
  return false;
}

// The target values of the cursor's current row as text.
inline std::vector<std::string> CurrentRow(CTavClientObj& cursor) {
  std::vector<std::string> row;
  CTavDDA* area = cursor.Area();
  const int32_t n = TavGetColumnCount(*area);
  for (int32_t i = 0; i < n; ++i) {
    CTavValue* v = TavGetTarget(*area, i)->Bound();
    if (!v || v->IsNull()) {
      row.push_back(kNull);
    } else {
      CTavUcStr s;
      v->GetString(&s);
      row.push_back(Narrow(s));
    }
  }
  return row;
}

// One client application with one session on an environment.
class Client {
 public:
  Client(const std::string& environment, const std::string& user = "",
         const std::string& password = "") {
    mApp = std::make_unique<CTavClientApp>();
    if (mApp->Init() != 1) return;
    mSession = std::make_unique<CTavClientSession>(mApp.get());
    mSession->Connect(Wide(environment), Wide(user), Wide(password));
  }
  ~Client() {
    mLast.reset();
    mSession.reset();
    mApp.reset();
  }
  bool Connected() const { return mSession && mSession->IsConnected(); }
  CTavClientSession& Session() { return *mSession; }

  int Exec(const std::string& sql) { return ExecText(Wide(sql)); }
  int ExecText(const CTavUcStr& sql) {
    auto statement = std::make_unique<CTavSqlStmt>();
    const int result = statement->ExecuteImmediate(mSession.get(), sql);
    mLast = std::move(statement);
    return result;
  }
  int Native(const std::string& text) { return NativeText(Wide(text)); }
  int NativeText(const CTavUcStr& text) {
    auto native = std::make_unique<CTavNativeStmt>();
    const int result = native->ExecuteNative(mSession.get(), text);
    mLast = std::move(native);
    return result;
  }
  // Prepares `sql`, binds `params` (owned by the caller) and executes it.
  int Run(const std::string& sql, const std::vector<CTavValue*>& params) {
    auto statement = std::make_unique<CTavSqlStmt>();
    int result = statement->Prepare(mSession.get(), Wide(sql));
    for (size_t i = 0; result == 1 && i < params.size(); ++i)
      result = statement->BindParamValue(static_cast<int32_t>(i), params[i]);
    if (result == 1) result = statement->Execute();
    mLast = std::move(statement);
    return result;
  }
  // Every row of a query as text, read by a forward cursor.
  int Query(const std::string& sql, Rows* rows) {
    rows->clear();
    auto statement = std::make_unique<CTavSqlStmt>();
    if (statement->Prepare(mSession.get(), Wide(sql)) != 1) {
      mLast = std::move(statement);
      return 0;
    }
    auto cursor = std::make_unique<CTavClientCursor>();
    const CTavIdent name(("Q" + std::to_string(++mQueries)).c_str());
    if (cursor->Declare(statement.get(), name, 0, 0) != 1 || cursor->Open() != 1) {
      mLast = std::move(cursor);
      return 0;
    }
    int result = 1;
    for (;;) {
      if (cursor->FetchNext() != 1) {
        const int32_t code = cursor->ConditionCount() > 0 ? cursor->ConditionCode(0) : 0;
        if (code != 0x0203 && code != 0x0200) result = 0;
        break;
      }
      rows->push_back(CurrentRow(*cursor));
    }
    if (result != 1) {
      mLast = std::move(cursor);
      return 0;
    }
    cursor->Close();
    mLast = std::move(statement);
    return 1;
  }
  CTavClientObj& Last() { return *mLast; }
  std::string LastConditions() { return mLast ? Conditions(*mLast) : std::string(); }
  int32_t Info(int32_t code) {
    int32_t value = -7;
    mSession->GetInfo(code, &value);
    return value;
  }

 private:
  std::unique_ptr<CTavClientApp> mApp;
  std::unique_ptr<CTavClientSession> mSession;
  std::unique_ptr<CTavClientObj> mLast;
  int32_t mQueries = 0;
};

// The test's data sources and TAV environments:
//   Lite  SQLite on <dir>/lite.db
//   Pg    the private PostgreSQL server, database postgres, user postgres
// Options of an environment come from WriteOdbcIni's `options`.
class OdbcTest : public chantest::ChannelTest {
 protected:
  void SetUp() override {
    for (const char* name : {"TAV", "TAV_IPC_NAMESPACE", "ODBCSYSINI", "ODBCINI"}) {
      const char* value = getenv(name);
      mSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    chantest::ChannelTest::SetUp();
    mSqliteDriver = PackageLibrary("libsqliteodbc", "libsqlite3odbc.so");
    mPgDriver = PackageLibrary("odbc-postgresql", "psqlodbca.so");
    ASSERT_FALSE(mSqliteDriver.empty()) << "libsqliteodbc is not installed";
    ASSERT_FALSE(mPgDriver.empty()) << "odbc-postgresql is not installed";
    mLiteFile = mDir + "/lite.db";
    setenv("ODBCSYSINI", mDir.c_str(), 1);
    setenv("ODBCINI", (mDir + "/odbc.ini").c_str(), 1);
    WriteOdbcIni();
    WriteTavIni();
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
  }
  void TearDown() override {
    std::string log = chantest::ReadFile(LogPath());
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error:"), std::string::npos) << log;
    chantest::ChannelTest::TearDown();
    for (const auto& [name, value] : mSaved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  // odbcinst.ini names the two real drivers (and `drivers` more); odbc.ini
  // the data sources Lite and Pg (and `sources` more). `trace` switches the
  // driver manager's trace into <dir>/trace.log.
  void WriteOdbcIni(const std::string& drivers = "", const std::string& sources = "",
                    bool trace = false) {
    chantest::WriteFile(mDir + "/odbcinst.ini",
                        "[ODBC]\nTrace=" + std::string(trace ? "Yes" : "No") + "\nTraceFile=" +
                            TracePath() + "\n\n[SQLite3]\nDriver=" + mSqliteDriver +
                            "\n\n[PgAnsi]\nDriver=" + mPgDriver + "\n\n" + drivers);
    std::string pg;
    tavtest::PgServer& server = tavtest::SharedPgServer();
    if (server.Running())
      pg = "[Pg]\nDriver=PgAnsi\nServername=" + server.Directory() + "\nPort=" + server.Port() +
           "\nDatabase=postgres\n\n";
    chantest::WriteFile(mDir + "/odbc.ini", "[Lite]\nDriver=SQLite3\nDatabase=" + mLiteFile +
                                                "\nTimeout=5000\n\n" + pg + sources);
  }
  // TAV.INI: environments Lite and Pg (and `extra` sections) on tavodbc,
  // `options` in each of the two sections.
  void WriteTavIni(const std::string& options = "", const std::string& extra = "") {
    WriteIni("[Lite]\nDriver=OdbcDriver\n" + options + "\n[Pg]\nDriver=OdbcDriver\n" + options +
                 "\n" + extra + "\n[OdbcDriver]\nPath=" + std::string(TAV_ODBC_PROGRAM) + "\n",
             /*logFile=*/true);
  }
  std::string TracePath() const { return mDir + "/trace.log"; }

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

  std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
  std::string mSqliteDriver;
  std::string mPgDriver;
  std::string mLiteFile;
};

}  // namespace odbctest
