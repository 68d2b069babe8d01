// Test helper of the KEL database-layer tests: KEL column descriptors and
// rows laid out from a short table of columns, and TAV strings as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kel/core/coldsc.h"
#include "kel/core/dbrow.h"
#include "kel/core/list.h"
#include "tav/foundation/ucstr.h"

namespace keldbtest {

// One column: name (as a KEL descriptor holds it), type, precision or
// length, scale, datetime or interval code.
struct Col {
  const char* name;
  int32_t type = 0;
  int32_t prec = 0;
  int32_t scale = 0;
  int32_t dtype = 0;
};

// A list of KEL descriptors of `cols`.
inline std::unique_ptr<CKelList> Columns(CKelCSys& sys, const std::vector<Col>& cols) {
  auto list = std::make_unique<CKelList>(&sys, 10);
  for (const Col& c : cols) {
    auto* d = new CKelColDsc(&sys);
    d->SetName(c.name);
    d->SetType(c.type), d->SetPrec(c.prec), d->SetScale(c.scale), d->SetDType(c.dtype);
    EXPECT_EQ(list->Append(d), 1);
  }
  return list;
}

// A row laid out from `cols`, every value NULL.
inline std::unique_ptr<CKelDbRow> Row(CKelCSys& sys, const std::vector<Col>& cols) {
  auto row = std::make_unique<CKelDbRow>(&sys);
  EXPECT_EQ(row->InitColumns(Columns(sys, cols).get()), 1);
  return row;
}

// The text of a TAV string ("<null>" for none).
inline std::string Narrow(const CTavUcStr* s) {
  if (!s) return "<null>";
  char buffer[4096] = {};
  s->ToMb(buffer, sizeof buffer - 1);
  return buffer;
}

}  // namespace keldbtest
