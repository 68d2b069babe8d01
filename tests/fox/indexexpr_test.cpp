// Tests of the index-expression language: compiling (precedence, key column
// lists, order flags, declared lengths, the error checks and their order,
// the limits), the operators and functions, and the keys ComputeKey builds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fox/diag.h"
#include "drivers/fox/indexexpr.h"
#include "drivers/fox/layout.h"
#include "tav/foundation/charset.h"
#include "tav/foundation/collation.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tests/fox/foxtest.h"
#include "tests/support/fixture.h"

namespace {

using foxtest::Narrow;

// The test table's columns.
struct ColumnSpec {
  const char* name;
  // One of the kTavFoxCol codes. SetUp passes it to DefineColumn and also uses it to pick the
  // class of the value object.
  int32_t type;
  int32_t length;
  int32_t scale;
};
// The order must match the enum that follows, because SetUp defines column i from entry i and the
// tests index values by enum name. NOTES and PIC are there to be refused by the compiler, and W
// serves as a width that is not a constant.
constexpr ColumnSpec kColumns[] = {
    {"NAME", kTavFoxColChar, 20, 0},    {"CITY", kTavFoxColChar, 15, 0},  {"BORN", kTavFoxColDate, 8, 0},
    {"PRICE", kTavFoxColNumeric, 10, 2}, {"FLAG", kTavFoxColLogical, 1, 0}, {"NOTES", kTavFoxColMemo, 10, 0},
    {"W", kTavFoxColNumeric, 2, 0},      {"A", kTavFoxColNumeric, 5, 0},   {"B", kTavFoxColNumeric, 5, 0},
    {"C", kTavFoxColNumeric, 5, 0},      {"X", kTavFoxColLogical, 1, 0},   {"CODE", kTavFoxColChar, 5, 0},
    {"PIC", kTavFoxColGeneral, 10, 0},
};
// Unscoped on purpose of use as plain int32_t indexes. kColumnCount has to stay last, since it
// sizes the value and row arrays and bounds the loops of SetUp.
enum { NAME, CITY, BORN, PRICE, FLAG, NOTES, W, A, B, C, X, CODE, PIC, kColumnCount };

// One diagnostic as posted: its text, oldest first.
struct Outcome {
  // Zero means the call returned without raising a condition.
  TavConditionCode code = 0;
  std::vector<std::string> texts;
};

// Holds one expression, one row of values and the diagnostics area that the engine posts to
// through thread slot 1. A test sets values, calls Compile and then Compute or one of the wrappers
// built on them. GoogleTest builds a new fixture for each test, so changed values and replaced row
// pointers do not carry over. Values that a test does not set stay NULL and read as blanks, 0 or
// the empty date.
class IndexExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mArea.Create(20);
    mPrevious = TavGetThreadSlot(1);
    TavSetThreadSlot(1, &mArea);
    mCharSet = TavFindCharSet("cp1252");
    ASSERT_NE(mCharSet, nullptr);
    ASSERT_EQ(mColumns.SetColumnCount(kColumnCount, mCharSet), 1);
    for (int32_t i = 0; i < kColumnCount; ++i)
      ASSERT_EQ(mColumns.DefineColumn(i, CTavUcStr(kColumns[i].name), kColumns[i].type, kColumns[i].length,
                                      kColumns[i].scale),
                1);
    ASSERT_EQ(mColumns.ComputeLayout(), 1);
    // Each value object gets the class its column type is read through. Logical columns are
    // one-character texts holding letters such as T or F. The default branch serves the memo and
    // general columns, which no compiled expression can read.
    for (int32_t i = 0; i < kColumnCount; ++i) {
      switch (kColumns[i].type) {
        case kTavFoxColChar:
          mValues[i].reset(new CTavChar(static_cast<uint32_t>(kColumns[i].length)));
          break;
        case kTavFoxColLogical:
          mValues[i].reset(new CTavChar(1));
          break;
        case kTavFoxColNumeric:
          mValues[i].reset(new CTavDouble());
          break;
        case kTavFoxColDate:
          mValues[i].reset(new CTavDate());
          break;
        default:
          mValues[i].reset(new CTavChar(10));
      }
      // mRow borrows what mValues owns, so a test can point an entry at its own value or at
      // nullptr without changing ownership.
      mRow[i] = mValues[i].get();
    }
  }
  void TearDown() override { TavSetThreadSlot(1, mPrevious); }

  // The text is decoded as cp1252, so a byte such as 0xDC in a literal stands for one character
  // and comes back as the same byte in a key.
  void SetText(int column, const char* text) { mValues[column]->SetString(CTavUcStr(text, "cp1252")); }
  void SetNumber(int column, double v) { mValues[column]->SetDouble(v); }
  // The cast is valid only for a column whose value was created as CTavDate, which among kColumns
  // is BORN.
  void SetDate(int column, uint16_t y, uint16_t m, uint16_t d) {
    static_cast<CTavDate*>(mValues[column].get())->SetDate(y, m, d);
  }

  // Compiles into mExpr; the code raised (0 for none) and the texts posted.
  Outcome Compile(const std::string& text, int32_t dateFormat = 0, const char* collation = "") {
    // Clearing first makes the collected texts belong to this call alone.
    mArea.Clear();
    // A fresh object means that nothing from an earlier compile can influence the result. The test
    // of recompiling therefore calls mExpr->Compile directly.
    mExpr = std::make_unique<CTavFoxIndexExpr>();
    Outcome o;
    o.code = TavTry(
        [&] {
          mExpr->Compile(CTavUcStr(text.c_str()), &mColumns, dateFormat, mCharSet, CTavUcStr(collation));
          return TavConditionCode(0);
        },
        [](TavConditionCode code) { return code; });
    // Message(0) is the newest message, so counting down from the last index yields the oldest
    // first.
    for (int32_t i = mArea.Count() - 1; i >= 0; --i) o.texts.push_back(Narrow(*mArea.Message(i)));
    return o;
  }

  // Evaluates mExpr over the current row. n is the number of key columns to keep, with 0 for the
  // whole key, and mode selects the key of the values or its successor. The row is read on every
  // call, so values may change between calls without a new compile.
  Outcome Compute(int32_t n, int32_t mode, CTavFoxKeyValue* key) {
    mArea.Clear();
    Outcome o;
    o.code = TavTry(
        [&] {
          mExpr->ComputeKey(mRow, n, mode, key);
          return TavConditionCode(0);
        },
        [](TavConditionCode code) { return code; });
    for (int32_t i = mArea.Count() - 1; i >= 0; --i) o.texts.push_back(Narrow(*mArea.Message(i)));
    return o;
  }

  // The key is counted bytes rather than a terminated string, so the length comes from mByteCount
  // and a zero byte inside the key would survive.
  std::string KeyText(int32_t n, int32_t mode) {
    CTavFoxKeyValue key;
    Outcome o = Compute(n, mode, &key);
    EXPECT_EQ(o.code, 0u);
    return std::string(reinterpret_cast<const char*>(key.mBytes), static_cast<size_t>(key.mByteCount));
  }

  // A numeric or date expression's value, through the key of (e)+A with A
  // NULL (0).
  double Number(const std::string& e, int32_t dateFormat = 0) {
    // The compiler refuses an expression that uses no column, so a constant needs +A. The
    // parentheses keep the operators of e together: 2+3 becomes (2+3)+A. A date plus a number is
    // still a date, so its day number arrives in mNumber as well.
    Outcome o = Compile("(" + e + ")+A", dateFormat);
    EXPECT_EQ(o.code, 0u) << e << ": " << (o.texts.empty() ? "" : o.texts[0]);
    CTavFoxKeyValue key;
    EXPECT_EQ(Compute(0, 0, &key).code, 0u) << e;
    return key.mNumber;
  }
  // A logical result is refused as a key, so IIF turns it into 1 or 0 first.
  bool Logical(const std::string& e) { return Number("IIF(" + e + ", 1, 0)") == 1; }
  // A character expression's whole text (trailing blanks included) and its
  // declared length, through the successor key of (e)+NAME with NAME NULL.
  std::string Text(const std::string& e, int32_t dateFormat = 0, int32_t* declared = nullptr) {
    // A NULL NAME adds exactly 20 blanks behind the text, and these can be cut off again by count.
    mValues[NAME]->SetNull();
    Outcome o = Compile("(" + e + ")+NAME", dateFormat);
    EXPECT_EQ(o.code, 0u) << e << ": " << (o.texts.empty() ? "" : o.texts[0]);
    if (o.code) return "<failed>";
    // The declared length of the whole is the sum of its two parts, so taking away the 20 of NAME
    // leaves that of e.
    if (declared) *declared = mExpr->KeyLength() - 20;
    // The successor mode is used because the key of the values would lose its trailing blanks, and
    // with them those of e. For LTRIM('  AB  ') the key is "AB  ", 19 blanks and "!", 24 bytes in
    // all.
    std::string key = KeyText(0, kTavFoxSuccessorKey);
    EXPECT_GE(key.size(), 20u);
    if (key.size() < 20) return "<short>";
    // Undoes the raised last byte, turning "!" back into a blank. Cutting 20 bytes from the 24 of
    // the example then leaves "AB  ".
    key.back() = static_cast<char>(key.back() - 1);
    return key.substr(0, key.size() - 20);
  }

  CTavDDA mArea;
  void* mPrevious = nullptr;
  CTavCharSet* mCharSet = nullptr;
  CTavFoxColumnList mColumns;
  std::unique_ptr<CTavValue> mValues[kColumnCount];
  CTavValue* mRow[kColumnCount] = {};
  std::unique_ptr<CTavFoxIndexExpr> mExpr;
};

// --- Key descriptions. ----------------------------------------------------------

struct KeyColumnSpec {
  int32_t column;
  // The number of key bytes the column takes up, which can differ from its own width: BORN takes
  // 10 as DTOC text with century, and the five-wide A takes 6 in STR(A,6).
  int32_t length;
  // In the cases below this is 1 for plain columns, DTOS and two-argument DTOC, and 0 for
  // one-argument DTOC and STR. Month-first text does not sort by date: 01/05/95 comes before
  // 11/25/94.
  int32_t orderFlag;
};
struct DescriptionCase {
  const char* label;
  const char* text;
  int32_t dateFormat;
  int32_t resultType;
  int32_t keyLength;
  // Empty when some part of the key is not a column or an accepted form of one; a single computed
  // or constant part empties the whole list.
  std::vector<KeyColumnSpec> keyColumns;
};

// Compiles each text and checks what the expression reports about itself, before any key is
// computed.
TEST_F(IndexExprTest, CompiledKeysDescribeTypeLengthAndKeyColumns) {
  // Lengths follow from the operands: concatenation adds (20+15=35), LEFT takes the smaller of
  // count and length (30 on NAME stays 20), and IIF takes the larger branch. STR counts as a key
  // column only if it can hold the column in full: PRICE is 10 wide with 2 decimals, so 8,2 and
  // 10,1 drop out. NAME+NAME is 40 long but lists the column once, with the 20 bytes of its first
  // appearance.
  const DescriptionCase cases[] = {
      {"column", "NAME", 0, kTavFoxTypeChar, 20, {{NAME, 20, 1}}},
      {"date column", "BORN", 0, kTavFoxTypeDate, 8, {{BORN, 8, 1}}},
      {"numeric column", "PRICE", 0, kTavFoxTypeNumber, 8, {{PRICE, 8, 1}}},
      {"concatenation", "NAME+CITY", 0, kTavFoxTypeChar, 35, {{NAME, 20, 1}, {CITY, 15, 1}}},
      {"parenthesised whole", "(NAME+CITY)", 0, kTavFoxTypeChar, 35, {{NAME, 20, 1}, {CITY, 15, 1}}},
      {"parenthesised right", "NAME+(CITY)", 0, kTavFoxTypeChar, 35, {{NAME, 20, 1}, {CITY, 15, 1}}},
      {"three from the left", "NAME+CITY+CODE", 0, kTavFoxTypeChar, 40, {{NAME, 20, 1}, {CITY, 15, 1}, {CODE, 5, 1}}},
      {"three from the right", "NAME+(CITY+CODE)", 0, kTavFoxTypeChar, 40,
       {{NAME, 20, 1}, {CITY, 15, 1}, {CODE, 5, 1}}},
      {"column twice", "NAME+NAME", 0, kTavFoxTypeChar, 40, {{NAME, 20, 1}}},
      {"computed part", "UPPER(NAME)+CITY", 0, kTavFoxTypeChar, 35, {}},
      {"computed right part", "NAME+UPPER(CITY)", 0, kTavFoxTypeChar, 35, {}},
      {"constant part", "'X'+NAME", 0, kTavFoxTypeChar, 21, {}},
      {"DTOS", "DTOS(BORN)", 0, kTavFoxTypeChar, 8, {{BORN, 8, 1}}},
      {"DTOC", "DTOC(BORN)", 0, kTavFoxTypeChar, 8, {{BORN, 8, 0}}},
      {"DTOC with century", "DTOC(BORN)", 8, kTavFoxTypeChar, 10, {{BORN, 10, 0}}},
      {"DTOC with two arguments", "DTOC(BORN, 1)", 8, kTavFoxTypeChar, 8, {{BORN, 8, 1}}},
      {"STR wide enough", "STR(PRICE,10,2)", 0, kTavFoxTypeChar, 10, {{PRICE, 10, 0}}},
      {"STR too narrow", "STR(PRICE,8,2)", 0, kTavFoxTypeChar, 8, {}},
      {"STR too few decimals", "STR(PRICE,10,1)", 0, kTavFoxTypeChar, 10, {}},
      {"name and DTOS", "NAME+DTOS(BORN)", 0, kTavFoxTypeChar, 28, {{NAME, 20, 1}, {BORN, 8, 1}}},
      {"name and STR", "NAME+STR(A,6)", 0, kTavFoxTypeChar, 26, {{NAME, 20, 1}, {A, 6, 0}}},
      {"INT", "INT(PRICE)", 0, kTavFoxTypeNumber, 8, {}},
      {"lower case", "upper(name)", 0, kTavFoxTypeChar, 20, {}},
      {"negative literal", "-5+PRICE", 0, kTavFoxTypeNumber, 8, {}},
      {"date moved", "BORN+1", 0, kTavFoxTypeDate, 8, {}},
      {"days between", "BORN-BORN", 0, kTavFoxTypeNumber, 8, {}},
      {"LEFT of LEN", "LEFT(NAME, LEN(NAME))", 0, kTavFoxTypeChar, 20, {}},
      {"LEFT constant", "LEFT(NAME, 3)", 0, kTavFoxTypeChar, 3, {}},
      {"LEFT above length", "LEFT(NAME, 30)", 0, kTavFoxTypeChar, 20, {}},
      {"IIF greater length", "IIF(FLAG, NAME, CITY)", 0, kTavFoxTypeChar, 20, {}},
      {"sum of lengths", "CITY+NAME", 0, kTavFoxTypeChar, 35, {{CITY, 15, 1}, {NAME, 20, 1}}},
      {"one hundred characters", "NAME+NAME+NAME+NAME+NAME", 0, kTavFoxTypeChar, 100, {{NAME, 20, 1}}},
      {"empty argument list end", "ABS(A,)", 0, kTavFoxTypeNumber, 8, {}},
  };
  for (const DescriptionCase& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome o = Compile(c.text, c.dateFormat);
    ASSERT_EQ(o.code, 0u) << (o.texts.empty() ? "" : o.texts[0]);
    EXPECT_EQ(mExpr->ResultType(), c.resultType);
    EXPECT_EQ(mExpr->KeyLength(), c.keyLength);
    // Dates count as numeric keys too, since their key is a day number.
    EXPECT_EQ(mExpr->IsNumericKey(), c.resultType == kTavFoxTypeChar ? 0 : 1);
    // Without a collation a key takes one byte per character. NOCASE, tested further down, doubles
    // that.
    EXPECT_EQ(mExpr->KeyByteSize(), c.keyLength);
    EXPECT_EQ(mExpr->KeyPadByte(), 0x20);
    ASSERT_EQ(mExpr->KeyColumnCount(), static_cast<int32_t>(c.keyColumns.size()));
    for (size_t i = 0; i < c.keyColumns.size(); ++i) {
      // Starting from -1 makes a call that reports success without filling its outputs fail, as no
      // expected value is negative.
      int32_t column = -1, length = -1, flag = -1;
      ASSERT_EQ(mExpr->KeyColumn(static_cast<int32_t>(i), &column, &length, &flag), 1);
      EXPECT_EQ(column, c.keyColumns[i].column) << i;
      EXPECT_EQ(length, c.keyColumns[i].length) << i;
      EXPECT_EQ(flag, c.keyColumns[i].orderFlag) << i;
    }
  }
}

TEST_F(IndexExprTest, KeyColumnOutsideTheListRaisesInternalExpressionError) {
  ASSERT_EQ(Compile("NAME+CITY").code, 0u);
  // NAME+CITY has key columns 0 and 1, so these are the nearest indexes outside on either side.
  for (int32_t i : {-1, 2}) {
    mArea.Clear();
    TavConditionCode code = TavTry(
        [&] {
          int32_t column, length, flag;
          mExpr->KeyColumn(i, &column, &length, &flag);
          return TavConditionCode(0);
        },
        [](TavConditionCode c) { return c; });
    EXPECT_EQ(code, kTavDriverDiag);
    // Only one message is posted here, unlike Compile and ComputeKey, which add a general text
    // after the specific one.
    ASSERT_EQ(mArea.Count(), 1);
    EXPECT_EQ(Narrow(*mArea.Message(0)), "Internal expression error");
  }
}

// --- Errors: the specific diagnostic, then (1, 8). ---------------------------------

struct ErrorCase {
  const char* label;
  // A std::string because several texts are built by repetition.
  std::string text;
  std::string diagnostic;
};

TEST_F(IndexExprTest, CompileErrorsPostTheirDiagnosticThenCanNotParse) {
  // The first cases break more than one rule at once and so pin the order of the checks: 101
  // quoted X characters are too long and also use no column, yet the length is reported. Others
  // pin the grouping: A=B <> C is read as (A=B) <> C, which sets a logical against a number. A
  // minus sign belongs to a literal, so -PRICE fails while -5+PRICE compiles.
  const ErrorCase cases[] = {
      {"trailing text before key type", "5)", "Syntax error in index expression"},
      {"key type before key length", "IIF(LEFT(NAME, 0) = '', .T., .F.)", "Syntax error in index expression"},
      {"key length before use of columns", "'" + std::string(101, 'X') + "'", "Invalid key length"},
      {"logical key", "FLAG", "Syntax error in index expression"},
      {"logical constant key", ".T.", "Syntax error in index expression"},
      {"memo column", "NOTES", "Memo or Generic column can not be used in expression"},
      {"general column", "PIC", "Memo or Generic column can not be used in expression"},
      {"no columns", "5", "Index expression does not use columns"},
      {"no columns in text", "'ABC'", "Index expression does not use columns"},
      {"missing operand", "NAME+", "Unknown constant"},
      {"open call", "UPPER(NAME", "Unexpected ) in function UPPER"},
      {"bad argument end", "UPPER(NAME;", "Operator not found"},
      {"open parenthesis", "(NAME", "Unbalanced parenthesis"},
      {"comma in parenthesis", "(NAME,CITY)", "Unbalanced parenthesis"},
      {"extra parenthesis", "NAME)", "Syntax error in index expression"},
      {"top-level comma", "NAME,CITY", "Syntax error in index expression"},
      {"two operands", "NAME CITY", "Operator not found"},
      {"unknown function", "FOO(NAME)", "Unknown function FOO"},
      {"unknown function of number", "FOO(1)", "Unknown function FOO"},
      {"nine letters", "ABCDEFGHI(NAME)", "Column does not exist"},
      {"unknown column", "NOSUCH", "Column does not exist"},
      {"logical operands", "NAME .and. CITY", "Invalid argument type in operator .AND."},
      {"minus on a column", "-PRICE", "Unknown constant"},
      {"unterminated string", "NAME+'AB", "Unterminated string"},
      {"unterminated other quote", "NAME+\"AB'", "Unterminated string"},
      {"unterminated logical", "IIF(.T, NAME, CITY)", "Unterminated logical constant"},
      {"unknown logical", "IIF(.YES., NAME, CITY)", "Unknown logical constant"},
      {"empty key", "LEFT('ABCDE', -1)", "Invalid key length"},
      {"key above 100", "NAME+NAME+NAME+NAME+NAME+'X'", "Invalid key length"},
      {"date times number", "BORN*2", "Invalid argument type in operator *"},
      {"text minus text", "NAME-NAME", "Invalid argument type in operator -"},
      {"text plus number", "NAME+1", "Invalid argument type in operator +"},
      {"date plus date", "BORN+BORN", "Invalid argument type in operator +"},
      {"number minus date", "1-BORN", "Invalid argument type in operator -"},
      {"power of text", "NAME**2", "Invalid argument type in operator ** or ^"},
      {"caret of text", "2^NAME", "Invalid argument type in operator ** or ^"},
      {"quotient of text", "NAME/2", "Invalid argument type in operator /"},
      {"text equals number", "IIF(NAME=5, A, B)", "Invalid argument type in operator ="},
      {"logical equals logical", "IIF(FLAG=FLAG, A, B)", "Invalid argument type in operator ="},
      {"logical less", "IIF(FLAG<X, A, B)", "Invalid argument type in operator <"},
      {"logical greater", "IIF(FLAG>X, A, B)", "Invalid argument type in operator >"},
      {"logical at most", "IIF(FLAG<=X, A, B)", "Invalid argument type in operator <="},
      {"logical at least", "IIF(FLAG>=X, A, B)", "Invalid argument type in operator >="},
      {"contains number", "IIF(1$NAME, A, B)", "Invalid argument type in operator $"},
      {"and with number", "IIF(FLAG .AND. 1, A, B)", "Invalid argument type in operator .AND."},
      {"or with text", "IIF(FLAG .OR. NAME, A, B)", "Invalid argument type in operator .OR."},
      {"not of text", "IIF(.NOT. NAME, A, B)", "Invalid argument type in operator .NOT."},
      {"comparison chain", "IIF(A=B <> C, A, B)", "Invalid argument type in operator <> or # or !="},
      {"comparison chain hash", "IIF(A=B # C, A, B)", "Invalid argument type in operator <> or # or !="},
      {"comparison chain bang", "IIF(A=B != C, A, B)", "Invalid argument type in operator <> or # or !="},
      {"not binds its operand", "IIF(A = .NOT. X, A, B)", "Invalid argument type in operator ="},
      {"MAX of text", "MAX(NAME, 1)", "Invalid argument type in function MAX"},
      {"ABS of text", "ABS('A')+A", "Invalid argument type in function ABS"},
      {"ABS of two", "ABS(1, 2)+A", "Illegal number of arguments in function ABS"},
      {"ABS of none", "ABS()+A", "Illegal number of arguments in function ABS"},
      {"STR too wide", "STR(1, 21)+NAME", "Invalid argument type in function STR"},
      {"STR width zero", "STR(1, 0)+NAME", "Invalid argument type in function STR"},
      {"STR width column", "STR(PRICE, W)", "Invalid argument type in function STR"},
      {"STR decimals column", "STR(PRICE, 10, W)", "Invalid argument type in function STR"},
      {"STR of four", "STR(PRICE, 10, 2, 1)", "Illegal number of arguments in function STR"},
      {"IIF mixed types", "IIF(FLAG, NAME, 1)", "Invalid argument type in function IIF"},
      {"IIF text condition", "IIF(NAME, 1, 2)+A", "Invalid argument type in function IIF"},
      {"IIF two arguments", "IIF(FLAG, NAME)", "Illegal number of arguments in function IIF"},
      {"DTOC of three", "DTOC(BORN, 1, 2)", "Illegal number of arguments in function DTOC"},
      {"DTOC of text", "DTOC(NAME)", "Invalid argument type in function DTOC"},
      {"DTOS of number", "DTOS(PRICE)", "Invalid argument type in function DTOS"},
      {"TRIM named", "TRIM(NAME, CITY)", "Illegal number of arguments in function TRIM"},
      {"AT of number", "AT(NAME, 1)+A", "Invalid argument type in function AT"},
      {"LEFT of number", "LEFT(A, 1)", "Invalid argument type in function LEFT"},
      {"RIGHT count text", "RIGHT(NAME, NAME)", "Invalid argument type in function RIGHT"},
      {"DAY of text", "DAY(NAME)+A", "Invalid argument type in function DAY"},
      {"CTOD of date", "CTOD(BORN)", "Invalid argument type in function CTOD"},
      {"VAL of number", "VAL(A)", "Invalid argument type in function VAL"},
      {"ISALPHA of number", "IIF(ISALPHA(A), A, B)", "Invalid argument type in function ISALPHA"},
      {"MOD of one", "MOD(A)", "Illegal number of arguments in function MOD"},
      {"101 steps", std::string("A") + [] {
         std::string s;
         // Together with the leading A this makes 51 operands and 50 additions, 101 steps, one
         // more than the 100 that still compile.
         for (int i = 0; i < 50; ++i) s += "+A";
         return s;
       }(),
       "Parser stack overflow"},
      {"102 steps in a call", "ABS(A" + [] {
         std::string s;
         // Again 101 steps inside the call, and ABS itself is the 102nd.
         for (int i = 0; i < 50; ++i) s += "+A";
         return s;
       }() + ")",
       "Parser stack overflow"},
      {"101 stacked levels", std::string(100, '(') + "NAME" + std::string(100, ')'), "Parser stack overflow"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome o = Compile(c.text);
    EXPECT_EQ(o.code, kTavDriverDiag);
    // Exactly two texts are expected, so a parser that reported the same error again while
    // unwinding would fail here.
    ASSERT_EQ(o.texts.size(), 2u);
    EXPECT_EQ(o.texts[0], c.diagnostic);
    EXPECT_EQ(o.texts[1], "Can not parse index expression");
  }
}

TEST_F(IndexExprTest, LimitsJustBelowTheCapacitiesCompile) {
  // Fifty operands and 49 additions make 99 steps. Wrapping them in ABS adds the one that reaches
  // 100, and 99 parentheses around NAME make 100 stacked levels.
  std::string fifty = "A";
  for (int i = 0; i < 49; ++i) fifty += "+A";
  EXPECT_EQ(Compile(fifty).code, 0u) << "99 steps";
  EXPECT_EQ(Compile("ABS(" + fifty + ")").code, 0u) << "100 steps";
  EXPECT_EQ(Compile(std::string(99, '(') + "NAME" + std::string(99, ')')).code, 0u) << "100 stacked levels";
  std::string longest = "NAME+" + std::string(215, ' ');
  // Overwrites four of the blanks instead of inserting, so the text stays 5+215=220 characters
  // long and ends in 211 blanks.
  longest.replace(5, 4, "CITY");
  ASSERT_EQ(longest.size(), 220u);
  EXPECT_EQ(Compile(longest).code, 0u) << "220 characters";
}

TEST_F(IndexExprTest, TextAbove220CharactersRaisesTooLongAlone) {
  // Four letters and 217 blanks: trailing blanks count towards the limit although they mean
  // nothing to the parser.
  std::string text = "NAME" + std::string(217, ' ');
  ASSERT_EQ(text.size(), 221u);
  Outcome o = Compile(text);
  EXPECT_EQ(o.code, kTavDriverDiag);
  // The general text that follows other compile errors is absent here, so callers cannot rely on
  // it being last for every failure.
  ASSERT_EQ(o.texts.size(), 1u);
  EXPECT_EQ(o.texts[0], "Index expression is too long");
}

TEST_F(IndexExprTest, UnknownCollationRaisesTheLibraryCondition) {
  Outcome o = Compile("NAME", 0, "NOSUCHCOLL");
  // The code is the library's own and not kTavDriverDiag, yet the general compile text is still
  // posted last.
  EXPECT_EQ(o.code, kTavErrCollationName);
  ASSERT_FALSE(o.texts.empty());
  EXPECT_EQ(o.texts.back(), "Can not parse index expression");
}

// --- Values of operators and functions. ---------------------------------------------

struct NumberCase {
  const char* text;
  double expected;
};

TEST_F(IndexExprTest, NumericOperatorsAndFunctionsEvaluate) {
  // Powers group from the left: 2**3**2 is 8**2=64, not 2**9=512. MOD fits a quotient rounded to
  // the nearest whole number, halves towards zero: 7/4 gives 2 and 7-8=-1, while 6/4 gives 1 and
  // 6-4=2. AT takes the searched text first and counts from 1. INT keeps the low 32 bits, so
  // 3000000000 becomes 3000000000-4294967296=-1294967296. Dates are Julian day numbers, and DOW
  // counts Sunday as 1.
  const NumberCase cases[] = {
      {"2**3**2", 64},
      {"2^3^2", 64},
      {"2+3*4", 14},
      {"7-2-1", 4},
      {"(2+3)*4", 20},
      {"2*3+4", 10},
      {"7/2", 3.5},
      {"1E2", 100},
      {"1.5E+1", 15},
      {"25e-1", 2.5},
      {".5", 0.5},
      {"- 3", -3},
      {"+ 3", 3},
      {"ABS(-1)", 1},
      {"abs(-1)", 1},
      {"AT('ABCABC', 'CA')", 3},
      {"AT('ABC', 'X')", 0},
      {"AT('CA', 'ABCABC')", 0},
      {"AT('', '')", 1},
      {"INT(-2.7)", -2},
      {"INT(2.7)", 2},
      {"INT(3000000000)", -1294967296},
      {"MOD(7, 4)", -1},
      {"MOD(6, 4)", 2},
      {"MOD(-7, 4)", 1},
      {"MOD(5, 0)", 5},
      {"MOD(10, 3)", 1},
      {"MOD(-6, 4)", -2},
      {"MAX(1, 2)", 2},
      {"MIN(1, 2)", 1},
      {"MAX(-1, -2)", -1},
      {"VAL(' 12.5E1xyz')", 125},
      {"VAL('abc')", 0},
      {"VAL('-4')", -4},
      {"LEN('ABC')", 3},
      {"LEN('')", 0},
      {"CTOD('11/25/94')", 2449682},
      {"CTOD('xx')", 0},
      {"DAY(CTOD('11/25/94'))", 25},
      {"MONTH(CTOD('11/25/94'))", 11},
      {"DOW(CTOD('11/25/94'))", 6},
      {"DOW(CTOD('01/02/2000'))", 1},
      {"CTOD('11/25/94')+1", 2449683},
      {"1+CTOD('11/25/94')", 2449683},
      {"CTOD('11/25/94')-1", 2449681},
      {"CTOD('11/25/94')-CTOD('11/20/94')", 5},
      {"IIF(.T., 1, 2)", 1},
      {"IIF(.F., 1, 2)", 2},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(Number(c.text), c.expected) << c.text;
  EXPECT_TRUE(std::isinf(Number("1/0"))) << "division by zero gives the floating-point result";
  // NaN compares unequal even to itself, so this case cannot stand in the table above.
  EXPECT_TRUE(std::isnan(Number("0/0")));
}

// The same day is spelled in two formats, and both must give the number that '11/25/94' has in
// format 0.
TEST_F(IndexExprTest, CtodReadsTheDateFormatOfTheExpression) {
  EXPECT_EQ(Number("CTOD('25.11.1994')", 11), 2449682);  // GERMAN, century
  EXPECT_EQ(Number("CTOD('94/11/25')", 5), 2449682);     // JAPAN
}

struct LogicalCase {
  const char* text;
  bool expected;
};

TEST_F(IndexExprTest, LogicalOperatorsAndPredicatesEvaluate) {
  // Comparison without a collation counts trailing blanks, so 'AB' and 'AB ' differ. .AND. binds
  // tighter than .OR.: .T. .OR. .F. .AND. .F. is true, while grouping from the left would make it
  // false. With $ the sought text stands on the left, the reverse of AT. The ISALPHA family looks
  // at the first character and is false for an empty text.
  const LogicalCase cases[] = {
      {"'AB'$'ABC'", true},
      {"'BC'$'ABC'", true},
      {"'ABC'$'ABC'", true},
      {"'X'$'ABC'", false},
      {"'ABC'$'AB'", false},
      {"'AB'='AB'", true},
      {"'AB'='AB '", false},
      {"'AB'<'ABC'", true},
      {"'AB'>'ABC'", false},
      {"'B'>'A'", true},
      {"'AB'<='AB'", true},
      {"'AB'>='AC'", false},
      {"'AB'<>'AB'", false},
      {"'AB'#'AC'", true},
      {"'AB'!='AB'", false},
      {"1<2", true},
      {"2<=2", true},
      {"3>=4", false},
      {"1=1", true},
      {"1<>1", false},
      {"1#2", true},
      {"1!=2", true},
      {"\"it's\"='it'", false},
      {".T. .AND. .F.", false},
      {".T. .AND. .T.", true},
      {".F. .OR. .T.", true},
      {".F. .OR. .F.", false},
      {".NOT. .T.", false},
      {".not. .f.", true},
      {".t.", true},
      {".True.", true},
      {".FALSE.", false},
      {".NOT. .F. .AND. .F.", false},  // (.NOT. .F.) .AND. .F.
      {".NOT. 1 = 2", true},           // .NOT. (1 = 2)
      {".NOT..NOT. .T.", true},
      {".F. .AND. .F. .OR. .T.", true},
      {".T. .OR. .F. .AND. .F.", true},
      {"ISALPHA('')", false},
      {"ISALPHA('a1')", true},
      {"ISALPHA('1a')", false},
      {"ISUPPER('Ab')", true},
      {"ISLOWER('Ab')", false},
      {"ISLOWER('ab')", true},
      {"CTOD('11/25/94') > CTOD('11/24/94')", true},
  };
  for (const LogicalCase& c : cases) EXPECT_EQ(Logical(c.text), c.expected) << c.text;
}

TEST_F(IndexExprTest, NotAndGroupingFollowThePrecedences) {
  // .NOT. FLAG .AND. X is (.NOT. FLAG) .AND. X: false for FLAG and X false.
  SetText(FLAG, "F");
  SetText(X, "F");
  ASSERT_EQ(Compile("IIF(.NOT. FLAG .AND. X, 1, 0)+A").code, 0u);
  CTavFoxKeyValue key;
  ASSERT_EQ(Compute(0, 0, &key).code, 0u);
  EXPECT_EQ(key.mNumber, 0);
  // Only the value changes and the compiled expression stays. (.NOT. F) .AND. T now gives 1, which
  // shows that the earlier 0 came from X.
  SetText(X, "T");
  ASSERT_EQ(Compute(0, 0, &key).code, 0u);
  EXPECT_EQ(key.mNumber, 1);
}

struct TextCase {
  const char* text;
  int32_t dateFormat;
  std::string expected;
  // Fixed at compile time, so it is an upper bound for the value and not its length: ALLTRIM('  AB
  // ') yields 2 characters but declares 6.
  int32_t declared;
};

TEST_F(IndexExprTest, TextFunctionsEvaluateWithTheirDeclaredLengths) {
  // STR rounds to its decimals and fills from the left: 3.14159 in 8,3 is "   3.142". A number too
  // wide switches to exponent form if that fits, else to asterisks: 1E20 gives " .1000E+21" in 10
  // columns and six asterisks in 6. DTOS pads month and day with zeros, whereas two-argument DTOC
  // uses blanks, "1994 1 5". An empty date gives blanks from DTOS but keeps the separators in
  // one-argument DTOC.
  const TextCase cases[] = {
      {"ALLTRIM('  AB  ')", 0, "AB", 6},
      {"LTRIM('  AB  ')", 0, "AB  ", 6},
      {"RTRIM('  AB  ')", 0, "  AB", 6},
      {"TRIM('  AB  ')", 0, "  AB", 6},
      {"ALLTRIM('    ')", 0, "", 4},
      {"LEFT('ABCDE', 2)", 0, "AB", 2},
      {"LEFT('ABCDE', 0)", 0, "", 0},
      {"LEFT('ABCDE', 9)", 0, "ABCDE", 5},
      {"LEFT('ABCDE', 2.9)", 0, "AB", 2},
      {"RIGHT('ABCDE', 2)", 0, "DE", 2},
      {"RIGHT('AB', 5)", 0, "AB", 2},
      {"RIGHT('AB', -5)", 0, "", 0},
      {"UPPER('ab')", 0, "AB", 2},
      {"LOWER('AB')", 0, "ab", 2},
      {"'AB'+'CD'", 0, "ABCD", 4},
      {"\"A'B\"", 0, "A'B", 3},
      {"''", 0, "", 0},
      {"IIF(.T., 'A', 'BB')", 0, "A", 2},
      {"IIF(.F., 'A', 'BB')", 0, "BB", 2},
      {"DTOS(CTOD('01/05/94'))", 0, "19940105", 8},
      {"DTOS(CTOD('11/25/94'))", 0, "19941125", 8},
      {"DTOS(CTOD('xx'))", 0, "        ", 8},
      {"DTOC(CTOD('01/05/94'), 1)", 0, "1994 1 5", 8},
      {"DTOC(CTOD('xx'), 1)", 0, "        ", 8},
      {"DTOC(CTOD('11/25/94'))", 0, "11/25/94", 8},
      {"DTOC(CTOD('25.11.1994'))", 11, "25.11.1994", 10},
      {"DTOC(CTOD('xx'))", 0, "  /  /  ", 8},
      {"STR(3.14159)", 0, "         3", 10},
      {"STR(3.14159, 8, 3)", 0, "   3.142", 8},
      {"STR(-1.5, 5)", 0, "   -2", 5},
      {"STR(123456, 5, 2)", 0, "*****", 5},
      {"STR(1234, 10, -2)", 0, "        12", 10},
      {"STR(0.05, 10, 2)", 0, "      0.05", 10},
      {"STR(1E20)", 0, " .1000E+21", 10},
      {"STR(-1E20)", 0, "-.1000E+21", 10},
      {"STR(1E20, 6)", 0, "******", 6},
  };
  for (const TextCase& c : cases) {
    // No case declares -2, so a call of Text that fails early and leaves the variable untouched is
    // noticed.
    int32_t declared = -2;
    EXPECT_EQ(Text(c.text, c.dateFormat, &declared), c.expected) << c.text;
    EXPECT_EQ(declared, c.declared) << c.text;
  }
}

TEST_F(IndexExprTest, ColumnValuesReadByColumnType) {
  SetText(NAME, "AB");
  SetNumber(PRICE, 12.5);
  SetDate(BORN, 1994, 11, 25);
  SetText(FLAG, "y");
  // Runs from left to right: 12.5 plus a date is a date, and that date minus BORN is a number
  // again, so 12.5 comes back. Three column types are read in one expression.
  ASSERT_EQ(Compile("IIF(FLAG, PRICE, 0)+BORN-BORN").code, 0u);
  CTavFoxKeyValue key;
  ASSERT_EQ(Compute(0, 0, &key).code, 0u);
  EXPECT_EQ(key.mNumber, 12.5);
  ASSERT_EQ(Compile("BORN").code, 0u);
  ASSERT_EQ(Compute(0, 0, &key).code, 0u);
  EXPECT_EQ(key.mNumber, 2449682);
  // Logical values: T, Y, t or y are true; anything else and NULL false.
  struct {
    const char* value;
    double expected;
  } logicals[] = {{"T", 1}, {"Y", 1}, {"t", 1}, {"y", 1}, {"F", 0}, {"N", 0}, {"?", 0}, {nullptr, 0}};
  ASSERT_EQ(Compile("IIF(FLAG, 1, 0)+A").code, 0u);
  for (const auto& l : logicals) {
    if (l.value) {
      SetText(FLAG, l.value);
    } else {
      mValues[FLAG]->SetNull();
    }
    ASSERT_EQ(Compute(0, 0, &key).code, 0u);
    EXPECT_EQ(key.mNumber, l.expected) << (l.value ? l.value : "NULL");
  }
  // NULL values read as blanks, 0 and the empty date.
  mValues[NAME]->SetNull();
  mValues[PRICE]->SetNull();
  mValues[BORN]->SetNull();
  // The parts give 20 blanks, 8 blanks for the empty date and "      0.00" for the price. The
  // successor raises the final 0 to 1, hence 34 blanks and "0.01".
  ASSERT_EQ(Compile("NAME+DTOS(BORN)+STR(PRICE,10,2)").code, 0u);
  EXPECT_EQ(KeyText(0, kTavFoxSuccessorKey), std::string(20 + 8 + 6, ' ') + "0.01");
  // A null pointer in the row reads as a NULL value.
  mRow[CITY] = nullptr;
  // Both columns are blank, 35 bytes in all, and the key of the values drops every one of them.
  ASSERT_EQ(Compile("CITY+NAME").code, 0u);
  EXPECT_EQ(KeyText(0, kTavFoxKeyOfValues), "");
}

TEST_F(IndexExprTest, DateOperatorsMoveAndSubtractDays) {
  SetDate(BORN, 1994, 11, 25);
  CTavFoxKeyValue key;
  for (const char* text : {"BORN+1", "1+BORN"}) {
    ASSERT_EQ(Compile(text).code, 0u);
    ASSERT_EQ(mExpr->ResultType(), kTavFoxTypeDate) << text;
    ASSERT_EQ(Compute(0, 0, &key).code, 0u);
    EXPECT_EQ(key.mNumber, 2449683) << text;
  }
  ASSERT_EQ(Compile("BORN-BORN").code, 0u);
  ASSERT_EQ(Compute(0, 0, &key).code, 0u);
  EXPECT_EQ(key.mNumber, 0);
  // Thirty days back from 25 November crosses the month boundary and lands on 26 October.
  ASSERT_EQ(Compile("DTOS(BORN-30)").code, 0u);
  EXPECT_EQ(KeyText(0, 0), "19941026");
}

TEST_F(IndexExprTest, YearAfter9999RaisesWhileComputingTheKey) {
  SetDate(BORN, 9999, 12, 31);
  for (const char* text : {"DTOC(BORN+1)", "DTOS(BORN+1)", "DTOC(BORN+1, 0)"}) {
    SCOPED_TRACE(text);
    // The expression itself is valid. The error depends on the data, so it appears when the key is
    // computed: one day after 9999-12-31 falls in the year 10000.
    ASSERT_EQ(Compile(text).code, 0u);
    CTavFoxKeyValue key;
    Outcome o = Compute(0, 0, &key);
    EXPECT_EQ(o.code, kTavDriverDiag);
    ASSERT_EQ(o.texts.size(), 2u);
    EXPECT_EQ(o.texts[0], "Year can not be more than 9999");
    EXPECT_EQ(o.texts[1], "Can not calculate key value");
  }
  // The last permitted day still converts, so the limit lies exactly between the two days.
  ASSERT_EQ(Compile("DTOS(BORN)").code, 0u);
  EXPECT_EQ(KeyText(0, 0), "99991231");
}

// --- Keys. ------------------------------------------------------------------------

TEST_F(IndexExprTest, KeyOfValuesDropsTrailingBlanksAndSuccessorRaisesTheLastByte) {
  SetText(NAME, "AB");
  ASSERT_EQ(Compile("NAME").code, 0u);
  EXPECT_EQ(KeyText(0, kTavFoxKeyOfValues), "AB");
  // Two letters, 17 blanks and "!" make the full 20 bytes. The last blank, 0x20, becomes 0x21,
  // which sorts just above the blank-padded key itself.
  EXPECT_EQ(KeyText(0, kTavFoxSuccessorKey), "AB" + std::string(17, ' ') + "!");
  SetText(NAME, "");
  // TRIM of a blank column gives a text without bytes, so the successor has no last byte to raise
  // and becomes the single byte 1.
  ASSERT_EQ(Compile("TRIM(NAME)").code, 0u);
  EXPECT_EQ(KeyText(0, kTavFoxKeyOfValues), "");
  EXPECT_EQ(KeyText(0, kTavFoxSuccessorKey), std::string(1, '\x01'));
}

TEST_F(IndexExprTest, SuccessorOfALastByteFFFillsTheKeyWithFF) {
  SetText(NAME, "A\xFF");  // cp1252: y with diaeresis is byte 0xFF
  // TRIM makes 0xFF the last byte. With plain NAME the padding blanks would follow it and the last
  // of them would be raised instead.
  ASSERT_EQ(Compile("TRIM(NAME)").code, 0u);
  CTavFoxKeyValue key;
  ASSERT_EQ(Compute(0, kTavFoxSuccessorKey, &key).code, 0u);
  // 0xFF cannot be raised and the engine does not carry into the A before it. It fills the key up
  // to 255 bytes, well past the two bytes of the value.
  ASSERT_EQ(key.mByteCount, 255);
  EXPECT_EQ(key.mBytes[0], 'A');
  for (int i = 1; i < 255; ++i) ASSERT_EQ(key.mBytes[i], 0xFF) << i;
}

TEST_F(IndexExprTest, KeyColumnCountCutsTheKeyBeforeTheMode) {
  SetText(NAME, "AB");
  SetText(CITY, "XY");
  ASSERT_EQ(Compile("NAME+CITY").code, 0u);
  // The cut comes first: one key column leaves the 20 bytes of NAME, and then the mode drops their
  // blanks. In the other order the 18 blanks between AB and XY would remain, as they do with both
  // columns.
  EXPECT_EQ(KeyText(1, kTavFoxKeyOfValues), "AB");
  EXPECT_EQ(KeyText(1, kTavFoxSuccessorKey), "AB" + std::string(17, ' ') + "!");
  EXPECT_EQ(KeyText(2, kTavFoxKeyOfValues), "AB" + std::string(18, ' ') + "XY");
  EXPECT_EQ(KeyText(0, kTavFoxKeyOfValues), "AB" + std::string(18, ' ') + "XY");
  EXPECT_EQ(KeyText(3, kTavFoxKeyOfValues), "AB" + std::string(18, ' ') + "XY") << "n above the count: no cut";
}

TEST_F(IndexExprTest, CharacterKeysAreBytesOfTheTableCharacterSet) {
  // The literal is split because a hex escape takes in every hex digit that follows, and b and e
  // are such digits.
  SetText(NAME, "\xDC" "ber");  // U with diaeresis
  ASSERT_EQ(Compile("UPPER(NAME)").code, 0u);
  EXPECT_EQ(KeyText(0, 0), "\xDC" "BER");
  SetText(NAME, "\xFC" "ber");  // u with diaeresis upper-cases to 0xDC
  EXPECT_EQ(KeyText(0, 0), "\xDC" "BER");
}

TEST_F(IndexExprTest, ValuesLongerThanTheColumnAreCut) {
  // Wider than the 20 characters of NAME, so the 26 letters fit the value but not the column. The
  // row borrows this local until the test ends.
  CTavChar wide(30);
  wide.SetString(CTavUcStr("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  mRow[NAME] = &wide;
  ASSERT_EQ(Compile("NAME+CITY").code, 0u);
  // Stops at T, the twentieth letter. Without the cut the part of CITY would start at a shifted
  // position in the key. The blanks of the NULL CITY are dropped.
  EXPECT_EQ(KeyText(0, 0), "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(IndexExprTest, CollationKeysUseWeightsAndPadWithZero) {
  Outcome o = Compile("NAME", 0, "NOCASE");
  ASSERT_EQ(o.code, 0u) << (o.texts.empty() ? "" : o.texts[0]);
  EXPECT_EQ(mExpr->KeyPadByte(), 0);
  // Two bytes are reserved for each of the 20 characters, although the key of "abc" below takes up
  // only three bytes.
  EXPECT_EQ(mExpr->KeyByteSize(), 40);
  SetText(NAME, "abc");
  std::string lower = KeyText(0, 0);
  SetText(NAME, "ABC");
  std::string upper = KeyText(0, 0);
  EXPECT_EQ(lower.size(), 3u);
  // Equal keys mean that an index with this collation treats the two spellings as duplicates.
  EXPECT_EQ(lower, upper);
  SetText(NAME, "abd");
  EXPECT_LT(lower, KeyText(0, 0));
  // Comparisons inside the expression use the collation too.
  ASSERT_EQ(Compile("IIF(TRIM(NAME)='ABC', 1, 0)+A", 0, "NOCASE").code, 0u);
  SetText(NAME, "abc");
  CTavFoxKeyValue key;
  ASSERT_EQ(Compute(0, 0, &key).code, 0u);
  EXPECT_EQ(key.mNumber, 1);
  // The same text and the same row, compiled without a collation, so the difference in the result
  // comes from the collation alone. TRIM is needed because the padding blanks of NAME would count
  // in the comparison.
  ASSERT_EQ(Compile("IIF(TRIM(NAME)='ABC', 1, 0)+A").code, 0u);
  ASSERT_EQ(Compute(0, 0, &key).code, 0u);
  EXPECT_EQ(key.mNumber, 0) << "machine order tells the cases apart";
}

TEST_F(IndexExprTest, ComputeKeyBeforeCompileRaisesInternalError) {
  // Bypasses the Compile helper, so Compute meets an object that has never been compiled.
  mExpr = std::make_unique<CTavFoxIndexExpr>();
  CTavFoxKeyValue key;
  Outcome o = Compute(0, 0, &key);
  EXPECT_EQ(o.code, kTavDriverDiag);
  ASSERT_EQ(o.texts.size(), 2u);
  EXPECT_EQ(o.texts[0], "Internal error");
  EXPECT_EQ(o.texts[1], "Can not calculate key value");
}

TEST_F(IndexExprTest, FailedCompileLeavesAnUnusableExpressionAndRecompiles) {
  // The helper leaves the failed object in mExpr, and the calls that follow work on that same
  // object.
  ASSERT_EQ(Compile("NAME+").code, kTavDriverDiag);
  CTavFoxKeyValue key;
  EXPECT_EQ(Compute(0, 0, &key).code, kTavDriverDiag);
  mArea.Clear();
  // Two successful compiles in a row on one object: the second must replace the first completely.
  // Leftovers of NAME+'X' would show in the key or in a length other than 15.
  ASSERT_EQ(mExpr->Compile(CTavUcStr("NAME+'X'"), &mColumns, 0, mCharSet, CTavUcStr("")), 1);
  ASSERT_EQ(mExpr->Compile(CTavUcStr("CITY"), &mColumns, 0, mCharSet, CTavUcStr("")), 1);
  SetText(CITY, "Z");
  EXPECT_EQ(KeyText(0, 0), "Z");
  EXPECT_EQ(mExpr->KeyLength(), 15);
}

// Texts made of the language's tokens in random order: every one either
// compiles or fails with a driver diagnostic followed by (1, 8), and every
// compiled one computes its keys or fails with (1, 21) last.
TEST_F(IndexExprTest, RandomTokenTextsCompileOrFailWithADiagnostic) {
  // Includes pieces that cannot be completed, such as a lone quote, a lone dot and an unknown
  // function, so that the error paths are reached often. The minus sign and the blank are listed
  // twice and are drawn twice as often.
  const char* tokens[] = {"NAME", "CITY", "BORN", "PRICE", "FLAG", "A", "W", "CODE", "NOTES", "(", ")", ",",
                          "+", "-", "*", "/", "**", "^", "=", "<>", "#", "!=", "<", ">", "<=", ">=", "$",
                          ".AND.", ".OR.", ".NOT.", ".T.", ".F.", ".X", "'AB'", "\"C D\"", "'", "1", "2.5",
                          "1E3", "-", " ", " ", "UPPER(", "LEFT(", "STR(", "DTOS(", "DTOC(", "IIF(", "MOD(",
                          "AT(", "VAL(", "CTOD(", "ALLTRIM(", "RIGHT(", "MAX(", "ABS(", "INT(", "DAY(", "LEN(",
                          "ISUPPER(", "TRIM(", "ZZZ(", "."};
  SetText(NAME, "Smith");
  SetText(CITY, "Ulm");
  SetDate(BORN, 1994, 11, 25);
  SetNumber(PRICE, -12.5);
  SetText(FLAG, "T");
  SetNumber(A, 3);
  SetNumber(W, 7);
  SetText(CODE, "AB");
  // A fixed start value makes the sequence the same on every run, so a failing text can be
  // reproduced. The unsigned arithmetic wraps at 32 bits as the generator requires.
  uint32_t state = 2024;
  int compiled = 0;
  for (int round = 0; round < 60000; ++round) {
    std::string text;
    state = state * 1103515245u + 12345u;
    // Between 1 and 24 tokens. The upper bits are used because the low bits of such a generator
    // repeat after short periods.
    int count = 1 + int((state >> 16) % 24);
    for (int t = 0; t < count; ++t) {
      state = state * 1103515245u + 12345u;
      text += tokens[(state >> 16) % std::size(tokens)];
    }
    Outcome o = Compile(text);
    if (o.code == 0) {
      ++compiled;
      // Both modes run on each compiled text, since raising the last byte is a separate step from
      // dropping the blanks.
      for (int32_t mode : {kTavFoxKeyOfValues, kTavFoxSuccessorKey}) {
        CTavFoxKeyValue key;
        Outcome k = Compute(0, mode, &key);
        // A text that compiles may still fail on its data, for example when date arithmetic leaves
        // the permitted years.
        if (k.code != 0) {
          ASSERT_EQ(k.code, kTavDriverDiag) << text;
          ASSERT_FALSE(k.texts.empty()) << text;
          ASSERT_EQ(k.texts.back(), "Can not calculate key value") << text;
        } else if (!mExpr->IsNumericKey()) {
          ASSERT_LE(key.mByteCount, kTavFoxKeyBytes) << text;
        }
      }
      continue;
    }
    ASSERT_EQ(o.code, kTavDriverDiag) << text;
    ASSERT_FALSE(o.texts.empty()) << text;
    if (text.size() > 220) {
      ASSERT_EQ(o.texts.back(), "Index expression is too long") << text;
    } else {
      // Errors from nested calls must not pile up messages, however tangled the text is.
      ASSERT_EQ(o.texts.size(), 2u) << text;
      ASSERT_EQ(o.texts.back(), "Can not parse index expression") << text;
    }
  }
  // Guards the test itself: if nearly all texts were refused, the checks on computed keys would
  // pass without having run.
  EXPECT_GT(compiled, 150) << "the texts should reach the evaluator too";
}

// The fraction is dropped towards zero before the wrap: -2147483648.5 is still INT32_MIN.
// Multiples of 4294967296 give 0, which covers 1e300, and so do NaN and infinity. A plain C++ cast
// is undefined for values outside the int32_t range, so these results have to come from the
// function itself.
TEST(IndexExprToInt32, NumbersWrapToTheirLow32Bits) {
  struct {
    double value;
    int32_t expected;
  } cases[] = {{-2.7, -2},      {2.7, 2},          {3000000000.0, -1294967296}, {4294967296.0, 0},
               {-4294967297.0, -1}, {1e300, 0},    {NAN, 0},                    {INFINITY, 0},
               {2147483647.9, 2147483647}, {-2147483648.5, INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(TavFoxToInt32(c.value), c.expected) << c.value;
}

}  // namespace
