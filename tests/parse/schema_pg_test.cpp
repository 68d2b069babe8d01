// Differential tests of the schema grammar's printed text: CREATE TABLE,
// CREATE VIEW, ALTER TABLE, GRANT and REVOKE statements are parsed and
// printed by the library, and a PostgreSQL server must accept the printed
// text. Each runs in a transaction that is rolled back, after the objects
// it refers to were created in that transaction.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tav/sql/eval/node.h"
#include "tests/parse/schematext.h"
#include "tests/support/pgserver.h"

namespace {

// One statement to try against the server. The fields are plain pointers to string literals, so a
// case owns nothing and can be copied freely by googletest.
struct PgCase {
  const char* name;
  // This text goes to PostgreSQL as it stands and never through the library's parser. It carries
  // no final ";", because the test adds one when the string is not empty.
  const char* setup;  // PostgreSQL statements run first (";"-separated), or ""
  const char* text;   // the statement the library parses and prints
};

// Several ALTER TABLE cases lean on details here: `b` has a default to drop, `k` is a named
// constraint to drop, and `x` and `y` are unique because PostgreSQL lets a foreign key refer only
// to columns under a primary key or unique constraint.
constexpr const char* kTables =
    "CREATE TABLE u (x INTEGER PRIMARY KEY, y INTEGER UNIQUE); "
    "CREATE TABLE t (a INTEGER, b INTEGER DEFAULT 1, CONSTRAINT k UNIQUE (b))";
// PostgreSQL roles belong to the whole server and not to one database. Creating them inside the
// transaction lets the rollback remove them, so the next case can create the same two names again.
constexpr const char* kGrantSetup =
    "CREATE TABLE t (a INTEGER, b INTEGER); CREATE DOMAIN d AS INTEGER; "
    "CREATE ROLE tav_u1; CREATE ROLE tav_u2";

// The library prints undelimited names in upper case and PostgreSQL folds them to lower case on
// reading, so `t` in a setup and a printed `T` name the same table. Delimited names are not
// folded: in DelimitedIdentifiers a lost pair of quotes around "select" would leave a reserved
// word, and the server would refuse it.
const PgCase kCases[] = {
    // CREATE TABLE
    {"PlainTable", "",
     "CREATE TABLE t (a INTEGER, b CHARACTER(10), c VARCHAR(20), d SMALLINT, e DECIMAL(10,2), "
     "f DOUBLE PRECISION, g DATE, h TIME, i TIMESTAMP)"},
    {"ColumnAndTableConstraints", "CREATE TABLE u (x INTEGER PRIMARY KEY, y INTEGER UNIQUE)",
     "CREATE TABLE t (a INTEGER CONSTRAINT c1 NOT NULL UNIQUE, "
     "b INTEGER REFERENCES u (x) MATCH FULL ON UPDATE CASCADE ON DELETE SET NULL, "
     "c INTEGER CHECK (c > 0), CONSTRAINT pk PRIMARY KEY (a), "
     "FOREIGN KEY (b) REFERENCES u ON DELETE NO ACTION ON UPDATE SET DEFAULT, "
     "UNIQUE (b, c) DEFERRABLE INITIALLY DEFERRED)"},
    {"ConstraintModes", "",
     "CREATE TABLE t (a INTEGER UNIQUE NOT DEFERRABLE, b INTEGER UNIQUE INITIALLY IMMEDIATE, "
     "c INTEGER UNIQUE DEFERRABLE, d INTEGER UNIQUE NOT NULL)"},
    {"Defaults", "",
     "CREATE TABLE t (a CHARACTER(5) DEFAULT 'x', b INTEGER DEFAULT NULL, "
     "c DATE DEFAULT CURRENT_DATE, d VARCHAR(30) DEFAULT USER, "
     "e TIMESTAMP DEFAULT CURRENT_TIMESTAMP, f INTEGER DEFAULT 7, g VARCHAR(9) DEFAULT 'it''s')"},
    {"LocalTemporaryTable", "", "CREATE LOCAL TEMPORARY TABLE tt (a INTEGER) ON COMMIT DELETE ROWS"},
    {"GlobalTemporaryTable", "",
     "CREATE GLOBAL TEMPORARY TABLE tt (a INTEGER) ON COMMIT PRESERVE ROWS"},
    {"CollateClause", "", "CREATE TABLE t (a CHARACTER(5) COLLATE \"C\")"},
    {"DelimitedIdentifiers", "",
     "CREATE TABLE \"Mixed Case\" (\"a\"\"b\" INTEGER, \"select\" INTEGER, \"lower\" INTEGER)"},
    {"DomainTypedColumn", "CREATE DOMAIN dom AS VARCHAR(20)",
     "CREATE TABLE t (a dom DEFAULT CURRENT_USER)"},
    {"SchemaQualifiedTable", "CREATE SCHEMA s", "CREATE TABLE s.t (a INTEGER PRIMARY KEY)"},
    // CREATE VIEW
    {"ViewWithCheckOption", "CREATE TABLE t (a INTEGER, b INTEGER)",
     "CREATE VIEW v AS SELECT * FROM t WITH CHECK OPTION"},
    {"ViewColumnsLocalCheck", "CREATE TABLE t (a INTEGER, b INTEGER)",
     "CREATE VIEW v (p, q) AS SELECT a, b FROM t WHERE a > 0 WITH LOCAL CHECK OPTION"},
    {"ViewOverUnion", "CREATE TABLE t (a INTEGER, b INTEGER)",
     "CREATE VIEW v AS SELECT a FROM t UNION SELECT b FROM t"},
    {"ViewOverJoin", kTables,
     "CREATE VIEW s_v (p, q) AS SELECT t.a, u.y FROM t JOIN u ON t.a = u.x WHERE u.y IS NOT NULL"},
    // ALTER TABLE
    {"AddColumn", kTables, "ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 0 NOT NULL"},
    {"AddColumnWithoutWord", kTables, "ALTER TABLE t ADD c INTEGER REFERENCES u (y)"},
    {"AddUniqueConstraint", kTables, "ALTER TABLE t ADD CONSTRAINT k2 UNIQUE (a)"},
    {"AddCheckConstraint", kTables, "ALTER TABLE t ADD CHECK (a > 0)"},
    {"AddForeignKey", kTables, "ALTER TABLE t ADD FOREIGN KEY (a) REFERENCES u (x) ON DELETE CASCADE"},
    {"AlterColumnDropDefault", kTables, "ALTER TABLE t ALTER COLUMN b DROP DEFAULT"},
    {"AlterColumnSetDefault", kTables, "ALTER TABLE t ALTER b SET DEFAULT 5"},
    {"DropColumnCascade", kTables, "ALTER TABLE t DROP COLUMN a CASCADE"},
    {"DropColumnRestrict", kTables, "ALTER TABLE t DROP a RESTRICT"},
    {"DropConstraint", kTables, "ALTER TABLE t DROP CONSTRAINT k RESTRICT"},
    // GRANT and REVOKE
    {"GrantAllToPublic", kGrantSetup, "GRANT ALL PRIVILEGES ON t TO PUBLIC"},
    {"GrantColumnsWithGrantOption", kGrantSetup,
     "GRANT SELECT, UPDATE (a, b) ON t TO tav_u1 WITH GRANT OPTION"},
    {"GrantSeveralToSeveral", kGrantSetup,
     "GRANT INSERT (a), DELETE, REFERENCES (b) ON TABLE t TO tav_u1, tav_u2"},
    {"GrantUsageOnDomain", kGrantSetup, "GRANT USAGE ON DOMAIN d TO tav_u1, PUBLIC"},
    {"RevokeSelect", kGrantSetup, "REVOKE SELECT ON t FROM tav_u1"},
    {"RevokeGrantOptionCascade",
     "CREATE TABLE t (a INTEGER); CREATE ROLE tav_u1; GRANT SELECT ON t TO tav_u1 WITH GRANT OPTION",
     "REVOKE GRANT OPTION FOR SELECT ON TABLE t FROM tav_u1 CASCADE"},
    {"RevokeAllRestrict", kGrantSetup, "REVOKE ALL PRIVILEGES ON t FROM PUBLIC RESTRICT"},
    {"RevokeUsageOnDomain", kGrantSetup, "REVOKE USAGE ON DOMAIN d FROM tav_u2, PUBLIC"},
};

// googletest finds this by argument lookup, so it has to stay in the namespace of PgCase. Without
// it a failure would show the raw bytes of the struct.
void PrintTo(const PgCase& c, std::ostream* os) { *os << c.name; }

class SchemaPg : public ::testing::TestWithParam<PgCase> {};

TEST_P(SchemaPg, PostgresAcceptsThePrintedText) {
  const PgCase& c = GetParam();
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  // A server that does not run fails the case and does not skip it, so a missing server cannot
  // pass for agreement.
  ASSERT_TRUE(pg.Running()) << pg.Error();

  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> tree = tavtest::ParseSchemaText(c.text, &code);
  // This must be fatal, since the tree is dereferenced on the next line.
  ASSERT_NE(tree, nullptr) << std::hex << "0x" << code << " for: " << c.text;
  const std::string printed = tavtest::SchemaPrintText(*tree);
  ASSERT_FALSE(printed.empty());

  // Everything goes to the server as one string. For SchemaQualifiedTable it is BEGIN, then CREATE
  // SCHEMA s, then the printed CREATE TABLE, then ROLLBACK, so the table finds its schema and
  // neither outlives the case.
  std::string script = "BEGIN; ";
  // For a setup of "" the first character is the terminating zero, so neither text nor separator
  // is added.
  if (*c.setup) script += std::string(c.setup) + "; ";
  script += printed + "; ROLLBACK";
  std::vector<tavtest::PgRow> rows;
  // Only acceptance counts here; the rows are collected because the call takes a place for them,
  // and nothing reads them.
  EXPECT_TRUE(pg.Query(script, &rows)) << "printed: " << printed << "\n" << pg.Error();
}

// The case name becomes part of the test name, so googletest requires it to be unique in the table
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Corpus, SchemaPg, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The setup alone must run, and a printed text PostgreSQL refuses must show
// as a failure: the comparison can fail.
TEST(SchemaPgControl, ServerRefusesABrokenText) {
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  std::vector<tavtest::PgRow> rows;
  // This runs only the shared ALTER TABLE setup, so an error in it shows here apart from the
  // statements built on it.
  EXPECT_TRUE(pg.Query(std::string("BEGIN; ") + kTables + "; ROLLBACK", &rows)) << pg.Error();
  // The referenced table does not exist in the transaction, so the statement parses in PostgreSQL
  // but fails when it is carried out. That shows the server judges more than syntax.
  EXPECT_FALSE(pg.Query("BEGIN; CREATE TABLE t (a INTEGER REFERENCES missing_table); ROLLBACK",
                        &rows));
}

}  // namespace
