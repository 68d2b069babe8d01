// Test helpers of the evaluation tests: tables of INTEGER columns in the
// in-memory driver, written as rows of numbers with kNull for a NULL cell,
// and the reading of a value back as such a number.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "tav/foundation/containers.h"
#include "tav/sql/eval/node.h"
#include "tav/values/integer.h"
#include "tav/values/value.h"
#include "tests/support/memdriver.h"

namespace tavtest {

constexpr int32_t kNull = -999;  // a NULL cell
using IntRows = std::vector<std::vector<int32_t>>;

// The value as a number; kNull for a missing or NULL value.
inline int32_t Long(const CTavValue* v) {
  int32_t out = kNull;
  if (v && !v->IsNull()) v->GetLong(&out);
  return out;
}

inline void AddIntRows(TavMemTableData& table, const IntRows& rows) {
  for (const auto& row : rows) {
    std::vector<std::unique_ptr<CTavInteger>> cells;
    std::vector<const CTavValue*> values;
    for (int32_t v : row) {
      cells.push_back(std::make_unique<CTavInteger>());
      cells.back()->SetValue(v);
      values.push_back(v == kNull ? nullptr : cells.back().get());
    }
    table.AddRow(values);
  }
}

// A stored table of INTEGER columns holding `rows`.
inline TavMemTableData& IntTable(CTavMemDbms& dbms, const char* name,
                                 std::initializer_list<const char*> columns, const IntRows& rows,
                                 const char* schema = "") {
  TavMemTableData& table = dbms.CreateTable(name, "", schema);
  for (const char* c : columns) table.AddColumn(c, CTavInteger());
  AddIntRows(table, rows);
  return table;
}

// Opens `node`, fetches every row into a buffer of `width` slots (read as
// numbers), closes it. Raised conditions pass.
inline IntRows FetchIntRows(CTavNode& node, CTavExecContext* ec, int32_t width) {
  IntRows rows;
  node.Open(ec);
  CTavPtrArray buffer(width);
  while (node.Fetch(ec, &buffer)) {
    std::vector<int32_t> row;
    for (int32_t i = 0; i < width; ++i) row.push_back(Long(static_cast<CTavValue*>(buffer.Get(i))));
    rows.push_back(row);
  }
  node.Close(ec);
  return rows;
}

}  // namespace tavtest
