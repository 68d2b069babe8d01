// SQL values: the value factory, which rebuilds a value from its type frame
// in a CTavMessage by its SQL type code.
#include <cstring>
#include <memory>
#include <typeinfo>

#include "tav/foundation/codes.h"
#include "tav/foundation/message.h"
#include "tav/foundation/try.h"
#include "tav/values/bit.h"
#include "tav/values/char.h"
#include "tav/values/date.h"
#include "tav/values/decimal.h"
#include "tav/values/double.h"
#include "tav/values/float.h"
#include "tav/values/integer.h"
#include "tav/values/interval.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/opaque.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"
#include "tav/values/value.h"
#include "tav/values/valueframe.h"

namespace {

// The 32-bit integer at `tag`, or false when the item is missing, empty or
// not a 4-byte item. Raises nothing: a missing type code is no error.
bool FindCode(CTavMessage& message, int32_t tag, int32_t* code) {
  if (tag < 0 || tag > 0xFFFF || !message.Find(uint16_t(tag))) return false;
  if (message.ItemSize() != 4 || !message.ItemData()) return false;
  std::memcpy(code, message.ItemData(), 4);  // little-endian on the wire and here
  return true;
}

// The default object of a type code, or null for a code without a class.
// Datetime and interval types take their subcode from tag + 1, which must
// be there (0xA00C otherwise).
CTavValue* MakeDefault(CTavMessage& message, int32_t tag, int32_t code) {
  int32_t subcode = 0;
  if (code == kTavTypeDatetime || code == kTavTypeInterval)
    message.GetLong(uint16_t(tag + 1), &subcode);  // raises 0xA00C when missing
  return TavNewValue(code, subcode);
}

// True when `value` is an object of the class that TavNewValue makes for
// `code`, and that class's record read overwrites every field.
bool ReadsInPlace(const CTavValue& value, int32_t code) {
  const std::type_info& type = typeid(value);
  switch (code) {
    case kTavTypeOpaque: return type == typeid(CTavOpaque);
    case kTavTypeChar:
    case kTavTypeVarchar: return type == typeid(CTavChar);
    case kTavTypeBit:
    case kTavTypeBitVarying: return type == typeid(CTavBit);
    case kTavTypeNumeric: return type == typeid(CTavNumeric);
    case kTavTypeDecimal: return type == typeid(CTavDecimal);
    case kTavTypeInteger: return type == typeid(CTavInteger);
    case kTavTypeSmallint: return type == typeid(CTavSmallint);
    case kTavTypeFloat: return type == typeid(CTavFloat);
    case kTavTypeReal: return type == typeid(CTavReal);
    case kTavTypeDouble: return type == typeid(CTavDouble);
    // Datetimes and intervals merge a record into what they hold: built anew.
    default: return false;
  }
}

// What `make` answers; null when it could not allocate, any other failure
// (a missing subcode) going on to the caller.
template <class Make>
CTavValue* Made(Make&& make) {
  return TavTry(make, [](TavConditionCode failure) -> CTavValue* {
    if (failure != kTavErrNoMemory) TavRethrow(failure);
    return nullptr;
  });
}

}  // namespace

CTavValue* TavNewValue(int32_t code, int32_t subcode) {
  switch (code) {
    case kTavTypeOpaque: return new CTavOpaque();
    case kTavTypeChar:
    case kTavTypeVarchar: return new CTavChar();
    case kTavTypeBit:
    case kTavTypeBitVarying: return new CTavBit();
    case kTavTypeNumeric: return new CTavNumeric();
    case kTavTypeDecimal: return new CTavDecimal();
    case kTavTypeInteger: return new CTavInteger();
    case kTavTypeSmallint: return new CTavSmallint();
    case kTavTypeFloat: return new CTavFloat();
    case kTavTypeReal: return new CTavReal();
    case kTavTypeDouble: return new CTavDouble();
    case kTavTypeDatetime:
      if (subcode == kTavDtDate) return new CTavDate();
      if (subcode == kTavDtTime || subcode == kTavDtTimeTz) return new CTavTime();
      if (subcode == kTavDtTimestamp || subcode == kTavDtTimestampTz) return new CTavTimestamp();
      return nullptr;
    case kTavTypeInterval:
      if (TavIntervalClass(subcode) == 1) return new CTavIntervalYM(subcode);
      if (subcode >= kTavIvDay && subcode <= kTavIvMinuteToSecond) return new CTavIntervalDT(subcode);
      return nullptr;
    default: return nullptr;  // 0, 11, 13, rows (-2), codes outside the table
  }
}

CTavValue* TavValueFromMessage(CTavMessage& message, int32_t tag) {
  int32_t code = 0;
  if (!FindCode(message, tag, &code)) return nullptr;
  std::unique_ptr<CTavValue> value(Made([&] { return MakeDefault(message, tag, code); }));
  if (!value) return nullptr;
  // A missing or empty record is the record of a NULL value: the value
  // stays as constructed. A record that is there is read whole, and its
  // refusal (a damaged or hostile record) reaches the caller: a value the
  // record does not describe is never answered in its place.
  if (tag + 2 > 0xFFFF || !message.Find(uint16_t(tag + 2)) || message.ItemSize() == 0) return value.release();
  const uint8_t* data = message.ItemData();
  const uint32_t size = message.ItemSize();
  if (!value->Unmarshal(data, size)) return nullptr;
  return value.release();
}

CTavValue* TavValueFromMessageInto(CTavMessage& message, int32_t tag, CTavValue* reuse) {
  int32_t code = 0;
  if (!reuse || !FindCode(message, tag, &code)) return TavValueFromMessage(message, tag);
  if (!ReadsInPlace(*reuse, code)) return TavValueFromMessage(message, tag);
  // A missing or empty record is that of a NULL value, as built anew.
  const bool hasRecord = tag + 2 <= 0xFFFF && message.Find(uint16_t(tag + 2)) && message.ItemSize() > 0;
  const uint8_t* data = hasRecord ? message.ItemData() : nullptr;
  const uint32_t size = hasRecord ? message.ItemSize() : 0;
  if (!reuse->Unmarshal(data, size)) return nullptr;
  return reuse;
}

CTavValue* TavValueFromWalkInto(CTavMessage& message, int32_t tag, CTavValue* reuse) {
  // FindCode's test, on the item the walk stands on.
  if (!reuse || tag + 2 > 0xFFFF || message.ItemSize() != 4 || !message.ItemData())
    return TavValueFromMessageInto(message, tag, reuse);
  int32_t code = 0;
  std::memcpy(&code, message.ItemData(), 4);  // little-endian on the wire and here
  if (!ReadsInPlace(*reuse, code)) return TavValueFromMessage(message, tag);
  // The walk stops where Find's does: an end before the record is a
  // record Find would not find either, that of a NULL value.
  uint16_t next = 0;
  bool more = message.Next(&next) != 0;
  if (more && next == tag + 1) more = message.Next(&next) != 0;
  if (more && next != tag + 2) return TavValueFromMessageInto(message, tag, reuse);
  const bool hasRecord = more && message.ItemSize() > 0;
  if (!reuse->Unmarshal(hasRecord ? message.ItemData() : nullptr, hasRecord ? message.ItemSize() : 0)) return nullptr;
  return reuse;
}

CTavValue* TavValueFromRecordInto(int32_t code, int32_t subcode, const uint8_t* data, uint32_t size,
                                  CTavValue* reuse) {
  if (size == 0) data = nullptr;
  if (reuse && ReadsInPlace(*reuse, code)) return reuse->Unmarshal(data, size) ? reuse : nullptr;
  std::unique_ptr<CTavValue> value(Made([&] { return TavNewValue(code, subcode); }));
  if (!value || (data && !value->Unmarshal(data, size))) return nullptr;
  return value.release();
}
