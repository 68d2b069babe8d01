// Tests of the SQL session of a connection: defaults, transaction state,
// the library statements it owns, the open-table cache and GetInfo.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tav/foundation/charset.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/stmtcodes.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tests/foundation/raised.h"
#include "tests/stmt/txn_support.h"
#include "tests/support/memdriver.h"

namespace {

using tavtest::txn::Calls;
using tavtest::txn::Narrow;
using tavtest::txn::TxnFixture;

// GoogleTest builds a new fixture object for each test and runs SetUp before the body. The
// session, its connection, the driver's log and the diagnostics area are reached through accessors
// that the fixture inherits, so a test body states just the steps that differ.
class SessionTest : public ::testing::Test, public TxnFixture {
 protected:
  // Registers two tables that share the name T: one bare, one under CAT.SCH. The name-completion
  // tests need the qualified one, and CloseUnusedTables needs two tables that differ.
  void SetUp() override {
    CTavInteger type;
    Dbms().CreateTable("T").AddColumn("A", type);
    Dbms().CreateTable("T", "CAT", "SCH").AddColumn("A", type);
  }

  // A statement of the session holding an open library cursor over T.
  CTavSrvStmt* StatementWithOpenCursor() {
    CTavSrvStmt* statement = nullptr;
    // EXPECT is used instead of ASSERT because GoogleTest's fatal assertions return void and
    // cannot stand in a function with a result. A failure therefore does not stop the helper,
    // which is why the pointers are tested before they are used.
    EXPECT_EQ(PrepareText("SELECT A FROM T", &statement), 0u);
    if (!statement) return nullptr;
    CTavSrvCursor* cursor = nullptr;
    const CTavIdent name("C1");
    EXPECT_EQ(RaisedBy([&] { statement->AllocCursor(&cursor, &name, 0, 0); }), 0u);
    // The statement is handed back even when no cursor came out, so a non-null result tells the
    // caller that preparation gave a statement; the recorded EXPECT failures tell the rest.
    if (!cursor) return statement;
    EXPECT_EQ(RaisedBy([&] { cursor->Open(); }), 0u);
    EXPECT_EQ(cursor->IsOpen(), 1);
    return statement;
  }

  // The TABLE_NAME item of the most recent condition `code` in the area.
  std::string TableNameOf(TavConditionCode code) {
    // The scan starts at index 0 and stops at the first match, so if a code was posted twice the
    // entry with the lower index decides.
    for (int32_t i = 0; i < Diagnostics().Count(); ++i) {
      if (Diagnostics().Code(i) != code) continue;
      CTavUcStr name;
      Diagnostics().GetItem(i, kTavDiagTableName, &name);
      return Narrow(name);
    }
    // A visible marker keeps a missing condition apart from one whose table name is empty when a
    // comparison fails.
    return "<no condition>";
  }
};

// --- Defaults -----------------------------------------------------------------------

TEST_F(SessionTest, NewSessionHasTheDefaultsOfAConnection) {
  // A separate session that is not attached to anything; the fixture's own session already has a
  // connection and names.
  CTavSession fresh;
  EXPECT_EQ(fresh.TransactionActive(), 0);
  EXPECT_EQ(fresh.IsolationLevel(), 4);  // SERIALIZABLE
  EXPECT_EQ(fresh.AccessMode(), 2);      // READ WRITE
  EXPECT_EQ(fresh.Connection(), nullptr);
  EXPECT_EQ(fresh.TableCache(), nullptr);
  EXPECT_EQ(fresh.Statements()->Count(), 0);
  EXPECT_EQ(fresh.Environment().Length(), 0);
  EXPECT_EQ(fresh.SessionUser().Length(), 0);
  EXPECT_EQ(fresh.CurrentUser().Length(), 0);
  EXPECT_EQ(fresh.Catalog().Length(), 0);
  EXPECT_EQ(fresh.Schema().Length(), 0);
  EXPECT_EQ(fresh.Names().Length(), 0);
  // The time zone is the machine's displacement, as HOUR TO MINUTE(2).
  CTavIntervalDT local(kTavIvHourToMinute, 2);
  // The expected zone is computed on the machine that runs the test, so the comparison holds in
  // any time zone. ASSERT stops here because the value compared below would mean nothing without
  // it.
  ASSERT_EQ(TavLocalTimeZone(&local), 1);
  EXPECT_EQ(fresh.TimeZone().IntervalCode(), kTavIvHourToMinute);
  EXPECT_EQ(fresh.TimeZone().LeadingPrecision(), 2);
  EXPECT_FALSE(fresh.TimeZone().IsNull());
  EXPECT_EQ(fresh.TimeZone().Compare(local), 0);
}

// There is no Attach call in the body: the fixture has attached its session already, and the test
// reads what that left behind.
TEST_F(SessionTest, AttachStoresConnectionNamesAndMakesTheCache) {
  EXPECT_EQ(Session().Connection(), &Dbms());
  EXPECT_EQ(Narrow(Session().Environment()), "MEMENV");
  EXPECT_EQ(Narrow(Session().SessionUser()), "TESTER");
  EXPECT_EQ(Narrow(Session().CurrentUser()), "TESTER");
  // The expected name takes the route from character set name to identifier as well, so any change
  // of case made by CTavIdent affects both sides alike.
  EXPECT_EQ(Narrow(Session().Names().Name()), Narrow(CTavIdent(CTavUcStr(TavActiveCharSetName())).Name()));
  ASSERT_NE(Session().TableCache(), nullptr);
  EXPECT_EQ(Session().TableCache()->Count(), 0);
}

TEST_F(SessionTest, AttachWithoutConnectionRaisesAndChangesNothing) {
  CTavSession fresh;
  const CTavUcStr env("E");
  // The three names are valid, which leaves the null connection as the sole reason for the
  // condition. The cache and environment checks then show that a refused Attach leaves no partial
  // state.
  EXPECT_EQ(RaisedBy([&] { fresh.Attach(nullptr, env, env, env); }), kTavErrNullArgument);
  EXPECT_EQ(fresh.TableCache(), nullptr);
  EXPECT_EQ(fresh.Environment().Length(), 0);
}

TEST_F(SessionTest, ClearEmptiesNamesCacheAndStatements) {
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(RaisedBy([&] { Session().AllocStatement(&statement); }), 0u);
  // Gives the catalog a value first, so that its zero length after Clear shows a real reset and
  // not a name that was empty all along.
  Session().Catalog() = CTavIdent("C");
  Session().Clear();
  EXPECT_EQ(Session().Statements()->Count(), 0);
  EXPECT_EQ(Session().TableCache(), nullptr);
  EXPECT_EQ(Session().Environment().Length(), 0);
  EXPECT_EQ(Session().SessionUser().Length(), 0);
  EXPECT_EQ(Session().CurrentUser().Length(), 0);
  EXPECT_EQ(Session().Catalog().Length(), 0);
  EXPECT_EQ(Session().Names().Length(), 0);
}

// --- Transaction state ------------------------------------------------------------------

TEST_F(SessionTest, BeginTransactionCallsTheDriverOnceWithTheSessionModes) {
  // Both modes are moved off their defaults of 4 and 2, so "B2,1" in the log proves that the
  // session's current values reach the driver, isolation level first and access mode second.
  Session().SetIsolationLevel(2);
  Session().SetAccessMode(1);
  Session().BeginTransaction();
  // The second call finds the transaction active and must not reach the driver; otherwise the log
  // would hold a second B entry.
  Session().BeginTransaction();
  EXPECT_EQ(Session().TransactionActive(), 1);
  EXPECT_EQ(Calls(Log()), "B2,1");
  int32_t active = 0;
  ASSERT_EQ(Session().GetInfo(kTavInfoTransactionActive, &active), 1);
  EXPECT_EQ(active, 1);
}

TEST_F(SessionTest, PreparingADataStatementBeginsOneTransactionOnly) {
  CTavSrvStmt* first = nullptr;
  CTavSrvStmt* second = nullptr;
  ASSERT_EQ(PrepareText("SELECT A FROM T", &first), 0u);
  // Checked before the second statement exists, and nothing has been executed: preparing the first
  // one is enough to begin the transaction. The log later shows one B entry with the default modes
  // 4 and 2.
  EXPECT_EQ(Session().TransactionActive(), 1);
  ASSERT_EQ(PrepareText("SELECT A FROM T", &second), 0u);
  EXPECT_EQ(Calls(Log()), "B4,2");
}

// --- Library statements ------------------------------------------------------------------

TEST_F(SessionTest, AllocStatementAppendsToTheSessionAndFreeRemovesIt) {
  CTavSrvStmt* first = nullptr;
  CTavSrvStmt* second = nullptr;
  ASSERT_EQ(RaisedBy([&] { Session().AllocStatement(&first); }), 0u);
  ASSERT_EQ(RaisedBy([&] { Session().AllocStatement(&second); }), 0u);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(StatementCount(), 2);
  EXPECT_EQ(Session().Statements()->At(0), first);
  EXPECT_EQ(Session().Statements()->At(1), second);
  EXPECT_EQ(static_cast<CTavExecStmt*>(first)->Session(), &Session());
  // FreeStatement takes the address of the caller's pointer so that it can set it to null. The
  // list closes the gap: the second statement moves from index 1 to index 0.
  ASSERT_EQ(RaisedBy([&] { Session().FreeStatement(&first); }), 0u);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(StatementCount(), 1);
  EXPECT_EQ(Session().Statements()->At(0), second);
}

TEST_F(SessionTest, NullArgumentsOfAllocAndFreeRaiseInvalidArguments) {
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  CTavSrvStmt* none = nullptr;
  // It knows the session through its constructor but was not made by AllocStatement, so being in
  // the list is what counts. It lives on the stack, and a FreeStatement that deleted it would
  // destroy it twice.
  CTavExecStmt foreign(&Session());  // not in the session's list
  CTavSrvStmt* foreignRef = &foreign;
  const Case cases[] = {
      {"AllocStatement(null)", [&] { Session().AllocStatement(nullptr); }},
      {"FreeStatement(null reference)", [&] { Session().FreeStatement(nullptr); }},
      {"FreeStatement(null statement)", [&] { Session().FreeStatement(&none); }},
      {"FreeStatement(statement of no list)", [&] { Session().FreeStatement(&foreignRef); }},
  };
  for (const Case& c : cases) {
    // Emptied for each case so that the count of 1 below belongs to this call alone.
    Diagnostics().Clear();
    EXPECT_EQ(RaisedBy(c.call), kTavErrNullArgument) << c.name;
    // Posted once, as every library statement step does.
    EXPECT_EQ(Diagnostics().Count(), 1) << c.name;
    EXPECT_EQ(Diagnostics().Code(0), kTavErrNullArgument) << c.name;
  }
  // A refused free leaves the caller's pointer as it was, unlike a successful one, which sets it
  // to null.
  EXPECT_EQ(foreignRef, &foreign);
  EXPECT_EQ(StatementCount(), 0);
}

TEST_F(SessionTest, FreeStatementWithAnOpenCursorRaises9217AndKeepsIt) {
  CTavSrvStmt* statement = StatementWithOpenCursor();
  ASSERT_NE(statement, nullptr);
  // A copy is passed because a successful free nulls its argument; the original stays available
  // for the comparison.
  CTavSrvStmt* ref = statement;
  EXPECT_EQ(RaisedBy([&] { Session().FreeStatement(&ref); }), kTavErrFreeWithOpenCursor);
  EXPECT_EQ(ref, statement);
  EXPECT_EQ(StatementCount(), 1);
  // Closed, it goes.
  auto* cursor = static_cast<CTavSrvCursor*>(static_cast<CTavExecStmt*>(statement)->Cursors()->At(0));
  ASSERT_EQ(RaisedBy([&] { cursor->Close(); }), 0u);
  // The same call now succeeds although the statement still has its cursor in the list: an open
  // cursor blocks the free, a closed one does not.
  EXPECT_EQ(RaisedBy([&] { Session().FreeStatement(&ref); }), 0u);
  EXPECT_EQ(StatementCount(), 0);
}

TEST_F(SessionTest, FindCursorSearchesEveryStatementsCursorsByName) {
  CTavSrvStmt* statement = StatementWithOpenCursor();
  ASSERT_NE(statement, nullptr);
  CTavSrvCursor* found = Session().FindCursor(CTavIdent("C1"));
  ASSERT_NE(found, nullptr);
  // The session returns the very object held in the statement's cursor list, not a copy, so a
  // caller can work on the cursor it finds.
  EXPECT_EQ(found, static_cast<CTavExecStmt*>(statement)->Cursors()->At(0));
  EXPECT_EQ(Session().FindCursor(CTavIdent("C2")), nullptr);
  // Names compare as identifiers: a regular name is stored upper-cased.
  EXPECT_EQ(Session().FindCursor(CTavIdent("c1")), found);
}

TEST_F(SessionTest, ExecuteImmediateFreesItsStatementOnSuccessAndOnFailure) {
  struct Case {
    const char* name;
    bool transactions;
    const char* sql;
    TavConditionCode expected;
  };
  // The rows end at different stages. COMMIT passes with transactions off, but with them on it
  // fails in execution because none has begun. The third is refused while being prepared, and the
  // last does not parse.
  const Case cases[] = {
      {"success", false, "COMMIT", 0},
      {"execution fails", true, "COMMIT", kTavErrTxnInactive},
      {"preparation fails", false, "SET CONSTRAINTS ALL DEFERRED", kTavErrFeatureNotSupported},
      {"syntax error", false, "COMMIT COMMIT", 0x3748},
  };
  for (const Case& c : cases) {
    // Set for each row, since the second row turns transactions on and the later ones need them
    // off.
    WithTransactions(c.transactions);
    Diagnostics().Clear();
    EXPECT_EQ(RaisedBy([&] { Session().ExecuteImmediate(CTavUcStr(c.sql)); }), c.expected) << c.name;
    // The caller gets no pointer to the statement, so one left in the list after a failure could
    // not be freed through ExecuteImmediate's caller; the count must be 0 for each outcome.
    EXPECT_EQ(StatementCount(), 0) << c.name;
    if (c.expected) {
      EXPECT_GE(Diagnostics().Count(), 1) << c.name;
      EXPECT_EQ(Diagnostics().Code(0), c.expected) << c.name;
    }
  }
}

TEST_F(SessionTest, EndCheckInsideATransactionWithTransactionsRaises9473AndKeepsStatements) {
  WithTransactions(true);
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(RaisedBy([&] { Session().AllocStatement(&statement); }), 0u);
  Session().BeginTransaction();
  EXPECT_EQ(RaisedBy([&] { Session().EndCheck(); }), kTavErrDisconnectInTransaction);
  // The count is still 1, so the transaction check comes before any statement is freed and a
  // refused EndCheck can be repeated later.
  EXPECT_EQ(StatementCount(), 1);
  // Outside a transaction it frees them.
  Session().SetTransactionActive(0);
  // The inner EXPECT checks the answer while the outer one checks that nothing was raised, so a
  // single call serves both.
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(Session().EndCheck(), 1); }), 0u);
  EXPECT_EQ(StatementCount(), 0);
}

TEST_F(SessionTest, EndCheckWithoutTransactionsFreesTheStatementsEvenInsideOne) {
  WithTransactions(false);
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(RaisedBy([&] { Session().AllocStatement(&statement); }), 0u);
  // Reusing the variable drops the first pointer on purpose: the session's list still holds that
  // statement, and EndCheck frees from the list.
  ASSERT_EQ(RaisedBy([&] { Session().AllocStatement(&statement); }), 0u);
  // The transaction is active here too, yet EndCheck goes through. The refusal needs both an
  // active transaction and a connection with transactions.
  Session().BeginTransaction();
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(Session().EndCheck(), 1); }), 0u);
  EXPECT_EQ(StatementCount(), 0);
}

TEST_F(SessionTest, EndCheckStopsAtAStatementWithAnOpenCursor) {
  CTavSrvStmt* before = nullptr;
  ASSERT_EQ(RaisedBy([&] { Session().AllocStatement(&before); }), 0u);
  ASSERT_NE(StatementWithOpenCursor(), nullptr);
  CTavSrvStmt* after = nullptr;
  ASSERT_EQ(RaisedBy([&] { Session().AllocStatement(&after); }), 0u);
  // Statements are freed from the front of the list until one refuses. Of the three, the first
  // goes, the second has the open cursor and raises, and the third is not reached, which leaves
  // two.
  EXPECT_EQ(RaisedBy([&] { Session().EndCheck(); }), kTavErrFreeWithOpenCursor);
  // The one before it is freed already; it and the one after stay.
  EXPECT_EQ(StatementCount(), 2);
  EXPECT_EQ(Session().Statements()->At(1), after);
}

// --- The open-table cache ------------------------------------------------------------------

TEST_F(SessionTest, OpeningTTwiceGivesOneTableWithUseCountTwo) {
  // Two separate name nodes with equal contents show that the cache looks tables up by name and
  // not by the address of the node.
  CTavNodeTableName name = TableName("T");
  CTavNodeTableName again = TableName("T");
  CTavDbmsTable* first = Session().OpenTable(&name);
  CTavDbmsTable* second = Session().OpenTable(&again);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(Session().TableCache()->Count(), 1);
  EXPECT_EQ(Session().TableCache()->UseCount(first), 2);
  EXPECT_EQ(Log().mOpenedTables.size(), 1u);
}

TEST_F(SessionTest, ReleasingWithoutTransactionsClosesAtUseCountZero) {
  WithTransactions(false);
  CTavNodeTableName name = TableName("T");
  CTavDbmsTable* a = Session().OpenTable(&name);
  CTavDbmsTable* b = Session().OpenTable(&name);
  // ReleaseTable nulls the pointer it is given, so the address is kept apart for asking the cache
  // about its use count.
  CTavDbmsTable* table = a;
  EXPECT_EQ(Session().ReleaseTable(&a), 1);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(Session().TableCache()->UseCount(table), 1);
  EXPECT_EQ(Log().mReleasedTables, 0);
  // Two openings made the use count 2. The first release brought it to 1 and left the driver
  // alone; this one brings it to 0, which closes the table and drops the entry.
  EXPECT_EQ(Session().ReleaseTable(&b), 1);
  EXPECT_EQ(Session().TableCache()->Count(), 0);
  EXPECT_EQ(Log().mReleasedTables, 1);
  // Opened again, it is a new opening.
  CTavDbmsTable* c = Session().OpenTable(&name);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Log().mOpenedTables.size(), 2u);
  EXPECT_EQ(Session().ReleaseTable(&c), 1);
}

TEST_F(SessionTest, ReleasingWithTransactionsKeepsTheTableUntilCommitOrRollback) {
  struct Case {
    const char* name;
    const char* end;  // the statement that ends the transaction
    const char* call;
  };
  const Case cases[] = {{"COMMIT", "COMMIT", "C"}, {"ROLLBACK", "ROLLBACK", "R"}};
  for (const Case& c : cases) {
    WithTransactions(true);
    // Both rounds compare against absolute counts of 1, so what the COMMIT round logged must not
    // carry over into the ROLLBACK round.
    Log().Clear();
    Session().BeginTransaction();
    CTavNodeTableName name = TableName("T");
    CTavDbmsTable* a = Session().OpenTable(&name);
    CTavDbmsTable* b = Session().OpenTable(&name);
    CTavDbmsTable* table = a;
    EXPECT_EQ(Session().ReleaseTable(&a), 1) << c.name;
    EXPECT_EQ(Session().ReleaseTable(&b), 1) << c.name;
    EXPECT_EQ(Session().TableCache()->Count(), 1) << c.name;
    // The entry outlives its last user: a count of 0 marks the table as unused, while the cache
    // and the driver keep it open until the transaction ends.
    EXPECT_EQ(Session().TableCache()->UseCount(table), 0) << c.name;
    EXPECT_EQ(Log().mReleasedTables, 0) << c.name;
    // Opened again in the same transaction, the cached table is reused.
    CTavDbmsTable* reused = Session().OpenTable(&name);
    EXPECT_EQ(reused, table) << c.name;
    EXPECT_EQ(Session().ReleaseTable(&reused), 1) << c.name;
    EXPECT_EQ(Log().mOpenedTables.size(), 1u) << c.name;
    // Ending the transaction through SQL is what closes the unused table; no release call is made
    // here.
    EXPECT_EQ(RunSql(c.end), 0u) << c.name;
    EXPECT_EQ(Session().TableCache()->Count(), 0) << c.name;
    EXPECT_EQ(Log().mReleasedTables, 1) << c.name;
    EXPECT_EQ(Log().mCalls.back(), c.call) << c.name;
  }
}

TEST_F(SessionTest, CloseUnusedTablesPassesOverTablesInUse) {
  WithTransactions(true);
  CTavNodeTableName t = TableName("T");
  CTavNodeTableName qualified = TableName("T", "CAT", "SCH");
  CTavDbmsTable* used = Session().OpenTable(&t);
  CTavDbmsTable* unused = Session().OpenTable(&qualified);
  // A precondition for the rest: the bare and the qualified name must give different tables, or
  // the release below would merely lower a shared use count.
  ASSERT_NE(used, unused);
  EXPECT_EQ(Session().ReleaseTable(&unused), 1);
  // The table with use count 0 goes and the one with count 1 stays, so a caller still holding a
  // table keeps a valid pointer.
  Session().CloseUnusedTables();
  EXPECT_EQ(Session().TableCache()->Count(), 1);
  EXPECT_EQ(Session().TableCache()->UseCount(used), 1);
  EXPECT_EQ(Log().mReleasedTables, 1);
}

TEST_F(SessionTest, ReleaseOfATableNotInTheCacheAnswersZero) {
  // A null table behind a valid reference is answered with 0, whereas a null reference is an error
  // and raises.
  CTavDbmsTable* none = nullptr;
  EXPECT_EQ(Session().ReleaseTable(&none), 0);
  EXPECT_EQ(RaisedBy([&] { Session().ReleaseTable(nullptr); }), kTavErrNullArgument);
  CTavNodeTableName name = TableName("T");
  CTavDbmsTable* table = Session().OpenTable(&name);
  CTavDbmsTable* copy = table;
  ASSERT_EQ(Session().ReleaseTable(&copy), 1);
  // Released already (and closed, no transactions): not cached any more.
  copy = table;
  EXPECT_EQ(Session().ReleaseTable(&copy), 0);
}

TEST_F(SessionTest, NamesOfTheOwnEnvironmentAreCompletedFromTheSessionDefaults) {
  Session().Catalog() = CTavIdent("CAT");
  Session().Schema() = CTavIdent("SCH");
  CTavNodeTableName plain = TableName("T");
  CTavNodeTableName own = TableName("T");
  // MEMENV is the environment name the session was attached with, so this name counts as local
  // although it states a server.
  own.SetServer(CTavIdent("MEMENV"));
  CTavDbmsTable* a = Session().OpenTable(&plain);
  CTavDbmsTable* b = Session().OpenTable(&own);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // OpenTable writes the defaults into the caller's own node, so the names are read back from the
  // nodes and not from the tables.
  for (CTavNodeTableName* name : {&plain, &own}) {
    EXPECT_EQ(Narrow(name->QualifiedName()->Catalog().Name()), "CAT");
    EXPECT_EQ(Narrow(name->QualifiedName()->Schema().Name()), "SCH");
  }
  // Completed alike, but the server names differ: two entries.
  EXPECT_EQ(Session().TableCache()->Count(), 2);
  EXPECT_NE(a, b);
  EXPECT_EQ(Log().mOpenedTables.size(), 2u);
  EXPECT_EQ(Log().mOpenedTables[0], "CAT.SCH.T");
}

TEST_F(SessionTest, NameOfAnotherEnvironmentIsNotCompletedAndItsFailureIs37135) {
  Session().Catalog() = CTavIdent("CAT");
  Session().Schema() = CTavIdent("SCH");
  CTavNodeTableName remote = TableName("T");
  // The server differs from the session's environment, so the catalog and schema defaults do not
  // apply to it and must stay empty in the node even though both are set.
  remote.SetServer(CTavIdent("OTHERENV"));
  EXPECT_EQ(RaisedBy([&] { Session().OpenTable(&remote); }), kTavErrTableUnaccessible);
  EXPECT_EQ(remote.QualifiedName()->Catalog().Length(), 0);
  EXPECT_EQ(remote.QualifiedName()->Schema().Length(), 0);
  // A failed opening must leave no entry behind, or a later lookup of the same name could find it.
  EXPECT_EQ(Session().TableCache()->Count(), 0);
  EXPECT_EQ(TableNameOf(kTavErrTableUnaccessible), "T");
}

TEST_F(SessionTest, MissingTableRaises37135WithTheCompletedNames) {
  Session().Schema() = CTavIdent("SCH");
  CTavNodeTableName name = TableName("NOPE");
  EXPECT_EQ(RaisedBy([&] { Session().OpenTable(&name); }), kTavErrTableUnaccessible);
  EXPECT_EQ(TableNameOf(kTavErrTableUnaccessible), "NOPE");
  // This loop would pass if no condition matched, but the TableNameOf check above has already
  // required one. It shows that the condition carries the schema taken from the session, which the
  // caller's name did not give.
  for (int32_t i = 0; i < Diagnostics().Count(); ++i) {
    if (Diagnostics().Code(i) != kTavErrTableUnaccessible) continue;
    CTavUcStr schema;
    Diagnostics().GetItem(i, kTavDiagSchemaName, &schema);
    EXPECT_EQ(Narrow(schema), "SCH");
  }
  EXPECT_EQ(Session().TableCache()->Count(), 0);
}

// --- GetInfo ---------------------------------------------------------------------------------

// A connection that answers fixed words for the codes the session passes on.
class InfoDbms : public CTavMemDbms {
 public:
  int GetInfo(int32_t code, int32_t* value) override {
    switch (code) {
      case kTavInfoCapabilities: *value = 0x00200001; return 1;
      case kTavInfoColumnTypes: *value = 0x1234; return 1;
      // Zero makes the session's own share visible: whatever bits come out for this code were
      // added by the session.
      case kTavInfoParamTypes: *value = 0; return 1;
      case kTavInfoIsolationLevels: *value = 0x0F; return 1;
      // Differs from the marker and from the expected values, so a code passed on to the
      // connection by mistake shows up in the result.
      default: *value = 0x7777; return 1;
    }
  }
};

TEST(SessionInfo, GetInfoAnswersByCode) {
  InfoDbms dbms;
  auto* session = new CTavSession();
  dbms.SetSession(session);  // owned by the connection from here
  session->Attach(&dbms, CTavUcStr("E"), CTavUcStr("U"), CTavUcStr(""));
  // Sets the flag without a driver call, so that code 1 has a value other than the default 0 to
  // report.
  session->SetTransactionActive(1);
  struct Case {
    const char* name;
    int32_t code;
    int expectedAnswer;
    int32_t expectedValue;  // the untouched marker when nothing is written
  };
  constexpr int32_t kMarker = 0x5A5A;
  // Codes are written as numbers to cover the range without gaps from 0 to 11. For code 0 the
  // connection's 0x00200001 combined with 0xFF000030 gives 0xFF200031. Above 10 the answer is 1
  // but nothing is written, so a caller cannot take success as proof of a value.
  const Case cases[] = {
      {"capabilities gain 0xFF000030", 0, 1, int32_t(0xFF200031u)},
      {"transaction active", 1, 1, 1},
      {"cursor open is not a session's", 2, 0, kMarker},
      {"cursor insensitive", 3, 0, kMarker},
      {"cursor scroll", 4, 0, kMarker},
      {"cursor position", 5, 0, kMarker},
      {"cursor updatable", 6, 0, kMarker},
      {"code 7", 7, 0, kMarker},
      {"column types from the connection", 8, 1, 0x1234},
      {"every parameter type but the lowest bit", 9, 1, int32_t(0xFFFFFFFEu)},
      {"isolation levels from the connection", 10, 1, 0x0F},
      {"above 10: success, untouched", 11, 1, kMarker},
      {"far above 10", 1000, 1, kMarker},
  };
  for (const Case& c : cases) {
    // Reset for each case, so a value written for one code cannot pass as the answer to the next.
    int32_t value = kMarker;
    EXPECT_EQ(session->GetInfo(c.code, &value), c.expectedAnswer) << c.name;
    EXPECT_EQ(value, c.expectedValue) << c.name;
  }
  // This test has no fixture, so it supplies a diagnostics area itself, in thread slot 1, for the
  // call that raises.
  CTavDDA area;
  area.Create(5);
  void* previous = TavGetThreadSlot(1);
  TavSetThreadSlot(1, &area);
  EXPECT_EQ(RaisedBy([&] { session->GetInfo(0, nullptr); }), kTavErrNullArgument);
  // The area is a local object; putting the former pointer back keeps the slot from referring to
  // it after the test returns.
  TavSetThreadSlot(1, previous);
}

}  // namespace
