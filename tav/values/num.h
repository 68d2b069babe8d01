// SQL values: the numeric bases. CTavNum holds precision and scale and adds
// the conversions AsShort/AsLong/AsDouble and the typed comparison grid;
// CTavExactNum (INTEGER, SMALLINT, DECIMAL, NUMERIC) compares exact
// operands with a tolerance of half a unit in the last place of the larger
// scale; CTavApproxNum (DOUBLE PRECISION, REAL, FLOAT) compares plain
// doubles. Every numeric arithmetic result is DOUBLE PRECISION.
#pragma once

#include <cstdint>

#include "tav/values/value.h"

// Largest scale of a numeric value.
constexpr uint32_t kTavMaxScale = 32;

class CTavExactNum;
class CTavApproxNum;

class CTavNum : public CTavValue {
 public:
  CTavNum(uint32_t precision, uint32_t scale);
  CTavNum(const CTavNum& other);

  int32_t Precision() const override { return int32_t(mPrecision); }
  int32_t Scale() const override { return int32_t(mScale); }
  int IsNumeric() const override { return 1; }
  // Another numeric value.
  int IsComparable(const CTavValue* other) const override;
  int IsAssignable(const CTavValue* other) const override;
  // A numeric or character value, or an interval of one field (codes 1-6).
  int IsCastable(const CTavValue* other) const override;
  // Numeric with numeric: a new DOUBLE PRECISION. An exact value times or
  // divided by a year-month interval: INTERVAL MONTH(6); by another
  // interval: INTERVAL DAY(6) TO SECOND(8). Null otherwise.
  CTavValue* AddType(const CTavValue* other) const override;
  CTavValue* SubtractType(const CTavValue* other) const override;
  CTavValue* MultiplyType(const CTavValue* other) const override;
  CTavValue* DivideType(const CTavValue* other) const override;

  // 0 in every numeric class.
  virtual int16_t AsShort() const;
  // The value as a long / double; 0 here, each class converts its own
  // (0 for NULL, except SMALLINT, which answers its held number).
  virtual int32_t AsLong() const;
  virtual double AsDouble() const;

  // The comparison grid: this value is the left operand; 1 true, 0 false;
  // 0 when this value or a value operand is NULL. In C++ the 32-bit long
  // and int operands are one type (int32_t), and the three approximate and
  // four exact classes each share one overload through their base.
  virtual int IsGreater(int32_t x) const;
  virtual int IsGreater(double x) const;
  virtual int IsGreater(int16_t x) const;
  virtual int IsGreater(const CTavApproxNum& x) const;
  virtual int IsGreater(const CTavExactNum& x) const;
  virtual int IsGreaterEqual(int32_t x) const;
  virtual int IsGreaterEqual(double x) const;
  virtual int IsGreaterEqual(int16_t x) const;
  virtual int IsGreaterEqual(const CTavApproxNum& x) const;
  virtual int IsGreaterEqual(const CTavExactNum& x) const;
  virtual int IsEqual(int32_t x) const;
  virtual int IsEqual(double x) const;
  virtual int IsEqual(int16_t x) const;
  virtual int IsEqual(const CTavApproxNum& x) const;
  virtual int IsEqual(const CTavExactNum& x) const;
  virtual int IsLessEqual(int32_t x) const;
  virtual int IsLessEqual(double x) const;
  virtual int IsLessEqual(int16_t x) const;
  virtual int IsLessEqual(const CTavApproxNum& x) const;
  virtual int IsLessEqual(const CTavExactNum& x) const;
  virtual int IsLess(int32_t x) const;
  virtual int IsLess(double x) const;
  virtual int IsLess(int16_t x) const;
  virtual int IsLess(const CTavApproxNum& x) const;
  virtual int IsLess(const CTavExactNum& x) const;
  virtual int IsNotEqual(int32_t x) const;
  virtual int IsNotEqual(double x) const;
  virtual int IsNotEqual(int16_t x) const;
  virtual int IsNotEqual(const CTavApproxNum& x) const;
  virtual int IsNotEqual(const CTavExactNum& x) const;

 protected:
  uint32_t mPrecision;
  uint32_t mScale;  // 0-32; the comparisons take a larger one as 32
};

// The value as a CTavNum when it is one, else null. Only CTavNum and the
// classes below it answer IsNumeric, so a virtual call settles it where a
// dynamic_cast would search the class hierarchy on every row a comparison,
// an assignment or an arithmetic operator handles.
inline const CTavNum* TavAsNum(const CTavValue* value) {
  return value && value->IsNumeric() ? static_cast<const CTavNum*>(value) : nullptr;
}

class CTavExactNum : public CTavNum {
 public:
  using CTavNum::CTavNum;
  int IsExact() const override { return 1; }

  int IsGreater(int32_t x) const override;
  int IsGreater(double x) const override;
  int IsGreater(int16_t x) const override;
  int IsGreater(const CTavApproxNum& x) const override;
  int IsGreater(const CTavExactNum& x) const override;
  int IsGreaterEqual(int32_t x) const override;
  int IsGreaterEqual(double x) const override;
  int IsGreaterEqual(int16_t x) const override;
  int IsGreaterEqual(const CTavApproxNum& x) const override;
  int IsGreaterEqual(const CTavExactNum& x) const override;
  int IsEqual(int32_t x) const override;
  int IsEqual(double x) const override;
  int IsEqual(int16_t x) const override;
  int IsEqual(const CTavApproxNum& x) const override;
  int IsEqual(const CTavExactNum& x) const override;
  int IsLessEqual(int32_t x) const override;
  int IsLessEqual(double x) const override;
  int IsLessEqual(int16_t x) const override;
  int IsLessEqual(const CTavApproxNum& x) const override;
  int IsLessEqual(const CTavExactNum& x) const override;
  int IsLess(int32_t x) const override;
  int IsLess(double x) const override;
  int IsLess(int16_t x) const override;
  int IsLess(const CTavApproxNum& x) const override;
  int IsLess(const CTavExactNum& x) const override;
  int IsNotEqual(int32_t x) const override;
  int IsNotEqual(double x) const override;
  int IsNotEqual(int16_t x) const override;
  int IsNotEqual(const CTavApproxNum& x) const override;
  int IsNotEqual(const CTavExactNum& x) const override;
};

class CTavApproxNum : public CTavNum {
 public:
  using CTavNum::CTavNum;
  int IsApproximate() const override { return 1; }

  int IsGreater(int32_t x) const override;
  int IsGreater(double x) const override;
  int IsGreater(int16_t x) const override;
  int IsGreater(const CTavApproxNum& x) const override;
  int IsGreater(const CTavExactNum& x) const override;
  int IsGreaterEqual(int32_t x) const override;
  int IsGreaterEqual(double x) const override;
  int IsGreaterEqual(int16_t x) const override;
  int IsGreaterEqual(const CTavApproxNum& x) const override;
  int IsGreaterEqual(const CTavExactNum& x) const override;
  int IsEqual(int32_t x) const override;
  int IsEqual(double x) const override;
  int IsEqual(int16_t x) const override;
  int IsEqual(const CTavApproxNum& x) const override;
  int IsEqual(const CTavExactNum& x) const override;
  int IsLessEqual(int32_t x) const override;
  int IsLessEqual(double x) const override;
  int IsLessEqual(int16_t x) const override;
  int IsLessEqual(const CTavApproxNum& x) const override;
  int IsLessEqual(const CTavExactNum& x) const override;
  int IsLess(int32_t x) const override;
  int IsLess(double x) const override;
  int IsLess(int16_t x) const override;
  int IsLess(const CTavApproxNum& x) const override;
  int IsLess(const CTavExactNum& x) const override;
  int IsNotEqual(int32_t x) const override;
  int IsNotEqual(double x) const override;
  int IsNotEqual(int16_t x) const override;
  int IsNotEqual(const CTavApproxNum& x) const override;
  int IsNotEqual(const CTavExactNum& x) const override;
};
