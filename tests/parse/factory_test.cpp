// Tests of the node factory: every create operation gives a new, empty node
// of its class and kind; Clone always gives a base factory; a driver's
// factory overrides some operations and the tree mixes its nodes with base ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "tav/foundation/file.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/arith.h"
#include "tav/sql/eval/boolean.h"
#include "tav/sql/eval/case.h"
#include "tav/sql/eval/cast.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/compare.h"
#include "tav/sql/eval/concat.h"
#include "tav/sql/eval/curdt.h"
#include "tav/sql/eval/dtdiff.h"
#include "tav/sql/eval/fromlist.h"
#include "tav/sql/eval/in.h"
#include "tav/sql/eval/isnull.h"
#include "tav/sql/eval/joined.h"
#include "tav/sql/eval/lenpos.h"
#include "tav/sql/eval/literal.h"
#include "tav/sql/eval/outerjoin.h"
#include "tav/sql/eval/predicates.h"
#include "tav/sql/eval/quantified.h"
#include "tav/sql/eval/query.h"
#include "tav/sql/eval/rowctor.h"
#include "tav/sql/eval/selitem.h"
#include "tav/sql/eval/setfn.h"
#include "tav/sql/eval/setop.h"
#include "tav/sql/eval/strfn.h"
#include "tav/sql/eval/subquery.h"
#include "tav/sql/parse/cursorspec.h"
#include "tav/sql/parse/dmlstmt.h"
#include "tav/sql/parse/factory.h"
#include "tav/sql/parse/names.h"
#include "tav/sql/parse/txnstmt.h"
#include "tav/values/ident.h"
#include "tav/values/integer.h"
#include "tests/support/fixture.h"

namespace {

// Checks the node factory with a table and a small tree. A table row pairs one create call with
// the kind number and exact class its node must have; one test runs the table on the base factory,
// another on a derived factory, skipping the column reference row. PrintSmallTree builds an OR
// expression through whichever factory it is given, so the printed SQL shows whose column class
// was used. Create calls return raw pointers that the caller owns: tests hold a root in a
// unique_ptr and hand child nodes to their parent.
std::u16string Str(const CTavUcStr& s) { return std::u16string(s.Text(), size_t(s.Length())); }

// One create operation: its name, the kind its node must answer, the call,
// and the test that the node is exactly of the operation's class.
struct CreateCase {
  // Holds the text after "New" in the operation's name. It labels failures, and the
  // derived-factory test also compares it to find the row it must skip.
  const char* name;
  // Must differ from row to row, because the base-factory test collects the kinds in a set and
  // fails on a repeat.
  int32_t kind;
  // A plain function pointer is enough because the macro's lambdas capture nothing. The factory
  // comes in as an argument, so the same row can run against a base or a derived factory.
  CTavNode* (*create)(CTavNodeFactory&);
  // Compares typeid, so a subclass is refused where a dynamic_cast would accept it. A
  // CBracketColumnRef, for example, does not pass as CTavNodeColumnRef.
  bool (*exactClass)(const CTavNode&);
};

// One name yields the label, the factory method and the node class: Add gives "Add", a call of
// NewAdd and a comparison with CTavNodeAdd. A new row therefore works only if the method and the
// class follow this naming.
#define TAV_CREATE_ROW(Name, Kind)                                           \
  CreateCase {                                                               \
    #Name, Kind, [](CTavNodeFactory& f) -> CTavNode* { return f.New##Name(); }, \
        [](const CTavNode& n) { return typeid(n) == typeid(CTavNode##Name); } \
  }

// In slot order; the kinds are the numbers the grammar relies on, written
// out rather than taken from the kind enumeration so that a class answering
// another kind is caught.
const CreateCase kCreateCases[] = {
    // Values, names and lists
    TAV_CREATE_ROW(Literal, 1),
    TAV_CREATE_ROW(ColumnRef, 4),
    TAV_CREATE_ROW(Param, 5),
    TAV_CREATE_ROW(User, 6),
    TAV_CREATE_ROW(DomainValue, 7),
    TAV_CREATE_ROW(Null, 59),
    TAV_CREATE_ROW(Default, 60),
    TAV_CREATE_ROW(CastType, 137),
    TAV_CREATE_ROW(CastDomain, 138),
    TAV_CREATE_ROW(SortSpec, 11),
    TAV_CREATE_ROW(TableName, 2),
    TAV_CREATE_ROW(QualifiedName, 3),
    TAV_CREATE_ROW(Collate, 18),
    TAV_CREATE_ROW(RowCtor, 9),
    TAV_CREATE_ROW(Values, 10),
    TAV_CREATE_ROW(IdentList, 131),
    TAV_CREATE_ROW(GroupBy, 132),
    TAV_CREATE_ROW(SelectList, 133),
    TAV_CREATE_ROW(FromList, 134),
    TAV_CREATE_ROW(InList, 135),
    TAV_CREATE_ROW(OrderBy, 12),
    // Arithmetic, CAST and CASE
    TAV_CREATE_ROW(Neg, 51),
    TAV_CREATE_ROW(DatetimeDiff, 58),
    TAV_CREATE_ROW(Add, 52),
    TAV_CREATE_ROW(Sub, 53),
    TAV_CREATE_ROW(Mul, 54),
    TAV_CREATE_ROW(Div, 55),
    TAV_CREATE_ROW(Concat, 56),
    TAV_CREATE_ROW(Cast, 136),
    TAV_CREATE_ROW(AtTimeZone, 139),
    TAV_CREATE_ROW(NullIf, 75),
    TAV_CREATE_ROW(Coalesce, 76),
    TAV_CREATE_ROW(SimpleCase, 77),
    TAV_CREATE_ROW(SearchedCase, 78),
    TAV_CREATE_ROW(CharFactor, 57),
    // Set functions and scalar functions
    TAV_CREATE_ROW(CountStar, 79),
    TAV_CREATE_ROW(Count, 80),
    TAV_CREATE_ROW(Max, 81),
    TAV_CREATE_ROW(Min, 82),
    TAV_CREATE_ROW(Avg, 83),
    TAV_CREATE_ROW(Sum, 84),
    TAV_CREATE_ROW(Position, 85),
    TAV_CREATE_ROW(CharLength, 86),
    TAV_CREATE_ROW(OctetLength, 87),
    TAV_CREATE_ROW(BitLength, 88),
    TAV_CREATE_ROW(Extract, 89),
    TAV_CREATE_ROW(Substring, 90),
    TAV_CREATE_ROW(Upper, 91),
    TAV_CREATE_ROW(Lower, 92),
    TAV_CREATE_ROW(Convert, 93),
    TAV_CREATE_ROW(Translate, 94),
    TAV_CREATE_ROW(Trim, 95),
    TAV_CREATE_ROW(CurrentDate, 96),
    TAV_CREATE_ROW(CurrentTime, 97),
    TAV_CREATE_ROW(CurrentTimestamp, 98),
    // Predicates
    TAV_CREATE_ROW(Not, 61),
    TAV_CREATE_ROW(Or, 62),
    TAV_CREATE_ROW(And, 63),
    TAV_CREATE_ROW(IsTruth, 64),
    TAV_CREATE_ROW(Exists, 73),
    TAV_CREATE_ROW(Unique, 74),
    TAV_CREATE_ROW(IsNull, 99),
    TAV_CREATE_ROW(Like, 71),
    TAV_CREATE_ROW(Match, 72),
    TAV_CREATE_ROW(Overlaps, 116),
    TAV_CREATE_ROW(In, 117),
    TAV_CREATE_ROW(Gt, 65),
    TAV_CREATE_ROW(Ge, 66),
    TAV_CREATE_ROW(Eq, 67),
    TAV_CREATE_ROW(Le, 68),
    TAV_CREATE_ROW(Lt, 69),
    TAV_CREATE_ROW(Ne, 70),
    TAV_CREATE_ROW(EqAll, 119),
    TAV_CREATE_ROW(NeAll, 120),
    TAV_CREATE_ROW(GtAll, 121),
    TAV_CREATE_ROW(GeAll, 122),
    TAV_CREATE_ROW(LtAll, 123),
    TAV_CREATE_ROW(LeAll, 124),
    TAV_CREATE_ROW(EqAny, 125),
    TAV_CREATE_ROW(NeAny, 126),
    TAV_CREATE_ROW(GtAny, 127),
    TAV_CREATE_ROW(GeAny, 128),
    TAV_CREATE_ROW(LtAny, 129),
    TAV_CREATE_ROW(LeAny, 130),
    // Joins, table references and queries
    TAV_CREATE_ROW(CrossJoin, 100),
    TAV_CREATE_ROW(UnionJoin, 101),
    TAV_CREATE_ROW(InnerJoin, 102),
    TAV_CREATE_ROW(LeftJoin, 103),
    TAV_CREATE_ROW(RightJoin, 104),
    TAV_CREATE_ROW(FullJoin, 105),
    TAV_CREATE_ROW(NamedTable, 106),
    TAV_CREATE_ROW(DerivedTable, 107),
    TAV_CREATE_ROW(JoinedTable, 108),
    TAV_CREATE_ROW(Union, 109),
    TAV_CREATE_ROW(Except, 110),
    TAV_CREATE_ROW(Intersect, 111),
    TAV_CREATE_ROW(ExplicitTable, 112),
    TAV_CREATE_ROW(QuerySpec, 115),
    TAV_CREATE_ROW(TableExpr, 140),
    TAV_CREATE_ROW(Subquery, 118),
    TAV_CREATE_ROW(DerivedColumn, 113),
    TAV_CREATE_ROW(QualifiedStar, 114),
    // Parts of statements
    TAV_CREATE_ROW(Updatability, 13),
    TAV_CREATE_ROW(SetClause, 15),
    TAV_CREATE_ROW(SetClauseList, 14),
    TAV_CREATE_ROW(IntoList, 16),
    TAV_CREATE_ROW(ConstraintNameList, 17),
    TAV_CREATE_ROW(TableElementList, 20),
    TAV_CREATE_ROW(ColumnConstraintList, 27),
    TAV_CREATE_ROW(DomainConstraintList, 34),
    TAV_CREATE_ROW(GranteeList, 47),
    TAV_CREATE_ROW(PrivilegeList, 48),
    // Statements
    TAV_CREATE_ROW(CursorSpec, 141),
    TAV_CREATE_ROW(UpdatePositioned, 144),
    TAV_CREATE_ROW(UpdateSearched, 145),
    TAV_CREATE_ROW(DeletePositioned, 142),
    TAV_CREATE_ROW(DeleteSearched, 143),
    TAV_CREATE_ROW(Insert, 146),
    TAV_CREATE_ROW(SelectInto, 147),
    TAV_CREATE_ROW(SetCatalog, 152),
    TAV_CREATE_ROW(SetSchema, 153),
    TAV_CREATE_ROW(SetNames, 154),
    TAV_CREATE_ROW(SetSessionAuthorization, 155),
    TAV_CREATE_ROW(SetTimeZone, 156),
    TAV_CREATE_ROW(Commit, 150),
    TAV_CREATE_ROW(Rollback, 151),
    TAV_CREATE_ROW(SetTransaction, 148),
    TAV_CREATE_ROW(SetConstraints, 149),
};

#undef TAV_CREATE_ROW

// Nothing inside: no children, no list items, no value.
void ExpectEmpty(CTavNode& node, const char* name) {
  // The checks are separate ifs, not an else chain, because a node can match a general class such
  // as this one and a more specific one further down, and then needs both sets of checks. A node
  // that matches none of them passes without a check.
  if (auto* binary = dynamic_cast<CTavNodeBinary*>(&node)) {
    EXPECT_EQ(binary->Left(), nullptr) << name;
    EXPECT_EQ(binary->Right(), nullptr) << name;
  }
  if (auto* unary = dynamic_cast<CTavNodeUnary*>(&node)) {
    EXPECT_EQ(unary->Child(), nullptr) << name;
  }
  if (auto* list = dynamic_cast<CTavNodeList*>(&node)) {
    EXPECT_EQ(list->Count(), 0) << name;
  }
  if (auto* table = dynamic_cast<CTavNodeTableName*>(&node)) {
    EXPECT_EQ(table->QualifiedName(), nullptr) << name;
    EXPECT_EQ(table->HasServer(), 0) << name;
  }
  // The name is tested by its length, since it is a string object and not a pointer that could be
  // null.
  if (auto* qualified = dynamic_cast<CTavNodeQualifiedName*>(&node)) {
    EXPECT_EQ(qualified->Name().Length(), 0) << name;
  }
  if (auto* sort = dynamic_cast<CTavNodeSortSpec*>(&node)) {
    EXPECT_EQ(sort->Collate(), nullptr) << name;
    EXPECT_EQ(sort->Name().Length(), 0) << name;
  }
  if (auto* updatability = dynamic_cast<CTavNodeUpdatability*>(&node)) {
    EXPECT_EQ(updatability->Columns(), nullptr) << name;
  }
  if (auto* clause = dynamic_cast<CTavNodeSetClause*>(&node)) {
    EXPECT_EQ(clause->Value(), nullptr) << name;
  }
  if (auto* spec = dynamic_cast<CTavNodeCursorSpec*>(&node)) {
    EXPECT_EQ(spec->Query(), nullptr) << name;
    EXPECT_EQ(spec->OrderBy(), nullptr) << name;
    EXPECT_EQ(spec->Updatability(), nullptr) << name;
  }
  if (auto* positioned = dynamic_cast<CTavNodeDeletePositioned*>(&node)) {
    EXPECT_EQ(positioned->Table(), nullptr) << name;
  }
  // No table row makes a node of exactly this class, so the branch is reached through classes
  // derived from it. The same holds for the session statement branch below.
  if (auto* searched = dynamic_cast<CTavNodeSearchedStmt*>(&node)) {
    EXPECT_EQ(searched->Table(), nullptr) << name;
    EXPECT_EQ(searched->Condition(), nullptr) << name;
  }
  if (auto* update = dynamic_cast<CTavNodeUpdatePositioned*>(&node)) {
    EXPECT_EQ(update->Table(), nullptr) << name;
    EXPECT_EQ(update->Clauses(), nullptr) << name;
  }
  if (auto* insert = dynamic_cast<CTavNodeInsert*>(&node)) {
    EXPECT_EQ(insert->Table(), nullptr) << name;
    EXPECT_EQ(insert->Columns(), nullptr) << name;
    EXPECT_EQ(insert->Query(), nullptr) << name;
  }
  if (auto* into = dynamic_cast<CTavNodeSelectInto*>(&node)) {
    EXPECT_EQ(into->Targets(), nullptr) << name;
    EXPECT_EQ(into->Query(), nullptr) << name;
  }
  if (auto* session = dynamic_cast<CTavNodeSessionStmt*>(&node)) {
    EXPECT_EQ(session->ValueNode(), nullptr) << name;
  }
  if (auto* constraints = dynamic_cast<CTavNodeSetConstraints*>(&node)) {
    EXPECT_EQ(constraints->Names(), nullptr) << name;
  }
}

TEST(NodeFactory, EveryCreateOperationGivesANewEmptyNodeOfItsClassAndKind) {
  CTavNodeFactory factory;
  std::set<int32_t> kinds;
  for (const CreateCase& c : kCreateCases) {
    // Both nodes stay alive until the end of the loop pass. If the first were freed before the
    // second was made, the allocator could reuse its address and the comparison of the two
    // pointers would prove nothing.
    std::unique_ptr<CTavNode> first(c.create(factory));
    std::unique_ptr<CTavNode> second(c.create(factory));
    // These null checks are ASSERTs because the lines after them dereference the nodes.
    ASSERT_NE(first, nullptr) << c.name;
    ASSERT_NE(second, nullptr) << c.name;
    EXPECT_NE(first.get(), second.get()) << c.name;
    EXPECT_EQ(first->Kind(), c.kind) << c.name;
    EXPECT_EQ(second->Kind(), c.kind) << c.name;
    EXPECT_TRUE(c.exactClass(*first)) << c.name << " made a " << typeid(*first).name();
    ExpectEmpty(*first, c.name);
    // The second member of insert's result is false when the kind is already in the set. Since the
    // nodes were just compared with the same number, this also shows that no two operations share
    // a kind.
    EXPECT_TRUE(kinds.insert(c.kind).second) << c.name << ": kind " << c.kind << " twice";
  }
}

// A driver's column reference: its dialect writes column names in brackets.
class CBracketColumnRef : public CTavNodeColumnRef {
 public:
  // Has to be spelled out, because declaring the copy constructor below suppresses the implicit
  // default constructor that NewColumnRef needs.
  CBracketColumnRef() = default;
  CBracketColumnRef(const CBracketColumnRef& other) = default;
  // Copies through the copy constructor and narrows the return type. Without this override a
  // cloned tree would get its column from the inherited Clone, which cannot name this class, and
  // the brackets would be lost.
  CBracketColumnRef* Clone() const override { return new CBracketColumnRef(*this); }
  int Print(CTavUcStr& out) override {
    out.Append("[");
    // The outer Name gives the identifier and the inner one its text. The text is already upper
    // case by then: a column set from "a" comes out as [A].
    out.Append(Name().Name());
    out.Append("]");
    return 1;
  }
};

// A driver's factory that overrides the column reference and nothing else.
class CBracketFactory : public CTavNodeFactory {
 public:
  // The declared return type stays that of the base class, so callers such as PrintSmallTree build
  // their trees without knowing which class they received.
  CTavNodeColumnRef* NewColumnRef() override { return new CBracketColumnRef(); }
};

// a = 1 OR c > 2, built through `factory` as the grammar would build it.
std::u16string PrintSmallTree(CTavNodeFactory& factory) {
  // Returns a bare pointer that is passed straight to SetLeft, so nothing in this function deletes
  // the column.
  auto column = [&](const char* name) {
    CTavNodeColumnRef* ref = factory.NewColumnRef();
    ref->SetName(CTavIdent(name));
    return ref;
  };
  // The integer is allocated here, handed to the literal and not deleted by this function.
  // SetLiteral gets a heap object for that reason; the address of a local would dangle once the
  // lambda returns.
  auto number = [&](int32_t n) {
    CTavNodeLiteral* literal = factory.NewLiteral();
    auto* value = new CTavInteger();
    value->SetLong(n);
    literal->SetLiteral(value);
    return literal;
  };
  // Only the root is held by a smart pointer. Putting a child into a unique_ptr as well would
  // delete it a second time along with the tree.
  std::unique_ptr<CTavNodeOr> root(factory.NewOr());
  CTavNodeEq* eq = factory.NewEq();
  root->SetLeft(eq);
  eq->SetLeft(column("a"));
  eq->SetRight(number(1));
  CTavNodeGt* gt = factory.NewGt();
  root->SetRight(gt);
  gt->SetLeft(column("c"));
  gt->SetRight(number(2));
  CTavUcStr out;
  // Print appends to the string and answers 1. CBracketColumnRef::Print has to keep to the same
  // result.
  EXPECT_EQ(root->Print(out), 1);
  return Str(out);
}

TEST(NodeFactory, BaseFactoryPrintsTheLibrarysSql) {
  CTavNodeFactory factory;
  // Comparison operators print without blanks and OR with one on each side. The letters were given
  // in lower case and come back in upper case, so the change is made by the identifier and not by
  // the printing factory.
  EXPECT_EQ(PrintSmallTree(factory), u"A=1 OR C>2");
}

TEST(NodeFactory, DerivedFactoryMixesItsNodesWithBaseNodes) {
  CBracketFactory factory;
  // Held as the general node type, so that the typeid on the next line reports the class found at
  // run time.
  std::unique_ptr<CTavNode> ref(factory.NewColumnRef());
  EXPECT_EQ(typeid(*ref), typeid(CBracketColumnRef));
  // CBracketColumnRef does not override Kind, so it still answers 4 and code that tells nodes
  // apart by kind goes on treating it as a column reference.
  EXPECT_EQ(ref->Kind(), 4);
  // Every other operation still gives the library's own class.
  for (const CreateCase& c : kCreateCases) {
    // This row's exactClass would fail here by design, as the override returns a subclass. The
    // std::string makes this a comparison of characters and not of pointer values.
    if (std::string(c.name) == "ColumnRef") continue;
    std::unique_ptr<CTavNode> node(c.create(factory));
    ASSERT_NE(node, nullptr) << c.name;
    EXPECT_TRUE(c.exactClass(*node)) << c.name;
  }
  // Just the two column names differ from the base factory's text. The OR, the comparisons and the
  // numbers come from operations that CBracketFactory leaves alone.
  EXPECT_EQ(PrintSmallTree(factory), u"[A]=1 OR [C]>2");
}

TEST(NodeFactory, CloneOfADerivedFactoryIsABaseFactory) {
  CBracketFactory derived;
  // CBracketFactory does not override Clone, so the inherited one runs. The copy is a new object
  // that the caller must delete.
  std::unique_ptr<CTavNodeFactory> clone(derived.Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone.get(), &derived);
  // The override is lost in the clone, so code that needs a driver's own nodes has to keep using
  // the driver's factory itself.
  EXPECT_EQ(typeid(*clone), typeid(CTavNodeFactory));
  std::unique_ptr<CTavNode> ref(clone->NewColumnRef());
  EXPECT_EQ(typeid(*ref), typeid(CTavNodeColumnRef));
  // Printing confirms the loss of the override in a whole tree: the column names come out without
  // brackets.
  EXPECT_EQ(PrintSmallTree(*clone), u"A=1 OR C>2");
}

}  // namespace
