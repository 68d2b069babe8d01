// Tests of the client statements: prepare, parameter and column bindings,
// execution, single-row SELECT into bound variables, native and
// inter-database statements, through the in-memory SQL driver
// (tavtest_memdrv, table T), the scriptable driver (tavtest_scriptdrv) for
// the exact requests sent, and the FoxPro driver where it is built.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tav/client/clientapp.h"
#include "tav/client/session.h"
#include "tav/client/stmt.h"
#include "tav/client/varbind.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/libstart.h"
#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/protocol/proxy.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/ident.h"
#include "tav/values/integer.h"
#include "tests/protocol/chanfixture.h"
#include "tests/protocol/scriptlog.h"

namespace {

// The tests rely on fixed keys: they read, change or delete rows 1 to 7 and insert their own rows
// from 100 up. A value below 7 would remove rows they need, and 100 or more would make the count
// for A >= 100 exceed the three inserted rows.
constexpr int32_t kRows = 10;  // rows of T in the in-memory driver: A = 1..10

// Request codes as the scriptable driver logs them.
constexpr int32_t kReqExecuteImmediate = 4;
// Scripts for the scriptable driver spell this number out as text, as in "5 fail code=...", so a
// change here has to be made in the script strings too. The same holds for request 6 further down.
constexpr int32_t kReqExecuteNative = 5;
constexpr int32_t kReqExecuteInterDb = 6;
constexpr int32_t kReqPrepare = 7;
constexpr int32_t kReqPrepareInterDb = 8;
constexpr int32_t kReqExecute = 9;
constexpr int32_t kReqFreeStatement = 10;

// Tag of a request's statement text.
constexpr uint16_t kTextTag = 12;

// Serves in two ways: as the code a script tells the driver to fail with, and as the code expected
// from the FoxPro driver for a statement it does not have.
constexpr TavConditionCode kNotSupported = 40975;

// Works one UTF-16 unit at a time, so a character outside ASCII becomes one question mark, or two
// if it is a surrogate pair. The result goes only into failure messages, where this loss does no
// harm.
std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) {
    const char16_t c = s.Text()[i];
    out += c < 128 ? static_cast<char>(c) : '?';
  }
  return out;
}

// Searches the whole area, so a match says that the code is present, not that it is alone or
// first. A null area holds nothing and answers false.
bool AreaHolds(const CTavDDA* area, TavConditionCode code) {
  for (int32_t i = 0; area && i < area->Count(); ++i) {
    if (area->Code(i) == code) return true;
  }
  return false;
}

// Gives each condition as its code, its message if there is one, and a semicolon, to be appended
// to an assertion. A null or empty area gives an empty string.
std::string AreaCodes(const CTavDDA* area) {
  std::string all;
  for (int32_t i = 0; area && i < area->Count(); ++i) {
    all += std::to_string(area->Code(i));
    if (const CTavUcStr* m = area->Message(i)) all += " " + Narrow(*m);
    all += "; ";
  }
  return all;
}

// The same search for the list a client frame receives, which is separate from the statement's own
// area. A null list answers false.
bool ListHolds(const CTavCondList* list, TavConditionCode code) {
  for (int32_t i = 0; list && i < list->Count(); ++i) {
    if (list->Code(i) == code) return true;
  }
  return false;
}

using scriptlog::Logged;

// Fixture that gives every test its own ini file, script and started library, with one
// application, at most one session of its own and any number of statements. A test normally calls
// Connect with a section name of the ini file, then Prepare or Make, and checks the answers, the
// diagnostic area and, for the scriptable driver, the log.
class StmtTest : public chantest::ChannelTest {
 protected:
  // The order counts: the environment variables and the ini file are in place before the library
  // starts and the application initialises, and mDir is read only after the base class has been
  // set up.
  void SetUp() override {
    KeepEnv({"TAV", "TAV_IPC_NAMESPACE", "TAV_MEMDRV_ROWS", "TAV_TEST_SCRIPT"});
    ChannelTest::SetUp();
    mScript = mDir + "/script.txt";
    setenv("TAV_TEST_SCRIPT", mScript.c_str(), 1);
    setenv("TAV_MEMDRV_ROWS", std::to_string(kRows).c_str(), 1);
    std::string fox;
#ifdef TAV_FOX_PROGRAM
    const std::string catalog = mDir + "/fox";
    mkdir(catalog.c_str(), 0700);
    mkdir((catalog + "/s").c_str(), 0700);
    // The key FOX.S=s names the subdirectory made just above, so the two have to change together.
    // Without TAV_FOX_PROGRAM the string stays empty and the ini file has no Fox section, which is
    // why the test that connects to Fox is compiled under the same condition.
    fox = "\n[Fox]\nDriver=FoxDriver\nFOX=" + catalog + "\nFOX.S=s\nCATALOG=FOX\nSCHEMA=S\n\n[FoxDriver]\nPath=" +
          std::string(TAV_FOX_PROGRAM) + "\n";
#endif
    // Each data source is a section whose Driver key names a second section, and that one holds
    // the path of the driver program. Connect takes the name of the first kind, such as Mem or
    // Script.
    WriteIni("[Mem]\nDriver=MemDriver\n\n[MemDriver]\nPath=" + chantest::ProgramPath("memdrv") +
             "\n\n[Script]\nDriver=ScriptDriver\n\n[ScriptDriver]\nPath=" + chantest::ProgramPath("scriptdrv") +
             "\n" + fox);
    // Every test starts with an empty script. A test that wants a request to fail writes its own
    // lines before it calls Connect.
    SetScript("");
    // The start further down has to happen after this test's environment and ini file are written,
    // so a library whose state reads 0 is shut down first.
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
    ASSERT_EQ(mApp.Init(), 1) << AreaCodes(mApp.Area());
  }

  // Goes from the dependent objects to those they depend on. Destroying a prepared statement sends
  // a free request through its session's driver, so the statements go first, then the session,
  // then the application that the session was built on.
  void TearDown() override {
    mStatements.clear();
    mSession.reset();
    mApp.End();
    ChannelTest::TearDown();
  }

  void SetScript(const std::string& lines) { chantest::WriteFile(mScript, lines); }

  // Reads the log file anew at every call, so the result covers all requests logged up to that
  // moment. Counts taken later in a test therefore include the earlier requests: a test that frees
  // two statements sees 1 and then 2.
  std::vector<Logged> Log() const { return scriptlog::ReadLog(mScript + ".log"); }

  std::vector<int32_t> LoggedCodes() const {
    std::vector<int32_t> codes;
    for (const Logged& e : Log()) codes.push_back(e.Code());
    return codes;
  }

  // Keeps the order of the log, so a test may take element 0 as the first request sent with that
  // code and element 1 as the second.
  std::vector<Logged> LoggedOf(int32_t code) const {
    std::vector<Logged> out;
    for (const Logged& e : Log()) {
      if (e.Code() == code) out.push_back(e);
    }
    return out;
  }

  // Returns nothing because ASSERT_EQ can only be used in a function returning void. User name and
  // password are not needed by these drivers' tests and are passed empty; a second call replaces
  // the session and destroys the former one.
  void Connect(const char* environment) {
    mSession = std::make_unique<CTavClientSession>(&mApp);
    ASSERT_EQ(mSession->Connect(CTavUcStr(environment), CTavUcStr(""), CTavUcStr("")), 1)
        << AreaCodes(mSession->Area());
  }

  // The fixture keeps ownership and the caller gets a plain pointer that stays valid until
  // TearDown. Later calls may move the vector's unique_ptr elements but not the statements
  // themselves. Stmt has to derive from CTavSqlStmt, since the object is stored under that type
  // and cast back.
  template <class Stmt = CTavSqlStmt>
  Stmt* Make() {
    mStatements.push_back(std::make_unique<Stmt>());
    return static_cast<Stmt*>(mStatements.back().get());
  }

  // Checks with EXPECT_EQ, not ASSERT_EQ, because it returns a value. After a failed prepare the
  // failure is recorded and the pointer is returned all the same, so the test runs on with an
  // unprepared statement.
  CTavSqlStmt* Prepare(const char* text) {
    CTavSqlStmt* s = Make();
    EXPECT_EQ(s->Prepare(mSession.get(), CTavUcStr(text)), 1) << text << ": " << AreaCodes(s->Area());
    return s;
  }

  // COUNT(*) of T with `where`, read by a single-row SELECT into a variable.
  int32_t CountRows(const char* where) {
    // The condition has to begin with a blank, since it is appended directly: " WHERE A = 101"
    // gives "... FROM T WHERE A = 101", and an empty string counts the whole table. A fresh
    // statement is used each time, so the area, bindings and command code of the statement under
    // test stay as they were.
    const std::string text = std::string("SELECT COUNT(*) INTO :N FROM T") + where;
    CTavSqlStmt* s = Prepare(text.c_str());
    // Starts at -1 so that a count that was never delivered cannot pass for a true count of 0.
    int32_t n = -1;
    EXPECT_EQ(s->BindColumnVar(0, &n, nullptr, 0, kTavAppLong), 1) << AreaCodes(s->Area());
    EXPECT_EQ(s->Execute(), 1) << AreaCodes(s->Area());
    return n;
  }

  std::string mScript;
  // Members are destroyed in the reverse of this order, so statements go before the session and
  // the session before the application, just as in TearDown. Keep the order when adding members.
  CTavClientApp mApp;
  std::unique_ptr<CTavClientSession> mSession;
  std::vector<std::unique_ptr<CTavSqlStmt>> mStatements;
};

// ---------------------------------------------------------------------------
// Prepare, bind, execute, free.
// ---------------------------------------------------------------------------

TEST_F(StmtTest, PreparedInsertRereadsItsVariablesAtEveryExecution) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("INSERT INTO T (A, B, C) VALUES (?, ?, ?)");
  EXPECT_EQ(s->ParamCount(), 3);
  int32_t a = 0;
  int16_t b = 0;
  char c[11] = {};
  ASSERT_EQ(s->BindParamVar(0, &a, nullptr, 0, kTavAppLong), 1) << AreaCodes(s->Area());
  ASSERT_EQ(s->BindParamVar(1, &b, nullptr, 0, kTavAppShort), 1) << AreaCodes(s->Area());
  // The length leaves out the last byte of the array, which stays zero and ends the text even when
  // all ten characters are used.
  ASSERT_EQ(s->BindParamVar(2, c, nullptr, 10, kTavAppText), 1) << AreaCodes(s->Area());
  // The variables are bound once, before the loop, and only their contents change. Round k = 1
  // inserts 101, 7 and 'NEW1', round k = 2 inserts 102, 14 and 'NEW2'; if values were taken at
  // binding time, the queries after the loop would not find these rows.
  for (int32_t k = 0; k < 3; ++k) {
    a = 100 + k;
    b = static_cast<int16_t>(7 * k);
    memcpy(c, "NEW", 4);
    // Overwrites the terminator copied with "NEW". The text still ends properly, because c[4] has
    // been zero since the array was initialised.
    c[3] = static_cast<char>('0' + k);
    ASSERT_EQ(s->Execute(), 1) << AreaCodes(s->Area());
    EXPECT_EQ(s->RowCount(), 1);
  }
  EXPECT_EQ(CountRows(" WHERE A >= 100"), 3);
  EXPECT_EQ(CountRows(" WHERE A = 101 AND B = 7 AND C = 'NEW1'"), 1);
  EXPECT_EQ(CountRows(" WHERE A = 102 AND B = 14 AND C = 'NEW2'"), 1);
}

TEST_F(StmtTest, ParameterBoundByNameCarriesItsValue) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("INSERT INTO T (A, C) VALUES (:PA, :PC)");
  ASSERT_EQ(s->ParamCount(), 2);
  const CTavIdent first = s->ParamDesc(0)->Name();
  const CTavIdent second = s->ParamDesc(1)->Name();
  // Bound in the other order, by the names the driver described.
  CTavChar text(10);
  text.SetText("NAMED", 5);
  int32_t a = 300;
  // One parameter gets a value object and the other a variable, so the two kinds of binding are
  // also mixed in one execution. Were the names matched to the wrong positions, no row with A =
  // 300 and C = 'NAMED' would turn up.
  ASSERT_EQ(s->BindParamValueByName(second, &text), 1) << AreaCodes(s->Area());
  ASSERT_EQ(s->BindParamVarByName(first, &a, nullptr, 0, kTavAppLong), 1) << AreaCodes(s->Area());
  ASSERT_EQ(s->Execute(), 1) << AreaCodes(s->Area());
  EXPECT_EQ(CountRows(" WHERE A = 300 AND C = 'NAMED'"), 1);
}

TEST_F(StmtTest, FreeReleasesTheStatementAndLaterUseFailsWith9728) {
  Connect("Script");
  CTavSqlStmt* s = Make();
  ASSERT_EQ(s->Prepare(mSession.get(), CTavUcStr(u"DELETE FROM T")), 1) << AreaCodes(s->Area());
  // A nonzero handle marks a prepared statement, and 0 means there is none. The tests below use
  // the same reading after failed prepares and after immediate execution.
  EXPECT_NE(s->mStatement, 0u);
  EXPECT_EQ(s->mConnection, mSession->mConnection);
  ASSERT_EQ(s->Free(), 1) << AreaCodes(s->Area());
  EXPECT_EQ(s->mStatement, 0u);
  EXPECT_EQ(s->Proxy(), nullptr);
  EXPECT_EQ(LoggedOf(kReqFreeStatement).size(), 1u);
  EXPECT_EQ(s->Execute(), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtBadStatementName)) << AreaCodes(s->Area());
  EXPECT_EQ(s->Free(), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtBadStatementName)) << AreaCodes(s->Area());
  // The log shows that the failed Execute was refused on the client side: no execute request ever
  // reached the driver.
  EXPECT_EQ(LoggedOf(kReqExecute).size(), 0u);
}

TEST_F(StmtTest, DestroyingAPreparedStatementFreesItInTheDriver) {
  Connect("Script");
  {
    // A local object instead of one from Make, so that its destructor runs at the closing brace,
    // while the session is still connected and the log can still be compared before and after.
    CTavSqlStmt s;
    ASSERT_EQ(s.Prepare(mSession.get(), CTavUcStr(u"DELETE FROM T")), 1);
    EXPECT_EQ(LoggedOf(kReqFreeStatement).size(), 0u);
  }
  EXPECT_EQ(LoggedOf(kReqFreeStatement).size(), 1u);
}

TEST_F(StmtTest, PrepareSendsItsTextAndExecuteSendsRequest9) {
  Connect("Script");
  CTavSqlStmt* s = Make();
  ASSERT_EQ(s->Prepare(mSession.get(), CTavUcStr(u"UPDATE T SET A = 1")), 1);
  ASSERT_EQ(s->Execute(), 1) << AreaCodes(s->Area());
  ASSERT_EQ(s->Execute(), 1) << AreaCodes(s->Area());
  const std::vector<Logged> prepares = LoggedOf(kReqPrepare);
  // One prepare against two executions shows that executing again reuses the statement in the
  // driver and does not send the text a second time.
  ASSERT_EQ(prepares.size(), 1u);
  EXPECT_EQ(prepares[0].Text(kTextTag), "UPDATE T SET A = 1");
  EXPECT_EQ(LoggedOf(kReqExecute).size(), 2u);
}

TEST_F(StmtTest, PrepareWithoutAConnectedSessionFailsWith2051) {
  CTavSqlStmt* s = Make();
  EXPECT_EQ(s->Prepare(nullptr, CTavUcStr(u"SELECT A FROM T")), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtNoConnection)) << AreaCodes(s->Area());
  // The second way to lack a connection: the session object exists but Connect was never called on
  // it. It has to give the same condition as a null session.
  mSession = std::make_unique<CTavClientSession>(&mApp);  // never connected
  EXPECT_EQ(s->Prepare(mSession.get(), CTavUcStr(u"SELECT A FROM T")), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtNoConnection)) << AreaCodes(s->Area());
  EXPECT_EQ(s->mStatement, 0u);
  EXPECT_EQ(s->Proxy(), nullptr);
}

TEST_F(StmtTest, DriverRefusalOfPrepareAnswers0WithTheDriversCondition) {
  Connect("Mem");
  CTavSqlStmt* s = Make();
  EXPECT_EQ(s->Prepare(mSession.get(), CTavUcStr(u"SELECT NOPE FROM T")), 0);
  // Only the presence of some condition is checked, as the code for an unknown column is the
  // driver's own choice. The handle must stay 0, so that nothing is later executed or freed for a
  // statement the driver refused.
  EXPECT_GT(s->ConditionCount(), 0);
  EXPECT_EQ(s->mStatement, 0u);
}

TEST_F(StmtTest, FailureIsDeliveredToTheClientFrame) {
  Connect("Mem");
  CTavSqlStmt* s = Make();
  TavClientFrame frame;
  // Execute fails here because nothing was prepared. Inside a frame the failure ends the run, so
  // Run answers false and the frame holds the conditions; without a frame, as in the other tests,
  // the same call just returns 0.
  const bool finished = frame.Run([&] { s->Execute(); });
  EXPECT_FALSE(finished);
  EXPECT_TRUE(ListHolds(frame.Conditions(), kTavStmtBadStatementName));
}

// ---------------------------------------------------------------------------
// Index, name and type checks.
// ---------------------------------------------------------------------------

struct IndexCase {
  const char* name;
  // Receives both counts and uses the one it needs as the index, which is the first position past
  // the end. Answers the result of the call, expected to be 0; for a call that returns a pointer,
  // null is turned into 0.
  int (*call)(CTavSqlStmt& s, int32_t params, int32_t columns);
};

// Global because the lambdas in the table convert to plain function pointers and so cannot capture
// local variables. The calls are expected to be refused, so what these two hold does not matter.
int32_t gVariable = 0;
CTavInteger gValue;

const IndexCase kIndexCases[] = {
    {"BindParamVarAtCount",
     [](CTavSqlStmt& s, int32_t n, int32_t) { return s.BindParamVar(n, &gVariable, nullptr, 0, kTavAppLong); }},
    {"BindParamValueBelowZero", [](CTavSqlStmt& s, int32_t, int32_t) { return s.BindParamValue(-1, &gValue); }},
    {"BindParamVarByUnknownName",
     [](CTavSqlStmt& s, int32_t, int32_t) {
       return s.BindParamVarByName(CTavIdent("NOSUCH"), &gVariable, nullptr, 0, kTavAppLong);
     }},
    {"BindParamValueByUnknownName",
     [](CTavSqlStmt& s, int32_t, int32_t) { return s.BindParamValueByName(CTavIdent("NOSUCH"), &gValue); }},
    {"ColumnDescAtCount", [](CTavSqlStmt& s, int32_t, int32_t n) { return s.ColumnDesc(n) ? 1 : 0; }},
    {"BindColumnValueAtCount", [](CTavSqlStmt& s, int32_t, int32_t n) { return s.BindColumnValue(n, &gValue); }},
    {"BindColumnVarAtCount",
     [](CTavSqlStmt& s, int32_t, int32_t n) { return s.BindColumnVar(n, &gVariable, nullptr, 0, kTavAppLong); }},
    {"GetColumnValueAtCount", [](CTavSqlStmt& s, int32_t, int32_t n) { return s.GetColumnValue(n, &gValue); }},
    {"GetColumnVarAtCount",
     [](CTavSqlStmt& s, int32_t, int32_t n) { return s.GetColumnVar(n, &gVariable, nullptr, 0, kTavAppLong); }},
};

TEST_F(StmtTest, IndexEqualToTheCountOrUnknownNameFailsWith1801) {
  Connect("Mem");
  // The INTO clause is needed: without it the statement would be a cursor specification, which
  // refuses parameter bindings for a different reason before the index could matter. With two
  // parameters and two columns, index 2 is the first invalid one on both sides.
  CTavSqlStmt* s = Prepare("SELECT A, C INTO :X, :Y FROM T WHERE A = ? AND B = ?");
  const int32_t params = s->ParamCount();
  const int32_t columns = s->ColumnCount();
  ASSERT_EQ(params, 2);
  ASSERT_EQ(columns, 2);
  for (const IndexCase& c : kIndexCases) {
    EXPECT_EQ(c.call(*s, params, columns), 0) << c.name;
    EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtBadDescriptorIndex)) << c.name << ": " << AreaCodes(s->Area());
  }
  // Nothing was bound by the refused calls.
  EXPECT_EQ(s->mParamBinds, nullptr);
  EXPECT_EQ(s->mColumnBinds, nullptr);
}

// The parameter descriptor call reports a bad index as kTavErrIndexRange, unlike ColumnDesc and
// the binding calls, which report kTavStmtBadDescriptorIndex.
TEST_F(StmtTest, ParamDescOutsideTheCountRaises40977) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("INSERT INTO T (A) VALUES (?)");
  EXPECT_NE(s->ParamDesc(0), nullptr);
  EXPECT_EQ(s->ParamDesc(1), nullptr);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavErrIndexRange)) << AreaCodes(s->Area());
}

// Index 0 is valid for both the parameter and the column, so the null pointer is the only reason
// left for the refusal.
TEST_F(StmtTest, NullValueObjectFailsWith40971) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("SELECT A INTO :X FROM T WHERE A = ?");
  EXPECT_EQ(s->BindParamValue(0, nullptr), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavErrBadArguments)) << AreaCodes(s->Area());
  EXPECT_EQ(s->BindColumnValue(0, nullptr), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavErrBadArguments)) << AreaCodes(s->Area());
}

TEST_F(StmtTest, UnknownApplicationTypeFailsWith14087) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("SELECT A INTO :X FROM T WHERE A = ?");
  // The type is checked when binding, whereas a missing variable address is accepted here and
  // found only at execution.
  EXPECT_EQ(s->BindParamVar(0, &gVariable, nullptr, 0, 99), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtTypeMismatch)) << AreaCodes(s->Area());
  EXPECT_EQ(s->BindColumnVar(0, &gVariable, nullptr, 0, 99), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtTypeMismatch)) << AreaCodes(s->Area());
}

TEST_F(StmtTest, RefusedRebindingLeavesTheParameterUnbound) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("INSERT INTO T (A) VALUES (?)");
  int32_t a = 500;
  ASSERT_EQ(s->BindParamVar(0, &a, nullptr, 0, kTavAppLong), 1);
  // A date does not go into an INTEGER parameter: the earlier variable's
  // value is gone and the parameter must not carry it.
  CTavDate date;
  EXPECT_EQ(s->BindParamValue(0, &date), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtTypeMismatch)) << AreaCodes(s->Area());
  // The refused binding has to empty the entry. If the old one survived, this call would succeed
  // and insert a row with A = 500, which the count at the end would reveal.
  EXPECT_EQ(s->Execute(), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtUsingRequiredParams)) << AreaCodes(s->Area());
  EXPECT_EQ(CountRows(" WHERE A = 500"), 0);
}

// ---------------------------------------------------------------------------
// Bindings at execution.
// ---------------------------------------------------------------------------

TEST_F(StmtTest, NewPrepareDropsAllBindingsAndNewOnesTakeTheNewSizes) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("SELECT A, B, C INTO :X, :Y, :Z FROM T WHERE A = ?");
  int32_t a = 0;
  ASSERT_EQ(s->BindParamVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(s->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  // The binding arrays come into being with the first successful binding and get one entry per
  // described parameter or column. That is why the column array counts 3 although only column 0 is
  // bound.
  ASSERT_NE(s->mParamBinds, nullptr);
  ASSERT_NE(s->mColumnBinds, nullptr);
  EXPECT_EQ(s->mColumnBinds->Count(), 3);
  ASSERT_EQ(s->Prepare(mSession.get(), CTavUcStr(u"SELECT A INTO :X FROM T WHERE A = ? AND B = ?")), 1)
      << AreaCodes(s->Area());
  EXPECT_EQ(s->mParamBinds, nullptr);
  EXPECT_EQ(s->mColumnBinds, nullptr);
  // Index 1 exists only in the new statement, as the old one had a single parameter. An array kept
  // from before would be too short for it.
  ASSERT_EQ(s->BindParamVar(1, &a, nullptr, 0, kTavAppLong), 1) << AreaCodes(s->Area());
  ASSERT_EQ(s->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1) << AreaCodes(s->Area());
  EXPECT_EQ(s->mParamBinds->Count(), 2);
  EXPECT_EQ(s->mColumnBinds->Count(), 1);
}

TEST_F(StmtTest, ThreeParametersTwoBoundFailsWith1796BeforeAnyRequest) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("INSERT INTO T (A, B, C) VALUES (?, ?, ?)");
  // Remembered so that the code can be compared after the refused execution. If a request had been
  // sent in between, the statement would show that request's code instead.
  const int32_t prepareCommand = s->CommandCode();
  int32_t a = 700;
  int32_t b = 1;
  ASSERT_EQ(s->BindParamVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(s->BindParamVar(1, &b, nullptr, 0, kTavAppLong), 1);
  EXPECT_EQ(s->Execute(), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtUsingRequiredParams)) << AreaCodes(s->Area());
  // The proxy stamps the command code of every request it sends.
  EXPECT_EQ(s->CommandCode(), prepareCommand);
  EXPECT_EQ(CountRows(" WHERE A = 700"), 0);
}

TEST_F(StmtTest, UnboundParametersOfTheScriptDriverSendNoRequest) {
  // The same check through the scriptable driver, whose log shows every
  // request: a statement whose parameters were bound only in part sends
  // nothing. The script driver describes no parameters, so the binding
  // array is given its third, empty entry here by hand.
  Connect("Script");
  CTavSqlStmt* s = Make();
  ASSERT_EQ(s->Prepare(mSession.get(), CTavUcStr(u"INSERT INTO T VALUES (?, ?, ?)")), 1);
  // Preparing leaves this pointer null, so no earlier array is lost by the assignment. The
  // statement holds the new array from here on, like one it had made itself.
  s->mParamBinds = new CTavVarBindArray(3);
  int32_t a = 1;
  s->mParamBinds->At(0)->SetVar(kTavAppLong, &a, nullptr, 0);
  s->mParamBinds->At(1)->SetVar(kTavAppLong, &a, nullptr, 0);
  EXPECT_EQ(s->Execute(), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtUsingRequiredParams)) << AreaCodes(s->Area());
  EXPECT_EQ(LoggedOf(kReqExecute).size(), 0u);
}

TEST_F(StmtTest, VariableBindingWithoutAddressFailsWith1793AtExecution) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("INSERT INTO T (A) VALUES (?)");
  // Binding succeeds with a null address, since the variable is read only at execution. There is
  // no indicator either, so nothing marks the value as null and Execute has to refuse it.
  ASSERT_EQ(s->BindParamVar(0, nullptr, nullptr, 0, kTavAppLong), 1) << AreaCodes(s->Area());
  EXPECT_EQ(s->Execute(), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtUsingMismatch)) << AreaCodes(s->Area());
}

TEST_F(StmtTest, NegativeIndicatorSendsNull) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("INSERT INTO T (A, B) VALUES (?, ?)");
  int32_t a = 800;
  // Holds a real value on purpose: if the indicator were ignored, B would become 5 and the query
  // for B IS NULL would count 0.
  int32_t b = 5;
  int16_t nullIndicator = -1;
  ASSERT_EQ(s->BindParamVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(s->BindParamVar(1, &b, &nullIndicator, 0, kTavAppLong), 1);
  ASSERT_EQ(s->Execute(), 1) << AreaCodes(s->Area());
  EXPECT_EQ(CountRows(" WHERE A = 800 AND B IS NULL"), 1);
}

TEST_F(StmtTest, SingleRowSelectWithoutColumnBindingsFailsWith1799) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("SELECT A, C INTO :X, :Y FROM T WHERE A = 5");
  // The INTO clause makes this a single-row select, which delivers its row during Execute itself.
  // Every column therefore needs a destination before execution starts.
  EXPECT_EQ(s->StatementCode(), kTavStmtCodeSingleRowSelect);
  const int32_t prepareCommand = s->CommandCode();
  EXPECT_EQ(s->Execute(), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtUsingRequiredResults)) << AreaCodes(s->Area());
  // One of two columns bound is not enough either.
  int32_t a = 0;
  ASSERT_EQ(s->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  EXPECT_EQ(s->Execute(), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtUsingRequiredResults)) << AreaCodes(s->Area());
  // The code is still that of the prepare after both refused attempts, so neither of them sent a
  // request.
  EXPECT_EQ(s->CommandCode(), prepareCommand);
}

TEST_F(StmtTest, SingleRowSelectDeliversIntoTheBoundVariables) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("SELECT A, B, C INTO :X, :Y, :Z FROM T WHERE A = ?");
  int32_t key = 0;
  int32_t a = -1;
  // The odd start values make a delivery visible: a result of 0 or more in the indicator can only
  // have been written by the execution, and it means the value is not null.
  int16_t aIndicator = -5;
  CTavInteger b;
  char c[16] = {};
  ASSERT_EQ(s->BindParamVar(0, &key, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(s->BindColumnVar(0, &a, &aIndicator, 0, kTavAppLong), 1) << AreaCodes(s->Area());
  ASSERT_EQ(s->BindColumnValue(1, &b), 1) << AreaCodes(s->Area());
  ASSERT_EQ(s->BindColumnVar(2, c, nullptr, sizeof c, kTavAppText), 1) << AreaCodes(s->Area());
  // The second round shows that the key is read again and the bound variables are overwritten. In
  // the driver's rows B is seven times A, so the keys 3 and 7 give 21 and 49.
  for (int32_t k : {3, 7}) {
    key = k;
    ASSERT_EQ(s->Execute(), 1) << AreaCodes(s->Area());
    EXPECT_EQ(a, k);
    EXPECT_GE(aIndicator, 0);
    int32_t bValue = -1;
    b.GetLong(&bValue);
    EXPECT_EQ(bValue, 7 * k);
    // For key 3 the text begins with R000003. Only these seven characters are compared, so any
    // padding that follows in the column has no effect.
    EXPECT_EQ(std::string(c).substr(0, 7), "R00000" + std::to_string(k));
  }
}

// ---------------------------------------------------------------------------
// Host variables longer than their parameters: store assignment.
// ---------------------------------------------------------------------------

constexpr TavConditionCode kRightTruncation = 0x2201;  // 22001
// These codes pack an SQLSTATE into two bytes: the two class characters are the hex digits of the
// high byte, and the three subclass digits are a decimal number in the low byte. So 22003 is
// 0x2203, while 22015 is 0x220F, since 15 is 0F in hex.
constexpr TavConditionCode kOutOfRange = 0x2203;       // 22003
constexpr TavConditionCode kFieldOverflow = 0x220F;    // 22015
constexpr TavConditionCode kCutOnRead = 0x0104;        // 01004

// Fills an application variable; answers the length to bind it with.
using FillVar = std::function<int32_t(void*)>;

// For types of fixed size. The lambda keeps its own copy of the value, and the length 0 is passed
// because such a type needs none. T has to be copyable with memcpy and fit into the 64 bytes of
// the test's buffer.
template <class T>
FillVar Record(T value) {
  return [value](void* to) {
    memcpy(to, &value, sizeof value);
    return int32_t(0);
  };
}
// Copies the characters without a terminator and answers their number, so the binding depends on
// the length alone. It also serves for byte strings; one that contains a zero byte has to be built
// with an explicit size, or it would end at that byte.
FillVar NarrowText(std::string text) {
  return [text](void* to) {
    memcpy(to, text.data(), text.size());
    return int32_t(text.size());
  };
}
// The answer counts UTF-16 units while memcpy needs bytes, hence the factor 2 in the copy only: a
// text of four units copies 8 bytes and is bound with length 4.
FillVar WideText(std::u16string text) {
  return [text](void* to) {
    memcpy(to, text.data(), text.size() * 2);
    return int32_t(text.size());
  };
}

// Each case prepares one statement and runs it with up to three values. A value that is too long
// must fail and leave the row alone; one that fits exactly, or fits after its trailing blanks are
// dropped, must raise B by one.
TEST_F(StmtTest, HostVariablesLongerThanTheirParameterFailWith22001AndChangeNothing) {
  Connect("Mem");
  struct Case {
    const char* name;
    int32_t type;
    const char* parameter;      // the parameter's type
    const char* sample;         // a text of a value of that type
    FillVar tooLong;            // a value that does not fit; none where the type has no longer form
    TavConditionCode failure;   // what it fails with
    FillVar fits;               // a value that fits exactly
    // Filled in only for the three text cases. "ABCDEFGHIJ" with four blanks added is 14
    // characters long and still fits CHARACTER(10). Blanks inside the text do count: "AB  C" has
    // five characters and is too long for CHARACTER VARYING(4).
    FillVar blanks;             // a value that fits once its trailing blanks go; none without blanks
  };
  const TavAppTime time{12.0, 0, 1, 0, 10, 30};
  const TavAppTimestamp stamp{time, {2024, 2, 29, 0}};
  // Most pairs sit on either side of the limit: NUMERIC(3) refuses 1000 and takes -999, a
  // two-digit interval field refuses 100 and takes 99. Zero bytes are not treated like blanks:
  // 0x80 0x00 is 16 bits and too long for BIT VARYING(8). Date, time and timestamp have no longer
  // form, so they run only the fitting value and their failure code goes unused.
  const Case cases[] = {
      {"short", kTavAppShort, "NUMERIC(3)", "0", Record<int16_t>(1000), kOutOfRange, Record<int16_t>(-999), nullptr},
      {"long", kTavAppLong, "NUMERIC(5)", "0", Record<int32_t>(100000), kOutOfRange, Record<int32_t>(99999), nullptr},
      {"float", kTavAppFloat, "NUMERIC(5,2)", "0", Record(1000.5), kOutOfRange, Record(999.99), nullptr},
      {"double", kTavAppDouble, "NUMERIC(4,1)", "0", Record(-1000.0), kOutOfRange, Record(-999.9), nullptr},
      {"text", kTavAppText, "CHARACTER(10)", "A", NarrowText("ABCDEFGHIJK"), kRightTruncation, NarrowText("ABCDEFGHIJ"),
       NarrowText("ABCDEFGHIJ    ")},
      {"text varying", kTavAppText, "CHARACTER VARYING(4)", "A", NarrowText("AB  C"), kRightTruncation, NarrowText("AB C"),
       NarrowText("AB C  ")},
      {"wide text", kTavAppWideText, "CHARACTER(3)", "A", WideText(u"\u00c4BCD"), kRightTruncation, WideText(u"\u00c4BC"),
       WideText(u"\u00c4BC   ")},
      {"bytes", kTavAppBytes, "BIT(16)", "0", NarrowText("\xab\xcd\x01"), kRightTruncation, NarrowText("\xab\xcd"), nullptr},
      {"bytes of zeros", kTavAppBytes, "BIT VARYING(8)", "0", NarrowText(std::string("\x80\x00", 2)), kRightTruncation,
       NarrowText("\x80"), nullptr},
      {"date", kTavAppDate, "DATE", "2001-01-01", nullptr, 0, Record(TavAppDate{2024, 2, 29, 0}), nullptr},
      {"time", kTavAppTime, "TIME(0) WITH TIME ZONE", "10:00:00+01:00", nullptr, 0, Record(time), nullptr},
      {"timestamp", kTavAppTimestamp, "TIMESTAMP(0) WITH TIME ZONE", "2001-01-01 10:00:00+01:00", nullptr, 0, Record(stamp), nullptr},
      {"year", kTavAppYear, "INTERVAL YEAR(2)", "1", Record(TavAppYear{0, 100}), kFieldOverflow,
       Record(TavAppYear{1, 99}), nullptr},
      {"year to month", kTavAppYearMonth, "INTERVAL YEAR(2) TO MONTH", "1-1", Record(TavAppYearMonth{0, 100, 1}),
       kFieldOverflow, Record(TavAppYearMonth{0, 99, 11}), nullptr},
      {"month", kTavAppMonth, "INTERVAL MONTH(2)", "1", Record(TavAppMonth{1, 100}), kFieldOverflow,
       Record(TavAppMonth{0, 99}), nullptr},
      {"day", kTavAppDay, "INTERVAL DAY(2)", "1", Record(TavAppDay{0, 100}), kFieldOverflow, Record(TavAppDay{0, 99}),
       nullptr},
      {"day to hour", kTavAppDayHour, "INTERVAL DAY(2) TO HOUR", "1 1", Record(TavAppDayHour{0, 100, 1}), kFieldOverflow,
       Record(TavAppDayHour{0, 99, 23}), nullptr},
      {"day to minute", kTavAppDayMinute, "INTERVAL DAY(2) TO MINUTE", "1 1:1", Record(TavAppDayMinute{0, 100, 1, 1}),
       kFieldOverflow, Record(TavAppDayMinute{0, 99, 23, 59}), nullptr},
      {"day to second", kTavAppDaySecond, "INTERVAL DAY(2) TO SECOND", "1 1:1:1", Record(TavAppDaySecond{1.5, 0, 100, 1, 1}),
       kFieldOverflow, Record(TavAppDaySecond{58.5, 0, 99, 23, 59}), nullptr},
      {"hour", kTavAppHour, "INTERVAL HOUR(2)", "1", Record(TavAppHour{0, 100}), kFieldOverflow,
       Record(TavAppHour{0, 99}), nullptr},
      {"hour to minute", kTavAppHourMinute, "INTERVAL HOUR(2) TO MINUTE", "1:1", Record(TavAppHourMinute{0, 100, 1}),
       kFieldOverflow, Record(TavAppHourMinute{0, 99, 59}), nullptr},
      {"hour to second", kTavAppHourSecond, "INTERVAL HOUR(2) TO SECOND", "1:1:1", Record(TavAppHourSecond{1.0, 0, 100, 1, 0}),
       kFieldOverflow, Record(TavAppHourSecond{59.0, 0, 99, 59, 0}), nullptr},
      {"minute", kTavAppMinute, "INTERVAL MINUTE(2)", "1", Record(TavAppMinute{0, 100}), kFieldOverflow,
       Record(TavAppMinute{0, 99}), nullptr},
      {"minute to second", kTavAppMinuteSecond, "INTERVAL MINUTE(2) TO SECOND", "1:1",
       Record(TavAppMinuteSecond{1.0, 0, 100}), kFieldOverflow, Record(TavAppMinuteSecond{59.0, 0, 99}), nullptr},
      {"second", kTavAppSecond, "INTERVAL SECOND(2)", "1", Record(TavAppSecond{100.0, 0, 0}), kFieldOverflow,
       Record(TavAppSecond{99.0, 1, 0}), nullptr},
  };
  std::set<int32_t> covered;
  // The row starts with 7 because B is seven times A there. The counter runs on across all cases,
  // as they all change the same row.
  int32_t b = 7;  // B of the row A = 1; every change that runs raises it
  for (const Case& c : cases) {
    covered.insert(c.type);
    // The CAST gives the parameter its type through the comparison. The trailing "OR A = 1" makes
    // the condition true for the row whatever the comparison yields, so any execution that is let
    // through changes exactly one row, and a value wrongly accepted shows up in B.
    const std::string text =
        std::string("UPDATE T SET B = B + 1 WHERE A = 1 AND (? = CAST('") + c.sample + "' AS " + c.parameter + ") OR A = 1)";
    CTavSqlStmt* s = Prepare(text.c_str());
    // Raw storage shared by all application types, aligned to 8 bytes so that records containing a
    // double can be placed in it.
    alignas(8) unsigned char variable[64] = {};
    struct Kind {
      const char* name;
      const FillVar& fill;
      bool fails;
    } kinds[] = {{"too long", c.tooLong, true}, {"exactly fitting", c.fits, false}, {"trailing blanks", c.blanks, false}};
    for (const Kind& k : kinds) {
      // An empty std::function tests false; it stands for a kind of value that this type does not
      // have.
      if (!k.fill) continue;
      SCOPED_TRACE(std::string(c.name) + ", " + k.name);
      // Clears what the previous value left behind, since the fills write only their own bytes and
      // no terminator.
      memset(variable, 0, sizeof variable);
      const int32_t length = k.fill(variable);
      // Bound anew for every value because the length is part of the binding: the first text case
      // uses 11, then 10, then 14.
      ASSERT_EQ(s->BindParamVar(0, variable, nullptr, length, c.type), 1) << AreaCodes(s->Area());
      if (k.fails) {
        EXPECT_EQ(s->Execute(), 0);
        EXPECT_TRUE(AreaHolds(s->Area(), c.failure)) << AreaCodes(s->Area());
      } else {
        EXPECT_EQ(s->Execute(), 1) << AreaCodes(s->Area());
        // Dropping trailing blanks must be silent: the truncation code may not appear even
        // alongside a successful result.
        EXPECT_FALSE(AreaHolds(s->Area(), kRightTruncation)) << AreaCodes(s->Area());
        EXPECT_EQ(s->RowCount(), 1);
        ++b;
      }
      // Checked after failures as well. In the first case the value that is too long leaves B at 7
      // and the fitting one raises it to 8; a refused value that changed the row anyway would make
      // this count 0.
      EXPECT_EQ(CountRows((" WHERE A = 1 AND B = " + std::to_string(b)).c_str()), 1);
    }
  }
  // The set counts each type once, although text and bytes appear in two cases each. A type added
  // to the range without a case here makes this check fail.
  EXPECT_EQ(covered.size(), size_t(kTavAppLast - kTavAppFirst + 1)) << "every application type";
}

// A text stored in a column: one that does not fit inserts nothing, its
// trailing blanks go; a read into a shorter variable cuts it with 01004
// and sets the indicator to the whole length.
TEST_F(StmtTest, TextsIntoAShorterColumnAndBackIntoAShorterVariable) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("INSERT INTO T (A, C) VALUES (?, ?)");
  int32_t a = 500;
  char c[16] = {};
  ASSERT_EQ(s->BindParamVar(0, &a, nullptr, 0, kTavAppLong), 1);
  memcpy(c, "0123456789X", 11);
  ASSERT_EQ(s->BindParamVar(1, c, nullptr, 11, kTavAppText), 1) << AreaCodes(s->Area());
  // Eleven characters do not fit: the last one is an X, not a blank, so it may not be dropped.
  EXPECT_EQ(s->Execute(), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kRightTruncation)) << AreaCodes(s->Area());
  EXPECT_EQ(CountRows(" WHERE A = 500"), 0) << "nothing inserted";
  memcpy(c, "0123456789     ", 15);
  ASSERT_EQ(s->BindParamVar(1, c, nullptr, 15, kTavAppText), 1) << AreaCodes(s->Area());
  ASSERT_EQ(s->Execute(), 1) << AreaCodes(s->Area());
  EXPECT_FALSE(AreaHolds(s->Area(), kRightTruncation)) << AreaCodes(s->Area());
  EXPECT_EQ(CountRows(" WHERE A = 500 AND C = '0123456789'"), 1);

  CTavSqlStmt* read = Prepare("SELECT C INTO :V FROM T WHERE A = 500");
  char shorter[5] = {};
  int16_t indicator = 0;
  // The size includes the terminator: five bytes take the four characters "0123" and a zero. The
  // indicator receives 10, the length of the whole text, from which a caller can tell how much
  // room it needs.
  ASSERT_EQ(read->BindColumnVar(0, shorter, &indicator, sizeof shorter, kTavAppText), 1);
  // Cutting on a read is only a warning: Execute answers 1 and the condition stands in the area.
  // On the way into a column the same lack of room is a failure.
  EXPECT_EQ(read->Execute(), 1) << AreaCodes(read->Area());
  EXPECT_TRUE(AreaHolds(read->Area(), kCutOnRead)) << AreaCodes(read->Area());
  EXPECT_EQ(indicator, 10);
  EXPECT_EQ(std::string(shorter, 4), "0123");
  // The same into a UTF-16 variable; and a variable that holds it all
  // posts nothing.
  CTavSqlStmt* wide = Prepare("SELECT C INTO :V FROM T WHERE A = 500");
  char16_t shorterWide[3] = {};
  indicator = 0;
  // The length is given in UTF-16 units here, so it is 3 and not sizeof, which would be 6.
  ASSERT_EQ(wide->BindColumnVar(0, shorterWide, &indicator, 3, kTavAppWideText), 1);
  EXPECT_EQ(wide->Execute(), 1) << AreaCodes(wide->Area());
  EXPECT_TRUE(AreaHolds(wide->Area(), kCutOnRead)) << AreaCodes(wide->Area());
  EXPECT_EQ(indicator, 10);
  EXPECT_EQ(shorterWide[0], u'0');
  CTavSqlStmt* whole = Prepare("SELECT C INTO :V FROM T WHERE A = 500");
  // Ten characters and the terminator fill this exactly, so it is the smallest variable that takes
  // the text without the warning.
  char room[11] = {};
  ASSERT_EQ(whole->BindColumnVar(0, room, &indicator, sizeof room, kTavAppText), 1);
  EXPECT_EQ(whole->Execute(), 1) << AreaCodes(whole->Area());
  EXPECT_FALSE(AreaHolds(whole->Area(), kCutOnRead)) << AreaCodes(whole->Area());
  EXPECT_EQ(std::string(room), "0123456789");
}

TEST_F(StmtTest, GetColumnVarWhileColumnsAreBoundFailsWith070B) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("SELECT A INTO :X FROM T WHERE A = 4");
  int32_t a = 0;
  ASSERT_EQ(s->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(s->Execute(), 1) << AreaCodes(s->Area());
  int32_t other = 0;
  // While column bindings exist, the row belongs to the bound variables and this call is refused,
  // even for another variable. GetColumnValue has no such limit, as the next test shows.
  EXPECT_EQ(s->GetColumnVar(0, &other, nullptr, 0, kTavAppLong), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtColumnsBound)) << AreaCodes(s->Area());
  EXPECT_EQ(other, 0);
}

TEST_F(StmtTest, DeliveredColumnsAreReadByValueVariableAndRawData) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("SELECT A, C INTO :X, :Y FROM T WHERE A = 6");
  int32_t a = 0;
  char c[16] = {};
  ASSERT_EQ(s->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(s->BindColumnVar(1, c, nullptr, sizeof c, kTavAppText), 1);
  ASSERT_EQ(s->Execute(), 1) << AreaCodes(s->Area());
  CTavInteger value;
  ASSERT_EQ(s->GetColumnValue(0, &value), 1) << AreaCodes(s->Area());
  int32_t got = 0;
  value.GetLong(&got);
  EXPECT_EQ(got, 6);
  ASSERT_EQ(s->FetchColumnValue(0, &value), 1);

  // The raw data of the character column: its size, the bytes from an
  // offset, and nothing past the end.
  const int32_t size = s->GetColumnDataSize(1);
  // The reads below start at offset 2, so there must be something left after it.
  ASSERT_GT(size, 2);
  std::vector<uint8_t> all(static_cast<size_t>(size) + 4, 0xEE);
  // Asks for four bytes more than there are. The answer is the number of bytes available, not the
  // number requested.
  EXPECT_EQ(s->GetColumnData(1, all.data(), 0, size + 4), size);
  std::vector<uint8_t> tail(static_cast<size_t>(size), 0xEE);
  EXPECT_EQ(s->GetColumnData(1, tail.data(), 2, size), size - 2);
  EXPECT_EQ(memcmp(tail.data(), all.data() + 2, static_cast<size_t>(size - 2)), 0);
  // An offset equal to the size is the end of the data and simply yields 0. A bad column index
  // also yields 0, as the next check shows, and only the condition in the area tells the two
  // apart.
  EXPECT_EQ(s->GetColumnData(1, tail.data(), size, size), 0);
  EXPECT_EQ(s->GetColumnDataSize(2), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtBadDescriptorIndex)) << AreaCodes(s->Area());

  // Without the column bindings a variable takes the delivered value.
  delete s->mColumnBinds;
  // The array was deleted by hand, so the pointer has to be cleared: otherwise the statement would
  // go on using the deleted array and would still count as having bound columns.
  s->mColumnBinds = nullptr;
  int32_t stored = 0;
  int16_t indicator = -9;
  EXPECT_EQ(s->GetColumnVar(0, &stored, &indicator, 0, kTavAppLong), 1) << AreaCodes(s->Area());
  EXPECT_EQ(stored, 6);
  EXPECT_GE(indicator, 0);
}

TEST_F(StmtTest, GetColumnVarBeforeAnyDeliveryFailsWith1799) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("SELECT A INTO :X FROM T WHERE A = 4");
  int32_t a = -3;
  // No columns are bound here, so the call gets past that check and fails because no row was
  // delivered. The variable has to keep its value.
  EXPECT_EQ(s->GetColumnVar(0, &a, nullptr, 0, kTavAppLong), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtUsingRequiredResults)) << AreaCodes(s->Area());
  EXPECT_EQ(a, -3);
}

TEST_F(StmtTest, PreparingOnASessionOfAnotherApplicationFreesTheOldStatementFirst) {
  Connect("Script");
  CTavClientApp otherApp;
  ASSERT_EQ(otherApp.Init(), 1);
  // Declared outside the inner block, so this session is still connected when the statement is
  // destroyed at the block's end and sends its last free request.
  CTavClientSession other(&otherApp);
  ASSERT_EQ(other.Connect(CTavUcStr(u"Script"), CTavUcStr(u""), CTavUcStr(u"")), 1) << AreaCodes(other.Area());
  {
    CTavSqlStmt s;
    ASSERT_EQ(s.Prepare(mSession.get(), CTavUcStr(u"DELETE FROM T")), 1);
    ASSERT_EQ(s.Prepare(&other, CTavUcStr(u"DELETE FROM U")), 1) << AreaCodes(s.Area());
    // The first statement went through its own proxy; the statement now
    // sends through a clone of the other application's proxy.
    EXPECT_EQ(LoggedOf(kReqFreeStatement).size(), 1u);
    ASSERT_NE(s.Proxy(), nullptr);
    EXPECT_EQ(s.Proxy()->State(), other.Proxy()->State());
    EXPECT_EQ(s.mConnection, other.mConnection);
    ASSERT_EQ(s.Execute(), 1) << AreaCodes(s.Area());
  }
  // The second free comes from the destructor and goes through the other application's proxy. Both
  // sessions use the same script path, so their requests end up in one log and are counted
  // together.
  EXPECT_EQ(LoggedOf(kReqFreeStatement).size(), 2u);
}

TEST_F(StmtTest, ColumnDataWithoutAPreparedStatementFailsWith9728) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("SELECT A INTO :X FROM T WHERE A = 6");
  int32_t a = 0;
  ASSERT_EQ(s->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(s->Execute(), 1);
  // The area keeps the descriptors; the handle is what is missing.
  const TavDrvHandle kept = s->mStatement;
  s->mStatement = 0;
  EXPECT_EQ(s->GetColumnDataSize(0), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtBadStatementName)) << AreaCodes(s->Area());
  // With the handle back, the size is found again, which shows that the data was there all along
  // and only the check on the handle refused it. It also lets the statement be freed properly at
  // the end of the test.
  s->mStatement = kept;
  EXPECT_EQ(s->GetColumnDataSize(0), 4);
}

TEST_F(StmtTest, ParameterBindingOnACursorSpecificationRaises1793Alone) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("SELECT A FROM T WHERE A > ?");
  ASSERT_EQ(s->StatementCode(), kTavStmtCodeCursorSpec);
  int32_t a = 1;
  CTavInteger v;
  // Without INTO the statement is a cursor specification. Its parameters are still described, but
  // all four ways of binding them through the statement are refused.
  EXPECT_EQ(s->BindParamVar(0, &a, nullptr, 0, kTavAppLong), 0);
  EXPECT_EQ(s->BindParamValue(0, &v), 0);
  EXPECT_EQ(s->ParamDesc(0) != nullptr, true);
  const CTavIdent name = s->ParamDesc(0)->Name();
  EXPECT_EQ(s->BindParamVarByName(name, &a, nullptr, 0, kTavAppLong), 0);
  EXPECT_EQ(s->BindParamValueByName(name, &v), 0);
  EXPECT_EQ(s->mParamBinds, nullptr);
  // The code was raised, not posted: a frame receives an empty list.
  TavClientFrame frame;
  // Run answers false although no condition arrives, so a caller has to go by that result and not
  // by the contents of the list. The next check accepts a missing list as well as an empty one.
  EXPECT_FALSE(frame.Run([&] { s->BindParamVar(0, &a, nullptr, 0, kTavAppLong); }));
  EXPECT_EQ(frame.Conditions() ? frame.Conditions()->Count() : 0, 0);
  EXPECT_EQ(s->ConditionCount(), 0);
}

// ---------------------------------------------------------------------------
// Immediate, native and inter-database statements.
// ---------------------------------------------------------------------------

TEST_F(StmtTest, ExecuteImmediateSendsRequest4OnTheSessionsConnection) {
  Connect("Script");
  CTavSqlStmt* s = Make();
  ASSERT_EQ(s->ExecuteImmediate(mSession.get(), CTavUcStr(u"DELETE FROM T WHERE A = 1")), 1)
      << AreaCodes(s->Area());
  const std::vector<Logged> sent = LoggedOf(kReqExecuteImmediate);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Text(kTextTag), "DELETE FROM T WHERE A = 1");
  // Immediate execution leaves no statement behind in the driver, so there is no handle to execute
  // again or to free.
  EXPECT_EQ(s->mStatement, 0u);
  EXPECT_EQ(s->ExecuteImmediate(nullptr, CTavUcStr(u"DELETE FROM T")), 0);
  // A null session gives kTavStmtBadStatementName here, whereas Prepare reports the same mistake
  // as kTavStmtNoConnection.
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtBadStatementName)) << AreaCodes(s->Area());
}

TEST_F(StmtTest, ExecuteImmediateReturnsTheDriversFailure) {
  Connect("Mem");
  CTavSqlStmt* s = Make();
  ASSERT_EQ(s->ExecuteImmediate(mSession.get(), CTavUcStr(u"DELETE FROM T WHERE A = 2")), 1);
  EXPECT_EQ(s->RowCount(), 1);
  EXPECT_EQ(s->ExecuteImmediate(mSession.get(), CTavUcStr(u"DELETE FROM NOSUCH")), 0);
  EXPECT_GT(s->ConditionCount(), 0);
  // Of the ten rows only the one with A = 2 is gone, which leaves 9; the failed statement removed
  // nothing.
  EXPECT_EQ(CountRows(""), kRows - 1);
}

TEST_F(StmtTest, NativePrepareAndExecuteLeaveTheirConditionAndDeliverNothing) {
  Connect("Script");
  CTavNativeStmt* s = Make<CTavNativeStmt>();
  {
    TavClientFrame frame;
    int prepared = -1;
    int executed = -1;
    // Run answers true although Prepare answers 0: the condition stays in the statement's area and
    // does not interrupt the frame, unlike an ordinary failure. The start value -1 shows that the
    // call really returned 0.
    EXPECT_TRUE(frame.Run([&] { prepared = s->Prepare(mSession.get(), CTavUcStr(u"PACK T")); }));
    EXPECT_EQ(prepared, 0);
    EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtNativePrepare)) << AreaCodes(s->Area());
    EXPECT_TRUE(frame.Run([&] { executed = s->Execute(); }));
    EXPECT_EQ(executed, 0);
    EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtNativeExecute)) << AreaCodes(s->Area());
    EXPECT_EQ(frame.Conditions(), nullptr);
  }
  // Native statements are neither prepared nor executed in two steps, so the driver hears nothing
  // of these calls. They reach it only through immediate execution.
  EXPECT_EQ(LoggedOf(kReqPrepare).size(), 0u);
  EXPECT_EQ(LoggedOf(kReqExecute).size(), 0u);
  // Without a session the prepare is a failure of its own.
  EXPECT_EQ(s->Prepare(nullptr, CTavUcStr(u"PACK T")), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kTavStmtBadStatementName)) << AreaCodes(s->Area());
}

TEST_F(StmtTest, ExecuteNativeSendsRequest5WithTheText) {
  Connect("Script");
  CTavNativeStmt* s = Make<CTavNativeStmt>();
  ASSERT_EQ(s->ExecuteNative(mSession.get(), CTavUcStr(u"PACK T")), 1) << AreaCodes(s->Area());
  // Through the statement's immediate slot the native request goes too.
  CTavSqlStmt* asSql = s;
  // Called through the base type, the statement still sends request 5 and not 4. Code that knows
  // only CTavSqlStmt can therefore run native text without a special case.
  ASSERT_EQ(asSql->ExecuteImmediate(mSession.get(), CTavUcStr(u"PACK U")), 1);
  const std::vector<Logged> sent = LoggedOf(kReqExecuteNative);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Text(kTextTag), "PACK T");
  EXPECT_EQ(sent[1].Text(kTextTag), "PACK U");
  EXPECT_EQ(LoggedOf(kReqExecuteImmediate).size(), 0u);
}

TEST_F(StmtTest, ExecuteNativeReturnsTheScriptedFailure) {
  // The leading 5 is the request code of native execution, so only that request fails and
  // connecting is not affected.
  SetScript("5 fail code=" + std::to_string(kNotSupported) + "\n");
  Connect("Script");
  CTavNativeStmt* s = Make<CTavNativeStmt>();
  EXPECT_EQ(s->ExecuteNative(mSession.get(), CTavUcStr(u"PACK T")), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), kNotSupported)) << AreaCodes(s->Area());
}

#ifdef TAV_FOX_PROGRAM
TEST_F(StmtTest, NativeStatementsReachTheFoxDriversOwnParser) {
  Connect("Fox");
  // PACK wants catalog.schema.table: the driver's own syntax error.
  CTavNativeStmt* s = Make<CTavNativeStmt>();
  EXPECT_EQ(s->ExecuteNative(mSession.get(), CTavUcStr(u"PACK T")), 0);
  // Packed like the constants above, this is SQLSTATE 2A000.
  EXPECT_TRUE(AreaHolds(s->Area(), 0x2A00)) << AreaCodes(s->Area());
  // A statement the driver does not have is not supported.
  CTavNativeStmt* other = Make<CTavNativeStmt>();
  EXPECT_EQ(other->ExecuteNative(mSession.get(), CTavUcStr(u"REINDEX T")), 0);
  EXPECT_TRUE(AreaHolds(other->Area(), kNotSupported)) << AreaCodes(other->Area());
}
#endif

TEST_F(StmtTest, InterDbStatementSendsRequests6And8) {
  Connect("Script");
  CTavInterDbStmt* s = Make<CTavInterDbStmt>();
  // The method names are those of an ordinary statement, only the request codes differ: 6 in place
  // of 4 and, for the prepare, 8 in place of 7. The text goes to the driver unchanged, including
  // the part after the at sign.
  ASSERT_EQ(s->ExecuteImmediate(mSession.get(), CTavUcStr(u"DELETE FROM T@Mem")), 1) << AreaCodes(s->Area());
  ASSERT_EQ(s->Prepare(mSession.get(), CTavUcStr(u"SELECT A FROM T@Mem")), 1) << AreaCodes(s->Area());
  const std::vector<Logged> immediate = LoggedOf(kReqExecuteInterDb);
  ASSERT_EQ(immediate.size(), 1u);
  EXPECT_EQ(immediate[0].Text(kTextTag), "DELETE FROM T@Mem");
  const std::vector<Logged> prepared = LoggedOf(kReqPrepareInterDb);
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_EQ(prepared[0].Text(kTextTag), "SELECT A FROM T@Mem");
  EXPECT_EQ(LoggedOf(kReqExecuteImmediate).size(), 0u);
  EXPECT_EQ(LoggedOf(kReqPrepare).size(), 0u);
}

TEST_F(StmtTest, InterDbExecuteImmediateReturnsTheDriversResult) {
  // The 6 is the request code of inter-database execution. The scripted code has to come back in
  // the area unchanged, with 0 as the answer.
  SetScript("6 fail code=14215\n");
  Connect("Script");
  CTavInterDbStmt* s = Make<CTavInterDbStmt>();
  EXPECT_EQ(s->ExecuteImmediate(mSession.get(), CTavUcStr(u"DELETE FROM T@Mem")), 0);
  EXPECT_TRUE(AreaHolds(s->Area(), 14215)) << AreaCodes(s->Area());
}

}  // namespace
