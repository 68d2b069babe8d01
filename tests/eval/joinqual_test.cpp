// Tests of column references over joined tables — qualified by the tables
// inside them, unqualified ones unique or ambiguous — and of correlation
// names used twice in one FROM clause: SQL texts parsed and run by the
// engine over the in-memory driver, by SQLite and by PostgreSQL over the
// same rows must give the same rows; refusals by condition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tav/sql/eval/query.h"
#include "tav/sql/eval/setfn.h"
#include "tests/eval/textoracle.h"

namespace {

using namespace tavtest;

// The variable is never read; its initialiser is there to register the environment during static
// initialisation, before the tests run, which is why it is marked maybe_unused. GoogleTest takes
// ownership of the registered object and deletes it, so nothing here may delete it.
[[maybe_unused]] auto* const kPgEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

// A1 and B1 share the column name K; B1, C1 and D1 share J.
const std::vector<TextTable> kTables = {
    {"A1", {"K", "X"}, {{1, 10}, {2, 20}, {3, 30}, {kNull, 40}}},
    {"B1", {"J", "K", "Y"}, {{1, 1, 100}, {2, 5, 200}, {4, 3, 400}, {1, kNull, 500}, {kNull, 2, 600}}},
    {"C1", {"J", "Z"}, {{1, 1000}, {4, 4000}, {9, 9000}}},
    {"D1", {"J"}, {{1}, {4}, {7}}},
};

// Binds the engine to kTables, the same rows the SQLite and PostgreSQL runs get, so a difference
// in the answers comes from the query and not from the data. The accepted cases read the code,
// columns and rows of the outcome, the refused ones only its code.
TextOutcome RunEngine(const std::string& sql) { return RunEngineText(kTables, sql); }

// Accepted texts: the engine's rows equal SQLite's and PostgreSQL's.
struct AcceptedCase {
  // Shown as the trace of a failing case, so it should tell the cases of one list apart.
  const char* name;
  // The text the engine runs. The references run it too, unless the next field holds another text
  // for them.
  const char* sql;
  // The references' text when it must differ: SQLite and PostgreSQL count
  // the common columns of USING and NATURAL as columns of both tables.
  const char* reference = nullptr;
};

// Works in two passes: it first collects one reference text per case and sends them all to
// PostgreSQL in a single call, then runs SQLite and the engine case by case and compares. Cases,
// texts and PostgreSQL outcomes are matched by index alone, so the three lists must keep the same
// order and length. The ASSERT macros need a void function and return only from this helper, not
// from the calling test.
void ExpectRowsOfTheReferences(const std::vector<AcceptedCase>& cases, const std::string& schema) {
  std::vector<std::string> texts;
  // With a reference text set, the engine and the references run different SQL that must give the
  // same rows: for the star of a USING join the engine gets J, C1.* and the references get J,
  // C1.Z.
  for (const auto& c : cases) texts.push_back(c.reference ? c.reference : c.sql);
  std::string pgError;
  const std::vector<TextOutcome> pg = RunPostgresTexts(kTables, schema, texts, &pgError);
  // A PostgreSQL error ends the helper here, before any case is compared.
  ASSERT_EQ(pgError, "");
  // Guards the pg[i] below: with fewer outcomes than cases the loop would read past the end of the
  // vector.
  ASSERT_EQ(pg.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const AcceptedCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that each case starts with an empty error.
    std::string error;
    // Runs texts[i] and not c.sql, so that SQLite answers the same text PostgreSQL did.
    const TextOutcome expected = RunSqliteText(kTables, texts[i], &error);
    ASSERT_EQ(error, "") << c.sql;
    const TextOutcome got = RunEngine(c.sql);
    // A refused query must stop here, since its rows are no answer to compare. Being an ASSERT, it
    // also skips the remaining cases of the list, while the EXPECT checks below let the loop go
    // on.
    ASSERT_EQ(got.code, 0u) << c.sql;
    // Columns are checked against SQLite alone; PostgreSQL's outcome is used for its rows only.
    EXPECT_EQ(got.columns, expected.columns) << c.sql;
    // None of the texts has an ORDER BY, so this comparison must not be taken as a check of the
    // order in which the engine delivers rows.
    EXPECT_EQ(got.rows, expected.rows) << c.sql;
    EXPECT_EQ(got.rows, pg[i].rows) << c.sql << " (PostgreSQL)";
  }
}

// The rows make a wrongly resolved K visible. A1.K = B1.J joins K 1 to two rows of B1 and K 2 to
// one, so A1.K yields 1, 1, 2 where B1.K yields 1, NULL, 5. K 3 and the NULL K find no partner,
// which gives the left join two padded rows; J 4 and the NULL J do the same for the right join.
TEST(JoinQualifier, NamesOfTablesInsideAJoinQualifyItsColumnsAsSqliteAndPostgresDo) {
  // "WHERE tells the Ks apart" keeps two rows, X 10 with Y 100 and X 30 with Y 400; K 2 drops out
  // because its partner's J is NULL. Reading both Ks from one table would make the WHERE test
  // nearly always true and return more rows. The derived table case needs a reference text because
  // there the engine gives a correlation name directly to a parenthesised join, which the
  // references get as a SELECT * subquery.
  const std::vector<AcceptedCase> cases = {
      {"table names in the select list", "SELECT A1.X, B1.Y FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"correlation names", "SELECT P.X, Q.Y FROM A1 P INNER JOIN B1 Q ON P.K = Q.J"},
      {"correlation names with AS", "SELECT Q.Y, P.X FROM A1 AS P JOIN B1 AS Q ON P.K = Q.J"},
      {"mixed with unqualified names", "SELECT X, B1.Y, J FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"the qualifier picks the left K", "SELECT A1.K, X FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"the qualifier picks the right K", "SELECT B1.K, Y FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"both Ks, right first", "SELECT B1.K, A1.K FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"both Ks joined on K", "SELECT A1.K, B1.K, B1.J FROM A1 JOIN B1 ON A1.K = B1.K"},
      {"WHERE on a duplicate name",
       "SELECT A1.X, B1.Y FROM A1 JOIN B1 ON A1.K = B1.J WHERE B1.K IS NOT NULL AND A1.K > 0"},
      {"WHERE tells the Ks apart",
       "SELECT A1.X, B1.Y FROM A1 JOIN B1 ON A1.K <= B1.J WHERE A1.K = B1.K"},
      {"left outer join", "SELECT A1.K, B1.K, B1.Y FROM A1 LEFT JOIN B1 ON A1.K = B1.J"},
      {"left outer join, WHERE on the padded side",
       "SELECT A1.X, B1.Y FROM A1 LEFT OUTER JOIN B1 ON A1.K = B1.J WHERE B1.Y IS NULL"},
      {"right outer join", "SELECT A1.X, B1.K, B1.Y FROM A1 RIGHT JOIN B1 ON A1.K = B1.J"},
      {"full outer join", "SELECT P.K, Q.K, P.X, Q.Y FROM A1 P FULL JOIN B1 Q ON P.K = Q.J"},
      {"cross join", "SELECT A1.X, C1.Z FROM A1 CROSS JOIN C1 WHERE A1.K = C1.J"},
      {"nested join on the right",
       "SELECT A1.X, B1.Y, C1.Z, C1.J FROM A1 JOIN (B1 JOIN C1 ON B1.J = C1.J) ON A1.K = B1.J"},
      {"outer ON names a table of the nested join",
       "SELECT A1.X, C1.Z FROM A1 JOIN (B1 JOIN C1 ON B1.J = C1.J) ON A1.K = C1.J"},
      {"chained joins, both Js",
       "SELECT B1.J, C1.J, A1.X FROM A1 JOIN B1 ON A1.K = B1.J JOIN C1 ON B1.J = C1.J"},
      {"chained outer joins",
       "SELECT A1.K, B1.Y, C1.Z FROM A1 LEFT JOIN B1 ON A1.K = B1.J LEFT JOIN C1 ON B1.K = C1.J"},
      {"nested join under a full join",
       "SELECT A1.K, B1.K, C1.Z FROM A1 FULL JOIN (B1 LEFT JOIN C1 ON B1.J = C1.J) ON A1.K = "
       "B1.K"},
      {"GROUP BY a qualified column",
       "SELECT A1.K, COUNT(*) FROM A1 JOIN B1 ON A1.K = B1.J GROUP BY A1.K"},
      {"GROUP BY the right K",
       "SELECT B1.K, MIN(A1.X) FROM A1 LEFT JOIN B1 ON A1.K = B1.J GROUP BY B1.K"},
      {"GROUP BY both Ks",
       "SELECT A1.K, B1.K, SUM(B1.Y) FROM A1 JOIN B1 ON A1.K = B1.J GROUP BY A1.K, B1.K"},
      {"HAVING on qualified names",
       "SELECT A1.K, MAX(B1.Y) FROM A1 JOIN B1 ON A1.K = B1.J GROUP BY A1.K HAVING MIN(B1.Y) > 100"},
      {"set function over a qualified column", "SELECT SUM(B1.K) FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"qualified star of the right table", "SELECT B1.* FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"qualified stars through a nested join",
       "SELECT C1.*, A1.* FROM A1 JOIN (B1 JOIN C1 ON B1.J = C1.J) ON A1.K = B1.J"},
      {"qualified star beside the other table's columns",
       "SELECT A1.*, B1.Y FROM A1 LEFT JOIN B1 ON A1.K = B1.J"},
      {"a subquery reaches the outer join's tables",
       "SELECT A1.X FROM A1 JOIN B1 ON A1.K = B1.J WHERE EXISTS (SELECT * FROM C1 WHERE C1.J = "
       "B1.J)"},
      {"a subquery's own table hides nothing outside",
       "SELECT B1.Y FROM A1 JOIN B1 ON A1.K = B1.J WHERE B1.Y > (SELECT MIN(A1.X) FROM A1)"},
      {"a joined table beside a named table",
       "SELECT C1.Z, A1.X, B1.Y FROM C1, A1 JOIN B1 ON A1.K = B1.J WHERE C1.J = B1.J"},
      {"USING: other columns qualified, the common one by name",
       "SELECT K, A1.X, B1.Y, B1.J FROM A1 JOIN B1 USING (K)"},
      {"NATURAL: the other columns qualified", "SELECT K, A1.X, B1.J FROM A1 NATURAL JOIN B1"},
      {"NATURAL outer join", "SELECT K, A1.X, B1.Y FROM A1 NATURAL LEFT JOIN B1"},
      {"a star of a USING join's table leaves out the common column",
       "SELECT J, C1.* FROM D1 JOIN C1 USING (J)", "SELECT J, C1.Z FROM D1 JOIN C1 USING (J)"},
      {"a star of a NATURAL join's table leaves out the common columns",
       "SELECT B1.*, A1.* FROM A1 NATURAL JOIN B1", "SELECT B1.J, B1.Y, A1.X FROM A1 NATURAL JOIN B1"},
      {"comma form still works", "SELECT A1.X, B1.Y FROM A1, B1 WHERE A1.K = B1.J"},
      {"one table twice under two correlation names",
       "SELECT P.K, Q.X FROM A1 P JOIN A1 Q ON P.K < Q.K"},
      {"a table beside a join of itself under other names",
       "SELECT A1.X, P.X FROM A1, A1 P JOIN B1 ON P.K = B1.J WHERE A1.K = B1.K"},
      {"a derived table's name hides the table of the same name inside",
       "SELECT D.Z, A1.X FROM (A1 JOIN C1 ON A1.K = C1.J) D, A1 WHERE D.K = A1.K",
       "SELECT D.Z, A1.X FROM (SELECT * FROM A1 JOIN C1 ON A1.K = C1.J) D, A1 WHERE D.K = A1.K"},
  };
  // Kept as the last statement, because a failed ASSERT in the helper would not stop code placed
  // after it.
  ExpectRowsOfTheReferences(cases, "joinqual");
}

// A bare name is accepted when one column of the nearest scope that knows it carries it. The
// common column of USING or NATURAL counts as one: A1 JOIN B1 USING (K) gives K, X, Y as 1, 10,
// 100, then 2, 20, 600 and 3, 30, 400, and the NULL Ks do not match.
TEST(JoinQualifier, UnqualifiedNamesThatOneColumnCarriesResolveAsSqliteAndPostgresDo) {
  // In the case of the inner query's own name, J must mean C1.J: C1 has a row with J 4, so all
  // three joined rows stay, whereas B1.J is 1, 1 and 2 there and would leave none. The last case
  // gives no rows, as X is 10 or 20 and D1.J is 1, 4 or 7, so it shows that the name resolves
  // rather than which value it reads.
  const std::vector<AcceptedCase> cases = {
      {"names of one side each", "SELECT X, Y FROM A1 JOIN B1 ON A1.K = B1.J"},
      {"through a nested join", "SELECT X, Y, Z FROM A1 JOIN (B1 JOIN C1 ON B1.J = C1.J) ON A1.K = B1.K"},
      {"through an outer join", "SELECT X, Y FROM A1 LEFT JOIN B1 ON A1.K = B1.J WHERE Y IS NULL"},
      {"through a full join", "SELECT X, Y FROM A1 FULL JOIN B1 ON A1.K = B1.J"},
      {"the common column of USING", "SELECT K, X, Y FROM A1 JOIN B1 USING (K)"},
      {"the common column of NATURAL in WHERE and GROUP BY",
       "SELECT K, COUNT(*) FROM A1 NATURAL JOIN B1 WHERE K > 0 GROUP BY K"},
      {"the common column of NATURAL outer join", "SELECT K, X FROM A1 NATURAL LEFT JOIN B1"},
      {"a USING column under another join", "SELECT J, Z FROM D1 JOIN C1 USING (J) JOIN A1 ON J = A1.K"},
      {"a common column of a nested USING join",
       "SELECT K, X FROM A1 JOIN (B1 JOIN C1 USING (J)) USING (K)"},
      {"an inner query's own name hides the outer one",
       "SELECT A1.X FROM A1 JOIN B1 ON A1.K = B1.J WHERE EXISTS (SELECT * FROM C1 WHERE J = 4)"},
      {"a name only the outer join carries, from a subquery",
       "SELECT Y FROM A1 JOIN B1 ON A1.K = B1.J WHERE EXISTS (SELECT * FROM D1 WHERE D1.J = X)"},
  };
  ExpectRowsOfTheReferences(cases, "joinname");
}

// Separates conditions that are easily confused. kTavErrRefTable means the qualifier names no
// visible table, kTavErrRefColumn that the table is visible but offers no such column under its
// name, kTavErrAmbiguousTable that one FROM clause exposes a name twice, and kTavErrRefAmbiguous
// that a column name fits two columns. A USING column is the case to watch: A1.K is refused as a
// column while plain K is accepted in the test above.
TEST(JoinQualifier, RefusedReferencesRaiseTheirConditions) {
  struct Case {
    const char* name;
    const char* sql;
    // The exact condition expected; being refused for another reason fails the case.
    TavConditionCode code;
  } const cases[] = {
      {"unknown qualifier", "SELECT Z9.X FROM A1 JOIN B1 ON A1.K = B1.J", kTavErrRefTable},
      {"unknown qualifier in WHERE", "SELECT X FROM A1 JOIN B1 ON A1.K = B1.J WHERE C1.J = 1",
       kTavErrRefTable},
      {"unknown qualifier of a star", "SELECT C1.* FROM A1 JOIN B1 ON A1.K = B1.J",
       kTavErrRefTable},
      {"table name hidden by its correlation name",
       "SELECT A1.X FROM A1 P JOIN B1 Q ON P.K = Q.J", kTavErrRefTable},
      {"a derived table's correlation name hides the tables inside",
       "SELECT A1.X FROM (A1 JOIN C1 ON A1.K = C1.J) D", kTavErrRefTable},
      {"a column of the other table", "SELECT A1.Y FROM A1 JOIN B1 ON A1.K = B1.J",
       kTavErrRefColumn},
      {"a USING column qualified by the left table",
       "SELECT A1.K FROM A1 JOIN B1 USING (K)", kTavErrRefColumn},
      {"a USING column qualified by the right table",
       "SELECT X FROM A1 JOIN B1 USING (K) WHERE B1.K = 1", kTavErrRefColumn},
      {"a NATURAL common column qualified", "SELECT B1.K FROM A1 NATURAL JOIN B1",
       kTavErrRefColumn},
      {"one table twice inside a join", "SELECT C1.Z FROM (A1 JOIN C1 ON A1.K = C1.J) JOIN A1 ON C1.J = 2",
       kTavErrAmbiguousTable},
      {"one table joined with itself", "SELECT X FROM A1 JOIN A1 ON 1 = 1", kTavErrAmbiguousTable},
      {"one table inside two joined tables",
       "SELECT B1.Y FROM A1 JOIN B1 ON A1.K = B1.J, A1 JOIN C1 ON A1.K = C1.J",
       kTavErrAmbiguousTable},
      {"a table beside a join holding it",
       "SELECT B1.Y FROM A1, A1 JOIN B1 ON A1.K = B1.J", kTavErrAmbiguousTable},
      {"a correlation name beside a join holding it",
       "SELECT Q.Y FROM B1 P, A1 P JOIN B1 Q ON P.K = Q.J", kTavErrAmbiguousTable},
      {"a correlation name of two tables", "SELECT X.K FROM A1 X, B1 X", kTavErrAmbiguousTable},
      {"a correlation name twice in a nested join",
       "SELECT Z FROM A1 P JOIN (B1 JOIN C1 P ON B1.J = P.J) ON 1 = 1", kTavErrAmbiguousTable},
      {"a correlation name twice inside a subquery's FROM",
       "SELECT X FROM A1 WHERE EXISTS (SELECT * FROM B1 Q JOIN C1 Q ON 1 = 1)", kTavErrAmbiguousTable},
      // An unqualified name that two columns of one scope carry.
      {"K of both sides", "SELECT K FROM A1 JOIN B1 ON A1.K = B1.K", kTavErrRefAmbiguous},
      {"K of both sides in WHERE", "SELECT X FROM A1 JOIN B1 ON A1.K = B1.J WHERE K > 1",
       kTavErrRefAmbiguous},
      {"K of both sides in the ON condition", "SELECT X FROM A1 JOIN B1 ON K = 1", kTavErrRefAmbiguous},
      {"K through a left join", "SELECT K FROM A1 LEFT JOIN B1 ON A1.K = B1.J", kTavErrRefAmbiguous},
      {"K through a full join", "SELECT X FROM A1 FULL JOIN B1 ON A1.K = B1.J GROUP BY K",
       kTavErrRefAmbiguous},
      {"J of a nested join", "SELECT J FROM A1 JOIN (B1 JOIN C1 ON B1.J = C1.J) ON A1.K = B1.J",
       kTavErrRefAmbiguous},
      {"J of a nested join in the outer ON",
       "SELECT X FROM A1 JOIN (B1 JOIN C1 ON B1.J = C1.J) ON A1.K = J", kTavErrRefAmbiguous},
      {"J of a chained join's second ON",
       "SELECT X FROM A1 JOIN B1 ON A1.K = B1.K JOIN C1 ON J = 1", kTavErrRefAmbiguous},
      {"J of a USING column and a table beside",
       "SELECT J FROM D1 JOIN C1 USING (J) JOIN B1 ON B1.K = 1", kTavErrRefAmbiguous},
      {"K of a joined table and a table of the FROM list",
       "SELECT K FROM A1 JOIN C1 ON A1.K = C1.J, B1", kTavErrRefAmbiguous},
      {"K from a subquery over the outer join",
       "SELECT X FROM A1 JOIN B1 ON A1.K = B1.J WHERE EXISTS (SELECT * FROM C1 WHERE Z = K)",
       kTavErrRefAmbiguous},
      {"a derived table's column named twice",
       "SELECT D.K FROM (SELECT A1.K, B1.K FROM A1 JOIN B1 ON A1.K = B1.J) D", kTavErrRefAmbiguous},
      {"a set function over an ambiguous name", "SELECT MAX(K) FROM A1 JOIN B1 ON A1.K = B1.J",
       kTavErrRefAmbiguous},
      {"a star of a table whose columns are all common", "SELECT D1.* FROM D1 NATURAL JOIN C1",
       kTavErrRefColumn},
      {"such a star beside other items", "SELECT J, D1.*, Z FROM D1 JOIN C1 USING (J)",
       kTavErrRefColumn},
      {"a grouped query reads the other K",
       "SELECT A1.K FROM A1 JOIN B1 ON A1.K = B1.J GROUP BY B1.K", kTavErrRefGroup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the code alone and uses EXPECT, so one wrong condition does not hide the results of
    // the cases after it. The references take no part, since the conditions are the engine's own.
    EXPECT_EQ(RunEngine(c.sql).code, c.code) << c.sql;
  }
}

}  // namespace
