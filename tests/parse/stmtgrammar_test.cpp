// Tests of the statement grammar: every statement form parses and prints
// back exactly (and its print parses to the same text), each root answers
// its statement code and family, the syntax errors of each production, and
// what a parse leaves in the current diagnostics area.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/cursorspec.h"
#include "tav/sql/parse/dmlstmt.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/lexer.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/parser.h"
#include "tav/sql/parse/stmtcodes.h"
#include "tav/sql/parse/txnstmt.h"
#include "tav/values/ident.h"
#include "tests/foundation/raised.h"
#include "tests/parse/grammar_support.h"
#include "tests/parse/textqueries.h"
#include "tests/support/fixture.h"

namespace {

using tavtest::CurrentAreaScope;
using tavtest::Narrow;
using tavtest::ParsedStatement;
using tavtest::ParseStatementText;

// Drives the statement parser from tables of texts and from single cases, and checks four results:
// the tree, its printed text, the condition raised, and the contents of the current diagnostics
// area. The corpus table serves three tests, which read its rows for print, for code and family,
// and for the area. The error table depends on StopPosition, which lexes the same text again to
// work out where the parser must have stopped. Tests that look at the area open a CurrentAreaScope
// before they parse, one for each text in the loops, so that counts and codes belong to one parse.
// The last groups cover the parser's Check and Translate entries with a custom node factory, and
// deep nesting.
enum Family { kData, kSchema, kTransaction, kSession };

// One statement of the corpus: the text, its exact print, the code and the
// family its root answers.
struct RoundTripCase {
  // Every row runs inside the same test, so this name is what tells a failing row from its
  // neighbours.
  const char* name;
  const char* text;
  // Compared character for character, including doubled and trailing blanks. Unquoted names come
  // back in upper case, defaults are written out (ORDER BY 1 gains ASC), and noise words such as
  // WORK disappear.
  const char* printed;
  // Written as a plain number rather than a constant, so a change to the constant cannot silently
  // change the expectation with it.
  int32_t code;
  // The one family predicate that must answer 1 for the root; the other three must answer 0.
  Family family;
};

// Every production and option of the grammar at least once.
const RoundTripCase kCorpus[] = {
    // Cursor specifications
    {"PlainQuery", "select a from t", "SELECT A FROM T", 18, kData},
    {"OrderByNameNumberCollate", "SELECT a, b FROM t ORDER BY a DESC, 2 ASC, b COLLATE c",
     "SELECT A, B FROM T ORDER BY A DESC, 2 ASC, B COLLATE C ASC", 18, kData},
    {"OrderByWithoutDirectionIsAscending", "SELECT a FROM t ORDER BY 1",
     "SELECT A FROM T ORDER BY 1 ASC", 18, kData},
    {"ForReadOnly", "SELECT a FROM t FOR READ ONLY", "SELECT A FROM T FOR READ ONLY", 18, kData},
    // FOR UPDATE without OF keeps the blank its print always writes.
    {"ForUpdate", "SELECT a FROM t FOR UPDATE", "SELECT A FROM T FOR UPDATE ", 18, kData},
    {"ForUpdateOf", "SELECT a, b FROM t FOR UPDATE OF a, b",
     "SELECT A, B FROM T FOR UPDATE OF A, B", 18, kData},
    {"UnionWithOrderByAndFor",
     "SELECT a FROM t UNION SELECT a FROM u ORDER BY 1 DESC FOR READ ONLY",
     "SELECT A FROM T UNION SELECT A FROM U ORDER BY 1 DESC FOR READ ONLY", 18, kData},
    {"QueryOfAnotherEnvironment", "SELECT * FROM s.t@srv WHERE a = ?",
     "SELECT * FROM S.T@SRV WHERE A=?", 18, kData},
    // DELETE
    {"DeleteSearchedWithoutCondition", "DELETE FROM t", "DELETE FROM T", 20, kData},
    {"DeleteSearched", "DELETE FROM s.t WHERE a = 1 AND b <> 2",
     "DELETE FROM S.T WHERE A=1 AND B<>2", 20, kData},
    // IS NULL and USER print with blanks of their own, which stay.
    {"DeleteSearchedOfAnotherEnvironment", "DELETE FROM t@srv WHERE a IS NULL",
     "DELETE FROM T@SRV WHERE A IS NULL ", 20, kData},
    {"DeletePositioned", "DELETE FROM t WHERE CURRENT OF c", "DELETE FROM T WHERE CURRENT OF C",
     19, kData},
    {"DeletePositionedWithoutTable", "DELETE WHERE CURRENT OF c", "DELETE  WHERE CURRENT OF C", 19,
     kData},
    // UPDATE
    {"UpdateSearchedWithoutCondition", "UPDATE t SET a = 1, b = DEFAULT, c = NULL",
     "UPDATE T SET A=1, B=DEFAULT, C=NULL", 51, kData},
    {"UpdateSearched", "UPDATE t SET a = a + 1 WHERE b > 2", "UPDATE T SET A=A+1 WHERE B>2", 51,
     kData},
    {"UpdatePositioned", "UPDATE t SET a = 'x' WHERE CURRENT OF c",
     "UPDATE T SET A='x' WHERE CURRENT OF C", 50, kData},
    {"UpdatePositionedWithoutTable", "UPDATE SET a = 1 WHERE CURRENT OF c",
     "UPDATE  SET A=1 WHERE CURRENT OF C", 50, kData},
    // INSERT
    {"InsertValues", "INSERT INTO t VALUES (1, 'a')", "INSERT INTO T VALUES (1, 'a')", 37, kData},
    {"InsertColumnsAndValues", "INSERT INTO t (a, b) VALUES (1, 2), (3, 4)",
     "INSERT INTO T (A, B) VALUES (1, 2), (3, 4)", 37, kData},
    {"InsertDefaultValues", "INSERT INTO t DEFAULT VALUES", "INSERT INTO T DEFAULT VALUES", 37,
     kData},
    {"InsertParenthesisedQuery", "INSERT INTO t (SELECT a FROM u)", "INSERT INTO T SELECT A FROM U",
     37, kData},
    {"InsertColumnsAndQuery", "INSERT INTO t (a) SELECT b FROM u WHERE b > 0",
     "INSERT INTO T (A) SELECT B FROM U WHERE B>0", 37, kData},
    {"InsertIntoAnotherEnvironment", "INSERT INTO s.t@srv VALUES (?)",
     "INSERT INTO S.T@SRV VALUES (?)", 37, kData},
    // Single-row SELECT
    {"SelectInto", "SELECT a, b INTO :x, :y FROM t WHERE a = 1",
     "SELECT A, B INTO :X, :Y FROM T WHERE A=1", 42, kData},
    {"SelectIntoDistinct", "SELECT DISTINCT a INTO :x FROM t", "SELECT DISTINCT A INTO :X FROM T",
     42, kData},
    {"SelectIntoAll", "SELECT ALL a INTO :x FROM t", "SELECT A INTO :X FROM T", 42, kData},
    {"SelectIntoStarHasNoDegree", "SELECT * INTO :x, :y FROM t", "SELECT * INTO :X, :Y FROM T", 42,
     kData},
    {"SelectIntoGrouped", "SELECT MAX(a) INTO :m FROM t GROUP BY b",
     "SELECT MAX (A) INTO :M FROM T GROUP BY B", 42, kData},
    // Transaction statements
    {"Commit", "COMMIT", "COMMIT", 11, kTransaction},
    {"CommitWork", "commit work", "COMMIT", 11, kTransaction},
    {"Rollback", "ROLLBACK", "ROLLBACK", 41, kTransaction},
    {"RollbackWork", "ROLLBACK WORK", "ROLLBACK", 41, kTransaction},
    {"SetTransactionReadOnly", "SET TRANSACTION READ ONLY",
     "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ ONLY, DIAGNOSTICS SIZE 32", 47,
     kTransaction},
    {"SetTransactionReadUncommitted", "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED",
     "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED, READ ONLY, DIAGNOSTICS SIZE 32", 47,
     kTransaction},
    {"SetTransactionReadCommittedReadWrite",
     "SET TRANSACTION ISOLATION LEVEL READ COMMITTED, READ WRITE",
     "SET TRANSACTION ISOLATION LEVEL READ COMMITTED, READ WRITE, DIAGNOSTICS SIZE 32", 47,
     kTransaction},
    {"SetTransactionSizeThenRepeatableRead",
     "SET TRANSACTION DIAGNOSTICS SIZE 10, ISOLATION LEVEL REPEATABLE READ",
     "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, DIAGNOSTICS SIZE 10", 47, kTransaction},
    {"SetTransactionSerializable", "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE",
     "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE, DIAGNOSTICS SIZE 32", 47, kTransaction},
    {"SetConstraintsAllDeferred", "SET CONSTRAINTS ALL DEFERRED", "SET CONSTRAINTS ALL DEFERRED",
     48, kTransaction},
    {"SetConstraintsNamesImmediate", "SET CONSTRAINTS c1, s.c2 IMMEDIATE",
     "SET CONSTRAINTS C1, S.C2 IMMEDIATE", 48, kTransaction},
    // Session statements
    {"SetCatalogLiteral", "SET CATALOG 'cat'", "SET CATALOG 'cat'", 43, kSession},
    {"SetSchemaParameter", "SET SCHEMA ?", "SET SCHEMA ?", 44, kSession},
    {"SetNamesNamedParameter", "SET NAMES :n", "SET NAMES :N", 46, kSession},
    {"SetSessionAuthorizationUser", "SET SESSION AUTHORIZATION USER",
     "SET SESSION AUTHORIZATION  USER ", 49, kSession},
    {"SetTimeZoneLocal", "SET TIME ZONE LOCAL", "SET TIME ZONE LOCAL", 45, kSession},
    {"SetTimeZoneTypedParameter", "SET TIME ZONE ? HOUR TO MINUTE", "SET TIME ZONE ? HOUR TO MINUTE",
     45, kSession},
    {"SetTimeZoneInterval", "SET TIME ZONE INTERVAL -'05:00' HOUR TO MINUTE",
     "SET TIME ZONE INTERVAL -'0005:00' HOUR TO MINUTE", 45, kSession},
};

// Adds the four predicates as numbers, which works because each is expected to answer 0 or 1. A
// sum of 0 means the statement belongs to no family, and 2 or more means that families overlap.
int32_t FamilyCount(CTavNodeStmt& stmt) {
  return stmt.IsDataStatement() + stmt.IsSchemaStatement() + stmt.IsTransactionStatement() +
         stmt.IsSessionStatement();
}

// Asks the one predicate that matches the row. FamilyCount shows that a single family answers, and
// this shows that it is the right one; neither check is enough alone.
int IsOfFamily(CTavNodeStmt& stmt, Family family) {
  switch (family) {
    case kData: return stmt.IsDataStatement();
    case kSchema: return stmt.IsSchemaStatement();
    case kTransaction: return stmt.IsTransactionStatement();
    case kSession: return stmt.IsSessionStatement();
  }
  // Reached only for a value outside the enumeration; 0 then fails the caller's comparison with 1.
  return 0;
}

// The print need not equal the input, but it must be stable. INSERT INTO t (SELECT a FROM u)
// prints without the parentheses, and that shorter text must print as itself when parsed again.
TEST(StmtGrammarCorpus, EveryStatementPrintsBackExactlyAndItsPrintIsAFixedPoint) {
  for (const RoundTripCase& c : kCorpus) {
    ParsedStatement first = ParseStatementText(c.text);
    // A fatal check, as the rest of the row has no meaning without a parse. It ends the whole
    // test, so the rows after a failing one are not run.
    ASSERT_EQ(first.code, 0u) << c.name << ": " << c.text;
    ASSERT_NE(first.root, nullptr) << c.name;
    EXPECT_EQ(first.printed, c.printed) << c.name;
    // Feeds the actual print back rather than the expected one, so the second half still tests the
    // printer when the first comparison has failed.
    ParsedStatement second = ParseStatementText(first.printed);
    ASSERT_EQ(second.code, 0u) << c.name << ": the print does not parse: " << first.printed;
    EXPECT_EQ(second.printed, first.printed) << c.name;
  }
}

// Reaches the answers through the statement base class, so the test needs no knowledge of the
// concrete node type behind each row.
TEST(StmtGrammarCorpus, EachRootAnswersItsStatementCodeAndExactlyOneFamily) {
  for (const RoundTripCase& c : kCorpus) {
    ParsedStatement parsed = ParseStatementText(c.text);
    ASSERT_NE(parsed.root, nullptr) << c.name;
    // Null when the root is a node but not a statement; the check below stops before it is used.
    auto* stmt = dynamic_cast<CTavNodeStmt*>(parsed.root.get());
    ASSERT_NE(stmt, nullptr) << c.name;
    EXPECT_EQ(stmt->StatementCode(), c.code) << c.name;
    EXPECT_EQ(FamilyCount(*stmt), 1) << c.name;
    EXPECT_EQ(IsOfFamily(*stmt, c.family), 1) << c.name;
  }
}

// Covers the second place where the code is found. The tree answers it through StatementCode,
// while a caller that holds only the area reads it there.
TEST(StmtGrammarCorpus, StatementCodeGoesToTheArea) {
  for (const RoundTripCase& c : kCorpus) {
    // A new scope for each row. With a shared one, a row that stored no code could pass on the
    // code left by the row before it.
    CurrentAreaScope scope;
    CTavParser parser(CTavUcStr(c.text));
    std::unique_ptr<CTavNode> root(parser.Parse());
    ASSERT_NE(root, nullptr) << c.name;
    EXPECT_EQ(scope.Area().StatementCode(), c.code) << c.name;
    // A successful parse must leave no condition behind, not even one from an attempt that was
    // given up on the way, as in the SELECT INTO rows.
    EXPECT_EQ(scope.Area().Count(), 0) << c.name;
  }
}

// --- The trees the productions build -----------------------------------------------------

template <class T>
T* As(ParsedStatement& parsed) {
  // Gives null both for a failed parse and for a root of another type, so a null check covers the
  // two. The pointer is borrowed: `parsed` keeps ownership and must outlive it.
  return dynamic_cast<T*>(parsed.root.get());
}

// Keeps three states apart: no FOR clause gives no node, FOR READ ONLY gives mode 0, and FOR
// UPDATE gives mode 1. Within mode 1 a null column list means that no OF was written.
TEST(StmtGrammarCursorSpec, UpdatabilityNodeOnlyWithAForClause) {
  ParsedStatement none = ParseStatementText("SELECT a FROM t");
  ASSERT_NE(As<CTavNodeCursorSpec>(none), nullptr);
  EXPECT_EQ(As<CTavNodeCursorSpec>(none)->Updatability(), nullptr);
  EXPECT_EQ(As<CTavNodeCursorSpec>(none)->OrderBy(), nullptr);

  ParsedStatement readOnly = ParseStatementText("SELECT a FROM t FOR READ ONLY");
  ASSERT_NE(As<CTavNodeCursorSpec>(readOnly), nullptr);
  ASSERT_NE(As<CTavNodeCursorSpec>(readOnly)->Updatability(), nullptr);
  EXPECT_EQ(As<CTavNodeCursorSpec>(readOnly)->Updatability()->Mode(), 0);

  ParsedStatement all = ParseStatementText("SELECT a FROM t FOR UPDATE");
  ASSERT_NE(As<CTavNodeCursorSpec>(all), nullptr);
  CTavNodeUpdatability* forAll = As<CTavNodeCursorSpec>(all)->Updatability();
  ASSERT_NE(forAll, nullptr);
  EXPECT_EQ(forAll->Mode(), 1);
  // Null rather than an empty list, so code that walks the columns has to test for it first.
  EXPECT_EQ(forAll->Columns(), nullptr);

  ParsedStatement some = ParseStatementText("SELECT a, b FROM t FOR UPDATE OF b");
  ASSERT_NE(As<CTavNodeCursorSpec>(some), nullptr);
  CTavNodeUpdatability* forSome = As<CTavNodeCursorSpec>(some)->Updatability();
  ASSERT_NE(forSome, nullptr);
  EXPECT_EQ(forSome->Mode(), 1);
  ASSERT_NE(forSome->Columns(), nullptr);
  EXPECT_EQ(forSome->Columns()->Count(), 1);
}

// The first key has every option and the second has none, which shows both the explicit values and
// the defaults in one statement.
TEST(StmtGrammarCursorSpec, SortSpecificationsKeepKeyOrderAndCollation) {
  ParsedStatement parsed = ParseStatementText("SELECT a, b FROM t ORDER BY b COLLATE x DESC, 1");
  ASSERT_NE(As<CTavNodeCursorSpec>(parsed), nullptr);
  CTavNodeOrderBy* orderBy = As<CTavNodeCursorSpec>(parsed)->OrderBy();
  ASSERT_NE(orderBy, nullptr);
  ASSERT_EQ(orderBy->Count(), 2);
  // ItemAt answers a general node, so each key is cast before its own members can be read. Index 0
  // is the key written first.
  auto* byName = dynamic_cast<CTavNodeSortSpec*>(orderBy->ItemAt(0));
  auto* byNumber = dynamic_cast<CTavNodeSortSpec*>(orderBy->ItemAt(1));
  ASSERT_NE(byName, nullptr);
  ASSERT_NE(byNumber, nullptr);
  EXPECT_EQ(Narrow(byName->Name().Name()), "B");
  // -1 marks a key given by name. A key given by number holds that number, which is 1 for the
  // second key here.
  EXPECT_EQ(byName->ColumnNumber(), -1);
  // The direction is a sign: -1 for DESC and 1 for ascending, the latter also when no direction
  // was written.
  EXPECT_EQ(byName->Order(), -1);
  EXPECT_NE(byName->Collate(), nullptr);
  EXPECT_EQ(byNumber->ColumnNumber(), 1);
  EXPECT_EQ(byNumber->Order(), 1);
  EXPECT_EQ(byNumber->Collate(), nullptr);
}

// Both optional parts are shown by null pointers: a searched DELETE without WHERE has no
// condition, and a positioned one may leave out its table.
TEST(StmtGrammarDelete, SearchedWithoutConditionAndPositionedWithoutTable) {
  ParsedStatement searched = ParseStatementText("DELETE FROM t");
  ASSERT_NE(As<CTavNodeDeleteSearched>(searched), nullptr);
  EXPECT_NE(As<CTavNodeDeleteSearched>(searched)->Table(), nullptr);
  EXPECT_EQ(As<CTavNodeDeleteSearched>(searched)->Condition(), nullptr);

  ParsedStatement positioned = ParseStatementText("DELETE WHERE CURRENT OF c");
  ASSERT_NE(As<CTavNodeDeletePositioned>(positioned), nullptr);
  EXPECT_EQ(As<CTavNodeDeletePositioned>(positioned)->Table(), nullptr);
  EXPECT_EQ(Narrow(As<CTavNodeDeletePositioned>(positioned)->CursorName().Name()), "C");
}

// With no table name, SET follows UPDATE directly and must not be taken for the table. The clause
// count of 2 shows that the list was still read in full.
TEST(StmtGrammarUpdate, PositionedWithoutTableKeepsClausesAndCursor) {
  ParsedStatement parsed = ParseStatementText("UPDATE SET a = 1, b = NULL WHERE CURRENT OF \"Cur\"");
  auto* update = As<CTavNodeUpdatePositioned>(parsed);
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->Table(), nullptr);
  ASSERT_NE(update->Clauses(), nullptr);
  EXPECT_EQ(update->Clauses()->Count(), 2);
  // A quoted name keeps its case, so this is Cur and not CUR. The unquoted cursor c of the DELETE
  // test above becomes C.
  EXPECT_EQ(Narrow(update->CursorName().Name()), "Cur");
  EXPECT_EQ(update->CursorName().IsDelimited(), 1);
}

// Both pointers are null for DEFAULT VALUES, and this pair is how the form shows in the tree. A
// column list alone, or a query alone, leaves just one of them null.
TEST(StmtGrammarInsert, DefaultValuesHasNeitherColumnsNorQuery) {
  ParsedStatement parsed = ParseStatementText("INSERT INTO t DEFAULT VALUES");
  auto* insert = As<CTavNodeInsert>(parsed);
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(insert->Columns(), nullptr);
  EXPECT_EQ(insert->Query(), nullptr);
}

// An opening parenthesis after the table name can begin a column list or a query. The first text
// must be read as a query, and the second must take the first pair of parentheses as columns and
// the next as the query.
TEST(StmtGrammarInsert, ParenthesisedSubqueryIsNoColumnList) {
  ParsedStatement parsed = ParseStatementText("INSERT INTO t (SELECT a, b FROM u)");
  auto* insert = As<CTavNodeInsert>(parsed);
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(insert->Columns(), nullptr);
  EXPECT_NE(insert->Query(), nullptr);

  ParsedStatement listed = ParseStatementText("INSERT INTO t (a, b) (SELECT a, b FROM u)");
  ASSERT_NE(As<CTavNodeInsert>(listed), nullptr);
  ASSERT_NE(As<CTavNodeInsert>(listed)->Columns(), nullptr);
  EXPECT_EQ(As<CTavNodeInsert>(listed)->Columns()->Count(), 2);
}

// The number of columns behind a star is not known from the text, so three targets are accepted.
// With written columns the counts are compared: SELECT a, b INTO :x fails with 0x3739 in the error
// table.
TEST(StmtGrammarSelectInto, StarListTakesAnyNumberOfTargets) {
  ParsedStatement parsed = ParseStatementText("SELECT * INTO :x, :y, :z FROM t");
  auto* into = As<CTavNodeSelectInto>(parsed);
  ASSERT_NE(into, nullptr);
  ASSERT_NE(into->Targets(), nullptr);
  EXPECT_EQ(into->Targets()->Count(), 3);
  EXPECT_NE(into->Query(), nullptr);
}

struct TransactionModeCase {
  const char* name;
  const char* text;
  // Runs from 1 for READ UNCOMMITTED through 2 for READ COMMITTED and 3 for REPEATABLE READ to 4
  // for SERIALIZABLE, which is also the value when no level is written.
  int32_t isolation;
  // 0 when no access mode applies, 1 for READ ONLY, 2 for READ WRITE. READ UNCOMMITTED without a
  // mode gives 1 rather than 0, and its print then includes READ ONLY.
  int32_t access;
  // The written size, or 32 when the text gives none.
  int32_t size;
};

// Each row leaves out different modes so that every default is seen at least once. The last row
// writes all three in another order than the print uses, since the order in the text must not
// matter.
const TransactionModeCase kTransactionModes[] = {
    {"ReadUncommittedAloneIsReadOnly", "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED", 1, 1, 32},
    {"ReadCommitted", "SET TRANSACTION ISOLATION LEVEL READ COMMITTED", 2, 0, 32},
    {"RepeatableReadReadWrite", "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ WRITE", 3, 2,
     32},
    {"SizeAloneIsSerializable", "SET TRANSACTION DIAGNOSTICS SIZE 10", 4, 0, 10},
    {"ReadOnlyAlone", "SET TRANSACTION READ ONLY", 4, 1, 32},
    {"AllThreeInAnyOrder", "SET TRANSACTION DIAGNOSTICS SIZE 7, READ WRITE, ISOLATION LEVEL SERIALIZABLE",
     4, 2, 7},
};

TEST(StmtGrammarSetTransaction, ModesGiveIsolationAccessAndSize) {
  for (const TransactionModeCase& c : kTransactionModes) {
    ParsedStatement parsed = ParseStatementText(c.text);
    auto* node = As<CTavNodeSetTransaction>(parsed);
    // The raised code is added to the message in hexadecimal, the form in which the error table
    // lists it.
    ASSERT_NE(node, nullptr) << c.name << ": " << std::hex << parsed.code;
    EXPECT_EQ(node->Isolation(), c.isolation) << c.name;
    EXPECT_EQ(node->AccessMode(), c.access) << c.name;
    EXPECT_EQ(node->DiagnosticsSize(), c.size) << c.name;
  }
}

// ALL is told from a list of names by the null name list, so a reader of the tree must test Names
// before counting. Mode is 1 for DEFERRED and 2 for IMMEDIATE.
TEST(StmtGrammarSetConstraints, AllHasNoNameList) {
  ParsedStatement all = ParseStatementText("SET CONSTRAINTS ALL DEFERRED");
  ASSERT_NE(As<CTavNodeSetConstraints>(all), nullptr);
  EXPECT_EQ(As<CTavNodeSetConstraints>(all)->Names(), nullptr);
  EXPECT_EQ(As<CTavNodeSetConstraints>(all)->Mode(), 1);

  ParsedStatement named = ParseStatementText("SET CONSTRAINTS a, b IMMEDIATE");
  ASSERT_NE(As<CTavNodeSetConstraints>(named), nullptr);
  ASSERT_NE(As<CTavNodeSetConstraints>(named)->Names(), nullptr);
  EXPECT_EQ(As<CTavNodeSetConstraints>(named)->Names()->Count(), 2);
  EXPECT_EQ(As<CTavNodeSetConstraints>(named)->Mode(), 2);
}

// LOCAL is stored as the absence of a value. A parameter does have a value node, so null cannot be
// mistaken for a value that is still to be bound.
TEST(StmtGrammarSetTimeZone, LocalHasNoValue) {
  ParsedStatement local = ParseStatementText("SET TIME ZONE LOCAL");
  ASSERT_NE(As<CTavNodeSetTimeZone>(local), nullptr);
  EXPECT_EQ(As<CTavNodeSetTimeZone>(local)->ValueNode(), nullptr);

  ParsedStatement given = ParseStatementText("SET TIME ZONE ?");
  ASSERT_NE(As<CTavNodeSetTimeZone>(given), nullptr);
  EXPECT_NE(As<CTavNodeSetTimeZone>(given)->ValueNode(), nullptr);
}

// --- Syntax errors -----------------------------------------------------------------------

// One text that must fail: the code, and where parsing stopped — the last
// occurrence of `at` in the text, or "$" for the end of the text.
struct ErrorCase {
  const char* name;
  const char* text;
  // The exact condition, not merely a failure: neighbouring mistakes in one production have codes
  // of their own, such as 0x3752 for a missing SIZE and 0x3753 for a bad number after it.
  TavConditionCode code;
  // The last occurrence is used because the offending word is often a repeated one: in READ ONLY,
  // READ WRITE it is the second READ that is refused. When picking a word, check that it does not
  // occur again later in the text.
  const char* at;
};

// The stop is where the parser stood when it raised, not always where the mistake was written. A
// column named twice in an INSERT list is reported at VALUES, after the list has closed, and one
// set twice in an UPDATE at the end of the text.
const ErrorCase kErrors[] = {
    // First words
    {"CommitAndChain", "COMMIT AND CHAIN", 0x3748, "AND"},
    {"RollbackWorkWork", "ROLLBACK WORK WORK", 0x3748, "WORK"},
    {"DeclareWhateverFollows", "DECLARE c CURSOR FOR SELECT a FROM t", 0x0A00, "DECLARE"},
    {"DeclareAlone", "DECLARE", 0x0A00, "DECLARE"},
    {"AlterView", "ALTER VIEW v", 0x0A00, "VIEW"},
    {"CreateProcedure", "CREATE PROCEDURE p", 0x0A00, "PROCEDURE"},
    {"SetWordNotInTheTable", "SET ROLE r", 0x0A00, "ROLE"},
    {"SetAlone", "SET", 0x0A00, "$"},
    {"EmptyText", "", 0x372f, "$"},
    // Cursor specification
    {"OrderWithoutBy", "SELECT a FROM t ORDER x", 0x3744, "x"},
    {"SortKeyString", "SELECT a FROM t ORDER BY 'a'", 0x3746, "'a'"},
    {"SortKeyNegative", "SELECT a FROM t ORDER BY -1", 0x3746, "-1"},
    {"SortKeyQualified", "SELECT a FROM t ORDER BY t.a", 0x3748, ".a"},
    {"ForReadWithoutOnly", "SELECT a FROM t FOR READ WRITE", 0x3745, "WRITE"},
    {"BareForAtTheEnd", "SELECT a FROM t FOR", 0x3745, "$"},
    {"ForFollowedByAnotherWord", "SELECT a FROM t FOR x", 0x3748, "x"},
    {"ForUpdateOfOneColumnTwice", "SELECT a, b FROM t FOR UPDATE OF a, b, a", 0x3785, "$"},
    {"ForUpdateOfWithoutColumns", "SELECT a FROM t FOR UPDATE OF", 0x372c, "$"},
    // Single-row SELECT, reached by the second try at INTO
    {"SelectIntoDegreeViolation", "SELECT a, b INTO :x FROM t", 0x3739, "FROM"},
    {"SelectIntoPositionalTarget", "SELECT a INTO ? FROM t", 0x372c, "?"},
    {"SelectIntoWithoutFrom", "SELECT a INTO :x", 0x3714, "$"},
    {"SelectIntoAfterTheTableExpression", "SELECT a FROM t INTO :x", 0x3748, "INTO"},
    // DELETE
    {"DeleteAlone", "DELETE", 0x3760, "$"},
    {"DeleteWhereConditionWithoutTable", "DELETE WHERE a = 1", 0x3760, "a = 1"},
    {"DeleteFromWithoutTable", "DELETE FROM WHERE a = 1", 0x3749, "WHERE"},
    {"DeleteCurrentWithoutOf", "DELETE FROM t WHERE CURRENT c", 0x374a, "c"},
    {"DeleteCurrentOfWithoutCursor", "DELETE FROM t WHERE CURRENT OF", 0x374b, "$"},
    {"DeleteTrailingWord", "DELETE FROM t x", 0x3748, "x"},
    // UPDATE
    {"UpdateTableThenNoSet", "UPDATE t x SET a = 1", 0x374c, "x"},
    {"UpdateAlone", "UPDATE", 0x3749, "$"},
    {"UpdateSearchedWithoutTable", "UPDATE SET a = 1", 0x3760, "$"},
    {"UpdateSetWithoutEquals", "UPDATE t SET a 1", 0x374d, "1"},
    {"UpdateSetWithoutColumn", "UPDATE t SET = 1", 0x372c, "="},
    {"UpdateSetNoColumnAfterComma", "UPDATE t SET a = 1, 2", 0x370e, "2"},
    {"UpdateSetColumnTwice", "UPDATE t SET a = 1, b = 2, a = 3", 0x3798, "$"},
    // INSERT
    {"InsertWithoutInto", "INSERT t VALUES (1)", 0x374e, "t"},
    {"InsertWithoutTable", "INSERT INTO (a) VALUES (1)", 0x3760, "(a)"},
    {"InsertDefaultWithoutValues", "INSERT INTO t DEFAULT", 0x374f, "$"},
    {"InsertColumnTwice", "INSERT INTO t (a, b, a) VALUES (1, 2, 3)", 0x3785, "VALUES"},
    // SET TRANSACTION
    {"AccessModeTwice", "SET TRANSACTION READ ONLY, READ WRITE", 0x3751, "READ"},
    {"ReadUncommittedReadWrite", "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED, READ WRITE",
     0x3755, "$"},
    {"SizeZeroAlone", "SET TRANSACTION DIAGNOSTICS SIZE 0", 0x3754, "$"},
    {"NoMode", "SET TRANSACTION", 0x3754, "$"},
    {"ReadWithoutOnlyOrWrite", "SET TRANSACTION READ SOMETHING", 0x37a1, "SOMETHING"},
    {"IsolationWithoutLevel", "SET TRANSACTION ISOLATION SERIALIZABLE", 0x37a2, "SERIALIZABLE"},
    {"IsolationTwice",
     "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE, ISOLATION LEVEL READ COMMITTED", 0x37a4, "LEVEL"},
    {"ReadWithoutCommittedOrUncommitted", "SET TRANSACTION ISOLATION LEVEL READ ONLY", 0x37a3,
     "ONLY"},
    {"RepeatableWithoutRead", "SET TRANSACTION ISOLATION LEVEL REPEATABLE WRITE", 0x3758, "WRITE"},
    {"LevelWithoutIsolation", "SET TRANSACTION ISOLATION LEVEL ONLY", 0x37a6, "ONLY"},
    {"DiagnosticsWithoutSize", "SET TRANSACTION DIAGNOSTICS 5", 0x3752, "5"},
    {"SizeTwice", "SET TRANSACTION DIAGNOSTICS SIZE 5, DIAGNOSTICS SIZE 6", 0x37a5, "SIZE"},
    {"SizeTwiceFirstZero", "SET TRANSACTION DIAGNOSTICS SIZE 0, DIAGNOSTICS SIZE 6", 0x37a5, "SIZE"},
    {"SizeNotANumber", "SET TRANSACTION DIAGNOSTICS SIZE 'x'", 0x3753, "'x'"},
    {"SizeNegative", "SET TRANSACTION DIAGNOSTICS SIZE -1", 0x3753, "-1"},
    {"SizeNotAnInteger", "SET TRANSACTION DIAGNOSTICS SIZE 1.5", 0x3753, "1.5"},
    // SET CONSTRAINTS
    {"NamesWithoutMode", "SET CONSTRAINTS c1, c2", 0x3756, "$"},
    {"AllWithoutMode", "SET CONSTRAINTS ALL", 0x3756, "$"},
    {"WrongMode", "SET CONSTRAINTS ALL LATER", 0x3756, "LATER"},
    // Session statements
    {"SchemaNumber", "SET SCHEMA 5", 0x3707, "$"},
    {"NamesNumber", "SET NAMES 1.5", 0x3707, "$"},
    {"CatalogColumnIsNoValue", "SET CATALOG a", 0x370d, "a"},
    {"SessionWithoutAuthorization", "SET SESSION USER", 0x3759, "USER"},
    {"TimeWithoutZone", "SET TIME 5", 0x370a, "5"},
    // A parameter typed with a year-month qualifier is of that class only.
    {"TimeZoneYearMonthParameter", "SET TIME ZONE ? YEAR TO MONTH", 0x3707, "$"},
    {"TimeZoneYearMonthDifference", "SET TIME ZONE (CURRENT_DATE - DATE '2000-01-01') YEAR", 0x3707,
     "$"},
    {"TimeZoneNumber", "SET TIME ZONE 5", 0x3707, "$"},
    // A further token after a complete statement
    {"TrailingSemicolon", "COMMIT;", 0x3748, ";"},
    {"SecondStatement", "SELECT a FROM t SELECT b FROM u", 0x3748, "SELECT b"},
    {"StrayWordAfterSetTransaction", "SET TRANSACTION READ ONLY x", 0x3748, "x"},
};

// Where the lexer puts the start of the token that holds the last
// occurrence of `at` (of the end of the text for "$"): the position the
// area must report when parsing stops at that token.
int32_t StopPosition(const std::string& text, const std::string& at) {
  const bool atEnd = at == "$";
  // rfind counts from 0 and token starts from 1, hence the added 1. In DELETE WHERE a = 1 the text
  // "a = 1" is found at 13, so the target is 14.
  const int32_t target = atEnd ? 0 : int32_t(text.rfind(at)) + 1;  // counted from 1
  CTavLexer lexer(CTavUcStr(text.c_str()));
  // Remains -1 if no token was read before the loop ended, which no real position can match.
  int32_t start = -1;
  // RaisedBy catches a condition raised by the lexer itself, so a text that cannot be read to its
  // end still gives the last start reached. The returns inside leave the lambda, not the function.
  RaisedBy([&] {
    for (int32_t code = lexer.NextToken();; code = lexer.NextToken()) {
      if (code == kTavTokEndOfText) {
        // For a word in the last token there is no later token to end the search, so the start
        // kept from the previous round is the answer.
        if (atEnd) start = lexer.TokenStart();
        return;
      }
      // The first token that begins after the target shows that the one before it holds the
      // target. With starts 1, 8, 14 and 16 and a target of 14, the loop ends at 16 and keeps 14.
      // Starting inside a token works too, as the token's own start is kept.
      if (!atEnd && lexer.TokenStart() > target) return;
      start = lexer.TokenStart();
    }
  });
  return start;
}

// Checks that one failure is told the same way everywhere: raised to the caller, posted once in
// the area, and with no tree or statement code left over.
TEST(StmtGrammarErrors, EachTextFailsWithItsCodeAtItsToken) {
  for (const ErrorCase& c : kErrors) {
    // Guards the table itself. A word missing from its text would give a target of 0, and
    // StopPosition would answer -1, a confusing failure that looks like a wrong parser position.
    ASSERT_TRUE(std::string(c.at) == "$" || std::string(c.text).rfind(c.at) != std::string::npos)
        << c.name;
    CurrentAreaScope scope;
    // The parser is made here and handed to ParseIn, so that its state can still be examined after
    // the failure.
    CTavParser parser;
    ParsedStatement parsed = tavtest::ParseIn(parser, c.text);
    EXPECT_EQ(parsed.code, c.code) << c.name << ": " << c.text << " raised 0x" << std::hex
                                   << parsed.code;
    EXPECT_EQ(parsed.root, nullptr) << c.name;
    // The parser must let go of its factory on the error path as well; a pointer left here could
    // outlive the factory it names.
    EXPECT_EQ(parser.CurrentFactory(), nullptr) << c.name;
    CTavDDA& area = scope.Area();
    // Fatal, since Code(0) below needs an entry. A count of 2 would mean that a condition was
    // posted again on its way out.
    ASSERT_EQ(area.Count(), 1) << c.name;
    EXPECT_EQ(area.Code(0), c.code) << c.name;
    EXPECT_EQ(area.ErrorPosition(), StopPosition(c.text, c.at)) << c.name;
    // A failed text must not be taken for a recognised statement, so the code is still 0 even when
    // the first words already settled the kind.
    EXPECT_EQ(area.StatementCode(), 0) << c.name;
  }
}

// A literal whose value raises (the interval's leading field overflows)
// posts one condition, not the value's and the parse's, and the error
// position is the literal's token, as the lexer reports it for a good one.
TEST(StmtGrammarErrors, LiteralWhoseValueRaisesIsPostedOnceAtItsToken) {
  // The good text and the failing one are the same up to the quoted value, with INTERVAL at
  // character 15 counted from 1. The start measured in this one therefore holds for the other.
  const std::string good = "SET TIME ZONE INTERVAL -'5:00' HOUR TO MINUTE";
  CTavLexer lexer(CTavUcStr(good.c_str()));
  int32_t literalStart = -1;
  RaisedBy([&] {
    // Three keywords and then the whole interval literal, which the lexer gives as one token; the
    // fourth call leaves TokenStart at INTERVAL.
    for (int i = 0; i < 4; ++i) lexer.NextToken();  // SET TIME ZONE literal
    literalStart = lexer.TokenStart();
  });
  // Makes sure the measurement worked. If the lexer had raised, the start would still be -1 and
  // the comparison at the end would prove nothing.
  ASSERT_GT(literalStart, 0);
  CurrentAreaScope scope;
  CTavParser parser;
  ParsedStatement parsed =
      tavtest::ParseIn(parser, "SET TIME ZONE INTERVAL -'5555555550505:00' HOUR TO MINUTE");
  // The condition of the value itself reaches the caller, not a general syntax error put in its
  // place.
  EXPECT_EQ(parsed.code, 0x220f);
  EXPECT_EQ(parsed.root, nullptr);
  ASSERT_EQ(scope.Area().Count(), 1);
  EXPECT_EQ(scope.Area().Code(0), 0x220f);
  EXPECT_EQ(scope.Area().ErrorPosition(), literalStart);
}

// A cursor specification that fails anywhere but at INTO keeps its own
// code: the query production alone raises the same.
TEST(StmtGrammarErrors, CursorSpecificationFailingElsewhereIsNotTriedAgain) {
  // All of these fail with no INTO in sight, so the retry as a single-row SELECT must not replace
  // the first code with its own.
  const char* texts[] = {"SELECT a FROM t WHERE", "SELECT a FROM", "SELECT FROM t",
                         "SELECT a FROM t WHERE a ="};
  for (const char* text : texts) {
    // The expected code is taken from the query production at run time rather than written down,
    // so the test states that the two agree and not which code it is.
    TavConditionCode alone = 0;
    tavtest::TextQueryParser query;
    EXPECT_EQ(query.Query(text, &alone), nullptr) << text;
    // Without this, a text that parsed in both places would compare 0 with 0 and pass.
    ASSERT_NE(alone, 0u) << text;
    ParsedStatement parsed = ParseStatementText(text);
    EXPECT_EQ(parsed.code, alone) << text;
  }
}

// Uses one parser and one area for both texts, unlike the table tests. The failed UPDATE must
// leave nothing behind that changes how the second is read.
TEST(StmtGrammarErrors, FailedParseLeavesTheParserReadyForTheNextText) {
  CurrentAreaScope scope;
  CTavParser parser;
  ParsedStatement failed = tavtest::ParseIn(parser, "UPDATE t x SET a = 1");
  EXPECT_EQ(failed.code, 0x374cu);
  ParsedStatement next = tavtest::ParseIn(parser, "UPDATE t SET a = ? WHERE b = ?");
  ASSERT_EQ(next.code, 0u);
  EXPECT_EQ(next.printed, "UPDATE T SET A=? WHERE B=?");
  // One for each question mark of the second text.
  EXPECT_EQ(parser.ParamCount(), 2);
}

// The area is a place to report to, not a condition for parsing: the code must still be raised
// when there is nowhere to post it.
TEST(StmtGrammarErrors, ParsingWithoutAnyAreaStillRaisesAndReturnsNothing) {
  // A precondition of the test: an area left current by earlier code would make it check the
  // ordinary case instead.
  ASSERT_EQ(TavCurrentDDA(), nullptr);
  CTavParser parser(CTavUcStr("COMMIT AND CHAIN"));
  std::unique_ptr<CTavNode> root;
  EXPECT_EQ(RaisedBy([&] { root.reset(parser.Parse()); }), 0x3748u);
  EXPECT_EQ(root, nullptr);
  // Gives the same parser a new text after its failure, so the success path is also run without an
  // area.
  parser.SetText(CTavUcStr("ROLLBACK WORK"));
  EXPECT_EQ(RaisedBy([&] { root.reset(parser.Parse()); }), 0u);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Kind(), kTavKindRollback);
}

// --- The diagnostics area after a successful parse ---------------------------------------

std::string ParamName(CTavDDA& area, int32_t i) {
  CTavParamDesc* desc = TavGetParam(area, i);
  if (!desc) return "<none>";
  std::string name = Narrow(desc->Name().Name());
  return desc->Name().IsDelimited() ? "\"" + name + "\"" : name;
}

// The area writes the name into a string supplied by the caller. It is empty when no single table
// was stored.
std::string TableText(CTavDDA& area) {
  CTavUcStr text;
  area.TableName(&text);
  return Narrow(text);
}

// Mixes both kinds of parameter across the SET list and the WHERE clause. Each question mark has a
// descriptor of its own, so positions 0 and 2 have the same name but are separate entries.
TEST(StmtGrammarArea, ParametersAreDescribedInOrderOfAppearance) {
  CurrentAreaScope scope;
  CTavParser parser(CTavUcStr("UPDATE t SET a = ?, b = :bee WHERE c = ? AND d = :dee"));
  std::unique_ptr<CTavNode> root(parser.Parse());
  ASSERT_NE(root, nullptr);
  CTavDDA& area = scope.Area();
  ASSERT_EQ(TavGetParamCount(area), 4);
  EXPECT_EQ(ParamName(area, 0), "\"?\"");
  EXPECT_EQ(ParamName(area, 1), "BEE");
  EXPECT_EQ(ParamName(area, 2), "\"?\"");
  EXPECT_EQ(ParamName(area, 3), "DEE");
  EXPECT_EQ(area.StatementCode(), 51);
}

// Equal names must not be merged: three markers are three values to bind, although each is called
// "?".
TEST(StmtGrammarArea, ThreeQuestionMarksLeaveThreeDescriptors) {
  CurrentAreaScope scope;
  CTavParser parser(CTavUcStr("INSERT INTO t VALUES (?, ?, ?)"));
  std::unique_ptr<CTavNode> root(parser.Parse());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(TavGetParamCount(scope.Area()), 3);
  EXPECT_EQ(scope.Area().StatementCode(), 37);
}

// The single-row SELECT is read again from the start: the parameters of
// the failed first reading are not counted twice.
TEST(StmtGrammarArea, SecondTryAtIntoStartsTheParameterListAgain) {
  CurrentAreaScope scope;
  // The first reading meets the question mark and :p before it fails at INTO. If those two were
  // kept, the full second reading would bring the count to 5 instead of 3. The targets :x and :y
  // are not counted, as the expected names show.
  CTavParser parser(CTavUcStr("SELECT ?, a + :p INTO :x, :y FROM t WHERE b = ?"));
  std::unique_ptr<CTavNode> root(parser.Parse());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Kind(), kTavKindSelectInto);
  ASSERT_EQ(TavGetParamCount(scope.Area()), 3);
  EXPECT_EQ(ParamName(scope.Area(), 0), "\"?\"");
  EXPECT_EQ(ParamName(scope.Area(), 1), "P");
  EXPECT_EQ(ParamName(scope.Area(), 2), "\"?\"");
  // The parser keeps a count of its own, and the two must agree after the retry.
  EXPECT_EQ(parser.ParamCount(), 3);
}

// The parenthesis is first tried as a column list and then read as a query. Whatever the first try
// saw, the marker and :k must be listed once each, in the order written.
TEST(StmtGrammarArea, InsertParametersAreCountedOnceAfterTheColumnListTry) {
  CurrentAreaScope scope;
  CTavParser parser(CTavUcStr("INSERT INTO t (SELECT ? FROM u WHERE a = :k)"));
  std::unique_ptr<CTavNode> root(parser.Parse());
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(TavGetParamCount(scope.Area()), 2);
  EXPECT_EQ(ParamName(scope.Area(), 1), "K");
}

struct TableTextCase {
  const char* name;
  const char* text;
  // Empty when the statement names no table or more than one, counting tables in subqueries; with
  // two there is no single name to report.
  const char* table;
};

const TableTextCase kTableTexts[] = {
    {"OneTable", "SELECT a FROM t", "T"},
    {"TableOfAnotherEnvironment", "SELECT a FROM s.t@srv", "S.T@SRV"},
    {"TableOfAnotherEnvironmentForUpdate", "SELECT a FROM s.t@srv FOR UPDATE OF a", "S.T@SRV"},
    {"JoinOfTwoTables", "SELECT * FROM t, u", ""},
    {"SubqueryNamesASecondTable", "SELECT * FROM t WHERE a IN (SELECT b FROM u)", ""},
    {"SingleSelectTable", "SELECT a INTO :x FROM t", "T"},
    {"NoTable", "COMMIT", ""},
};

// Compares the stored name in its printed form, so it is in upper case and includes the schema and
// the server when they were written.
TEST(StmtGrammarArea, SingleTableTextIsStoredWithItsServer) {
  for (const TableTextCase& c : kTableTexts) {
    CurrentAreaScope scope;
    CTavParser parser(CTavUcStr(c.text));
    std::unique_ptr<CTavNode> root(parser.Parse());
    ASSERT_NE(root, nullptr) << c.name;
    EXPECT_EQ(TableText(scope.Area()), c.table) << c.name;
  }
}

// The table text travels to the client: a password in the server name
// never does.
TEST(StmtGrammarArea, TableTextOfAnotherEnvironmentHidesThePassword) {
  CurrentAreaScope scope;
  CTavParser parser(CTavUcStr("SELECT a FROM t@\"env/usr/secret\""));
  std::unique_ptr<CTavNode> root(parser.Parse());
  ASSERT_NE(root, nullptr);
  const std::string table = TableText(scope.Area());
  // Searches the whole text rather than one expected place, so the password is found wherever it
  // might appear. The table text is added to the message for diagnosis.
  EXPECT_EQ(table.find("secret"), std::string::npos) << table;
  // rfind with position 0 tests for a prefix. It shows that the table, the environment and the
  // user are still there; without it an empty text would pass the check above.
  EXPECT_EQ(table.rfind("T@\"env/usr/", 0), 0u) << table;
}

// The text fails twice inside one parse: first as a cursor specification at INTO, then as a
// single-row SELECT because two columns meet one target. Only the second failure may be seen in
// the area.
TEST(StmtGrammarArea, FailureAfterAnInnerRetryIsPostedOnce) {
  CurrentAreaScope scope;
  CTavParser parser(CTavUcStr("SELECT a, b INTO :x FROM t"));
  // The unique_ptr inside the lambda frees the tree should the parse succeed against expectation.
  EXPECT_EQ(RaisedBy([&] { std::unique_ptr<CTavNode> root(parser.Parse()); }), 0x3739u);
  ASSERT_EQ(scope.Area().Count(), 1);
  EXPECT_EQ(scope.Area().Code(0), 0x3739u);
  const CTavUcStr* message = scope.Area().Message(0);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(Narrow(*message), "degree violation");
}

// --- The parser object's three entries ---------------------------------------------------

TEST(StmtGrammarParserObject, CheckAnswersOneAndRaisesSyntaxErrors) {
  CurrentAreaScope scope;
  CTavParser parser(CTavUcStr("SET SCHEMA 'x'"));
  int answer = 0;
  EXPECT_EQ(RaisedBy([&] { answer = parser.Check(); }), 0u);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(scope.Area().StatementCode(), 44);
  // Checked after the success and again after the failure, as the factory has to be released on
  // both ways out.
  EXPECT_EQ(parser.CurrentFactory(), nullptr);

  parser.SetText(CTavUcStr("SET SCHEMA 1"));
  EXPECT_EQ(RaisedBy([&] { parser.Check(); }), 0x3707u);
  EXPECT_EQ(parser.CurrentFactory(), nullptr);
}

// A driver's column reference writes names in brackets, its COMMIT names
// the transaction: the tree's print mixes its nodes with the library's.
class CBracketColumnRef : public CTavNodeColumnRef {
 public:
  CBracketColumnRef() = default;
  CBracketColumnRef(const CBracketColumnRef& other) = default;
  // Copies through the derived type, so a cloned tree keeps the bracketed print.
  CBracketColumnRef* Clone() const override { return new CBracketColumnRef(*this); }
  // Appends to what `out` already holds, as the nodes around it write into the same string. Just
  // the column name is written, without any qualifier.
  int Print(CTavUcStr& out) override {
    out.Append("[");
    out.Append(Name().Name());
    out.Append("]");
    return 1;
  }
};

// Replaces the print alone; the statement code and family are still those of the library's COMMIT
// node.
class CDialectCommit : public CTavNodeCommit {
 public:
  CDialectCommit() = default;
  CDialectCommit(const CDialectCommit& other) = default;
  CDialectCommit* Clone() const override { return new CDialectCommit(*this); }
  int Print(CTavUcStr& out) override {
    out.Append("COMMIT TRANSACTION");
    return 1;
  }
};

// Overrides two of the creation methods and inherits the rest, so a tree built through it is
// mostly made of library nodes. The overrides return new objects, and the tree they are built into
// takes them over.
class CDialectFactory : public CTavNodeFactory {
 public:
  CTavNodeColumnRef* NewColumnRef() override { return new CBracketColumnRef(); }
  CTavNodeCommit* NewCommit() override { return new CDialectCommit(); }
};

struct TranslateCase {
  const char* name;
  const char* text;
  // Shows where the grammar asks for a column reference. The column being set and the sort key are
  // stored as plain names, so SET A=[B] and ORDER BY A have no brackets there.
  const char* dialect;  // printed through CDialectFactory
  const char* library;  // printed through a base factory
};

const TranslateCase kTranslations[] = {
    {"UpdateSearched", "UPDATE t SET a = b WHERE c = 1", "UPDATE T SET A=[B] WHERE [C]=1",
     "UPDATE T SET A=B WHERE C=1"},
    {"DeleteSearched", "DELETE FROM t WHERE a > 2", "DELETE FROM T WHERE [A]>2",
     "DELETE FROM T WHERE A>2"},
    {"CursorSpecification", "SELECT a FROM t ORDER BY a", "SELECT [A] FROM T ORDER BY A ASC",
     "SELECT A FROM T ORDER BY A ASC"},
    {"Commit", "COMMIT WORK", "COMMIT TRANSACTION", "COMMIT"},
};

// Translates each text twice with one parser, first through the dialect and then through a plain
// factory. The second result shows that nothing of the first factory remains in the parser.
TEST(StmtGrammarParserObject, TranslatePrintsTheTreeOfTheGivenFactory) {
  for (const TranslateCase& c : kTranslations) {
    CurrentAreaScope scope;
    CTavParser parser(CTavUcStr(c.text));
    // Declared outside the call because the parser borrows it by pointer. It is destroyed at the
    // end of each round, which is why the parser must have dropped it by then.
    CDialectFactory dialect;
    CTavUcStr out;
    int answer = 0;
    EXPECT_EQ(RaisedBy([&] { answer = parser.Translate(out, &dialect); }), 0u) << c.name;
    EXPECT_EQ(answer, 1) << c.name;
    EXPECT_EQ(Narrow(out), c.dialect) << c.name;
    EXPECT_EQ(parser.CurrentFactory(), nullptr) << c.name;

    // The text is set again so that the second translation begins at its first character.
    parser.SetText(CTavUcStr(c.text));
    CTavNodeFactory base;
    CTavUcStr library;
    EXPECT_EQ(RaisedBy([&] { parser.Translate(library, &base); }), 0u) << c.name;
    EXPECT_EQ(Narrow(library), c.library) << c.name;
  }
}

TEST(StmtGrammarParserObject, TranslateOfABadTextRaisesAndAppendsNothing) {
  CurrentAreaScope scope;
  CTavParser parser(CTavUcStr("DELETE FROM t WHERE CURRENT c"));
  CDialectFactory dialect;
  // Starts with some text so that both kinds of damage would show: a partial print appended before
  // the error, or the string being cleared.
  CTavUcStr out("kept");
  EXPECT_EQ(RaisedBy([&] { parser.Translate(out, &dialect); }), 0x374au);
  EXPECT_EQ(Narrow(out), "kept");
  EXPECT_EQ(parser.CurrentFactory(), nullptr);
}

// --- Deep nesting ------------------------------------------------------------------------

std::string Nested(int32_t depth, const std::string& inner) {
  // Nested(2, "1") gives ((1)). The depth must not be negative, as the conversion to size_t would
  // turn it into a huge length.
  return std::string(size_t(depth), '(') + inner + std::string(size_t(depth), ')');
}

// Two hundred levels of parentheses either parse or end in the depth
// condition, posted like a syntax error, without overflowing the stack
// (the sanitizer build runs this too).
TEST(StmtGrammarDepth, TwoHundredNestedParenthesesParseOrFailWithTheDepthCondition) {
  // The same depth is tried in a value, a condition, an assignment, a subquery, an INSERT source
  // and a SELECT that is read twice, since each of these reaches the parentheses by a different
  // production.
  const std::string texts[] = {
      "SELECT " + Nested(200, "1") + " FROM t",
      "SELECT a FROM t WHERE " + Nested(200, "a = 1"),
      "UPDATE t SET a = " + Nested(200, "a + 1"),
      "SELECT a FROM t WHERE a IN " + Nested(200, "SELECT b FROM u"),
      "INSERT INTO t " + Nested(200, "SELECT b FROM u"),
      "SELECT " + Nested(200, "1") + " INTO :x FROM t",
  };
  for (const std::string& text : texts) {
    CurrentAreaScope scope;
    CTavParser parser;
    ParsedStatement parsed = tavtest::ParseIn(parser, text);
    // Both results are accepted because the stack limit may differ between builds. What is fixed
    // is that the outcome is complete: a tree with an empty area, or the depth condition posted
    // once.
    if (parsed.code == 0) {
      EXPECT_NE(parsed.root, nullptr);
      EXPECT_EQ(scope.Area().Count(), 0);
    } else {
      // The texts run to hundreds of characters, so the first 40 are enough to tell which one
      // failed.
      EXPECT_EQ(parsed.code, kTavErrNestedTooDeeply) << text.substr(0, 40);
      ASSERT_EQ(scope.Area().Count(), 1);
      EXPECT_EQ(scope.Area().Code(0), kTavErrNestedTooDeeply);
      EXPECT_EQ(scope.Area().StatementCode(), 0);
    }
  }
}

// At 1000 levels success is no longer accepted, unlike at 200. The condition must pass up through
// every level already entered without being posted again on the way.
TEST(StmtGrammarDepth, FarTooDeepNestingFailsWithTheDepthConditionPostedOnce) {
  const std::string texts[] = {
      "SELECT " + Nested(1000, "1") + " FROM t",
      "DELETE FROM t WHERE " + Nested(1000, "a = 1"),
      "SET TIME ZONE " + Nested(1000, "?"),
  };
  for (const std::string& text : texts) {
    CurrentAreaScope scope;
    CTavParser parser;
    ParsedStatement parsed = tavtest::ParseIn(parser, text);
    EXPECT_EQ(parsed.code, kTavErrNestedTooDeeply) << text.substr(0, 40);
    EXPECT_EQ(parsed.root, nullptr);
    ASSERT_EQ(scope.Area().Count(), 1);
    EXPECT_EQ(scope.Area().Code(0), kTavErrNestedTooDeeply);
    EXPECT_EQ(scope.Area().StatementCode(), 0);
  }
}

// The lower bound to the two tests above: 20 levels have to parse, so a depth limit cannot be set
// too low unnoticed. The redundant parentheses leave no trace in the tree's print.
TEST(StmtGrammarDepth, ShallowNestingParsesAndPrintsBack) {
  ParsedStatement parsed = ParseStatementText("SELECT a FROM t WHERE " + Nested(20, "a = 1"));
  ASSERT_EQ(parsed.code, 0u);
  EXPECT_EQ(parsed.printed, "SELECT A FROM T WHERE A=1");
}

}  // namespace
