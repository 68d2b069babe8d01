// Tests of the library statement object: preparing a parsed tree (the
// transaction for data and schema statements, the context, failures posted
// once), executing it (070A, 0703, the statement bracket with EndStatement(0)
// on failure, no transaction for session and transaction statements),
// loading the dynamic parameters, and the "post unless posted" rule.
#include <gtest/gtest.h>

#include "tav/protocol/descarray.h"
#include "tav/values/double.h"
#include "tests/server/recording_driver.h"

namespace {

using tavtest::AreaTest;
using tavtest::CTestCursor;
using tavtest::CTestStmt;
using tavtest::Family;
using tavtest::SessionTest;

// The tree code that Execute refuses: ExecuteRefusals prepares a data tree with it successfully
// and then expects kTavErrCursorSpecExecuted.
constexpr int32_t kCodeCursorSpec = 18;
constexpr int32_t kCodeData = 19;  // any code but 18
// Injected through mPrepareFail or mExecuteFail and then expected twice: as the code raised to the
// caller and as the code left in the diagnostics area.
constexpr TavConditionCode kTreeFailure = 0x2212;

class ExecStmtTest : public SessionTest {
 protected:
  // A new statement node of `family`, logging into the connection's log.
  CTestStmt* Tree(Family family, int32_t code = kCodeData) {
    // The node writes into the connection's own log, so its "Prepare" and "Execute" entries
    // interleave with "BeginTransaction" and "BeginStatement" and one vector comparison checks the
    // order across both objects.
    return new CTestStmt(code, family, &mConnection->mLog);
  }
};

TEST_F(ExecStmtTest, PrepareOfADataStatementBeginsATransactionAndKeepsBoth) {
  CTavExecStmt* statement = NewStatement();
  CTestStmt* tree = Tree(Family::kData);
  EXPECT_EQ(statement->PrepareParsed(tree), 1);
  EXPECT_EQ(statement->Tree(), tree);
  EXPECT_NE(statement->Prepared(), nullptr);
  // The transaction has to be open before the tree compiles, so its entry comes first. No
  // "BeginStatement" may appear yet, because the bracket belongs to Execute.
  EXPECT_EQ(mConnection->mLog, (std::vector<std::string>{"BeginTransaction(4,2)", "Prepare"}));
  EXPECT_EQ(mSession->TransactionActive(), 1);
  EXPECT_EQ(tree->mPrepareContext.mSession, mSession);
  EXPECT_EQ(tree->mPrepareContext.mStatement, statement);
  EXPECT_EQ(tree->mPrepareContext.mCursor, nullptr);
}

TEST_F(ExecStmtTest, OnlyDataAndSchemaStatementsBeginATransaction) {
  struct FamilyCase {
    const char* name;
    Family family;
    bool transaction;
  };
  const FamilyCase cases[] = {
      {"Data", Family::kData, true},
      {"Schema", Family::kSchema, true},
      {"Transaction", Family::kTransaction, false},
      {"Session", Family::kSession, false},
  };
  for (const FamilyCase& c : cases) {
    // The cases share one session and one connection. Without these resets the Transaction and
    // Session cases would start from the active flag of 1 and the log entries that the Schema case
    // leaves behind.
    mSession->SetTransactionActive(0);
    mConnection->mLog.clear();
    CTavExecStmt* statement = NewStatement();
    ASSERT_EQ(statement->PrepareParsed(Tree(c.family)), 1) << c.name;
    ASSERT_EQ(statement->Execute(), 1) << c.name;
    // The log covers prepare and execute together: the transaction begins during prepare, while
    // the bracket surrounds only the execution and is closed with 1 for success.
    const std::vector<std::string> bracketed{"BeginTransaction(4,2)", "Prepare", "BeginStatement", "Execute",
                                             "EndStatement(1)"};
    const std::vector<std::string> plain{"Prepare", "Execute"};
    EXPECT_EQ(mConnection->mLog, c.transaction ? bracketed : plain) << c.name;
    EXPECT_EQ(mSession->TransactionActive(), c.transaction ? 1 : 0) << c.name;
  }
}

TEST_F(ExecStmtTest, FailedPrepareIsPostedOnceAndKeepsTheTree) {
  CTavExecStmt* statement = NewStatement();
  CTestStmt* tree = Tree(Family::kSession);
  tree->mPrepareFail = kTreeFailure;  // posted by the tree itself
  tree->mWithParameter = true;
  EXPECT_EQ(RaisedBy([&] { statement->PrepareParsed(tree); }), kTreeFailure);
  EXPECT_EQ(Codes(), std::vector<TavConditionCode>{kTreeFailure});
  // The statement holds on to the failed tree but has nothing prepared. Tree() being set is
  // therefore no sign that Execute may run, as the kTavErrNotPrepared below shows.
  EXPECT_EQ(statement->Tree(), tree);
  EXPECT_EQ(statement->Prepared(), nullptr);
  // The parameter of the failed compile died with it.
  EXPECT_EQ(statement->Parameters()->Count(), 0);
  EXPECT_EQ(RaisedBy([&] { statement->Execute(); }), kTavErrNotPrepared);
}

TEST_F(ExecStmtTest, PrepareWithoutTreeRaises40971) {
  CTavExecStmt* statement = NewStatement();
  // 0xA00B is 40971 in decimal, the number in the test's name.
  EXPECT_EQ(RaisedBy([&] { statement->PrepareParsed(nullptr); }), 0xA00Bu);
  EXPECT_EQ(Codes(), std::vector<TavConditionCode>{0xA00B});
}

TEST_F(ExecStmtTest, PreparingAgainForgetsTheEarlierParameters) {
  CTavExecStmt* statement = NewStatement();
  CTestStmt* first = Tree(Family::kSession);
  first->mWithParameter = true;
  ASSERT_EQ(statement->PrepareParsed(first), 1);
  EXPECT_EQ(statement->Parameters()->Count(), 1);
  CTestStmt* second = Tree(Family::kSession);
  second->mWithParameter = true;
  ASSERT_EQ(statement->PrepareParsed(second), 1);
  // Still 1 and not 2: the second prepare drops the parameter of the first tree before the new
  // tree adds its own.
  EXPECT_EQ(statement->Parameters()->Count(), 1);
  EXPECT_EQ(statement->Tree(), second);
}

TEST_F(ExecStmtTest, ExecuteRefusals) {
  struct RefusalCase {
    const char* name;
    bool prepare;
    int32_t code;
    TavConditionCode expected;
  };
  const RefusalCase cases[] = {
      {"NotPrepared", false, kCodeData, kTavErrNotPrepared},
      {"CursorSpecification", true, kCodeCursorSpec, kTavErrCursorSpecExecuted},
  };
  for (const RefusalCase& c : cases) {
    // Codes() must hold exactly one entry in each round, so the condition posted by the previous
    // case has to go first.
    mArea.Clear();
    CTavExecStmt* statement = NewStatement();
    if (c.prepare) {
      ASSERT_EQ(statement->PrepareParsed(Tree(Family::kData, c.code)), 1) << c.name;
    }
    // Drops what the prepare logged. The log staying empty afterwards shows that the refusal comes
    // before BeginStatement, so there is no bracket to undo.
    mConnection->mLog.clear();
    EXPECT_EQ(RaisedBy([&] { statement->Execute(); }), c.expected) << c.name;
    EXPECT_EQ(Codes(), std::vector<TavConditionCode>{c.expected}) << c.name;
    EXPECT_TRUE(mConnection->mLog.empty()) << c.name;
  }
}

TEST_F(ExecStmtTest, ExecuteRunsWithTheStatementsContext) {
  CTavExecStmt* statement = NewStatement();
  CTestStmt* tree = Tree(Family::kData);
  ASSERT_EQ(statement->PrepareParsed(tree), 1);
  ASSERT_EQ(statement->Execute(), 1);
  // The tree records the execute context separately from the prepare context, so this shows that
  // Execute passes a full context of its own instead of relying on the one from prepare.
  EXPECT_EQ(tree->mExecuteContext.mSession, mSession);
  EXPECT_EQ(tree->mExecuteContext.mStatement, statement);
  EXPECT_EQ(tree->mExecuteContext.mCursor, nullptr);
}

TEST_F(ExecStmtTest, FailedExecutionEndsTheBracketWithZeroAndPostsOnce) {
  CTavExecStmt* statement = NewStatement();
  CTestStmt* tree = Tree(Family::kData);
  tree->mExecuteFail = kTreeFailure;
  ASSERT_EQ(statement->PrepareParsed(tree), 1);
  mConnection->mLog.clear();
  EXPECT_EQ(RaisedBy([&] { statement->Execute(); }), kTreeFailure);
  // The failing tree still logs "Execute", and the bracket is then closed with 0. Leaving out
  // EndStatement here would leave the connection with an open statement.
  EXPECT_EQ(mConnection->mLog, (std::vector<std::string>{"BeginStatement", "Execute", "EndStatement(0)"}));
  EXPECT_EQ(Codes(), std::vector<TavConditionCode>{kTreeFailure});
}

TEST_F(ExecStmtTest, StatementFailureWinsOverAFailingEndStatement) {
  CTavExecStmt* statement = NewStatement();
  CTestStmt* tree = Tree(Family::kData);
  tree->mExecuteFail = kTreeFailure;
  ASSERT_EQ(statement->PrepareParsed(tree), 1);
  // Set after the prepare so that only the execution meets it. Both the tree and the closing
  // EndStatement then fail, and the caller must see the tree's 0x2212, not 0x4000.
  mConnection->mFailEndStatement = 0x4000;
  EXPECT_EQ(RaisedBy([&] { statement->Execute(); }), kTreeFailure);
  ASSERT_GE(mArea.Count(), 1);
  // Index 0 is the most recent condition. The number of entries is left open, but the statement's
  // own failure has to be the one on top.
  EXPECT_EQ(mArea.Code(0), kTreeFailure);
}

TEST_F(ExecStmtTest, FailingEndStatementOfSuccessIsNotFollowedByEndStatementZero) {
  CTavExecStmt* statement = NewStatement();
  ASSERT_EQ(statement->PrepareParsed(Tree(Family::kData)), 1);
  mConnection->mFailEndStatement = 0x4000;
  mConnection->mLog.clear();
  EXPECT_EQ(RaisedBy([&] { statement->Execute(); }), 0x4000u);
  // EndStatement(1) has already ended the bracket even though it failed. Treating its failure like
  // a failed execution would add "EndStatement(0)" as a fourth entry and close the same bracket
  // twice.
  EXPECT_EQ(mConnection->mLog, (std::vector<std::string>{"BeginStatement", "Execute", "EndStatement(1)"}));
}

TEST_F(ExecStmtTest, ParametersAreLoadedBeforeTheBracketOpens) {
  // No parameter descriptors in the area: loading fails before
  // BeginStatement, so no bracket is left to close.
  CTavExecStmt* statement = NewStatement();
  CTestStmt* tree = Tree(Family::kData);
  tree->mWithParameter = true;
  ASSERT_EQ(statement->PrepareParsed(tree), 1);
  mConnection->mLog.clear();
  EXPECT_NE(RaisedBy([&] { statement->Execute(); }), 0u);
  EXPECT_TRUE(mConnection->mLog.empty());
}

TEST_F(ExecStmtTest, ParametersTakeTheBoundValues) {
  CTavDouble type;
  CTavDouble bound;
  bound.SetValue(42.5);
  auto* params = new CTavParamArray(1);
  mArea.SetParams(params);
  params->At(0)->SetValue(&type);
  // The descriptor keeps a pointer to the bound object, so `bound` has to stay alive until Execute
  // has loaded the value.
  ASSERT_EQ(params->At(0)->SetBound(&bound), 1);

  CTavExecStmt* statement = NewStatement();
  CTestStmt* tree = Tree(Family::kData);
  tree->mWithParameter = true;
  tree->mParameterType = &type;
  ASSERT_EQ(statement->PrepareParsed(tree), 1);
  ASSERT_EQ(statement->Execute(), 1);
  auto* parameter = static_cast<CTavNodeParam*>(statement->Parameters()->First());
  ASSERT_NE(parameter, nullptr);
  // Starts at 0 so that 42.5 can only come from the bound value. That number has an exact binary
  // form, which makes the plain equality below reliable.
  double loaded = 0;
  ASSERT_EQ(parameter->Value()->GetDouble(&loaded), 1);
  EXPECT_EQ(loaded, 42.5);
  // `bound` is a local of this test, while the descriptor array stays with mArea, a fixture member
  // that outlives the test body. Unbinding keeps it from holding a pointer to a dead object.
  params->At(0)->SetBound(nullptr);
}

TEST_F(ExecStmtTest, GetInfoFailsForEveryCodeWithoutWriting) {
  CTavExecStmt* statement = NewStatement();
  for (int32_t code : {-1, 0, 1, 2, 6, 9, 10, 11}) {
    // 77 is a marker: a GetInfo that stored even a zero before answering 0 would change it.
    int32_t value = 77;
    EXPECT_EQ(statement->GetInfo(code, &value), 0) << code;
    EXPECT_EQ(value, 77) << code;
  }
}

TEST_F(ExecStmtTest, HasOpenCursorAsksEveryCursor) {
  CTavExecStmt* statement = NewStatement();
  EXPECT_EQ(statement->HasOpenCursor(), 0);
  auto* closed = new CTestCursor("A", 0);
  auto* later = new CTestCursor("B", 0);
  statement->Cursors()->Append(closed);
  statement->Cursors()->Append(later);
  EXPECT_EQ(statement->HasOpenCursor(), 0);
  // The second cursor is opened and the first stays closed, so a check that stopped at the first
  // cursor would still answer 0.
  later->SetOpen(1);
  EXPECT_EQ(statement->HasOpenCursor(), 1);
}

class PostUnlessPostedTest : public AreaTest {};

TEST_F(PostUnlessPostedTest, PostsOnlyWhenTheLastConditionDiffers) {
  struct PostCase {
    const char* name;
    std::vector<TavConditionCode> before;
    TavConditionCode code;
    std::vector<TavConditionCode> after;  // most recent first
  };
  const PostCase cases[] = {
      {"EmptyAreaGetsIt", {}, 0x3787, {0x3787}},
      {"SameLastCodeIsNotRepeated", {0x3787}, 0x3787, {0x3787}},
      {"OtherLastCodeGetsItAdded", {0x3787}, 0x2401, {0x2401, 0x3787}},
      {"OnlyTheMostRecentCounts", {0x2401, 0x3787}, 0x2401, {0x2401, 0x3787, 0x2401}},
  };
  for (const PostCase& c : cases) {
    mArea.Clear();
    // Codes are posted from left to right, so the last one in `before` becomes the most recent.
    // With {0x2401, 0x3787} the top is 0x3787; posting 0x2401 therefore adds a third entry
    // although that code is already further down.
    for (TavConditionCode code : c.before) mArea.PostCode(code);
    // The code is raised in every case, including the one where nothing is added to the area.
    // Callers can rely on the call not returning normally.
    EXPECT_EQ(RaisedBy([&] { TavPostUnlessPosted(c.code); }), c.code) << c.name;
    EXPECT_EQ(Codes(), c.after) << c.name;
  }
}

// Uses no fixture, so the test installs no diagnostics area. Posting has nowhere to go, yet the
// raise must still happen.
TEST(PostUnlessPostedWithoutArea, RaisesAllTheSame) {
  EXPECT_EQ(RaisedBy([] { TavPostUnlessPosted(0x2401); }), 0x2401u);
}

}  // namespace
