// Expression and query evaluation: the string operators of value
// expressions — concatenation of character or bit strings (a || b), the
// character factor (primary COLLATE name) and the COLLATE clause itself, with
// the two concatenation routines and their operator objects.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/eval/ops.h"

class CTavNodeQualifiedName;
struct CTavCollation;

// COLLATE given for a column that is not of a character type.
inline constexpr TavConditionCode kTavErrCollateNotCharacter = 0x37A9;  // 37169
// Two operands with different explicit collations (also raised by the
// character value class itself).
inline constexpr TavConditionCode kTavErrCollateConflict = 0x37A8;  // 37168

// result = left || right for character values: the left value's padded form
// followed by the right value's text (at most 256 characters, 4000 beside a
// long value; 22001 posted, not raised, when cut), VARYING when either is,
// the collation of the coercibility rules (37168 raised for two different
// explicit collations).
// The text is then stored into `result` by store assignment, which keeps
// result's declared length (22001 posted when cut). A NULL or missing
// operand makes the result NULL. Answers `result`; null for a null result.
// Raises 37007 when an operand or the result is not a character value.
CTavValue* TavConcatChar(CTavValue* result, const CTavValue* left, const CTavValue* right);
// result = left || right for bit values (the left bits, then the right
// bits), stored into `result` keeping its declared length (22001 posted when
// cut). A NULL or missing operand makes the result NULL. Answers `result`;
// null for a null result. Raises 37007 for a value that is not a bit value.
CTavValue* TavConcatBit(CTavValue* result, const CTavValue* left, const CTavValue* right);

// The operator of a compiled character concatenation: TavConcatChar.
class CTavOpConcatChar : public CTavOpString {
 public:
  CTavOpConcatChar() = default;
  ~CTavOpConcatChar() override = default;
  CTavValue* Apply(CTavValue* result, const CTavValue* left, const CTavValue* right) override;
};

// The operator of a compiled bit concatenation: TavConcatBit.
class CTavOpConcatBit : public CTavOpString {
 public:
  CTavOpConcatBit() = default;
  ~CTavOpConcatBit() override = default;
  CTavValue* Apply(CTavValue* result, const CTavValue* left, const CTavValue* right) override;
};

// The COLLATE clause: " COLLATE " and a collation name; kind 18. It is
// printed by its owner and asked for the collation it names; it is never
// compiled or evaluated itself.
class CTavNodeCollate : public CTavNode {
 public:
  CTavNodeCollate() = default;
  // Clones the collation name.
  CTavNodeCollate(const CTavNodeCollate& other);
  CTavNodeCollate& operator=(const CTavNodeCollate&) = delete;
  // Deletes the collation name.
  ~CTavNodeCollate() override;

  // Stores the collation name and takes ownership; a different name held
  // before is deleted.
  void SetCollation(CTavNodeQualifiedName* name);
  // The collation name node, or null.
  CTavNodeQualifiedName* Collation() const { return mName; }

  CTavNodeCollate* Clone() const override;
  int32_t Kind() override;
  // " COLLATE " and the collation name; on failure `out` is emptied and the
  // condition raised again.
  int Print(CTavUcStr& out) override;

  // The loaded collation the clause names, for a column described by
  // `column` (the execution context is not used). Raises 37169 when the
  // column's type is not character (or there is no descriptor), 0A000 for a
  // clause without a name, 0xA01F for a name whose text does not fit the
  // collation loader's 127-byte name (never cut to another name), and the
  // collation loader's conditions (undefined name, missing or damaged
  // definition file). Null only when a raise returned.
  const CTavCollation* LookupCollation(const CTavColDsc* column, CTavExecContext* ec) const;

 private:
  CTavNodeQualifiedName* mName = nullptr;
};

// left || right; kind 56. A parse node holds two parse operands; the node
// that CompileValue builds is of this class too, with executable operands,
// a result value object and a CTavOpString operator (both owned).
class CTavNodeConcat : public CTavNodeBinary {
 public:
  CTavNodeConcat() = default;
  // Clones the operands (a missing one stays missing); value and operator
  // are never copied: a copy is a parse node.
  CTavNodeConcat(const CTavNodeConcat& other);
  CTavNodeConcat& operator=(const CTavNodeConcat&) = delete;
  ~CTavNodeConcat() override = default;

  CTavNodeConcat* Clone() const override;
  int32_t Kind() override;
  // Left operand, " || ", right operand; on failure `out` is emptied and the
  // condition raised again.
  int Print(CTavUcStr& out) override;
  // Compiles both operands (each with its own copy of `cc`; an outer
  // reference in either sets cc->mCorrelated). Typing: character with
  // character gives CHARACTER(min(sum of lengths, L)), L 256 or, when an
  // operand is longer than 256 (a long column), 4000; VARYING when either
  // is, collation by the coercibility rules (37168 for two different
  // explicit collations); bit with bit gives BIT(min(sum, 2048)), VARYING
  // when either is; an untyped operand (dynamic parameter, NULL) beside a
  // character operand of length n is bound as CHARACTER VARYING(L - n) and
  // the result is CHARACTER VARYING(L); beside BIT(n) as BIT VARYING(2048
  // - n), result BIT VARYING(2048). Raises 37138 when neither operand has a
  // type, 37007 for any other combination. `column` gets a derived column
  // (no name, second flag 0) of the result type, nullable when either
  // operand is. Two literal operands fold: the result is a compiled literal
  // holding the value (a truncation warning is posted now). On a condition
  // nothing built survives, `column` is cleared and this node is unchanged.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;
  // The node's value: NULL when the left value is NULL (the right operand
  // is then not evaluated) or the right value is NULL, else the operator's
  // result. 0A000 for a node that was never compiled.
  CTavValue* Evaluate(CTavExecContext* ec) override;
};

// primary COLLATE name; kind 57. A parse node holds the primary (left) and
// the CTavNodeCollate (right); the compiled node holds the compiled primary,
// no right operand, the collation handle (not owned) and a value object of
// its own (owned) into which each evaluation copies the primary's value.
class CTavNodeCharFactor : public CTavNodeBinary {
 public:
  CTavNodeCharFactor() = default;
  // Clones the operands and copies the collation handle; no value object.
  CTavNodeCharFactor(const CTavNodeCharFactor& other);
  CTavNodeCharFactor& operator=(const CTavNodeCharFactor&) = delete;
  ~CTavNodeCharFactor() override = default;

  // The loaded collation of a compiled factor (null in a parse node).
  const CTavCollation* Collation() const { return mCollation; }
  void SetCollation(const CTavCollation* collation) { mCollation = collation; }

  CTavNodeCharFactor* Clone() const override;
  int32_t Kind() override;
  // The primary when present, then the COLLATE clause when present (a
  // compiled factor prints its primary only); on failure `out` is emptied
  // and the condition raised again.
  int Print(CTavUcStr& out) override;
  // Compiles the primary with `cc`. An untyped primary is bound as
  // CHARACTER VARYING(256), nullable; a character primary keeps its type;
  // any other raises 37007. `column` is the primary's descriptor whose type
  // takes the clause's collation with coercibility 3 (explicit). The
  // collation lookup's conditions pass (undefined name, missing or damaged
  // file). On a condition nothing built survives and `column` is cleared.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;
  // A copy of the primary's value in the node's own value object, carrying
  // the clause's collation with coercibility 3; NULL stays NULL. The
  // primary's value object (often a row source's current-row value, read
  // elsewhere in the same statement) is left as it was. 0A000 for a node
  // that was never compiled.
  CTavValue* Evaluate(CTavExecContext* ec) override;

 private:
  const CTavCollation* mCollation = nullptr;
};
