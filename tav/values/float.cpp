// SQL values: CTavFloat, FLOAT(p) — the precision-dependent parts (type
// name, text form, record default); the rest is the shared approximate
// body in double.cpp.
#include "tav/values/float.h"

#include <charconv>

#include "tav/foundation/ucstr.h"
#include "tav/values/numtext.h"

CTavFloat::CTavFloat() : CTavApproxValue(kTavFloatDefaultPrecision) {}

CTavFloat::CTavFloat(uint32_t p) : CTavApproxValue(std::min(p, kTavFloatMaxPrecision)) {}

CTavFloat::CTavFloat(const CTavFloat& other) : CTavApproxValue(other) {}

CTavFloat::~CTavFloat() = default;

CTavValue* CTavFloat::Clone() const { return new CTavFloat(*this); }

int CTavFloat::PrintType(CTavUcStr* out) const {
  if (!out) return 0;
  out->Assign("FLOAT");
  if (mPrecision != kTavFloatDefaultPrecision) {
    // mPrecision fits 10 digits whatever a record carried.
    char digits[16] = {};
    std::to_chars(digits, digits + sizeof digits - 1, mPrecision);
    out->Append("(");
    out->Append(digits);
    out->Append(")");
  }
  return 1;
}

int CTavFloat::FormatText(char* buffer, int32_t size) const {
  return TavNumberText(mValue, TavNumTextForm::kFloat, int32_t(mPrecision), 0, buffer, size);
}
