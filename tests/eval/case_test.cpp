// Tests of CASE, COALESCE and NULLIF: printing, result types and names,
// parameter binding, the value chosen per row, that branches not chosen are
// never evaluated, push-down and correlation through CASE, and generated
// queries compared with SQLite's rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tav/protocol/descarray.h"
#include "tav/sql/eval/case.h"
#include "tav/sql/eval/join.h"
#include "tav/values/char.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tests/eval/inttables.h"
#include "tests/eval/querytrees.h"

namespace {

using namespace tavtest;

// --- Makers ------------------------------------------------------------------------------

template <class... N>
std::vector<Node> Nodes(N... nodes) {
  // An initializer list would have to copy its elements, which unique_ptr forbids, so the nodes
  // are moved in one at a time, in argument order.
  std::vector<Node> v;
  (v.push_back(std::move(nodes)), ...);
  return v;
}

// The declared length is the length of the text, so Chr("ab") is a CHAR of length 2. The
// result-length cases rely on this.
Node Chr(const char* text) {
  return Literal(ValueFromText<CTavChar>(text, uint32_t(std::strlen(text))));
}
Node Dbl(const char* text) { return Literal(ValueFromText<CTavDouble>(text)); }
Node NullValue() { return std::make_unique<CTavNodeNull>(); }

// CASE operand WHEN v THEN r ... [ELSE e] END; `whenThen` alternates v, r.
Node SimpleCase(Node operand, std::vector<Node> whenThen, Node otherwise = nullptr) {
  // The node takes over the operand, the list and the ELSE branch. A null `otherwise` leaves ELSE
  // unset, which is not the same tree as an explicit ELSE NULL.
  auto node = std::make_unique<CTavNodeSimpleCase>();
  node->SetOperand(operand.release());
  FillList(*node, whenThen);
  if (otherwise) node->SetElse(otherwise.release());
  return node;
}
// CASE WHEN c THEN r ... [ELSE e] END; `whenThen` alternates c, r.
Node SearchedCase(std::vector<Node> whenThen, Node otherwise = nullptr) {
  // Differs from the simple form in having no operand, and each even list position holds a
  // predicate instead of a value.
  auto node = std::make_unique<CTavNodeSearchedCase>();
  FillList(*node, whenThen);
  if (otherwise) node->SetElse(otherwise.release());
  return node;
}
Node Coalesce(std::vector<Node> items) {
  auto node = std::make_unique<CTavNodeCoalesce>();
  FillList(*node, items);
  return node;
}
Node NullIf(Node a, Node b) { return Binary<CTavNodeNullIf>(std::move(a), std::move(b)); }

// A value operand that counts its evaluations, can raise instead of
// answering, and can fail its print. It compiles into a copy of itself
// typed INTEGER (or untyped) sharing the counter.
class Probe : public CTavNode {
 public:
  // An empty `value` makes the probe answer NULL. A nonzero `raise` takes precedence, so the value
  // given beside it is not answered.
  Probe(int32_t* counter, std::optional<int32_t> value, TavConditionCode raise = 0)
      : mCounter(counter), mAnswer(value), mRaise(raise) {}
  // Copies everything except mType, which starts fresh, so each copy answers through a value
  // object of its own while all copies share one counter.
  Probe(const Probe& other)
      : CTavNode(other), mCounter(other.mCounter), mAnswer(other.mAnswer), mRaise(other.mRaise),
        mPrintRaises(other.mPrintRaises) {}
  Probe* Clone() const override { return new Probe(*this); }
  int Print(CTavUcStr& out) override {
    // Raises before appending, so an emptied target is the doing of the enclosing expression.
    if (mPrintRaises) return TavThrow(mPrintRaises, 0, nullptr);
    out.Append("P");
    return 1;
  }
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext*, CTavCompileContext*) override {
    // Cleared first so that nothing the caller left in the descriptor, such as a name, passes for
    // a result of this compile.
    column->Clear();
    column->SetType(&mType);
    return new Probe(*this);
  }
  CTavValue* Evaluate(CTavExecContext*) override {
    // Counted before the raise, so an evaluation that fails is still seen by the test.
    ++*mCounter;
    if (mRaise) return TavThrow(mRaise, 0, nullptr), nullptr;
    if (mAnswer)
      mType.SetLong(*mAnswer);
    else
      mType.SetNull();
    // The answer points into this node. It is valid only while the node lives, and the next
    // Evaluate overwrites it.
    return &mType;
  }
  void SetPrintRaises(TavConditionCode code) { mPrintRaises = code; }

 private:
  // Not owned. The counter must outlive the parse node and the compiled copies, so tests declare
  // it before either of them.
  int32_t* mCounter;
  std::optional<int32_t> mAnswer;
  TavConditionCode mRaise;
  TavConditionCode mPrintRaises = 0;
  CTavInteger mType;
};

// Wraps a probe as a Node, so that it can stand wherever the tree makers take an operand.
Node ProbeOf(int32_t* counter, std::optional<int32_t> value, TavConditionCode raise = 0) {
  return std::make_unique<Probe>(counter, value, raise);
}

constexpr TavConditionCode kProbeRaise = 0x2201;  // raised by a probe when evaluated

// A fixture with a diagnostics area (parameters) and a session (literals).
class CaseExpr : public ::testing::Test, public TavMemFixture {
 protected:
  // The outcome of one compile: `code` is 0 and `node` is set on success, while after a raised
  // condition `node` stays null.
  struct Compiled {
    TavConditionCode code = 0;
    std::unique_ptr<CTavNode> node;
    CTavColDsc column;
  };
  // Compiles `expr` as a value, with a fresh compile context unless the caller passes its own. The
  // condition is captured in the result instead of failing the test, so the same helper serves
  // good and refused trees.
  Compiled Compile(CTavNode& expr, CTavCompileContext* cc = nullptr) {
    Compiled c;
    CTavCompileContext local;
    // A name put in beforehand shows whether a failing compile clears the descriptor: the
    // result-type test expects it to be gone.
    c.column.SetName(Ident("KEPT"));
    c.code = RaisedBy([&] { c.node.reset(expr.CompileValue(&c.column, &Context(), cc ? cc : &local)); });
    Statement().Parameters()->DetachAll();  // the tree owns its parameter nodes
    return c;
  }
  // The value a compiled expression answers; nullopt for NULL.
  std::optional<int32_t> Run(CTavNode& compiled, TavConditionCode* code = nullptr,
                             int32_t* typeCode = nullptr) {
    // Stays empty for a NULL answer, and also when the evaluation raises or GetLong does not
    // return 1. A caller that has to tell these apart looks at `code` or `typeCode`.
    std::optional<int32_t> result;
    const TavConditionCode raised = RaisedBy([&] {
      CTavValue* v = compiled.Evaluate(&Context());
      // A failed ASSERT leaves only the lambda, so the code below still runs and returns an empty
      // result.
      ASSERT_NE(v, nullptr);
      if (typeCode) *typeCode = v->TypeCode();
      int32_t n = 0;
      // GetLong also converts, so a CHAR branch holding "7" is compared as 7; the type code shows
      // which object really answered.
      if (!v->IsNull() && v->GetLong(&n) == 1) result = n;
    });
    // With `code` given, the caller judges the condition itself. Without it, a raised condition is
    // a test failure.
    if (code) {
      *code = raised;
    } else {
      EXPECT_EQ(raised, 0u) << std::hex << raised;
    }
    return result;
  }
  // Creates n descriptors, counted from 0, each named "?". They must exist before a tree with
  // Param nodes is compiled.
  void Params(int32_t n) {
    TavCreateParams(Diagnostics(), n);
    for (int32_t i = 0; i < n; ++i) TavGetParam(Diagnostics(), i)->SetName(Ident("?"));
  }
  // Zero-based, unlike the tree maker: the descriptor of Param(1) is Desc(0).
  CTavParamDesc* Desc(int32_t i) { return TavGetParam(Diagnostics(), i); }
};

// --- Print -------------------------------------------------------------------------------

TEST_F(CaseExpr, PrintsEachFormWithItsFixedText) {
  struct Case {
    const char* name;
    // A maker instead of a finished node, because each tree is a move-only object built when its
    // case runs.
    std::function<Node()> make;
    const char* text;
  };
  // The texts are compared exactly, spaces included: both CASE forms begin with a space, and the
  // searched form has two spaces between CASE and WHEN, where the simple form prints its operand.
  const Case cases[] = {
      {"SimpleWithElse", [] { return SimpleCase(Col("A"), Nodes(Int(1), Int(2)), Int(3)); },
       " CASE A WHEN 1 THEN 2 ELSE 3 END"},
      {"SimpleTwoClausesNoElse",
       [] { return SimpleCase(Col("A", "T"), Nodes(Int(1), Int(2), Int(3), Col("B"))); },
       " CASE T.A WHEN 1 THEN 2 WHEN 3 THEN B END"},
      {"Searched", [] { return SearchedCase(Nodes(Eq(Col("A"), Int(1)), Int(2)), Int(3)); },
       " CASE  WHEN A=1 THEN 2 ELSE 3 END"},
      {"Coalesce", [] { return Coalesce(Nodes(Col("A"), Col("B"), Int(3))); }, "COALESCE (A, B, 3)"},
      {"CoalesceOfOne", [] { return Coalesce(Nodes(Col("A"))); }, "COALESCE (A)"},
      {"NullIf", [] { return NullIf(Col("A"), Int(1)); }, "NULLIF (A, 1)"},
  };
  for (const Case& c : cases) {
    Node node = c.make();
    EXPECT_EQ(PrintedSql(*node), c.text) << c.name;
    // A copy prints the same text.
    std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(node->Clone()));
    EXPECT_EQ(PrintedSql(*copy), c.text) << c.name;
    EXPECT_EQ(copy->Kind(), node->Kind()) << c.name;
  }
}

// The failing probe stands last in each form, as ELSE, THEN, final COALESCE operand or second
// NULLIF operand, so the text before it has already been written when the condition is raised.
TEST_F(CaseExpr, FailedPrintEmptiesTheTextAndRaisesAgain) {
  int32_t count = 0;
  auto probe = std::make_unique<Probe>(&count, 1);
  probe->SetPrintRaises(kProbeRaise);
  std::vector<std::function<Node(Node)>> forms = {
      [](Node p) { return SimpleCase(Int(1), Nodes(Int(1), Int(2)), std::move(p)); },
      [](Node p) { return SearchedCase(Nodes(Eq(Int(1), Int(1)), std::move(p))); },
      [](Node p) { return Coalesce(Nodes(Int(1), std::move(p))); },
      [](Node p) { return NullIf(Int(1), std::move(p)); },
  };
  for (auto& form : forms) {
    // Every form gets its own clone. The copy constructor carries the print failure along, so
    // setting it once on the original is enough.
    Node node = form(Node(probe->Clone()));
    // Even text that was there before the call has to be gone afterwards.
    CTavUcStr out("kept");
    EXPECT_EQ(RaisedBy([&] { node->Print(out); }), kProbeRaise);
    EXPECT_EQ(out.Length(), 0);
  }
}

// The executable nodes are classes of their own but report the kind of the parse node they came
// from, so code that branches on Kind() sees no difference after compiling.
TEST_F(CaseExpr, KindsAndCompiledNodesReportTheirParseKind) {
  Node simple = SimpleCase(Int(1), Nodes(Int(1), Int(2)));
  Node searched = SearchedCase(Nodes(Eq(Int(1), Int(1)), Int(2)));
  Node coalesce = Coalesce(Nodes(Int(1)));
  Node nullIf = NullIf(Int(1), Int(2));
  const std::pair<CTavNode*, int32_t> cases[] = {{simple.get(), kTavKindSimpleCase},
                                                 {searched.get(), kTavKindSearchedCase},
                                                 {coalesce.get(), kTavKindCoalesce},
                                                 {nullIf.get(), kTavKindNullIf}};
  for (const auto& [node, kind] : cases) {
    EXPECT_EQ(node->Kind(), kind);
    Compiled c = Compile(*node);
    ASSERT_EQ(c.code, 0u) << kind;
    EXPECT_EQ(c.node->Kind(), kind);
  }
  // The temporary result lives to the end of the full expression, so the raw pointer taken from it
  // is still valid inside the cast.
  EXPECT_NE(dynamic_cast<CTavNodeSimpleCaseExec*>(Compile(*simple).node.get()), nullptr);
  EXPECT_NE(dynamic_cast<CTavNodeSearchedCaseExec*>(Compile(*searched).node.get()), nullptr);
  EXPECT_NE(dynamic_cast<CTavNodeCoalesceExec*>(Compile(*coalesce).node.get()), nullptr);
}

// --- Result types and conditions -----------------------------------------------------------

TEST_F(CaseExpr, ResultTypeIsTheCommonTypeOfTheBranches) {
  // One row per combination of branch types. Rows with a nonzero `code` expect the compile to be
  // refused, and their type and length are not looked at.
  struct Case {
    const char* name;
    std::function<Node()> make;
    int32_t typeCode;  // 0: the condition below is raised
    uint32_t length;   // checked for character results
    TavConditionCode code;
  };
  // Mixed numeric branches widen, as INTEGER with DOUBLE gives DOUBLE, and CHAR branches of length
  // 2 and 4 give length 4. NULL branches add nothing to the type, so one made up only of NULLs has
  // no type and is refused, as is a mix of INTEGER and CHAR.
  const Case cases[] = {
      {"IntegerBranches", [] { return SearchedCase(Nodes(Eq(Int(1), Int(1)), Int(1)), Int(2)); },
       kTavTypeInteger, 0, 0},
      {"IntegerAndDoubleGiveDouble",
       [] { return SearchedCase(Nodes(Eq(Int(1), Int(1)), Int(1)), Dbl("1.5")); }, kTavTypeDouble, 0, 0},
      {"CharBranchesTakeTheLongerLength",
       [] { return SimpleCase(Int(1), Nodes(Int(1), Chr("ab")), Chr("abcd")); }, kTavTypeChar, 4, 0},
      {"NullBranchIsSkippedByTheFold",
       [] { return SimpleCase(Int(1), Nodes(Int(1), NullValue()), Chr("abc")); }, kTavTypeChar, 3, 0},
      {"CoalesceOfNullAndInteger", [] { return Coalesce(Nodes(NullValue(), Int(2))); }, kTavTypeInteger, 0, 0},
      {"CoalesceOfIntegerAndDouble", [] { return Coalesce(Nodes(Int(2), Dbl("2.5"))); }, kTavTypeDouble, 0, 0},
      {"NullIfOfIntegerAndDouble", [] { return NullIf(Int(1), Dbl("2.5")); }, kTavTypeDouble, 0, 0},
      {"NullIfOfNullAndChar", [] { return NullIf(NullValue(), Chr("ab")); }, kTavTypeChar, 2, 0},
      {"IncomparableThenAndElse",
       [] { return SearchedCase(Nodes(Eq(Int(1), Int(1)), Int(1)), Chr("a")); }, 0, 0,
       kTavErrDataTypesMismatch},
      {"IncomparableThenResults",
       [] { return SimpleCase(Int(1), Nodes(Int(1), Chr("a"), Int(2), Int(3))); }, 0, 0,
       kTavErrDataTypesMismatch},
      {"WhenValueNotComparableWithOperand",
       [] { return SimpleCase(Int(1), Nodes(Chr("a"), Int(1))); }, 0, 0, kTavErrDataTypesMismatch},
      {"IncomparableCoalesceOperands", [] { return Coalesce(Nodes(Int(1), Chr("a"))); }, 0, 0,
       kTavErrDataTypesMismatch},
      {"IncomparableNullIfOperands", [] { return NullIf(Chr("a"), Int(1)); }, 0, 0, kTavErrDataTypesMismatch},
      {"CaseOfOnlyNullResults",
       [] { return SearchedCase(Nodes(Eq(Int(1), Int(1)), NullValue()), NullValue()); }, 0, 0,
       kTavErrParamWrongPlace},
      {"SimpleCaseOfNullOperandAndNullWhen",
       [] { return SimpleCase(NullValue(), Nodes(NullValue(), Int(1))); }, 0, 0, kTavErrParamWrongPlace},
      {"CoalesceOfOnlyNulls", [] { return Coalesce(Nodes(NullValue(), NullValue())); }, 0, 0,
       kTavErrParamWrongPlace},
      {"NullIfOfTwoNulls", [] { return NullIf(NullValue(), NullValue()); }, 0, 0, kTavErrParamWrongPlace},
  };
  for (const Case& c : cases) {
    Node node = c.make();
    Compiled compiled = Compile(*node);
    EXPECT_EQ(compiled.code, c.code) << c.name << std::hex << " got " << compiled.code;
    if (c.code) {
      // A refused compile must hand back neither a node nor a half-filled descriptor: type and
      // name are both empty, although Compile had set a name.
      EXPECT_EQ(compiled.node, nullptr) << c.name;
      EXPECT_EQ(compiled.column.Type(), nullptr) << c.name;
      EXPECT_EQ(compiled.column.Name().Length(), 0) << c.name << ": the out descriptor is cleared";
      continue;
    }
    ASSERT_NE(compiled.node, nullptr) << c.name;
    ASSERT_NE(compiled.column.Type(), nullptr) << c.name;
    EXPECT_EQ(compiled.column.Type()->TypeCode(), c.typeCode) << c.name;
    // Length 0 marks a row whose length is of no interest, which is the case for the numeric
    // results.
    if (c.length) {
      EXPECT_EQ(compiled.column.Type()->Length(), c.length) << c.name;
    }
    // Expected for every accepted form, even when all branches are plain literals such as 1 and 2.
    EXPECT_EQ(compiled.column.Nullable(), 1) << c.name;
  }
}

// The first argument is the type so far, handed over by pointer, and the second is only read. No
// type yet gives a copy of the second, a null second gives back the same object, and INTEGER
// folded with DOUBLE gives DOUBLE.
TEST_F(CaseExpr, FoldCommonTypeKeepsCopiesAndReplaces) {
  CTavInteger integer;
  CTavDouble dbl;
  EXPECT_EQ(TavFoldCommonType(nullptr, nullptr), nullptr);
  std::unique_ptr<CTavValue> first(TavFoldCommonType(nullptr, &integer));
  ASSERT_NE(first, nullptr);
  // It must be a copy: `integer` lives on the stack, while the result is owned by a unique_ptr
  // that will delete it.
  EXPECT_NE(first.get(), &integer);
  EXPECT_EQ(first->TypeCode(), kTavTypeInteger);
  // Remembered because release() empties `first`. Afterwards the pointer is put back so that it is
  // owned again.
  CTavValue* same = first.get();
  EXPECT_EQ(TavFoldCommonType(first.release(), nullptr), same);
  first.reset(same);
  first.reset(TavFoldCommonType(first.release(), &dbl));
  EXPECT_EQ(first->TypeCode(), kTavTypeDouble);
  CTavChar chr(3);
  EXPECT_EQ(RaisedBy([&] { TavFoldCommonType(first.release(), &chr); }), kTavErrDataTypesMismatch);
}

// --- Values chosen ---------------------------------------------------------------------------

TEST_F(CaseExpr, EvaluatesTheChosenBranch) {
  // `value` is empty where NULL is expected, and a `typeCode` of 0 leaves the type of the answer
  // unchecked.
  struct Case {
    const char* name;
    std::function<Node()> make;
    std::optional<int32_t> value;
    int32_t typeCode = 0;  // of the answered value object when not 0
  };
  // In the first case the operand 2 misses WHEN 1, then meets WHEN 2 twice, and the earlier clause
  // wins with 20. In the COALESCE of nulls, the last operand is a CASE that matches nothing, whose
  // null is typed INTEGER, and that type shows that the last operand's own null is answered. Equal
  // integers in NULLIF give a null typed DOUBLE, equal characters one typed CHAR.
  const Case cases[] = {
      {"SimpleFirstMatchingClause",
       [] { return SimpleCase(Int(2), Nodes(Int(1), Int(10), Int(2), Int(20), Int(2), Int(30)), Int(40)); }, 20},
      {"SimpleNoMatchTakesElse", [] { return SimpleCase(Int(5), Nodes(Int(1), Int(10)), Int(40)); }, 40},
      {"SimpleNoMatchWithoutElseIsNull", [] { return SimpleCase(Int(5), Nodes(Int(1), Int(10))); },
       std::nullopt, kTavTypeInteger},
      {"SearchedFirstTrueCondition",
       [] { return SearchedCase(Nodes(Eq(Int(1), Int(2)), Int(1), Eq(Int(2), Int(2)), Int(2), Lt(Int(0), Int(1)), Int(3))); }, 2},
      {"SearchedUnknownConditionIsNotTrue",
       [] { return SearchedCase(Nodes(Eq(NullValue(), Int(1)), Int(1)), Int(2)); }, 2},
      {"SearchedWithoutElseIsNull", [] { return SearchedCase(Nodes(Eq(Int(1), Int(2)), Int(1))); },
       std::nullopt},
      {"CaseReturnsTheBranchesOwnValue",
       [] { return SearchedCase(Nodes(Eq(Int(1), Int(1)), Chr("7")), Chr("123")); }, 7, kTavTypeChar},
      {"CoalesceFirstNonNull", [] { return Coalesce(Nodes(NullValue(), Int(3), Int(4))); }, 3},
      {"CoalesceOfNullsGivesTheLastNull",
       [] { return Coalesce(Nodes(NullValue(), SimpleCase(Int(1), Nodes(Int(2), Int(2))))); }, std::nullopt,
       kTavTypeInteger},
      {"NullIfOfOneAndNullIsOne", [] { return NullIf(Int(1), NullValue()); }, 1},
      {"NullIfOfNullAndOneIsNull", [] { return NullIf(NullValue(), Int(1)); }, std::nullopt},
      {"NullIfOfEqualValuesIsDoubleNull", [] { return NullIf(Int(2), Int(2)); }, std::nullopt, kTavTypeDouble},
      {"NullIfOfDifferentValuesIsTheFirst", [] { return NullIf(Int(1), Int(2)); }, 1},
      {"NullIfOfEqualCharsIsCharNull", [] { return NullIf(Chr("ab"), Chr("ab")); }, std::nullopt, kTavTypeChar},
  };
  for (const Case& c : cases) {
    Node node = c.make();
    // Compiled once and evaluated twice below, so state left over from the first evaluation would
    // show in the second.
    Compiled compiled = Compile(*node);
    ASSERT_EQ(compiled.code, 0u) << c.name << std::hex << " " << compiled.code;
    int32_t typeCode = 0;
    // Twice: the NULL value survives a row that chose a branch.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(Run(*compiled.node, nullptr, &typeCode), c.value) << c.name;
      if (c.typeCode) {
        EXPECT_EQ(typeCode, c.typeCode) << c.name;
      }
    }
  }
}

// Unchosen parts are mostly probes that raise, so evaluating one changes both its counter and the
// condition code. An expression such as CASE that guards a failing operand depends on this order.
TEST_F(CaseExpr, BranchesNotChosenAreNeverEvaluated) {
  struct Case {
    const char* name;
    std::function<Node(int32_t*, int32_t*)> make;  // counters of a first and a second probe
    std::optional<int32_t> value;
    // Exact numbers of evaluations, so a part evaluated twice is caught as well as one evaluated
    // too early.
    int32_t firstCount;
    int32_t secondCount;
    TavConditionCode code = 0;
  };
  // A NULL operand of a simple CASE can match nothing, so no WHEN value is evaluated and the ELSE
  // value, or NULL, is the answer. A NULL WHEN value is evaluated and then passed over: operand 4
  // skips it, meets WHEN 4 and gives 5.
  const Case cases[] = {
      {"CoalesceStopsAtFirstValue",
       [](int32_t* a, int32_t* b) { return Coalesce(Nodes(ProbeOf(a, 1), ProbeOf(b, 2, kProbeRaise))); }, 1, 1, 0},
      {"CoalescePassesNullOperands",
       [](int32_t* a, int32_t* b) { return Coalesce(Nodes(ProbeOf(a, std::nullopt), ProbeOf(b, 2))); }, 2, 1, 1},
      {"NullOperandEvaluatesNoWhenValue",
       [](int32_t* a, int32_t* b) {
         return SimpleCase(ProbeOf(a, std::nullopt), Nodes(ProbeOf(b, 1, kProbeRaise), Chr("a")));
       },
       std::nullopt, 1, 0},
      {"NullWhenValueNeverMatchesANullOperand",
       [](int32_t* a, int32_t* b) {
         return SimpleCase(ProbeOf(a, std::nullopt), Nodes(ProbeOf(b, std::nullopt), Int(1)), Int(2));
       },
       2, 1, 0},
      {"NullWhenValueIsSkipped",
       [](int32_t* a, int32_t* b) {
         return SimpleCase(ProbeOf(a, 4), Nodes(ProbeOf(b, std::nullopt), Int(1), Int(4), Int(5)));
       },
       5, 1, 1},
      {"OperandIsEvaluatedOnce",
       [](int32_t* a, int32_t*) { return SimpleCase(ProbeOf(a, 9), Nodes(Int(1), Int(1), Int(2), Int(2), Int(3), Int(3))); },
       std::nullopt, 1, 0},
      {"LaterWhenAndThenAreNotEvaluated",
       [](int32_t* a, int32_t* b) {
         // One counter stands behind the later WHEN, the later THEN and the ELSE, so a count of 0
         // clears all three at once.
         return SimpleCase(Int(1), Nodes(Int(1), ProbeOf(a, 5), ProbeOf(b, 1, kProbeRaise), ProbeOf(b, 6, kProbeRaise)),
                           ProbeOf(b, 0, kProbeRaise));
       },
       5, 1, 0},
      {"ThenOfFailedClauseIsNotEvaluated",
       [](int32_t* a, int32_t* b) {
         return SimpleCase(Int(1), Nodes(Int(2), ProbeOf(b, 0, kProbeRaise)), ProbeOf(a, 7));
       },
       7, 1, 0},
      {"SearchedSkipsThenOfFalseConditionsAndElse",
       [](int32_t* a, int32_t* b) {
         // The second condition, 2=2, is true and gives 3. The THEN of the first clause, the whole
         // third clause and the ELSE share the counter that must stay 0.
         return SearchedCase(Nodes(Eq(Int(1), Int(2)), ProbeOf(b, 0, kProbeRaise), Eq(Int(2), Int(2)), ProbeOf(a, 3),
                                   Eq(ProbeOf(b, 0, kProbeRaise), Int(0)), ProbeOf(b, 0, kProbeRaise)),
                             ProbeOf(b, 0, kProbeRaise));
       },
       3, 1, 0},
      {"ErrorOfTheChosenBranchPassesThrough",
       [](int32_t* a, int32_t* b) { return Coalesce(Nodes(ProbeOf(a, std::nullopt), ProbeOf(b, 1, kProbeRaise))); },
       std::nullopt, 1, 1, kProbeRaise},
      {"NullIfEvaluatesBothOperandsOnce",
       [](int32_t* a, int32_t* b) { return NullIf(ProbeOf(a, 3), ProbeOf(b, 3)); }, std::nullopt, 1, 1},
  };
  for (const Case& c : cases) {
    // Declared before the trees, which hold pointers to both counters, so that they are destroyed
    // after them.
    int32_t first = 0;
    int32_t second = 0;
    Node node = c.make(&first, &second);
    Compiled compiled = Compile(*node);
    ASSERT_EQ(compiled.code, 0u) << c.name << std::hex << " " << compiled.code;
    TavConditionCode code = 0;
    const std::optional<int32_t> value = Run(*compiled.node, &code);
    EXPECT_EQ(code, c.code) << c.name;
    // When a condition is expected there is no answer to compare, only the code and the counts.
    if (!c.code) {
      EXPECT_EQ(value, c.value) << c.name;
    }
    EXPECT_EQ(first, c.firstCount) << c.name;
    EXPECT_EQ(second, c.secondCount) << c.name;
  }
}

// The answer is the chosen branch's own value object, of its own type; the
// consumer converts it into the result column.
TEST_F(CaseExpr, ChosenBranchKeepsItsOwnType) {
  // Condition 1=1 picks the INTEGER probe and 1=2 falls through to the DECIMAL literal. The column
  // is DECIMAL either way, because the type is fixed when compiling, before any branch is chosen.
  for (bool first : {true, false}) {
    int32_t count = 0;
    Node node = SearchedCase(Nodes(Eq(Int(1), Int(first ? 1 : 2)), ProbeOf(&count, 4)),
                             Literal(new CTavDecimal(5, 1)));
    Compiled compiled = Compile(*node);
    ASSERT_EQ(compiled.code, 0u) << std::hex << compiled.code;
    EXPECT_EQ(compiled.column.Type()->TypeCode(), kTavTypeDecimal);
    int32_t typeCode = 0;
    // Only the type of the answering object matters here, so the returned value is dropped.
    Run(*compiled.node, nullptr, &typeCode);
    if (first) {
      EXPECT_EQ(typeCode, kTavTypeInteger);
    } else {
      EXPECT_NE(typeCode, kTavTypeInteger);
    }
    // The probe is evaluated only in the round that chooses it.
    EXPECT_EQ(count, first ? 1 : 0);
  }
}

// Uses the executable node without the compile step, which is the only way here to reach unfilled
// slots and positions out of range.
TEST_F(CaseExpr, ExecutableCoalesceBuiltDirectly) {
  int32_t a = 0;
  int32_t b = 0;
  CTavNodeCoalesceExec exec(2);
  EXPECT_EQ(exec.Count(), 2);
  // Positions outside 0 to Count() - 1 answer null, here one below and one above the two slots.
  EXPECT_EQ(exec.Item(-1), nullptr);
  EXPECT_EQ(exec.Item(2), nullptr);
  // A slot not filled yet is refused, not followed.
  EXPECT_EQ(RaisedBy([&] { exec.Evaluate(&Context()); }), kTavErrFeatureNotSupported);
  exec.SetItem(0, new Probe(&a, std::nullopt));
  exec.SetItem(1, new Probe(&b, 8));
  exec.SetItem(5, new Probe(&b, 9));  // outside the slots: deleted, not kept
  EXPECT_EQ(Run(exec), 8);
  exec.SetItem(0, new Probe(&a, 4));  // replaces (and deletes) the first operand
  EXPECT_EQ(Run(exec), 4);
  // Two evaluations through the shared counter: one by the first probe, which gave NULL, and one
  // by its replacement.
  EXPECT_EQ(a, 2);
  // The second run stopped at the value 4, so the operand answering 8 was evaluated in the first
  // run only.
  EXPECT_EQ(b, 1);
  CTavNodeCoalesceExec empty(0);
  EXPECT_EQ(empty.Count(), 0);
  // With no operand there is no value to answer, so this raises instead of giving NULL.
  EXPECT_EQ(RaisedBy([&] { empty.Evaluate(&Context()); }), kTavErrFeatureNotSupported);
}

TEST_F(CaseExpr, MalformedTreesAreRefused) {
  // An odd item list cannot have come from the parser.
  auto odd = std::make_unique<CTavNodeSearchedCase>();
  // A condition without its result: the list must hold pairs.
  std::vector<Node> items = Nodes(Eq(Int(1), Int(1)));
  FillList(*odd, items);
  EXPECT_EQ(Compile(*odd).code, kTavErrFeatureNotSupported);
  auto noOperand = std::make_unique<CTavNodeSimpleCase>();
  items = Nodes(Int(1), Int(2));
  FillList(*noOperand, items);
  EXPECT_EQ(Compile(*noOperand).code, kTavErrFeatureNotSupported);
  // An empty COALESCE is refused with the code used when no operand has a type, unlike the other
  // malformed trees here.
  EXPECT_EQ(Compile(*Coalesce({})).code, kTavErrParamWrongPlace);
  CTavNodeNullIf halfNullIf;
  // Only the left operand is set. The compile has to notice the missing right one before using it.
  halfNullIf.SetLeft(Int(1).release());
  EXPECT_EQ(Compile(halfNullIf).code, kTavErrFeatureNotSupported);
  // A parse node is not executable.
  EXPECT_EQ(RaisedBy([&] { halfNullIf.Evaluate(&Context()); }), kTavErrFeatureNotSupported);
}

// --- Dynamic parameters ---------------------------------------------------------------------

TEST_F(CaseExpr, ParametersTakeTheTypeOfTheirPosition) {
  // A parameter has no type of its own, so it takes one from its neighbours. Where these are
  // parameters as well, there is nothing to take and the compile is refused.
  struct Case {
    const char* name;
    std::function<Node()> make;
    int32_t typeCode;  // of parameter 1; 0 when the compile raises `code`
    // Compared with the descriptor's Mode(): 0 for a parameter used as CASE operand or WHEN value,
    // 1 for a result or an operand of COALESCE or NULLIF.
    int32_t nullable;
    TavConditionCode code;
  };
  // The type comes from the whole group, not the nearest neighbour: a THEN parameter beside
  // results of INTEGER 3 and DOUBLE 2.5 becomes DOUBLE. Two parameters are refused as operand and
  // WHEN value even though the THEN result has a type, because results and compared values are
  // typed separately.
  const Case cases[] = {
      {"OperandTakesTheFirstWhenType", [] { return SimpleCase(Param(1), Nodes(Chr("ab"), Int(1), Chr("abc"), Int(2))); },
       kTavTypeChar, 0, 0},
      {"WhenTakesTheOperandType", [] { return SimpleCase(Dbl("1.5"), Nodes(Param(1), Int(1))); }, kTavTypeDouble, 0, 0},
      {"ThenTakesTheCommonResultType",
       [] { return SimpleCase(Int(1), Nodes(Int(1), Param(1), Int(2), Int(3)), Dbl("2.5")); }, kTavTypeDouble, 1, 0},
      {"ElseTakesTheResultType", [] { return SearchedCase(Nodes(Eq(Int(1), Int(1)), Chr("abc")), Param(1)); },
       kTavTypeChar, 1, 0},
      {"SearchedThenTakesTheResultType", [] { return SearchedCase(Nodes(Eq(Int(1), Int(1)), Param(1)), Int(3)); },
       kTavTypeInteger, 1, 0},
      {"CoalesceOperandTakesTheResultType", [] { return Coalesce(Nodes(Param(1), Dbl("1.5"), Int(1))); },
       kTavTypeDouble, 1, 0},
      {"NullIfFirstTakesTheSecondsType", [] { return NullIf(Param(1), Chr("ab")); }, kTavTypeChar, 1, 0},
      {"NullIfSecondTakesTheFirstsType", [] { return NullIf(Int(4), Param(1)); }, kTavTypeInteger, 1, 0},
      {"OperandAndWhenBothParameters", [] { return SimpleCase(Param(1), Nodes(Param(2), Int(1))); }, 0, 0,
       kTavErrParamWrongPlace},
      {"AllResultsParameters", [] { return SearchedCase(Nodes(Eq(Int(1), Int(1)), Param(1)), Param(2)); }, 0, 0,
       kTavErrParamWrongPlace},
      {"SimpleCaseResultsOnlyParameters", [] { return SimpleCase(Int(1), Nodes(Int(1), Param(1))); }, 0, 0,
       kTavErrParamWrongPlace},
      {"CoalesceOfParameters", [] { return Coalesce(Nodes(Param(1), Param(2))); }, 0, 0, kTavErrParamWrongPlace},
      {"NullIfOfParameters", [] { return NullIf(Param(1), Param(2)); }, 0, 0, kTavErrParamWrongPlace},
  };
  for (const Case& c : cases) {
    // Descriptors are created anew for each case, two of them because some cases use Param(2).
    Params(2);
    Node node = c.make();
    Compiled compiled = Compile(*node);
    EXPECT_EQ(compiled.code, c.code) << c.name << std::hex << " got " << compiled.code;
    if (c.code) continue;
    // A null value would mean that the compile succeeded without giving the parameter a type.
    ASSERT_NE(Desc(0)->Value(), nullptr) << c.name;
    EXPECT_EQ(Desc(0)->Value()->TypeCode(), c.typeCode) << c.name;
    EXPECT_EQ(Desc(0)->Mode(), c.nullable) << c.name;
  }
}

// --- Query blocks over the in-memory driver ----------------------------------------------

// T(A, B): (1, 10), (2, NULL), (NULL, 30); U(A, B): (1, 100), (2, 200).
class CaseQuery : public ::testing::Test, public TavMemFixture {
 protected:
  CaseQuery() {
    IntTable(Dbms(), "T", {"A", "B"}, {{1, 10}, {2, kNull}, {kNull, 30}});
    IntTable(Dbms(), "U", {"A", "B"}, {{1, 100}, {2, 200}});
  }
  // Builds SELECT items FROM T, with a WHERE clause when one is given.
  static Query OnT(std::vector<Node> items, Node where = nullptr) {
    QueryParts p;
    p.from = From(Nodes(Table("T")));
    p.select = Select(std::move(items));
    p.where = std::move(where);
    return MakeQuery(std::move(p));
  }
  // The queries have no ORDER BY, so rows are compared as sorted text. The order is that of
  // strings, which puts "10|..." before "NULL|...".
  static std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

// Only the simple CASE takes a name, that of its operand column A. The other forms give an empty
// name, and the explicit name X in the last item wins over the operand's B.
TEST_F(CaseQuery, ResultColumnsAreNamedLikeTheSimpleCaseOperand) {
  const Query query = OnT(Nodes(Item(SimpleCase(Col("A", "T"), Nodes(Int(1), Col("B", "T")))),
                                Item(SearchedCase(Nodes(IsNull(Col("A", "T")), Int(1)), Col("A", "T"))),
                                Item(Coalesce(Nodes(Col("B", "T"), Col("A", "T")))),
                                Item(NullIf(Col("A", "T"), Int(1))),
                                Item(SimpleCase(Col("B", "T"), Nodes(Int(1), Int(2))), "X")));
  CompiledQuery compiled(*query, *this);
  ASSERT_EQ(compiled.Code(), 0u) << std::hex << compiled.Code();
  ASSERT_EQ(compiled.ColumnCount(), 5);
  const char16_t* names[] = {u"A", u"", u"", u"", u"X"};
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(Str(compiled.Columns()->At(i).Name().Name()), names[i]) << "column " << i;
  // Row (2, NULL) as an example: the simple CASE matches nothing and gives NULL, the searched one
  // takes its ELSE 2, COALESCE skips the null B and gives 2, NULLIF(2, 1) gives 2, and the last
  // CASE gives NULL.
  EXPECT_EQ(Sorted(compiled.Run().rows),
            (std::vector<std::string>{"10|1|10|NULL|NULL", "NULL|1|30|NULL|NULL", "NULL|2|2|2|NULL"}));
}

// A comparison inside a CASE holds only where the CASE reaches it: offered
// to the driver as a restriction it would drop the rows of the other branch.
TEST_F(CaseQuery, ComparisonInsideCaseIsNeverPushedDown) {
  // The filter is CASE WHEN A=1 THEN 0 ELSE 1 END = 1. It rejects A=1 and keeps both 2 and NULL,
  // whose comparison is unknown and so falls to ELSE. Pushing A=1 down would fetch just the one
  // row that the filter rejects.
  const Query query =
      OnT(Nodes(Item(Col("A", "T"))),
          Eq(SearchedCase(Nodes(Eq(Col("A", "T"), Int(1)), Int(0)), Int(1)), Int(1)));
  CompiledQuery compiled(*query, *this);
  ASSERT_EQ(compiled.Code(), 0u) << std::hex << compiled.Code();
  EXPECT_EQ(Sorted(compiled.Run().rows), (std::vector<std::string>{"2", "NULL"}));
  // Checks the driver's log as well as the rows, since no cursor may have been given a condition
  // at all.
  for (const TavMemCursorRecord& cursor : Log().mCursors) EXPECT_TRUE(cursor.mConditions.empty());
}

// An outer reference in any part (here before a local column that is
// compiled after it) makes the subquery correlated.
TEST_F(CaseQuery, OuterReferenceInAnyBranchCorrelatesTheSubquery) {
  // T.A 1 and 2 each find their own U row through the subquery's WHERE;
  // an answer kept from the first outer row would match T.A 1 only.
  const std::function<Node()> forms[] = {
      [] { return Coalesce(Nodes(Col("A", "T"), Col("B", "U"))); },
      [] { return SimpleCase(Col("A", "T"), Nodes(Int(1), Int(1), Int(2), Int(2)), Col("B", "U")); },
      [] {
        // The outer column comes first and the local U.B last, so a flag that is overwritten by
        // compiling the later branch would be lost.
        return SearchedCase(Nodes(Eq(Col("A", "T"), Int(2)), Int(2), Eq(Col("A", "T"), Int(1)), Int(1)),
                            Col("B", "U"));
      },
      [] { return NullIf(Col("A", "T"), Col("B", "U")); },
  };
  for (const auto& form : forms) {
    // The subquery is SELECT U.A FROM U WHERE U.A = form. For T.A = 1 each form gives 1 and for
    // T.A = 2 it gives 2, so each outer row finds its own partner. For a null T.A the form gives
    // NULL or U.B, which is 100 or 200 and equals no U.A, so that row drops out.
    QueryParts inner;
    inner.from = From(Nodes(Table("U")));
    inner.select = Select(Nodes(Item(Col("A", "U"))));
    inner.where = Eq(Col("A", "U"), form());
    const Query query = OnT(Nodes(Item(Col("A", "T"))), Eq(Col("A", "T"), Subquery(MakeQuery(std::move(inner)))));
    SCOPED_TRACE(PrintedSql(*query));
    CompiledQuery compiled(*query, *this);
    ASSERT_EQ(compiled.Code(), 0u) << std::hex << compiled.Code();
    const QueryResult result = compiled.Run();
    EXPECT_EQ(result.code, 0u) << std::hex << result.code;
    EXPECT_EQ(Sorted(result.rows), (std::vector<std::string>{"1", "2"}));
  }
}

// --- Generated queries against SQLite -----------------------------------------------------

using Cell = std::optional<int32_t>;
struct GenTable {
  const char* name;
  std::vector<std::vector<Cell>> rows;  // columns A, B, C
};

// Draws random query trees that both engines accept. Nesting is bounded by the depth handed down,
// and the random engine belongs to the caller, so a seed determines the sequence of queries.
class Generator {
 public:
  Generator(std::mt19937& random, bool twoTables) : mRandom(random), mTwo(twoTables) {}

  Node Value(int depth) {
    // At depth 0 only a column or a literal can be drawn, which ends the recursion. Otherwise 6
    // falls to the default, so columns come up twice as often as any other form.
    const int pick = depth <= 0 ? Draw(0, 1) : Draw(0, 6);
    switch (pick) {
      case 0: return Column();
      // Literals have the same range, 0 to 4, as the generated cells, so that equality matches
      // happen often.
      case 1: return Int(Draw(0, 4));
      case 2: {
        std::vector<Node> clauses;
        const int n = Draw(1, 3);
        for (int i = 0; i < n; ++i) {
          // Half of the WHEN values are plain literals and the rest nested expressions.
          clauses.push_back(Draw(0, 1) ? Int(Draw(0, 4)) : Value(depth - 1));
          clauses.push_back(Value(depth - 1));
        }
        return SimpleCase(Value(depth - 1), std::move(clauses), Draw(0, 1) ? Value(depth - 1) : nullptr);
      }
      case 3: {
        std::vector<Node> clauses;
        const int n = Draw(1, 3);
        for (int i = 0; i < n; ++i) {
          clauses.push_back(Predicate(depth - 1));
          clauses.push_back(Value(depth - 1));
        }
        return SearchedCase(std::move(clauses), Draw(0, 1) ? Value(depth - 1) : nullptr);
      }
      case 4: {
        std::vector<Node> items;
        const int n = Draw(2, 3);  // SQLite refuses COALESCE of one operand
        for (int i = 0; i < n; ++i) items.push_back(Value(depth - 1));
        return Coalesce(std::move(items));
      }
      case 5: return NullIf(Value(depth - 1), Value(depth - 1));
      default: return Column();
    }
  }

  Node Predicate(int depth) {
    // AND, OR and NOT are drawn only above depth 0 and go down one level. The comparisons keep the
    // depth, but Value lowers it before it asks for another predicate, so the mutual recursion
    // ends.
    switch (Draw(0, depth <= 0 ? 3 : 5)) {
      case 0: return Eq(Value(depth), Value(depth));
      case 1: return Lt(Value(depth), Value(depth));
      case 2: return Ne(Value(depth), Int(Draw(0, 4)));
      case 3: return IsNull(Value(depth));
      case 4: return And(Predicate(depth - 1), Predicate(depth - 1));
      // NOT is drawn only as the right side of an OR, where an unknown operand has to stay
      // unknown.
      default: return Or(Predicate(depth - 1), Not(Predicate(depth - 1)));
    }
  }

  Query Make() {
    std::vector<Node> items;
    const int n = Draw(1, 3);
    // Depth 2 allows a conditional expression inside another one, with columns and literals at the
    // bottom.
    for (int i = 0; i < n; ++i) items.push_back(Item(Value(2)));
    QueryParts p;
    // Two tables without a join condition form a cross product, at most 7 times 7 = 49 rows before
    // the WHERE clause.
    p.from = mTwo ? From(Nodes(Table("T"), Table("U"))) : From(Nodes(Table("T")));
    p.select = Select(std::move(items));
    // Zero is one of three outcomes, so about one query in three has no WHERE clause.
    if (Draw(0, 2)) p.where = Predicate(2);
    return MakeQuery(std::move(p));
  }

 private:
  int Draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(mRandom); }
  Node Column() {
    const char* names[] = {"A", "B", "C"};
    // With one table the second draw is skipped by the short circuit, and U is not referred to.
    const char* table = mTwo && Draw(0, 1) ? "U" : "T";
    return Col(names[Draw(0, 2)], table);
  }
  // A reference, so draws made here advance the engine that also produces the table data.
  std::mt19937& mRandom;
  bool mTwo;
};

// Fills both tables even when the query will use T alone. Zero rows is a possible draw, so empty
// tables are covered too.
std::vector<GenTable> MakeData(std::mt19937& random) {
  std::vector<GenTable> tables = {{"T", {}}, {"U", {}}};
  for (GenTable& t : tables) {
    const int rows = std::uniform_int_distribution<int>(0, 7)(random);
    for (int r = 0; r < rows; ++r) {
      std::vector<Cell> row;
      for (int c = 0; c < 3; ++c) {
        // About one cell in five is NULL, which makes unknown comparisons and null operands
        // common.
        if (std::uniform_int_distribution<int>(0, 4)(random) == 0)
          row.push_back(std::nullopt);
        else
          row.push_back(std::uniform_int_distribution<int32_t>(0, 4)(random));
      }
      t.rows.push_back(std::move(row));
    }
  }
  return tables;
}

// The rows of `sql` over `tables` as SQLite gives them, sorted.
bool SqliteRows(const std::vector<GenTable>& tables, const std::string& sql, std::vector<std::string>* rows,
                std::string* error) {
  // The database lives in memory and is built anew for each call, so no rows carry over between
  // queries.
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return false;
  for (const GenTable& t : tables) {
    std::string script = std::string("CREATE TABLE ") + t.name + " (A INTEGER, B INTEGER, C INTEGER);";
    for (const auto& row : t.rows) {
      script += std::string("INSERT INTO ") + t.name + " VALUES (";
      for (size_t i = 0; i < row.size(); ++i)
        script += (i ? ", " : "") + (row[i] ? std::to_string(*row[i]) : std::string("NULL"));
      script += ");";
    }
    sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_stmt* select = nullptr;
  bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) == SQLITE_OK;
  if (ok) {
    // Declared outside the loop because its last value is needed afterwards: SQLITE_DONE means
    // that all rows were read, anything else is an error in the middle of the query.
    int step;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) {
      ResultRow row;
      for (int i = 0; i < sqlite3_column_count(select); ++i) {
        // The type has to be asked first, because SQLite's integer accessor gives 0 for NULL and
        // the two would look alike.
        if (sqlite3_column_type(select, i) == SQLITE_NULL)
          row.push_back(std::nullopt);
        else
          row.push_back(int32_t(sqlite3_column_int64(select, i)));
      }
      // The rows are written as text by a shared helper, so that they can be compared as strings
      // with those of the engine under test.
      rows->push_back(RowText(row));
    }
    ok = step == SQLITE_DONE;
  }
  // The message belongs to the connection, so it is copied before the close. The statement is
  // finalized first because SQLite will not close a connection with open statements; finalizing a
  // null statement does nothing.
  if (!ok) *error = sqlite3_errmsg(db);
  sqlite3_finalize(select);
  sqlite3_close(db);
  std::sort(rows->begin(), rows->end());
  return ok;
}

// Switches push-down for one scope. The destructor sets it back to 1, not to the earlier value,
// and does so also when a failed ASSERT leaves the test early, so later tests run with push-down
// on.
struct PushDownSetting {
  explicit PushDownSetting(int enabled) { TavSetPushDownEnabled(enabled); }
  ~PushDownSetting() { TavSetPushDownEnabled(1); }
};

// The in-memory engine as a plain object, so that the test can create a new one for every pass
// instead of one per test.
struct Engine : TavMemFixture {};

struct OracleSeed {
  // Becomes part of the test's name, so it must be unique and consist of letters, digits or
  // underscores.
  const char* name;
  uint32_t seed;
  bool twoTables;
};

class CaseOracle : public ::testing::TestWithParam<OracleSeed> {};

TEST_P(CaseOracle, GeneratedConditionalExpressionsGiveSqlitesRows) {
  const OracleSeed& p = GetParam();
  // One engine feeds all 150 rounds, data first and then the query. Adding or removing a draw
  // anywhere changes every round after it.
  std::mt19937 random(p.seed);
  for (int q = 0; q < 150; ++q) {
    const std::vector<GenTable> data = MakeData(random);
    Generator generator(random, p.twoTables);
    const Query query = generator.Make();
    // SQLite runs the text printed from the tree, so a wrong Print shows up here as a syntax error
    // or as different rows.
    const std::string sql = PrintedSql(*query);
    SCOPED_TRACE("query " + std::to_string(q) + ": " + sql);
    std::vector<std::string> expected;
    std::string error;
    ASSERT_TRUE(SqliteRows(data, sql, &expected, &error)) << "SQLite: " << error;
    // Push-down may change how rows are fetched but not which rows come out, so both settings are
    // held against the same expected rows.
    for (int pushDown : {1, 0}) {
      PushDownSetting setting(pushDown);
      Engine engine;
      for (const GenTable& t : data) {
        TavMemTableData& table = engine.Dbms().CreateTable(t.name);
        for (const char* c : {"A", "B", "C"}) table.AddColumn(c, CTavInteger());
        for (const auto& row : t.rows) {
          // `cells` owns the values and `values` only points to them. Each one is allocated
          // separately, so the pointers stay valid while the vector grows.
          std::vector<std::unique_ptr<CTavInteger>> cells;
          std::vector<const CTavValue*> values;
          for (const Cell& cell : row) {
            cells.push_back(std::make_unique<CTavInteger>());
            if (cell) cells.back()->SetLong(*cell);
            // A NULL cell is passed as a null pointer, not as the integer object.
            values.push_back(cell ? cells.back().get() : nullptr);
          }
          table.AddRow(values);
        }
      }
      // Each pass compiles its own copy, so the tree behind the printed text stays as it was
      // drawn.
      const Query copy(query->Clone());
      CompiledQuery compiled(*copy, engine);
      ASSERT_EQ(compiled.Code(), 0u) << "compile raised " << std::hex << compiled.Code();
      QueryResult result = compiled.Run();
      ASSERT_EQ(result.code, 0u) << "run raised " << std::hex << result.code;
      // Sorted like SQLite's rows, since neither side promises an order. Duplicates are kept, so a
      // row that comes out too often is a difference as well.
      std::sort(result.rows.begin(), result.rows.end());
      EXPECT_EQ(result.rows, expected) << "push-down " << pushDown;
    }
  }
}

// Fixed seeds make a failure repeatable; the trace gives the number and text of the query that
// failed.
const OracleSeed kSeeds[] = {
    {"OneTableSeed5", 5, false},
    {"OneTableSeed77", 77, false},
    {"TwoTablesSeed11", 11, true},
    {"TwoTablesSeed4242", 4242, true},
};

INSTANTIATE_TEST_SUITE_P(CaseOracle, CaseOracle, ::testing::ValuesIn(kSeeds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
