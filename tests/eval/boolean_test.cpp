// Tests of the boolean connectives: the truth tables of OR, AND and NOT with
// their early stops, print forms, compile flags (push-down word, correlated
// flag), failure clean-up, IS TRUE/FALSE/UNKNOWN, and AND's removal of
// pushed conjuncts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/boolean.h"
#include "tav/sql/eval/context.h"
#include "tests/foundation/raised.h"

namespace {

// The code expected when a connective is tested with no operand, and when an IS TRUE node is
// compiled.
constexpr TavConditionCode kNotSupported = 0x0A00;

// Builds the string from the stated length, not up to a terminator, so a comparison with a literal
// also checks how long the printed text is.
std::u16string Str(const CTavUcStr& s) { return std::u16string(s.Text(), size_t(s.Length())); }

// What a predicate leaf and its compiled copies report.
struct Probe {
  int tests = 0;
  int compiles = 0;
  // Starts at a value that no test puts into mPushDown, so a leaf that was not compiled differs
  // from one that saw 0.
  int32_t pushDownSeen = -1;
};

// A predicate leaf answering a fixed truth; it prints its text, counts its
// tests and records the push-down word it was compiled with.
class CTruthNode : public CTavNode {
 public:
  // Keeps only pointers to the probe and the text. The probe must outlive the node and every copy
  // compiled from it.
  CTruthNode(int truth, Probe* probe, const char* text = "p", int32_t kind = kTavKindNone)
      : mTruth(truth), mProbe(probe), mText(text), mKind(kind) {}
  // A memberwise copy shares the probe pointer and takes over the failure flags, so clones and
  // compiled copies add to the same counters as the original.
  CTruthNode(const CTruthNode& other) = default;
  CTruthNode* Clone() const override { return new CTruthNode(*this); }

  // Returns the node itself, so a leaf can be built, switched and handed to a connective in one
  // expression.
  CTruthNode* Correlated() { mCorrelated = true; return this; }
  CTruthNode* FailsToCompile() { mFails = true; return this; }
  CTruthNode* FailsToPrint() { mFailsPrint = true; return this; }

  int32_t Kind() override { return mKind; }
  int Print(CTavUcStr& out) override {
    // Fails before appending anything, so whatever happens to the text already in `out` is the
    // work of the connective above.
    if (mFailsPrint) return TavThrow(0xA00C, 0, nullptr);
    out.Append(mText);
    return 1;
  }
  // The count, the push-down word and the correlated flag are recorded before the failure check,
  // so a compile that fails still leaves its traces for the test to read.
  CTavNode* CompilePredicate(CTavExecContext*, CTavCompileContext* cc) override {
    ++mProbe->compiles;
    mProbe->pushDownSeen = cc->mPushDown;
    if (mCorrelated) cc->mCorrelated = 1;
    // The comma drops the result of TavThrow, so that this pointer-returning method can answer
    // null.
    if (mFails) return TavThrow(0x2203, 0, nullptr), nullptr;
    return new CTruthNode(*this);
  }
  int Test(CTavExecContext*) override {
    ++mProbe->tests;
    return mTruth;
  }

 private:
  int mTruth;
  Probe* mProbe;
  const char* mText;
  int32_t mKind;
  bool mCorrelated = false;
  bool mFails = false;
  bool mFailsPrint = false;
};

// Builds a two-operand connective that takes over both raw pointers. A null operand is allowed and
// leaves that side empty. Callers that nest the result pass it on with release().
template <class Node>
std::unique_ptr<Node> Binary(CTavNode* left, CTavNode* right) {
  auto node = std::make_unique<Node>();
  node->SetLeft(left);
  node->SetRight(right);
  return node;
}

std::unique_ptr<CTavNodeNot> Not(CTavNode* child) {
  auto node = std::make_unique<CTavNodeNot>();
  node->SetChild(child);
  return node;
}

// --- Truth tables -----------------------------------------------------------------------

struct TruthCase {
  // Truth values are 1 for true, 0 for false and -1 for unknown.
  int left, right;
  int expected;
  // Whether the left truth leaves the result open, so that the right operand has to be tested.
  bool rightTested;
};

// Only a true left operand settles an OR. With -1 on the left the right side still counts: -1 OR 1
// gives 1, while -1 OR 0 stays -1.
TEST(BooleanTest, OrTruthTableStopsAtTrue) {
  const TruthCase cases[] = {
      {1, 1, 1, false}, {1, 0, 1, false}, {1, -1, 1, false}, {0, 1, 1, true}, {0, 0, 0, true},
      {0, -1, -1, true}, {-1, 1, 1, true}, {-1, 0, -1, true}, {-1, -1, -1, true},
  };
  for (const TruthCase& c : cases) {
    // New probes for each row, so the counts below belong to a single Test call.
    Probe left, right;
    auto node = Binary<CTavNodeOr>(new CTruthNode(c.left, &left), new CTruthNode(c.right, &right));
    EXPECT_EQ(node->Test(nullptr), c.expected) << c.left << " OR " << c.right;
    EXPECT_EQ(left.tests, 1);
    EXPECT_EQ(right.tests, c.rightTested ? 1 : 0) << c.left << " OR " << c.right;
  }
}

// Mirror image of the OR table: only a false left operand settles an AND. An unknown left does
// not, because -1 AND 0 is 0 while -1 AND 1 is -1.
TEST(BooleanTest, AndTruthTableStopsAtFalse) {
  const TruthCase cases[] = {
      {1, 1, 1, true}, {1, 0, 0, true}, {1, -1, -1, true}, {0, 1, 0, false}, {0, 0, 0, false},
      {0, -1, 0, false}, {-1, 1, -1, true}, {-1, 0, 0, true}, {-1, -1, -1, true},
  };
  for (const TruthCase& c : cases) {
    Probe left, right;
    auto node = Binary<CTavNodeAnd>(new CTruthNode(c.left, &left), new CTruthNode(c.right, &right));
    EXPECT_EQ(node->Test(nullptr), c.expected) << c.left << " AND " << c.right;
    EXPECT_EQ(left.tests, 1);
    EXPECT_EQ(right.tests, c.rightTested ? 1 : 0) << c.left << " AND " << c.right;
  }
}

TEST(BooleanTest, NotSwapsTrueAndFalseAndKeepsUnknown) {
  const struct {
    int operand, expected;
  } cases[] = {{1, 0}, {0, 1}, {-1, -1}};
  for (const auto& c : cases) {
    Probe probe;
    auto node = Not(new CTruthNode(c.operand, &probe));
    EXPECT_EQ(node->Test(nullptr), c.expected) << c.operand;
  }
}

TEST(BooleanTest, MissingOperandRaisesNotSupported) {
  CTavNodeAnd node;
  // RaisedBy runs the lambda and gives the condition code it raised, or 0 when it raised none.
  EXPECT_EQ(RaisedBy([&] { node.Test(nullptr); }), kNotSupported);
  CTavNodeNot notNode;
  EXPECT_EQ(RaisedBy([&] { notNode.Test(nullptr); }), kNotSupported);
}

// --- Print -------------------------------------------------------------------------------

TEST(BooleanPrint, Forms) {
  // One probe serves all the leaves, since printing touches no counter.
  Probe probe;
  struct Case {
    const char* name;
    std::unique_ptr<CTavNode> node;
    const char16_t* text;
  };
  // Filled by push_back because the cases hold unique_ptr members, which an initializer list could
  // only copy.
  std::vector<Case> cases;
  cases.push_back({"Or", Binary<CTavNodeOr>(new CTruthNode(1, &probe, "a"), new CTruthNode(1, &probe, "b")),
                   u"a OR b"});
  // OR binds weaker than AND, so an OR below an AND needs parentheses to keep its meaning. The
  // reverse nesting in the next case needs none.
  cases.push_back({"AndParenthesisesOr",
                   Binary<CTavNodeAnd>(Binary<CTavNodeOr>(new CTruthNode(1, &probe, "a"),
                                                          new CTruthNode(1, &probe, "b")).release(),
                                       new CTruthNode(1, &probe, "c")),
                   u"(a OR b) AND c"});
  cases.push_back({"OrOfAndHasNoParentheses",
                   Binary<CTavNodeOr>(Binary<CTavNodeAnd>(new CTruthNode(1, &probe, "a"),
                                                          new CTruthNode(1, &probe, "b")).release(),
                                      new CTruthNode(1, &probe, "c")),
                   u"a AND b OR c"});
  cases.push_back({"Not", Not(new CTruthNode(1, &probe, "a")), u" NOT (a)"});
  // Print accepts missing operands and writes just the connective, whereas Test raises for them.
  cases.push_back({"OrWithoutOperands", std::make_unique<CTavNodeOr>(), u" OR "});
  auto isTrue = std::make_unique<CTavNodeIsTruth>();
  isTrue->SetChild(new CTruthNode(1, &probe, "a"));
  isTrue->SetTruth(TAV_TRUE);
  cases.push_back({"IsNotTrue", Not(isTrue.release()), u" NOT (a IS TRUE)"});
  // The last entry, 7, is none of the three truths: the node then prints its operand with no IS
  // suffix.
  const struct {
    int32_t truth;
    const char16_t* text;
  } truths[] = {{1, u"a IS TRUE"}, {0, u"a IS FALSE"}, {-1, u"a IS UNKNOWN"}, {7, u"a"}};
  for (const auto& t : truths) {
    auto node = std::make_unique<CTavNodeIsTruth>();
    node->SetChild(new CTruthNode(1, &probe, "a"));
    node->SetTruth(t.truth);
    cases.push_back({"IsTruth", std::move(node), t.text});
  }
  for (Case& c : cases) {
    CTavUcStr out;
    c.node->Print(out);
    EXPECT_EQ(Str(out), c.text) << c.name;
  }
}

// The first operand of OR and AND prints well and the second fails, so part of the text is already
// written when the condition is raised.
TEST(BooleanPrint, FailingOperandEmptiesTheTarget) {
  Probe probe;
  std::unique_ptr<CTavNode> nodes[] = {
      Binary<CTavNodeOr>(new CTruthNode(1, &probe, "a"), (new CTruthNode(1, &probe))->FailsToPrint()),
      Binary<CTavNodeAnd>(new CTruthNode(1, &probe, "a"), (new CTruthNode(1, &probe))->FailsToPrint()),
      Not((new CTruthNode(1, &probe))->FailsToPrint()),
  };
  for (auto& node : nodes) {
    // Text present before the call is expected to go too: the target ends up empty, not cut back
    // to its earlier content.
    CTavUcStr out("x ");
    EXPECT_EQ(RaisedBy([&] { node->Print(out); }), 0xA00Cu) << node->Kind();
    EXPECT_EQ(out.Length(), 0) << node->Kind();
  }
}

TEST(BooleanNodes, KindsAndClones) {
  Probe probe;
  // The right side is left null to show that Clone copes with a half-filled node.
  auto orNode = Binary<CTavNodeOr>(new CTruthNode(1, &probe), nullptr);
  std::unique_ptr<CTavNodeOr> orCopy(orNode->Clone());
  EXPECT_EQ(orCopy->Kind(), kTavKindOr);
  EXPECT_NE(orCopy->Left(), nullptr);
  // A different pointer shows that the clone has its own operand, so both trees can be deleted
  // independently.
  EXPECT_NE(orCopy->Left(), orNode->Left());
  EXPECT_EQ(orCopy->Right(), nullptr);
  EXPECT_EQ(std::unique_ptr<CTavNodeAnd>(CTavNodeAnd().Clone())->Kind(), kTavKindAnd);
  EXPECT_EQ(std::unique_ptr<CTavNodeNot>(CTavNodeNot().Clone())->Kind(), kTavKindNot);
  CTavNodeIsTruth truth;
  // A new node stands at unknown until SetTruth is called.
  EXPECT_EQ(truth.Truth(), TAV_UNKNOWN);
  truth.SetTruth(TAV_FALSE);
  std::unique_ptr<CTavNodeIsTruth> truthCopy(truth.Clone());
  EXPECT_EQ(truthCopy->Kind(), kTavKindIsTruth);
  EXPECT_EQ(truthCopy->Truth(), TAV_FALSE);
  // No connective is a push-down candidate itself.
  EXPECT_EQ(orNode->SourceIndex(), kTavSourceSeveral);
  EXPECT_EQ(orNode->Selectivity(nullptr, nullptr), kTavSelNotUsable);
}

// --- Compile ------------------------------------------------------------------------------

TEST(BooleanCompile, PushDownWordReachesOperandsOnlyThroughAnd) {
  struct Case {
    const char* name;
    int32_t kind;
    int32_t callerPushDown;
    int32_t operandPushDown;
  } cases[] = {
      {"AndKeepsOne", kTavKindAnd, 1, 1}, {"AndKeepsZero", kTavKindAnd, 0, 0},
      {"OrClears", kTavKindOr, 1, 0},     {"NotClears", kTavKindNot, 1, 0},
  };
  for (const Case& c : cases) {
    // The operands differ, 1 and 0, so AND gives 0 and OR gives 1, and a compiled node of the
    // wrong connective would show in the Test comparison at the end.
    Probe left, right;
    std::unique_ptr<CTavNode> node;
    if (c.kind == kTavKindAnd) node = Binary<CTavNodeAnd>(new CTruthNode(1, &left), new CTruthNode(0, &right));
    if (c.kind == kTavKindOr) node = Binary<CTavNodeOr>(new CTruthNode(1, &left), new CTruthNode(0, &right));
    if (c.kind == kTavKindNot) node = Not(new CTruthNode(1, &left));
    CTavCompileContext cc;
    cc.mPushDown = c.callerPushDown;
    std::unique_ptr<CTavNode> compiled;
    ASSERT_EQ(RaisedBy([&] { compiled.reset(node->CompilePredicate(nullptr, &cc)); }), 0u) << c.name;
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->Kind(), c.kind);
    EXPECT_NE(compiled.get(), node.get());
    EXPECT_EQ(left.pushDownSeen, c.operandPushDown) << c.name;
    // NOT has a single operand, so the right probe was not used and still holds -1.
    if (c.kind != kTavKindNot) {
      EXPECT_EQ(right.pushDownSeen, c.operandPushDown) << c.name;
    }
    EXPECT_EQ(cc.mPushDown, c.callerPushDown) << c.name;  // the caller's word is untouched
    EXPECT_EQ(compiled->Test(nullptr), node->Test(nullptr)) << c.name;
  }
}

TEST(BooleanCompile, OuterReferenceInEitherOperandSetsTheCallersFlag) {
  // Both positions matter: a flag set by the left operand must survive compiling the right one,
  // and a flag set by the right must reach the caller as well.
  for (bool leftOuter : {true, false}) {
    Probe probe;
    CTruthNode* left = new CTruthNode(1, &probe);
    CTruthNode* right = new CTruthNode(1, &probe);
    (leftOuter ? left : right)->Correlated();
    auto node = Binary<CTavNodeAnd>(left, right);
    CTavCompileContext cc;
    std::unique_ptr<CTavNode> compiled;
    ASSERT_EQ(RaisedBy([&] { compiled.reset(node->CompilePredicate(nullptr, &cc)); }), 0u);
    EXPECT_EQ(cc.mCorrelated, 1);
  }
  Probe probe;
  auto notNode = Not((new CTruthNode(1, &probe))->Correlated());
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> compiled;
  ASSERT_EQ(RaisedBy([&] { compiled.reset(notNode->CompilePredicate(nullptr, &cc)); }), 0u);
  EXPECT_EQ(cc.mCorrelated, 1);
}

// The left operand compiles and sets the flag, then the right one raises. The compiled left copy
// has to be deleted, while the flag stays set in the caller's context.
TEST(BooleanCompile, FailingOperandLeavesNothingBuiltAndKeepsFlags) {
  Probe left, right;
  auto node = Binary<CTavNodeOr>((new CTruthNode(1, &left))->Correlated(),
                                 (new CTruthNode(1, &right))->FailsToCompile());
  // Counted after the parse tree is built, so any difference later comes from the compile alone.
  const int32_t live = TavLiveObjects();
  CTavCompileContext cc;
  CTavNode* compiled = nullptr;
  EXPECT_EQ(RaisedBy([&] { compiled = node->CompilePredicate(nullptr, &cc); }), 0x2203u);
  EXPECT_EQ(compiled, nullptr);
  EXPECT_EQ(TavLiveObjects(), live);
  EXPECT_EQ(cc.mCorrelated, 1);
}

TEST(BooleanCompile, IsTruthIsNotSupported) {
  Probe probe;
  CTavNodeIsTruth node;
  node.SetChild(new CTruthNode(1, &probe));
  CTavCompileContext cc;
  // The delete frees a node if one is returned after all, and does nothing for null.
  EXPECT_EQ(RaisedBy([&] { delete node.CompilePredicate(nullptr, &cc); }), kNotSupported);
  // The refusal comes before the operand is compiled.
  EXPECT_EQ(probe.compiles, 0);
}

// --- DetachConjunct ------------------------------------------------------------------------

TEST(BooleanDetach, LeftConjunctLeavesTheRightInPlace) {
  Probe probe;
  CTruthNode* a = new CTruthNode(1, &probe, "a");
  CTruthNode* b = new CTruthNode(1, &probe, "b");
  // Released because the detached AND ends up in the garbage list, and a smart pointer would
  // delete it a second time.
  CTavNodeAnd* root = Binary<CTavNodeAnd>(a, b).release();
  CTavList garbage;
  CTavNode* result = root->DetachConjunct(a, &garbage);
  EXPECT_EQ(result, b);
  ASSERT_EQ(garbage.Count(), 2);
  EXPECT_EQ(garbage.At(0), a);
  EXPECT_EQ(garbage.At(1), root);
  // Both links must be cleared, otherwise deleting the AND node would also delete a, which has its
  // own entry in the list, and b, which is the result.
  EXPECT_EQ(root->Left(), nullptr);
  EXPECT_EQ(root->Right(), nullptr);
  delete result;  // garbage deletes a and the AND node once each
}

TEST(BooleanDetach, ConjunctDeepInTheTreeRebuildsOnlyItsAnd) {
  // (a AND b) AND c without a: b takes the inner AND's place.
  Probe probe;
  CTruthNode* a = new CTruthNode(1, &probe, "a");
  CTruthNode* b = new CTruthNode(1, &probe, "b");
  CTruthNode* c = new CTruthNode(1, &probe, "c");
  // Stays a raw pointer: root owns it first and the garbage list does after the call.
  CTavNodeAnd* inner = Binary<CTavNodeAnd>(a, b).release();
  std::unique_ptr<CTavNodeAnd> root = Binary<CTavNodeAnd>(inner, c);
  CTavList garbage;
  // The root survives, so the same pointer comes back and the unique_ptr stays its owner.
  EXPECT_EQ(root->DetachConjunct(a, &garbage), root.get());
  EXPECT_EQ(root->Left(), b);
  EXPECT_EQ(root->Right(), c);
  ASSERT_EQ(garbage.Count(), 2);
  EXPECT_EQ(garbage.At(0), a);
  EXPECT_EQ(garbage.At(1), inner);
  CTavUcStr out;
  root->Print(out);
  EXPECT_EQ(Str(out), u"b AND c");
}

TEST(BooleanDetach, ConjunctInTheRightSubtree) {
  // a AND (b AND c) without c.
  Probe probe;
  CTruthNode* a = new CTruthNode(1, &probe, "a");
  CTruthNode* b = new CTruthNode(1, &probe, "b");
  CTruthNode* c = new CTruthNode(1, &probe, "c");
  std::unique_ptr<CTavNodeAnd> root = Binary<CTavNodeAnd>(a, Binary<CTavNodeAnd>(b, c).release());
  CTavList garbage;
  EXPECT_EQ(root->DetachConjunct(c, &garbage), root.get());
  EXPECT_EQ(root->Left(), a);
  EXPECT_EQ(root->Right(), b);
  // The two entries are c and the inner AND that held it; b has moved up into the place of that
  // AND.
  EXPECT_EQ(garbage.Count(), 2);
}

TEST(BooleanDetach, RootItselfAndAbsentConjunct) {
  Probe probe;
  CTruthNode* a = new CTruthNode(1, &probe, "a");
  CTruthNode* b = new CTruthNode(1, &probe, "b");
  std::unique_ptr<CTavNodeAnd> root = Binary<CTavNodeAnd>(a, b);
  CTavList garbage;

  // Lives on the stack and is not part of the tree, so it must not reach the garbage list, which
  // deletes its entries.
  CTruthNode stranger(1, &probe, "x");
  EXPECT_EQ(root->DetachConjunct(&stranger, &garbage), root.get());
  EXPECT_EQ(root->Left(), a);
  EXPECT_EQ(root->Right(), b);
  EXPECT_EQ(garbage.Count(), 0);

  // The root AND itself as conjunct: the root's rule, null and the node to
  // the garbage list.
  CTavNodeAnd* raw = root.release();
  EXPECT_EQ(raw->DetachConjunct(raw, &garbage), nullptr);
  ASSERT_EQ(garbage.Count(), 1);
  EXPECT_EQ(garbage.At(0), raw);
}

TEST(BooleanDetach, WithoutGarbageListTheCallerOwnsTheRemovedNodes) {
  Probe probe;
  CTruthNode* a = new CTruthNode(1, &probe, "a");
  CTruthNode* b = new CTruthNode(1, &probe, "b");
  CTavNodeAnd* root = Binary<CTavNodeAnd>(a, b).release();
  // Taken with a, b and root alive, so deleting root and b must lower the count by exactly two,
  // which leaves a as the result.
  const int32_t live = TavLiveObjects();
  CTavNode* result = root->DetachConjunct(b, nullptr);
  EXPECT_EQ(result, a);
  EXPECT_EQ(TavLiveObjects(), live);  // nothing deleted
  delete root;                        // links were cleared: deletes only itself
  delete b;
  EXPECT_EQ(TavLiveObjects(), live - 2);
  delete result;
}

}  // namespace
