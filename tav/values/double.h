// SQL values: the approximate numeric classes CTavDouble (DOUBLE PRECISION,
// the result class of every numeric arithmetic, SUM and AVG) and CTavReal
// (REAL), and the base CTavApproxValue they share with CTavFloat (float.h).
//
// Each holds one 64-bit IEEE 754 double. REAL is not narrowed to 32 bits and
// the precision field (64, 32, or FLOAT's p) is a declared number only: it
// never limits the stored value or its arithmetic. A value may be an
// infinity (a text such as 1E999, an overflowing product) or NaN; neither
// passes the range test of a conversion to an integer (22003), and their
// text forms are "1E+999", "-1E+999" and "NaN" (numtext.h).
//
// Failures are raised with TavRaise (posted, then thrown to the innermost
// TRY level). When the raise returns the failing setter or getter answers
// 0, and the object, the output or a binary result (NULL) are as before.
//
// The arithmetic family. The operand x of SetValue, of the in-place
// operators and of the binary operations is a numeric value object of one
// of the classes the form takes, or a scalar (int16_t, int32_t — the 32-bit
// int and long — or double, converted exactly). A value operand is read
// through IsNull and AsDouble. SetValue and the in-place operators take
// every numeric class, and so take any numeric value as a CTavNum; the
// binary operations take the classes of their form only, so that each
// pair of classes has one operation and one result class. Every pair of numeric value objects holding a
// DOUBLE PRECISION is computed by CTavDouble and yields DOUBLE PRECISION;
// every other pair holding a REAL is computed by CTavReal and yields REAL;
// FLOAT computes the pairs holding a FLOAT and neither of the two:
//
//   form                          CTavDouble      CTavReal        CTavFloat
//   SetValue, +=, -=, *=, /=      all seven       all seven       all seven
//   member Add ... Divide         all seven       all but DOUBLE  exact, FLOAT
//   free Add ... Divide (x, obj)  all but DOUBLE  exact, FLOAT    exact
//
// The binary operations return a new value (owned by the caller); it is
// NULL when an operand is NULL. Only division tests its divisor: a divisor
// equal to 0.0 (either sign; an integer 0) raises 22012 and the result, or
// the object of /=, stays as it was. A NaN divisor is no zero: the quotient
// is NaN. Nothing tests for overflow: an overflowing result is an infinity.
#pragma once

#include <cstdint>
#include <type_traits>

#include "tav/foundation/codes.h"
#include "tav/values/num.h"

class CTavInteger;
class CTavSmallint;
class CTavDecimal;
class CTavNumeric;
class CTavFloat;
class CTavReal;
class CTavDouble;

inline constexpr TavConditionCode kTavApproxOutOfRange = 0x2203;      // 22003 numeric value out of range
inline constexpr TavConditionCode kTavApproxDivisionByZero = 0x220C;  // 22012 division by zero
inline constexpr TavConditionCode kTavApproxBadCastText = 0x2212;     // 22018 invalid character value for cast
inline constexpr TavConditionCode kTavApproxCannotCast = 0x379B;      // 37155 Expression cannot be cast to the specified type

// Precision fields of the default constructors, and FLOAT's largest p.
inline constexpr uint32_t kTavDoublePrecision = 64;
inline constexpr uint32_t kTavRealPrecision = 32;
inline constexpr uint32_t kTavFloatDefaultPrecision = 16;
inline constexpr uint32_t kTavFloatMaxPrecision = 32;

// Bytes of a text that SetText reads; the rest is never looked at.
inline constexpr int32_t kTavApproxTextBytes = 64;

// --- Operand classes of the arithmetic families (the table above). ----------------
template <class T, class... Classes>
concept TavOneOfClasses = (std::is_same_v<T, Classes> || ...);

template <class T>
concept TavExactClass = TavOneOfClasses<T, CTavInteger, CTavSmallint, CTavDecimal, CTavNumeric>;

template <class T>
concept TavNumericClass = TavExactClass<T> || TavOneOfClasses<T, CTavFloat, CTavReal, CTavDouble>;

// The implementation the three approximate classes share: every operation
// of CTavValue but the class's type code, type name and clone. Not made by
// itself.
class CTavApproxValue : public CTavApproxNum {
 public:
  CTavApproxValue(const CTavApproxValue& other);
  CTavApproxValue& operator=(const CTavApproxValue&) = delete;
  ~CTavApproxValue() override;

  // --- CTavObject ----------------------------------------------------------------------
  // The value record: tag 0 the value (a double item) when not NULL; tag 1
  // the precision (a long item) when it differs from the class's default.
  // A NULL value of the default precision writes nothing (size 0); a value
  // of the default precision is 20 bytes, with a precision item 28.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  int PutRecord(CTavMessage& m, uint16_t tag) override;
  // Reads the record into this object: tag 0 makes it not NULL with that
  // value; a missing tag 0 leaves the null flag and the value as they were;
  // tag 1 sets the precision, a missing tag 1 keeps it. A malformed
  // non-empty record, an item of the wrong type or a precision the class
  // cannot hold (FLOAT: above 32) raises 0xA00C and changes nothing.
  // Answers 1, or 0 when the raise returned.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

  // --- Type ----------------------------------------------------------------------------
  // 25.
  int32_t DisplayLength() const override;
  // The 8 bytes of the held double in the host's order (little-endian),
  // whether NULL or not: copies min(8 - offset, size) bytes from byte
  // `offset` and answers their number; 0 for a null buffer, a size below 1
  // or an offset outside 0-7.
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;
  int32_t DataSize() const override { return 8; }

  // --- Setters: the precision never changes. ---------------------------------------
  // A NULL source: this NULL, 1. A numeric source: its AsDouble, unchecked
  // and unrounded. A character source: its text (260 bytes) through
  // SetText. An interval of one field (YEAR ... SECOND): that field's value
  // (SECOND with its fraction), negated for a negative interval; a field
  // beyond the 32-bit range raises 22003. Any other source raises 37155.
  int Assign(const CTavValue* source) override;
  // The first 64 units of the text: optional white space, an optional sign,
  // digits with an optional '.' and fraction, an optional exponent (C
  // locale, no inf, nan or hexadecimal forms); every unit after the number
  // must be white space (TavIsWSpace), else 22018. The empty string and a
  // string of white space give 0.
  int SetString(const CTavUcStr& text) override;
  // The same number in the first 64 bytes of `text` (a size above 64, or
  // negative, reads 64; a zero byte ends the text earlier). After the
  // number only blanks (0x20) may follow; any other byte (a tab included),
  // the empty text and a null text raise 22018. A text of blanks only gives
  // 0. An exponent too large gives an infinity of the number's sign, one
  // too small 0, without a condition.
  int SetText(const char* text, int32_t size) override;
  // The number as a double; not NULL; 1.
  int SetShort(int16_t value) override;
  int SetLong(int32_t value) override;
  int SetDouble(double value) override;

  // --- Getters: 0 for NULL with the output untouched. -------------------------------
  // GetText into 32 bytes, as a string of the active character set.
  int GetString(CTavUcStr* out) const override;
  // The text form (numtext.h: the class's formatter) trimmed of blanks:
  // at most size - 1 bytes copied, the rest of the first size - 1 bytes
  // zero-filled, buffer[size - 1] = 0 (a longer text is cut). NULL writes
  // buffer[0] = 0 and answers 0. A null buffer or a size below 1 answers 0
  // and writes nothing.
  int GetText(char* buffer, int32_t size) const override;
  // |value| > 32767 (before truncation; NaN and infinities too) raises
  // 22003; else the value truncated toward zero.
  int GetShort(int16_t* out) const override;
  // |value| > 2147483647 (NaN and infinities too) raises 22003; else the
  // value truncated toward zero (-2147483648.0 is out of range).
  int GetLong(int32_t* out) const override;
  int GetDouble(double* out) const override;

  // NULL: "null" and 0. A finite value: its approximate literal, the
  // shortest exponential digits that read back as the same double
  // (TavApproxLiteral: 1.0E0, never "1", which reads as an INTEGER, nor
  // FLOAT's p digits), and 1. An infinity or NaN, which no literal denotes:
  // the text form and 0.
  int PrintLiteral(CTavUcStr* out) const override;

  // 0 when NULL; the GetLong range test (22003, answering 0); else the value
  // truncated toward zero.
  int32_t AsLong() const override;
  // 0.0 when NULL, else the value.
  double AsDouble() const override;

 protected:
  enum class Op { kAdd, kSubtract, kMultiply, kDivide };

  // Value 0.0, scale 0, NULL.
  explicit CTavApproxValue(uint32_t precision);

  // The shared bodies of the arithmetic families (see the file comment).
  // SetValue: a NULL operand makes this NULL; `x` being this object changes
  // nothing.
  void SetFrom(const CTavNum& x);
  void SetFrom(double x);
  // In place: a NULL object stays NULL; a NULL operand makes it NULL.
  void Apply(Op op, const CTavNum& x);
  void Apply(Op op, double x);
  // result (NULL on entry) = a op b when neither is NULL.
  static void Compute(CTavApproxValue& result, Op op, const CTavNum& a, const CTavNum& b);
  static void Compute(CTavApproxValue& result, Op op, const CTavNum& a, double b);
  static void Compute(CTavApproxValue& result, Op op, double a, const CTavNum& b);
  // Negate, Increment, Decrement of a value that is not NULL.
  void AddScalar(double x) {
    if (!IsNull()) mValue += x;
  }
  void Flip() {
    if (!IsNull()) mValue = -mValue;
  }

  double mValue;  // read only while not NULL

 private:
  // The precision the class writes no item for.
  virtual uint32_t DefaultPrecision() const = 0;
  // Whether a received precision is one the class can hold.
  virtual bool HoldsPrecision(uint32_t) const { return true; }
  // The class's formatter into `buffer` (TavNumberText's contract).
  virtual int FormatText(char* buffer, int32_t size) const;
  // The record items, for the sizing and the writing pass alike.
  void WriteItems(CTavMessage& m) const;
};

// --- DOUBLE PRECISION --------------------------------------------------------------

class CTavDouble : public CTavApproxValue {
 public:
  // Precision 64, scale 0, value 0.0, NULL.
  CTavDouble();
  // Precision, scale, value and null flag; the attached object is cloned.
  CTavDouble(const CTavDouble& other);
  ~CTavDouble() override;

  // A new DOUBLE PRECISION equal to this one, owned by the caller.
  CTavValue* Clone() const override;
  int32_t TypeCode() const override { return kTavTypeDouble; }
  // "DOUBLE PRECISION"; 1.
  int PrintType(CTavUcStr* out) const override;

  // --- In place; each returns this object. -----------------------------------------
  CTavDouble& SetValue(const CTavNum& x) { SetFrom(x); return *this; }
  CTavDouble& SetValue(int16_t x) { SetFrom(double(x)); return *this; }
  CTavDouble& SetValue(int32_t x) { SetFrom(double(x)); return *this; }
  CTavDouble& SetValue(double x) { SetFrom(x); return *this; }

  CTavDouble& operator+=(const CTavNum& x) { Apply(Op::kAdd, x); return *this; }
  CTavDouble& operator+=(int16_t x) { Apply(Op::kAdd, double(x)); return *this; }
  CTavDouble& operator+=(int32_t x) { Apply(Op::kAdd, double(x)); return *this; }
  CTavDouble& operator+=(double x) { Apply(Op::kAdd, x); return *this; }
  CTavDouble& operator-=(const CTavNum& x) { Apply(Op::kSubtract, x); return *this; }
  CTavDouble& operator-=(int16_t x) { Apply(Op::kSubtract, double(x)); return *this; }
  CTavDouble& operator-=(int32_t x) { Apply(Op::kSubtract, double(x)); return *this; }
  CTavDouble& operator-=(double x) { Apply(Op::kSubtract, x); return *this; }
  CTavDouble& operator*=(const CTavNum& x) { Apply(Op::kMultiply, x); return *this; }
  CTavDouble& operator*=(int16_t x) { Apply(Op::kMultiply, double(x)); return *this; }
  CTavDouble& operator*=(int32_t x) { Apply(Op::kMultiply, double(x)); return *this; }
  CTavDouble& operator*=(double x) { Apply(Op::kMultiply, x); return *this; }
  CTavDouble& operator/=(const CTavNum& x) { Apply(Op::kDivide, x); return *this; }
  CTavDouble& operator/=(int16_t x) { Apply(Op::kDivide, double(x)); return *this; }
  CTavDouble& operator/=(int32_t x) { Apply(Op::kDivide, double(x)); return *this; }
  CTavDouble& operator/=(double x) { Apply(Op::kDivide, x); return *this; }

  // -value, value + 1, value - 1; a NULL object stays as it is.
  CTavDouble& Negate() { Flip(); return *this; }
  CTavDouble& Increment() { AddScalar(1.0); return *this; }
  CTavDouble& Decrement() { AddScalar(-1.0); return *this; }

  // --- this op x, a new DOUBLE PRECISION. ----------------------------------------------
  template <TavNumericClass T>
  CTavDouble Add(const T& x) const { return Binary(Op::kAdd, *this, static_cast<const CTavNum&>(x)); }
  CTavDouble Add(int16_t x) const { return Binary(Op::kAdd, *this, double(x)); }
  CTavDouble Add(int32_t x) const { return Binary(Op::kAdd, *this, double(x)); }
  CTavDouble Add(double x) const { return Binary(Op::kAdd, *this, x); }
  template <TavNumericClass T>
  CTavDouble Subtract(const T& x) const { return Binary(Op::kSubtract, *this, static_cast<const CTavNum&>(x)); }
  CTavDouble Subtract(int16_t x) const { return Binary(Op::kSubtract, *this, double(x)); }
  CTavDouble Subtract(int32_t x) const { return Binary(Op::kSubtract, *this, double(x)); }
  CTavDouble Subtract(double x) const { return Binary(Op::kSubtract, *this, x); }
  template <TavNumericClass T>
  CTavDouble Multiply(const T& x) const { return Binary(Op::kMultiply, *this, static_cast<const CTavNum&>(x)); }
  CTavDouble Multiply(int16_t x) const { return Binary(Op::kMultiply, *this, double(x)); }
  CTavDouble Multiply(int32_t x) const { return Binary(Op::kMultiply, *this, double(x)); }
  CTavDouble Multiply(double x) const { return Binary(Op::kMultiply, *this, x); }
  template <TavNumericClass T>
  CTavDouble Divide(const T& x) const { return Binary(Op::kDivide, *this, static_cast<const CTavNum&>(x)); }
  CTavDouble Divide(int16_t x) const { return Binary(Op::kDivide, *this, double(x)); }
  CTavDouble Divide(int32_t x) const { return Binary(Op::kDivide, *this, double(x)); }
  CTavDouble Divide(double x) const { return Binary(Op::kDivide, *this, x); }

  // --- x op d with the DOUBLE PRECISION d on the right (found by
  // argument-dependent lookup): a new DOUBLE PRECISION. x is a scalar or a
  // value of any numeric class but DOUBLE PRECISION (that pair is a member
  // operation). -----------------------------------------------------------------------
  template <TavNumericClass T>
    requires(!std::is_same_v<T, CTavDouble>)
  friend CTavDouble Add(const T& x, const CTavDouble& d) { return Binary(Op::kAdd, static_cast<const CTavNum&>(x), d); }
  friend CTavDouble Add(int16_t x, const CTavDouble& d) { return Binary(Op::kAdd, double(x), d); }
  friend CTavDouble Add(int32_t x, const CTavDouble& d) { return Binary(Op::kAdd, double(x), d); }
  friend CTavDouble Add(double x, const CTavDouble& d) { return Binary(Op::kAdd, x, d); }
  template <TavNumericClass T>
    requires(!std::is_same_v<T, CTavDouble>)
  friend CTavDouble Subtract(const T& x, const CTavDouble& d) {
    return Binary(Op::kSubtract, static_cast<const CTavNum&>(x), d);
  }
  friend CTavDouble Subtract(int16_t x, const CTavDouble& d) { return Binary(Op::kSubtract, double(x), d); }
  friend CTavDouble Subtract(int32_t x, const CTavDouble& d) { return Binary(Op::kSubtract, double(x), d); }
  friend CTavDouble Subtract(double x, const CTavDouble& d) { return Binary(Op::kSubtract, x, d); }
  template <TavNumericClass T>
    requires(!std::is_same_v<T, CTavDouble>)
  friend CTavDouble Multiply(const T& x, const CTavDouble& d) {
    return Binary(Op::kMultiply, static_cast<const CTavNum&>(x), d);
  }
  friend CTavDouble Multiply(int16_t x, const CTavDouble& d) { return Binary(Op::kMultiply, double(x), d); }
  friend CTavDouble Multiply(int32_t x, const CTavDouble& d) { return Binary(Op::kMultiply, double(x), d); }
  friend CTavDouble Multiply(double x, const CTavDouble& d) { return Binary(Op::kMultiply, x, d); }
  template <TavNumericClass T>
    requires(!std::is_same_v<T, CTavDouble>)
  friend CTavDouble Divide(const T& x, const CTavDouble& d) {
    return Binary(Op::kDivide, static_cast<const CTavNum&>(x), d);
  }
  friend CTavDouble Divide(int16_t x, const CTavDouble& d) { return Binary(Op::kDivide, double(x), d); }
  friend CTavDouble Divide(int32_t x, const CTavDouble& d) { return Binary(Op::kDivide, double(x), d); }
  friend CTavDouble Divide(double x, const CTavDouble& d) { return Binary(Op::kDivide, x, d); }

 private:
  template <class A, class B>
  static CTavDouble Binary(Op op, const A& a, const B& b) {
    CTavDouble result;
    Compute(result, op, a, b);
    return result;
  }
  uint32_t DefaultPrecision() const override { return kTavDoublePrecision; }
};

// --- REAL ------------------------------------------------------------------------------

class CTavReal : public CTavApproxValue {
 public:
  // Precision 32, scale 0, value 0.0, NULL.
  CTavReal();
  CTavReal(const CTavReal& other);
  ~CTavReal() override;

  // A new REAL equal to this one, owned by the caller.
  CTavValue* Clone() const override;
  int32_t TypeCode() const override { return kTavTypeReal; }
  // "REAL"; 1.
  int PrintType(CTavUcStr* out) const override;

  CTavReal& SetValue(const CTavNum& x) { SetFrom(x); return *this; }
  CTavReal& SetValue(int16_t x) { SetFrom(double(x)); return *this; }
  CTavReal& SetValue(int32_t x) { SetFrom(double(x)); return *this; }
  CTavReal& SetValue(double x) { SetFrom(x); return *this; }

  CTavReal& operator+=(const CTavNum& x) { Apply(Op::kAdd, x); return *this; }
  CTavReal& operator+=(int16_t x) { Apply(Op::kAdd, double(x)); return *this; }
  CTavReal& operator+=(int32_t x) { Apply(Op::kAdd, double(x)); return *this; }
  CTavReal& operator+=(double x) { Apply(Op::kAdd, x); return *this; }
  CTavReal& operator-=(const CTavNum& x) { Apply(Op::kSubtract, x); return *this; }
  CTavReal& operator-=(int16_t x) { Apply(Op::kSubtract, double(x)); return *this; }
  CTavReal& operator-=(int32_t x) { Apply(Op::kSubtract, double(x)); return *this; }
  CTavReal& operator-=(double x) { Apply(Op::kSubtract, x); return *this; }
  CTavReal& operator*=(const CTavNum& x) { Apply(Op::kMultiply, x); return *this; }
  CTavReal& operator*=(int16_t x) { Apply(Op::kMultiply, double(x)); return *this; }
  CTavReal& operator*=(int32_t x) { Apply(Op::kMultiply, double(x)); return *this; }
  CTavReal& operator*=(double x) { Apply(Op::kMultiply, x); return *this; }
  CTavReal& operator/=(const CTavNum& x) { Apply(Op::kDivide, x); return *this; }
  CTavReal& operator/=(int16_t x) { Apply(Op::kDivide, double(x)); return *this; }
  CTavReal& operator/=(int32_t x) { Apply(Op::kDivide, double(x)); return *this; }
  CTavReal& operator/=(double x) { Apply(Op::kDivide, x); return *this; }

  CTavReal& Negate() { Flip(); return *this; }
  CTavReal& Increment() { AddScalar(1.0); return *this; }
  CTavReal& Decrement() { AddScalar(-1.0); return *this; }

  // this op x, a new REAL; x of any numeric class but DOUBLE PRECISION
  // (REAL with DOUBLE PRECISION is CTavDouble's operation).
  template <TavNumericClass T>
    requires(!std::is_same_v<T, CTavDouble>)
  CTavReal Add(const T& x) const { return Binary(Op::kAdd, *this, static_cast<const CTavNum&>(x)); }
  CTavReal Add(int16_t x) const { return Binary(Op::kAdd, *this, double(x)); }
  CTavReal Add(int32_t x) const { return Binary(Op::kAdd, *this, double(x)); }
  CTavReal Add(double x) const { return Binary(Op::kAdd, *this, x); }
  template <TavNumericClass T>
    requires(!std::is_same_v<T, CTavDouble>)
  CTavReal Subtract(const T& x) const { return Binary(Op::kSubtract, *this, static_cast<const CTavNum&>(x)); }
  CTavReal Subtract(int16_t x) const { return Binary(Op::kSubtract, *this, double(x)); }
  CTavReal Subtract(int32_t x) const { return Binary(Op::kSubtract, *this, double(x)); }
  CTavReal Subtract(double x) const { return Binary(Op::kSubtract, *this, x); }
  template <TavNumericClass T>
    requires(!std::is_same_v<T, CTavDouble>)
  CTavReal Multiply(const T& x) const { return Binary(Op::kMultiply, *this, static_cast<const CTavNum&>(x)); }
  CTavReal Multiply(int16_t x) const { return Binary(Op::kMultiply, *this, double(x)); }
  CTavReal Multiply(int32_t x) const { return Binary(Op::kMultiply, *this, double(x)); }
  CTavReal Multiply(double x) const { return Binary(Op::kMultiply, *this, x); }
  template <TavNumericClass T>
    requires(!std::is_same_v<T, CTavDouble>)
  CTavReal Divide(const T& x) const { return Binary(Op::kDivide, *this, static_cast<const CTavNum&>(x)); }
  CTavReal Divide(int16_t x) const { return Binary(Op::kDivide, *this, double(x)); }
  CTavReal Divide(int32_t x) const { return Binary(Op::kDivide, *this, double(x)); }
  CTavReal Divide(double x) const { return Binary(Op::kDivide, *this, x); }

  // x op r with the REAL r on the right, a new REAL; x a scalar or a value
  // of an exact class or FLOAT.
  template <class T>
    requires(TavExactClass<T> || std::is_same_v<T, CTavFloat>)
  friend CTavReal Add(const T& x, const CTavReal& r) { return Binary(Op::kAdd, static_cast<const CTavNum&>(x), r); }
  friend CTavReal Add(int16_t x, const CTavReal& r) { return Binary(Op::kAdd, double(x), r); }
  friend CTavReal Add(int32_t x, const CTavReal& r) { return Binary(Op::kAdd, double(x), r); }
  friend CTavReal Add(double x, const CTavReal& r) { return Binary(Op::kAdd, x, r); }
  template <class T>
    requires(TavExactClass<T> || std::is_same_v<T, CTavFloat>)
  friend CTavReal Subtract(const T& x, const CTavReal& r) {
    return Binary(Op::kSubtract, static_cast<const CTavNum&>(x), r);
  }
  friend CTavReal Subtract(int16_t x, const CTavReal& r) { return Binary(Op::kSubtract, double(x), r); }
  friend CTavReal Subtract(int32_t x, const CTavReal& r) { return Binary(Op::kSubtract, double(x), r); }
  friend CTavReal Subtract(double x, const CTavReal& r) { return Binary(Op::kSubtract, x, r); }
  template <class T>
    requires(TavExactClass<T> || std::is_same_v<T, CTavFloat>)
  friend CTavReal Multiply(const T& x, const CTavReal& r) {
    return Binary(Op::kMultiply, static_cast<const CTavNum&>(x), r);
  }
  friend CTavReal Multiply(int16_t x, const CTavReal& r) { return Binary(Op::kMultiply, double(x), r); }
  friend CTavReal Multiply(int32_t x, const CTavReal& r) { return Binary(Op::kMultiply, double(x), r); }
  friend CTavReal Multiply(double x, const CTavReal& r) { return Binary(Op::kMultiply, x, r); }
  template <class T>
    requires(TavExactClass<T> || std::is_same_v<T, CTavFloat>)
  friend CTavReal Divide(const T& x, const CTavReal& r) {
    return Binary(Op::kDivide, static_cast<const CTavNum&>(x), r);
  }
  friend CTavReal Divide(int16_t x, const CTavReal& r) { return Binary(Op::kDivide, double(x), r); }
  friend CTavReal Divide(int32_t x, const CTavReal& r) { return Binary(Op::kDivide, double(x), r); }
  friend CTavReal Divide(double x, const CTavReal& r) { return Binary(Op::kDivide, x, r); }

 private:
  template <class A, class B>
  static CTavReal Binary(Op op, const A& a, const B& b) {
    CTavReal result;
    Compute(result, op, a, b);
    return result;
  }
  uint32_t DefaultPrecision() const override { return kTavRealPrecision; }
};

// A new value object (owned by the caller) to hold values of type `type`
// where expressions compute: DOUBLE PRECISION for every numeric type (the
// engine computes and compares all numbers as doubles), else a clone of the
// type. Null for a null type.
CTavValue* TavNewWorkingValue(const CTavValue* type);

// The SQL literal of `value` as a value of its declared type `type`, where
// `value` may be a working value (a number held as DOUBLE PRECISION): a
// number of a numeric type is first assigned to a value of that type (the
// conversion a store of the type makes: integers truncate, a value beyond
// the type's range raises 22003), so an INTEGER prints "5", a DECIMAL(8,1)
// "5.0" and a DOUBLE PRECISION "5.0E0". Any other value, or a null type,
// prints as its own class does. PrintLiteral's answer.
int TavPrintLiteralAs(const CTavValue* type, const CTavValue& value, CTavUcStr* out);
