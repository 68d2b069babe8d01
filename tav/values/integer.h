// SQL values: CTavInteger (INTEGER, a 32-bit two's-complement integer) and
// CTavSmallint (SMALLINT, 16 bits): range-checked conversions from text,
// numbers and single-field intervals, text and record forms, arithmetic.
//
// The field holds every number of its width, and the setters taking an
// integer of the field's own width store it unchecked. Every conversion
// from a double (a double argument, a text, a DECIMAL, NUMERIC or
// approximate value, the result of an in-place operation) accepts only
// magnitudes up to 2147483647 (INTEGER) or 32767 (SMALLINT), before
// truncation toward zero; so does every narrowing of a 32-bit integer into
// a SMALLINT. NaN and the infinities are always out of range. A value out
// of range raises 22003 and leaves the object as it was.
//
// Conditions are raised with TavRaise (posted, then thrown to the innermost
// TRY level). When the raise returns, setters and getters answer 0, the
// in-place operators return the object unchanged and the binary operations
// return a NULL result.
//
// Binary operations answer DOUBLE PRECISION (CTavDouble, tav/values/double.h,
// which callers include to use the results). A binary operation between
// exact values of different classes belongs to the later class of SMALLINT,
// INTEGER, NUMERIC, DECIMAL; the free forms here take the pairs whose right
// operand is an INTEGER or a SMALLINT.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/values/num.h"

class CTavDouble;
class CTavSmallint;

inline constexpr TavConditionCode kTavIntOutOfRange = 0x2203;      // 22003 numeric value out of range
inline constexpr TavConditionCode kTavIntDivisionByZero = 0x220C;  // 22012 division by zero
inline constexpr TavConditionCode kTavIntBadCastText = 0x2212;     // 22018 invalid character value for cast
inline constexpr TavConditionCode kTavIntCannotCast = 0x379B;      // 37155 Expression cannot be cast to the specified type

// Largest magnitudes accepted from a double or by narrowing.
inline constexpr int32_t kTavIntegerBound = 2147483647;
inline constexpr int32_t kTavSmallintBound = 32767;

class CTavInteger : public CTavExactNum {
 public:
  // Precision 10, scale 0, value 0, NULL.
  CTavInteger();
  // Precision, scale, value and null flag; the attached object is cloned.
  CTavInteger(const CTavInteger& other);
  CTavInteger& operator=(const CTavInteger&) = delete;
  ~CTavInteger() override;

  // --- CTavObject ----------------------------------------------------------------------
  // A new INTEGER equal to this one, owned by the caller.
  CTavValue* Clone() const override;
  // The record: tag 0, the value as a long, only when not NULL. A NULL
  // value's record is empty (size 0, buffer untouched); a value's is 16
  // bytes.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  int PutRecord(CTavMessage& m, uint16_t tag) override;
  // Tag 0 present: its long becomes the value, not NULL; tag 0 absent: the
  // value and null flag stay. A tag 0 that is not a 32-bit integer item, or
  // a malformed non-empty record, raises 0xA00C with the value unchanged.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

  // --- Type ----------------------------------------------------------------------------
  int32_t TypeCode() const override { return kTavTypeInteger; }
  // The precision field: 10.
  int32_t DisplayLength() const override;
  // The 4 bytes of the value, least significant first: copies
  // min(4 - offset, size) bytes from byte `offset` and answers their number;
  // 0 for a null buffer, a size below 1, or an offset outside 0-3. The null
  // flag is not looked at.
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;
  int32_t DataSize() const override { return 4; }

  // --- Setters -------------------------------------------------------------------------
  // A NULL source: this NULL, 1. A numeric source: the source's AsLong (its
  // class range-checks and truncates), not NULL, 1. A character source: its
  // text (260 bytes) through SetText. An interval of one field (YEAR ...
  // SECOND): the field's number, negated for a negative interval; a number
  // beyond 2147483647 (seconds with their fraction, before truncation
  // toward zero) raises 22003. Any other
  // source raises 37155. A failure leaves this unchanged and answers 0.
  int Assign(const CTavValue* source) override;
  // Number text read in the C locale: optional white space, an optional
  // sign, digits with an optional '.' and fraction, an optional exponent;
  // then only blanks (0x20) may follow. The number goes through the double
  // store (fraction truncated). The empty text, or any other character
  // after the number, raises 22018. At most 64 bytes are read (a negative
  // size reads 64); a zero byte ends the text earlier. A text of blanks only
  // gives 0.
  int SetText(const char* text, int32_t size) override;
  // The same number grammar; every unit after the number must be white
  // space (TavIsWSpace), else 22018. The empty string gives 0.
  int SetString(const CTavUcStr& text) override;
  // Store unchecked; not NULL; 1.
  int SetShort(int16_t value) override;
  int SetLong(int32_t value) override;
  // The double store: |d| > 2147483647 (or NaN) raises 22003 and answers 0;
  // else the value is d truncated toward zero, not NULL, 1.
  int SetDouble(double value) override;

  // --- Getters: 0 for NULL with the output untouched. -------------------------------
  // The text form ("-5") as a string of the active character set.
  int GetString(CTavUcStr* out) const override;
  // The decimal text, "-" for a negative number, no leading zeros or plus
  // sign; at most size - 1 bytes copied, the rest of the first size - 1
  // bytes zero-filled, buffer[size - 1] = 0. NULL writes buffer[0] = 0 and
  // answers 0. A null buffer or a size below 1 answers 0, writing nothing.
  int GetText(char* buffer, int32_t size) const override;
  // |value| > 32767 raises 22003 and answers 0.
  int GetShort(int16_t* out) const override;
  int GetLong(int32_t* out) const override;
  int GetDouble(double* out) const override;

  // --- SQL text -----------------------------------------------------------------------
  // "INTEGER"; 1.
  int PrintType(CTavUcStr* out) const override;
  // NULL: "null" and 0; else the text form ("-5") through GetString.
  int PrintLiteral(CTavUcStr* out) const override;

  // 0 when NULL, else the value (converted exactly).
  int32_t AsLong() const override;
  double AsDouble() const override;

  // The held number, whether NULL or not.
  int32_t Value() const { return mValue; }

  // --- Arithmetic: in place ------------------------------------------------------------
  // SetValue: an INTEGER: its number (nothing for this object itself); a
  // SMALLINT: its AsLong; any other numeric value (DECIMAL, NUMERIC, REAL,
  // FLOAT, DOUBLE PRECISION): its AsDouble through the double store; a
  // scalar integer unchecked; a double through the double store. A NULL
  // value operand makes this NULL, the number kept. A CTavNum operand that
  // is in fact an INTEGER or SMALLINT takes that class's form.
  CTavInteger& SetValue(const CTavInteger& x);
  CTavInteger& SetValue(const CTavSmallint& x);
  CTavInteger& SetValue(const CTavNum& x);
  CTavInteger& SetValue(int16_t x);
  CTavInteger& SetValue(int32_t x);
  CTavInteger& SetValue(double x);

  // +=, -=, *=: this op x computed in double, then the double store. A NULL
  // object stays NULL and unchanged; a NULL value operand makes it NULL.
  CTavInteger& operator+=(const CTavInteger& x);
  CTavInteger& operator+=(const CTavSmallint& x);
  CTavInteger& operator+=(const CTavNum& x);
  CTavInteger& operator+=(int16_t x);
  CTavInteger& operator+=(int32_t x);
  CTavInteger& operator+=(double x);
  CTavInteger& operator-=(const CTavInteger& x);
  CTavInteger& operator-=(const CTavSmallint& x);
  CTavInteger& operator-=(const CTavNum& x);
  CTavInteger& operator-=(int16_t x);
  CTavInteger& operator-=(int32_t x);
  CTavInteger& operator-=(double x);
  CTavInteger& operator*=(const CTavInteger& x);
  CTavInteger& operator*=(const CTavSmallint& x);
  CTavInteger& operator*=(const CTavNum& x);
  CTavInteger& operator*=(int16_t x);
  CTavInteger& operator*=(int32_t x);
  CTavInteger& operator*=(double x);
  // /=: a zero divisor raises 22012. An integer divisor (INTEGER, SMALLINT,
  // short, int/long): the quotient truncated toward zero (-7 / 2 = -3);
  // -2147483648 / -1 raises 22003. Any other divisor: in double, then the
  // double store. NULL rules as for +=.
  CTavInteger& operator/=(const CTavInteger& x);
  CTavInteger& operator/=(const CTavSmallint& x);
  CTavInteger& operator/=(const CTavNum& x);
  CTavInteger& operator/=(int16_t x);
  CTavInteger& operator/=(int32_t x);
  CTavInteger& operator/=(double x);

  // -k; -2147483648 raises 22003 (its negation does not fit). NULL: no
  // change.
  CTavInteger& Negate();
  // k + 1 / k - 1; at 2147483647 / -2147483648 raises 22003, k kept. NULL:
  // no change.
  CTavInteger& Increment();
  CTavInteger& Decrement();

  // --- Arithmetic: a new DOUBLE PRECISION, this the left operand, computed
  // in double; NULL when either operand is NULL. Divide: a zero divisor
  // raises 22012 and the result stays NULL. No range check. --------------------------
  CTavDouble Add(const CTavInteger& x) const;
  CTavDouble Add(const CTavSmallint& x) const;
  CTavDouble Add(int16_t x) const;
  CTavDouble Add(int32_t x) const;
  CTavDouble Add(double x) const;
  CTavDouble Subtract(const CTavInteger& x) const;
  CTavDouble Subtract(const CTavSmallint& x) const;
  CTavDouble Subtract(int16_t x) const;
  CTavDouble Subtract(int32_t x) const;
  CTavDouble Subtract(double x) const;
  CTavDouble Multiply(const CTavInteger& x) const;
  CTavDouble Multiply(const CTavSmallint& x) const;
  CTavDouble Multiply(int16_t x) const;
  CTavDouble Multiply(int32_t x) const;
  CTavDouble Multiply(double x) const;
  CTavDouble Divide(const CTavInteger& x) const;
  CTavDouble Divide(const CTavSmallint& x) const;
  CTavDouble Divide(int16_t x) const;
  CTavDouble Divide(int32_t x) const;
  CTavDouble Divide(double x) const;

 private:
  // The double store: 22003 beyond the bound (or NaN), else truncation.
  int StoreDouble(double d);
  // Operand of an in-place operator: false (with the NULL rule applied)
  // when nothing is to be computed.
  bool TakeOperand(const CTavValue& x);
  // The items of the record, written once for its size, its bytes and its
  // nested form.
  void WriteItems(CTavMessage& m) const;

  int32_t mValue;
};

class CTavSmallint : public CTavExactNum {
 public:
  // Precision 6, scale 0, value 0, NULL.
  CTavSmallint();
  CTavSmallint(const CTavSmallint& other);
  CTavSmallint& operator=(const CTavSmallint&) = delete;
  ~CTavSmallint() override;

  // As CTavInteger, with the value as a short: a value's record is 14 bytes.
  CTavValue* Clone() const override;
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  int PutRecord(CTavMessage& m, uint16_t tag) override;
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;

  int32_t TypeCode() const override { return kTavTypeSmallint; }
  // The precision field: 6.
  int32_t DisplayLength() const override;
  // The 2 bytes of the value, least significant first; offsets 0 and 1.
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;
  int32_t DataSize() const override { return 2; }

  // As CTavInteger, except: a numeric source goes through its GetShort
  // (22003 there beyond 32767); an interval field beyond 32767 raises 22003.
  int Assign(const CTavValue* source) override;
  // As CTavInteger with the bound 32767.
  int SetText(const char* text, int32_t size) override;
  int SetString(const CTavUcStr& text) override;
  // Unchecked; not NULL; 1.
  int SetShort(int16_t value) override;
  // The narrowing store: |value| > 32767 raises 22003 and answers 0.
  int SetLong(int32_t value) override;
  // The double store with the bound 32767.
  int SetDouble(double value) override;

  int GetString(CTavUcStr* out) const override;
  int GetText(char* buffer, int32_t size) const override;
  // Writes the value unchecked.
  int GetShort(int16_t* out) const override;
  int GetLong(int32_t* out) const override;
  int GetDouble(double* out) const override;

  // "SMALLINT"; 1.
  int PrintType(CTavUcStr* out) const override;
  int PrintLiteral(CTavUcStr* out) const override;

  // The held number, without looking at the null flag.
  int32_t AsLong() const override;
  double AsDouble() const override;

  int16_t Value() const { return mValue; }

  // --- Arithmetic: in place ------------------------------------------------------------
  // SetValue: a SMALLINT: its number; an INTEGER: its AsLong through the
  // narrowing store; any other numeric value: its AsDouble through the
  // double store; a short unchecked; an int/long through the narrowing
  // store; a double through the double store. NULL rules as CTavInteger.
  CTavSmallint& SetValue(const CTavSmallint& x);
  CTavSmallint& SetValue(const CTavInteger& x);
  CTavSmallint& SetValue(const CTavNum& x);
  CTavSmallint& SetValue(int16_t x);
  CTavSmallint& SetValue(int32_t x);
  CTavSmallint& SetValue(double x);

  // +=, -=, *=: a SMALLINT or short operand exactly in 32 bits, then the
  // narrowing store; any other operand in double, then the double store.
  CTavSmallint& operator+=(const CTavSmallint& x);
  CTavSmallint& operator+=(const CTavInteger& x);
  CTavSmallint& operator+=(const CTavNum& x);
  CTavSmallint& operator+=(int16_t x);
  CTavSmallint& operator+=(int32_t x);
  CTavSmallint& operator+=(double x);
  CTavSmallint& operator-=(const CTavSmallint& x);
  CTavSmallint& operator-=(const CTavInteger& x);
  CTavSmallint& operator-=(const CTavNum& x);
  CTavSmallint& operator-=(int16_t x);
  CTavSmallint& operator-=(int32_t x);
  CTavSmallint& operator-=(double x);
  CTavSmallint& operator*=(const CTavSmallint& x);
  CTavSmallint& operator*=(const CTavInteger& x);
  CTavSmallint& operator*=(const CTavNum& x);
  CTavSmallint& operator*=(int16_t x);
  CTavSmallint& operator*=(int32_t x);
  CTavSmallint& operator*=(double x);
  // /=: a zero divisor raises 22012. SMALLINT, short, INTEGER, int/long
  // divisors: the integer quotient truncated toward zero; a quotient beyond
  // 32767 in magnitude (-32768 / -1) raises 22003. Any other divisor: in
  // double, then the double store.
  CTavSmallint& operator/=(const CTavSmallint& x);
  CTavSmallint& operator/=(const CTavInteger& x);
  CTavSmallint& operator/=(const CTavNum& x);
  CTavSmallint& operator/=(int16_t x);
  CTavSmallint& operator/=(int32_t x);
  CTavSmallint& operator/=(double x);

  // -k; -32768 raises 22003. k + 1 / k - 1; at 32767 / -32768 raise 22003.
  CTavSmallint& Negate();
  CTavSmallint& Increment();
  CTavSmallint& Decrement();

  // --- Arithmetic: a new DOUBLE PRECISION. With a SMALLINT or short operand
  // computed exactly in 32-bit integers; otherwise in double. Divide always
  // in double; a zero divisor raises 22012 (result NULL). -------------------------------
  CTavDouble Add(const CTavSmallint& x) const;
  CTavDouble Add(int16_t x) const;
  CTavDouble Add(int32_t x) const;
  CTavDouble Add(double x) const;
  CTavDouble Subtract(const CTavSmallint& x) const;
  CTavDouble Subtract(int16_t x) const;
  CTavDouble Subtract(int32_t x) const;
  CTavDouble Subtract(double x) const;
  CTavDouble Multiply(const CTavSmallint& x) const;
  CTavDouble Multiply(int16_t x) const;
  CTavDouble Multiply(int32_t x) const;
  CTavDouble Multiply(double x) const;
  CTavDouble Divide(const CTavSmallint& x) const;
  CTavDouble Divide(int16_t x) const;
  CTavDouble Divide(int32_t x) const;
  CTavDouble Divide(double x) const;

 private:
  int StoreDouble(double d);
  // The narrowing store: |k| > 32767 raises 22003.
  int StoreLong(int32_t k);
  bool TakeOperand(const CTavValue& x);
  void WriteItems(CTavMessage& m) const;

  int16_t mValue;
};

// --- Free binary operations: x op y as a new DOUBLE PRECISION, y the right
// operand; NULL when either value operand is NULL; Divide by zero raises
// 22012. With an INTEGER right operand: in double. With a SMALLINT right
// operand: a short left operand exactly in 32-bit integers, others in double.
CTavDouble Add(const CTavSmallint& x, const CTavInteger& y);
CTavDouble Add(int16_t x, const CTavInteger& y);
CTavDouble Add(int32_t x, const CTavInteger& y);
CTavDouble Add(double x, const CTavInteger& y);
CTavDouble Subtract(const CTavSmallint& x, const CTavInteger& y);
CTavDouble Subtract(int16_t x, const CTavInteger& y);
CTavDouble Subtract(int32_t x, const CTavInteger& y);
CTavDouble Subtract(double x, const CTavInteger& y);
CTavDouble Multiply(const CTavSmallint& x, const CTavInteger& y);
CTavDouble Multiply(int16_t x, const CTavInteger& y);
CTavDouble Multiply(int32_t x, const CTavInteger& y);
CTavDouble Multiply(double x, const CTavInteger& y);
CTavDouble Divide(const CTavSmallint& x, const CTavInteger& y);
CTavDouble Divide(int16_t x, const CTavInteger& y);
CTavDouble Divide(int32_t x, const CTavInteger& y);
CTavDouble Divide(double x, const CTavInteger& y);

CTavDouble Add(int16_t x, const CTavSmallint& y);
CTavDouble Add(int32_t x, const CTavSmallint& y);
CTavDouble Add(double x, const CTavSmallint& y);
CTavDouble Subtract(int16_t x, const CTavSmallint& y);
CTavDouble Subtract(int32_t x, const CTavSmallint& y);
CTavDouble Subtract(double x, const CTavSmallint& y);
CTavDouble Multiply(int16_t x, const CTavSmallint& y);
CTavDouble Multiply(int32_t x, const CTavSmallint& y);
CTavDouble Multiply(double x, const CTavSmallint& y);
CTavDouble Divide(int16_t x, const CTavSmallint& y);
CTavDouble Divide(int32_t x, const CTavSmallint& y);
CTavDouble Divide(double x, const CTavSmallint& y);
