// Expression and query evaluation: the datetime value functions
// CURRENT_DATE, CURRENT_TIME [(p)] and CURRENT_TIMESTAMP [(p)], read from the
// clock anew at every evaluation, and the replaceable clock they read.
#pragma once

#include <cstdint>

#include "tav/sql/eval/node.h"

// A source of the current calendar time: whole seconds since
// 1970-01-01 00:00:00 UTC. Answers 1 with the seconds, 0 when it has none.
using TavClockSource = int (*)(int64_t* seconds);
// Replaces the source that the datetime value functions read (tests inject
// a fixed instant); null restores the system clock. Thread-safe; answers
// the previous source (null for the system clock).
TavClockSource TavSetClockSource(TavClockSource source);

// CURRENT_DATE; kind 96. Compiles to a DATE named "CURRENT_DATE".
class CTavNodeCurrentDate : public CTavNode {
 public:
  CTavNodeCurrentDate() = default;
  ~CTavNodeCurrentDate() override = default;

  // A new empty node (the value object is not copied).
  CTavNodeCurrentDate* Clone() const override;
  int32_t Kind() override;
  // "CURRENT_DATE"; on failure `out` is emptied and the condition raised.
  int Print(CTavUcStr& out) override;
  // A new node owning a DATE value object; `column` gets DATE, nullable,
  // named "CURRENT_DATE". Never folds. Uses neither context.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // The local date of the clock's current instant in the process's time
  // zone (TZ applies), never NULL. A clock without an instant, or one whose
  // instant the time zone cannot convert, raises A0012; a year beyond
  // 0-65535 raises 22008. 0A000 on a node that was not compiled.
  CTavValue* Evaluate(CTavExecContext* ec) override;
  int32_t SourceIndex() override { return kTavSourceNone; }
};

// CURRENT_TIME [(p)]; kind 97. The written precision only prints and
// clones: the result is always TIME(6) WITH TIME ZONE.
class CTavNodeCurrentTime : public CTavNode {
 public:
  CTavNodeCurrentTime() = default;
  ~CTavNodeCurrentTime() override = default;

  // The written fractional seconds precision; 0 means none written.
  void SetPrecision(int32_t precision) { mPrecision = precision; }
  int32_t Precision() const { return mPrecision; }

  // A new node with the same precision (the value object is not copied).
  CTavNodeCurrentTime* Clone() const override;
  int32_t Kind() override;
  // "CURRENT_TIME", then "(p)" when the precision is not 0; on failure
  // `out` is emptied and the condition raised.
  int Print(CTavUcStr& out) override;
  // A new node (precision 0) owning a TIME(6) WITH TIME ZONE value object;
  // `column` gets that type, nullable, named "CURRENT_TIME". Never folds.
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // The local time of day of the clock's current instant in whole seconds,
  // with the displacement from UTC in force at that instant (daylight saving
  // included), so the value names that instant; never NULL. Conditions as
  // for CURRENT_DATE; a displacement that a TIME cannot hold (outside
  // -12:59 to +13:00) raises 22009.
  CTavValue* Evaluate(CTavExecContext* ec) override;
  int32_t SourceIndex() override { return kTavSourceNone; }

 private:
  int32_t mPrecision = 0;
};

// CURRENT_TIMESTAMP [(p)]; kind 98. As CURRENT_TIME, for TIMESTAMP(6) WITH
// TIME ZONE named "CURRENT_TIMESTAMP".
class CTavNodeCurrentTimestamp : public CTavNode {
 public:
  CTavNodeCurrentTimestamp() = default;
  ~CTavNodeCurrentTimestamp() override = default;

  void SetPrecision(int32_t precision) { mPrecision = precision; }
  int32_t Precision() const { return mPrecision; }

  CTavNodeCurrentTimestamp* Clone() const override;
  int32_t Kind() override;
  // "CURRENT_TIMESTAMP", then "(p)" when the precision is not 0.
  int Print(CTavUcStr& out) override;
  CTavNode* CompileValue(CTavColDsc* column, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
  // Local date and time of the clock's current instant with the
  // displacement in force then; conditions as for CURRENT_TIME.
  CTavValue* Evaluate(CTavExecContext* ec) override;
  int32_t SourceIndex() override { return kTavSourceNone; }

 private:
  int32_t mPrecision = 0;
};
