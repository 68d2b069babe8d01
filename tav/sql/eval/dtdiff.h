// Expression and query evaluation: the two datetime operators outside the
// arithmetic family — the datetime difference "(a-b) qualifier", which
// yields an interval, and AT LOCAL / AT TIME ZONE, which gives a TIME or
// TIMESTAMP a time-zone displacement.
#pragma once

#include <cstdint>

#include "tav/sql/eval/node.h"
#include "tav/values/interval.h"

class CTavColDsc;

// (minuend - subtrahend) qualifier: kind 58. Left child the minuend, right
// child the subtrahend (both owned). The parse node holds the qualifier the
// parser set; the executable node owns its compiled operands, the same
// qualifier and an interval value of the result type.
class CTavNodeDatetimeDiff : public CTavNodeBinary {
 public:
  // No children, qualifier code 0.
  CTavNodeDatetimeDiff() = default;
  // Clones both children (a missing one stays missing), the value object
  // when there is one and the qualifier.
  CTavNodeDatetimeDiff(const CTavNodeDatetimeDiff& other);
  ~CTavNodeDatetimeDiff() override = default;

  // Copies the qualifier's code and both precisions.
  void SetQualifier(const CTavIntervalQual& qualifier) { mQualifier = qualifier; }
  const CTavIntervalQual& Qualifier() const { return mQualifier; }

  CTavNodeDatetimeDiff* Clone() const override;
  int32_t Kind() override;
  // "(" minuend "-" subtrahend ") " and the qualifier text (DAY TO
  // SECOND(6)...), no blanks around the sign. A subtrahend that is itself
  // a sum or difference, or whose text starts with "-", is wrapped in "(" ")"
  // so that the text groups the same way when parsed again (never "a--b").
  // On a condition `out` is emptied and the condition raised.
  int Print(CTavUcStr& out) override;
  // Compiles both operands (a copy of `cc` each; an outer reference sets
  // cc->mCorrelated). An untyped operand is bound, nullable, to a DATE,
  // TIME or TIMESTAMP without time zone of the other's kind. Raises 37007
  // when both are untyped, either is not datetime, the kinds differ, the
  // qualifier is missing, or it does not suit the kinds: DATE operands take
  // a year-month qualifier or DAY only, TIME operands no year-month
  // qualifier. `column` gets the INTERVAL of the qualifier, no name,
  // nullable. Answers a new executable node, or a new literal holding the
  // difference when both operands are literals (evaluated now). On a
  // condition nothing built survives and `column` is cleared.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;
  // NULL when the minuend is NULL (the subtrahend is then not evaluated) or
  // the subtrahend is; else the difference fitted to the qualifier (22015
  // when the leading field exceeds its precision; lower fields cut off).
  // The value is kept by the node. A node that was not compiled raises
  // 0A000.
  CTavValue* Evaluate(CTavExecContext* ec) override;

 private:
  CTavIntervalQual mQualifier;
};

// operand AT LOCAL / operand AT TIME ZONE displacement: kind 139. Left child
// the TIME or TIMESTAMP operand, right child the displacement (null for AT
// LOCAL); both owned. The executable node owns a TIME or TIMESTAMP WITH TIME
// ZONE value.
class CTavNodeAtTimeZone : public CTavNodeBinary {
 public:
  CTavNodeAtTimeZone() = default;
  // Clones both children and the value object when there is one.
  CTavNodeAtTimeZone(const CTavNodeAtTimeZone& other) = default;
  ~CTavNodeAtTimeZone() override = default;

  CTavNodeAtTimeZone* Clone() const override;
  int32_t Kind() override;
  // The operand's text, " AT ", then "LOCAL" or "TIME ZONE " and the
  // displacement's text. An operand or displacement that is not a primary
  // (an arithmetic, concatenation or time-zone node) is wrapped in "(" ")".
  // On a condition `out` is emptied and the condition raised.
  int Print(CTavUcStr& out) override;
  // Compiles the operand and the displacement (a copy of `cc` each). An
  // untyped operand becomes TIME(0) WITH TIME ZONE, an untyped displacement
  // INTERVAL HOUR(2) TO MINUTE, both nullable. Raises 37007 when the
  // operand is not a TIME or TIMESTAMP or the displacement not an INTERVAL
  // HOUR TO MINUTE. `column` gets the operand's type WITH TIME ZONE,
  // nullable, named by the delimited identifier "AT LOCAL" or "AT TIME
  // ZONE". Answers a new executable node, or a new literal when the operand
  // and any displacement are literals (AT LOCAL then takes the displacement
  // in force while compiling). On a condition nothing built survives and
  // `column` is cleared.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec, CTavCompileContext* cc) override;
  // NULL when the operand or a given displacement is NULL; else the
  // operand's local date and time with the displacement (AT LOCAL: the
  // machine's displacement read now, not the session's). A displacement
  // that is not an INTERVAL HOUR TO MINUTE raises 37011, one outside
  // -12:59 to +13:00 22009. The value is kept by the node. A node that was
  // not compiled raises 0A000.
  CTavValue* Evaluate(CTavExecContext* ec) override;
};
