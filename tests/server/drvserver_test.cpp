// Tests of the driver server (its operations called directly, over the stub
// module) and of the handle tree. This file also supplies the test binary's
// driver hooks, which make the module that the stub configuration names.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/drvserver.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/protocol/server/hooks.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/parse/parser.h"
#include "tests/foundation/raised.h"
#include "tests/server/stubmodule.h"

// Runs server operations against a module that logs what it is asked to do, then checks the
// condition code raised, the handles and values handed back, and the log's entries and counts of
// live objects. The module factory takes its settings from StubHookConfig(), so the fixture fills
// that configuration before it calls Init. A failure is planted under an entry name in the log's
// failures map, and RaisedBy turns a raise into a code, with 0 for no raise. The last tests need
// no server: they build small trees of handle nodes and check ids, lookup, order and deletion.
CTavDrvModule* TavCreateDriverModule() { return tavstub::NewConfiguredModule(); }
int TavDriverStartup() { return 1; }
void TavDriverShutdown() {}

namespace {

using tavstub::CStubLog;
using tavstub::StubHookConfig;

// Must stay nonzero, because RaisedBy answers 0 when nothing was raised.
constexpr TavConditionCode kStubFailure = 0x4000;

// A server initialised over a stub module with the given identification,
// and an area that is current for the whole test (as the dispatcher makes
// the node's area current around each operation).
class DriverServerTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(tavstub::kEngineIdent); }
  // The slot is cleared last, so Term still runs with the area current and the thread is not left
  // pointing at an area that dies with the fixture.
  void TearDown() override {
    Stop();
    TavSetThreadSlot(1, nullptr);
  }
  // The configuration has to be complete before Init, which is when the module is made. It
  // outlives a single test, so noModule is reset here after the test that sets it.
  void Start(const char* ident) {
    StubHookConfig().ident = ident;
    StubHookConfig().log = &mLog;
    StubHookConfig().noModule = false;
    mArea.Create(50);
    TavSetThreadSlot(1, &mArea);
    mServer.reset(new CTavDriverServer());
    // A fatal failure here returns from Start only, but because it happens during SetUp,
    // googletest skips the test body.
    ASSERT_EQ(RaisedBy([&] { mServer->Init(&mArea); }), 0u);
  }
  // The code from Term is dropped on purpose: a test may already have ended the server or planted
  // a failure. The log pointer is cleared only once the server is gone, since mLog dies with the
  // fixture.
  void Stop() {
    if (mServer) RaisedBy([&] { mServer->Term(&mArea); });
    mServer.reset();
    StubHookConfig().log = nullptr;
  }
  // The check is not fatal, so a caller may receive 0 after a failed connect. Connections a test
  // leaves open are ended by Term in Stop.
  TavDrvHandle Connect() {
    TavDrvHandle c = 0;
    const CTavUcStr env("SALES"), user("ANNA"), pwd("secret");
    EXPECT_EQ(RaisedBy([&] { mServer->Connect(&mArea, &c, &env, &user, &pwd); }), 0u);
    return c;
  }
  TavDrvHandle Prepare(TavDrvHandle c, const char* text = "SELECT A FROM T") {
    TavDrvHandle s = 0;
    const CTavUcStr t(text);
    EXPECT_EQ(RaisedBy([&] { mServer->Prepare(&mArea, c, &s, &t); }), 0u);
    return s;
  }

  // The log and the area are declared before mServer so that they outlive it; members are
  // destroyed in reverse order.
  CStubLog mLog;
  CTavDDA mArea;
  std::unique_ptr<CTavDriverServer> mServer;
};

TEST_F(DriverServerTest, CloneYieldsNone) { EXPECT_EQ(mServer->Clone(), nullptr); }

// A second Term answers 1 and raises nothing, which also lets Stop call Term again after a test
// has done so.
TEST_F(DriverServerTest, InitCreatesTheModuleAndTermEndsIt) {
  ASSERT_NE(mServer->Module(), nullptr);
  EXPECT_TRUE(mLog.Has("Init"));
  EXPECT_EQ(RaisedBy([&] { mServer->Term(&mArea); }), 0u);
  EXPECT_TRUE(mLog.Has("Term"));
  EXPECT_EQ(mServer->Module(), nullptr);
  EXPECT_EQ(mLog.moduleDeleted, 1);
  // Nothing left to end.
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(mServer->Term(&mArea), 1); }), 0u);
}

// The module's failure must reach the caller, yet the module must be gone by then.
TEST_F(DriverServerTest, FailingTermStillDeletesTheModule) {
  mLog.failures["Term"] = kStubFailure;
  EXPECT_EQ(RaisedBy([&] { mServer->TermRollback(&mArea); }), kStubFailure);
  EXPECT_EQ(mServer->Module(), nullptr);
  EXPECT_EQ(mLog.moduleDeleted, 1);
}

// The fixture's server already has its module, so noModule affects only the local server.
TEST_F(DriverServerTest, InitWithoutModuleRaisesInsufficientMemory) {
  StubHookConfig().noModule = true;
  CTavDriverServer server;
  EXPECT_EQ(RaisedBy([&] { server.Init(&mArea); }), kTavErrNoMemory);
  EXPECT_EQ(server.Module(), nullptr);
}

// The fixture's own module is still alive here, so the one deletion counted belongs to the local
// server.
TEST_F(DriverServerTest, FailingModuleInitLeavesNoModule) {
  mLog.failures["Init"] = kStubFailure;
  CTavDriverServer server;
  EXPECT_EQ(RaisedBy([&] { server.Init(&mArea); }), kStubFailure);
  EXPECT_EQ(server.Module(), nullptr);
  EXPECT_EQ(mLog.moduleDeleted, 1);
}

TEST_F(DriverServerTest, ConnectAttachesASessionAndStoresTheServer) {
  const TavDrvHandle c = Connect();
  ASSERT_NE(c, 0u);
  auto* connection = static_cast<CTavDbms*>(TavDrvObject(c));
  ASSERT_NE(connection->Session(), nullptr);
  EXPECT_EQ(connection->Session()->Connection(), connection);
  EXPECT_EQ(tavstub::Narrow(connection->Session()->Environment()), "SALES");
  EXPECT_EQ(tavstub::Narrow(connection->Session()->SessionUser()), "ANNA");
  EXPECT_EQ(connection->Server(), mServer.get());
  // Positions count from zero and match the digits after the first dash of an identification:
  // TAV-120020000-X would give 1, 2, 0, 0, 2.
  const int32_t profile[5] = {1, 2, 0, 0, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mServer->Profile(i), profile[i]) << i;
}

TEST_F(DriverServerTest, FailedConnectLeavesNoConnection) {
  mLog.failures["ConnectionGetInfo"] = kStubFailure;  // after the module's Connect
  // Starts at 99 so that the later check for 0 proves the server itself reset the handle.
  TavDrvHandle c = 99;
  const CTavUcStr env("SALES"), user, pwd;
  EXPECT_EQ(RaisedBy([&] { mServer->Connect(&mArea, &c, &env, &user, &pwd); }), kStubFailure);
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(mLog.liveConnections, 0);
}

// One operation called with one required argument missing. The name becomes part of the test's
// name, so it must be unique and hold only letters, digits or underscores.
struct NullCase {
  const char* name;
  std::function<void(CTavDriverServer*, CTavDDA*)> call;
};

// Fills the text arguments that a case is not about. The lambdas can use it without a capture
// because it is at namespace scope.
const CTavUcStr kText("X");
const CTavIdent kName;

// A missing object is passed as handle 0, a missing pointer as nullptr. No case connects first, so
// handle 1 is only a nonzero filler: the missing argument must be what gets reported.
const NullCase kNullCases[] = {
    {"InitWithoutArea", [](CTavDriverServer* s, CTavDDA*) { s->Init(nullptr); }},
    {"TermWithoutArea", [](CTavDriverServer* s, CTavDDA*) { s->Term(nullptr); }},
    {"ConnectWithoutOut", [](CTavDriverServer* s, CTavDDA* a) { s->Connect(a, nullptr, &kText, &kText, &kText); }},
    {"ConnectWithoutEnvironment",
     [](CTavDriverServer* s, CTavDDA* a) {
       TavDrvHandle c;
       s->Connect(a, &c, nullptr, &kText, &kText);
     }},
    {"DisconnectOfNone",
     [](CTavDriverServer* s, CTavDDA* a) {
       // The pointer is valid here; it is the zero handle behind it that must be refused.
       TavDrvHandle c = 0;
       s->Disconnect(a, &c);
     }},
    {"ExecuteImmediateWithoutConnection", [](CTavDriverServer* s, CTavDDA* a) { s->ExecuteImmediate(a, 0, &kText); }},
    {"ExecuteNativeWithoutArea", [](CTavDriverServer* s, CTavDDA*) { s->ExecuteNative(nullptr, 1, &kText); }},
    {"PrepareWithoutOut", [](CTavDriverServer* s, CTavDDA* a) { s->Prepare(a, 1, nullptr, &kText); }},
    {"ExecuteOfNone", [](CTavDriverServer* s, CTavDDA* a) { s->Execute(a, 0); }},
    {"FreeStatementWithoutOut", [](CTavDriverServer* s, CTavDDA* a) { s->FreeStatement(a, nullptr); }},
    {"DeclareCursorWithoutName",
     [](CTavDriverServer* s, CTavDDA* a) {
       TavDrvHandle k;
       s->DeclareCursor(a, 1, &k, nullptr, 0, 0);
     }},
    {"OpenCursorOfNone", [](CTavDriverServer* s, CTavDDA* a) { s->OpenCursor(a, 0); }},
    {"CloseCursorOfNone", [](CTavDriverServer* s, CTavDDA* a) { s->CloseCursor(a, 0); }},
    {"FetchOfNone", [](CTavDriverServer* s, CTavDDA* a) { s->Fetch(a, 0, 1, 0); }},
    {"DriverCallOfNone", [](CTavDriverServer* s, CTavDDA* a) { s->DriverCall(a, 0); }},
    {"GetInfoOfNone",
     [](CTavDriverServer* s, CTavDDA* a) {
       int32_t v;
       s->GetInfo(a, 0, 0, &v);
     }},
};

class DriverServerNullTest : public DriverServerTest, public ::testing::WithParamInterface<NullCase> {};

TEST_P(DriverServerNullTest, MissingArgumentRaisesInvalidArguments) {
  EXPECT_EQ(RaisedBy([&] { GetParam().call(mServer.get(), &mArea); }), kTavErrBadArguments);
}

INSTANTIATE_TEST_SUITE_P(Nulls, DriverServerNullTest, ::testing::ValuesIn(kNullCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverServerTest, PrepareOnAConnectionWithoutSessionRaisesInternal) {
  const TavDrvHandle c = Connect();
  auto* connection = static_cast<CTavDbms*>(TavDrvObject(c));
  // Takes over the session before it is detached, so that it is still deleted when the test body
  // ends. The connection then has no session when TearDown runs Term.
  std::unique_ptr<CTavSession> session(connection->Session());
  connection->SetSession(nullptr);
  TavDrvHandle s = 0;
  const CTavUcStr text("SELECT A FROM T");
  // The handle is valid and only the session is missing, so the code is the internal error and not
  // the one for bad arguments.
  EXPECT_EQ(RaisedBy([&] { mServer->Prepare(&mArea, c, &s, &text); }), kTavErrInternal);
  EXPECT_EQ(RaisedBy([&] { mServer->ExecuteImmediateInterDb(&mArea, c, &text); }), kTavErrInternal);
  EXPECT_EQ(RaisedBy([&] { mServer->PrepareInterDb(&mArea, c, &s, &text); }), kTavErrInternal);
  EXPECT_EQ(s, 0u);
}

TEST_F(DriverServerTest, DisconnectWithoutSessionStillEndsTheConnection) {
  TavDrvHandle c = Connect();
  auto* connection = static_cast<CTavDbms*>(TavDrvObject(c));
  std::unique_ptr<CTavSession> session(connection->Session());
  connection->SetSession(nullptr);
  // The session is deleted before Disconnect, so the connection has to end without one.
  session.reset();
  EXPECT_EQ(RaisedBy([&] { mServer->Disconnect(&mArea, &c); }), 0u);
  EXPECT_EQ(c, 0u);
  EXPECT_TRUE(mLog.Has("Disconnect"));
  EXPECT_EQ(mLog.liveConnections, 0);
}

TEST_F(DriverServerTest, DisconnectRunsTheSessionsEndCheck) {
  TavDrvHandle c = Connect();
  auto* connection = static_cast<CTavDbms*>(TavDrvObject(c));
  // Library statements of the session are freed by the end check.
  CTavSrvStmt* library = nullptr;
  ASSERT_EQ(RaisedBy([&] { connection->Session()->AllocStatement(&library); }), 0u);
  // Makes sure the session really holds a statement when Disconnect begins; without it the test
  // could pass with nothing to free.
  ASSERT_EQ(connection->Session()->Statements()->Count(), 1);
  EXPECT_EQ(RaisedBy([&] { mServer->Disconnect(&mArea, &c); }), 0u);
  EXPECT_EQ(mLog.liveConnections, 0);
}

// Each kind of object answers with its own base plus the item number, so the value shows who
// answered: item 0 of the statement gives the statement base, item 2 of the cursor gives the
// cursor base plus 2.
TEST_F(DriverServerTest, GetInfoOnStatementAndCursorIsAnsweredByTheObject) {
  const TavDrvHandle c = Connect();
  const TavDrvHandle s = Prepare(c);
  TavDrvHandle k = 0;
  CTavIdent name{CTavUcStr("C1")};
  ASSERT_EQ(RaisedBy([&] { mServer->DeclareCursor(&mArea, s, &k, &name, 0, 0); }), 0u);
  int32_t value = 0;
  ASSERT_EQ(RaisedBy([&] { mServer->GetInfo(&mArea, s, 0, &value); }), 0u);
  EXPECT_EQ(value, tavstub::kStatementInfoBase);
  // The area may be null for GetInfo when the handle is a real one.
  ASSERT_EQ(RaisedBy([&] { mServer->GetInfo(nullptr, k, 2, &value); }), 0u);
  EXPECT_EQ(value, tavstub::kCursorInfoBase + 2);
}

TEST_F(DriverServerTest, FreeStatementGoesThroughTheConnection) {
  const TavDrvHandle c = Connect();
  TavDrvHandle s = Prepare(c);
  // Confirms the count starts at 1, so that the 0 below shows a statement was freed.
  ASSERT_EQ(mLog.liveStatements, 1);
  EXPECT_EQ(RaisedBy([&] { mServer->FreeStatement(&mArea, &s); }), 0u);
  EXPECT_EQ(s, 0u);
  EXPECT_TRUE(mLog.Has("FreeStatement"));
  EXPECT_EQ(mLog.liveStatements, 0);
}

TEST_F(DriverServerTest, TermEndsConnectionsTheClientLeftOpen) {
  const TavDrvHandle c = Connect();
  // The statement is left open too, so Term has to end both levels: the statement and the
  // connection that holds it.
  Prepare(c);
  ASSERT_EQ(mLog.liveConnections, 1);
  EXPECT_EQ(RaisedBy([&] { mServer->Term(&mArea); }), 0u);
  EXPECT_EQ(mLog.liveConnections, 0);
  EXPECT_EQ(mLog.liveStatements, 0);
}

TEST_F(DriverServerTest, TermDeletesAConnectionWhoseModuleDisconnectFailed) {
  Connect();
  // Planted after Connect, so only the ending fails. Unlike a failure of the module's own Term,
  // this one is not raised: Term still answers 0 and the connection is deleted.
  mLog.failures["Disconnect"] = kStubFailure;
  EXPECT_EQ(RaisedBy([&] { mServer->Term(&mArea); }), 0u);
  EXPECT_EQ(mLog.liveConnections, 0);
  EXPECT_EQ(mLog.moduleDeleted, 1);
}

// --- Profile digits ---------------------------------------------------------------

struct ProfileCase {
  const char* name;
  // The identification the module reports; its digits after the first dash steer how statement
  // text is handled.
  const char* ident;
  bool prepare;  // Prepare, else ExecuteImmediate
  // Expected: the text handed on, or the code raised. A code of -1 means
  // "whatever the parser answers for the text".
  TavConditionCode code;
  // The log entry that must be present when nothing is raised and absent when a code is raised;
  // null skips the check.
  const char* logged;
};

// With second digit 2, Prepare hands the text on even when the fifth digit is 9. With second digit
// 1 the fifth digit decides: 2 passes the text unchanged, 1 passes it only if the parser accepts
// it, 0 hands on a tree under the same condition, and 5 or 9 raises the internal error.
const ProfileCase kProfileCases[] = {
    {"EnginePrepareHandsTextOn", "TAV-120020000-X", true, 0, "Prepare SELECT A FROM T"},
    {"EngineIgnoresTheFifthDigitForPrepare", "TAV-120090000-X", true, 0, "Prepare SELECT A FROM T"},
    {"TextModeExecutesTextUnchanged", "TAV-110020000-X", false, 0, "ExecuteImmediate SELECT A FROM T"},
    {"FifthDigitOutOfRangeForExecute", "TAV-110090000-X", false, kTavErrInternal, nullptr},
    {"FifthDigitOutOfRangeForPrepare", "TAV-110090000-X", true, kTavErrInternal, nullptr},
    {"FourthDigitOutOfRange", "TAV-110050000-X", true, kTavErrInternal, nullptr},
    {"CheckModeExecute", "TAV-110010000-X", false, static_cast<TavConditionCode>(-1),
     "ExecuteImmediate SELECT A FROM T"},
    {"CheckModePrepare", "TAV-110010000-X", true, static_cast<TavConditionCode>(-1), "Prepare SELECT A FROM T"},
    {"TreeModeExecute", "TAV-110000000-X", false, static_cast<TavConditionCode>(-1), "ExecuteTree"},
    {"TreeModePrepare", "TAV-110000000-X", true, static_cast<TavConditionCode>(-1), "PrepareTree"},
};

class DriverServerProfileTest : public DriverServerTest, public ::testing::WithParamInterface<ProfileCase> {
 protected:
  // Replaces the base SetUp instead of extending it, so the only server started is the one with
  // the case's identification.
  void SetUp() override { Start(GetParam().ident); }
};

TEST_P(DriverServerProfileTest, StatementTextFollowsTheProfile) {
  const ProfileCase& p = GetParam();
  const TavDrvHandle c = Connect();
  ASSERT_NE(c, 0u);
  const CTavUcStr text("SELECT A FROM T");
  TavConditionCode expected = p.code;
  // Runs the parser on the same text to learn the expected code, so these cases hold whether or
  // not the parser accepts it. If it does, expected becomes 0 and the log entry is required.
  if (expected == static_cast<TavConditionCode>(-1)) {
    CTavParser parser(text);
    expected = RaisedBy([&] { parser.Check(); });
  }
  TavDrvHandle s = 0;
  const TavConditionCode raised = RaisedBy([&] {
    if (p.prepare)
      mServer->Prepare(&mArea, c, &s, &text);
    else
      mServer->ExecuteImmediate(&mArea, c, &text);
  });
  EXPECT_EQ(raised, expected);
  if (expected == 0) {
    EXPECT_TRUE(mLog.Has(p.logged)) << p.logged;
    if (p.prepare) {
      EXPECT_NE(s, 0u);
    }
  } else {
    // A raise must leave neither a handle nor a live statement behind. For ExecuteImmediate the
    // handle check holds trivially, since s is never passed.
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(mLog.liveStatements, 0);
    if (p.logged) {
      EXPECT_FALSE(mLog.Has(p.logged));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, DriverServerProfileTest, ::testing::ValuesIn(kProfileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The handle tree ------------------------------------------------------------------

TEST(SrvHandleTest, NodesGetDistinctNonzeroIdsAndAreFoundByKind) {
  // The root sits on the stack and the nodes on the heap; deleting a node deletes its children, so
  // the tests do not delete the nodes themselves.
  CTavSrvHandle root;
  auto* connection = new CTavSrvHandle(&root, kTavObjConnection);
  auto* statement = new CTavSrvHandle(connection, kTavObjStatement);
  auto* cursor = new CTavSrvHandle(statement, kTavObjCursor);
  EXPECT_EQ(root.Id(), 0u);
  EXPECT_NE(connection->Id(), 0u);
  EXPECT_NE(statement->Id(), connection->Id());
  EXPECT_NE(cursor->Id(), statement->Id());
  // Three nodes were added, so the root itself is not counted.
  EXPECT_EQ(root.TreeSize(), 3u);
  EXPECT_EQ(root.Find(statement->Id(), kTavObjStatement), statement);
  EXPECT_EQ(root.Find(statement->Id(), kTavObjCursor), nullptr);
  // Kind 0 matches a node of any kind.
  EXPECT_EQ(root.Find(cursor->Id(), 0), cursor);
  // The root's id is 0, yet looking up 0 finds nothing, so 0 can serve as the handle for no
  // object.
  EXPECT_EQ(root.Find(0, 0), nullptr);
  // Any node finds the whole tree's nodes.
  EXPECT_EQ(cursor->Find(connection->Id(), kTavObjConnection), connection);
  EXPECT_EQ(root.First(), connection);
  EXPECT_EQ(statement->Parent(), connection);
}

TEST(SrvHandleTest, ANewNodeGoesToTheHeadOfItsParentsList) {
  CTavSrvHandle root;
  auto* first = new CTavSrvHandle(&root, kTavObjConnection);
  auto* second = new CTavSrvHandle(&root, kTavObjConnection);
  EXPECT_EQ(root.First(), second);
  // Next takes no argument and continues from where First left off, so First has to be called
  // before it.
  EXPECT_EQ(root.Next(), first);
}

TEST(SrvHandleTest, DeletingANodeTakesItAndItsChildrenOutOfTheTree) {
  CTavSrvHandle root;
  auto* connection = new CTavSrvHandle(&root, kTavObjConnection);
  auto* statement = new CTavSrvHandle(connection, kTavObjStatement);
  auto* cursor = new CTavSrvHandle(statement, kTavObjCursor);
  // Saved beforehand, because the cursor is deleted along with its statement.
  const uint32_t cursorId = cursor->Id();
  auto* other = new CTavSrvHandle(connection, kTavObjStatement);
  delete statement;
  // Four nodes less the statement and its cursor leaves the connection and the other statement.
  EXPECT_EQ(root.TreeSize(), 2u);
  EXPECT_EQ(root.Find(cursorId, 0), nullptr);
  EXPECT_EQ(connection->Count(), 1);
  EXPECT_EQ(connection->First(), other);
}

TEST(SrvHandleTest, NodeOwnsItsAreaAndLeavesTheObjectAlone) {
  bool deleted = false;
  // Sets the flag from its destructor, so the test can tell whether the object was deleted along
  // with its node.
  struct Watched : CTavDbmsObject {
    bool* flag;
    explicit Watched(bool* f) : flag(f) {}
    ~Watched() override { *flag = true; }
    int32_t Kind() override { return kTavObjConnection; }
  };
  std::unique_ptr<Watched> object(new Watched(&deleted));
  {
    CTavSrvHandle root;
    auto* node = new CTavSrvHandle(&root, kTavObjConnection);
    auto* area = new CTavDDA();
    area->Create(50);
    // The node takes over the area here, so the test does not delete it.
    node->SetArea(area);
    *node->ObjectSlot() = TavDrvHandleOf(object.get());
    EXPECT_EQ(node->Object(), object.get());
    EXPECT_EQ(node->Area(), area);
  }
  // The tree is gone at this point, while the unique_ptr still holds the object; a set flag would
  // mean the node had deleted it.
  EXPECT_FALSE(deleted);
}

}  // namespace
