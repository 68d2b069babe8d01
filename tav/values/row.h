// SQL values: the row value CTavRow, an ordered set of owned field values of
// any class, with which row and table value constructors and subqueries
// type and carry the fields of a row. A row never crosses a process
// boundary and the factory builds none.
#pragma once

#include <cstdint>

#include "tav/values/value.h"

class CTavPtrArray;

class CTavRow : public CTavValue {
 public:
  // A row of `count` empty fields, NULL. A count below 1, or an array that
  // cannot be allocated, gives a row without an array (Count 0).
  explicit CTavRow(int32_t count);
  // The same count, each field a clone of the other's (empty stays empty);
  // raises 0xA008 (what was cloned so far is released).
  CTavRow(const CTavRow& other);
  CTavRow& operator=(const CTavRow&) = delete;
  // Deletes every field value, then the array.
  ~CTavRow() override;

  // --- Operations of CTavValue --------------------------------------------------
  // A row built by the copy constructor, owned by the caller.
  CTavValue* Clone() const override;
  // A row writes no record: 0.
  uint32_t MarshalSize() override;
  uint32_t Marshal(uint8_t* buffer, uint32_t capacity) override;
  // Reads nothing and answers 0; a record that is not empty is refused with
  // 0xA00C (a row has no record form), the row unchanged.
  int Unmarshal(const uint8_t* buffer, uint32_t size) override;
  int32_t TypeCode() const override { return kTavTypeRow; }
  int32_t NativeCode() const override { return kTavTypeRow; }
  int IsOpaque() const override { return 1; }
  int IsComparable(const CTavValue*) const override { return 0; }
  // No arithmetic or concatenation is defined on rows: null.
  CTavValue* AddType(const CTavValue*) const override { return nullptr; }
  CTavValue* SubtractType(const CTavValue*) const override { return nullptr; }
  CTavValue* MultiplyType(const CTavValue*) const override { return nullptr; }
  CTavValue* DivideType(const CTavValue*) const override { return nullptr; }
  CTavValue* ConcatType(const CTavValue*) const override { return nullptr; }
  // A row has no type name or literal: writes nothing, 0.
  int PrintType(CTavUcStr* out) const override;
  int PrintLiteral(CTavUcStr* out) const override;

  // Rows are not compared field by field with anything: 0 for every
  // operand. A hook for a row comparison; nothing calls it.
  virtual int IsFieldwiseComparable(const CTavValue* other) const;

  // --- Fields -------------------------------------------------------------------
  // Number of fields; 0 without an array.
  int32_t Count() const;
  // Types field i after `value`: a numeric value gives a new NULL DOUBLE
  // PRECISION, any other a clone of `value`. The field's previous value is
  // deleted. 0 without an array, for i outside 0..Count()-1 or a null
  // `value` (nothing changes); 1 otherwise. Raises 0xA008 (the field keeps
  // its previous value).
  int SetFieldType(int32_t i, const CTavValue* value);
  // Field i's Assign(value) and its answer (a refused conversion is 0, not
  // 1); 0 without an array, for i outside 0..Count()-1, an empty field or a
  // null `value`.
  int AssignField(int32_t i, const CTavValue* value);
  // Field i (still owned by the row); null for i outside 0..Count()-1, an
  // empty field, or without an array.
  CTavValue* Field(int32_t i) const;
  // The field array itself (owned by the row; its items are the fields),
  // or null.
  CTavPtrArray* Fields() const { return mFields; }

 private:
  CTavPtrArray* mFields;  // owned, as are the values it points to; may be null
};
