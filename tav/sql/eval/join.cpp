// Expression and query evaluation: the data part of CTavNodeNestedLoop — its
// source slots, the grouped-column registry that column references fill in
// grouping context, the push-down conjunct list and the garbage of removed
// conjuncts.
#include "tav/sql/eval/join.h"

#include <memory>

#include "tav/foundation/containers.h"
#include "tav/foundation/memory.h"
#include "tav/sql/eval/colref.h"
#include "tav/sql/eval/tableref.h"
#include "tav/values/coldsc.h"

CTavNodeNestedLoop::CTavNodeNestedLoop(int32_t n) : mCount(n > 0 ? n : 0) {
  // Built under unique_ptrs first: a failed allocation releases what the
  // constructor had made, since no destructor runs for a half-built node.
  auto grouped = std::make_unique<CTavList>();
  auto descriptors = std::make_unique<CTavList>();
  auto conjuncts = std::make_unique<CTavList>();
  auto garbage = std::make_unique<CTavList>();
  if (mCount > 0)
    mSources = static_cast<CTavNodeTableRef**>(
        TavAllocArray(size_t(mCount), sizeof(CTavNodeTableRef*)));
  if (!mSources) mCount = 0;  // the allocation's raise returned
  mGrouped = grouped.release();
  mGroupedDescriptors = descriptors.release();
  mConjuncts = conjuncts.release();
  mGarbage = garbage.release();
}

CTavNodeNestedLoop::~CTavNodeNestedLoop() {
  for (int32_t i = 0; i < mCount; ++i) delete mSources[i];
  TavFree(mSources);
  delete mGrouped;
  delete mGroupedDescriptors;
  // The conjuncts belong to the WHERE tree; only the links are ours.
  mConjuncts->DetachAll();
  delete mConjuncts;
  delete mGarbage;
}

CTavNodeTableRef* CTavNodeNestedLoop::Source(int32_t i) const {
  if (i < 0 || i >= mCount) return nullptr;
  return mSources[i];
}

void CTavNodeNestedLoop::SetSource(int32_t i, CTavNodeTableRef* source) {
  if (i < 0 || i >= mCount) {
    delete source;  // ownership was handed over; there is no slot to keep it
    return;
  }
  if (mSources[i] != source) delete mSources[i];
  mSources[i] = source;
}

int CTavNodeNestedLoop::HasSource(int32_t n) const {
  for (int32_t i = 0; i < mCount; ++i)
    if (mSources[i] && mSources[i]->SourceNumber() == n) return 1;
  return 0;
}

int32_t CTavNodeNestedLoop::RegisterGroupedColumn(CTavNodeColumnRefExec* ref) {
  if (!ref) return -1;
  const int32_t found = FindGroupedColumn(ref->SourceNumber(), ref->ColumnNumber());
  if (found >= 0) return found;
  const int32_t index = mGrouped->Count();
  if (!mGrouped->Append(ref)) return -1;  // the raise returned; the caller keeps `ref`
  return index;
}

int32_t CTavNodeNestedLoop::FindGroupedColumn(int32_t source, int32_t column) const {
  int32_t index = 0;
  for (CTavObject* item = mGrouped->First(); item; item = mGrouped->Next(), ++index) {
    auto* ref = static_cast<CTavNodeColumnRefExec*>(item);
    if (ref->SourceNumber() == source && ref->ColumnNumber() == column) return index;
  }
  return -1;
}

void CTavNodeNestedLoop::AddGroupedDescriptor(CTavColDsc* column) {
  if (column && !mGroupedDescriptors->Append(column)) delete column;
}

void CTavNodeNestedLoop::AddConjunct(CTavNode* conjunct) {
  if (conjunct) mConjuncts->Append(conjunct);
}
