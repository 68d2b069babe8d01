// Expression and query evaluation: the predicates EXISTS, UNIQUE, LIKE,
// MATCH and OVERLAPS (IS NULL lives in isnull.h). All print as SQL text; all
// but MATCH compile into an executable node of their own class.
#pragma once

#include <cstdint>

#include "tav/foundation/codes.h"
#include "tav/sql/eval/node.h"

// LIKE: an ESCAPE operand whose type's length is not 1 (37147).
inline constexpr TavConditionCode kTavErrEscapeLength = 0x3793;
// OVERLAPS: an operand that is not a row of two columns (37056).
inline constexpr TavConditionCode kTavErrOverlapsDegree = 0x3738;

// EXISTS subquery (kind 73).
class CTavNodeExists : public CTavNodeUnary {
 public:
  CTavNodeExists() = default;
  CTavNodeExists(const CTavNodeExists& other) = default;  // clones the operand
  ~CTavNodeExists() override = default;

  CTavNodeExists* Clone() const override;
  int32_t Kind() override;
  // " EXISTS ", operand; a failing operand empties `out` and is raised again.
  int Print(CTavUcStr& out) override;
  // Compiles the operand as a table (CompileTable) with a copy of `cc`
  // whose mMultiColumn is 1; the column list is dropped. An outer reference
  // inside the subquery sets cc->mCorrelated, so that an enclosing
  // subquery is run again per outer row. On a condition nothing built
  // survives. The caller owns the result.
  CTavNode* CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) override;
  // Opens the subquery, fetches once without a row buffer and closes it
  // (also when the fetch raises): TAV_TRUE with a row, TAV_FALSE without;
  // never TAV_UNKNOWN.
  int Test(CTavExecContext* ec) override;
};

// UNIQUE subquery (kind 74).
class CTavNodeUnique : public CTavNodeUnary {
 public:
  CTavNodeUnique() = default;
  CTavNodeUnique(const CTavNodeUnique& other) = default;
  ~CTavNodeUnique() override = default;

  CTavNodeUnique* Clone() const override;
  int32_t Kind() override;
  // " UNIQUE ", operand; a failing operand empties `out` and is raised again.
  int Print(CTavUcStr& out) override;
  // As EXISTS, but the copy of `cc` keeps the caller's mMultiColumn.
  CTavNode* CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) override;
  // TAV_TRUE when no two rows of the subquery are equal (rows holding a
  // NULL never are, so an empty subquery is unique), else TAV_FALSE; never
  // TAV_UNKNOWN.
  int Test(CTavExecContext* ec) override;
};

// match value LIKE pattern [ESCAPE character] (kind 71); left the match
// value, right the pattern.
class CTavNodeLike : public CTavNodeBinary {
 public:
  CTavNodeLike() = default;  // no escape operand
  // Clones both operands and the escape operand when there is one.
  CTavNodeLike(const CTavNodeLike& other);
  CTavNodeLike& operator=(const CTavNodeLike&) = delete;
  // Deletes the escape operand, then the base deletes left and right.
  ~CTavNodeLike() override;

  // Stores the escape operand and takes ownership (an earlier one is
  // deleted); null removes it.
  void SetEscape(CTavNode* escape);
  CTavNode* Escape() const { return mEscape; }

  CTavNodeLike* Clone() const override;
  int32_t Kind() override;
  // match value, " LIKE ", pattern [, " ESCAPE ", escape]; a failing
  // operand empties `out` and is raised again.
  int Print(CTavUcStr& out) override;
  // Compiles match value, pattern and escape with CompileValue and `cc`
  // itself, in that order. An untyped escape (a dynamic parameter) is bound
  // to CHARACTER(1) NOT NULL; a typed one raises 37007 unless character and
  // 37147 unless its type's length is 1. An untyped match value or pattern
  // is bound to CHARACTER VARYING(256); a typed one raises 37007 unless
  // character. With cc->mPushDown set and a query block being compiled, the
  // node registers as a push-down conjunct when the match value reads one
  // row source and the pattern and escape read none, or the pattern reads
  // the same source and there is no escape operand. On a condition nothing
  // built survives. The caller owns the result.
  CTavNode* CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) override;
  // TAV_UNKNOWN as soon as the match value, the pattern or the escape (in
  // that order) is NULL; the later operands are then not evaluated.
  // Otherwise CTavChar::Like on the padded forms, unit by unit without
  // collation: '%' any sequence, '_' one character, the escape character
  // makes the next '%', '_' or itself literal. An escape value whose
  // length is not 1 raises 22019; an escape followed by another character
  // raises 22025. Without ESCAPE every other character is literal.
  int Test(CTavExecContext* ec) override;
  // The one row source that the three operands read; kTavSourceSeveral
  // when any operand reads several, when two read different sources, or
  // when none reads a source.
  int32_t SourceIndex() override;
  // Always 9 (kTavSelLike).
  int32_t Selectivity(CTavNodeNestedLoop* join, CTavExecContext* ec) override;

 private:
  CTavNode* mEscape = nullptr;  // owned; null without ESCAPE
};

// Match types of CTavNodeMatch.
constexpr int32_t kTavMatchNone = 0;
constexpr int32_t kTavMatchPartial = 1;
constexpr int32_t kTavMatchFull = 2;

// row MATCH [UNIQUE] [PARTIAL | FULL] subquery (kind 72); left the row,
// right the subquery. Printed only: compiling it raises 0A000 (the root's
// CompilePredicate).
class CTavNodeMatch : public CTavNodeBinary {
 public:
  CTavNodeMatch() = default;  // UNIQUE flag 0, match type 0
  // Clones both operands; copies the UNIQUE flag and the match type.
  CTavNodeMatch(const CTavNodeMatch& other);
  CTavNodeMatch& operator=(const CTavNodeMatch&) = delete;
  ~CTavNodeMatch() override = default;

  // 1 when UNIQUE was written, else 0 (any other value is stored as 1).
  void SetUnique(int32_t unique) { mUnique = unique ? 1 : 0; }
  int32_t Unique() const { return mUnique; }
  // kTavMatchNone, kTavMatchPartial or kTavMatchFull.
  void SetMatchType(int32_t type) { mMatchType = type; }
  int32_t MatchType() const { return mMatchType; }

  CTavNodeMatch* Clone() const override;
  int32_t Kind() override;
  // row, " MATCH ", ["UNIQUE "], ["PARTIAL " | "FULL "], subquery; a failing
  // operand empties `out` and is raised again.
  int Print(CTavUcStr& out) override;

 private:
  int32_t mUnique = 0;
  int32_t mMatchType = kTavMatchNone;
};

// period OVERLAPS period (kind 116); left and right a row of two columns
// each: a start and either an end or an interval.
class CTavNodeOverlaps : public CTavNodeBinary {
 public:
  CTavNodeOverlaps() = default;
  CTavNodeOverlaps(const CTavNodeOverlaps& other) = default;  // clones both operands
  ~CTavNodeOverlaps() override = default;

  CTavNodeOverlaps* Clone() const override;
  int32_t Kind() override;
  // left, " OVERLAPS ", right; a failing operand empties `out` and is
  // raised again.
  int Print(CTavUcStr& out) override;
  // Compiles both operands with CompileRow and `cc` itself. Raises 37056
  // for an operand that is not two columns, 37138 for a column without a
  // type, 37007 when a start is not a datetime, the starts do not compare,
  // a second field is neither datetime nor interval, a datetime second
  // field does not compare with its start, or an interval cannot be added
  // to its start (TIME with a year-month interval or one with a DAY field).
  // Never registers for push-down. On a condition nothing built survives.
  CTavNode* CompilePredicate(CTavExecContext* ec, CTavCompileContext* cc) override;
  // Each period becomes two TIMESTAMP(6) ends (a DATE fills the date, a
  // TIME the time of 0001-01-01 01:01:01; start plus interval gives the
  // end) and the two are compared as closed ranges, each end-first period
  // read backwards: periods that only touch overlap. TAV_UNKNOWN when any
  // end is NULL. Datetime overflow conditions pass.
  int Test(CTavExecContext* ec) override;
};
