// Expression and query evaluation: the row value constructor (value, ...)
// and the table value constructor VALUES, their executable forms, and the
// one-element row that a literal, parameter, NULL or DEFAULT compiles into
// when a row is asked of it. The IN predicate's value list runs as VALUES.
#pragma once

#include <cstdint>

#include "tav/sql/eval/codes.h"
#include "tav/sql/eval/node.h"
#include "tav/sql/parse/names.h"

// DEFAULT in a row value constructor outside INSERT (37153).
inline constexpr TavConditionCode kTavErrDefaultPlace = 0x3799;
// Two rows of one VALUES, or a list item, of different degrees (21000).
inline constexpr TavConditionCode kTavErrRowCardinality = 0x2100;

// "(" item, ... ")"; kind 9. The items are value expressions.
class CTavNodeRowCtor : public CTavNodeList {
 public:
  CTavNodeRowCtor() = default;
  CTavNodeRowCtor(const CTavNodeRowCtor& other) = default;  // clones the items
  ~CTavNodeRowCtor() override = default;

  CTavNodeRowCtor* Clone() const override;
  int32_t Kind() override;
  // "(", the items joined by ", ", ")". On failure `out` is emptied and the
  // condition raised again.
  int Print(CTavUcStr& out) override;
  // A new CTavNodeRowCtorExec with one element per item (each compiled as a
  // value with the caller's contexts) and a column list with a copy of each
  // item's descriptor (both owned by the caller). An item DEFAULT raises
  // 37153 unless the current diagnostics area belongs to an INSERT. A 1 in
  // cc->mCorrelated after any item is handed back. On failure nothing
  // built survives and `columns` is null.
  CTavNode* CompileRow(CTavColDscList** columns, CTavExecContext* ec,
                       CTavCompileContext* cc) override;
};

// The executable row: n owned executable value elements; the node's value
// object is a CTavRow of n fields, field i typed after element i (empty
// while element i has no type).
class CTavNodeRowCtorExec : public CTavNodeRowCtor {
 public:
  // n empty element slots (none for n below 1); raises 0xA008.
  explicit CTavNodeRowCtorExec(int32_t n);
  CTavNodeRowCtorExec(const CTavNodeRowCtorExec&) = delete;
  CTavNodeRowCtorExec& operator=(const CTavNodeRowCtorExec&) = delete;
  // Deletes every element, then the array.
  ~CTavNodeRowCtorExec() override;

  // Executable nodes are never copied.
  CTavNodeRowCtorExec* Clone() const override { return nullptr; }
  int32_t Count() const { return mCount; }
  // Element i, null when unset or outside 0..Count()-1.
  CTavNode* Element(int32_t i) const;
  // Stores `element` as element i and takes ownership (deleting the earlier
  // one); outside 0..Count()-1 the element is deleted and 0 answered.
  int SetElement(int32_t i, CTavNode* element);

  int32_t Degree() override { return mCount; }
  // Binds element `element` (a parameter records the type, DEFAULT keeps
  // a copy) and types field `element` of the row when it is still empty.
  // 1; 0 for an index outside the row.
  int Bind(const CTavValue* type, int32_t nullable, int32_t element) override;
  // Evaluates every element into its field (an empty field, or an element
  // without value such as DEFAULT, leaves the field as it is) and answers
  // the row, which the node keeps. 0A000 without a row value.
  CTavRow* EvaluateRow(CTavExecContext* ec) override;

 private:
  int32_t mCount;
  CTavNode** mElements = nullptr;
};

// VALUES row, ...; kind 10. Each row is a row value constructor or a
// single value expression standing for a row of one column.
class CTavNodeValues : public CTavNodeList {
 public:
  CTavNodeValues() = default;
  CTavNodeValues(const CTavNodeValues& other) = default;  // clones the rows
  ~CTavNodeValues() override = default;

  CTavNodeValues* Clone() const override;
  // The degree of the first row (1 without rows).
  int32_t Degree() override;
  int32_t Kind() override;
  // "VALUES ", the rows joined by ", "; a row that is a literal, column
  // reference, parameter, user function, NULL or DEFAULT is put in
  // parentheses, other rows bring their own. On failure `out` is emptied.
  int Print(CTavUcStr& out) override;
  // A new CTavNodeValuesExec with every row compiled as a row, and the
  // result columns: the first row's descriptors, each column's type
  // combined with every later row's (TavCommonType; 37007 when they do not
  // compare; a row without a type for the column leaves it as it is).
  // 21000 for rows of different degrees; 0A000 for a row without a row
  // form. Sets cc->mUpdatable to 0. On failure nothing built survives.
  CTavNode* CompileTable(CTavColDscList** columns, CTavExecContext* ec,
                         CTavCompileContext* cc) override;
};

// The executable VALUES: n owned executable rows, produced in order.
class CTavNodeValuesExec : public CTavNodeValues {
 public:
  // n empty row slots (none for n below 1), closed; raises 0xA008.
  explicit CTavNodeValuesExec(int32_t n);
  CTavNodeValuesExec(const CTavNodeValuesExec&) = delete;
  CTavNodeValuesExec& operator=(const CTavNodeValuesExec&) = delete;
  // Deletes the rows, the array and the kept column list.
  ~CTavNodeValuesExec() override;

  CTavNodeValuesExec* Clone() const override { return nullptr; }
  int32_t RowCount() const { return mCount; }
  // Row i, null when unset or outside 0..RowCount()-1.
  CTavNode* Row(int32_t i) const;
  // Stores `row` as row i and takes ownership (deleting the earlier one);
  // outside 0..RowCount()-1 the row is deleted and 0 answered.
  int SetRow(int32_t i, CTavNode* row);
  // The list kept by SetColumns, or null.
  const CTavColDscList* Columns() const { return mColumns; }

  // The degree of the first row (1 without rows).
  int32_t Degree() override;
  // Every row's Bind with the same arguments: column `element` of every row
  // takes `type` where it has none. 1.
  int Bind(const CTavValue* type, int32_t nullable, int32_t element) override;
  // Keeps a clone of `columns` (the earlier list deleted); 1. Null keeps none.
  int SetColumns(const CTavColDscList* columns) override;
  // Restarts at the first row; 1.
  int Open(CTavExecContext* ec) override;
  // 0 when closed or past the last row (nothing is evaluated). Otherwise
  // evaluates the next row, stores the addresses of its fields (owned by
  // the row, overwritten by the row's next evaluation) into `row`'s slots
  // 0, 1, ... when given, and answers 1.
  int Fetch(CTavExecContext* ec, CTavPtrArray* row) override;
  int Close(CTavExecContext* ec) override;  // 1; the rows keep their values
  // Every row, in order, in a new row list "T1" with the kept columns
  // (owned by the caller); the node is left closed. 0A000 when no columns
  // were handed down by SetColumns.
  CTavRowList* Materialize(CTavExecContext* ec) override;

 private:
  int32_t mOpen = 0;
  int32_t mNext = 0;
  int32_t mCount;
  CTavNode** mRows = nullptr;
  CTavColDscList* mColumns = nullptr;
};

// The single-value row of `node` (a literal, dynamic parameter, NULL or
// DEFAULT): a CTavNodeRowCtorExec of one element, `node` compiled as a
// value, and a one-column list with its descriptor (both owned by the
// caller). On failure nothing built survives and `columns` is null.
CTavNode* TavCompileSingleValueRow(CTavNode& node, CTavColDscList** columns, CTavExecContext* ec,
                                   CTavCompileContext* cc);
