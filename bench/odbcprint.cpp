// The ODBC SQL-text generator: statements translated (parsed and printed
// again) per second through the connection's factory of tavodbc, whose
// every print reads the connection's masks and flags, beside the same
// statements through the library's own factory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "drivers/odbc/odbc.h"
#include "drivers/odbc/print.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/sql/parse/parser.h"

namespace {

// Measures how fast SQL statements are parsed and printed again, once with a node factory made by
// the ODBC driver and once with the plain one. Both benchmarks hand their factory to Translate,
// which runs the same texts through one parser, so the factory is what differs between the two
// figures.
const char* const kTexts[] = {
    "SELECT a, b FROM s.t WHERE a = ? ORDER BY b DESC",
    "SELECT UPPER(b) || 'x', SUBSTRING(d FROM 1 FOR 3), EXTRACT(YEAR FROM e) FROM t "
    "WHERE e > DATE '1995-03-07'",
    "INSERT INTO t (a, b, c, d) VALUES (?, ?, 3, 'text')",
    "UPDATE t SET b = b + 1, c = CAST(? AS INTEGER) WHERE a = 7",
};

void Translate(benchmark::State& state, CTavNodeFactory* factory) {
  std::vector<CTavUcStr> texts;
  for (const char* text : kTexts) texts.emplace_back(text);
  CTavDDA area;
  area.Create(50);
  // Slot 1 of this thread points at the local area while the parser works, so it is set back to
  // null below before area is destroyed.
  TavSetThreadSlot(1, &area);
  CTavParser parser;
  for (auto _ : state) {
    for (const CTavUcStr& text : texts) {
      parser.SetText(text);
      CTavUcStr out;
      // A raised condition becomes 0 here, the same value that marks a failed translation, so one
      // test covers both.
      const int ok = TavTry([&] { return parser.Translate(out, factory); },
                            [](TavConditionCode) { return 0; });
      if (!ok) {
        state.SkipWithError("a text does not translate");
        break;
      }
      benchmark::DoNotOptimize(out.Text());
    }
  }
  TavSetThreadSlot(1, nullptr);
  // One pass counts as four statements, so 1,000 iterations report 4,000 items.
  state.SetItemsProcessed(state.iterations() * int64_t(texts.size()));
}

void BM_Translate_OdbcFactory(benchmark::State& state) {
  CTavOdbcModule module;
  CTavOdbcDbms dbms(&module);
  dbms.SetNameFacts(1, ".", "\"", 0);
  dbms.SetFunctionFacts(1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  dbms.SetTypes({{4, 0, "int4", 0}, {12, 0, "varchar", 1}});
  // Made after the facts are set, and declared last so that it is destroyed before dbms and
  // module.
  std::unique_ptr<CTavNodeFactory> factory(dbms.CreateNodeFactory());
  Translate(state, factory.get());
}

void BM_Translate_LibraryFactory(benchmark::State& state) {
  CTavNodeFactory factory;
  Translate(state, &factory);
}

}  // namespace

BENCHMARK(BM_Translate_OdbcFactory);
BENCHMARK(BM_Translate_LibraryFactory);
