// FoxPro tables through the TAV client interface: the session's TAV.INI
// defaults name the catalog and schema, a query reads the outside fixture.
#include "tests/fox/foxclient.h"

namespace {

using foxclient::Client;
using foxclient::FoxClientTest;
using foxclient::Rows;

TEST_F(FoxClientTest, SessionDefaultsLetAnUnqualifiedQueryReadTheFixture) {
  CopyFixture("parts");
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  Rows rows;
  ASSERT_EQ(c.Query("SELECT COUNT(*) FROM PARTS", &rows), 1) << c.LastConditions();
  ASSERT_EQ(rows.size(), 1u);
  // Cells arrive as text, so the count is compared with the string "0". Any non-empty table
  // passes, which leaves the fixture free to gain or lose rows.
  EXPECT_NE(rows[0][0], "0");
  // An unknown table gives the driver's own condition through the client.
  EXPECT_EQ(c.Query("SELECT * FROM NOSUCH", &rows), 0);
  // A failed query returns 0 but must leave its conditions readable on the client, since that is
  // how a caller learns the reason.
  EXPECT_FALSE(c.LastConditions().empty());
}

TEST_F(FoxClientTest, JoinsNameTheirColumnsThroughTablesAndCorrelationNames) {
  Client c;
  ASSERT_TRUE(c.Connected()) << foxclient::Conditions(c.Session());
  ASSERT_EQ(c.Exec("CREATE TABLE A1 (K NUMERIC(4), X CHARACTER(5))"), 1) << c.LastConditions();
  ASSERT_EQ(c.Exec("CREATE TABLE B1 (J NUMERIC(4), Y CHARACTER(5))"), 1) << c.LastConditions();
  for (const char* sql : {"INSERT INTO A1 VALUES (1, 'a')", "INSERT INTO A1 VALUES (2, 'b')",
                          "INSERT INTO B1 VALUES (2, 'y')", "INSERT INTO B1 VALUES (3, 'z')"})
    ASSERT_EQ(c.Exec(sql), 1) << sql << ": " << c.LastConditions();
  // These spellings all describe one inner join. A1 holds keys 1 and 2, B1 holds 2 and 3, so key 2
  // alone matches and the single row pairs 'b' with 'y'.
  const char* queries[] = {
      "SELECT X, Y FROM A1, B1 WHERE K = J",
      "SELECT X, Y FROM A1 JOIN B1 ON K = J",
      "SELECT A1.X, B1.Y FROM A1, B1 WHERE A1.K = B1.J",
      "SELECT X, Y FROM A1 JOIN B1 ON A1.K = B1.J",
      "SELECT A1.X, B1.Y FROM A1 JOIN B1 ON A1.K = B1.J",
      "SELECT P.X, Q.Y FROM A1 P, B1 Q WHERE P.K = Q.J",
      "SELECT P.X, Q.Y FROM A1 P INNER JOIN B1 Q ON P.K = Q.J",
  };
  for (const char* sql : queries) {
    SCOPED_TRACE(sql);
    Rows rows;
    ASSERT_EQ(c.Query(sql, &rows), 1) << c.LastConditions();
    ASSERT_EQ(rows.size(), 1u);
    // The columns are CHARACTER(5), so the one-letter values come back padded with four blanks.
    EXPECT_EQ(rows[0][0], "b    ");
    EXPECT_EQ(rows[0][1], "y    ");
  }
}

}  // namespace
