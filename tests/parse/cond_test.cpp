// Tests of the search-condition and predicate productions: each condition
// is read as the WHERE clause of "SELECT a FROM t WHERE <condition>" through
// the query-expression production, printed, and parsed again from its print.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tav/sql/eval/boolean.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/predicates.h"
#include "tav/sql/eval/query.h"
#include "tests/parse/textqueries.h"

namespace {

// The outcome of one parse. `root` owns the tree and `condition` only points into it, so
// `condition` is valid no longer than `root` lives. Moving a Where keeps the pointer good, since
// the nodes themselves stay where they are. When no condition was reached, `printed` is empty,
// `kind` is 0 and `condition` is null.
struct Where {
  TavConditionCode code = 0;
  std::string printed;
  int32_t kind = 0;
  std::unique_ptr<CTavNode> root;
  CTavNode* condition = nullptr;
};

// Wraps the text in a whole query, then digs the WHERE clause out of the tree. Because only the
// condition is printed, not the query around it, `printed` can be handed straight back to this
// function for a second round.
Where ParseWhere(const std::string& text) {
  Where w;
  // The parser ends with this function while the returned tree is still read by the tests, so
  // nodes must not depend on the parser that built them.
  tavtest::TextQueryParser parser;
  w.root = parser.Query("SELECT a FROM t WHERE " + text, &w.code);
  // A failed parse leaves here with the parser's code in `w.code` and the other members at their
  // defaults.
  if (!w.root) return w;
  auto* spec = dynamic_cast<CTavNodeQuerySpec*>(w.root.get());
  if (!spec || !spec->TableExpr() || !spec->TableExpr()->Where()) return w;
  w.condition = spec->TableExpr()->Where();
  w.kind = w.condition->Kind();
  w.printed = tavtest::PrintText(*w.condition);
  return w;
}

// A missing node gives -1, so a comparison with an expected kind fails with a message instead of
// crashing.
int32_t KindOf(CTavNode* node) { return node ? node->Kind() : -1; }
// These three casts are unchecked: assert the node's kind before stepping down from it. LeftOf and
// RightOf need a binary node, ChildOf a unary one such as NOT or a truth test.
CTavNode* LeftOf(CTavNode* node) { return static_cast<CTavNodeBinary*>(node)->Left(); }
CTavNode* RightOf(CTavNode* node) { return static_cast<CTavNodeBinary*>(node)->Right(); }
CTavNode* ChildOf(CTavNode* node) { return static_cast<CTavNodeUnary*>(node)->Child(); }

// `name` becomes part of the GoogleTest test name, so it must be unique within the table and hold
// no blanks or punctuation. `kind` is that of the topmost node, which shows the grouping: "a = 1
// OR b = 2 AND c = 3" must have OR on top.
struct PrintCase {
  const char* name;
  const char* text;
  const char* printed;
  int32_t kind;
};

// Prints are compared character by character, and blanks count: NOT starts with one, "A IS NULL "
// ends with one, and "A>= ALL (" has one before the parenthesis where "A< ALL(" has none. Several
// forms are rewritten while parsing, so the print differs in structure too: "a BETWEEN 1 AND 5"
// comes back as "A>=1 AND A<=5" with AND on top, and SOME comes back as ANY.
const PrintCase kPrintCases[] = {
    {"AndBindsTighterThanOr", "a = 1 OR b = 2 AND c = 3", "A=1 OR B=2 AND C=3", kTavKindOr},
    {"ParenthesisedOrUnderAnd", "(a = 1 OR b = 2) AND c = 3", "(A=1 OR B=2) AND C=3", kTavKindAnd},
    {"NotBindsTighterThanAnd", "NOT a = 1 AND b = 2", " NOT (A=1) AND B=2", kTavKindAnd},
    {"NotOfParenthesisedAnd", "NOT (a = 1 AND b = 2)", " NOT (A=1 AND B=2)", kTavKindNot},
    {"OrGroupsLeft", "a = 1 OR b = 2 OR c = 3", "A=1 OR B=2 OR C=3", kTavKindOr},
    {"EveryComparison", "a = 1 AND a <> 2 AND a < 3 AND a <= 4 AND a > 5 AND a >= 6",
     "A=1 AND A<>2 AND A<3 AND A<=4 AND A>5 AND A>=6", kTavKindAnd},
    {"RowComparison", "(a, b) = (1, 2)", "(A, B)=(1, 2)", kTavKindEq},
    {"ComparisonOfExpressions", "a + 1 < b * 2", "A+1<B*2", kTavKindLt},
    {"ParenthesisedExpressionOperand", "(a + b) = c", "A+B=C", kTavKindEq},
    {"DoublyParenthesisedCondition", "((a = b))", "A=B", kTavKindEq},
    {"BetweenBecomesTwoComparisons", "a BETWEEN 1 AND 5", "A>=1 AND A<=5", kTavKindAnd},
    {"NotBetweenIsNegatedConjunction", "a NOT BETWEEN 1 AND 5", " NOT (A>=1 AND A<=5)", kTavKindNot},
    {"BetweenOfRows", "(a, b) BETWEEN (1, 2) AND (3, 4)", "(A, B)>=(1, 2) AND (A, B)<=(3, 4)",
     kTavKindAnd},
    {"InValueList", "a IN (1, 2, 3)", "A IN (1, 2, 3)", kTavKindIn},
    {"InSubquery", "a IN (SELECT b FROM t)", "A IN (SELECT B FROM T)", kTavKindIn},
    {"RowInRowSubquery", "(a, b) IN (SELECT b, c FROM t)", "(A, B) IN (SELECT B, C FROM T)",
     kTavKindIn},
    {"NotInIsWrapped", "a NOT IN (1)", " NOT (A IN (1))", kTavKindNot},
    {"LikeWithEscape", "a LIKE 'x%' ESCAPE '\\'", "A LIKE 'x%' ESCAPE '\\'", kTavKindLike},
    {"NotLike", "a NOT LIKE 'x%'", " NOT (A LIKE 'x%')", kTavKindNot},
    {"IsNull", "a IS NULL", "A IS NULL ", kTavKindIsNull},
    {"IsNotNullIsWrapped", "a IS NOT NULL", " NOT (A IS NULL )", kTavKindNot},
    {"IsTrue", "(a = b) IS TRUE", "A=B IS TRUE", kTavKindIsTruth},
    {"IsFalse", "a = b IS FALSE", "A=B IS FALSE", kTavKindIsTruth},
    {"IsNotUnknown", "(a = b) IS NOT UNKNOWN", " NOT (A=B IS UNKNOWN)", kTavKindNot},
    {"LessThanAll", "a < ALL (SELECT b FROM t)", "A< ALL(SELECT B FROM T)", kTavKindLtAll},
    {"EqualSomeIsEqualAny", "a = SOME (SELECT b FROM t)", "A= ANY(SELECT B FROM T)", kTavKindEqAny},
    {"NotEqualAny", "a <> ANY (SELECT b FROM t)", "A<> ANY(SELECT B FROM T)", kTavKindNeAny},
    {"GreaterOrEqualAll", "a >= ALL (SELECT b FROM t)", "A>= ALL (SELECT B FROM T)", kTavKindGeAll},
    {"Exists", "EXISTS (SELECT * FROM t)", " EXISTS (SELECT * FROM T)", kTavKindExists},
    {"Unique", "UNIQUE (SELECT a FROM t)", " UNIQUE (SELECT A FROM T)", kTavKindUnique},
    {"MatchUniqueFull", "(a, b) MATCH UNIQUE FULL (SELECT c, d FROM t)",
     "(A, B) MATCH UNIQUE FULL (SELECT C, D FROM T)", kTavKindMatch},
    {"MatchPartial", "(a, b) MATCH PARTIAL (SELECT c, d FROM t)",
     "(A, B) MATCH PARTIAL (SELECT C, D FROM T)", kTavKindMatch},
    {"Overlaps", "(a, b) OVERLAPS (c, d)", "(A, B) OVERLAPS (C, D)", kTavKindOverlaps},
    {"ScalarSubqueryOperand", "(SELECT b FROM t) = a", "(SELECT B FROM T)=A", kTavKindEq},
    {"NamedParameterOperand", "a = :p", "A=?", kTavKindEq},
};

class CondPrint : public testing::TestWithParam<PrintCase> {};

// The second round shows that the print is stable, not merely readable. "a NOT IN (1)" prints as "
// NOT (A IN (1))", which must parse and print as exactly that again; ":p" prints as "?", which
// must stay "?".
TEST_P(CondPrint, PrintsAndParsesBackToTheSameText) {
  const PrintCase& c = GetParam();
  Where w = ParseWhere(c.text);
  ASSERT_EQ(w.code, 0u) << std::hex << w.code << " for " << c.text;
  EXPECT_EQ(w.printed, c.printed);
  EXPECT_EQ(w.kind, c.kind);
  Where again = ParseWhere(w.printed);
  ASSERT_EQ(again.code, 0u) << w.printed;
  EXPECT_EQ(again.printed, w.printed);
}

INSTANTIATE_TEST_SUITE_P(Cond, CondPrint, testing::ValuesIn(kPrintCases),
                         [](const testing::TestParamInfo<PrintCase>& info) {
                           // Names the test after its row, giving
                           // Cond/CondPrint.PrintsAndParsesBackToTheSameText/IsNull instead of a
                           // bare index that would shift when rows are inserted.
                           return std::string(info.param.name);
                         });

// `name` follows the same GoogleTest naming rules as in PrintCase; `code` is the exact condition
// code expected.
struct ErrorCase {
  const char* name;
  const char* text;
  TavConditionCode code;
};

// Rows with the same code pin one rule at several places. 0x3739 is expected for operands of
// different degree in a comparison, at either bound of BETWEEN and in both forms of IN; OVERLAPS
// reports its operands with 0x3738 instead.
const ErrorCase kErrorCases[] = {
    {"RowsOfOtherDegree", "(a, b) = (1, 2, 3)", 0x3739},
    {"RowAgainstValue", "(a, b) = 1", 0x3739},
    {"BetweenWithoutAnd", "a BETWEEN 1 OR 5", 0x3725},
    {"BetweenLowBoundOfOtherDegree", "a BETWEEN (1, 2) AND 3", 0x3739},
    {"BetweenHighBoundOfOtherDegree", "a BETWEEN 1 AND (2, 3)", 0x3739},
    {"BetweenOverParameter", "? BETWEEN 1 AND 2", 0x378A},
    {"RowInValueList", "(a, b) IN (1, 2)", 0x3739},
    {"RowInSubqueryOfOtherDegree", "(a, b) IN (SELECT c FROM t)", 0x3739},
    {"InWithoutParenthesis", "a IN 1", 0x3710},
    {"LikeOnNumber", "1 LIKE 'x'", 0x3707},
    {"LikeOfNumberMask", "a LIKE 1", 0x3722},
    {"LikeOnRow", "(a, b) LIKE 'x'", 0x3736},
    {"LikeWithNumberEscape", "a LIKE 'x' ESCAPE 1", 0x3723},
    {"IsTrueOnOperand", "a IS TRUE", 0x371f},
    {"IsNullOnConditionIsWrongToken", "(a = b) IS NULL", 0x3748},
    {"IsNotNullOnConditionIsWrongToken", "(a = b) IS NOT NULL", 0x3748},
    {"NotBeforeComparison", "a NOT = b", 0x371e},
    {"NoOperator", "a b", 0x3720},
    {"OperandAlone", "a", 0x3720},
    {"OverlapsOfThree", "(a, b, c) OVERLAPS (d, e)", 0x3738},
    {"OverlapsWithSingleRight", "(a, b) OVERLAPS c", 0x3738},
    {"QuantifiedWithoutSubquery", "a = ALL (1, 2)", 0x372f},
    {"ExistsWithoutSubquery", "EXISTS a", 0x3710},
    {"MissingOperandAfterAnd", "a = 1 AND", 0x3710},
};

class CondError : public testing::TestWithParam<ErrorCase> {};

TEST_P(CondError, RaisesItsCode) {
  const ErrorCase& c = GetParam();
  Where w = ParseWhere(c.text);
  // The hex form in the message matches the way the codes are written in the table.
  EXPECT_EQ(w.code, c.code) << std::hex << w.code << " for " << c.text;
  // An error must leave no partial tree behind.
  EXPECT_EQ(w.root, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cond, CondError, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Tree shapes --------------------------------------------------------------------------

TEST(CondTree, BetweenWritesTheOperandTwiceAsSeparateNodes) {
  Where w = ParseWhere("a + 1 BETWEEN 1 AND 5");
  ASSERT_EQ(w.code, 0u);
  // Must hold before LeftOf and RightOf, which cast without checking.
  ASSERT_EQ(w.kind, kTavKindAnd);
  CTavNode* ge = LeftOf(w.condition);
  CTavNode* le = RightOf(w.condition);
  ASSERT_EQ(KindOf(ge), kTavKindGe);
  ASSERT_EQ(KindOf(le), kTavKindLe);
  // "a + 1" appears in both comparisons, A+1>=1 and A+1<=5. The pointers must differ while the
  // texts agree: the operand is duplicated, not shared between two parents.
  EXPECT_NE(LeftOf(ge), LeftOf(le));
  EXPECT_EQ(tavtest::PrintText(*LeftOf(ge)), tavtest::PrintText(*LeftOf(le)));
  EXPECT_EQ(tavtest::PrintText(*RightOf(le)), "5");
}

// The negation sits outside the truth test, so the tree reads NOT, then IS UNKNOWN, then the
// comparison.
TEST(CondTree, IsNotUnknownIsNegatedTruthTest) {
  Where w = ParseWhere("(a = b) IS NOT UNKNOWN");
  ASSERT_EQ(w.code, 0u);
  ASSERT_EQ(w.kind, kTavKindNot);
  CTavNode* truth = ChildOf(w.condition);
  ASSERT_EQ(KindOf(truth), kTavKindIsTruth);
  EXPECT_EQ(KindOf(ChildOf(truth)), kTavKindEq);
}

TEST(CondTree, MatchKeepsUniqueAndType) {
  Where w = ParseWhere("(a, b) MATCH UNIQUE FULL (SELECT c, d FROM t)");
  ASSERT_EQ(w.code, 0u);
  // The unchecked cast relies on this text giving a MATCH node, which the MatchUniqueFull row of
  // kPrintCases checks.
  auto* match = static_cast<CTavNodeMatch*>(w.condition);
  EXPECT_EQ(match->Unique(), 1);
  EXPECT_EQ(match->MatchType(), kTavMatchFull);
  EXPECT_EQ(KindOf(LeftOf(match)), kTavKindRowCtor);
  EXPECT_EQ(KindOf(RightOf(match)), kTavKindSubquery);
}

TEST(CondTree, InChoosesSubqueryOrValueList) {
  Where sub = ParseWhere("a IN (SELECT b FROM t)");
  ASSERT_EQ(sub.code, 0u);
  EXPECT_EQ(KindOf(RightOf(sub.condition)), kTavKindSubquery);
  // A subquery in its own parentheses is one element of a list here, so an opening "(SELECT" alone
  // does not settle which form follows IN.
  Where list = ParseWhere("a IN ((SELECT b FROM t), 2)");
  ASSERT_EQ(list.code, 0u);
  EXPECT_EQ(KindOf(RightOf(list.condition)), kTavKindInList);
}

TEST(CondTree, ParenthesisedConditionFailureFallsBackToPredicate) {
  // "(a + b)" is no condition; read again as the comparison's operand. The
  // parameter the failed attempt met is listed once.
  tavtest::TextQueryParser parser;
  // Uses a parser of its own because ParseWhere discards the one it creates, and the parameter
  // count is read from the parser afterwards.
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> root = parser.Query("SELECT a FROM t WHERE (a + ?) = c", &code);
  ASSERT_EQ(code, 0u);
  EXPECT_EQ(parser.ParamCount(), 1);
}

// Nesting must end in a condition code rather than exhaust the stack. The parentheses balance and
// "a = 1" is valid, so depth is the sole cause of the error; 300 has to stay above the parser's
// limit for the test to mean anything.
TEST(CondTree, DeepNestingEndsInACondition) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "(";
  text += "a = 1";
  for (int i = 0; i < 300; ++i) text += ")";
  Where w = ParseWhere(text);
  EXPECT_EQ(w.code, kTavErrNestedTooDeeply);
}

// An OR or a NOT below IS keeps its parentheses in the print: without them
// "a = 1 OR b = 2 IS TRUE" would read back as a = 1 OR (b = 2 IS TRUE).
TEST(CondTree, TruthTestOverOrKeepsItsOperand) {
  const char* texts[] = {"(a = 1 OR b = 2) IS TRUE", "(NOT a = 1) IS TRUE"};
  for (const char* text : texts) {
    Where w = ParseWhere(text);
    ASSERT_EQ(w.code, 0u) << text;
    Where again = ParseWhere(w.printed);
    ASSERT_EQ(again.code, 0u) << w.printed;
    // The top kind is what a lost parenthesis would change. Printed as " NOT (A=1) IS TRUE", the
    // second text would read back with NOT on top instead of the truth test.
    EXPECT_EQ(again.kind, w.kind) << text << " printed as " << w.printed;
  }
}

}  // namespace
