// Expression and query evaluation: the executable filter of FROM ... WHERE —
// runs its join and keeps the rows for which the remaining WHERE tree is TRUE.
#include "tav/sql/eval/filter.h"

#include "tav/sql/eval/join.h"
#include "tav/sql/eval/project.h"
#include "tav/values/coldsc.h"

CTavNodeFilter::CTavNodeFilter() = default;

CTavNodeFilter::~CTavNodeFilter() {
  delete mSource;
  delete mWhere;
  delete mHaving;
  delete mGroupList;
  delete mSourceColumns;
}

void CTavNodeFilter::SetSourceColumns(CTavColDscList* columns) {
  if (columns == mSourceColumns) return;
  delete mSourceColumns;
  mSourceColumns = columns;
}

void CTavNodeFilter::SetSource(CTavNode* source) {
  if (source == mSource) return;
  delete mSource;
  mSource = source;
}

void CTavNodeFilter::SetWhere(CTavNode* where) {
  if (where == mWhere) return;
  delete mWhere;
  mWhere = where;
}

void CTavNodeFilter::SetHaving(CTavNode* having) {
  if (having == mHaving) return;
  delete mHaving;
  mHaving = having;
}

void CTavNodeFilter::SetGroupList(CTavNodeGroupList* list) {
  if (list == mGroupList) return;
  delete mGroupList;
  mGroupList = list;
}

void CTavNodeFilter::HandOver(CTavNodeFilter& other) {
  if (&other == this) return;
  other.SetSource(mSource);
  other.SetWhere(mWhere);
  other.SetHaving(mHaving);
  other.SetGroupList(mGroupList);
  other.SetSourceColumns(mSourceColumns);
  other.SetUpdatable(mUpdatable);
  mSource = nullptr;
  mWhere = nullptr;
  mHaving = nullptr;
  mGroupList = nullptr;
  mSourceColumns = nullptr;
}

int CTavNodeFilter::Open(CTavExecContext* ec) { return mSource ? mSource->Open(ec) : 0; }

int CTavNodeFilter::Close(CTavExecContext* ec) { return mSource ? mSource->Close(ec) : 0; }

int CTavNodeFilter::Fetch(CTavExecContext* ec, CTavPtrArray*) {
  if (!mSource) return 0;
  for (;;) {
    if (!mSource->Fetch(ec, nullptr)) return 0;
    // The optimiser may have replaced the tree since the last row: read the
    // field anew each time. FALSE and UNKNOWN both drop the row.
    if (!mWhere || mWhere->Test(ec) == TAV_TRUE) return 1;
  }
}

int CTavNodeFilter::Mark(CTavExecContext* ec, int64_t* mark) { return mSource ? mSource->Mark(ec, mark) : 0; }

int CTavNodeFilter::Reseek(CTavExecContext* ec, int64_t mark) { return mSource ? mSource->Reseek(ec, mark) : 0; }

void CTavNodeFilter::ForgetMarks(CTavExecContext* ec) {
  if (mSource) mSource->ForgetMarks(ec);
}

int32_t CTavNodeFilter::CountRows(CTavExecContext* ec) {
  int32_t count = 0;
  while (Fetch(ec, nullptr)) ++count;
  return count;
}
