// Tests of the value-expression productions and the type-class sets: each
// text is read as the one select item of "SELECT <expr> FROM t" through the
// query-expression production, printed, and parsed again from its print.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/query.h"
#include "tav/sql/eval/selitem.h"
#include "tav/sql/parse/typeclass.h"
#include "tav/sql/eval/literal.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/float.h"
#include "tav/values/integer.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tests/parse/textqueries.h"

namespace {

// "NCBDTSYI": numeric, character, bit, date, time, timestamp, year-month
// and day-time interval, each letter when its class is set; then the
// markers: +f set function, +q subquery, +c column reference, +p typed
// parameter.
std::string ClassText(const CTavTypeClassSet& c) {
  // The letters are appended in one fixed order and the markers after them, so two sets with the
  // same flags always give the same text and the tables can compare plain strings. A set with
  // Date, Time, Timestamp and the column marker gives "DTS+c"; a set with nothing on gives an
  // empty string.
  std::string s;
  if (c.Numeric()) s += 'N';
  if (c.Character()) s += 'C';
  if (c.Bit()) s += 'B';
  if (c.Date()) s += 'D';
  if (c.Time()) s += 'T';
  if (c.Timestamp()) s += 'S';
  if (c.YearMonth()) s += 'Y';
  if (c.DayTime()) s += 'I';
  if (c.SetFunction()) s += "+f";
  if (c.Subquery()) s += "+q";
  if (c.ColumnRef()) s += "+c";
  if (c.TypedParam()) s += "+p";
  return s;
}

// One select item parsed from its text.
struct Item {
  // Zero means that the parse succeeded; the parser writes it through the pointer that ParseItem
  // passes.
  TavConditionCode code = 0;
  std::string printed;  // the expression's own print
  int32_t kind = 0;
  // The ClassText form of the first select item's set. It stays empty when the parse fails or the
  // parser records no set, which is not the same as a recorded "can be anything".
  std::string classes;
  int32_t params = 0;
  // Owns the whole query tree, so expr below stays valid only as long as this root. Moving an Item
  // moves the pointer and not the nodes, so expr still points at the right node afterwards.
  std::unique_ptr<CTavNode> root;
  // Borrowed from the tree under root, never deleted on its own; null when the parse failed or the
  // tree has another shape than expected.
  CTavNode* expr = nullptr;
};

// Wraps the text into a full query, parses it and digs the first select item's expression out of
// the tree. Each step that finds less than it needs returns the Item as filled so far, so a caller
// must check code before it trusts printed, kind or expr.
Item ParseItem(const std::string& text) {
  Item item;
  tavtest::TextQueryParser parser;
  CTavList types;
  // The text is followed by " FROM t", so an expression that stops early meets FROM as its next
  // word. That is what "a +" runs into, and why "CURRENT_DATE(1)" is reported as a missing FROM
  // rather than as a fault of the function.
  item.root = parser.Query("SELECT " + text + " FROM t", &item.code, &types);
  // Read before the early returns, so the count is filled in for a failed parse as well.
  item.params = parser.ParamCount();
  if (!item.root) return item;
  auto* spec = dynamic_cast<CTavNodeQuerySpec*>(item.root.get());
  if (!spec || !spec->SelectList()) return item;
  // Only the first select item is looked at. The dynamic_cast gives null for an item that is no
  // derived column, and then kind stays 0 and printed stays empty, which makes the comparisons in
  // the tests fail instead of crashing them.
  auto* column = dynamic_cast<CTavNodeDerivedColumn*>(
      static_cast<CTavNode*>(spec->SelectList()->ItemAt(0)));
  if (!column || !column->Expr()) return item;
  item.expr = column->Expr();
  item.kind = item.expr->Kind();
  item.printed = tavtest::PrintText(*item.expr);
  // The sets are listed by select item, so entry 0 belongs to the expression above. It is turned
  // into text here because the list is local and ends with this call.
  if (types.Count() > 0) item.classes = ClassText(*static_cast<CTavTypeClassSet*>(types.At(0)));
  return item;
}

// Print, parse the print, print again: the two prints agree.
void ExpectFixedPoint(const std::string& printed) {
  // Starts from the print and not from the first text, since the two may differ: "MAX(DISTINCT a)"
  // prints as "MAX (A)", and it is "MAX (A)" that must come out unchanged. Equal prints alone do
  // not prove equal trees. If the second parse fails, its print is empty, so both checks below
  // report it.
  Item again = ParseItem(printed);
  EXPECT_EQ(again.code, 0u) << printed;
  EXPECT_EQ(again.printed, printed);
}

// One row of the print table: text goes in, printed and kind must come out.
struct PrintCase {
  // Becomes the last part of the test's name in GoogleTest, so it must be unique within its table
  // and hold only letters, digits and underscores. The same goes for the name field of the other
  // two tables.
  const char* name;
  const char* text;
  // Compared character by character, leading and trailing blanks included, as in " USER ".
  // Ordinary identifiers appear in upper case.
  const char* printed;
  // The kind of the outermost node, which shows how the operators grouped: "1 + 2 * 3" must give
  // the addition and "(1 + 2) * 3" the product.
  int32_t kind;
};

// Parentheses appear in the print only where dropping them would change the grouping. "a - (b -
// c)" keeps them: with 8, 2 and 1 it is 7, while 8-2-1 groups left and is 5. "||" and "+" share
// one level and group left, so "a || b + c" is an addition whose left operand is the
// concatenation. Some rows pin a normal form instead of the input: TRIM(a) gains BOTH and the
// blank, CHARACTER_LENGTH becomes CHAR_LENGTH, and a leading "+" vanishes.
const PrintCase kPrintCases[] = {
    // Precedence and associativity.
    {"MulBindsTighterThanAdd", "1 + 2 * 3", "1+2*3", kTavKindAdd},
    {"AddOfProductOnTheLeft", "(1 + 2) * 3", "(1+2)*3", kTavKindMul},
    {"SubtractionGroupsLeft", "8 - 2 - 1", "8-2-1", kTavKindSub},
    {"RightSubtractionKeepsParentheses", "a - (b - c)", "A-(B-C)", kTavKindSub},
    {"DivisionThenProductGroupsLeft", "a / b * c", "A/B*C", kTavKindMul},
    {"RightProductUnderDivisionKeepsParentheses", "a / (b * c)", "A/(B*C)", kTavKindDiv},
    {"ConcatGroupsLeft", "'a' || 'b' || 'c'", "'a' || 'b' || 'c'", kTavKindConcat},
    {"ConcatOfCharacterAndNumber", "'a' || 1", "'a' || 1", kTavKindConcat},
    {"ConcatAndAddShareOneLevel", "a || b + c", "A || B+C", kTavKindAdd},
    {"UnaryMinusMakesNegation", "-a", "-A", kTavKindNeg},
    {"UnaryPlusIsTheOperandItself", "+a", "A", kTavKindColumnRef},
    {"NegationOfSum", "-(a + b)", "-(A+B)", kTavKindNeg},
    {"NegationBindsTighterThanProduct", "-a * b", "-A*B", kTavKindMul},
    {"ParenthesisedExpressionIsNoSubquery", "(1 + 2)", "1+2", kTavKindAdd},
    {"ScalarSubquery", "(SELECT a FROM t)", "(SELECT A FROM T)", kTavKindSubquery},
    {"FourPartColumnReference", "c.s.t.col", "C.S.T.COL", kTavKindColumnRef},
    // Value specifications.
    {"IntegerLiteral", "42", "42", kTavKindLiteral},
    {"CharacterLiteral", "'it''s'", "'it''s'", kTavKindLiteral},
    {"User", "USER", " USER ", kTavKindUser},
    {"CurrentUser", "CURRENT_USER", " CURRENT_USER ", kTavKindUser},
    {"SessionUser", "SESSION_USER", " SESSION_USER ", kTavKindUser},
    {"SystemUser", "SYSTEM_USER", " SYSTEM_USER ", kTavKindUser},
    {"PositionalParameterPrintsAsQuestionMark", "?", "?", kTavKindParam},
    {"NamedParameterPrintsAsQuestionMark", ":p", "?", kTavKindParam},
    {"TypedParameter", "? DAY", "? DAY", kTavKindParam},
    // COLLATE and AT TIME ZONE.
    {"CollateOnColumn", "a COLLATE c", "A COLLATE C", kTavKindCharFactor},
    {"AtTimeZone", "d AT TIME ZONE INTERVAL '1' HOUR", "D AT TIME ZONE INTERVAL '0001' HOUR",
     kTavKindAtTimeZone},
    {"AtLocal", "d AT LOCAL", "D AT LOCAL", kTavKindAtTimeZone},
    // CAST.
    {"CastCharacterToDate", "CAST('1996-01-01' AS DATE)", " CAST ('1996-01-01' AS DATE)",
     kTavKindCast},
    {"CastNullToInteger", "CAST(NULL AS INTEGER)", " CAST (NULL AS INTEGER)", kTavKindCast},
    {"CastToDecimal", "CAST(a AS DECIMAL(10,2))", " CAST (A AS DECIMAL(10,2))", kTavKindCast},
    // CASE, COALESCE, NULLIF.
    {"SimpleCase", "CASE a WHEN 1 THEN 'x' WHEN 2 THEN 'y' END",
     " CASE A WHEN 1 THEN 'x' WHEN 2 THEN 'y' END", kTavKindSimpleCase},
    {"SearchedCaseWithNullElse", "CASE WHEN a = 1 THEN 'x' ELSE NULL END",
     " CASE  WHEN A=1 THEN 'x' ELSE NULL END", kTavKindSearchedCase},
    {"SearchedCaseWithCondition", "CASE WHEN a = 1 OR b < 2 THEN a + 1 ELSE 0 END",
     " CASE  WHEN A=1 OR B<2 THEN A+1 ELSE 0 END", kTavKindSearchedCase},
    {"Coalesce", "COALESCE(a, b, 1)", "COALESCE (A, B, 1)", kTavKindCoalesce},
    {"NullIf", "NULLIF(a, 1)", "NULLIF (A, 1)", kTavKindNullIf},
    // Set functions.
    {"Sum", "SUM(a)", "SUM (A)", kTavKindSum},
    {"CountDistinctKeepsDistinct", "COUNT(DISTINCT a)", "COUNT (DISTINCT A)", kTavKindCount},
    {"MaxDropsDistinct", "MAX(DISTINCT a)", "MAX (A)", kTavKindMax},
    {"MinAll", "MIN(ALL a)", "MIN (A)", kTavKindMin},
    {"Avg", "AVG(a + 1)", "AVG (A+1)", kTavKindAvg},
    {"CountStar", "COUNT(*)", "COUNT (*)", kTavKindCountStar},
    {"SetFunctionInArithmetic", "1 + SUM(a)", "1+SUM (A)", kTavKindAdd},
    // Numeric functions.
    {"ExtractYear", "EXTRACT(YEAR FROM d)", "EXTRACT (YEAR FROM D)", kTavKindExtract},
    {"ExtractTimezoneMinute", "EXTRACT(TIMEZONE_MINUTE FROM d)", "EXTRACT (TIMEZONE_MINUTE FROM D)",
     kTavKindExtract},
    {"Position", "POSITION('a' IN b)", "POSITION ('a' IN B)", kTavKindPosition},
    {"CharLength", "CHAR_LENGTH(a)", "CHAR_LENGTH (A)", kTavKindCharLength},
    {"CharacterLength", "CHARACTER_LENGTH(a)", "CHAR_LENGTH (A)", kTavKindCharLength},
    {"OctetLength", "OCTET_LENGTH(a)", "OCTET_LENGTH (A)", kTavKindOctetLength},
    {"BitLength", "BIT_LENGTH(a)", "BIT_LENGTH (A)", kTavKindBitLength},
    // String functions.
    {"SubstringFromFor", "SUBSTRING(a FROM 2 FOR 3)", "SUBSTRING (A FROM 2 FOR 3)", kTavKindSubstring},
    {"SubstringFrom", "SUBSTRING(a FROM 2)", "SUBSTRING (A FROM 2)", kTavKindSubstring},
    {"Upper", "UPPER(a)", "UPPER (A)", kTavKindUpper},
    {"Lower", "LOWER(a)", "LOWER (A)", kTavKindLower},
    {"Convert", "CONVERT(a USING utf8)", "CONVERT (A USING UTF8)", kTavKindConvert},
    {"Translate", "TRANSLATE(a USING s.tr)", "TRANSLATE (A USING S.TR)", kTavKindTranslate},
    {"TrimSourceOnly", "TRIM(a)", "TRIM (BOTH' ' FROM A)", kTavKindTrim},
    {"TrimCharacterFrom", "TRIM(' ' FROM a)", "TRIM (BOTH' ' FROM A)", kTavKindTrim},
    {"TrimLeadingFrom", "TRIM(LEADING FROM a)", "TRIM (LEADING' ' FROM A)", kTavKindTrim},
    {"TrimBothCharacterFrom", "TRIM(BOTH 'x' FROM a)", "TRIM (BOTH'x' FROM A)", kTavKindTrim},
    {"TrimTrailingCharacterFrom", "TRIM(TRAILING 'x' FROM a)", "TRIM (TRAILING'x' FROM A)",
     kTavKindTrim},
    // Datetime functions and differences.
    {"CurrentDate", "CURRENT_DATE", "CURRENT_DATE", kTavKindCurrentDate},
    {"CurrentTimestampHasPrecisionZero", "CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP",
     kTavKindCurrentTimestamp},
    {"CurrentTimeWithPrecision", "CURRENT_TIME(3)", "CURRENT_TIME(3)", kTavKindCurrentTime},
    {"DatetimeDifference", "(d1 - d2) DAY TO SECOND", "(D1-D2) DAY TO SECOND", kTavKindDatetimeDiff},
    {"DatetimeDifferenceOfSum", "(d1 - (d2 + i)) YEAR", "(D1-(D2+I)) YEAR", kTavKindDatetimeDiff},
    {"IntervalTimesNumbers", "INTERVAL '1' DAY * 2 * 3", "INTERVAL '0001' DAY*2*3", kTavKindMul},
};

class ExprPrint : public testing::TestWithParam<PrintCase> {};

// Runs once per row of kPrintCases. The kind is checked besides the print because a wrongly
// grouped tree could still print the expected text.
TEST_P(ExprPrint, PrintsAndParsesBackToTheSameText) {
  const PrintCase& c = GetParam();
  Item item = ParseItem(c.text);
  // Stops here on failure, since the remaining fields would be empty and only add noise. std::hex
  // makes the message show the code in the notation of the error table.
  ASSERT_EQ(item.code, 0u) << std::hex << item.code << " for " << c.text;
  EXPECT_EQ(item.printed, c.printed);
  EXPECT_EQ(item.kind, c.kind);
  ExpectFixedPoint(item.printed);
}

// Names each test after its row, so a failure shows the row's name instead of an index.
INSTANTIATE_TEST_SUITE_P(Expr, ExprPrint, testing::ValuesIn(kPrintCases),
                         [](const testing::TestParamInfo<PrintCase>& info) {
                           return std::string(info.param.name);
                         });

struct ErrorCase {
  const char* name;
  const char* text;
  // The exact code is pinned, not just that the parse fails, so a change that reports the same
  // mistake through another production shows up here.
  TavConditionCode code;
};

// Rows with the same kind of mistake share a code: 0x3707 wherever operand classes do not fit,
// 0x370c wherever a closing parenthesis is absent, 0x3714 wherever FROM is. CURRENT_DATE takes no
// precision, so it leaves "(1)" unread and the query then finds "(" where it needs FROM.
// CURRENT_TIME does read a parenthesis, and so reports -1, 7 and 'x' itself with 0x3717.
const ErrorCase kErrorCases[] = {
    {"ConcatAfterNumberMismatches", "1 || 'a'", 0x3707},
    {"NegatedCharacterMismatches", "-'x'", 0x3707},
    {"CollateOnNumberMismatches", "1 COLLATE c", 0x3707},
    {"ProductOfCharacterMismatches", "'a' * 2", 0x3707},
    {"ProductByCharacterMismatches", "2 * 'a'", 0x3707},
    {"AtTimeZoneOnNumberMismatches", "1 AT LOCAL", 0x3707},
    {"AtTimeWithoutZone", "d AT TIME INTERVAL '1' HOUR", 0x370a},
    {"AtTimeZoneOfYearMonthInterval", "d AT TIME ZONE CAST(a AS INTERVAL YEAR)", 0x3709},
    {"AtSomethingElse", "d AT 1", 0x3709},
    {"CastNumberToDate", "CAST(1 AS DATE)", 0x373b},
    {"CastDateToNumber", "CAST(DATE '1996-01-01' AS INTEGER)", 0x373b},
    {"CastNumberToBit", "CAST(1 AS BIT(3))", 0x373b},
    {"CastIntervalToDate", "CAST(INTERVAL '1' DAY AS DATE)", 0x373b},
    {"CastWithoutParenthesis", "CAST 1 AS INTEGER", 0x3710},
    {"CastWithoutAs", "CAST(1 INTEGER)", 0x373a},
    {"CastWithoutClosingParenthesis", "CAST(1 AS INTEGER", 0x370c},
    {"CaseResultsOfNoCommonClass", "CASE WHEN a = 1 THEN 'x' ELSE 2 END", 0x3707},
    {"SimpleCaseWhenOfOtherClass", "CASE 'a' WHEN 1 THEN 2 END", 0x3707},
    {"CaseWithoutEnd", "CASE WHEN a = 1 THEN 'x'", 0x371d},
    {"CaseWithoutWhen", "CASE a THEN 1 END", 0x371b},
    {"CaseWithoutThen", "CASE WHEN a = 1 ELSE 1 END", 0x371c},
    {"CoalesceOfNoCommonClass", "COALESCE('a', 1)", 0x3707},
    {"CoalesceWithoutParenthesis", "COALESCE a", 0x3710},
    {"NullIfWithoutComma", "NULLIF(a 1)", 0x371a},
    {"NullIfOfNoCommonClass", "NULLIF('a', 1)", 0x3707},
    {"SumOfCharacter", "SUM('x')", 0x3707},
    {"SetFunctionInsideSetFunction", "MAX(SUM(a))", 0x3719},
    {"SubqueryInsideSetFunction", "SUM((SELECT a FROM t))", 0x3719},
    {"StarOnlyForCount", "AVG(*)", 0x3711},
    {"SetFunctionWithoutParenthesis", "SUM a", 0x3710},
    {"SetFunctionWithoutClosingParenthesis", "SUM(a", 0x370c},
    {"ExtractOfWrongField", "EXTRACT(a FROM d)", 0x3713},
    {"ExtractWithoutFrom", "EXTRACT(YEAR d)", 0x3714},
    {"ExtractOfNumber", "EXTRACT(YEAR FROM 1)", 0x3707},
    {"PositionWithoutIn", "POSITION('a' b)", 0x3712},
    {"PositionOfBits", "POSITION(B'01' IN a)", 0x3707},
    {"LengthOfNumber", "CHAR_LENGTH(1)", 0x3707},
    {"UpperOfBits", "UPPER(B'01')", 0x3707},
    {"SubstringWithoutFrom", "SUBSTRING(a 2)", 0x3714},
    {"SubstringFromCharacter", "SUBSTRING(a FROM 'x')", 0x3707},
    {"ConvertWithoutUsing", "CONVERT(a utf8)", 0x3715},
    {"ConvertWithoutName", "CONVERT(a USING 1)", 0x3716},
    {"TrimSpecificationWithoutFrom", "TRIM(LEADING 'x' a)", 0x3714},
    {"TrimOfNumber", "TRIM(1)", 0x3707},
    {"CurrentTimeWithoutPrecision", "CURRENT_TIME('x')", 0x3717},
    {"CurrentTimeWithNegativePrecision", "CURRENT_TIME(-1)", 0x3717},
    {"CurrentTimeBeyondSixDigits", "CURRENT_TIME(7)", 0x3717},
    {"CurrentTimeWithoutClosingParenthesis", "CURRENT_TIME(3", 0x370c},
    {"CurrentDateLeavesParenthesisToCaller", "CURRENT_DATE(1)", 0x3714},
    {"QualifierWithoutParentheses", "d1 - d2 DAY", 0x3707},
    {"QualifierAfterParenthesisedSum", "(d1 + d2) DAY", 0x3707},
    {"QualifierAfterNumberDifference", "(1 - 2) DAY", 0x3707},
    {"RowSubqueryAsSelectItem", "(SELECT a, b FROM t)", 0x3736},
    {"MissingClosingParenthesis", "(a + 1", 0x370c},
    {"NothingAfterOperator", "a +", 0x370d},
    {"FunctionWordWithoutFunction", "1 + )", 0x370d},
    {"FiveNameParts", "a.b.c.d.e", 0x370f},
};

class ExprError : public testing::TestWithParam<ErrorCase> {};

// Each text must give its code and no tree. Both are EXPECT checks, so a wrong code does not hide
// a tree that was wrongly returned.
TEST_P(ExprError, RaisesItsCode) {
  const ErrorCase& c = GetParam();
  Item item = ParseItem(c.text);
  EXPECT_EQ(item.code, c.code) << std::hex << item.code << " for " << c.text;
  // A failed parse must hand back nothing: a caller that tests only the pointer must not be given
  // a partial tree.
  EXPECT_EQ(item.root, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Expr, ExprError, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& info) {
                           return std::string(info.param.name);
                         });

// One row of the class table; classes is written in the letters and markers of ClassText, in its
// order, or the comparison fails even for the right set.
struct ClassCase {
  const char* name;
  const char* text;
  const char* classes;
};

// An operator keeps the classes it can work on: a column starts as NCBDTSYI, "a + b" loses C and
// B, and "a || b" keeps only those two. CASE, COALESCE and NULLIF intersect, so COALESCE(a, 1)
// leaves N. Literals give a whole family (DATE '...' is DTS), while CAST to a type gives that one
// class. "+a" is the column itself and keeps +c, but "-a" is a new node without it. The +f marker
// passes through operators and CASE conditions but not out of a subquery.
const ClassCase kClassCases[] = {
    {"ColumnCanBeAnything", "a", "NCBDTSYI+c"},
    {"IntegerIsNumeric", "1", "N"},
    {"CharacterLiteral", "'x'", "C"},
    {"BitLiteral", "B'0101'", "B"},
    {"HexLiteralIsBit", "X'0F'", "B"},
    {"DateLiteralIsDatetime", "DATE '1996-01-01'", "DTS"},
    {"IntervalLiteralIsInterval", "INTERVAL '1' DAY", "YI"},
    {"ParameterCanBeAnything", "?", "NCBDTSYI"},
    {"TypedDayParameter", "? DAY", "I+p"},
    {"TypedYearParameter", "? YEAR TO MONTH", "Y+p"},
    {"SumOfColumnsLosesStrings", "a + b", "NDTSYI"},
    {"DateMinusDateIsInterval", "DATE '1996-01-02' - DATE '1996-01-01'", "DTSYI"},
    {"NumberPlusNumberIsNumeric", "1 + 2", "N"},
    {"ConcatOfStringsKeepsShared", "'a' || 'b'", "C"},
    {"ConcatOfColumns", "a || b", "CB"},
    {"ProductOfColumns", "a * b", "NYI"},
    {"IntervalTimesNumberStaysInterval", "INTERVAL '1' DAY * 2", "YI"},
    {"NegatedColumn", "-a", "NYI"},
    {"PlusKeepsColumnMarker", "+a", "NYI+c"},
    {"CollateIsCharacter", "a COLLATE c", "C"},
    {"AtTimeZoneIsDatetime", "a AT LOCAL", "DTS"},
    {"CastToCharacter", "CAST(1 AS CHAR(3))", "C"},
    {"CastToInteger", "CAST('1' AS INTEGER)", "N"},
    {"CastToDate", "CAST(a AS DATE)", "D"},
    {"CastToTime", "CAST(a AS TIME)", "T"},
    {"CastToTimestampWithZone", "CAST(a AS TIMESTAMP WITH TIME ZONE)", "S"},
    {"CastToYearMonthInterval", "CAST(1 AS INTERVAL YEAR)", "Y"},
    {"CastToDayTimeInterval", "CAST(1 AS INTERVAL HOUR TO MINUTE)", "I"},
    {"CastToBit", "CAST('1' AS BIT(4))", "B"},
    {"CastToDomainIsAnything", "CAST(a AS dom)", "NCBDTSYI"},
    {"CaseNarrowsToSharedResults", "CASE WHEN a = 1 THEN 'x' ELSE a END", "C"},
    {"CaseWithNullResultsOnly", "CASE WHEN a = 1 THEN NULL END", "NCBDTSYI"},
    {"CoalesceNarrows", "COALESCE(a, 1)", "N"},
    {"NullIfNarrows", "NULLIF(a, 'x')", "C"},
    {"CountStarIsNumeric", "COUNT(*)", "N+f"},
    {"CountOfCharacterIsNumeric", "COUNT('x')", "NC+f"},
    {"MaxKeepsArgumentClasses", "MAX('x')", "C+f"},
    {"SumAddsNumeric", "SUM(DATE '1996-01-01')", "NDTS+f"},
    {"SetFunctionMarkerCrossesOperators", "1 + SUM(a)", "NDTSYI+f"},
    {"SetFunctionMarkerCrossesCoalesce", "COALESCE(SUM(a), 0)", "N+f"},
    {"SetFunctionInCaseCondition", "CASE WHEN SUM(a) > 1 THEN 1 END", "N+f"},
    {"SetFunctionInsideSubqueryOfCaseCondition",
     "CASE WHEN EXISTS (SELECT SUM(b) FROM u) THEN 1 END", "N"},
    {"ScalarSubqueryIsAnything", "(SELECT a FROM t)", "NCBDTSYI+q"},
    {"ParenthesisedColumnKeepsMarker", "(a)", "NCBDTSYI+c"},
    {"LengthIsNumeric", "CHAR_LENGTH(a)", "N"},
    {"ExtractIsNumeric", "EXTRACT(DAY FROM a)", "N"},
    {"SubstringIsString", "SUBSTRING(a FROM 1)", "CB"},
    {"UpperIsCharacter", "UPPER(a)", "C"},
    {"TrimIsString", "TRIM(a)", "CB"},
    {"UserIsCharacter", "USER", "C"},
    {"CurrentDateIsDate", "CURRENT_DATE", "D"},
    {"CurrentTimeIsTime", "CURRENT_TIME", "T"},
    {"CurrentTimestampIsTimestamp", "CURRENT_TIMESTAMP(2)", "S"},
    {"DatetimeDifferenceIsDayTime", "(a - b) DAY TO SECOND", "I"},
    {"DatetimeDifferenceIsYearMonth", "(a - b) YEAR TO MONTH", "Y"},
};

class ExprClasses : public testing::TestWithParam<ClassCase> {};

// Prints are left out here; the classes come from the list that the parser fills beside the tree,
// not from the nodes.
TEST_P(ExprClasses, RecordsTheClassesTheExpressionCanTake) {
  const ClassCase& c = GetParam();
  Item item = ParseItem(c.text);
  ASSERT_EQ(item.code, 0u) << std::hex << item.code << " for " << c.text;
  EXPECT_EQ(item.classes, c.classes);
}

INSTANTIATE_TEST_SUITE_P(Expr, ExprClasses, testing::ValuesIn(kClassCases),
                         [](const testing::TestParamInfo<ClassCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Parameters ---------------------------------------------------------------------------

std::u16string Str(const CTavUcStr& s) { return std::u16string(s.Text(), size_t(s.Length())); }

// Uses the parser directly instead of ParseItem, because it needs the parameter list as well as
// the tree. The parameters are spread over two select items, and over condition and results of a
// CASE, to show that one count runs through the whole query.
TEST(ExprParams, AreNumberedInOrderOfAppearance) {
  tavtest::TextQueryParser parser;
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> root =
      parser.Query("SELECT ? + :p, CASE WHEN ? = 1 THEN :Q ELSE ? END FROM t", &code);
  // The tree is used below without a null check, so the test must stop here if the parse failed.
  ASSERT_EQ(code, 0u);
  ASSERT_EQ(parser.ParamCount(), 5);
  // The name that the list holds for a positional parameter is the delimited identifier "?" with
  // its quotes, while :p and :Q are both held in upper case. This is the descriptor's name only;
  // in an expression's print all of them appear as a bare question mark.
  const char16_t* names[] = {u"\"?\"", u"P", u"\"?\"", u"Q", u"\"?\""};
  CTavList& params = const_cast<CTavList&>(parser.Params());
  for (int32_t i = 0; i < 5; ++i) {
    CTavUcStr name;
    static_cast<CTavParamDesc*>(params.At(i))->Name().Print(&name);
    EXPECT_EQ(Str(name), names[i]) << i;
  }
  // The static casts rely on the query above: its first item is "? + :p", a binary node with a
  // parameter on each side. Change that text and these casts must follow.
  auto* spec = static_cast<CTavNodeQuerySpec*>(root.get());
  auto* first = static_cast<CTavNodeDerivedColumn*>(spec->SelectList()->ItemAt(0));
  auto* sum = static_cast<CTavNodeBinary*>(first->Expr());
  // Numbers start at 0 and equal the index in the parser's list, so the left "?" is entry 0 and :p
  // is entry 1.
  EXPECT_EQ(static_cast<CTavNodeParam*>(sum->Left())->Number(), 0);
  EXPECT_EQ(static_cast<CTavNodeParam*>(sum->Right())->Number(), 1);
}

TEST(ExprParams, FailedParenthesisedAttemptListsEachParameterOnce) {
  // "(" is tried as an expression before the subquery: the parameter met
  // by the failed attempt must not stay in the list.
  Item item = ParseItem("(SELECT ? FROM t)");
  ASSERT_EQ(item.code, 0u);
  // The text holds one "?"; a count of 2 would mean that the entry from the abandoned attempt was
  // kept when the subquery was read again.
  EXPECT_EQ(item.params, 1);
  // A row of two values in double parentheses is no select item. Only failure is required here;
  // which code it gives is not pinned.
  item = ParseItem("((?, 1))");
  EXPECT_NE(item.code, 0u);
}

// The qualifier must reach the node and also survive printing: the interval code alone would not
// show whether the precision 2 of HOUR(2) was kept, so the print is compared too.
TEST(ExprParams, TypedParameterCarriesItsQualifier) {
  Item item = ParseItem("? HOUR(2) TO MINUTE");
  ASSERT_EQ(item.code, 0u);
  auto* param = static_cast<CTavNodeParam*>(item.expr);
  EXPECT_EQ(param->Qualifier().IntervalCode(), kTavIvHourToMinute);
  EXPECT_EQ(item.printed, "? HOUR(2) TO MINUTE");
}

// The sound form: a positional parameter prints as ?, never as the
// delimited identifier "?" (another driver would read that as a column).
// Also while a diagnostics area holds the parser's descriptors, whose name
// for "?" is the delimited identifier.
TEST(ExprParams, PositionalParameterPrintsAsQuestionMarkWhileAnAreaIsCurrent) {
  // The text is parsed before the area is installed, so only the printing below runs with the area
  // in the thread slot.
  Item item = ParseItem("? + 1");
  ASSERT_EQ(item.code, 0u);
  CTavDDA area;
  area.Create(20);
  // One descriptor is enough, for the single "?" of the expression; it then gets the same name
  // that the parser would give it.
  TavCreateParams(area, 1);
  CTavIdent question;
  question.Set(1, CTavUcStr(), CTavUcStr(u"?"));
  TavGetParam(&area, 0)->SetName(question);
  // The slot holds a bare pointer to the local area, so from here until it is cleared nothing may
  // leave the test early.
  TavSetThreadSlot(1, &area);
  const std::string printed = tavtest::PrintText(*item.expr);
  // Cleared before the check and before area goes out of scope; otherwise the slot would keep
  // pointing at a destroyed object, and later tests on this thread would print through it.
  TavSetThreadSlot(1, nullptr);
  EXPECT_EQ(printed, "?+1");
}

// Groupings that the print must keep so that it parses back to the same
// tree (and, for the first three, the same value): an operand of the other
// additive operator, or a concatenation under COLLATE, in parentheses.
TEST(ExprPrintGrouping, MixedAdditiveOperatorsKeepTheirGrouping) {
  // Each text changes its outermost kind if the print loses the parentheses. "a || (b + c)" is a
  // concatenation, but "A || B+C" groups left and reads back as an addition; without its
  // parentheses, "(a || b) COLLATE c" would apply COLLATE to b alone.
  const char* texts[] = {"a || (b + c)", "a + (b || c)", "a - (b || c)", "(a || b) COLLATE c"};
  for (const char* text : texts) {
    Item item = ParseItem(text);
    ASSERT_EQ(item.code, 0u) << text;
    // The second parse is compared by kind and not by print, since a print without the parentheses
    // could be stable and still stand for another tree.
    Item again = ParseItem(item.printed);
    EXPECT_EQ(again.code, 0u) << text << " printed as " << item.printed;
    EXPECT_EQ(again.kind, item.kind) << text << " printed as " << item.printed;
  }
}

// --- Class sets ---------------------------------------------------------------------------

TEST(TypeClassSet, AssignmentKeepsNullAndDefaultMarkers) {
  // The target starts with the two markers on and the source has them off, so the checks show that
  // assignment leaves them alone while it takes over the classes and the other markers.
  CTavTypeClassSet a;
  a.SetNullElement(1);
  a.SetDefaultElement(1);
  CTavTypeClassSet b;
  b.SetAll();
  b.SetColumnRef(1);
  b.SetTableRefKind(2);
  a = b;
  // Still 1 although b holds 0 here; a plain memberwise copy would have cleared it.
  EXPECT_EQ(a.NullElement(), 1u);
  EXPECT_EQ(a.DefaultElement(), 1u);
  EXPECT_EQ(a.ColumnRef(), 1u);
  EXPECT_EQ(a.TableRefKind(), 2u);
  EXPECT_EQ(a.IsArithmetic(), 1);
  // Copy construction and Clone start from no earlier state, so there the null and default markers
  // must come from the source.
  CTavTypeClassSet copy(a);
  EXPECT_EQ(copy.NullElement(), 1u);
  // Clone returns an object that the caller must delete, hence the unique_ptr around it.
  std::unique_ptr<CTavTypeClassSet> clone(static_cast<CTavTypeClassSet*>(a.Clone()));
  EXPECT_EQ(clone->DefaultElement(), 1u);
  EXPECT_EQ(clone->DayTime(), 1u);
}

// The markers for a set function and for a subquery outlive Clear, while the null marker and the
// table reference kind go with the classes.
TEST(TypeClassSet, ClearKeepsExpressionMarkersOnly) {
  CTavTypeClassSet a;
  a.SetAll();
  a.SetSetFunction(1);
  a.SetSubquery(1);
  a.SetNullElement(1);
  a.SetTableRefKind(3);
  a.Clear();
  // IsEmpty looks at the classes only: it is true although two markers are still set.
  EXPECT_EQ(a.IsEmpty(), 1);
  EXPECT_EQ(a.SetFunction(), 1u);
  EXPECT_EQ(a.Subquery(), 1u);
  EXPECT_EQ(a.NullElement(), 0u);
  EXPECT_EQ(a.TableRefKind(), 0u);
}

// Here a is numeric plus datetime, and b is time plus character with the set-function marker. The
// one class they share is time, so Intersects is true and Intersect leaves just that.
TEST(TypeClassSet, IntersectAndIntersectsLookAtClassesOnly) {
  CTavTypeClassSet a;
  a.SetNumeric(1);
  a.SetDatetime(1);
  CTavTypeClassSet b;
  b.SetTime(1);
  b.SetCharacter(1);
  b.SetSetFunction(1);
  EXPECT_EQ(a.Intersects(b), 1);
  a.Intersect(b);
  EXPECT_EQ(a.Time(), 1u);
  EXPECT_EQ(a.Date(), 0u);
  EXPECT_EQ(a.Numeric(), 0u);
  // The marker that b carries is not brought into a by Intersect.
  EXPECT_EQ(a.SetFunction(), 0u);
  CTavTypeClassSet c;
  c.SetBit(1);
  // After the intersection a holds only time, which a set of bit alone does not share.
  EXPECT_EQ(a.Intersects(c), 0);
  EXPECT_EQ(c.IsString(), 1);
  EXPECT_EQ(c.IsArithmetic(), 0);
  c.SetInterval(1);
  EXPECT_EQ(c.IsInterval(), 1);
  // SetInterval turns on both interval classes, so the two flags add up to 2.
  EXPECT_EQ(c.YearMonth() + c.DayTime(), 2u);
}

// --- Literals of the values layer ------------------------------------------------------

// A value set from its text form (SetText), as a column or a result holds it.
template <class T, class... Args>
std::function<std::unique_ptr<CTavValue>()> ValueOf(const char* text, Args... args) {
  // Returns a factory and not a value, so that each value is built, and a bad text reported, while
  // its own case runs. The arguments are copied into the closure, but text is kept as a pointer
  // and must outlive the factory, as a string literal does.
  return [=] {
    auto value = std::make_unique<T>(args...);
    EXPECT_EQ(value->SetText(text, int32_t(std::strlen(text))), 1) << text;
    return std::unique_ptr<CTavValue>(std::move(value));
  };
}

// The same kind of factory for numbers, fed through a double. The scale comes from the type's
// arguments: 0.29 in a DECIMAL(10,4) has to print as 0.2900.
template <class T, class... Args>
std::function<std::unique_ptr<CTavValue>()> NumberOf(double number, Args... args) {
  return [=] {
    auto value = std::make_unique<T>(args...);
    EXPECT_EQ(value->SetDouble(number), 1) << number;
    return std::unique_ptr<CTavValue>(std::move(value));
  };
}

// Keeps the low byte of each character, which is enough for the ASCII text used in these tests;
// other characters would be mangled.
std::string NarrowText(const CTavUcStr& text) {
  std::string narrow;
  for (int32_t i = 0; i < text.Length(); ++i) narrow += char(text.Text()[i]);
  return narrow;
}

// The value's text without the quotes and keywords of its literal form; it serves to compare
// values that are not numbers.
std::string TextOf(const CTavValue& value) {
  CTavUcStr text;
  value.GetString(&text);
  return NarrowText(text);
}

// Each value is printed as a literal, parsed as an expression, compared with the original and
// printed again. The rows aim at forms where sign, scale, padding or precision is easily lost on
// the way.
TEST(ValueLiteral, EveryPrintedLiteralParsesBackToAnEqualValueOfTheSameKind) {
  // Built once and copied into the factory of the time-zone row. The negative offset with minutes
  // makes both the sign and the minute field matter.
  const CTavIntervalDT zone = [] {
    CTavIntervalDT z(kTavIvHourToMinute, 2);
    z.SetText("-03:30", 6);
    return z;
  }();
  const struct {
    const char* name;
    std::function<std::unique_ptr<CTavValue>()> make;
    // With nullptr only the round trip is checked, not the spelling.
    const char* literal;  // the printed literal, when the case pins it
  } cases[] = {
      {"whole DECIMAL with a scale", NumberOf<CTavDecimal>(4970298.0, 8, 1), "4970298.0"},
      {"DECIMAL with fewer fraction digits than its scale", NumberOf<CTavDecimal>(0.29, 10, 4), "0.2900"},
      {"negative DECIMAL below one", NumberOf<CTavDecimal>(-0.5, 5, 2), "-0.50"},
      {"DECIMAL zero with a scale", NumberOf<CTavDecimal>(0.0, 12, 4), "0.0000"},
      {"DECIMAL of scale 0", NumberOf<CTavDecimal>(-7.0, 4, 0), "-7"},
      {"DECIMAL beyond its precision", NumberOf<CTavDecimal>(12345.6, 3, 1), "12345.6"},
      {"DECIMAL above the integer range", NumberOf<CTavDecimal>(1e19, 20, 0), "10000000000000000000"},
      {"DECIMAL of many digits", NumberOf<CTavDecimal>(123456789012.25, 15, 2), "123456789012.25"},
      {"small DECIMAL of a large scale", NumberOf<CTavDecimal>(1e-10, 30, 12), "0.000000000100"},
      {"NUMERIC whole with a scale", NumberOf<CTavNumeric>(42.0, 6, 2), "42.00"},
      {"NUMERIC with its full scale", NumberOf<CTavNumeric>(-1234567.125, 10, 3), "-1234567.125"},
      {"NUMERIC of scale 0", NumberOf<CTavNumeric>(31.0, 12, 0), "31"},
      {"INTEGER", NumberOf<CTavInteger>(-2147483647.0), "-2147483647"},
      {"SMALLINT", NumberOf<CTavSmallint>(-32767.0), "-32767"},
      {"CHARACTER with a quote and padding", ValueOf<CTavChar>("a'b", 5), "'a''b  '"},
      {"CHARACTER VARYING of blanks",
       [] {
         // Written out by hand because ValueOf has no place for the SetVarying call. The two
         // blanks must stay two and not be filled up to 6, unlike the fixed-length row above,
         // where three characters become five.
         auto v = std::make_unique<CTavChar>(6);
         v->SetVarying();
         v->SetText("  ", 2);
         return std::unique_ptr<CTavValue>(std::move(v));
       },
       "'  '"},
      {"BIT of three bits", ValueOf<CTavBit>("101", 3), nullptr},
      {"BIT of eight bits", ValueOf<CTavBit>("10100101", 8), nullptr},
      {"DATE", ValueOf<CTavDate>("1996-02-29"), "DATE '1996-02-29'"},
      {"TIME", ValueOf<CTavTime>("23:59:59.125", 3u), nullptr},
      {"TIME WITH TIME ZONE", ValueOf<CTavTime>("12:30:00", 0u, zone), nullptr},
      {"TIMESTAMP", ValueOf<CTavTimestamp>("1994-10-05 12:30:00.123456", 6u), nullptr},
      {"INTERVAL YEAR TO MONTH", ValueOf<CTavIntervalYM>("-1-6", kTavIvYearToMonth, 2u), nullptr},
      {"INTERVAL DAY TO SECOND", ValueOf<CTavIntervalDT>("3 04:05:06.789", kTavIvDayToSecond, 2u, 3u),
       nullptr},
      {"INTERVAL HOUR", ValueOf<CTavIntervalDT>("5", kTavIvHour, 3u), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavValue> original = c.make();
    CTavUcStr printed;
    // An ASSERT inside the loop ends the whole test, so the rows after a failing one are not run;
    // the trace names the row at fault.
    ASSERT_EQ(original->PrintLiteral(&printed), 1);
    const std::string literal = NarrowText(printed);
    if (c.literal) {
      EXPECT_EQ(literal, c.literal);
    }
    // In parentheses a sign belongs to the number, as after "=" or ",".
    Item item = ParseItem("(" + literal + ")");
    ASSERT_EQ(item.code, 0u) << literal;
    // Guards the cast on the next line, and also shows that the sign was folded into the number:
    // "(-7)" must be a literal and not a negation of 7.
    ASSERT_EQ(item.kind, kTavKindLiteral) << literal;
    const CTavValue* back = static_cast<CTavNodeLiteral*>(item.expr)->Literal();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->IsNull(), 0);
    // The same kind: exact stays exact (and so is never divided as an
    // integer when it had a scale).
    EXPECT_EQ(back->TypeCode() == original->TypeCode() ||
                  (back->IsExact() && original->IsExact()) ||
                  (back->IsCharacter() && original->IsCharacter()) ||
                  (back->IsBit() && original->IsBit()),
              true)
        << literal;
    // Tells apart types that the family check above cannot, such as DATE from TIMESTAMP or
    // INTERVAL HOUR from DAY TO SECOND.
    EXPECT_EQ(back->DatetimeCode(), original->DatetimeCode()) << literal;
    EXPECT_EQ(back->IntervalCode(), original->IntervalCode()) << literal;
    // Numbers are compared by value, exactly and without a tolerance; the other types have no
    // double to offer and are compared by their text.
    if (original->IsNumeric()) {
      double a = 0, b = 0;
      original->GetDouble(&a);
      back->GetDouble(&b);
      EXPECT_EQ(a, b) << literal;
    } else {
      EXPECT_EQ(TextOf(*back), TextOf(*original)) << literal;
    }
    // A number with a scale reads back with that scale; every literal
    // prints again as it was printed.
    if (original->IsExact() && original->Scale() > 0) {
      // This works because the print writes the trailing zeros: "0.2900" reads back with scale 4,
      // where "0.29" would give 2.
      EXPECT_EQ(back->Scale(), original->Scale()) << literal;
    }
    CTavUcStr again;
    back->PrintLiteral(&again);
    EXPECT_EQ(NarrowText(again), literal);
  }
}

// The approximate literal of each class that holds a double, parsed back:
// an approximate literal (never an INTEGER or DECIMAL one) of the very same
// bits, which prints again as it was printed.
void ExpectApproximateRoundTrip(const CTavValue& original, double number) {
  // The caller must pass the very number that original holds, since the bits are compared with it
  // and not with original. A failing ASSERT returns only from this function, so a caller's loop
  // goes on with its next number.
  CTavUcStr printed;
  ASSERT_EQ(original.PrintLiteral(&printed), 1) << number;
  const std::string literal = NarrowText(printed);
  Item item = ParseItem("(" + literal + ")");
  ASSERT_EQ(item.code, 0u) << literal;
  ASSERT_EQ(item.kind, kTavKindLiteral) << literal;
  const CTavValue* back = static_cast<CTavNodeLiteral*>(item.expr)->Literal();
  ASSERT_NE(back, nullptr) << literal;
  EXPECT_EQ(back->IsApproximate(), 1) << literal;
  // The literal does not record which class printed it, so CTavReal and CTavFloat values come back
  // as a double as well.
  EXPECT_EQ(back->TypeCode(), kTavTypeDouble) << literal;
  double read = 0;
  ASSERT_EQ(back->GetDouble(&read), 1) << literal;
  // Compares bytes because == takes 0.0 and -0.0 as equal and would miss a lost sign.
  EXPECT_EQ(std::memcmp(&read, &number, sizeof number), 0) << literal << " read back as " << read;
  CTavUcStr again;
  back->PrintLiteral(&again);
  EXPECT_EQ(NarrowText(again), literal);
}

// Pins the spelling: one digit before the point, at least one after it, and an exponent without a
// plus sign. 123456 is written 1.23456E5 and 0.1 is written 1.0E-1, with the shortest digits that
// still read back to the same double.
TEST(ValueLiteral, ApproximateLiteralsPinTheirForms) {
  const struct {
    std::function<std::unique_ptr<CTavValue>()> make;
    const char* literal;
  } cases[] = {
      {NumberOf<CTavDouble>(1.0), "1.0E0"},
      {NumberOf<CTavDouble>(2.5), "2.5E0"},
      {NumberOf<CTavDouble>(-0.0), "-0.0E0"},
      {NumberOf<CTavDouble>(0.1), "1.0E-1"},
      {NumberOf<CTavDouble>(123456.0), "1.23456E5"},
      {NumberOf<CTavReal>(-4970298.0), "-4.970298E6"},
      {NumberOf<CTavFloat>(3.14159, 2u), "3.14159E0"},
      {NumberOf<CTavDouble>(std::numeric_limits<double>::max()), "1.7976931348623157E308"},
      {NumberOf<CTavDouble>(std::numeric_limits<double>::denorm_min()), "5.0E-324"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CTavValue> value = c.make();
    CTavUcStr printed;
    ASSERT_EQ(value->PrintLiteral(&printed), 1) << c.literal;
    EXPECT_EQ(NarrowText(printed), c.literal);
    double number = 0;
    // Takes the number from the value itself, so the round trip is held against what the class
    // stored rather than against the table.
    value->GetDouble(&number);
    ExpectApproximateRoundTrip(*value, number);
  }
}

TEST(ValueLiteral, RandomApproximateLiteralsParseBackToTheSameBits) {
  using limits = std::numeric_limits<double>;
  // Edges of the format come first: both zeros, the largest, smallest normal and smallest
  // subnormal numbers, and the neighbours of the smallest normal number and of 1. 9007199254740993
  // is 2^53+1, which no double holds, so the constant is already rounded; 1e23 has no exact double
  // either and is a classic trap for shortest printing. The last two are the ends of the 32-bit
  // integer range.
  std::vector<double> numbers = {0.0,
                                 -0.0,
                                 limits::max(),
                                 -limits::max(),
                                 limits::min(),
                                 -limits::min(),
                                 limits::denorm_min(),
                                 -limits::denorm_min(),
                                 std::nextafter(limits::min(), 0.0),
                                 std::nextafter(1.0, 2.0),
                                 9007199254740993.0,
                                 5e-324 * 3,
                                 1e23,
                                 2147483647.0,
                                 -2147483648.0};
  // Random bit patterns: every exponent alike, subnormals included.
  std::mt19937_64 random(20261216);
  // The 15 fixed numbers count towards the 1500, so 1485 random ones are added. The seed is
  // constant and the standard fixes this engine's sequence, so each run draws the same patterns.
  while (numbers.size() < 1500) {
    const uint64_t bits = random();
    double number = 0;
    // Copying the bytes is the defined way to read an integer's bits as a double; a pointer cast
    // would break the aliasing rules.
    std::memcpy(&number, &bits, sizeof number);
    // Infinities and NaNs are dropped, as there is no numeric literal to print for them.
    if (std::isfinite(number)) numbers.push_back(number);
  }
  // Random magnitudes near 1, where shortest digits are short.
  std::uniform_real_distribution<double> near(-1000.0, 1000.0);
  // Rounds to three decimals, so 12.3456 becomes 12.346 and has few digits to print, whereas the
  // random bit patterns above mostly need about 17.
  for (int i = 0; i < 300; ++i) numbers.push_back(std::round(near(random) * 1000.0) / 1000.0);
  // All three approximate classes must hold the full double. If CTavReal or CTavFloat narrowed it
  // to single precision, the comparison of bits would fail for most of these numbers.
  for (double number : numbers) {
    CTavDouble d;
    d.SetDouble(number);
    ExpectApproximateRoundTrip(d, number);
    CTavReal r;
    r.SetDouble(number);
    ExpectApproximateRoundTrip(r, number);
    CTavFloat f(2);
    f.SetDouble(number);
    ExpectApproximateRoundTrip(f, number);
  }
}

}  // namespace
