// Tests of the client application and sessions: the texts a session sends
// (read back from the scriptable test driver's request log), the TAV.INI
// session settings of a connect, DisconnectAll/RollbackAll/Term/End, the
// clean-up of destructors, the password's fate, and a session on tavfxp.
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tav/client/clientapp.h"
#include "tav/client/session.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/proxy.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tests/fox/foxsql.h"
#include "tests/protocol/chanfixture.h"
#include "tests/protocol/scriptlog.h"

namespace {

// These are the numbers found in item 3 of each logged message, where CodeOf reads them. The lines
// given to SetScript begin with the same numbers, so "4 fail ..." makes immediate statements fail
// and "18 ok value=..." answers information requests.
constexpr int32_t kReqConnect = 2;
constexpr int32_t kReqDisconnect = 3;
constexpr int32_t kReqExecuteImmediate = 4;
constexpr int32_t kReqDriverCall = 15;
constexpr int32_t kReqGetInfo = 18;
constexpr TavConditionCode kDriverFailure = 0x3787;  // a condition a driver might raise
// Capability word with the transaction bit and bit 0: the scriptable driver
// answers one value for every information code, so this also answers
// "transaction open" to code 1.
constexpr uint32_t kTxOpenAnswer = 0x200001;

using scriptlog::Logged;

std::string Narrow(const CTavUcStr& s) { return proxytest::Narrow(s); }

// Every condition code of `area`, most recent first.
std::vector<TavConditionCode> Codes(const CTavDDA* area) {
  // A null area yields an empty list. The index runs from 0, the most recent condition, so
  // comparing whole vectors checks the order of conditions as well as their presence.
  std::vector<TavConditionCode> codes;
  if (!area) return codes;
  for (int32_t i = 0; i < area->Count(); ++i) codes.push_back(area->Code(i));
  return codes;
}

bool Holds(const CTavDDA* area, TavConditionCode code) {
  std::vector<TavConditionCode> codes = Codes(area);
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string Item(const CTavDDA* area, int32_t i, int32_t item) {
  CTavUcStr value;
  if (!area->GetItem(i, item, &value)) return "<none>";
  return Narrow(value);
}

bool Contains(const uint8_t* data, size_t size, const void* needle, size_t n) {
  // An empty needle must answer false here: std::search finds an empty range at the very start,
  // which would report every buffer as holding it.
  if (n == 0 || size < n) return false;
  const uint8_t* p = static_cast<const uint8_t*>(needle);
  return std::search(data, data + size, p, p + n) != data + size;
}

class SessionTest : public chantest::ChannelTest {
 protected:
  // The script, its environment variables and a TAV.INI without session settings are all in place
  // before the library starts. Tests then replace the script or the section as they need.
  void SetUp() override {
    ChannelTest::SetUp();
    mScript = mDir + "/script.txt";
    setenv("TAV_TEST_SCRIPT", mScript.c_str(), 1);
    setenv("TAV_TEST_IDLE_MS", "300", 1);
    WriteSection("");
    SetScript("");
    // State 0 means the library is already running, for example from an earlier test. It is shut
    // down first so that TavLibStart below starts it anew in this test's environment.
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
  }

  void TearDown() override {
    unsetenv("TAV_TEST_SCRIPT");
    ChannelTest::TearDown();
  }

  // TAV.INI with environments Script and Other on the scriptable driver;
  // `keys` are lines of Script's section.
  void WriteSection(const std::string& keys) {
    // The keys land in Script's section alone, so a session connected to Other sends no SET
    // statements. The file is rewritten whole on each call: keys from an earlier call are gone,
    // and tests call this before they create the application.
    const std::string path = chantest::ProgramPath("scriptdrv");
    WriteIni("[Script]\nDriver=ScriptDriver\n" + keys + "\n[Other]\nDriver=ScriptDriver\n\n[ScriptDriver]\nPath=" +
             path + "\n");
  }

  // Replaces the whole script, so lines of an earlier call no longer apply and an empty text
  // removes all scripted answers. Tests also call it while a session is connected and expect the
  // very next request to follow the new script.
  void SetScript(const std::string& text) { chantest::WriteFile(mScript, text); }

  // The driver's log sits beside the script and grows over the whole test. A test that wants to
  // see only the requests of one step removes the file before that step.
  std::vector<Logged> Log() const { return scriptlog::ReadLog(mScript + ".log"); }

  // Answers -1 for a record without item 3. No request code used here is negative, so such a
  // record is counted under none of them.
  static int32_t CodeOf(const Logged& entry) {
    CTavMessage m;
    m.AttachRecord(entry.mRecord.data(), static_cast<uint32_t>(entry.mRecord.size()));
    int32_t code = -1;
    if (m.Find(3)) m.GetLong(3, &code);
    return code;
  }

  // Answers 0xFFFFFFFF when the item is missing, which keeps it distinct from 0, an information
  // code that the tests do expect.
  static uint32_t ULongItem(const Logged& entry, uint16_t tag) {
    CTavMessage m;
    m.AttachRecord(entry.mRecord.data(), static_cast<uint32_t>(entry.mRecord.size()));
    uint32_t value = 0xFFFFFFFF;
    if (m.Find(tag)) m.GetULong(tag, &value);
    return value;
  }

  static std::string TextItem(const Logged& entry, uint16_t tag) {
    CTavMessage m;
    m.AttachRecord(entry.mRecord.data(), static_cast<uint32_t>(entry.mRecord.size()));
    const uint8_t* bytes = nullptr;
    int32_t units = 0;
    if (!m.Find(tag) || !m.GetUcText(tag, &bytes, &units)) return "<none>";
    // The message hands out the text as a byte pointer and a count of 16-bit units. The units are
    // copied into storage of the right type because a byte pointer promises no alignment for
    // char16_t.
    std::u16string wide(static_cast<size_t>(units), u'\0');
    CTavMessage::CopyUcUnits(bytes, units, wide.data());
    return Narrow(CTavUcStr(wide.c_str()));
  }

  // The texts of the immediate statements received, in order.
  std::vector<std::string> Sent() const {
    std::vector<std::string> texts;
    for (const Logged& e : Log()) {
      // Item 12 is read as text for immediate statements. The same tag holds the numeric
      // information code in a kReqGetInfo request, so the request code has to be checked before
      // the item is read.
      if (CodeOf(e) == kReqExecuteImmediate) texts.push_back(TextItem(e, 12));
    }
    return texts;
  }

  int32_t CountRequests(int32_t code) const {
    int32_t n = 0;
    for (const Logged& e : Log()) n += CodeOf(e) == code ? 1 : 0;
    return n;
  }

  // An initialised application.
  std::unique_ptr<CTavClientApp> NewApp() {
    auto app = std::make_unique<CTavClientApp>();
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions returning void. The caller therefore gets the application even when Init failed.
    EXPECT_EQ(app->Init(), 1) << proxytest::AreaTexts(*app->Area());
    return app;
  }

  static int Connect(CTavClientSession& s, const char16_t* env = u"Script") {
    return s.Connect(CTavUcStr(env), CTavUcStr(u"scott"), CTavUcStr(u"tiger"));
  }

  std::string mScript;
};

// --- Session settings of TAV.INI. -----------------------------------------------

TEST_F(SessionTest, ConnectSendsCatalogThenLocalTimeZoneAndNothingElse) {
  // The value is written in lower case here and must still give the keyword LOCAL. Sent() is
  // compared as a whole list, so any further statement would fail the test too.
  WriteSection("CATALOG=c1\nTIMEZONE=local\n");
  auto app = NewApp();
  CTavClientSession s(app.get());
  ASSERT_EQ(Connect(s), 1) << proxytest::AreaTexts(*s.Area());
  EXPECT_EQ(s.IsConnected(), 1);
  EXPECT_EQ(Narrow(s.Name()), "Script");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SET CATALOG 'c1'", "SET TIME ZONE LOCAL"}));
}

TEST_F(SessionTest, ConnectAppliesSettingsInOrderAndSkipsEmptyValues) {
  // The keys stand in a different order from the expected statements: NAMES comes first in the
  // file but is sent last. The connect sets the order, not the file. The empty CATALOG must send
  // nothing, not a SET CATALOG with an empty literal.
  WriteSection("NAMES=cp1252\nSCHEMA=s1\nCATALOG=\nTIMEZONE=LOCAL\n");
  auto app = NewApp();
  CTavClientSession s(app.get());
  ASSERT_EQ(Connect(s), 1);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SET SCHEMA 's1'", "SET TIME ZONE LOCAL", "SET NAMES 'cp1252'"}));
}

TEST_F(SessionTest, TimeZoneDisplacementIsSentAsHourToMinuteLiteral) {
  // The sign belongs before the literal, not inside it: "-03:30" becomes -'03:30', while the plus
  // of "+05:00" is dropped.
  struct Case {
    const char* mName;
    const char* mValue;
    const char* mText;
  } const cases[] = {
      {"five hours", "+05:00", "SET TIME ZONE INTERVAL '05:00' HOUR(2) TO MINUTE"},
      {"negative", "-03:30", "SET TIME ZONE INTERVAL -'03:30' HOUR(2) TO MINUTE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    // The session of the previous pass sent a ROLLBACK WORK from its destructor, which is still in
    // the log. Without the removal, Sent() would return that text ahead of this pass's statement.
    std::remove((mScript + ".log").c_str());
    WriteSection(std::string("TIMEZONE=") + c.mValue + "\n");
    auto app = NewApp();
    CTavClientSession s(app.get());
    ASSERT_EQ(Connect(s), 1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{c.mText}));
    EXPECT_EQ(s.ConditionCount(), 0);
  }
}

TEST_F(SessionTest, UnreadableTimeZoneSendsNothingAndLeaves8713) {
  WriteSection("TIMEZONE=abc\n");
  auto app = NewApp();
  CTavClientSession s(app.get());
  // An unreadable zone does not fail the connect. The call answers 1 and the session is usable, so
  // the condition in the area is the sole sign of the problem.
  ASSERT_EQ(Connect(s), 1);
  EXPECT_EQ(s.IsConnected(), 1);
  EXPECT_TRUE(Sent().empty());
  ASSERT_GE(s.Area()->Count(), 1);
  EXPECT_EQ(s.Area()->Code(0), kTavClientBadTimeZone);
}

TEST_F(SessionTest, FailingSettingIsReplacedByItsConditionAndConnectSucceeds) {
  struct Case {
    const char* mName;
    const char* mKey;
    TavConditionCode mCode;
  } const cases[] = {
      {"catalog", "CATALOG=c1", kTavClientBadCatalog},
      {"schema", "SCHEMA=s1", kTavClientBadSchema},
      {"time zone", "TIMEZONE=LOCAL", kTavClientBadTimeZone},
      {"names", "NAMES=latin1", kTavClientBadCharSet},
  };
  // The line for request 4 fails every immediate statement, thus the SET that each connect sends,
  // while the connect request itself still succeeds. One script serves all four cases, since each
  // section holds a single key.
  SetScript("4 fail code=" + std::to_string(kDriverFailure) + "\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    std::remove((mScript + ".log").c_str());
    WriteSection(std::string(c.mKey) + "\n");
    auto app = NewApp();
    CTavClientSession s(app.get());
    ASSERT_EQ(Connect(s), 1);
    EXPECT_EQ(s.IsConnected(), 1);
    EXPECT_EQ(Sent().size(), 1u);
    // The driver's condition stays; the fixed one comes after it.
    EXPECT_EQ(Codes(s.Area()), (std::vector<TavConditionCode>{c.mCode, kDriverFailure}));
  }
}

TEST_F(SessionTest, QuoteInCatalogIsDoubledInTheLiteral) {
  // Every quote in the value is doubled as it stands, with no attempt to see the pair as already
  // escaped: the three quotes of the setting become six inside the literal.
  WriteSection("CATALOG=o'hara''s\n");
  auto app = NewApp();
  CTavClientSession s(app.get());
  ASSERT_EQ(Connect(s), 1);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SET CATALOG 'o''hara''''s'"}));
}

TEST_F(SessionTest, FailingConnectLeavesSessionUnconnected) {
  SetScript("2 fail code=" + std::to_string(kDriverFailure) + "\n");
  // The catalog is set so that the test can tell whether settings are sent after a refused
  // connect. Sent() must stay empty although there was something to send.
  WriteSection("CATALOG=c1\n");
  auto app = NewApp();
  CTavClientSession s(app.get());
  EXPECT_EQ(Connect(s), 0);
  EXPECT_EQ(s.IsConnected(), 0);
  EXPECT_EQ(s.mConnection, 0u);
  EXPECT_TRUE(Holds(s.Area(), kDriverFailure));
  EXPECT_TRUE(Sent().empty());
}

// --- Statement texts. -------------------------------------------------------------

TEST_F(SessionTest, SetStatementsSendTheirExactTexts) {
  auto app = NewApp();
  CTavClientSession s(app.get());
  ASSERT_EQ(Connect(s), 1);
  // SetTimeZone takes an hour-to-minute interval. This one carries a negative value, so its case
  // also checks that the sign is moved in front of the quoted text.
  CTavIntervalDT minusOne(kTavIvHourToMinute, 2, 0);
  ASSERT_EQ(minusOne.SetString(CTavUcStr(u"-01:00")), 1);
  const CTavUcStr empty;
  const CTavUcStr constraint(u"c_fk");
  const CTavUcStr name(u"it's");
  // The SetTransaction cases fix how its arguments map. An isolation of 1, 2 or 3 gives the three
  // weaker levels and 9 falls back to SERIALIZABLE; an access mode of 1 gives READ ONLY, while 0
  // and 2 give READ WRITE; the diagnostics size is passed on as it is, even -7. A constraint name
  // is sent as an identifier, so c_fk becomes C_FK, whereas schema, names and authorization go
  // into quoted literals.
  struct Case {
    const char* mName;
    std::function<int()> mCall;
    const char* mText;
  } const cases[] = {
      {"transaction default isolation", [&] { return s.SetTransaction(9, 0, 5); },
       "SET TRANSACTION READ WRITE,ISOLATION LEVEL SERIALIZABLE,DIAGNOSTICS SIZE 5"},
      {"transaction read only", [&] { return s.SetTransaction(1, 1, 100); },
       "SET TRANSACTION READ ONLY,ISOLATION LEVEL READ UNCOMMITTED,DIAGNOSTICS SIZE 100"},
      {"transaction read committed", [&] { return s.SetTransaction(2, 2, 0); },
       "SET TRANSACTION READ WRITE,ISOLATION LEVEL READ COMMITTED,DIAGNOSTICS SIZE 0"},
      {"transaction repeatable read", [&] { return s.SetTransaction(3, 0, -7); },
       "SET TRANSACTION READ WRITE,ISOLATION LEVEL REPEATABLE READ,DIAGNOSTICS SIZE -7"},
      {"constraints empty", [&] { return s.SetConstraints(&empty); }, "SET CONSTRAINTS ALL DEFERRED"},
      {"constraints null", [&] { return s.SetConstraintsImmediate(nullptr); }, "SET CONSTRAINTS ALL IMMEDIATE"},
      {"constraints named", [&] { return s.SetConstraints(&constraint); }, "SET CONSTRAINTS C_FK DEFERRED"},
      {"schema", [&] { return s.SetSchema(&name); }, "SET SCHEMA 'it''s'"},
      {"names", [&] { return s.SetNames(&name); }, "SET NAMES 'it''s'"},
      {"authorization", [&] { return s.SetSessionAuthorization(&name); }, "SET SESSION AUTHORIZATION 'it''s'"},
      {"time zone", [&] { return s.SetTimeZone(&minusOne); }, "SET TIME ZONE INTERVAL -'01:00' HOUR(2) TO MINUTE"},
      {"commit", [&] { return s.Commit(); }, "COMMIT WORK"},
      {"rollback", [&] { return s.Rollback(); }, "ROLLBACK WORK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    std::remove((mScript + ".log").c_str());
    EXPECT_EQ(c.mCall(), 1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{c.mText}));
  }
}

TEST_F(SessionTest, EmptyNamesAndBadTimeZonesAreRefusedUnsent) {
  auto app = NewApp();
  CTavClientSession s(app.get());
  ASSERT_EQ(Connect(s), 1);
  const CTavUcStr empty;
  CTavIntervalDT hours(kTavIvHour, 2, 0);
  ASSERT_EQ(hours.SetString(CTavUcStr(u"5")), 1);
  // No value is assigned, so this interval is NULL. It has the right qualifier, which leaves the
  // missing value as the one reason for refusal; for the hours interval above it is the qualifier.
  CTavIntervalDT nullZone(kTavIvHourToMinute, 2, 0);
  struct Case {
    const char* mName;
    std::function<int()> mCall;
    TavConditionCode mCode;
  } const cases[] = {
      {"catalog empty", [&] { return s.SetCatalog(&empty); }, kTavClientBadCatalog},
      {"catalog null", [&] { return s.SetCatalog(nullptr); }, kTavClientBadCatalog},
      {"schema", [&] { return s.SetSchema(&empty); }, kTavClientBadSchema},
      {"names", [&] { return s.SetNames(nullptr); }, kTavClientBadCharSet},
      {"authorization", [&] { return s.SetSessionAuthorization(&empty); }, kTavClientBadAuthorization},
      {"time zone of another qualifier", [&] { return s.SetTimeZone(&hours); }, kTavErrBadArguments},
      {"time zone NULL", [&] { return s.SetTimeZone(&nullZone); }, kTavErrBadArguments},
      {"time zone null pointer", [&] { return s.SetTimeZone(nullptr); }, kTavErrBadArguments},
  };
  std::remove((mScript + ".log").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    EXPECT_EQ(c.mCall(), 0);
    // Exactly one code is expected in every pass, although all cases share one session. Each call
    // must therefore drop the conditions of the call before it, or the list would grow from case
    // to case.
    EXPECT_EQ(Codes(s.Area()), (std::vector<TavConditionCode>{c.mCode}));
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(SessionTest, ExecuteImmediateOnUnconnectedSessionFailsWith9728) {
  auto app = NewApp();
  CTavClientSession s(app.get());
  // Without a connection the statement is refused on the client side. The request count at the end
  // confirms that neither this text nor the COMMIT reached a driver.
  EXPECT_EQ(s.ExecuteImmediate(CTavUcStr(u"DELETE FROM T")), 0);
  EXPECT_EQ(Codes(s.Area()), (std::vector<TavConditionCode>{kTavClientBadStatementName}));
  EXPECT_EQ(s.Commit(), 0);
  EXPECT_EQ(Codes(s.Area()), (std::vector<TavConditionCode>{kTavClientBadStatementName}));
  EXPECT_EQ(CountRequests(kReqExecuteImmediate), 0);
}

TEST_F(SessionTest, DriverCallGoesToTheSessionsConnection) {
  auto app = NewApp();
  CTavClientSession s(app.get());
  // This call comes before the connect and must fail without a request. That is why the count
  // below is 1 after two calls.
  EXPECT_EQ(s.DriverCall(), 0);
  ASSERT_EQ(Connect(s), 1);
  EXPECT_EQ(s.DriverCall(), 1);
  EXPECT_EQ(CountRequests(kReqDriverCall), 1);
  SetScript("15 fail code=" + std::to_string(kDriverFailure) + "\n");
  EXPECT_EQ(s.DriverCall(), 0);
  EXPECT_EQ(Codes(s.Area()), (std::vector<TavConditionCode>{kDriverFailure}));
  EXPECT_EQ(s.IsConnected(), 1);
}

TEST_F(SessionTest, FailedRollbackDeliversTheAreaWhileCommitDeliversOnlyTheCode) {
  // Besides the failure code, the script posts two conditions. Their number tells the two
  // deliveries apart: a frame gets both from Rollback but a single one from Commit.
  SetScript("4 fail code=" + std::to_string(kDriverFailure) + " post=256 post=" + std::to_string(kDriverFailure) + "\n");
  auto app = NewApp();
  CTavClientSession s(app.get());
  ASSERT_EQ(Connect(s), 1);
  {
    TavClientFrame frame;
    int result = -1;
    EXPECT_FALSE(frame.Run([&] { result = s.Rollback(); }));
    // The -1 set above is still there because the failing Rollback left the function through the
    // frame before its result could be assigned.
    EXPECT_EQ(result, -1);
    ASSERT_NE(frame.Conditions(), nullptr);
    EXPECT_EQ(frame.Conditions()->Count(), 2);
  }
  {
    TavClientFrame frame;
    EXPECT_FALSE(frame.Run([&] { s.Commit(); }));
    ASSERT_NE(frame.Conditions(), nullptr);
    ASSERT_EQ(frame.Conditions()->Count(), 1);
    EXPECT_EQ(frame.Conditions()->Code(0), kDriverFailure);
    // The driver's conditions stay in the session's area.
    EXPECT_EQ(s.Area()->Count(), 2);
  }
  // Without a frame the failure is the answer.
  EXPECT_EQ(s.Commit(), 0);
  EXPECT_EQ(s.Rollback(), 0);
}

// --- Construction and the application. -------------------------------------------------

TEST_F(SessionTest, SessionOnUninitialisedApplicationIsUnusable) {
  // Init is deliberately not called. A session built on such an application, or on a null one,
  // reports this in its own area, since a constructor has no return value for it.
  CTavClientApp app;
  CTavClientSession s(&app);
  EXPECT_EQ(Codes(s.Area()), (std::vector<TavConditionCode>{kTavClientNotInitialized}));
  EXPECT_EQ(s.Proxy(), nullptr);
  EXPECT_EQ(s.App(), nullptr);
  EXPECT_EQ(Connect(s), 0);
  EXPECT_EQ(Codes(s.Area()), (std::vector<TavConditionCode>{kTavClientNotInitialized}));
  CTavClientSession orphan(nullptr);
  EXPECT_EQ(Codes(orphan.Area()), (std::vector<TavConditionCode>{kTavClientNotInitialized}));
  EXPECT_EQ(CountRequests(kReqConnect), 0);
}

TEST_F(SessionTest, SessionsRegisterAndLeaveTheApplication) {
  auto app = NewApp();
  auto first = std::make_unique<CTavClientSession>(app.get());
  auto second = std::make_unique<CTavClientSession>(app.get());
  EXPECT_EQ(first->App(), app.get());
  ASSERT_NE(first->Proxy(), nullptr);
  EXPECT_NE(first->Proxy(), app->Proxy());
  // Each session has a proxy object of its own, but all of them work on the same shared state as
  // the application's proxy.
  EXPECT_EQ(first->Proxy()->State(), app->Proxy()->State());
  EXPECT_EQ(app->Sessions()->Count(), 2);
  first.reset();
  EXPECT_EQ(app->Sessions()->Count(), 1);
  EXPECT_EQ(app->Sessions()->At(0), second.get());
  EXPECT_EQ(app->DetachSession(second.release()), 1);
  EXPECT_EQ(app->Sessions()->Count(), 0);
}

TEST_F(SessionTest, InitTwiceFailsWith40963AndKeepsTheFirstProxyAndList) {
  auto app = NewApp();
  // The pointers are kept to show that the refused second Init replaces neither object. The
  // session created below is registered in that list, and its connect at the end shows that it
  // still works.
  CTavDriverProxy* proxy = app->Proxy();
  CTavList* list = app->Sessions();
  CTavClientSession s(app.get());
  EXPECT_EQ(app->Init(), 0);
  EXPECT_EQ(Codes(app->Area()), (std::vector<TavConditionCode>{kTavClientAlreadyInitialized}));
  EXPECT_EQ(app->Proxy(), proxy);
  EXPECT_EQ(app->Sessions(), list);
  EXPECT_EQ(list->Count(), 1);
  ASSERT_EQ(Connect(s), 1);
}

TEST_F(SessionTest, TermWithEmptyListEndsTheProxy) {
  auto app = NewApp();
  EXPECT_EQ(app->Term(), 1);
  EXPECT_EQ(app->Proxy(), nullptr);
  EXPECT_EQ(app->Sessions(), nullptr);
  // After a successful Term the application counts as uninitialised again, so a second Term is an
  // error and not a silent success.
  EXPECT_EQ(app->Term(), 0);
  EXPECT_EQ(Codes(app->Area()), (std::vector<TavConditionCode>{kTavClientNotInitialized}));
  EXPECT_EQ(app->End(), 0);
  EXPECT_EQ(app->DisconnectAll(), 0);
  // Terminated, the application can start again.
  EXPECT_EQ(app->Init(), 1);
  EXPECT_NE(app->Proxy(), nullptr);
}

TEST_F(SessionTest, OpenTransactionsBlockDisconnectAllUntilRolledBack) {
  // The answer has bit 21, the transaction capability, and bit 0, which reads as "transaction
  // open". Both sessions therefore look busy for as long as this script stays in force.
  SetScript("18 ok value=" + std::to_string(kTxOpenAnswer) + "\n");
  auto app = NewApp();
  CTavClientSession first(app.get());
  CTavClientSession second(app.get());
  ASSERT_EQ(Connect(first), 1);
  ASSERT_EQ(Connect(second, u"Other"), 1);
  EXPECT_EQ(app->DisconnectAll(), 0);
  const CTavDDA* area = app->Area();
  ASSERT_EQ(Codes(area), (std::vector<TavConditionCode>{kTavClientTxActiveAtDisconnect, kTavClientTxActiveAtDisconnect}));
  // Most recent first: the second session's condition.
  EXPECT_EQ(Item(area, 0, kTavDiagServerName), "Other");
  EXPECT_EQ(Item(area, 0, kTavDiagConnectionName), "Other");
  EXPECT_EQ(Item(area, 1, kTavDiagServerName), "Script");
  EXPECT_EQ(Item(area, 1, kTavDiagConnectionName), "Script");
  EXPECT_EQ(first.IsConnected(), 1);
  EXPECT_EQ(second.IsConnected(), 1);
  // No disconnect request may be sent when a transaction is open: both sessions are examined and
  // reported before either would be closed.
  EXPECT_EQ(CountRequests(kReqDisconnect), 0);
  // Term keeps everything too.
  EXPECT_EQ(app->Term(), 0);
  EXPECT_NE(app->Proxy(), nullptr);
  EXPECT_EQ(app->Sessions()->Count(), 2);

  EXPECT_EQ(app->RollbackAll(), 1);
  std::vector<std::string> rollbacks;
  for (const std::string& text : Sent()) rollbacks.push_back(text);
  EXPECT_EQ(rollbacks, (std::vector<std::string>{"ROLLBACK WORK", "ROLLBACK WORK"}));
  // The driver now reports no open transaction.
  SetScript("18 ok value=0\n");
  EXPECT_EQ(app->DisconnectAll(), 1);
  EXPECT_EQ(first.IsConnected(), 0);
  EXPECT_EQ(second.IsConnected(), 0);
  EXPECT_EQ(CountRequests(kReqDisconnect), 2);
}

TEST_F(SessionTest, DriverWithoutTransactionBitIsNeverAskedAboutTransactions) {
  // Bit 0 alone would mean "transaction open" if the client asked for it. As the transaction bit
  // is missing, it must not ask, and the disconnect must go through.
  SetScript("18 ok value=1\n");
  auto app = NewApp();
  CTavClientSession first(app.get());
  CTavClientSession second(app.get());
  CTavClientSession idle(app.get());
  ASSERT_EQ(Connect(first), 1);
  ASSERT_EQ(Connect(second), 1);
  EXPECT_EQ(app->DisconnectAll(), 1);
  std::vector<uint32_t> asked;
  for (const Logged& e : Log()) {
    if (CodeOf(e) == kReqGetInfo) asked.push_back(ULongItem(e, 12));
  }
  // Information code 0, the capability word, is asked once for each of the two connected sessions.
  // A 1 in this list would be the question about an open transaction. The idle session adds no
  // entry because it has no connection to ask.
  EXPECT_EQ(asked, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(CountRequests(kReqDisconnect), 2);
  EXPECT_EQ(first.IsConnected(), 0);
  EXPECT_EQ(second.IsConnected(), 0);
}

TEST_F(SessionTest, FailingDisconnectGives9472WithItsItemsAndStopsTheLoop) {
  // Every disconnect request fails. The loop must stop at the first session, so a single request
  // is logged and the second session is left untouched.
  SetScript("3 fail code=" + std::to_string(kDriverFailure) + "\n");
  auto app = NewApp();
  CTavClientSession first(app.get());
  CTavClientSession second(app.get());
  ASSERT_EQ(Connect(first), 1);
  ASSERT_EQ(Connect(second, u"Other"), 1);
  EXPECT_EQ(app->DisconnectAll(), 0);
  const CTavDDA* area = app->Area();
  ASSERT_GE(area->Count(), 1);
  EXPECT_EQ(area->Code(0), kTavClientTxStateInvalid);
  EXPECT_EQ(Item(area, 0, kTavDiagServerName), "Script");
  EXPECT_EQ(Item(area, 0, kTavDiagConnectionName), "Script");
  EXPECT_TRUE(Holds(area, kDriverFailure));
  EXPECT_EQ(CountRequests(kReqDisconnect), 1);
  EXPECT_EQ(first.IsConnected(), 1);
  EXPECT_EQ(second.IsConnected(), 1);
  // Delivered to a frame, the list carries the 9472.
  {
    TavClientFrame frame;
    EXPECT_FALSE(frame.Run([&] { app->DisconnectAll(); }));
    ASSERT_NE(frame.Conditions(), nullptr);
    EXPECT_EQ(frame.Conditions()->Code(0), kTavClientTxStateInvalid);
  }
  // The sessions are still connected and disconnect in their destructors when the test ends.
  // Clearing the script keeps the forced failure out of that clean-up.
  SetScript("");
}

TEST_F(SessionTest, DestroyingConnectedSessionRollsBackAndDisconnectsEvenWhenRollbackFails) {
  SetScript("4 fail code=" + std::to_string(kDriverFailure) + "\n");
  auto app = NewApp();
  auto s = std::make_unique<CTavClientSession>(app.get());
  ASSERT_EQ(Connect(*s), 1);
  s.reset();
  std::vector<int32_t> codes;
  for (const Logged& e : Log()) codes.push_back(CodeOf(e));
  // The whole log is compared, which fixes the order: the rollback goes first, and its failure
  // does not keep the disconnect from being sent. No information request appears, so the
  // destructor does not ask whether a transaction is open.
  EXPECT_EQ(codes, (std::vector<int32_t>{kReqConnect, kReqExecuteImmediate, kReqDisconnect}));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"ROLLBACK WORK"}));
  EXPECT_EQ(app->Sessions()->Count(), 0);
  EXPECT_EQ(app->Term(), 1);
  // The count is still 1 after Term, so the session that is gone was not disconnected a second
  // time.
  EXPECT_EQ(CountRequests(kReqDisconnect), 1);
}

TEST_F(SessionTest, DestroyingInitialisedApplicationEndsIt) {
  auto app = NewApp();
  CTavClientSession s(app.get());
  CTavClientSession unconnected(app.get());
  ASSERT_EQ(Connect(s), 1);
  // The application goes first while both sessions still exist. It must clear their pointers to
  // itself, or their later destructors would reach a destroyed object. The unconnected session
  // adds neither a rollback nor a disconnect to the counts below.
  app.reset();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"ROLLBACK WORK"}));
  EXPECT_EQ(CountRequests(kReqDisconnect), 1);
  EXPECT_EQ(s.IsConnected(), 0);
  EXPECT_EQ(s.App(), nullptr);
  EXPECT_EQ(unconnected.App(), nullptr);
  // The sessions outlive the application; their proxies fail cleanly.
  EXPECT_EQ(Connect(s), 0);
}

TEST_F(SessionTest, ApplicationWhoseEndFailsLetsItsSessionsGo) {
  // The failing disconnect makes the application's clean-up fail. A destructor cannot refuse to
  // finish, so the session is detached from the application and stays connected.
  SetScript("3 fail code=" + std::to_string(kDriverFailure) + "\n");
  auto app = NewApp();
  CTavClientSession s(app.get());
  ASSERT_EQ(Connect(s), 1);
  app.reset();
  EXPECT_EQ(s.App(), nullptr);
  EXPECT_EQ(s.IsConnected(), 1);
  // The session still holds its own proxy and disconnects once it may.
  SetScript("");
  EXPECT_EQ(s.Disconnect(), 1);
  EXPECT_EQ(s.IsConnected(), 0);
}

TEST_F(SessionTest, EndRollsBackThenTerminates) {
  SetScript("18 ok value=" + std::to_string(kTxOpenAnswer) + "\n");
  auto app = NewApp();
  CTavClientSession s(app.get());
  ASSERT_EQ(Connect(s), 1);
  // The scripted driver keeps reporting the transaction: End stops at the
  // disconnect and keeps everything.
  EXPECT_EQ(app->End(), 0);
  EXPECT_EQ(Codes(app->Area()), (std::vector<TavConditionCode>{kTavClientTxActiveAtDisconnect}));
  EXPECT_NE(app->Sessions(), nullptr);
  SetScript("");
  EXPECT_EQ(app->End(), 1);
  EXPECT_EQ(app->Proxy(), nullptr);
  EXPECT_EQ(s.App(), nullptr);
  EXPECT_EQ(s.IsConnected(), 0);
  // One rollback for each call of End: the first call had already sent its own before it stopped
  // at the disconnect.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"ROLLBACK WORK", "ROLLBACK WORK"}));
}

// --- The password. ----------------------------------------------------------------

TEST_F(SessionTest, PasswordIsNotKeptReadableNorCarriedInDiagnostics) {
  const char16_t kWide[] = u"Sw0rdfish-7Qx";
  const char kNarrow[] = "Sw0rdfish-7Qx";
  // The size without the terminator: 13 characters give 26 bytes in the wide form and 13 in the
  // narrow one. With the terminator included, a copy followed by other data would go unnoticed.
  const size_t wideBytes = (std::size(kWide) - 1) * sizeof(char16_t);
  const size_t narrowBytes = std::size(kNarrow) - 1;
  // Searches raw bytes for both encodings. Applied to the session object it covers the members
  // stored inside it but not memory they point to, which is why the text of Name() is searched
  // separately.
  auto holds = [&](const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return Contains(p, size, kWide, wideBytes) || Contains(p, size, kNarrow, narrowBytes);
  };
  auto areaHolds = [&](const CTavDDA* area) { return proxytest::AreaTexts(*area).find(kNarrow) != std::string::npos; };

  WriteSection("CATALOG=c1\n");
  // The failing SET CATALOG puts conditions into the session's area. With an empty area the check
  // of the diagnostics would pass without having searched anything.
  SetScript("4 fail code=" + std::to_string(kDriverFailure) + "\n");
  auto app = NewApp();
  auto s = std::make_unique<CTavClientSession>(app.get());
  {
    // The block ends the life of the caller's own password object before the searches below begin.
    CTavUcStr password(kWide);
    ASSERT_EQ(s->Connect(CTavUcStr(u"Script"), CTavUcStr(u"scott"), password), 1);
  }
  EXPECT_FALSE(areaHolds(s->Area()));
  EXPECT_FALSE(holds(s.get(), sizeof(CTavClientSession)));
  EXPECT_FALSE(holds(s->Name().Text(), static_cast<size_t>(s->Name().ByteSize())));
  EXPECT_EQ(app->DisconnectAll(), 1);
  EXPECT_FALSE(areaHolds(app->Area()));

  // A refused connect carries it in no condition either.
  SetScript("2 fail code=" + std::to_string(kDriverFailure) + "\n");
  {
    CTavUcStr password(kWide);
    EXPECT_EQ(s->Connect(CTavUcStr(u"Script"), CTavUcStr(u"scott"), password), 0);
  }
  EXPECT_FALSE(areaHolds(s->Area()));
  EXPECT_FALSE(holds(s.get(), sizeof(CTavClientSession)));

  // The driver received it in the connect requests' password item only.
  int32_t connects = 0;
  for (const Logged& e : Log()) {
    const bool isConnect = CodeOf(e) == kReqConnect;
    if (isConnect) {
      ++connects;
      EXPECT_EQ(TextItem(e, 13), kNarrow);
      continue;
    }
    EXPECT_FALSE(holds(e.mRecord.data(), e.mRecord.size())) << "request " << CodeOf(e);
  }
  // Both connect requests must be in the log, the refused one included. Without this count the
  // loop would also pass on an empty log.
  EXPECT_EQ(connects, 2);
}

// --- Through tavfxp. --------------------------------------------------------------

class SessionFoxTest : public foxsql::FoxSqlTest {
 protected:
  void SetUp() override {
    FoxSqlTest::SetUp();
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
    CopyFixture("parts");
  }

  proxytest::Rows Select(const std::string& sql) {
    // Reads through a separate test connection, not the session under test, so the rows come from
    // what was really stored. Its queries name the table in full. Connect and Query answer 0 for
    // success here, unlike the client classes, which answer 1.
    proxytest::Client c;
    EXPECT_EQ(c.Connect("Fox"), 0u) << proxytest::AreaTexts(c.mArea);
    proxytest::Rows rows;
    EXPECT_EQ(c.Query(sql, false, &rows), 0u) << sql << "\n" << proxytest::AreaTexts(c.mArea);
    return rows;
  }
};

TEST_F(SessionFoxTest, UnqualifiedNamesWorkAfterTheEnvironmentsCatalogAndSchema) {
  CTavClientApp app;
  ASSERT_EQ(app.Init(), 1);
  CTavClientSession s(&app);
  ASSERT_EQ(s.Connect(CTavUcStr(u"Fox"), CTavUcStr(u""), CTavUcStr(u"")), 1) << proxytest::AreaTexts(*s.Area());
  EXPECT_EQ(s.IsConnected(), 1);
  // Connect answers 1 even when a setting fails, so its result alone does not show that catalog
  // and schema were accepted. The area is searched for exactly those two conditions.
  EXPECT_FALSE(proxytest::AreaHolds(*s.Area(), kTavClientBadCatalog)) << proxytest::AreaTexts(*s.Area());
  EXPECT_FALSE(proxytest::AreaHolds(*s.Area(), kTavClientBadSchema)) << proxytest::AreaTexts(*s.Area());

  ASSERT_EQ(s.ExecuteImmediate(CTavUcStr(u"INSERT INTO PARTS (PARTNO, NAME, QTY) VALUES ('ZZ-001', 'client', 7)")), 1)
      << proxytest::AreaTexts(*s.Area());
  EXPECT_EQ(s.RowCount(), 1);
  EXPECT_EQ(s.Commit(), 1) << proxytest::AreaTexts(*s.Area());
  // Nothing is open after the commit, so this rollback must succeed without taking the row back;
  // the SELECT below still finds it.
  EXPECT_EQ(s.Rollback(), 1) << proxytest::AreaTexts(*s.Area());
  EXPECT_EQ(s.Disconnect(), 1);
  EXPECT_EQ(s.IsConnected(), 0);

  const proxytest::Rows rows = Select("SELECT NAME, QTY FROM FOX.S.PARTS WHERE PARTNO = 'ZZ-001'");
  ASSERT_EQ(rows.size(), 1u);
  // NAME is a fixed-width column and the value may come back padded with blanks, so just the six
  // letters of "client" are compared.
  EXPECT_EQ(rows[0][0].substr(0, 6), "client");
  EXPECT_EQ(rows[0][1], "7");
  EXPECT_EQ(app.Term(), 1);
}

TEST_F(SessionFoxTest, DeleteThroughUnqualifiedNameIsSeenAfterCommit) {
  CTavClientApp app;
  ASSERT_EQ(app.Init(), 1);
  CTavClientSession s(&app);
  ASSERT_EQ(s.Connect(CTavUcStr(u"Fox"), CTavUcStr(u""), CTavUcStr(u"")), 1) << proxytest::AreaTexts(*s.Area());
  const proxytest::Rows before = Select("SELECT PARTNO FROM FOX.S.PARTS WHERE QTY > 500");
  // With no matching row, the delete and the check after it would pass without proving anything.
  // The number of rows found here is also what RowCount must report for the DELETE.
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(s.ExecuteImmediate(CTavUcStr(u"DELETE FROM PARTS WHERE QTY > 500")), 1) << proxytest::AreaTexts(*s.Area());
  EXPECT_EQ(s.RowCount(), static_cast<int32_t>(before.size()));
  EXPECT_EQ(s.Commit(), 1);
  EXPECT_TRUE(Select("SELECT PARTNO FROM FOX.S.PARTS WHERE QTY > 500").empty());
  // End runs while the session is still connected: it must disconnect the session itself, which
  // the next line confirms.
  EXPECT_EQ(app.End(), 1);
  EXPECT_EQ(s.IsConnected(), 0);
}

}  // namespace
