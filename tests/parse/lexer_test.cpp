// Tests of the lexer: every token kind, the sign rule, literals of every kind
// with their value types and values, interval qualifiers, the conditions in
// the order the scan meets them, and lexer copies that keep their literals.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tav/foundation/file.h"
#include "tav/foundation/numparse.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/parse/lexer.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tests/foundation/raised.h"
#include "tests/support/fixture.h"

namespace {

// Fixes the lexer's behaviour mostly through tables of texts. Lex runs a lexer over a text and
// Describe turns each token into a short string, so a row needs just the text and either the
// expected strings or the condition it raises. Tests of intervals, qualifiers and copies drive a
// lexer directly, because there the order of calls matters: NextToken moves on, and the accessors
// then describe the token it stopped at. Wide and Narrow convert between the tables' plain strings
// and the lexer's 16-bit text.
std::string Narrow(const CTavUcStr& s) {
  std::string out;
  for (int32_t i = 0; i < s.Length(); ++i) {
    char16_t c = s.Text()[i];
    out += c < 0x80 ? char(c) : '?';
  }
  return out;
}

// Turns each byte into one 16-bit character. The cast to unsigned char comes first because a plain
// char may be signed: byte 0xE9 would otherwise be sign-extended to 0xFFE9.
CTavUcStr Wide(const std::string& s) {
  CTavUcStr out;
  for (char c : s) out.Append(char16_t(static_cast<unsigned char>(c)));
  return out;
}

// Uses to_chars because it gives the shortest text that reads back as the same double, so .5e-1
// becomes "0.05" without trailing digits. It writes no terminating zero, hence the string is built
// from the start of the buffer and the returned end.
std::string DoubleText(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// A literal as "<kind>:<value>": int, dec and dbl with the number, chr with
// the text, bit with the binary digits, others by their SQL literal.
std::string DescribeLiteral(const CTavValue* v) {
  // A literal token without a value becomes a visible mismatch in the token list instead of a null
  // dereference.
  if (!v) return "lit:none";
  double d = 0;
  CTavUcStr text;
  // The prefix comes from the value's type, so tables can tell equal numbers apart: "5" gives
  // int:5, while "5." gives dec:5.
  switch (v->TypeCode()) {
    case kTavTypeInteger:
      v->GetDouble(&d);
      return "int:" + DoubleText(d);
    case kTavTypeDecimal:
      v->GetDouble(&d);
      return "dec:" + DoubleText(d);
    case kTavTypeDouble:
      v->GetDouble(&d);
      return "dbl:" + DoubleText(d);
    case kTavTypeVarchar:
      // The cast relies on the type code just tested, and the bit string case below does the same.
      // A new case has to pair its code with the matching class.
      return "chr:" + Narrow(static_cast<const CTavChar*>(v)->Text());
    case kTavTypeBitVarying:
      // Hexadecimal and binary literals both end up here as binary digits, four for each
      // hexadecimal digit: X'1F' reads 00011111.
      static_cast<const CTavBit*>(v)->GetBin(&text);
      return "bit:" + Narrow(text);
    default:
      // Datetime and interval values print with their own keyword, such as DATE or INTERVAL, so
      // they need no prefix.
      v->PrintLiteral(&text);
      return Narrow(text);
  }
}

std::string Describe(const CTavLexer& lexer) {
  int32_t code = lexer.TokenCode();
  if (code == kTavTokLiteral) return DescribeLiteral(lexer.CurrentLiteral());
  // The prefix shows whether the name was quoted. The rows for select need this: the bare word
  // gives a reserved word's code, while the quoted one gives dq:select.
  if (code == kTavTokIdent) return (lexer.CurrentIdent().IsDelimited() ? "dq:" : "id:") + Narrow(lexer.CurrentIdent().Name());
  if (code == kTavTokNamedParam) return "par:" + Narrow(lexer.CurrentIdent().Name());
  // Function words share one code per group, and the sub-code tells the members apart. For
  // example, count gives fn239.1 and upper gives fn241.5.
  if (code >= kTavTokSetFunction && code <= kTavTokCurrentFunction)
    return "fn" + std::to_string(code) + "." + std::to_string(lexer.FunctionSubCode());
  // Other tokens appear as their bare number, so "+" is "10" in the tables and a character that
  // starts no token is "0".
  return std::to_string(code);
}

struct Lexed {
  // Keeps the tokens read before a raise, because the list lives outside the function that
  // RaisedBy runs.
  std::vector<std::string> tokens;
  TavConditionCode raised = 0;
};

// Lexes `text` to its end (at most 100 tokens).
Lexed Lex(const std::string& text) {
  Lexed out;
  CTavLexer lexer(Wide(text));
  out.raised = RaisedBy([&] {
    // The limit ends the loop even if the lexer never reports the end of the text. The end token
    // itself is not stored, which is why empty and blank texts expect an empty list.
    for (int i = 0; i < 100 && lexer.NextToken() != kTavTokEndOfText; ++i) out.tokens.push_back(Describe(lexer));
  });
  return out;
}

using Tokens = std::vector<std::string>;

struct TokenCase {
  // Becomes the last part of the test's name, so googletest requires it to be unique within its
  // table and made of letters and digits.
  const char* name;
  const char* text;
  Tokens tokens;
};

// Carries no state of its own. One test body serves the three tables instantiated below for
// general tokens, signs and literals.
class LexerTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(LexerTokens, GiveTheTokenCodesAndValues) {
  const TokenCase& c = GetParam();
  Lexed got = Lex(c.text);
  // The condition is checked apart from the tokens, since a raise part way through would otherwise
  // show up merely as a list that is too short.
  EXPECT_EQ(got.raised, 0u) << c.text;
  EXPECT_EQ(got.tokens, c.tokens) << c.text;
}

// Token codes are written as numbers, so a renumbered code shows up here. The longest operator
// wins: "<>" is the single token 17, while ">>" is no operator and gives 20 twice. A character
// that starts no token gives 0 and the scan goes on behind it, as in "a # b". A point directly
// after digits belongs to the number, so "1.x" is dec:1 and X, whereas ". 5" is a period and then
// an integer.
const TokenCase kTokenCases[] = {
    {"EmptyText", "", {}},
    {"BlanksOnly", " \t\r\n ", {}},
    {"Plus", "a+b", {"id:A", "10", "id:B"}},
    {"Minus", "a-b", {"id:A", "11", "id:B"}},
    {"Star", "a*b", {"id:A", "12", "id:B"}},
    {"Slash", "a/b", {"id:A", "13", "id:B"}},
    {"Concat", "a||b", {"id:A", "15", "id:B"}},
    {"SingleBarIsNoToken", "a|b", {"id:A", "0", "id:B"}},
    {"Equals", "a=b", {"id:A", "16", "id:B"}},
    {"NotEquals", "a<>b", {"id:A", "17", "id:B"}},
    {"Less", "a<b", {"id:A", "18", "id:B"}},
    {"LessEqual", "a<=b", {"id:A", "19", "id:B"}},
    {"Greater", "a>b", {"id:A", "20", "id:B"}},
    {"GreaterEqual", "a>=b", {"id:A", "21", "id:B"}},
    {"DoubleGreaterIsTwoTokens", ">>", {"20", "20"}},
    {"Parentheses", "(a)", {"22", "id:A", "23"}},
    {"Comma", "a,b", {"id:A", "24", "id:B"}},
    {"Period", "t.c", {"id:T", "25", "id:C"}},
    {"NamedParameter", ":p1", {"par:P1"}},
    {"ColonAlone", "a : 1", {"id:A", "26", "int:1"}},
    {"AtSign", "t@srv", {"id:T", "27", "id:SRV"}},
    {"QuestionMark", "a = ?", {"id:A", "16", "4"}},
    {"SemicolonIsNoToken", "a;", {"id:A", "0"}},
    {"RegularIdentifierIsUpperCased", "abc_1", {"id:ABC_1"}},
    {"ReservedWordsAnyCase", "select Select SELECT", {std::to_string(kTavTokSelect), std::to_string(kTavTokSelect), std::to_string(kTavTokSelect)}},
    {"DecAndDecimalShareACode", "dec decimal declare", {"76", "76", "77"}},
    {"FirstAndLastReservedWords", "absolute zone", {"28", "238"}},
    {"SetFunctionWord", "avg count max min sum", {"fn239.0", "fn239.1", "fn239.2", "fn239.3", "fn239.4"}},
    {"NumericFunctionWord", "char_length character_length position", {"fn240.1", "fn240.1", "fn240.4"}},
    {"StringFunctionWord", "convert upper", {"fn241.0", "fn241.5"}},
    {"CurrentFunctionWord", "current_date current_timestamp", {"fn242.0", "fn242.2"}},
    {"DateKeywordWithoutLiteral", "DATE,", {"73", "24"}},
    {"TimeKeywordWithoutLiteral", "TIME WITH", {std::to_string(kTavTokTime), std::to_string(kTavTokWith)}},
    {"IntervalKeywordWithoutLiteral", "INTERVAL DAY", {"131", "74"}},
    {"LowerCaseXIsIdentifierThenString", "x'1F'", {"id:X", "chr:1F"}},
    {"LowerCaseBIsIdentifierThenString", "b'1'", {"id:B", "chr:1"}},
    {"NationalPrefixIsIdentifierThenString", "N'abc'", {"id:N", "chr:abc"}},
    {"LineBreaksAreBlanks", "a\r\nb", {"id:A", "id:B"}},
    {"OtherCharacter", "a # b", {"id:A", "0", "id:B"}},
    {"DelimitedIdentifierKeepsCase", "\"MixedCase\"", {"dq:MixedCase"}},
    {"DelimitedIdentifierDoubledQuote", "\"a\"\"b\"", {"dq:a\"b"}},
    {"DelimitedReservedWord", "\"select\"", {"dq:select"}},
    {"LineBreaksInDelimitedIdentifierAreKept", "\"a\r\nb\"", {"dq:a\r\nb"}},
    {"NumberThenWord", "1.x", {"dec:1", "id:X"}},
    {"PointWithoutDigitIsPeriod", ". 5", {"25", "int:5"}},
};
// The generator names each test after its row. Without it googletest would number the tests, and
// inserting a row would shift the names of those after it.
INSTANTIATE_TEST_SUITE_P(Table, LexerTokens, ::testing::ValuesIn(kTokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The sign rule: a "+" or "-" folds into a following number only where an
// operand is expected.
const TokenCase kSignCases[] = {
    {"SignAfterEquals", "a=-1", {"id:A", "16", "int:-1"}},
    {"NoSignAfterLess", "a<-1", {"id:A", "18", "11", "int:1"}},
    {"NoSignAfterIdentifier", "a- 1", {"id:A", "11", "int:1"}},
    {"PlusSignInParentheses", "(+5)", {"22", "int:5", "23"}},
    {"UnaryPlusBeforeWordDisappears", "= + b", {"16", "id:B"}},
    {"UnaryMinusBeforeWordStays", "= - b", {"16", "11", "id:B"}},
    {"DoubleDashIsNoComment", "a--5", {"id:A", "11", "int:-5"}},
    {"SignAtTextStart", "-7", {"int:-7"}},
    {"SignAfterComma", "1,-2", {"int:1", "24", "int:-2"}},
    {"SignAfterStar", "2*-3", {"int:2", "12", "int:-3"}},
    {"SignAfterNotEquals", "a<>-3", {"id:A", "17", "int:-3"}},
    {"NoSignAfterLiteral", "1-2", {"int:1", "11", "int:2"}},
    {"NoSignAfterParenthesis", "(1)-2", {"22", "int:1", "23", "11", "int:2"}},
    {"NoSignAfterGreaterEqual", "a>=-2", {"id:A", "21", "11", "int:2"}},
    {"SignBeforePointNumber", "= -.5", {"16", "dec:-0.5"}},
    {"SignBeforeBareDot", "= -.a", {"16", "11", "25", "id:A"}},
    {"SignedDecimal", "(-1.25)", {"22", "dec:-1.25", "23"}},
};
// What comes before the sign decides. In "a--5" the first minus follows a name and stays the
// operator 11; the second follows an operator and folds into int:-5. The comparison operators
// differ here: "=" and "<>" let a sign fold, "<" and ">=" do not, so "a<-1" gives 18, 11 and
// int:1. Before a word, a unary plus vanishes but a minus is kept.
INSTANTIATE_TEST_SUITE_P(SignRule, LexerTokens, ::testing::ValuesIn(kSignCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The form of a number picks its type: an exponent makes a double, a point makes a decimal, and
// plain digits make an integer up to 2147483646. The largest 32-bit value, 2147483647, is already
// a decimal, and so is its negative. A line break inside a string turns into a blank, unlike in a
// delimited identifier, where it is kept. Intervals print their leading field with four digits, so
// '1-11' comes back as '0001-11'.
const TokenCase kLiteralCases[] = {
    {"IntegerBelowBound", "2147483646", {"int:2147483646"}},
    {"BoundIsDecimal", "2147483647", {"dec:2147483647"}},
    {"NegativeBoundIsDecimal", "(-2147483647)", {"22", "dec:-2147483647", "23"}},
    {"Fraction", "1.5", {"dec:1.5"}},
    {"TrailingPoint", "5.", {"dec:5"}},
    {"LeadingPoint", ".25", {"dec:0.25"}},
    {"Exponent", "1e3", {"dbl:1000"}},
    {"ExponentWithSign", "1E+3", {"dbl:1000"}},
    {"PointAndNegativeExponent", ".5e-1", {"dbl:0.05"}},
    {"QuotedString", "'abc'", {"chr:abc"}},
    {"DoubledQuote", "'It''s'", {"chr:It's"}},
    {"EmptyString", "''", {"chr:"}},
    {"LineBreakInStringIsBlank", "'a\nb'", {"chr:a b"}},
    {"TwoStringsAreTwoTokens", "'a' 'b'", {"chr:a", "chr:b"}},
    {"BitString", "B'101'", {"bit:101"}},
    {"EmptyBitString", "B''", {"bit:"}},
    {"HexString", "X'1F'", {"bit:00011111"}},
    {"HexLowerCaseDigits", "X'a'", {"bit:1010"}},
    {"Date", "DATE '1996-02-29'", {"DATE '1996-02-29'"}},
    {"DateAnyCaseKeyword", "date'2000-12-31'", {"DATE '2000-12-31'"}},
    {"Time", "TIME '23:59:59.5'", {"TIME '23:59:59.5'"}},
    {"TimeWithZone", "TIME '10:00:00+13:00'", {"TIME '10:00:00+13:00'"}},
    {"Timestamp", "TIMESTAMP '1996-01-01 10:00:00'", {"TIMESTAMP '1996-01-01 10:00:00'"}},
    {"IntervalYearToMonth", "INTERVAL '1-11' YEAR TO MONTH", {"INTERVAL '0001-11' YEAR TO MONTH"}},
    {"IntervalNegative", "INTERVAL -'3' DAY", {"INTERVAL -'0003' DAY"}},
    {"IntervalThenNextToken", "INTERVAL '5' SECOND, 1", {"INTERVAL '0005' SECOND", "24", "int:1"}},
};
// Third set of parameters for the same test. The prefixes Table, SignRule and Literals keep the
// generated names apart, so each has to stay unique for this fixture.
INSTANTIATE_TEST_SUITE_P(Literals, LexerTokens, ::testing::ValuesIn(kLiteralCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Conditions ----------------------------------------------------------------------------

struct RaiseCase {
  const char* name;
  // A std::string and not a char pointer, because the rows that test limits build their texts by
  // repeating a character.
  std::string text;
  TavConditionCode code;
};

class LexerRaises : public ::testing::TestWithParam<RaiseCase> {};

TEST_P(LexerRaises, RaisesTheConditionOfTheFirstFault) {
  const RaiseCase& c = GetParam();
  // Tokens read before the fault are ignored; just the code counts. A text with several faults
  // therefore shows which check comes first.
  EXPECT_EQ(Lex(c.text).raised, c.code) << c.text;
}

// The length rows lie one past the limit: 2049 bits, 257 characters and 513 hexadecimal digits.
// The last two share code 0x3702. A missing closing quote gives 0x3703 for strings, names and
// datetimes, but for bit strings it gives the code of a wrong digit, 0x3704 or 0x3705. In 'abc''
// the two quotes stand for one quote character, so the string is still open when the text ends.
const RaiseCase kSyntaxCases[] = {
    {"BitStringTooLong", "B'" + std::string(2049, '1') + "'", 0x3701},
    {"StringOf257Characters", "'" + std::string(257, 'a') + "'", 0x3702},
    {"HexStringTooLong", "X'" + std::string(513, 'F') + "'", 0x3702},
    {"TextEndsInsideString", "'abc", 0x3703},
    {"TextEndsAfterDoubledQuote", "'abc''", 0x3703},
    {"TextEndsInsideDelimitedName", "\"abc", 0x3703},
    {"DateWithoutClosingQuote", "DATE '1996-01-01", 0x3703},
    {"TimeWithTrailingCharacter", "TIME '10:00:00x'", 0x3703},
    {"WrongHexDigit", "X'1G'", 0x3704},
    {"TextEndsInsideHexString", "X'1F", 0x3704},
    {"WrongBinaryDigit", "B'12'", 0x3705},
    {"TextEndsInsideBitString", "B'10", 0x3705},
    {"EmptyDelimitedIdentifier", "\"\"", 0x3748},
    {"IntroducerWithoutName", "_ 'abc'", 0x3777},
    {"IntroducerWithoutString", "_abc x", 0x37A7},
    {"IntroducerAtEnd", "_abc", 0x37A7},
    {"ExponentWithoutDigits", "1e", 0x2203},
    {"ExponentSignWithoutDigits", "1e+", 0x2203},
    {"NumberBeyondDoubleRange", std::string(400, '9'), 0x2203},
    {"ExponentBeyondDoubleRange", "1e999", 0x2203},
};
INSTANTIATE_TEST_SUITE_P(Syntax, LexerRaises, ::testing::ValuesIn(kSyntaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Several rows fix the order of the checks. '1996-13/01' has a bad month and a bad separator and
// gives the month's 0x2208, so a field is checked before the separator behind it. February has two
// codes: the 29th in a common year gives 0x2207, the 30th in a leap year 0x2208. Zone offsets of
// -13:00 and +14:00 give 0x2209, while the literal table above accepts +13:00.
const RaiseCase kDatetimeCases[] = {
    {"LeapDayInCommonYear", "DATE '1995-02-29'", 0x2207},
    {"ThirtiethFebruaryInLeapYear", "DATE '1996-02-30'", 0x2208},
    {"MonthThirteen", "DATE '1996-13-01'", 0x2208},
    {"MonthZero", "DATE '1996-00-01'", 0x2208},
    {"MonthMissing", "DATE '1996--01'", 0x2208},
    {"MonthCheckedBeforeSeparator", "DATE '1996-13/01'", 0x2208},
    {"YearMissing", "DATE '-01-01'", 0x2207},
    {"YearBeyondSixteenBits", "DATE '70000-01-01'", 0x2208},
    {"WrongSeparator", "DATE '1996/01/01'", 0x2207},
    {"DayMissing", "DATE '1996-01-'", 0x2207},
    {"DayZero", "DATE '1996-01-00'", 0x2207},
    {"April31", "DATE '1996-04-31'", 0x2207},
    {"HourTwentyFour", "TIME '24:00:00'", 0x2208},
    {"HourCheckedBeforeSeparator", "TIME '25-00-00'", 0x2208},
    {"HourMissing", "TIME ':00:00'", 0x2208},
    {"MinuteSixty", "TIME '10:60:00'", 0x2208},
    {"SecondsSixty", "TIME '10:00:60'", 0x2208},
    {"SecondsMissing", "TIME '10:00:'", 0x2208},
    {"PointWithoutFraction", "TIME '10:00:00.'", 0x2208},
    {"TimeSeparator", "TIME '10-00:00'", 0x2207},
    {"SecondSeparator", "TIME '10:00-00'", 0x2207},
    {"ZoneMinusThirteen", "TIME '10:00:00-13:00'", 0x2209},
    {"ZonePlusFourteen", "TIME '10:00:00+14:00'", 0x2209},
    {"ZoneSeparator", "TIME '10:00:00+05-00'", 0x2207},
    {"ZoneMinuteSixty", "TIME '10:00:00+05:60'", 0x2208},
    {"TimestampTwoBlanks", "TIMESTAMP '1996-01-01  10:00:00'", 0x2208},
    {"TimestampWithoutBlank", "TIMESTAMP '1996-01-01T10:00:00'", 0x2207},
    {"TimestampDateFaultFirst", "TIMESTAMP '1996-02-30 25:00:00'", 0x2208},
};
INSTANTIATE_TEST_SUITE_P(Datetime, LexerRaises, ::testing::ValuesIn(kDatetimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 0x220E means that the text does not fit its qualifier, 0x220F that a field is out of range, and
// the fit is checked first: '1-99' DAY TO HOUR gives 0x220E. Without a written precision the
// leading field has four digits, so 10000 days is too many. The value 65559 is 65536 + 23: cut to
// sixteen bits it would wrap to 23 and pass as a valid hour, but saturating keeps it out of range.
const RaiseCase kIntervalRaiseCases[] = {
    {"MonthsTwelve", "INTERVAL '1-12' YEAR TO MONTH", 0x220F},
    {"PatternDoesNotFitQualifier", "INTERVAL '1-2' HOUR TO MINUTE", 0x220E},
    {"FitCheckedBeforeRange", "INTERVAL '1-99' DAY TO HOUR", 0x220E},
    {"HoursTwentyFour", "INTERVAL '1 24' DAY TO HOUR", 0x220F},
    {"MinutesSixty", "INTERVAL '1 2:60' DAY TO MINUTE", 0x220F},
    {"SecondsSixty", "INTERVAL '1 2:3:60' DAY TO SECOND", 0x220F},
    {"HourToMinuteSixty", "INTERVAL '10:60' HOUR TO MINUTE", 0x220F},
    {"MinuteToSecondSixty", "INTERVAL '10:60' MINUTE TO SECOND", 0x220F},
    {"LeadingFieldBeyondPrecision", "INTERVAL '10000' DAY", 0x220F},
    {"LeadingFieldWithinWrittenPrecision", "INTERVAL '100' DAY(2)", 0x220F},
    {"FurtherColon", "INTERVAL '1:2:3:4' HOUR TO SECOND", 0x220E},
    {"FractionAfterYearMonth", "INTERVAL '1-2.5' YEAR TO MONTH", 0x220E},
    {"FractionAfterDayHour", "INTERVAL '1 2.5' DAY TO HOUR", 0x220E},
    {"FractionOnDay", "INTERVAL '1.5' DAY", 0x220E},
    {"FractionOnHourToMinute", "INTERVAL '1:30.5' HOUR TO MINUTE", 0x220E},
    {"MissingClosingQuote", "INTERVAL '1 DAY", 0x220E},
    {"SignWithoutQuote", "INTERVAL - 5 DAY", 0x220E},
    {"MissingQualifier", "INTERVAL '1'", 0x220E},
    {"WordIsNoQualifier", "INTERVAL '1' days", 0x220E},
    {"SixteenBitFieldSaturates", "INTERVAL '1 65559' DAY TO HOUR", 0x220F},
};
INSTANTIATE_TEST_SUITE_P(Interval, LexerRaises, ::testing::ValuesIn(kIntervalRaiseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Interval literals: type, qualifier and fields -------------------------------------

struct IntervalCase {
  const char* name;
  const char* text;
  int32_t code;
  // The sign is kept apart from the fields, which hold magnitudes: -'2-3' YEAR TO MONTH is
  // expected as 1, 2 and 3.
  int32_t negative;
  uint32_t days, hours, minutes;  // day-time fields (year-month: years, months, -)
  double seconds;
};

class LexerIntervals : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(LexerIntervals, HoldTheirQualifierAndFields) {
  const IntervalCase& c = GetParam();
  CTavLexer lexer(Wide(c.text));
  // Reading the token and checking its kind are ASSERTs, since the lines below cast and
  // dereference the current literal.
  ASSERT_EQ(RaisedBy([&] { lexer.NextToken(); }), 0u);
  ASSERT_EQ(lexer.TokenCode(), kTavTokLiteral);
  ASSERT_EQ(lexer.IsIntervalLiteral(), 1);
  const CTavValue* v = lexer.CurrentLiteral();
  EXPECT_EQ(v->IntervalCode(), c.code);
  EXPECT_EQ(v->IsNull(), 0);
  // Year-month and day-time intervals are different classes, so this test has to come before
  // either static_cast.
  if (v->IsYearMonth()) {
    // Starts at -1, which no row expects, so a GetFields that left the sign unwritten would fail
    // the comparison.
    int32_t negative = -1;
    uint32_t years = 0, months = 0;
    ASSERT_EQ(static_cast<const CTavIntervalYM*>(v)->GetFields(&negative, &years, &months), 1);
    EXPECT_EQ(negative, c.negative);
    // Year-month rows reuse the day and hour columns: for '1-11' YEAR TO MONTH, days holds the 1
    // year and hours the 11 months.
    EXPECT_EQ(years, c.days);
    EXPECT_EQ(months, c.hours);
  } else {
    const auto* dt = static_cast<const CTavIntervalDT*>(v);
    EXPECT_EQ(dt->IsNegative(), c.negative);
    int32_t negative = 0, days = 0, hours = 0, minutes = 0;
    // Also starts at an impossible value. Many rows expect 0 seconds, so starting at 0 would hide
    // a field that was not written.
    double seconds = -1;
    ASSERT_EQ(dt->GetFields(&negative, &days, &hours, &minutes, &seconds), 1);
    EXPECT_EQ(uint32_t(days), c.days);
    EXPECT_EQ(uint32_t(hours), c.hours);
    EXPECT_EQ(uint32_t(minutes), c.minutes);
    EXPECT_DOUBLE_EQ(seconds, c.seconds);
  }
  // The end must follow at once: the qualifier, with any precision in parentheses, belongs to the
  // literal's token and leaves nothing behind.
  EXPECT_EQ(lexer.NextToken(), kTavTokEndOfText);
}

// The qualifier and not the text decides what the numbers mean. '10:30' is 10 hours and 30 minutes
// under HOUR TO MINUTE, but 10 minutes and 30 seconds under MINUTE TO SECOND. Fields outside the
// qualifier are expected as 0.
const IntervalCase kIntervalCases[] = {
    {"Year", "INTERVAL '12' YEAR", kTavIvYear, 0, 12, 0, 0, 0},
    {"Month", "INTERVAL '7' MONTH", kTavIvMonth, 0, 0, 7, 0, 0},
    {"YearToMonth", "INTERVAL '1-11' YEAR TO MONTH", kTavIvYearToMonth, 0, 1, 11, 0, 0},
    {"NegativeYearToMonth", "INTERVAL -'2-3' YEAR TO MONTH", kTavIvYearToMonth, 1, 2, 3, 0, 0},
    {"PlusSign", "INTERVAL +'2' DAY", kTavIvDay, 0, 2, 0, 0, 0},
    {"Day", "INTERVAL '3' DAY", kTavIvDay, 0, 3, 0, 0, 0},
    {"NegativeDay", "INTERVAL -'3' DAY", kTavIvDay, 1, 3, 0, 0, 0},
    {"Hour", "INTERVAL '5' HOUR", kTavIvHour, 0, 0, 5, 0, 0},
    {"Minute", "INTERVAL '45' MINUTE", kTavIvMinute, 0, 0, 0, 45, 0},
    {"SecondExactly", "INTERVAL '5' SECOND", kTavIvSecond, 0, 0, 0, 0, 5.0},
    {"SecondWithFraction", "INTERVAL '5.25' SECOND", kTavIvSecond, 0, 0, 0, 0, 5.25},
    {"DayToHour", "INTERVAL '1 2' DAY TO HOUR", kTavIvDayToHour, 0, 1, 2, 0, 0},
    {"DayToMinute", "INTERVAL '1 2:3' DAY TO MINUTE", kTavIvDayToMinute, 0, 1, 2, 3, 0},
    {"DayToSecond", "INTERVAL '1 2:3:4.5' DAY TO SECOND", kTavIvDayToSecond, 0, 1, 2, 3, 4.5},
    {"HourToMinute", "INTERVAL '10:30' HOUR TO MINUTE", kTavIvHourToMinute, 0, 0, 10, 30, 0},
    {"HourToSecond", "INTERVAL '1:2:3' HOUR TO SECOND", kTavIvHourToSecond, 0, 0, 1, 2, 3.0},
    {"MinuteToSecond", "INTERVAL '10:30' MINUTE TO SECOND", kTavIvMinuteToSecond, 0, 0, 0, 10, 30.0},
    {"MinuteToSecondFraction", "INTERVAL '10:30.125' MINUTE TO SECOND(3)", kTavIvMinuteToSecond, 0, 0, 0, 10,
     30.125},
    {"LeadingPrecisionSix", "INTERVAL '999999' DAY(6)", kTavIvDay, 0, 999999, 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, LexerIntervals, ::testing::ValuesIn(kIntervalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Precisions of the literal's type: those written in its qualifier; without
// a written fractional precision, the count of fraction digits (at most 8),
// so that the literal keeps the value it was written with.
TEST(LexerInterval, LiteralTakesThePrecisionsOfItsQualifier) {
  struct Row {
    const char* text;
    // A leading precision that is not written is expected as 4. A written fractional precision
    // wins over the digits: '1.26' SECOND(2,1) has two digits but precision 1.
    int32_t leading, fractional;
  } rows[] = {
      {"INTERVAL '1.26' SECOND(2,1)", 2, 1},
      {"INTERVAL '1' YEAR(6)", 6, 0},
      {"INTERVAL '1' DAY", 4, 0},
      {"INTERVAL '1 2:3:4.5' DAY TO SECOND", 4, 1},
      {"INTERVAL '1:2.125' MINUTE(3) TO SECOND", 3, 3},
      {"INTERVAL '1:2.125' MINUTE TO SECOND(2)", 4, 2},
      {"INTERVAL '1.123456789' SECOND", 4, 8},
      {"INTERVAL '5' SECOND", 4, 0},
  };
  // The row with nine fraction digits reaches the upper limit and is expected as 8. '5' SECOND has
  // no fraction digits and gives 0.
  for (const Row& r : rows) {
    CTavLexer lexer(Wide(r.text));
    ASSERT_EQ(lexer.NextToken(), kTavTokLiteral) << r.text;
    EXPECT_EQ(lexer.CurrentLiteral()->LeadingPrecision(), r.leading) << r.text;
    EXPECT_EQ(lexer.CurrentLiteral()->FractionalPrecision(), r.fractional) << r.text;
  }
}

TEST(LexerInterval, LiteralTokenStartsAtItsKeyword) {
  CTavLexer lexer(Wide("a , INTERVAL '1' DAY(2) b"));
  ASSERT_EQ(lexer.NextToken(), kTavTokIdent);
  ASSERT_EQ(lexer.NextToken(), kTavTokComma);
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  EXPECT_EQ(lexer.TokenStart(), 4);  // the blank before INTERVAL
  // The words and precision of the qualifier are read inside one NextToken call, yet the previous
  // code is still the comma, as if the literal were a single word.
  EXPECT_EQ(lexer.PreviousCode(), kTavTokComma);
  // The name b comes next, which shows that DAY(2) was used up by the literal.
  ASSERT_EQ(lexer.NextToken(), kTavTokIdent);
  EXPECT_EQ(Narrow(lexer.CurrentIdent().Name()), "B");
}

// --- Interval qualifiers read from tokens ------------------------------------------------

struct QualifierCase {
  const char* name;
  const char* text;
  int32_t code;  // 0: raises 0x220E
  // Expected results when the qualifier is valid. Rows with code 0 leave them at 0, and the test
  // returns before it looks at them.
  int32_t leading, fractional;
  int32_t after;  // code of the token after the qualifier's last one
};

class LexerQualifiers : public ::testing::TestWithParam<QualifierCase> {};

TEST_P(LexerQualifiers, ReadCodeAndPrecisions) {
  const QualifierCase& c = GetParam();
  CTavLexer lexer(Wide(c.text));
  // All three start at -1, a value that no row expects, so an output that was not set fails the
  // comparison.
  int32_t code = -1, leading = -1, fractional = -1;
  TavConditionCode raised = RaisedBy([&] {
    // The parser works from the current token, so the first field word has to be read before it is
    // called.
    lexer.NextToken();
    code = lexer.ParseIntervalQualifier(&leading, &fractional);
  });
  // After a raise the outputs are not examined, so nothing is promised about their content.
  if (c.code == 0) {
    EXPECT_EQ(raised, 0x220Eu) << c.text;
    return;
  }
  ASSERT_EQ(raised, 0u) << c.text;
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(leading, c.leading);
  EXPECT_EQ(fractional, c.fractional);
  // The parser has to look for a parenthesis or TO after a field word but must not use up a token
  // that is neither. In "DAY ," the comma is still the next token.
  EXPECT_EQ(lexer.NextToken(), c.after) << c.text;
}

// Unwritten precisions give 4 and 0; the largest accepted are 6 and 8. SECOND as the first field
// takes two numbers, as in SECOND(3, 8), while DAY(2, 3) raises. As the end field it takes one, so
// DAY(5) TO SECOND(6) gives 5 and 6. The end must be finer than the start, which refuses DAY TO
// DAY and MONTH TO YEAR, and YEAR goes no further than MONTH.
const QualifierCase kQualifierCases[] = {
    {"Year", "YEAR x", kTavIvYear, 4, 0, kTavTokIdent},
    {"Month", "MONTH", kTavIvMonth, 4, 0, kTavTokEndOfText},
    {"Day", "DAY ,", kTavIvDay, 4, 0, kTavTokComma},
    {"Hour", "HOUR", kTavIvHour, 4, 0, kTavTokEndOfText},
    {"Minute", "MINUTE", kTavIvMinute, 4, 0, kTavTokEndOfText},
    {"Second", "SECOND )", kTavIvSecond, 4, 0, kTavTokRParen},
    {"YearToMonth", "YEAR TO MONTH", kTavIvYearToMonth, 4, 0, kTavTokEndOfText},
    {"DayToHour", "DAY TO HOUR", kTavIvDayToHour, 4, 0, kTavTokEndOfText},
    {"DayToMinute", "DAY TO MINUTE", kTavIvDayToMinute, 4, 0, kTavTokEndOfText},
    {"DayToSecond", "DAY TO SECOND", kTavIvDayToSecond, 4, 0, kTavTokEndOfText},
    {"HourToMinute", "HOUR TO MINUTE", kTavIvHourToMinute, 4, 0, kTavTokEndOfText},
    {"HourToSecond", "HOUR TO SECOND", kTavIvHourToSecond, 4, 0, kTavTokEndOfText},
    {"MinuteToSecond", "MINUTE TO SECOND", kTavIvMinuteToSecond, 4, 0, kTavTokEndOfText},
    {"LeadingPrecision", "DAY(2) ,", kTavIvDay, 2, 0, kTavTokComma},
    {"LeadingPrecisionZero", "DAY(0)", kTavIvDay, 0, 0, kTavTokEndOfText},
    {"LeadingPrecisionSix", "YEAR(6) TO MONTH", kTavIvYearToMonth, 6, 0, kTavTokEndOfText},
    {"SecondLeadingAndFraction", "SECOND(3, 8) x", kTavIvSecond, 3, 8, kTavTokIdent},
    {"EndSecondFraction", "DAY(5) TO SECOND(6) x", kTavIvDayToSecond, 5, 6, kTavTokIdent},
    {"EndSecondWithoutFraction", "HOUR TO SECOND ,", kTavIvHourToSecond, 4, 0, kTavTokComma},
    {"EndSecondParenthesisNeedsFraction", "HOUR TO SECOND (", 0, 0, 0, 0},
    {"NotAFieldWord", "TO", 0, 0, 0, 0},
    {"LeadingPrecisionSeven", "DAY(7)", 0, 0, 0, 0},
    {"NegativePrecision", "DAY(-1)", 0, 0, 0, 0},
    {"PrecisionNotInteger", "DAY(2.5)", 0, 0, 0, 0},
    {"PrecisionMissing", "DAY()", 0, 0, 0, 0},
    {"ClosingParenthesisMissing", "DAY(2 TO HOUR", 0, 0, 0, 0},
    {"FractionOnlyAfterSecond", "DAY(2, 3)", 0, 0, 0, 0},
    {"FractionNine", "SECOND(2, 9)", 0, 0, 0, 0},
    {"EndFractionNine", "MINUTE TO SECOND(9)", 0, 0, 0, 0},
    {"EndFractionUnclosed", "MINUTE TO SECOND(3", 0, 0, 0, 0},
    {"YearToDay", "YEAR TO DAY", 0, 0, 0, 0},
    {"MonthToYear", "MONTH TO YEAR", 0, 0, 0, 0},
    {"DayToDay", "DAY TO DAY", 0, 0, 0, 0},
    {"HourToDay", "HOUR TO DAY", 0, 0, 0, 0},
    {"SecondToSecond", "SECOND TO SECOND", 0, 0, 0, 0},
    {"MinuteToHour", "MINUTE TO HOUR", 0, 0, 0, 0},
    {"YearToSecond", "YEAR TO SECOND", 0, 0, 0, 0},
    {"ToWithoutEnd", "DAY TO", 0, 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, LexerQualifiers, ::testing::ValuesIn(kQualifierCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Values and types of literals ------------------------------------------------------------

TEST(LexerLiteral, TypesOfTheSlots) {
  struct Row {
    const char* text;
    int32_t type;
    // Zero for values that are not datetimes. For the others, a zone written in the text is enough
    // to select the zoned type: TIME '10:00:00+01:00' needs no further words.
    int32_t datetime;
  };
  const Row rows[] = {
      {"1", kTavTypeInteger, 0},           {"1.5", kTavTypeDecimal, 0},
      {"1e1", kTavTypeDouble, 0},          {"'a'", kTavTypeVarchar, 0},
      {"B'1'", kTavTypeBitVarying, 0},     {"DATE '2000-01-01'", kTavTypeDatetime, kTavDtDate},
      {"TIME '10:00:00'", kTavTypeDatetime, kTavDtTime},
      {"TIMESTAMP '2000-01-01 10:00:00'", kTavTypeDatetime, kTavDtTimestamp},
      {"TIME '10:00:00+01:00'", kTavTypeDatetime, kTavDtTimeTz},
      {"TIMESTAMP '2000-01-01 10:00:00-01:30'", kTavTypeDatetime, kTavDtTimestampTz},
  };
  for (const Row& r : rows) {
    CTavLexer lexer(Wide(r.text));
    ASSERT_EQ(lexer.NextToken(), kTavTokLiteral) << r.text;
    EXPECT_EQ(lexer.CurrentLiteral()->TypeCode(), r.type) << r.text;
    EXPECT_EQ(lexer.CurrentLiteral()->DatetimeCode(), r.datetime) << r.text;
  }
}

// An exact literal keeps the digits as written, beyond what a double
// holds: it prints back as it was written.
TEST(LexerLiteral, ExactLiteralsPrintBackWithEveryDigit) {
  // The first text has 18 digits, more than a double can hold exactly, as whole numbers are exact
  // only up to 2^53, about 9.007e15. Going through a double anywhere would change the last digits.
  for (const char* text : {"123456789012345678", "999999999999999999", "3.14159265358979323846",
                           "0.000000000000000001", "12345678901234567890.5"}) {
    CTavLexer lexer(Wide(text));
    ASSERT_EQ(lexer.NextToken(), kTavTokLiteral) << text;
    CTavUcStr printed;
    // Prints the value itself, because DescribeLiteral reads decimals through GetDouble and would
    // lose the digits this test is about.
    lexer.CurrentLiteral()->PrintLiteral(&printed);
    EXPECT_EQ(Narrow(printed), text);
  }
}

TEST(LexerLiteral, TimeWithoutZoneAfterZonedTimeHasNoZone) {
  // Both literals go through the same lexer, so a zone left over from the first would show in the
  // second one's type or text.
  CTavLexer lexer(Wide("TIME '10:00:00+05:00' TIME '11:00:00'"));
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  EXPECT_EQ(lexer.CurrentLiteral()->DatetimeCode(), kTavDtTimeTz);
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  EXPECT_EQ(lexer.CurrentLiteral()->DatetimeCode(), kTavDtTime);
  CTavUcStr text;
  lexer.CurrentLiteral()->PrintLiteral(&text);
  EXPECT_EQ(Narrow(text), "TIME '11:00:00'");
}

TEST(LexerLiteral, CharacterLiteralIsVaryingOfLength256) {
  CTavLexer lexer(Wide("'ab  '"));
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  const auto* c = static_cast<const CTavChar*>(lexer.CurrentLiteral());
  EXPECT_EQ(c->IsVarying(), 1);
  // This is the length of the type, the same as the longest string accepted, and not the number of
  // characters written.
  EXPECT_EQ(c->Length(), 256);
  EXPECT_EQ(c->Coercibility(), kTavCoercible);
  // The two trailing blanks of the literal are not part of its text.
  EXPECT_EQ(Narrow(c->Text()), "ab");
}

TEST(LexerLiteral, StringOf256CharactersIsAccepted) {
  // The longest string allowed; the row with 257 characters in the syntax table is the other side
  // of this limit.
  Lexed got = Lex("'" + std::string(256, 'z') + "'");
  ASSERT_EQ(got.raised, 0u);
  EXPECT_EQ(got.tokens, Tokens{"chr:" + std::string(256, 'z')});
}

TEST(LexerLiteral, BitStringsAtTheirLimits) {
  Lexed bits = Lex("B'" + std::string(2048, '1') + "'");
  ASSERT_EQ(bits.raised, 0u);
  EXPECT_EQ(bits.tokens, Tokens{"bit:" + std::string(2048, '1')});
  Lexed hex = Lex("X'" + std::string(512, 'F') + "'");
  ASSERT_EQ(hex.raised, 0u);
  // 512 hexadecimal digits of four bits each make 2048 bits, so both notations end at the same
  // size and expect the same text.
  EXPECT_EQ(hex.tokens, Tokens{"bit:" + std::string(2048, '1')});
}

TEST(LexerLiteral, IntroducedStringTakesTheCharacterSet) {
  CTavLexer lexer(Wide("_cp1252 'abc'"));
  // The introducer and the string after it form one literal token, so a single call reads both.
  ASSERT_EQ(RaisedBy([&] { lexer.NextToken(); }), 0u);
  ASSERT_EQ(lexer.TokenCode(), kTavTokLiteral);
  const auto* c = static_cast<const CTavChar*>(lexer.CurrentLiteral());
  EXPECT_EQ(c->CharacterSetName().CompareNoCase("cp1252"), 0);
  // Naming a character set changes the coercibility from kTavCoercible, which a plain literal has,
  // to kTavImplicit.
  EXPECT_EQ(c->Coercibility(), kTavImplicit);
  EXPECT_EQ(Narrow(c->Text()), "abc");
  // The next plain literal is back in the active character set.
  lexer.SetText(Wide("'x'"));
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  EXPECT_EQ(static_cast<const CTavChar*>(lexer.CurrentLiteral())->Coercibility(), kTavCoercible);
}

TEST(LexerLiteral, IntroducedDelimitedIdentifierTakesTheCharacterSet) {
  // No blank is needed between the introducer and the quoted name; the test above has one before
  // its string, and both forms are accepted.
  CTavLexer lexer(Wide("_cp1252\"Name\""));
  ASSERT_EQ(lexer.NextToken(), kTavTokIdent);
  EXPECT_EQ(lexer.CurrentIdent().IsDelimited(), 1u);
  EXPECT_EQ(Narrow(lexer.CurrentIdent().CharSet()), "cp1252");
  EXPECT_EQ(Narrow(lexer.CurrentIdent().Name()), "Name");
}

TEST(LexerLiteral, UnknownCharacterSetRaisesItsCondition) {
  Lexed got = Lex("_nosuchset 'abc'");
  EXPECT_NE(got.raised, 0u);
  // The condition comes while the token is being read, before Lex can store anything, so the list
  // stays empty.
  EXPECT_TRUE(got.tokens.empty());
}

// Numeric literals are converted from their whole text: no digit buffer
// cuts them.
TEST(LexerNumber, SixtyDigitLiteralIsConvertedWhole) {
  const std::string digits = "123456789012345678901234567890123456789012345678901234567890";
  CTavLexer lexer(Wide(digits));
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  ASSERT_EQ(lexer.CurrentLiteral()->TypeCode(), kTavTypeDecimal);
  double got = 0;
  lexer.CurrentLiteral()->GetDouble(&got);
  // Sixty digits put the value near 1.23e59. The comparison is exact, so the result must be the
  // very double that this constant stands for.
  EXPECT_EQ(got, 1.2345678901234568e59);
}

TEST(LexerNumber, SeventyDigitLiteralKeepsItsMagnitude) {
  // A one and 69 zeros make 1e69. If the digits were cut at some length, the value would be too
  // small by a power of ten for each digit lost.
  CTavLexer lexer(Wide("1" + std::string(69, '0')));
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  double got = 0;
  lexer.CurrentLiteral()->GetDouble(&got);
  EXPECT_EQ(got, 1e69);
}

TEST(LexerNumber, LongExponentLiteralIsConvertedWhole) {
  // The digits alone are worth 1e-71, and the exponent 75 brings them to 1e4. The exponent stands
  // behind 73 characters, so a reader that stopped early would miss it and return almost zero.
  CTavLexer lexer(Wide("0." + std::string(70, '0') + "1e75"));
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  ASSERT_EQ(lexer.CurrentLiteral()->TypeCode(), kTavTypeDouble);
  double got = 0;
  lexer.CurrentLiteral()->GetDouble(&got);
  EXPECT_DOUBLE_EQ(got, 1e4);
}

TEST(LexerNumber, LeadingZerosKeepAnInteger) {
  // The text has 72 digits but its value is 42, so the choice between integer and decimal has to
  // rest on the value and not on the number of digits.
  CTavLexer lexer(Wide(std::string(70, '0') + "42"));
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  EXPECT_EQ(lexer.IsIntegerLiteral(), 1);
  EXPECT_EQ(lexer.IsUnsignedInteger(), 1);
}

// --- State: copies, token start, reset -----------------------------------------------------

TEST(LexerCopy, CopyKeepsDecimalLiteralAfterOriginalMovesOn) {
  CTavLexer lexer(Wide("1.5 2.75 B'1' 'x'"));
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  // Copied while the lexer stands on 1.5, so the copy holds both that value and the position right
  // behind it.
  CTavLexer saved(lexer);
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);  // 2.75 overwrites the original's slot
  EXPECT_EQ(DescribeLiteral(lexer.CurrentLiteral()), "dec:2.75");
  EXPECT_EQ(DescribeLiteral(saved.CurrentLiteral()), "dec:1.5");
  lexer = saved;  // step back
  EXPECT_EQ(lexer.TokenCode(), kTavTokLiteral);
  EXPECT_EQ(DescribeLiteral(lexer.CurrentLiteral()), "dec:1.5");
  // Assigning the copy back also restored the position, so 2.75 is read a second time.
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  EXPECT_EQ(DescribeLiteral(lexer.CurrentLiteral()), "dec:2.75");
}

TEST(LexerCopy, AssignedCopyKeepsBitLiteral) {
  CTavLexer lexer(Wide("B'101' B'1111' x"));
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  CTavLexer saved;
  // Goes through assignment into a lexer that was empty, where the test above used the copy
  // constructor.
  saved = lexer;
  // The second bit string replaces the value that the original held when it was copied; the saved
  // lexer must still show 101.
  ASSERT_EQ(lexer.NextToken(), kTavTokLiteral);
  ASSERT_EQ(lexer.NextToken(), kTavTokIdent);
  EXPECT_EQ(DescribeLiteral(saved.CurrentLiteral()), "bit:101");
  lexer = saved;
  EXPECT_EQ(DescribeLiteral(lexer.CurrentLiteral()), "bit:101");
  EXPECT_EQ(lexer.NextToken(), kTavTokLiteral);
  EXPECT_EQ(DescribeLiteral(lexer.CurrentLiteral()), "bit:1111");
}

TEST(LexerCopy, CopyOfEveryLiteralKindHasTheSameValue) {
  const char* texts[] = {"7",
                         "1.25",
                         "2e2",
                         "'abc'",
                         "X'0F'",
                         "DATE '1996-02-29'",
                         "TIME '10:11:12.5+02:00'",
                         "TIMESTAMP '1996-01-01 10:00:00'",
                         "INTERVAL '1-2' YEAR(3) TO MONTH",
                         "INTERVAL '1 2:3:4.5' DAY TO SECOND(3)"};
  for (const char* text : texts) {
    CTavLexer lexer(Wide(std::string(text) + " 'other'"));
    ASSERT_EQ(lexer.NextToken(), kTavTokLiteral) << text;
    const std::string before = DescribeLiteral(lexer.CurrentLiteral());
    CTavUcStr typeBefore;
    // The type is compared as well as the value, because precisions such as YEAR(3) belong to the
    // type and could get lost while the value stays right.
    lexer.CurrentLiteral()->PrintType(&typeBefore);
    CTavLexer saved(lexer);
    EXPECT_NE(saved.CurrentLiteral(), lexer.CurrentLiteral()) << text;  // its own slot
    lexer.NextToken();
    // The original moves on to a string, then to a new text and an integer, so a copy that shared
    // storage with it would change or dangle.
    lexer.SetText(Wide("0"));
    lexer.NextToken();
    EXPECT_EQ(DescribeLiteral(saved.CurrentLiteral()), before) << text;
    CTavUcStr typeAfter;
    saved.CurrentLiteral()->PrintType(&typeAfter);
    EXPECT_EQ(Narrow(typeAfter), Narrow(typeBefore)) << text;
  }
}

TEST(LexerCopy, CopyKeepsIdentifierFunctionCodeAndPosition) {
  CTavLexer lexer(Wide("abc count x"));
  ASSERT_EQ(lexer.NextToken(), kTavTokIdent);
  CTavLexer atIdent(lexer);
  ASSERT_EQ(lexer.NextToken(), kTavTokSetFunction);
  CTavLexer atCount(lexer);
  ASSERT_EQ(lexer.NextToken(), kTavTokIdent);
  EXPECT_EQ(Narrow(atIdent.CurrentIdent().Name()), "ABC");
  // The sub-code of count, the same 1 that the token table shows as fn239.1.
  EXPECT_EQ(atCount.FunctionSubCode(), 1);
  lexer = atIdent;
  EXPECT_EQ(Narrow(lexer.CurrentIdent().Name()), "ABC");
  EXPECT_EQ(lexer.NextToken(), kTavTokSetFunction);
  // The token being left counts as the previous one after a step back too. The sign rule depends
  // on what came before, so a copy has to carry it.
  EXPECT_EQ(lexer.PreviousCode(), kTavTokIdent);
  EXPECT_EQ(lexer.TokenStart(), atCount.TokenStart());
  EXPECT_EQ(lexer.Position(), atCount.Position());
}

TEST(LexerState, TokenStartCountsFromOneBeforeBlanks) {
  CTavLexer lexer(Wide("  ab  cd"));
  // Before the first NextToken there is no current token, and the start of 0 lies below any real
  // one.
  EXPECT_EQ(lexer.TokenCode(), kTavTokNone);
  EXPECT_EQ(lexer.TokenStart(), 0);
  lexer.NextToken();
  EXPECT_EQ(lexer.TokenStart(), 1);
  EXPECT_EQ(lexer.PreviousCode(), kTavTokNone);
  lexer.NextToken();
  // The name ab ends at the fourth character, so the next token's span begins with the blank at
  // the fifth, not with the letter c at the seventh.
  EXPECT_EQ(lexer.TokenStart(), 5);
  EXPECT_EQ(lexer.PreviousCode(), kTavTokIdent);
  EXPECT_EQ(lexer.NextToken(), kTavTokEndOfText);
  // Reading on past the end is allowed and gives the end code again.
  EXPECT_EQ(lexer.NextToken(), kTavTokEndOfText);
}

TEST(LexerState, ResetEmptiesTextLiteralsAndIdentifier) {
  CTavLexer lexer(Wide("abc 'x'"));
  lexer.NextToken();
  lexer.NextToken();
  // Makes sure that there is a literal to clear; without it the null check after Reset could pass
  // for the wrong reason.
  ASSERT_NE(lexer.CurrentLiteral(), nullptr);
  lexer.Reset();
  EXPECT_EQ(lexer.CurrentLiteral(), nullptr);
  EXPECT_EQ(lexer.CurrentIdent().Length(), 0);
  EXPECT_EQ(lexer.Text().Length(), 0);
  EXPECT_EQ(lexer.NextToken(), kTavTokEndOfText);
}

TEST(LexerState, StaysUsableAfterARaise) {
  CTavLexer lexer(Wide("X'1G'"));
  EXPECT_EQ(RaisedBy([&] { lexer.NextToken(); }), 0x3704u);
  // A new text replaces the one that failed, and the scan starts at its first character, so a
  // raise does not require a new lexer.
  lexer.SetText(Wide("a = 1"));
  EXPECT_EQ(Lex("a = 1").tokens, (Tokens{"id:A", "16", "int:1"}));
  EXPECT_EQ(lexer.NextToken(), kTavTokIdent);
  EXPECT_EQ(lexer.NextToken(), kTavTokEq);
  EXPECT_EQ(lexer.NextToken(), kTavTokLiteral);  // the sign rule starts afresh
}

// --- Token tests --------------------------------------------------------------------------

TEST(LexerTests, ClassifyTheCurrentToken) {
  struct Row {
    const char* text;
    // Expected answers, in the order of the checks below. "-12" is an integer but not an unsigned
    // one, "1.0" is no integer although its value is whole, and "outer" does not count as a join
    // word while "cross" and "JOIN" do.
    int field, quantifier, comparison, join, integer, unsignedInteger, interval;
  };
  const Row rows[] = {
      {"YEAR", 1, 0, 0, 0, 0, 0, 0},         {"second", 1, 0, 0, 0, 0, 0, 0},
      {"ANY", 0, 1, 0, 0, 0, 0, 0},          {"some", 0, 1, 0, 0, 0, 0, 0},
      {"all", 0, 1, 0, 0, 0, 0, 0},          {"<=", 0, 0, 1, 0, 0, 0, 0},
      {"=", 0, 0, 1, 0, 0, 0, 0},            {"||", 0, 0, 0, 0, 0, 0, 0},
      {"cross", 0, 0, 0, 1, 0, 0, 0},        {"JOIN", 0, 0, 0, 1, 0, 0, 0},
      {"outer", 0, 0, 0, 0, 0, 0, 0},        {"12", 0, 0, 0, 0, 1, 1, 0},
      {"-12", 0, 0, 0, 0, 1, 0, 0},          {"1.0", 0, 0, 0, 0, 0, 0, 0},
      {"INTERVAL '1' DAY", 0, 0, 0, 0, 0, 0, 1},
  };
  for (const Row& r : rows) {
    CTavLexer lexer(Wide(r.text));
    lexer.NextToken();
    EXPECT_EQ(lexer.IsDatetimeField(), r.field) << r.text;
    EXPECT_EQ(lexer.IsQuantifier(), r.quantifier) << r.text;
    EXPECT_EQ(lexer.IsComparisonOp(), r.comparison) << r.text;
    EXPECT_EQ(lexer.IsJoinWord(), r.join) << r.text;
    EXPECT_EQ(lexer.IsIntegerLiteral(), r.integer) << r.text;
    EXPECT_EQ(lexer.IsUnsignedInteger(), r.unsignedInteger) << r.text;
    EXPECT_EQ(lexer.IsIntervalLiteral(), r.interval) << r.text;
  }
}

TEST(LexerCodes, ReservedWordConstantsMatchTheWordTable) {
  const struct {
    const char* word;
    int32_t code;
  } rows[] = {{"ABSOLUTE", kTavTokAbsolute}, {"DEC", kTavTokDec},       {"DECIMAL", kTavTokDecimal},
              {"DECLARE", kTavTokDeclare},   {"INDEX", kTavTokIndex},   {"SELECT", kTavTokSelect},
              {"END_EXEC", kTavTokEndExec},  {"TIMESTAMP", kTavTokTimestamp}, {"ZONE", kTavTokZone}};
  // Compares the named constants with the lookup by word. DEC and DECIMAL are both listed because
  // they share one code.
  for (const auto& r : rows) EXPECT_EQ(TavReservedWordCode(CTavUcStr(r.word)), r.code) << r.word;
  for (int32_t i = 0; i < kTavReservedWordCount; ++i) {
    // The braces matter: with parentheses this line would declare a function taking an array
    // parameter. The words and codes are parallel arrays, so inserting a word means inserting its
    // code at the same index.
    CTavLexer lexer{CTavUcStr(kTavReservedWords[i])};
    EXPECT_EQ(lexer.NextToken(), kTavReservedWordCodes[i]) << kTavReservedWords[i];
  }
}

// Each lexer keeps its state to itself: lexers on several threads at once
// give the results of one alone.
TEST(LexerThreads, ParallelLexersDoNotShareState) {
  const std::string text = "SELECT a, 1.5, 'x', INTERVAL '1 2:3' DAY TO MINUTE FROM t WHERE b = -2";
  const Tokens expected = Lex(text).tokens;
  // Guards the comparison below: if lexing failed at once, the expected list would be empty and
  // equally empty results would count as a match. The interval with its qualifier is one of the 14
  // tokens, and so is -2.
  ASSERT_EQ(expected.size(), 14u);
  std::vector<std::thread> threads;
  // One int per thread, each written by its own thread alone. A vector of bool packs several flags
  // into one byte, so writing neighbouring flags from different threads would be a data race.
  std::vector<int> same(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The loop variable is captured by value because it changes while the threads run. The text,
    // the expected tokens and the results are shared by reference and outlive the threads, which
    // are joined below.
    threads.emplace_back([&, t] {
      bool ok = true;
      // After the first mismatch the && skips the remaining calls of Lex, and ok stays false.
      for (int i = 0; i < 200; ++i) ok = ok && Lex(text).tokens == expected;
      same[size_t(t)] = ok ? 1 : 0;
    });
  }
  // Joining comes before the results are read: it makes the threads' writes visible here, and
  // destroying a thread that is still joinable would end the program.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(same[size_t(t)], 1);
}

}  // namespace
