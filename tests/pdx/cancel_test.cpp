// A client killed while its statement runs: tavpdx notices within a
// fraction of a second, stops the statement and ends the connection, as it
// does for a client killed between statements.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/ipc.h"
#include "tests/pdx/pdxdriver.h"
#include "tests/pdx/pxcheck.h"

extern "C" {
#include <paradox.h>
}

namespace {

using namespace pdxtest;

using PdxCancel = PdxDriverTest;

TEST_F(PdxCancel, StatementOfAKilledClientStopsAndTheDriverEnds) {
  // Three tables of 150 rows: their product is 3,375,000 rows, each row of
  // the innermost one read from the companion again for every pair of the
  // others: minutes of work.
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 150; ++i) rows.push_back({std::to_string(i)});
  for (const char* t : {"a", "b", "c"}) ASSERT_TRUE(PxWrite(Sales() + t + ".db", {{"N", pxfShort, 2}}, rows));
  const std::string program = std::string(TAV_TEST_PROGRAM_DIR) + "/tavtest_pdxclient";
  const char* argv[] = {program.c_str(), "Pdx", "query",
                        "SELECT COUNT(*) FROM DATA.SALES.A, DATA.SALES.B, DATA.SALES.C", nullptr};
  PlatProcess client;
  uint32_t error = 0;
  ASSERT_TRUE(PlatSpawnDetachedArgs(program.c_str(), argv, LogPath().c_str(), &client, &error)) << error;
  // The statement is under way once the innermost table has been read a
  // few times over.
  ASSERT_TRUE(chantest::WaitFor([&] { return Requests(11).size() > 1000; }, 60000)) << Requests(11).size();
  const int pid = DriverPid();
  ASSERT_NE(pid, 0);
  PlatProcess driver;
  ASSERT_TRUE(driver.Open(pid, &error)) << error;
  kill(client.Pid(), SIGKILL);
  ASSERT_EQ(client.WaitEnd(10000, &error), 1);
  // Its only connection ended, the driver ends after its short idle wait
  // (TAV_TEST_IDLE_MS): the statement did not run on.
  EXPECT_EQ(driver.WaitEnd(30000, &error), 1) << "the driver still runs the dead client's statement";
}

}  // namespace
