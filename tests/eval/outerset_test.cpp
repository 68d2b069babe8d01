// Tests of set functions whose argument is an outer reference: such a set
// function belongs to the query of its column, which may hold it in its
// select list or HAVING only. SQL texts parsed and run by the engine over
// the in-memory driver; the accepted ones give PostgreSQL's rows, the
// others are refused at compile time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/setfn.h"
#include "tav/sql/eval/subquery.h"
#include "tests/eval/textoracle.h"

namespace {

using namespace tavtest;

[[maybe_unused]] auto* const kPgEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

const std::vector<TextTable> kTables = {
    {"T", {"G", "A", "B"}, {{1, 2, 10}, {1, 5, 30}, {2, 7, kNull}, {2, 1, 4}, {3, kNull, 8}, {kNull, 6, 12}}},
    {"U", {"C"}, {{5}, {9}, {25}, {kNull}}},
    {"V", {"D"}, {{1}, {2}}},
    {"W", {"E"}, {{1}}},
};

// Each text runs without a condition and gives the rows PostgreSQL gives
// (`label` names the PostgreSQL run).
void ExpectPostgresRows(const char* label, const std::vector<std::string>& accepted) {
  std::string error;
  const std::vector<TextOutcome> pg = RunPostgresTexts(kTables, label, accepted, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(pg.size(), accepted.size());
  for (size_t i = 0; i < accepted.size(); ++i) {
    const TextOutcome got = RunEngineText(kTables, accepted[i]);
    ASSERT_EQ(got.code, 0u) << accepted[i];
    EXPECT_EQ(got.rows, pg[i].rows) << accepted[i];
  }
}

TEST(OuterSetFunction, InTheWhereClauseOfItsQueryIsRefusedAtCompileTime) {
  const char* const refused[] = {
      "SELECT A FROM T WHERE A > (SELECT MAX(T.B) FROM U)",
      "SELECT A FROM T WHERE (SELECT COUNT(T.A) FROM U) = 2",
      "SELECT G FROM T WHERE A > (SELECT MAX(T.B) FROM U) GROUP BY G",
      "SELECT A FROM T WHERE EXISTS (SELECT * FROM U WHERE C > (SELECT MAX(T.B) FROM V))",
      "SELECT A FROM T WHERE A IN (SELECT MIN(T.B) FROM U)",
      "SELECT A FROM T WHERE A > ALL (SELECT SUM(T.B) FROM U)",
      "SELECT A FROM T JOIN V ON V.D = (SELECT MAX(T.B) FROM U)",
      "SELECT G FROM T WHERE EXISTS (SELECT * FROM U WHERE C = (SELECT MAX(T.B) FROM V)) GROUP BY G "
      "HAVING MAX(A) > 0",
  };
  for (const char* sql : refused) {
    const TextOutcome got = RunEngineText(kTables, sql);
    EXPECT_EQ(got.code, kTavErrMisleadingSetFunction) << sql;
  }
}

TEST(OuterSetFunction, InTheSelectListOrHavingOfItsQueryGivesPostgresRows) {
  const std::vector<std::string> accepted = {
      // Under HAVING, at any depth of subqueries.
      "SELECT G FROM T GROUP BY G HAVING 0 < (SELECT COUNT(*) FROM U WHERE U.C < MAX(T.B))",
      "SELECT G, MAX(A) FROM T GROUP BY G HAVING MAX(A) > (SELECT MIN(T.A) FROM W) + 1",
      "SELECT G FROM T GROUP BY G HAVING EXISTS (SELECT * FROM U WHERE U.C > (SELECT SUM(T.A) FROM W))",
      // One row per row of the subquery's FROM: the set function is a
      // constant of the outer group there.
      "SELECT G FROM T GROUP BY G HAVING 1 < (SELECT COUNT(*) FROM U WHERE U.C > (SELECT SUM(T.A) FROM W))",
      // In the select list of a grouped query.
      "SELECT G, (SELECT MAX(T.A) FROM U WHERE U.C = 25) FROM T GROUP BY G",
      "SELECT G, (SELECT COUNT(*) FROM U WHERE U.C > (SELECT MIN(T.B) FROM W)) FROM T GROUP BY G",
      "SELECT G, (SELECT MAX(T.B) + D FROM V WHERE D = 2) FROM T GROUP BY G",
      // Set functions of the subquery's own columns stay where they were.
      "SELECT A FROM T WHERE A > (SELECT MIN(C) FROM U)",
      "SELECT A FROM T WHERE B > (SELECT MAX(U.C) FROM U WHERE U.C < T.B)",
      "SELECT G, (SELECT MAX(C) FROM U WHERE C > MIN(T.A)) FROM T GROUP BY G",
  };
  ExpectPostgresRows("outerset", accepted);
}

// A set function in a subquery of the select list that aggregates the
// ungrouped outer query makes that query one group of all its rows: one row,
// also over no rows.
TEST(OuterSetFunction, InTheSelectListOfAnUngroupedQueryMakesItOneGroup) {
  const std::vector<std::string> accepted = {
      "SELECT (SELECT MAX(T.B) FROM W) FROM T",
      "SELECT (SELECT COUNT(T.A) FROM U WHERE U.C = 9) FROM T WHERE G < 3",
      "SELECT (SELECT MAX(T.B) FROM W) FROM T WHERE A > 100",
      "SELECT (SELECT SUM(T.B) + MIN(C) FROM U), (SELECT COUNT(*) FROM V WHERE D < MAX(T.G)) FROM T",
      "SELECT (SELECT MAX(T.A) FROM W) + (SELECT MIN(T.B) FROM W WHERE E = 1) FROM T",
      // The subquery's block is the one made one group.
      "SELECT A FROM T WHERE A < (SELECT (SELECT MAX(U.C) FROM W) FROM U)",
      "SELECT G, (SELECT (SELECT MIN(U.C) + COUNT(T.A) FROM W) FROM U) FROM T GROUP BY G",
  };
  ExpectPostgresRows("outersel", accepted);
}

// The subquery itself is not grouped by the outer set function: over
// several rows of its own it yields several rows, which a scalar subquery
// refuses (21000), as PostgreSQL does.
TEST(OuterSetFunction, OneGroupOuterQueryStillRefusesASubqueryOfSeveralRows) {
  const char* const sql = "SELECT (SELECT MAX(T.B) FROM U) FROM T";
  const TextOutcome got = RunEngineText(kTables, sql);
  EXPECT_EQ(got.code, kTavErrCardinality);
  std::string error;
  RunPostgresTexts(kTables, "outercard", {sql}, &error);
  EXPECT_NE(error.find("more than one row"), std::string::npos) << error;
}

// In such a query a column outside every set function has no value: refused
// as a column of a grouped query that is not grouped, as PostgreSQL does.
TEST(OuterSetFunction, MakingAQueryOneGroupRefusesItsColumnsOutsideSetFunctions) {
  const char* const refused[] = {
      "SELECT A, (SELECT MAX(T.B) FROM U) FROM T",
      "SELECT (SELECT MAX(T.B) FROM U), A + 1 FROM T",
      "SELECT (SELECT MAX(T.B) FROM U WHERE U.C > T.A) FROM T",
  };
  for (const char* sql : refused) {
    const TextOutcome got = RunEngineText(kTables, sql);
    EXPECT_EQ(got.code, kTavErrRefGroup) << sql;
    std::string error;
    RunPostgresTexts(kTables, "outerref", {sql}, &error);
    EXPECT_NE(error, "") << sql;
  }
}

}  // namespace
