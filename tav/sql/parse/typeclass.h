// SQL statements and parser: CTavTypeClassSet, the set of data-type classes
// an expression can take. The parser knows no column types; it refuses only
// what no column type could make valid (a "||" over numbers, SUM over text).
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"

// Each word is 0 or 1 except the table-reference kind (0 none, 1 named
// table, 2 derived table, 3 joined table). The eight classes are numeric,
// character, bit, date, time, timestamp, year-month interval and day-time
// interval; the rest are markers the query productions read.
class CTavTypeClassSet : public CTavObject {
 public:
  // Every field 0.
  CTavTypeClassSet();
  // Copies every field, the NULL and DEFAULT markers included.
  CTavTypeClassSet(const CTavTypeClassSet& other);
  // Copies the classes, the set-function, subquery, column-reference and
  // typed-parameter markers and the table-reference kind; the NULL and
  // DEFAULT markers of this set stay as they were.
  CTavTypeClassSet& operator=(const CTavTypeClassSet& other);
  ~CTavTypeClassSet() override;

  // A new copy with every field (as the copy constructor); caller owns it.
  CTavObject* Clone() const override;
  // The eight classes, the NULL and DEFAULT markers and the table-reference
  // kind := 0; the set-function, subquery, column-reference and
  // typed-parameter markers keep their values.
  void Clear() override;
  // The eight classes := 1 (any type); markers untouched.
  void SetAll();

  // --- Classes ----------------------------------------------------------------------
  uint32_t Numeric() const { return mNumeric; }
  uint32_t Character() const { return mCharacter; }
  uint32_t Bit() const { return mBit; }
  uint32_t Date() const { return mDate; }
  uint32_t Time() const { return mTime; }
  uint32_t Timestamp() const { return mTimestamp; }
  uint32_t YearMonth() const { return mYearMonth; }
  uint32_t DayTime() const { return mDayTime; }
  void SetNumeric(uint32_t on) { mNumeric = on ? 1 : 0; }
  void SetCharacter(uint32_t on) { mCharacter = on ? 1 : 0; }
  void SetBit(uint32_t on) { mBit = on ? 1 : 0; }
  void SetDate(uint32_t on) { mDate = on ? 1 : 0; }
  void SetTime(uint32_t on) { mTime = on ? 1 : 0; }
  void SetTimestamp(uint32_t on) { mTimestamp = on ? 1 : 0; }
  void SetYearMonth(uint32_t on) { mYearMonth = on ? 1 : 0; }
  void SetDayTime(uint32_t on) { mDayTime = on ? 1 : 0; }
  // Date, time and timestamp together.
  void SetDatetime(uint32_t on);
  // Both interval words together.
  void SetInterval(uint32_t on);

  // 1 when date, time or timestamp is set.
  int IsDatetime() const;
  // 1 when either interval word is set.
  int IsInterval() const;
  // 1 when numeric, a datetime or an interval class is set.
  int IsArithmetic() const;
  // 1 when character or bit is set.
  int IsString() const;
  // 1 when no class is set.
  int IsEmpty() const;
  // Every class := this class and the other's; markers untouched.
  void Intersect(const CTavTypeClassSet& other);
  // 1 when some class is set in both.
  int Intersects(const CTavTypeClassSet& other) const;

  // --- Markers ----------------------------------------------------------------------
  uint32_t SetFunction() const { return mSetFunction; }
  uint32_t Subquery() const { return mSubquery; }
  uint32_t ColumnRef() const { return mColumnRef; }
  uint32_t TypedParam() const { return mTypedParam; }
  uint32_t NullElement() const { return mNull; }
  uint32_t DefaultElement() const { return mDefault; }
  uint32_t TableRefKind() const { return mTableRefKind; }
  void SetSetFunction(uint32_t on) { mSetFunction = on ? 1 : 0; }
  void SetSubquery(uint32_t on) { mSubquery = on ? 1 : 0; }
  void SetColumnRef(uint32_t on) { mColumnRef = on ? 1 : 0; }
  void SetTypedParam(uint32_t on) { mTypedParam = on ? 1 : 0; }
  void SetNullElement(uint32_t on) { mNull = on ? 1 : 0; }
  void SetDefaultElement(uint32_t on) { mDefault = on ? 1 : 0; }
  // 0 to 3 as above; other values are stored as given.
  void SetTableRefKind(uint32_t kind) { mTableRefKind = kind; }

 private:
  uint32_t mNumeric;
  uint32_t mCharacter;
  uint32_t mBit;
  uint32_t mDate;
  uint32_t mTime;
  uint32_t mTimestamp;
  uint32_t mYearMonth;
  uint32_t mDayTime;
  uint32_t mSetFunction;
  uint32_t mSubquery;
  uint32_t mColumnRef;
  uint32_t mTypedParam;
  uint32_t mNull;
  uint32_t mDefault;
  uint32_t mTableRefKind;
};

// A type list: a CTavList of CTavTypeClassSet objects, one per column or row
// element. Appends a copy of `classes` (the list owns it).
class CTavList;
void TavAppendClassSet(CTavList& types, const CTavTypeClassSet& classes);
