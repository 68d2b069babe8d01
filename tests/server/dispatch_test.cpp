// Tests of the dispatcher over a shared-memory request buffer, in process:
// request records built with CTavMessage go through the same steps as in a
// connection thread (written into the block, copied out, served, answered in
// the block), and the replies are read back as a client reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/ipc.h"
#include "tav/protocol/server/dispatch.h"
#include "tav/protocol/server/drvserver.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/parse/parser.h"
#include "tav/values/ident.h"
#include "tests/foundation/raised.h"
#include "tests/server/stubmodule.h"

namespace {

using tavstub::CStubLog;
using tavstub::StubHookConfig;

constexpr TavConditionCode kStubFailure = 0x4000;  // any condition the stub raises
constexpr TavConditionCode kNotSupported = 0xA00F;

using Items = std::function<void(CTavMessage&)>;

// A reply as the client reads it.
struct Reply {
  // The has flags tell an absent item from one that holds zero: a reply without tag 2 is a success
  // and leaves code at 0. Tag 11 carries the handle of a new node, but also the value GetInfo
  // answers, so handle holds either one.
  bool hasCode = false;
  TavConditionCode code = 0;
  bool hasArea = false;
  CTavDDA area;
  bool hasHandle = false;
  uint32_t handle = 0;
};

// Item 11 alone; item 11 and the text as item 12 (sent only when it holds text).
Items Handle(uint32_t h) {
  // The handle is captured by value because the function runs later, inside WriteRequest. It runs
  // twice there, so an Items function must put the same items both times.
  return [h](CTavMessage& m) { m.PutULong(11, h); };
}
Items HandleText(uint32_t h, const char* text) {
  // The text is captured as a pointer, not copied, so it has to live until the request is written.
  // String literals do.
  return [h, text](CTavMessage& m) {
    m.PutULong(11, h);
    CTavUcStr s(text);
    if (s.ByteSize()) m.PutUcStr(12, s);
  };
}

// Plays both ends of one connection. mBlock stands for the shared memory, mCopy for the server's
// private copy of the request, mRoot for the tree of connection, statement and cursor nodes that
// handles name, and mLog for what the stub driver was asked. Most tests send requests with Request
// and then compare the reply with the tree and the log.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(tavstub::kEngineIdent); }
  void TearDown() override { Stop(); }

  void Start(const char* ident) {
    // The stub's settings are shared by the whole process, so each of them is set again here
    // before the server starts, whatever an earlier test left behind.
    StubHookConfig().ident = ident;
    StubHookConfig().log = &mLog;
    StubHookConfig().noModule = false;
    mServer.reset(new CTavDriverServer());
    mRoot.reset(new CTavSrvHandle());
    CTavDDA area;
    area.Create(10);
    // A failed check returns from Start with the server set but no channel and an empty block.
    // Stop copes with that, because it asks for mServer alone and resets the other pointers, null
    // or not.
    ASSERT_EQ(RaisedBy([&] { mServer->Init(&area); }), 0u);
    mChannel.reset(new CTavSrvShmChannel());
    // The channel borrows the server and the root and owns neither, so both have to outlive it.
    // Stop releases them in that order.
    mChannel->SetContext(mServer.get(), mRoot.get());
    mBlock.assign(kTavConnBlockSize, 0);
  }

  // As the connection thread ends a connection: the tree, then Term.
  void Stop() {
    // Makes a second Stop, or one without a Start, do nothing.
    if (!mServer) return;
    mChannel.reset();
    // Deleting the root deletes the nodes below it, which closes their driver objects through the
    // stub. This has to come before Term, while the server can still serve them.
    mRoot.reset();
    CTavDDA area;
    area.Create(10);
    // The result is dropped on purpose: a condition raised by Term must not keep the server from
    // being deleted or the log from being detached.
    RaisedBy([&] { mServer->Term(&area); });
    mServer.reset();
    // mLog ends with the fixture while the settings live on, so the pointer is taken back. This
    // comes last because the steps before it may still write to the log.
    StubHookConfig().log = nullptr;
  }

  // Writes a request record (tags 0 and 3, then `items`) into the block.
  uint32_t WriteRequest(int32_t code, const Items& items, int32_t version = kTavProtocolVersion) {
    CTavMessage m;
    // The same pass runs twice. With no buffer attached the message only counts, which gives the
    // length; the second run writes into the block. Both runs must produce the same items, or the
    // length would not match the record.
    auto pass = [&] {
      m.PutLong(0, version);
      m.PutLong(3, code);
      if (items) items(m);
    };
    m.Attach(nullptr);
    pass();
    const uint32_t n = m.Length();
    // This only records a failure and does not stop the write that follows, so requests in these
    // tests have to stay below the block size.
    EXPECT_LE(n, mBlock.size());
    m.Attach(mBlock.data(), n);
    pass();
    return n;
  }

  // One exchange as in the shared-memory transport. Answers the request code
  // the frame saw.
  int32_t Exchange(int32_t code, const Items& items = nullptr, int32_t version = kTavProtocolVersion) {
    const uint32_t n = WriteRequest(code, items, version);
    // The reply goes into the same block as the request. Without the copy, the first reply bytes
    // would overwrite items the server has still to read.
    mCopy.assign(mBlock.begin(), mBlock.begin() + n);
    // The last argument 0 leaves the memory with the caller, so the channel does not free the
    // vectors' storage.
    mChannel->AttachInput(mCopy.data(), n, 0);
    mChannel->AttachOutput(mBlock.data(), static_cast<uint32_t>(mBlock.size()), 0);
    int32_t seen = 0;
    const TavConditionCode alone = TavServeRequest(mChannel.get(), &seen);
    // A nonzero result means that no usable reply was written and that this code has to be sent
    // alone. Putting it into the block then gives a reply with tag 2 and neither area nor handle.
    // With 0 the reply is already in the block.
    if (alone) {
      EXPECT_EQ(TavPutReplyCode(mChannel.get(), alone), 1);
    }
    EXPECT_EQ(TavCurrentDDA(), nullptr) << "no area stays current after a request";
    return seen;
  }

  Reply Read() {
    Reply r;
    CTavMessage m;
    m.AttachRecord(mBlock.data(), static_cast<uint32_t>(mBlock.size()));
    if (m.Find(2)) {
      r.hasCode = true;
      int32_t code = 0;
      m.GetLong(2, &code);
      // The code travels as a signed 32-bit item and is turned back into the unsigned condition
      // code here.
      r.code = static_cast<TavConditionCode>(code);
    }
    if (m.Find(4)) {
      r.hasArea = true;
      m.GetNested(4, r.area);
    }
    if (m.Find(11)) {
      r.hasHandle = true;
      m.GetULong(11, &r.handle);
    }
    EXPECT_FALSE(m.Find(0)) << "replies carry no tag 0";
    return r;
  }

  // The request codes used with it are 2 connect, 3 disconnect, 4 execute immediate, 5 native
  // text, 7 prepare, 9 execute, 10 free statement, 11 declare, 12 open, 13 close, 14 fetch, 15
  // driver call and 18 GetInfo. Codes 6 and 8 are the inter-database forms of 4 and 7.
  Reply Request(int32_t code, const Items& items = nullptr) {
    Exchange(code, items);
    return Read();
  }


  // An empty user or password is left out of the request and not sent as an empty item. After a
  // failure the answer is 0, a handle no node has, so requests that follow are refused too.
  uint32_t Connect(const char* env = "SALES", const char* user = "ANNA", const char* pwd = "secret") {
    Reply r = Request(2, [&](CTavMessage& m) {
      m.PutUcStr(11, CTavUcStr(env));
      if (*user) m.PutUcStr(12, CTavUcStr(user));
      if (*pwd) m.PutUcStr(13, CTavUcStr(pwd));
    });
    EXPECT_FALSE(r.hasCode) << std::hex << r.code;
    return r.handle;
  }
  uint32_t Prepare(uint32_t connection, const char* text = "SELECT A FROM T") {
    Reply r = Request(7, HandleText(connection, text));
    EXPECT_FALSE(r.hasCode) << std::hex << r.code;
    return r.handle;
  }
  // Items 12 and 13 are always sent, since the server refuses a declaration without them. Item 14
  // is left out when name is null. The name is captured as a pointer and has to live until the
  // request is written.
  static Items CursorItems(uint32_t statement, const char* name, uint32_t scroll, uint32_t insensitive) {
    return [=](CTavMessage& m) {
      m.PutULong(11, statement);
      m.PutULong(12, scroll);
      m.PutULong(13, insensitive);
      if (name) {
        CTavIdent ident{CTavUcStr(name)};
        m.PutNested(14, ident);
      }
    };
  }
  uint32_t Declare(uint32_t statement, const char* name = "C1") {
    Reply r = Request(11, CursorItems(statement, name, 1, 0));
    EXPECT_FALSE(r.hasCode) << std::hex << r.code;
    return r.handle;
  }
  // The driver-side area of the node that `handle` names (it must exist).
  CTavDDA* NodeArea(uint32_t handle) {
    // Goes to the server's tree directly, which is possible because the test runs in the same
    // process. This shows state that a reply does not carry, such as the capacity or the command
    // code left behind.
    CTavSrvHandle* node = mRoot->Find(handle, 0);
    EXPECT_NE(node, nullptr);
    // The check before this records the failure but does not return, so callers get an empty area
    // in place of a null pointer and can go on safely to their own checks.
    static CTavDDA none;
    return node ? node->Area() : &none;
  }
  static std::string ServerName(const CTavDDA& area) {
    CTavUcStr s;
    area.GetServerName(&s);
    return tavstub::Narrow(s);
  }

  CStubLog mLog;
  std::unique_ptr<CTavDriverServer> mServer;
  std::unique_ptr<CTavSrvHandle> mRoot;
  std::unique_ptr<CTavSrvShmChannel> mChannel;
  std::vector<uint8_t> mBlock;
  std::vector<uint8_t> mCopy;
};

// --- Connect ---------------------------------------------------------------------

TEST_F(DispatchTest, ConnectRepliesTheNewConnectionAreaAndHandle) {
  Reply r = Request(2, [](CTavMessage& m) {
    m.PutUcStr(11, CTavUcStr("SALES"));
    m.PutUcStr(12, CTavUcStr("ANNA"));
    m.PutUcStr(13, CTavUcStr("secret"));
  });
  ASSERT_FALSE(r.hasCode) << std::hex << r.code;
  ASSERT_TRUE(r.hasArea);
  ASSERT_TRUE(r.hasHandle);
  EXPECT_NE(r.handle, 0u);
  EXPECT_TRUE(mLog.Has("Connect SALES/ANNA/secret"));
  EXPECT_EQ(r.area.StatementCode(), 0);
  // The command code is read from the node and not from the reply, while the statement code is
  // taken from the reply.
  EXPECT_EQ(NodeArea(r.handle)->CommandCode(), 12);
  EXPECT_EQ(NodeArea(r.handle)->Capacity(), kTavNodeAreaCapacity);
  EXPECT_EQ(ServerName(r.area), tavstub::kEngineIdent);
  // Profile 1,2,0,0,2: the session answers the capability word.
  uint32_t caps = 0;
  r.area.GetCapabilities(&caps);
  // The session adds its own bits to the stub's word: bits 4 and 5 from 0x30 and bits 24 to 31
  // from 0xFF000000. Under the factory profile the same request answers the stub's word without
  // them.
  EXPECT_EQ(caps, static_cast<uint32_t>(tavstub::kStubCapabilities) | 0xFF000030u);
  // TreeSize leaves the root out: one connection gives 1, and a tree without connections gives 0.
  EXPECT_EQ(mRoot->TreeSize(), 1u);
  EXPECT_EQ(mLog.liveConnections, 1);
}

TEST_F(DispatchTest, ConnectWithOnlyTheEnvironmentPassesEmptyUserAndPassword) {
  Connect("SALES", "", "");
  // The stub logs environment, user and password with a slash between them, so two missing items
  // leave two slashes at the end.
  EXPECT_TRUE(mLog.Has("Connect SALES//"));
}

TEST_F(DispatchTest, FailedConnectDeletesTheNodeAndRepliesItsConditions) {
  // Failures are set by operation name and stay in force until the map is cleared. The name is the
  // stub's name for the operation, not the request code.
  mLog.failures["Connect"] = kStubFailure;
  Reply r = Request(2, [](CTavMessage& m) { m.PutUcStr(11, CTavUcStr("SALES")); });
  ASSERT_TRUE(r.hasCode);
  EXPECT_EQ(r.code, kStubFailure);
  ASSERT_TRUE(r.hasArea);
  ASSERT_EQ(r.area.Count(), 1);
  EXPECT_EQ(r.area.Code(0), kStubFailure);
  EXPECT_FALSE(r.hasHandle);
  // The node is created before the driver is asked, so a refused connect has to take it out again.
  // The client got no handle and could never disconnect it.
  EXPECT_EQ(mRoot->TreeSize(), 0u);
  EXPECT_EQ(mLog.liveConnections, 0);
  // The connection stays usable.
  mLog.failures.clear();
  EXPECT_NE(Connect(), 0u);
}

struct IdentCase {
  const char* name;
  const char* ident;
  TavConditionCode code;
};

class DispatchIdentTest : public DispatchTest, public ::testing::WithParamInterface<IdentCase> {
 protected:
  // Replaces the base SetUp, so the server is started once, with the identification of the case.
  // GetParam is already usable here.
  void SetUp() override { Start(GetParam().ident); }
};

TEST_P(DispatchIdentTest, IdentificationIsCheckedAndShownInTheArea) {
  Reply r = Request(2, [](CTavMessage& m) { m.PutUcStr(11, CTavUcStr("SALES")); });
  EXPECT_EQ(r.hasCode ? r.code : 0u, GetParam().code);
  ASSERT_TRUE(r.hasArea);
  // Holds for refused drivers as well: the name is put into the area before the check fails, so
  // the client can see which driver was turned down.
  EXPECT_EQ(ServerName(r.area), GetParam().ident);
  EXPECT_EQ(r.hasHandle, GetParam().code == 0);
  EXPECT_EQ(mLog.liveConnections, GetParam().code == 0 ? 1 : 0);
  if (GetParam().code) {
    ASSERT_GE(r.area.Count(), 1);
    EXPECT_EQ(r.area.Code(0), GetParam().code);
  }
}

// The accepted row has the prefix TAV- and nine digits, 13 characters in all. The row with 10
// characters has the right prefix but is too short, and TAX- fails on the prefix although it is
// long enough.
const IdentCase kIdentCases[] = {
    {"ExactlyThirteen", "TAV-120020000", 0},
    {"OnlyTen", "TAV-120020", kTavErrDriverName},
    {"OtherPrefix", "TAX-120020000-STUB", kTavErrDriverName},
    {"Empty", "", kTavErrDriverName},
};
INSTANTIATE_TEST_SUITE_P(Idents, DispatchIdentTest, ::testing::ValuesIn(kIdentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Every request on a connection, a statement and a cursor ------------------------

struct RequestCase {
  // A row describes one request against a ready connection, statement and cursor. The handles are
  // known only at run time, so the row holds a function that takes all three and picks the one it
  // needs.
  const char* name;
  int32_t code;
  // Items from the handles of a connection, a statement and a cursor.
  std::function<Items(uint32_t, uint32_t, uint32_t)> items;
  const char* logged;        // what the stub was asked, or null
  TavConditionCode failure;  // the reply's code, 0 for success
  int32_t command;           // command code of the node's area afterwards
  int32_t node;              // the node addressed: 0 connection, 1 statement, 2 cursor, -1 a new one
};

// Rows with no logged text make no statement about the stub. The two inter-database rows use that,
// and they are also the rows that expect a failure code.
const RequestCase kRequestCases[] = {
    {"ExecuteImmediate", 4, [](uint32_t c, uint32_t, uint32_t) { return HandleText(c, "DELETE FROM T"); },
     "ExecuteImmediate DELETE FROM T", 0, 33, 0},
    {"ExecuteImmediateWithoutText", 4, [](uint32_t c, uint32_t, uint32_t) { return Handle(c); },
     "ExecuteImmediate ", 0, 33, 0},
    {"ExecuteNative", 5, [](uint32_t c, uint32_t, uint32_t) { return HandleText(c, "PACK T"); },
     "ExecuteNative PACK T", 0, 33, 0},
    // X is no environment of the test's TAV.INI: the session reaches for
    // it and the table is unaccessible.
    {"ExecuteImmediateInterDbOfAnUnknownEnvironment", 6,
     [](uint32_t c, uint32_t, uint32_t) { return HandleText(c, "DELETE FROM T@X"); }, nullptr,
     0x3787, 33, 0},
    {"PrepareInterDbOfAnUnknownEnvironment", 8,
     [](uint32_t c, uint32_t, uint32_t) { return HandleText(c, "SELECT A FROM T@X"); }, nullptr,
     0x3787, 39, -1},
    {"Execute", 9, [](uint32_t, uint32_t s, uint32_t) { return Handle(s); }, "Execute", 0, 34, 1},
    {"OpenCursor", 12, [](uint32_t, uint32_t, uint32_t k) { return Handle(k); }, "OpenCursor", 0, 38, 2},
    {"CloseCursor", 13, [](uint32_t, uint32_t, uint32_t k) { return Handle(k); }, "CloseCursor", 0,
     10, 2},
    {"Fetch", 14,
     [](uint32_t, uint32_t, uint32_t k) -> Items {
       return [k](CTavMessage& m) {
         m.PutULong(11, k);
         // Item 12 is unsigned and item 13 signed. The logged "Fetch 5 -3" shows that a negative
         // offset arrives with its sign.
         m.PutULong(12, 5);
         m.PutLong(13, -3);
       };
     },
     "Fetch 5 -3", 0, 35, 2},
    {"DriverCall", 15, [](uint32_t c, uint32_t, uint32_t) { return Handle(c); }, "DriverCall", 0, 0, 0},
};

class DispatchRequestTest : public DispatchTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(DispatchRequestTest, RunsTheOperationAndRepliesTheArea) {
  const RequestCase& c = GetParam();
  const uint32_t connection = Connect();
  const uint32_t statement = Prepare(connection);
  const uint32_t cursor = Declare(statement);
  // Taken after the setup, so it is 3: connection, statement and cursor. The same count at the end
  // shows that no request in the table leaves a node behind, the failed prepare with its new node
  // included.
  const size_t nodes = mRoot->TreeSize();
  Reply r = Request(c.code, c.items(connection, statement, cursor));
  EXPECT_EQ(r.hasCode ? r.code : 0u, c.failure);
  ASSERT_TRUE(r.hasArea);
  const uint32_t handles[3] = {connection, statement, cursor};
  // A row with node -1 addresses a statement that is gone again by the time the reply is read, so
  // there is no area left to ask for its command code.
  if (c.node >= 0) {
    EXPECT_EQ(NodeArea(handles[c.node])->CommandCode(), c.command);
  }
  if (c.failure) {
    ASSERT_GE(r.area.Count(), 1);
    EXPECT_EQ(r.area.Code(0), c.failure);
  } else {
    EXPECT_EQ(r.area.Count(), 0);
  }
  EXPECT_FALSE(r.hasHandle);
  if (c.logged) {
    EXPECT_TRUE(mLog.Has(c.logged)) << c.logged;
  }
  EXPECT_EQ(mRoot->TreeSize(), nodes);
}

INSTANTIATE_TEST_SUITE_P(Requests, DispatchRequestTest, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Under this profile the driver gets the client's text as it was sent. The factory profile tests
// further down cover the other way, where the server parses the text and prints it again.
TEST_F(DispatchTest, PrepareHandsTheTextUnchangedUnderTheEngineProfile) {
  const uint32_t connection = Connect();
  Reply r = Request(7, HandleText(connection, "SELECT A FROM T"));
  ASSERT_FALSE(r.hasCode) << std::hex << r.code;
  ASSERT_TRUE(r.hasHandle);
  EXPECT_NE(r.handle, connection);
  EXPECT_TRUE(mLog.Has("Prepare SELECT A FROM T"));
  EXPECT_EQ(NodeArea(r.handle)->CommandCode(), 39);
  EXPECT_EQ(NodeArea(r.handle)->Capacity(), kTavNodeAreaCapacity);
  // The statement's area takes the connection's server name and capabilities.
  EXPECT_EQ(ServerName(r.area), tavstub::kEngineIdent);
  uint32_t caps = 0;
  r.area.GetCapabilities(&caps);
  EXPECT_EQ(caps, static_cast<uint32_t>(tavstub::kStubCapabilities) | 0xFF000030u);
  EXPECT_EQ(mLog.liveStatements, 1);
}

TEST_F(DispatchTest, FailedPrepareLeavesNoStatementAndRepliesTheNewArea) {
  const uint32_t connection = Connect();
  mLog.failures["Prepare"] = kStubFailure;
  Reply r = Request(7, HandleText(connection, "SELECT A FROM T"));
  ASSERT_TRUE(r.hasCode);
  EXPECT_EQ(r.code, kStubFailure);
  ASSERT_TRUE(r.hasArea);
  // The new node went with the failure; the reply still carried its area.
  ASSERT_EQ(r.area.Count(), 1);
  EXPECT_FALSE(r.hasHandle);
  // The one node left is the connection.
  EXPECT_EQ(mRoot->TreeSize(), 1u);
  EXPECT_EQ(mLog.liveStatements, 0) << "a statement that did not prepare is freed";
}

TEST_F(DispatchTest, DeclareCursorCopiesTheStatementAreaAndPassesNameAndFlags) {
  const uint32_t connection = Connect();
  const uint32_t statement = Prepare(connection);
  Reply r = Request(11, CursorItems(statement, "C1", 1, 1));
  ASSERT_FALSE(r.hasCode) << std::hex << r.code;
  ASSERT_TRUE(r.hasHandle);
  EXPECT_TRUE(mLog.Has("DeclareCursor C1 1 1"));
  // The two codes differ: the reply's statement code for a declaration is 18, while the command
  // code in the new node's area is 1.
  EXPECT_EQ(r.area.StatementCode(), 18);
  EXPECT_EQ(NodeArea(r.handle)->CommandCode(), 1);
  EXPECT_EQ(ServerName(r.area), tavstub::kEngineIdent);
  EXPECT_EQ(NodeArea(r.handle)->Capacity(), kTavNodeAreaCapacity);
  // The copy is the cursor's own: the statement's area keeps its codes.
  Reply s = Request(9, Handle(statement));
  // If cursor and statement shared one area, the 18 of the declaration would show up here in place
  // of 0.
  EXPECT_EQ(s.area.StatementCode(), 0);
}

TEST_F(DispatchTest, DeclareCursorWithoutNamePassesAnEmptyName) {
  const uint32_t statement = Prepare(Connect());
  Reply r = Request(11, CursorItems(statement, nullptr, 0, 0));
  ASSERT_FALSE(r.hasCode) << std::hex << r.code;
  // There are two blanks after the operation because the empty name stands between them.
  EXPECT_TRUE(mLog.Has("DeclareCursor  0 0"));
}

TEST_F(DispatchTest, FailedDeclareCursorDeletesTheNewNode) {
  const uint32_t statement = Prepare(Connect());
  mLog.failures["DeclareCursor"] = kStubFailure;
  const size_t nodes = mRoot->TreeSize();
  Reply r = Request(11, CursorItems(statement, "C1", 0, 0));
  EXPECT_EQ(r.code, kStubFailure);
  EXPECT_FALSE(r.hasHandle);
  EXPECT_EQ(mRoot->TreeSize(), nodes);
}

// --- Areas --------------------------------------------------------------------------

TEST_F(DispatchTest, ConditionsAreClearedAfterEachReply) {
  // The same request is sent twice on one connection, failing and then succeeding, so a condition
  // left in the connection's area would appear in the second reply.
  const uint32_t connection = Connect();
  mLog.failures["ExecuteImmediate"] = kStubFailure;
  Reply failed = Request(4, HandleText(connection, "DELETE FROM T"));
  ASSERT_EQ(failed.code, kStubFailure);
  ASSERT_EQ(failed.area.Count(), 1);
  mLog.failures.clear();
  Reply next = Request(4, HandleText(connection, "DELETE FROM T"));
  EXPECT_FALSE(next.hasCode);
  EXPECT_EQ(next.area.Count(), 0) << "each condition reaches the client once";
}

TEST_F(DispatchTest, EachNodeWorksInItsOwnArea) {
  const uint32_t connection = Connect();
  const uint32_t statement = Prepare(connection);
  mLog.failures["Execute"] = kStubFailure;
  // The failing request addresses the statement and the following one the connection, so a
  // condition put into the wrong area would be seen there.
  Reply failed = Request(9, Handle(statement));
  ASSERT_EQ(failed.code, kStubFailure);
  EXPECT_EQ(NodeArea(statement)->CommandCode(), 34);
  mLog.failures.clear();
  // The connection's area saw nothing of the statement's failure.
  Reply other = Request(15, Handle(connection));
  EXPECT_FALSE(other.hasCode);
  EXPECT_EQ(other.area.Count(), 0);
  EXPECT_EQ(NodeArea(connection)->CommandCode(), 0);
}

TEST_F(DispatchTest, ExecuteTakesTheCallersAreaButKeepsItsStatementCode) {
  const uint32_t statement = Prepare(Connect());
  CTavDDA caller;
  caller.Create(10);
  // 77 is a value the execution would not set. The reply has to show 0, which is the statement's
  // own code, while the table name ORDERS comes through from the caller's area.
  caller.SetStatementCode(77);
  caller.SetRowCount(5);
  caller.SetTableName(CTavUcStr("ORDERS"));
  Reply r = Request(9, [&](CTavMessage& m) {
    m.PutULong(11, statement);
    m.PutNested(4, caller);
  });
  ASSERT_FALSE(r.hasCode) << std::hex << r.code;
  EXPECT_EQ(r.area.StatementCode(), 0);
  EXPECT_EQ(NodeArea(statement)->CommandCode(), 34);
  CTavUcStr table;
  r.area.TableName(&table);
  EXPECT_EQ(tavstub::Narrow(table), "ORDERS");
}

TEST_F(DispatchTest, MalformedCallerAreaIsAnsweredAloneAndLeavesTheNodeArea) {
  const uint32_t statement = Prepare(Connect());
  Reply r = Request(9, [&](CTavMessage& m) {
    m.PutULong(11, statement);
    // Item 4 is present but holds no encoded area. The request has to be refused before the driver
    // is called, as the missing log entry shows.
    const uint8_t junk[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    m.PutBytes(4, junk, sizeof junk);
  });
  EXPECT_EQ(r.code, kTavErrInternal);
  EXPECT_FALSE(r.hasArea);
  EXPECT_FALSE(mLog.Has("Execute"));
  Reply next = Request(9, Handle(statement));
  EXPECT_FALSE(next.hasCode);
  // The server name was put there by the prepare. Finding it unchanged shows that reading the bad
  // area did not leave the node's area half overwritten.
  EXPECT_EQ(ServerName(*NodeArea(statement)), tavstub::kEngineIdent);
}

// --- Disconnect and FreeStatement ------------------------------------------------------

TEST_F(DispatchTest, DisconnectDeletesTheConnectionWithItsStatementsAndCursors) {
  const uint32_t connection = Connect();
  const uint32_t statement = Prepare(connection);
  const uint32_t cursor = Declare(statement);
  ASSERT_EQ(mRoot->TreeSize(), 3u);
  Reply r = Request(3, [&](CTavMessage& m) {
    m.PutULong(11, connection);
    // Item 12 may be left out: the test of the failed disconnect sends the handle alone and still
    // reaches the driver.
    m.PutLong(12, 0);
  });
  ASSERT_FALSE(r.hasCode) << std::hex << r.code;
  EXPECT_FALSE(r.hasArea && r.area.Count() > 0);
  EXPECT_EQ(mRoot->TreeSize(), 0u);
  EXPECT_EQ(mLog.liveConnections, 0);
  EXPECT_EQ(mLog.liveStatements, 0);
  EXPECT_EQ(mLog.liveCursors, 0);
  // The nodes below the connection went with it, so their handles are now treated like handles
  // that never existed.
  EXPECT_EQ(Request(12, Handle(cursor)).code, kTavErrInternal);
  EXPECT_EQ(Request(9, Handle(statement)).code, kTavErrInternal);
}

TEST_F(DispatchTest, FailedDisconnectKeepsTheNodeAndClearsItsArea) {
  const uint32_t connection = Connect();
  mLog.failures["Disconnect"] = kStubFailure;
  Reply r = Request(3, Handle(connection));
  EXPECT_EQ(r.code, kStubFailure);
  EXPECT_EQ(mRoot->TreeSize(), 1u);
  // The area keeps the command code 22 of the failed request but not its condition, which went out
  // with the reply. The next request on the node thus starts without conditions.
  EXPECT_EQ(NodeArea(connection)->CommandCode(), 22);
  EXPECT_EQ(NodeArea(connection)->Count(), 0);
  mLog.failures.clear();
  Reply next = Request(15, Handle(connection));
  EXPECT_FALSE(next.hasCode);
  EXPECT_EQ(next.area.Count(), 0);
}

TEST_F(DispatchTest, FreeStatementDeletesTheNodeWithItsCursors) {
  const uint32_t connection = Connect();
  const uint32_t statement = Prepare(connection);
  const uint32_t cursor = Declare(statement);
  Reply r = Request(10, Handle(statement));
  ASSERT_FALSE(r.hasCode) << std::hex << r.code;
  EXPECT_EQ(r.area.Count(), 0);
  EXPECT_EQ(mRoot->TreeSize(), 1u);
  EXPECT_EQ(mLog.liveStatements, 0);
  EXPECT_EQ(mLog.liveCursors, 0);
  // The client still knows the cursor's handle, but the cursor went with its statement and the
  // handle names nothing any more.
  EXPECT_EQ(Request(13, Handle(cursor)).code, kTavErrInternal);
}

TEST_F(DispatchTest, FailedFreeStatementKeepsTheNode) {
  const uint32_t statement = Prepare(Connect());
  mLog.failures["FreeStatement"] = kStubFailure;
  EXPECT_EQ(Request(10, Handle(statement)).code, kStubFailure);
  EXPECT_EQ(NodeArea(statement)->CommandCode(), 21);
  mLog.failures.clear();
  // A refused free must leave the driver's statement as well as the node, so the same handle can
  // still be executed.
  EXPECT_FALSE(Request(9, Handle(statement)).hasCode);
}

// --- GetInfo -----------------------------------------------------------------------

TEST_F(DispatchTest, GetInfoRepliesTheValueAndTheAreaOnlyForCodeSeven) {
  const uint32_t connection = Connect();
  const uint32_t statement = Prepare(connection);
  const uint32_t cursor = Declare(statement);
  // Item 12 of this request is the information code. The value comes back in item 11, so the
  // checks below read it from Reply::handle; for the statement and code 3 it is kStatementInfoBase
  // + 3.
  auto info = [&](uint32_t handle, uint32_t code) {
    return Request(18, [=](CTavMessage& m) {
      m.PutULong(11, handle);
      m.PutULong(12, code);
    });
  };
  Reply s = info(statement, 3);
  ASSERT_FALSE(s.hasCode) << std::hex << s.code;
  EXPECT_FALSE(s.hasArea);
  EXPECT_EQ(s.handle, static_cast<uint32_t>(tavstub::kStatementInfoBase + 3));
  Reply k = info(cursor, 7);
  EXPECT_TRUE(k.hasArea);
  EXPECT_EQ(k.handle, static_cast<uint32_t>(tavstub::kCursorInfoBase + 7));
  // The engine profile: the session answers for the connection.
  Reply c = info(connection, 0);
  EXPECT_EQ(c.handle, static_cast<uint32_t>(tavstub::kStubCapabilities) | 0xFF000030u);
}

TEST_F(DispatchTest, GetInfoConditionsAreClearedUnseen) {
  const uint32_t statement = Prepare(Connect());
  mLog.failures["StatementGetInfo"] = kStubFailure;
  // The reply for code 3 carries no area, so the client gets the failure code but never the
  // condition itself. It has to be cleared all the same, or the next Execute on this statement
  // would deliver it as its own.
  Reply r = Request(18, [=](CTavMessage& m) {
    m.PutULong(11, statement);
    m.PutULong(12, 3);
  });
  EXPECT_EQ(r.code, kStubFailure);
  mLog.failures.clear();
  Reply next = Request(9, Handle(statement));
  EXPECT_EQ(next.area.Count(), 0);
}

// --- The factory profile -------------------------------------------------------------

class DispatchFactoryTest : public DispatchTest {
 protected:
  void SetUp() override { Start(tavstub::kFactoryIdent); }
};

TEST_F(DispatchFactoryTest, PrepareReprintsTheTextThroughTheDriversFactory) {
  const uint32_t connection = Connect();
  const char* text = "SELECT A FROM T";
  // What the parser makes of the text through the stub's factory.
  CTavUcStr expected;
  tavstub::CStubNodeFactory reference(nullptr);
  CTavParser parser{CTavUcStr(text)};
  // The expected text is worked out with the same stub factory class the server uses, not written
  // down. Should the translation raise, the test expects the same code from the request and no
  // statement, so it holds for either result.
  const TavConditionCode translateCode = RaisedBy([&] { parser.Translate(expected, &reference); });

  Reply r = Request(7, HandleText(connection, text));
  EXPECT_EQ(mLog.factoriesMade, 1);
  // The server owns the factory it asked for and deletes it whether or not the translation
  // succeeded, so this is checked before the two branches.
  EXPECT_EQ(mLog.factoriesDeleted, 1);
  if (translateCode) {
    EXPECT_EQ(r.code, translateCode);
    EXPECT_FALSE(r.hasHandle);
    EXPECT_EQ(mLog.liveStatements, 0);
    EXPECT_FALSE(mLog.Has(std::string("Prepare ") + text));
  } else {
    ASSERT_FALSE(r.hasCode) << std::hex << r.code;
    EXPECT_TRUE(mLog.Has("Prepare " + tavstub::Narrow(expected)));
  }
}

TEST_F(DispatchFactoryTest, CapabilityWordComesFromTheConnection) {
  Reply r = Request(2, [](CTavMessage& m) { m.PutUcStr(11, CTavUcStr("SALES")); });
  ASSERT_FALSE(r.hasCode) << std::hex << r.code;
  uint32_t caps = 0;
  r.area.GetCapabilities(&caps);
  // No session bits are added here, unlike under the engine profile, where 0xFF000030 is joined to
  // the same word.
  EXPECT_EQ(caps, static_cast<uint32_t>(tavstub::kStubCapabilities));
  EXPECT_EQ(mServer->Profile(1), 1);
  EXPECT_EQ(mServer->Profile(4), 3);
}

// --- Malformed and refused requests --------------------------------------------------

struct RefusedCase {
  const char* name;
  int32_t code;
  // Items from the handles of a connection, a statement and a cursor.
  std::function<Items(uint32_t, uint32_t, uint32_t)> items;
  TavConditionCode expected;
};

// The null answer is an empty function. WriteRequest tests for that and sends the version and the
// code alone.
Items WithoutHandle(uint32_t, uint32_t, uint32_t) { return nullptr; }

// The rows fall into three groups: handles that are unknown, missing or of the wrong kind; items
// that are missing or of the wrong type; and request codes nobody handles. The first two are
// answered kTavErrInternal, the last kTavErrFunctionNotSupported. Code 1 is not in the table
// because the transport deals with it.
const RefusedCase kRefusedCases[] = {
    {"UnknownHandle", 4, [](uint32_t, uint32_t, uint32_t) { return Handle(0xDEADBEEF); },
     kTavErrInternal},
    {"ZeroHandle", 9, [](uint32_t, uint32_t, uint32_t) { return Handle(0); }, kTavErrInternal},
    {"MissingHandle", 13, WithoutHandle, kTavErrInternal},
    {"StatementWhereConnectionExpected", 4,
     [](uint32_t, uint32_t s, uint32_t) { return Handle(s); }, kTavErrInternal},
    {"CursorWhereStatementExpected", 9, [](uint32_t, uint32_t, uint32_t k) { return Handle(k); },
     kTavErrInternal},
    {"ConnectionWhereCursorExpected", 14,
     [](uint32_t c, uint32_t, uint32_t) -> Items {
       return [c](CTavMessage& m) {
         // Count and offset are sent in full, so the kind of the handle is the only thing wrong
         // with this request.
         m.PutULong(11, c);
         m.PutULong(12, 1);
         m.PutLong(13, 0);
       };
     },
     kTavErrInternal},
    {"ShortHandleItem", 15,
     [](uint32_t c, uint32_t, uint32_t) -> Items {
       // A 16-bit item under tag 11, where a 32-bit one is read. The server must refuse it and not
       // widen it into a handle that might exist.
       return [c](CTavMessage& m) { m.PutUShort(11, static_cast<uint16_t>(c)); };
     },
     kTavErrInternal},
    {"FetchWithoutOffset", 14,
     [](uint32_t, uint32_t, uint32_t k) -> Items {
       return [k](CTavMessage& m) {
         m.PutULong(11, k);
         m.PutULong(12, 1);
       };
     },
     kTavErrInternal},
    {"DeclareWithoutFlags", 11, [](uint32_t, uint32_t s, uint32_t) { return Handle(s); },
     kTavErrInternal},
    {"GetInfoWithoutCode", 18, [](uint32_t c, uint32_t, uint32_t) { return Handle(c); },
     kTavErrInternal},
    {"TextOfWrongType", 4,
     [](uint32_t c, uint32_t, uint32_t) -> Items {
       return [c](CTavMessage& m) {
         m.PutULong(11, c);
         // PutString writes another item type than PutUcStr, and the server must not take it for
         // the statement text.
         m.PutString(12, "DELETE FROM T");
       };
     },
     kTavErrInternal},
    {"CodeSixteen", 16, WithoutHandle, kTavErrFunctionNotSupported},
    {"CodeSeventeen", 17, WithoutHandle, kTavErrFunctionNotSupported},
    {"CodeNineteen", 19, WithoutHandle, kTavErrFunctionNotSupported},
    {"CodeZero", 0, WithoutHandle, kTavErrFunctionNotSupported},
    {"NegativeCode", -5, WithoutHandle, kTavErrFunctionNotSupported},
};

class DispatchRefusedTest : public DispatchTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(DispatchRefusedTest, IsAnsweredWithTheCodeAloneAndChangesNothing) {
  const RefusedCase& c = GetParam();
  const uint32_t connection = Connect();
  const uint32_t statement = Prepare(connection);
  const uint32_t cursor = Declare(statement);
  // Counted after the setup, whose own calls are in the log already, so any growth comes from the
  // refused request.
  const size_t calls = mLog.calls.size();
  Reply r = Request(c.code, c.items(connection, statement, cursor));
  ASSERT_TRUE(r.hasCode);
  EXPECT_EQ(r.code, c.expected);
  EXPECT_FALSE(r.hasArea);
  EXPECT_FALSE(r.hasHandle);
  EXPECT_EQ(mLog.calls.size(), calls) << "no operation ran";
  EXPECT_EQ(mRoot->TreeSize(), 3u);
  // The connection stays usable.
  EXPECT_FALSE(Request(15, Handle(connection)).hasCode);
}

INSTANTIATE_TEST_SUITE_P(Refused, DispatchRefusedTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatchTest, WrongVersionIsAnsweredIncompatibleAndTheConnectionStaysUsable) {
  const uint32_t connection = Connect();
  // Exchange is called directly because Request always sends the current version. The handle is
  // valid, so the version is the only reason to refuse.
  Exchange(15, Handle(connection), 0x10002);
  Reply r = Read();
  EXPECT_EQ(r.code, kTavErrIncompatible);
  EXPECT_FALSE(r.hasArea);
  EXPECT_FALSE(mLog.Has("DriverCall"));
  EXPECT_FALSE(Request(15, Handle(connection)).hasCode);
  EXPECT_TRUE(mLog.Has("DriverCall"));
}

TEST_F(DispatchTest, MissingVersionOrCodeIsAnsweredInternal) {
  CTavMessage m;
  // The record is built by hand because WriteRequest always puts both the version and the code.
  // The first record has the code without the version, the second the version without the code.
  m.Attach(mBlock.data(), static_cast<uint32_t>(mBlock.size()));
  m.PutLong(3, 15);
  mCopy.assign(mBlock.begin(), mBlock.begin() + m.Length());
  mChannel->AttachInput(mCopy.data(), m.Length(), 0);
  EXPECT_EQ(TavServeRequest(mChannel.get(), nullptr), kTavErrInternal);
  // Attaching again starts a new record at the beginning of the block, over the first one. The
  // server had its own copy, so this does no harm.
  m.Attach(mBlock.data(), static_cast<uint32_t>(mBlock.size()));
  m.PutLong(0, kTavProtocolVersion);
  mCopy.assign(mBlock.begin(), mBlock.begin() + m.Length());
  mChannel->AttachInput(mCopy.data(), m.Length(), 0);
  int32_t seen = 0;
  EXPECT_EQ(TavServeRequest(mChannel.get(), &seen), kTavErrInternal);
  // -1 tells the caller that no request code could be read. The first call passes null for this
  // out value, which is allowed.
  EXPECT_EQ(seen, -1);
}

TEST_F(DispatchTest, EndOfConnectionIsLeftToTheTransport) {
  Connect();
  std::fill(mBlock.begin(), mBlock.end(), 0);
  // The dispatcher reports code 1 to its caller and leaves the tree as it is. Ending the
  // connection is then the transport's work, which this fixture does in Stop.
  EXPECT_EQ(Exchange(1), 1);
  EXPECT_EQ(mRoot->TreeSize(), 1u);
}

TEST_F(DispatchTest, DispatcherRaisesFunctionNotSupportedForCodesWithoutHandler) {
  // Code 1 is refused here but not in the test before this one, because this call goes to the
  // dispatcher directly, without the frame that lets code 1 through.
  for (int32_t code : {0, 1, 17, 19, 1000}) {
    EXPECT_EQ(RaisedBy([&] { TavDispatchRequest(mChannel.get(), code); }), kTavErrFunctionNotSupported)
        << code;
  }
  EXPECT_EQ(RaisedBy([&] { TavServeUnsupported(mChannel.get()); }), kTavErrFunctionNotSupported);
}

TEST_F(DispatchTest, ReplyLargerThanTheBlockIsAnsweredInsufficientMemoryAlone) {
  const uint32_t n = WriteRequest(2, [](CTavMessage& m) { m.PutUcStr(11, CTavUcStr("SALES")); });
  mCopy.assign(mBlock.begin(), mBlock.begin() + n);
  mChannel->AttachInput(mCopy.data(), n, 0);
  // A block too small for the reply's area but large enough for tag 2.
  mChannel->AttachOutput(mBlock.data(), 32, 0);
  const TavConditionCode alone = TavServeRequest(mChannel.get(), nullptr);
  EXPECT_EQ(alone, kTavErrNoMemory);
  ASSERT_EQ(TavPutReplyCode(mChannel.get(), alone), 1);
  Reply r = Read();
  EXPECT_EQ(r.code, kTavErrNoMemory);
  EXPECT_FALSE(r.hasArea);
  // The connection whose reply was lost is taken back.
  EXPECT_EQ(mRoot->TreeSize(), 0u);
  EXPECT_EQ(mLog.liveConnections, 0);
}

// A reply is written straight into an attached block; one that does not fit
// there is written again whole, into the output the buffer then takes, and
// the failed first attempt leaves no condition in the reply's area.
TEST_F(DispatchTest, ReplyTooLargeForAnAttachedBlockIsWrittenWholeElsewhere) {
  const uint32_t n = WriteRequest(2, [](CTavMessage& m) { m.PutUcStr(11, CTavUcStr("SALES")); });
  mCopy.assign(mBlock.begin(), mBlock.begin() + n);
  for (uint32_t blockSize : {uint32_t(kTavConnBlockSize), 32u}) {
    SCOPED_TRACE(blockSize);
    std::vector<uint8_t> block(blockSize, 0);
    // The plain buffer may replace an attached block that is too small by memory of its own. The
    // shared-memory channel refuses instead, since its client reads nowhere but in the block.
    CTavReqBuffer buffer;
    buffer.SetContext(mServer.get(), mRoot.get());
    buffer.AttachInput(mCopy.data(), n, 0);
    buffer.AttachOutput(block.data(), blockSize, 0);
    int32_t seen = 0;
    EXPECT_EQ(TavServeRequest(&buffer, &seen), 0u);
    EXPECT_EQ(seen, 2);
    // The reply stays in the block of full size and has to be somewhere else for the one of 32
    // bytes. Both comparisons must agree, so one check covers both rounds.
    EXPECT_EQ(buffer.Output() == block.data(), blockSize == kTavConnBlockSize);
    CTavMessage m;
    m.AttachRecord(buffer.Output(), buffer.OutputSize());
    EXPECT_FALSE(m.Find(2)) << "no failure code";
    ASSERT_TRUE(m.Find(11));
    ASSERT_TRUE(m.Find(4));
    CTavDDA area;
    m.GetNested(4, area);
    EXPECT_EQ(area.Count(), 0);
  }
}

// --- Request buffers -----------------------------------------------------------------

TEST(ReqBufferTest, GetOutputReusesAnAttachedBlockThatFits) {
  std::vector<uint8_t> block(kTavConnBlockSize);
  CTavReqBuffer buffer;
  buffer.AttachOutput(block.data(), kTavConnBlockSize, 0);
  // Asking for exactly the block's size still fits; the limit itself is included.
  EXPECT_EQ(buffer.GetOutput(kTavConnBlockSize), block.data());
  EXPECT_EQ(buffer.OutputSize(), kTavConnBlockSize);
}

TEST(ReqBufferTest, GetOutputReplacesAnOwnedOutputEvenWhenLargeEnough) {
  CTavReqBuffer buffer;
  uint8_t* first = buffer.GetOutput(100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(buffer.OutputSize(), 100u);
  // 10 bytes would fit into the 100 already owned, yet a new output is made and the size becomes
  // 10. The first pointer is no longer valid after this. The two addresses are not compared, since
  // the allocator may hand out the same one again.
  uint8_t* second = buffer.GetOutput(10);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(buffer.OutputSize(), 10u);
  buffer.ReleaseOutput();
  EXPECT_EQ(buffer.Output(), nullptr);
  EXPECT_EQ(buffer.OutputSize(), 0u);
}

TEST(ReqBufferTest, GetOutputAllocatesWhenTheAttachedBlockIsTooSmall) {
  uint8_t small[8] = {};
  CTavReqBuffer buffer;
  // Attached with 0 as the last argument, so the buffer does not own the array and may not free it
  // when it switches to its own memory.
  buffer.AttachOutput(small, sizeof small, 0);
  uint8_t* out = buffer.GetOutput(64);
  EXPECT_NE(out, small);
  EXPECT_EQ(buffer.OutputSize(), 64u);
}

TEST(ReqBufferTest, ShmChannelRefusesAReplyLargerThanItsBlock) {
  std::vector<uint8_t> block(kTavConnBlockSize);
  CTavSrvShmChannel channel;
  channel.AttachOutput(block.data(), kTavConnBlockSize, 0);
  // One byte over the limit is refused, and the block stays attached. The request for the exact
  // size that follows therefore succeeds.
  EXPECT_EQ(RaisedBy([&] { channel.GetOutput(kTavConnBlockSize + 1); }), kTavErrNoMemory);
  EXPECT_EQ(channel.Output(), block.data());
  uint8_t* out = nullptr;
  EXPECT_EQ(RaisedBy([&] { out = channel.GetOutput(kTavConnBlockSize); }), 0u);
  EXPECT_EQ(out, block.data());
}

TEST(ReqBufferTest, OwnedInputIsFreedOnRelease) {
  CTavReqBuffer buffer;
  auto* record = static_cast<uint8_t*>(TavAlloc(16));
  // The 1 hands the record to the buffer, which frees it in ReleaseInput. It has to come from
  // TavAlloc for that, and the test must not free it.
  buffer.AttachInput(record, 16, 1);
  EXPECT_EQ(buffer.Input(), record);
  buffer.ReleaseInput();
  EXPECT_EQ(buffer.Input(), nullptr);
  EXPECT_EQ(buffer.InputSize(), 0u);
}

// A root that tells when it is deleted.
class CWatchedRoot : public CTavSrvHandle {
 public:
  explicit CWatchedRoot(bool* gone) : mGone(gone) {}
  ~CWatchedRoot() override { *mGone = true; }

 private:
  bool* mGone;
};

TEST(ReqBufferTest, WndChannelDeletesItsRootButShmChannelDoesNot) {
  bool gone = false;
  // One root serves both halves. It has to survive the first channel to be usable with the second,
  // and the second deletes it, so the test itself never does.
  auto* root = new CWatchedRoot(&gone);
  {
    CTavSrvShmChannel channel;
    channel.SetContext(nullptr, root);
  }
  EXPECT_FALSE(gone);
  {
    CTavSrvWndChannel channel;
    channel.SetContext(nullptr, root);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
