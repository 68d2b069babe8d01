// Tests of IS NULL: print, compile (37138 for a bare parameter, push-down
// registration), the two-valued test, source index and push-down class.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/boolean.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/isnull.h"
#include "tav/sql/eval/join.h"
#include "tav/values/coldsc.h"
#include "tav/values/double.h"
#include "tests/foundation/raised.h"

namespace {

std::u16string Str(const CTavUcStr& s) { return std::u16string(s.Text(), size_t(s.Length())); }

// An operand answering a given value (owned) and source index; untyped
// operands give no type when compiled.
class COperand : public CTavNode {
 public:
  // A null value makes an operand that has no value object at all, which the tests keep apart from
  // a value object that is NULL.
  COperand(CTavValue* value, int32_t source, bool typed = true) : mSource(source), mTyped(typed) {
    SetValue(value);
  }
  COperand(const COperand& other) = default;
  COperand* Clone() const override { return new COperand(*this); }
  // Returns the operand itself, so the flag can be set inside the expression that hands a new
  // operand to IsNull().
  COperand* FailsToPrint() { mFailsPrint = true; return this; }

  int Print(CTavUcStr& out) override {
    // Raises before anything is appended, so a change in the target text must come from the node
    // that prints this operand.
    if (mFailsPrint) return TavThrow(0xA00C, 0, nullptr);
    out.Append("x");
    return 1;
  }
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext*) override {
    // An untyped operand leaves the descriptor as it came in. That is how it imitates a bare
    // parameter, whose type nobody knows.
    if (mTyped) column->SetType(Value() ? Value() : nullptr);
    return new COperand(*this);
  }
  // Ignores the context, which is why the tests may call Test(nullptr) on the nodes above it.
  CTavValue* Evaluate(CTavExecContext*) override { return Value(); }
  int32_t SourceIndex() override { return mSource; }

 private:
  int32_t mSource;
  bool mTyped;
  bool mFailsPrint = false;
};

CTavValue* Dbl(double x) {
  auto* v = new CTavDouble();
  v->SetDouble(x);
  return v;
}

std::unique_ptr<CTavNodeIsNull> IsNull(CTavNode* operand) {
  auto node = std::make_unique<CTavNodeIsNull>();
  node->SetChild(operand);
  return node;
}

TEST(IsNull, PrintKindAndClone) {
  auto node = IsNull(new COperand(nullptr, 0));
  CTavUcStr out;
  node->Print(out);
  EXPECT_EQ(Str(out), u"x IS NULL ");
  EXPECT_EQ(node->Kind(), kTavKindIsNull);
  std::unique_ptr<CTavNodeIsNull> copy(node->Clone());
  ASSERT_NE(copy->Child(), nullptr);
  // The clone must have an operand of its own, because both trees are destroyed separately at the
  // end of the test.
  EXPECT_NE(copy->Child(), node->Child());

  auto notNode = std::make_unique<CTavNodeNot>();
  notNode->SetChild(IsNull(new COperand(nullptr, 0)).release());
  CTavUcStr notText;
  notNode->Print(notText);
  // The blank before the closing parenthesis is the one IS NULL prints after itself; NOT adds the
  // leading blank and the parentheses.
  EXPECT_EQ(Str(notText), u" NOT (x IS NULL )");
}

TEST(IsNull, FailingOperandPrintEmptiesTheTarget) {
  auto node = IsNull((new COperand(nullptr, 0))->FailsToPrint());
  // The target starts with text in it, so a length of 0 shows that it was emptied and not merely
  // left unwritten.
  CTavUcStr out("y");
  EXPECT_EQ(RaisedBy([&] { node->Print(out); }), 0xA00Cu);
  EXPECT_EQ(out.Length(), 0);
}

TEST(IsNull, TestAnswersTrueOrFalseOnly) {
  struct Case {
    const char* name;
    CTavValue* value;
    int expected;
  } cases[] = {
      {"NullValue", new CTavDouble(), TAV_TRUE},
      {"Value", Dbl(3), TAV_FALSE},
      {"NoValueAtAll", nullptr, TAV_TRUE},
  };
  for (const Case& c : cases) {
    auto node = IsNull(new COperand(c.value, 0));
    EXPECT_EQ(node->Test(nullptr), c.expected) << c.name;
    auto notNode = std::make_unique<CTavNodeNot>();
    notNode->SetChild(node.release());
    // NOT would pass an UNKNOWN through, so the flipped answer is a second check that IS NULL
    // stays two-valued. For the value 3 it goes FALSE, then TRUE.
    EXPECT_EQ(notNode->Test(nullptr), c.expected == TAV_TRUE ? TAV_FALSE : TAV_TRUE) << c.name;
  }
}

TEST(IsNull, SourceIndexAndSelectivity) {
  EXPECT_EQ(IsNull(new COperand(nullptr, 3))->SourceIndex(), 3);
  EXPECT_EQ(IsNull(new COperand(nullptr, kTavSourceNone))->SourceIndex(), kTavSourceNone);
  // Without an operand the node claims several sources, the answer that also keeps a predicate
  // from being registered for push-down.
  EXPECT_EQ(CTavNodeIsNull().SourceIndex(), kTavSourceSeveral);
  EXPECT_EQ(IsNull(new COperand(nullptr, 3))->Selectivity(nullptr, nullptr), 8);
}

TEST(IsNull, BareParameterRaises37138AndLeavesNothing) {
  auto node = IsNull(new COperand(nullptr, kTavSourceNone, false));
  // Counted after the parse tree is built and before compiling, so the comparison below sees just
  // the objects the failed compile left behind.
  const int32_t live = TavLiveObjects();
  CTavCompileContext cc;
  CTavNode* compiled = nullptr;
  EXPECT_EQ(RaisedBy([&] { compiled = node->CompilePredicate(nullptr, &cc); }), kTavErrParamWrongPlace);
  EXPECT_EQ(compiled, nullptr);
  EXPECT_EQ(TavLiveObjects(), live);
}

// Registration needs both a single row source and a set push-down word. Each of the other cases
// breaks one of the two.
TEST(IsNull, PushDownRegistration) {
  struct Case {
    const char* name;
    int32_t source;
    int32_t pushDown;
    bool registered;
  } cases[] = {
      {"OneRowSource", 0, 1, true},
      {"SeveralSources", kTavSourceSeveral, 1, false},
      {"Constant", kTavSourceNone, 1, false},
      {"PushDownWordClear", 0, 0, false},
  };
  for (const Case& c : cases) {
    // Declared before the statement so that it outlives the scope list, which holds a plain
    // pointer to it.
    CTavNodeNestedLoop join(1);
    CTavExecStmt statement(nullptr);
    statement.Scopes()->Prepend(&join);
    CTavExecContext ec(nullptr, &statement, nullptr);
    auto node = IsNull(new COperand(Dbl(1), c.source));
    CTavCompileContext cc;
    cc.mPushDown = c.pushDown;
    std::unique_ptr<CTavNode> compiled;
    ASSERT_EQ(RaisedBy([&] { compiled.reset(node->CompilePredicate(&ec, &cc)); }), 0u) << c.name;
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->Kind(), kTavKindIsNull);
    EXPECT_EQ(compiled->Test(&ec), TAV_FALSE);
    EXPECT_EQ(join.Conjuncts()->Count(), c.registered ? 1 : 0) << c.name;
    if (c.registered) {
      EXPECT_EQ(join.Conjuncts()->First(), compiled.get());
    }
    // The compiled node belongs to the unique_ptr and dies before the join, so the join's list
    // must let go of it first.
    join.Conjuncts()->DetachAll();
  }
}

TEST(IsNull, CompileWithoutQueryBlockRegistersNothing) {
  // Its scope list stays empty, so a one-source predicate finds no join to register with and still
  // has to compile.
  CTavExecStmt statement(nullptr);
  CTavExecContext ec(nullptr, &statement, nullptr);
  auto node = IsNull(new COperand(Dbl(1), 0));
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> compiled;
  EXPECT_EQ(RaisedBy([&] { compiled.reset(node->CompilePredicate(&ec, &cc)); }), 0u);
  EXPECT_TRUE(compiled);
}

}  // namespace
