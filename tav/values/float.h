// SQL values: CTavFloat, the value class of FLOAT(p): a twin of CTavDouble
// (double.h) whose precision p (0-32, default 16) belongs to the declared
// type: it chooses the text form, shows in the type name and the record and
// carries into the results of FLOAT's arithmetic. It never rounds the value.
//
// Binary operations with another numeric value yield FLOAT(min(max(p1, p2),
// 32)), p1 and p2 the two operands' Precision; with a scalar FLOAT(16). The
// in-place operators, SetValue, Negate, Increment and Decrement keep p.
// Everything else (NULL rules, 22012, the setters and getters and their
// conditions) is as double.h states for the three approximate classes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "tav/values/double.h"

class CTavFloat : public CTavApproxValue {
 public:
  // FLOAT(16), value 0.0, NULL.
  CTavFloat();
  // FLOAT(min(p, 32)), value 0.0, NULL.
  explicit CTavFloat(uint32_t p);
  // Precision, scale, value and null flag; the attached object is cloned.
  CTavFloat(const CTavFloat& other);
  ~CTavFloat() override;

  // A new FLOAT of the same precision equal to this one, owned by the caller.
  CTavValue* Clone() const override;
  int32_t TypeCode() const override { return kTavTypeFloat; }
  // "FLOAT" for p = 16, else "FLOAT(p)"; 1.
  int PrintType(CTavUcStr* out) const override;

  CTavFloat& SetValue(const CTavNum& x) { SetFrom(x); return *this; }
  CTavFloat& SetValue(int16_t x) { SetFrom(double(x)); return *this; }
  CTavFloat& SetValue(int32_t x) { SetFrom(double(x)); return *this; }
  CTavFloat& SetValue(double x) { SetFrom(x); return *this; }

  CTavFloat& operator+=(const CTavNum& x) { Apply(Op::kAdd, x); return *this; }
  CTavFloat& operator+=(int16_t x) { Apply(Op::kAdd, double(x)); return *this; }
  CTavFloat& operator+=(int32_t x) { Apply(Op::kAdd, double(x)); return *this; }
  CTavFloat& operator+=(double x) { Apply(Op::kAdd, x); return *this; }
  CTavFloat& operator-=(const CTavNum& x) { Apply(Op::kSubtract, x); return *this; }
  CTavFloat& operator-=(int16_t x) { Apply(Op::kSubtract, double(x)); return *this; }
  CTavFloat& operator-=(int32_t x) { Apply(Op::kSubtract, double(x)); return *this; }
  CTavFloat& operator-=(double x) { Apply(Op::kSubtract, x); return *this; }
  CTavFloat& operator*=(const CTavNum& x) { Apply(Op::kMultiply, x); return *this; }
  CTavFloat& operator*=(int16_t x) { Apply(Op::kMultiply, double(x)); return *this; }
  CTavFloat& operator*=(int32_t x) { Apply(Op::kMultiply, double(x)); return *this; }
  CTavFloat& operator*=(double x) { Apply(Op::kMultiply, x); return *this; }
  CTavFloat& operator/=(const CTavNum& x) { Apply(Op::kDivide, x); return *this; }
  CTavFloat& operator/=(int16_t x) { Apply(Op::kDivide, double(x)); return *this; }
  CTavFloat& operator/=(int32_t x) { Apply(Op::kDivide, double(x)); return *this; }
  CTavFloat& operator/=(double x) { Apply(Op::kDivide, x); return *this; }

  CTavFloat& Negate() { Flip(); return *this; }
  CTavFloat& Increment() { AddScalar(1.0); return *this; }
  CTavFloat& Decrement() { AddScalar(-1.0); return *this; }

  // this op x, a new FLOAT; x a scalar, a FLOAT or a value of an exact
  // class (FLOAT with REAL or DOUBLE PRECISION is their operation).
  template <class T>
    requires(TavExactClass<T> || std::is_same_v<T, CTavFloat>)
  CTavFloat Add(const T& x) const { return Binary(Op::kAdd, *this, static_cast<const CTavNum&>(x)); }
  CTavFloat Add(int16_t x) const { return Binary(Op::kAdd, *this, double(x)); }
  CTavFloat Add(int32_t x) const { return Binary(Op::kAdd, *this, double(x)); }
  CTavFloat Add(double x) const { return Binary(Op::kAdd, *this, x); }
  template <class T>
    requires(TavExactClass<T> || std::is_same_v<T, CTavFloat>)
  CTavFloat Subtract(const T& x) const { return Binary(Op::kSubtract, *this, static_cast<const CTavNum&>(x)); }
  CTavFloat Subtract(int16_t x) const { return Binary(Op::kSubtract, *this, double(x)); }
  CTavFloat Subtract(int32_t x) const { return Binary(Op::kSubtract, *this, double(x)); }
  CTavFloat Subtract(double x) const { return Binary(Op::kSubtract, *this, x); }
  template <class T>
    requires(TavExactClass<T> || std::is_same_v<T, CTavFloat>)
  CTavFloat Multiply(const T& x) const { return Binary(Op::kMultiply, *this, static_cast<const CTavNum&>(x)); }
  CTavFloat Multiply(int16_t x) const { return Binary(Op::kMultiply, *this, double(x)); }
  CTavFloat Multiply(int32_t x) const { return Binary(Op::kMultiply, *this, double(x)); }
  CTavFloat Multiply(double x) const { return Binary(Op::kMultiply, *this, x); }
  template <class T>
    requires(TavExactClass<T> || std::is_same_v<T, CTavFloat>)
  CTavFloat Divide(const T& x) const { return Binary(Op::kDivide, *this, static_cast<const CTavNum&>(x)); }
  CTavFloat Divide(int16_t x) const { return Binary(Op::kDivide, *this, double(x)); }
  CTavFloat Divide(int32_t x) const { return Binary(Op::kDivide, *this, double(x)); }
  CTavFloat Divide(double x) const { return Binary(Op::kDivide, *this, x); }

  // x op f with the FLOAT f on the right, a new FLOAT; x a scalar or a
  // value of an exact class.
  template <TavExactClass T>
  friend CTavFloat Add(const T& x, const CTavFloat& f) { return Binary(Op::kAdd, static_cast<const CTavNum&>(x), f); }
  friend CTavFloat Add(int16_t x, const CTavFloat& f) { return Binary(Op::kAdd, double(x), f); }
  friend CTavFloat Add(int32_t x, const CTavFloat& f) { return Binary(Op::kAdd, double(x), f); }
  friend CTavFloat Add(double x, const CTavFloat& f) { return Binary(Op::kAdd, x, f); }
  template <TavExactClass T>
  friend CTavFloat Subtract(const T& x, const CTavFloat& f) {
    return Binary(Op::kSubtract, static_cast<const CTavNum&>(x), f);
  }
  friend CTavFloat Subtract(int16_t x, const CTavFloat& f) { return Binary(Op::kSubtract, double(x), f); }
  friend CTavFloat Subtract(int32_t x, const CTavFloat& f) { return Binary(Op::kSubtract, double(x), f); }
  friend CTavFloat Subtract(double x, const CTavFloat& f) { return Binary(Op::kSubtract, x, f); }
  template <TavExactClass T>
  friend CTavFloat Multiply(const T& x, const CTavFloat& f) {
    return Binary(Op::kMultiply, static_cast<const CTavNum&>(x), f);
  }
  friend CTavFloat Multiply(int16_t x, const CTavFloat& f) { return Binary(Op::kMultiply, double(x), f); }
  friend CTavFloat Multiply(int32_t x, const CTavFloat& f) { return Binary(Op::kMultiply, double(x), f); }
  friend CTavFloat Multiply(double x, const CTavFloat& f) { return Binary(Op::kMultiply, x, f); }
  template <TavExactClass T>
  friend CTavFloat Divide(const T& x, const CTavFloat& f) {
    return Binary(Op::kDivide, static_cast<const CTavNum&>(x), f);
  }
  friend CTavFloat Divide(int16_t x, const CTavFloat& f) { return Binary(Op::kDivide, double(x), f); }
  friend CTavFloat Divide(int32_t x, const CTavFloat& f) { return Binary(Op::kDivide, double(x), f); }
  friend CTavFloat Divide(double x, const CTavFloat& f) { return Binary(Op::kDivide, x, f); }

 private:
  // The precision of a result with two value operands: the larger of the
  // two (as unsigned numbers), at most 32.
  static uint32_t ResultPrecision(const CTavNum& a, const CTavNum& b) {
    return std::min(std::max(uint32_t(a.Precision()), uint32_t(b.Precision())), kTavFloatMaxPrecision);
  }
  static CTavFloat Binary(Op op, const CTavNum& a, const CTavNum& b) {
    CTavFloat result(ResultPrecision(a, b));
    Compute(result, op, a, b);
    return result;
  }
  // A scalar operand gives the default precision, whatever p the FLOAT has.
  static CTavFloat Binary(Op op, const CTavNum& a, double b) {
    CTavFloat result;
    Compute(result, op, a, b);
    return result;
  }
  static CTavFloat Binary(Op op, double a, const CTavNum& b) {
    CTavFloat result;
    Compute(result, op, a, b);
    return result;
  }
  uint32_t DefaultPrecision() const override { return kTavFloatDefaultPrecision; }
  // p travels as a declared number and sizes the text form: a record
  // carrying more than 32 is refused.
  bool HoldsPrecision(uint32_t p) const override { return p <= kTavFloatMaxPrecision; }
  int FormatText(char* buffer, int32_t size) const override;
};
