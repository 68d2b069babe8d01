// SQL values: the abstract value CTavValue, base of one class per SQL-92
// data type, its NULL rule and conversion defaults, and the type frame in
// which a value crosses a process boundary inside a CTavMessage.
//
// One object is either a typed value or, while NULL, a type template:
// descriptors, parameters and targets carry NULL values to say which type a
// column has. A new value is NULL. Getters of a NULL value answer 0 and leave
// their output untouched; comparison predicates of every class answer false
// when either operand is NULL (three-valued logic belongs to the syntax
// tree).
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"

class CTavMessage;
class CTavUcStr;

// SQL type codes (SQL-92 dynamic SQL), the key of the value factory.
constexpr int32_t kTavTypeChar = 1;
constexpr int32_t kTavTypeNumeric = 2;
constexpr int32_t kTavTypeDecimal = 3;
constexpr int32_t kTavTypeInteger = 4;
constexpr int32_t kTavTypeSmallint = 5;
constexpr int32_t kTavTypeFloat = 6;
constexpr int32_t kTavTypeReal = 7;
constexpr int32_t kTavTypeDouble = 8;
constexpr int32_t kTavTypeDatetime = 9;
constexpr int32_t kTavTypeInterval = 10;
constexpr int32_t kTavTypeVarchar = 12;
constexpr int32_t kTavTypeBit = 14;
constexpr int32_t kTavTypeBitVarying = 15;
constexpr int32_t kTavTypeOpaque = -1;
constexpr int32_t kTavTypeRow = -2;

// Datetime subcodes.
constexpr int32_t kTavDtDate = 1;
constexpr int32_t kTavDtTime = 2;
constexpr int32_t kTavDtTimestamp = 3;
constexpr int32_t kTavDtTimeTz = 4;
constexpr int32_t kTavDtTimestampTz = 5;

// Bytes of text through which the default conversions go.
constexpr int32_t kTavValueTextBytes = 260;

class CTavValue : public CTavObject {
 public:
  // A NULL value with nothing attached.
  CTavValue();
  // Copies the null flag and clones the attached object.
  CTavValue(const CTavValue& other);
  CTavValue& operator=(const CTavValue&) = delete;
  // Deletes the attached object when the value is opaque (IsOpaque); other
  // values release theirs through Clear only.
  ~CTavValue() override;

  // --- The operations of CTavObject ------------------------------------------------
  // A new value of the same class, equal in every field; the caller owns it.
  CTavValue* Clone() const override = 0;
  // Deletes the attached object; the null flag and the class's fields stay.
  void Clear() override;
  // The value record (a nested CTavMessage of the class's own items): the
  // value's data items only when it is not NULL, its type attributes where
  // they differ from the class's constructor defaults. Unmarshal reads it
  // back into a default-constructed object of the class.
  uint32_t MarshalSize() override = 0;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override = 0;
  int Unmarshal(const uint8_t* buffer, uint32_t size) override = 0;
  // Writes the value record as the bytes item `tag` of `m`, the bytes that
  // m.PutNested(tag, *this) writes. The classes met in every fetched row
  // put their items straight into `m` (CTavMessage::PutRecord) instead of
  // through a record object of their own.
  virtual int PutRecord(CTavMessage& m, uint16_t tag);

  // --- Type ----------------------------------------------------------------------------
  virtual int32_t TypeCode() const = 0;
  // Datetime subcode (1-5) of the datetime classes, else 0.
  virtual int32_t DatetimeCode() const;
  // Interval qualifier code (1-13) of the interval classes, else 0.
  virtual int32_t IntervalCode() const;
  // Native type number of an opaque value, -2 for a row, else 0.
  virtual int32_t NativeCode() const;
  // Declared length: characters for CHARACTER, bits for BIT; else 0.
  virtual int32_t Length() const;
  virtual int32_t Precision() const;
  virtual int32_t Scale() const;
  virtual int32_t TimePrecision() const;
  virtual int32_t TimestampPrecision() const;
  virtual int32_t LeadingPrecision() const;
  virtual int32_t FractionalPrecision() const;
  // Characters of the value's text form as a result column shows it.
  virtual int32_t DisplayLength() const;

  // Kind predicates: 1 when the class is of that kind, else 0.
  virtual int IsNumeric() const;
  virtual int IsExact() const;
  virtual int IsApproximate() const;
  virtual int IsCharacter() const;
  virtual int IsBit() const;
  virtual int IsDatetime() const;
  virtual int IsInterval() const;
  virtual int IsYearMonth() const;
  virtual int IsDayTime() const;
  virtual int IsOpaque() const;

  // 1 when this value and `other` can be compared / `other` can be stored
  // into this / CAST (other AS this type) is allowed; 0 for null `other`.
  virtual int IsComparable(const CTavValue* other) const;
  virtual int IsAssignable(const CTavValue* other) const;
  virtual int IsCastable(const CTavValue* other) const;

  // A new NULL value of the result type of this value and `other` under
  // +, -, *, / or ||, owned by the caller; null when not defined.
  virtual CTavValue* AddType(const CTavValue* other) const;
  virtual CTavValue* SubtractType(const CTavValue* other) const;
  virtual CTavValue* MultiplyType(const CTavValue* other) const;
  virtual CTavValue* DivideType(const CTavValue* other) const;
  virtual CTavValue* ConcatType(const CTavValue* other) const;

  // --- Raw form ------------------------------------------------------------------------
  // Copies at most `size` bytes of the raw value from byte `offset` on into
  // `buffer`; answers the bytes copied (0 for a null buffer, size < 1, or
  // an offset at or past the end).
  virtual int32_t GetData(uint8_t* buffer, int32_t offset, int32_t size) const;
  // Size in bytes of the raw value.
  virtual int32_t DataSize() const;

  // --- Setters: give the value a value of its own type and make it not NULL;
  // 0 when the input cannot be converted (conditions as the class says). ------
  // Default: through SetString; on a NULL value it changes nothing and
  // answers 0 (CTavChar sets a NULL value too).
  virtual int SetWide(const char16_t* text);
  // Default: a NULL source makes this NULL (1); otherwise the source's text
  // (GetText into 260 bytes) goes to SetText; 0 with this unchanged when the
  // source gives no text.
  virtual int Assign(const CTavValue* source);
  virtual int SetBinary(const uint8_t* bits, int32_t bitCount, int32_t* stored);
  virtual int SetString(const CTavUcStr& text);
  // Narrow text of the active character set in a buffer of `size` bytes.
  virtual int SetText(const char* text, int32_t size);
  virtual int SetShort(int16_t value);
  virtual int SetLong(int32_t value);
  virtual int SetDouble(double value);

  // --- Getters: 0 for a NULL value (output untouched); otherwise the value
  // converted to the output type, 1. ----------------------------------------------------
  // Default, kept by every class: this value's text into target->SetText
  // (260 bytes); 0 for a NULL value.
  virtual int AssignTo(CTavValue* target) const;
  // Default, kept by every class: GetString, then at most n units copied
  // (CTavUcStr::CopyTo: no terminator when the text is cut).
  virtual int GetWide(char16_t* buffer, int32_t n) const;
  virtual int GetBinary(uint8_t* buffer, int32_t maxBits, int32_t* bits) const;
  // The text form: a literal without its quotes and keyword.
  virtual int GetString(CTavUcStr* out) const;
  virtual int GetText(char* buffer, int32_t size) const;
  virtual int GetShort(int16_t* out) const;
  virtual int GetLong(int32_t* out) const;
  virtual int GetDouble(double* out) const;

  // --- SQL text -----------------------------------------------------------------------
  // The SQL type name ("CHARACTER(10)").
  virtual int PrintType(CTavUcStr* out) const = 0;
  // The value as an SQL literal (the one printer of values into SQL text);
  // a NULL value writes "null" and answers 0.
  virtual int PrintLiteral(CTavUcStr* out) const = 0;

  // --- NULL ------------------------------------------------------------------------------
  // Sets the null flag; the class's data stays.
  void SetNull() { mNull = 1; }
  int IsNull() const { return mNull; }

  // The attached object (owned): opaque values keep their byte block here.
  CTavObject* Attached() const { return mAttached; }
  // Replaces the attached object (deleting the previous one); takes
  // ownership of `object`.
  void SetAttached(CTavObject* object);

 protected:
  // Setters of derived classes clear the flag.
  void SetNotNull() { mNull = 0; }

  int32_t mNull;          // 1 = NULL
  CTavObject* mAttached;  // owned; null by default
};

// --- The type frame: a value's type and value at tags t, t+1, t+2 of a
// record (t is the enclosing record's choice). ------------------------------------------

// Writes the frame of `value` (null or type code 0: nothing): t the type
// code, t+1 the datetime subcode or interval code for codes 9 and 10, t+2
// the value record written in place. With no buffer attached (a sizing
// pass) only advances the record. Answers 1.
int TavPutValueFrame(CTavMessage& message, int32_t tag, CTavValue* value);
// A new NULL value of the class of `code` made by that class's default
// constructor (for codes 9 and 10, of `subcode`: the datetime subcode or
// the interval qualifier code), owned by the caller; null for a code or
// subcode without a class. Raises 0xA008.
CTavValue* TavNewValue(int32_t code, int32_t subcode = 0);
// The value factory: a new value (owned by the caller) rebuilt from the
// frame at `tag`, or null for a missing type code, a code without a class,
// or an allocation that failed. A missing value record leaves the value
// NULL; a missing subcode of a datetime or interval type raises 0xA00C.
CTavValue* TavValueFromMessage(CTavMessage& message, int32_t tag);
