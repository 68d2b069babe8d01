// Expression and query evaluation: typed operator objects. A compiled
// arithmetic, concatenation or comparison node holds one stateless operator
// chosen once for its operand types, and hands it its operand values at run
// time. Only the comparison classes are defined here.
#pragma once

#include <cstdint>

#include "tav/foundation/object.h"

class CTavValue;

// Arithmetic family: computes into `result` (owned by the calling node) and
// answers it; negation ignores `right`.
class CTavOpArith : public CTavObject {
 public:
  CTavOpArith() = default;
  ~CTavOpArith() override = default;
  virtual CTavValue* Apply(CTavValue* result, const CTavValue* left, const CTavValue* right) = 0;
};

// Concatenation family: computes into `result` and answers it.
class CTavOpString : public CTavObject {
 public:
  CTavOpString() = default;
  ~CTavOpString() override = default;
  virtual CTavValue* Apply(CTavValue* result, const CTavValue* left, const CTavValue* right) = 0;
};

// Comparison family: 1 when the relation holds, 0 when it does not or
// either value is NULL (a null pointer counts as NULL), -1 when the operand
// types do not fit the family (a subtype without a comparison, or a right
// value of another kind than the left). Conditions of the value classes
// (37168 for conflicting collations) pass through.
class CTavOpCompare : public CTavObject {
 public:
  CTavOpCompare() = default;
  ~CTavOpCompare() override = default;
  virtual int Apply(const CTavValue* left, const CTavValue* right) = 0;
};

// The thirty comparison operators: one class per operator (>, >=, =, <=, <,
// <>, in the order of the comparison codes 65-70) and operand family.

// Numeric family: numeric values, through the numeric class's comparison.
class CTavOpGtNumeric : public CTavOpCompare {
 public:
  CTavOpGtNumeric() = default;
  ~CTavOpGtNumeric() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // >
};
class CTavOpGeNumeric : public CTavOpCompare {
 public:
  CTavOpGeNumeric() = default;
  ~CTavOpGeNumeric() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // >=
};
class CTavOpEqNumeric : public CTavOpCompare {
 public:
  CTavOpEqNumeric() = default;
  ~CTavOpEqNumeric() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // =
};
class CTavOpLeNumeric : public CTavOpCompare {
 public:
  CTavOpLeNumeric() = default;
  ~CTavOpLeNumeric() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <=
};
class CTavOpLtNumeric : public CTavOpCompare {
 public:
  CTavOpLtNumeric() = default;
  ~CTavOpLtNumeric() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <
};
class CTavOpNeNumeric : public CTavOpCompare {
 public:
  CTavOpNeNumeric() = default;
  ~CTavOpNeNumeric() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <>
};

// Char family: character strings, collating with pad space; a collation conflict raises 37168.
class CTavOpGtChar : public CTavOpCompare {
 public:
  CTavOpGtChar() = default;
  ~CTavOpGtChar() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // >
};
class CTavOpGeChar : public CTavOpCompare {
 public:
  CTavOpGeChar() = default;
  ~CTavOpGeChar() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // >=
};
class CTavOpEqChar : public CTavOpCompare {
 public:
  CTavOpEqChar() = default;
  ~CTavOpEqChar() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // =
};
class CTavOpLeChar : public CTavOpCompare {
 public:
  CTavOpLeChar() = default;
  ~CTavOpLeChar() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <=
};
class CTavOpLtChar : public CTavOpCompare {
 public:
  CTavOpLtChar() = default;
  ~CTavOpLtChar() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <
};
class CTavOpNeChar : public CTavOpCompare {
 public:
  CTavOpNeChar() = default;
  ~CTavOpNeChar() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <>
};

// Datetime family: DATE, TIME or TIMESTAMP, by the left value's subcode; -1 for another subcode or a right value of another kind.
class CTavOpGtDatetime : public CTavOpCompare {
 public:
  CTavOpGtDatetime() = default;
  ~CTavOpGtDatetime() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // >
};
class CTavOpGeDatetime : public CTavOpCompare {
 public:
  CTavOpGeDatetime() = default;
  ~CTavOpGeDatetime() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // >=
};
class CTavOpEqDatetime : public CTavOpCompare {
 public:
  CTavOpEqDatetime() = default;
  ~CTavOpEqDatetime() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // =
};
class CTavOpLeDatetime : public CTavOpCompare {
 public:
  CTavOpLeDatetime() = default;
  ~CTavOpLeDatetime() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <=
};
class CTavOpLtDatetime : public CTavOpCompare {
 public:
  CTavOpLtDatetime() = default;
  ~CTavOpLtDatetime() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <
};
class CTavOpNeDatetime : public CTavOpCompare {
 public:
  CTavOpNeDatetime() = default;
  ~CTavOpNeDatetime() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <>
};

// Interval family: year-month or day-time intervals, by the left value's kind; -1 otherwise.
class CTavOpGtInterval : public CTavOpCompare {
 public:
  CTavOpGtInterval() = default;
  ~CTavOpGtInterval() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // >
};
class CTavOpGeInterval : public CTavOpCompare {
 public:
  CTavOpGeInterval() = default;
  ~CTavOpGeInterval() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // >=
};
class CTavOpEqInterval : public CTavOpCompare {
 public:
  CTavOpEqInterval() = default;
  ~CTavOpEqInterval() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // =
};
class CTavOpLeInterval : public CTavOpCompare {
 public:
  CTavOpLeInterval() = default;
  ~CTavOpLeInterval() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <=
};
class CTavOpLtInterval : public CTavOpCompare {
 public:
  CTavOpLtInterval() = default;
  ~CTavOpLtInterval() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <
};
class CTavOpNeInterval : public CTavOpCompare {
 public:
  CTavOpNeInterval() = default;
  ~CTavOpNeInterval() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <>
};

// Bit family: bit strings, byte by byte, the longer string greater on a tie.
class CTavOpGtBit : public CTavOpCompare {
 public:
  CTavOpGtBit() = default;
  ~CTavOpGtBit() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // >
};
class CTavOpGeBit : public CTavOpCompare {
 public:
  CTavOpGeBit() = default;
  ~CTavOpGeBit() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // >=
};
class CTavOpEqBit : public CTavOpCompare {
 public:
  CTavOpEqBit() = default;
  ~CTavOpEqBit() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // =
};
class CTavOpLeBit : public CTavOpCompare {
 public:
  CTavOpLeBit() = default;
  ~CTavOpLeBit() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <=
};
class CTavOpLtBit : public CTavOpCompare {
 public:
  CTavOpLtBit() = default;
  ~CTavOpLtBit() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <
};
class CTavOpNeBit : public CTavOpCompare {
 public:
  CTavOpNeBit() = default;
  ~CTavOpNeBit() override = default;
  int Apply(const CTavValue* left, const CTavValue* right) override;  // <>
};
