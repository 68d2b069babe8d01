// Tests of the select-list items and the explicit table over the in-memory
// driver: print forms, AS names on the result descriptor, the updatable
// mark of computed items, qualified stars refusing to compile, and TABLE T
// reading the whole table as a projection.
#include "tav/sql/eval/selitem.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/dda.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/filter.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/tableref.h"
#include "tav/values/coldsc.h"
#include "tav/values/integer.h"
#include "tests/eval/inttables.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"

namespace {

using tavtest::ColumnRef;
using tavtest::Ident;
using tavtest::Printed;
using tavtest::Str;

constexpr TavConditionCode kNotSupported = 0x0A00;  // 0A000
// In both codes the first two characters of the SQLSTATE form the high byte as hex digits and the
// last three the low byte as a decimal number: 37135 gives 0x37 and 135, which is 0x87.
constexpr TavConditionCode kUnaccessible = 0x3787;  // 37135

using Rows = tavtest::IntRows;

using tavtest::Long;

// Each node is handed to the one above it, so the caller gets a single pointer to own and does not
// delete the qualified name separately.
CTavNodeTableName* NameNode(const char* name) {
  auto* q = new CTavNodeQualifiedName();
  q->SetName(Ident(name));
  auto* table = new CTavNodeTableName();
  table->SetQualifiedName(q);
  return table;
}

CTavNode* IntLiteral(int32_t v) {
  auto* value = new CTavInteger();
  value->SetValue(v);
  return tavtest::Literal(value).release();
}

// The item takes over `expr`. Without `as` no name is set, which is how an item written without AS
// is told apart, and `delimited` then has no effect.
CTavNodeDerivedColumn* Item(CTavNode* expr, const char* as = nullptr, bool delimited = false) {
  auto* item = new CTavNodeDerivedColumn();
  item->SetExpr(expr);
  if (as) item->SetName(Ident(as, delimited));
  return item;
}

CTavNodeExplicitTable* Explicit(const char* name) {
  auto* node = new CTavNodeExplicitTable();
  node->SetTable(NameNode(name));
  return node;
}

// Sets up fresh tables for each test. Tests of single items call Scope first, so that column names
// can be resolved; tests of TABLE T do not, because compiling it builds its own FROM node.
// CompileTable and Run then cover the two halves of a table node's life, from tree to rows.
class SelItemTest : public ::testing::Test, public TavMemFixture {
 protected:
  SelItemTest() {
    // B is ten times A in each row, so swapped or repeated columns would show in the fetched
    // numbers.
    Table("T", {"A", "B"}, {{1, 10}, {2, 20}, {3, 30}});
    Table("R", {"K"}, {{5}}).SetReadOnly(true);
  }
  // The scope list holds a plain pointer to the node in mLoop. This body runs before mLoop is
  // destroyed, so detaching here keeps the list from pointing at a deleted node while the fixture
  // base is torn down.
  ~SelItemTest() override { Statement().Scopes()->DetachAll(); }

  TavMemTableData& Table(const char* name, std::initializer_list<const char*> columns, const Rows& rows) {
    return tavtest::IntTable(Dbms(), name, columns, rows);
  }

  // A FROM node over a row source of `name` at the head of the scope list.
  void Scope(const char* name) {
    mLoop = std::make_unique<CTavNodeNestedLoop>(1);
    auto* ref = new CTavNodeTableRef();
    // The table reference carries only the number of the row source, not the source itself, so the
    // source has to be added to the statement before the node can name it.
    ref->SetSourceNumber(AddTableSource(name, name));
    mLoop->SetSource(0, ref);
    // The list gets a borrowed pointer. mLoop remains the owner and must outlive the entry.
    Statement().Scopes()->Prepend(mLoop.get());
  }

  // Compiles a table node; the code raised.
  TavConditionCode CompileTable(CTavNode& node, std::unique_ptr<CTavNode>& compiled,
                                std::unique_ptr<CTavColDscList>& columns, CTavCompileContext& cc) {
    // Both start as null and are handed to the smart pointers even after a raise. A test can then
    // see that a failed compile left nothing behind, and using the same holders for a second
    // compile frees what they held before.
    CTavColDscList* raw = nullptr;
    CTavNode* result = nullptr;
    const TavConditionCode code = RaisedBy([&] { result = node.CompileTable(&raw, &Context(), &cc); });
    compiled.reset(result);
    columns.reset(raw);
    return code;
  }

  // Opens the node, fetches every row into a buffer of `width` slots, closes.
  Rows Run(CTavNode& node, int32_t width) {
    Rows rows;
    // A result of 0 means that nothing was raised. The check does not end the test, so rows
    // fetched before a raise are still returned and appear in the caller's comparison.
    EXPECT_EQ(RaisedBy([&] {
                CTavPtrArray buffer(width);
                node.Open(&Context());
                // Fetch answers 0 after the last row. The same buffer serves for each row, so its
                // values are turned into plain numbers before the next call fills the slots again.
                while (node.Fetch(&Context(), &buffer)) {
                  std::vector<int32_t> row;
                  for (int32_t i = 0; i < width; ++i)
                    row.push_back(Long(static_cast<CTavValue*>(buffer.Get(i))));
                  rows.push_back(row);
                }
                node.Close(&Context());
              }),
              0u);
    return rows;
  }

  // Null unless the test called Scope.
  std::unique_ptr<CTavNodeNestedLoop> mLoop;
};

// --- Printing -----------------------------------------------------------------------------

TEST_F(SelItemTest, ItemsAndExplicitTablePrintAsWritten) {
  // The table holds functions and not nodes, so a node exists only while its case runs and an
  // early exit leaks none. The casts are needed because a lambda converts to a function pointer
  // only if its return type is exactly the declared one.
  const struct {
    const char* name;
    CTavNode* (*make)();
    const char16_t* text;
  } cases[] = {
      {"QualifiedStar",
       [] {
         auto* star = new CTavNodeQualifiedStar();
         auto* q = new CTavNodeQualifiedName();
         q->SetName(Ident("T"));
         star->SetQualifier(q);
         return static_cast<CTavNode*>(star);
       },
       u"T.*"},
      {"SchemaQualifiedStar",
       [] {
         auto* star = new CTavNodeQualifiedStar();
         auto* q = new CTavNodeQualifiedName();
         q->SetSchema(Ident("S"));
         q->SetName(Ident("T"));
         star->SetQualifier(q);
         return static_cast<CTavNode*>(star);
       },
       u"S.T.*"},
      {"ItemWithAs", [] { return static_cast<CTavNode*>(Item(ColumnRef("A").release(), "B")); }, u"A AS B"},
      {"ItemWithoutAs", [] { return static_cast<CTavNode*>(Item(ColumnRef("A").release())); }, u"A"},
      {"DelimitedAsName",
       [] { return static_cast<CTavNode*>(Item(ColumnRef("A").release(), "b c", true)); },
       u"A AS \"b c\""},
      {"ExplicitTable", [] { return static_cast<CTavNode*>(Explicit("T")); }, u"TABLE T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNode> node(c.make());
    EXPECT_EQ(Printed(*node), c.text);
    // Original and clone are both deleted at the end of the round, so a clone that shared child
    // nodes with the original would have them freed twice.
    std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(node->Clone()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Printed(*copy), c.text);
    EXPECT_EQ(copy->Kind(), node->Kind());
  }
}

TEST_F(SelItemTest, KindsAreThoseOfTheirConstructs) {
  std::unique_ptr<CTavNode> item(Item(ColumnRef("A").release()));
  CTavNodeQualifiedStar star;
  std::unique_ptr<CTavNode> table(Explicit("T"));
  EXPECT_EQ(item->Kind(), kTavKindDerivedColumn);
  EXPECT_EQ(star.Kind(), kTavKindQualifiedStar);
  EXPECT_EQ(table->Kind(), kTavKindExplicitTable);
}

// --- Select items ---------------------------------------------------------------------------

TEST_F(SelItemTest, ItemCompilesToItsExpressionNamedByAs) {
  // Column names are looked up through the statement's scope list, so a FROM node over T has to be
  // there before any item is compiled.
  Scope("T");
  const struct {
    const char* name;
    CTavNodeDerivedColumn* (*make)();
    const char16_t* column;
    uint32_t delimited;
    int32_t updatable;
  } cases[] = {
      {"ColumnKeepsItsName", [] { return Item(ColumnRef("B").release()); }, u"B", 0, 1},
      {"AsRenamesTheColumn", [] { return Item(ColumnRef("A").release(), "B"); }, u"B", 0, 1},
      {"DelimitedAsKeptAsWritten", [] { return Item(ColumnRef("A").release(), "b c", true); }, u"b c", 1, 1},
      {"LiteralWithAsIsNotUpdatable", [] { return Item(IntLiteral(1), "ONE"); }, u"ONE", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNodeDerivedColumn> item(c.make());
    // A computed item leaves mUpdatable at 0, so a context shared between the cases could carry
    // that mark into the next one.
    CTavCompileContext cc;
    CTavColDsc column;
    CTavNode* raw = nullptr;
    ASSERT_EQ(RaisedBy([&] { raw = item->CompileValue(&column, &Context(), &cc); }), 0u);
    std::unique_ptr<CTavNode> compiled(raw);
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(Str(column.Name().Name()), c.column);
    EXPECT_EQ(column.Name().IsDelimited(), c.delimited);
    EXPECT_EQ(cc.mUpdatable, c.updatable);
    EXPECT_NE(column.Type(), nullptr);
  }
}

TEST_F(SelItemTest, ColumnItemLeavesTheExecutableReferenceItself) {
  Scope("T");
  std::unique_ptr<CTavNodeDerivedColumn> item(Item(ColumnRef("B").release(), "X"));
  CTavCompileContext cc;
  CTavColDsc column;
  CTavNode* raw = nullptr;
  ASSERT_EQ(RaisedBy([&] { raw = item->CompileValue(&column, &Context(), &cc); }), 0u);
  std::unique_ptr<CTavNode> compiled(raw);
  // The item itself does not appear in the compiled tree: its name goes to the descriptor and what
  // remains is the reference. Columns count from 0, so B in T(A, B) is number 1.
  auto* ref = dynamic_cast<CTavNodeColumnRefExec*>(compiled.get());
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->ColumnNumber(), 1);
}

TEST_F(SelItemTest, ComputedItemWithoutAsKeepsTheExpressionsNameAndClearsUpdatable) {
  Scope("T");
  std::unique_ptr<CTavNodeDerivedColumn> item(Item(IntLiteral(7)));
  CTavCompileContext cc;
  CTavColDsc expected;
  {
    // The name given to an unnamed literal is not spelled out here but obtained by compiling the
    // same literal alone. That runs with its own context, since otherwise it could clear the mark
    // in `cc` and the check below would prove nothing about the item.
    std::unique_ptr<CTavNode> literal(IntLiteral(7));
    CTavCompileContext other;
    std::unique_ptr<CTavNode> alone(literal->CompileValue(&expected, &Context(), &other));
  }
  CTavColDsc column;
  CTavNode* raw = nullptr;
  ASSERT_EQ(RaisedBy([&] { raw = item->CompileValue(&column, &Context(), &cc); }), 0u);
  std::unique_ptr<CTavNode> compiled(raw);
  EXPECT_EQ(cc.mUpdatable, 0);
  EXPECT_EQ(Str(column.Name().Name()), Str(expected.Name().Name()));
}

TEST_F(SelItemTest, FailingExpressionRaisesItsConditionAndClearsTheDescriptor) {
  Scope("T");
  std::unique_ptr<CTavNodeDerivedColumn> item(Item(ColumnRef("NOSUCH").release(), "X"));
  CTavCompileContext cc;
  // The descriptor starts with a name, so that a length of 0 afterwards shows it was cleared and
  // not just left unfilled.
  CTavColDsc column(Ident("LEFTOVER"));
  CTavNode* raw = nullptr;
  EXPECT_EQ(RaisedBy([&] { raw = item->CompileValue(&column, &Context(), &cc); }), kTavErrRefColumn);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(column.Name().Length(), 0);

  // An item without an expression is refused with a condition of its own, before there is anything
  // to look up.
  CTavNodeDerivedColumn empty;
  EXPECT_EQ(RaisedBy([&] { raw = empty.CompileValue(&column, &Context(), &cc); }), kTavErrBadArguments);
}

TEST_F(SelItemTest, QualifiedStarNeverCompilesItself) {
  CTavNodeQualifiedStar star;
  auto* q = new CTavNodeQualifiedName();
  q->SetName(Ident("T"));
  // The qualifier names an existing table, so the refusal comes from the node's kind and not from
  // a missing or unknown name.
  star.SetQualifier(q);
  CTavCompileContext cc;
  CTavColDsc column;
  CTavColDscList* columns = nullptr;
  EXPECT_EQ(RaisedBy([&] { star.CompileValue(&column, &Context(), &cc); }), kNotSupported);
  EXPECT_EQ(RaisedBy([&] { star.CompileTable(&columns, &Context(), &cc); }), kNotSupported);
  EXPECT_EQ(columns, nullptr);
}

// --- Explicit table -------------------------------------------------------------------------

TEST_F(SelItemTest, ExplicitTableYieldsTheTablesRowsAndColumns) {
  // Scope is not called: the table node adds its own row source and resolves its columns against
  // that.
  std::unique_ptr<CTavNode> table(Explicit("T"));
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  CTavCompileContext cc;
  ASSERT_EQ(CompileTable(*table, compiled, columns, cc), 0u);
  ASSERT_NE(columns, nullptr);
  ASSERT_EQ(columns->Count(), 2);
  EXPECT_EQ(Str(columns->At(0).Name().Name()), u"A");
  EXPECT_EQ(Str(columns->At(1).Name().Name()), u"B");
  EXPECT_EQ(Run(*compiled, 2), (Rows{{1, 10}, {2, 20}, {3, 30}}));
  // A second opening reads the table again.
  EXPECT_EQ(Run(*compiled, 2), (Rows{{1, 10}, {2, 20}, {3, 30}}));
}

TEST_F(SelItemTest, ExplicitTableIsTheProjectionOverAFilterOverAOneSourceFromNode) {
  std::unique_ptr<CTavNode> table(Explicit("T"));
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  CTavCompileContext cc;
  ASSERT_EQ(CompileTable(*table, compiled, columns, cc), 0u);
  // The tree is checked from the outside in: projection, filter, FROM node, table reference. Each
  // cast is tested for null before the next level is read through it.
  auto* project = dynamic_cast<CTavNodeProject*>(compiled.get());
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->Correlated(), 0);
  ASSERT_NE(project->Columns(), nullptr);
  // The projection keeps a column list separate from the one given to the caller, so both can be
  // deleted independently.
  EXPECT_NE(project->Columns(), columns.get());
  EXPECT_EQ(project->Columns()->Count(), 2);
  auto* filter = dynamic_cast<CTavNodeFilter*>(project->Source());
  ASSERT_NE(filter, nullptr);
  // There is no condition, so the filter lets all rows through.
  EXPECT_EQ(filter->Where(), nullptr);
  auto* from = dynamic_cast<CTavNodeNestedLoop*>(filter->Source());
  ASSERT_NE(from, nullptr);
  ASSERT_EQ(from->SourceCount(), 1);
  // The number is given out during compilation, so it is read from the tree and not assumed. The
  // same number must lead to the source named T and stand in both column references below.
  const int32_t n = from->Source(0)->SourceNumber();
  CTavRowSrc* source = Statement().WorkingSources().Get(n);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(Str(source->CorrelationName().Name()), u"T");
  ASSERT_NE(project->ValueList(), nullptr);
  ASSERT_EQ(project->ValueList()->Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    auto* ref = dynamic_cast<CTavNodeColumnRefExec*>(project->ValueList()->Item(i));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->SourceNumber(), n);
    EXPECT_EQ(ref->ColumnNumber(), i);
  }
  // Compiling the two references also bound their columns at the source, which is what gives it
  // value objects to read them through.
  EXPECT_EQ(source->BoundColumnCount(), 2);
  // No scope entry is left behind.
  EXPECT_EQ(Statement().Scopes()->Count(), 0);
}

TEST_F(SelItemTest, ExplicitTableIsUpdatableUnlessTheTableIsReadOnly) {
  const struct {
    const char* name;
    const char* table;
    int32_t updatable;
  } cases[] = {{"Writable", "T", 1}, {"ReadOnly", "R", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNode> table(Explicit(c.table));
    std::unique_ptr<CTavNode> compiled;
    std::unique_ptr<CTavColDscList> columns;
    CTavCompileContext cc;
    // The mark starts at the opposite of what is expected: 1 - 1 = 0 for the writable table and 1
    // - 0 = 1 for the read-only one. Compiling must therefore set it in both directions, and
    // leaving it alone would fail either case.
    cc.mUpdatable = 1 - c.updatable;
    ASSERT_EQ(CompileTable(*table, compiled, columns, cc), 0u);
    // The unchecked casts rely on the projection-over-filter shape that the test before this one
    // establishes.
    auto* project = static_cast<CTavNodeProject*>(compiled.get());
    EXPECT_EQ(project->Updatable(), c.updatable);
    EXPECT_EQ(static_cast<CTavNodeFilter*>(project->Source())->Updatable(), c.updatable);
    EXPECT_EQ(cc.mUpdatable, c.updatable);
  }
}

TEST_F(SelItemTest, UnknownExplicitTableRaisesUnaccessibleAndLeavesNothing) {
  std::unique_ptr<CTavNode> table(Explicit("NOSUCH"));
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  CTavCompileContext cc;
  EXPECT_EQ(CompileTable(*table, compiled, columns, cc), kUnaccessible);
  EXPECT_EQ(compiled, nullptr);
  EXPECT_EQ(columns, nullptr);
  CTavUcStr name;
  // The raised code does not say which table was meant, so the name must be found in the first
  // diagnostics record.
  ASSERT_EQ(Diagnostics().GetItem(0, kTavDiagTableName, &name), 1);
  EXPECT_EQ(Str(name), u"NOSUCH");
  // A failed lookup must not leave a half-made source in the table, where it would use up a
  // number.
  EXPECT_EQ(Statement().WorkingSources().Count(), 0);

  CTavNodeExplicitTable empty;
  // A node without a table name raises a different condition from an unknown name. The holders can
  // be used again because CompileTable resets them both.
  EXPECT_EQ(CompileTable(empty, compiled, columns, cc), kTavErrBadArguments);
  EXPECT_EQ(columns, nullptr);
}

}  // namespace
