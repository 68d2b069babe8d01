// Tests of the comparison predicates and the typed comparison routines: the
// thirty routines by family, operator choice, compile errors and parameter
// binding, the NULL short-cut of Test, push-down registration, push-down
// classes, the row comparator and who deletes the operator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "tav/foundation/collation.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/file.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/join.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/double.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"
#include "tests/support/fixture.h"

namespace {

// Expected in two places: compiling a comparison whose operand type belongs to no comparison
// family, and calling Test on a node that has no operator yet.
constexpr TavConditionCode kNotSupported = 0x0A00;
// Expected when two character values carry different collations that were both set explicitly,
// even if their texts are the same.
constexpr TavConditionCode kCollationConflict = 0x37A8;

std::u16string Str(const CTavUcStr& s) { return std::u16string(s.Text(), size_t(s.Length())); }

// --- Values -----------------------------------------------------------------------------

using ValuePtr = std::unique_ptr<CTavValue>;
using MakeValue = std::function<CTavValue*()>;

// Like the other value makers here, it returns a raw pointer that the caller must give an owner at
// once, either a ValuePtr or an operand node.
CTavValue* Dbl(double x) {
  auto* v = new CTavDouble();
  v->SetDouble(x);
  return v;
}
CTavValue* Int(int32_t x) {
  auto* v = new CTavInteger();
  v->SetLong(x);
  return v;
}
// `length` is the declared length and may exceed the text. The count passed to SetText includes
// the terminating zero: Chr("abc", 5) declares five characters and passes 3 + 1 = 4.
CTavValue* Chr(const char* text, uint32_t length) {
  auto* v = new CTavChar(length);
  v->SetText(text, int32_t(std::char_traits<char>::length(text)) + 1);
  return v;
}
CTavValue* Dt(uint16_t y, uint16_t m, uint16_t d) {
  auto* v = new CTavDate();
  v->SetDate(y, m, d);
  return v;
}
// Builds the offset that TmTz and TsTz share. Hours are the third argument of SetFields, after the
// days, as in DayTime below.
CTavIntervalDT Zone(uint32_t hours) {
  CTavIntervalDT zone(kTavIvHourToMinute, 2);
  zone.SetFields(0, 0, hours, 0, 0);
  return zone;
}
CTavValue* Tm(uint16_t h, uint16_t m, double s) {
  auto* v = new CTavTime(2u);
  v->SetTime(h, m, s);
  return v;
}
// Each value gets the same one-hour zone, so two of them differ only in the fields passed in and a
// comparison result can be read straight from those.
CTavValue* TmTz(uint16_t h, uint16_t m, double s) {
  auto* v = new CTavTime(0u, Zone(1));
  v->SetTime(h, m, s);
  return v;
}
// Year and month are fixed at 2021-03, so Ts(1, 1) falls on the same calendar day as Dt(2021, 3,
// 1). The no-verdict cases use that pair to show that the kind of datetime decides, not the
// moment.
CTavValue* Ts(uint16_t d, uint16_t h) {
  auto* v = new CTavTimestamp(0u);
  v->SetTimestamp(2021, 3, d, h, 0, 0);
  return v;
}
CTavValue* TsTz(uint16_t d, uint16_t h) {
  auto* v = new CTavTimestamp(0u, Zone(1));
  v->SetTimestamp(2021, 3, d, h, 0, 0);
  return v;
}
CTavValue* Ym(uint32_t years, uint32_t months) {
  auto* v = new CTavIntervalYM(kTavIvYearToMonth);
  v->SetFields(0, years, months);
  return v;
}
// Holds months alone, so that a value can equal a Ym value with other fields: Months(18) against
// Ym(1, 6), where 1 * 12 + 6 = 18.
CTavValue* Months(uint32_t months) {
  auto* v = new CTavIntervalYM(kTavIvMonth);
  v->SetMonth(months);
  return v;
}
// Minutes and seconds stay zero. DayTime(2, 0) is 48 hours and DayTime(1, 23) is 47, so the first
// is greater although its hour field is smaller.
CTavValue* DayTime(uint32_t days, uint32_t hours) {
  auto* v = new CTavIntervalDT(kTavIvDayToSecond, 4, 0);
  v->SetFields(0, days, hours, 0, 0);
  return v;
}
// `bits` is both the declared length and the count taken from the byte, so Bits(0xA0, 8) and
// Bits(0xA0, 4) share their leading bits and differ only in length. `stored` is there because
// SetBinary wants an output; its value is not used.
CTavValue* Bits(uint8_t byte, int32_t bits) {
  auto* v = new CTavBit(uint32_t(bits));
  int32_t stored = 0;
  v->SetBinary(&byte, bits, &stored);
  return v;
}
// The tests rely on a default-constructed value being NULL until something is set. Such a value
// also serves as a plain type description where only the type matters.
template <class T>
CTavValue* Null() {
  return new T();
}

// A value class of our own for the paths no library class reaches: a
// datetime whose subcode has no comparison, or a type of no family.
class COddValue : public CTavValue {
 public:
  // SetNotNull is essential: a NULL operand makes a routine answer 0, and the cases built on this
  // class must get past that point to reach the -1 for an unknown subcode.
  COddValue(int32_t type, int32_t datetimeCode) : mType(type), mDatetime(datetimeCode) { SetNotNull(); }
  COddValue(const COddValue& other) = default;
  COddValue* Clone() const override { return new COddValue(*this); }
  uint32_t MarshalSize() override { return 0; }
  uint32_t Marshal(uint8_t*, uint32_t) override { return 0; }
  int Unmarshal(const uint8_t*, uint32_t) override { return 0; }
  int32_t TypeCode() const override { return mType; }
  int32_t DatetimeCode() const override { return mDatetime; }
  int IsDatetime() const override { return mType == kTavTypeDatetime; }
  // Looks at the type code alone, so two opaque values count as comparable. The compile case
  // TypeOfNoFamily can therefore expect "not supported" instead of a type mismatch.
  int IsComparable(const CTavValue* other) const override {
    return other && other->TypeCode() == mType;
  }
  int PrintType(CTavUcStr*) const override { return 0; }
  int PrintLiteral(CTavUcStr*) const override { return 0; }

 private:
  int32_t mType;
  int32_t mDatetime;
};

// --- The thirty operator classes by family and comparison code -----------------------

enum Family { kNumeric, kChar, kDatetime, kInterval, kBit };
// The order is shared by three tables: the columns of kMakers, the fields of Answers and this
// array. Position i must mean the same operator in all of them, so a change to one needs the same
// change in the others.
constexpr int32_t kKinds[6] = {kTavKindGt, kTavKindGe, kTavKindEq, kTavKindLe, kTavKindLt, kTavKindNe};

// Gives the reference object for a family and a kind. Tests either apply it directly or compare
// its dynamic type with what the code under test chose. The caller owns the result.
CTavOpCompare* NewOp(Family family, int32_t kind) {
  using Maker = CTavOpCompare* (*)();
  // Rows follow the Family enum and columns follow kKinds. Captureless lambdas convert to plain
  // function pointers, so the table holds makers and a new operator is created on each call.
  static const Maker kMakers[5][6] = {
      {[]() -> CTavOpCompare* { return new CTavOpGtNumeric(); }, [] () -> CTavOpCompare* { return new CTavOpGeNumeric(); },
       []() -> CTavOpCompare* { return new CTavOpEqNumeric(); }, []() -> CTavOpCompare* { return new CTavOpLeNumeric(); },
       []() -> CTavOpCompare* { return new CTavOpLtNumeric(); }, []() -> CTavOpCompare* { return new CTavOpNeNumeric(); }},
      {[]() -> CTavOpCompare* { return new CTavOpGtChar(); }, []() -> CTavOpCompare* { return new CTavOpGeChar(); },
       []() -> CTavOpCompare* { return new CTavOpEqChar(); }, []() -> CTavOpCompare* { return new CTavOpLeChar(); },
       []() -> CTavOpCompare* { return new CTavOpLtChar(); }, []() -> CTavOpCompare* { return new CTavOpNeChar(); }},
      {[]() -> CTavOpCompare* { return new CTavOpGtDatetime(); }, []() -> CTavOpCompare* { return new CTavOpGeDatetime(); },
       []() -> CTavOpCompare* { return new CTavOpEqDatetime(); }, []() -> CTavOpCompare* { return new CTavOpLeDatetime(); },
       []() -> CTavOpCompare* { return new CTavOpLtDatetime(); }, []() -> CTavOpCompare* { return new CTavOpNeDatetime(); }},
      {[]() -> CTavOpCompare* { return new CTavOpGtInterval(); }, []() -> CTavOpCompare* { return new CTavOpGeInterval(); },
       []() -> CTavOpCompare* { return new CTavOpEqInterval(); }, []() -> CTavOpCompare* { return new CTavOpLeInterval(); },
       []() -> CTavOpCompare* { return new CTavOpLtInterval(); }, []() -> CTavOpCompare* { return new CTavOpNeInterval(); }},
      {[]() -> CTavOpCompare* { return new CTavOpGtBit(); }, []() -> CTavOpCompare* { return new CTavOpGeBit(); },
       []() -> CTavOpCompare* { return new CTavOpEqBit(); }, []() -> CTavOpCompare* { return new CTavOpLeBit(); },
       []() -> CTavOpCompare* { return new CTavOpLtBit(); }, []() -> CTavOpCompare* { return new CTavOpNeBit(); }},
  };
  // Needs the six kind codes to be consecutive, starting at kTavKindGt and in the column order:
  // kTavKindEq must be kTavKindGt + 2 to land in column 2. There is no range check, so pass only
  // kinds taken from kKinds.
  return kMakers[family][kind - kTavKindGt]();
}

// Expected answers of >, >=, =, <=, <, <> in that order.
struct Answers {
  int gt, ge, eq, le, lt, ne;
  // `i` is a position in kKinds, from 0 to 5, and not a kind code.
  int At(int i) const {
    const int all[6] = {gt, ge, eq, le, lt, ne};
    return all[i];
  }
};
constexpr Answers kLess{0, 0, 0, 1, 1, 1};
constexpr Answers kEqual{0, 1, 1, 1, 0, 0};
constexpr Answers kGreater{1, 1, 0, 0, 0, 1};
// The outcome when an operand is NULL. Even <> answers 0 here, so "not equal" is not simply the
// negation of "equal".
constexpr Answers kNoneHolds{0, 0, 0, 0, 0, 0};
// The outcome when the two values cannot be compared at all. It is kept apart from kNoneHolds
// because Test turns -1 into UNKNOWN, and the row comparator counts it as a match.
constexpr Answers kNoVerdict{-1, -1, -1, -1, -1, -1};

struct RoutineCase {
  const char* name;
  Family family;
  // Makers instead of values, so that the static table owns no value objects and each run builds,
  // and then deletes, its own pair.
  MakeValue left, right;
  Answers expected;
};

// Each row is run against all six operators of its family. Some rows fix a rule: "abc" equals "abc
// " because trailing blanks do not count, "b" exceeds "abc" because the first character decides
// before the length does, and seconds of 1.001 and 1.0 are equal in a time built with precision 2.
// Rows expecting kNoVerdict pair values that the routine must decline without raising a condition.
const RoutineCase kRoutineCases[] = {
    {"NumericLess", kNumeric, [] { return Dbl(1.5); }, [] { return Dbl(2); }, kLess},
    {"NumericEqual", kNumeric, [] { return Dbl(2); }, [] { return Dbl(2); }, kEqual},
    {"NumericGreater", kNumeric, [] { return Dbl(-1); }, [] { return Dbl(-3); }, kGreater},
    {"NumericExactAgainstApprox", kNumeric, [] { return Int(7); }, [] { return Dbl(7); }, kEqual},
    {"NumericApproxAgainstExact", kNumeric, [] { return Dbl(8); }, [] { return Int(7); }, kGreater},
    {"NumericNullLeft", kNumeric, [] { return Null<CTavDouble>(); }, [] { return Dbl(1); }, kNoneHolds},
    {"NumericNullRight", kNumeric, [] { return Dbl(1); }, [] { return Null<CTavDouble>(); }, kNoneHolds},
    {"CharPadSpaceEqual", kChar, [] { return Chr("abc", 3); }, [] { return Chr("abc  ", 5); }, kEqual},
    {"CharLess", kChar, [] { return Chr("abc", 3); }, [] { return Chr("abd", 3); }, kLess},
    {"CharGreater", kChar, [] { return Chr("b", 1); }, [] { return Chr("abc", 3); }, kGreater},
    {"CharNull", kChar, [] { return Chr("a", 1); }, [] { return Null<CTavChar>(); }, kNoneHolds},
    {"DateLess", kDatetime, [] { return Dt(2020, 1, 1); }, [] { return Dt(2020, 1, 2); }, kLess},
    {"DateEqual", kDatetime, [] { return Dt(1999, 12, 31); }, [] { return Dt(1999, 12, 31); }, kEqual},
    {"DateNull", kDatetime, [] { return Null<CTavDate>(); }, [] { return Dt(2020, 1, 1); }, kNoneHolds},
    {"TimeGreater", kDatetime, [] { return Tm(12, 0, 1); }, [] { return Tm(12, 0, 0); }, kGreater},
    {"TimeWithinHalfUnitEqual", kDatetime, [] { return Tm(8, 0, 1.001); }, [] { return Tm(8, 0, 1.0); }, kEqual},
    {"TimeWithTimeZoneLess", kDatetime, [] { return TmTz(10, 0, 0); }, [] { return TmTz(11, 0, 0); }, kLess},
    {"TimeWithTimeZoneEqual", kDatetime, [] { return TmTz(10, 30, 0); }, [] { return TmTz(10, 30, 0); }, kEqual},
    {"TimestampLessByDate", kDatetime, [] { return Ts(1, 23); }, [] { return Ts(2, 1); }, kLess},
    {"TimestampGreaterByTime", kDatetime, [] { return Ts(5, 9); }, [] { return Ts(5, 8); }, kGreater},
    {"TimestampWithTimeZoneEqual", kDatetime, [] { return TsTz(5, 9); }, [] { return TsTz(5, 9); }, kEqual},
    {"DatetimeOfAnotherKindNoVerdict", kDatetime, [] { return Ts(1, 1); }, [] { return Dt(2021, 3, 1); }, kNoVerdict},
    {"DatetimeUnknownSubcodeNoVerdict", kDatetime, [] { return new COddValue(kTavTypeDatetime, 7); },
     [] { return new COddValue(kTavTypeDatetime, 7); }, kNoVerdict},
    {"IntervalYearMonthLess", kInterval, [] { return Ym(1, 2); }, [] { return Ym(1, 3); }, kLess},
    {"IntervalYearMonthEqualAcrossFields", kInterval, [] { return Ym(1, 6); }, [] { return Months(18); }, kEqual},
    {"IntervalDayTimeGreater", kInterval, [] { return DayTime(2, 0); }, [] { return DayTime(1, 23); }, kGreater},
    {"IntervalNull", kInterval, [] { return Ym(1, 0); }, [] { return Null<CTavIntervalYM>(); }, kNoneHolds},
    {"IntervalOfAnotherClassNoVerdict", kInterval, [] { return Ym(1, 0); }, [] { return DayTime(1, 0); }, kNoVerdict},
    {"IntervalLeftNotIntervalNoVerdict", kInterval, [] { return Dbl(1); }, [] { return Dbl(1); }, kNoVerdict},
    {"BitLess", kBit, [] { return Bits(0xA0, 8); }, [] { return Bits(0xB0, 8); }, kLess},
    {"BitEqual", kBit, [] { return Bits(0x5A, 8); }, [] { return Bits(0x5A, 8); }, kEqual},
    {"BitLongerIsGreaterOnTie", kBit, [] { return Bits(0xA0, 8); }, [] { return Bits(0xA0, 4); }, kGreater},
    {"BitNull", kBit, [] { return Null<CTavBit>(); }, [] { return Bits(0xA0, 8); }, kNoneHolds},
};

TEST(CompareRoutines, ThirtyRoutinesByFamilyOperatorAndCase) {
  for (const RoutineCase& c : kRoutineCases) {
    ValuePtr left(c.left());
    ValuePtr right(c.right());
    for (int i = 0; i < 6; ++i) {
      std::unique_ptr<CTavOpCompare> op(NewOp(c.family, kKinds[i]));
      // 99 is none of the answers -1, 0 and 1. If Apply raised a condition, the value would stay
      // and the second check would fail as well.
      int answer = 99;
      EXPECT_EQ(RaisedBy([&] { answer = op->Apply(left.get(), right.get()); }), 0u) << c.name;
      EXPECT_EQ(answer, c.expected.At(i)) << c.name << " kind " << kKinds[i];
    }
  }
}

// A null pointer in place of a value must give 0, the answer for SQL NULL, and not the -1 used for
// values that cannot be compared. Both sides are tried, with the other one valid.
TEST(CompareRoutines, MissingValueCountsAsNull) {
  ValuePtr one(Dbl(1));
  for (int i = 0; i < 6; ++i) {
    std::unique_ptr<CTavOpCompare> op(NewOp(kNumeric, kKinds[i]));
    EXPECT_EQ(op->Apply(nullptr, one.get()), 0);
    EXPECT_EQ(op->Apply(one.get(), nullptr), 0);
  }
}

TEST(CompareRoutines, RightValueOfAnotherFamilyHasNoVerdict) {
  // Never a cast of the right value to the wrong class.
  ValuePtr number(Dbl(1));
  // The text "1" looks like the number on purpose: a routine that converted it would find the two
  // equal, so only one that checks the family first answers -1.
  ValuePtr text(Chr("1", 1));
  ValuePtr bits(Bits(1, 8));
  for (int i = 0; i < 6; ++i) {
    // The temporary unique_ptr lives to the end of the full expression, so the operator exists for
    // the whole Apply call and is deleted right after it.
    EXPECT_EQ(std::unique_ptr<CTavOpCompare>(NewOp(kNumeric, kKinds[i]))->Apply(number.get(), text.get()), -1);
    EXPECT_EQ(std::unique_ptr<CTavOpCompare>(NewOp(kChar, kKinds[i]))->Apply(text.get(), number.get()), -1);
    EXPECT_EQ(std::unique_ptr<CTavOpCompare>(NewOp(kBit, kKinds[i]))->Apply(bits.get(), text.get()), -1);
  }
}

// Complements the previous test by putting the foreign value on the left, with a bit string as
// well as a text. The last check turns the bit pair round, so that neither side is taken to be
// numeric without a look.
TEST(CompareRoutines, NumericRoutineWithANonNumericLeftValueHasNoVerdict) {
  ValuePtr number(Int(1));
  ValuePtr text(Chr("1", 1));
  ValuePtr bits(Bits(1, 8));
  for (int i = 0; i < 6; ++i) {
    std::unique_ptr<CTavOpCompare> op(NewOp(kNumeric, kKinds[i]));
    EXPECT_EQ(op->Apply(text.get(), number.get()), -1) << kKinds[i];
    EXPECT_EQ(op->Apply(bits.get(), number.get()), -1) << kKinds[i];
    EXPECT_EQ(op->Apply(number.get(), bits.get()), -1) << kKinds[i];
  }
}

TEST(CompareRoutines, TwoDifferentExplicitCollationsRaiseConflict) {
  const CTavCollation* latin = nullptr;
  // The lookup may itself raise a condition, so it is wrapped. Without this collation the rest of
  // the test would mean nothing, hence ASSERT.
  ASSERT_EQ(RaisedBy([&] { latin = TavGetCollation("latin_ci"); }), 0u);
  auto* left = new CTavChar(3);
  left->SetText("abc", 4);
  left->SetCollation(latin);
  auto* right = new CTavChar(3);
  right->SetText("abc", 4);
  right->SetCollation(TavGetCollation("unicode"));
  // From here the two ValuePtr own the objects, while `left` and `right` stay usable as typed
  // views for the collation check.
  ValuePtr l(left), r(right);
  // A precondition of the test: if both names led to the same collation there would be no conflict
  // to raise.
  ASSERT_NE(left->Collation(), right->Collation());
  for (int i = 0; i < 6; ++i) {
    std::unique_ptr<CTavOpCompare> op(NewOp(kChar, kKinds[i]));
    // The texts are identical, so the condition can only come from the collations. It is expected
    // of all six operators, not just of the ordering ones.
    EXPECT_EQ(RaisedBy([&] { op->Apply(l.get(), r.get()); }), kCollationConflict) << kKinds[i];
  }
}

// The choice must depend on the type alone, which is why the type objects carry no value. Exact
// and approximate numbers share one family, as do both interval classes.
TEST(CompareOperatorChoice, NewCompareOpPicksTheFamilyOfTheType) {
  struct Case {
    const char* name;
    MakeValue type;
    Family family;
  } cases[] = {
      {"Character", [] { return Null<CTavChar>(); }, kChar},
      {"Double", [] { return Null<CTavDouble>(); }, kNumeric},
      {"Integer", [] { return Null<CTavInteger>(); }, kNumeric},
      {"IntervalYearMonth", [] { return new CTavIntervalYM(kTavIvYear); }, kInterval},
      {"IntervalDayTime", [] { return new CTavIntervalDT(kTavIvSecond); }, kInterval},
      {"Date", [] { return Null<CTavDate>(); }, kDatetime},
      {"Timestamp", [] { return Null<CTavTimestamp>(); }, kDatetime},
      {"Bit", [] { return Null<CTavBit>(); }, kBit},
  };
  for (const Case& c : cases) {
    ValuePtr type(c.type());
    for (int32_t kind : kKinds) {
      std::unique_ptr<CTavOpCompare> chosen(TavNewCompareOp(kind, *type));
      std::unique_ptr<CTavOpCompare> expected(NewOp(c.family, kind));
      // Must stop the test on a null result, because the next line dereferences `chosen`.
      ASSERT_TRUE(chosen) << c.name;
      // typeid on a dereferenced polymorphic object gives its dynamic class, so this tells
      // CTavOpGtNumeric from CTavOpGeNumeric, which comparing the base pointers could not do.
      EXPECT_EQ(typeid(*chosen), typeid(*expected)) << c.name << " kind " << kind;
    }
  }
}

// A refusal is a null return and not a condition. Both reasons are covered: a predicate kind that
// is no comparison, and a comparison kind on a type without a family.
TEST(CompareOperatorChoice, NewCompareOpRefusesOtherKindsAndTypes) {
  ValuePtr number(Dbl(1));
  ValuePtr opaque(new COddValue(kTavTypeOpaque, 0));
  EXPECT_EQ(TavNewCompareOp(kTavKindIsTruth, *number), nullptr);
  EXPECT_EQ(TavNewCompareOp(kTavKindLike, *number), nullptr);
  EXPECT_EQ(TavNewCompareOp(kTavKindIsNull, *number), nullptr);
  EXPECT_EQ(TavNewCompareOp(kTavKindEq, *opaque), nullptr);
}

// --- Test-local operand nodes ---------------------------------------------------------

// What the test wants to know about an operand node and its compiled copies.
struct Probe {
  int evaluations = 0;
  int binds = 0;
  int32_t boundType = 0;
  // Starts at -1, so that "never bound" differs from a bind with nullable 0 or 1.
  int32_t boundNullable = -1;
};

// An operand that answers a given value (owned), kind, source index and
// access class. Compiling it gives a copy that reports into the same probe;
// an untyped operand (like a bare dynamic parameter) gives no type.
class CValueNode : public CTavNode {
 public:
  // The node takes over `value`, which may be null for tests that only print, compile or rank the
  // operand. `probe` and `text` are kept as pointers and must outlive the node and its copies.
  CValueNode(CTavValue* value, Probe* probe, const char* text = "v") : mProbe(probe), mText(text) {
    SetValue(value);
  }
  // Copying the probe pointer makes compiled and cloned nodes count into the same Probe as the
  // original, so a test can observe a copy it has no pointer to.
  CValueNode(const CValueNode& other) = default;
  CValueNode* Clone() const override { return new CValueNode(*this); }

  // This and the next three setters return the node itself, so that they can be chained onto a
  // `new` expression. Ownership does not move.
  CValueNode* Typed(bool typed) { mTyped = typed; return this; }
  CValueNode* As(int32_t kind, int32_t source) { mKind = kind; mSource = source; return this; }
  CValueNode* Access(int32_t access) { mAccess = access; return this; }
  CValueNode* Correlated() { mCorrelated = true; return this; }

  int32_t Kind() override { return mKind; }
  int Print(CTavUcStr& out) override {
    out.Append(mText);
    return 1;
  }
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext* cc) override {
    // Leaving the column without a type is how an operand shows that it is a bare parameter; the
    // comparison must then find a type on the other side.
    if (mTyped) column->SetType(Value());
    // Only sets the flag and never clears it, so an outer reference reported by one operand is not
    // lost when the other one is compiled.
    if (mCorrelated) cc->mCorrelated = 1;
    return new CValueNode(*this);
  }
  int Bind(const CTavValue* type, int32_t nullable, int32_t) override {
    ++mProbe->binds;
    // Stores 0 for a missing type, the same as the initial value; `binds` tells whether a call
    // took place.
    mProbe->boundType = type ? type->TypeCode() : 0;
    mProbe->boundNullable = nullable;
    return 1;
  }
  CTavValue* Evaluate(CTavExecContext*) override {
    ++mProbe->evaluations;
    // Returns the value the node owns. The caller must not delete it.
    return Value();
  }
  int32_t SourceIndex() override { return mSource; }
  // Ignores the loop and the context, so selectivity tests can pass null for both and pick any
  // class, including numbers outside the table.
  int32_t AccessClass(CTavNodeNestedLoop*, CTavExecContext*) override { return mAccess; }

 private:
  Probe* mProbe;
  const char* mText;
  bool mTyped = true;
  bool mCorrelated = false;
  // These defaults describe a general expression: no special kind and more than one source.
  // MakeOperand relies on them for kExpression, so changing them changes the push-down cases.
  int32_t mKind = kTavKindNone;
  int32_t mSource = kTavSourceSeveral;
  int32_t mAccess = kTavAccessOther;
};

// An operand whose print raises.
class CFailingPrint : public CTavNode {
 public:
  int Print(CTavUcStr&) override { return TavThrow(0xA00C, 0, nullptr); }
};

// An operator that counts its deaths and answers a fixed value.
class CCountingOp : public CTavOpCompare {
 public:
  // `deaths` points to a counter in the test and must outlive the operator, since the destructor
  // writes through it.
  CCountingOp(int* deaths, int answer) : mDeaths(deaths), mAnswer(answer) {}
  ~CCountingOp() override { ++*mDeaths; }
  int Apply(const CTavValue*, const CTavValue*) override { return mAnswer; }

 private:
  int* mDeaths;
  int mAnswer;
};

// The default branch yields the <> node for any kind not listed above it, so callers should pass
// only the six comparison kinds.
CTavNodeCompare* NewCompare(int32_t kind) {
  switch (kind) {
    case kTavKindGt: return new CTavNodeGt();
    case kTavKindGe: return new CTavNodeGe();
    case kTavKindEq: return new CTavNodeEq();
    case kTavKindLe: return new CTavNodeLe();
    case kTavKindLt: return new CTavNodeLt();
    default: return new CTavNodeNe();
  }
}

// Takes ownership of both operands. The returned node has no operator: a test must either compile
// it and use the result, or call SetOperator, before Test can answer.
std::unique_ptr<CTavNodeCompare> Compare(int32_t kind, CTavNode* left, CTavNode* right) {
  std::unique_ptr<CTavNodeCompare> node(NewCompare(kind));
  node->SetLeft(left);
  node->SetRight(right);
  return node;
}

// Compiles `node` and answers the executable node (null on a condition,
// whose code goes to *code).
std::unique_ptr<CTavNode> Compile(CTavNode& node, CTavExecContext* ec, CTavCompileContext* cc,
                                  TavConditionCode* code) {
  // Stays null if CompilePredicate raises, because the assignment is then not reached. Callers can
  // thus check either the code or the returned pointer.
  CTavNode* compiled = nullptr;
  *code = RaisedBy([&] { compiled = node.CompilePredicate(ec, cc); });
  return std::unique_ptr<CTavNode>(compiled);
}

// --- Print, kind and clone --------------------------------------------------------------

TEST(CompareNode, KindsAndPrintFormsHaveNoBlanksOfTheirOwn) {
  struct Case {
    int32_t kind;
    const char16_t* text;
  } cases[] = {{kTavKindGt, u"a>1"}, {kTavKindGe, u"a>=1"}, {kTavKindEq, u"a=1"},
               {kTavKindLe, u"a<=1"}, {kTavKindLt, u"a<1"}, {kTavKindNe, u"a<>1"}};
  Probe probe;
  for (const Case& c : cases) {
    auto node = Compare(c.kind, new CValueNode(nullptr, &probe, "a"), new CValueNode(nullptr, &probe, "1"));
    CTavUcStr out;
    node->Print(out);
    EXPECT_EQ(Str(out), c.text);
    EXPECT_EQ(node->Kind(), c.kind);
  }
}

// On a failure the target loses everything, including the "before " that was there earlier, and
// not just the part appended by this node.
TEST(CompareNode, FailingOperandPrintEmptiesTheTarget) {
  Probe probe;
  auto node = Compare(kTavKindEq, new CValueNode(nullptr, &probe, "a"), new CFailingPrint());
  CTavUcStr out("before ");
  EXPECT_EQ(RaisedBy([&] { node->Print(out); }), 0xA00Cu);
  EXPECT_EQ(out.Length(), 0);
}

// The operands are duplicated, as the differing left pointers show, but the copy starts without an
// operator. Sharing the pointer would have two nodes deleting one object. A clone therefore has to
// be compiled, or given an operator, before it is tested.
TEST(CompareNode, CloneCopiesOperandsButNeverTheOperator) {
  Probe probe;
  auto node = Compare(kTavKindLt, new CValueNode(Dbl(1), &probe), new CValueNode(Dbl(2), &probe));
  node->SetOperator(new CTavOpLtNumeric());
  std::unique_ptr<CTavNodeCompare> copy(static_cast<CTavNodeCompare*>(node->Clone()));
  EXPECT_EQ(typeid(*copy), typeid(CTavNodeLt));
  ASSERT_TRUE(copy->Left() && copy->Right());
  EXPECT_NE(copy->Left(), node->Left());
  EXPECT_EQ(copy->Operator(), nullptr);
}

TEST(CompareNode, DeletingANodeDeletesItsOperatorOnce) {
  int deaths = 0;
  // Taken before the inner block, so that the node, both operands and their values all have to be
  // gone again at the comparison below.
  const int32_t live = TavLiveObjects();
  {
    Probe probe;
    auto node = Compare(kTavKindEq, new CValueNode(Dbl(1), &probe), new CValueNode(Dbl(1), &probe));
    node->SetOperator(new CCountingOp(&deaths, 1));
  }
  // Exactly one: 0 would be a leak and 2 a double deletion.
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(TavLiveObjects(), live);
}

// --- Compile ------------------------------------------------------------------------------

TEST(CompareCompile, OperatorComesFromTheChosenType) {
  struct Case {
    const char* name;
    MakeValue left, right;
    Family family;
  } cases[] = {
      {"Character", [] { return Chr("a", 1); }, [] { return Chr("b", 1); }, kChar},
      {"Integer", [] { return Int(1); }, [] { return Int(2); }, kNumeric},
      {"Date", [] { return Dt(2020, 1, 1); }, [] { return Dt(2020, 1, 2); }, kDatetime},
      {"Interval", [] { return Ym(1, 0); }, [] { return Ym(2, 0); }, kInterval},
      {"Bit", [] { return Bits(1, 8); }, [] { return Bits(2, 8); }, kBit},
  };
  for (const Case& c : cases) {
    for (int32_t kind : kKinds) {
      Probe probe;
      auto node = Compare(kind, new CValueNode(c.left(), &probe), new CValueNode(c.right(), &probe));
      CTavCompileContext cc;
      TavConditionCode code = 0;
      auto compiled = Compile(*node, nullptr, &cc, &code);
      ASSERT_EQ(code, 0u) << c.name;
      ASSERT_TRUE(compiled);
      EXPECT_EQ(compiled->Kind(), kind);
      std::unique_ptr<CTavOpCompare> expected(NewOp(c.family, kind));
      ASSERT_NE(compiled->Operator(), nullptr);
      EXPECT_EQ(typeid(*compiled->Operator()), typeid(*expected)) << c.name << " kind " << kind;
      EXPECT_EQ(node->Operator(), nullptr);  // the parse node is unchanged
    }
  }
}

// The cases fail for different reasons. Two parameters have no type to lend each other. An integer
// does not compare with a character string, nor a date with a timestamp, although both of the
// latter are datetimes. Two opaque values match each other but have no operator family.
TEST(CompareCompile, ErrorsLeaveNothingBehind) {
  struct Case {
    const char* name;
    MakeValue left, right;
    bool leftTyped, rightTyped;
    TavConditionCode code;
  } cases[] = {
      {"ParamEqualsParam", [] { return Null<CTavDouble>(); }, [] { return Null<CTavDouble>(); }, false, false,
       kTavErrParamWrongPlace},
      {"IntegerAgainstCharacter", [] { return Int(1); }, [] { return Chr("1", 1); }, true, true,
       kTavErrDataTypesMismatch},
      {"DateAgainstTimestamp", [] { return Dt(2020, 1, 1); }, [] { return Ts(1, 1); }, true, true,
       kTavErrDataTypesMismatch},
      {"TypeOfNoFamily", [] { return new COddValue(kTavTypeOpaque, 0); },
       [] { return new COddValue(kTavTypeOpaque, 0); }, true, true, kNotSupported},
  };
  for (const Case& c : cases) {
    Probe probe;
    auto node = Compare(kTavKindEq, (new CValueNode(c.left(), &probe))->Typed(c.leftTyped),
                        (new CValueNode(c.right(), &probe))->Typed(c.rightTyped));
    // Counted after the parse tree is built, so the baseline includes it. Equal counts afterwards
    // mean that operand copies compiled before the error were freed too.
    const int32_t live = TavLiveObjects();
    CTavCompileContext cc;
    TavConditionCode code = 0;
    auto compiled = Compile(*node, nullptr, &cc, &code);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_FALSE(compiled) << c.name;
    EXPECT_EQ(TavLiveObjects(), live) << c.name;
  }
}

TEST(CompareCompile, ParameterIsBoundToTheOtherOperandsType) {
  // The parameter is tried on both sides, because the type has to travel left to right in one case
  // and right to left in the other.
  for (bool paramLeft : {true, false}) {
    Probe param, column;
    CValueNode* p = (new CValueNode(nullptr, &param, "?"))->Typed(false);
    CValueNode* c = new CValueNode(Chr("abc", 5), &column, "c");
    auto node = paramLeft ? Compare(kTavKindEq, p, c) : Compare(kTavKindEq, c, p);
    CTavCompileContext cc;
    TavConditionCode code = 0;
    auto compiled = Compile(*node, nullptr, &cc, &code);
    ASSERT_EQ(code, 0u);
    ASSERT_TRUE(compiled);
    // One bind on the parameter and none on the column: the operand that already has a type must
    // be left alone. The character type then also determines the operator checked below.
    EXPECT_EQ(param.binds, 1);
    EXPECT_EQ(param.boundType, kTavTypeChar);
    EXPECT_EQ(param.boundNullable, 1);
    EXPECT_EQ(column.binds, 0);
    EXPECT_EQ(typeid(*compiled->Operator()), typeid(CTavOpEqChar));
  }
}

// Both operands are compiled with the one context the caller passes in, and whichever of them
// refers outward, the flag must be set there once compilation is over.
TEST(CompareCompile, OuterReferenceOfEitherOperandReachesTheCaller) {
  for (bool leftOuter : {true, false}) {
    Probe probe;
    CValueNode* left = new CValueNode(Dbl(1), &probe);
    CValueNode* right = new CValueNode(Dbl(2), &probe);
    (leftOuter ? left : right)->Correlated();
    auto node = Compare(kTavKindLt, left, right);
    CTavCompileContext cc;
    TavConditionCode code = 0;
    auto compiled = Compile(*node, nullptr, &cc, &code);
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(cc.mCorrelated, 1) << (leftOuter ? "left" : "right");
  }
}

// --- Test ------------------------------------------------------------------------------

TEST(CompareTest, NullLeftAnswersUnknownWithoutEvaluatingTheRight) {
  Probe left, right;
  auto node = Compare(kTavKindEq, new CValueNode(Null<CTavDouble>(), &left), new CValueNode(Dbl(1), &right));
  // Set by hand, because the test calls Test on the parse node directly without compiling it.
  node->SetOperator(new CTavOpEqNumeric());
  EXPECT_EQ(node->Test(nullptr), TAV_UNKNOWN);
  EXPECT_EQ(left.evaluations, 1);
  // NULL on the left already settles the answer, so the right operand, which might be expensive,
  // must not be evaluated.
  EXPECT_EQ(right.evaluations, 0);
}

// Takes the full path from compilation to Test, so the operator is the one the compiler chose. A
// NULL on the right becomes UNKNOWN, although the routine itself answers 0 for it, the same number
// as for a false comparison; Test has to tell the two apart.
TEST(CompareTest, AnswersFollowTheOperatorAndNullRight) {
  struct Case {
    const char* name;
    MakeValue left, right;
    int32_t kind;
    int expected;
  } cases[] = {
      {"OneEqualsNullIsUnknown", [] { return Dbl(1); }, [] { return Null<CTavDouble>(); }, kTavKindEq, TAV_UNKNOWN},
      {"OneLessThanTwo", [] { return Dbl(1); }, [] { return Dbl(2); }, kTavKindLt, TAV_TRUE},
      {"OneGreaterThanTwo", [] { return Dbl(1); }, [] { return Dbl(2); }, kTavKindGt, TAV_FALSE},
      {"PadSpaceEquality", [] { return Chr("abc", 5); }, [] { return Chr("abc", 3); }, kTavKindEq, TAV_TRUE},
      {"AbcLessThanAbd", [] { return Chr("abc", 3); }, [] { return Chr("abd", 3); }, kTavKindLt, TAV_TRUE},
  };
  for (const Case& c : cases) {
    Probe probe;
    auto node = Compare(c.kind, new CValueNode(c.left(), &probe), new CValueNode(c.right(), &probe));
    CTavCompileContext cc;
    TavConditionCode code = 0;
    auto compiled = Compile(*node, nullptr, &cc, &code);
    ASSERT_TRUE(compiled) << c.name;
    EXPECT_EQ(compiled->Test(nullptr), c.expected) << c.name;
  }
}

TEST(CompareTest, NoVerdictOfTheOperatorIsUnknown) {
  Probe probe;
  auto node = Compare(kTavKindEq, new CValueNode(Ts(1, 1), &probe), new CValueNode(Dt(2021, 3, 1), &probe));
  // The operator has to be installed by hand here: compiling a timestamp against a date is refused
  // as a type mismatch, so the -1 could not be reached that way.
  node->SetOperator(new CTavOpEqDatetime());
  EXPECT_EQ(node->Test(nullptr), TAV_UNKNOWN);
}

TEST(CompareTest, NodeWithoutOperatorRaisesNotSupported) {
  Probe probe;
  auto node = Compare(kTavKindEq, new CValueNode(Dbl(1), &probe), new CValueNode(Dbl(1), &probe));
  EXPECT_EQ(RaisedBy([&] { node->Test(nullptr); }), kNotSupported);
  // The missing operator is noticed before either operand is evaluated.
  EXPECT_EQ(probe.evaluations, 0);
}

// A condition raised inside the routine must reach the caller of Test and not be turned into
// UNKNOWN.
TEST(CompareTest, CollationConflictPassesThroughTest) {
  Probe probe;
  auto* left = new CTavChar(1);
  left->SetText("a", 2);
  left->SetCollation(TavGetCollation("latin_ci"));
  auto* right = new CTavChar(1);
  right->SetText("a", 2);
  right->SetCollation(TavGetCollation("unicode"));
  auto node = Compare(kTavKindEq, new CValueNode(left, &probe), new CValueNode(right, &probe));
  node->SetOperator(new CTavOpEqChar());
  EXPECT_EQ(RaisedBy([&] { node->Test(nullptr); }), kCollationConflict);
}

// --- Push-down registration ---------------------------------------------------------------

enum Operand { kColumn, kConstant, kExpression };

// Sets up what registration looks at, the kind and the source index. An expression keeps the
// node's defaults. The value 5 plays no part, since these tests never evaluate the operands.
CValueNode* MakeOperand(Operand o, Probe* probe, const char* text) {
  CValueNode* node = new CValueNode(Dbl(5), probe, text);
  if (o == kColumn) node->As(kTavKindColumnRef, 0);
  if (o == kConstant) node->As(kTavKindLiteral, kTavSourceNone);
  return node;
}

// A comparison is registered when its left side is a column and its right side is a column or a
// constant. Only equality may exchange its operands to get there, so 5 = c registers as c = 5,
// while 5 < c stays where it is, since exchanging its sides would need the opposite operator.
TEST(ComparePushDown, RegistrationRules) {
  struct Case {
    const char* name;
    int32_t kind;
    Operand left, right;
    int32_t pushDown;
    bool registered;
    bool swapped;
  } cases[] = {
      {"ColumnEqualsConstant", kTavKindEq, kColumn, kConstant, 1, true, false},
      {"ConstantEqualsColumnIsSwapped", kTavKindEq, kConstant, kColumn, 1, true, true},
      {"ConstantLessThanColumnStays", kTavKindLt, kConstant, kColumn, 1, false, false},
      {"ColumnLessThanColumn", kTavKindLt, kColumn, kColumn, 1, true, false},
      {"ColumnLessThanConstant", kTavKindLt, kColumn, kConstant, 1, true, false},
      {"ColumnAgainstExpressionStays", kTavKindEq, kColumn, kExpression, 1, false, false},
      {"PushDownWordClear", kTavKindEq, kColumn, kConstant, 0, false, false},
  };
  for (const Case& c : cases) {
    CTavNodeNestedLoop join(1);
    CTavExecStmt statement(nullptr);
    // Makes the join the current query block, which is where compilation looks for a place to
    // register.
    statement.Scopes()->Prepend(&join);
    CTavExecContext ec(nullptr, &statement, nullptr);
    Probe probe;
    auto node = Compare(c.kind, MakeOperand(c.left, &probe, "L"), MakeOperand(c.right, &probe, "R"));
    CTavCompileContext cc;
    cc.mPushDown = c.pushDown;
    TavConditionCode code = 0;
    auto compiled = Compile(*node, &ec, &cc, &code);
    ASSERT_EQ(code, 0u) << c.name;
    ASSERT_TRUE(compiled);
    EXPECT_EQ(join.Conjuncts()->Count(), c.registered ? 1 : 0) << c.name;
    if (c.registered) {
      // The list holds the compiled node itself and not a copy.
      EXPECT_EQ(join.Conjuncts()->First(), compiled.get()) << c.name;
    }
    CTavUcStr text;
    compiled->Print(text);
    // The printed text reveals the order of the operands: "R=L" appears only when the constant on
    // the left was exchanged with the column.
    EXPECT_EQ(Str(text), c.swapped ? u"R=L" : (std::u16string(u"L") + (c.kind == kTavKindEq ? u"=" : u"<") + u"R"))
        << c.name;
    // `compiled` owns the node and, being declared later, is destroyed before `join`. Emptying the
    // list first keeps the join from holding a pointer to a deleted node.
    join.Conjuncts()->DetachAll();
  }
}

// Uses a column and a constant, which would otherwise be registered, so the empty scope list is
// the only reason not to. Compilation must still succeed.
TEST(ComparePushDown, NoQueryBlockRegistersNothing) {
  CTavExecStmt statement(nullptr);
  CTavExecContext ec(nullptr, &statement, nullptr);
  Probe probe;
  auto node = Compare(kTavKindEq, MakeOperand(kColumn, &probe, "c"), MakeOperand(kConstant, &probe, "5"));
  CTavCompileContext cc;
  TavConditionCode code = 0;
  auto compiled = Compile(*node, &ec, &cc, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(compiled);
}

// --- Selectivity ------------------------------------------------------------------------------

TEST(CompareSelectivity, EqualityFollowsItsTable) {
  // The row is the left access class and the column the right one; lower numbers mean fewer rows
  // expected. The table is not symmetrical: the last column holds 7, 3 and 1 in rows 1 to 3, while
  // the last row is 100 throughout. The order of the operands therefore matters, and exchanging 5
  // = c at compile time pays off here.
  constexpr int32_t kTable[6][6] = {
      {100, 100, 100, 100, 100, 100}, {100, 11, 6, 5, 10, 7}, {100, 6, 6, 5, 4, 3},
      {100, 5, 5, 5, 2, 1},           {100, 10, 4, 2, 100, 100}, {100, 100, 100, 100, 100, 100},
  };
  for (int32_t l = 0; l < 6; ++l) {
    for (int32_t r = 0; r < 6; ++r) {
      Probe probe;
      auto node = Compare(kTavKindEq, (new CValueNode(nullptr, &probe))->Access(l),
                          (new CValueNode(nullptr, &probe))->Access(r));
      EXPECT_EQ(node->Selectivity(nullptr, nullptr), kTable[l][r]) << l << "," << r;
    }
  }
}

TEST(CompareSelectivity, OtherComparisonsAnswerSevenOnlyWithAConstant) {
  for (int32_t kind : {kTavKindGt, kTavKindGe, kTavKindLe, kTavKindLt, kTavKindNe}) {
    for (int32_t l = 0; l < 6; ++l) {
      for (int32_t r = 0; r < 6; ++r) {
        Probe probe;
        auto node = Compare(kind, (new CValueNode(nullptr, &probe))->Access(l),
                            (new CValueNode(nullptr, &probe))->Access(r));
        // The constant may stand on either side and the class of the other operand makes no
        // difference, unlike in the table for equality.
        const int32_t expected = (l == kTavAccessConstant || r == kTavAccessConstant) ? 7 : 100;
        EXPECT_EQ(node->Selectivity(nullptr, nullptr), expected) << kind << ":" << l << "," << r;
      }
    }
  }
}

// Valid classes run from 0 to 5. Both 9 and -1 must be caught before they serve as table indexes,
// and they answer 100 like the unusable classes.
TEST(CompareSelectivity, AccessClassOutsideTheTableIsNotUsable) {
  Probe probe;
  auto node = Compare(kTavKindEq, (new CValueNode(nullptr, &probe))->Access(9),
                      (new CValueNode(nullptr, &probe))->Access(-1));
  EXPECT_EQ(node->Selectivity(nullptr, nullptr), 100);
}

// --- Row comparator ------------------------------------------------------------------------

struct Row {
  // `owned` is responsible for deleting the values, while `array` holds the same pointers in the
  // form Match expects. The array is sized from the list, so an empty list gives a row of no
  // columns.
  explicit Row(std::initializer_list<CTavValue*> values) : array(int32_t(values.size())) {
    int32_t i = 0;
    for (CTavValue* v : values) {
      owned.emplace_back(v);
      array.Set(i++, v);
    }
  }
  std::vector<ValuePtr> owned;
  CTavPtrArray array;
};

// Match demands that no column answers 0. A NULL key therefore matches nothing, not even another
// NULL, and a column missing from a shorter row counts as NULL. A -1 is not 0 and so counts as a
// match, in contrast to Test, which makes it UNKNOWN. Entries without an operator fall back to
// equality for the family of the value.
TEST(RowCompare, MatchCases) {
  struct Case {
    const char* name;
    std::function<CTavRowCompare*()> make;
    std::function<Row*()> a, b;
    int expected;
  } cases[] = {
      {"PadSpaceCharacterKeysMatch",
       [] { auto* r = new CTavRowCompare(2); r->Set(0, new CTavOpEqChar()); r->Set(1, new CTavOpEqNumeric()); return r; },
       [] { return new Row({Chr("x", 1), Dbl(3)}); }, [] { return new Row({Chr("x ", 2), Dbl(3)}); }, 1},
      {"DifferentSecondColumnDoesNotMatch",
       [] { auto* r = new CTavRowCompare(2); r->Set(0, new CTavOpEqChar()); r->Set(1, new CTavOpEqNumeric()); return r; },
       [] { return new Row({Chr("x", 1), Dbl(3)}); }, [] { return new Row({Chr("x", 1), Dbl(4)}); }, 0},
      {"NullKeyMatchesNothing",
       [] { auto* r = new CTavRowCompare(1); r->Set(0, new CTavOpEqNumeric()); return r; },
       [] { return new Row({Null<CTavDouble>()}); }, [] { return new Row({Null<CTavDouble>()}); }, 0},
      {"NoVerdictCountsAsMatch",
       [] { auto* r = new CTavRowCompare(1); r->Set(0, new CTavOpEqDatetime()); return r; },
       [] { return new Row({Ts(1, 1)}); }, [] { return new Row({Dt(2000, 1, 1)}); }, 1},
      {"ZeroColumnsMatch", [] { return new CTavRowCompare(0); }, [] { return new Row({}); },
       [] { return new Row({}); }, 1},
      {"UnsetEntryComparesByEqualityOfItsFamily", [] { return new CTavRowCompare(1); },
       [] { return new Row({Bits(0xA0, 8)}); }, [] { return new Row({Bits(0xB0, 8)}); }, 0},
      {"UnsetEntryEqualBitsMatch", [] { return new CTavRowCompare(1); },
       [] { return new Row({Bits(0xA0, 8)}); }, [] { return new Row({Bits(0xA0, 8)}); }, 1},
      {"ShorterSecondRowIsNull",
       [] { auto* r = new CTavRowCompare(2); r->Set(0, new CTavOpEqNumeric()); r->Set(1, new CTavOpEqNumeric()); return r; },
       [] { return new Row({Dbl(1), Dbl(2)}); }, [] { return new Row({Dbl(1)}); }, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CTavRowCompare> compare(c.make());
    std::unique_ptr<Row> a(c.a()), b(c.b());
    EXPECT_EQ(compare->Match(a->array, b->array), c.expected) << c.name;
  }
}

TEST(RowCompare, OwnsItsOperatorsAndAppliesNothingItself) {
  int deaths = 0;
  {
    CTavRowCompare compare(2);
    EXPECT_EQ(compare.Set(0, new CCountingOp(&deaths, 1)), 1);
    EXPECT_EQ(compare.Set(0, new CCountingOp(&deaths, 1)), 1);  // replaces (and deletes) the first
    EXPECT_EQ(deaths, 1);
    // Position 5 is outside the two columns. Set still takes ownership when it refuses, so the
    // caller must not delete the operator after a 0.
    EXPECT_EQ(compare.Set(5, new CCountingOp(&deaths, 1)), 0);  // refused and deleted
    EXPECT_EQ(deaths, 2);
    ValuePtr one(Dbl(1));
    // The comparator is an operator by class, but its single-value Apply answers 0 even for two
    // equal values. Rows have to be compared through Match.
    EXPECT_EQ(compare.Apply(one.get(), one.get()), 0);
  }
  // The first operator died when it was replaced and the third when it was refused; the second,
  // still in entry 0, dies with the comparator.
  EXPECT_EQ(deaths, 3);
}

}  // namespace

// --- With the real column references and literals -------------------------------------------

namespace {

// Row source 0 with columns c and d; `index` 0 none, 1 a plain index on c,
// 2 a unique index on c.
struct IndexedSource {
  explicit IndexedSource(int index) {
    const CTavDouble type;
    int32_t number = -1;
    tavtest::CMemRowSrc* source =
        statement.AddSource("t", tavtest::MakeColumns({{"c", &type}, {"d", &type}}), &number);
    source->AddRow({Dbl(5), Dbl(6)});
    // Column() below has source number 0 built in, so the table must have received that number.
    EXPECT_EQ(number, 0);
    // With 0 the source gets no index list at all. The list is allocated here and handed over to
    // the source.
    if (index > 0) {
      auto* indexes = new CTavIndexDscList(1);
      indexes->At(0).SetName(tavtest::Ident("i"));
      indexes->At(0).SetColumns(tavtest::MakeColumns({{"c", &type}}));
      indexes->At(0).SetUnique(index == 2 ? 1 : 0);
      source->SetIndexes(indexes);
    }
    // Opens a query block over this one source. The join is kept as a plain pointer for the tests,
    // which read its conjuncts and pass it to Selectivity.
    join = statement.PushScope({number});
  }
  std::unique_ptr<CTavNode> Column(int32_t column) {
    auto ref = std::make_unique<CTavNodeColumnRefExec>();
    ref->SetSourceNumber(0);
    ref->SetColumnNumber(column);
    return ref;
  }
  tavtest::TestStatement statement;
  CTavNodeNestedLoop* join = nullptr;
};

}  // namespace

// Checks registration and ranking together with real nodes. Without an index the answer is 7, with
// a plain index 3 and with a unique one 1, the same numbers as in the last column of the equality
// table above.
TEST(CompareWithColumns, ColumnEqualsConstantClassFollowsTheIndex) {
  const struct {
    const char* name;
    int index;
    int32_t expected;
  } cases[] = {{"NoIndex", 0, 7}, {"Index", 1, 3}, {"UniqueIndex", 2, 1}};
  for (const auto& c : cases) {
    IndexedSource t(c.index);
    // 5 = c: compiled as c = 5, registered, and ranked by c's index.
    auto node = Compare(kTavKindEq, tavtest::Literal(Dbl(5)).release(), t.Column(0).release());
    CTavCompileContext cc;
    TavConditionCode code = 0;
    auto compiled = Compile(*node, t.statement.Context(), &cc, &code);
    ASSERT_EQ(code, 0u) << c.name;
    ASSERT_TRUE(compiled);
    ASSERT_EQ(t.join->Conjuncts()->Count(), 1) << c.name;
    auto* eq = static_cast<CTavNodeCompare*>(compiled.get());
    // Confirms the exchange: the column was written on the right and must now be on the left,
    // otherwise the selectivity below would be 100.
    EXPECT_EQ(eq->Left()->Kind(), kTavKindColumnRef) << c.name;
    EXPECT_EQ(compiled->Selectivity(t.join, t.statement.Context()), c.expected) << c.name;
    t.join->Conjuncts()->DetachAll();
  }
}

TEST(CompareWithColumns, ColumnLessThanConstantAndTwoColumns) {
  // Uses the unique index on purpose: it must not improve a < comparison, which ranks 7 against a
  // constant whatever index the column has.
  IndexedSource t(2);
  auto less = Compare(kTavKindLt, t.Column(0).release(), tavtest::Literal(Dbl(5)).release());
  auto columns = Compare(kTavKindLt, t.Column(0).release(), t.Column(1).release());
  CTavCompileContext cc;
  TavConditionCode code = 0;
  auto compiledLess = Compile(*less, t.statement.Context(), &cc, &code);
  ASSERT_EQ(code, 0u);
  auto compiledColumns = Compile(*columns, t.statement.Context(), &cc, &code);
  ASSERT_EQ(code, 0u);
  // Both comparisons are registered, though only the first has a constant. Two columns of one
  // source can be pushed down but still rank 100, so being registered says nothing about the
  // selectivity.
  EXPECT_EQ(t.join->Conjuncts()->Count(), 2);
  EXPECT_EQ(compiledLess->Selectivity(t.join, t.statement.Context()), 7);
  EXPECT_EQ(compiledColumns->Selectivity(t.join, t.statement.Context()), 100);
  // The compiled nodes are destroyed before `t`, so the join has to let go of them first.
  t.join->Conjuncts()->DetachAll();
}
