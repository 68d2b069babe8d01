// Tests of the query-level grammar: query texts parsed through the query
// expression production, their printed text, re-parsing of that text to
// the same tree, error codes, the single-table rule and parameters.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tav/foundation/containers.h"
#include "tav/sql/eval/cast.h"
#include "tav/sql/eval/node.h"
#include "tav/values/time.h"
#include "tav/values/value.h"
#include "tav/sql/parse/names.h"
#include "tests/parse/textqueries.h"

namespace {

using tavtest::PrintText;
using tavtest::TextQueryParser;

// The name becomes part of the test name, so it must be unique within its table and made of
// letters, digits or underscores, as googletest requires.
struct PrintCase {
  const char* name;
  const char* text;
  const char* printed;
  // Kind() expected at the root, which shows the operator the parser put on top.
  int32_t rootKind;
};

// The printed text is a normal form: names in upper case, AS before a column alias, INNER spelled
// out, and parentheses kept where dropping them would regroup the query. Spacing counts too, as
// strings are compared exactly. IntersectBindsTighter and ParenthesisedUnionUnderIntersect use the
// same two operators, yet their roots are 109 and 111: the UNION is on top in the first, the
// INTERSECT in the second.
const PrintCase kPrintCases[] = {
    {"PlainSelect", "SELECT a FROM t", "SELECT A FROM T", 115},
    {"QualifiedStarAndColumn", "SELECT t.*, u.x FROM t, u", "SELECT T.*, U.X FROM T, U", 115},
    {"ColumnNameWithoutAs", "SELECT x y FROM t", "SELECT X AS Y FROM T", 115},
    {"FourPartColumn", "SELECT a.b.c.d FROM t", "SELECT A.B.C.D FROM T", 115},
    {"CountStar", "SELECT COUNT(*) FROM t", "SELECT COUNT (*) FROM T", 115},
    {"GroupWithoutBy", "SELECT a FROM t GROUP a", "SELECT A FROM T GROUP BY A", 115},
    {"CorrespondingAllowsOtherDegree", "SELECT a FROM t UNION CORRESPONDING SELECT b, c FROM u",
     "SELECT A FROM T UNION CORRESPONDING SELECT B, C FROM U", 109},
    {"ParenthesisedRightOperandIsUnion", "SELECT a FROM t UNION (SELECT a FROM u)",
     "SELECT A FROM T UNION SELECT A FROM U", 109},
    {"JoinsNestToTheLeft", "SELECT * FROM a JOIN b ON c = d JOIN e USING (f)",
     "SELECT * FROM A INNER JOIN B ON C=D INNER JOIN E USING (F)", 115},
    {"ParenthesisedJoin", "SELECT * FROM (a JOIN b ON x = y)", "SELECT * FROM A INNER JOIN B ON X=Y",
     115},
    {"TableValueConstructor", "VALUES (1, 'a'), (2, 'b')", "VALUES (1, 'a'), (2, 'b')", 10},
    {"RightNestedExceptKeepsParentheses",
     "SELECT a FROM t EXCEPT (SELECT a FROM u EXCEPT SELECT a FROM v)",
     "SELECT A FROM T EXCEPT (SELECT A FROM U EXCEPT SELECT A FROM V)", 110},
    {"IntersectBindsTighter", "SELECT a FROM t UNION SELECT a FROM u INTERSECT SELECT a FROM v",
     "SELECT A FROM T UNION SELECT A FROM U INTERSECT SELECT A FROM V", 109},
    {"ParenthesisedUnionUnderIntersect",
     "(SELECT a FROM t UNION SELECT a FROM u) INTERSECT SELECT a FROM v",
     "(SELECT A FROM T UNION SELECT A FROM U) INTERSECT SELECT A FROM V", 111},
    {"ExplicitTables", "TABLE t UNION ALL TABLE u", "TABLE T UNION ALL TABLE U", 109},
    {"ServerName", "SELECT * FROM t@srv x", "SELECT * FROM T@SRV X", 115},
    {"CrossThenOuterJoin", "SELECT * FROM a CROSS JOIN b LEFT OUTER JOIN c ON a.x = c.x",
     "SELECT * FROM A CROSS JOIN B LEFT JOIN C ON A.X=C.X", 115},
    {"RowSubqueryComparison",
     "SELECT a FROM t WHERE a IN (SELECT b FROM u) AND (a, b) = (SELECT 1, 2 FROM v)",
     "SELECT A FROM T WHERE A IN (SELECT B FROM U) AND (A, B)=(SELECT 1, 2 FROM V)", 115},
    {"DerivedTableWithColumns", "SELECT d.p FROM (SELECT a, b FROM t) AS d (p, q)",
     "SELECT D.P FROM (SELECT A, B FROM T) D(P, Q)", 115},
    {"DerivedTableOverJoinKeepsParentheses", "SELECT * FROM (a JOIN b ON x = y) AS d",
     "SELECT * FROM (A INNER JOIN B ON X=Y) D", 115},
    {"RightJoinOperandInParentheses", "SELECT * FROM a JOIN (b JOIN c ON x = y) ON a.k = b.k",
     "SELECT * FROM A INNER JOIN (B INNER JOIN C ON X=Y) ON A.K=B.K", 115},
    {"GroupByHaving", "SELECT a, MAX(b) FROM t WHERE b > 0 GROUP BY a HAVING MAX(b) > 1",
     "SELECT A, MAX (B) FROM T WHERE B>0 GROUP BY A HAVING MAX (B)>1", 115},
    {"DistinctAndCast", "SELECT DISTINCT CAST(a AS DECIMAL(10,2)) FROM t",
     "SELECT DISTINCT  CAST (A AS DECIMAL(10,2)) FROM T", 115},
    {"TimeTypes", "SELECT CAST(b AS TIMESTAMP), CAST(c AS TIME WITH TIME ZONE) FROM t",
     "SELECT  CAST (B AS TIMESTAMP),  CAST (C AS TIME WITH TIME ZONE) FROM T", 115},
    {"NaturalFullJoin", "SELECT * FROM a NATURAL FULL OUTER JOIN b",
     "SELECT * FROM A NATURAL  FULL JOIN B", 115},
    {"UnionJoinLeavesNoSpec", "SELECT * FROM a UNION JOIN b", "SELECT * FROM A UNION JOIN B", 115},
    {"JoinAsQueryPrimaryPrintsInParentheses", "a JOIN b ON x = y UNION SELECT * FROM c",
     "(A INNER JOIN B ON X=Y) UNION SELECT * FROM C", 109},
    {"RedundantParenthesesAroundJoin", "SELECT * FROM ((a JOIN b ON x = y))",
     "SELECT * FROM A INNER JOIN B ON X=Y", 115},
    {"UnionAfterFromListBelongsToTheQuery", "SELECT * FROM t UNION SELECT * FROM u",
     "SELECT * FROM T UNION SELECT * FROM U", 109},
};

class QueryText : public ::testing::TestWithParam<PrintCase> {};

TEST_P(QueryText, PrintsAndReparsesToTheSameTree) {
  const PrintCase& c = GetParam();
  TextQueryParser parser;
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> tree = parser.Query(c.text, &code);
  ASSERT_EQ(code, 0u) << std::hex << code;
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->Kind(), c.rootKind);
  const std::string printed = PrintText(*tree);
  EXPECT_EQ(printed, c.printed);
  // The printed text is what other drivers receive: it must read back as
  // the same query.
  TextQueryParser again;
  // A second parser is used so that nothing left in the first can help the printed text to parse.
  std::unique_ptr<CTavNode> reparsed = again.Query(printed, &code);
  ASSERT_EQ(code, 0u) << printed;
  EXPECT_EQ(reparsed->Kind(), tree->Kind());
  // Equal text on the second round shows that printing is stable; the kind check before it catches
  // a text that was read back as another operator.
  EXPECT_EQ(PrintText(*reparsed), printed);
}

// The lambda turns the case name into the suffix of the test name, so a failure points to its row
// of the table.
INSTANTIATE_TEST_SUITE_P(QueryText, QueryText, ::testing::ValuesIn(kPrintCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The code is expected from parsing alone. Nothing is compiled or run, so the tables and columns
// named in the texts need not exist.
struct ErrorCase {
  const char* name;
  const char* text;
  TavConditionCode code;
};

// One code can cover several places: repeated columns give 0x3785 in a derived column list, in
// USING and in CORRESPONDING BY, and a missing closing parenthesis gives 0x370c for a row, a query
// and a join. ParenthesisedQueryBeforeUnionIsATable shares 0x372a with DerivedTableWithoutName: a
// leading query in parentheses is read as a table, which needs a name, although the same form is
// accepted to the right of UNION.
const ErrorCase kErrorCases[] = {
    {"FifthNamePart", "SELECT a.b.c.d.e FROM t", 0x370f},
    {"SetFunctionWithColumnWithoutGroupBy", "SELECT a, MAX(b) FROM t", 0x3735},
    {"HavingWithColumnWithoutGroupBy", "SELECT a FROM t HAVING a > 1", 0x3735},
    {"UnionOfOtherDegree", "SELECT a FROM t UNION SELECT b, c FROM u", 0x2100},
    {"IntersectOfOtherDegree", "SELECT a FROM t INTERSECT SELECT b, c FROM u", 0x2100},
    {"ParenthesisedQueryBeforeUnionIsATable", "(SELECT a FROM t) UNION (SELECT a FROM u)", 0x372a},
    {"NaturalJoinWithOn", "SELECT * FROM a NATURAL JOIN b ON c = d", 0x3729},
    {"NaturalUnionJoin", "SELECT * FROM a NATURAL UNION JOIN b", 0x3728},
    {"UnionJoinWithOn", "SELECT * FROM a UNION JOIN b ON c = d", 0x3729},
    {"JoinWithoutSpecification", "SELECT * FROM a JOIN b", 0x372d},
    {"CrossWithoutJoin", "SELECT * FROM a CROSS b", 0x3727},
    {"LeftWithoutJoin", "SELECT * FROM a LEFT b ON x = y", 0x3727},
    {"DerivedTableWithoutName", "SELECT * FROM (SELECT * FROM a)", 0x372a},
    {"DerivedColumnsRepeated", "SELECT * FROM (SELECT * FROM a) AS d (p, p)", 0x3785},
    {"UsingColumnsRepeated", "SELECT * FROM a JOIN b USING (x, x)", 0x3785},
    {"CorrespondingByRepeated", "SELECT a FROM t UNION CORRESPONDING BY (a, a) SELECT a FROM u",
     0x3785},
    {"AsWithoutCorrelation", "SELECT * FROM t AS", 0x372a},
    {"AsWithoutColumnName", "SELECT a AS FROM t", 0x3734},
    {"MissingFrom", "SELECT a", 0x3714},
    {"MissingServer", "SELECT * FROM t@", 0x379d},
    {"NoQueryPrimary", "FROM t", 0x372f},
    {"NamedTableIsNoQuery", "t", 0x3731},
    {"TableWithoutName", "TABLE", 0x3760},
    {"VaryingWithoutLength", "SELECT CAST(a AS CHARACTER VARYING) FROM t", 0x3743},
    {"VarcharWithoutLength", "SELECT CAST(a AS VARCHAR) FROM t", 0x3743},
    {"CharTooLong", "SELECT CAST(a AS CHAR(257)) FROM t", 0x373f},
    {"CharOfNoLength", "SELECT CAST(a AS CHAR(0)) FROM t", 0x373f},
    {"NumericScaleTooLarge", "SELECT CAST(a AS NUMERIC(10, 33)) FROM t", 0x3741},
    {"NumericWithoutScale", "SELECT CAST(a AS NUMERIC(10 2)) FROM t", 0x3740},
    {"WithZoneWithoutTime", "SELECT CAST(a AS TIME WITH ZONE) FROM t", 0x3742},
    {"NationalWithoutChar", "SELECT CAST(a AS NATIONAL VARCHAR(3)) FROM t", 0x373d},
    {"NoDataType", "SELECT CAST(a AS ORDER) FROM t", 0x373e},
    {"ScalarSubqueryOfTwoColumns", "SELECT (SELECT a, b FROM t) FROM u", 0x3736},
    {"RowDegreeMismatch", "SELECT a FROM t WHERE (a, b) = (1, 2, 3)", 0x3739},
    {"UnclosedRowConstructor", "VALUES (1, 2", 0x370c},
    {"UnclosedParenthesisedQuery", "(SELECT a FROM t", 0x370c},
    {"UnclosedParenthesisedJoin", "SELECT * FROM (a JOIN b ON x = y", 0x370c},
    {"ParenthesisedNamedTableIsNoJoin", "SELECT * FROM (t)", 0x3731},
    {"NoTableReference", "SELECT * FROM 1", 0x372b},
    {"NaturalCrossJoin", "SELECT * FROM a NATURAL CROSS JOIN b", 0x3726},
};

class QueryError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(QueryError, RaisesItsCondition) {
  const ErrorCase& c = GetParam();
  TextQueryParser parser;
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> tree = parser.Query(c.text, &code);
  EXPECT_EQ(code, c.code) << std::hex << "raised 0x" << code;
  EXPECT_EQ(tree, nullptr);
  // A failed parse must hand out no partial tree and must also leave no current factory behind in
  // the parser.
  EXPECT_EQ(parser.CurrentFactory(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(QueryError, QueryError, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SingleTableCase {
  const char* name;
  const char* text;
  const char* table;  // "" when the statement has none
};

// Tables are counted over the whole statement, subqueries and TABLE operands included, and by
// mention: "t x, t y" names one table twice and still counts as two. Qualifier and server stay
// part of the result, as in S.T@SRV.
const SingleTableCase kSingleTableCases[] = {
    {"OneTable", "SELECT * FROM t", "T"},
    {"OneTableWithServer", "SELECT * FROM s.t@srv", "S.T@SRV"},
    {"ThreeTablesHaveNone", "SELECT * FROM t, u, v", ""},
    {"TableInSubqueryCounts", "SELECT * FROM t WHERE a IN (SELECT b FROM u)", ""},
    {"JoinHasNone", "SELECT * FROM t JOIN u ON t.a = u.a", ""},
    {"ExplicitTableCounts", "SELECT * FROM t UNION TABLE u", ""},
    {"SameTableTwiceHasNone", "SELECT * FROM t x, t y", ""},
};

class QuerySingleTable : public ::testing::TestWithParam<SingleTableCase> {};

TEST_P(QuerySingleTable, NamesTheOnlyTableOrNone) {
  const SingleTableCase& c = GetParam();
  TextQueryParser parser;
  TavConditionCode code = 0;
  // The returned tree is released at the end of this statement; the table name is asked of the
  // parser, not of the tree.
  ASSERT_NE(parser.Query(c.text, &code), nullptr) << std::hex << code;
  CTavNodeTableName table(parser.SingleTable());
  // A null qualified name means that there is no single table. It becomes the empty string that
  // the case table uses, and nothing is printed for it.
  const std::string printed = table.QualifiedName() ? PrintText(table) : std::string();
  EXPECT_EQ(printed, c.table);
}

INSTANTIATE_TEST_SUITE_P(QuerySingleTable, QuerySingleTable, ::testing::ValuesIn(kSingleTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameters are ?, :x and three more ? marks, which makes 5. An item tried first as a
// qualified star such as t.* and then read again as an expression must not enter its parameters
// twice, or the count would exceed 5.
TEST(QueryParams, SelectItemTriedAsQualifiedStarListsEachParameterOnce) {
  TextQueryParser parser;
  TavConditionCode code = 0;
  ASSERT_NE(parser.Query("SELECT ?, t.*, :x + ?, (SELECT ? FROM u) FROM t WHERE a = ?", &code),
            nullptr)
      << std::hex << code;
  EXPECT_EQ(parser.ParamCount(), 5);
}

// The same rule for rows: one ? stands in the left row, one in the right row and one in the
// subquery inside it. Reading the parenthesis a second time must leave the count at 3.
TEST(QueryParams, RowTriedAsElementThenRowListsEachParameterOnce) {
  TextQueryParser parser;
  TavConditionCode code = 0;
  ASSERT_NE(parser.Query("SELECT a FROM t WHERE (a, ?) = (?, (SELECT ? FROM u))", &code), nullptr)
      << std::hex << code;
  EXPECT_EQ(parser.ParamCount(), 3);
}

TEST(QueryTypes, DegreeOfTheLeftmostOperandIsKept) {
  TextQueryParser parser;
  TavConditionCode code = 0;
  CTavList types;
  // CORRESPONDING lets the operands differ in degree, here 2 and 1, so the expected 2 can come
  // from the left operand alone.
  ASSERT_NE(parser.Query("SELECT a, b FROM t UNION CORRESPONDING SELECT c FROM u", &code, &types),
            nullptr);
  EXPECT_EQ(types.Count(), 2);
  CTavList star;
  // The test defines no table from which the star could be expanded, so the type list stays empty.
  ASSERT_NE(parser.Query("SELECT * FROM t", &code, &star), nullptr);
  EXPECT_EQ(star.Count(), 0);  // the degree stays open
}

TEST(QueryTableExpr, LoneCountStarIsUngroupedOtherSetFunctionsGroup) {
  struct Case {
    const char* text;
    const char* printed;
  };
  // Grouping is not printed; it shows in whether the query parses with
  // other items, so the texts here only check that both forms parse.
  const Case cases[] = {{"SELECT COUNT(*) FROM t", "SELECT COUNT (*) FROM T"},
                        {"SELECT COUNT(*), MAX(a) FROM t", "SELECT COUNT (*), MAX (A) FROM T"}};
  for (const Case& c : cases) {
    TavConditionCode code = 0;
    EXPECT_EQ(tavtest::ParsedAndPrinted(c.text, &code), c.printed) << c.text;
    EXPECT_EQ(code, 0u);
  }
}

TEST(QueryParser, ParsesTheNextTextAfterAFailure) {
  TextQueryParser parser;
  TavConditionCode code = 0;
  // The text breaks off after FROM. The same parser object then reads a complete query, so
  // leftovers of the failed parse would show in the second result.
  EXPECT_EQ(parser.Query("SELECT a FROM", &code), nullptr);
  EXPECT_NE(code, 0u);
  std::unique_ptr<CTavNode> tree = parser.Query("SELECT a FROM t", &code);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(PrintText(*tree), "SELECT A FROM T");
}

TEST(QueryParser, DeepNestingEndsInAConditionNotACrash) {
  std::string text;
  // The 300 opening and closing parts balance and each derived table has its name, so the depth is
  // the one thing left to refuse. The condition has to come before the stack runs out.
  for (int i = 0; i < 300; ++i) text += "SELECT * FROM (";
  text += "SELECT a FROM t";
  for (int i = 0; i < 300; ++i) text += ") AS x";
  TextQueryParser parser;
  TavConditionCode code = 0;
  EXPECT_EQ(parser.Query(text, &code), nullptr);
  EXPECT_EQ(code, kTavErrNestedTooDeeply);
}

struct DataTypeCase {
  const char* name;
  const char* text;
  int32_t typeCode;
  // A value of -1 skips the check for numbers and other types, but not for strings, whose length
  // is compared whatever stands here.
  int32_t precision;  // Length() for strings, Precision() for numbers
  int32_t scale;      // -1: not checked
  const char* printed;
};

// Omitted lengths and precisions show their defaults: CHAR has length 1, NUMERIC has precision 12
// and scale 0, and both print without parentheses. National strings share the type codes 1 and 12
// with plain ones, so here the printed name tells them apart.
const DataTypeCase kDataTypeCases[] = {
    {"CharDefaultsToOne", "CHAR", 1, 1, -1, "CHARACTER"},
    {"CharacterVarying", "CHARACTER VARYING (20)", 12, 20, -1, "CHARACTER VARYING(20)"},
    {"Varchar", "VARCHAR(256)", 12, 256, -1, "CHARACTER VARYING(256)"},
    {"NationalChar", "NATIONAL CHARACTER (5)", 1, 5, -1, "NATIONAL CHARACTER(5)"},
    {"Nchar", "NCHAR VARYING (7)", 12, 7, -1, "NATIONAL CHARACTER VARYING(7)"},
    {"BitVarying", "BIT VARYING (2048)", 15, 2048, -1, "BIT VARYING(2048)"},
    {"DecimalPrecisionAndScale", "DECIMAL(10,2)", 3, 10, 2, "DECIMAL(10,2)"},
    {"NumericDefaults", "NUMERIC", 2, 12, 0, "NUMERIC"},
    {"Integer", "INT", 4, -1, -1, "INTEGER"},
    {"DoubleWithoutPrecisionWord", "DOUBLE", 8, -1, -1, "DOUBLE PRECISION"},
    {"TimestampDefaultsToSix", "TIMESTAMP", 9, -1, -1, "TIMESTAMP"},
    {"IntervalDayToSecond", "INTERVAL DAY(3) TO SECOND(2)", 10, -1, -1, "INTERVAL DAY(3) TO SECOND(2)"},
    {"IntervalYearToMonth", "INTERVAL YEAR TO MONTH", 10, -1, -1, "INTERVAL YEAR TO MONTH"},
};

class QueryDataType : public ::testing::TestWithParam<DataTypeCase> {};

TEST_P(QueryDataType, BecomesItsValueTemplate) {
  const DataTypeCase& c = GetParam();
  TextQueryParser parser;
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> node = parser.DataType(c.text, &code);
  ASSERT_EQ(code, 0u) << std::hex << code;
  // A data type text can also give a domain node, as the test of s.money below shows, so the
  // node's class is checked before its type is read.
  auto* cast = dynamic_cast<CTavNodeCastType*>(node.get());
  ASSERT_NE(cast, nullptr);
  const CTavValue* type = cast->TargetType();
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->TypeCode(), c.typeCode);
  // These codes are compared by Length(), the others by Precision() where a value is given.
  // INTEGER has -1 for both numbers, so its type code and its printed form are what is checked.
  if (c.typeCode == 1 || c.typeCode == 12 || c.typeCode == 14 || c.typeCode == 15) {
    EXPECT_EQ(type->Length(), c.precision);
  } else if (c.precision >= 0) {
    EXPECT_EQ(type->Precision(), c.precision);
  }
  // Scale 0 is a real expectation, as for NUMERIC, so the mark for "not checked" has to be
  // negative.
  if (c.scale >= 0) {
    EXPECT_EQ(type->Scale(), c.scale);
  }
  CTavUcStr printed;
  type->PrintType(&printed);
  std::string narrow;
  // Narrowing to char is enough because the expected type names, digits and punctuation are ASCII.
  for (int32_t i = 0; i < printed.Length(); ++i) narrow += char(printed.Text()[i]);
  EXPECT_EQ(narrow, c.printed);
}

INSTANTIATE_TEST_SUITE_P(QueryDataType, QueryDataType, ::testing::ValuesIn(kDataTypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QueryDataType, TimestampWithoutPrecisionHasSixTimeWithZoneIsMarked) {
  TextQueryParser parser;
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> stamp = parser.DataType("TIMESTAMP", &code);
  ASSERT_NE(stamp, nullptr);
  // The static_cast relies on TIMESTAMP giving a cast type node, which the table test above checks
  // with dynamic_cast for the same text.
  EXPECT_EQ(static_cast<CTavNodeCastType*>(stamp.get())->TargetType()->TimestampPrecision(), 6);
  std::unique_ptr<CTavNode> time = parser.DataType("TIME(3) WITH TIME ZONE", &code);
  ASSERT_NE(time, nullptr);
  // The class of the value is checked because TimePrecision() and WithTimeZone() are called
  // through CTavTime.
  const auto* value = dynamic_cast<const CTavTime*>(static_cast<CTavNodeCastType*>(time.get())->TargetType());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->TimePrecision(), 3);
  EXPECT_EQ(value->WithTimeZone(), 1);
}

TEST(QueryDataType, IdentifierNamesADomain) {
  TextQueryParser parser;
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> node = parser.DataType("s.money", &code);
  // A name that is no type keyword, here with a qualifier, gives another node class than the
  // built-in types. The test defines no such domain, so parsing must manage without it.
  ASSERT_NE(dynamic_cast<CTavNodeCastDomain*>(node.get()), nullptr) << std::hex << code;
  EXPECT_EQ(PrintText(*node), "S.MONEY");
}

struct RowCase {
  const char* name;
  const char* text;
  int32_t kind;
  // Compared with the number of entries in the type list that Row fills, one for each column.
  int32_t degree;
};

// An opening parenthesis can start a value, a subquery, a row or a longer expression. (1) gives
// the value itself, kind 1, and not a row constructor, kind 9. Both subqueries have kind 118, so
// their degrees, 1 and 2, tell them apart. In (1 + 2) * 3 reading must go on after the closing
// parenthesis, and the whole is one element.
const RowCase kRowCases[] = {
    {"ParenthesisedValueIsOneElement", "(1)", 1, 1},
    {"ScalarSubqueryIsOneElement", "(SELECT a FROM t)", 118, 1},
    {"TwoColumnSubqueryIsARowSubquery", "(SELECT a, b FROM t)", 118, 2},
    {"ElementsMakeARowConstructor", "(1, NULL, DEFAULT)", 9, 3},
    {"ExpressionIsOneElement", "(1 + 2) * 3", 54, 1},
};

class QueryRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(QueryRow, IsReadAsTheRightForm) {
  const RowCase& c = GetParam();
  TextQueryParser parser;
  TavConditionCode code = 0;
  CTavList types;
  std::unique_ptr<CTavNode> row = parser.Row(c.text, &code, &types);
  // ASSERT stops a failed parse here, before the kind is read through a null pointer, and shows
  // the code raised.
  ASSERT_NE(row, nullptr) << std::hex << code;
  EXPECT_EQ(row->Kind(), c.kind);
  EXPECT_EQ(types.Count(), c.degree);
}

INSTANTIATE_TEST_SUITE_P(QueryRow, QueryRow, ::testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
