// Tests of the quantified comparisons (op ALL / op ANY) and the IN
// predicate: the three-valued truth table with NULLs and empty subqueries,
// typing and compile conditions, IN over value lists and subqueries,
// correlated and uncorrelated subqueries, and generated queries checked
// against a private PostgreSQL server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tav/protocol/descarray.h"
#include "tav/sql/eval/in.h"
#include "tav/sql/eval/quantified.h"
#include "tav/sql/eval/rowctor.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tests/eval/inttables.h"
#include "tests/eval/querytrees.h"
#include "tests/support/pgserver.h"

namespace {

using namespace tavtest;

// The initialiser runs before main, so the environment is registered before the tests start, as
// googletest requires. The framework takes ownership of the object; the pointer exists only to
// give the registration a place to happen.
[[maybe_unused]] auto* const kPgEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

// Condition codes that the tests compare with what RaisedBy returns. A result of 0 means that
// nothing was raised, so no expected condition may have that value.
constexpr TavConditionCode kNotSupported = 0x0A00;
constexpr TavConditionCode kMismatch = 0x3707;
constexpr TavConditionCode kWrongPlace = 0x378A;
constexpr TavConditionCode kDegree = 0x3739;
constexpr TavConditionCode kCardinality = 0x2100;

Node Text(const char* text) { return Literal(ValueFromText<CTavChar>(text, uint32_t(strlen(text)))); }
Node NullNode() { return std::make_unique<CTavNodeNull>(); }
// The digit count is also the size given to the value, so leading zeros count: "001" makes a value
// of size 3, not 1.
Node Bits(const char* digits) {
  auto* bit = new CTavBit(uint32_t(strlen(digits)));
  bit->SetBin(CTavUcStr(digits));
  return Literal(bit);
}

// SELECT column FROM table [WHERE where].
Node SubSelect(const char* column, const char* table, Node where = nullptr) {
  // Nodes can be moved but not copied, so these lists are filled with push_back; a braced list of
  // elements would need copies.
  std::vector<Node> items;
  items.push_back(Item(Col(column, table)));
  std::vector<Node> from;
  from.push_back(Table(table));
  QueryParts parts;
  parts.select = Select(std::move(items));
  parts.from = From(std::move(from));
  // A null `where` is passed on as it is and means that the subquery has no WHERE clause.
  parts.where = std::move(where);
  return Subquery(MakeQuery(std::move(parts)));
}

// T is the node class of one comparison, such as CTavNodeGtAll. The new node takes over both
// operands, so the caller's pointers are empty afterwards.
template <class T>
Node Quantified(Node left, Node right) {
  return Binary<T>(std::move(left), std::move(right));
}

// Returns the concrete list type rather than Node, because one test calls CompileTable on the list
// directly before handing it to In.
std::unique_ptr<CTavNodeInList> InList(std::vector<Node> items) {
  auto list = std::make_unique<CTavNodeInList>();
  FillList(*list, items);
  return list;
}
Node In(Node left, Node right) { return Binary<CTavNodeIn>(std::move(left), std::move(right)); }

// Takes functions instead of finished nodes because a braced argument list is copied from, which
// move-only nodes do not allow. The makers run in list order, so the items keep the order in which
// they are written.
std::vector<Node> Nodes(std::vector<std::function<Node()>> makers) {
  std::vector<Node> out;
  for (auto& make : makers) out.push_back(make());
  return out;
}

// Compiles predicate `p` outside a query block and tests it once.
struct Tested {
  // Zero when neither compiling nor testing raised a condition; otherwise the code of the first
  // step that did.
  TavConditionCode code = 0;
  // Keeps -2 when compiling fails or Test raises, because the assignment is then not reached.
  // Check `code` before relying on it.
  int answer = -2;
};
// The compile context is taken by value, so a call cannot pass changes in it on to the next one.
// The source tree stays with the caller; the executable tree lives only for this call.
Tested CompileAndTest(CTavNode& p, TavMemFixture& f, CTavCompileContext cc = {}) {
  Tested t;
  std::unique_ptr<CTavNode> exec;
  t.code = RaisedBy([&] { exec.reset(p.CompilePredicate(&f.Context(), &cc)); });
  // After a failed compile `exec` is still null, so Test must not be reached.
  if (t.code) return t;
  t.code = RaisedBy([&] { t.answer = exec->Test(&f.Context()); });
  return t;
}

// --- Truth tables ---------------------------------------------------------------------------

enum class Q { kEqAll, kNeAll, kGtAll, kGeAll, kLtAll, kLeAll, kEqAny, kNeAny, kGtAny, kGeAny, kLtAny, kLeAny };

// Turns a table entry or a random number into a node class. MakePredicate casts the numbers 0 to
// 11 to Q, so the enumerators must stay contiguous from zero, and a new one needs both a case here
// and a larger range there.
Node MakeQuantified(Q q, Node l, Node r) {
  switch (q) {
    case Q::kEqAll: return Quantified<CTavNodeEqAll>(std::move(l), std::move(r));
    case Q::kNeAll: return Quantified<CTavNodeNeAll>(std::move(l), std::move(r));
    case Q::kGtAll: return Quantified<CTavNodeGtAll>(std::move(l), std::move(r));
    case Q::kGeAll: return Quantified<CTavNodeGeAll>(std::move(l), std::move(r));
    case Q::kLtAll: return Quantified<CTavNodeLtAll>(std::move(l), std::move(r));
    case Q::kLeAll: return Quantified<CTavNodeLeAll>(std::move(l), std::move(r));
    case Q::kEqAny: return Quantified<CTavNodeEqAny>(std::move(l), std::move(r));
    case Q::kNeAny: return Quantified<CTavNodeNeAny>(std::move(l), std::move(r));
    case Q::kGtAny: return Quantified<CTavNodeGtAny>(std::move(l), std::move(r));
    case Q::kGeAny: return Quantified<CTavNodeGeAny>(std::move(l), std::move(r));
    case Q::kLtAny: return Quantified<CTavNodeLtAny>(std::move(l), std::move(r));
    case Q::kLeAny: return Quantified<CTavNodeLeAny>(std::move(l), std::move(r));
  }
  // Reached only with a value that is not an enumerator of Q; the caller then gets a null node.
  return nullptr;
}

// One row of the truth table: `left` op (the column values in `rows`) must give `expected`. Row
// order matters, since it decides what a scan meets first.
struct TruthCase {
  const char* name;
  Q q;
  int32_t left;  // kNull: a NULL left operand
  IntRows rows;  // the subquery's one column
  int expected;
};

// The three orders of 1, NULL and 9 must all give FALSE under > ALL: 5 > 1 is TRUE, 5 > NULL is
// UNKNOWN and 5 > 9 is FALSE, and one FALSE decides ALL wherever it stands, so a scan may not stop
// at the NULL. Without the 9, the NULL leaves UNKNOWN. ANY mirrors this: one TRUE decides it. Over
// no rows ALL is TRUE and ANY is FALSE, even for a NULL left operand.
const TruthCase kTruth[] = {
    {"5 > ALL empty", Q::kGtAll, 5, {}, TAV_TRUE},
    {"NULL > ALL empty is TRUE", Q::kGtAll, kNull, {}, TAV_TRUE},
    {"5 = ANY empty", Q::kEqAny, 5, {}, TAV_FALSE},
    {"NULL = ANY empty is FALSE", Q::kEqAny, kNull, {}, TAV_FALSE},
    {"NULL > ALL (1)", Q::kGtAll, kNull, {{1}}, TAV_UNKNOWN},
    {"NULL = ANY (1)", Q::kEqAny, kNull, {{1}}, TAV_UNKNOWN},
    {"5 > ALL (1, NULL, 9)", Q::kGtAll, 5, {{1}, {kNull}, {9}}, TAV_FALSE},
    {"5 > ALL (9, NULL, 1)", Q::kGtAll, 5, {{9}, {kNull}, {1}}, TAV_FALSE},
    {"5 > ALL (NULL, 1, 9)", Q::kGtAll, 5, {{kNull}, {1}, {9}}, TAV_FALSE},
    {"5 > ALL (1, NULL)", Q::kGtAll, 5, {{1}, {kNull}}, TAV_UNKNOWN},
    {"5 > ALL (1, 2)", Q::kGtAll, 5, {{1}, {2}}, TAV_TRUE},
    {"5 = ANY (NULL, 5)", Q::kEqAny, 5, {{kNull}, {5}}, TAV_TRUE},
    {"5 = ANY (NULL, 6)", Q::kEqAny, 5, {{kNull}, {6}}, TAV_UNKNOWN},
    {"5 = ANY (6, 7)", Q::kEqAny, 5, {{6}, {7}}, TAV_FALSE},
    {"5 = ALL (5, 5)", Q::kEqAll, 5, {{5}, {5}}, TAV_TRUE},
    {"5 = ALL (5, NULL)", Q::kEqAll, 5, {{5}, {kNull}}, TAV_UNKNOWN},
    {"5 <> ALL (1, 2)", Q::kNeAll, 5, {{1}, {2}}, TAV_TRUE},
    {"5 <> ALL (1, 5)", Q::kNeAll, 5, {{1}, {5}}, TAV_FALSE},
    {"5 >= ALL (5, 4)", Q::kGeAll, 5, {{5}, {4}}, TAV_TRUE},
    {"5 >= ALL (6)", Q::kGeAll, 5, {{6}}, TAV_FALSE},
    {"5 < ALL (6, 7)", Q::kLtAll, 5, {{6}, {7}}, TAV_TRUE},
    {"5 < ALL (6, 5)", Q::kLtAll, 5, {{6}, {5}}, TAV_FALSE},
    {"5 <= ALL (5, NULL)", Q::kLeAll, 5, {{5}, {kNull}}, TAV_UNKNOWN},
    {"5 <> ANY (5, 6)", Q::kNeAny, 5, {{5}, {6}}, TAV_TRUE},
    {"5 <> ANY (5, NULL)", Q::kNeAny, 5, {{5}, {kNull}}, TAV_UNKNOWN},
    {"5 > ANY (9, 4)", Q::kGtAny, 5, {{9}, {4}}, TAV_TRUE},
    {"5 > ANY (9)", Q::kGtAny, 5, {{9}}, TAV_FALSE},
    {"5 >= ANY (6, 5)", Q::kGeAny, 5, {{6}, {5}}, TAV_TRUE},
    {"5 < ANY (1, 2)", Q::kLtAny, 5, {{1}, {2}}, TAV_FALSE},
    {"5 <= ANY (NULL, 1)", Q::kLeAny, 5, {{kNull}, {1}}, TAV_UNKNOWN},
};

TEST(Quantified, TruthTableWithNullsAndEmptySubqueries) {
  for (const TruthCase& c : kTruth) {
    // A new fixture for each case, because each one creates its own table named U.
    TavMemFixture f;
    IntTable(f.Dbms(), "U", {"B"}, c.rows);
    // kNull is an ordinary int32_t used as a marker, so it has to be turned into a NULL node here
    // instead of an integer literal.
    Node p = MakeQuantified(c.q, c.left == kNull ? NullNode() : Int(c.left), SubSelect("B", "U"));
    const Tested t = CompileAndTest(*p, f);
    EXPECT_EQ(t.code, 0u) << c.name;
    EXPECT_EQ(t.answer, c.expected) << c.name;
  }
}

// The texts are compared exactly, including blanks: the > and >= forms end in a blank, while the
// other forms do not. A clone must keep both the kind and the printed form.
TEST(Quantified, KindsAndPrintedTexts) {
  struct Case {
    Q q;
    int32_t kind;
    const char* text;
  } cases[] = {
      {Q::kEqAll, 119, "= ALL"}, {Q::kNeAll, 120, "<> ALL"}, {Q::kGtAll, 121, "> ALL "},
      {Q::kGeAll, 122, ">= ALL "}, {Q::kLtAll, 123, "< ALL"}, {Q::kLeAll, 124, "<= ALL"},
      {Q::kEqAny, 125, "= ANY"}, {Q::kNeAny, 126, "<> ANY"}, {Q::kGtAny, 127, "> ANY "},
      {Q::kGeAny, 128, ">= ANY "}, {Q::kLtAny, 129, "< ANY"}, {Q::kLeAny, 130, "<= ANY"},
  };
  for (const Case& c : cases) {
    Node sub = SubSelect("B", "U");
    // Printed before the node is moved into the predicate; afterwards `sub` is empty.
    const std::string subText = PrintedSql(*sub);
    Node p = MakeQuantified(c.q, Int(5), std::move(sub));
    EXPECT_EQ(p->Kind(), c.kind) << c.text;
    EXPECT_EQ(PrintedSql(*p), std::string("5") + c.text + subText);
    std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(p->Clone()));
    EXPECT_EQ(copy->Kind(), c.kind);
    EXPECT_EQ(PrintedSql(*copy), PrintedSql(*p));
  }
}

TEST(Quantified, CompileConditions) {
  TavMemFixture f;
  IntTable(f.Dbms(), "U", {"A", "B"}, {{1, 2}});
  // Parameters are numbered from 1 in the tree and from 0 in the descriptor: Param(1) belongs to
  // TavGetParam(..., 0).
  TavCreateParams(f.Diagnostics(), 2);
  for (int32_t i = 0; i < 2; ++i) TavGetParam(f.Diagnostics(), i)->SetName(Ident("?"));
  auto twoColumns = [] {
    std::vector<Node> items;
    items.push_back(Item(Col("A")));
    items.push_back(Item(Col("B")));
    std::vector<Node> from;
    from.push_back(Table("U"));
    QueryParts parts;
    parts.select = Select(std::move(items));
    parts.from = From(std::move(from));
    return Subquery(MakeQuery(std::move(parts)));
  };
  // A subquery whose only column is a bare parameter, so the column brings no type of its own.
  // With a parameter on the left as well, neither side can give the other a type, which is the
  // kWrongPlace case.
  auto paramColumn = [] {
    std::vector<Node> items;
    items.push_back(Item(Param(2)));
    std::vector<Node> from;
    from.push_back(Table("U"));
    QueryParts parts;
    parts.select = Select(std::move(items));
    parts.from = From(std::move(from));
    return Subquery(MakeQuery(std::move(parts)));
  };
  struct Case {
    const char* name;
    // A function, so that the tree is built when its case runs, after the parameters have been
    // created and named.
    std::function<Node()> make;
    TavConditionCode expected;
  } cases[] = {
      {"two-column subquery", [&] { return MakeQuantified(Q::kEqAny, Int(1), twoColumns()); }, kDegree},
      {"? = ANY (SELECT ? ...)", [&] { return MakeQuantified(Q::kEqAny, Param(1), paramColumn()); }, kWrongPlace},
      {"'a' > ALL (SELECT B ...)", [&] { return MakeQuantified(Q::kGtAll, Text("a"), SubSelect("B", "U")); },
       kMismatch},
  };
  for (const Case& c : cases) {
    Node p = c.make();
    CTavCompileContext cc;
    std::unique_ptr<CTavNode> exec;
    EXPECT_EQ(RaisedBy([&] { exec.reset(p->CompilePredicate(&f.Context(), &cc)); }), c.expected) << c.name;
    // The raise leaves the lambda before reset is called, so no half-built executable tree may
    // come back.
    EXPECT_EQ(exec, nullptr);
    // The parameters belong to the fixture's statement and are shared by the cases, while the tree
    // that refers to them dies at the end of this pass. They are detached while that tree still
    // exists.
    f.Statement().Parameters()->DetachAll();
  }
}

// The parameter has no type when the tree is built; compiling against the integer column B must
// give its descriptor an integer value. The type is read after DetachAll, so it has to survive
// detaching.
TEST(Quantified, ParameterOnTheLeftTakesTheColumnType) {
  TavMemFixture f;
  IntTable(f.Dbms(), "U", {"B"}, {{1}});
  TavCreateParams(f.Diagnostics(), 1);
  TavGetParam(f.Diagnostics(), 0)->SetName(Ident("?"));
  Node p = MakeQuantified(Q::kLtAll, Param(1), SubSelect("B", "U"));
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> exec(p->CompilePredicate(&f.Context(), &cc));
  ASSERT_NE(exec, nullptr);
  f.Statement().Parameters()->DetachAll();
  CTavParamDesc* desc = TavGetParam(f.Diagnostics(), 0);
  ASSERT_NE(desc->Value(), nullptr);
  EXPECT_EQ(desc->Value()->TypeCode(), kTavTypeInteger);
}

// --- IN -----------------------------------------------------------------------------------

TEST(In, ValueListTruthTable) {
  struct Case {
    const char* name;
    int32_t left;
    // A NULL among the items matters only when no item is equal: 1 IN (NULL, 1) is TRUE through
    // the second item, while 2 IN (NULL, 1) combines UNKNOWN with FALSE and stays UNKNOWN. The
    // NULL is tried in both positions.
    std::vector<int32_t> items;  // kNull: a NULL item
    int expected;
  } cases[] = {
      {"2 IN (1, 2, 3)", 2, {1, 2, 3}, TAV_TRUE},
      {"5 IN (1, 2, 3)", 5, {1, 2, 3}, TAV_FALSE},
      {"NULL IN (1, 2)", kNull, {1, 2}, TAV_UNKNOWN},
      {"1 IN (NULL, 1)", 1, {kNull, 1}, TAV_TRUE},
      {"2 IN (NULL, 1)", 2, {kNull, 1}, TAV_UNKNOWN},
      {"2 IN (1, NULL)", 2, {1, kNull}, TAV_UNKNOWN},
  };
  for (const Case& c : cases) {
    TavMemFixture f;
    std::vector<Node> items;
    for (int32_t v : c.items) items.push_back(v == kNull ? NullNode() : Int(v));
    Node p = In(c.left == kNull ? NullNode() : Int(c.left), InList(std::move(items)));
    const Tested t = CompileAndTest(*p, f);
    EXPECT_EQ(t.code, 0u) << c.name;
    EXPECT_EQ(t.answer, c.expected) << c.name;
  }
  // Neither side has a type to compare by.
  TavMemFixture f;
  Node untyped = In(NullNode(), InList(Nodes({[] { return NullNode(); }})));
  EXPECT_EQ(CompileAndTest(*untyped, f).code, kWrongPlace);
}

TEST(In, PrintsOperandsAroundIn) {
  Node p = In(Col("A", "T"), InList(Nodes({[] { return Int(1); }, [] { return NullNode(); }, [] { return Text("x"); }})));
  EXPECT_EQ(PrintedSql(*p), "T.A IN (1, NULL, 'x')");
  EXPECT_EQ(p->Kind(), kTavKindIn);
  CTavNodeInList empty;
  // Without items the list prints nothing, not even a pair of parentheses.
  EXPECT_EQ(PrintedSql(empty), "");
  EXPECT_EQ(empty.Kind(), kTavKindInList);
  std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(p->Clone()));
  EXPECT_EQ(PrintedSql(*copy), PrintedSql(*p));
}

TEST(In, ListTakesTheCommonTypeOfItsItems) {
  TavMemFixture f;
  // The items have lengths 2 and 4 with an untyped NULL between them. The common type must be a
  // character type of length 4, the longer of the two, and the NULL must not disturb it.
  auto list = InList(Nodes({[] { return Text("ab"); }, [] { return NullNode(); }, [] { return Text("abcd"); }}));
  CTavColDscList* columns = nullptr;
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> exec(list->CompileTable(&columns, &f.Context(), &cc));
  // CompileTable hands the column list back through a raw pointer, and the caller has to free it.
  std::unique_ptr<CTavColDscList> owned(columns);
  ASSERT_NE(exec, nullptr);
  ASSERT_EQ(owned->Count(), 1);
  ASSERT_NE(owned->At(0).Type(), nullptr);
  EXPECT_TRUE(owned->At(0).Type()->IsCharacter());
  EXPECT_EQ(owned->At(0).Type()->Length(), 4);
  // Character comparison pads: 'abcd' is found, 'ab  ' equals 'ab'.
  Node found = In(Text("ab  "), std::move(list));
  // The list was already compiled by CompileTable above and is compiled again here as part of the
  // IN, so compiling must leave the source tree usable.
  EXPECT_EQ(CompileAndTest(*found, f).answer, TAV_TRUE);
}

TEST(In, CompileConditions) {
  TavMemFixture f;
  IntTable(f.Dbms(), "U", {"A", "B"}, {{1, 2}});
  TavCreateParams(f.Diagnostics(), 2);
  for (int32_t i = 0; i < 2; ++i) TavGetParam(f.Diagnostics(), i)->SetName(Ident("?"));
  auto pair = [](Node a, Node b) {
    std::vector<Node> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return v;
  };
  auto twoColumns = [] {
    std::vector<Node> items;
    items.push_back(Item(Col("A")));
    items.push_back(Item(Col("B")));
    std::vector<Node> from;
    from.push_back(Table("U"));
    QueryParts parts;
    parts.select = Select(std::move(items));
    parts.from = From(std::move(from));
    return Subquery(MakeQuery(std::move(parts)));
  };
  struct Case {
    const char* name;
    std::function<Node()> make;
    // Copied to mMultiColumn of the compile context. The same two-column subquery raises kDegree
    // with 0 and kNotSupported with 1, so the flag alone changes the condition.
    int32_t multiColumn;
    TavConditionCode expected;
  } cases[] = {
      {"? IN (?, ?)", [&] { return In(Param(1), InList(pair(Param(1), Param(2)))); }, 0, kWrongPlace},
      {"'a' IN (1, 2)", [&] { return In(Text("a"), InList(pair(Int(1), Int(2)))); }, 0, kMismatch},
      {"1 IN (1, 'a')", [&] { return In(Int(1), InList(pair(Int(1), Text("a")))); }, 0, kMismatch},
      {"1 IN (B, 2)", [&] { return In(Int(1), InList(pair(Col("B"), Int(2)))); }, 0, kNotSupported},
      {"1 IN ((1, 2))",
       [&] {
         // A row constructor with two values as a single list item. It raises kCardinality, unlike
         // the two-column subquery, which raises kDegree.
         std::vector<Node> items;
         auto row = std::make_unique<CTavNodeRowCtor>();
         auto values = pair(Int(1), Int(2));
         FillList(*row, values);
         items.push_back(std::move(row));
         return In(Int(1), InList(std::move(items)));
       },
       0, kCardinality},
      {"1 IN (SELECT A, B ...)", [&] { return In(Int(1), twoColumns()); }, 0, kDegree},
      {"1 IN (SELECT A, B ...) where several columns may stand", [&] { return In(Int(1), twoColumns()); }, 1,
       kNotSupported},
  };
  for (const Case& c : cases) {
    Node p = c.make();
    // A new context for each case, so that the flag set for one does not carry over to the next.
    CTavCompileContext cc;
    cc.mMultiColumn = c.multiColumn;
    std::unique_ptr<CTavNode> exec;
    EXPECT_EQ(RaisedBy([&] { exec.reset(p->CompilePredicate(&f.Context(), &cc)); }), c.expected) << c.name;
    EXPECT_EQ(exec, nullptr) << c.name;
    f.Statement().Parameters()->DetachAll();
  }
}

TEST(In, ParametersTakeTheTypeOfTheOtherSide) {
  TavMemFixture f;
  TavCreateParams(f.Diagnostics(), 2);
  for (int32_t i = 0; i < 2; ++i) TavGetParam(f.Diagnostics(), i)->SetName(Ident("?"));
  // ? IN (1, 2): the parameter takes the list's column type.
  Node left = In(Param(1), InList(Nodes({[] { return Int(1); }, [] { return Int(2); }})));
  // 'abc' IN ('x', ?): the item takes the tested value's type.
  Node item = In(Text("abc"), InList(Nodes({[] { return Text("x"); }, [] { return Param(2); }})));
  CTavCompileContext cc;
  std::unique_ptr<CTavNode> a(left->CompilePredicate(&f.Context(), &cc));
  std::unique_ptr<CTavNode> b(item->CompilePredicate(&f.Context(), &cc));
  // Both trees share the statement's parameters, so detaching waits until both have been compiled.
  f.Statement().Parameters()->DetachAll();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // A compiled IN is an = ANY node, so IN over a list runs through the same comparison code as the
  // quantified form.
  EXPECT_EQ(a->Kind(), kTavKindEqAny);
  ASSERT_NE(TavGetParam(f.Diagnostics(), 0)->Value(), nullptr);
  EXPECT_EQ(TavGetParam(f.Diagnostics(), 0)->Value()->TypeCode(), kTavTypeInteger);
  ASSERT_NE(TavGetParam(f.Diagnostics(), 1)->Value(), nullptr);
  EXPECT_TRUE(TavGetParam(f.Diagnostics(), 1)->Value()->IsCharacter());
}

TEST(In, StopsReadingTheListAtTheFirstEqualItem) {
  // The second item is a scalar row subquery over two rows: evaluating it
  // raises 21000, so only a scan that stops at the first item succeeds.
  TavMemFixture f;
  IntTable(f.Dbms(), "U", {"B"}, {{1}, {2}});
  Node stops = In(Int(1), InList(Nodes({[] { return Int(1); }, [] { return SubSelect("B", "U"); }})));
  const Tested first = CompileAndTest(*stops, f);
  EXPECT_EQ(first.code, 0u);
  EXPECT_EQ(first.answer, TAV_TRUE);
  // 3 does not equal the first item, so the scan goes on to the subquery, whose two rows raise the
  // cardinality condition. This shows that the success above comes from stopping early and not
  // from the subquery being harmless.
  Node reads = In(Int(3), InList(Nodes({[] { return Int(1); }, [] { return SubSelect("B", "U"); }})));
  EXPECT_EQ(CompileAndTest(*reads, f).code, kCardinality);
}

TEST(In, BitStringsCompareWithBitEquality) {
  TavMemFixture f;
  // The values have equal length, and 100 differs from 101 in the last digit alone, so a
  // comparison that ignores the final bit would go wrong.
  Node found = In(Bits("101"), InList(Nodes({[] { return Bits("100"); }, [] { return Bits("101"); }})));
  Node missing = In(Bits("111"), InList(Nodes({[] { return Bits("100"); }, [] { return Bits("101"); }})));
  EXPECT_EQ(CompileAndTest(*found, f).answer, TAV_TRUE);
  EXPECT_EQ(CompileAndTest(*missing, f).answer, TAV_FALSE);
}

// The same operands are tested once as IN and once as = ANY, and both must give the same answer,
// including over an empty subquery, where even a NULL operand gives FALSE.
TEST(In, SubqueryAnswersAsEqualsAny) {
  struct Case {
    const char* name;
    int32_t left;
    IntRows rows;
    int expected;
  } cases[] = {
      {"1 IN (1, 2)", 1, {{1}, {2}}, TAV_TRUE},
      {"3 IN (1, 2)", 3, {{1}, {2}}, TAV_FALSE},
      {"3 IN (1, NULL)", 3, {{1}, {kNull}}, TAV_UNKNOWN},
      {"1 IN empty", 1, {}, TAV_FALSE},
      {"NULL IN empty is FALSE", kNull, {}, TAV_FALSE},
      {"NULL IN (1)", kNull, {{1}}, TAV_UNKNOWN},
  };
  for (const Case& c : cases) {
    TavMemFixture f;
    IntTable(f.Dbms(), "U", {"B"}, c.rows);
    Node in = In(c.left == kNull ? NullNode() : Int(c.left), SubSelect("B", "U"));
    // Built from new nodes, because the IN predicate has taken over its own operands.
    Node any = MakeQuantified(Q::kEqAny, c.left == kNull ? NullNode() : Int(c.left), SubSelect("B", "U"));
    const Tested a = CompileAndTest(*in, f);
    const Tested b = CompileAndTest(*any, f);
    EXPECT_EQ(a.code, 0u) << c.name;
    EXPECT_EQ(a.answer, c.expected) << c.name;
    EXPECT_EQ(b.answer, a.answer) << c.name;
  }
}

// --- In queries: correlation and materialisation -------------------------------------------

// SELECT T.A FROM T WHERE where.
Query SelectTA(Node where) {
  std::vector<Node> items;
  // Qualified with T because the subqueries may read a table U that also has a column A.
  items.push_back(Item(Col("A", "T")));
  std::vector<Node> from;
  from.push_back(Table("T"));
  QueryParts parts;
  parts.select = Select(std::move(items));
  parts.from = From(std::move(from));
  parts.where = std::move(where);
  return MakeQuery(std::move(parts));
}

// Adds up the opens over every cursor record of the table since the log was last cleared. A table
// that was not opened gives 0.
int32_t OpensOf(TavMemFixture& f, const char* table) {
  int32_t opens = 0;
  for (const TavMemCursorRecord& c : f.Log().mCursors)
    if (c.mTable == table) opens += c.mOpens;
  return opens;
}

TEST(InQuery, UncorrelatedSubqueryIsReadOncePerRun) {
  TavMemFixture f;
  IntTable(f.Dbms(), "T", {"A", "B"}, {{1, 0}, {2, 0}, {3, 0}, {kNull, 0}});
  IntTable(f.Dbms(), "U", {"B"}, {{1}, {3}, {kNull}});
  // Against {1, 3, NULL} the IN is TRUE for 1 and 3 and UNKNOWN for 2 and NULL. NOT makes these
  // FALSE and UNKNOWN, and WHERE drops both.
  Query q = SelectTA(Not(In(Col("A", "T"), SubSelect("B", "U"))));
  CompiledQuery compiled(*q, f);
  ASSERT_EQ(compiled.Code(), 0u);
  // Cleared after compiling, so that the counts below cover the runs alone.
  f.Log().Clear();
  QueryResult first = compiled.Run();
  EXPECT_EQ(first.code, 0u);
  EXPECT_TRUE(first.rows.empty());  // NOT IN over a list holding NULL keeps no row
  // T has four rows but U is opened once, so the rows of the subquery are kept and used again
  // within a run.
  EXPECT_EQ(OpensOf(f, "U"), 1);
  compiled.Run();
  // The log is not cleared between the runs, so the count is a running total: one open for each
  // run.
  EXPECT_EQ(OpensOf(f, "U"), 2) << "a new run reads the subquery again";
}

TEST(InQuery, NotInAnEmptySubqueryKeepsRowsWithNull) {
  TavMemFixture f;
  IntTable(f.Dbms(), "T", {"A", "B"}, {{1, 0}, {kNull, 0}});
  IntTable(f.Dbms(), "U", {"B"}, {});
  // Over no rows IN is FALSE whatever the left side is, so NOT IN is TRUE and even the row with
  // NULL stays. A shortcut that answers UNKNOWN for a NULL operand without looking at the subquery
  // would lose that row.
  Query q = SelectTA(Not(In(Col("A", "T"), SubSelect("B", "U"))));
  CompiledQuery compiled(*q, f);
  ASSERT_EQ(compiled.Code(), 0u);
  QueryResult r = compiled.Run();
  EXPECT_EQ(r.code, 0u);
  // The query has no ORDER BY, so the rows are sorted before they are compared.
  std::sort(r.rows.begin(), r.rows.end());
  EXPECT_EQ(r.rows, (std::vector<std::string>{"1", "NULL"}));
}

TEST(InQuery, CorrelatedSubqueryIsReadForEveryRow) {
  TavMemFixture f;
  IntTable(f.Dbms(), "T", {"A", "B"}, {{1, 1}, {2, 2}, {3, 3}});
  IntTable(f.Dbms(), "U", {"A", "B"}, {{1, 5}, {2, 1}, {3, 9}});
  // T.A < ALL (SELECT U.B FROM U WHERE U.A = T.B)
  Node p = MakeQuantified(Q::kLtAll, Col("A", "T"), SubSelect("B", "U", Eq(Col("A", "U"), Col("B", "T"))));
  Query q = SelectTA(std::move(p));
  CompiledQuery compiled(*q, f);
  ASSERT_EQ(compiled.Code(), 0u);
  // Each row of T sees its own rows of U: (1,1) -> {5}, (2,2) -> {1}, (3,3) -> {9}.
  for (int run = 0; run < 2; ++run) {
    // The second run uses the same compiled query, so nothing left over from the first may change
    // the answer.
    QueryResult r = compiled.Run();
    EXPECT_EQ(r.code, 0u);
    std::sort(r.rows.begin(), r.rows.end());
    EXPECT_EQ(r.rows, (std::vector<std::string>{"1", "3"})) << "run " << run;
  }
}

// --- Generated queries against PostgreSQL -------------------------------------------------

struct Data {
  IntRows t;  // T(A, B)
  IntRows u;  // U(A, B)
};

// 18 of the 100 possible first draws give NULL; otherwise the value is 0 to 4. The narrow range
// makes equal values and duplicates frequent, which is where the comparisons differ.
int32_t Cell(std::mt19937& random) {
  if (std::uniform_int_distribution<int>(0, 99)(random) < 18) return kNull;
  return std::uniform_int_distribution<int32_t>(0, 4)(random);
}

// Both row counts may be 0, so empty tables occur as well. Braced lists are evaluated from left to
// right, so column A is drawn before column B.
Data MakeData(std::mt19937& random) {
  Data d;
  const int32_t t = std::uniform_int_distribution<int32_t>(0, 9)(random);
  const int32_t u = std::uniform_int_distribution<int32_t>(0, 6)(random);
  for (int32_t i = 0; i < t; ++i) d.t.push_back({Cell(random), Cell(random)});
  for (int32_t i = 0; i < u; ++i) d.u.push_back({Cell(random), Cell(random)});
  return d;
}

// One generated predicate on T: a quantified comparison or IN, perhaps
// negated, over a subquery of U (perhaps restricted, perhaps correlated)
// or a value list with NULLs.
Node MakePredicate(std::mt19937& random) {
  // Returns a number from 0 to n - 1, so the number of cases in a switch can be passed directly.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const char* tColumns[] = {"A", "B"};
  auto subquery = [&]() -> Node {
    // Stays null in case 0, which gives a subquery without WHERE.
    Node where;
    switch (pick(4)) {
      case 0: break;
      // The bound is 0 to 4 and U.A is at most 4, so a bound of 4 leaves no row at all.
      case 1: where = Gt(Col("A", "U"), Int(pick(5))); break;  // often empty
      case 2: where = Eq(Col("A", "U"), Col(tColumns[pick(2)], "T")); break;  // correlated
      default: where = Le(Col("B", "U"), Col(tColumns[pick(2)], "T")); break;  // correlated
    }
    return SubSelect(pick(2) ? "B" : "A", "U", std::move(where));
  };
  Node left = Col(tColumns[pick(2)], "T");
  Node p;
  switch (pick(3)) {
    case 0: p = MakeQuantified(Q(pick(12)), std::move(left), subquery()); break;
    case 1: p = In(std::move(left), subquery()); break;
    default: {
      std::vector<Node> items;
      // Gives one to four items; the list is not left empty, since IN () is not valid in
      // PostgreSQL.
      for (int n = 1 + pick(4); n > 0; --n) {
        // 5 and 6 become NULL, so about two items in seven are NULL; 0 to 4 match the values that
        // Cell produces.
        const int v = pick(7);
        items.push_back(v >= 5 ? NullNode() : Int(v));
      }
      p = In(std::move(left), InList(std::move(items)));
      break;
    }
  }
  // WHERE drops FALSE and UNKNOWN alike, so a plain predicate cannot show a mix-up of the two.
  // Under NOT, FALSE becomes TRUE and keeps the row while UNKNOWN still drops it, so about one
  // predicate in three is negated.
  return pick(3) == 0 ? Not(std::move(p)) : std::move(p);
}

std::string PgValues(const char* table, const IntRows& rows) {
  // INSERT needs at least one row after VALUES, so an empty table adds no statement to the script.
  if (rows.empty()) return "";
  // The rows (1, NULL) and (2, 3) of T become INSERT INTO T VALUES (1, NULL), (2, 3); followed by
  // a line break.
  std::string sql = std::string("INSERT INTO ") + table + " VALUES ";
  for (size_t i = 0; i < rows.size(); ++i) {
    sql += i ? ", (" : "(";
    for (size_t j = 0; j < rows[i].size(); ++j)
      sql += (j ? ", " : "") + (rows[i][j] == kNull ? std::string("NULL") : std::to_string(rows[i][j]));
    sql += ")";
  }
  return sql + ";\n";
}

TEST(QuantifiedOracle, GeneratedQueriesAgreeWithPostgres) {
  PgServer& pg = SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  // The fixed seed lets a failing query be produced again with the same standard library.
  std::mt19937 random(20240607);
  constexpr int kDatabases = 30;
  constexpr int kQueriesEach = 12;
  int compared = 0;
  for (int d = 0; d < kDatabases; ++d) {
    // Both sides get the same rows: the fixture directly, the server through the script built
    // below.
    const Data data = MakeData(random);
    TavMemFixture f;
    IntTable(f.Dbms(), "T", {"A", "B"}, data.t);
    IntTable(f.Dbms(), "U", {"A", "B"}, data.u);
    std::string script =
        "CREATE TEMP TABLE T (A integer, B integer);\nCREATE TEMP TABLE U (A integer, B integer);\n";
    script += PgValues("T", data.t) + PgValues("U", data.u);
    std::vector<std::vector<std::string>> ours(kQueriesEach);
    std::vector<std::string> texts;
    for (int n = 0; n < kQueriesEach; ++n) {
      Query q = SelectTA(MakePredicate(random));
      // The server runs the text printed from the very tree that was compiled, so a printing error
      // also shows up here as a difference.
      const std::string sql = PrintedSql(*q);
      texts.push_back(sql);
      CompiledQuery compiled(*q, f);
      ASSERT_EQ(compiled.Code(), 0u) << sql;
      QueryResult r = compiled.Run();
      ASSERT_EQ(r.code, 0u) << sql;
      ours[size_t(n)] = r.rows;
      // Sorted as text, with NULL as the word NULL, which is also what COALESCE makes of it on the
      // server side.
      std::sort(ours[size_t(n)].begin(), ours[size_t(n)].end());
      // The query number travels with every row of the one psql session.
      script += "SELECT " + std::to_string(n) + ", COALESCE(x.A::text, 'NULL') FROM (" + sql + ") AS x;\n";
    }
    std::vector<PgRow> rows;
    // The whole script goes over in one call, so the temporary tables and the twelve queries share
    // a session. The next database creates the same table names again.
    ASSERT_TRUE(pg.Query(script, &rows)) << pg.Error();
    // One list for each query number. A query without rows sends nothing back, so its list stays
    // empty and is still compared with ours.
    std::vector<std::vector<std::string>> theirs(kQueriesEach);
    for (const PgRow& row : rows) {
      ASSERT_EQ(row.size(), 2u);
      theirs[size_t(std::stoi(row[0]))].push_back(row[1]);
    }
    for (int n = 0; n < kQueriesEach; ++n) {
      // Sorting without removing duplicates also checks how often each value occurs.
      std::sort(theirs[size_t(n)].begin(), theirs[size_t(n)].end());
      EXPECT_EQ(ours[size_t(n)], theirs[size_t(n)]) << texts[size_t(n)];
      ++compared;
    }
  }
  // 30 databases with 12 queries each make 360 comparisons.
  EXPECT_EQ(compared, kDatabases * kQueriesEach);
}

}  // namespace
