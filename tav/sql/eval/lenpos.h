// Expression and query evaluation: the numeric functions on strings and
// datetimes — POSITION (a IN b), CHAR_LENGTH, OCTET_LENGTH, BIT_LENGTH and
// EXTRACT (field FROM d). Parse and executable forms share one class each.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/node.h"

// EXTRACT of a field the operand does not have (or a field code outside
// 0-7 at evaluation).
inline constexpr TavConditionCode kTavErrWrongExtractField = 0x3713;  // 37019

// EXTRACT field codes.
inline constexpr int32_t kTavFieldYear = 0;
inline constexpr int32_t kTavFieldMonth = 1;
inline constexpr int32_t kTavFieldDay = 2;
inline constexpr int32_t kTavFieldHour = 3;
inline constexpr int32_t kTavFieldMinute = 4;
inline constexpr int32_t kTavFieldSecond = 5;
inline constexpr int32_t kTavFieldTimezoneHour = 6;
inline constexpr int32_t kTavFieldTimezoneMinute = 7;

// Compile contract shared by all five classes: the operands are compiled in
// order, each with its own copy of the compile context (an outer reference
// in any operand sets cc->mCorrelated, so a later local one cannot hide
// it); an operand without a type
// is offered a template through Bind (nullable 1); a typed operand of a
// class the function does not take raises 37007 (EXTRACT: 37019 for a
// field the operand lacks). `column` receives the function's result type,
// its column name and nullability 1. When every operand is a literal the
// node folds: the answer is a literal holding the value. On a condition
// nothing built survives, `column` is cleared and this node is unchanged.
// Evaluate on a node that was never compiled raises 0A000.

// POSITION (left IN right); kind 85. left is the search string, right the
// source.
class CTavNodePosition : public CTavNodeBinary {
 public:
  CTavNodePosition() = default;
  // Clones the operands (a missing one stays missing); the value object is
  // not copied: a copy is a parse node.
  CTavNodePosition(const CTavNodePosition& other);
  CTavNodePosition& operator=(const CTavNodePosition&) = delete;
  ~CTavNodePosition() override = default;

  CTavNodePosition* Clone() const override;
  int32_t Kind() override;
  // "POSITION (" left " IN " right ")"; on failure `out` is emptied and the
  // condition raised again.
  int Print(CTavUcStr& out) override;
  // Both operands character (an untyped one is bound as CHARACTER(256));
  // result NUMERIC(4) named "POSITION".
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;
  // NULL when either operand is NULL (the source is not evaluated after a
  // NULL search string); else the 1-based position of the first occurrence
  // of the search text in the source (a fixed-length source searched as
  // padded to its length), 1 for an empty search string, 0 when absent.
  CTavValue* Evaluate(CTavExecContext* ec) override;
};

// The common part of CHAR_LENGTH, OCTET_LENGTH and BIT_LENGTH: one string
// operand, a NUMERIC(4) result. A dynamic parameter as operand is described
// as CHARACTER VARYING(256): the functions measure strings.
class CTavNodeLengthFn : public CTavNodeUnary {
 public:
  CTavNodeLengthFn() = default;
  // Clones the child; the value object is not copied.
  CTavNodeLengthFn(const CTavNodeLengthFn& other);
  CTavNodeLengthFn& operator=(const CTavNodeLengthFn&) = delete;
  ~CTavNodeLengthFn() override = default;

  // "<NAME> (" child ")"; on failure `out` is emptied and the condition
  // raised again.
  int Print(CTavUcStr& out) override;
  // The operand character or bit, else 37007; result NUMERIC(4) with the
  // function's column name.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;
  // NULL for a NULL operand, else the measure (Measure) of the operand's
  // length: the declared length of a fixed-length value, the current
  // length of a varying one (characters or bits).
  CTavValue* Evaluate(CTavExecContext* ec) override;

 protected:
  // The SQL function name as printed.
  virtual const char* FunctionName() const = 0;
  // The result column name clients see.
  virtual const char* ColumnName() const = 0;
  // The number the function answers for a value of length `length`; may
  // raise 37007 for a value of a class it cannot measure.
  virtual double Measure(const CTavValue& value, int32_t length) const = 0;
  // A new parse node of the same class without operands.
  virtual CTavNodeLengthFn* NewEmpty() const = 0;
};

// CHAR_LENGTH (s); kind 86. Characters of a character value, bits of a bit
// value; column "CHAR_LEHGTH".
class CTavNodeCharLength : public CTavNodeLengthFn {
 public:
  CTavNodeCharLength() = default;
  CTavNodeCharLength(const CTavNodeCharLength& other) = default;
  ~CTavNodeCharLength() override = default;
  CTavNodeCharLength* Clone() const override;
  int32_t Kind() override;

 protected:
  const char* FunctionName() const override;
  const char* ColumnName() const override;
  double Measure(const CTavValue& value, int32_t length) const override;
  CTavNodeLengthFn* NewEmpty() const override;
};

// OCTET_LENGTH (s); kind 87. Two octets a character, bits / 8 rounded up;
// column "OCTET_LEHGTH".
class CTavNodeOctetLength : public CTavNodeLengthFn {
 public:
  CTavNodeOctetLength() = default;
  CTavNodeOctetLength(const CTavNodeOctetLength& other) = default;
  ~CTavNodeOctetLength() override = default;
  CTavNodeOctetLength* Clone() const override;
  int32_t Kind() override;

 protected:
  const char* FunctionName() const override;
  const char* ColumnName() const override;
  double Measure(const CTavValue& value, int32_t length) const override;
  CTavNodeLengthFn* NewEmpty() const override;
};

// BIT_LENGTH (s); kind 88. 16 bits a character, the bits of a bit value;
// a value of any other class raises 37007 at evaluation; column
// "BIT_LEHGTH".
class CTavNodeBitLength : public CTavNodeLengthFn {
 public:
  CTavNodeBitLength() = default;
  CTavNodeBitLength(const CTavNodeBitLength& other) = default;
  ~CTavNodeBitLength() override = default;
  CTavNodeBitLength* Clone() const override;
  int32_t Kind() override;

 protected:
  const char* FunctionName() const override;
  const char* ColumnName() const override;
  double Measure(const CTavValue& value, int32_t length) const override;
  CTavNodeLengthFn* NewEmpty() const override;
};

// EXTRACT (field FROM child); kind 89. The field code is HOUR after
// construction.
class CTavNodeExtract : public CTavNodeUnary {
 public:
  CTavNodeExtract() = default;
  // Clones the child and copies the field code; no value object.
  CTavNodeExtract(const CTavNodeExtract& other);
  CTavNodeExtract& operator=(const CTavNodeExtract&) = delete;
  ~CTavNodeExtract() override = default;

  void SetField(int32_t field) { mField = field; }
  int32_t Field() const { return mField; }

  CTavNodeExtract* Clone() const override;
  int32_t Kind() override;
  // "EXTRACT (" field name " FROM " child ")"; a code outside 0-7 prints no
  // name. On failure `out` is emptied and the condition raised again.
  int Print(CTavUcStr& out) override;
  // Operand by field: YEAR and MONTH take year-month intervals, DATE and
  // TIMESTAMP; DAY day-time intervals, DATE and TIMESTAMP; HOUR, MINUTE and
  // SECOND day-time intervals, TIME and TIMESTAMP; the time-zone fields
  // TIME and TIMESTAMP (37019 otherwise; 37007 for a class that is neither
  // datetime nor interval). An untyped operand is bound as TIMESTAMP(6).
  // The column is "EXTRACT" of NUMERIC(10,8) for SECOND, NUMERIC(6,0) else;
  // the value itself is DOUBLE PRECISION.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;
  // NULL for a NULL operand; else the field (SECOND with its fraction;
  // interval fields and zone parts as magnitudes; 0 for a field the
  // operand's qualifier lacks). A field code outside 0-7 raises 37019.
  CTavValue* Evaluate(CTavExecContext* ec) override;

 private:
  int32_t mField = kTavFieldHour;
};
