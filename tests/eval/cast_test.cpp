// Tests of CAST: print forms of every target, kinds and clones, the
// castability table of every pair of type families through folding and
// through evaluation over a stored column, the description of a parameter,
// the target's store rule for numbers and the conditions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tav/protocol/descarray.h"
#include "tav/sql/eval/cast.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/parse/names.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/float.h"
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/opaque.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tests/eval/querytrees.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"
#include "tests/support/pgserver.h"

namespace {

// Hand-built CAST trees go through CompileTree, which yields a literal where the operand is a
// literal, a node to evaluate per row otherwise, or a condition code. One table of type pairs,
// FamilyCases, feeds two tests, so folding and evaluation over a stored column are held to the
// same expected literals. RunOverColumn carries a cast through a whole query, and the last test
// sends the printed cast to PostgreSQL and compares. Expected numbers are held as DOUBLE
// PRECISION, so the results are printed or checked against the type in the column descriptor. The
// environment is registered here during static initialisation, before the tests run, and
// googletest then owns it.
static auto* const kPg = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

using tavtest::Printed;
using NodePtr = std::unique_ptr<CTavNode>;
using Maker = std::function<CTavValue*()>;

// Zero stands for "no condition", both in a compile's code and in what RaisedBy returns, so one
// field of a case can hold success or failure.
constexpr TavConditionCode kNone = 0;
// The codes pack an SQLSTATE into 16 bits: the two class characters as hex digits in the high
// byte, the three-digit subclass as a binary number in the low byte. So 22015 is 0x22 and 15,
// which is 0x220F, and 22018 is 0x22 and 18, which is 0x2212.
constexpr TavConditionCode k22001 = 0x2201;  // string data, right truncation
constexpr TavConditionCode k22003 = 0x2203;  // numeric value out of range
constexpr TavConditionCode k22015 = 0x220F;  // interval field overflow
constexpr TavConditionCode k22018 = 0x2212;  // invalid character value for cast
// Expected in two places: at compile when the pair of types is refused, and at evaluation when an
// allowed pair meets a value that can't be converted and no other condition was raised.
constexpr TavConditionCode k37155 = kTavErrCastRefused;
constexpr TavConditionCode k0A000 = 0x0A00;

// --- Values ---------------------------------------------------------------------------

std::string Narrow(const std::u16string& text) {
  std::string s;
  // A UTF-16 unit outside ASCII becomes one '?', so the length in units is kept and an unexpected
  // character shows up as a mismatch against the ASCII literals of the tests.
  for (char16_t c : text) s += c < 0x80 ? char(c) : '?';
  return s;
}
std::string Narrow(const CTavUcStr& text) { return Narrow(tavtest::Str(text)); }

// The value as an SQL literal of its declared type (a number is held as
// DOUBLE PRECISION whatever its type); "null" for NULL, "<none>" for no
// value.
std::string LiteralOf(const CTavValue* v, const CTavValue* declared) {
  // A missing value object and an SQL NULL are different results, and the distinct text keeps a
  // test for "null" from passing on a null pointer.
  if (!v) return "<none>";
  CTavUcStr out;
  // The declared type picks the form of the literal, not the type that holds the value: a held
  // double 2 prints as 2 under INTEGER, while -7 under REAL prints as -7.0E0.
  TavPrintLiteralAs(declared, *v, &out);
  return Narrow(out);
}

// The length passed is that of the text itself, so "12" is given 2 and no padding takes part in
// the conversions. Like the other value makers below, this returns a new object that the caller
// must own.
CTavValue* Chr(const char* text) { return tavtest::ValueFromText<CTavChar>(text, uint32_t(std::strlen(text))); }
CTavValue* Int(int32_t n) {
  auto* v = new CTavInteger();
  v->SetLong(n);
  return v;
}
CTavValue* Dbl(double d) {
  auto* v = new CTavDouble();
  v->SetDouble(d);
  return v;
}
// Precision 5 and scale 2 leave three digits before the point, which "3.14" fits without loss.
CTavValue* Dec(const char* text) { return tavtest::ValueFromText<CTavDecimal>(text, 5u, 2u); }
// A BIT(n) value of the first n bits of `bytes`.
CTavValue* Bits(std::initializer_list<uint8_t> bytes, int32_t n) {
  // The size is n bits, not bytes: Bits({0xA0}, 4) is 1010, which prints as X'A', and Bits({0x41,
  // 0x00}, 16) uses both bytes in full.
  auto* v = new CTavBit(uint32_t(n));
  std::vector<uint8_t> raw(bytes);
  int32_t stored = 0;
  // The count written to `stored` is an output the call asks for; the tests judge the stored bits
  // by the cast's result instead.
  v->SetBinary(raw.data(), n, &stored);
  return v;
}
CTavIntervalDT Zone(int32_t hours) {
  CTavIntervalDT zone(kTavIvHourToMinute, 2);
  // Only the hour field is filled, so Zone(2) shows as +02:00. The hours are cast to unsigned, so
  // the argument must not be negative; the callers pass 0 or 2.
  zone.SetFields(0, 0, uint32_t(hours), 0, 0.0);
  return zone;
}
CTavValue* Date(const char* text) { return tavtest::ValueFromText<CTavDate>(text); }
CTavValue* Time(const char* text) { return tavtest::ValueFromText<CTavTime>(text, 0u); }
CTavValue* Stamp(const char* text) { return tavtest::ValueFromText<CTavTimestamp>(text, 0u); }
CTavValue* TimeTz(const char* text, int32_t zoneHours) {
  // The zone is given at construction and the text carries no offset, so "04:05:06" with zone 2
  // reads back as 04:05:06+02:00, with the clock fields unshifted.
  auto* v = new CTavTime(0u, Zone(zoneHours));
  v->SetString(CTavUcStr(text));
  return v;
}
CTavValue* StampTz(const char* text, int32_t zoneHours) {
  auto* v = new CTavTimestamp(0u, Zone(zoneHours));
  v->SetString(CTavUcStr(text));
  return v;
}
// The leading field has precision 2, so values up to 99 fit. The text must match the fields named
// by `code`: "3" for YEAR, "1-02" for YEAR TO MONTH.
CTavValue* Ym(int32_t code, const char* text) { return tavtest::ValueFromText<CTavIntervalYM>(text, code, 2u); }
CTavValue* Dt(int32_t code, const char* text) { return tavtest::ValueFromText<CTavIntervalDT>(text, code, 2u, 0u); }

// Target type templates.
CTavValue* TInteger() { return new CTavInteger(); }
CTavValue* TSmallint() { return new CTavSmallint(); }
CTavValue* TDecimal() { return new CTavDecimal(5, 2); }
// With five digits, two of them after the point, the largest magnitude is 999.99. That is why
// 12345.0 has only five digits and still raises 22003.
CTavValue* TNumeric() { return new CTavNumeric(5, 2); }
CTavValue* TDouble() { return new CTavDouble(); }
CTavValue* TReal() { return new CTavReal(); }
CTavValue* TChar(uint32_t n) { return new CTavChar(n); }
// Differs from TChar only in the varying flag, which decides whether a short result is padded: 12
// becomes '12 ' in CHARACTER(3), but -7 stays '-7' in CHARACTER VARYING(30).
CTavValue* TVarchar(uint32_t n) {
  auto* v = new CTavChar(n);
  v->SetVarying(1);
  return v;
}
CTavValue* TBit(uint32_t n) { return new CTavBit(n); }
CTavValue* TVarbit(uint32_t n) {
  auto* v = new CTavBit(n);
  v->SetVarying();
  return v;
}
CTavValue* TDate() { return new CTavDate(); }
CTavValue* TTime() { return new CTavTime(0u); }
CTavValue* TStamp() { return new CTavTimestamp(0u); }
// The zero offset only makes this a type with time zone. It isn't applied to the source: a time at
// +02:00 keeps +02:00 through the cast.
CTavValue* TTimeTz() { return new CTavTime(0u, Zone(0)); }
CTavValue* TStampTz() { return new CTavTimestamp(0u, Zone(0)); }
CTavValue* TYm(int32_t code) { return new CTavIntervalYM(code, 2); }
// Leading precision 2 bounds the first field whatever its unit. Four days fit HOUR TO SECOND as 96
// hours, but as 345600 seconds they don't fit SECOND and raise 22015.
CTavValue* TDt(int32_t code) { return new CTavIntervalDT(code, 2, 0); }

// --- Trees ----------------------------------------------------------------------------

std::unique_ptr<CTavNodeCast> Cast(NodePtr operand, CTavValue* type) {
  // Builds the parse form: the operand on the left, a node holding the target type on the right.
  // The operand is released into the tree, and `type` is handed over too, so a caller that still
  // needs the type must pass a clone. A null type is accepted here and is refused only at compile.
  auto node = std::make_unique<CTavNodeCast>();
  auto* target = new CTavNodeCastType();
  target->SetType(type);
  node->SetLeft(operand.release());
  node->SetRight(target);
  return node;
}

std::unique_ptr<CTavNodeCast> CastToDomain(NodePtr operand, const char* domain) {
  auto node = std::make_unique<CTavNodeCast>();
  // The right child holds a name in place of a type, so it has no type to report and the cast can
  // be printed but not compiled.
  auto* target = new CTavNodeCastDomain();
  auto* name = new CTavNodeQualifiedName();
  name->SetName(tavtest::Ident(domain));
  target->SetName(name);
  node->SetLeft(operand.release());
  node->SetRight(target);
  return node;
}

NodePtr Param(int32_t oneBased = 1) {
  auto p = std::make_unique<CTavNodeParam>();
  // Parameter numbers start at 1 while descriptors are indexed from 0, so Param(1) belongs to
  // ParamArea::Desc(0).
  p->SetNumber(oneBased);
  return p;
}

double DoubleOf(const CTavValue* v) {
  // The starting value marks "nothing was read". No test expects -12345, so a null pointer shows
  // up as a failed comparison and not as a plausible 0.
  double d = -12345;
  if (v) v->GetDouble(&d);
  return d;
}

using Compiled = tavtest::CompiledValue;
using tavtest::CompileTree;

// --- Print, kinds, clones ---------------------------------------------------------------

TEST(CastPrint, EveryTargetFormPrintsAsSqlThatReadsBack) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture and must return exactly
    // CTavValue*. That is why the FLOAT entry casts its result: a lambda returning CTavFloat*
    // would not convert.
    CTavValue* (*target)();
    const char16_t* printed;
  };
  // The printed text must keep what a reader could not restore by default. TIMESTAMP shows its
  // precision 0, since the SQL default there is 6, while TIME omits it, since its default is 0.
  // The leading space belongs to the printed form.
  const Case cases[] = {
      {"Integer", TInteger, u" CAST (A AS INTEGER)"},
      {"Smallint", TSmallint, u" CAST (A AS SMALLINT)"},
      {"Decimal", TDecimal, u" CAST (A AS DECIMAL(5,2))"},
      {"Numeric", TNumeric, u" CAST (A AS NUMERIC(5,2))"},
      {"Double", TDouble, u" CAST (A AS DOUBLE PRECISION)"},
      {"Real", TReal, u" CAST (A AS REAL)"},
      {"Float", [] { return (CTavValue*)new CTavFloat(10); }, u" CAST (A AS FLOAT(10))"},
      {"Character", [] { return TChar(3); }, u" CAST (A AS CHARACTER(3))"},
      {"Varying", [] { return TVarchar(30); }, u" CAST (A AS CHARACTER VARYING(30))"},
      {"Bit", [] { return TBit(4); }, u" CAST (A AS BIT(4))"},
      {"BitVarying", [] { return TVarbit(8); }, u" CAST (A AS BIT VARYING(8))"},
      {"Date", TDate, u" CAST (A AS DATE)"},
      {"Time", TTime, u" CAST (A AS TIME)"},
      {"Timestamp", TStamp, u" CAST (A AS TIMESTAMP(0))"},
      {"TimeWithZone", TTimeTz, u" CAST (A AS TIME WITH TIME ZONE)"},
      {"TimestampWithZone", TStampTz, u" CAST (A AS TIMESTAMP(0) WITH TIME ZONE)"},
      {"YearToMonth", [] { return TYm(kTavIvYearToMonth); }, u" CAST (A AS INTERVAL YEAR(2) TO MONTH)"},
      {"Day", [] { return TDt(kTavIvDay); }, u" CAST (A AS INTERVAL DAY(2))"},
      {"HourToSecond", [] { return TDt(kTavIvHourToSecond); }, u" CAST (A AS INTERVAL HOUR(2) TO SECOND)"},
  };
  for (const Case& c : cases) {
    // The column A needs no table here, because printing uses the reference's name and nothing is
    // resolved before compile.
    auto node = Cast(tavtest::ColumnRef("A"), c.target());
    EXPECT_EQ(Printed(*node), c.printed) << c.name;
  }
}

TEST(CastPrint, KindsAndTargetCodes) {
  auto node = Cast(tavtest::ColumnRef("A"), TYm(kTavIvYearToMonth));
  EXPECT_EQ(node->Kind(), kTavKindCast);
  auto* target = static_cast<CTavNodeCastType*>(node->Right());
  EXPECT_EQ(target->Kind(), kTavKindCastType);
  EXPECT_EQ(target->TargetTypeCode(), kTavTypeInterval);
  EXPECT_EQ(target->TargetIntervalCode(), kTavIvYearToMonth);
  // The interval and datetime codes exclude each other: an interval target reports 0 as its
  // datetime code, and a datetime target reports 0 as its interval code.
  EXPECT_EQ(target->TargetDatetimeCode(), 0);
  // Replacing the type on the same node must change its codes as well, so neither may be left over
  // from the first SetType.
  target->SetType(TStampTz());
  EXPECT_EQ(target->TargetDatetimeCode(), CTavTimestamp(0u, Zone(0)).DatetimeCode());
  EXPECT_EQ(target->TargetIntervalCode(), 0);

  // Target nodes without a type or a name can exist, so the queries must answer 0 or null and
  // printing must give empty text.
  CTavNodeCastType empty;
  EXPECT_EQ(empty.TargetTypeCode(), 0);
  EXPECT_EQ(empty.TargetType(), nullptr);
  EXPECT_EQ(empty.TargetIntervalCode(), 0);
  EXPECT_EQ(empty.TargetDatetimeCode(), 0);
  EXPECT_EQ(Printed(empty), u"");
  CTavNodeCastDomain noName;
  EXPECT_EQ(noName.Kind(), kTavKindCastDomain);
  EXPECT_EQ(Printed(noName), u"");
}

TEST(CastClone, ParseCloneIsIndependentOfTheOriginal) {
  auto node = Cast(tavtest::ColumnRef("A"), TChar(3));
  std::unique_ptr<CTavNode> copy(node->Clone());
  // The original's target is changed after cloning. If the two trees shared the type, the copy
  // would print SMALLINT below instead of CHARACTER(3).
  static_cast<CTavNodeCastType*>(node->Right())->SetType(TSmallint());
  EXPECT_EQ(Printed(*node), u" CAST (A AS SMALLINT)");
  // Destroying the original before the copy is printed shows that the copy holds no pointer into
  // it.
  node.reset();
  EXPECT_EQ(Printed(*copy), u" CAST (A AS CHARACTER(3))");
  EXPECT_EQ(copy->Kind(), kTavKindCast);

  auto domain = CastToDomain(tavtest::Literal(Int(1)), "D");
  std::unique_ptr<CTavNode> domainCopy(domain->Clone());
  domain.reset();
  EXPECT_EQ(Printed(*domainCopy), u" CAST (1 AS D)");
  // The clone must keep the concrete node class on the right, not just text that prints the same.
  EXPECT_EQ(static_cast<CTavNodeBinary*>(domainCopy.get())->Right()->Kind(), kTavKindCastDomain);
}

// T(A DOUBLE PRECISION) as rows in memory, on the statement's scope list.
struct RowTable {
  RowTable() {
    // AddSource stores the source's number in n, and PushScope then names that number. The scope
    // therefore has to be pushed second; before AddSource, n is still -1.
    t = st.AddSource("T", tavtest::MakeColumns({{"A", &kDouble}}), &n, false);
    st.PushScope({n});
  }
  // Declared ahead of the statement, so it is built before the constructor body takes its address
  // and destroyed after the statement whose source was described with it.
  CTavDouble kDouble;
  tavtest::TestStatement st;
  int32_t n = -1;
  // A borrowed pointer: the test adds rows and moves the position through it, and nothing here
  // deletes it.
  tavtest::CMemRowSrc* t = nullptr;
};

TEST(CastClone, ExecutableCloneKeepsItsOwnValueAndStore) {
  RowTable db;
  db.t->AddRow({Dbl(2.5)});
  db.t->AddRow({Dbl(-7.9)});
  auto tree = Cast(tavtest::ColumnRef("A"), TInteger());
  Compiled compiled = CompileTree(*tree, db.st.Context());
  ASSERT_EQ(compiled.code, kNone);
  ASSERT_EQ(compiled.node->Kind(), kTavKindCast);
  // The compiled cast has no right child, so code that works on compiled trees must not look there
  // for the target type.
  EXPECT_EQ(static_cast<CTavNodeBinary*>(compiled.node.get())->Right(), nullptr);
  ASSERT_EQ(db.t->Open(nullptr), 1);
  // A column reference reads the source's current row, so the source must be opened and positioned
  // before the cast is evaluated.
  ASSERT_EQ(db.t->First(), 1);
  EXPECT_EQ(DoubleOf(compiled.node->Evaluate(db.st.Context())), 2.0);
  std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(compiled.node->Clone()));
  // Each node needs a value object of its own. With a shared one, evaluating the copy on the
  // second row would overwrite the original's 2 with -7.
  ASSERT_NE(copy->Value(), compiled.node->Value());
  ASSERT_EQ(db.t->Next(), 1);
  EXPECT_EQ(DoubleOf(copy->Evaluate(db.st.Context())), -7.0);
  EXPECT_EQ(DoubleOf(compiled.node->Value()), 2.0);  // the original's result is untouched
  // The copy is evaluated once more with the original gone, which also covers its operand: a clone
  // that borrowed the left child would now read a destroyed node.
  compiled.node.reset();
  EXPECT_EQ(DoubleOf(copy->Evaluate(db.st.Context())), -7.0);
}

// --- The family table -------------------------------------------------------------------

struct FamilyCase {
  const char* name;
  // Makers, not values, because each case is built afresh and the objects are handed to trees that
  // take them over.
  Maker source;
  Maker target;
  // Where the code surfaces depends on the operand. A literal gives it at compile, as folding does
  // the conversion. A column gives 37155 at compile but conversion failures such as 22003 only at
  // fetch.
  TavConditionCode code;
  // Null for the failing cases, so it may be read only after `code` has been checked.
  const char* literal;  // the result as an SQL literal when code is 0
};

// Every family (numeric, character, bit, datetime of each kind, year-month
// and day-time intervals) cast to every family: allowed pairs with their
// result, refused pairs with 37155, conversions that fail with the target
// class's condition.
std::vector<FamilyCase> FamilyCases() {
  // The expected literals follow from plain arithmetic: 3 years are 36 months, 1-02 is 12 + 2 = 14
  // months, 4 days are 96 hours. Numbers convert to and from intervals of a single field only, so
  // DAY accepts 12 while YEAR TO MONTH and HOUR TO SECOND are refused. Text cast to BIT VARYING(8)
  // keeps just the first 8 bits, so '12' gives 0x31, the code of '1'. Text too long for a
  // CHARACTER target is cut, but a number or date too long for it raises 22001.
  return {
      // Numeric sources: the target's store rule holds, the result stays a
      // DOUBLE PRECISION.
      {"IntegerToSmallint", [] { return Int(12); }, TSmallint, kNone, "12"},
      {"DoubleToIntegerTruncates", [] { return Dbl(2.5); }, TInteger, kNone, "2"},
      {"NegativeToIntegerTruncatesTowardZero", [] { return Dbl(-7.9); }, TInteger, kNone, "-7"},
      {"DoubleToDecimalCutsAtScale", [] { return Dbl(2.567); }, TDecimal, kNone, "2.56"},
      {"DecimalToDouble", [] { return Dec("3.14"); }, TDouble, kNone, "3.14E0"},
      {"IntegerBeyondRangeRaises22003", [] { return Dbl(3e9); }, TInteger, k22003, nullptr},
      {"SmallintBeyondRangeRaises22003", [] { return Int(40000); }, TSmallint, k22003, nullptr},
      {"NumericBeyondPrecisionRaises22003", [] { return Dbl(12345.0); }, TNumeric, k22003, nullptr},
      {"IntegerToReal", [] { return Int(-7); }, TReal, kNone, "-7.0E0"},
      {"IntegerToCharacterPads", [] { return Int(12); }, [] { return TChar(3); }, kNone, "'12 '"},
      {"IntegerToVarying", [] { return Int(-7); }, [] { return TVarchar(30); }, kNone, "'-7'"},
      {"NumberTooLongForCharacterRaises22001", [] { return Dec("3.14"); }, [] { return TChar(3); }, k22001,
       nullptr},
      {"NumberToBitIsRefused", [] { return Int(12); }, [] { return TBit(4); }, k37155, nullptr},
      {"NumberToDateIsRefused", [] { return Int(12); }, TDate, k37155, nullptr},
      {"NumberToTimeIsRefused", [] { return Int(12); }, TTime, k37155, nullptr},
      {"NumberToTimestampIsRefused", [] { return Dbl(2.5); }, TStamp, k37155, nullptr},
      {"NumberToTimeWithZoneIsRefused", [] { return Int(12); }, TTimeTz, k37155, nullptr},
      {"NumberToTimestampWithZoneIsRefused", [] { return Int(12); }, TStampTz, k37155, nullptr},
      {"IntegerToIntervalYear", [] { return Int(12); }, [] { return TYm(kTavIvYear); }, kNone,
       "INTERVAL '12' YEAR(2)"},
      {"NegativeToIntervalMonth", [] { return Int(-7); }, [] { return TYm(kTavIvMonth); }, kNone,
       "INTERVAL -'07' MONTH(2)"},
      {"IntegerToIntervalDay", [] { return Int(12); }, [] { return TDt(kTavIvDay); }, kNone,
       "INTERVAL '12' DAY(2)"},
      {"NumberToYearToMonthIsRefused", [] { return Int(12); }, [] { return TYm(kTavIvYearToMonth); }, k37155,
       nullptr},
      {"NumberToHourToSecondIsRefused", [] { return Int(12); }, [] { return TDt(kTavIvHourToSecond); },
       k37155, nullptr},
      {"NumberBeyondIntervalPrecisionRaises22015", [] { return Int(1010); }, [] { return TDt(kTavIvDay); },
       k22015, nullptr},

      // Character sources: every target takes text.
      {"TextToInteger", [] { return Chr("12"); }, TInteger, kNone, "12"},
      {"DecimalTextToIntegerTruncates", [] { return Chr(" 2.5 "); }, TInteger, kNone, "2"},
      {"TextToDecimal", [] { return Chr("2.567"); }, TDecimal, kNone, "2.56"},
      {"BadNumberTextRaises22018", [] { return Chr("abcdef"); }, TInteger, k22018, nullptr},
      {"InfiniteTextToDoubleRaises22003", [] { return Chr("1e400"); }, TDouble, k22003, nullptr},
      {"TextToShorterCharacterIsCut", [] { return Chr("abcdef"); }, [] { return TChar(3); }, kNone, "'abc'"},
      {"TextToVarying", [] { return Chr("abcdef"); }, [] { return TVarchar(30); }, kNone, "'abcdef'"},
      {"TextToBitTakesTheCharactersBits", [] { return Chr("12"); }, [] { return TVarbit(8); }, kNone, "X'31'"},
      {"TextToDate", [] { return Chr("2001-02-03"); }, TDate, kNone, "DATE '2001-02-03'"},
      {"BadDateTextRaises22018", [] { return Chr("12"); }, TDate, k22018, nullptr},
      {"TextToTime", [] { return Chr("04:05:06"); }, TTime, kNone, "TIME '04:05:06'"},
      {"TextToTimestamp", [] { return Chr("2001-02-03 04:05:06"); }, TStamp, kNone,
       "TIMESTAMP '2001-02-03 04:05:06'"},
      {"TextToYearToMonth", [] { return Chr("1-02"); }, [] { return TYm(kTavIvYearToMonth); }, kNone,
       "INTERVAL '01-02' YEAR(2) TO MONTH"},
      {"TextToHourToSecond", [] { return Chr("01:02:03"); }, [] { return TDt(kTavIvHourToSecond); }, kNone,
       "INTERVAL '01:02:03' HOUR(2) TO SECOND"},
      {"BadIntervalTextRaises22018", [] { return Chr("abcdef"); }, [] { return TYm(kTavIvYear); }, k22018,
       nullptr},

      // Bit sources: only character and bit targets.
      {"BitToCharacter", [] { return Bits({0x41, 0x00}, 16); }, [] { return TChar(1); }, kNone, "'A'"},
      {"BitToBitVarying", [] { return Bits({0xA0}, 4); }, [] { return TVarbit(8); }, kNone, "X'A'"},
      {"BitToNumberIsRefused", [] { return Bits({0xA0}, 4); }, TInteger, k37155, nullptr},
      {"BitToDateIsRefused", [] { return Bits({0xA0}, 4); }, TDate, k37155, nullptr},
      {"BitToTimestampIsRefused", [] { return Bits({0xA0}, 4); }, TStamp, k37155, nullptr},
      {"BitToIntervalIsRefused", [] { return Bits({0xA0}, 4); }, [] { return TDt(kTavIvDay); }, k37155,
       nullptr},

      // Datetime sources.
      {"DateToVarying", [] { return Date("2001-02-03"); }, [] { return TVarchar(30); }, kNone, "'2001-02-03'"},
      {"DateTooLongForCharacterRaises22001", [] { return Date("2001-02-03"); }, [] { return TChar(3); }, k22001,
       nullptr},
      {"DateToTimestampIsMidnight", [] { return Date("2001-02-03"); }, TStamp, kNone,
       "TIMESTAMP '2001-02-03 00:00:00'"},
      {"DateToTimeIsRefused", [] { return Date("2001-02-03"); }, TTime, k37155, nullptr},
      {"DateToNumberIsRefused", [] { return Date("2001-02-03"); }, TInteger, k37155, nullptr},
      {"DateToBitIsRefused", [] { return Date("2001-02-03"); }, [] { return TBit(4); }, k37155, nullptr},
      {"DateToIntervalIsRefused", [] { return Date("2001-02-03"); }, [] { return TDt(kTavIvDay); }, k37155,
       nullptr},
      {"TimeToDateIsRefused", [] { return Time("04:05:06"); }, TDate, k37155, nullptr},
      {"TimeToTime", [] { return Time("04:05:06"); }, TTime, kNone, "TIME '04:05:06'"},
      {"TimeToNumberIsRefused", [] { return Time("04:05:06"); }, TDouble, k37155, nullptr},
      {"TimeToIntervalIsRefused", [] { return Time("04:05:06"); }, [] { return TDt(kTavIvHourToSecond); },
       k37155, nullptr},
      {"TimestampToDate", [] { return Stamp("2001-02-03 04:05:06"); }, TDate, kNone, "DATE '2001-02-03'"},
      {"TimestampToTime", [] { return Stamp("2001-02-03 04:05:06"); }, TTime, kNone, "TIME '04:05:06'"},
      {"TimestampToBitIsRefused", [] { return Stamp("2001-02-03 04:05:06"); }, [] { return TVarbit(8); },
       k37155, nullptr},
      {"TimeWithZoneKeepsItsZone", [] { return TimeTz("04:05:06", 2); }, TTimeTz, kNone,
       "TIME '04:05:06+02:00'"},
      {"TimeWithZoneToVarying", [] { return TimeTz("04:05:06", 2); }, [] { return TVarchar(30); }, kNone,
       "'04:05:06+02:00'"},
      {"TimeWithZoneToDateIsRefused", [] { return TimeTz("04:05:06", 2); }, TDate, k37155, nullptr},
      {"TimestampWithZoneToDate", [] { return StampTz("2001-02-03 04:05:06", 2); }, TDate, kNone,
       "DATE '2001-02-03'"},
      {"TimestampWithZoneKeepsItsZone", [] { return StampTz("2001-02-03 04:05:06", 2); }, TStampTz, kNone,
       "TIMESTAMP '2001-02-03 04:05:06+02:00'"},
      {"TimestampWithZoneToNumberIsRefused", [] { return StampTz("2001-02-03 04:05:06", 2); }, TInteger,
       k37155, nullptr},

      // Year-month interval sources.
      {"IntervalYearToInteger", [] { return Ym(kTavIvYear, "3"); }, TInteger, kNone, "3"},
      {"IntervalYearToMonth", [] { return Ym(kTavIvYear, "3"); }, [] { return TYm(kTavIvMonth); }, kNone,
       "INTERVAL '36' MONTH(2)"},
      {"YearToMonthToVarying", [] { return Ym(kTavIvYearToMonth, "1-02"); }, [] { return TVarchar(30); },
       kNone, "'01-02'"},
      {"YearToMonthToMonth", [] { return Ym(kTavIvYearToMonth, "1-02"); }, [] { return TYm(kTavIvMonth); },
       kNone, "INTERVAL '14' MONTH(2)"},
      {"YearToMonthToNumberIsRefused", [] { return Ym(kTavIvYearToMonth, "1-02"); }, TInteger, k37155,
       nullptr},
      {"YearMonthToDayTimeIsRefused", [] { return Ym(kTavIvYear, "3"); }, [] { return TDt(kTavIvDay); },
       k37155, nullptr},
      {"YearMonthToDateIsRefused", [] { return Ym(kTavIvYear, "3"); }, TDate, k37155, nullptr},
      {"YearMonthToBitIsRefused", [] { return Ym(kTavIvYear, "3"); }, [] { return TBit(4); }, k37155, nullptr},

      // Day-time interval sources.
      {"IntervalDayToInteger", [] { return Dt(kTavIvDay, "4"); }, TInteger, kNone, "4"},
      {"IntervalDayToHourToSecond", [] { return Dt(kTavIvDay, "4"); }, [] { return TDt(kTavIvHourToSecond); },
       kNone, "INTERVAL '96:00:00' HOUR(2) TO SECOND"},
      {"IntervalDayBeyondSecondPrecisionRaises22015", [] { return Dt(kTavIvDay, "4"); },
       [] { return TDt(kTavIvSecond); }, k22015, nullptr},
      {"HourToSecondToVarying", [] { return Dt(kTavIvHourToSecond, "01:02:03"); }, [] { return TVarchar(30); },
       kNone, "'01:02:03'"},
      {"HourToSecondToNumberIsRefused", [] { return Dt(kTavIvHourToSecond, "01:02:03"); }, TInteger, k37155,
       nullptr},
      {"DayTimeToYearMonthIsRefused", [] { return Dt(kTavIvDay, "4"); }, [] { return TYm(kTavIvMonth); },
       k37155, nullptr},
      {"DayTimeToTimeIsRefused", [] { return Dt(kTavIvHourToSecond, "01:02:03"); }, TTime, k37155, nullptr},
      {"DayTimeToBitIsRefused", [] { return Dt(kTavIvDay, "4"); }, [] { return TBit(4); }, k37155, nullptr},
  };
}

// The declared type of the target as its SQL name.
std::string TypeName(const CTavValue* type) {
  // A column left empty by a failed compile has no type, and the marker lets that be reported as a
  // mismatch rather than read through a null pointer.
  if (!type) return "<none>";
  CTavUcStr out;
  type->PrintType(&out);
  return Narrow(out);
}

TEST(CastFamilies, LiteralOperandsFoldToTheConvertedValueOrTheCondition) {
  for (const FamilyCase& c : FamilyCases()) {
    // A new diagnostics area for each case keeps conditions posted by one conversion from being
    // seen in the next.
    tavtest::CurrentArea area;
    std::unique_ptr<CTavValue> target(c.target());
    // The tree takes its own clone, because `target` is still needed below for its type name and
    // type code.
    auto tree = Cast(tavtest::Literal(c.source()), target->Clone());
    Compiled compiled = CompileTree(*tree);
    EXPECT_EQ(compiled.code, c.code) << c.name;
    if (c.code != kNone) {
      // A failed fold must leave neither a node nor a half-filled column descriptor; both are
      // checked since the compile has two outputs.
      EXPECT_EQ(compiled.node, nullptr) << c.name;
      EXPECT_EQ(compiled.column.Type(), nullptr) << c.name;
      continue;
    }
    ASSERT_NE(compiled.node, nullptr) << c.name;
    // The cast node must be gone: a literal operand is converted once at compile, leaving only the
    // converted value.
    EXPECT_EQ(compiled.node->Kind(), kTavKindLiteral) << c.name;
    EXPECT_EQ(LiteralOf(compiled.node->Value(), compiled.column.Type()), c.literal) << c.name;
    // The descriptor says the target type; a number is held as DOUBLE PRECISION.
    EXPECT_EQ(TypeName(compiled.column.Type()), TypeName(target.get())) << c.name;
    // The result is described as nullable even though the folded value is known and not NULL.
    EXPECT_EQ(compiled.column.Nullable(), 1) << c.name;
    // Held type and declared type part ways for numbers only. A cast to SMALLINT is described as
    // SMALLINT but its value is a double, while a cast to DATE holds a value with DATE's own type
    // code.
    const int32_t held = target->IsNumeric() ? int32_t(kTavTypeDouble) : target->TypeCode();
    EXPECT_EQ(compiled.node->Value()->TypeCode(), held) << c.name;
  }
}

// What a query SELECT CAST (A AS target) FROM X over a stored table gave:
// the compile's condition, the fetch's condition, the row values as literals
// and the result column.
struct ColumnRun {
  TavConditionCode compileCode = kNone;
  // Stays 0 when the compile fails, since nothing is fetched then, so compileCode has to be
  // checked first.
  TavConditionCode fetchCode = kNone;
  // Holds the rows delivered before any condition, so a failure on the second row still leaves the
  // first one here.
  std::vector<std::string> values;
  std::string columnName;
  std::string columnType;
  // Sampled right after compile and before the query is opened, so 0 says that compiling opened no
  // cursor.
  int32_t cursorOpens = 0;
};

// X(A) holds `rows` (null: a NULL cell) in a column of the type of `columnType`.
ColumnRun RunOverColumn(const CTavValue& columnType, const std::vector<const CTavValue*>& rows,
                        CTavValue* target) {
  ColumnRun run;
  TavMemFixture fixture;
  TavMemTableData& table = fixture.Dbms().CreateTable("X");
  table.AddColumn("A", columnType);
  // Rows are stored in the order given, and the tests rely on that order when they check results
  // by index.
  for (const CTavValue* v : rows) table.AddRow({v});
  std::vector<tavtest::Node> items;
  items.push_back(tavtest::Item(Cast(tavtest::Col("A"), target)));
  std::vector<tavtest::Node> from;
  from.push_back(tavtest::Table("X"));
  tavtest::QueryParts parts;
  parts.select = tavtest::Select(std::move(items));
  parts.from = tavtest::From(std::move(from));
  tavtest::Query query = tavtest::MakeQuery(std::move(parts));
  tavtest::CompiledQuery compiled(*query, fixture);
  run.compileCode = compiled.Code();
  run.cursorOpens = fixture.Log().CursorOpens();
  // On a refused compile the column and row fields keep their defaults; there is no node to open.
  if (!compiled.Node()) return run;
  const CTavValue* declared = nullptr;
  if (compiled.Columns() && compiled.Columns()->Count() == 1) {
    run.columnName = Narrow(compiled.Columns()->At(0).Name().Name());
    // The type is taken from the query's result column because the fetched value can't supply it:
    // an INTEGER result arrives as a double.
    declared = compiled.Columns()->At(0).Type();
    run.columnType = TypeName(declared);
  }
  CTavExecContext* ec = &fixture.Context();
  // Open, Fetch and Close run inside RaisedBy so that a condition becomes a code to compare. Rows
  // already pushed to `values` stay there when Fetch raises.
  run.fetchCode = RaisedBy([&] {
    compiled.Node()->Open(ec);
    // One slot for the one selected item. Each value is turned into text as soon as it is fetched,
    // so no pointer to a row's value is kept across the next Fetch.
    CTavPtrArray buffer(1);
    while (compiled.Node()->Fetch(ec, &buffer)) run.values.push_back(LiteralOf(static_cast<CTavValue*>(buffer.Get(0)), declared));
    compiled.Node()->Close(ec);
  });
  return run;
}

TEST(CastFamilies, ColumnOperandsConvertAtEvaluationWithTheSameResults) {
  for (const FamilyCase& c : FamilyCases()) {
    std::unique_ptr<CTavValue> value(c.source());
    std::unique_ptr<CTavValue> target(c.target());
    // The NULL row is put first on purpose. It must come through even when the second row fails,
    // which shows that a NULL skips the conversion and that the failure belongs to the value.
    ColumnRun run = RunOverColumn(*value, {nullptr, value.get()}, target->Clone());
    if (c.code == k37155) {
      // Refused from the types alone, before any row is read.
      EXPECT_EQ(run.compileCode, k37155) << c.name;
      EXPECT_EQ(run.cursorOpens, 0) << c.name;
      continue;
    }
    // Conversion failures depend on the value and not on the types, so for a column they may not
    // appear at compile, even in cases where the literal test expects the compile to fail.
    ASSERT_EQ(run.compileCode, kNone) << c.name;
    // A cast of a plain column takes over that column's name, so the result is called A without an
    // alias.
    EXPECT_EQ(run.columnName, "A") << c.name;
    EXPECT_EQ(run.columnType, TypeName(target.get())) << c.name;
    EXPECT_EQ(run.fetchCode, c.code) << c.name;
    // The NULL row comes first and casts to NULL.
    ASSERT_GE(run.values.size(), 1u) << c.name;
    EXPECT_EQ(run.values[0], "null") << c.name;
    if (c.code != kNone) {
      // Only the NULL row was delivered: the failing row adds nothing to the result.
      EXPECT_EQ(run.values.size(), 1u) << c.name;
      continue;
    }
    ASSERT_EQ(run.values.size(), 2u) << c.name;
    EXPECT_EQ(run.values[1], c.literal) << c.name;
  }
}

// --- The edge cases ---------------------------------------------------------------------

// A diagnostics area with `n` parameter descriptors named "?".
struct ParamArea : tavtest::CurrentArea {
  explicit ParamArea(int32_t n) {
    // The descriptors must exist before they can be named, so creation comes first and the loop
    // then fetches each one by its index.
    TavCreateParams(area, n);
    for (int32_t i = 0; i < n; ++i) TavGetParam(area, i)->SetName(tavtest::Ident("?"));
  }
  CTavParamDesc* Desc(int32_t i) { return TavGetParam(area, i); }
};

TEST(CastEdge, ParameterIsDescribedAsCharacter256AndConvertedAtEachEvaluation) {
  struct Case {
    const char* name;
    CTavValue* (*target)();
  };
  // Targets from three families show that the description comes from the parameter's place in a
  // CAST and not from the target: a BIT(4) target also gets CHARACTER(256).
  const Case cases[] = {{"Integer", TInteger}, {"Date", TDate}, {"Bit", [] { return TBit(4); }}};
  for (const Case& c : cases) {
    tavtest::TestStatement st;
    ParamArea area(1);
    auto tree = Cast(Param(), c.target());
    Compiled compiled = CompileTree(*tree, st.Context());
    // `compiled` is destroyed before `st`, so the statement's list must let go of the parameter by
    // then. The call stands ahead of the first ASSERT because a failing ASSERT leaves the test at
    // once.
    st.Statement().Parameters()->DetachAll();  // the tree owns the compiled parameter
    ASSERT_EQ(compiled.code, kNone) << c.name;
    ASSERT_EQ(compiled.node->Kind(), kTavKindCast) << c.name;
    const CTavValue* described = area.Desc(0)->Value();
    ASSERT_NE(described, nullptr) << c.name;
    EXPECT_EQ(TypeName(described), "CHARACTER(256)") << c.name;
    EXPECT_EQ(area.Desc(0)->Mode(), 1) << c.name;
    std::unique_ptr<CTavValue> target(c.target());
    // The result column still has the target type; only the parameter is described as
    // CHARACTER(256).
    EXPECT_EQ(TypeName(compiled.column.Type()), TypeName(target.get())) << c.name;
  }

  // The text the client sends is converted to the target at each run.
  tavtest::TestStatement st;
  ParamArea area(1);
  auto tree = Cast(Param(), TInteger());
  Compiled compiled = CompileTree(*tree, st.Context());
  st.Statement().Parameters()->DetachAll();
  ASSERT_EQ(compiled.code, kNone);
  // The parameter compiled into the tree is the cast's left child. It is kept here so that new
  // input can be loaded without compiling again.
  auto* param = static_cast<CTavNodeParam*>(static_cast<CTavNodeBinary*>(compiled.node.get())->Left());
  struct Run {
    const char* text;
    TavConditionCode code;
    double expected;
  };
  // The failing texts follow successful ones, so when "x" is run the node still holds -7 and the
  // NULL check below has something to catch. 99999999999 is a valid number but above 2147483647,
  // hence 22003 and not 22018.
  const Run runs[] = {{"42", kNone, 42}, {"2.5", kNone, 2}, {"-7.9", kNone, -7}, {"x", k22018, 0},
                      {"99999999999", k22003, 0}};
  for (const Run& r : runs) {
    std::unique_ptr<CTavValue> bound(Chr(r.text));
    ASSERT_EQ(area.Desc(0)->SetBound(bound.get()), 1);
    // Binding only sets the value on the descriptor. LoadValue has to follow before Evaluate, or
    // the node would not work on this run's text.
    ASSERT_EQ(param->LoadValue(), 1) << r.text;
    // Reset for each run, so a raised condition can't leave the result pointer of the run before.
    const CTavValue* v = nullptr;
    EXPECT_EQ(RaisedBy([&] { v = compiled.node->Evaluate(st.Context()); }), r.code) << r.text;
    if (r.code == kNone) {
      EXPECT_EQ(DoubleOf(v), r.expected) << r.text;
      EXPECT_EQ(v->TypeCode(), kTavTypeDouble) << r.text;
    } else {
      EXPECT_TRUE(compiled.node->Value()->IsNull()) << r.text;  // no earlier value survives
    }
    // The descriptor is cleared before `bound` is destroyed at the end of the iteration, so it
    // never points to a deleted value.
    area.Desc(0)->SetBound(nullptr);
  }
}

TEST(CastEdge, TextLiteralToIntegerFoldsIntoADoubleLiteral) {
  auto tree = Cast(tavtest::Literal(Chr("12")), TInteger());
  Compiled compiled = CompileTree(*tree);
  ASSERT_EQ(compiled.code, kNone);
  ASSERT_EQ(compiled.node->Kind(), kTavKindLiteral);
  // A compiled literal prints as a fixed word, not as its value, so the converted number has to be
  // read from the value itself.
  EXPECT_EQ(Printed(*compiled.node), u"Literal");
  EXPECT_EQ(compiled.node->Value()->TypeCode(), kTavTypeDouble);
  // A literal needs no execution context, hence the null argument.
  EXPECT_EQ(DoubleOf(compiled.node->Evaluate(nullptr)), 12.0);
  EXPECT_EQ(TypeName(compiled.column.Type()), "INTEGER");
  // The parse tree is unchanged and compiles again.
  EXPECT_EQ(Printed(*tree), u" CAST ('12' AS INTEGER)");
  // Compiling leaves the parse tree usable: a compile that took over the operand or the target
  // would fail here on the second pass.
  EXPECT_EQ(CompileTree(*tree).code, kNone);
}

TEST(CastEdge, NullOperandIsNotFoldedAndGivesANullOfTheTarget) {
  // The NULL operand is a node class of its own, not a literal holding NULL, so the cast stays in
  // the compiled tree and does its work at evaluation.
  auto tree = Cast(std::make_unique<CTavNodeNull>(), TDate());
  Compiled compiled = CompileTree(*tree);
  ASSERT_EQ(compiled.code, kNone);
  EXPECT_EQ(compiled.node->Kind(), kTavKindCast);
  EXPECT_EQ(TypeName(compiled.column.Type()), "DATE");
  CTavValue* v = compiled.node->Evaluate(nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsNull());
  // The NULL is typed: the result object is a DATE marked as NULL, which matches the column
  // descriptor.
  EXPECT_EQ(v->DatetimeCode(), CTavDate().DatetimeCode());
}

TEST(CastEdge, DomainTargetPrintsButRaisesFeatureNotSupportedAtCompile) {
  auto tree = CastToDomain(tavtest::ColumnRef("A"), "D");
  EXPECT_EQ(Printed(*tree), u" CAST (A AS D)");
  EXPECT_EQ(tree->Right()->Kind(), kTavKindCastDomain);
  auto* domain = static_cast<CTavNodeCastDomain*>(tree->Right());
  // A domain target reports code 0 and no type, the same answers as a type target that was never
  // set, and compile raises the same condition for both.
  EXPECT_EQ(domain->TargetTypeCode(), 0);
  EXPECT_EQ(domain->TargetType(), nullptr);
  Compiled compiled = CompileTree(*tree);
  // Compiled without a statement, and the condition expected is still the one for the unsupported
  // target.
  EXPECT_EQ(compiled.code, k0A000);
  EXPECT_EQ(compiled.node, nullptr);
  EXPECT_EQ(compiled.column.Type(), nullptr);
  // Neither may a target without a type (the parser always sets one).
  auto untyped = Cast(tavtest::ColumnRef("A"), nullptr);
  EXPECT_EQ(CompileTree(*untyped).code, k0A000);
}

TEST(CastEdge, CharacterTargetCutsAColumnValueAndNamesTheColumn) {
  tavtest::CurrentArea area;
  std::unique_ptr<CTavValue> text(Chr("abcdef"));
  std::unique_ptr<CTavValue> shorter(Chr("ab"));
  // Covers both directions of fitting to CHARACTER(3): 'abcdef' is cut to 'abc' and 'ab' is padded
  // to 'ab '.
  ColumnRun run = RunOverColumn(CTavChar(6), {text.get(), shorter.get()}, TChar(3));
  ASSERT_EQ(run.compileCode, kNone);
  EXPECT_EQ(run.columnName, "A");
  EXPECT_EQ(run.columnType, "CHARACTER(3)");
  // Cutting text doesn't stop the fetch, so the second row is still delivered, unlike a number too
  // long for the same target, which raises 22001.
  EXPECT_EQ(run.fetchCode, kNone);
  EXPECT_EQ(run.values, (std::vector<std::string>{"'abc'", "'ab '"}));
}

TEST(CastEdge, RefusedOperandTypeRaises37155BeforeAnyRowIsRead) {
  // The table has no rows at all, so the refusal can come only from the DATE and INTEGER types.
  ColumnRun run = RunOverColumn(CTavDate(), {}, TInteger());
  EXPECT_EQ(run.compileCode, k37155);
  EXPECT_EQ(run.cursorOpens, 0);
}

TEST(CastEdge, UncompiledCastRaisesFeatureNotSupportedOnEvaluate) {
  auto tree = Cast(tavtest::Literal(Int(1)), TInteger());
  // The parse form can't be evaluated, even with a literal operand that would fold at once; it has
  // to be compiled first.
  EXPECT_EQ(RaisedBy([&] { tree->Evaluate(nullptr); }), k0A000);
}

// An operand that is not a literal: it declares the type of its value and
// yields that value.
class CValueOperand : public CTavNode {
 public:
  explicit CValueOperand(CTavValue* value) { SetValue(value); }
  // Clone and CompileValue both go through this copy, so what a copied node holds is decided by
  // the base class alone.
  CValueOperand(const CValueOperand& other) = default;
  CValueOperand* Clone() const override { return new CValueOperand(*this); }
  int Print(CTavUcStr& out) override {
    out.Append("v");
    return 1;
  }
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext*) override {
    column->Clear();
    // The operand describes itself by the type of its own value, after Clear has dropped what the
    // descriptor held, so the cast checks that type against its target.
    column->SetType(Value());
    // Returns a new node because the compiled tree is owned and freed apart from the parse tree.
    // As it isn't a literal, the cast can't fold and converts at Evaluate.
    return new CValueOperand(*this);
  }
  CTavValue* Evaluate(CTavExecContext*) override { return Value(); }
};

// A driver's implementation-defined value that is not NULL but has no text.
class CNonNullOpaque : public CTavOpaque {
 public:
  // The value has to count as not NULL, because a NULL operand would simply cast to NULL and the
  // conversion under test would never be tried.
  CNonNullOpaque() { SetNotNull(); }
};

TEST(CastEdge, ConversionRefusedWithoutAConditionRaises37155NotANull) {
  // Any type may be cast to CHARACTER, but a value without a text form
  // cannot be converted: that is a condition, not a NULL result.
  tavtest::CurrentArea area;
  auto tree = Cast(std::make_unique<CValueOperand>(new CNonNullOpaque()), TChar(10));
  Compiled compiled = CompileTree(*tree);
  // Compile looks at types only and lets this pair through, so the refusal can appear no earlier
  // than Evaluate.
  ASSERT_EQ(compiled.code, kNone);
  ASSERT_EQ(compiled.node->Kind(), kTavKindCast);
  EXPECT_EQ(RaisedBy([&] { compiled.node->Evaluate(nullptr); }), k37155);
  // The node's value is NULL after the failure, which is why the raised condition matters: without
  // it the caller would see an ordinary NULL.
  EXPECT_TRUE(compiled.node->Value()->IsNull());
}

// --- Against PostgreSQL -----------------------------------------------------------------

// Printed CASTs between numeric and character types, run by PostgreSQL and
// folded here; the values must agree where both systems define them.
// Known differences, not compared:
//   | cast                         | here                 | PostgreSQL          |
//   | CAST(2.5 AS INTEGER)         | 2 (truncates)        | 3 (rounds)          |
//   | CAST(2.567 AS DECIMAL(5,2))  | 2.56 (cuts)          | 2.57 (rounds)       |
//   | CAST(3.14 AS CHARACTER(3))   | 22001 raised         | '3.1' (cut silently)|
//   | CAST('abcdef' AS CHAR(3))    | 'abc', 22001 posted  | 'abc', nothing      |
//   | INTERVAL YEAR(2) targets     | leading precision    | not accepted syntax |
TEST(CastPostgres, PrintedNumericAndCharacterCastsAgreeWithPostgres) {
  struct Case {
    const char* name;
    Maker source;
    Maker target;
    // Checked twice: first against what the server returns, then, for text results, against the
    // value folded here.
    const char* pg;  // what psql shows for the printed query
  };
  // The inputs avoid the differences listed above: whole numbers for INTEGER and SMALLINT, and for
  // CHARACTER(3) a number of exactly three digits, so neither rounding nor cutting of numbers
  // comes into play.
  const std::vector<Case> cases = {
      {"TextToInteger", [] { return Chr("12"); }, TInteger, "12"},
      {"NegativeTextToSmallint", [] { return Chr("-40"); }, TSmallint, "-40"},
      {"IntegerToDecimal", [] { return Int(12); }, TDecimal, "12.00"},
      {"TextToDouble", [] { return Chr("2.5"); }, TDouble, "2.5"},
      {"IntegerToVarying", [] { return Int(-7); }, [] { return TVarchar(30); }, "-7"},
      {"TextToShorterVarying", [] { return Chr("abcdef"); }, [] { return TVarchar(3); }, "abc"},
      {"ExactIntegerToCharacter", [] { return Int(123); }, [] { return TChar(3); }, "123"},
  };
  tavtest::PgServer& pg = tavtest::SharedPgServer();
  // Without a running server the test fails here with the server's own error; it isn't skipped.
  ASSERT_TRUE(pg.Running()) << pg.Error();
  for (const Case& c : cases) {
    tavtest::CurrentArea area;
    auto tree = Cast(tavtest::Literal(c.source()), c.target());
    // No space is needed after SELECT because the printed cast starts with one, giving SELECT CAST
    // ('12' AS INTEGER).
    const std::string sql = "SELECT" + Narrow(Printed(*tree));
    std::vector<tavtest::PgRow> rows;
    ASSERT_TRUE(pg.Query(sql, &rows)) << c.name << ": " << sql << ": " << pg.Error();
    ASSERT_EQ(rows.size(), 1u) << c.name;
    ASSERT_EQ(rows[0].size(), 1u) << c.name;
    EXPECT_EQ(rows[0][0], c.pg) << c.name << ": " << sql;
    Compiled compiled = CompileTree(*tree);
    ASSERT_EQ(compiled.code, kNone) << c.name;
    const CTavValue* v = compiled.node->Value();
    // Numbers are compared as numbers, since the texts may differ in form: PostgreSQL shows 12.00
    // for DECIMAL(5,2) where the value held here is the double 12.
    if (v->IsNumeric()) {
      double ours = DoubleOf(v);
      // psql's text of the number read back by our own DOUBLE PRECISION.
      std::unique_ptr<CTavValue> theirs(Chr(rows[0][0].c_str()));
      CTavDouble parsed;
      ASSERT_EQ(parsed.Assign(theirs.get()), 1) << c.name;
      // Exact comparison of doubles works for these cases: 12, -40 and 2.5 all have exact binary
      // forms. Added cases should keep to such values.
      EXPECT_EQ(ours, DoubleOf(&parsed)) << c.name;
    } else {
      CTavUcStr text;
      v->GetString(&text);
      std::string ourText = Narrow(text);
      while (!ourText.empty() && ourText.back() == ' ') ourText.pop_back();
      // Trailing spaces were removed from our text only, so the expected text in the table must be
      // written without padding.
      EXPECT_EQ(ourText, c.pg) << c.name;
    }
  }
}

}  // namespace
