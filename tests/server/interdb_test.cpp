// Tests of reading tables of other environments: through real driver
// processes (tavtest_interdb reading from tavtest_memdrv and from itself
// under a second environment), and the text and name helpers in-process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/proxy.h"
#include "tav/protocol/server/dbms.h"
#include "tav/protocol/server/interdb.h"
#include "tav/protocol/server/session.h"
#include "tav/sql/eval/node.h"
#include "tav/values/coldsc.h"
#include "tav/values/integer.h"
#include "tests/protocol/chanfixture.h"
#include "tests/server/proxyclient.h"

namespace {

using namespace proxytest;

// Fixture for tests that run real driver programs. SetUp writes an ini file whose environments
// name a driver section, and that section names the program. A test then connects a Client to Idb
// and reaches the other environments by writing T@Name in its SQL.
class InterDbTest : public chantest::ChannelTest {
 protected:
  void SetUp() override {
    KeepEnv({"TAV", "TAV_IPC_NAMESPACE"});
    chantest::ChannelTest::SetUp();
    WriteIni(Environments(), true);
  }
  void TearDown() override {
    chantest::ChannelTest::TearDown();
  }
  // Idb and Idb2 on the inter-database test driver (one process), Mem on
  // the in-memory driver (another), IdbIni with session defaults.
  static std::string Environments() {
    // Idb and Idb2 point to the same driver section, which is how one program comes to be both
    // client and server of a request. IdbIni, IdbLocal and IdbZone use that section too and differ
    // only in their session defaults.
    const std::string idb = chantest::ProgramPath("interdb");
    const std::string mem = chantest::ProgramPath("memdrv");
    return "[Idb]\nDriver=IdbDriver\n\n[Idb2]\nDriver=IdbDriver\n\n[IdbDriver]\nPath=" + idb +
           "\n\n[Mem]\nDriver=MemDriver\n\n[MemDriver]\nPath=" + mem +
           "\n\n[IdbIni]\nDriver=IdbDriver\nTIMEZONE=half past five\nSCHEMA=\nNAMES=\n\n"
           "[IdbLocal]\nDriver=IdbDriver\nTIMEZONE=local\n\n"
           "[IdbZone]\nDriver=IdbDriver\nTIMEZONE=5:30\n";
  }
};

TEST_F(InterDbTest, ReadsTableOfAnotherDriverProcess) {
  Client c;
  ASSERT_EQ(c.Connect("Idb"), 0u) << AreaTexts(c.mArea);
  Rows rows;
  // The second argument marks the request as an inter-database one. The same kind of statement
  // sent with false is refused, as the test for error 40987 shows.
  ASSERT_EQ(c.Query("SELECT A, C FROM T@Mem WHERE A < 4", true, &rows), 0u) << AreaTexts(c.mArea);
  // C comes back padded with blanks to ten characters: seven for R000001 and three spaces.
  EXPECT_EQ(rows, (Rows{{"1", "R000001   "}, {"2", "R000002   "}, {"3", "R000003   "}}));
}

TEST_F(InterDbTest, ReadsTableThroughItselfUnderSecondEnvironment) {
  Client c;
  ASSERT_EQ(c.Connect("Idb"), 0u);
  Rows rows;
  ASSERT_EQ(c.Query("SELECT A, B FROM T@Idb2 WHERE A >= 4 AND A <= 6", true, &rows), 0u)
      << AreaTexts(c.mArea);
  // B is NULL in the row with A = 5, so the middle row checks that a null value survives the trip
  // between the environments.
  EXPECT_EQ(rows, (Rows{{"4", "40"}, {"5", kNull}, {"6", "60"}}));
  // The connection goes on serving after the request that reached itself.
  ASSERT_EQ(c.Query("SELECT COUNT(*) FROM T", false, &rows), 0u);
  EXPECT_EQ(rows, (Rows{{"20"}}));
}

TEST_F(InterDbTest, JoinOfLocalAndRemoteTables) {
  Client c;
  ASSERT_EQ(c.Connect("Idb"), 0u);
  Rows rows;
  // The condition L.A < 3 is on the local table and the join carries it over to the remote one,
  // leaving the pairs 1 and 2.
  ASSERT_EQ(c.Query("SELECT L.A, R.C FROM T L, T@Mem R WHERE L.A = R.A AND L.A < 3", true, &rows),
            0u)
      << AreaTexts(c.mArea);
  EXPECT_EQ(rows, (Rows{{"1", "R000001   "}, {"2", "R000002   "}}));
}

TEST_F(InterDbTest, PushedDownMarkersAreNumberedInOrder) {
  // A>?, B IS NULL and A<? reach the other driver in this order: swapped
  // parameters would select nothing.
  Client c;
  ASSERT_EQ(c.Connect("Idb"), 0u);
  Rows rows;
  ASSERT_EQ(c.Query("SELECT A FROM T@Idb2 WHERE A > 3 AND B IS NULL AND A < 12", true, &rows), 0u)
      << AreaTexts(c.mArea);
  // With the values in order the range is 4 to 11, and within it B is NULL at 5 and 10. Swapped
  // values would ask for A > 12 AND A < 3.
  EXPECT_EQ(rows, (Rows{{"5"}, {"10"}}));
}

TEST_F(InterDbTest, CursorBindingNoColumnSelectsEveryColumn) {
  Client c;
  ASSERT_EQ(c.Connect("Idb"), 0u);
  Rows rows;
  // COUNT(*) refers to no column of T, so the remote cursor has nothing to bind. It must still
  // deliver a row for each of the 20 in the table.
  ASSERT_EQ(c.Query("SELECT COUNT(*) FROM T@Idb2", true, &rows), 0u) << AreaTexts(c.mArea);
  EXPECT_EQ(rows, (Rows{{"20"}}));
}

TEST_F(InterDbTest, RemoteSessionsAreKeyedByTheWholeLogin) {
  // Logins of the inter-database driver, in order: the client's own (bob),
  // then one per distinct login of the table names. The session's own
  // user and password never travel.
  Client c;
  ASSERT_EQ(c.Connect("Idb", "bob", "sessionsecret"), 0u);
  Rows rows;
  // The quoted server name carries environment, user and password separated by slashes. It has to
  // be delimited, since a slash cannot stand in a regular identifier.
  ASSERT_EQ(c.Query("SELECT A FROM T@\"Idb2/alice/pw\" WHERE A = 1", true, &rows), 0u)
      << AreaTexts(c.mArea);
  // Two tables of one login in one statement share its connection.
  ASSERT_EQ(c.Query("SELECT X.A FROM T@\"Idb2/alice/pw\" X, T@\"Idb2/alice/pw\" Y "
                    "WHERE X.A = Y.A AND X.A = 2",
                    true, &rows),
            0u);
  EXPECT_EQ(rows, (Rows{{"2"}}));
  // The same user with another password is another login.
  ASSERT_EQ(c.Query("SELECT A FROM T@\"Idb2/alice/guess\" WHERE A = 1", true, &rows), 0u);
  // LOGIN lists the logins that the driver has seen. This read goes through Idb2 with neither user
  // nor password, and no row for that login is expected.
  ASSERT_EQ(c.Query("SELECT N, U, P FROM LOGIN@Idb2", true, &rows), 0u) << AreaTexts(c.mArea);
  // The columns arrive padded with blanks, which would make the comparison with the short literals
  // fail.
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  for (auto& row : rows)
    for (auto& v : row) v = trimmed(v);
  // Three table references to alice/pw in two statements gave one row, so the connection was
  // reused. The password "guess" gave a row of its own and shows as "other", as does bob's, while
  // "pw" is shown as it is.
  EXPECT_EQ(rows, (Rows{{"1", "bob", "other"}, {"2", "alice", "pw"}, {"3", "alice", "other"}}));
}

TEST_F(InterDbTest, RemoteTableIsReadOnly) {
  Client c;
  ASSERT_EQ(c.Connect("Idb"), 0u);
  // The engine asks the access mode first ("table is read only", with the
  // server name); the table itself would refuse the row with 40986.
  EXPECT_NE(c.ExecuteInterDb("INSERT INTO T@Mem (A) VALUES (9999)"), 0u);
  // Either code is accepted, because the refusal may come from the access mode check in the engine
  // or from the remote table itself.
  EXPECT_TRUE(AreaHolds(c.mArea, kTavErrRemoteReadOnly) || AreaHolds(c.mArea, 0x2504))
      << AreaTexts(c.mArea);
  Rows rows;
  // The returned error alone would not show that nothing was written, so the table is asked for
  // the row as well.
  ASSERT_EQ(c.Query("SELECT COUNT(*) FROM T@Mem WHERE A = 9999", true, &rows), 0u);
  EXPECT_EQ(rows, (Rows{{"0"}}));
}

TEST_F(InterDbTest, OtherEnvironmentOutsideInterDbRequestRaises40987) {
  Client c;
  ASSERT_EQ(c.Connect("Idb"), 0u);
  Rows rows;
  // Two conditions are involved: the caller gets the general "table unaccessible" code, and the
  // reason, that inter-database access was not allowed, is found in the area.
  EXPECT_EQ(c.Query("SELECT A FROM T@Mem", false, &rows), kTavErrTableUnaccessible);
  EXPECT_TRUE(AreaHolds(c.mArea, kTavErrInterDbNotAllowed)) << AreaTexts(c.mArea);
  // Still refused after an inter-database request made the proxy.
  ASSERT_EQ(c.Query("SELECT A FROM T@Mem WHERE A = 1", true, &rows), 0u);
  // Permission goes with the single request, not with the connection. The successful query just
  // before has already set up everything needed to reach other environments, and a plain request
  // is refused all the same.
  EXPECT_EQ(c.Query("SELECT A FROM T@Idb2 WHERE A = 1", false, &rows), kTavErrTableUnaccessible);
  EXPECT_TRUE(AreaHolds(c.mArea, kTavErrInterDbNotAllowed));
  EXPECT_EQ(c.Execute("DELETE FROM T@Idb2 WHERE A = 1"), kTavErrTableUnaccessible);
}

// One statement that must fail. `interDb` chooses the kind of request, so the table also covers a
// plain local failure, and `name` becomes the suffix of the generated test's name.
struct FailingCase {
  const char* name;
  const char* sql;
  bool interDb;
  TavConditionCode code;  // 0: any failure
};

const FailingCase kFailingCases[] = {
    {"UnknownEnvironment", "SELECT A FROM T@Nowhere", true, kTavErrTableUnaccessible},
    {"UnknownRemoteTable", "SELECT A FROM NOSUCH@Mem", true, kTavErrTableUnaccessible},
    {"UnknownRemoteColumn", "SELECT ZZ FROM T@Mem", true, 0},
    {"SyntaxError", "SELECT FROM WHERE", true, 0},
    {"LocalUnknownTable", "SELECT A FROM NOSUCH", false, kTavErrTableUnaccessible},
};

class InterDbFailingTest : public InterDbTest, public ::testing::WithParamInterface<FailingCase> {};

TEST_P(InterDbFailingTest, AnswersItsConditionAndLeavesTheConnectionUsable) {
  const FailingCase& f = GetParam();
  Client c;
  ASSERT_EQ(c.Connect("Idb"), 0u);
  Rows rows;
  // Saved in a variable because two checks use it: every case must fail, and only cases with a
  // nonzero expected code pin down which failure it is.
  const TavConditionCode code = c.Query(f.sql, f.interDb, &rows);
  EXPECT_NE(code, 0u);
  if (f.code) {
    EXPECT_EQ(code, f.code) << AreaTexts(c.mArea);
  }
  EXPECT_GT(c.mArea.Count(), 0);
  // Runs on the same connection as the failure. A remote session or statement left half open by
  // the error would show up here.
  ASSERT_EQ(c.Query("SELECT A FROM T@Mem WHERE A = 7", true, &rows), 0u) << AreaTexts(c.mArea);
  EXPECT_EQ(rows, (Rows{{"7"}}));
}

INSTANTIATE_TEST_SUITE_P(InterDb, InterDbFailingTest, ::testing::ValuesIn(kFailingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterDbTest, PasswordNeverAppearsInDiagnostics) {
  Client c;
  ASSERT_EQ(c.Connect("Idb"), 0u);
  Rows rows;
  // The three statements fail at different points: the environment is unknown, the column is
  // unknown, and the table is unknown. Each point builds its own message from the names, so each
  // could carry the password along.
  for (const char* sql : {"SELECT A FROM T@\"Nowhere/u/Sup3rSecret\"",
                          "SELECT ZZ FROM T@\"Idb2/u/Sup3rSecret\"",
                          "SELECT A FROM NOSUCH@\"Idb2/u/Sup3rSecret\""}) {
    EXPECT_NE(c.Query(sql, true, &rows), 0u) << sql;
    const std::string texts = AreaTexts(c.mArea);
    EXPECT_EQ(texts.find("Sup3rSecret"), std::string::npos) << sql << "\n" << texts;
  }
  // A plain request is refused before any remote access, and its message has to leave out the
  // password too.
  EXPECT_EQ(c.Execute("SELECT A FROM T@\"Idb2/u/Sup3rSecret\""), kTavErrTableUnaccessible);
  EXPECT_EQ(AreaTexts(c.mArea).find("Sup3rSecret"), std::string::npos);
  // Nor in what the drivers wrote to their log.
  EXPECT_EQ(chantest::ReadFile(LogPath()).find("Sup3rSecret"), std::string::npos);
}

TEST_F(InterDbTest, IniDefaultsThatCannotBeSetArePostedAndTheOpenGoesOn) {
  Client c;
  ASSERT_EQ(c.Connect("Idb"), 0u);
  TavDrvHandle statement = 0;
  CTavUcStr text = Wide("SELECT A FROM T@IdbIni WHERE A = 3");
  // Calls the proxy directly instead of c.Query, since the test needs to see the conditions that
  // accompany a prepare which succeeds.
  ASSERT_EQ(Raised([&] { c.mProxy.PrepareInterDb(&c.mArea, c.mConnection, &statement, &text); }), 0u)
      << AreaTexts(c.mArea);
  // The prepare succeeded, and the condition of the unreadable time zone
  // (not sent) came with it, alone: the catalog, schema and names values
  // with quotes in them went as literals (quotes doubled) and were taken.
  std::vector<TavConditionCode> codes;
  // Index 0 is the most recent condition, so walking down from the highest index gives the order
  // in which they were posted.
  for (int32_t i = c.mArea.Count() - 1; i >= 0; --i) codes.push_back(c.mArea.Code(i));
  EXPECT_EQ(codes, (std::vector<TavConditionCode>{kTavErrRemoteTimeZone})) << AreaTexts(c.mArea);
  ASSERT_EQ(Raised([&] { c.mProxy.FreeStatement(&c.mArea, &statement); }), 0u);
  Rows rows;
  ASSERT_EQ(c.Query("SELECT A FROM T@IdbIni WHERE A = 3", true, &rows), 0u) << AreaTexts(c.mArea);
  EXPECT_EQ(rows, (Rows{{"3"}}));
}

TEST_F(InterDbTest, LocalAndIntervalTimeZonesOfIniOpen) {
  Client c;
  ASSERT_EQ(c.Connect("Idb"), 0u);
  Rows rows;
  // The ini value is "local" in lower case, and the next query uses the interval 5:30. Together
  // with the unreadable value of IdbIni these are the three ways a TIMEZONE key can turn out.
  EXPECT_EQ(c.Query("SELECT A FROM T@IdbLocal WHERE A = 2", true, &rows), 0u) << AreaTexts(c.mArea);
  EXPECT_EQ(rows, (Rows{{"2"}}));
  EXPECT_EQ(c.Query("SELECT A FROM T@IdbZone WHERE A = 2", true, &rows), 0u) << AreaTexts(c.mArea);
  EXPECT_EQ(rows, (Rows{{"2"}}));
}

// --- In-process: the remote session's texts, through a recording proxy ------------------

// A proxy that sends nothing: it records the texts and the connects and
// disconnects, and fails the statements that begin with `mFailOn`.
class RecordingProxy : public CTavDriverProxy {
 public:
  int Connect(CTavDDA*, TavDrvHandle* connection, const CTavUcStr*, const CTavUcStr* user,
              const CTavUcStr* password) override {
    // User and password are joined into one entry, so a login with both empty is recorded as
    // "connect /".
    mCalls.push_back("connect " + Narrow(*user) + "/" + Narrow(*password));
    *connection = 7;
    return 1;
  }
  int Disconnect(CTavDDA*, TavDrvHandle* connection) override {
    mCalls.push_back("disconnect");
    *connection = 0;
    return 1;
  }
  int ExecuteImmediate(CTavDDA* area, TavDrvHandle, const CTavUcStr* text) override {
    const std::string t = Narrow(*text);
    mCalls.push_back(t);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    // An empty prefix would match every statement, hence the check that mFailOn is set.
    if (!mFailOn.empty() && t.rfind(mFailOn, 0) == 0) {
      area->PostCode(0x4200);
      // Posts first and then raises the same code, so the session under test meets both the
      // condition in the area and the failure of the call.
      return TavThrow(0x4200, 0, nullptr);
    }
    return 1;
  }
  std::vector<std::string> mCalls;
  std::string mFailOn;
};

// Runs CTavRemoteSession against the recording proxy, so the exact texts and their order can be
// compared without starting a driver.
class RemoteSessionTest : public InterDbTest {
 protected:
  void WriteEnvironment(const std::string& keys) {
    // FakeDriver gets no section and no path. None is needed, because the recording proxy never
    // launches a program.
    WriteIni("[Fake]\nDriver=FakeDriver\n" + keys + "\n");
  }
  // A fixture member, so it outlives the sessions and lists declared in the test bodies. Their
  // destructors still send ROLLBACK and disconnect through it.
  RecordingProxy mProxy;
};

TEST_F(RemoteSessionTest, SendsIniDefaultsAsLiteralsThenReadOnlyTransaction) {
  WriteEnvironment("CATALOG=o'cat\nSCHEMA=S1\nTIMEZONE=5:30\nNAMES=LATIN1");
  CTavRemoteSession session;
  ASSERT_EQ(Raised([&] { session.Open(&mProxy, &mArea, Wide("Fake"), Wide("u"), Wide("p")); }), 0u)
      << AreaTexts(mArea);
  // 7 is the handle that RecordingProxy::Connect gives out.
  EXPECT_EQ(session.Connection(), 7u);
  ASSERT_EQ(mProxy.mCalls.size(), 6u);
  EXPECT_EQ(mProxy.mCalls[0], "connect u/p");
  // The quote inside the value is doubled, so o'cat travels as 'o''cat' and cannot end the literal
  // early.
  EXPECT_EQ(mProxy.mCalls[1], "SET CATALOG 'o''cat'");
  EXPECT_EQ(mProxy.mCalls[2], "SET SCHEMA 'S1'");
  // Only the start of the text and the presence of 5:30 are checked, which leaves the exact
  // spelling of the interval literal open.
  EXPECT_EQ(mProxy.mCalls[3].rfind("SET TIME ZONE INTERVAL", 0), 0u) << mProxy.mCalls[3];
  EXPECT_NE(mProxy.mCalls[3].find("5:30"), std::string::npos) << mProxy.mCalls[3];
  EXPECT_EQ(mProxy.mCalls[4], "SET NAMES 'LATIN1'");
  // Comes after all the defaults. From here on the session has a read-only transaction.
  EXPECT_EQ(mProxy.mCalls[5], "SET TRANSACTION READ ONLY");
  EXPECT_EQ(mArea.Count(), 0);
}

TEST_F(RemoteSessionTest, LocalTimeZoneInAnyCase) {
  WriteEnvironment("TIMEZONE=local");
  CTavRemoteSession session;
  ASSERT_EQ(Raised([&] { session.Open(&mProxy, &mArea, Wide("Fake"), Wide(""), Wide("")); }), 0u);
  // Keys that are missing from the ini file send nothing: between the connect and the read-only
  // transaction there is only the time zone statement.
  EXPECT_EQ(mProxy.mCalls, (std::vector<std::string>{"connect /", "SET TIME ZONE LOCAL",
                                                     "SET TRANSACTION READ ONLY"}));
}

TEST_F(RemoteSessionTest, RefusedDefaultIsPostedAndTheOthersAreStillSent) {
  WriteEnvironment("CATALOG=C\nSCHEMA=BAD\nTIMEZONE=soon\nNAMES=N");
  mProxy.mFailOn = "SET SCHEMA";
  CTavRemoteSession session;
  ASSERT_EQ(Raised([&] { session.Open(&mProxy, &mArea, Wide("Fake"), Wide(""), Wide("")); }), 0u);
  // The two bad defaults fail differently. SET SCHEMA is sent and refused by the proxy, while
  // "soon" cannot be read as a time zone and is never sent. NAMES follows in either case.
  EXPECT_EQ(mProxy.mCalls, (std::vector<std::string>{"connect /", "SET CATALOG 'C'", "SET SCHEMA 'BAD'",
                                                     "SET NAMES 'N'", "SET TRANSACTION READ ONLY"}));
  std::vector<TavConditionCode> codes;
  for (int32_t i = mArea.Count() - 1; i >= 0; --i) codes.push_back(mArea.Code(i));
  // One condition for each bad default, in the order they were met. The 0x4200 that the proxy
  // posted for the schema is not expected to remain beside them.
  EXPECT_EQ(codes, (std::vector<TavConditionCode>{kTavErrRemoteSchema, kTavErrRemoteTimeZone}));
}

TEST_F(RemoteSessionTest, FailedReadOnlyTransactionDisconnectsAgain) {
  WriteEnvironment("");
  mProxy.mFailOn = "SET TRANSACTION";
  {
    CTavRemoteSession session;
    // Unlike a refused default, a refused read-only transaction makes Open fail, and the caller
    // gets the driver's own code.
    EXPECT_EQ(Raised([&] { session.Open(&mProxy, &mArea, Wide("Fake"), Wide(""), Wide("")); }), 0x4200u);
    // The handle is back to 0, which tells the destructor that there is nothing left to roll back
    // or disconnect.
    EXPECT_EQ(session.Connection(), 0u);
  }
  // Connected, refused, disconnected; the destructor sends nothing more.
  EXPECT_EQ(mProxy.mCalls,
            (std::vector<std::string>{"connect /", "SET TRANSACTION READ ONLY", "disconnect"}));
  EXPECT_TRUE(AreaHolds(mArea, 0x4200));
}

TEST_F(RemoteSessionTest, EndRollsBackAndDisconnects) {
  WriteEnvironment("");
  {
    // The inner block ends the session before the calls are compared; ROLLBACK and disconnect come
    // from its destructor, in that order.
    CTavRemoteSession session;
    ASSERT_EQ(Raised([&] { session.Open(&mProxy, &mArea, Wide("Fake"), Wide(""), Wide("")); }), 0u);
  }
  EXPECT_EQ(mProxy.mCalls, (std::vector<std::string>{"connect /", "SET TRANSACTION READ ONLY",
                                                     "ROLLBACK", "disconnect"}));
}

TEST_F(RemoteSessionTest, ListReusesOnlyTheSameLogin) {
  WriteEnvironment("");
  CTavRemoteSessionList list;
  // Uses EXPECT and not ASSERT because the lambda returns a value, and the fatal assertions of
  // GoogleTest can be used only where the function returns void.
  auto open = [&](const char* user, const char* password) {
    TavDrvHandle h = 0;
    EXPECT_EQ(Raised([&] { h = list.FindOrCreate(&mProxy, &mArea, Wide("Fake"), Wide(user), Wide(password)); }),
              0u);
    return h;
  };
  open("u", "p");
  open("u", "p");
  open("u", "q");
  open("v", "p");
  // Four requests, three sessions: the repeated u/p is found again, while u/q and v/p each differ
  // in one part of the login and get their own.
  EXPECT_EQ(list.Count(), 3);
  int connects = 0;
  // Each comparison adds 0 or 1. "disconnect" is not counted, since the match has to be at the
  // start of the entry.
  for (const std::string& call : mProxy.mCalls) connects += call.rfind("connect", 0) == 0;
  EXPECT_EQ(connects, 3);
}

// --- In-process: names, texts, markers, read-only objects ---------------------------------

class InterDbUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(50);
    mPrevious = TavCurrentDDA();
    // Makes the fixture's area the current one for this thread, so conditions raised by the code
    // under test land where the tests can look for them.
    TavSetThreadSlot(1, &mArea);
  }
  // The earlier area goes back before mArea is destroyed; otherwise the thread would keep a
  // pointer to a dead object.
  void TearDown() override { TavSetThreadSlot(1, mPrevious); }
  CTavDDA mArea;
  CTavDDA* mPrevious = nullptr;
};

struct SplitCase {
  const char* name;
  const char* server;
  bool delimited;
  const char* environment;
  const char* user;
  const char* password;
};

// The second column of names is the input and the last three the expected parts. A regular name
// gives only an environment; missing parts of a delimited one come out as empty strings.
const SplitCase kSplitCases[] = {
    {"RegularIsEnvironmentOnly", "IDB", false, "IDB", "", ""},
    {"DelimitedWithoutSlash", "Idb", true, "Idb", "", ""},
    {"DelimitedWithUserOnly", "Idb/alice", true, "Idb", "alice", ""},
    {"DelimitedWithUserAndPassword", "Idb/alice/pw", true, "Idb", "alice", "pw"},
    {"FurtherSlashBelongsToPassword", "Idb/alice/p/w/", true, "Idb", "alice", "p/w/"},
    {"EmptyUser", "Idb//pw", true, "Idb", "", "pw"},
};

class SplitTest : public InterDbUnitTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, CutsAtTheFirstTwoSlashes) {
  const SplitCase& s = GetParam();
  CTavIdent server;
  // The first argument marks the identifier as delimited, and the splitting depends on it.
  server.Set(s.delimited ? 1 : 0, CTavUcStr(), Wide(s.server));
  CTavUcStr env, user, password;
  // Traced for "Idb/alice/p/w/": the first slash ends the environment, the second ends the user,
  // and the rest, "p/w/", is the password with its slashes intact.
  ASSERT_EQ(Raised([&] { TavSplitServerName(server, &env, &user, &password); }), 0u);
  EXPECT_EQ(Narrow(env), s.environment);
  EXPECT_EQ(Narrow(user), s.user);
  EXPECT_EQ(Narrow(password), s.password);
}

INSTANTIATE_TEST_SUITE_P(InterDb, SplitTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterDbUnitTest, TableTextPrintsEachPartAsIdentifier) {
  CTavIdent quoted;
  quoted.Set(1, CTavUcStr(), Wide("we\"ird"));
  EXPECT_EQ(Narrow(TavRemoteTableText(CTavIdent("CAT"), CTavIdent("SCH"), CTavIdent("T"))),
            "CAT.SCH.T");
  // Empty catalog and schema disappear together with their dots. The name needs quoting, and the
  // quote inside it is doubled.
  EXPECT_EQ(Narrow(TavRemoteTableText(CTavIdent(), CTavIdent(), quoted)), "\"we\"\"ird\"");
  EXPECT_EQ(Narrow(TavRemoteTableText(CTavIdent(), CTavIdent("S"), CTavIdent("T"))), "S.T");
}

// One list of conditions with the WHERE text it should print and the values its markers should
// receive. A condition without a marker, such as IS NULL, shifts the numbering, and that is why
// `markerValues` exists.
struct TermsCase {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> conditions;  // column, operator
  const char* text;
  std::vector<int32_t> markerValues;  // for each marker, the condition whose value it receives
};

// In the second case the IS NULL term takes no marker, so marker 0 belongs to condition 1, the
// equality on C. In the third, six conditions on one column each get a marker, numbered 0 to 5.
const TermsCase kTermsCases[] = {
    {"LessThanFiveOnA", {{0, kTavKindLt}}, " WHERE A<?", {0}},
    {"IsNullThenEquality", {{1, kTavKindIsNull}, {2, kTavKindEq}}, " WHERE B IS NULL AND C=?", {1}},
    {"EveryComparison",
     {{0, kTavKindGt}, {0, kTavKindGe}, {0, kTavKindEq}, {0, kTavKindLe}, {0, kTavKindLt},
      {0, kTavKindNe}},
     " WHERE A>? AND A>=? AND A=? AND A<=? AND A<? AND A<>?",
     {0, 1, 2, 3, 4, 5}},
    {"NoConditions", {}, "", {}},
};

class TermsTest : public InterDbUnitTest, public ::testing::WithParamInterface<TermsCase> {};

TEST_P(TermsTest, PrintsTermsAndBindsMarkersInOrder) {
  const TermsCase& t = GetParam();
  CTavColDscList columns(3);
  columns.At(0).SetName(CTavIdent("A"));
  columns.At(1).SetName(CTavIdent("B"));
  columns.At(2).SetName(CTavIdent("C"));
  // Sized once and never grown, because the conditions below keep pointers into it and a
  // reallocation would leave them dangling.
  std::vector<CTavInteger> values(t.conditions.size());
  CTavColumnCondList list;
  for (size_t i = 0; i < t.conditions.size(); ++i) {
    values[i].SetLong(static_cast<int32_t>(100 + i));
    CTavColumnCond c;
    c.mColumn = t.conditions[i].first;
    c.mOperator = t.conditions[i].second;
    c.mValue = &values[i];
    list.Add(c);
  }
  CTavUcStr text;
  ASSERT_EQ(Raised([&] { TavAppendConditionTerms(text, columns, &list); }), 0u);
  EXPECT_EQ(Narrow(text), t.text);

  CTavDDA area;
  area.Create(10);
  // Without markers no parameters are created, but binding is still called below and has to cope
  // with an area that has none.
  if (!t.markerValues.empty()) {
    TavCreateParams(area, static_cast<int32_t>(t.markerValues.size()));
    // Here values[0] only gives every descriptor an integer type. The values that count are bound
    // afterwards by TavBindConditionMarkers.
    for (size_t i = 0; i < t.markerValues.size(); ++i) TavGetParam(area, int32_t(i))->SetValue(&values[0]);
  }
  ASSERT_EQ(Raised([&] { TavBindConditionMarkers(area, &list); }), 0u);
  for (size_t n = 0; n < t.markerValues.size(); ++n) {
    // Marker n carries the value of the n-th condition that has a marker.
    const CTavObject* expected = &values[size_t(t.markerValues[n])];
    EXPECT_EQ(TavGetParam(area, int32_t(n))->Bound(), expected) << n;
  }
  // The bound objects are locals of this test, so the descriptors let go of them before the area
  // is destroyed.
  for (size_t n = 0; n < t.markerValues.size(); ++n) TavGetParam(area, int32_t(n))->SetBound(nullptr);
}

INSTANTIATE_TEST_SUITE_P(InterDb, TermsTest, ::testing::ValuesIn(kTermsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterDbUnitTest, UnknownConditionKindIsRefused) {
  CTavColDscList columns(1);
  columns.At(0).SetName(CTavIdent("A"));
  CTavColumnCondList list;
  CTavColumnCond c;
  c.mColumn = 0;
  // 1 is not among the comparison kinds that the function prints, so the term is refused instead
  // of being left out, which would widen the selection.
  c.mOperator = 1;
  list.Add(c);
  CTavUcStr text;
  EXPECT_EQ(Raised([&] { TavAppendConditionTerms(text, columns, &list); }), kTavErrNullArgument);
  CTavColumnCond outside;
  // The list has one column, so index 5 lies outside it. The operator is valid here, which leaves
  // the column as the only reason for the refusal.
  outside.mColumn = 5;
  outside.mOperator = kTavKindEq;
  CTavColumnCondList list2;
  list2.Add(outside);
  EXPECT_EQ(Raised([&] { TavAppendConditionTerms(text, columns, &list2); }), kTavErrNullArgument);
}

TEST_F(InterDbUnitTest, RemoteTableAndCursorRefuseChangesAndAnswerFixedSize) {
  CTavRemoteTable table;
  EXPECT_EQ(table.Kind(), kTavObjRemoteTable);
  EXPECT_EQ(table.GetRowCount(), kTavRemoteRowCount);
  int32_t mode = -1;
  EXPECT_EQ(table.GetAccessMode(&mode), 1);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(Raised([&] { table.InsertRow(nullptr); }), kTavErrRemoteReadOnly);
  // A pointer that is not null and never followed. It shows that GetColumns sets its output to
  // null even when it answers 0.
  CTavColDscList* columns = reinterpret_cast<CTavColDscList*>(1);
  EXPECT_EQ(table.GetColumns(&columns), 0);
  EXPECT_EQ(columns, nullptr);
  CTavDbmsCursor* none = nullptr;
  EXPECT_EQ(Raised([&] { table.CloseCursor(&none); }), kTavErrNullArgument);
  CTavRemoteKeyCursor cursor;
  EXPECT_EQ(Raised([&] { cursor.UpdateRow(nullptr); }), kTavErrRemoteReadOnly);
  EXPECT_EQ(Raised([&] { cursor.DeleteRow(); }), kTavErrRemoteReadOnly);
  // This cursor was never opened on anything. Fetch answers 0, the value for no row, and raises
  // nothing.
  EXPECT_EQ(cursor.Fetch(), 0);
}

TEST_F(InterDbUnitTest, OpenOutsideInterDbScopeRaises40987) {
  CTavDbms connection;
  CTavDbmsTable* table = nullptr;
  const CTavIdent name("T");
  const CTavIdent none;
  const CTavIdent server("IDB2");
  // No scope is active, so the open is refused. The table pointer must stay null, and the
  // condition must be posted as well as raised.
  EXPECT_EQ(Raised([&] { connection.OpenRemoteTable(&table, &name, &none, &none, &server); }),
            kTavErrInterDbNotAllowed);
  EXPECT_EQ(table, nullptr);
  EXPECT_TRUE(AreaHolds(mArea, kTavErrInterDbNotAllowed));
  // A scope alone is not enough: the connection has no proxy.
  CTavInterDbScope scope;
  EXPECT_TRUE(CTavInterDbScope::Active());
  EXPECT_EQ(Raised([&] { connection.OpenRemoteTable(&table, &name, &none, &none, &server); }),
            kTavErrInterDbNotAllowed);
  // The refused attempts must leave no entry behind in the connection's list of remote tables.
  EXPECT_EQ(connection.RemoteTables()->Count(), 0);
}

TEST_F(InterDbUnitTest, ScopesNestAndEnd) {
  EXPECT_FALSE(CTavInterDbScope::Active());
  {
    CTavInterDbScope outer;
    {
      // A scope built with false changes nothing. It does not switch off the outer scope, as the
      // next check shows.
      CTavInterDbScope inactive(false);
      EXPECT_TRUE(CTavInterDbScope::Active());
      CTavInterDbScope inner;
    }
    // The inner scope has ended but the outer one is still alive. A simple flag that the inner
    // destructor cleared would fail here.
    EXPECT_TRUE(CTavInterDbScope::Active());
  }
  EXPECT_FALSE(CTavInterDbScope::Active());
}

TEST_F(InterDbUnitTest, CursorNamesAreUnique) {
  const CTavIdent a = TavNewTableCursorName();
  const CTavIdent b = TavNewTableCursorName();
  // Two calls in a row must give different names, so that several remote cursors can be open in
  // one session without clashing.
  EXPECT_FALSE(a == b);
  EXPECT_EQ(Narrow(a.Name()).substr(0, 1), "C");
}

TEST_F(InterDbUnitTest, WipeClearsText) {
  CTavUcStr secret = Wide("hunter2");
  TavWipeString(secret);
  // The string is emptied in place: the seven characters it was given are gone and its length is
  // 0.
  EXPECT_EQ(secret.Length(), 0);
}

}  // namespace
