// Differential tests of scroll cursors: random sequences of NEXT, PRIOR,
// FIRST, LAST, ABSOLUTE k >= 1 and RELATIVE moves from a row give the same
// rows, and run off the same ends, as PostgreSQL's scroll cursors on the
// same data (with and without ORDER BY, insensitive and not).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/stmt/cursor_support.h"
#include "tests/support/pgserver.h"

namespace {

using tavtest::CursorTest;
using tavtest::IntRows;
using tavtest::PgRow;

static auto* const kPg = ::testing::AddGlobalTestEnvironment(new tavtest::PgEnvironment);

struct TableDef {
  const char* name;
  IntRows rows;  // columns ID, A, B
};

// Rows of distinct ids with repeated a and b values, in a fixed random order.
IntRows RandomRows(uint32_t seed, int32_t count) {
  std::mt19937 random(seed);
  IntRows rows;
  for (int32_t i = 0; i < count; ++i)
    rows.push_back({int32_t(random() % 1000), int32_t(random() % 7), int32_t(random() % 50) - 25});
  // Distinct ids keep ORDER BY ..., id total in both systems.
  for (int32_t i = 0; i < count; ++i) rows[size_t(i)][0] = i * 13 % count;
  return rows;
}

struct FetchStep {
  int32_t orientation;
  int32_t offset;
};

const char* PgOrientation(const FetchStep& f, std::string* text) {
  switch (f.orientation) {
    case kTavFetchNext: *text = "NEXT"; break;
    case kTavFetchPrior: *text = "PRIOR"; break;
    case kTavFetchFirst: *text = "FIRST"; break;
    case kTavFetchLast: *text = "LAST"; break;
    case kTavFetchAbsolute: *text = "ABSOLUTE " + std::to_string(f.offset); break;
    default: *text = "RELATIVE " + std::to_string(f.offset); break;
  }
  return text->c_str();
}

class CursorPgTest : public CursorTest {
 protected:
  void SetUp() override {
    tavtest::PgServer& pg = tavtest::SharedPgServer();
    ASSERT_TRUE(pg.Running()) << pg.Error();
    const TableDef tables[] = {
        {"CUR_T1", RandomRows(11, 37)},
        {"CUR_T2", RandomRows(12, 5)},
        {"CUR_T3", RandomRows(13, 1)},
    };
    for (const TableDef& t : tables) {
      tavtest::IntTable(Dbms(), t.name, {"ID", "A", "B"}, t.rows);
      std::string sql = std::string("DROP TABLE IF EXISTS ") + t.name + "; CREATE TABLE " + t.name +
                        " (id integer, a integer, b integer); ";
      for (const auto& r : t.rows) {
        sql += std::string("INSERT INTO ") + t.name + " VALUES (" + std::to_string(r[0]) + "," +
               std::to_string(r[1]) + "," + std::to_string(r[2]) + "); ";
      }
      std::vector<PgRow> none;
      ASSERT_TRUE(pg.Query(sql, &none)) << pg.Error();
    }
  }

  // Runs one random sequence on both sides and compares fetch by fetch.
  void Compare(const std::string& query, int32_t insensitive, uint32_t seed, int32_t rows, int32_t steps) {
    std::mt19937 random(seed);
    const std::string name = "PG" + std::to_string(seed) + "_" + std::to_string(insensitive);
    CTavExecCursor* cursor = DeclareText(query, 1, insensitive, name.c_str());
    ASSERT_NE(cursor, nullptr) << query;
    ASSERT_EQ(Open(cursor), 0u) << query;

    std::vector<FetchStep> fetches;
    std::vector<std::string> ours;
    std::string script = "BEGIN; DECLARE c SCROLL CURSOR FOR " + query + "; ";
    for (int32_t i = 0; i < steps; ++i) {
      FetchStep f{int32_t(random() % 6) + 1, 0};
      if (f.orientation == kTavFetchAbsolute) f.offset = int32_t(random() % uint32_t(rows + 3)) + 1;
      if (f.orientation == kTavFetchRelative) {
        // RELATIVE is compared only from a row: elsewhere the moves follow
        // their own rules (tested against the table).
        if (Info(cursor, 5) != kTavPosOnRow) f.orientation = kTavFetchNext;
        else f.offset = int32_t(random() % uint32_t(2 * rows + 5)) - rows - 2;
      }
      fetches.push_back(f);
      ours.push_back(CursorTest::Fetch(cursor, f.orientation, f.offset));
      std::string text;
      script += std::string("FETCH ") + PgOrientation(f, &text) + " FROM c; SELECT '#'; ";
    }
    script += "COMMIT;";
    std::vector<PgRow> result;
    tavtest::PgServer& pg = tavtest::SharedPgServer();
    ASSERT_TRUE(pg.Query(script, &result)) << pg.Error();

    // Split PostgreSQL's rows at the markers: one group per fetch.
    std::vector<std::string> theirs;
    std::string pending;
    bool have = false;
    for (const PgRow& r : result) {
      if (r.size() == 1 && r[0] == "#") {
        theirs.push_back(have ? pending : std::string());
        pending.clear();
        have = false;
        continue;
      }
      pending.clear();
      for (size_t i = 0; i < r.size(); ++i) pending += (i ? "|" : "") + r[i];
      have = true;
    }
    ASSERT_EQ(theirs.size(), fetches.size());
    for (size_t i = 0; i < fetches.size(); ++i) {
      std::string what;
      PgOrientation(fetches[i], &what);
      const std::string step = query + " step " + std::to_string(i) + " " + what;
      if (!theirs[i].empty()) {
        ASSERT_EQ(ours[i], theirs[i]) << step;
        continue;
      }
      const bool backwards = fetches[i].orientation == kTavFetchPrior ||
                             (fetches[i].orientation == kTavFetchRelative && fetches[i].offset < 0);
      ASSERT_EQ(ours[i], Code(backwards ? kTavErrFetchTop : kTavErrFetchEnd)) << step;
    }
  }
};

TEST_F(CursorPgTest, RandomScrollFetchesMatchPostgres) {
  struct Case {
    const char* query;
    int32_t rows;
  };
  const Case cases[] = {
      {"SELECT id, a, b FROM cur_t1", 37},
      {"SELECT a, b FROM cur_t1 WHERE a > 3", 37},
      {"SELECT id, a FROM cur_t1 ORDER BY a DESC, id", 37},
      {"SELECT b, id FROM cur_t1 ORDER BY 1, 2 DESC", 37},
      {"SELECT id, b FROM cur_t2", 5},
      {"SELECT id, a, b FROM cur_t2 ORDER BY b, id", 5},
      {"SELECT id FROM cur_t3", 1},
      {"SELECT a FROM cur_t1 WHERE a > 100", 1},
  };
  uint32_t seed = 100;
  for (const Case& c : cases) {
    for (int32_t insensitive = 0; insensitive <= 1; ++insensitive) {
      Compare(c.query, insensitive, ++seed, c.rows, 300);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
