// Driver framework: the shared part of the tables reached through SQL text.
#include "tav/protocol/server/texttable.h"

#include "tav/foundation/conditions.h"
#include "tav/foundation/dda.h"
#include "tav/values/coldsc.h"

CTavTextTableBase::~CTavTextTableBase() {
  mCursors.Clear();  // normally emptied already by the derived table
  delete mColumns;
  delete mArea;
}

int CTavTextTableBase::GetColumns(CTavColDscList** columns) {
  if (!columns) return TavRaise(kTavErrNullArgument);
  *columns = nullptr;
  if (!mColumns) return 0;
  *columns = mColumns->Clone();
  return 1;
}

int CTavTextTableBase::GetIndexes(CTavIndexDscList** indexes) {
  if (indexes) *indexes = nullptr;
  return 1;
}

int CTavTextTableBase::GetKeyInfo(int32_t* info) {
  if (info) *info = 0;
  return 1;
}

int32_t CTavTextTableBase::GetRowCount() { return kTavRemoteRowCount; }
