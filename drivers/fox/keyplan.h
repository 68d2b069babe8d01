// FoxPro driver: key plans. A key plan collects the index key of every record
// of a table, sorts the (key, record number) rows once and hands them to the
// bulk build of a tag (CTavCdxIndexSet::CreateTag, CTavCdxTag::Build).
#pragma once

#include <cstdint>
#include <memory>

#include "drivers/fox/indexexpr.h"
#include "tav/foundation/object.h"

class CTavRowList;
class CTavValue;

class CTavFoxKeyPlan : public CTavObject {
 public:
  CTavFoxKeyPlan();
  ~CTavFoxKeyPlan() override;
  CTavFoxKeyPlan(const CTavFoxKeyPlan&) = delete;
  CTavFoxKeyPlan& operator=(const CTavFoxKeyPlan&) = delete;

  // Starts a plan for the keys of `expression` (compiled; kept, not owned:
  // it must outlive Add and Finish): a new row list of two columns, the key
  // (DOUBLE PRECISION for numeric and date keys, else BIT VARYING of the
  // key's byte size x 8 bits) and the record number (INTEGER), in insert
  // state. A second Prepare starts over. A null or uncompiled expression
  // raises 0xA00B; memory 0xA008. Answers 1.
  int Prepare(CTavFoxIndexExpr* expression);
  // Adds the row (key of `values`, recno + 1): `values` holds one value
  // pointer per column of the expression's column list (null or NULL reads
  // as the column's empty value); recno is the 0-based record index, stored
  // 1-based as index files count. Conditions of ComputeKey pass unchanged
  // (the row is not stored). Called before Prepare or after Finish raises
  // 0xA00B. Answers 1.
  int Add(uint32_t recno, CTavValue* const* values);
  // Ends the insert and sorts the rows ascending on (key, record number),
  // so that rows of equal keys stay in record order. Answers 1; a second
  // call does nothing.
  int Finish();
  // The row list (owned by the plan, destroyed with it): sorted after
  // Finish. REQUIRES: a successful Prepare.
  CTavRowList& Rows() { return *mRows; }
  int32_t RowCount() const;

 private:
  std::unique_ptr<CTavRowList> mRows;
  int32_t mNumericKey = 0;
  CTavFoxKeyValue mKeyHolder;
  std::unique_ptr<CTavValue> mKeyValue;
  std::unique_ptr<CTavValue> mRecnoValue;
  CTavFoxIndexExpr* mExpression = nullptr;
  int32_t mKeyBits = 0;
  bool mInserting = false;
};
