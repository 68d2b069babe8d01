// Tests of joined tables: CROSS, UNION and INNER joins with ON, USING and
// NATURAL, standing alone and as FROM items — rows, column order, print
// forms, the NATURAL/USING conditions, name resolution around the join and
// the correlation mark handed back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/filter.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/project.h"
#include "tav/sql/eval/rowlist.h"
#include "tests/eval/jointrees.h"

namespace {

using namespace tavtest;

// Names in result order, duplicates included, so a test can see both the column order and whether
// a common column appears once or twice.
std::vector<std::string> NamesOf(const CompiledJoin& j) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < j.Width(); ++i) names.push_back(j.Name(i));
  return names;
}

IntRows Sorted(IntRows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(JoinedTable, CrossJoinGivesEveryPairWithLeftColumnsFirst) {
  TavMemFixture f;
  IntTable(f.Dbms(), "A", {"K", "X"}, {{1, 10}, {2, 20}});
  IntTable(f.Dbms(), "B", {"Y"}, {{7}, {8}, {9}});
  auto join = Join(JoinKind::kCross, Table("A"), Table("B"));
  EXPECT_EQ(PrintedSql(*join), "A CROSS JOIN B");
  // Compiling happens in the constructor. A raised condition ends up in j.code, which is why each
  // test looks there before using the node.
  CompiledJoin j(*join, f);
  ASSERT_EQ(j.code, 0u);
  EXPECT_EQ(NamesOf(j), (std::vector<std::string>{"K", "X", "Y"}));
  // 2 * 3 = 6 pairs. They are sorted first, as a cross join promises no row order.
  EXPECT_EQ(Sorted(j.Rows()),
            (IntRows{{1, 10, 7}, {1, 10, 8}, {1, 10, 9}, {2, 20, 7}, {2, 20, 8}, {2, 20, 9}}));
  // The mark is checked twice: in the compile context handed back to the enclosing query, and on
  // the projection the join compiles to.
  EXPECT_EQ(j.cc.mUpdatable, 0);
  auto* project = dynamic_cast<CTavNodeProject*>(j.node.get());
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->Updatable(), 0);
}

TEST(JoinedTable, UnionJoinGivesLeftRowsThenRightRowsPaddedWithNull) {
  struct Case {
    const char* name;
    IntRows a;
    IntRows expected;
  } const cases[] = {
      {"two left rows", {{1}, {2}}, {{1, kNull}, {2, kNull}, {kNull, 7}, {kNull, 8}, {kNull, 9}}},
      {"empty left operand", {}, {{kNull, 7}, {kNull, 8}, {kNull, 9}}},
  };
  for (const auto& c : cases) {
    TavMemFixture f;
    IntTable(f.Dbms(), "A", {"K"}, c.a);
    IntTable(f.Dbms(), "B", {"Y"}, {{7}, {8}, {9}});
    auto join = Join(JoinKind::kUnion, Table("A"), Table("B"));
    EXPECT_EQ(PrintedSql(*join), "A UNION JOIN B") << c.name;
    CompiledJoin j(*join, f);
    ASSERT_EQ(j.code, 0u) << c.name;
    // Compared unsorted on purpose: all left rows must come before the right rows. With an empty
    // left operand the output begins directly with the right rows.
    EXPECT_EQ(j.Rows(), c.expected) << c.name;
    // A second run gives the same rows (the right side starts NULL again).
    EXPECT_EQ(j.Rows(), c.expected) << c.name;
  }
}

TEST(JoinedTable, UnionJoinIsNotUpdatableAndEndsForGood) {
  TavMemFixture f;
  IntTable(f.Dbms(), "A", {"K"}, {{1}});
  IntTable(f.Dbms(), "B", {"Y"}, {{7}});
  auto join = Join(JoinKind::kUnion, Table("A"), Table("B"));
  CompiledJoin j(*join, f);
  ASSERT_EQ(j.code, 0u);
  EXPECT_EQ(j.cc.mUpdatable, 0);
  // Unlike the cross and inner joins, this one compiles to a node of its own and not to a
  // projection.
  auto* node = dynamic_cast<CTavNodeUnionJoin*>(j.node.get());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Updatable(), 0);
  CTavExecContext& ec = f.Context();
  node->Open(&ec);
  EXPECT_EQ(node->Fetch(&ec, nullptr), 1);
  EXPECT_EQ(node->Fetch(&ec, nullptr), 1);
  // One left row and one right row have been delivered, so the third fetch reports the end.
  EXPECT_EQ(node->Fetch(&ec, nullptr), 0);
  // A fetch after the end does not start the right operand again.
  EXPECT_EQ(node->Fetch(&ec, nullptr), 0);
  node->Close(&ec);
  // Parse nodes do not run.
  EXPECT_EQ(RaisedBy([&] { join->Open(&ec); }), kTavErrFeatureNotSupported);
}

TEST(JoinedTable, InnerJoinOnKeepsMatchingPairs) {
  TavMemFixture f;
  // K = 1 finds two partners and K = 3 one. K = 2 has none, and the NULL keys on both sides do not
  // match each other, so three rows remain.
  IntTable(f.Dbms(), "A", {"K", "X"}, {{1, 10}, {2, 20}, {3, 30}, {kNull, 40}});
  IntTable(f.Dbms(), "B", {"K", "Y"}, {{1, 5}, {1, 6}, {3, 7}, {kNull, 8}});
  auto join = Join(JoinKind::kInner, Table("A"), Table("B"), Eq(Col("K", "A"), Col("K", "B")));
  EXPECT_EQ(PrintedSql(*join), "A INNER JOIN B ON A.K=B.K");
  CompiledJoin j(*join, f);
  ASSERT_EQ(j.code, 0u);
  // With ON both K columns stay in the result. NATURAL and USING would merge them into one.
  EXPECT_EQ(NamesOf(j), (std::vector<std::string>{"K", "X", "K", "Y"}));
  EXPECT_EQ(Sorted(j.Rows()), (IntRows{{1, 10, 1, 5}, {1, 10, 1, 6}, {3, 30, 3, 7}}));
  EXPECT_EQ(j.cc.mUpdatable, 0);
}

TEST(JoinedTable, NaturalAndUsingGiveCommonColumnsFirstOnce) {
  struct Case {
    const char* name;
    bool natural;
    std::vector<const char*> usingNames;
    std::vector<std::string> columns;
    IntRows rows;
  } const cases[] = {
      // A(K, X, L), B(L, Y, K): common K and L in A's order.
      {"natural", true, {}, {"K", "L", "X", "Y"}, {{1, 100, 10, 5}}},
      {"using in list order", false, {"L", "K"}, {"L", "K", "X", "Y"}, {{100, 1, 10, 5}}},
      {"using one column",
       false,
       {"K"},
       {"K", "X", "L", "L", "Y"},
       {{1, 10, 100, 100, 5}, {1, 10, 100, 200, 6}}},
  };
  for (const auto& c : cases) {
    TavMemFixture f;
    IntTable(f.Dbms(), "A", {"K", "X", "L"}, {{1, 10, 100}, {2, 20, 200}});
    // The first row agrees with A's first row in K and L, the second in K alone. NATURAL therefore
    // finds one match, while USING (K) finds two and keeps both L columns, 100 next to 100 and
    // 200.
    IntTable(f.Dbms(), "B", {"L", "Y", "K"}, {{100, 5, 1}, {200, 6, 1}, {300, 7, 3}});
    // Stays null for the natural case, where the join works out the common columns by itself.
    CTavNodeIdentList* names = nullptr;
    if (!c.usingNames.empty()) {
      names = new CTavNodeIdentList();
      auto* list = new CTavList();
      for (const char* n : c.usingNames) list->Append(new CTavIdent(Ident(n)));
      names->SetList(list);
    }
    auto join = Join(JoinKind::kInner, Table("A"), Table("B"), nullptr, names, c.natural);
    CompiledJoin j(*join, f);
    ASSERT_EQ(j.code, 0u) << c.name;
    EXPECT_EQ(NamesOf(j), c.columns) << c.name;
    EXPECT_EQ(Sorted(j.Rows()), c.rows) << c.name;
  }
}

TEST(JoinedTable, NaturalJoinPrintsAsWrittenAfterCompiling) {
  TavMemFixture f;
  IntTable(f.Dbms(), "A", {"K", "X"}, {{1, 10}, {2, 20}});
  IntTable(f.Dbms(), "B", {"K", "Y"}, {{1, 5}, {2, 6}});
  auto join = Join(JoinKind::kInner, Table("A"), Table("B"), nullptr, nullptr, true);
  EXPECT_EQ(PrintedSql(*join), "A NATURAL  INNER JOIN B");
  {
    CompiledJoin j(*join, f);
    ASSERT_EQ(j.code, 0u);
    // Three columns, since K appears once. The compiled join goes out of scope here, and what
    // follows looks at the parse node it was made from.
    EXPECT_EQ(Sorted(j.Rows()), (IntRows{{1, 10, 5}, {2, 20, 6}}));
  }
  const std::string after = PrintedSql(*join);
  // The tables now carry their default correlation names; the ON made from
  // the common column K (executable references) is not printed: the text
  // stays SQL that another engine reads back as the same join.
  EXPECT_EQ(after, "A A NATURAL  INNER JOIN B B");
  // A second compile starts from the node as written: the same rows, and
  // one equality per common column (not one per compile).
  CompiledJoin again(*join, f);
  ASSERT_EQ(again.code, 0u);
  EXPECT_EQ(Sorted(again.Rows()), (IntRows{{1, 10, 5}, {2, 20, 6}}));
  // The correlation names were added by the first compile; the second must not change the text any
  // further.
  EXPECT_EQ(PrintedSql(*join), after);
  // A clone of the compiled node compiles alike.
  std::unique_ptr<CTavNode> copy(static_cast<CTavNode*>(join->Clone()));
  // Guards against a clone that carries the generated condition along and would then apply it
  // twice or with foreign references.
  CompiledJoin cloned(*copy, f);
  ASSERT_EQ(cloned.code, 0u);
  EXPECT_EQ(Sorted(cloned.Rows()), (IntRows{{1, 10, 5}, {2, 20, 6}}));
}

TEST(JoinedTable, UsingJoinPrintsItsUsingListAfterCompiling) {
  TavMemFixture f;
  IntTable(f.Dbms(), "A", {"K", "X"}, {{1, 10}, {2, 20}});
  IntTable(f.Dbms(), "B", {"K", "Y"}, {{1, 5}, {3, 6}});
  auto join = Join(JoinKind::kLeft, Table("A"), Table("B"), nullptr, Names({"K"}));
  {
    CompiledJoin j(*join, f);
    ASSERT_EQ(j.code, 0u);
    // K comes from the left operand, so the row without a partner still shows 2 while B's column
    // is NULL. B's row with K = 3 has no place in a left join.
    EXPECT_EQ(Sorted(j.Rows()), (IntRows{{1, 10, 5}, {2, 20, kNull}}));
  }
  EXPECT_EQ(PrintedSql(*join), "A A LEFT JOIN B B USING (K)");
}

TEST(JoinedTable, NaturalAndUsingConditionsPostTheirNames) {
  struct Case {
    const char* name;
    std::vector<const char*> a, b;
    bool natural;
    std::vector<const char*> usingNames;
    TavConditionCode code;
    // The table and column names the condition must post. The text u"<unset>" is what the
    // diagnostic item reads as when the condition posts none.
    std::u16string table, column;
  } const cases[] = {
      {"natural without common column",
       {"K"},
       {"Y"},
       true,
       {},
       kTavErrJoinNoCommonColumn,
       u"<unset>",
       u"<unset>"},
      {"using name the right lacks", {"K"}, {"Y"}, false, {"K"}, kTavErrRefColumn, u"B", u"K"},
      {"using name the left lacks", {"Y"}, {"K"}, false, {"K"}, kTavErrRefColumn, u"A", u"K"},
      {"left operand with two K",
       {"K", "K"},
       {"K"},
       false,
       {"K"},
       kTavErrJoinDuplicateName,
       u"<unset>",
       u"<unset>"},
      {"right operand with two K, natural",
       {"K"},
       {"K", "K"},
       true,
       {},
       kTavErrJoinDuplicateName,
       u"<unset>",
       u"<unset>"},
      {"using name listed twice",
       {"K"},
       {"K"},
       false,
       {"K", "K"},
       kTavErrJoinDuplicateName,
       u"<unset>",
       u"<unset>"},
  };
  for (const auto& c : cases) {
    TavMemFixture f;
    TavMemTableData& a = f.Dbms().CreateTable("A");
    // The tables get columns but no rows: each case fails while compiling, so nothing is ever
    // fetched.
    for (const char* n : c.a) a.AddColumn(n, CTavInteger());
    TavMemTableData& b = f.Dbms().CreateTable("B");
    for (const char* n : c.b) b.AddColumn(n, CTavInteger());
    CTavNodeIdentList* names = nullptr;
    if (!c.usingNames.empty()) {
      names = new CTavNodeIdentList();
      auto* list = new CTavList();
      for (const char* n : c.usingNames) list->Append(new CTavIdent(Ident(n)));
      names->SetList(list);
    }
    auto join = Join(JoinKind::kInner, Table("A"), Table("B"), nullptr, names, c.natural);
    auto* qualified = static_cast<CTavNodeQualifiedJoin*>(join.get());
    // -1 stands for no USING list at all, which keeps it apart from a list that is present but
    // empty.
    const int32_t usingBefore = qualified->Using() ? qualified->Using()->Count() : -1;
    // Must exist before the next line, since the compile in CompiledJoin's constructor posts its
    // condition here.
    CurrentArea area;
    CompiledJoin j(*join, f);
    EXPECT_EQ(j.code, c.code) << c.name;
    // A failed compile hands back neither a node nor a column list, so the caller has nothing to
    // release.
    EXPECT_EQ(j.node, nullptr) << c.name;
    EXPECT_EQ(j.columns, nullptr) << c.name;
    ASSERT_GE(area.area.Count(), 1) << c.name;
    EXPECT_EQ(area.Item(kTavDiagTableName), c.table) << c.name;
    EXPECT_EQ(area.Item(kTavDiagColumnName), c.column) << c.name;
    // A failed compile leaves the join's USING and ON as written.
    EXPECT_EQ(qualified->Using() ? qualified->Using()->Count() : -1, usingBefore) << c.name;
    // The equalities made from common columns go through the ON condition. After a failure none
    // may remain, or the next compile would start from a changed join.
    EXPECT_EQ(qualified->On(), nullptr) << c.name;
  }
}

TEST(JoinedTable, RightOperandJoinPrintsInParentheses) {
  // Joins group from left to right when read. A join as right operand therefore needs parentheses
  // to keep its meaning, while one as left operand, as in the second half, prints without them.
  auto inner = Join(JoinKind::kInner, Table("B"), Table("C"), Eq(Col("X", "B"), Col("X", "C")));
  auto join =
      Join(JoinKind::kInner, Table("A"), Joined(std::move(inner)), Eq(Col("Y", "A"), Col("Y")));
  EXPECT_EQ(PrintedSql(*join), "A INNER JOIN (B INNER JOIN C ON B.X=C.X) ON A.Y=Y");
  auto left = Join(JoinKind::kInner, Table("A"), Table("B"), Eq(Col("X", "A"), Col("X", "B")));
  auto outer =
      Join(JoinKind::kLeft, Joined(std::move(left)), Table("C"), Eq(Col("Y"), Col("Y", "C")));
  EXPECT_EQ(PrintedSql(*outer), "A INNER JOIN B ON A.X=B.X LEFT JOIN C ON Y=C.Y");
}

// SELECT [column] FROM (join) [WHERE where]: a query over one joined table.
Query OverJoin(std::unique_ptr<CTavNodeJoin> join, const char* column = nullptr,
               Node where = nullptr) {
  QueryParts parts;
  // Without a column the select list stays unset and the query gives all columns of the join, as
  // the expected rows with four and five numbers show.
  if (column) {
    std::vector<Node> items;
    items.push_back(Item(Col(column)));
    parts.select = Select(std::move(items));
  }
  std::vector<Node> from;
  from.push_back(Joined(std::move(join)));
  parts.from = From(std::move(from));
  parts.where = std::move(where);
  return MakeQuery(std::move(parts));
}

// Builds a new tree on every call, because each query takes its join over.
std::unique_ptr<CTavNodeJoin> AJoinB() {
  return Join(JoinKind::kInner, Table("A"), Table("B"), Eq(Col("K", "A"), Col("K", "B")));
}

// Name resolution around a joined table in a FROM list.
TEST(JoinedTable, QualifiedNamesReachTheTablesInsideTheJoin) {
  struct Case {
    const char* name;
    // A function and not a finished query, so that each case builds its own tree inside the loop.
    std::function<Query()> query;
    TavConditionCode code;
    IntRows rows;
  } const cases[] = {
      {"qualified in ON, K alone outside is ambiguous",
       [] { return OverJoin(AJoinB(), "K"); },
       kTavErrRefAmbiguous,
       {}},
      {"A.K in WHERE outside the join reads A's K",
       [] { return OverJoin(AJoinB(), nullptr, Eq(Col("K", "A"), Int(1))); },
       0,
       {{1, 1, 1, 5}}},
      {"A.Y in the ON of a join over a join",
       [] {
         // Y belongs to A, which lies one join deeper. A's row {1, 1} joins B's {1, 5}, then C's
         // 1, which gives 1, 1, 1, 5, 1.
         return OverJoin(Join(JoinKind::kInner, Joined(AJoinB()), Table("C"),
                              Eq(Col("Y", "A"), Col("Y", "C"))));
       },
       0,
       {{1, 1, 1, 5, 1}}},
      {"Y alone in that ON is ambiguous when C has Y",
       [] {
         // The inner join offers A's Y and C has one too. Not even a comparison with a constant
         // may pick one of them silently.
         return OverJoin(
             Join(JoinKind::kInner, Joined(AJoinB()), Table("C"), Eq(Col("Y"), Int(1))));
       },
       kTavErrRefAmbiguous,
       {}},
      {"B.K in the outer ON over a parenthesised right join",
       [] {
         // B and C are joined first, on K = Y = 1. The columns still come out in written order, A
         // then B then C.
         auto inner =
             Join(JoinKind::kInner, Table("B"), Table("C"), Eq(Col("K", "B"), Col("Y", "C")));
         return OverJoin(Join(JoinKind::kInner, Table("A"), Joined(std::move(inner)),
                              Eq(Col("K", "A"), Col("K", "B"))));
       },
       0,
       {{1, 1, 1, 5, 1}}},
      {"WHERE above the join reads its result by name",
       [] { return OverJoin(AJoinB(), "Z", Gt(Col("Z"), Int(5))); },
       0,
       {{6}}},
  };
  for (const auto& c : cases) {
    TavMemFixture f;
    IntTable(f.Dbms(), "A", {"K", "Y"}, {{1, 1}, {2, 2}});
    IntTable(f.Dbms(), "B", {"K", "Z"}, {{1, 5}, {2, 6}});
    IntTable(f.Dbms(), "C", {"Y"}, {{1}});
    Query query = c.query();
    CompiledQuery compiled(*query, f);
    EXPECT_EQ(compiled.Code(), c.code) << c.name << ": " << PrintedSql(*query);
    // A case that expects a compile error has nothing to run.
    if (c.code != 0) continue;
    QueryResult result = compiled.Run();
    ASSERT_EQ(result.code, 0u) << c.name;
    std::vector<std::string> expected;
    for (const auto& row : c.rows) {
      ResultRow r;
      for (int32_t v : row) r.push_back(v);
      expected.push_back(RowText(r));
    }
    // Sorts the result as text. The expected list is not sorted, which works with one row per
    // case; a case with more rows must list them in text order.
    std::sort(result.rows.begin(), result.rows.end());
    EXPECT_EQ(result.rows, expected) << c.name;
  }
}

TEST(JoinedTable, OuterReferenceInOnIsHandedBack) {
  TavMemFixture f;
  IntTable(f.Dbms(), "O", {"W"}, {{2}});
  IntTable(f.Dbms(), "A", {"K"}, {{1}, {2}});
  IntTable(f.Dbms(), "B", {"K"}, {{1}, {2}});
  // The enclosing query's FROM node stands on the scope list.
  auto from = From([] {
    std::vector<Node> v;
    v.push_back(Table("O"));
    return v;
  }());
  CTavColDscList* raw = nullptr;
  CTavCompileContext outerContext;
  std::unique_ptr<CTavNode> outer(from->CompileTable(&raw, &f.Context(), &outerContext));
  // Takes the column list over at once, so it is freed even when one of the assertions below ends
  // the test.
  std::unique_ptr<CTavColDscList> outerColumns(raw);
  ASSERT_NE(outer, nullptr);
  // Makes O visible as an enclosing scope, so that O.W in the join's ON is found outside the
  // join's own tables.
  ASSERT_TRUE(f.Statement().Scopes()->Prepend(outer.get()));

  struct Case {
    const char* name;
    Node on;
    int32_t correlated;
  };
  // Not const, because the loop moves each ON tree out of its case. A case can be used once only.
  Case cases[] = {
      {"outer reference", And(Eq(Col("K", "A"), Col("K", "B")), Eq(Col("K", "A"), Col("W", "O"))),
       1},
      {"local references only", Eq(Col("K", "A"), Col("K", "B")), 0},
  };
  for (auto& c : cases) {
    auto join = Join(JoinKind::kInner, Table("A"), Table("B"), std::move(c.on));
    CompiledJoin j(*join, f);
    ASSERT_EQ(j.code, 0u) << c.name;
    // The context tells the enclosing query that the join depends on its current row, and the
    // projection keeps the same mark for itself.
    EXPECT_EQ(j.cc.mCorrelated, c.correlated) << c.name;
    auto* project = dynamic_cast<CTavNodeProject*>(j.node.get());
    ASSERT_NE(project, nullptr) << c.name;
    EXPECT_EQ(project->Correlated(), c.correlated) << c.name;
  }
  // The fixture and its scope list outlive the compiled FROM node, so the list must drop its
  // pointer before that node is destroyed.
  f.Statement().Scopes()->DetachFirst();
}

TEST(JoinedTable, CrossAndInnerJoinsMaterialiseForSetOperations) {
  TavMemFixture f;
  IntTable(f.Dbms(), "A", {"K"}, {{1}, {2}});
  IntTable(f.Dbms(), "B", {"K"}, {{2}, {3}});
  auto join = Join(JoinKind::kInner, Table("A"), Table("B"), Eq(Col("K", "A"), Col("K", "B")));
  CompiledJoin j(*join, f);
  ASSERT_EQ(j.code, 0u);
  // The columns are set before Materialize(), which builds the row list for them.
  ASSERT_EQ(j.node->SetColumns(j.columns.get()), 1);
  std::unique_ptr<CTavRowList> list(j.node->Materialize(&f.Context()));
  ASSERT_NE(list, nullptr);
  // K = 2 is the one key present in both tables.
  EXPECT_EQ(list->RowCount(), 1);
  // The union join has no column setting for a set operation.
  auto unionJoin = Join(JoinKind::kUnion, Table("A"), Table("B"));
  CompiledJoin u(*unionJoin, f);
  ASSERT_EQ(u.code, 0u);
  EXPECT_EQ(RaisedBy([&] { u.node->SetColumns(u.columns.get()); }), kTavErrFeatureNotSupported);
}

}  // namespace
