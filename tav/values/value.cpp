// SQL values: the defaults of the value base class (the NULL rule and the
// conversions through text) and the writer of the type frame.
#include "tav/values/value.h"

#include "tav/foundation/message.h"
#include "tav/foundation/ucstr.h"

// Supplies what a value class gets when it overrides nothing: type queries answer 0 or null, and
// most setters and getters refuse with 0. Conversions between values go through narrow text,
// GetText on one side and SetText on the other, while the wide forms go through SetString and
// GetString, so a class gains them by overriding those four. The attached object has a single
// owner, which deletes it on Clear, replacement or destruction. TavPutValueFrame writes a value's
// type ahead of its record, so that a reader can choose the class first.
CTavValue::CTavValue() : mNull(1), mAttached(nullptr) {}

// The attached object is cloned because each value deletes its own; a shared pointer would be
// deleted twice.
CTavValue::CTavValue(const CTavValue& other)
    : CTavObject(other), mNull(other.mNull), mAttached(other.mAttached ? other.mAttached->Clone() : nullptr) {}

CTavValue::~CTavValue() {
  // Only opaque values own their attached object past Clear; another
  // value's attachment is released by Clear, so a destructor that finds one
  // still frees it rather than leak it.
  delete mAttached;
}

void CTavValue::Clear() {
  delete mAttached;
  // The destructor deletes mAttached again, so a pointer left set here would be freed twice.
  mAttached = nullptr;
}

void CTavValue::SetAttached(CTavObject* object) {
  // Without this test, passing the object already held would delete it and then keep the dead
  // pointer.
  if (object == mAttached) return;
  delete mAttached;
  mAttached = object;
}

int32_t CTavValue::DatetimeCode() const { return 0; }
int32_t CTavValue::IntervalCode() const { return 0; }
int32_t CTavValue::NativeCode() const { return 0; }
int32_t CTavValue::Length() const { return 0; }
int32_t CTavValue::Precision() const { return 0; }
int32_t CTavValue::Scale() const { return 0; }
int32_t CTavValue::TimePrecision() const { return 0; }
int32_t CTavValue::TimestampPrecision() const { return 0; }
int32_t CTavValue::LeadingPrecision() const { return 0; }
int32_t CTavValue::FractionalPrecision() const { return 0; }
int32_t CTavValue::DisplayLength() const { return 0; }

int CTavValue::IsNumeric() const { return 0; }
int CTavValue::IsExact() const { return 0; }
int CTavValue::IsApproximate() const { return 0; }
int CTavValue::IsCharacter() const { return 0; }
int CTavValue::IsBit() const { return 0; }
int CTavValue::IsDatetime() const { return 0; }
int CTavValue::IsInterval() const { return 0; }
int CTavValue::IsYearMonth() const { return 0; }
int CTavValue::IsDayTime() const { return 0; }
int CTavValue::IsOpaque() const { return 0; }

int CTavValue::IsComparable(const CTavValue*) const { return 0; }
int CTavValue::IsAssignable(const CTavValue*) const { return 0; }
int CTavValue::IsCastable(const CTavValue*) const { return 0; }

CTavValue* CTavValue::AddType(const CTavValue*) const { return nullptr; }
CTavValue* CTavValue::SubtractType(const CTavValue*) const { return nullptr; }
CTavValue* CTavValue::MultiplyType(const CTavValue*) const { return nullptr; }
CTavValue* CTavValue::DivideType(const CTavValue*) const { return nullptr; }
CTavValue* CTavValue::ConcatType(const CTavValue*) const { return nullptr; }

int32_t CTavValue::GetData(uint8_t*, int32_t, int32_t) const { return 0; }
int32_t CTavValue::DataSize() const { return 0; }

int CTavValue::SetWide(const char16_t* text) {
  if (IsNull()) return 0;
  CTavUcStr s;
  s.Assign(text);
  return SetString(s);
}

int CTavValue::Assign(const CTavValue* source) {
  if (!source) return 0;
  // NULL has no text to convert, so it is passed on as a flag before the text path, even to a
  // class whose SetText refuses everything.
  if (source->IsNull()) {
    SetNull();
    return 1;
  }
  char text[kTavValueTextBytes];
  if (!source->GetText(text, kTavValueTextBytes)) return 0;
  return SetText(text, kTavValueTextBytes);
}

int CTavValue::SetBinary(const uint8_t*, int32_t, int32_t*) { return 0; }
int CTavValue::SetString(const CTavUcStr&) { return 0; }
int CTavValue::SetText(const char*, int32_t) { return 0; }
int CTavValue::SetShort(int16_t) { return 0; }
int CTavValue::SetLong(int32_t) { return 0; }
int CTavValue::SetDouble(double) { return 0; }

int CTavValue::AssignTo(CTavValue* target) const {
  if (!target) return 0;
  char text[kTavValueTextBytes];
  // There is no NULL test here: GetText answers 0 for a NULL value, so the target stays as it was,
  // whereas Assign would make it NULL.
  if (!GetText(text, kTavValueTextBytes)) return 0;
  return target->SetText(text, kTavValueTextBytes);
}

int CTavValue::GetWide(char16_t* buffer, int32_t n) const {
  CTavUcStr s;
  if (GetString(&s) != 1) return 0;
  s.CopyTo(buffer, n);
  return 1;
}

int CTavValue::GetBinary(uint8_t*, int32_t, int32_t*) const { return 0; }
int CTavValue::GetString(CTavUcStr*) const { return 0; }
int CTavValue::GetText(char*, int32_t) const { return 0; }
int CTavValue::GetShort(int16_t*) const { return 0; }
int CTavValue::GetLong(int32_t*) const { return 0; }
int CTavValue::GetDouble(double*) const { return 0; }

int CTavValue::PutRecord(CTavMessage& m, uint16_t tag) { return m.PutNested(tag, *this); }

// --- Type frame ---------------------------------------------------------------------

int TavPutValueFrame(CTavMessage& message, int32_t tag, CTavValue* value) {
  // Writing nothing counts as success; the reader then finds no type code at this tag and answers
  // null.
  if (!value) return 1;
  const int32_t code = value->TypeCode();
  if (code == 0) return 1;
  message.PutLong(uint16_t(tag), code);
  // The subcode has its own tag, and the record stays at tag + 2 even when there is none. With tag
  // 20, an INTEGER writes 20 = 4 and its record at 22; a DATE writes 20 = 9, 21 = 1 and its record
  // at 22. The casts keep 16 bits, so tag may be at most 65533.
  if (code == kTavTypeDatetime) message.PutLong(uint16_t(tag + 1), value->DatetimeCode());
  if (code == kTavTypeInterval) message.PutLong(uint16_t(tag + 1), value->IntervalCode());
  value->PutRecord(message, uint16_t(tag + 2));
  return 1;
}
