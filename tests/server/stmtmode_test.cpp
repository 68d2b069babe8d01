// Tests of a driver process in statement mode 3 that keeps the skeleton's
// node factory and statements: every text is parsed through the default
// factory, printed back and run by the library's engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tav/sql/parse/parser.h"
#include "tests/protocol/chanfixture.h"
#include "tests/server/proxyclient.h"

namespace {

using namespace proxytest;

class StatementModeTest : public chantest::ChannelTest {
 protected:
  void SetUp() override {
    KeepEnv({"TAV", "TAV_IPC_NAMESPACE", "TAV_MEMDRV_ROWS", "TAV_MEMDRV_FACTORY"});
    chantest::ChannelTest::SetUp();
    setenv("TAV_MEMDRV_ROWS", "5", 1);
    setenv("TAV_MEMDRV_FACTORY", "1", 1);
    WriteIni("[Mem]\nDriver=MemDriver\n\n[MemDriver]\nPath=" + chantest::ProgramPath("memdrv") + "\n");
  }
};

TEST_F(StatementModeTest, DefaultFactoryCarriesStatementsToTheEngine) {
  Client c;
  ASSERT_EQ(c.Connect("Mem"), 0u) << AreaTexts(c.mArea);
  // Executed at once and prepared: both reach the session reprinted.
  ASSERT_EQ(c.Execute("insert into t (a, c) values (6, 'six')"), 0u) << AreaTexts(c.mArea);
  Rows rows;
  ASSERT_EQ(c.Query("select a, c from t where a >= 4 order by a desc", false, &rows), 0u)
      << AreaTexts(c.mArea);
  EXPECT_EQ(rows, (Rows{{"6", "six       "}, {"5", "R000005   "}, {"4", "R000004   "}}));
  ASSERT_EQ(c.Execute("delete from t where a < 5"), 0u) << AreaTexts(c.mArea);
  ASSERT_EQ(c.Query("select count(*) from t", false, &rows), 0u) << AreaTexts(c.mArea);
  EXPECT_EQ(rows, (Rows{{"2"}}));
}

TEST_F(StatementModeTest, SyntaxErrorOfTheTranslationReachesTheClient) {
  Client c;
  ASSERT_EQ(c.Connect("Mem"), 0u) << AreaTexts(c.mArea);
  const CTavUcStr bad("select from where");
  CTavParser parser(bad);
  const TavConditionCode expected = Raised([&] { parser.Check(); });
  ASSERT_NE(expected, 0u);
  EXPECT_EQ(c.Execute("select from where"), expected);
  Rows rows;
  EXPECT_EQ(c.Query("select from where", false, &rows), expected);
  // The connection goes on serving.
  ASSERT_EQ(c.Query("select a from t where a = 2", false, &rows), 0u) << AreaTexts(c.mArea);
  EXPECT_EQ(rows, (Rows{{"2"}}));
}

}  // namespace
