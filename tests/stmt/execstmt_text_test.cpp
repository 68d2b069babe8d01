// Tests of the library statement and cursor objects on SQL text: the
// transaction and statement bracket around preparing, executing and every
// cursor step, independent cursors on one prepared query, duplicate names,
// parameters reloaded at each open, and the answers of GetInfo.
#include <gtest/gtest.h>

#include "tav/protocol/descarray.h"
#include "tav/values/integer.h"
#include "tests/stmt/cursor_support.h"

namespace {

using tavtest::CursorTest;
using tavtest::IntRows;
using tavtest::IntTable;

// SetUp adds this capability bit to the library's own set; the tests below then expect a "B4,2"
// entry in the call log wherever a transaction begins.
constexpr uint32_t kTransactions = 0x200000;
// The Fetch helper returns either the row as text or the error code as text, so reaching the end
// is compared as a string too.
const std::string kEnd = CursorTest::Code(kTavErrFetchEnd);

class ExecStmtTextTest : public CursorTest {
 protected:
  void SetUp() override {
    Dbms().SetCapabilities(Dbms().Capabilities() | kTransactions);
    // The table is stored as "T" while the statements write t, since unquoted SQL names fold to
    // upper case.
    IntTable(Dbms(), "T", {"A", "B"}, IntRows{{1, 10}, {2, 20}, {3, 30}});
  }
  // Returns a reference so that a test can clear the log and then compare only the calls of the
  // step it checks.
  std::vector<std::string>& Calls() { return Log().mCalls; }
};

TEST_F(ExecStmtTextTest, CursorStepsRunInsideATransactionAndTheStatementBracket) {
  CTavExecStmt* statement = Prepare("SELECT a FROM t");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"B4,2"})) << "Prepare begins the transaction";
  EXPECT_EQ(TavGetColumnCount(Area()), 1) << "the columns are described at Prepare";
  CTavExecCursor* cursor = Declare(statement, "C", 0, 0);
  Calls().clear();
  ASSERT_EQ(Open(cursor), 0u);
  EXPECT_EQ(Fetch(cursor, kTavFetchNext), "1");
  ASSERT_EQ(Close(cursor), 0u);
  // One S and E1 pair each for Open, Fetch and Close. No "B4,2" appears because Prepare has
  // already begun the transaction.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"S", "E1", "S", "E1", "S", "E1"}));
  // A failing step ends its bracket with 0.
  Calls().clear();
  EXPECT_EQ(Fetch(cursor, kTavFetchNext), Code(kTavErrCursorClosed));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"S", "E0"}));
  ASSERT_GT(Area().Count(), 0);
  EXPECT_EQ(Area().Code(0), kTavErrCursorClosed);
}

TEST_F(ExecStmtTextTest, StepAfterCommitBeginsANewTransaction) {
  CTavExecCursor* cursor = DeclareText("SELECT a FROM t", 1, 0);
  // Marks the transaction as ended, as a commit would. The next step must then begin a new one
  // before its own bracket, giving "B4,2" ahead of "S".
  Session().SetTransactionActive(0);
  Calls().clear();
  ASSERT_EQ(Open(cursor), 0u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"B4,2", "S", "E1"}));
}

TEST_F(ExecStmtTextTest, ExecutingADataStatementFromTextRunsInTheBracket) {
  CTavExecStmt* statement = Prepare("DELETE FROM t WHERE a = 2");
  Calls().clear();
  ASSERT_EQ(RaisedBy([&] { statement->Execute(); }), 0u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"S", "E1"}));
  // Of the rows 1, 2 and 3 only a = 2 matches, so two stay live.
  EXPECT_EQ(Dbms().FindTable("T")->LiveRowCount(), 2);
}

TEST_F(ExecStmtTextTest, ExecuteOfACursorSpecificationIsRefused) {
  CTavExecStmt* statement = Prepare("SELECT a FROM t");
  EXPECT_EQ(RaisedBy([&] { statement->Execute(); }), kTavErrCursorSpecExecuted);
}

TEST_F(ExecStmtTextTest, AllocCursorRefusals) {
  CTavExecStmt* query = Prepare("SELECT a FROM t");
  CTavExecStmt* other = Prepare("DELETE FROM t WHERE a = 9");
  CTavSrvStmt* raw = nullptr;
  Session().AllocStatement(&raw);
  // The downcast holds only while the session allocates CTavExecStmt objects behind the
  // CTavSrvStmt pointer.
  auto* unprepared = static_cast<CTavExecStmt*>(raw);
  const CTavIdent name("C");
  CTavSrvCursor* out = nullptr;
  struct Case {
    const char* what;
    CTavExecStmt* statement;
    CTavSrvCursor** out;
    TavConditionCode code;
  };
  // Each case breaks one precondition of AllocCursor. The DELETE is properly prepared, so it fails
  // only for not being a query.
  const Case cases[] = {
      {"null out value", query, nullptr, kTavErrNullArgument},
      {"not prepared", unprepared, &out, kTavErrNotPrepared},
      {"not a cursor specification", other, &out, kTavErrNotCursorSpec},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that the count of 1 below proves this refusal was posted exactly
    // once.
    Area().Clear();
    EXPECT_EQ(RaisedBy([&] { c.statement->AllocCursor(c.out, &name, 0, 0); }), c.code) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    ASSERT_EQ(Area().Count(), 1) << c.what;
    EXPECT_EQ(Area().Code(0), c.code) << c.what;
  }
}

TEST_F(ExecStmtTextTest, DuplicateCursorNameInTheSessionIsRefusedAndTheFirstStays) {
  CTavExecCursor* first = DeclareText("SELECT a FROM t", 0, 0, "C");
  ASSERT_NE(first, nullptr);
  TavConditionCode code = 0;
  CTavExecCursor* second = Declare(Prepare("SELECT b FROM t"), "C", 0, 0, &code);
  EXPECT_EQ(code, kTavErrInvalidCursorName);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(Session().FindCursor(CTavIdent("C")), first);
  // Prepare describes its columns in the area shared by the statements of a test, so the area must
  // fit the first query again before that cursor fetches.
  Prepare("SELECT a FROM t");  // targets of one INTEGER column again
  Area().MakeTargets();
  ASSERT_EQ(Open(first), 0u);
  EXPECT_EQ(Fetch(first, kTavFetchNext), "1");
}

TEST_F(ExecStmtTextTest, TwoCursorsOnOnePreparedQueryAreIndependent) {
  CTavExecStmt* statement = Prepare("SELECT a FROM t");
  CTavExecCursor* one = Declare(statement, "ONE", 1, 0);
  CTavExecCursor* two = Declare(statement, "TWO", 0, 1);
  // Each cursor gets its own run-time cursor, compiled query and statement; sharing one of them
  // could let one cursor disturb the other's position.
  EXPECT_NE(one->Runtime(), two->Runtime());
  EXPECT_NE(one->Runtime()->CompiledQuery(), two->Runtime()->CompiledQuery());
  EXPECT_NE(one->OwnStatement(), two->OwnStatement());
  ASSERT_EQ(Open(one), 0u);
  ASSERT_EQ(Open(two), 0u);
  // The steps interleave on purpose: ONE jumps to 3 and back to 2 while TWO still reads 1, 2 and,
  // after ONE is closed, 3.
  EXPECT_EQ(Fetch(one, kTavFetchLast), "3");
  EXPECT_EQ(Fetch(two, kTavFetchNext), "1");
  EXPECT_EQ(Fetch(one, kTavFetchPrior), "2");
  EXPECT_EQ(Fetch(two, kTavFetchNext), "2");
  ASSERT_EQ(Close(one), 0u);
  EXPECT_EQ(Fetch(two, kTavFetchNext), "3");
  // TWO is still open here, so the statement reports 0 only once both cursors are closed.
  EXPECT_EQ(statement->HasOpenCursor(), 1);
  ASSERT_EQ(Close(two), 0u);
  EXPECT_EQ(statement->HasOpenCursor(), 0);
}

TEST_F(ExecStmtTextTest, ReopeningReloadsTheParameters) {
  CTavExecStmt* statement = Prepare("SELECT a FROM t WHERE a > ?");
  CTavExecCursor* cursor = Declare(statement, "P", 0, 0);
  TavCreateParams(Area(), 1);
  CTavInteger bound;
  bound.SetValue(1);
  TavGetParam(Area(), 0)->SetValue(&bound);
  // The parameter keeps a pointer to the local value, so a later change to it is picked up by the
  // next Open without setting the parameter again.
  TavGetParam(Area(), 0)->SetBound(&bound);
  ASSERT_EQ(Open(cursor), 0u);
  EXPECT_EQ(Fetch(cursor, kTavFetchNext), "2");
  // With the bound at 1 the first row was 2; with 2 only row 3 satisfies a > ?, followed by the
  // end code.
  bound.SetValue(2);
  ASSERT_EQ(Open(cursor), 0u) << "Open of an open cursor closes it first";
  EXPECT_EQ(FetchAll(cursor), (std::vector<std::string>{"3", kEnd}));
  // The local value dies before the fixture's area does, so the pointer must be detached here.
  TavGetParam(Area(), 0)->SetBound(nullptr);
}

TEST_F(ExecStmtTextTest, OpenThatFailsLeavesTheCursorClosed) {
  IntTable(Dbms(), "Z", {"A"}, IntRows{{0}, {1}});
  // The row with a = 0 makes the division fail, and with these flags the failure already shows in
  // Open rather than in a later Fetch.
  CTavExecCursor* cursor = DeclareText("SELECT 1 / a FROM z", 0, 1);
  const TavConditionCode code = Open(cursor);
  EXPECT_NE(code, 0u);
  EXPECT_EQ(cursor->IsOpen(), 0);
  EXPECT_EQ(Info(cursor, 2), 0);
  EXPECT_EQ(Close(cursor), kTavErrCursorClosed);
  // The cursor is usable again once the data allow it.
  Dbms().FindTable("Z")->DeleteRow(0);
  // Only a = 1 is left, so 1 / 1 yields the row "1".
  ASSERT_EQ(Open(cursor), 0u);
  EXPECT_EQ(Fetch(cursor, kTavFetchNext), "1");
}

TEST_F(ExecStmtTextTest, GetInfoAnswers) {
  CTavExecStmt* statement = Prepare("SELECT a FROM t");
  // 7 is a marker: finding it unchanged after a call shows that GetInfo wrote nothing.
  int32_t value = 7;
  for (int32_t code = -1; code <= 12; ++code) {
    EXPECT_EQ(statement->GetInfo(code, &value), 0) << code;
    EXPECT_EQ(value, 7) << code;
  }
  CTavExecCursor* cursor = Declare(statement, "G", 1, 0);
  ASSERT_EQ(Open(cursor), 0u);
  ASSERT_EQ(Fetch(cursor, kTavFetchNext), "1");
  struct Case {
    int32_t code;
    int answer;
    int32_t value;  // 7: untouched
  };
  // Codes 0 and 11 answer 1 yet leave the value untouched, so an answer of 1 alone does not mean a
  // value was written.
  const Case cases[] = {{0, 1, 7},  {1, 0, 7}, {2, 1, 1}, {3, 1, 0}, {4, 1, 1},  {5, 1, kTavPosOnRow},
                        {6, 1, 0},  {7, 0, 7}, {8, 0, 7}, {9, 0, 7}, {10, 0, 7}, {11, 1, 7}};
  for (const Case& c : cases) {
    value = 7;
    EXPECT_EQ(cursor->GetInfo(c.code, &value), c.answer) << c.code;
    EXPECT_EQ(value, c.value) << c.code;
  }
  // Code 2 answered 1 above; with no place to store the value the answer becomes 0.
  EXPECT_EQ(cursor->GetInfo(2, nullptr), 0);
  // A cursor without run-time cursor.
  CTavExecCursor bare(statement);
  value = 7;
  // Codes 5 and 6 still answer 1 here, but with the fixed values 0 and -1.
  EXPECT_EQ(bare.GetInfo(6, &value), 1);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(bare.GetInfo(5, &value), 1);
  EXPECT_EQ(value, 0);
  // The base defaults answer 0 without raising.
  CTavSrvCursor base;
  EXPECT_EQ(base.Open(), 0);
  EXPECT_EQ(base.Close(), 0);
  EXPECT_EQ(base.Fetch(1, 0), 0);
}

TEST_F(ExecStmtTextTest, SyntaxErrorIsRaisedAndPostedOnce) {
  TavConditionCode code = 0;
  CTavExecStmt* statement = Prepare("SELECT FROM WHERE", &code);
  EXPECT_NE(code, 0u);
  // The helper still hands back the statement after a failed Prepare, but it holds no prepared
  // form.
  EXPECT_EQ(statement->Prepared(), nullptr);
  ASSERT_EQ(Area().Count(), 1);
  EXPECT_EQ(Area().Code(0), code);
  EXPECT_EQ(RaisedBy([&] { statement->Prepare(nullptr); }), kTavErrNullArgument);
}

}  // namespace
