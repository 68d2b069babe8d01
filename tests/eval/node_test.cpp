// Tests of the syntax-node root: the defaults of a class that overrides
// nothing, the feature-not-supported operations, DetachConjunct, the
// children of the one- and two-child bases and who deletes what.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "tav/foundation/containers.h"
#include "tav/foundation/file.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/ops.h"
#include "tav/values/coldsc.h"
#include "tav/values/integer.h"
#include "tests/foundation/raised.h"
#include "tests/support/fixture.h"

namespace {

// The code every unsupported operation has to raise; the loop over the cases compares it with what
// RaisedBy reports.
constexpr TavConditionCode kNotSupported = 0x0A00;

// Copies exactly Length() units, so an expected literal has to match in full, trailing blanks
// included.
std::u16string Str(const CTavUcStr& s) { return std::u16string(s.Text(), size_t(s.Length())); }

// A node class that overrides nothing.
class CBareNode : public CTavNode {};

// A leaf that counts its destructions and clones itself.
class CCountedNode : public CTavNode {
 public:
  // The counter is only borrowed and is written in the destructor, so it must outlive every node
  // that points at it. The tests declare it before any node for that reason.
  explicit CCountedNode(int* deaths) : mDeaths(deaths) {}
  // A clone shares the counter of its original, so the deaths of both add up in one number.
  CCountedNode(const CCountedNode& other) : CTavNode(other), mDeaths(other.mDeaths) {}
  ~CCountedNode() override { ++*mDeaths; }
  CTavObject* Clone() const override { return new CCountedNode(*this); }

 private:
  int* mDeaths;
};

class CBareBinary : public CTavNodeBinary {
 public:
  // Has to be spelled out: declaring the copy constructor below suppresses the implicit default
  // constructor.
  CBareBinary() = default;
  // Adds nothing to the copy constructor of CTavNodeBinary, so a test that copies this class sees
  // exactly what the base does with children, value and operator.
  CBareBinary(const CBareBinary& other) = default;
  CTavObject* Clone() const override { return new CBareBinary(*this); }
};

class CBareUnary : public CTavNodeUnary {};

class CBareStmt : public CTavNodeStmt {
 public:
  // A value of the test's own; the test only checks that it comes back through the override.
  int32_t StatementCode() override { return 99; }
};

TEST(NodeRoot, AClassThatOverridesNothingAnswersTheDefaults) {
  CBareNode node;
  // The text starts non-empty to show that Print appends to what is there instead of replacing it.
  CTavUcStr out(u"x");
  EXPECT_EQ(node.Print(out), 1);
  EXPECT_EQ(Str(out), u"x Not Supported ");
  EXPECT_EQ(node.Degree(), 1);
  EXPECT_EQ(node.Kind(), 0);
  EXPECT_EQ(node.SourceIndex(), -1);
  EXPECT_EQ(node.AccessClass(nullptr, nullptr), 0);
  EXPECT_EQ(node.Selectivity(nullptr, nullptr), 100);
  EXPECT_EQ(node.Value(), nullptr);
  EXPECT_EQ(node.Operator(), nullptr);
  CTavInteger type;
  EXPECT_EQ(node.Bind(&type, 1, 0), 0) << "nothing to bind";
  EXPECT_EQ(node.Reset(nullptr), 0);
  EXPECT_EQ(node.Release(nullptr), 0);
}

TEST(NodeRoot, RunAndCompileOperationsOfAParseNodeRaiseFeatureNotSupported) {
  CBareNode node;
  CTavExecContext ec;
  CTavCompileContext cc;
  CTavColDsc column;
  CTavPtrArray row(1);
  struct Case {
    const char* name;
    std::function<bool()> call;  // true when the answer is the failure value
  };
  // Any non-null start value would do. The two table-shaped compiles get the address of the
  // pointer, and their cases demand both a null result and a null pointer afterwards.
  CTavColDscList sentinel(0);
  CTavColDscList* columns = &sentinel;  // the compile must clear it
  const Case cases[] = {
      {"Evaluate", [&] { return node.Evaluate(&ec) == nullptr; }},
      {"Test", [&] { return node.Test(&ec) == 0; }},
      {"Open", [&] { return node.Open(&ec) == 0; }},
      {"Fetch", [&] { return node.Fetch(&ec, &row) == 0; }},
      {"Close", [&] { return node.Close(&ec) == 0; }},
      {"EvaluateRow", [&] { return node.EvaluateRow(&ec) == nullptr; }},
      {"Execute", [&] { return node.Execute(&ec) == 0; }},
      {"Materialize", [&] { return node.Materialize(&ec) == nullptr; }},
      {"Prepare", [&] { return node.Prepare(&ec) == nullptr; }},
      {"SetColumns", [&] { return node.SetColumns(nullptr) == 0; }},
      {"CompilePredicate", [&] { return node.CompilePredicate(&ec, &cc) == nullptr; }},
      {"CompileValue", [&] { return node.CompileValue(&column, &ec, &cc) == nullptr; }},
      {"CompileTable",
       [&] { return node.CompileTable(&columns, &ec, &cc) == nullptr && columns == nullptr; }},
      {"CompileRow", [&] { return node.CompileRow(&columns, &ec, &cc) == nullptr && columns == nullptr; }},
  };
  for (const Case& c : cases) {
    // Each case runs twice. Here RaisedBy catches the raise and hands back its code, and the
    // answer of the call is dropped.
    EXPECT_EQ(RaisedBy([&] { c.call(); }), kNotSupported) << c.name;
    // With no TRY level the raise returns and the operation answers its
    // failure value.
    columns = &sentinel;
    // Resetting the pointer first matters: the run under RaisedBy may already have cleared it, and
    // the check for a cleared pointer would then pass without this call doing anything.
    EXPECT_TRUE(c.call()) << c.name;
  }
}

TEST(NodeRoot, DetachConjunctOfAnotherNodeReturnsThisAndLeavesTheGarbageAlone) {
  CBareNode node;
  CBareNode other;
  CTavList garbage;
  EXPECT_EQ(node.DetachConjunct(&other, &garbage), &node);
  // A null garbage list is accepted on this path too, since there is nothing to append.
  EXPECT_EQ(node.DetachConjunct(&other, nullptr), &node);
  EXPECT_EQ(garbage.Count(), 0);
}

TEST(NodeRoot, DetachConjunctOfItselfEmptiesTheTree) {
  CBareNode node;
  EXPECT_EQ(node.DetachConjunct(&node, nullptr), nullptr) << "no garbage list: nothing appended";

  // This node must come from the heap, because the list that receives it will delete it. The node
  // on the stack above could only be detached with a null list.
  auto* owned = new CBareNode();
  CTavList garbage;
  EXPECT_EQ(owned->DetachConjunct(owned, &garbage), nullptr);
  ASSERT_EQ(garbage.Count(), 1);
  EXPECT_EQ(garbage.First(), owned) << "the garbage list owns it now";
}

TEST(NodeBinary, CopyChildrenFromANodeWithOnlyALeftChildLeavesTheRightNull) {
  int deaths = 0;
  CBareBinary source;
  source.SetLeft(new CCountedNode(&deaths));
  CBareBinary target;
  target.SetLeft(new CCountedNode(&deaths));
  target.SetRight(new CCountedNode(&deaths));
  // Of the four leaves now in play, the two the target held die and the source's leaf and its
  // clone live on. The count is therefore 2 here, before the end of the scope deletes the others.
  target.CopyChildren(source);
  EXPECT_EQ(deaths, 2) << "what the target held is deleted";
  ASSERT_NE(target.Left(), nullptr);
  EXPECT_NE(target.Left(), source.Left()) << "a clone";
  EXPECT_EQ(target.Right(), nullptr);
}

TEST(NodeBinary, CopyConstructorClonesChildrenAndValue) {
  int deaths = 0;
  CBareBinary source;
  source.SetLeft(new CCountedNode(&deaths));
  source.SetRight(new CCountedNode(&deaths));
  auto* value = new CTavInteger();
  value->SetLong(7);
  source.SetValue(value);
  // Clone hands over a new object, which the unique_ptr deletes.
  std::unique_ptr<CTavObject> copy(source.Clone());
  auto* binary = static_cast<CBareBinary*>(copy.get());
  ASSERT_NE(binary->Left(), nullptr);
  ASSERT_NE(binary->Right(), nullptr);
  EXPECT_NE(binary->Left(), source.Left());
  EXPECT_NE(binary->Right(), source.Right());
  ASSERT_NE(binary->Value(), nullptr);
  EXPECT_NE(binary->Value(), value);
  int32_t n = 0;
  // The different pointer shows that the value was cloned, and reading 7 through it shows that the
  // content came along.
  EXPECT_EQ(binary->Value()->GetLong(&n), 1);
  EXPECT_EQ(n, 7);
  // Only the clone goes here, so exactly its two leaves are counted; the two of the source are
  // still alive.
  copy.reset();
  EXPECT_EQ(deaths, 2);
}

TEST(NodeBinary, DeletingABinaryNodeDeletesBothChildrenOnce) {
  int deaths = 0;
  // Taken before anything is created. The value has no death counter, so only the return to this
  // number shows that it was deleted as well.
  const int32_t live = TavLiveObjects();
  auto* node = new CBareBinary();
  node->SetLeft(new CCountedNode(&deaths));
  node->SetRight(new CCountedNode(&deaths));
  node->SetValue(new CTavInteger());
  delete node;
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(TavLiveObjects(), live);
}

TEST(NodeBinary, DetachChildrenGivesThemUpUndeleted) {
  int deaths = 0;
  // The leaves stand on the stack, so a node that still held them at its end would delete objects
  // that never came from new.
  CCountedNode left(&deaths);
  CCountedNode right(&deaths);
  {
    CBareBinary node;
    node.SetLeft(&left);
    node.SetRight(&right);
    node.DetachChildren();
    EXPECT_EQ(node.Left(), nullptr);
    EXPECT_EQ(node.Right(), nullptr);
  }
  // Both leaves are still in scope, so the count must be 0 although the node that held them is
  // gone.
  EXPECT_EQ(deaths, 0);
}

TEST(NodeUnary, TheChildStandsWhereABinaryNodeKeepsItsLeftAndDiesWithIt) {
  int deaths = 0;
  const int32_t live = TavLiveObjects();
  auto* node = new CBareUnary();
  auto* child = new CCountedNode(&deaths);
  node->SetChild(child);
  EXPECT_EQ(node->Child(), child);
  // Child and Left name the same slot, so the leaf must be deleted once and not twice.
  EXPECT_EQ(node->Left(), child);
  delete node;
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(TavLiveObjects(), live);
}

TEST(NodeRoot, CompareOperatorIsTheStoredOperatorWhenItComparesAndNullOtherwise) {
  CBareBinary node;
  EXPECT_EQ(node.CompareOperator(), nullptr);
  auto* equal = new CTavOpEqNumeric();
  node.SetOperator(equal);
  EXPECT_EQ(node.Operator(), equal);
  EXPECT_EQ(node.CompareOperator(), equal);
  // A copy has no operator, so no comparison either.
  CBareBinary copy(node);
  EXPECT_EQ(copy.Operator(), nullptr);
  EXPECT_EQ(copy.CompareOperator(), nullptr);
  // Another operator in its place: no comparison any more.
  std::unique_ptr<CTavObject> old(node.Operator());
  auto* other = new CTavObject();
  node.SetOperator(other);
  EXPECT_EQ(node.Operator(), other);
  EXPECT_EQ(node.CompareOperator(), nullptr);
  old.reset();
  // Cleared before the delete below, so the node is not left pointing at a dead operator.
  node.SetOperator(nullptr);
  EXPECT_EQ(node.CompareOperator(), nullptr);
  delete other;
}

TEST(NodeStmt, FamilyTestsAnswerZeroUnlessAClassSaysOtherwise) {
  CBareStmt stmt;
  EXPECT_EQ(stmt.StatementCode(), 99);
  EXPECT_EQ(stmt.IsDataStatement(), 0);
  EXPECT_EQ(stmt.IsSchemaStatement(), 0);
  EXPECT_EQ(stmt.IsTransactionStatement(), 0);
  EXPECT_EQ(stmt.IsSessionStatement(), 0);
  EXPECT_EQ(stmt.Kind(), 0);
}

}  // namespace
