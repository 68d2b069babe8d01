// Tests of the schema grammar: every schema statement parses and prints
// back as expected, the printed text parses to the same text again, the
// values the productions hand to the nodes, and the syntax errors.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "tav/sql/eval/node.h"
#include "tav/sql/parse/constraint.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/privilege.h"
#include "tav/sql/parse/schemaobj.h"
#include "tav/sql/parse/schemastmt.h"
#include "tests/parse/schematext.h"

namespace {

using tavtest::ParseSchemaText;
using tavtest::SchemaPrintText;

// Parses `text`, failing the test when it does not parse.
std::unique_ptr<CTavNode> MustParse(const std::string& text) {
  // Starting from zero matters because the check below reads zero as success.
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> tree = ParseSchemaText(text, &code);
  // The check is not fatal because googletest's ASSERT macros work only in functions that return
  // void. On failure the caller still gets the result, possibly null, and has to test it before
  // using it.
  EXPECT_EQ(code, 0u) << std::hex << "0x" << code << " for: " << text;
  return tree;
}

// Casts a node to the type a test expects and records a failure when the type is wrong. The result
// points into the tree the caller holds and must not outlive it. A null node gives null as well,
// so a caller that goes on to dereference relies on the cast having worked.
template <class T>
T* As(CTavNode* node) {
  T* typed = dynamic_cast<T*>(node);
  EXPECT_NE(typed, nullptr);
  return typed;
}

// --- Printing and the fixed point -------------------------------------------------------

struct PrintCase {
  const char* name;
  const char* text;
  // Compared byte for byte, including doubled and trailing spaces, which come from the way nodes
  // print their parts. A change to spacing in one node's printing can therefore break many rows.
  const char* printed;
  // The value Kind() gives for the root node. It tells the node classes apart, while the next
  // field is the code the statement reports about itself; for CREATE TABLE the two are 159 and 14.
  int32_t kind;
  int32_t code;  // statement code
};

// The printed column shows the normal form and not an echo of the input. Undelimited names go to
// upper case, VARCHAR becomes CHARACTER VARYING, and optional words such as COLUMN, AS and TABLE
// are filled in. Clauses get a fixed order, so ON UPDATE CASCADE ON DELETE SET NULL comes back
// with ON DELETE first, and VALUE IS NOT NULL comes back as NOT ( VALUE IS NULL ). Implied modes
// are written out too: INITIALLY DEFERRED gains DEFERRABLE.
const PrintCase kPrintCases[] = {
    // Tables
    {"PlainTable", "CREATE TABLE t (a INTEGER, b CHARACTER(10))",
     "CREATE TABLE T(A INTEGER, B CHARACTER(10))", 159, 14},
    {"GlobalTemporaryTable",
     "CREATE GLOBAL TEMPORARY TABLE s.t (a INTEGER) ON COMMIT PRESERVE ROWS",
     "CREATE GLOBAL TEMPORARY TABLE S.T(A INTEGER) ON COMMIT PRESERVE ROWS", 159, 14},
    {"LocalTemporaryDeleteRows",
     "CREATE LOCAL TEMPORARY TABLE t (a INTEGER) ON COMMIT DELETE ROWS",
     "CREATE LOCAL TEMPORARY TABLE T(A INTEGER) ON COMMIT DELETE ROWS", 159, 14},
    {"ThreePartTableName", "CREATE TABLE c.s.t (a SMALLINT)", "CREATE TABLE C.S.T(A SMALLINT)",
     159, 14},
    {"ColumnConstraints",
     "CREATE TABLE t (a INTEGER CONSTRAINT c1 NOT NULL UNIQUE, b INTEGER PRIMARY KEY)",
     "CREATE TABLE T(A INTEGER CONSTRAINT C1 NOT NULL   UNIQUE , B INTEGER PRIMARY KEY )", 159,
     14},
    {"UniqueThenNotNull", "CREATE TABLE t (a INTEGER UNIQUE NOT NULL)",
     "CREATE TABLE T(A INTEGER UNIQUE   NOT NULL )", 159, 14},
    {"Defaults",
     "CREATE TABLE t (a CHARACTER(5) DEFAULT 'x', b INTEGER DEFAULT NULL, "
     "c DATE DEFAULT CURRENT_DATE, d VARCHAR(3) DEFAULT USER, e INTEGER DEFAULT 'x')",
     "CREATE TABLE T(A CHARACTER(5) DEFAULT 'x', B INTEGER DEFAULT NULL, "
     "C DATE DEFAULT CURRENT_DATE, D CHARACTER VARYING(3) DEFAULT  USER , E INTEGER DEFAULT 'x')",
     159, 14},
    {"DomainTypedColumnTakesUser", "CREATE TABLE t (a dom DEFAULT CURRENT_USER)",
     "CREATE TABLE T(A DOM DEFAULT  CURRENT_USER )", 159, 14},
    {"ColumnReferences",
     "CREATE TABLE t (a INTEGER REFERENCES u (x) MATCH FULL ON UPDATE CASCADE ON DELETE SET NULL)",
     "CREATE TABLE T(A INTEGER REFERENCES U(X)  MATCH FULL  ON DELETE SET NULL  ON UPDATE CASCADE )",
     159, 14},
    {"ReferencesActions",
     "CREATE TABLE t (a INTEGER REFERENCES u MATCH PARTIAL ON DELETE NO ACTION "
     "ON UPDATE SET DEFAULT)",
     "CREATE TABLE T(A INTEGER REFERENCES U MATCH PARTIAL  ON DELETE NO ACTION  "
     "ON UPDATE SET DEFAULT )",
     159, 14},
    {"TableConstraints",
     "CREATE TABLE t (a INTEGER, b INTEGER, CONSTRAINT pk PRIMARY KEY (a, b), "
     "FOREIGN KEY (b) REFERENCES u, CHECK (a > 0) INITIALLY DEFERRED)",
     "CREATE TABLE T(A INTEGER, B INTEGER,  CONSTRAINT PK PRIMARY KEY  (A, B),  "
     "FOREIGN KEY (B) REFERENCES U,  CHECK (A>0) INITIALLY DEFERRED  DEFERRABLE )",
     159, 14},
    {"DeferrableForms",
     "CREATE TABLE t (a INTEGER UNIQUE DEFERRABLE, b INTEGER UNIQUE NOT DEFERRABLE "
     "INITIALLY IMMEDIATE, UNIQUE (a) DEFERRABLE INITIALLY DEFERRED)",
     "CREATE TABLE T(A INTEGER UNIQUE  INITIALLY IMMEDIATE  DEFERRABLE , "
     "B INTEGER UNIQUE  INITIALLY IMMEDIATE  NOT DEFERRABLE ,  UNIQUE  (A) "
     "INITIALLY DEFERRED  DEFERRABLE )",
     159, 14},
    {"CollateOnCharacterColumn", "CREATE TABLE t (a CHARACTER(5) COLLATE c)",
     "CREATE TABLE T(A CHARACTER(5) COLLATE C)", 159, 14},
    {"DelimitedNames", "CREATE TABLE \"t x\" (\"a\"\"b\" INTEGER)",
     "CREATE TABLE \"t x\"(\"a\"\"b\" INTEGER)", 159, 14},
    // ALTER TABLE
    {"AddColumn", "ALTER TABLE t ADD COLUMN c INTEGER", "ALTER TABLE T ADD COLUMN C INTEGER", 165,
     4},
    {"AddWithoutColumnWord", "ALTER TABLE t ADD c INTEGER NOT NULL",
     "ALTER TABLE T ADD COLUMN C INTEGER NOT NULL ", 165, 4},
    {"AddTableConstraint", "ALTER TABLE t ADD CONSTRAINT k UNIQUE (a)",
     "ALTER TABLE T ADD  CONSTRAINT K UNIQUE  (A)", 165, 4},
    {"AlterColumnDropDefault", "ALTER TABLE t ALTER COLUMN c DROP DEFAULT",
     "ALTER TABLE T ALTER COLUMN C DROP DEFAULT", 165, 4},
    {"AlterColumnSetDefault", "ALTER TABLE t ALTER c SET DEFAULT 5",
     "ALTER TABLE T ALTER COLUMN C SET DEFAULT 5", 165, 4},
    {"AlterColumnSetDefaultDatetime", "ALTER TABLE t ALTER c SET DEFAULT CURRENT_DATE",
     "ALTER TABLE T ALTER COLUMN C SET DEFAULT CURRENT_DATE", 165, 4},
    {"DropColumnCascade", "ALTER TABLE t DROP COLUMN c CASCADE",
     "ALTER TABLE T DROP COLUMN C CASCADE", 165, 4},
    {"DropColumnWithoutWord", "ALTER TABLE t DROP c RESTRICT",
     "ALTER TABLE T DROP COLUMN C RESTRICT", 165, 4},
    {"DropConstraint", "ALTER TABLE s.t DROP CONSTRAINT k CASCADE",
     "ALTER TABLE S.T DROP CONSTRAINT K CASCADE", 165, 4},
    // Domains
    {"DomainWithoutAs", "CREATE DOMAIN d INTEGER", "CREATE DOMAIN D AS INTEGER", 161, 9},
    {"DomainWithEverything",
     "CREATE DOMAIN d AS CHARACTER(4) DEFAULT 'ab' CONSTRAINT c CHECK (VALUE IS NOT NULL) "
     "CHECK (VALUE <> 'x') COLLATE k",
     "CREATE DOMAIN D AS CHARACTER(4) DEFAULT 'ab' CONSTRAINT C CHECK ( NOT ( VALUE  IS NULL ))  "
     "CHECK ( VALUE <>'x') COLLATE K",
     161, 9},
    {"DomainDefaultDatetime", "CREATE DOMAIN d DATE DEFAULT CURRENT_DATE",
     "CREATE DOMAIN D AS DATE DEFAULT CURRENT_DATE", 161, 9},
    {"AlterDomainAdd", "ALTER DOMAIN d ADD CHECK (VALUE > 0)", "ALTER DOMAIN D ADD  CHECK ( VALUE >0)",
     166, 3},
    {"AlterDomainSetDefault", "ALTER DOMAIN d SET DEFAULT CURRENT_DATE",
     "ALTER DOMAIN D SET DEFAULT CURRENT_DATE", 166, 3},
    {"AlterDomainDropConstraint", "ALTER DOMAIN d DROP CONSTRAINT c",
     "ALTER DOMAIN D DROP CONSTRAINT C", 166, 3},
    {"AlterDomainDropDefault", "ALTER DOMAIN d DROP DEFAULT", "ALTER DOMAIN D DROP DEFAULT ", 166,
     3},
    // Views
    {"ViewWithCheckOption", "CREATE VIEW v AS SELECT * FROM t WITH CHECK OPTION",
     "CREATE VIEW V AS SELECT * FROM T WITH CASCADED CHECK OPTION", 162, 15},
    {"ViewColumnsLocalCheck",
     "CREATE VIEW v (p, q) AS SELECT a, b FROM t WITH LOCAL CHECK OPTION",
     "CREATE VIEW V (P, Q) AS SELECT A, B FROM T WITH LOCAL CHECK OPTION", 162, 15},
    {"ViewCascadedCheck", "CREATE VIEW v AS SELECT a FROM t WITH CASCADED CHECK OPTION",
     "CREATE VIEW V AS SELECT A FROM T WITH CASCADED CHECK OPTION", 162, 15},
    {"ViewColumnsMayRepeat", "CREATE VIEW v (p, p) AS SELECT a, b FROM t",
     "CREATE VIEW V (P, P) AS SELECT A, B FROM T", 162, 15},
    {"ViewOverStarHasOpenDegree", "CREATE VIEW v (p, q, r) AS SELECT * FROM t",
     "CREATE VIEW V (P, Q, R) AS SELECT * FROM T", 162, 15},
    {"ViewOverQualifiedStarHasOpenDegree", "CREATE VIEW v (p, q, r) AS SELECT t.*, b FROM t",
     "CREATE VIEW V (P, Q, R) AS SELECT T.*, B FROM T", 162, 15},
    {"ViewOverUnion", "CREATE VIEW v AS SELECT a FROM t UNION SELECT b FROM u",
     "CREATE VIEW V AS SELECT A FROM T UNION SELECT B FROM U", 162, 15},
    // Indexes, catalogs, schemas
    {"Index", "CREATE INDEX i ON t (a, b)", "CREATE INDEX I ON T (A, B) ", 160, 16},
    {"UniqueIndex", "CREATE UNIQUE INDEX s.i ON s.t (a)", "CREATE UNIQUE INDEX S.I ON S.T (A) ",
     160, 16},
    {"Catalog", "CREATE CATALOG c", "CREATE CATALOG C", 157, 6},
    {"SchemaWithEverything", "CREATE SCHEMA s AUTHORIZATION u DEFAULT CHARACTER SET c",
     "CREATE SCHEMA S AUTHORIZATION  U DEFAULT CHARACTER SET C", 158, 13},
    {"SchemaAuthorizationOnly", "CREATE SCHEMA AUTHORIZATION u", "CREATE SCHEMA  AUTHORIZATION  U",
     158, 13},
    {"SchemaInCatalog", "CREATE SCHEMA c.s", "CREATE SCHEMA C.S", 158, 13},
    // DROP
    {"DropTable", "DROP TABLE t CASCADE", "DROP TABLE T CASCADE", 169, 29},
    {"DropView", "DROP VIEW v RESTRICT", "DROP VIEW V RESTRICT", 170, 31},
    {"DropDomain", "DROP DOMAIN d CASCADE", "DROP DOMAIN D CASCADE", 171, 27},
    {"DropSchema", "DROP SCHEMA c.s RESTRICT", "DROP SCHEMA C.S RESTRICT", 168, 28},
    {"DropIndex", "DROP INDEX s.i", "DROP INDEX S.I", 176, 32},
    {"DropAssertion", "DROP ASSERTION a", "DROP ASSERTION A", 175, 23},
    {"DropCatalog", "DROP CATALOG c", "DROP CATALOG C", 167, 24},
    {"DropCharacterSet", "DROP CHARACTER SET cs", "DROP CHARACTER SET CS", 172, 25},
    {"DropCollation", "DROP COLLATION k", "DROP COLLATION K", 173, 26},
    {"DropTranslation", "DROP TRANSLATION tr", "DROP TRANSLATION TR", 174, 30},
    // Character sets, collations, translations, assertions
    {"CharacterSet", "CREATE CHARACTER SET x AS GET y", "CREATE CHARACTER SET X AS GET Y", 164, 7},
    {"CharacterSetWithoutAsCollate", "CREATE CHARACTER SET x GET y COLLATE z",
     "CREATE CHARACTER SET X AS GET Y COLLATE Z", 164, 7},
    {"CharacterSetCollationFrom", "CREATE CHARACTER SET x GET y COLLATION FROM DEFAULT",
     "CREATE CHARACTER SET X AS GET Y COLLATION FROM  DEFAULT ", 164, 7},
    {"CollationExternalNoPad", "CREATE COLLATION k FOR l FROM EXTERNAL ('abc') NO PAD",
     "CREATE COLLATION K FOR L FROM  EXTERNAL ('abc') NO PAD", 163, 8},
    {"CollationDescPadSpace", "CREATE COLLATION c FOR cs FROM DESC (d) PAD SPACE",
     "CREATE COLLATION C FOR CS FROM  DESC (D) PAD SPACE", 163, 8},
    {"CollationFromTranslation", "CREATE COLLATION c FOR cs FROM TRANSLATION t THEN COLLATION k",
     "CREATE COLLATION C FOR CS FROM  TRANSLATION T THEN COLLATION K", 163, 8},
    {"CollationFromTranslationAlone", "CREATE COLLATION c FOR cs FROM TRANSLATION t",
     "CREATE COLLATION C FOR CS FROM  TRANSLATION T", 163, 8},
    {"CollationFromName", "CREATE COLLATION c FOR cs FROM k", "CREATE COLLATION C FOR CS FROM  K",
     163, 8},
    {"TranslationIdentity", "CREATE TRANSLATION t FOR a TO b FROM IDENTITY",
     "CREATE TRANSLATION T FOR A TO B FROM  IDENTITY ", 44, 17},
    {"TranslationExternalQuote", "CREATE TRANSLATION t FOR a TO b FROM EXTERNAL ('it''s')",
     "CREATE TRANSLATION T FOR A TO B FROM  EXTERNAL ('it''s')", 44, 17},
    {"TranslationFromName", "CREATE TRANSLATION t FOR a TO b FROM u",
     "CREATE TRANSLATION T FOR A TO B FROM  U", 44, 17},
    {"Assertion", "CREATE ASSERTION a CHECK (x > 0) INITIALLY DEFERRED",
     "CREATE ASSERTION A CHECK (X>0) INITIALLY DEFERRED  DEFERRABLE ", 45, 5},
    {"AssertionWithoutCharacteristics", "CREATE ASSERTION a CHECK (x > 0)",
     "CREATE ASSERTION A CHECK (X>0)", 45, 5},
    // GRANT and REVOKE
    {"GrantAllToPublic", "GRANT ALL PRIVILEGES ON t TO PUBLIC",
     " GRANT ALL PRIVILEGES  ON TABLE T TO  PUBLIC", 177, 36},
    {"GrantWithGrantOption", "GRANT SELECT, UPDATE (a, b) ON t TO u WITH GRANT OPTION",
     " GRANT SELECT,UPDATE(A, B) ON TABLE T TO U WITH GRANT OPTION ", 177, 36},
    {"GrantColumnsAndActions", "GRANT INSERT (a), DELETE, REFERENCES ON TABLE t TO u, v",
     " GRANT INSERT(A),DELETE,REFERENCES ON TABLE T TO U,V", 177, 36},
    {"GrantUsageOnCollation", "GRANT USAGE ON COLLATION c TO u, PUBLIC",
     " GRANT USAGE ON COLLATION C TO U, PUBLIC", 177, 36},
    {"GrantUsageOnCharacterSet", "GRANT USAGE ON CHARACTER SET s TO u",
     " GRANT USAGE ON CHARACTER SET S TO U", 177, 36},
    {"GrantUsageOnDomain", "GRANT USAGE ON DOMAIN d TO u", " GRANT USAGE ON DOMAIN D TO U", 177,
     36},
    {"GrantUsageOnTranslation", "GRANT USAGE ON TRANSLATION tr TO u",
     " GRANT USAGE ON TRANSLATION TR TO U", 177, 36},
    {"RevokeGrantOptionCascade", "REVOKE GRANT OPTION FOR SELECT ON DOMAIN d FROM u CASCADE",
     " REVOKE GRANT OPTION FOR SELECT ON DOMAIN D FROM U CASCADE", 178, 40},
    {"RevokeWithoutBehaviour", "REVOKE SELECT ON t FROM u", " REVOKE SELECT ON TABLE T FROM U", 178,
     40},
    {"RevokeAllRestrict", "REVOKE ALL PRIVILEGES ON s.t FROM PUBLIC RESTRICT",
     " REVOKE ALL PRIVILEGES  ON TABLE S.T FROM  PUBLIC RESTRICT", 178, 40},
};

// Shows a failing case by its name and not by the bytes of its pointers and numbers.
void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds no state; it exists so the one test below can run for each row of the table.
class SchemaPrint : public ::testing::TestWithParam<PrintCase> {};

// Checks a row in two rounds. The first compares the tree's kind, statement code and printed text
// with the table; the second parses the printed text and prints again, which must change nothing.
// The second round catches output that looks right but that the grammar reads differently.
TEST_P(SchemaPrint, PrintsBackAndReparsesToTheSameText) {
  const PrintCase& c = GetParam();
  std::unique_ptr<CTavNode> tree = MustParse(c.text);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->Kind(), c.kind);
  // Statement codes live on the statement base class and not on the plain node, hence the cast. It
  // is asserted because a root that is not a statement has nothing more to check.
  auto* stmt = dynamic_cast<CTavNodeStmt*>(tree.get());
  ASSERT_NE(stmt, nullptr);
  EXPECT_EQ(stmt->StatementCode(), c.code);
  EXPECT_EQ(stmt->IsSchemaStatement(), 1);
  const std::string printed = SchemaPrintText(*tree);
  // This check is not fatal, so the second round still runs when the text differs from the table
  // and shows whether the new text at least parses.
  EXPECT_EQ(printed, c.printed);

  // The second parse takes the text just produced and not the one in the table, so it tests the
  // library against its own output.
  std::unique_ptr<CTavNode> again = MustParse(printed);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Kind(), c.kind);
  EXPECT_EQ(SchemaPrintText(*again), printed);
}

// Each row becomes its own test, such as
// Statements/SchemaPrint.PrintsBackAndReparsesToTheSameText/PlainTable. A repeated name or one
// with a space in it would be rejected by googletest.
INSTANTIATE_TEST_SUITE_P(Statements, SchemaPrint, ::testing::ValuesIn(kPrintCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every prefix of every statement either parses (and then reaches its fixed
// point) or raises a condition with no tree left: the error paths of every
// production release what they built.
TEST(SchemaGrammar, EveryPrefixParsesOrRaises) {
  // Reuses the print table, so a row added there is also cut at every length here. The table is
  // walked inside one test, and an ASSERT that fails ends the whole walk at that prefix.
  for (const PrintCase& c : kPrintCases) {
    const std::string text = c.text;
    // The length runs from 0, the empty text, to one character short of the whole; the whole
    // statement is already covered by the print test. Cuts fall inside words, names and literals
    // as well as between them.
    for (size_t n = 0; n < text.size(); ++n) {
      const std::string prefix = text.substr(0, n);
      // A fresh zero for each prefix keeps a condition raised by the previous one from being
      // mistaken for a new one.
      TavConditionCode code = 0;
      std::unique_ptr<CTavNode> tree = ParseSchemaText(prefix, &code);
      // The two truths have to differ: a tree goes with code 0, and no tree goes with a code other
      // than 0. A null tree with no condition fails here, and so does a tree returned along with a
      // condition.
      ASSERT_NE(tree == nullptr, code == 0) << prefix;
      // Prefixes that raise are finished here. Others are complete statements by chance, as "DROP
      // INDEX s" is when "DROP INDEX s.i" is cut before the dot.
      if (!tree) continue;
      const std::string printed = SchemaPrintText(*tree);
      // There is no expected text for a prefix, so it is compared with itself: what it printed
      // must parse and then print the same again.
      std::unique_ptr<CTavNode> again = ParseSchemaText(printed, &code);
      ASSERT_NE(again, nullptr) << prefix;
      EXPECT_EQ(SchemaPrintText(*again), printed) << prefix;
    }
  }
}

// --- Syntax errors ----------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  const char* text;
  // The exact condition expected. A statement that fails for some other reason fails the test,
  // which pins down the point where the parser gives up.
  TavConditionCode code;
};

// Codes follow the kind of mistake more than the statement. A column named twice in a list gives
// 0x3785 in UNIQUE, FOREIGN KEY, REFERENCES, CREATE INDEX and GRANT alike, and a missing CASCADE
// or RESTRICT gives 0x3772 in both DROP and ALTER TABLE. DROP INDEX takes no such word, so DROP
// INDEX i CASCADE fails with 0x3748, the code also given for a stray token after a complete CREATE
// TABLE. A new row should have one mistake only, or the first one met hides the other.
const ErrorCase kErrorCases[] = {
    // CREATE TABLE
    {"TableNeedsAColumn", "CREATE TABLE t (CONSTRAINT c UNIQUE (a))", 0x376e},
    {"OnCommitOnPersistentTable", "CREATE TABLE t (a INTEGER) ON COMMIT DELETE ROWS", 0x375d},
    {"GlobalWithoutTemporary", "CREATE GLOBAL TABLE t", 0x375a},
    {"LocalWithoutTemporary", "CREATE LOCAL TABLE t (a INTEGER)", 0x375a},
    {"TemporaryWithoutTable", "CREATE LOCAL TEMPORARY t (a INTEGER)", 0x375b},
    {"TableNameMissing", "CREATE TABLE (a INTEGER)", 0x3760},
    {"OnWithoutCommit", "CREATE LOCAL TEMPORARY TABLE t (a INTEGER) ON DELETE ROWS", 0x375c},
    {"WrongCommitBehaviour", "CREATE LOCAL TEMPORARY TABLE t (a INTEGER) ON COMMIT DROP ROWS",
     0x375e},
    {"RowsMissing", "CREATE LOCAL TEMPORARY TABLE t (a INTEGER) ON COMMIT DELETE", 0x375f},
    {"ElementsWithoutParenthesis", "CREATE TABLE t a INTEGER", 0x3710},
    {"ElementsUnbalanced", "CREATE TABLE t (a INTEGER", 0x370c},
    {"StrayTokenAfterTable", "CREATE TABLE t (a INTEGER) x", 0x3748},
    {"TableConstraintExpected", "CREATE TABLE t (a INTEGER, 5)", 0x3766},
    {"DataTypeMissing", "CREATE TABLE t (a)", 0x373e},
    // Constraint characteristics
    {"InitiallyDeferredNotDeferrable",
     "CREATE TABLE t (a INTEGER UNIQUE INITIALLY DEFERRED NOT DEFERRABLE)", 0x3763},
    {"NotDeferrableThenInitiallyDeferred",
     "CREATE TABLE t (a INTEGER UNIQUE NOT DEFERRABLE INITIALLY DEFERRED)", 0x3763},
    {"WrongConstraintTime", "CREATE TABLE t (a INTEGER UNIQUE INITIALLY LATER)", 0x3761},
    {"NotDeferrableWithoutConstraint", "CREATE TABLE t (a INTEGER NOT DEFERRABLE)", 0x3764},
    {"SecondInitiallyEndsTheCharacteristics",
     "CREATE TABLE t (a INTEGER UNIQUE INITIALLY DEFERRED INITIALLY IMMEDIATE)", 0x370c},
    // Column and table constraints
    {"PrimaryWithoutKey", "CREATE TABLE t (a INTEGER PRIMARY)", 0x3765},
    {"TablePrimaryWithoutKey", "CREATE TABLE t (a INTEGER, PRIMARY (a))", 0x3765},
    {"ConstraintNameWithoutConstraint", "CREATE TABLE t (a INTEGER CONSTRAINT c DEFAULT 1)",
     0x3766},
    {"ConstraintWithoutName", "CREATE TABLE t (a INTEGER CONSTRAINT)", 0x3757},
    {"DuplicateTriggeredAction",
     "CREATE TABLE t (a INTEGER REFERENCES u ON DELETE CASCADE ON DELETE SET NULL)", 0x376b},
    {"MatchSimple", "CREATE TABLE t (a INTEGER REFERENCES u MATCH SIMPLE)", 0x3769},
    {"TriggeredRuleMissing", "CREATE TABLE t (a INTEGER REFERENCES u ON INSERT CASCADE)", 0x376c},
    {"TriggeredActionRestrict", "CREATE TABLE t (a INTEGER REFERENCES u ON DELETE RESTRICT)",
     0x376a},
    {"NoWithoutAction", "CREATE TABLE t (a INTEGER REFERENCES u ON DELETE NO CASCADE)", 0x376a},
    {"SetWithoutNullOrDefault", "CREATE TABLE t (a INTEGER REFERENCES u ON UPDATE SET 1)", 0x376a},
    {"ReferencedTableMissing", "CREATE TABLE t (a INTEGER REFERENCES (x))", 0x3768},
    {"ReferencedColumnTwice", "CREATE TABLE t (a INTEGER REFERENCES u (x, x))", 0x3785},
    {"ForeignWithoutKey", "CREATE TABLE t (a INTEGER, FOREIGN (a) REFERENCES u)", 0x376d},
    {"ForeignKeyWithoutReferences", "CREATE TABLE t (a INTEGER, FOREIGN KEY (a))", 0x3767},
    {"ForeignKeyColumnTwice", "CREATE TABLE t (a INTEGER, FOREIGN KEY (a, a) REFERENCES u)",
     0x3785},
    {"UniqueColumnTwice", "CREATE TABLE t (a INTEGER, UNIQUE (a, a))", 0x3785},
    {"UniqueWithoutColumns", "CREATE TABLE t (a INTEGER, UNIQUE a)", 0x3710},
    {"CheckWithoutParenthesis", "CREATE TABLE t (a INTEGER CHECK a > 0)", 0x3710},
    {"CheckUnbalanced", "CREATE TABLE t (a INTEGER CHECK (a > 0 b))", 0x370c},
    // DEFAULT and COLLATE
    {"DefaultUserOnInteger", "CREATE TABLE t (a INTEGER DEFAULT USER)", 0x3707},
    {"DefaultCurrentDateOnDomain", "CREATE TABLE t (a dom DEFAULT CURRENT_DATE)", 0x3707},
    {"DefaultCurrentDateOnInteger", "CREATE TABLE t (a INTEGER DEFAULT CURRENT_DATE)", 0x3707},
    {"DefaultColumnName", "CREATE TABLE t (a INTEGER DEFAULT b)", 0x379c},
    {"DefaultMinusOne", "CREATE TABLE t (a INTEGER DEFAULT -1)", 0x379c},
    {"DefaultParameter", "CREATE TABLE t (a INTEGER DEFAULT ?)", 0x379c},
    {"CollateOnInteger", "CREATE TABLE t (a INTEGER COLLATE c)", 0x3707},
    // ALTER TABLE
    {"AlterTableRename", "ALTER TABLE t RENAME", 0x376f},
    {"AlterTableNothing", "ALTER TABLE t", 0x376f},
    {"AlterTableNameMissing", "ALTER TABLE ADD b INTEGER", 0x372e},
    {"AddColumnNameMissing", "ALTER TABLE t ADD COLUMN 5", 0x3734},
    {"AlterColumnWithoutAction", "ALTER TABLE t ALTER COLUMN c", 0x376f},
    {"AlterColumnOtherAction", "ALTER TABLE t ALTER c TYPE INTEGER", 0x376f},
    {"AlterColumnDropNotDefault", "ALTER TABLE t ALTER c DROP NOT NULL", 0x3770},
    {"AlterColumnSetNotDefault", "ALTER TABLE t ALTER c SET NOT NULL", 0x3771},
    {"AlterColumnNameMissing", "ALTER TABLE t ALTER COLUMN 5 DROP DEFAULT", 0x3734},
    {"DropColumnWithoutBehaviour", "ALTER TABLE t DROP b", 0x3772},
    {"DropColumnNameMissing", "ALTER TABLE t DROP COLUMN CASCADE", 0x3734},
    {"DropConstraintNameMissing", "ALTER TABLE t DROP CONSTRAINT CASCADE", 0x3757},
    {"DropConstraintWithoutBehaviour", "ALTER TABLE t DROP CONSTRAINT k", 0x3772},
    // Domains
    {"AlterDomainAddNothing", "ALTER DOMAIN d ADD", 0x376f},
    {"AlterDomainAddNotNull", "ALTER DOMAIN d ADD NOT NULL", 0x376f},
    {"AlterDomainDropCheck", "ALTER DOMAIN d DROP CHECK", 0x376f},
    {"AlterDomainDropConstraintWithoutName", "ALTER DOMAIN d DROP CONSTRAINT", 0x376f},
    {"AlterDomainSetWithoutDefault", "ALTER DOMAIN d SET NULL", 0x376f},
    {"AlterDomainNoAction", "ALTER DOMAIN d", 0x376f},
    {"AlterDomainNameMissing", "ALTER DOMAIN ADD CHECK (VALUE > 0)", 0x372e},
    {"CreateDomainNameMissing", "CREATE DOMAIN INTEGER", 0x3734},
    {"DomainConstraintWithoutCheck", "CREATE DOMAIN d INTEGER CONSTRAINT c NOT NULL", 0x3766},
    {"DomainCollateOnInteger", "CREATE DOMAIN d INTEGER COLLATE c", 0x3707},
    {"DomainDefaultUserOnInteger", "CREATE DOMAIN d INTEGER DEFAULT USER", 0x3707},
    // Views
    {"ViewDegreeViolation", "CREATE VIEW v (a, b) AS SELECT x FROM t", 0x3739},
    {"ViewDegreeViolationOfUnion", "CREATE VIEW v (a) AS SELECT x, y FROM t UNION SELECT p, q FROM u",
     0x3739},
    {"ViewDegreeViolationOfValues", "CREATE VIEW v (a, b, c) AS VALUES (1, 2)", 0x3739},
    {"ViewWithoutAs", "CREATE VIEW v SELECT x FROM t", 0x373a},
    {"ViewNameMissing", "CREATE VIEW AS SELECT x FROM t", 0x372e},
    {"ViewWithOption", "CREATE VIEW v AS SELECT x FROM t WITH OPTION", 0x3774},
    {"ViewWithCheckOnly", "CREATE VIEW v AS SELECT x FROM t WITH CHECK", 0x3774},
    {"ViewOrderByIsNoQuery", "CREATE VIEW v AS SELECT x FROM t ORDER BY x", 0x3748},
    // Indexes, catalogs, schemas
    {"IndexColumnTwice", "CREATE UNIQUE INDEX i ON t (a, a)", 0x3785},
    {"IndexWithoutParenthesis", "CREATE INDEX i ON t a", 0x3710},
    {"UniqueWithoutIndex", "CREATE UNIQUE TABLE t", 0x3783},
    {"IndexWithoutOn", "CREATE INDEX i t (a)", 0x377d},
    {"IndexTableMissing", "CREATE INDEX i ON (a)", 0x3760},
    {"IndexNameMissing", "CREATE INDEX ON t (a)", 0x372e},
    {"CatalogNameMissing", "CREATE CATALOG", 0x372e},
    {"AuthorizationWithoutIdentifier", "CREATE SCHEMA s AUTHORIZATION", 0x3784},
    {"SchemaDefaultCollation", "CREATE SCHEMA s DEFAULT COLLATION c", 0x3775},
    {"SchemaDefaultCharacterWithoutSet", "CREATE SCHEMA s DEFAULT CHARACTER c", 0x3775},
    {"SchemaDefaultCharacterSetWithoutName", "CREATE SCHEMA s DEFAULT CHARACTER SET", 0x372e},
    {"SchemaElementsAreRefused", "CREATE SCHEMA s CREATE TABLE t (a INTEGER)", 0x3748},
    // DROP
    {"DropTableWithoutBehaviour", "DROP TABLE t", 0x3772},
    {"DropViewWithoutBehaviour", "DROP VIEW v", 0x3772},
    {"DropDomainWithoutBehaviour", "DROP DOMAIN d", 0x3772},
    {"DropSchemaWithoutBehaviour", "DROP SCHEMA s", 0x3772},
    {"DropIndexCascade", "DROP INDEX i CASCADE", 0x3748},
    {"DropProcedure", "DROP PROCEDURE p", 0x0A00},
    {"DropProcedureWithoutName", "DROP PROCEDURE", 0x372e},
    {"DropCharacterWithoutSet", "DROP CHARACTER x", 0x3775},
    {"DropCatalogWithoutName", "DROP CATALOG", 0x372e},
    // Character sets
    {"CharacterSetAsWithoutGet", "CREATE CHARACTER SET cs AS src", 0x3776},
    {"CharacterSetCollationWithoutFrom", "CREATE CHARACTER SET cs GET src COLLATION DEFAULT",
     0x3714},
    {"CreateCharacterWithoutSet", "CREATE CHARACTER cs GET src", 0x3775},
    {"CharacterSetNameMissing", "CREATE CHARACTER SET GET src", 0x372e},
    {"CharacterSetSourceMissing", "CREATE CHARACTER SET cs GET", 0x3776},
    // Collations
    {"PadWithoutSpace", "CREATE COLLATION c FOR cs FROM DESC (d) PAD", 0x3778},
    {"NoWithoutPad", "CREATE COLLATION c FOR cs FROM DEFAULT NO SPACE", 0x3778},
    {"ExternalNumericLiteral", "CREATE COLLATION c FOR cs FROM EXTERNAL (1)", 0x377b},
    {"ExternalIdentifier", "CREATE COLLATION c FOR cs FROM EXTERNAL (x)", 0x377b},
    {"ExternalWithoutParenthesis", "CREATE COLLATION c FOR cs FROM EXTERNAL 'x'", 0x3710},
    {"ExternalUnbalanced", "CREATE COLLATION c FOR cs FROM EXTERNAL ('x'", 0x370c},
    {"DescWithoutParenthesis", "CREATE COLLATION c FOR cs FROM DESC d", 0x3710},
    {"DescWithoutName", "CREATE COLLATION c FOR cs FROM DESC ()", 0x377a},
    {"DescUnbalanced", "CREATE COLLATION c FOR cs FROM DESC (d", 0x370c},
    {"TranslationSourceWithoutName", "CREATE COLLATION c FOR cs FROM TRANSLATION", 0x3779},
    {"ThenWithoutCollation", "CREATE COLLATION c FOR cs FROM TRANSLATION t THEN k", 0x377a},
    {"ThenCollationWithoutName", "CREATE COLLATION c FOR cs FROM TRANSLATION t THEN COLLATION",
     0x377a},
    {"CollationSourceMissing", "CREATE COLLATION c FOR cs FROM", 0x377a},
    {"CollationWithoutFor", "CREATE COLLATION c cs FROM DEFAULT", 0x3777},
    {"CollationWithoutFrom", "CREATE COLLATION c FOR cs DEFAULT", 0x3714},
    {"CollationNameMissing", "CREATE COLLATION FOR cs FROM DEFAULT", 0x372e},
    // Translations and assertions
    {"TranslationWithoutTo", "CREATE TRANSLATION t FOR a FROM IDENTITY", 0x377c},
    {"TranslationWithoutFor", "CREATE TRANSLATION t a TO b FROM IDENTITY", 0x3777},
    {"TranslationWithoutFrom", "CREATE TRANSLATION t FOR a TO b IDENTITY", 0x3714},
    {"TranslationSourceMissing", "CREATE TRANSLATION t FOR a TO b FROM", 0x377a},
    {"TranslationNameMissing", "CREATE TRANSLATION FOR a TO b FROM IDENTITY", 0x372e},
    {"TranslationTargetMissing", "CREATE TRANSLATION t FOR a TO FROM IDENTITY", 0x372e},
    {"AssertionWithParenthesis", "CREATE ASSERTION a (x > 0)", 0x3766},
    {"AssertionNameMissing", "CREATE ASSERTION CHECK (x > 0)", 0x372e},
    // GRANT and REVOKE
    {"GrantAllWithoutPrivileges", "GRANT ALL ON t TO u", 0x3782},
    {"GrantColumnTwice", "GRANT SELECT, UPDATE (a, a) ON t TO u", 0x3785},
    {"GrantWithoutOn", "GRANT SELECT t TO u", 0x377d},
    {"GrantOnCharacterWithoutSet", "GRANT SELECT ON CHARACTER x TO u", 0x3775},
    {"GrantOnProcedure", "GRANT SELECT ON PROCEDURE p TO u", 0x3780},
    {"GrantWithGrantOnly", "GRANT SELECT ON t TO u WITH GRANT", 0x377e},
    {"GrantWithOptionOnly", "GRANT SELECT ON t TO u WITH OPTION", 0x377e},
    {"GrantWithoutTo", "GRANT SELECT ON t u", 0x377c},
    {"GrantObjectNameMissing", "GRANT SELECT ON TABLE TO u", 0x372e},
    {"GrantWithoutGrantee", "GRANT SELECT ON t TO", 0x372c},
    {"GrantUnknownPrivilegeWord", "GRANT EXECUTE ON t TO u", 0x3748},
    {"GrantUnknownPrivilegeName", "GRANT ALTER ON t TO u", 0x3748},
    {"GrantPrivilegeMissingAfterComma", "GRANT SELECT, ON t TO u", 0x3748},
    {"RevokeGrantOptionWithoutFor", "REVOKE GRANT OPTION SELECT ON t FROM u", 0x377f},
    {"RevokeGrantWithoutOption", "REVOKE GRANT SELECT ON t FROM u", 0x377e},
    {"RevokeWithTo", "REVOKE SELECT ON t TO u", 0x3714},
    {"RevokeWithoutOn", "REVOKE SELECT t FROM u", 0x377d},
    {"RevokeUnknownPrivilege", "REVOKE CONNECT ON t FROM u", 0x3748},
};

// Keeps failure messages to the case name; the statement itself is added by the test's own
// message.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Stateless like the print fixture, but a type of its own, because a googletest fixture takes one
// parameter type.
class SchemaError : public ::testing::TestWithParam<ErrorCase> {};

// Neither check is fatal, so a statement that parses by mistake reports both the unexpected tree
// and the code that was not raised.
TEST_P(SchemaError, RaisesItsCode) {
  const ErrorCase& c = GetParam();
  // With a start of zero, a statement wrongly accepted shows as "raised 0x0" and not as a random
  // value.
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> tree = ParseSchemaText(c.text, &code);
  EXPECT_EQ(tree, nullptr);
  EXPECT_EQ(code, c.code) << std::hex << "raised 0x" << code << " for: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(Statements, SchemaError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Values handed to the nodes ---------------------------------------------------------

struct CharacteristicsCase {
  const char* name;
  // A clause that is not empty starts with a space, because it is joined directly to the word
  // UNIQUE.
  const char* clause;  // after UNIQUE in a column definition
  // False means that the constraint has no characteristics node at all, and the two numbers after
  // it are then not compared.
  bool present;
  // 1 stands for INITIALLY IMMEDIATE and 2 for INITIALLY DEFERRED.
  int32_t initialMode;
  // 1 stands for DEFERRABLE and 0 for NOT DEFERRABLE.
  int32_t deferrability;
};

// Whatever half of the clause is left out is filled in from the other. DEFERRED alone gives 2 and
// 1, since a check put off to the end must be deferrable; DEFERRABLE alone gives 1 and 1;
// IMMEDIATE alone gives 1 and 0. With no clause the parser records nothing, so "not stated" stays
// distinct from a stated NOT DEFERRABLE. DEFERRED together with NOT DEFERRABLE contradicts itself
// and stands among the error cases, in both orders.
const CharacteristicsCase kCharacteristicsCases[] = {
    {"None", "", false, 0, 0},
    {"InitiallyDeferredImpliesDeferrable", " INITIALLY DEFERRED", true, 2, 1},
    {"DeferrableImpliesImmediate", " DEFERRABLE", true, 1, 1},
    {"InitiallyImmediateImpliesNotDeferrable", " INITIALLY IMMEDIATE", true, 1, 0},
    {"NotDeferrableAlone", " NOT DEFERRABLE", true, 1, 0},
    {"DeferrableThenInitiallyDeferred", " DEFERRABLE INITIALLY DEFERRED", true, 2, 1},
    {"NotDeferrableThenInitiallyImmediate", " NOT DEFERRABLE INITIALLY IMMEDIATE", true, 1, 0},
};

void PrintTo(const CharacteristicsCase& c, std::ostream* os) { *os << c.name; }

class SchemaCharacteristics : public ::testing::TestWithParam<CharacteristicsCase> {};

// Reads the modes from the node and not from the printed text, so the implied values are checked
// even if printing were to change.
TEST_P(SchemaCharacteristics, GiveTheImpliedModes) {
  const CharacteristicsCase& c = GetParam();
  // The clause ends up inside the column definition: the row DeferrableImpliesImmediate gives
  // "CREATE TABLE t (a INTEGER UNIQUE DEFERRABLE)".
  std::unique_ptr<CTavNode> tree =
      MustParse(std::string("CREATE TABLE t (a INTEGER UNIQUE") + c.clause + ")");
  ASSERT_NE(tree, nullptr);
  CTavNodeColumnDef* column = As<CTavNodeCreateTable>(tree.get())->ColumnDef(0);
  ASSERT_NE(column, nullptr);
  // A count of one shows that the clause was taken as part of UNIQUE and not as a second
  // constraint. It also guards the access to element 0 below.
  ASSERT_EQ(column->ConstraintCount(), 1);
  CTavNodeDeferrability* modes = column->ConstraintAt(0)->Attributes();
  // Compares two booleans, so it fails both when a node is missing and when one appears that was
  // not asked for.
  ASSERT_EQ(modes != nullptr, c.present);
  // Reached with no node only when none was expected, since the assertion above ends the test
  // otherwise.
  if (!modes) return;
  EXPECT_EQ(modes->InitialMode(), c.initialMode);
  EXPECT_EQ(modes->Deferrability(), c.deferrability);
}

// Each row gets its own test under Constraints, so one wrong implication does not hide the rest.
INSTANTIATE_TEST_SUITE_P(Constraints, SchemaCharacteristics,
                         ::testing::ValuesIn(kCharacteristicsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The accepting side of the rule whose refusals give 0x3707 in the error cases. A user name fits
// character types and also a column typed by a domain, while CURRENT_DATE fits a DATE but not a
// domain-typed column. The ALTER statements name no data type, so the parser has nothing to
// compare with and lets both a user name and a datetime value through.
TEST(SchemaGrammar, DefaultsAcceptedByTheirTypes) {
  const char* const texts[] = {
      "CREATE TABLE t (a CHARACTER(9) DEFAULT SESSION_USER)",
      "CREATE TABLE t (a VARCHAR(9) DEFAULT SYSTEM_USER)",
      "CREATE TABLE t (a dom DEFAULT USER)",
      "CREATE TABLE t (a TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
      "CREATE TABLE t (a TIME DEFAULT CURRENT_TIME)",
      "CREATE TABLE t (a DATE DEFAULT DATE '2020-02-29')",
      "CREATE DOMAIN d CHARACTER(9) DEFAULT CURRENT_USER",
      "ALTER DOMAIN d SET DEFAULT USER",
      "ALTER TABLE t ALTER c SET DEFAULT CURRENT_TIMESTAMP",
  };
  for (const char* text : texts) {
    std::unique_ptr<CTavNode> tree = MustParse(text);
    // The statement has to be checked before it is printed, because the next line dereferences the
    // tree.
    ASSERT_NE(tree, nullptr) << text;
    std::unique_ptr<CTavNode> again = MustParse(SchemaPrintText(*tree));
    ASSERT_NE(again, nullptr) << text;
    // No printed text is listed for these; the test asks only that the default survives a print
    // and a second parse unchanged.
    EXPECT_EQ(SchemaPrintText(*again), SchemaPrintText(*tree)) << text;
  }
}

// After UNIQUE the word NOT can begin NOT DEFERRABLE, which belongs to UNIQUE, or NOT NULL, which
// is a constraint of its own. The parser learns which only from the word after it, so on NULL it
// has to hand NOT back for the next constraint to read.
TEST(SchemaGrammar, UniqueNotNullGivesTheNotBackToTheSecondConstraint) {
  std::unique_ptr<CTavNode> tree = MustParse("CREATE TABLE t (a INTEGER UNIQUE NOT NULL)");
  ASSERT_NE(tree, nullptr);
  CTavNodeColumnDef* column = As<CTavNodeCreateTable>(tree.get())->ColumnDef(0);
  ASSERT_NE(column, nullptr);
  // If NOT were swallowed by the first constraint, the second would be lost or the statement
  // refused; two constraints in source order show that it was handed back.
  ASSERT_EQ(column->ConstraintCount(), 2);
  EXPECT_EQ(column->ConstraintAt(0)->Constraint()->Kind(), 25);  // unique specification
  // The attempt to read NOT DEFERRABLE must leave no characteristics behind when it turns out to
  // be NOT NULL.
  EXPECT_EQ(column->ConstraintAt(0)->Attributes(), nullptr);
  EXPECT_EQ(column->ConstraintAt(1)->Constraint()->Kind(), 24);  // NOT NULL
}

struct ReferencesCase {
  const char* name;
  const char* clause;
  // 0 when MATCH is absent, 1 for PARTIAL and 2 for FULL. MATCH SIMPLE is not in this grammar and
  // raises 0x3769.
  int32_t match;
  // 0 when there is no ON DELETE, 1 for CASCADE, 2 for SET NULL and 3 for SET DEFAULT; the update
  // action uses the same numbers.
  int32_t onDelete;
  // A stated NO ACTION is 4 and not 0, so the node can tell it from a rule that was left out and
  // print it again.
  int32_t onUpdate;
  // Counts the referenced columns. 0 means that the clause names none, as in REFERENCES u, where
  // the SQL standard takes the primary key of the referenced table.
  int32_t columns;
};

// BothRulesInEitherOrder gives ON UPDATE before ON DELETE and expects 1 for delete and 2 for
// update, so actions stored by position and not by their word would come out swapped.
const ReferencesCase kReferencesCases[] = {
    {"Bare", "REFERENCES u", 0, 0, 0, 0},
    {"UpdateNoAction", "REFERENCES u ON UPDATE NO ACTION", 0, 0, 4, 0},
    {"DeleteSetDefault", "REFERENCES u (x, y) ON DELETE SET DEFAULT", 0, 3, 0, 2},
    {"BothRulesInEitherOrder", "REFERENCES u MATCH PARTIAL ON UPDATE SET NULL ON DELETE CASCADE",
     1, 1, 2, 0},
    {"MatchFull", "REFERENCES u (x) MATCH FULL", 2, 0, 0, 1},
};

// Failure messages name the row; the clause can then be looked up in the table above.
void PrintTo(const ReferencesCase& c, std::ostream* os) { *os << c.name; }

class SchemaReferences : public ::testing::TestWithParam<ReferencesCase> {};

// Takes each clause as a column constraint, where REFERENCES stands without FOREIGN KEY in front
// of it.
TEST_P(SchemaReferences, CarryMatchAndActions) {
  const ReferencesCase& c = GetParam();
  std::unique_ptr<CTavNode> tree =
      MustParse(std::string("CREATE TABLE t (a INTEGER ") + c.clause + ")");
  ASSERT_NE(tree, nullptr);
  CTavNodeColumnDef* column = As<CTavNodeCreateTable>(tree.get())->ColumnDef(0);
  ASSERT_NE(column, nullptr);
  // Two steps lead to the clause: the constraint definition, which holds the name and
  // characteristics, and the constraint inside it, here the references node.
  auto* refs = As<CTavNodeReferences>(column->ConstraintAt(0)->Constraint());
  ASSERT_NE(refs, nullptr);
  EXPECT_EQ(refs->MatchType(), c.match);
  EXPECT_EQ(refs->DeleteAction(), c.onDelete);
  EXPECT_EQ(refs->UpdateAction(), c.onUpdate);
  // Without a column list Columns() is null and not an empty list, so the count has to be guarded.
  EXPECT_EQ(refs->Columns() ? refs->Columns()->Count() : 0, c.columns);
}

// Shares the prefix Constraints with the characteristics tests; that is allowed because the
// fixtures differ.
INSTANTIATE_TEST_SUITE_P(Constraints, SchemaReferences, ::testing::ValuesIn(kReferencesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the two numbers that CREATE TABLE keeps for its kind and for ON COMMIT. They are
// independent: a local temporary table appears below both with and without the clause.
TEST(SchemaGrammar, TableKindAndOnCommit) {
  struct {
    const char* text;
    // 1 for a persistent table, 2 for LOCAL TEMPORARY and 3 for GLOBAL TEMPORARY.
    int32_t kind;
    // 0 when the clause is absent, 1 for DELETE ROWS and 2 for PRESERVE ROWS. A persistent table
    // cannot carry it: ON COMMIT there raises 0x375d.
    int32_t onCommit;
  } const cases[] = {
      {"CREATE TABLE t (a INTEGER)", 1, 0},
      {"CREATE LOCAL TEMPORARY TABLE t (a INTEGER)", 2, 0},
      {"CREATE GLOBAL TEMPORARY TABLE t (a INTEGER) ON COMMIT DELETE ROWS", 3, 1},
      {"CREATE LOCAL TEMPORARY TABLE t (a INTEGER) ON COMMIT PRESERVE ROWS", 2, 2},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CTavNode> tree = MustParse(c.text);
    // The loop runs inside one test, so the statement is added to each message to tell the rows
    // apart.
    ASSERT_NE(tree, nullptr) << c.text;
    auto* table = As<CTavNodeCreateTable>(tree.get());
    EXPECT_EQ(table->TableKind(), c.kind) << c.text;
    EXPECT_EQ(table->OnCommit(), c.onCommit) << c.text;
  }
}

// Columns and table constraints are mixed on purpose in the statement, because the node counts
// each sort on its own. Of the four elements, b stands third but is column 1, and CHECK stands
// fourth but is table constraint 1.
TEST(SchemaGrammar, TableElementsKeepTheirOrderAndKinds) {
  std::unique_ptr<CTavNode> tree =
      MustParse("CREATE TABLE c.s.t (a INTEGER, UNIQUE (a), b CHARACTER(2), CHECK (b <> 'x'))");
  ASSERT_NE(tree, nullptr);
  auto* table = As<CTavNodeCreateTable>(tree.get());
  EXPECT_EQ(table->ColumnCount(), 2);
  EXPECT_EQ(table->TableConstraintCount(), 2);
  // Asserted because the next line reads the name through this pointer.
  ASSERT_NE(table->ColumnDef(1), nullptr);
  EXPECT_EQ(table->ColumnDef(1)->Name(), CTavIdent("B"));
  // There are two columns, so index 2 is one past the end. The accessor answers null there and
  // does not wrap round to a constraint or to the first column.
  EXPECT_EQ(table->ColumnDef(2), nullptr);
  ASSERT_NE(table->TableConstraintDef(1), nullptr);
  EXPECT_EQ(table->TableConstraintDef(1)->Constraint()->Kind(), 26);  // CHECK
  // Three parts fill catalog, schema and name from left to right, each folded to upper case
  // because none is delimited.
  CTavNodeQualifiedName* name = table->TableName();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Catalog(), CTavIdent("C"));
  EXPECT_EQ(name->Schema(), CTavIdent("S"));
  EXPECT_EQ(name->Name(), CTavIdent("T"));
}

// Column a has every optional part and b has none, so the test sees both the filled fields and the
// way a missing part is shown.
TEST(SchemaGrammar, ColumnDefinitionHoldsItsParts) {
  std::unique_ptr<CTavNode> tree =
      MustParse("CREATE TABLE t (a CHARACTER(3) DEFAULT 'x' NOT NULL COLLATE k, b dom)");
  ASSERT_NE(tree, nullptr);
  auto* table = As<CTavNodeCreateTable>(tree.get());
  CTavNodeColumnDef* a = table->ColumnDef(0);
  ASSERT_NE(a, nullptr);
  // The parser picks the node by what follows the column name: a built-in type gives kind 137, and
  // any plain identifier, as for b, gives 138. The parser has no catalog to ask, so dom needs no
  // definition here.
  EXPECT_EQ(a->DataType()->Kind(), 137);  // a data type
  ASSERT_NE(a->Default(), nullptr);
  // Only NOT NULL counts as a constraint; DEFAULT and COLLATE are kept in fields of their own.
  EXPECT_EQ(a->ConstraintCount(), 1);
  ASSERT_NE(a->Collation(), nullptr);
  EXPECT_EQ(a->Collation()->Name(), CTavIdent("K"));
  CTavNodeColumnDef* b = table->ColumnDef(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->DataType()->Kind(), 138);  // a domain name
  EXPECT_EQ(b->Default(), nullptr);
  // No constraints means a null list and not an empty one, so code that walks the list must test
  // it first.
  EXPECT_EQ(b->Constraints(), nullptr);
  EXPECT_EQ(b->Collation(), nullptr);
}

// Each ALTER TABLE action is a node of its own below the statement. ADD gives the same nodes that
// CREATE TABLE uses, a column definition or a table constraint, while the forms of DROP and ALTER
// have their own kinds.
TEST(SchemaGrammar, AlterTableActionsChooseTheirNodes) {
  struct {
    const char* text;
    int32_t actionKind;
  } const cases[] = {
      {"ALTER TABLE t ADD b INTEGER", 19},
      {"ALTER TABLE t ADD COLUMN b INTEGER", 19},
      {"ALTER TABLE t ADD UNIQUE (a)", 28},
      {"ALTER TABLE t DROP COLUMN b CASCADE", 31},
      {"ALTER TABLE t ALTER b DROP DEFAULT", 32},
      {"ALTER TABLE t DROP CONSTRAINT k RESTRICT", 33},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CTavNode> tree = MustParse(c.text);
    ASSERT_NE(tree, nullptr) << c.text;
    CTavNode* action = As<CTavNodeAlterTable>(tree.get())->Action();
    // Fatal, since Kind() is called on the action next.
    ASSERT_NE(action, nullptr) << c.text;
    EXPECT_EQ(action->Kind(), c.actionKind) << c.text;
  }
}

// One node class serves both DROP DEFAULT and SET DEFAULT, and only its default tells them apart.
// This matters for DEFAULT NULL, which must not look like a dropped default.
TEST(SchemaGrammar, AlterColumnDefaults) {
  std::unique_ptr<CTavNode> drop = MustParse("ALTER TABLE t ALTER COLUMN c DROP DEFAULT");
  ASSERT_NE(drop, nullptr);
  auto* dropAction = As<CTavNodeAlterColumn>(As<CTavNodeAlterTable>(drop.get())->Action());
  ASSERT_NE(dropAction, nullptr);
  EXPECT_EQ(dropAction->ColumnName(), CTavIdent("C"));
  // A null pointer is how the node records DROP DEFAULT.
  EXPECT_EQ(dropAction->Default(), nullptr);

  std::unique_ptr<CTavNode> set = MustParse("ALTER TABLE t ALTER c SET DEFAULT NULL");
  ASSERT_NE(set, nullptr);
  auto* setAction = As<CTavNodeAlterColumn>(As<CTavNodeAlterTable>(set.get())->Action());
  ASSERT_NE(setAction, nullptr);
  // SET DEFAULT NULL has a node of its own, of kind 59, so the pointer is not null although the
  // SQL value is.
  ASSERT_NE(setAction->Default(), nullptr);
  EXPECT_EQ(setAction->Default()->Kind(), 59);  // NULL
}

// ALTER DOMAIN keeps a number for its action and one operand whose node type depends on it, unlike
// ALTER TABLE, which has a node type for each form. Code that uses the operand has to look at the
// action first.
TEST(SchemaGrammar, AlterDomainActionsAndOperands) {
  struct {
    const char* text;
    // 1 for ADD, 2 for SET DEFAULT, 3 for DROP CONSTRAINT and 4 for DROP DEFAULT.
    int32_t action;
    // The operand is the new constraint for action 1, the new default for 2 and the name of the
    // constraint for 3.
    int32_t operandKind;  // 0: none
  } const cases[] = {
      {"ALTER DOMAIN d ADD CONSTRAINT c CHECK (VALUE > 0)", 1, 35},
      {"ALTER DOMAIN d SET DEFAULT 0", 2, 1},
      {"ALTER DOMAIN d DROP CONSTRAINT c", 3, 3},
      {"ALTER DOMAIN d DROP DEFAULT", 4, 0},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CTavNode> tree = MustParse(c.text);
    ASSERT_NE(tree, nullptr) << c.text;
    auto* alter = As<CTavNodeAlterDomain>(tree.get());
    EXPECT_EQ(alter->Action(), c.action) << c.text;
    // DROP DEFAULT has nothing to carry, so its operand is null and the guard turns that into the
    // 0 of the table.
    EXPECT_EQ(alter->Operand() ? alter->Operand()->Kind() : 0, c.operandKind) << c.text;
  }
}

// The standard makes CASCADED the default, and so WITH CHECK OPTION and WITH CASCADED CHECK OPTION
// both give 1. Which one was written is not kept, and the printed form shows CASCADED for both.
TEST(SchemaGrammar, ViewCheckOptions) {
  struct {
    const char* suffix;
    int32_t option;
  } const cases[] = {{"", 0},
                     {" WITH CHECK OPTION", 1},
                     {" WITH CASCADED CHECK OPTION", 1},
                     {" WITH LOCAL CHECK OPTION", 2}};
  for (const auto& c : cases) {
    // The view names one column and the query gives one. They have to agree in number, or the
    // parser raises 0x3739 before the check option matters.
    const std::string text = std::string("CREATE VIEW v (p) AS SELECT a FROM t") + c.suffix;
    std::unique_ptr<CTavNode> tree = MustParse(text);
    ASSERT_NE(tree, nullptr) << text;
    auto* view = As<CTavNodeCreateView>(tree.get());
    EXPECT_EQ(view->CheckOption(), c.option) << text;
    // The column list is asserted as well, to show that a suffix after the query does not disturb
    // what was read before it.
    ASSERT_NE(view->Columns(), nullptr);
    EXPECT_EQ(view->Columns()->Count(), 1);
  }
}

// Covers small statements that have no table of their own, mainly to fix how each shows a part
// that was left out.
TEST(SchemaGrammar, IndexSchemaAndDropNames) {
  std::unique_ptr<CTavNode> index = MustParse("CREATE UNIQUE INDEX i ON s.t (a, b)");
  ASSERT_NE(index, nullptr);
  auto* create = As<CTavNodeCreateIndex>(index.get());
  EXPECT_EQ(create->IsUnique(), 1);
  EXPECT_EQ(create->Columns()->Count(), 2);
  // The schema comes from the table's name s.t; the index name i has no schema here, and the two
  // names are separate nodes.
  EXPECT_EQ(create->TableName()->Schema(), CTavIdent("S"));

  std::unique_ptr<CTavNode> plain = MustParse("CREATE INDEX i ON t (a)");
  ASSERT_NE(plain, nullptr);
  // The flag must be 0 without the word UNIQUE, which a value of 1 in the first half alone would
  // not prove.
  EXPECT_EQ(As<CTavNodeCreateIndex>(plain.get())->IsUnique(), 0);

  std::unique_ptr<CTavNode> schema = MustParse("CREATE SCHEMA c.s AUTHORIZATION u");
  ASSERT_NE(schema, nullptr);
  auto* createSchema = As<CTavNodeCreateSchema>(schema.get());
  // In c.s the last part is the schema and the part before it the catalog, so a two-part name is
  // read differently here than for a table, where it means schema and table.
  EXPECT_EQ(createSchema->SchemaName(), CTavIdent("S"));
  EXPECT_EQ(createSchema->CatalogName(), CTavIdent("C"));
  EXPECT_EQ(createSchema->Authorization(), CTavIdent("U"));
  // Null means that no DEFAULT CHARACTER SET clause was given; the name is not filled in with some
  // default.
  EXPECT_EQ(createSchema->DefaultCharacterSet(), nullptr);

  std::unique_ptr<CTavNode> bare = MustParse("CREATE SCHEMA AUTHORIZATION u");
  ASSERT_NE(bare, nullptr);
  // CREATE SCHEMA may leave out the name when AUTHORIZATION is there. The node then has no name
  // and does not copy the user's name into it, although the standard derives the schema name from
  // that user.
  EXPECT_EQ(As<CTavNodeCreateSchema>(bare.get())->Name(), nullptr);

  std::unique_ptr<CTavNode> dropIndex = MustParse("DROP INDEX i");
  ASSERT_NE(dropIndex, nullptr);
  // DROP INDEX takes neither CASCADE nor RESTRICT, so the node has no behaviour, while DROP TABLE
  // demands one and raises 0x3772 without it.
  EXPECT_EQ(As<CTavNodeDrop>(dropIndex.get())->Behavior(), nullptr);
  std::unique_ptr<CTavNode> dropTable = MustParse("DROP TABLE t RESTRICT");
  ASSERT_NE(dropTable, nullptr);
  ASSERT_NE(As<CTavNodeDrop>(dropTable.get())->Behavior(), nullptr);
  // 2 is RESTRICT; the REVOKE test below shows 1 for CASCADE.
  EXPECT_EQ(As<CTavNodeDrop>(dropTable.get())->Behavior()->Behavior(), 2);
}

// The source after FROM may be one of five forms, and the kind shows which was chosen. DEFAULT is
// tried as a keyword, giving 39, while the plain name k gives 40.
TEST(SchemaGrammar, CollationPadAndSources) {
  struct {
    const char* text;
    // 0 when no pad clause is given, 1 for NO PAD and 2 for PAD SPACE.
    int32_t pad;
    int32_t sourceKind;
  } const cases[] = {
      {"CREATE COLLATION c FOR cs FROM DESC (d) PAD SPACE", 2, 38},
      {"CREATE COLLATION c FOR cs FROM DEFAULT NO PAD", 1, 39},
      {"CREATE COLLATION c FOR cs FROM EXTERNAL ('x')", 0, 37},
      {"CREATE COLLATION c FOR cs FROM TRANSLATION t", 0, 36},
      {"CREATE COLLATION c FOR cs FROM k", 0, 40},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CTavNode> tree = MustParse(c.text);
    ASSERT_NE(tree, nullptr) << c.text;
    auto* collation = As<CTavNodeCreateCollation>(tree.get());
    EXPECT_EQ(collation->PadAttribute(), c.pad) << c.text;
    // The pad clause stands after the source, so the right kind together with the right pad shows
    // that the source stopped reading in time.
    EXPECT_EQ(collation->Source()->Kind(), c.sourceKind) << c.text;
  }
}

// Checks the literal inside EXTERNAL as a value. The statement has to yield ab, without the quotes
// and without the parentheses around it.
TEST(SchemaGrammar, ExternalNameIsACopyOfTheLiteral) {
  std::unique_ptr<CTavNode> tree = MustParse("CREATE TRANSLATION t FOR a TO b FROM EXTERNAL ('ab')");
  ASSERT_NE(tree, nullptr);
  auto* source = As<CTavNodeExternalTranslation>(As<CTavNodeCreateTranslation>(tree.get())->Source());
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->ExternalName(), nullptr);
  CTavUcStr text;
  // The return value is asserted because `text` holds the string only when the call reports 1.
  ASSERT_EQ(source->ExternalName()->GetString(&text), 1);
  EXPECT_EQ(text, CTavUcStr("ab"));
}

// An assertion reuses the constraint node of domains for its CHECK. The name a belongs to the
// statement, so the constraint inside stays without one, and a printer that wrote both would not
// repeat it.
TEST(SchemaGrammar, AssertionCarriesACheckWithoutName) {
  std::unique_ptr<CTavNode> tree = MustParse("CREATE ASSERTION a CHECK (x > 0) INITIALLY DEFERRED");
  ASSERT_NE(tree, nullptr);
  CTavNodeDomainConstraintDef* check = As<CTavNodeCreateAssertion>(tree.get())->Check();
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Name(), nullptr);
  EXPECT_EQ(check->Constraint()->Kind(), 26);
  ASSERT_NE(check->Attributes(), nullptr);
  // The deferred clause follows the same rule as in a column: INITIALLY DEFERRED alone gives mode
  // 2 and makes the check deferrable.
  EXPECT_EQ(check->Attributes()->InitialMode(), 2);
  EXPECT_EQ(check->Attributes()->Deferrability(), 1);
}

// Two clauses fill the same field. COLLATE k gives a plain collation name of kind 18, and
// COLLATION FROM gives a source node, with the same kind 38 that DESC has in CREATE COLLATION.
// Code that reads the field has to expect either.
TEST(SchemaGrammar, CharacterSetCollations) {
  struct {
    const char* text;
    int32_t collationKind;  // 0: none
  } const cases[] = {
      {"CREATE CHARACTER SET cs GET src", 0},
      {"CREATE CHARACTER SET cs AS GET src COLLATE k", 18},
      {"CREATE CHARACTER SET cs GET src COLLATION FROM DESC (k)", 38},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CTavNode> tree = MustParse(c.text);
    ASSERT_NE(tree, nullptr) << c.text;
    CTavNode* collation = As<CTavNodeCreateCharacterSet>(tree.get())->Collation();
    EXPECT_EQ(collation ? collation->Kind() : 0, c.collationKind) << c.text;
  }
}

// Checks the three parts of GRANT apart from the action details, which the next test covers. The
// object kind comes from the word after ON, and a bare name counts as a table.
TEST(SchemaGrammar, GrantPrivilegesObjectsAndOption) {
  struct {
    const char* text;
    // ALL PRIVILEGES is not expanded into the single actions, so there is no list whose length
    // could be compared.
    int32_t actions;  // -1: ALL PRIVILEGES (no list)
    // 1 for a table, 2 for a domain, 3 for a collation, 4 for a character set and 5 for a
    // translation.
    int32_t objectKind;
    // Absent is -1 and not 0, so testing this value as a boolean would take a missing option for a
    // given one.
    int32_t grantOption;
  } const cases[] = {
      {"GRANT ALL PRIVILEGES ON t TO PUBLIC", -1, 1, -1},
      {"GRANT SELECT ON TABLE t TO u", 1, 1, -1},
      {"GRANT SELECT, INSERT ON DOMAIN d TO u WITH GRANT OPTION", 2, 2, 1},
      {"GRANT USAGE ON COLLATION c TO u", 1, 3, -1},
      {"GRANT USAGE ON CHARACTER SET c TO u", 1, 4, -1},
      {"GRANT USAGE ON TRANSLATION c TO u", 1, 5, -1},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CTavNode> tree = MustParse(c.text);
    ASSERT_NE(tree, nullptr) << c.text;
    auto* grant = As<CTavNodeGrant>(tree.get());
    CTavNodePrivilegeList* privileges = grant->Privileges();
    ASSERT_NE(privileges, nullptr);
    // List() has to be asked before Count(), because a null list is what marks ALL PRIVILEGES.
    EXPECT_EQ(privileges->List() ? privileges->Count() : -1, c.actions) << c.text;
    EXPECT_EQ(grant->Object()->ObjectKind(), c.objectKind) << c.text;
    EXPECT_EQ(grant->GrantOption(), c.grantOption) << c.text;
    EXPECT_NE(grant->Grantees(), nullptr);
  }
}

// One statement uses all six actions, so their numbers can be read off in order, and the two
// arrays below run in step with the list in the text.
TEST(SchemaGrammar, GrantActionsAndColumns) {
  std::unique_ptr<CTavNode> tree =
      MustParse("GRANT SELECT, DELETE, INSERT (a), UPDATE (a, b), REFERENCES (c), USAGE ON t TO u");
  ASSERT_NE(tree, nullptr);
  CTavNodePrivilegeList* privileges = As<CTavNodeGrant>(tree.get())->Privileges();
  ASSERT_NE(privileges, nullptr);
  // SELECT is 1, DELETE 2, INSERT 3, UPDATE 4, REFERENCES 5 and USAGE 6.
  const int32_t actions[] = {1, 2, 3, 4, 5, 6};
  // Only INSERT, UPDATE and REFERENCES are given columns here. UPDATE (a, b) is the fourth action
  // and gives the 2, and 0 stands for an action without a list.
  const int32_t columns[] = {0, 0, 1, 2, 1, 0};
  // Fatal, because the loop below reads exactly six items.
  ASSERT_EQ(privileges->Count(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    auto* action = dynamic_cast<CTavNodeAction*>(privileges->ItemAt(i));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->Action(), actions[i]);
    // An action without columns has a null list, and so applies to the whole object.
    EXPECT_EQ(action->Columns() ? action->Columns()->Count() : 0, columns[i]);
  }
}

// Compares a REVOKE that has neither optional part with one that has both.
TEST(SchemaGrammar, RevokeOptionAndBehaviour) {
  std::unique_ptr<CTavNode> plain = MustParse("REVOKE SELECT ON t FROM u");
  ASSERT_NE(plain, nullptr);
  auto* revoke = As<CTavNodeRevoke>(plain.get());
  // Uses the same -1 and 1 as the option of GRANT, so zero is not a value to expect for "absent"
  // here either.
  EXPECT_EQ(revoke->GrantOptionFor(), -1);
  // Unlike DROP TABLE, REVOKE may leave out CASCADE and RESTRICT; the node then keeps null and
  // assumes neither.
  EXPECT_EQ(revoke->Behavior(), nullptr);

  std::unique_ptr<CTavNode> full = MustParse("REVOKE GRANT OPTION FOR SELECT ON t FROM u CASCADE");
  ASSERT_NE(full, nullptr);
  auto* revokeFull = As<CTavNodeRevoke>(full.get());
  EXPECT_EQ(revokeFull->GrantOptionFor(), 1);
  ASSERT_NE(revokeFull->Behavior(), nullptr);
  // 1 is CASCADE, the counterpart of the 2 for RESTRICT in DROP TABLE.
  EXPECT_EQ(revokeFull->Behavior()->Behavior(), 1);
}

// A parser that calls itself for each parenthesis needs a limit on depth, or long input would use
// up the stack. The test asks for an ordinary condition and no tree.
TEST(SchemaGrammar, DeepConditionInCheckEndsInACondition) {
  // Two parentheses are open after this text, one for the table's elements and one for CHECK; the
  // last append closes both.
  std::string text = "CREATE TABLE t (a INTEGER CHECK (";
  // With the 400 added here, 402 are opened, and the text closes 402 as well. The statement is
  // balanced and well formed, so its depth is the only thing left to object to.
  for (int i = 0; i < 400; ++i) text += "(";
  text += "a > 0";
  for (int i = 0; i < 400; ++i) text += ")";
  text += "))";
  TavConditionCode code = 0;
  EXPECT_EQ(ParseSchemaText(text, &code), nullptr);
  // The named condition separates the limit from a syntax error such as the 0x370c of a missing
  // parenthesis.
  EXPECT_EQ(code, kTavErrNestedTooDeeply);
}

}  // namespace
