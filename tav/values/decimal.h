// SQL values: the scaled exact numerics DECIMAL(p,s) and NUMERIC(p,s). Both
// hold a binary double that every store cuts to s decimal places toward
// zero; NUMERIC also keeps the magnitude below 10^(p-s). Binary arithmetic
// yields DOUBLE PRECISION; the in-place forms store through the class.
#pragma once

#include <cstdint>
#include <string>

#include "tav/foundation/codes.h"
#include "tav/values/double.h"  // the result class of the arithmetic declared here
#include "tav/values/num.h"

class CTavDouble;
class CTavDecimal;
class CTavNumeric;

// Conditions of the scaled classes.
inline constexpr TavConditionCode kTavDecOutOfRange = 0x2203;   // 22003 numeric value out of range
inline constexpr TavConditionCode kTavDecDivByZero = 0x220C;    // 22012 division by zero
inline constexpr TavConditionCode kTavDecBadText = 0x2212;      // 22018 invalid character value for cast
inline constexpr TavConditionCode kTavDecCannotCast = 0x379B;   // 37155 Expression cannot be cast to the specified type

// Default precision of DECIMAL and NUMERIC (the default scale is 0).
constexpr uint32_t kTavDecDefaultPrecision = 12;
// Largest precision (and scale) of DECIMAL and NUMERIC.
constexpr uint32_t kTavDecMaxPrecision = 32;

// Cuts `d` toward zero at `scale` decimal places (0-32; more is taken as
// 32). The cut is made on the shortest decimal text that reads back as `d`,
// so 0.29 at scale 2 stays 0.29 (a cut of the binary product 0.29 x 100 =
// 28.999... would give 0.28). Zero and a cut to nothing give +0.0. A NaN or
// infinity is answered unchanged: the stores refuse those before this.
double TavTruncateAtScale(double d, uint32_t scale);

// The shared body of CTavDecimal and CTavNumeric (Self). Self gives the
// constants kTypeCode and kTypeName and the bool kRanged (NUMERIC's range).
// The value field is 0.0 in a new object.
//
// A number set from text with more significant digits than a double keeps
// (more than 15) also keeps those digits, cut at the scale, while its
// integer digits fit p - s: the text forms, the literal and the record give
// them exactly (123456789012345678, not ...680); the double, its nearest,
// serves comparison and arithmetic, and every numeric store drops the
// digits.
template <class Self>
class CTavScaledNum : public CTavExactNum {
 public:
  // --- Operations of CTavValue ---------------------------------------------------
  // A copy by the copy constructor, owned by the caller; raises 0xA008.
  CTavValue* Clone() const override;
  // Record: tag 0 the value (a double, when not NULL), tag 1 the precision
  // (when not 12), tag 2 the scale (when not 0), tag 3 the kept digits (when
  // there are); no items: size 0.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  int PutRecord(CTavMessage& m, uint16_t tag) override;
  // Takes the items present (a missing tag keeps its field). A record from
  // a peer is refused with 0xA00C and nothing changes when an item has the
  // wrong type, the precision exceeds 32, the scale exceeds the precision,
  // the value is not finite (or, for NUMERIC, out of its range), or the
  // digits are not a number of s fraction digits within p - s integer ones.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;
  int32_t TypeCode() const override { return Self::kTypeCode; }
  // The precision + 2 (a sign and a point).
  int32_t DisplayLength() const override { return int32_t(mPrecision) + 2; }
  // The 8 bytes of the double, little-endian: min(8 - offset, size) bytes
  // from `offset`; 0 for a null buffer, size < 1 or an offset outside 0-7.
  // The null flag is not looked at.
  int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const override;
  int32_t DataSize() const override { return 8; }
  // NULL source: NULL, 1. Numeric: the store of its AsDouble (this keeps its
  // own precision and scale); a DECIMAL or NUMERIC with kept digits gives
  // them as text. Character: its text through SetText (260
  // bytes). An interval of one field (YEAR ... SECOND): that field's number,
  // negated for a negative interval, through the store. Anything else
  // raises 37155 and changes nothing.
  int Assign(const CTavValue* source) override;
  // The number of the text (CTavUcStr::ToDouble) through the store; after
  // it only white space (TavIsWSpace) may follow, else 22018. The empty
  // string and a string of white space give 0.
  int SetString(const CTavUcStr& text) override;
  // The text up to its zero byte or `size` bytes (size taken unsigned):
  // optional white space, a sign, digits with an optional point, an
  // optional exponent; then only blanks. The empty text and anything else
  // after the number raise 22018; blanks only give 0. The number goes
  // through the store (1E999 is infinite and raises 22003); one without an
  // exponent keeps its digits as above.
  int SetText(const char* text, int32_t size) override;
  // The number through the store; the store's answer.
  int SetShort(int16_t value) override;
  int SetLong(int32_t value) override;
  int SetDouble(double value) override;
  // 0 when NULL (untouched); else the text form (40 bytes) through the
  // active character set, 1.
  int GetString(CTavUcStr* out) const override;
  // 0 and an empty text when NULL; else the class's number text, trimmed,
  // cut to size - 1 bytes and zero-filled, 1 (kept digits: fixed form, no
  // trailing fraction zeros). `size` must be at least 1.
  int GetText(char* buffer, int32_t size) const override;
  // 0 when NULL; a magnitude above 32767 (GetShort) or 2147483647 (GetLong)
  // raises 22003, output untouched; else the value truncated toward zero, 1.
  int GetShort(int16_t* out) const override;
  int GetLong(int32_t* out) const override;
  int GetDouble(double* out) const override;
  // "DECIMAL" / "NUMERIC", then "(p)" or "(p,s)" unless p is 12 and s 0.
  int PrintType(CTavUcStr* out) const override;
  // "null" and 0 when NULL; else the exact literal with all s fraction
  // digits (TavExactLiteral, or the kept digits), which reads back as the
  // same number.
  int PrintLiteral(CTavUcStr* out) const override;
  // 0 when NULL; a magnitude above 2147483647 raises 22003 and answers 0;
  // else the value truncated toward zero.
  int32_t AsLong() const override;
  // 0.0 when NULL, else the value.
  double AsDouble() const override;

  // --- Assignment and in-place arithmetic: each returns the object. A NULL
  // value operand makes the object NULL (its number stays). The in-place
  // operators leave a NULL object as it is; they compute in double and
  // store through the class. Division by zero raises 22012 and changes
  // nothing. ------------------------------------------------------------------------
  Self& SetValue(const CTavNum& x);
  Self& SetValue(int16_t x);
  Self& SetValue(int32_t x);
  Self& SetValue(double x);
  Self& operator+=(const CTavNum& x);
  Self& operator+=(int16_t x);
  Self& operator+=(int32_t x);
  Self& operator+=(double x);
  Self& operator-=(const CTavNum& x);
  Self& operator-=(int16_t x);
  Self& operator-=(int32_t x);
  Self& operator-=(double x);
  Self& operator*=(const CTavNum& x);
  Self& operator*=(int16_t x);
  Self& operator*=(int32_t x);
  Self& operator*=(double x);
  Self& operator/=(const CTavNum& x);
  Self& operator/=(int16_t x);
  Self& operator/=(int32_t x);
  Self& operator/=(double x);
  // v = -v, v + 1, v - 1 on the held double, without the store (a NUMERIC
  // may so leave its range; kept digits go); a NULL object stays as it is.
  Self& Negate();
  Self& Increment();
  Self& Decrement();

  // --- Binary arithmetic: a new DOUBLE PRECISION, this value the left
  // operand, computed in double without range or scale; NULL when either
  // operand is NULL; Divide by zero raises 22012 and the result stays NULL.
  // Exact operands: SMALLINT, INTEGER, NUMERIC and (DECIMAL only) DECIMAL.
  CTavDouble Add(const CTavExactNum& x) const;
  CTavDouble Add(int16_t x) const;
  CTavDouble Add(int32_t x) const;
  CTavDouble Add(double x) const;
  CTavDouble Subtract(const CTavExactNum& x) const;
  CTavDouble Subtract(int16_t x) const;
  CTavDouble Subtract(int32_t x) const;
  CTavDouble Subtract(double x) const;
  CTavDouble Multiply(const CTavExactNum& x) const;
  CTavDouble Multiply(int16_t x) const;
  CTavDouble Multiply(int32_t x) const;
  CTavDouble Multiply(double x) const;
  CTavDouble Divide(const CTavExactNum& x) const;
  CTavDouble Divide(int16_t x) const;
  CTavDouble Divide(int32_t x) const;
  CTavDouble Divide(double x) const;

 protected:
  CTavScaledNum(uint32_t precision, uint32_t scale);
  CTavScaledNum(const CTavScaledNum& other);

  // The class's store: the range test (NUMERIC: |d| < 10^(p-s), else NULL
  // and 22003; NaN and infinities never pass, 22003), then the cut at the
  // scale; 1, or 0 when it raised and the raise returned.
  int Store(double d);
  // SetText's and SetString's store (`whiteSpace`: SetString's rule for
  // what may stand around the number): a number without an exponent of
  // more than 15 significant digits keeps them (see above); any other goes
  // through Store. 1 when stored; 0 for text that is no number (nothing
  // raised); -1 when Store raised and the raise returned.
  int StoreText(const char* text, int32_t size, bool whiteSpace);

 public:
  // The kept digits ("-" and the integer digits, "." and s fraction digits
  // when s > 0); empty when the double is the number.
  const std::string& Digits() const { return mDigits; }

 protected:
  double mValue;        // the number as left by the last store
  std::string mDigits;  // the exact number, when a double cannot hold it
};

class CTavDecimal : public CTavScaledNum<CTavDecimal> {
 public:
  static constexpr int32_t kTypeCode = kTavTypeDecimal;
  static constexpr const char16_t* kTypeName = u"DECIMAL";
  static constexpr bool kRanged = false;

  // DECIMAL(12,0), NULL.
  CTavDecimal();
  // Precision min(p, 32), scale 0, NULL.
  explicit CTavDecimal(uint32_t p);
  // Precision min(p, 32), scale min(s, precision), NULL: (40,40) gives
  // (32,32), (5,9) gives (5,5).
  CTavDecimal(uint32_t p, uint32_t s);
  // Precision, scale, value and null flag; the attached object is cloned.
  CTavDecimal(const CTavDecimal& other);
  CTavDecimal& operator=(const CTavDecimal&) = delete;
  ~CTavDecimal() override;
};

class CTavNumeric : public CTavScaledNum<CTavNumeric> {
 public:
  static constexpr int32_t kTypeCode = kTavTypeNumeric;
  static constexpr const char16_t* kTypeName = u"NUMERIC";
  static constexpr bool kRanged = true;

  // NUMERIC(12,0), NULL.
  CTavNumeric();
  // As CTavDecimal's constructors.
  explicit CTavNumeric(uint32_t p);
  CTavNumeric(uint32_t p, uint32_t s);
  CTavNumeric(const CTavNumeric& other);
  CTavNumeric& operator=(const CTavNumeric&) = delete;
  ~CTavNumeric() override;

  // A binary operation with a DECIMAL belongs to DECIMAL (the later class of
  // SMALLINT, INTEGER, NUMERIC, DECIMAL).
  using CTavScaledNum<CTavNumeric>::Add;
  using CTavScaledNum<CTavNumeric>::Subtract;
  using CTavScaledNum<CTavNumeric>::Multiply;
  using CTavScaledNum<CTavNumeric>::Divide;
  CTavDouble Add(const CTavDecimal& x) const = delete;
  CTavDouble Subtract(const CTavDecimal& x) const = delete;
  CTavDouble Multiply(const CTavDecimal& x) const = delete;
  CTavDouble Divide(const CTavDecimal& x) const = delete;
};

// Free binary forms, x the left operand, with the rules of the members: x a
// SMALLINT, INTEGER, NUMERIC or scalar and y a DECIMAL; x a SMALLINT,
// INTEGER or scalar and y a NUMERIC.
CTavDouble Add(const CTavExactNum& x, const CTavDecimal& y);
CTavDouble Add(int16_t x, const CTavDecimal& y);
CTavDouble Add(int32_t x, const CTavDecimal& y);
CTavDouble Add(double x, const CTavDecimal& y);
CTavDouble Subtract(const CTavExactNum& x, const CTavDecimal& y);
CTavDouble Subtract(int16_t x, const CTavDecimal& y);
CTavDouble Subtract(int32_t x, const CTavDecimal& y);
CTavDouble Subtract(double x, const CTavDecimal& y);
CTavDouble Multiply(const CTavExactNum& x, const CTavDecimal& y);
CTavDouble Multiply(int16_t x, const CTavDecimal& y);
CTavDouble Multiply(int32_t x, const CTavDecimal& y);
CTavDouble Multiply(double x, const CTavDecimal& y);
CTavDouble Divide(const CTavExactNum& x, const CTavDecimal& y);
CTavDouble Divide(int16_t x, const CTavDecimal& y);
CTavDouble Divide(int32_t x, const CTavDecimal& y);
CTavDouble Divide(double x, const CTavDecimal& y);

CTavDouble Add(const CTavExactNum& x, const CTavNumeric& y);
CTavDouble Add(int16_t x, const CTavNumeric& y);
CTavDouble Add(int32_t x, const CTavNumeric& y);
CTavDouble Add(double x, const CTavNumeric& y);
CTavDouble Subtract(const CTavExactNum& x, const CTavNumeric& y);
CTavDouble Subtract(int16_t x, const CTavNumeric& y);
CTavDouble Subtract(int32_t x, const CTavNumeric& y);
CTavDouble Subtract(double x, const CTavNumeric& y);
CTavDouble Multiply(const CTavExactNum& x, const CTavNumeric& y);
CTavDouble Multiply(int16_t x, const CTavNumeric& y);
CTavDouble Multiply(int32_t x, const CTavNumeric& y);
CTavDouble Multiply(double x, const CTavNumeric& y);
CTavDouble Divide(const CTavExactNum& x, const CTavNumeric& y);
CTavDouble Divide(int16_t x, const CTavNumeric& y);
CTavDouble Divide(int32_t x, const CTavNumeric& y);
CTavDouble Divide(double x, const CTavNumeric& y);

// The pairs the later class of a binary operation owns as a member: a
// DECIMAL on the left of a free form, and NUMERIC with NUMERIC.
CTavDouble Add(const CTavDecimal& x, const CTavDecimal& y) = delete;
CTavDouble Subtract(const CTavDecimal& x, const CTavDecimal& y) = delete;
CTavDouble Multiply(const CTavDecimal& x, const CTavDecimal& y) = delete;
CTavDouble Divide(const CTavDecimal& x, const CTavDecimal& y) = delete;
CTavDouble Add(const CTavDecimal& x, const CTavNumeric& y) = delete;
CTavDouble Subtract(const CTavDecimal& x, const CTavNumeric& y) = delete;
CTavDouble Multiply(const CTavDecimal& x, const CTavNumeric& y) = delete;
CTavDouble Divide(const CTavDecimal& x, const CTavNumeric& y) = delete;
CTavDouble Add(const CTavNumeric& x, const CTavNumeric& y) = delete;
CTavDouble Subtract(const CTavNumeric& x, const CTavNumeric& y) = delete;
CTavDouble Multiply(const CTavNumeric& x, const CTavNumeric& y) = delete;
CTavDouble Divide(const CTavNumeric& x, const CTavNumeric& y) = delete;
