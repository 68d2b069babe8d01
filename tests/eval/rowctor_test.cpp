// Tests of row value constructors and VALUES: print forms, the typing of
// rows and columns (common types, degrees, DEFAULT outside INSERT), the
// single-value rows of literals, parameters, NULL and DEFAULT, and running
// VALUES as a table (fetch, bind, materialize).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tav/protocol/descarray.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/rowctor.h"
#include "tav/sql/eval/rowlist.h"
#include "tav/values/char.h"
#include "tav/values/row.h"
#include "tests/eval/inttables.h"
#include "tests/eval/querytrees.h"

namespace {

using namespace tavtest;

// Tests compare these with the code RaisedBy returns, where 0 means that nothing was raised.
constexpr TavConditionCode kNotSupported = 0x0A00;
constexpr TavConditionCode kMismatch = 0x3707;
constexpr TavConditionCode kCardinality = 0x2100;
constexpr TavConditionCode kDefaultPlace = 0x3799;
constexpr int32_t kSelectStatement = 18;  // any statement code but INSERT's

// The length comes from strlen, so the terminator is not counted and the CHAR type is as long as
// the text: "a" gives CHAR(1) and "bcd" CHAR(3). The column-length expectations below depend on
// this.
Node Text(const char* text) { return Literal(ValueFromText<CTavChar>(text, uint32_t(strlen(text)))); }
Node NullNode() { return std::make_unique<CTavNodeNull>(); }
Node DefaultNode() { return std::make_unique<CTavNodeDefault>(); }

template <class ListNode>
std::unique_ptr<ListNode> ListOf(std::vector<Node> items) {
  // The items arrive by value because FillList releases them one by one into the new list. Its
  // ASSERT leaves FillList alone, so after a failed append this function still returns a node, one
  // with no list set, and the test counts as failed.
  auto node = std::make_unique<ListNode>();
  FillList(*node, items);
  return node;
}
std::unique_ptr<CTavNodeRowCtor> Row(std::vector<Node> items) { return ListOf<CTavNodeRowCtor>(std::move(items)); }
std::unique_ptr<CTavNodeValues> Values(std::vector<Node> rows) { return ListOf<CTavNodeValues>(std::move(rows)); }

std::string PrintedText(const CTavUcStr& s) {
  std::string out;
  // Characters outside ASCII become '?', so two texts that differ only in such characters compare
  // equal here.
  for (int32_t i = 0; i < s.Length(); ++i) out += s.Text()[i] < 0x80 ? char(s.Text()[i]) : '?';
  return out;
}

std::string Narrow(const CTavValue* v) {
  CTavUcStr s;
  // Three cases give the same text: no value object at all (an untyped field), a value that is SQL
  // NULL, and a value that GetString cannot turn into text. A test that must tell them apart has
  // to look at the pointer and IsNull itself.
  if (!v || v->IsNull() || !v->GetString(&s)) return "NULL";
  return PrintedText(s);
}

// A compiled table or row and its columns, owned.
struct Compiled {
  // When this is not 0, node and columns are both null, so tests check it before they dereference
  // either.
  TavConditionCode code = 0;
  std::unique_ptr<CTavNode> node;
  std::unique_ptr<CTavColDscList> columns;
};

Compiled CompileTable(CTavNode& parse, TavMemFixture& f, CTavCompileContext* cc = nullptr) {
  Compiled out;
  // Used when the caller passes no context. A caller passes its own to read what the compile left
  // in it, as the mUpdatable check does.
  CTavCompileContext local;
  // Starting from a non-null value gives the failure check its force: with null, a compile that
  // never touched the pointer would pass as well.
  CTavColDscList* columns = reinterpret_cast<CTavColDscList*>(1);  // must come back cleared or set
  out.code = RaisedBy([&] { out.node.reset(parse.CompileTable(&columns, &f.Context(), cc ? cc : &local)); });
  // The list is adopted only on success, so the marker address never reaches the unique_ptr after
  // a failure. A successful compile must have overwritten it, since the unique_ptr will delete
  // whatever it holds.
  if (out.code) EXPECT_EQ(columns, nullptr) << "a failed compile leaves no column list";
  else out.columns.reset(columns);
  return out;
}

Compiled CompileRow(CTavNode& parse, TavMemFixture& f) {
  Compiled out;
  CTavCompileContext cc;
  // This starts as null, unlike in CompileTable, so the check after a failure shows that no list
  // was handed out but not that the compile cleared the pointer.
  CTavColDscList* columns = nullptr;
  out.code = RaisedBy([&] { out.node.reset(parse.CompileRow(&columns, &f.Context(), &cc)); });
  if (out.code) EXPECT_EQ(columns, nullptr);
  else out.columns.reset(columns);
  return out;
}

std::vector<std::vector<std::string>> FetchTexts(CTavNode& node, TavMemFixture& f, int32_t width) {
  std::vector<std::vector<std::string>> rows;
  // Open and Close are both done here, so a caller can pass the same node again for a second full
  // run. There is no RaisedBy around the calls; a condition raised while fetching goes out to the
  // test.
  node.Open(&f.Context());
  CTavPtrArray buffer(width);
  while (node.Fetch(&f.Context(), &buffer)) {
    std::vector<std::string> row;
    // The values are turned into text before the next Fetch, so the collected rows do not depend
    // on what later fetches do with the buffer. `width` must be the number of columns, as it sizes
    // the buffer and bounds this loop.
    for (int32_t i = 0; i < width; ++i) row.push_back(Narrow(static_cast<CTavValue*>(buffer.Get(i))));
    rows.push_back(row);
  }
  node.Close(&f.Context());
  return rows;
}

// --- Row value constructor -----------------------------------------------------------------

TEST(RowCtor, PrintsItemsInParenthesesAndAnswersItsDegree) {
  // The vector is filled by push_back because a Node can be moved but not copied, and a braced
  // initializer list would have to copy its elements.
  auto row = Row([] {
    std::vector<Node> v;
    v.push_back(Int(1));
    v.push_back(Text("a"));
    v.push_back(Col("B", "T"));
    return v;
  }());
  EXPECT_EQ(PrintedSql(*row), "(1, 'a', T.B)");
  EXPECT_EQ(row->Kind(), kTavKindRowCtor);
  EXPECT_EQ(row->Degree(), 3);
  std::unique_ptr<CTavNodeRowCtor> copy(row->Clone());
  EXPECT_EQ(PrintedSql(*copy), "(1, 'a', T.B)");
}

TEST(RowCtor, CompilesEachItemAndTypesTheRowFields) {
  TavMemFixture f;
  std::vector<Node> items;
  items.push_back(Int(7));
  items.push_back(Text("ab"));
  items.push_back(NullNode());
  auto row = Row(std::move(items));
  Compiled c = CompileRow(*row, f);
  ASSERT_EQ(c.code, 0u);
  ASSERT_EQ(c.columns->Count(), 3);
  EXPECT_EQ(c.columns->At(0).Type()->TypeCode(), kTavTypeInteger);
  EXPECT_EQ(c.columns->At(1).Type()->TypeCode(), kTavTypeChar);
  EXPECT_EQ(c.columns->At(2).Type(), nullptr);  // NULL has no type of its own
  EXPECT_EQ(c.node->Degree(), 3);
  // The test does not free this row, and it asks for the row again after the Bind instead of
  // relying on the earlier pointer.
  CTavRow* value = c.node->EvaluateRow(&f.Context());
  ASSERT_NE(value, nullptr);
  ASSERT_NE(value->Field(0), nullptr);
  EXPECT_EQ(value->Field(0)->TypeCode(), kTavTypeDouble);  // numbers compute as DOUBLE PRECISION
  EXPECT_EQ(Long(value->Field(0)), 7);
  EXPECT_EQ(Narrow(value->Field(1)), "ab");
  EXPECT_EQ(value->Field(2), nullptr);  // untyped until something binds it
  // Binding types the empty field, which then takes the NULL.
  CTavInteger integer;
  // The last argument is the element's position counted from 0: 2 is the NULL item, and 3 lies
  // just past this row of three, so that call answers 0.
  EXPECT_EQ(c.node->Bind(&integer, 1, 2), 1);
  value = c.node->EvaluateRow(&f.Context());
  ASSERT_NE(value->Field(2), nullptr);
  EXPECT_TRUE(value->Field(2)->IsNull());
  EXPECT_EQ(c.node->Bind(&integer, 1, 3), 0);  // no such element
}

TEST(RowCtor, DefaultOutsideInsertRaises37153) {
  struct Case {
    const char* name;
    int32_t statementCode;
    TavConditionCode expected;
  } cases[] = {
      {"select statement", kSelectStatement, kDefaultPlace},
      {"no statement code", 0, kDefaultPlace},
      {"insert", kTavDefaultStmtInsert, 0},
  };
  for (const Case& c : cases) {
    TavMemFixture f;
    // The statement code must be set before the compile, because that is where DEFAULT is accepted
    // or refused. A new fixture per case keeps one case's code from reaching the next.
    f.Diagnostics().SetStatementCode(c.statementCode);
    std::vector<Node> items;
    items.push_back(DefaultNode());
    items.push_back(Int(1));
    auto row = Row(std::move(items));
    EXPECT_EQ(CompileRow(*row, f).code, c.expected) << c.name;
  }
}

// --- VALUES -------------------------------------------------------------------------------

std::unique_ptr<CTavNodeValues> TwoRows() {
  // Several tests share these rows and their numbers. The second column mixes CHAR(1) and CHAR(3)
  // on purpose: it shows the combined length of 3, and later the padding of the shorter text.
  std::vector<Node> first;
  first.push_back(Int(1));
  first.push_back(Text("a"));
  std::vector<Node> second;
  second.push_back(Int(2));
  second.push_back(Text("bcd"));
  std::vector<Node> rows;
  rows.push_back(Row(std::move(first)));
  rows.push_back(Row(std::move(second)));
  return Values(std::move(rows));
}

TEST(Values, CombinesColumnTypesAndFetchesEveryRowThenEnds) {
  TavMemFixture f;
  auto values = TwoRows();
  EXPECT_EQ(PrintedSql(*values), "VALUES (1, 'a'), (2, 'bcd')");
  EXPECT_EQ(values->Kind(), kTavKindValues);
  EXPECT_EQ(values->Degree(), 2);
  CTavCompileContext cc;
  Compiled c = CompileTable(*values, f, &cc);
  ASSERT_EQ(c.code, 0u);
  EXPECT_EQ(cc.mUpdatable, 0);
  ASSERT_EQ(c.columns->Count(), 2);
  EXPECT_EQ(c.columns->At(0).Type()->TypeCode(), kTavTypeInteger);
  EXPECT_EQ(c.columns->At(1).Type()->TypeCode(), kTavTypeChar);
  EXPECT_EQ(c.columns->At(1).Type()->Length(), 3);  // the longer of CHAR(1) and CHAR(3)
  using Rows = std::vector<std::vector<std::string>>;
  // Fetch gives "a" without padding although the column is CHAR(3); the padded form appears when
  // the rows are materialized.
  EXPECT_EQ(FetchTexts(*c.node, f, 2), (Rows{{"1", "a"}, {"2", "bcd"}}));
  // Reopening restarts at the first row.
  EXPECT_EQ(FetchTexts(*c.node, f, 2).size(), 2u);
}

TEST(Values, FetchOutsideOpenOrPastTheEndAnswersZero) {
  TavMemFixture f;
  auto values = TwoRows();
  Compiled c = CompileTable(*values, f);
  ASSERT_EQ(c.code, 0u);
  CTavPtrArray buffer(2);
  EXPECT_EQ(c.node->Fetch(&f.Context(), &buffer), 0);  // before Open
  EXPECT_EQ(buffer.Get(0), nullptr);
  c.node->Open(&f.Context());
  // A fetch without a buffer still moves on by a row. Of the two rows this call uses up the first,
  // the next call gets the second, and the two after that answer 0, which also shows that the end
  // is not followed by a restart.
  EXPECT_EQ(c.node->Fetch(&f.Context(), nullptr), 1);  // no buffer: evaluated, nothing stored
  EXPECT_EQ(c.node->Fetch(&f.Context(), &buffer), 1);
  EXPECT_EQ(c.node->Fetch(&f.Context(), &buffer), 0);
  EXPECT_EQ(c.node->Fetch(&f.Context(), &buffer), 0);
  c.node->Close(&f.Context());
  EXPECT_EQ(c.node->Fetch(&f.Context(), &buffer), 0);  // after Close
}

TEST(Values, CompileFailuresLeaveNothingBehind) {
  struct Case {
    const char* name;
    // A function makes the tree when its turn comes, because a tree can only be moved and the case
    // table is const. The lambdas hold `pair` by reference, so it must outlive the table.
    std::function<std::unique_ptr<CTavNodeValues>()> make;
    TavConditionCode expected;
  };
  auto pair = [](Node a, Node b) {
    std::vector<Node> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return v;
  };
  const Case cases[] = {
      {"rows of degrees 2 and 1",
       [&] {
         std::vector<Node> rows;
         rows.push_back(Row(pair(Int(1), Int(2))));
         // A bare literal stands as a row of degree 1, which clashes with the degree 2 of the row
         // before it.
         rows.push_back(Int(3));
         return Values(std::move(rows));
       },
       kCardinality},
      {"number and character in one column",
       [&] { return Values(pair(Int(1), Text("x"))); }, kMismatch},
      {"a user function has no row form",
       [&] {
         std::vector<Node> rows;
         auto user = std::make_unique<CTavNodeUser>();
         user->SetWhich(kTavUserUser);
         rows.push_back(std::move(user));
         return Values(std::move(rows));
       },
       kNotSupported},
      {"a column reference has no row form",
       [&] {
         std::vector<Node> rows;
         rows.push_back(Col("A"));
         return Values(std::move(rows));
       },
       kNotSupported},
  };
  for (const Case& c : cases) {
    TavMemFixture f;
    auto values = c.make();
    // CompileTable also checks that the column pointer came back null, so these cases test the
    // clean-up as well as the code.
    EXPECT_EQ(CompileTable(*values, f).code, c.expected) << c.name;
  }
}

TEST(Values, SingleValueRowsPrintInParenthesesAndCompileToOneColumn) {
  TavMemFixture f;
  std::vector<Node> rows;
  // Neither value is wrapped in Row; the parentheses in the printed text come from the printing
  // itself.
  rows.push_back(Int(5));
  rows.push_back(NullNode());
  auto values = Values(std::move(rows));
  EXPECT_EQ(PrintedSql(*values), "VALUES (5), (NULL)");
  Compiled c = CompileTable(*values, f);
  ASSERT_EQ(c.code, 0u);
  ASSERT_EQ(c.columns->Count(), 1);
  // The NULL row leaves the column's type to the typed row.
  ASSERT_NE(c.columns->At(0).Type(), nullptr);
  EXPECT_EQ(c.columns->At(0).Type()->TypeCode(), kTavTypeInteger);
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(FetchTexts(*c.node, f, 1), (Rows{{"5"}, {"NULL"}}));
}

TEST(Values, InsertBindingTypesParameterAndDefault) {
  TavMemFixture f;
  f.Diagnostics().SetStatementCode(kTavDefaultStmtInsert);
  TavCreateParams(f.Diagnostics(), 1);
  // Parameter numbers in the tree start at 1 while TavGetParam counts from 0, so Param(1) and
  // descriptor 0 are the same parameter.
  TavGetParam(f.Diagnostics(), 0)->SetName(Ident("?"));
  std::vector<Node> items;
  items.push_back(Param(1));
  items.push_back(DefaultNode());
  std::vector<Node> rows;
  rows.push_back(Row(std::move(items)));
  auto values = Values(std::move(rows));
  Compiled c = CompileTable(*values, f);
  ASSERT_EQ(c.code, 0u);
  // `c` is destroyed before `f`, so the statement has to let go of the parameter first or it would
  // be deleted twice. Doing it here also covers the later ASSERTs, which can end the test early.
  f.Statement().Parameters()->DetachAll();  // the compiled tree owns the parameter
  CTavInteger first;
  CTavChar second(4);
  EXPECT_EQ(c.node->Bind(&first, 1, 0), 1);
  EXPECT_EQ(c.node->Bind(&second, 1, 1), 1);
  CTavParamDesc* desc = TavGetParam(f.Diagnostics(), 0);
  ASSERT_NE(desc->Value(), nullptr);
  EXPECT_EQ(desc->Value()->TypeCode(), kTavTypeInteger);
  // These casts check nothing at run time; they hold as long as compiling VALUES gives this class
  // and its rows are row constructors.
  auto* exec = static_cast<CTavNodeValuesExec*>(c.node.get());
  auto* row = static_cast<CTavNodeRowCtorExec*>(exec->Row(0));
  ASSERT_NE(row->Element(1)->Value(), nullptr);
  EXPECT_EQ(row->Element(1)->Value()->TypeCode(), kTavTypeChar);  // DEFAULT keeps the template
  CTavPtrArray buffer(2);
  c.node->Open(&f.Context());
  ASSERT_EQ(c.node->Fetch(&f.Context(), &buffer), 1);
  auto* defaulted = static_cast<CTavValue*>(buffer.Get(1));
  ASSERT_NE(defaulted, nullptr);
  EXPECT_TRUE(defaulted->IsNull());  // the second column receives NULL
  c.node->Close(&f.Context());
}

TEST(Values, MaterializeKeepsEveryRowInOrder) {
  TavMemFixture f;
  auto values = TwoRows();
  Compiled c = CompileTable(*values, f);
  ASSERT_EQ(c.code, 0u);
  // Materialize needs the columns from SetColumns and raises without them. The delete disposes of
  // the list should the call return one after all.
  EXPECT_EQ(RaisedBy([&] { delete c.node->Materialize(&f.Context()); }), kNotSupported)
      << "no columns handed down";
  // `c` goes on owning the column list; the node is given a plain pointer.
  ASSERT_EQ(c.node->SetColumns(c.columns.get()), 1);
  std::unique_ptr<CTavRowList> list(c.node->Materialize(&f.Context()));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->RowCount(), 2);
  std::vector<std::string> seen;
  // The loop below reads before it tests, so First must have found a row.
  ASSERT_EQ(list->First(), 1);
  do {
    CTavInteger a;
    CTavChar b(3);
    // The receivers match the column types, INTEGER and CHAR(3), and are made anew for each row,
    // so nothing carries over from the row before.
    list->GetValue(0, &a);
    list->GetValue(1, &b);
    seen.push_back(Narrow(&a) + "|" + Narrow(&b));
  } while (list->Next() == 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"1|a  ", "2|bcd"}));  // CHAR(3) pads
}

TEST(Values, SingleValueRowsOfLiteralParameterNullAndDefault) {
  TavMemFixture f;
  f.Diagnostics().SetStatementCode(kTavDefaultStmtInsert);
  TavCreateParams(f.Diagnostics(), 1);
  TavGetParam(f.Diagnostics(), 0)->SetName(Ident("?"));
  struct Case {
    const char* name;
    Node node;
    bool typed;
  };
  Case cases[] = {
      {"literal", Int(3), true},
      {"parameter", Param(1), false},
      {"NULL", NullNode(), false},
      {"DEFAULT", DefaultNode(), false},
  };
  for (Case& c : cases) {
    // The bare node is compiled, with no Row around it, so the one-element row checked below is
    // made by the node's own CompileRow.
    Compiled row = CompileRow(*c.node, f);
    ASSERT_EQ(row.code, 0u) << c.name;
    auto* exec = dynamic_cast<CTavNodeRowCtorExec*>(row.node.get());
    ASSERT_NE(exec, nullptr) << c.name;
    EXPECT_EQ(exec->Count(), 1) << c.name;
    ASSERT_EQ(row.columns->Count(), 1) << c.name;
    // Only the literal brings a type; the other three leave the column untyped until something
    // binds it.
    EXPECT_EQ(row.columns->At(0).Type() != nullptr, c.typed) << c.name;
    // Even an untyped item must give a row object; the field inside it is not examined here.
    ASSERT_NE(exec->EvaluateRow(&f.Context()), nullptr) << c.name;
  }
  f.Statement().Parameters()->DetachAll();
}

}  // namespace
