// Expression and query evaluation: the run-time part of the table
// references — the fetch state that a FROM node drives over the row source
// a compiled reference reads, and the accessors for that row source.
#include "tav/sql/eval/tableref.h"

#include "tav/foundation/containers.h"
#include "tav/protocol/server/execstmt.h"
#include "tav/sql/eval/context.h"
#include "tav/sql/eval/rowsrc.h"
#include "tav/values/value.h"

CTavNodeTableRef::CTavNodeTableRef(const CTavNodeTableRef& other)
    : CTavNode(other), mSource(other.mSource), mState(-1), mSpare(0) {}

CTavRowSrc* CTavNodeTableRef::RowSource(CTavExecContext* ec) const {
  if (!ec || !ec->mStatement) return nullptr;
  return ec->mStatement->WorkingSources().Get(mSource);
}

CTavColDscList* CTavNodeTableRef::Columns(CTavExecContext* ec) const {
  CTavRowSrc* source = RowSource(ec);
  return source ? source->Columns() : nullptr;
}

int CTavNodeTableRef::IsSourceOpen(CTavExecContext* ec) const {
  CTavRowSrc* source = RowSource(ec);
  return source ? source->IsOpen() : 0;
}

int32_t CTavNodeTableRef::RowCount(CTavExecContext* ec) const {
  CTavRowSrc* source = RowSource(ec);
  return source ? source->RowCount() : 0;
}

void CTavNodeTableRef::CopyCurrentRow(CTavExecContext* ec, CTavPtrArray* row) const {
  CTavRowSrc* source = RowSource(ec);
  if (!source || !row) return;
  for (int32_t i = 0; i < row->Count(); ++i) row->Set(i, source->GetValue(i));
}

int CTavNodeTableRef::Open(CTavExecContext* ec) {
  CTavRowSrc* source = RowSource(ec);
  if (!source) return 0;
  source->SetContext(ec);
  mState = 1;
  return 1;
}

int CTavNodeTableRef::Fetch(CTavExecContext* ec, CTavPtrArray* row) {
  CTavRowSrc* source = RowSource(ec);
  // Never opened (or ended by the FROM node): nothing to fetch.
  if (!source || mState < 0) return 0;
  // The context of this request, never one kept from an earlier request.
  source->SetContext(ec);
  int got;
  if (mState == 1) {
    got = source->First();
    if (got) mState = 0;
  } else {
    got = source->Next();
    if (!got) mState = 1;
  }
  if (got && row) CopyCurrentRow(ec, row);
  return got ? 1 : 0;
}

int CTavNodeTableRef::Mark(CTavExecContext* ec, int64_t* mark) {
  CTavRowSrc* source = RowSource(ec);
  int64_t own = 0;
  if (!mark || !source || !source->Mark(&own) || own >= (int64_t(1) << 60)) return 0;
  *mark = own << 2 | int64_t(mState + 1);
  return 1;
}

int CTavNodeTableRef::Reseek(CTavExecContext* ec, int64_t mark) {
  CTavRowSrc* source = RowSource(ec);
  if (!source || mark < 0 || (mark & 3) == 3 || !source->Reseek(mark >> 2)) return 0;
  mState = int32_t(mark & 3) - 1;
  return 1;
}

void CTavNodeTableRef::ForgetMarks(CTavExecContext* ec) {
  if (CTavRowSrc* source = RowSource(ec)) source->ForgetMarks();
}

int CTavNodeTableRef::Close(CTavExecContext* ec) {
  CTavRowSrc* source = RowSource(ec);
  if (!source) return 0;
  source->SetContext(ec);
  return source->Close();
}
