// Fuzz target: a record of rows read ahead, as a client receives it from a
// hostile or damaged driver: whole rows and lean ones (their values alone)
// delivered one by one into a cursor's area, until the record ends or a
// row is refused. Each refusal is a condition; nothing reads past the
// record or leaves the area unsound (it is written out after each row).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tav/protocol/aheadrows.h"
#include "tav/protocol/descarray.h"
#include "tav/values/char.h"
#include "tav/values/coldsc.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/ident.h"
#include "tav/values/integer.h"

namespace {

template <class Body>
int Caught(Body&& body) {
  return TavTry([&] { return body(); }, [](TavConditionCode) { return 0; });
}

// The columns of the cursor: K INTEGER, X CHARACTER(8), D DATE, N NUMERIC.
CTavColumnArray* Columns() {
  auto* columns = new CTavColumnArray(4);
  CTavInteger k;
  CTavChar x(8);
  CTavDate d;
  CTavNumeric n;
  *columns->At(0) = CTavColDsc(CTavIdent("K"), &k);
  *columns->At(1) = CTavColDsc(CTavIdent("X"), &x);
  *columns->At(2) = CTavColDsc(CTavIdent("D"), &d);
  *columns->At(3) = CTavColDsc(CTavIdent("N"), &n);
  return columns;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  TavRegisterDescArrays();
  std::vector<uint8_t> copy(data, data + size);  // exact bounds for ASan
  CTavDDA area;
  area.Create(50);
  area.SetColumns(Columns());
  area.SetCommandCode(35);
  TavAheadRows rows;
  if (!Caught([&] {
        rows.Keep(copy.data(), static_cast<uint32_t>(copy.size()), 0);
        return 1;
      }))
    return 0;
  while (rows.Pending()) {
    const int delivered = Caught([&] { return rows.Deliver(&area) ? 1 : 0; });
    // A delivered row must travel again as it was read.
    Caught([&] {
      area.SetStatementCode(18);
      std::vector<uint8_t> again(area.MarshalSize());
      area.Marshal(again.data(), static_cast<uint32_t>(again.size()));
      return 1;
    });
    if (!delivered) break;
  }
  return 0;
}
