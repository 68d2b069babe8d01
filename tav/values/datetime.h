// SQL values: CTavDatetime, the abstract base of DATE, TIME and TIMESTAMP
// (type code 9). It adds the six field accessors and decides for the whole
// family which datetime values compare with each other and which type a
// datetime plus or minus an interval has.
#pragma once

#include <cstdint>

#include "tav/values/value.h"

// Datetime kinds of TavDatetimeClass.
constexpr int kTavDtKindDate = 1;
constexpr int kTavDtKindTime = 2;
constexpr int kTavDtKindTimestamp = 3;

// The datetime kind of `value`'s DatetimeCode: 2 for TIME and TIME WITH
// TIME ZONE (subcodes 2 and 4), 3 for TIMESTAMP and TIMESTAMP WITH TIME ZONE
// (3 and 5), 1 for every other subcode (DATE, and 0 for a value that is no
// datetime). Two datetime values compare exactly when their kinds agree.
int TavDatetimeClass(const CTavValue& value);

// A new NULL value (owned by the caller) of the result type of datetime
// arithmetic for a datetime of `subcode`: DATE for 1; TIME(6) for 2 and 4,
// TIMESTAMP(6) for 3 and 5, WITH TIME ZONE for 4 and 5. Null for any other
// subcode. Raises 0xA008.
CTavValue* TavNewDatetimeResult(int32_t subcode);

class CTavDatetime : public CTavValue {
 public:
  CTavDatetime() = default;
  CTavDatetime(const CTavDatetime& other) = default;
  ~CTavDatetime() override = default;

  int32_t TypeCode() const override { return kTavTypeDatetime; }
  int IsDatetime() const override { return 1; }
  // 1 when `other` is a datetime of the same kind (TavDatetimeClass): a
  // TIME compares with a TIME WITH TIME ZONE, a DATE never with a
  // TIMESTAMP. 0 otherwise and for null.
  int IsComparable(const CTavValue* other) const override;
  // The type of this datetime plus the interval `other`, a new NULL value
  // owned by the caller, or null when the sum is not defined: DATE takes a
  // year-month interval or INTERVAL DAY; TIME (with or without zone) a
  // day-time interval without a DAY field (qualifier codes 4, 5, 6, 11, 12,
  // 13), giving TIME(6); TIMESTAMP any interval, giving TIMESTAMP(6). The
  // result keeps the WITH TIME ZONE of this type. Null for a non-interval
  // or null `other`.
  CTavValue* AddType(const CTavValue* other) const override;
  // A datetime minus an interval has the type of the datetime plus it.
  CTavValue* SubtractType(const CTavValue* other) const override;

  // --- Fields: 0 (0.0) when NULL and for the fields the type lacks (DATE
  // has no hour, minute or second, TIME no year, month or day). ------------
  virtual uint16_t Year() const = 0;
  // 1-12.
  virtual uint16_t Month() const = 0;
  // Day of the month.
  virtual uint16_t Day() const = 0;
  virtual uint16_t Hour() const = 0;
  virtual uint16_t Minute() const = 0;
  // Seconds with their fraction.
  virtual double Second() const = 0;

 protected:
  // The common start of the datetime conversions: a NULL (or missing)
  // source makes this value NULL and answers 1, a character source is read
  // through its 260-byte text and SetText; *answer receives that answer and
  // the result is 1. 0 when the source is neither (the class decides).
  int AssignNullOrText(const CTavValue* source, int* answer);
  // GetData's copy out of a raw record of `recordSize` bytes already built:
  // min(recordSize - offset, size) bytes from `offset`; answers their number.
  static int32_t CopyRecordOut(const uint8_t* record, int32_t recordSize, uint8_t* buffer,
                               int32_t offset, int32_t size);
};
