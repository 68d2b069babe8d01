// Smoke tests of the private PostgreSQL server that the differential tests
// of this binary compare against: it starts, answers, reports failures and
// leaves nothing behind when it stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pgserver.h"

namespace {

// Sends SQL scripts through PgServer and compares the answered rows as text. The environment is
// registered during static initialization, before the tests run, and googletest owns the object
// from then on. Most tests borrow the shared server and check Running first, since their queries
// depend on it. The last test starts a server of its own, because stopping the shared one would
// take it away from the others.
[[maybe_unused]] auto* const kPgEnvironment =
    ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

using Rows = std::vector<tavtest::PgRow>;

TEST(PgServerTest, SharedServerAnswersSelectOne) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  Rows rows;
  ASSERT_TRUE(pg.Query("SELECT 1", &rows)) << pg.Error();
  EXPECT_EQ(rows, (Rows{{"1"}}));
}

TEST(PgServerTest, QueryReturnsTheRowsOfEveryStatementInOrder) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  Rows rows;
  ASSERT_TRUE(pg.Query("SET IntervalStyle = sql_standard;\n"
                       "SELECT 1, 'a b', NULL::text;\n"
                       "SELECT x FROM generate_series(2, 3) AS x;\n"
                       "SHOW IntervalStyle;\n",
                       &rows))
      << pg.Error();
  // SET adds no row, and the other statements' rows follow one another in a single list. NULL
  // comes back as an empty string, so a row cannot tell the two apart.
  EXPECT_EQ(rows, (Rows{{"1", "a b", ""}, {"2"}, {"3"}, {"sql_standard"}}));
}

TEST(PgServerTest, ServerListensOnlyOnItsPrivateSocket) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  Rows rows;
  ASSERT_TRUE(pg.Query("SHOW listen_addresses; SHOW unix_socket_directories;", &rows)) << pg.Error();
  // An empty listen_addresses means PostgreSQL opens no TCP port, which leaves the socket in the
  // server's own directory as the way in.
  EXPECT_EQ(rows, (Rows{{""}, {pg.Directory()}}));
}

TEST(PgServerTest, FailingStatementStopsTheScriptWithPsqlsMessage) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  Rows rows;
  // The first SELECT succeeds before the second fails, yet its row must not be answered either.
  EXPECT_FALSE(pg.Query("SELECT 1; SELECT no_such_column; SELECT 2;", &rows));
  EXPECT_NE(pg.Error().find("no_such_column"), std::string::npos) << pg.Error();
  EXPECT_EQ(rows, Rows{}) << "a failed script answers no rows";
  ASSERT_TRUE(pg.Query("SELECT 3", &rows)) << "the server survives a failed script: " << pg.Error();
  EXPECT_EQ(rows, (Rows{{"3"}}));
}

TEST(PgServerTest, StopShutsTheServerDownAndRemovesItsDirectory) {
  tavtest::PgServer pg;
  ASSERT_TRUE(pg.Start()) << pg.Error();
  ASSERT_TRUE(pg.Start()) << "a second Start of a running server succeeds";
  // Copied before Stop, because the path is needed afterwards to check that the directory is gone.
  const std::string dir = pg.Directory();
  ASSERT_FALSE(dir.empty());
  // PostgreSQL keeps this file while it runs, so it shows a live server in that directory.
  EXPECT_TRUE(std::filesystem::exists(dir + "/data/postmaster.pid"));
  Rows rows;
  ASSERT_TRUE(pg.Query("SELECT 'private'", &rows)) << pg.Error();
  EXPECT_EQ(rows, (Rows{{"private"}}));

  pg.Stop();
  EXPECT_FALSE(pg.Running());
  EXPECT_FALSE(std::filesystem::exists(dir));
  rows.clear();
  EXPECT_FALSE(pg.Query("SELECT 1", &rows));
  EXPECT_NE(pg.Error().find("not running"), std::string::npos) << pg.Error();
  pg.Stop();  // stopping twice is harmless
}

}  // namespace
