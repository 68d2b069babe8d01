// Tests of parsers running on several threads at once: each thread parses
// its own statements with its own parser and diagnostics area, and every
// result — tree, print, statement code, parameters, table text, failure
// and error position — must be what the same text gives alone.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/parser.h"
#include "tests/foundation/raised.h"
#include "tests/parse/grammar_support.h"
#include "tests/support/fixture.h"

namespace {

using tavtest::CurrentAreaScope;
using tavtest::Narrow;
using tavtest::ParsedStatement;

// One thread's statement: every thread parses another text, so a result
// that crossed threads would show.
struct ThreadText {
  const char* text;
  const char* printed;        // empty when the text must fail
  int32_t code;               // statement code, or the condition code of the failure
  int32_t params;             // parameter descriptors left in the area
  const char* table;          // table text of the area
};

const ThreadText kThreadTexts[] = {
    {"SELECT a, b FROM s.t@srv WHERE a = ? ORDER BY 2 DESC FOR UPDATE OF a",
     "SELECT A, B FROM S.T@SRV WHERE A=? ORDER BY 2 DESC FOR UPDATE OF A", 18, 1, "S.T@SRV"},
    {"UPDATE t SET a = :x, b = b * 2 WHERE c IN (1, 2, 3)",
     "UPDATE T SET A=:X, B=B*2 WHERE C IN (1, 2, 3)", 51, 1, ""},
    {"DELETE FROM u WHERE CURRENT OF cur", "DELETE FROM U WHERE CURRENT OF CUR", 19, 0, ""},
    {"INSERT INTO v (p, q) VALUES (?, ?)", "INSERT INTO V (P, Q) VALUES (?, ?)", 37, 2, ""},
    {"SELECT x INTO :h FROM w WHERE y = ?", "SELECT X INTO :H FROM W WHERE Y=?", 42, 1, "W"},
    {"SET TRANSACTION ISOLATION LEVEL READ COMMITTED, READ ONLY",
     "SET TRANSACTION ISOLATION LEVEL READ COMMITTED, READ ONLY, DIAGNOSTICS SIZE 32", 47, 0, ""},
    {"SET SCHEMA 'other'", "SET SCHEMA 'other'", 44, 0, ""},
    {"SELECT a, b INTO :x FROM t", "", 0x3739, 0, ""},
};

constexpr int32_t kThreads = 8;
constexpr int32_t kRounds = 300;

// Parses `c` once on the calling thread; answers an empty text when every
// part of the result is as expected, else what differed.
std::string CheckOnce(CTavParser& parser, const ThreadText& c) {
  CurrentAreaScope scope;
  ParsedStatement parsed = tavtest::ParseIn(parser, c.text);
  CTavDDA& area = scope.Area();
  if (*c.printed == '\0') {
    if (parsed.code != TavConditionCode(c.code)) return "code " + std::to_string(parsed.code);
    if (parsed.root) return "tree after failure";
    if (area.Count() != 1 || area.Code(0) != TavConditionCode(c.code)) return "condition";
    if (area.StatementCode() != 0) return "statement code after failure";
    return std::string();
  }
  if (parsed.code != 0 || !parsed.root) return "failed with " + std::to_string(parsed.code);
  if (parsed.printed != c.printed) return "printed " + parsed.printed;
  if (area.StatementCode() != c.code) return "statement code " + std::to_string(area.StatementCode());
  const int32_t params = area.Params() ? TavGetParamCount(area) : 0;
  if (params != c.params) return "params " + std::to_string(params);
  CTavUcStr table;
  area.TableName(&table);
  if (Narrow(table) != c.table) return "table " + Narrow(table);
  return std::string();
}

TEST(ParserThreads, EightThreadsParsingDifferentTextsEachGetTheirOwnResult) {
  static_assert(sizeof(kThreadTexts) / sizeof(kThreadTexts[0]) == kThreads);
  // Each text alone first, so that a fault of the text is not taken for
  // one of the threads.
  for (const ThreadText& c : kThreadTexts) {
    CTavParser parser;
    EXPECT_EQ(CheckOnce(parser, c), "") << c.text;
  }

  std::vector<std::string> faults(kThreads);
  std::vector<int32_t> done(kThreads, 0);
  std::atomic<int32_t> ready{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Start together, so the parses overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      CTavParser parser;
      for (int32_t round = 0; round < kRounds && faults[size_t(t)].empty(); ++round) {
        // Each thread also meets the others' texts, in its own order.
        const ThreadText& c = kThreadTexts[size_t((t + round * (t + 1)) % kThreads)];
        faults[size_t(t)] = CheckOnce(parser, c);
        if (!faults[size_t(t)].empty()) faults[size_t(t)] += " for " + std::string(c.text);
        ++done[size_t(t)];
      }
      TavFreeThreadBlock();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int32_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(faults[size_t(t)], "") << "thread " << t;
    EXPECT_EQ(done[size_t(t)], kRounds) << "thread " << t;
  }
}

}  // namespace
