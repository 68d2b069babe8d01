// The demo program run as the README runs it: it must go through to the
// end (exit status 0), show the SQL it ran, its rows and the deliberate
// error's SQLSTATE, leave no temporary directory behind, and run again at
// once while the first run's driver program is still ending.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#ifndef TAV_DEMO_PROGRAM
#error "TAV_DEMO_PROGRAM: the path of tav_demo (tests/CMakeLists.txt defines it)"
#endif

namespace {

struct DemoRun {
  int mStatus = -1;  // exit status; -1 when it did not exit normally
  std::string mOutput;  // standard output and error
};

DemoRun RunDemo() {
  DemoRun run;
  FILE* pipe = popen(TAV_DEMO_PROGRAM " 2>&1", "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.mOutput.append(buffer, n);
  const int status = pclose(pipe);
  run.mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class DemoProgramTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { sFirst = RunDemo(); }
  static DemoRun sFirst;
};
DemoRun DemoProgramTest::sFirst;

TEST_F(DemoProgramTest, RunsToTheEndWithStatusZero) {
  EXPECT_EQ(sFirst.mStatus, 0) << sFirst.mOutput;
  EXPECT_NE(sFirst.mOutput.find("The demo ran to the end"), std::string::npos) << sFirst.mOutput;
  EXPECT_EQ(sFirst.mOutput.find("FAILED"), std::string::npos) << sFirst.mOutput;
  EXPECT_EQ(sFirst.mOutput.find("Sanitizer"), std::string::npos) << sFirst.mOutput;
  EXPECT_EQ(sFirst.mOutput.find("runtime error:"), std::string::npos) << sFirst.mOutput;
}

TEST_F(DemoProgramTest, ShowsTheSqlTheRowsAndTheDeliberateCondition) {
  struct Expected {
    const char* mWhat;
    const char* mLine;
  };
  static const Expected kLines[] = {
      {"the table created", "\nSQL> CREATE TABLE PARTS (PARTNO CHARACTER(6), "},
      {"the index created", "\nSQL> CREATE UNIQUE INDEX PARTNO ON PARTS (PARTNO)\n  ok\n"},
      {"the prepared INSERT", "\nSQL> INSERT INTO PARTS (PARTNO, NAME, PRICE, QTY, SUPPLIER) VALUES (?, ?, ?, ?, ?)\n"},
      {"the indexed lookup's row", "\n  N-2001 | nut M6 |  0.05 | 1200\n  (1 row)\n"},
      {"a joined row with its non-ASCII city", "\n  W-3001 | washer 6 mm       | Nordic Metal   | Z\xC3\xBCrich\n"},
      {"a group", "\n  ACME     |     3 |  2020 |     0.4\n"},
      {"a positioned update", "\n  B-1002: UPDATE PARTS SET QTY=820 WHERE CURRENT OF RESTOCK (was 320)\n"},
      {"the deliberate error", "\n  refused, as expected:\n  SQLSTATE 23000, condition 8960: "},
      {"the row after the update", "\n  H-5001 | hinge 60 mm       |  540\n"},
      {"a table of INFORMATION_SCHEMA.TABLES", "\n  SUPPLIER   | BASE TABLE\n  (2 rows)\n"},
      {"the disconnect", "\nDisconnected.\n"},
  };
  for (const Expected& e : kLines)
    EXPECT_NE(sFirst.mOutput.find(e.mLine), std::string::npos) << e.mWhat << "\n" << sFirst.mOutput;
}

TEST_F(DemoProgramTest, RemovesItsTemporaryDirectory) {
  const std::string lead = "Temporary directory ";
  const size_t at = sFirst.mOutput.find(lead);
  ASSERT_NE(at, std::string::npos) << sFirst.mOutput;
  const size_t begin = at + lead.size();
  const std::string dir = sFirst.mOutput.substr(begin, sFirst.mOutput.find(' ', begin) - begin);
  ASSERT_EQ(dir.rfind("/tmp/tavdemo-", 0), 0u) << dir;
  EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
}

// The driver of the run before ends a few seconds after its client; a run
// at once must start a driver of its own, not reach that one.
TEST_F(DemoProgramTest, RunsAgainAtOnce) {
  const DemoRun second = RunDemo();
  EXPECT_EQ(second.mStatus, 0) << second.mOutput;
  EXPECT_NE(second.mOutput.find("The demo ran to the end"), std::string::npos) << second.mOutput;
}

}  // namespace
