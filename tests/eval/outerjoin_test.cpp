// Tests of LEFT, RIGHT and FULL joins: row order and NULL padding, the
// exact matched test (collation-equal texts, signed zeros), wide operands,
// Materialize, re-runs, and generated joins cross-checked with SQLite and
// the private PostgreSQL server.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tav/sql/eval/rowlist.h"
#include "tav/values/char.h"
#include "tav/values/double.h"
#include "tests/eval/jointrees.h"
#include "tests/support/pgserver.h"

namespace {

using namespace tavtest;

// Registered while statics are initialised, before the tests run. GoogleTest takes ownership of
// the environment, sets it up before the first test and tears it down after the last.
static auto* const kPg = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

// Builds a new tree at each call, because a join takes over the condition it is given.
Node OnK() { return Eq(Col("K", "A"), Col("K", "B")); }

TEST(OuterJoin, RowsComeInnerFirstThenUnmatchedLeftThenRight) {
  // A always holds the keys 1, 2 and 3. In the full case B has 1 and 4: the pair for 1 comes
  // first, then the rows 2 and 3 of A padded on the right, and last the row 4 of B padded on the
  // left.
  struct Case {
    const char* name;
    JoinKind kind;
    IntRows b;
    IntRows expected;
  } const cases[] = {
      {"left",
       JoinKind::kLeft,
       {{1, 7}, {1, 8}},
       {{1, 10, 1, 7}, {1, 10, 1, 8}, {2, 20, kNull, kNull}, {3, 30, kNull, kNull}}},
      {"right", JoinKind::kRight, {{1, 7}, {4, 8}}, {{1, 10, 1, 7}, {kNull, kNull, 4, 8}}},
      {"full",
       JoinKind::kFull,
       {{1, 7}, {4, 8}},
       {{1, 10, 1, 7}, {2, 20, kNull, kNull}, {3, 30, kNull, kNull}, {kNull, kNull, 4, 8}}},
      {"left over an empty operand",
       JoinKind::kLeft,
       {},
       {{1, 10, kNull, kNull}, {2, 20, kNull, kNull}, {3, 30, kNull, kNull}}},
  };
  for (const auto& c : cases) {
    TavMemFixture f;
    IntTable(f.Dbms(), "A", {"K", "X"}, {{1, 10}, {2, 20}, {3, 30}});
    IntTable(f.Dbms(), "B", {"K", "Y"}, c.b);
    auto join = Join(c.kind, Table("A"), Table("B"), OnK());
    CompiledJoin j(*join, f);
    ASSERT_EQ(j.code, 0u) << c.name;
    EXPECT_EQ(j.cc.mUpdatable, 0) << c.name;
    EXPECT_EQ(j.Rows(), c.expected) << c.name;
    // A second run gives the same rows.
    EXPECT_EQ(j.Rows(), c.expected) << c.name;
  }
}

TEST(OuterJoin, ConditionNeverTrueKeepsEveryPreservedRow) {
  TavMemFixture f;
  IntTable(f.Dbms(), "A", {"K"}, {{1}, {2}});
  IntTable(f.Dbms(), "B", {"K"}, {{1}, {2}});
  // The largest K is 2, so K > 5 holds for no pair. All four rows come out padded, the two of A
  // before the two of B.
  auto join = Join(JoinKind::kFull, Table("A"), Table("B"), Gt(Col("K", "A"), Int(5)));
  CompiledJoin j(*join, f);
  ASSERT_EQ(j.code, 0u);
  EXPECT_EQ(j.Rows(), (IntRows{{1, kNull}, {2, kNull}, {kNull, 1}, {kNull, 2}}));
}

// Guards the way matched rows are told from unmatched ones when several are equal. Both rows with
// K = 1 must appear joined and neither a second time with padding, while each of the two NULL
// keys, which equal nothing, gives its own padded row.
TEST(OuterJoin, EqualPreservedRowsCountAsMatched) {
  TavMemFixture f;
  IntTable(f.Dbms(), "A", {"K"}, {{1}, {1}, {2}, {kNull}, {kNull}});
  IntTable(f.Dbms(), "B", {"K"}, {{1}});
  auto join = Join(JoinKind::kLeft, Table("A"), Table("B"), OnK());
  CompiledJoin j(*join, f);
  ASSERT_EQ(j.code, 0u);
  IntRows rows = j.Rows();
  // Order is not the subject here, so both sides are compared sorted; kNull sorts below the other
  // numbers.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (IntRows{{kNull, kNull}, {kNull, kNull}, {1, 1}, {1, 1}, {2, kNull}}));
}

TEST(OuterJoin, PrintsAsAQualifiedJoin) {
  EXPECT_EQ(PrintedSql(*Join(JoinKind::kLeft, Table("A"), Table("B"), OnK())),
            "A LEFT JOIN B ON A.K=B.K");
  EXPECT_EQ(PrintedSql(*Join(JoinKind::kRight, Table("A"), Table("B"), nullptr, Names({"K"}))),
            "A RIGHT JOIN B USING (K)");
  // The two blanks after NATURAL belong to the expected text.
  EXPECT_EQ(PrintedSql(*Join(JoinKind::kFull, Table("A"), Table("B"), nullptr, nullptr, true)),
            "A NATURAL  FULL JOIN B");
}

// The shared K appears once and takes its value from whichever side has one: row 3 exists only in
// B and still shows K = 3, with X padded.
TEST(OuterJoin, NaturalFullJoinCoalescesAndPadsNullable) {
  TavMemFixture f;
  IntTable(f.Dbms(), "A", {"K", "X"}, {{1, 10}, {2, 20}});
  TavMemTableData& b = f.Dbms().CreateTable("B");
  b.AddColumn("K", CTavInteger(), 0).AddColumn("Y", CTavInteger(), 0);
  AddIntRows(b, {{1, 5}, {3, 6}});
  auto join = Join(JoinKind::kFull, Table("A"), Table("B"), nullptr, nullptr, true);
  CompiledJoin j(*join, f);
  ASSERT_EQ(j.code, 0u);
  EXPECT_EQ(j.Rows(), (IntRows{{1, 10, 5}, {2, 20, kNull}, {3, kNull, 6}}));
  // Y is declared NOT NULL, but the padded rows hold NULL there.
  EXPECT_EQ(j.columns->At(2).Nullable(), 1);
}

TEST(OuterJoin, MaterializeGivesTheFetchedRowsInOrder) {
  TavMemFixture f;
  IntTable(f.Dbms(), "A", {"K"}, {{1}, {2}, {3}});
  IntTable(f.Dbms(), "B", {"K"}, {{3}, {4}});
  auto join = Join(JoinKind::kFull, Table("A"), Table("B"), OnK());
  CompiledJoin j(*join, f);
  ASSERT_EQ(j.code, 0u);
  // Materialize needs the result columns set first; without them it raises instead of giving a
  // list.
  EXPECT_EQ(RaisedBy([&] { j.node->Materialize(&f.Context()); }), kTavErrBadArguments);
  const IntRows fetched = j.Rows();
  // Supplies what the failed call above lacked. The fetched rows were collected before this, so
  // they come from the plain Open and Fetch path and serve as the reference.
  ASSERT_EQ(j.node->SetColumns(j.columns.get()), 1);
  f.Statement().BeginRun();
  std::unique_ptr<CTavRowList> list(j.node->Materialize(&f.Context()));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Str(list->Key()->Name()), u"T1");
  IntRows listed;
  CTavInteger value;
  for (int ok = list->First(); ok; ok = list->Next()) {
    std::vector<int32_t> row;
    for (int32_t i = 0; i < 2; ++i) {
      // Each cell is read into a double and turned back into an integer, so that the rows have the
      // same form as the fetched ones.
      CTavDouble d;
      list->GetValue(i, &d);
      row.push_back(Long(&d));
    }
    listed.push_back(row);
    // Positions count from 0, so the loop ends on the last row without asking Next to step beyond
    // it.
    if (list->Position() == list->RowCount() - 1) break;
  }
  EXPECT_EQ(listed, fetched);
}

// Each row of A carries six texts of 3001 characters, about 18000 in all, while the query selects
// only K. The join must keep all five rows of A, although only the keys 1 and 3 have a partner in
// B.
TEST(OuterJoin, WideOperandsReadThroughFewColumns) {
  TavMemFixture f;
  TavMemTableData& a = f.Dbms().CreateTable("A");
  a.AddColumn("K", CTavInteger());
  for (const char* n : {"C1", "C2", "C3", "C4", "C5", "C6"}) {
    CTavChar type(4000);
    type.SetVarying();
    a.AddColumn(n, type);
  }
  const std::u16string longText(3000, u'x');
  for (int32_t k = 0; k < 5; ++k) {
    // Owns the texts until AddRow has been called; the row itself holds bare pointers.
    std::vector<std::unique_ptr<CTavValue>> cells;
    auto key = std::make_unique<CTavInteger>();
    key->SetLong(k);
    std::vector<const CTavValue*> row{key.get()};
    for (int32_t c = 0; c < 6; ++c) {
      auto text = std::make_unique<CTavChar>(4000);
      text->SetVarying();
      // The last character is the digit of k, so texts of different rows differ only at their very
      // end.
      text->SetString(CTavUcStr((longText + char16_t(u'0' + k)).c_str()));
      row.push_back(text.get());
      cells.push_back(std::move(text));
    }
    a.AddRow(row);
  }
  IntTable(f.Dbms(), "B", {"K"}, {{1}, {3}});
  QueryParts parts;
  std::vector<Node> items;
  items.push_back(Item(Col("K", "A")));
  parts.select = Select(std::move(items));
  std::vector<Node> from;
  from.push_back(Joined(Join(JoinKind::kLeft, Table("A"), Table("B"), OnK())));
  parts.from = From(std::move(from));
  Query query = MakeQuery(std::move(parts));
  CompiledQuery compiled(*query, f);
  ASSERT_EQ(compiled.Code(), 0u);
  QueryResult result = compiled.Run();
  EXPECT_EQ(result.code, 0u);
  std::sort(result.rows.begin(), result.rows.end());
  EXPECT_EQ(result.rows, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

// --- The matched test is exact ------------------------------------------------------------

std::string Text(const CTavValue* v) {
  // Writes a value so that things a comparison may treat as equal still look different: texts are
  // quoted to show trailing blanks, and numbers carry an explicit sign.
  if (!v || v->IsNull()) return "NULL";
  if (v->IsNumeric()) {
    double d = 0;
    v->GetDouble(&d);
    // The sign bit is read directly because -0.0 == 0.0. Thus 0.0 gives +0.000000 and -0.0 gives
    // -0.000000, while the integer 1 and the double 1.0 both give +1.000000.
    return (std::signbit(d) ? "-" : "+") + std::to_string(std::fabs(d));
  }
  CTavUcStr s;
  v->GetString(&s);
  std::string out = "'";
  // Narrowing to char loses nothing here, as the test texts are plain ASCII.
  for (char16_t c : Str(s)) out += char(c);
  return out + "'";
}

// Runs the node once from Open to Close. The same buffer goes into every Fetch, so each row is
// turned into text before the next one is asked for.
std::vector<std::vector<std::string>> TextRows(CTavNode& node, CTavExecContext* ec, int32_t width) {
  std::vector<std::vector<std::string>> rows;
  node.Open(ec);
  CTavPtrArray buffer(width);
  while (node.Fetch(ec, &buffer)) {
    std::vector<std::string> row;
    for (int32_t i = 0; i < width; ++i) row.push_back(Text(static_cast<CTavValue*>(buffer.Get(i))));
    rows.push_back(row);
  }
  node.Close(ec);
  return rows;
}

// The LEFT and FULL joins agree with the inner join on which rows matched,
// row by row, when the preserved rows differ only in ways a collation or a
// numeric comparison may ignore.
TEST(OuterJoin, MatchedTestTellsApartCollationEqualTextsAndSignedZeros) {
  struct Case {
    const char* name;
    std::function<void(TavMemFixture&)> load;
  } const cases[] = {
      {"texts",
       [](TavMemFixture& f) {
         for (const char* name : {"A", "B"}) {
           TavMemTableData& t = f.Dbms().CreateTable(name);
           CTavChar type(10);
           type.SetVarying();
           t.AddColumn("K", type);
           // The variants of a differ in case and in trailing blanks only. Which of them match is
           // not written down here; the inner join decides it below.
           const std::vector<const char16_t*> texts =
               name[0] == 'A' ? std::vector<const char16_t*>{u"a", u"A", u"a ", u"a  ", u"b"}
                              : std::vector<const char16_t*>{u"a", u"B "};
           for (const char16_t* s : texts) {
             CTavChar v(10);
             v.SetVarying();
             v.SetString(CTavUcStr(s));
             t.AddRow({&v});
           }
         }
       }},
      {"doubles",
       [](TavMemFixture& f) {
         TavMemTableData& a = f.Dbms().CreateTable("A");
         a.AddColumn("K", CTavDouble());
         // Both zeros compare equal to the integer 0 of B, yet they are separate rows and each has
         // to come out with its own sign.
         for (double d : {0.0, -0.0, 1.0, 2.5}) {
           CTavDouble v;
           v.SetDouble(d);
           a.AddRow({&v});
         }
         TavMemTableData& b = f.Dbms().CreateTable("B");
         b.AddColumn("K", CTavInteger());
         for (int32_t i : {0, 1}) {
           CTavInteger v;
           v.SetLong(i);
           b.AddRow({&v});
         }
       }},
  };
  for (const auto& c : cases) {
    TavMemFixture f;
    c.load(f);
    auto inner = Join(JoinKind::kInner, Table("A"), Table("B"), OnK());
    CompiledJoin i(*inner, f);
    ASSERT_EQ(i.code, 0u) << c.name;
    // The inner join is the reference: a row it returns counts as matched, and every other row
    // must be padded.
    const auto innerRows = TextRows(*i.node, &f.Context(), 2);
    // Looking rows up by their text works because no two rows of one table print alike in these
    // cases.
    std::set<std::string> matchedA, matchedB;
    for (const auto& row : innerRows) {
      matchedA.insert(row[0]);
      matchedB.insert(row[1]);
    }
    for (JoinKind kind : {JoinKind::kLeft, JoinKind::kFull}) {
      // A cross join of two non-empty tables shows every row of both, which gives the full set of
      // values without reading the tables another way.
      auto all = Join(JoinKind::kCross, Table("A"), Table("B"));
      CompiledJoin everything(*all, f);
      ASSERT_EQ(everything.code, 0u);
      std::set<std::string> aValues, bValues;
      for (const auto& row : TextRows(*everything.node, &f.Context(), 2)) {
        aValues.insert(row[0]);
        bValues.insert(row[1]);
      }
      // Starts from the matched pairs and adds the padded rows. In the doubles case 0.0, -0.0 and
      // 1.0 have partners, so only +2.500000 is added with NULL; both rows of B are matched, so
      // FULL adds nothing more.
      auto expected = innerRows;
      for (const std::string& a : aValues)
        if (!matchedA.count(a)) expected.push_back({a, "NULL"});
      if (kind == JoinKind::kFull)
        for (const std::string& b : bValues)
          if (!matchedB.count(b)) expected.push_back({"NULL", b});
      auto outer = Join(kind, Table("A"), Table("B"), OnK());
      CompiledJoin o(*outer, f);
      ASSERT_EQ(o.code, 0u) << c.name;
      auto rows = TextRows(*o.node, &f.Context(), 2);
      std::sort(rows.begin(), rows.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(rows, expected) << c.name << " " << JoinKindSql(kind);
    }
  }
}

TEST(OuterJoin, ARunClosedEarlyLeavesNoMatchedRowsBehind) {
  TavMemFixture f;
  IntTable(f.Dbms(), "A", {"K"}, {{1}, {2}, {3}});
  IntTable(f.Dbms(), "B", {"K"}, {{1}, {3}});
  auto join = Join(JoinKind::kFull, Table("A"), Table("B"), OnK());
  CompiledJoin j(*join, f);
  ASSERT_EQ(j.code, 0u);
  CTavExecContext& ec = f.Context();
  j.node->Open(&ec);
  CTavPtrArray row(2);
  // One row is out, so the join has seen a match but has not reached its unmatched rows when it is
  // closed.
  ASSERT_EQ(j.node->Fetch(&ec, &row), 1);
  j.node->Close(&ec);
  f.Statement().BeginRun();
  // Rows 1 and 3 of A match both rows of B, which leaves only the 2 of A to pad. A match
  // remembered from the closed run, or one forgotten, would change this list.
  const IntRows expected{{1, 1}, {3, 3}, {2, kNull}};
  EXPECT_EQ(FetchIntRows(*j.node, &ec, 2), expected);
  // Closed while giving unmatched rows, then run again.
  j.node->Open(&ec);
  // The third row is the padded one, so this time the close falls after the matched pairs are
  // done.
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(j.node->Fetch(&ec, &row), 1);
  j.node->Close(&ec);
  f.Statement().BeginRun();
  EXPECT_EQ(FetchIntRows(*j.node, &ec, 2), expected);
  // A fetch after the end keeps answering 0.
  j.node->Open(&ec);
  // Drains the join; the next call then asks once more after the end.
  while (j.node->Fetch(&ec, &row)) {
  }
  EXPECT_EQ(j.node->Fetch(&ec, &row), 0);
  j.node->Close(&ec);
}

// --- Generated joins against SQLite and PostgreSQL ----------------------------------------

// T(A, B, C), U(A, B, D), V(B, E): small values with NULLs, so that
// conditions match often and NULL never matches.
struct Data {
  // The map is walked in name order, so tables are filled, created and printed in the same order
  // each time. C, D and E each belong to one table, which lets conditions name them without a
  // qualifier.
  std::map<std::string, std::vector<std::string>> columns{
      {"T", {"A", "B", "C"}}, {"U", {"A", "B", "D"}}, {"V", {"B", "E"}}};
  std::map<std::string, IntRows> rows;
};

Data MakeData(std::mt19937& random) {
  Data d;
  for (const auto& [name, cols] : d.columns) {
    // Zero is allowed, so joins with an empty operand come up as well.
    const int32_t n = std::uniform_int_distribution<int32_t>(0, 7)(random);
    IntRows rows;
    for (int32_t r = 0; r < n; ++r) {
      std::vector<int32_t> row;
      for (size_t c = 0; c < cols.size(); ++c) {
        // One draw in five is -1 and becomes NULL; the rest are 0 to 3, few enough that equal keys
        // are frequent.
        const int32_t v = std::uniform_int_distribution<int32_t>(-1, 3)(random);
        row.push_back(v < 0 ? kNull : v);
      }
      rows.push_back(row);
    }
    d.rows[name] = rows;
  }
  return d;
}

// One generated join query: its tree and whether SQLite reads it alike
// (SQLite orders the columns of USING and NATURAL joins its own way).
struct Generated {
  Query query;
  bool sqliteAlike = true;
};

// Builds random join trees over T, U and V, keeping to conditions that the engines it is compared
// with accept.
class Generator {
 public:
  // Holds a reference to the caller's engine and goes on with its sequence after MakeData. The
  // same seed therefore gives both oracle tests the same tables and the same queries.
  explicit Generator(std::mt19937& random) : mRandom(random) {}

  Generated Next() {
    Generated g;
    const JoinKind kinds[] = {JoinKind::kCross, JoinKind::kInner, JoinKind::kLeft, JoinKind::kRight,
                              JoinKind::kFull};
    JoinKind kind = kinds[Draw(5)];
    std::unique_ptr<CTavNodeJoin> join;
    const int shape = Draw(4);
    // A cross join takes no condition, so it is always built here whatever shape was drawn. The
    // other branches can then count on a kind that needs ON, USING or NATURAL.
    if (shape == 0 || kind == JoinKind::kCross) {
      // T ⋈ U on columns of both sides.
      join = Make(kind, Table("T"), Table("U"), "T", "U", {"A", "B", "C"}, {"A", "B", "D"}, g);
    } else if (shape == 1) {
      // (T ⋈ U) ⋈ V: the second condition reads the first join's result by
      // names that only one table has (C of T, D of U) and V by qualifier.
      auto first = Make(kinds[1 + Draw(4)], Table("T"), Table("U"), "T", "U", {"A", "B", "C"},
                        {"A", "B", "D"}, g);
      // PostgreSQL runs a FULL join only over equalities.
      Node on = Draw(2) || kind == JoinKind::kFull
                    ? Eq(Col("C"), Col("E", "V"))
                    : Or(Eq(Col("D"), Col("B", "V")), Lt(Col("E", "V"), Int(1)));
      join = Join(kind, Joined(std::move(first)), Table("V"), std::move(on));
    } else if (shape == 2) {
      // T ⋈ (U ⋈ V) with the right operand in parentheses.
      auto second =
          Join(kinds[1 + Draw(4)], Table("U"), Table("V"), Eq(Col("B", "U"), Col("B", "V")));
      // D is found only in U and E only in V, so both can be named bare. For a FULL join the
      // second choice swaps the range test D >= 1 for an equality between the two sides.
      Node on = Draw(2) ? Eq(Col("A", "T"), Col("D"))
                : kind == JoinKind::kFull
                    ? And(Eq(Col("C", "T"), Col("E")), Eq(Col("D"), Col("B", "T")))
                    : And(Eq(Col("C", "T"), Col("E")), Ge(Col("D"), Int(1)));
      join = Join(kind, Table("T"), Joined(std::move(second)), std::move(on));
    } else {
      // USING / NATURAL, PostgreSQL only.
      g.sqliteAlike = false;
      const int which = Draw(3);
      // The second list names B before A, the reverse of the order in both tables. The NATURAL
      // join with V has only B in common.
      if (which == 0) join = Join(kind, Table("T"), Table("U"), nullptr, Names({"A"}));
      if (which == 1) join = Join(kind, Table("T"), Table("U"), nullptr, Names({"B", "A"}));
      if (which == 2) join = Join(kind, Table("T"), Table("V"), nullptr, nullptr, true);
    }
    QueryParts parts;
    std::vector<Node> from;
    from.push_back(Joined(std::move(join)));
    parts.from = From(std::move(from));
    // WHERE above the join, on a name the result holds once.
    switch (Draw(4)) {
      // T takes part in every shape, so C can always be named. This test is not true for a NULL C
      // and so drops the rows in which T was padded.
      case 0:
        parts.where = Gt(Col("C"), Int(1));
        break;
      case 1:
        // Keeps the rows where C is NULL, padded ones among them. The remaining two draws out of
        // four leave the query without a WHERE.
        parts.where = Or(IsNull(Col("C")), Eq(Col("C"), Int(2)));
        break;
      default:
        break;
    }
    g.query = MakeQuery(std::move(parts));
    return g;
  }

 private:
  // Gives 0 to n - 1, so n must be at least 1.
  int Draw(int n) { return std::uniform_int_distribution<int>(0, n - 1)(mRandom); }

  std::unique_ptr<CTavNodeJoin> Make(JoinKind kind, Node left, Node right, const char* l,
                                     const char* r, std::vector<const char*> lc,
                                     std::vector<const char*> rc, Generated&) {
    // Returns before drawing anything for a condition.
    if (kind == JoinKind::kCross) return Join(kind, std::move(left), std::move(right));
    // Picks a random column of one table and qualifies it, since A and B exist in both T and U.
    auto column = [&](const char* table, const std::vector<const char*>& cols) {
      return Col(cols[size_t(Draw(int(cols.size())))], table);
    };
    Node on = Eq(column(l, lc), column(r, rc));
    // FULL stays with one equality or two joined by AND, and never reaches the range and OR forms
    // below.
    if (kind == JoinKind::kFull) {
      if (Draw(2)) on = And(std::move(on), Eq(column(l, lc), column(r, rc)));
      return Join(kind, std::move(left), std::move(right), std::move(on));
    }
    switch (Draw(4)) {
      case 0:
        on = And(std::move(on), Lt(column(l, lc), column(r, rc)));
        break;
      case 1:
        // The second half reads the right side alone: a right row with 2 in that column matches
        // every left row, even one whose key is NULL.
        on = Or(std::move(on), Eq(column(r, rc), Int(2)));
        break;
      case 2:
        on = And(std::move(on), Ge(column(l, lc), Int(1)));
        break;
      default:
        break;
    }
    return Join(kind, std::move(left), std::move(right), std::move(on));
  }

  std::mt19937& mRandom;
};

// Turns the marker kNull back into the SQL word, for use in the INSERT statements.
std::string Cell(int32_t v) { return v == kNull ? std::string("NULL") : std::to_string(v); }

// Loads the data into a fresh fixture, runs the query there and returns its rows sorted, since a
// query without ORDER BY promises no order. The printed text goes out through sql, and the other
// engines run that same text.
std::vector<std::string> OurRows(Generated& g, const Data& d, std::string* sql,
                                 TavConditionCode* code) {
  TavMemFixture f;
  for (const auto& [name, cols] : d.columns) {
    TavMemTableData& t = f.Dbms().CreateTable(name.c_str());
    for (const std::string& c : cols) t.AddColumn(c.c_str(), CTavInteger());
    AddIntRows(t, d.rows.at(name));
  }
  *sql = PrintedSql(*g.query);
  CompiledQuery compiled(*g.query, f);
  *code = compiled.Code();
  // A query that does not compile gives no rows. The caller has to look at the code, as an empty
  // list is also a valid result.
  if (*code) return {};
  QueryResult result = compiled.Run();
  *code = result.code;
  std::vector<std::string> rows;
  for (std::string row : result.rows) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Writes one script that both engines can run. A row of V holding 1 and kNull becomes INSERT INTO
// V VALUES (1, NULL).
std::string CreateScript(const Data& d) {
  std::string sql;
  for (const auto& [name, cols] : d.columns) {
    sql += "CREATE TEMP TABLE " + name + " (";
    for (size_t i = 0; i < cols.size(); ++i) sql += (i ? ", " : "") + cols[i] + " integer";
    sql += ");\n";
    for (const auto& row : d.rows.at(name)) {
      sql += "INSERT INTO " + name + " VALUES (";
      for (size_t i = 0; i < row.size(); ++i) sql += (i ? ", " : "") + Cell(row[i]);
      sql += ");\n";
    }
  }
  return sql;
}

constexpr int32_t kQueriesPerSeed = 40;
constexpr uint32_t kSeeds[] = {11, 12, 13, 14, 15, 16, 17};

TEST(OuterJoinOracle, GeneratedJoinsGiveTheRowsSqliteGives) {
  int32_t compared = 0;
  for (uint32_t seed : kSeeds) {
    std::mt19937 random(seed);
    const Data d = MakeData(random);
    // Each seed gets its own in-memory database, so the three table names can be created again.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, CreateScript(d).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    Generator generator(random);
    for (int32_t q = 0; q < kQueriesPerSeed; ++q) {
      Generated g = generator.Next();
      std::string sql;
      TavConditionCode code = 0;
      const auto ours = OurRows(g, d, &sql, &code);
      ASSERT_EQ(code, 0u) << sql;
      // The skip comes after our own run, so USING and NATURAL queries still have to compile and
      // run without error here.
      if (!g.sqliteAlike) continue;
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
          << sql << ": " << sqlite3_errmsg(db);
      std::vector<std::string> theirs;
      while (sqlite3_step(st) == SQLITE_ROW) {
        ResultRow row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          // The type is asked first because sqlite3_column_int answers 0 for NULL, which would
          // pass for a real 0.
          if (sqlite3_column_type(st, i) == SQLITE_NULL)
            row.push_back(std::nullopt);
          else
            row.push_back(int32_t(sqlite3_column_int(st, i)));
        }
        theirs.push_back(RowText(row));
      }
      sqlite3_finalize(st);
      std::sort(theirs.begin(), theirs.end());
      EXPECT_EQ(ours, theirs) << "seed " << seed << ": " << sql;
      ++compared;
    }
    sqlite3_close(db);
  }
  // Keeps the test from passing on too few comparisons. Seven seeds of 40 give 280 queries; four
  // in five are not cross joins and a quarter of those are skipped, so about 224 should be
  // compared.
  EXPECT_GT(compared, 150);
}

TEST(OuterJoinOracle, GeneratedJoinsGiveTheRowsPostgresGives) {
  PgServer& pg = SharedPgServer();
  ASSERT_TRUE(pg.Running()) << pg.Error();
  int32_t compared = 0;
  for (uint32_t seed : kSeeds) {
    std::mt19937 random(seed);
    const Data d = MakeData(random);
    Generator generator(random);
    // All queries of a seed go to the server in one script, so our rows and the query texts are
    // kept by index until the answer arrives.
    std::string script = CreateScript(d);
    std::vector<std::vector<std::string>> ours;
    std::vector<std::string> texts;
    for (int32_t q = 0; q < kQueriesPerSeed; ++q) {
      Generated g = generator.Next();
      std::string sql;
      TavConditionCode code = 0;
      ours.push_back(OurRows(g, d, &sql, &code));
      ASSERT_EQ(code, 0u) << sql;
      texts.push_back(sql);
      // A marker row ends each query's rows.
      script += sql + ";\nSELECT '#end';\n";
    }
    std::vector<PgRow> rows;
    ASSERT_TRUE(pg.Query(script, &rows)) << pg.Error();
    size_t q = 0;
    std::vector<std::string> theirs;
    for (const PgRow& row : rows) {
      // A generated join returns more than one column and only integers or NULL, so no data row
      // can pass for the marker. A query without rows still has its marker, which keeps q in step.
      if (row.size() == 1 && row[0] == "#end") {
        // Checked before q is used as an index into ours and texts.
        ASSERT_LT(q, ours.size());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours[q], theirs) << "seed " << seed << ": " << texts[q];
        theirs.clear();
        ++q;
        ++compared;
        continue;
      }
      std::string text;
      // An empty cell is taken as NULL, which is unambiguous because an integer never prints as an
      // empty string. Cells 1, empty and 3 become 1|NULL|3, the form our rows have.
      for (size_t i = 0; i < row.size(); ++i)
        text += (i ? "|" : "") + (row[i].empty() ? std::string("NULL") : row[i]);
      theirs.push_back(text);
    }
    // Fewer markers than queries would mean that some results were never compared.
    EXPECT_EQ(q, ours.size());
  }
  // All 7 * 40 = 280 queries count here, because no shape is skipped for PostgreSQL.
  EXPECT_EQ(compared, int32_t(std::size(kSeeds)) * kQueriesPerSeed);
}

}  // namespace
