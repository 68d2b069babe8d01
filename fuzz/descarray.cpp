// Fuzz target: descriptor arrays, their element records and the values in
// them, read from arbitrary bytes as a client or driver receives them from
// its peer (directly, and inside a diagnostics area).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tav/foundation/dda.h"
#include "tav/foundation/try.h"
#include "tav/protocol/descarray.h"
#include "tav/values/coldsc.h"
#include "tav/values/ident.h"

namespace {

// Reads `object` from the bytes; when it reads, it must write itself again
// and read that back.
template <class Object>
void RoundTrip(const std::vector<uint8_t>& bytes, Object& object) {
  if (!object.Unmarshal(bytes.data(), static_cast<uint32_t>(bytes.size()))) return;
  std::vector<uint8_t> again(object.MarshalSize());
  if (again.empty()) return;
  object.Marshal(again.data(), static_cast<uint32_t>(again.size()));
  Object back;
  back.Unmarshal(again.data(), static_cast<uint32_t>(again.size()));
}

template <class Body>
void Caught(Body&& body) {
  TavTry(
      [&] {
        body();
        return 0;
      },
      [](TavConditionCode) { return 0; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  TavRegisterDescArrays();
  std::vector<uint8_t> copy(data, data + size);  // exact bounds for ASan

  Caught([&] {
    CTavIdent ident;
    RoundTrip(copy, ident);
    CTavUcStr printed;
    ident.Print(&printed);
  });
  Caught([&] {
    CTavColDsc column;
    RoundTrip(copy, column);
  });
  Caught([&] {
    CTavColumnArray columns;
    RoundTrip(copy, columns);
    if (columns.Count() > 0) std::unique_ptr<CTavTargetArray> targets(columns.MakeTargets());
  });
  Caught([&] {
    // Describe form first; then the same bytes as values for what it read.
    CTavParamArray params;
    params.Unmarshal(copy.data(), static_cast<uint32_t>(copy.size()));
    CTavParamArray values(4);
    values.Unmarshal(copy.data(), static_cast<uint32_t>(copy.size()));
    if (params.Body()) {
      params.Unmarshal(copy.data(), static_cast<uint32_t>(copy.size()));
      params.SetDescriptorForm(0);
      std::vector<uint8_t> again(params.MarshalSize());
      if (!again.empty()) params.Marshal(again.data(), static_cast<uint32_t>(again.size()));
    }
  });
  Caught([&] {
    CTavTargetArray targets(3);
    targets.Unmarshal(copy.data(), static_cast<uint32_t>(copy.size()));
  });
  Caught([&] {
    CTavDDA area;
    if (!area.Unmarshal(copy.data(), static_cast<uint32_t>(copy.size()))) return;
    // Send the arrays on as every kind of reply would.
    const int32_t codes[][2] = {{39, 42}, {1, 18}, {34, 0}, {35, 18}, {34, 42}};
    for (const auto& c : codes) {
      Caught([&] {
        area.SetCommandCode(c[0]);
        area.SetStatementCode(c[1]);
        std::vector<uint8_t> again(area.MarshalSize());
        area.Marshal(again.data(), static_cast<uint32_t>(again.size()));
        CTavDDA back;
        back.Unmarshal(again.data(), static_cast<uint32_t>(again.size()));
      });
    }
  });
  return 0;
}
