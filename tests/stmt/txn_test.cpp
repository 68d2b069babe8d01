// Tests of the transaction statements (COMMIT, ROLLBACK, SET TRANSACTION,
// SET CONSTRAINTS) and the session statements (SET CATALOG, SCHEMA, NAMES,
// SESSION AUTHORIZATION, TIME ZONE), run from SQL text on the in-memory
// driver, and of how they print.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tav/foundation/dda.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/parser.h"
#include "tav/sql/parse/stmtcodes.h"
#include "tav/sql/parse/txnstmt.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tests/foundation/raised.h"
#include "tests/stmt/txn_support.h"
#include "tests/support/memdriver.h"

namespace {

using tavtest::txn::Calls;
using tavtest::txn::Narrow;
using tavtest::txn::TxnFixture;

// The tree of `sql`, or null with *code set.
std::unique_ptr<CTavNode> Parse(const std::string& sql, TavConditionCode* code) {
  CTavParser parser(CTavUcStr(sql.c_str()));
  std::unique_ptr<CTavNode> tree;
  *code = RaisedBy([&] { tree.reset(parser.Parse()); });
  // Callers may test either the code or the pointer, because a nonzero code leaves no tree behind
  // even if one had already been stored.
  if (*code) tree.reset();
  return tree;
}

// The text goes through Narrow, so a non-ASCII character would compare as '?'; the expected texts
// here are plain ASCII.
std::string Printed(CTavNode& node) {
  CTavUcStr out;
  node.Print(out);
  return Narrow(out);
}

// googletest builds a new fixture object for each test. SetUp gives the driver a table T with one
// integer column A, which the cursor, DELETE and BeginByQuery tests use.
class TxnTest : public ::testing::Test, public TxnFixture {
 protected:
  void SetUp() override {
    CTavInteger type;
    Dbms().CreateTable("T").AddColumn("A", type);
  }

  // Declares and opens a cursor over T on a new statement; the cursor.
  CTavSrvCursor* OpenCursor(const char* name) {
    // The statement is left allocated on the session on purpose: the cursor is allocated from it
    // and has to outlive this call. A null result means that preparing or allocating failed, so
    // callers assert on it.
    CTavSrvStmt* statement = nullptr;
    EXPECT_EQ(PrepareText("SELECT A FROM T", &statement), 0u);
    if (!statement) return nullptr;
    CTavSrvCursor* cursor = nullptr;
    const CTavIdent ident(name);
    EXPECT_EQ(RaisedBy([&] { statement->AllocCursor(&cursor, &ident, 0, 0); }), 0u);
    if (cursor) {
      // A failed Open is reported here, but the cursor is still returned, so tests that depend on
      // it being open check IsOpen themselves.
      EXPECT_EQ(RaisedBy([&] { cursor->Open(); }), 0u);
    }
    return cursor;
  }

  // Begins a transaction as a data statement would (prepared, not run).
  void BeginByQuery() {
    // Preparing the SELECT is enough to make the session begin its transaction, and freeing the
    // statement does not end it. The driver log then holds just the begin call, such as "B4,2",
    // with no calls from an execution.
    CTavSrvStmt* statement = nullptr;
    ASSERT_EQ(PrepareText("SELECT A FROM T", &statement), 0u);
    RaisedBy([&] { Session().FreeStatement(&statement); });
  }

  // The prepared form of a node (built without text), run in the fixture's context.
  TavConditionCode PrepareAndRun(CTavNode& node) {
    // The code may come from either Prepare or Execute, and the result does not tell which. The
    // prepared tree is a separate object owned here; the caller keeps its own node.
    return RaisedBy([&] {
      std::unique_ptr<CTavNode> prepared(node.Prepare(&Context()));
      prepared->Execute(&Context());
    });
  }

  // The session's time zone as "[-]hh:mm".
  std::string Zone() {
    // The fields are sign, days, hours, minutes and seconds; the null pointers skip days and
    // seconds. The sign is separate from the hours, so negative 1, hours 12 and minutes 59 give
    // "-12:59". "null" is the answer when the interval yields no fields.
    int32_t negative = 0, hours = 0, minutes = 0;
    if (!Session().TimeZone().GetFields(&negative, nullptr, &hours, &minutes, nullptr)) return "null";
    char text[16];
    snprintf(text, sizeof text, "%s%02d:%02d", negative ? "-" : "", int(hours), int(minutes));
    return text;
  }

  // What USER / SESSION_USER answer in this session.
  std::string UserValue(int32_t which) {
    // USER is evaluated as a query would do it: the node is compiled to a second tree, which is
    // owned here, and that tree is evaluated in the fixture's context. Trailing blanks are then
    // cut so that a padded character value compares equal to the plain name.
    CTavNodeUser user;
    user.SetWhich(which);
    CTavColDsc column;
    CTavCompileContext cc;
    std::unique_ptr<CTavNode> compiled(user.CompileValue(&column, &Context(), &cc));
    CTavUcStr text;
    compiled->Evaluate(&Context())->GetString(&text);
    std::string narrow = Narrow(text);
    while (!narrow.empty() && narrow.back() == ' ') narrow.pop_back();
    return narrow;
  }
};

// --- Printing --------------------------------------------------------------------------

struct PrintCase {
  const char* name;
  const char* sql;
  // Expected text after parsing. It is also parsed again, so it must itself be valid SQL.
  const char* printed;
};

// The expected texts include what the parser fills in: SERIALIZABLE and size 32 when they are not
// given, and READ ONLY for READ UNCOMMITTED. The modes print as isolation, access, size whatever
// order they were written in, and unquoted constraint names come out in upper case.
const PrintCase kPrintCases[] = {
    {"commit", "COMMIT", "COMMIT"},
    {"commit work", "COMMIT WORK", "COMMIT"},
    {"rollback work", "ROLLBACK WORK", "ROLLBACK"},
    {"read only gets serializable and size 32", "SET TRANSACTION READ ONLY",
     "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ ONLY, DIAGNOSTICS SIZE 32"},
    {"read uncommitted gets read only", "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED",
     "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED, READ ONLY, DIAGNOSTICS SIZE 32"},
    {"read committed keeps no access mode",
     "SET TRANSACTION ISOLATION LEVEL READ COMMITTED, DIAGNOSTICS SIZE 10",
     "SET TRANSACTION ISOLATION LEVEL READ COMMITTED, DIAGNOSTICS SIZE 10"},
    {"repeatable read, read write", "SET TRANSACTION READ WRITE, ISOLATION LEVEL REPEATABLE READ",
     "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ WRITE, DIAGNOSTICS SIZE 32"},
    {"constraints all deferred", "SET CONSTRAINTS ALL DEFERRED", "SET CONSTRAINTS ALL DEFERRED"},
    {"constraint names immediate", "SET CONSTRAINTS a, s.b IMMEDIATE",
     "SET CONSTRAINTS A, S.B IMMEDIATE"},
    {"catalog", "SET CATALOG 'cat'", "SET CATALOG 'cat'"},
    {"schema", "SET SCHEMA 'abc'", "SET SCHEMA 'abc'"},
    {"names", "SET NAMES 'cp850'", "SET NAMES 'cp850'"},
    {"session authorization", "SET SESSION AUTHORIZATION 'bob'", "SET SESSION AUTHORIZATION 'bob'"},
    {"time zone local", "SET TIME ZONE LOCAL", "SET TIME ZONE LOCAL"},
};

// The first print may differ from the input, but printing must then be stable. "COMMIT WORK"
// prints as "COMMIT", and "COMMIT" parses and prints as itself with the same node kind.
TEST_F(TxnTest, StatementsPrintTheirTextAndParseBackToTheSameText) {
  for (const PrintCase& c : kPrintCases) {
    TavConditionCode code = 0;
    std::unique_ptr<CTavNode> tree = Parse(c.sql, &code);
    // Must be an ASSERT: the tree is null when parsing raised, and the next step dereferences it.
    ASSERT_EQ(code, 0u) << c.name;
    const std::string printed = Printed(*tree);
    EXPECT_EQ(printed, c.printed) << c.name;
    std::unique_ptr<CTavNode> again = Parse(printed, &code);
    ASSERT_EQ(code, 0u) << c.name << ": " << printed;
    EXPECT_EQ(Printed(*again), printed) << c.name;
    EXPECT_EQ(again->Kind(), tree->Kind()) << c.name;
  }
}

TEST_F(TxnTest, SetTimeZoneWithAValuePrintsTheIntervalAndParsesBack) {
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> tree = Parse("SET TIME ZONE INTERVAL '05:30' HOUR TO MINUTE", &code);
  ASSERT_EQ(code, 0u);
  const std::string printed = Printed(*tree);
  // rfind with position 0 is a starts-with test. The exact spelling of the interval is left open
  // here; the second parse and print below check that it is stable.
  EXPECT_EQ(printed.rfind("SET TIME ZONE INTERVAL", 0), 0u) << printed;
  std::unique_ptr<CTavNode> again = Parse(printed, &code);
  ASSERT_EQ(code, 0u) << printed;
  EXPECT_EQ(Printed(*again), printed);
}

TEST_F(TxnTest, SetTransactionPrintsOnlyTheModesGivenWithoutATrailingSeparator) {
  struct Case {
    const char* name;
    // Isolation runs from 1 (READ UNCOMMITTED) to 4 (SERIALIZABLE); access is 1 for READ ONLY and
    // 2 for READ WRITE. A 0 in any of the three means not given, and that part is left out
    // together with its comma.
    int32_t isolation, access, size;
    const char* printed;
  };
  const Case cases[] = {
      {"all three", 4, 1, 32, "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ ONLY, DIAGNOSTICS SIZE 32"},
      {"no size", 3, 2, 0, "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ WRITE"},
      {"isolation only", 2, 0, 0, "SET TRANSACTION ISOLATION LEVEL READ COMMITTED"},
      {"access mode and size", 0, 2, 7, "SET TRANSACTION READ WRITE, DIAGNOSTICS SIZE 7"},
      {"size only", 0, 0, 100, "SET TRANSACTION DIAGNOSTICS SIZE 100"},
  };
  for (const Case& c : cases) {
    CTavNodeSetTransaction node;
    // Set bypasses the parser, so none of the parser's defaults are filled in: 0, 0, 100 prints
    // the size alone.
    node.Set(c.isolation, c.access, c.size);
    EXPECT_EQ(Printed(node), c.printed) << c.name;
  }
  // A node that was never Set already carries size 32, the same size the parsed statements print
  // when none is written.
  CTavNodeSetTransaction fresh;
  EXPECT_EQ(fresh.DiagnosticsSize(), 32);
  EXPECT_EQ(fresh.StatementCode(), kTavStmtSetTransaction);
  EXPECT_EQ(fresh.IsTransactionStatement(), 1);
  EXPECT_EQ(fresh.IsSessionStatement(), 0);
}

TEST_F(TxnTest, NodesAnswerTheirCodesKindsAndFamilies) {
  struct Case {
    const char* name;
    std::unique_ptr<CTavNodeStmt> node;
    // The expected codes and kinds are plain numbers, so renumbering a constant makes this test
    // fail even where the code still compiles.
    int32_t code, kind;
    // 1 for a transaction statement, 0 for a session statement. The two families exclude each
    // other, so the loop expects 1 minus this value from IsSessionStatement.
    int transaction;
  };
  Case cases[] = {
      {"COMMIT", std::make_unique<CTavNodeCommit>(), 11, 150, 1},
      {"ROLLBACK", std::make_unique<CTavNodeRollback>(), 41, 151, 1},
      {"SET TRANSACTION", std::make_unique<CTavNodeSetTransaction>(), 47, 148, 1},
      {"SET CONSTRAINTS", std::make_unique<CTavNodeSetConstraints>(), 48, 149, 1},
      {"SET CATALOG", std::make_unique<CTavNodeSetCatalog>(), 43, 152, 0},
      {"SET SCHEMA", std::make_unique<CTavNodeSetSchema>(), 44, 153, 0},
      {"SET NAMES", std::make_unique<CTavNodeSetNames>(), 46, 154, 0},
      {"SET SESSION AUTHORIZATION", std::make_unique<CTavNodeSetSessionAuthorization>(), 49, 155, 0},
      {"SET TIME ZONE", std::make_unique<CTavNodeSetTimeZone>(), 45, 156, 0},
  };
  for (Case& c : cases) {
    EXPECT_EQ(c.node->StatementCode(), c.code) << c.name;
    EXPECT_EQ(c.node->Kind(), c.kind) << c.name;
    EXPECT_EQ(c.node->IsTransactionStatement(), c.transaction) << c.name;
    EXPECT_EQ(c.node->IsSessionStatement(), 1 - c.transaction) << c.name;
    EXPECT_EQ(c.node->IsDataStatement(), 0) << c.name;
    EXPECT_EQ(c.node->IsSchemaStatement(), 0) << c.name;
    // Clone hands over a new object, which the unique_ptr frees; its kind shows that the copy
    // keeps the concrete statement type.
    std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(c.node->Clone()));
    EXPECT_EQ(copy->Kind(), c.kind) << c.name;
  }
}

TEST_F(TxnTest, CopiesCloneTheirChildren) {
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> constraints = Parse("SET CONSTRAINTS a, b DEFERRED", &code);
  ASSERT_EQ(code, 0u);
  std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(constraints->Clone()));
  auto* original = static_cast<CTavNodeSetConstraints*>(constraints.get());
  auto* cloned = static_cast<CTavNodeSetConstraints*>(copy.get());
  ASSERT_NE(cloned->Names(), nullptr);
  // Different pointers show that the name list was copied and is not shared between the two trees.
  EXPECT_NE(cloned->Names(), original->Names());
  // Mode 1 is DEFERRED, as the printed text below confirms.
  EXPECT_EQ(cloned->Mode(), 1);
  // The original goes before the copy is printed, so a child still shared with it would be read
  // after its release.
  constraints.reset();
  EXPECT_EQ(Printed(*copy), "SET CONSTRAINTS A, B DEFERRED");

  std::unique_ptr<CTavNode> schema = Parse("SET SCHEMA 'x'", &code);
  ASSERT_EQ(code, 0u);
  std::unique_ptr<CTavNode> schemaCopy(static_cast<CTavNode*>(schema->Clone()));
  // The same check for a session statement, whose one child is the value node.
  EXPECT_NE(static_cast<CTavNodeSessionStmt*>(schemaCopy.get())->ValueNode(),
            static_cast<CTavNodeSessionStmt*>(schema.get())->ValueNode());
  schema.reset();
  EXPECT_EQ(Printed(*schemaCopy), "SET SCHEMA 'x'");
}

TEST_F(TxnTest, AFailingValuePrintEmptiesTheWholeText) {
  // A parameter whose descriptor the area does not hold cannot print.
  auto* parameter = new CTavNodeParam();
  // No statement with parameters is prepared in this test, so number 5 has no descriptor to be
  // found.
  parameter->SetNumber(5);
  CTavNodeSetSchema node;
  // The parameter node is handed over to the statement node, so there is no delete for it here.
  node.SetValue(parameter);
  // The text starts non-empty so that the test can tell emptying the whole string from merely
  // dropping what Print appended: the prefix has to go too.
  CTavUcStr out("prefix ");
  EXPECT_NE(RaisedBy([&] { node.Print(out); }), 0u);
  EXPECT_EQ(out.Length(), 0);
}

// --- Transaction and session statements run outside the statement bracket -----------------

TEST_F(TxnTest, TransactionAndSessionStatementsBeginNoTransactionAndNoBracket) {
  // COMMIT and ROLLBACK can succeed here with no transaction active because the connection does
  // not announce transaction support; with that capability they would raise kTavErrTxnInactive.
  const char* statements[] = {
      "COMMIT", "ROLLBACK", "SET TRANSACTION READ ONLY", "SET CATALOG 'c'", "SET SCHEMA 's'",
      "SET NAMES 'cp1252'", "SET SESSION AUTHORIZATION 'u'", "SET TIME ZONE LOCAL",
      "SET TIME ZONE INTERVAL '01:00' HOUR TO MINUTE",
  };
  for (const char* sql : statements) {
    Ok(sql);
    EXPECT_EQ(Session().TransactionActive(), 0) << sql;
    // The log is not cleared between statements, so an empty log here covers the statements before
    // this one as well.
    EXPECT_EQ(Calls(Log()), "") << sql;
  }
}

TEST_F(TxnTest, StatementCodeOfTheParsedStatementIsInTheDiagnosticsArea) {
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(PrepareText("SET SCHEMA 'abc'", &statement), 0u);
  // The code is already there after Prepare; neither statement is executed in this test.
  EXPECT_EQ(Diagnostics().StatementCode(), kTavStmtSetSchema);
  // The pointer is overwritten while the first statement stays allocated on the session, so the
  // second Prepare has to replace the code left by the first.
  ASSERT_EQ(PrepareText("ROLLBACK", &statement), 0u);
  EXPECT_EQ(Diagnostics().StatementCode(), kTavStmtRollback);
}

// --- COMMIT and ROLLBACK --------------------------------------------------------------------

TEST_F(TxnTest, CommitOrRollbackWithoutTransactionDependsOnTheCapabilityBit) {
  struct Case {
    const char* name;
    const char* sql;
    bool transactions;
    TavConditionCode expected;
  };
  const Case cases[] = {
      {"commit, no transactions: nothing happens", "COMMIT", false, 0},
      {"rollback, no transactions: nothing happens", "ROLLBACK", false, 0},
      {"commit, transactions: in-active", "COMMIT", true, kTavErrTxnInactive},
      {"rollback, transactions: in-active", "ROLLBACK", true, kTavErrTxnInactive},
  };
  for (const Case& c : cases) {
    WithTransactions(c.transactions);
    // Both logs are cleared for each row. The last two rows expect the same code, so without this
    // the entry left by COMMIT could satisfy the check for ROLLBACK.
    Log().Clear();
    Diagnostics().Clear();
    EXPECT_EQ(RunSql(c.sql), c.expected) << c.name;
    EXPECT_EQ(Calls(Log()), "") << c.name;  // the driver is not asked to commit
    if (c.expected) {
      EXPECT_EQ(Diagnostics().Code(0), c.expected) << c.name;
    }
  }
}

TEST_F(TxnTest, CommitAndRollbackEndTheActiveTransactionThroughTheDriver) {
  struct Case {
    const char* sql;
    const char* call;
  };
  for (const Case& c : {Case{"COMMIT", "C"}, Case{"ROLLBACK WORK", "R"}}) {
    // With a transaction active the capability makes no difference: both settings must reach the
    // driver and end the transaction.
    for (bool transactions : {false, true}) {
      WithTransactions(transactions);
      Log().Clear();
      BeginByQuery();
      ASSERT_EQ(Session().TransactionActive(), 1);
      Ok(c.sql);
      EXPECT_EQ(Session().TransactionActive(), 0) << c.sql;
      // "B4,2" is the begin with isolation 4 and access 2, the modes of a session that has seen no
      // SET TRANSACTION. Exactly one commit or rollback call may follow it.
      EXPECT_EQ(Calls(Log()), std::string("B4,2 ") + c.call) << c.sql;
    }
  }
}

TEST_F(TxnTest, CommitClosesEveryOpenCursorOfTheSessionWhichCanBeOpenedAgain) {
  // Each cursor sits on a statement of its own, while COMMIT runs on a third, so closing them has
  // to work across the whole session.
  CTavSrvCursor* first = OpenCursor("C1");
  CTavSrvCursor* second = OpenCursor("C2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(first->IsOpen(), 1);
  ASSERT_EQ(second->IsOpen(), 1);
  Ok("COMMIT");
  EXPECT_EQ(first->IsOpen(), 0);
  EXPECT_EQ(second->IsOpen(), 0);
  // Still declared: found by name and opened again.
  EXPECT_EQ(Session().FindCursor(CTavIdent("C1")), first);
  // The same cursor object is opened again without a new declaration, which gives ROLLBACK an open
  // cursor to close as well.
  EXPECT_EQ(RaisedBy([&] { first->Open(); }), 0u);
  EXPECT_EQ(first->IsOpen(), 1);
  Ok("ROLLBACK");
  EXPECT_EQ(first->IsOpen(), 0);
}

TEST_F(TxnTest, FailingCommitLeavesTheTransactionActiveWithCursorsAndUnusedTablesClosed) {
  // The capability has to be on before U is opened, since it decides whether a released table
  // stays in the cache.
  WithTransactions(true);
  CTavInteger type;
  Dbms().CreateTable("U").AddColumn("B", type);
  CTavSrvCursor* cursor = OpenCursor("C1");
  ASSERT_NE(cursor, nullptr);
  // U is opened and given back: with transactions it stays cached, unused.
  CTavNodeTableName u = TableName("U");
  CTavDbmsTable* table = Session().OpenTable(&u);
  // ReleaseTable receives the address of the pointer and may change it, so a second copy is kept.
  // Later it serves as a lookup key for the cache and is not dereferenced.
  CTavDbmsTable* kept = table;
  ASSERT_EQ(Session().ReleaseTable(&table), 1);
  ASSERT_EQ(Session().TableCache()->UseCount(kept), 0);
  // Taken while U is cached but unused. Dropping U and keeping T must lower the count by exactly
  // one.
  const int32_t cached = Session().TableCache()->Count();
  // The failure applies to one call, which is why the second COMMIT below succeeds.
  Dbms().FailNextCommit();
  Diagnostics().Clear();
  EXPECT_EQ(RunSql("COMMIT"), kTavMemErrArgument);
  EXPECT_EQ(Diagnostics().Code(0), kTavMemErrArgument);
  EXPECT_EQ(Session().TransactionActive(), 1);
  // The cursor stays closed although the commit failed: a failed COMMIT keeps the transaction but
  // does not restore the cursors.
  EXPECT_EQ(cursor->IsOpen(), 0);
  // U went before the driver was called; T stays, its cursor is declared.
  EXPECT_EQ(Session().TableCache()->UseCount(kept), -1);
  EXPECT_EQ(Session().TableCache()->Count(), cached - 1);
  // The failing call is logged too, which shows that the error came from the driver and not from
  // an earlier check in the session.
  EXPECT_EQ(Log().mCalls.back(), "C");
  // A second COMMIT ends it.
  Ok("COMMIT");
  EXPECT_EQ(Session().TransactionActive(), 0);
}

TEST_F(TxnTest, FailingRollbackLeavesTheTransactionActive) {
  BeginByQuery();
  // The switch also makes a rollback fail, again for one call, so the retry below ends the
  // transaction.
  Dbms().FailNextCommit();
  EXPECT_EQ(RunSql("ROLLBACK"), kTavMemErrArgument);
  EXPECT_EQ(Session().TransactionActive(), 1);
  Ok("ROLLBACK");
  EXPECT_EQ(Session().TransactionActive(), 0);
}

// --- SET TRANSACTION ---------------------------------------------------------------------------

TEST_F(TxnTest, SetTransactionStoresTheModesForTheNextTransaction) {
  struct Case {
    const char* name;
    const char* sql;
    int32_t isolation, access;
    // The begin call the driver should log, as "B" with isolation and access: READ ONLY alone
    // gives 4 and 1, hence "B4,1".
    const char* begin;
  };
  // Every row replaces both modes. The last one follows a row that left 3 and 2 but expects 4 and
  // 0, so modes that are not written do not carry over from the statement before.
  const Case cases[] = {
      {"read only", "SET TRANSACTION READ ONLY", 4, 1, "B4,1"},
      {"read uncommitted is read only", "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED", 1, 1, "B1,1"},
      {"read committed leaves access 0", "SET TRANSACTION ISOLATION LEVEL READ COMMITTED", 2, 0, "B2,0"},
      {"repeatable read, read write",
       "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ WRITE", 3, 2, "B3,2"},
      {"size only", "SET TRANSACTION DIAGNOSTICS SIZE 10", 4, 0, "B4,0"},
  };
  for (const Case& c : cases) {
    Log().Clear();
    Ok(c.sql);
    EXPECT_EQ(Session().IsolationLevel(), c.isolation) << c.name;
    EXPECT_EQ(Session().AccessMode(), c.access) << c.name;
    EXPECT_EQ(Calls(Log()), "") << c.name;
    // SET TRANSACTION itself calls nothing in the driver; the stored modes become visible there
    // when the next transaction begins.
    BeginByQuery();
    EXPECT_EQ(Calls(Log()), c.begin) << c.name;
    // The transaction has to end before the next row, because SET TRANSACTION is refused while one
    // is active.
    Ok("COMMIT");
  }
}

TEST_F(TxnTest, TransactionModesOutliveCommit) {
  Ok("SET TRANSACTION READ ONLY");
  BeginByQuery();
  Ok("COMMIT");
  BeginByQuery();
  // The second "B4,1" is the point: COMMIT does not reset the modes, so they hold until another
  // SET TRANSACTION changes them.
  EXPECT_EQ(Calls(Log()), "B4,1 C B4,1");
}

TEST_F(TxnTest, ReadOnlyTransactionRefusesDeleteAlsoAfterCommit) {
  CTavInteger one;
  one.SetLong(1);
  // Two rows are added so that the live row count can show whether a refused DELETE removed
  // anything.
  Dbms().FindTable("T")->AddRow({&one}).AddRow({&one});
  Ok("SET TRANSACTION READ ONLY");
  EXPECT_EQ(RunSql("DELETE FROM T"), kTavErrTxnReadOnly);
  Ok("COMMIT");
  EXPECT_EQ(RunSql("DELETE FROM T"), kTavErrTxnReadOnly);
  EXPECT_EQ(Dbms().FindTable("T")->LiveRowCount(), 2);
  // Ends whatever transaction the refused DELETE may have left, since the SET TRANSACTION that
  // follows is not allowed inside one.
  Ok("ROLLBACK");
  // READ COMMITTED leaves the access mode 0, which is not READ ONLY.
  Ok("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
  Ok("DELETE FROM T");
  EXPECT_EQ(Dbms().FindTable("T")->LiveRowCount(), 0);
}

TEST_F(TxnTest, SetTransactionInsideATransactionRaises2503AndChangesNothing) {
  BeginByQuery();
  Diagnostics().Clear();
  EXPECT_EQ(RunSql("SET TRANSACTION READ ONLY"), kTavErrSetTxnActive);
  EXPECT_EQ(Diagnostics().Code(0), kTavErrSetTxnActive);
  EXPECT_EQ(Session().IsolationLevel(), 4);
  // This is the check that tells. READ ONLY would also have set isolation 4, so the line above
  // holds either way, but access would have become 1.
  EXPECT_EQ(Session().AccessMode(), 2);
}

TEST_F(TxnTest, ReadUncommittedWithReadWriteRaises3755) {
  // Refused by the grammar already ...
  EXPECT_EQ(RunSql("SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED, READ WRITE"),
            kTavErrIncompatibleTxnMode);
  // ... and by the statement built without text.
  CTavNodeSetTransaction node;
  // Isolation 1 with access 2 is READ UNCOMMITTED, READ WRITE. Set accepts the pair, so the
  // refusal has to come from preparing or running the node.
  node.Set(1, 2, 32);
  EXPECT_EQ(PrepareAndRun(node), kTavErrIncompatibleTxnMode);
  EXPECT_EQ(Session().IsolationLevel(), 4);
  EXPECT_EQ(Session().AccessMode(), 2);
}

TEST_F(TxnTest, PreparedTransactionStatementsAreCopies) {
  for (const char* sql : {"COMMIT", "ROLLBACK", "SET TRANSACTION READ ONLY"}) {
    TavConditionCode code = 0;
    std::unique_ptr<CTavNode> tree = Parse(sql, &code);
    ASSERT_EQ(code, 0u);
    std::unique_ptr<CTavNode> prepared;
    ASSERT_EQ(RaisedBy([&] { prepared.reset(tree->Prepare(&Context())); }), 0u) << sql;
    ASSERT_NE(prepared, nullptr);
    // The parsed and the prepared tree each have an owner here, so Prepare must not return the
    // node itself: it would be freed twice.
    EXPECT_NE(prepared.get(), tree.get());
    EXPECT_EQ(prepared->Kind(), tree->Kind());
    EXPECT_EQ(Printed(*prepared), Printed(*tree));
  }
}

// --- SET CONSTRAINTS ---------------------------------------------------------------------------

TEST_F(TxnTest, SetConstraintsParsesButPreparingItRaisesFeatureNotSupported) {
  CTavSrvStmt* statement = nullptr;
  Diagnostics().Clear();
  // The code comes out of Prepare, so the statement does not get as far as Execute, and the empty
  // log shows that no transaction was begun.
  EXPECT_EQ(PrepareText("SET CONSTRAINTS ALL IMMEDIATE", &statement), kTavErrFeatureNotSupported);
  EXPECT_EQ(Diagnostics().Code(0), kTavErrFeatureNotSupported);
  EXPECT_EQ(Calls(Log()), "");
}

// --- SET CATALOG, SCHEMA, NAMES -------------------------------------------------------------

TEST_F(TxnTest, SetCatalogSchemaAndNamesStoreTheTextAsIdentifiers) {
  struct Case {
    const char* name;
    const char* sql;
    // Accessor of the session name this row changes, held as a member function pointer so that one
    // loop can check schema, catalog and names.
    CTavIdent& (CTavSession::*field)();
    const char* stored;
    bool delimited;
  };
  // The order matters for the last row: it follows the quoted name 'a b' in the same schema field,
  // so the delimited mark must be cleared as well as the text replaced.
  const Case cases[] = {
      {"schema upper-cased", "SET SCHEMA 'abc'", &CTavSession::Schema, "ABC", false},
      {"catalog upper-cased", "SET CATALOG 'cat'", &CTavSession::Catalog, "CAT", false},
      {"names upper-cased", "SET NAMES 'cp850'", &CTavSession::Names, "CP850", false},
      {"a name that needs quotes stays as written", "SET SCHEMA 'a b'", &CTavSession::Schema, "a b", true},
      {"after a quoted name a plain one is upper-cased again", "SET SCHEMA 'xyz'",
       &CTavSession::Schema, "XYZ", false},
  };
  for (const Case& c : cases) {
    Ok(c.sql);
    const CTavIdent& stored = (Session().*c.field)();
    EXPECT_EQ(Narrow(stored.Name()), c.stored) << c.name;
    EXPECT_EQ(stored.IsDelimited() != 0, c.delimited) << c.name;
  }
}

TEST_F(TxnTest, SetNamesOfAnUnknownCharacterSetIsRefusedAndLiteralsStillCompile) {
  Ok("SET NAMES 'cp850'");
  EXPECT_NE(RunSql("SET NAMES 'nosuchset'"), 0u);
  // The refused set must not be stored, not even for a moment that lasts: the previous one is
  // still in force after the error.
  EXPECT_EQ(Narrow(Session().Names().Name()), "CP850");
  // Character literals compile in the kept set, this repair included.
  Ok("SET NAMES 'cp1252'");
  EXPECT_EQ(Narrow(Session().Names().Name()), "CP1252");
  // A further statement with a character literal proves that literals still compile after the
  // switch to cp1252.
  Ok("SET SCHEMA 'after'");
}

TEST_F(TxnTest, SessionNamesChangeInsideATransaction) {
  // Unlike SET TRANSACTION and SET SESSION AUTHORIZATION, these statements are allowed while a
  // transaction is active, and they leave it active.
  BeginByQuery();
  Ok("SET SCHEMA 'inside'");
  Ok("SET CATALOG 'c2'");
  EXPECT_EQ(Narrow(Session().Schema().Name()), "INSIDE");
  EXPECT_EQ(Narrow(Session().Catalog().Name()), "C2");
  EXPECT_EQ(Session().TransactionActive(), 1);
}

TEST_F(TxnTest, SetSchemaParameterIsTypedCharacter128) {
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(PrepareText("SET SCHEMA ?", &statement), 0u);
  // Prepare puts a descriptor for the parameter into the diagnostics area; index 0 is the first
  // question mark.
  CTavParamDesc* descriptor = TavGetParam(Diagnostics(), 0);
  ASSERT_NE(descriptor, nullptr);
  ASSERT_NE(descriptor->Value(), nullptr);
  EXPECT_EQ(descriptor->Value()->IsCharacter(), 1);
  EXPECT_EQ(descriptor->Value()->Length(), 128);
  // The nine characters of "fromparam" go into a value of length 10, yet the stored name carries
  // no trailing blank. It is also upper-cased, as a literal would be.
  CTavChar value(10);
  value.SetString(CTavUcStr("fromparam"));
  ASSERT_EQ(descriptor->SetBound(&value), 1);
  EXPECT_EQ(RaisedBy([&] { statement->Execute(); }), 0u);
  EXPECT_EQ(Narrow(Session().Schema().Name()), "FROMPARAM");
  // The bound value is a local of this test, so it is unbound before it goes out of scope.
  descriptor->SetBound(nullptr);
}

TEST_F(TxnTest, SetSchemaWithANullParameterRaisesAndKeepsTheSchema) {
  // Gives the schema a known value, so that a null that cleared it would be noticed.
  Ok("SET SCHEMA 'kept'");
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(PrepareText("SET SCHEMA ?", &statement), 0u);
  CTavParamDesc* descriptor = TavGetParam(Diagnostics(), 0);
  ASSERT_NE(descriptor, nullptr);
  CTavChar value(4);
  value.SetNull();
  ASSERT_EQ(descriptor->SetBound(&value), 1);
  EXPECT_EQ(RaisedBy([&] { statement->Execute(); }), 0x2217u);  // invalid parameter value
  EXPECT_EQ(Narrow(Session().Schema().Name()), "KEPT");
  descriptor->SetBound(nullptr);
}

TEST_F(TxnTest, SessionValuesMustBeCharacterLiterals) {
  // USER is of a character type but no literal.
  EXPECT_EQ(RunSql("SET SCHEMA USER"), kTavErrSimpleValue);
  EXPECT_EQ(RunSql("SET SESSION AUTHORIZATION CURRENT_USER"), kTavErrSimpleValue);
  // A number is refused by the grammar; built without text, by Prepare.
  EXPECT_EQ(RunSql("SET SCHEMA 5"), kTavErrDataTypesMismatch);
  auto* literal = new CTavNodeLiteral();
  auto* number = new CTavInteger();
  number->SetLong(5);
  // The literal now holds the number, so deleting the literal is the one cleanup needed.
  literal->SetLiteral(number);
  struct Case {
    const char* name;
    std::unique_ptr<CTavNodeSessionStmt> node;
  };
  Case cases[] = {
      {"catalog", std::make_unique<CTavNodeSetCatalog>()},
      {"schema", std::make_unique<CTavNodeSetSchema>()},
      {"names", std::make_unique<CTavNodeSetNames>()},
      {"session authorization", std::make_unique<CTavNodeSetSessionAuthorization>()},
  };
  for (Case& c : cases) {
    // Each node gets a clone of its own, because it keeps the value it is given; the template is
    // deleted separately after the loop.
    c.node->SetValue(literal->Clone());
    EXPECT_EQ(PrepareAndRun(*c.node), kTavErrDataTypesMismatch) << c.name;
  }
  delete literal;
  // None of the refused statements may have stored anything, so the schema is still empty as at
  // the start.
  EXPECT_EQ(Session().Schema().Length(), 0);
}

// --- SET SESSION AUTHORIZATION -----------------------------------------------------------------

TEST_F(TxnTest, SetSessionAuthorizationChangesUserButNotSessionUser) {
  EXPECT_EQ(UserValue(kTavUserUser), "TESTER");
  Ok("SET SESSION AUTHORIZATION 'bob'");
  EXPECT_EQ(Narrow(Session().CurrentUser()), "bob");  // as written
  EXPECT_EQ(Narrow(Session().SessionUser()), "TESTER");
  // USER follows the new authorization while SESSION_USER keeps the name the session started with.
  // The text is not upper-cased here, unlike a schema or catalog name.
  EXPECT_EQ(UserValue(kTavUserUser), "bob");
  EXPECT_EQ(UserValue(kTavUserSessionUser), "TESTER");
}

TEST_F(TxnTest, SetSessionAuthorizationInsideATransactionRaises2506) {
  BeginByQuery();
  Diagnostics().Clear();
  EXPECT_EQ(RunSql("SET SESSION AUTHORIZATION 'bob'"), kTavErrSetAuthActive);
  EXPECT_EQ(Diagnostics().Code(0), kTavErrSetAuthActive);
  // The refusal has to come before the name is stored, so the current user is unchanged.
  EXPECT_EQ(Narrow(Session().CurrentUser()), "TESTER");
}

// --- SET TIME ZONE -----------------------------------------------------------------------------

TEST_F(TxnTest, SetTimeZoneAcceptsMinus1259ToPlus1300) {
  struct Case {
    const char* name;
    const char* literal;
    TavConditionCode expected;
    const char* zone;  // the session's zone afterwards
  };
  // The rows build on each other: a refused value must leave the zone of the last accepted row.
  // After 13:00 is set, 13:01 and 14:00 still show "13:00". The limits are not symmetric: +13:00
  // is allowed and -13:00 is not.
  const Case cases[] = {
      {"+13:00 accepted", "'13:00'", 0, "13:00"},
      {"+13:01 refused", "'13:01'", kTavErrZoneValue, "13:00"},
      {"+14:00 refused", "'14:00'", kTavErrZoneValue, "13:00"},
      {"-12:59 accepted", "-'12:59'", 0, "-12:59"},
      {"-13:00 refused", "-'13:00'", kTavErrZoneValue, "-12:59"},
      {"05:30 accepted", "'05:30'", 0, "05:30"},
      {"zero accepted", "'00:00'", 0, "00:00"},
      {"100 hours refused", "'100:00'", kTavErrZoneValue, "00:00"},
  };
  for (const Case& c : cases) {
    // HOUR(3) leaves room for three digits, so '100:00' is a valid interval and is refused as a
    // zone, not as a literal. The sign stands before the quote, as in INTERVAL -'12:59' HOUR(3) TO
    // MINUTE.
    const std::string sql = std::string("SET TIME ZONE INTERVAL ") + c.literal + " HOUR(3) TO MINUTE";
    EXPECT_EQ(RunSql(sql), c.expected) << c.name;
    EXPECT_EQ(Zone(), c.zone) << c.name;
  }
}

TEST_F(TxnTest, SetTimeZoneOfAnotherQualifierRaises3709WhenPrepared) {
  CTavSrvStmt* statement = nullptr;
  EXPECT_EQ(PrepareText("SET TIME ZONE INTERVAL '1 02' DAY TO HOUR", &statement), kTavErrZoneSpec);
  EXPECT_EQ(PrepareText("SET TIME ZONE INTERVAL '90' MINUTE", &statement), kTavErrZoneSpec);
  // A year-month interval is no day-time one: refused by the grammar
  // (0x3707) or, where the grammar's type classes let it pass, here.
  const TavConditionCode yearMonth =
      PrepareText("SET TIME ZONE INTERVAL '1-02' YEAR TO MONTH", &statement);
  EXPECT_TRUE(yearMonth == kTavErrDataTypesMismatch || yearMonth == kTavErrZoneSpec) << yearMonth;
  // A refusal during Prepare must not have begun a transaction.
  EXPECT_EQ(Calls(Log()), "");
}

TEST_F(TxnTest, SetTimeZoneValueOfAnotherQualifierRaises2209WhenRun) {
  // A prepared node whose value is not HOUR TO MINUTE (not made by Prepare).
  auto* literal = new CTavNodeLiteral();
  auto* interval = new CTavIntervalDT(kTavIvDayToHour, 2);
  // Sign 0, 1 day, 2 hours: a valid interval whose qualifier does not fit a time zone.
  interval->SetFields(0, 1, 2, 0, 0);
  literal->SetLiteral(interval);
  CTavColDsc column;
  CTavCompileContext cc;
  CTavNode* compiled = nullptr;
  ASSERT_EQ(RaisedBy([&] { compiled = literal->CompileValue(&column, &Context(), &cc); }), 0u);
  // The compiled tree is independent of the literal it was made from, so the literal can go before
  // the compiled value is used.
  delete literal;
  CTavNodeSetTimeZone node;
  node.SetValue(compiled);
  const std::string before = Zone();
  // Execute is called directly, which skips the qualifier check in Prepare and reaches the one
  // made at run time. That one raises the zone value error, not kTavErrZoneSpec.
  EXPECT_EQ(RaisedBy([&] { node.Execute(&Context()); }), kTavErrZoneValue);
  EXPECT_EQ(Zone(), before);
}

TEST_F(TxnTest, SetTimeZoneLocalRestoresTheMachinesDisplacement) {
  CTavIntervalDT local(kTavIvHourToMinute, 2);
  // The expected zone is read from the machine running the test, so no fixed displacement can be
  // written here.
  ASSERT_EQ(TavLocalTimeZone(&local), 1);
  // Moves the zone away first, so that LOCAL has something to restore; on a machine that is itself
  // at -11:00 the change would not show.
  Ok("SET TIME ZONE INTERVAL -'11:00' HOUR TO MINUTE");
  EXPECT_EQ(Zone(), "-11:00");
  Ok("SET TIME ZONE LOCAL");
  EXPECT_EQ(Session().TimeZone().Compare(local), 0);
}

TEST_F(TxnTest, SetTimeZoneParameterIsTypedHourToMinute) {
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(PrepareText("SET TIME ZONE ?", &statement), 0u);
  CTavParamDesc* descriptor = TavGetParam(Diagnostics(), 0);
  ASSERT_NE(descriptor, nullptr);
  ASSERT_NE(descriptor->Value(), nullptr);
  EXPECT_EQ(descriptor->Value()->IntervalCode(), kTavIvHourToMinute);
  struct Case {
    const char* name;
    int32_t negative, hours, minutes;
    TavConditionCode expected;
    const char* zone;
  };
  // As with literals, the refused row expects the zone of the row before it: 13:01 leaves "03:15".
  const Case cases[] = {
      {"+03:15", 0, 3, 15, 0, "03:15"},
      {"+13:01 refused", 0, 13, 1, kTavErrZoneValue, "03:15"},
      {"-12:59", 1, 12, 59, 0, "-12:59"},
  };
  // One prepared statement runs three times with a new bound value each time, so the value must be
  // read at every Execute and an error in one run must not spoil the next.
  for (const Case& c : cases) {
    CTavIntervalDT value(kTavIvHourToMinute, 2);
    ASSERT_EQ(value.SetFields(c.negative, 0, c.hours, c.minutes, 0), 1) << c.name;
    ASSERT_EQ(descriptor->SetBound(&value), 1) << c.name;
    EXPECT_EQ(RaisedBy([&] { statement->Execute(); }), c.expected) << c.name;
    EXPECT_EQ(Zone(), c.zone) << c.name;
    // The value lives for one pass of the loop, so it is unbound before it is destroyed.
    descriptor->SetBound(nullptr);
  }
}

TEST_F(TxnTest, SetTimeZoneAppliesInsideATransaction) {
  BeginByQuery();
  Ok("SET TIME ZONE INTERVAL '02:00' HOUR TO MINUTE");
  EXPECT_EQ(Zone(), "02:00");
  // The new zone applies at once and the transaction goes on, in contrast to SET SESSION
  // AUTHORIZATION, which is refused here.
  EXPECT_EQ(Session().TransactionActive(), 1);
}

// --- Without a session -----------------------------------------------------------------------

TEST_F(TxnTest, StatementsWithoutASessionRaiseInvalidArguments) {
  // A context built by default has no session attached.
  CTavExecContext none;
  std::unique_ptr<CTavNodeStmt> nodes[] = {
      std::make_unique<CTavNodeCommit>(), std::make_unique<CTavNodeRollback>(),
      std::make_unique<CTavNodeSetTransaction>()};
  for (auto& node : nodes) {
    // Both a context without a session and no context at all must give the same code, so each node
    // has to check the pointer before it looks for the session.
    EXPECT_EQ(RaisedBy([&] { node->Execute(&none); }), kTavErrNullArgument) << node->Kind();
    EXPECT_EQ(RaisedBy([&] { node->Execute(nullptr); }), kTavErrNullArgument) << node->Kind();
  }
}

}  // namespace
