// Join shapes shared by the join-plan tests and benchmarks: integer tables
// given as rows, the six-table filtered join's tables and the chain join's
// tables and text. Header only, with no dependence on a test framework, so
// that bench/ can include it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tavtest {

// A table of INTEGER columns given by its rows.
struct JoinTable {
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::vector<int32_t>> rows;
  std::vector<std::string> indexed;  // one non-unique index per column named
};

// Tables T1, T2, T9, T8, T3, T4 of columns A<n>..E<n>, 30 rows each, values
// drawn from a pool that holds every constant of the six-table query; with
// `indexes`, an index on A<n> and one on C<n>.
inline std::vector<JoinTable> SixTables(bool indexes) {
  const std::vector<int32_t> pool = {408, 261, 877, 33,  374, 5,   17,  29,  500, 600, 700, 245,
                                     35,  799, 1,   2,   3,   4,   6,   7,   8,   90,  91,  92};
  std::mt19937 random(39);
  std::vector<JoinTable> tables;
  for (int n : {1, 2, 9, 8, 3, 4}) {
    JoinTable t;
    t.name = "T" + std::to_string(n);
    for (const char* c : {"A", "B", "C", "D", "E"}) t.columns.push_back(c + std::to_string(n));
    for (int r = 0; r < 30; ++r) {
      std::vector<int32_t> row;
      for (int c = 0; c < 5; ++c) row.push_back(pool[random() % pool.size()]);
      t.rows.push_back(row);
    }
    if (indexes) t.indexed = {t.columns[0], t.columns[2]};
    tables.push_back(t);
  }
  return tables;
}

// The WHERE clause of the six-table query: one join condition (A3 = E1),
// the rest single-table IN lists, equalities and an OR of comparisons.
inline const char* SixTableWhere() {
  return " FROM T1, T2, T9, T8, T3, T4 WHERE B4 IN (408, 261, 877, 33) "
         "AND C2 = 374 AND E8 IN (5, 17, 29, 408, 261, 500, 600, 700) AND A3 = E1 AND "
         "(E9 = 245 OR 35 = E9 OR 799 = E9) AND A1 IN (1, 2, 3, 4, 5, 6, 7, 8)";
}

// Tables C1..Cn of columns A, B, 10 rows each: C<i>.A = C<i+1>.B pairs every
// row of C<i> with one row of C<i+1>.
inline std::vector<JoinTable> ChainTables(int32_t n) {
  std::vector<JoinTable> tables;
  std::mt19937 random{static_cast<uint32_t>(n)};
  std::vector<int32_t> keys(10);
  for (int32_t i = 0; i < n; ++i) {
    JoinTable t;
    t.name = "C" + std::to_string(i + 1);
    t.columns = {"A", "B"};
    for (int32_t r = 0; r < 10; ++r) keys[size_t(r)] = r;
    std::shuffle(keys.begin(), keys.end(), random);
    for (int32_t r = 0; r < 10; ++r) t.rows.push_back({keys[size_t(r)] * 7 % 10, r});
    tables.push_back(t);
  }
  return tables;
}

// SELECT C1.B, Cn.A FROM C1, ..., Cn WHERE the n-1 chain conditions in an
// order fixed by `seed`, each written either way round; `edges` receives
// the (i, i+1) pairs in the order written.
inline std::string ChainSql(int32_t n, uint32_t seed, std::vector<std::pair<int32_t, int32_t>>* edges) {
  std::mt19937 random(seed);
  edges->clear();
  for (int32_t i = 1; i < n; ++i) edges->emplace_back(i, i + 1);
  std::shuffle(edges->begin(), edges->end(), random);
  std::string sql = "SELECT C1.B, C" + std::to_string(n) + ".A FROM ";
  for (int32_t i = 1; i <= n; ++i) sql += (i > 1 ? ", C" : "C") + std::to_string(i);
  sql += " WHERE ";
  for (size_t k = 0; k < edges->size(); ++k) {
    const std::string a = "C" + std::to_string((*edges)[k].first) + ".A";
    const std::string b = "C" + std::to_string((*edges)[k].second) + ".B";
    sql += (k ? " AND " : "") + (random() % 2 ? a + " = " + b : b + " = " + a);
  }
  return sql;
}

}  // namespace tavtest
