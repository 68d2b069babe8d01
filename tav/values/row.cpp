// SQL values: the row value — its owned field array, typing a field after a
// template (numbers become DOUBLE PRECISION), assignment into fields and the
// deep copy.
#include "tav/values/row.h"

#include <memory>

#include "tav/foundation/codes.h"
#include "tav/foundation/conditions.h"
#include "tav/foundation/containers.h"
#include "tav/foundation/try.h"
#include "tav/foundation/ucstr.h"
#include "tav/values/double.h"

namespace {

// Deletes every field value of `fields`, then the array.
void DeleteFields(CTavPtrArray* fields) {
  if (!fields) return;
  for (int32_t i = 0; i < fields->Count(); ++i) delete fields->Get(i);
  delete fields;
}

// A new array of `count` empty items, or null when count is below 1 or the
// array cannot be allocated (a row without an array is not a failure).
CTavPtrArray* NewFields(int32_t count) {
  if (count < 1) return nullptr;
  return TavTry(
      [&]() -> CTavPtrArray* {
        std::unique_ptr<CTavPtrArray> fields(new CTavPtrArray(count));
        // The item block is allocated apart from the object.
        return fields->Count() == count ? fields.release() : nullptr;
      },
      [](TavConditionCode) -> CTavPtrArray* { return nullptr; });
}

}  // namespace

CTavRow::CTavRow(int32_t count) : mFields(NewFields(count)) {}

CTavRow::CTavRow(const CTavRow& other) : CTavValue(other), mFields(nullptr) {
  if (!other.mFields) return;
  // Built aside and handed over whole, so a failing clone releases what was
  // cloned before it.
  struct Owner {
    CTavPtrArray* fields;
    ~Owner() { DeleteFields(fields); }
  } built{new CTavPtrArray(other.mFields->Count())};
  if (built.fields->Count() != other.mFields->Count()) TavRaise(kTavErrNoMemory);
  for (int32_t i = 0; i < built.fields->Count(); ++i) {
    const CTavValue* field = static_cast<const CTavValue*>(other.mFields->Get(i));
    if (field) built.fields->Set(i, field->Clone());
  }
  mFields = built.fields;
  built.fields = nullptr;
}

CTavRow::~CTavRow() { DeleteFields(mFields); }

CTavValue* CTavRow::Clone() const { return new CTavRow(*this); }

uint32_t CTavRow::MarshalSize() { return 0; }

uint32_t CTavRow::Marshal(uint8_t*, uint32_t) { return 0; }

int CTavRow::Unmarshal(const uint8_t*, uint32_t size) {
  if (size > 0) TavRaise(kTavErrInternal);
  return 0;
}

int CTavRow::PrintType(CTavUcStr*) const { return 0; }

int CTavRow::PrintLiteral(CTavUcStr*) const { return 0; }

int CTavRow::IsFieldwiseComparable(const CTavValue*) const { return 0; }

int32_t CTavRow::Count() const { return mFields ? mFields->Count() : 0; }

int CTavRow::SetFieldType(int32_t i, const CTavValue* value) {
  if (!mFields || i < 0 || i >= mFields->Count() || !value) return 0;
  CTavValue* typed = TavNewWorkingValue(value);
  if (!typed) return 0;
  // The field owns its value: the one it replaces is released.
  delete mFields->Get(i);
  mFields->Set(i, typed);
  return 1;
}

int CTavRow::AssignField(int32_t i, const CTavValue* value) {
  CTavValue* field = Field(i);
  if (!field || !value) return 0;
  return field->Assign(value);
}

CTavValue* CTavRow::Field(int32_t i) const {
  if (!mFields) return nullptr;
  return static_cast<CTavValue*>(mFields->Get(i));
}
