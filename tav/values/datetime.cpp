// SQL values: the datetime base CTavDatetime, the datetime kinds, and the
// result types of datetime arithmetic for the whole family.
#include "tav/values/datetime.h"

#include "tav/values/date.h"
#include "tav/values/interval.h"

int TavDatetimeClass(const CTavValue& value) {
  switch (value.DatetimeCode()) {
    case kTavDtTime:
    case kTavDtTimeTz: return kTavDtKindTime;
    case kTavDtTimestamp:
    case kTavDtTimestampTz: return kTavDtKindTimestamp;
    default: return kTavDtKindDate;
  }
}

CTavValue* TavNewDatetimeResult(int32_t subcode) {
  if (subcode == kTavDtDate) return new CTavDate();
  return nullptr;  // TIME(6) and TIMESTAMP(6) [WITH TIME ZONE]: no class yet
}

int CTavDatetime::IsComparable(const CTavValue* other) const {
  if (!other || !other->IsDatetime()) return 0;
  return TavDatetimeClass(*this) == TavDatetimeClass(*other) ? 1 : 0;
}

CTavValue* CTavDatetime::AddType(const CTavValue* other) const {
  if (!other || !other->IsInterval()) return nullptr;
  const int32_t subcode = DatetimeCode();
  switch (subcode) {
    case kTavDtDate:
      if (other->IsYearMonth() || (other->IsDayTime() && other->IntervalCode() == kTavIvDay))
        return TavNewDatetimeResult(subcode);
      return nullptr;
    case kTavDtTime:
    case kTavDtTimeTz: {
      if (!other->IsDayTime()) return nullptr;
      switch (other->IntervalCode()) {
        case kTavIvHour:
        case kTavIvMinute:
        case kTavIvSecond:
        case kTavIvHourToMinute:
        case kTavIvHourToSecond:
        case kTavIvMinuteToSecond: return TavNewDatetimeResult(subcode);
        default: return nullptr;
      }
    }
    case kTavDtTimestamp:
    case kTavDtTimestampTz: return TavNewDatetimeResult(subcode);
    default: return nullptr;
  }
}

CTavValue* CTavDatetime::SubtractType(const CTavValue* other) const { return AddType(other); }
