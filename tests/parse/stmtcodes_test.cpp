// Tests of the statement-code table: every code as the table numbers it,
// all distinct, none equal to a number kept for command codes alone.
#include <gtest/gtest.h>

#include <set>

#include "tav/sql/parse/stmtcodes.h"

namespace {

// Holds every constant against a literal number, so a renumbering in the header shows up here. The
// rows feed `seen` one code at a time, and that set then serves twice: a refused insert reveals a
// duplicate, and the closing loop adds it to the command-only set to find gaps and overlaps. The
// row loop must therefore finish before the range loop starts.
TEST(StatementCodes, MatchTheTableAndAreDistinct) {
  // The name is there for failure messages alone; `code` is the constant under test and `expected`
  // the number written out by hand.
  struct Row {
    const char* statement;
    int32_t code;
    int32_t expected;
  } const rows[] = {
      {"ALTER DOMAIN", kTavStmtAlterDomain, 3},
      {"ALTER TABLE", kTavStmtAlterTable, 4},
      {"CREATE ASSERTION", kTavStmtCreateAssertion, 5},
      {"CREATE CATALOG", kTavStmtCreateCatalog, 6},
      {"CREATE CHARACTER SET", kTavStmtCreateCharacterSet, 7},
      {"CREATE COLLATION", kTavStmtCreateCollation, 8},
      {"CREATE DOMAIN", kTavStmtCreateDomain, 9},
      {"COMMIT", kTavStmtCommit, 11},
      {"CREATE SCHEMA", kTavStmtCreateSchema, 13},
      {"CREATE TABLE", kTavStmtCreateTable, 14},
      {"CREATE VIEW", kTavStmtCreateView, 15},
      {"CREATE INDEX", kTavStmtCreateIndex, 16},
      {"CREATE TRANSLATION", kTavStmtCreateTranslation, 17},
      {"cursor specification", kTavStmtCursorSpec, 18},
      {"DELETE positioned", kTavStmtDeletePositioned, 19},
      {"DELETE searched", kTavStmtDeleteSearched, 20},
      {"DROP ASSERTION", kTavStmtDropAssertion, 23},
      {"DROP CATALOG", kTavStmtDropCatalog, 24},
      {"DROP CHARACTER SET", kTavStmtDropCharacterSet, 25},
      {"DROP COLLATION", kTavStmtDropCollation, 26},
      {"DROP DOMAIN", kTavStmtDropDomain, 27},
      {"DROP SCHEMA", kTavStmtDropSchema, 28},
      {"DROP TABLE", kTavStmtDropTable, 29},
      {"DROP TRANSLATION", kTavStmtDropTranslation, 30},
      {"DROP VIEW", kTavStmtDropView, 31},
      {"DROP INDEX", kTavStmtDropIndex, 32},
      {"GRANT", kTavStmtGrant, 36},
      {"INSERT", kTavStmtInsert, 37},
      {"REVOKE", kTavStmtRevoke, 40},
      {"ROLLBACK", kTavStmtRollback, 41},
      {"single-row SELECT", kTavStmtSelectInto, 42},
      {"SET CATALOG", kTavStmtSetCatalog, 43},
      {"SET SCHEMA", kTavStmtSetSchema, 44},
      {"SET TIME ZONE", kTavStmtSetTimeZone, 45},
      {"SET NAMES", kTavStmtSetNames, 46},
      {"SET TRANSACTION", kTavStmtSetTransaction, 47},
      {"SET CONSTRAINTS", kTavStmtSetConstraints, 48},
      {"SET SESSION AUTHORIZATION", kTavStmtSetSessionAuthorization, 49},
      {"UPDATE positioned", kTavStmtUpdatePositioned, 50},
      {"UPDATE searched", kTavStmtUpdateSearched, 51},
  };
  // These constants are compared as a set, so their order here does not matter. Two that shared a
  // number would shrink the set and fail the comparison.
  const int32_t commandOnly[] = {kTavCmdDriverCall,  kTavCmdDeclareCursor,    kTavCmdCloseCursor, kTavCmdConnect,
                                 kTavCmdFreeStatement, kTavCmdDisconnect,     kTavCmdExecuteImmediate,
                                 kTavCmdExecute,     kTavCmdFetch,            kTavCmdOpenCursor,  kTavCmdPrepare};
  const std::set<int32_t> expectedCommandOnly = {0, 1, 10, 12, 21, 22, 33, 34, 35, 38, 39};
  EXPECT_EQ(std::set<int32_t>(std::begin(commandOnly), std::end(commandOnly)), expectedCommandOnly);

  // Filled from the actual codes, not the expected ones, so the coverage loop judges what the
  // header defines.
  std::set<int32_t> seen;
  for (const Row& row : rows) {
    EXPECT_EQ(row.code, row.expected) << row.statement;
    // insert answers false in `second` when the code is already present, which names the later of
    // two clashing rows.
    EXPECT_TRUE(seen.insert(row.code).second) << row.statement << " shares its code";
    EXPECT_EQ(expectedCommandOnly.count(row.code), 0u) << row.statement << " uses a command-only number";
  }
  // Together the two sets cover 0 to 51 once each, except 2, which nothing uses.
  for (int32_t n = 0; n <= 51; ++n) {
    // A number adds 1 for each set that holds it: 11 gives 1 + 0, 12 gives 0 + 1. A sum of 0 is a
    // gap and 2 a clash between the sets.
    const size_t uses = seen.count(n) + expectedCommandOnly.count(n);
    EXPECT_EQ(uses, n == 2 ? 0u : 1u) << n;
  }
}

}  // namespace
