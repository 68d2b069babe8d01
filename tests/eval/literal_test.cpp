// Tests of the constant value specifications: the typing and print forms of
// literals of every SQL type, their compiled form (numeric as DOUBLE
// PRECISION, character in the session's set, TIME given the session's
// displacement), borrowed literals, the user-name functions and VALUE.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "tav/foundation/codes.h"
#include "tav/foundation/collation.h"
#include "tav/protocol/server/dbms.h"
#include "tav/sql/eval/literal.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"

namespace {

using tavtest::Ident;
using tavtest::Literal;
using tavtest::Printed;
using tavtest::Str;
using tavtest::TestStatement;

// What RaisedBy must report when a node is asked for an operation it does not offer, such as
// evaluating a parse node or compiling a literal as a table.
constexpr TavConditionCode kNotSupported = 0x0A00;

// Like the makers below, gives back a bare pointer that this file does not delete; the tests pass
// it on to Literal() or SetValue(). For "12.5" the arguments 3 and 1 stand for NUMERIC(3,1), which
// the column is later checked against.
CTavValue* Numeric(const char* text, uint32_t p, uint32_t s) {
  return tavtest::ValueFromText<CTavNumeric>(text, p, s);
}
CTavValue* Integer(int32_t n) {
  auto* v = new CTavInteger();
  v->SetLong(n);
  return v;
}
CTavValue* Double(double d) {
  auto* v = new CTavDouble();
  v->SetDouble(d);
  return v;
}
// The declared length is the byte count of the text, so "abc" becomes CHARACTER(3) with no
// padding. Text with multibyte characters would get too large a length.
CTavValue* Char(const char* text) {
  auto* v = new CTavChar(uint32_t(std::char_traits<char>::length(text)));
  v->SetString(CTavUcStr(text));
  return v;
}
// n counts bits, not bytes: 3 with kBits101 takes the top three bits of a single byte. SetBinary
// requires the stored count, which is dropped here.
CTavValue* Bit(const uint8_t* bits, int32_t n) {
  auto* v = new CTavBit(uint32_t(n));
  int32_t stored = 0;
  v->SetBinary(bits, n, &stored);
  return v;
}
CTavValue* Date(const char* text) { return tavtest::ValueFromText<CTavDate>(text); }
CTavValue* Time(const char* text) { return tavtest::ValueFromText<CTavTime>(text); }
CTavValue* Timestamp(const char* text) { return tavtest::ValueFromText<CTavTimestamp>(text); }
// The 2 is the precision of the leading field and comes back in the print form: "1-02" is printed
// as '01-02' YEAR(2).
CTavValue* YearMonth(const char* text) {
  return tavtest::ValueFromText<CTavIntervalYM>(text, kTavIvYearToMonth, 2u);
}
CTavValue* DayTime(const char* text) {
  return tavtest::ValueFromText<CTavIntervalDT>(text, kTavIvDayToSecond, 2u, 0u);
}

// 0xA0 is 1010 0000 in binary; read from the high end, its first three bits are 101, which gives
// B'101'.
const uint8_t kBits101[] = {0xA0};

// --- Typing and print forms ------------------------------------------------------------

struct LiteralCase {
  const char* name;
  // A function rather than a value, so that the object is built while the test runs. Lambdas
  // without captures convert to this pointer type.
  CTavValue* (*make)();
  std::u16string print;        // the parse literal's print form
  // Kept apart from valueType because the two can differ: the integer 3 has an INTEGER column but
  // a DOUBLE value.
  int32_t descriptorType;      // type code of the result column
  int32_t descriptorSubcode;   // datetime or interval code of the column (0: none)
  int32_t valueType;           // type code of the value object evaluated
  int32_t valueSubcode;
};

// Patterns to keep when adding a case: numbers keep their type in the column and evaluate as
// DOUBLE, TIME and TIMESTAMP gain a zone in the value alone, and the other types here are the same
// on both sides. The double 1500 prints as 1.5E3, since the exponent marks a SQL literal as
// approximate.
const LiteralCase kLiteralCases[] = {
    {"exact numeric keeps NUMERIC in the column, evaluates as DOUBLE",
     [] { return Numeric("12.5", 3, 1); }, u"12.5", kTavTypeNumeric, 0, kTavTypeDouble, 0},
    {"integer", [] { return Integer(3); }, u"3", kTavTypeInteger, 0, kTavTypeDouble, 0},
    {"approximate", [] { return Double(1500); }, u"1.5E3", kTavTypeDouble, 0, kTavTypeDouble, 0},
    {"character", [] { return Char("abc"); }, u"'abc'", kTavTypeChar, 0, kTavTypeChar, 0},
    {"bit", [] { return Bit(kBits101, 3); }, u"B'101'", kTavTypeBit, 0, kTavTypeBit, 0},
    {"date", [] { return Date("2024-02-29"); }, u"DATE '2024-02-29'", kTavTypeDatetime, kTavDtDate,
     kTavTypeDatetime, kTavDtDate},
    {"time without zone evaluates WITH TIME ZONE", [] { return Time("10:00:00"); },
     u"TIME '10:00:00'", kTavTypeDatetime, kTavDtTime, kTavTypeDatetime, kTavDtTimeTz},
    {"timestamp without zone evaluates WITH TIME ZONE",
     [] { return Timestamp("2024-02-29 10:00:00"); }, u"TIMESTAMP '2024-02-29 10:00:00'",
     kTavTypeDatetime, kTavDtTimestamp, kTavTypeDatetime, kTavDtTimestampTz},
    {"year-month interval", [] { return YearMonth("1-02"); }, u"INTERVAL '01-02' YEAR(2) TO MONTH",
     kTavTypeInterval, kTavIvYearToMonth, kTavTypeInterval, kTavIvYearToMonth},
    {"day-time interval", [] { return DayTime("1 02:03:04"); },
     u"INTERVAL '01 02:03:04' DAY(2) TO SECOND", kTavTypeInterval, kTavIvDayToSecond,
     kTavTypeInterval, kTavIvDayToSecond},
};

// Asks for a datetime or interval code just where the type has one and answers 0 otherwise, so the
// same check fits column templates and values alike.
int32_t Subcode(const CTavValue& v) {
  return v.TypeCode() == kTavTypeDatetime ? v.DatetimeCode()
         : v.TypeCode() == kTavTypeInterval ? v.IntervalCode()
                                            : 0;
}

// Takes a parse literal along its whole path: print it, compile it into a column description plus
// an executable node, evaluate that node and compare the types on both sides.
TEST(Literal, PrintsItsValueAsSqlLiteralAndCompilesToItsType) {
  TestStatement st;
  for (const LiteralCase& c : kLiteralCases) {
    auto literal = Literal(c.make());
    EXPECT_EQ(Printed(*literal), c.print) << c.name;
    CTavColDsc column;
    CTavCompileContext cc;
    // CompileValue hands back a node that the caller must delete; the value it evaluates to stays
    // with the node and is not freed here.
    std::unique_ptr<CTavNode> exec(literal->CompileValue(&column, st.Context(), &cc));
    ASSERT_NE(exec, nullptr) << c.name;
    ASSERT_NE(column.Type(), nullptr) << c.name;
    EXPECT_EQ(column.Type()->TypeCode(), c.descriptorType) << c.name;
    EXPECT_EQ(Subcode(*column.Type()), c.descriptorSubcode) << c.name;
    // The column is described as nullable although the constant itself is not NULL, as checked
    // below.
    EXPECT_EQ(column.Nullable(), 1) << c.name;
    EXPECT_EQ(column.Name().Length(), 0) << c.name;
    CTavValue* value = exec->Evaluate(st.Context());
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_EQ(value->TypeCode(), c.valueType) << c.name;
    EXPECT_EQ(Subcode(*value), c.valueSubcode) << c.name;
    EXPECT_FALSE(value->IsNull()) << c.name;
    // The executable node prints a fixed word, unlike the parse node, which prints its value.
    EXPECT_EQ(Printed(*exec), u"Literal") << c.name;
  }
}

TEST(Literal, NumericColumnKeepsPrecisionAndScaleWhileValueIsDouble) {
  TestStatement st;
  auto literal = Literal(Numeric("12.5", 3, 1));
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> exec(literal->CompileValue(&column, st.Context(), &cc));
  EXPECT_EQ(column.Type()->Precision(), 3);
  EXPECT_EQ(column.Type()->Scale(), 1);
  double d = 0;
  ASSERT_EQ(exec->Evaluate(st.Context())->GetDouble(&d), 1);
  // Exact comparison works because 12.5 is 25/2 and has an exact binary form.
  EXPECT_EQ(d, 12.5);
}

TEST(Literal, PrintAppendsToWhatIsThere) {
  auto literal = Literal(Integer(3));
  // Starting with text in the buffer shows that Print adds to the end; assigning would leave just
  // "3".
  CTavUcStr out("x = ");
  literal->Print(out);
  EXPECT_EQ(Str(out), u"x = 3");
}

TEST(Literal, AttachedConnectionNamesTheCollationOfTheSessionSet) {
  // Declared before the statement, so it is destroyed after the session that is attached to it.
  CTavDbms connection;
  TestStatement st;
  st.Session().Attach(&connection, CTavUcStr(""), CTavUcStr("u"), CTavUcStr(""));
  auto literal = Literal(Char("ab"));
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> exec(literal->CompileValue(&column, st.Context(), &cc));
  auto* value = static_cast<CTavChar*>(exec->Evaluate(st.Context()));
  // Compared with the session's own set name instead of a fixed string, so the test does not
  // depend on which set the session starts with.
  EXPECT_EQ(Str(value->CharacterSetName()), Str(st.Session().Names().Name()));
  EXPECT_EQ(Str(value->CollationName()), Str(CTavUcStr(TavActiveCollationName())));
  EXPECT_EQ(value->Coercibility(), kTavCoercible);
}

TEST(Literal, NullLiteralPrintsNull) {
  auto literal = Literal(new CTavInteger());
  EXPECT_EQ(Printed(*literal), u"null");
}

TEST(Literal, CompiledLiteralAnswersTheSameObjectForEveryRow) {
  TestStatement st;
  auto literal = Literal(Integer(7));
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> exec(literal->CompileValue(&column, st.Context(), &cc));
  CTavValue* first = exec->Evaluate(st.Context());
  // Pointer equality, not equal contents: the node answers with one object that it keeps, so a
  // caller must neither delete nor change what Evaluate gives back.
  EXPECT_EQ(exec->Evaluate(st.Context()), first);
  EXPECT_EQ(exec->Kind(), kTavKindLiteral);
  // A literal comes from no table, so it reports no source and counts as constant for access.
  EXPECT_EQ(exec->SourceIndex(), kTavSourceNone);
  EXPECT_EQ(exec->AccessClass(nullptr, st.Context()), kTavAccessConstant);
  // The parse node is unchanged and is not executable.
  EXPECT_EQ(literal->Value(), nullptr);
  EXPECT_EQ(RaisedBy([&] { literal->Evaluate(st.Context()); }), kNotSupported);
}

TEST(Literal, CloneOfACompiledLiteralKeepsItsConstant) {
  TestStatement st;
  auto literal = Literal(Integer(7));
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> exec(literal->CompileValue(&column, st.Context(), &cc));
  std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(exec->Clone()));
  double d = 0;
  ASSERT_NE(copy->Evaluate(st.Context()), nullptr);
  ASSERT_EQ(copy->Evaluate(st.Context())->GetDouble(&d), 1);
  EXPECT_EQ(d, 7);
  // Compiling a folded constant again keeps its value and type.
  CTavColDsc again;
  // The node compiled here already holds the DOUBLE made from the integer 7, so the new column is
  // DOUBLE; the INTEGER type of the first compile is gone.
  std::unique_ptr<CTavNode> recompiled(copy->CompileValue(&again, st.Context(), &cc));
  ASSERT_NE(again.Type(), nullptr);
  EXPECT_EQ(again.Type()->TypeCode(), kTavTypeDouble);
}

TEST(Literal, CompileRowAndTableAreNotSupported) {
  TestStatement st;
  auto literal = Literal(Integer(1));
  CTavColDscList* columns = nullptr;
  CTavCompileContext cc;
  // The raise has to come before the output list is set: columns is still null afterwards, so the
  // caller has nothing to free.
  EXPECT_EQ(RaisedBy([&] { literal->CompileTable(&columns, st.Context(), &cc); }), kNotSupported);
  EXPECT_EQ(columns, nullptr);
}

// --- Character set and collation of character literals -----------------------------------

TEST(Literal, CharacterWithoutIntroducerTakesTheSessionSetAsCoercible) {
  TestStatement st;
  // Has to be set before the compile, which is where the session's set reaches both the constant
  // and the column template.
  st.Session().Names() = Ident("cp1252", true);
  auto literal = Literal(Char("abc"));
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> exec(literal->CompileValue(&column, st.Context(), &cc));
  auto* value = static_cast<CTavChar*>(exec->Evaluate(st.Context()));
  EXPECT_EQ(Str(value->CharacterSetName()), u"cp1252");
  EXPECT_EQ(Str(value->CollationName()), Str(CTavUcStr(TavActiveCollationName())));
  // In SQL a coercible operand gives way to one of stronger coercibility, so such a literal adapts
  // to the column it is compared with.
  EXPECT_EQ(value->Coercibility(), kTavCoercible);
  EXPECT_EQ(Str(value->Text()), u"abc");
  // The column's template carries the same set and collation, as NULL.
  auto* type = static_cast<CTavChar*>(column.Type());
  EXPECT_TRUE(type->IsNull());
  EXPECT_EQ(Str(type->CharacterSetName()), u"cp1252");
  EXPECT_EQ(type->Length(), 3);
}

TEST(Literal, CharacterWithIntroducerKeepsItsSetAsImplicit) {
  TestStatement st;
  st.Session().Names() = Ident("cp1252", true);
  auto* introduced = static_cast<CTavChar*>(Char("abc"));
  // Plays the part of an introducer: a set already present on the value must win over the
  // session's cp1252.
  ASSERT_EQ(introduced->SetCharacterSet(CTavUcStr("cp850")), 1);
  auto literal = Literal(introduced);
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> exec(literal->CompileValue(&column, st.Context(), &cc));
  auto* value = static_cast<CTavChar*>(exec->Evaluate(st.Context()));
  EXPECT_EQ(Str(value->CharacterSetName()), u"cp850");
  EXPECT_EQ(value->Coercibility(), kTavImplicit);
  EXPECT_EQ(Str(value->CollationName()), Str(CTavUcStr(TavActiveCollationName())));
}

TEST(Literal, UnknownSessionCharacterSetFailsTheCompileAndClearsTheColumn) {
  TestStatement st;
  st.Session().Names() = Ident("no-such-set", true);
  auto literal = Literal(Char("abc"));
  // Starts with a name so that the clearing is visible; a blank column would pass the last check
  // even if the failed compile left it alone.
  CTavColDsc column(Ident("KEEP"));
  CTavCompileContext cc;
  CTavNode* exec = nullptr;
  // Accepts whatever condition is raised; RaisedBy answers 0 when there was none. The raise skips
  // the assignment, so exec keeps its null.
  EXPECT_NE(RaisedBy([&] { exec = literal->CompileValue(&column, st.Context(), &cc); }), 0u);
  EXPECT_EQ(exec, nullptr);
  EXPECT_EQ(column.Type(), nullptr);
  EXPECT_EQ(column.Name().Length(), 0);
}

// --- TIME and TIMESTAMP literals take the session's displacement ----------------------

TEST(Literal, TimeLiteralCarriesTheSessionDisplacementAndKeepsItsLocalTime) {
  TestStatement st;
  ASSERT_EQ(st.Session().TimeZone().SetFields(0, 0, 2, 0, 0), 1);  // +02:00
  auto literal = Literal(Time("10:00:00"));
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> exec(literal->CompileValue(&column, st.Context(), &cc));
  auto* value = static_cast<CTavTime*>(exec->Evaluate(st.Context()));
  EXPECT_EQ(value->DatetimeCode(), kTavDtTimeTz);
  // Two hours of 3600 seconds.
  EXPECT_EQ(value->ZoneSeconds(), 7200);
  TavTimeRecord fields{};
  ASSERT_EQ(value->GetFields(&fields), 1);
  // The clock reading stays 10 and does not become 8, as a conversion to UTC would make it; the
  // displacement is attached without shifting the time.
  EXPECT_EQ(fields.hour, 10);
  EXPECT_EQ(fields.minute, 0);
  EXPECT_EQ(column.Type()->DatetimeCode(), kTavDtTime);
}

// --- Borrowed literals -------------------------------------------------------------------

TEST(LiteralExec, EvaluatesToTheBorrowedValueWhichItNeverDeletes) {
  // Lives on the stack, so a node that deleted its borrowed value would break the program, not
  // just the checks after the block.
  CTavInteger borrowed;
  borrowed.SetLong(5);
  {
    CTavNodeLiteralExec exec;
    exec.SetValue(Integer(1));
    EXPECT_EQ(exec.Evaluate(nullptr), exec.Value());  // nothing borrowed: its own value
    // From here the borrowed 5 takes precedence over the node's own 1. Evaluate gets by with a
    // null context in both states.
    exec.SetBorrowed(&borrowed);
    EXPECT_EQ(exec.Evaluate(nullptr), &borrowed);
    std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(exec.Clone()));
    // Dereferencing makes typeid report the dynamic type: the clone is a plain CTavNodeLiteral,
    // not another CTavNodeLiteralExec.
    EXPECT_EQ(typeid(*copy), typeid(CTavNodeLiteral));
  }
  int32_t n = 0;
  EXPECT_EQ(borrowed.GetLong(&n), 1);  // still alive after the node is gone
  EXPECT_EQ(n, 5);
}

// --- USER, CURRENT_USER, SESSION_USER, SYSTEM_USER --------------------------------------

struct UserCase {
  const char* name;
  int32_t which;
  std::u16string print;
  std::u16string column;
};
// USER and CURRENT_USER share the column name User. Code 9 matches none of the four: it prints
// nothing and leaves the column unnamed, yet still compiles to CHARACTER(32).
const UserCase kUserCases[] = {
    {"USER", kTavUserUser, u" USER ", u"User"},
    {"CURRENT_USER", kTavUserCurrentUser, u" CURRENT_USER ", u"User"},
    {"SESSION_USER", kTavUserSessionUser, u" SESSION_USER ", u"Session User"},
    {"SYSTEM_USER", kTavUserSystemUser, u" SYSTEM_USER ", u"System User"},
    {"unknown code", 9, u"", u""},
};

TEST(User, PrintsItsKeywordAndNamesItsDelimitedColumn) {
  TestStatement st;
  for (const UserCase& c : kUserCases) {
    CTavNodeUser user;
    user.SetWhich(c.which);
    EXPECT_EQ(Printed(user), c.print) << c.name;
    CTavColDsc column;
    CTavCompileContext cc;
    std::unique_ptr<CTavNode> exec(user.CompileValue(&column, st.Context(), &cc));
    EXPECT_EQ(Str(column.Name().Name()), c.column) << c.name;
    if (!c.column.empty()) {
      EXPECT_EQ(column.Name().IsDelimited(), 1u) << c.name;
      CTavUcStr out;
      column.Name().Print(&out);
      // Mixed case and, in Session User, a blank would not survive as a regular identifier, hence
      // the quotes in the print form.
      EXPECT_EQ(Str(out), u"\"" + c.column + u"\"") << c.name;
    }
    ASSERT_NE(column.Type(), nullptr) << c.name;
    EXPECT_EQ(column.Type()->TypeCode(), kTavTypeChar) << c.name;
    EXPECT_EQ(column.Type()->Length(), 32) << c.name;
    EXPECT_EQ(exec->Kind(), kTavKindUser) << c.name;
    EXPECT_EQ(exec->SourceIndex(), kTavSourceNone) << c.name;
    EXPECT_EQ(exec->AccessClass(nullptr, st.Context()), kTavAccessConstant) << c.name;
  }
}

// The stored text of the CHARACTER(32) result (without its padding).
std::u16string Evaluated(CTavNodeUser& exec, TestStatement& st) {
  auto* value = static_cast<CTavChar*>(exec.Evaluate(st.Context()));
  EXPECT_EQ(value->Length(), 32);
  return Str(value->Text());
}

TEST(User, ReadsTheSessionUsersAtEveryEvaluation) {
  CTavDbms connection;  // outlives the session attached to it
  TestStatement st;
  st.Session().Attach(&connection, CTavUcStr(""), CTavUcStr("alice"), CTavUcStr(""));
  // Indexed by the user code itself: the loop fills slots 1 to 4 and slot 0 stays empty.
  std::unique_ptr<CTavNodeUser> exec[5];
  for (int32_t which = 1; which <= 4; ++which) {
    // Destroyed at the end of the pass, so the compiled node has to work without the parse node it
    // came from.
    CTavNodeUser user;
    user.SetWhich(which);
    CTavColDsc column;
    CTavCompileContext cc;
    exec[which].reset(static_cast<CTavNodeUser*>(user.CompileValue(&column, st.Context(), &cc)));
  }
  EXPECT_EQ(Evaluated(*exec[kTavUserUser], st), u"alice");
  EXPECT_EQ(Evaluated(*exec[kTavUserSessionUser], st), u"alice");
  // SET SESSION AUTHORIZATION changes the current user only.
  st.Session().SetCurrentUser(CTavUcStr("bob"));
  // The nodes were compiled while the user was alice; answering bob shows that the name is fetched
  // at evaluation and not fixed by the compile.
  EXPECT_EQ(Evaluated(*exec[kTavUserUser], st), u"bob");
  EXPECT_EQ(Evaluated(*exec[kTavUserCurrentUser], st), u"bob");
  EXPECT_EQ(Evaluated(*exec[kTavUserSessionUser], st), u"alice");
  // SYSTEM_USER answers with its own keyword as text, neither alice nor bob.
  EXPECT_EQ(Evaluated(*exec[kTavUserSystemUser], st), u"SYSTEM_USER");
}

TEST(User, LongNameIsCutTo32WithAWarningPosted) {
  TestStatement st;
  // Has to exist before the evaluation, since the truncation warning is read from it afterwards.
  tavtest::CurrentArea area;
  // 42 characters; cutting at 32 keeps the text up to and including the hyphen after "than".
  st.Session().SetCurrentUser(CTavUcStr("a-user-name-that-is-longer-than-thirty-two"));
  CTavNodeUser user;
  user.SetWhich(kTavUserUser);
  CTavColDsc column;
  CTavCompileContext cc;
  std::unique_ptr<CTavNodeUser> exec(
      static_cast<CTavNodeUser*>(user.CompileValue(&column, st.Context(), &cc)));
  // 0 means nothing was raised: truncation leaves a warning in the area and still delivers the cut
  // value.
  EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(Evaluated(*exec, st), u"a-user-name-that-is-longer-than-"); }),
            0u);
  ASSERT_GE(area.area.Count(), 1);
  EXPECT_EQ(area.area.Code(0), kTavStringTruncation);
}

TEST(User, ParseNodeDoesNotEvaluateOrCompileAsRow) {
  TestStatement st;
  CTavNodeUser user;
  user.SetWhich(kTavUserUser);
  EXPECT_EQ(RaisedBy([&] { user.Evaluate(st.Context()); }), kNotSupported);
  CTavColDscList* columns = nullptr;
  CTavCompileContext cc;
  EXPECT_EQ(RaisedBy([&] { user.CompileRow(&columns, st.Context(), &cc); }), kNotSupported);
  // The copy must carry the user code, without which it could not tell its keyword.
  std::unique_ptr<CTavNodeUser> copy(user.Clone());
  EXPECT_EQ(copy->Which(), kTavUserUser);
}

// --- VALUE -----------------------------------------------------------------------------------

TEST(DomainValue, OnlyPrints) {
  TestStatement st;
  CTavNodeDomainValue value;
  EXPECT_EQ(Printed(value), u" VALUE ");
  EXPECT_EQ(value.Kind(), kTavKindDomainValue);
  CTavColDsc column;
  CTavCompileContext cc;
  // VALUE stands for the value under test in a domain constraint and has no constant or column of
  // its own, so both compiling and evaluating raise.
  EXPECT_EQ(RaisedBy([&] { value.CompileValue(&column, st.Context(), &cc); }), kNotSupported);
  EXPECT_EQ(RaisedBy([&] { value.Evaluate(st.Context()); }), kNotSupported);
  std::unique_ptr<CTavNode> copy(value.Clone());
  EXPECT_EQ(copy->Kind(), kTavKindDomainValue);
}

}  // namespace
