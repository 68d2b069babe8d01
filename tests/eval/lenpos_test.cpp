// Tests of POSITION, CHAR_LENGTH, OCTET_LENGTH, BIT_LENGTH and EXTRACT:
// print forms, clones, result descriptors, operand type checks, parameter
// typing, constant folding and evaluation of the edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tav/foundation/codes.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/lenpos.h"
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
#include "tests/eval/fntrees.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"

namespace {

using tavtest::Printed;
using NodePtr = std::unique_ptr<CTavNode>;

// Code 0 means that nothing was raised. The other two codes mark different refusals: k37007 is for
// an operand whose class the function cannot take, such as YEAR of a CHAR, and k37019 is for a
// datetime or interval that lacks the requested field, such as MONTH of a TIME.
constexpr TavConditionCode kNone = 0;
constexpr TavConditionCode k37007 = kTavErrDataTypesMismatch;
constexpr TavConditionCode k37019 = kTavErrWrongExtractField;

// --- Values ---------------------------------------------------------------------------

CTavValue* Int(int32_t n) {
  // The new value is returned as a bare pointer; the tests pass such values straight to Op or Lit,
  // which put them in a node.
  auto* v = new CTavInteger();
  v->SetLong(n);
  return v;
}
CTavValue* Chr(const char* text, uint32_t length = 0) {
  // A length of 0 stands for the text's own length. A larger one declares a wider fixed CHAR, so
  // Chr("ab", 10) has a CHAR_LENGTH of 10, not 2. strlen counts bytes, so the default suits ASCII
  // text only.
  return tavtest::ValueFromText<CTavChar>(text, length ? length : uint32_t(std::strlen(text)));
}
CTavValue* VarChr(const char* text, uint32_t length) {
  // Here length is the declared maximum, not the current length: VarChr("ab", 10) has a
  // CHAR_LENGTH of 2. This is also how the tests make an empty string, since Chr("") would declare
  // a length of 0.
  auto* v = new CTavChar(length);
  v->SetVarying(1);
  v->SetString(CTavUcStr(text));
  return v;
}
// The value is given a declared length but no text, and the tests rely on such a value being NULL.
CTavValue* NullChr() { return new CTavChar(5); }
CTavValue* VarBits(int32_t count) {
  // count is in bits and must not exceed 16, which is both the declared maximum and the size of
  // the two-byte array below.
  auto* v = new CTavBit(16);
  v->SetVarying();
  const uint8_t bits[2] = {0xA5, 0x5A};
  int32_t stored = 0;
  v->SetBinary(bits, count, &stored);
  return v;
}
CTavValue* Date(const char* text) { return tavtest::ValueFromText<CTavDate>(text); }
// p is the fraction precision, so a text with a fraction needs it set, as in "10:11:12.25" with p
// = 2.
CTavValue* Time(const char* text, unsigned p = 0) { return tavtest::ValueFromText<CTavTime>(text, p); }
CTavValue* Stamp(const char* text, unsigned p = 0) { return tavtest::ValueFromText<CTavTimestamp>(text, p); }
CTavValue* Ym(int32_t code, const char* text, uint32_t p = 2) {
  // The text has to fit the qualifier in code: "3-7" goes with kTavIvYearToMonth and a plain "3"
  // with kTavIvMonth.
  return tavtest::ValueFromText<CTavIntervalYM>(text, code, p);
}
CTavValue* Dt(int32_t code, const char* text, uint32_t p = 2, uint32_t f = 0) {
  // A text with fractional seconds is passed with a non-zero f, as in "7.5" with f = 2.
  return tavtest::ValueFromText<CTavIntervalDT>(text, code, p, f);
}
CTavValue* StampTz(const char* text, int32_t zoneHours, int32_t zoneMinutes, int32_t negative) {
  CTavIntervalDT zone(kTavIvHourToMinute, 2);
  // The sign travels in its own flag, so zoneHours and zoneMinutes must be magnitudes: a negative
  // number would wrap in the cast to uint32_t. A zone of minus five hours is written 5, 0, 1.
  zone.SetFields(negative, 0, uint32_t(zoneHours), uint32_t(zoneMinutes), 0.0);
  // The zone comes from the constructor and the text holds local time without a zone. That is why
  // HOUR of 23:59:58 at zone +2 is expected to be 23.
  auto* v = new CTavTimestamp(0, zone);
  v->SetString(CTavUcStr(text));
  return v;
}
CTavValue* TimeTz(const char* text, int32_t zoneHours, int32_t zoneMinutes, int32_t negative) {
  CTavIntervalDT zone(kTavIvHourToMinute, 2);
  zone.SetFields(negative, 0, uint32_t(zoneHours), uint32_t(zoneMinutes), 0.0);
  auto* v = new CTavTime(0, zone);
  v->SetString(CTavUcStr(text));
  return v;
}

double DoubleOf(const CTavValue* v) {
  // Starting from NaN keeps a missing value from passing as a number: if v is null, or GetDouble
  // writes nothing, the result equals no expected value and the comparison fails.
  double d = std::nan("");
  if (v) v->GetDouble(&d);
  return d;
}

// --- Nodes ----------------------------------------------------------------------------

// An operand that declares its value's type (or none) and evaluates to it;
// it is not a literal, so functions over it do not fold. Bind calls are
// counted into `binds` and the bound type code kept.
struct Probe {
  int binds = 0;
  int32_t boundType = 0;
  // Stays at -1 until Bind receives a CTavChar, so a test can tell "not bound to a character type"
  // from 0, fixed, and 1, varying.
  int32_t boundVarying = -1;
  int32_t boundDatetime = 0;
  // Lets a test prove that an operand was not evaluated at all, as when a NULL search string makes
  // the source irrelevant.
  int evaluations = 0;
};

class COperand : public CTavNode {
 public:
  COperand(CTavValue* value, Probe* probe, bool typed = true) : mProbe(probe), mTyped(typed) { SetValue(value); }
  // Copies share the probe pointer, so calls on a compiled copy are counted in the same Probe as
  // calls on the parse node. The Probe therefore has to outlive both trees.
  COperand(const COperand& other) = default;
  COperand* Clone() const override { return new COperand(*this); }
  int Print(CTavUcStr& out) override {
    out.Append("v");
    return 1;
  }
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext*) override {
    // Clearing first means that an operand made with typed = false, or one without a value, leaves
    // the column with no type. The function above it then has to supply one through Bind.
    column->Clear();
    if (mTyped && Value()) column->SetType(Value());
    column->SetNullable(1);
    // Evaluation runs on this copy, which leaves the parse node as it was and free to be compiled
    // again.
    return new COperand(*this);
  }
  int Bind(const CTavValue* type, int32_t, int32_t) override {
    // Bind only records what it was offered and does not convert the operand's value. An untyped
    // operand holding an INTEGER therefore still yields an INTEGER after being bound to a
    // character type.
    ++mProbe->binds;
    mProbe->boundType = type ? type->TypeCode() : 0;
    mProbe->boundDatetime = type ? type->DatetimeCode() : 0;
    // dynamic_cast of a null pointer gives null, so a call without a type skips this and leaves
    // boundVarying unchanged.
    if (const auto* c = dynamic_cast<const CTavChar*>(type)) mProbe->boundVarying = c->IsVarying();
    return 1;
  }
  CTavValue* Evaluate(CTavExecContext*) override {
    ++mProbe->evaluations;
    return Value();
  }

 private:
  Probe* mProbe;
  bool mTyped;
};

// An operand whose Print raises a condition, used to see what an enclosing function leaves in the
// output string when printing breaks off inside it.
class CFailingPrint : public CTavNode {
 public:
  CFailingPrint* Clone() const override { return new CFailingPrint(); }
  int Print(CTavUcStr&) override { return TavThrow(0xA00C, 0, nullptr); }
};

NodePtr Lit(CTavValue* value) { return tavtest::Literal(value); }
// With typed = false the operand hides its type at compile time but still evaluates to the value,
// which is how the tests reach the binding path.
NodePtr Op(CTavValue* value, Probe* probe, bool typed = true) {
  return std::make_unique<COperand>(value, probe, typed);
}

using tavtest::Extract;
using tavtest::Position;
using tavtest::Unary;
// This wrapper and the two below share one signature, NodePtr to NodePtr, so that a table of cases
// can name the function under test through a plain function pointer.
NodePtr CharLength(NodePtr c) { return Unary<CTavNodeCharLength>(std::move(c)); }
NodePtr OctetLength(NodePtr c) { return Unary<CTavNodeOctetLength>(std::move(c)); }
NodePtr BitLength(NodePtr c) { return Unary<CTavNodeBitLength>(std::move(c)); }

using Compiled = tavtest::CompiledValue;
using tavtest::CompileTree;

// The outcome of one compile and evaluation, copied out so that it stays usable after the compiled
// tree is gone. Check code first: after a failure the other members still hold their defaults, and
// null = false then says nothing about the result.
struct Evaluated {
  TavConditionCode code = kNone;
  bool null = false;
  double number = 0.0;
  int32_t typeCode = 0;
};

// Compiles (which must succeed) and evaluates once.
Evaluated EvaluateOnce(CTavNode& tree) {
  Evaluated e;
  Compiled c = CompileTree(tree);
  if (c.code != kNone || !c.node) {
    // A compile that raises nothing yet returns no node is reported as 0xFFFF, so that it cannot
    // be mistaken for success, which is 0.
    e.code = c.code ? c.code : TavConditionCode(0xFFFF);
    return e;
  }
  CTavValue* v = nullptr;
  // The execution context is null, which works for these trees because COperand ignores it.
  e.code = RaisedBy([&] { v = c.node->Evaluate(nullptr); });
  if (e.code != kNone) return e;
  // A null pointer and a value that reports itself NULL both count as SQL NULL. The fields are
  // read here while c, which holds the compiled node, is still alive.
  e.null = !v || v->IsNull();
  e.number = DoubleOf(v);
  e.typeCode = v ? v->TypeCode() : 0;
  return e;
}

std::string NameOf(const CTavColDsc& column) {
  std::string s;
  // Each UTF-16 unit is cut down to a char, which is exact only for ASCII names such as the
  // function names compared here.
  for (int32_t i = 0; i < column.Name().Name().Length(); ++i) s += char(column.Name().Name().Text()[i]);
  return s;
}

// --- Print and clone ----------------------------------------------------------------------

TEST(LenPosPrint, EachFunctionPrintsItsSqlText) {
  // The trees are built by captureless lambdas, which convert to function pointers, so the table
  // can be const and each tree is made only when its case runs.
  struct Case {
    const char* name;
    NodePtr (*tree)();
    const char16_t* text;
  } cases[] = {
      {"Position", [] { return Position(tavtest::ColumnRef("A"), tavtest::ColumnRef("B")); }, u"POSITION (A IN B)"},
      {"CharLength", [] { return CharLength(tavtest::ColumnRef("A")); }, u"CHAR_LENGTH (A)"},
      {"OctetLength", [] { return OctetLength(tavtest::ColumnRef("A")); }, u"OCTET_LENGTH (A)"},
      {"BitLength", [] { return BitLength(tavtest::ColumnRef("A")); }, u"BIT_LENGTH (A)"},
      {"ExtractYear", [] { return Extract(kTavFieldYear, tavtest::ColumnRef("D")); }, u"EXTRACT (YEAR FROM D)"},
      {"ExtractSecond", [] { return Extract(kTavFieldSecond, tavtest::ColumnRef("D")); }, u"EXTRACT (SECOND FROM D)"},
      {"ExtractTzHour", [] { return Extract(kTavFieldTimezoneHour, tavtest::ColumnRef("D")); },
       u"EXTRACT (TIMEZONE_HOUR FROM D)"},
      {"ExtractTzMinute", [] { return Extract(kTavFieldTimezoneMinute, tavtest::ColumnRef("D")); },
       u"EXTRACT (TIMEZONE_MINUTE FROM D)"},
      {"ExtractUnknownFieldPrintsNoName", [] { return Extract(9, tavtest::ColumnRef("D")); }, u"EXTRACT ( FROM D)"},
  };
  for (const Case& c : cases) {
    NodePtr tree = c.tree();
    EXPECT_EQ(Printed(*tree), c.text) << c.name;
  }
}

TEST(LenPosPrint, FailingOperandLeavesOutputEmpty) {
  auto node = CharLength(std::make_unique<CFailingPrint>());
  // The string starts out non-empty on purpose: a final length of 0 then shows that the failed
  // Print emptied it, not merely that nothing was appended.
  CTavUcStr out("x");
  EXPECT_EQ(RaisedBy([&] { node->Print(out); }), TavConditionCode(0xA00C));
  EXPECT_EQ(out.Length(), 0);
}

TEST(LenPosClone, CloneKeepsKindOperandsAndField) {
  auto extract = Extract(kTavFieldMinute, tavtest::ColumnRef("D"));
  std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(extract->Clone()));
  EXPECT_EQ(copy->Kind(), kTavKindExtract);
  EXPECT_EQ(static_cast<CTavNodeExtract*>(copy.get())->Field(), kTavFieldMinute);
  EXPECT_EQ(Printed(*copy), u"EXTRACT (MINUTE FROM D)");
  // Cloning an uncompiled node must not give the copy a result value.
  EXPECT_EQ(copy->Value(), nullptr);

  // Only the left operand is set, so this checks that Clone copes with a missing operand and keeps
  // it missing in the copy.
  auto position = std::make_unique<CTavNodePosition>();
  position->SetLeft(tavtest::ColumnRef("A").release());
  std::unique_ptr<CTavNode> pcopy(position->Clone());
  EXPECT_EQ(pcopy->Kind(), kTavKindPosition);
  EXPECT_NE(static_cast<CTavNodePosition*>(pcopy.get())->Left(), nullptr);
  EXPECT_EQ(static_cast<CTavNodePosition*>(pcopy.get())->Right(), nullptr);

  // The two arrays run in parallel: kinds[i] is the kind expected of lengths[i].
  const int32_t kinds[] = {kTavKindCharLength, kTavKindOctetLength, kTavKindBitLength};
  NodePtr lengths[] = {CharLength(tavtest::ColumnRef("A")), OctetLength(tavtest::ColumnRef("A")),
                       BitLength(tavtest::ColumnRef("A"))};
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<CTavNode> c(static_cast<CTavNode*>(lengths[i]->Clone()));
    EXPECT_EQ(c->Kind(), kinds[i]);
    EXPECT_EQ(Printed(*c), Printed(*lengths[i]));
  }
}

TEST(LenPosClone, ExtractStartsWithHour) { EXPECT_EQ(CTavNodeExtract().Field(), kTavFieldHour); }

// --- Compile --------------------------------------------------------------------------

TEST(LenPosCompile, DescriptorsCarryTypeNameAndNullability) {
  // One probe serves every case because this test never reads its counters. It is declared before
  // the table so that it outlives the nodes pointing to it.
  Probe probe;
  struct Case {
    const char* name;
    // The trees are owned by the table, so it has to be iterated by non-const reference. Field 9
    // is among the cases because an unknown field still compiles when the operand is not a
    // literal; the refusal comes at evaluation.
    NodePtr tree;
    uint32_t precision;
    uint32_t scale;
    const char* column;
  } cases[] = {
      {"Position", Position(Op(Chr("a"), &probe), Op(Chr("abc"), &probe)), 4, 0, "POSITION"},
      {"CharLength", CharLength(Op(Chr("a"), &probe)), 4, 0, "CHAR_LEHGTH"},
      {"OctetLength", OctetLength(Op(Chr("a"), &probe)), 4, 0, "OCTET_LEHGTH"},
      {"BitLength", BitLength(Op(VarBits(3), &probe)), 4, 0, "BIT_LEHGTH"},
      {"ExtractYear", Extract(kTavFieldYear, Op(Date("1994-11-03"), &probe)), 6, 0, "EXTRACT"},
      {"ExtractSecond", Extract(kTavFieldSecond, Op(Time("10:11:12.5", 2), &probe)), 10, 8, "EXTRACT"},
      {"ExtractUnknownField", Extract(9, Op(Date("1994-11-03"), &probe)), 6, 0, "EXTRACT"},
  };
  for (Case& c : cases) {
    Compiled r = CompileTree(*c.tree);
    // The assertions guard the dereferences below, and a failed one ends the whole test, leaving
    // later cases unchecked.
    ASSERT_EQ(r.code, kNone) << c.name;
    ASSERT_NE(r.column.Type(), nullptr) << c.name;
    EXPECT_EQ(r.column.Type()->TypeCode(), kTavTypeNumeric) << c.name;
    EXPECT_EQ(uint32_t(r.column.Type()->Precision()), c.precision) << c.name;
    EXPECT_EQ(uint32_t(r.column.Type()->Scale()), c.scale) << c.name;
    EXPECT_EQ(NameOf(r.column), c.column) << c.name;
    EXPECT_EQ(r.column.Nullable(), 1) << c.name;
    // The operands are not literals, so nothing folds and the compiled node keeps its kind. Over
    // literals it would become kTavKindLiteral.
    EXPECT_EQ(r.node->Kind(), c.tree->Kind()) << c.name;
  }
}

TEST(LenPosCompile, OperandsOfWrongClassesAreRefused) {
  Probe probe;
  struct Case {
    const char* name;
    NodePtr tree;
    // An operand of an unsuitable class, here INTEGER, CHAR or DATE, gives k37007. A datetime or
    // interval without the field gives k37019, as with DAY of a TIME or YEAR of an HOUR interval.
    TavConditionCode code;
  } cases[] = {
      {"PositionIntegerSearch", Position(Op(Int(1), &probe), Op(Chr("abc"), &probe)), k37007},
      {"PositionIntegerSource", Position(Op(Chr("a"), &probe), Op(Int(1), &probe)), k37007},
      {"CharLengthOfInteger", CharLength(Op(Int(5), &probe)), k37007},
      {"OctetLengthOfDate", OctetLength(Op(Date("1994-11-03"), &probe)), k37007},
      {"BitLengthOfInteger", BitLength(Op(Int(5), &probe)), k37007},
      {"ExtractYearOfInteger", Extract(kTavFieldYear, Op(Int(5), &probe)), k37007},
      {"ExtractYearOfChar", Extract(kTavFieldYear, Op(Chr("1994"), &probe)), k37007},
      {"ExtractMonthOfTime", Extract(kTavFieldMonth, Op(Time("10:00:00"), &probe)), k37019},
      {"ExtractDayOfYearMonth", Extract(kTavFieldDay, Op(Ym(kTavIvMonth, "3"), &probe)), k37019},
      {"ExtractDayOfTime", Extract(kTavFieldDay, Op(Time("10:00:00"), &probe)), k37019},
      {"ExtractYearOfDayTime", Extract(kTavFieldYear, Op(Dt(kTavIvHour, "5"), &probe)), k37019},
      {"ExtractHourOfDate", Extract(kTavFieldHour, Op(Date("1994-11-03"), &probe)), k37019},
      {"ExtractHourOfYearMonth", Extract(kTavFieldHour, Op(Ym(kTavIvYear, "3"), &probe)), k37019},
      {"ExtractTzHourOfDate", Extract(kTavFieldTimezoneHour, Op(Date("1994-11-03"), &probe)), k37019},
      {"ExtractTzMinuteOfDayTime", Extract(kTavFieldTimezoneMinute, Op(Dt(kTavIvHour, "5"), &probe)), k37019},
  };
  for (Case& c : cases) {
    Compiled r = CompileTree(*c.tree);
    EXPECT_EQ(r.code, c.code) << c.name;
    // A refused compile must leave neither a node nor a column type behind.
    EXPECT_EQ(r.node, nullptr) << c.name;
    EXPECT_EQ(r.column.Type(), nullptr) << c.name;
  }
}

TEST(LenPosCompile, CharLengthOfIntegerColumnFails) {
  Probe probe;
  // The operand declares its INTEGER type, so the refusal comes at compile time. The same value
  // behind an untyped operand compiles and gets an answer from CHAR_LENGTH.
  auto tree = CharLength(Op(Int(5), &probe));
  EXPECT_EQ(CompileTree(*tree).code, k37007);
}

TEST(LenPosCompile, UntypedOperandsAreBoundToTheFunctionsTemplate) {
  struct Case {
    const char* name;
    NodePtr (*tree)(Probe*);
    // A -1 here means that the type code is not compared and the datetime code is checked instead;
    // a -1 in varying skips that check.
    int32_t type;
    int32_t varying;
  } cases[] = {
      {"PositionBindsFixedChar256",
       [](Probe* p) { return Position(Op(Chr("a"), p, false), Op(Chr("abc"), p)); }, kTavTypeChar, 0},
      {"CharLengthBindsVaryingChar",
       [](Probe* p) { return CharLength(Op(Chr("a"), p, false)); }, kTavTypeVarchar, 1},
      {"BitLengthBindsVaryingChar",
       [](Probe* p) { return BitLength(Op(Chr("a"), p, false)); }, kTavTypeVarchar, 1},
      {"ExtractBindsTimestamp",
       [](Probe* p) { return Extract(kTavFieldYear, Op(Stamp("1994-11-03 10:00:00"), p, false)); },
       -1, -1},
  };
  for (const Case& c : cases) {
    // A new probe per case starts the counters at zero. Each tree has exactly one untyped operand,
    // so one Bind is expected; in the POSITION case the typed source must not be bound.
    Probe probe;
    NodePtr tree = c.tree(&probe);
    Compiled r = CompileTree(*tree);
    EXPECT_EQ(r.code, kNone) << c.name;
    EXPECT_EQ(probe.binds, 1) << c.name;
    if (c.type >= 0) {
      EXPECT_EQ(probe.boundType, c.type) << c.name;
    } else {
      EXPECT_EQ(probe.boundDatetime, kTavDtTimestamp) << c.name;
    }
    if (c.varying >= 0) {
      EXPECT_EQ(probe.boundVarying, c.varying) << c.name;
    }
  }
}

TEST(LenPosCompile, PositionOfLiteralsFoldsToALiteralHolding3) {
  auto tree = Position(Lit(Chr("c")), Lit(Chr("abc")));
  Compiled r = CompileTree(*tree);
  ASSERT_EQ(r.code, kNone);
  EXPECT_EQ(r.node->Kind(), kTavKindLiteral);
  // The folded literal yields the value directly: "c" is the third character of "abc". The column
  // keeps the type and name of POSITION even though the node is now a literal.
  EXPECT_EQ(DoubleOf(r.node->Evaluate(nullptr)), 3.0);
  EXPECT_EQ(r.column.Type()->TypeCode(), kTavTypeNumeric);
  EXPECT_EQ(r.column.Type()->Precision(), 4);
  EXPECT_EQ(NameOf(r.column), "POSITION");
}

TEST(LenPosCompile, ParseNodeIsUnchangedAndRecompiles) {
  // The fixed CHAR(10) makes the expected answer 10, the declared length. Both compiles fold, and
  // the parse node's empty Value() shows that the result was not stored in it.
  auto tree = CharLength(Lit(Chr("ab", 10)));
  Compiled first = CompileTree(*tree);
  Compiled second = CompileTree(*tree);
  ASSERT_EQ(first.code, kNone);
  ASSERT_EQ(second.code, kNone);
  EXPECT_EQ(tree->Value(), nullptr);
  EXPECT_EQ(DoubleOf(second.node->Evaluate(nullptr)), 10.0);
}

// --- Evaluation ------------------------------------------------------------------------

TEST(LenPosEvaluate, PositionFindsTheFirstOccurrence) {
  // Values are made by functions so that each case gets its own. In "abc ab " the search for "ab "
  // fails at 1, where "c" follows, and matches at 5. "abc" declared with length 6 is searched with
  // its padding, so "c " is found at 3.
  struct Case {
    const char* name;
    CTavValue* (*search)();
    CTavValue* (*source)();
    bool null;
    double result;
  } cases[] = {
      {"Found", [] { return Chr("c"); }, [] { return Chr("abc"); }, false, 3},
      {"Absent", [] { return Chr("x"); }, [] { return Chr("abc"); }, false, 0},
      {"EmptySearchIsOne", [] { return VarChr("", 5); }, [] { return Chr("abc"); }, false, 1},
      {"FirstOfSeveral", [] { return Chr("ab"); }, [] { return Chr("xabab"); }, false, 2},
      // A search string's trailing blanks are part of it.
      {"BlankSearchIsNotEmpty", [] { return Chr(" "); }, [] { return VarChr("ab c", 5); }, false, 3},
      {"BlankSearchAbsent", [] { return Chr(" "); }, [] { return VarChr("abc", 5); }, false, 0},
      {"TrailingBlankOfSearchCounts", [] { return Chr("ab "); }, [] { return VarChr("abc ab ", 9); }, false, 5},
      {"FixedSourceSearchedPadded", [] { return Chr("c "); }, [] { return Chr("abc", 6); }, false, 3},
      {"NullSearch", [] { return NullChr(); }, [] { return Chr("abc"); }, true, 0},
      {"NullSource", [] { return Chr("a"); }, [] { return NullChr(); }, true, 0},
  };
  for (const Case& c : cases) {
    Probe probe;
    auto tree = Position(Op(c.search(), &probe), Op(c.source(), &probe));
    Evaluated e = EvaluateOnce(*tree);
    ASSERT_EQ(e.code, kNone) << c.name;
    EXPECT_EQ(e.null, c.null) << c.name;
    // For a NULL result the table's number is only a filler and is not compared.
    if (!c.null) {
      EXPECT_EQ(e.number, c.result) << c.name;
    }
  }
}

TEST(LenPosEvaluate, NullSearchStringSkipsTheSource) {
  // Two probes keep the operands' counts apart, so the zero below can only refer to the source.
  Probe search, source;
  auto tree = Position(Op(NullChr(), &search), Op(Chr("abc"), &source));
  Evaluated e = EvaluateOnce(*tree);
  EXPECT_TRUE(e.null);
  EXPECT_EQ(source.evaluations, 0);
}

TEST(LenPosEvaluate, LengthsCountCharactersOctetsAndBits) {
  // A character counts as two octets: "ab" gives 4 octets and 32 bits. For bit strings the octets
  // round up, so 9 bits need 2 and 3 bits need 1, while CHAR_LENGTH of a bit string counts its
  // bits.
  struct Case {
    const char* name;
    NodePtr (*fn)(NodePtr);
    CTavValue* (*value)();
    bool null;
    double result;
  } cases[] = {
      {"CharLengthOfFixedIsDeclared", CharLength, [] { return Chr("ab", 10); }, false, 10},
      {"CharLengthOfVaryingIsCurrent", CharLength, [] { return VarChr("ab", 10); }, false, 2},
      {"OctetLengthOfVarying", OctetLength, [] { return VarChr("ab", 10); }, false, 4},
      {"BitLengthOfVarying", BitLength, [] { return VarChr("ab", 10); }, false, 32},
      {"CharLengthOfEmptyVarying", CharLength, [] { return VarChr("", 10); }, false, 0},
      {"BitLengthOf3Bits", BitLength, [] { return VarBits(3); }, false, 3},
      {"OctetLengthOf3BitsRoundsUp", OctetLength, [] { return VarBits(3); }, false, 1},
      {"OctetLengthOf9Bits", OctetLength, [] { return VarBits(9); }, false, 2},
      {"OctetLengthOf8Bits", OctetLength, [] { return VarBits(8); }, false, 1},
      {"CharLengthOf3Bits", CharLength, [] { return VarBits(3); }, false, 3},
      {"CharLengthOfNull", CharLength, [] { return NullChr(); }, true, 0},
      {"BitLengthOfNull", BitLength, [] { return NullChr(); }, true, 0},
  };
  for (const Case& c : cases) {
    Probe probe;
    NodePtr tree = c.fn(Op(c.value(), &probe));
    Evaluated e = EvaluateOnce(*tree);
    ASSERT_EQ(e.code, kNone) << c.name;
    EXPECT_EQ(e.null, c.null) << c.name;
    if (!c.null) {
      EXPECT_EQ(e.number, c.result) << c.name;
    }
    // This holds for the NULL cases too, so a NULL result must arrive as a typed NUMERIC value; a
    // null pointer would give type code 0.
    EXPECT_EQ(e.typeCode, kTavTypeNumeric) << c.name;
  }
}

TEST(LenPosEvaluate, LengthOfAnotherClassThroughAnUntypedOperand) {
  // An operand that declared no type but yields an INTEGER (of display
  // length 10): CHAR_LENGTH and OCTET_LENGTH answer L, BIT_LENGTH refuses.
  Probe probe;
  auto chars = CharLength(Op(Int(5), &probe, false));
  auto octets = OctetLength(Op(Int(5), &probe, false));
  auto bits = BitLength(Op(Int(5), &probe, false));
  // The expected length is taken from the class itself, so the test follows CTavInteger if its
  // display length changes.
  const double length = CTavInteger().DisplayLength();
  EXPECT_EQ(EvaluateOnce(*chars).number, length);
  EXPECT_EQ(EvaluateOnce(*octets).number, length);
  EXPECT_EQ(EvaluateOnce(*bits).code, k37007);
}

TEST(LenPosEvaluate, ExtractTakesTheField) {
  // Fields come back as magnitudes: HOUR of an interval of -5 hours is 5, and so is TIMEZONE_HOUR
  // of a zone of minus five hours. A field of the interval's class that its qualifier leaves out
  // is 0, as with MINUTE of an HOUR interval.
  struct Case {
    const char* name;
    int32_t field;
    CTavValue* (*value)();
    bool null;
    double result;
  } cases[] = {
      {"YearOfDate", kTavFieldYear, [] { return Date("1994-11-03"); }, false, 1994},
      {"MonthOfDate", kTavFieldMonth, [] { return Date("1994-11-03"); }, false, 11},
      {"DayOfDate", kTavFieldDay, [] { return Date("1994-11-03"); }, false, 3},
      {"HourOfTime", kTavFieldHour, [] { return Time("10:11:12"); }, false, 10},
      {"MinuteOfTime", kTavFieldMinute, [] { return Time("10:11:12"); }, false, 11},
      {"SecondOfTimeKeepsFraction", kTavFieldSecond, [] { return Time("10:11:12.25", 2); }, false, 12.25},
      {"YearOfTimestamp", kTavFieldYear, [] { return Stamp("1999-12-31 23:59:58"); }, false, 1999},
      {"DayOfTimestamp", kTavFieldDay, [] { return Stamp("1999-12-31 23:59:58"); }, false, 31},
      {"HourOfTimestamp", kTavFieldHour, [] { return Stamp("1999-12-31 23:59:58"); }, false, 23},
      {"SecondOfTimestamp", kTavFieldSecond, [] { return Stamp("1999-12-31 23:59:58.5", 1); }, false, 58.5},
      {"HourOfTimestampWithZone", kTavFieldHour, [] { return StampTz("1999-12-31 23:59:58", 2, 0, 0); }, false,
       23},
      {"TzHourOfTimestamp", kTavFieldTimezoneHour, [] { return StampTz("1999-12-31 23:59:58", 2, 30, 0); }, false,
       2},
      {"TzMinuteOfTimestamp", kTavFieldTimezoneMinute, [] { return StampTz("1999-12-31 23:59:58", 2, 30, 0); },
       false, 30},
      {"TzHourOfTimeIsMagnitude", kTavFieldTimezoneHour, [] { return TimeTz("10:00:00", 5, 0, 1); }, false, 5},
      {"YearOfYearMonth", kTavFieldYear, [] { return Ym(kTavIvYearToMonth, "3-7"); }, false, 3},
      {"MonthOfYearMonth", kTavFieldMonth, [] { return Ym(kTavIvYearToMonth, "3-7"); }, false, 7},
      {"YearOfMonthIntervalIsZero", kTavFieldYear, [] { return Ym(kTavIvMonth, "3"); }, false, 0},
      {"HourOfMinus5HoursIsMagnitude", kTavFieldHour, [] { return Dt(kTavIvHour, "-5"); }, false, 5},
      {"DayOfDayTime", kTavFieldDay, [] { return Dt(kTavIvDayToHour, "4 06"); }, false, 4},
      {"SecondOfDayTimeKeepsFraction", kTavFieldSecond, [] { return Dt(kTavIvSecond, "7.5", 2, 2); }, false, 7.5},
      {"MinuteOfHourIntervalIsZero", kTavFieldMinute, [] { return Dt(kTavIvHour, "5"); }, false, 0},
      {"NullDate", kTavFieldYear, [] { return static_cast<CTavValue*>(new CTavDate()); }, true, 0},
  };
  for (const Case& c : cases) {
    Probe probe;
    NodePtr tree = Extract(c.field, Op(c.value(), &probe));
    Evaluated e = EvaluateOnce(*tree);
    ASSERT_EQ(e.code, kNone) << c.name;
    EXPECT_EQ(e.null, c.null) << c.name;
    if (!c.null) {
      EXPECT_DOUBLE_EQ(e.number, c.result) << c.name;
    }
    // The evaluated value is DOUBLE although the compiled column is described as NUMERIC, and this
    // applies to the NULL date as well.
    EXPECT_EQ(e.typeCode, kTavTypeDouble) << c.name;
  }
}

TEST(LenPosEvaluate, ExtractYearOfDateLiteralFoldsToDouble1994) {
  auto tree = Extract(kTavFieldYear, Lit(Date("1994-11-03")));
  Compiled r = CompileTree(*tree);
  ASSERT_EQ(r.code, kNone);
  EXPECT_EQ(r.node->Kind(), kTavKindLiteral);
  // v is read only while r is in scope, since r holds the node that returned it.
  CTavValue* v = r.node->Evaluate(nullptr);
  EXPECT_EQ(v->TypeCode(), kTavTypeDouble);
  EXPECT_EQ(DoubleOf(v), 1994.0);
  EXPECT_EQ(r.column.Type()->TypeCode(), kTavTypeNumeric);
  EXPECT_EQ(r.column.Type()->Precision(), 6);
  EXPECT_EQ(r.column.Type()->Scale(), 0);
}

TEST(LenPosEvaluate, ExtractOfUnknownFieldRaises37019) {
  Probe probe;
  auto tree = Extract(9, Op(Date("1994-11-03"), &probe));
  // EvaluateOnce reports compile and evaluation failures in the same member. Here the code comes
  // from evaluation, because the descriptor test shows the same tree compiling without a
  // condition.
  Evaluated e = EvaluateOnce(*tree);
  EXPECT_EQ(e.code, k37019);
  // With a literal operand the fold evaluates at compile time and fails there.
  auto folded = Extract(9, Lit(Date("1994-11-03")));
  Compiled r = CompileTree(*folded);
  EXPECT_EQ(r.code, k37019);
  EXPECT_EQ(r.node, nullptr);
  EXPECT_EQ(r.column.Type(), nullptr);
}

TEST(LenPosEvaluate, UncompiledNodesRaiseNotSupported) {
  Probe probe;
  NodePtr nodes[] = {Position(Op(Chr("a"), &probe), Op(Chr("b"), &probe)), CharLength(Op(Chr("a"), &probe)),
                     Extract(kTavFieldYear, Op(Date("1994-11-03"), &probe))};
  // Evaluate is called on the parse nodes themselves, with no CompileTree before it: a function
  // node can only be evaluated through the node that compiling returns.
  for (NodePtr& n : nodes) EXPECT_EQ(RaisedBy([&] { n->Evaluate(nullptr); }), kTavErrFeatureNotSupported);
}

}  // namespace
