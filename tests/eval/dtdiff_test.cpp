// Tests of the datetime difference and AT LOCAL / AT TIME ZONE: print forms,
// the type rules and their refusals, typing of dynamic parameters, folding
// of literal operands, evaluation and its conditions, and the local
// displacement read at each evaluation (under a controlled TZ).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "tav/foundation/codes.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/arith.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/dtdiff.h"
#include "tav/sql/eval/literal.h"
#include "tav/values/date.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"

namespace {

using tavtest::ColumnRef;
using tavtest::CurrentArea;
using tavtest::Ident;
using tavtest::Printed;
using tavtest::TestStatement;

// RaisedBy gives 0 when nothing was raised, so kNone in a table row means that the step must
// succeed.
constexpr TavConditionCode kNone = 0;
// The hex values follow the decimal names: the last byte is the name's last digits, so 0x220F
// reads as 22015 (0x0F is 15) and 0x370B as 37011 (0x0B is 11).
constexpr TavConditionCode k22009 = 0x2209;
constexpr TavConditionCode k22015 = 0x220F;
constexpr TavConditionCode k37007 = kTavErrDataTypesMismatch;
constexpr TavConditionCode k37011 = 0x370B;

using NodePtr = std::unique_ptr<CTavNode>;

// --- Values ------------------------------------------------------------------------------

CTavValue* Int(int32_t n) {
  auto* v = new CTavInteger();
  v->SetLong(n);
  return v;
}
CTavValue* Date(const char* text) { return tavtest::ValueFromText<CTavDate>(text); }
CTavValue* Time(const char* text, unsigned p = 0) { return tavtest::ValueFromText<CTavTime>(text, p); }
CTavValue* Stamp(const char* text, unsigned p = 0) { return tavtest::ValueFromText<CTavTimestamp>(text, p); }
// The text is read under the given qualifier, so its form must fit: "3:00" for HOUR TO MINUTE, a
// plain "1" for DAY. The default leading precision is two digits.
CTavValue* Dt(int32_t code, const char* text, uint32_t p = 2, uint32_t f = 0) {
  return tavtest::ValueFromText<CTavIntervalDT>(text, code, p, f);
}
// A value built without text is NULL but still has its class, so the compile sees a DATE while the
// evaluation sees NULL.
CTavValue* NullDate() { return new CTavDate(); }
// The qualifier is the one a displacement must have, so a test that uses this value meets the NULL
// and not a type refusal.
CTavValue* NullZone() { return new CTavIntervalDT(kTavIvHourToMinute, 2); }

// --- Nodes ---------------------------------------------------------------------------------

// What a test wants to know about an operand and its compiled copies.
struct Probe {
  int evaluations = 0;
  int binds = 0;
  // Bind clones the type it is given, so a test can look at it after the compile has returned,
  // whatever became of the original.
  std::shared_ptr<CTavValue> bound;  // a copy of the last bound type
  // Stays -1 until Bind runs, which keeps "not bound" apart from "bound as not nullable" (0).
  int32_t boundNullable = -1;
};

// A column-like operand (not a literal): compiling gives a copy that reports
// into the same probe and declares its value's type (none when untyped).
// With `failing`, evaluating it raises 0xA00C.
class COperand : public CTavNode {
 public:
  COperand(CTavValue* value, Probe* probe, const char* text) : mProbe(probe), mText(text) { SetValue(value); }
  // The default copy takes over the probe pointer, so a clone or compiled copy counts into the
  // same Probe as the node it came from. Untyped and Failing are copied too and must therefore be
  // set before compiling.
  COperand(const COperand& other) = default;
  COperand* Clone() const override { return new COperand(*this); }
  // Returns the node itself so that the call can be chained onto `new`; ownership stays with the
  // caller, as with Failing.
  COperand* Untyped() {
    mTyped = false;
    return this;
  }
  COperand* Failing() {
    mFailing = true;
    return this;
  }
  int Print(CTavUcStr& out) override {
    out.Append(mText);
    return 1;
  }
  // An untyped operand leaves the column without a type even if it holds a value, and evaluation
  // still yields that value. This lets a test bring a value of the wrong type past the
  // compile-time checks. The column is nullable in all cases, which is why the tests expect a
  // nullable result. Neither context is used, so both may be null.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext*) override {
    column->Clear();
    if (mTyped && Value()) column->SetType(Value());
    column->SetNullable(1);
    return new COperand(*this);
  }
  // Records the call and nothing more: the operand's value and its untyped state stay as they
  // were, so a later evaluation does not convert the value to the bound type.
  int Bind(const CTavValue* type, int32_t nullable, int32_t) override {
    ++mProbe->binds;
    mProbe->bound.reset(type ? static_cast<CTavValue*>(type->Clone()) : nullptr);
    mProbe->boundNullable = nullable;
    return 1;
  }
  // Counts before it fails, so a failing operand that was reached still shows in the probe. The
  // result is the node's own value and not a copy; changing that value between two evaluations
  // changes what the second one sees.
  CTavValue* Evaluate(CTavExecContext*) override {
    ++mProbe->evaluations;
    if (mFailing) return TavThrow(0xA00C, 0, nullptr), nullptr;
    return Value();
  }

 private:
  // Not owned and used without a null check, so the Probe must outlive the operand and its copies.
  // The tests declare their probes before the trees for this reason.
  Probe* mProbe;
  const char* mText;
  bool mTyped = true;
  bool mFailing = false;
};

// Makes a typed operand that is not a literal, so a tree built on it stays an executable node and
// its evaluation can be tested apart from its compilation.
NodePtr Op(CTavValue* value, Probe* probe, const char* text = "v") {
  return std::make_unique<COperand>(value, probe, text);
}
// Without a value, evaluating the operand would return a null pointer, which is not the same as an
// SQL NULL; the tests use that form for compiling only.
NodePtr Untyped(Probe* probe, CTavValue* value = nullptr) {
  return NodePtr((new COperand(value, probe, "?"))->Untyped());
}
NodePtr Lit(CTavValue* value) { return tavtest::Literal(value); }
NodePtr Col(const char* name) { return ColumnRef(name); }
// The number counts from 1 while ParamArea::Desc counts from 0, so the default parameter is
// described by Desc(0).
NodePtr Param(int32_t oneBased = 1) {
  auto p = std::make_unique<CTavNodeParam>();
  p->SetNumber(oneBased);
  return p;
}

// Each release() passes a child on to the new node, which owns it from then on. The precisions
// travel inside the qualifier, so they must be set on it before SetQualifier.
NodePtr Diff(NodePtr left, NodePtr right, int32_t code, uint32_t leading = 2, uint32_t fraction = 0) {
  auto node = std::make_unique<CTavNodeDatetimeDiff>();
  CTavIntervalQual qualifier(code, leading);
  qualifier.SetFractionalPrecision(fraction);
  node->SetQualifier(qualifier);
  node->SetLeft(left.release());
  node->SetRight(right.release());
  return node;
}
// An empty `zone` releases to a null right child, and that missing child is what makes the node AT
// LOCAL instead of AT TIME ZONE.
NodePtr At(NodePtr operand, NodePtr zone = nullptr) {
  auto node = std::make_unique<CTavNodeAtTimeZone>();
  node->SetLeft(operand.release());
  node->SetRight(zone.release());
  return node;
}
// Takes a bare node so that one helper serves both sums and differences; the returned pointer owns
// it together with its two children.
NodePtr Bin(CTavNodeBinary* node, NodePtr l, NodePtr r) {
  node->SetLeft(l.release());
  node->SetRight(r.release());
  return NodePtr(node);
}

using Compiled = tavtest::CompiledValue;
using tavtest::CompileTree;

// Evaluates a compiled node; the condition code goes to `*code`.
const CTavValue* EvaluateNode(CTavNode& node, TavConditionCode* code) {
  // Stays null when the evaluation raises, so callers check the code before they look at the
  // value. The value remains the property of the evaluated tree: callers must not delete it, and
  // must keep the tree alive while they read it.
  const CTavValue* v = nullptr;
  *code = RaisedBy([&] { v = node.Evaluate(nullptr); });
  return v;
}

// Signed seconds of a day-time interval, signed months of a year-month one.
double SignedSeconds(const CTavValue* v) {
  const auto* dt = dynamic_cast<const CTavIntervalDT*>(v);
  // A value of another kind, or a null pointer, gives a number that no table row expects, so the
  // comparison fails instead of crashing.
  if (!dt) return -1e30;
  // Seconds() is a magnitude and the sign is kept apart, so the two are joined here: 5400 with the
  // negative flag set becomes -5400.
  return dt->IsNegative() ? -dt->Seconds() : dt->Seconds();
}
int64_t SignedMonths(const CTavValue* v) {
  const auto* ym = dynamic_cast<const CTavIntervalYM*>(v);
  int32_t negative = 0;
  uint32_t years = 0, months = 0;
  // Reached for a null pointer, a value of another class or fields that cannot be read; -999999 is
  // far from the expected month counts.
  if (!ym || ym->GetFields(&negative, &years, &months) != 1) return -999999;
  // Widened to 64 bits before the multiplication. One year and two months give 1 * 12 + 2 = 14,
  // and the sign flag turns that into -14.
  const int64_t total = int64_t(years) * 12 + months;
  return negative ? -total : total;
}

// Local time and displacement (signed minutes) of a TIME or TIMESTAMP value.
struct ZonedTime {
  int hour, minute, zoneMinutes;
};
ZonedTime ZonedOf(const CTavValue* v) {
  TavTimeRecord r{};
  const CTavTime* time = dynamic_cast<const CTavTime*>(v);
  // A timestamp is not itself a CTavTime, so its time part is read instead; both kinds then share
  // the same field access.
  if (const auto* stamp = dynamic_cast<const CTavTimestamp*>(v)) time = &stamp->TimePart();
  // No real time has hour -1 or displacement -9999, so a NULL or a value of the wrong class fails
  // the comparison.
  if (!time || time->GetFields(&r) != 1) return {-1, -1, -9999};
  // Hours and minutes of the displacement are magnitudes beside a separate sign: -5:30 arrives as
  // 5 and 30 with the sign set, gives 5 * 60 + 30 = 330 and is returned as -330.
  const int zone = r.zoneHours * 60 + r.zoneMinutes;
  return {r.hour, r.minute, r.zoneSign ? -zone : zone};
}

// Sets TZ for the life of the object and restores it after.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // getenv points into the environment, which setenv may change, so the text is copied to mOld
    // before Set is called.
    const char* old = std::getenv("TZ");
    mHad = old != nullptr;
    if (old) mOld = old;
    Set(tz);
  }
  ~ScopedTz() {
    if (mHad)
      setenv("TZ", mOld.c_str(), 1);
    else
      unsetenv("TZ");
    // Changing the variable alone is not enough: tzset makes the C library read it again, here and
    // in Set.
    tzset();
  }
  // May be called repeatedly. The earlier value was saved once by the constructor, so the
  // destructor still restores what was there before the object existed.
  void Set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  // Tells an unset TZ from one set to an empty text, since both leave mOld empty.
  bool mHad = false;
  std::string mOld;
};

// A diagnostics area with `n` parameter descriptors named "?".
struct ParamArea : CurrentArea {
  explicit ParamArea(int32_t n) {
    TavCreateParams(area, n);
    for (int32_t i = 0; i < n; ++i) TavGetParam(area, i)->SetName(Ident("?"));
  }
  CTavParamDesc* Desc(int32_t i) { return TavGetParam(area, i); }
};

// --- Print and clone -------------------------------------------------------------------------

TEST(DtDiffPrint, TextsParseBackToTheSameTree) {
  // Lambdas without captures convert to plain function pointers, so each row builds its tree when
  // the loop reaches it. Subtraction groups from the left: a sum as minuend needs no parentheses
  // (A+B-C), while a sum as subtrahend would change its meaning without them, A-(B+C) against
  // A-B+C.
  struct Case {
    const char* name;
    NodePtr (*tree)();
    const char16_t* text;
  } cases[] = {
      {"DifferenceHasNoBlanksAroundTheSign", [] { return Diff(Col("A"), Col("B"), kTavIvDayToSecond, 2, 6); },
       u"(A-B) DAY(2) TO SECOND(6)"},
      {"YearMonthQualifier", [] { return Diff(Col("A"), Col("B"), kTavIvMonth, 4); }, u"(A-B) MONTH"},
      {"SumSubtrahendKeepsItsParentheses",
       [] { return Diff(Col("A"), Bin(new CTavNodeAdd(), Col("B"), Col("C")), kTavIvDay); },
       u"(A-(B+C)) DAY(2)"},
      {"SumMinuendNeedsNone",
       [] { return Diff(Bin(new CTavNodeAdd(), Col("A"), Col("B")), Col("C"), kTavIvDay); },
       u"(A+B-C) DAY(2)"},
      {"AtLocal", [] { return At(Col("T")); }, u"T AT LOCAL"},
      {"AtTimeZone", [] { return At(Col("T"), Col("X")); }, u"T AT TIME ZONE X"},
      {"CompoundOperandIsWrapped", [] { return At(Bin(new CTavNodeAdd(), Col("T"), Col("I"))); },
       u"(T+I) AT LOCAL"},
      {"CompoundDisplacementIsWrapped",
       [] { return At(Col("T"), Bin(new CTavNodeSub(), Col("X"), Col("Y"))); }, u"T AT TIME ZONE (X-Y)"},
  };
  for (const Case& c : cases) {
    NodePtr tree = c.tree();
    EXPECT_EQ(Printed(*tree), c.text) << c.name;
  }
}

TEST(DtDiffPrint, SubtrahendStartingWithMinusNeverMakesAComment) {
  // Printed bare, the negation would give A--B, and two hyphens start an SQL comment that swallows
  // the rest of the line.
  auto neg = std::make_unique<CTavNodeNeg>();
  neg->SetChild(Col("B").release());
  NodePtr tree = Diff(Col("A"), std::move(neg), kTavIvDay);
  EXPECT_EQ(Printed(*tree), u"(A-(-B)) DAY(2)");
}

TEST(DtDiffNode, KindsAndClonesKeepChildrenAndQualifier) {
  NodePtr diff = Diff(Col("A"), Col("B"), kTavIvHourToSecond, 3, 2);
  EXPECT_EQ(diff->Kind(), kTavKindDatetimeDiff);
  std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(diff->Clone()));
  EXPECT_EQ(copy->Kind(), kTavKindDatetimeDiff);
  EXPECT_EQ(Printed(*copy), Printed(*diff));
  EXPECT_EQ(static_cast<CTavNodeDatetimeDiff&>(*copy).Qualifier().IntervalCode(), kTavIvHourToSecond);

  for (bool local : {true, false}) {
    NodePtr at = local ? At(Col("T")) : At(Col("T"), Col("X"));
    EXPECT_EQ(at->Kind(), kTavKindAtTimeZone);
    std::unique_ptr<CTavNode> atCopy(static_cast<CTavNode*>(at->Clone()));
    EXPECT_EQ(Printed(*atCopy), Printed(*at));
    // The right child must be missing exactly when the node is AT LOCAL, so the clone must neither
    // drop a displacement nor invent one.
    EXPECT_EQ(static_cast<CTavNodeBinary&>(*atCopy).Right() == nullptr, local);
  }
}

// --- Datetime difference: types -----------------------------------------------------------

TEST(DtDiffCompile, TypeRulesAndRefusals) {
  // The rows fix these rules: both operands are the same kind of datetime; dates take year-month
  // qualifiers or DAY alone; times take day-time qualifiers; timestamps take both. One untyped
  // operand gets its type from the other, but two untyped ones are refused, and so is a missing
  // qualifier (0).
  struct Case {
    const char* name;
    CTavValue* (*left)();   // null: untyped
    CTavValue* (*right)();  // null: untyped
    int32_t qualifier;
    TavConditionCode code;
    int32_t boundDatetime;  // datetime code the untyped operand is bound to, 0 none
  } cases[] = {
      {"DatesByMonth", [] { return Date("1994-01-01"); }, [] { return Date("1994-02-01"); }, kTavIvMonth, kNone, 0},
      {"DatesByYearToMonth", [] { return Date("1994-01-01"); }, [] { return Date("1994-02-01"); }, kTavIvYearToMonth,
       kNone, 0},
      {"DatesByDay", [] { return Date("1994-01-01"); }, [] { return Date("1994-02-01"); }, kTavIvDay, kNone, 0},
      {"DatesByHourRefused", [] { return Date("1994-01-01"); }, [] { return Date("1994-02-01"); }, kTavIvHour,
       k37007, 0},
      {"DatesByMinuteToSecondRefused", [] { return Date("1994-01-01"); }, [] { return Date("1994-02-01"); },
       kTavIvMinuteToSecond, k37007, 0},
      {"DatesByDayToHourRefusedAtCompile", [] { return Date("1994-01-01"); }, [] { return Date("1994-02-01"); },
       kTavIvDayToHour, k37007, 0},
      {"DatesByDayToSecondRefusedAtCompile", [] { return Date("1994-01-01"); }, [] { return Date("1994-02-01"); },
       kTavIvDayToSecond, k37007, 0},
      {"TimesByYearRefused", [] { return Time("10:00:00"); }, [] { return Time("11:00:00"); }, kTavIvYear, k37007, 0},
      {"TimesByHourToMinute", [] { return Time("10:00:00"); }, [] { return Time("11:00:00"); }, kTavIvHourToMinute,
       kNone, 0},
      {"TimesByDayToSecond", [] { return Time("10:00:00"); }, [] { return Time("11:00:00"); }, kTavIvDayToSecond,
       kNone, 0},
      {"TimestampsByYear", [] { return Stamp("1994-01-01 00:00:00"); }, [] { return Stamp("1993-01-01 00:00:00"); },
       kTavIvYear, kNone, 0},
      {"TimestampsByMinute", [] { return Stamp("1994-01-01 00:00:00"); },
       [] { return Stamp("1993-01-01 00:00:00"); }, kTavIvMinute, kNone, 0},
      {"DateMinusTimeRefused", [] { return Date("1994-01-01"); }, [] { return Time("10:00:00"); }, kTavIvDay, k37007,
       0},
      {"DateMinusTimestampRefused", [] { return Date("1994-01-01"); }, [] { return Stamp("1994-01-01 00:00:00"); },
       kTavIvDay, k37007, 0},
      {"NumberMinusNumberRefused", [] { return Int(1); }, [] { return Int(2); }, kTavIvDay, k37007, 0},
      {"DateMinusIntervalRefused", [] { return Date("1994-01-01"); }, [] { return Dt(kTavIvDay, "1"); }, kTavIvDay,
       k37007, 0},
      {"NoQualifierRefused", [] { return Date("1994-01-01"); }, [] { return Date("1994-02-01"); }, 0, k37007, 0},
      {"BothUntypedRefused", nullptr, nullptr, kTavIvDay, k37007, 0},
      {"UntypedMinuendBecomesTimestamp", nullptr, [] { return Stamp("1994-01-01 00:00:00"); }, kTavIvDayToSecond,
       kNone, kTavDtTimestamp},
      {"UntypedSubtrahendBecomesDate", [] { return Date("1994-01-01"); }, nullptr, kTavIvMonth, kNone, kTavDtDate},
      {"UntypedBesideZonedTimeBecomesPlainTime", nullptr,
       [] {
         // Built by hand because the Time helper has no way to ask for a time zone. The cast in
         // the return gives the lambda the result type CTavValue*, without which it would not
         // convert to the table's function pointer.
         auto* t = new CTavTime(0);
         t->SetWithTimeZone(1);
         return static_cast<CTavValue*>(t);
       },
       kTavIvHour, kNone, kTavDtTime},
      {"UntypedBesideNumberRefused", nullptr, [] { return Int(1); }, kTavIvDay, k37007, 0},
  };
  for (const Case& c : cases) {
    Probe lp, rp;
    NodePtr left = c.left ? Op(c.left(), &lp, "L") : Untyped(&lp);
    NodePtr right = c.right ? Op(c.right(), &rp, "R") : Untyped(&rp);
    // Precisions 4 and 2 differ from the helper's defaults of 2 and 0, so the checks below show
    // that they are carried over from the qualifier.
    NodePtr tree = Diff(std::move(left), std::move(right), c.qualifier, 4, 2);
    Compiled compiled = CompileTree(*tree);
    EXPECT_EQ(compiled.code, c.code) << c.name;
    // A refused compile must leave nothing half done: no node, and no type in the column.
    if (c.code != kNone) {
      EXPECT_EQ(compiled.node, nullptr) << c.name;
      EXPECT_EQ(compiled.column.Type(), nullptr) << c.name;
      continue;
    }
    ASSERT_NE(compiled.node, nullptr) << c.name;
    EXPECT_EQ(compiled.node->Kind(), kTavKindDatetimeDiff) << c.name;
    const CTavValue* type = compiled.column.Type();
    ASSERT_NE(type, nullptr) << c.name;
    EXPECT_EQ(type->TypeCode(), kTavTypeInterval) << c.name;
    EXPECT_EQ(type->IntervalCode(), c.qualifier) << c.name;
    EXPECT_EQ(type->LeadingPrecision(), 4) << c.name;
    // Year-month intervals have no seconds, so the fraction of 2 given above must come out as 0
    // for them.
    EXPECT_EQ(type->FractionalPrecision(), type->IsYearMonth() ? 0 : 2) << c.name;
    EXPECT_EQ(compiled.column.Nullable(), 1) << c.name;
    EXPECT_EQ(compiled.column.Name().Length(), 0) << c.name;
    // The executable node already holds a value with the result's qualifier before the first
    // evaluation.
    ASSERT_NE(compiled.node->Value(), nullptr) << c.name;
    EXPECT_EQ(compiled.node->Value()->IntervalCode(), c.qualifier) << c.name;
    // Picks the side whose factory is null. When both operands are typed this names the left one,
    // but it is then not used.
    Probe& untyped = c.left ? rp : lp;
    if (c.boundDatetime) {
      ASSERT_EQ(untyped.binds, 1) << c.name;
      ASSERT_NE(untyped.bound, nullptr) << c.name;
      EXPECT_EQ(untyped.bound->DatetimeCode(), c.boundDatetime) << c.name;
      EXPECT_EQ(untyped.boundNullable, 1) << c.name;
    } else {
      // Operands that declare their own type must not be bound, on either side.
      EXPECT_EQ(lp.binds + rp.binds, 0) << c.name;
    }
  }
}

TEST(DtDiffCompile, LiteralOperandsFoldIntoALiteral) {
  // Month differences use the year and month fields only: November minus January is 10, although
  // day 30 comes before day 31.
  NodePtr tree = Diff(Lit(Date("1994-11-30")), Lit(Date("1994-01-31")), kTavIvMonth);
  Compiled compiled = CompileTree(*tree);
  ASSERT_EQ(compiled.code, kNone);
  ASSERT_NE(compiled.node, nullptr);
  EXPECT_EQ(compiled.node->Kind(), kTavKindLiteral);
  EXPECT_EQ(SignedMonths(compiled.node->Evaluate(nullptr)), 10);
  EXPECT_EQ(compiled.column.Type()->IntervalCode(), kTavIvMonth);
}

TEST(DtDiffCompile, FoldingOverflowRaisesAtCompile) {
  // The span is 194 years, more than 70,000 days, and a leading precision of 2 holds at most 99.
  // Folding evaluates the literals, so the condition appears while compiling.
  NodePtr tree = Diff(Lit(Date("1994-01-01")), Lit(Date("1800-01-01")), kTavIvDay, 2);
  Compiled compiled = CompileTree(*tree);
  EXPECT_EQ(compiled.code, k22015);
  EXPECT_EQ(compiled.node, nullptr);
  EXPECT_EQ(compiled.column.Type(), nullptr);
}

TEST(DtDiffCompile, DynamicParameterIsDescribedByTheOtherOperand) {
  {
  // The inner block ends the first statement and area before the second pair is created, so the
  // two compiles share no descriptors.
  TestStatement st;
  ParamArea area(2);
  NodePtr tree = Diff(Param(), Lit(Stamp("1994-01-01 00:00:00")), kTavIvDayToSecond);
  Compiled compiled = CompileTree(*tree, st.Context());
  // Comes before the first ASSERT because a failing ASSERT leaves the test at once and would skip
  // it.
  st.Statement().Parameters()->DetachAll();
  ASSERT_EQ(compiled.code, kNone);
  const CTavValue* described = area.Desc(0)->Value();
  ASSERT_NE(described, nullptr);
  EXPECT_EQ(described->TypeCode(), kTavTypeDatetime);
  EXPECT_EQ(described->DatetimeCode(), kTavDtTimestamp);
  }
  TestStatement st;
  ParamArea area(2);
  // Neither parameter can supply a type for the other, so this is refused like the row with two
  // untyped operands.
  NodePtr both = Diff(Param(1), Param(2), kTavIvDay);
  Compiled refused = CompileTree(*both, st.Context());
  st.Statement().Parameters()->DetachAll();
  EXPECT_EQ(refused.code, k37007);
  EXPECT_EQ(refused.node, nullptr);
}

// --- Datetime difference: evaluation -------------------------------------------------------

TEST(DtDiffEvaluate, DifferencesFitTheQualifier) {
  struct Case {
    const char* name;
    CTavValue* (*left)();
    CTavValue* (*right)();
    int32_t qualifier;
    // Digits allowed in the leading field. 86398 seconds need 5, while with 2 the limit is 99: 365
    // days between the two dates in 1993 and 1994, or 59 days * 24 = 1416 hours, raise 22015.
    uint32_t leading;
    TavConditionCode code;
    // What the qualifier cannot hold is cut off: 11:45:10 minus 10:00:00 is 1:45:10, which as HOUR
    // leaves 3600 seconds. The full DAY TO SECOND row keeps 86400 + 3600 + 120 + 3.
    double seconds;  // day-time result
    // Counted from year and month: 1993-01 minus 1994-03 is -14. For YEAR the months are cut to
    // whole years, so 1996-01 minus 1994-02 is 23 months, or one year, and 12 is expected.
    int64_t months;  // year-month result
  } cases[] = {
      {"TimesNegativeHourToMinute", [] { return Time("10:00:00"); }, [] { return Time("11:30:00"); },
       kTavIvHourToMinute, 2, kNone, -5400, 0},
      {"TimesCutToWholeHours", [] { return Time("11:45:10"); }, [] { return Time("10:00:00"); }, kTavIvHour, 2, kNone,
       3600, 0},
      {"TimesInSeconds", [] { return Time("00:00:01"); }, [] { return Time("23:59:59"); }, kTavIvSecond, 5, kNone,
       -86398, 0},
      {"DatesInDays", [] { return Date("1994-03-01"); }, [] { return Date("1994-02-01"); }, kTavIvDay, 2, kNone,
       28 * 86400.0, 0},
      {"DatesInMonthsIgnoreTheDays", [] { return Date("1994-11-30"); }, [] { return Date("1994-01-31"); },
       kTavIvMonth, 2, kNone, 0, 10},
      {"DatesEarlierMinuendIsNegative", [] { return Date("1993-01-31"); }, [] { return Date("1994-03-01"); },
       kTavIvMonth, 2, kNone, 0, -14},
      {"DatesInYearsAreWholeYears", [] { return Date("1996-01-01"); }, [] { return Date("1994-02-01"); }, kTavIvYear,
       2, kNone, 0, 12},
      {"DatesDayOverflow", [] { return Date("1994-01-01"); }, [] { return Date("1993-01-01"); }, kTavIvDay, 2, k22015,
       0, 0},
      {"TimestampsDayToSecond", [] { return Stamp("1994-01-02 01:02:03"); },
       [] { return Stamp("1994-01-01 00:00:00"); }, kTavIvDayToSecond, 2, kNone, 86400 + 3723, 0},
      {"TimestampsInMonths", [] { return Stamp("1994-03-01 00:00:00"); },
       [] { return Stamp("1994-01-31 23:00:00"); }, kTavIvMonth, 2, kNone, 0, 2},
      {"TimestampsHourOverflow", [] { return Stamp("1994-03-01 00:00:00"); },
       [] { return Stamp("1994-01-01 00:00:00"); }, kTavIvHour, 2, k22015, 0, 0},
  };
  for (const Case& c : cases) {
    Probe lp, rp;
    NodePtr tree = Diff(Op(c.left(), &lp), Op(c.right(), &rp), c.qualifier, c.leading);
    Compiled compiled = CompileTree(*tree);
    // The overflow rows must compile as well, since operands that are not literals meet the
    // condition only when evaluated.
    ASSERT_EQ(compiled.code, kNone) << c.name;
    TavConditionCode code = kNone;
    const CTavValue* v = EvaluateNode(*compiled.node, &code);
    EXPECT_EQ(code, c.code) << c.name;
    if (c.code != kNone) continue;
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_FALSE(v->IsNull()) << c.name;
    EXPECT_EQ(v->IntervalCode(), c.qualifier) << c.name;
    if (v->IsYearMonth())
      EXPECT_EQ(SignedMonths(v), c.months) << c.name;
    else
      EXPECT_DOUBLE_EQ(SignedSeconds(v), c.seconds) << c.name;
  }
}

TEST(DtDiffEvaluate, NullMinuendSkipsTheSubtrahend) {
  Probe lp, rp;
  // The subtrahend raises 0xA00C if it is evaluated at all, so both the missing condition and the
  // count of 0 show that it was skipped.
  NodePtr tree = Diff(Op(NullDate(), &lp), NodePtr((new COperand(Date("1994-01-01"), &rp, "R"))->Failing()),
                      kTavIvDay);
  Compiled compiled = CompileTree(*tree);
  ASSERT_EQ(compiled.code, kNone);
  TavConditionCode code = kNone;
  const CTavValue* v = EvaluateNode(*compiled.node, &code);
  EXPECT_EQ(code, kNone);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsNull());
  EXPECT_EQ(rp.evaluations, 0);
}

TEST(DtDiffEvaluate, NullSubtrahendGivesNullAfterAValue) {
  Probe lp, rp;
  NodePtr tree = Diff(Op(Date("1994-03-01"), &lp), Op(Date("1994-01-01"), &rp), kTavIvDay);
  Compiled compiled = CompileTree(*tree);
  ASSERT_EQ(compiled.code, kNone);
  TavConditionCode code = kNone;
  // 1994-01-01 to 1994-03-01 is 31 + 28 = 59 days, which fits two digits. The first result must be
  // a real value so that the second evaluation has to replace it with NULL in the same node.
  EXPECT_FALSE(EvaluateNode(*compiled.node, &code)->IsNull());
  // The same executable node, now with a NULL subtrahend.
  static_cast<CTavNodeBinary&>(*compiled.node).Right()->Value()->SetNull();
  const CTavValue* v = EvaluateNode(*compiled.node, &code);
  EXPECT_EQ(code, kNone);
  EXPECT_TRUE(v->IsNull());
}

// --- AT LOCAL and AT TIME ZONE ---------------------------------------------------------------

TEST(DtAtZoneCompile, TypesNamesAndRefusals) {
  // The result is the zoned form of the operand's type. Dates and numbers are refused as operands,
  // and a displacement must be an HOUR TO MINUTE interval or untyped.
  struct Case {
    const char* name;
    CTavValue* (*operand)();  // null: untyped
    bool hasZone;
    CTavValue* (*zone)();  // null with hasZone: untyped
    TavConditionCode code;
    int32_t datetime;  // result datetime code
  } cases[] = {
      {"TimeAtLocal", [] { return Time("10:00:00", 3); }, false, nullptr, kNone, kTavDtTimeTz},
      {"TimestampAtLocal", [] { return Stamp("1994-01-01 10:00:00"); }, false, nullptr, kNone, kTavDtTimestampTz},
      {"TimeAtZone", [] { return Time("10:00:00"); }, true, [] { return Dt(kTavIvHourToMinute, "3:00"); }, kNone,
       kTavDtTimeTz},
      {"TimeAtUntypedZone", [] { return Time("10:00:00"); }, true, nullptr, kNone, kTavDtTimeTz},
      {"UntypedOperandBecomesZonedTime", nullptr, true, [] { return Dt(kTavIvHourToMinute, "2:00"); }, kNone,
       kTavDtTimeTz},
      {"DateAtLocalRefused", [] { return Date("1994-01-01"); }, false, nullptr, k37007, 0},
      {"NumberAtLocalRefused", [] { return Int(1); }, false, nullptr, k37007, 0},
      {"ZoneOfAnotherQualifierRefused", [] { return Time("10:00:00"); }, true, [] { return Dt(kTavIvHour, "3"); },
       k37007, 0},
      {"ZoneNotAnIntervalRefused", [] { return Time("10:00:00"); }, true, [] { return Int(3); }, k37007, 0},
  };
  for (const Case& c : cases) {
    Probe op, zp;
    NodePtr operand = c.operand ? Op(c.operand(), &op, "T") : Untyped(&op);
    NodePtr zone;
    // Without a displacement `zone` stays empty and At builds AT LOCAL; an untyped operand instead
    // builds AT TIME ZONE with a child that has to be bound.
    if (c.hasZone) zone = c.zone ? Op(c.zone(), &zp, "Z") : Untyped(&zp);
    NodePtr tree = At(std::move(operand), std::move(zone));
    Compiled compiled = CompileTree(*tree);
    EXPECT_EQ(compiled.code, c.code) << c.name;
    if (c.code != kNone) {
      EXPECT_EQ(compiled.node, nullptr) << c.name;
      EXPECT_EQ(compiled.column.Type(), nullptr) << c.name;
      continue;
    }
    ASSERT_NE(compiled.node, nullptr) << c.name;
    EXPECT_EQ(compiled.node->Kind(), kTavKindAtTimeZone) << c.name;
    const CTavValue* type = compiled.column.Type();
    ASSERT_NE(type, nullptr) << c.name;
    EXPECT_EQ(type->DatetimeCode(), c.datetime) << c.name;
    if (c.operand && c.datetime == kTavDtTimeTz) {
      // The factory makes a new value at each call, so this second one is owned and deleted here.
      // It gives the precision to compare with, such as 3 for TIME(3).
      std::unique_ptr<CTavValue> source(c.operand());
      EXPECT_EQ(type->TimePrecision(), source->TimePrecision()) << c.name;
    }
    EXPECT_EQ(compiled.column.Nullable(), 1) << c.name;
    // The column is named after the operator, as a delimited identifier because the name contains
    // blanks.
    EXPECT_EQ(compiled.column.Name(), Ident(c.hasZone ? "AT TIME ZONE" : "AT LOCAL", true)) << c.name;
    EXPECT_TRUE(compiled.column.Name().IsDelimited()) << c.name;
    if (!c.operand) {
      ASSERT_NE(op.bound, nullptr) << c.name;
      EXPECT_EQ(op.bound->DatetimeCode(), kTavDtTimeTz) << c.name;
      EXPECT_EQ(op.bound->TimePrecision(), 0) << c.name;
    }
    if (c.hasZone && !c.zone) {
      ASSERT_NE(zp.bound, nullptr) << c.name;
      EXPECT_EQ(zp.bound->IntervalCode(), kTavIvHourToMinute) << c.name;
      EXPECT_EQ(zp.bound->LeadingPrecision(), 2) << c.name;
      EXPECT_EQ(zp.boundNullable, 1) << c.name;
    }
  }
}

TEST(DtAtZoneEvaluate, DisplacementKeepsTheLocalTime) {
  // The displacement is attached and the clock reading stays: 23:15 at -5:30 is still 23:15, now
  // with -330 minutes. A displacement of 14:00 is out of range (22009), and a value that is no
  // HOUR TO MINUTE interval gives 37011 here, not the 37007 of the compile.
  struct Case {
    const char* name;
    CTavValue* (*operand)();
    CTavValue* (*zone)();
    TavConditionCode code;
    ZonedTime expected;
  } cases[] = {
      {"TimePlusThree", [] { return Time("12:00:00"); }, [] { return Dt(kTavIvHourToMinute, "3:00"); }, kNone,
       {12, 0, 180}},
      {"TimeMinusFiveThirty", [] { return Time("23:15:00"); }, [] { return Dt(kTavIvHourToMinute, "-5:30"); }, kNone,
       {23, 15, -330}},
      {"TimestampPlusTwo", [] { return Stamp("1994-06-01 08:30:00"); },
       [] { return Dt(kTavIvHourToMinute, "2:00"); }, kNone, {8, 30, 120}},
      {"ZoneBeyondThirteenHours", [] { return Time("12:00:00"); }, [] { return Dt(kTavIvHourToMinute, "14:00"); },
       k22009, {}},
      {"ZoneNotHourToMinuteAtEvaluation", [] { return Time("12:00:00"); }, [] { return Dt(kTavIvDay, "1"); }, k37011,
       {}},
      {"ZoneNotAnIntervalAtEvaluation", [] { return Time("12:00:00"); }, [] { return Int(3); }, k37011, {}},
  };
  for (const Case& c : cases) {
    Probe op, zp;
    // The displacement is declared untyped so that the compile binds it and
    // the value it yields is what the evaluation must check.
    NodePtr tree = At(Op(c.operand(), &op, "T"), Untyped(&zp, c.zone()));
    Compiled compiled = CompileTree(*tree);
    ASSERT_EQ(compiled.code, kNone) << c.name;
    CurrentArea area;
    TavConditionCode code = kNone;
    const CTavValue* v = EvaluateNode(*compiled.node, &code);
    EXPECT_EQ(code, c.code) << c.name;
    // Rows that raise have an empty `expected`, which must not be compared.
    if (c.code != kNone) continue;
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_FALSE(v->IsNull()) << c.name;
    const ZonedTime z = ZonedOf(v);
    EXPECT_EQ(z.hour, c.expected.hour) << c.name;
    EXPECT_EQ(z.minute, c.expected.minute) << c.name;
    EXPECT_EQ(z.zoneMinutes, c.expected.zoneMinutes) << c.name;
  }
}

TEST(DtAtZoneEvaluate, NullOperandOrNullZoneGivesNull) {
  for (bool nullOperand : {true, false}) {
    Probe op, zp;
    CTavValue* operand = Time("12:00:00");
    // The NULL is still a TIME, so the operand declares its type and the tree compiles.
    if (nullOperand) operand->SetNull();
    CTavValue* zone = nullOperand ? Dt(kTavIvHourToMinute, "1:00") : NullZone();
    NodePtr tree = At(Op(operand, &op, "T"), Untyped(&zp, zone));
    Compiled compiled = CompileTree(*tree);
    ASSERT_EQ(compiled.code, kNone);
    TavConditionCode code = kNone;
    const CTavValue* v = EvaluateNode(*compiled.node, &code);
    EXPECT_EQ(code, kNone);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->IsNull()) << (nullOperand ? "operand" : "zone");
    // A NULL operand settles the result, so the displacement is not evaluated; a NULL displacement
    // is found only by evaluating it.
    EXPECT_EQ(zp.evaluations, nullOperand ? 0 : 1);
  }
}

TEST(DtAtZoneEvaluate, AtLocalReadsTheMachineDisplacementAtEachEvaluation) {
  ScopedTz tz("UTC0");
  Probe op;
  NodePtr tree = At(Op(Time("12:00:00"), &op, "T"));
  Compiled compiled = CompileTree(*tree);
  ASSERT_EQ(compiled.code, kNone);
  // POSIX TZ texts count hours west of Greenwich, so their sign is the reverse of SQL's: "XYZ-3"
  // is +180 minutes and "ABC5:30" is -330. Ending on UTC0 again shows that no earlier displacement
  // is kept in the node.
  struct Step {
    const char* tz;
    int zoneMinutes;
  } steps[] = {{"UTC0", 0}, {"XYZ-3", 180}, {"ABC5:30", -330}, {"UTC0", 0}};
  for (const Step& s : steps) {
    tz.Set(s.tz);
    TavConditionCode code = kNone;
    const CTavValue* v = EvaluateNode(*compiled.node, &code);
    ASSERT_EQ(code, kNone) << s.tz;
    const ZonedTime z = ZonedOf(v);
    EXPECT_EQ(z.hour, 12) << s.tz;
    EXPECT_EQ(z.zoneMinutes, s.zoneMinutes) << s.tz;
  }
}

TEST(DtAtZoneCompile, AtLocalOverALiteralIsFixedWhenCompiled) {
  // "XYZ-2" means two hours east, so folding stores +120 minutes in the literal.
  ScopedTz tz("XYZ-2");
  NodePtr tree = At(Lit(Time("09:00:00")));
  Compiled compiled = CompileTree(*tree);
  ASSERT_EQ(compiled.code, kNone);
  ASSERT_NE(compiled.node, nullptr);
  EXPECT_EQ(compiled.node->Kind(), kTavKindLiteral);
  // Changed between compiling and evaluating: a node that still read the machine's displacement
  // would now give 0 instead of 120.
  tz.Set("UTC0");
  const ZonedTime z = ZonedOf(compiled.node->Evaluate(nullptr));
  EXPECT_EQ(z.hour, 9);
  EXPECT_EQ(z.zoneMinutes, 120);
  EXPECT_EQ(compiled.column.Type()->DatetimeCode(), kTavDtTimeTz);
}

TEST(DtAtZoneCompile, ParametersAreDescribedAsZoneAndZonedTime) {
  TestStatement st;
  {
    ParamArea area(1);
    // The literal operand alone does not allow folding, because the parameter has no value yet;
    // the result therefore stays an AT TIME ZONE node.
    NodePtr tree = At(Lit(Time("10:00:00")), Param());
    Compiled compiled = CompileTree(*tree, st.Context());
    // The statement is shared by both blocks, so its parameters are detached before the second
    // compile, and ahead of the ASSERT that could leave the test early.
    st.Statement().Parameters()->DetachAll();
    ASSERT_EQ(compiled.code, kNone);
    EXPECT_EQ(compiled.node->Kind(), kTavKindAtTimeZone);
    const CTavValue* described = area.Desc(0)->Value();
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->IntervalCode(), kTavIvHourToMinute);
  }
  {
    ParamArea area(1);
    // Here the operand is the unknown. Nothing tells TIME from TIMESTAMP, so the parameter is
    // described as TIME WITH TIME ZONE, and the result has that type too.
    NodePtr tree = At(Param(), Lit(Dt(kTavIvHourToMinute, "2:00")));
    Compiled compiled = CompileTree(*tree, st.Context());
    st.Statement().Parameters()->DetachAll();
    ASSERT_EQ(compiled.code, kNone);
    const CTavValue* described = area.Desc(0)->Value();
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->DatetimeCode(), kTavDtTimeTz);
    EXPECT_EQ(compiled.column.Type()->DatetimeCode(), kTavDtTimeTz);
  }
}

}  // namespace
