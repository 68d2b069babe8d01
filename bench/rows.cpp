// Rows of 10 and of 200 mixed columns sent as a target array (the form a
// fetched row travels in) and read back, beside a baseline that copies the
// same column texts and bytes length-prefixed into a buffer and back into
// strings. The wide row shows that reading a record costs one walk of its
// items, not one per item read. A row is also written once into a block
// without its sizing pass, the way a driver's reply now goes. And the
// client's whole work for a row a fetch delivers from a batch read ahead:
// its area read from the record and the row stored into bound variables,
// beside the same fields read from a text row as libpq's caller does; and
// the store alone, for a row its area already holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tav/client/varbind.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/protocol/descarray.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/ident.h"

namespace {

// Of every 10 columns: CHARACTER(20) x4, CHARACTER VARYING(40) x4,
// BIT(16) x2, with values.
struct Row {
  explicit Row(int count) : columns(count) {
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<CTavValue> type;
      if (i % 10 < 4) type.reset(new CTavChar(20));
      else if (i % 10 < 8) {
        auto* v = new CTavChar(40);
        v->SetVarying();
        type.reset(v);
      } else {
        type.reset(new CTavBit(16));
      }
      CTavColDsc* column = columns.At(i);
      column->SetName(CTavIdent(CTavUcStr(("COL" + std::to_string(i)).c_str())));
      column->SetType(type.get());
    }
    targets.reset(columns.MakeTargets());
    for (int i = 0; i < count; ++i) {
      CTavValue* value = targets->At(i)->Column()->Type()->Clone();
      if (i % 10 < 8) {
        std::string text = "value " + std::to_string(i * 7919) + " of column " + std::to_string(i);
        value->SetString(CTavUcStr(text.c_str()));
        texts.push_back(text);
      } else {
        static_cast<CTavBit*>(value)->SetHexText("A55A", 4, nullptr);
        texts.push_back("\xA5\x5A");
      }
      targets->At(i)->SetBound(value);
    }
  }
  CTavColumnArray columns;
  std::unique_ptr<CTavTargetArray> targets;
  std::vector<std::string> texts;
};

void BM_TargetArrayMarshalAndUnmarshal(benchmark::State& state) {
  Row row(int(state.range(0)));
  std::unique_ptr<CTavTargetArray> received(row.columns.MakeTargets());
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    buffer.resize(row.targets->MarshalSize());
    row.targets->Marshal(buffer.data(), uint32_t(buffer.size()));
    if (!received->Unmarshal(buffer.data(), uint32_t(buffer.size()))) state.SkipWithError("unmarshal failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_row"] = double(buffer.size());
}
BENCHMARK(BM_TargetArrayMarshalAndUnmarshal)->Arg(10)->Arg(200);

// As a fetched row now travels: written once into a block that holds it
// (the driver sizes no reply that fits its connection's block), then read.
void BM_TargetArrayIntoBlockAndUnmarshal(benchmark::State& state) {
  Row row(int(state.range(0)));
  std::unique_ptr<CTavTargetArray> received(row.columns.MakeTargets());
  std::vector<uint8_t> block(65535);
  uint32_t size = 0;
  for (auto _ : state) {
    size = row.targets->Marshal(block.data(), uint32_t(block.size()));
    if (!received->Unmarshal(block.data(), size)) state.SkipWithError("unmarshal failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_row"] = double(size);
}
BENCHMARK(BM_TargetArrayIntoBlockAndUnmarshal)->Arg(10)->Arg(200);

void BM_BaselineLengthPrefixedCopy(benchmark::State& state) {
  const int count = int(state.range(0));
  Row row(count);
  std::vector<uint8_t> buffer;
  std::vector<std::string> back(static_cast<size_t>(count));
  for (auto _ : state) {
    buffer.clear();
    for (const std::string& t : row.texts) {
      const uint32_t n = uint32_t(t.size());
      const uint8_t* len = reinterpret_cast<const uint8_t*>(&n);
      buffer.insert(buffer.end(), len, len + 4);
      buffer.insert(buffer.end(), t.begin(), t.end());
    }
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
      uint32_t n;
      std::memcpy(&n, buffer.data() + at, 4);
      back[size_t(i)].assign(reinterpret_cast<const char*>(buffer.data() + at + 4), n);
      at += 4 + n;
    }
    benchmark::DoNotOptimize(back.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineLengthPrefixedCopy)->Arg(10)->Arg(200);

// STOCK's row as tavfxp sends it: NUMERIC(8), CHARACTER(12), NUMERIC(6)
// columns whose values travel as DOUBLE PRECISION, CHARACTER(12), DOUBLE.
CTavColumnArray* StockColumns() {
  auto* columns = new CTavColumnArray(3);
  const char* names[] = {"ID", "NAME", "QTY"};
  CTavNumeric id(8), qty(6);
  CTavChar name(12);
  const CTavValue* types[] = {&id, &name, &qty};
  for (int i = 0; i < 3; ++i) {
    columns->At(i)->SetName(CTavIdent(CTavUcStr(names[i])));
    columns->At(i)->SetType(types[i]);
  }
  return columns;
}

// The area record of the fetch of row `k`, as the driver writes it.
std::vector<uint8_t> StockRowRecord(int32_t k) {
  CTavDDA area;
  area.Create(10);
  area.SetCommandCode(35);
  area.SetStatementCode(18);
  auto* columns = StockColumns();
  area.SetColumns(columns);
  area.MakeTargets();
  auto* targets = static_cast<CTavTargetArray*>(area.Targets());
  char name[16];
  snprintf(name, sizeof name, "ITEM%06d", int(k));
  CTavValue* values[] = {new CTavDouble(), new CTavChar(12), new CTavDouble()};
  values[0]->SetDouble(k);
  values[1]->SetString(CTavUcStr(name));
  values[2]->SetDouble((7 * k) % 1000);
  for (int i = 0; i < 3; ++i) targets->At(i)->SetBound(values[i]);
  std::vector<uint8_t> record(area.MarshalSize());
  area.Marshal(record.data(), uint32_t(record.size()));
  return record;
}

// STOCK's three columns bound as a program binds them.
struct StockVariables {
  StockVariables() {
    binds.At(0)->SetVar(kTavAppLong, &id, nullptr, sizeof id);
    binds.At(1)->SetVar(kTavAppText, name, nullptr, sizeof name);
    binds.At(2)->SetVar(kTavAppLong, &qty, nullptr, sizeof qty);
  }
  CTavVarBindArray binds{3};
  int32_t id = 0, qty = 0;
  char name[16] = {};
};

// Runs `row(i)` (false: the row was refused) once per iteration, as a fetch
// runs: inside the operation's level.
template <class Row>
void RunRows(benchmark::State& state, const StockVariables& vars, Row&& row) {
  int64_t sum = 0;
  TavTry(
      [&] {
        size_t i = 0;
        for (auto _ : state) {
          if (!row(i++)) {
            state.SkipWithError("row refused");
            break;
          }
          sum += vars.id + vars.qty;
          benchmark::DoNotOptimize(vars.name);
        }
        return 1;
      },
      [](TavConditionCode) { return 0; });
  state.SetItemsProcessed(state.iterations());
  state.counters["fingerprint"] = double(sum % 1000003);
}

void BM_FetchedRowIntoVariables(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> records;
  for (int32_t k = 1; k <= 64; ++k) records.push_back(StockRowRecord(k));
  CTavDDA area;
  area.Create(10);
  area.SetColumns(StockColumns());
  StockVariables vars;
  RunRows(state, vars, [&](size_t i) {
    const std::vector<uint8_t>& record = records[i % records.size()];
    area.Clear();
    return area.Unmarshal(record.data(), uint32_t(record.size())) && vars.binds.StoreRow(&area) == 1;
  });
}
BENCHMARK(BM_FetchedRowIntoVariables);

// Only the store of the same rows, read into their areas beforehand: what
// the client does for a row once its area holds it.
void BM_HeldRowIntoVariables(benchmark::State& state) {
  std::vector<std::unique_ptr<CTavDDA>> areas;
  for (int32_t k = 1; k <= 64; ++k) {
    const std::vector<uint8_t> record = StockRowRecord(k);
    auto area = std::make_unique<CTavDDA>();
    area->Create(10);
    area->SetColumns(StockColumns());
    if (!area->Unmarshal(record.data(), uint32_t(record.size()))) return state.SkipWithError("row refused");
    areas.push_back(std::move(area));
  }
  StockVariables vars;
  RunRows(state, vars, [&](size_t i) {
    CTavDDA* area = areas[i % areas.size()].get();
    area->Clear();
    return vars.binds.StoreRow(area) == 1;
  });
}
BENCHMARK(BM_HeldRowIntoVariables);

// The same fields from a text row of libpq's shape (each a length and the
// text), as its caller reads them: atoi, a copy, atoi.
void BM_BaselineTextRowIntoVariables(benchmark::State& state) {
  std::vector<std::string> rows;
  for (int32_t k = 1; k <= 64; ++k) {
    char name[16];
    snprintf(name, sizeof name, "ITEM%06d    ", int(k));
    const std::string fields[] = {std::to_string(k), name, std::to_string((7 * k) % 1000)};
    std::string row;
    for (const std::string& f : fields) {
      const uint32_t n = uint32_t(f.size());
      row.append(reinterpret_cast<const char*>(&n), 4);
      row.append(f);
      row.push_back(0);
    }
    rows.push_back(row);
  }
  int32_t id = 0, qty = 0;
  char name[16] = {};
  int64_t sum = 0;
  size_t i = 0;
  for (auto _ : state) {
    const char* p = rows[i++ % rows.size()].data();
    uint32_t n = 0;
    std::memcpy(&n, p, 4);
    id = atoi(p + 4);
    p += 4 + n + 1;
    std::memcpy(&n, p, 4);
    std::memcpy(name, p + 4, n < sizeof name ? n : sizeof name);
    p += 4 + n + 1;
    qty = atoi(p + 4);
    sum += id + qty;
    benchmark::DoNotOptimize(name);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["fingerprint"] = double(sum % 1000003);
}
BENCHMARK(BM_BaselineTextRowIntoVariables);

}  // namespace
