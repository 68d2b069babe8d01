// Differential tests of query blocks against SQLite: seeded random query
// specifications (joins, derived tables, stars, WHERE with scalar subqueries,
// GROUP BY / HAVING, DISTINCT) are compiled and run by the engine over the
// in-memory driver and, printed as SQL, by SQLite over the same data; the
// rows must agree as multisets under every push-down and index setting.
// Also the conditions of query blocks through compiled trees.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tav/protocol/descarray.h"
#include "tav/sql/eval/join.h"
#include "tav/sql/eval/subquery.h"
#include "tests/eval/querytrees.h"

namespace {

using namespace tavtest;

// --- Generated data ----------------------------------------------------------------------

using Cell = std::optional<int32_t>;

struct TableData {
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::vector<Cell>> rows;
};

// The tables every query may read: T(A, B, C), U(A, B, C), V(A, B) and the
// key table W(K, B). A and K hold distinct values (at most one NULL), so that
// unique index metadata on them is true; B and C small values with NULLs, so
// that joins and groups match often.
struct Database {
  std::vector<TableData> tables;  // T, U, V, W
};

Cell SmallOrNull(std::mt19937& random) {
  if (std::uniform_int_distribution<int>(0, 99)(random) < 15) return std::nullopt;
  return std::uniform_int_distribution<int32_t>(0, 4)(random);
}

TableData MakeTable(std::mt19937& random, const char* name, std::vector<std::string> columns,
                    int32_t rows, int32_t keyRange) {
  TableData t{name, std::move(columns), {}};
  std::vector<int32_t> keys(size_t(std::max(keyRange, rows)));
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = int32_t(i);
  std::shuffle(keys.begin(), keys.end(), random);
  const bool nullKey = rows > 0 && std::uniform_int_distribution<int>(0, 9)(random) == 0;
  const int32_t nullRow = nullKey ? std::uniform_int_distribution<int32_t>(0, rows - 1)(random) : -1;
  for (int32_t r = 0; r < rows; ++r) {
    std::vector<Cell> row;
    row.push_back(r == nullRow ? Cell() : Cell(keys[size_t(r)]));
    for (size_t c = 1; c < t.columns.size(); ++c) row.push_back(SmallOrNull(random));
    t.rows.push_back(std::move(row));
  }
  return t;
}

int32_t Draw01(std::mt19937& random) { return std::uniform_int_distribution<int32_t>(0, 1)(random); }

// Row counts 0-40 (0-16 when three tables are joined, to keep the products
// small); keys drawn from a range a little wider than the row count.
Database MakeDatabase(std::mt19937& random, int32_t maxRows) {
  auto count = [&] {
    const int k = std::uniform_int_distribution<int>(0, 9)(random);
    if (k == 0) return int32_t(Draw01(random));
    return std::uniform_int_distribution<int32_t>(2, maxRows)(random);
  };
  Database db;
  for (const char* name : {"T", "U"}) {
    const int32_t n = count();
    db.tables.push_back(MakeTable(random, name, {"A", "B", "C"}, n, n + n / 2 + 3));
  }
  const int32_t v = count();
  db.tables.push_back(MakeTable(random, "V", {"A", "B"}, v, v + v / 2 + 3));
  const int32_t w = std::uniform_int_distribution<int32_t>(0, 8)(random);
  db.tables.push_back(MakeTable(random, "W", {"K", "B"}, w, 9));
  return db;
}

enum class Indexes { kNone, kUnique, kNonUnique };
const char* IndexesName(Indexes x) {
  switch (x) {
    case Indexes::kNone: return "no indexes";
    case Indexes::kUnique: return "unique indexes on A and K";
    case Indexes::kNonUnique: return "non-unique indexes on A, B and K";
  }
  return "?";
}

// Stores the tables in the fixture's driver with the index metadata asked for.
void Load(TavMemFixture& fixture, const Database& db, Indexes indexes) {
  for (const TableData& t : db.tables) {
    TavMemTableData& table = fixture.Dbms().CreateTable(t.name.c_str());
    for (const std::string& c : t.columns) table.AddColumn(c.c_str(), CTavInteger());
    for (const auto& row : t.rows) {
      std::vector<std::unique_ptr<CTavInteger>> cells;
      std::vector<const CTavValue*> values;
      for (const Cell& cell : row) {
        cells.push_back(std::make_unique<CTavInteger>());
        if (cell) cells.back()->SetLong(*cell);
        values.push_back(cell ? cells.back().get() : nullptr);
      }
      table.AddRow(values);
    }
    const std::string key = t.columns[0];
    if (indexes == Indexes::kUnique) table.AddIndex((t.name + key).c_str(), {key}, 1);
    if (indexes == Indexes::kNonUnique) {
      table.AddIndex((t.name + key).c_str(), {key}, 0);
      table.AddIndex((t.name + "B").c_str(), {"B"}, 0);
    }
  }
}

// --- SQLite ------------------------------------------------------------------------------

class Sqlite {
 public:
  explicit Sqlite(const Database& db) {
    EXPECT_EQ(sqlite3_open(":memory:", &mDb), SQLITE_OK);
    for (const TableData& t : db.tables) {
      std::string create = "CREATE TABLE " + t.name + " (";
      for (size_t i = 0; i < t.columns.size(); ++i) create += (i ? ", " : "") + t.columns[i] + " INTEGER";
      Exec(create + ")");
      for (const auto& row : t.rows) {
        std::string insert = "INSERT INTO " + t.name + " VALUES (";
        for (size_t i = 0; i < row.size(); ++i)
          insert += (i ? ", " : "") + (row[i] ? std::to_string(*row[i]) : std::string("NULL"));
        Exec(insert + ")");
      }
    }
  }
  ~Sqlite() { sqlite3_close(mDb); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  // The rows of `sql` as sorted RowText texts; false with `error` set when
  // SQLite refuses the text or fails running it.
  bool Query(const std::string& sql, std::vector<std::string>* rows, int32_t* columns, std::string* error) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(mDb, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
      *error = sqlite3_errmsg(mDb);
      return false;
    }
    *columns = sqlite3_column_count(select);
    int step;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) {
      ResultRow row;
      for (int i = 0; i < *columns; ++i) {
        if (sqlite3_column_type(select, i) == SQLITE_NULL)
          row.push_back(std::nullopt);
        else
          row.push_back(int32_t(sqlite3_column_int64(select, i)));
      }
      rows->push_back(RowText(row));
    }
    if (step != SQLITE_DONE) *error = sqlite3_errmsg(mDb);
    sqlite3_finalize(select);
    std::sort(rows->begin(), rows->end());
    return step == SQLITE_DONE;
  }

 private:
  void Exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(mDb, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
  }
  sqlite3* mDb = nullptr;
};

// --- Generated queries -------------------------------------------------------------------

// A FROM item as the rest of the query sees it: the name that qualifies its
// columns and the column names.
struct Scope {
  std::string exposed;
  std::vector<std::string> columns;
};

// A column reachable from the query block: qualifier (exposed name) and name.
struct Column {
  std::string qualifier;
  std::string name;
};

class QueryGenerator {
 public:
  QueryGenerator(std::mt19937& random, const Database& db) : mRandom(random), mDb(db) {}

  // Tables in FROM of the next query (drawn before the data, which depends
  // on it).
  static int32_t DrawTableCount(std::mt19937& random) {
    const int k = std::uniform_int_distribution<int>(0, 9)(random);
    return k < 4 ? 1 : k < 8 ? 2 : 3;
  }

  Query Make(int32_t tables) {
    std::vector<Scope> scopes;
    QueryParts parts;
    parts.from = MakeFrom(tables, &scopes);
    const std::vector<Column> columns = Reachable(scopes);
    if (Percent(70)) parts.where = Predicate(columns, scopes, 0, true);
    if (Percent(25)) {
      std::vector<Column> groups;
      const int32_t n = Draw(1, 3);
      for (int32_t i = 0; i < n; ++i) groups.push_back(Pick(columns));
      std::vector<Node> refs;
      for (const Column& g : groups) refs.push_back(Ref(g, scopes));
      parts.groupBy = GroupBy(std::move(refs));
      // The select list: grouping columns only, any order, repeats allowed.
      std::vector<Node> items;
      const int32_t m = Draw(1, 3);
      for (int32_t i = 0; i < m; ++i) items.push_back(Item(Ref(Pick(groups), scopes), AsName()));
      parts.select = Select(std::move(items));
      if (Percent(50)) parts.having = Predicate(groups, scopes, 1, Percent(30));
    } else {
      parts.select = SelectList(columns, scopes);
    }
    parts.distinct = Percent(30);
    return MakeQuery(std::move(parts));
  }

 private:
  bool Percent(int p) { return std::uniform_int_distribution<int>(0, 99)(mRandom) < p; }
  int32_t Draw(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(mRandom); }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[size_t(Draw(0, int32_t(v.size()) - 1))];
  }
  const char* AsName() {
    static const char* const names[] = {"N1", "N2", "N3"};
    return Percent(15) ? names[Draw(0, 2)] : nullptr;
  }

  std::unique_ptr<CTavNodeFromList> MakeFrom(int32_t tables, std::vector<Scope>* scopes) {
    static const char* const aliases[] = {"X", "Y", "Z"};
    static const char* const derivedNames[] = {"D", "E", "F"};
    std::vector<Node> items;
    for (int32_t i = 0; i < tables; ++i) {
      // W now and then too, so that a subquery's W hides the outer one.
      const TableData& t = mDb.tables[size_t(Percent(8) ? 3 : Draw(0, 2))];
      if (Percent(15)) {
        items.push_back(Derived(DerivedQuery(t, tables == 1), derivedNames[i]));
        scopes->push_back({derivedNames[i], mDerivedColumns});
        continue;
      }
      bool taken = false;
      for (const Scope& s : *scopes) taken = taken || s.exposed == t.name;
      const bool alias = taken || Percent(35);
      items.push_back(Table(t.name.c_str(), alias ? aliases[i] : nullptr));
      scopes->push_back({alias ? aliases[i] : t.name, t.columns});
    }
    return From(std::move(items));
  }

  // SELECT [DISTINCT] items FROM one table, or two when the enclosing FROM
  // has no other item, [WHERE ...] [GROUP BY ... [HAVING ...]]. The items
  // have distinct names (some renamed by AS), which go to mDerivedColumns.
  Query DerivedQuery(const TableData& t, bool alone) {
    std::vector<Scope> inner{{t.name, t.columns}};
    std::vector<Node> fromItems;
    fromItems.push_back(Table(t.name.c_str()));
    if (alone && Percent(30)) {
      const TableData& other = mDb.tables[size_t(Draw(0, 2))];
      const bool alias = other.name == t.name || Percent(30);
      fromItems.push_back(Table(other.name.c_str(), alias ? "P" : nullptr));
      inner.push_back({alias ? "P" : other.name, other.columns});
    }
    QueryParts parts;
    parts.from = From(std::move(fromItems));
    const std::vector<Column> reachable = Reachable(inner);
    if (Percent(50)) parts.where = Predicate(reachable, inner, 1, true);
    mDerivedColumns.clear();
    const bool grouped = Percent(20);
    if (!grouped && inner.size() == 1 && Percent(30)) {
      mDerivedColumns = t.columns;  // SELECT *
    } else {
      // Candidate items: one column per name, so that the result names are
      // distinct.
      std::vector<Column> candidates;
      for (const Column& c : reachable) {
        bool seen = false;
        for (const Column& d : candidates) seen = seen || d.name == c.name;
        if (!seen) candidates.push_back(c);
      }
      std::vector<Column> chosen;
      for (const Column& c : candidates)
        if (Percent(grouped ? 40 : 60)) chosen.push_back(c);
      if (chosen.empty()) chosen.push_back(Pick(candidates));
      std::vector<Node> items;
      int32_t renamed = 0;
      for (const Column& c : chosen) {
        static const char* const names[] = {"R1", "R2", "R3", "R4"};
        const char* as = Percent(20) ? names[renamed++] : nullptr;
        items.push_back(Item(Ref(c, inner), as));
        mDerivedColumns.push_back(as ? as : c.name);
      }
      parts.select = Select(std::move(items));
      if (grouped) {
        std::vector<Node> refs;
        for (const Column& c : chosen) refs.push_back(Ref(c, inner));
        parts.groupBy = GroupBy(std::move(refs));
        if (Percent(40)) parts.having = Predicate(chosen, inner, 2, false);
      }
    }
    parts.distinct = Percent(20);
    return MakeQuery(std::move(parts));
  }

  static std::vector<Column> Reachable(const std::vector<Scope>& scopes) {
    std::vector<Column> out;
    for (const Scope& s : scopes)
      for (const std::string& c : s.columns) out.push_back({s.exposed, c});
    return out;
  }

  // A reference to `c`: unqualified now and then when no other item of the
  // block has a column of that name.
  Node Ref(const Column& c, const std::vector<Scope>& scopes) {
    int32_t owners = 0;
    for (const Scope& s : scopes)
      for (const std::string& name : s.columns) owners += name == c.name ? 1 : 0;
    if (owners == 1 && Percent(20)) return Col(c.name.c_str());
    return Col(c.name.c_str(), c.qualifier.c_str());
  }

  // Mostly values the B and C columns hold; now and then one outside.
  Node Literal() { return Int(Percent(80) ? Draw(0, 4) : Draw(-1, 6)); }

  Node Compare(Node l, Node r) {
    switch (Draw(0, 5)) {
      case 0: return Eq(std::move(l), std::move(r));
      case 1: return Ne(std::move(l), std::move(r));
      case 2: return Lt(std::move(l), std::move(r));
      case 3: return Le(std::move(l), std::move(r));
      case 4: return Gt(std::move(l), std::move(r));
      default: return Ge(std::move(l), std::move(r));
    }
  }

  // (SELECT W.B FROM W WHERE W.K = key): uncorrelated with a literal key,
  // correlated with a column of the enclosing block. K is unique, so at most
  // one row comes back.
  Node ScalarSubquery(const std::vector<Column>& columns, const std::vector<Scope>& scopes) {
    const bool correlated = Percent(50);
    const Column& outer = Pick(columns);
    // The outer column must not be hidden by the subquery's own W: it is
    // then qualified, and W gets a correlation name when the outer one is W.
    const bool alias = (correlated && outer.qualifier == "W") || Percent(30);
    const char* w = alias ? "Q" : "W";
    QueryParts parts;
    parts.from = From([&] {
      std::vector<Node> v;
      v.push_back(Table("W", alias ? "Q" : nullptr));
      return v;
    }());
    parts.select = Select([&] {
      std::vector<Node> v;
      v.push_back(Item(Col(Percent(80) ? "B" : "K", w)));
      return v;
    }());
    const bool hidden = outer.name == "K" || outer.name == "B";
    Node key = !correlated ? Literal()
               : hidden    ? Col(outer.name.c_str(), outer.qualifier.c_str())
                           : Ref(outer, scopes);
    Node where = Eq(Col("K", w), std::move(key));
    if (Percent(20)) where = And(std::move(where), IsNotNull(Col("B", w)));
    parts.where = std::move(where);
    return Subquery(MakeQuery(std::move(parts)));
  }

  Node Leaf(const std::vector<Column>& columns, const std::vector<Scope>& scopes, bool subqueries) {
    const int k = Draw(0, 99);
    if (k < 30) return Compare(Ref(Pick(columns), scopes), Ref(Pick(columns), scopes));
    if (k < 55) return Compare(Ref(Pick(columns), scopes), Literal());
    if (k < 65) return Eq(Literal(), Ref(Pick(columns), scopes));
    if (k < 73) return IsNull(Ref(Pick(columns), scopes));
    if (k < 81) return IsNotNull(Ref(Pick(columns), scopes));
    if (subqueries) {
      if (Percent(50)) return Compare(Ref(Pick(columns), scopes), ScalarSubquery(columns, scopes));
      return Compare(ScalarSubquery(columns, scopes), Ref(Pick(columns), scopes));
    }
    return Compare(Ref(Pick(columns), scopes), Literal());
  }

  // Conjunctions mostly, with OR and NOT mixed in; depth at most 3.
  Node Predicate(const std::vector<Column>& columns, const std::vector<Scope>& scopes, int depth,
                 bool subqueries) {
    if (depth >= 3 || Percent(45)) return Leaf(columns, scopes, subqueries);
    const int k = Draw(0, 99);
    if (k < 50)
      return And(Predicate(columns, scopes, depth + 1, subqueries), Predicate(columns, scopes, depth + 1, subqueries));
    if (k < 85)
      return Or(Predicate(columns, scopes, depth + 1, subqueries), Predicate(columns, scopes, depth + 1, subqueries));
    return Not(Predicate(columns, scopes, depth + 1, subqueries));
  }

  std::unique_ptr<CTavNodeSelectList> SelectList(const std::vector<Column>& columns,
                                                 const std::vector<Scope>& scopes) {
    if (Percent(25)) return nullptr;  // SELECT *
    std::vector<Node> items;
    const int32_t n = Draw(1, 4);
    for (int32_t i = 0; i < n; ++i) {
      if (Percent(20))
        items.push_back(Star(Pick(scopes).exposed.c_str()));
      else
        items.push_back(Item(Ref(Pick(columns), scopes), AsName()));
    }
    return Select(std::move(items));
  }

  std::mt19937& mRandom;
  const Database& mDb;
  std::vector<std::string> mDerivedColumns;
};

// --- The comparison ------------------------------------------------------------------------

struct Setting {
  Indexes indexes;
  int pushDown;
};
const Setting kSettings[] = {
    {Indexes::kNone, 1},      {Indexes::kNone, 0},      {Indexes::kUnique, 1},
    {Indexes::kUnique, 0},    {Indexes::kNonUnique, 1}, {Indexes::kNonUnique, 0},
};

// Restores the push-down switch however the test ends.
struct PushDownSetting {
  explicit PushDownSetting(int enabled) { TavSetPushDownEnabled(enabled); }
  ~PushDownSetting() { TavSetPushDownEnabled(1); }
};

// A fixture per run, so that every run starts with an empty working table.
struct Engine : TavMemFixture {};

std::string DataText(const Database& db) {
  std::string text;
  for (const TableData& t : db.tables) {
    text += t.name + ":";
    for (const auto& row : t.rows) text += " (" + RowText(row) + ")";
    text += "\n";
  }
  return text;
}

struct OracleSeed {
  const char* name;
  uint32_t seed;
  int32_t queries;
};

class QueryOracle : public ::testing::TestWithParam<OracleSeed> {};

TEST_P(QueryOracle, EveryQueryGivesSqlitesRowsUnderEverySetting) {
  const OracleSeed& p = GetParam();
  std::mt19937 random(p.seed);
  int32_t compared = 0;
  for (int32_t q = 0; q < p.queries; ++q) {
    const int32_t tables = QueryGenerator::DrawTableCount(random);
    const Database db = MakeDatabase(random, tables == 3 ? 16 : 40);
    QueryGenerator generator(random, db);
    const Query query = generator.Make(tables);
    const std::string sql = PrintedSql(*query);
    SCOPED_TRACE("query " + std::to_string(q) + ": " + sql + "\n" + DataText(db));

    Sqlite lite(db);
    std::vector<std::string> expected;
    int32_t expectedColumns = 0;
    std::string error;
    ASSERT_TRUE(lite.Query(sql, &expected, &expectedColumns, &error)) << "SQLite: " << error;

    for (const Setting& s : kSettings) {
      SCOPED_TRACE(std::string(IndexesName(s.indexes)) + ", push-down " + (s.pushDown ? "on" : "off"));
      PushDownSetting pushDown(s.pushDown);
      Engine engine;
      Load(engine, db, s.indexes);
      const Query copy(query->Clone());
      CompiledQuery compiled(*copy, engine);
      ASSERT_EQ(compiled.Code(), 0u) << "compile raised " << std::hex << compiled.Code();
      EXPECT_EQ(compiled.ColumnCount(), expectedColumns);
      // The second run is a reopened cursor: nothing kept from the first
      // run may change its rows.
      for (int run = 0; run < 2; ++run) {
        QueryResult result = compiled.Run();
        ASSERT_EQ(result.code, 0u) << "run " << run << " raised " << std::hex << result.code;
        std::sort(result.rows.begin(), result.rows.end());
        EXPECT_EQ(result.rows, expected) << "run " << run;
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, p.queries * int32_t(std::size(kSettings)));
}

const OracleSeed kSeeds[] = {
    {"Seed7", 7, 100},
    {"Seed2024", 2024, 100},
    {"Seed31337", 31337, 100},
    {"Seed99991", 99991, 100},
};

INSTANTIATE_TEST_SUITE_P(QueryOracle, QueryOracle, ::testing::ValuesIn(kSeeds),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Fixed queries ---------------------------------------------------------------------------

// T(A, B): (1, 10), (2, 20); U(A, B): (1, 100), (1, 200), (3, 300).
class QueryBlock : public ::testing::Test, public TavMemFixture {
 protected:
  QueryBlock() {
    Rows("T", {{1, 10}, {2, 20}});
    Rows("U", {{1, 100}, {1, 200}, {3, 300}});
  }
  void Rows(const char* name, const std::vector<std::vector<int32_t>>& rows) {
    TavMemTableData& t = Dbms().CreateTable(name);
    t.AddColumn("A", CTavInteger()).AddColumn("B", CTavInteger());
    for (const auto& row : rows) {
      CTavInteger a, b;
      a.SetLong(row[0]);
      b.SetLong(row[1]);
      t.AddRow({&a, &b});
    }
  }
  static Node SubqueryOn(const char* column, Node where) {
    QueryParts inner;
    inner.from = From(Items(Table("U")));
    inner.select = Select(Items(Item(Col(column, "U"))));
    inner.where = std::move(where);
    return Subquery(MakeQuery(std::move(inner)));
  }
  template <class... N>
  static std::vector<Node> Items(N... nodes) {
    std::vector<Node> v;
    (v.push_back(std::move(nodes)), ...);
    return v;
  }
};

struct ErrorCase {
  const char* name;
  std::function<Query()> query;
  TavConditionCode code;
  bool atCompile;  // else raised while the rows are fetched
};

TEST_F(QueryBlock, ConditionsOfQueryBlocks) {
  const ErrorCase cases[] = {
      {"ScalarSubqueryOfTwoRowsRaisesCardinality",
       [] {
         QueryParts p;
         p.from = From(Items(Table("T")));
         p.where = Eq(Col("A", "T"), SubqueryOn("A", Eq(Col("A", "U"), Int(1))));
         return MakeQuery(std::move(p));
       },
       kTavErrCardinality, false},
      {"TwoColumnScalarSubqueryRaisesDegree",
       [] {
         QueryParts inner;
         inner.from = From(Items(Table("U")));
         inner.select = Select(Items(Item(Col("A", "U")), Item(Col("B", "U"))));
         QueryParts p;
         p.from = From(Items(Table("T")));
         p.where = Eq(Col("A", "T"), Subquery(MakeQuery(std::move(inner))));
         return MakeQuery(std::move(p));
       },
       kTavErrDegree, true},
      {"SameTableTwiceRaisesAmbiguousTable",
       [] {
         QueryParts p;
         p.from = From(Items(Table("T"), Table("T")));
         return MakeQuery(std::move(p));
       },
       kTavErrAmbiguousTable, true},
      {"QualifiedStarNamingNoTableRaisesUnaccessible",
       [] {
         QueryParts p;
         p.from = From(Items(Table("T")));
         p.select = Select(Items(Star("X")));
         return MakeQuery(std::move(p));
       },
       kTavErrRefTable, true},
      {"UnknownTableRaisesUnaccessible",
       [] {
         QueryParts p;
         p.from = From(Items(Table("NOSUCH")));
         return MakeQuery(std::move(p));
       },
       kTavErrRefTable, true},
      {"BareParameterInSelectListRaisesWrongPlace",
       [] {
         QueryParts p;
         p.from = From(Items(Table("T")));
         p.select = Select(Items(Item(Param(1))));
         return MakeQuery(std::move(p));
       },
       kTavErrParamWrongPlace, true},
      {"NonGroupingColumnInSelectListRaisesGroupColumn",
       [] {
         QueryParts p;
         p.from = From(Items(Table("T")));
         p.select = Select(Items(Item(Col("B", "T"))));
         p.groupBy = GroupBy(Items(Col("A", "T")));
         return MakeQuery(std::move(p));
       },
       kTavErrRefGroup, true},
  };
  TavCreateParams(Diagnostics(), 1);  // the parameter has a descriptor, but no type
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Query query = c.query();
    CompiledQuery compiled(*query, *this);
    if (c.atCompile) {
      EXPECT_EQ(compiled.Code(), c.code) << std::hex << compiled.Code();
      EXPECT_EQ(compiled.Node(), nullptr);
      EXPECT_EQ(compiled.Columns(), nullptr);
    } else {
      ASSERT_EQ(compiled.Code(), 0u) << std::hex << compiled.Code();
      EXPECT_EQ(compiled.Run().code, c.code);
    }
    EXPECT_EQ(Statement().Scopes()->Count(), 0);  // no scope entry left behind
  }
}

TEST_F(QueryBlock, FetchAfterTheEndRaisesInvalidCursorState) {
  QueryParts p;
  p.from = From(Items(Table("T"), Table("U")));
  p.where = Eq(Col("A", "T"), Col("A", "U"));
  const Query query = MakeQuery(std::move(p));
  CompiledQuery compiled(*query, *this);
  ASSERT_EQ(compiled.Code(), 0u);
  CTavNode& node = *compiled.Node();
  CTavPtrArray buffer(compiled.ColumnCount());
  int32_t rows = 0;
  ASSERT_EQ(RaisedBy([&] {
              node.Open(&Context());
              while (node.Fetch(&Context(), &buffer)) ++rows;
            }),
            0u);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(RaisedBy([&] { node.Fetch(&Context(), &buffer); }), 0x2400u);
  // Reopened, it runs again from the start.
  rows = 0;
  EXPECT_EQ(RaisedBy([&] {
              node.Close(&Context());
              node.Open(&Context());
              while (node.Fetch(&Context(), &buffer)) ++rows;
              node.Close(&Context());
            }),
            0u);
  EXPECT_EQ(rows, 2);
}

TEST_F(QueryBlock, SameTableUnderAnotherCorrelationNameIsNoAmbiguity) {
  QueryParts p;
  p.from = From(Items(Table("T"), Table("T", "X")));
  p.where = Lt(Col("A", "T"), Col("A", "X"));
  const Query query = MakeQuery(std::move(p));
  EXPECT_EQ(PrintedSql(*query), "SELECT * FROM T, T X WHERE T.A<X.A");
  CompiledQuery compiled(*query, *this);
  ASSERT_EQ(compiled.Code(), 0u);
  const QueryResult result = compiled.Run();
  EXPECT_EQ(result.code, 0u);
  EXPECT_EQ(result.rows, (std::vector<std::string>{"1|10|2|20"}));
}

TEST_F(QueryBlock, QualifiedStarExpandsOnlyItsOwnTable) {
  QueryParts p;
  p.from = From(Items(Table("T"), Table("U")));
  p.select = Select(Items(Star("U"), Item(Col("B", "T"))));
  p.where = Eq(Col("A", "T"), Col("A", "U"));
  const Query query = MakeQuery(std::move(p));
  EXPECT_EQ(PrintedSql(*query), "SELECT U.*, T.B FROM T, U WHERE T.A=U.A");
  CompiledQuery compiled(*query, *this);
  ASSERT_EQ(compiled.Code(), 0u);
  EXPECT_EQ(compiled.ColumnCount(), 3);
  QueryResult result = compiled.Run();
  std::sort(result.rows.begin(), result.rows.end());
  EXPECT_EQ(result.rows, (std::vector<std::string>{"1|100|10", "1|200|10"}));
}

// An uncorrelated scalar subquery keeps its value for one run only: after
// the table changes, the next run of the same compiled query sees the new
// value.
TEST_F(QueryBlock, UncorrelatedScalarSubqueryIsComputedAgainInTheNextRun) {
  QueryParts p;
  p.from = From(Items(Table("T")));
  p.select = Select(Items(Item(Col("A", "T"))));
  p.where = Eq(Col("B", "T"), SubqueryOn("B", Eq(Col("A", "U"), Int(3))));
  const Query query = MakeQuery(std::move(p));
  CompiledQuery compiled(*query, *this);
  ASSERT_EQ(compiled.Code(), 0u);
  EXPECT_TRUE(compiled.Run().rows.empty());  // U's row 3 has B = 300
  TavMemTableData* u = Dbms().FindTable("U");
  ASSERT_NE(u, nullptr);
  CTavInteger twenty;
  twenty.SetLong(20);
  CTavPtrArray values(2);
  values.Set(1, &twenty);
  ASSERT_EQ(RaisedBy([&] { u->UpdateRow(2, &values); }), 0u);  // (3, 300) becomes (3, 20)
  const QueryResult second = compiled.Run();
  EXPECT_EQ(second.code, 0u);
  EXPECT_EQ(second.rows, (std::vector<std::string>{"2"}));
}

// A correlated scalar subquery sees each outer row; one without a match
// gives NULL, so the comparison is unknown and the row is dropped.
TEST_F(QueryBlock, CorrelatedScalarSubqueryFollowsTheOuterRow) {
  Rows("W", {{1, 10}, {2, 7}});
  QueryParts inner;
  inner.from = From(Items(Table("W")));
  inner.select = Select(Items(Item(Col("B", "W"))));
  inner.where = Eq(Col("A", "W"), Col("A", "T"));
  QueryParts p;
  p.from = From(Items(Table("T")));
  p.select = Select(Items(Item(Col("A", "T"))));
  p.where = Eq(Col("B", "T"), Subquery(MakeQuery(std::move(inner))));
  const Query query = MakeQuery(std::move(p));
  EXPECT_EQ(PrintedSql(*query), "SELECT T.A FROM T WHERE T.B=(SELECT W.B FROM W WHERE W.A=T.A)");
  CompiledQuery compiled(*query, *this);
  ASSERT_EQ(compiled.Code(), 0u);
  for (int run = 0; run < 2; ++run) {
    const QueryResult result = compiled.Run();
    EXPECT_EQ(result.code, 0u);
    EXPECT_EQ(result.rows, (std::vector<std::string>{"1"})) << "run " << run;
  }
}

// An outer reference inside a derived table of a subquery's FROM clause
// makes the subquery correlated: it is computed for every outer row, never
// kept from the first one.
TEST_F(QueryBlock, OuterReferenceInsideDerivedTableCorrelatesTheSubquery) {
  Rows("W", {{1, 10}, {2, 20}});
  QueryParts derived;
  derived.from = From(Items(Table("W")));
  derived.select = Select(Items(Item(Col("B", "W"))));
  derived.where = Eq(Col("A", "W"), Col("A", "T"));
  QueryParts inner;
  inner.from = From(Items(Derived(MakeQuery(std::move(derived)), "D")));
  inner.select = Select(Items(Item(Col("B", "D"))));
  QueryParts p;
  p.from = From(Items(Table("T")));
  p.select = Select(Items(Item(Col("A", "T"))));
  p.where = Eq(Col("B", "T"), Subquery(MakeQuery(std::move(inner))));
  const Query query = MakeQuery(std::move(p));
  EXPECT_EQ(PrintedSql(*query),
            "SELECT T.A FROM T WHERE T.B=(SELECT D.B FROM (SELECT W.B FROM W WHERE W.A=T.A) D)");
  CompiledQuery compiled(*query, *this);
  ASSERT_EQ(compiled.Code(), 0u) << std::hex << compiled.Code();
  QueryResult result = compiled.Run();
  EXPECT_EQ(result.code, 0u) << std::hex << result.code;
  std::sort(result.rows.begin(), result.rows.end());
  EXPECT_EQ(result.rows, (std::vector<std::string>{"1", "2"}));
}

}  // namespace
