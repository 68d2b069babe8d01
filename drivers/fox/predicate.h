// FoxPro driver: record predicates. Each tests one column condition, or a
// closed range of two, directly on the bytes of a .dbf record, and points the
// cursor's index key rows at the condition values an index range needs.
#pragma once

#include <cstdint>

#include "drivers/fox/layout.h"
#include "tav/foundation/object.h"
#include "drivers/common/drvcommon.h"
#include "tav/foundation/ucstr.h"

struct CTavCharSet;
struct CTavCollation;
class CTavColumnCondList;
class CTavValue;

// Condition kinds handed to driver cursors.
inline constexpr int32_t kTavFoxCondGreater = kTavDrvCondGreater;
inline constexpr int32_t kTavFoxCondGreaterEqual = kTavDrvCondGreaterEqual;
inline constexpr int32_t kTavFoxCondEqual = kTavDrvCondEqual;
inline constexpr int32_t kTavFoxCondLessEqual = kTavDrvCondLessEqual;
inline constexpr int32_t kTavFoxCondLess = kTavDrvCondLess;
inline constexpr int32_t kTavFoxCondNotEqual = kTavDrvCondNotEqual;
inline constexpr int32_t kTavFoxCondIsNull = kTavDrvCondIsNull;

// The fields are filled by the cursor that makes the predicate, before
// Prepare. mOffset + mLength must lie within the record that Test is given;
// the cursor takes both from the table's column list.
class CTavFoxPredicate : public CTavObject {
 public:
  CTavFoxPredicate() = default;
  ~CTavFoxPredicate() override = default;
  CTavFoxPredicate(const CTavFoxPredicate&) = delete;
  CTavFoxPredicate& operator=(const CTavFoxPredicate&) = delete;

  // Takes the values of conditions mCond (and mCond2 when mKind2 is not 0)
  // from `conditions`. When mWeight is 0 (the index enforces this predicate)
  // lowKeyRow[mColumn] is pointed at the first value and, when highKeyRow is
  // not null, highKeyRow[mColumn] at the second value (or the first when
  // there is no second bound); the key rows are arrays with one entry per
  // table column (either may be null when mWeight is not 0). *widen is set
  // to 1 (never cleared) when an upper character bound is longer than the
  // column, so the cursor takes the upper end of its range inclusively.
  // Answers 1, or 0 when no record can match: a NULL condition value, a
  // character equality longer than the column, or a value that does not
  // convert to the column's kind. Kind 99 prepares nothing and answers 1.
  // A condition number outside the list raises 0xA011 (0 when the raise
  // returns).
  virtual int Prepare(CTavColumnCondList* conditions, CTavValue** lowKeyRow, CTavValue** highKeyRow,
                      int* widen) = 0;
  // 1 when the field of `record` (the whole record, deletion byte first)
  // passes the condition(s), else 0. REQUIRES: a successful Prepare. Reads
  // only the field, allocates nothing.
  virtual int Test(const uint8_t* record) = 0;

  int32_t mWeight = 0;   // ordering weight; 0: the index range enforces it
  int32_t mColumn = 0;   // column number in the table
  int32_t mOffset = 0;   // field offset in the record
  int32_t mLength = 0;   // field length in bytes
  int32_t mCond = 0;     // number of the (lower) condition in the list
  int32_t mKind = 0;     // kTavFoxCond*
  int32_t mCond2 = 0;    // number of the upper bound's condition
  int32_t mKind2 = 0;    // 68 or 69; 0 when there is no second bound
  const CTavCharSet* mCharSet = nullptr;          // the cursor's; not owned
  const CTavCollation* mCollationObj = nullptr;   // the table's; not owned

  // Pass or fail of kind `kind` (first bound, 65-70) for c = field <=> value
  // (negative when the field sorts first); 0 for any other kind.
  static int PassFirst(int32_t kind, int32_t c);

 protected:
  // The value of condition `index`, or null when it is NULL or no value.
  CTavValue* ConditionValue(CTavColumnCondList* conditions, int32_t index);
  // The key-row step shared by the three classes.
  void PointKeyRows(CTavValue* first, CTavValue* second, CTavValue** lowKeyRow, CTavValue** highKeyRow);
  // The second bound's check for c2 = field <=> second value.
  static int PassSecond(int32_t kind2, int32_t c2);
};

// C and L columns. Values and fields are compared through the collation and
// character set, unpadded, after trailing blanks are dropped on both sides
// (a blank field is NULL).
class CTavFoxCharPredicate : public CTavFoxPredicate {
 public:
  CTavFoxCharPredicate() = default;
  ~CTavFoxCharPredicate() override = default;
  int Prepare(CTavColumnCondList* conditions, CTavValue** lowKeyRow, CTavValue** highKeyRow,
              int* widen) override;
  int Test(const uint8_t* record) override;

  CTavUcStr mText;   // the first condition value, trailing blanks dropped
  CTavUcStr mText2;  // the second, likewise

 private:
  // The field's text, ended after its last non-blank byte (C fields are at
  // most kTavFoxMaxCharLength bytes).
  char mField[kTavFoxMaxCharLength + 1] = {};
};

// N and F columns: the field text read as a decimal number. Blanks and '*'
// at the end of a field are skipped; nothing left is NULL.
class CTavFoxNumPredicate : public CTavFoxPredicate {
 public:
  CTavFoxNumPredicate() = default;
  ~CTavFoxNumPredicate() override = default;
  int Prepare(CTavColumnCondList* conditions, CTavValue** lowKeyRow, CTavValue** highKeyRow,
              int* widen) override;
  int Test(const uint8_t* record) override;

  double mNumber = 0;
  double mNumber2 = 0;
  // The field as the last Test parsed it: the record it read (null when it
  // parsed none), the number and the bytes the parse consumed. The cursor
  // decodes a passing record's field from these instead of parsing again.
  const uint8_t* mParsedRecord = nullptr;
  double mParsed = 0;
  int32_t mParsedConsumed = 0;
};

// D columns: the 8 field bytes (YYYYMMDD) against the condition dates in the
// same form, byte by byte; eight blanks are NULL.
class CTavFoxDatePredicate : public CTavFoxPredicate {
 public:
  CTavFoxDatePredicate() = default;
  ~CTavFoxDatePredicate() override = default;
  int Prepare(CTavColumnCondList* conditions, CTavValue** lowKeyRow, CTavValue** highKeyRow,
              int* widen) override;
  int Test(const uint8_t* record) override;

  char mDate[9] = {};   // 8 digits, then NUL
  char mDate2[9] = {};

 private:
  // Years above 9999 have no 8-digit form: such a bound sorts after every
  // field.
  bool mDateAbove = false;
  bool mDate2Above = false;
};
