// Tests of the session: attach, the open-table cache (completion, lookup,
// use counts, release with and without transactions, server names), the
// 14215 condition with the table's names, statements (alloc, free, end
// check, immediate execution), transactions, cursors, GetInfo and the DDL
// hand-offs.
#include <gtest/gtest.h>

#include "tav/foundation/charset.h"
#include "tav/sql/eval/tablesrc.h"
#include "tests/server/recording_driver.h"

namespace {

using tavtest::CTestCursor;
using tavtest::CTestDbms;
using tavtest::Narrow;
using tavtest::SessionTest;

// Put into mFailOpen, this is what CTestDbms::OpenTable raises.
// FailedOpenRaises14215WithTheCompletedNames then expects it as the older entry, beneath the
// session's own 0x3787.
constexpr TavConditionCode kNoSuchTable = 0x4200;

// Reads condition 0, the most recent one, so it sees the items of whatever was raised last. The
// answer of GetItem is dropped; a missing item shows up in the caller's comparison.
std::string Item(const CTavDDA& area, int32_t item) {
  CTavUcStr out;
  area.GetItem(0, item, &out);
  return Narrow(out);
}

// SetUp has already attached the session, so this checks its state before anything is opened or
// begun. The current user starts equal to the session user, and isolation 4 with access mode 2 are
// the values a transaction would begin with if no setter ran.
TEST_F(SessionTest, AttachStoresNamesAndMakesTheCache) {
  EXPECT_EQ(mSession->Connection(), mConnection.get());
  EXPECT_EQ(Narrow(mSession->Environment()), "SALES");
  EXPECT_EQ(Narrow(mSession->SessionUser()), "ANNA");
  EXPECT_EQ(Narrow(mSession->CurrentUser()), "ANNA");
  EXPECT_EQ(Narrow(mSession->Password()), "secret");
  EXPECT_EQ(mSession->Names(), CTavIdent(CTavUcStr(TavActiveCharSetName())));
  ASSERT_NE(mSession->TableCache(), nullptr);
  EXPECT_EQ(mSession->TableCache()->Count(), 0);
  EXPECT_EQ(mSession->TransactionActive(), 0);
  EXPECT_EQ(mSession->IsolationLevel(), 4);
  EXPECT_EQ(mSession->AccessMode(), 2);
}

// Uses a session of its own because the fixture's is already attached. 0xA00B is 40971, and a
// refused Attach leaves no cache behind.
TEST_F(SessionTest, AttachWithoutConnectionRaises40971) {
  CTavSession session;
  EXPECT_EQ(RaisedBy([&] { session.Attach(nullptr, CTavUcStr("E"), CTavUcStr("U"), CTavUcStr("P")); }), 0xA00Bu);
  EXPECT_EQ(session.TableCache(), nullptr);
}

// Two separate name objects are used, so the match must come from the name parts and not from the
// node's address. The dots in the logged "..T" stand around the empty catalog and schema.
TEST_F(SessionTest, SameTableTwiceIsOneEntryWithUseCountTwo) {
  auto first = Name("", "", "T");
  auto second = Name("", "", "T");
  CTavDbmsTable* a = mSession->OpenTable(first.get());
  CTavDbmsTable* b = mSession->OpenTable(second.get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(mSession->TableCache()->Count(), 1);
  EXPECT_EQ(mSession->TableCache()->UseCount(a), 2);
  EXPECT_EQ(mConnection->mLog, std::vector<std::string>{"OpenTable ..T"});
}

// Both variables hold the same table, and ReleaseTable clears the one passed to it, so the count
// is read through b. The first release takes the count from 2 to 1 and leaves the open as the last
// log entry; the second reaches 0 and calls the driver.
TEST_F(SessionTest, WithoutTransactionsTheLastReleaseClosesTheTable) {
  mConnection->mCapabilities = 0x103;  // no transaction bit
  auto name = Name("", "", "T");
  CTavDbmsTable* a = mSession->OpenTable(name.get());
  CTavDbmsTable* b = mSession->OpenTable(name.get());
  EXPECT_EQ(mSession->ReleaseTable(&a), 1);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(mSession->TableCache()->UseCount(b), 1);
  EXPECT_EQ(mConnection->mLog.back(), "OpenTable ..T");
  EXPECT_EQ(mSession->ReleaseTable(&b), 1);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(mSession->TableCache()->Count(), 0);
  EXPECT_EQ(mConnection->mLog.back(), "ReleaseTable");
}

TEST_F(SessionTest, WithTransactionsReleasedTablesStayUntilCloseUnused) {
  mConnection->mCapabilities = kTavCapTransactions;
  auto t = Name("", "", "T");
  auto u = Name("", "", "U");
  CTavDbmsTable* a = mSession->OpenTable(t.get());
  // ReleaseTable sets a to null, so a copy is needed to ask the cache about the table afterwards.
  CTavDbmsTable* kept = a;
  CTavDbmsTable* b = mSession->OpenTable(u.get());
  EXPECT_EQ(mSession->ReleaseTable(&a), 1);
  EXPECT_EQ(a, nullptr);
  // 0 means cached but unused, which differs from the -1 answered further down for a table the
  // cache no longer has.
  EXPECT_EQ(mSession->TableCache()->UseCount(kept), 0);
  // Opened again in the same transaction: the cached object, no driver call.
  CTavDbmsTable* again = mSession->OpenTable(t.get());
  EXPECT_EQ(again, kept);
  EXPECT_EQ(mSession->ReleaseTable(&again), 1);
  EXPECT_EQ(mSession->TableCache()->Count(), 2);
  mConnection->mLog.clear();
  mSession->CloseUnusedTables();
  // Only the unused table goes; the one in use stays.
  EXPECT_EQ(mConnection->mLog, std::vector<std::string>{"ReleaseTable"});
  EXPECT_EQ(mSession->TableCache()->Count(), 1);
  EXPECT_EQ(mSession->TableCache()->UseCount(b), 1);
  // CTestDbms::ReleaseTable has deleted the table by now, so kept may only be looked up here, not
  // dereferenced.
  EXPECT_EQ(mSession->TableCache()->UseCount(kept), -1);
}

// The first release goes through the session and brings the count to 0. The second goes straight
// to the cache with a fresh copy of the pointer and must leave 0, since -1 is the answer for a
// table that is not cached.
TEST_F(SessionTest, ReleaseCountNeverDropsBelowZeroWithTransactions) {
  mConnection->mCapabilities = kTavCapTransactions;
  auto t = Name("", "", "T");
  CTavDbmsTable* a = mSession->OpenTable(t.get());
  CTavDbmsTable* table = a;
  mSession->ReleaseTable(&a);
  CTavDbmsTable* again = table;
  mSession->TableCache()->Release(&again);
  EXPECT_EQ(mSession->TableCache()->UseCount(table), 0);
}

// The table lives on the stack, so a release that deleted it would destroy it twice. An unknown
// table and a null table both answer 0, and the unknown one keeps its reference; only a null
// reference raises.
TEST_F(SessionTest, ReleaseOfAnUncachedTableAnswersZero) {
  tavtest::CTestTable stranger;
  CTavDbmsTable* reference = &stranger;
  EXPECT_EQ(mSession->ReleaseTable(&reference), 0);
  EXPECT_EQ(reference, &stranger);
  CTavDbmsTable* none = nullptr;
  EXPECT_EQ(mSession->ReleaseTable(&none), 0);
  EXPECT_EQ(RaisedBy([&] { mSession->ReleaseTable(nullptr); }), 0xA00Bu);
}

// OpenTable fills the empty parts in the caller's own node, so both the driver's log and the node
// are checked. With defaults CAT and SCH, a name giving only catalog OTHER is opened as
// OTHER.SCH.T.
TEST_F(SessionTest, NamesAreCompletedFromTheSessionDefaults) {
  mSession->Catalog() = CTavIdent("CAT");
  mSession->Schema() = CTavIdent("SCH");
  struct CompletionCase {
    const char* name;
    const char* catalog;
    const char* schema;
    const char* server;
    const char* opened;     // what the driver was asked for
    const char* completed;  // the caller's catalog.schema afterwards
  };
  const CompletionCase cases[] = {
      {"EmptyPartsTakeTheDefaults", "", "", "", "OpenTable CAT.SCH.T", "CAT.SCH"},
      {"GivenCatalogIsKept", "OTHER", "", "", "OpenTable OTHER.SCH.T", "OTHER.SCH"},
      {"GivenSchemaIsKept", "", "MINE", "", "OpenTable CAT.MINE.T", "CAT.MINE"},
      {"OwnEnvironmentIsCompletedToo", "", "", "SALES", "OpenTable CAT.SCH.T", "CAT.SCH"},
      {"OwnEnvironmentComparesAsIdentifier", "", "", "sales", "OpenTable CAT.SCH.T", "CAT.SCH"},
  };
  for (const CompletionCase& c : cases) {
    // Leaves only this round's open in the log, so that its size must be 1 and entry 0 belongs to
    // this case.
    mConnection->mLog.clear();
    auto name = Name(c.catalog, c.schema, "T", c.server);
    CTavDbmsTable* table = mSession->OpenTable(name.get());
    ASSERT_NE(table, nullptr) << c.name;
    ASSERT_EQ(mConnection->mLog.size(), 1u) << c.name;
    EXPECT_EQ(mConnection->mLog[0], c.opened) << c.name;
    // The caller's name is the completed one.
    EXPECT_EQ(Narrow(name->QualifiedName()->Catalog().Name()) + "." + Narrow(name->QualifiedName()->Schema().Name()),
              c.completed)
        << c.name;
    // The capability word is 0 here, so this release closes the table. If it stayed cached, a
    // later case with the same completed name could be answered without the driver call the loop
    // expects.
    mSession->ReleaseTable(&table);
  }
}

// SALES is the session's own environment, so both opens reach the driver's OpenTable. The server
// part still counts in the cache lookup, which gives two entries for one table name.
TEST_F(SessionTest, OwnServerNameMakesADistinctEntry) {
  auto plain = Name("", "", "T");
  auto withServer = Name("", "", "T", "SALES");
  CTavDbmsTable* a = mSession->OpenTable(plain.get());
  CTavDbmsTable* b = mSession->OpenTable(withServer.get());
  EXPECT_NE(a, b);
  EXPECT_EQ(mSession->TableCache()->Count(), 2);
  EXPECT_EQ(mConnection->mLog.size(), 2u);
}

// A name on another server keeps its empty catalog and schema although the session has defaults
// for both. The failed open leaves no cache entry.
TEST_F(SessionTest, OtherEnvironmentIsNotCompletedAndGoesToOpenRemoteTable) {
  mSession->Catalog() = CTavIdent("CAT");
  mSession->Schema() = CTavIdent("SCH");
  auto name = Name("", "", "T", "ELSEWHERE");
  // The skeleton's OpenRemoteTable cannot reach another environment yet.
  EXPECT_EQ(RaisedBy([&] { mSession->OpenTable(name.get()); }), kTavErrTableUnaccessible);
  EXPECT_TRUE(mConnection->mLog.empty());  // the driver's OpenTable was not asked
  EXPECT_EQ(name->QualifiedName()->Catalog().Length(), 0);
  EXPECT_EQ(name->QualifiedName()->Schema().Length(), 0);
  EXPECT_EQ(mSession->TableCache()->Count(), 0);
}

// The driver's code is raised first and the session then adds 0x3787 (14215) on top, so Codes()
// lists the session's code first. Item() therefore reads the names from the 14215 condition, and
// they are the completed ones.
TEST_F(SessionTest, FailedOpenRaises14215WithTheCompletedNames) {
  mSession->Catalog() = CTavIdent("CAT");
  mSession->Schema() = CTavIdent("SCH");
  mConnection->mFailOpen = kNoSuchTable;
  auto name = Name("", "", "MISSING");
  EXPECT_EQ(RaisedBy([&] { mSession->OpenTable(name.get()); }), 0x3787u);
  EXPECT_EQ(Codes(), (std::vector<TavConditionCode>{0x3787, kNoSuchTable}));
  EXPECT_EQ(Item(mArea, kTavDiagCatalogName), "CAT");
  EXPECT_EQ(Item(mArea, kTavDiagSchemaName), "SCH");
  EXPECT_EQ(Item(mArea, kTavDiagTableName), "MISSING");
  EXPECT_EQ(mSession->TableCache()->Count(), 0);
}

// The driver answers 1 here but leaves the table null. The session must look at the pointer as
// well as the answer, or it would cache a null table.
TEST_F(SessionTest, DriverAnsweringWithoutTableIsAFailedOpen) {
  mConnection->mOpenAnswersNothing = true;
  auto name = Name("", "", "T");
  EXPECT_EQ(RaisedBy([&] { mSession->OpenTable(name.get()); }), 0x3787u);
  EXPECT_EQ(mSession->TableCache()->Count(), 0);
}

TEST_F(SessionTest, NameWithoutQualifiedPartRaises14215) {
  CTavNodeTableName empty;
  EXPECT_EQ(RaisedBy([&] { mSession->OpenTable(&empty); }), 0x3787u);
  EXPECT_EQ(RaisedBy([&] { mSession->OpenTable(nullptr); }), 0x3787u);
}

// The table is never released, so its use count is still 1 when the session goes; deletion must
// return it to the driver all the same. Setting mSession to null afterwards keeps TearDown from
// deleting it a second time.
TEST_F(SessionTest, SessionDeletionReleasesCachedTablesThroughTheDriver) {
  auto name = Name("", "", "T");
  mSession->OpenTable(name.get());
  mConnection->mLog.clear();
  mConnection->SetSession(nullptr);
  delete mSession;
  mSession = nullptr;
  EXPECT_EQ(mConnection->mLog, std::vector<std::string>{"ReleaseTable"});
}

TEST_F(SessionTest, StatementsGoBeforeTheCacheSoRowSourcesCloseTheirCursorsFirst) {
  // A row source holds a driver cursor on a cached table. Deleting the
  // session must let it close that cursor while the table still exists.
  auto name = Name("", "", "T");
  CTavDbmsTable* table = mSession->OpenTable(name.get());
  auto* source = new CTavRowSrcTable();
  source->SetSession(mSession);
  source->SetTable(table);
  ASSERT_EQ(source->Open(nullptr), 1);
  ASSERT_NE(source->Cursor(), nullptr);
  // From here the row source is reached through the statement's working sources, so deleting the
  // session closes the cursor by way of the statement.
  ASSERT_GE(NewStatement()->WorkingSources().Add(source), 0);
  mConnection->mLog.clear();
  mConnection->SetSession(nullptr);
  delete mSession;
  mSession = nullptr;
  // CTestTable writes to the connection's log too, so one list shows the order across both
  // objects. The reverse order would mean closing a cursor on a table already deleted.
  EXPECT_EQ(mConnection->mLog, (std::vector<std::string>{"CloseCursor", "ReleaseTable"}));
}

// Some codes are passed on to the driver, others the session answers itself. The driver's
// parameter types would be 0x103FE, yet the session reports 0xFFFFFFFE. For capabilities, 0x10
// lies within the fixed bits, so the result is 0xFF000030.
TEST_F(SessionTest, GetInfoAddsTheSessionsBits) {
  mConnection->mCapabilities = 0x10;
  struct InfoCase {
    const char* name;
    int32_t code;
    int answer;
    int32_t value;  // 77 means untouched
  };
  const InfoCase cases[] = {
      {"CapabilitiesGetFixedBits", 0, 1, static_cast<int32_t>(0x10u | 0xFF000030u)},
      {"TransactionState", 1, 1, 0},
      {"CursorOpenFails", 2, 0, 77},
      {"PositionFails", 5, 0, 77},
      {"SevenFails", 7, 0, 77},
      {"ColumnTypesFromDriver", 8, 1, 0x103FE},
      {"ParamTypesAreAllButTheLowestBit", 9, 1, static_cast<int32_t>(0xFFFFFFFEu)},
      {"IsolationLevelsFromDriver", 10, 1, 0x48},
      {"AboveTenSucceedsUntouched", 11, 1, 77},
  };
  for (const InfoCase& c : cases) {
    // Starting from 77 tells a value left alone from one set to 0, as codes 2 and 11 need.
    int32_t value = 77;
    EXPECT_EQ(mSession->GetInfo(c.code, &value), c.answer) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  mSession->SetTransactionActive(1);
  int32_t value = 0;
  EXPECT_EQ(mSession->GetInfo(1, &value), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(RaisedBy([&] { mSession->GetInfo(0, nullptr); }), 0xA00Bu);
}

// The values 2 and 1 differ from the defaults 4 and 2, so the log shows that the setters' values
// reach the driver. The second call finds the transaction active and does not ask the driver
// again.
TEST_F(SessionTest, BeginTransactionCallsTheDriverOnce) {
  mSession->SetIsolationLevel(2);
  mSession->SetAccessMode(1);
  mSession->BeginTransaction();
  mSession->BeginTransaction();
  EXPECT_EQ(mConnection->mLog, std::vector<std::string>{"BeginTransaction(2,1)"});
  EXPECT_EQ(mSession->TransactionActive(), 1);
}

TEST_F(SessionTest, AllocAndFreeStatements) {
  CTavExecStmt* a = NewStatement();
  CTavExecStmt* b = NewStatement();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Session(), mSession);
  EXPECT_EQ(mSession->Statements()->Count(), 2);
  // FreeStatement takes a reference to the base type and clears it. b itself still holds the old
  // address afterwards and must not be used.
  CTavSrvStmt* ref = b;
  EXPECT_EQ(mSession->FreeStatement(&ref), 1);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(mSession->Statements()->Count(), 1);
  EXPECT_EQ(mSession->Statements()->First(), a);
}

TEST_F(SessionTest, FreeStatementRefusals) {
  CTavExecStmt* withCursor = NewStatement();
  withCursor->Cursors()->Append(new CTestCursor("C", 1));
  // Built with the session but not through AllocStatement, so it is missing from the session's
  // list. Its refusal below shows that belonging is decided by the list, not by the statement's
  // session pointer.
  CTavExecStmt stranger(mSession);
  CTavSrvStmt* none = nullptr;
  struct FreeCase {
    const char* name;
    CTavSrvStmt** reference;
    TavConditionCode code;
  };
  CTavSrvStmt* open = withCursor;
  CTavSrvStmt* foreign = &stranger;
  const FreeCase cases[] = {
      {"NoReference", nullptr, 0xA00B},
      {"NoStatement", &none, 0xA00B},
      {"OpenCursor", &open, 0x2401},
      {"NotOfThisSession", &foreign, 0xA00B},
  };
  for (const FreeCase& c : cases) {
    // Without this the area would still hold the codes of earlier cases, and the comparison with a
    // single code would fail.
    mArea.Clear();
    EXPECT_EQ(RaisedBy([&] { mSession->FreeStatement(c.reference); }), c.code) << c.name;
    EXPECT_EQ(Codes(), std::vector<TavConditionCode>{c.code}) << c.name;
  }
  EXPECT_EQ(open, withCursor);
  EXPECT_EQ(mSession->Statements()->Count(), 1);
}

TEST_F(SessionTest, AllocStatementWithoutOutRaises40971Posted) {
  EXPECT_EQ(RaisedBy([&] { mSession->AllocStatement(nullptr); }), 0xA00Bu);
  EXPECT_EQ(Codes(), std::vector<TavConditionCode>{0xA00B});
  EXPECT_EQ(mSession->Statements()->Count(), 0);
}

// Both conditions are needed for 0x2501 (9473): the driver has the transaction bit and a
// transaction is active. The refusal comes before any statement is freed.
TEST_F(SessionTest, EndCheckInsideATransactionOfATransactionalDriverRaises9473) {
  mConnection->mCapabilities = kTavCapTransactions;
  NewStatement();
  mSession->BeginTransaction();
  EXPECT_EQ(RaisedBy([&] { mSession->EndCheck(); }), 0x2501u);
  EXPECT_EQ(mSession->Statements()->Count(), 1);
}

// The active flag is set directly, without a driver call. It does not block the end check here
// because the capability word lacks the transaction bit.
TEST_F(SessionTest, EndCheckWithoutTransactionBitFreesEverything) {
  mConnection->mCapabilities = 0x103FE;
  NewStatement();
  NewStatement();
  mSession->SetTransactionActive(1);
  EXPECT_EQ(mSession->EndCheck(), 1);
  EXPECT_EQ(mSession->Statements()->Count(), 0);
}

// No transaction bit is set, so the check gets as far as the statements and frees them in order of
// allocation. Of three, the first goes and the second raises 0x2401, which leaves two with busy at
// the front.
TEST_F(SessionTest, EndCheckStopsAtAStatementWithAnOpenCursor) {
  NewStatement();
  CTavExecStmt* busy = NewStatement();
  busy->Cursors()->Append(new CTestCursor("C", 1));
  NewStatement();
  EXPECT_EQ(RaisedBy([&] { mSession->EndCheck(); }), 0x2401u);
  // The one before it is freed already; it and the one after stay.
  EXPECT_EQ(mSession->Statements()->Count(), 2);
  EXPECT_EQ(mSession->Statements()->First(), busy);
}

// The session allocates a statement of its own for the text, and no caller has a handle to free
// it. The count of 0 shows that the failure path does so.
TEST_F(SessionTest, ExecuteImmediateFreesTheStatementWhenItFails) {
  // DECLARE is refused by the grammar whatever follows.
  EXPECT_EQ(RaisedBy([&] { mSession->ExecuteImmediate(CTavUcStr("DECLARE c CURSOR FOR SELECT 1")); }),
            0x0A00u);
  EXPECT_EQ(mSession->Statements()->Count(), 0);
}

// C2 belongs to the second statement, so the search must go past the first. Both cursors are
// closed, which does not keep them from being found.
TEST_F(SessionTest, FindCursorSearchesEveryStatement) {
  CTavExecStmt* a = NewStatement();
  CTavExecStmt* b = NewStatement();
  auto* c1 = new CTestCursor("C1", 0);
  auto* c2 = new CTestCursor("C2", 0);
  a->Cursors()->Append(c1);
  b->Cursors()->Append(c2);
  EXPECT_EQ(mSession->FindCursor(CTavIdent("C2")), c2);
  EXPECT_EQ(mSession->FindCursor(CTavIdent("c1")), c1);  // regular names are upper-cased
  EXPECT_EQ(mSession->FindCursor(CTavIdent("C3")), nullptr);
}

TEST_F(SessionTest, DataDefinitionGoesToTheConnection) {
  CTavNode node;
  EXPECT_EQ(mSession->CreateTable(&node), 1);
  EXPECT_EQ(mConnection->mLastNode, &node);
  // What the driver does not override answers the skeleton's 40975.
  EXPECT_EQ(RaisedBy([&] { mSession->DropTable(&node); }), 0xA00Fu);
  // CTestDbms does not override CreateIndex either, but a null node gives 40971 and not 40975, so
  // the argument is checked before the operation is refused.
  EXPECT_EQ(RaisedBy([&] { mSession->CreateIndex(nullptr); }), 0xA00Bu);
}

// Clear empties the session without deleting it; TearDown still does that. The cached table is
// returned to the driver although it was never released, and the cache becomes null rather than
// empty.
TEST_F(SessionTest, ClearEmptiesNamesStatementsAndCache) {
  NewStatement();
  auto name = Name("", "", "T");
  mSession->OpenTable(name.get());
  mSession->Catalog() = CTavIdent("CAT");
  mSession->Clear();
  EXPECT_EQ(mSession->Statements()->Count(), 0);
  EXPECT_EQ(mSession->TableCache(), nullptr);
  EXPECT_EQ(mSession->Environment().Length(), 0);
  EXPECT_EQ(mSession->Password().Length(), 0);
  EXPECT_EQ(mSession->Catalog().Length(), 0);
  EXPECT_EQ(mSession->Names().Length(), 0);
  EXPECT_EQ(mConnection->mLog.back(), "ReleaseTable");
  // With no cache, nothing can be opened.
  EXPECT_EQ(RaisedBy([&] { mSession->OpenTable(name.get()); }), 0x3787u);
}

}  // namespace
