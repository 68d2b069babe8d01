// Tests of the client proxy and the channel's request stubs against the
// scriptable test driver (tavtest_scriptdrv): the items every request
// carries, the handling of each kind of reply, the handle mapping, Term and
// TermRollback, the current diagnostics area, and the transport's failures.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chanfixture.h"
#include "scriptlog.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/message.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/channel.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/proxy.h"
#include "tav/protocol/registry.h"
#include "tav/values/ident.h"

namespace {

using chantest::Raised;

// The command codes the proxy stamps.
constexpr int32_t kTavCmdDeclareCursor = 1;
constexpr int32_t kTavCmdCloseCursor = 10;
constexpr int32_t kTavCmdConnect = 12;
constexpr int32_t kTavCmdFreeStatement = 21;
constexpr int32_t kTavCmdDisconnect = 22;
constexpr int32_t kTavCmdExecuteImmediate = 33;
constexpr int32_t kTavCmdExecute = 34;
constexpr int32_t kTavCmdFetch = 35;
constexpr int32_t kTavCmdOpenCursor = 38;
constexpr int32_t kTavCmdPrepare = 39;
// Zero is a real expected stamp here, not a sign of none: the request table presets 99 before each
// call and marks the calls that must not stamp with -1.
constexpr int32_t kTavCmdDriverCall = 0;

// These four numbers repeat the handle= values in kHandles, so the two must be changed together.
// They differ from each other so that a request carrying the handle of the wrong object shows up
// as a wrong number.
constexpr uint32_t kConnServer = 701;
constexpr uint32_t kStmtServer = 702;
constexpr uint32_t kInterDbServer = 703;
constexpr uint32_t kCursorServer = 704;
// The scripts spell condition codes in decimal, so this one appears there as 14215 and kWarning
// below as 256. Changing either constant means changing the script lines that hold the number.
constexpr TavConditionCode kTableGone = 0x3787;  // a condition a driver might raise
constexpr TavConditionCode kWarning = 0x0100;

// The default script: fixed driver handles, so requests can be checked.
const char* const kHandles =
    "2 ok handle=701\n"
    "7 ok handle=702\n"
    "8 ok handle=703\n"
    "11 ok handle=704\n";

using scriptlog::Logged;

// One item of a logged request: its type and (for types 7 and 8) value.
struct Item {
  uint16_t mTag;
  uint16_t mType;
  // Signed values are kept as their bit pattern, so a long of -3 is held as 0xFFFFFFFD; items of
  // other types leave 0 here.
  uint32_t mValue;  // compared for types 7 and 8 only
};

// True when the connection block holds four UTF-16 'Q's in a row: the
// secret the password tests send.
bool BlockHoldsSecret(const uint8_t* block) {
  // Each unit is stored low byte first, so 'Q' is the byte pair 'Q', 0 and the run of four takes 8
  // bytes.
  const uint8_t needle[8] = {'Q', 0, 'Q', 0, 'Q', 0, 'Q', 0};
  // The search moves by single bytes, so the run is found at odd offsets too, and the bound keeps
  // the last comparison inside the block.
  for (uint32_t i = 0; i + sizeof needle <= kTavConnBlockSize; ++i) {
    if (memcmp(block + i, needle, sizeof needle) == 0) return true;
  }
  return false;
}

// Runs the proxy against a real driver program whose answers come from a script file and whose
// received requests are read back from a log next to it. The calls are given mCall while mArea
// stays the thread's current diagnostics area; keeping the two apart lets a test tell where
// conditions landed and whether the current area was put back.
class ProxyTest : public chantest::ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    mScript = mDir + "/script.txt";
    // The environment is set here, ahead of the first Connect, because a driver process can only
    // inherit what is set when it is started.
    setenv("TAV_TEST_SCRIPT", mScript.c_str(), 1);
    setenv("TAV_TEST_IDLE_MS", "300", 1);
    // The name Script that the tests connect to is a section of this file; its Driver entry leads
    // to the ScriptDriver section, whose Path is the test driver's program.
    WriteIni("[Script]\nDriver=ScriptDriver\n\n[ScriptDriver]\nPath=" + chantest::ProgramPath("scriptdrv") + "\n");
    SetScript("");
    // A start that ran before this test's TAV.INI existed is not kept: the
    // proxy's Init refuses to work after a failed start.
    if (TavLibStartState() == 0) TavLibShutdown();
    // The start must come after WriteIni, and the proxy must be used only after a start that
    // worked, so a failure here ends the set-up.
    ASSERT_TRUE(TavLibStart());
    mCall.Create(50);
    mProxy = std::make_unique<CTavDriverProxy>();
  }

  // The proxy is released before the base fixture is torn down, so that its channels close while
  // what the base class provides is still there.
  void TearDown() override {
    mProxy.reset();
    unsetenv("TAV_TEST_SCRIPT");
    ChannelTest::TearDown();
  }

  // Replaces the whole script with the default handles followed by extra. When both have a line
  // for one request code the later line counts: after "7 fail code=14215" a prepare fails although
  // kHandles answers code 7 with a handle. SetScript("") therefore restores the defaults, and a
  // change takes effect on connections that are already open.
  void SetScript(const std::string& extra) { chantest::WriteFile(mScript, std::string(kHandles) + extra); }

  // The log grows through a test and is not emptied by SetScript. Tests that look at one call
  // therefore note the size before it and index from there.
  std::vector<Logged> Log() const { return scriptlog::ReadLog(mScript + ".log"); }

  // Reads the request code from tag 3. A record without that tag gives -1, which keeps it apart
  // from any request code compared here.
  static int32_t CodeOf(const Logged& entry) {
    CTavMessage m;
    m.AttachRecord(entry.mRecord.data(), static_cast<uint32_t>(entry.mRecord.size()));
    int32_t code = -1;
    if (m.Find(3)) m.GetLong(3, &code);
    return code;
  }

  static std::vector<int32_t> Codes(const std::vector<Logged>& log) {
    std::vector<int32_t> codes;
    for (const auto& e : log) codes.push_back(CodeOf(e));
    return codes;
  }

  // Every item of the record after tags 0 and 3, in order.
  static std::vector<Item> Items(const Logged& entry) {
    std::vector<Item> items;
    const std::vector<uint8_t>& r = entry.mRecord;
    // Items begin after the 8-byte record header. For an ExecuteImmediate with the text "x", tag 0
    // lies at 8, tag 3 at 16, tag 11 at 24 and the text at 32; the text takes 4 + 2 + 4 bytes, so
    // the walk ends at 42.
    size_t at = 8;
    while (at + 4 <= r.size()) {
      // An item opens with its tag and its type, two bytes each and low byte first.
      uint16_t tag = static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
      uint16_t type = static_cast<uint16_t>(r[at + 2] | (r[at + 3] << 8));
      at += 4;
      uint32_t length = 0;
      // Types from 10 up carry their own two-byte length in front of the data; lower types have a
      // size fixed by the type and no length field.
      if (type >= 10) {
        length = static_cast<uint32_t>(r[at] | (r[at + 1] << 8));
        at += 2;
      } else {
        // Types up to 2 take one byte, 3 and 4 take two, 9 takes eight, and 5 to 8 take four. A
        // wrong size here would make the walk read the next tag from the middle of a value.
        length = type <= 2 ? 1 : type <= 4 ? 2 : type == 9 ? 8 : 4;
      }
      uint32_t value = 0;
      if (type == 7 || type == 8) {
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(r[at + i]) << (8 * i);
      }
      // The skipped tags still have to be walked over, so the position is advanced below whether
      // or not the item was kept.
      if (tag != 0 && tag != 3) items.push_back({tag, type, value});
      at += length;
    }
    return items;
  }

  static std::u16string TextItem(const Logged& entry, uint16_t tag) {
    CTavMessage m;
    m.AttachRecord(entry.mRecord.data(), static_cast<uint32_t>(entry.mRecord.size()));
    const uint8_t* bytes = nullptr;
    int32_t units = 0;
    if (!m.Find(tag) || !m.GetUcText(tag, &bytes, &units)) return u"<none>";
    // The string is sized before the copy because CopyUcUnits writes straight into its storage.
    // The unit count leaves out the terminator that travels in the record, so the result compares
    // equal to a plain literal.
    std::u16string out(static_cast<size_t>(units), u'\0');
    CTavMessage::CopyUcUnits(bytes, units, out.data());
    return out;
  }

  int Init() { return mProxy->Init(&mCall); }

  // Opens a connection with fixed credentials. Like Prepare and Declare below it returns a value,
  // which rules out ASSERT macros, so a failure is recorded and the handle stays 0; tests that
  // depend on the handle check it themselves.
  TavDrvHandle Connect() {
    TavDrvHandle handle = 0;
    CTavUcStr env(u"Script");
    CTavUcStr user(u"scott");
    CTavUcStr password(u"tiger");
    EXPECT_EQ(Raised([&] { mProxy->Connect(&mCall, &handle, &env, &user, &password); }), 0u);
    return handle;
  }

  // The handle variable starts at 0, so this asks for a new statement. Passing a live handle
  // instead makes the proxy free that statement first.
  TavDrvHandle Prepare(TavDrvHandle connection, const char16_t* text = u"SELECT 1") {
    TavDrvHandle statement = 0;
    CTavUcStr t(text);
    EXPECT_EQ(Raised([&] { mProxy->Prepare(&mCall, connection, &statement, &t); }), 0u);
    return statement;
  }

  TavDrvHandle Declare(TavDrvHandle statement) {
    TavDrvHandle cursor = 0;
    CTavIdent name("C1");
    EXPECT_EQ(Raised([&] { mProxy->DeclareCursor(&mCall, statement, &cursor, &name, 1, 0); }), 0u);
    return cursor;
  }

  // The current area after a call must be the one before it.
  void ExpectCurrentRestored() const { EXPECT_EQ(TavCurrentDDA(), &mArea); }

  // Lists the codes in the area's own order, index 0 first, which is not the order of posting: a
  // condition posted later can stand in front.
  std::vector<TavConditionCode> CallConditions() const {
    std::vector<TavConditionCode> codes;
    for (int32_t i = 0; i < mCall.Count(); ++i) codes.push_back(mCall.Code(i));
    return codes;
  }

  // Valid only while mProxy holds a proxy. The state object outlives Term, but its registries do
  // not: mConnections is null after a complete Term, so check mInitialised there instead of
  // looking up handles.
  const TavProxyState& State() const { return *mProxy->State(); }

  std::string mScript;
  CTavDDA mCall;  // the caller's area; never the thread's current area
  std::unique_ptr<CTavDriverProxy> mProxy;
};

TEST_F(ProxyTest, ConnectSendsEnvironmentUserPasswordAndMapsTheDriverHandle) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  ASSERT_NE(connection, 0u);
  EXPECT_NE(connection, kConnServer);  // the caller sees the proxy's id
  EXPECT_EQ(mCall.CommandCode(), kTavCmdConnect);
  ExpectCurrentRestored();
  std::vector<Logged> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(CodeOf(log[0]), kTavReqConnect);
  std::vector<Item> items = Items(log[0]);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].mTag, 11);
  EXPECT_EQ(items[1].mTag, 12);
  EXPECT_EQ(items[2].mTag, 13);
  EXPECT_EQ(TextItem(log[0], 11), u"Script");
  EXPECT_EQ(TextItem(log[0], 12), u"scott");
  EXPECT_EQ(TextItem(log[0], 13), u"tiger");
  // Handles are wider than 32 bits while the registries are keyed by 32-bit ids, hence the cast at
  // each lookup.
  const TavHandleEntry* entry = State().mConnections->Lookup(static_cast<uint32_t>(connection));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->mServerHandle, kConnServer);
  // A connection has no parent, so its first key is 0. Statements keep their connection there, and
  // cursors keep their connection and their statement.
  EXPECT_EQ(entry->mFirstKey, 0u);
}

TEST_F(ProxyTest, ConnectWithEmptyUserAndPasswordSendsOnlyTheEnvironment) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = 0;
  CTavUcStr env(u"Script");
  CTavUcStr empty;
  // The user is an empty string and the password a null pointer, so both ways of giving no value
  // are covered: neither may produce an item.
  ASSERT_EQ(Raised([&] { mProxy->Connect(&mCall, &connection, &env, &empty, nullptr); }), 0u);
  std::vector<Logged> log = Log();
  ASSERT_EQ(log.size(), 1u);
  std::vector<Item> items = Items(log[0]);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].mTag, 11);
  EXPECT_EQ(items[0].mType, CTavMessage::kTypeUcText);
}

TEST_F(ProxyTest, PasswordDoesNotStayInTheConnectionBlock) {
  ASSERT_EQ(Init(), 1);
  // Longer than the reply, so the reply cannot simply cover it.
  std::u16string secret(3000, u'Q');
  CTavUcStr env(u"Script");
  CTavUcStr password(secret.c_str());
  TavDrvHandle connection = 0;
  ASSERT_EQ(Raised([&] { mProxy->Connect(&mCall, &connection, &env, nullptr, &password); }), 0u);
  const TavHandleEntry* entry = State().mConnections->Lookup(static_cast<uint32_t>(connection));
  ASSERT_NE(entry, nullptr);
  // The registry entry of a connection holds its channel, and through that the test reaches the
  // shared block that the request was written to.
  CTavSysChannel* sys = static_cast<CTavChannel*>(entry->mObject)->RecordOrNull();
  ASSERT_NE(sys, nullptr);
  ASSERT_TRUE(sys->mConnShm.IsOpen());
  // The block is read while the connection is still open. The secret took about 6000 bytes, so a
  // clearing that covered just the start of the block would leave a run of Q's behind.
  EXPECT_FALSE(BlockHoldsSecret(sys->mConnShm.View()));
  std::vector<Logged> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(TextItem(log[0], 13), secret);  // it did travel
}

// Every stub: the request code, the items in order, and the command code the
// proxy stamped.
TEST_F(ProxyTest, EveryRequestCarriesItsItemsWithTheDriverHandles) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  TavDrvHandle statement = Prepare(connection);
  TavDrvHandle cursor = Declare(statement);
  ASSERT_NE(cursor, 0u);
  CTavUcStr text(u"DELETE FROM t");
  CTavUcStr empty;
  constexpr uint16_t kText = CTavMessage::kTypeUcText;
  constexpr uint16_t kU = CTavMessage::kTypeULong;
  constexpr uint16_t kS = CTavMessage::kTypeLong;
  constexpr uint16_t kBytes = CTavMessage::kTypeBytes;
  struct Row {
    const char* name;
    // The calls are kept as closures because their argument lists differ. They capture the handles
    // by reference, so connection, statement and cursor must outlive the table.
    std::function<int()> call;
    int32_t code;
    std::vector<Item> items;
    int32_t command;  // -1: left as it was
  };
  // The rows run in order on one connection, statement and cursor, with the cursor opened, fetched
  // from and then closed. The relative fetch must travel as direction 6 in tag 12 and as the
  // signed offset -3 in tag 13, which Items reports as 0xFFFFFFFD.
  const std::vector<Row> rows = {
      {"ExecuteImmediate", [&] { return mProxy->ExecuteImmediate(&mCall, connection, &text); }, 4,
       {{11, kU, kConnServer}, {12, kText, 0}}, kTavCmdExecuteImmediate},
      {"ExecuteImmediate without text", [&] { return mProxy->ExecuteImmediate(&mCall, connection, &empty); }, 4,
       {{11, kU, kConnServer}}, kTavCmdExecuteImmediate},
      {"ExecuteNative", [&] { return mProxy->ExecuteNative(&mCall, connection, &text); }, 5,
       {{11, kU, kConnServer}, {12, kText, 0}}, kTavCmdExecuteImmediate},
      {"ExecuteImmediateInterDb", [&] { return mProxy->ExecuteImmediateInterDb(&mCall, connection, &text); }, 6,
       {{11, kU, kConnServer}, {12, kText, 0}}, kTavCmdExecuteImmediate},
      {"Execute", [&] { return mProxy->Execute(&mCall, statement); }, 9, {{11, kU, kStmtServer}, {4, kBytes, 0}},
       kTavCmdExecute},
      // With read-ahead on (the default) the open asks for its first rows.
      {"OpenCursor", [&] { return mProxy->OpenCursor(&mCall, cursor); }, 12,
       {{11, kU, kCursorServer}, {4, kBytes, 0}, {kTavTagAheadRows, kU, 1}}, kTavCmdOpenCursor},
      {"Fetch", [&] { return mProxy->Fetch(&mCall, cursor, kTavFetchRelative, -3); }, 14,
       {{11, kU, kCursorServer}, {12, kU, 6}, {13, kS, static_cast<uint32_t>(-3)}}, kTavCmdFetch},
      {"CloseCursor", [&] { return mProxy->CloseCursor(&mCall, cursor); }, 13, {{11, kU, kCursorServer}},
       kTavCmdCloseCursor},
      {"DriverCall", [&] { return mProxy->DriverCall(&mCall, connection); }, 15, {{11, kU, kConnServer}},
       kTavCmdDriverCall},
      {"GetInfo on the statement",
       [&] {
         int32_t value = 0;
         return mProxy->GetInfo(&mCall, statement, 3, &value);
       },
       18, {{11, kU, kStmtServer}, {12, kU, 3}}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    size_t before = Log().size();
    // No row expects 99, so a stamp by the proxy is visible, and for the GetInfo row finding 99
    // again shows that the code was left alone.
    mCall.SetCommandCode(99);
    int result = 0;
    EXPECT_EQ(Raised([&] { result = row.call(); }), 0u);
    EXPECT_EQ(result, 1);
    ExpectCurrentRestored();
    std::vector<Logged> log = Log();
    // One call must make exactly one request. Being an ASSERT, this also keeps the checks below
    // from reading an older entry as the answer to this call.
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(CodeOf(log.back()), row.code);
    std::vector<Item> items = Items(log.back());
    ASSERT_EQ(items.size(), row.items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].mTag, row.items[i].mTag) << "item " << i;
      EXPECT_EQ(items[i].mType, row.items[i].mType) << "item " << i;
      // Text and byte items are checked by tag and type only, since Items does not extract their
      // contents.
      if (items[i].mType == kU || items[i].mType == kS) {
        EXPECT_EQ(items[i].mValue, row.items[i].mValue) << "item " << i;
      }
    }
    EXPECT_EQ(mCall.CommandCode(), row.command == -1 ? 99 : row.command);
  }
}

TEST_F(ProxyTest, HandleCreatingRequestsCarryTheirItemsAndRegisterTheDriverHandles) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  TavDrvHandle statement = Prepare(connection, u"SELECT a FROM t");
  ASSERT_NE(statement, 0u);
  EXPECT_EQ(mCall.CommandCode(), kTavCmdPrepare);
  TavDrvHandle inter = 0;
  CTavUcStr text(u"SELECT b FROM u");
  ASSERT_EQ(Raised([&] { mProxy->PrepareInterDb(&mCall, connection, &inter, &text); }), 0u);
  TavDrvHandle cursor = 0;
  // No cursor name is given here, unlike in Declare, and both numeric arguments are 1, so tags 12
  // and 13 can be told from their default of nothing sent.
  ASSERT_EQ(Raised([&] { mProxy->DeclareCursor(&mCall, statement, &cursor, nullptr, 1, 1); }), 0u);
  EXPECT_EQ(mCall.CommandCode(), kTavCmdDeclareCursor);

  std::vector<Logged> log = Log();
  // Four calls give four requests in call order: connect, prepare, the second kind of prepare,
  // declare. The indexes into the log below rely on this.
  ASSERT_EQ(Codes(log), (std::vector<int32_t>{2, 7, 8, 11}));
  EXPECT_EQ(TextItem(log[1], 12), u"SELECT a FROM t");
  EXPECT_EQ(Items(log[1])[0].mValue, kConnServer);
  EXPECT_EQ(TextItem(log[2], 12), u"SELECT b FROM u");
  std::vector<Item> declare = Items(log[3]);
  ASSERT_EQ(declare.size(), 4u);  // the name travels even when there is none
  // The request names the statement by the driver's handle 702, not by the proxy's id that the
  // caller passed in.
  EXPECT_EQ(declare[0].mValue, kStmtServer);
  EXPECT_EQ(declare[1].mValue, 1u);
  EXPECT_EQ(declare[2].mValue, 1u);
  EXPECT_EQ(declare[3].mTag, 14);
  EXPECT_EQ(declare[3].mType, CTavMessage::kTypeBytes);

  const TavHandleEntry* s = State().mStatements->Lookup(static_cast<uint32_t>(statement));
  const TavHandleEntry* i = State().mStatements->Lookup(static_cast<uint32_t>(inter));
  const TavHandleEntry* c = State().mCursors->Lookup(static_cast<uint32_t>(cursor));
  // Checked together because the lines below dereference all three entries.
  ASSERT_TRUE(s && i && c);
  EXPECT_EQ(s->mServerHandle, kStmtServer);
  EXPECT_EQ(s->mFirstKey, connection);
  EXPECT_EQ(i->mServerHandle, kInterDbServer);
  EXPECT_EQ(c->mServerHandle, kCursorServer);
  EXPECT_EQ(c->mFirstKey, connection);
  // The keys hold the proxy's ids, not the driver's handles. A cursor records its connection as
  // well as its statement, so it can be matched to either one when that goes away.
  EXPECT_EQ(c->mSecondKey, statement);
  // Three different ids for three objects.
  EXPECT_NE(statement, inter);
  EXPECT_NE(cursor, statement);
}

TEST_F(ProxyTest, DriverFailureRaisesItsCodeAfterTheDriverConditionsAreCopied) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  // The script makes the driver post the warning first and the error second, and then fail with
  // the error's code.
  SetScript("4 fail code=" + std::to_string(kTableGone) + " post=" + std::to_string(kWarning) + " post=" +
            std::to_string(kTableGone) + "\n");
  CTavUcStr text(u"SELECT * FROM gone");
  // The conditions must already be in the area when the code arrives.
  int32_t countWhenRaised = -1;
  // TavTry passes a raised code to the second function. The count is taken in there and not after
  // TavTry returns, because the test is about order: the driver's conditions are copied first and
  // the code is raised afterwards. The body returns 0, so a call that raises nothing fails the
  // comparison below.
  TavConditionCode code = TavTry(
      [&] {
        mProxy->ExecuteImmediate(&mCall, connection, &text);
        return TavConditionCode(0);
      },
      [&](TavConditionCode c) {
        countWhenRaised = mCall.Count();
        return c;
      });
  EXPECT_EQ(code, kTableGone);
  EXPECT_EQ(countWhenRaised, 2);
  // The error stands first although the driver posted it last, and it appears once: raising the
  // code does not post it again.
  EXPECT_EQ(CallConditions(), (std::vector<TavConditionCode>{kTableGone, kWarning}));
  ExpectCurrentRestored();
  EXPECT_EQ(mArea.Count(), 0);  // nothing landed in the previous current area
  // The connection stays usable.
  SetScript("");
  EXPECT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, connection, &text); }), 0u);
  // The next call cleared the two conditions of the failed one before it sent its request.
  EXPECT_EQ(mCall.Count(), 0);
}

TEST_F(ProxyTest, RepliesOfEveryKindAreReadAsTheProtocolSays) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  CTavUcStr text(u"x");
  struct Row {
    const char* name;
    // The script line is separate from the expectation, so its decimal codes must agree with the
    // constants: post=256 is kWarning and code=14215 is kTableGone.
    std::string script;
    TavConditionCode raised;
    std::vector<TavConditionCode> conditions;
    int32_t rows;
  };
  const std::vector<Row> rows = {
      {"success area copied", "4 ok rows=7 post=256\n", 0, {kWarning}, 7},
      {"tag 2 alone posts one condition", "4 bare code=14215\n", kTableGone, {kTableGone}, 0},
      {"tag 2 holding 0 raises nothing", "4 zero rows=3\n", 0, {}, 3},
      {"a reply that is no record", "4 garbage\n", kTavErrInternal, {kTavErrInternal}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetScript(row.script);
    // Reset so that a row count left by one reply cannot carry over: the first row leaves 7, and
    // the second expects 0.
    mCall.SetRowCount(0);
    // In the first row the driver's area brings a condition but the call still succeeds. Raising
    // depends on tag 2 with a value other than 0, not on whether conditions came along.
    EXPECT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, connection, &text); }), row.raised);
    EXPECT_EQ(CallConditions(), row.conditions);
    EXPECT_EQ(mCall.RowCount(), row.rows);
    ExpectCurrentRestored();
  }
}

TEST_F(ProxyTest, ReplyWithoutHandleRaisesInternalAndRegistersNothing) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  struct Row {
    const char* name;
    int32_t code;
    std::function<TavConditionCode(TavDrvHandle*)> call;
    // The registry that the call would add to; its count must be the same before and after.
    const CTavHandleRegistry* table;
  };
  CTavUcStr text(u"SELECT 1");
  TavDrvHandle statement = Prepare(connection);
  const std::vector<Row> rows = {
      {"Prepare", 7, [&](TavDrvHandle* h) { return Raised([&] { mProxy->Prepare(&mCall, connection, h, &text); }); },
       State().mStatements},
      {"PrepareInterDb", 8,
       [&](TavDrvHandle* h) { return Raised([&] { mProxy->PrepareInterDb(&mCall, connection, h, &text); }); },
       State().mStatements},
      {"DeclareCursor", 11,
       [&](TavDrvHandle* h) { return Raised([&] { mProxy->DeclareCursor(&mCall, statement, h, nullptr, 0, 0); }); },
       State().mCursors},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each of the three calls meets two replies: one that reports success but brings no handle,
    // which the proxy itself turns into an internal error, and one in which the driver fails with
    // its own code.
    for (const char* verb : {"nohandle", "fail code=14215"}) {
      SCOPED_TRACE(verb);
      SetScript(std::to_string(row.code) + " " + verb + "\n");
      int32_t before = row.table->Count();
      // Starts at 0, so the proxy has nothing to free first and the scripted reply is the one to
      // the creating request.
      TavDrvHandle handle = 0;
      TavConditionCode code = row.call(&handle);
      EXPECT_EQ(code, std::string(verb) == "nohandle" ? kTavErrInternal : kTableGone);
      EXPECT_EQ(handle, 0u);
      EXPECT_EQ(row.table->Count(), before);
      // One condition per case also shows that the call cleared what the case before it had left
      // in the shared area.
      EXPECT_EQ(mCall.Count(), 1);
      ExpectCurrentRestored();
    }
  }
  int32_t value = 0;
  // GetInfo creates no handle but reads its answer from the same tag 11, so a reply without it is
  // an internal error here too.
  SetScript("18 nohandle\n");
  EXPECT_EQ(Raised([&] { mProxy->GetInfo(&mCall, connection, 1, &value); }), kTavErrInternal);
}

TEST_F(ProxyTest, GetInfoNeitherStampsNorClearsUnlessCodeSevenBringsTheArea) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  TavDrvHandle statement = Prepare(connection);
  TavDrvHandle cursor = Declare(statement);
  // The reply carries an area with row count 9 while the caller's area is set to 1. An unchanged 1
  // afterwards shows that the reply's area was ignored.
  SetScript("18 ok value=42 rows=9\n");
  mCall.SetCommandCode(55);
  mCall.SetRowCount(1);
  mCall.PostCode(kWarning);
  // The same call takes a handle of any of the three kinds; the proxy has to find which registry
  // knows it and send that object's driver handle.
  for (TavDrvHandle handle : {connection, statement, cursor}) {
    int32_t value = 0;
    ASSERT_EQ(Raised([&] { mProxy->GetInfo(&mCall, handle, 3, &value); }), 0u);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(mCall.CommandCode(), 55);
    EXPECT_EQ(mCall.RowCount(), 1);
    EXPECT_EQ(CallConditions(), (std::vector<TavConditionCode>{kWarning}));
  }
  std::vector<Logged> log = Log();
  std::vector<uint32_t> sent;
  // The last three entries belong to the loop above. The log also holds the connect, prepare and
  // declare requests, so the subtraction cannot go below zero.
  for (size_t i = log.size() - 3; i < log.size(); ++i) sent.push_back(Items(log[i])[0].mValue);
  EXPECT_EQ(sent, (std::vector<uint32_t>{kConnServer, kStmtServer, kCursorServer}));
  int32_t value = 0;
  // This one information code makes the proxy copy the reply's area. The row count turns from 1 to
  // 9, while the command code stays at 55.
  ASSERT_EQ(Raised([&] { mProxy->GetInfo(&mCall, cursor, kTavInfoWithArea, &value); }), 0u);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(mCall.RowCount(), 9);  // the driver's area was read in
  EXPECT_EQ(mCall.CommandCode(), 55);
  ExpectCurrentRestored();
}

TEST_F(ProxyTest, ArgumentAndStateFailuresLeaveOneCondition) {
  TavDrvHandle zero = 0;
  // Cut down to 32 bits this value would be 1, so a lookup that narrowed the handle before
  // checking its range could hit a real object.
  TavDrvHandle wide = (static_cast<TavDrvHandle>(1) << 40) | 1;  // beyond 32 bits: names nothing
  CTavUcStr text(u"x");
  int32_t value = 0;
  struct Row {
    const char* name;
    std::function<int()> call;
    TavConditionCode code;
  };
  // These rows run before Init. Each must report a connection failure, whatever its handle is,
  // because no state exists in which the handle could be looked up.
  const std::vector<Row> before = {
      {"ExecuteImmediate", [&] { return mProxy->ExecuteImmediate(&mCall, 1, &text); }, kTavErrConnectionFailure},
      {"Term", [&] { return mProxy->Term(&mCall); }, kTavErrConnectionFailure},
      {"TermRollback", [&] { return mProxy->TermRollback(&mCall); }, kTavErrConnectionFailure},
      {"GetInfo", [&] { return mProxy->GetInfo(&mCall, 1, 0, &value); }, kTavErrConnectionFailure},
      {"Connect", [&] { return mProxy->Connect(&mCall, &zero, &text, nullptr, nullptr); }, kTavErrConnectionFailure},
  };
  for (const Row& row : before) {
    SCOPED_TRACE(std::string("before Init: ") + row.name);
    // Cleared by hand so that the single condition expected below can only come from this row.
    mCall.Clear();
    EXPECT_EQ(Raised([&] { EXPECT_EQ(row.call(), 0); }), row.code);
    EXPECT_EQ(CallConditions(), std::vector<TavConditionCode>{row.code});
    ExpectCurrentRestored();
  }
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  TavDrvHandle statement = Prepare(connection);
  TavDrvHandle cursor = Declare(statement);
  // An id that none of the three registries holds, for the rows that need an unknown handle.
  TavDrvHandle bogus = cursor + 1000;
  const std::vector<Row> after = {
      {"null area", [&] { return mProxy->ExecuteImmediate(nullptr, connection, &text); }, kTavErrBadArguments},
      {"null handle variable", [&] { return mProxy->Disconnect(&mCall, nullptr); }, kTavErrBadArguments},
      {"GetInfo null result", [&] { return mProxy->GetInfo(&mCall, connection, 0, nullptr); }, kTavErrBadArguments},
      {"Disconnect of 0", [&] { return mProxy->Disconnect(&mCall, &zero); }, kTavErrNoConnection},
      {"FreeStatement of 0", [&] { return mProxy->FreeStatement(&mCall, &zero); }, kTavErrBadArguments},
      {"ExecuteImmediate on a statement",
       [&] { return mProxy->ExecuteImmediate(&mCall, statement, &text); }, kTavErrNoConnection},
      {"ExecuteImmediate on a wide handle", [&] { return mProxy->ExecuteImmediate(&mCall, wide, &text); },
       kTavErrNoConnection},
      {"DriverCall on a cursor", [&] { return mProxy->DriverCall(&mCall, cursor); }, kTavErrNoConnection},
      {"Execute on a connection", [&] { return mProxy->Execute(&mCall, connection); }, kTavErrBadArguments},
      {"OpenCursor on a statement", [&] { return mProxy->OpenCursor(&mCall, statement); }, kTavErrBadArguments},
      {"Fetch on an unknown handle", [&] { return mProxy->Fetch(&mCall, bogus, 1, 0); }, kTavErrBadArguments},
      {"GetInfo on an unknown handle", [&] { return mProxy->GetInfo(&mCall, bogus, 0, &value); }, kTavErrBadArguments},
      {"Connect into a live connection",
       [&] {
         // A copy is passed, so that even a call that changed its handle variable could not
         // disturb the handle used by later rows. A live connection gives its own condition, while
         // a handle of another kind counts as a bad argument.
         TavDrvHandle h = connection;
         return mProxy->Connect(&mCall, &h, &text, nullptr, nullptr);
       },
       kTavErrConnectionInUse},
      {"Connect into a statement",
       [&] {
         TavDrvHandle h = statement;
         return mProxy->Connect(&mCall, &h, &text, nullptr, nullptr);
       },
       kTavErrBadArguments},
      {"Prepare into a cursor",
       [&] {
         // For a prepare, a handle variable must hold 0 or a live statement. A cursor's handle is
         // refused instead of being replaced.
         TavDrvHandle h = cursor;
         return mProxy->Prepare(&mCall, connection, &h, &text);
       },
       kTavErrBadArguments},
      {"DeclareCursor into a connection",
       [&] {
         TavDrvHandle h = connection;
         return mProxy->DeclareCursor(&mCall, statement, &h, nullptr, 0, 0);
       },
       kTavErrBadArguments},
      {"DeclareCursor into a cursor",
       [&] {
         // Unlike a prepare, which replaces a live statement, a declare refuses a live cursor.
         TavDrvHandle h = cursor;
         return mProxy->DeclareCursor(&mCall, statement, &h, nullptr, 0, 0);
       },
       kTavErrBadArguments},
  };
  // Taken after the set-up requests, so that any entry beyond this number was sent by one of the
  // refused calls.
  size_t sent = Log().size();
  for (const Row& row : after) {
    SCOPED_TRACE(row.name);
    mCall.Clear();
    EXPECT_EQ(Raised([&] { EXPECT_EQ(row.call(), 0); }), row.code);
    // Without an area the proxy has nowhere to record the condition, so for that row only the
    // raised code is checked.
    if (std::string(row.name) != "null area") {
      EXPECT_EQ(CallConditions(), std::vector<TavConditionCode>{row.code});
    }
    ExpectCurrentRestored();
  }
  EXPECT_EQ(Log().size(), sent);  // nothing was sent for any of them
  // The refused calls must neither add nor remove objects, so the one connection, statement and
  // cursor from the set-up remain.
  EXPECT_EQ(State().mConnections->Count(), 1);
  EXPECT_EQ(State().mStatements->Count(), 1);
  EXPECT_EQ(State().mCursors->Count(), 1);
  // The live connection was left untouched by the refused Connect.
  EXPECT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, connection, &text); }), 0u);
}

TEST_F(ProxyTest, ConditionsOfEarlierCallsAreClearedExceptWhenTheAreaWasCurrent) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  CTavUcStr text(u"x");
  // The first half of the test: the area is not the current one, so the warning posted here is
  // gone after a call that succeeds.
  mCall.PostCode(kWarning);
  ASSERT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, connection, &text); }), 0u);
  EXPECT_EQ(mCall.Count(), 0);
  // With the caller's area current already (as when the proxy calls itself)
  // ExecuteImmediate keeps what the area holds, and a failure adds nothing
  // when there is a condition already.
  mCall.PostCode(kWarning);
  // Slot 1 of the thread block holds the current diagnostics area, so this makes mCall the current
  // area and the caller's area at the same time.
  TavSetThreadSlot(1, &mCall);
  // This reply brings a code without an area. In an empty area it would post one condition, but
  // here the kept warning is already present, so the code is raised and the warning stays alone.
  SetScript("4 bare code=14215\n");
  EXPECT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, connection, &text); }), kTableGone);
  EXPECT_EQ(TavCurrentDDA(), &mCall);
  // The fixture's area is put back before the test ends, since other code on this thread finds its
  // area through the slot.
  TavSetThreadSlot(1, &mArea);
  EXPECT_EQ(CallConditions(), std::vector<TavConditionCode>{kWarning});
}

TEST_F(ProxyTest, TwoConnectsToOneEnvironmentGiveTwoDriverConnections) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle a = Connect();
  TavDrvHandle b = Connect();
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  CTavUcStr text(u"x");
  // The second connection is used first, so the log must read 2 and then 1. The script gives both
  // connections the same driver handle, 701, so only the log's connection number tells them apart.
  ASSERT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, b, &text); }), 0u);
  ASSERT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, a, &text); }), 0u);
  std::vector<Logged> log = Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].mConnection, 1);
  EXPECT_EQ(log[1].mConnection, 2);
  EXPECT_EQ(log[2].mConnection, 2);
  EXPECT_EQ(log[3].mConnection, 1);
}

TEST_F(ProxyTest, PrepareIntoALiveStatementFreesItAndItsCursorsFirst) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  TavDrvHandle statement = Prepare(connection);
  TavDrvHandle old = statement;
  TavDrvHandle cursor = Declare(statement);
  size_t before = Log().size();
  CTavUcStr text(u"SELECT 2");
  // The handle variable still names a live statement, so this one call makes two requests: the old
  // statement is freed, then the new text is prepared.
  ASSERT_EQ(Raised([&] { mProxy->Prepare(&mCall, connection, &statement, &text); }), 0u);
  EXPECT_NE(statement, old);
  EXPECT_NE(statement, 0u);
  EXPECT_EQ(mCall.CommandCode(), kTavCmdPrepare);
  std::vector<Logged> log = Log();
  ASSERT_EQ(log.size(), before + 2);
  EXPECT_EQ(CodeOf(log[before]), kTavReqFreeStatement);
  EXPECT_EQ(Items(log[before])[0].mValue, kStmtServer);
  EXPECT_EQ(CodeOf(log[before + 1]), kTavReqPrepare);
  // Freeing the statement also removes its cursor from the registry, although no request of its
  // own is sent for the cursor.
  EXPECT_EQ(State().mCursors->Contains(static_cast<uint32_t>(cursor)), 0);
  EXPECT_EQ(State().mStatements->Contains(static_cast<uint32_t>(old)), 0);
  EXPECT_EQ(State().mStatements->Count(), 1);

  // A failing second request leaves the first statement freed.
  SetScript("7 fail code=14215\n");
  TavDrvHandle current = statement;
  EXPECT_EQ(Raised([&] { mProxy->Prepare(&mCall, connection, &statement, &text); }), kTableGone);
  // The old statement was already freed when the new prepare failed, so the variable must become
  // 0; keeping the old id would leave the caller with a handle that names nothing.
  EXPECT_EQ(statement, 0u);
  EXPECT_EQ(State().mStatements->Contains(static_cast<uint32_t>(current)), 0);
  EXPECT_EQ(State().mStatements->Count(), 0);
  ExpectCurrentRestored();
}

TEST_F(ProxyTest, PrepareInterDbRefusesAStatementOfAnotherConnection) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle a = Connect();
  TavDrvHandle b = Connect();
  TavDrvHandle statement = Prepare(a);
  // A copy is passed, so that statement keeps the old id for the registry checks after h has been
  // replaced.
  TavDrvHandle h = statement;
  CTavUcStr text(u"SELECT 3");
  size_t before = Log().size();
  // The statement belongs to the first connection and the call names the second. It is refused
  // before anything is sent, so neither the handle nor the statement changes.
  EXPECT_EQ(Raised([&] { mProxy->PrepareInterDb(&mCall, b, &h, &text); }), kTavErrBadArguments);
  EXPECT_EQ(h, statement);
  EXPECT_EQ(Log().size(), before);
  EXPECT_EQ(State().mStatements->Contains(static_cast<uint32_t>(statement)), 1);
  // Of the same connection it is replaced.
  ASSERT_EQ(Raised([&] { mProxy->PrepareInterDb(&mCall, a, &h, &text); }), 0u);
  EXPECT_EQ(Codes(Log()).back(), kTavReqPrepareInterDb);
  EXPECT_EQ(State().mStatements->Contains(static_cast<uint32_t>(statement)), 0);
}

TEST_F(ProxyTest, DisconnectDropsOnlyItsOwnStatementsAndCursors) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle a = Connect();
  TavDrvHandle b = Connect();
  TavDrvHandle sa = Prepare(a);
  TavDrvHandle ca = Declare(sa);
  TavDrvHandle sb = Prepare(b);
  TavDrvHandle cb = Declare(sb);
  // A failing disconnect keeps everything.
  SetScript("3 fail code=14215\n");
  TavDrvHandle h = a;
  EXPECT_EQ(Raised([&] { mProxy->Disconnect(&mCall, &h); }), kTableGone);
  EXPECT_EQ(h, a);
  // With the disconnect refused by the driver, the cursors of both connections are still
  // registered; dropping them happens only after the driver has agreed.
  EXPECT_EQ(State().mCursors->Count(), 2);
  SetScript("");
  ASSERT_EQ(Raised([&] { mProxy->Disconnect(&mCall, &h); }), 0u);
  EXPECT_EQ(h, 0u);
  std::vector<Item> items = Items(Log().back());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].mTag, 12);
  EXPECT_EQ(items[1].mType, CTavMessage::kTypeLong);
  // The flag is 0 for a plain disconnect; TermRollback sends 1 in the same item.
  EXPECT_EQ(items[1].mValue, 0u);
  EXPECT_EQ(State().mConnections->Contains(static_cast<uint32_t>(a)), 0);
  EXPECT_EQ(State().mStatements->Contains(static_cast<uint32_t>(sa)), 0);
  EXPECT_EQ(State().mCursors->Contains(static_cast<uint32_t>(ca)), 0);
  // The second connection's cursor and statement are checked by using them, which needs both their
  // registry entries and their channel to be intact.
  EXPECT_EQ(Raised([&] { mProxy->Fetch(&mCall, cb, kTavFetchNext, 0); }), 0u);
  EXPECT_EQ(Raised([&] { mProxy->Execute(&mCall, sb); }), 0u);
}

TEST_F(ProxyTest, FreeStatementDropsCursorsAndTheAreaDescriptors) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  TavDrvHandle statement = Prepare(connection);
  TavDrvHandle cursor = Declare(statement);
  TavDrvHandle other = Prepare(connection);
  TavDrvHandle otherCursor = Declare(other);
  // Descriptor arrays are put into the caller's own area. Without them the checks for null after
  // the free would pass even if nothing had been dropped.
  TavCreateColumns(mCall, 2);
  TavCreateParams(mCall, 1);
  ASSERT_NE(mCall.Columns(), nullptr);
  ASSERT_EQ(Raised([&] { mProxy->FreeStatement(&mCall, &statement); }), 0u);
  EXPECT_EQ(statement, 0u);
  EXPECT_EQ(mCall.CommandCode(), kTavCmdFreeStatement);
  EXPECT_EQ(mCall.Columns(), nullptr);
  EXPECT_EQ(mCall.Params(), nullptr);
  EXPECT_EQ(mCall.Targets(), nullptr);
  EXPECT_EQ(State().mCursors->Contains(static_cast<uint32_t>(cursor)), 0);
  // Cursors are dropped by statement and not by connection: the other statement's cursor shares
  // the connection and must stay.
  EXPECT_EQ(State().mCursors->Contains(static_cast<uint32_t>(otherCursor)), 1);
  EXPECT_EQ(State().mStatements->Count(), 1);
}

TEST_F(ProxyTest, TermRaisesDisconnectErrorAndKeepsOnlyTheFailedConnection) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle a = Connect();
  TavDrvHandle b = Connect();
  TavDrvHandle sa = Prepare(a);
  TavDrvHandle sb = Prepare(b);
  // The @2 limits the line to the driver's second connection, which is b, so a disconnects
  // normally and b does not.
  SetScript("3@2 fail code=14215\n");
  EXPECT_EQ(Raised([&] { mProxy->Term(&mCall); }), kTavErrDisconnect);
  ExpectCurrentRestored();
  std::vector<TavConditionCode> conditions = CallConditions();
  ASSERT_FALSE(conditions.empty());
  // The general condition of Term stands at the front of the area, and the driver's own reason
  // follows somewhere behind it.
  EXPECT_EQ(conditions.front(), kTavErrDisconnect);
  EXPECT_NE(std::find(conditions.begin(), conditions.end(), kTableGone), conditions.end());
  // One connection is left, so the state has to stay up: the caller can go on using b and call
  // Term again.
  EXPECT_EQ(State().mInitialised, 1);
  EXPECT_EQ(State().mConnections->Count(), 1);
  EXPECT_EQ(State().mConnections->Contains(static_cast<uint32_t>(b)), 1);
  EXPECT_EQ(State().mStatements->Contains(static_cast<uint32_t>(sa)), 0);
  EXPECT_EQ(State().mStatements->Contains(static_cast<uint32_t>(sb)), 1);
  CTavUcStr text(u"x");
  // The state is still up but a is no longer registered, hence the condition for an unknown
  // connection. Once Term has completed, the same kind of call reports a connection failure
  // instead.
  EXPECT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, a, &text); }), kTavErrNoConnection);
  EXPECT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, b, &text); }), 0u);
  // A later Term ends it.
  SetScript("");
  EXPECT_EQ(Raised([&] { mProxy->Term(&mCall); }), 0u);
  EXPECT_EQ(State().mInitialised, 0);
  // The registries are gone with the state, so nothing below may look a handle up until Init has
  // run again.
  EXPECT_EQ(State().mConnections, nullptr);
  EXPECT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, b, &text); }), kTavErrConnectionFailure);
  EXPECT_EQ(Init(), 1);  // and the state can start again
}

TEST_F(ProxyTest, TermRollbackRollsBackThenDisconnectsWithFlagOne) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle a = Connect();
  Prepare(a);
  // Code 4 is ExecuteImmediate, the request that carries the rollback, so this line fails the
  // rollback and leaves the disconnect to its normal answer.
  SetScript("4 fail code=14215\n");  // the rollback fails; the disconnect still goes
  size_t before = Log().size();
  // Unlike Term, this call raises nothing when a step fails. The failure is only visible as a
  // condition in the caller's area, which is checked further down.
  EXPECT_EQ(Raised([&] { mProxy->TermRollback(&mCall); }), 0u);
  ExpectCurrentRestored();
  std::vector<Logged> log = Log();
  ASSERT_EQ(log.size(), before + 2);
  EXPECT_EQ(CodeOf(log[before]), kTavReqExecuteImmediate);
  EXPECT_EQ(TextItem(log[before], 12), u"RollBack");
  EXPECT_EQ(CodeOf(log[before + 1]), kTavReqDisconnect);
  EXPECT_EQ(Items(log[before + 1])[1].mValue, 1u);
  std::vector<TavConditionCode> conditions = CallConditions();
  EXPECT_NE(std::find(conditions.begin(), conditions.end(), kTableGone), conditions.end());
  EXPECT_EQ(State().mInitialised, 0);
  EXPECT_EQ(State().mConnections, nullptr);
}

TEST_F(ProxyTest, TermRollbackWithADeadDriverEndsTheStateAnyway) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle a = Connect();
  TavDrvHandle s = Prepare(a);
  Declare(s);
  KillOurProcesses();
  EXPECT_EQ(Raised([&] { mProxy->TermRollback(&mCall); }), 0u);
  ExpectCurrentRestored();
  std::vector<TavConditionCode> conditions = CallConditions();
  // Neither the rollback nor the disconnect could reach the driver. The area records that, while
  // the call returns normally and the state ends.
  EXPECT_NE(std::find(conditions.begin(), conditions.end(), kTavErrServerDied), conditions.end());
  EXPECT_EQ(State().mInitialised, 0);
  CTavUcStr text(u"x");
  // The conditions of the call above are removed first, so that the count of 1 below belongs to
  // this last request alone.
  mCall.Clear();
  EXPECT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, a, &text); }), kTavErrConnectionFailure);
  EXPECT_EQ(mCall.Count(), 1);
}

TEST_F(ProxyTest, RequestAbove65536BytesRaisesTheLengthConditionBeforeAnythingIsSent) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  // Record: 8 header + 8 (tag 0) + 8 (tag 3) + 8 (tag 11) + 6 + 2 x (units + 1).
  std::u16string fits(32748, u'a');
  // The fixed parts come to 38 bytes. With 32748 units the text takes 2 x 32749 = 65498 bytes,
  // 65536 in all and just allowed; one more unit gives 65538.
  std::u16string over(32749, u'a');
  CTavUcStr exact(fits.c_str());
  CTavUcStr big(over.c_str());
  size_t before = Log().size();
  EXPECT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, connection, &big); }), kTavErrRequestTooLong);
  EXPECT_EQ(Log().size(), before);
  EXPECT_EQ(CallConditions(), std::vector<TavConditionCode>{kTavErrRequestTooLong});
  ExpectCurrentRestored();
  // The refused request must leave the channel usable, so the largest one that fits is sent over
  // the same connection.
  ASSERT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, connection, &exact); }), 0u);
  std::vector<Logged> log = Log();
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back().mRecord.size(), 65536u);
}

TEST_F(ProxyTest, DriverKilledMidRequestRaisesServerDiedPromptly) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  SetScript("4 hang\n");
  CTavUcStr text(u"x");
  std::thread killer([&] {
    // The second log entry is the hanging request, after the connect. Waiting for it makes the
    // driver die during the request and not before it. The wait is bounded and its result is
    // ignored, so the kill comes in any case and the main thread cannot be left blocked.
    chantest::WaitFor([&] { return Log().size() >= 2; }, 5000);  // the request arrived
    KillOurProcesses();
  });
  auto start = std::chrono::steady_clock::now();
  TavConditionCode code = Raised([&] { mProxy->ExecuteImmediate(&mCall, connection, &text); });
  auto took = std::chrono::steady_clock::now() - start;
  // Joined before any check, because a std::thread destroyed while still joinable ends the whole
  // process.
  killer.join();
  EXPECT_EQ(code, kTavErrServerDied);
  // The scripted driver never answers, so coming back within this time means that its death was
  // noticed and not that a long reply limit ran out.
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_EQ(CallConditions().front(), kTavErrServerDied);
  ExpectCurrentRestored();
  // The connection stays registered until the state ends.
  EXPECT_EQ(State().mConnections->Count(), 1);
  // Ends the state although the driver is dead; a plain Term reports an error and keeps a
  // connection whose disconnect fails.
  EXPECT_EQ(Raised([&] { mProxy->TermRollback(&mCall); }), 0u);
}

TEST_F(ProxyTest, RequestOfADriverThatEndedWithoutReplyIsClearedFromTheBlock) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  SetScript("4 exit\n");
  // A request that holds a secret (as a connect's password would) and gets
  // no reply: nothing may cover it but the transport's own clearing.
  CTavUcStr text(std::u16string(3000, u'Q').c_str());
  // The driver takes the request and ends without writing a reply, so the block would still hold
  // the text if the transport did not clear it on this path.
  EXPECT_EQ(Raised([&] { mProxy->ExecuteImmediate(&mCall, connection, &text); }), kTavErrServerDied);
  const TavHandleEntry* entry = State().mConnections->Lookup(static_cast<uint32_t>(connection));
  ASSERT_NE(entry, nullptr);
  CTavSysChannel* sys = static_cast<CTavChannel*>(entry->mObject)->RecordOrNull();
  ASSERT_NE(sys, nullptr);
  ASSERT_TRUE(sys->mConnShm.IsOpen());
  EXPECT_FALSE(BlockHoldsSecret(sys->mConnShm.View()));
  EXPECT_EQ(Raised([&] { mProxy->TermRollback(&mCall); }), 0u);
}

TEST_F(ProxyTest, ClonesShareOneStateAndTheLastCopyReleasesIt) {
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = Connect();
  // Clone hands over a raw pointer that the caller owns, so it goes into a unique_ptr at once.
  std::unique_ptr<CTavDriverProxy> copy(mProxy->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->State(), mProxy->State());
  // The count is the number of proxies on the state: 2 after the clone, 1 once the first proxy is
  // gone, and the last release frees the state.
  EXPECT_EQ(State().mRefs, 2);
  CTavUcStr text(u"x");
  EXPECT_EQ(Raised([&] { copy->ExecuteImmediate(&mCall, connection, &text); }), 0u);
  mProxy.reset();  // the copy keeps the state and its connection
  // Read through the copy, because State() goes through mProxy, which is empty now.
  EXPECT_EQ(copy->State()->mRefs, 1);
  EXPECT_EQ(Raised([&] { copy->ExecuteImmediate(&mCall, connection, &text); }), 0u);
  size_t before = Log().size();
  copy.reset();  // closes the channel without a request
  EXPECT_EQ(Log().size(), before);
}

TEST_F(ProxyTest, ConnectingThreadHoldsTheDriversWatchMutexUntilItEnds) {
  // Set before the connect because the driver started there inherits it, and removed after the
  // thread has ended so that later tests do not run with it.
  setenv("TAV_TEST_WATCH", "1", 1);
  ASSERT_EQ(Init(), 1);
  TavDrvHandle connection = 0;
  std::thread connecting([&] {
    // The thread uses an area of its own and leaves the fixture's mCall to the main thread.
    CTavDDA area;
    area.Create(50);
    CTavUcStr env(u"Script");
    Raised([&] { mProxy->Connect(&area, &connection, &env, nullptr, nullptr); });
  });
  // The join is the event under test: the connecting thread ends here while the process and the
  // connection live on.
  connecting.join();
  unsetenv("TAV_TEST_WATCH");
  ASSERT_NE(connection, 0u);
  const TavHandleEntry* entry = State().mConnections->Lookup(static_cast<uint32_t>(connection));
  ASSERT_NE(entry, nullptr);
  CTavSysChannel* sys = static_cast<CTavChannel*>(entry->mObject)->RecordOrNull();
  ASSERT_NE(sys, nullptr);
  ASSERT_GE(sys->mConnShm.Size(), static_cast<size_t>(kTavConnBlockSize) + 4096);
  // The driver saw the connecting thread's end while this process lives.
  EXPECT_TRUE(chantest::WaitFor(
      [&] {
        for (const Logged& e : Log()) {
          // The log records a thread's end as an entry with no record bytes; the connection number
          // ties it to the one connection made here.
          if (e.mRecord.empty() && e.mConnection == 1) return true;
        }
        return false;
      },
      3000));
}

// ---------------------------------------------------------------------------
// The stubs' use of the transport, through a channel that records its calls
// and answers each request with a reply the test gives.
// ---------------------------------------------------------------------------

class RecordingChannel : public CTavChannel {
 public:
  // The names of the transport calls in the order the stub made them, compared as a whole with the
  // expected sequence.
  std::vector<std::string> mCalls;
  // One buffer serves for the request and the reply, like the shared block, so a request must be
  // copied to mRequest before the reply overwrites it.
  std::vector<uint8_t> mBlock = std::vector<uint8_t>(kTavConnBlockSize);
  std::vector<uint8_t> mRequest;  // the last request, as written
  std::function<void(CTavMessage&)> mReply;  // writes the reply items
  // When not 0, Wait raises this code in place of reporting a finished exchange.
  TavConditionCode mWaitFails = 0;

  CTavObject* Clone() const override { return nullptr; }
  void Connect() override {}
  int Disconnect() override { return 1; }
  uint8_t* GetRequestBuffer(uint32_t size) override {
    mCalls.push_back("GetRequestBuffer");
    // The stub asks for the size found by its sizing pass, so an oversized request is refused
    // before it is written.
    if (size > kTavConnBlockSize) {
      TavRaise(kTavErrRequestTooLong);  // as the transports do
      return nullptr;
    }
    return mBlock.data();
  }
  void ReleaseRequestBuffer() override { mCalls.push_back("ReleaseRequestBuffer"); }
  const uint8_t* GetReplyBuffer(uint32_t* size) override {
    mCalls.push_back("GetReplyBuffer");
    *size = mReplySize;
    return mBlock.data();
  }
  void ReleaseReplyBuffer() override { mCalls.push_back("ReleaseReplyBuffer"); }
  int PrepareMessage(CTavMessage&) override {
    mCalls.push_back("PrepareMessage");
    return 1;
  }
  // Plays the driver's whole part at once: it saves the request, writes the reply over it and
  // notes the reply's length for GetReplyBuffer. Nothing runs in parallel, so Wait has nothing
  // left to wait for.
  void Signal() override {
    mCalls.push_back("Signal");
    CTavMessage in;
    in.AttachRecord(mBlock.data(), kTavConnBlockSize);
    uint32_t length = 0;
    // The total length sits in bytes 4 to 7 of the record header, low byte first. A block that
    // holds no tag 0 leaves the length at 0, and mRequest becomes empty.
    if (in.Find(0)) length = static_cast<uint32_t>(mBlock[4] | (mBlock[5] << 8) | (mBlock[6] << 16) | (mBlock[7] << 24));
    // This copy has to be made before the second message is attached to the same block.
    mRequest.assign(mBlock.begin(), mBlock.begin() + length);
    // The reply is written over the request, as the driver does.
    CTavMessage out;
    out.Attach(mBlock.data(), kTavConnBlockSize);
    if (mReply) mReply(out);
    mReplySize = out.Length();
  }
  // The reply is already in the block by now, so this only decides between success and the failure
  // the test asked for.
  int Wait() override {
    mCalls.push_back("Wait");
    if (mWaitFails) {
      TavRaise(mWaitFails);
      return 0;
    }
    return 1;
  }

 private:
  uint32_t mReplySize = 0;
};

// Tests the stubs alone, with no driver process. The one area is both the thread's current area
// and the area passed to the stubs, unlike in ProxyTest.
class RequestStubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(50);
    // The previous area is saved before the slot changes and put back in TearDown, because mArea
    // dies with the fixture and the slot must not keep pointing to it.
    mPrevious = TavCurrentDDA();
    TavSetThreadSlot(1, &mArea);
  }
  void TearDown() override { TavSetThreadSlot(1, mPrevious); }
  CTavDDA mArea;
  CTavDDA* mPrevious = nullptr;
};

TEST_F(RequestStubTest, TransportCallsFollowTheRequestOrderOnEveryPath) {
  // The sizing pass, the buffer, the writing pass, then the exchange.
  const std::vector<std::string> head = {"PrepareMessage", "GetRequestBuffer", "PrepareMessage", "Signal",
                                         "ReleaseRequestBuffer", "Wait"};
  // Appends the calls that differ between the paths to the common beginning, which ends with Wait.
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> all = head;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Row {
    const char* name;
    std::function<void(CTavMessage&)> reply;
    TavConditionCode waitFails;
    TavConditionCode raised;
    std::vector<std::string> calls;
  };
  CTavDDA driverArea;
  driverArea.Create(50);
  // The same area is sent in the success and in the failure reply. Only the reply with tag 2 may
  // raise, though both copy the condition.
  driverArea.PostCode(kTableGone);
  // After a driver failure the request buffer is released a second time before the reply buffer.
  // When the wait fails the reply buffer is never fetched, yet both buffers are released, so a
  // transport must accept releases that have no matching get.
  const std::vector<Row> rows = {
      {"success", [&](CTavMessage& m) { m.PutNested(4, driverArea); }, 0, 0,
       with({"GetReplyBuffer", "ReleaseReplyBuffer"})},
      {"driver failure", [&](CTavMessage& m) {
         m.PutLong(2, static_cast<int32_t>(kTableGone));
         m.PutNested(4, driverArea);
       },
       0, kTableGone, with({"GetReplyBuffer", "ReleaseRequestBuffer", "ReleaseReplyBuffer"})},
      {"driver ended during the wait", nullptr, kTavErrServerDied, kTavErrServerDied,
       with({"ReleaseRequestBuffer", "ReleaseReplyBuffer"})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingChannel channel;
    // In the last row this is an empty function, so no reply items are written; the failing wait
    // keeps the stub from looking for any.
    channel.mReply = row.reply;
    channel.mWaitFails = row.waitFails;
    mArea.Clear();
    CTavUcStr text(u"SELECT 1");
    int result = -1;
    EXPECT_EQ(Raised([&] { result = channel.SendExecuteImmediate(&mArea, 9, &text); }), row.raised);
    EXPECT_EQ(channel.mCalls, row.calls);
    if (row.raised == 0) {
      EXPECT_EQ(result, 1);
    }
    // Exactly one condition: the driver's, copied and not posted again, or
    // the one the transport posted.
    EXPECT_EQ(mArea.Count(), 1);
  }
}

TEST_F(RequestStubTest, OversizedRequestSendsNothingAndNullAreaIsRefused) {
  RecordingChannel channel;
  std::u16string over(32749, u'a');
  CTavUcStr big(over.c_str());
  EXPECT_EQ(Raised([&] { channel.SendExecuteImmediate(&mArea, 9, &big); }), kTavErrRequestTooLong);
  EXPECT_EQ(std::count(channel.mCalls.begin(), channel.mCalls.end(), "Signal"), 0);
  // The refusal comes from GetRequestBuffer, and the stub still goes through its releases before
  // the code reaches the caller.
  EXPECT_EQ(channel.mCalls.back(), "ReleaseReplyBuffer");
  // One item beyond the record format's 65535 bytes is a request beyond the
  // block as well: the same condition, nothing sent.
  RecordingChannel huge;
  // With its terminator this text takes 80002 bytes, more than a two-byte item length can express,
  // so the item itself does not fit the format.
  std::u16string longer(40000, u'a');
  CTavUcStr hugeText(longer.c_str());
  EXPECT_EQ(Raised([&] { huge.SendExecuteNative(&mArea, 9, &hugeText); }), kTavErrRequestTooLong);
  EXPECT_EQ(std::count(huge.mCalls.begin(), huge.mCalls.end(), "Signal"), 0);
  RecordingChannel other;
  EXPECT_EQ(Raised([&] { other.SendDriverCall(nullptr, 9); }), kTavErrBadArguments);
  // The area is checked before the transport is touched, so there is nothing to release on this
  // path.
  EXPECT_TRUE(other.mCalls.empty());
}

TEST_F(RequestStubTest, ResultStubsAnswerTagElevenAndRaiseWithoutIt) {
  struct Row {
    const char* name;
    std::function<uint32_t(RecordingChannel&)> call;
  };
  CTavUcStr text(u"SELECT 1");
  CTavUcStr env(u"E");
  const std::vector<Row> rows = {
      {"SendConnect", [&](RecordingChannel& c) { return c.SendConnect(&mArea, &env, nullptr, nullptr); }},
      {"SendPrepare", [&](RecordingChannel& c) { return c.SendPrepare(&mArea, 3, &text); }},
      {"SendPrepareInterDb", [&](RecordingChannel& c) { return c.SendPrepareInterDb(&mArea, 3, &text); }},
      {"SendDeclareCursor", [&](RecordingChannel& c) { return c.SendDeclareCursor(&mArea, 3, nullptr, 0, 0); }},
      {"SendGetInfo", [&](RecordingChannel& c) { return c.SendGetInfo(&mArea, 3, 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingChannel with;
    // The value has its top bit set, so an answer that passed through a signed or narrower type
    // would not compare equal.
    with.mReply = [](CTavMessage& m) { m.PutULong(11, 0xDEADBEEFu); };
    uint32_t answer = 0;
    EXPECT_EQ(Raised([&] { answer = row.call(with); }), 0u);
    EXPECT_EQ(answer, 0xDEADBEEFu);
    RecordingChannel without;
    // This reply is a valid record with another tag in it, which separates a missing answer from
    // an unreadable reply.
    without.mReply = [](CTavMessage& m) { m.PutLong(7, 1); };
    EXPECT_EQ(Raised([&] { answer = row.call(without); }), kTavErrInternal);
    EXPECT_EQ(without.mCalls.back(), "ReleaseReplyBuffer");
  }
}

TEST_F(RequestStubTest, ExecuteAndOpenCursorCarryTheCallersArea) {
  // Set once and expected in both passes, so the first stub must leave the caller's values as they
  // are.
  mArea.SetRowCount(31);
  mArea.SetStatementCode(18);
  for (int which = 0; which < 2; ++which) {
    RecordingChannel channel;
    channel.mReply = [](CTavMessage& m) { m.PutLong(7, 1); };
    // The first pass sends the execute request and the second the cursor open; the checks that
    // follow are the same for both except for the request code.
    ASSERT_EQ(Raised([&] { which == 0 ? channel.SendExecute(&mArea, 5) : channel.SendOpenCursor(&mArea, 5); }), 0u);
    CTavMessage sent;
    sent.AttachRecord(channel.mRequest.data(), static_cast<uint32_t>(channel.mRequest.size()));
    int32_t code = 0;
    ASSERT_TRUE(sent.Find(3));
    sent.GetLong(3, &code);
    EXPECT_EQ(code, which == 0 ? kTavReqExecute : kTavReqOpenCursor);
    CTavDDA copy;
    // Tag 4 holds the caller's area as a nested record. Reading it into a fresh area shows that
    // the values travelled in the request and were not taken from mArea.
    ASSERT_EQ(Raised([&] { sent.GetNested(4, copy); }), 0u);
    EXPECT_EQ(copy.RowCount(), 31);
    EXPECT_EQ(copy.StatementCode(), 18);
  }
}

}  // namespace
