// Tests of tables reached through SQL text: the library's engine on a
// driver without tables of its own (tavtest_sqltdrv, statements and cursors
// over SQLite) reads, inserts, updates and deletes rows of T only through
// the texts it sends to the driver's own statements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/proxy.h"
#include "tav/protocol/server/session.h"
#include "tav/protocol/server/sqltable.h"
#include "tav/protocol/server/interdb.h"
#include "tav/values/value.h"
#include "tests/protocol/chanfixture.h"
#include "tests/server/proxyclient.h"

namespace {

using namespace proxytest;

class SqlTableTest : public chantest::ChannelTest {
 protected:
  void SetUp() override {
    KeepEnv({"TAV", "TAV_IPC_NAMESPACE", "TAV_SQLTDRV_DB"});
    chantest::ChannelTest::SetUp();
    // The driver started for this test inherits its own store.
    setenv("TAV_SQLTDRV_DB", (mDir + "/store.db").c_str(), 1);
    WriteIni("[Sqlt]\nDriver=SqltDriver\n\n[SqltDriver]\nPath=" + chantest::ProgramPath("sqltdrv") +
             "\n");
    ASSERT_EQ(mClient.Connect("Sqlt"), 0u) << AreaTexts(mClient.mArea);
  }
  void TearDown() override {
    chantest::ChannelTest::TearDown();
  }
  // The stored rows, read by the driver's own statement (not the engine).
  Rows Stored() {
    Rows rows;
    EXPECT_EQ(mClient.Query("SELECT A, B, C FROM T ORDER BY A", false, &rows), 0u)
        << AreaTexts(mClient.mArea);
    return rows;
  }
  Client mClient;
};



TEST_F(SqlTableTest, DriverStatementsSeeTheInitialRows) {
  Rows rows = Stored();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[2][1], "three");
}

TEST_F(SqlTableTest, EngineReadsRowsThroughTextWithPushedConditions) {
  Rows rows;
  ASSERT_EQ(mClient.Query("SELECT A, B FROM T WHERE A >= 2 AND B <> 'three'", true, &rows), 0u)
      << AreaTexts(mClient.mArea);
  EXPECT_EQ(rows, (Rows{{"2", "two"}}));
  ASSERT_EQ(mClient.Query("SELECT COUNT(*) FROM T WHERE C IS NULL", true, &rows), 0u);
  EXPECT_EQ(rows, (Rows{{"0"}}));
}

TEST_F(SqlTableTest, InsertSendsOnlyTheGivenColumns) {
  ASSERT_EQ(mClient.Execute("INSERT INTO T (A, B) VALUES (4, 'it''s')"), 0u) << AreaTexts(mClient.mArea);
  Rows rows = Stored();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3], (std::vector<std::string>{"4", "it's", kNull}));
}

// Numbers reach the engine's rows as doubles whatever their column's type;
// each is written in the text as a literal of its column's type: an
// INTEGER as the integer the column stores, a DOUBLE PRECISION with every
// bit of the double.
TEST_F(SqlTableTest, NumbersAreSentAsLiteralsOfTheirColumnsTypes) {
  ASSERT_EQ(mClient.Execute("INSERT INTO T (A, C) VALUES (2.9, 0.1 * 3)"), 0u) << AreaTexts(mClient.mArea);
  ASSERT_EQ(mClient.Execute("UPDATE T SET C = 0.7 * 3, A = 7.5 WHERE A = 1"), 0u) << AreaTexts(mClient.mArea);
  Rows rows;
  ASSERT_EQ(mClient.Query("SELECT typeof(A), A, typeof(C) FROM T WHERE C = 0.1 * 3 OR C = 0.7 * 3 ORDER BY A",
                          false, &rows),
            0u)
      << AreaTexts(mClient.mArea);
  EXPECT_EQ(rows, (Rows{{"integer", "2", "real"}, {"integer", "7", "real"}}));
}

TEST_F(SqlTableTest, SearchedUpdateAndDeleteGoThroughPositionedText) {
  ASSERT_EQ(mClient.Execute("UPDATE T SET B = 'deux' WHERE A = 2"), 0u) << AreaTexts(mClient.mArea);
  ASSERT_EQ(mClient.Execute("DELETE FROM T WHERE A = 1"), 0u) << AreaTexts(mClient.mArea);
  Rows rows = Stored();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "2");
  EXPECT_EQ(rows[0][1], "deux");
  EXPECT_EQ(rows[1][0], "3");
}

TEST_F(SqlTableTest, PositionedUpdateAndDeleteThroughALibraryCursor) {
  CTavDDA& area = mClient.mArea;
  CTavDriverProxy& proxy = mClient.mProxy;
  TavDrvHandle statement = 0;
  TavDrvHandle cursor = 0;
  CTavUcStr text = Wide("SELECT A, B FROM T");
  const CTavIdent name("K");
  ASSERT_EQ(Raised([&] { proxy.PrepareInterDb(&area, mClient.mConnection, &statement, &text); }), 0u)
      << AreaTexts(area);
  ASSERT_EQ(Raised([&] { proxy.DeclareCursor(&area, statement, &cursor, &name, 0, 0); }), 0u)
      << AreaTexts(area);
  ASSERT_EQ(Raised([&] { proxy.OpenCursor(&area, cursor); }), 0u) << AreaTexts(area);
  area.MakeTargets();
  ASSERT_TRUE(mClient.FetchNext(cursor));
  ASSERT_EQ(mClient.Execute("UPDATE T SET B = 'uno' WHERE CURRENT OF K"), 0u) << AreaTexts(area);
  ASSERT_TRUE(mClient.FetchNext(cursor));
  ASSERT_EQ(mClient.Execute("DELETE FROM T WHERE CURRENT OF K"), 0u) << AreaTexts(area);
  EXPECT_EQ(Raised([&] { proxy.CloseCursor(&area, cursor); }), 0u);
  EXPECT_EQ(Raised([&] { proxy.FreeStatement(&area, &statement); }), 0u);
  Rows rows = Stored();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], "uno");
  EXPECT_EQ(rows[1][0], "3");
}

struct FailingCase {
  const char* name;
  const char* sql;
  TavConditionCode code;  // 0: any failure
};

const FailingCase kFailingCases[] = {
    {"UnknownTable", "INSERT INTO NOSUCH (A) VALUES (1)", kTavErrTableUnaccessible},
    {"UnknownColumn", "INSERT INTO T (ZZ) VALUES (1)", 0},
    {"PositionedWithoutCursor", "UPDATE T SET B = 'x' WHERE CURRENT OF NOPE", 0},
    {"SyntaxError", "UPDATE T SET", 0},
};

class SqlTableFailingTest : public SqlTableTest, public ::testing::WithParamInterface<FailingCase> {};

TEST_P(SqlTableFailingTest, AnswersItsConditionAndLeavesTheConnectionUsable) {
  const FailingCase& f = GetParam();
  const TavConditionCode code = mClient.Execute(f.sql);
  EXPECT_NE(code, 0u);
  if (f.code) {
    EXPECT_EQ(code, f.code) << AreaTexts(mClient.mArea);
  }
  EXPECT_GT(mClient.mArea.Count(), 0);
  ASSERT_EQ(mClient.Execute("INSERT INTO T (A) VALUES (9)"), 0u) << AreaTexts(mClient.mArea);
  EXPECT_EQ(Stored().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(SqlTable, SqlTableFailingTest, ::testing::ValuesIn(kFailingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- In-process: the objects without a connection ----------------------------------------

TEST(SqlTableUnitTest, TableAnswersFixedSizeAndReadWriteMode) {
  CTavDDA area;
  area.Create(10);
  CTavRemoteUpdTable table;
  EXPECT_EQ(table.Kind(), kTavObjTextTable);
  EXPECT_EQ(table.GetRowCount(), kTavRemoteRowCount);
  int32_t mode = -1;
  EXPECT_EQ(table.GetAccessMode(&mode), 1);
  EXPECT_EQ(mode, 0);
  CTavDbmsCursor* none = nullptr;
  EXPECT_EQ(Raised([&] { table.CloseCursor(&none); }), kTavErrNullArgument);
  // Without columns nothing can be inserted.
  CTavPtrArray row(2);
  EXPECT_EQ(Raised([&] { table.InsertRow(&row); }), kTavErrNullArgument);
  // A table opened on a connection without a driver server fails cleanly.
  CTavDbms connection;
  EXPECT_EQ(Raised([&] { table.Open(&connection, CTavIdent(), CTavIdent(), CTavIdent("T")); }),
            kTavErrNullArgument);
  CTavDbmsTable* opened = reinterpret_cast<CTavDbmsTable*>(1);
  const CTavIdent t("T");
  EXPECT_NE(Raised([&] { connection.OpenTable(&opened, &t, nullptr, nullptr); }), 0u);
  EXPECT_EQ(opened, nullptr);
  EXPECT_EQ(connection.TextTables()->Count(), 0);
}

}  // namespace
