// Statement limits through the TAV client interface and tavfxp: a text too
// long for the request record gets a condition that says so, and nested
// input of reasonable depth runs and gives the right result.
#include <string>

#include "tav/protocol/ipc.h"
#include "tav/sql/parse/parser.h"
#include "tests/fox/foxclient.h"

namespace {

using foxclient::Client;
using foxclient::FoxClientTest;
using foxclient::Holds;
using foxclient::Rows;

// Both codes appear only in checks that they are absent: a refused statement must report its own
// limit, not a general internal or memory failure.
constexpr TavConditionCode kInternal = 0xA00C;
constexpr TavConditionCode kNoMemory = 0xA008;

std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Each test starts with its own connection and a table T holding the single row 7. The expected
// results below rest on that one row: a scalar subquery over T yields exactly one value, and A can
// be replaced by 7 when working out a sum.
class FoxLimitsTest : public FoxClientTest {
 protected:
  void SetUp() override {
    FoxClientTest::SetUp();
    mClient = std::make_unique<Client>();
    ASSERT_TRUE(mClient->Connected()) << foxclient::Conditions(mClient->Session());
    ASSERT_EQ(mClient->Exec("CREATE TABLE T (A NUMERIC(4))"), 1) << mClient->LastConditions();
    ASSERT_EQ(mClient->Exec("INSERT INTO T VALUES (7)"), 1) << mClient->LastConditions();
  }
  void TearDown() override {
    // The client goes first, while what the base fixture set up still exists.
    mClient.reset();
    FoxClientTest::TearDown();
  }
  std::unique_ptr<Client> mClient;
};

TEST_F(FoxLimitsTest, StatementLongerThanTheRequestRecordGetsTheLengthCondition) {
  Client& c = *mClient;
  // Padding in a comment-free form: blanks between tokens.
  for (size_t length : {size_t(32752), size_t(40000), size_t(200000)}) {
    SCOPED_TRACE(length);
    std::string sql = "SELECT A FROM T";
    // The bare statement has 15 characters, so a length of 32752 adds 32737 blanks and the text is
    // exactly that long. A length below 15 would wrap around in the unsigned subtraction.
    sql += std::string(length - sql.size(), ' ');
    Rows rows;
    EXPECT_EQ(c.Query(sql, &rows), 0);
    EXPECT_TRUE(Holds(c.Last(), kTavErrRequestTooLong)) << c.LastConditions();
    EXPECT_FALSE(Holds(c.Last(), kNoMemory)) << c.LastConditions();
    EXPECT_FALSE(Holds(c.Last(), kInternal)) << c.LastConditions();
    // The same text goes through Exec as well, since both calls have to refuse it with the same
    // condition.
    EXPECT_EQ(c.Exec(sql), 0);
    EXPECT_TRUE(Holds(c.Last(), kTavErrRequestTooLong)) << c.LastConditions();
    EXPECT_FALSE(Holds(c.Last(), kInternal)) << c.LastConditions();
  }
  // The connection stays usable, and a long text that fits still runs.
  std::string sql = "SELECT A FROM T";
  // This makes 30015 characters, below the smallest refused length above.
  sql += std::string(30000, ' ');
  Rows rows;
  ASSERT_EQ(c.Query(sql, &rows), 1) << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"7"}}));
}

std::string Sum(int terms) {
  std::string out = "1";
  for (int i = 1; i < terms; ++i) out += "+1";
  return out;
}

// 1 + (1 + (... (A) ...)) with `depth` parentheses.
std::string NestedSum(int depth) { return Repeat("(1+", depth) + "A" + Repeat(")", depth); }

// A scalar subquery nested `depth` times around SELECT A FROM T.
std::string NestedSubquery(int depth) {
  // Depth 2 gives (SELECT (SELECT A FROM T) FROM T); depth 0 is plain A.
  std::string inner = "A";
  for (int i = 0; i < depth; ++i) inner = "(SELECT " + inner + " FROM T)";
  return inner;
}

// A IN (1000, 1001, ..., 7) with `terms` values, the last one 7.
std::string InList(int terms) {
  // For 300 terms the fillers run from 1000 to 1298, so only the final 7 can match the row.
  std::string out = "A IN (";
  for (int i = 0; i < terms - 1; ++i) out += std::to_string(1000 + i) + ", ";
  return out + "7)";
}

TEST_F(FoxLimitsTest, ReasonablyNestedStatementsRunAndGiveTheRightResult) {
  Client& c = *mClient;
  // Expected values follow from A = 7: 1000 ones less 7 is 993, and 64 nested ones plus 7 is 71.
  // The NOT case expects no rows, yet its Query must still return 1.
  const struct {
    std::string sql;
    Rows rows;
  } cases[] = {
      {"SELECT " + Sum(1000) + " FROM T", {{"1000"}}},
      {"SELECT " + Sum(1000) + " - A FROM T", {{"993"}}},
      {"SELECT " + NestedSum(64) + " FROM T", {{"71"}}},
      {"SELECT A FROM T WHERE " + NestedSum(64) + " = 71", {{"7"}}},
      {"SELECT " + NestedSubquery(32) + " FROM T", {{"7"}}},
      {"SELECT A FROM T WHERE A = " + NestedSubquery(32), {{"7"}}},
      {"SELECT A FROM T WHERE " + InList(300), {{"7"}}},
      {"SELECT A FROM T WHERE NOT " + InList(300), {}},
      {"SELECT A FROM T WHERE " + Repeat("A = 1 OR ", 299) + "A = 7", {{"7"}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql.substr(0, 60));
    Rows rows;
    ASSERT_EQ(c.Query(k.sql, &rows), 1) << c.LastConditions();
    EXPECT_EQ(rows, k.rows);
  }
}

TEST_F(FoxLimitsTest, DeeperInputGetsTheDepthConditionNeverTheTryOverflow) {
  Client& c = *mClient;
  // The longest of these, the OR chain, is 27027 characters, shorter than the padded text that
  // runs in the length test. So it is nesting, not length, that stops them.
  const std::string texts[] = {
      "SELECT " + Sum(5000) + " FROM T",
      "SELECT " + NestedSum(2000) + " FROM T",
      "SELECT " + Repeat("(", 3000) + "A" + Repeat(")", 3000) + " FROM T",
      "SELECT " + NestedSubquery(300) + " FROM T",
      "SELECT A FROM T WHERE " + Repeat("A = 1 OR ", 3000) + "A = 7",
  };
  for (const std::string& sql : texts) {
    SCOPED_TRACE(sql.substr(0, 60));
    Rows rows;
    EXPECT_EQ(c.Query(sql, &rows), 0);
    EXPECT_TRUE(Holds(c.Last(), kTavErrNestedTooDeeply)) << c.LastConditions();
    EXPECT_FALSE(Holds(c.Last(), kTavErrTryOverflow)) << c.LastConditions();
    EXPECT_FALSE(Holds(c.Last(), kInternal)) << c.LastConditions();
  }
  // After five refusals in a row the same connection must still answer a plain query.
  Rows rows;
  ASSERT_EQ(c.Query("SELECT A FROM T", &rows), 1) << c.LastConditions();
  EXPECT_EQ(rows, (Rows{{"7"}}));
}

}  // namespace
