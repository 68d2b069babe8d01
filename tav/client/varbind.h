// TAV client interface: bindings of program variables (by application type
// code) or caller-owned value objects to the dynamic parameters and result
// columns of a client statement or cursor, and the fixed array of them.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/foundation/object.h"
#include "tav/values/date.h"
#include "tav/values/intervaldt.h"
#include "tav/values/intervalym.h"
#include "tav/values/time.h"
#include "tav/values/timestamp.h"

class CTavColDsc;
class CTavDDA;
class CTavParamDesc;
class CTavValue;

// Condition codes of the bindings.
inline constexpr TavConditionCode kTavBindNoTarget = 1799;         // a binding without value or variable
inline constexpr TavConditionCode kTavBindNullNoIndicator = 8706;  // "null value, no indicator parameter"
inline constexpr TavConditionCode kTavBindTypeMismatch = 14087;    // "data types mismatch"
inline constexpr TavConditionCode kTavBindTruncated = 0x0104;       // 01004 string data, right truncation

// Application type codes: the memory layout of a bound program variable.
inline constexpr int32_t kTavAppShort = 1;             // int16_t
inline constexpr int32_t kTavAppLong = 2;              // int32_t
inline constexpr int32_t kTavAppFloat = 3;             // double (handled as 4)
inline constexpr int32_t kTavAppDouble = 4;            // double
inline constexpr int32_t kTavAppText = 5;              // char[mLength]
inline constexpr int32_t kTavAppWideText = 6;          // char16_t[mLength], NUL-terminated
inline constexpr int32_t kTavAppBytes = 7;             // uint8_t[mLength]
inline constexpr int32_t kTavAppDate = 8;              // TavAppDate
inline constexpr int32_t kTavAppTime = 9;              // TavAppTime
inline constexpr int32_t kTavAppTimestamp = 10;        // TavAppTimestamp
inline constexpr int32_t kTavAppYear = 11;             // TavAppYear
inline constexpr int32_t kTavAppYearMonth = 12;        // TavAppYearMonth
inline constexpr int32_t kTavAppMonth = 13;            // TavAppMonth
inline constexpr int32_t kTavAppDay = 14;              // TavAppDay
inline constexpr int32_t kTavAppDayHour = 15;          // TavAppDayHour
inline constexpr int32_t kTavAppDayMinute = 16;        // TavAppDayMinute
inline constexpr int32_t kTavAppDaySecond = 17;        // TavAppDaySecond
inline constexpr int32_t kTavAppHour = 18;             // TavAppHour
inline constexpr int32_t kTavAppHourMinute = 19;       // TavAppHourMinute
inline constexpr int32_t kTavAppHourSecond = 20;       // TavAppHourSecond
inline constexpr int32_t kTavAppMinute = 21;           // TavAppMinute
inline constexpr int32_t kTavAppMinuteSecond = 22;     // TavAppMinuteSecond
inline constexpr int32_t kTavAppSecond = 23;           // TavAppSecond
inline constexpr int32_t kTavAppFirst = 1;
inline constexpr int32_t kTavAppLast = 23;

// The application records are the value classes' field records: their
// layouts are the ones programs bind (sign word 1 = negative, 32-bit
// fields, seconds as a double first where there are seconds).
using TavAppDate = TavDateRecord;                  // {year, month, day, reserved} 16-bit
using TavAppTime = TavTimeRecord;                  // {seconds, zone sign, zone h, zone m, hour, minute}
using TavAppTimestamp = TavTimestampRecord;        // {time record, date record}
using TavAppYear = TavIvYearRecord;                // {sign, years}
using TavAppYearMonth = TavIvYearMonthRecord;      // {sign, years, months}
using TavAppMonth = TavIvMonthRecord;              // {sign, months}
using TavAppDay = TavDayFields;                    // {sign, days}
using TavAppDayHour = TavDayHourFields;            // {sign, days, hours}
using TavAppDayMinute = TavDayMinuteFields;        // {sign, days, hours, minutes}
using TavAppDaySecond = TavDaySecondFields;        // {seconds, sign, days, hours, minutes}
using TavAppHour = TavHourFields;                  // {sign, hours}
using TavAppHourMinute = TavHourMinuteFields;      // {sign, hours, minutes}
using TavAppHourSecond = TavHourSecondFields;      // {seconds, sign, hours, minutes, pad}
using TavAppMinute = TavMinuteFields;              // {sign, minutes}
using TavAppMinuteSecond = TavMinuteSecondFields;  // {seconds, sign, minutes}
using TavAppSecond = TavSecondFields;              // {seconds, sign, pad}

// One binding: empty, a variable binding (owns a value of the SQL type that
// matches the application type and copies between it and the variable) or
// a value binding (refers to the caller's value object).
class CTavVarBind : public CTavObject {
 public:
  CTavVarBind() = default;
  // Deletes the value when the binding owns it.
  ~CTavVarBind() override;
  CTavVarBind(const CTavVarBind&) = delete;
  CTavVarBind& operator=(const CTavVarBind&) = delete;
  // Bindings are not copied.
  CTavObject* Clone() const override { return nullptr; }
  // Back to the empty state (an owned value deleted).
  void Clear() override;

  // Records the variable, deletes an owned value, makes the value of `type`
  // and owns it; no value when the code is unknown or it cannot be made.
  void SetVar(int32_t type, void* address, int16_t* indicator, int32_t length);
  // Records the variable without making a value (a binding only stored
  // into, e.g. through StoreToVar). Answers 1.
  int SetVarOnly(int32_t type, void* address, int16_t* indicator, int32_t length);
  // Binds the caller's value object (not owned); 0 for a null value.
  int SetValue(CTavValue* value);

  // SetVar, then the parameter's type template must accept the value (the
  // castability test) and the parameter is made to refer to it. 0 when the
  // value cannot be made, there is no template or the types do not fit
  // (the made value is then deleted).
  int BindVarToParam(int32_t type, void* address, int16_t* indicator, int32_t length,
                     CTavParamDesc* param);
  // SetValue, then attaches it as BindVarToParam; 0 when it does not fit
  // (the caller's object stays bound).
  int BindValueToParam(CTavValue* value, CTavParamDesc* param);
  // SetVar, then the value must accept the column's type template; without
  // a column (or template) 1. 0 without a value or when the types do not
  // fit (the made value is then deleted).
  int BindVarToColumn(int32_t type, void* address, int16_t* indicator, int32_t length,
                      CTavColDsc* column);
  // SetValue, then the check of BindVarToColumn.
  int BindValueToColumn(CTavValue* value, CTavColDsc* column);

  // 1 when the binding has a value.
  int IsBound() const { return mValue != nullptr; }
  CTavValue* Value() const { return mValue; }

  // Copies the variable into the value: a value binding answers 1 at once;
  // a negative indicator makes the value NULL; 0 for a variable binding
  // without address or value; -1 when the variable holds more than the
  // value can (characters other than trailing blanks, or bytes). Else 1.
  int LoadFromVar();
  // Stores a fetched value into the variable or the bound object, in a TRY
  // level of its own; a failure is posted into `area` (may be null: then
  // raised alone) and raised the guarded way, and the answer is 0:
  // 1799 without a bound object or an address, 8706 for NULL without an
  // indicator, 14087 when the kind does not fit or a conversion is refused.
  // On success the indicator is 0 and then the value's display length
  // (-1 for NULL). Answers 1.
  int StoreToVar(const CTavValue* value, CTavDDA* area);
  // StoreToVar with the TRY depth at the call already read (TavTryDepth):
  // a row's store reads it once for all its columns.
  int StoreToVarAt(const CTavValue* value, CTavDDA* area, int32_t depth);

  int32_t mType = 0;
  void* mAddress = nullptr;
  int16_t* mIndicator = nullptr;
  int32_t mLength = 0;
  CTavValue* mValue = nullptr;
  int32_t mOwnsValue = 0;

 private:
  // The value made for `type` and `length`; null for an unknown code.
  static CTavValue* MakeValue(int32_t type, int32_t length);
  // The body of StoreToVar for a non-NULL value into a variable; 0 when
  // nothing could be stored. *cut tells whether the value was cut to fit.
  // `depth` is the TRY depth at the call (TavTryDepth), read once per row.
  int StoreValue(const CTavValue* value, bool* cut, int32_t depth);
  void DropValue();
  // StoreToVar's success for the kinds a fetch meets most (NULL into a
  // variable with an indicator, a double into a number, a CHARACTER value
  // into text), without its levels of catching: 1 when stored with what
  // StoreToVar leaves; 0, nothing written, when StoreToVar must do it.
  int StoreHeld(const CTavValue* value, CTavDDA* area);
  friend class CTavVarBindArray;
};

// The fixed array of bindings of one statement's parameters or result
// columns.
class CTavVarBindArray : public CTavObject {
 public:
  // n empty bindings; raises 40968 when they cannot be allocated (a
  // negative n also 40968).
  explicit CTavVarBindArray(int32_t n);
  // Destroys every binding.
  ~CTavVarBindArray() override;
  CTavVarBindArray(const CTavVarBindArray&) = delete;
  CTavVarBindArray& operator=(const CTavVarBindArray&) = delete;
  CTavObject* Clone() const override { return nullptr; }

  int32_t Count() const { return mItemCount; }
  // Binding i; null for i outside 0..Count()-1.
  CTavVarBind* At(int32_t i) const;
  // 1 when every binding has a value (also for an empty array).
  int AllBound() const;
  // LoadFromVar for every binding in order; the answer of the first that
  // does not answer 1, else 1.
  int LoadAll();
  // Target i of `area` stored into binding i for every i, each in a TRY
  // level of its own (a failing column leaves its condition in the area
  // and the others are still stored); 0 when a target holds no value or
  // there are fewer targets than bindings. Answers 1.
  int StoreRow(CTavDDA* area);

  CTavVarBind* mItems = nullptr;  // mItemCount bindings, owned
  int32_t mItemCount = 0;
};
