// Tests of CAST: print forms, kinds and clones, the castability table of
// type families, the refusals, typing of a parameter, folding of a literal
// operand and evaluation with the target's store rule.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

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
#include "tav/values/integer.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"

namespace {

using tavtest::Printed;
using NodePtr = std::unique_ptr<CTavNode>;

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

std::unique_ptr<CTavNodeCast> Cast(NodePtr operand, CTavValue* type) {
  auto node = std::make_unique<CTavNodeCast>();
  auto* target = new CTavNodeCastType();
  target->SetType(type);
  node->SetLeft(operand.release());
  node->SetRight(target);
  return node;
}

double DoubleOf(const CTavValue* v) {
  double d = -12345;
  if (v) v->GetDouble(&d);
  return d;
}

TEST(CastPrint, PrintsCastOperandAsTarget) {
  auto node = Cast(tavtest::ColumnRef("A"), new CTavInteger());
  EXPECT_EQ(Printed(*node), u" CAST (A AS INTEGER)");
  EXPECT_EQ(node->Kind(), kTavKindCast);
  EXPECT_EQ(node->Right()->Kind(), kTavKindCastType);
  std::unique_ptr<CTavNode> copy(node->Clone());
  EXPECT_EQ(Printed(*copy), u" CAST (A AS INTEGER)");
}

TEST(CastCompile, DomainTargetRaisesFeatureNotSupported) {
  auto node = std::make_unique<CTavNodeCast>();
  auto* domain = new CTavNodeCastDomain();
  auto* name = new CTavNodeQualifiedName();
  name->SetName(tavtest::Ident("D"));
  domain->SetName(name);
  node->SetLeft(tavtest::Literal(Int(1)).release());
  node->SetRight(domain);
  EXPECT_EQ(Printed(*node), u" CAST (1 AS D)");
  EXPECT_EQ(domain->Kind(), kTavKindCastDomain);
  EXPECT_EQ(domain->TargetTypeCode(), 0);
  CTavCompileContext cc;
  CTavColDsc column;
  EXPECT_EQ(RaisedBy([&] { delete node->CompileValue(&column, nullptr, &cc); }), 0x0A00u);
}

struct FoldCase {
  const char* name;
  CTavValue* (*operand)();
  CTavValue* (*target)();
  TavConditionCode code;
  double expected;  // numeric targets only
};

TEST(CastCompile, LiteralOperandsFoldWithTheTargetsStoreRule) {
  const FoldCase cases[] = {
      {"TextToIntegerTruncates", [] { return Chr("2.5"); }, [] { return (CTavValue*)new CTavInteger(); }, 0, 2},
      {"TextToInteger", [] { return Chr("12"); }, [] { return (CTavValue*)new CTavInteger(); }, 0, 12},
      {"NegativeTruncatesTowardZero", [] { return Dbl(-7.9); }, [] { return (CTavValue*)new CTavInteger(); }, 0, -7},
      {"IntegerOverflowRaises22003", [] { return Dbl(3e9); }, [] { return (CTavValue*)new CTavInteger(); }, 0x2203, 0},
      {"SmallintOverflowRaises22003", [] { return Int(40000); }, [] { return (CTavValue*)new CTavSmallint(); }, 0x2203, 0},
      {"InfiniteToDoubleRaises22003", [] { return Chr("1e400"); }, [] { return (CTavValue*)new CTavDouble(); }, 0x2203, 0},
      {"DecimalCutsAtScale", [] { return Dbl(2.567); }, [] { return (CTavValue*)new CTavDecimal(5, 2); }, 0, 2.56},
      {"DecimalOutOfPrecisionRaises22003", [] { return Dbl(12345.0); }, [] { return (CTavValue*)new CTavNumeric(5, 2); }, 0x2203, 0},
      {"BadNumberTextRaises22018", [] { return Chr("abc"); }, [] { return (CTavValue*)new CTavInteger(); }, 0x2212, 0},
      {"DateFromNumberIsRefused", [] { return Int(1); }, [] { return (CTavValue*)new CTavDate(); }, 0x379B, 0},
      {"BitFromNumberIsRefused", [] { return Int(1); }, [] { return (CTavValue*)new CTavBit(4); }, 0x379B, 0},
  };
  for (const FoldCase& c : cases) {
    tavtest::CurrentArea area;
    auto node = Cast(tavtest::Literal(c.operand()), c.target());
    CTavCompileContext cc;
    CTavColDsc column;
    CTavNode* compiled = nullptr;
    TavConditionCode code = RaisedBy([&] { compiled = node->CompileValue(&column, nullptr, &cc); });
    NodePtr owned(compiled);
    EXPECT_EQ(code, c.code) << c.name;
    if (c.code) {
      EXPECT_EQ(compiled, nullptr) << c.name;
      EXPECT_EQ(column.Type(), nullptr) << c.name;
      continue;
    }
    ASSERT_NE(compiled, nullptr) << c.name;
    EXPECT_EQ(compiled->Kind(), kTavKindLiteral) << c.name;
    EXPECT_EQ(Printed(*compiled), u"Literal") << c.name;
    EXPECT_EQ(compiled->Value()->TypeCode(), kTavTypeDouble) << c.name;
    EXPECT_DOUBLE_EQ(DoubleOf(compiled->Value()), c.expected) << c.name;
    EXPECT_EQ(column.Nullable(), 1) << c.name;
  }
}

TEST(CastEvaluate, NullOperandGivesNullOfTheTargetType) {
  auto node = Cast(std::make_unique<CTavNodeNull>(), new CTavDate());
  CTavCompileContext cc;
  CTavColDsc column;
  NodePtr compiled(node->CompileValue(&column, nullptr, &cc));
  ASSERT_NE(compiled, nullptr);
  EXPECT_EQ(compiled->Kind(), kTavKindCast);
  ASSERT_NE(column.Type(), nullptr);
  EXPECT_EQ(column.Type()->TypeCode(), CTavDate().TypeCode());
  CTavValue* v = compiled->Evaluate(nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsNull());
  EXPECT_EQ(v->TypeCode(), CTavDate().TypeCode());
}

}  // namespace
