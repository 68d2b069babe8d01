// SQL values: the datetime base CTavDatetime, the datetime kinds, and the
// result types of datetime arithmetic for the whole family.
#include "tav/values/datetime.h"

#include <cstring>

#include "tav/values/date.h"
#include "tav/values/interval.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

// Sorts datetime values into kinds and decides which type results when an interval is added or
// subtracted. Both sums and differences end in one factory, which picks the class from the
// subcode, so a result keeps its operand's time zone form. Two helpers serve the conversions of
// the derived classes: one handles NULL and character sources, the other copies slices of a raw
// record.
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
  switch (subcode) {
    case kTavDtDate: return new CTavDate();
    case kTavDtTime:
    case kTavDtTimeTz: {
      auto* time = new CTavTime(kTavTimeMaxPrecision);
      time->SetWithTimeZone(subcode == kTavDtTimeTz ? 1 : 0);
      return time;
    }
    case kTavDtTimestamp:
    case kTavDtTimestampTz: {
      auto* timestamp = new CTavTimestamp(kTavTimeMaxPrecision);
      timestamp->SetWithTimeZone(subcode == kTavDtTimestampTz ? 1 : 0);
      return timestamp;
    }
    default: return nullptr;
  }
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
      // The qualifier is tested for day-time intervals only: DAY TO SECOND or HOUR gives null,
      // since a DATE has no time of day to move.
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

// The result tells whether the source was handled, `*answer` whether the conversion succeeded; on
// 0 `*answer` stays unwritten.
int CTavDatetime::AssignNullOrText(const CTavValue* source, int* answer) {
  if (!source || source->IsNull()) {
    SetNull();
    *answer = 1;
    return 1;
  }
  if (!source->IsCharacter()) return 0;
  constexpr int32_t kCastTextBytes = 260;  // text of a character source
  // Zero-filled, so SetText reads an empty text if GetText writes nothing; GetText's own answer is
  // not looked at.
  char text[kCastTextBytes] = {};
  source->GetText(text, kCastTextBytes);
  *answer = SetText(text, kCastTextBytes);
  return 1;
}

// REQUIRES: 0 <= offset <= recordSize and size >= 0, because a negative count would turn into a
// huge size_t in memcpy. With an 8-byte record, offset 6 and size 10 copy 2 bytes.
int32_t CTavDatetime::CopyRecordOut(const uint8_t* record, int32_t recordSize, uint8_t* buffer,
                                    int32_t offset, int32_t size) {
  const int32_t n = size < recordSize - offset ? size : recordSize - offset;
  std::memcpy(buffer, record + offset, size_t(n));
  return n;
}
