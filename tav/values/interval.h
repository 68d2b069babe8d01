// SQL values: the interval qualifier CTavIntervalQual (a type template of
// code 10 that never holds a value) and the interval base CTavInterval,
// which adds the sign flag and the result types of interval arithmetic.
// The concrete classes are CTavIntervalYM (year-month, codes 1, 2, 7) and
// CTavIntervalDT (day-time, codes 3-6 and 8-13); they keep the magnitude
// of a value and its sign apart.
#pragma once

#include <cstdint>

#include "tav/values/value.h"

// Interval qualifier codes.
constexpr int32_t kTavIvYear = 1;
constexpr int32_t kTavIvMonth = 2;
constexpr int32_t kTavIvDay = 3;
constexpr int32_t kTavIvHour = 4;
constexpr int32_t kTavIvMinute = 5;
constexpr int32_t kTavIvSecond = 6;
constexpr int32_t kTavIvYearToMonth = 7;
constexpr int32_t kTavIvDayToHour = 8;
constexpr int32_t kTavIvDayToMinute = 9;
constexpr int32_t kTavIvDayToSecond = 10;
constexpr int32_t kTavIvHourToMinute = 11;
constexpr int32_t kTavIvHourToSecond = 12;
constexpr int32_t kTavIvMinuteToSecond = 13;

// Largest leading field precision and fractional seconds precision.
constexpr uint32_t kTavIvMaxLeading = 6;
constexpr uint32_t kTavIvMaxFraction = 8;
constexpr uint32_t kTavIvDefaultLeading = 4;

// 1 for the year-month codes (1, 2, 7); 3 for every other code (0,
// negative and above 13 included).
int TavIntervalClass(int32_t code);

class CTavIntervalQual : public CTavValue {
 public:
  // Code 0 (no qualifier), leading precision 4, fractional precision 0, NULL.
  CTavIntervalQual();
  // The code as given (unchecked); the precision through
  // SetLeadingPrecision; fractional precision 0.
  CTavIntervalQual(int32_t code, uint32_t leading);
  // The code and both precisions; the copy is NULL with nothing attached
  // (a type copy: see CTavInterval's copy constructor for a value copy).
  CTavIntervalQual(const CTavIntervalQual& other);
  // Copies the code and both precisions (not the null flag, not a value);
  // assignment to itself changes nothing.
  CTavIntervalQual& operator=(const CTavIntervalQual& other);
  ~CTavIntervalQual() override;

  // Stores p when below 7, else 4 (unsigned: a negative argument is large).
  void SetLeadingPrecision(uint32_t p);
  // Stores p when below 9, else 0.
  void SetFractionalPrecision(uint32_t p);
  // The common-type tie-break of two interval types: 1 when this type is
  // taken, 0 when the other is, -1 for a code outside 1-13; 1 for a null
  // other.
  int EndsFinerThan(const CTavIntervalQual* other) const;
  // Stores the code; the base takes any code and answers 1. The concrete
  // classes refuse the codes of the other class (0, code kept).
  virtual int SetQualifier(int32_t code);

  // --- Operations of CTavValue --------------------------------------------------------
  // A bare qualifier with the same code and precisions, NULL.
  CTavValue* Clone() const override;
  // A qualifier writes and reads nothing.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;
  int32_t TypeCode() const override { return kTavTypeInterval; }
  int32_t IntervalCode() const override { return mCode; }
  int32_t LeadingPrecision() const override { return int32_t(mLeading); }
  int32_t FractionalPrecision() const override { return int32_t(mFraction); }
  // By the code, with n = leading precision + 1 and f = fractional
  // precision: 1-5 n; 6 n+f+1; 7, 8, 11 n+3; 9 n+6; 10 n+f+9; 12 n+f+6;
  // 13 n+f+3; any other 0.
  int32_t DisplayLength() const override;
  int IsInterval() const override { return 1; }
  int IsYearMonth() const override;
  int IsDayTime() const override;
  // 1 when both are year-month or both day-time intervals; 0 otherwise
  // (null included).
  int IsComparable(const CTavValue* other) const override;
  int IsAssignable(const CTavValue* other) const override;
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;
  int32_t DataSize() const override;
  // The qualifier text without the word INTERVAL ("DAY(6) TO SECOND(8)");
  // a code outside 1-13 leaves `out` as it was. Answers 1.
  int PrintType(CTavUcStr* out) const override;
  // A qualifier has no literal: 0, `out` untouched.
  int PrintLiteral(CTavUcStr* out) const override;

 protected:
  int32_t mCode;       // qualifier code, 0 = none
  uint32_t mLeading;   // leading field precision, 0-6
  uint32_t mFraction;  // fractional seconds precision, 0-8
};

class CTavInterval : public CTavIntervalQual {
 public:
  // The qualifier default, sign flag 0.
  CTavInterval();
  // The code as given, the precision through SetLeadingPrecision, sign 0.
  CTavInterval(int32_t code, uint32_t leading);
  // Qualifier, sign, null flag and a clone of the attached object.
  CTavInterval(const CTavInterval& other);
  ~CTavInterval() override;

  // 1 = negative, 0 = positive or zero; callers pass 0 or 1.
  void SetNegative(int32_t flag) { mNegative = flag; }
  int IsNegative() const { return mNegative; }

  // Result types (a new NULL value owned by the caller, or null): + and -
  // of two intervals of one class give INTERVAL MONTH(6) or INTERVAL
  // DAY(6) TO SECOND(8); + with a datetime is the datetime's AddType; * and
  // / with a non-interval are the other's MultiplyType; null otherwise
  // (also for a null other).
  CTavValue* AddType(const CTavValue* other) const override;
  CTavValue* SubtractType(const CTavValue* other) const override;
  CTavValue* MultiplyType(const CTavValue* other) const override;
  CTavValue* DivideType(const CTavValue* other) const override;
  // "INTERVAL " and the qualifier text; 1.
  int PrintType(CTavUcStr* out) const override;

 protected:
  int32_t mNegative;
};
