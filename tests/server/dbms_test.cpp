// Tests of the driver skeleton's defaults: which operations succeed without
// work, which answer a neutral value, which raise 40975 or 40971; object
// kinds, GetInfo answers, Disconnect, ReleaseTable by kind, CloseCursor, and
// a driver that overrides nothing still running statements through its session.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

#include "tav/foundation/collation.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/parser.h"
#include "tests/server/recording_driver.h"

namespace {

using tavtest::AreaTest;
using tavtest::CTestCursor;
using tavtest::CTestTable;
using tavtest::CTestTableCursor;
using tavtest::Narrow;

// The fixture adds nothing of its own: mArea, the diagnostics area that raised conditions land in,
// comes from AreaTest. The tests build bare skeleton objects on the stack and call them directly.
// Where an object would be deleted by the call under test, it is created with new and tells its
// deletion through a bool.
class DbmsSkeletonTest : public AreaTest {};

// One row of the defaults table. The lambdas capture the test's locals by reference, so the rows
// may not outlive the test body. When code is not 0 the answer is ignored, and such rows simply
// hold 0 there.
struct DefaultCase {
  const char* name;
  std::function<int()> call;
  TavConditionCode code;  // 0: no condition
  int answer;             // checked when no condition
};

// Runs one small call per row against the same set of objects. A row stands for one branch of one
// default, so a method that checks its arguments before refusing has several rows: one per missing
// argument and one with all arguments present.
TEST_F(DbmsSkeletonTest, DefaultsAnswerAsTheSlotTablesSay) {
  CTavDrvModule module;
  CTavDbms dbms;
  CTavDbmsTable table;
  CTavDbmsCursor cursor;
  CTavSrvStmt statement;
  CTavSrvCursor serverCursor;
  CTavNode node;
  const CTavUcStr text("SELECT 1 FROM T");
  const CTavIdent name("T");
  // These null pointers serve two purposes: they are the out values of the open and alloc rows,
  // and the "no object" reference of the release, free and close rows. An open that stored
  // something here would therefore also change what a later row sees.
  CTavDbmsTable* noTable = nullptr;
  CTavDbmsCursor* noCursor = nullptr;
  CTavSrvStmt* noStatement = nullptr;
  int32_t word = 0;

  // The row names use decimal numbers and the code column hexadecimal ones: 40971 is 0xA00B, 40975
  // is 0xA00F and 40987 is 0xA01B. 40971 answers a missing argument, reference or session, and
  // 40975 an operation the skeleton does not carry out.
  const DefaultCase cases[] = {
      {"ModuleInitSucceeds", [&] { return module.Init(); }, 0, 1},
      {"ModuleTermSucceeds", [&] { return module.Term(); }, 0, 1},
      {"ModuleGetIdentWithoutStringRaises40971", [&] { return module.GetIdent(nullptr); }, 0xA00B, 0},
      {"ModuleConnectRaises40975",
       [&] {
         // All arguments are present here, so the condition can come from the default itself and
         // not from an argument check.
         CTavDbms* c = nullptr;
         return module.Connect(&c, &text, &text, &text);
       },
       0xA00F, 0},
      {"ModuleDisconnectWithoutReferenceRaises40971", [&] { return module.Disconnect(nullptr); }, 0xA00B, 0},
      {"ModuleDisconnectOfNoConnectionRaises40971",
       [&] {
         CTavDbms* c = nullptr;
         return module.Disconnect(&c);
       },
       0xA00B, 0},
      {"DbmsGetInfoWithoutValueRaises40971", [&] { return dbms.GetInfo(0, nullptr); }, 0xA00B, 0},
      {"DbmsExecuteTreeWithoutTreeRaises40971", [&] { return dbms.ExecuteTree(nullptr); }, 0xA00B, 0},
      {"DbmsExecuteTreeRaises40975", [&] { return dbms.ExecuteTree(&node); }, 0xA00F, 0},
      {"DbmsExecuteImmediateWithoutTextRaises40971", [&] { return dbms.ExecuteImmediate(nullptr); }, 0xA00B, 0},
      {"DbmsExecuteImmediateWithoutSessionRaises40971", [&] { return dbms.ExecuteImmediate(&text); }, 0xA00B, 0},
      {"DbmsAllocStatementWithoutOutRaises40971", [&] { return dbms.AllocStatement(nullptr); }, 0xA00B, 0},
      {"DbmsAllocStatementWithoutSessionRaises40971", [&] { return dbms.AllocStatement(&noStatement); }, 0xA00B, 0},
      {"DbmsFreeStatementWithoutReferenceRaises40971", [&] { return dbms.FreeStatement(nullptr); }, 0xA00B, 0},
      {"DbmsFreeStatementOfNoStatementRaises40971", [&] { return dbms.FreeStatement(&noStatement); }, 0xA00B, 0},
      {"DbmsFreeStatementWithoutSessionRaises40971",
       [&] {
         // The reference names the statement on the stack. The missing session has to be noticed
         // before anything is deleted, since this object did not come from new.
         CTavSrvStmt* s = &statement;
         return dbms.FreeStatement(&s);
       },
       0xA00B, 0},
      {"DbmsBeginTransactionSucceeds", [&] { return dbms.BeginTransaction(4, 2); }, 0, 1},
      {"DbmsCommitSucceeds", [&] { return dbms.Commit(); }, 0, 1},
      {"DbmsRollbackSucceeds", [&] { return dbms.Rollback(); }, 0, 1},
      {"DbmsBeginStatementSucceeds", [&] { return dbms.BeginStatement(); }, 0, 1},
      {"DbmsEndStatementOfSuccessSucceeds", [&] { return dbms.EndStatement(1); }, 0, 1},
      {"DbmsEndStatementOfFailureSucceeds", [&] { return dbms.EndStatement(0); }, 0, 1},
      {"DbmsOpenTableWithoutOutRaises40971", [&] { return dbms.OpenTable(nullptr, &name, &name, &name); }, 0xA00B, 0},
      {"DbmsOpenTableWithoutNameRaises40971",
       [&] { return dbms.OpenTable(&noTable, nullptr, &name, &name); }, 0xA00B, 0},
      // The default reaches the table through SQL text on the connection,
      // which a bare connection without session cannot send.
      {"DbmsOpenTableWithoutSessionRaises40971", [&] { return dbms.OpenTable(&noTable, &name, &name, &name); },
       0xA00B, 0},
      {"DbmsOpenRemoteTableWithoutOutRaises40971",
       [&] { return dbms.OpenRemoteTable(nullptr, &name, &name, &name, &name); }, 0xA00B, 0},
      {"DbmsOpenRemoteTableWithoutNameRaises40971",
       [&] { return dbms.OpenRemoteTable(&noTable, nullptr, &name, &name, &name); }, 0xA00B, 0},
      {"DbmsOpenRemoteTableOutsideAnInterDbRequestRaises40987",
       [&] { return dbms.OpenRemoteTable(&noTable, &name, &name, &name, &name); }, 0xA01B, 0},
      {"DbmsReleaseTableWithoutReferenceRaises40971", [&] { return dbms.ReleaseTable(nullptr); }, 0xA00B, 0},
      {"DbmsReleaseTableOfNoTableRaises40971", [&] { return dbms.ReleaseTable(&noTable); }, 0xA00B, 0},
      {"DbmsDriverCallRaises40975", [&] { return dbms.DriverCall(); }, 0xA00F, 0},
      {"DbmsExecuteNativeWithoutTextRaises40971", [&] { return dbms.ExecuteNative(nullptr); }, 0xA00B, 0},
      {"DbmsExecuteNativeRaises40975", [&] { return dbms.ExecuteNative(&text); }, 0xA00F, 0},
      {"TableGetAccessModeRaises40975", [&] { return table.GetAccessMode(&word); }, 0xA00F, 0},
      {"TableGetColumnsRaises40975",
       [&] {
         CTavColDscList* columns = nullptr;
         return table.GetColumns(&columns);
       },
       0xA00F, 0},
      {"TableGetIndexesRaises40975",
       [&] {
         CTavIndexDscList* indexes = nullptr;
         return table.GetIndexes(&indexes);
       },
       0xA00F, 0},
      {"TableGetKeyInfoRaises40975", [&] { return table.GetKeyInfo(&word); }, 0xA00F, 0},
      {"TableGetRowCountRaises40975", [&] { return table.GetRowCount(); }, 0xA00F, 0},
      {"TableInsertRowRaises40975", [&] { return table.InsertRow(nullptr); }, 0xA00F, 0},
      {"TableOpenCursorRaises40975", [&] { return table.OpenCursor(&noCursor, 0, nullptr); }, 0xA00F, 0},
      {"TableCloseCursorWithoutReferenceRaises40971", [&] { return table.CloseCursor(nullptr); }, 0xA00B, 0},
      {"TableCloseCursorOfNoCursorRaises40971", [&] { return table.CloseCursor(&noCursor); }, 0xA00B, 0},
      {"CursorOpenRaises40975", [&] { return cursor.Open(); }, 0xA00F, 0},
      {"CursorCloseRaises40975", [&] { return cursor.Close(); }, 0xA00F, 0},
      {"CursorBindColumnRaises40975", [&] { return cursor.BindColumn(0, nullptr); }, 0xA00F, 0},
      {"CursorFetchRaises40975", [&] { return cursor.Fetch(); }, 0xA00F, 0},
      {"CursorUpdateRowRaises40975", [&] { return cursor.UpdateRow(nullptr); }, 0xA00F, 0},
      {"CursorDeleteRowRaises40975", [&] { return cursor.DeleteRow(); }, 0xA00F, 0},
      {"ServerStatementPrepareTreeRaises40975", [&] { return statement.PrepareTree(&node); }, 0xA00F, 0},
      {"ServerStatementPrepareRaises40975", [&] { return statement.Prepare(&text); }, 0xA00F, 0},
      {"ServerStatementExecuteRaises40975", [&] { return statement.Execute(); }, 0xA00F, 0},
      {"ServerStatementAllocCursorRaises40975",
       [&] {
         CTavSrvCursor* c = nullptr;
         return statement.AllocCursor(&c, &name, 0, 0);
       },
       0xA00F, 0},
      {"ServerStatementGetInfoSucceeds", [&] { return statement.GetInfo(3, &word); }, 0, 1},
      {"ServerCursorOpenAnswersZero", [&] { return serverCursor.Open(); }, 0, 0},
      {"ServerCursorCloseAnswersZero", [&] { return serverCursor.Close(); }, 0, 0},
      {"ServerCursorFetchAnswersZero", [&] { return serverCursor.Fetch(1, 0); }, 0, 0},
  };
  for (const DefaultCase& c : cases) {
    // Conditions stay in the area until cleared. Without this, Code(0) and Count() would still
    // show the row before.
    mArea.Clear();
    // No row expects -99, so a call that left the assignment undone cannot pass for one that
    // answered 0 or 1.
    int answer = -99;
    const TavConditionCode code = RaisedBy([&] { answer = c.call(); });
    EXPECT_EQ(code, c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(answer, c.answer) << c.name;
      EXPECT_EQ(mArea.Count(), 0) << c.name;
    } else {
      // The failure leaves its condition for the client.
      ASSERT_GE(mArea.Count(), 1) << c.name;
      // The count check before this returns from the whole test when the area is empty, so Code(0)
      // is read only when a condition exists. The remaining rows are not run in that case.
      EXPECT_EQ(mArea.Code(0), c.code) << c.name;
    }
  }
}

// The factories go straight into unique_ptrs because the caller has to delete them. The second
// half then compares two ways from the same text to SQL: translation through the factory, and
// parsing followed by printing the tree.
TEST_F(DbmsSkeletonTest, CreateNodeFactoryAnswersANewDefaultFactoryTheCallerOwns) {
  CTavDbms dbms;
  std::unique_ptr<CTavNodeFactory> first;
  std::unique_ptr<CTavNodeFactory> second;
  ASSERT_EQ(RaisedBy([&] {
              first.reset(dbms.CreateNodeFactory());
              second.reset(dbms.CreateNodeFactory());
            }),
            0u);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both factories are alive at this point, so different addresses prove two objects. Had the
  // first been deleted already, the allocator could have handed out its address again.
  EXPECT_NE(first.get(), second.get());
  // typeid of the dereferenced pointer names the exact class of the object, so a class derived
  // from CTavNodeFactory would fail here.
  EXPECT_EQ(typeid(*first), typeid(CTavNodeFactory));
  // Its nodes print the library's own SQL.
  const CTavUcStr text("select a , b from t where a = 1");
  CTavUcStr viaFactory;
  ASSERT_EQ(RaisedBy([&] { CTavParser(text).Translate(viaFactory, first.get()); }), 0u);
  CTavUcStr viaLibrary;
  ASSERT_EQ(RaisedBy([&] {
              // The parser is a temporary that ends with this statement, while the tree lives on
              // in the unique_ptr. Print therefore works on a tree whose parser is already gone.
              std::unique_ptr<CTavNode> tree(CTavParser(text).Parse());
              tree->Print(viaLibrary);
            }),
            0u);
  EXPECT_EQ(Narrow(viaFactory), Narrow(viaLibrary));
  EXPECT_EQ(mArea.Count(), 0);
}

// Each operation is called twice, with null and then with a plain node. Null has to give 40971 and
// not 40975, which shows that the argument is checked before the refusal.
TEST_F(DbmsSkeletonTest, DataDefinitionDefaultsCheckTheNodeThenRaise40975) {
  struct Ddl {
    const char* name;
    // A pointer to member lets one loop call all the operations, which works because they share
    // the signature int(CTavNode*). An operation with another signature cannot join this table.
    int (CTavDbms::*op)(CTavNode*);
  };
  const Ddl ops[] = {
      {"CreateCatalog", &CTavDbms::CreateCatalog}, {"DropCatalog", &CTavDbms::DropCatalog},
      {"CreateSchema", &CTavDbms::CreateSchema},   {"DropSchema", &CTavDbms::DropSchema},
      {"CreateTable", &CTavDbms::CreateTable},     {"DropTable", &CTavDbms::DropTable},
      {"CreateIndex", &CTavDbms::CreateIndex},     {"DropIndex", &CTavDbms::DropIndex},
  };
  CTavDbms dbms;
  CTavNode node;
  for (const Ddl& d : ops) {
    EXPECT_EQ(RaisedBy([&] { (dbms.*d.op)(nullptr); }), 0xA00Bu) << d.name;
    EXPECT_EQ(RaisedBy([&] { (dbms.*d.op)(&node); }), 0xA00Fu) << d.name;
  }
}

// Kind is called through the common base CTavDbmsObject, so the answer has to come from the
// object's real class. Both statement classes answer 4: Kind alone does not tell a server
// statement from a library one.
TEST_F(DbmsSkeletonTest, EveryObjectAnswersItsKind) {
  CTavDrvModule module;
  CTavDbms dbms;
  CTavDbmsTable table;
  CTavSrvStmt statement;
  CTavSrvCursor cursor;
  CTavDbmsCursor tableCursor;
  CTavExecStmt library(nullptr);
  struct KindCase {
    const char* name;
    CTavDbmsObject* object;
    int32_t kind;
  };
  const KindCase cases[] = {
      {"Module", &module, 1},       {"Connection", &dbms, 2},   {"Table", &table, 3},
      {"ServerStatement", &statement, 4}, {"LibraryStatement", &library, 4},
      {"ServerCursor", &cursor, 5}, {"TableCursor", &tableCursor, 6},
  };
  for (const KindCase& c : cases) EXPECT_EQ(c.object->Kind(), c.kind) << c.name;
}

TEST_F(DbmsSkeletonTest, BareConnectionClaimsAllBitsForCapabilitiesAndTypeMasks) {
  CTavDbms dbms;
  struct InfoCase {
    int32_t code;
    int32_t value;
  };
  // Codes 0, 8, 9 and 10 answer -1, which is all 32 bits set; the other codes tried answer 0, the
  // negative one included. GetInfo answers 1 for all of them, so a caller cannot learn from the
  // result that a code is unknown.
  const InfoCase cases[] = {{0, -1}, {1, 0}, {2, 0}, {5, 0}, {7, 0}, {8, -1}, {9, -1}, {10, -1}, {11, 0}, {-3, 0}};
  for (const InfoCase& c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(dbms.GetInfo(c.code, &value), 1) << c.code;
    EXPECT_EQ(value, c.value) << c.code;
  }
  // The capability word has the transaction bit, so a bare connection keeps
  // released tables until the transaction ends.
  int32_t word = 0;
  dbms.GetInfo(kTavInfoCapabilities, &word);
  // The cast turns -1 into 0xFFFFFFFF before the mask is applied, so the bit test is done on an
  // unsigned word.
  EXPECT_NE(static_cast<uint32_t>(word) & kTavCapTransactions, 0u);
}

// Tables, cursors and modules differ from the connection in two ways: code 0 stores 0 here where
// the connection stores -1, and a null value pointer is accepted here where the connection raises
// 40971.
TEST_F(DbmsSkeletonTest, RootGetInfoStoresZeroForEveryCodeAndToleratesNoValue) {
  CTavDbmsTable table;
  CTavDbmsCursor cursor;
  CTavDrvModule module;
  for (int32_t code : {0, 1, 2, 6, 8, 10, 11, 99}) {
    // The start value 7 is neither the expected 0 nor the answer 1, so a GetInfo that stored
    // nothing would show.
    int32_t a = 7, b = 7, c = 7;
    EXPECT_EQ(table.GetInfo(code, &a), 1);
    EXPECT_EQ(cursor.GetInfo(code, &b), 1);
    EXPECT_EQ(module.GetInfo(code, &c), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
  }
  EXPECT_EQ(table.GetInfo(0, nullptr), 1);
}

TEST_F(DbmsSkeletonTest, GetIdentAssignsTheDefaultIdentification) {
  CTavDrvModule module;
  // The string starts with text in it to show that GetIdent replaces the content and does not
  // append to it.
  CTavUcStr ident("old");
  EXPECT_EQ(module.GetIdent(&ident), 1);
  EXPECT_EQ(Narrow(ident), "Tessavar SQL Interface DBMS driver");
}

// A connection that tells the test when it is deleted.
class CDoomedDbms : public CTavDbms {
 public:
  explicit CDoomedDbms(bool* deleted) : mDeleted(deleted) {}
  // The flag is written during destruction, so the bool has to outlive the connection. Tests
  // declare it before the object or the owner that holds it.
  ~CDoomedDbms() override { *mDeleted = true; }

 private:
  bool* mDeleted;
};

TEST_F(DbmsSkeletonTest, DisconnectClearsTheReferenceThenDeletesTheConnection) {
  CTavDrvModule module;
  bool deleted = false;
  // Created with new and given to no owner, because Disconnect deletes it. After the call the test
  // must not touch the object, only the flag.
  CTavDbms* connection = new CDoomedDbms(&deleted);
  EXPECT_EQ(module.Disconnect(&connection), 1);
  EXPECT_EQ(connection, nullptr);
  EXPECT_TRUE(deleted);
}

TEST_F(DbmsSkeletonTest, DisconnectOfNoConnectionDeletesNothing) {
  CTavDrvModule module;
  bool deleted = false;
  // A live connection that Disconnect never gets to see. It is declared after the flag and thus
  // destroyed before it, so its destructor still writes to a valid bool.
  std::unique_ptr<CDoomedDbms> kept(new CDoomedDbms(&deleted));
  CTavDbms* none = nullptr;
  EXPECT_EQ(RaisedBy([&] { module.Disconnect(&none); }), 0xA00Bu);
  EXPECT_FALSE(deleted);
}

// Deletion needs two things together: a remote or text table kind, and an entry in the
// connection's list for that kind. The reference is cleared and 1 is answered in all four cases,
// so the caller cannot tell from them whether the table was deleted.
TEST_F(DbmsSkeletonTest, ReleaseTableDeletesOnlyTheConnectionsOwnKinds) {
  struct ReleaseCase {
    const char* name;
    int32_t kind;
    bool listed;  // in the connection's list of that kind
    bool deleted;
  };
  const ReleaseCase cases[] = {
      {"DriverTableIsLeftAlone", kTavObjTable, false, false},
      {"RemoteTableIsRemovedAndDeleted", kTavObjRemoteTable, true, true},
      {"TextTableIsRemovedAndDeleted", kTavObjTextTable, true, true},
      {"UnlistedRemoteTableIsNotDeleted", kTavObjRemoteTable, false, false},
  };
  for (const ReleaseCase& c : cases) {
    CTavDbms dbms;
    bool deleted = false;
    auto* table = new CTestTable(c.kind, &deleted);
    // Exactly one side deletes the table. A listed table is deleted by ReleaseTable, so the owner
    // stays null; an unlisted one is left alone, so the owner frees it at the end of the round.
    // Holding a listed table here would delete it twice.
    std::unique_ptr<CTestTable> owner(c.listed ? nullptr : table);
    if (c.listed) {
      // The list has to match the kind, since the case stands for a table listed under its own
      // kind.
      CTavList* list = c.kind == kTavObjRemoteTable ? dbms.RemoteTables() : dbms.TextTables();
      list->Append(table);
    }
    CTavDbmsTable* reference = table;
    EXPECT_EQ(dbms.ReleaseTable(&reference), 1) << c.name;
    EXPECT_EQ(reference, nullptr) << c.name;
    EXPECT_EQ(deleted, c.deleted) << c.name;
    // For the listed rows the count goes from 1 to 0, which shows the entry is gone along with the
    // table; a stale entry would be deleted again by the connection's destructor.
    EXPECT_EQ(dbms.RemoteTables()->Count() + dbms.TextTables()->Count(), 0) << c.name;
  }
}

// The connection owns what its lists hold, so a table may be appended and never released. The
// flags are declared outside the inner block because the table destructors write to them when dbms
// goes.
TEST_F(DbmsSkeletonTest, ConnectionDestructorDeletesTablesOfItsLists) {
  bool remote = false, text = false;
  {
    CTavDbms dbms;
    dbms.RemoteTables()->Append(new CTestTable(kTavObjRemoteTable, &remote));
    dbms.TextTables()->Append(new CTestTable(kTavObjTextTable, &text));
  }
  EXPECT_TRUE(remote);
  EXPECT_TRUE(text);
}

TEST_F(DbmsSkeletonTest, DefaultCloseCursorDeletesAndClearsBeforeRaising40975) {
  CTavDbmsTable table;
  bool deleted = false;
  // On the heap because the default CloseCursor deletes it even though it then raises. A caller
  // that catches the condition must not free the cursor again.
  CTavDbmsCursor* cursor = new CTestTableCursor(&deleted);
  EXPECT_EQ(RaisedBy([&] { table.CloseCursor(&cursor); }), 0xA00Fu);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_TRUE(deleted);
}

TEST_F(DbmsSkeletonTest, OpenTableDefaultLeavesTheOutValueNone) {
  CTavDbms dbms;
  CTestTable stale;
  // The out value starts with a valid but unrelated table on the stack. The refused open has to
  // overwrite the pointer without deleting what it pointed to, so a caller never goes on with an
  // old table after a failure.
  CTavDbmsTable* out = &stale;
  const CTavIdent name("T");
  EXPECT_EQ(RaisedBy([&] { dbms.OpenTable(&out, &name, &name, &name); }), 0xA00Bu);
  EXPECT_EQ(out, nullptr);
  // The first call cleared the pointer, so it is set again to make the second check mean
  // something.
  out = &stale;
  EXPECT_EQ(RaisedBy([&] { dbms.OpenRemoteTable(&out, &name, &name, &name, &name); }), 0xA01Bu);
  EXPECT_EQ(out, nullptr);
}

TEST_F(DbmsSkeletonTest, DefaultCollationIsTheActiveOne) {
  CTavDbms dbms;
  // The start text shows that the name is really assigned.
  CTavUcStr name("x");
  dbms.GetDefaultCollation(&name);
  EXPECT_EQ(Narrow(name), std::string(TavActiveCollationName()));
  dbms.GetDefaultCollation(nullptr);  // no out string: nothing to do
}

// --- A driver that overrides nothing but the module's GetIdent and Connect. ---

class BareDriverTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    mConnection.reset(new CTavDbms());
    auto* session = new CTavSession();
    // The session is given its connection here, and the next step gives the connection its
    // session. From then on the connection owns the session, which is why the raw pointer is not
    // deleted in this method.
    session->Attach(mConnection.get(), CTavUcStr("ENV"), CTavUcStr("U"), CTavUcStr(""));
    mConnection->SetSession(session);
  }
  void TearDown() override {
    // Done before the base TearDown, so that the session and whatever it still holds are destroyed
    // while the base fixture is in place.
    mConnection.reset();  // deletes the session with it
    AreaTest::TearDown();
  }
  std::unique_ptr<CTavDbms> mConnection;
};

TEST_F(BareDriverTest, StatementsRunThroughTheSession) {
  // A non-null value that points to no object: AllocStatement has to overwrite it without reading
  // it, and the Kind call further down needs a real statement.
  CTavSrvStmt* statement = reinterpret_cast<CTavSrvStmt*>(0x1);
  ASSERT_EQ(mConnection->AllocStatement(&statement), 1);
  ASSERT_NE(statement, nullptr);
  EXPECT_EQ(statement->Kind(), kTavObjStatement);
  EXPECT_EQ(mConnection->Session()->Statements()->Count(), 1);
  EXPECT_EQ(mConnection->FreeStatement(&statement), 1);
  EXPECT_EQ(statement, nullptr);
  EXPECT_EQ(mConnection->Session()->Statements()->Count(), 0);
}

TEST_F(BareDriverTest, ExecuteImmediateReachesTheStatementAndFreesIt) {
  // The driver has transactions and none is active: the COMMIT runs and is
  // refused, and ExecuteImmediate passes that on after freeing it.
  const CTavUcStr text("COMMIT");
  EXPECT_EQ(RaisedBy([&] { mConnection->ExecuteImmediate(&text); }), 0x2502u);
  // The caller never saw the statement and could not free it, so an entry left here would stay
  // with the session.
  EXPECT_EQ(mConnection->Session()->Statements()->Count(), 0);
}

TEST_F(BareDriverTest, RefusedFreeGivesTheReferenceBack) {
  CTavSrvStmt* statement = nullptr;
  ASSERT_EQ(mConnection->AllocStatement(&statement), 1);
  // The default AllocStatement creates the library's own statement class, and its cursor list is
  // reachable only through that class.
  auto* library = static_cast<CTavExecStmt*>(statement);
  // The second argument makes the cursor open, and an open cursor is what makes FreeStatement
  // refuse with 0x2401. The test never deletes the cursor itself after appending it to the
  // statement.
  auto* cursor = new CTestCursor("C1", 1);
  library->Cursors()->Append(cursor);
  EXPECT_EQ(RaisedBy([&] { mConnection->FreeStatement(&statement); }), 0x2401u);
  // The caller gets its pointer back after the refusal, so it can close the cursor and try again,
  // as the following lines do. A cleared pointer would leave it no way to free the statement.
  EXPECT_EQ(statement, library);
  cursor->SetOpen(0);
  EXPECT_EQ(mConnection->FreeStatement(&statement), 1);
  EXPECT_EQ(statement, nullptr);
}

}  // namespace
