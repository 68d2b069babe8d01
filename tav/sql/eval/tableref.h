// Expression and query evaluation: CTavNodeTableRef, the common base of the
// table references of a FROM clause and of their compiled forms, which read
// one row source of the statement by number.
#pragma once

#include <cstdint>

#include "tav/sql/eval/node.h"

class CTavColDscList;
class CTavIdent;
class CTavRowSrc;

class CTavNodeTableRef : public CTavNode {
 public:
  CTavNodeTableRef() = default;
  // Copies the row-source number; the fetch state of a copy starts at -1.
  CTavNodeTableRef(const CTavNodeTableRef& other);
  ~CTavNodeTableRef() override = default;

  // Gives the row source the context and sets the fetch state to 1; does
  // not open the row source (the FROM node does, with its restrictions).
  int Open(CTavExecContext* ec) override;
  // State 1: the row source's first row; state 0: its next row. A row turns
  // the state to 0, the end back to 1. With a buffer, slot i receives the
  // current value of column i for every slot. 1 for a row, 0 at the end.
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  // Gives the row source the context and closes it; the state stays.
  int Close(CTavExecContext* ec) override;
  // The row source's mark with the fetch state (two bits below it).
  int Mark(CTavExecContext* ec, int64_t* mark) override;
  int Reseek(CTavExecContext* ec, int64_t mark) override;
  void ForgetMarks(CTavExecContext* ec) override;
  // The reference's correlation name, or null.
  virtual CTavIdent* CorrelationName() { return nullptr; }

  void SetSourceNumber(int32_t n) { mSource = n; }
  int32_t SourceNumber() const { return mSource; }
  // -1 never opened (or ended by the FROM node), 1 start again, 0 on a row.
  int32_t FetchState() const { return mState; }
  void SetFetchState(int32_t state) { mState = state; }

  // The row source in the statement's working table, and what it knows.
  CTavRowSrc* RowSource(CTavExecContext* ec) const;
  CTavColDscList* Columns(CTavExecContext* ec) const;
  int IsSourceOpen(CTavExecContext* ec) const;
  int32_t RowCount(CTavExecContext* ec) const;
  // Stores the current column values into `row`, one per slot, by position.
  void CopyCurrentRow(CTavExecContext* ec, CTavPtrArray* row) const;

 private:
  int32_t mSource = -1;
  int32_t mState = -1;
  int32_t mSpare = 0;
};
