// Expression and query evaluation: CAST (operand AS target) — the cast node,
// its two target nodes (a data type, a domain name), compile with the
// castability check and literal folding, and evaluation.
#pragma once

#include <cstdint>

#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/node.h"

class CTavColDsc;
class CTavNodeQualifiedName;

// Raised by the parser for operand and target of incompatible type classes.
inline constexpr TavConditionCode kTavErrWrongCast = 0x373B;  // 37059 wrong cast
// Raised at compile when the target class does not accept the operand type.
inline constexpr TavConditionCode kTavErrCastRefused = 0x379B;  // 37155 Expression cannot be cast to the specified type
// A converted number that is infinite or beyond the target's range.
inline constexpr TavConditionCode kTavErrCastOutOfRange = 0x2203;  // 22003 numeric value out of range

// Length of the CHARACTER type a dynamic parameter under CAST is described
// as, whatever the target.
inline constexpr uint32_t kTavCastParamLength = 256;

// What follows AS. Kind 0: only the two subclasses are built.
class CTavNodeCastTarget : public CTavNode {
 public:
  CTavNodeCastTarget() = default;
  CTavNodeCastTarget(const CTavNodeCastTarget& other) = default;
  ~CTavNodeCastTarget() override = default;

  // The SQL type code of the target type; 0 here.
  virtual int32_t TargetTypeCode();
  // The target type as a type template, owned by the target node; null here.
  virtual const CTavValue* TargetType();
};

// A data type as target: kind 137. Owns its type template.
class CTavNodeCastType : public CTavNodeCastTarget {
 public:
  CTavNodeCastType() = default;  // no type
  // Clones the other's type (none stays none).
  CTavNodeCastType(const CTavNodeCastType& other);
  ~CTavNodeCastType() override;  // deletes the type

  CTavNodeCastType* Clone() const override;
  int32_t Kind() override;
  // The type's SQL name (DECIMAL(10,2)); nothing without a type. On a
  // condition `out` is emptied and the condition raised.
  int Print(CTavUcStr& out) override;
  // The type's SQL type code, 0 without a type.
  int32_t TargetTypeCode() override;
  const CTavValue* TargetType() override { return mType; }

  // Takes ownership of `type`; what was there is deleted.
  void SetType(CTavValue* type);
  // The type's interval / datetime code, 0 without a type.
  int32_t TargetIntervalCode() const;
  int32_t TargetDatetimeCode() const;

 private:
  CTavValue* mType = nullptr;
};

// A domain name as target: kind 138. It names no type (code 0, no
// template): a cast to a domain parses and prints but does not compile.
class CTavNodeCastDomain : public CTavNodeCastTarget {
 public:
  CTavNodeCastDomain() = default;  // no name
  // Clones the other's name (none stays none).
  CTavNodeCastDomain(const CTavNodeCastDomain& other);
  ~CTavNodeCastDomain() override;  // deletes the name

  CTavNodeCastDomain* Clone() const override;
  int32_t Kind() override;
  // The name's text; nothing without a name.
  int Print(CTavUcStr& out) override;

  // Takes ownership of `name`; what was there is deleted.
  void SetName(CTavNodeQualifiedName* name);
  CTavNodeQualifiedName* Name() const { return mName; }

 private:
  CTavNodeQualifiedName* mName = nullptr;
};

// CAST (left AS right): kind 136. The parse node owns the operand (left)
// and the target (right). The executable node is again a CTavNodeCast: left
// the compiled operand, no right child, the value object the result. A
// numeric target keeps a DOUBLE PRECISION result, as every number inside an
// expression, but every conversion passes through a value of the target
// class first (mStore), so the target's store rule holds: INTEGER and
// SMALLINT truncate toward zero and check their range, DECIMAL and NUMERIC
// cut at their scale and check their precision.
class CTavNodeCast : public CTavNodeBinary {
 public:
  CTavNodeCast() = default;  // no children
  // Clones both children, the value object and the store value.
  CTavNodeCast(const CTavNodeCast& other);
  ~CTavNodeCast() override;  // the children (through the base), the store value

  CTavNodeCast* Clone() const override;
  int32_t Kind() override;
  // " CAST (" operand " AS " target ")". On a condition `out` is emptied
  // and the condition raised.
  int Print(CTavUcStr& out) override;

  // A domain target (or a target without a type) raises 0A000. Compiles the
  // operand with a copy of the caller's compile context (an outer reference
  // sets cc->mCorrelated); `column` takes the operand's name, a clone of
  // the target type and nullability 1. An operand without a type
  // (a parameter, NULL, DEFAULT) is bound to CHARACTER(256), nullable; an
  // operand type that the target class refuses raises 37155 (no
  // diagnostics record). A literal operand folds: the cast is evaluated now
  // (its conversion conditions surface here) and a new literal holding the
  // result is answered. Otherwise answers the new executable cast, owned by
  // the caller. On a condition nothing built survives and `column` is
  // cleared; the parse node is unchanged.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;

  // Converts the operand's value into the node's value object and answers
  // it (kept by the node). A NULL operand gives NULL. The target class's
  // conditions arise here (22018 text that is no value of the target,
  // 22003 out of range, 22015 interval field overflow, 22001 raised for a
  // number or datetime too long for a CHARACTER target and posted for cut
  // text...); a numeric result that is infinite raises 22003; a
  // conversion that the target class refuses without a condition of its
  // own raises 37155. After a failed conversion the value object is NULL.
  // A node that was not compiled raises 0A000.
  CTavValue* Evaluate(CTavExecContext* ec) override;

 private:
  CTavValue* mStore = nullptr;  // owned; a value of the numeric target class, else null
};
