// Tests of the FROM clause's table references and the FROM list over the
// in-memory driver: correlation names and their check, derived column
// lists, derived and joined tables over stand-in subqueries, print forms,
// the compiled FROM node and its run, and the failure paths.
#include "tav/sql/eval/fromlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/subquery.h"
#include "tav/sql/eval/tablesrc.h"
#include "tav/values/coldsc.h"
#include "tav/values/integer.h"
#include "tests/eval/inttables.h"
#include "tests/eval/trees.h"
#include "tests/foundation/raised.h"
#include "tests/support/memdriver.h"

namespace {

using tavtest::Ident;
using tavtest::Printed;
using tavtest::Str;

// Codes compared with what RaisedBy returns. A result of 0 stands for "nothing raised", so an
// expected failure code must not be 0.
constexpr TavConditionCode kDegree = 0x3739;          // 37057
constexpr TavConditionCode kUnaccessible = 0x3787;    // 37135
// Raised by a CStub of form kFailing. It differs from the two codes above, so a test that gets it
// knows the failure came up through the FROM item unchanged.
constexpr TavConditionCode kStubFailure = 0x4200;

// The type of every stub column. CStub::CompileTable hands out its address, so it has static
// storage and outlives the column lists.
const CTavInteger kInteger;

using tavtest::Long;

// Builds the name part of a named table. A null schema leaves the schema unset, and `delimited`
// applies to the table name alone. The result is a bare new object that the caller passes on to a
// table node's Set.
CTavNodeTableName* NameNode(const char* name, const char* schema = nullptr,
                            bool delimited = false) {
  auto* q = new CTavNodeQualifiedName();
  q->SetName(Ident(name, delimited));
  if (schema) q->SetSchema(Ident(schema));
  auto* table = new CTavNodeTableName();
  table->SetQualifiedName(q);
  return table;
}

// Makes a list node even for no names. Named and Derived therefore test the size first and pass
// null instead, so that "no column list" is a null pointer and not an empty list.
CTavNodeIdentList* Names(std::initializer_list<const char*> names) {
  auto* list = new CTavNodeIdentList();
  auto* items = new CTavList();
  // The list takes pointers, so each identifier is copied into a heap object of its own.
  for (const char* n : names) items->Append(new CTavIdent(Ident(n)));
  list->SetList(items);
  return list;
}

// table [correlation [(columns)]].
CTavNodeNamedTable* Named(const char* table, const char* correlation = nullptr,
                          std::initializer_list<const char*> columns = {},
                          const char* schema = nullptr) {
  auto* node = new CTavNodeNamedTable();
  // Without a correlation name the node gets an empty identifier. It works out the default itself
  // later, when asked for its name, checked for uniqueness or compiled.
  node->Set(NameNode(table, schema), correlation ? Ident(correlation) : CTavIdent(),
            columns.size() ? Names(columns) : nullptr);
  return node;
}

// Keeps the items in the order given, which decides the order of the compiled sources and columns.
// Tests own just the returned list and reach the items through it.
CTavNodeFromList* From(std::initializer_list<CTavNode*> items) {
  auto* from = new CTavNodeFromList();
  auto* list = new CTavList();
  for (CTavNode* item : items) list->Append(item);
  from->SetList(list);
  return from;
}

// An executable table node yielding fixed INTEGER rows into the buffer;
// `Base` decides whether it is one of the executable subqueries.
template <class Base>
class CRows : public Base {
 public:
  // Makes all cells up front. Each value is a heap object of its own, so the pointers Fetch hands
  // out stay good for as long as this node lives.
  explicit CRows(const std::vector<std::vector<int32_t>>& rows) {
    for (const auto& row : rows) {
      std::vector<std::unique_ptr<CTavInteger>> cells;
      for (int32_t v : row) {
        cells.push_back(std::make_unique<CTavInteger>());
        cells.back()->SetValue(v);
      }
      // The cells are unique pointers, so the row can be moved but not copied. The integers
      // themselves stay where they are.
      mRows.push_back(std::move(cells));
    }
  }
  // Rewinds to the first row, so that a second opening of the same compiled node yields the full
  // set again.
  int Open(CTavExecContext*) override {
    mNext = 0;
    ++mOpens;
    return 1;
  }
  // Answers 1 for each row and 0 once they are used up: two rows give 1, 1, 0, and then 0 until
  // the next Open. The buffer receives pointers to cells that this node goes on owning.
  int Fetch(CTavExecContext*, CTavPtrArray* row) override {
    if (mNext >= mRows.size()) return 0;
    // Steps on before looking at the buffer, so a fetch with a null `row` still consumes a row and
    // a loop over such fetches ends.
    const auto& cells = mRows[mNext++];
    if (row)
      for (size_t i = 0; i < cells.size(); ++i) row->Set(int32_t(i), cells[i].get());
    return 1;
  }
  int Close(CTavExecContext*) override { return 1; }
  int32_t mOpens = 0;

 private:
  // Owns the cells behind the pointers that Fetch puts into the caller's buffer.
  std::vector<std::vector<std::unique_ptr<CTavInteger>>> mRows;
  size_t mNext = 0;
};

// A stand-in for a parsed subquery or join: its table compile answers a
// CRows over the given columns (all INTEGER), optionally marking an outer
// reference, or raises kStubFailure.
class CStub : public CTavNode {
 public:
  // kSubquery compiles to a CTavNodeSubqueryExec, as a derived table needs. kPlainNode compiles to
  // an ordinary node, used in place of a join. kFailing raises and produces nothing.
  enum Form { kSubquery, kPlainNode, kFailing };
  // Column names and text are kept as bare pointers, here and in every clone, so callers must pass
  // strings that outlive them all. The tests pass literals.
  CStub(Form form, std::vector<const char*> columns, std::vector<std::vector<int32_t>> rows,
        const char* text, bool correlated = false)
      : mForm(form), mColumns(std::move(columns)), mRows(std::move(rows)), mText(text),
        mCorrelated(correlated) {}
  // Memberwise copying is enough: the vectors are copied by value, and the pointers refer to
  // strings the stub does not own.
  CStub(const CStub& other) = default;
  CStub* Clone() const override { return new CStub(*this); }
  // Adds the given text verbatim, so that whatever else appears in a printed table reference was
  // put there by the node around the stub.
  int Print(CTavUcStr& out) override {
    out.Append(mText);
    return 1;
  }
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext*,
                         CTavCompileContext* cc) override {
    // Comes before anything is written to `*columns` or `cc`, so a failing stub leaves both as
    // they were. The comma expression supplies the null node that the return type asks for.
    if (mForm == kFailing) return TavRaise(kStubFailure), nullptr;
    // Holds the node while the column list is built, so an exception on the way frees it.
    // Ownership goes to the caller in the last line.
    std::unique_ptr<CTavNode> node;
    if (mForm == kSubquery) {
      auto exec = std::make_unique<CRows<CTavNodeSubqueryExec>>(mRows);
      // Set even for a stub marked as correlated. DerivedTableSubqueryIsNeverKeptMaterialised
      // depends on this 1: it can then see that the derived table around the subquery turned it to
      // 0.
      exec->SetUncorrelated(1);
      node = std::move(exec);
    } else {
      node = std::make_unique<CRows<CTavNode>>(mRows);
    }
    // The degree comes from the column names, not from the rows, so a stub without rows still has
    // its columns. A derived column list is measured against it: (B, C) over the single column A
    // is a degree violation.
    auto* list = new CTavColDscList(int32_t(mColumns.size()));
    for (size_t i = 0; i < mColumns.size(); ++i) {
      list->At(int32_t(i)).SetName(Ident(mColumns[i]));
      list->At(int32_t(i)).SetType(&kInteger);
    }
    *columns = list;
    // The flag is set but not cleared for an uncorrelated stub, because the context is shared by
    // all items of a FROM list and an earlier item may have set it.
    if (mCorrelated) cc->mCorrelated = 1;
    return node.release();
  }

 private:
  Form mForm;
  std::vector<const char*> mColumns;
  // Turned into new cells at each compile, so a compiled node does not refer back to the stub and
  // can outlive it.
  std::vector<std::vector<int32_t>> mRows;
  // Not owned; shared with the clones.
  const char* mText;
  bool mCorrelated;
};

// Unlike Named, this always needs a correlation name: a null one would go straight to Ident. The
// node takes over the stub.
CTavNodeDerivedTable* Derived(CStub* subquery, const char* correlation,
                              std::initializer_list<const char*> columns = {}) {
  auto* node = new CTavNodeDerivedTable();
  node->Set(subquery, Ident(correlation), columns.size() ? Names(columns) : nullptr);
  return node;
}

// Has no correlation name to pass, since a joined table carries none of its own.
CTavNodeJoinedTable* Joined(CStub* join) {
  auto* node = new CTavNodeJoinedTable();
  node->SetJoin(join);
  return node;
}

// A null list gives an empty vector, so a missing column list shows up as a failed comparison and
// not as a crash.
std::vector<std::u16string> ColumnNames(const CTavColDscList* columns) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; columns && i < columns->Count(); ++i) names.push_back(Str(columns->At(i).Name().Name()));
  return names;
}

// Fixture that compiles table references against a small in-memory database. Compile turns a parse
// node into an executable one and its columns, SourceOf finds the row source registered for it in
// the statement, and Column resolves references against the statement's scopes. Column can see a
// FROM node only after the test has prepended it to those scopes.
class FromListTest : public ::testing::Test, public TavMemFixture {
 protected:
  // S.T shares its name with the plain T but has the column X in place of A and B, so the columns
  // tell which of the two was reached. T with 2 rows and U with 3 give a cross product of 6.
  FromListTest() {
    Table("T", {"A", "B"}, {{1, 10}, {2, 20}});
    Table("U", {"C"}, {{7}, {8}, {9}});
    Table("T", {"X"}, {{5}}, "S");
  }
  // Tests prepend bare pointers to compiled nodes that their own local variables own. Those nodes
  // are gone by the time this runs, so the scope list must let go of them before the base class
  // takes the statement down.
  ~FromListTest() override { Statement().Scopes()->DetachAll(); }

  // Returns the new table's data so that a test can change it in the same statement, as those
  // calling SetReadOnly do.
  TavMemTableData& Table(const char* name, std::initializer_list<const char*> columns,
                         const std::vector<std::vector<int32_t>>& rows,
                         const char* schema = "") {
    return tavtest::IntTable(Dbms(), name, columns, rows, schema);
  }

  // Compiles `node` as a table with `cc`; the code raised (0 for none).
  TavConditionCode Compile(CTavNode& node, std::unique_ptr<CTavNode>& compiled,
                           std::unique_ptr<CTavColDscList>& columns, CTavCompileContext* cc) {
    // Both start as null and are handed on even after a failure. The tests' checks for null
    // therefore show that a failed CompileTable left nothing behind in `raw`.
    CTavColDscList* raw = nullptr;
    CTavNode* result = nullptr;
    const TavConditionCode code =
        RaisedBy([&] { result = node.CompileTable(&raw, &Context(), cc); });
    // Also frees what an earlier call left in the same variables, so one pair can serve several
    // compiles.
    compiled.reset(result);
    columns.reset(raw);
    return code;
  }
  // For tests that do not look at the correlated or updatable flags; the context ends with the
  // call.
  TavConditionCode Compile(CTavNode& node, std::unique_ptr<CTavNode>& compiled,
                           std::unique_ptr<CTavColDscList>& columns) {
    CTavCompileContext cc;
    return Compile(node, compiled, columns, &cc);
  }

  CTavRowSrc* Source(int32_t n) { return Statement().WorkingSources().Get(n); }
  // The cast is unchecked: `compiled` must be a non-null table reference. A compiled FROM list is
  // a nested loop instead, so its items have to be taken from loop->Source(i).
  CTavRowSrc* SourceOf(CTavNode* compiled) {
    return Source(static_cast<CTavNodeTableRef*>(compiled)->SourceNumber());
  }

  // Compiles column reference [table.]column against the scope list.
  std::unique_ptr<CTavNode> Column(std::unique_ptr<CTavNodeColumnRef> ref, TavConditionCode* code) {
    // Each reference is compiled with a fresh context. `ref` belongs to this call and is freed
    // with it, so the returned node is used after its parse node has gone.
    CTavColDsc dsc;
    CTavCompileContext cc;
    CTavNode* compiled = nullptr;
    *code = RaisedBy([&] { compiled = ref->CompileValue(&dsc, &Context(), &cc); });
    return std::unique_ptr<CTavNode>(compiled);
  }

  // Answers a marker for an item that was not posted, which keeps it apart from one posted as an
  // empty string.
  std::u16string Diagnostic(int32_t item) {
    CTavUcStr out;
    if (Diagnostics().GetItem(0, item, &out) != 1) return u"<unset>";
    return Str(out);
  }
};

// --- Correlation names ---------------------------------------------------------------

TEST_F(FromListTest, NamedTablesTakeTheirDefaultCorrelationNameOnceAsked) {
  // Each case holds a maker and not a node, so the parse tree is built inside the loop and owned
  // at once. For a schema-qualified table the default is the single name "S.T", not "T".
  const struct {
    const char* name;
    CTavNodeNamedTable* (*make)();
    const char16_t* correlation;
  } cases[] = {
      {"PlainTable", [] { return Named("T"); }, u"T"},
      {"SchemaQualified", [] { return Named("T", nullptr, {}, "S"); }, u"S.T"},
      {"GivenCorrelation", [] { return Named("T", "X"); }, u"X"},
      {"DelimitedName",
       [] {
         auto* node = new CTavNodeNamedTable();
         node->Set(NameNode("my t", nullptr, true), CTavIdent(), nullptr);
         return node;
       },
       u"my t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNodeNamedTable> node(c.make());
    ASSERT_NE(node->CorrelationName(), nullptr);
    EXPECT_EQ(Str(node->CorrelationName()->Name()), c.correlation);
  }
}

TEST_F(FromListTest, CompiledNamedTableGivesItsRowSourceTheCorrelationName) {
  const struct {
    const char* name;
    CTavNodeNamedTable* (*make)();
    const char16_t* correlation;
  } cases[] = {
      {"FromT", [] { return Named("T"); }, u"T"},
      {"FromST", [] { return Named("T", nullptr, {}, "S"); }, u"S.T"},
      {"FromTX", [] { return Named("T", "X"); }, u"X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNodeNamedTable> node(c.make());
    std::unique_ptr<CTavNode> compiled;
    std::unique_ptr<CTavColDscList> columns;
    // Nothing has asked this node for its correlation name yet, so the compile has to settle the
    // default itself.
    ASSERT_EQ(Compile(*node, compiled, columns), 0u);
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(compiled->Kind(), kTavKindNamedTable);
    CTavRowSrc* source = SourceOf(compiled.get());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Kind(), kTavRowSrcTable);
    EXPECT_EQ(Str(source->CorrelationName().Name()), c.correlation);
  }
}

TEST_F(FromListTest, SchemaQualifiedTableIsReachedByItsFullNameOnly) {
  std::unique_ptr<CTavNodeFromList> from(From({Named("T", nullptr, {}, "S")}));
  // Besides comparing the names, this call gives the named tables their defaults, so the tests
  // make it before they compile a list of several items.
  ASSERT_EQ(from->HasUniqueCorrelationNames(), 1);
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  ASSERT_EQ(Compile(*from, compiled, columns), 0u);
  // Makes the FROM node visible to Column. The scope list gets a bare pointer, so `compiled` must
  // stay alive while references are resolved and evaluated.
  Statement().Scopes()->Prepend(compiled.get());

  TavConditionCode code = 0;
  auto full = Column(tavtest::ColumnRef("X", "T", "S"), &code);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(full, nullptr);
  // S.T does have a column X, so the failure is due to the qualifier alone: "T" does not match the
  // correlation name "S.T". Column overwrites `code`, so the earlier 0 cannot linger.
  auto partial = Column(tavtest::ColumnRef("X", "T"), &code);
  EXPECT_EQ(code, kUnaccessible);
  EXPECT_EQ(partial, nullptr);
}

TEST_F(FromListTest, DelimitedTableNameResolvesAsItsOwnQualifier) {
  Table("my t", {"V"}, {{3}});
  auto* item = new CTavNodeNamedTable();
  item->Set(NameNode("my t", nullptr, true), CTavIdent(), nullptr);
  std::unique_ptr<CTavNodeFromList> from(From({item}));
  ASSERT_EQ(from->HasUniqueCorrelationNames(), 1);
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  ASSERT_EQ(Compile(*from, compiled, columns), 0u);
  Statement().Scopes()->Prepend(compiled.get());

  auto ref = std::make_unique<CTavNodeColumnRef>();
  // The qualifier is the same delimited identifier as in the FROM item, and has to match the
  // default correlation name taken from it.
  auto* q = new CTavNodeQualifiedName();
  q->SetName(Ident("my t", true));
  ref->SetQualifier(q);
  ref->SetName(Ident("V"));
  TavConditionCode code = 0;
  auto resolved = Column(std::move(ref), &code);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(resolved, nullptr);
}

TEST_F(FromListTest, CorrelationNamesMustDifferAcrossTheItems) {
  // Defaults and given names are compared alike: U followed by T renamed to U is a clash, while T
  // followed by T renamed to U is not.
  const struct {
    const char* name;
    CTavNodeFromList* (*make)();
    int expected;
  } cases[] = {
      {"SameTableTwice", [] { return From({Named("T"), Named("T")}); }, 0},
      {"SecondRenamed", [] { return From({Named("T"), Named("T", "U")}); }, 1},
      {"CorrelationEqualsTableName", [] { return From({Named("U"), Named("T", "U")}); }, 0},
      {"JoinedTableTakesNoPart",
       [] {
         // The text names T twice, but the joined table answers a null correlation name, so
         // nothing inside the join is compared with the T beside it.
         return From({Named("T"), Joined(new CStub(CStub::kPlainNode, {"A"}, {}, "T JOIN T ON 1"))});
       },
       1},
      {"TwoJoinedTables",
       [] {
         // Two missing names do not count as equal.
         return From({Joined(new CStub(CStub::kPlainNode, {"A"}, {}, "J1")),
                      Joined(new CStub(CStub::kPlainNode, {"A"}, {}, "J2"))});
       },
       1},
      {"DerivedTableClashesWithTable",
       [] { return From({Named("T"), Derived(new CStub(CStub::kSubquery, {"A"}, {}, "(Q)"), "T")}); },
       0},
      {"NoItems", [] { return new CTavNodeFromList(); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNodeFromList> from(c.make());
    EXPECT_EQ(from->HasUniqueCorrelationNames(), c.expected);
  }
}

TEST_F(FromListTest, UniquenessCheckGivesEveryNamedTableItsDefaultEvenAfterAClash) {
  std::unique_ptr<CTavNodeFromList> from(From({Named("T"), Named("T"), Named("U")}));
  // The clash is already known after the first two items. A check that stopped there would leave
  // the third without its default, and it would print as "U" instead of "U U", the table followed
  // by its correlation name.
  EXPECT_EQ(from->HasUniqueCorrelationNames(), 0);
  // The third item was given its name although the clash came first.
  EXPECT_EQ(Printed(*static_cast<CTavNode*>(from->ItemAt(2))), u"U U");
}

// --- Derived column lists --------------------------------------------------------------

TEST_F(FromListTest, DerivedColumnListRenamesTheColumnsUnderTheCorrelationName) {
  std::unique_ptr<CTavNodeNamedTable> node(Named("T", "X", {"P", "Q"}));
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  ASSERT_EQ(Compile(*node, compiled, columns), 0u);
  EXPECT_EQ(ColumnNames(columns.get()), (std::vector<std::u16string>{u"P", u"Q"}));
  CTavRowSrc* source = SourceOf(compiled.get());
  EXPECT_EQ(Str(source->CorrelationName().Name()), u"X");
  // The new names go by position, A to P and B to Q, and must reach both the list handed to the
  // caller and the one in the row source.
  EXPECT_EQ(ColumnNames(source->Columns()), (std::vector<std::u16string>{u"P", u"Q"}));
  // The row source keeps a copy of its own.
  EXPECT_NE(source->Columns(), columns.get());
}

TEST_F(FromListTest, DerivedColumnListOfTheWrongLengthRaisesDegreeViolation) {
  // The length must match exactly in both directions: T has two columns, so one name fails as well
  // as three. The derived case sets two names against one column.
  const struct {
    const char* name;
    CTavNode* (*make)();
  } cases[] = {
      {"NamedTooFew", [] { return static_cast<CTavNode*>(Named("T", "X", {"P"})); }},
      {"NamedTooMany", [] { return static_cast<CTavNode*>(Named("T", "X", {"P", "Q", "R"})); }},
      {"DerivedTooMany",
       [] {
         return static_cast<CTavNode*>(
             Derived(new CStub(CStub::kSubquery, {"A"}, {{1}}, "(Q)"), "D", {"B", "C"}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNode> node(c.make());
    std::unique_ptr<CTavNode> compiled;
    std::unique_ptr<CTavColDscList> columns;
    EXPECT_EQ(Compile(*node, compiled, columns), kDegree);
    EXPECT_EQ(compiled, nullptr);
    EXPECT_EQ(columns, nullptr);
  }
}

// --- Derived and joined tables ------------------------------------------------------------

TEST_F(FromListTest, DerivedTableYieldsItsRenamedColumnUnderItsCorrelationName) {
  std::unique_ptr<CTavNodeDerivedTable> node(
      Derived(new CStub(CStub::kSubquery, {"A"}, {{4}, {6}}, "(SELECT A FROM U)"), "D", {"B"}));
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  ASSERT_EQ(Compile(*node, compiled, columns), 0u);
  EXPECT_EQ(ColumnNames(columns.get()), std::vector<std::u16string>{u"B"});
  ASSERT_EQ(compiled->Kind(), kTavKindDerivedTable);
  auto* derived = static_cast<CTavNodeDerivedTable*>(compiled.get());
  EXPECT_EQ(Str(derived->CorrelationName()->Name()), u"D");
  // The renaming has been applied to the column descriptors by now, so the compiled node no longer
  // carries the list.
  EXPECT_EQ(derived->ColumnNames(), nullptr);

  CTavRowSrc* source = SourceOf(compiled.get());
  ASSERT_EQ(source->Kind(), kTavRowSrcRestrict);
  auto* restricted = static_cast<CTavRowSrcRestrict*>(source);
  // Node and row source are tied together in two ways: they share one source number, and the
  // source reads from the very subquery node that the compiled table holds, not from a copy.
  EXPECT_EQ(restricted->SourceNumber(), derived->SourceNumber());
  EXPECT_EQ(restricted->TableNode(), derived->Subquery());
  EXPECT_EQ(Str(source->CorrelationName().Name()), u"D");
  EXPECT_EQ(ColumnNames(source->Columns()), std::vector<std::u16string>{u"B"});
}

TEST_F(FromListTest, DerivedTableSubqueryIsNeverKeptMaterialised) {
  std::unique_ptr<CTavNodeDerivedTable> node(
      Derived(new CStub(CStub::kSubquery, {"A"}, {{4}}, "(Q)"), "D"));
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  ASSERT_EQ(Compile(*node, compiled, columns), 0u);
  // The cast works because a kSubquery stub compiles to a class derived from CTavNodeSubqueryExec;
  // a kPlainNode stub would give null here.
  auto* exec = dynamic_cast<CTavNodeSubqueryExec*>(
      static_cast<CTavNodeDerivedTable*>(compiled.get())->Subquery());
  ASSERT_NE(exec, nullptr);
  EXPECT_EQ(exec->Uncorrelated(), 0);  // the stand-in compiled it as 1
}

TEST_F(FromListTest, JoinedTableStreamsTheJoinWithoutCorrelationName) {
  std::unique_ptr<CTavNodeJoinedTable> node(
      Joined(new CStub(CStub::kPlainNode, {"A", "C"}, {{1, 7}}, "T CROSS JOIN U")));
  // The parse node answers null, whereas the compiled node below answers an identifier of length
  // 0. Code that asks for the name must be ready for both forms of "none".
  EXPECT_EQ(node->CorrelationName(), nullptr);
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  ASSERT_EQ(Compile(*node, compiled, columns), 0u);
  EXPECT_EQ(ColumnNames(columns.get()), (std::vector<std::u16string>{u"A", u"C"}));
  // There is no compiled kind of its own for joins: a joined table turns into a derived table node
  // without a name.
  ASSERT_EQ(compiled->Kind(), kTavKindDerivedTable);
  auto* derived = static_cast<CTavNodeDerivedTable*>(compiled.get());
  EXPECT_EQ(derived->CorrelationName()->Length(), 0);
  CTavRowSrc* source = SourceOf(compiled.get());
  ASSERT_EQ(source->Kind(), kTavRowSrcRestrict);
  EXPECT_EQ(static_cast<CTavRowSrcRestrict*>(source)->TableNode(), derived->Subquery());
  EXPECT_EQ(source->CorrelationName().Length(), 0);
}

TEST_F(FromListTest, OuterReferencesInsideTheFromListMakeTheQueryCorrelated) {
  const struct {
    const char* name;
    CTavNodeFromList* (*make)();
    int32_t correlated;
  } cases[] = {
      {"PlainTables", [] { return From({Named("T"), Named("U")}); }, 0},
      {"UncorrelatedDerived",
       [] { return From({Named("T"), Derived(new CStub(CStub::kSubquery, {"A"}, {}, "(Q)"), "D")}); },
       0},
      {"CorrelatedDerived",
       [] {
         // The correlated item stands first on purpose: compiling T after it must not clear the
         // flag again.
         return From({Derived(new CStub(CStub::kSubquery, {"A"}, {}, "(Q)", true), "D"), Named("T")});
       },
       1},
      {"CorrelatedJoinCondition",
       [] { return From({Joined(new CStub(CStub::kPlainNode, {"A"}, {}, "J", true))}); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNodeFromList> from(c.make());
    ASSERT_EQ(from->HasUniqueCorrelationNames(), 1);
    std::unique_ptr<CTavNode> compiled;
    std::unique_ptr<CTavColDscList> columns;
    // A new context for each case, because the flag is read from it afterwards and a 1 from one
    // case would spoil the next.
    CTavCompileContext cc;
    ASSERT_EQ(Compile(*from, compiled, columns, &cc), 0u);
    EXPECT_EQ(cc.mCorrelated, c.correlated);
  }
}

TEST_F(FromListTest, NamedTableRecordsItsUpdatabilityInTheCompileContext) {
  Table("R", {"A"}, {{1}}).SetReadOnly(true);
  const struct {
    const char* name;
    const char* table;
    int32_t updatable;
  } cases[] = {{"Writable", "T", 1}, {"ReadOnly", "R", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNodeNamedTable> node(Named(c.table));
    std::unique_ptr<CTavNode> compiled;
    std::unique_ptr<CTavColDscList> columns;
    CTavCompileContext cc;
    // Starts from the opposite of the expected value: 0 for the writable table, 1 for the
    // read-only one. The case passes only if the compile really writes the flag.
    cc.mUpdatable = 1 - c.updatable;
    ASSERT_EQ(Compile(*node, compiled, columns, &cc), 0u);
    EXPECT_EQ(cc.mUpdatable, c.updatable);
  }
}

TEST_F(FromListTest, FromListHandsBackAReadOnlyItemWhereverItStands) {
  Table("R", {"K"}, {{1}}).SetReadOnly(true);
  // A named table writes its own value into the shared context, so in "R, T" the last item would
  // leave 1 behind. The list has to combine the answers of its items; both orders are tried to
  // show that it does.
  const struct {
    const char* name;
    CTavNodeFromList* (*make)();
    int32_t updatable;
  } cases[] = {
      {"WritableTables", [] { return From({Named("T"), Named("U")}); }, 1},
      {"ReadOnlyFirst", [] { return From({Named("R"), Named("T")}); }, 0},
      {"ReadOnlyLast", [] { return From({Named("T"), Named("R")}); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNodeFromList> from(c.make());
    ASSERT_EQ(from->HasUniqueCorrelationNames(), 1);
    std::unique_ptr<CTavNode> compiled;
    std::unique_ptr<CTavColDscList> columns;
    CTavCompileContext cc;
    ASSERT_EQ(Compile(*from, compiled, columns, &cc), 0u);
    EXPECT_EQ(cc.mUpdatable, c.updatable);
  }
}

// --- Printing and copies ----------------------------------------------------------------

TEST_F(FromListTest, NodesPrintAsWritten) {
  // Printing does not work out a default correlation name: a table nobody has asked prints as "T",
  // not "T T". The makers cast to CTavNode* so that all cases share one function type.
  const struct {
    const char* name;
    CTavNode* (*make)();
    const char16_t* text;
  } cases[] = {
      {"NamedAlone", [] { return static_cast<CTavNode*>(Named("T")); }, u"T"},
      {"SchemaQualified", [] { return static_cast<CTavNode*>(Named("T", nullptr, {}, "S")); }, u"S.T"},
      {"ColumnListWithoutCorrelationIsNotPrinted",
       [] {
         auto* node = new CTavNodeNamedTable();
         // A column list without a correlation name cannot be written in SQL, so the node leaves
         // it out when printing.
         node->Set(NameNode("T"), CTavIdent(), Names({"A"}));
         return static_cast<CTavNode*>(node);
       },
       u"T"},
      {"FromList",
       [] { return static_cast<CTavNode*>(From({Named("T", "X", {"A", "B"}), Named("U")})); },
       u"T X(A, B), U"},
      {"DerivedWithColumns",
       [] {
         return static_cast<CTavNode*>(
             Derived(new CStub(CStub::kSubquery, {"A"}, {}, "(SELECT A FROM U)"), "D", {"B"}));
       },
       u"(SELECT A FROM U) D(B)"},
      {"DerivedWithoutColumns",
       [] { return static_cast<CTavNode*>(Derived(new CStub(CStub::kSubquery, {"A"}, {}, "(Q)"), "D")); },
       u"(Q) D"},
      {"JoinedPrintsTheJoin",
       [] {
         return static_cast<CTavNode*>(Joined(new CStub(CStub::kPlainNode, {"A"}, {}, "T CROSS JOIN U")));
       },
       u"T CROSS JOIN U"},
      {"EmptyFromList", [] { return static_cast<CTavNode*>(new CTavNodeFromList()); }, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNode> node(c.make());
    EXPECT_EQ(Printed(*node), c.text);
  }
}

TEST_F(FromListTest, KindsAreThoseOfTheirConstructs) {
  std::unique_ptr<CTavNode> named(Named("T"));
  std::unique_ptr<CTavNode> derived(Derived(new CStub(CStub::kSubquery, {"A"}, {}, "(Q)"), "D"));
  std::unique_ptr<CTavNode> joined(Joined(new CStub(CStub::kPlainNode, {"A"}, {}, "J")));
  std::unique_ptr<CTavNode> from(new CTavNodeFromList());
  EXPECT_EQ(named->Kind(), kTavKindNamedTable);
  EXPECT_EQ(derived->Kind(), kTavKindDerivedTable);
  // This is the kind of the parse node; once compiled, a joined table reports
  // kTavKindDerivedTable.
  EXPECT_EQ(joined->Kind(), kTavKindJoinedTable);
  EXPECT_EQ(from->Kind(), kTavKindFromList);
}

TEST_F(FromListTest, ClonesCopyTheSourceNumberAndThePartsPresent) {
  std::unique_ptr<CTavNodeNamedTable> full(Named("T", "X", {"A", "B"}));
  full->SetSourceNumber(3);
  // Puts the original into a state other than the initial one, so that the -1 expected of the copy
  // shows that run state is reset and not copied.
  full->SetFetchState(0);
  std::unique_ptr<CTavNodeNamedTable> copy(full->Clone());
  EXPECT_EQ(copy->SourceNumber(), 3);
  EXPECT_EQ(copy->FetchState(), -1);
  EXPECT_EQ(Printed(*copy), u"T X(A, B)");
  // The name node is cloned too, so the two trees can be changed and freed independently.
  EXPECT_NE(copy->TableName(), full->TableName());

  // A node whose parts were never set must survive cloning, with its null parts staying null.
  std::unique_ptr<CTavNodeNamedTable> bare(new CTavNodeNamedTable());
  std::unique_ptr<CTavNodeNamedTable> bareCopy(bare->Clone());
  EXPECT_EQ(bareCopy->TableName(), nullptr);
  EXPECT_EQ(bareCopy->ColumnNames(), nullptr);

  std::unique_ptr<CTavNodeFromList> from(From({Named("T"), Named("U", "V")}));
  std::unique_ptr<CTavNodeFromList> fromCopy(from->Clone());
  EXPECT_EQ(Printed(*fromCopy), u"T, U V");
  std::unique_ptr<CTavNodeDerivedTable> derived(
      Derived(new CStub(CStub::kSubquery, {"A"}, {}, "(Q)"), "D", {"B"}));
  std::unique_ptr<CTavNodeDerivedTable> derivedCopy(derived->Clone());
  EXPECT_EQ(Printed(*derivedCopy), u"(Q) D(B)");
  std::unique_ptr<CTavNodeJoinedTable> joined(Joined(new CStub(CStub::kPlainNode, {"A"}, {}, "J")));
  std::unique_ptr<CTavNodeJoinedTable> joinedCopy(joined->Clone());
  EXPECT_EQ(Printed(*joinedCopy), u"J");
}

// --- The FROM list's compile and run ------------------------------------------------------

TEST_F(FromListTest, FromListColumnsFollowItemOrderAndEachItemIsOneSource) {
  // U gives C, T renamed gives P and Q, and the derived table gives Z, so the joint list is C, P,
  // Q, Z whatever the names would sort to.
  std::unique_ptr<CTavNodeFromList> from(
      From({Named("U"), Named("T", "X", {"P", "Q"}),
            Derived(new CStub(CStub::kSubquery, {"Z"}, {}, "(Q)"), "D")}));
  ASSERT_EQ(from->HasUniqueCorrelationNames(), 1);
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  ASSERT_EQ(Compile(*from, compiled, columns), 0u);
  EXPECT_EQ(ColumnNames(columns.get()), (std::vector<std::u16string>{u"C", u"P", u"Q", u"Z"}));
  // The compiled list is a nested loop with one source for each item, in item order.
  auto* loop = dynamic_cast<CTavNodeNestedLoop*>(compiled.get());
  ASSERT_NE(loop, nullptr);
  ASSERT_EQ(loop->SourceCount(), 3);
  const char16_t* correlations[] = {u"U", u"X", u"D"};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(loop->Source(i), nullptr);
    CTavRowSrc* source = Source(loop->Source(i)->SourceNumber());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(Str(source->CorrelationName().Name()), correlations[i]);
  }
  // The number picks the row source in the statement, so two items with the same number would read
  // each other's rows.
  EXPECT_NE(loop->Source(0)->SourceNumber(), loop->Source(1)->SourceNumber());
}

TEST_F(FromListTest, EmptyFromListCompilesToNothing) {
  // No list is set at all, not even an empty one. The result is null with code 0, so a caller must
  // tell this case from a failure by the code and not by the missing node.
  CTavNodeFromList from;
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  EXPECT_EQ(Compile(from, compiled, columns), 0u);
  EXPECT_EQ(compiled, nullptr);
  EXPECT_EQ(columns, nullptr);
}

TEST_F(FromListTest, CompiledFromListRunsTheCrossProduct) {
  std::unique_ptr<CTavNodeFromList> from(From({Named("T"), Named("U")}));
  ASSERT_EQ(from->HasUniqueCorrelationNames(), 1);
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  ASSERT_EQ(Compile(*from, compiled, columns), 0u);
  Statement().Scopes()->Prepend(compiled.get());
  TavConditionCode code = 0;
  auto a = Column(tavtest::ColumnRef("A", "T"), &code);
  ASSERT_EQ(code, 0u);
  // C needs no qualifier, since only U has a column of that name.
  auto c = Column(tavtest::ColumnRef("C"), &code);
  ASSERT_EQ(code, 0u);

  std::vector<std::pair<int32_t, int32_t>> rows;
  ASSERT_EQ(RaisedBy([&] {
              // Rows are fetched without a buffer. The compiled references read the current row
              // through the working sources, so they must be evaluated between one Fetch and the
              // next.
              compiled->Open(&Context());
              while (compiled->Fetch(&Context(), nullptr))
                rows.emplace_back(Long(a->Evaluate(&Context())), Long(c->Evaluate(&Context())));
              compiled->Close(&Context());
            }),
            0u);
  // Sorted because the test demands the six pairs but not the order in which the loop produces
  // them.
  std::sort(rows.begin(), rows.end());
  const std::vector<std::pair<int32_t, int32_t>> expected{{1, 7}, {1, 8}, {1, 9},
                                                          {2, 7}, {2, 8}, {2, 9}};
  EXPECT_EQ(rows, expected);
}

TEST_F(FromListTest, DerivedTableRowsAreReadAnewAtEveryOpening) {
  auto* stub = new CStub(CStub::kSubquery, {"A"}, {{4}, {6}}, "(Q)");
  std::unique_ptr<CTavNodeFromList> from(From({Derived(stub, "D", {"B"})}));
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  ASSERT_EQ(Compile(*from, compiled, columns), 0u);
  Statement().Scopes()->Prepend(compiled.get());
  TavConditionCode code = 0;
  auto b = Column(tavtest::ColumnRef("B", "D"), &code);
  ASSERT_EQ(code, 0u);

  // Runs the same compiled node twice. The second run gives 4 and 6 again only if opening the FROM
  // node also opens the subquery anew, which rewinds its rows.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    std::vector<int32_t> values;
    ASSERT_EQ(RaisedBy([&] {
                compiled->Open(&Context());
                while (compiled->Fetch(&Context(), nullptr)) values.push_back(Long(b->Evaluate(&Context())));
                compiled->Close(&Context());
              }),
              0u);
    EXPECT_EQ(values, (std::vector<int32_t>{4, 6}));
  }
}

// --- Failures ---------------------------------------------------------------------------

TEST_F(FromListTest, UnknownTableRaisesUnaccessibleWithItsNamesPosted) {
  std::unique_ptr<CTavNodeNamedTable> node(Named("NOSUCH"));
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  EXPECT_EQ(Compile(*node, compiled, columns), kUnaccessible);
  EXPECT_EQ(compiled, nullptr);
  EXPECT_EQ(columns, nullptr);
  EXPECT_EQ(Diagnostic(kTavDiagTableName), u"NOSUCH");
  // A failed compile must not leave a row source registered in the statement.
  EXPECT_EQ(Statement().WorkingSources().Count(), 0);
  // The parse tree's name was not completed by the session.
  EXPECT_EQ(Printed(*node->TableName()), u"NOSUCH");
}

TEST_F(FromListTest, FailingItemLeavesNoFromNodeAndNoColumns) {
  // In the first three cases T has already compiled when the second item fails, so its node and
  // columns must be dropped as well. The degree case sets two names against the single column of
  // U.
  const struct {
    const char* name;
    CTavNodeFromList* (*make)();
    TavConditionCode code;
  } cases[] = {
      {"UnknownSecondTable", [] { return From({Named("T"), Named("NOSUCH")}); }, kUnaccessible},
      {"DegreeViolationLast", [] { return From({Named("T"), Named("U", "V", {"P", "Q"})}); }, kDegree},
      {"FailingSubquery",
       [] { return From({Named("T"), Derived(new CStub(CStub::kFailing, {}, {}, "(Q)"), "D")}); },
       kStubFailure},
      {"FailingJoin", [] { return From({Joined(new CStub(CStub::kFailing, {}, {}, "J"))}); },
       kStubFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTavNodeFromList> from(c.make());
    // Passes even with NOSUCH in the list: the check compares names and does not look the tables
    // up.
    ASSERT_EQ(from->HasUniqueCorrelationNames(), 1);
    std::unique_ptr<CTavNode> compiled;
    std::unique_ptr<CTavColDscList> columns;
    EXPECT_EQ(Compile(*from, compiled, columns), c.code);
    EXPECT_EQ(compiled, nullptr);
    EXPECT_EQ(columns, nullptr);
  }
}

TEST_F(FromListTest, MissingPartsRaiseInvalidArguments) {
  std::unique_ptr<CTavNode> compiled;
  std::unique_ptr<CTavColDscList> columns;
  // Each node is used as constructed, with no table name, subquery or join set.
  CTavNodeNamedTable named;
  EXPECT_EQ(Compile(named, compiled, columns), kTavErrBadArguments);
  CTavNodeDerivedTable derived;
  EXPECT_EQ(Compile(derived, compiled, columns), kTavErrBadArguments);
  CTavNodeJoinedTable joined;
  EXPECT_EQ(Compile(joined, compiled, columns), kTavErrBadArguments);

  std::unique_ptr<CTavNodeNamedTable> node(Named("T"));
  CTavColDscList* raw = nullptr;
  CTavCompileContext cc;
  // The node itself is complete here, so the failure comes from the execution context, which has
  // no statement attached.
  CTavExecContext noStatement;
  EXPECT_EQ(RaisedBy([&] { node->CompileTable(&raw, &noStatement, &cc); }), kTavErrBadArguments);
  EXPECT_EQ(raw, nullptr);
}

}  // namespace
