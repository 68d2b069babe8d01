// Statement parsing: statements parsed per second by the library's parser
// (text to syntax tree, with the diagnostics area filled as a driver has
// it), each beside SQLite's sqlite3_prepare_v2 on the same text over the
// same tables. The argument picks the statement; the last one is the mix.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/parser.h"

namespace {

// Texts both engines accept over the tables below.
const char* const kTexts[] = {
    "SELECT a, b FROM t WHERE a = ?",
    "SELECT t.a, u.x, t.c + u.y * 2 FROM t, u WHERE t.a = u.a AND t.b BETWEEN 1 AND 10 "
    "ORDER BY 2 DESC, 1",
    "SELECT b, COUNT(*), MAX(c) FROM t WHERE d LIKE 'ab%' GROUP BY b HAVING COUNT(*) > 1",
    "SELECT a FROM t WHERE a IN (SELECT a FROM u WHERE x > 0) UNION SELECT p FROM v",
    "INSERT INTO t (a, b, c, d) VALUES (?, ?, :c, 'text')",
    "UPDATE t SET b = b + 1, c = NULL WHERE a = :key AND d <> 'x'",
    "DELETE FROM u WHERE x < 0 OR y IS NULL",
};
constexpr int64_t kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);
constexpr int64_t kMix = kTextCount;  // every text in turn

const char* const kSchema =
    "CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER, d VARCHAR(20));"
    "CREATE TABLE u (a INTEGER, b INTEGER, x INTEGER, y INTEGER);"
    "CREATE TABLE v (p INTEGER, q INTEGER);";

// The texts one argument runs.
std::vector<const char*> TextsOf(int64_t arg) {
  if (arg == kMix) return std::vector<const char*>(kTexts, kTexts + kTextCount);
  return {kTexts[arg]};
}

void Label(benchmark::State& state) {
  state.SetLabel(state.range(0) == kMix ? "mix" : kTexts[state.range(0)]);
}

void BM_TavParse(benchmark::State& state) {
  const std::vector<const char*> texts = TextsOf(state.range(0));
  std::vector<CTavUcStr> ucs;
  for (const char* text : texts) ucs.emplace_back(text);
  CTavDDA area;
  area.Create(50);
  TavSetThreadSlot(1, &area);
  CTavParser parser;
  bool failed = false;
  for (auto _ : state) {
    for (const CTavUcStr& text : ucs) {
      parser.SetText(text);
      std::unique_ptr<CTavNode> root(parser.Parse());
      failed = failed || !root;
      benchmark::DoNotOptimize(root.get());
    }
    if (failed) {
      state.SkipWithError("a text does not parse");
      break;
    }
  }
  TavSetThreadSlot(1, nullptr);
  state.SetItemsProcessed(state.iterations() * int64_t(texts.size()));
  Label(state);
}

void BM_SqlitePrepare(benchmark::State& state) {
  const std::vector<const char*> texts = TextsOf(state.range(0));
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
      sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    state.SkipWithError("SQLite does not open");
    sqlite3_close(db);
    return;
  }
  bool failed = false;
  for (auto _ : state) {
    for (const char* text : texts) {
      sqlite3_stmt* stmt = nullptr;
      failed = failed || sqlite3_prepare_v2(db, text, -1, &stmt, nullptr) != SQLITE_OK;
      benchmark::DoNotOptimize(stmt);
      sqlite3_finalize(stmt);
    }
    if (failed) {
      state.SkipWithError("SQLite does not prepare a text");
      break;
    }
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * int64_t(texts.size()));
  Label(state);
}

BENCHMARK(BM_TavParse)->DenseRange(0, kMix);
BENCHMARK(BM_SqlitePrepare)->DenseRange(0, kMix);

}  // namespace
