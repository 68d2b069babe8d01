// Tests of the arithmetic nodes: print forms that parse back to the same
// grouping, the result-type table and its refusals, typing of dynamic
// parameters, constant folding, evaluation and its conditions, and
// differential checks against the private PostgreSQL server.
//
// Where this system departs from PostgreSQL (checked by
// DeviationsFromPostgresAreTheDocumentedOnes, and kept out of the generated
// cases):
//   case                             PostgreSQL              here
//   7 / 2 (two integers)             3 (truncating)          3.5 (DOUBLE PRECISION)
//   0.1 + 0.2 (exact decimals)       0.3 (exact numeric)     0.30000000000000004
//   2147483647 + 1 (two integers)    error: out of range     2147483648
//   DATE '1999-01-31' + 1 MONTH      1999-02-28 (clamped)    22008
//   DECIMAL 4970298.0 as printed     4970298 is an integer   the literal prints "4970298"
// All numbers compute as doubles, so exact results agree only to about 15
// significant digits: the generated cases compare within a tolerance
// relative to the magnitude of the operands, integers stay small enough for
// PostgreSQL's 32-bit integers, and every division has an exact decimal
// operand so that PostgreSQL divides as numeric; decimal operands never end
// in a fraction digit 0, so that their printed text keeps its point.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/arith.h"
#include "tav/sql/eval/colref.h"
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
#include "tests/support/pgserver.h"

namespace {

// The registration runs during static initialization, so the environment is known before the test
// runner starts its work. Googletest takes ownership of the pointer, so nothing here may delete
// it. The variable exists just to force that call and is never read, hence the attribute.
[[maybe_unused]] auto* const kPgEnvironment =
    ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

using tavtest::ColumnRef;
using tavtest::CurrentArea;
using tavtest::Ident;
using tavtest::MakeColumns;
using tavtest::Printed;
using tavtest::Str;
using tavtest::TestStatement;

// Zero stands for "no condition": it is the default of Compiled::code, and RaisedBy is compared
// with it when a call is expected to succeed.
constexpr TavConditionCode kNone = 0;
// The SQLSTATE class sits in the high byte as hex digits and the subclass in the low byte as a
// plain number. 22012 is therefore 0x22 followed by 12 = 0x0C, and 22028 ends in 28 = 0x1C.
// Writing 0x2212 for 22012 would name another condition.
constexpr TavConditionCode k22003 = 0x2203;
constexpr TavConditionCode k22008 = 0x2208;
constexpr TavConditionCode k22012 = 0x220C;
constexpr TavConditionCode k22015 = 0x220F;
constexpr TavConditionCode k22028 = 0x221C;
constexpr TavConditionCode k37007 = kTavErrDataTypesMismatch;
constexpr TavConditionCode k37138 = kTavErrParamWrongPlace;

// --- Values ---------------------------------------------------------------------------

CTavValue* Int(int32_t n) {
  // Like the makers below, this returns a new object through a raw pointer, so the caller has to
  // hand it on to an owner: a node, a table row, or a unique_ptr as in the routine tests.
  auto* v = new CTavInteger();
  v->SetLong(n);
  return v;
}
CTavValue* Small(int16_t n) {
  auto* v = new CTavSmallint();
  v->SetShort(n);
  return v;
}
// The defaults leave 12 - 4 = 8 digits before the point. A case that needs another shape passes
// its own: 3000000000 has ten whole digits and is therefore made with precision 12 and scale 0.
CTavValue* Dec(const char* text, uint32_t p = 12, uint32_t s = 4) {
  return tavtest::ValueFromText<CTavDecimal>(text, p, s);
}
CTavValue* Dbl(double d) {
  auto* v = new CTavDouble();
  v->SetDouble(d);
  return v;
}
// The declared length is the length of the text itself, so "a" becomes a one-character value and
// needs no padding.
CTavValue* Chr(const char* text) { return tavtest::ValueFromText<CTavChar>(text, uint32_t(std::strlen(text))); }
CTavValue* Date(const char* text) { return tavtest::ValueFromText<CTavDate>(text); }
CTavValue* Time(const char* text, unsigned p = 0) { return tavtest::ValueFromText<CTavTime>(text, p); }
CTavValue* Stamp(const char* text, unsigned p = 0) { return tavtest::ValueFromText<CTavTimestamp>(text, p); }
// `code` picks the fields the interval has and `p` the digits of its leading field. The default
// holds two digits, so a case with 999999 months has to pass 6. The precision also shows in the
// text: one day negated at precision 2 prints as "-01".
CTavValue* Ym(int32_t code, const char* text, uint32_t p = 2) {
  return tavtest::ValueFromText<CTavIntervalYM>(text, code, p);
}
CTavValue* Dt(int32_t code, const char* text, uint32_t p = 2, uint32_t f = 0) {
  return tavtest::ValueFromText<CTavIntervalDT>(text, code, p, f);
}
// Type templates (NULL values).
CTavValue* TimeTz() {
  // No time is ever stored, so the object stays NULL. That is enough for the type table, which
  // compiles its operands but does not evaluate them.
  auto* t = new CTavTime(0);
  t->SetWithTimeZone(1);
  return t;
}
CTavValue* StampTz() {
  auto* t = new CTavTimestamp(0);
  t->SetWithTimeZone(1);
  return t;
}

// The text form of a value, "NULL" for NULL.
std::string TextOf(const CTavValue* v) {
  // The buffer is zeroed and GetText is offered one byte less than its size, so the last byte
  // stays zero and the text is terminated whatever its length.
  char buffer[80] = {};
  // Any answer other than 1 reads as "NULL", so a text that could not be produced looks the same
  // as an SQL NULL to the caller.
  if (!v || v->GetText(buffer, sizeof buffer - 1) != 1) return "NULL";
  return buffer;
}

// The answer of GetDouble is not looked at. The result starts as NaN instead, which compares
// unequal to every number, itself included, so a missing value or one that stores nothing makes
// the caller's EXPECT_EQ fail.
double DoubleOf(const CTavValue* v) {
  double d = std::nan("");
  if (v) v->GetDouble(&d);
  return d;
}

// Each UTF-16 unit is cut to one char, which loses nothing as long as the text is ASCII. The
// generated expressions meet that, being made of digits, points, signs, operators and parentheses,
// and their narrowed text is what goes into the SQL script.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += char(c);
  return out;
}

// --- Nodes ----------------------------------------------------------------------------

// What a test wants to know about an operand and its compiled copies.
struct Probe {
  // Counts calls on the operand and on its compiled copies together, because they share one Probe
  // through a pointer. A test that expects 0 here shows that neither compiling nor evaluating the
  // parent touched the operand.
  int evaluations = 0;
  int binds = 0;
  int32_t boundType = 0;
  // -1 means Bind was never called, which keeps that case apart from the two real answers, 0 and
  // 1.
  int32_t boundNullable = -1;
};

// An operand of a given type and value (owned): compiling it gives a copy
// that reports into the same probe and declares the value as its type
// (none when untyped) with the given nullability.
class COperand : public CTavNode {
 public:
  // SetValue hands the value to the node, while the probe and the text are kept as bare pointers.
  // The probe must outlive the calls made on the operand, so tests declare it before the tree, and
  // the text should be a string literal.
  COperand(CTavValue* value, Probe* probe, const char* text = "v") : mProbe(probe), mText(text) {
    SetValue(value);
  }
  // Memberwise copying is what makes the compiled copy useful: it takes over the probe pointer, so
  // its evaluations and binds are counted where the test looks for them.
  COperand(const COperand& other) = default;
  COperand* Clone() const override { return new COperand(*this); }

  // The setters return this, so a test can chain them on a fresh raw pointer before it goes into a
  // NodePtr. They have to be called before compiling, since the compiled copy takes the settings
  // as they are at that moment.
  COperand* Untyped() { mTyped = false; return this; }
  COperand* Nullable(int32_t n) { mNullable = n; return this; }
  COperand* Correlated() { mCorrelated = true; return this; }
  COperand* GroupSource(int32_t n) { mGroupSource = n; return this; }

  int Print(CTavUcStr& out) override {
    out.Append(mText);
    return 1;
  }
  // Plays the part of a column: it declares a type, reports its flags to the context and returns a
  // new node that the caller owns, leaving itself unchanged. An untyped operand leaves the column
  // without a type, which is what makes the arithmetic node above it call Bind, as it would for a
  // dynamic parameter.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext* cc) override {
    column->Clear();
    if (mTyped && Value()) column->SetType(Value());
    column->SetNullable(mNullable);
    // The context is written just when the operand has something to report. An operand without
    // these settings must not reset what its sibling or the caller has put there.
    if (mCorrelated) cc->mCorrelated = 1;
    if (mGroupSource >= 0) cc->mGroupSource = mGroupSource;
    return new COperand(*this);
  }
  // Keeps the type's code and not the pointer, so the probe stays readable after the compile step
  // has disposed of its type object. A null type is recorded as 0.
  int Bind(const CTavValue* type, int32_t nullable, int32_t) override {
    ++mProbe->binds;
    mProbe->boundType = type ? type->TypeCode() : 0;
    mProbe->boundNullable = nullable;
    return 1;
  }
  CTavValue* Evaluate(CTavExecContext*) override {
    ++mProbe->evaluations;
    return Value();
  }

 private:
  Probe* mProbe;
  const char* mText;
  bool mTyped = true;
  bool mCorrelated = false;
  int32_t mNullable = 1;
  // A negative number means the operand reports no group source and leaves the context's own entry
  // as it was.
  int32_t mGroupSource = -1;
};

// An operand whose print raises.
class CFailingPrint : public CTavNode {
 public:
  CFailingPrint* Clone() const override { return new CFailingPrint(); }
  // FailedOperandPrintEmptiesTheText expects this same code, which shows that the operand's own
  // condition reaches the caller of the outer Print unchanged.
  int Print(CTavUcStr&) override { return TavThrow(0xA00C, 0, nullptr); }
};

using NodePtr = std::unique_ptr<CTavNode>;

// Returned as the common arithmetic base so that Bin can set both operands without knowing the
// operator. Any kind other than the first three yields a division, so a caller must pass one of
// the four binary kinds.
CTavNodeArith* NewArith(int32_t kind) {
  switch (kind) {
    case kTavKindAdd: return new CTavNodeAdd();
    case kTavKindSub: return new CTavNodeSub();
    case kTavKindMul: return new CTavNodeMul();
    default: return new CTavNodeDiv();
  }
}

// Takes over both operands. The new node is held by a unique_ptr before either operand is
// released, and the raw pointers go straight into the setters, so ownership passes down the tree
// one level at a time.
NodePtr Bin(int32_t kind, NodePtr left, NodePtr right) {
  std::unique_ptr<CTavNodeArith> node(NewArith(kind));
  node->SetLeft(left.release());
  node->SetRight(right.release());
  return node;
}
NodePtr Add(NodePtr l, NodePtr r) { return Bin(kTavKindAdd, std::move(l), std::move(r)); }
NodePtr Sub(NodePtr l, NodePtr r) { return Bin(kTavKindSub, std::move(l), std::move(r)); }
NodePtr Mul(NodePtr l, NodePtr r) { return Bin(kTavKindMul, std::move(l), std::move(r)); }
NodePtr Div(NodePtr l, NodePtr r) { return Bin(kTavKindDiv, std::move(l), std::move(r)); }
// Negation has a single child instead of a left and a right operand, so it cannot be built through
// Bin.
NodePtr Neg(NodePtr operand) {
  auto node = std::make_unique<CTavNodeNeg>();
  node->SetChild(operand.release());
  return node;
}
NodePtr Lit(CTavValue* value) { return tavtest::Literal(value); }
NodePtr Col(const char* name) { return ColumnRef(name); }
NodePtr Op(CTavValue* value, Probe* probe, const char* text = "v") {
  return std::make_unique<COperand>(value, probe, text);
}
NodePtr NullNode() { return std::make_unique<CTavNodeNull>(); }

// Collects what one compile step produces: the node, the column description and the code of a
// condition. After a condition the node is null and the code is set, so tests compare the code
// before they use the node.
struct Compiled {
  NodePtr node;
  CTavColDsc column;
  TavConditionCode code = kNone;
};

// Compiles `tree` as a value; a condition's code goes to `code`.
void CompileInto(Compiled& result, CTavNode& tree, CTavExecContext* ec = nullptr, CTavCompileContext* cc = nullptr) {
  // A fresh context is used unless the caller passes one. Tests that look at what operands report,
  // such as the correlation flag, have to pass their own, because this one is gone on return. A
  // null execution context is enough for trees of constants and test operands, while columns and
  // parameters need the one of a TestStatement.
  CTavCompileContext own;
  CTavNode* node = nullptr;
  // The column is filled through a pointer into the result, so what the compile step left there
  // can still be checked after a condition. The node pointer is assigned after the call returns,
  // so a raised condition leaves it null.
  result.code = RaisedBy([&] { node = tree.CompileValue(&result.column, ec, cc ? cc : &own); });
  result.node.reset(node);
}
// Convenience form for tests that do not count live objects. Those that do call CompileInto with a
// Compiled they built earlier, so that building it falls before the count.
Compiled CompileTree(CTavNode& tree, CTavExecContext* ec = nullptr, CTavCompileContext* cc = nullptr) {
  Compiled result;
  CompileInto(result, tree, ec, cc);
  return result;
}

// A diagnostics area with `n` parameter descriptors named "?".
struct ParamArea : CurrentArea {
  // The base class is constructed first, so the area exists when the descriptors are created in
  // it. Compiling a parameter records its type in its descriptor, which is where the tests read it
  // back.
  explicit ParamArea(int32_t n) {
    TavCreateParams(area, n);
    for (int32_t i = 0; i < n; ++i) TavGetParam(area, i)->SetName(Ident("?"));
  }
  // Descriptors are counted from 0 while parameter numbers start at 1: the type given to Param(1)
  // shows up in Desc(0).
  CTavParamDesc* Desc(int32_t i) { return TavGetParam(area, i); }
};

NodePtr Param(int32_t oneBased = 1) {
  auto p = std::make_unique<CTavNodeParam>();
  p->SetNumber(oneBased);
  return p;
}

// --- Print ----------------------------------------------------------------------------------

TEST(ArithPrint, TextsGroupAsTheTreeWhenParsedAgain) {
  // Each tree comes from a lambda without captures, which converts to a plain function pointer, so
  // a case builds its tree when the loop reaches it. The expected texts follow two rules. A right
  // operand of equal rank keeps its parentheses: with 9, 5 and 2, A-(B-C) is 6 but A-B-C is 2. And
  // two minus signs may never touch, because "--" starts a comment in SQL.
  struct Case {
    const char* name;
    NodePtr (*tree)();
    const char16_t* text;
  } cases[] = {
      {"Sum", [] { return Add(Col("A"), Col("B")); }, u"A+B"},
      {"SumTimesColumnKeepsParentheses", [] { return Mul(Add(Col("A"), Col("B")), Col("C")); }, u"(A+B)*C"},
      {"ProductPlusColumnHasNone", [] { return Add(Mul(Col("A"), Col("B")), Col("C")); }, u"A*B+C"},
      {"LeftNestedDifferenceHasNone", [] { return Sub(Sub(Col("A"), Col("B")), Col("C")); }, u"A-B-C"},
      {"RightNestedDifferenceKeepsThem", [] { return Sub(Col("A"), Sub(Col("B"), Col("C"))); }, u"A-(B-C)"},
      {"RightNestedSumKeepsThem", [] { return Add(Col("A"), Add(Col("B"), Col("C"))); }, u"A+(B+C)"},
      {"ProductOfSum", [] { return Mul(Col("A"), Add(Col("B"), Col("C"))); }, u"A*(B+C)"},
      {"QuotientOfProduct", [] { return Div(Col("A"), Mul(Col("B"), Col("C"))); }, u"A/(B*C)"},
      {"QuotientOfQuotient", [] { return Div(Col("A"), Div(Col("B"), Col("C"))); }, u"A/(B/C)"},
      {"ProductThenQuotientHasNone", [] { return Div(Mul(Col("A"), Col("B")), Col("C")); }, u"A*B/C"},
      {"DifferenceOfSumHasNone", [] { return Sub(Add(Col("A"), Col("B")), Col("C")); }, u"A+B-C"},
      {"MinusNegationIsNoComment", [] { return Sub(Col("A"), Neg(Lit(Int(5)))); }, u"A-(-5)"},
      {"MinusNegativeLiteralIsNoComment", [] { return Sub(Col("A"), Lit(Int(-5))); }, u"A-(-5)"},
      {"PlusNegationNeedsNothing", [] { return Add(Col("A"), Neg(Col("B"))); }, u"A+-B"},
      {"TimesNegationNeedsNothing", [] { return Mul(Col("A"), Neg(Col("B"))); }, u"A*-B"},
      {"NegationOfNegation", [] { return Neg(Neg(Col("A"))); }, u"-(-A)"},
      {"NegationOfSum", [] { return Neg(Add(Col("A"), Col("B"))); }, u"-(A+B)"},
      {"NegationOfProduct", [] { return Neg(Mul(Col("A"), Col("B"))); }, u"-(A*B)"},
      {"NegatedFactor", [] { return Mul(Neg(Col("A")), Col("B")); }, u"-A*B"},
      {"MinusProductStartingWithMinus", [] { return Sub(Col("A"), Mul(Neg(Col("B")), Col("C"))); }, u"A-(-B*C)"},
  };
  for (const Case& c : cases) {
    NodePtr tree = c.tree();
    // The comparison is exact, so superfluous parentheses fail as well as missing ones. A+(B+C)
    // keeps its pair although addition is associative on paper, since sums of doubles can depend
    // on the grouping.
    EXPECT_EQ(Printed(*tree), c.text) << c.name;
  }
}

// The text that was in the string before the call goes too: "kept " is there at the start, and in
// the subtraction A stands before the failing operand, yet the length afterwards must be 0. A
// caller therefore cannot print into a string whose earlier content it still needs after a
// failure.
TEST(ArithPrint, FailedOperandPrintEmptiesTheText) {
  for (bool unary : {false, true}) {
    NodePtr tree = unary ? Neg(std::make_unique<CFailingPrint>())
                         : Sub(Col("A"), std::make_unique<CFailingPrint>());
    CTavUcStr out("kept ");
    EXPECT_EQ(RaisedBy([&] { tree->Print(out); }), 0xA00Cu);
    EXPECT_EQ(out.Length(), 0);
  }
}

TEST(ArithNode, KindsAndClonesCopyOperandsButNoValueOrOperator) {
  struct Case {
    NodePtr (*tree)();
    int32_t kind;
  } cases[] = {
      {[] { return Add(Col("A"), Lit(Int(1))); }, kTavKindAdd},
      {[] { return Sub(Col("A"), Lit(Int(1))); }, kTavKindSub},
      {[] { return Mul(Col("A"), Lit(Int(1))); }, kTavKindMul},
      {[] { return Div(Col("A"), Lit(Int(1))); }, kTavKindDiv},
      {[] { return Neg(Col("A")); }, kTavKindNeg},
  };
  for (const Case& c : cases) {
    NodePtr tree = c.tree();
    EXPECT_EQ(tree->Kind(), c.kind);
    // The original gets a value and an operator first. Without them the null checks on the copy
    // would pass even if Clone copied everything.
    tree->SetValue(Dbl(1));
    tree->SetOperator(new CTavOpAddDouble());
    std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(tree->Clone()));
    EXPECT_EQ(copy->Kind(), c.kind);
    EXPECT_EQ(Printed(*copy), Printed(*tree));
    EXPECT_EQ(copy->Value(), nullptr);
    EXPECT_EQ(copy->Operator(), nullptr);
  }
  // A missing operand stays missing.
  CTavNodeSub half;
  // A half-built node must survive cloning: Clone has to test each operand for null before copying
  // it.
  half.SetLeft(Col("A").release());
  std::unique_ptr<CTavNodeSub> copy(half.Clone());
  EXPECT_NE(copy->Left(), nullptr);
  EXPECT_EQ(copy->Right(), nullptr);
}

// --- The type table ----------------------------------------------------------------------

struct Expect {
  int32_t type;       // result type code, 0 when a condition is expected
  int32_t subcode;    // datetime subcode or interval code
  int32_t precision;  // time/timestamp precision, or leading precision of an interval
  int32_t fraction;   // fractional seconds precision of an interval
  // When this is not kNone the other members are left at zero and are not compared.
  TavConditionCode code;
  // The exact operator class expected on the compiled node. Null means different things in the two
  // tests that use it: the type table then expects the DOUBLE PRECISION operator of the case's own
  // kind, and the parameter test skips the check.
  const std::type_info* op;
};
constexpr Expect Fails(TavConditionCode code) { return {0, 0, 0, 0, code, nullptr}; }
// One row serves all four numeric operators, which is why it leaves the operator class open.
const Expect kDouble = {kTavTypeDouble, 0, 0, 0, kNone, nullptr};

void CheckType(const char* name, const CTavColDsc& column, const Expect& e) {
  const CTavValue* t = column.Type();
  // A fatal assertion inside a helper leaves just the helper, not the calling test. The loop of
  // the caller therefore goes on with its next checks after a failure here.
  ASSERT_NE(t, nullptr) << name;
  EXPECT_EQ(t->TypeCode(), e.type) << name;
  EXPECT_TRUE(t->IsNull()) << name << ": a template holds no value";
  EXPECT_EQ(column.SecondFlag(), 0) << name;
  if (e.type == kTavTypeDatetime) {
    EXPECT_EQ(t->DatetimeCode(), e.subcode) << name;
    // TIME and TIMESTAMP report their fraction digits through separate accessors, and a DATE has
    // none, so 0 is compared for it. Both time zone variants must take the same branch as their
    // plain type.
    const int32_t p = e.subcode == kTavDtDate ? 0
                      : (e.subcode == kTavDtTime || e.subcode == kTavDtTimeTz) ? t->TimePrecision()
                                                                               : t->TimestampPrecision();
    EXPECT_EQ(p, e.precision) << name;
  } else if (e.type == kTavTypeInterval) {
    EXPECT_EQ(t->IntervalCode(), e.subcode) << name;
    EXPECT_EQ(t->LeadingPrecision(), e.precision) << name;
    EXPECT_EQ(t->FractionalPrecision(), e.fraction) << name;
  }
}

TEST(ArithCompile, ResultTypeTableAndRefusals) {
  const Expect date = {kTavTypeDatetime, kTavDtDate, 0, 0, kNone, &typeid(CTavOpAddDatetime)};
  const Expect dateMinus = {kTavTypeDatetime, kTavDtDate, 0, 0, kNone, &typeid(CTavOpSubDatetime)};
  const Expect time6 = {kTavTypeDatetime, kTavDtTime, 6, 0, kNone, &typeid(CTavOpAddDatetime)};
  const Expect time6tz = {kTavTypeDatetime, kTavDtTimeTz, 6, 0, kNone, &typeid(CTavOpSubDatetime)};
  const Expect stamp6 = {kTavTypeDatetime, kTavDtTimestamp, 6, 0, kNone, &typeid(CTavOpAddDatetime)};
  const Expect stamp6Minus = {kTavTypeDatetime, kTavDtTimestamp, 6, 0, kNone, &typeid(CTavOpSubDatetime)};
  const Expect stamp6tz = {kTavTypeDatetime, kTavDtTimestampTz, 6, 0, kNone, &typeid(CTavOpAddDatetime)};
  // Interval results do not keep the operands' leading precision of 2 but widen it to 6. YEAR and
  // MONTH meet in MONTH(6), and HOUR and DAY meet in DAY TO SECOND with a fraction precision of 8.
  // A product with a DAY interval also becomes DAY TO SECOND, since a factor need not be tied to
  // whole days in the type.
  const Expect month6 = {kTavTypeInterval, kTavIvMonth, 6, 0, kNone, &typeid(CTavOpAddInterval)};
  const Expect dayToSecond = {kTavTypeInterval, kTavIvDayToSecond, 6, 8, kNone, &typeid(CTavOpSubInterval)};
  const Expect month6Times = {kTavTypeInterval, kTavIvMonth, 6, 0, kNone, &typeid(CTavOpMulInterval)};
  const Expect dtTimes = {kTavTypeInterval, kTavIvDayToSecond, 6, 8, kNone, &typeid(CTavOpMulInterval)};
  const Expect month6Div = {kTavTypeInterval, kTavIvMonth, 6, 0, kNone, &typeid(CTavOpDivInterval)};
  using Make = CTavValue* (*)();
  // Operands come from makers and not from ready values, because each tree takes ownership of what
  // it is given.
  struct Case {
    const char* name;
    int32_t kind;
    Make left, right;
    Expect expect;
  } cases[] = {
      {"IntegerPlusIntegerIsDouble", kTavKindAdd, [] { return Int(1); }, [] { return Int(2); }, kDouble},
      {"SmallintMinusDecimalIsDouble", kTavKindSub, [] { return Small(1); }, [] { return Dec("2"); }, kDouble},
      {"DoubleTimesIntegerIsDouble", kTavKindMul, [] { return Dbl(1); }, [] { return Int(2); }, kDouble},
      {"IntegerOverIntegerIsDouble", kTavKindDiv, [] { return Int(7); }, [] { return Int(2); }, kDouble},
      {"DatePlusYearMonth", kTavKindAdd, [] { return Date("1999-01-01"); }, [] { return Ym(kTavIvYear, "1"); }, date},
      {"DateMinusMonth", kTavKindSub, [] { return Date("1999-01-01"); }, [] { return Ym(kTavIvMonth, "1"); },
       dateMinus},
      {"DatePlusDay", kTavKindAdd, [] { return Date("1999-01-01"); }, [] { return Dt(kTavIvDay, "1"); }, date},
      {"DatePlusHourRefused", kTavKindAdd, [] { return Date("1999-01-01"); }, [] { return Dt(kTavIvHour, "1"); },
       Fails(k37007)},
      {"DatePlusDayToSecondRefused", kTavKindAdd, [] { return Date("1999-01-01"); },
       [] { return Dt(kTavIvDayToSecond, "1 00:00:00"); }, Fails(k37007)},
      {"TimePlusHourIsTime6", kTavKindAdd, [] { return Time("10:00:00"); }, [] { return Dt(kTavIvHour, "1"); },
       time6},
      {"TimePlusDayRefused", kTavKindAdd, [] { return Time("10:00:00"); }, [] { return Dt(kTavIvDay, "1"); },
       Fails(k37007)},
      {"TimePlusMonthRefused", kTavKindAdd, [] { return Time("10:00:00"); }, [] { return Ym(kTavIvMonth, "1"); },
       Fails(k37007)},
      {"TimeTzMinusMinuteToSecond", kTavKindSub, [] { return TimeTz(); },
       [] { return Dt(kTavIvMinuteToSecond, "1:00"); }, time6tz},
      {"TimestampPlusMonth", kTavKindAdd, [] { return Stamp("1999-01-01 00:00:00"); },
       [] { return Ym(kTavIvMonth, "1"); }, stamp6},
      {"TimestampMinusDayToSecond", kTavKindSub, [] { return Stamp("1999-01-01 00:00:00"); },
       [] { return Dt(kTavIvDayToSecond, "1 00:00:00"); }, stamp6Minus},
      {"TimestampTzPlusHour", kTavKindAdd, [] { return StampTz(); }, [] { return Dt(kTavIvHour, "1"); }, stamp6tz},
      {"DayPlusDateSwaps", kTavKindAdd, [] { return Dt(kTavIvDay, "1"); }, [] { return Date("1999-12-31"); }, date},
      {"DayMinusDateRefused", kTavKindSub, [] { return Dt(kTavIvDay, "1"); }, [] { return Date("1999-12-31"); },
       Fails(k37007)},
      {"YearPlusMonthIsMonth6", kTavKindAdd, [] { return Ym(kTavIvYear, "1"); }, [] { return Ym(kTavIvMonth, "1"); },
       month6},
      {"HourMinusDayIsDayToSecond", kTavKindSub, [] { return Dt(kTavIvHour, "1"); }, [] { return Dt(kTavIvDay, "1"); },
       dayToSecond},
      {"YearPlusDayRefused", kTavKindAdd, [] { return Ym(kTavIvYear, "1"); }, [] { return Dt(kTavIvDay, "1"); },
       Fails(k37007)},
      {"IntegerTimesMonth", kTavKindMul, [] { return Int(5); }, [] { return Ym(kTavIvMonth, "1"); }, month6Times},
      {"DayTimesDecimal", kTavKindMul, [] { return Dt(kTavIvDay, "1"); }, [] { return Dec("2.5"); }, dtTimes},
      {"DoubleTimesMonthRefused", kTavKindMul, [] { return Dbl(2.5); }, [] { return Ym(kTavIvMonth, "1"); },
       Fails(k37007)},
      {"MonthTimesDoubleRefused", kTavKindMul, [] { return Ym(kTavIvMonth, "1"); }, [] { return Dbl(2.5); },
       Fails(k37007)},
      {"MonthTimesMonthRefused", kTavKindMul, [] { return Ym(kTavIvMonth, "1"); }, [] { return Ym(kTavIvMonth, "1"); },
       Fails(k37007)},
      {"MonthOverInteger", kTavKindDiv, [] { return Ym(kTavIvMonth, "7"); }, [] { return Int(2); }, month6Div},
      {"IntegerOverDayRefused", kTavKindDiv, [] { return Int(5); }, [] { return Dt(kTavIvDay, "1"); },
       Fails(k37007)},
      {"DayOverDoubleRefused", kTavKindDiv, [] { return Dt(kTavIvDay, "1"); }, [] { return Dbl(2); },
       Fails(k37007)},
      {"CharacterTimesIntegerRefused", kTavKindMul, [] { return Chr("a"); }, [] { return Int(2); }, Fails(k37007)},
      {"IntegerPlusCharacterRefused", kTavKindAdd, [] { return Int(2); }, [] { return Chr("a"); }, Fails(k37007)},
      {"BitMinusBitRefused", kTavKindSub, []() -> CTavValue* { return new CTavBit(8); },
       []() -> CTavValue* { return new CTavBit(8); }, Fails(k37007)},
      {"DatePlusDateRefused", kTavKindAdd, [] { return Date("1999-01-01"); }, [] { return Date("1999-01-01"); },
       Fails(k37007)},
      {"DateTimesIntegerRefused", kTavKindMul, [] { return Date("1999-01-01"); }, [] { return Int(2); },
       Fails(k37007)},
      {"IntegerPlusDateRefused", kTavKindAdd, [] { return Int(2); }, [] { return Date("1999-01-01"); },
       Fails(k37007)},
  };
  for (const Case& c : cases) {
    Probe probe;
    NodePtr tree = Bin(c.kind, Op(c.left(), &probe), Op(c.right(), &probe));
    Compiled compiled;
    // Counted when the operands and the result holder already exist, so any difference afterwards
    // is something the compile step left behind.
    const int32_t live = TavLiveObjects();
    CompileInto(compiled, *tree);
    EXPECT_EQ(compiled.code, c.expect.code) << c.name;
    // A refusal must leave nothing: no node, no type in the column, and no compiled operand still
    // alive, even though the operands were compiled before their types could be compared.
    if (c.expect.code != kNone) {
      EXPECT_EQ(compiled.node, nullptr) << c.name;
      EXPECT_EQ(compiled.column.Type(), nullptr) << c.name;
      EXPECT_EQ(TavLiveObjects(), live) << c.name << ": nothing built survives";
      continue;
    }
    ASSERT_NE(compiled.node, nullptr) << c.name;
    EXPECT_EQ(compiled.node->Kind(), c.kind) << c.name;
    CheckType(c.name, compiled.column, c.expect);
    ASSERT_NE(compiled.node->Operator(), nullptr) << c.name;
    // Picks the DOUBLE PRECISION operator that belongs to the kind when the row names none.
    const std::type_info& op = c.expect.op ? *c.expect.op
                               : c.kind == kTavKindAdd ? typeid(CTavOpAddDouble)
                               : c.kind == kTavKindSub ? typeid(CTavOpSubDouble)
                               : c.kind == kTavKindMul ? typeid(CTavOpMulDouble)
                                                       : typeid(CTavOpDivDouble);
    EXPECT_EQ(typeid(*compiled.node->Operator()), op) << c.name;
    // The routines take the datetime or the interval on the left.
    auto* binary = static_cast<CTavNodeBinary*>(compiled.node.get());
    // Looks at the compiled order of the operands, not the written one. For DAY + DATE the tree
    // has the interval on the left, but the compiled node must have the date there; 5 * MONTH
    // likewise has to end up with the interval on the left.
    const CTavValue* leftValue = binary->Left()->Value();
    if (c.expect.type == kTavTypeDatetime) {
      EXPECT_TRUE(leftValue->IsDatetime()) << c.name;
    }
    if (c.expect.op == &typeid(CTavOpMulInterval)) {
      EXPECT_TRUE(leftValue->IsInterval()) << c.name;
    }
    if (c.expect.type == kTavTypeDouble) {
      // The compiled node carries its own DOUBLE PRECISION value from compile time on, into which
      // its operator can put the result.
      EXPECT_EQ(compiled.node->Value()->TypeCode(), kTavTypeDouble) << c.name;
    }
    EXPECT_EQ(tree->Value(), nullptr) << c.name << ": the parse node is unchanged";
  }
}

// The four pairs form the truth table of an OR: the result is declared NOT NULL (0) when both
// operands are. Addition and multiplication are both run, and neither may look at one side alone.
TEST(ArithCompile, ResultIsNullableWhenEitherOperandIs) {
  struct Case {
    int32_t left, right, expected;
  } cases[] = {{1, 0, 1}, {0, 1, 1}, {0, 0, 0}, {1, 1, 1}};
  for (const Case& c : cases) {
    for (int32_t kind : {kTavKindAdd, kTavKindMul}) {
      Probe probe;
      NodePtr tree = Bin(kind, std::unique_ptr<CTavNode>((new COperand(Int(1), &probe))->Nullable(c.left)),
                         std::unique_ptr<CTavNode>((new COperand(Int(2), &probe))->Nullable(c.right)));
      Compiled compiled = CompileTree(*tree);
      ASSERT_EQ(compiled.code, kNone);
      EXPECT_EQ(compiled.column.Nullable(), c.expected) << c.left << "," << c.right;
    }
  }
}

TEST(ArithCompile, OuterReferencesReachTheCallerAndOnlyAdditionHandsBackTheGroupSource) {
  for (int32_t kind : {kTavKindAdd, kTavKindSub, kTavKindMul, kTavKindDiv}) {
    for (bool leftOuter : {true, false}) {
      Probe probe;
      auto* left = new COperand(Int(1), &probe);
      auto* right = new COperand(Int(2), &probe);
      (leftOuter ? left : right)->Correlated();
      // Both operands report a source, and different ones, so the outcome tells which was taken: 5
      // is the right one, 3 would be the left one, and -1 means that neither was handed on.
      left->GroupSource(3);
      right->GroupSource(5);
      NodePtr tree = Bin(kind, NodePtr(left), NodePtr(right));
      CTavCompileContext cc;
      Compiled compiled = CompileTree(*tree, nullptr, &cc);
      ASSERT_EQ(compiled.code, kNone);
      // Tried with the outer reference on the left and then on the right, so a flag that was taken
      // from one operand alone, or overwritten while compiling the other, would show here.
      EXPECT_EQ(cc.mCorrelated, 1) << kind;
      // The right operand's source wins; the other operators keep the caller's.
      EXPECT_EQ(cc.mGroupSource, kind == kTavKindAdd ? 5 : -1) << kind;
    }
  }
}

// --- Typing of an operand without a type ------------------------------------------------

TEST(ArithCompile, DynamicParameterIsTypedFromTheOtherOperand) {
  using Tree = NodePtr (*)();
  // The other operand decides the type of the parameter. A number lends its own type, a DATE asks
  // for MONTH(4), a TIME or TIMESTAMP for SECOND(4,0), and an interval that is multiplied or
  // divided for NUMERIC(10). Where the other side is untyped as well, or is an interval in a sum
  // or difference, the refusal is 37138. If the other side cannot take part in the operation
  // whatever the parameter is, it is 37007.
  struct Case {
    const char* name;
    Tree tree;
    // The last member has two uses: the leading precision for an interval and the total precision
    // for a NUMERIC. For INTEGER and DECIMAL it is not compared.
    int32_t paramType, paramSubcode, paramLeading;  // as the client's descriptor shows it
    Expect result;
  } cases[] = {
      {"ParamPlusOne", [] { return Add(Param(), Lit(Int(1))); }, kTavTypeInteger, 0, 0, kDouble},
      {"DecimalTimesParam", [] { return Mul(Lit(Dec("1.5")), Param()); }, kTavTypeDecimal, 0, 0, kDouble},
      {"DatePlusParamIsMonths", [] { return Add(Lit(Date("1999-12-31")), Param()); }, kTavTypeInterval,
       kTavIvMonth, 4, {kTavTypeDatetime, kTavDtDate, 0, 0, kNone, &typeid(CTavOpAddDatetime)}},
      {"ParamPlusDateSwapsAndIsMonths", [] { return Add(Param(), Lit(Date("1999-12-31"))); }, kTavTypeInterval,
       kTavIvMonth, 4, {kTavTypeDatetime, kTavDtDate, 0, 0, kNone, &typeid(CTavOpAddDatetime)}},
      {"TimeMinusParamIsSeconds", [] { return Sub(Lit(Time("10:00:00")), Param()); }, kTavTypeInterval,
       kTavIvSecond, 4, {kTavTypeDatetime, kTavDtTime, 0, 0, kNone, &typeid(CTavOpSubDatetime)}},
      {"TimestampPlusParamIsSeconds", [] { return Add(Lit(Stamp("1999-12-31 10:00:00", 2)), Param()); },
       kTavTypeInterval, kTavIvSecond, 4,
       {kTavTypeDatetime, kTavDtTimestamp, 2, 0, kNone, &typeid(CTavOpAddDatetime)}},
      {"DayTimesParamIsNumeric10", [] { return Mul(Lit(Dt(kTavIvDay, "1", 3)), Param()); }, kTavTypeNumeric, 0, 10,
       {kTavTypeInterval, kTavIvDay, 3, 0, kNone, &typeid(CTavOpMulInterval)}},
      {"ParamTimesMonthIsNumeric10", [] { return Mul(Param(), Lit(Ym(kTavIvMonth, "1", 3))); }, kTavTypeNumeric, 0,
       10, {kTavTypeInterval, kTavIvMonth, 3, 0, kNone, &typeid(CTavOpMulInterval)}},
      {"MonthOverParamIsNumeric10", [] { return Div(Lit(Ym(kTavIvYear, "1", 3)), Param()); }, kTavTypeNumeric, 0,
       10, {kTavTypeInterval, kTavIvYear, 3, 0, kNone, &typeid(CTavOpDivInterval)}},
      {"ParamPlusParam", [] { return Add(Param(1), Param(2)); }, 0, 0, 0, Fails(k37138)},
      {"NullPlusParam", [] { return Add(NullNode(), Param(1)); }, 0, 0, 0, Fails(k37138)},
      {"NegatedParam", [] { return Neg(Param()); }, 0, 0, 0, Fails(k37138)},
      {"ParamPlusInterval", [] { return Add(Param(), Lit(Dt(kTavIvDay, "1"))); }, 0, 0, 0, Fails(k37138)},
      {"IntervalMinusParam", [] { return Sub(Lit(Ym(kTavIvMonth, "1")), Param()); }, 0, 0, 0, Fails(k37138)},
      {"ParamMinusDate", [] { return Sub(Param(), Lit(Date("1999-12-31"))); }, 0, 0, 0, Fails(k37138)},
      {"ParamOverInterval", [] { return Div(Param(), Lit(Dt(kTavIvDay, "1"))); }, 0, 0, 0, Fails(k37138)},
      {"ParamPlusCharacter", [] { return Add(Param(), Lit(Chr("a"))); }, 0, 0, 0, Fails(k37007)},
      {"DateTimesParam", [] { return Mul(Lit(Date("1999-12-31")), Param()); }, 0, 0, 0, Fails(k37007)},
  };
  for (const Case& c : cases) {
    TestStatement st;
    // Two descriptors are needed for the case with Param(1) and Param(2); the other parameter
    // cases use the first one alone.
    ParamArea area(2);
    NodePtr tree = c.tree();
    Compiled compiled = CompileTree(*tree, st.Context());
    // The statement's list refers to compiled parameters, which the tree owns.
    st.Statement().Parameters()->DetachAll();
    EXPECT_EQ(compiled.code, c.result.code) << c.name;
    if (c.result.code != kNone) {
      EXPECT_EQ(compiled.node, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(compiled.node, nullptr) << c.name;
    CheckType(c.name, compiled.column, c.result);
    // The type has to reach the client's descriptor and not just the compiled node, because the
    // descriptor is where a client learns what to supply for the "?".
    const CTavValue* described = area.Desc(0)->Value();
    ASSERT_NE(described, nullptr) << c.name;
    EXPECT_EQ(described->TypeCode(), c.paramType) << c.name;
    if (c.paramType == kTavTypeInterval) {
      EXPECT_EQ(described->IntervalCode(), c.paramSubcode) << c.name;
      EXPECT_EQ(described->LeadingPrecision(), c.paramLeading) << c.name;
      EXPECT_EQ(described->FractionalPrecision(), 0) << c.name;
    }
    if (c.paramType == kTavTypeNumeric) {
      EXPECT_EQ(described->Precision(), c.paramLeading) << c.name;
    }
    // The numeric cases leave the operator open, since the type table already covers it.
    if (c.result.op) {
      EXPECT_EQ(typeid(*compiled.node->Operator()), *c.result.op) << c.name;
    }
  }
}

// Uses an untyped COperand in place of a real parameter, because its probe shows the Bind call
// itself: how often it came, with which type and with which nullability. The typed operand must
// not be bound at all.
TEST(ArithCompile, ParameterTakesTheOtherOperandsNullability) {
  for (int32_t nullable : {0, 1}) {
    Probe param, other;
    NodePtr tree = Mul(std::unique_ptr<CTavNode>((new COperand(nullptr, &param, "?"))->Untyped()),
                       std::unique_ptr<CTavNode>((new COperand(Dt(kTavIvDay, "1"), &other))->Nullable(nullable)));
    Compiled compiled = CompileTree(*tree);
    ASSERT_EQ(compiled.code, kNone);
    EXPECT_EQ(param.binds, 1);
    EXPECT_EQ(param.boundType, kTavTypeNumeric);
    EXPECT_EQ(param.boundNullable, nullable);
    EXPECT_EQ(other.binds, 0);
  }
}

// --- Folding ---------------------------------------------------------------------------------

TEST(ArithFold, ConstantOperandsFoldIntoALiteralAtCompile) {
  // 7 / 2 is 3.5 in DOUBLE PRECISION, declared DOUBLE PRECISION.
  NodePtr quotient = Div(Lit(Int(7)), Lit(Int(2)));
  // Constants need no statement and no row, so the whole expression is computed during compilation
  // and the division node is replaced by a literal.
  Compiled q = CompileTree(*quotient);
  ASSERT_EQ(q.code, kNone);
  ASSERT_EQ(q.node->Kind(), kTavKindLiteral);
  EXPECT_EQ(q.node->Value()->TypeCode(), kTavTypeDouble);
  EXPECT_EQ(DoubleOf(q.node->Evaluate(nullptr)), 3.5);
  EXPECT_EQ(q.column.Type()->TypeCode(), kTavTypeDouble);

  // -5 folds to -5.0 while its column keeps the literal's own type.
  NodePtr negation = Neg(Lit(Int(5)));
  // Value and column disagree here on purpose: the folded literal holds a double, while the column
  // still says INTEGER. Code that reads the result must ask the value for its type and not assume
  // that of the column.
  Compiled n = CompileTree(*negation);
  ASSERT_EQ(n.code, kNone);
  ASSERT_EQ(n.node->Kind(), kTavKindLiteral);
  EXPECT_EQ(n.node->Value()->TypeCode(), kTavTypeDouble);
  EXPECT_EQ(DoubleOf(n.node->Value()), -5.0);
  ASSERT_NE(n.column.Type(), nullptr);
  EXPECT_EQ(n.column.Type()->TypeCode(), kTavTypeInteger);
  EXPECT_EQ(n.column.SecondFlag(), 0);

  // A nested constant folds from the bottom up: (1+2)*-3.
  NodePtr nested = Mul(Add(Lit(Int(1)), Lit(Int(2))), Neg(Lit(Int(3))));
  // The inner sum gives 3.0 and the negation -3.0. Both must already be literals when the product
  // is compiled, or the product could not fold to -9.0.
  Compiled m = CompileTree(*nested);
  ASSERT_EQ(m.code, kNone);
  ASSERT_EQ(m.node->Kind(), kTavKindLiteral);
  EXPECT_EQ(DoubleOf(m.node->Value()), -9.0);

  // An operand read from a row keeps the node.
  Probe probe;
  // One operand that is no literal is enough to keep the node, even with a constant beside it. The
  // zero count shows that compiling did not try the operand's value, which for a real column would
  // depend on a current row.
  NodePtr withColumn = Add(Op(Int(1), &probe), Lit(Int(1)));
  Compiled c = CompileTree(*withColumn);
  ASSERT_EQ(c.code, kNone);
  EXPECT_EQ(c.node->Kind(), kTavKindAdd);
  EXPECT_EQ(probe.evaluations, 0);
}

TEST(ArithFold, DivisionByZeroOfConstantsRaisesAtCompileAndIsPosted) {
  // Has to exist before compiling, since the condition is posted to the current diagnostics area
  // at the moment it is raised.
  CurrentArea area;
  NodePtr tree = Div(Lit(Int(1)), Lit(Int(0)));
  Compiled compiled;
  // The baseline includes the tree and the empty result, so equality afterwards means that the
  // compiled operands and the result value were released on the way out.
  const int32_t live = TavLiveObjects();
  CompileInto(compiled, *tree);
  EXPECT_EQ(compiled.code, k22012);
  EXPECT_EQ(compiled.node, nullptr);
  EXPECT_EQ(compiled.column.Type(), nullptr);
  EXPECT_EQ(TavLiveObjects(), live);
  ASSERT_GE(area.area.Count(), 1);
  // Conditions are numbered from 0, so the last one posted is at Count() - 1.
  EXPECT_EQ(area.area.Code(area.area.Count() - 1), k22012);
}

// --- Evaluation: results and conditions of constant expressions -----------------------------

TEST(ArithEvaluate, DatetimeAndIntervalResultsAndConditions) {
  using Tree = NodePtr (*)();
  // Month arithmetic keeps the day and refuses a date that does not exist: January 31 plus one
  // month fails even in a leap year, January 29 of 2000 succeeds. Factors and divisors of
  // intervals are cut to whole numbers first, so 3 months times 2.9 is 3 * 2 = 6 and not 8, and
  // dividing by 0.5 divides by 0. One year minus 14 months is 12 - 14 = -2, printed with six
  // digits.
  struct Case {
    const char* name;
    Tree tree;
    const char* text;  // the result's text form, when no condition
    TavConditionCode code;
  } cases[] = {
      {"EndOfJanuaryPlusMonthOverflows", [] { return Add(Lit(Date("1999-01-31")), Lit(Ym(kTavIvMonth, "1"))); },
       nullptr, k22008},
      {"LeapDayPlusYearOverflows", [] { return Add(Lit(Date("2000-02-29")), Lit(Ym(kTavIvYear, "1"))); }, nullptr,
       k22008},
      {"JanuaryThirtyFirstOfALeapYearOverflows",
       [] { return Add(Lit(Date("2000-01-31")), Lit(Ym(kTavIvMonth, "1"))); }, nullptr, k22008},
      {"JanuaryTwentyNinthReachesLeapDay", [] { return Add(Lit(Date("2000-01-29")), Lit(Ym(kTavIvMonth, "1"))); },
       "2000-02-29", kNone},
      {"TimestampEndOfJanuaryPlusMonthOverflows",
       [] { return Add(Lit(Stamp("1999-01-31 10:00:00")), Lit(Ym(kTavIvMonth, "1"))); }, nullptr, k22008},
      {"BeforeYearZeroUnderflows", [] { return Sub(Lit(Date("0000-06-01")), Lit(Ym(kTavIvYear, "1"))); }, nullptr,
       k22028},
      {"LastDayPlusDayCrossesTheYear", [] { return Add(Lit(Date("1999-12-31")), Lit(Dt(kTavIvDay, "1"))); },
       "2000-01-01", kNone},
      {"DayPlusDateSwaps", [] { return Add(Lit(Dt(kTavIvDay, "1")), Lit(Date("1999-12-31"))); }, "2000-01-01",
       kNone},
      {"TimeWrapsPastMidnight", [] { return Add(Lit(Time("23:00:00")), Lit(Dt(kTavIvHour, "2"))); }, "01:00:00",
       kNone},
      {"NoonPlusTwelveHoursIsMidnight", [] { return Add(Lit(Time("12:00:00")), Lit(Dt(kTavIvHour, "12"))); },
       "00:00:00", kNone},
      {"TimeWrapsBeforeMidnight", [] { return Sub(Lit(Time("01:00:00")), Lit(Dt(kTavIvHour, "2"))); }, "23:00:00",
       kNone},
      {"TimestampCarriesTheDay",
       [] { return Add(Lit(Stamp("1999-12-31 23:00:00")), Lit(Dt(kTavIvHour, "2"))); }, "2000-01-01 01:00:00",
       kNone},
      {"FiveTimesADay", [] { return Mul(Lit(Int(5)), Lit(Dt(kTavIvDay, "1"))); }, "000005 00:00:00", kNone},
      {"ThreeMonthsTimesTwoPointNineIsSix", [] { return Mul(Lit(Ym(kTavIvMonth, "3")), Lit(Dec("2.9"))); },
       "000006", kNone},
      {"SevenMonthsOverTwoIsThree", [] { return Div(Lit(Ym(kTavIvMonth, "7")), Lit(Int(2))); }, "000003", kNone},
      {"MonthTimesBeyondLongIsOutOfRange",
       [] { return Mul(Lit(Ym(kTavIvMonth, "1")), Lit(Dec("3000000000", 12, 0))); }, nullptr, k22003},
      {"MonthOverHalfIsDivisionByZero", [] { return Div(Lit(Ym(kTavIvMonth, "1")), Lit(Dec("0.5"))); }, nullptr,
       k22012},
      {"DayOverZeroIsDivisionByZero", [] { return Div(Lit(Dt(kTavIvDay, "1")), Lit(Int(0))); }, nullptr, k22012},
      {"MonthSumBeyondSixDigitsOverflows",
       [] { return Add(Lit(Ym(kTavIvMonth, "999999", 6)), Lit(Ym(kTavIvMonth, "1"))); }, nullptr, k22015},
      {"DayProductBeyondTheLargestIntervalOverflows",
       [] { return Mul(Lit(Dt(kTavIvDay, "999999", 6)), Lit(Int(2))); }, nullptr, k22015},
      {"YearsMinusMonths", [] { return Sub(Lit(Ym(kTavIvYear, "1")), Lit(Ym(kTavIvMonth, "14"))); }, "-000002",
       kNone},
      {"NegatedDay", [] { return Neg(Lit(Dt(kTavIvDay, "1"))); }, "-01", kNone},
      {"NegatedNegativeMonthsArePositive", [] { return Neg(Neg(Lit(Ym(kTavIvMonth, "4")))); }, "04", kNone},
      {"NegatedZeroHasNoSign", [] { return Neg(Lit(Ym(kTavIvMonth, "0"))); }, "00", kNone},
  };
  for (const Case& c : cases) {
    // A new area for each case keeps conditions posted by one case out of the next.
    CurrentArea area;
    NodePtr tree = c.tree();
    Compiled compiled = CompileTree(*tree);
    EXPECT_EQ(compiled.code, c.code) << c.name;
    if (c.code != kNone) {
      EXPECT_EQ(compiled.node, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(compiled.node, nullptr) << c.name;
    EXPECT_EQ(compiled.node->Kind(), kTavKindLiteral) << c.name;
    // A literal needs no execution context to give its value, so null can be passed once the kind
    // is known to be a literal.
    std::string text = TextOf(compiled.node->Evaluate(nullptr));
    // Seconds print with the result's six fractional digits; compare the
    // whole seconds.
    if (const size_t dot = text.find('.'); dot != std::string::npos) text.resize(dot);
    EXPECT_EQ(text, c.text) << c.name;
  }
}

// Negation accepts numbers and intervals. A character value and a date are turned down while
// compiling, with the same code the binary operators use, and no node is returned.
TEST(ArithEvaluate, StringOperandsAreRefused) {
  NodePtr (*trees[])() = {[] { return Mul(Lit(Chr("a")), Lit(Int(2))); }, [] { return Neg(Lit(Chr("a"))); },
                          [] { return Neg(Lit(Date("1999-01-01"))); }};
  for (auto make : trees) {
    NodePtr tree = make();
    Compiled compiled = CompileTree(*tree);
    EXPECT_EQ(compiled.code, k37007) << Narrow(Printed(*tree));
    EXPECT_EQ(compiled.node, nullptr);
  }
}

// --- Evaluation over rows ----------------------------------------------------------------------

// T(A INTEGER, B INTEGER, D INTERVAL DAY(2)) with its rows.
struct RowTable {
  RowTable() {
    // AddSource returns the in-memory table and stores its number in n. The scope is pushed with
    // that number afterwards, because names such as A can be resolved only once the table is part
    // of a scope.
    t = st.AddSource("T", MakeColumns({{"A", &kInteger}, {"B", &kInteger}, {"D", &kDay}}), &n, false);
    st.PushScope({n});
  }
  Compiled Compile(CTavNode& tree) { return CompileTree(tree, st.Context()); }
  // The two column types are declared ahead of the statement on purpose. The columns are described
  // through their addresses, and members are destroyed in reverse order, so the types outlive the
  // statement that refers to them.
  CTavIntervalDT kDay{kTavIvDay, 2, 0};
  CTavInteger kInteger;
  TestStatement st;
  int32_t n = -1;
  // Kept so that tests can add rows and move through them. The struct itself does not delete it.
  tavtest::CMemRowSrc* t = nullptr;
};

TEST(ArithEvaluate, NullOperandsGiveNullAndANullLeftSkipsTheRight) {
  RowTable db;
  // A new integer that was never set is NULL, which makes column A of this row NULL.
  auto* nullInt = new CTavInteger();
  db.t->AddRow({nullInt, Int(1), Dt(kTavIvDay, "1")});
  Probe probe;
  NodePtr tree = Add(Col("A"), Op(Int(1), &probe));
  Compiled compiled = db.Compile(*tree);
  ASSERT_EQ(compiled.code, kNone);
  // A column node reads the current row, so the table must be opened and placed on a row before
  // anything that refers to A is evaluated. Compiling needs no row and comes first.
  ASSERT_EQ(db.t->Open(nullptr), 1);
  ASSERT_EQ(db.t->First(), 1);
  const CTavValue* value = compiled.node->Evaluate(db.st.Context());
  // SQL NULL comes back as a value object that is NULL, not as a null pointer, so a caller may ask
  // the result IsNull() directly.
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->IsNull());
  // The right operand has a value, but with NULL on the left the sum is settled and the right side
  // is not run. Moving its evaluation ahead of the check on the left would make this 1.
  EXPECT_EQ(probe.evaluations, 0);
  // NULL + 1 and 1 + NULL alike.
  NodePtr (*others[])() = {[] { return Add(NullNode(), Lit(Int(1))); },
                           [] { return Add(Lit(Int(1)), NullNode()); }};
  for (auto make : others) {
    NodePtr other = make();
    Compiled c = db.Compile(*other);
    ASSERT_EQ(c.code, kNone);
    EXPECT_TRUE(c.node->Evaluate(db.st.Context())->IsNull());
  }
}

TEST(ArithEvaluate, DivisionByAZeroColumnRaisesForTheFirstRowEvaluated) {
  RowTable db;
  db.t->AddRow({Int(6), Int(3), Dt(kTavIvDay, "1")});
  db.t->AddRow({Int(6), Int(0), Dt(kTavIvDay, "1")});
  NodePtr tree = Div(Col("A"), Col("B"));
  Compiled compiled = db.Compile(*tree);
  ASSERT_EQ(compiled.code, kNone);
  // Both operands are columns, so the division stays a node. The zero therefore cannot show up
  // before its row is evaluated, unlike in the constant case.
  ASSERT_EQ(compiled.node->Kind(), kTavKindDiv);
  ASSERT_EQ(db.t->Open(nullptr), 1);
  ASSERT_EQ(db.t->First(), 1);
  // The first row gives 6 / 3 = 2.0 although the next one holds a zero divisor: a row that is not
  // evaluated raises nothing.
  EXPECT_EQ(DoubleOf(compiled.node->Evaluate(db.st.Context())), 2.0);
  ASSERT_EQ(db.t->Next(), 1);
  // Created just before the failing evaluation, so what it holds afterwards was posted by the
  // second row.
  CurrentArea area;
  EXPECT_EQ(RaisedBy([&] { compiled.node->Evaluate(db.st.Context()); }), k22012);
  ASSERT_GE(area.area.Count(), 1);
}

// All three trees read the same row of one table. The interval routine has to build its result in
// a value of its own, because the column's value is shared with every other reference to that
// column in the row.
TEST(ArithEvaluate, NegatedIntervalColumnLeavesTheColumnValueAlone) {
  RowTable db;
  db.t->AddRow({Int(1), Int(2), Dt(kTavIvDay, "3")});
  NodePtr negated = Neg(Col("D"));
  NodePtr plain = Col("D");
  NodePtr numeric = Neg(Col("A"));
  Compiled n = db.Compile(*negated);
  Compiled p = db.Compile(*plain);
  Compiled a = db.Compile(*numeric);
  ASSERT_EQ(a.code, kNone);
  ASSERT_EQ(n.code, kNone);
  ASSERT_EQ(p.code, kNone);
  EXPECT_EQ(n.node->Kind(), kTavKindNeg);
  EXPECT_EQ(n.column.Type()->IntervalCode(), kTavIvDay);
  ASSERT_EQ(db.t->Open(nullptr), 1);
  ASSERT_EQ(db.t->First(), 1);
  EXPECT_EQ(TextOf(n.node->Evaluate(db.st.Context())), "-03");
  // Evaluated after -D on purpose: had the negation flipped the sign in place, this would read
  // "-03".
  EXPECT_EQ(TextOf(p.node->Evaluate(db.st.Context())), "03");
  // A numeric column negates in DOUBLE PRECISION.
  EXPECT_EQ(a.column.Type()->TypeCode(), kTavTypeInteger);
  EXPECT_EQ(DoubleOf(a.node->Evaluate(db.st.Context())), -1.0);
}

// The operator is attached by compiling, so a parse node has nothing to call. It must raise a
// condition instead of following a null operator, even when its operands are plain constants.
TEST(ArithEvaluate, NodesThatWereNotCompiledRaiseNotSupported) {
  NodePtr sum = Add(Lit(Int(1)), Lit(Int(2)));
  NodePtr negation = Neg(Lit(Int(1)));
  EXPECT_EQ(RaisedBy([&] { sum->Evaluate(nullptr); }), kTavErrFeatureNotSupported);
  EXPECT_EQ(RaisedBy([&] { negation->Evaluate(nullptr); }), kTavErrFeatureNotSupported);
}

// Calls the routines directly, without the type table that normally keeps such operands away. Each
// call has one thing wrong: a date among the numbers, a result of the wrong class, the two
// interval classes mixed, or an interval where a datetime belongs. A routine thus has to check the
// class of its result as well as of its operands.
TEST(ArithRoutines, OperandsOfTheWrongClassAreATypeErrorNotACrash) {
  CTavDouble result;
  CTavDate date;
  ASSERT_EQ(date.SetDate(2000, 1, 1), 1);
  std::unique_ptr<CTavValue> one(Int(1));
  std::unique_ptr<CTavValue> day(Dt(kTavIvDay, "1"));
  std::unique_ptr<CTavValue> month(Ym(kTavIvMonth, "1"));
  CTavIntervalYM ymResult(kTavIvMonth, 6);
  CTavDate dateResult;
  EXPECT_EQ(RaisedBy([&] { TavAddDouble(&result, &date, one.get()); }), k37007);
  EXPECT_EQ(RaisedBy([&] { TavAddDouble(&dateResult, one.get(), one.get()); }), k37007);
  EXPECT_EQ(RaisedBy([&] { TavAddInterval(&ymResult, month.get(), day.get()); }), k37007);
  EXPECT_EQ(RaisedBy([&] { TavAddDatetime(&ymResult, &date, day.get()); }), k37007);
  EXPECT_EQ(RaisedBy([&] { TavMultiplyInterval(&ymResult, month.get(), &date); }), k37007);
  // Negation has the same three parameters as the binary routines and takes null for the operand
  // it does not have.
  EXPECT_EQ(RaisedBy([&] { TavNegateInterval(&ymResult, day.get(), nullptr); }), k37007);
  // The result may be the left operand itself.
  result.SetDouble(2);
  // With the result as its own left operand the routine must read both inputs before it writes: 2
  // * 1 has to give 2.
  EXPECT_EQ(DoubleOf(TavMultiplyDouble(&result, &result, one.get())), 2.0);
  // IEEE overflow is an infinity, not a condition.
  std::unique_ptr<CTavValue> huge(Dbl(1e308));
  // The true product, 1e616, is far above the largest double of about 1.8e308.
  EXPECT_EQ(RaisedBy([&] { TavMultiplyDouble(&result, huge.get(), huge.get()); }), kNone);
  EXPECT_TRUE(std::isinf(DoubleOf(&result)));
}

// --- Differential checks against PostgreSQL -------------------------------------------------

// Deterministic draws (the standard distributions differ between libraries).
class Draw {
 public:
  explicit Draw(uint32_t seed) : mRng(seed) {}
  // Both bounds can be drawn: Between(0, 3) takes the remainder by 4 and yields 0 to 3. `lo` must
  // not exceed `hi`; with hi = lo - 1 the divisor would be 0. Two 32-bit draws are joined so that
  // the remainder stays nearly even over wide ranges.
  int64_t Between(int64_t lo, int64_t hi) {
    const uint64_t r = (uint64_t(mRng()) << 32) | mRng();
    return lo + int64_t(r % uint64_t(hi - lo + 1));
  }

 private:
  std::mt19937 mRng;
};

// Succeeds only if the whole text is a number: "3.5x" stops at the x, and an empty text or the "?"
// of PgValues does not parse at all. from_chars ignores the locale, so the point is read the same
// way on each machine.
bool ParseDouble(const std::string& text, double* out) {
  const char* end = text.data() + text.size();
  const auto answer = std::from_chars(text.data(), end, *out);
  return answer.ec == std::errc() && answer.ptr == end;
}

// Runs the expressions in one script; answers each one's text.
std::vector<std::string> PgValues(const std::vector<std::string>& expressions) {
  // Answers an empty list when the server is not running. Callers must assert the size before they
  // index, which also stops the test there.
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  EXPECT_TRUE(pg.Running()) << pg.Error();
  if (!pg.Running()) return {};
  // Fixes the session's date style and time zone, so the answers do not depend on how the server
  // or the machine is set up.
  std::string script = "SET DateStyle = ISO; SET TimeZone = 'UTC';\n";
  for (size_t i = 0; i < expressions.size(); ++i)
    script += "SELECT " + std::to_string(i) + ", (" + expressions[i] + ")::text;\n";
  std::vector<tavtest::PgRow> rows;
  EXPECT_TRUE(pg.Query(script, &rows)) << pg.Error();
  std::vector<std::string> values;
  // Each SELECT gives two columns, its number and the answer. A row of another shape becomes "?",
  // which keeps the positions aligned with the expressions and fails later, when the text is
  // parsed as a number.
  for (const auto& row : rows) values.push_back(row.size() == 2 ? row[1] : "?");
  EXPECT_EQ(values.size(), expressions.size());
  return values;
}

// A generated numeric expression: the parse tree, a bound on the magnitude
// of every intermediate result (for the tolerance) and whether PostgreSQL
// types it numeric (it holds an exact decimal).
struct Generated {
  NodePtr node;
  // Signs never cancel in this figure. For 5 - 4.9 the value is about 0.1 but the magnitude is
  // 9.9, and the rounding error follows the larger one.
  double magnitude = 0;
  // The value in doubles, computed while the tree is built. It is needed to scale the magnitude
  // when this expression becomes a divisor.
  double value = 0;
  bool decimal = false;
  bool additive = false;  // holds a + or -, so its value may have cancelled
};

Generated Leaf(Draw& draw, bool nonZero) {
  Generated g;
  const int64_t pick = draw.Between(0, 3);
  // One leaf in four is an integer. The largest size is 12, and a tree of depth 3 has at most 8
  // leaves, so the biggest product is 12^8 = 429981696, below 2147483647.
  if (pick == 0) {
    // Integers stay small: a product of eight stays within 32 bits.
    int64_t n = draw.Between(-12, 12);
    // The other branch needs no such step, because its adjustment of the last digit already turns
    // 0 into 1.
    if (nonZero && n == 0) n = 7;
    g.node = Lit(pick == 0 && draw.Between(0, 1) ? Small(int16_t(n)) : Int(int32_t(n)));
    g.value = double(n);
  } else {
    const int64_t scale = draw.Between(1, 4);
    int64_t units = draw.Between(-99999999, 99999999);
    // A last fraction digit of 0 would print without it (a whole value
    // without its point), which PostgreSQL reads as an integer.
    if (units % 10 == 0) units += units < 0 ? -1 : 1;
    std::string digits = std::to_string(units < 0 ? -units : units);
    // Pads with zeros until one digit is left before the point. With 7 units and scale 3, "7"
    // becomes "0007" and is then split into "0.007".
    if (int64_t(digits.size()) <= scale) digits = std::string(size_t(scale) + 1 - digits.size(), '0') + digits;
    const std::string text = std::string(units < 0 ? "-" : "") + digits.substr(0, digits.size() - size_t(scale)) +
                             "." + digits.substr(digits.size() - size_t(scale));
    // The scale is that of the text, so no digit is rounded away and the literal holds exactly
    // what is printed. Precision 12 leaves room for the eight digits at most that are drawn.
    g.node = Lit(pick == 1 ? tavtest::ValueFromText<CTavNumeric>(text.c_str(), 12u, uint32_t(scale))
                           : Dec(text.c_str(), 12, uint32_t(scale)));
    // Parsed from the same text as the literal, so that both start from the same number. The text
    // is built here in a valid form, which is why the answer is not checked.
    ParseDouble(text, &g.value);
    g.decimal = true;
  }
  g.magnitude = std::fabs(g.value);
  return g;
}

// A tree of at most `depth` levels. A divisor (`divisor`) holds no + or -,
// so that its value carries no cancellation error, and no zero.
Generated Tree(Draw& draw, int depth, bool divisor) {
  // Ends a branch at the depth limit, and otherwise with a chance of one in four, so that trees of
  // uneven shape occur too. The divisor rule is passed on to the leaf, which must then not be
  // zero.
  if (depth == 0 || draw.Between(0, 3) == 0) return Leaf(draw, divisor);
  // Picks 0 and 1 are addition and subtraction, 2 and 3 lead to a product or quotient, and 4 is a
  // negation. Starting at 2 for a divisor is what keeps sums out of it.
  const int64_t pick = divisor ? draw.Between(2, 4) : draw.Between(0, 4);
  if (pick == 4) {
    Generated g = Tree(draw, depth - 1, divisor);
    g.node = Neg(std::move(g.node));
    g.value = -g.value;
    // The sign changes neither the magnitude nor the two flags, so they are kept from the operand.
    return g;
  }
  const int32_t kind = pick == 0 ? kTavKindAdd : pick == 1 ? kTavKindSub : draw.Between(0, 1) ? kTavKindMul
                                                                                             : kTavKindDiv;
  Generated left = Tree(draw, depth - 1, divisor);
  // The right side of a division becomes a divisor itself, and the property is handed down to
  // everything below it. Setting it just at this level would let a sum that cancels to zero slip
  // in one level deeper.
  Generated right = Tree(draw, depth - 1, divisor || kind == kTavKindDiv);
  // PostgreSQL divides two integers with truncation: give it a decimal.
  while (kind == kTavKindDiv && !left.decimal && !right.decimal) right = Leaf(draw, true);
  // By now a division has a decimal on at least one side, which is enough for PostgreSQL to
  // compute it as numeric. If both sides were integers, the right one has been redrawn as a single
  // leaf until it was a decimal; three leaves in four are.
  Generated g;
  g.decimal = left.decimal || right.decimal;
  g.additive = left.additive || right.additive || kind == kTavKindAdd || kind == kTavKindSub;
  switch (kind) {
    case kTavKindAdd:
      g.value = left.value + right.value;
      g.magnitude = left.magnitude + right.magnitude;
      break;
    case kTavKindSub:
      g.value = left.value - right.value;
      g.magnitude = left.magnitude + right.magnitude;
      break;
    case kTavKindMul:
      g.value = left.value * right.value;
      g.magnitude = left.magnitude * right.magnitude;
      break;
    default:
      g.value = left.value / right.value;
      // Dividing by the actual value and not by its magnitude is what makes a small divisor
      // enlarge the bound: 6 / 0.5 gives 12. It works because a divisor is never zero.
      g.magnitude = left.magnitude / std::fabs(right.value);
      break;
  }
  g.node = Bin(kind, std::move(left.node), std::move(right.node));
  return g;
}

TEST(ArithOracle, ExactNumericExpressionsMatchPostgresWithinDoublePrecision) {
  constexpr int kCases = 400;
  // One stream of draws feeds all the trees, so an added or removed draw in Leaf or Tree changes
  // every case after it.
  Draw draw(20240613);
  std::vector<Generated> trees;
  std::vector<std::string> texts;
  for (int i = 0; i < kCases; ++i) {
    Generated g = Tree(draw, 3, false);
    // The printed text is what PostgreSQL evaluates: it must group as the tree.
    texts.push_back(Narrow(Printed(*g.node)));
    // The text is taken first, because moving the tree leaves nothing to print. Both lists must
    // stay parallel, as the index links a tree to PostgreSQL's answer.
    trees.push_back(std::move(g));
  }
  const std::vector<std::string> pg = PgValues(texts);
  // Must be fatal: the loop below indexes the answers by tree number.
  ASSERT_EQ(pg.size(), trees.size());
  int checked = 0;
  for (size_t i = 0; i < trees.size(); ++i) {
    Compiled compiled = CompileTree(*trees[i].node);
    ASSERT_EQ(compiled.code, kNone) << texts[i];
    ASSERT_EQ(compiled.node->Kind(), kTavKindLiteral) << texts[i];
    const int32_t rootKind = trees[i].node->Kind();
    // Checked for the four binary operators alone, relying on their kinds lying between Add and
    // Div. A single leaf or a negation at the root keeps the type of its operand in the column.
    if (rootKind >= kTavKindAdd && rootKind <= kTavKindDiv) {
      EXPECT_EQ(compiled.column.Type()->TypeCode(), kTavTypeDouble) << texts[i];
    }
    const double ours = DoubleOf(compiled.node->Evaluate(nullptr));
    double theirs = 0;
    ASSERT_TRUE(ParseDouble(pg[i], &theirs)) << texts[i] << " = " << pg[i];
    // The allowed error grows with the operands: a magnitude of 1e6 permits 1e-7. The tiny
    // constant keeps the tolerance above zero for an expression whose magnitude is 0, such as a
    // lone zero.
    const double tolerance = 1e-13 * trees[i].magnitude + 1e-300;
    EXPECT_LE(std::fabs(ours - theirs), tolerance) << texts[i] << ": ours " << ours << ", PostgreSQL " << pg[i];
    ++checked;
  }
  // Guards against a run that compares fewer cases than it set out to.
  EXPECT_EQ(checked, kCases);
}

// Runs the same expression on both sides and pins both answers. A change that brings the two into
// line therefore fails here too, as a sign that the table at the top of the file and the limits on
// the generated cases have to be adapted.
TEST(ArithOracle, DeviationsFromPostgresAreTheDocumentedOnes) {
  struct Case {
    const char* name;
    NodePtr (*tree)();
    const char* pgExpression;
    // Null marks an expression for which the query itself has to fail, as 2147483647+1 does in
    // 32-bit integers.
    const char* pgAnswer;  // null: PostgreSQL refuses it
    double ours;           // NaN: ours raises `code`
    TavConditionCode code;
  } cases[] = {
      {"IntegerDivisionDoesNotTruncate", [] { return Div(Lit(Int(7)), Lit(Int(2))); }, "7/2", "3", 3.5, kNone},
      {"DecimalsSumInDoublePrecision", [] { return Add(Lit(Dec("0.1", 2, 1)), Lit(Dec("0.2", 2, 1))); },
       "0.1+0.2", "0.3", 0.30000000000000004, kNone},
      {"IntegerSumDoesNotOverflow", [] { return Add(Lit(Int(2147483647)), Lit(Int(1))); }, "2147483647+1",
       nullptr, 2147483648.0, kNone},
  };
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  for (const Case& c : cases) {
    std::vector<tavtest::PgRow> rows;
    const bool ran = pg.Query(std::string("SELECT (") + c.pgExpression + ")::text", &rows);
    if (c.pgAnswer) {
      ASSERT_TRUE(ran) << c.name << ": " << pg.Error();
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0], c.pgAnswer) << c.name;
    } else {
      EXPECT_FALSE(ran) << c.name;
    }
    NodePtr tree = c.tree();
    Compiled compiled = CompileTree(*tree);
    ASSERT_EQ(compiled.code, c.code) << c.name;
    // Compared exactly, without a tolerance: 0.30000000000000004 and 0.3 are different doubles,
    // and that difference is the point of the case. The value is read straight from the node,
    // which is a folded literal.
    EXPECT_EQ(DoubleOf(compiled.node->Value()), c.ours) << c.name;
  }
  // No clamping to the end of the month.
  std::vector<tavtest::PgRow> rows;
  // In PostgreSQL a date plus an interval is a timestamp, so the result is cast back to a date to
  // get a text without a time of day.
  ASSERT_TRUE(pg.Query("SELECT (DATE '1999-01-31' + INTERVAL '1' MONTH)::date::text", &rows)) << pg.Error();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "1999-02-28");
  NodePtr tree = Add(Lit(Date("1999-01-31")), Lit(Ym(kTavIvMonth, "1")));
  EXPECT_EQ(CompileTree(*tree).code, k22008);
}

// Pads to at least `width` digits and never cuts: 5 at width 2 gives "05", while 123 stays "123".
// The sign is dropped, so it suits the fields of a date or time, which are not negative.
std::string Digits(int64_t n, int width) {
  std::string s = std::to_string(n < 0 ? -n : n);
  if (int(s.size()) < width) s = std::string(size_t(width) - s.size(), '0') + s;
  return s;
}

// Seconds since 1970-01-01 00:00:00 of the local fields of a datetime.
double EpochOf(const CTavValue* value) {
  // NaN is returned for anything that is not a datetime with a value. It lies within no tolerance,
  // so the comparison that follows fails instead of passing on a default of 0.
  const auto* dt = dynamic_cast<const CTavDatetime*>(value);
  if (!dt || dt->IsNull()) return std::nan("");
  // A TIME ends here with the seconds since midnight, the same figure PostgreSQL extracts as the
  // epoch of a time.
  double seconds = dt->Hour() * 3600.0 + dt->Minute() * 60.0 + dt->Second();
  if (dt->DatetimeCode() != kTavDtTime && dt->DatetimeCode() != kTavDtTimeTz) {
    // The first argument counts months, with January of year 0 as 0, so 1970 * 12 is January 1970.
    // Subtracting that day number makes the result relative to 1970: January 2, 1970 at 00:00:01
    // gives 1 * 86400 + 1 = 86401. Earlier dates come out negative.
    const int64_t day = TavDateDayNumber(uint32_t(dt->Year()) * 12 + dt->Month() - 1, dt->Day());
    seconds += double(day - TavDateDayNumber(1970 * 12, 1)) * 86400.0;
  }
  return seconds;
}

TEST(ArithOracle, DatetimePlusMinusIntervalMatchesPostgresInEpochSeconds) {
  constexpr int kCases = 300;
  Draw draw(19991231);
  struct Case {
    NodePtr tree;
    std::string pg, what;
  };
  std::vector<Case> cases;
  for (int i = 0; i < kCases; ++i) {
    // The years leave room on both sides for the largest move. 900 years and 11 months is the
    // widest, so results stay between about year 99 and year 9900. 200000 days are less than 548
    // years and 999999 hours less than 115. Widening the year range or an interval calls for
    // redoing this sum.
    const int64_t year = draw.Between(1000, 8999), month = draw.Between(1, 12);
    const int64_t kind = draw.Between(0, 4);
    // Month moves keep to days every month has: PostgreSQL clamps the others.
    const int64_t day = draw.Between(1, kind == 2 ? 28 : TavMonthLength(uint32_t(year), uint32_t(month)));
    const int64_t hour = draw.Between(0, 23), minute = draw.Between(0, 59), second = draw.Between(0, 59);
    const std::string dateText = Digits(year, 4) + "-" + Digits(month, 2) + "-" + Digits(day, 2);
    const std::string timeText = Digits(hour, 2) + ":" + Digits(minute, 2) + ":" + Digits(second, 2);
    const bool subtract = draw.Between(0, 1) == 1;
    const char* sign = subtract ? " - " : " + ";
    NodePtr left, right;
    std::string pgLeft, pgRight;
    switch (kind) {
      case 0: {  // DATE and whole days
        const int64_t n = draw.Between(0, 200000);
        left = Lit(Date(dateText.c_str()));
        // The default precision of 2 would not hold the day count, which has up to six digits.
        right = Lit(Dt(kTavIvDay, std::to_string(n).c_str(), 6));
        pgLeft = "DATE '" + dateText + "'";
        pgRight = "INTERVAL '" + std::to_string(n) + " days'";
        break;
      }
      case 1: {  // TIMESTAMP and hours, days carried
        const int64_t n = draw.Between(0, 999999);
        left = Lit(Stamp((dateText + " " + timeText).c_str()));
        right = Lit(Dt(kTavIvHour, std::to_string(n).c_str(), 6));
        pgLeft = "TIMESTAMP '" + dateText + " " + timeText + "'";
        pgRight = "INTERVAL '" + std::to_string(n) + " hours'";
        break;
      }
      case 2: {  // TIMESTAMP and months (YEAR TO MONTH)
        const int64_t years = draw.Between(0, 900), months = draw.Between(0, 11);
        const std::string text = std::to_string(years) + "-" + std::to_string(months);
        left = Lit(Stamp((dateText + " " + timeText).c_str()));
        // The text has the form years-months, for example "12-7", with the leading precision
        // applying to the years. PostgreSQL gets the same amount written out in words.
        right = Lit(Ym(kTavIvYearToMonth, text.c_str(), 4));
        pgLeft = "TIMESTAMP '" + dateText + " " + timeText + "'";
        pgRight = "INTERVAL '" + std::to_string(years) + " years " + std::to_string(months) + " months'";
        break;
      }
      case 3: {  // TIMESTAMP and DAY TO SECOND
        const int64_t d = draw.Between(0, 9999), h = draw.Between(0, 23), m = draw.Between(0, 59),
                      s = draw.Between(0, 59);
        const std::string text = std::to_string(d) + " " + Digits(h, 2) + ":" + Digits(m, 2) + ":" + Digits(s, 2);
        left = Lit(Stamp((dateText + " " + timeText).c_str()));
        right = Lit(Dt(kTavIvDayToSecond, text.c_str(), 4));
        pgLeft = "TIMESTAMP '" + dateText + " " + timeText + "'";
        // The same text serves both sides, since PostgreSQL also reads "3 04:05:06" as days
        // followed by a time.
        pgRight = "INTERVAL '" + text + "'";
        break;
      }
      default: {  // TIME and HOUR TO SECOND, wrapped into the day
        // Up to 99 hours, so the sum can pass midnight several times and the wrap has to take out
        // more than one day.
        const int64_t h = draw.Between(0, 99), m = draw.Between(0, 59), s = draw.Between(0, 59);
        const std::string text = std::to_string(h) + ":" + Digits(m, 2) + ":" + Digits(s, 2);
        left = Lit(Time(timeText.c_str()));
        right = Lit(Dt(kTavIvHourToSecond, text.c_str(), 2));
        pgLeft = "TIME '" + timeText + "'";
        pgRight = "INTERVAL '" + text + "'";
        break;
      }
    }
    // Half of the additions put the interval first.
    const bool swapped = !subtract && draw.Between(0, 1) == 1;
    NodePtr tree = subtract ? Sub(std::move(left), std::move(right))
                   : swapped ? Add(std::move(right), std::move(left))
                             : Add(std::move(left), std::move(right));
    // Follows the same order as the tree, so PostgreSQL computes the expression as it is written
    // here.
    const std::string pgExpr = swapped ? pgRight + " + " + pgLeft : pgLeft + sign + pgRight;
    // Printed before the tree is moved into its case, for use in failure messages.
    const std::string what = Narrow(Printed(*tree));
    // The epoch turns dates, timestamps and times into one plain number, so a single comparison
    // serves them all and no text formats have to agree.
    cases.push_back({std::move(tree), "EXTRACT(EPOCH FROM " + pgExpr + ")", what});
  }
  std::vector<std::string> expressions;
  for (const Case& c : cases) expressions.push_back(c.pg);
  const std::vector<std::string> pg = PgValues(expressions);
  ASSERT_EQ(pg.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    Compiled compiled = CompileTree(*cases[i].tree);
    ASSERT_EQ(compiled.code, kNone) << cases[i].what;
    const double ours = EpochOf(compiled.node->Evaluate(nullptr));
    double theirs = 0;
    ASSERT_TRUE(ParseDouble(pg[i], &theirs)) << cases[i].pg << " = " << pg[i];
    // All inputs are whole seconds, so a real difference is at least 1 and the tolerance merely
    // absorbs the way the numbers are represented.
    EXPECT_NEAR(ours, theirs, 1e-6) << cases[i].what << " | " << cases[i].pg;
  }
}

}  // namespace
