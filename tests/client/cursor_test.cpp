// Tests of the client cursor: fetches in the six orientations, positioned
// DELETE and UPDATE, the current row and the state queries, through the
// in-memory SQL driver (tavtest_memdrv, table T) for their effect and the
// scriptable driver (tavtest_scriptdrv) for the exact requests sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tav/client/clientapp.h"
#include "tav/client/cursor.h"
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
#include "tav/values/double.h"
#include "tav/values/ident.h"
#include "tav/values/integer.h"
#include "tests/protocol/chanfixture.h"
#include "tests/protocol/scriptlog.h"

namespace {

// SetUp hands this to the driver through TAV_MEMDRV_ROWS. Tests also name rows directly, up to
// FetchAbsolute(9), so it must be at least 9. It must stay below 500 too: row 500 has B = 3500 mod
// 1000 = 500, the value that the positioned UPDATE test expects in one row only.
constexpr int32_t kRows = 10;  // rows of T in the in-memory driver

// Request codes as the scriptable driver logs them.
constexpr int32_t kReqExecuteImmediate = 4;
constexpr int32_t kReqOpenCursor = 12;
constexpr int32_t kReqCloseCursor = 13;
constexpr int32_t kReqFetch = 14;
// Script lines start with the same numbers, as in "18 ok value=1" for this request and "4 fail
// code=14000" for an immediate execution, so a changed code must be changed in those strings as
// well.
constexpr int32_t kReqGetInfo = 18;

std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) {
    const char16_t c = s.Text()[i];
    out += c < 128 ? static_cast<char>(c) : '?';
  }
  return out;
}

// Searches the whole area, because the expected condition need not be the first. A null area holds
// nothing and gives false, so an EXPECT_FALSE on this would also pass for a null area.
bool AreaHolds(const CTavDDA* area, TavConditionCode code) {
  for (int32_t i = 0; area && i < area->Count(); ++i) {
    if (area->Code(i) == code) return true;
  }
  return false;
}

// Builds the text streamed after assertions, for example "9219 message; ". A condition without a
// message gives its code alone, and a null area gives an empty string.
std::string AreaCodes(const CTavDDA* area) {
  std::string all;
  for (int32_t i = 0; area && i < area->Count(); ++i) {
    all += std::to_string(area->Code(i));
    if (const CTavUcStr* m = area->Message(i)) all += " " + Narrow(*m);
    all += "; ";
  }
  return all;
}

using scriptlog::Logged;

// Fixture that gives each test a started library, an initialised application and an ini file with
// two environments, "Mem" and "Script". The fixture owns the application, session and statements,
// while cursors are locals of the tests. Cursors therefore go away before TearDown, while the
// session they close through still exists.
class CursorTest : public chantest::ChannelTest {
 protected:
  void SetUp() override {
    KeepEnv({"TAV", "TAV_IPC_NAMESPACE", "TAV_MEMDRV_ROWS", "TAV_TEST_SCRIPT"});
    ChannelTest::SetUp();
    // mDir comes from the base fixture, so the script path is built only after ChannelTest::SetUp
    // has run.
    mScript = mDir + "/script.txt";
    setenv("TAV_TEST_SCRIPT", mScript.c_str(), 1);
    setenv("TAV_MEMDRV_ROWS", std::to_string(kRows).c_str(), 1);
    // Connect picks one of the sections [Mem] and [Script]. Its Driver entry names a second
    // section, whose Path gives the driver program to use.
    WriteIni("[Mem]\nDriver=MemDriver\n\n[MemDriver]\nPath=" + chantest::ProgramPath("memdrv") +
             "\n\n[Script]\nDriver=ScriptDriver\n\n[ScriptDriver]\nPath=" + chantest::ProgramPath("scriptdrv") +
             "\n");
    SetScript("");
    // State 0 leads to a shutdown first, so that the start below takes place after this test's
    // environment variables, ini file and empty script have been written.
    if (TavLibStartState() == 0) TavLibShutdown();
    ASSERT_TRUE(TavLibStart());
    ASSERT_EQ(mApp.Init(), 1) << AreaCodes(mApp.Area());
  }

  // Takes things down in the reverse order of their making: statements were prepared on the
  // session, and the session was built on the address of mApp. Ending the application first would
  // leave both pointing at something already ended.
  void TearDown() override {
    mStatements.clear();
    mSession.reset();
    mApp.End();
    ChannelTest::TearDown();
  }

  // Replaces the whole script, so earlier lines do not stay in force. Tests also call it after
  // connecting, to change the answers to the requests that follow.
  void SetScript(const std::string& lines) { chantest::WriteFile(mScript, lines); }

  // Reads the log from disk on every call. It also holds the requests made while connecting and
  // preparing, so tests take a count before the step under test and compare it with the count
  // afterwards.
  std::vector<Logged> Log() const { return scriptlog::ReadLog(mScript + ".log"); }

  // Keeps the order of the log, so back() of the result is the latest request with this code.
  std::vector<Logged> LoggedOf(int32_t code) const {
    std::vector<Logged> out;
    for (const Logged& e : Log()) {
      if (e.Code() == code) out.push_back(e);
    }
    return out;
  }

  // The ASSERT leaves only this helper, as always with gtest; after a failed connect the test body
  // itself still goes on.
  void Connect(const char* environment) {
    mSession = std::make_unique<CTavClientSession>(&mApp);
    ASSERT_EQ(mSession->Connect(CTavUcStr(environment), CTavUcStr(""), CTavUcStr("")), 1)
        << AreaCodes(mSession->Area());
  }

  // The statement belongs to mStatements and lives until TearDown. The returned pointer stays
  // valid as the vector grows, because only the unique_ptrs move. A failed prepare is reported by
  // EXPECT, since ASSERT cannot be used in a function that returns a value, and the statement is
  // still returned.
  CTavSqlStmt* Prepare(const char* text) {
    mStatements.push_back(std::make_unique<CTavSqlStmt>());
    CTavSqlStmt* s = mStatements.back().get();
    EXPECT_EQ(s->Prepare(mSession.get(), CTavUcStr(text)), 1) << text << ": " << AreaCodes(s->Area());
    return s;
  }

  // A cursor named `name` declared on `text`.
  std::unique_ptr<CTavClientCursor> Declare(const char* text, const char* name = "C3", int32_t scroll = 1,
                                            int32_t insensitive = 0) {
    // The cursor belongs to the caller but its statement to the fixture, so the statement outlives
    // the cursor.
    CTavSqlStmt* s = Prepare(text);
    auto c = std::make_unique<CTavClientCursor>();
    EXPECT_EQ(c->Declare(s, CTavIdent(name), scroll, insensitive), 1) << AreaCodes(c->Area());
    return c;
  }

  // COUNT(*) of T with `where`, read through a cursor of its own.
  int32_t CountRows(const char* where) {
    // `where` is put directly behind the table name and so needs a leading blank, as in " WHERE A
    // = 4". An empty string counts the whole table.
    const std::string text = std::string("SELECT COUNT(*) FROM T") + where;
    // The counter runs on across calls and tests, giving K1, K2 and so on. These names differ from
    // the C names of the cursors under test, which may still be declared at the time.
    static int serial = 0;
    const std::string name = "K" + std::to_string(++serial);
    auto c = Declare(text.c_str(), name.c_str(), 0, 0);
    // No count can be -1, so a fetch that delivers nothing is not mistaken for an empty result.
    int32_t n = -1;
    EXPECT_EQ(c->BindColumnVar(0, &n, nullptr, 0, kTavAppLong), 1) << AreaCodes(c->Area());
    EXPECT_EQ(c->Open(), 1) << AreaCodes(c->Area());
    EXPECT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
    EXPECT_EQ(c->Close(), 1);
    return n;
  }

  std::string mScript;
  // Declared before the session and the statements, so it is destroyed after them, which keeps the
  // address held by the session valid to the end.
  CTavClientApp mApp;
  std::unique_ptr<CTavClientSession> mSession;
  std::vector<std::unique_ptr<CTavSqlStmt>> mStatements;
};

// ---------------------------------------------------------------------------
// Fetch orientations over T (rows A = 1..10, B = 7A mod 1000, C = "R" and A
// in six digits, D = A / 2).
// ---------------------------------------------------------------------------

enum class Op { kNext, kPrior, kFirst, kLast, kAbsolute, kRelative };

// Lets the tables of cases name a fetch as data. `n` matters only for kAbsolute and kRelative.
int RunFetch(CTavClientCursor& c, Op op, int32_t n) {
  switch (op) {
    case Op::kNext: return c.FetchNext();
    case Op::kPrior: return c.FetchPrior();
    case Op::kFirst: return c.FetchFirst();
    case Op::kLast: return c.FetchLast();
    case Op::kAbsolute: return c.FetchAbsolute(n);
    case Op::kRelative: return c.FetchRelative(n);
  }
  // Reached only for a value outside the enumeration. As -1 is neither the success 1 nor the
  // failure 0, the expectations on the result would fail.
  return -1;
}

// One step of a sequence, not a case of its own: the expected row depends on where the step before
// left the cursor. Row 0 can stand for "no row" because A starts at 1.
struct FetchStep {
  const char* mName;
  Op mOp;
  int32_t mArg;
  int32_t mRow;            // expected A, 0 when the fetch runs off an end
  TavConditionCode mCode;  // the condition then
  int32_t mPosition;       // the driver's position afterwards
};

// Binds A and C to plain variables and B and D to value objects, so every successful fetch has to
// fill both kinds of target in one go.
TEST_F(CursorTest, SixOrientationsDeliverRowsIntoVariablesAndValueObjects) {
  Connect("Mem");
  auto c = Declare("SELECT A, B, C, D FROM T");
  ASSERT_EQ(c->ColumnCount(), 4);
  int32_t a = -1;
  // A starting value that the check for at least 1 rejects, so the indicator must really have been
  // written by the fetch.
  int16_t aInd = -7;
  char text[12] = {};
  int16_t cInd = -7;
  CTavInteger b;
  CTavDouble d;
  ASSERT_EQ(c->BindColumnVar(0, &a, &aInd, 0, kTavAppLong), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->BindColumnValue(1, &b), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->BindColumnVar(2, text, &cInd, sizeof text, kTavAppText), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->BindColumnValue(3, &d), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  EXPECT_EQ(c->Position(), kTavPositionBeforeFirst);

  const FetchStep steps[] = {
      {"next from the start", Op::kNext, 0, 1, 0, kTavPositionOnRow},
      {"next again", Op::kNext, 0, 2, 0, kTavPositionOnRow},
      {"last", Op::kLast, 0, kRows, 0, kTavPositionOnRow},
      {"prior of the last", Op::kPrior, 0, kRows - 1, 0, kTavPositionOnRow},
      {"first", Op::kFirst, 0, 1, 0, kTavPositionOnRow},
      {"absolute 7", Op::kAbsolute, 7, 7, 0, kTavPositionOnRow},
      {"relative back 2", Op::kRelative, -2, 5, 0, kTavPositionOnRow},
      {"relative forward 3", Op::kRelative, 3, 8, 0, kTavPositionOnRow},
      {"absolute 3", Op::kAbsolute, 3, 3, 0, kTavPositionOnRow},
      {"last again", Op::kLast, 0, kRows, 0, kTavPositionOnRow},
      {"next past the last row", Op::kNext, 0, 0, kTavCursorEndOfSet, kTavPositionAfterLast},
      {"first after the end", Op::kFirst, 0, 1, 0, kTavPositionOnRow},
      {"prior before the first row", Op::kPrior, 0, 0, kTavCursorTopOfSet, kTavPositionBeforeFirst},
  };
  // The order of the steps carries the test. From row 7, relative -2 gives 5 and relative 3 then
  // gives 8. Running off the end after row 10 must not disable the cursor, since "first after the
  // end" still has to deliver row 1.
  for (const FetchStep& step : steps) {
    SCOPED_TRACE(step.mName);
    const int result = RunFetch(*c, step.mOp, step.mArg);
    // After a fetch off an end only the result, the condition and the position are checked; the
    // bound variables are left out of it.
    if (step.mRow == 0) {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(AreaHolds(c->Area(), step.mCode)) << AreaCodes(c->Area());
    } else {
      ASSERT_EQ(result, 1) << AreaCodes(c->Area());
      EXPECT_EQ(a, step.mRow);
      EXPECT_GE(aInd, 1);  // the display length of a non-NULL value
      int32_t bValue = -1;
      ASSERT_EQ(b.GetLong(&bValue), 1);
      // Worked for row 7: B is 49, C starts with "R000007" and D is 3.5.
      EXPECT_EQ(bValue, 7 * step.mRow % 1000);
      char expected[12];
      snprintf(expected, sizeof expected, "R%06d", step.mRow);
      // Only the letter and the six digits are compared, so the check does not depend on what
      // follows them in the buffer.
      EXPECT_EQ(std::string(text).substr(0, 7), expected);
      double dValue = 0;
      ASSERT_EQ(d.GetDouble(&dValue), 1);
      // Exact comparison is fine here, because halves of small integers have an exact binary form.
      EXPECT_EQ(dValue, step.mRow / 2.0);
    }
    EXPECT_EQ(c->Position(), step.mPosition);
  }
  EXPECT_EQ(c->Close(), 1) << AreaCodes(c->Area());
}

struct SentFetch {
  const char* mName;
  Op mOp;
  int32_t mArg;
  int32_t mOrientation;
  int32_t mOffset;
};

// Checks the request instead of the rows. The orientations are sent as 1 to 6 in the order next,
// prior, first, last, absolute, relative, and the four that take no row number send offset 0.
TEST_F(CursorTest, EachFetchSendsItsOrientationAndOffset) {
  Connect("Script");
  auto c = Declare("SELECT A FROM T");
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  const SentFetch cases[] = {
      {"next", Op::kNext, 0, 1, 0},          {"prior", Op::kPrior, 0, 2, 0},
      {"first", Op::kFirst, 0, 3, 0},        {"last", Op::kLast, 0, 4, 0},
      {"absolute row 42", Op::kAbsolute, 42, 5, 42}, {"relative -3", Op::kRelative, -3, 6, -3},
  };
  for (const SentFetch& row : cases) {
    SCOPED_TRACE(row.mName);
    const size_t before = LoggedOf(kReqFetch).size();
    EXPECT_EQ(RunFetch(*c, row.mOp, row.mArg), 1) << AreaCodes(c->Area());
    const std::vector<Logged> fetches = LoggedOf(kReqFetch);
    // Exactly one more fetch request, so a fetch is neither repeated nor split into several.
    ASSERT_EQ(fetches.size(), before + 1);
    EXPECT_EQ(fetches.back().Long(12), row.mOrientation);
    EXPECT_EQ(fetches.back().Long(13), row.mOffset);
  }
}

// With scroll 0 the refused PRIOR must not move the cursor: it stands on row 2 before the refusal,
// and the NEXT after it delivers row 3.
TEST_F(CursorTest, NonScrollCursorRefusesPriorWith9219) {
  Connect("Mem");
  auto c = Declare("SELECT A FROM T", "C3", 0, 0);
  int32_t a = 0;
  ASSERT_EQ(c->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  EXPECT_EQ(c->IsScroll(), 0);
  ASSERT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->FetchNext(), 1);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(c->FetchPrior(), 0);
  EXPECT_TRUE(AreaHolds(c->Area(), kTavCursorNextOnly)) << AreaCodes(c->Area());
  // NEXT still goes on from where the cursor stood.
  ASSERT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
  EXPECT_EQ(a, 3);
}

// Fetch, open and positioned delete each return 0 and put the same condition into the cursor's own
// area, which exists without a declaration.
TEST_F(CursorTest, FetchWithoutDeclarationFailsWith13312) {
  Connect("Mem");
  CTavClientCursor c;
  EXPECT_EQ(c.FetchNext(), 0);
  EXPECT_TRUE(AreaHolds(c.Area(), kTavCursorBadName)) << AreaCodes(c.Area());
  EXPECT_EQ(c.Open(), 0);
  EXPECT_TRUE(AreaHolds(c.Area(), kTavCursorBadName));
  EXPECT_EQ(c.DeleteCurrent(), 0);
  EXPECT_TRUE(AreaHolds(c.Area(), kTavCursorBadName));
}

// A null statement and a statement object that was never prepared are refused with the same
// condition. No connection is made here, so the check cannot depend on a session.
TEST_F(CursorTest, DeclareWithoutPreparedStatementFailsWith9728) {
  CTavClientCursor c;
  EXPECT_EQ(c.Declare(nullptr, CTavIdent("C3"), 1, 0), 0);
  EXPECT_TRUE(AreaHolds(c.Area(), kTavStmtBadStatementName)) << AreaCodes(c.Area());
  CTavSqlStmt never;
  EXPECT_EQ(c.Declare(&never, CTavIdent("C3"), 1, 0), 0);
  EXPECT_TRUE(AreaHolds(c.Area(), kTavStmtBadStatementName));
}

// ---------------------------------------------------------------------------
// Positioned DELETE and UPDATE.
// ---------------------------------------------------------------------------

TEST_F(CursorTest, PositionedDeleteRemovesTheCurrentRow) {
  Connect("Mem");
  // Scroll cursors of this driver are read only.
  auto c = Declare("SELECT A, B FROM T", "C3", 0, 0);
  CTavUcStr table;
  // The table text is in the area as soon as the cursor is declared. The positioned statements
  // take the table they name from there.
  ASSERT_EQ(c->Area()->TableName(&table), 1);
  EXPECT_EQ(Narrow(table), "T");
  int32_t a = 0;
  int32_t b = 0;
  ASSERT_EQ(c->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(c->BindColumnVar(1, &b, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  EXPECT_EQ(c->IsUpdatable(), 1);
  // Four fetches from before the first row end on A = 4, the row that the DELETE must hit.
  for (int k = 0; k < 4; ++k) ASSERT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(a, 4);
  EXPECT_EQ(c->DeleteCurrent(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->Close(), 1);
  EXPECT_EQ(CountRows(" WHERE A = 4"), 0);
  // The first count shows that row 4 is gone, this one that no other row went with it: 9 of 10 are
  // left.
  EXPECT_EQ(CountRows(""), kRows - 1);
}

// Tells two cases apart: a value object without a value sets its column to NULL, while a column
// without a value object is left out of the UPDATE.
TEST_F(CursorTest, PositionedUpdateSetsValuesAndNullSkippingColumnsWithoutValue) {
  Connect("Mem");
  auto c = Declare("SELECT A, B, C FROM T", "C3", 0, 0);
  int32_t a = 0;
  int32_t b = 0;
  ASSERT_EQ(c->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(c->BindColumnVar(1, &b, nullptr, 0, kTavAppLong), 1);
  char text[12] = {};
  ASSERT_EQ(c->BindColumnVar(2, text, nullptr, sizeof text, kTavAppText), 1);
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  for (int k = 0; k < 6; ++k) ASSERT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(a, 6);
  // B = 500, C = NULL; a column without a value object in between.
  CTavColDscList columns(3);
  CTavInteger five;
  five.SetLong(500);
  columns.At(0) = CTavColDsc(CTavIdent("B"), &five);
  columns.At(1) = CTavColDsc(CTavIdent("A"));
  // Never given a value, so C becomes NULL. The 10 does not count as one.
  CTavChar nothing(10);
  columns.At(2) = CTavColDsc(CTavIdent("C"), &nothing);
  EXPECT_EQ(c->UpdateCurrent(&columns), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->Close(), 1);
  // Finding A = 6 shows that the column left out kept its value; B was 42 before and C was
  // "R000006".
  EXPECT_EQ(CountRows(" WHERE A = 6 AND B = 500 AND C IS NULL"), 1);
  // The other rows hold B from 7 to 70, so a count of 1 here, and again for C, shows that the
  // UPDATE touched only the current row.
  EXPECT_EQ(CountRows(" WHERE B = 500"), 1);
  EXPECT_EQ(CountRows(" WHERE C IS NULL"), 1);
}

TEST_F(CursorTest, CursorOverAJoinHasNoTableTextAndItsDeleteIsRefused) {
  Connect("Mem");
  auto c = Declare("SELECT X.A FROM T X, T Y WHERE X.A = Y.A", "C3", 0, 0);
  CTavUcStr table;
  // The result is not asserted, since having no table text is the expected case; the empty string
  // is what counts.
  c->Area()->TableName(&table);
  EXPECT_EQ(table.Length(), 0);
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
  // Without table text the statement becomes "DELETE WHERE CURRENT OF C3", as the text test below
  // shows, and the driver refuses it. The final count proves that no row was lost.
  EXPECT_EQ(c->DeleteCurrent(), 0);
  EXPECT_GT(c->ConditionCount(), 0);
  ASSERT_EQ(c->Close(), 1);
  EXPECT_EQ(CountRows(""), kRows);
}

struct PositionedText {
  const char* mName;
  const char* mTable;  // table text in the cursor's area, null for none
  bool mUpdate;
  const char* mExpected;
};

TEST_F(CursorTest, PositionedStatementsSendTheirExactTexts) {
  Connect("Script");
  const PositionedText cases[] = {
      {"delete on one table", "T", false, "DELETE FROM T WHERE CURRENT OF C3"},
      {"delete over a join", nullptr, false, "DELETE WHERE CURRENT OF C3"},
      {"update on one table", "T", true, "UPDATE T SET A=5,B=NULL WHERE CURRENT OF C3"},
  };
  for (const PositionedText& row : cases) {
    SCOPED_TRACE(row.mName);
    static int serial = 0;
    // Each round has its own query text, on T1, T2 and T3. The expected statements still say T,
    // which shows that the name comes from the area's table text and not from the query.
    auto c = Declare(("SELECT A, B FROM T" + std::to_string(++serial)).c_str());
    ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
    ASSERT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
    // The scriptable driver answers without table text; the reply of a
    // single-table query brings it into the cursor's area.
    if (row.mTable) c->Area()->SetTableName(CTavUcStr(row.mTable));
    const size_t before = LoggedOf(kReqExecuteImmediate).size();
    if (row.mUpdate) {
      // Columns without a value stand in the middle and at the end, so the separators are tested
      // too: the result must be "A=5,B=NULL", with no comma for X or Y.
      CTavColDscList columns(4);
      CTavInteger five;
      five.SetLong(5);
      // Never set, so it is written as NULL.
      CTavInteger null;
      columns.At(0) = CTavColDsc(CTavIdent("A"), &five);
      columns.At(1) = CTavColDsc(CTavIdent("X"));  // no value object: skipped
      columns.At(2) = CTavColDsc(CTavIdent("B"), &null);
      columns.At(3) = CTavColDsc(CTavIdent("Y"));
      EXPECT_EQ(c->UpdateCurrent(&columns), 1) << AreaCodes(c->Area());
    } else {
      EXPECT_EQ(c->DeleteCurrent(), 1) << AreaCodes(c->Area());
    }
    const std::vector<Logged> sent = LoggedOf(kReqExecuteImmediate);
    // One positioned operation must send exactly one immediate execution, whose text is compared
    // below.
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().Text(12), row.mExpected);
  }
}

TEST_F(CursorTest, PositionedUpdateWithoutColumnListRaises40971) {
  Connect("Script");
  auto c = Declare("SELECT A FROM T");
  ASSERT_EQ(c->Open(), 1);
  const size_t before = LoggedOf(kReqExecuteImmediate).size();
  // A null list is a misuse by the caller, so it is raised and not returned as 0. Raised runs the
  // call and yields the code.
  const TavConditionCode code = chantest::Raised([&] { c->UpdateCurrent(nullptr); });
  EXPECT_EQ(code, kTavErrBadArguments);
  // The argument is checked before anything is sent.
  EXPECT_EQ(LoggedOf(kReqExecuteImmediate).size(), before);
}

// The positioned UPDATE reports through the same area that holds the query's description. When it
// fails, the area must gain the driver's conditions and still keep the column descriptors, the
// table text and the fetched row.
TEST_F(CursorTest, RejectedPositionedUpdateLeavesDriverConditionsAndQueryDescriptors) {
  Connect("Mem");
  auto c = Declare("SELECT A, B FROM T", "C3", 0, 0);
  int32_t a = 0;
  int32_t b = 0;
  ASSERT_EQ(c->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(c->BindColumnVar(1, &b, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
  CTavColDscList columns(1);
  CTavInteger one;
  one.SetLong(1);
  columns.At(0) = CTavColDsc(CTavIdent("NOSUCHCOLUMN"), &one);
  EXPECT_EQ(c->UpdateCurrent(&columns), 0);
  // The driver's own conditions, not one of the cursor's.
  EXPECT_GT(c->ConditionCount(), 0);
  EXPECT_FALSE(AreaHolds(c->Area(), kTavCursorBadName)) << AreaCodes(c->Area());
  EXPECT_FALSE(AreaHolds(c->Area(), 9220u)) << AreaCodes(c->Area());
  // The query's descriptors, table text and fetched row are still there.
  ASSERT_EQ(c->ColumnCount(), 2);
  EXPECT_EQ(Narrow(c->ColumnDesc(0)->Name().Name()), "A");
  EXPECT_EQ(Narrow(c->ColumnDesc(1)->Name().Name()), "B");
  CTavUcStr table;
  ASSERT_EQ(c->Area()->TableName(&table), 1);
  EXPECT_EQ(Narrow(table), "T");
  CTavInteger value;
  // Reads the fetched row again after the failure. Two fetches put the cursor on row 2, so B is 7
  // * 2 = 14.
  ASSERT_EQ(c->GetColumnValue(1, &value), 1) << AreaCodes(c->Area());
  int32_t n = 0;
  ASSERT_EQ(value.GetLong(&n), 1);
  EXPECT_EQ(n, 14);
  // The cursor goes on: the next row arrives and the table is unchanged.
  ASSERT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
  // Row 3 follows row 2, so the failed UPDATE did not move the cursor.
  EXPECT_EQ(a, 3);
  ASSERT_EQ(c->Close(), 1);
  EXPECT_EQ(CountRows(" WHERE B = 14"), 1);
}

TEST_F(CursorTest, RejectedPositionedDeleteMovesTheScriptedConditionIntoTheCursor) {
  Connect("Script");
  // The leading 4 is the code of an immediate execution, so only the DELETE fails; declaring and
  // opening send other requests and still succeed.
  SetScript("4 fail code=14000\n");
  auto c = Declare("SELECT A FROM T");
  ASSERT_EQ(c->Open(), 1);
  EXPECT_EQ(c->DeleteCurrent(), 0);
  // Exactly one condition: the driver's arrives, and the cursor adds none of its own.
  ASSERT_EQ(c->ConditionCount(), 1) << AreaCodes(c->Area());
  EXPECT_EQ(c->ConditionCode(0), 14000);
}

// ---------------------------------------------------------------------------
// The current row.
// ---------------------------------------------------------------------------

TEST_F(CursorTest, CurrentRowColumnsOfANeverOpenedCursorIsNullWithoutRequest) {
  Connect("Script");
  auto c = Declare("SELECT A FROM T");
  // Counts the whole log and not one request code, so a request of another kind would show up as
  // well.
  const size_t before = Log().size();
  EXPECT_EQ(c->CurrentRowColumns(), nullptr);
  EXPECT_EQ(Log().size(), before);
}

TEST_F(CursorTest, CurrentRowColumnsHoldsTheRowsValues) {
  Connect("Mem");
  auto c = Declare("SELECT A, C, D FROM T");
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->FetchAbsolute(3), 1) << AreaCodes(c->Area());
  // The caller owns the returned list and must delete it, which the unique_ptr does. No column is
  // bound in this test, so the values do not depend on bindings.
  std::unique_ptr<CTavColDscList> row(c->CurrentRowColumns());
  ASSERT_NE(row, nullptr) << AreaCodes(c->Area());
  ASSERT_EQ(row->Count(), 3);
  EXPECT_EQ(Narrow(row->At(0).Name().Name()), "A");
  EXPECT_EQ(Narrow(row->At(1).Name().Name()), "C");
  int32_t a = 0;
  // Each column of the list carries a value object; for row 3 these hold 3, "R000003" and 1.5.
  ASSERT_NE(row->At(0).Type(), nullptr);
  ASSERT_EQ(row->At(0).Type()->GetLong(&a), 1);
  EXPECT_EQ(a, 3);
  CTavUcStr text;
  ASSERT_EQ(row->At(1).Type()->GetString(&text), 1);
  EXPECT_EQ(Narrow(text).substr(0, 7), "R000003");
  double d = 0;
  ASSERT_EQ(row->At(2).Type()->GetDouble(&d), 1);
  EXPECT_EQ(d, 1.5);
}

TEST_F(CursorTest, CurrentRowColumnsFailsWith9221WhenNotOnARow) {
  Connect("Mem");
  auto c = Declare("SELECT A FROM T");
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  // Checked on both sides of the result: here the cursor stands before the first row, further down
  // after the last. An open cursor is not enough, it must be on a row.
  EXPECT_EQ(c->CurrentRowColumns(), nullptr);
  EXPECT_TRUE(AreaHolds(c->Area(), kTavCursorNotOnRow)) << AreaCodes(c->Area());
  ASSERT_EQ(c->FetchLast(), 1);
  EXPECT_EQ(c->FetchNext(), 0);
  EXPECT_EQ(c->CurrentRowColumns(), nullptr);
  EXPECT_TRUE(AreaHolds(c->Area(), kTavCursorNotOnRow)) << AreaCodes(c->Area());
}

TEST_F(CursorTest, CurrentRowColumnsFailsWith9218WhenTheDriverClosedTheCursor) {
  Connect("Mem");
  auto c = Declare("SELECT A FROM T");
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->FetchNext(), 1);
  // Closed behind the object's back: it still believes itself open.
  ASSERT_EQ(c->mProxy->CloseCursor(c->Area(), c->mCursor), 1);
  // The object's own flag still says open, so this condition can only come from what the driver
  // answers.
  EXPECT_EQ(c->CurrentRowColumns(), nullptr);
  EXPECT_TRUE(AreaHolds(c->Area(), kTavCursorClosed)) << AreaCodes(c->Area());
}

// ---------------------------------------------------------------------------
// Declaration, opening, state and destruction.
// ---------------------------------------------------------------------------

TEST_F(CursorTest, DeclaringOnASecondStatementDropsTheColumnBindings) {
  Connect("Mem");
  auto c = Declare("SELECT A, B FROM T");
  int32_t a = 0;
  ASSERT_EQ(c->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  // Makes sure there are bindings to lose; without this the null check after the second
  // declaration would prove nothing.
  ASSERT_NE(c->mColumnBinds, nullptr);
  CTavSqlStmt* second = Prepare("SELECT C FROM T");
  ASSERT_EQ(c->Declare(second, CTavIdent("C4"), 1, 0), 1) << AreaCodes(c->Area());
  // The bindings belonged to the two columns of the first query, and the second query has only
  // one.
  EXPECT_EQ(c->mColumnBinds, nullptr);
  EXPECT_EQ(Narrow(c->Name().Name()), "C4");
  ASSERT_EQ(c->ColumnCount(), 1);
  // With the old (incomplete) bindings the open would fail with 1799.
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  char text[12] = {};
  // Columns can also be bound after Open, as long as it happens before the fetch that is to fill
  // them.
  ASSERT_EQ(c->BindColumnVar(0, text, nullptr, sizeof text, kTavAppText), 1);
  ASSERT_EQ(c->FetchAbsolute(9), 1) << AreaCodes(c->Area());
  EXPECT_EQ(std::string(text).substr(0, 7), "R000009");
}

// The counterpart of the test above: with the same statement the columns are the same, so only the
// name changes, and the fetch fills `a` without a new binding.
TEST_F(CursorTest, DeclaringAgainOnTheSameStatementKeepsTheColumnBindings) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("SELECT A FROM T");
  CTavClientCursor c;
  ASSERT_EQ(c.Declare(s, CTavIdent("C5"), 1, 0), 1) << AreaCodes(c.Area());
  int32_t a = 0;
  ASSERT_EQ(c.BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(c.Declare(s, CTavIdent("C6"), 1, 0), 1) << AreaCodes(c.Area());
  ASSERT_NE(c.mColumnBinds, nullptr);
  ASSERT_EQ(c.Open(), 1) << AreaCodes(c.Area());
  ASSERT_EQ(c.FetchAbsolute(5), 1) << AreaCodes(c.Area());
  EXPECT_EQ(a, 5);
}

TEST_F(CursorTest, OpenWithIncompletelyBoundResultColumnsFailsWith1799) {
  Connect("Script");
  auto c = Declare("SELECT A, B FROM T");
  // The scriptable driver sends no descriptors: bind against two of ours.
  TavCreateColumns(*c->Area(), 2);
  CTavInteger type;
  TavGetColumn(*c->Area(), 0)->SetType(&type);
  TavGetColumn(*c->Area(), 1)->SetType(&type);
  int32_t a = 0;
  // One of two columns is bound. Result columns are bound completely or not at all, since other
  // tests open cursors with no bindings.
  ASSERT_EQ(c->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1) << AreaCodes(c->Area());
  const size_t before = LoggedOf(kReqOpenCursor).size();
  EXPECT_EQ(c->Open(), 0);
  EXPECT_TRUE(AreaHolds(c->Area(), kTavStmtUsingRequiredResults)) << AreaCodes(c->Area());
  // The check comes before the request, so the driver never sees the open and the cursor stays
  // closed.
  EXPECT_EQ(LoggedOf(kReqOpenCursor).size(), before);
  EXPECT_EQ(c->mOpen, 0);
}

TEST_F(CursorTest, OpenWithIncompletelyBoundColumnsOfARealQueryFailsWith1799) {
  Connect("Mem");
  auto c = Declare("SELECT A, B, C FROM T");
  int32_t a = 0;
  ASSERT_EQ(c->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  // Leaves a gap at column 1, so checking just the first and the last column would not be enough.
  // Sharing `a` does no harm, because the open fails before a row is fetched.
  ASSERT_EQ(c->BindColumnVar(2, &a, nullptr, 0, kTavAppLong), 1);
  EXPECT_EQ(c->Open(), 0);
  EXPECT_TRUE(AreaHolds(c->Area(), kTavStmtUsingRequiredResults)) << AreaCodes(c->Area());
  EXPECT_EQ(c->IsOpen(), 0);
}

// Mixes a bound variable with a bound value object. With limits 3 and 7 the rows are 4, 5 and 6,
// so the first and last fetch show that both parameters arrived.
TEST_F(CursorTest, ParametersBoundThroughTheCursorTravelAtOpenAndSurviveRedeclaring) {
  Connect("Mem");
  CTavSqlStmt* s = Prepare("SELECT A FROM T WHERE A > ? AND A < ?");
  CTavClientCursor c;
  ASSERT_EQ(c.Declare(s, CTavIdent("C7"), 1, 0), 1) << AreaCodes(c.Area());
  ASSERT_EQ(c.ParamCount(), 2);
  int32_t low = 3;
  CTavInteger high;
  high.SetLong(7);
  ASSERT_EQ(c.BindParamVar(0, &low, nullptr, 0, kTavAppLong), 1) << AreaCodes(c.Area());
  ASSERT_EQ(c.BindParamValue(1, &high), 1) << AreaCodes(c.Area());
  int32_t a = 0;
  ASSERT_EQ(c.BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(c.Open(), 1) << AreaCodes(c.Area());
  ASSERT_EQ(c.FetchFirst(), 1) << AreaCodes(c.Area());
  EXPECT_EQ(a, 4);
  ASSERT_EQ(c.FetchLast(), 1);
  EXPECT_EQ(a, 6);
  ASSERT_EQ(c.Close(), 1);
  // The variable is read again at the next open, also under a new name.
  ASSERT_EQ(c.Declare(s, CTavIdent("C8"), 1, 0), 1) << AreaCodes(c.Area());
  low = 5;
  // With `low` at 5 the condition is 5 < A < 7, which leaves row 6 alone. That is why the next
  // fetch runs off the end. The column binding has survived the new name too.
  ASSERT_EQ(c.Open(), 1) << AreaCodes(c.Area());
  ASSERT_EQ(c.FetchFirst(), 1) << AreaCodes(c.Area());
  EXPECT_EQ(a, 6);
  EXPECT_EQ(c.FetchNext(), 0);
}

// Only the first of two parameters is bound, so the open is refused and the cursor does not count
// as open.
TEST_F(CursorTest, OpenWithAParameterLeftUnboundFailsWith1796) {
  Connect("Mem");
  auto c = Declare("SELECT A FROM T WHERE A > ? AND A < ?");
  int32_t low = 3;
  ASSERT_EQ(c->BindParamVar(0, &low, nullptr, 0, kTavAppLong), 1) << AreaCodes(c->Area());
  EXPECT_EQ(c->Open(), 0);
  EXPECT_TRUE(AreaHolds(c->Area(), kTavStmtUsingRequiredParams)) << AreaCodes(c->Area());
  EXPECT_EQ(c->IsOpen(), 0);
}

TEST_F(CursorTest, StateQueriesAnswerTheDriversState) {
  Connect("Mem");
  auto c = Declare("SELECT A, B FROM T", "C3", 1, 1);
  EXPECT_EQ(c->IsScroll(), 1);
  EXPECT_EQ(c->IsInsensitive(), 1);
  EXPECT_EQ(c->IsOpen(), 0);
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  EXPECT_EQ(c->IsOpen(), 1);
  EXPECT_EQ(c->Position(), kTavPositionBeforeFirst);
  ASSERT_EQ(c->FetchFirst(), 1);
  EXPECT_EQ(c->Position(), kTavPositionOnRow);
  ASSERT_EQ(c->FetchLast(), 1);
  EXPECT_EQ(c->FetchNext(), 0);
  EXPECT_EQ(c->Position(), kTavPositionAfterLast);
  ASSERT_EQ(c->Close(), 1);
  EXPECT_EQ(c->IsOpen(), 0);
  auto plain = Declare("SELECT A FROM T", "C4", 0, 0);
  EXPECT_EQ(plain->IsScroll(), 0);
  EXPECT_EQ(plain->IsInsensitive(), 0);
  ASSERT_EQ(plain->Open(), 1) << AreaCodes(plain->Area());
  EXPECT_EQ(plain->IsUpdatable(), 1);
  // A closed cursor can be opened again without a new declaration.
  ASSERT_EQ(c->Open(), 1);
  EXPECT_EQ(c->IsUpdatable(), 0);  // a scroll cursor of this driver is read only
}

// The cursor is never opened here: the question goes to the driver as an information request, and
// the answer comes back as it is.
TEST_F(CursorTest, UpdatableAnswersThroughTheDriver) {
  Connect("Script");
  SetScript("18 ok value=1\n");
  auto c = Declare("SELECT A FROM T");
  const size_t before = LoggedOf(kReqGetInfo).size();
  EXPECT_EQ(c->IsUpdatable(), 1);
  // 4294967295 has all 32 bits set and reads as -1 in an int32_t, so the value is passed on and
  // not reduced to 0 or 1.
  SetScript("18 ok value=4294967295\n");
  EXPECT_EQ(c->IsUpdatable(), -1);
  const std::vector<Logged> asked = LoggedOf(kReqGetInfo);
  // Two questions make two requests, so the first answer is not kept for the second.
  ASSERT_EQ(asked.size(), before + 2);
  EXPECT_EQ(asked.back().Long(12), kTavInfoCursorUpdatable);
}

struct UndeclaredQuery {
  const char* mName;
  int32_t (CTavClientCursor::*mQuery)();
  // Position fails with the same value that a freshly opened cursor gives, so the result alone
  // does not show the failure; the condition in the area does.
  int32_t mFailure;
};

TEST_F(CursorTest, StateQueriesOfAnUndeclaredCursorFailWith13312) {
  const UndeclaredQuery cases[] = {
      {"IsOpen", &CTavClientCursor::IsOpen, 0},
      {"IsInsensitive", &CTavClientCursor::IsInsensitive, 0},
      {"IsScroll", &CTavClientCursor::IsScroll, 0},
      {"Position", &CTavClientCursor::Position, kTavPositionBeforeFirst},
      {"IsUpdatable", &CTavClientCursor::IsUpdatable, 0},
  };
  CTavClientCursor c;
  for (const UndeclaredQuery& row : cases) {
    SCOPED_TRACE(row.mName);
    EXPECT_EQ((c.*row.mQuery)(), row.mFailure);
    EXPECT_TRUE(AreaHolds(c.Area(), kTavCursorBadName)) << AreaCodes(c.Area());
  }
}

TEST_F(CursorTest, DestructionClosesAnOpenCursor) {
  Connect("Script");
  {
    auto c = Declare("SELECT A FROM T");
    ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
    // Nothing is closed while the cursor lives, so the one request counted after the block must
    // come from its destruction.
    EXPECT_EQ(LoggedOf(kReqCloseCursor).size(), 0u);
  }
  EXPECT_EQ(LoggedOf(kReqCloseCursor).size(), 1u);
  {
    // This cursor adds one close request by its explicit Close. If its destructor sent another,
    // the total would be 3 and not 2.
    auto closed = Declare("SELECT B FROM T", "C4");
    ASSERT_EQ(closed->Open(), 1);
    ASSERT_EQ(closed->Close(), 1);
  }
  // A closed cursor is not closed again.
  EXPECT_EQ(LoggedOf(kReqCloseCursor).size(), 2u);
}

TEST_F(CursorTest, FailureIsDeliveredToTheClientFrame) {
  Connect("Mem");
  // Declared with scroll 0, so that the FetchLast inside the frame is refused.
  auto c = Declare("SELECT A FROM T", "C3", 0, 0);
  ASSERT_EQ(c->Open(), 1);
  TavClientFrame frame;
  // Run returns false when a call inside it fails, and the conditions of that failure can then be
  // read from the frame.
  const bool finished = frame.Run([&] { c->FetchLast(); });
  EXPECT_FALSE(finished);
  ASSERT_NE(frame.Conditions(), nullptr);
  bool found = false;
  for (int32_t i = 0; i < frame.Conditions()->Count(); ++i) found |= frame.Conditions()->Code(i) == kTavCursorNextOnly;
  EXPECT_TRUE(found);
}

// The two queries select different rows, 2 and 8, so the fetched value tells which declaration is
// in force.
TEST_F(CursorTest, RedeclaringOnAStatementOfAnotherApplicationSendsThroughThatApplication) {
  Connect("Mem");
  CTavClientApp otherApp;
  ASSERT_EQ(otherApp.Init(), 1);
  CTavClientSession other(&otherApp);
  ASSERT_EQ(other.Connect(CTavUcStr(u"Mem"), CTavUcStr(u""), CTavUcStr(u"")), 1) << AreaCodes(other.Area());
  CTavSqlStmt* first = Prepare("SELECT A FROM T WHERE A = 2");
  CTavSqlStmt second;
  ASSERT_EQ(second.Prepare(&other, CTavUcStr(u"SELECT A FROM T WHERE A = 8")), 1) << AreaCodes(second.Area());
  // Declared after the second application, session and statement, so it is destroyed before them.
  CTavClientCursor c;
  ASSERT_EQ(c.Declare(first, CTavIdent("C1"), 1, 0), 1) << AreaCodes(c.Area());
  ASSERT_EQ(c.Declare(&second, CTavIdent("C2"), 1, 0), 1) << AreaCodes(c.Area());
  // The cursor now lives in the other application's driver: it is opened
  // and fetched there, not through the first declaration's proxy.
  ASSERT_NE(c.Proxy(), nullptr);
  // Comparing the proxies' states shows that the cursor now shares the second statement's
  // connection to its driver.
  EXPECT_EQ(c.Proxy()->State(), second.Proxy()->State());
  int32_t a = 0;
  ASSERT_EQ(c.BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1) << AreaCodes(c.Area());
  ASSERT_EQ(c.Open(), 1) << AreaCodes(c.Area());
  ASSERT_EQ(c.FetchNext(), 1) << AreaCodes(c.Area());
  EXPECT_EQ(a, 8);
  EXPECT_EQ(c.Close(), 1) << AreaCodes(c.Area());
}

// The positioned DELETE is a statement of its own without parameters and must not disturb those of
// the open query. With `low` at 2 the rows start at 3; after that row is deleted, the next fetch
// delivers 4.
TEST_F(CursorTest, PositionedDeleteKeepsTheCursorsParameterBindings) {
  Connect("Mem");
  auto c = Declare("SELECT A FROM T WHERE A > ?", "C3", 0, 0);
  int32_t low = 2;
  ASSERT_EQ(c->BindParamVar(0, &low, nullptr, 0, kTavAppLong), 1) << AreaCodes(c->Area());
  int32_t a = 0;
  ASSERT_EQ(c->BindColumnVar(0, &a, nullptr, 0, kTavAppLong), 1);
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(a, 3);
  ASSERT_EQ(c->DeleteCurrent(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
  EXPECT_EQ(a, 4);
  ASSERT_EQ(c->Close(), 1);
  // The variable is read again at the next open.
  low = 6;
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  // The new limit 6 makes row 7 the first one, which shows that the cursor still reads the bound
  // variable `low`.
  ASSERT_EQ(c->FetchNext(), 1) << AreaCodes(c->Area());
  EXPECT_EQ(a, 7);
  ASSERT_EQ(c->Close(), 1);
  EXPECT_EQ(CountRows(" WHERE A = 3"), 0);
}

TEST_F(CursorTest, ColumnDataReadsTheFetchedRowAndNeedsADeclaredCursor) {
  Connect("Mem");
  CTavClientCursor undeclared;
  EXPECT_EQ(undeclared.GetColumnDataSize(0), 0);
  uint8_t byte = 0;
  EXPECT_EQ(undeclared.GetColumnData(0, &byte, 0, 1), 0);
  // Without a declaration there are no columns: the index is refused.
  EXPECT_TRUE(AreaHolds(undeclared.Area(), kTavStmtBadDescriptorIndex)) << AreaCodes(undeclared.Area());
  // A refused read returns 0 and leaves the caller's buffer as it was.
  EXPECT_EQ(byte, 0);
  auto c = Declare("SELECT A, C FROM T", "C3", 1, 0);
  // Columns count from 0, so with two columns the index 2 is the first one out of range.
  EXPECT_EQ(c->GetColumnDataSize(2), 0);
  EXPECT_TRUE(AreaHolds(c->Area(), kTavStmtBadDescriptorIndex)) << AreaCodes(c->Area());
  ASSERT_EQ(c->Open(), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->FetchAbsolute(6), 1) << AreaCodes(c->Area());
  ASSERT_EQ(c->GetColumnDataSize(0), 4);
  int32_t a = 0;
  // The data of A are the four bytes of an int32_t and can be read straight into one.
  EXPECT_EQ(c->GetColumnData(0, &a, 0, 4), 4);
  EXPECT_EQ(a, 6);
  const int32_t size = c->GetColumnDataSize(1);
  ASSERT_GT(size, 2);
  // Filled with a value other than 0, so the zero byte checked below must have been written by the
  // read.
  std::vector<uint8_t> text(static_cast<size_t>(size), 0xEE);
  EXPECT_EQ(c->GetColumnData(1, text.data(), 0, size), size);
  EXPECT_EQ(text[0], 'R');
  // The text arrives in 16-bit units with the low byte first, so 'R' is followed by a zero byte.
  EXPECT_EQ(text[1], 0);
  // An offset equal to the size is the end of the data: it gives 0 bytes, and a caller reading in
  // pieces can stop there.
  EXPECT_EQ(c->GetColumnData(1, text.data(), size, size), 0);
  // The handle is what the operations need besides the index.
  const TavDrvHandle kept = c->mCursor;
  c->mCursor = 0;
  EXPECT_EQ(c->GetColumnDataSize(0), 0);
  EXPECT_TRUE(AreaHolds(c->Area(), kTavCursorBadName)) << AreaCodes(c->Area());
  // Puts the handle back before the cursor is destroyed, because it is still open and its
  // destructor has to close it.
  c->mCursor = kept;
}

}  // namespace
