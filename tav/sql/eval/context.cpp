// Expression and query evaluation: the routines many node classes share —
// the common type of two operand types, the names of a failing object in
// the diagnostics area, the local time-zone displacement, the integer set.
#include "tav/sql/eval/context.h"

#include "tav/sql/eval/codes.h"

#include <algorithm>
#include <memory>

#include "platform/clock.h"
#include "tav/foundation/dda.h"
#include "tav/foundation/memory.h"
#include "tav/foundation/thread_block.h"
#include "tav/foundation/try.h"
#include "tav/values/decimal.h"
#include "tav/values/float.h"
#include "tav/values/ident.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tav/values/value.h"

namespace {


// Precision and scale of a combined exact type, each the larger of the two
// taken on its own (a tie takes b's, which is the same number).
uint32_t LargerPrecision(const CTavValue& a, const CTavValue& b) {
  return uint32_t(a.Precision() > b.Precision() ? a.Precision() : b.Precision());
}
uint32_t LargerScale(const CTavValue& a, const CTavValue& b) {
  return uint32_t(a.Scale() > b.Scale() ? a.Scale() : b.Scale());
}

bool IsExactInteger(int32_t code) { return code == kTavTypeInteger || code == kTavTypeSmallint; }
bool IsExactNumeric(int32_t code) {
  return code == kTavTypeNumeric || code == kTavTypeDecimal || IsExactInteger(code);
}

// The result as a type template: a NULL value whatever the operand held.
CTavValue* Template(CTavValue* value) {
  if (value) value->SetNull();
  return value;
}

CTavValue* Pick(const CTavValue& chosen) { return Template(chosen.Clone()); }

}  // namespace

CTavValue* TavCommonType(const CTavValue& a, const CTavValue& b) {
  if (!a.IsComparable(&b)) return TavThrow(kTavErrDataTypesMismatch, 0, nullptr), nullptr;
  const int32_t bCode = b.TypeCode();
  switch (a.TypeCode()) {
    case kTavTypeChar:
    case kTavTypeVarchar:
    case kTavTypeBit:
    case kTavTypeBitVarying:
      return Pick(b.Length() < a.Length() ? a : b);
    case kTavTypeNumeric:
      if (bCode == kTavTypeNumeric) return new CTavNumeric(LargerPrecision(a, b), LargerScale(a, b));
      if (bCode == kTavTypeDecimal) return new CTavDecimal(LargerPrecision(a, b), LargerScale(a, b));
      return Pick(IsExactInteger(bCode) ? a : b);
    case kTavTypeDecimal:
      if (bCode == kTavTypeNumeric || bCode == kTavTypeDecimal)
        return new CTavDecimal(LargerPrecision(a, b), LargerScale(a, b));
      return Pick(IsExactInteger(bCode) ? a : b);
    case kTavTypeInteger:
      return Pick(IsExactInteger(bCode) ? a : b);
    case kTavTypeSmallint:
      return Pick(bCode == kTavTypeSmallint ? a : b);
    case kTavTypeFloat:
      if (bCode == kTavTypeFloat) return new CTavFloat(LargerPrecision(a, b));
      return Pick(IsExactNumeric(bCode) ? a : b);
    case kTavTypeReal:
      return Pick(bCode >= kTavTypeNumeric && bCode <= kTavTypeReal ? a : b);
    case kTavTypeDouble:
    case kTavTypeDatetime:
      return Pick(a);
    case kTavTypeInterval: {
      const auto* qa = dynamic_cast<const CTavIntervalQual*>(&a);
      const auto* qb = dynamic_cast<const CTavIntervalQual*>(&b);
      return Pick(qa && qa->EndsFinerThan(qb) == 1 ? a : b);
    }
    default:
      // A type outside the table (a driver's native type): no rule; the
      // first operand's type is answered.
      return Pick(a);
  }
}

int TavSetDiagNames(const CTavIdent& catalog, const CTavIdent& catalogFallback,
                    const CTavIdent& schema, const CTavIdent& schemaFallback,
                    const CTavIdent& table, const CTavIdent& column) {
  CTavDDA* area = TavCurrentDDA();
  if (!area) return 0;
  auto present = [](const CTavIdent& name) { return name.Name().Length() > 0; };
  if (present(catalog)) {
    area->SetItem(kTavDiagCatalogName, catalog.Name());
  } else if (present(catalogFallback)) {
    area->SetItem(kTavDiagCatalogName, catalogFallback.Name());
  }
  if (present(schema)) {
    area->SetItem(kTavDiagSchemaName, schema.Name());
  } else if (present(schemaFallback)) {
    area->SetItem(kTavDiagSchemaName, schemaFallback.Name());
  }
  if (present(table)) area->SetItem(kTavDiagTableName, table.Name());
  if (present(column)) area->SetItem(kTavDiagColumnName, column.Name());
  return 1;
}

int TavLocalTimeZone(CTavValue* value) {
  if (!value || value->TypeCode() != kTavTypeInterval || value->IntervalCode() != kTavIvHourToMinute)
    return 0;
  auto* interval = dynamic_cast<CTavIntervalDT*>(value);
  if (!interval) return 0;
  // Seconds east of UTC at this instant, daylight saving included.
  const int32_t east = PlatLocalUtcOffsetSeconds();
  const int32_t negative = east < 0 ? 1 : 0;
  const uint32_t magnitude = negative ? uint32_t(-int64_t(east)) : uint32_t(east);
  return interval->SetFields(negative, 0, magnitude / 3600, (magnitude % 3600) / 60, 0.0) == 1 ? 1 : 0;
}

// --- CTavIntSet -------------------------------------------------------------------

CTavIntSet::CTavIntSet(int32_t capacity) : mCapacity(capacity > 0 ? capacity : 0) {
  if (mCapacity > 0) {
    mItems = static_cast<int32_t*>(TavAllocArray(size_t(mCapacity), sizeof(int32_t)));
    if (!mItems) mCapacity = 0;
  }
}

CTavIntSet::~CTavIntSet() { TavFree(mItems); }

int CTavIntSet::Contains(int32_t x) const {
  for (int32_t i = 0; i < mCount; ++i) {
    if (mItems[i] == x) return 1;
  }
  return 0;
}

int CTavIntSet::Add(int32_t x) {
  if (mCount >= mCapacity) return 0;
  mItems[mCount++] = x;
  return 1;
}
