// The README's kel demo: examples/kel-demo.sh on the FoxPro driver, its
// transcript golden, and the same session on the private PostgreSQL server
// through tavodbc, where every check of the script holds as well.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/kel-module/korvrun.h"
#include "tests/support/packages.h"
#include "tests/support/pgserver.h"

namespace moduletest {
namespace {

static auto* const kPg = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

// The build tree: korv is <build>/host/korv.
fs::path BuildTree() { return fs::path(KEL_KORV).parent_path().parent_path(); }

using KelDemo = KorvModule;

TEST_F(KelDemo, TheSessionOnTheFoxProDriverMatchesItsGolden) {
  const std::string cmd = "bash " + std::string(KEL_DEMO_SCRIPT) + " " + BuildTree().string() + " > " +
                          (mDir / "demo.txt").string() + " 2>&1";
  const int rc = std::system(cmd.c_str());
  std::string out = Read(mDir / "demo.txt");
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
  // The first line names the temporary directory.
  const size_t first = out.find('\n');
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, first).rfind("Temporary directory /tmp/kel-demo-", 0), 0u) << out;
  Golden("kel-demo", out.substr(first + 1));
}

TEST_F(KelDemo, TheSameSessionRunsOnPostgreSqlThroughTheOdbcDriver) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  std::vector<tavtest::PgRow> rows;
  ASSERT_TRUE(pg.Query("DROP DATABASE IF EXISTS demo; CREATE DATABASE demo", &rows)) << pg.Error();
  // No name settings: PostgreSQL keeps the regular names SHOP and DOORS as
  // shop and doors, and the driver and the browser follow that fold.
  ASSERT_TRUE(pg.Query("\\c demo\nCREATE SCHEMA shop", &rows)) << pg.Error();
  const std::string driver = tavtest::PackageLibrary("odbc-postgresql", "psqlodbca.so");
  ASSERT_FALSE(driver.empty()) << "odbc-postgresql is not installed";
  Write(mDir / "odbcinst.ini", "[PgAnsi]\nDriver=" + driver + "\n");
  Write(mDir / "odbc.ini", "[Demo]\nDriver=PgAnsi\nServername=" + pg.Directory() + "\nPort=" + pg.Port() +
                               "\nDatabase=demo\nUsername=postgres\n");
  std::string ini = Read(fs::path(TAV_FIXTURE_DIR) / "TAV.INI");
  Write(mDir / "TAV.INI", ini +
                              "\n[ENVIRONMENTS]\nDemo=Demo\n\n[KEL_CATALOGS]\nDemo=DEMO\n\n"
                              "[Demo]\nDriver=OdbcDriver\n\n[OdbcDriver]\nPath=" TAV_ODBC_PROGRAM "\n");
  mOwnIni = true;
  std::string transcript;
  const std::string script = Read(fs::path(KEL_DEMO_SCRIPT).replace_extension(".ks"));
  // A namespace of its own: a driver of an earlier run may still be ending.
  setenv("TAV_IPC_NAMESPACE", mDir.filename().c_str(), 1);
  setenv("ODBCSYSINI", mDir.c_str(), 1);
  setenv("ODBCINI", (mDir / "odbc.ini").c_str(), 1);
  const int rc = Run(script, &transcript, "--module MODULE_PATH --drawing demo.kvd");
  unsetenv("ODBCSYSINI");
  unsetenv("ODBCINI");
  unsetenv("TAV_IPC_NAMESPACE");
  EXPECT_EQ(rc, 0) << transcript;
  // The CDF file as on the FoxPro driver: the key of the row each linked
  // object (the two doors and the display attribute) shows, and its handle.
  EXPECT_EQ(Read(mDir / "doors.cdf"), "1,\"13\"\r\n1,\"14\"\r\n1,\"1B\"\r\n");
  ASSERT_TRUE(pg.Query("\\c demo\nSELECT id, rtrim(name) FROM shop.doors ORDER BY 1", &rows)) << pg.Error();
  const std::vector<tavtest::PgRow> expected = {{"1", "oak"}, {"2", "pine"}};
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace moduletest
